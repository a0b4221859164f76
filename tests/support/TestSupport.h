#pragma once
// What the widget and board tests share: the application set up as the
// program sets it up, and ways to answer the program's dialogs and
// questions the way an operator would, from inside their nested event loops.
#include "app/StartUp.h"
#include "board/BoardWindow.h"
#include "board/OptionsDialog.h"
#include "support/TestFiles.h"
#include "support/TestScreens.h"
#include "system/Clock.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#define KELVO_TEST_MAIN(TestObject)                                                                                    \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        support::UseTestScreens();                                                                                     \
        QApplication app(argc, argv);                                                                                  \
        app.setQuitOnLastWindowClosed(false);                                                                          \
        SetupApplication(app, QStringLiteral("Kelvo并发计时器"));                                                      \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

namespace support {

// Keeps a picture of a widget to look at, as name.png in the folder
// KELVO_SHOTS names; nothing without it (a test never writes outside its
// own temporary folders unless asked).
void saveShot(QWidget& widget, const QString& name);

// Calls act on the first modal dialog of type T that opens within
// timeoutMs. The returned flag turns true once act has run.
std::shared_ptr<bool> whenModal(const std::function<bool(QWidget*)>& matches, std::function<void(QWidget*)> act,
                                int timeoutMs = 5000);

template <class T>
std::shared_ptr<bool> whenModal(std::function<void(T*)> act, int timeoutMs = 5000)
{
    return whenModal([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                     [act = std::move(act)](QWidget* w) { act(qobject_cast<T*>(w)); }, timeoutMs);
}

// Types text into an input dialog's field and presses OK, or Cancel.
void enterText(QInputDialog* dialog, const QString& text);
void cancelInput(QInputDialog* dialog);

// Answers the next input dialog with text (or Cancel when text is null).
// The captured caption and prompt are stored in the result.
struct InputSeen {
    bool shown = false;
    QString caption, prompt, initialText;
    int maxLength = 0;
    bool boardBlocked = false; // application modal while open
};
std::shared_ptr<InputSeen> answerInput(const QString& text);

// Records and closes the next error box.
struct ErrorSeen {
    bool shown = false;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};
std::shared_ptr<ErrorSeen> catchError();

// The open (non-modal) question boxes, oldest first.
QList<QMessageBox*> openQuestions();
QMessageBox* openQuestion(const QString& text);
// Clicks Yes or No on a question, then lets it go away.
void answer(QMessageBox* box, bool yes);

// A board started as the program starts it, for the settings file iniPath:
// its options dialog confirmed as it stands (or closed with the close box),
// any restore question left to the caller; shown.
std::unique_ptr<BoardWindow> newBoard(const QString& iniPath, Clock& clock, bool confirm = true,
                                      SystemInfo& system = SystemInfo::real());

// The group a box shows, as the board's model has it; its number, and the
// state its button acts on (1 开始, 2 停止, 3 重设; a hidden box's button
// still says 重设).
const Group& groupOf(const GroupBox* box);
qint32 numberOf(const GroupBox* box);
qint32 stateOf(const GroupBox* box);

// Makes the board the active window and presses Ctrl+N on it.
void pressCtrlN(BoardWindow* board);

// Adds a group through Ctrl+N with the entry typed into the input dialog.
void addGroupByKeyboard(BoardWindow* board, const QString& entry);

// The colour of one pixel of a widget as it is drawn now.
QColor pixel(QWidget* w, int x, int y);

// What a reader sees of a text a label (or a tool tip) draws in a format:
// the text itself as plain text, else what its markup makes of it.
QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText);
QString shownText(const QLabel* label);

// Drains posted events, deferred deletes included.
void settle();

// A settings file with hand-set colours that differ from every default and
// from each other, so a pixel tells which one it is.
inline const QByteArray kHandSetColors = "[SYS]\r\nBackColor=4210752\r\nLineColor=255\r\nIngColor=65280\r\n"
                                         "NoColor=16711680\r\nWaitColor=65535\r\nPnlColor=12632256\r\n";
inline const QColor kHandBack(0x40, 0x40, 0x40), kHandLine(0xFF, 0, 0), kHandPanel(0xC0, 0xC0, 0xC0),
    kHandNumber(0x00, 0x00, 0xFF), kHandIng(0x00, 0xFF, 0x00), kHandWait(0xFF, 0xFF, 0x00);

// The start and stop questions of group n.
inline QString startQuestion(qint32 n)
{
    return QStringLiteral("开始计时:第[ %1 ]组").arg(n);
}
inline QString stopQuestion(qint32 n)
{
    return QStringLiteral("停止计时:第[ %1 ]组").arg(n);
}

// A board driven the way an operator drives it, on a clock the test moves.
// Test classes derive from it (after QObject) and keep their own files.
class BoardFixture {
protected:
    ManualClock clock;
    std::unique_ptr<BoardWindow> board;

    // A new board on the hand-set colours, written afresh to iniPath.
    void openBoard(const QString& iniPath);
    // Throws away every open question, then the board.
    void closeBoard();

    // Adds a group through Ctrl+N; its box. A number another box shows is
    // asked first ("已有第[ n ]组，仍然新增？"): answered Yes.
    GroupBox* add(const QString& entry);
    static CountUpLabel* timer(GroupBox* box) { return box->timerLabel(); }
    static EnterButton* button(GroupBox* box) { return box->button(); }
    static QString number(GroupBox* box);
    static void press(GroupBox* box);
    // Time passes; running labels get their display tick.
    void pass(qint64 ms);
    // Presses the box's button and answers Yes to its start or stop question.
    void start(GroupBox* box);
    void stop(GroupBox* box);
    // Presses a stopped box's button and types entry into the input dialog.
    void renumber(GroupBox* box, const QString& entry);
};

} // namespace support
