/*
 * Reads every room's journal lines back from the contest server and builds one ranked results
 * sheet from them, and runs the command-line export of that sheet. ReadRoomsResults picks its
 * query by the table version CheckTables reports and groups the returned rows by board. It turns
 * each board's columns into journal lines with ServerColumnsAsLine, feeds them through a
 * ContestResults of their own, and merges every board's rows into one ContestResults that is
 * ranked once. isName, isField and plainRoom hold what the server sends to what a board could
 * write. RunRoomsExportCommand decides whether the command line asks for this export, finds the
 * server, reads it and writes the CSV.
 */
#include "rooms/RoomsResults.h"

#include "contest/ExportCommand.h"
#include "rooms/RoomsSetting.h"
#include "system/FileName.h"
#include "system/IniFile.h"
#include "system/ResultsPlace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Every board's lines from its latest contest line on, in each board's
// order (every event: what a later version journals reaches the sheet's
// reader). Version 1: each board's own latest contest.
const char* const kSelectOwnContests =
    "WITH since AS (SELECT board, max(id) AS id FROM kelvo_timer_events WHERE event = 'contest' GROUP BY board) "
    "SELECT e.board, e.room, e.columns::text FROM kelvo_timer_events e LEFT JOIN since s ON s.board = e.board "
    "WHERE e.id >= COALESCE(s.id, 0) "
    "ORDER BY e.board, e.id LIMIT $1";
// Version 2: the contest every room shares, when one was begun: each
// board's lines from its line of that contest on (the one it made, or the
// one it took from the server); a board not in it yet has none.
const char* const kSelectSharedContest =
    "WITH cur AS (SELECT id, board, run, seq FROM kelvo_timer_contest WHERE event = 'contest' ORDER BY id DESC LIMIT "
    "1), "
    "since AS (SELECT e.board, max(e.id) AS id FROM kelvo_timer_events e WHERE e.event = 'contest' AND "
    "(NOT EXISTS (SELECT 1 FROM cur) OR EXISTS (SELECT 1 FROM cur c WHERE (e.board = c.board AND e.run = c.run "
    "AND e.seq = c.seq) OR e.columns->>'note' = 'shared=' || c.id)) GROUP BY e.board) "
    "SELECT e.board, e.room, e.columns::text FROM kelvo_timer_events e LEFT JOIN since s ON s.board = e.board "
    "WHERE (s.id IS NOT NULL AND e.id >= s.id) OR (s.id IS NULL AND NOT EXISTS (SELECT 1 FROM cur)) "
    "ORDER BY e.board, e.id LIMIT $1";

// A column name is 1 to 32 characters: a lowercase ASCII letter first, then lowercase letters,
// digits or underscores. "at_2" passes; "2at", "At" and "" fail.
bool isName(const QString& name)
{
    if (name.isEmpty() || name.size() > 32 || name[0] < u'a' || name[0] > u'z')
        return false;
    for (const QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    return true;
}

// A field of a journal line: printable ASCII without a comma.
bool isField(const QString& v)
{
    // The length is checked before the loop, so an oversized value is rejected without being
    // scanned. '=' is allowed inside a value ("a=b" passes); only the comma, which separates
    // fields, is kept out.
    if (v.size() > kMaxJournalLineBytes)
        return false;
    for (const QChar c : v)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F || c == u',')
            return false;
    return true;
}

} // namespace

bool ServerColumnsAsLine(const QByteArray& columns, QByteArray& out)
{
    QJsonParseError error{};
    // A line must be a JSON object whose values are all strings, with at most 64 keys. A single
    // bad key or value rejects the whole line and leaves out unchanged.
    const QJsonDocument doc = QJsonDocument::fromJson(columns, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    if (object.size() > 64)
        return false;
    QByteArray body;
    // QJsonObject iterates its keys in sorted order, so {"seq":"3","at":"12"} becomes
    // "at=12,seq=3" whatever order the server stored them in.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString() || !isName(it.key()) || !isField(it.value().toString()))
            return false;
        if (!body.isEmpty())
            body += ',';
        // toLatin1 is lossless here because isName and isField have already limited keys and
        // values to printable ASCII.
        body += it.key().toLatin1() + '=' + it.value().toString().toLatin1();
    }
    // Each field is within the limit on its own, but the joined fields can still pass it, so the
    // whole body is checked again.
    if (body.size() > kMaxJournalLineBytes)
        return false;
    AppendCheckedLine(out, body);
    return true;
}

