// The live web view on loopback: what it serves (the board's groups and
// counts, the stops of this run, the page, the event stream), that it is
// read-only and keyed when asked, and how it meets hostile clients and
// load: each gets a clear status or is closed, the connection cap holds,
// and the board's groups go on right to the second meanwhile.
#include "HttpClient.h"
#include "TestSupport.h"

#include "model/BoardModel.h"
#include "system/IniFile.h"
#include "web/LiveView.h"
#include "web/StartLiveView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace web_test;

namespace {
const QList<QHostAddress> kLoopback{QHostAddress(QHostAddress::LocalHost)};

BoardColors someColors()
{
    BoardColors c;
    c.BackColor = RgbColor(0x10, 0x20, 0x30);
    c.LineColor = clLime;
    c.PnlColor = RgbColor(0xfe, 0xdc, 0xba);
    c.NoColor = clBlue;
    c.IngColor = clGreen;
    c.WaitColor = clBlack;
    return c;
}

// The bytes of a literal, NULs inside included.
template <size_t N>
QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, qsizetype(N - 1));
}

QJsonObject jsonOf(const Reply& r)
{
    return QJsonDocument::fromJson(r.body()).object();
}

// The data of the last complete event in what an event stream sent.
QJsonObject lastEvent(const QByteArray& stream)
{
    const qsizetype end = stream.lastIndexOf("\n\n");
    const qsizetype start = stream.lastIndexOf("data: ", end);
    if (start < 0 || end < 0)
        return {};
    return QJsonDocument::fromJson(stream.mid(start + 6, end - start - 6)).object();
}

// Reads an event stream until its last event satisfies done, or 5 s pass.
template <class F>
QJsonObject waitForEvent(int fd, QByteArray& seen, F done)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        const QJsonObject e = lastEvent(seen);
        if (!e.isEmpty() && done(e))
            return e;
        const Reply more = readReply(fd, 100);
        seen += more.bytes;
        if (more.closed)
            break;
    }
    return lastEvent(seen);
}
} // namespace

class TestLiveView : public QObject {
    Q_OBJECT
private slots:
    void boardJson();
    void results();
    void page();
    void eventsFollowTheBoard();
    void readOnly_data();
    void readOnly();
    void unknownPaths_data();
    void unknownPaths();
    void key_data();
    void key();
    void badRequests_data();
    void badRequests();
    void idleConnectionsAreClosed();
    void clientThatNeverReads();
    void thousandConnections();
    void cannotListen_data();
    void cannotListen();
    void offUnlessAsked();
    void bothLoopbacks();
};

