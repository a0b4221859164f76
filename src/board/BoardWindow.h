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
#include <memory>

class IdleInhibitor;
class QAction;
class QMenu;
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
    QAction* newGroupAction = nullptr;   // "新增", Ctrl+N
    QAction* closeAction = nullptr;      // "关闭"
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
    // number renumbers it and sets its count back to 0:00.
    void RenumberOrHide(int slot);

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

private:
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
};
