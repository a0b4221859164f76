#include "contest/ContestResults.h"

#include "journal/Journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A column's text compared with a word, inline (every line is compared).
template <size_t N>
bool is(QByteArrayView column, const char (&word)[N])
{
    return column.size() == qsizetype(N - 1) && std::memcmp(column.data(), word, N - 1) == 0;
}

} // namespace

ContestResults::ContestResults()
{
    m_contests.append(ContestInfo{});
}

qsizetype ContestResults::Feed(QByteArrayView data, bool rank)
{
    const char* const begin = data.data();
    const char* p = begin;
    const char* const end = p + data.size();
    m_unranked = qMin(m_unranked, CurrentContest());
    JournalLine l;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl)
            break; // not whole yet: the writer is writing it, or died doing so
        const QByteArrayView line(p, nl - p);
        p = nl + 1;
        const JournalLineKind kind = ParseJournalLine(line, l, nowMs);
        if (kind == JournalLineKind::Bad)
            ++m_badLines;
        if (kind != JournalLineKind::Line)
            continue;

        if (is(l.event, "stop")) {
            ResultRow row;
            row.contest = CurrentContest();
            row.group = l.group;
            row.text = decoded(l.text).text;
            const Decoded& shown = decoded(l.shown);
            row.shown = shown.text;
            row.seconds = shown.seconds;
            if (row.shown.isEmpty()) {
                const qint64 ms = l.elapsedMs.toLongLong();
                row.seconds = qint32(qBound(qint64(0), ms / 1000, qint64(std::numeric_limits<qint32>::max())));
            }
            if (!ParseJournalTime(l.started, row.startedMs, row.startedOffset))
                row.startedMs = ResultRow::NoTime;
            if (!ParseJournalTime(l.stopped, row.stoppedMs, row.stoppedOffset)
                && !ParseJournalTime(l.time, row.stoppedMs, row.stoppedOffset))
                row.stoppedMs = ResultRow::NoTime;
            if (is(l.note, "restart"))
                row.notes |= ResultRow::Restart;
            if (!m_restored.isEmpty()) {
                auto it = m_restored.find(l.run.toByteArray());
                if (it != m_restored.end() && it->remove(l.slot))
                    row.notes |= ResultRow::Restored;
            }
            row.order = m_rows.size();
            m_rows.append(std::move(row));
            ++m_contests.last().rowCount;
        } else if (is(l.event, "restore")) {
            if (is(l.state, "running"))
                m_restored[l.run.toByteArray()].insert(l.slot);
        } else if (is(l.event, "contest")) {
            ContestInfo next;
            if (!ParseJournalTime(l.time, next.beganMs, next.beganOffset))
                next.beganMs = ResultRow::NoTime;
            next.firstRow = int(m_rows.size());
            m_contests.append(next);
        } else if (l.slot > 0 && !m_restored.isEmpty()) {
            // add, start, renumber, hide: the box counts afresh from here
            auto it = m_restored.find(l.run.toByteArray());
            if (it != m_restored.end())
                it->remove(l.slot);
        }
    }
    if (rank)
        Rank();
    return p - begin;
}

const ContestResults::Decoded& ContestResults::decoded(QByteArrayView journalText)
{
    Decoded& d = m_decoded[qHash(journalText) % m_decoded.size()];
    if (d.journal != journalText || d.journal.isNull()) {
        d.journal = journalText.toByteArray();
        d.text = DecodeJournalText(journalText);
        d.seconds = SecondsOfShown(d.text);
    }
    return d;
}

void ContestResults::Rank()
{
    for (int c = m_unranked; c < m_contests.size(); ++c)
        rankContest(c);
    m_unranked = std::numeric_limits<int>::max();
}

void ContestResults::rankContest(int contest)
{
    const ContestInfo& info = m_contests[contest];
    ResultRow* const first = m_rows.data() + info.firstRow;
    const int n = info.rowCount;
    // The last stop of each group is the one that counts.
    QHash<qint32, int> last;
    for (int i = 0; i < n; ++i)
        last.insert(first[i].group, i);
    std::vector<int> ranked;
    ranked.reserve(size_t(last.size()));
    for (int i = 0; i < n; ++i) {
        ResultRow& r = first[i];
        const bool counts = last.value(r.group) == i;
        r.rank = 0;
        r.notes = quint8(counts ? r.notes & ~ResultRow::Superseded : r.notes | ResultRow::Superseded);
        if (counts)
            ranked.push_back(i);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [first](int a, int b) { return first[a].seconds < first[b].seconds; });
    for (size_t k = 0; k < ranked.size(); ++k) {
        ResultRow& r = first[ranked[k]];
        r.rank = k > 0 && first[ranked[k - 1]].seconds == r.seconds ? first[ranked[k - 1]].rank : int(k) + 1;
    }
}

