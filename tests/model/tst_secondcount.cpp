// The count of a running stopwatch from clock readings alone: no widget,
// no event loop, no application object.
#include "model/SecondCount.h"

#include <QtTest>

#include <limits>

namespace {
constexpr qint64 kStart = 1000000000000; // any reading; not zero to catch offsets
// The ns in one ms: every reading here is in ns.
constexpr qint64 kMs = 1000000;
constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();
} // namespace

class SecondCountTest : public QObject {
    Q_OBJECT
private slots:
    // The count is fromSec plus the whole seconds elapsed, held at qint32's largest instead of
    // wrapping. The wait for the next second is rounded up to whole ms. The next second's reading
    // lies one second past the last second counted.
    void oneReading_data()
    {
        QTest::addColumn<qint32>("fromSec");
        QTest::addColumn<qint64>("elapsedNs");
        QTest::addColumn<qint32>("count");
        QTest::addColumn<int>("msToNext");
        QTest::addColumn<qint64>("nextAfterStartNs");
        QTest::newRow("at the start") << 0 << qint64(0) << 0 << 1000 << 1000 * kMs;
        // 1 ns short of a second still waits 1 ms, as does 0.3 ms short. The wait is rounded up,
        // so a timer set by it never fires before the second.
        QTest::newRow("1 ns short of a second") << 0 << 1000 * kMs - 1 << 0 << 1 << 1000 * kMs;
        QTest::newRow("0.3 ms short of a second") << 0 << 999700000LL << 0 << 1 << 1000 * kMs;
        QTest::newRow("on the second") << 0 << 1000 * kMs << 1 << 1000 << 2000 * kMs;
        QTest::newRow("4 ms past it") << 0 << 1004 * kMs << 1 << 996 << 2000 * kMs;
        // 0.2 ms past the second leaves 999.8 ms, rounded up to 1000.
        QTest::newRow("0.2 ms past it") << 0 << 1000200000LL << 1 << 1000 << 2000 * kMs;
        QTest::newRow("from 2:05") << 125 << 1000 * kMs << 126 << 1000 << 2000 * kMs;
        QTest::newRow("59 to 60") << 59 << 1000 * kMs << 60 << 1000 << 2000 * kMs;
        // From −5, 2.5 s counts up two whole seconds to −3, with 500 ms to the next.
        QTest::newRow("negative, counting up") << -5 << 2500 * kMs << -3 << 500 << 3000 * kMs;
        QTest::newRow("-1 to 0") << -1 << 1000 * kMs << 0 << 1000 << 2000 * kMs;
        QTest::newRow("smallest count") << kMin << 1000 * kMs << kMin + 1 << 1000 << 2000 * kMs;
        // A year is 365 × 86400 = 31536000 s.
        QTest::newRow("a year") << 0 << 365LL * 86400 * 1000 * kMs << 31536000 << 1000
                                << (365LL * 86400 + 1) * 1000 * kMs;
        // The count stops at the largest qint32 while nextSecondNs goes on moving: kMax still
        // reads kMax after 5 s, with the next second at 6 s.
        QTest::newRow("largest count, held") << kMax << 5000 * kMs << kMax << 1000 << 6000 * kMs;
        QTest::newRow("past the largest, held") << kMax - 1 << 3000 * kMs << kMax << 1000 << 4000 * kMs;
        // 250 years is 7884000000 s, past qint32's range. In ns it is still inside qint64, about
        // 7.9e18 of 9.2e18.
        QTest::newRow("250 years, held") << 0 << 250LL * 365 * 86400 * 1000 * kMs << kMax << 1000
                                         << (250LL * 365 * 86400 + 1) * 1000 * kMs;
    }
    // Each row gets a fresh counter started at kStart, and all three queries use the same reading.
    void oneReading()
    {
        QFETCH(qint32, fromSec);
        QFETCH(qint64, elapsedNs);
        QFETCH(qint32, count);
        QFETCH(int, msToNext);
        QFETCH(qint64, nextAfterStartNs);
        SecondCount c;
        c.startAt(kStart, fromSec);
        QCOMPARE(c.countAt(kStart + elapsedNs), count);
        QCOMPARE(c.msToNextSecond(kStart + elapsedNs), msToNext);
        QCOMPARE(c.nextSecondNs(kStart + elapsedNs), kStart + nextAfterStartNs);
    }

