// The journal beside timer.ini: what a run writes, and what the next start
// reads back from it. Runs are played as scripts against a fake clock, a
// fake wall clock, a fake boot identifier and a fake process table; the
// journal itself is a real file.
#include "common/Errors.h"
#include "journal/Journal.h"
#include "model/Group.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using support::readFile;
using support::writeFile;

namespace {

// Nanoseconds per second. Offered divides steady-clock differences by it, truncating to whole
// seconds, and the reboot step uses it to set the steady clock back to 5 s.
constexpr qint64 kSecNs = 1000000000;

// The check column: CRC-32 as zip computes it, bit by bit.
QByteArray zipCheck(QByteArrayView s)
{
    // The register starts at all ones, and each byte is folded in low bit first with the reflected
    // polynomial 0xEDB88320. The result is inverted at the end.
    quint32 c = 0xFFFFFFFFu;
    for (char ch : s) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    // QByteArray::number writes lowercase hex without leading zeros, so the result is padded to
    // the fixed eight characters the check column holds. For example, 0xab becomes "000000ab".
    return QByteArray::number(c ^ 0xFFFFFFFFu, 16).rightJustified(8, '0');
}

// A journal line with one column replaced and its check made right again,
// as a hostile hand would write it.
QByteArray withField(const QByteArray& line, int column, const QByteArray& value)
{
    // Trimming drops the line break, so the last field is the bare check. The column must be the
    // index of a field before the check, or it is replaced and then removed. For example,
    // "a,b,c,1234abcd\n" with column 1 set to "x" becomes "a,x,c," plus the check of "a,x,c", plus
    // a line break.
    QList<QByteArray> f = line.trimmed().split(',');
    f[column] = value;
    // The old check is removed so that it is not part of the body the new check covers.
    f.removeLast();
    const QByteArray body = f.join(',');
    return body + ',' + zipCheck(body) + '\n';
}

// A run offered, as "count=N | slot:group:text:state[:time] ...": a running
// group shows the seconds it counts now, and + when the count crossed a
// restart.
QString Offered(const JournalRun& offer, const QString& bootNow, qint64 steadyNowNs, qint64 wallNowMs)
{
    // The group count comes first, then each group in the order offer.groups holds them. The
    // result is only ever compared as a whole string, so a text containing ':' needs no escaping.
    QStringList parts{QStringLiteral("count=") + QString::number(offer.groupCount)};
    for (const Group& g : offer.groups) {
        QString p = QStringLiteral("%1:%2:%3:").arg(g.slot).arg(g.number).arg(g.text);
        switch (g.state) {
        case GroupState::Waiting: p += QStringLiteral("waiting"); break;
        case GroupState::Hidden: p += QStringLiteral("hidden"); break;
        // A stopped group shows its stored seconds as the board formats them; the "a stopped box
        // keeps its time" row expects 725400 ms to show as 12:05.
        case GroupState::Stopped: p += QStringLiteral("stopped:") + FormatTime(g.seconds); break;
        case GroupState::Running: {
            // The running seconds are the steady time since the moment CountStartNow gives for
            // this boot, truncated. In the "same boot" row, slot 1 counts 2500 + 1200 + 3000 =
            // 6700 ms, which shows as 6.
            const CountStart c = CountStartNow(g, offer.boot, bootNow, steadyNowNs, wallNowMs);
            p += QStringLiteral("running:") + QString::number((steadyNowNs - c.steadyNs) / kSecNs);
            // The '+' marks a count that CountStartNow says crossed a restart, as in "66+" after a
            // reboot.
            if (c.crossedRestart)
                p += u'+';
            break;
        }
        }
        parts << p;
    }
    return parts.join(QStringLiteral(" | "));
}

// Every answer comes from a field the test sets. processStart gives -1 for a pid missing from the
// map, which is how the kill step makes a process look gone.
class FakeSystem : public SystemInfo {
public:
    // The reboot step increments the number formed by the last 12 characters, so every boot gets a
    // new id of the same shape.
    QString boot = QStringLiteral("8d1f7e0c-0000-4000-8000-000000000001");
    // A fixed offset of eight hours, so the journal's time columns end in "+08:00", as the
    // header-line test expects.
    QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    // The step that starts a run sets this just before it makes that run's Journal.
    qint64 pid = 0;
    // Live processes get start ticks of 1000 + pid. kill removes the entry, and reuse overwrites
    // it with 999999, so the stored start no longer matches.
    QMap<qint64, qint64> processes; // pid -> start ticks

    QString bootId() const override { return boot; }
    QDateTime wallNow() const override { return wall; }
    qint64 processId() const override { return pid; }
    qint64 processStart(qint64 p) const override { return processes.value(p, -1); }
};

// Plays scripts of board events. Each step is one word and its arguments:
//   run R [restored|declined]  a copy of the program starts run R (and
//                              answers the offer of the previous run)
//   add R SLOT GROUP [TEXT]    start R SLOT     stop R SLOT
//   renumber R SLOT GROUP [TEXT]                hide R SLOT
//   many R N                   N boxes, groups 101.., in slots 1..N
//   wait MS                    time goes on (steady and wall clock)
//   close R                    Yes to the close question
//   kill R                     the process of R is gone
//   reuse R                    and its id now belongs to another process
//   reboot MS                  the machine restarts, MS pass meanwhile
//   tear                       the machine dies in the middle of a line
struct World {
    // Each test sets the journal path before its first step; all runs of the world write to this
    // one file.
    QString file;
    // One steady clock shared by every run's Journal. wait and reboot move it for all of them at
    // once.
    ManualClock clock;
    // Boot id, wall clock and process table are shared by all runs; only pid changes as each run
    // starts.
    FakeSystem sys;
    // Each run or offer step takes the next id, starting at 4000, and its start ticks become 1000
    // + that id.
    qint64 nextPid = 4000;
    struct Run {
        // The run owns its Journal; a second run step with the same name replaces it.
        std::unique_ptr<Journal> journal;
        qint64 pid = 0;
        // Keyed by slot and changed by the steps in the same way the board would change its boxes,
        // so the Group passed to the journal carries the state the board would have.
        QMap<int, Group> groups; // as the board of the run holds them
    };
    // An ordered map keyed by run name. The lookups that turn a RunId back into a name keep the
    // last matching key.
    std::map<QString, Run> runs;
    // One entry is appended per offer step, so the joined list is what oneCopyOffersARun compares.
    QStringList claims; // "R:<run it was offered>" or "R:none", in order

