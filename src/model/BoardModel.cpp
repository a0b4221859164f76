#include "model/BoardModel.h"

BoardModel::BoardModel(Clock& clock, SystemInfo& system, QObject* parent)
    : QObject(parent), m_clock(clock), m_system(system)
{
}

const Group* BoardModel::group(int slot) const
{
    return slot >= 1 && slot <= m_groups.size() ? &m_groups[slot - 1] : nullptr;
}

Group* BoardModel::at(int slot)
{
    return slot >= 1 && slot <= m_groups.size() ? &m_groups[slot - 1] : nullptr;
}

int BoardModel::running() const
{
    int n = 0;
    for (const Group& g : m_groups)
        n += g.state == GroupState::Running;
    return n;
}

int BoardModel::add(qint32 number, const QString& text)
{
    Group g;
    g.slot = count() + 1;
    g.number = number;
    g.text = text;
    g.name = m_facts.names.value(number);
    m_groups.append(g);
    emit added(g.slot);
    emit changed(g.slot);
    return g.slot;
}

bool BoardModel::start(int slot)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Waiting)
        return false;
    g->startNs = m_clock.nowNs();
    g->seconds = 0;
    g->crossedRestart = false;
    g->started = WallTime::of(m_system.wallNow());
    g->stopped = WallTime();
    g->state = GroupState::Running;
    emit started(slot);
    emit changed(slot);
    return true;
}

bool BoardModel::stop(int slot)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Running)
        return false;
    g->seconds = g->secondsAt(m_clock.nowNs());
    g->stopped = WallTime::of(m_system.wallNow());
    g->state = GroupState::Stopped;
    emit stopped(slot);
    emit changed(slot);
    return true;
}

bool BoardModel::renumber(int slot, qint32 number, const QString& text)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Stopped)
        return false;
    g->number = number;
    g->text = text;
    g->name = m_facts.names.value(number);
    g->state = GroupState::Waiting;
    g->seconds = 0;
    g->startNs = 0;
    g->crossedRestart = false;
    g->started = WallTime();
    g->stopped = WallTime();
    emit renumbered(slot);
    emit changed(slot);
    return true;
}

bool BoardModel::hide(int slot)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Stopped)
        return false;
    g->state = GroupState::Hidden;
    emit hidden(slot);
    emit changed(slot);
    return true;
}

void BoardModel::restore(const QList<Group>& groups)
{
    for (Group g : groups) {
        g.slot = count() + 1;
        g.name = m_facts.names.value(g.number);
        m_groups.append(g);
        emit restored(g.slot);
        emit changed(g.slot);
    }
}

void BoardModel::setFacts(const ContestFacts& facts)
{
    if (facts == m_facts)
        return;
    m_facts = facts;
    QList<int> renamed;
    for (Group& g : m_groups) {
        const QString name = m_facts.names.value(g.number);
        if (name != g.name) {
            g.name = name;
            renamed << g.slot;
        }
    }
    for (int slot : renamed)
        emit changed(slot);
    emit factsChanged();
}
