// bench_journal: how long the start takes to read a long journal and find
// the run to restore, against the floor of only reading the file and
// finding its line breaks; and what one flushed append costs.
//
//   bench_journal [LINES] [FOLDER]
//   bench_journal --read FILE     (only the reading, of an existing journal;
//                                  for valgrind --tool=callgrind)
//
// The journal is written by the program's own writer (BenchJournal.h):
// runs of 24 boxes that add, start, stop, renumber and hide, every seventh
// run killed, until LINES lines (default 100000). FOLDER defaults to /dev/shm when there is
// one (appends there cost no disk), else the temporary folder.
#include "BenchJournal.h"
#include "journal/Journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

    BenchSystem sys;
    std::vector<double> appendUs;
    WriteBenchJournal(file, lines, sys, &appendUs);
    QElapsedTimer t;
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
