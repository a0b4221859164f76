// The live web view on loopback: what it serves (the board's groups and
// counts, the results it is given, the board page and the hall page, the
// event stream), that it is read-only and keyed when asked, and how it
// meets hostile clients and load: each gets a clear status or is closed,
// the connection cap holds, one client address cannot take the places of
// the others, a request must come whole in time, a page that leaves frees
// its place at once, pollers keep their connection, only the view's own
// names are answered, wrong keys slow their address down, and the board's
// groups go on right to the second meanwhile. A second client is another
// loopback address (127.0.0.2).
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
// IPv4 loopback only, matching connectTo's default IPv4 socket.
const QList<QHostAddress> kLoopback{QHostAddress(QHostAddress::LocalHost)};

// Every colour differs, so each entry of the board's colors object can be traced to the field it
// came from.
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
    // N - 1 drops the literal's closing NUL; building from a plain char pointer would stop at the
    // first NUL inside.
    return QByteArray(bytes, qsizetype(N - 1));
}

QJsonObject jsonOf(const Reply& r)
{
    // A body that is not a JSON object gives an empty object, so later field lookups yield
    // undefined values.
    return QJsonDocument::fromJson(r.body()).object();
}

// The data of the last complete event in what an event stream sent.
QJsonObject lastEvent(const QByteArray& stream)
{
    // Events end in a blank line, and the search for "data: " runs back from that end, so a
    // half-received event at the tail is skipped: in "data: {a}\n\ndata: {b" the result is {a}.
    // Only the last data line of an event is taken.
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
    // Buffered events are tried before each read, so one already in seen returns at once; reads
    // come in 100 ms slices appended to the caller's seen, which keeps the stream's history across
    // calls.
    while (t.elapsed() < 5000) {
        const QJsonObject e = lastEvent(seen);
        if (!e.isEmpty() && done(e))
            return e;
        const Reply more = readReply(fd, 100);
        seen += more.bytes;
        if (more.closed)
            break;
    }
    // On close or after 5 s the last complete event is returned whether or not it satisfies done,
    // so callers check it again.
    return lastEvent(seen);
}
} // namespace

// Each test builds its own ManualClock, BoardModel and LiveView and listens on port 0, reading the
// chosen port back through view.port().
class TestLiveView : public QObject {
    Q_OBJECT
private slots:
    void boardJson();
    void results();
    void page();
    void boardPageStates();
    void resultsPage_data();
    void resultsPage();
    void resultsPageBeforeResults();
    void newResultsWakeThePages();
    void eventsFollowTheBoard();
    void keepAlive();
    void fairShare_data();
    void fairShare();
    void requestDeadline();
    void leavingPageFreesItsPlace();
    void hostNames_data();
    void hostNames();
    void wrongKeysSlowDown();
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
    void namesAndLimit();
    void notes_data();
    void notes();
    void keyFileReadableByOthers();
    void settingMessages_data();
    void settingMessages();
    void offUnlessAsked();
    void bothLoopbacks();
};

// The contest's names and limit: each group's name ("" without one, plain
// text that cannot close the page's script), the limit, and over past it.
void TestLiveView::namesAndLimit()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY2(view.listen(kLoopback, 0), qPrintable(view.errorString()));
    model.add(7, QStringLiteral("7"));
    model.add(8, QStringLiteral("8"));
    // Only group 7 gets a name, so the second row has the empty name; the limit is 60000 ms.
    model.setFacts(ContestFacts{{{7, QStringLiteral("</script><b>星火队</b>")}}, 60000});
    model.start(1);
    model.start(2);
    // Both slots run 60999 ms, 60 whole seconds: equal to the limit, so not over.
    clock.advanceMs(60999);
    model.stop(2); // 60 s: at the limit, not over
    QJsonObject board = jsonOf(get(view.port(), "/api/board"));
    QCOMPARE(board[QLatin1String("limit_ms")].toInteger(), 60000);
    QJsonArray groups = board[QLatin1String("groups")].toArray();
    QCOMPARE(groups[0].toObject()[QLatin1String("name")].toString(), QStringLiteral("</script><b>星火队</b>"));
    QCOMPARE(groups[0].toObject()[QLatin1String("over")].toBool(), false);
    QCOMPARE(groups[1].toObject()[QLatin1String("name")].toString(), QString());
    QCOMPARE(groups[1].toObject()[QLatin1String("over")].toBool(), false);
    // The raw JSON may not carry "</script>" literally even though it parses back to that name,
    // since the board's JSON also goes into the page.
    const QByteArray raw = get(view.port(), "/api/board").body();
    QVERIFY(!raw.contains("</script>"));
    // Slot 1 still runs and reaches 61999 ms, 1:01, past the limit; slot 2 stays stopped at 60 s.
    clock.advanceMs(1000); // 1:01
    groups = jsonOf(get(view.port(), "/api/board"))[QLatin1String("groups")].toArray();
    QCOMPARE(groups[0].toObject()[QLatin1String("over")].toBool(), true);
    // Empty facts clear the names and the limit; with limit 0 nothing is over, not even the
    // running 1:01.
    model.setFacts(ContestFacts{});
    board = jsonOf(get(view.port(), "/api/board"));
    QCOMPARE(board[QLatin1String("limit_ms")].toInteger(-1), 0);
    QCOMPARE(board[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("name")].toString(), QString());
    QCOMPARE(board[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("over")].toBool(), false);
}

