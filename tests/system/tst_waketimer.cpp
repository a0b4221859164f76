// The wake-up at a clock reading: on the real clock a kernel timer that
// goes off at the reading itself, never before it; elsewhere a Qt timer by
// the millisecond.
//
// A kernel timer cannot be driven by a hand-moved clock, so the cases on
// the real clock wait a few real milliseconds. They check only that each
// wake-up comes at or after its reading and that a stopped or replaced one
// does not come; how late it comes is measured by the benchmark.
#include "system/Clock.h"
#include "system/WakeTimer.h"

#include <QAbstractEventDispatcher>
#include <QtTest>

#include <vector>

namespace {
constexpr qint64 kMs = 1000000;

// The readings at which a timer's wake-ups came.
struct Wakes {
    std::vector<qint64> at;
    explicit Wakes(WakeTimer& t)
    {
        QObject::connect(&t, &WakeTimer::timeout, &t, [this] { at.push_back(Clock::steady().nowNs()); });
    }
};
} // namespace

class WakeTimerTest : public QObject {
    Q_OBJECT
private slots:
    void onTheRealClockItIsAKernelTimer()
    {
        WakeTimer real(Clock::steady());
        QVERIFY(real.toTheNanosecond());
        ManualClock byHand;
        WakeTimer fallback(byHand);
        QVERIFY(!fallback.toTheNanosecond());
        QCOMPARE(fallback.timerType(), Qt::PreciseTimer);
    }

    // Each row arms (and re-arms or stops) a timer at readings this many
    // ms from now, then lets the event loop run until well past them.
    void wakesOnceAtOrAfterItsReading_data()
    {
        QTest::addColumn<QList<double>>("armedMs"); // in order; NaN: stop
        QTest::addColumn<int>("wakes");
        const double stop = std::nan("");
        QTest::newRow("ahead") << QList<double>{3} << 1;
        QTest::newRow("a fraction of a ms ahead") << QList<double>{0.3} << 1;
        QTest::newRow("already past: at once") << QList<double>{-5} << 1;
        QTest::newRow("moved later") << QList<double>{1, 8} << 1;
        QTest::newRow("moved earlier") << QList<double>{8, 2} << 1;
        QTest::newRow("stopped") << QList<double>{2, stop} << 0;
        QTest::newRow("stopped, then armed again") << QList<double>{2, stop, 4} << 1;
    }
    void wakesOnceAtOrAfterItsReading()
    {
        QFETCH(QList<double>, armedMs);
        QFETCH(int, wakes);
        Clock& clock = Clock::steady();
        WakeTimer t(clock);
        Wakes w(t);
        const qint64 t0 = clock.nowNs();
        qint64 due = 0;
        for (const double ms : armedMs) {
            if (std::isnan(ms)) {
                t.stop();
                QVERIFY(!t.isActive());
                continue;
            }
            due = t0 + qint64(ms * kMs);
            t.startAt(due);
            QVERIFY(t.isActive());
            QCOMPARE(t.dueNs(), due);
        }
        // Each turn of the event loop that goes to sleep: a handful while
        // waiting, unless the timer kept the loop awake.
        int sleeps = 0;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &t,
                         [&sleeps] { ++sleeps; });
        QEventLoop loop;
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(int(w.at.size()), wakes);
        if (wakes > 0)
            QVERIFY2(w.at.front() >= due, "never before its reading");
        QVERIFY(!t.isActive());
        QVERIFY2(sleeps < 100, qPrintable(QStringLiteral("the loop did not sleep: %1 turns").arg(sleeps)));
    }

    // Armed again from its own wake-up, as the ticker does each second.
    void rearmedFromItsOwnWakeUp()
    {
        Clock& clock = Clock::steady();
        WakeTimer t(clock);
        std::vector<qint64> due, at;
        QObject::connect(&t, &WakeTimer::timeout, &t, [&] {
            at.push_back(clock.nowNs());
            if (due.size() < 5) {
                due.push_back(clock.nowNs() + 2 * kMs);
                t.startAt(due.back());
            }
        });
        due.push_back(clock.nowNs() + 2 * kMs);
        t.startAt(due.back());
        QTRY_COMPARE_WITH_TIMEOUT(int(at.size()), 5, 5000);
        for (size_t i = 0; i < at.size(); ++i)
            QVERIFY(at[i] >= due[i]);
    }

    // By hand: armed for the whole milliseconds left, rounded up.
    void byTheMillisecondElsewhere_data()
    {
        QTest::addColumn<qint64>("leftNs");
        QTest::addColumn<int>("interval");
        QTest::newRow("whole") << 1000 * kMs << 1000;
        QTest::newRow("a fraction more") << 996 * kMs + 1 << 997;
        QTest::newRow("under one") << qint64(300000) << 1;
        QTest::newRow("past") << -kMs << 0;
    }
    void byTheMillisecondElsewhere()
    {
        QFETCH(qint64, leftNs);
        QFETCH(int, interval);
        ManualClock clock;
        WakeTimer t(clock);
        t.startAt(clock.nowNs() + leftNs);
        QCOMPARE(t.interval(), interval);
        QVERIFY(t.isActive());
        t.stop();
        QVERIFY(!t.isActive());
    }
};

QTEST_GUILESS_MAIN(WakeTimerTest)
#include "tst_waketimer.moc"