    // An offer must exist; QVERIFY2 returns from this function only, which is why replay checks
    // currentTestFailed after every step.
    void restoreInto(Run& r, const QString& how)
    {
        const auto offer = RunToRestore(ReadJournalTail(file), sys);
        QVERIFY2(offer, "nothing to restore");
        QList<Group> groups;
        // Only the answer "restored" copies the offered groups onto the board. Any other answer
        // opens with no groups, but still names the run it answered.
        if (how == QLatin1String("restored")) {
            // g is a copy, so the offer stays as read while the board's copy gets its new start.
            for (Group g : offer->groups) {
                if (g.state == GroupState::Running) {
                    // A running group gets a steady start in the current boot and clock. It keeps
                    // crossedRestart so that a later offer can still show '+' after the count
                    // crossed a reboot.
                    const CountStart c =
                        CountStartNow(g, offer->boot, sys.boot, clock.nowNs(), sys.wall.toMSecsSinceEpoch());
                    g.startNs = c.steadyNs;
                    g.crossedRestart = c.crossedRestart;
                }
                r.groups[g.slot] = g;
                groups.append(g);
            }
        }
        // The open event records the answer and the run id, for example "declined=<id>". The
        // "declined once" row shows that a run answered this way is not offered again.
        r.journal->Opened(how + u'=' + offer->run, groups);
    }

    // A step needs at least one word, since w[0] is read unconditionally.
    void step(const QString& s)
    {
        const QStringList w = s.split(u' ', Qt::SkipEmptyParts);
        const QString& what = w[0];
        // value(i) yields an empty string past the end, and toInt of that is 0. Steps without a
        // slot therefore work on slot 0, and a word such as "restored" in that place also gives 0.
        const auto arg = [&](int i) { return w.value(i); };
        const auto num = [&](int i) { return arg(i).toInt(); };
        // Steady and wall clocks advance together, so within one boot both ways of counting agree.
        if (what == QLatin1String("wait")) {
            clock.advanceMs(num(1));
            sys.wall = sys.wall.addMSecs(num(1));
            return;
        }
        // After a reboot the process table is empty, so every earlier run looks dead. The boot id
        // changes, the steady clock restarts at 5 s, and only the wall clock carries the gap
        // forward. In the reboot row, 6.7 s before plus 60 s of downtime shows as "running:66+".
        if (what == QLatin1String("reboot")) {
            sys.processes.clear();
            sys.boot = QStringLiteral("8d1f7e0c-0000-4000-8000-%1")
                           .arg(sys.boot.right(12).toLongLong() + 1, 12, 10, QChar(u'0'));
            // Adding minus the current reading plus 5 s leaves the clock at exactly 5 s, whatever
            // it showed before.
            clock.advanceNs(-clock.nowNs() + 5 * kSecNs); // the steady clock begins again
            sys.wall = sys.wall.addMSecs(num(1));
            return;
        }
        // The appended copy has no line break, so whatever the journal writes next lands on the
        // same physical line.
        if (what == QLatin1String("tear")) {
            // A whole stop line of slot 1 but for its line break.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Append));
            // With Append the writes still go to the end; seeking to 0 is only so that readAll
            // sees the whole file.
            f.seek(0);
            QByteArray line;
            // If slot 1 was added more than once, the last add line is the one taken.
            for (const QByteArray& l : f.readAll().split('\n'))
                if (l.contains(",add,1,"))
                    line = l;
            QVERIFY(!line.isEmpty());
            // The copy becomes a stop with shown 0:01. Its check column stays the one computed for
            // the add line.
            line.replace(",add,", ",stop,").replace(",waiting,,", ",stopped,0:01,");
            f.write(line);
            return;
        }
        // operator[] creates the run and the group on first use, so an add can name a run that no
        // run step started; the Journal it calls must exist by then.
        Run& r = runs[arg(1)];
        const int slot = num(2);
        Group& g = r.groups[slot];
        g.slot = slot;
        // Start and stop stamps come from the fake wall clock at this moment.
        const WallTime now = WallTime::of(sys.wall);
        // The copy only claims the run it would offer. A third word answers at once with that word
        // and the claimed run id.
        if (what == QLatin1String("offer")) {
            // A copy starts and claims the run it would offer (no answer yet).
            r.pid = nextPid++;
            sys.pid = r.pid;
            sys.processes[r.pid] = 1000 + r.pid;
            r.journal = std::make_unique<Journal>(file, clock, sys);
            const auto offer = r.journal->ClaimRunToRestore();
            QString name = QStringLiteral("none");
            // The claim is matched back to a run name by RunId; if no run matches, "none" is
            // recorded.
            for (const auto& [key, run] : runs)
                if (offer && run.journal && run.journal->RunId() == offer->run)
                    name = key;
            claims << arg(1) + u':' + name;
            if (w.size() > 2 && offer)
                r.journal->Opened(arg(2) + u'=' + offer->run);
        } else if (what == QLatin1String("run")) {
            // Each run is a new process: a fresh pid is marked alive before its Journal exists,
            // and the Journal is given the world's file, clock and system.
            r.pid = nextPid++;
            sys.pid = r.pid;
            sys.processes[r.pid] = 1000 + r.pid;
            r.journal = std::make_unique<Journal>(file, clock, sys);
            if (w.size() > 2)
                restoreInto(r, arg(2));
            else
                r.journal->Opened();
        } else if (what == QLatin1String("add") || what == QLatin1String("renumber")) {
            // The group number is argument 3 and the text is argument 4, or else argument 3 again.
            // "renumber A 1 -16 -0x10" gives number -16 and text "-0x10".
            g.number = num(3);
            g.text = w.size() > 4 ? arg(4) : arg(3);
            g.state = GroupState::Waiting;
            g.seconds = 0;
            g.crossedRestart = false;
            // Clearing the count and both wall stamps makes a renumbered box start fresh, as
            // "renumbered and hidden" expects with slot 1 back to waiting.
            g.started = g.stopped = WallTime();
            if (what == QLatin1String("add"))
                r.journal->Added(g);
            else
                r.journal->Renumbered(g);
        } else if (what == QLatin1String("many")) {
            // Slots 1..N get groups 101..100+N, with the number itself as text. Other fields are
            // left as the map entries already hold them.
            for (int k = 1; k <= num(2); ++k) {
                Group& m = r.groups[k];
                m.slot = k;
                m.number = 100 + k;
                m.text = QString::number(100 + k);
                r.journal->Added(m);
            }
        } else if (what == QLatin1String("start")) {
            g.state = GroupState::Running;
            // The count begins at the current steady reading; stop and offer measure from here.
            g.startNs = clock.nowNs();
            g.started = now;
            r.journal->Started(g);
        } else if (what == QLatin1String("stop")) {
            // The elapsed time is taken from the group's steady start. In the common script slot 2
            // runs 1200 ms and shows 0:01.
            g.seconds = g.secondsAt(clock.nowNs());
            g.state = GroupState::Stopped;
            g.stopped = now;
            r.journal->Stopped(g);
        } else if (what == QLatin1String("hide")) {
            g.state = GroupState::Hidden;
            r.journal->Hidden(g);
        } else if (what == QLatin1String("close")) {
            // A closed run is never offered afterwards, as "closed normally" expects.
            r.journal->Closed();
        } else if (what == QLatin1String("kill")) {
            sys.processes.remove(r.pid);
        } else if (what == QLatin1String("reuse")) {
            // The pid stays in the table, but 999999 never equals the 1000 + pid that was
            // recorded, so the process counts as a different one.
            sys.processes[r.pid] = 999999;
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + s));
        }
    }

    // The run offered now, as "R count=N | slot:group:text:state[:time] ...";
    // a running box shows the seconds it counts now, and + when the count
    // crossed a restart.
    QString offered() const
    {
        // Reads only the end of the file, as a new start does, then names the run by its RunId;
        // the name is empty if no run of this world matches.
        const auto offer = RunToRestore(ReadJournalTail(file), sys);
        if (!offer)
            return QStringLiteral("none");
        QString name;
        for (const auto& [key, run] : runs)
            if (run.journal && run.journal->RunId() == offer->run)
                name = key;
        return name + u' ' + Offered(*offer, sys.boot, clock.nowNs(), sys.wall.toMSecsSinceEpoch());
    }
};

} // namespace

