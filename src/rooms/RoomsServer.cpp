/*
 * Turns what the connection layer reports into a ServerProblem and its sentence, and checks or
 * makes the program's tables. ProblemOf sorts a failed result first by its status, then, for a
 * refusal, by SQLSTATE and by words of the message; the first test that matches wins. CheckTables
 * first inspects without a transaction. Only when tables are missing or of version 1 and create is
 * set does it open a transaction, take an advisory lock, inspect again, and run the creation or
 * upgrade statements before COMMIT. A failure inside that transaction closes the link instead of
 * rolling back.
 */
#include "rooms/RoomsServer.h"

namespace {
const char* const kProgramName = "kelvo-timer";

ServerProblem problem(ServerProblem::Kind kind, const QString& detail = {})
{
    ServerProblem p;
    p.kind = kind;
    p.detail = detail;
    return p;
}

// PostgreSQL's text form of a boolean true is "t"; anything else, an empty or null cell included,
// counts as false.
bool isTrue(const QByteArray& v)
{
    return v == "t";
}
} // namespace

ServerProblem ProblemOf(const PgResult& r)
{
    using K = ServerProblem::Kind;
    // Timeouts, cuts, oversized answers and wake-ups come from the link itself and map straight to
    // a kind; only Refused falls through to the SQLSTATE and message tests below.
    switch (r.status) {
    case PgResult::Status::Ok: return {};
    case PgResult::Status::TimedOut: return problem(K::NoAnswer, r.message);
    case PgResult::Status::Cut: return problem(K::Cut, r.message);
    case PgResult::Status::TooLarge: return problem(K::Garbage, r.message);
    case PgResult::Status::Woken: return problem(K::Other, r.message);
    case PgResult::Status::Refused: break;
    }
    const QByteArray& s = r.sqlstate;
    const QString& m = r.message;
    // Tested first, so a missing password is never taken for a wrong one by the message tests
    // further down.
    if (s == kNoPasswordState)
        return problem(K::NoPassword, m);
    // Before the password: "too many connections for role" names the role
    // too, and a refused connection has no SQLSTATE to tell them apart.
    if (s == "53300" || s.startsWith("53") || m.contains(QLatin1String("too many clients"))
        || m.contains(QLatin1String("too many connections")) || m.contains(QLatin1String("remaining connection slots")))
        return problem(K::Full, m);
    if (s == "28P01" || s == "28000" || m.contains(QLatin1String("password authentication failed"))
        || m.contains(QLatin1String("authentication failed")) || m.contains(QLatin1String("no pg_hba.conf entry"))
        || m.contains(QLatin1String("role \"")))
        return problem(K::WrongPassword, m);
    if (m.contains(QLatin1String("could not translate host name")) || m.contains(QLatin1String("Name or service")))
        return problem(K::UnknownHost, m);
    if (s == "3D000" || (m.contains(QLatin1String("database \"")) && m.contains(QLatin1String("does not exist"))))
        return problem(K::NoDatabase, m);
    if (s == "25006" || s == "25P03" || m.contains(QLatin1String("read-only")))
        return problem(K::ReadOnly, m);
    if (s == "42501")
        return problem(K::NotAllowed, m);
    if (s == "57014")
        return problem(K::NoAnswer, m); // the server's statement_timeout
    if (s.startsWith("08") || s == "57P01" || s == "57P02" || s == "57P03")
        return problem(K::Cut, m);
    // Only with an empty SQLSTATE; since this test comes before the timeout test, a message with
    // both "could not connect" and "timeout expired" ends as Unreachable.
    if (s.isEmpty()
        && (m.contains(QLatin1String("Connection refused")) || m.contains(QLatin1String("No such file or directory"))
            || m.contains(QLatin1String("No route to host")) || m.contains(QLatin1String("Network is unreachable"))
            || m.contains(QLatin1String("could not connect"))))
        return problem(K::Unreachable, m);
    if (m.contains(QLatin1String("timeout expired")))
        return problem(K::NoAnswer, m);
    // Whatever is left: an empty SQLSTATE is taken as Unreachable, and a state no test named gives
    // Other with the message kept.
    return problem(s.isEmpty() ? K::Unreachable : K::Other, m);
}

