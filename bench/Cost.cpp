/*
 * Runs the cost benchmarks in child processes and collects their results in the parent. runChild
 * picks a measurement from its arguments. Each measurement builds its labels, timers or window,
 * lets the event loop run, and prints its figures as RESULT key=value lines on stdout. runChildren
 * starts each ChildRun as this same executable with --child, optionally behind a wrapper such as
 * valgrind, and parses those lines back into Values. XServer provides a private Xvfb display for
 * the children, and the callgrind helpers build the wrapper and sum its counts.
 */
#include "Cost.h"

#include "BaselineLabel.h"
#include "BenchBoard.h"
#include "Callgrind.h"
#include "LabelBefore.h"

#include "app/StartUp.h"
#include "board/BoardWindow.h"
#include "board/OptionsDialog.h"
#include "widgets/CountUpLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace bench {

namespace {
void report(const QString& line)
{
    // runChildren keeps only lines that start with "RESULT ". The flush makes sure the line
    // reaches the pipe even when the child later ends with _exit, which skips stdio buffers.
    std::printf("RESULT %s\n", qPrintable(line));
    std::fflush(stdout);
}

// CPU time of n running labels of a kind, over `seconds` once all run.
template <class Label>
int costChild(int n, int seconds, bool spread)
{
    QTemporaryDir dir;
    auto board = makeBoard(dir.filePath(QStringLiteral("timer.ini")));
    QList<Label*> labels = addBoxes<Label>(*board, n);
    runFor(500);
    const qint64 t0 = nowNs();
    for (int i = 0; i < n; ++i) {
        // Spread starts give each label its own phase; "together" starts them back to back in one
        // burst.
        if (spread)
            runUntil(spreadStart(t0, i, n));
        labels[i]->Start();
    }
    runFor(2000); // past the first ticks and repaints
    // The ticker's wake-ups are read before and after the window, so only those during the
    // measured seconds count.
    const qint64 wakeUps0 = SecondTicker::of(Clock::steady())->wakeUps();
    const qint64 cpu0 = processCpuNs(), wall0 = nowNs();
    runFor(qint64(seconds) * 1000);
    const qint64 cpu = processCpuNs() - cpu0, wall = nowNs() - wall0;
    const qint64 wakeUps = SecondTicker::of(Clock::steady())->wakeUps() - wakeUps0;
    // cpu_pct is CPU time over wall time: 150 ms of CPU in 30 s gives 0.5000.
    report(QStringLiteral("cpu_pct=%1 cpu_ms=%2 wall_ms=%3 ticker_wakeups_per_s=%4")
               .arg(100.0 * double(cpu) / double(wall), 0, 'f', 4)
               .arg(double(cpu) / 1e6, 0, 'f', 1)
               .arg(double(wall) / 1e6, 0, 'f', 1)
               .arg(double(wakeUps) * 1e9 / double(wall), 0, 'f', 1));
    return 0;
}

// n precise one-second timers, started spread over one second, each
// calling fire(i) when it goes off; reports the CPU time over `seconds`
// once all run.
int spreadTimersChild(int n, int seconds, const std::function<void(int)>& fire)
{
    std::vector<std::unique_ptr<QTimer>> timers;
    qint64 fired = 0;
    const qint64 t0 = nowNs();
    for (int i = 0; i < n; ++i) {
        runUntil(spreadStart(t0, i, n));
        auto t = std::make_unique<QTimer>();
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(1000);
        // fired and fire are captured by reference. fired is declared before timers, so the timers
        // are destroyed before the counter they write.
        QObject::connect(t.get(), &QTimer::timeout, t.get(), [&fired, &fire, i] {
            ++fired;
            if (fire)
                fire(i);
        });
        t->start();
        timers.push_back(std::move(t));
    }
    runFor(2000);
    // fired0 leaves out the warm-up ticks, so wakeups_per_s counts only timeouts in the measured
    // window; 24 timers over 10 s give about 24.0.
    const qint64 cpu0 = processCpuNs(), wall0 = nowNs(), fired0 = fired;
    runFor(qint64(seconds) * 1000);
    const qint64 cpu = processCpuNs() - cpu0, wall = nowNs() - wall0;
    report(QStringLiteral("cpu_pct=%1 cpu_ms=%2 wall_ms=%3 wakeups_per_s=%4")
               .arg(100.0 * double(cpu) / double(wall), 0, 'f', 4)
               .arg(double(cpu) / 1e6, 0, 'f', 1)
               .arg(double(wall) / 1e6, 0, 'f', 1)
               .arg(double(fired - fired0) * 1e9 / double(wall), 0, 'f', 1));
    return 0;
}

// An empty Qt program with n spread timers: the floor for n wake-ups a
// second.
int emptyChild(int n, int seconds)
{
    return spreadTimersChild(n, seconds, {});
}

// The floor of painting with Qt's widgets: a bare window of the board's
// size whose n spread timers each repaint one digit-sized spot (one opaque
// 40 x 58 image copied) and nothing else: no labels, no counting, one
// widget.
int paintingChild(int n, int seconds)
{
    struct Spots : QWidget {
        QImage digit{40, 58, QImage::Format_RGB32};
        Spots() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
        {
            // The widget promises to paint every pixel it is asked for, so Qt does not clear the
            // background before each spot.
            setAttribute(Qt::WA_OpaquePaintEvent);
            digit.fill(Qt::blue);
        }
        void paintEvent(QPaintEvent* e) override
        {
            QPainter p(this);
            // A repaint of exactly one spot draws the image; any other region, such as the first
            // show, is filled grey.
            if (e->rect().size() == digit.size())
                p.drawImage(e->rect().topLeft(), digit);
            else
                p.fillRect(e->rect(), Qt::lightGray);
        }
    } window;
    window.setFixedSize(BoardWindow::ClientWidth, BoardWindow::ClientHeight);
    window.show();
    waitExposed(&window);
    return spreadTimersChild(n, seconds, [&window](int i) {
        // Spots sit on a grid six columns wide, 228 px apart across and 182 px down from (141,
        // 30): timer 7 is in column 1, row 1, so at (369, 212).
        window.repaint(QRect(QPoint(141 + (i % 6) * 228, 30 + (i / 6) * 182), window.digit.size()));
    });
}

int memoryChild(const QString& what)
{
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
    // Any argument other than "board24" measures a bare window of the board's size, as the floor.
    if (what == QLatin1String("board24")) {
        auto board = makeBoard(dir.filePath(QStringLiteral("timer.ini")));
        for (CountUpLabel* l : addTimerBoxes(*board, kBoardLabels))
            l->Start();
        window = std::move(board);
    } else {
        window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setFixedSize(BoardWindow::ClientWidth, BoardWindow::ClientHeight);
        window->show();
        waitExposed(window.get());
    }
    runFor(2500); // a couple of repaints of the running labels
    // VmHWM is a peak, so the figure covers start-up as well as the running labels.
    report(QStringLiteral("vmhwm_kb=%1").arg(peakRssKb()));
    return 0;
}

// From the moment the parent started this process to the options dialog
// (or a bare window of the board's size) exposed on the screen.
int startupChild(const QString& what, qint64 spawnNs)
{
    // The widget is polled every millisecond. The first poll that finds it visible and exposed
    // prints the time since spawnNs and ends the process at once.
    auto exposedAt = [spawnNs](QWidget* w) {
        if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
            return false;
        report(QStringLiteral("startup_ms=%1").arg(double(nowNs() - spawnNs) / 1e6, 0, 'f', 2));
        ::_exit(0); // the moment is taken; nothing after it matters
    };
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    if (what == QLatin1String("dialog")) {
        QObject::connect(&poll, &QTimer::timeout, &poll,
                         [&] { exposedAt(qobject_cast<OptionsDialog*>(QApplication::activeModalWidget())); });
        poll.start();
        QTemporaryDir dir;
        // The poll timer fires inside the dialog's modal loop during StartBoard, so the child
        // normally exits before this call returns.
        const auto board = StartBoard(ResultsPlace{QString(), dir.filePath(QStringLiteral("timer.ini")), QString()});
        return 1; // the dialog never showed
    }
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(BoardWindow::ClientWidth, BoardWindow::ClientHeight);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] { exposedAt(&window); });
    poll.start();
    window.show();
    // The window gets ten seconds to be exposed; after that the child returns 1 as a failure.
    runFor(10000);
    return 1;
}

