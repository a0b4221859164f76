/*
 * Converts between WallTime (milliseconds since the epoch plus a UTC offset in seconds) and text
 * of a fixed layout. WallTimeChars writes into a caller's buffer of kWallTimeChars, falling back
 * to the raw millisecond count when the time lies far off or its year falls outside 0 to 9999.
 * WallTimeString wraps that in a QString. ParseWallTime reads only the 29- or 24-character form
 * with milliseconds, checking every mark and digit before converting.
 */
#include "common/WallTime.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// Beyond this many ms from the epoch (some 300,000 years) no date is made.
constexpr qint64 kFarMs = qint64(1) << 53;

// The places of the digits of YYYY-MM-DDTHH:MM:SS.mmm; those of +HH:MM
// follow.
constexpr int kDigitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};

// Folds a test of each digit place in kDigitsAt into one value, nonzero when any place holds a
// non-digit; in unsigned arithmetic, characters below '0' wrap to large values and fail too.
template <size_t... I>
unsigned notDigits(const unsigned char* p, std::index_sequence<I...>)
{
    return (unsigned(unsigned(p[kDigitsAt[I]]) - unsigned('0') > 9) | ...);
}

// HH:MM at p.
unsigned notDigits(const unsigned char* p, int)
{
    // Tests the four offset digits at p, skipping the colon at p[2].
    return unsigned(unsigned(p[0]) - unsigned('0') > 9) | unsigned(unsigned(p[1]) - unsigned('0') > 9)
        | unsigned(unsigned(p[3]) - unsigned('0') > 9) | unsigned(unsigned(p[4]) - unsigned('0') > 9);
}

} // namespace

WallTime WallTime::of(const QDateTime& t)
{
    if (!t.isValid())
        return {};
    return {t.toMSecsSinceEpoch(), t.offsetFromUtc()};
}

int WallTimeChars(char* buf, WallTime t, WallTimeText style)
{
    using namespace std::chrono;
    if (!t.isValid())
        return 0;
    if (t.ms < -kFarMs || t.ms > kFarMs)
        return std::snprintf(buf, kWallTimeChars, "%lld", static_cast<long long>(t.ms));
    // Adding the offset to UTC gives the wall clock at that offset; ms 0 with offset 28800 reads
    // 1970-01-01 08:00:00.
    const sys_time<milliseconds> local{milliseconds{t.ms + qint64(t.offsetSec) * 1000}};
    // floor rather than truncation, so a time before the epoch falls on the day before.
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss time{local - day};
    const int year = int(date.year());
    if (year < 0 || year > 9999)
        return std::snprintf(buf, kWallTimeChars, "%lld", static_cast<long long>(t.ms));
    // The digits by hand: an export writes two of these for every row.
    char* p = buf;
    // Writes the two lowest decimal digits of v.
    const auto two = [&p](long v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    two(year / 100);
    two(year % 100);
    *p++ = '-';
    two(long(unsigned(date.month())));
    *p++ = '-';
    two(long(unsigned(date.day())));
    *p++ = style == WallTimeText::Local ? ' ' : 'T';
    two(long(time.hours().count()));
    *p++ = ':';
    two(long(time.minutes().count()));
    *p++ = ':';
    two(long(time.seconds().count()));
    if (style == WallTimeText::Local)
        return int(p - buf);
    if (style == WallTimeText::Milliseconds) {
        const long milli = long(time.subseconds().count());
        *p++ = '.';
        *p++ = char('0' + milli / 100);
        two(milli % 100);
    }
    // The offset is written as a sign and absolute hours and minutes, dropping leftover seconds;
    // -19800 gives "-05:30".
    const qint32 off = t.offsetSec < 0 ? -t.offsetSec : t.offsetSec;
    *p++ = t.offsetSec < 0 ? '-' : '+';
    two(off / 3600 % 100);
    *p++ = ':';
    two(off / 60 % 60);
    return int(p - buf);
}

QString WallTimeString(WallTime t, WallTimeText style)
{
    char buf[kWallTimeChars];
    return QString::fromLatin1(buf, WallTimeChars(buf, t, style));
}

bool ParseWallTime(QByteArrayView s, WallTime& out)
{
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS.mmm+HH:MM (29), or Z in place of the offset (24)
    const qsizetype n = s.size();
    // 29 characters with a numeric offset, or 24 ending in Z.
    if (n != 29 && n != 24)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const bool marks = p[4] == '-' && p[7] == '-' && p[10] == 'T' && p[13] == ':' && p[16] == ':' && p[19] == '.'
        && (n == 24 ? p[23] == 'Z' : (p[23] == '+' || p[23] == '-') && p[26] == ':');
    // Every digit checked at once, then read at its place.
    const unsigned notDigit = notDigits(p, std::make_index_sequence<17>()) | (n == 29 ? notDigits(p + 24, 2) : 0);
    if (!marks || notDigit)
        return false;
    const auto two = [p](int at) { return (p[at] - '0') * 10 + (p[at + 1] - '0'); };
    const int y = two(0) * 100 + two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), se = two(17),
              milli = two(20) * 10 + (p[22] - '0');
    const int oh = n == 29 ? two(24) : 0, om = n == 29 ? two(27) : 0;
    // A leap second (:60) is the second after :59.
    if (h > 23 || mi > 59 || se > 60 || oh > 23 || om > 59)
        return false;
    const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // ok() rejects dates such as February 30 or month 0 or 13.
    if (!date.ok())
        return false;
    const int offset = (n == 29 && p[23] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    const qint64 days = sys_days{date}.time_since_epoch().count();
    // For "1970-01-01T08:00:00.000+08:00": days 0 and h 8 give 28800000, less an offset of 28800
    // seconds, which leaves 0.
    out.ms = ((days * 24 + h) * 60 + mi) * 60000 + qint64(se) * 1000 + milli - qint64(offset) * 1000;
    out.offsetSec = offset;
    return true;
}
