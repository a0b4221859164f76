#include "contest/ContestResults.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

ContestResults::ContestResults()
{
    m_contests.append(ContestInfo{});
}

ContestResults ContestResults::FactsOnly()
{
    ContestResults r;
    r.m_factsOnly = true;
    return r;
}

namespace {
// Whether a line may be a team, limit or contest line, or a header: the
// others (a journal line begins with its time, a digit) need not be read.
// Only the event's field is looked at, where the journal's columns put it.
// A stop is read only while the current contest has none.
bool mayBeFact(QByteArrayView line, const JournalLineReader& reader, bool stopWanted)
{
    if (line.isEmpty() || !(line[0] >= '0' && line[0] <= '9'))
        return true;
    const QByteArrayView event = reader.EventWordOf(line);
    switch (event.size()) { // most lines are add, start and stop: told apart by their length first
    case 0: return true;
    case 4: return event == "team" || (stopWanted && event == "stop");
    case 5: return event == "limit";
    case 6: return event == "rename" || event == "delete";
    case 7: return event == "contest";
    default: return false;
    }
}
} // namespace

qsizetype ContestResults::Feed(QByteArrayView data, JournalLineReader& reader, bool rank)
{
    if (m_stop && m_stop->load(std::memory_order_relaxed))
        return data.size();
    const char* const begin = data.data();
    const char* p = begin;
    const char* const end = p + data.size();
    m_unranked = qMin(m_unranked, CurrentContest());
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl)
            break; // not whole yet: the writer is writing it, or died doing so
        const QByteArrayView line(p, nl - p);
        p = nl + 1;
        if (m_factsOnly && !mayBeFact(line, reader, !m_contests[m_current].stopped))
            continue;
        const JournalLineReader::Kind kind = reader.Read(line);
        if (kind == JournalLineReader::Kind::Bad)
            ++m_badLines;
        if (kind != JournalLineReader::Kind::Line)
            continue;

        switch (reader.Event()) {
        case JournalEvent::Stop: {
            m_contests[m_current].stopped = true;
            if (m_factsOnly)
                break;
            ResultRow row;
            row.group = reader.GroupOf();
            row.contest = m_current;
            if (row.group.crossedRestart)
                row.notes |= ResultRow::Restart;
            if (!m_restored.isEmpty()) {
                auto it = m_restored.find(reader.Run().toByteArray());
                if (it != m_restored.end() && it->remove(reader.Slot()))
                    row.notes |= ResultRow::Restored;
            }
            row.order = m_rows.size();
            row.board = boardOf(reader.Run());
            m_rows.append(std::move(row));
            ++m_contests[m_current].rowCount;
            break;
        }
        case JournalEvent::Restore:
            if (reader.GroupOf().state == GroupState::Running)
                m_restored[reader.Run().toByteArray()].insert(reader.Slot());
            break;
        case JournalEvent::Team: {
            const Group team = reader.GroupOf();
            if (team.name.isEmpty())
                m_contests[m_current].names.remove(team.number);
            else
                m_contests[m_current].names.insert(team.number, team.name);
            break;
        }
        case JournalEvent::Open: {
            if (m_factsOnly)
                break;
            const QString note = reader.Entry().note;
            const QString restored = QStringLiteral("restored=");
            const QByteArray run = reader.Run().toByteArray();
            const int board =
                note.startsWith(restored) ? boardOf(note.mid(restored.size()).toLatin1()) : int(m_boardOf.size()) + 1;
            m_boardOf.insert(run, board);
            break;
        }
        case JournalEvent::Limit: m_contests[m_current].limitMs = qMax<qint64>(0, reader.Entry().limitMs); break;
        case JournalEvent::Contest: {
            const JournalEntry e = reader.Entry();
            ContestInfo next;
            next.began = e.time;
            next.firstRow = int(m_rows.size());
            next.name = e.group.name;
            m_contests.append(next);
            m_current = int(m_contests.size()) - 1;
            break;
        }
        case JournalEvent::Rename: {
            const JournalEntry e = reader.Entry();
            const int c = e.contest - 1;
            if (c >= 0 && c < m_contests.size() && !e.group.name.isEmpty())
                m_contests[c].name = e.group.name;
            break;
        }
        case JournalEvent::Delete: {
            const int c = reader.Entry().contest - 1;
            if (!DeleteRefusal(c).isEmpty())
                break; // nothing with a result is deleted
            m_contests[c].deleted = true;
            if (c == m_current) {
                // The contests after the one listed before it are deleted,
                // so without a stop: its rows still end the list of rows.
                while (m_contests[m_current].deleted)
                    --m_current;
                m_unranked = qMin(m_unranked, m_current);
            }
            break;
        }
        default:
            // add, start, renumber, hide: the box counts afresh from here
            if (reader.Slot() > 0 && !m_restored.isEmpty()) {
                auto it = m_restored.find(reader.Run().toByteArray());
                if (it != m_restored.end())
                    it->remove(reader.Slot());
            }
            break;
        }
    }
    if (rank)
        Rank();
    return p - begin;
}

