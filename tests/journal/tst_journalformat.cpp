// The journal's format: columns found by the names of its first line, so a
// journal of an earlier version of the program (timer-log.csv, fixed
// columns, fixtures written by that version's own writer) and one of a
// newer version (columns this one does not know, fewer, more, in another
// order) are read for everything this program knows, and never rewritten.
#include "journal/Journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

constexpr qint64 kSecNs = 1000000000;

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The check column: CRC-32 as zip computes it, bit by bit.
QByteArray zipCheck(QByteArrayView s)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : s) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return QByteArray::number(c ^ 0xFFFFFFFFu, 16).rightJustified(8, '0');
}

QByteArray withCheck(const QByteArray& body)
{
    return body + ',' + zipCheck(body) + '\n';
}

class FakeSystem : public SystemInfo {
public:
    QString boot = QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001");
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    qint64 pid = 4000;
    QString bootId() const override { return boot; }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64) const override { return -1; } // every run is over
};

// A run offered, as "count=N | slot:group:text:state[:time] ...": a running
// group shows the seconds it counts now, and + when the count crossed a
// restart; then its latest stops, "group=m:ss".
QString offered(const QString& journal, const FakeSystem& sys, qint64 steadyNowNs)
{
    const auto offer = RunToRestore(ReadJournalTail(journal), sys);
    if (!offer)
        return QStringLiteral("none");
    QStringList parts{QStringLiteral("count=") + QString::number(offer->groupCount)};
    for (const Group& g : offer->groups) {
        QString p = QStringLiteral("%1:%2:%3:").arg(g.slot).arg(g.number).arg(g.text);
        switch (g.state) {
        case GroupState::Waiting: p += QStringLiteral("waiting"); break;
        case GroupState::Hidden: p += QStringLiteral("hidden"); break;
        case GroupState::Stopped: p += QStringLiteral("stopped:") + FormatTime(g.seconds); break;
        case GroupState::Running: {
            const CountStart c = CountStartNow(g, offer->boot, sys.boot, steadyNowNs, sys.wall.toMSecsSinceEpoch());
            p += QStringLiteral("running:") + QString::number((steadyNowNs - c.steadyNs) / kSecNs);
            if (c.crossedRestart)
                p += u'+';
            break;
        }
        }
        parts << p;
    }
    QStringList stops;
    for (const auto& [group, shown] : offer->latestStops)
        stops << QString::number(group) + u'=' + shown;
    return parts.join(QStringLiteral(" | ")) + QStringLiteral(" / ") + stops.join(u' ');
}

// A journal written by this program: a closed run with a stop, a new
// contest, then a run that dies with a group stopped (crossed a restart),
// one counting, one waiting.
struct Written {
    ManualClock clock;
    FakeSystem sys;
    QString file;

    void wait(int ms)
    {
        clock.advanceMs(ms);
        sys.wall = sys.wall.addMSecs(ms);
    }
    Group group(int slot, qint32 number, const QString& text)
    {
        Group g;
        g.slot = slot;
        g.number = number;
        g.text = text;
        return g;
    }
    void start(Journal& j, Group& g)
    {
        g.state = GroupState::Running;
        g.startNs = clock.nowNs();
        g.started = WallTime::of(sys.wall);
        j.Started(g);
    }
    void stop(Journal& j, Group& g)
    {
        g.seconds = g.secondsAt(clock.nowNs());
        g.state = GroupState::Stopped;
        g.stopped = WallTime::of(sys.wall);
        j.Stopped(g);
    }
    void write()
    {
        {
            Journal a(file, clock, sys);
            a.Opened();
            Group g = group(1, 5, QStringLiteral("5"));
            a.Added(g);
            start(a, g);
            wait(4000);
            stop(a, g);
            a.Closed();
        }
        Journal(file, clock, sys).NewContest();
        sys.pid++;
        Journal b(file, clock, sys);
        b.Opened();
        Group g7 = group(1, 7, QStringLiteral("第七组, \"甲\""));
        Group g8 = group(2, 8, QStringLiteral("8"));
        Group g9 = group(3, 9, QStringLiteral("9"));
        for (Group* g : {&g7, &g8, &g9})
            b.Added(*g);
        start(b, g7);
        wait(2500);
        start(b, g8);
        g8.crossedRestart = true;
        wait(1200);
        stop(b, g8);
        wait(3000); // b dies: 7 counts 6.7 s
    }
};

// A journal's lines as name -> value, by the names of its first line.
QList<QMap<QByteArray, QByteArray>> linesOf(const QByteArray& journal)
{
    QList<QByteArray> lines = journal.trimmed().split('\n');
    const QList<QByteArray> names = lines.takeFirst().split(',');
    QList<QMap<QByteArray, QByteArray>> out;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(',');
        QMap<QByteArray, QByteArray> m;
        for (qsizetype k = 0; k + 1 < fields.size(); ++k)
            m.insert(names[k], fields[k]);
        out.append(m);
    }
    return out;
}

