#include "journal/JournalFormat.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <type_traits>

namespace {

constexpr qint64 kMsNs = 1000000;
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kMaxSteadyNs = qint64(50) * 366 * kDayMs * kMsNs; // 50 years of uptime
constexpr qint64 kMaxElapsedMs = kMaxSteadyNs / kMsNs;
// More boxes than anyone adds by hand: a line beyond is not believed, so a
// damaged journal cannot make the start build boxes without end.
constexpr qint64 kMaxSlot = 1000;
// The number label takes 255 characters, each at most 4 UTF-8 bytes, %XX
// each.
constexpr qsizetype kMaxTextChars = 255;
constexpr qsizetype kMaxTextBytes = kMaxTextChars * 4 * 3;
constexpr qint64 kMaxPid = 4194304; // the system's limit
constexpr qint64 kMaxTicks = qint64(1) << 50;
// A journal names at most this many columns, each name at most 32 bytes.
constexpr int kMaxHeaderFields = 64;

// --- fields ----------------------------------------------------------------

// A whole decimal number, optionally negative ("-12"; no "+", no spaces).
bool parseInt(QByteArrayView s, qint64& out)
{
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool negative = p != end && *p == '-';
    if (end - p - negative < 1 || end - p - negative > 18) { // may not fit: the library says
        const auto r = std::from_chars(p, end, out);
        return !s.isEmpty() && r.ec == std::errc() && r.ptr == end;
    }
    quint64 v = 0;
    for (p += negative; p != end; ++p) {
        const unsigned digit = unsigned(quint8(*p)) - unsigned('0');
        if (digit > 9)
            return false;
        v = v * 10 + digit;
    }
    out = negative ? -qint64(v) : qint64(v);
    return true;
}

// Texts of the operator go in %XX form for anything but plain visible
// ASCII, and for the three characters that mean something here.
void appendText(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || b == '%' || b == ',' || b == '"') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
}

QString decodeText(QByteArrayView s)
{
    if (!s.contains('%'))
        return QString::fromLatin1(s);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(s.toByteArray()));
}

// An operator's text as the board writes it: well-formed %XX, at most
// kMaxTextChars characters once decoded.
bool plausibleText(QByteArrayView s)
{
    if (s.size() <= kMaxTextChars && std::memchr(s.data(), '%', size_t(s.size())) == nullptr)
        return true; // one byte a character at most
    qsizetype chars = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        int b = static_cast<unsigned char>(s[i]);
        if (b == '%') {
            const auto hex = [](char c) {
                return c >= '0' && c <= '9' ? c - '0'
                    : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                    : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                                            : -1;
            };
            if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0)
                return false;
            b = hex(s[i + 1]) * 16 + hex(s[i + 2]);
            i += 2;
        }
        if ((b & 0xC0) != 0x80 && ++chars > kMaxTextChars)
            return false;
    }
    return true;
}