void TestLiveView::boardJson()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY2(view.listen(kLoopback, 0), qPrintable(view.errorString()));
    // Slots are numbered 1 to 4 in the order added; text keeps the given spelling, as "03" for
    // group 3.
    model.add(7, QStringLiteral("7"));
    model.add(3, QStringLiteral("03"));
    model.add(12, QStringLiteral("12"));
    model.add(5, QStringLiteral("5"));
    model.start(1);
    clock.advanceMs(3012);
    // Slot 2 starts 3012 ms after slot 1 and is stopped 61999 ms later.
    model.start(2);
    clock.advanceMs(61999);
    model.stop(2); // 61 s
    model.start(3);
    model.stop(3); // 0 s
    // Hidden, slot 3 drops out of the array, so there are three rows and the third keeps its slot
    // number 4.
    model.hide(3); // gone from the page
    clock.advanceMs(500);

    const Reply r = get(view.port(), "/api/board");
    QCOMPARE(r.status(), 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject board = jsonOf(r);
    const QJsonArray groups = board[QLatin1String("groups")].toArray();
    QCOMPARE(groups.size(), 3);
    const auto row = [&](int i) { return groups[i].toObject(); };
    // Running: 3012 + 61999 + 500 = 65511 ms, shown as 1:05, with elapsed_ms exact to the
    // millisecond.
    QCOMPARE(row(0),
             QJsonObject({{QStringLiteral("slot"), 1},
                          {QStringLiteral("group"), 7},
                          {QStringLiteral("text"), QStringLiteral("7")},
                          {QStringLiteral("name"), QString()},
                          {QStringLiteral("state"), QStringLiteral("running")},
                          {QStringLiteral("shown"), QStringLiteral("1:05")},
                          {QStringLiteral("elapsed_ms"), 3012 + 61999 + 500},
                          {QStringLiteral("over"), false}}));
    // Stopped after 61999 ms: shown 1:01, and elapsed_ms cut to whole seconds, 61000.
    QCOMPARE(row(1),
             QJsonObject({{QStringLiteral("slot"), 2},
                          {QStringLiteral("group"), 3},
                          {QStringLiteral("text"), QStringLiteral("03")},
                          {QStringLiteral("name"), QString()},
                          {QStringLiteral("state"), QStringLiteral("stopped")},
                          {QStringLiteral("shown"), QStringLiteral("1:01")},
                          {QStringLiteral("elapsed_ms"), 61000},
                          {QStringLiteral("over"), false}}));
    QCOMPARE(row(2),
             QJsonObject({{QStringLiteral("slot"), 4},
                          {QStringLiteral("group"), 5},
                          {QStringLiteral("text"), QStringLiteral("5")},
                          {QStringLiteral("name"), QString()},
                          {QStringLiteral("state"), QStringLiteral("waiting")},
                          {QStringLiteral("shown"), QStringLiteral("0:00")},
                          {QStringLiteral("elapsed_ms"), 0},
                          {QStringLiteral("over"), false}}));
    QCOMPARE(board[QLatin1String("limit_ms")].toInteger(-1), 0); // no limit
    // Colours come out as lowercase #rrggbb, e.g. RgbColor(0x10, 0x20, 0x30) as #102030.
    const QJsonObject colors = board[QLatin1String("colors")].toObject();
    QCOMPARE(colors[QLatin1String("back")].toString(), QStringLiteral("#102030"));
    QCOMPARE(colors[QLatin1String("panel")].toString(), QStringLiteral("#fedcba"));
    QCOMPARE(colors[QLatin1String("lines")].toString(), QStringLiteral("#00ff00"));
    QCOMPARE(colors[QLatin1String("number")].toString(), QStringLiteral("#0000ff"));
    QCOMPARE(colors[QLatin1String("running")].toString(), QStringLiteral("#008000"));
    QCOMPARE(colors[QLatin1String("waiting")].toString(), QStringLiteral("#000000"));

    // Asked again later, with nothing changed: counted to the new moment.
    clock.advanceMs(1500);
    QCOMPARE(jsonOf(get(view.port(), "/api/board"))[QLatin1String("groups")]
                 .toArray()[0]
                 .toObject()[QLatin1String("elapsed_ms")]
                 .toInt(),
             3012 + 61999 + 500 + 1500);

    // Renumbered: the new number at 0:00.
    model.stop(1);
    // Renumbering the stopped slot gives it the new group and text and starts it afresh as
    // waiting.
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
    // Nothing to say until it is given the results.
    const Reply before = get(view.port(), "/api/results");
    // A 503 with Retry-After: 1 tells a poller the results are not there yet.
    QCOMPARE(before.status(), 503);
    QCOMPARE(before.header("Retry-After"), QByteArray("1"));
    const QByteArray sheet = R"({"contest":2,"rows":[{"rank":1,"group":7,"text":"7","result":"0:14"}]})";
    view.setResults(sheet);
    const Reply r = get(view.port(), "/api/results");
    QCOMPARE(r.status(), 200);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    // The body is the given bytes unchanged, not a re-serialised copy.
    QCOMPARE(r.body(), sheet);
    // A stop on the board changes nothing there: the results are what was given.
    model.add(8, QStringLiteral("8"));
    model.start(1);
    clock.advanceMs(2000);
    model.stop(1);
    // Board operations leave the sheet alone; only setResults replaces it.
    QCOMPARE(get(view.port(), "/api/results").body(), sheet);
    view.setResults(R"({"contest":2,"rows":[]})");
    QCOMPARE(get(view.port(), "/api/results").body(), QByteArray(R"({"contest":2,"rows":[]})"));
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
    // Checked by substring, so the policy may hold other directives besides default-src 'none'.
    QVERIFY(r.header("Content-Security-Policy").contains("default-src 'none'"));
    const QByteArray html = r.body();
    QVERIFY(html.contains("<html lang=\"zh-CN\">"));
    // The embedded board uses the compact form, with no space after the colon.
    QVERIFY(html.contains("\"group\":42")); // the board of the moment, ready before any event
    QVERIFY(html.contains("new EventSource(\"/events\""));
    // Self-contained: nothing is fetched from elsewhere.
    QVERIFY(!html.contains("http://"));
    QVERIFY(!html.contains("https://"));
    QVERIFY(!html.contains("src=\""));
    QVERIFY(!html.contains("@import"));
}

// The board page tells the states apart in words too (not by colour
// alone), and links to the hall page.
void TestLiveView::boardPageStates()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const QByteArray html = get(view.port(), "/").body();
    // Each state's word, the combined stopped-and-over one included, is looked for with its
    // quotes, as a string literal in the page.
    for (const char* word : {"\"等待\"", "\"计时\"", "\"已停\"", "\"超时\"", "\"已停·超时\""})
        QVERIFY2(html.contains(word), word);
    QVERIFY(html.contains("href=\"/results\""));
}

