// The thread's shared ticker: when it wakes, whom it serves, and that it
// sleeps when nothing is armed.
#include "model/SecondTicker.h"
#include "system/Clock.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kMs = 1000000;

// Alarms on one clock that note the reading at which each was served.
struct Alarms {
    // The callbacks read this clock, so the served readings share a time base with dueNs.
    Clock& clock;
    std::vector<std::unique_ptr<SecondTicker::Alarm>> alarms;
    std::vector<std::vector<qint64>> servedAt;

    // servedAt gets its n lists before any alarm is made, so no callback's index points past it.
    // The callbacks capture this, so an Alarms must stay where it was built.
    explicit Alarms(Clock& c, int n) : clock(c), servedAt(size_t(n))
    {
        for (int i = 0; i < n; ++i)
            alarms.push_back(std::make_unique<SecondTicker::Alarm>(
                clock, [this, i] { servedAt[size_t(i)].push_back(clock.nowNs()); }));
    }
    SecondTicker::Alarm& operator[](int i) { return *alarms[size_t(i)]; }
    // Needs at least one alarm. All alarms here share one clock and one thread, hence one ticker.
    const SecondTicker& ticker() const { return alarms.front()->ticker(); }
    int served(int i) const { return int(servedAt[size_t(i)].size()); }
};
} // namespace

class SecondTickerTest : public QObject {
    Q_OBJECT
private slots:
    void sleepsWhenNothingIsArmed()
    {
        ManualClock clock;
        Alarms a(clock, 2);
        // With nothing armed, the shared timer is idle; arming either alarm starts it.
        QVERIFY(!a.ticker().timer().isActive());
        a[0].start(clock.nowNs() + 1000 * kMs);
        a[1].start(clock.nowNs() + 1500 * kMs);
        QVERIFY(a.ticker().timer().isActive());
        QCOMPARE(a.ticker().timer().timerType(), Qt::PreciseTimer);
        a[0].stop();
        // Stopping one of two alarms keeps the timer running; stopping the last stops it and
        // leaves nothing armed.
        QVERIFY(a.ticker().timer().isActive());
        a[1].stop();
        QVERIFY(!a.ticker().timer().isActive());
        QCOMPARE(a.ticker().armed(), 0);
    }

    // Alarms at these ms after now; the timer is armed for the latest of
    // those within 3 ms of the earliest, and serving at that moment serves
    // exactly those.
    void gathersAlarmsDueTogether_data()
    {
        QTest::addColumn<QList<double>>("dueMs");
        QTest::addColumn<int>("armedMs");
        QTest::addColumn<int>("servedFirst");
        QTest::newRow("one") << QList<double>{1000} << 1000 << 1;
        QTest::newRow("apart") << QList<double>{1000, 1500} << 1000 << 1;
        // 1000 to 1003 all fall within 3 ms of 1000, so one wake-up at 1003 serves all four.
        QTest::newRow("within 3 ms") << QList<double>{1000, 1001, 1002.5, 1003} << 1003 << 4;
        // 1003.1 is 3.1 ms after 1000, so it waits for a wake-up of its own.
        QTest::newRow("just past 3 ms") << QList<double>{1000, 1003.1} << 1000 << 1;
        // The interval is rounded up to whole ms: 1000.2 arms 1001, never 1000, which would come
        // early.
        QTest::newRow("rounded up to whole ms") << QList<double>{1000.2} << 1001 << 1;
        // Armed out of order, 1000 and 1002 still gather, and 1500 is left armed.
        QTest::newRow("order of arming does not matter") << QList<double>{1002, 1500, 1000} << 1002 << 2;
    }
    void gathersAlarmsDueTogether()
    {
        QFETCH(QList<double>, dueMs);
        QFETCH(int, armedMs);
        QFETCH(int, servedFirst);
        ManualClock clock;
        Alarms a(clock, int(dueMs.size()));
        const qint64 t0 = clock.nowNs();
        for (int i = 0; i < dueMs.size(); ++i)
            a[i].start(t0 + qint64(dueMs[i] * kMs));
        QCOMPARE(a.ticker().timer().interval(), armedMs);

        // The clock moves exactly the armed interval, and serveDue is called directly instead of
        // waiting on the timer, so no event loop is needed.
        clock.advanceMs(armedMs);
        SecondTicker& ticker = *SecondTicker::of(clock);
        ticker.serveDue();
        int served = 0;
        for (int i = 0; i < dueMs.size(); ++i) {
            served += a.served(i);
            for (qint64 at : a.servedAt[size_t(i)])
                QVERIFY2(at >= a[i].dueNs(), "never served before its reading");
        }
        QCOMPARE(served, servedFirst);
        // One serving call counts as one wake-up whatever it serves. The timer goes on only while
        // some alarm is still armed.
        QCOMPARE(ticker.wakeUps(), 1);
        QCOMPARE(ticker.armed(), int(dueMs.size()) - servedFirst);
        QCOMPARE(ticker.timer().isActive(), servedFirst < dueMs.size());
    }