void TestLiveView::boardJson()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY2(view.listen(kLoopback, 0), qPrintable(view.errorString()));
    model.add(7, QStringLiteral("7"));
    model.add(3, QStringLiteral("03"));
    model.add(12, QStringLiteral("12"));
    model.add(5, QStringLiteral("5"));
    model.start(1);
    clock.advanceMs(3012);
    model.start(2);
    clock.advanceMs(61999);
    model.stop(2); // 61 s
    model.start(3);
    model.stop(3); // 0 s
    model.hide(3); // gone from the page
    clock.advanceMs(500);

    const Reply r = get(view.port(), "/api/board");
    QCOMPARE(r.status(), 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject board = jsonOf(r);
    const QJsonArray groups = board[QLatin1String("groups")].toArray();
    QCOMPARE(groups.size(), 3);
    const auto row = [&](int i) { return groups[i].toObject(); };
    QCOMPARE(row(0),
             QJsonObject({{QStringLiteral("slot"), 1},
                          {QStringLiteral("group"), 7},
                          {QStringLiteral("text"), QStringLiteral("7")},
                          {QStringLiteral("state"), QStringLiteral("running")},
                          {QStringLiteral("shown"), QStringLiteral("1:05")},
                          {QStringLiteral("elapsed_ms"), 3012 + 61999 + 500}}));
    QCOMPARE(row(1),
             QJsonObject({{QStringLiteral("slot"), 2},
                          {QStringLiteral("group"), 3},
                          {QStringLiteral("text"), QStringLiteral("03")},
                          {QStringLiteral("state"), QStringLiteral("stopped")},
                          {QStringLiteral("shown"), QStringLiteral("1:01")},
                          {QStringLiteral("elapsed_ms"), 61000}}));
    QCOMPARE(row(2),
             QJsonObject({{QStringLiteral("slot"), 4},
                          {QStringLiteral("group"), 5},
                          {QStringLiteral("text"), QStringLiteral("5")},
                          {QStringLiteral("state"), QStringLiteral("waiting")},
                          {QStringLiteral("shown"), QStringLiteral("0:00")},
                          {QStringLiteral("elapsed_ms"), 0}}));
    const QJsonObject colors = board[QLatin1String("colors")].toObject();
    QCOMPARE(colors[QLatin1String("back")].toString(), QStringLiteral("#102030"));
    QCOMPARE(colors[QLatin1String("panel")].toString(), QStringLiteral("#fedcba"));
    QCOMPARE(colors[QLatin1String("lines")].toString(), QStringLiteral("#00ff00"));
    QCOMPARE(colors[QLatin1String("number")].toString(), QStringLiteral("#0000ff"));
    QCOMPARE(colors[QLatin1String("running")].toString(), QStringLiteral("#008000"));
    QCOMPARE(colors[QLatin1String("waiting")].toString(), QStringLiteral("#000000"));

    // Renumbered: the new number at 0:00.
    model.stop(1);
    model.renumber(1, 70, QStringLiteral("70"));
    const QJsonObject first = jsonOf(get(view.port(), "/api/board"))[QLatin1String("groups")].toArray()[0].toObject();
    QCOMPARE(first[QLatin1String("group")].toInt(), 70);
    QCOMPARE(first[QLatin1String("state")].toString(), QStringLiteral("waiting"));
    QCOMPARE(first[QLatin1String("shown")].toString(), QStringLiteral("0:00"));
}

void TestLiveView::results()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    QCOMPARE(jsonOf(get(view.port(), "/api/results"))[QLatin1String("results")].toArray().size(), 0);
    model.add(7, QStringLiteral("7"));
    model.add(8, QStringLiteral("8"));
    model.start(1);
    model.start(2);
    clock.advanceMs(125999);
    const QDateTime before = QDateTime::currentDateTime();
    model.stop(2);
    clock.advanceMs(1);
    model.stop(1);
    model.renumber(2, 9, QStringLiteral("9")); // a stop stays a result

    const QJsonArray rows = jsonOf(get(view.port(), "/api/results"))[QLatin1String("results")].toArray();
    QCOMPARE(rows.size(), 2);
    const QJsonObject a = rows[0].toObject(), b = rows[1].toObject();
    QCOMPARE(a[QLatin1String("slot")].toInt(), 2);
    QCOMPARE(a[QLatin1String("group")].toInt(), 8);
    QCOMPARE(a[QLatin1String("text")].toString(), QStringLiteral("8"));
    QCOMPARE(a[QLatin1String("shown")].toString(), QStringLiteral("2:05"));
    QCOMPARE(a[QLatin1String("seconds")].toInt(), 125);
    QCOMPARE(b[QLatin1String("group")].toInt(), 7);
    QCOMPARE(b[QLatin1String("seconds")].toInt(), 126);
    const QDateTime at = QDateTime::fromString(a[QLatin1String("stopped_at")].toString(), Qt::ISODateWithMs);
    QVERIFY(at.isValid());
    QVERIFY(qAbs(at.msecsTo(before)) < 60000);
}

void TestLiveView::page()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    model.add(42, QStringLiteral("42"));
    const Reply r = get(view.port(), "/");
    QCOMPARE(r.status(), 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(r.header("Content-Security-Policy").contains("default-src 'none'"));
    const QByteArray html = r.body();
    QVERIFY(html.contains("<html lang=\"zh-CN\">"));
    QVERIFY(html.contains("\"group\":42")); // the board of the moment, ready before any event
    QVERIFY(html.contains("new EventSource(\"/events\""));
    // Self-contained: nothing is fetched from elsewhere.
    QVERIFY(!html.contains("http://"));
    QVERIFY(!html.contains("https://"));
    QVERIFY(!html.contains("src=\""));
    QVERIFY(!html.contains("@import"));
}

