// What a contest knows besides its stops, without widgets: the teams file
// that --teams reads (good lines, bad lines, encodings, caps, files that are
// no files), the time limit's m:ss, and the journal's team and limit lines as
// the sheet and the CSV show them (names, over the limit). Journals are
// written by the program's own writer into real files.
#include "contest/ContestFacts.h"
#include "contest/ContestResults.h"
#include "contest/JournalTail.h"
#include "contest/ResultsColumns.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

// A fixed system for the journal writer: a wall clock that the test moves by hand, a constant boot
// id and process id, and a process start of -1 for every process.
class FakeSystem : public SystemInfo {
public:
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    QString bootId() const override { return QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001"); }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return 4000; }
    qint64 processStart(qint64) const override { return -1; }
};

// Replaces the file's content with bytes. A failed check here marks the test as failed and returns
// only from this helper.
void writeAll(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

using Teams = QList<std::pair<qint32, QString>>;

} // namespace

// Registers the list of (number, name) pairs so that it can serve as a data column.
Q_DECLARE_METATYPE(Teams)

class TstContestFacts : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Monotonic clock that only time() advances, so each count lasts exactly the seconds it is
    // given.
    ManualClock clock;
    FakeSystem sys;

    // The journal lives in the temporary folder; init removes it before each test, so every test
    // writes a fresh journal.
    QString journalFile() const { return dir.filePath(QStringLiteral("timer-journal.csv")); }

    // A group's whole count: added in slot, started, stopped after seconds.
    void time(Journal& journal, int slot, qint32 number, int seconds)
    {
        // Writes the Added, Started and Stopped lines for one group, in that order. Both clocks
        // move by the same seconds, so the monotonic count and the two wall moments agree.
        Group g;
        g.slot = slot;
        g.number = number;
        g.text = QString::number(number);
        journal.Added(g);
        g.state = GroupState::Running;
        g.startNs = clock.nowNs();
        g.started = WallTime::of(sys.wall);
        journal.Started(g);
        clock.advanceMs(qint64(seconds) * 1000);
        sys.wall = sys.wall.addSecs(seconds);
        // The stored seconds come from secondsAt on the monotonic clock after it has moved, not
        // straight from the argument.
        g.seconds = g.secondsAt(clock.nowNs());
        g.state = GroupState::Stopped;
        g.stopped = WallTime::of(sys.wall);
        journal.Stopped(g);
    }

    // Reads the whole journal into a full sheet. A status other than Ok only logs a warning, so
    // the checks that follow are the ones that fail.
    ContestResults read()
    {
        ContestResults results;
        if (ReadResultsFile(journalFile(), results) != JournalTail::Status::Ok)
            qWarning("the journal could not be read");
        return results;
    }

private slots:
    void init() { QFile::remove(journalFile()); }

    // --- the teams file -------------------------------------------------------