// How another program might have written the same journal: the columns its
// first line names (and properties), fields after them (a column of the
// line: as name=value; anything else as it is), and how many of the last
// names its lines leave out.
struct Shape {
    QList<QByteArray> names;
    QByteArray properties;
    QList<QByteArray> extras;
    int cut = 0;
};

} // namespace
Q_DECLARE_METATYPE(Shape)
namespace {

QByteArray reshaped(const QByteArray& journal, const Shape& shape)
{
    QByteArray out = shape.names.join(',') + ",check" + shape.properties + '\n';
    for (const auto& m : linesOf(journal)) {
        QList<QByteArray> fields;
        for (qsizetype k = 0; k < shape.names.size() - shape.cut; ++k)
            fields << m.value(shape.names[k], "x"); // a column this program does not know: anything
        for (const QByteArray& e : shape.extras)
            fields << (m.contains(e) ? e + '=' + m.value(e) : e);
        out += withCheck(fields.join(','));
    }
    return out;
}

QList<QByteArray> ownNames()
{
    QList<QByteArray> names = JournalHeader().trimmed().split(',');
    names.removeLast(); // format=
    names.removeLast(); // check
    return names;
}

} // namespace

class TestJournalFormat : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;
    QString folder;

    QString journal() const { return JournalFileNameFor(folder + QStringLiteral("/timer.ini")); }
    QString earlier() const { return EarlierJournalFileNameFor(journal()); }

