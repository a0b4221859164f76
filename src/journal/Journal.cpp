#include "journal/Journal.h"

#include "common/Errors.h"
#include "system/DurableFile.h"
#include "system/FileLock.h"
#include "system/FileName.h"
#include "system/FileOwner.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr qint64 kMsNs = 1000000;
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
constexpr int kColumns = 17;
// More boxes than anyone adds by hand: a line beyond is not believed, so a
// damaged journal cannot make the start build boxes without end.
constexpr qint64 kMaxSlot = 1000;
// The longest a field of the board can be: the number label takes 255
// characters (each at most 4 UTF-8 bytes, %XX each), a time shown a few.
// A line with a longer field, or longer than any the board writes, is not
// of this journal.
constexpr qsizetype kMaxTextChars = 255;
constexpr qsizetype kMaxTextBytes = kMaxTextChars * 4 * 3;
constexpr qsizetype kMaxShownBytes = 16;
constexpr qsizetype kMaxBootBytes = 64;
constexpr qsizetype kMaxNoteBytes = 80;
constexpr qsizetype kMaxLineBytes = 4096;
// Times lie in the machine's plausible past: from 1970 on (a machine without
// a clock battery counts from there until its clock is set; a day earlier
// for the offsets east of UTC), and not more than a day ahead of its clock
// now.
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kEarliestMs = -kDayMs;
constexpr qint64 kMaxSteadyNs = qint64(50) * 366 * kDayMs * 1000000; // 50 years of uptime
constexpr qint64 kMaxElapsedMs = kMaxSteadyNs / 1000000;
constexpr qint64 kMaxPid = 4194304; // the system's limit
constexpr qint64 kMaxTicks = qint64(1) << 50;
// What the start reads of the journal: its last 256 KiB of lines (the latest
// runs, some 1,300 lines), and further back only for a run there that did
// not end, to find its beginning, never more than 16 MiB in all.
constexpr qint64 kTailWindowBytes = 256 << 10;
constexpr qint64 kTailCapBytes = 16 << 20;

enum Column {
    cTime,
    cRun,
    cEvent,
    cSlot,
    cGroup,
    cText,
    cState,
    cShown,
    cElapsed,
    cStarted,
    cStopped,
    cBoot,
    cSteady,
    cPid,
    cPidStart,
    cNote,
    cCheck
};

// --- calendar arithmetic (proleptic Gregorian, days since 1970-01-01) ---

qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = qint64(yoe) + era * 400 + (m <= 2);
}

// CRC-32 (the zip one), eight bytes at a time (slicing by 8), on the
// running value c (start with 0xFFFFFFFF, the CRC is its complement).
quint32 crc32Tables(quint32 c, const quint8* p, qsizetype n)
{
    static const auto table = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 v = i;
            for (int k = 0; k < 8; ++k)
                v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
            t[0][i] = v;
        }
        for (quint32 i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    for (; n >= 8; n -= 8, p += 8) {
        const quint32 a = c ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        c = table[7][a & 0xFF] ^ table[6][(a >> 8) & 0xFF] ^ table[5][(a >> 16) & 0xFF] ^ table[4][a >> 24]
            ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        c = table[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// One step of the folding below: 128 bits carried 128 bits further on.
__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

inline __m128i load(const quint8* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The same by carry-less multiplication (PCLMULQDQ), where the processor
// has it: the line folded 64, then 16 bytes at a time into 128 bits,
// reduced to 32 (Barrett); the last 0..15 bytes by the tables. n >= 64.
__attribute__((target("pclmul,sse4.1"))) quint32 crc32Clmul(quint32 c, const quint8* p, qsizetype n)
{
    // x^(k) mod P for the folding distances, bit-reflected, and P with its
    // Barrett constant.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = fold(x1, k3k4, load(p));

    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00), _mm_srli_si128(x1, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    c = quint32(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
    return crc32Tables(c, p, n);
}

bool haveClmul()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

// CRC-32 of a line's text before its check column: the start and the
// results sheet read every line of the journal.
quint32 crc32(QByteArrayView s)
{
    const auto* p = reinterpret_cast<const quint8*>(s.data());
#if defined(__x86_64__) && defined(__GNUC__)
    if (s.size() >= 64 && haveClmul())
        return ~crc32Clmul(0xFFFFFFFFu, p, s.size());
#endif
    return ~crc32Tables(0xFFFFFFFFu, p, s.size());
}

QByteArray checkOf(QByteArrayView s)
{
    return QByteArray::number(crc32(s), 16).rightJustified(8, '0');
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 2026-12-13T11:28:17.123+08:00
QByteArray isoTime(qint64 msSinceEpoch, int offsetSec)
{
    const qint64 local = msSinceEpoch + qint64(offsetSec) * 1000;
    const qint64 days = floorDiv(local, 86400000);
    const qint64 msOfDay = local - days * 86400000;
    qint64 y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    const int off = offsetSec < 0 ? -offsetSec : offsetSec;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", (long long)y, m, d,
                                int(msOfDay / 3600000), int(msOfDay / 60000 % 60), int(msOfDay / 1000 % 60),
                                int(msOfDay % 1000), offsetSec < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    return QByteArray(buf, n);
}

#ifdef __SSE2__
// Whether the 16 bytes at p hold a decimal digit at every bit of digits and
// the byte of pattern at every bit of marks (bit i: byte i).
inline bool digitsAndMarks(const unsigned char* p, const char* pattern, unsigned digits, unsigned marks)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const unsigned isDigit = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)));
    const unsigned isMark =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)))));
    return (isDigit & digits) == digits && (isMark & marks) == marks;
}
#endif

