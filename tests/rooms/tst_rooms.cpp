// One contest in many rooms through a PostgreSQL server. Without a server:
// the setting (a password is never taken from the command line or
// timer.ini) and the journal's lines as the server gets them. Against a
// server of the test's own: boards in processes of their own record stops
// in two rooms and the program's export ranks them together; the server
// stopped, frozen, refusing or of another program's tables never stops a
// board, and every line arrives once.
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "model/BoardModel.h"
#include "rooms/BoardId.h"
#include "rooms/JournalStream.h"
#include "rooms/RoomsResults.h"
#include "rooms/RoomsSender.h"
#include "rooms/RoomsSetting.h"
#include "rooms/SharedContest.h"
#include "support/TestFiles.h"
#include "system/FileLock.h"
#include "system/IniFile.h"

#include "PgServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using support::readFile;
using support::writeFile;

namespace {

// Deadlines and retry steps short enough that a sender connects, fails and retries well within the
// tests' QTRY timeouts; the 2-second connect and statement deadlines bound how long one try can
// block. Unlike rooms_board, sharedCheckMs is left as Timing has it, and the last retry step is
// 400 ms rather than 500.
RoomsSender::Timing quickTiming()
{
    RoomsSender::Timing t;
    t.connectMs = 2000;
    t.statementMs = 2000;
    t.firstRetryMs = 50;
    t.lastRetryMs = 400;
    t.pollMs = 50;
    t.idleCheckMs = 200;
    return t;
}

// The journal of a board's folder, made when missing.
QString journalIn(const QString& folder)
{
    // The folder has to exist before a Journal can make its file there. The journal's name comes
    // from timer.ini's path; for a folder it is folder/timer-journal.csv, the file other tests
    // read directly.
    QDir().mkpath(folder);
    return JournalFileNameFor(folder + QStringLiteral("/timer.ini"));
}

// A board in this process: groups, journal, sender.
struct LocalBoard {
    // The members are built in declaration order, so journalFile, clock and model exist before
    // journal and recorder take them. The run is opened before the sender starts, as rooms_board
    // does it.
    LocalBoard(const QString& folder, const QString& conninfo, const QString& room,
               RoomsSender::Timing timing = quickTiming())
        : journalFile(journalIn(folder)), journal(journalFile, clock), recorder(model, journal, SystemInfo::real())
    {
        recorder.Open(QString());
        RoomsSetting s;
        s.on = true;
        s.server = conninfo;
        s.room = room;
        // The sender gets the journal's path and the board-id file beside it, not the model; what
        // it sends is what it finds in that file.
        sender = std::make_unique<RoomsSender>(s, journalFile, BoardIdFileFor(journalFile), timing);
        sender->Start();
    }
    // Adds a group, starts it, moves the manual clock on ms and stops it, so the result is exactly
    // ms: stopAfter(6, 3000) gives a group of 3 seconds. Wake is called by hand because no signal
    // from the model reaches this sender, unlike in rooms_board. Returns the group's slot.
    int stopAfter(qint32 number, int ms)
    {
        const int slot = model.add(number, QStringLiteral("第%1组").arg(number));
        model.start(slot);
        clock.advanceMs(ms);
        model.stop(slot);
        sender->Wake();
        return slot;
    }
    // Newlines minus one for the header line: a header plus open, add, start and stop lines gives
    // 5 newlines and so 4. The tests compare this with the sender's waiting and sent counts, one
    // event per journaled line.
    int journalLines() const { return int(readFile(journalFile).count('\n')) - 1; }

    // Declared before journal, which the constructor builds from it.
    QString journalFile;
    ManualClock clock;
    BoardModel model{clock};
    Journal journal;
    JournalRecorder recorder;
    // Declared last, so it is destroyed first, before the journal, recorder and model it works
    // beside.
    std::unique_ptr<RoomsSender> sender;
};

// The CSV's rows (header first), fields split at commas (the test's texts
// have none).
QList<QStringList> csvRows(const QByteArray& csv)
{
    // Blank lines are skipped, so a trailing newline adds no row; row 0 is the header, which is
    // why a sheet of n results gives n + 1 rows below.
    QList<QStringList> rows;
    for (const QByteArray& line : csv.split('\n'))
        if (!line.trimmed().isEmpty())
            rows << QString::fromUtf8(line.trimmed()).split(u',');
    return rows;
}

// The whole lines of a journal that pass its checks, and its stop lines.
std::pair<int, int> journalCounts(const QString& file)
{
    // Unlike journalLines, only lines the reader accepts are counted, and a stop adds 1 through
    // the bool; this is the count used where boards are killed mid-run.
    JournalLineReader reader;
    int lines = 0, stops = 0;
    for (const QByteArray& line : readFile(file).split('\n'))
        if (reader.Read(line) == JournalLineReader::Kind::Line) {
            ++lines;
            stops += reader.Event() == JournalEvent::Stop;
        }
    return {lines, stops};
}

// Runs the program itself with --export-results to standard output, reading every room from the
// server; rc and err are filled only when given. Waits at most a minute.
QByteArray exportRooms(const QString& conninfo, int* rc = nullptr, QByteArray* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(KELVO_PROGRAM),
            {QStringLiteral("--export-results"), QStringLiteral("-"), QStringLiteral("--rooms"),
             QStringLiteral("--contest-server"), conninfo});
    p.waitForFinished(60000);
    if (rc)
        *rc = p.exitCode();
    if (err)
        *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace

// The first four slots need no server; the rest start one of their own and skip when PostgreSQL is
// not on the machine.
class RoomsTest : public QObject {
    Q_OBJECT
private slots:
    void setting_data();
    void setting();
    void journalLinesByName();
    void streamStartsAtCurrentContest();