// Each replay-style slot pairs with a _data slot that lists its rows; every row builds its own
// World in a fresh temporary folder.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
    void linesAreWholeAsciiAndFlushed();
    void stopLineIsTheResultsHistory();
    void refusedWriteIsReportedOnceAndTheRunIsNotOffered();
    void fullDiskIsRefused();
    void tornLineDoesNotSwallowTheNext();
    void checkIsTheZipCrc32();
    void wallClockColumn_data();
    void wallClockColumn();
    void resultAsSeconds_data();
    void resultAsSeconds();
    void checkIsTheZipCrc32AtEveryLength();
    void processAlive();
    void onlyARegularFileIsRead_data();
    void onlyARegularFileIsRead();
    void implausibleFieldMakesTheLineInvalid_data();
    void implausibleFieldMakesTheLineInvalid();
    void startReadsTheEndOnly();
    void runBegunLongAgoIsReadWhole_data();
    void runBegunLongAgoIsReadWhole();
    void oneCopyOffersARun_data();
    void oneCopyOffersARun();
    void latestStopsOfTheRunOffered_data();
    void latestStopsOfTheRunOffered();
};

// The wall-clock columns are read digit by digit at fixed places: every
// text the writer makes is read as Qt reads ISO 8601, and a text with any
// one byte out of place, or of another length, is not a time.
void TestJournal::wallClockColumn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    // The valid texts cover a leap second (:60), 'Z', half-hour and +14:00 offsets, the first
    // year, a time before 1970 and a leap day.
    const QList<QByteArray> good{"2026-12-13T11:28:17.123+08:00", "1999-01-01T00:00:00.000-09:30",
                                 "2000-02-29T23:59:59.999+14:00", "2026-06-01T09:00:00.000Z",
                                 "2027-12-31T23:59:60.000+00:00", "0001-03-01T00:00:00.000Z",
                                 "1969-12-31T23:59:59.000+01:00", "2024-02-29T23:59:59.500Z"};
    for (const QByteArray& t : good) {
        QTest::newRow(t.constData()) << t << true;
        // Each byte replaced by something else in its turn: a letter, a
        // byte just below '0' and just above '9', and one beyond ASCII.
        for (qsizetype i = 0; i < t.size(); ++i)
            for (const char c : {'x', '/', ':', '\xB5'}) {
                QByteArray bad = t;
                // A replacement equal to the byte already there would leave the text valid, so it
                // is skipped. For example, byte 13 of the first text is ':', so ':' is not tried
                // there.
                if (bad[i] == c || (i == 23 && (c == '+' || c == '-')))
                    continue;
                bad[i] = c;
                // The row name carries the original text, the byte index and the replacing byte in
                // hex, so every row name is distinct.
                QTest::addRow("%s, byte %lld is %02x", t.constData(), (long long)i, unsigned(quint8(c)))
                    << bad << false;
            }
    }
    // Each of these is wrong in one way: a month, day, hour, minute or second out of range, a
    // stray space, two fraction digits, no offset, an offset without colon, an unknown sign, or
    // nothing at all.
    for (const char* t :
         {"2026-13-13T11:28:17.123+08:00", "2026-00-13T11:28:17.123+08:00", "2026-12-32T11:28:17.123+08:00",
          "2026-12-00T11:28:17.123+08:00", "2026-12-13T24:28:17.123+08:00", "2026-12-13T11:60:17.123+08:00",
          "2026-12-13T11:28:61.123+08:00", "2026-12-13T11:28:17.123+08:00 ", "2026-12-13T11:28:17.12+08:00",
          "2026-12-13T11:28:17.123Z ", "2026-12-13T11:28:17.123", "2026-12-13T11:28:17.123+0800",
          "2026-12-13T11:28:17.123*08:00", ""})
        QTest::newRow(t) << QByteArray(t) << false;
}

void TestJournal::wallClockColumn()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    WallTime t;
    QCOMPARE(ParseWallTime(text, t), valid);
    if (!valid)
        return;
    const qint64 ms = t.ms;
    const int offset = t.offsetSec;
    // Qt's ISO reader rejects second 60, so that text is compared as :59 and one second is added.
    // A leap second therefore reads as the first second of the next minute.
    const QDateTime qt = QDateTime::fromString(
        QString::fromLatin1(text).replace(QStringLiteral(":60."), QStringLiteral(":59.")), Qt::ISODateWithMs);
    QVERIFY(qt.isValid());
    QCOMPARE(ms, qt.toMSecsSinceEpoch() + (text.contains(":60.") ? 1000 : 0));
    // Offsets are compared in seconds: 'Z' gives 0 and -09:30 gives -34200.
    QCOMPARE(offset, qt.offsetFromUtc());
}

