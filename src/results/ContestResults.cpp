/*
 * Turns journal bytes into contest results, one call at a time. Feed parses each whole line:
 * "stop" lines become rows appended to a single list, "contest" lines open a new contest, and
 * "restore" lines mark run slots whose next stop gets flagged. After each call, Feed ranks again
 * every contest from the one current at entry onwards. SheetOrder, RowsOf and DateOf read those
 * rows. The free functions turn seconds, times and note bits into text for the views and exports.
 */
#include "results/ContestResults.h"

#include "journal/Journal.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

ContestResults::ContestResults()
{
    // Rows seen before any "contest" line need a contest to count into, and m_contests.last() in
    // Feed relies on the list never being empty.
    m_contests.append(ContestInfo{});
}

qsizetype ContestResults::Feed(QByteArrayView data)
{
    const char* const begin = data.data();
    const char* p = begin;
    const char* const end = p + data.size();
    // Rows are only ever added to the last contest, so contests before this index keep their ranks
    // and need no reranking.
    const int firstChanged = CurrentContest();
    JournalLine l;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        // The returned count stops before this partial line, so the caller must hand these bytes
        // back together with the data that follows.
        if (!nl)
            break; // not whole yet: the writer is writing it, or died doing so
        const QByteArrayView line(p, nl - p);
        p = nl + 1;
        const JournalLineKind kind = ParseJournalLine(line, l);
        // Only Bad lines are counted; any other kind that is not a Line is skipped without a
        // trace.
        if (kind == JournalLineKind::Bad)
            ++m_badLines;
        if (kind != JournalLineKind::Line)
            continue;

        if (l.event == "stop") {
            ResultRow row;
            row.contest = CurrentContest();
            row.group = l.group;
            row.text = DecodeJournalText(l.text);
            row.shown = DecodeJournalText(l.shown);
            row.seconds = SecondsOfShown(row.shown);
            // With no shown text, seconds come from elapsedMs instead: 83500 ms gives 83, and the
            // value is clamped to 0..qint32 max.
            if (row.shown.isEmpty()) {
                const qint64 ms = l.elapsedMs.toLongLong();
                row.seconds = qint32(qBound(qint64(0), ms / 1000, qint64(std::numeric_limits<qint32>::max())));
            }
            if (!ParseJournalTime(l.started, row.startedMs, row.startedOffset))
                row.startedMs = ResultRow::NoTime;
            // The stop time falls back to the line's own time when there is no parsable stopped
            // field.
            if (!ParseJournalTime(l.stopped, row.stoppedMs, row.stoppedOffset)
                && !ParseJournalTime(l.time, row.stoppedMs, row.stoppedOffset))
                row.stoppedMs = ResultRow::NoTime;
            if (l.note == "restart")
                row.notes |= ResultRow::Restart;
            // A restore mark on this run and slot is consumed here, so only the first stop after a
            // restore is flagged Restored.
            if (!m_restored.isEmpty()) {
                auto it = m_restored.find(l.run.toByteArray());
                if (it != m_restored.end() && it->remove(l.slot))
                    row.notes |= ResultRow::Restored;
            }
            // order is the row's index in the whole list at the moment it is appended.
            row.order = m_rows.size();
            m_rows.append(std::move(row));
            ++m_contests.last().rowCount;
        } else if (l.event == "restore") {
            if (l.state == "running")
                m_restored[l.run.toByteArray()].insert(l.slot);
        } else if (l.event == "contest") {
            ContestInfo next;
            if (!ParseJournalTime(l.time, next.beganMs, next.beganOffset))
                next.beganMs = ResultRow::NoTime;
            // A new contest starts at the current end of m_rows with no rows, so its rows are the
            // contiguous range that follows.
            next.firstRow = int(m_rows.size());
            m_contests.append(next);
        } else if (l.slot > 0 && !m_restored.isEmpty()) {
            // add, start, renumber, hide: the box counts afresh from here
            auto it = m_restored.find(l.run.toByteArray());
            if (it != m_restored.end())
                it->remove(l.slot);
        }
    }
    for (int c = firstChanged; c < m_contests.size(); ++c)
        rankContest(c);
    return p - begin;
}