void showCount(CountUpLabel* l, int count)
{
    l->SetUsedSec(count);
}
void showCount(LabelBefore* l, int count)
{
    l->ShowCount(count);
}

// One running label in the board's first slot; callgrind counts only the
// `seconds` after a warm-up in which every digit has been painted in every
// place it can take (so the glyph cache is full, and the font's own caches).
template <class Label>
int instructionsChild(int seconds)
{
    QTemporaryDir dir;
    auto board = makeBoard(dir.filePath(QStringLiteral("timer.ini")));
    QList<Label*> labels = addBoxes<Label>(*board, 1);
    runFor(1000);
    labels[0]->Start();
    for (int digit = 0; digit <= 9; ++digit) { // "d:dd", tens of seconds at most 5
        // Shows d:dd with one digit in every place: digit 7 gives 7 * 60 + 50 + 7 = 477, that is
        // "7:57", because the tens of seconds stop at 5.
        showCount(labels[0], digit * 60 + std::min(digit, 5) * 10 + digit);
        runFor(50);
    }
    showCount(labels[0], 0);
    runFor(2000);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // The filter only counts paints and returns false, so the label still paints as usual.
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    labels[0]->installEventFilter(&counter);
    // Start just after a second has been painted, so the window holds
    // exactly `seconds` changes.
    const QString now = labels[0]->Caption();
    // The caption is polled every 2 ms until it changes, and then 200 ms more let that change be
    // painted.
    while (labels[0]->Caption() == now)
        runFor(2);
    runFor(200);
    // shown0 and the paint count are reset just before collection starts, so shown and paints
    // cover the same seconds as the counted instructions.
    const int shown0 = secondsOf(labels[0]->Caption());
    counter.paints = 0;
    ToggleCallgrindCollect();
    runFor(qint64(seconds) * 1000);
    ToggleCallgrindCollect();
    const int shown = secondsOf(labels[0]->Caption()) - shown0;
    report(QStringLiteral("shown=%1 paints=%2 dpr=%3").arg(shown).arg(counter.paints).arg(board->devicePixelRatioF()));
    return 0;
}
} // namespace