    void teamsFile_data()
    {
        // badLines holds the 1-based line numbers that the reader reports, in the order it reports
        // them.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Teams>("teams");
        QTest::addColumn<QList<int>>("badLines");

        QTest::newRow("good") << QByteArray("7,星火队\n8,Comets\n") << Teams{{7, "星火队"}, {8, "Comets"}}
                              << QList<int>{};
        // A UTF-8 byte-order mark, CR LF line ends and an English header line are all accepted.
        QTest::newRow("byte-order mark, CR LF, header")
            << QByteArray("\xEF\xBB\xBFnumber,name\r\n7,星火队\r\n") << Teams{{7, "星火队"}} << QList<int>{};
        QTest::newRow("Chinese header") << QByteArray("组号,队伍\n3,三队\n") << Teams{{3, "三队"}} << QList<int>{};
        QTest::newRow("no line break at the end") << QByteArray("5,Five") << Teams{{5, "Five"}} << QList<int>{};
        // Blanks around each field are trimmed, inner blanks are kept, and empty lines are neither
        // teams nor bad lines.
        QTest::newRow("blanks around, empty lines passed over")
            << QByteArray("\n 7 , 星火 队 \n\n") << Teams{{7, "星火 队"}} << QList<int>{};
        QTest::newRow("quoted name with a comma and a quote")
            << QByteArray("12,\"Team, \"\"A\"\"\"\n") << Teams{{12, "Team, \"A\""}} << QList<int>{};
        // A number given twice keeps the later name but keeps its place from the first line.
        QTest::newRow("a number named again: the later line")
            << QByteArray("7,Old\n8,Eight\n7,New\n") << Teams{{7, "New"}, {8, "Eight"}} << QList<int>{};
        QTest::newRow("negative and zero numbers")
            << QByteArray("-3,Minus\n0,Zero\n") << Teams{{-3, "Minus"}, {0, "Zero"}} << QList<int>{};
        QTest::newRow("bad lines named, the rest read")
            << QByteArray("number,name\n7,Good\nx,Bad\n8\n9,\n10,a,b\n11,\"open\n2147483648,Big\n12,Fine\n")
            << Teams{{7, "Good"}, {12, "Fine"}} << QList<int>{3, 4, 5, 6, 7, 8};
        QTest::newRow("a first line that is a bad number later is a header only first")
            << QByteArray("7,A\nnumber,name\n") << Teams{{7, "A"}} << QList<int>{2};
        QTest::newRow("formula kept as text")
            << QByteArray("9,=cmd|' /C calc'!A0\n") << Teams{{9, "=cmd|' /C calc'!A0"}} << QList<int>{};
        QTest::newRow("markup kept as text")
            << QByteArray("10,<b>bold</b><img src=x>\n") << Teams{{10, "<b>bold</b><img src=x>"}} << QList<int>{};
        // The name is built from kMaxTeamNameChars copies of one CJK character, which takes three
        // bytes in UTF-8, so the cap counts characters rather than bytes.
        const QString max = QString(kMaxTeamNameChars, QChar(u'队'));
        QTest::newRow("64 characters") << ("1," + max.toUtf8() + "\n") << Teams{{1, max}} << QList<int>{};
        QTest::newRow("65 characters") << ("1," + max.toUtf8() + "X\n2,B\n") << Teams{{2, "B"}} << QList<int>{1};
        QTest::newRow("10,000-character name")
            << ("1," + QByteArray(10000, 'n') + "\n2,B\n") << Teams{{2, "B"}} << QList<int>{1};
        // The literal is split so that "B" is not read as part of the \x01 hex escape. A control
        // character inside a name makes the line bad.
        QTest::newRow("control character") << QByteArray("1,A\x01"
                                                         "B\n")
                                           << Teams{} << QList<int>{1};
        QTest::newRow("tab inside a name is a blank") << QByteArray("1,A\tB\n") << Teams{{1, "A B"}} << QList<int>{};
    }