namespace {
// The JSON a page carries in its <script id=ID type="application/json">.
QByteArray embeddedJson(const QByteArray& html, const QByteArray& id)
{
    // The opening tag must match exactly, attribute order included; the content runs to the first
    // "</script>" after it. Empty when the tag is absent.
    const QByteArray open = "<script id=\"" + id + "\" type=\"application/json\">";
    const qsizetype start = html.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    return html.mid(from, html.indexOf("</script>", from) - from);
}

QJsonObject resultRow(int rank, int group, const QString& name, const QString& result, bool over)
{
    // Rank 0 stands for an unranked row and becomes JSON null; over is 1 or null, not a boolean;
    // text is the group number.
    QJsonObject row{{QStringLiteral("rank"), rank > 0 ? QJsonValue(rank) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("group"), group},
                    {QStringLiteral("text"), QString::number(group)},
                    {QStringLiteral("result"), result},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("over"), over ? QJsonValue(1) : QJsonValue(QJsonValue::Null)}};
    return row;
}
} // namespace

void TestLiveView::resultsPage_data()
{
    // Each row's name goes into the results; the plain name checks that ordinary text comes
    // through too.
    QTest::addColumn<QString>("name");
    QTest::newRow("markup") << QStringLiteral("<b>星火队</b>");
    QTest::newRow("a script") << QStringLiteral("</script><script>alert(1)</script>");
    QTest::newRow("a formula") << QStringLiteral("=cmd|' /C calc'!A0");
    QTest::newRow("an entity and a comment") << QStringLiteral("&lt;i&gt; <!-- x");
    QTest::newRow("a plain name") << QStringLiteral("晨光队");
}

// /results: a page like the board's (the same headers, self-contained),
// that carries the results as given, in their order (ranks, over marks,
// names), with every name kept as text that cannot end the page's script.
void TestLiveView::resultsPage()
{
    QFETCH(QString, name);
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    // The rows hold a tie at rank 2, an over result at rank 4 and an unranked row, with group 7
    // twice, so order and nulls must survive as given.
    const QJsonObject results{{QStringLiteral("contest"), 3},
                              {QStringLiteral("rows"),
                               QJsonArray{resultRow(1, 12, name, QStringLiteral("0:41"), false),
                                          resultRow(2, 7, QString(), QStringLiteral("1:02"), false),
                                          resultRow(2, 9, name, QStringLiteral("1:02"), false),
                                          resultRow(4, 3, QStringLiteral("队三"), QStringLiteral("5:07"), true),
                                          resultRow(0, 7, QString(), QStringLiteral("1:30"), false)}}};
    const QByteArray json = QJsonDocument(results).toJson(QJsonDocument::Compact);
    view.setResults(json);

    const Reply r = get(view.port(), "/results");
    QCOMPARE(r.status(), 200);
    const Reply board = get(view.port(), "/");
    // These headers must match the board page's exactly, so both pages answer with one set of
    // protective headers.
    for (const char* header :
         {"Content-Type", "Content-Security-Policy", "X-Content-Type-Options", "Cache-Control", "Referrer-Policy"})
        QCOMPARE(r.header(header), board.header(header));
    QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QByteArray html = r.body();
    QVERIFY(html.contains("<html lang=\"zh-CN\">"));
    // The results as given, in their order: nothing lost, nothing changed.
    const QByteArray embedded = embeddedJson(html, "results");
    QCOMPARE(QJsonDocument::fromJson(embedded).object(), results);
    // A name is text: not one of its <, > or & reaches the page as such.
    QVERIFY(!embedded.contains('<') && !embedded.contains('>') && !embedded.contains('&'));
    if (name.contains(QLatin1Char('<')))
        QVERIFY(!html.contains(name.toUtf8()));
    // Two closing tags: the embedded block's and the page's other one; a name that ended a script
    // would add a third.
    QCOMPARE(html.count("</script>"), 2);
    // Shown as text, ranked rows only, with the word for a result past the limit.
    QVERIFY(!html.contains("innerHTML"));
    QVERIFY(html.contains("\"超时\""));
    QVERIFY(html.contains("href=\"/\""));
    // Live, and self-contained.
    QVERIFY(html.contains("new EventSource(\"/events\""));
    QVERIFY(html.contains("fetch(\"/api/results\""));
    QVERIFY(!html.contains("http://"));
    QVERIFY(!html.contains("https://"));
    QVERIFY(!html.contains("src=\""));
    QVERIFY(!html.contains("@import"));
    // HEAD: the same headers, no body.
    const Reply head = get(view.port(), "/results", {}, "HEAD");
    QCOMPARE(head.status(), 200);
    QCOMPARE(head.header("Content-Type"), r.header("Content-Type"));
    // HEAD answers with the same headers and an empty body; Connection: close from get ends the
    // read.
    QCOMPARE(head.body(), QByteArray());
}

// Before the program has read the results the page is served all the
// same, and asks for them itself; once given, and given anew, the page
// carries the latest.
void TestLiveView::resultsPageBeforeResults()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const Reply r = get(view.port(), "/results");
    QCOMPARE(r.status(), 200);
    // Before any results the block holds the JSON null, which a page can tell apart from an empty
    // sheet.
    QCOMPARE(embeddedJson(r.body(), "results"), QByteArray("null"));
    QCOMPARE(get(view.port(), "/api/results").status(), 503);
    for (const QByteArray& json :
         {QByteArray(R"({"contest":1,"rows":[]})"), QByteArray(R"({"contest":2,"rows":[{"rank":1,"group":7}]})")}) {
        // Each new sheet replaces the last one, byte for byte, in the embedded block.
        view.setResults(json);
        QCOMPARE(embeddedJson(get(view.port(), "/results").body(), "results"), json);
    }
}