namespace {

// Keeps only printable characters that are not format characters (such as direction marks), so a
// room name cannot reorder or hide the text shown around it. It is then cut to MaxRoomNameChars.
QString plainRoom(const QByteArray& bytes)
{
    QString room;
    for (const QChar c : QString::fromUtf8(bytes))
        if (c.isPrint() && c.category() != QChar::Other_Format)
            room += c;
    return room.left(MaxRoomNameChars);
}

// Messages of the export command go to standard error in the local 8-bit encoding, which keeps
// standard output free when the CSV is written to "-".
void say(const QString& sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
}
} // namespace

RoomsReading ReadRoomsResults(PgLink& link, Deadline deadline, qsizetype maxRows)
{
    RoomsReading reading;
    int version = 0;
    // CheckTables is called with false here, and it also reports the table version, which chooses
    // between the two queries.
    if (ServerProblem p = CheckTables(link, deadline, false, &version)) {
        if (p.kind != ServerProblem::Kind::NoTables)
            reading.problem = p;
        return reading; // no tables: no room has sent anything yet
    }
    // The query asks for maxRows + 1 rows while the link allows only maxRows. A server holding
    // more lines than allowed therefore gives TooLarge, and the sheet is never silently cut short.
    const PgResult r = link.Exec(version >= 2 ? kSelectSharedContest : kSelectOwnContests,
                                 {QByteArray::number(maxRows + 1)}, deadline, maxRows, MaxRoomsBytes);
    if (!r.ok()) {
        reading.problem = ProblemOf(r);
        if (r.status == PgResult::Status::TooLarge)
            reading.problem.detail =
                QStringLiteral("more than %1 rows or %2 MiB").arg(maxRows).arg(MaxRoomsBytes >> 20);
        return reading;
    }
    QList<ResultRow> all;
    int boardBase = 0; // each board's runs are boards of their own across the server
    ContestInfo facts;
    // The query orders rows by board, so each board's lines are consecutive. The inner loop
    // consumes one run of equal board values, and i then jumps past that run.
    for (qsizetype i = 0; i < r.rows.size();) {
        // One board's lines.
        const QByteArray board = r.rows[i].value(0);
        QByteArray text = "check\n";
        QString room;
        qsizetype j = i;
        for (; j < r.rows.size() && r.rows[j].value(0) == board; ++j) {
            const QList<QByteArray>& row = r.rows[j];
            // A row that is not three columns or not a possible journal line is counted and
            // skipped. The rest of the board is still read.
            if (row.size() != 3 || !ServerColumnsAsLine(row[2], text)) {
                ++reading.badLines;
                continue;
            }
            // Each valid line sets the room, so the board takes its last valid line's room. A
            // board with no valid line is shown as "?".
            room = plainRoom(row[1]);
        }
        i = j;
        ++reading.boards;
        ContestResults one;
        JournalLineReader reader;
        one.Feed(text, reader, false);
        reading.badLines += one.BadLines();
        int boards = 0;
        const ContestInfo& info = one.Current();
        // The contest's name, teams and limit as the board holds them (of
        // the shared contest, every board the same).
        if (reading.boards == 1 || !info.name.isEmpty() || !info.names.isEmpty() || info.limitMs > 0)
            facts = info;
        for (ResultRow row : one.RowsOf(one.CurrentContest())) {
            row.room = room.isEmpty() ? QStringLiteral("?") : room;
            row.group.name = info.names.value(row.group.number);
            row.over = IsOverLimit(row.group.seconds, info.limitMs);
            // row.board is numbered within its own journal. Offsetting it keeps boards apart: if
            // board A's rows use 0..2, boardBase becomes 3 and board B's row 0 becomes 3. A board
            // with no rows still advances boardBase by one.
            boards = qMax(boards, row.board);
            row.board += boardBase;
            all.append(std::move(row));
        }
        boardBase += boards + 1;
    }
    // One contest: the stops of every room as they were stopped.
    std::stable_sort(all.begin(), all.end(),
                     [](const ResultRow& a, const ResultRow& b) { return a.group.stopped.ms < b.group.stopped.ms; });
    reading.results.SetCurrentFacts(facts);
    for (ResultRow& row : all)
        reading.results.AppendRow(std::move(row));
    // Rank runs once, after every board's rows are appended, so rooms are ranked against each
    // other.
    reading.results.Rank();
    return reading;
}

