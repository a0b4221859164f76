// The results of the journal without widgets: which stops are rows of which
// contest, how they are ranked and noted, the CSV written from them, and
// reading the journal file bit by bit as the board appends to it. Journals
// are written by the program's own writer into real files, against a fake
// clock and wall clock.
#include "contest/ContestResults.h"
#include "contest/ExportCommand.h"
#include "contest/JournalTail.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"
#include "model/Group.h"
#include "system/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

class FakeSystem : public SystemInfo {
public:
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    qint64 pid = 4000;
    QString bootId() const override { return QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64) const override { return -1; }
};

// A board's run writing the journal, with time going on in whole seconds.
struct Board {
    ManualClock& clock;
    FakeSystem& sys;
    Journal journal;
    Board(const QString& file, ManualClock& c, FakeSystem& s, bool open = true) : clock(c), sys(s), journal(file, c, s)
    {
        if (open)
            journal.Opened();
    }
    void wait(int seconds)
    {
        clock.advanceMs(qint64(seconds) * 1000);
        sys.wall = sys.wall.addSecs(seconds);
    }
    // The board's m:ss.
    static QString shownOf(int seconds)
    {
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    // A group's whole count in a slot of its own: added, started, stopped.
    void time(int slot, qint32 group, int seconds, const QString& text = QString())
    {
        Group g = added(slot, group, text.isEmpty() ? QString::number(group) : text);
        start(g);
        wait(seconds);
        stop(g);
    }
    Group added(int slot, qint32 group, const QString& text)
    {
        Group g;
        g.slot = slot;
        g.number = group;
        g.text = text;
        journal.Added(g);
        return g;
    }
    void start(Group& g)
    {
        g.state = GroupState::Running;
        g.startNs = clock.nowNs();
        g.started = WallTime::of(sys.wall);
        journal.Started(g);
    }
    void stop(Group& g)
    {
        g.seconds = g.secondsAt(clock.nowNs());
        g.state = GroupState::Stopped;
        g.stopped = WallTime::of(sys.wall);
        journal.Stopped(g);
    }
};

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

void append(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

// The check column: CRC-32 as zip computes it, bit by bit.
QByteArray withCheck(const QByteArray& body)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : body) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return body + ',' + QByteArray::number(c ^ 0xFFFFFFFFu, 16).rightJustified(8, '0') + '\n';
}

ContestResults resultsOf(const QString& file)
{
    ContestResults r;
    ReadResultsFile(file, r);
    return r;
}

} // namespace

class TestContestResults : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString file;
    ManualClock clock;
    FakeSystem sys;
    int places = 0;