    void twoRoomsRankedTogether();
    void serverAwayAndBack();
    void frozenServer();
    void problems_data();
    void problems();
    void unknownHost();
    void hostileServer();
    void onlySelectAndInsert();
    void manyBoardsRandomKills();
    void sharedContestWhatBoardsTake_data();
    void sharedContestWhatBoardsTake();
    void oneContestInEveryRoom();
    void newContestsAtOnce();
    void tablesOfVersionOne();
    void roomsRankedApart();

private:
    // QTest::qSkip and qFail called from a helper only record the outcome, they do not leave the
    // test function, so the bool tells each slot to return at once.
    bool startServer(PgServer& server)
    {
        QString why;
        if (!server.Start(&why)) {
            if (why.contains(QLatin1String("not installed")))
                QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
            else
                QTest::qFail(qPrintable(why), __FILE__, __LINE__);
            return false;
        }
        return true;
    }
};

// --- without a server ---------------------------------------------------

void RoomsTest::setting_data()
{
    // The arguments lack the program's name, which setting() puts in front; ini is written as
    // timer.ini only when it is not empty; error is a part of the expected message.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("error"); // a part of it

    QTest::newRow("off") << QStringList{} << QByteArray() << false << QString();
    // Both server and room on the command line, nothing in timer.ini.
    QTest::newRow("command line") << QStringList{QStringLiteral("--contest-server"), QStringLiteral("host=db user=a"),
                                                 QStringLiteral("--room"), QStringLiteral("A")}
                                  << QByteArray() << true << QString();
    // Both from timer.ini's [Contest] section, the room a non-ASCII name.
    QTest::newRow("timer.ini") << QStringList{} << QByteArray("[Contest]\nServer=service=contest\nRoom=二号房\n")
                               << true << QString();
    // The server comes from timer.ini and the room from the command line; the pair is accepted
    // with no error.
    QTest::newRow("command line wins") << QStringList{QStringLiteral("--room"), QStringLiteral("B")}
                                       << QByteArray("[Contest]\nServer=postgresql://db/contest\nRoom=A\n") << true
                                       << QString();
    // A password in the connection string is refused (on is false) and the message points to
    // ~/.pgpass instead.
    QTest::newRow("password on the command line")
        << QStringList{QStringLiteral("--contest-server"), QStringLiteral("host=db password=secret"),
                       QStringLiteral("--room"), QStringLiteral("A")}
        << QByteArray() << false << QStringLiteral("~/.pgpass");
    // The same in URI form, with user and password before the host.
    QTest::newRow("password in a URI") << QStringList{QStringLiteral("--contest-server"),
                                                      QStringLiteral("postgresql://u:secret@db/c"),
                                                      QStringLiteral("--room"), QStringLiteral("A")}
                                       << QByteArray() << false
                                       << QStringLiteral("on the command line holds a password");
    QTest::newRow("password in timer.ini")
        << QStringList{} << QByteArray("[Contest]\nServer=host=db password=x\nRoom=A\n") << false
        << QStringLiteral("timer.ini holds a password");
    // An unknown key makes the whole string refused.
    QTest::newRow("not a connection string")
        << QStringList{QStringLiteral("--contest-server"), QStringLiteral("host=db nonsense=1"),
                       QStringLiteral("--room"), QStringLiteral("A")}
        << QByteArray() << false << QStringLiteral("not a connection string");
    // Either half alone turns the setting off with a message naming what is missing.
    QTest::newRow("room without server") << QStringList{QStringLiteral("--room"), QStringLiteral("A")} << QByteArray()
                                         << false << QStringLiteral("no contest server");
    QTest::newRow("server without room") << QStringList{} << QByteArray("[Contest]\nServer=host=db\n") << false
                                         << QStringLiteral("no room");
    // A room holding a line break is refused for its control character.
    QTest::newRow("room with a line break")
        << QStringList{QStringLiteral("--contest-server"), QStringLiteral("host=db"), QStringLiteral("--room"),
                       QStringLiteral("A\nB")}
        << QByteArray() << false << QStringLiteral("control");
    // --room as the last argument, with no value after it.
    QTest::newRow("--room without a value")
        << QStringList{QStringLiteral("--contest-server"), QStringLiteral("host=db"), QStringLiteral("--room")}
        << QByteArray() << false << QStringLiteral("--room needs");
}

void RoomsTest::setting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, ini);
    QFETCH(bool, on);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    // Without ini no file is written, so IniFile reads a file that does not exist.
    if (!ini.isEmpty())
        writeFile(file, ini);
    const IniFile settings(file);
    // ReadRoomsSetting takes arguments as argv has them, program name first.
    arguments.prepend(QStringLiteral("kelvo-timer"));
    const RoomsSetting s = ReadRoomsSetting(arguments, &settings);
    QCOMPARE(s.on, on);
    if (error.isEmpty())
        QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    else
        QVERIFY2(s.error.contains(error), qPrintable(s.error));
    // No message, in any row, repeats the password given in the password rows.
    QVERIFY(!s.error.contains(QLatin1String("secret")));
}

void RoomsTest::journalLinesByName()
{
    // A journal begun by a later version: a column this one does not know
    // ("name"), and one it knows written after the named ones.
    QByteArray journal = "time,run,event,slot,group,name,check,format=3\n";
    // AppendCheckedLine adds the line with its check, the form the stream expects of a whole line.
    AppendCheckedLine(journal, "2026-12-13T09:30:00.000+08:00,r1,add,1,7,Team%20A,future=1");
    AppendCheckedLine(journal, "2026-12-13T09:30:01.000+08:00,r1,start,1,7,Team%20A,elapsed_ms=0");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer-journal.csv"));
    writeFile(file, journal);
    JournalStream stream(file);
    QVERIFY(stream.Refresh());
    // The header is not counted; only the two event lines are unread.
    QCOMPARE(stream.Unread(), 2);
    const QList<OutgoingEvent> events = stream.Next(10);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].run, QByteArray("r1"));
    // Sequence numbers count the run's lines from 1, in journal order.
    QCOMPARE(events[0].seq, 1);
    QCOMPARE(events[1].seq, 2);
    QCOMPARE(events[0].event, QByteArray("add"));
    // The columns go out as one JSON object keyed by the header's names, so "name" is read by its
    // place in the header even though this version does not know it.
    const QJsonObject first = QJsonDocument::fromJson(events[0].columns).object();
    QCOMPARE(first.value(QLatin1String("name")).toString(), QStringLiteral("Team%20A"));
    // A key=value after the named columns becomes a key of its own.
    QCOMPARE(first.value(QLatin1String("future")).toString(), QStringLiteral("1"));
    QCOMPARE(first.value(QLatin1String("group")).toString(), QStringLiteral("7"));
    // The check column is left out of what is sent; every value is a string, even numbers.
    QVERIFY(!first.contains(QLatin1String("check")));
    QCOMPARE(QJsonDocument::fromJson(events[1].columns).object().value(QLatin1String("elapsed_ms")).toString(),
             QStringLiteral("0"));
    // Next hands the events over, so nothing remains unread.
    QCOMPARE(stream.Unread(), 0);
}

