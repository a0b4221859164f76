// bench_rooms_window: a stop on one room's board to its row in another
// room's results window, through the contest server, side by side in one
// run with the part of it that is the stop reaching the server.
//
//   bench_rooms_window [STOPS]
//
// Room B's board (its groups, journal and sender with the program's own
// timing) and room A's results window (reading every room with the
// program's own timing) in this process, a PostgreSQL of the bench's own
// (pg_server.sh) on a Unix socket. Each stop is timed from the board's stop
// to (1) the server having its line, seen by a connection of the bench's
// own asking every 2 ms (the baseline: the sender's part), and (2) the row
// in room A's window. The stops are a second or so apart, at random
// moments of the window's polling. Medians and the 90th percentile.
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "model/BoardModel.h"
#include "results/ResultsWindow.h"
#include "rooms/BoardId.h"
#include "rooms/PgLink.h"
#include "rooms/RoomsSender.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

QByteArray pg(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KELVO_PG_SERVER), QStringList{args.value(0), dir} + args.mid(1));
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "pg_server.sh %s: %s\n", qPrintable(args.value(0)), p.readAllStandardError().constData());
    return p.readAllStandardOutput().trimmed();
}

// Runs the event loop until done() or ms pass; false on time-out.
template <class Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int stops = argc > 1 ? std::atoi(argv[1]) : 21;
    QTemporaryDir server(QStringLiteral("/tmp/kelvo-bench-pg-XXXXXX")), folders;
    const QString db = server.path();
    pg(db, {QStringLiteral("start")});
    const QString conninfo = QString::fromUtf8(pg(db, {QStringLiteral("conninfo")}));

    // Room B's board, as the program has it.
    QDir().mkpath(folders.filePath(QStringLiteral("b")));
    QDir().mkpath(folders.filePath(QStringLiteral("a")));
    const QString journalB = JournalFileNameFor(folders.filePath(QStringLiteral("b/timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    Journal journal(journalB, clock);
    JournalRecorder recorder(model, journal, SystemInfo::real());
    recorder.Open(QString());
    RoomsSetting setting;
    setting.on = true;
    setting.server = conninfo;
    setting.room = QStringLiteral("B");
    RoomsSender sender(setting, journalB, BoardIdFileFor(journalB));
    QObject::connect(
        &model, &BoardModel::changed, &sender, [&sender] { sender.Wake(); }, Qt::QueuedConnection);
    sender.Start();

    // Room A's window.
    ResultsWindow window(JournalFileNameFor(folders.filePath(QStringLiteral("a/timer.ini"))));
    window.SetContestServer(conninfo);
    window.show();
    // The bench's own look at the server.
    PgLink look;
    if (!look.Connect(conninfo, DeadlineIn(std::chrono::seconds(10))).ok()) {
        std::fprintf(stderr, "cannot connect to the bench's server\n");
        return 1;
    }
    const auto stopsOnServer = [&look] {
        const PgResult r = look.Exec("SELECT count(*) FROM kelvo_timer_events WHERE event = 'stop'", {},
                                     DeadlineIn(std::chrono::seconds(5)));
        return r.ok() && !r.rows.isEmpty() ? r.rows[0].value(0).toInt() : -1;
    };
    if (!waitFor([&] { return sender.Status().state == RoomsStatus::State::Connected; }, 20000)) {
        std::fprintf(stderr, "the board did not connect\n");
        return 1;
    }

    std::vector<double> toServer, toWindow;
    for (int i = 1; i <= stops; ++i) {
        const int slot = model.add(i, QStringLiteral("第%1组").arg(i));
        model.start(slot);
        clock.advanceMs(1000 + i);
        // A random moment of the window's polling.
        const int pause = 700 + int(QRandomGenerator::global()->bounded(600));
        QElapsedTimer p;
        p.start();
        waitFor([&] { return p.elapsed() >= pause; }, pause + 100);
        QElapsedTimer t;
        t.start();
        model.stop(slot);
        double onServer = -1;
        const bool shown = waitFor(
            [&] {
                if (onServer < 0 && stopsOnServer() >= i)
                    onServer = double(t.nsecsElapsed()) / 1e6;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                return window.RoomsModel()->rowCount() >= i;
            },
            10000);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!shown) {
            std::fprintf(stderr, "stop %d: not in the window after 10 s\n", i);
            return 1;
        }
        if (onServer < 0)
            onServer = ms;
        toServer.push_back(onServer);
        toWindow.push_back(ms);
    }
    std::printf("bench_rooms_window: %d stops on room B's board, each to its row in room A's results window\n", stops);
    std::printf("  %-44s median %7.1f ms   p90 %7.1f ms\n", "stop -> on the server (the sender; baseline)",
                percentile(toServer, 0.5), percentile(toServer, 0.9));
    std::printf("  %-44s median %7.1f ms   p90 %7.1f ms\n", "stop -> row in another room's window",
                percentile(toWindow, 0.5), percentile(toWindow, 0.9));
    std::printf("  goal: median <= 1000 ms: %s\n", percentile(toWindow, 0.5) <= 1000 ? "met" : "NOT met");
    look.Close();
    pg(db, {QStringLiteral("stop")});
    return 0;
}
