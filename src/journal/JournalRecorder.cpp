/*
 * Links the board model to the journal. Restore rebuilds an earlier run's groups on the model and
 * keeps them. Open hands those groups to the journal with the decision, clears them, and then
 * connects the model's signals so that each change of a group becomes a journal call. Any Restore
 * must therefore come before Open. A second Open returns at once, so the signals are connected
 * only once. Starts and stops signalled inside a model batch are held in m_batch and passed to the
 * journal in one call at batchEnds.
 */
#include "journal/JournalRecorder.h"

#include <QHash>

#include <utility>

JournalRecorder::JournalRecorder(BoardModel& model, Journal& journal, SystemInfo& system)
    : m_model(model), m_journal(journal), m_system(system)
{
}

std::optional<JournalRun> JournalRecorder::ClaimRunToOffer()
{
    return m_journal.ClaimRunToRestore();
}

void JournalRecorder::Restore(const JournalRun& run)
{
    QHash<int, Group> bySlot;
    for (const Group& g : run.groups)
        bySlot.insert(g.slot, g);
    const QString bootNow = m_system.bootId();
    QList<Group> groups;
    // The loop begins after the last slot already on the board and runs to the run's group count.
    // With 3 groups on the board and a run of 5, only slots 4 and 5 are put back.
    for (int slot = m_model.count() + 1; slot <= run.groupCount; ++slot) {
        // A slot with no readable line keeps its place, out of sight.
        Group hidden;
        hidden.state = GroupState::Hidden;
        Group g = bySlot.value(slot, hidden);
        g.slot = slot;
        // Only a running group needs a new start: CountStartNow sets it from the run's boot, the
        // boot now and both clock readings, and its crossedRestart flag is kept on the group.
        if (g.state == GroupState::Running) {
            const CountStart from =
                CountStartNow(g, run.boot, bootNow, m_model.clock().nowNs(), m_system.wallNow().toMSecsSinceEpoch());
            g.startNs = from.steadyNs;
            g.crossedRestart = from.crossedRestart;
        }
        groups.append(g);
    }
    m_model.restore(groups);
    m_restored.append(groups);
}

void JournalRecorder::Open(const QString& decision)
{
    if (m_open)
        return;
    m_open = true;
    m_journal.Opened(decision, m_restored);
    m_restored.clear();
    follow();
}

void JournalRecorder::follow()
{
    const auto groupIn = [this](int slot) -> const Group& { return *m_model.group(slot); };
    connect(&m_model, &BoardModel::added, this, [this, groupIn](int slot) { m_journal.Added(groupIn(slot)); });
    // Groups started or stopped together: their lines in one write at the
    // batch's end, all with one time (as the model changed them at one).
    connect(&m_model, &BoardModel::started, this, [this, groupIn](int slot) {
        if (m_model.inBatch())
            m_batch.append({JournalEvent::Start, groupIn(slot)});
        else
            m_journal.Started(groupIn(slot));
    });
    connect(&m_model, &BoardModel::stopped, this, [this, groupIn](int slot) {
        if (m_model.inBatch())
            m_batch.append({JournalEvent::Stop, groupIn(slot)});
        else
            m_journal.Stopped(groupIn(slot));
    });
    connect(&m_model, &BoardModel::batchEnds, this, [this] {
        // std::exchange empties m_batch before the journal is called, so the next batch starts
        // from nothing.
        const auto events = std::exchange(m_batch, {});
        m_journal.Together(events);
    });
    connect(&m_model, &BoardModel::renumbered, this,
            [this, groupIn](int slot) { m_journal.Renumbered(groupIn(slot)); });
    connect(&m_model, &BoardModel::hidden, this, [this, groupIn](int slot) { m_journal.Hidden(groupIn(slot)); });
}