void RoomsTest::streamStartsAtCurrentContest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer-journal.csv"));
    ManualClock clock;
    {
        BoardModel model(clock);
        Journal journal(file, clock);
        JournalRecorder recorder(model, journal, SystemInfo::real());
        recorder.Open(QString());
        model.start(model.add(1, QStringLiteral("1")));
        // A second Journal on the same file, as rooms_board's "contest" command does it.
        Journal(file, clock).NewContest(); // the lines before are an earlier contest
        model.stop(1);
    }
    JournalStream stream(file);
    QVERIFY(stream.Refresh());
    // The add and start before the contest line are not sent at all.
    QCOMPARE(stream.Unread(), 2); // the contest line and the stop
    QList<OutgoingEvent> events = stream.Next(10);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].event, QByteArray("contest"));
    // The contest line, written by another Journal object, begins a run of its own.
    QCOMPARE(events[0].seq, 1); // the first line of its own run
    QCOMPARE(events[1].event, QByteArray("stop"));
    // The stop keeps its place in the recorder's run: open 1, add 2, start 3, stop 4; sequence
    // numbers are per run, and lines left unsent still took their numbers.
    QCOMPARE(events[1].seq, 4); // open, add, start, stop of the board's run
    // Appended lines follow; a damaged line is passed over.
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    // A line without a check, as a write cut short would leave it.
    f.write("2026-12-13T09:30:00.000+08:00,torn\n");
    f.close();
    Journal(file, clock).NewContest();
    QVERIFY(stream.Refresh());
    // Only the new contest line is unread; the torn line is passed over with no error.
    QCOMPARE(stream.Unread(), 1);
    events = stream.Next(10);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].event, QByteArray("contest"));
    // The file has been read from its beginning once so far.
    QCOMPARE(stream.Starts(), 1);
    // A journal put in its place is read from its beginning.
    QVERIFY(QFile::remove(file));
    Journal(file, clock).NewContest();
    QVERIFY(stream.Refresh());
    QCOMPARE(stream.Starts(), 2);
    QCOMPARE(stream.Next(10).size(), 1);
}

// --- against a server ---------------------------------------------------

void RoomsTest::twoRoomsRankedTogether()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    BoardProcess a(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
    BoardProcess b(dir.filePath(QStringLiteral("b")), server.Conninfo(), QStringLiteral("B"));
    // Room A: group 1 in 0:30, group 2 in 1:10; room B: group 1 in 0:50,
    // group 3 in 0:30 (a tie with A's group 1).
    for (BoardProcess* board : {&a, &b}) {
        QCOMPARE(board->Command("add 1"), QByteArray("ok 1"));
        QCOMPARE(board->Command(board == &a ? "add 2" : "add 3"), QByteArray("ok 2"));
        QCOMPARE(board->Command("startall"), QByteArray("ok 2"));
    }
    // Room A stops group 1 at 30 s and group 2 at 30 + 40 = 70 s; room B stops group 3 (slot 2) at
    // 30 s and group 1 at 30 + 20 = 50 s.
    QCOMPARE(a.Command("advance 30000"), QByteArray("ok"));
    QCOMPARE(a.Command("stop 1"), QByteArray("ok"));
    QCOMPARE(a.Command("advance 40000"), QByteArray("ok"));
    QCOMPARE(a.Command("stop 2"), QByteArray("ok"));
    QCOMPARE(b.Command("advance 30000"), QByteArray("ok"));
    QCOMPARE(b.Command("stop 2"), QByteArray("ok"));
    QCOMPARE(b.Command("advance 20000"), QByteArray("ok"));
    QCOMPARE(b.Command("stop 1"), QByteArray("ok"));
    // "connected 0" means nothing waits, so the server holds every line before the export reads
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(a.Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);

    int rc = -1;
    QByteArray err;
    const QList<QStringList> rows = csvRows(exportRooms(server.Conninfo(), &rc, &err));
    QVERIFY2(rc == 0, err.constData());
    // The room is the thirteenth column, index 12, which the checks below use.
    QCOMPARE(
        rows.value(0),
        QString::fromLatin1("rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name,room")
            .split(u','));
    // Four stops and the header.
    QCOMPARE(rows.size(), 5);
    // rank, group, seconds, room
    const auto cells = [&](int i) { return QStringList{rows[i][0], rows[i][1], rows[i][4], rows[i][12]}; };
    // The two 30-second results tie at rank 1; the next is rank 3, not 2, and the last rank 4.
    QCOMPARE(cells(1).mid(0, 3), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("30")}));
    QCOMPARE(cells(1)[3], QStringLiteral("A"));
    QCOMPARE(cells(2),
             (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("30"), QStringLiteral("B")}));
    QCOMPARE(cells(3),
             (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("50"), QStringLiteral("B")}));
    QCOMPARE(cells(4),
             (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("70"), QStringLiteral("A")}));

    // "新比赛" in room A: A's rows are of the earlier contest now.
    QCOMPARE(a.Command("contest"), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(a.Status().startsWith("status connected 0 "), 30000);
    // A's current contest has no stops yet, so only B's two rows and the header remain.
    const QList<QStringList> after = csvRows(exportRooms(server.Conninfo()));
    QCOMPARE(after.size(), 3);
    QCOMPARE(after[1][12], QStringLiteral("B"));
    QCOMPARE(after[2][12], QStringLiteral("B"));
    // Quit rather than the destructor's kill, so each board closes its run.
    a.Quit();
    b.Quit();
}

void RoomsTest::serverAwayAndBack()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    const QString folderA = dir.filePath(QStringLiteral("a")), folderB = dir.filePath(QStringLiteral("b"));
    // Room A's board is held by pointer so that it can be quit and started again below.
    auto a = std::make_unique<BoardProcess>(folderA, server.Conninfo(), QStringLiteral("A"));
    BoardProcess b(folderB, server.Conninfo(), QStringLiteral("B"));
    int stops = 0;
    // The slot comes from "ok SLOT" past its first three characters; each group runs 1000 ms times
    // its number, so every result differs.
    const auto stopOne = [&](BoardProcess& board, int number) {
        const QByteArray slot = board.Command("add " + QByteArray::number(number)).mid(3);
        QCOMPARE(board.Command("start " + slot), QByteArray("ok"));
        QCOMPARE(board.Command("advance " + QByteArray::number(1000 * number)), QByteArray("ok"));
        QCOMPARE(board.Command("stop " + slot), QByteArray("ok"));
        ++stops;
    };
    stopOne(*a, 1);
    stopOne(b, 2);
    QTRY_VERIFY_WITH_TIMEOUT(a->Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);

    server.Stop();
    // With nothing to send, the board finds the server gone all the same.
    QTRY_VERIFY_WITH_TIMEOUT(a->Status().startsWith("status offline 0 "), 30000);
    // Stops go on in both rooms; they wait, counted.
    for (int n = 10; n < 16; ++n)
        stopOne(n % 2 ? *a : b, n);
    // Once the connection has broken, the next tries find no server.
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().contains("连不上服务器"), 30000);
    QVERIFY2(b.Status().startsWith("status offline "), b.Status().constData());
    const QList<QByteArray> offline = b.Status().split(' ');
    // The third word of "status STATE WAITING SENT PROBLEM" is the waiting count: three lines for
    // each of B's three groups.
    QCOMPARE(offline.value(2).toInt(), 3 * 3); // add, start and stop of three groups
    // Room A's board is closed and started again while the server is away.
    a->Quit();
    a = std::make_unique<BoardProcess>(folderA, server.Conninfo(), QStringLiteral("A"));
    stopOne(*a, 20);

    // Started again in the same folder, the server still has the rows sent before it stopped,
    // which the totals below need.
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(a->Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);
    // Every line of both journals once, stops included.
    const auto journalLines = [](const QString& folder) {
        return int(readFile(folder + QStringLiteral("/timer-journal.csv")).count('\n')) - 1;
    };
    // Every line of both journals, header excepted, is on the server exactly once: none lost
    // across the restarts, none sent twice.
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events")).toInt(),
             journalLines(folderA) + journalLines(folderB));
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE event = 'stop'")).toInt(), stops);
    const QList<QStringList> rows = csvRows(exportRooms(server.Conninfo()));
    // 1 + 6 + 1 + 1 = 9 stops, each a row of the sheet, and the header.
    QCOMPARE(rows.size(), stops + 1);
    a->Quit();
    b.Quit();
}