// The instant of an isoTime() text, in ms since the epoch (and the offset
// from UTC it was written with, when asked). Every line of the journal has
// up to three of these, and the results sheet and the export read them
// all: the digits and marks are checked sixteen bytes at a time, then read
// at their fixed places.
bool parseIsoTime(QByteArrayView s, qint64& ms, int* offsetSec = nullptr)
{
    // YYYY-MM-DDTHH:MM:SS.mmm+HH:MM (29), or Z in place of the offset (24)
    const qsizetype n = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (n != 29 && n != 24)
        return false;
#ifdef __SSE2__
    // "YYYY-MM-DDTHH:MM", then ":MM:SS.mmm+HH:MM" (29) or "DDTHH:MM:SS.mmmZ" (24)
    if (!digitsAndMarks(p, "0000-00-00T00:00", 0b1101101101101111, 0b0010010010010000))
        return false;
    if (n == 29 ? !digitsAndMarks(p + 13, ":00:00.000+00:00", 0b1101101110110110, 0b0010000001001001)
                : !digitsAndMarks(p + 8, "00T00:00:00.000Z", 0b0111011011011011, 0b1000100100100100))
        return false;
#else
    static constexpr char pattern[] = "0000-00-00T00:00:00.000+00:00";
    for (qsizetype i = 0; i < n; ++i) {
        const bool digit = pattern[i] == '0' && !(n == 24 && i == 23);
        if (digit ? unsigned(p[i]) - unsigned('0') > 9 : i != 23 && p[i] != quint8(pattern[i]))
            return false;
    }
    if (n == 24 && p[23] != 'Z')
        return false;
#endif
    const auto two = [p](int at) {
        return (unsigned(p[at]) - unsigned('0')) * 10 + unsigned(p[at + 1]) - unsigned('0');
    };
    const unsigned y = two(0) * 100 + two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), se = two(17),
                   milli = two(20) * 10 + unsigned(p[22]) - unsigned('0');
    int sign = 1, oh = 0, om = 0;
    if (n == 29) {
        if (p[23] != '+' && p[23] != '-')
            return false;
        oh = int(two(24));
        om = int(two(27));
        sign = p[23] == '-' ? -1 : 1;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return false;
    const qint64 days = daysFromCivil(y, mo, d);
    ms = ((days * 24 + h) * 60 + mi) * 60000 + qint64(se) * 1000 + milli - sign * (qint64(oh) * 3600000 + om * 60000);
    if (offsetSec)
        *offsetSec = sign * (oh * 3600 + om * 60);
    return true;
}

// A whole decimal number, optionally negative ("-12"; no "+", no spaces).
bool parseInt(QByteArrayView s, qint64& out)
{
    const qsizetype n = s.size();
    const char* const p = s.data();
    const qsizetype first = n > 0 && p[0] == '-' ? 1 : 0;
    if (n - first < 1)
        return false;
    if (n - first > 18) { // may not fit: the library says
        const auto r = std::from_chars(p, p + n, out);
        return r.ec == std::errc() && r.ptr == p + n;
    }
    // Up to 18 digits always fit: by hand, one digit a step.
    quint64 v = 0;
    for (qsizetype i = first; i < n; ++i) {
        const unsigned digit = unsigned(quint8(p[i])) - unsigned('0');
        if (digit > 9)
            return false;
        v = v * 10 + digit;
    }
    out = first ? -qint64(v) : qint64(v);
    return true;
}

// Texts of the operator go in %XX form for anything but plain visible
// ASCII, and for the three characters that mean something here.
QByteArray encodeText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || b == '%' || b == ',' || b == '"') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeText(QByteArrayView s)
{
    if (!s.contains('%'))
        return QString::fromLatin1(s);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(s.toByteArray()));
}

QByteArrayView stateName(JournalState s)
{
    switch (s) {
    case JournalState::Waiting: return "waiting";
    case JournalState::Running: return "running";
    case JournalState::Stopped: return "stopped";
    case JournalState::Hidden: return "hidden";
    case JournalState::None: break;
    }
    return "";
}

JournalState parseState(QByteArrayView s)
{
    for (JournalState st : {JournalState::Waiting, JournalState::Running, JournalState::Stopped, JournalState::Hidden})
        if (s == stateName(st))
            return st;
    return JournalState::None;
}

// "m:ss" or "-m:ss" as the timer label shows a count.
enum class Event { Open, Add, Start, Stop, Renumber, Hide, Restore, Close, Lost, Contest, Offer, Unknown };

Event parseEvent(QByteArrayView s)
{
    using namespace std::string_view_literals;
    static constexpr std::array<std::pair<std::string_view, Event>, 11> names{{{"open"sv, Event::Open},
                                                                               {"add"sv, Event::Add},
                                                                               {"start"sv, Event::Start},
                                                                               {"stop"sv, Event::Stop},
                                                                               {"renumber"sv, Event::Renumber},
                                                                               {"hide"sv, Event::Hide},
                                                                               {"restore"sv, Event::Restore},
                                                                               {"close"sv, Event::Close},
                                                                               {"lost"sv, Event::Lost},
                                                                               {"contest"sv, Event::Contest},
                                                                               {"offer"sv, Event::Offer}}};
    const std::string_view v(s.data(), size_t(s.size()));
    for (const auto& [name, e] : names)
        if (v == name)
            return e;
    return Event::Unknown;
}

