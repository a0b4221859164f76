#include "board/BoardWindow.h"

#include "board/BoardAccessibility.h"
#include "common/Errors.h"
#include "common/IntConv.h"
#include "common/TextUtil.h"
#include "session/IdleInhibitor.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"
#include "widgets/ScreenColor.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {
struct LineBounds {
    int left, top, width, height;
};

// Grid lines 1 to 12: row separators, edges and column separators.
constexpr std::array<LineBounds, 12> kLines{{
    {-8, 182, 1377, 2},  // 1: between rows 1 and 2
    {-3, 364, 1371, 2},  // 2: between rows 2 and 3
    {-3, 546, 1371, 2},  // 3: between rows 3 and 4
    {228, 1, 2, 727},    // 4: between columns 1 and 2
    {456, 0, 2, 729},    // 5: between columns 2 and 3
    {684, 3, 2, 725},    // 6: between columns 3 and 4
    {912, 1, 2, 728},    // 7: between columns 4 and 5
    {1140, 1, 2, 728},   // 8: between columns 5 and 6
    {0, -14, 2, 743},    // 9: left edge
    {1368, 0, 2, 730},   // 10: right edge
    {-14, 727, 1382, 2}, // 11: bottom edge
    {-9, 0, 1377, 2},    // 12: top edge
}};

const QString kCloseQuestion = QStringLiteral("请先检查计时是否全部停止，确认退出？");

QString question(const char16_t* verb, qint32 group)
{
    return QString::fromUtf16(verb) + QStringLiteral(":第[ ") + IntToStr(group) + QStringLiteral(" ]组");
}
} // namespace

BoardWindow::BoardWindow(const ResultsPlace& place, const BoardColors& colors, std::unique_ptr<IniFile> settingsFile,
                         Clock& clock, SystemInfo& system, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), Colors(colors), m_clock(clock), m_system(system),
      m_place(place), m_model(clock)
{
    setWindowTitle(ProgramTitle());
    setFixedSize(ClientWidth, ClientHeight);
    setFont(PixelFont(QStringLiteral("宋体"), 12));
    setAutoFillBackground(true);

    const QColor line = ToQColor(Colors.LineColor);
    for (int i = 0; i < 12; ++i) {
        gridLines[i] = new GridLine(this);
        gridLines[i]->setGeometry(kLines[i].left, kLines[i].top, kLines[i].width, kLines[i].height);
        gridLines[i]->SetColor(line);
        gridLines[i]->SetHighlightColor(line);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(Colors.BackColor));
    setPalette(pal);

    contextMenu = new QMenu(this);
    newGroupAction = contextMenu->addAction(QStringLiteral("新增"));
    newGroupAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newGroupAction->setShortcutContext(Qt::WindowShortcut);
    addAction(newGroupAction); // Ctrl+N works while the board is active, menu closed
    closeAction = contextMenu->addAction(QStringLiteral("关闭"));
    // The keyboard opens the menu too (Shift+F10 or the Menu key), so "关闭"
    // and "新增" can be reached without a mouse.
    menuKeysAction = new QAction(this);
    menuKeysAction->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    menuKeysAction->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKeysAction);
    connect(menuKeysAction, &QAction::triggered, this, [this] {
        // At the focused box button, or in the middle of the board.
        const QWidget* at = focusWidget() && focusWidget() != this ? focusWidget() : nullptr;
        contextMenu->popup(at ? at->mapToGlobal(at->rect().center()) : mapToGlobal(rect().center()));
    });
    connect(newGroupAction, &QAction::triggered, this, [this] { Guarded([this] { AskForNewGroup(); }); });
    connect(closeAction, &QAction::triggered, this, [this] { Guarded([this] { close(); }); });

    m_inhibitor = std::make_unique<IdleInhibitor>(ProgramTitle(), QStringLiteral("计时进行中"));
    // (It connects to the session bus only when a count starts, off this thread.)
    InstallBoardAccessibility();

    // The boxes follow the groups: one is built for each group added or put
    // back, and shows every change of it.
    connect(&m_model, &BoardModel::added, this, &BoardWindow::addBox);
    connect(&m_model, &BoardModel::restored, this, &BoardWindow::addBox);
    connect(&m_model, &BoardModel::changed, this, [this](int slot) {
        if (GroupBox* box = BoxOf(slot))
            box->ShowGroup(*m_model.group(slot));
        updateIdleInhibition();
    });

    m_journal = std::make_unique<Journal>(JournalFileNameFor(m_place.file), m_clock, m_system);
    // Said once per run, after the handler that met it has done its work;
    // the board goes on without the journal.
    m_journal->OnFailure = [this](const QString& message) {
        QTimer::singleShot(0, this, [message] { ShowError(message); });
    };
    m_recorder = std::make_unique<JournalRecorder>(m_model, *m_journal, m_system);

    m_results = std::make_unique<ResultsRecorder>(m_model, std::move(settingsFile));
    // Said once the stop that met it is done, so the board shows the stop.
    connect(
        m_results.get(), &ResultsRecorder::refused, this,
        [](const QString& message, const QString& detail) { ShowError(message, detail); }, Qt::QueuedConnection);
}

