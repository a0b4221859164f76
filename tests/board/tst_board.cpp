/*
 * Checks the board window against a hand-written colours file: its fixed borderless size and
 * centring, the grid drawn pixel for pixel, the corner status label, how colours come out when the
 * options dialog is closed, and the close question. Before each test, init rewrites timer.ini in a
 * temporary directory. newBoard then builds a board on that file with the test's clock. The tests
 * that close the options dialog pass false for confirm.
 */
#include "support/TestSupport.h"

#include "settings/TimerIni.h"
#include "widgets/ScreenColor.h"

#include <QMenu>
#include <QScreen>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace support;

namespace {
// Hand-set colours that differ from every default, so a pixel tells which one it is.
const QByteArray kColorsFile = "[SYS]\r\nBackColor=8421504\r\nLineColor=255\r\nIngColor=32768\r\n"
                               "NoColor=16711680\r\nWaitColor=0\r\nPnlColor=12632256\r\n";
// The exact colours the board must paint for the file's background and grid lines; the pixel
// checks compare against them with no tolerance.
const QColor kBack(0x80, 0x80, 0x80);
const QColor kLine(0xFF, 0x00, 0x00);

// Signed fields let a line start left of or above the window, as several entries do; the drawing
// loop below clips each one to the 1372 x 729 window.
struct Rect {
    int left, top, width, height;
};
// The twelve grid lines as they must stand.
const Rect kLineBounds[] = {
    {-9, 0, 1377, 2},    {-8, 182, 1377, 2}, {-3, 364, 1371, 2}, {-3, 546, 1371, 2},
    {-14, 727, 1382, 2}, {0, -14, 2, 743},   {228, 1, 2, 727},   {456, 0, 2, 729},
    {684, 3, 2, 725},    {912, 1, 2, 728},   {1140, 1, 2, 728},  {1368, 0, 2, 730},
};

// The click goes to the window handle at a point in board coordinates, as the window system would
// deliver it. The wait of up to two seconds matters because the menu item can only be chosen once
// the menu is visible.
void openContextMenu(BoardWindow* board, QPoint at)
{
    QTest::mouseClick(board->windowHandle(), Qt::RightButton, {}, at);
    QTRY_VERIFY_WITH_TIMEOUT(board->contextMenu->isVisible(), 2000);
}

// Clicks the centre of the item's own rectangle inside the menu, so the item is chosen by mouse.
void chooseFromMenu(QMenu* menu, QAction* item)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}
} // namespace

class BoardTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    ManualClock clock;
    QString ini() const { return dir.filePath("timer.ini"); }