void TestLiveView::eventsFollowTheBoard()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    model.add(7, QStringLiteral("7"));
    const int fd = connectTo(view.port());
    QVERIFY(fd >= 0);
    QVERIFY(sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray seen;
    const auto groupState = [](const QJsonObject& e, int i) {
        return e[QLatin1String("groups")].toArray()[i].toObject()[QLatin1String("state")].toString();
    };
    QJsonObject e = waitForEvent(fd, seen, [](const QJsonObject&) { return true; });
    QCOMPARE(groupState(e, 0), QStringLiteral("waiting"));
    QVERIFY(seen.contains("Content-Type: text/event-stream"));

    model.start(1);
    clock.advanceMs(4321);
    model.add(8, QStringLiteral("8"));
    e = waitForEvent(fd, seen, [](const QJsonObject& ev) { return ev[QLatin1String("groups")].toArray().size() == 2; });
    QCOMPARE(groupState(e, 0), QStringLiteral("running"));
    // Counted at the moment it was sent: the page counts on from there.
    QCOMPARE(e[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("elapsed_ms")].toInt(), 4321);

    model.stop(1);
    model.hide(1);
    e = waitForEvent(fd, seen, [](const QJsonObject& ev) { return ev[QLatin1String("groups")].toArray().size() == 1; });
    QCOMPARE(e[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("group")].toInt(), 8);
    ::close(fd);
}

void TestLiveView::readOnly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND"})
        for (const char* p : {"/", "/api/board", "/events"})
            QTest::addRow("%s %s", m, p) << QByteArray(m) << QByteArray(p) << 405;
    for (const char* p : {"/", "/api/board", "/api/results", "/events"})
        QTest::addRow("HEAD %s", p) << QByteArray("HEAD") << QByteArray(p) << 200;
}

void TestLiveView::readOnly()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const Reply r = get(view.port(), path, method == "HEAD" ? "" : "Content-Length: 0\r\n", method);
    QTEST(r.status(), "status");
    if (method == "HEAD")
        QCOMPARE(r.body(), QByteArray());
    else
        QCOMPARE(r.header("Allow"), QByteArray("GET, HEAD"));
    QCOMPARE(model.group(1)->state, GroupState::Waiting);
}

void TestLiveView::unknownPaths_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("parent folders") << QByteArray("/../../etc/passwd");
    QTest::newRow("encoded dots") << QByteArray("/%2e%2e/%2e%2e/etc/passwd");
    QTest::newRow("encoded slashes") << QByteArray("/..%2f..%2fetc%2fpasswd");
    QTest::newRow("double encoding") << QByteArray("/%252e%252e/%252e%252e/etc/passwd");
    QTest::newRow("overlong UTF-8 dot") << QByteArray("/%c0%ae%c0%ae/etc/passwd");
    QTest::newRow("backslashes") << QByteArray("/..\\..\\etc\\passwd");
    QTest::newRow("through an api path") << QByteArray("/api/board/../../../etc/passwd");
    QTest::newRow("absolute file") << QByteArray("//etc/passwd");
    QTest::newRow("a NUL") << QByteArray("/api/board%00.json");
    QTest::newRow("a file name") << QByteArray("/index.html");
}

void TestLiveView::unknownPaths()
{
    QFETCH(QByteArray, path);
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const Reply r = get(view.port(), path);
    QVERIFY2(r.status() == 404 || r.status() == 400, r.bytes.left(200).constData());
    QVERIFY(!r.bytes.contains("root:"));
}

void TestLiveView::key_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    for (const char* p : {"/", "/api/board", "/api/results"}) {
        const QByteArray path(p);
        QTest::addRow("%s without the key", p) << path << QByteArray() << 403;
        QTest::addRow("%s with a wrong key", p) << path + "?key=guess" << QByteArray() << 403;
        QTest::addRow("%s with a longer key", p) << path + "?key=K%20y-9xx" << QByteArray() << 403;
        QTest::addRow("%s with the key in the query", p) << path + "?key=K%20y-9" << QByteArray() << 200;
        QTest::addRow("%s with the key in a header", p) << path << QByteArray("X-Kelvo-Key: K y-9\r\n") << 200;
        QTest::addRow("%s as a bearer", p) << path << QByteArray("Authorization: Bearer K y-9\r\n") << 200;
        QTest::addRow("%s as another scheme", p) << path << QByteArray("Authorization: Basic K y-9\r\n") << 403;
    }
    QTest::addRow("events without the key") << QByteArray("/events") << QByteArray() << 403;
}