    void neverServesEarly()
    {
        ManualClock clock;
        Alarms a(clock, 1);
        a[0].start(clock.nowNs() + 1000 * kMs);
        clock.advanceNs(1000 * kMs - 300000); // the timer came 0.3 ms short
        SecondTicker::of(clock)->serveDue();
        QCOMPARE(a.served(0), 0);
        // An early call serves nothing and is not counted as a wake-up. The timer is rearmed for
        // the 0.3 ms left, rounded up to 1 ms.
        QCOMPARE(a.ticker().wakeUps(), 0);
        QCOMPARE(a.ticker().timer().interval(), 1);
        clock.advanceNs(300000);
        SecondTicker::of(clock)->serveDue();
        // Once served, an alarm is no longer active until started again, and with none armed the
        // timer stops.
        QCOMPARE(a.served(0), 1);
        QVERIFY(!a[0].isActive());
        QVERIFY(!a.ticker().timer().isActive());
    }

    void servedAlarmsMayStopRearmOrDestroyOthers()
    {
        ManualClock clock;
        std::vector<int> order;
        std::unique_ptr<SecondTicker::Alarm> first, second, third, fourth;
        const qint64 due = clock.nowNs() + 1000 * kMs;
        // Callbacks run inside serveDue, so the ticker has to cope with alarms changed under it.
        // Second and third are due in this same wake-up yet are never served, while fourth still
        // is.
        first = std::make_unique<SecondTicker::Alarm>(clock, [&] {
            order.push_back(1);
            second->stop();                 // due in this wake-up: not served
            third.reset();                  // due in this wake-up: gone
            first->start(due + 1000 * kMs); // itself, for its next second
        });
        second = std::make_unique<SecondTicker::Alarm>(clock, [&] { order.push_back(2); });
        third = std::make_unique<SecondTicker::Alarm>(clock, [&] { order.push_back(3); });
        fourth = std::make_unique<SecondTicker::Alarm>(clock, [&] { order.push_back(4); });
        first->start(due);
        second->start(due + 1 * kMs);
        third->start(due + 2 * kMs);
        fourth->start(due + 2 * kMs);
        clock.advanceMs(1002);
        SecondTicker::of(clock)->serveDue();
        QCOMPARE(order, (std::vector<int>{1, 4}));
        QVERIFY(first->isActive());
        QVERIFY(!second->isActive());
        QCOMPARE(first->ticker().armed(), 1);
        // first is rearmed for due + 1000 ms while the clock stands at due + 2 ms, having moved
        // 1002 ms from due − 1000 ms. So the timer waits 998 ms.
        QCOMPARE(first->ticker().timer().interval(), 998);
    }

    void oneTickerPerThreadAndClock()
    {
        // Tickers are kept per thread and per clock: the two alarms on c1 share one, and the alarm
        // on c2 has another.
        ManualClock c1, c2;
        Alarms a(c1, 2), b(c2, 1);
        QCOMPARE(&a[0].ticker(), &a[1].ticker());
        QVERIFY(&a[0].ticker() != &b[0].ticker());
        QCOMPARE(&a[0].ticker(), SecondTicker::of(c1).get());
        const SecondTicker* other = nullptr;
        // c1 asked from a new thread gives a ticker of its own. Only its address is kept, and it
        // is compared after the thread has finished.
        QThread* thread = QThread::create([&] { other = SecondTicker::of(c1).get(); });
        thread->start();
        thread->wait();
        delete thread;
        QVERIFY(other != &a[0].ticker());
    }

    // On the real clock and the real event loop: alarms 0.5 ms apart are
    // each served at or after its own reading, in a few wake-ups.
    void realTimeWakeUps()
    {
        // Clock::steady is the real clock, so timings here depend on the machine. 20 ms of lead
        // leaves room to arm all twenty before the first is due.
        Clock& clock = Clock::steady();
        constexpr int n = 20;
        Alarms a(clock, n);
        const qint64 t0 = clock.nowNs() + 20 * kMs;
        for (int i = 0; i < n; ++i)
            a[i].start(t0 + i * kMs / 2); // over 9.5 ms
        // QTRY runs the event loop until nothing is armed, waiting at most 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(a.ticker().armed(), 0, 5000);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(a.served(i), 1);
            QVERIFY(a.servedAt[size_t(i)].front() >= a[i].dueNs());
        }
        // Gathering within 3 ms, readings 0 to 9.5 ms after t0 take three wake-ups: 0–3, 3.5–6.5
        // and 7–9.5. The bound of four leaves room for one more.
        QVERIFY2(a.ticker().wakeUps() <= 4, qPrintable(QString::number(a.ticker().wakeUps())));
        QVERIFY(!a.ticker().timer().isActive());
    }
};

QTEST_GUILESS_MAIN(SecondTickerTest)
#include "tst_secondticker.moc"
