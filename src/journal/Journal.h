#pragma once
// The journal: timer-log.csv beside timer.ini, one ASCII line per event of
// the board (a run opening, a group added, started, stopped, renumbered,
// hidden, the run closing), never rewritten, only appended to. It is the
// history of every result, and it lets the next start put back the board of
// a run that ended without the close question (a crash, a kill, a power
// cut), running counts included.
//
// Columns, in this order (the header line names them):
//   time       wall clock when the line was written, ISO 8601 with
//              milliseconds and the offset from UTC
//   run        the run's identifier (random, one per start of the program)
//   event      open, add, start, stop, renumber, hide, restore, close, lost,
//              contest (a new contest begins: the results sheet shows the
//              stops after the last such line; the board ignores it)
//   slot       the box's grid slot, 1 = top left, 6 to a row
//   group      the group number
//   text       the number label's text (%XX for bytes outside plain ASCII
//              and for % , ")
//   state      the box after the event: waiting, running, stopped, hidden
//   shown      the time the box shows when stopped (the result recorded)
//   elapsed_ms milliseconds counted since the start (start, stop, restore)
//   started    wall clock of the start of the count
//   stopped    wall clock of the stop
//   boot       the boot identifier of the machine
//   steady_ns  the steady clock the timers count on (CLOCK_BOOTTIME)
//   pid        the process of the run
//   pid_start  that process's start, in clock ticks since the boot
//   note       restart: the count went on across a restart of the machine
//              (taken from the wall clock); on open lines restored=<run> or
//              declined=<run> when the previous run was offered
//   check      CRC-32 of the line before this column, 8 hex digits: a line
//              cut short or damaged fails it and is ignored
//
// Every line is appended with one write under the lock of the folder (the
// one timer.ini uses) and flushed to the disk before the board shows the
// action done, so two copies of the program in one folder interleave whole
// lines. A reader ignores any line that is not whole (the last one, when
// the machine died writing it) or fails its check.
#include "system/Clock.h"
#include "system/SystemInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// timer-log.csv in the folder of the given settings file.
QString JournalFileNameFor(const QString& iniFileName);

enum class JournalState { None, Waiting, Running, Stopped, Hidden };

// One box of a run as the journal last saw it.
struct JournalBox {
    int slot = 0; // 1-based
    qint32 group = 0;
    QString text;
    JournalState state = JournalState::Waiting;
    QString shown;      // stopped: the time shown
    qint32 seconds = 0; // stopped: the count
    // Running: where the count began, on the steady clock of boot.
    QString boot;
    qint64 startSteadyNs = 0;
    qint64 startWallMs = 0; // ms since the epoch
    bool crossedRestart = false;
};

// One run of the program as the journal tells it.
struct JournalRun {
    QString run;
    qint64 pid = 0;
    qint64 pidStart = -1;
    QString boot;
    bool closed = false; // ended through the close question
    bool lost = false;   // the journal could not be written during the run
    int groupCount = 0;  // boxes added, hidden ones included
    // In slot order; a slot never added is absent. Filled by RunToRestore
    // and BoxesOf; ReadJournal keeps only each box's last line (boxLines,
    // pointing into the reading's data).
    QList<JournalBox> boxes;
    QList<QByteArrayView> boxLines;
    // Filled by RunToRestore: the groups whose latest stop in the journal is
    // one of this run's, with the time it recorded (what timer.ini should
    // hold for them).
    QList<std::pair<qint32, QString>> latestStops;
};

// A start that offers a run to restore says so first ("offer" line): while
// its process lives, no other start offers that run.
struct JournalClaim {
    qint64 pid = 0;
    qint64 pidStart = -1;
    QString boot;
};

struct JournalReading {
    QByteArray data;                     // the journal's text, which boxLines point into
    QList<JournalRun> runs;              // in the order they opened
    QSet<QString> offered;               // runs a later run has already offered to restore
    int badLines = 0;                    // lines ignored: torn, or not of this journal
    QHash<QString, JournalClaim> claims; // run -> the start offering it
    QSet<QString> partial;               // runs not read whole (never offered)
    qint64 bytesRead = 0;                // of the file
};

// Replays journal text or the journal file (a file that cannot be read
// gives no runs). A line is read only when whole, its check right and every
// field one the board could have written: texts of at most 255 characters,
// numbers in their ranges, times from 1970 to a day past nowMs (the wall
// clock, ms since the epoch; the real one when not given). Only a regular
// file is read (a FIFO or device at the name gives no runs at once), in
// blocks, a line longer than the board writes dropped as it is met.
JournalReading ReadJournal(const QByteArray& data);
JournalReading ReadJournal(const QByteArray& data, qint64 nowMs);
JournalReading ReadJournalFile(const QString& fileName);
JournalReading ReadJournalFile(const QString& fileName, qint64 nowMs);
// What the start needs, at the same cost for a journal of a day or of
// years: read from the end, the last MiB of lines (the latest runs), and
// further back only the lines of a run met there that did not end, up to
// its beginning, 16 MiB at most; memory stays within that whatever the file
// holds. Runs not read whole are in partial and never offered.
JournalReading ReadJournalTail(const QString& fileName, qint64 nowMs);
// The boxes of a run of a reading, while the reading lives.
QList<JournalBox> BoxesOf(const JournalRun& run);