// A result as the board shows it, read back as seconds (by the restore and
// by the results sheet alike); anything the board never shows is 0.
void TestJournal::resultAsSeconds_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("seconds");
    // Minutes and seconds: "123:59" is 123 × 60 + 59 = 7439. A leading minus applies to the whole
    // value, as in -0:03.
    QTest::newRow("0:00") << QStringLiteral("0:00") << 0;
    QTest::newRow("1:05") << QStringLiteral("1:05") << 65;
    QTest::newRow("123:59") << QStringLiteral("123:59") << 7439;
    QTest::newRow("-0:03 (a clock set back)") << QStringLiteral("-0:03") << -3;
    for (const char* bad : {"", "1:60", ":05", "1:", "abc", "1:05x", "x1:05", "1:0 5", "--1:05"})
        QTest::newRow(bad[0] ? bad : "empty") << QString::fromLatin1(bad) << 0;
}

void TestJournal::resultAsSeconds()
{
    QFETCH(QString, shown);
    QFETCH(int, seconds);
    QCOMPARE(SecondsOfShown(shown), seconds);
}

// The common script starts slot 1 at 0 ms and runs slot 2 from 2500 to 3700 ms. It ends at 6700 ms
// with slot 1 still running and slot 3 never started.
void TestJournal::replay_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");

    const QStringList common{QStringLiteral("run A"),     QStringLiteral("add A 1 7"), QStringLiteral("add A 2 8"),
                             QStringLiteral("add A 3 9"), QStringLiteral("start A 1"), QStringLiteral("wait 2500"),
                             QStringLiteral("start A 2"), QStringLiteral("wait 1200"), QStringLiteral("stop A 2"),
                             QStringLiteral("wait 3000")};
    // The killed run is dead on the same boot, so the steady clock gives 6700 ms, which shows as
    // 6.
    QTest::newRow("same boot") << (common + QStringList{QStringLiteral("kill A")})
                               << QStringLiteral("A count=3 | 1:7:7:running:6 | 2:8:8:stopped:0:01 | 3:9:9:waiting");
    QTest::newRow("after a reboot, from the wall clock")
        << (common + QStringList{QStringLiteral("reboot 60000")})
        << QStringLiteral("A count=3 | 1:7:7:running:66+ | 2:8:8:stopped:0:01 | 3:9:9:waiting");
    // The torn stop line is not believed, so slot 1 is still running as if nothing had been
    // appended.
    QTest::newRow("torn last line") << (common + QStringList{QStringLiteral("kill A"), QStringLiteral("tear")})
                                    << QStringLiteral(
                                           "A count=3 | 1:7:7:running:6 | 2:8:8:stopped:0:01 | 3:9:9:waiting");
    // Number and text are kept apart through a renumber; a stop followed by renumber leaves the
    // box waiting, and a stop followed by hide leaves it hidden.
    QTest::newRow("renumbered and hidden")
        << QStringList{QStringLiteral("run A"),
                       QStringLiteral("add A 1 7"),
                       QStringLiteral("add A 2 8"),
                       QStringLiteral("start A 1"),
                       QStringLiteral("wait 65000"),
                       QStringLiteral("stop A 1"),
                       QStringLiteral("renumber A 1 -16 -0x10"),
                       QStringLiteral("start A 2"),
                       QStringLiteral("stop A 2"),
                       QStringLiteral("hide A 2"),
                       QStringLiteral("add A 3 9"),
                       QStringLiteral("renumber A 3 12 +12"),
                       QStringLiteral("kill A")}
        << QStringLiteral("A count=3 | 1:-16:-0x10:waiting | 2:8:8:hidden | 3:12:+12:waiting");
    // 725400 ms is 12 minutes and 5.4 seconds, and the shown time drops the fraction.
    QTest::newRow("a stopped box keeps its time")
        << QStringList{QStringLiteral("run A"),       QStringLiteral("add A 1 7"), QStringLiteral("start A 1"),
                       QStringLiteral("wait 725400"), QStringLiteral("stop A 1"),  QStringLiteral("kill A")}
        << QStringLiteral("A count=1 | 1:7:7:stopped:12:05");

    // Expected offer for 30 boxes: slot 27 has run 4000 ms, slot 3 is hidden, and the rest wait.
    QString thirty = QStringLiteral("A count=30");
    for (int k = 1; k <= 30; ++k) {
        thirty += QStringLiteral(" | %1:%2:%2:").arg(k).arg(100 + k);
        thirty += k == 27 ? QStringLiteral("running:4") : k == 3 ? QStringLiteral("hidden") : QStringLiteral("waiting");
    }
    QTest::newRow("30 boxes") << QStringList{QStringLiteral("run A"),     QStringLiteral("many A 30"),
                                             QStringLiteral("hide A 3"),  QStringLiteral("start A 27"),
                                             QStringLiteral("wait 4000"), QStringLiteral("kill A")}
                              << thirty;

    // Two runs write into the same file in turns. A's slot 1 runs 3500 ms, and B's slot 2 is
    // stopped after 1500 ms.
    const QStringList two{QStringLiteral("run A"),      QStringLiteral("run B"),      QStringLiteral("add A 1 7"),
                          QStringLiteral("add B 1 50"), QStringLiteral("add B 2 51"), QStringLiteral("start A 1"),
                          QStringLiteral("start B 2"),  QStringLiteral("wait 1500"),  QStringLiteral("stop B 2"),
                          QStringLiteral("add A 2 8"),  QStringLiteral("wait 2000")};
    // The closed run B is not a candidate, so the dead run A is offered even though B wrote later.
    QTest::newRow("two runs interleaved, the other one closed")
        << (two + QStringList{QStringLiteral("kill A"), QStringLiteral("close B"), QStringLiteral("kill B")})
        << QStringLiteral("A count=2 | 1:7:7:running:3 | 2:8:8:waiting");
    // With both dead, B, the run opened second, is the one offered.
    QTest::newRow("two runs interleaved, both killed: the later one")
        << (two + QStringList{QStringLiteral("kill A"), QStringLiteral("kill B")})
        << QStringLiteral("B count=2 | 1:50:50:waiting | 2:51:51:stopped:0:01");
    // B's process is still in the table, so only A is a candidate.
    QTest::newRow("two runs interleaved, the other one still running")
        << (two + QStringList{QStringLiteral("kill A")})
        << QStringLiteral("A count=2 | 1:7:7:running:3 | 2:8:8:waiting");

    QTest::newRow("closed normally") << (common + QStringList{QStringLiteral("close A"), QStringLiteral("kill A")})
                                     << QStringLiteral("none");
    QTest::newRow("its process still runs") << common << QStringLiteral("none");
    // The recorded start no longer matches the process now holding the pid, so A is treated as
    // dead and offered.
    QTest::newRow("its process id taken by another process")
        << (common + QStringList{QStringLiteral("reuse A")})
        << QStringLiteral("A count=3 | 1:7:7:running:6 | 2:8:8:stopped:0:01 | 3:9:9:waiting");
    // A run that never added a box has nothing to offer.
    QTest::newRow("no box was added") << QStringList{QStringLiteral("run A"), QStringLiteral("kill A")}
                                      << QStringLiteral("none");
    // B's open line answers A's offer with "declined". B itself added nothing, so after B dies
    // nothing remains to offer.
    QTest::newRow("declined once, not offered again")
        << (common + QStringList{QStringLiteral("kill A"), QStringLiteral("run B declined"), QStringLiteral("kill B")})
        << QStringLiteral("none");
    // B restores at 16.7 s of A's count and is killed 5 s later. One boot throughout, so 21
    // without '+'.
    QTest::newRow("restored, killed again: the count goes on")
        << (common
            + QStringList{QStringLiteral("kill A"), QStringLiteral("wait 10000"), QStringLiteral("run B restored"),
                          QStringLiteral("wait 5000"), QStringLiteral("kill B")})
        << QStringLiteral("B count=3 | 1:7:7:running:21 | 2:8:8:stopped:0:01 | 3:9:9:waiting");
    // A ran 6.7 s; the reboot adds 30 s of wall time and B adds 5 s, giving 41. The '+' survives
    // because the restored group keeps crossedRestart.
    QTest::newRow("restored after a reboot, killed again on that boot")
        << (common
            + QStringList{QStringLiteral("reboot 30000"), QStringLiteral("run B restored"), QStringLiteral("wait 5000"),
                          QStringLiteral("kill B")})
        << QStringLiteral("B count=3 | 1:7:7:running:41+ | 2:8:8:stopped:0:01 | 3:9:9:waiting");
}

