/*
 * Measures how late each new second is painted for n labels of one kind on a board, and the floor
 * of a bare precise timer. The labels start at once or at spreadStart times, while a PaintRecorder
 * watches their captions. After the watched seconds, the lateness values are summarized together
 * with the early and skipped counts.
 */
#include "Lateness.h"

#include "BaselineLabel.h"
#include "BenchBoard.h"
#include "LabelBefore.h"

#include "board/BoardWindow.h"
#include "widgets/CountUpLabel.h"

#include <QTemporaryDir>
#include <QTimer>

namespace bench {

namespace {
template <class Label>
LatenessResult watchLabels(BoardWindow& board, int n, int seconds, bool spread)
{
    const QList<Label*> labels = addBoxes<Label>(board, n);
    runFor(300);
    PaintRecorder recorder;
    const qint64 t0 = nowNs();
    for (int i = 0; i < labels.size(); ++i) {
        if (spread)
            runUntil(spreadStart(t0, i, int(labels.size())));
        recorder.watch(labels[i], nowNs(), [l = labels[i]] { return l->Caption(); });
        labels[i]->Start();
    }
    // The extra 500 ms lets the last watched second's paint arrive.
    runFor(qint64(seconds) * 1000 + 500);
    for (Label* l : labels) {
        // The filter is removed before stopping, so paints caused by stopping are not recorded.
        l->removeEventFilter(&recorder);
        stopAndCount(l);
    }
    return {summarize(recorder.lateMs), recorder.early, recorder.skipped};
}
} // namespace

LatenessResult measureLateness(const QTemporaryDir& dir, Kind kind, int n, int seconds, bool spread)
{
    auto board = makeBoard(dir.filePath(QStringLiteral("lateness-%1-%2.ini").arg(int(kind)).arg(n)));
    switch (kind) {
    case Kind::Ours: return watchLabels<CountUpLabel>(*board, n, seconds, spread);
    case Kind::Before: return watchLabels<LabelBefore>(*board, n, seconds, spread);
    // Baseline breaks out to the return below, so every Kind yields a result without a default
    // case.
    case Kind::Baseline: break;
    }
    return watchLabels<BaselineLabel>(*board, n, seconds, spread);
}

LatenessResult measureTimerFloor(int seconds)
{
    std::vector<double> lateMs;
    const qint64 base = nowNs();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    auto arm = [&] {
        const qint64 left = kSecondNs - (nowNs() - base) % kSecondNs;
        timer.start(int((left + 999999) / 1000000));
    };
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        const qint64 into = (nowNs() - base) % kSecondNs;
        // A signed offset from the nearest boundary: under half a second counts as late, over it
        // as early. For example, 999 ms into a second gives -1 ms.
        lateMs.push_back(double(into < kSecondNs / 2 ? into : into - kSecondNs) / 1e6);
        arm();
    });
    arm();
    runFor(qint64(seconds) * 1000 + 500);
    return {summarize(lateMs), 0, 0};
}

} // namespace bench