// Letters, digits, - and _.
bool isWord(QByteArrayView s, qsizetype maxBytes)
{
    static constexpr auto allowed = [] {
        std::array<bool, 256> a{};
        for (int c = 0; c < 256; ++c)
            a[size_t(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        return a;
    }();
    if (s.size() > maxBytes)
        return false;
    for (const char c : s)
        if (!allowed[quint8(c)])
            return false;
    return true;
}

void appendTime(QByteArray& out, WallTime t)
{
    char buf[kWallTimeChars];
    out.append(buf, WallTimeChars(buf, t, WallTimeText::Milliseconds));
}

// A real moment: from 1970 on, a day earlier for the offsets east of UTC
// (1970-01-01T00:05+08:00 lies before the epoch). A machine without a clock
// battery writes 1970 until its clock is set, and a clock set wrong may write
// any year: those lines are still the journal's.
bool plausibleTime(QByteArrayView s)
{
    constexpr qint64 kEarliestMs = -qint64(86400000);
    WallTime t;
    return ParseWallTime(s, t) && t.ms >= kEarliestMs;
}

constexpr std::array<std::string_view, 15> kEventNames{"open",  "add",     "start", "stop",   "renumber",
                                                       "hide",  "restore", "close", "lost",   "contest",
                                                       "offer", "team",    "limit", "rename", "delete"};
constexpr std::array<std::string_view, 4> kStateNames{"waiting", "running", "stopped", "hidden"};

template <size_t N>
int indexIn(const std::array<std::string_view, N>& names, QByteArrayView word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == QByteArrayView(names[i].data(), qsizetype(names[i].size())))
            return int(i);
    return -1;
}

JournalEvent eventNamed(QByteArrayView word)
{
    const int i = indexIn(kEventNames, word);
    return i < 0 ? JournalEvent::Other : JournalEvent(i);
}

// --- the columns -----------------------------------------------------------

// How one column is checked, read into the record and written from it. A
// field is checked and read only when it is not empty.
struct ColumnIo {
    bool (*plausible)(QByteArrayView);
    void (*read)(QByteArrayView, JournalEntry&);
    void (*write)(const JournalEntry&, QByteArray&);
    bool ofGroup = false; // read into the group (JournalLineReader::GroupOf)
};

template <class T>
constexpr bool ofGroup(T Group::*)
{
    return true;
}
template <class T>
constexpr bool ofGroup(T JournalEntry::*)
{
    return false;
}
template <class T>
T& at(JournalEntry& e, T Group::*m)
{
    return e.group.*m;
}
template <class T>
T& at(JournalEntry& e, T JournalEntry::*m)
{
    return e.*m;
}
template <class T>
const T& at(const JournalEntry& e, T Group::*m)
{
    return e.group.*m;
}
template <class T>
const T& at(const JournalEntry& e, T JournalEntry::*m)
{
    return e.*m;
}
// The events (bits 1 << JournalEvent) of the lines about no group that
// carry one of a group's columns all the same.
constexpr unsigned eventBits(std::initializer_list<JournalEvent> events)
{
    unsigned bits = 0;
    for (const JournalEvent e : events)
        bits |= 1u << unsigned(e);
    return bits;
}
// A team line carries the number and the name; a contest or rename line the
// contest's name.
constexpr unsigned kTeamLine = eventBits({JournalEvent::Team});
constexpr unsigned kNamedLines = eventBits({JournalEvent::Team, JournalEvent::Contest, JournalEvent::Rename});

// A group's columns are written only on a line about a group, and on the
// lines of Also.
template <auto M, unsigned Also = 0>
bool carries(const JournalEntry& e)
{
    return !ofGroup(M) || e.group.slot > 0 || (Also & (1u << unsigned(e.event))) != 0;
}

// A number in [Low, High]; one below Low is not written.
template <auto M, qint64 Low, qint64 High, unsigned Also = 0>
constexpr ColumnIo numberColumn()
{
    return {[](QByteArrayView v) {
                qint64 x = 0;
                return parseInt(v, x) && x >= Low && x <= High;
            },
            [](QByteArrayView v, JournalEntry& e) {
                qint64 x = 0;
                parseInt(v, x);
                at(e, M) = static_cast<std::remove_reference_t<decltype(at(e, M))>>(x);
            },
            [](const JournalEntry& e, QByteArray& out) {
                if (carries<M, Also>(e) && at(e, M) >= Low)
                    out += QByteArray::number(qint64(at(e, M)));
            },
            ofGroup(M)};
}

// A text in %XX form, of at most MaxBytes.
template <auto M, qsizetype MaxBytes, unsigned Also = 0>
constexpr ColumnIo textColumn()
{
    return {[](QByteArrayView v) { return v.size() <= MaxBytes && plausibleText(v); },
            [](QByteArrayView v, JournalEntry& e) { at(e, M) = decodeText(v); },
            [](const JournalEntry& e, QByteArray& out) {
                if (carries<M, Also>(e))
                    appendText(out, at(e, M));
            },
            ofGroup(M)};
}

template <auto M>
constexpr ColumnIo timeColumn()
{
    return {plausibleTime, [](QByteArrayView v, JournalEntry& e) { ParseWallTime(v, at(e, M)); },
            [](const JournalEntry& e, QByteArray& out) {
                if (carries<M>(e))
                    appendTime(out, at(e, M));
            },
            ofGroup(M)};
}

struct ColumnSpec {
    std::string_view name;
    ColumnIo io;
};

// The journal's columns, in the order a journal this program begins names
// them. A new fact of a group is one row here (and one field of Group).
constexpr ColumnSpec kColumns[] = {
    {"time", timeColumn<&JournalEntry::time>()},
    {"run",
     {[](QByteArrayView v) { return isWord(v, 64); },
      [](QByteArrayView v, JournalEntry& e) { e.run = QString::fromLatin1(v); },
      [](const JournalEntry& e, QByteArray& out) { out += e.run.toLatin1(); }}},
    {"event",
     {[](QByteArrayView v) { return isWord(v, 16); },
      [](QByteArrayView v, JournalEntry& e) { e.event = eventNamed(v); },
      [](const JournalEntry& e, QByteArray& out) {
          if (e.event != JournalEvent::Other)
              out += kEventNames[size_t(e.event)];
      }}},
    {"slot", numberColumn<&Group::slot, 1, kMaxSlot>()},
    {"group",
     numberColumn<&Group::number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), kTeamLine>()},
    {"text", textColumn<&Group::text, kMaxTextBytes>()},
    {"state",
     {[](QByteArrayView v) { return isWord(v, 16); },
      [](QByteArrayView v, JournalEntry& e) {
          if (const int i = indexIn(kStateNames, v); i >= 0)
              e.group.state = GroupState(i + 1);
      },
      [](const JournalEntry& e, QByteArray& out) {
          if (e.group.slot > 0)
              out += kStateNames[size_t(e.group.state) - 1];
      },
      true}},
    {"shown",
     {[](QByteArrayView v) { return v.size() <= 16 && plausibleText(v); },
      [](QByteArrayView v, JournalEntry& e) {
          e.group.seconds = v.contains('%') ? SecondsOfShown(decodeText(v)) : SecondsOfShown(QLatin1StringView(v));
      },
      [](const JournalEntry& e, QByteArray& out) {
          if (e.group.slot > 0 && (e.group.state == GroupState::Stopped || e.group.state == GroupState::Hidden))
              appendText(out, FormatTime(e.group.seconds));
      },
      true}},
    {"elapsed_ms", numberColumn<&JournalEntry::elapsedMs, 0, kMaxElapsedMs>()},
    {"started", timeColumn<&Group::started>()},
    {"stopped", timeColumn<&Group::stopped>()},
    {"boot", textColumn<&JournalEntry::boot, 64>()},
    {"steady_ns", numberColumn<&JournalEntry::steadyNs, 0, kMaxSteadyNs>()},
    {"pid", numberColumn<&JournalEntry::pid, 1, kMaxPid>()},
    {"pid_start", numberColumn<&JournalEntry::pidStart, -1, kMaxTicks>()},
    {"note",
     {[](QByteArrayView v) { return v.size() <= 80; },
      [](QByteArrayView v, JournalEntry& e) {
          if (v == "restart")
              e.group.crossedRestart = true;
          else
              e.note = QString::fromLatin1(v);
      },
      [](const JournalEntry& e, QByteArray& out) {
          out += e.group.slot > 0 && e.group.crossedRestart ? QByteArray("restart") : e.note.toLatin1();
      },
      true}},
    {"name", textColumn<&Group::name, kMaxTextBytes, kNamedLines>()},
    {"limit_ms", numberColumn<&JournalEntry::limitMs, 0, kMaxElapsedMs>()},
    {"contest", numberColumn<&JournalEntry::contest, 1, std::numeric_limits<qint32>::max()>()},
};
constexpr int kColumnCount = int(std::size(kColumns));

