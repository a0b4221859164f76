// bench_journal: how long the start takes to read a long journal and find
// the run to restore, against the floor of only reading the file and
// finding its line breaks; and what one flushed append costs.
//
//   bench_journal [LINES] [FOLDER]
//   bench_journal --read FILE     (only the reading, of an existing journal;
//                                  for valgrind --tool=callgrind)
//   bench_journal --startup [MB]  start-up with a journal of MB (default 200)
//                                  MB of history and a run that died at its
//                                  end, against start-up with an empty one
//   bench_journal --facts FILE   the current contest's names and limit read
//                                 from an existing journal (what the board
//                                 reads on its own thread at start), against
//                                 the whole results sheet read from it
//   bench_journal --durable [N] [FOLDER]
//                                 a stop's line made durable (Journal::Stopped:
//                                 the folder lock, the file opened, its first
//                                 line read, one write, fdatasync), against a
//                                 bare write+fdatasync of the same bytes on a
//                                 file kept open, N of each alternating
//                                 (default 400), in FOLDER (default: the
//                                 temporary folder, a disk)
//
// The journal is written by the program's own writer (BenchJournal.h):
// runs of 24 boxes that add, start, stop, renumber and hide, every seventh
// run killed, until LINES lines (default 100000). FOLDER defaults to /dev/shm when there is
// one (appends there cost no disk), else the temporary folder.
#include "BenchJournal.h"
#include "app/StartUp.h"
#include "board/BoardWindow.h"
#include "contest/JournalTail.h"
#include "journal/Journal.h"
#include "settings/TimerIni.h"
#include "widgets/CountUpLabel.h"

#include "support/TestScreens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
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
    qsizetype n = 0;
    while (!f.atEnd()) {
        const QByteArray data = f.read(1 << 20);
        n += std::count(data.cbegin(), data.cend(), '\n');
    }
    return n;
}

long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The program's start-up once the options dialog is answered: the board
// built, the run to offer found (and claimed), its boxes put back, the run
// board shown and painted. In ms.
double startUp(const QString& folder, ManualClock& clock, BenchSystem& sys, int& restored)
{
    QElapsedTimer t;
    t.start();
    const QString ini = folder + QStringLiteral("/timer.ini");
    ResultsPlace place{folder + u'/', ini, QString()};
    auto board = std::make_unique<BoardWindow>(place, DefaultColors(), std::make_unique<IniFile>(ini), clock, sys);
    const auto run = board->Recorder().ClaimRunToOffer();
    if (run)
        board->Recorder().Restore(*run);
    // As the program's start: the contest's names and limit read on a thread
    // of their own meanwhile.
    FollowContestFacts(*board, folder + QStringLiteral("/timer-journal.csv"));
    restored = board->GroupCount();
    board->show();
    QApplication::processEvents();
    const QPixmap painted = board->grab();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return ms;
}

// A group of the bench's runs: group n in slot n.
Group benchGroup(int slot, GroupState state, ManualClock& clock, BenchSystem& sys)
{
    Group g;
    g.slot = slot;
    g.number = slot;
    g.text = QString::number(slot);
    g.state = state;
    if (state != GroupState::Waiting) {
        g.startNs = clock.nowNs();
        g.started = WallTime::of(sys.wall);
    }
    if (state == GroupState::Stopped) {
        g.seconds = 1;
        g.stopped = g.started;
    }
    return g;
}

// Writes a run of 24 boxes that dies (no close line) to file.
void writeDeadRun(const QString& file, ManualClock& clock, BenchSystem& sys)
{
    Journal j(file, clock, sys);
    sys.pid++;
    j.Opened();
    for (int slot = 1; slot <= 24; ++slot) {
        j.Added(benchGroup(slot, GroupState::Waiting, clock, sys));
        j.Started(benchGroup(slot, GroupState::Running, clock, sys));
    }
}

// Runs this program as a process that starts up once on folder; its wall
// time in ms, from the start of the process to its end.
double processStartUp(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-once"), folder});
    p.waitForFinished(60000);
    return double(t.nsecsElapsed()) / 1e6;
}

