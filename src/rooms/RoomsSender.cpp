/*
 * Sends this board's journal lines to the contest server on a detached thread and, with tables of
 * version 2 or later, copies the contest every room shares into the journal. RoomsSender owns a
 * Shared object that the thread also holds. The thread reads the journal through JournalStream,
 * keeps per run the highest seq the server has, sends only lines past it in one INSERT per batch,
 * and reports each change of RoomsStatus through StatusChanged. Waits end early on Wake (an
 * eventfd) or on stop, every server call has a deadline, and a failed call marks the link offline
 * and retries after a doubling delay.
 */
#include "rooms/RoomsSender.h"

#include "rooms/BoardId.h"
#include "rooms/JournalStream.h"
#include "rooms/PgLink.h"
#include "rooms/RoomsServer.h"
#include "rooms/ServerThread.h"
#include "rooms/SharedContest.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

QString RoomsStatusText(const RoomsStatus& s, const QString& room)
{
    // The text names the room, then the state, then the count of lines waiting (only when above
    // zero), and last any problem after a colon.
    QString text = QStringLiteral("房间 ") + room + QStringLiteral(" · ");
    switch (s.state) {
    case RoomsStatus::State::Starting: text += QStringLiteral("正在连接服务器"); break;
    case RoomsStatus::State::Connected:
        text += s.waiting > 0 ? QStringLiteral("已连接，%1 条待发送").arg(s.waiting) : QStringLiteral("已连接");
        break;
    case RoomsStatus::State::Offline:
        text += s.waiting > 0 ? QStringLiteral("离线，%1 条待发送").arg(s.waiting) : QStringLiteral("离线");
        break;
    }
    if (!s.problem.isEmpty())
        text += QStringLiteral("：") + s.problem;
    return text;
}

// Holds everything the thread and RoomsSender share. The shared_ptr copy the thread keeps lets it
// outlive a RoomsSender whose stop wait runs out.
struct RoomsSender::Shared : ServerThreadShare<RoomsSender> {
    RoomsSetting setting;
    QString journal;
    QString boardIdFile;
    Timing timing;
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // wakes the thread for new lines
    RoomsStatus status;                                    // under mutex

    using ServerThreadShare::ServerThreadShare;
    ~Shared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    // A status equal to the last one is dropped, so the signal fires only on a real change,
    // however often the loop reports.
    void report(const RoomsStatus& s)
    {
        std::lock_guard lock(mutex);
        if (s == status)
            return;
        status = s;
        postLocked([s](RoomsSender* o) { emit o->StatusChanged(s); });
    }
    // Waits up to ms for a wake-up; false when stopping.
    bool pause(int ms)
    {
        // A negative ms is clamped to 0 because a negative timeout makes poll wait with no end.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        ::poll(fds, 2, std::max(ms, 0));
        if (fds[0].revents & POLLIN) {
            // Reading the eventfd resets its counter to zero. Without this, every later poll would
            // return at once and the loop would spin.
            eventfd_t v;
            eventfd_read(wakeFd, &v);
        }
        return !stopping;
    }
    void run();
    ServerProblem takeSharedContest(PgLink& link, const QByteArray& board, const SharedContest& contest,
                                    qint64& lookedAt, quint64& changesThen);
};

namespace {
// Characters that would need escaping are dropped rather than escaped, so the output is always a
// valid JSON string even if a word holds something else.
QByteArray jsonText(QByteArrayView word)
{
    // Runs and events are words of the journal ([A-Za-z0-9_-]): no escaping.
    QByteArray out = "\"";
    for (const char c : word)
        if (c != '"' && c != '\\' && uchar(c) >= 0x20 && uchar(c) < 0x7F)
            out += c;
    return out + '"';
}

// The lines, each once; those made to share the contest also into the
// contest every room shares, in the same statement.
const char* const kInsert =
    "WITH lines AS (SELECT e->>0 AS run, (e->>1)::bigint AS seq, e->>2 AS event, e->3 AS columns, n "
    "FROM jsonb_array_elements($3::jsonb) WITH ORDINALITY AS t(e, n)), "
    "sent AS (INSERT INTO kelvo_timer_events (board, run, seq, room, event, columns) "
    "SELECT $1, run, seq, $2, event, columns FROM lines ORDER BY n ON CONFLICT DO NOTHING) "
    "INSERT INTO kelvo_timer_contest (board, run, seq, room, event, columns) "
    "SELECT $1, run, seq, $2, event, columns FROM lines "
    "WHERE event IN ('contest', 'team', 'limit') AND columns->>'note' = 'share' ORDER BY n ON CONFLICT DO NOTHING";

// The server's current contest: its last contest line and the lines after.
const char* const kCurrentContest =
    "SELECT id, board, run, seq, event, columns::text FROM kelvo_timer_contest "
    "WHERE id >= (SELECT coalesce(max(id), 0) FROM kelvo_timer_contest WHERE event = 'contest') ORDER BY id LIMIT $1";
// Caps the lines read of the shared contest; the same number is the query's LIMIT and the link's
// row limit.
constexpr int kMaxSharedLines = 20000;

} // namespace