bool isRunId(QByteArrayView s)
{
    static constexpr auto allowed = [] {
        std::array<bool, 256> a{};
        for (int c = 0; c < 256; ++c)
            a[size_t(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        return a;
    }();
    if (s.isEmpty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!allowed[quint8(c)])
            return false;
    return true;
}

// Splits a line into its columns; false when it has not exactly as many.
// One pass over the line, sixteen bytes at a time where it can.
bool splitLine(QByteArrayView line, std::array<QByteArrayView, kColumns>& f)
{
    const char* const begin = line.data();
    const qsizetype size = line.size();
    const char* start = begin;
    int n = 0;
    qsizetype i = 0;
    const auto column = [&](qsizetype at) {
        if (n == kColumns - 1)
            return false; // a comma too many
        f[n++] = QByteArrayView(start, begin + at - start);
        start = begin + at + 1;
        return true;
    };
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma))); mask; mask &= mask - 1)
            if (!column(i + std::countr_zero(mask)))
                return false;
    }
#endif
    for (; i < size; ++i)
        if (begin[i] == ',' && !column(i))
            return false;
    f[n] = QByteArrayView(start, begin + size - start);
    return n == kColumns - 1;
}

// Whether a check column (eight lower-case hex digits, as checkOf writes
// them) is the CRC-32 of text; compared without making the text of it.
bool checkMatches(QByteArrayView check, QByteArrayView text)
{
    if (check.size() != 8)
        return false;
    const quint32 crc = crc32(text);
    for (int i = 0; i < 8; ++i) {
        const char c = check[i];
        const quint32 nibble = (crc >> (28 - 4 * i)) & 0xF;
        if (c != "0123456789abcdef"[nibble])
            return false;
    }
    return true;
}

bool plausibleLine(const std::array<QByteArrayView, kColumns>& f, qint64 nowMs);

// The reader's test of one line (without its line break): Unknown for a
// line too long for the board to have written, cut short, run into by
// another, failing its check, telling what the board could not have
// written (see plausibleLine; nowMs: the wall clock now), or not of this
// journal; else its event, with slot and group read for a box's event.
Event checkedEvent(QByteArrayView line, std::array<QByteArrayView, kColumns>& f, qint64& slot, qint64& group,
                   qint64 nowMs)
{
    if (line.size() > kMaxLineBytes || line.size() < 10)
        return Event::Unknown;
    const bool whole = splitLine(line, f) && checkMatches(f[cCheck], line.first(line.size() - 9));
    const Event event = whole ? parseEvent(f[cEvent]) : Event::Unknown;
    const bool boxEvent = event != Event::Open && event != Event::Close && event != Event::Lost
        && event != Event::Contest && event != Event::Offer;
    if (event == Event::Unknown || !isRunId(f[cRun]) || !plausibleLine(f, nowMs)
        || (boxEvent
            && (!parseInt(f[cSlot], slot) || slot < 1 || slot > kMaxSlot || !parseInt(f[cGroup], group)
                || group < std::numeric_limits<qint32>::min() || group > std::numeric_limits<qint32>::max())))
        return Event::Unknown;
    return event;
}

// A box as its last line tells it (a line that passed ReadJournal's checks).
JournalBox boxOfLine(QByteArrayView line)
{
    std::array<QByteArrayView, kColumns> f;
    splitLine(line, f);
    JournalBox box;
    qint64 slot = 0, group = 0, elapsed = 0, steady = 0, when = 0;
    parseInt(f[cSlot], slot);
    parseInt(f[cGroup], group);
    parseInt(f[cElapsed], elapsed);
    parseInt(f[cSteady], steady);
    box.slot = int(slot);
    box.group = qint32(group);
    box.text = decodeText(f[cText]);
    const Event event = parseEvent(f[cEvent]);
    JournalState state = JournalState::None;
    switch (event) {
    case Event::Add:
    case Event::Renumber: state = JournalState::Waiting; break;
    case Event::Start: state = JournalState::Running; break;
    case Event::Stop: state = JournalState::Stopped; break;
    case Event::Hide: state = JournalState::Hidden; break;
    default: state = parseState(f[cState]); break; // restore
    }
    box.state = state == JournalState::None ? JournalState::Waiting : state;
    if (box.state == JournalState::Running) {
        box.boot = QString::fromLatin1(f[cBoot]);
        box.startSteadyNs = steady - elapsed * kMsNs;
        qint64 startWall = 0;
        if (parseIsoTime(f[cStarted], startWall))
            box.startWallMs = startWall;
        else if (parseIsoTime(f[cTime], when))
            box.startWallMs = when - elapsed;
        box.crossedRestart = f[cNote] == "restart";
    } else if (box.state == JournalState::Stopped || box.state == JournalState::Hidden) {
        box.shown = decodeText(f[cShown]);
        box.seconds = SecondsOfShown(box.shown);
    }
    return box;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An operator's text as the board writes it: well-formed %XX, at most
// kMaxTextChars characters once decoded.
bool plausibleText(QByteArrayView s)
{
    if (s.size() > kMaxTextBytes)
        return false;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        int b = static_cast<unsigned char>(s[i]);
        if (b == '%') {
            if (i + 2 >= s.size())
                return false;
            const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            b = hi * 16 + lo;
            i += 2;
        }
        if ((b & 0xC0) != 0x80 && ++chars > kMaxTextChars)
            return false;
    }
    return true;
}

