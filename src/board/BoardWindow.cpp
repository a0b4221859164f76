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
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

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

// The lines that run down every row (column separators and the two edges),
// and the bottom edge, which stays under the last row.
constexpr int kFirstUpright = 3, kLastUpright = 9, kBottomEdge = 10;

const QString kCloseQuestion = QStringLiteral("请先检查计时是否全部停止，确认退出？");

// "开始计时:第[ 7 ]组", and the team's name after it when the contest names one.
QString question(const char16_t* verb, const Group& group)
{
    QString text = QString::fromUtf16(verb) + QStringLiteral(":第[ ") + IntToStr(group.number) + QStringLiteral(" ]组");
    if (!group.name.isEmpty())
        text += u' ' + group.name;
    return text;
}
} // namespace

BoardWindow::BoardWindow(const ResultsPlace& place, const BoardColors& colors, std::unique_ptr<IniFile> settingsFile,
                         Clock& clock, SystemInfo& system, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), Colors(colors), m_clock(clock), m_system(system),
      m_place(place), m_model(clock, system)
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
    fullScreenAction = new QAction(QStringLiteral("全屏"), this);
    fullScreenAction->setShortcut(QKeySequence(Qt::Key_F11));
    fullScreenAction->setShortcutContext(Qt::WindowShortcut);
    addAction(fullScreenAction);
    connect(fullScreenAction, &QAction::triggered, this, &BoardWindow::ToggleFullScreen);

    scrollBar = new QScrollBar(Qt::Vertical, this);
    scrollBar->setFocusPolicy(Qt::NoFocus); // Tab goes from box to box; the board follows the focus
    scrollBar->setAccessibleName(QStringLiteral("滚动"));
    scrollBar->hide();
    connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        m_scroll = value;
        layOut();
    });
    m_followFocus = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { scrollTo(now); });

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
    connect(&m_model, &BoardModel::factsChanged, this, [this] {
        for (GroupBox* box : m_boxes)
            box->SetLimit(m_model.limitMs());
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

BoardWindow::~BoardWindow()
{
    // Closing the window (in ~QWidget, after this part of it is gone) moves
    // the focus: the board must no longer follow it by then.
    disconnect(m_followFocus);
}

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
    box->SetLimit(m_model.limitMs());
    connect(box, &GroupBox::pressed, this, [this](int s) { Guarded([&] { GroupButtonPressed(s); }); });
    m_boxes.append(box);
    if (Rows() != m_laidRows && isVisible()) {
        fitToScreen(false); // a row more: the board grows, or is scaled anew
    } else if (Rows() != m_laidRows) {
        layOut();
    } else {
        const QRect at = SlotRect(slot - 1);
        box->move(at.topLeft());
        box->Fit(at.size(), m_scale);
    }
}

void BoardWindow::ShowCentred()
{
    winId(); // the window, to know its screen
    fitToScreen(true);
    show();
    raise();
    activateWindow();
    followScreen(screen());
}

// --- the board on its screen ------------------------------------------------

int BoardWindow::Rows() const
{
    return std::max(4, (GroupCount() + 5) / 6);
}

QSize BoardWindow::NaturalSize() const
{
    return {ClientWidth, ClientHeight + (Rows() - 4) * (BoxHeight + 2)};
}

QRect BoardWindow::toWindow(const QRect& natural) const
{
    // Each edge is scaled and rounded on its own, so neighbours meet
    // without gaps at any scale; at scale 1 nothing moves.
    const auto at = [this](int v) { return qRound(v * m_scale); };
    const int left = at(natural.left()), top = at(natural.top());
    const int right = at(natural.left() + natural.width()), bottom = at(natural.top() + natural.height());
    return {m_origin.x() + left, m_origin.y() - m_scroll + top, std::max(1, right - left), std::max(1, bottom - top)};
}

QRect BoardWindow::SlotRect(int k) const
{
    return toWindow(QRect(SlotPosition(k), QSize(BoxWidth, BoxHeight)));
}

void BoardWindow::fitToScreen(bool centre)
{
    QScreen* s = screen();
    if (!s) {
        layOut();
        return;
    }
    const QSize natural = NaturalSize();
    const QRect area = m_fullScreen ? s->geometry() : s->availableGeometry();
    double scale = std::min(double(area.width()) / natural.width(), double(area.height()) / natural.height());
    if (!m_fullScreen)
        scale = std::min(scale, 1.0);
    const int bar = scrollBar->sizeHint().width();
    const bool scrolls = Rows() > 4 && scale < MinScale;
    if (scrolls)
        scale = std::min(MinScale, double(area.width() - bar) / natural.width());
    m_scale = scale;

    const QSize board(qRound(natural.width() * scale), qRound(natural.height() * scale));
    QSize window = scrolls ? QSize(board.width() + bar, area.height()) : board;
    if (m_fullScreen)
        window = area.size();
    const int free = window.width() - board.width() - (scrolls ? bar : 0);
    m_origin = QPoint(free / 2, scrolls ? 0 : (window.height() - board.height()) / 2);

    scrollBar->setVisible(scrolls);
    if (scrolls) {
        scrollBar->setGeometry(window.width() - bar, 0, bar, window.height());
        scrollBar->setPageStep(window.height());
        scrollBar->setSingleStep(std::max(1, qRound((BoxHeight + 2) * scale / 3))); // a row a wheel notch
        scrollBar->setRange(0, board.height() - window.height());
        scrollBar->raise();
    } else {
        scrollBar->setRange(0, 0);
    }
    m_scroll = scrollBar->value();

    const bool resized = size() != window;
    setFixedSize(window);
    setFont(PixelFont(QStringLiteral("宋体"), std::max(1, qRound(12 * scale))));
    layOut();
    if (m_fullScreen)
        move(area.topLeft());
    else if (centre || resized)
        centreOn(s);
}

void BoardWindow::layOut()
{
    m_laidRows = Rows();
    const int more = (Rows() - 4) * (BoxHeight + 2);
    // Lines that run past the board's edges are cut there (the window does
    // it, but full screen the window is larger than the board).
    const QSize natural = NaturalSize();
    const QRect board(m_origin - QPoint(0, m_scroll),
                      QSize(qRound(natural.width() * m_scale), qRound(natural.height() * m_scale)));
    for (int i = 0; i < 12; ++i) {
        QRect r(kLines[i].left, kLines[i].top, kLines[i].width, kLines[i].height);
        if (i >= kFirstUpright && i <= kLastUpright)
            r.setHeight(r.height() + more);
        else if (i == kBottomEdge)
            r.translate(0, more);
        gridLines[i]->setGeometry(toWindow(r).intersected(board));
    }
    const QColor line = ToQColor(Colors.LineColor);
    while (m_moreRowLines.size() < Rows() - 4) {
        auto* l = new GridLine(this);
        l->SetColor(line);
        l->SetHighlightColor(line);
        l->lower(); // under the boxes, like the others
        l->show();
        m_moreRowLines.append(l);
    }
    for (int j = 0; j < m_moreRowLines.size(); ++j)
        m_moreRowLines[j]->setGeometry(toWindow(QRect(-3, (4 + j) * (BoxHeight + 2), 1371, 2)).intersected(board));
    for (GroupBox* box : m_boxes) {
        const QRect at = SlotRect(box->slot() - 1);
        box->move(at.topLeft());
        box->Fit(at.size(), m_scale);
    }
}

void BoardWindow::centreOn(QScreen* s)
{
    // The middle of the screen; kept inside the area panels leave free.
    const QRect g = s->geometry(), free = s->availableGeometry();
    int x = g.left() + (g.width() - width()) / 2, y = g.top() + (g.height() - height()) / 2;
    x = std::clamp(x, free.left(), std::max(free.left(), free.left() + free.width() - width()));
    y = std::clamp(y, free.top(), std::max(free.top(), free.top() + free.height() - height()));
    move(x, y);
}

void BoardWindow::followScreen(QScreen* s)
{
    if (QWindow* w = windowHandle(); w && !m_followsWindow) {
        m_followsWindow = true;
        connect(w, &QWindow::screenChanged, this, [this](QScreen* now) {
            followScreen(now);
            fitToScreen(true);
        });
    }
    if (m_screen == s)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = s;
    if (s) {
        connect(s, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(true); });
        connect(s, &QScreen::geometryChanged, this, [this] { fitToScreen(true); });
    }
}