// New results wake every open page (the hall page then reads them): at
// once, without waiting for a change on the board or the heartbeat.
void TestLiveView::newResultsWakeThePages()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    QVERIFY(view.listen(kLoopback, 0));
    const int fd = connectTo(view.port());
    QVERIFY(fd >= 0);
    QVERIFY(sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray seen;
    // The first event is the board at connection time; counting "data: " lines counts events from
    // here on.
    waitForEvent(fd, seen, [](const QJsonObject&) { return true; });
    QCOMPARE(seen.count("data: "), 1);
    view.setResults(R"({"contest":1,"rows":[{"rank":1,"group":7}]})");
    QElapsedTimer t;
    t.start();
    // Reads in 100 ms slices until a second event comes, giving up after 5 s.
    while (seen.count("data: ") < 2 && t.elapsed() < 5000)
        seen += readReply(fd, 100).bytes;
    QCOMPARE(seen.count("data: "), 2);
    // The same results again (the journal grew by a start) wake no page.
    view.setResults(R"({"contest":1,"rows":[{"rank":1,"group":7}]})");
    // 300 ms of quiet: identical bytes do not count as new results.
    seen += readReply(fd, 300).bytes;
    QCOMPARE(seen.count("data: "), 2);
    ::close(fd);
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
    // The stream's response headers came into seen together with the first event.
    QVERIFY(seen.contains("Content-Type: text/event-stream"));

    model.start(1);
    // The manual clock moves only here, so the event sent afterwards counts exactly 4321 ms.
    clock.advanceMs(4321);
    model.add(8, QStringLiteral("8"));
    // The start, the advance and the add may come as one event or several; waitForEvent skips to
    // the one with both groups.
    e = waitForEvent(fd, seen, [](const QJsonObject& ev) { return ev[QLatin1String("groups")].toArray().size() == 2; });
    QCOMPARE(groupState(e, 0), QStringLiteral("running"));
    // Counted at the moment it was sent: the page counts on from there.
    QCOMPARE(e[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("elapsed_ms")].toInt(), 4321);

    model.stop(1);
    model.hide(1);
    // Hiding the stopped slot leaves one row, group 8.
    e = waitForEvent(fd, seen, [](const QJsonObject& ev) { return ev[QLatin1String("groups")].toArray().size() == 1; });
    QCOMPARE(e[QLatin1String("groups")].toArray()[0].toObject()[QLatin1String("group")].toInt(), 8);
    ::close(fd);
}