bool inRange(QByteArrayView s, qint64 low, qint64 high, bool mayBeEmpty)
{
    qint64 v = 0;
    if (s.isEmpty())
        return mayBeEmpty;
    return parseInt(s, v) && v >= low && v <= high;
}

bool plausibleTime(QByteArrayView s, qint64 nowMs, bool mayBeEmpty)
{
    qint64 ms = 0;
    if (s.isEmpty())
        return mayBeEmpty;
    return parseIsoTime(s, ms) && ms >= kEarliestMs && ms <= nowMs + kDayMs;
}

// Whether every field of a whole line lies where the board could have put
// it: a line that says otherwise is not believed (and nothing computed
// from it can overflow).
bool plausibleLine(const std::array<QByteArrayView, kColumns>& f, qint64 nowMs)
{
    return plausibleTime(f[cTime], nowMs, false) && plausibleText(f[cText]) && f[cShown].size() <= kMaxShownBytes
        && inRange(f[cElapsed], 0, kMaxElapsedMs, true) && plausibleTime(f[cStarted], nowMs, true)
        && plausibleTime(f[cStopped], nowMs, true) && f[cBoot].size() <= kMaxBootBytes
        && inRange(f[cSteady], 0, kMaxSteadyNs, false) && inRange(f[cPid], 1, kMaxPid, false)
        && inRange(f[cPidStart], -1, kMaxTicks, false) && f[cNote].size() <= kMaxNoteBytes;
}

// A whole line of this journal: as many columns as it has, its check
// right, every field plausible. The event, or Unknown.
Event parseLine(QByteArrayView line, std::array<QByteArrayView, kColumns>& f, qint64 nowMs)
{
    qint64 slot = 0, group = 0;
    return checkedEvent(line, f, slot, group, nowMs);
}

// The lines of an open file from its end, each without its line break, the
// latest first. A last line without its line break (the machine died
// writing it) is left out; a line longer than kMaxLineBytes comes as an
// empty view with overlong set, without ever being held whole. Stops when
// visit returns false.
template <class Visit>
qint64 linesFromEnd(int fd, qint64 size, Visit&& visit)
{
    constexpr qint64 kBlock = 64 * 1024;
    qint64 pos = size;
    qint64 consumed = 0;
    QByteArray partial; // the end of a line whose beginning lies further back
    bool overlong = false;
    bool trailing = true; // in the last segment, after the last line break
    QByteArray block;
    while (pos > 0) {
        const qint64 n = std::min(kBlock, pos);
        pos -= n;
        block.resize(n);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, block.data() + got, size_t(n - got), off_t(pos + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return consumed;
            got += r;
        }
        consumed += n;
        const QByteArrayView b(block);
        qsizetype end = b.size(); // the lines of b end before this
        qsizetype nl = b.lastIndexOf('\n');
        if (nl < 0) {
            if (!trailing && !overlong) {
                partial.prepend(block);
                if (partial.size() > kMaxLineBytes) {
                    overlong = true;
                    partial.clear();
                }
            }
            continue;
        }
        // The line that spans into what was read before.
        if (trailing) {
            trailing = false;
        } else if (overlong) {
            overlong = false;
            if (!visit(QByteArrayView(), true, consumed))
                return consumed;
        } else {
            const QByteArray line = b.sliced(nl + 1).toByteArray() + partial;
            if (!visit(QByteArrayView(line), line.size() > kMaxLineBytes, consumed))
                return consumed;
        }
        partial.clear();
        end = nl;
        for (;;) {
            const qsizetype before = end > 0 ? b.first(end).lastIndexOf('\n') : -1;
            if (before < 0)
                break;
            const QByteArrayView line = b.sliced(before + 1, end - before - 1);
            if (!visit(line.size() > kMaxLineBytes ? QByteArrayView() : line, line.size() > kMaxLineBytes, consumed))
                return consumed;
            end = before;
        }
        partial = b.first(end).toByteArray();
        if (partial.size() > kMaxLineBytes) {
            overlong = true;
            partial.clear();
        }
    }
    if (!trailing && (overlong || !partial.isEmpty()))
        visit(overlong ? QByteArrayView() : QByteArrayView(partial), overlong, consumed);
    return consumed;
}