private slots:
    void init()
    {
        static int n = 0;
        file = dir.filePath(QStringLiteral("timer-journal-%1.csv").arg(++n));
        sys = FakeSystem();
    }

    // Stops as "group:seconds" (the group's box in slot <group>) or
    // "group@slot:seconds" (a box of that number in another slot) in the
    // order they happen; the rank each stop gets, in the same order (0: a
    // later stop of its box counts); the stops in the order of the sheet
    // (ranked by rank, equal ranks and the replaced stops as they happened).
    void ranking_data()
    {
        QTest::addColumn<QStringList>("stops");
        QTest::addColumn<QList<int>>("ranks");
        QTest::addColumn<QList<int>>("sheet");
        QTest::newRow("shortest first") << QStringList{"1:30", "2:10", "3:20"} << QList<int>{3, 1, 2}
                                        << QList<int>{1, 2, 0};
        QTest::newRow("equal times share a rank")
            << QStringList{"1:10", "2:20", "3:10", "4:5"} << QList<int>{2, 4, 2, 1} << QList<int>{3, 0, 2, 1};
        QTest::newRow("a group's last stop counts")
            << QStringList{"1:5", "2:10", "1:30"} << QList<int>{0, 1, 2} << QList<int>{1, 2, 0};
        QTest::newRow("replaced stops last, as they happened")
            << QStringList{"1:5", "2:10", "1:30", "2:3", "3:7"} << QList<int>{0, 0, 3, 1, 2}
            << QList<int>{3, 4, 2, 0, 1};
        QTest::newRow("minutes beyond sixty")
            << QStringList{"1:3725", "2:59", "3:60"} << QList<int>{3, 1, 2} << QList<int>{1, 2, 0};
        QTest::newRow("two boxes of one number are two groups")
            << QStringList{"1:5", "2:10", "1@3:30"} << QList<int>{1, 2, 3} << QList<int>{0, 1, 2};
        QTest::newRow("each box's last stop counts")
            << QStringList{"1:5", "1@3:30", "1:40", "1@3:2"} << QList<int>{0, 0, 2, 1} << QList<int>{3, 2, 0, 1};
    }
    void ranking()
    {
        QFETCH(QStringList, stops);
        QFETCH(QList<int>, ranks);
        QFETCH(QList<int>, sheet);
        Board b(file, clock, sys);
        for (const QString& s : stops) {
            const QString box = s.section(u':', 0, 0);
            const int group = box.section(u'@', 0, 0).toInt();
            const int slot = box.contains(u'@') ? box.section(u'@', 1).toInt() : group;
            b.time(slot, group, s.section(u':', 1).toInt());
        }
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), stops.size());
        QList<int> got;
        for (const ResultRow& row : r.Rows())
            got << row.rank;
        QCOMPARE(got, ranks);
        for (const ResultRow& row : r.Rows())
            QCOMPARE(bool(row.notes & ResultRow::Superseded), row.rank == 0);
        QCOMPARE(r.SheetOrder(r.CurrentContest()), sheet);
    }

    // Boxes of the same number: each ranked, its note naming its slot; a
    // later run of the program that stops the number replaces them; a run
    // that restored the board goes on with its boxes.
    void sameNumber()
    {
        QString firstRun;
        {
            Board b(file, clock, sys);
            firstRun = b.journal.RunId();
            b.time(2, 7, 50);
            b.time(5, 7, 40);
        }
        ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows()[0].rank, 2);
        QCOMPARE(r.Rows()[1].rank, 1);
        QCOMPARE(NoteText(r.Rows()[0].notes, r.Rows()[0].group.slot), QStringLiteral("同号 第2格"));
        QCOMPARE(NoteText(r.Rows()[1].notes, r.Rows()[1].group.slot), QStringLiteral("同号 第5格"));
        {
            Board b(file, clock, sys, false);
            b.journal.Opened(QStringLiteral("restored=") + firstRun);
            b.time(5, 7, 30); // the restored board's box in slot 5, timed again
        }
        r = resultsOf(file);
        QCOMPARE(r.Rows()[0].rank, 2);
        QCOMPARE(r.Rows()[1].rank, 0);
        QCOMPARE(r.Rows()[2].rank, 1);
        QCOMPARE(NoteText(r.Rows()[1].notes, 5), QStringLiteral("以后一次停止为准"));
        {
            Board b(file, clock, sys); // a new board, not restored
            b.time(1, 7, 45);
        }
        r = resultsOf(file);
        QCOMPARE(r.Rows()[3].rank, 1);
        QCOMPARE(NoteText(r.Rows()[3].notes, 1), QString());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(r.Rows()[i].rank, 0);
    }

    void rowColumns()
    {
        Board b(file, clock, sys);
        b.wait(5);
        b.time(3, 7, 75, QStringLiteral("第七组, \"甲\""));
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), 1);
        const ResultRow& row = r.Rows()[0];
        QCOMPARE(row.group.number, 7);
        QCOMPARE(row.group.text, QStringLiteral("第七组, \"甲\""));
        QCOMPARE(FormatTime(row.group.seconds), QStringLiteral("1:15"));
        QCOMPARE(row.group.seconds, 75);
        QCOMPARE(IsoSeconds(row.group.started), QStringLiteral("2026-12-13T09:30:05+08:00"));
        QCOMPARE(IsoSeconds(row.group.stopped), QStringLiteral("2026-12-13T09:31:20+08:00"));
        QCOMPARE(WallSeconds(row.group.stopped), QStringLiteral("2026-12-13 09:31:20"));
    }

    // A contest line starts a new contest: the earlier stops stay, in their
    // own contest, and the board's restore still reads every line.
    void contests()
    {
        {
            Board b(file, clock, sys);
            b.time(1, 1, 30);
            b.time(2, 2, 20);
            b.journal.Closed();
        }
        Journal(file, clock, sys).NewContest();
        {
            Board b(file, clock, sys);
            b.time(1, 1, 40);
        }
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Contests().size(), 2);
        QCOMPARE(r.CurrentContest(), 1);
        QCOMPARE(r.RowsOf(0).size(), 2);
        QCOMPARE(r.RowsOf(1).size(), 1);
        QCOMPARE(r.RowsOf(1)[0].rank, 1); // group 1's earlier stop belongs to the earlier contest
        QCOMPARE(r.RowsOf(0)[0].rank, 2);
        QCOMPARE(r.BadLines(), 0);
        const JournalReading reading = ReadJournalFile(file);
        QCOMPARE(reading.badLines, 0);
        const QByteArray csvAll = ResultsCsv(r, -1);
        QCOMPARE(csvAll.count("\r\n"), 4);
        QVERIFY(csvAll.contains(",1,第1场比赛\r\n") && csvAll.endsWith(",2,第2场比赛\r\n"));
    }

    // Contests by name: a contest line's name, renamed, deleted while it has
    // no stop. Steps: "stop G:S" (a group's stop), "new NAME" (a contest line,
    // "new" alone: one without a name, as an older journal has), "rename N
    // NAME", "delete N" (N from 1), "limit S". What is listed (the contests
    // not deleted, by title), the current one, its rows as group@number and
    // its limit.
    void namedContests_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("limitS");
        QTest::newRow("an older journal: unnamed, by number")
            << QStringList{"stop 1:30", "new", "stop 2:20", "new", "stop 3:10"} << "第1场比赛|第2场比赛|第3场比赛"
            << "第3场比赛"
            << "3@3" << 0;
        QTest::newRow("named") << QStringList{"stop 1:30", "new 决赛 2026-12-14", "stop 2:20"}
                               << "第1场比赛|决赛 2026-12-14"
                               << "决赛 2026-12-14"
                               << "2@2" << 0;
        QTest::newRow("renamed") << QStringList{"new 初赛", "stop 2:20", "rename 2 复赛"} << "第1场比赛|复赛"
                                 << "复赛"
                                 << "2@2" << 0;
        QTest::newRow("an earlier one renamed, twice")
            << QStringList{"stop 1:30", "new 决赛", "rename 1 预赛", "rename 1 初赛"} << "初赛|决赛"
            << "决赛"
            << "" << 0;
        QTest::newRow("three clicks, two deleted")
            << QStringList{"stop 1:30", "new A", "new B", "new C", "delete 3", "delete 4", "stop 2:20"} << "第1场比赛|A"
            << "A"
            << "2@2" << 0;
        QTest::newRow("the current deleted: the one before is current again")
            << QStringList{"stop 1:30", "limit 60", "new A", "limit 90", "delete 2", "stop 2:20"} << "第1场比赛"
            << "第1场比赛"
            << "1@1 2@1" << 60;
        QTest::newRow("one in the middle deleted")
            << QStringList{"new A", "new B", "delete 2", "stop 4:40"} << "第1场比赛|B"
            << "B"
            << "4@3" << 0;
        QTest::newRow("a new one after a deleted one keeps its number")
            << QStringList{"new A", "delete 2", "new B", "stop 5:50"} << "第1场比赛|B"
            << "B"
            << "5@3" << 0;
        QTest::newRow("with a stop: never deleted")
            << QStringList{"stop 1:30", "new A", "stop 2:20", "delete 2", "delete 1"} << "第1场比赛|A"
            << "A"
            << "2@2" << 0;
        QTest::newRow("the only one listed: never deleted")
            << QStringList{"new A", "delete 1", "delete 2", "stop 3:30"} << "A"
            << "A"
            << "3@2" << 0;
        QTest::newRow("no such contest: passed over")
            << QStringList{"rename 7 X", "delete 7", "rename 0 Y", "stop 1:30"} << "第1场比赛"
            << "第1场比赛"
            << "1@1" << 0;
        QTest::newRow("a deleted one renamed stays deleted")
            << QStringList{"new A", "new B", "delete 2", "rename 2 C"} << "第1场比赛|B"
            << "B"
            << "" << 0;
    }
    void namedContests()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, listed);
        QFETCH(QString, current);
        QFETCH(QString, rows);
        QFETCH(int, limitS);
        Board b(file, clock, sys);
        int slot = 0;
        for (const QString& step : steps) {
            const QString word = step.section(u' ', 0, 0), rest = step.section(u' ', 1);
            if (word == u"stop")
                b.time(++slot, rest.section(u':', 0, 0).toInt(), rest.section(u':', 1).toInt());
            else if (word == u"new")
                b.journal.NewContest(rest);
            else if (word == u"rename")
                b.journal.RenameContest(rest.section(u' ', 0, 0).toInt() - 1, rest.section(u' ', 1));
            else if (word == u"delete")
                b.journal.DeleteContest(rest.toInt() - 1);
            else if (word == u"limit")
                b.journal.SetLimit(rest.toInt() * 1000);
        }
        QVERIFY(!b.journal.Failed());
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.BadLines(), 0);
        QStringList titles;
        for (int c = 0; c < r.Contests().size(); ++c)
            if (!r.Contests()[c].deleted)
                titles << ContestTitle(r, c);
        QCOMPARE(titles.join(u'|'), listed);
        QCOMPARE(ContestTitle(r, r.CurrentContest()), current);
        QVERIFY(!r.Current().deleted);
        QStringList got;
        for (int i : r.SheetOrder(r.CurrentContest()))
            got << QStringLiteral("%1@%2").arg(r.Rows()[i].group.number).arg(r.Rows()[i].contest + 1);
        std::sort(got.begin(), got.end());
        QCOMPARE(got.join(u' '), rows);
        QCOMPARE(r.Current().limitMs, qint64(limitS) * 1000);
        // The CSV numbers a row's contest as the journal does and names it.
        const QList<QByteArray> csv = ResultsCsv(r, r.CurrentContest()).split('\n');
        QVERIFY(csv[0].endsWith(",contest,contest_name\r"));
        for (int k = 1; k + 1 < csv.size(); ++k)
            QVERIFY2(csv[k].endsWith(',' + current.toUtf8() + '\r'), csv[k].constData());
        // The board's reading of the same journal passes every line.
        QCOMPARE(ReadJournalFile(file).badLines, 0);
        // So does the reading of names and limit only, to the same current contest.
        ContestResults facts = ContestResults::FactsOnly();
        ReadResultsFile(file, facts);
        QCOMPARE(facts.CurrentContest(), r.CurrentContest());
        QCOMPARE(facts.Current().limitMs, r.Current().limitMs);
    }

    // The lines as the journal holds them: a name in %XX, the contest meant
    // by its number; in a journal an older program began (its first line
    // names no contest column), as contest=N after the named fields.
    void contestLinesInTheJournal()
    {
        writeAll(file,
                 "time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,pid,pid_start,"
                 "note,name,limit_ms,check,format=2\n");
        {
            Journal j(file, clock, sys);
            j.NewContest(QStringLiteral("决赛, \"A\""));
            j.RenameContest(1, QStringLiteral("复赛"));
            j.DeleteContest(0);
        }
        const QList<QByteArray> lines = readAll(file).trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[1].contains(",contest,,,,,,,,,") && lines[1].contains(",%E5%86%B3%E8%B5%9B%2C%20%22A%22,,"),
                 lines[1].constData());
        QVERIFY2(lines[2].contains(",rename,") && lines[2].contains(",%E5%A4%8D%E8%B5%9B,,contest=2,"),
                 lines[2].constData());
        QVERIFY2(lines[3].contains(",delete,") && lines[3].contains(",,,contest=1,"), lines[3].constData());
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.BadLines(), 0);
        QCOMPARE(r.Contests().size(), 2);
        QVERIFY(r.Contests()[0].deleted);
        QCOMPARE(r.Contests()[1].name, QStringLiteral("复赛"));
    }

    // A journal of this format with rename and delete lines, as the program
    // writes them into a journal begun by the program before (a fixture):
    // every line is read, none taken for damaged; a reader that does not
    // know the two words passes them over like any word of a newer program
    // (it meets them as an unknown event, never as a contest line).
    void contestLinesFixture()
    {
        const QString folder = QFileInfo(file).path() + QStringLiteral("/named-contests");
        QVERIFY(QDir().mkpath(folder));
        const QString journal = folder + QStringLiteral("/timer-journal.csv");
        QFile::remove(journal);
        QVERIFY(QFile::copy(QStringLiteral(KELVO_JOURNAL_FIXTURES "/named-contests/timer-journal.csv"), journal));
        const ContestResults r = resultsOf(journal);
        QCOMPARE(r.BadLines(), 0);
        QStringList titles;
        for (int c = 0; c < r.Contests().size(); ++c)
            titles << ContestTitle(r, c) + (r.Contests()[c].deleted ? QStringLiteral("(deleted)") : QString());
        QCOMPARE(titles.join(u'|'), QStringLiteral("第1场比赛|决赛|第3场比赛(deleted)|第4场比赛(deleted)"));
        QCOMPARE(r.CurrentContest(), 1);
        QCOMPARE(r.RowsOf(0).size(), 2);
        QCOMPARE(r.RowsOf(1).size(), 1);
        const JournalReading reading = ReadJournalFile(journal);
        QCOMPARE(reading.badLines, 0);
        QCOMPARE(reading.runs.size(), 3); // the results window writes under a run of its own

        // The same lines with words no reader knows: still nothing damaged,
        // and no contest more than its contest lines begin.
        QByteArray unknown;
        JournalLineReader reader;
        for (const QByteArray& line : readAll(journal).split('\n')) {
            if (line.isEmpty())
                continue;
            if (reader.Read(line) != JournalLineReader::Kind::Line
                || (reader.Event() != JournalEvent::Rename && reader.Event() != JournalEvent::Delete)) {
                unknown += line + '\n';
                continue;
            }
            QByteArray body = line.left(line.lastIndexOf(','));
            body.replace(",rename,", ",renamex,").replace(",delete,", ",deletex,");
            unknown += withCheck(body);
        }
        const QString other = folder + QStringLiteral("/unknown-words.csv");
        writeAll(other, unknown);
        const ContestResults o = resultsOf(other);
        QCOMPARE(o.BadLines(), 0);
        QCOMPARE(o.Contests().size(), 4);
        QCOMPARE(o.CurrentContest(), 3);
        QCOMPARE(ReadJournalFile(other).badLines, 0);
    }

    void notes_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<QString>("note");
        QTest::newRow("plain") << false << false << QString();
        QTest::newRow("restored after a crash") << true << false << QStringLiteral("崩溃后恢复");
        QTest::newRow("across a restart") << true << true << QStringLiteral("崩溃后恢复；跨重启计时");
    }
    void notes()
    {
        QFETCH(bool, restored);
        QFETCH(bool, reboot);
        QFETCH(QString, note);
        {
            Board crashed(file, clock, sys);
            Group g = crashed.added(4, 9, QStringLiteral("9"));
            crashed.start(g);
            crashed.wait(10);
        }
        Board next(file, clock, sys, !restored);
        if (restored) {
            const auto offer = RunToRestore(ReadJournalFile(file), sys);
            QVERIFY(offer);
            QList<Group> groups = offer->groups;
            groups[0].crossedRestart = reboot;
            next.journal.Opened(QStringLiteral("restored=") + offer->run, groups);
            next.wait(5);
            next.stop(groups[0]);
            Group other = next.added(5, 8, QStringLiteral("8")); // another box of the run is not restored
            next.start(other);
            next.stop(other);
        } else {
            next.time(4, 9, 15);
        }
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), restored ? 2 : 1);
        QCOMPARE(NoteText(r.Rows()[0].notes), note);
        if (restored)
            QCOMPARE(NoteText(r.Rows()[1].notes), QString());
    }

    // CSV: the first line, RFC 4180 quoting, texts a spreadsheet would run.
    void csvFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QStringLiteral("7") << QByteArray("7");
        QTest::newRow("chinese") << QStringLiteral("第七组") << QStringLiteral("第七组").toUtf8();
        QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
        QTest::newRow("quote") << QStringLiteral("a\"b") << QByteArray("\"a\"\"b\"");
        QTest::newRow("line break") << QStringLiteral("a\nb") << QByteArray("\"a\nb\"");
        QTest::newRow("formula =") << QStringLiteral("=1+2") << QByteArray("'=1+2");
        QTest::newRow("formula +") << QStringLiteral("+1") << QByteArray("'+1");
        QTest::newRow("formula -") << QStringLiteral("-1") << QByteArray("'-1");
        QTest::newRow("formula @") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
        QTest::newRow("formula with comma") << QStringLiteral("=A1,B1") << QByteArray("\"'=A1,B1\"");
    }
    void csvFields()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        Board b(file, clock, sys);
        b.time(1, 12, 65, text);
        const QByteArray csv = ResultsCsv(resultsOf(file), 0);
        QVERIFY(csv.startsWith("rank,group,text,result,seconds,started,stopped,note"));
        const QByteArray expected = "1,12," + field
            + ",0:01:05,65,2026-12-13T09:30:00+08:00,2026-12-13T09:31:05+08:00,,,,1,"
            + QStringLiteral("第1场比赛").toUtf8() + "\r\n";
        QCOMPARE(csv.mid(csv.indexOf("\r\n") + 2), expected);
    }

    void csvFileHasByteOrderMark()
    {
        Board b(file, clock, sys);
        b.time(1, 3, 9);
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        QCOMPARE(WriteResultsCsv(resultsOf(file), 0, out, {}), QString());
        const QByteArray bytes = readAll(out);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFrank,group,text,result,seconds,started,stopped,note"));
        QCOMPARE(bytes.mid(3), ResultsCsv(resultsOf(file), 0));
        const QString none = dir.filePath(QStringLiteral("no/such/folder.csv"));
        QCOMPARE(WriteResultsCsv(resultsOf(file), 0, none, {}), QStringLiteral("Unable to write to %1.").arg(none));
    }

    // The result as hours:minutes:seconds, which a spreadsheet reads as
    // that duration (m:ss it reads as hours and minutes); seconds beside it.
    void csvDurations_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("no time") << 0 << QByteArray("0:00:00");
        QTest::newRow("seconds") << 23 << QByteArray("0:00:23");
        QTest::newRow("minutes") << 605 << QByteArray("0:10:05");
        QTest::newRow("over an hour") << 4502 << QByteArray("1:15:02");
        QTest::newRow("over a day") << 270002 << QByteArray("75:00:02");
    }
    void csvDurations()
    {
        QFETCH(int, seconds);
        QFETCH(QByteArray, result);
        sys.wall = sys.wall.addSecs(-seconds); // stopped before now, however long it ran
        Board b(file, clock, sys);
        b.time(1, 12, seconds);
        const QByteArray csv = ResultsCsv(resultsOf(file), 0);
        const QList<QByteArray> row = csv.mid(csv.indexOf("\r\n") + 2).split(',');
        QCOMPARE(row.value(3), result);
        QCOMPARE(row.value(4), QByteArray::number(seconds));
        QCOMPARE(FormatTime(resultsOf(file).Rows()[0].group.seconds), b.shownOf(seconds)); // the window's m:ss stays
    }

    // The export never writes onto the program's records: timer.ini, the
    // journal or their lock, by name, through links, or as the same file
    // under another name. One sentence; every file as it was.
    void exportNeverOntoRecords_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("what"); // the sentence's end
        const QString journal = QStringLiteral("it is the program's journal, which an export never overwrites.");
        const QString ini =
            QStringLiteral("it is the program's results file timer.ini, which an export never overwrites.");
        const QString lock =
            QStringLiteral("it is the lock of the program's results, which an export never overwrites.");
        QTest::newRow("the journal by name") << "journal" << journal;
        QTest::newRow("the earlier versions' journal by name") << "earlier journal" << journal;
        QTest::newRow("timer.ini by name") << "ini" << ini;
        QTest::newRow("timer.ini before it exists") << "ini missing" << ini;
        QTest::newRow("the lock by name") << "lock" << lock;
        QTest::newRow("the lock while it is held") << "lock held" << lock;
        QTest::newRow("the journal by a name relative to the folder") << "relative" << journal;
        QTest::newRow("the journal through a link") << "link" << journal;
        QTest::newRow("timer.ini through a chain of links") << "chain" << ini;
        QTest::newRow("the journal through a linked folder") << "linked folder" << journal;
        QTest::newRow("the journal as a hard link") << "hard link" << journal;
        QTest::newRow("timer.ini as a hard link") << "hard link ini" << ini;
        QTest::newRow("the lock beside the target of timer.ini's link") << "lock of linked ini" << lock;
        QTest::newRow("the board's identifier on the contest server")
            << "board id"
            << QStringLiteral("it is the board's identifier on the contest server, which an export never overwrites.");
    }
    void exportNeverOntoRecords()
    {
        QFETCH(QString, how);
        QFETCH(QString, what);
        const QString place = dir.filePath(QStringLiteral("place-") + QString::number(++places));
        const QString other = place + QStringLiteral("-other");
        QVERIFY(QDir().mkpath(place) && QDir().mkpath(other));
        const QString journal = place + QStringLiteral("/timer-journal.csv");
        const QString earlier = place + QStringLiteral("/timer-log.csv");
        const QByteArray earlierBytes = "written by an earlier version\n";
        writeAll(earlier, earlierBytes);
        QString ini = place + QStringLiteral("/timer.ini");
        {
            Board b(journal, clock, sys);
            b.time(1, 3, 9);
        }
        const QByteArray iniBytes = "[Timer]\r\n3=0:09\r\n";
        if (how == QLatin1String("lock of linked ini")) {
            // timer.ini is a link into another folder: its lock lies there.
            QVERIFY(QFile::link(other + QStringLiteral("/results.ini"), ini));
            writeAll(other + QStringLiteral("/results.ini"), iniBytes);
        } else if (how != QLatin1String("ini missing")) {
            writeAll(ini, iniBytes);
        }
        const QByteArray journalBytes = readAll(journal);
        const ContestResults results = resultsOf(journal);

        QString target;
        std::unique_ptr<FileLock> held;
        const QString cwd = QDir::currentPath();
        if (how == QLatin1String("journal")) {
            target = journal;
        } else if (how == QLatin1String("earlier journal")) {
            target = earlier;
        } else if (how.startsWith(QLatin1String("ini"))) {
            target = ini;
        } else if (how == QLatin1String("lock")) {
            target = place + QStringLiteral("/.timer.lock");
        } else if (how == QLatin1String("lock held")) {
            held = std::make_unique<FileLock>(ini);
            target = place + QStringLiteral("/.timer.lock");
            QVERIFY(QFileInfo::exists(target));
        } else if (how == QLatin1String("relative")) {
            QVERIFY(QDir::setCurrent(place));
            target = QStringLiteral("timer-journal.csv");
        } else if (how == QLatin1String("link")) {
            target = other + QStringLiteral("/out.csv");
            QVERIFY(QFile::link(journal, target));
        } else if (how == QLatin1String("chain")) {
            target = other + QStringLiteral("/a.csv");
            QVERIFY(QFile::link(other + QStringLiteral("/b.csv"), target));
            QVERIFY(QFile::link(QStringLiteral("../") + QFileInfo(place).fileName() + QStringLiteral("/timer.ini"),
                                other + QStringLiteral("/b.csv")));
        } else if (how == QLatin1String("linked folder")) {
            QVERIFY(QFile::link(place, other + QStringLiteral("/place")));
            target = other + QStringLiteral("/place/timer-journal.csv");
        } else if (how.startsWith(QLatin1String("hard link"))) {
            target = other + QStringLiteral("/copy.csv");
            const QString of = how.endsWith(QLatin1String("ini")) ? ini : journal;
            QCOMPARE(::link(QFile::encodeName(of).constData(), QFile::encodeName(target).constData()), 0);
        } else if (how == QLatin1String("lock of linked ini")) {
            target = other + QStringLiteral("/.timer.lock");
        } else if (how == QLatin1String("board id")) {
            target = place + QStringLiteral("/timer-board-id");
            writeAll(target, "0123456789abcdef0123456789abcdef\n");
        }
        const QString error = WriteResultsCsv(results, 0, target, RecordFilesBeside(journal));
        QDir::setCurrent(cwd);
        held.reset();
        QCOMPARE(error, QStringLiteral("Unable to export to %1: %2").arg(target, what));
        QCOMPARE(readAll(journal), journalBytes);
        QCOMPARE(readAll(earlier), earlierBytes);
        if (how == QLatin1String("ini missing"))
            QVERIFY(!QFileInfo::exists(ini));
        else
            QCOMPARE(readAll(ini), iniBytes);
        QVERIFY(!QFileInfo::exists(place + QStringLiteral("/.timer.lock")));
        QVERIFY(!QFileInfo::exists(other + QStringLiteral("/.timer.lock")));
        if (how == QLatin1String("board id"))
            QCOMPARE(readAll(target), QByteArray("0123456789abcdef0123456789abcdef\n"));
        // Beside the records, any other name takes the export.
        QCOMPARE(WriteResultsCsv(results, 0, place + QStringLiteral("/out.csv"), RecordFilesBeside(journal)),
                 QString());
    }

    // Only a regular file is written, and nothing blocks: a named pipe that
    // nobody reads, a folder, a socket or a device is refused at once.
    void exportOnlyToRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("a named pipe without a reader") << "fifo"
                                                       << "a named pipe";
        QTest::newRow("a link to a named pipe") << "link to fifo"
                                                << "a named pipe";
        QTest::newRow("a folder") << "folder"
                                  << "a folder";
        QTest::newRow("a folder's name with a slash") << "folder/"
                                                      << "a folder";
        QTest::newRow("a socket") << "socket"
                                  << "a socket";
        QTest::newRow("a device") << "device"
                                  << "a device";
    }
    void exportOnlyToRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        Board b(file, clock, sys);
        b.time(1, 3, 9);
        const QString spot = dir.filePath(QStringLiteral("spot-") + QString::number(++places));
        const QByteArray path = QFile::encodeName(spot);
        QString target = spot;
        if (kind.contains(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            if (kind.startsWith(QLatin1String("link"))) {
                target = spot + QStringLiteral(".csv");
                QVERIFY(QFile::link(spot, target));
            }
        } else if (kind.startsWith(QLatin1String("folder"))) {
            QVERIFY(QDir().mkdir(spot));
            target = spot + kind.mid(6);
        } else if (kind == QLatin1String("socket")) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        } else if (kind == QLatin1String("device")) {
            // A node of its own, with the numbers of /dev/null (root only).
            if (::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("only root can make a device node here");
        }
        struct stat before { };
        QCOMPARE(::lstat(path.constData(), &before), 0);
        const ContestResults results = resultsOf(file);
        // On a thread, so that a write that blocks fails the test instead
        // of hanging it: a reader then lets it go.
        std::promise<QString> answer;
        std::future<QString> answered = answer.get_future();
        std::thread writer([&] { answer.set_value(WriteResultsCsv(results, 0, target, {})); });
        const bool blocked = answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        if (blocked) {
            const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            ::close(reader);
        } else {
            writer.join();
        }
        QVERIFY2(!blocked, "the export blocked on the target");
        QCOMPARE(answered.get(),
                 QStringLiteral("Unable to export to %1: it is %2, not a regular file.").arg(target, what));
        struct stat after { };
        QCOMPARE(::lstat(path.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        ::unlink(path.constData());
        ::rmdir(path.constData());
    }

    // A file is replaced whole: the old one stays until the new one is
    // complete, so an export that fails midway leaves it as it was, and no
    // temporary file is left beside it.
    void exportThatFailsLeavesTheFile()
    {
        Board b(file, clock, sys);
        for (int g = 1; g <= 40; ++g)
            b.time(g, g, g);
        const QString folder = dir.filePath(QStringLiteral("failing"));
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + QStringLiteral("/out.csv");
        const QByteArray old = "rank,group\r\n1,7\r\n";
        writeAll(out, old);
        const ContestResults results = resultsOf(file);
        QVERIFY(ResultsCsv(results, 0).size() > 1000);

        // Files may grow to 100 bytes only: the write fails partway.
        rlimit was{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = was;
        small.rlim_cur = 100;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString error = WriteResultsCsv(results, 0, out, {});
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(error, QStringLiteral("Unable to write to %1.").arg(out));
        QCOMPARE(readAll(out), old);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("out.csv")});
        // With room, the same export replaces it.
        QCOMPARE(WriteResultsCsv(results, 0, out, {}), QString());
        QCOMPARE(readAll(out), QByteArray("\xEF\xBB\xBF") + ResultsCsv(results, 0));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("out.csv")});
    }

    // What the replacement keeps: a new file has the usual mode (0666 less
    // the umask); a replaced one keeps its permission bits; through a link
    // the link's final target is replaced and the link stays a link.
    void exportReplacesTheFile()
    {
        Board b(file, clock, sys);
        b.time(1, 3, 9);
        const ContestResults results = resultsOf(file);
        const QByteArray csv = QByteArray("\xEF\xBB\xBF") + ResultsCsv(results, 0);
        const QString folder = dir.filePath(QStringLiteral("modes"));
        QVERIFY(QDir().mkpath(folder));
        const auto modeOf = [](const QString& name) {
            struct stat st { };
            ::lstat(QFile::encodeName(name).constData(), &st);
            return st;
        };

        const mode_t mask = ::umask(027);
        const QString fresh = folder + QStringLiteral("/new.csv");
        const QString error = WriteResultsCsv(results, 0, fresh, {});
        ::umask(mask);
        QCOMPARE(error, QString());
        QCOMPARE(readAll(fresh), csv);
        QCOMPARE(modeOf(fresh).st_mode & 07777, mode_t(0640));

        const QString kept = folder + QStringLiteral("/kept.csv");
        writeAll(kept, "old");
        QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0604), 0);
        const ino_t oldInode = modeOf(kept).st_ino;
        QCOMPARE(WriteResultsCsv(results, 0, kept, {}), QString());
        QCOMPARE(readAll(kept), csv);
        QCOMPARE(modeOf(kept).st_mode & 07777, mode_t(0604));
        QVERIFY(modeOf(kept).st_ino != oldInode); // a new file, renamed over the old one

        const QString link = folder + QStringLiteral("/link.csv");
        QVERIFY(QFile::link(QStringLiteral("kept.csv"), link));
        writeAll(kept, "old");
        QCOMPARE(WriteResultsCsv(results, 0, link, {}), QString());
        QVERIFY(S_ISLNK(modeOf(link).st_mode));
        QCOMPARE(readAll(kept), csv);

        if (::geteuid() != 0) { // root may write any file
            QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0444), 0);
            QCOMPARE(WriteResultsCsv(results, 0, kept, {}), QStringLiteral("Unable to write to %1.").arg(kept));
        } else { // and keeps the owner of a file it replaces (a run with sudo)
            QCOMPARE(::chown(QFile::encodeName(kept).constData(), 65534, 65534), 0);
            QCOMPARE(WriteResultsCsv(results, 0, kept, {}), QString());
            QCOMPARE(modeOf(kept).st_uid, uid_t(65534));
            QCOMPARE(modeOf(kept).st_gid, gid_t(65534));
            QCOMPARE(modeOf(kept).st_mode & 07777, mode_t(0604));
        }
    }

    // Damaged lines are skipped and counted as the restore counts them.
    void damagedLines()
    {
        {
            Board b(file, clock, sys);
            for (int i = 1; i <= 6; ++i)
                b.time(i, i, 10 + i);
        }
        QByteArray data = readAll(file);
        QList<QByteArray> lines = data.split('\n');
        lines[5][40] = 'X';    // a line of the second box fails its check
        lines[9].truncate(50); // a line cut short
        lines.insert(3, "garbage without commas");
        data = lines.join('\n');
        data += "2026-12-13T09:40:00.000+08:00,abc,stop"; // torn last line: not whole yet
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        const ContestResults r = resultsOf(file);
        const JournalReading reading = ReadJournalFile(file);
        QCOMPARE(r.BadLines(), reading.badLines);
        QCOMPARE(r.BadLines(), 3);
        int stops = 0;
        for (const QByteArray& l : data.split('\n'))
            if (l.contains(",stop,") && l.size() > 100)
                ++stops;
        QCOMPARE(r.Rows().size(), stops);
    }

    // A journal the program kept before it named its columns lies beside
    // the journal (timer-log.csv, written by that program): its stops are
    // on the sheet and in the export, before the journal's own; so are the
    // stops of a machine whose clock said 1970.
    void earlierJournalOnTheSheet_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("current"); // group:seconds:started:stopped:note
        QTest::addColumn<int>("contests");
        QTest::newRow("format 1") << "format1"
                                  << QStringList{"11:65:2026-03-14T09:01:47+08:00:2026-03-14T09:02:52+08:00:",
                                                 "12:67:2026-03-14T09:01:47+08:00:2026-03-14T09:02:54+08:00:",
                                                 "13:80:2026-03-14T09:01:47+08:00:2026-03-14T09:03:07+08:00:崩溃后恢复"}
                                  << 2;
        QTest::newRow("clock not set (1970)")
            << "clock-unset" << QStringList{"3:95:1970-01-01T00:00:42+00:00:1970-01-01T00:02:17+00:00:"} << 1;
    }
    void earlierJournalOnTheSheet()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, current);
        QFETCH(int, contests);
        const QString folder = QFileInfo(file).path() + u'/' + fixture;
        QVERIFY(QDir().mkpath(folder));
        const QString journal = JournalFileNameFor(folder + QStringLiteral("/timer.ini"));
        QVERIFY(QFile::copy(QStringLiteral(KELVO_JOURNAL_FIXTURES "/") + fixture + QStringLiteral("/timer-log.csv"),
                            EarlierJournalFileNameFor(journal)));
        const auto rowsOf = [](const ContestResults& r) {
            QStringList rows;
            for (int i : r.SheetOrder(r.CurrentContest())) {
                const ResultRow& row = r.Rows()[i];
                rows << QStringLiteral("%1:%2:%3:%4:%5")
                            .arg(row.group.number)
                            .arg(row.group.seconds)
                            .arg(IsoSeconds(row.group.started), IsoSeconds(row.group.stopped), NoteText(row.notes));
            }
            return rows;
        };
        ContestResults r;
        QCOMPARE(ReadResultsFile(journal, r), JournalTail::Status::Ok);
        QCOMPARE(r.BadLines(), 0);
        QCOMPARE(r.Contests().size(), contests);
        QCOMPARE(rowsOf(r), current);
        const QByteArray csv = ResultsCsv(r, r.CurrentContest());
        QCOMPARE(csv.count("\r\n"), 1 + current.size());
        QVERIFY(csv.contains(IsoSeconds(r.Rows().last().group.started).toLatin1()));

        // The board's next stop goes into the journal and onto the sheet,
        // after them.
        Board b(journal, clock, sys);
        b.time(1, 99, 5);
        const ContestResults after = resultsOf(journal);
        QCOMPARE(rowsOf(after).size(), current.size() + 1);
        QCOMPARE(after.Rows().last().group.number, 99);
        QCOMPARE(after.BadLines(), 0);
    }

    // A journal of a newer program: columns found by name, those this one
    // does not know passed over, none of its lines taken for damaged.
    void newerJournalOnTheSheet()
    {
        QByteArray journal = "room,event,run,time,team,slot,group,text,shown,started,stopped,check,format=4\n";
        journal += withCheck("a1,open,aaaa00000001,2026-12-13T09:30:00.000+08:00,,,,,,,");
        journal += withCheck("a1,stop,aaaa00000001,2026-12-13T09:31:00.000+08:00,Red,1,4,%E7%94%B2,1:00,"
                             "2026-12-13T09:30:00.000+08:00,2026-12-13T09:31:00.000+08:00,lap=3");
        journal += withCheck("a1,stop,aaaa00000001,2026-12-13T09:32:00.000+08:00,Blue,2,9,9,0:30");
        journal += withCheck("a1,pause,aaaa00000001,2026-12-13T09:33:00.000+08:00,Blue,2,9,9,0:30");
        append(file, journal);
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.BadLines(), 0);
        QCOMPARE(r.Rows().size(), 2);
        QCOMPARE(r.Rows()[0].group.text, QStringLiteral("甲"));
        QCOMPARE(IsoSeconds(r.Rows()[0].group.started), QStringLiteral("2026-12-13T09:30:00+08:00"));
        QCOMPARE(r.Rows()[1].group.number, 9);
        QCOMPARE(r.Rows()[1].rank, 1);
        QCOMPARE(IsoSeconds(r.Rows()[1].group.stopped), QStringLiteral("2026-12-13T09:32:00+08:00")); // its line's time
    }

    // Reading as the board appends: a line is read once, whole.
    void tailReadsOnlyWhatIsNew()
    {
        Board b(file, clock, sys);
        b.time(1, 1, 10);
        ContestResults r;
        JournalTail tail(file);
        QCOMPARE(tail.ReadNew(r).status, JournalTail::Status::Ok);
        QCOMPARE(r.Rows().size(), 1);
        b.time(2, 2, 20);
        const QByteArray all = readAll(file);
        // The next line arrives in two pieces.
        b.time(3, 3, 30);
        QByteArray grown = readAll(file);
        const QByteArray last = grown.mid(all.size());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(grown.left(all.size() + last.size() - 20));
        f.close();
        JournalTail::Update u = tail.ReadNew(r);
        QVERIFY(!u.restarted);
        QCOMPARE(r.Rows().size(), 2);
        append(file, last.right(20));
        u = tail.ReadNew(r);
        QVERIFY(!u.restarted);
        QCOMPARE(r.Rows().size(), 3);
        QCOMPARE(r.BadLines(), 0);
        QCOMPARE(tail.ReadNew(r).bytes, 0);
        QCOMPARE(r.Rows().size(), 3);
        // Replaced by a shorter file: read again from the start.
        QVERIFY(QFile::remove(file));
        {
            Board c(file, clock, sys);
            c.time(1, 5, 5);
        }
        u = tail.ReadNew(r);
        QVERIFY(u.restarted);
        QCOMPARE(r.Rows().size(), 1);
        QCOMPARE(r.Rows()[0].group.number, 5);
    }

    // Two copies of the program writing at once interleave whole lines.
    void twoCopiesAtOnce()
    {
        Board a(file, clock, sys);
        sys.pid++;
        Board b(file, clock, sys);
        for (int i = 1; i <= 5; ++i) {
            Group ga = a.added(i, i, QString::number(i));
            Group gb = b.added(i, 100 + i, QString::number(100 + i));
            a.start(ga);
            b.start(gb);
            a.wait(i);
            a.stop(ga);
            b.stop(gb);
        }
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), 10);
        QSet<qint32> groups;
        for (const ResultRow& row : r.Rows())
            groups.insert(row.group.number);
        QCOMPARE(groups.size(), 10);
        QCOMPARE(r.Rows()[0].rank, 1);
        QCOMPARE(r.Rows()[1].rank, 1);
        QCOMPARE(r.Rows()[9].rank, 9);
    }

    // Not a file at the journal's name: refused at once, nothing blocks.
    void notAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("link to a device") << QStringLiteral("device");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("missing") << QStringLiteral("missing");
    }
    void notAFile()
    {
        QFETCH(QString, kind);
        const QByteArray path = file.toLocal8Bit();
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (kind == QLatin1String("device"))
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(file));
        ContestResults r;
        const JournalTail::Status s = ReadResultsFile(file, r);
        QCOMPARE(s, kind == QLatin1String("missing") ? JournalTail::Status::Missing : JournalTail::Status::NotAFile);
        QCOMPARE(r.Rows().size(), 0);
        ::unlink(path.constData());
        ::rmdir(path.constData());
    }

    // A "line" longer than any line is skipped without being kept.
    void overlongLine()
    {
        Board b(file, clock, sys);
        b.time(1, 1, 10);
        append(file, QByteArray(JournalTail::kMaxLine * 3, 'x') + '\n');
        b.time(2, 2, 20);
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), 2);
        QCOMPARE(r.BadLines(), 1);
    }
};

QTEST_GUILESS_MAIN(TestContestResults)
#include "tst_contestresults.moc"
