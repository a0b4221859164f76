// The board as a desktop program: what a screen reader sees of it, the
// screen kept awake while groups count, questions that only Yes or No end,
// keyboard use of the box buttons, and the options dialog's place.
#include "support/FakeScreenSaver.h"
#include "support/TestSupport.h"

#include "session/IdleInhibitor.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"
#include "widgets/ScreenColor.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace support;

namespace {

// Returns the interface Qt builds for the object, or null when it has none.
QAccessibleInterface* accessible(QObject* o)
{
    return QAccessible::queryAccessibleInterface(o);
}

// Every object in the accessible tree below iface.
void collect(QAccessibleInterface* iface, QList<QObject*>& out)
{
    // Depth first: each child's object is added before that child's own subtree. Null children are
    // skipped rather than walked.
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        out << child->object();
        collect(child, out);
    }
}

} // namespace

// Each test gets a fresh board from openBoard in init, and closeBoard removes it in cleanup. The
// private bus lives for the whole test case.
class DesktopTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    // Made once in initTestCase and reset in cleanupTestCase. Tests that need the fake screen
    // saver start it themselves, and cleanup stops it again.
    std::unique_ptr<PrivateSessionBus> bus;

    QString ini() const { return dir.filePath("timer.ini"); }

    // The cookies the fake screen saver holds. With no service running, the set is empty, so
    // checks read as nothing held instead of touching a null service.
    QSet<uint> held() const { return bus->Service() ? bus->Service()->Held() : QSet<uint>(); }

