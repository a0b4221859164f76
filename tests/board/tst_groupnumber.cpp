// A group by its number: digits typed on the board show in its corner, and
// Enter presses that group's button (the question a click asks); Escape,
// a pause or Backspace take them back; a number on no box says so. Keys
// the board had before (Ctrl+N, Tab, Space, Enter on a focused button) keep
// doing what they did when nothing is typed.
#include "support/TestSupport.h"

#include <QAccessible>

using namespace support;

class GroupNumberTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;

    QString ini() const { return dir.filePath("timer.ini"); }

    void activate()
    {
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
    }
    // Keys as the window system delivers them: to the focus widget.
    void type(const QString& keys)
    {
        for (QChar c : keys)
            QTest::keyClick(board->windowHandle(), c.toLatin1());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(board->windowHandle(), k, m); }
    QString corner() const
    {
        return board->typedNumberLabel->isVisible() ? board->typedNumberLabel->text() : QString();
    }
    // The corner's timer comes due (as QTimer delivers it), at the clock's now.
    void cornerTimerFires()
    {
        QVERIFY(board->typedNumberTimer->isActive());
        QTimerEvent e(board->typedNumberTimer->timerId());
        QCoreApplication::sendEvent(board->typedNumberTimer, &e);
    }

private slots:
    void init() { openBoard(ini()); }
    void cleanup() { closeBoard(); }

    // Typed digits, then Enter: the group's own question, as a click asks it.
    void enterPresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("question"); // empty: none; the corner says so
        QTest::addColumn<QString>("cornerAfter");
        QTest::addColumn<int>("focusSlot"); // the box whose button has the focus while typing; 0: none
        QTest::newRow("a waiting group: its start question") << "17" << startQuestion(17) << "" << 0;
        QTest::newRow("a running group: its stop question") << "5" << stopQuestion(5) << "" << 0;
        QTest::newRow("leading zeros: the number") << "0017" << startQuestion(17) << "" << 0;
        QTest::newRow("the 30th group, out of the first rows") << "30" << startQuestion(30) << "" << 0;
        QTest::newRow("a number on no box") << "99"
                                            << ""
                                            << "没有第99组" << 0;
        QTest::newRow("larger than any group number") << "99999999999"
                                                      << ""
                                                      << "没有第9999999999组" << 0;
        QTest::newRow("typed while another box's button has the focus") << "17" << startQuestion(17) << "" << 3;
        QTest::newRow("a duplicate number: the waiting box, not the stopped one") << "8" << startQuestion(8) << "" << 0;
    }
    void enterPresses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, question);
        QFETCH(QString, cornerAfter);
        QFETCH(int, focusSlot);
        // Groups 1 .. 30 with 17 waiting, 5 running, and an 8 stopped before
        // a second 8 that waits.
        for (int i = 1; i <= 30; ++i)
            board->Model().add(i == 9 ? 8 : i, QString::number(i == 9 ? 8 : i));
        board->Model().start(5);
        board->Model().start(8);
        board->Model().stop(8);
        settle();
        activate();
        if (focusSlot) {
            button(board->BoxOf(focusSlot))->setFocus();
            QVERIFY(button(board->BoxOf(focusSlot))->hasFocus());
        }
        type(typed);
        const QString shown = typed.left(BoardWindow::TypedNumberDigits);
        QCOMPARE(corner(), QString("组号 ") + shown);
        QCOMPARE(board->typedNumberLabel->accessibleName(), QString("组号 ") + shown);
        QCOMPARE(board->TypedNumber(), shown);
        QVERIFY(openQuestions().isEmpty());
        key(Qt::Key_Return);
        settle();
        QCOMPARE(corner(), cornerAfter);
        QCOMPARE(board->TypedNumber(), QString());
        if (question.isEmpty()) {
            QVERIFY(openQuestions().isEmpty());
            QVERIFY(openQuestion(startQuestion(focusSlot)) == nullptr);
            return;
        }
        QCOMPARE(openQuestions().size(), 1);
        QMessageBox* q = openQuestion(question);
        QVERIFY(q);
        // The box it is for holds the focus now, as after a click on it.
        const int slot = question == startQuestion(8) ? 9 : typed.toInt();
        QCOMPARE(board->focusWidget(), button(board->BoxOf(slot)));
        answer(q, true);
        QCOMPARE(board->Model().group(slot)->state,
                 question.startsWith("开始") ? GroupState::Running : GroupState::Stopped);
        QCOMPARE(board->Model().group(8)->state, GroupState::Stopped); // the stopped 8 untouched
    }

    // Escape, Backspace and a pause take the digits back.
    void clearing()
    {
        add("12");
        add("1");
        activate();
        type("12");
        QCOMPARE(corner(), QString("组号 12"));
        key(Qt::Key_Escape);
        QCOMPARE(corner(), QString());
        QCOMPARE(board->focusWidget(), button(board->BoxOf(1)));
        key(Qt::Key_Return); // nothing typed any more: the focused button's, as always
        answer(openQuestion(startQuestion(12)), false);
        activate();

        type("12");
        key(Qt::Key_Backspace);
        QCOMPARE(corner(), QString("组号 1"));
        key(Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(openQuestion(startQuestion(1)));
        answer(openQuestion(startQuestion(1)), false);
        activate();
        button(board->BoxOf(1))->setFocus();

        // The pause: TypedNumberMs after the last key on the board's clock.
        type("1");
        clock.advanceMs(2000);
        type("2");
        clock.advanceMs(2500);
        cornerTimerFires(); // early for the clock: the corner stays
        QCOMPARE(corner(), QString("组号 12"));
        clock.advanceMs(500);
        cornerTimerFires();
        QCOMPARE(corner(), QString());
        QVERIFY(!board->typedNumberTimer->isActive());
        key(Qt::Key_Return); // the focused button's again
        QCOMPARE(openQuestions().size(), 1);
        answer(openQuestion(startQuestion(12)), false);
        activate();

        // A key after the pause starts afresh, even before the timer is seen.
        type("1");
        clock.advanceMs(3000);
        type("2");
        QCOMPARE(corner(), QString("组号 2"));
        key(Qt::Key_Escape);

        // "没有第7组" goes the same ways.
        type("7");
        key(Qt::Key_Return);
        QCOMPARE(corner(), QString("没有第7组"));
        QCOMPARE(board->typedNumberLabel->accessibleName(), QString("没有第7组"));
        key(Qt::Key_Escape);
        QCOMPARE(corner(), QString());
        QVERIFY(openQuestions().isEmpty());
    }

    // The corner is a child a screen reader finds on the board.
    void screenReaderFindsTheCorner()
    {
        add("4");
        activate();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(board.get());
        const auto names = [a] {
            QStringList n;
            for (int i = 0; i < a->childCount(); ++i)
                n << a->child(i)->text(QAccessible::Name);
            return n;
        };
        QCOMPARE(names(), QStringList{"第4组"});
        type("4");
        QCOMPARE(names(), QStringList({"第4组", "组号 4"}));
        key(Qt::Key_Escape);
        QCOMPARE(names(), QStringList{"第4组"});
    }

    // With nothing typed the keys do what they did: Enter and Space press
    // the focused button, Tab moves on, Ctrl+N adds; digits with Ctrl or Alt
    // are not typing.
    void keysOfTheBoardUnchanged()
    {
        GroupBox* b1 = add("1");
        GroupBox* b2 = add("2");
        activate();
        button(b1)->setFocus();
        key(Qt::Key_Return);
        QVERIFY(openQuestion(startQuestion(1)));
        answer(openQuestion(startQuestion(1)), false);
        activate();
        key(Qt::Key_Tab);
        QCOMPARE(board->focusWidget(), button(b2));
        key(Qt::Key_Space);
        QVERIFY(openQuestion(startQuestion(2)));
        answer(openQuestion(startQuestion(2)), false);
        activate();
        QTest::keyClick(board->windowHandle(), Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(board->windowHandle(), Qt::Key_1, Qt::AltModifier);
        QCOMPARE(corner(), QString());
        auto seen = answerInput("3");
        key(Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(seen->shown);
        QCOMPARE(board->GroupCount(), 3);
        activate();

        // Digits, then Enter on a focused button: the typed number's, not the
        // button's; the next Enter is the button's again.
        button(b1)->setFocus();
        type("2");
        key(Qt::Key_Return);
        QVERIFY(openQuestion(startQuestion(2)));
        QVERIFY(!openQuestion(startQuestion(1)));
        answer(openQuestion(startQuestion(2)), false);
        activate();
        button(b1)->setFocus();
        key(Qt::Key_Return);
        QVERIFY(openQuestion(startQuestion(1)));
        answer(openQuestion(startQuestion(1)), false);
    }
};

KELVO_TEST_MAIN(GroupNumberTest)
#include "tst_groupnumber.moc"
