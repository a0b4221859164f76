// The program's icon, as the window icon and the menu entry show it.
#include "widgets/ProgramIcon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

class ProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void drawnAtAnySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("64") << 64;
        QTest::newRow("256") << 256;
    }
    void drawnAtAnySize()
    {
        QFETCH(int, size);
        const QIcon icon = ProgramIcon();
        QVERIFY2(!icon.isNull(), "no icon: is Qt's SVG support (libqt6svg6) installed?");
        const QImage img = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(img.size(), QSize(size, size));
        const double k = size / 128.0; // the drawing is 128 x 128
        auto at = [&](double x, double y) { return QColor(img.pixel(int(x * k), int(y * k))); };
        if (size >= 64) {
            QCOMPARE(at(64, 25).name(), QStringLiteral("#00ff00")); // the rim, in the grid colour
            QCOMPARE(at(80, 60).name(), QStringLiteral("#008000")); // the elapsed sector, running green
            QCOMPARE(at(45, 85).name(), QStringLiteral("#f4f2ec")); // the face
        }
        QCOMPARE(qAlpha(img.pixel(0, size - 1)), 0); // transparent corner
        QCOMPARE(qAlpha(img.pixel(size / 2, size * 72 / 128)), 255);
    }

    // Every window of the program shows it once the application has it.
    void windowsShowIt()
    {
        QApplication::setWindowIcon(ProgramIcon());
        QWidget w;
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.windowIcon().pixmap(32).toImage(), ProgramIcon().pixmap(32).toImage());
    }
};

QTEST_MAIN(ProgramIconTest)
#include "tst_programicon.moc"
