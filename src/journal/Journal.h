#pragma once
// The journal: timer-journal.csv beside timer.ini, one ASCII line per event
// of the board (a run opening, a group added, started, stopped, renumbered,
// hidden, the run closing), never rewritten, only appended to. It is the
// history of every result, and it lets the next start put back the board of
// a run that ended without the close question (a crash, a kill, a power
// cut), running counts included. Its lines: JournalFormat.h.
//
// Earlier versions of the program kept the same lines under fixed columns
// in timer-log.csv, and took a line with another number of columns for a
// damaged one: this program never writes there (so that they never meet a
// line they cannot read), and reads that journal before its own, as the
// earlier history.
//
// Every line is appended with one write under the lock of the folder (the
// one timer.ini uses) and flushed to the disk before the board shows the
// action done, so two copies of the program in one folder interleave whole
// lines. A reader ignores any line that is not whole (the last one, when
// the machine died writing it) or fails its check.
#include "journal/JournalFormat.h"
#include "model/Group.h"
#include "system/Clock.h"
#include "system/FileLock.h"
#include "system/SystemInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// timer-journal.csv in the folder of the given settings file.
QString JournalFileNameFor(const QString& iniFileName);
// timer-log.csv beside a journal, which earlier versions of the program
// kept; empty when that is the journal's own name.
QString EarlierJournalFileNameFor(const QString& journalFileName);
// timer-board-id beside a journal: the board's identifier on a contest
// server, which tells its lines apart from every other board's.
inline constexpr char kBoardIdFileName[] = "timer-board-id";
QString BoardIdFileFor(const QString& journalFileName);

// One run of the program as the journal tells it.
struct JournalRun {
    QString run;
    qint64 pid = 0;
    qint64 pidStart = -1;
    QString boot;
    bool closed = false; // ended through the close question
    bool lost = false;   // the journal could not be written during the run
    int groupCount = 0;  // boxes added, hidden ones included
    // Filled by RunToRestore: the groups in slot order (a slot never added
    // is absent), a running one's startNs on the steady clock of boot; and
    // the groups whose latest stop in the journal is one of this run's,
    // with the time it recorded (what timer.ini should hold for them).
    QList<Group> groups;
    QList<std::pair<qint32, QString>> latestStops;

    // While reading: each slot's last line and the columns it is read by
    // (an index into JournalReading::columns).
    struct Line {
        QByteArrayView text;
        int columns = 0;
    };
    QList<Line> boxLines;
};

// A start that offers a run to restore says so first ("offer" line): while
// its process lives, no other start offers that run.
struct JournalClaim {
    qint64 pid = 0;
    qint64 pidStart = -1;
    QString boot;
};

struct JournalReading {
    QList<QByteArray> data;              // the text read, which the lines point into
    QList<JournalRun> runs;              // in the order they opened
    QSet<QString> offered;               // runs a later run has already offered to restore
    int badLines = 0;                    // lines ignored: torn, or not of a journal
    QHash<QString, JournalClaim> claims; // run -> the start offering it
    QSet<QString> partial;               // runs not read whole (never offered)
    qint64 bytesRead = 0;                // of the files
    // The columns of the lines read, and each group's latest stop: the run
    // (an index into runs) and its line.
    QList<std::shared_ptr<const JournalColumns>> columns;
    QHash<qint32, std::pair<int, JournalRun::Line>> latestStop;
    QList<qint32> stopOrder; // the groups stopped, in the order first met
};

// Replays journal text or the journal file (a file that cannot be read
// gives no runs). Only a regular file is read (a FIFO or device at the name
// gives no runs at once), in blocks, a line longer than any journal writes
// dropped as it is met.
JournalReading ReadJournal(const QByteArray& data);
JournalReading ReadJournalFile(const QString& fileName);
// What the start needs, at the same cost for a journal of a day or of
// years: of the earlier journal beside it and then of the journal itself,
// read from the end, the last 256 KiB of lines (the latest runs), and
// further back only the lines of a run met there that did not end, up to
// its beginning, 16 MiB at most; memory stays within that whatever the
// files hold. Runs not read whole are in partial and never offered.
JournalReading ReadJournalTail(const QString& journalFileName);

