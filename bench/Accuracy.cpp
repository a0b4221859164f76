#include "Accuracy.h"

#include "BaselineLabel.h"
#include "BenchBoard.h"

#include "board/BoardWindow.h"
#include "widgets/CountUpLabel.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace bench {

namespace {
template <class Label>
CountErrors countErrors(const QList<Label*>& labels, const std::vector<qint64>& startNs)
{
    CountErrors e;
    double sum = 0, sumAbs = 0;
    for (int i = 0; i < labels.size(); ++i) {
        const qint64 at = nowNs();
        const int count = stopAndCount(labels[i]);
        const int truth = int((at - startNs[size_t(i)]) / kSecondNs);
        const int error = count - truth;
        e.maxAbs = std::max(e.maxAbs, std::abs(error));
        sum += error;
        sumAbs += std::abs(error);
    }
    e.meanSigned = sum / labels.size();
    e.meanAbs = sumAbs / labels.size();
    return e;
}
} // namespace

AccuracyResult measureAccuracy(const QTemporaryDir& dir, int seconds)
{
    constexpr qint64 kStallNs = 1500 * 1000000LL;
    constexpr qint64 kStallEveryNs = 5 * kSecondNs;
    constexpr qint64 kFirstStallNs = 2500 * 1000000LL; // mid-period, so stalls end clear of the stop

    auto oursBoard = makeBoard(dir.filePath(QStringLiteral("accuracy-ours.ini")));
    const QList<CountUpLabel*> ours = addTimerBoxes(*oursBoard, kBoardLabels);
    auto baseBoard = makeBoard(dir.filePath(QStringLiteral("accuracy-base.ini")));
    const QList<BaselineLabel*> base = addBaselineBoxes(*baseBoard, kBoardLabels);
    runFor(300);

    // The labels start spread over the first second, each of ours next to
    // a baseline label; the stalls then hit every phase of their seconds.
    std::vector<qint64> oursStart, baseStart;
    const qint64 t0 = nowNs();
    for (int i = 0; i < kBoardLabels; ++i) {
        runUntil(spreadStart(t0, i, kBoardLabels));
        oursStart.push_back(nowNs());
        ours[i]->Start();
        baseStart.push_back(nowNs());
        base[i]->Start();
    }

    AccuracyResult r;
    const qint64 endNs = t0 + qint64(seconds) * kSecondNs;
    // Stop one second later, when every label has counted about `seconds`
    // and none is near a second boundary (the nearest is 1/48 s away).
    const qint64 stopNs = endNs + kSecondNs;

    QTimer stall;
    stall.setTimerType(Qt::PreciseTimer);
    stall.setSingleShot(true);
    auto armStall = [&] {
        const qint64 at = t0 + kFirstStallNs + r.stalls * kStallEveryNs;
        if (at + kStallNs <= endNs)
            stall.start(int(std::max<qint64>(0, at - nowNs()) / 1000000));
    };
    QObject::connect(&stall, &QTimer::timeout, &stall, [&] {
        const qint64 begin = nowNs();
        spinUntil(begin + kStallNs);
        r.stalledS += double(nowNs() - begin) / 1e9;
        ++r.stalls;
        armStall();
    });
    armStall();

    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds((stopNs - nowNs()) / 1000000), Qt::PreciseTimer, &loop, [&] {
        r.stopAtS = double(nowNs() - t0) / 1e9;
        r.ours = countErrors(ours, oursStart);
        r.base = countErrors(base, baseStart);
        loop.quit();
    });
    loop.exec();
    return r;
}

} // namespace bench
