// Where the web view listens: --serve / --serve-key / --serve-hosts, else
// [Web] in timer.ini; off unless one of them names an address; a key too
// short to keep anyone out is refused; and the addresses the program tells
// people to open.
#include "system/IniFile.h"
#include "web/ServeSetting.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Table-driven Qt tests of ReadServeSetting, ViewUrl, OpenableUrls and ReachableFromNetwork. Each
// test slot reads its rows from the matching _data slot, so a column added in a _data slot must be
// fetched or checked under the same name in its test slot.
class TestServeSetting : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void keyRefused_data();
    void keyRefused();
    void url_data();
    void url();
    void openable_data();
    void openable();
};

namespace {
// Writes the given ini text to timer.ini inside the temporary directory and returns that path even
// when nothing was written. Callers therefore always get a path to hand to IniFile, and a row
// without ini text reads a file that does not exist. A failed open is ignored, which gives the
// same missing-file case.
QString writeIni(const QTemporaryDir& dir, const QByteArray& ini)
{
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    // An empty byte array stands for "no timer.ini at all", not for an empty file, so no file is
    // created.
    if (!ini.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
    }
    return file;
}
} // namespace

// The rows cover the plain "off" cases, the ways to name an address, which source wins for each
// field, and inputs that must set error.
void TestServeSetting::read_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("hosts"); // space-separated; "" when off or in error
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("names"); // space-separated
    QTest::addColumn<bool>("error");

    // What a bare port or localhost is expected to turn into: IPv4 loopback first, then IPv6
    // loopback, joined with one space as read() joins them.
    const QString lo = QStringLiteral("127.0.0.1 ::1");
    const QByteArray none;
    // Uses CRLF line endings and another section before [Web], so [Web] must be found among other
    // content. Key has spaces on both sides to show that trimming is expected. Hosts uses ", "
    // while the expected names are joined by a single space.
    const QByteArray web = "[SYS]\r\nBackColor=0\r\n[Web]\r\nListen=0.0.0.0:9001\r\nKey=  s3cret-key \r\n"
                           "Hosts=timer.lan, 192.0.2.7\r\n";
    // Decodes each argument as UTF-8, so the non-ASCII key row reaches ReadServeSetting as the
    // characters written in the source.
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* a : list)
            out << QString::fromUtf8(a);
        return out;
    };
    // clang-format off
    QTest::newRow("nothing: off") << QStringList{} << none << false << QString() << 0 << QByteArray() << QString() << false;
    // A Key without Listen leaves the view off, yet the key is still expected to be read ("k").
    // Because the view is off, its shortness is not refused.
    QTest::newRow("a [Web] without Listen: off")
        << QStringList{} << QByteArray("[Web]\nKey=k\n") << false << QString() << 0 << QByteArray("k") << QString() << false;
    QTest::newRow("port alone: this machine only") << args({"--serve", "8080"}) << none << true << lo << 8080 << QByteArray() << QString() << false;
    QTest::newRow("--serve=PORT") << args({"--serve=8081"}) << none << true << lo << 8081 << QByteArray() << QString() << false;
    QTest::newRow("localhost") << args({"--serve", "localhost:80"}) << none << true << lo << 80 << QByteArray() << QString() << false;
    QTest::newRow("the room") << args({"--serve", "0.0.0.0:8080"}) << none << true << QStringLiteral("0.0.0.0") << 8080 << QByteArray() << QString() << false;
    QTest::newRow("IPv6 in brackets") << args({"--serve", "[::1]:65535"}) << none << true << QStringLiteral("::1") << 65535 << QByteArray() << QString() << false;
    QTest::newRow("from timer.ini, key trimmed")
        << QStringList{} << web << true << QStringLiteral("0.0.0.0") << 9001 << QByteArray("s3cret-key") << QStringLiteral("timer.lan 192.0.2.7") << false;
    // Precedence is per field: --serve replaces only the address and port. The key and host names
    // still come from the file.
    QTest::newRow("command line wins, key and names from the file")
        << args({"--serve", "7000"}) << web << true << lo << 7000 << QByteArray("s3cret-key") << QStringLiteral("timer.lan 192.0.2.7") << false;
    QTest::newRow("--serve-key wins") << args({"--serve-key", "k2-long-key"}) << web << true << QStringLiteral("0.0.0.0") << 9001 << QByteArray("k2-long-key") << QStringLiteral("timer.lan 192.0.2.7") << false;
    QTest::newRow("--serve-hosts wins") << args({"--serve-hosts", "Kelvo-PC.local,timer.lan."}) << web << true << QStringLiteral("0.0.0.0") << 9001 << QByteArray("s3cret-key") << QStringLiteral("Kelvo-PC.local timer.lan.") << false;
    QTest::newRow("eight characters") << args({"--serve", "8080", "--serve-key", "12345678"}) << none << true << lo << 8080 << QByteArray("12345678") << QString() << false;
    QTest::newRow("eight Chinese characters") << args({"--serve", "8080", "--serve-key", "八个汉字的密钥啊"}) << none << true << lo << 8080 << QByteArray("八个汉字的密钥啊") << QString() << false;
    // An empty Key= yields no key and no refusal. read() would fail here if keyError were set.
    QTest::newRow("an empty Key= is no key")
        << QStringList{} << QByteArray("[Web]\nListen=8080\nKey=\n") << true << lo << 8080 << QByteArray() << QString() << false;
    // In every error row "on" stays true while hosts, port and key are expected empty or zero.
    // read() stops before comparing names.
    QTest::newRow("port 0") << args({"--serve", "0"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("port too large") << args({"--serve", "65536"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("not a number") << args({"--serve", "http"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("signed port") << args({"--serve", "+80"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("a host name") << args({"--serve", "example.org:80"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("IPv6 without brackets") << args({"--serve", "::1:80"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    // fe80::1 is link-local and is expected to be refused even in brackets with a valid port.
    QTest::newRow("a link-local address") << args({"--serve", "[fe80::1]:8080"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("--serve with nothing after it") << args({"--serve"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    // The section and key are lower case here. The expected error comes from the five-part
    // address, which shows that "[web]" and "listen" were still read.
    QTest::newRow("bad Listen in timer.ini") << QStringList{} << QByteArray("[web]\nlisten=1.2.3.4.5:80\n") << true << QString() << 0 << QByteArray() << QString() << true;
    // One bad entry ("a/b") fails the whole list, even though "timer.lan" is accepted elsewhere.
    QTest::newRow("a name that is none") << args({"--serve", "8080", "--serve-hosts", "timer.lan,a/b"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    QTest::newRow("--serve-hosts with nothing after it") << args({"--serve", "8080", "--serve-hosts"}) << none << true << QString() << 0 << QByteArray() << QString() << true;
    // clang-format on
}

// Fetches only args and ini. QTEST compares the remaining columns by name.
void TestServeSetting::read()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QTemporaryDir dir;
    const IniFile iniFile(writeIni(dir, ini));
    // The program name is prepended as element 0, as in argv, so ReadServeSetting can skip it.
    const ServeSetting s = ReadServeSetting(QStringList{QStringLiteral("kelvo-timer")} + args, &iniFile);
    QTEST(s.on, "on");
    QTEST(!s.error.isEmpty(), "error");
    // No row in read_data has a key shorter than 8 characters while the view is on, so a keyError
    // here always fails the row.
    QVERIFY2(s.keyError.isEmpty(), qPrintable(s.keyError));
    QStringList hosts;
    for (const QHostAddress& h : s.hosts)
        hosts << h.toString();
    QTEST(hosts.join(QLatin1Char(' ')), "hosts");
    QTEST(int(s.port), "port");
    QTEST(s.key, "key");
    // Host names are unspecified when error is set, so they are only compared on success.
    if (!s.error.isEmpty())
        return;
    QTEST(s.hostNames.join(QLatin1Char(' ')), "names");
}

// "says" is a substring that must appear in keyError, not the whole message.
void TestServeSetting::keyRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("says");
    const QStringList serve{QStringLiteral("--serve"), QStringLiteral("8080")};
    // A null QString after --serve-key stands for a shell variable that expanded to nothing. The
    // full sentence is checked once here; later rows check fragments.
    QTest::newRow("empty (an unset variable)")
        << serve + QStringList{QStringLiteral("--serve-key"), QString()} << QByteArray()
        << QStringLiteral("the key given with --serve-key is empty, and a key needs at least 8 characters");
    QTest::newRow("--serve-key=") << serve + QStringList{QStringLiteral("--serve-key=")} << QByteArray()
                                  << QStringLiteral("is empty");
    QTest::newRow("one character") << serve + QStringList{QStringLiteral("--serve-key"), QStringLiteral("7")}
                                   << QByteArray()
                                   << QStringLiteral("the key given with --serve-key is 1 character long, and a key "
                                                     "needs at least 8 characters");
    QTest::newRow("seven characters") << serve + QStringList{QStringLiteral("--serve-key"), QStringLiteral("1234567")}
                                      << QByteArray() << QStringLiteral("is 7 characters long");
    // With nothing after --serve-key, the message differs from the empty-value case.
    QTest::newRow("nothing after --serve-key") << serve + QStringList{QStringLiteral("--serve-key")} << QByteArray()
                                               << QStringLiteral("--serve-key needs a key of at least 8 characters");
    // Only the start of the message is matched, up to "of ", so the text after it is not fixed by
    // this test.
    QTest::newRow("short in timer.ini") << QStringList{} << QByteArray("[Web]\nListen=8080\nKey=1234\n")
                                        << QStringLiteral("the key in [Web] Key= of ");
    // The view is asked for on the command line while the ini has no Listen, yet the 3-character
    // Key=abc from the file is still refused.
    QTest::newRow("short in timer.ini, the view asked on the command line")
        << serve << QByteArray("[Web]\nKey=abc\n") << QStringLiteral("is 3 characters long");
}

void TestServeSetting::keyRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const IniFile iniFile(writeIni(dir, ini));
    const ServeSetting s = ReadServeSetting(QStringList{QStringLiteral("kelvo-timer")} + args, &iniFile);
    // A refused key does not turn the view off: on stays true and the refusal is reported
    // separately in keyError.
    QVERIFY(s.on);
    QVERIFY2(s.keyError.contains(says), qPrintable(s.keyError));
    // The message must fit on one line.
    QVERIFY(!s.keyError.contains(QLatin1Char('\n')));
    // A key with no view asked for refuses nothing.
    const ServeSetting off =
        ReadServeSetting({QStringLiteral("kelvo-timer"), QStringLiteral("--serve-key"), QString()}, nullptr);
    // With a null IniFile pointer and no --serve, the view stays off and an empty key raises
    // nothing.
    QVERIFY(!off.on);
    QVERIFY(off.keyError.isEmpty());
}

void TestServeSetting::url_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("url");
    QTest::newRow("v4") << QStringLiteral("127.0.0.1") << QByteArray() << QStringLiteral("http://127.0.0.1:8080/");
    // IPv6 literals are expected inside square brackets before the port.
    QTest::newRow("v6") << QStringLiteral("::1") << QByteArray() << QStringLiteral("http://[::1]:8080/");
    // The key is expected percent-encoded as UTF-8: space becomes %20, & becomes %26, = becomes
    // %3D, / becomes %2F, and the last character becomes its three UTF-8 bytes.
    QTest::newRow("with a key") << QStringLiteral("192.168.1.20") << QByteArray("a b&c=d/键")
                                << QStringLiteral("http://192.168.1.20:8080/?key=a%20b%26c%3Dd%2F%E9%94%AE");
}

void TestServeSetting::url()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, key);
    // The port is fixed at 8080 for every row, so only host formatting and key encoding vary.
    QTEST(ViewUrl(QHostAddress(host), 8080, key), "url");
}

void TestServeSetting::openable_data()
{
    QTest::addColumn<QStringList>("listened");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("network");
    const QString p = QStringLiteral("http://%1:8080/");
    // A loopback-only listen gives one URL per loopback address and is not reachable from the
    // network.
    QTest::newRow("this machine only") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}
                                       << QByteArray()
                                       << QStringList{p.arg(QStringLiteral("127.0.0.1")),
                                                      p.arg(QStringLiteral("[::1]"))}
                                       << false;
    QTest::newRow("0.0.0.0: each IPv4 address of the machine")
        << QStringList{QStringLiteral("0.0.0.0")} << QByteArray()
        << QStringList{p.arg(QStringLiteral("127.0.0.1")), p.arg(QStringLiteral("192.168.1.20")),
                       p.arg(QStringLiteral("10.8.0.1"))}
        << true;
    QTest::newRow("[::]: each address but link-local ones")
        << QStringList{QStringLiteral("::")} << QByteArray()
        << QStringList{p.arg(QStringLiteral("127.0.0.1")), p.arg(QStringLiteral("[::1]")),
                       p.arg(QStringLiteral("192.168.1.20")), p.arg(QStringLiteral("[2001:db8::20]")),
                       p.arg(QStringLiteral("10.8.0.1"))}
        << true;
    // The same percent-encoding as ViewUrl is expected: the space in the key becomes %20 in every
    // URL.
    QTest::newRow("with the key") << QStringList{QStringLiteral("0.0.0.0")} << QByteArray("k 12345678")
                                  << QStringList{QStringLiteral("http://127.0.0.1:8080/?key=k%2012345678"),
                                                 QStringLiteral("http://192.168.1.20:8080/?key=k%2012345678"),
                                                 QStringLiteral("http://10.8.0.1:8080/?key=k%2012345678")}
                                  << true;
    // A single concrete non-loopback address yields just that URL and counts as reachable from the
    // network.
    QTest::newRow("one address of the room") << QStringList{QStringLiteral("192.168.1.20")} << QByteArray()
                                             << QStringList{p.arg(QStringLiteral("192.168.1.20"))} << true;
}

void TestServeSetting::openable()
{
    QFETCH(QStringList, listened);
    QFETCH(QByteArray, key);
    QList<QHostAddress> hosts;
    for (const QString& h : listened)
        hosts << QHostAddress(h);
    // A fixed list stands in for the machine's interfaces so the expected URLs do not depend on
    // the host running the test. It mixes both families, loopback, and a scoped link-local
    // address.
    const QList<QHostAddress> machine{
        QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("fe80::1%eth0")),
        QHostAddress(QStringLiteral("127.0.0.1")),    QHostAddress(QStringLiteral("2001:db8::20")),
        QHostAddress(QStringLiteral("::1")),          QHostAddress(QStringLiteral("10.8.0.1"))};
    QTEST(OpenableUrls(hosts, 8080, key, machine), "urls");
    QTEST(ReachableFromNetwork(hosts), "network");
}

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestServeSetting)
#include "tst_servesetting.moc"