// Opens a journal for reading: only a regular file, nothing that blocks.
Fd openForReading(const QString& fileName, struct stat& st)
{
    Fd fd(::open(EncodeFileName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

} // namespace

QString JournalFileNameFor(const QString& iniFileName)
{
    const qsizetype slash = iniFileName.lastIndexOf(u'/');
    return iniFileName.left(slash + 1) + QStringLiteral("timer-log.csv");
}

// --- reading ---------------------------------------------------------------

JournalReading ReadJournal(const QByteArray& data)
{
    return ReadJournal(data, QDateTime::currentMSecsSinceEpoch());
}

JournalReading ReadJournal(const QByteArray& data, qint64 nowMs)
{
    JournalReading reading;
    reading.data = data;
    std::unordered_map<std::string_view, qsizetype> index;
    std::string_view lastRun;
    qsizetype lastIndex = -1;
    std::array<QByteArrayView, kColumns> f;

    const char* p = reading.data.constData();
    const char* const end = p + reading.data.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl)
            break; // the last line is not whole: the machine died writing it
        QByteArrayView line(p, nl - p);
        p = nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith("time,run,")) // the header
            continue;

        // A line cut short, run into by another, or telling what the board
        // could not have written, is ignored.
        qint64 slot = 0, group = 0;
        const Event event = checkedEvent(line, f, slot, group, nowMs);
        if (event == Event::Unknown) {
            ++reading.badLines;
            continue;
        }

        const std::string_view runId(f[cRun].data(), size_t(f[cRun].size()));
        if (runId != lastRun) {
            auto it = index.find(runId);
            if (it == index.end()) {
                it = index.emplace(runId, reading.runs.size()).first;
                JournalRun r;
                r.run = QString::fromLatin1(f[cRun]);
                r.boot = QString::fromLatin1(f[cBoot]);
                qint64 v = 0;
                if (parseInt(f[cPid], v))
                    r.pid = v;
                if (parseInt(f[cPidStart], v))
                    r.pidStart = v;
                reading.runs.append(std::move(r));
            }
            lastRun = runId;
            lastIndex = it->second;
        }
        JournalRun& run = reading.runs[lastIndex];

        switch (event) {
        case Event::Open: {
            const QByteArrayView note = f[cNote];
            for (QByteArrayView key : {QByteArrayView("restored="), QByteArrayView("declined=")})
                if (note.startsWith(key))
                    reading.offered.insert(QString::fromLatin1(note.sliced(key.size())));
            break;
        }
        case Event::Offer: {
            // Another start offers the run now: while that copy lives, no
            // other one offers it too.
            JournalClaim claim;
            parseInt(f[cPid], claim.pid);
            parseInt(f[cPidStart], claim.pidStart);
            claim.boot = QString::fromLatin1(f[cBoot]);
            reading.claims.insert(QString::fromLatin1(f[cNote]), claim);
            break;
        }
        case Event::Close: run.closed = true; break;
        case Event::Lost: run.lost = true; break;
        case Event::Contest: break; // a new contest begins: nothing for the board
        default:
            // A box is what its last line says: keep that line, read it later.
            if (run.boxLines.size() < slot)
                run.boxLines.resize(slot);
            run.boxLines[slot - 1] = line;
            run.groupCount = qMax(run.groupCount, int(slot));
            break;
        }
    }
    return reading;
}

QList<JournalBox> BoxesOf(const JournalRun& run)
{
    QList<JournalBox> boxes;
    for (QByteArrayView line : run.boxLines)
        if (!line.isEmpty())
            boxes.append(boxOfLine(line));
    return boxes;
}

JournalLineKind ParseJournalLine(QByteArrayView line, JournalLine& out, qint64 nowMs)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || (line.front() == 't' && line.startsWith("time,run,")))
        return JournalLineKind::Header;
    std::array<QByteArrayView, kColumns> f;
    qint64 slot = 0, group = 0;
    const Event event = checkedEvent(line, f, slot, group, nowMs);
    if (event == Event::Unknown)
        return JournalLineKind::Bad;
    out.time = f[cTime];
    out.run = f[cRun];
    out.event = f[cEvent];
    out.slot = int(slot);
    out.group = qint32(group);
    out.text = f[cText];
    out.state = f[cState];
    out.shown = f[cShown];
    out.elapsedMs = f[cElapsed];
    out.started = f[cStarted];
    out.stopped = f[cStopped];
    out.note = f[cNote];
    return JournalLineKind::Line;
}

bool ParseJournalTime(QByteArrayView text, qint64& msSinceEpoch, int& offsetSec)
{
    return parseIsoTime(text, msSinceEpoch, &offsetSec);
}

void CivilFromDays(qint64 days, qint64& year, unsigned& month, unsigned& day)
{
    civilFromDays(days, year, month, day);
}

qint32 SecondsOfShown(QStringView shown)
{
    // By hand: every stop of the journal is read through here.
    const bool negative = shown.startsWith(u'-');
    const QStringView body = shown.mid(negative ? 1 : 0);
    qint64 minutes = 0;
    int seconds = 0, secondDigits = 0;
    qsizetype i = 0;
    for (; i < body.size() && body[i] != u':'; ++i) {
        const char16_t c = body[i].unicode();
        if (c < u'0' || c > u'9' || i >= 12)
            return 0;
        minutes = minutes * 10 + (c - u'0');
    }
    if (i == 0 || i == body.size())
        return 0;
    for (++i; i < body.size(); ++i, ++secondDigits) {
        const char16_t c = body[i].unicode();
        if (c < u'0' || c > u'9' || secondDigits >= 2)
            return 0;
        seconds = seconds * 10 + (c - u'0');
    }
    if (secondDigits == 0 || seconds > 59)
        return 0;
    const qint64 v = qMin<qint64>(minutes * 60 + seconds, std::numeric_limits<qint32>::max());
    return qint32(negative ? -v : v);
}

QString DecodeJournalText(QByteArrayView text)
{
    return decodeText(text);
}

