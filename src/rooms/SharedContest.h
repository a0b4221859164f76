#pragma once
// The contest every room shares, as one board takes part in it.
//
// A board shares the lines of the contest the user made on it while it
// has a contest server (a new contest, a team's name, the time limit): its
// journal writes them with the note "share", and the sender, which sends
// every line anyway, also puts these into the server's kelvo_timer_contest
// in the same statement. The server's current contest is the last
// "contest" line there and the lines after it.
//
// The sender takes the server's lines into the board's own journal, each
// as the board would have written it, with the note "shared=<its id on the
// server>": a board whose journal's current contest is not the server's
// current one joins it (the contest line, then every line after it); a
// board in it takes the other boards' lines it does not have yet. So the
// board's sheet, its timer.ini and its restore read the journal as they
// would without a server, and a restart of the board knows what it took.
#include "rooms/JournalStream.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

// One line of the server's kelvo_timer_contest.
struct SharedLine {
    qint64 id = 0;
    QByteArray board;
    QByteArray run;
    qint64 seq = 0;
    QByteArray event;
    QByteArray columns; // the line's columns by name (JSON)
};

// The note of a line the board made to share, and of one taken from the
// server.
inline constexpr char kShareNote[] = "share";
inline constexpr char kSharedNotePrefix[] = "shared=";

class SharedContest {
public:
    // What the journal holds of the shared contest, from the lines the
    // stream gives (it begins at the journal's current contest).
    void Restart();
    void Take(const OutgoingEvent& e);
    // Bumped whenever what was taken changes what the board holds.
    quint64 Changes() const { return m_changes; }

    // Of the server's current contest (its lines in the order of their ids,
    // its contest line first when it has one), the lines this board's
    // journal is to take, in order. board: this board's identifier.
    QList<SharedLine> ToTake(const QList<SharedLine>& current, const QByteArray& board) const;

private:
    qint64 m_contestFrom = 0;                   // the current contest's line was taken from the server line of this id
    std::pair<QByteArray, qint64> m_ownContest; // or was made here to share: its run and place
    QSet<qint64> m_taken;                       // server lines taken since
    quint64 m_changes = 0;
};

// Writes lines into the journal file (as one run of its own), each with
// the note "shared=<id>"; a line that is not one a board writes is passed
// over and counted in *skipped. An error sentence, or empty.
QString WriteSharedLines(const QString& journalFile, const QList<SharedLine>& lines, int* skipped);