QString ProblemSentence(const ServerProblem& p)
{
    using K = ServerProblem::Kind;
    switch (p.kind) {
    case K::None: return {};
    case K::NoPassword: return QStringLiteral("服务器要求密码：请写入 ~/.pgpass");
    case K::WrongPassword: return QStringLiteral("服务器拒绝了用户名或密码（见 ~/.pgpass）");
    case K::UnknownHost: return QStringLiteral("找不到服务器的主机名");
    case K::Unreachable: return QStringLiteral("连不上服务器");
    case K::NoAnswer: return QStringLiteral("服务器没有应答");
    case K::NoDatabase: return QStringLiteral("服务器上没有这个数据库");
    case K::OtherTables: return QStringLiteral("服务器上的同名表属于别的程序，没有改动它们");
    case K::NewerTables:
        return QStringLiteral("服务器上的表属于本程序的新版本（第 %1 版），请更新本程序").arg(p.version);
    case K::OlderTables:
        return QStringLiteral("服务器上的表属于本程序的旧版本（第 %1 版），本账户不能升级：请用建表的账户连接一次")
            .arg(p.version);
    case K::NoTables: return QStringLiteral("服务器上还没有本程序的表，本账户也不能建表");
    case K::ReadOnly: return QStringLiteral("服务器只读，不接受记录");
    case K::Full: return QStringLiteral("服务器已满（磁盘、内存或连接数）");
    case K::NotAllowed: return QStringLiteral("服务器不允许本账户读写本程序的表");
    case K::Cut: return QStringLiteral("与服务器的连接断了");
    case K::Garbage: return QStringLiteral("服务器的应答无法识别");
    case K::Other:
        // Only the first 120 characters of the detail are shown; an empty detail gives the bare
        // sentence.
        return p.detail.isEmpty() ? QStringLiteral("服务器出错") : QStringLiteral("服务器出错：") + p.detail.left(120);
    }
    return {};
}

namespace {
// What the tables of the program's names are: none, both the program's
// (of its version), or a problem.
enum class Found { None, Ours };

// to_regclass gives null rather than an error for a missing relation, so the first statement tells
// which names exist. Each SELECT of the expected columns uses WHERE false, so it fails on a
// missing or renamed column without reading any row. found and version are set only on success,
// and a version above RoomsSchemaVersion stops before the column checks.
ServerProblem inspect(PgLink& link, Deadline deadline, Found& found, int& version)
{
    using K = ServerProblem::Kind;
    PgResult r = link.Exec("SELECT to_regclass('kelvo_timer_meta') IS NOT NULL, "
                           "to_regclass('kelvo_timer_events') IS NOT NULL, "
                           "to_regclass('kelvo_timer_contest') IS NOT NULL",
                           {}, deadline, 2, 4096);
    if (!r.ok())
        return ProblemOf(r);
    if (r.rows.size() != 1 || r.rows[0].size() != 3)
        return problem(K::Garbage);
    const bool meta = isTrue(r.rows[0][0]), events = isTrue(r.rows[0][1]), contest = isTrue(r.rows[0][2]);
    if (!meta && !events) {
        if (contest) // a table of the program's names without the others: not the program's
            return problem(K::OtherTables);
        found = Found::None;
        return {};
    }
    // Exactly one of meta and events is not a layout the program makes, since CheckTables creates
    // both in one transaction.
    if (!meta || !events)
        return problem(K::OtherTables);
    r = link.Exec("SELECT program, version FROM kelvo_timer_meta", {}, deadline, 4, 4096);
    if (!r.ok()) {
        const ServerProblem p = ProblemOf(r);
        // A column of another name or type: another program's table.
        return r.status == PgResult::Status::Refused && (r.sqlstate.startsWith("42") && r.sqlstate != "42501")
            ? problem(K::OtherTables, p.detail)
            : p;
    }
    // Exactly one row of two cells whose program is kProgramName; no row or several rows also mean
    // the table is not the program's.
    if (r.rows.size() != 1 || r.rows[0].size() != 2 || r.rows[0][0] != kProgramName)
        return problem(K::OtherTables);
    bool number = false;
    version = r.rows[0][1].toInt(&number);
    if (!number || version < 1)
        return problem(K::OtherTables);
    if (version > RoomsSchemaVersion) {
        ServerProblem p = problem(K::NewerTables);
        p.version = version;
        return p;
    }
    r = link.Exec("SELECT id, board, run, seq, room, event, columns, received FROM kelvo_timer_events WHERE false", {},
                  deadline, 1, 4096);
    // As with the meta check, an error of class 42 other than 42501 means the columns are not the
    // program's; 42501 goes on to ProblemOf as a permission problem.
    if (!r.ok())
        return r.status == PgResult::Status::Refused && r.sqlstate.startsWith("42") && r.sqlstate != "42501"
            ? problem(K::OtherTables, r.message)
            : ProblemOf(r);
    // Version 1 has no contest table, so it is checked only from version 2 on; a reader of version
    // 1 gets found Ours without it.
    if (version >= 2) {
        r = link.Exec("SELECT id, board, run, seq, room, event, columns, received FROM kelvo_timer_contest WHERE false",
                      {}, deadline, 1, 4096);
        if (!r.ok())
            return r.status == PgResult::Status::Refused && r.sqlstate.startsWith("42") && r.sqlstate != "42501"
                ? problem(K::OtherTables, r.message)
                : ProblemOf(r);
    }
    found = Found::Ours;
    return {};
}

// The table of version 2: the contest every room shares.
const char* const kCreateContest = "CREATE TABLE kelvo_timer_contest ("
                                   " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                                   " board text NOT NULL, run text NOT NULL, seq bigint NOT NULL,"
                                   " room text NOT NULL, event text NOT NULL, columns jsonb NOT NULL,"
                                   " received timestamptz NOT NULL DEFAULT now(),"
                                   " UNIQUE (board, run, seq))";
} // namespace

