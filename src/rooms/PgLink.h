#pragma once
// One connection to the contest server, on the thread that owns it, never
// blocking longer than the deadline it is given: libpq is driven without
// blocking (PQconnectStartParams, PQsendQueryParams) and every wait is a
// poll() on its socket, a deadline and a wake-up descriptor, so that a
// server that accepts and never answers (stopped, frozen, cut off) costs
// that thread a deadline at most, and closing the program costs a moment.
//
// What the server sends is taken as hostile: a result is read row by row
// and given up past the rows and bytes its caller allows.
#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

struct pg_conn;

// A clock's point past which nothing waits.
using Deadline = std::chrono::steady_clock::time_point;
inline Deadline DeadlineIn(std::chrono::milliseconds ms)
{
    return std::chrono::steady_clock::now() + ms;
}

// A connection refused because the server asks a password and libpq found
// none (in place of a SQLSTATE, which a refused connection does not have).
inline constexpr char kNoPasswordState[] = "nopwd";

struct PgResult {
    enum class Status {
        Ok,
        Refused,  // the server answered with an error (sqlstate, message)
        TimedOut, // no answer before the deadline: the connection is closed
        Cut,      // the connection broke: closed
        TooLarge, // the answer passed the caller's limits: closed
        Woken,    // the wake-up descriptor was signalled: closed
    };
    Status status = Status::Cut;
    QByteArray sqlstate; // five characters, when refused
    QString message;     // libpq's or the server's first line, at most 300 characters
    QList<QList<QByteArray>> rows;
    bool ok() const { return status == Status::Ok; }
};

class PgLink {
public:
    // wakeFd: a descriptor that becomes readable when every wait is to end
    // at once (an eventfd the owner signals); -1 for none.
    explicit PgLink(int wakeFd = -1);
    ~PgLink();
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    // Connects with conninfo (the user's, which wins over the program's
    // defaults: connect_timeout, TCP keepalives, a statement_timeout, the
    // application's name). On failure a closed link and the status
    // (Refused with libpq's message, TimedOut, Woken).
    PgResult Connect(const QString& conninfo, Deadline deadline);
    bool Connected() const { return m_conn != nullptr; }
    void Close();

    // One statement with text parameters; rows beyond maxRows or data
    // beyond maxBytes give TooLarge.
    PgResult Exec(const char* sql, const QList<QByteArray>& params, Deadline deadline, qsizetype maxRows = 1000,
                  qsizetype maxBytes = 16 << 20);

    // Whether the connection used a password (libpq's own file or service).
    bool UsedPassword() const;

private:
    enum class Wait { Ready, TimedOut, Woken, Failed };
    Wait waitFor(bool write, Deadline deadline) const;
    PgResult fail(PgResult::Status status, const QString& message);

    pg_conn* m_conn = nullptr;
    int m_wakeFd = -1;
};

// The first line of a libpq or server message, without its "ERROR: " or
// "FATAL: ", plain text of at most 300 characters.
QString FirstLineOf(const char* message);
