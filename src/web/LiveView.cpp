#include "web/LiveView.h"

#include "model/BoardModel.h"
#include "web/LivePage.h"
#include "web/ServeSetting.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct LiveHub;

// One open event stream: what is left to send of the last event, and the
// version it showed.
struct LiveStream {
    LiveHub* hub = nullptr;
    MHD_Connection* connection = nullptr;
    quint64 sent = 0; // 0: nothing yet
    QByteArray pending;
    qsizetype offset = 0;

    void wake() { MHD_resume_connection(connection); }
};

// What the GUI thread and the server threads share. Everything but the
// counter is read and written under the mutex; the copies handed over are
// implicitly shared and never changed afterwards.
struct LiveHub {
    explicit LiveHub(Clock& c) : clock(c) { }

    Clock& clock;
    std::mutex mutex;
    std::shared_ptr<const BoardSnapshot> board = std::make_shared<BoardSnapshot>();
    QByteArray results = ResultsJson({});
    QByteArray key;
    quint64 version = 1;
    bool closing = false;
    std::vector<LiveStream*> waiting; // suspended event streams, woken by the next version
    std::atomic<int> connections{0};
    int maxConnections = 0;
    // The last event built, shared by the streams that send it within a
    // few milliseconds of each other (its elapsed_ms are that fresh).
    QByteArray event;
    quint64 eventVersion = 0;
    qint64 eventAtNs = 0;
    static constexpr qint64 kEventFreshNs = 5000000;

    // The streams are woken on a thread of their own: a change costs the
    // GUI thread a lock and a notification, whatever the number of pages.
    static constexpr int kGatherMs = 5;
    std::condition_variable wakeUp;
    std::thread waker;
    bool wakerStop = false;
    quint64 wokenVersion = 0;

    // Every waiting stream goes on. The library is called without the
    // mutex held, so only a stream's own server thread ever takes the
    // library's lock inside ours (when it suspends itself). A stream is
    // suspended before it is listed and cannot go away until resumed.
    void wakeAll(std::unique_lock<std::mutex>& lock)
    {
        std::vector<LiveStream*> streams;
        streams.swap(waiting);
        lock.unlock();
        for (LiveStream* s : streams)
            s->wake();
        lock.lock();
    }

