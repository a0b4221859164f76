/*
 * Probes the session bus named in DBUS_SESSION_BUS_ADDRESS through a raw socket and sets the
 * variable aside when the bus stays silent. It takes the first unix address, connects without
 * blocking, sends the opening of the authentication handshake and waits for any reply, with one
 * deadline for both waits.
 */
#include "session/SessionBus.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool SetAsideSilentSessionBus(int timeoutMs)
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The first unix: address (a path or an abstract name) is the one asked.
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    socklen_t length = 0;
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const bool path = pair.startsWith("path="), abstract = pair.startsWith("abstract=");
            if (!path && !abstract)
                continue;
            const QByteArray name = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
            // A name that leaves no room for a nul in sun_path is given up on, and the bus is left
            // as it is.
            if (size_t(name.size()) + 1 >= sizeof where.sun_path)
                return false;
            std::memcpy(where.sun_path + (abstract ? 1 : 0), name.constData(), size_t(name.size()));
            // An abstract name starts after a leading nul byte, which the length counts; a path's
            // length stops at its last character.
            length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
            break;
        }
        if (length)
            break;
    }
    if (!length)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Both polls share the deadline; once it has passed, 0 makes poll return at once.
    const auto left = [&] {
        return int(std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count()));
    };
    bool silent = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&where), length) == 0 || errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, left()) == 1 && (p.revents & POLLOUT)) {
            // The client's first bytes: a nul, then an AUTH command (any
            // answer, OK or REJECTED, shows the bus is there).
            QByteArray hello("\0AUTH EXTERNAL ", 15);
            // The uid's decimal text, hex-encoded: uid 1000 sends 31303030.
            hello += QByteArray::number(::geteuid()).toHex() + "\r\n";
            if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == hello.size()) {
                p = {fd, POLLIN, 0};
                // Only a timeout counts as silence; data, a hangup or an error all show that
                // something is there.
                silent = ::poll(&p, 1, left()) == 0;
            }
        } else {
            silent = true; // it takes no connection in time either
        }
    }
    ::close(fd);
    if (silent)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return silent;
}
