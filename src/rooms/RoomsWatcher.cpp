/*
 * Runs a loop on a detached thread that connects, asks for the highest id of kelvo_timer_events
 * every pollMs, and reads every room's results again only when that id has moved or the last
 * attempt failed. Each reading, good or failed, is posted to the owner's thread through the share;
 * after a failure the link is closed and the loop waits retryMs. The thread holds its own pointer
 * to the share, so the destructor only signals a stop and waits up to 300 ms.
 */
#include "rooms/RoomsWatcher.h"

#include "rooms/ServerThread.h"

#include <poll.h>
#include <thread>

struct RoomsWatcher::Shared : ServerThreadShare<RoomsWatcher> {
    QString conninfo;
    Timing timing;

    using ServerThreadShare::ServerThreadShare;
    void hand(std::shared_ptr<const RoomsReading> reading)
    {
        post([reading](RoomsWatcher* o) { emit o->Read(reading); });
    }
    bool pause(int ms)
    {
        // poll returns as soon as stopAndWait writes to the eventfd; ms is clamped at zero,
        // because a negative timeout would make poll wait forever.
        pollfd fd{stopFd, POLLIN, 0};
        ::poll(&fd, 1, std::max(ms, 0));
        return !stopping;
    }
    void run()
    {
        using namespace std::chrono;
        PgLink link(stopFd);
        QByteArray seen; // the last line's id on the server when last read
        bool failed = false;
        while (!stopping) {
            if (!link.Connected()) {
                const PgResult connected = link.Connect(conninfo, DeadlineIn(milliseconds(timing.connectMs)));
                if (stopping)
                    break;
                if (!connected.ok()) {
                    auto reading = std::make_shared<RoomsReading>();
                    reading->problem = ProblemOf(connected);
                    hand(std::move(reading));
                    failed = true;
                    pause(timing.retryMs);
                    continue;
                }
                // Cleared on each new connection, so the first look after a reconnect always reads
                // the sheets.
                seen.clear();
            }
            // One cheap aggregate decides whether the full ReadRoomsResults is needed.
            const PgResult last = link.Exec("SELECT coalesce(max(id), 0) FROM kelvo_timer_events", {},
                                            DeadlineIn(milliseconds(timing.statementMs)), 2, 256);
            if (stopping)
                break;
            // No table yet is no line yet.
            const QByteArray now = last.ok() ? last.rows.value(0).value(0)
                : last.sqlstate == "42P01"   ? QByteArray("0")
                                             : QByteArray();
            if (now.isEmpty() && !last.ok()) {
                auto reading = std::make_shared<RoomsReading>();
                reading->problem = ProblemOf(last);
                hand(std::move(reading));
                link.Close();
                failed = true;
                pause(timing.retryMs);
                continue;
            }
            // failed forces a new read even when the id has not changed, so a reading with a
            // problem is followed by a good one once the server answers.
            if (now != seen || failed) {
                auto reading = std::make_shared<RoomsReading>(
                    ReadRoomsResults(link, DeadlineIn(milliseconds(timing.statementMs))));
                if (stopping)
                    break;
                failed = bool(reading->problem);
                if (!failed)
                    seen = now;
                else
                    link.Close();
                hand(std::move(reading));
                if (failed) {
                    pause(timing.retryMs);
                    continue;
                }
            }
            pause(timing.pollMs);
        }
        link.Close();
        // Last, after Close, so the destructor's wait ends only once the link is gone.
        finish();
    }
};

RoomsWatcher::RoomsWatcher(QString conninfo, Timing timing, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(this))
{
    qRegisterMetaType<std::shared_ptr<const RoomsReading>>();
    m_shared->conninfo = std::move(conninfo);
    m_shared->timing = timing;
}

RoomsWatcher::RoomsWatcher(QString conninfo, QObject* parent) : RoomsWatcher(std::move(conninfo), Timing(), parent) { }

RoomsWatcher::~RoomsWatcher()
{
    m_shared->stopAndWait(std::chrono::milliseconds(300));
}

void RoomsWatcher::Start()
{
    if (m_started)
        return;
    m_started = true;
    // Without an eventfd the thread could not be stopped, so none is started and the owner gets
    // one reading that carries the problem instead.
    if (m_shared->stopFd < 0) {
        auto reading = std::make_shared<RoomsReading>();
        reading->problem.kind = ServerProblem::Kind::Other;
        reading->problem.detail = QStringLiteral("无法启动读取线程");
        m_shared->hand(std::move(reading));
        return;
    }
    // The lambda holds its own copy of m_shared, so the share outlives the watcher while the
    // thread still runs.
    std::thread([shared = m_shared] { shared->run(); }).detach();
}
