// The error box, the guard around event handlers, and the care the
// questions take not to be answered unseen.
#include "support/TestSupport.h"

#include "common/Errors.h"
#include "common/IntConv.h"
#include "system/DurableFile.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

using namespace support;

namespace {
// The conversion error's message for a typed entry.
QString conversionMessage(const QString& typed)
{
    // StrToInt is called only for the ConvertError it throws, so the rows that use this helper
    // carry the converter's own wording rather than a copy of it; if the text converts, the result
    // is an empty string, which cannot end in a row's expected ending.
    try {
        StrToInt(typed);
    } catch (const ConvertError& e) {
        return e.message();
    }
    return {};
}

// One step of an operator at a question: at `ms` after it showed, `what`:
// click / double-click on Yes, click on No, a key (enter, space, y, n,
// alt+y, alt+n), "repeat" (a repeat of Enter held down), "release" (Enter
// let go).
void act(QMessageBox* q, const QString& what)
{
    // Keys go to the focused widget, as a real keystroke would, so Enter or Space reach whichever
    // button holds focus; a box with no focus widget gets them itself.
    QWidget* keys = q->focusWidget() ? q->focusWidget() : q;
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(keys, k, m); };
    // Steps are matched by exact name; an unknown name fails the test through QFAIL, which returns
    // only from act, so the caller's loop goes on.
    if (what == "click")
        QTest::mouseClick(q->button(QMessageBox::Yes), Qt::LeftButton);
    else if (what == "double-click")
        QTest::mouseDClick(q->button(QMessageBox::Yes), Qt::LeftButton);
    else if (what == "click No")
        QTest::mouseClick(q->button(QMessageBox::No), Qt::LeftButton);
    else if (what == "enter")
        key(Qt::Key_Return);
    else if (what == "space")
        key(Qt::Key_Space);
    else if (what == "y")
        key(Qt::Key_Y);
    else if (what == "n")
        key(Qt::Key_N);
    else if (what == "alt+y")
        key(Qt::Key_Y, Qt::AltModifier);
    else if (what == "alt+n")
        key(Qt::Key_N, Qt::AltModifier);
    else if (what == "repeat") { // the keyboard repeats a held key as press and release
        // The last argument marks the events as autorepeat: a held key arrives as press and
        // release pairs flagged this way, which is what lets a question tell a repeat from a fresh
        // press.
        QTest::simulateEvent(keys, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QTest::simulateEvent(keys, false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    } else if (what == "press")
        QTest::simulateEvent(keys, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
    else if (what == "release")
        QTest::simulateEvent(keys, false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
    else
        QFAIL(qPrintable("no such step: " + what));
}
} // namespace

// Each slot with a _data companion runs once per row its _data slot adds, fetching that row's
// columns by name.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Rows pair a message with what ErrorText makes of it: a full stop is added in the sentence's
    // own language, judged by the whole sentence and not by its last characters, and nothing is
    // added after an ending mark or a quote.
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
        // A message ending in a quote is left alone, so a quoted entry is never followed by a
        // stop.
        QTest::newRow("ends in a quote") << "''"
                                         << "''";
        QTest::newRow("ends in a digit") << "7"
                                         << "7.";
        // An empty message stays empty; no lone stop is shown.
        QTest::newRow("empty") << ""
                               << "";
        // The inner Chinese stop and the address do not count as an ending, and the Chinese stop
        // is added because the sentence is Chinese.
        QTest::newRow("a Chinese sentence")
            << "网页视图无法在 http://127.0.0.1:8080/ 上打开：端口已被占用。计时板照常运行"
            << "网页视图无法在 http://127.0.0.1:8080/ 上打开：端口已被占用。计时板照常运行。";
        QTest::newRow("a Chinese sentence that ends") << "计时板照常运行。"
                                                      << "计时板照常运行。";
        QTest::newRow("a Chinese question") << "确认退出？"
                                            << "确认退出？";
        // The message ends in '/', but the sentence is Chinese, so it takes the Chinese stop.
        QTest::newRow("a Chinese sentence ending in an address") << "网页视图无法在 http://[::1]:8080/ 上打开"
                                                                 << "网页视图无法在 http://[::1]:8080/ 上打开。";
        // The reverse case: an English sentence whose path ends in Chinese characters takes the
        // ASCII stop.
        QTest::newRow("an English sentence ending in a Chinese name") << "Unable to write to /home/用户/成绩"
                                                                      << "Unable to write to /home/用户/成绩.";
        QTest::newRow("a question") << "what?"
                                    << "what?";
        QTest::newRow("Chinese typed where a number belongs") << "'一二' is not a valid integer value"
                                                              << "'一二' is not a valid integer value.";
        // Only a quoted Chinese entry: the quote rule wins, and no stop of either kind is added.
        QTest::newRow("only Chinese typed") << "'一二'"
                                            << "'一二'";
    }
    void errorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorText(message), shown);
    }

    void raisedErrorEndsTheHandlerAndIsShownInTheErrorBox_data()
    {
        // kind picks the exception in the switch below: 0 a ConvertError, 1 a WriteError, anything
        // else std::bad_alloc.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("conversion error") << 0 << "'x' is not a valid integer value";
        QTest::newRow("write error") << 1 << "Unable to write to /x/timer.ini";
        // For an exception of neither program type, the box is expected to show the text
        // std::bad_alloc with ErrorText's stop added.
        QTest::newRow("any other exception") << 2 << "std::bad_alloc";
    }
    void raisedErrorEndsTheHandlerAndIsShownInTheErrorBox()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        // seen records what the error box was asked to show: whether it was shown, its caption,
        // its text and its icon. It is read after Guarded returns.
        auto seen = catchError();
        bool ranOn = false;
        // Guarded must catch every one of the three kinds; an exception that escaped would end the
        // test rather than reach the checks below.
        Guarded([&] {
            switch (kind) {
            case 0: throw ConvertError(message);
            case 1: throw WriteError(message);
            default: throw std::bad_alloc();
            }
            // Every case throws, so this line is reached only if a throw did not end the handler;
            // ranOn then proves it did.
            ranOn = true;
        });
        QVERIFY(!ranOn);
        QVERIFY(seen->shown);
        // The caption is the program's title, the same one ProgramTitle returns.
        QCOMPARE(seen->caption, QString("Kelvo并发计时器"));
        QCOMPARE(seen->text, ErrorText(message));
        QCOMPARE(seen->icon, QMessageBox::Critical);
    }

    // The messages the board, its files and its start-up show end in one
    // full stop, in their sentence's language.
    void errorBoxEndsInOneFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ending");
        // refusedMessage gives a sentence without a final stop, so the box adds '.'.
        QTest::newRow("timer.ini refused") << durable::refusedMessage("/x/timer.ini") << ".";
        // A path ending in Chinese characters still takes the ASCII stop, because the sentence is
        // English.
        QTest::newRow("the journal refused, a Chinese folder") << durable::refusedMessage("/home/用户/计时") << "计时.";
        // Here the message already ends in '.', so the expected ".pdf." shows the box adds no
        // second stop.
        QTest::newRow("the PDF refused") << durable::refusedMessage("/x/成绩.pdf") + u'.' << ".pdf.";
        // The converter's English message ends in "value", so an ASCII stop follows even though
        // the entry was Chinese.
        QTest::newRow("a number typed in Chinese") << conversionMessage("七") << "value.";
        QTest::newRow("a Chinese sentence")
            << "网页视图无法在 http://127.0.0.1:8080/ 上打开：端口已被占用。计时板照常运行"
            << "运行。";
        QTest::newRow("a Chinese sentence with its full stop") << "网页视图没有打开：“x”不是 IP 地址。计时板照常运行。"
                                                               << "运行。";
    }
    void errorBoxEndsInOneFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, ending);
        auto seen = catchError();
        ShowError(message);
        QVERIFY(seen->shown);
        // QVERIFY2 prints the text actually shown when the check fails.
        QVERIFY2(seen->text.endsWith(ending), qPrintable(seen->text));
        // Together with the ending check, this proves the box only appends to the message and
        // never rewrites it.
        QVERIFY(seen->text.startsWith(message));
    }

    // What the error box and the questions show is their text as it stands:
    // a file's name or a typed entry is never read as markup.
    void boxesShowTheirTextAsItStands()
    {
        const QString message = "Unable to write to /tmp/<b>x</b>/<img src=x>/timer.ini";
        const QString detail = "The result is kept (<i>7</i>=0:03).";
        QString text, informative;
        // The handler is set up before ShowError so the box can be read while it is open; it ends
        // by clicking Ok so ShowError can return.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            // qt_msgbox_label and qt_msgbox_informativelabel are the object names QMessageBox
            // gives its text labels.
            text = shownText(box->findChild<QLabel*>("qt_msgbox_label"));
            informative = shownText(box->findChild<QLabel*>("qt_msgbox_informativelabel"));
            // The screenshot is saved to the temp folder for a person to look at; nothing checks
            // it.
            box->grab().save(QDir::temp().filePath("kelvo-error-markup.png"));
            box->button(QMessageBox::Ok)->click();
        });
        ShowError(message, detail);
        // The tags appear literally, and the only change is the added stop.
        QCOMPARE(text, message + '.');
        QCOMPARE(informative, detail);

        // AskYesNo hands back the open box without waiting for an answer, so the box is read here
        // and then closed with answer(asked, false).
        QMessageBox* asked = AskYesNo("<b>7</b>", "提示", [](bool) {});
        QCOMPARE(shownText(asked->findChild<QLabel*>("qt_msgbox_label")), QString("<b>7</b>"));
        answer(asked, false);

        QString prompt;
        whenModal<QInputDialog>([&](QInputDialog* d) {
            // The first QLabel in an input dialog is its prompt.
            prompt = shownText(d->findChild<QLabel*>());
            d->reject();
        });
        InputBox("请输入新的组号", "<b>0</b>", QString());
        QCOMPARE(prompt, QString("<b>0</b>"));
    }

    void handlerThatRaisesNothingShowsNothing()
    {
        auto seen = catchError();
        int ran = 0;
        // When nothing is thrown the handler runs exactly once and no box appears.
        Guarded([&] { ++ran; });
        QCOMPARE(ran, 1);
        QVERIFY(!seen->shown);
    }

    // Each window's title is its caption alone: the window system is asked
    // for nothing more (Qt appends an application display name to every
    // title when one is set).
    void titlesAreTheCaptionsAlone()
    {
        // If no display name is set, applicationDisplayName returns the application name, so this
        // accepts only the unset case; a distinct display name would be appended and the title
        // check would fail.
        QVERIFY(QGuiApplication::applicationDisplayName().isEmpty()
                || QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
        QCOMPARE(ProgramTitle(), QString("Kelvo并发计时器"));
        QMessageBox* asked = AskYesNo("开始计时:第[ 7 ]组", "提示", [](bool) {});
        // The QWindow title is read only after the window is exposed, because that title is what
        // the window system was given.
        QVERIFY(QTest::qWaitForWindowExposed(asked));
        QCOMPARE(asked->windowHandle()->title(), QString("提示"));
        answer(asked, false);
    }

    // A question takes no answer its operator has not seen: nothing in its
    // first 0.4 s (the second click of a double-click, a key meant for the
    // board), and no repeat of a key held down since before. Steps are
    // "ms what", on a clock the test moves.
    void questionTakesNoUnseenAnswer_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected"); // yes, no, or none (still open)
        // These rows bracket the limit: 390 ms is ignored and 400 ms answers, so the limit itself
        // is inclusive.
        QTest::newRow("click at 0.1 s") << QStringList{"100 click"} << "none";
        QTest::newRow("click at 0.39 s") << QStringList{"390 click"} << "none";
        QTest::newRow("click at 0.4 s") << QStringList{"400 click"} << "yes";
        QTest::newRow("click at 0.5 s") << QStringList{"500 click"} << "yes";
        QTest::newRow("double-click at 0.1 s") << QStringList{"100 double-click"} << "none";
        // An ignored click neither closes nor locks the box; a later click still answers.
        QTest::newRow("click at 0.1 s, again at 0.5 s") << QStringList{"100 click", "500 click"} << "yes";
        // No is held back in the first 0.4 s just as Yes is.
        QTest::newRow("No clicked at 0.2 s") << QStringList{"200 click No"} << "none";
        QTest::newRow("No clicked at 0.6 s") << QStringList{"600 click No"} << "no";
        QTest::newRow("Enter at 0.1 s") << QStringList{"100 enter"} << "none";
        QTest::newRow("Enter at 0.1 s, again at 0.5 s") << QStringList{"100 enter", "500 enter"} << "yes";
        QTest::newRow("Space at 0.1 s") << QStringList{"100 space"} << "none";
        QTest::newRow("Space at 0.5 s") << QStringList{"500 space"} << "yes";
        QTest::newRow("Y at 0.1 s") << QStringList{"100 y"} << "none";
        QTest::newRow("Y at 0.5 s") << QStringList{"500 y"} << "yes";
        QTest::newRow("N at 0.5 s") << QStringList{"500 n"} << "no";
        QTest::newRow("Alt+Y at 0.1 s") << QStringList{"100 alt+y"} << "none";
        QTest::newRow("Alt+N at 0.5 s") << QStringList{"500 alt+n"} << "no";
        // Repeats of a key held since before the box showed are ignored at any time, even at 2 s.
        QTest::newRow("Enter held since before: repeats")
            << QStringList{"50 repeat", "500 repeat", "2000 repeat"} << "none";
        // The press at 0.1 s was too early, so its repeats stay unanswered after 0.4 s.
        QTest::newRow("Enter pressed at 0.1 s and held")
            << QStringList{"100 press", "600 repeat", "1000 repeat"} << "none";
        // Letting go at 0.6 s ends the held key, and the fresh Enter at 0.7 s answers yes.
        QTest::newRow("a held Enter let go, then Enter anew")
            << QStringList{"50 repeat", "500 repeat", "600 release", "700 enter"} << "yes";
        // The press at 0.5 s answers, and the loop stops before the repeat at 0.9 s, since by then
        // the box is gone.
        QTest::newRow("Enter pressed at 0.5 s and held") << QStringList{"500 press", "900 repeat"} << "yes";
    }
    void questionTakesNoUnseenAnswer()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        // The clock moves only when advanceMs is called, so step times are exact however slowly
        // the test runs.
        ManualClock clock;
        QString answered = "none";
        // QPointer turns null when the answered box is deleted; the check at the end relies on
        // that.
        QPointer<QMessageBox> q = AskYesNo(
            "开始计时:第[ 9 ]组", "提示", [&](bool yes) { answered = yes ? "yes" : "no"; }, nullptr, clock);
        QVERIFY(QTest::qWaitForWindowExposed(q));
        // The box must be active so that act's keystrokes reach its focus widget.
        q->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(q));
        // This is a snapshot, so an ignored answer can be shown to leave the box unchanged.
        const QString text = q->text(), title = q->windowTitle();
        const QRect place = q->geometry();
        qint64 at = 0;
        for (const QString& step : steps) {
            // Step times count from the showing, and the clock advances by the difference: "100
            // click" then "500 click" advance it 100 and then 400.
            const qint64 ms = step.section(' ', 0, 0).toLongLong();
            clock.advanceMs(ms - at);
            at = ms;
            // Later steps would target a closed or deleted box.
            if (!q || !q->isVisible())
                break;
            act(q, step.section(' ', 1));
        }
        if (expected == "none") {
            // Events still pending must run before the checks below.
            settle();
            // Not answered, nor about to be (a key pressing a button does
            // so a moment later): the question stands as it was.
            QVERIFY(q && q->isVisible());
            QCOMPARE(answered, QString("none"));
            // An ignored press must not leave a button looking held down.
            QVERIFY(!q->button(QMessageBox::Yes)->isDown());
            QVERIFY(!q->button(QMessageBox::No)->isDown());
            QCOMPARE(q->text(), text);
            QCOMPARE(q->windowTitle(), title);
            QCOMPARE(q->geometry(), place);
            // The box is closed so it does not linger into the next row.
            answer(q, false);
            return;
        }
        // QTRY waits for events, since the answer may come a moment after the last step.
        QTRY_COMPARE(answered, expected);
        QTRY_VERIFY(!q);
    }

    // The input dialog takes what is typed at once (no digit is lost) but
    // not its buttons, Enter or a held key in its first 0.4 s.
    void inputDialogTakesTypingButNoUnseenAnswer()
    {
        ManualClock clock;
        bool stillOpen = false, stillOpenAfterRepeat = false;
        whenModal<QInputDialog>([&](QInputDialog* d) {
            QVERIFY(QTest::qWaitForWindowExposed(d));
            auto* edit = d->findChild<QLineEdit*>();
            auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            // At 0.1 s the typing counts, but the Enter and the Ok click that follow are ignored.
            clock.advanceMs(100);
            QTest::keyClick(edit, '1');
            QTest::keyClick(edit, '7');
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::mouseClick(ok, Qt::LeftButton);
            settle();
            stillOpen = d->isVisible();
            // The clock reaches 0.5 s; the repeated Enter is still refused because it is a repeat.
            clock.advanceMs(400);
            QTest::simulateEvent(edit, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            settle();
            stillOpenAfterRepeat = d->isVisible();
            // A fresh Enter past 0.4 s accepts, so InputBox returns "17".
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QCOMPARE(InputBox("请输入新的组号：", QString(), QString(), nullptr, clock), QString("17"));
        QVERIFY(stillOpen);
        QVERIFY(stillOpenAfterRepeat);
    }

    // The input dialog: its field and label are named for a screen reader,
    // by the prompt or, without one, by the caption; it is wide enough for
    // its caption in a title bar.
    void inputDialogIsNamedAndWideEnough_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("name");
        // With no prompt, the caption names both the field and the label.
        QTest::newRow("adding: the caption only") << "请输入新的组号："
                                                  << ""
                                                  << "请输入新的组号：";
        // When a prompt is given, it is the name rather than the caption.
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
            // The caption is measured in the dialog's own font.
            captionWidth = d->fontMetrics().horizontalAdvance(caption);
            d->reject();
        });
        // A rejected dialog gives an empty string.
        QCOMPARE(InputBox(caption, prompt, QString()), QString());
        QCOMPARE(field, name);
        QCOMPARE(label, name);
        QCOMPARE(title, caption);
        // A caption 200 px wide needs a dialog of at least 320 px; the message prints both widths.
        QVERIFY2(width >= captionWidth + 120,
                 qPrintable(QString("%1 px for a caption of %2 px").arg(width).arg(captionWidth)));
    }
};

KELVO_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
