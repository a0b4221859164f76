#pragma once
// The board: a fixed, borderless 1372 x 729 window with a 6 x 4 grid of
// thin lines; one box per group of the board model fills the next grid
// slot. A 25th group and every sixth after it adds a row, so every group is
// in sight; a board larger than its screen is scaled down to fit it, and F11
// shows it full screen, scaled to the screen. The window asks the
// operator's questions and hands the answers to the model; the boxes, the
// journal, the results in timer.ini and the screen-saver inhibition follow
// the model. Building a board shows no dialog: the program's start-up
// (app/StartUp.h) runs the options dialog and the restore question around it.
#include "board/GroupBox.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "model/BoardModel.h"
#include "settings/BoardColors.h"
#include "settings/ResultsRecorder.h"
#include "system/Clock.h"
#include "system/IniFile.h"
#include "system/ResultsPlace.h"
#include "system/SystemInfo.h"
#include "widgets/GridLine.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class IdleInhibitor;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QScreen;
class QScrollBar;

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1372;
    static constexpr int ClientHeight = 729;
    static constexpr int BoxWidth = GroupBox::Width;
    static constexpr int BoxHeight = GroupBox::Height;

    // A board in the given colours whose results go to settingsFile (the
    // timer.ini of place) and whose journal lies beside it. Its run is not
    // open, and nothing is recorded, until OpenRun.
    BoardWindow(const ResultsPlace& place, const BoardColors& colors, std::unique_ptr<IniFile> settingsFile,
                Clock& clock = Clock::steady(), SystemInfo& system = SystemInfo::real(), QWidget* parent = nullptr);
    ~BoardWindow() override;

    const BoardColors Colors;

    BoardModel& Model() { return m_model; }
    const BoardModel& Model() const { return m_model; }
    // Groups added so far, hidden ones included: the slot counter.
    int GroupCount() const { return m_model.count(); }

    // The journal of this run (timer-journal.csv beside the settings file) and
    // what keeps it.
    Journal& RunJournal() { return *m_journal; }
    JournalRecorder& Recorder() { return *m_recorder; }
    // What records the results in timer.ini; the board shows what it says
    // was refused.
    ResultsRecorder& Results() { return *m_results; }
    // The run opens in the journal (see JournalRecorder::Open), and from
    // then on every stop is recorded, in the journal first.
    void OpenRun(const QString& decision = QString());

    // gridLines[i] is grid line number i + 1.
    std::array<GridLine*, 12> gridLines{};
    QMenu* contextMenu = nullptr;
    QAction* newGroupAction = nullptr; // "新增", Ctrl+N
    QAction* closeAction = nullptr;    // "关闭"
    // Below a separator: "全部开始", "全部停止" (each disabled while it
    // has no group to act on) and "成绩" (Ctrl+R).
    QAction* startAllAction = nullptr;
    QAction* stopAllAction = nullptr;
    QAction* resultsAction = nullptr;
    QAction* menuKeysAction = nullptr;   // Shift+F10, Menu: opens contextMenu
    QAction* fullScreenAction = nullptr; // F11: full screen and back
    // Shown only while the rows do not fit the screen even at MinScale.
    QScrollBar* scrollBar = nullptr;

    // "新增": asks for a number; a trimmed, all-digits entry adds a group
    // in the next slot.
    void AskForNewGroup();
    // Asks the close question; Yes closes the board.
    void AskToClose();

    // A box's button: acts on its group's state.
    void GroupButtonPressed(int slot);
    // Waiting: asks the start question; Yes starts the count.
    void AskToStart(int slot);
    // Counting: asks the stop question; Yes stops the count (the journal
    // and timer.ini record it).
    void AskToStopAndRecord(int slot);
    // Stopped: asks for a new number; 0 hides the box for good, any other
    // number renumbers it and sets its count back to 0:00 (a number another
    // box shows is asked first).
    void RenumberOrHide(int slot);
    // Another box than the one in slot except, not hidden, shows number.
    bool NumberOnBoard(qint32 number, int except) const;

    // "全部开始": asks one question naming the groups TogetherSlots(Waiting)
    // gives; Yes starts those of them whose state has not changed since it
    // was asked, all at one instant (one reading of the clocks).
    void AskToStartAll();
    // "全部停止": the same for TogetherSlots(Running), stopped at one
    // instant, each recorded as a single stop is.
    void AskToStopAll();
    // The groups in state that start or stop together, in slot order: of the
    // selected boxes while any box is selected, else of the whole board.
    QList<int> TogetherSlots(GroupState state) const;

    // What "成绩" and Ctrl+R open (the results window, which the program's
    // start-up hands in); until then the item is disabled.
    void SetShowResults(std::function<void()> show);
    // A line of status in the board's top-right corner (the contest
    // server's: connected, or offline with the lines waiting), plain text;
    // empty hides it. The start-up hands it in; the board only shows it.
    void SetCornerStatus(const QString& text);
    QLabel* cornerStatusLabel = nullptr;

    // --- selecting boxes (Ctrl+click) ---
    // The selected boxes' slots, in slot order.
    QList<int> Selection() const;
    void ToggleSelected(int slot);
    // Escape (with no number typed) and a plain click on the board outside
    // the box buttons clear it; a hidden box leaves it.
    void ClearSelection();

    // --- a group by its number, typed on the board ---
    // Digits typed on the board (the number keys or the keypad's, no Ctrl or
    // Alt) are shown in the board's top-left corner; Enter then presses the
    // button of that group's box, as a click would; Backspace takes the last
    // digit back; Escape, or TypedNumberMs with no key, clears them.
    QString TypedNumber() const { return m_typed; }
    // The corner's label: what is typed ("组号 17"), or that no box has the
    // number ("没有第17组"); hidden when there is nothing to say.
    QLabel* typedNumberLabel = nullptr;
    // Clears the corner TypedNumberMs after the last key, on the board's clock.
    QTimer* typedNumberTimer = nullptr;
    static constexpr int TypedNumberMs = 3000;
    static constexpr int TypedNumberDigits = 10;
    // The box a number typed on the board is for: the first in slot order of
    // that number that is waiting or counting, else the first stopped one;
    // null when no box on the board has it.
    GroupBox* BoxNumbered(const QString& digits) const;

    // Shows the board in the middle of its screen, fitted to it.
    void ShowCentred();

    // The top-left corner of slot k (0-based), in board coordinates at the
    // board's natural size.
    QPoint SlotPosition(int k) const;
    // Where slot k lies in the window now (scaled, scrolled).
    QRect SlotRect(int k) const;

    // --- the board on its screen ---
    // Rows of slots: four, and one more for every six groups beyond 24.
    int Rows() const;
    // The board's size at scale 1 for its rows (1372 x 729 for four rows).
    QSize NaturalSize() const;
    // The board is as large as it is (scale 1) where the available area of
    // its screen holds it, and else scaled down to fit it, whole; full
    // screen, it is scaled to the screen (up as well). Every position and
    // font on it follows the scale.
    double Scale() const { return m_scale; }
    // More rows than fit at this scale are scrolled instead of made smaller.
    static constexpr double MinScale = 0.5;
    // F11: full screen on the board's screen, scaled to it; again: back.
    void ToggleFullScreen();
    bool FullScreen() const { return m_fullScreen; }

    // Every group box added so far, hidden ones included, in slot order.
    const QList<GroupBox*>& Boxes() const { return m_boxes; }
    GroupBox* BoxOf(int slot) const;

    // How many groups are counting now. While any is, the board keeps the
    // desktop from blanking the screen (Inhibitor); the inhibition is given
    // back when the last one stops and when the board closes.
    int CountingGroups() const { return m_model.running(); }
    IdleInhibitor* Inhibitor() const { return m_inhibitor.get(); }

