// Starting and stopping several groups at once from the board's context
// menu ("全部开始", "全部停止"), narrowed to the boxes selected with
// Ctrl+click: the one question, the one instant in the model, the journal
// and timer.ini, and groups changed while the question was open.
#include "support/TestSupport.h"

#include "contest/ContestResults.h"
#include "contest/JournalTail.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"

#include <QAccessible>
#include <QMenu>

using namespace support;

namespace {
// A wall clock the test moves; ticking, it moves on a millisecond at every
// reading (no two readings are the same).
class FakeWall : public SystemInfo {
public:
    mutable QDateTime wall = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0), Qt::OffsetFromUTC, 8 * 3600);
    bool ticking = false;
    QString bootId() const override { return QStringLiteral("0f3c2a11-aaaa-4bbb-8ccc-000000000002"); }
    QDateTime wallNow() const override
    {
        if (ticking)
            wall = wall.addMSecs(1);
        return wall;
    }
    qint64 processId() const override { return 4242; }
    qint64 processStart(qint64 p) const override { return p == 4242 ? 77 : -1; }
};

// The journal's lines as column name -> field.
QList<QHash<QString, QString>> journalLines(const QString& file)
{
    QList<QByteArray> lines = readFile(file).split('\n');
    QList<QHash<QString, QString>> out;
    if (lines.isEmpty())
        return out;
    const QList<QByteArray> names = lines.takeFirst().trimmed().split(',');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.trimmed().split(',');
        QHash<QString, QString> row;
        for (qsizetype i = 0; i < names.size() && i < fields.size(); ++i)
            row.insert(QString::fromLatin1(names[i]), QString::fromLatin1(fields[i]));
        out << row;
    }
    return out;
}
} // namespace

class TogetherTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    FakeWall sys;

    QString ini() const { return dir.filePath("timer.ini"); }
    QString journal() const { return JournalFileNameFor(ini()); }
    QByteArray results() const
    {
        const QByteArray all = readFile(ini());
        const qsizetype at = all.indexOf("[Timer]\r\n");
        return at < 0 ? QByteArray() : all.mid(at);
    }
    void pass(qint64 ms)
    {
        sys.wall = sys.wall.addMSecs(ms);
        BoardFixture::pass(ms);
    }

    // The board's context menu as a right click opens it.
    QMenu* openMenu()
    {
        board->activateWindow();
        if (!QTest::qWaitForWindowActive(board.get()))
            return nullptr;
        const QPoint at = board->rect().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, board->mapToGlobal(at));
        QCoreApplication::sendEvent(board.get(), &e);
        if (!QTest::qWaitForWindowExposed(board->contextMenu))
            return nullptr;
        return board->contextMenu;
    }
    // Clicks an item of the open menu (a disabled one does nothing, and the
    // menu stays open: it is closed then).
    void clickItem(QAction* item)
    {
        QMenu* menu = board->contextMenu;
        QVERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        settle();
        if (menu->isVisible())
            menu->close();
        settle();
    }
    void chooseItem(QAction* item)
    {
        QVERIFY(openMenu());
        clickItem(item);
    }
    void ctrlClick(GroupBox* box, QWidget* part = nullptr)
    {
        QWidget* on = part ? part : box;
        QTest::mouseClick(on, Qt::LeftButton, Qt::ControlModifier, on->rect().center());
    }

