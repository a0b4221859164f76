/*
 * Talks raw TCP to a server on the loopback for tests, with every wait bounded by a deadline.
 * connectTo opens the socket and only then makes it non-blocking, so sendAll and the readers never
 * block in send or recv but wait in poll for the time left. readInto is the one read loop.
 * readReply ends it on a marker, a close or a timeout, and readResponse ends it at one whole
 * response and hands the surplus back through rest for the next call on the same connection. Reply
 * picks the status, headers and body of the first response out of the raw bytes.
 */
#include "HttpClient.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace web_test {

int Reply::status() const
{
    if (!bytes.startsWith("HTTP/1."))
        return 0;
    // "HTTP/1.1 200 OK" puts the code at bytes 9 to 11; text there that is not a number gives 0.
    return bytes.mid(9, 3).toInt();
}

QByteArray Reply::header(const QByteArray& name) const
{
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    // Only the first response's header block is searched; its lines keep a '\r' that trimmed()
    // drops. The first line whose name matches, case ignored, wins, and an absent header gives an
    // empty array.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray Reply::body() const
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Everything after the first blank line, so on a kept-alive connection it can include later
    // responses; empty when the headers never ended.
    return end < 0 ? QByteArray() : bytes.mid(end + 4);
}

int connectTo(quint16 port, bool v6, int rcvbuf, const char* from)
{
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connecting, so the small buffer holds from the start and the server's writes back
    // up quickly.
    if (rcvbuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Binding to another loopback address before connect makes the server see a second client
    // address; from is ignored for IPv6.
    if (from && !v6) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &a.sin_addr) != 1
            || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
    }
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // On success the socket is made non-blocking only after the blocking connect, which is why the
    // send and read loops wait in poll.
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // A full buffer waits for writability at most the time left; false once the deadline
        // passes, possibly with part of the bytes sent.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(left));
    }
    return true;
}

namespace {
// Reads into r until done(r) says it has what it waits for, the peer
// closes, or timeoutMs pass.
template <class Done>
Reply& readInto(Reply& r, int fd, int timeoutMs, Done done)
{
    QElapsedTimer t;
    t.start();
    char buffer[65536];
    for (;;) {
        // Asked before any read, so bytes already in r, such as a readResponse leftover, can
        // satisfy it without touching the socket.
        if (done(r))
            return r;
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return r;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // recv of 0 is an orderly close; any error other than EAGAIN or EINTR, such as a reset, is
        // counted as closed too.
        if (n > 0) {
            r.bytes.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            r.closed = true;
            return r;
        }
    }
}
} // namespace

Reply readReply(int fd, int timeoutMs, const QByteArray& until)
{
    Reply r;
    // An empty until never matches, so the read runs to close or timeout.
    return readInto(r, fd, timeoutMs, [&](const Reply& got) { return !until.isEmpty() && got.bytes.contains(until); });
}

Reply readResponse(int fd, QByteArray& rest, int timeoutMs, bool head)
{
    Reply r;
    // Bytes left over from the previous call are parsed first, so pipelined answers are split in
    // order.
    r.bytes = std::exchange(rest, {});
    qsizetype whole = -1;
    readInto(r, fd, timeoutMs, [&](const Reply& got) {
        const qsizetype end = got.bytes.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // E.g. headers ending at index 40 with Content-Length 10 give whole = 54; a missing
        // Content-Length reads as 0, and a HEAD answer counts no body.
        whole = end + 4 + (head ? 0 : got.header("Content-Length").toLongLong());
        return got.bytes.size() >= whole;
    });
    // Only a complete response is cut; anything short of whole is returned as it is and rest stays
    // empty.
    if (whole >= 0 && r.bytes.size() >= whole) {
        rest = r.bytes.mid(whole);
        r.bytes.truncate(whole);
    }
    return r;
}

Reply exchange(quint16 port, const QByteArray& request, int timeoutMs)
{
    return exchangeFrom(nullptr, port, request, timeoutMs);
}

Reply exchangeFrom(const char* from, quint16 port, const QByteArray& request, int timeoutMs)
{
    const int fd = connectTo(port, false, 0, from);
    if (fd < 0)
        return {};
    // A failed send is not checked: the read still reports what came back or whether the server
    // closed. Send and read each get the full timeout.
    sendAll(fd, request, timeoutMs);
    Reply r = readReply(fd, timeoutMs);
    ::close(fd);
    return r;
}

Reply get(quint16 port, const QByteArray& path, const QByteArray& extraHeaders, const QByteArray& method)
{
    // Connection: close makes the server end the connection after its answer, which is what ends
    // readReply; each extra header line must end in \r\n, and the last \r\n closes the header
    // block.
    return exchange(
        port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n");
}

Reply getFrom(const char* from, quint16 port, const QByteArray& path, const QByteArray& extraHeaders)
{
    return exchangeFrom(
        from, port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n");
}

bool closedWithin(int fd, int timeoutMs)
{
    // Whatever arrives meanwhile is read and discarded.
    return readReply(fd, timeoutMs).closed;
}

} // namespace web_test