BoardWindow::~BoardWindow() = default;

void BoardWindow::OpenRun(const QString& decision)
{
    m_recorder->Open(decision);
    m_results->Follow(); // after the journal: it has each stop first
}

void BoardWindow::updateIdleInhibition()
{
    m_inhibitor->SetWanted(m_model.running() > 0);
}

GroupBox* BoardWindow::BoxOf(int slot) const
{
    return slot >= 1 && slot <= m_boxes.size() ? m_boxes[slot - 1] : nullptr;
}

void BoardWindow::addBox(int slot)
{
    auto* box = new GroupBox(*m_model.group(slot), Colors, m_clock, this);
    box->move(SlotPosition(slot - 1));
    connect(box, &GroupBox::pressed, this, [this](int s) { Guarded([&] { GroupButtonPressed(s); }); });
    m_boxes.append(box);
}

void BoardWindow::ShowCentred()
{
    if (QScreen* s = screen()) {
        const QRect g = s->geometry();
        move(g.left() + (g.width() - ClientWidth) / 2, g.top() + (g.height() - ClientHeight) / 2);
    }
    show();
    raise();
    activateWindow();
}

void BoardWindow::AskToClose()
{
    QPointer<BoardWindow> self(this);
    AskYesNo(
        kCloseQuestion, QStringLiteral("警告"),
        [self](bool yes) {
            if (!yes || !self)
                return;
            try {
                self->m_results->WritePending();
                self->m_journal->Closed();
            } catch (const WriteError& e) {
                // Not marked closed: the next start offers this run and
                // writes the results from the journal.
                ShowError(e.message(),
                          QStringLiteral("The results not written (%1) are kept in the journal and are "
                                         "written to the file at the next start.")
                              .arg(self->m_results->Pending().join(QStringLiteral(", "))));
                if (!self)
                    return;
            }
            self->m_closeConfirmed = true;
            self->close();
        },
        this);
}

void BoardWindow::closeEvent(QCloseEvent* e)
{
    if (m_closeConfirmed) {
        e->accept();
        m_inhibitor->ReleaseNow(); // the counts end with the board
        emit Closed();
        return;
    }
    e->ignore();
    AskToClose();
}

void BoardWindow::contextMenuEvent(QContextMenuEvent* e)
{
    contextMenu->popup(e->globalPos());
}

QPoint BoardWindow::SlotPosition(int k) const
{
    return {(k % 6) * (BoxWidth + 2) + 2, (k / 6) * (BoxHeight + 2) + 2};
}

// --- the operator's actions -------------------------------------------------
// Questions are not modal: every count goes on and other boxes can be
// operated while one is open, and each press carries on when its own
// question is answered, with the group in whatever state it is in by then.

void BoardWindow::AskForNewGroup()
{
    const QString entry = TrimControls(InputBox(QStringLiteral("请输入新的组号："), QString(), QString(), this));
    if (entry.isEmpty() || !IsAllDigits(entry))
        return;
    const qint32 group = StrToInt(entry); // too large: the conversion error, nothing built
    m_model.add(group, entry);
}

void BoardWindow::GroupButtonPressed(int slot)
{
    const Group* g = m_model.group(slot);
    if (!g)
        return;
    switch (g->state) {
    case GroupState::Waiting: AskToStart(slot); break;
    case GroupState::Running: AskToStopAndRecord(slot); break;
    case GroupState::Stopped: RenumberOrHide(slot); break;
    case GroupState::Hidden: break;
    }
}

void BoardWindow::AskToStart(int slot)
{
    AskYesNo(
        question(u"开始计时", m_model.group(slot)->number), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), slot](bool yes) {
            if (yes && self)
                self->m_model.start(slot);
        },
        this);
}

void BoardWindow::AskToStopAndRecord(int slot)
{
    AskYesNo(
        question(u"停止计时", m_model.group(slot)->number), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), slot](bool yes) {
            if (!yes || !self)
                return;
            // The time is taken at the answer; the journal and timer.ini
            // record it as they follow the model.
            self->m_model.stop(slot);
        },
        this);
}

void BoardWindow::RenumberOrHide(int slot)
{
    QPointer<BoardWindow> guard(this);
    const QString answer =
        InputBox(QStringLiteral("请输入新的组号"), QStringLiteral("输入为0则隐藏且不可恢复"), QString(), this);
    if (!guard)
        return;
    if (answer == QStringLiteral("0")) {
        m_model.hide(slot);
        return;
    }
    const qint32 group = StrToInt(answer); // fails before anything changes
    m_model.renumber(slot, group, answer); // as typed
}