private slots:
    void init()
    {
        sys = FakeWall();
        QFile::remove(ini());
        QFile::remove(journal());
        writeFile(ini(), kHandSetColors);
        board = newBoard(ini(), clock, true, sys);
    }
    void cleanup() { closeBoard(); }

    // Below "新增" and "关闭" as they were: a separator, "全部开始",
    // "全部停止" and "成绩" (Ctrl+R), each with a name a screen reader reads.
    void theMenu()
    {
        const QList<QAction*> items = board->contextMenu->actions();
        QCOMPARE(items.size(), 6);
        QCOMPARE(items[0], board->newGroupAction);
        QCOMPARE(items[0]->text(), QString("新增"));
        QCOMPARE(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(items[1], board->closeAction);
        QCOMPARE(items[1]->text(), QString("关闭"));
        QVERIFY(items[1]->shortcut().isEmpty());
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[3], board->startAllAction);
        QCOMPARE(items[3]->text(), QString("全部开始"));
        QCOMPARE(items[4], board->stopAllAction);
        QCOMPARE(items[4]->text(), QString("全部停止"));
        QCOMPARE(items[5], board->resultsAction);
        QCOMPARE(items[5]->text(), QString("成绩"));
        QCOMPARE(items[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

        QMenu* menu = openMenu();
        QVERIFY(menu);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(a);
        QStringList names;
        for (int i = 0; i < a->childCount(); ++i)
            if (a->child(i)->role() == QAccessible::MenuItem)
                names << a->child(i)->text(QAccessible::Name);
        QCOMPARE(names, QStringList({"新增", "关闭", "全部开始", "全部停止", "成绩"}));
        // With no group, neither command has anything to act on.
        QVERIFY(!board->startAllAction->isEnabled());
        QVERIFY(!board->stopAllAction->isEnabled());
        QVERIFY(board->resultsAction->isEnabled());
        menu->close();
    }

    // Selection x states: which groups the question names, and that those
    // (and only those) start or stop at one instant.
    void together_data()
    {
        QTest::addColumn<QString>("states");      // W waiting, R running, S stopped, one per group 3, 5, 8, 9
        QTest::addColumn<QList<int>>("selected"); // indexes into the groups
        QTest::addColumn<bool>("stop");           // 全部停止, else 全部开始
        QTest::addColumn<QString>("question");    // empty: the item is disabled
        QTest::addColumn<QList<int>>("acted");    // indexes

        QTest::newRow("all waiting, none selected: start")
            << "WWWW" << QList<int>{} << false << "开始计时:第[ 3, 5, 8, 9 ]组" << QList<int>{0, 1, 2, 3};
        QTest::newRow("mixed, none selected: start the waiting")
            << "WRSW" << QList<int>{} << false << "开始计时:第[ 3, 9 ]组" << QList<int>{0, 3};
        QTest::newRow("mixed, none selected: stop the running")
            << "RRSW" << QList<int>{} << true << "停止计时:第[ 3, 5 ]组" << QList<int>{0, 1};
        QTest::newRow("all waiting, two selected: start those")
            << "WWWW" << QList<int>{1, 3} << false << "开始计时:第[ 5, 9 ]组" << QList<int>{1, 3};
        QTest::newRow("mixed, selected: start the waiting of them")
            << "RWSW" << QList<int>{0, 1, 2} << false << "开始计时:第[ 5 ]组" << QList<int>{1};
        QTest::newRow("mixed, selected: stop the running of them")
            << "RWRR" << QList<int>{0, 1, 2} << true << "停止计时:第[ 3, 8 ]组" << QList<int>{0, 2};
        QTest::newRow("selected, none waiting: start disabled")
            << "RSWW" << QList<int>{0, 1} << false << QString() << QList<int>{};
        QTest::newRow("none running: stop disabled") << "WWSW" << QList<int>{} << true << QString() << QList<int>{};
        QTest::newRow("selected, none running: stop disabled")
            << "RWRW" << QList<int>{1, 3} << true << QString() << QList<int>{};
    }
    void together()
    {
        QFETCH(QString, states);
        QFETCH(QList<int>, selected);
        QFETCH(bool, stop);
        QFETCH(QString, question);
        QFETCH(QList<int>, acted);

        const QList<qint32> numbers{3, 5, 8, 9};
        QList<GroupBox*> boxes;
        for (qint32 n : numbers)
            boxes << add(QString::number(n));
        // Each group brought to its state by its own button, at its own time.
        for (int i = 0; i < boxes.size(); ++i) {
            if (states[i] != u'W')
                start(boxes[i]);
            pass(1300);
            if (states[i] == u'S')
                BoardFixture::stop(boxes[i]);
        }
        for (int i : selected)
            ctrlClick(boxes[i]);
        QCOMPARE(board->Selection().size(), selected.size());
        const QList<Group> before = board->Model().groups();
        const QByteArray resultsBefore = results();
        const qsizetype linesBefore = journalLines(journal()).size();
        pass(2700);

        QAction* item = stop ? board->stopAllAction : board->startAllAction;
        chooseItem(item);
        if (question.isEmpty()) {
            QVERIFY(!item->isEnabled());
            QVERIFY(openQuestions().isEmpty());
            return;
        }
        QVERIFY(item->isEnabled());
        const QList<QMessageBox*> qs = openQuestions();
        QCOMPARE(qs.size(), 1);
        QCOMPARE(qs[0]->text(), question);
        QCOMPARE(qs[0]->windowTitle(), QString("提示"));
        QCOMPARE(qs[0]->icon(), QMessageBox::Warning);
        QCOMPARE(qs[0]->defaultButton(), qs[0]->button(QMessageBox::Yes));
        pass(1000); // the counts go on while it is open; the instant is the answer's
        clock.advanceMs(450);
        sys.wall = sys.wall.addMSecs(450);
        // From the answer on, no two readings of either clock are the same:
        // one instant for all is one reading.
        const qint64 answeredNs = clock.nowNs();
        const qint64 answeredWall = sys.wall.toMSecsSinceEpoch();
        clock.stepEveryReading(1000);
        sys.ticking = true;
        answer(qs[0], true);
        clock.stepEveryReading(0);
        sys.ticking = false;
        const qint64 doneNs = clock.nowNs();
        const qint64 doneWall = sys.wall.toMSecsSinceEpoch();

        const QList<Group>& after = board->Model().groups();
        QSet<qint64> startsNs, wallMoments;
        for (int i = 0; i < boxes.size(); ++i) {
            const Group& g = after[i];
            if (!acted.contains(i)) {
                QCOMPARE(g.state, before[i].state);
                QCOMPARE(g.startNs, before[i].startNs);
                QCOMPARE(g.seconds, before[i].seconds);
                QCOMPARE(g.stopped, before[i].stopped);
                continue;
            }
            if (stop) {
                QCOMPARE(g.state, GroupState::Stopped);
                QCOMPARE(g.startNs, before[i].startNs);
                wallMoments << g.stopped.ms;
                QCOMPARE(g.seconds, before[i].secondsAt(answeredNs));
                QCOMPARE(timer(boxes[i])->Caption(), FormatTime(g.seconds));
                QCOMPARE(button(boxes[i])->text(), QString("重设"));
            } else {
                QCOMPARE(g.state, GroupState::Running);
                startsNs << g.startNs;
                wallMoments << g.started.ms;
                QCOMPARE(button(boxes[i])->text(), QString("停止"));
            }
        }
        // One reading of each clock, taken at the answer.
        QCOMPARE(wallMoments.size(), 1);
        QVERIFY(*wallMoments.begin() > answeredWall && *wallMoments.begin() <= doneWall);
        if (!stop) {
            QCOMPARE(startsNs.size(), 1);
            QVERIFY(*startsNs.begin() > answeredNs && *startsNs.begin() <= doneNs);
        }

        // The journal: a line for each group acted on, all with one time and
        // one started (stopped) moment.
        const QList<QHash<QString, QString>> lines = journalLines(journal()).mid(linesBefore);
        QCOMPARE(lines.size(), acted.size());
        QSet<QString> times, moments, slotsSeen;
        for (const auto& line : lines) {
            QCOMPARE(line.value("event"), stop ? QString("stop") : QString("start"));
            times << line.value("time");
            moments << line.value(stop ? "stopped" : "started");
            slotsSeen << line.value("slot");
        }
        QCOMPARE(times.size(), 1);
        QCOMPARE(moments.size(), 1);
        QSet<QString> actedSlots;
        for (int i : acted)
            actedSlots << QString::number(i + 1);
        QCOMPARE(slotsSeen, actedSlots);

        // timer.ini: each stop as a single stop writes it.
        if (!stop) {
            QCOMPARE(results(), resultsBefore);
            return;
        }
        for (int i : acted) {
            const QByteArray line = QByteArray::number(numbers[i]) + '=' + FormatTime(after[i].seconds).toLatin1();
            QVERIFY2(results().contains(line + "\r\n"), line.constData());
        }
    }

    // A long list is cut: the first ten, then how many in all. Thirty
    // groups started and stopped together have one start and one stop on
    // the results sheet and in its export.
    void aLongListIsCut()
    {
        for (int i = 1; i <= 30; ++i)
            board->Model().add(i, QString::number(i));
        chooseItem(board->startAllAction);
        QMessageBox* q = openQuestion("开始计时:第[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ]组…等30组");
        QVERIFY(q);
        clock.stepEveryReading(1000);
        sys.ticking = true;
        answer(q, true);
        QCOMPARE(board->Model().running(), 30);
        QSet<qint64> starts;
        for (const Group& g : board->Model().groups())
            starts << g.startNs;
        QCOMPARE(starts.size(), 1);
        pass(61000);
        chooseItem(board->stopAllAction);
        q = openQuestion("停止计时:第[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ]组…等30组");
        QVERIFY(q);
        answer(q, true);
        clock.stepEveryReading(0);
        sys.ticking = false;

        ContestResults sheet;
        ReadResultsFile(journal(), sheet);
        QCOMPARE(sheet.Rows().size(), 30);
        QSet<qint64> started, stopped;
        for (const ResultRow& row : sheet.Rows()) {
            started << row.group.started.ms;
            stopped << row.group.stopped.ms;
            QCOMPARE(row.rank, 1);
            QCOMPARE(FormatTime(row.group.seconds), QString("1:01"));
        }
        QCOMPARE(started.size(), 1);
        QCOMPARE(stopped.size(), 1);
        const QList<QByteArray> lines = ResultsCsv(sheet, 0).split('\n');
        QSet<QByteArray> csvStarted, csvStopped;
        for (const QByteArray& line : lines.mid(1, 30)) {
            csvStarted << line.split(',').value(5);
            csvStopped << line.split(',').value(6);
        }
        QCOMPARE(csvStarted.size(), 1);
        QCOMPARE(csvStopped.size(), 1);
        QVERIFY(!csvStarted.begin()->isEmpty());
    }

    // Groups whose state changed while the question was open are left as
    // they are: started or stopped by their own button, or stopped and
    // renumbered back to waiting.
    void changedWhileAskedLeftAlone()
    {
        GroupBox* b3 = add("3");
        GroupBox* b5 = add("5");
        GroupBox* b8 = add("8");
        GroupBox* b9 = add("9");
        chooseItem(board->startAllAction);
        QMessageBox* all = openQuestion("开始计时:第[ 3, 5, 8, 9 ]组");
        QVERIFY(all);
        start(b5); // by its own button
        const qint64 ownStart = groupOf(b5).startNs;
        start(b8);
        BoardFixture::stop(b8);
        renumber(b8, "8"); // waiting again, but not the group asked about
        pass(4000);
        answer(all, true);
        QCOMPARE(groupOf(b3).state, GroupState::Running);
        QCOMPARE(groupOf(b9).state, GroupState::Running);
        QCOMPARE(groupOf(b3).startNs, clock.nowNs());
        QCOMPARE(groupOf(b9).startNs, clock.nowNs());
        QCOMPARE(groupOf(b5).startNs, ownStart);
        QCOMPARE(groupOf(b8).state, GroupState::Waiting);

        pass(3000);
        chooseItem(board->stopAllAction);
        all = openQuestion("停止计时:第[ 3, 5, 9 ]组");
        QVERIFY(all);
        pass(2000);
        BoardFixture::stop(b9); // at 0:05, by its own button
        pass(2000);
        answer(all, true);
        QCOMPARE(groupOf(b3).seconds, 7);
        QCOMPARE(groupOf(b5).seconds, 11);
        QCOMPARE(groupOf(b9).seconds, 5);
        QCOMPARE(groupOf(b3).stopped, groupOf(b5).stopped);
        QVERIFY(groupOf(b9).stopped.ms < groupOf(b3).stopped.ms);
        QCOMPARE(results(), QByteArray("[Timer]\r\n8=0:00\r\n9=0:05\r\n3=0:07\r\n5=0:11\r\n"));
    }

    // Ctrl+click selects a box (and its button is not pressed); again, or
    // Escape, or a plain click on the board, unselects. The selected box
    // wears a frame and a tick; unselected it is drawn as before, pixel for
    // pixel; a screen reader hears and finds the selection.
    void selecting()
    {
        GroupBox* b3 = add("3");
        GroupBox* b5 = add("5");
        ctrlClick(b5, button(b5));
        QVERIFY(openQuestions().isEmpty()); // the button was not pressed
        QVERIFY(b5->Selected());
        ctrlClick(b5, button(b5));
        QVERIFY(!b5->Selected());

        const QImage plain = b3->grab().toImage();
        ctrlClick(b3);
        QVERIFY(b3->Selected());
        QCOMPARE(board->Selection(), QList<int>{1});
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b3);
        QCOMPARE(a->text(QAccessible::Name), QString("第3组 已选"));
        QVERIFY(a->state().selectable);
        QVERIFY(a->state().selected);
        const QImage marked = b3->grab().toImage();
        QVERIFY(marked != plain);
        QCOMPARE(marked.pixelColor(0, 90), QColor(Qt::black)); // the frame, black outside
        QCOMPARE(marked.pixelColor(2, 90), QColor(Qt::white)); // and white inside
        QCOMPARE(marked.pixelColor(113, 60), plain.pixelColor(113, 60));

        ctrlClick(b5, b5->timerLabel());
        QCOMPARE(board->Selection(), QList<int>({1, 2}));
        ctrlClick(b5);
        QCOMPARE(board->Selection(), QList<int>{1});
        QCOMPARE(QAccessible::queryAccessibleInterface(b5)->text(QAccessible::Name), QString("第5组"));
        QVERIFY(!QAccessible::queryAccessibleInterface(b5)->state().selected);

        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        QTest::keyClick(board.get(), Qt::Key_Escape);
        QVERIFY(board->Selection().isEmpty());
        QCOMPARE(b3->grab().toImage(), plain);

        ctrlClick(b3);
        QTest::mouseClick(board.get(), Qt::LeftButton, {}, QPoint(board->width() - 5, board->height() - 5));
        QVERIFY(board->Selection().isEmpty());
        QCOMPARE(b3->grab().toImage(), plain);

        // A box hidden for good leaves the selection.
        start(b3);
        BoardFixture::stop(b3);
        ctrlClick(b3);
        renumber(b3, "0");
        QVERIFY(board->Selection().isEmpty());
    }

    // "成绩" opens what the start-up gives it (the results window).
    void resultsItem()
    {
        int opened = 0;
        board->SetShowResults([&opened] { ++opened; });
        chooseItem(board->resultsAction);
        QCOMPARE(opened, 1);
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        QTest::keyClick(board.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(opened, 2);
        board->SetShowResults({});
        QVERIFY(!board->resultsAction->isEnabled());
    }
};

KELVO_TEST_MAIN(TogetherTest)
#include "tst_together.moc"
