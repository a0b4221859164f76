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

// A connected socket (blocking off), or -1. rcvbuf > 0 sets a small receive buffer first.
int connectTo(quint16 port, bool v6 = false, int rcvbuf = 0);
bool sendAll(int fd, const QByteArray& bytes, int timeoutMs = 5000);
// Reads until the server closes, the reply holds `until`, or timeoutMs passes.
Reply readReply(int fd, int timeoutMs = 5000, const QByteArray& until = {});
// Connect, send, read until closed.
Reply exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);
// GET path with Connection: close, plus extra header lines ("Name: value\r\n").
Reply get(quint16 port, const QByteArray& path, const QByteArray& extraHeaders = {}, const QByteArray& method = "GET");
// True when the server has closed fd (EOF or reset) within timeoutMs.
bool closedWithin(int fd, int timeoutMs);

} // namespace web_test
