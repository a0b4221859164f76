#pragma once
// The results of the contests in the journal, without widgets: every stop
// line becomes a row of its contest, and each group's last stop in the
// contest is ranked, shortest time first (equal times share a rank), as
// timer.ini keeps the last time of a group. A "contest" line of the journal
// ends one contest and begins the next; the stops before the first such line
// are the first contest.
//
// A contest has a name ("contest" and "rename" lines; an older journal's
// contests have none and are shown by their number, "第2场比赛"), and a
// contest without a stop may be deleted ("delete" line): it stays in the
// numbering but is no longer listed. Deleting the current contest makes the
// latest one before it that is listed the current one again: the lines after
// belong to it. A delete line of a contest that has a stop, or of the only
// contest listed, is passed over: nothing with a result is ever deleted.
//
// A group is a box of the board with its number: two boxes the operator
// gave the same number are two groups, each ranked (told apart by their
// slots); a later run of the program that stops the number again replaces
// what the runs before it stopped of that number, as timer.ini does.
//
// A contest also knows the teams' names by number ("team" lines) and a time
// limit ("limit" lines), each as its latest line says: every row of the
// contest shows its number's name as the contest names it now, and is over
// when its result is past the limit.
//
// ContestResults reads the journal in pieces of whole lines, so a window can
// follow the file as the board appends to it: a line is read once, and a
// line that fails its check is counted in BadLines() the way the restore
// counts it.
#include "journal/JournalFormat.h"
#include "model/Group.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>

struct ResultRow {
    enum Note : quint8 {
        Restored = 1,   // the count came back after a crash (a restored box)
        Restart = 2,    // the count went on across a restart of the machine
        Superseded = 4, // the group stopped again later in the contest
        SameNumber = 8, // another box of the board had the same number
    };

    Group group;       // as its stop left it: its result, its start and stop
    QString room;      // the room whose board stopped it, for the rooms' sheet; empty for this board's own
    int contest = 0;   // 0-based
    int rank = 0;      // 0: not ranked (a later stop of the group counts)
    quint8 notes = 0;  // Note bits
    bool over = false; // the result is past the contest's time limit
    qint64 order = 0;  // the line's place among the journal's stops
    int board = 0;     // the board it was stopped on (runs joined by a restore are one)
};

// Rows are moved in memory as they are (a long journal grows the list often).
Q_DECLARE_TYPEINFO(ResultRow, Q_RELOCATABLE_TYPE);

struct ContestInfo {
    WallTime began;   // its contest line (none for the first)
    int firstRow = 0; // rows of a contest are consecutive in Rows()
    int rowCount = 0;
    QHash<qint32, QString> names; // the teams' names by number
    qint64 limitMs = 0;           // its time limit, 0 for none
    QString name;                 // empty: none given
    bool deleted = false;         // no longer listed
    bool stopped = false;         // has a stop (read by FactsOnly too, without rows)
};

class ContestResults {
public:
    ContestResults();
    // Only the contests and their names and limits, no rows: lines that are
    // neither team, limit nor contest lines are passed over unread, but for
    // a contest's first stop (whether it may be deleted).
    static ContestResults FactsOnly();
    bool IsFactsOnly() const { return m_factsOnly; }
    // Once *flag is true, what is fed is passed over unread (a reading on
    // another thread that nobody waits for any more).
    void StopWhen(const std::atomic<bool>* flag) { m_stop = flag; }