ServerProblem RoomsSender::Shared::takeSharedContest(PgLink& link, const QByteArray& board,
                                                     const SharedContest& contest, qint64& lookedAt,
                                                     quint64& changesThen)
{
    using namespace std::chrono;
    const Deadline deadline = DeadlineIn(milliseconds(timing.statementMs));
    // Both statements share one statementMs deadline. This cheap read of the highest id decides
    // whether the full contest needs reading at all.
    const PgResult last = link.Exec("SELECT coalesce(max(id), 0) FROM kelvo_timer_contest", {}, deadline, 2, 256);
    if (!last.ok())
        return ProblemOf(last);
    bool number = false;
    const qint64 max = last.rows.size() == 1 && last.rows[0].size() == 1 ? last.rows[0][0].toLongLong(&number) : 0;
    if (!number) {
        ServerProblem p;
        p.kind = ServerProblem::Kind::Garbage;
        return p;
    }
    // Nothing is read when neither the server's table nor the journal's contest has changed since
    // the last look.
    if (max == lookedAt && contest.Changes() == changesThen)
        return {};
    const PgResult r =
        link.Exec(kCurrentContest, {QByteArray::number(kMaxSharedLines)}, deadline, kMaxSharedLines, 16 << 20);
    if (!r.ok())
        return ProblemOf(r);
    QList<SharedLine> current;
    for (const QList<QByteArray>& row : r.rows) {
        if (row.size() != 6)
            continue;
        SharedLine line;
        line.id = row[0].toLongLong();
        line.board = row[1];
        line.run = row[2];
        line.seq = row[3].toLongLong();
        line.event = row[4];
        line.columns = row[5];
        // Rows of the wrong width, or with an id that does not parse above 0, are left out before
        // ToTake sees them.
        if (line.id > 0)
            current.append(std::move(line));
    }
    const QList<SharedLine> take = contest.ToTake(current, board);
    int skipped = 0;
    if (!take.isEmpty()) {
        // On a write failure, lookedAt and changesThen keep their old values, so the next look
        // tries again.
        if (const QString failure = WriteSharedLines(journal, take, &skipped); !failure.isEmpty()) {
            ServerProblem p;
            p.kind = ServerProblem::Kind::Other;
            p.detail = failure;
            return p;
        }
    }
    lookedAt = max;
    // The lines just written change what the journal holds once the stream
    // reads them; until then nothing is asked again.
    changesThen = take.size() > skipped ? quint64(-1) : contest.Changes();
    return {};
}