// The run to offer for restoring: the most recent one that did not end
// through the close question, has boxes, was not offered before (nor is
// being offered by a copy that still runs), and whose process is gone.
std::optional<JournalRun> RunToRestore(const JournalReading& reading, const SystemInfo& system);

// Where a running group's count goes on from now: on the boot it counted
// on, from its steady-clock start; after a restart from its wall-clock
// start.
struct CountStart {
    qint64 steadyNs = 0; // on this boot's steady clock
    bool crossedRestart = false;
};
CountStart CountStartNow(const Group& group, const QString& groupBoot, const QString& bootNow, qint64 steadyNowNs,
                         qint64 wallNowMs);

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
    // Restored groups follow the open line in the same write; a running
    // one's startNs is on this boot's clock.
    void Opened(const QString& decision = QString(), const QList<Group>& restored = {});
    // A group's event, the group as the event left it.
    void Added(const Group& group);
    void Started(const Group& group);
    void Stopped(const Group& group);
    void Renumbered(const Group& group);
    void Hidden(const Group& group);
    // Events of several groups at one instant (started or stopped
    // together): their lines in one write, all with the same time.
    void Together(const QList<std::pair<JournalEvent, Group>>& events);
    void Closed();
    // A new contest begins (the results sheet's "新比赛"), named name (none:
    // shown by its number); a run may write only this line.
    void NewContest(const QString& name = QString());
    // The contest numbered contest (from 0, in the order the journal begins
    // them) is called name from now on.
    void RenameContest(int contest, const QString& name);
    // The contest numbered contest is no longer listed; a reader takes this
    // only for a contest without a stop (see ContestResults).
    void DeleteContest(int contest);
    // The current contest names teams (one write for all): number -> name,
    // an empty name taking the number's name away; a run may write only
    // these lines.
    void NameTeams(const QList<std::pair<qint32, QString>>& teams);
    // The current contest's time limit in milliseconds, 0 for none.
    void SetLimit(qint64 limitMs);

    // The note written on the contest's lines (contest, rename, delete, team,
    // limit) from now on: "share" for one the contest server is to share
    // with every room, "shared=<id>" for one taken from the server.
    void SetFactNote(const QString& note) { m_factNote = note; }

    // This start offers run to restore (the claim other starts respect).
    void Offered(const QString& run);

    // Under the journal's lock: reads what the start needs, finds the run to
    // offer and claims it with an offer line, so that of two copies started
    // at once only one offers it. Nothing when the lock cannot be had.
    std::optional<JournalRun> ClaimRunToRestore();

    // Appends the lines of entries with one write, flushed to the disk,
    // under the folder lock, in the columns of the journal's first line;
    // raises WriteError when refused. The file gets its header when new.
    static void Append(const QString& fileName, const QList<JournalEntry>& entries);

private:
    JournalEntry entry(JournalEvent event) const;
    JournalEntry entry(JournalEvent event, const Group& group) const;
    // The line of a group's event on the clock readings of base.
    static JournalEntry withGroup(JournalEntry base, JournalEvent event, const Group& group);
    void write(const QList<JournalEntry>& entries);

    QString m_fileName;
    Clock& m_clock;
    SystemInfo& m_system;
    QString m_run;
    QString m_boot;
    qint64 m_pid = 0;
    qint64 m_pidStart = -1;
    QString m_factNote;
    bool m_failed = false;
    bool m_lostMarked = false;
    // Between the lines of a run the folder's lock file stays: a line then
    // changes nothing in the folder but the journal (and is made durable as
    // fast as a bare write and flush). It goes with the journal.
    std::optional<FileLock::KeepLockFile> m_keepLock;
};
