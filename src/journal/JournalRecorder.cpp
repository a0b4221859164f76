#include "journal/JournalRecorder.h"

#include <QHash>

JournalRecorder::JournalRecorder(BoardModel& model, Journal& journal, SystemInfo& system)
    : m_model(model), m_journal(journal), m_system(system)
{
}

std::optional<JournalRun> JournalRecorder::RunToOffer() const
{
    return RunToRestore(ReadJournalTail(m_journal.FileName(), m_system.wallNow().toMSecsSinceEpoch()), m_system);
}

std::optional<JournalRun> JournalRecorder::ClaimRunToOffer()
{
    return m_journal.ClaimRunToRestore();
}

void JournalRecorder::Restore(const JournalRun& run)
{
    QHash<int, JournalBox> bySlot;
    for (const JournalBox& b : run.boxes)
        bySlot.insert(b.slot, b);
    const QString bootNow = m_system.bootId();
    QList<Group> groups;
    for (int slot = m_model.count() + 1; slot <= run.groupCount; ++slot) {
        // A slot with no readable line keeps its place, out of sight.
        JournalBox hidden;
        hidden.state = JournalState::Hidden;
        JournalBox b = bySlot.value(slot, hidden);
        b.slot = slot;
        Group g;
        g.number = b.group;
        g.text = b.text;
        switch (b.state) {
        case JournalState::Running: {
            const CountStart from =
                CountStartNow(b, bootNow, m_model.clock().nowNs(), m_system.wallNow().toMSecsSinceEpoch());
            b.startSteadyNs = from.steadyNs;
            b.crossedRestart = from.crossedRestart;
            g.state = GroupState::Running;
            g.startNs = from.steadyNs;
            g.crossedRestart = from.crossedRestart;
            break;
        }
        case JournalState::Stopped:
            g.state = GroupState::Stopped;
            g.seconds = b.seconds;
            break;
        case JournalState::Hidden: // only a stopped box can be hidden
            g.state = GroupState::Hidden;
            g.seconds = b.seconds;
            break;
        case JournalState::Waiting:
        case JournalState::None: g.state = GroupState::Waiting; break;
        }
        groups.append(g);
        m_restored.append(b);
    }
    m_model.restore(groups);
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
    connect(&m_model, &BoardModel::added, this, [this, groupIn](int slot) {
        const Group& g = groupIn(slot);
        m_journal.Added(slot, g.number, g.text);
    });
    connect(&m_model, &BoardModel::started, this, [this, groupIn](int slot) {
        const Group& g = groupIn(slot);
        m_journal.Started(slot, g.number, g.text);
    });
    connect(&m_model, &BoardModel::stopped, this, [this, groupIn](int slot) {
        const Group& g = groupIn(slot);
        m_journal.Stopped(slot, g.number, g.text, FormatTime(g.seconds), g.seconds);
    });
    connect(&m_model, &BoardModel::renumbered, this, [this, groupIn](int slot) {
        const Group& g = groupIn(slot);
        m_journal.Renumbered(slot, g.number, g.text);
    });
    connect(&m_model, &BoardModel::hidden, this, [this, groupIn](int slot) {
        const Group& g = groupIn(slot);
        m_journal.Hidden(slot, g.number, g.text, FormatTime(g.seconds));
    });
}
