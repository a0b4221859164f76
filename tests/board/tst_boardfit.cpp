// The board on its screen: scaled down, whole, where the screen is smaller
// than the board, at its natural size where it is not; a row more for
// every six groups beyond 24, every group in sight and operated like the
// others; scrolling only where even a small scale cannot show them; F11
// full screen and back. The offscreen platform's screens are those of
// support/TestScreens.h.
#include "support/TestSupport.h"

#include "settings/TimerIni.h"
#include "widgets/CountUpLabel.h"
#include "widgets/GridLine.h"

#include <QAccessible>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

using namespace support;

namespace {
QScreen* screenNamed(const QString& name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// Every box and its button lie inside the board's window and inside the
// available area of its screen; no two boxes overlap.
void checkAllInSight(BoardWindow* board)
{
    const QRect screen = board->screen()->availableGeometry();
    QVERIFY2(screen.contains(board->geometry()),
             qPrintable(QString("board %1,%2 %3x%4 on %5x%6")
                            .arg(board->x())
                            .arg(board->y())
                            .arg(board->width())
                            .arg(board->height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QRect previous;
    for (GroupBox* box : board->Boxes()) {
        QVERIFY2(board->rect().contains(box->geometry()), qPrintable(QString("box %1").arg(box->slot())));
        QVERIFY(!box->geometry().intersects(previous));
        previous = box->geometry();
        EnterButton* b = box->button();
        const QPoint centre = b->mapTo(board, b->rect().center());
        QCOMPARE(board->childAt(centre), b); // nothing covers it
        QVERIFY(screen.contains(b->mapToGlobal(b->rect().center())));
    }
}
} // namespace

class BoardFitTest : public QObject, BoardFixture {
    Q_OBJECT
    QTemporaryDir dir;
    QString ini() const { return dir.filePath("timer.ini"); }

    void addGroups(int n)
    {
        for (int i = board->GroupCount() + 1; i <= n; ++i)
            board->Model().add(i, QString::number(i));
    }
    void putOn(const QString& name)
    {
        QScreen* s = screenNamed(name);
        QVERIFY2(s, qPrintable("no test screen " + name));
        board->windowHandle()->setScreen(s);
        QTRY_COMPARE(board->screen(), s);
        QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    }
    // A click where the button is on the screen, as the window system
    // delivers it.
    void click(GroupBox* box)
    {
        EnterButton* b = button(box);
        QVERIFY(board->rect().contains(b->mapTo(board.get(), b->rect().center())));
        QTest::mouseClick(board->windowHandle(), Qt::LeftButton, {}, b->mapTo(board.get(), b->rect().center()));
    }
    void answerYes(const QString& question)
    {
        QMessageBox* q = openQuestion(question);
        QVERIFY2(q, qPrintable("no question " + question));
        answer(q, true);
    }

private slots:
    void init() { openBoard(ini()); }
    void cleanup() { closeBoard(); }

    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920 x 1080, 24 groups: as it is") << "large" << 24 << QSize(1372, 729);
        QTest::newRow("1366 x 768, 24 groups") << "1366x768" << 24 << QSize(1366, 726);
        QTest::newRow("1280 x 800, 24 groups") << "1280x800" << 24 << QSize(1280, 680);
        QTest::newRow("1280 x 720, 24 groups") << "1280x720" << 24 << QSize(1280, 680);
        QTest::newRow("1024 x 768, 24 groups") << "1024x768" << 24 << QSize(1024, 544);
        QTest::newRow("1920 x 1080, 30 groups: five rows") << "large" << 30 << QSize(1372, 911);
        QTest::newRow("1366 x 768, 30 groups") << "1366x768" << 30 << QSize(1157, 768);
        QTest::newRow("1280 x 800, 30 groups") << "1280x800" << 30 << QSize(1205, 800);
        QTest::newRow("1280 x 720, 30 groups") << "1280x720" << 30 << QSize(1084, 720);
        QTest::newRow("1024 x 768, 30 groups") << "1024x768" << 30 << QSize(1024, 680);
    }
    void fitsTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(int, groups);
        QFETCH(QSize, size);
        addGroups(groups - 1);
        GroupBox* last = add(QString::number(groups)); // the last one as the operator adds it
        putOn(screen);
        QCOMPARE(board->size(), size);
        const double scale = board->Scale();
        QCOMPARE(qRound(board->NaturalSize().width() * scale), size.width());
        QVERIFY(!board->scrollBar->isVisible());
        // In the middle of the screen.
        const QRect s = board->screen()->geometry();
        QVERIFY(qAbs((board->x() - s.left()) - (s.right() - board->geometry().right())) <= 1);
        QVERIFY(qAbs((board->y() - s.top()) - (s.bottom() - board->geometry().bottom())) <= 1);
        checkAllInSight(board.get());
        // Fonts follow the scale: the digits are drawn at their size, not
        // shrunk as a picture.
        QCOMPARE(timer(last)->font().pixelSize(), qRound(72 * scale));
        QCOMPARE(last->numberLabel()->font().pixelSize(), qRound(48 * scale));
        QCOMPARE(button(last)->font().pixelSize(), qRound(12 * scale));

        // What the operator sees: lines, boxes and background where they belong.
        const QImage img = board->grab().toImage();
        const QRect cell = board->SlotRect(groups - 1);
        QCOMPARE(img.pixelColor(cell.center().x() - cell.width() / 4, cell.top() + 4), kHandPanel);
        QCOMPARE(img.pixelColor(cell.left() - 1, cell.center().y()), kHandLine);
        QCOMPARE(img.pixelColor(cell.center().x(), cell.bottom() + 1), kHandLine);

        // The last group is started and stopped by mouse where it is shown.
        click(last);
        answerYes(startQuestion(groups));
        QCOMPARE(timer(last)->Status(), CountUpStatus::Counting);
        pass(3000);
        click(last);
        answerYes(stopQuestion(groups));
        QCOMPARE(timer(last)->Caption(), QString("0:03"));
        QCOMPARE(IniFile(ini()).ReadString(TimerSection, QString::number(groups), QString()), QString("0:03"));
    }

    // On a screen large enough the board is as it is, pixel for pixel, also
    // after it has been on a smaller one.
    void naturalSizeAgainOnALargeScreen()
    {
        addGroups(24);
        const QImage before = board->grab().toImage();
        QCOMPARE(board->size(), QSize(1372, 729));
        putOn("1024x768");
        QVERIFY(board->Scale() < 1);
        putOn("large");
        QCOMPARE(board->Scale(), 1.0);
        QCOMPARE(board->size(), QSize(1372, 729));
        for (int k = 0; k < 24; ++k)
            QCOMPARE(board->Boxes()[k]->geometry(), QRect(board->SlotPosition(k), QSize(226, 180)));
        QCOMPARE(board->grab().toImage(), before);
    }

    // A fifth row for the 25th to 30th group, a sixth for the 31st: the
    // grid lines run down the new rows and close under the last one.
    void aRowMoreForEverySixGroups_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("rows");
        QTest::newRow("24") << 24 << 4;
        QTest::newRow("25") << 25 << 5;
        QTest::newRow("30") << 30 << 5;
        QTest::newRow("31") << 31 << 6;
    }
    void aRowMoreForEverySixGroups()
    {
        QFETCH(int, groups);
        QFETCH(int, rows);
        addGroups(groups);
        QCOMPARE(board->Rows(), rows);
        QCOMPARE(board->NaturalSize(), QSize(1372, 729 + (rows - 4) * 182));
        checkAllInSight(board.get());
        if (board->Scale() != 1)
            return; // six rows are scaled on this screen: the layout is checked above
        QCOMPARE(board->size(), board->NaturalSize());
        const QImage img = board->grab().toImage();
        const int bottom = 727 + (rows - 4) * 182;               // the bottom edge line
        QCOMPARE(img.pixelColor(229, bottom - 100), kHandLine);  // a column line reaches the last row
        QCOMPARE(img.pixelColor(1369, bottom - 100), kHandLine); // so does the right edge
        QCOMPARE(img.pixelColor(1370, bottom - 100), kHandBack); // and right of it the background
        for (int r = 1; r < rows; ++r)
            QCOMPARE(img.pixelColor(100 + 228 * 5, r * 182 + 1), kHandLine); // between the rows
        QCOMPARE(img.pixelColor(1241, bottom + 1), kHandLine);               // the bottom edge under the last row
        QCOMPARE(img.height(), bottom + 2);
        QCOMPARE(board->Boxes().last()->geometry(), QRect(board->SlotPosition(groups - 1), QSize(226, 180)));
    }

    // The 30th group is in sight and works like any other: by mouse, by
    // keyboard (Tab to its button, Enter), and for a screen reader.
    void theThirtiethGroupLikeAnyOther()
    {
        addGroups(29);
        GroupBox* last = add("30");
        putOn("1024x768");
        checkAllInSight(board.get());

        click(last);
        answerYes(startQuestion(30));
        QCOMPARE(stateOf(last), 2);

        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != button(last); ++tabs)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : board.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(last));
        QTest::keyClick(button(last), Qt::Key_Return);
        answerYes(stopQuestion(30));
        QCOMPARE(stateOf(last), 3);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(board.get());
        QCOMPARE(iface->childCount(), 30);
        QAccessibleInterface* box = iface->child(29);
        QCOMPARE(box->text(QAccessible::Name), QString("第30组"));
        QVERIFY(iface->rect().contains(box->rect()));
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button(last));
        QCOMPARE(b->text(QAccessible::Name), QString("重设"));
        QVERIFY(board->screen()->availableGeometry().contains(b->rect()));
    }

    // So many groups that even half the size would not show them: the board
    // stays at half its size and scrolls; the box with the keyboard focus
    // is brought into sight, and the wheel scrolls.
    void manyGroupsScroll()
    {
        addGroups(99);
        GroupBox* last = add("100");
        putOn("1024x768");
        QCOMPARE(board->Scale(), BoardWindow::MinScale);
        QVERIFY(board->scrollBar->isVisible());
        QCOMPARE(board->height(), 768);
        QCOMPARE(board->width(), 686 + board->scrollBar->width());
        QVERIFY(board->screen()->availableGeometry().contains(board->geometry()));
        QVERIFY(!board->rect().contains(last->geometry())); // below, for now

        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        button(last)->setFocus(Qt::TabFocusReason);
        QVERIFY(board->rect().contains(last->geometry()));
        click(last);
        answerYes(startQuestion(100));
        QCOMPARE(stateOf(last), 2);

        const int bottom = board->scrollBar->value();
        QVERIFY(bottom > 0);
        QWheelEvent up(QPointF(300, 300), board->mapToGlobal(QPointF(300, 300)), {}, QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(board.get(), &up);
        QVERIFY(board->scrollBar->value() < bottom);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(board.get());
        QCOMPARE(iface->childCount(), 101);
        QCOMPARE(iface->child(100)->role(), QAccessible::ScrollBar);
    }

    // F11: the board fills the screen, scaled to it (up as well, for a
    // projector), in its middle; F11 again: as it was, pixel for pixel.
    void f11FullScreenAndBack_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("large") << "large";
        QTest::newRow("1024 x 768") << "1024x768";
    }
    void f11FullScreenAndBack()
    {
        QFETCH(QString, screen);
        addGroups(7);
        putOn(screen);
        const QRect before = board->geometry();
        const QImage look = board->grab().toImage();
        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));

        QTest::keyClick(board.get(), Qt::Key_F11);
        const QRect s = board->screen()->geometry();
        QTRY_COMPARE(board->geometry(), s);
        QVERIFY(board->FullScreen());
        const double scale = std::min(s.width() / 1372.0, s.height() / 729.0);
        QCOMPARE(board->Scale(), scale);
        const QRect first = board->SlotRect(0), seventh = board->SlotRect(6);
        QCOMPARE(board->Boxes()[0]->geometry(), first);
        QVERIFY(qAbs(first.left() - (s.width() - qRound(1372 * scale)) / 2 - qRound(2 * scale)) <= 1);
        QCOMPARE(seventh.left(), first.left());
        QCOMPARE(timer(board->Boxes()[0])->font().pixelSize(), qRound(72 * scale));
        checkAllInSight(board.get());
        // Around the board the background, no end of a grid line.
        const QImage full = board->grab().toImage();
        const int top = (s.height() - qRound(729 * scale)) / 2;
        QVERIFY(top >= 3);
        for (int x : {0, 1, 500, s.width() - 1})
            QCOMPARE(full.pixelColor(x, top - 3), kHandBack);
        QCOMPARE(full.pixelColor(0, top + 10), kHandLine); // the left edge line itself
        click(board->Boxes()[6]);
        answerYes(startQuestion(7));

        board->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(board.get()));
        QTest::keyClick(board.get(), Qt::Key_F11);
        QTRY_COMPARE(board->geometry(), before);
        QVERIFY(!board->FullScreen());
        board->Model().stop(7);
        board->Model().renumber(7, 7, "7"); // back to waiting, as before
        settle();
        button(board->Boxes()[6])->clearFocus(); // it was clicked: no focus mark, as before
        QCOMPARE(board->grab().toImage(), look);
    }
};

KELVO_TEST_MAIN(BoardFitTest)
#include "tst_boardfit.moc"
