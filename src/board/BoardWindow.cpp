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
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <memory>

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

// The question of several groups, in the single question's way:
// "开始计时:第[ 3, 5, 8 ]组"; more than kAllNamed are cut after kFirstNamed,
// "开始计时:第[ 1, 2, …, 10 ]组…等24组".
constexpr int kAllNamed = 12, kFirstNamed = 10;
QString question(const char16_t* verb, const QList<qint32>& groups)
{
    const bool cut = groups.size() > kAllNamed;
    QStringList named;
    for (qsizetype i = 0; i < (cut ? kFirstNamed : groups.size()); ++i)
        named << IntToStr(groups[i]);
    QString text =
        QString::fromUtf16(verb) + QStringLiteral(":第[ ") + named.join(QStringLiteral(", ")) + QStringLiteral(" ]组");
    if (cut)
        text += QStringLiteral("…等%1组").arg(groups.size());
    return text;
}

// Adding (or renumbering to) a number another box shows:
// "已有第[ 2 ]组，仍然新增？".
QString sameNumberQuestion(qint32 number, const char16_t* what)
{
    return QStringLiteral("已有第[ ") + IntToStr(number) + QStringLiteral(" ]组，") + QString::fromUtf16(what);
}

bool isEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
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
    contextMenu->addSeparator();
    startAllAction = contextMenu->addAction(QStringLiteral("全部开始"));
    stopAllAction = contextMenu->addAction(QStringLiteral("全部停止"));
    resultsAction = contextMenu->addAction(QStringLiteral("成绩"));
    resultsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    resultsAction->setShortcutContext(Qt::WindowShortcut);
    resultsAction->setEnabled(false); // until the start-up says what it opens
    addAction(resultsAction);
    connect(startAllAction, &QAction::triggered, this, [this] { Guarded([this] { AskToStartAll(); }); });
    connect(stopAllAction, &QAction::triggered, this, [this] { Guarded([this] { AskToStopAll(); }); });
    connect(resultsAction, &QAction::triggered, this, [this] {
        if (m_showResults)
            Guarded(m_showResults);
    });
    connect(contextMenu, &QMenu::aboutToShow, this, &BoardWindow::updateTogetherActions);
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
        if (GroupBox* box = BoxOf(slot)) {
            box->ShowGroup(*m_model.group(slot));
            if (m_model.group(slot)->state == GroupState::Hidden)
                box->SetSelected(false);
        }
        updateIdleInhibition();
        updateTogetherActions();
    });
    connect(&m_model, &BoardModel::factsChanged, this, [this] {
        for (GroupBox* box : m_boxes)
            box->SetLimit(m_model.limitMs());
    });

    // The number typed on the board, in its top-left corner.
    typedNumberLabel = new QLabel(this);
    typedNumberLabel->setTextFormat(Qt::PlainText);
    typedNumberLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
    typedNumberLabel->setAutoFillBackground(true);
    typedNumberLabel->setForegroundRole(QPalette::ToolTipText);
    typedNumberLabel->setBackgroundRole(QPalette::ToolTipBase);
    typedNumberLabel->hide();
    cornerStatusLabel = new QLabel(this);
    cornerStatusLabel->setTextFormat(Qt::PlainText);
    cornerStatusLabel->setAutoFillBackground(true);
    cornerStatusLabel->setForegroundRole(QPalette::ToolTipText);
    cornerStatusLabel->setBackgroundRole(QPalette::ToolTipBase);
    cornerStatusLabel->setContentsMargins(3, 0, 3, 0);
    cornerStatusLabel->hide();
    typedNumberTimer = new QTimer(this);
    typedNumberTimer->setSingleShot(true);
    connect(typedNumberTimer, &QTimer::timeout, this, &BoardWindow::typedNumberTimeout);
    updateTogetherActions();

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
    connect(box, &GroupBox::selectClicked, this, &BoardWindow::ToggleSelected);
    box->button()->installEventFilter(this); // Enter after a typed number is the number's
    if (!typedNumberLabel->isHidden())
        typedNumberLabel->raise();
    if (!cornerStatusLabel->isHidden())
        cornerStatusLabel->raise();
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
    typedNumberLabel->setFont(PixelFont(QStringLiteral("宋体"), std::max(9, qRound(16 * scale))));
    cornerStatusLabel->setFont(PixelFont(QStringLiteral("宋体"), std::max(9, qRound(12 * scale))));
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
    typedNumberLabel->adjustSize();
    typedNumberLabel->move(m_origin.x() + std::max(2, qRound(4 * m_scale)), std::max(2, qRound(4 * m_scale)));
    placeCornerStatus();
}

