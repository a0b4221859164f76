// bench_web_doors: the web view's doors under load, side by side with
// nginx serving the same bytes, in one run:
//
//   1. /api/board requests per second from 50 keep-alive connections (wrk,
//      one thread), the view (its one server thread for 127.0.0.1) against
//      nginx (one worker) serving the same bytes from a static file on
//      another loopback port; rounds alternate which goes first.
//   2. CPU per request of each, from /proc/<pid>/stat of its processes
//      (the view's whole process; nginx's master and worker) over the same
//      runs.
//   3. How soon a place is free again after a page leaves: one address
//      holds its whole share of event streams (pages waiting for the next
//      event); one is closed, and that address asks again until served.
//   4. Ordinary requests from 127.0.0.1 served while 127.0.0.2 tries to
//      hold 600 connections that send a header byte a second (opening
//      again every second those that were closed); the view and nginx.
//
// Every connection is to 127.0.0.1; a second client speaks from 127.0.0.2
// or 127.0.0.3. Needs Debian's wrk and nginx, which the project's scripts do
// not install (nothing else needs them, and Debian's nginx package starts a
// server of its own on port 80): `apt-get install wrk nginx`, then
// `systemctl disable --now nginx` where that service is not wanted. A row
// whose tool is missing says so. The bench starts its own nginx in a
// temporary folder with a configuration of its own (workers as nobody when
// run as root) and stops it at the end.
//
//   bench_web_doors [--quick]
//   bench_web_doors --server                  the child: the view on 127.0.0.1, its port on stdout
//   bench_web_doors --slow PORT N SECONDS     the child: N slow connections from 127.0.0.2
#include "Summary.h"

#include "model/BoardModel.h"
#include "system/Clock.h"
#include "web/LiveView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

