// bench_results: the results sheet over the benchmarks' 100,000-line
// journal (BenchJournal.h, the one bench_journal reads), side by side with
// its baselines in one run:
//
//   - the window shown with all rows of the journal, against reading and
//     replaying the journal as the board's start does (ReadJournalFile and
//     RunToRestore); medians of alternating rounds, in this process, and
//     the instructions of each (callgrind)
//   - `kelvo-timer --export-results FILE` of that journal, against `cat` of
//     the journal to a file; medians of alternating processes
//   - instructions per stop the open window shows while the board records
//     (callgrind, counting only the window's part: reading the new line,
//     ranking, sorting and painting), on the long journal and on a short one
//
//   bench_results [LINES]
//   bench_results --live FILE STOPS   (the counted part, run under callgrind)
//   bench_results --count window|replay FILE   (the same for the first case)
//
// Files live in /dev/shm when there is one (no disk in the figures).
#include "BenchJournal.h"
#include "Callgrind.h"
#include "contest/ExportCommand.h"
#include "journal/Journal.h"
#include "results/ResultsWindow.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? std::nan("") : v[v.size() / 2];
}

// Counts paints of a widget.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Shows the window and returns once its table has painted (count counts
// the table's paints from here on).
void showAndPaint(ResultsWindow& w, PaintCount& count)
{
    w.Table()->viewport()->installEventFilter(&count);
    w.show();
    while (count.paints == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Opens the window on file and returns once its table has painted.
double showWindowMs(const QString& file, int* rows = nullptr)
{
    QElapsedTimer t;
    t.start();
    {
        ResultsWindow w(file);
        PaintCount count;
        showAndPaint(w, count);
        if (rows)
            *rows = w.Model().rowCount();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        w.Table()->viewport()->removeEventFilter(&count);
        return ms;
    }
}

double readAndReplayMs(const QString& file, const SystemInfo& sys)
{
    QElapsedTimer t;
    t.start();
    const JournalReading reading = ReadJournalFile(file);
    const auto run = RunToRestore(reading, sys);
    volatile int boxes = run ? int(run->groups.size()) : -1;
    (void)boxes;
    return double(t.nsecsElapsed()) / 1e6;
}

double runMs(const QString& program, const QStringList& args, const QString& outFile)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!outFile.isEmpty())
        p.setStandardOutputFile(outFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return std::nan("");
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The counted part: the window open on file, the board appends a stop,
// the window reads it, ranks it and paints it.
int live(const QString& file, int stops)
{
    ResultsWindow w(file);
    PaintCount count;
    showAndPaint(w, count);
    ManualClock clock;
    BenchSystem sys;
    sys.wall = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::OffsetFromUTC, 3600);
    Journal board(file, clock, sys);
    board.Opened();
    const int before = w.Model().rowCount();
    for (int i = 0; i < stops; ++i) {
        Group g;
        g.slot = i % 24 + 1;
        g.number = 500 + i;
        g.text = QString::number(g.number);
        board.Added(g);
        g.state = GroupState::Running;
        g.startNs = clock.nowNs();
        board.Started(g);
        clock.advanceMs(1000 + i * 10);
        g.state = GroupState::Stopped;
        g.seconds = 1 + i % 59;
        board.Stopped(g);
        const int painted = count.paints;
        ToggleCallgrindCollect();
        w.Follower().Refresh();
        while (count.paints == painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        ToggleCallgrindCollect();
    }
    std::printf("%d rows shown after %d live stops (%d before)\n", w.Model().rowCount(), stops, before);
    return w.Model().rowCount() == before + stops ? 0 : 1;
}

// The counted part of the first case: the window opened on file and
// painted, or the journal read and replayed, once each uncounted first.
int countOne(const QString& what, const QString& file)
{
    BenchSystem sys;
    const bool window = what == QLatin1String("window");
    for (int i = 0; i < 2; ++i) {
        if (i == 1)
            ToggleCallgrindCollect();
        if (window)
            showWindowMs(file);
        else
            readAndReplayMs(file, sys);
        if (i == 1)
            ToggleCallgrindCollect();
    }
    return 0;
}

double callgrindTotal(const QString& prefix)
{
    const QFileInfo info(prefix);
    double sum = 0;
    for (const QFileInfo& f : QDir(info.path()).entryInfoList({info.fileName() + QStringLiteral(".*")}, QDir::Files)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("totals:"))
                sum += line.mid(7).trimmed().split(' ').first().toDouble();
    }
    return sum;
}

// Instructions of the counted part of this program run with args under
// callgrind.
double instructionsOf(const QStringList& args, const QString& out)
{
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty() || !kCallgrindMarks)
        return std::nan("");
    QProcess p;
    p.setProgram(valgrind);
    p.setArguments(QStringList{QStringLiteral("-q"), QStringLiteral("--tool=callgrind"),
                               QStringLiteral("--collect-atstart=no"),
                               QStringLiteral("--callgrind-out-file=") + out + QStringLiteral(".%p"),
                               QCoreApplication::applicationFilePath()}
                   + args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return std::nan("");
    return callgrindTotal(out);
}

double instructionsPerStop(const QString& journal, int stops, const QString& work)
{
    return instructionsOf({QStringLiteral("--live"), journal, QString::number(stops)},
                          work + QStringLiteral("/cg-") + QFileInfo(journal).baseName())
        / stops;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    if (argc > 3 && QByteArray(argv[1]) == "--live")
        return live(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    if (argc > 3 && QByteArray(argv[1]) == "--count")
        return countOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const qsizetype lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-results-XXXXXX"));
    // The program reads the journal beside itself: a copy of it in the folder.
    const QString program = dir.filePath(QStringLiteral("kelvo-timer"));
    QFile::copy(QStringLiteral(KELVO_PROGRAM), program);
    const QString journal = dir.filePath(QStringLiteral("timer-journal.csv"));
    BenchSystem sys;
    WriteBenchJournal(journal, lines, sys);
    std::printf("journal: %lld bytes, %s\n", (long long)QFileInfo(journal).size(), qPrintable(journal));

    // Warm up what every window pays once per process (fonts, style).
    int rows = 0;
    showWindowMs(journal, &rows);
    constexpr int kRounds = 11;
    std::vector<double> windowMs, replayMs;
    for (int i = 0; i < kRounds; ++i) {
        replayMs.push_back(readAndReplayMs(journal, sys));
        windowMs.push_back(showWindowMs(journal));
    }
    const double win = median(windowMs), replay = median(replayMs);

    std::vector<double> exportMs, catMs;
    const QString csv = dir.filePath(QStringLiteral("out.csv")), copy = dir.filePath(QStringLiteral("copy.csv"));
    const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    for (int i = 0; i < kRounds; ++i) {
        catMs.push_back(runMs(cat, {journal}, copy));
        exportMs.push_back(runMs(program, {QStringLiteral("--export-results"), csv}, QString()));
    }
    // Where the export's time goes: the program's start alone, and the
    // export's own work in this process (read, rank, CSV, write).
    std::vector<double> startMs, inProcessMs;
    const QString csv2 = dir.filePath(QStringLiteral("out2.csv"));
    for (int i = 0; i < kRounds; ++i) {
        startMs.push_back(runMs(program, {QStringLiteral("--version")}, dir.filePath(QStringLiteral("version.txt"))));
        QElapsedTimer t;
        t.start();
        ContestResults results;
        ReadResultsFile(journal, results);
        WriteResultsCsv(results, results.CurrentContest(), csv2, RecordFilesBeside(journal));
        inProcessMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double exp = median(exportMs), catm = median(catMs);
    const qint64 csvBytes = QFileInfo(csv).size();

    // A short journal: a fresh contest of 24 stops.
    const QString shortJournal = dir.filePath(QStringLiteral("short-log.csv"));
    WriteBenchJournal(shortJournal, 82, sys);
    constexpr int kStops = 50;
    const double liveLong = instructionsPerStop(journal, kStops, dir.path());
    const double liveShort = instructionsPerStop(shortJournal, kStops, dir.path());
    const double windowInstr = instructionsOf({QStringLiteral("--count"), QStringLiteral("window"), journal},
                                              dir.filePath(QStringLiteral("cg-window")));
    const double replayInstr = instructionsOf({QStringLiteral("--count"), QStringLiteral("replay"), journal},
                                              dir.filePath(QStringLiteral("cg-replay")));

    std::printf("\n| case | ours | baseline | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf(
        "| window shown with all %d rows, %lld-line journal (median of %d) | %.1f ms | read and replay %.1f ms | "
        "%.2f x | <= 1.5 x |\n",
        rows, (long long)lines, kRounds, win, replay, win / replay);
    std::printf("| the same in instructions (callgrind, once after a first round) | %.0f M | %.0f M | %.2f x | |\n",
                windowInstr / 1e6, replayInstr / 1e6, windowInstr / replayInstr);
    std::printf(
        "| --export-results to a file (%lld bytes of CSV), whole process | %.1f ms | cat to a file %.1f ms | %.2f x | "
        "<= 150 ms |\n",
        (long long)csvBytes, exp, catm, exp / catm);
    std::printf(
        "| instructions per stop shown live, window on the %lld-line journal (%d stops) | %.0f | | | report |\n",
        (long long)lines, kStops, liveLong);
    std::printf("| of which: the program's start alone (--version) | %.1f ms | | | |\n", median(startMs));
    std::printf("| of which: reading, ranking, CSV and writing, in this process | %.1f ms | | | |\n",
                median(inProcessMs));
    std::printf("| the same on a journal of 24 stops | %.0f | | | report |\n", liveShort);
    return 0;
}
