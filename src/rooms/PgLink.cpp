/*
 * Wraps one libpq connection used without blocking. Every wait polls the socket together with an
 * optional wake descriptor, so another thread can cut a connect or a statement short, and every
 * wait ends at a deadline. Connect passes the program's defaults followed by the user's connection
 * string, drives the handshake and then switches the connection to non-blocking. Exec sends one
 * statement with parameters and reads rows one at a time under row and byte limits. A server error
 * becomes a Refused result with the connection kept; every other failure goes through fail, which
 * closes the connection, so the next Exec reports Cut until Connect runs again.
 */
#include "rooms/PgLink.h"

#include <libpq-fe.h>

#include <cerrno>
#include <poll.h>
#include <vector>

namespace {
// The program's defaults; the user's connection string overrides each.
// keepalives: a cut TCP link is found within about half a minute; the
// statement_timeout ends on the server what the program no longer waits for.
const char* const kDefaultKeys[] = {"connect_timeout",  "keepalives",       "keepalives_idle",  "keepalives_interval",
                                    "keepalives_count", "tcp_user_timeout", "application_name", "options"};
// Each value pairs with the key at the same index, as Connect copies both lists side by side. With
// keepalives probing after 10 s idle, every 5 s, and 3 misses allowed, a dead link is found after
// about 10 + 3 × 5 = 25 s.
const char* const kDefaultValues[] = {"10", "1", "10", "5", "3", "20000", "kelvo-timer", "-c statement_timeout=15000"};
} // namespace

// Returns an empty string for a null message. Otherwise keeps only the first line, drops a leading
// ERROR:, FATAL: or PANIC:, turns unprintable characters into spaces and keeps at most 300
// characters. "ERROR:  relation x does not exist\nLINE 1" gives "relation x does not exist".
QString FirstLineOf(const char* message)
{
    QString text = message ? QString::fromUtf8(message) : QString();
    text = text.trimmed();
    if (const qsizetype nl = text.indexOf(u'\n'); nl >= 0)
        text.truncate(nl);
    for (const char* prefix : {"ERROR:", "FATAL:", "PANIC:"})
        if (text.startsWith(QLatin1String(prefix)))
            text = text.mid(qsizetype(qstrlen(prefix))).trimmed();
    QString plain;
    for (const QChar c : text)
        plain += c.isPrint() ? c : u' ';
    return plain.left(300);
}

PgLink::PgLink(int wakeFd) : m_wakeFd(wakeFd) { }

PgLink::~PgLink()
{
    Close();
}