int startUpBench(qint64 megabytes)
{
    QTemporaryDir empty, big;
    ManualClock clock;
    BenchSystem sys;
    // History: one MB of closed runs written by the writer, repeated.
    const QString bigFile = big.filePath(QStringLiteral("timer-journal.csv"));
    {
        QTemporaryDir one;
        const QString f = one.filePath(QStringLiteral("timer-journal.csv"));
        while (QFileInfo(f).size() < (1 << 20)) {
            Journal j(f, clock, sys);
            sys.pid++;
            j.Opened();
            for (int slot = 1; slot <= 24; ++slot) {
                j.Added(benchGroup(slot, GroupState::Waiting, clock, sys));
                j.Started(benchGroup(slot, GroupState::Running, clock, sys));
                j.Stopped(benchGroup(slot, GroupState::Stopped, clock, sys));
            }
            j.Closed();
        }
        QFile in(f);
        in.open(QIODevice::ReadOnly);
        const QByteArray chunk = in.readAll().mid(JournalHeader().size());
        QFile out(bigFile);
        out.open(QIODevice::WriteOnly);
        out.write(JournalHeader());
        while (out.size() < megabytes << 20)
            out.write(chunk);
    }
    const QString emptyFile = empty.filePath(QStringLiteral("timer-journal.csv"));
    QFile(emptyFile).open(QIODevice::WriteOnly);
    QTemporaryDir small; // only the run that died
    writeDeadRun(small.filePath(QStringLiteral("timer-journal.csv")), clock, sys);
    // Only history first: the literal comparison with an empty journal.
    std::vector<double> hEmpty, hBig;
    for (int i = 0; i < 21; ++i) {
        hEmpty.push_back(processStartUp(empty.path()));
        hBig.push_back(processStartUp(big.path()));
    }
    std::printf("whole process, nothing to restore: empty journal %.1f ms, %lld MB of history %.1f ms = %.2fx; "
                "goal <= 1.2x\n",
                median(hEmpty), (long long)megabytes, median(hBig), median(hBig) / median(hEmpty));
    writeDeadRun(bigFile, clock, sys);
    std::printf("journal: %.1f MB (%lld lines), a run of 24 boxes that died at its end\n",
                double(QFileInfo(bigFile).size()) / (1 << 20), (long long)lineCount(bigFile));

    constexpr int kRounds = 21;
    std::vector<double> emptyMs, smallMs, bigMs;
    int restoredEmpty = 0, restoredSmall = 0, restoredBig = 0;
    for (int i = 0; i < kRounds; ++i) { // alternating, after one warm-up each
        const double e = startUp(empty.path(), clock, sys, restoredEmpty);
        const double m = startUp(small.path(), clock, sys, restoredSmall);
        const double b = startUp(big.path(), clock, sys, restoredBig);
        if (i > 0) {
            emptyMs.push_back(e);
            smallMs.push_back(m);
            bigMs.push_back(b);
        }
    }
    const double e = median(emptyMs), m = median(smallMs), b = median(bigMs);
    std::printf("start-up, empty journal:                 median %.2f ms (%d boxes restored)\n", e, restoredEmpty);
    std::printf("start-up, only the run that died:        median %.2f ms (%d boxes restored)\n", m, restoredSmall);
    std::printf("start-up, %lld MB and the run that died: median %.2f ms (%d boxes restored) = %.2fx the run alone; "
                "goal <= 1.2x\n",
                (long long)megabytes, b, restoredBig, b / m);
    std::vector<double> pEmpty, pSmall, pBig;
    for (int i = 0; i < kRounds; ++i) {
        pEmpty.push_back(processStartUp(empty.path()));
        pSmall.push_back(processStartUp(small.path()));
        pBig.push_back(processStartUp(big.path()));
    }
    const double pe = median(pEmpty), ps = median(pSmall), pb = median(pBig);
    std::printf("whole process (QApplication, board built, shown, painted, ended), medians of %d:\n", kRounds);
    std::printf("  empty journal %.1f ms; the run that died alone %.1f ms; %lld MB and that run %.1f ms\n", pe, ps,
                (long long)megabytes, pb);
    std::printf("  = %.2fx the run alone, %.2fx the empty journal; goal <= 1.2x\n", pb / ps, pb / pe);
    const JournalReading tail = ReadJournalTail(bigFile);
    std::printf("what the start reads of it: %lld bytes; peak RSS so far %ld kB\n", (long long)tail.bytesRead,
                peakRssKb());
    QElapsedTimer t;
    t.start();
    const JournalReading all = ReadJournalFile(bigFile);
    const double allMs = double(t.nsecsElapsed()) / 1e6;
    std::printf(
        "the whole history (ReadJournalFile, as the start read it before): %.0f ms, %lld runs; peak RSS %ld kB\n",
        allMs, (long long)all.runs.size(), peakRssKb());
    return 0;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

int durableBench(int stops, const QString& base)
{
    QTemporaryDir dir(base + QStringLiteral("/bench-durable-XXXXXX"));
    const QString journal = dir.filePath(QStringLiteral("timer-journal.csv"));
    const QByteArray bare = QFile::encodeName(dir.filePath(QStringLiteral("bare.csv")));
    ManualClock clock;
    BenchSystem sys;
    Journal j(journal, clock, sys);
    j.Opened();
    const int fd = ::open(bare.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    std::vector<double> ours, floor;
    QElapsedTimer t;
    QByteArray line;                       // the bytes of the journal's last line
    for (int i = 0; i < stops + 20; ++i) { // the first 20 of each warm up
        Group g = benchGroup(i % 24 + 1, GroupState::Stopped, clock, sys);
        clock.advanceMs(1500);
        sys.wall = sys.wall.addMSecs(1500);
        double us = 0, bareUs = 0;
        bool written = true;
        // In turn which goes first: each may find the disk busy with the other.
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (i % 2 == 0)) {
                t.start();
                j.Stopped(g);
                us = double(t.nsecsElapsed()) / 1000.0;
                QFile f(journal);
                f.open(QIODevice::ReadOnly);
                f.seek(std::max<qint64>(0, f.size() - 1024));
                QByteArray tail = f.readAll();
                tail.chop(1);
                line = tail.mid(tail.lastIndexOf('\n') + 1) + '\n';
            } else if (!line.isEmpty()) {
                t.start();
                written = ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fdatasync(fd) == 0;
                bareUs = double(t.nsecsElapsed()) / 1000.0;
            }
        }
        if (!written || j.Failed())
            return 1;
        if (i >= 20) {
            ours.push_back(us);
            floor.push_back(bareUs);
        }
    }
    ::close(fd);
    std::printf("a stop's line made durable, %d stops, %s\n", stops, qPrintable(dir.path()));
    std::printf("  Journal::Stopped:       median %.0f us, p99 %.0f us, max %.0f us\n", median(ours),
                percentile(ours, 0.99), percentile(ours, 1.0));
    std::printf("  bare write + fdatasync: median %.0f us, p99 %.0f us, max %.0f us\n", median(floor),
                percentile(floor, 0.99), percentile(floor, 1.0));
    std::printf("  ratio: median %.2fx, p99 %.2fx; goal p99 <= 1.2x\n", median(ours) / median(floor),
                percentile(ours, 0.99) / percentile(floor, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--startup-once") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        support::UseTestScreens(); // the board at its natural size
        QApplication app(argc, argv);
        ManualClock clock;
        BenchSystem sys;
        int restored = 0;
        startUp(QString::fromLocal8Bit(argv[2]), clock, sys, restored);
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--startup") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        support::UseTestScreens(); // the board at its natural size
        QApplication app(argc, argv);
        return startUpBench(argc > 2 ? QByteArray(argv[2]).toLongLong() : 200);
    }
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--durable")
        return durableBench(argc > 2 ? QByteArray(argv[2]).toInt() : 400,
                            argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath());
    if (argc > 2 && QByteArray(argv[1]) == "--facts") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        std::vector<double> facts, whole;
        for (int i = 0; i < 5; ++i) { // alternating, so both meet the same machine
            QElapsedTimer t;
            t.start();
            ContestResults f = ContestResults::FactsOnly();
            ReadResultsFile(file, f);
            facts.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            ContestResults w;
            ReadResultsFile(file, w);
            whole.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(facts.begin(), facts.end());
        std::sort(whole.begin(), whole.end());
        std::printf("facts only: median %.1f ms (%.1f-%.1f); whole sheet: median %.1f ms (%.1f-%.1f); 5 runs each\n",
                    facts[2], facts[0], facts[4], whole[2], whole[0], whole[4]);
        return 0;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--read") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        BenchSystem sys;
        const JournalReading reading = ReadJournalFile(file);
        const auto run = RunToRestore(reading, sys);
        std::printf("%lld runs, %d lines ignored, offered run: %d boxes\n", (long long)reading.runs.size(),
                    reading.badLines, run ? int(run->groups.size()) : -1);
        return 0;
    }
    const qsizetype lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const QString base = argc > 2                   ? QString::fromLocal8Bit(argv[2])
        : QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                    : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-journal-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("timer-journal.csv"));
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
        offered = run ? int(run->groups.size()) : -1;
    }
    const double floor = median(floorMs), read = median(readMs);
    std::printf("read the file, count lines (floor): median %.2f ms\n", floor);
    std::printf("read and replay, find the run:      median %.2f ms (%.1fx the floor; %d rounds)\n", read, read / floor,
                kRounds);
    std::printf("offered run: %d boxes\n", offered);
    return 0;
}
