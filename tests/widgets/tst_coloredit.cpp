// The colour picker field: its swatch, the keys that open its grid, and
// what choosing in the grid selects.
#include "support/TestSupport.h"

#include "widgets/ColorEdit.h"
#include "widgets/ScreenColor.h"

#include <QSignalSpy>

using namespace support;

// Checks the colour field through its public face: the contents of the standard grid, the swatch
// drawn for any value, the keys that open the grid and what a keyboard choice in the grid selects.
class ColorEditTest : public QObject {
    Q_OBJECT
private slots:
    void gridOffersFortyNamedStandardColors()
    {
        QSet<Color> seen;
        for (const StandardColor& c : StandardColors()) {
            // A non-zero top byte marks a value that is not a plain RGB colour, such as clBtnFace,
            // which the swatch test calls a system colour; no grid entry may carry one.
            QVERIFY2((quint32(c.value) >> 24) == 0, "no system colours in the grid");
            QVERIFY(!QString::fromUtf8(c.name).isEmpty());
            seen << c.value;
        }
        // The set drops duplicates, so forty entries with one value repeated would count 39 and
        // fail.
        QCOMPARE(seen.size(), 40);
    }

    void swatchShowsAnyColorValue_data()
    {
        QTest::addColumn<Color>("value");
        QTest::newRow("button face (system colour)") << clBtnFace;
        QTest::newRow("off the grid") << RgbColor(0x12, 0x34, 0x56);
        QTest::newRow("on the grid") << clLime;
    }
    void swatchShowsAnyColorValue()
    {
        QFETCH(Color, value);
        ColorEdit field;
        field.resize(69, 20);
        field.SetSelectedColor(value);
        // The centre pixel of SwatchRect in a grabbed drawing must equal ToQColor of the value, so
        // a system colour is shown as the colour ToQColor resolves it to.
        QCOMPARE(field.grab().toImage().pixelColor(field.SwatchRect().center()), ToQColor(value));
    }

    void keysOpenTheGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("a letter types nothing") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
        QTest::newRow("Down alone") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
    }
    void keysOpenTheGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        ColorEdit field;
        field.SetSelectedColor(clBlue);
        field.show();
        QTest::keyClick(&field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Grid() is non-null only while the popup is open, so a letter and Down without Alt must
        // leave it null.
        QCOMPARE(field.Grid() != nullptr, opens);
        // Opening the grid must not change the selection; only a choice made inside it may.
        QCOMPARE(field.SelectedColor(), clBlue);
        // The open grid is closed so that it does not outlive the field at the end of the row.
        if (field.Grid())
            field.Grid()->close();
    }

    void gridChoosesByKeyboardAndEscapeChoosesNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Color>("selected");
        // The grid opens on the selected colour (bright green, cell 27).
        QTest::newRow("Left, Enter") << int(Qt::Key_Left) << RgbColor(0xFF, 0xFF, 0x00);
        // Left moves one cell back from 27 and Up moves one row up; each choice must differ from
        // clLime so that the signal count below is 1.
        QTest::newRow("Up, Enter") << int(Qt::Key_Up) << RgbColor(0x33, 0x99, 0x66);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << clLime;
    }
    void gridChoosesByKeyboardAndEscapeChoosesNothing()
    {
        QFETCH(int, key);
        QFETCH(Color, selected);
        ColorEdit field;
        field.SetSelectedColor(clLime);
        field.show();
        QSignalSpy changed(&field, &ColorEdit::SelectedColorChanged);
        field.DropDown();
        ColorGrid* grid = field.Grid();
        QVERIFY(grid);
        // The grid starts on the cell holding the current colour, so the arrow keys move from a
        // known place.
        QCOMPARE(grid->Current(), 27);
        QTest::keyClick(grid, Qt::Key(key));
        if (key != Qt::Key_Escape)
            QTest::keyClick(grid, Qt::Key_Return);
        // The popup may close only after events are processed, so QTRY_VERIFY spins the event loop
        // until Grid() returns null.
        QTRY_VERIFY(!field.Grid());
        QCOMPARE(field.SelectedColor(), selected);
        // Escape leaves clLime selected and must emit nothing; each row that picks a different
        // colour emits SelectedColorChanged exactly once.
        QCOMPARE(changed.count(), selected == clLime ? 0 : 1);
    }
};

KELVO_TEST_MAIN(ColorEditTest)
#include "tst_coloredit.moc"
