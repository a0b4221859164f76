#include "web/LiveView.h"

#include "model/BoardModel.h"
#include "web/LivePage.h"
#include "web/ResultsPage.h"
#include "web/ServeSetting.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An address as 16 bytes; IPv4 in its IPv6-mapped form (::ffff:a.b.c.d),
// as a socket on [::] sees an IPv4 client.
using Address16 = std::array<quint8, 16>;

Address16 mappedV4(const in_addr& a)
{
    Address16 out{};
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &a, 4);
    return out;
}

bool addressOf(const sockaddr* sa, Address16& out)
{
    if (!sa)
        return false;
    if (sa->sa_family == AF_INET) {
        out = mappedV4(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
        return true;
    }
    return false;
}

// Whom an address counts for when places are shared out: an IPv4 address,
// or an IPv6 /64 network (a machine is given a whole /64 and may speak
// from any address in it). Addresses in ::/64 (::1, IPv4-mapped) and
// link-local ones (fe80::/10, one network for every machine on the link)
// stand for themselves.
Address16 clientOf(Address16 a)
{
    if (std::all_of(a.begin(), a.begin() + 8, [](quint8 b) { return b == 0; })
        || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80))
        return a;
    std::fill(a.begin() + 8, a.end(), 0);
    return a;
}

struct AddressHash {
    size_t operator()(const Address16& a) const
    {
        quint64 hi, lo;
        std::memcpy(&hi, a.data(), 8);
        std::memcpy(&lo, a.data() + 8, 8);
        return std::hash<quint64>()(hi * 0x9e3779b97f4a7c15ULL ^ lo);
    }
};

// One open connection: whom it counts for, the address it reached, and
// when its next request must be in.
struct Place {
    Address16 client{};
    Address16 local{};
    int fd = -1;
    std::atomic<qint64> deadlineNs{0}; // steady clock; 0: none (a request's headers are in)
};

// Wrong keys from one client.
struct KeyTries {
    int wrong = 0;
    qint64 lastNs = 0;      // the hub's clock
    qint64 waitUntilNs = 0; // the hub's clock
};

constexpr qint64 kMsNs = 1000000;
constexpr size_t kMaxKeyTries = 4096; // clients remembered

} // namespace

struct LiveHub;

// One open event stream: what is left to send of the last event, and the
// version it showed.
struct LiveStream {
    LiveHub* hub = nullptr;
    MHD_Connection* connection = nullptr;
    int fd = -1;
    quint64 id = 0;
    quint64 sent = 0; // 0: nothing yet
    QByteArray pending;
    qsizetype offset = 0;
    bool gone = false; // its page went away while it waited (under the hub's mutex)
};