void RoomsSender::Shared::run()
{
    using namespace std::chrono;
    // The link waits on stopFd, so stopping ends any wait on the server. That is why each server
    // call below is followed by a check of stopping before its result is judged.
    PgLink link(stopFd);
    JournalStream stream(journal);
    QByteArray board;
    QHash<QByteArray, qint64> arrived; // per run: the lines the server has
    QList<OutgoingEvent> batch;
    RoomsStatus s;
    int retryMs = timing.firstRetryMs;
    auto nextTry = steady_clock::now();
    auto lastAnswer = steady_clock::now();
    int streamStarts = -1;
    SharedContest contest;
    int version = 0;
    auto lastShared = steady_clock::now() - hours(1);
    qint64 sharedMax = -1;     // the last id of kelvo_timer_contest looked at
    quint64 sharedChanges = 0; // what the journal held then

    // Each failure doubles the delay up to lastRetryMs. With a first retry of 500 ms, the waits
    // run 500, 1000, 2000 ms and so on until the cap. A successful connection resets the delay.
    const auto offline = [&](const ServerProblem& p) {
        link.Close();
        s.state = RoomsStatus::State::Offline;
        s.problem = ProblemSentence(p);
        nextTry = steady_clock::now() + milliseconds(retryMs);
        retryMs = std::min(retryMs * 2, timing.lastRetryMs);
    };

    while (!stopping) {
        if (board.isEmpty()) {
            QString error;
            // Without a board id nothing can be sent, so the loop retries at the longest interval.
            board = ReadOrMakeBoardId(boardIdFile, error);
            if (board.isEmpty()) {
                s.state = RoomsStatus::State::Offline;
                s.problem = error;
                report(s);
                pause(timing.lastRetryMs);
                continue;
            }
        }
        const bool journalThere = stream.Refresh();
        if (stream.Starts() != streamStarts) {
            // A new journal (or the first look): what was read of the old
            // one is no longer what waits.
            streamStarts = stream.Starts();
            batch.clear();
            contest.Restart();
        }
        s.waiting = batch.size() + stream.Unread();
        if (!link.Connected()) {
            if (steady_clock::now() < nextTry) {
                report(s);
                pause(int(duration_cast<milliseconds>(nextTry - steady_clock::now()).count()) + 1);
                continue;
            }
            // Only the first attempt reports Starting. Later attempts keep showing Offline with
            // the last problem until one succeeds.
            if (s.state == RoomsStatus::State::Starting)
                report(s);
            const PgResult connected = link.Connect(setting.server, DeadlineIn(milliseconds(timing.connectMs)));
            if (stopping)
                break;
            if (!connected.ok()) {
                offline(ProblemOf(connected));
                continue;
            }
            const Deadline deadline = DeadlineIn(milliseconds(timing.statementMs));
            // Here CheckTables is called with true, and it sets version, which decides whether the
            // shared contest is looked at.
            if (const ServerProblem p = CheckTables(link, deadline, true, &version)) {
                offline(p);
                continue;
            }
            // Where the server is: per run of this board, the lines it has.
            const PgResult where =
                link.Exec("SELECT run, max(seq) FROM kelvo_timer_events WHERE board = $1 GROUP BY run", {board},
                          deadline, 1000000, 64 << 20);
            if (!where.ok()) {
                offline(ProblemOf(where));
                continue;
            }
            // arrived is rebuilt from the server on each connection, so lines the server already
            // holds are skipped even after a restart or a lost answer.
            arrived.clear();
            for (const QList<QByteArray>& row : where.rows)
                if (row.size() == 2)
                    arrived.insert(row[0], row[1].toLongLong());
            s.state = RoomsStatus::State::Connected;
            s.problem.clear();
            retryMs = timing.firstRetryMs;
            lastAnswer = steady_clock::now();
        }
        if (batch.isEmpty() && journalThere) {
            // What the server already has is passed over.
            for (;;) {
                // Every event goes to contest, but only those past the server's seq for their run
                // are sent. The loop keeps reading chunks until something is left to send or the
                // stream is exhausted, so a long journal that is already sent costs no round trip
                // per chunk.
                QList<OutgoingEvent> next = stream.Next(timing.batch);
                if (next.isEmpty())
                    break;
                for (OutgoingEvent& e : next) {
                    contest.Take(e);
                    if (e.seq > arrived.value(e.run, 0))
                        batch.append(std::move(e));
                }
                if (!batch.isEmpty())
                    break;
            }
        }
        s.waiting = batch.size() + stream.Unread();
        // The shared contest is looked at only with version 2 tables, with nothing waiting to be
        // sent, and at most once per sharedCheckMs.
        if (batch.isEmpty() && version >= 2 && stream.Unread() == 0
            && steady_clock::now() - lastShared >= milliseconds(timing.sharedCheckMs)) {
            // Everything sent: what the journal holds is what the server
            // has of this board. A look at the shared contest.
            lastShared = steady_clock::now();
            const ServerProblem p = takeSharedContest(link, board, contest, sharedMax, sharedChanges);
            if (stopping)
                break;
            if (p) {
                offline(p);
                report(s);
                continue;
            }
            lastAnswer = steady_clock::now();
            if (stream.Refresh() && stream.Unread() > 0)
                continue; // lines were taken: they are read and sent at once
        }
        if (batch.isEmpty()) {
            // Nothing to send: now and then a look that the server is
            // still there, so the corner does not say connected to a
            // server that has gone.
            if (steady_clock::now() - lastAnswer > milliseconds(timing.idleCheckMs)) {
                const PgResult alive = link.Exec("SELECT 1", {}, DeadlineIn(milliseconds(timing.statementMs)), 2, 64);
                if (stopping)
                    break;
                if (!alive.ok()) {
                    offline(ProblemOf(alive));
                    report(s);
                    continue;
                }
                lastAnswer = steady_clock::now();
            }
            report(s);
            pause(timing.pollMs);
            continue;
        }
        // The batch is built as a JSON array of [run, seq, event, columns] items. The columns are
        // inserted as they stand, and the array is passed as $3 to kInsert.
        QByteArray rows = "[";
        for (const OutgoingEvent& e : batch) {
            if (rows.size() > 1)
                rows += ',';
            rows += '[' + jsonText(e.run) + ',' + QByteArray::number(e.seq) + ',' + jsonText(e.event) + ',' + e.columns
                + ']';
        }
        rows += ']';
        // The insert returns no rows, so small row and byte limits suffice. A batch that fails
        // stays whole, and it is sent again after reconnecting.
        const PgResult sent = link.Exec(kInsert, {board, setting.room.toUtf8(), rows},
                                        DeadlineIn(milliseconds(timing.statementMs)), 10, 4096);
        if (stopping)
            break;
        if (!sent.ok()) {
            offline(ProblemOf(sent));
            report(s);
            continue;
        }
        // arrived is raised to the highest seq sent per run, so later reads of the same runs skip
        // these lines.
        for (const OutgoingEvent& e : batch) {
            qint64& at = arrived[e.run];
            at = std::max(at, e.seq);
        }
        s.sent += batch.size();
        batch.clear();
        lastAnswer = steady_clock::now();
        s.waiting = stream.Unread();
        report(s);
    }
    link.Close();
    finish();
}