int runChild(const QStringList& args)
{
    const QString mode = args.value(0);
    // The arguments are cost, kind, n, seconds and spread. Any kind not named runs the
    // empty-program floor, and anything but "together" spreads the starts; painting and the floor
    // always spread their timers.
    if (mode == QLatin1String("cost") && args.size() >= 5) {
        const QString kind = args[1];
        const int n = args[2].toInt(), seconds = args[3].toInt();
        const bool spread = args[4] != QLatin1String("together");
        if (kind == QLatin1String("ours"))
            return costChild<CountUpLabel>(n, seconds, spread);
        if (kind == QLatin1String("today"))
            return costChild<LabelBefore>(n, seconds, spread);
        if (kind == QLatin1String("base"))
            return costChild<BaselineLabel>(n, seconds, spread);
        if (kind == QLatin1String("painting"))
            return paintingChild(n, seconds);
        return emptyChild(n, seconds);
    }
    if (mode == QLatin1String("mem") && args.size() >= 2)
        return memoryChild(args[1]);
    if (mode == QLatin1String("startup") && args.size() >= 3)
        return startupChild(args[1], args[2].toLongLong());
    // Any kind other than "ours" counts LabelBefore.
    if (mode == QLatin1String("instr") && args.size() >= 3)
        return args[1] == QLatin1String("ours") ? instructionsChild<CountUpLabel>(args[2].toInt())
                                                : instructionsChild<LabelBefore>(args[2].toInt());
    // Exit code 2 marks bad arguments; runChildren treats any non-zero code as a failure and gives
    // that child empty Values.
    std::fprintf(stderr, "bench_timer: unknown child mode\n");
    return 2;
}

