// bench_journal: how long the start takes to read a long journal and find
// the run to restore, against the floor of only reading the file and
// finding its line breaks; and what one flushed append costs.
//
//   bench_journal [LINES] [FOLDER]
//   bench_journal --read FILE     (only the reading, of an existing journal;
//                                  for valgrind --tool=callgrind)
//
// The journal is written by the program's own writer: runs of 24 boxes
// that add, start, stop, renumber and hide, every seventh run killed, until
// LINES lines (default 100000). FOLDER defaults to /dev/shm when there is
// one (appends there cost no disk), else the temporary folder.
#include "journal/Journal.h"
#include "widgets/CountUpLabel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BenchSystem : public SystemInfo {
public:
    QDateTime wall = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::OffsetFromUTC, 3600);
    qint64 pid = 1000;
    QString bootId() const override { return QStringLiteral("3f0a9c51-6d2e-4b7a-9e1f-0c8d2b4a6e71"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64) const override { return -1; } // every run is over
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qsizetype lineCount(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = f.readAll();
    return std::count(data.cbegin(), data.cend(), '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--read") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        BenchSystem sys;
        const JournalReading reading = ReadJournalFile(file);
        const auto run = RunToRestore(reading, sys);
        std::printf("%lld runs, %d lines ignored, offered run: %d boxes\n", (long long)reading.runs.size(),
                    reading.badLines, run ? int(run->boxes.size()) : -1);
        return 0;
    }
    const qsizetype lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const QString base = argc > 2                   ? QString::fromLocal8Bit(argv[2])
        : QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                    : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-journal-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("timer-log.csv"));
    if (qEnvironmentVariableIntValue("KELVO_BENCH_KEEP") == 1)
        dir.setAutoRemove(false); // for a later --read

    ManualClock clock;
    BenchSystem sys;
    std::vector<double> appendUs;
    QElapsedTimer t;
    qsizetype written = 0;
    for (int run = 0; written < lines; ++run) {
        Journal j(file, clock, sys);
        sys.pid++;
        const auto timed = [&](auto&& event) {
            t.start();
            event();
            appendUs.push_back(double(t.nsecsElapsed()) / 1000.0);
            ++written;
        };
        timed([&] { j.Opened(); });
        for (int slot = 1; slot <= 24 && written < lines; ++slot) {
            const QString text = QString::number(slot);
            timed([&] { j.Added(slot, slot, text); });
            timed([&] { j.Started(slot, slot, text); });
            clock.advanceMs(1500);
            sys.wall = sys.wall.addMSecs(1500);
            if (slot % 3 != 0) {
                timed([&] { j.Stopped(slot, slot, text, QStringLiteral("0:01"), 1); });
                timed([&] {
                    slot % 2 ? j.Renumbered(slot, slot + 100, text + u'0')
                             : j.Hidden(slot, slot, text, QStringLiteral("0:01"));
                });
            }
        }
        if (run % 7 != 6)
            timed([&] { j.Closed(); });
    }
    const qsizetype total = lineCount(file);
    std::printf("journal: %lld lines, %lld bytes, %s\n", (long long)total, (long long)QFile(file).size(),
                qPrintable(file));
    std::printf("append (one flushed line): median %.1f us over %zu\n", median(appendUs), appendUs.size());

    constexpr int kRounds = 21;
    std::vector<double> floorMs, readMs;
    int offered = 0;
    for (int i = 0; i < kRounds; ++i) {
        t.start();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        volatile qsizetype n = std::count(data.cbegin(), data.cend(), '\n');
        (void)n;
        floorMs.push_back(double(t.nsecsElapsed()) / 1e6);

        t.start();
        const JournalReading reading = ReadJournalFile(file);
        const auto run = RunToRestore(reading, sys);
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        offered = run ? int(run->boxes.size()) : -1;
    }
    const double floor = median(floorMs), read = median(readMs);
    std::printf("read the file, count lines (floor): median %.2f ms\n", floor);
    std::printf("read and replay, find the run:      median %.2f ms (%.1fx the floor; %d rounds)\n", read, read / floor,
                kRounds);
    std::printf("offered run: %d boxes\n", offered);
    return 0;
}
