#pragma once
// The count of a running stopwatch, kept apart from any widget: the count
// when counting (re)began plus the whole seconds a steady clock has moved
// since. It reads no clock itself; every call is handed the clock's reading,
// so it is tested with plain numbers.
//
// The count never goes backwards while counting: should the readings ever
// step back (a clock that is not steady), the count holds at what it was at
// the latest reading and goes on from there once the readings move on.
#include <QtGlobal>

class SecondCount {
public:
    static constexpr qint64 kSecondNs = 1000000000;

    // Counting goes on from fromSec as of the reading nowNs.
    void startAt(qint64 nowNs, qint32 fromSec);

    // The count at the reading nowNs: fromSec plus the whole seconds since
    // startAt, held at the largest 32-bit count.
    qint32 countAt(qint64 nowNs);

    // The reading at which the count next goes up (strictly after nowNs).
    qint64 nextSecondNs(qint64 nowNs);

    // Milliseconds from nowNs to the next whole second, rounded up, so a
    // timer armed for them never fires before the second: 1 to 1000.
    int msToNextSecond(qint64 nowNs);

private:
    void holdIfBack(qint64 nowNs);

    qint64 m_baseNs = 0;  // reading when counting (re)began
    qint32 m_baseSec = 0; // the count at that reading
    qint64 m_lastNs = 0;  // the latest reading seen
};