void TestJournal::replay()
{
    QFETCH(QStringList, script);
    QFETCH(QString, expected);
    // A new folder per row, so no row reads the journal of another.
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const QString& s : script) {
        world.step(s);
        // A failed QVERIFY inside step only leaves step, so the script is stopped here.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(world.offered(), expected);
}

void TestJournal::linesAreWholeAsciiAndFlushed()
{
    QTemporaryDir dir;
    World world;
    // The journal name is derived from the settings path and must land beside it in the same
    // folder.
    world.file = JournalFileNameFor(dir.filePath(QStringLiteral("timer.ini")));
    QCOMPARE(world.file, dir.filePath(QStringLiteral("timer-journal.csv")));
    for (const char* s :
         {"run A", "add A 1 7", "renumber A 1 7 7,\"%组", "start A 1", "wait 1500", "stop A 1", "hide A 1", "close A"})
        world.step(QString::fromUtf8(s));

    const QByteArray data = readFile(world.file);
    for (char c : data)
        QVERIFY2(c == '\n' || (c >= 0x20 && c < 0x7F), "only printable ASCII");
    QList<QByteArray> lines = data.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // ends with a line break
    // The header plus one line per event: open, add, renumber, start, stop, hide, close.
    QCOMPARE(lines.size(), 1 + 7);
    // The first line names the columns and the format.
    QCOMPARE(lines[0],
             QByteArray("time,run,event,slot,group,text,state,shown,elapsed_ms,started,stopped,boot,steady_ns,"
                        "pid,pid_start,note,name,limit_ms,contest,check,format=2"));
    QCOMPARE(lines[0], JournalHeader().trimmed());
    QStringList events;
    const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Data lines have 20 fields, one fewer than the header's names, whose last entry is the
        // format tag.
        const QList<QByteArray> f16 = lines[i].split(',');
        QCOMPARE(f16.size(), 20);
        QVERIFY2(iso.match(QString::fromLatin1(f16[0])).hasMatch(), f16[0].constData());
        QCOMPARE(f16[1], world.runs[QStringLiteral("A")].journal->RunId().toLatin1());
        QCOMPARE(f16[11], world.sys.boot.toLatin1());
        events << QString::fromLatin1(f16[2]);
    }
    QCOMPARE(events.join(u' '), QStringLiteral("open add renumber start stop hide close"));
    // The open line is stamped with the fake wall clock's starting time and its offset.
    QVERIFY(lines[1].startsWith("2026-12-13T09:30:00.000+08:00,"));
    // The operator's text goes in encoded and comes back as typed.
    QVERIFY(lines[3].contains(",7%2C%22%25%E7%BB%84,"));
    const QList<QByteArray> renumber = lines[3].split(',');
    QCOMPARE(renumber[5], QByteArray("7%2C%22%25%E7%BB%84"));
}

void TestJournal::stopLineIsTheResultsHistory()
{
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    // Slot 1 starts 1 s in and counts 2.5 s before the reboot. The reboot adds 20 s, and B then
    // stops the count 1.25 s after restoring.
    for (const char* s : {"run A", "add A 1 7", "wait 1000", "start A 1", "wait 2500", "reboot 20000", "run B restored",
                          "wait 1250", "stop B 1", "kill B"})
        world.step(QString::fromLatin1(s));
    const QList<QByteArray> lines = readFile(world.file).trimmed().split('\n');
    // Killing writes nothing, so the last two lines are B's restore and its stop.
    const QList<QByteArray> restore = lines[lines.size() - 2].split(',');
    const QList<QByteArray> stop = lines.last().split(',');
    QCOMPARE(restore[2], QByteArray("restore"));
    QCOMPARE(restore[15], QByteArray("restart")); // the count crossed a restart
    // The restore records the elapsed count so far: 2500 + 20000 = 22500 ms.
    QCOMPARE(restore[8], QByteArray("22500"));
    QCOMPARE(stop[2], QByteArray("stop"));
    QCOMPARE(stop[4], QByteArray("7"));
    QCOMPARE(stop[7], QByteArray("0:23")); // the time recorded
    // 22500 + 1250 = 23750 ms, shown as 0:23. The start stamp is 1 s after open, and the stop
    // stamp 23.75 s after that.
    QCOMPARE(stop[8], QByteArray("23750"));
    QCOMPARE(stop[9], QByteArray("2026-12-13T09:30:01.000+08:00"));  // started
    QCOMPARE(stop[10], QByteArray("2026-12-13T09:30:24.750+08:00")); // stopped
    QCOMPARE(stop[0], stop[10]);
    QCOMPARE(stop[15], QByteArray("restart"));
    QCOMPARE(world.offered(), QStringLiteral("B count=1 | 1:7:7:stopped:0:23"));
}

