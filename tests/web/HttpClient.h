#pragma once
// A plain TCP client for the web view's tests: sends any bytes (well formed
// or not) to a loopback port and reads what comes back, every wait bounded.
#include <QByteArray>
#include <QList>

namespace web_test {

struct Reply {
    QByteArray bytes;    // all that was read
    bool closed = false; // the server closed the connection (or reset it)

    // The status of the first response, or 0 when none was read.
    int status() const;
    QByteArray header(const QByteArray& name) const;
    QByteArray body() const; // after the first blank line (not de-chunked)
};

// A connected socket to the loopback (blocking off), or -1. rcvbuf > 0 sets
// a small receive buffer first; from (IPv4 only) is the loopback address
// to connect from, e.g. "127.0.0.2" for a second client.
int connectTo(quint16 port, bool v6 = false, int rcvbuf = 0, const char* from = nullptr);
bool sendAll(int fd, const QByteArray& bytes, int timeoutMs = 5000);
// Reads until the server closes, the reply holds `until`, or timeoutMs passes.
Reply readReply(int fd, int timeoutMs = 5000, const QByteArray& until = {});
// Reads one whole response (its headers and Content-Length bytes of body;
// no body for a HEAD request), or less when the server closes first or
// timeoutMs passes; what came after it is left in rest.
Reply readResponse(int fd, QByteArray& rest, int timeoutMs = 5000, bool head = false);
// Connect, send, read until closed.
Reply exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);
Reply exchangeFrom(const char* from, quint16 port, const QByteArray& request, int timeoutMs = 5000);
// GET path with Connection: close, plus extra header lines ("Name: value\r\n").
Reply get(quint16 port, const QByteArray& path, const QByteArray& extraHeaders = {}, const QByteArray& method = "GET");
// The same from another loopback address (IPv4).
Reply getFrom(const char* from, quint16 port, const QByteArray& path, const QByteArray& extraHeaders = {});
// True when the server has closed fd (EOF or reset) within timeoutMs.
bool closedWithin(int fd, int timeoutMs);

} // namespace web_test