void TestLiveView::keepAlive()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    // Results are set so that /api/results answers 200 in the loop.
    view.setResults(R"({"contest":1,"rows":[]})");
    QVERIFY(view.listen(kLoopback, 0));
    const int fd = connectTo(view.port());
    QVERIFY(fd >= 0);
    QByteArray rest;
    // A poller asks again and again on its one connection.
    for (const char* path : {"/api/board", "/", "/api/results", "/api/board", "/nothing"}) {
        QVERIFY(sendAll(fd, "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        // The shared rest carries the bytes of any following response over to the next call.
        const Reply r = readResponse(fd, rest);
        // A 404 is an ordinary answer here and must not close the connection.
        QCOMPARE(r.status(), std::string_view(path) == "/nothing" ? 404 : 200);
        QVERIFY2(!r.closed, path);
        QVERIFY(r.header("Connection").compare("close", Qt::CaseInsensitive) != 0);
        // A single connection throughout shows that each request reused it.
        QCOMPARE(view.connections(), 1);
    }
    // Two requests sent at once get two answers, in order.
    QVERIFY(sendAll(fd,
                    "HEAD /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                    "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // With head set, readResponse does not wait for Content-Length body bytes that a HEAD answer
    // never sends; the GET answer may already sit in rest.
    const Reply head = readResponse(fd, rest, 5000, true);
    QCOMPARE(head.status(), 200);
    QCOMPARE(head.body(), QByteArray());
    const Reply second = readResponse(fd, rest);
    QCOMPARE(second.status(), 200);
    QVERIFY(second.body().contains("\"group\":7"));
    // A request refused at the door has its connection closed after the answer.
    QVERIFY(sendAll(fd, "DELETE /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const Reply refused = readResponse(fd, rest);
    QCOMPARE(refused.status(), 405);
    // A 405 is followed by a close, unlike the 404 above.
    QVERIFY(closedWithin(fd, 5000));
    ::close(fd);
    // The server's count drops only once the client has closed its end too.
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 5000);
}

void TestLiveView::fairShare_data()
{
    // Three ways for one address to sit on places: headers never finished, nothing sent, or event
    // streams into a 2048-byte receive buffer that is never read.
    QTest::addColumn<QByteArray>("holding");
    QTest::addColumn<int>("rcvbuf");
    QTest::newRow("headers that never end") << QByteArray("GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nX-") << 0;
    QTest::newRow("idle connections") << QByteArray() << 0;
    QTest::newRow("event streams never read") << QByteArray("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 2048;
}

void TestLiveView::fairShare()
{
    QFETCH(QByteArray, holding);
    QFETCH(int, rcvbuf);
    ManualClock clock;
    BoardModel model(clock);
    // 24 groups make every event large, so with a 5 ms heartbeat an unread stream fills its
    // buffers fast.
    for (int i = 1; i <= 24; ++i)
        model.add(1000 + i, QString::number(1000 + i));
    LiveView view(model, someColors());
    LiveView::Limits limits;
    limits.maxConnections = 24;
    limits.maxPerAddress = 6;
    limits.heartbeatMs = 5; // event streams fill what a client that never reads takes
    QVERIFY(view.listen(kLoopback, 0, {}, limits));

    // One address asks for every place, and more.
    std::vector<int> holder;
    for (int i = 0; i < 30; ++i) {
        const int fd = connectTo(view.port(), false, rcvbuf);
        QVERIFY(fd >= 0);
        // The send's result is ignored, since the server may already have closed this connection.
        if (!holding.isEmpty())
            sendAll(fd, holding, 200);
        holder.push_back(fd);
    }
    // Waits until the first address holds at least its share, then gives the server 100 ms to turn
    // the rest away.
    QTRY_VERIFY_WITH_TIMEOUT(view.connections() >= limits.maxPerAddress, 5000);
    QTest::qWait(100);
    // Another address is served all along.
    for (int i = 0; i < 20; ++i) {
        const Reply r = getFrom("127.0.0.2", view.port(), "/api/board");
        QVERIFY2(r.status() == 200, qPrintable(QStringLiteral("request %1: %2").arg(i).arg(r.status())));
    }
    // The first address holds its share, and not a place more.
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), limits.maxPerAddress, 5000);
    int closed = 0;
    for (int fd : holder) {
        // A poll with timeout 0 only looks; POLLRDHUP, POLLHUP or POLLERR means the server ended
        // this connection.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)))
            ++closed;
    }
    // 30 - 6 = 24 of the first address's connections must have been closed.
    QVERIFY2(closed >= 30 - limits.maxPerAddress, qPrintable(QString::number(closed)));
    for (int fd : holder)
        ::close(fd);
    // connections() reaches 0 only after the server has noticed every close.
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 5000);
}

void TestLiveView::requestDeadline()
{
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    LiveView::Limits limits;
    // The idle timeout is far longer than the deadline, so a close here can only come from the
    // deadline.
    limits.requestDeadlineMs = 600;
    limits.idleTimeoutS = 30;
    QVERIFY(view.listen(kLoopback, 0, {}, limits));

    // A header byte every 50 ms: the connection is never idle, but its
    // request is not in after 600 ms.
    const int slow = connectTo(view.port());
    QVERIFY(slow >= 0);
    // About 250 bytes at one per 50 ms would take over 12 s, so the request can only end by being
    // cut off.
    const QByteArray request = "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'a');
    QElapsedTimer t;
    t.start();
    bool closed = false;
    // closedWithin waits 50 ms after each byte; the loop stops at the first close or after 4 s.
    for (qsizetype i = 0; i < request.size() && !closed && t.elapsed() < 4000; ++i) {
        sendAll(slow, request.mid(i, 1), 100);
        closed = closedWithin(slow, 50);
    }
    QVERIFY2(closed, "a request sent a byte at a time was kept past its deadline");
    // Closed within 2 s of the first byte: near the 600 ms deadline, far from the 30 s idle
    // timeout.
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    ::close(slow);

    // After an answer, the next request has the same time to come.
    const int kept = connectTo(view.port());
    QVERIFY(kept >= 0);
    QByteArray rest;
    QVERIFY(sendAll(kept, "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QCOMPARE(readResponse(kept, rest).status(), 200);
    t.restart();
    // Silence after the answer is cut off like a slow request, within 2 s rather than after the 30
    // s idle timeout.
    QVERIFY(closedWithin(kept, 4000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    ::close(kept);
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 5000);
}

void TestLiveView::leavingPageFreesItsPlace()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    LiveView::Limits limits;
    // With no heartbeat the server never writes to these streams, so it must notice each close by
    // reading it.
    limits.heartbeatMs = 600000; // no heartbeat finds them
    QVERIFY(view.listen(kLoopback, 0, {}, limits));
    std::vector<int> pages;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(view.port());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        // Reading up to the end of the first event makes sure each stream is set up before the
        // count below.
        QVERIFY(readReply(fd, 5000, "\n\n").bytes.contains("data: "));
        pages.push_back(fd);
    }
    QCOMPARE(view.connections(), 20);
    // Waiting for the next event, the pages go away (reloaded, closed).
    for (int fd : pages)
        ::close(fd);
    // Within 1 s, long before the 10-minute heartbeat.
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 1000);
    // The others go on getting events.
    const int stays = connectTo(view.port());
    QVERIFY(sendAll(stays, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray seen = readReply(stays, 5000, "\n\n").bytes;
    model.add(8, QStringLiteral("8"));
    // The add must reach the newcomer as an event with two groups.
    const QJsonObject e = waitForEvent(
        stays, seen, [](const QJsonObject& ev) { return ev[QLatin1String("groups")].toArray().size() == 2; });
    QCOMPARE(e[QLatin1String("groups")].toArray().size(), 2);
    ::close(stays);
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 0, 1000);
}

void TestLiveView::hostNames_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    QTest::newRow("the address") << QByteArray("127.0.0.1") << 200;
    QTest::newRow("the address and its port") << QByteArray("127.0.0.1:PORT") << 200;
    QTest::newRow("the address and another port") << QByteArray("127.0.0.1:8080") << 200;
    QTest::newRow("localhost") << QByteArray("localhost") << 200;
    QTest::newRow("localhost in capitals, with port") << QByteArray("LocalHost:PORT") << 200;
    QTest::newRow("localhost with the root's dot") << QByteArray("localhost.") << 200;
    QTest::newRow("a name the user allowed") << QByteArray("timer.lan:PORT") << 200;
    QTest::newRow("an allowed name in capitals") << QByteArray("TIMER.LAN.") << 200;
    QTest::newRow("an address the user allowed") << QByteArray("192.0.2.7:80") << 200;
    // The whole host name must match: an accepted name as the start of a longer one is refused.
    QTest::newRow("a name of someone else's") << QByteArray("rebind.example:PORT") << 421;
    QTest::newRow("localhost as a part") << QByteArray("localhost.rebind.example") << 421;
    QTest::newRow("the address as a part") << QByteArray("127.0.0.1.rebind.example") << 421;
    QTest::newRow("an allowed name as a part") << QByteArray("timer.lan.rebind.example") << 421;
    QTest::newRow("another address") << QByteArray("127.0.0.2") << 421;
    QTest::newRow("IPv6 loopback, reached on IPv4") << QByteArray("[::1]:PORT") << 421;
    QTest::newRow("an address in another form") << QByteArray("0x7f.1") << 421;
    // A port, when present, must be a number; any number passes, as 8080 above.
    QTest::newRow("a port that is no number") << QByteArray("127.0.0.1:http") << 421;
    QTest::newRow("an empty port") << QByteArray("127.0.0.1:") << 421;
    QTest::newRow("two names") << QByteArray("127.0.0.1, rebind.example") << 421;
    QTest::newRow("user information") << QByteArray("user@127.0.0.1") << 421;
    QTest::newRow("an unclosed bracket") << QByteArray("[::1") << 421;
}

void TestLiveView::hostNames()
{
    QFETCH(QByteArray, host);
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    view.setResults(R"({"contest":1,"rows":[]})");
    // Set before listen, so they hold from the first request.
    view.setHostNames({QStringLiteral("timer.lan"), QStringLiteral("192.0.2.7")});
    QVERIFY(view.listen(kLoopback, 0));
    host.replace("PORT", QByteArray::number(view.port()));
    for (const char* path : {"/", "/results", "/api/board", "/api/results", "/events"}) {
        // /events never closes, so its read ends after 300 ms; the status line comes before that.
        const Reply r = exchange(
            view.port(), "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
            std::string_view(path) == "/events" ? 300 : 5000);
        QTEST(r.status(), "status");
        // A refused request must carry no board or results data.
        if (r.status() != 200)
            QVERIFY2(!r.bytes.contains("groups") && !r.bytes.contains("rows"), r.bytes.constData());
    }
}

void TestLiveView::wrongKeysSlowDown()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    LiveView::Limits limits;
    // Three free wrong tries, then a wait from 1 s doubling up to 4 s, all timed on the manual
    // clock.
    limits.freeKeyTries = 3;
    limits.keyWaitMs = 1000;
    limits.keyWaitMaxMs = 4000;
    QVERIFY(view.listen(kLoopback, 0, "right key 7", limits));
    const QByteArray right = "/api/board?key=right%20key%207";
    const QByteArray wrong = "/api/board?key=guess";
    // All four get 403; the fourth is one past the free tries and starts the 1 s wait.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(get(view.port(), wrong).status(), 403);
    // The fourth wrong key makes this address wait a second: not even the
    // right key is looked at meanwhile.
    const Reply waiting = get(view.port(), right);
    QCOMPARE(waiting.status(), 429);
    QCOMPARE(waiting.header("Retry-After"), QByteArray("1"));
    QVERIFY(!waiting.bytes.contains("groups"));
    // Another address is served, and counted apart.
    QCOMPARE(getFrom("127.0.0.2", view.port(), right).status(), 200);
    QCOMPARE(getFrom("127.0.0.2", view.port(), wrong).status(), 403);
    clock.advanceMs(1000);
    // The 1 s passes on the manual clock, and the right key is looked at again.
    QCOMPARE(get(view.port(), right).status(), 200);
    // Every further wrong key doubles the wait, up to the longest.
    QCOMPARE(get(view.port(), wrong).status(), 403);
    // The right key did not reset the count: the fifth wrong key just before made the wait 2 s, so
    // at 1.5 s the address still waits and at 2 s it is served.
    clock.advanceMs(1500);
    QCOMPARE(get(view.port(), right).status(), 429);
    clock.advanceMs(500);
    QCOMPARE(get(view.port(), right).status(), 200);
    // Each round a wrong key is still answered 403 once the last wait has passed, and the request
    // right after it waits; Retry-After stays at most 4 because the wait is capped at 4000 ms.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(get(view.port(), wrong).status(), 403);
        const Reply r = get(view.port(), wrong);
        QCOMPARE(r.status(), 429);
        QVERIFY(r.header("Retry-After").toInt() <= 4);
        clock.advanceMs(4000);
    }
    // 4 s after the last capped wait the right key is served.
    QCOMPARE(get(view.port(), right).status(), 200);
}

