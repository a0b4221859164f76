#pragma once
// The board's groups, in slot order, with what the operator can do to
// them. No widget: the board window, the journal, the screen reader and
// any other view follow it through its signals.
//
// Each action applies only to a group in the state it starts from (start a
// waiting group, stop a running one, renumber or hide a stopped one) and
// returns whether it did; an action that finds its group in another state
// (a second answer to a question asked twice, a stop question answered
// after the group was renumbered or hidden) changes nothing and tells
// nobody. The counts are taken from the clock, never from ticks.
#include "model/Group.h"
#include "system/Clock.h"
#include "system/SystemInfo.h"

#include <QHash>
#include <QList>
#include <QObject>

// What the current contest knows beyond its groups: the teams' names by
// number and its time limit (0: none).
struct ContestFacts {
    QHash<qint32, QString> names;
    qint64 limitMs = 0;
    bool operator==(const ContestFacts&) const = default;
};

class BoardModel : public QObject {
    Q_OBJECT
public:
    // clock: what counts are taken from; system: the wall clock a start and
    // a stop are dated by.
    explicit BoardModel(Clock& clock = Clock::steady(), SystemInfo& system = SystemInfo::real(),
                        QObject* parent = nullptr);

    Clock& clock() const { return m_clock; }

    // Every group added so far, hidden ones included; groups()[k] has slot k + 1.
    const QList<Group>& groups() const { return m_groups; }
    int count() const { return int(m_groups.size()); }
    // The group in a slot (1-based); null for a slot not taken.
    const Group* group(int slot) const;
    // How many groups are counting now.
    int running() const;

    // Adds a waiting group in the next slot; its slot.
    int add(qint32 number, const QString& text);
    // Waiting -> Running, counting from now (dated started).
    bool start(int slot);
    // Running -> Stopped, at the whole seconds counted by now (one reading
    // of the clock): the result (dated stopped).
    bool stop(int slot);
    // Starts every group of the slots which that is waiting, all at one reading of
    // the clocks: one count start and one wall-clock start for all of them.
    // The slots started, in the order given.
    QList<int> startAll(const QList<int>& which);
    // Stops every group of the slots which that is running, all at one reading of the
    // clocks: each its whole seconds counted by then, one wall-clock stop
    // for all. The slots stopped, in the order given.
    QList<int> stopAll(const QList<int>& which);
    // True between batchBegins and batchEnds.
    bool inBatch() const { return m_inBatch; }
    // Stopped -> Waiting under a new number, the count back at 0:00.
    bool renumber(int slot, qint32 number, const QString& text);
    // Stopped -> Hidden for good; the slot stays taken.
    bool hide(int slot);
    // Puts back the groups of an earlier run after those there are, each in
    // the state it is given (a running one counting from its startNs). Their
    // slots are taken from the order given.
    void restore(const QList<Group>& groups);

    // The current contest's names and limit: every group takes its number's
    // name (now and whenever it is added, renumbered or put back).
    void setFacts(const ContestFacts& facts);
    const ContestFacts& facts() const { return m_facts; }
    qint64 limitMs() const { return m_facts.limitMs; }

signals:
    // A group was added in slot by add, or put back by restore.
    void added(int slot);
    void restored(int slot);
    void started(int slot);
    void stopped(int slot);
    void renumbered(int slot);
    void hidden(int slot);
    // Any of the above: the group in slot is not what it was.
    void changed(int slot);
    // The contest's names or limit changed (the groups whose name changed
    // are told by changed as well).
    void factsChanged();
    // startAll and stopAll: the signals of the groups they change come
    // between these two, so a follower that writes can write them at once.
    void batchBegins();
    void batchEnds();

private:
    Group* at(int slot);
    // The changes of a start or a stop at steady-clock reading nowNs and
    // wall clock wall; no signal.
    void startAt(Group& g, qint64 nowNs, const WallTime& wall);
    void stopAt(Group& g, qint64 nowNs, const WallTime& wall);
    template <class Change>
    QList<int> changeAll(const QList<int>& which, GroupState from, Change change, void (BoardModel::*signal)(int));

    Clock& m_clock;
    SystemInfo& m_system;
    QList<Group> m_groups;
    ContestFacts m_facts;
    bool m_inBatch = false;
};