private slots:
    void init()
    {
        // Removes whatever the previous test left before writing, so every test starts from
        // exactly kColorsFile.
        QFile::remove(ini());
        writeFile(ini(), kColorsFile);
    }

    void windowIsBorderlessFixedAndCentred()
    {
        auto board = newBoard(ini(), clock);
        QVERIFY(board->windowFlags() & Qt::FramelessWindowHint);
        // Equal size, minimum and maximum mean the window cannot be resized.
        QCOMPARE(board->size(), QSize(1372, 729));
        QCOMPARE(board->minimumSize(), QSize(1372, 729));
        QCOMPARE(board->maximumSize(), QSize(1372, 729));
        // centred: equal margins on both sides (to the pixel that halving loses)
        const QRect screen = board->screen()->geometry(), g = board->geometry();
        // Left margin minus right margin; QRect::right() is left + width - 1, so an odd leftover
        // leaves the two margins one pixel apart.
        QVERIFY(qAbs((g.left() - screen.left()) - (screen.right() - g.right())) <= 1);
        QVERIFY(qAbs((g.top() - screen.top()) - (screen.bottom() - g.bottom())) <= 1);
        QCOMPARE(board->GroupCount(), 0);
        QCOMPARE(board->BoxWidth, 226);
        QCOMPARE(board->BoxHeight, 180);
        QCOMPARE(board->newGroupAction->text(), QString("新增"));
        QCOMPARE(board->newGroupAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(board->closeAction->text(), QString("关闭"));
    }

    void gridLinesAndBackgroundInTheConfirmedColors()
    {
        auto board = newBoard(ini(), clock);
        // grab() renders the board into a pixmap, so every pixel can be compared with a picture
        // built by hand.
        const QImage img = board->grab().toImage();
        QCOMPARE(img.size(), QSize(1372, 729));
        QImage expected(img.size(), QImage::Format_RGB32);
        expected.fill(kBack);
        // Paints each line rectangle clipped to the window. For example, {-9, 0, 1377, 2} gives x
        // from max(0, -9) = 0 up to min(1372, 1368) - 1 = 1367, on rows 0 and 1.
        for (const Rect& r : kLineBounds)
            for (int y = qMax(0, r.top); y < qMin(729, r.top + r.height); ++y)
                for (int x = qMax(0, r.left); x < qMin(1372, r.left + r.width); ++x)
                    expected.setPixelColor(x, y, kLine);
        // Counts every differing pixel; only the first one's place is kept, through the wrong++ ==
        // 0 test.
        int wrong = 0;
        QPoint first;
        for (int y = 0; y < 729; ++y)
            for (int x = 0; x < 1372; ++x)
                if (img.pixelColor(x, y) != expected.pixelColor(x, y) && wrong++ == 0)
                    first = {x, y};
        QVERIFY2(wrong == 0,
                 qPrintable(QString("%1 pixels differ, first at %2,%3").arg(wrong).arg(first.x()).arg(first.y())));
        // The cells' corners are exactly the group slots.
        for (int k = 0; k < 24; ++k) {
            // Each slot's top-left pixel is background, and the pixel diagonally above-left of it
            // is a line, so the slot starts just inside a cell's corner.
            const QPoint slot = board->SlotPosition(k);
            QCOMPARE(img.pixelColor(slot), kBack);
            QCOMPARE(img.pixelColor(slot - QPoint(1, 1)), kLine);
        }
        // Columns 1370 and 1371 lie right of the last vertical line, which covers 1368 and 1369,
        // so they stay background.
        QCOMPARE(img.pixelColor(1370, 300), kBack);
        QCOMPARE(img.pixelColor(1371, 300), kBack);
    }

    void cornerStatusIsPlainTextInTheTopRightCorner()
    {
        // The contest server's status: a line of plain text in the board's
        // top-right corner, above the boxes, gone when empty.
        auto board = newBoard(ini(), clock);
        // With no status set, the label stays hidden.
        QVERIFY(board->cornerStatusLabel->isHidden());
        // The text carries markup on purpose: as plain text, the tags must come back unchanged
        // rather than be rendered.
        board->SetCornerStatus(QStringLiteral("房间 <b>A</b> · 离线，3 条待发送"));
        QLabel* label = board->cornerStatusLabel;
        QVERIFY(label->isVisible());
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("房间 <b>A</b> · 离线，3 条待发送"));
        const QRect g = label->geometry();
        // The right edge lies within the last 20 pixels of the board, and the top within its first
        // 10 rows.
        QVERIFY2(g.right() < board->width() && g.right() > board->width() - 20 && g.top() >= 0 && g.top() < 10,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        board->SetCornerStatus(QString());
        QVERIFY(label->isHidden());
    }

    void closingTheOptionsDialogKeepsTheLoadedColors()
    {
        // Closing the dialog must leave the file byte for byte as written and keep the colours
        // read from it.
        auto board = newBoard(ini(), clock, /*confirm=*/false);
        QCOMPARE(readFile(ini()), kColorsFile);
        QCOMPARE(board->Colors, ReadColors(IniFile(ini())));
        QCOMPARE(pixel(board.get(), 100, 100), kBack);
        // At x 228 lies the second vertical line, {228, 1, 2, 727}; at x 100 lies the inside of
        // the first cell.
        QCOMPARE(pixel(board.get(), 228, 100), kLine);
    }

    void closingTheOptionsDialogOnFirstRunGivesTheDefaults()
    {
        // With no file, as on a first run, closing the dialog writes none, and the board falls
        // back to the default colours.
        QFile::remove(ini());
        auto board = newBoard(ini(), clock, /*confirm=*/false);
        QVERIFY(!QFile::exists(ini()));
        QCOMPARE(board->Colors, DefaultColors());
        QCOMPARE(pixel(board.get(), 228, 100), QColor(0, 255, 0));
        QCOMPARE(pixel(board.get(), 100, 100), ToQColor(clBtnFace));
    }

    void closeQuestionNoKeepsTheBoardYesCloses()
    {
        auto board = newBoard(ini(), clock);
        QSignalSpy closed(board.get(), &BoardWindow::Closed);
        // Any point inside the board opens the same context menu.
        openContextMenu(board.get(), {600, 400});
        chooseFromMenu(board->contextMenu, board->closeAction);
        QMessageBox* q = openQuestion("请先检查计时是否全部停止，确认退出？");
        QVERIFY(q);
        QCOMPARE(q->windowTitle(), QString("警告"));
        QCOMPARE(q->icon(), QMessageBox::Warning);
        QCOMPARE(q->defaultButton(), q->button(QMessageBox::Yes));
        QCOMPARE(q->button(QMessageBox::Yes)->text(), QString("是(&Y)"));
        QCOMPARE(q->button(QMessageBox::No)->text(), QString("否(&N)"));
        // No parent and no active modal widget: the question floats on its own and the board still
        // takes input.
        QVERIFY(!q->parentWidget());
        QVERIFY(!QApplication::activeModalWidget()); // the board stays usable
        answer(q, false);
        QVERIFY(board->isVisible());
        QCOMPARE(closed.count(), 0);

        // close() goes through the same question, so a close from the system cannot skip it.
        board->close(); // a close request from the system asks the same
        q = openQuestion("请先检查计时是否全部停止，确认退出？");
        QVERIFY(q);
        answer(q, true);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!board->isVisible());
        // After Yes, no question is left open.
        QVERIFY(openQuestions().isEmpty());
    }
};

KELVO_TEST_MAIN(BoardTest)
#include "tst_board.moc"