void TestLiveView::readOnly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    // Every other method on every path is refused with 405; /api/results is left out of this set.
    for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND"})
        for (const char* p : {"/", "/results", "/api/board", "/events"})
            QTest::addRow("%s %s", m, p) << QByteArray(m) << QByteArray(p) << 405;
    // HEAD succeeds everywhere, /events included.
    for (const char* p : {"/", "/results", "/api/board", "/api/results", "/events"})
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
    view.setResults("{}");
    QVERIFY(view.listen(kLoopback, 0));
    // The other methods send Content-Length: 0, so the refusal comes from the method and not from
    // a body.
    const Reply r = get(view.port(), path, method == "HEAD" ? "" : "Content-Length: 0\r\n", method);
    QTEST(r.status(), "status");
    // HEAD must come without a body; a 405 must list the methods that are allowed.
    if (method == "HEAD")
        QCOMPARE(r.body(), QByteArray());
    else
        QCOMPARE(r.header("Allow"), QByteArray("GET, HEAD"));
    // The refused request left the board as it was.
    QCOMPARE(model.group(1)->state, GroupState::Waiting);
}

void TestLiveView::unknownPaths_data()
{
    // Paths that try to reach a file outside the view in several encodings, and a file name the
    // view does not serve.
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
    // A 404 or 400 will do, but no file content may come back.
    QVERIFY2(r.status() == 404 || r.status() == 400, r.bytes.left(200).constData());
    QVERIFY(!r.bytes.contains("root:"));
}

void TestLiveView::key_data()
{
    // The key "K y-9" holds a space: %20 in the query, sent raw in a header.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    for (const char* p : {"/", "/results", "/api/board", "/api/results"}) {
        const QByteArray path(p);
        QTest::addRow("%s without the key", p) << path << QByteArray() << 403;
        QTest::addRow("%s with a wrong key", p) << path + "?key=guess" << QByteArray() << 403;
        // A longer key that begins with the right one is refused, so the whole key must match.
        QTest::addRow("%s with a longer key", p) << path + "?key=K%20y-9xx" << QByteArray() << 403;
        QTest::addRow("%s with the key in the query", p) << path + "?key=K%20y-9" << QByteArray() << 200;
        QTest::addRow("%s with the key in a header", p) << path << QByteArray("X-Kelvo-Key: K y-9\r\n") << 200;
        // In Authorization only the Bearer scheme is taken.
        QTest::addRow("%s as a bearer", p) << path << QByteArray("Authorization: Bearer K y-9\r\n") << 200;
        QTest::addRow("%s as another scheme", p) << path << QByteArray("Authorization: Basic K y-9\r\n") << 403;
    }
    // /events needs the key as well.
    QTest::addRow("events without the key") << QByteArray("/events") << QByteArray() << 403;
}

void TestLiveView::key()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, headers);
    ManualClock clock;
    BoardModel model(clock);
    LiveView view(model, someColors());
    view.setResults(R"({"contest":1,"rows":[]})");
    QVERIFY(view.listen(kLoopback, 0, "K y-9"));
    const Reply r = get(view.port(), path, headers);
    // On 403 the reply must hold no board or results data.
    QTEST(r.status(), "status");
    if (r.status() == 403)
        QVERIFY(!r.bytes.contains("groups") && !r.bytes.contains("rows"));
}