// What the GUI thread, the server threads and the view's own thread share.
// The board's side is read and written under mutex, the doors' under
// doorMutex (never both at once); the copies handed over are implicitly
// shared and never changed afterwards.
struct LiveHub {
    explicit LiveHub(Clock& c) : clock(c)
    {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = 0;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &e);
    }
    ~LiveHub()
    {
        if (boardReply)
            MHD_destroy_response(boardReply);
        ::close(epollFd);
        ::close(wakeFd);
    }

    Clock& clock;

    // The board's side.
    std::mutex mutex;
    std::shared_ptr<const BoardSnapshot> board = std::make_shared<BoardSnapshot>();
    QByteArray results;
    bool resultsGiven = false;
    QByteArray resultsPage = ResultsPage({}); // the hall page with the results, built when they are given
    QByteArray key;
    quint64 version = 1;
    bool closing = false;
    std::vector<LiveStream*> waiting; // suspended event streams, woken by the next version
    quint64 nextStreamId = 1;
    // The last event built, shared by the streams that send it within a
    // few milliseconds of each other (its elapsed_ms are that fresh).
    QByteArray event;
    quint64 eventVersion = 0;
    qint64 eventAtNs = 0;
    static constexpr qint64 kEventFreshNs = 5 * kMsNs;

    // The last answer to /api/board, given to every request within a
    // millisecond of it while the board stands (under replyMutex; held
    // while it is queued, so it is never let go meanwhile).
    std::mutex replyMutex;
    MHD_Response* boardReply = nullptr;
    std::shared_ptr<const BoardSnapshot> boardReplyOf;
    qint64 boardReplyAtNs = 0;
    static constexpr qint64 kBoardReplyFreshNs = kMsNs;

    // The doors' side.
    std::mutex doorMutex;
    LiveView::Limits limits;
    int total = 0;
    std::unordered_map<Address16, int, AddressHash> perClient;
    std::vector<Place*> places;
    std::unordered_map<Address16, KeyTries, AddressHash> keyTries;
    qint64 watchAtNs = 0; // when the view's thread looks at the deadlines next; 0: it does not
    // What a Host may name besides the address reached and localhost
    // (lower case); not changed while listening.
    std::vector<std::string> hostNames;
    std::vector<Address16> hostAddresses;

    // The view's own thread: wakes the waiting streams (a change costs the
    // GUI thread a lock and a write, whatever the number of pages), watches
    // them for a page that goes away, and closes connections past their
    // deadline.
    static constexpr qint64 kGatherNs = 5 * kMsNs;
    int epollFd = -1;
    int wakeFd = -1; // in epollFd as 0; streams as their id
    std::thread watcher;
    bool watcherStop = false; // under mutex
    quint64 wokenVersion = 0;
    qint64 gatherUntilNs = 0;

    void poke()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // A new version: the board changed, or a heartbeat.
    void bump()
    {
        {
            std::lock_guard lock(mutex);
            ++version;
        }
        poke();
    }

    // Every waiting stream goes on. The library is called without the
    // mutex held, so only a stream's own server thread ever takes the
    // library's lock inside ours (when it suspends itself). A stream is
    // suspended before it is listed and cannot go away until resumed.
    void wakeAll(std::unique_lock<std::mutex>& lock)
    {
        std::vector<LiveStream*> streams;
        streams.swap(waiting);
        for (LiveStream* s : streams)
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, s->fd, nullptr);
        lock.unlock();
        for (LiveStream* s : streams)
            MHD_resume_connection(s->connection);
        lock.lock();
    }

    // Called with mutex held, by a stream's own server thread: off the
    // event loop until the next version, watched for its page going away.
    void suspend(LiveStream* s)
    {
        waiting.push_back(s);
        epoll_event e{};
        e.events = EPOLLRDHUP; // a page sends nothing after its request: only its end is looked for
        e.data.u64 = s->id;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, s->fd, &e);
        MHD_suspend_connection(s->connection);
    }

    // The page of a waiting stream went away: the stream ends now, rather
    // than when the next event finds the socket dead.
    void streamGone(quint64 id)
    {
        std::unique_lock lock(mutex);
        const auto it = std::find_if(waiting.begin(), waiting.end(), [id](LiveStream* s) { return s->id == id; });
        if (it == waiting.end())
            return;
        LiveStream* s = *it;
        waiting.erase(it);
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, s->fd, nullptr);
        s->gone = true;
        lock.unlock();
        MHD_resume_connection(s->connection);
    }

    // Shuts the connections whose request is late (the library then closes
    // them); the next deadline, or 0.
    qint64 closeLate(qint64 now)
    {
        std::lock_guard lock(doorMutex);
        qint64 next = 0;
        for (Place* p : places) {
            const qint64 d = p->deadlineNs.load();
            if (d == 0)
                continue;
            if (d <= now) {
                p->deadlineNs = 0;
                ::shutdown(p->fd, SHUT_RDWR);
            } else if (next == 0 || d < next) {
                next = d;
            }
        }
        watchAtNs = next;
        return next;
    }

    void watch()
    {
        std::array<epoll_event, 64> events;
        for (;;) {
            const qint64 now = steadyNs();
            qint64 wakeAt = 0;
            {
                std::unique_lock lock(mutex);
                if (watcherStop)
                    return;
                if (wokenVersion != version) {
                    // Changes that come together (a stop and a
                    // renumbering, a restored board) go out as one event.
                    if (gatherUntilNs == 0)
                        gatherUntilNs = now + kGatherNs;
                    if (now >= gatherUntilNs) {
                        gatherUntilNs = 0;
                        wokenVersion = version;
                        wakeAll(lock);
                    } else {
                        wakeAt = gatherUntilNs;
                    }
                }
            }
            const qint64 late = closeLate(now);
            if (late != 0 && (wakeAt == 0 || late < wakeAt))
                wakeAt = late;
            const int timeoutMs =
                wakeAt == 0 ? -1 : int(std::clamp<qint64>((wakeAt - now + kMsNs - 1) / kMsNs, 0, 60000));
            const int n = ::epoll_wait(epollFd, events.data(), int(events.size()), timeoutMs);
            for (int i = 0; i < n; ++i) {
                if (events[size_t(i)].data.u64 == 0) {
                    quint64 count;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                } else {
                    streamGone(events[size_t(i)].data.u64);
                }
            }
        }
    }

    void startWatcher()
    {
        {
            std::lock_guard lock(mutex);
            watcherStop = false;
            gatherUntilNs = 0;
        }
        watcher = std::thread([this] { watch(); });
    }

    void stopWatcher()
    {
        if (!watcher.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            watcherStop = true;
        }
        poke();
        watcher.join();
    }

    // The place's next request must be in within the deadline; with
    // doorMutex held. True when the view's thread must look again.
    bool awaitRequest(Place* p, qint64 now)
    {
        const qint64 d = now + qint64(limits.requestDeadlineMs) * kMsNs;
        p->deadlineNs = d;
        if (watchAtNs != 0 && watchAtNs <= d)
            return false;
        watchAtNs = d;
        return true;
    }

    void admit(Place* p)
    {
        bool look;
        {
            std::lock_guard lock(doorMutex);
            ++total;
            ++perClient[p->client];
            places.push_back(p);
            look = awaitRequest(p, steadyNs());
        }
        if (look)
            poke();
    }

    void release(Place* p)
    {
        std::lock_guard lock(doorMutex);
        --total;
        if (const auto it = perClient.find(p->client); it != perClient.end() && --it->second <= 0)
            perClient.erase(it);
        std::erase(places, p);
    }

    void answered(Place* p)
    {
        bool look;
        {
            std::lock_guard lock(doorMutex);
            look = awaitRequest(p, steadyNs());
        }
        if (look)
            poke();
    }

    // How long the client must still wait before its key is looked at (ns
    // on the hub's clock), or 0.
    qint64 keyWait(const Address16& client, qint64 now)
    {
        std::lock_guard lock(doorMutex);
        const auto it = keyTries.find(client);
        return it != keyTries.end() && now < it->second.waitUntilNs ? it->second.waitUntilNs - now : 0;
    }

    void wrongKey(const Address16& client, qint64 now)
    {
        std::lock_guard lock(doorMutex);
        // A client that has left wrong keys alone for twice the longest
        // wait starts afresh.
        const qint64 forgetNs = 2 * qint64(limits.keyWaitMaxMs) * kMsNs;
        if (keyTries.size() >= kMaxKeyTries && !keyTries.contains(client)) {
            std::erase_if(keyTries, [&](const auto& e) { return now - e.second.lastNs > forgetNs; });
            if (keyTries.size() >= kMaxKeyTries)
                keyTries.erase(std::min_element(keyTries.begin(), keyTries.end(), [](const auto& a, const auto& b) {
                    return a.second.lastNs < b.second.lastNs;
                }));
        }
        KeyTries& t = keyTries[client];
        if (t.wrong > 0 && now - t.lastNs > forgetNs)
            t = KeyTries();
        ++t.wrong;
        t.lastNs = now;
        const int over = t.wrong - limits.freeKeyTries - 1;
        if (over >= 0) {
            const qint64 maxMs = limits.keyWaitMaxMs;
            const qint64 waitMs = over >= 40 ? maxMs : std::min(maxMs, qint64(limits.keyWaitMs) << over);
            t.waitUntilNs = now + waitMs * kMsNs;
        }
    }
};