void TestLiveView::key()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, headers);
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0, "K y-9"));
    const Reply r = get(view.port(), path, headers);
    QTEST(r.status(), "status");
    if (r.status() == 403)
        QVERIFY(!r.bytes.contains("groups") && !r.bytes.contains("results\":"));
}

void TestLiveView::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<int>>("statuses"); // any of them, or closed without an answer when it holds 0
    const QByteArray big(64 * 1024, 'a');
    const QByteArray host = "Host: 127.0.0.1\r\n";
    QTest::newRow("64 KB request line") << "GET /" + big + " HTTP/1.1\r\n" + host + "\r\n" << QList<int>{414, 431, 0};
    QTest::newRow("64 KB header") << "GET / HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n" << QList<int>{431, 0};
    QByteArray many = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 4000; ++i)
        many += "X-" + QByteArray::number(i) + ": 0123456789\r\n";
    QTest::newRow("4000 headers") << many + "\r\n" << QList<int>{431, 0};
    QTest::newRow("a body on GET") << "GET /api/board HTTP/1.1\r\n" + host + "Content-Length: 11\r\n\r\nhello world"
                                   << QList<int>{400};
    QTest::newRow("a chunked body on GET")
        << "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
        << QList<int>{400};
    QTest::newRow("a 1 GB body announced")
        << "GET / HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\nxx" << QList<int>{400, 413};
    QTest::newRow("negative length") << "GET / HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n" << QList<int>{400};
    QTest::newRow("no Host in HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QList<int>{400};
    QTest::newRow("garbage") << raw("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n") << QList<int>{400, 0};
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QList<int>{400, 505, 0};
    QTest::newRow("HTTP/9.9") << "GET / HTTP/9.9\r\n" + host + "\r\n" << QList<int>{400, 505};
    QTest::newRow("a header without a colon") << "GET / HTTP/1.1\r\n" + host + "Broken header\r\n\r\n"
                                              << QList<int>{400};
    // The library ends the target at a raw NUL: what is left is "/" (the page), served as such.
    QTest::newRow("NUL in the line") << raw("GET /\0/x HTTP/1.1\r\nHost: x\r\n\r\n") << QList<int>{400, 404, 200, 0};
    QTest::newRow("spaces in the target") << "GET / / / HTTP/1.1\r\n" + host + "\r\n" << QList<int>{400, 404, 0};
}

void TestLiveView::badRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<int>, statuses);
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const Reply r = exchange(view.port(), request + "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY2(r.closed, "the connection was left open");
    QVERIFY2(statuses.contains(r.status()), r.bytes.left(300).constData());
    // Nothing after a bad request is served on the same connection.
    QCOMPARE(get(view.port(), "/api/board").status(), 200);
}

void TestLiveView::idleConnectionsAreClosed()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    LiveView::Limits limits;
    limits.idleTimeoutS = 1;
    QVERIFY(view.listen(kLoopback, 0, {}, limits));
    const int silent = connectTo(view.port());
    const int partial = connectTo(view.port());
    QVERIFY(silent >= 0 && partial >= 0);
    QVERIFY(sendAll(partial, "GET /api/board HTTP/1.1\r\nHost: 127"));
    QVERIFY(closedWithin(silent, 10000));
    QVERIFY(closedWithin(partial, 10000));
    ::close(silent);
    ::close(partial);
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 5000);
}

