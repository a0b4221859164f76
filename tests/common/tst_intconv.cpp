/*
 * Checks the string-to-integer conversions against one table. TryStrToInt gives an optional
 * qint32. StrToInt, given the same text, must return the same value, or throw ConvertError with a
 * message that the test rebuilds from the text. The rows cover signs, leading spaces, both 32-bit
 * limits, hexadecimal with a $, 0x or x prefix, and texts that are refused. IntToStr is checked on
 * its own for its signed decimal output.
 */
#include "common/Errors.h"
#include "common/IntConv.h"

#include <QtTest>

#include <optional>

// Registers std::optional<qint32> as a metatype so that it can serve as a column of the data
// table.
Q_DECLARE_METATYPE(std::optional<qint32>)

class IntConvTest : public QObject {
    Q_OBJECT
private slots:
    void convert_data()
    {
        using V = std::optional<qint32>;
        QTest::addColumn<QString>("text");
        QTest::addColumn<V>("value");
        QTest::newRow("decimal") << "8" << V(8);
        QTest::newRow("leading zeros") << "007" << V(7);
        QTest::newRow("negative") << "-3" << V(-3);
        QTest::newRow("plus") << "+5" << V(5);
        QTest::newRow("minus zero") << "-0" << V(0);
        QTest::newRow("00") << "00" << V(0);
        QTest::newRow("leading blank") << " 0" << V(0);
        QTest::newRow("leading blanks and sign") << "   -12" << V(-12);
        QTest::newRow("max") << "2147483647" << V(2147483647);
        // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
        // a 32-bit int before it is negated.
        QTest::newRow("min") << "-2147483648" << V(qint32(-2147483647 - 1));
        // One past either limit, or a far longer number, is refused rather than wrapped.
        QTest::newRow("max + 1") << "2147483648" << V();
        QTest::newRow("min - 1") << "-2147483649" << V();
        QTest::newRow("huge") << "99999999999999999999" << V();
        // In hexadecimal, $1F is 1*16 + 15 = 31. The prefix may be $, 0x, 0X, x or X, and the
        // digits may be in either case; a sign may come before the prefix.
        QTest::newRow("$1F") << "$1F" << V(31);
        QTest::newRow("0x1F") << "0x1F" << V(31);
        QTest::newRow("0X1f") << "0X1f" << V(31);
        QTest::newRow("x1F") << "x1F" << V(31);
        QTest::newRow("X1F") << "X1F" << V(31);
        QTest::newRow("-$1F") << "-$1F" << V(-31);
        // Hex text may fill all 32 bits. $FF00000F is taken as its bit pattern, which is the
        // negative qint32 -16777201 (see decimalForm).
        QTest::newRow("system colour") << "$FF00000F" << V(qint32(0xFF00000Fu));
        QTest::newRow("eight digits after zeros") << "$000FF00000F" << V(qint32(0xFF00000Fu));
        // Leading zeros do not count against the eight-digit hex limit, but a ninth significant
        // digit is refused.
        QTest::newRow("nine significant hex digits") << "$1FF00000F" << V();
        QTest::newRow("hex without digits") << "$" << V();
        QTest::newRow("0x alone") << "0x" << V();
        QTest::newRow("sign alone") << "-" << V();
        QTest::newRow("empty") << "" << V();
        QTest::newRow("blanks only") << "   " << V();
        // Only spaces may come first: a trailing space or a leading tab is refused.
        QTest::newRow("trailing blank") << "8 " << V();
        QTest::newRow("tab before") << "\t8" << V();
        QTest::newRow("two signs") << "--8" << V();
        QTest::newRow("letter") << "green" << V();
        QTest::newRow("decimal point") << "1.0" << V();
        QTest::newRow("inner blank") << "1 2" << V();
        QTest::newRow("blank after sign") << "- 1" << V();
        QTest::newRow("full-width digits") << QString::fromUtf8("８") << V();
        QTest::newRow("bad hex digit") << "$1G" << V();
    }
    void convert()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint32>, value);
        QCOMPARE(TryStrToInt(text), value);
        if (value) {
            QCOMPARE(StrToInt(text), *value);
        } else {
            // Every refused text must throw, and the message must quote that text exactly.
            try {
                StrToInt(text);
                QFAIL("no error raised");
            } catch (const ConvertError& e) {
                QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    void decimalForm()
    {
        QCOMPARE(IntToStr(-16777201), QString("-16777201"));
        // 0xFF00000F and -16777201 have the same bits, so both print as the signed decimal.
        QCOMPARE(IntToStr(qint32(0xFF00000Fu)), QString("-16777201"));
        QCOMPARE(IntToStr(16711680), QString("16711680"));
        QCOMPARE(IntToStr(0), QString("0"));
    }
};

QTEST_GUILESS_MAIN(IntConvTest)
#include "tst_intconv.moc"
