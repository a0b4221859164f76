// The idle inhibition against a stand-in screen-saver service on a private
// session bus: taken when wanted, given back when not, and at the end.
#include "session/IdleInhibitor.h"
#include "support/FakeScreenSaver.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

namespace {
// The name and reason hold non-ASCII text, so the logged Inhibit call checks that both reach the
// service unchanged.
const QString kApp = QStringLiteral("Kelvo并发计时器");
const QString kReason = QStringLiteral("计时进行中");
} // namespace

class IdleInhibitorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateSessionBus> bus;
    // Gives each client connection its own name, client-1, client-2 and so on, because
    // connectToBus returns the existing connection when a name is reused.
    int connections = 0;

    QDBusConnection client() { return bus->Connect(QStringLiteral("client-%1").arg(++connections)); }

private slots:
    void init()
    {
        // A new daemon for every test, so no cookie or registered service is carried over from an
        // earlier test.
        bus = std::make_unique<PrivateSessionBus>();
        if (!bus->Started())
            QSKIP("dbus-daemon is not installed or did not start: no private session bus");
        // Nothing may be printed, with or without the service.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup() { bus.reset(); }

    void takesTheCookieWhenWantedAndGivesItBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("standard path") << QStringLiteral("/org/freedesktop/ScreenSaver");
        // The service is exported only at the short path, so the inhibitor has to find it there as
        // well.
        QTest::newRow("short path only") << QStringLiteral("/ScreenSaver");
    }
    void takesTheCookieWhenWantedAndGivesItBack()
    {
        QFETCH(QString, path);
        QVERIFY(bus->StartService(path));
        IdleInhibitor inhibitor(kApp, kReason, client());
        QVERIFY(!inhibitor.Holding());
        QVERIFY(bus->Service()->Held().isEmpty());

        inhibitor.SetWanted(true);
        // The Inhibit call is asynchronous: Holding turns true only once the reply has come back,
        // hence the retrying check.
        QTRY_VERIFY(inhibitor.Holding());
        QCOMPARE(bus->Service()->Held(), QSet<uint>{inhibitor.Cookie()});
        QCOMPARE(bus->Service()->Calls(), QStringList{QStringLiteral("Inhibit Kelvo并发计时器 计时进行中")});

        inhibitor.SetWanted(true); // still wanted: no second cookie
        // Leaves time for a second Inhibit call to arrive before the calls are counted.
        QTest::qWait(50);
        QCOMPARE(bus->Service()->Calls().size(), 1);

        const uint cookie = inhibitor.Cookie();
        inhibitor.SetWanted(false);
        // Holding drops at once, while UnInhibit reaches the service only later, hence the
        // retrying check on Held.
        QVERIFY(!inhibitor.Holding());
        QTRY_VERIFY(bus->Service()->Held().isEmpty());
        QCOMPARE(bus->Service()->Calls().last(), QStringLiteral("UnInhibit %1").arg(cookie));

        inhibitor.SetWanted(true); // and again: a fresh cookie
        QTRY_VERIFY(inhibitor.Holding());
        QCOMPARE(bus->Service()->Held().size(), 1);
    }

    void givesTheCookieBackWhenItEnds()
    {
        QVERIFY(bus->StartService());
        auto inhibitor = std::make_unique<IdleInhibitor>(kApp, kReason, client());
        inhibitor->SetWanted(true);
        QTRY_VERIFY(inhibitor->Holding());
        inhibitor.reset();
        // The last release waits for the service: given back already.
        QVERIFY(bus->Service()->Held().isEmpty());
        QCOMPARE(bus->Service()->Calls().size(), 2);
    }

    void endingWhileTheRequestIsOutStillGivesItBack()
    {
        QVERIFY(bus->StartService());
        auto inhibitor = std::make_unique<IdleInhibitor>(kApp, kReason, client());
        inhibitor->SetWanted(true); // no event loop ran: the reply is not in yet
        // Ending with the Inhibit reply still outstanding must still leave two calls at the
        // service, Inhibit then UnInhibit, with nothing held, and no wait follows.
        inhibitor.reset();
        QCOMPARE(bus->Service()->Calls().size(), 2);
        QVERIFY(bus->Service()->Held().isEmpty());
    }

    void notWantedBeforeTheReplyGivesItBack()
    {
        QVERIFY(bus->StartService());
        IdleInhibitor inhibitor(kApp, kReason, client());
        inhibitor.SetWanted(true);
        inhibitor.SetWanted(false);
        // The reply arrives after the want has ended, so its cookie has to be given back straight
        // away.
        QTRY_COMPARE(bus->Service()->Calls().size(), 2);
        QTRY_VERIFY(bus->Service()->Held().isEmpty());
        QVERIFY(!inhibitor.Holding());
    }

    void withoutTheServiceNothingHappens()
    {
        IdleInhibitor inhibitor(kApp, kReason, client());
        // With no service registered, HoldingChanged must never fire, even across a
        // false-then-true toggle.
        QSignalSpy holding(&inhibitor, &IdleInhibitor::HoldingChanged);
        inhibitor.SetWanted(true);
        QTest::qWait(200);
        QVERIFY(!inhibitor.Holding());
        inhibitor.SetWanted(false);
        inhibitor.SetWanted(true);
        QTest::qWait(100);
        QVERIFY(holding.isEmpty());
    }

    void serviceThatAppearsLaterIsUsedAtTheNextWant()
    {
        IdleInhibitor inhibitor(kApp, kReason, client());
        inhibitor.SetWanted(true);
        QTest::qWait(100);
        QVERIFY(!inhibitor.Holding());
        // The service starts only after the first want; the inhibitor tries again only when the
        // want goes false and then true.
        QVERIFY(bus->StartService());
        inhibitor.SetWanted(false);
        inhibitor.SetWanted(true);
        QTRY_VERIFY(inhibitor.Holding());
    }

    void withoutABusNothingHappens()
    {
        // A bus address with no socket gives a connection that is not connected; the inhibitor
        // must stay not holding and print nothing, since init fails the test on any warning.
        IdleInhibitor inhibitor(
            kApp, kReason,
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
        inhibitor.SetWanted(true);
        QTest::qWait(50);
        QVERIFY(!inhibitor.Holding());
    }
};

QTEST_GUILESS_MAIN(IdleInhibitorTest)
#include "tst_idleinhibitor.moc"
