// The error box and the guard around event handlers.
#include "support/TestSupport.h"

#include "common/Errors.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QWindow>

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

    // Each window's title is its caption alone: the window system is asked
    // for nothing more (Qt appends an application display name to every
    // title when one is set).
    void titlesAreTheCaptionsAlone()
    {
        QVERIFY(QGuiApplication::applicationDisplayName().isEmpty()
                || QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
        QCOMPARE(ProgramTitle(), QString("Kelvo并发计时器"));
        QMessageBox* asked = AskYesNo("开始计时:第[ 7 ]组", "提示", [](bool) {});
        QVERIFY(QTest::qWaitForWindowExposed(asked));
        QCOMPARE(asked->windowHandle()->title(), QString("提示"));
        answer(asked, false);
    }

    // The input dialog: its field and label are named for a screen reader,
    // by the prompt or, without one, by the caption; it is wide enough for
    // its caption in a title bar.
    void inputDialogIsNamedAndWideEnough_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("name");
        QTest::newRow("adding: the caption only") << "请输入新的组号："
                                                  << ""
                                                  << "请输入新的组号：";
        QTest::newRow("renumbering: a prompt") << "请输入新的组号"
                                               << "输入为0则隐藏且不可恢复"
                                               << "输入为0则隐藏且不可恢复";
    }
    void inputDialogIsNamedAndWideEnough()
    {
        QFETCH(QString, caption);
        QFETCH(QString, prompt);
        QFETCH(QString, name);
        QString field, label, title;
        int width = 0, captionWidth = 0;
        whenModal<QInputDialog>([&](QInputDialog* d) {
            QVERIFY(QTest::qWaitForWindowExposed(d));
            field = d->findChild<QLineEdit*>()->accessibleName();
            label = d->findChild<QLabel*>()->accessibleName();
            title = d->windowHandle()->title();
            width = d->width();
            captionWidth = d->fontMetrics().horizontalAdvance(caption);
            d->reject();
        });
        QCOMPARE(InputBox(caption, prompt, QString()), QString());
        QCOMPARE(field, name);
        QCOMPARE(label, name);
        QCOMPARE(title, caption);
        QVERIFY2(width >= captionWidth + 120,
                 qPrintable(QString("%1 px for a caption of %2 px").arg(width).arg(captionWidth)));
    }
};

KELVO_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
