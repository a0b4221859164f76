/*
 * Checks that DecodeFileName and EncodeFileName give back the exact bytes of any path, valid UTF-8
 * or not, and that DisplayFileName shows the decoded name in readable form. Each data row pairs
 * raw bytes with the text a person should see. The test decodes the bytes, encodes them again and
 * compares both results.
 */
#include "system/FileName.h"

#include <QtTest>

class FileNameTest : public QObject {
    Q_OBJECT
private slots:
    // In the shown column, every byte that is not part of a valid sequence becomes one U+FFFD of
    // its own. This holds for overlong forms, encoded surrogates, values past U+10FFFF and cut
    // sequences alike, while valid sequences next to them still show as their characters.
    void bytesSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown"); // as a person reads it
        QTest::newRow("ASCII") << QByteArray("/opt/timer/timer.ini") << "/opt/timer/timer.ini";
        QTest::newRow("UTF-8 Chinese") << QByteArray("/opt/计时器/") << QString::fromUtf8("/opt/计时器/");
        QTest::newRow("GBK bytes") << QByteArray("/opt/\xbc\xc6\xc6\xf7/")
                                   << QString::fromUtf8("/opt/\uFFFD\uFFFD\uFFFD\uFFFD/");
        QTest::newRow("GBK bytes that happen to be UTF-8 in part")
            << QByteArray("/opt/\xbc\xc6\xca\xb1/") << QString::fromUtf8("/opt/\uFFFD\uFFFD\u02B1/");
        QTest::newRow("four-byte UTF-8") << QByteArray("/x/\xF0\x9F\x98\x80") << QString::fromUtf8("/x/\U0001F600");
        QTest::newRow("overlong slash") << QByteArray("/a\xC0\xAF") << QString::fromUtf8("/a\uFFFD\uFFFD");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QString::fromUtf8("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("cut sequence, then ASCII") << QByteArray("\xE8\xAEx") << QString::fromUtf8("\uFFFD\uFFFDx");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                       << QString::fromUtf8("\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("escape code units written as UTF-8 stay three bytes")
            << QByteArray("\xED\xB2\x80") << QString::fromUtf8("\uFFFD\uFFFD\uFFFD");
    }
    void bytesSurviveTheRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // The decoded QString is only a carrier: it must encode back to the input byte for byte,
        // even where the displayed form has replaced bytes.
        const QString name = DecodeFileName(bytes);
        QCOMPARE(EncodeFileName(name), bytes);
        QCOMPARE(DisplayFileName(name), shown);
    }

    void validUtf8DecodesAsUsual()
    {
        // The name mixes ASCII and Chinese, so valid UTF-8 decodes to the same text
        // QString::fromUtf8 gives and encodes back unchanged.
        const QString text = QString::fromUtf8("/home/操作员/Kelvo并发计时器/timer.ini");
        QCOMPARE(DecodeFileName(text.toUtf8()), text);
        QCOMPARE(EncodeFileName(text), text.toUtf8());
    }
};

QTEST_GUILESS_MAIN(FileNameTest)
#include "tst_filename.moc"
