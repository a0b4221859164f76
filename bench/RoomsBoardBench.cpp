// bench_rooms_board: what sending to the contest server costs the board,
// side by side in one run: the board's display lateness (24 running timer
// labels on a real board) and the program's CPU time, in alternating
// rounds without a sender and with one connected to a PostgreSQL of the
// bench's own (pg_server.sh). In both, a group of the board goes round
// stop, renumber, start every second, so the journal grows by three lines
// a second and, with the sender, each reaches the server.
//
//   bench_rooms_board [--quick]
#include "BenchBoard.h"
#include "Summary.h"

#include "board/BoardWindow.h"
#include "journal/Journal.h"
#include "model/BoardModel.h"
#include "rooms/BoardId.h"
#include "rooms/RoomsSender.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"

#include "support/TestScreens.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace bench;

namespace {

// One measured span: the lateness samples plus the CPU and wall time it took. main adds rounds
// together, so the CPU figure is total CPU over total wall time.
struct Round {
    std::vector<double> lateMs;
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
};

// Starts each label at the moment spreadStart gives for its index and registers it with the
// recorder at that start. It then warms up for 300 ms before taking the CPU and wall snapshots,
// and stops and resets the labels so the next round starts them from zero.
Round watchBoard(const QList<CountUpLabel*>& labels, int seconds)
{
    PaintRecorder recorder;
    const qint64 t0 = nowNs();
    for (int i = 0; i < labels.size(); ++i) {
        runUntil(spreadStart(t0, i, int(labels.size())));
        recorder.watch(labels[i], nowNs(), [l = labels[i]] { return l->Caption(); });
        labels[i]->Start();
    }
    // The 300 ms warm-up is left out of the CPU and wall figures, so start-up painting does not
    // count.
    runFor(300);
    const qint64 cpu0 = processCpuNs(), wall0 = nowNs();
    runFor(qint64(seconds) * 1000);
    Round r;
    r.cpuNs = processCpuNs() - cpu0;
    r.wallNs = nowNs() - wall0;
    for (CountUpLabel* l : labels) {
        // The filter is removed before stopping and resetting, so those final paints are not
        // recorded as lateness.
        l->removeEventFilter(&recorder);
        stopAndCount(l);
        l->Reset();
    }
    r.lateMs = recorder.lateMs;
    return r;
}

// Runs pg_server.sh with the command first, the data directory second, then any further arguments.
// It waits up to 120 s and returns the trimmed standard output.
QByteArray pg(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KELVO_PG_SERVER), QStringList{args.value(0), dir} + args.mid(1));
    p.waitForFinished(120000);
    return p.readAllStandardOutput().trimmed();
}

QString fmt(double v, int prec = 2)
{
    // NaN becomes "-", so a median of an empty sample, and any ratio built from one, prints as a
    // dash.
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', prec);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    support::UseTestScreens(); // the board at its natural size
    QApplication app(argc, argv);
    // Keeps the application running if a window closes while the rounds are still going.
    app.setQuitOnLastWindowClosed(false);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    int roundS = 10, rounds = 3;
    if (app.arguments().contains(QLatin1String("--quick"))) {
        roundS = 4;
        rounds = 1;
    }
    QTemporaryDir server(QStringLiteral("/tmp/kelvo-bench-pg-XXXXXX")), dir;
    const QString db = server.path();
    pg(db, {QStringLiteral("start")});
    RoomsSetting setting;
    setting.on = true;
    setting.server = QString::fromUtf8(pg(db, {QStringLiteral("conninfo")}));
    setting.room = QStringLiteral("A");

    const QString ini = dir.filePath(QStringLiteral("timer.ini"));
    auto board = makeBoard(ini);
    const QList<CountUpLabel*> labels = addTimerBoxes(*board, kBoardLabels);
    board->OpenRun(QString());
    const QString journal = JournalFileNameFor(ini);
    // The churn: a group of the board stopped, renumbered, started each second.
    BoardModel& model = board->Model();
    // The churn group is numbered 1000 and then counts upward. Each tick stops it, renumbers it
    // and starts it again, giving three journal lines a second.
    const int churnSlot = model.add(1000, QStringLiteral("1000"));
    model.start(churnSlot);
    QTimer churn;
    qint32 number = 1000;
    // Captures number and model by reference. It fires only while runFor or watchBoard spin the
    // event loop.
    QObject::connect(&churn, &QTimer::timeout, [&] {
        model.stop(churnSlot);
        ++number;
        model.renumber(churnSlot, number, QString::number(number));
        model.start(churnSlot);
    });
    churn.start(1000);

    Round without, with;
    qint64 sent = 0;
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "round %d/%d: no sender\n", r + 1, rounds);
        Round a = watchBoard(labels, roundS);
        without.lateMs.insert(without.lateMs.end(), a.lateMs.begin(), a.lateMs.end());
        without.cpuNs += a.cpuNs;
        without.wallNs += a.wallNs;

        std::fprintf(stderr, "round %d/%d: sender connected\n", r + 1, rounds);
        // The sender lives only for this iteration, so the next round's no-sender half really has
        // none. It is also the context object, so the connection below ends when the sender does.
        RoomsSender sender(setting, journal, BoardIdFileFor(journal));
        QObject::connect(
            &model, &BoardModel::changed, &sender, [&sender] { sender.Wake(); }, Qt::QueuedConnection);
        sender.Start();
        // Waits up to 20 s for the backlog from the no-sender half to drain, so the measured half
        // sends only new churn lines. If the deadline passes, the round is measured anyway.
        const qint64 ready = nowNs() + 20 * kSecondNs;
        while (!(sender.Status().state == RoomsStatus::State::Connected && sender.Status().waiting == 0)
               && nowNs() < ready)
            runFor(20);
        // Only lines sent during the measured span are counted.
        const qint64 sent0 = sender.Status().sent;
        Round b = watchBoard(labels, roundS);
        with.lateMs.insert(with.lateMs.end(), b.lateMs.begin(), b.lateMs.end());
        with.cpuNs += b.cpuNs;
        with.wallNs += b.wallNs;
        sent += sender.Status().sent - sent0;
    }
    churn.stop();
    pg(db, {QStringLiteral("stop")});

    const Summary n = summarize(without.lateMs), s = summarize(with.lateMs);
    // CPU in ms per wall second, e.g. 150 ms of CPU over 30 s of wall time gives 0.15e9 / 30e9 ×
    // 1000 = 5.
    const double cpuN = double(without.cpuNs) / double(without.wallNs) * 1000;
    const double cpuS = double(with.cpuNs) / double(with.wallNs) * 1000;
    std::printf("\n| case | no sender | sender connected (%lld lines sent) | ratio | goal |\n|---|---|---|---|---|\n",
                static_cast<long long>(sent));
    // The ratios divide the sender-connected figure by the no-sender figure, so 1.0 means no added
    // lateness.
    std::printf("| board display lateness, median (ms), %zu / %zu seconds shown | %s | %s | %s | <= 1.1 x |\n", n.n,
                s.n, qPrintable(fmt(n.median)), qPrintable(fmt(s.median)), qPrintable(fmt(s.median / n.median)));
    std::printf("| board display lateness, p99 (ms) | %s | %s | %s | |\n", qPrintable(fmt(n.p99)),
                qPrintable(fmt(s.p99)), qPrintable(fmt(s.p99 / n.p99)));
    std::printf("| program CPU (ms per s) | %s | %s | %s | |\n", qPrintable(fmt(cpuN, 1)), qPrintable(fmt(cpuS, 1)),
                qPrintable(fmt(cpuS / cpuN)));
    return 0;
}