void BoardWindow::placeCornerStatus()
{
    cornerStatusLabel->adjustSize();
    const int margin = std::max(2, qRound(3 * m_scale));
    const int right = std::min(width(), m_origin.x() + qRound(NaturalSize().width() * m_scale));
    cornerStatusLabel->move(std::max(0, right - cornerStatusLabel->width() - margin), margin);
}

void BoardWindow::SetCornerStatus(const QString& text)
{
    cornerStatusLabel->setText(text);
    cornerStatusLabel->setAccessibleName(text);
    cornerStatusLabel->setVisible(!text.isEmpty());
    placeCornerStatus();
    if (!text.isEmpty())
        cornerStatusLabel->raise();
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
    if (!NumberOnBoard(group, 0)) {
        m_model.add(group, entry);
        return;
    }
    // Two boxes of one number are two groups (the sheet tells them apart by
    // their slots), but more often a slip of the finger: asked first.
    AskYesNo(
        sameNumberQuestion(group, u"仍然新增？"), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), group, entry](bool yes) {
            if (yes && self)
                self->m_model.add(group, entry);
        },
        this, m_clock);
}

bool BoardWindow::NumberOnBoard(qint32 number, int except) const
{
    for (const Group& g : m_model.groups())
        if (g.slot != except && g.number == number && g.state != GroupState::Hidden)
            return true;
    return false;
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
    if (!NumberOnBoard(group, slot)) {
        m_model.renumber(slot, group, answer); // as typed
        return;
    }
    AskYesNo(
        sameNumberQuestion(group, u"仍然改为此组号？"), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), slot, group, answer](bool yes) {
            if (yes && self)
                self->m_model.renumber(slot, group, answer); // only while it is still stopped
        },
        this, m_clock);
}

// --- several groups at once -------------------------------------------------

QList<int> BoardWindow::TogetherSlots(GroupState state) const
{
    const QList<int> selected = Selection();
    QList<int> out;
    for (const Group& g : m_model.groups())
        if (g.state == state && (selected.isEmpty() || selected.contains(g.slot)))
            out.append(g.slot);
    return out;
}

void BoardWindow::updateTogetherActions()
{
    // With nothing to act on, the item is there but disabled.
    startAllAction->setEnabled(!TogetherSlots(GroupState::Waiting).isEmpty());
    stopAllAction->setEnabled(!TogetherSlots(GroupState::Running).isEmpty());
}

void BoardWindow::AskToStartAll()
{
    askTogether(u"开始计时", GroupState::Waiting, [this](const QList<int>& which) { m_model.startAll(which); });
}

void BoardWindow::AskToStopAll()
{
    // The time is taken at the answer, one reading for all; the journal and
    // timer.ini record each stop as they follow the model.
    askTogether(u"停止计时", GroupState::Running, [this](const QList<int>& which) { m_model.stopAll(which); });
}

void BoardWindow::askTogether(const char16_t* verb, GroupState state, std::function<void(const QList<int>&)> act)
{
    const QList<int> which = TogetherSlots(state);
    if (which.isEmpty())
        return;
    QList<qint32> numbers;
    for (int slot : which)
        numbers.append(m_model.group(slot)->number);
    // A group changed while the question is open (its own button, another
    // question) is left as it is then.
    auto changed = std::make_shared<QSet<int>>();
    QMessageBox* box = AskYesNo(
        question(verb, numbers), QStringLiteral("提示"),
        [self = QPointer<BoardWindow>(this), which, changed, act = std::move(act)](bool yes) {
            if (!yes || !self)
                return;
            QList<int> still;
            for (int slot : which)
                if (!changed->contains(slot))
                    still.append(slot);
            act(still);
        },
        this, m_clock);
    connect(&m_model, &BoardModel::changed, box, [changed](int slot) { changed->insert(slot); });
}

void BoardWindow::SetShowResults(std::function<void()> show)
{
    m_showResults = std::move(show);
    resultsAction->setEnabled(bool(m_showResults));
}

// --- selection --------------------------------------------------------------

QList<int> BoardWindow::Selection() const
{
    QList<int> out;
    for (GroupBox* box : m_boxes)
        if (box->Selected())
            out.append(box->slot());
    return out;
}

void BoardWindow::ToggleSelected(int slot)
{
    GroupBox* box = BoxOf(slot);
    if (!box || m_model.group(slot)->state == GroupState::Hidden)
        return;
    box->SetSelected(!box->Selected());
    updateTogetherActions();
}

