/*
 * Computes a group's count from a steady-clock reading and writes a count as m:ss text.
 */
#include "model/Group.h"

#include "model/SecondCount.h"

#include <iterator>
#include <limits>

qint32 Group::secondsAt(qint64 nowNs) const
{
    if (state != GroupState::Running)
        return seconds;
    // A reading at or before the start gives 0, never a negative count.
    if (nowNs <= startNs)
        return 0;
    const qint64 whole = (nowNs - startNs) / SecondCount::kSecondNs;
    return whole > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max() : qint32(whole);
}

QString FormatTime(qint32 seconds)
{
    // Built right to left in a small buffer: this runs every second.
    const qint64 magnitude = seconds < 0 ? -qint64(seconds) : qint64(seconds);
    const qint64 s = magnitude % 60;
    qint64 m = magnitude / 60;
    char16_t buffer[16];
    char16_t* at = std::end(buffer);
    *--at = char16_t(u'0' + s % 10);
    *--at = char16_t(u'0' + s / 10);
    *--at = u':';
    // The minutes loop runs at least once and has no upper bound: 59 gives 0:59, and 3725 gives
    // 62:05.
    do {
        *--at = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (seconds < 0)
        *--at = u'-';
    return QString(reinterpret_cast<const QChar*>(at), std::end(buffer) - at);
}