constexpr int column(std::string_view name)
{
    for (int i = 0; i < kColumnCount; ++i)
        if (kColumns[i].name == name)
            return i;
    return -1;
}
constexpr int cTime = column("time"), cRun = column("run"), cEvent = column("event"), cSlot = column("slot"),
              cNumber = column("group"), cShown = column("shown"), cElapsed = column("elapsed_ms"),
              cSteady = column("steady_ns"), cContest = column("contest");
static_assert(cTime >= 0 && cRun >= 0 && cEvent >= 0 && cSlot >= 0 && cNumber >= 0 && cShown >= 0 && cElapsed >= 0
              && cSteady >= 0 && cContest >= 0);

int columnNamed(QByteArrayView name)
{
    for (int i = 0; i < kColumnCount; ++i)
        if (name == QByteArrayView(kColumns[i].name.data(), qsizetype(kColumns[i].name.size())))
            return i;
    return -1;
}

// --- the check -------------------------------------------------------------

quint32 crc32Of(QByteArrayView s)
{
    return quint32(::crc32_z(::crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), size_t(s.size())));
}

void appendCheck(QByteArray& out, QByteArrayView line)
{
    static const char hex[] = "0123456789abcdef";
    const quint32 crc = crc32Of(line);
    for (int i = 0; i < 8; ++i)
        out += hex[(crc >> (28 - 4 * i)) & 0xF];
}

