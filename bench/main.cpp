// bench_timer: how well the board's count-up label keeps time and what it
// costs, measured side by side in one run with the label as it was before
// the glyph cache and the shared ticker ("before"), with a label that counts
// timer ticks ("baseline") and with empty programs.
//
//   bench_timer            the full run (about six minutes)
//   bench_timer --quick    the same measurements with short durations
//
// It runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Instruction counts need valgrind (Debian's package); the xcb figures need
// Xvfb, which it starts itself. Progress goes to stderr; the table to stdout.
//
// Where each measurement lives: Accuracy (counting under stalls), Lateness
// (new seconds reaching the screen), Cost (CPU, instructions, memory,
// start-up, each in a child process), Table (results keyed by case).
#include "Accuracy.h"
#include "BenchBoard.h"
#include "Cost.h"
#include "Lateness.h"
#include "Table.h"

#include "board/BoardWindow.h"
#include "settings/TimerIni.h"
#include "widgets/ProgramStyle.h"

#include "support/TestScreens.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace bench;

namespace {

// Quick mode fills these fields by position (stallS, lateS, costS, floorS, instrS, startups), so
// reordering or inserting a field changes what that brace list means. All values are seconds
// except startups, which is a run count.
struct Durations {
    int stallS = 60;  // counting under GUI stalls
    int lateS = 20;   // display lateness, per case
    int costS = 60;   // CPU time, per case
    int floorS = 10;  // the event loop's own timer lateness
    int instrS = 10;  // instructions counted, per case
    int startups = 7; // start-up runs per case
};

// Each line is flushed at once, so it appears before the possibly long measurement that follows
// it.
void progress(const QString& text)
{
    std::fprintf(stderr, "bench_timer: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Stores one lateness result under six keys that share a prefix, for example
// "lateness/ours/24/spread/p99". tableOf reads these exact suffixes back, so renaming one here
// leaves its table cell reading a key nobody set. "changes" is the sample count of lateMs.
void keep(Results& r, const QString& key, const LatenessResult& l)
{
    r.set(key + QStringLiteral("/median"), l.lateMs.median);
    r.set(key + QStringLiteral("/p99"), l.lateMs.p99);
    r.set(key + QStringLiteral("/max"), l.lateMs.max);
    r.set(key + QStringLiteral("/changes"), double(l.lateMs.n));
    r.set(key + QStringLiteral("/early"), l.early);
    r.set(key + QStringLiteral("/skipped"), l.skipped);
}

// --- the measurements, each filling its keys -----------------------------------

void accuracy(Results& r, const QTemporaryDir& dir, const Durations& d)
{
    progress(QStringLiteral("counting for %1 s, GUI thread stalled 1.5 s every 5 s").arg(d.stallS));
    // The same run yields figures for both the ours and the base counters, plus the number of
    // stalls it applied; tableOf prints the base figures inside the row heading.
    const AccuracyResult a = measureAccuracy(dir, d.stallS);
    r.set(QStringLiteral("accuracy/ours/max"), a.ours.maxAbs);
    r.set(QStringLiteral("accuracy/ours/mean"), a.ours.meanSigned);
    r.set(QStringLiteral("accuracy/base/max"), a.base.maxAbs);
    r.set(QStringLiteral("accuracy/base/mean"), a.base.meanSigned);
    r.set(QStringLiteral("accuracy/stalls"), a.stalls);
}

void lateness(Results& r, const QTemporaryDir& dir, const Durations& d)
{
    progress(QStringLiteral("display lateness, %1 s per case").arg(d.lateS));
    // Ours and before are measured both together and spread, which gives four keys. The baseline
    // only gets "together" and the 1,000-label case only "spread", and the table asks for nothing
    // more.
    for (const bool spread : {false, true}) {
        const QString how = spread ? QStringLiteral("spread") : QStringLiteral("together");
        keep(r, QStringLiteral("lateness/ours/24/") + how,
             measureLateness(dir, Kind::Ours, kBoardLabels, d.lateS, spread));
        keep(r, QStringLiteral("lateness/before/24/") + how,
             measureLateness(dir, Kind::Before, kBoardLabels, d.lateS, spread));
    }
    keep(r, QStringLiteral("lateness/base/24/together"),
         measureLateness(dir, Kind::Baseline, kBoardLabels, d.lateS, false));
    keep(r, QStringLiteral("lateness/ours/1000/spread"), measureLateness(dir, Kind::Ours, kManyLabels, d.lateS, true));
    keep(r, QStringLiteral("lateness/floor"), measureTimerFloor(d.floorS));
}

void cpu(Results& r, const Durations& d)
{
    // Each case in a process of its own, all at once: none keeps a core
    // busy for more than a few per cent of the time.
    const QString s = QString::number(d.costS);
    // Each case is laid out as mode, kind, label count, seconds, start pattern. The result key is
    // built from positions 1, 2 and 4, so a new case must keep that layout.
    const QList<QStringList> cases{
        {"cost", "ours", "24", s, "spread"},       {"cost", "before", "24", s, "spread"},
        {"cost", "empty", "24", s, "spread"},      {"cost", "painting", "24", s, "spread"},
        {"cost", "ours", "24", s, "together"},     {"cost", "ours", "1000", s, "spread"},
        {"cost", "before", "1000", s, "spread"},   {"cost", "ours", "1000", s, "together"},
        {"cost", "before", "1000", s, "together"},
    };
    progress(QStringLiteral("CPU time over %1 s, %2 child processes at once").arg(d.costS).arg(cases.size()));
    QList<ChildRun> runs;
    // c is a copy, so only the child's argument is renamed to "today"; cases keeps "before", and
    // the key built from cases[i] below stays "cpu/before/...".
    for (QStringList c : cases) {
        if (c[1] == QLatin1String("before"))
            c[1] = QStringLiteral("today");
        runs << ChildRun{c, {}, platformEnv(QStringLiteral("offscreen"))};
    }
    // All nine children are handed over in one call. The limit passed is the measured duration
    // plus a margin of 120.
    const QList<Values> out = runChildren(runs, d.costS + 120);
    // out[i] is matched to cases[i] by position. For example, case 5 gives the key
    // "cpu/ours/1000/spread" and its two sub-keys.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QString key = QStringLiteral("cpu/%1/%2/%3").arg(cases[i][1], cases[i][2], cases[i][4]);
        r.set(key, valueOf(out[i], QStringLiteral("cpu_pct")));
        r.set(key + QStringLiteral("/ticker_wakeups"), valueOf(out[i], QStringLiteral("ticker_wakeups_per_s")));
        r.set(key + QStringLiteral("/wakeups"), valueOf(out[i], QStringLiteral("wakeups_per_s")));
    }
}

void instructions(Results& r, const Durations& d, const XServer& x, const QString& dir)
{
    // Returning here leaves every "instr/..." key unset, so the instruction rows of the table have
    // nothing recorded for them.
    if (!haveValgrind()) {
        progress(QStringLiteral("instruction counts skipped: valgrind is not installed, or this benchmark was "
                                "built without its headers (apt-get install valgrind, then build again)"));
        return;
    }
    struct Case {
        QString platform;
        double scale;
    };
    // Offscreen is always measured at device pixel ratios 1 and 2; xcb is added only when the X
    // server came up.
    QList<Case> platforms{{QStringLiteral("offscreen"), 1}, {QStringLiteral("offscreen"), 2}};
    if (x.running())
        platforms << Case{QStringLiteral("xcb"), 1} << Case{QStringLiteral("xcb"), 2};
    else
        progress(QStringLiteral("xcb instruction counts skipped: ") + x.why());
    // The case count is platforms.size() * 2 because each platform entry runs one "ours" and one
    // "today" child. Those two are passed to runChildren together.
    progress(QStringLiteral("instructions per second shown under callgrind, %1 s per case, %2 cases, two at a time")
                 .arg(d.instrS)
                 .arg(platforms.size() * 2));
    for (const Case& c : platforms) {
        QList<ChildRun> runs;
        QStringList keys, files;
        for (const char* kind : {"ours", "today"}) {
            // The child kind "today" is stored under "before", the name tableOf looks up. For
            // example, kind "today" on offscreen at scale 2 gives "instr/before/offscreen/x2". The
            // scale goes through arg(double), just as it does in tableOf, so both produce "x2".
            const QString key = QStringLiteral("instr/%1/%2/x%3")
                                    .arg(QLatin1String(kind) == QLatin1String("ours") ? "ours" : "before", c.platform)
                                    .arg(c.scale);
            // Slashes become dashes so the key can serve as one file name in dir, here
            // "instr-before-offscreen-x2". callgrindTotal later reads back the same path.
            const QString file = QDir(dir).filePath(QString(key).replace(QLatin1Char('/'), QLatin1Char('-')));
            runs << ChildRun{
                {"instr", kind, QString::number(d.instrS)},
                callgrind(file),
                platformEnv(c.platform, c.platform == QLatin1String("xcb") ? x.display() : QString(), c.scale)};
            keys << key;
            files << file;
        }
        // The margin of 600 beyond instrS leaves room for the child running under callgrind.
        const QList<Values> out = runChildren(runs, d.instrS + 600);
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const double shown = valueOf(out[i], QStringLiteral("shown"));
            // Instructions per second shown is callgrind's total divided by the seconds the label
            // showed. For example, 3,000,000 instructions over 100 seconds gives 30,000, exactly
            // the offscreen x1 goal. A child that showed nothing gives NaN, which verdict turns
            // into "n/a".
            r.set(keys[i], shown > 0 ? callgrindTotal(files[i]) / shown : std::nan(""));
            r.set(keys[i] + QStringLiteral("/shown"), shown);
        }
    }
}

// For each platform, only the median of the runs is kept, under "startup/dialog/<platform>" and
// "startup/bare/<platform>".
void startup(Results& r, const Durations& d, const XServer& x)
{
    QStringList platforms{QStringLiteral("offscreen")};
    if (x.running())
        platforms << QStringLiteral("xcb");
    progress(QStringLiteral("start-up to the options dialog and to a bare window, %1 runs each").arg(d.startups));
    for (const QString& platform : platforms) {
        std::vector<double> dialog, bare;
        const QProcessEnvironment env =
            platformEnv(platform, platform == QLatin1String("xcb") ? x.display() : QString());
        for (int i = 0; i < d.startups; ++i) {
            // One after the other, alternating, so both see the same machine.
            dialog.push_back(
                valueOf(runChildren({ChildRun{{"startup", "dialog"}, {}, env}}, 60)[0], QStringLiteral("startup_ms")));
            bare.push_back(
                valueOf(runChildren({ChildRun{{"startup", "bare"}, {}, env}}, 60)[0], QStringLiteral("startup_ms")));
        }
        r.set(QStringLiteral("startup/dialog/") + platform, summarize(dialog).median);
        r.set(QStringLiteral("startup/bare/") + platform, summarize(bare).median);
    }
}

// The children report vmhwm_kb, and dividing by 1024 stores MB. For example, 51,200 kB is stored
// as 50, the unit the table prints.
void memory(Results& r)
{
    progress(QStringLiteral("peak memory: board with 24 boxes, bare window"));
    r.set(QStringLiteral("rss/board24"),
          valueOf(runChildren({ChildRun{{"mem", "board24"}, {}, platformEnv(QStringLiteral("offscreen"))}}, 60)[0],
                  "vmhwm_kb")
              / 1024);
    r.set(QStringLiteral("rss/bare"),
          valueOf(runChildren({ChildRun{{"mem", "bare"}, {}, platformEnv(QStringLiteral("offscreen"))}}, 60)[0],
                  "vmhwm_kb")
              / 1024);
}

// The same adding.ini path serves both as the results place and as the IniFile the board is given.
void adding(Results& r, const QTemporaryDir& dir)
{
    progress(QStringLiteral("adding %1 groups").arg(kManyLabels));
    // A board whose run is not open (no journal line per group, as before
    // the board model): what adding costs the window.
    BoardWindow board(ResultsPlace{QString(), dir.filePath(QStringLiteral("adding.ini")), QString()}, DefaultColors(),
                      std::make_unique<IniFile>(dir.filePath(QStringLiteral("adding.ini"))));
    board.ShowCentred();
    std::vector<double> each;
    // Only the call to add is timed; the processEvents that follows lies outside the timed span,
    // so repaint work is not counted in each.
    for (int g = 1; g <= kManyLabels; ++g) {
        const qint64 before = nowNs();
        board.Model().add(g, QString::number(g));
        // Nanoseconds become milliseconds, so the "median <= 1 ms" goal compares directly.
        each.push_back(double(nowNs() - before) / 1e6);
        // The board repaints between one addition and the next, as it does
        // when groups are added one by one.
        QCoreApplication::processEvents();
    }
    const Summary s = summarize(each);
    r.set(QStringLiteral("add/median"), s.median);
    r.set(QStringLiteral("add/p99"), s.p99);
}

// --- the table -------------------------------------------------------------------

QList<QStringList> tableOf(const Results& r, const Durations& d)
{
    // Every row has five cells: measure, ours, before, goal and verdict. Rows with no goal put "-"
    // in those cells and "info" as the verdict.
    QList<QStringList> rows{{"Measure", "Ours", "Before (own timer, direct drawing)", "Goal (ours)", ""}};
    // A NaN value, such as an instruction ratio with nothing shown, reads "n/a" instead of a
    // verdict. Otherwise the goal is met when the value is at most the goal.
    auto verdict = [](double v, double goal) { return std::isnan(v) ? QStringLiteral("n/a") : metOrMissed(v <= goal); };

    // Instructions.
    const struct {
        const char* platform;
        double scale;
        double goal;
    } instr[] = {{"xcb", 1, 40000}, {"offscreen", 1, 30000}, {"xcb", 2, 60000}, {"offscreen", 2, 60000}};
    for (const auto& c : instr) {
        const QString suffix = QStringLiteral("/%1/x%2").arg(QLatin1String(c.platform)).arg(c.scale);
        // The ours cell also carries ours / before as a ratio. A missing before value feeds that
        // division directly.
        const double ours = r[QStringLiteral("instr/ours") + suffix],
                     before = r[QStringLiteral("instr/before") + suffix];
        rows << QStringList{QStringLiteral("Instructions per second shown, 1 running label, %1, device pixel ratio %2")
                                .arg(QLatin1String(c.platform))
                                .arg(c.scale),
                            kiloInstructions(ours) + QStringLiteral(" (") + ratio(ours / before) + QStringLiteral(")"),
                            kiloInstructions(before), QStringLiteral("<= ") + kiloInstructions(c.goal),
                            verdict(ours, c.goal)};
    }

    // CPU.
    const double empty24 = r["cpu/empty/24/spread"];
    // Both CPU figures are divided by the empty program's 24-spread figure, and the verdict is met
    // at a ratio of 1.5 or less.
    rows << QStringList{QStringLiteral("CPU, 24 running started over 1 s, %1 s; ratio to an empty Qt program with 24 "
                                       "spread 1 s timers (%2)")
                            .arg(d.costS)
                            .arg(pct(empty24)),
                        pct(r["cpu/ours/24/spread"]) + QStringLiteral(" = ") + ratio(r["cpu/ours/24/spread"] / empty24),
                        pct(r["cpu/before/24/spread"]) + QStringLiteral(" = ")
                            + ratio(r["cpu/before/24/spread"] / empty24),
                        "<= 1.5 x", verdict(r["cpu/ours/24/spread"] / empty24, 1.5)};
    rows << QStringList{QStringLiteral("the same for a bare Qt window whose 24 spread 1 s timers each repaint one "
                                       "40 x 58 spot (one image copied): the floor of painting with widgets"),
                        pct(r["cpu/painting/24/spread"]) + QStringLiteral(" = ")
                            + ratio(r["cpu/painting/24/spread"] / empty24),
                        "-", "-", "info"};
    rows << QStringList{QStringLiteral("CPU, 24 running started together, %1 s").arg(d.costS),
                        pct(r["cpu/ours/24/together"]), "-", "-", "info"};
    // Both start patterns are measured for 1,000 labels, but only "spread" has a goal: at most
    // half of before.
    for (const char* how : {"spread", "together"}) {
        const double ours = r[QStringLiteral("cpu/ours/1000/%1").arg(QLatin1String(how))];
        const double before = r[QStringLiteral("cpu/before/1000/%1").arg(QLatin1String(how))];
        const bool spread = QLatin1String(how) == QLatin1String("spread");
        rows << QStringList{QStringLiteral("CPU, 1,000 running %1, %2 s")
                                .arg(spread ? QStringLiteral("started over 1 s") : QStringLiteral("started together"))
                                .arg(d.costS),
                            pct(ours) + QStringLiteral(" (") + ratio(ours / before) + QStringLiteral(")"), pct(before),
                            spread ? QStringLiteral("<= 0.5 x before") : QStringLiteral("-"),
                            spread ? verdict(ours / before, 0.5) : QStringLiteral("info")};
    }
    rows << QStringList{QStringLiteral("Wake-ups a second, 1,000 running started over 1 s (ticker)"),
                        num(r["cpu/ours/1000/spread/ticker_wakeups"], 0), "about 1000", "-", "info"};

    // Lateness.
    for (const char* how : {"together", "spread"}) {
        // The key keeps a %2 placeholder, and each k.arg fills it. For example, k.arg("ours") with
        // how "together" gives "lateness/ours/24/together", to which "/median" is then appended.
        const QString k = QStringLiteral("lateness/%2/24/") + QLatin1String(how);
        const double med = r[k.arg("ours") + "/median"], p99 = r[k.arg("ours") + "/p99"];
        rows << QStringList{QStringLiteral("Display lateness, 24 running started %1, %2 s: median / p99 / max")
                                .arg(QLatin1String(how))
                                .arg(d.lateS),
                            ms(med) + " / " + ms(p99) + " / " + ms(r[k.arg("ours") + "/max"]),
                            ms(r[k.arg("before") + "/median"]) + " / " + ms(r[k.arg("before") + "/p99"]) + " / "
                                + ms(r[k.arg("before") + "/max"]),
                            "<= 3 / <= 10 ms", metOrMissed(med <= 3 && p99 <= 10)};
    }
    rows << QStringList{
        QStringLiteral("Display lateness, 1,000 running started over 1 s (the 24 in the window): "
                       "median / p99 / max"),
        ms(r["lateness/ours/1000/spread/median"]) + " / " + ms(r["lateness/ours/1000/spread/p99"]) + " / "
            + ms(r["lateness/ours/1000/spread/max"]),
        "-", "<= 3 / <= 10 ms",
        metOrMissed(r["lateness/ours/1000/spread/median"] <= 3 && r["lateness/ours/1000/spread/p99"] <= 10)};
    double early = 0, changes = 0;
    // Early seconds and painted changes are summed over the three ours cases, so one early second
    // in any case misses the "0 early" goal.
    for (const char* k : {"lateness/ours/24/together", "lateness/ours/24/spread", "lateness/ours/1000/spread"}) {
        early += r[QLatin1String(k) + QStringLiteral("/early")];
        changes += r[QLatin1String(k) + QStringLiteral("/changes")];
    }
    rows << QStringList{QStringLiteral("Seconds shown early / changes painted (all lateness cases)"),
                        num(early, 0) + " / " + num(changes, 0),
                        num(r["lateness/before/24/together/early"] + r["lateness/before/24/spread/early"], 0) + " / "
                            + num(r["lateness/before/24/together/changes"] + r["lateness/before/24/spread/changes"], 0),
                        "0 early", metOrMissed(early == 0)};
    rows << QStringList{QStringLiteral("Baseline (counts coarse 1 s ticks), 24 together: lateness median / p99; early"),
                        ms(r["lateness/base/24/together/median"]) + " / " + ms(r["lateness/base/24/together/p99"])
                            + "; " + num(r["lateness/base/24/together/early"], 0) + " of "
                            + num(r["lateness/base/24/together/changes"], 0) + " early",
                        "-", "-", "info"};
    rows << QStringList{QStringLiteral("Event loop alone with a precise Qt timer for each next second (whole ms, as "
                                       "the ticker had): lateness median / p99"),
                        ms(r["lateness/floor/median"]) + " / " + ms(r["lateness/floor/p99"]), "-", "-", "info"};

    // Counting.
    rows << QStringList{QStringLiteral("Count error after %1 s, GUI stalled 1.5 s every 5 s, 24 labels: max / mean "
                                       "(baseline: %2 s / %3 s)")
                            .arg(d.stallS)
                            .arg(num(r["accuracy/base/max"], 0), num(r["accuracy/base/mean"], 2)),
                        num(r["accuracy/ours/max"], 0) + " s / " + num(r["accuracy/ours/mean"], 2) + " s", "-", "0 s",
                        metOrMissed(r["accuracy/ours/max"] == 0)};

    // Start-up and memory.
    for (const char* platform : {"xcb", "offscreen"}) {
        const double dialog = r[QStringLiteral("startup/dialog/") + QLatin1String(platform)];
        const double bare = r[QStringLiteral("startup/bare/") + QLatin1String(platform)];
        rows << QStringList{QStringLiteral("Start-up to the options dialog on screen / bare 1372 x 729 window, %1 "
                                           "(median of %2)")
                                .arg(QLatin1String(platform))
                                .arg(d.startups),
                            ms(dialog) + " / " + ms(bare) + " = " + ratio(dialog / bare), "-", "<= 1.5 x",
                            verdict(dialog / bare, 1.5)};
    }
    // The ratio is of megabytes to megabytes, so the unit cancels. Its goal is 1.3.
    const double rss = r["rss/board24"] / r["rss/bare"];
    rows << QStringList{"Peak RSS, board with 24 running boxes / bare 1372 x 729 window",
                        num(r["rss/board24"], 1) + " / " + num(r["rss/bare"], 1) + " MB = " + ratio(rss), "-",
                        "<= 1.3 x", verdict(rss, 1.3)};
    rows << QStringList{"Adding 1,000 groups (model and box): median / p99 per group",
                        ms(r["add/median"]) + " / " + ms(r["add/p99"]), "-", "median <= 1 ms",
                        verdict(r["add/median"], 1)};
    return rows;
}

// Holds the handler that was installed before quietMessages. It is null when Qt's default handler
// was in place.
QtMessageHandler g_qtMessages = nullptr;

// Drops the offscreen platform's notes that say nothing about the results.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // These two messages are dropped. All others go on to the earlier handler or, when there is
    // none, to stderr formatted as Qt would format them.
    if (message.contains(QLatin1String("does not support raise()"))
        || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is set only when the variable is unset or empty, and it must be set before
    // QApplication is constructed, because the platform is chosen then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    support::UseTestScreens(); // the board at its natural size
    // The handler is installed before QApplication exists, so notes printed while it is
    // constructed are filtered too.
    g_qtMessages = qInstallMessageHandler(quietMessages);

    QApplication app(argc, argv);
    // Windows created for one measurement, such as the board in adding, can then close without
    // asking the application to quit.
    app.setQuitOnLastWindowClosed(false);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));

    const QStringList args = app.arguments().mid(1);
    // Child mode is dispatched before the flags are parsed, so children never reach the usage
    // check. runChild gets the arguments after "--child".
    if (!args.isEmpty() && args.first() == QLatin1String("--child"))
        return runChild(args.mid(1));

    Durations d;
    bool quick = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--quick")) {
            quick = true;
            // By field order this sets stallS 10, lateS 5, costS 10, floorS 3, instrS 4 and
            // startups 3.
            d = Durations{10, 5, 10, 3, 4, 3};
        } else {
            std::fprintf(stderr, "usage: bench_timer [--quick]\n  --quick   short durations, for a smoke run\n");
            // Any argument other than --quick stops the run. The exit code is 0 for --help or -h
            // and 2 otherwise.
            return a == QLatin1String("--help") || a == QLatin1String("-h") ? 0 : 2;
        }
    }

    // One temporary folder is shared by accuracy, lateness, adding and the callgrind output files,
    // and it is removed when main returns.
    QTemporaryDir dir;
    const qint64 runStart = nowNs();
    Results r;
    // One X server serves both startup and instructions. When it is not running, both measure
    // offscreen only.
    XServer x;
    cpu(r, d); // first, on a quiet machine
    accuracy(r, dir, d);
    lateness(r, dir, d);
    memory(r);
    startup(r, d, x);
    adding(r, dir);
    instructions(r, d, x, dir.path());

    // The platform printed is the one this process ended up on, which depends on QT_QPA_PLATFORM
    // as set above.
    std::printf("bench_timer%s, platform %s, %d cores\n\n", quick ? " --quick" : "",
                qPrintable(QGuiApplication::platformName()), QThread::idealThreadCount());
    printTable(tableOf(r, d));
    std::printf("\nStarted together: all labels start within a millisecond. Started over 1 s: label i of n starts "
                "(i + 1/2)/n s after the first, as groups started by hand do.\n");
    // The shown count printed is that of the ours xcb run at scale 1, the key instructions sets
    // when xcb is available.
    std::printf("Instructions: callgrind's total over %d s with one label running in the board's first slot, "
                "divided by the seconds it showed (%s shown, ours on xcb), warm-up excluded.\n",
                d.instrS, qPrintable(num(r["instr/ours/xcb/x1/shown"], 0)));
    std::printf("Lateness is from the second's true start to the end of the paint that shows it; negative: early.\n");
    // The time is measured from just before the first measurement, so Qt set-up and argument
    // parsing are not included.
    std::printf("Run took %.0f s.\n", double(nowNs() - runStart) / 1e9);
    return 0;
}