JournalReading ReadJournalFile(const QString& fileName)
{
    return ReadJournalFile(fileName, QDateTime::currentMSecsSinceEpoch());
}

JournalReading ReadJournalFile(const QString& fileName, qint64 nowMs)
{
    // The whole history, read in blocks: only a regular file, and a line
    // longer than the board writes is dropped as it is met, never held.
    struct stat st { };
    const Fd fd = openForReading(fileName, st);
    if (!fd)
        return {};
    QByteArray kept;
    QByteArray line;
    bool overlong = false;
    int dropped = 0;
    qint64 consumed = 0;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        consumed += n;
        QByteArrayView b(block.constData(), n);
        while (!b.isEmpty()) {
            const qsizetype nl = b.indexOf('\n');
            const QByteArrayView piece = nl < 0 ? b : b.first(nl + 1);
            if (!overlong)
                line += piece;
            if (line.size() > kMaxLineBytes + 1) {
                overlong = true;
                line.clear();
            }
            if (nl >= 0) {
                if (!overlong)
                    kept += line;
                dropped += overlong;
                line.clear();
                overlong = false;
            }
            b = b.sliced(piece.size());
        }
    }
    JournalReading reading = ReadJournal(kept, nowMs);
    reading.bytesRead = consumed;
    reading.badLines += dropped;
    return reading;
}

JournalReading ReadJournalTail(const QString& fileName, qint64 nowMs)
{
    struct stat st { };
    const Fd fd = openForReading(fileName, st);
    if (!fd)
        return {};
    QList<QByteArray> lines; // the latest first
    // Runs met in the window: whether their beginning was met, whether they
    // had boxes and whether they ended. Only a run with boxes that did not
    // end is ever offered, so only its beginning is looked for further back.
    struct Seen {
        bool begun = false;
        bool boxes = false;
        bool ended = false;
    };
    std::unordered_map<std::string, Seen> seen;
    QSet<QByteArray> older; // runs met only past the window
    qint64 windowBytes = 0;
    bool windowDone = false;
    int looking = 0; // runs whose beginning is still looked for
    std::array<QByteArrayView, kColumns> f;
    const qint64 consumed =
        linesFromEnd(fd.get(), qint64(st.st_size), [&](QByteArrayView line, bool overlong, qint64 readSoFar) {
            if (line.endsWith('\r'))
                line.chop(1);
            const Event event = overlong ? Event::Unknown : parseLine(line, f, nowMs);
            // The window counts the journal's own lines: junk (a huge field)
            // pushes nothing out of it, only the cap on reading stops there.
            if (event != Event::Unknown)
                windowBytes += line.size() + 1;
            const bool inWindow = windowBytes <= kTailWindowBytes && readSoFar <= kTailCapBytes;
            if (!inWindow && !windowDone) {
                windowDone = true;
                for (const auto& [run, met] : seen)
                    looking += met.boxes && !met.begun && !met.ended;
            }
            // Past the window: only the lines of runs met there whose
            // beginning is still ahead, and the stops (to tell the latest
            // stop of a group).
            if (!inWindow && (looking == 0 || readSoFar > kTailCapBytes))
                return false;
            if (event == Event::Unknown)
                return true;
            const std::string run(f[cRun].data(), size_t(f[cRun].size()));
            const bool boxEvent = event != Event::Open && event != Event::Close && event != Event::Lost
                && event != Event::Offer && event != Event::Contest;
            auto it = seen.find(run);
            if (inWindow) {
                if (it == seen.end())
                    it = seen.emplace(run, Seen{}).first;
                it->second.boxes |= boxEvent;
                it->second.ended |= event == Event::Close || event == Event::Lost;
            } else if (it == seen.end() || it->second.begun || !it->second.boxes || it->second.ended) {
                if (event != Event::Stop)
                    return true;
                older.insert(QByteArray::fromStdString(run));
                lines.append(line.toByteArray());
                return true;
            }
            if (event == Event::Open && !it->second.begun) {
                it->second.begun = true;
                if (!inWindow)
                    --looking;
            }
            lines.append(line.toByteArray());
            return true;
        });
    qsizetype total = 0;
    for (const QByteArray& l : lines)
        total += l.size() + 1;
    QByteArray data;
    data.reserve(total);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        data += *it;
        data += '\n';
    }
    lines.clear();
    JournalReading reading = ReadJournal(data, nowMs);
    reading.bytesRead = consumed;
    // Runs not read whole are never offered: those met only past the window,
    // and those whose beginning lay beyond what is read.
    for (const QByteArray& run : older)
        reading.partial.insert(QString::fromLatin1(run));
    for (const auto& [run, met] : seen)
        if (!met.begun)
            reading.partial.insert(QString::fromStdString(run));
    return reading;
}

