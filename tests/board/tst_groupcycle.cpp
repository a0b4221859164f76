/*
 * Drives group boxes on a board opened over a temporary timer.ini through their cycle: a press on
 * a waiting box asks a start question, a yes starts its count-up label, a press on a counting box
 * asks a stop question, a yes stops it and writes "group=m:ss" under [Timer], and a press on a
 * stopped box asks for a new group number. The fixture's pass and clock move a simulated clock, so
 * captions are checked at exact seconds. The questions are not application-modal, so tests answer
 * them later, out of order or after using other boxes. Other cases cover refused answers,
 * duplicate numbers, renumber parsing, hiding by 0 and a refused write.
 */
#include "support/TestSupport.h"

#include "widgets/CountUpLabel.h"
#include "widgets/ScreenColor.h"

#include <QLabel>

#include <sys/stat.h>

using namespace support;

namespace {
// Font colours the label must show: kIng while counting, kWait while waiting or stopped, compared
// through ToQColor with FontColor.
constexpr Color kIng = 65280, kWait = 65535;

} // namespace

class GroupCycleTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    using BoardFixture::renumber; // beside the test slot of that name

    QString ini() const { return dir.filePath("timer.ini"); }
    // Cuts the file at the "[Timer]" header so the colour section before it drops out; with no
    // header the result is empty, so a run that stored no time compares equal to QByteArray().
    QByteArray results() const
    {
        const QByteArray all = readFile(ini());
        const qsizetype at = all.indexOf("[Timer]\r\n");
        return at < 0 ? QByteArray() : all.mid(at);
    }

