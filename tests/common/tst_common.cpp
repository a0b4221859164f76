/*
 * Table checks of two text helpers. IsAllDigits holds for the empty string and for ASCII digits
 * only; a sign, a point, a blank, a letter, an exponent or a full-width digit makes it false.
 * TrimControls cuts blanks and control characters from both ends of a string but keeps inner
 * blanks and the ideographic space.
 */
#include "common/TextUtil.h"

#include <QtTest>

class CommonTest : public QObject {
    Q_OBJECT
private slots:
    void allDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("digits");
        // An empty string counts as all digits, because it has no character that fails the test.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("007") << "007" << true;
        QTest::newRow("sign") << "-1" << false;
        QTest::newRow("plus") << "+1" << false;
        QTest::newRow("point") << "1.5" << false;
        QTest::newRow("inner blank") << "1 2" << false;
        QTest::newRow("letter") << "1a" << false;
        QTest::newRow("full-width digit") << QString::fromUtf8("１２") << false;
        QTest::newRow("exponent") << "1e3" << false;
    }
    void allDigits()
    {
        QFETCH(QString, text);
        QFETCH(bool, digits);
        QCOMPARE(IsAllDigits(text), digits);
    }

    void trim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks") << "  007  "
                                << "007";
        // Tab, CR, LF and the \x01 byte are cut from the ends just as spaces are.
        QTest::newRow("controls") << "\t\r\n7\x01"
                                  << "7";
        QTest::newRow("inner kept") << " 1 2 "
                                    << "1 2";
        // The ideographic space is no control character: it stays.
        QTest::newRow("full-width space") << QString::fromUtf8("\u30007") << QString::fromUtf8("\u30007");
        // A string of blanks only trims to the empty string, not to a null result.
        QTest::newRow("all blank") << "   "
                                   << "";
    }
    void trim()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimControls(text), trimmed);
    }
};

QTEST_GUILESS_MAIN(CommonTest)
#include "tst_common.moc"
