#pragma once
// What the current contest knows besides its results: the teams' names by
// group number and a time limit. Both are lines of the journal ("team",
// "limit"), so they belong to the contest they were given in, follow the
// journal wherever it goes, and every reader of the journal (the sheet, the
// export, the board of another copy) sees the same.
//
// kelvo-timer --teams FILE reads the names from a CSV file:
//
//   number,name
//   7,星火队
//   12,"Team, with a comma"
//
// UTF-8 with or without a byte-order mark, a header line optional (a first
// line whose number is not a number), lines ending in LF or CR LF. A number
// already named is named anew, the others added; a bad line is told with its
// line number and skipped. A file that is not a regular file, larger than
// 1 MB or 10,000 lines, holds a NUL byte, or is not UTF-8 is refused whole.
//
// kelvo-timer --limit m:ss sets the current contest's time limit; 0 removes it.
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

inline constexpr int kMaxTeamNameChars = 64;
inline constexpr qint64 kMaxTeamsFileBytes = 1 << 20;
inline constexpr int kMaxTeamsFileLines = 10000;

struct TeamsFile {
    QList<std::pair<qint32, QString>> teams; // in the file's order, a number once (its last line)
    QStringList badLines;                    // "line 4: ..." for each line skipped
    QString error;                           // the file refused whole, one sentence; empty when read
};

// The names in the text of a teams file.
TeamsFile ParseTeams(QByteArrayView data);
// The names in a teams file; a FIFO, a device or a folder is refused at once.
TeamsFile ReadTeamsFile(const QString& fileName);

// A team's name as typed: blanks around it dropped, a tab or a line break
// inside it a blank. Why it cannot be a name.
enum class NameProblem { None, Empty, ControlCharacter, TooLong };
NameProblem CleanTeamName(QString& name);
// A contest's name, by the same rules, of at most kMaxContestNameChars.
NameProblem CleanContestName(QString& name);
// A group number as the board takes it: digits, a minus sign allowed, within
// 32 bits, blanks around it dropped.
std::optional<qint32> ParseGroupNumber(const QString& text);

// "m:ss" (minutes any number of digits, seconds two) as milliseconds; "0" and
// "0:00" are 0, no limit; none for anything else.
std::optional<qint64> ParseLimit(const QString& text);
// A limit as m:ss; empty for none.
QString LimitText(qint64 limitMs);

// kelvo-timer --teams FILE and/or --limit m:ss: writes the lines into the
// journal beside timer.ini and ends. Returns the exit status, or -1 when
// neither is asked for.
int RunContestFactsCommand(int argc, char** argv);
