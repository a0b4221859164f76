#pragma once
// Every room's results of the current contest, read from the contest
// server: the same rows the results sheet builds from a journal, each with
// its room, ranked together (a group is its number in its room).
//
// Each board's current contest is what its journal has after its latest
// "contest" line; its lines are read back as journal lines (the columns by
// name), so they pass the checks every journal line passes. The server is
// hostile: at most MaxRoomsRows lines and MaxRoomsBytes are read, a line
// that is not one the board could have written is counted and passed over,
// and room names are plain text of at most MaxRoomNameChars characters.
#include "contest/ContestResults.h"
#include "rooms/PgLink.h"
#include "rooms/RoomsServer.h"

#include <QString>

inline constexpr qsizetype MaxRoomsRows = 500000;
inline constexpr qsizetype MaxRoomsBytes = qsizetype(512) << 20;

struct RoomsReading {
    ContestResults results; // one contest: every room's rows, ranked
    ServerProblem problem;  // when the server could not be read
    int boards = 0;
    int badLines = 0; // lines of the server passed over
};

// A line's columns as the server has them (a JSON object of texts) as a
// journal line (every field as name=value) appended to out, to be read by a
// JournalLineReader after a first line naming no columns ("check"); false
// when they cannot be a line any board writes.
bool ServerColumnsAsLine(const QByteArray& columns, QByteArray& out);

// Reads over a connected link; more than maxRows lines is a problem.
RoomsReading ReadRoomsResults(PgLink& link, Deadline deadline, qsizetype maxRows = MaxRoomsRows);
// Connects with conninfo, reads, and closes.
RoomsReading ReadRoomsResults(const QString& conninfo, Deadline deadline);

// kelvo-timer --export-results FILE --rooms [--contest-server CONNINFO]:
// the program's exit status, or -1 when it is not asked for.
int RunRoomsExportCommand(int argc, char** argv);