    void startWaker()
    {
        wakerStop = false;
        waker = std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                wakeUp.wait(lock, [this] { return wakerStop || wokenVersion != version; });
                // Changes that come together (a stop and a renumbering, a
                // restored board) go out as one event.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(kGatherMs));
                lock.lock();
                if (wakerStop)
                    return;
                wokenVersion = version;
                wakeAll(lock);
            }
        });
    }

    void stopWaker()
    {
        if (!waker.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            wakerStop = true;
        }
        wakeUp.notify_one();
        waker.join();
    }

    // A new version: the board changed, or a heartbeat.
    void bump()
    {
        {
            std::lock_guard lock(mutex);
            ++version;
        }
        wakeUp.notify_one();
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

MHD_Result reply(MHD_Connection* c, unsigned status, const QByteArray& body, const char* type)
{
    MHD_Response* r = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    commonHeaders(r);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (type == std::string_view("text/html; charset=utf-8"))
        header(r, "Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
               "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result replyText(MHD_Connection* c, unsigned status, const char* text)
{
    return reply(c, status, QByteArray(text) + '\n', "text/plain; charset=utf-8");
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
    if (key.isEmpty())
        return true;
    if (const char* q = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "key"); q && sameKey(q, key))
        return true;
    if (const char* h = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Kelvo-Key"); h && sameKey(h, key))
        return true;
    const char* a = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    return a && std::strncmp(a, "Bearer ", 7) == 0 && sameKey(a + 7, key);
}

ssize_t readEvents(void* cls, uint64_t, char* buf, size_t max)
{
    auto* s = static_cast<LiveStream*>(cls);
    if (s->offset >= s->pending.size()) {
        std::unique_lock lock(s->hub->mutex);
        if (s->hub->closing)
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (s->sent == s->hub->version) {
            // Nothing new: off the event loop until the next change.
            s->hub->waiting.push_back(s);
            MHD_suspend_connection(s->connection);
            return 0;
        }
        LiveHub* hub = s->hub;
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
        std::erase(s->hub->waiting, s);
    }
    delete s;
}

MHD_Result openEvents(LiveHub* hub, MHD_Connection* c, bool head)
{
    if (head)
        return reply(c, MHD_HTTP_OK, {}, "text/event-stream");
    auto* s = new LiveStream;
    s->hub = hub;
    s->connection = c;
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

MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                     size_t*, void**)
{
    auto* hub = static_cast<LiveHub*>(cls);
    // Every request is answered at its first call, when its headers are in:
    // a body is never read.
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return replyText(c, MHD_HTTP_METHOD_NOT_ALLOWED, "405 只读：只接受 GET 和 HEAD");
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if ((length && std::strcmp(length, "0") != 0)
        || MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return replyText(c, MHD_HTTP_BAD_REQUEST, "400 GET 请求不能带正文");
    QByteArray key;
    {
        std::lock_guard lock(hub->mutex);
        key = hub->key;
    }
    if (!carriesKey(c, key))
        return replyText(c, MHD_HTTP_FORBIDDEN, "403 需要密钥：在地址后加 ?key=密钥");

    const std::string_view path(url);
    if (path == "/events")
        return openEvents(hub, c, head);
    if (path == "/" || path == "/api/board" || path == "/api/results") {
        std::unique_lock lock(hub->mutex);
        const std::shared_ptr<const BoardSnapshot> board = hub->board;
        const QByteArray results = hub->results;
        lock.unlock();
        if (path == "/api/results")
            return reply(c, MHD_HTTP_OK, results, "application/json");
        const QByteArray json = BoardJson(*board, hub->clock.nowNs());
        if (path == "/")
            return reply(c, MHD_HTTP_OK, LivePage(json), "text/html; charset=utf-8");
        return reply(c, MHD_HTTP_OK, json, "application/json");
    }
    return replyText(c, MHD_HTTP_NOT_FOUND, "404 没有这个页面");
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

MHD_Result onAccept(void* cls, const sockaddr*, socklen_t)
{
    auto* hub = static_cast<LiveHub*>(cls);
    return hub->connections.load() < hub->maxConnections ? MHD_YES : MHD_NO;
}

void onConnection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code)
{
    auto* hub = static_cast<LiveHub*>(cls);
    hub->connections.fetch_add(code == MHD_CONNECTION_NOTIFY_STARTED ? 1 : -1);
}

QString reason(int error)
{
    switch (error) {
    case EADDRINUSE: return QStringLiteral("端口已被占用");
    case EADDRNOTAVAIL: return QStringLiteral("本机没有这个地址");
    case EACCES: return QStringLiteral("没有使用这个端口的权限");
    case EAFNOSUPPORT: return QStringLiteral("本机不支持这种地址");
    default: break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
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
    connect(&model, &BoardModel::stopped, this, &LiveView::recordStop);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { m_hub->bump(); });
    publish();
}

LiveView::~LiveView()
{
    close();
}

bool LiveView::listen(const QList<QHostAddress>& hosts, quint16 port, const QByteArray& key, const Limits& limits)
{
    close();
    {
        std::lock_guard lock(m_hub->mutex);
        m_hub->key = key;
        m_hub->closing = false;
        m_hub->maxConnections = limits.maxConnections;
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
    for (qsizetype i = 0; i < sockets.size(); ++i) {
        const bool v6 = opened[i].protocol() == QAbstractSocket::IPv6Protocol;
        MHD_Daemon* d = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (v6 ? MHD_USE_IPv6 : 0), 0, onAccept,
            m_hub.get(), onRequest, m_hub.get(), MHD_OPTION_LISTEN_SOCKET, MHD_socket(sockets[i]),
            MHD_OPTION_CONNECTION_LIMIT, unsigned(limits.maxConnections + 64), MHD_OPTION_CONNECTION_TIMEOUT,
            unsigned(limits.idleTimeoutS), MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(limits.connectionMemory),
            MHD_OPTION_NOTIFY_CONNECTION, onConnection, m_hub.get(), MHD_OPTION_STRICT_FOR_CLIENT, 1,
            MHD_OPTION_UNESCAPE_CALLBACK, unescape, nullptr, MHD_OPTION_END);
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
    m_hub->startWaker();
    m_heartbeat.start(limits.heartbeatMs);
    return true;
}

void LiveView::close()
{
    m_heartbeat.stop();
    if (m_daemons.isEmpty())
        return;
    m_hub->stopWaker();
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
    return m_hub->connections.load();
}

void LiveView::setResults(const QByteArray& json)
{
    m_resultsGiven = true;
    std::lock_guard lock(m_hub->mutex);
    m_hub->results = json;
}

QList<Group> LiveView::stops() const
{
    return m_stops;
}

void LiveView::publish()
{
    auto board = std::make_shared<BoardSnapshot>();
    board->groups.reserve(m_model.count());
    for (const Group& g : m_model.groups())
        if (g.state != GroupState::Hidden)
            board->groups << g;
    {
        std::lock_guard lock(m_hub->mutex);
        board->colorsJson = m_hub->board->colorsJson;
        m_hub->board = std::move(board);
    }
    m_hub->bump();
}

void LiveView::recordStop(int slot)
{
    const Group* g = m_model.group(slot);
    if (!g)
        return;
    m_stops << *g;
    if (m_resultsGiven)
        return;
    const QByteArray json = ResultsJson(m_stops);
    std::lock_guard lock(m_hub->mutex);
    m_hub->results = json;
}