void TestLiveView::clientThatNeverReads()
{
    ManualClock clock;
    BoardModel model(clock);
    for (int i = 1; i <= 24; ++i) {
        model.add(1000 + i, QString::number(1000 + i));
        model.start(i);
    }
    LiveView view(model, someColors());
    LiveView::Limits limits;
    limits.idleTimeoutS = 1;
    limits.heartbeatMs = 1; // an event every millisecond: the stream outruns a reader that never reads
    QVERIFY(view.listen(kLoopback, 0, {}, limits));
    const int stuck = connectTo(view.port(), false, 4096);
    QVERIFY(stuck >= 0);
    QVERIFY(sendAll(stuck, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 1, 5000);
    // Others are served meanwhile, and the board goes on.
    QElapsedTimer t;
    t.start();
    // The server lets go of it (its end is closed, the rest of what was
    // sent waits in the kernel's small buffers).
    while (view.connections() > 0 && t.elapsed() < 30000) {
        QCOMPARE(get(view.port(), "/api/board").status(), 200);
        QTest::qWait(200); // the heartbeat runs on this thread's event loop
    }
    QVERIFY2(view.connections() == 0, "a client that never reads was kept");
    // Once it reads, its stream ends: no more than the buffers held.
    const Reply rest = readReply(stuck, 10000);
    QVERIFY2(rest.closed, QByteArray::number(rest.bytes.size()) + " " + rest.bytes.right(300));
    QVERIFY2(rest.bytes.size() < 512 * 1024, QByteArray::number(rest.bytes.size()).constData());
    ::close(stuck);
    model.stop(5);
    QCOMPARE(model.group(5)->seconds, 0);
}

void TestLiveView::thousandConnections()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0)); // the program's own limits
    model.start(1);
    clock.advanceMs(500);

    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo(view.port());
        QVERIFY(fd >= 0);
        fds.push_back(fd);
    }
    // The server has taken what it takes: never more than its cap at once.
    QTest::qWait(300);
    const int openAtOnce = view.connections();
    QVERIFY2(openAtOnce <= 512, qPrintable(QString::number(openAtOnce)));
    // The board is operated during the storm, on this (the GUI) thread.
    clock.advanceMs(6700);
    QVERIFY(model.stop(1));
    QCOMPARE(model.group(1)->seconds, 7);

    // Those past the cap are closed; those within are served.
    int refused = 0, served = 0;
    for (int fd : fds) {
        if (!sendAll(fd, "GET /api/results HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 2000)) {
            ++refused;
            continue;
        }
        const Reply r = readReply(fd, 5000);
        if (r.status() == 200) {
            ++served;
            QVERIFY(r.body().contains("\"seconds\":7"));
        } else {
            QVERIFY2(r.closed && r.status() == 0, r.bytes.left(200).constData());
            ++refused;
        }
    }
    for (int fd : fds)
        ::close(fd);
    qInfo("served %d, refused %d", served, refused);
    // Served ones close and free their places, so a connection the kernel
    // still held back may be taken and served later: the cap is on
    // connections open at once (above), not on how many are served in turn.
    QVERIFY(served >= 500);
    QCOMPARE(served + refused, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 10000);
    QCOMPARE(get(view.port(), "/api/board").status(), 200);
}

void TestLiveView::cannotListen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("why");
    QTest::newRow("port in use") << QStringLiteral("127.0.0.1") << QStringLiteral("端口已被占用");
    QTest::newRow("not this machine's address") << QStringLiteral("192.0.2.1") << QStringLiteral("本机没有这个地址");
}

void TestLiveView::cannotListen()
{
    QFETCH(QString, address);
    QFETCH(QString, why);
    // A port taken by another listener.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QCOMPARE(::listen(other, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);
    const quint16 port = ntohs(a.sin_port);

    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    QStringList errors;
    const auto view = StartLiveView(
        {QStringLiteral("kelvo-timer"), QStringLiteral("--serve"), address + QLatin1Char(':') + QString::number(port)},
        ini, model, someColors(), [&](const QString& m) { errors << m; });
    QVERIFY(!view);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(why), qPrintable(errors[0]));
    ::close(other);
    // The board is not touched.
    QCOMPARE(model.add(1, QStringLiteral("1")), 1);
}

void TestLiveView::offUnlessAsked()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    int errors = 0;
    const auto view =
        StartLiveView({QStringLiteral("kelvo-timer")}, ini, model, someColors(), [&](const QString&) { ++errors; });
    QVERIFY(!view);
    QCOMPARE(errors, 0);
}

void TestLiveView::bothLoopbacks()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen({QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}, 0));
    for (const bool v6 : {false, true}) {
        const int fd = connectTo(view.port(), v6);
        QVERIFY2(fd >= 0, v6 ? "::1" : "127.0.0.1");
        QVERIFY(sendAll(fd, "GET /api/board HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        QCOMPARE(readReply(fd).status(), 200);
        ::close(fd);
    }
    QCOMPARE(view.addresses().size(), 2);
}

KELVO_TEST_MAIN(TestLiveView)
#include "tst_liveview.moc"