void RoomsTest::frozenServer()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    BoardProcess board(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
    // Group 1 is added but never stopped, so it is no row of the sheet below.
    QCOMPARE(board.Command("add 1"), QByteArray("ok 1"));
    QTRY_VERIFY_WITH_TIMEOUT(board.Status().startsWith("status connected 0 "), 30000);

    // With the server frozen, the sender's statements hang until their deadlines pass.
    server.Freeze();
    // The board answers every command at once while the sender waits on
    // the server; its deadline passes and it says so.
    for (int n = 2; n <= 6; ++n) {
        // Added in order, each group's slot equals its number.
        QCOMPARE(board.Command("add " + QByteArray::number(n)), "ok " + QByteArray::number(n));
        QCOMPARE(board.Command("start " + QByteArray::number(n)), QByteArray("ok"));
        QCOMPARE(board.Command("stop " + QByteArray::number(n)), QByteArray("ok"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(board.Status().contains("服务器没有应答"), 30000);
    QVERIFY(board.Status().startsWith("status offline "));

    // A sender in this process, frozen mid-statement with long deadlines,
    // is destroyed at once: closing the program never waits for it.
    {
        // 120-second deadlines: if destroying the sender waited for them, the elapsed time would
        // show it.
        RoomsSender::Timing slow = quickTiming();
        slow.connectMs = slow.statementMs = 120000;
        LocalBoard local(dir.filePath(QStringLiteral("b")), server.Conninfo(), QStringLiteral("B"), slow);
        local.stopAfter(1, 1000);
        // Time for the sender to begin its connection before it is destroyed.
        QTest::qWait(300); // the sender is inside its connection now
        QElapsedTimer t;
        t.start();
        local.sender.reset();
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    server.Thaw();
    QTRY_VERIFY_WITH_TIMEOUT(board.Status().startsWith("status connected 0 "), 30000);
    // The five stops of groups 2 to 6, each once.
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE event = 'stop'")).toInt(), 5);
    // Room A's rows equal its journal's lines, so the tries cut off by the freeze left no
    // duplicates.
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE room = 'A'")).toInt(),
             int(readFile(dir.filePath(QStringLiteral("a/timer-journal.csv"))).count('\n')) - 1);
    board.Quit();
}

void RoomsTest::problems_data()
{
    // The user to connect as, a ~/.pgpass line, SQL run before the board connects, a part of the
    // expected sentence, and SQL whose answer must be the same before and after.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("passfile"); // the ~/.pgpass line, or none
    QTest::addColumn<QString>("setup");       // SQL before the board connects
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("tablesAfter"); // SQL whose answer must not change

    // A table of the events' name with columns of its own and a row in it.
    const QString other = QStringLiteral("CREATE TABLE kelvo_timer_events (x integer); INSERT INTO kelvo_timer_events "
                                         "VALUES (42)");
    // A .pgpass line is host:port:database:user:password; the stars match any value.
    QTest::newRow("wrong password") << QStringLiteral("secure") << QByteArray("*:*:*:secure:wrong-password")
                                    << QString() << QStringLiteral("服务器拒绝了用户名或密码") << QString();
    // An empty password file, so the role gets no password to give.
    QTest::newRow("no password") << QStringLiteral("secure") << QByteArray() << QString()
                                 << QStringLiteral("服务器要求密码") << QString();
    // The board must leave another program's table as it found it, row included.
    QTest::newRow("another program's tables")
        << QStringLiteral("kelvo") << QByteArray() << other << QStringLiteral("属于别的程序")
        << QStringLiteral("SELECT x FROM kelvo_timer_events");
    // The meta table names another program, so the events table beside it is not this program's
    // either.
    QTest::newRow("another program's table of the same name and columns")
        << QStringLiteral("kelvo") << QByteArray()
        << QStringLiteral("CREATE TABLE kelvo_timer_meta (program text, version integer); INSERT INTO "
                          "kelvo_timer_meta VALUES ('ledger', 1); CREATE TABLE kelvo_timer_events (y text)")
        << QStringLiteral("属于别的程序") << QStringLiteral("SELECT program FROM kelvo_timer_meta");
    // Only the shared contest's table is someone else's; that is enough to refuse.
    QTest::newRow("another program's table of the shared contest's name")
        << QStringLiteral("kelvo") << QByteArray()
        << QStringLiteral("CREATE TABLE kelvo_timer_contest (z text); INSERT INTO kelvo_timer_contest VALUES ('mine')")
        << QStringLiteral("属于别的程序") << QStringLiteral("SELECT z FROM kelvo_timer_contest");
    // The meta table says version 7 of this program, and the sentence names the version.
    QTest::newRow("a newer version")
        << QStringLiteral("kelvo") << QByteArray()
        << QStringLiteral("CREATE TABLE kelvo_timer_meta (program text, version integer); INSERT INTO "
                          "kelvo_timer_meta VALUES ('kelvo-timer', 7); CREATE TABLE kelvo_timer_events (id bigint)")
        << QStringLiteral("新版本（第 7 版）") << QStringLiteral("SELECT version FROM kelvo_timer_meta");
    // Every transaction of the database begins read-only.
    QTest::newRow("read-only") << QStringLiteral("kelvo") << QByteArray()
                               << QStringLiteral("ALTER DATABASE postgres SET default_transaction_read_only = on")
                               << QStringLiteral("服务器只读") << QString();
    // The right password, but the role may hold no connection at all.
    QTest::newRow("full: no connection left for the role")
        << QStringLiteral("secure") << QByteArray("*:*:*:secure:right-password")
        << QStringLiteral("ALTER ROLE secure CONNECTION LIMIT 0") << QStringLiteral("服务器已满") << QString();
    // The right password, but the role may not create the tables it needs.
    QTest::newRow("no right to make the tables")
        << QStringLiteral("secure") << QByteArray("*:*:*:secure:right-password")
        << QStringLiteral("REVOKE CREATE ON SCHEMA public FROM secure") << QStringLiteral("本账户也不能建表")
        << QString();
}

void RoomsTest::problems()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, passfile);
    QFETCH(QString, setup);
    QFETCH(QString, sentence);
    QFETCH(QString, tablesAfter);
    PgServer server;
    if (!startServer(server))
        return;
    // Run as PgServer's own user, before any board connects.
    if (!setup.isEmpty())
        server.Sql(setup);
    // The answer before the board connects, to compare with the one after.
    const QByteArray before = tablesAfter.isEmpty() ? QByteArray() : server.Sql(tablesAfter);
    QTemporaryDir dir;
    QString conninfo = server.Conninfo(user);
    // No ~/.pgpass of the machine's user: the test's own, or an empty one.
    const QString pass = dir.filePath(QStringLiteral("pgpass"));
    writeFile(pass, passfile.isEmpty() ? QByteArray() : passfile + '\n');
    QFile::setPermissions(pass, QFile::ReadOwner | QFile::WriteOwner);
    conninfo += QStringLiteral(" passfile=") + pass;

    // The board's folder is the temporary folder itself, beside the password file.
    LocalBoard board(dir.path(), conninfo, QStringLiteral("A"));
    board.stopAfter(5, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(board.sender->Status().problem.contains(sentence), 30000);
    // Nothing sent: every journaled line is counted as waiting.
    QTRY_COMPARE_WITH_TIMEOUT(board.sender->Status().waiting, board.journalLines(), 30000);
    const RoomsStatus status = board.sender->Status();
    QCOMPARE(status.state, RoomsStatus::State::Offline);
    // The text the window shows for this status calls the board offline.
    QVERIFY2(RoomsStatusText(status, QStringLiteral("A")).contains(QStringLiteral("离线")),
             qPrintable(RoomsStatusText(status, QStringLiteral("A"))));
    // The board goes on: its stops are journaled, counted as waiting.
    board.stopAfter(6, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(board.sender->Status().waiting, board.journalLines(), 30000);
    QCOMPARE(board.model.group(2)->seconds, 3);
    // Rows with no tablesAfter leave this check out.
    if (!tablesAfter.isEmpty())
        QCOMPARE(server.Sql(tablesAfter), before); // another program's tables are left as they were
}

// A server name nobody knows (".invalid" never resolves): one sentence,
// the board goes on, its lines wait; no server is needed.
void RoomsTest::unknownHost()
{
    QTemporaryDir dir;
    // connect_timeout=5 keeps the lookup and connection inside the 30-second wait.
    LocalBoard board(dir.path(), QStringLiteral("host=no-such-host.invalid dbname=contest connect_timeout=5"),
                     QStringLiteral("A"));
    board.stopAfter(5, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(board.sender->Status().problem.contains(QStringLiteral("找不到服务器的主机名")), 30000);
    QCOMPARE(board.sender->Status().state, RoomsStatus::State::Offline);
    QTRY_COMPARE_WITH_TIMEOUT(board.sender->Status().waiting, board.journalLines(), 30000);
    // The 2-second stop stands though the sender cannot connect.
    QCOMPARE(board.model.group(1)->seconds, 2);
}

void RoomsTest::hostileServer()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    {
        LocalBoard board(dir.path(), server.Conninfo(), QStringLiteral("A"));
        board.stopAfter(3, 12000);
        QTRY_VERIFY_WITH_TIMEOUT(board.sender->Status().state == RoomsStatus::State::Connected
                                     && board.sender->Status().waiting == 0,
                                 30000);
        // Every line of the journal has gone, none left waiting.
        QCOMPARE(board.sender->Status().sent, board.journalLines());
    }
    // A server that answers garbage: rows no board writes, a room made of
    // markup and control characters, a text far past a journal's.
    const QString insert =
        QStringLiteral("INSERT INTO kelvo_timer_events (board, run, seq, room, event, columns) VALUES ");
    // Columns that are an array, then an object without a journal line's fields, then a time
    // 100000 characters long: the three lines the export reports skipping.
    server.Sql(insert + QStringLiteral("('x', 'r', 1, 'B', 'stop', '[1, 2]')"));
    server.Sql(insert + QStringLiteral("('x', 'r', 2, 'B', 'stop', '{\"time\": 5}')"));
    server.Sql(insert
               + QStringLiteral("('x', 'r', 3, 'B', 'stop', json_build_object('time', repeat('9', 100000))::jsonb)"));
    server.Sql(insert
               + QStringLiteral("('y', 'r', 1, E'<b>R</b>\\n\\u0007', 'stop', "
                                "'{\"time\": \"2026-12-13T09:30:00.000+08:00\", \"run\": \"r\", \"event\": "
                                "\"stop\", \"slot\": \"1\", \"group\": \"9\", \"text\": \"%3Cimg%3E\", "
                                "\"shown\": \"0:40\"}')"));
    int rc = -1;
    QByteArray err;
    const QList<QStringList> rows = csvRows(exportRooms(server.Conninfo(), &rc, &err));
    QVERIFY2(rc == 0, err.constData());
    QVERIFY2(err.contains("Skipped 3 lines"), err.constData());
    QCOMPARE(rows.size(), 3);
    // Room A's 12-second group 3 comes before the made-up row's group 9.
    QCOMPARE(rows[1][1], QStringLiteral("3"));
    QCOMPARE(rows[1][12], QStringLiteral("A"));
    QCOMPARE(rows[2][1], QStringLiteral("9"));
    // The text is decoded, and stays text.
    QCOMPARE(rows[2][2], QStringLiteral("<img>"));     // a text, as the journal has it
    QCOMPARE(rows[2][12], QStringLiteral("<b>R</b>")); // no line break, no control character

    // More rows than a sheet takes: refused, not read whole.
    PgLink link;
    // A connection of the test's own, to call ReadRoomsResults with a cap.
    QVERIFY(link.Connect(server.Conninfo(), DeadlineIn(std::chrono::seconds(10))).ok());
    // A cap of 2 rows while the table holds more, the board's lines and the four inserted.
    const RoomsReading capped = ReadRoomsResults(link, DeadlineIn(std::chrono::seconds(10)), 2);
    QCOMPARE(capped.problem.kind, ServerProblem::Garbage);
}

void RoomsTest::onlySelectAndInsert()
{
    // The tables made once by their owner; then a user allowed nothing but
    // SELECT and INSERT on them sends, and reads every room.
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    {
        // Connecting as the server's own user, this board makes the three tables.
        LocalBoard owner(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
        owner.stopAfter(1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(owner.sender->Status().state == RoomsStatus::State::Connected
                                     && owner.sender->Status().waiting == 0,
                                 30000);
    }
    // A role that may only SELECT and INSERT on the tables and may create nothing in the public
    // schema.
    server.Sql(QStringLiteral("CREATE ROLE room LOGIN; GRANT SELECT, INSERT ON kelvo_timer_meta, kelvo_timer_events, "
                              "kelvo_timer_contest TO room; REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    LocalBoard room(dir.filePath(QStringLiteral("b")), server.Conninfo(QStringLiteral("room")), QStringLiteral("B"));
    room.stopAfter(2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        room.sender->Status().state == RoomsStatus::State::Connected && room.sender->Status().waiting == 0, 30000);
    // No problem reported although the role can create and alter nothing.
    QCOMPARE(room.sender->Status().problem, QString());
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE room = 'B'")).toInt(),
             room.journalLines());
    // Reading every room needs no more than SELECT either.
    const QList<QStringList> rows = csvRows(exportRooms(server.Conninfo(QStringLiteral("room"))));
    QCOMPARE(rows.size(), 3);
    // Room B's 10 seconds rank before room A's 20.
    QCOMPARE(rows[1][12], QStringLiteral("B")); // 0:10 before room A's 0:20
    QCOMPARE(rows[2][12], QStringLiteral("A"));
}

void RoomsTest::manyBoardsRandomKills()
{
    // 4 rooms of 24 groups; boards killed (SIGKILL) and started again, the
    // server stopped at once and started again, at random; every stop of
    // every journal reaches the server once.
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    // The seed is logged so that a run's sequence of kills, server stops and stops can be run
    // again.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    constexpr int kBoards = 4, kGroups = 24;
    // nextNumber keeps rising across restarts, so a board started again gets new group numbers;
    // running holds the slots not yet stopped.
    struct Room {
        QString folder;
        std::unique_ptr<BoardProcess> board;
        QList<int> running; // slots
        int nextNumber = 1;
    };
    std::vector<Room> rooms(kBoards);
    // A new process on the room's folder; its 24 groups are added and started at once, and the
    // test takes their slots as 1 to kGroups.
    const auto open = [&](int r) {
        Room& room = rooms[size_t(r)];
        room.board = std::make_unique<BoardProcess>(room.folder, server.Conninfo(), QString(QChar(u'A' + r)));
        room.running.clear();
        for (int g = 0; g < kGroups; ++g)
            QVERIFY(room.board->Command("add " + QByteArray::number(room.nextNumber++)).startsWith("ok "));
        QCOMPARE(room.board->Command("startall"), "ok " + QByteArray::number(kGroups));
        for (int s = 1; s <= kGroups; ++s)
            room.running << s;
    };
    for (int r = 0; r < kBoards; ++r) {
        rooms[size_t(r)].folder = dir.filePath(QStringLiteral("room%1").arg(r));
        open(r);
    }
    bool serverUp = true;
    // Each of 120 steps picks a room: below 4 of 100 its board is killed and started again, below
    // 8 the server goes down or comes back, otherwise a running slot is stopped after up to 4999
    // ms.
    for (int step = 0; step < 120; ++step) {
        const int r = int(random.bounded(kBoards));
        Room& room = rooms[size_t(r)];
        const quint32 what = random.bounded(100);
        if (what < 4) {
            room.board->Kill();
            open(r);
        } else if (what < 8) {
            if (serverUp)
                server.Stop();
            else
                QVERIFY(startServer(server));
            serverUp = !serverUp;
        } else if (!room.running.isEmpty()) {
            // takeAt removes the slot, so no slot is stopped twice.
            const int slot = room.running.takeAt(qsizetype(random.bounded(quint32(room.running.size()))));
            QCOMPARE(room.board->Command("advance " + QByteArray::number(random.bounded(5000))), QByteArray("ok"));
            QCOMPARE(room.board->Command("stop " + QByteArray::number(slot)), QByteArray("ok"));
        }
    }
    // The server must be up for the counts below.
    if (!serverUp)
        QVERIFY(startServer(server));
    int stops = 0, lines = 0;
    for (int r = 0; r < kBoards; ++r) {
        // Each board has sent everything its journal holds before its counts are taken.
        QTRY_VERIFY_WITH_TIMEOUT(rooms[size_t(r)].board->Status().startsWith("status connected 0 "), 60000);
        const auto [l, s] = journalCounts(JournalFileNameFor(rooms[size_t(r)].folder + QStringLiteral("/timer.ini")));
        lines += l;
        stops += s;
        // Each room's stops on the server equal those in its journal, once each.
        QCOMPARE(server
                     .Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE room = '%1' AND event = "
                                         "'stop'")
                              .arg(QChar(u'A' + r)))
                     .toInt(),
                 s);
    }
    // The server's lines equal the journals' whole lines; a line cut by a kill is not counted on
    // either side.
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events")).toInt(), lines);
    // Every stop is a row of the exported sheet, and the header.
    QCOMPARE(csvRows(exportRooms(server.Conninfo())).size(), stops + 1);
    // The folders hold what a board without a server keeps, and its id.
    for (const Room& room : rooms) {
        // Besides the journal's lock file, only the board's id and its journal are in a folder,
        // whatever happened to the board or the server.
        QStringList files = QDir(room.folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        files.removeAll(QLatin1String(FileLock::LockFileName)); // the journal's, kept between its lines
        QCOMPARE(files, (QStringList{QStringLiteral("timer-board-id"), QStringLiteral("timer-journal.csv")}));
    }
    for (Room& room : rooms)
        room.board->Quit();
}

// --- the contest every room shares ---------------------------------------

Q_DECLARE_METATYPE(OutgoingEvent)
Q_DECLARE_METATYPE(SharedLine)

namespace {
// An event as JournalStream hands it over, its columns holding just the event and its note. In the
// rows below, "share" marks a line the board wrote for the shared contest, and "shared=N" a line
// it took from the server's line N.
OutgoingEvent factLine(const char* event, const char* note, const QByteArray& run = "r1", qint64 seq = 1)
{
    OutgoingEvent e;
    e.run = run;
    e.seq = seq;
    e.event = event;
    e.columns = QByteArray("{\"event\":\"") + event + "\",\"note\":\"" + note + "\"}";
    return e;
}

// A line of the server's shared contest: its id, the board and run that wrote it, its sequence
// number, its event, empty columns.
SharedLine serverLine(qint64 id, const char* board, const char* event, const QByteArray& run = "x", qint64 seq = 1)
{
    return SharedLine{id, board, run, seq, event, "{}"};
}
} // namespace

void RoomsTest::sharedContestWhatBoardsTake_data()
{
    // The journal's lines go to SharedContest::Take; taken holds the ids of the server lines
    // ToTake returns for the board "me", in order.
    QTest::addColumn<QList<OutgoingEvent>>("journal"); // the lines since the journal's current contest
    QTest::addColumn<QList<SharedLine>>("server");     // the server's current contest
    QTest::addColumn<QList<qint64>>("taken");

    const QList<SharedLine> current{serverLine(5, "other", "contest"), serverLine(6, "other", "team"),
                                    serverLine(7, "me", "team", "r1", 3), serverLine(8, "other", "limit")};
    QTest::newRow("a board of its own contest joins the server's, its own lines too")
        << QList<OutgoingEvent>{factLine("contest", "")} << current << QList<qint64>{5, 6, 7, 8};
    QTest::newRow("a board never in a contest joins") << QList<OutgoingEvent>{} << current << QList<qint64>{5, 6, 7, 8};
    QTest::newRow("a board in it takes the other boards' lines it lacks")
        << QList<OutgoingEvent>{factLine("contest", "shared=5"), factLine("team", "shared=6")} << current
        << QList<qint64>{8};
    QTest::newRow("the board that began it takes the others' lines")
        << QList<OutgoingEvent>{factLine("contest", "share", "x", 1)}
        << QList<SharedLine>{serverLine(5, "me", "contest", "x", 1), serverLine(6, "other", "team")}
        << QList<qint64>{6};
    QTest::newRow("an earlier contest of the server's is left")
        << QList<OutgoingEvent>{factLine("contest", "shared=4"), factLine("team", "shared=6")} << current
        << QList<qint64>{5, 6, 7, 8};
    // With no contest line on the server, its team and limit lines are taken into the board's own
    // contest.
    QTest::newRow("no contest begun on the server: the lines go to the board's own")
        << QList<OutgoingEvent>{factLine("contest", "")}
        << QList<SharedLine>{serverLine(1, "other", "team"), serverLine(2, "other", "limit")} << QList<qint64>{1, 2};
    QTest::newRow("nothing on the server") << QList<OutgoingEvent>{} << QList<SharedLine>{} << QList<qint64>{};
}

// ToTake is asked with the board's name "me", which the server lines use for the board's own
// lines.
void RoomsTest::sharedContestWhatBoardsTake()
{
    QFETCH(QList<OutgoingEvent>, journal);
    QFETCH(QList<SharedLine>, server);
    QFETCH(QList<qint64>, taken);
    SharedContest contest;
    for (const OutgoingEvent& e : journal)
        contest.Take(e);
    QList<qint64> ids;
    for (const SharedLine& line : contest.ToTake(server, "me"))
        ids << line.id;
    QCOMPARE(ids, taken);
}

void RoomsTest::oneContestInEveryRoom()
{
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    const QString folderB = dir.filePath(QStringLiteral("b"));
    BoardProcess a(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
    // Room B's board is held by pointer so that it can be started again below.
    auto b = std::make_unique<BoardProcess>(folderB, server.Conninfo(), QStringLiteral("B"));
    // A stop in each room before the contest begins: of no room's sheet after.
    for (BoardProcess* board : {&a, b.get()}) {
        QCOMPARE(board->Command("add 1"), QByteArray("ok 1"));
        QCOMPARE(board->Command("start 1"), QByteArray("ok"));
        QCOMPARE(board->Command("advance 5000"), QByteArray("ok"));
        QCOMPARE(board->Command("stop 1"), QByteArray("ok"));
    }
    // Room B has sent its lines before the contest begins.
    QTRY_VERIFY_WITH_TIMEOUT(b->Status().startsWith("status connected 0 "), 30000);

    // "新比赛" in room A, its teams and limit: room B's board takes them
    // into its own journal.
    QCOMPARE(a.Command("share contest 决赛"), QByteArray("ok"));
    // The contest row is on the server before the team and limit are shared.
    QTRY_COMPARE_WITH_TIMEOUT(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_contest")), QByteArray("1"),
                              30000);
    // The team from room A and the limit from room B: each room's lines reach the other.
    QCOMPARE(a.Command("share team 7 红队"), QByteArray("ok"));
    QCOMPARE(b->Command("share limit 60000"), QByteArray("ok"));
    // Two contests in each journal, the current one 决赛 with a limit of 60000 ms and team 7 named
    // 红队.
    const QByteArray facts = "facts 2 决赛 60000 7=红队";
    QTRY_COMPARE_WITH_TIMEOUT(a.Command("facts"), facts, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(b->Command("facts"), facts, 30000);
    // Each line stays under the room that wrote it, ordered by room and then event.
    QCOMPARE(server.Sql(QStringLiteral("SELECT string_agg(room || ':' || event, ',' ORDER BY room, event) FROM "
                                       "kelvo_timer_contest")),
             QByteArray("A:contest,A:team,B:limit"));

    // Stops of the new contest in both rooms; one sheet from the server
    // ranks them (the team's name and the limit's mark with them).
    QCOMPARE(a.Command("add 7"), QByteArray("ok 2"));
    QCOMPARE(a.Command("start 2"), QByteArray("ok"));
    QCOMPARE(b->Command("add 7"), QByteArray("ok 2"));
    QCOMPARE(b->Command("start 2"), QByteArray("ok"));
    // 61 seconds is past the 60000 ms limit; room B's 30 seconds is not.
    QCOMPARE(a.Command("advance 61000"), QByteArray("ok"));
    QCOMPARE(a.Command("stop 2"), QByteArray("ok"));
    QCOMPARE(b->Command("advance 30000"), QByteArray("ok"));
    QCOMPARE(b->Command("stop 2"), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(a.Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b->Status().startsWith("status connected 0 "), 30000);
    const QList<QStringList> rows = csvRows(exportRooms(server.Conninfo()));
    QCOMPARE(rows.size(), 3);
    // rank, group, seconds, name, over, contest_name, room
    const auto cells = [&](int i) {
        // Rank, group, seconds, name, over, contest name and room, joined by '|'.
        return QStringList{rows[i][0], rows[i][1], rows[i][4], rows[i][8], rows[i][9], rows[i][11], rows[i][12]}.join(
            u'|');
    };
    QCOMPARE(cells(1), QString::fromUtf8("1|7|30|红队||决赛|B"));
    // Second at 61 seconds, marked 1 in the over column.
    QCOMPARE(cells(2), QString::fromUtf8("2|7|61|红队|1|决赛|A"));

    // Room B's board started again takes nothing twice; a board that
    // connects later joins the contest with its teams and limit.
    const QByteArray journalB = readFile(folderB + QStringLiteral("/timer-journal.csv"));
    b->Quit();
    b = std::make_unique<BoardProcess>(folderB, server.Conninfo(), QStringLiteral("B"));
    BoardProcess c(dir.filePath(QStringLiteral("c")), server.Conninfo(), QStringLiteral("C"));
    QTRY_COMPARE_WITH_TIMEOUT(c.Command("facts"), facts, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b->Status().startsWith("status connected 0 "), 30000);
    // The shared contest is looked at every 50 ms in rooms_board, so 300 ms is several looks.
    QTest::qWait(300); // a few looks at the shared contest
    QCOMPARE(b->Command("facts"), facts);
    const QByteArray after = readFile(folderB + QStringLiteral("/timer-journal.csv"));
    // The restarted board wrote no second contest or team line.
    QCOMPARE(after.count(",contest,"), journalB.count(",contest,"));
    QCOMPARE(after.count(",team,"), journalB.count(",team,"));
    a.Quit();
    b->Quit();
    c.Quit();
}

void RoomsTest::newContestsAtOnce()
{
    // "新比赛" in two rooms at the same moment: every board ends in the
    // same contest, the one the server took last.
    PgServer server;
    if (!startServer(server))
        return;
    QTemporaryDir dir;
    BoardProcess a(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
    BoardProcess b(dir.filePath(QStringLiteral("b")), server.Conninfo(), QStringLiteral("B"));
    QTRY_VERIFY_WITH_TIMEOUT(a.Status().startsWith("status connected 0 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Status().startsWith("status connected 0 "), 30000);
    // The two contests go out with no wait between them.
    QCOMPARE(a.Command("share contest 甲"), QByteArray("ok"));
    QCOMPARE(b.Command("share contest 乙"), QByteArray("ok"));
    // The server keeps both contest lines.
    QTRY_COMPARE_WITH_TIMEOUT(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_contest")), QByteArray("2"),
                              30000);
    // The contest the server took last (its room's).
    const QByteArray lastRoom =
        server.Sql(QStringLiteral("SELECT room FROM kelvo_timer_contest ORDER BY id DESC LIMIT 1"));
    const QByteArray last = lastRoom == "A" ? QByteArray("甲") : QByteArray("乙");
    // The third word of "facts" is the current contest's name.
    QTRY_VERIFY_WITH_TIMEOUT(a.Command("facts").split(' ').value(2) == last, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(b.Command("facts").split(' ').value(2) == last, 30000);
    a.Quit();
    b.Quit();
}

void RoomsTest::tablesOfVersionOne()
{
    // Tables as the first version made them, with a line in them: a user
    // who may only read and write them is told in one sentence; the owner's
    // board brings them to version 2, every line kept; then both send.
    PgServer server;
    if (!startServer(server))
        return;
    // Version-1 tables with no kelvo_timer_contest table and one row of a board 'old'; the role
    // room may only read and write them and create nothing.
    server.Sql(QStringLiteral(
        "CREATE TABLE kelvo_timer_meta (program text NOT NULL, version integer NOT NULL); "
        "CREATE TABLE kelvo_timer_events (id bigint GENERATED ALWAYS AS IDENTITY, board text NOT NULL, "
        "run text NOT NULL, seq bigint NOT NULL, room text NOT NULL, event text NOT NULL, columns jsonb NOT NULL, "
        "received timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (board, run, seq)); "
        "INSERT INTO kelvo_timer_meta VALUES ('kelvo-timer', 1); "
        "INSERT INTO kelvo_timer_events (board, run, seq, room, event, columns) VALUES ('old', 'r', 1, 'Z', 'open', "
        "'{}'); "
        "CREATE ROLE room LOGIN; GRANT SELECT, INSERT ON kelvo_timer_meta, kelvo_timer_events TO room; "
        "REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    QTemporaryDir dir;
    {
        // The restricted role cannot bring the tables up, so it is told they are of version 1,
        // goes offline and keeps its lines waiting.
        LocalBoard room(dir.filePath(QStringLiteral("b")), server.Conninfo(QStringLiteral("room")),
                        QStringLiteral("B"));
        room.stopAfter(2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(room.sender->Status().problem.contains(QStringLiteral("旧版本（第 1 版）")), 30000);
        QCOMPARE(room.sender->Status().state, RoomsStatus::State::Offline);
        QVERIFY(room.sender->Status().waiting > 0);
    }
    // The refused board changed nothing on the server.
    QCOMPARE(server.Sql(QStringLiteral("SELECT version FROM kelvo_timer_meta")), QByteArray("1"));
    // The owner's board brings the tables to version 2.
    LocalBoard owner(dir.filePath(QStringLiteral("a")), server.Conninfo(), QStringLiteral("A"));
    owner.stopAfter(1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        owner.sender->Status().state == RoomsStatus::State::Connected && owner.sender->Status().waiting == 0, 30000);
    QCOMPARE(server.Sql(QStringLiteral("SELECT version FROM kelvo_timer_meta")), QByteArray("2"));
    // The old row survives the change of version.
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE board = 'old'")),
             QByteArray("1"));
    // The contest table made by the change of version is granted to the role as well.
    server.Sql(QStringLiteral("GRANT SELECT, INSERT ON kelvo_timer_contest TO room"));
    // Again in folder b, so the lines that waited there are sent now, every line of its journal.
    LocalBoard room(dir.filePath(QStringLiteral("b")), server.Conninfo(QStringLiteral("room")), QStringLiteral("B"));
    QTRY_VERIFY_WITH_TIMEOUT(
        room.sender->Status().state == RoomsStatus::State::Connected && room.sender->Status().waiting == 0, 30000);
    QCOMPARE(server.Sql(QStringLiteral("SELECT count(*) FROM kelvo_timer_events WHERE room = 'B'")).toInt(),
             room.journalLines());
}

void RoomsTest::roomsRankedApart()
{
    // Every room's sheet ranked together, then each room apart; a number
    // is one group in each room, a box its room, number and slot.
    ContestResults results;
    // A result row of a room, group number, slot, seconds and board.
    const auto row = [](const char* room, qint32 number, int slot, qint32 seconds, int board) {
        ResultRow r;
        r.room = QString::fromUtf8(room);
        r.group.number = number;
        r.group.slot = slot;
        r.group.seconds = seconds;
        r.board = board;
        return r;
    };
    results.AppendRow(row("B", 7, 1, 40, 2));
    results.AppendRow(row("A", 7, 1, 50, 1));
    // The same number in the same room in another slot is a second box, ranked on its own.
    results.AppendRow(row("A", 7, 2, 30, 1)); // a second box of 7 in room A
    results.AppendRow(row("B", 3, 2, 20, 2));
    // A second stop of room B's box 3: the later one, 60 s, is the result.
    results.AppendRow(row("B", 3, 2, 60, 2)); // stopped again: this one counts
    results.Rank();
    const auto ranks = [&results] {
        QStringList out;
        // SheetOrder gives row indexes in the sheet's order.
        for (int k : results.SheetOrder(0)) {
            const ResultRow& r = results.Rows()[k];
            out << QStringLiteral("%1%2:%3").arg(r.room).arg(r.group.number).arg(r.rank);
        }
        return out.join(u' ');
    };
    // Across the rooms: 30, 40, 50 and 60 s rank 1 to 4; the replaced 20-second stop gets rank 0
    // and comes last.
    QCOMPARE(ranks(), QStringLiteral("A7:1 B7:2 A7:3 B3:4 B3:0"));
    // Row 1 is room A's 7 in slot 1, sharing its number with slot 2 in the same room; room B's 7
    // has no such note, as the note is per room.
    QVERIFY(results.Rows()[1].notes & ResultRow::SameNumber);
    QVERIFY(!(results.Rows()[0].notes & ResultRow::SameNumber));
    results.SetRanksPerRoom(true);
    QVERIFY(results.RanksPerRoom());
    // Each room apart: A's 30 and 50 s rank 1 and 2, B's 40 and 60 s rank 1 and 2.
    QCOMPARE(ranks(), QStringLiteral("A7:1 A7:2 B7:1 B3:2 B3:0"));
    results.SetRanksPerRoom(false);
    // Switching back gives the sheet ranked across the rooms again.
    QCOMPARE(ranks(), QStringLiteral("A7:1 B7:2 A7:3 B3:4 B3:0"));
}

// A test without widgets, so no GUI application is made.
QTEST_GUILESS_MAIN(RoomsTest)
#include "tst_rooms.moc"