RoomsSender::RoomsSender(RoomsSetting setting, QString journalFileName, QString boardIdFileName, Timing timing)
    : m_shared(std::make_shared<Shared>(this))
{
    // RoomsStatus is carried by StatusChanged from the sender thread, so it is registered with
    // Qt's meta-type system.
    qRegisterMetaType<RoomsStatus>();
    m_shared->setting = std::move(setting);
    m_shared->journal = std::move(journalFileName);
    m_shared->boardIdFile = std::move(boardIdFileName);
    m_shared->timing = timing;
}

RoomsSender::RoomsSender(RoomsSetting setting, QString journalFileName, QString boardIdFileName)
    : RoomsSender(std::move(setting), std::move(journalFileName), std::move(boardIdFileName), Timing())
{
}

RoomsSender::~RoomsSender()
{
    // The wait is limited to 300 ms. A thread still busy then keeps running on its own copy of the
    // shared state.
    m_shared->stopAndWait(std::chrono::milliseconds(300));
}

void RoomsSender::Start()
{
    // Start acts only once. A second call does nothing, even after the first failed.
    if (m_started)
        return;
    m_started = true;
    // If either eventfd could not be created, no thread is started, and the failure is shown as an
    // Offline status.
    if (m_shared->wakeFd < 0 || m_shared->stopFd < 0) {
        RoomsStatus s;
        s.state = RoomsStatus::State::Offline;
        s.problem = QStringLiteral("无法启动发送线程");
        m_shared->report(s);
        return;
    }
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

void RoomsSender::Wake()
{
    // Adding to the eventfd counter makes wakeFd readable, which ends the thread's current pause
    // early.
    eventfd_write(m_shared->wakeFd, 1);
}

RoomsStatus RoomsSender::Status() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->status;
}

const QString& RoomsSender::Room() const
{
    // setting is written only in the constructor, before the thread starts, so the reference needs
    // no lock.
    return m_shared->setting.room;
}