void TestLiveView::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    // A 0 in the list allows a close with no status line, since status() is then 0.
    QTest::addColumn<QList<int>>("statuses"); // any of them, or closed without an answer when it holds 0
    const QByteArray big(64 * 1024, 'a');
    const QByteArray host = "Host: 127.0.0.1\r\n";
    // 64 KB of 'a' in the target, or below in one header value.
    QTest::newRow("64 KB request line") << "GET /" + big + " HTTP/1.1\r\n" + host + "\r\n" << QList<int>{414, 431, 0};
    QTest::newRow("64 KB header") << "GET / HTTP/1.1\r\n" + host + "X-Big: " + big + "\r\n\r\n" << QList<int>{431, 0};
    // 4000 short headers: too many in number though each is small.
    QByteArray many = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 4000; ++i)
        many += "X-" + QByteArray::number(i) + ": 0123456789\r\n";
    QTest::newRow("4000 headers") << many + "\r\n" << QList<int>{431, 0};
    // A body on GET, by length or chunked, is refused rather than skipped.
    QTest::newRow("a body on GET") << "GET /api/board HTTP/1.1\r\n" + host + "Content-Length: 11\r\n\r\nhello world"
                                   << QList<int>{400};
    QTest::newRow("a chunked body on GET")
        << "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
        << QList<int>{400};
    // Refused from the header alone: only two body bytes ever arrive.
    QTest::newRow("a 1 GB body announced")
        << "GET / HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\nxx" << QList<int>{400, 413};
    QTest::newRow("negative length") << "GET / HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n" << QList<int>{400};
    QTest::newRow("no Host in HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QList<int>{400};
    // Bytes that are not HTTP, ended by a blank line.
    QTest::newRow("garbage") << raw("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n") << QList<int>{400, 0};
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QList<int>{400, 505, 0};
    QTest::newRow("HTTP/9.9") << "GET / HTTP/9.9\r\n" + host + "\r\n" << QList<int>{400, 505};
    QTest::newRow("a header without a colon") << "GET / HTTP/1.1\r\n" + host + "Broken header\r\n\r\n"
                                              << QList<int>{400};
    // The library ends the target at a raw NUL: what is left is "/" (the page), served as such.
    QTest::newRow("NUL in the line") << raw("GET /\0/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                     << QList<int>{400, 404, 200, 0};
    // Spaces break the target into extra parts of the request line.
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
    // A good request follows the bad one on the same connection; the first status must be one
    // listed, and the connection must then close.
    const Reply r = exchange(view.port(), request + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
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
    // One second of idle time; closedWithin allows 10 s, so only the closing is checked.
    limits.idleTimeoutS = 1;
    QVERIFY(view.listen(kLoopback, 0, {}, limits));
    const int silent = connectTo(view.port());
    const int partial = connectTo(view.port());
    QVERIFY(silent >= 0 && partial >= 0);
    // The request stops inside the Host header and never completes.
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
    // 24 running groups make each event long; with a 1 ms heartbeat and a 4096-byte receive buffer
    // the stream backs up fast.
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
    // The stuck stream is the only connection before the others start asking.
    QTRY_COMPARE_WITH_TIMEOUT(view.connections(), 1, 5000);
    // Others are served meanwhile, and the board goes on.
    QElapsedTimer t;
    t.start();
    // The server lets go of it (its end is closed, the rest of what was
    // sent waits in the kernel's small buffers).
    while (view.connections() > 0 && t.elapsed() < 30000) {
        // For up to 30 s, every 200 ms, a fresh request must still get 200 while the stuck client
        // is held.
        QCOMPARE(get(view.port(), "/api/board").status(), 200);
        QTest::qWait(200); // the heartbeat runs on this thread's event loop
    }
    QVERIFY2(view.connections() == 0, "a client that never reads was kept");
    // Once it reads, its stream ends: no more than the buffers held.
    const Reply rest = readReply(stuck, 10000);
    QVERIFY2(rest.closed, QByteArray::number(rest.bytes.size()) + " " + rest.bytes.right(300));
    // What is still readable after the drop stays under 512 KB, so the server did not keep
    // queueing for the stuck client.
    QVERIFY2(rest.bytes.size() < 512 * 1024, QByteArray::number(rest.bytes.size()).constData());
    ::close(stuck);
    // The manual clock never moved, so the slot stops at 0 s; the board still takes operations.
    model.stop(5);
    QCOMPARE(model.group(5)->seconds, 0);
}

void TestLiveView::thousandConnections()
{
    ManualClock clock;
    BoardModel model(clock);
    model.add(7, QStringLiteral("7"));
    LiveView view(model, someColors());
    // With default limits the check below takes 512 as the cap on connections open at once.
    QVERIFY(view.listen(kLoopback, 0)); // the program's own limits
    model.start(1);
    clock.advanceMs(500);

    // From 20 addresses, 50 each: within every address's share, past the cap over all.
    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(1 + i % 20);
        const int fd = connectTo(view.port(), false, 0, from.constData());
        QVERIFY(fd >= 0);
        fds.push_back(fd);
    }
    // The server has taken what it takes: never more than its cap at once.
    QTest::qWait(300);
    const int openAtOnce = view.connections();
    QVERIFY2(openAtOnce <= 512, qPrintable(QString::number(openAtOnce)));
    // The board is operated during the storm, on this (the GUI) thread.
    clock.advanceMs(6700);
    // 500 + 6700 = 7200 ms gives 7 whole seconds on the stopped slot, shown as 0:07 in every
    // served reply.
    QVERIFY(model.stop(1));
    QCOMPARE(model.group(1)->seconds, 7);

    // Those past the cap are closed; those within are served.
    int refused = 0, served = 0;
    for (int fd : fds) {
        // A send that fails within 2 s means the server closed this connection.
        if (!sendAll(fd, "GET /api/board HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 2000)) {
            ++refused;
            continue;
        }
        const Reply r = readReply(fd, 5000);
        if (r.status() == 200) {
            ++served;
            QVERIFY(r.body().contains("\"shown\":\"0:07\""));
        } else {
            // Anything not served must be a close with no status, never an error answer.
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
    // After the storm a fresh request is served.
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
    // The kernel's chosen port is read back through getsockname.
    const quint16 port = ntohs(a.sin_port);

    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    QStringList errors;
    // Both rows use the taken port; the second fails on its address whatever the port.
    const auto view = StartLiveView(
        {QStringLiteral("kelvo-timer"), QStringLiteral("--serve"), address + QLatin1Char(':') + QString::number(port)},
        ini, model, someColors(), [&](const QString& m) { errors << m; });
    QVERIFY(!view);
    // A failure is reported once through the callback, and no view is returned.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(why), qPrintable(errors[0]));
    // The message ends in its fixed closing sentence, with no English full stop after a Chinese
    // one.
    QVERIFY2(errors[0].endsWith(QStringLiteral("。计时板照常运行。")) && !errors[0].contains(QLatin1String("。.")),
             qPrintable(errors[0]));
    ::close(other);
    // The board is not touched.
    QCOMPARE(model.add(1, QStringLiteral("1")), 1);
}

void TestLiveView::notes_data()
{
    QTest::addColumn<QString>("listened");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("warnings");
    // %1 is an address and %2 the key query, empty without a key.
    const QString at = QStringLiteral("kelvo-timer: live view at http://%1:8080/%2");
    QTest::newRow("this machine, no key") << QStringLiteral("127.0.0.1") << QByteArray()
                                          << QStringList{at.arg(QStringLiteral("127.0.0.1"), QString())} << 0;
    QTest::newRow("the room, no key: warned") << QStringLiteral("0.0.0.0") << QByteArray()
                                              << QStringList{at.arg(QStringLiteral("127.0.0.1"), QString()),
                                                             at.arg(QStringLiteral("192.168.1.20"), QString())}
                                              << 1;
    // With a key the links carry it percent-encoded, and there is no warning.
    QTest::newRow("the room with a key")
        << QStringLiteral("0.0.0.0") << QByteArray("key 1234")
        << QStringList{at.arg(QStringLiteral("127.0.0.1"), QStringLiteral("?key=key%201234")),
                       at.arg(QStringLiteral("192.168.1.20"), QStringLiteral("?key=key%201234"))}
        << 0;
}

void TestLiveView::notes()
{
    QFETCH(QString, listened);
    QFETCH(QByteArray, key);
    ServeSetting setting;
    setting.key = key;
    // The last argument is the machine's addresses, used when listening on 0.0.0.0.
    const LiveViewNotes n =
        NotesOfLiveView(setting, {QHostAddress(listened)}, 8080,
                        {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("192.168.1.20")),
                         QHostAddress(QStringLiteral("fe80::1%eth0"))});
    QTEST(n.addresses, "addresses");
    QTEST(int(n.warnings.size()), "warnings");
    for (const QString& w : n.warnings) {
        QVERIFY2(w.contains(QLatin1String("anyone on the network can read the board and the results")), qPrintable(w));
        QCOMPARE(w.count(QLatin1Char('.')), 1); // one sentence
    }
}

void TestLiveView::keyFileReadableByOthers()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The key comes from this ini, so the setting records the file it was read from.
    f.write("[Web]\nListen=8080\nKey=12345678\n");
    f.close();
    // Mode 644: readable by group and others.
    QVERIFY(QFile::setPermissions(
        file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const IniFile ini(file);
    const ServeSetting setting = ReadServeSetting({QStringLiteral("kelvo-timer")}, &ini);
    QCOMPARE(setting.keyFile, file);
    const QList<QHostAddress> lo{QHostAddress(QHostAddress::LocalHost)};
    const QStringList warned = NotesOfLiveView(setting, lo, 8080, {}).warnings;
    QCOMPARE(warned.size(), 1);
    // The warning must name the file and chmod 600.
    QVERIFY2(warned[0].contains(file) && warned[0].contains(QLatin1String("chmod 600")), qPrintable(warned[0]));
    // With owner-only access no warning remains.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(NotesOfLiveView(setting, lo, 8080, {}).warnings, QStringList());
}

void TestLiveView::settingMessages_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    // Each row pairs a setting that cannot be used with a phrase its message must contain.
    QTest::newRow("a link-local address")
        << QStringList{QStringLiteral("--serve"), QStringLiteral("[fe80::1]:8080")} << QStringLiteral("链路本地地址");
    QTest::newRow("no port") << QStringList{QStringLiteral("--serve"), QStringLiteral("[fe80::1]:p")}
                             << QStringLiteral("端口号");
    QTest::newRow("a host name") << QStringList{QStringLiteral("--serve"), QStringLiteral("example.org:80")}
                                 << QStringLiteral("不是 IP 地址");
    QTest::newRow("a bad allowed name") << QStringList{QStringLiteral("--serve"), QStringLiteral("8080"),
                                                       QStringLiteral("--serve-hosts"), QStringLiteral("a b/c")}
                                        << QStringLiteral("不是主机名");
    QTest::newRow("a short key") << QStringList{QStringLiteral("--serve"), QStringLiteral("8080"),
                                                QStringLiteral("--serve-key"), QStringLiteral("abc")}
                                 << QStringLiteral("至少要有 8 个字符");
}

void TestLiveView::settingMessages()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    QStringList errors;
    const auto view = StartLiveView(QStringList{QStringLiteral("kelvo-timer")} + args, ini, model, someColors(),
                                    [&](const QString& m) { errors << m; });
    QVERIFY(!view);
    QCOMPARE(errors.size(), 1);
    const QString& m = errors[0];
    QVERIFY2(m.contains(says), qPrintable(m));
    // Chinese throughout, one full stop at the end of each sentence.
    QVERIFY2(m.endsWith(QStringLiteral("计时板照常运行。")), qPrintable(m));
    QVERIFY2(!m.contains(QLatin1String("。.")) && !m.contains(QLatin1String("。。")), qPrintable(m));
    // Two English words in a row, the first of three letters or more, fail it; a short token such
    // as "IP" between Chinese words, as in one expected message, passes.
    QVERIFY2(!m.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,} [A-Za-z]{2,}"))), qPrintable(m));
}

void TestLiveView::offUnlessAsked()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("timer.ini")));
    ManualClock clock;
    BoardModel model(clock);
    int errors = 0;
    // Without --serve and with an empty ini the view stays off and nothing is reported.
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
        // An IPv6 address in Host is written in brackets, here followed by the port.
        QVERIFY(sendAll(fd,
                        QByteArray("GET /api/board HTTP/1.1\r\nHost: ") + (v6 ? "[::1]" : "127.0.0.1") + ":"
                            + QByteArray::number(view.port()) + "\r\nConnection: close\r\n\r\n"));
        QCOMPARE(readReply(fd).status(), 200);
        ::close(fd);
    }
    // One listening address for each family.
    QCOMPARE(view.addresses().size(), 2);
}

KELVO_TEST_MAIN(TestLiveView)
#include "tst_liveview.moc"
