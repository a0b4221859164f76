#pragma once
// The board: a fixed, borderless 1372 x 729 window with a 6 x 4 grid of
// thin lines; one group box per added group fills the next grid slot.
#include "board/ModelMirror.h" // temporary, for the web view
#include "journal/Journal.h"
#include "settings/BoardColors.h"
#include "settings/OptionsDialog.h"
#include "settings/ResultsFile.h"
#include "settings/ResultsPlace.h"
#include "system/Clock.h"
#include "system/SystemInfo.h"
#include "widgets/Controls.h"
#include "widgets/GridLine.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class IdleInhibitor;
class QAction;
class QMenu;
class CountUpLabel;

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1372;
    static constexpr int ClientHeight = 729;

    // Builds the board and runs its creation handler, which shows the
    // options dialog for iniFileName modally before the board is shown.
    explicit BoardWindow(const QString& iniFileName, Clock& clock = Clock::steady(), QWidget* parent = nullptr);
    // The same, with the boot, wall clock and process table that the
    // journal consults given (tests hand in their own).
    BoardWindow(const QString& iniFileName, Clock& clock, SystemInfo& system, QWidget* parent = nullptr);
    // The same with the settings file of a results place (see ResultsPlace.h);
    // the journal lies in the place's folder.
    explicit BoardWindow(const ResultsPlace& place, Clock& clock = Clock::steady(),
                         SystemInfo& system = SystemInfo::real(), QWidget* parent = nullptr);
    ~BoardWindow() override;

    // Board state.
    qint32 GroupCount = 0;
    qint32 BoxWidth = 0;
    qint32 BoxHeight = 0;
    BoardColors Colors;
    std::unique_ptr<OptionsDialog> Form2;

    // gridLines[i] is grid line number i + 1.
    std::array<GridLine*, 12> gridLines{};
    TagButton* btn1 = nullptr; // never shown; carries the group control operation
    QMenu* contextMenu = nullptr;
    QAction* newGroupAction = nullptr; // "新增", Ctrl+N
    QAction* closeAction = nullptr;    // "关闭"

    void FormCreate();
    // Asks the close question; Yes closes the board.
    void AskToClose();
    void AskForNewGroup();
    // Builds the box of a group in the next slot: number label caption,
    // timer label at 0:00, button "开始". AskForNewGroup calls it once the
    // entry has passed its checks.
    Panel* AddGroupBox(qint32 group, const QString& caption);
    void mniN2Click();

    // The control button of every box (GroupButton.cpp): acts on the state
    // in the button's Tag when pressed.
    void GroupButtonPressed(TagButton* sender);
    // Waiting: asks the start question; Yes starts the count.
    void AskToStart(Panel* box);
    // Counting: asks the stop question; Yes stops the count and records it.
    void AskToStopAndRecord(Panel* box);
    // Stopped: asks for a new number; 0 hides the box for good, any other
    // number renumbers it and sets its count back to 0:00.
    void RenumberOrHide(Panel* box);
    // Hides a box for good: its button no longer reacts, its slot stays taken.
    void HideForGood(Panel* box);

    // The journal of this run (timer-log.csv beside the settings file).
    Journal& RunJournal() { return *m_journal; }
    // When the journal tells of a run that did not end through the close
    // question, asks whether to restore it; Yes builds its boxes again.
    // Then opens this run in the journal.
    void OfferRestore();
    // Builds the boxes of an earlier run in their slots, each in its state;
    // returns them as this run's journal records them.
    QList<JournalBox> RestoreBoxes(const JournalRun& run);
    // The slot (1-based) of a box.
    int SlotOf(const Panel* box) const;

    // Shows the board in the middle of its screen.
    void ShowCentred();

    // The top-left corner of slot k (0-based), in board coordinates.
    QPoint SlotPosition(int k) const;

    // Every group box added so far, hidden ones included, in order.
    QList<Panel*> Boxes() const;
    static CountUpLabel* TimerLabelOf(const Panel* box);
    static TagButton* ButtonOf(const Panel* box);
    static class QLabel* NumberLabelOf(const Panel* box);

    // How many groups are counting now. While any is, the board keeps the
    // desktop from blanking the screen (Inhibitor); the inhibition is given
    // back when the last one stops and when the board closes.
    int CountingGroups() const;
    IdleInhibitor* Inhibitor() const { return m_inhibitor.get(); }

    // TEMPORARY (web view): the board's groups as a BoardModel kept in step
    // with the boxes; see ModelMirror.h.
    const BoardModel& Model() const { return *m_model; }

signals:
    // The board has closed after the close question was answered Yes.
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void connectControlButton(TagButton* button);
    // What a screen reader hears of a box: "第7组", the number label as the
    // group's number, the button's description naming the group.
    void nameGroup(Panel* box);
    void updateIdleInhibition();

    Clock& m_clock;
    MirrorModel m_model = MakeMirrorModel(m_clock); // TEMPORARY (web view)
    SystemInfo& m_system;
    std::unique_ptr<Journal> m_journal;
    std::optional<ResultsFile> m_results; // section Timer of the options dialog's file
    ResultsPlace m_place;
    bool m_closeConfirmed = false;
    std::unique_ptr<IdleInhibitor> m_inhibitor;
};