QList<Values> runChildren(const QList<ChildRun>& runs, int timeoutS)
{
    QList<QProcess*> procs;
    for (const ChildRun& run : runs) {
        auto* p = new QProcess;
        // Forwarded stderr lets the children's warnings reach the terminal, while stdout stays
        // captured for the RESULT lines.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProcessEnvironment(run.env);
        QStringList args = run.wrapper;
        const QString self = QCoreApplication::applicationFilePath();
        QStringList childArgs = QStringList{QStringLiteral("--child")} + run.args;
        // A start-up case is timed from here.
        if (run.args.value(0) == QLatin1String("startup"))
            childArgs << QString::number(nowNs());
        // With a wrapper, its first element is the program and the rest go before this
        // executable's path, as in: valgrind -q ... self --child instr ours 10.
        if (args.isEmpty()) {
            p->start(self, childArgs);
        } else {
            const QString program = args.takeFirst();
            p->start(program, args + QStringList{self} + childArgs);
        }
        // All children start before any is waited on, so they run at the same time.
        procs << p;
    }
    QList<Values> results;
    for (QProcess* p : procs) {
        Values values;
        // Children are waited for in turn, so each timeout counts from when that child's wait
        // begins, not from its start.
        if (p->waitForFinished(timeoutS * 1000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0) {
            for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
                if (!line.startsWith("RESULT "))
                    continue;
                for (const QByteArray& pair : line.mid(7).split(' ')) {
                    const qsizetype eq = pair.indexOf('=');
                    // Pairs with no '=' or with an empty key are dropped.
                    if (eq > 0)
                        values.insert(QString::fromLatin1(pair.left(eq)), QString::fromLatin1(pair.mid(eq + 1)));
                }
            }
        } else {
            p->kill();
            p->waitForFinished(2000);
            std::fprintf(stderr, "bench_timer: a child failed: %s\n",
                         qPrintable(p->arguments().join(QLatin1Char(' '))));
        }
        // A failed child still adds an entry, so the results line up one to one with the runs.
        results << values;
        delete p;
    }
    return results;
}

double valueOf(const Values& values, const QString& key)
{
    bool ok = false;
    const double v = values.value(key).toDouble(&ok);
    // A missing or unparsable value becomes NaN rather than 0, so absent figures can be told
    // apart.
    return ok ? v : std::nan("");
}

struct XServer::Process {
    QProcess process;
};

XServer::XServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_why = QStringLiteral("Xvfb is not installed");
        return;
    }
    // Displays 91 to 119 are tried in order; a display with a lock file or a socket is taken to be
    // in use.
    for (int d = 91; d < 120; ++d) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(d))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(d)))
            continue;
        m_process = std::make_unique<Process>();
        m_process->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->process.setStandardOutputFile(QProcess::nullDevice());
        // Large enough for the board at its natural size also at twice the
        // density (it is scaled down to fit a smaller screen).
        m_process->process.start(xvfb,
                                 {QStringLiteral(":%1").arg(d), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("3200x1800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                  QStringLiteral("-noreset")});
        // The server is ready when its display's socket appears. It is waited for up to 10 s while
        // the server still runs, and 200 ms more let it settle.
        const qint64 deadline = nowNs() + 10 * kSecondNs;
        while (nowNs() < deadline && m_process->process.state() != QProcess::NotRunning) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(d))) {
                runFor(200);
                m_display = QStringLiteral(":%1").arg(d);
                return;
            }
            runFor(20);
        }
        // A server that exits or never makes its socket is dropped, and the next display is tried.
        m_process.reset();
    }
    m_why = QStringLiteral("no X server could be started");
}

XServer::~XServer()
{
    if (m_process) {
        // terminate is sent first and kill after 3 s; the last wait reaps the process.
        m_process->process.terminate();
        if (!m_process->process.waitForFinished(3000))
            m_process->process.kill();
        m_process->process.waitForFinished(2000);
    }
}

QProcessEnvironment platformEnv(const QString& platform, const QString& display, double scale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // Any QT_SCALE_FACTOR inherited from the parent is dropped, so a scale of 1 leaves Qt
    // unscaled.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (scale != 1)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    return env;
}

bool haveValgrind()
{
    return kCallgrindMarks && !QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty();
}

QStringList callgrind(const QString& outFile)
{
    // One file per process (%p): a process forked by Qt or a library must
    // not overwrite the child's counts.
    return {QStandardPaths::findExecutable(QStringLiteral("valgrind")), QStringLiteral("-q"),
            QStringLiteral("--tool=callgrind"), QStringLiteral("--collect-atstart=no"),
            QStringLiteral("--callgrind-out-file=") + outFile + QStringLiteral(".%p")};
}

double callgrindTotal(const QString& outFile)
{
    // The child's own file holds its counts; forked helpers count nothing.
    const QFileInfo prefix(outFile);
    double sum = 0;
    bool any = false;
    for (const QFileInfo& file :
         QDir(prefix.path()).entryInfoList({prefix.fileName() + QStringLiteral(".*")}, QDir::Files)) {
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("totals:")) {
                // Only the first number after "totals:" is added, so "totals: 1234567" adds
                // 1234567.
                sum += line.mid(7).trimmed().split(' ').first().toDouble();
                any = true;
            }
    }
    // NaN when no file held a totals line, for example when valgrind never ran.
    return any ? sum : std::nan("");
}

} // namespace bench