QList<ResultRow> ContestResults::RowsOf(int contest) const
{
    if (contest < 0 || contest >= m_contests.size())
        return {};
    const ContestInfo& info = m_contests[contest];
    return m_rows.mid(info.firstRow, info.rowCount);
}

QList<int> ContestResults::SheetOrder(int contest) const
{
    QList<int> order;
    if (contest < 0 || contest >= m_contests.size())
        return order;
    const ContestInfo& info = m_contests[contest];
    // Ranks run from 1 to at most the number of rows, so the rows are
    // placed by counting them per rank (no sort): the unranked after the
    // last rank, the rows of one rank as they were stopped. The window, the
    // export and the printed sheet all order a whole contest through here.
    const int n = info.rowCount;
    const ResultRow* const rows = m_rows.constData() + info.firstRow;
    const auto place = [n](const ResultRow& r) { return r.rank > 0 && r.rank <= n ? r.rank - 1 : n; };
    std::vector<int> start(size_t(n) + 2, 0);
    for (int i = 0; i < n; ++i)
        ++start[size_t(place(rows[i])) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    order.resize(n);
    for (int i = 0; i < n; ++i)
        order[start[size_t(place(rows[i]))]++] = info.firstRow + i;
    return order;
}

qint64 ContestResults::DateOf(int contest, qint32* offset) const
{
    if (contest < 0 || contest >= m_contests.size())
        return ResultRow::NoTime;
    const ContestInfo& info = m_contests[contest];
    for (int i = info.firstRow; i < info.firstRow + info.rowCount; ++i) {
        const ResultRow& r = m_rows[i];
        if (r.stoppedMs != ResultRow::NoTime) {
            if (offset)
                *offset = r.stoppedOffset;
            return r.stoppedMs;
        }
    }
    if (offset)
        *offset = info.beganOffset;
    return info.beganMs;
}

namespace {

// The wall clock the writer's machine showed, in whole seconds (not rounded
// up): "2026-12-13T11:57:13+08:00", or with a space and no offset.
// Writes into buf (32 bytes), returns the length.
int wallChars(char* buf, qint64 ms, qint32 offsetSec, bool iso)
{
    const qint64 local = ms + qint64(offsetSec) * 1000;
    const qint64 secs = local >= 0 ? local / 1000 : -((-local + 999) / 1000);
    const qint64 days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const qint64 sod = secs - days * 86400;
    qint64 y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    const qint32 off = offsetSec < 0 ? -offsetSec : offsetSec;
    if (y < 0 || y > 9999)
        return std::snprintf(buf, 32, "%lld", (long long)ms); // no date a board wrote
    // Digits by hand: an export writes two of these per row.
    char* p = buf;
    const auto two = [&p](int v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    two(int(y / 100));
    two(int(y % 100));
    *p++ = '-';
    two(int(m));
    *p++ = '-';
    two(int(d));
    *p++ = iso ? 'T' : ' ';
    two(int(sod / 3600));
    *p++ = ':';
    two(int(sod / 60 % 60));
    *p++ = ':';
    two(int(sod % 60));
    if (iso) {
        *p++ = offsetSec < 0 ? '-' : '+';
        two(int(off / 3600 % 100));
        *p++ = ':';
        two(int(off / 60 % 60));
    }
    return int(p - buf);
}

QString wallText(qint64 ms, qint32 offsetSec, bool iso)
{
    if (ms == ResultRow::NoTime)
        return {};
    char buf[32];
    return QString::fromLatin1(buf, wallChars(buf, ms, offsetSec, iso));
}

} // namespace

QString IsoSeconds(qint64 ms, qint32 offsetSec)
{
    return wallText(ms, offsetSec, true);
}

void AppendIsoSeconds(QByteArray& out, qint64 ms, qint32 offsetSec)
{
    if (ms == ResultRow::NoTime)
        return;
    char buf[32];
    out.append(buf, wallChars(buf, ms, offsetSec, true));
}

int IsoSecondsChars(char* buf, qint64 ms, qint32 offsetSec)
{
    return ms == ResultRow::NoTime ? 0 : wallChars(buf, ms, offsetSec, true);
}

QString WallSeconds(qint64 ms, qint32 offsetSec)
{
    return wallText(ms, offsetSec, false);
}

QString NoteText(quint8 notes)
{
    static const auto texts = [] {
        std::array<QString, 8> t;
        for (int bits = 0; bits < 8; ++bits) {
            QStringList parts;
            if (bits & ResultRow::Restored)
                parts << QStringLiteral("崩溃后恢复");
            if (bits & ResultRow::Restart)
                parts << QStringLiteral("跨重启计时");
            if (bits & ResultRow::Superseded)
                parts << QStringLiteral("以后一次停止为准");
            t[bits] = parts.join(QStringLiteral("；"));
        }
        return t;
    }();
    return texts[notes & 7];
}
