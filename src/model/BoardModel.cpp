/*
 * Keeps the groups in a list whose index is the slot minus one. Each action first checks the
 * group's state, changes the group, then emits its own signal followed by changed. startAt and
 * stopAt change a group without signalling; start, stop and the shared changeAll read the clocks
 * and call them. changeAll reads both clocks once for all its groups and places its signals
 * between batchBegins and batchEnds. A group's name is taken from the contest facts whenever it is
 * added, renumbered or restored, or the facts change.
 */
#include "model/BoardModel.h"

BoardModel::BoardModel(Clock& clock, SystemInfo& system, QObject* parent)
    : QObject(parent), m_clock(clock), m_system(system)
{
}

const Group* BoardModel::group(int slot) const
{
    // Slot k is at index k - 1, so slot 0, a negative slot or one past count() gives null.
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
    // Nothing here removes a group, and a hidden one stays in the list, so count() + 1 is a slot
    // not yet taken.
    g.slot = count() + 1;
    g.number = number;
    g.text = text;
    g.name = m_facts.names.value(number);
    m_groups.append(g);
    emit added(g.slot);
    emit changed(g.slot);
    return g.slot;
}

void BoardModel::startAt(Group& g, qint64 nowNs, const WallTime& wall)
{
    g.startNs = nowNs;
    g.seconds = 0;
    g.crossedRestart = false;
    g.started = wall;
    g.stopped = WallTime();
    g.state = GroupState::Running;
}

void BoardModel::stopAt(Group& g, qint64 nowNs, const WallTime& wall)
{
    // The result must be read while the state is still Running: secondsAt returns the stored
    // seconds once the group is no longer running.
    g.seconds = g.secondsAt(nowNs);
    g.stopped = wall;
    g.state = GroupState::Stopped;
}

bool BoardModel::start(int slot)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Waiting)
        return false;
    startAt(*g, m_clock.nowNs(), WallTime::of(m_system.wallNow()));
    emit started(slot);
    emit changed(slot);
    return true;
}

bool BoardModel::stop(int slot)
{
    Group* g = at(slot);
    if (!g || g->state != GroupState::Running)
        return false;
    stopAt(*g, m_clock.nowNs(), WallTime::of(m_system.wallNow()));
    emit stopped(slot);
    emit changed(slot);
    return true;
}

template <class Change>
QList<int> BoardModel::changeAll(const QList<int>& which, GroupState from, Change change,
                                 void (BoardModel::*signal)(int))
{
    // One reading of each clock for every group; every group is changed
    // before anyone hears of it, so each follower sees them all at that
    // one instant.
    const qint64 nowNs = m_clock.nowNs();
    const WallTime wall = WallTime::of(m_system.wallNow());
    QList<int> done;
    for (int slot : which) {
        Group* g = at(slot);
        // A missing slot, a slot in another state, or a repeat is skipped. With which = {2, 2, 9},
        // slot 2 waiting and no slot 9, only slot 2 starts and {2} is returned.
        if (!g || g->state != from || done.contains(slot))
            continue;
        (this->*change)(*g, nowNs, wall);
        done.append(slot);
    }
    // When nothing changed, no batch signals are sent, so a follower never sees an empty batch.
    if (done.isEmpty())
        return done;
    // The flag is raised before any signal, so a handler of started or stopped that asks inBatch()
    // holds its write until batchEnds.
    m_inBatch = true;
    emit batchBegins();
    for (int slot : done) {
        emit(this->*signal)(slot);
        emit changed(slot);
    }
    m_inBatch = false;
    emit batchEnds();
    return done;
}

QList<int> BoardModel::startAll(const QList<int>& which)
{
    return changeAll(which, GroupState::Waiting, &BoardModel::startAt, &BoardModel::started);
}

QList<int> BoardModel::stopAll(const QList<int>& which)
{
    return changeAll(which, GroupState::Running, &BoardModel::stopAt, &BoardModel::stopped);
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
    // Equal facts change nothing and emit nothing.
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