private slots:
    void init()
    {
        folder = dir.filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(folder));
    }

    void names()
    {
        QCOMPARE(journal(), folder + QStringLiteral("/timer-journal.csv"));
        QCOMPARE(earlier(), folder + QStringLiteral("/timer-log.csv"));
        QCOMPARE(EarlierJournalFileNameFor(earlier()), QString());
    }

    // A journal the program kept before it named its columns (written by
    // that program) lies beside: its crashed run is offered, on the boot
    // it counted on from the steady clock and after a reboot from the wall
    // clock, with the stops timer.ini should hold; it is never written.
    void earlierJournalIsReadInFull_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("sameBoot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("format 1, the same boot")
            << "format1" << true
            << QStringLiteral("count=4 | 1:11:11:stopped:1:05 | 2:12:甲,\"乙\":hidden | 3:13:13:stopped:1:20 | "
                              "4:14:14:running:30 / 13=1:20");
        QTest::newRow("format 1, after a reboot")
            << "format1" << false
            << QStringLiteral("count=4 | 1:11:11:stopped:1:05 | 2:12:甲,\"乙\":hidden | 3:13:13:stopped:1:20 | "
                              "4:14:14:running:120+ / 13=1:20");
        // Written while the machine's clock said 1970 (no clock battery,
        // not set yet): the lines are the journal's all the same.
        QTest::newRow("clock not set, the same boot")
            << "clock-unset" << true << QStringLiteral("count=2 | 1:3:3:stopped:1:35 | 2:4:4:running:125 / 3=1:35");
    }
    void earlierJournalIsReadInFull()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, sameBoot);
        QFETCH(QString, expected);
        const QString source = QStringLiteral(KELVO_JOURNAL_FIXTURES "/") + fixture + QStringLiteral("/timer-log.csv");
        const QByteArray bytes = readAll(source);
        QVERIFY(!bytes.isEmpty());
        writeAll(earlier(), bytes);
        const JournalReading all = ReadJournalFile(earlier());
        QCOMPARE(all.badLines, 0);
        QCOMPARE(all.runs.size(), fixture == QLatin1String("format1") ? 4 : 1);

        // Now: 30 s after the fixture's last line on its boot, or 120 s after
        // it on the wall clock after a reboot.
        FakeSystem sys;
        const JournalEntry last = [&] {
            JournalLineReader reader;
            const QList<QByteArray> lines = bytes.trimmed().split('\n');
            reader.Read(lines.first());
            reader.Read(lines.last());
            return reader.Entry();
        }();
        qint64 steadyNow = 5 * kSecNs; // a new boot's steady clock
        if (sameBoot) {
            sys.boot = last.boot;
            steadyNow = last.steadyNs + 30 * kSecNs;
        } else {
            sys.wall = QDateTime::fromMSecsSinceEpoch(last.time.ms + 120000, Qt::OffsetFromUTC, 8 * 3600);
        }
        QCOMPARE(offered(journal(), sys, steadyNow), expected);

        // This program's next run opens in its own journal, having
        // answered the offer: the run is not offered again, and the
        // earlier journal is as it was.
        ManualClock clock;
        sys.pid = 9000;
        const auto offer = RunToRestore(ReadJournalTail(journal()), sys);
        QVERIFY(offer);
        Journal(journal(), clock, sys).Opened(QStringLiteral("declined=") + offer->run);
        QCOMPARE(offered(journal(), sys, steadyNow), QStringLiteral("none"));
        QCOMPARE(readAll(earlier()), bytes);
        QVERIFY(readAll(journal()).startsWith(JournalHeader()));
    }

    // The same journal as other versions of the program could write it:
    // read for what this program knows, the same run offered, no line
    // taken for a damaged one.
    void columnsFoundByName_data()
    {
        QTest::addColumn<Shape>("shape");
        const QList<QByteArray> own = ownNames();
        QTest::newRow("as this program writes it") << Shape{own, ",format=2", {}, 0};
        QList<QByteArray> unknown = own;
        unknown.insert(6, "team");
        unknown.insert(1, "room");
        unknown.append("lap_ms");
        QTest::newRow("columns this program does not know, a newer format") << Shape{unknown, ",format=7", {}, 0};
        QList<QByteArray> reversed(own.crbegin(), own.crend());
        QTest::newRow("in another order") << Shape{reversed, ",format=2", {}, 0};
        QList<QByteArray> fewer = own;
        for (const QByteArray name : {"state", "elapsed_ms", "stopped", "pid_start"})
            fewer.removeOne(name);
        QTest::newRow("fewer columns") << Shape{fewer, QByteArray(), {}, 0};
        QTest::newRow("lines with fewer fields than the first line names")
            << Shape{own + QList<QByteArray>{"team", "room"}, ",format=3", {}, 2};
        QList<QByteArray> noText = own;
        noText.removeOne("text");
        QTest::newRow("lines with more fields: by name, and others")
            << Shape{noText, ",format=3", {"text", "team=Red", "plain", "room="}, 0};
        QTest::newRow("no format named (format 1)") << Shape{own, QByteArray(), {}, 0};
    }
    void columnsFoundByName()
    {
        QFETCH(Shape, shape);
        Written w;
        w.file = journal();
        w.write();
        const QByteArray canonical = readAll(journal());
        const qint64 steadyNow = w.clock.nowNs();
        const QString expected = offered(journal(), w.sys, steadyNow);
        QCOMPARE(expected,
                 QStringLiteral("count=3 | 1:7:第七组, \"甲\":running:6 | 2:8:8:stopped:0:01 | "
                                "3:9:9:waiting / 8=0:01"));

        const QByteArray other = reshaped(canonical, shape);
        writeAll(journal(), other);
        QCOMPARE(offered(journal(), w.sys, steadyNow), expected);
        const JournalReading reading = ReadJournalFile(journal());
        QCOMPARE(reading.badLines, 0);
        QCOMPARE(reading.runs.size(), 3);
        QCOMPARE(readAll(journal()), other); // read, never rewritten
    }

    // This program appends to a journal another version began in that
    // journal's columns: earlier bytes untouched, a column it does not
    // know left empty, one the journal does not name written by name; and
    // it reads back what it wrote.
    void appendsInTheJournalsColumns()
    {
        QList<QByteArray> names = ownNames();
        names.removeOne("note");
        names.insert(3, "team");
        std::reverse(names.begin(), names.end());
        const QByteArray header = names.join(',') + ",check,format=5\n";
        writeAll(journal(), header);
        ManualClock clock;
        FakeSystem sys;
        Journal j(journal(), clock, sys);
        j.Opened();
        Group g;
        g.slot = 1;
        g.number = 7;
        g.text = QStringLiteral("7");
        j.Added(g);
        g.state = GroupState::Running;
        g.startNs = clock.nowNs() - 3 * kSecNs;
        g.started = WallTime::of(sys.wall.addSecs(-3));
        g.crossedRestart = true; // noted "restart": a column the journal does not name
        j.Started(g);
        const QByteArray bytes = readAll(journal());
        QVERIFY(bytes.startsWith(header));
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        const QList<QByteArray> start = lines[3].split(',');
        QCOMPARE(start.size(), names.size() + 2); // the named ones, note=restart, check
        QCOMPARE(start[names.indexOf("team")], QByteArray());
        QCOMPARE(start[names.indexOf("event")], QByteArray("start"));
        QCOMPARE(start[names.size()], QByteArray("note=restart"));
        QCOMPARE(ReadJournalFile(journal()).badLines, 0);
        sys.pid = 4001;
        QCOMPARE(offered(journal(), sys, clock.nowNs()), QStringLiteral("count=1 | 1:7:7:running:3+ / "));
    }

    // Damaged lines among those of a newer journal are counted, and only
    // they: a line of an event this program does not know is passed over.
    void damagedLinesAmongANewerJournals()
    {
        Written w;
        w.file = journal();
        w.write();
        QList<QByteArray> unknown = ownNames();
        unknown.insert(4, "team");
        QByteArray other = reshaped(readAll(journal()), Shape{unknown, ",format=9", {}, 0});
        QList<QByteArray> lines = other.split('\n');
        lines[4][5] = lines[4][5] == '1' ? '2' : '1';       // fails its check
        lines[6].chop(3);                                   // cut short
        lines.insert(7, "a line, not of a journal at all"); // no check
        lines.insert(2, withCheck(lines[2].left(lines[2].lastIndexOf(',')).replace(",add,", ",pause,")).trimmed());
        lines.insert(2, "team,=,check"); // no header either
        other = lines.join('\n');
        writeAll(journal(), other);
        const JournalReading reading = ReadJournalFile(journal());
        QCOMPARE(reading.badLines, 4);
        QCOMPARE(reading.runs.size(), 2); // the contest line, cut short, was its run's only one
    }
};

QTEST_GUILESS_MAIN(TestJournalFormat)
#include "tst_journalformat.moc"