// The run to offer for restoring: the most recent one that did not end
// through the close question, has boxes, was not offered before (nor is
// being offered by a copy that still runs), and whose process is gone.
std::optional<JournalRun> RunToRestore(const JournalReading& reading, const SystemInfo& system);

// One line of the journal, read the way ReadJournal reads it, its columns
// pointing into the text it came from. For the results sheet, which wants
// every stop rather than each box's last state.
struct JournalLine {
    QByteArrayView time, run, event; // event: the column's text ("stop", ...)
    int slot = 0;                    // box events only
    qint32 group = 0;
    QByteArrayView text, state, shown, elapsedMs, started, stopped, note;
};
enum class JournalLineKind {
    Line,   // a line that passed the reader's checks
    Header, // the header line or an empty line: nothing
    Bad,    // torn, failing its check, or not of this journal (ReadJournal's badLines)
};
// line: without its line break ('\n'; a '\r' before it is dropped). nowMs:
// the wall clock now (ms since the epoch), for the check that no time lies
// beyond tomorrow; a reader of many lines reads the clock once for all.
JournalLineKind ParseJournalLine(QByteArrayView line, JournalLine& out, qint64 nowMs);
// A wall-clock column: ms since the epoch and the writer's offset from UTC.
bool ParseJournalTime(QByteArrayView text, qint64& msSinceEpoch, int& offsetSec);
// A result as the board shows it, "m:ss" (or "-m:ss"), as seconds; 0 for
// anything else.
qint32 SecondsOfShown(QStringView shown);
// Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
void CivilFromDays(qint64 days, qint64& year, unsigned& month, unsigned& day);
// The text and shown columns in their %XX form, decoded.
QString DecodeJournalText(QByteArrayView text);

// Where a running box's count goes on from now: on the same boot from its
// steady-clock start; after a restart from its wall-clock start.
struct CountStart {
    qint64 steadyNs = 0; // on this boot's steady clock
    bool crossedRestart = false;
};
CountStart CountStartNow(const JournalBox& box, const QString& bootNow, qint64 steadyNowNs, qint64 wallNowMs);

// The writer of one run. No event raises: the first refused write calls
// OnFailure with "Unable to write to <file>" and the journal keeps nothing
// more of the run, only marks it lost as soon as it can.
class Journal {
public:
    Journal(QString fileName, Clock& clock, SystemInfo& system = SystemInfo::real());

    const QString& FileName() const { return m_fileName; }
    const QString& RunId() const { return m_run; }
    bool Failed() const { return m_failed; }

    std::function<void(const QString& message)> OnFailure;

    // The run opens; decision is empty, or restored=<run> / declined=<run>.
    // Restored boxes follow the open line in the same write; a running
    // one's startSteadyNs is on this boot's clock.
    void Opened(const QString& decision = QString(), const QList<JournalBox>& restored = {});
    void Added(int slot, qint32 group, const QString& text);
    void Started(int slot, qint32 group, const QString& text);
    void Stopped(int slot, qint32 group, const QString& text, const QString& shown, qint32 seconds);
    void Renumbered(int slot, qint32 group, const QString& text);
    void Hidden(int slot, qint32 group, const QString& text, const QString& shown);
    void Closed();
    // A new contest begins (the results sheet's "新比赛"); a run may write
    // only this line.
    void NewContest();

    // This start offers run to restore (the claim other starts respect).
    void Offered(const QString& run);

    // Under the journal's lock: reads what the start needs, finds the run to
    // offer and claims it with an offer line, so that of two copies started
    // at once only one offers it. Nothing when the lock cannot be had.
    std::optional<JournalRun> ClaimRunToRestore();

    // Appends whole lines with one write, flushed to the disk, under the
    // folder lock; raises WriteError when refused. The file gets its
    // header when it is new.
    static void Append(const QString& fileName, const QByteArray& lines);
    static const QByteArray& Header();

private:
    struct Line;
    QByteArray format(const Line& line) const;
    void write(const QByteArray& lines);

    struct StartMark {
        qint64 steadyNs = 0;
        qint64 wallMs = 0;
        bool crossedRestart = false;
    };

    QString m_fileName;
    Clock& m_clock;
    SystemInfo& m_system;
    QString m_run;
    QString m_boot;
    qint64 m_pid = 0;
    qint64 m_pidStart = -1;
    bool m_failed = false;
    bool m_lostMarked = false;
    QHash<int, StartMark> m_starts;
};