namespace {
// The groups whose latest stop in the reading is one of run's, with the
// time it recorded.
QList<std::pair<qint32, QString>> latestStopsOf(const JournalReading& reading, const QString& run, qint64 nowMs)
{
    QHash<qint32, std::pair<QByteArrayView, QByteArrayView>> latest; // group -> run, shown
    std::array<QByteArrayView, kColumns> f;
    QList<qint32> order;
    for (QByteArrayView rest(reading.data); !rest.isEmpty();) {
        const qsizetype nl = rest.indexOf('\n');
        if (nl < 0)
            break;
        QByteArrayView line = rest.first(nl);
        rest = rest.sliced(nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        qint64 group = 0;
        if (parseLine(line, f, nowMs) != Event::Stop || !parseInt(f[cGroup], group)
            || group < std::numeric_limits<qint32>::min() || group > std::numeric_limits<qint32>::max())
            continue;
        if (!latest.contains(qint32(group)))
            order.append(qint32(group));
        latest.insert(qint32(group), {f[cRun], f[cShown]});
    }
    QList<std::pair<qint32, QString>> stops;
    const QByteArray id = run.toLatin1();
    for (qint32 group : order) {
        const auto& [who, shown] = latest.value(group);
        if (who == id)
            stops.append({group, decodeText(shown)});
    }
    return stops;
}
} // namespace

std::optional<JournalRun> RunToRestore(const JournalReading& reading, const SystemInfo& system)
{
    for (qsizetype i = reading.runs.size() - 1; i >= 0; --i) {
        const JournalRun& r = reading.runs[i];
        if (r.closed || r.lost || r.groupCount == 0 || reading.offered.contains(r.run)
            || reading.partial.contains(r.run))
            continue;
        if (system.processAlive(r.pid, r.pidStart, r.boot))
            continue; // another copy of the program, still running
        if (const auto claim = reading.claims.constFind(r.run);
            claim != reading.claims.constEnd() && system.processAlive(claim->pid, claim->pidStart, claim->boot))
            continue; // another copy offers it right now
        JournalRun offer = r;
        offer.boxes = BoxesOf(r);
        offer.boxLines.clear(); // they point into the reading
        offer.latestStops = latestStopsOf(reading, r.run, system.wallNow().toMSecsSinceEpoch());
        return offer;
    }
    return std::nullopt;
}

CountStart CountStartNow(const JournalBox& box, const QString& bootNow, qint64 steadyNowNs, qint64 wallNowMs)
{
    if (!box.boot.isEmpty() && box.boot == bootNow)
        return {std::min(box.startSteadyNs, steadyNowNs), box.crossedRestart};
    // The steady clock began again with the machine: count from the wall
    // clock (never from a moment after now).
    const qint64 sinceMs = std::clamp<qint64>(wallNowMs - box.startWallMs, 0, kMaxElapsedMs);
    return {steadyNowNs - sinceMs * kMsNs, true};
}

// --- writing ---------------------------------------------------------------

struct Journal::Line {
    explicit Line(QByteArrayView e) : event(e) { }
    // A line about one box.
    Line(QByteArrayView e, int slot_, qint32 group_, const QString& text_, JournalState state_)
        : event(e), slot(slot_), group(group_), text(text_), state(state_)
    {
    }
    QByteArrayView event;
    int slot = 0;
    qint32 group = 0;
    QString text;
    JournalState state = JournalState::None;
    QString shown;
    qint64 elapsedMs = -1;
    qint64 startedMs = kNoTime;
    qint64 stoppedMs = kNoTime;
    QByteArray note;
};

const QByteArray& Journal::Header()
{
    static const QByteArray header = QByteArrayLiteral("time,run,event,slot,group,text,state,shown,elapsed_ms,started,"
                                                       "stopped,boot,steady_ns,pid,pid_start,note,check\n");
    return header;
}

Journal::Journal(QString fileName, Clock& clock, SystemInfo& system)
    : m_fileName(std::move(fileName)), m_clock(clock), m_system(system)
{
    const quint64 r = QRandomGenerator::system()->generate64();
    m_run = QString::number(r & 0xFFFFFFFFFFFFull, 16).rightJustified(12, u'0');
    m_boot = m_system.bootId();
    m_pid = m_system.processId();
    m_pidStart = m_system.processStart(m_pid);
}

QByteArray Journal::format(const Line& l) const
{
    const QDateTime now = m_system.wallNow();
    const int offset = now.offsetFromUtc();
    const QByteArray slot = l.slot > 0 ? QByteArray::number(l.slot) : QByteArray();
    const QByteArray group = l.slot > 0 ? QByteArray::number(l.group) : QByteArray();
    QByteArray out;
    out.reserve(200);
    out += isoTime(now.toMSecsSinceEpoch(), offset);
    out += ',' + m_run.toLatin1() + ',';
    out += l.event;
    out += ',' + slot + ',' + group + ',' + encodeText(l.text) + ',';
    out += stateName(l.state);
    out += ',' + encodeText(l.shown) + ',';
    if (l.elapsedMs >= 0)
        out += QByteArray::number(l.elapsedMs);
    out += ',';
    if (l.startedMs != kNoTime)
        out += isoTime(l.startedMs, offset);
    out += ',';
    if (l.stoppedMs != kNoTime)
        out += isoTime(l.stoppedMs, offset);
    out += ',' + encodeText(m_boot) + ',' + QByteArray::number(m_clock.nowNs()) + ',' + QByteArray::number(m_pid) + ','
        + QByteArray::number(m_pidStart) + ',' + l.note;
    out += ',' + checkOf(out) + '\n';
    return out;
}

void Journal::write(const QByteArray& lines)
{
    if (m_failed) {
        // Whatever follows a refused write would tell a wrong story: mark the
        // run lost as soon as the file takes a line again, and keep nothing more.
        if (!m_lostMarked) {
            try {
                Append(m_fileName, format(Line("lost")));
                m_lostMarked = true;
            } catch (const Exception&) {
            }
        }
        return;
    }
    try {
        Append(m_fileName, lines);
    } catch (const Exception& e) {
        m_failed = true;
        if (OnFailure)
            OnFailure(e.message());
    }
}

void Journal::Append(const QString& fileName, const QByteArray& lines)
{
    FileLock lock(fileName);
    const QByteArray path = EncodeFileName(fileName);
    const qsizetype slash = path.lastIndexOf('/');
    const Fd home = OpenFolder(slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash));
    struct stat folder { };
    if (!home || ::fstat(home.get(), &folder) != 0)
        durable::refuse(fileName);
    // Nothing that blocks (a FIFO at the name), only a regular file; in
    // someone else's folder no link is followed and only a file its owner
    // could change is changed; what a root run makes there is the owner's.
    const int noFollow = fileowner::Foreign(folder) ? O_NOFOLLOW : 0;
    const int fd = ::openat(home.get(), path.mid(slash + 1).constData(),
                            O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow, 0644);
    if (fd < 0)
        durable::refuse(fileName);
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !fileowner::MayChange(st, folder)) {
        ::close(fd);
        durable::refuse(fileName);
    }
    fileowner::HandToOwner(fd, st, folder);
    QByteArray out;
    if (st.st_size == 0) {
        out = Header();
    } else {
        // A line torn by an earlier crash stays on its own line.
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            out += '\n';
    }
    out += lines;
    if (!durable::appendAll(fd, out)) {
        // Take back a part-written line, so the next one starts clean (if
        // even that fails, the next append starts on a line of its own).
        const bool takenBack = ::ftruncate(fd, st.st_size) == 0;
        Q_UNUSED(takenBack);
        ::close(fd);
        durable::refuse(fileName);
    }
    const bool flushed = durable::flushData(fd);
    ::close(fd);
    if (!flushed)
        durable::refuse(fileName);
    if (st.st_size == 0)
        durable::flushFolderOf(path); // a new file: its name lasts as its lines do
}