private slots:
    void init() { openBoard(ini()); }
    void cleanup() { closeBoard(); }

    void wholeCycle()
    {
        GroupBox* box = add("7");
        press(box);
        QMessageBox* q = openQuestion(startQuestion(7));
        QVERIFY(q);
        // The question names the group, is a warning with Yes as default, and no modal widget is
        // active while it is open, so the rest of the board stays usable.
        QCOMPARE(q->text(), QString("开始计时:第[ 7 ]组"));
        QCOMPARE(q->windowTitle(), QString("提示"));
        QCOMPARE(q->icon(), QMessageBox::Warning);
        QCOMPARE(q->defaultButton(), q->button(QMessageBox::Yes));
        QVERIFY(!QApplication::activeModalWidget());
        answer(q, true);
        QCOMPARE(timer(box)->Status(), CountUpStatus::Counting);
        QCOMPARE(timer(box)->FontColor(), ToQColor(kIng));
        QCOMPARE(button(box)->text(), QString("停止"));
        // stateOf reads 1 while waiting, 2 while counting and 3 once stopped, matching the Status
        // and button text checked beside it.
        QCOMPARE(stateOf(box), 2);

        // 725000 ms is 12 min 5 s, shown as "12:05".
        pass(725000);
        QCOMPARE(timer(box)->Caption(), QString("12:05"));
        press(box);
        q = openQuestion(stopQuestion(7));
        QVERIFY(q);
        pass(2000); // the count goes on while the question is open
        QCOMPARE(timer(box)->Caption(), QString("12:07"));
        clock.advanceMs(1600); // and up to the answer, however late the tick
        answer(q, true);
        QCOMPARE(timer(box)->Status(), CountUpStatus::Stopped);
        // 725 s + 2 s + 1.6 s = 728.6 s, shown as 12:08: the time is taken when the answer comes
        // and shown in whole seconds.
        QCOMPARE(timer(box)->Caption(), QString("12:08"));
        QCOMPARE(timer(box)->FontColor(), ToQColor(kWait));
        QCOMPARE(button(box)->text(), QString("重设"));
        QCOMPARE(stateOf(box), 3);
        // The stop rewrites the whole file: the hand-set colour section, then the [Timer] line,
        // all with CRLF endings.
        QCOMPARE(readFile(ini()), kHandSetColors + "[Timer]\r\n7=12:08\r\n");

        // The reply must be set up before the press, since a press on a stopped box opens the
        // number dialog at once; seen records what that dialog showed.
        auto seen = answerInput("8");
        press(box);
        QVERIFY(seen->shown);
        QCOMPARE(seen->caption, QString("请输入新的组号"));
        QCOMPARE(seen->prompt, QString("输入为0则隐藏且不可恢复"));
        QCOMPARE(seen->initialText, QString());
        QVERIFY(seen->boardBlocked);
        QCOMPARE(numberOf(box), 8);
        QCOMPARE(number(box), QString("8"));
        QCOMPARE(timer(box)->Group(), 8);
        QCOMPARE(timer(box)->Caption(), QString("0:00"));
        QCOMPARE(timer(box)->Status(), CountUpStatus::Waiting);
        QCOMPARE(timer(box)->FontColor(), ToQColor(kWait));
        QCOMPARE(button(box)->text(), QString("开始"));
        QCOMPARE(stateOf(box), 1);

        // start and stop press the box and answer yes in one step.
        start(box); // the question names group 8
        pass(3000);
        stop(box);
        // Group 7's line stays after the renumber and group 8's time follows it.
        QCOMPARE(results(), QByteArray("[Timer]\r\n7=12:08\r\n8=0:03\r\n"));
    }

    void noChangesNothing()
    {
        GroupBox* box = add("3");
        press(box);
        // A no leaves the box waiting, and the label does not count while time passes.
        answer(openQuestion(startQuestion(3)), false);
        QCOMPARE(stateOf(box), 1);
        QCOMPARE(button(box)->text(), QString("开始"));
        QCOMPARE(timer(box)->Status(), CountUpStatus::Waiting);
        pass(2000);
        QCOMPARE(timer(box)->Caption(), QString("0:00"));

        start(box);
        pass(5000);
        press(box);
        // A no to the stop keeps the count going: 5 s before the press plus 1 s after gives 0:06,
        // and nothing is written.
        answer(openQuestion(stopQuestion(3)), false);
        QCOMPARE(stateOf(box), 2);
        QCOMPARE(timer(box)->Status(), CountUpStatus::Counting);
        pass(1000);
        QCOMPARE(timer(box)->Caption(), QString("0:06"));
        QCOMPARE(results(), QByteArray());
    }

    void twoPressesOfTheSameButton()
    {
        GroupBox* box = add("4");
        press(box);
        press(box); // judged by the state at the press: two start questions
        // Both presses came while the box was waiting, so both questions ask to start.
        QList<QMessageBox*> qs = openQuestions();
        QCOMPARE(qs.size(), 2);
        answer(qs[0], true);
        pass(2000);
        answer(qs[1], true); // starting a counting label changes nothing
        QCOMPARE(stateOf(box), 2);
        pass(1000);
        // 2 s + 1 s counted from the first yes: the second yes did not restart the count.
        QCOMPARE(timer(box)->Caption(), QString("0:03"));

        press(box);
        press(box);
        qs = openQuestions();
        QCOMPARE(qs.size(), 2);
        // The later stop question is answered first, fixing the time at 0:03.
        answer(qs[1], true);
        pass(4000);
        answer(qs[0], true); // stopping again keeps the first stop's time
        QCOMPARE(stateOf(box), 3);
        QCOMPARE(timer(box)->Caption(), QString("0:03"));
        // A single line for group 4: the second stop wrote no further line.
        QCOMPARE(results(), QByteArray("[Timer]\r\n4=0:03\r\n"));
    }

    void anotherBoxWhileAQuestionIsOpen()
    {
        GroupBox* a = add("1");
        GroupBox* b = add("2");
        press(a);
        QVERIFY(openQuestion(startQuestion(1)));
        start(b);
        pass(2000);
        QCOMPARE(timer(b)->Caption(), QString("0:02"));
        QCOMPARE(timer(a)->Status(), CountUpStatus::Waiting);
        // Box a's question is still open after b's cycle began; a counts only from this yes, 1 s
        // before its caption is read.
        answer(openQuestion(startQuestion(1)), true);
        pass(1000);
        stop(b);
        QCOMPARE(timer(a)->Caption(), QString("0:01"));
        // Only b was stopped, so only group 2 is written, at 2 s + 1 s.
        QCOMPARE(results(), QByteArray("[Timer]\r\n2=0:03\r\n"));
    }

    void twoBoxesWithOneNumberLeaveTheLaterTime()
    {
        GroupBox* a = add("5");
        GroupBox* b = add("5");
        start(a);
        start(b);
        pass(10000);
        stop(a);
        pass(10000);
        stop(b);
        // Both boxes carry number 5 and the file keeps one key for it: b's 20 s stop replaces a's
        // 10 s.
        QCOMPARE(results(), QByteArray("[Timer]\r\n5=0:20\r\n"));
    }

    void pastFiftyNineMinutesRecordedAsShown()
    {
        GroupBox* box = add("9");
        start(box);
        // 4503 s is 75 min 3 s; minutes do not roll over into hours, on the label or in the file.
        for (int i = 0; i < 4503; ++i)
            pass(1000);
        QCOMPARE(timer(box)->Caption(), QString("75:03"));
        stop(box);
        QCOMPARE(results(), QByteArray("[Timer]\r\n9=75:03\r\n"));
    }

    void renumber_data()
    {
        // Rows show "$" and "0x" read as hex (1F is 31), a sign and leading zeros accepted, a
        // leading blank accepted but a trailing one refused, and 2147483648, one above the int
        // maximum, refused. A null QString stands for cancelling the dialog.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<int>("group");
        QTest::newRow("8") << "8" << true << 8;
        QTest::newRow("$1F") << "$1F" << true << 31;
        QTest::newRow("0x1F") << "0x1F" << true << 31;
        QTest::newRow("-3") << "-3" << true << -3;
        QTest::newRow("00") << "00" << true << 0;
        QTest::newRow("-0") << "-0" << true << 0;
        QTest::newRow("blank 0") << " 0" << true << 0;
        QTest::newRow("8 blank") << "8 " << false << 0;
        QTest::newRow("letter") << "a" << false << 0;
        QTest::newRow("point") << "1.5" << false << 0;
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("cancel") << QString() << false << 0;
    }
    void renumber()
    {
        QFETCH(QString, entry);
        QFETCH(bool, converts);
        QFETCH(int, group);
        GroupBox* box = add("6");
        // Group 6 is stopped at 0:02 first, so its line is on file before the renumber.
        start(box);
        pass(2000);
        stop(box);
        auto error = catchError();
        renumber(box, entry);
        settle();
        // A refused entry shows the error with the typed text and leaves number, label, time and
        // state as they were after the stop.
        if (!converts) {
            QVERIFY(error->shown);
            QCOMPARE(error->caption, QString("Kelvo并发计时器"));
            QCOMPARE(error->text, QString("'%1' is not a valid integer value.").arg(entry));
            QCOMPARE(numberOf(box), 6);
            QCOMPARE(number(box), QString("6"));
            QCOMPARE(timer(box)->Group(), 6);
            QCOMPARE(timer(box)->Caption(), QString("0:02"));
            QCOMPARE(stateOf(box), 3);
            QCOMPARE(button(box)->text(), QString("重设"));
            QVERIFY(box->isVisible());
            return;
        }
        QVERIFY(!error->shown);
        QVERIFY(box->isVisible());
        QCOMPARE(numberOf(box), group);
        QCOMPARE(number(box), entry); // as typed
        QCOMPARE(timer(box)->Group(), group);
        QCOMPARE(timer(box)->Caption(), QString("0:00"));
        QCOMPARE(stateOf(box), 1);
        start(box); // the question names the new number
        pass(1000);
        stop(box);
        // The new number is printed as an int, so "$1F" writes "31=0:01" and "-0" writes "0=0:01",
        // after group 6's line.
        QCOMPARE(results(), QString("[Timer]\r\n6=0:02\r\n%1=0:01\r\n").arg(group).toLatin1());
    }

    void hidingForGood()
    {
        GroupBox* first = add("1");
        GroupBox* box = add("2");
        start(box);
        pass(4000);
        stop(box);
        // A renumber to 0 hides the box; its stopped label and the stored time stay.
        renumber(box, "0");
        QVERIFY(!box->isVisible());
        QCOMPARE(timer(box)->Status(), CountUpStatus::Stopped);
        QCOMPARE(results(), QByteArray("[Timer]\r\n2=0:04\r\n"));
        // its button no longer reacts
        button(box)->click();
        settle();
        QVERIFY(openQuestions().isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        // the slot stays empty and the next group takes the next one
        GroupBox* third = add("3");
        // The hidden box still counts among the groups, so the new one takes the third slot, at x
        // 458.
        QCOMPARE(board->GroupCount(), 3);
        QCOMPARE(third->pos(), QPoint(458, 2));
        const QImage img = board->grab().toImage();
        // Inside the emptied second slot the board background shows, with grid lines at 228 and
        // 456 on both sides; the first and third boxes show the panel colour.
        QCOMPARE(img.pixelColor(300, 50), kHandBack);
        QCOMPARE(img.pixelColor(228, 50), kHandLine);
        QCOMPARE(img.pixelColor(456, 50), kHandLine);
        QCOMPARE(img.pixelColor(20, 20), kHandPanel);
        QCOMPARE(img.pixelColor(470, 20), kHandPanel);
        QVERIFY(first->isVisible());
    }

    // The error box comes once, over a board that already shows the stop.
    void refusedWriteAtStop()
    {
        GroupBox* box = add("7");
        start(box);
        pass(3000);
        ::chmod(QFile::encodeName(ini()).constData(), 0444);
        QString caption, text, buttonUnderTheBox;
        // The handler runs inside the error box's own loop, so the button text it reads shows the
        // board as it stood while the error was up; OK then closes it.
        auto shown = whenModal<QMessageBox>([&](QMessageBox* m) {
            caption = m->windowTitle();
            text = m->text();
            buttonUnderTheBox = button(box)->text();
            m->button(QMessageBox::Ok)->click();
        });
        stop(box);
        QTRY_VERIFY(*shown);
        // catchError records any second error box; settle lets queued events run, and none may
        // appear.
        auto again = catchError();
        settle();
        QVERIFY(!again->shown);
        ::chmod(QFile::encodeName(ini()).constData(), 0644);
        QCOMPARE(buttonUnderTheBox, QString("重设"));
        QCOMPARE(caption, QString("Kelvo并发计时器"));
        QCOMPARE(text, "Unable to write to " + ini() + ".");
        // The refused line stays pending in Results, and the file keeps only the colour section.
        QCOMPARE(board->Results().Pending(), QStringList{"7=0:03"});
        QCOMPARE(timer(box)->Status(), CountUpStatus::Stopped);
        QCOMPARE(stateOf(box), 3);
        QCOMPARE(button(box)->text(), QString("重设"));
        QCOMPARE(readFile(ini()), kHandSetColors);
    }
};

KELVO_TEST_MAIN(GroupCycleTest)
#include "tst_groupcycle.moc"
