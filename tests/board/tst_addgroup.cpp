/*
 * Drives the board through adding groups, by Ctrl+N and through the context menu, and checks the
 * new box's layout, its controls and the pixels it shows. Each test gets a fresh board on a
 * settings file of hand-set colours and a manual clock, so time moves only when a test moves it.
 * Data-driven cases cover grid slots, accepted entries and entries refused without a message;
 * others cover the duplicate question, the out-of-range error, a number wider than its box and
 * counting while the question is open.
 */
#include "support/TestSupport.h"

#include "widgets/CountUpLabel.h"

#include <QLabel>
#include <QMenu>

using namespace support;

namespace {
// Colors unlike each other and every default, so a pixel tells its source.

bool hasColor(const QImage& img, const QRect& area, const QColor& c)
{
    // Scans the area including its right and bottom edges and stops at the first pixel equal to c;
    // an empty area gives false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) == c)
                return true;
    return false;
}
} // namespace

class AddGroupTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<BoardWindow> board;

    // The most recently added box, or null before any box exists.
    GroupBox* lastBox() const { return board->Boxes().isEmpty() ? nullptr : board->Boxes().last(); }

    // Answers the next input question with entry, then right-clicks the board at (700, 400) and
    // picks the new-group entry from the menu; it returns once the question has been shown.
    void addByMenu(const QString& entry)
    {
        auto seen = answerInput(entry);
        QTest::mouseClick(board->windowHandle(), Qt::RightButton, {}, QPoint(700, 400));
        QTRY_VERIFY_WITH_TIMEOUT(board->contextMenu->isVisible(), 2000);
        QTest::mouseClick(board->contextMenu, Qt::LeftButton, {},
                          board->contextMenu->actionGeometry(board->newGroupAction).center());
        QTRY_VERIFY(seen->shown);
    }