void PgLink::Close()
{
    if (m_conn) {
        // Non-blocking: the goodbye is sent only if the socket takes it now.
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool PgLink::UsedPassword() const
{
    return m_conn && PQconnectionUsedPassword(m_conn);
}

// Each round recomputes the milliseconds left and polls for left + 1 ms, capped at 60 s so that
// long waits loop again. The wake descriptor is checked before the socket, so a wake wins when
// both are ready. Any event on the socket, error or hang-up included, counts as Ready and leaves
// libpq to report what happened. A signal repeats the poll with the time recomputed.
PgLink::Wait PgLink::waitFor(bool write, Deadline deadline) const
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd fds[2] = {{PQsocket(m_conn), short(write ? POLLOUT : POLLIN), 0}, {m_wakeFd, POLLIN, 0}};
        if (fds[0].fd < 0)
            return Wait::Failed;
        const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, int(std::min<qint64>(left.count() + 1, 60000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (m_wakeFd >= 0 && (fds[1].revents & POLLIN))
            return Wait::Woken;
        if (fds[0].revents)
            return Wait::Ready;
    }
}

// Closes the connection, then returns a result with the given status and message and no SQLSTATE.
PgResult PgLink::fail(PgResult::Status status, const QString& message)
{
    Close();
    PgResult r;
    r.status = status;
    r.message = message;
    return r;
}

// The key and value lists end in a null pair, as PQconnectStartParams requires. info stays alive
// for the whole call, because values points into it.
PgResult PgLink::Connect(const QString& conninfo, Deadline deadline)
{
    Close();
    const QByteArray info = conninfo.toUtf8();
    std::vector<const char*> keys(std::begin(kDefaultKeys), std::end(kDefaultKeys));
    std::vector<const char*> values(std::begin(kDefaultValues), std::end(kDefaultValues));
    // Expanded in place: what it names overrides the defaults before it.
    keys.push_back("dbname");
    values.push_back(info.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectStartParams(keys.data(), values.data(), 1);
    if (!m_conn)
        return fail(PgResult::Status::Cut, QStringLiteral("out of memory"));
    if (PQstatus(m_conn) == CONNECTION_BAD)
        return fail(PgResult::Status::Refused, FirstLineOf(PQerrorMessage(m_conn)));
    // The server's notices and warnings are not the program's to print.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Starting as if the last poll asked to write follows libpq's rule for a fresh connection:
    // wait until the socket is writable, then call PQconnectPoll. The one deadline covers the
    // whole handshake.
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    for (;;) {
        if (poll == PGRES_POLLING_OK)
            break;
        if (poll == PGRES_POLLING_FAILED) {
            PgResult r;
            r.status = PgResult::Status::Refused;
            r.message = FirstLineOf(PQerrorMessage(m_conn));
            // No SQLSTATE for a refused connection: a password asked and
            // none found is told apart here, the rest by its message.
            if (PQconnectionNeedsPassword(m_conn))
                r.sqlstate = kNoPasswordState;
            Close();
            return r;
        }
        switch (waitFor(poll == PGRES_POLLING_WRITING, deadline)) {
        case Wait::Ready: break;
        case Wait::TimedOut: return fail(PgResult::Status::TimedOut, QStringLiteral("timeout expired"));
        case Wait::Woken: return fail(PgResult::Status::Woken, {});
        case Wait::Failed: return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
        }
        poll = PQconnectPoll(m_conn);
    }
    // Non-blocking mode is set only after the handshake, so that PQsendQueryParams and PQflush in
    // Exec never block the thread.
    if (PQsetnonblocking(m_conn, 1) != 0)
        return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
    PgResult ok;
    ok.status = PgResult::Status::Ok;
    return ok;
}

// Parameters are passed as text with their types left to the server, and results are asked for as
// text. A Refused result keeps the connection open; every other failure closes it.
PgResult PgLink::Exec(const char* sql, const QList<QByteArray>& params, Deadline deadline, qsizetype maxRows,
                      qsizetype maxBytes)
{
    if (!m_conn)
        return fail(PgResult::Status::Cut, QStringLiteral("not connected"));
    std::vector<const char*> values;
    values.reserve(size_t(params.size()));
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    if (!PQsendQueryParams(m_conn, sql, int(params.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
    // Row by row, so a huge answer is given up as it comes.
    PQsetSingleRowMode(m_conn);
    // Everything out first.
    for (;;) {
        // PQflush returns 1 while data is still queued, so the loop waits for the socket to be
        // writable and flushes again.
        const int f = PQflush(m_conn);
        if (f == 0)
            break;
        if (f < 0)
            return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
        switch (waitFor(true, deadline)) {
        case Wait::Ready: break;
        case Wait::TimedOut: return fail(PgResult::Status::TimedOut, QStringLiteral("no answer"));
        case Wait::Woken: return fail(PgResult::Status::Woken, {});
        case Wait::Failed: return fail(PgResult::Status::Cut, {});
        }
    }
    PgResult out;
    out.status = PgResult::Status::Ok;
    qsizetype bytes = 0;
    for (;;) {
        // Results are drained while libpq can return them without waiting. A null result ends the
        // statement.
        while (!PQisBusy(m_conn)) {
            PGresult* r = PQgetResult(m_conn);
            if (!r)
                return out; // the statement's results are all in
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
                const int n = PQntuples(r), cols = PQnfields(r);
                for (int i = 0; i < n; ++i) {
                    // The row limit is checked before each row is added, so maxRows rows are still
                    // accepted and the next row fails.
                    if (out.rows.size() >= maxRows) {
                        PQclear(r);
                        return fail(PgResult::Status::TooLarge, QStringLiteral("too many rows"));
                    }
                    QList<QByteArray> row;
                    row.reserve(cols);
                    for (int c = 0; c < cols; ++c) {
                        const int len = PQgetlength(r, i, c);
                        bytes += len;
                        row.append(PQgetisnull(r, i, c) ? QByteArray() : QByteArray(PQgetvalue(r, i, c), len));
                    }
                    out.rows.append(std::move(row));
                }
            } else if (st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY && out.status == PgResult::Status::Ok) {
                out.status = PgResult::Status::Refused;
                out.sqlstate = QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)).left(5);
                out.message = FirstLineOf(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
                if (out.message.isEmpty())
                    out.message = FirstLineOf(PQresultErrorMessage(r));
                out.rows.clear();
            }
            PQclear(r);
            // Bytes are totalled per result, so one result can take the total past maxBytes before
            // this check fails it.
            if (bytes > maxBytes)
                return fail(PgResult::Status::TooLarge, QStringLiteral("answer too large"));
            if (PQstatus(m_conn) == CONNECTION_BAD)
                return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
        }
        // While libpq is busy, the loop waits for the socket to be readable, takes in what has
        // arrived, and then drains results again.
        switch (waitFor(false, deadline)) {
        case Wait::Ready: break;
        case Wait::TimedOut: return fail(PgResult::Status::TimedOut, QStringLiteral("no answer"));
        case Wait::Woken: return fail(PgResult::Status::Woken, {});
        case Wait::Failed: return fail(PgResult::Status::Cut, {});
        }
        if (!PQconsumeInput(m_conn))
            return fail(PgResult::Status::Cut, FirstLineOf(PQerrorMessage(m_conn)));
    }
}
