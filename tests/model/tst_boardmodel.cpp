// The board's groups without any widget: what each action does from each
// state, what it tells, and counts taken from the clock.
#include "model/BoardModel.h"

#include <QSignalSpy>
#include <QtTest>

// Each test builds its own ManualClock and BoardModel, so no state carries over between rows. Time
// passes only where a test advances the clock, which keeps every count exact.
class BoardModelTest : public QObject {
    Q_OBJECT

    // Puts a new group of number 7 into the state named.
    static int groupIn(BoardModel& m, const QString& state)
    {
        const int slot = m.add(7, QStringLiteral("07"));
        // Each state is reached only through the actions that lead to it: start, then stop, then
        // hide. A name matching none of the checks leaves the group stopped.
        if (state == QLatin1String("waiting"))
            return slot;
        m.start(slot);
        if (state == QLatin1String("running"))
            return slot;
        m.stop(slot);
        if (state == QLatin1String("hidden"))
            m.hide(slot);
        return slot;
    }

private slots:
    // Slots count from 1 in the order groups are added. A second group with the same number is
    // taken as a new slot, and its text is kept exactly as given, leading blank and zeros
    // included. Slot 0 and the slot past the last both give null.
    void addTakesTheNextSlot()
    {
        ManualClock clock;
        BoardModel m(clock);
        QSignalSpy added(&m, &BoardModel::added);
        QCOMPARE(m.add(5, QStringLiteral("5")), 1);
        QCOMPARE(m.add(5, QStringLiteral(" 005")), 2);
        QCOMPARE(m.count(), 2);
        QCOMPARE(added.size(), 2);
        // The added signal carries the new slot as its first argument: 2 for the second group.
        QCOMPARE(added.at(1).at(0).toInt(), 2);
        const Group* g = m.group(2);
        QVERIFY(g);
        QCOMPARE(g->slot, 2);
        QCOMPARE(g->number, 5);
        QCOMPARE(g->text, QStringLiteral(" 005"));
        QCOMPARE(g->state, GroupState::Waiting);
        QVERIFY(!m.group(0));
        QVERIFY(!m.group(3));
    }

