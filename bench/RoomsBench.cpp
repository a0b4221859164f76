// bench_rooms: 10,000 journal lines waiting for the contest server, sent
// when it returns, side by side in one run with a baseline: the same rows
// loaded by psql's \copy into a table of the same shape (what the server
// itself needs to take them, with no program in between).
//
//   bench_rooms [LINES] [ROUNDS]
//
// Each round: the server (pg_server.sh, a PostgreSQL of the bench's own on
// a Unix socket) is stopped, a sender with the program's own timing is
// started over the journal (every line waits), the server is started
// again; timed from the moment it accepts connections to the moment the
// server has every line (the sender's status says none waits). Medians.
#include "journal/Journal.h"
#include "rooms/BoardId.h"
#include "rooms/JournalStream.h"
#include "rooms/RoomsSender.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir server(QStringLiteral("/tmp/kelvo-bench-pg-XXXXXX")), board;
    const QString db = server.path();
    pg(db, {QStringLiteral("start")});
    const QString conninfo = QString::fromUtf8(pg(db, {QStringLiteral("conninfo")}));

    // The journal: a run of groups added, started and stopped, LINES lines.
    const QString journalFile = board.filePath(QStringLiteral("timer-journal.csv"));
    {
        ManualClock clock;
        Journal journal(journalFile, clock);
        QList<JournalEntry> entries;
        journal.Opened();
        int written = 1;
        for (int n = 1; written < lines; ++n) {
            Group g;
            g.slot = (n - 1) % 200 + 1;
            g.number = n;
            g.text = QString::number(n);
            clock.advanceMs(700);
            for (JournalEvent e : {JournalEvent::Add, JournalEvent::Start, JournalEvent::Stop}) {
                if (written >= lines)
                    break;
                g.state = e == JournalEvent::Add ? GroupState::Waiting
                    : e == JournalEvent::Start   ? GroupState::Running
                                                 : GroupState::Stopped;
                g.seconds = n % 600;
                if (e == JournalEvent::Add)
                    journal.Added(g);
                else
                    journal.Together({{e, g}});
                ++written;
            }
        }
    }
    // The baseline's rows: the same lines as the sender makes them.
    QByteArray copy;
    {
        JournalStream stream(journalFile);
        stream.Refresh();
        int seq = 0;
        for (;;) {
            const QList<OutgoingEvent> events = stream.Next(1000);
            if (events.isEmpty())
                break;
            for (const OutgoingEvent& e : events) {
                QByteArray json = e.columns;
                json.replace('"', "\"\"");
                copy += "b," + e.run + ',' + QByteArray::number(++seq) + ",A," + e.event + ",\"" + json + "\"\n";
            }
        }
    }
    const QString copyFile = board.filePath(QStringLiteral("rows.csv"));
    {
        QFile f(copyFile);
        f.open(QIODevice::WriteOnly);
        f.write(copy);
    }
    pg(db,
       {QStringLiteral("sql"),
        QStringLiteral("CREATE TABLE baseline (id bigint GENERATED ALWAYS AS IDENTITY, "
                       "board text, run text, seq bigint, room text, event text, "
                       "columns jsonb, received timestamptz DEFAULT now(), "
                       "PRIMARY KEY (board, run, seq))")});

    std::vector<double> sent, sending, copied;
    for (int round = 0; round < rounds; ++round) {
        // The program: every line waiting while the server is away.
        pg(db,
           {QStringLiteral("sql"),
            QStringLiteral("DROP TABLE IF EXISTS kelvo_timer_events, kelvo_timer_meta, "
                           "kelvo_timer_contest")});
        QFile::remove(BoardIdFileFor(journalFile));
        pg(db, {QStringLiteral("stop")});
        RoomsSetting setting;
        setting.on = true;
        setting.server = conninfo;
        setting.room = QStringLiteral("A");
        RoomsSender sender(setting, journalFile, BoardIdFileFor(journalFile));
        sender.Start();
        while (sender.Status().waiting < lines)
            QThread::msleep(5);
        QThread::msleep(1500); // tries while the server is away
        pg(db, {QStringLiteral("start")});
        QElapsedTimer t;
        t.start();
        double connectedAt = -1;
        for (;;) {
            const RoomsStatus s = sender.Status();
            if (connectedAt < 0 && (s.state == RoomsStatus::State::Connected || s.sent > 0))
                connectedAt = double(t.nsecsElapsed()) / 1e6;
            if (s.state == RoomsStatus::State::Connected && s.waiting == 0)
                break;
            QThread::msleep(1);
        }
        sent.push_back(double(t.nsecsElapsed()) / 1e6);
        sending.push_back(sent.back() - connectedAt);
        const QByteArray arrived =
            pg(db, {QStringLiteral("sql"), QStringLiteral("SELECT count(*) FROM kelvo_timer_events")});

        // The baseline: the same rows by psql's \copy.
        pg(db, {QStringLiteral("sql"), QStringLiteral("TRUNCATE baseline")});
        t.restart();
        pg(db,
           {QStringLiteral("sql"),
            QStringLiteral("\\copy baseline (board, run, seq, room, event, columns) FROM '%1' "
                           "WITH (FORMAT csv)")
                .arg(copyFile)});
        copied.push_back(double(t.nsecsElapsed()) / 1e6);
        std::printf("round %d: sent %d lines (%s on the server) in %.0f ms, %.0f ms of it sending; \\copy %.0f ms\n",
                    round + 1, lines, arrived.constData(), sent.back(), sending.back(), copied.back());
    }
    pg(db, {QStringLiteral("stop")});
    std::printf("\n| case | median (range) over %d rounds | goal |\n|---|---|---|\n", rounds);
    std::printf("| %d lines waiting, sent when the server returns | %.0f ms (%.0f-%.0f) | <= 5000 ms |\n", lines,
                median(sent), *std::min_element(sent.begin(), sent.end()), *std::max_element(sent.begin(), sent.end()));
    std::printf("| of which sending, from the first answer of the server | %.0f ms (%.0f-%.0f) | |\n", median(sending),
                *std::min_element(sending.begin(), sending.end()), *std::max_element(sending.begin(), sending.end()));
    std::printf("| the same rows by psql \\copy (baseline) | %.0f ms (%.0f-%.0f) | |\n", median(copied),
                *std::min_element(copied.begin(), copied.end()), *std::max_element(copied.begin(), copied.end()));
    std::printf("| sending / \\copy | %.2f x | |\n", median(sending) / median(copied));
    return 0;
}
