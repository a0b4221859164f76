// A board without a screen for the tests of the contest server: the
// board's groups, its journal and its sender, as the program has them, in
// a process of its own, driven by commands on standard input, one a line,
// each answered on standard output once done:
//
//   add N          a group numbered N          -> ok SLOT
//   start S        / stop S: the group in slot S (its line journaled)
//   startall       / stopall: every waiting / running group at one instant
//   advance MS     the board's clock moves on MS milliseconds
//   contest        "新比赛": a contest line in the journal
//   share contest NAME | share team N NAME | share limit MS
//                  a line of the contest every room shares, as the results
//                  window writes it with a contest server
//   facts          -> facts CONTESTS NAME LIMIT_MS N=NAME...: the journal's
//                  contests, the current one's name, limit and teams
//   status         -> status STATE WAITING SENT PROBLEM
//   quit           closes the run and ends
//
// rooms_board FOLDER CONNINFO ROOM: timer.ini's folder (the journal and
// timer-board-id are kept there); the sender retries within half a second
// and, with nothing to send, looks at the server every 200 ms.
#include "contest/ContestResults.h"
#include "journal/Journal.h"
#include "journal/JournalFormat.h"
#include "journal/JournalRecorder.h"
#include "model/BoardModel.h"
#include "rooms/BoardId.h"
#include "rooms/RoomsSender.h"
#include "rooms/SharedContest.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: rooms_board FOLDER CONNINFO ROOM\n");
        return 2;
    }
    const QString journalFile = JournalFileNameFor(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/timer.ini"));
    ManualClock clock;
    BoardModel model(clock);
    Journal journal(journalFile, clock);
    JournalRecorder recorder(model, journal, SystemInfo::real());
    recorder.Open(QString());

    RoomsSetting setting;
    setting.on = true;
    setting.server = QString::fromLocal8Bit(argv[2]);
    setting.room = QString::fromLocal8Bit(argv[3]);
    RoomsSender::Timing timing;
    timing.connectMs = 2000;
    timing.statementMs = 2000;
    timing.firstRetryMs = 50;
    timing.lastRetryMs = 500;
    timing.pollMs = 50;
    timing.idleCheckMs = 200;
    timing.sharedCheckMs = 50;
    auto sender = std::make_unique<RoomsSender>(setting, journalFile, BoardIdFileFor(journalFile), timing);
    QObject::connect(
        &model, &BoardModel::changed, sender.get(), [&] { sender->Wake(); }, Qt::QueuedConnection);
    sender->Start();

    QByteArray input;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    const auto answer = [](const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            notifier.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buf, n);
        for (qsizetype nl; (nl = input.indexOf('\n')) >= 0;) {
            const QList<QByteArray> words = input.left(nl).simplified().split(' ');
            input.remove(0, nl + 1);
            const QByteArray& word = words.value(0);
            const int arg = words.value(1).toInt();
            if (word == "add") {
                answer("ok " + QByteArray::number(model.add(arg, QStringLiteral("第%1组").arg(arg))));
            } else if (word == "start") {
                answer(model.start(arg) ? "ok" : "refused");
            } else if (word == "stop") {
                answer(model.stop(arg) ? "ok" : "refused");
            } else if (word == "startall" || word == "stopall") {
                QList<int> all;
                for (int s = 1; s <= model.count(); ++s)
                    all << s;
                answer("ok "
                       + QByteArray::number((word == "startall" ? model.startAll(all) : model.stopAll(all)).size()));
            } else if (word == "advance") {
                clock.advanceMs(arg);
                answer("ok");
            } else if (word == "contest") {
                Journal(journalFile, clock).NewContest();
                sender->Wake();
                answer("ok");
            } else if (word == "share") {
                Journal shared(journalFile, clock);
                shared.SetFactNote(QLatin1String(kShareNote));
                const QByteArray& what = words.value(1);
                if (what == "contest")
                    shared.NewContest(QString::fromUtf8(words.value(2)));
                else if (what == "team")
                    shared.NameTeams({{words.value(2).toInt(), QString::fromUtf8(words.value(3))}});
                else if (what == "limit")
                    shared.SetLimit(words.value(2).toLongLong());
                sender->Wake();
                answer("ok");
            } else if (word == "facts") {
                QFile file(journalFile);
                ContestResults results;
                if (file.open(QIODevice::ReadOnly)) {
                    JournalLineReader reader;
                    results.Feed(file.readAll(), reader);
                }
                const ContestInfo& current = results.Current();
                QByteArray out = "facts " + QByteArray::number(results.Contests().size()) + ' '
                    + (current.name.isEmpty() ? QByteArray("-") : current.name.toUtf8()) + ' '
                    + QByteArray::number(current.limitMs);
                QList<qint32> numbers = current.names.keys();
                std::sort(numbers.begin(), numbers.end());
                for (qint32 number : numbers)
                    out += ' ' + QByteArray::number(number) + '=' + current.names.value(number).toUtf8();
                answer(out);
            } else if (word == "status") {
                const RoomsStatus s = sender->Status();
                const char* state = s.state == RoomsStatus::State::Connected ? "connected"
                    : s.state == RoomsStatus::State::Offline                 ? "offline"
                                                                             : "starting";
                answer(QByteArray("status ") + state + ' ' + QByteArray::number(s.waiting) + ' '
                       + QByteArray::number(s.sent) + ' ' + s.problem.toUtf8());
            } else if (word == "quit") {
                journal.Closed();
                answer("ok");
                app.quit();
                return;
            } else {
                answer("unknown");
            }
        }
    });
    return app.exec();
}
