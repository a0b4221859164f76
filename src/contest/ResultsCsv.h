#pragma once
// The results as CSV (RFC 4180: fields with a comma, a quote or a line
// break are quoted, quotes doubled; lines end in CR LF), UTF-8:
//
//   rank,group,text,result,seconds,started,stopped,note,name,over,contest,contest_name
//
// and, for the rows of every room (read from the contest server), room.
// rank is empty for a stop that a later stop of the same group replaced;
// result is the time as hours:minutes:seconds (0:00:23, 1:15:02,
// 75:00:02), which a spreadsheet reads as that duration (the board's m:ss
// it would read as hours and minutes); seconds is the same in whole
// seconds; started and stopped are ISO 8601 to the second with the offset
// from UTC the board's machine had; name is the team's, over is 1 past the
// contest's time limit; contest numbers the contests from 1, as the window
// does, and contest_name names it ("第2场比赛" when it has no name). A text
// that begins with = + - @ (or a tab or CR) is written with an apostrophe
// before it, so a spreadsheet shows it as text rather than running it as a
// formula.
#include "contest/ContestResults.h"

#include <QByteArray>

// contest: one contest (0-based), or -1 for all of them in turn.
QByteArray ResultsCsv(const ContestResults& results, int contest);
// The byte-order mark that spreadsheets on Windows need to read UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