// Whether check (eight lower-case hex digits) is the CRC-32 of text,
// compared without making a text of it.
bool checkMatches(QByteArrayView check, QByteArrayView text)
{
    if (check.size() != 8)
        return false;
    const quint32 crc = crc32Of(text);
    for (int i = 0; i < 8; ++i)
        if (check[i] != "0123456789abcdef"[(crc >> (28 - 4 * i)) & 0xF])
            return false;
    return true;
}

} // namespace

bool IsGroupEvent(JournalEvent event)
{
    return event >= JournalEvent::Add && event <= JournalEvent::Restore;
}

std::shared_ptr<const JournalColumns> JournalColumns::Own()
{
    static const std::shared_ptr<const JournalColumns> own = [] {
        auto c = std::make_shared<JournalColumns>();
        for (int i = 0; i < kColumnCount; ++i)
            c->at.push_back(i);
        c->named.assign(size_t(kColumnCount), true);
        return c;
    }();
    return own;
}

QByteArray JournalHeader()
{
    QByteArray out;
    for (const ColumnSpec& c : kColumns)
        out += QByteArray(c.name.data(), qsizetype(c.name.size())) + ',';
    return out + "check,format=" + QByteArray::number(kJournalFormat) + '\n';
}

void AppendJournalLine(QByteArray& out, const JournalEntry& e, const JournalColumns& columns)
{
    const qsizetype start = out.size();
    for (size_t k = 0; k < columns.at.size(); ++k) {
        if (k > 0)
            out += ',';
        if (columns.at[k] >= 0)
            kColumns[columns.at[k]].io.write(e, out);
    }
    // What the journal does not name goes after, by name.
    for (int i = 0; i < kColumnCount; ++i) {
        if (columns.named[size_t(i)])
            continue;
        QByteArray value;
        kColumns[i].io.write(e, value);
        if (!value.isEmpty())
            out += ',' + QByteArray(kColumns[i].name.data(), qsizetype(kColumns[i].name.size())) + '=' + value;
    }
    out += ',';
    appendCheck(out, QByteArrayView(out).sliced(start, out.size() - start - 1));
    out += '\n';
}

void AppendCheckedLine(QByteArray& out, QByteArrayView body)
{
    out += body;
    out += ',';
    appendCheck(out, body);
    out += '\n';
}

JournalLineReader::JournalLineReader(std::shared_ptr<const JournalColumns> columns) : m_columns(std::move(columns))
{
    m_fields.resize(kColumnCount);
}

