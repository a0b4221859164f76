#pragma once
// A moment on the wall clock as a machine showed it: milliseconds since
// 1970-01-01T00:00:00Z and that machine's offset from UTC. Its texts are
// ISO 8601, made and read with the standard library's calendar.
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <limits>

struct WallTime {
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    qint64 ms = kNone;    // kNone: no time
    qint32 offsetSec = 0; // east of UTC

    bool isValid() const { return ms != kNone; }
    static WallTime of(const QDateTime& t);
    friend bool operator==(const WallTime&, const WallTime&) = default;
};

enum class WallTimeText {
    Milliseconds, // 2026-12-13T11:28:17.123+08:00
    Seconds,      // 2026-12-13T11:28:17+08:00 (to the second, not rounded up)
    Local,        // 2026-12-13 11:28:17: what the machine's clock showed
};

// Writes t into buf (at least kWallTimeChars bytes) and returns the length;
// 0 for no time. A year outside 0000..9999 is written as its milliseconds.
inline constexpr int kWallTimeChars = 32;
int WallTimeChars(char* buf, WallTime t, WallTimeText style);
QString WallTimeString(WallTime t, WallTimeText style);

// An ISO 8601 text as WallTimeChars writes it with milliseconds, its offset
// as +HH:MM, -HH:MM or Z; false for anything else (a date the calendar
// does not have, a byte out of place, another length).
bool ParseWallTime(QByteArrayView text, WallTime& out);
