#include "model/SecondCount.h"

#include <limits>

void SecondCount::startAt(qint64 nowNs, qint32 fromSec)
{
    m_baseNs = nowNs;
    m_baseSec = fromSec;
    m_lastNs = nowNs;
}

void SecondCount::holdIfBack(qint64 nowNs)
{
    if (nowNs < m_lastNs) {
        // The readings went back: move the start back as far, so the count
        // stays what it was and nothing shown or recorded ever decreases.
        m_baseNs -= m_lastNs - nowNs;
    }
    m_lastNs = nowNs;
}

qint32 SecondCount::countAt(qint64 nowNs)
{
    holdIfBack(nowNs);
    const qint64 elapsed = (nowNs - m_baseNs) / kSecondNs;
    const qint64 count = qint64(m_baseSec) + elapsed;
    return qint32(qMin<qint64>(count, std::numeric_limits<qint32>::max()));
}

qint64 SecondCount::nextSecondNs(qint64 nowNs)
{
    holdIfBack(nowNs);
    const qint64 intoSecond = (nowNs - m_baseNs) % kSecondNs;
    return nowNs - intoSecond + kSecondNs;
}

int SecondCount::msToNextSecond(qint64 nowNs)
{
    const qint64 leftNs = nextSecondNs(nowNs) - nowNs;
    return int((leftNs + 999999) / 1000000); // round up: never a second early
}
