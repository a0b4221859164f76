// The error box and the guard around event handlers.
#include "support/TestSupport.h"

#include "common/Errors.h"
#include "widgets/Dialogs.h"

using namespace support;

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void errorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("conversion") << "'abc' is not a valid integer value"
                                    << "'abc' is not a valid integer value.";
        QTest::newRow("write") << "Unable to write to /x/timer.ini"
                               << "Unable to write to /x/timer.ini.";
        QTest::newRow("ends in a full stop") << "done."
                                             << "done.";
        QTest::newRow("sorts before the full stop") << "what!"
                                                    << "what!";
        QTest::newRow("ends in a quote") << "''"
                                         << "''";
        QTest::newRow("ends in a digit") << "7"
                                         << "7.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorText(message), shown);
    }

    void raisedErrorEndsTheHandlerAndIsShownInTheErrorBox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("conversion error") << 0 << "'x' is not a valid integer value";
        QTest::newRow("write error") << 1 << "Unable to write to /x/timer.ini";
        QTest::newRow("any other exception") << 2 << "std::bad_alloc";
    }
    void raisedErrorEndsTheHandlerAndIsShownInTheErrorBox()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        auto seen = catchError();
        bool ranOn = false;
        Guarded([&] {
            switch (kind) {
            case 0: throw ConvertError(message);
            case 1: throw WriteError(message);
            default: throw std::bad_alloc();
            }
            ranOn = true;
        });
        QVERIFY(!ranOn);
        QVERIFY(seen->shown);
        QCOMPARE(seen->caption, QString("Kelvo并发计时器"));
        QCOMPARE(seen->text, ErrorText(message));
        QCOMPARE(seen->icon, QMessageBox::Critical);
    }

    void handlerThatRaisesNothingShowsNothing()
    {
        auto seen = catchError();
        int ran = 0;
        Guarded([&] { ++ran; });
        QCOMPARE(ran, 1);
        QVERIFY(!seen->shown);
    }
};

KELVO_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