void Journal::Opened(const QString& decision, const QList<JournalBox>& restored)
{
    Line open("open");
    open.note = decision.toLatin1();
    QByteArray lines = format(open);
    const qint64 steadyNow = m_clock.nowNs();
    for (const JournalBox& b : restored) {
        Line l("restore", b.slot, b.group, b.text, b.state);
        if (b.state == JournalState::Stopped || b.state == JournalState::Hidden) {
            l.shown = b.shown;
        } else if (b.state == JournalState::Running) {
            l.elapsedMs = qMax<qint64>(0, (steadyNow - b.startSteadyNs) / kMsNs);
            l.startedMs = b.startWallMs;
            if (b.crossedRestart)
                l.note = "restart";
            m_starts.insert(b.slot, {b.startSteadyNs, b.startWallMs, b.crossedRestart});
        }
        lines += format(l);
    }
    write(lines);
}

void Journal::Added(int slot, qint32 group, const QString& text)
{
    write(format(Line("add", slot, group, text, JournalState::Waiting)));
}

void Journal::Started(int slot, qint32 group, const QString& text)
{
    const StartMark mark{m_clock.nowNs(), m_system.wallNow().toMSecsSinceEpoch(), false};
    m_starts.insert(slot, mark);
    Line l("start", slot, group, text, JournalState::Running);
    l.elapsedMs = 0;
    l.startedMs = mark.wallMs;
    write(format(l));
}

void Journal::Stopped(int slot, qint32 group, const QString& text, const QString& shown, qint32 seconds)
{
    const qint64 now = m_clock.nowNs();
    const qint64 wallNow = m_system.wallNow().toMSecsSinceEpoch();
    Line l("stop", slot, group, text, JournalState::Stopped);
    l.shown = shown;
    l.stoppedMs = wallNow;
    if (auto it = m_starts.constFind(slot); it != m_starts.constEnd()) {
        l.elapsedMs = qMax<qint64>(0, (now - it->steadyNs) / kMsNs);
        l.startedMs = it->wallMs;
        if (it->crossedRestart)
            l.note = "restart";
        m_starts.erase(it);
    } else {
        l.elapsedMs = qint64(seconds) * 1000;
    }
    write(format(l));
}

void Journal::Renumbered(int slot, qint32 group, const QString& text)
{
    m_starts.remove(slot);
    write(format(Line("renumber", slot, group, text, JournalState::Waiting)));
}

void Journal::Hidden(int slot, qint32 group, const QString& text, const QString& shown)
{
    m_starts.remove(slot);
    Line l("hide", slot, group, text, JournalState::Hidden);
    l.shown = shown;
    write(format(l));
}

void Journal::Closed()
{
    write(format(Line("close")));
}

void Journal::NewContest()
{
    write(format(Line("contest")));
}

void Journal::Offered(const QString& run)
{
    Line l("offer");
    l.note = run.toLatin1();
    write(format(l));
}

std::optional<JournalRun> Journal::ClaimRunToRestore()
{
    try {
        const FileLock lock(m_fileName);
        std::optional<JournalRun> run =
            RunToRestore(ReadJournalTail(m_fileName, m_system.wallNow().toMSecsSinceEpoch()), m_system);
        if (run)
            Offered(run->run);
        return run;
    } catch (const WriteError&) {
        return std::nullopt; // the lock cannot be had: offered at a later start
    }
}