JournalLineReader::Kind JournalLineReader::readHeader(QByteArrayView line)
{
    // Names ([a-z][a-z0-9_]*), then check, then properties (name=value).
    auto columns = std::make_shared<JournalColumns>();
    columns->named.assign(size_t(kColumnCount), false);
    bool checked = false;
    int fields = 0;
    for (qsizetype from = 0; from <= line.size(); ++fields) {
        qsizetype comma = line.indexOf(',', from);
        if (comma < 0)
            comma = line.size();
        const QByteArrayView field = line.sliced(from, comma - from);
        from = comma + 1;
        const qsizetype eq = field.indexOf('=');
        const QByteArrayView name = eq < 0 ? field : field.first(eq);
        if (fields >= kMaxHeaderFields || name.isEmpty() || name.size() > 32 || name[0] < 'a' || name[0] > 'z'
            || !isWord(name, 32) || (eq >= 0 && !isWord(field.sliced(eq + 1), 32)))
            return Kind::Bad;
        if (eq >= 0)
            continue; // a property (format=2): the columns say what is read
        if (checked)
            return Kind::Bad; // every name before the check
        if (name == "check") {
            checked = true;
            continue;
        }
        const int c = columnNamed(name);
        if (c >= 0 && columns->named[size_t(c)])
            return Kind::Bad; // named twice
        columns->at.push_back(c);
        if (c >= 0)
            columns->named[size_t(c)] = true;
    }
    if (!checked)
        return Kind::Bad;
    m_columns = std::move(columns);
    return Kind::Header;
}

JournalLineReader::Kind JournalLineReader::Read(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return Kind::Header;
    if (line.size() > kMaxJournalLineBytes)
        return Kind::Bad;
    // A line of events ends in its check; a line that does not may name
    // the columns.
    const auto* lastCommaAt = static_cast<const char*>(::memrchr(line.data(), ',', size_t(line.size())));
    const qsizetype lastComma = lastCommaAt ? lastCommaAt - line.data() : -1;
    if (lastComma < 0 || !checkMatches(line.sliced(lastComma + 1), line.first(lastComma)))
        return readHeader(line);

    std::fill(m_fields.begin(), m_fields.end(), QByteArrayView());
    const std::vector<int>& at = m_columns->at;
    const QByteArrayView body = line.first(lastComma);
    size_t k = 0;
    const char* const end = body.data() + body.size();
    for (const char* from = body.data(); from <= end; ++k) {
        const char* comma = static_cast<const char*>(std::memchr(from, ',', size_t(end - from)));
        if (!comma)
            comma = end;
        QByteArrayView field(from, comma - from);
        from = comma + 1;
        int c = -1;
        if (k < at.size()) {
            c = at[k];
        } else if (const qsizetype eq = field.indexOf('='); eq > 0) {
            c = columnNamed(field.first(eq));
            if (c >= 0 && m_columns->named[size_t(c)])
                c = -1; // named by the journal: its own field counts
            field = field.sliced(eq + 1);
        }
        if (c >= 0 && !field.isEmpty()) {
            if (!kColumns[c].io.plausible(field))
                return Kind::Bad;
            m_fields[c] = field;
        }
    }
    if (m_fields[cTime].isEmpty() || m_fields[cRun].isEmpty() || m_fields[cEvent].isEmpty())
        return Kind::Bad;
    m_event = eventNamed(m_fields[cEvent]);
    m_slot = 0;
    m_number = 0;
    if (IsGroupEvent(m_event)) {
        qint64 slot = 0, number = 0;
        if (!parseInt(m_fields[cSlot], slot) || !parseInt(m_fields[cNumber], number))
            return Kind::Bad; // a group's line names its group
        m_slot = int(slot);
        m_number = qint32(number);
    } else if (m_event == JournalEvent::Team) {
        qint64 number = 0;
        if (!parseInt(m_fields[cNumber], number))
            return Kind::Bad; // a team line names its number
        m_number = qint32(number);
    } else if (m_event == JournalEvent::Rename || m_event == JournalEvent::Delete) {
        if (m_fields[cContest].isEmpty())
            return Kind::Bad; // a rename or delete line names its contest
    }
    return Kind::Line;
}