    void teamsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(Teams, teams);
        QFETCH(QList<int>, badLines);
        const QString name = dir.filePath(QStringLiteral("teams.csv"));
        writeAll(name, file);
        const TeamsFile read = ReadTeamsFile(name);
        // A file that is read at all has no file-level error, even when some of its lines are bad.
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.teams, teams);
        QList<int> bad;
        for (const QString& line : read.badLines) {
            QVERIFY2(line.startsWith(QStringLiteral("line ")), qPrintable(line));
            bad << line.mid(5, line.indexOf(u':') - 5).toInt();
        }
        QCOMPARE(bad, badLines);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");

        // One byte over kMaxTeamsFileBytes refuses the whole file, and no teams are returned.
        QTest::newRow("larger than 1 MB") << QByteArray(kMaxTeamsFileBytes + 1, 'a')
                                          << QStringLiteral("it is larger than 1 MB, more than a list of teams");
        QByteArray lines;
        // The loop runs from 0 to kMaxTeamsFileLines inclusive, which writes one line more than
        // the cap.
        for (int i = 0; i <= kMaxTeamsFileLines; ++i)
            lines += QByteArray::number(i) + ",T\n";
        QTest::newRow("more than 10,000 lines")
            << lines << QStringLiteral("it has 10001 lines, at most 10000 are read");
        // The explicit length of 8 keeps the NUL bytes, which the plain const char* constructor
        // would stop at.
        QTest::newRow("binary (NUL bytes)") << QByteArray("7,A\n\0\0\x01\x02", 8)
                                            << QStringLiteral("it holds NUL bytes: a binary file, not a CSV text");
        // 星火队 in GBK.
        QTest::newRow("GBK") << QByteArray("number,name\n7,\xD0\xC7\xBB\xF0\xB6\xD3\n")
                             << QStringLiteral("it is not UTF-8 text (perhaps GBK): save it as UTF-8 (CSV UTF-8) and "
                                               "try again");
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const QString name = dir.filePath(QStringLiteral("refused.csv"));
        writeAll(name, file);
        const TeamsFile read = ReadTeamsFile(name);
        QCOMPARE(read.error, error);
        // A refused file yields no teams at all, not the lines before the fault.
        QVERIFY(read.teams.isEmpty());
    }

    void tenThousandLinesAreRead()
    {
        // Exactly kMaxTeamsFileLines lines with no header are all read, so the line cap is
        // inclusive.
        QByteArray lines;
        for (int i = 1; i <= kMaxTeamsFileLines; ++i)
            lines += QByteArray::number(i) + ",Team " + QByteArray::number(i) + "\n";
        const QString name = dir.filePath(QStringLiteral("many.csv"));
        writeAll(name, lines);
        const TeamsFile read = ReadTeamsFile(name);
        QVERIFY(read.error.isEmpty());
        QCOMPARE(read.teams.size(), kMaxTeamsFileLines);
    }

    // A FIFO with no writer, a folder, a device: refused at once, nothing
    // waits on them.
    void notAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("device") << QStringLiteral("device");
    }

    void notAFile()
    {
        QFETCH(QString, kind);
        QString name = dir.filePath(kind);
        // The FIFO is created with no writer, so opening it to read would block; the expected
        // error must come without that wait.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(name));
        else
            name = QStringLiteral("/dev/zero");
        const TeamsFile read = ReadTeamsFile(name);
        // A FIFO, a folder and a character device all get the same error text.
        QCOMPARE(read.error, QStringLiteral("it is not a regular file"));
        QVERIFY(read.teams.isEmpty());
    }

    void missingFile()
    {
        const TeamsFile read = ReadTeamsFile(dir.filePath(QStringLiteral("none.csv")));
        // Only the presence of an error is checked for a missing file, not its wording.
        QVERIFY(!read.error.isEmpty());
        QVERIFY(read.teams.isEmpty());
    }

    // --- the limit ------------------------------------------------------------

    void limitText_data()
    {
        QTest::addColumn<QString>("text");
        // A value of -1 means ParseLimit returns no value.
        QTest::addColumn<qint64>("ms"); // -1: refused
        QTest::newRow("5:00") << QStringLiteral("5:00") << qint64(300000);
        QTest::newRow("blanks around") << QStringLiteral(" 12:34 ") << qint64(754000);
        QTest::newRow("0:30") << QStringLiteral("0:30") << qint64(30000);
        QTest::newRow("120:00") << QStringLiteral("120:00") << qint64(7200000);
        // Both 0 and 0:00 mean no limit; they parse to 0 rather than being refused.
        QTest::newRow("0: none") << QStringLiteral("0") << qint64(0);
        QTest::newRow("0:00: none") << QStringLiteral("0:00") << qint64(0);
        // The seconds must be exactly two digits from 00 to 59, and the minutes may go past 59, as
        // 120:00 shows.
        QTest::newRow("seconds 60") << QStringLiteral("5:60") << qint64(-1);
        QTest::newRow("one seconds digit") << QStringLiteral("5:0") << qint64(-1);
        QTest::newRow("minutes only") << QStringLiteral("5") << qint64(-1);
        QTest::newRow("negative") << QStringLiteral("-1:00") << qint64(-1);
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("full-width digits") << QStringLiteral("５:００") << qint64(-1);
    }

    void limitText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const std::optional<qint64> limit = ParseLimit(text);
        QCOMPARE(limit.value_or(-1), ms);
        // Every positive limit must survive the round trip: ParseLimit(LimitText(754000)) gives
        // back 754000.
        if (ms > 0)
            QCOMPARE(ParseLimit(LimitText(ms)).value_or(-1), ms);
    }

    // --- the journal's lines on the sheet ---------------------------------------

    // A stop under, at and over the limit, and none: only a result past the
    // limit is over.
    void overTheLimit_data()
    {
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("over");
        QTest::newRow("under") << qint64(300000) << 299 << false;
        // A stop at exactly the limit (300 s against 300000 ms) is not over; 301 s is.
        QTest::newRow("at") << qint64(300000) << 300 << false;
        QTest::newRow("over") << qint64(300000) << 301 << true;
        // With no limit, even 5000 s is not over, and the contest's limitMs stays 0.
        QTest::newRow("none") << qint64(0) << 5000 << false;
    }

    void overTheLimit()
    {
        QFETCH(qint64, limitMs);
        QFETCH(int, seconds);
        QFETCH(bool, over);
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        // The limit line is written before the count, so it belongs to the same, current contest.
        if (limitMs > 0)
            journal.SetLimit(limitMs);
        time(journal, 1, 7, seconds);
        const ContestResults results = read();
        QCOMPARE(results.Rows().size(), 1);
        QCOMPARE(results.Rows()[0].over, over);
        QCOMPARE(results.Contests().last().limitMs, limitMs);
        const QByteArray csv = ResultsCsv(results, 0);
        const QList<QByteArray> lines = csv.split('\n');
        // Each split line keeps the CR of its CR LF line end.
        QCOMPARE(lines[0],
                 QByteArray("rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name\r"));
        // The row ends with the note, an empty name, the over flag (1 or empty), contest 1 and the
        // contest's name. For example, an over row ends with ",,1,1," followed by that name.
        const QByteArray end = (over ? ",,1,1," : ",,,1,") + QStringLiteral("第1场比赛\r").toUtf8();
        QVERIFY2(lines[1].endsWith(end), lines[1].constData());
    }

    // The limit set after a stop, changed, removed: the sheet follows the
    // latest line of its contest; a new contest starts without one.
    void limitFollowsItsContest()
    {
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        time(journal, 1, 7, 90);
        // A limit set after the stop still applies to it, because the sheet takes the latest limit
        // line of the contest; setting 0 removes it.
        journal.SetLimit(60000);
        QVERIFY(read().Rows()[0].over);
        journal.SetLimit(0);
        QVERIFY(!read().Rows()[0].over);
        journal.SetLimit(60000);
        // The contest that NewContest opens starts with no limit, so its 90 s stop is not over
        // while the first contest's stop still is.
        journal.NewContest();
        time(journal, 2, 8, 90);
        const ContestResults results = read();
        QVERIFY(results.Rows()[0].over);
        QVERIFY(!results.Rows()[1].over);
        QCOMPARE(results.Contests().last().limitMs, 0);
    }

    // Names belong to their contest and show on every row of their number,
    // the latest name given; an empty name takes it away.
    void namesFollowTheirContest()
    {
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        journal.NameTeams({{7, QStringLiteral("星火队")}, {8, QStringLiteral("Comets")}});
        time(journal, 1, 7, 30);
        time(journal, 2, 8, 20);
        time(journal, 3, 9, 40);
        // The empty name for 8 removes it from the earlier row 2 as well; 9 is named after its
        // stop and still shows on row 3.
        journal.NameTeams({{8, QString()}, {9, QStringLiteral("九队")}});
        journal.NewContest();
        // Number 7 in the second contest gets no name, because names do not carry over.
        time(journal, 4, 7, 10);
        const ContestResults results = read();
        QCOMPARE(results.Rows()[0].group.name, QStringLiteral("星火队"));
        QCOMPARE(results.Rows()[1].group.name, QString());
        QCOMPARE(results.Rows()[2].group.name, QStringLiteral("九队"));
        QCOMPARE(results.Rows()[3].group.name, QString()); // the next contest names nobody
        // The first contest keeps two names, 7 and 9, once 8 has been taken away.
        QCOMPARE(results.Contests()[0].names.size(), 2);
        QVERIFY(results.Contests()[1].names.isEmpty());
    }

    // The CSV: the first eight columns as they were, name and over after note;
    // a name that a spreadsheet would run as a formula is written as text.
    void csvGuardsNames()
    {
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        journal.NameTeams({{7, QStringLiteral("=cmd|' /C calc'!A0")}, {8, QStringLiteral("<b>x</b>, \"q\"")}});
        time(journal, 1, 7, 30);
        time(journal, 2, 8, 40);
        const QByteArray csv = ResultsCsv(read(), 0);
        const QByteArray contest = QStringLiteral(",第1场比赛\r\n").toUtf8();
        // The name starting with = gets a leading apostrophe. The name with a comma and quotes is
        // quoted with its inner quotes doubled. After each come an empty over field, contest 1 and
        // the contest's name.
        QVERIFY2(csv.contains(",'=cmd|' /C calc'!A0,,1" + contest), csv.constData());
        QVERIFY2(csv.contains(",\"<b>x</b>, \"\"q\"\"\",,1" + contest), csv.constData());
    }

    // Following only the facts reads the same names and limit as the whole
    // sheet, and passes the other lines over.
    void factsOnlyReadsTheSameFacts()
    {
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        // Fifty stop lines, each in its own slot, that a facts-only reader must pass over.
        for (int i = 1; i <= 50; ++i)
            time(journal, i, i, i);
        journal.NameTeams({{3, QStringLiteral("Three")}});
        journal.SetLimit(45000);
        // A facts-only sheet reads the team and limit lines but keeps no rows.
        ContestResults facts = ContestResults::FactsOnly();
        QCOMPARE(ReadResultsFile(journalFile(), facts), JournalTail::Status::Ok);
        QVERIFY(facts.Rows().isEmpty());
        QCOMPARE(facts.Contests().last().names, read().Contests().last().names);
        QCOMPARE(facts.Contests().last().limitMs, 45000);
    }

    // The follower of the board reads first on a thread of its own, then
    // follows the lines another writer appends.
    void factsFollowerFollows()
    {
        Journal journal(journalFile(), clock, sys);
        journal.Opened();
        journal.NameTeams({{7, QStringLiteral("星火队")}});
        // The follower makes its first read on its own thread and emits Changed when that read is
        // done; the test waits up to five seconds.
        const auto follower = ResultsFollower::FactsFollower(journalFile());
        QSignalSpy changed(follower.get(), &ResultsFollower::Changed);
        QVERIFY(changed.wait(5000));
        QVERIFY(follower->Ready());
        QCOMPARE(follower->Results().Contests().last().names.value(7), QStringLiteral("星火队"));
        journal.SetLimit(120000);
        // Refresh picks up the limit line appended after the first read; its result is checked
        // straight after the call.
        follower->Refresh();
        QCOMPARE(follower->Results().Contests().last().limitMs, 120000);

        // The journal replaced by another: read again from its start, still
        // only its facts.
        const QString next = dir.filePath(QStringLiteral("next/timer-journal.csv"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("next"))));
        {
            Journal other(next, clock, sys);
            other.Opened();
            time(other, 1, 5, 10);
            other.NameTeams({{5, QStringLiteral("五队")}});
        }
        // rename puts the new journal in place of the old one under the same name, so the follower
        // meets a different file at the same path.
        QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(journalFile()).constData()) == 0);
        follower->Refresh();
        // After the swap the follower is still facts-only. It drops the old name and limit and
        // holds only the new journal's name for 5, with no limit.
        QVERIFY(follower->Results().IsFactsOnly());
        QVERIFY(follower->Results().Rows().isEmpty());
        QCOMPARE(follower->Results().Contests().last().names, (QHash<qint32, QString>{{5, QStringLiteral("五队")}}));
        QCOMPARE(follower->Results().Contests().last().limitMs, 0);
    }

    // Team lines are the journal's own: a reader of the journal's lines
    // takes them whole, markup and commas as they were.
    void teamLineReadBack()
    {
        Journal journal(journalFile(), clock, sys);
        // Opened is not called, so the team line comes right after the header line.
        journal.NameTeams({{-3, QStringLiteral("<i>a,b</i> %")}});
        QFile f(journalFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        JournalLineReader reader;
        QCOMPARE(reader.Read(lines[0]), JournalLineReader::Kind::Header);
        QCOMPARE(reader.Read(lines[1]), JournalLineReader::Kind::Line);
        QCOMPARE(reader.Event(), JournalEvent::Team);
        QCOMPARE(reader.GroupOf().number, -3);
        // The reader returns the number and the name whole, with markup, comma and percent sign
        // unchanged.
        QCOMPARE(reader.GroupOf().name, QStringLiteral("<i>a,b</i> %"));
    }
};

QTEST_GUILESS_MAIN(TstContestFacts)
#include "tst_contestfacts.moc"