private slots:
    void init()
    {
        // Rewritten before every test, so each one starts from the same colours and with no
        // groups.
        writeFile(dir.filePath("timer.ini"), kHandSetColors);
        board = newBoard(dir.filePath("timer.ini"), clock);
    }
    void cleanup() { board.reset(); }

    void theQuestionForTheNumber()
    {
        // A null string stands for pressing Cancel.
        auto seen = answerInput(QString()); // Cancel
        pressCtrlN(board.get());
        QTRY_VERIFY(seen->shown);
        QCOMPARE(seen->caption, QString("请输入新的组号："));
        QCOMPARE(seen->prompt, QString());
        QCOMPARE(seen->initialText, QString());
        QCOMPARE(seen->maxLength, 255);
        // The question is modal: the board takes no input while it is open.
        QVERIFY(seen->boardBlocked);
        QCOMPARE(board->GroupCount(), 0); // Cancel adds nothing
    }

    void aNewBox()
    {
        addGroupByKeyboard(board.get(), "7");
        QCOMPARE(board->GroupCount(), 1);
        GroupBox* box = lastBox();
        QVERIFY(box);
        // The first slot is 2 px from the board's corner; the timer fills the top 120 px inside a
        // 1 px border, and the button sits 2 px from the box's right and bottom edges (168 + 56 =
        // 224, 148 + 30 = 178).
        QCOMPARE(box->geometry(), QRect(2, 2, 226, 180));
        QCOMPARE(numberOf(box), 7);
        CountUpLabel* timer = box->timerLabel();
        QCOMPARE(timer->geometry(), QRect(1, 1, 224, 120));
        QCOMPARE(timer->Group(), 7);
        QCOMPARE(timer->Caption(), QString("0:00"));
        QCOMPARE(timer->Status(), CountUpStatus::Waiting);
        // In ToQColor's byte order 65535 is yellow, for standing, and 65280 is green, for
        // counting.
        QCOMPARE(timer->StandColor(), Color(65535));
        QCOMPARE(timer->TimingColor(), Color(65280));
        QCOMPARE(timer->font().pixelSize(), 72);
        QVERIFY(!timer->AutoSize());
        EnterButton* button = box->button();
        QCOMPARE(button->geometry(), QRect(168, 148, 56, 30));
        QCOMPARE(button->text(), QString("开始"));
        QCOMPARE(stateOf(box), 1);
        QLabel* number = box->numberLabel();
        QCOMPARE(number->text(), QString("7"));
        QCOMPARE(number->font().pixelSize(), 48);
        QVERIFY(number->font().bold());
        QCOMPARE(number->x(), 48);
        // The number sits 8 px above the box's bottom edge, whatever the height of its font.
        QCOMPARE(number->y(), 180 - number->height() - 8);

        // What the operator sees: the box in its colours with 0:00 in the idle colour.
        const QImage img = board->grab().toImage();
        QCOMPARE(img.pixelColor(2, 2), QColor(Qt::white));                        // raised bevel, light edge
        QCOMPARE(img.pixelColor(227, 181), box->palette().color(QPalette::Dark)); // and its shadow edge
        QCOMPARE(img.pixelColor(5, 5), kHandPanel);
        QVERIFY(hasColor(img, QRect(3, 3, 222, 118), kHandWait));     // the digits
        QVERIFY(hasColor(img, QRect(50, 110, 60, 70), kHandNumber));  // the number
        // The second slot starts at x 230: 226 px of box plus a 2 px gap.
        QVERIFY(!hasColor(img, QRect(230, 2, 226, 180), kHandPanel)); // the next slot is still empty
        // Between and beyond the slots the board's own background shows.
        QCOMPARE(img.pixelColor(240, 20), kHandBack);
    }

    void groupSlots_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QPoint>("at");
        // Slots step 228 px across and 182 px down, six to a row: the sixth is at 2 + 5 * 228 =
        // 1142, the seventh opens row two at 184, the 24th ends row four at 548 and the 25th opens
        // row five at 730.
        QTest::newRow("1") << 1 << QPoint(2, 2);
        QTest::newRow("6") << 6 << QPoint(1142, 2);
        QTest::newRow("7") << 7 << QPoint(2, 184);
        QTest::newRow("24") << 24 << QPoint(1142, 548);
        QTest::newRow("25") << 25 << QPoint(2, 730);
    }
    void groupSlots()
    {
        QFETCH(int, n);
        QFETCH(QPoint, at);
        for (int i = 1; i <= n; ++i)
            addGroupByKeyboard(board.get(), QString::number(100 + i));
        QCOMPARE(board->GroupCount(), n);
        GroupBox* box = lastBox();
        QCOMPARE(box->pos(), at);
        QCOMPARE(numberOf(box), 100 + n);
        // the 25th starts a fifth row: the board grows by a row, in sight
        QCOMPARE(board->size(), n <= 24 ? QSize(1372, 729) : QSize(1372, 911));
        QCOMPARE(box->isVisible(), true);
        QVERIFY(board->rect().contains(box->geometry()));
    }

    void throughTheContextMenu()
    {
        addByMenu("3");
        addByMenu("4");
        QCOMPARE(board->GroupCount(), 2);
        QCOMPARE(lastBox()->pos(), QPoint(230, 2));
        QCOMPARE(numberOf(lastBox()), 4);
    }

    void entries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("shown");
        // The label shows the entry without its blanks and with leading zeros kept, while the
        // group is its integer value.
        QTest::newRow("007 with blanks") << "  007 " << 7 << "007";
        QTest::newRow("0") << "0" << 0 << "0";
        // 2147483647 is the largest 32-bit int, the top of the accepted range.
        QTest::newRow("largest") << "2147483647" << 2147483647 << "2147483647";
        QTest::newRow("many leading zeros") << "0000000000012" << 12 << "0000000000012";
    }
    void entries()
    {
        QFETCH(QString, entry);
        QFETCH(int, group);
        QFETCH(QString, shown);
        addGroupByKeyboard(board.get(), entry);
        QCOMPARE(board->GroupCount(), 1);
        QCOMPARE(numberOf(lastBox()), group);
        QCOMPARE(lastBox()->timerLabel()->Group(), group);
        QCOMPARE(lastBox()->numberLabel()->text(), shown);
    }

    void silentRefusals_data()
    {
        QTest::addColumn<QString>("entry");
        // A null string is Cancel; the others are text the integer check refuses without a
        // message, signs and non-ASCII digits included.
        QTest::newRow("cancel") << QString();
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("minus") << "-1";
        QTest::newRow("plus") << "+1";
        QTest::newRow("decimal point") << "1.5";
        QTest::newRow("exponent") << "1e3";
        QTest::newRow("inner blank") << "1 2";
        QTest::newRow("letter") << "a";
        QTest::newRow("hex") << "$1F";
        QTest::newRow("full-width digit") << QString::fromUtf8("７");
    }
    void silentRefusals()
    {
        QFETCH(QString, entry);
        // Set up before the entry, so an error box raised by it would be caught.
        auto error = catchError();
        addGroupByKeyboard(board.get(), entry);
        // Lets queued events run, so a late box or error box would already have appeared before
        // the checks.
        settle();
        QCOMPARE(board->GroupCount(), 0);
        QVERIFY(board->Boxes().isEmpty());
        QVERIFY(!error->shown);
    }

    void duplicateNumbersMakeTwoBoxes()
    {
        addGroupByKeyboard(board.get(), "5");
        addGroupByKeyboard(board.get(), "5");
        // The second 5 asks before adding; answering yes puts it in the next slot.
        answer(openQuestion(QStringLiteral("已有第[ 5 ]组，仍然新增？")), true);
        QCOMPARE(board->GroupCount(), 2);
        QCOMPARE(numberOf(board->Boxes()[0]), 5);
        QCOMPARE(numberOf(board->Boxes()[1]), 5);
        QCOMPARE(board->Boxes()[1]->pos(), QPoint(230, 2));
    }

    void tooLargeShowsTheConversionErrorAndTakesNoSlot()
    {
        addGroupByKeyboard(board.get(), "1");
        auto error = catchError();
        // One past the largest int: the conversion error box appears with the program title, and
        // the following box still takes the second slot.
        addGroupByKeyboard(board.get(), "2147483648");
        QTRY_VERIFY(error->shown);
        QCOMPARE(error->caption, QString("Kelvo并发计时器"));
        QCOMPARE(error->text, QString("'2147483648' is not a valid integer value."));
        QCOMPARE(board->GroupCount(), 1);
        QCOMPARE(board->Boxes().size(), 1);
        addGroupByKeyboard(board.get(), "2");
        QCOMPARE(board->GroupCount(), 2);
        QCOMPARE(lastBox()->pos(), QPoint(230, 2));
    }

    void aLongNumberRunsUnderTheButtonAndIsCutAtTheEdge()
    {
        addGroupByKeyboard(board.get(), "123456789");
        GroupBox* box = lastBox();
        QLabel* number = box->numberLabel();
        // The label runs past the box's 226 px width; the box clips it and the button is drawn
        // over it.
        QVERIFY(number->geometry().right() > 226); // wider than the box
        const QImage img = box->grab().toImage();
        QCOMPARE(img.size(), QSize(226, 180));
        // inside the button: its face, not the number's colour
        QVERIFY(!hasColor(img, QRect(172, 152, 48, 22), kHandNumber));
        // left of the button the number shows
        QVERIFY(hasColor(img, QRect(60, 120, 100, 58), kHandNumber));
        // the board outside the box shows no digit ink of it
        const QImage boardImg = board->grab().toImage();
        QVERIFY(!hasColor(boardImg, QRect(230, 100, 100, 82), kHandNumber));
    }

    void runningCountsGoOnWhileTheQuestionIsOpen()
    {
        addGroupByKeyboard(board.get(), "1");
        CountUpLabel* timer = lastBox()->timerLabel();
        timer->Start();
        // Shared so the modal callback can report back after it has returned.
        auto timerOn = std::make_shared<bool>(false);
        whenModal<QInputDialog>([this, timer, timerOn](QInputDialog* d) {
            clock.advanceMs(3400); // the operator takes a while to answer; no tick is delivered
            *timerOn = timer->Timer().isActive();
            enterText(d, "2");
        });
        pressCtrlN(board.get());
        QTRY_COMPARE(board->GroupCount(), 2);
        QVERIFY(*timerOn);
        QCOMPARE(timer->Status(), CountUpStatus::Counting);
        timer->Stop(); // the time spent in the dialog is counted
        // The 3.4 s counted while the dialog was open shows as 0:03, in whole seconds.
        QCOMPARE(timer->Caption(), QString("0:03"));
    }
};

KELVO_TEST_MAIN(AddGroupTest)
#include "tst_addgroup.moc"
