#include "common/WallTime.h"

#include <chrono>
#include <cstdio>

namespace {

// Beyond this many ms from the epoch (some 300,000 years) no date is made.
constexpr qint64 kFarMs = qint64(1) << 53;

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
    const sys_time<milliseconds> local{milliseconds{t.ms + qint64(t.offsetSec) * 1000}};
    const sys_days day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss time{local - day};
    const int year = int(date.year());
    if (year < 0 || year > 9999)
        return std::snprintf(buf, kWallTimeChars, "%lld", static_cast<long long>(t.ms));
    // The digits by hand: an export writes two of these for every row.
    char* p = buf;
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
    static constexpr char pattern[] = "0000-00-00T00:00:00.000+00:00";
    const qsizetype n = s.size();
    if (n != 29 && n != 24)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if (i == 23) {
            if (n == 24 ? c != 'Z' : c != '+' && c != '-')
                return false;
        } else if (pattern[i] == '0' ? unsigned(c) - unsigned('0') > 9 : c != pattern[i]) {
            return false;
        }
    }
    const auto num = [s](int at, int digits) {
        int v = 0;
        for (int i = 0; i < digits; ++i)
            v = v * 10 + (s[at + i] - '0');
        return v;
    };
    const year_month_day date{year{num(0, 4)}, month{unsigned(num(5, 2))}, day{unsigned(num(8, 2))}};
    const int h = num(11, 2), mi = num(14, 2), se = num(17, 2), milli = num(20, 3);
    const int offset = n == 24 ? 0 : (s[23] == '-' ? -1 : 1) * (num(24, 2) * 3600 + num(27, 2) * 60);
    // A leap second (:60) is the second after :59.
    if (!date.ok() || h > 23 || mi > 59 || se > 60 || (n == 29 && (num(24, 2) > 23 || num(27, 2) > 59)))
        return false;
    const qint64 days = sys_days{date}.time_since_epoch().count();
    out.ms = ((days * 24 + h) * 60 + mi) * 60000 + qint64(se) * 1000 + milli - qint64(offset) * 1000;
    out.offsetSec = offset;
    return true;
}