// The folder does not exist, so the first write is refused.
void TestJournal::refusedWriteIsReportedOnceAndTheRunIsNotOffered()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("gone"));
    World world;
    world.file = folder + QStringLiteral("/timer-journal.csv");
    QStringList failures;
    world.step(QStringLiteral("run A"));
    // Run A's refusal happened before this handler was set, so it does not appear in failures.
    Journal& j = *world.runs[QStringLiteral("A")].journal;
    QVERIFY(j.Failed());
    j.OnFailure = [&](const QString& m) { failures << m; };
    // A fresh journal reports its first refusal, and only that one.
    World w2;
    w2.file = world.file;
    Journal j2(w2.file, w2.clock, w2.sys);
    j2.OnFailure = [&](const QString& m) { failures << m; };
    Group g;
    g.slot = 1;
    g.number = 7;
    g.text = QStringLiteral("7");
    j2.Opened();
    // Three writes are refused in a row, yet only the first one is reported.
    j2.Added(g);
    g.state = GroupState::Running;
    j2.Started(g);
    QCOMPARE(failures, QStringList{QStringLiteral("Unable to write to ") + world.file});

    // The folder comes back: the run is marked lost, nothing else is kept,
    // and it is not offered later.
    QVERIFY(QDir().mkpath(folder));
    g.state = GroupState::Stopped;
    j2.Stopped(g);
    g.state = GroupState::Hidden;
    j2.Hidden(g);
    QCOMPARE(failures.size(), 1);
    const QList<QByteArray> lines = readFile(world.file).trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].split(',')[2], QByteArray("lost"));
    // With the process table empty the run would look dead; it is still not offered because it is
    // marked lost.
    w2.sys.processes.clear();
    QVERIFY(!RunToRestore(ReadJournalFile(world.file), w2.sys));
}

void TestJournal::fullDiskIsRefused()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    ManualClock clock;
    FakeSystem sys;
    // Opening /dev/full succeeds, but every write fails with no space left; the journal reports
    // this once and stays failed.
    Journal j(QStringLiteral("/dev/full"), clock, sys); // every write: no space left on device
    QStringList failures;
    j.OnFailure = [&](const QString& m) { failures << m; };
    Group g;
    g.slot = 1;
    g.number = 7;
    j.Opened();
    j.Added(g);
    QCOMPARE(failures, QStringList{QStringLiteral("Unable to write to /dev/full")});
    QVERIFY(j.Failed());
}

void TestJournal::tornLineDoesNotSwallowTheNext()
{
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    // After the tear, the add of slot 2 is written straight onto the torn bytes. Slot 2 is still
    // offered, slot 1 stays waiting, and exactly one line counts as bad.
    for (const char* s : {"run A", "add A 1 7", "tear", "add A 2 8", "kill A"})
        world.step(QString::fromLatin1(s));
    QCOMPARE(world.offered(), QStringLiteral("A count=2 | 1:7:7:waiting | 2:8:8:waiting"));
    QCOMPARE(ReadJournal(readFile(world.file)).badLines, 1);
}

void TestJournal::checkIsTheZipCrc32()
{
    // A line of a real run, its check computed elsewhere (zlib.crc32).
    const QByteArray line = "2026-12-13T09:30:00.000+08:00,62ab823cd91c,add,1,7,7,waiting,,,,,"
                            "0f3c2a11-aaaa-4bbb-8ccc-000000000001,1000000000000,7001,55,,aa89b8c2\n";
    QCOMPARE(ReadJournal(line).badLines, 0);
    QCOMPARE(ReadJournal(line).runs.value(0).groupCount, 1);
    QByteArray changed = line;
    changed.replace(",7,7,", ",8,8,");
    QCOMPARE(ReadJournal(changed).badLines, 1);
}

void TestJournal::checkIsTheZipCrc32AtEveryLength()
{
    // The check is computed in wide steps where the processor allows: lines
    // of every length up to a few hundred bytes (texts of 0..255 characters,
    // the longest the board writes) agree with the zip CRC-32 computed bit by
    // bit here.
    const auto zipCrc = [](QByteArrayView s) {
        // The same bit-by-bit CRC-32 as zipCheck, returned as a number; ~c equals c ^ 0xFFFFFFFF.
        quint32 c = 0xFFFFFFFFu;
        for (char ch : s) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    for (int n = 0; n <= 255; ++n) {
        // The text field grows from 0 to 255 bytes of one letter, so the checked body takes every
        // length in that span.
        const QByteArray text = "2026-12-13T09:30:00.000+08:00,62ab823cd91c,add,1,7,"
            + QByteArray(n, char('a' + n % 26)) + ",waiting,,,,,b,1,7001,55,";
        // The text ends with a comma, so the line has an empty field before the check.
        const QByteArray line = text + ',' + QByteArray::number(zipCrc(text), 16).rightJustified(8, '0') + '\n';
        QVERIFY2(ReadJournal(line).badLines == 0, line.constData());
        QCOMPARE(ReadJournal(line).runs.value(0).groupCount, 1);
        // One byte each at the start, the middle and just before the final comma is flipped
        // between '0' and '1'. Each flip must make the line bad.
        for (qsizetype at : {qsizetype(0), text.size() / 2, text.size() - 2}) {
            QByteArray changed = line;
            changed[at] = changed[at] == '0' ? '1' : '0';
            QVERIFY2(ReadJournal(changed).badLines == 1, changed.constData());
        }
    }
}

void TestJournal::processAlive()
{
    // Uses the real system: this test's own process, with its start and the current boot, must
    // count as alive.
    SystemInfo& real = SystemInfo::real();
    const qint64 me = real.processId();
    const qint64 start = real.processStart(me);
    QVERIFY(start > 0);
    QVERIFY(real.processAlive(me, start, real.bootId()));
    // The same pid with another start, another boot, or a pid not in use must each count as not
    // alive.
    QVERIFY(!real.processAlive(me, start + 1, real.bootId()));            // the id, reused
    QVERIFY(!real.processAlive(me, start, QStringLiteral("other-boot"))); // another boot
    QVERIFY(!real.processAlive(0x3fffffff, start, real.bootId()));        // no such process
    // A boot id is expected to be 36 characters long, as a UUID in text form is.
    QCOMPARE(real.bootId().size(), 36);
}

void TestJournal::onlyARegularFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a folder") << "folder";
}