// Only each group's last stop is ranked; earlier stops get rank 0 and Superseded. The stable sort
// by seconds keeps stop order among equal times, and equal seconds share the earlier rank: seconds
// 50, 50, 62 give ranks 1, 1, 3.
void ContestResults::rankContest(int contest)
{
    const ContestInfo& info = m_contests[contest];
    ResultRow* const first = m_rows.data() + info.firstRow;
    const int n = info.rowCount;
    // The last stop of each group is the one that counts.
    QHash<qint32, int> last;
    last.reserve(n);
    for (int i = 0; i < n; ++i)
        last.insert(first[i].group, i);
    std::vector<int> ranked;
    ranked.reserve(size_t(last.size()));
    for (int i = 0; i < n; ++i) {
        ResultRow& r = first[i];
        // A row counts exactly when it is the index stored last for its group, so the flags are
        // recomputed in both directions on every call.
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

// An out-of-range contest gives an empty list.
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
    order.reserve(info.rowCount);
    for (int i = info.firstRow; i < info.firstRow + info.rowCount; ++i)
        order.append(i);
    // Ranked rows come first by rank, and rows with rank 0 come after them; the stable sort keeps
    // stop order among equals.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const int ra = m_rows[a].rank, rb = m_rows[b].rank;
        return (ra == 0 ? 1 : 0) != (rb == 0 ? 1 : 0) ? ra != 0 : ra < rb;
    });
    return order;
}

// The date comes from the first row in stop order that has a stop time, else from the contest's
// start, which may itself be NoTime.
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

// Reads "m:ss" with an optional leading minus: "-1:05" gives -65. A missing or leading colon, a
// bad number or seconds above 59 give 0. The value is clamped before negation.
qint32 SecondsOfShown(QStringView shown)
{
    const bool negative = shown.startsWith(u'-');
    const QStringView body = shown.mid(negative ? 1 : 0);
    const qsizetype colon = body.indexOf(u':');
    bool okM = false, okS = false;
    const qint64 m = colon > 0 ? body.left(colon).toLongLong(&okM) : 0;
    const qint64 s = colon > 0 ? body.mid(colon + 1).toLongLong(&okS) : 0;
    if (!okM || !okS || m < 0 || s < 0 || s > 59)
        return 0;
    const qint64 v = qMin<qint64>(m * 60 + s, std::numeric_limits<qint32>::max());
    return qint32(negative ? -v : v);
}

namespace {
QDateTime wallTime(qint64 ms, qint32 offsetSec)
{
    // Whole seconds, as the clock showed them (not rounded up).
    const qint64 s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(s, Qt::OffsetFromUTC, offsetSec);
}
} // namespace

QString IsoSeconds(qint64 ms, qint32 offsetSec)
{
    if (ms == ResultRow::NoTime)
        return {};
    const qint32 off = offsetSec < 0 ? -offsetSec : offsetSec;
    // The offset is appended as ±hh:mm: 19800 gives +05:30, and -3600 gives -01:00.
    return wallTime(ms, offsetSec).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offsetSec < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(off / 3600, 2, 10, QLatin1Char('0')).arg(off / 60 % 60, 2, 10, QLatin1Char('0'));
}

QString WallSeconds(qint64 ms, qint32 offsetSec)
{
    if (ms == ResultRow::NoTime)
        return {};
    return wallTime(ms, offsetSec).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Joins the set flags in a fixed order with a full-width semicolon; no flags gives an empty
// string.
QString NoteText(quint8 notes)
{
    QStringList parts;
    if (notes & ResultRow::Restored)
        parts << QStringLiteral("崩溃后恢复");
    if (notes & ResultRow::Restart)
        parts << QStringLiteral("跨重启计时");
    if (notes & ResultRow::Superseded)
        parts << QStringLiteral("以后一次停止为准");
    return parts.join(QStringLiteral("；"));
}
