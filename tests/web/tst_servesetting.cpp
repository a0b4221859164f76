// Where the web view listens: --serve / --serve-key, else [Web] in timer.ini;
// off unless one of them names an address.
#include "system/IniFile.h"
#include "web/ServeSetting.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestServeSetting : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void url_data();
    void url();
};

void TestServeSetting::read_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("hosts"); // space-separated; "" when off or in error
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("error");

    const QString lo = QStringLiteral("127.0.0.1 ::1");
    const QByteArray none;
    const QByteArray web = "[SYS]\r\nBackColor=0\r\n[Web]\r\nListen=0.0.0.0:9001\r\nKey=  s3cret \r\n";
    // clang-format off
    QTest::newRow("nothing: off") << QStringList{} << none << false << QString() << 0 << QByteArray() << false;
    QTest::newRow("a [Web] without Listen: off")
        << QStringList{} << QByteArray("[Web]\nKey=k\n") << false << QString() << 0 << QByteArray("k") << false;
    QTest::newRow("port alone: this machine only")
        << QStringList{QStringLiteral("--serve"), QStringLiteral("8080")} << none << true << lo << 8080 << QByteArray() << false;
    QTest::newRow("--serve=PORT") << QStringList{QStringLiteral("--serve=8081")} << none << true << lo << 8081 << QByteArray() << false;
    QTest::newRow("localhost") << QStringList{QStringLiteral("--serve"), QStringLiteral("localhost:80")} << none << true << lo << 80 << QByteArray() << false;
    QTest::newRow("the room") << QStringList{QStringLiteral("--serve"), QStringLiteral("0.0.0.0:8080")} << none << true << QStringLiteral("0.0.0.0") << 8080 << QByteArray() << false;
    QTest::newRow("IPv6 in brackets") << QStringList{QStringLiteral("--serve"), QStringLiteral("[::1]:65535")} << none << true << QStringLiteral("::1") << 65535 << QByteArray() << false;
    QTest::newRow("from timer.ini, key trimmed") << QStringList{} << web << true << QStringLiteral("0.0.0.0") << 9001 << QByteArray("s3cret") << false;
    QTest::newRow("command line wins, key from the file")
        << QStringList{QStringLiteral("--serve"), QStringLiteral("7000")} << web << true << lo << 7000 << QByteArray("s3cret") << false;
    QTest::newRow("--serve-key wins")
        << QStringList{QStringLiteral("--serve-key"), QStringLiteral("k2")} << web << true << QStringLiteral("0.0.0.0") << 9001 << QByteArray("k2") << false;
    QTest::newRow("port 0") << QStringList{QStringLiteral("--serve"), QStringLiteral("0")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("port too large") << QStringList{QStringLiteral("--serve"), QStringLiteral("65536")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("not a number") << QStringList{QStringLiteral("--serve"), QStringLiteral("http")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("signed port") << QStringList{QStringLiteral("--serve"), QStringLiteral("+80")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("a host name") << QStringList{QStringLiteral("--serve"), QStringLiteral("example.org:80")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("IPv6 without brackets") << QStringList{QStringLiteral("--serve"), QStringLiteral("::1:80")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("--serve with nothing after it") << QStringList{QStringLiteral("--serve")} << none << true << QString() << 0 << QByteArray() << true;
    QTest::newRow("bad Listen in timer.ini") << QStringList{} << QByteArray("[web]\nlisten=1.2.3.4.5:80\n") << true << QString() << 0 << QByteArray() << true;
    // clang-format on
}

void TestServeSetting::read()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    if (!ini.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const IniFile iniFile(file);
    const ServeSetting s = ReadServeSetting(QStringList{QStringLiteral("kelvo-timer")} + args, &iniFile);
    QTEST(s.on, "on");
    QTEST(!s.error.isEmpty(), "error");
    QStringList hosts;
    for (const QHostAddress& h : s.hosts)
        hosts << h.toString();
    QTEST(hosts.join(QLatin1Char(' ')), "hosts");
    QTEST(int(s.port), "port");
    QTEST(s.key, "key");
}

void TestServeSetting::url_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::newRow("v4") << QStringLiteral("127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/");
    QTest::newRow("v6") << QStringLiteral("::1") << QStringLiteral("http://[::1]:8080/");
}

void TestServeSetting::url()
{
    QFETCH(QString, host);
    QTEST(ViewUrl(QHostAddress(host), 8080), "url");
}

QTEST_GUILESS_MAIN(TestServeSetting)
#include "tst_servesetting.moc"