void BoardWindow::ToggleFullScreen()
{
    // The window system keeps the geometry it had before for the way back,
    // so the state changes first and the size follows.
    m_fullScreen = !m_fullScreen;
    if (m_fullScreen) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    }
    fitToScreen(true);
}

void BoardWindow::wheelEvent(QWheelEvent* e)
{
    if (scrollBar->isVisible())
        QCoreApplication::sendEvent(scrollBar, e);
    else
        QWidget::wheelEvent(e);
}

void BoardWindow::scrollTo(QWidget* focused)
{
    // The box that takes the keyboard is brought into sight.
    if (!focused || !scrollBar->isVisible() || !isAncestorOf(focused))
        return;
    QWidget* box = focused;
    while (box && box->parentWidget() != this)
        box = box->parentWidget();
    if (!box)
        return;
    const QRect r = box->geometry();
    if (r.top() < 0)
        scrollBar->setValue(m_scroll + r.top());
    else if (r.bottom() >= height())
        scrollBar->setValue(m_scroll + r.bottom() + 1 - height());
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
        this, m_clock);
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
    const QString entry =
        TrimControls(InputBox(QStringLiteral("请输入新的组号："), QString(), QString(), this, m_clock));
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
        question(u"开始计时", *m_model.group(slot)), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), slot](bool yes) {
            if (yes && self)
                self->m_model.start(slot);
        },
        this, m_clock);
}

void BoardWindow::AskToStopAndRecord(int slot)
{
    AskYesNo(
        question(u"停止计时", *m_model.group(slot)), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), slot](bool yes) {
            if (!yes || !self)
                return;
            // The time is taken at the answer; the journal and timer.ini
            // record it as they follow the model.
            self->m_model.stop(slot);
        },
        this, m_clock);
}

void BoardWindow::RenumberOrHide(int slot)
{
    QPointer<BoardWindow> guard(this);
    const QString answer =
        InputBox(QStringLiteral("请输入新的组号"), QStringLiteral("输入为0则隐藏且不可恢复"), QString(), this, m_clock);
    if (!guard)
        return;
    if (answer == QStringLiteral("0")) {
        m_model.hide(slot);
        return;
    }
    const qint32 group = StrToInt(answer); // fails before anything changes
    m_model.renumber(slot, group, answer); // as typed
}