// Worked cases: tables at version 2 return at once; version 1 with create false returns None with
// *versionOut set to 1; no tables with create false gives NoTables; only the remaining cases take
// the locked path.
ServerProblem CheckTables(PgLink& link, Deadline deadline, bool create, int* versionOut)
{
    using K = ServerProblem::Kind;
    Found found = Found::None;
    int version = 0;
    if (ServerProblem p = inspect(link, deadline, found, version); p)
        return p;
    if (found == Found::Ours && (version == RoomsSchemaVersion || !create)) {
        if (versionOut)
            *versionOut = version;
        return {};
    }
    if (!create)
        return problem(K::NoTables);
    // None yet, or of an older version: made or brought on once, whoever
    // connects first.
    const auto exec = [&](const char* sql) { return link.Exec(sql, {}, deadline, 4, 4096); };
    PgResult r = exec("BEGIN");
    if (r.ok())
        r = exec("SELECT pg_advisory_xact_lock(7135642093) IS NULL");
    if (!r.ok())
        return ProblemOf(r);
    // Inspected again under the lock, because another board may have made or upgraded the tables
    // since the first look; then statements stays empty and only COMMIT runs.
    ServerProblem p = inspect(link, deadline, found, version);
    QList<const char*> statements;
    if (!p && found == Found::None) {
        statements = {
            "CREATE TABLE kelvo_timer_meta (program text NOT NULL, version integer NOT NULL)",
            "CREATE TABLE kelvo_timer_events ("
            " id bigint GENERATED ALWAYS AS IDENTITY,"
            " board text NOT NULL, run text NOT NULL, seq bigint NOT NULL,"
            " room text NOT NULL, event text NOT NULL, columns jsonb NOT NULL,"
            " received timestamptz NOT NULL DEFAULT now(),"
            " PRIMARY KEY (board, run, seq))",
            "CREATE INDEX kelvo_timer_events_order ON kelvo_timer_events (board, id)",
            "CREATE INDEX kelvo_timer_events_contests ON kelvo_timer_events (board, id) WHERE event = 'contest'",
            kCreateContest,
            "INSERT INTO kelvo_timer_meta VALUES ('kelvo-timer', 2)",
        };
    } else if (!p && version == 1) {
        // Version 1 to 2: the shared contest's table; the events stay.
        statements = {kCreateContest, "UPDATE kelvo_timer_meta SET version = 2"};
    }
    for (const char* sql : statements) {
        r = exec(sql);
        if (!r.ok()) {
            p = ProblemOf(r);
            // A permission refusal here means this user may not make the tables: NoTables when
            // none existed, OlderTables with the found version when upgrading from version 1.
            if (r.sqlstate == "42501") {
                p.kind = found == Found::None ? K::NoTables : K::OlderTables;
                p.version = version;
            }
            break;
        }
    }
    if (p) {
        // Nothing made or changed in this transaction stays, and the next Connect starts afresh.
        link.Close(); // the transaction ends with the connection
        return p;
    }
    r = exec("COMMIT");
    if (!r.ok())
        return ProblemOf(r);
    // Set to the current version whether the tables were just made, upgraded, or found current by
    // the second inspect.
    if (versionOut)
        *versionOut = RoomsSchemaVersion;
    return {};
}