private slots:
    void initTestCase()
    {
        // The board asks the session bus for the screen saver: make that a
        // private bus before anything opens it.
        bus = std::make_unique<PrivateSessionBus>();
        // The address is only exported if the bus started. Otherwise the board's default session
        // bus is left in place, and the tests that need the bus skip themselves.
        if (bus->Started())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8());
    }
    void init() { openBoard(ini()); }
    // The board is closed first, and only then is the service stopped, so the next test begins
    // with no service and nothing held.
    void cleanup()
    {
        closeBoard();
        if (bus)
            bus->StopService();
    }
    void cleanupTestCase() { bus.reset(); }

    // ---- what a screen reader sees ----

    void accessibleNames_data()
    {
        // boxIndex picks one of the three boxes that accessibleNames adds, in the order 7, 007,
        // 123.
        QTest::addColumn<int>("boxIndex");
        QTest::addColumn<QString>("part"); // box, time, button, number
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // Only the button has a description, and it carries the group's name. The 007 rows expect
        // 第7组 and 组号 7, the same as for 7.
        QTest::newRow("box 7") << 0 << "box" << int(QAccessible::Grouping) << "第7组"
                               << "";
        QTest::newRow("time 7") << 0 << "time" << int(QAccessible::StaticText) << "0:00"
                                << "";
        QTest::newRow("button 7") << 0 << "button" << int(QAccessible::Button) << "开始"
                                  << "第7组";
        QTest::newRow("number 7") << 0 << "number" << int(QAccessible::StaticText) << "组号 7"
                                  << "";
        QTest::newRow("box 007") << 1 << "box" << int(QAccessible::Grouping) << "第7组"
                                 << "";
        QTest::newRow("number 007") << 1 << "number" << int(QAccessible::StaticText) << "组号 7"
                                    << "";
        QTest::newRow("box 123") << 2 << "box" << int(QAccessible::Grouping) << "第123组"
                                 << "";
        QTest::newRow("button 123") << 2 << "button" << int(QAccessible::Button) << "开始"
                                    << "第123组";
    }
    void accessibleNames()
    {
        QFETCH(int, boxIndex);
        QFETCH(QString, part);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        // The order of these calls fixes what boxIndex 0, 1 and 2 refer to.
        add("7");
        add("007");
        add("123");
        GroupBox* box = board->Boxes().at(boxIndex);
        // Any part other than box, time or button falls through to the number label.
        QObject* target = part == "box" ? static_cast<QObject*>(box)
            : part == "time"            ? static_cast<QObject*>(timer(box))
            : part == "button"          ? static_cast<QObject*>(button(box))
                                        : static_cast<QObject*>(box->numberLabel());
        QAccessibleInterface* iface = accessible(target);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->text(QAccessible::Description), description);
        // It hangs in the tree under its box, and the box under the board.
        QAccessibleInterface* boardIface = accessible(board.get());
        QList<QObject*> tree;
        // Walks the whole subtree, so the target is found however deeply it hangs.
        collect(boardIface, tree);
        QVERIFY(tree.contains(target));
    }

    void boardTreeHoldsOnlyTheShownGroups()
    {
        GroupBox* a = add("7");
        GroupBox* b = add("8");
        QAccessibleInterface* iface = accessible(board.get());
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), QString("Kelvo并发计时器"));
        // One child per box and nothing more at this level.
        QCOMPARE(iface->childCount(), 2);
        QCOMPARE(iface->child(0)->object(), a);
        QCOMPARE(iface->indexOfChild(accessible(b)), 1);
        QList<QObject*> tree;
        collect(iface, tree);
        for (QObject* o : tree)
            QVERIFY2(!qobject_cast<GridLine*>(o), "a grid line is in the tree");
        // Each box counts itself plus its time, button and number: four objects per box, eight in
        // all.
        QCOMPARE(tree.size(), 2 * 4); // two boxes, three parts each

        // A box hidden for good leaves the tree.
        start(a);
        stop(a);
        renumber(a, "0");
        QVERIFY(a->isHidden());
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), b);
    }

    void renumberRenamesTheGroup()
    {
        GroupBox* box = add("7");
        start(box);
        stop(box);
        // A negative number is taken as it is and appears unchanged in every name. The button is
        // back to its start text after the reset.
        renumber(box, "-3");
        QCOMPARE(accessible(box)->text(QAccessible::Name), QString("第-3组"));
        QCOMPARE(accessible(box->numberLabel())->text(QAccessible::Name), QString("组号 -3"));
        QCOMPARE(accessible(button(box))->text(QAccessible::Name), QString("开始"));
        QCOMPARE(accessible(button(box))->text(QAccessible::Description), QString("第-3组"));
    }

    void timeIsReadAsShownAndToldOnlyWhenItStops()
    {
        GroupBox* box = add("7");
        QAccessibleInterface* time = accessible(timer(box));
        // The spy counts announcements to a screen reader, as distinct from the name a reader can
        // query at any time.
        QSignalSpy told(timer(box), &AALabel::CaptionAnnounced);

        start(box);
        // Five steps of one second each, so the caption reads 0:05.
        for (int s = 0; s < 5; ++s)
            pass(1000);
        QCOMPARE(time->text(QAccessible::Name), QString("0:05")); // read on demand
        QCOMPARE(told.size(), 0);                                 // not told every second
        QCOMPARE(accessible(button(box))->text(QAccessible::Name), QString("停止"));

        // The extra 300 ms leave the caption at 0:05 when the group stops.
        clock.advanceMs(300);
        stop(box);
        QCOMPARE(told.size(), 1); // told the final time once
        // The signal's first argument is the caption announced.
        QCOMPARE(told.at(0).at(0).toString(), QString("0:05"));
        QCOMPARE(time->text(QAccessible::Name), QString("0:05"));

        // Renumbering resets the time, which counts as a second announcement.
        renumber(box, "8");
        QCOMPARE(told.size(), 2); // and the 0:00 of the reset
        QCOMPARE(told.at(1).at(0).toString(), QString("0:00"));
        QCOMPARE(time->text(QAccessible::Name), QString("0:00"));
    }

    // The expected value is a colour name where the field names the colour, and otherwise its
    // #RRGGBB form. The button-face row is built from clBtnFace, so it follows that colour's
    // value.
    void colorFieldsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("value");
        QTest::newRow("背景色") << "背景色" << int(RgbColor(0xFF, 0, 0)) << "红色";
        QTest::newRow("小框底色") << "小框底色" << int(RgbColor(0x12, 0x34, 0x56)) << "#123456";
        QTest::newRow("网格颜色") << "网格颜色" << int(RgbColor(0, 0, 0)) << "黑色";
        QTest::newRow("序号颜色") << "序号颜色" << int(RgbColor(0xFF, 0xFF, 0xFF)) << "白色";
        QTest::newRow("计时颜色") << "计时颜色" << int(clBtnFace) << ToQColor(clBtnFace).name().toUpper();
        QTest::newRow("非计时颜色") << "非计时颜色" << int(RgbColor(0xCC, 0x99, 0xFF)) << "淡紫";
    }
    void colorFieldsAreNamedByTheirLabels()
    {
        QFETCH(QString, label);
        QFETCH(int, colour);
        QFETCH(QString, value);
        BoardColors colors;
        // The dialog gets a file of its own, so the board's timer.ini stays untouched.
        OptionsDialog dialog(dir.filePath("options.ini"), colors);
        ColorEdit* field = nullptr;
        // The field is reached through its label's buddy. This also proves that each label is tied
        // to its field, which is where the accessible name is expected to come from.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == label)
                field = qobject_cast<ColorEdit*>(l->buddy());
        QVERIFY(field);
        // The colour must be set before the value is read, since the value names the current
        // selection.
        field->SetSelectedColor(colour);
        QAccessibleInterface* iface = accessible(field);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), label);
        QCOMPARE(iface->text(QAccessible::Value), value);
    }

    // ---- the screen kept awake ----

    void screenKeptAwakeWhileAnyGroupCounts()
    {
        if (!bus->Started())
            QSKIP("dbus-daemon is not installed or did not start: no private session bus");
        // Without the fake service, held() stays empty and every check below would pass for the
        // wrong reason.
        QVERIFY(bus->StartService());
        GroupBox* a = add("1");
        GroupBox* b = add("2");
        // A short wait lets any request made while the boxes were added arrive before the check.
        QTest::qWait(50);
        QVERIFY(held().isEmpty()); // nothing counts yet

        start(a);
        // The hold goes over the bus, so the check waits for it instead of reading at once.
        QTRY_COMPARE(held().size(), 1);
        QCOMPARE(bus->Service()->Calls(), QStringList{"Inhibit Kelvo并发计时器 计时进行中"});
        // The cookie is kept so the check can show that starting b and stopping a keeps this same
        // hold, and makes no second Inhibit call.
        const uint cookie = *held().begin();
        start(b);
        stop(a); // b still counts
        QTest::qWait(50);
        QCOMPARE(held(), QSet<uint>{cookie});
        QCOMPARE(bus->Service()->Calls().size(), 1);

        stop(b); // the last one
        // Only the last group to stop gives the hold back.
        QTRY_VERIFY(held().isEmpty());
        QCOMPARE(board->CountingGroups(), 0);
    }

    void screenReleasedWhenTheBoardCloses()
    {
        if (!bus->Started())
            QSKIP("dbus-daemon is not installed or did not start: no private session bus");
        QVERIFY(bus->StartService());
        GroupBox* a = add("1");
        start(a);
        QTRY_COMPARE(held().size(), 1);
        QSignalSpy closed(board.get(), &BoardWindow::Closed);
        board->close();
        answer(openQuestion("请先检查计时是否全部停止，确认退出？"), true);
        QCOMPARE(closed.size(), 1);
        QVERIFY(held().isEmpty()); // given back as the board closed, not later
        // Closing the board gives back the hold, but it does not stop the group's timer.
        QCOMPARE(timer(a)->Status(), CountUpStatus::Counting);
    }

    void withoutTheServiceTimingGoesOnSilently()
    {
        if (!bus->Started())
            QSKIP("dbus-daemon is not installed or did not start: no private session bus");
        // No service is started here. Any warning about the bus, the screen saver or inhibiting
        // fails the test, so the missing service must go unreported.
        QTest::failOnWarning(QRegularExpression("(?i)d-?bus|screen ?saver|inhibit"));
        GroupBox* a = add("1");
        start(a);
        QTest::qWait(100);
        // No hold is taken, yet the count goes on to 0:03 below.
        QVERIFY(!board->Inhibitor()->Holding());
        pass(3000);
        QCOMPARE(timer(a)->Caption(), QString("0:03"));
        stop(a);
    }

    // ---- questions ----

    void questionStaysAboveTheBoardWhichStaysUsable()
    {
        GroupBox* a = add("1");
        GroupBox* b = add("2");
        start(a);
        press(b);
        // a is counting and b has been pressed, so b's start question is open.
        QMessageBox* q = openQuestion(startQuestion(2));
        QVERIFY(q);
        QVERIFY(q->windowHandle());
        // The transient parent keeps the question above the board's window. It has no QObject
        // owner and is not modal.
        QCOMPARE(q->windowHandle()->transientParent(), board->windowHandle());
        QVERIFY(!q->parent()); // no owner
        QCOMPARE(q->windowModality(), Qt::NonModal);
        QVERIFY(board->isEnabled());
        QVERIFY(!QApplication::activeModalWidget());
        pass(2000);
        QCOMPARE(timer(a)->Caption(), QString("0:02")); // counts go on
        press(a);                                       // and the board takes clicks
        // A second question can open while the first is still waiting.
        QVERIFY(openQuestion(stopQuestion(1)));
        // The & mnemonic markers are removed before the texts are compared.
        QCOMPARE(q->button(QMessageBox::Yes)->text().remove('&'), QString("是(Y)"));
        QCOMPARE(q->button(QMessageBox::No)->text().remove('&'), QString("否(N)"));
    }

    void onlyYesOrNoEndsAQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close box";
        QTest::newRow("close()") << "close";
    }
    void onlyYesOrNoEndsAQuestion()
    {
        QFETCH(QString, how);
        GroupBox* a = add("1");
        press(a);
        QMessageBox* q = openQuestion(startQuestion(1));
        QVERIFY(q);
        // The question has no close button in its title bar.
        QVERIFY(!(q->windowFlags() & Qt::WindowCloseButtonHint));
        if (how == "escape") {
            QTest::keyClick(q, Qt::Key_Escape);
        } else if (how == "close box") {
            QCloseEvent fromWindowSystem; // what the title bar's close box sends
            QCoreApplication::sendEvent(q->windowHandle(), &fromWindowSystem);
        } else {
            // QWidget::close() returns false when the close is refused.
            QVERIFY(!q->close());
        }
        // A QPointer becomes null if the question is deleted, so the check can tell a hidden
        // question from a destroyed one.
        QPointer<QMessageBox> still(q);
        settle();
        QVERIFY2(still && still->isVisible(), "the question went away");
        // The same object is still the open question for group 1.
        QCOMPARE(openQuestion(startQuestion(1)), q);
        QCOMPARE(timer(a)->Status(), CountUpStatus::Waiting);
        // Only No, or Yes, ends it. Afterwards no question is open and the group has not started.
        answer(q, false);
        QVERIFY(!openQuestion(startQuestion(1)));
        QCOMPARE(timer(a)->Status(), CountUpStatus::Waiting);
    }

    // A double-click on a box's button: the first click asks, and the second
    // lands on the question where its 是 lies over the button (as it does
    // when the question opens in the middle of some screens). The question
    // takes no answer in its first 0.4 s, so the group is not started
    // unseen; a click there once it has been seen answers it.
    void aDoubleClickOnABoxButtonStartsNothing()
    {
        // Eight groups are added through the model and the ninth by add, so it sits in slot 9.
        for (int i = 1; i <= 8; ++i)
            board->Model().add(i, QString::number(i));
        GroupBox* ninth = add("9");
        QCOMPARE(ninth->slot(), 9);
        // The button's centre in screen coordinates; both clicks go to this one point.
        const QPoint at = button(ninth)->mapToGlobal(button(ninth)->rect().center());
        // A click as the window system delivers it: to the window on top
        // at that point of the screen.
        const auto pressAndRelease = [&](QWindow* w) {
            // The point is mapped into whichever window is given, so the same screen spot is hit
            // in the board or in the question.
            QTest::mousePress(w, Qt::LeftButton, {}, w->mapFromGlobal(at));
            QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(at));
        };
        pressAndRelease(board->windowHandle());
        QPointer<QMessageBox> q = openQuestion(startQuestion(9));
        QVERIFY(q);
        QVERIFY(QTest::qWaitForWindowExposed(q));
        QAbstractButton* yes = q->button(QMessageBox::Yes);
        // Moves the question by the offset between its Yes centre and the button, so Yes lies
        // exactly over the button. QTRY allows for the move taking effect later.
        q->move(q->pos() + at - yes->mapToGlobal(yes->rect().center()));
        QTRY_COMPARE(yes->mapToGlobal(yes->rect().center()), at);
        // The question is now the top window at that point, so the second click reaches it and not
        // the board.
        QCOMPARE(QGuiApplication::topLevelAt(at), q->windowHandle());

        // 150 ms after the question showed, inside its 0.4 s of deafness, so the click is ignored.
        // stateOf stays 1 and the timer stays Waiting.
        pass(150); // the second click of the double-click
        pressAndRelease(q->windowHandle());
        settle();
        QVERIFY2(q, "the second click answered the question");
        QCOMPARE(openQuestion(startQuestion(9)), q.data());
        QCOMPARE(stateOf(ninth), 1);
        QCOMPARE(timer(ninth)->Status(), CountUpStatus::Waiting);

        // 150 + 400 = 550 ms since the question showed, past 0.4 s, so the same click now answers
        // Yes.
        pass(400); // seen: a click answers
        pressAndRelease(q->windowHandle());
        QTRY_VERIFY(!openQuestion(startQuestion(9)));
        QCOMPARE(stateOf(ninth), 2);
        QCOMPARE(timer(ninth)->Status(), CountUpStatus::Counting);
    }

    void keysAnswerAQuestion_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("starts");
        QTest::newRow("Y") << int(Qt::Key_Y) << int(Qt::NoModifier) << true;
        QTest::newRow("N") << int(Qt::Key_N) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+Y") << int(Qt::Key_Y) << int(Qt::AltModifier) << true;
        QTest::newRow("Alt+N") << int(Qt::Key_N) << int(Qt::AltModifier) << false;
        QTest::newRow("Enter (Yes is the default)") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    }
    void keysAnswerAQuestion()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, starts);
        GroupBox* a = add("1");
        press(a);
        QMessageBox* q = openQuestion(startQuestion(1));
        QVERIFY(q);
        q->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(q));
        // 500 ms is past the 0.4 s during which the question ignores keys.
        pass(500); // the operator has seen it: it takes keys 0.4 s after it shows
        // Key and modifiers are stored as ints in the data and cast back here.
        QTest::keyClick(q, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!openQuestion(startQuestion(1)));
        QCOMPARE(timer(a)->Status(), starts ? CountUpStatus::Counting : CountUpStatus::Waiting);
    }

    // ---- keyboard on the board ----

    void keysPressTheFocusedBoxButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysPressTheFocusedBoxButton()
    {
        QFETCH(int, key);
        add("1");
        GroupBox* b = add("2");
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        // At most four Tabs move the focus to b's button. Each Tab goes to the focused widget, or
        // to the board when nothing has focus.
        for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != button(b); ++tabs)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : board.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(b));
        const QImage focused = button(b)->grab().toImage();
        // Keypad Enter is sent with KeypadModifier, as a real keypad sends it.
        const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(button(b), Qt::Key(key), mods);
        QTRY_VERIFY(openQuestion(startQuestion(2)));
        // Only the focused button acts, so one question opens and not one per box.
        QCOMPARE(openQuestions().size(), 1); // the focused box's question only

        // The focus mark: a dotted frame inside the bevel, gone without the focus.
        board->activateWindow();
        // Taking the focus away gives the picture to compare with.
        button(b)->clearFocus();
        const QImage unfocused = button(b)->grab().toImage();
        // The row compared is the top of a rectangle inset 3 pixels at top-left and 4 at
        // bottom-right. For a button 80 wide, that row runs from x 3 to 75, 73 pixels, so more
        // than 24 must differ.
        const QRect inner = button(b)->rect().adjusted(3, 3, -4, -4);
        int marked = 0;
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (focused.pixelColor(x, inner.top()) != unfocused.pixelColor(x, inner.top()))
                ++marked;
        QVERIFY2(marked > inner.width() / 3, qPrintable(QString("%1 marked pixels").arg(marked)));
    }

    // ---- the options dialog ----

    void optionsDialogFrameIsCentred()
    {
        QRect frame, client;
        QRect screen;
        // The lambda is handed the OptionsDialog that StartBoard opens. It records the frame,
        // client area and screen, then presses OK so StartBoard can go on.
        whenModal<OptionsDialog>([&](OptionsDialog* dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            frame = dialog->frameGeometry();
            client = dialog->geometry();
            screen = dialog->screen()->geometry();
            dialog->okButton->click();
        });
        // A second board starts on the same ini file, with empty strings for the other two places.
        const auto second = StartBoard(ResultsPlace{QString(), ini(), QString()}, clock);
        QVERIFY(frame.isValid());
        // If the frame equals the client area, the centring checks below would not tell the frame
        // from the client, so the test refuses to pass on such a platform.
        QVERIFY2(frame != client, "no frame to count: the test platform gives none");
        // It is the frame, not the client area, that must have equal margins, to within the one
        // pixel that halving loses.
        QVERIFY(qAbs((frame.left() - screen.left()) - (screen.right() - frame.right())) <= 1);
        QVERIFY(qAbs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())) <= 1);
    }
};

KELVO_TEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