QByteArrayView JournalLineReader::EventWordOf(QByteArrayView line) const
{
    const std::vector<int>& at = m_columns->at;
    const auto k = std::find(at.begin(), at.end(), cEvent);
    if (k == at.end())
        return {};
    const char* from = line.data();
    const char* const end = from + line.size();
    for (auto skip = k - at.begin(); skip > 0; --skip) {
        const char* comma = static_cast<const char*>(std::memchr(from, ',', size_t(end - from)));
        if (!comma)
            return {};
        from = comma + 1;
    }
    const char* comma = static_cast<const char*>(std::memchr(from, ',', size_t(end - from)));
    return QByteArrayView(from, (comma ? comma : end) - from);
}

QByteArrayView JournalLineReader::Run() const
{
    return m_fields[cRun];
}

JournalEntry JournalLineReader::Entry() const
{
    return entry(true);
}

Group JournalLineReader::GroupOf() const
{
    return entry(false).group;
}

JournalEntry JournalLineReader::entry(bool whole) const
{
    JournalEntry e;
    e.event = m_event;
    for (int i = 0; i < kColumnCount; ++i)
        if (!m_fields[i].isEmpty() && (whole || kColumns[i].io.ofGroup || i == cTime || i == cElapsed || i == cSteady))
            kColumns[i].io.read(m_fields[i], e);
    if (!IsGroupEvent(e.event)) {
        Group team; // a team line: its number and name; a contest's name
        if (e.event == JournalEvent::Team)
            team.number = e.group.number;
        if (kNamedLines & (1u << unsigned(e.event)))
            team.name = e.group.name;
        e.group = team;
        return e;
    }
    Group& g = e.group;
    switch (e.event) {
    case JournalEvent::Add:
    case JournalEvent::Renumber: g.state = GroupState::Waiting; break;
    case JournalEvent::Start: g.state = GroupState::Running; break;
    case JournalEvent::Stop: g.state = GroupState::Stopped; break;
    case JournalEvent::Hide: g.state = GroupState::Hidden; break;
    default: break; // restore: as its state column says
    }
    const qint64 elapsed = qMax<qint64>(e.elapsedMs, 0);
    if (g.state == GroupState::Running) {
        // Where the count began on the steady clock of the line's boot.
        g.startNs = e.steadyNs - elapsed * kMsNs;
        if (!g.started.isValid())
            g.started = {e.time.ms - elapsed, e.time.offsetSec};
    } else if (e.event == JournalEvent::Stop) {
        if (m_fields[cShown].isEmpty())
            g.seconds = qint32(qMin<qint64>(elapsed / 1000, std::numeric_limits<qint32>::max()));
        if (!g.stopped.isValid())
            g.stopped = e.time; // the line was written at the stop
    }
    if (g.state == GroupState::Waiting)
        g.crossedRestart = false;
    return e;
}

namespace {
template <class View>
qint32 secondsOf(View shown)
{
    const bool negative = shown.startsWith(u'-');
    const View body = shown.mid(negative ? 1 : 0);
    const qsizetype colon = body.indexOf(u':');
    const View minutes = body.left(colon), seconds = body.mid(colon + 1);
    const auto digits = [](View s, qsizetype most) {
        if (s.isEmpty() || s.size() > most)
            return false;
        for (qsizetype i = 0; i < s.size(); ++i)
            if (s.at(i).unicode() < u'0' || s.at(i).unicode() > u'9')
                return false;
        return true;
    };
    if (colon < 0 || !digits(minutes, 12) || !digits(seconds, 2) || seconds.toInt() > 59)
        return 0;
    const qint64 v = qMin<qint64>(minutes.toLongLong() * 60 + seconds.toInt(), std::numeric_limits<qint32>::max());
    return qint32(negative ? -v : v);
}
} // namespace

qint32 SecondsOfShown(QStringView shown)
{
    return secondsOf(shown);
}

qint32 SecondsOfShown(QLatin1StringView shown)
{
    return secondsOf(shown);
}
