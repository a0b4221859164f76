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

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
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
    Board(const QString& file, ManualClock& c, FakeSystem& s) : clock(c), sys(s), journal(file, c, s)
    {
        journal.Opened();
    }
    void wait(int seconds)
    {
        clock.advanceMs(qint64(seconds) * 1000);
        sys.wall = sys.wall.addSecs(seconds);
    }
    // A group's whole count in a slot of its own: added, started, stopped.
    void time(int slot, qint32 group, int seconds, const QString& text = QString())
    {
        const QString t = text.isEmpty() ? QString::number(group) : text;
        journal.Added(slot, group, t);
        journal.Started(slot, group, t);
        wait(seconds);
        journal.Stopped(slot, group, t,
                        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')), seconds);
    }
};

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void append(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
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

private slots:
    void init()
    {
        static int n = 0;
        file = dir.filePath(QStringLiteral("timer-log-%1.csv").arg(++n));
        sys = FakeSystem();
    }

    // Stops as "group:seconds" in the order they happen; the rank each stop
    // gets, in the same order (0: a later stop of its group counts); the
    // stops in the order of the sheet (ranked by rank, equal ranks and the
    // replaced stops as they happened).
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
    }
    void ranking()
    {
        QFETCH(QStringList, stops);
        QFETCH(QList<int>, ranks);
        QFETCH(QList<int>, sheet);
        Board b(file, clock, sys);
        int slot = 0;
        for (const QString& s : stops)
            b.time(++slot, s.section(u':', 0, 0).toInt(), s.section(u':', 1).toInt());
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

    void rowColumns()
    {
        Board b(file, clock, sys);
        b.wait(5);
        b.time(3, 7, 75, QStringLiteral("第七组, \"甲\""));
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), 1);
        const ResultRow& row = r.Rows()[0];
        QCOMPARE(row.group, 7);
        QCOMPARE(row.text, QStringLiteral("第七组, \"甲\""));
        QCOMPARE(row.shown, QStringLiteral("1:15"));
        QCOMPARE(row.seconds, 75);
        QCOMPARE(IsoSeconds(row.startedMs, row.startedOffset), QStringLiteral("2026-12-13T09:30:05+08:00"));
        QCOMPARE(IsoSeconds(row.stoppedMs, row.stoppedOffset), QStringLiteral("2026-12-13T09:31:20+08:00"));
        QCOMPARE(WallSeconds(row.stoppedMs, row.stoppedOffset), QStringLiteral("2026-12-13 09:31:20"));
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
        QVERIFY(csvAll.contains(",1\r\n") && csvAll.endsWith(",2\r\n"));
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
            crashed.journal.Added(4, 9, QStringLiteral("9"));
            crashed.journal.Started(4, 9, QStringLiteral("9"));
            crashed.wait(10);
        }
        Board next(file, clock, sys);
        if (restored) {
            const auto offer = RunToRestore(ReadJournalFile(file), sys);
            QVERIFY(offer);
            QList<JournalBox> boxes = offer->boxes;
            boxes[0].crossedRestart = reboot;
            Journal j(file, clock, sys);
            j.Opened(QStringLiteral("restored=") + offer->run, boxes);
            next.wait(5);
            j.Stopped(4, 9, QStringLiteral("9"), QStringLiteral("0:15"), 15);
            j.Started(5, 8, QStringLiteral("8")); // another box of the run is not restored
            j.Stopped(5, 8, QStringLiteral("8"), QStringLiteral("0:00"), 0);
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
        const QByteArray expected =
            "1,12," + field + ",1:05,65,2026-12-13T09:30:00+08:00,2026-12-13T09:31:05+08:00,,1\r\n";
        QCOMPARE(csv.mid(csv.indexOf("\r\n") + 2), expected);
    }

    void csvFileHasByteOrderMark()
    {
        Board b(file, clock, sys);
        b.time(1, 3, 9);
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        QCOMPARE(WriteResultsCsv(resultsOf(file), 0, out), QString());
        const QByteArray bytes = readAll(out);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFrank,group,text,result,seconds,started,stopped,note"));
        QCOMPARE(bytes.mid(3), ResultsCsv(resultsOf(file), 0));
        QVERIFY(!WriteResultsCsv(resultsOf(file), 0, dir.filePath(QStringLiteral("no/such/folder.csv"))).isEmpty());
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
        QCOMPARE(r.Rows()[0].group, 5);
    }

    // Two copies of the program writing at once interleave whole lines.
    void twoCopiesAtOnce()
    {
        Board a(file, clock, sys);
        sys.pid++;
        Board b(file, clock, sys);
        for (int i = 1; i <= 5; ++i) {
            a.journal.Added(i, i, QString::number(i));
            b.journal.Added(i, 100 + i, QString::number(100 + i));
            a.journal.Started(i, i, QString::number(i));
            b.journal.Started(i, 100 + i, QString::number(100 + i));
            a.wait(i);
            a.journal.Stopped(i, i, QString::number(i), QStringLiteral("0:0%1").arg(i), i);
            b.journal.Stopped(i, 100 + i, QString::number(100 + i), QStringLiteral("0:0%1").arg(i), i);
        }
        const ContestResults r = resultsOf(file);
        QCOMPARE(r.Rows().size(), 10);
        QSet<qint32> groups;
        for (const ResultRow& row : r.Rows())
            groups.insert(row.group);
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
