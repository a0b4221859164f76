#pragma once
// The results of the contests in the journal, without widgets: every stop
// line becomes a row of its contest, and each group's last stop in the
// contest is ranked, shortest time first (equal times share a rank), as
// timer.ini keeps the last time of a group. A "contest" line of the journal
// ends one contest and begins the next; the stops before the first such line
// are the first contest.
//
// ContestResults reads the journal in pieces of whole lines, so a window can
// follow the file as the board appends to it: a line is read once, and a
// line that fails its check is counted in BadLines() the way the restore
// counts it.
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <limits>

struct ResultRow {
    enum Note : quint8 {
        Restored = 1,   // the count came back after a crash (a restored box)
        Restart = 2,    // the count went on across a restart of the machine
        Superseded = 4, // the group stopped again later in the contest
    };
    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();

    int contest = 0; // 0-based
    qint32 group = 0;
    QString text;
    QString shown; // the result as the board showed it, m:ss
    qint32 seconds = 0;
    qint64 startedMs = NoTime; // ms since the epoch, with the writer's offset
    qint64 stoppedMs = NoTime;
    qint32 startedOffset = 0; // seconds east of UTC
    qint32 stoppedOffset = 0;
    int rank = 0;     // 0: not ranked (a later stop of the group counts)
    quint8 notes = 0; // Note bits
    qint64 order = 0; // the line's place among the journal's stops
};

// Rows are moved in memory as they are (a long journal grows the list often).
Q_DECLARE_TYPEINFO(ResultRow, Q_RELOCATABLE_TYPE);

struct ContestInfo {
    qint64 beganMs = ResultRow::NoTime; // its contest line (none for the first)
    qint32 beganOffset = 0;
    int firstRow = 0; // rows of a contest are consecutive in Rows()
    int rowCount = 0;
};

class ContestResults {
public:
    ContestResults();

    // Reads the whole lines of data (each ending in '\n'); returns how many
    // bytes that took: what follows the last '\n' is left for a later call.
    // rank: false when more is fed at once; then Rank() after the last piece.
    qsizetype Feed(QByteArrayView data, bool rank = true);
    void Rank();

    const QList<ResultRow>& Rows() const { return m_rows; }
    const QList<ContestInfo>& Contests() const { return m_contests; } // never empty
    int CurrentContest() const { return int(m_contests.size()) - 1; }
    QList<ResultRow> RowsOf(int contest) const;
    int BadLines() const { return m_badLines; }
    // Counts a line the caller had to skip (one too long to be a line).
    void CountBadLine() { ++m_badLines; }
    // A contest's rows (indexes into Rows()) in the order of the sheet: the
    // ranked ones by rank (then as they were stopped), then the stops a
    // later one replaced, as they were stopped.
    QList<int> SheetOrder(int contest) const;
    // The day a contest took place: its first stop's, else its contest line's
    // (ms since the epoch and offset); NoTime when it has neither.
    qint64 DateOf(int contest, qint32* offset = nullptr) const;

private:
    void rankContest(int contest);

    QList<ResultRow> m_rows;
    QList<ContestInfo> m_contests;
    int m_badLines = 0;
    int m_unranked = std::numeric_limits<int>::max(); // first contest fed since ranking
    // Per run, the slots that came back running from a crash and have not
    // been stopped, renumbered or hidden since.
    QHash<QByteArray, QSet<int>> m_restored;
    // The texts of the last stops read, decoded: most stops repeat a text
    // and a result of an earlier one, which then share its string.
    struct Decoded {
        QByteArray journal; // as the journal has it (%XX)
        QString text;
        qint32 seconds = 0; // of a result
    };
    const Decoded& decoded(QByteArrayView journalText);
    std::array<Decoded, 64> m_decoded;
};

// 2026-12-13T11:57:13+08:00: to the second, with the writer's offset.
QString IsoSeconds(qint64 ms, qint32 offsetSec);
void AppendIsoSeconds(QByteArray& out, qint64 ms, qint32 offsetSec); // the same, onto out
// The same into buf (32 bytes): its length, 0 for NoTime.
int IsoSecondsChars(char* buf, qint64 ms, qint32 offsetSec);
// 2026-12-13 11:57:13: the wall clock the board's machine showed.
QString WallSeconds(qint64 ms, qint32 offsetSec);
// The note column: "崩溃后恢复", "跨重启计时", "以后一次停止为准", joined by "；".
QString NoteText(quint8 notes);