RoomsReading ReadRoomsResults(const QString& conninfo, Deadline deadline)
{
    PgLink link;
    const PgResult connected = link.Connect(conninfo, deadline);
    if (!connected.ok()) {
        RoomsReading reading;
        reading.problem = ProblemOf(connected);
        return reading;
    }
    // The link is local, so it does not outlive this call, and the same deadline covers both the
    // connection and the read.
    return ReadRoomsResults(link, deadline);
}

int RunRoomsExportCommand(int argc, char** argv)
{
    int exportAt = -1;
    bool rooms = false;
    // Only the first --export-results is used for the file name. The function returns -1 without
    // creating a QCoreApplication unless both flags are present.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export-results") == 0 && exportAt < 0)
            exportAt = i;
        else if (std::strcmp(argv[i], "--rooms") == 0)
            rooms = true;
    }
    if (exportAt < 0 || !rooms)
        return -1;
    QCoreApplication app(argc, argv);
    if (exportAt + 1 >= argc || argv[exportAt + 1][0] == '\0') {
        say(QStringLiteral("--export-results needs a file name (- for standard output)."));
        return 2;
    }
    const ResultsPlace place = TimerIniLocation();
    // Only the server is needed to read every room (no room of its own).
    QString server, where = QStringLiteral("on the command line");
    // The loop stops one argument short of the end, so a trailing --contest-server with no value
    // is ignored. When the flag is given more than once, the last value wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--contest-server") == 0)
            server = QString::fromLocal8Bit(argv[i + 1]).trimmed();
    if (server.isEmpty()) {
        const IniFile ini(place.file, place.site);
        server = ini.ReadString(ContestSection, QStringLiteral("Server"), QString()).trimmed();
        where = QStringLiteral("in ") + DisplayFileName(ini.FileName());
    }
    if (server.isEmpty()) {
        say(QStringLiteral("--rooms reads every room's results from the contest server: give "
                           "--contest-server CONNINFO, or Server= in section [Contest] of timer.ini."));
        return 2;
    }
    if (const QString refused = ConninfoRefusal(server, where); !refused.isEmpty()) {
        say(QStringLiteral("kelvo-timer: ") + refused + u'.');
        return 2;
    }
    // The thirty seconds cover connecting, the table check and the read together.
    const RoomsReading reading = ReadRoomsResults(server, DeadlineIn(std::chrono::seconds(30)));
    // Exit status 2 is for a command line or setting that cannot be used, and 1 for a server or
    // file that failed.
    if (reading.problem) {
        say(QStringLiteral("Unable to read the results of every room from the contest server: %1.")
                .arg(ProblemSentence(reading.problem)
                     + (reading.problem.detail.isEmpty() ? QString()
                                                         : QStringLiteral(" (") + reading.problem.detail + u')')));
        return 1;
    }
    const QString target = DecodeFileName(argv[exportAt + 1]);
    if (const QString error = WriteResultsCsv(reading.results, 0, target, RecordFilesOf(place)); !error.isEmpty()) {
        say(error);
        return 1;
    }
    // Skipped lines are reported as a warning only: the CSV is already written and the exit status
    // stays 0.
    if (reading.badLines > 0)
        say(QStringLiteral("Skipped %1 line%2 of the contest server that no board writes.")
                .arg(reading.badLines)
                .arg(reading.badLines == 1 ? QString() : QStringLiteral("s")));
    return 0;
}