signals:
    // The board has closed after the close question was answered Yes.
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Asks the question of a command on several groups: their numbers in
    // the single question's way; on Yes act runs on those whose state has
    // not changed since.
    void askTogether(const char16_t* verb, GroupState state, std::function<void(const QList<int>&)> act);
    void updateTogetherActions();
    // A key of the typed number; true when it was one (and is taken).
    bool typedNumberKey(QKeyEvent* e);
    void placeCornerStatus();
    void showTyped(const QString& text);
    void clearTyped();
    void typedNumberTimeout();
    void addBox(int slot);
    void updateIdleInhibition();
    // Sizes the window and the board for its screen, then lays it out;
    // centres it when asked or when its size changed.
    void fitToScreen(bool centre);
    // Puts the grid lines and boxes where the scale, origin and scroll say.
    void layOut();
    QRect toWindow(const QRect& natural) const;
    void centreOn(QScreen* screen);
    void followScreen(QScreen* screen);
    void scrollTo(QWidget* focused);

    Clock& m_clock;
    SystemInfo& m_system;
    ResultsPlace m_place;
    BoardModel m_model;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<JournalRecorder> m_recorder;
    std::unique_ptr<ResultsRecorder> m_results;
    QList<GroupBox*> m_boxes;
    bool m_closeConfirmed = false;
    std::unique_ptr<IdleInhibitor> m_inhibitor;
    QMetaObject::Connection m_followFocus; // the board scrolls to the box that takes the focus

    double m_scale = 1;
    QPoint m_origin;                 // the board's top-left corner in the window
    int m_scroll = 0;                // pixels scrolled down
    QList<GridLine*> m_moreRowLines; // between the rows below the fourth
    int m_laidRows = 4;              // the rows layOut placed
    bool m_fullScreen = false;
    bool m_followsWindow = false; // follows the window from screen to screen
    QPointer<QScreen> m_screen;   // the screen whose changes are followed

    std::function<void()> m_showResults;
    QString m_typed;        // the digits typed so far
    qint64 m_typedAtNs = 0; // the clock at the last key of it
};