    // Reads the whole lines of data (each ending in '\n') of one journal,
    // with reader, which knows its columns; returns how many bytes that
    // took: what follows the last '\n' is left for a later call. rank: false
    // when more is fed at once; then Rank() after the last piece.
    qsizetype Feed(QByteArrayView data, JournalLineReader& reader, bool rank = true);
    void Rank();
    // A row read elsewhere (another room's board), appended to the current
    // contest as its latest stop; Rank() after the last one. A group is one
    // group number in one room.
    void AppendRow(ResultRow row);
    // Whether any row has a room (the sheet of every room).
    bool HasRooms() const { return m_hasRooms; }
    // Every room's sheet: ranked together (the default) or each room apart
    // (its own 1, 2, 3, ...; the sheet's order then takes the rooms by name
    // one after the other). Ranks again at once.
    void SetRanksPerRoom(bool perRoom);
    bool RanksPerRoom() const { return m_hasRooms && m_perRoom; }
    // The current contest's name, teams and limit, read elsewhere (every
    // room's sheet: the rows keep the names and marks their boards gave).
    void SetCurrentFacts(const ContestInfo& facts);

    const QList<ResultRow>& Rows() const { return m_rows; }
    // Every contest the journal began, deleted ones included (their numbers
    // stay); never empty.
    const QList<ContestInfo>& Contests() const { return m_contests; }
    // The contest new lines belong to: the latest one not deleted.
    int CurrentContest() const { return m_current; }
    const ContestInfo& Current() const { return m_contests[m_current]; }
    // Whether a contest is one the journal began and did not delete.
    bool Listed(int contest) const
    {
        return contest >= 0 && contest < m_contests.size() && !m_contests[contest].deleted;
    }
    // Why a contest cannot be deleted (a sentence), or empty when it can.
    QString DeleteRefusal(int contest) const;
    QList<ResultRow> RowsOf(int contest) const;
    int BadLines() const { return m_badLines; }
    // Counts a line the caller had to skip (one too long to be a line).
    void CountBadLine() { ++m_badLines; }
    // The files the damaged lines were met in, as the reader of the files
    // tells them.
    const QStringList& DamagedFiles() const { return m_damagedFiles; }
    void NoteDamaged(const QString& fileName)
    {
        if (!m_damagedFiles.contains(fileName))
            m_damagedFiles.append(fileName);
    }
    // A contest's rows (indexes into Rows()) in the order of the sheet: the
    // ranked ones by rank (then as they were stopped), then the stops a
    // later one replaced, as they were stopped.
    QList<int> SheetOrder(int contest) const;
    // The day a contest took place: its first stop's, else its contest
    // line's; none when it has neither.
    WallTime DateOf(int contest) const;

private:
    void rankContest(int contest);

    QList<ResultRow> m_rows;
    QList<ContestInfo> m_contests;
    int m_badLines = 0;
    bool m_hasRooms = false;
    bool m_perRoom = false;
    QStringList m_damagedFiles;
    int m_current = 0;
    int m_unranked = std::numeric_limits<int>::max(); // first contest fed since ranking
    bool m_factsOnly = false;
    const std::atomic<bool>* m_stop = nullptr;
    // Per run, the slots that came back running from a crash and have not
    // been stopped, renumbered or hidden since.
    QHash<QByteArray, QSet<int>> m_restored;
    // Per run, its board: a run that restored another goes on with its
    // boxes.
    QHash<QByteArray, int> m_boardOf;
    int boardOf(QByteArrayView run);
};

// A contest's name as the window, the paper, the CSV and the web view show it:
// its own, else "第N场比赛" (N: its number, from 1).
QString ContestTitle(const ContestResults& results, int contest);
// The longest name a contest may have, in characters.
inline constexpr int kMaxContestNameChars = 64;

// 2026-12-13T11:57:13+08:00: to the second, with the writer's offset.
QString IsoSeconds(WallTime t);
// The same into buf (kWallTimeChars bytes): its length, 0 for no time.
int IsoSecondsChars(char* buf, WallTime t);
// 2026-12-13 11:57:13: the wall clock the board's machine showed.
QString WallSeconds(WallTime t);
// The note column: "崩溃后恢复", "跨重启计时", "以后一次停止为准",
// "同号 第5格" (slot), joined by "；".
QString NoteText(quint8 notes, int slot = 0);
