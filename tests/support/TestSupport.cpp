/*
 * Drives the program's dialogs from tests the way an operator would. whenModal polls every 2 ms
 * for the active modal dialog and runs an action inside that dialog's own event loop, so
 * answerInput, catchError and newBoard arm it before the step that opens the dialog. Non-modal
 * questions are found among the visible top-level message boxes by their exact text and answered
 * with Yes or No. settle then drains posted events and deferred deletes. BoardFixture strings
 * these steps into adding, starting, stopping and renumbering groups on a ManualClock.
 */
#include "support/TestSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

namespace support {

void saveShot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("KELVO_SHOTS");
    // Without KELVO_SHOTS, or when its folder cannot be made, nothing is written.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

std::shared_ptr<bool> whenModal(const std::function<bool(QWidget*)>& matches, std::function<void(QWidget*)> act,
                                int timeoutMs)
{
    auto done = std::make_shared<bool>(false);
    // The timer belongs to the application, so it outlives this call and deletes itself once it
    // stops.
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(2);
    // An answer belongs to the test (and data row) that asked for it.
    const QByteArray owner = QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        // A poll left over from an earlier test or data row stops without acting, so it never
        // answers another test's dialog.
        if (QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag() != owner) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && matches(w)) {
            // The timer stops before act runs, since act may spin event loops of its own in which
            // this timer would fire again on the same dialog.
            timer->stop();
            timer->deleteLater();
            *done = true;
            act(w);
            if (QTest::currentTestFailed()) {
                // A check failed inside a dialog: end every dialog so the test returns.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                        dialog->reject();
            }
        } else if (clock->elapsed() > timeoutMs) {
            // After timeoutMs with no match the poll ends, and the returned flag stays false.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return done;
}

static QPushButton* dialogButton(QInputDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

void enterText(QInputDialog* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>();
    QVERIFY(edit);
    // Selecting all makes the typed text replace the initial text, and an empty text clears the
    // field with Delete.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(edit, char(c.unicode()));
        else // typed through an input method, as a full-width digit would be
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    dialogButton(dialog, QDialogButtonBox::Ok)->click();
}

void cancelInput(QInputDialog* dialog)
{
    dialogButton(dialog, QDialogButtonBox::Cancel)->click();
}

std::shared_ptr<InputSeen> answerInput(const QString& text)
{
    auto seen = std::make_shared<InputSeen>();
    // A null text cancels, while an empty but non-null text clears the field and presses OK.
    whenModal<QInputDialog>([seen, text](QInputDialog* d) {
        seen->shown = true;
        seen->caption = d->windowTitle();
        seen->prompt = d->labelText();
        seen->initialText = d->textValue();
        if (auto* edit = d->findChild<QLineEdit*>())
            seen->maxLength = edit->maxLength();
        seen->boardBlocked = d->windowModality() == Qt::ApplicationModal;
        if (text.isNull())
            cancelInput(d);
        else
            enterText(d, text);
    });
    return seen;
}

std::shared_ptr<ErrorSeen> catchError()
{
    auto seen = std::make_shared<ErrorSeen>();
    whenModal<QMessageBox>([seen](QMessageBox* box) {
        seen->shown = true;
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    return seen;
}

QList<QMessageBox*> openQuestions()
{
    QList<QMessageBox*> boxes;
    // Only visible non-modal boxes count, so modal error boxes are left out.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowModality() == Qt::NonModal)
            boxes << box;
    return boxes;
}

QMessageBox* openQuestion(const QString& text)
{
    for (QMessageBox* box : openQuestions())
        if (box->text() == text)
            return box;
    return nullptr;
}

void answer(QMessageBox* box, bool yes)
{
    QVERIFY(box);
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    // Settling lets the clicked box be deleted before the next question is looked up.
    settle();
}

std::unique_ptr<BoardWindow> newBoard(const QString& iniPath, Clock& clock, bool confirm, SystemInfo& system)
{
    // Armed before StartBoard, so a dialog opened while the board starts is answered inside its
    // own loop.
    whenModal<OptionsDialog>([confirm](OptionsDialog* dialog) {
        if (confirm)
            dialog->okButton->click();
        else
            dialog->close();
    });
    auto board = StartBoard(ResultsPlace{QString(), iniPath, QString()}, clock, system);
    board->ShowCentred();
    if (!QTest::qWaitForWindowExposed(board.get()))
        qWarning("board not exposed");
    return board;
}

const Group& groupOf(const GroupBox* box)
{
    return *qobject_cast<const BoardWindow*>(box->parentWidget())->Model().group(box->slot());
}

qint32 numberOf(const GroupBox* box)
{
    return groupOf(box).number;
}

qint32 stateOf(const GroupBox* box)
{
    const GroupState s = groupOf(box).state;
    // A hidden box reports Stopped, the state its button still acts on.
    return qint32(s == GroupState::Hidden ? GroupState::Stopped : s);
}

void pressCtrlN(BoardWindow* board)
{
    board->activateWindow();
    // Waits until the board is active so the key event reaches it.
    QVERIFY(QTest::qWaitForWindowActive(board));
    QTest::keyClick(board, Qt::Key_N, Qt::ControlModifier);
}

void addGroupByKeyboard(BoardWindow* board, const QString& entry)
{
    auto seen = answerInput(entry);
    pressCtrlN(board);
    QTRY_VERIFY(seen->shown);
}

QColor pixel(QWidget* w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

QString shownText(const QString& text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument markup;
    markup.setHtml(text);
    return markup.toPlainText();
}

QString shownText(const QLabel* label)
{
    return shownText(label->text(), label->textFormat());
}

void settle()
{
    // processEvents does not deliver deferred deletes posted at this loop level, so they are sent
    // first; three rounds also catch events that earlier rounds posted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void BoardFixture::openBoard(const QString& iniPath)
{
    // Removed first so no earlier settings carry over into the fresh file.
    QFile::remove(iniPath);
    writeFile(iniPath, kHandSetColors);
    board = newBoard(iniPath, clock);
}

void BoardFixture::closeBoard()
{
    for (QMessageBox* q : openQuestions())
        q->deleteLater(); // only Yes or No closes a question
    // The board goes before settle so its own deferred deletes are drained too.
    board.reset();
    settle();
}

GroupBox* BoardFixture::add(const QString& entry)
{
    const qsizetype before = board->Boxes().size();
    addGroupByKeyboard(board.get(), entry);
    // An unchanged count means a duplicate-number question is pending; its text carries the entry
    // as a number, so "05" asks about group 5.
    if (board->Boxes().size() == before) {
        const QString again = QStringLiteral("已有第[ %1 ]组，仍然新增？").arg(entry.toLongLong());
        if (QMessageBox* q = openQuestion(again))
            answer(q, true);
    }
    return board->Boxes().last();
}

QString BoardFixture::number(GroupBox* box)
{
    return box->numberLabel()->text();
}

void BoardFixture::press(GroupBox* box)
{
    QTest::mouseClick(button(box), Qt::LeftButton);
}

void BoardFixture::pass(qint64 ms)
{
    clock.advanceMs(ms);
    if (!board)
        return;
    // Each running label is ticked by hand once after the clock moves, so it shows the new elapsed
    // time without waiting for its timer.
    for (GroupBox* box : board->Boxes())
        if (timer(box)->Timer().isActive())
            timer(box)->TimerTick();
}

namespace {
// A question as it names the box's group, and its team when it has one.
QString naming(const QString& question, const GroupBox* box)
{
    const QString& name = groupOf(box).name;
    // With the name "Red", the question "开始计时:第[ 3 ]组" becomes "开始计时:第[ 3 ]组 Red".
    return name.isEmpty() ? question : question + u' ' + name;
}
} // namespace

void BoardFixture::start(GroupBox* box)
{
    press(box);
    // answer fails the test when no open question has exactly this text.
    answer(openQuestion(naming(startQuestion(numberOf(box)), box)), true);
}

void BoardFixture::stop(GroupBox* box)
{
    press(box);
    answer(openQuestion(naming(stopQuestion(numberOf(box)), box)), true);
}

void BoardFixture::renumber(GroupBox* box, const QString& entry)
{
    auto seen = answerInput(entry);
    press(box);
    // Checked without waiting, because the press is expected to have opened and answered the
    // dialog before it returns.
    QVERIFY(seen->shown);
}

} // namespace support
