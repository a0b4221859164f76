/*
 * Tracks which of the server's shared-contest lines the board's journal already holds, and writes
 * in the ones it lacks. After Restart, Take is fed every journal line from the current contest on
 * and fills m_contestFrom, m_ownContest and m_taken. ToTake compares the server's current contest
 * with them, and WriteSharedLines marks each line it writes with its server id, so that a later
 * Take counts it as taken.
 */
#include "rooms/SharedContest.h"

#include "journal/Journal.h"
#include "rooms/RoomsResults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
bool isContestEvent(QByteArrayView event)
{
    // Only these three events make up a shared contest; every other line is passed over.
    return event == "contest" || event == "team" || event == "limit";
}

QByteArray noteOf(const QByteArray& columns)
{
    // Columns that are not a JSON object, or that have no note, give an empty note.
    return QJsonDocument::fromJson(columns).object().value(QLatin1String("note")).toString().toLatin1();
}
} // namespace

void SharedContest::Restart()
{
    m_contestFrom = 0;
    m_ownContest = {};
    m_taken.clear();
    ++m_changes;
}

void SharedContest::Take(const OutgoingEvent& e)
{
    if (!isContestEvent(e.event))
        return;
    const QByteArray note = noteOf(e.columns);
    qint64 from = 0;
    if (note.startsWith(kSharedNotePrefix))
        from = note.mid(int(sizeof kSharedNotePrefix) - 1).toLongLong();
    if (e.event == "contest") {
        m_contestFrom = from;
        m_ownContest = note == kShareNote ? std::pair(e.run, e.seq) : std::pair<QByteArray, qint64>();
        // A new contest forgets earlier takes; the clear comes before the insert below, so the
        // contest line's own server id stays taken.
        m_taken.clear();
        ++m_changes;
    }
    if (from > 0) {
        m_taken.insert(from);
        ++m_changes;
    }
}

QList<SharedLine> SharedContest::ToTake(const QList<SharedLine>& current, const QByteArray& board) const
{
    QList<SharedLine> out;
    if (current.isEmpty())
        return out;
    const SharedLine& first = current.first();
    const bool hasContest = first.event == "contest";
    // The board is in the server's contest when the server gives no contest line, when its contest
    // line was taken from this one, or when this board made it to share (same board, run and seq).
    const bool joined = !hasContest || m_contestFrom == first.id
        || (first.board == board && !m_ownContest.first.isEmpty() && m_ownContest == std::pair(first.run, first.seq));
    for (const SharedLine& line : current) {
        if (!isContestEvent(line.event))
            continue;
        if (!joined) {
            out.append(line); // the contest, then every line of it, this board's own ones too
            continue;
        }
        // Once joined, the board's own lines and the contest line are already in its journal.
        if (line.board != board && !m_taken.contains(line.id) && line.event != "contest")
            out.append(line);
    }
    return out;
}

QString WriteSharedLines(const QString& journalFile, const QList<SharedLine>& lines, int* skipped)
{
    Journal journal(journalFile, Clock::steady());
    QString failure;
    journal.OnFailure = [&failure](const QString& message) { failure = message; };
    for (const SharedLine& line : lines) {
        // Read as a journal line, with every check a line of the journal has.
        QByteArray text;
        JournalLineReader reader;
        reader.Read("check"); // a first line naming no columns: every field is name=value
        if (!ServerColumnsAsLine(line.columns, text) || !text.endsWith('\n')
            || reader.Read(QByteArrayView(text).chopped(1)) != JournalLineReader::Kind::Line
            || reader.Event() == JournalEvent::Other) {
            // *skipped is only added to and never reset, so it must point to a counter the caller
            // has set.
            ++*skipped;
            continue;
        }
        const JournalEntry e = reader.Entry();
        journal.SetFactNote(QLatin1String(kSharedNotePrefix) + QString::number(line.id));
        switch (e.event) {
        case JournalEvent::Contest: journal.NewContest(e.group.name); break;
        case JournalEvent::Team: journal.NameTeams({{e.group.number, e.group.name}}); break;
        case JournalEvent::Limit: journal.SetLimit(qMax<qint64>(0, e.limitMs)); break;
        default: ++*skipped; break;
        }
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}