    // Every action from every state: it applies only where it belongs, and
    // only an action that applied is told.
    void actionsApplyOnlyFromTheirState_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<int>("to");
        const QStringList states{"waiting", "running", "stopped", "hidden"};
        const QHash<QString, QPair<QString, int>> ok{{"start", {"waiting", int(GroupState::Running)}},
                                                     {"stop", {"running", int(GroupState::Stopped)}},
                                                     {"renumber", {"stopped", int(GroupState::Waiting)}},
                                                     {"hide", {"stopped", int(GroupState::Hidden)}}};
        // Four states times four actions make 16 rows, and exactly four of them apply, one per
        // action. A refused row expects the state unchanged, taken as the state's place in states
        // plus 1. These rows therefore hold only while GroupState numbers Waiting, Running,
        // Stopped and Hidden as 1 to 4.
        for (const QString& from : states)
            for (auto it = ok.constBegin(); it != ok.constEnd(); ++it) {
                const bool applies = it.value().first == from;
                const int fromState = int(states.indexOf(from)) + 1;
                // Rows are tagged action first, as in "stop running".
                QTest::addRow("%s %s", qPrintable(it.key()), qPrintable(from))
                    << from << it.key() << applies << (applies ? it.value().second : fromState);
            }
    }
    void actionsApplyOnlyFromTheirState()
    {
        QFETCH(QString, from);
        QFETCH(QString, action);
        QFETCH(bool, applies);
        QFETCH(int, to);
        ManualClock clock;
        BoardModel m(clock);
        const int slot = groupIn(m, from);
        // A copy of the group before the action, to show that a refused action leaves number,
        // seconds and startNs as they were.
        const Group before = *m.group(slot);
        // 2.5 s pass first, so an action that read the clock when it should not would change
        // seconds or startNs and be caught.
        clock.advanceMs(2500);
        QSignalSpy changed(&m, &BoardModel::changed);
        bool did = false;
        if (action == QLatin1String("start"))
            did = m.start(slot);
        else if (action == QLatin1String("stop"))
            did = m.stop(slot);
        else if (action == QLatin1String("renumber"))
            did = m.renumber(slot, 9, QStringLiteral("9"));
        else
            did = m.hide(slot);
        QCOMPARE(did, applies);
        QCOMPARE(int(m.group(slot)->state), to);
        // The changed signal comes once for an applied action and never for a refused one.
        QCOMPARE(changed.size(), applies ? 1 : 0);
        if (!applies) {
            const Group& after = *m.group(slot);
            QCOMPARE(after.number, before.number);
            QCOMPARE(after.seconds, before.seconds);
            QCOMPARE(after.startNs, before.startNs);
        }
    }

    void theCountComesFromTheClock()
    {
        ManualClock clock;
        BoardModel m(clock);
        const int slot = m.add(3, QStringLiteral("3"));
        QSignalSpy stopped(&m, &BoardModel::stopped);
        QVERIFY(m.start(slot));
        // 61999 ms holds 61 whole seconds: the fraction is dropped, not rounded.
        clock.advanceMs(61999);
        QCOMPARE(m.group(slot)->secondsAt(clock.nowNs()), 61);
        // One more ms makes 62000 ms, so the stop records 62, shown as 1:02 (62 = 1 × 60 + 2).
        clock.advanceMs(1);
        QVERIFY(m.stop(slot)); // one reading: the whole seconds at the stop
        QCOMPARE(m.group(slot)->seconds, 62);
        QCOMPARE(FormatTime(m.group(slot)->seconds), QStringLiteral("1:02"));
        QCOMPARE(stopped.size(), 1);
        // A stopped group's seconds no longer follow the clock: 5 s later it still reads 62.
        clock.advanceMs(5000);
        QCOMPARE(m.group(slot)->secondsAt(clock.nowNs()), 62); // a result stays
        // Renumbering a stopped group sends it back to waiting with a count of 0, and no group is
        // left running.
        QVERIFY(m.renumber(slot, 4, QStringLiteral("4")));
        QCOMPARE(m.group(slot)->secondsAt(clock.nowNs()), 0);
        QCOMPARE(m.running(), 0);
    }

    void restorePutsGroupsBackInTheirStates()
    {
        ManualClock clock;
        // The clock is moved 100 s first so that a start 90.5 s back is still a positive reading
        // (100 s − 90.5 s = 9.5 s).
        clock.advanceMs(100000);
        BoardModel m(clock);
        // One group is already on the board, so the restored groups follow it in slots 2 to 4.
        m.add(1, QStringLiteral("1"));
        QSignalSpy restored(&m, &BoardModel::restored);
        QSignalSpy added(&m, &BoardModel::added);
        Group running;
        running.number = 7;
        running.text = QStringLiteral("7");
        running.state = GroupState::Running;
        running.startNs = clock.nowNs() - 90'500'000'000; // began 90.5 s ago
        Group stopped;
        stopped.number = 8;
        stopped.state = GroupState::Stopped;
        stopped.seconds = 48;
        Group hidden;
        hidden.state = GroupState::Hidden;
        // Restore emits restored once for each group and emits no added signal.
        m.restore({running, stopped, hidden});
        QCOMPARE(m.count(), 4);
        QCOMPARE(restored.size(), 3);
        QCOMPARE(added.size(), 0); // put back, not added anew
        QCOMPARE(m.group(2)->slot, 2);
        // A restored running group counts on from its own startNs: 90.5 s reads 90, and stopping
        // it records the same 90.
        QCOMPARE(m.group(2)->secondsAt(clock.nowNs()), 90);
        QCOMPARE(m.group(3)->secondsAt(clock.nowNs()), 48);
        // The hidden group keeps its state, though every other field was left at its default.
        QCOMPARE(m.group(4)->state, GroupState::Hidden);
        QCOMPARE(m.running(), 1);
        QVERIFY(m.stop(2));
        QCOMPARE(m.group(2)->seconds, 90);
    }

    void formatTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0:00";
        QTest::newRow("under a minute") << 59 << "0:59";
        // Minutes are never carried into hours: 3600 s is 60:00.
        QTest::newRow("an hour") << 3600 << "60:00";
        // A negative count is its sign before the magnitude: −61 is -1:01.
        QTest::newRow("negative") << -61 << "-1:01";
        // qint32's largest, 2147483647, is 35791394 × 60 + 7. The smallest's magnitude,
        // 2147483648, does not fit in qint32, yet its sign and digits come out as 35791394 × 60 +
        // 8.
        QTest::newRow("largest") << std::numeric_limits<qint32>::max() << "35791394:07";
        QTest::newRow("smallest") << std::numeric_limits<qint32>::min() << "-35791394:08";
    }
    void formatTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatTime(seconds), text);
    }
};

QTEST_GUILESS_MAIN(BoardModelTest)
#include "tst_boardmodel.moc"