void BoardWindow::ClearSelection()
{
    for (GroupBox* box : m_boxes)
        box->SetSelected(false);
    updateTogetherActions();
}

void BoardWindow::mousePressEvent(QMouseEvent* e)
{
    // A plain click on the board, or on a box outside its button, clears the
    // selection (Ctrl+click on a box is the box's).
    if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ControlModifier))
        ClearSelection();
    QWidget::mousePressEvent(e);
}

// --- a group by its number --------------------------------------------------

GroupBox* BoardWindow::BoxNumbered(const QString& digits) const
{
    bool ok = false;
    const qint64 wide = digits.toLongLong(&ok);
    if (!ok || wide > std::numeric_limits<qint32>::max())
        return nullptr;
    const auto number = qint32(wide);
    GroupBox* stopped = nullptr;
    for (GroupBox* box : m_boxes) {
        const Group& g = *m_model.group(box->slot());
        if (g.number != number || g.state == GroupState::Hidden)
            continue;
        if (g.state == GroupState::Waiting || g.state == GroupState::Running)
            return box;
        if (!stopped)
            stopped = box;
    }
    return stopped;
}

void BoardWindow::showTyped(const QString& text)
{
    typedNumberLabel->setText(text);
    typedNumberLabel->setAccessibleName(text);
    typedNumberLabel->adjustSize();
    typedNumberLabel->show();
    typedNumberLabel->raise();
    m_typedAtNs = m_clock.nowNs();
    typedNumberTimer->start(TypedNumberMs);
}

void BoardWindow::clearTyped()
{
    m_typed.clear();
    typedNumberTimer->stop();
    typedNumberLabel->hide();
    typedNumberLabel->clear();
    typedNumberLabel->setAccessibleName(QString());
}

void BoardWindow::typedNumberTimeout()
{
    // On the board's clock: a timer that fires early (or a clock moved by
    // hand) waits for the rest.
    const qint64 left = TypedNumberMs - (m_clock.nowNs() - m_typedAtNs) / 1000000;
    if (left > 0)
        typedNumberTimer->start(int(left));
    else
        clearTyped();
}

bool BoardWindow::typedNumberKey(QKeyEvent* e)
{
    if (!typedNumberLabel->isHidden() && (m_clock.nowNs() - m_typedAtNs) / 1000000 >= TypedNumberMs)
        clearTyped(); // typed too long ago
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false; // Ctrl+N and the like are not typing
    const QString text = e->text();
    const bool digit = text.size() == 1 && text[0] >= u'0' && text[0] <= u'9';
    if (digit) {
        if (e->isAutoRepeat())
            return true; // a digit held down is typed once
        if (m_typed.size() < TypedNumberDigits)
            m_typed += text;
        showTyped(QStringLiteral("组号 ") + m_typed);
        return true;
    }
    if (m_typed.isEmpty()) {
        if (e->key() == Qt::Key_Escape && !typedNumberLabel->isHidden()) {
            clearTyped(); // "没有第17组" taken away
            return true;
        }
        return false; // Enter, Space, Tab, Escape: what they always did
    }
    if (e->key() == Qt::Key_Backspace) {
        m_typed.chop(1);
        if (m_typed.isEmpty())
            clearTyped();
        else
            showTyped(QStringLiteral("组号 ") + m_typed);
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        clearTyped();
        return true;
    }
    if (isEnter(e)) {
        if (e->isAutoRepeat())
            return true;
        const QString digits = m_typed;
        GroupBox* box = BoxNumbered(digits);
        if (!box) {
            m_typed.clear();
            showTyped(QStringLiteral("没有第%1组").arg(digits));
            return true;
        }
        clearTyped();
        // As a click on its button: the button takes the focus (the board
        // brings it into sight) and is pressed.
        box->button()->setFocus(Qt::OtherFocusReason);
        box->button()->click();
        return true;
    }
    return false;
}

void BoardWindow::keyPressEvent(QKeyEvent* e)
{
    if (typedNumberKey(e))
        return;
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !Selection().isEmpty()) {
        ClearSelection();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool BoardWindow::eventFilter(QObject* watched, QEvent* e)
{
    // A box button that has the focus: Enter, Escape and Backspace belong to
    // a number being typed; with none typed, the button's as always.
    if (e->type() == QEvent::KeyPress && !m_typed.isEmpty()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((isEnter(k) || k->key() == Qt::Key_Escape || k->key() == Qt::Key_Backspace) && typedNumberKey(k))
            return true;
    }
    return QWidget::eventFilter(watched, e);
}