void TestJournal::onlyARegularFileIsRead()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer-journal.csv"));
    const QByteArray name = QFile::encodeName(file);
    // A FIFO would block open() for reading until a writer appears, a link to /dev/zero would give
    // endless bytes, and a folder cannot be read as a file.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    else if (kind == QLatin1String("zero"))
        QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
    else
        QCOMPARE(::mkdir(name.constData(), 0755), 0);

    // Reading comes back at once with nothing, whichever reader; a reader
    // that waits in open() on the FIFO is let go before the test fails.
    auto reading = std::async(std::launch::async, [&] {
        const JournalReading tail = ReadJournalTail(file);
        const JournalReading all = ReadJournalFile(file);
        return std::make_pair(tail.runs.size() + all.runs.size(), tail.bytesRead + all.bytesRead);
    });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the FIFO for writing without blocking succeeds only while a reader waits in
        // open(). That lets a stuck reader go, so the future can finish before the test fails.
        while (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QFAIL("reading the journal blocked");
    }
    // Both readers must find no run and read no bytes.
    QCOMPARE(reading.get(), std::make_pair(qsizetype(0), qint64(0)));

    // Writing is refused, without blocking and without writing into it.
    ManualClock clock;
    FakeSystem sys;
    Journal journal(file, clock, sys);
    QStringList failures;
    journal.OnFailure = [&](const QString& m) { failures << m; };
    auto writing = std::async(std::launch::async, [&] { journal.Opened(); });
    QVERIFY2(writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready, "writing blocked");
    // Opening for writing is refused with one report.
    QCOMPARE(failures, QStringList{QStringLiteral("Unable to write to ") + file});
    struct stat st { };
    // The path is checked with lstat so that a link is seen as itself; it must still be the link
    // or FIFO the test made, not replaced by a file.
    QCOMPARE(::lstat(name.constData(), &st), 0);
    QCOMPARE(S_ISLNK(st.st_mode), kind == QLatin1String("zero"));
    QCOMPARE(S_ISFIFO(st.st_mode), kind == QLatin1String("fifo"));
}

void TestJournal::implausibleFieldMakesTheLineInvalid_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("then");
    QTest::addColumn<QString>("expected");
    // The tampered line is the start of slot 1. When it is not believed, the box stays waiting,
    // which is what ignored expects.
    const QString ignored = QStringLiteral("A count=1 | 1:7:7:waiting"); // the start line is not believed
    // Columns follow the header: 0 time, 5 text, 8 elapsed_ms, 9 started, 12 steady_ns, 13 pid, 14
    // pid_start. withField recomputes the check, so only plausibility decides.
    QTest::newRow("text of 255 characters") << 5 << QByteArray(255, 'x') << QStringList()
                                            << QStringLiteral("A count=1 | 1:7:%1:running:3").arg(QString(255, u'x'));
    // Each character takes nine encoded bytes, yet 255 characters are still allowed: the limit
    // counts decoded characters.
    QTest::newRow("text of 255 Chinese characters")
        << 5 << QByteArray("%E7%BB%84").repeated(255) << QStringList()
        << QStringLiteral("A count=1 | 1:7:%1:running:3").arg(QString(255, QChar(0x7EC4)));
    QTest::newRow("text of 256 characters") << 5 << QByteArray(256, 'x') << QStringList() << ignored;
    QTest::newRow("text of 5 MB") << 5 << QByteArray(5 << 20, 'x') << QStringList() << ignored;
    QTest::newRow("text with a broken %XX") << 5 << QByteArray("7%E") << QStringList() << ignored;
    QTest::newRow("elapsed_ms near the largest") << 8 << QByteArray("9223372036854775") << QStringList() << ignored;
    QTest::newRow("elapsed_ms negative") << 8 << QByteArray("-5000") << QStringList() << ignored;
    QTest::newRow("steady_ns near the smallest")
        << 12 << QByteArray("-9223372036854775000") << QStringList() << ignored;
    QTest::newRow("steady_ns beyond 50 years") << 12 << QByteArray("9223372036854775000") << QStringList() << ignored;
    QTest::newRow("started in year 0001, after a reboot")
        << 9 << QByteArray("0001-01-01T00:00:00.000+08:00") << QStringList{QStringLiteral("reboot 60000")} << ignored;
    QTest::newRow("started a day before 1970, after a reboot")
        << 9 << QByteArray("1969-12-30T23:59:59.999Z") << QStringList{QStringLiteral("reboot 60000")} << ignored;
    QTest::newRow("written a day before 1970")
        << 0 << QByteArray("1969-12-30T23:59:59.999Z") << QStringList() << ignored;
    // A clock not set yet (1970) or set wrong (a year ahead) is still a
    // clock: the line is the journal's. After a reboot the count is taken
    // from the wall clock, never from a moment after now.
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 31, 3), Qt::OffsetFromUTC, 8 * 3600); // after the reboot
    QTest::newRow("started in 1999, after a reboot")
        << 9 << QByteArray("1999-12-31T23:59:59.000+08:00") << QStringList{QStringLiteral("reboot 60000")}
        << QStringLiteral("A count=1 | 1:7:7:running:%1+")
               .arg(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, 8 * 3600).secsTo(at));
    // A start after now counts from now, giving 0 rather than a negative count.
    QTest::newRow("started in year 9999, after a reboot")
        << 9 << QByteArray("9999-12-31T23:59:59.999+08:00") << QStringList{QStringLiteral("reboot 60000")}
        << QStringLiteral("A count=1 | 1:7:7:running:0+");
    QTest::newRow("written in year 9999") << 0 << QByteArray("9999-12-31T23:59:59.999+08:00") << QStringList()
                                          << QStringLiteral("A count=1 | 1:7:7:running:3");
    // A machine without a clock battery writes 1970 until its clock is set:
    // those lines are the board's all the same.
    QTest::newRow("written in 1970") << 0 << QByteArray("1970-01-01T00:05:00.000+08:00") << QStringList()
                                     << QStringLiteral("A count=1 | 1:7:7:running:3");
    QTest::newRow("started in 1970") << 9 << QByteArray("1970-01-01T00:05:00.000Z") << QStringList()
                                     << QStringLiteral("A count=1 | 1:7:7:running:3");
    QTest::newRow("pid 0") << 13 << QByteArray("0") << QStringList() << ignored;
    // Numbers are read by hand: a byte out of place anywhere in a long one,
    // just below '0' or above '9', makes it no number.
    QTest::newRow("process start of 16 digits")
        << 14 << QByteArray("1000000000000000") << QStringList() << QStringLiteral("A count=1 | 1:7:7:running:3");
    QTest::newRow("process start with a letter among eight digits")
        << 14 << QByteArray("10000000x0000000") << QStringList() << ignored;
    QTest::newRow("pid of eight bytes, one a colon") << 13 << QByteArray("0123:567") << QStringList() << ignored;
    QTest::newRow("steady_ns ending in a slash") << 12 << QByteArray("123456789/") << QStringList() << ignored;
    // From 09:29:00 to 09:31:03 is 123 s, counted from the wall clock because of the reboot.
    QTest::newRow("started a minute earlier, after a reboot")
        << 9 << QByteArray("2026-12-13T09:29:00.000+08:00") << QStringList{QStringLiteral("reboot 60000")}
        << QStringLiteral("A count=1 | 1:7:7:running:123+");
}