void ContestResults::AppendRow(ResultRow row)
{
    row.contest = CurrentContest();
    row.order = m_rows.size();
    m_hasRooms = m_hasRooms || !row.room.isEmpty();
    m_unranked = qMin(m_unranked, CurrentContest());
    m_rows.append(std::move(row));
    ++m_contests[m_current].rowCount;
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
    // The last stop of each box counts, among the stops of its number on
    // the last board that stopped that number. Across rooms a number is one
    // in each room: two rooms' group 7 are two groups, each with its boxes.
    QHash<QString, quint32> roomIds;
    std::vector<quint64> numberKey(size_t(n), 0); // (room, number)
    for (int i = 0; i < n; ++i) {
        quint32 room = 0;
        if (m_hasRooms) {
            auto it = roomIds.constFind(first[i].room);
            if (it == roomIds.cend())
                it = roomIds.insert(first[i].room, quint32(roomIds.size()));
            room = it.value();
        }
        numberKey[size_t(i)] = (quint64(room) << 32) | quint32(first[i].group.number);
    }
    QHash<quint64, int> lastBoard;
    for (int i = 0; i < n; ++i)
        lastBoard.insert(numberKey[size_t(i)], first[i].board);
    using BoxKey = std::pair<quint64, int>; // (room, number), slot
    QHash<BoxKey, int> last;
    for (int i = 0; i < n; ++i)
        if (first[i].board == lastBoard.value(numberKey[size_t(i)]))
            last.insert(BoxKey{numberKey[size_t(i)], first[i].group.slot}, i);
    QHash<quint64, int> boxesOf; // the counting boxes of each number
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        ++boxesOf[it.key().first];
    std::vector<int> ranked;
    ranked.reserve(size_t(last.size()));
    for (int i = 0; i < n; ++i) {
        ResultRow& r = first[i];
        const bool counts = last.value(BoxKey{numberKey[size_t(i)], r.group.slot}, -1) == i;
        r.rank = 0;
        r.notes = quint8(counts ? r.notes & ~ResultRow::Superseded : r.notes | ResultRow::Superseded);
        const bool same = counts && boxesOf.value(numberKey[size_t(i)]) > 1;
        r.notes = quint8(same ? r.notes | ResultRow::SameNumber : r.notes & ~ResultRow::SameNumber);
        if (counts)
            ranked.push_back(i);
        if (!m_hasRooms) { // a room's row comes with its board's names and limit
            r.group.name = info.names.value(r.group.number);
            r.over = IsOverLimit(r.group.seconds, info.limitMs);
        }
    }
    // Ranked together, or each room apart (its own 1, 2, 3, ...).
    const bool perRoom = m_hasRooms && m_perRoom;
    const auto roomOf = [&numberKey](int i) { return quint32(numberKey[size_t(i)] >> 32); };
    std::stable_sort(ranked.begin(), ranked.end(), [first, perRoom, &roomOf](int a, int b) {
        if (perRoom && roomOf(a) != roomOf(b))
            return roomOf(a) < roomOf(b);
        return first[a].group.seconds < first[b].group.seconds;
    });
    size_t roomStart = 0;
    for (size_t k = 0; k < ranked.size(); ++k) {
        ResultRow& r = first[ranked[k]];
        if (perRoom && k > 0 && roomOf(ranked[k]) != roomOf(ranked[k - 1]))
            roomStart = k;
        const ResultRow* before = k > roomStart ? &first[ranked[k - 1]] : nullptr;
        r.rank = before && before->group.seconds == r.group.seconds ? before->rank : int(k - roomStart) + 1;
    }
}

void ContestResults::SetRanksPerRoom(bool perRoom)
{
    if (perRoom == m_perRoom)
        return;
    m_perRoom = perRoom;
    m_unranked = 0;
    Rank();
}

void ContestResults::SetCurrentFacts(const ContestInfo& facts)
{
    ContestInfo& current = m_contests[m_current];
    current.names = facts.names;
    current.limitMs = facts.limitMs;
    current.name = facts.name;
    current.began = facts.began;
    m_unranked = qMin(m_unranked, m_current);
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
    if (m_hasRooms && m_perRoom) // each room's sheet after the other's, rooms by name
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return QString::compare(m_rows[a].room, m_rows[b].room) < 0; });
    return order;
}

WallTime ContestResults::DateOf(int contest) const
{
    if (contest < 0 || contest >= m_contests.size())
        return {};
    const ContestInfo& info = m_contests[contest];
    for (int i = info.firstRow; i < info.firstRow + info.rowCount; ++i)
        if (m_rows[i].group.stopped.isValid())
            return m_rows[i].group.stopped;
    return info.began;
}

QString ContestResults::DeleteRefusal(int contest) const
{
    if (!Listed(contest))
        return QStringLiteral("这场比赛已不存在。");
    if (m_contests[contest].stopped)
        return QStringLiteral("这场比赛已有成绩，不能删除。");
    for (int c = 0; c < m_contests.size(); ++c)
        if (c != contest && Listed(c))
            return {};
    return QStringLiteral("只剩这一场比赛，不能删除。");
}

QString ContestTitle(const ContestResults& results, int contest)
{
    if (contest >= 0 && contest < results.Contests().size() && !results.Contests()[contest].name.isEmpty())
        return results.Contests()[contest].name;
    return QStringLiteral("第%1场比赛").arg(contest + 1);
}

QString IsoSeconds(WallTime t)
{
    return WallTimeString(t, WallTimeText::Seconds);
}

int IsoSecondsChars(char* buf, WallTime t)
{
    return WallTimeChars(buf, t, WallTimeText::Seconds);
}

QString WallSeconds(WallTime t)
{
    return WallTimeString(t, WallTimeText::Local);
}

int ContestResults::boardOf(QByteArrayView run)
{
    // A run met only by its stops (its open line is in an earlier file, or
    // it restored a run this journal does not have) is a board of its own.
    const QByteArray key = run.toByteArray();
    auto it = m_boardOf.find(key);
    if (it == m_boardOf.end())
        it = m_boardOf.insert(key, int(m_boardOf.size()) + 1);
    return *it;
}

QString NoteText(quint8 notes, int slot)
{
    if (notes & ResultRow::SameNumber) {
        const QString same = QStringLiteral("同号 第%1格").arg(slot);
        const QString rest = NoteText(notes & ~ResultRow::SameNumber);
        return rest.isEmpty() ? same : rest + QStringLiteral("；") + same;
    }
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