using namespace bench;

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A connection to 127.0.0.1:port from the loopback address from (nullptr:
// the system's choice), blocking off; -1 when it cannot be opened.
int connectFrom(const char* from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (from) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Reads until the bytes hold until (empty: until the end), the peer
// closes, or timeoutMs pass.
QByteArray readUntil(int fd, const QByteArray& until, int timeoutMs, bool* closed = nullptr)
{
    QByteArray got;
    const qint64 end = nowUs() + qint64(timeoutMs) * 1000;
    char buffer[16384];
    while (until.isEmpty() || !got.contains(until)) {
        const qint64 left = (end - nowUs()) / 1000;
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (closed)
                *closed = true;
            break;
        }
    }
    return got;
}

// One GET /api/board on a connection of its own; true when answered 200.
bool served(const char* from, quint16 port, int timeoutMs = 5000)
{
    const int fd = connectFrom(from, port);
    if (fd < 0)
        return false;
    bool ok = false;
    if (sendAll(fd, "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
        ok = readUntil(fd, "\r\n\r\n", timeoutMs).startsWith("HTTP/1.1 200");
    ::close(fd);
    return ok;
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

void raiseFileLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// The child: the view, as the program opens it for 127.0.0.1, serving a
// board of 24 groups (12 running); until its standard input closes.
int runServer(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    raiseFileLimit();
    BoardModel model(Clock::steady());
    for (int i = 1; i <= 24; ++i) {
        model.add(i, QString::number(i));
        if (i % 2)
            model.start(i);
    }
    LiveView view(model, BoardColors());
    view.setResults(R"({"contest":1,"rows":[]})");
    if (!view.listen({QHostAddress(QHostAddress::LocalHost)}, 0)) {
        std::fprintf(stderr, "bench_web_doors --server: %s\n", qPrintable(view.errorString()));
        return 1;
    }
    std::printf("%u\n", view.port());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}

// The child: N connections from 127.0.0.2 that each send a header byte a
// second and never end their request; those closed are opened again at the
// next second. Until SECONDS pass or its standard input closes; prints how
// many it opened and how many were closed.
int runSlow(quint16 port, int n, int seconds)
{
    raiseFileLimit();
    std::vector<int> fds(size_t(n), -1);
    qint64 opened = 0, closed = 0;
    const qint64 end = nowUs() + qint64(seconds) * 1000000;
    const QByteArray start = "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    while (nowUs() < end) {
        const qint64 tick = nowUs();
        for (int& fd : fds) {
            if (fd >= 0) {
                pollfd p{fd, POLLRDHUP, 0};
                if ((::poll(&p, 1, 0) == 1 && p.revents) || !sendAll(fd, "a")) {
                    ::close(fd);
                    fd = -1;
                    ++closed;
                }
            }
            if (fd < 0) {
                fd = connectFrom("127.0.0.2", port);
                if (fd >= 0) {
                    ++opened;
                    sendAll(fd, start);
                }
            }
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, int(std::max<qint64>(0, 1000 - (nowUs() - tick) / 1000))) == 1)
            break; // the parent is done
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    std::printf("%lld %lld\n", opened, closed);
    return 0;
}

// CPU time of processes, from /proc/<pid>/stat (ticks of user and system time).
qint64 cpuNs(const QList<qint64>& pids)
{
    qint64 ticks = 0;
    for (qint64 pid : pids) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticks * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

QList<qint64> withChildren(qint64 pid)
{
    QList<qint64> pids{pid};
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& c : f.readAll().split(' '))
            if (c.trimmed().toLongLong() > 0)
                pids << c.trimmed().toLongLong();
    return pids;
}

struct WrkRun {
    double requestsPerS = 0;
    qint64 requests = 0;
    qint64 cpuNs = 0;
    QString error;
};

WrkRun runWrk(const QString& wrk, quint16 port, int seconds, const QList<qint64>& serverPids)
{
    WrkRun run;
    QProcess p;
    const qint64 cpu0 = cpuNs(serverPids);
    p.start(wrk,
            {QStringLiteral("-t1"), QStringLiteral("-c50"), QStringLiteral("-d%1s").arg(seconds),
             QStringLiteral("--timeout"), QStringLiteral("5s"),
             QStringLiteral("http://127.0.0.1:%1/api/board").arg(port)});
    p.waitForFinished(seconds * 1000 + 30000);
    run.cpuNs = cpuNs(serverPids) - cpu0;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch rps = QRegularExpression(QStringLiteral("Requests/sec:\\s*([0-9.]+)")).match(out);
    const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(out);
    if (!rps.hasMatch() || !total.hasMatch() || out.contains(QLatin1String("Non-2xx"))) {
        run.error = out.simplified().left(300);
        return run;
    }
    run.requestsPerS = rps.captured(1).toDouble();
    run.requests = total.captured(1).toLongLong();
    return run;
}

// nginx serving body as /api/board on port, from a folder of its own.
struct Nginx {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    QString error;

    bool start(const QString& nginx, const QByteArray& body)
    {
        port = freePort();
        const QString root = dir.path();
        QDir().mkpath(root + QStringLiteral("/www/api"));
        QDir().mkpath(root + QStringLiteral("/temp"));
        QFile file(root + QStringLiteral("/www/api/board"));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
            error = QStringLiteral("cannot write the file nginx serves");
            return false;
        }
        file.close();
        // The workers run as nobody when the bench runs as root: they must
        // reach the file.
        for (const QString& d : {root, root + QStringLiteral("/www"), root + QStringLiteral("/www/api")})
            QFile::setPermissions(d,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
        QFile::setPermissions(file.fileName(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther);
        QFile conf(root + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        const QByteArray r = root.toUtf8();
        conf.write((::geteuid() == 0 ? QByteArray("user nobody nogroup;\n") : QByteArray())
                   + "worker_processes 1;\ndaemon off;\npid " + r + "/nginx.pid;\nerror_log " + r
                   + "/error.log;\nworker_rlimit_nofile 8192;\nevents { worker_connections 4096; }\n"
                     "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 10000000;\n"
                     "  client_body_temp_path "
                   + r + "/temp/body;\n  proxy_temp_path " + r + "/temp/proxy;\n  fastcgi_temp_path " + r
                   + "/temp/fastcgi;\n  uwsgi_temp_path " + r + "/temp/uwsgi;\n  scgi_temp_path " + r
                   + "/temp/scgi;\n  server {\n    listen 127.0.0.1:" + QByteArray::number(port) + ";\n    root " + r
                   + "/www;\n    location = /api/board {\n      default_type application/json;\n"
                     "      add_header Cache-Control no-store;\n      add_header X-Content-Type-Options nosniff;\n"
                     "      add_header Referrer-Policy no-referrer;\n    }\n  }\n}\n");
        conf.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(nginx, {QStringLiteral("-p"), root, QStringLiteral("-c"), conf.fileName()});
        if (!process.waitForStarted(5000)) {
            error = QStringLiteral("nginx did not start");
            return false;
        }
        const qint64 end = nowUs() + 10000000;
        while (nowUs() < end) {
            if (served(nullptr, port, 1000))
                return true;
            QThread::msleep(50);
        }
        error = QStringLiteral("nginx does not answer: ") + QString::fromUtf8(process.readAll()).simplified();
        return false;
    }
    QList<qint64> pids() const { return withChildren(process.processId()); }
    ~Nginx()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

// How soon a place is free again after a page leaves: 127.0.0.3 holds
// share event streams; one at a time is closed and 127.0.0.3 asks again
// until it is served.
std::vector<double> placeFreedMs(quint16 port, int share, int pages, QString& error)
{
    std::vector<int> streams;
    const auto openStream = [&]() {
        const int fd = connectFrom("127.0.0.3", port);
        if (fd < 0 || !sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            || !readUntil(fd, "\n\n", 5000).contains("data: ")) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        streams.push_back(fd);
        return true;
    };
    std::vector<double> ms;
    for (int i = 0; i < share; ++i)
        if (!openStream()) {
            error = QStringLiteral("could not open %1 event streams").arg(share);
            break;
        }
    // The share is full: one more is not served.
    if (error.isEmpty() && served("127.0.0.3", port, 1000))
        error = QStringLiteral("127.0.0.3 was served past its share of %1").arg(share);
    for (int i = 0; i < pages && error.isEmpty(); ++i) {
        ::close(streams.back());
        streams.pop_back();
        const qint64 t0 = nowUs();
        while (!served("127.0.0.3", port, 2000)) {
            if (nowUs() - t0 > 30000000)
                break;
            QThread::usleep(500);
        }
        ms.push_back(double(nowUs() - t0) / 1000);
        if (!openStream())
            error = QStringLiteral("could not open the stream again");
    }
    for (int fd : streams)
        ::close(fd);
    return ms;
}

struct ShareResult {
    int served = 0;
    int asked = 0;
    QString slow; // what the slow client did
};

// Ordinary requests from 127.0.0.1, one every 50 ms for seconds, while the
// child holds 600 slow connections from 127.0.0.2.
ShareResult shareUnderSlowClients(quint16 port, int seconds)
{
    ShareResult r;
    QProcess slow;
    slow.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--slow"), QString::number(port), QStringLiteral("600"), QString::number(seconds + 30)});
    slow.waitForStarted();
    QThread::msleep(2000); // its connections are open
    const qint64 end = nowUs() + qint64(seconds) * 1000000;
    while (nowUs() < end) {
        const qint64 t = nowUs();
        ++r.asked;
        if (served("127.0.0.1", port))
            ++r.served;
        const qint64 left = 50000 - (nowUs() - t);
        if (left > 0)
            QThread::usleep(unsigned(left));
    }
    slow.closeWriteChannel();
    slow.waitForFinished(10000);
    const QList<QByteArray> counts = slow.readAllStandardOutput().trimmed().split(' ');
    if (counts.size() == 2)
        r.slow = QStringLiteral("%1 slow connections opened, %2 closed by the server")
                     .arg(QString::fromLatin1(counts[0]), QString::fromLatin1(counts[1]));
    return r;
}

QString num(double v, int prec = 0)
{
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', prec);
}

QString range(const std::vector<double>& v, int prec = 0)
{
    if (v.empty())
        return QStringLiteral("-");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)").arg(num(summarize(v).median, prec), num(*lo, prec), num(*hi, prec));
}

QString percent(const ShareResult& r)
{
    return r.asked == 0
        ? QStringLiteral("-")
        : QStringLiteral("%1 % (%2 / %3)").arg(num(100.0 * r.served / r.asked, 1)).arg(r.served).arg(r.asked);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--server")
        return runServer(argc, argv);
    if (mode == "--slow" && argc == 5)
        return runSlow(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();
    int rounds = 5, roundS = 5, pages = 15, slowS = 20;
    for (const QString& a : app.arguments().mid(1)) {
        if (a == QLatin1String("--quick")) {
            rounds = 2;
            roundS = 3;
            pages = 5;
            slowS = 12;
        } else {
            std::fprintf(stderr, "usage: bench_web_doors [--quick]\n");
            return 2;
        }
    }
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginxPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginxPath.isEmpty())
        nginxPath = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(app.applicationFilePath(), {QStringLiteral("--server")});
    if (!server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_web_doors: the view did not start\n");
        return 1;
    }
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    const QList<qint64> viewPids{server.processId()};

    // The bytes nginx serves: the view's /api/board of the moment.
    QByteArray body;
    {
        const int fd = connectFrom(nullptr, port);
        sendAll(fd, "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const QByteArray reply = readUntil(fd, {}, 5000);
        ::close(fd);
        body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
    }
    std::printf("bench_web_doors: the view on 127.0.0.1:%u, /api/board %lld bytes\n", port,
                static_cast<long long>(body.size()));
    Nginx nginx;
    const bool haveNginx = !nginxPath.isEmpty() && nginx.start(nginxPath, body);
    const QString nginxWhy =
        nginxPath.isEmpty() ? QStringLiteral("nginx is not installed (apt-get install nginx)") : nginx.error;
    if (haveNginx)
        std::printf("bench_web_doors: nginx %s on 127.0.0.1:%u serving the same bytes\n", qPrintable(nginxPath),
                    nginx.port);

    // 1, 2: requests per second and CPU per request.
    std::vector<double> viewRps, nginxRps, viewCpuUs, nginxCpuUs;
    QString wrkWhy = wrk.isEmpty() ? QStringLiteral("wrk is not installed (apt-get install wrk)") : QString();
    for (int r = 0; r < rounds && wrkWhy.isEmpty(); ++r) {
        for (const bool viewFirst : {r % 2 == 0, r % 2 != 0}) {
            if (!viewFirst && !haveNginx)
                continue;
            std::fprintf(stderr, "round %d/%d: wrk on %s\n", r + 1, rounds, viewFirst ? "the view" : "nginx");
            const WrkRun run =
                viewFirst ? runWrk(wrk, port, roundS, viewPids) : runWrk(wrk, nginx.port, roundS, nginx.pids());
            if (!run.error.isEmpty()) {
                wrkWhy = QStringLiteral("wrk: ") + run.error;
                break;
            }
            (viewFirst ? viewRps : nginxRps).push_back(run.requestsPerS);
            (viewFirst ? viewCpuUs : nginxCpuUs).push_back(double(run.cpuNs) / 1000.0 / double(run.requests));
        }
    }

    // 3: a place free again after a page leaves.
    std::fprintf(stderr, "a place after a page leaves, %d pages\n", pages);
    QString placeWhy;
    const std::vector<double> freed = placeFreedMs(port, LiveView::Limits().maxPerAddress, pages, placeWhy);

    // 4: a second address while one holds 600 slow connections.
    std::fprintf(stderr, "600 slow connections from 127.0.0.2, %d s, the view\n", slowS);
    const ShareResult viewShare = shareUnderSlowClients(port, slowS);
    ShareResult nginxShare;
    if (haveNginx) {
        std::fprintf(stderr, "600 slow connections from 127.0.0.2, %d s, nginx\n", slowS);
        nginxShare = shareUnderSlowClients(nginx.port, slowS);
    }
    server.closeWriteChannel();
    server.waitForFinished(10000);

    // Ratios round by round (the two runs of a round are back to back, so a
    // change in the machine's other load touches both), then their median.
    std::vector<double> rpsRatios, cpuRatios;
    for (size_t i = 0; i < std::min(viewRps.size(), nginxRps.size()); ++i) {
        rpsRatios.push_back(viewRps[i] / nginxRps[i]);
        cpuRatios.push_back(viewCpuUs[i] / nginxCpuUs[i]);
    }
    const Summary f = summarize(freed);
    std::printf("\n| case | the view | nginx | ratio | goal |\n|---|---|---|---|---|\n");
    if (wrkWhy.isEmpty()) {
        std::printf("| `/api/board` requests/s, 50 keep-alive connections (wrk -t1 -c50), median (range) of %d "
                    "rounds of %d s; ratio round by round | %s | %s | %s | >= 1.0 x |\n",
                    rounds, roundS, qPrintable(range(viewRps)), qPrintable(haveNginx ? range(nginxRps) : nginxWhy),
                    qPrintable(range(rpsRatios, 2)));
        std::printf("| CPU per request (us), same runs | %s | %s | %s | <= 1.2 x |\n", qPrintable(range(viewCpuUs, 1)),
                    qPrintable(haveNginx ? range(nginxCpuUs, 1) : nginxWhy), qPrintable(range(cpuRatios, 2)));
    } else {
        std::printf("| `/api/board` requests/s, CPU per request | skipped: %s | | | |\n", qPrintable(wrkWhy));
    }
    if (placeWhy.isEmpty())
        std::printf("| place free again after a page leaves, median / max (ms), %zu pages | %s / %s | | | <= 1000 |\n",
                    f.n, qPrintable(num(f.median, 1)), qPrintable(num(f.max, 1)));
    else
        std::printf("| place free again after a page leaves | failed: %s | | | |\n", qPrintable(placeWhy));
    std::printf("| ordinary requests from 127.0.0.1 served while 127.0.0.2 holds 600 slow connections, %d s | %s | %s "
                "| | 100 %% |\n",
                slowS, qPrintable(percent(viewShare)), qPrintable(haveNginx ? percent(nginxShare) : nginxWhy));
    std::printf("\nslow client against the view: %s\n", qPrintable(viewShare.slow));
    if (haveNginx)
        std::printf("slow client against nginx: %s\n", qPrintable(nginxShare.slow));
    return 0;
}