void TestJournal::implausibleFieldMakesTheLineInvalid()
{
    QFETCH(int, column);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, then);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const char* step : {"run A", "add A 1 7", "start A 1", "wait 3000", "kill A"})
        world.step(QString::fromLatin1(step));
    QList<QByteArray> lines = readFile(world.file).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    // The last line is the start of slot 1, the line each row tampers with.
    QVERIFY(lines.last().contains(",start,1,7,"));
    // join adds the line breaks back, so the rewritten line must not carry its own.
    lines.last() = withField(lines.last(), column, value).trimmed();
    writeFile(world.file, lines.join('\n') + '\n');
    for (const QString& step : then)
        world.step(step);
    QCOMPARE(world.offered(), expected);
    // Exactly one bad line when the line was rejected, and none when it was believed.
    QCOMPARE(ReadJournalFile(world.file).badLines, expected == QLatin1String("A count=1 | 1:7:7:waiting") ? 1 : 0);
}

void TestJournal::startReadsTheEndOnly()
{
    // Years of history (closed runs), then a run that died.
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const char* step : {"run X", "add X 1 5", "start X 1", "wait 1000", "stop X 1", "close X", "kill X"})
        world.step(QString::fromLatin1(step));
    const QByteArray history = readFile(world.file);
    // The header is cut off so that the repeated block holds only run X's lines.
    const QByteArray lines = history.mid(JournalHeader().size());
    // About 40 MiB of repeats: 40 << 20 bytes divided by the size of one block.
    writeFile(world.file, history + lines.repeated(int((40 << 20) / lines.size())));
    for (const char* step : {"run A", "add A 1 7", "start A 1", "wait 3000", "kill A"})
        world.step(QString::fromLatin1(step));

    const JournalReading tail = ReadJournalTail(world.file);
    // The start must read no more than 2 MiB of the file to find the run.
    QVERIFY2(tail.bytesRead <= 2 << 20, qPrintable(QString::number(tail.bytesRead)));
    QVERIFY(tail.data.size() <= 2 << 20);
    QCOMPARE(world.offered(), QStringLiteral("A count=1 | 1:7:7:running:3"));
    // The whole history is still there for whoever reads all of it.
    const JournalReading all = ReadJournalFile(world.file);
    QCOMPARE(all.bytesRead, QFileInfo(world.file).size());
    // The repeated lines all carry X's run id, so reading the whole file finds just X and A.
    QCOMPARE(all.runs.size(), 2);
    QCOMPARE(all.badLines, 0);
}

void TestJournal::runBegunLongAgoIsReadWhole_data()
{
    QTest::addColumn<int>("gapMiB");
    QTest::addColumn<QString>("expected");
    // A's slot 1 ran 2 s before stopping, and slot 2 ran 4 s before the kill.
    QTest::newRow("begun 3 MiB back") << 3 << QStringLiteral("A count=2 | 1:7:7:stopped:0:02 | 2:8:8:running:4");
    QTest::newRow("begun 20 MiB back: beyond what the start reads") << 20 << QStringLiteral("none");
}

void TestJournal::runBegunLongAgoIsReadWhole()
{
    QFETCH(int, gapMiB);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const char* step : {"run A", "add A 1 7", "add A 2 8", "start A 1", "run X", "add X 1 5", "close X"})
        world.step(QString::fromLatin1(step));
    // Other runs write for a long while (whole lines of a closed run).
    const QByteArray all = readFile(world.file);
    // Backing up 42 bytes from X's open event reaches the start of that line: a 29-character time,
    // a comma and a 12-character run id, as in these lines.
    const QByteArray other = all.mid(all.indexOf(",open,", all.indexOf(",open,") + 1) - 42);
    QVERIFY(other.startsWith("2026-") && other.contains(",close,"));
    // About gapMiB MiB of X's whole lines go between A's first lines and its later ones.
    writeFile(world.file, all + other.repeated(int((qint64(gapMiB) << 20) / other.size())));
    for (const char* step : {"wait 2000", "stop A 1", "start A 2", "wait 4000", "kill A"})
        world.step(QString::fromLatin1(step));
    QCOMPARE(world.offered(), expected);
}

void TestJournal::oneCopyOffersARun_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");
    const QStringList died{QStringLiteral("run A"), QStringLiteral("add A 1 7"), QStringLiteral("start A 1"),
                           QStringLiteral("kill A")};
    // B still lives and holds its claim, so C is offered nothing.
    QTest::newRow("two copies start at once") << (died + QStringList{"offer B", "offer C"}) << "B:A C:none";
    QTest::newRow("the first one dies before the answer")
        << (died + QStringList{"offer B", "kill B", "offer C"}) << "B:A C:A";
    QTest::newRow("the first one answered, then died")
        << (died + QStringList{"offer B declined", "kill B", "offer C"}) << "B:A C:none";
}

void TestJournal::oneCopyOffersARun()
{
    QFETCH(QStringList, script);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const QString& step : script)
        world.step(step);
    QCOMPARE(world.claims.join(u' '), expected);
}

void TestJournal::latestStopsOfTheRunOffered_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");
    const QStringList a{QStringLiteral("run A"),          QStringLiteral("add A 1 7"), QStringLiteral("add A 2 8"),
                        QStringLiteral("start A 1"),      QStringLiteral("wait 1000"), QStringLiteral("stop A 1"),
                        QStringLiteral("renumber A 1 9"), QStringLiteral("start A 2"), QStringLiteral("wait 2000"),
                        QStringLiteral("stop A 2")};
    // Stops are keyed by group number: group 7 keeps 0:01 after slot 1 is renumbered to 9.
    QTest::newRow("its own stops") << (a + QStringList{"kill A"}) << "7=0:01 8=0:02";
    QTest::newRow("a later stop of 8 by another run")
        << (a + QStringList{"run B", "add B 1 8", "start B 1", "wait 5000", "stop B 1", "close B", "kill A"})
        << "7=0:01";
}

void TestJournal::latestStopsOfTheRunOffered()
{
    QFETCH(QStringList, script);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    World world;
    world.file = dir.filePath(QStringLiteral("timer-journal.csv"));
    for (const QString& step : script)
        world.step(step);
    const auto offer = RunToRestore(ReadJournalTail(world.file), world.sys);
    QVERIFY(offer);
    QStringList stops;
    for (const auto& [group, shown] : offer->latestStops)
        stops << QString::number(group) + u'=' + shown;
    QCOMPARE(stops.join(u' '), expected);
}

// The tests need no window system, so the test main creates no GUI application.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