    // Readings in turn, in ms after the start; the count and the wait for
    // the next second after each.
    void readingsInTurn_data()
    {
        QTest::addColumn<QList<qint64>>("atMs");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QList<int>>("msToNext");
        QTest::newRow("ticks on time") << QList<qint64>{1000, 2000, 3000} << QList<int>{1, 2, 3}
                                       << QList<int>{1000, 1000, 1000};
        // After a 7.3 s stall the count jumps straight to 8. The wait is measured against the
        // start, 700 ms, not a full second from the late reading.
        QTest::newRow("a stall of 7.3 s")
            << QList<qint64>{1000, 8300, 9000} << QList<int>{1, 8, 9} << QList<int>{1000, 700, 1000};
        QTest::newRow("stalls longer than a second")
            << QList<qint64>{1500, 3000, 4500, 6000} << QList<int>{1, 3, 4, 6} << QList<int>{500, 1000, 500, 1000};
        // An hour's jump is counted at once: 3601500 ms gives 3601, still 500 ms short of the next
        // second.
        QTest::newRow("a step forward: an hour asleep")
            << QList<qint64>{1500, 3601500, 3602000} << QList<int>{1, 3601, 3602} << QList<int>{500, 500, 1000};
        // The count holds where it was and goes on once the readings move.
        QTest::newRow("a step back of 6.5 s")
            << QList<qint64>{10500, 4000, 4600, 5100} << QList<int>{10, 10, 11, 11} << QList<int>{500, 500, 900, 400};
        // In both steps back, the time already counted is kept and later readings count on from
        // it. After 10.5 s, the reading 4000 still gives 10 with 500 ms to go, as if the start had
        // moved back 6.5 s. So 4600 is 11.1 s in (11, 900 ms to the next) and 5100 is 11.6 s in.
        // Here 2.2 s, then −5000, makes −4800 2.4 s in and −3000 4.2 s in.
        QTest::newRow("a step back before the start")
            << QList<qint64>{2200, -5000, -4800, -3000} << QList<int>{2, 2, 2, 4} << QList<int>{800, 800, 600, 800};
    }
    void readingsInTurn()
    {
        QFETCH(QList<qint64>, atMs);
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, msToNext);
        SecondCount c;
        c.startAt(kStart, 0);
        // All readings go to one counter in turn, so each result depends on the readings before
        // it.
        for (qsizetype i = 0; i < atMs.size(); ++i) {
            const qint64 now = kStart + atMs[i] * kMs;
            QCOMPARE(c.countAt(now), counts[i]);
            QCOMPARE(c.msToNextSecond(now), msToNext[i]);
        }
    }

    void startingAgainGoesOnFromTheNewCount()
    {
        SecondCount c;
        c.startAt(kStart, 0);
        QCOMPARE(c.countAt(kStart + 2600 * kMs), 2);
        // Starting again takes this reading as the new start, so the next second falls at 3.6 s.
        // At 3.5 s the count reads 100 with 100 ms to go, and at 3.6 s it reads 101.
        c.startAt(kStart + 2600 * kMs, 100); // the count set while counting
        QCOMPARE(c.countAt(kStart + 3500 * kMs), 100);
        QCOMPARE(c.msToNextSecond(kStart + 3500 * kMs), 100);
        QCOMPARE(c.countAt(kStart + 3600 * kMs), 101);
    }
};

QTEST_APPLESS_MAIN(SecondCountTest)
#include "tst_secondcount.moc"