namespace {

void header(MHD_Response* r, const char* name, const char* value)
{
    MHD_add_response_header(r, name, value);
}

void commonHeaders(MHD_Response* r)
{
    header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    header(r, "X-Content-Type-Options", "nosniff");
    header(r, "Referrer-Policy", "no-referrer");
}

MHD_Result reply(MHD_Connection* c, unsigned status, const QByteArray& body, const char* type, qint64 retryAfterS = 0)
{
    MHD_Response* r = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    commonHeaders(r);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (retryAfterS > 0)
        header(r, MHD_HTTP_HEADER_RETRY_AFTER, QByteArray::number(retryAfterS).constData());
    if (type == std::string_view("text/html; charset=utf-8"))
        header(r, "Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
               "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

// GET /api/board: the board at the moment of the request (to the
// millisecond: one answer is built for all the requests of a millisecond).
MHD_Result replyBoard(LiveHub* hub, MHD_Connection* c)
{
    std::shared_ptr<const BoardSnapshot> board;
    {
        std::lock_guard lock(hub->mutex);
        board = hub->board;
    }
    const qint64 now = hub->clock.nowNs();
    {
        std::lock_guard lock(hub->replyMutex);
        if (hub->boardReply && hub->boardReplyOf == board && now - hub->boardReplyAtNs < LiveHub::kBoardReplyFreshNs
            && now >= hub->boardReplyAtNs)
            return MHD_queue_response(c, MHD_HTTP_OK, hub->boardReply);
    }
    const QByteArray json = BoardJson(*board, now);
    MHD_Response* r = MHD_create_response_from_buffer(size_t(json.size()), const_cast<char*>(json.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    commonHeaders(r);
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_Response* old = r;
    {
        std::lock_guard lock(hub->replyMutex);
        if (now >= hub->boardReplyAtNs) {
            std::swap(old, hub->boardReply);
            hub->boardReplyOf = board;
            hub->boardReplyAtNs = now;
        }
    }
    if (old)
        MHD_destroy_response(old); // let go when its last connection has sent it
    return ok;
}

MHD_Result replyText(MHD_Connection* c, unsigned status, const QString& text, qint64 retryAfterS = 0)
{
    return reply(c, status, text.toUtf8() + '\n', "text/plain; charset=utf-8", retryAfterS);
}

bool sameKey(const QByteArray& given, const QByteArray& key)
{
    // The same time whatever matches, so the key cannot be guessed piece by piece.
    unsigned diff = unsigned(given.size() ^ key.size());
    for (qsizetype i = 0; i < key.size(); ++i)
        diff |= unsigned(quint8(key[i]) ^ quint8(i < given.size() ? given[i] : 0));
    return diff == 0;
}

bool carriesKey(MHD_Connection* c, const QByteArray& key)
{
    if (const char* q = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "key"); q && sameKey(q, key))
        return true;
    if (const char* h = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Kelvo-Key"); h && sameKey(h, key))
        return true;
    const char* a = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    return a && std::strncmp(a, "Bearer ", 7) == 0 && sameKey(a + 7, key);
}

Place* placeOf(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Place*>(info->socket_context) : nullptr;
}

// Whether the request's Host names what it may: the address the client
// connected to or one the user named (IPv6 in brackets), localhost, or a
// name the user named; with any port. A browser always sends the name it
// was given, so a page of a name that an attacker made resolve to this
// machine is refused. Without a Host only an HTTP/1.0 request comes
// through (the library refuses HTTP/1.1 without one); browsers send it.
bool hostAllowed(const LiveHub& hub, const Place& place, MHD_Connection* c, const char* version)
{
    const char* given = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (!given)
        return version && std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0;
    std::string_view host(given);
    std::string_view name;
    bool bracketed = false;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        name = host.substr(1, close - 1);
        host.remove_prefix(close + 1);
        bracketed = true;
    } else {
        const size_t colon = host.find(':');
        name = host.substr(0, colon);
        host = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    }
    if (!host.empty()) { // :port
        if (host.size() < 2 || host.size() > 6 || host.front() != ':')
            return false;
        if (!std::all_of(host.begin() + 1, host.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return false;
    }
    if (name.empty() || name.size() > 253)
        return false;
    char text[256];
    std::transform(name.begin(), name.end(), text, [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; });
    text[name.size()] = 0;

    Address16 address;
    bool isAddress = false;
    if (bracketed) {
        in6_addr v6;
        if (::inet_pton(AF_INET6, text, &v6) != 1)
            return false;
        std::memcpy(address.data(), &v6, 16);
        isAddress = true;
    } else if (in_addr v4; ::inet_pton(AF_INET, text, &v4) == 1) {
        address = mappedV4(v4);
        isAddress = true;
    }
    if (isAddress)
        return address == place.local
            || std::find(hub.hostAddresses.begin(), hub.hostAddresses.end(), address) != hub.hostAddresses.end();
    std::string_view lower(text, name.size());
    if (lower.back() == '.') // the root's dot: the same name
        lower.remove_suffix(1);
    if (lower == "localhost")
        return true;
    return std::find(hub.hostNames.begin(), hub.hostNames.end(), lower) != hub.hostNames.end();
}

ssize_t readEvents(void* cls, uint64_t, char* buf, size_t max)
{
    auto* s = static_cast<LiveStream*>(cls);
    if (s->offset >= s->pending.size()) {
        LiveHub* hub = s->hub;
        std::unique_lock lock(hub->mutex);
        if (s->gone)
            return MHD_CONTENT_READER_END_WITH_ERROR; // closes the connection now
        if (hub->closing)
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (s->sent == hub->version) {
            hub->suspend(s); // nothing new
            return 0;
        }
        s->sent = hub->version;
        s->offset = 0;
        const qint64 now = hub->clock.nowNs();
        if (hub->eventVersion == s->sent && now - hub->eventAtNs < LiveHub::kEventFreshNs) {
            s->pending = hub->event;
        } else {
            const std::shared_ptr<const BoardSnapshot> board = hub->board;
            lock.unlock();
            s->pending = "retry: 1000\ndata: " + BoardJson(*board, now) + "\n\n";
            lock.lock();
            if (hub->version == s->sent) {
                hub->event = s->pending;
                hub->eventVersion = s->sent;
                hub->eventAtNs = now;
            }
        }
    }
    const size_t n = std::min(max, size_t(s->pending.size() - s->offset));
    std::memcpy(buf, s->pending.constData() + s->offset, n);
    s->offset += qsizetype(n);
    return ssize_t(n);
}

void freeStream(void* cls)
{
    auto* s = static_cast<LiveStream*>(cls);
    {
        std::lock_guard lock(s->hub->mutex);
        if (const auto it = std::find(s->hub->waiting.begin(), s->hub->waiting.end(), s); it != s->hub->waiting.end()) {
            s->hub->waiting.erase(it);
            ::epoll_ctl(s->hub->epollFd, EPOLL_CTL_DEL, s->fd, nullptr);
        }
    }
    delete s;
}

MHD_Result openEvents(LiveHub* hub, MHD_Connection* c, const Place& place, bool head)
{
    if (head)
        return reply(c, MHD_HTTP_OK, {}, "text/event-stream");
    auto* s = new LiveStream;
    s->hub = hub;
    s->connection = c;
    s->fd = place.fd;
    {
        std::lock_guard lock(hub->mutex);
        s->id = hub->nextStreamId++;
    }
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 2048, readEvents, s, freeStream);
    if (!r) {
        delete s;
        return MHD_NO;
    }
    header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    commonHeaders(r);
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

// The doors, when a request's headers are in: the answer that refuses it
// (given at once, so its connection is closed after it), or MHD_YES to
// answer it at the next call (the connection is then kept).
MHD_Result atTheDoor(LiveHub* hub, MHD_Connection* c, Place& place, const char* method, const char* version)
{
    place.deadlineNs = 0; // the request is in
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return replyText(c, MHD_HTTP_METHOD_NOT_ALLOWED, QStringLiteral("405 只读：只接受 GET 和 HEAD"));
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if ((length && std::strcmp(length, "0") != 0)
        || MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return replyText(c, MHD_HTTP_BAD_REQUEST, QStringLiteral("400 GET 请求不能带正文"));
    if (!hostAllowed(*hub, place, c, version))
        return replyText(c, MHD_HTTP_MISDIRECTED_REQUEST,
                         QStringLiteral("421 这个网址的主机名不是计时器允许的名字：请用程序给出的地址打开"));
    QByteArray key;
    {
        std::lock_guard lock(hub->mutex);
        key = hub->key;
    }
    if (key.isEmpty())
        return MHD_YES;
    const qint64 now = hub->clock.nowNs();
    if (const qint64 wait = hub->keyWait(place.client, now); wait > 0) {
        const qint64 seconds = (wait + 1000 * kMsNs - 1) / (1000 * kMsNs);
        return replyText(c, MHD_HTTP_TOO_MANY_REQUESTS,
                         QStringLiteral("429 错误的密钥太多：请 %1 秒后再试").arg(seconds), seconds);
    }
    if (carriesKey(c, key))
        return MHD_YES;
    hub->wrongKey(place.client, now);
    return replyText(c, MHD_HTTP_FORBIDDEN, QStringLiteral("403 需要密钥：在地址后加 ?key=密钥"));
}

MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                     const char*, size_t* uploadSize, void** request)
{
    auto* hub = static_cast<LiveHub*>(cls);
    Place* place = placeOf(c);
    if (!place)
        return MHD_NO;
    if (!*request) {
        // The headers are in. An answer queued now would make the library
        // close the connection after it: the doors answer now, the rest at
        // the next call, when the (empty) request is complete.
        *request = hub;
        return atTheDoor(hub, c, *place, method, version);
    }
    if (*uploadSize != 0) // refused at the door; never here
        return MHD_NO;

    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const std::string_view path(url);
    if (path == "/events")
        return openEvents(hub, c, *place, head);
    if (path == "/api/board")
        return replyBoard(hub, c);
    if (path == "/") {
        std::unique_lock lock(hub->mutex);
        const std::shared_ptr<const BoardSnapshot> board = hub->board;
        lock.unlock();
        return reply(c, MHD_HTTP_OK, LivePage(BoardJson(*board, hub->clock.nowNs())), "text/html; charset=utf-8");
    }
    if (path == "/results" || path == "/api/results") {
        const bool page = path == "/results";
        std::unique_lock lock(hub->mutex);
        const QByteArray body = page ? hub->resultsPage : hub->results;
        const bool resultsGiven = hub->resultsGiven;
        lock.unlock();
        if (page)
            return reply(c, MHD_HTTP_OK, body, "text/html; charset=utf-8");
        return resultsGiven
            ? reply(c, MHD_HTTP_OK, body, "application/json")
            : replyText(c, MHD_HTTP_SERVICE_UNAVAILABLE, QStringLiteral("503 成绩还没有准备好，请稍后再试"), 1);
    }
    return replyText(c, MHD_HTTP_NOT_FOUND, QStringLiteral("404 没有这个页面"));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of the path and the query in place, as the library does
// it, except that %00 stays as it is: a decoded NUL would end the C string
// early ("/api/board%00.json" would be taken for "/api/board").
size_t unescape(void*, MHD_Connection*, char* s)
{
    char* out = s;
    for (const char* in = s; *in;) {
        const int hi = in[0] == '%' ? hexValue(in[1]) : -1;
        const int lo = hi >= 0 ? hexValue(in[2]) : -1;
        if (lo >= 0 && (hi | lo) != 0) {
            *out++ = char(hi * 16 + lo);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
    return size_t(out - s);
}

// A connection is taken while there are places: fewer than the cap over
// all, and fewer than the share of one client from its address.
MHD_Result onAccept(void* cls, const sockaddr* from, socklen_t)
{
    auto* hub = static_cast<LiveHub*>(cls);
    Address16 address;
    if (!addressOf(from, address))
        return MHD_NO;
    std::lock_guard lock(hub->doorMutex);
    if (hub->total >= hub->limits.maxConnections)
        return MHD_NO;
    const auto it = hub->perClient.find(clientOf(address));
    return it == hub->perClient.end() || it->second < hub->limits.maxPerAddress ? MHD_YES : MHD_NO;
}

void onConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code)
{
    auto* hub = static_cast<LiveHub*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* place = new Place;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            if (addressOf(info->client_addr, place->client))
                place->client = clientOf(place->client);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
            place->fd = info->connect_fd;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(place->fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            addressOf(reinterpret_cast<sockaddr*>(&local), place->local);
        *socketContext = place;
        hub->admit(place);
        return;
    }
    // Told before the library closes the socket: the view's thread, which
    // shuts late ones under the same lock, never touches a closed one.
    if (auto* place = static_cast<Place*>(*socketContext)) {
        hub->release(place);
        delete place;
        *socketContext = nullptr;
    }
}

// An answer is sent whole: the connection waits for its next request.
void onCompleted(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode how)
{
    if (how != MHD_REQUEST_TERMINATED_COMPLETED_OK)
        return;
    if (Place* place = placeOf(c))
        static_cast<LiveHub*>(cls)->answered(place);
}

QString reason(int error)
{
    switch (error) {
    case EADDRINUSE: return QStringLiteral("端口已被占用");
    case EADDRNOTAVAIL: return QStringLiteral("本机没有这个地址");
    case EACCES: return QStringLiteral("没有使用这个端口的权限");
    case EAFNOSUPPORT: return QStringLiteral("本机不支持这种地址");
    case EINVAL: return QStringLiteral("系统不接受在这个地址上监听");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件和连接太多");
    case ENOMEM:
    case ENOBUFS: return QStringLiteral("系统内存不足");
    default: break;
    }
    return QStringLiteral("系统拒绝了（错误号 %1）").arg(error);
}

// A listening socket on host:port, or -1 with the reason in error.
int openSocket(const QHostAddress& host, quint16 port, QString& error, int& code)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    const bool v6 = host.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR ip = host.toIPv6Address();
        std::memcpy(&a->sin6_addr, &ip, sizeof ip);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(host.toIPv4Address());
        length = sizeof *a;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        code = errno;
        error = reason(code);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Accepted connections inherit fixed kernel buffers: what a client that
    // never reads can hold up stays small (the system doubles these), and
    // the connection then makes no progress and meets the idle time-out.
    const int sendBuffer = 64 * 1024, receiveBuffer = 32 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // A page whose machine went away without a word (a phone switched off)
    // is dropped once what was sent to it stays unacknowledged this long.
    const unsigned unacknowledgedMs = 30000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
    if (v6) {
        // [::] takes IPv4 too; any other IPv6 address only itself.
        const int only = host == QHostAddress(QHostAddress::AnyIPv6) ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1024) != 0) {
        code = errno;
        error = reason(code);
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

LiveView::LiveView(const BoardModel& model, const BoardColors& colors, QObject* parent)
    : QObject(parent), m_model(model), m_hub(std::make_shared<LiveHub>(model.clock()))
{
    auto board = std::make_shared<BoardSnapshot>();
    board->colorsJson = ColorsJson(colors);
    m_hub->board = board;
    connect(&model, &BoardModel::changed, this, &LiveView::publish);
    connect(&model, &BoardModel::factsChanged, this, &LiveView::publish);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { m_hub->bump(); });
    publish();
}

LiveView::~LiveView()
{
    close();
}

void LiveView::setHostNames(const QStringList& names)
{
    m_hostNames = names;
}

bool LiveView::listen(const QList<QHostAddress>& hosts, quint16 port, const QByteArray& key, const Limits& limits)
{
    close();
    {
        std::lock_guard lock(m_hub->mutex);
        m_hub->key = key;
        m_hub->closing = false;
    }
    {
        std::lock_guard lock(m_hub->doorMutex);
        m_hub->limits = limits;
        m_hub->keyTries.clear();
        m_hub->watchAtNs = 0;
        m_hub->hostNames.clear();
        m_hub->hostAddresses.clear();
        for (const QString& name : std::as_const(m_hostNames)) {
            const QString n = name.trimmed().toLower();
            QHostAddress a;
            if (a.setAddress(n)) {
                const Q_IPV6ADDR v6 = QHostAddress(a.toIPv6Address()).toIPv6Address();
                Address16 bytes;
                std::memcpy(bytes.data(), &v6, 16);
                m_hub->hostAddresses.push_back(bytes);
            } else if (!n.isEmpty()) {
                m_hub->hostNames.push_back(n.endsWith(QLatin1Char('.')) ? n.chopped(1).toStdString() : n.toStdString());
            }
        }
    }
    QList<int> sockets;
    QList<QHostAddress> opened;
    quint16 chosen = port;
    for (const QHostAddress& host : hosts) {
        QString why;
        int code = 0;
        const int fd = openSocket(host, chosen, why, code);
        // This machine only, on a system without IPv6: 127.0.0.1 alone.
        if (fd < 0 && host == QHostAddress(QHostAddress::LocalHostIPv6)
            && hosts.contains(QHostAddress(QHostAddress::LocalHost)) && (code == EAFNOSUPPORT || code == EADDRNOTAVAIL))
            continue;
        if (fd < 0) {
            m_error = QStringLiteral("网页视图无法在 %1 上打开：%2").arg(ViewUrl(host, chosen), why);
            for (int s : sockets)
                ::close(s);
            return false;
        }
        if (chosen == 0)
            chosen = boundPort(fd);
        sockets << fd;
        opened << host;
    }
    m_hub->startWatcher();
    for (qsizetype i = 0; i < sockets.size(); ++i) {
        const bool v6 = opened[i].protocol() == QAbstractSocket::IPv6Protocol;
        MHD_Daemon* d = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (v6 ? MHD_USE_IPv6 : 0), 0, onAccept,
            m_hub.get(), onRequest, m_hub.get(), MHD_OPTION_LISTEN_SOCKET, MHD_socket(sockets[i]),
            MHD_OPTION_CONNECTION_LIMIT, unsigned(limits.maxConnections + 64), MHD_OPTION_CONNECTION_TIMEOUT,
            unsigned(limits.idleTimeoutS), MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(limits.connectionMemory),
            MHD_OPTION_NOTIFY_CONNECTION, onConnection, m_hub.get(), MHD_OPTION_NOTIFY_COMPLETED, onCompleted,
            m_hub.get(), MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_UNESCAPE_CALLBACK, unescape, nullptr,
            MHD_OPTION_END);
        if (!d) {
            m_error = QStringLiteral("网页视图无法在 %1 上打开：服务没有启动").arg(ViewUrl(opened[i], chosen));
            for (qsizetype k = i; k < sockets.size(); ++k)
                ::close(sockets[k]);
            close();
            return false;
        }
        m_daemons << d;
    }
    m_port = chosen;
    m_addresses = opened;
    m_error.clear();
    m_heartbeat.start(limits.heartbeatMs);
    return true;
}

void LiveView::close()
{
    m_heartbeat.stop();
    m_hub->stopWatcher();
    if (m_daemons.isEmpty())
        return;
    {
        std::unique_lock lock(m_hub->mutex);
        m_hub->closing = true;
        m_hub->wakeAll(lock);
    }
    for (MHD_Daemon* d : std::as_const(m_daemons))
        MHD_stop_daemon(d); // closes its listening socket and every connection
    m_daemons.clear();
    m_addresses.clear();
    m_port = 0;
}

int LiveView::connections() const
{
    std::lock_guard lock(m_hub->doorMutex);
    return m_hub->total;
}

void LiveView::setResults(const QByteArray& json)
{
    {
        std::lock_guard lock(m_hub->mutex);
        if (m_hub->resultsGiven && m_hub->results == json)
            return;
    }
    // The hall page is built once for every change, not for every request
    // (only this thread gives results).
    QByteArray page = ResultsPage(json);
    {
        std::lock_guard lock(m_hub->mutex);
        m_hub->results = json;
        m_hub->resultsPage = std::move(page);
        m_hub->resultsGiven = true;
    }
    // The open pages are told: the hall page reads the results again.
    m_hub->bump();
}

void LiveView::publish()
{
    auto board = std::make_shared<BoardSnapshot>();
    board->groups.reserve(m_model.count());
    for (const Group& g : m_model.groups())
        if (g.state != GroupState::Hidden)
            board->groups << g;
    board->limitMs = m_model.limitMs();
    {
        std::lock_guard lock(m_hub->mutex);
        board->colorsJson = m_hub->board->colorsJson;
        m_hub->board = std::move(board);
    }
    m_hub->bump();
}
