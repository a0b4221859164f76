#include "board/BoardWindow.h"

#include "board/BoardAccessibility.h"
#include "board/GroupState.h"

#include "settings/TimerIni.h"
#include "system/IdleInhibitor.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"
#include "widgets/ScreenColor.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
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
} // namespace

BoardWindow::BoardWindow(const QString& iniFileName, Clock& clock, QWidget* parent)
    : BoardWindow(iniFileName, clock, SystemInfo::real(), parent)
{
}

BoardWindow::BoardWindow(const QString& iniFileName, Clock& clock, SystemInfo& system, QWidget* parent)
    : BoardWindow(ResultsPlace{iniFileName.left(iniFileName.lastIndexOf(u'/') + 1), iniFileName, QString()}, clock,
                  system, parent)
{
}

BoardWindow::BoardWindow(const ResultsPlace& place, Clock& clock, SystemInfo& system, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_clock(clock), m_system(system), m_place(place)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setFixedSize(ClientWidth, ClientHeight);
    setFont(PixelFont(QStringLiteral("宋体"), 12));
    setAutoFillBackground(true);

    for (int i = 0; i < 12; ++i) {
        gridLines[i] = new GridLine(this);
        gridLines[i]->setGeometry(kLines[i].left, kLines[i].top, kLines[i].width, kLines[i].height);
    }

    btn1 = new TagButton(this);
    btn1->setVisible(false);
    connectControlButton(btn1);

    contextMenu = new QMenu(this);
    newGroupAction = contextMenu->addAction(QStringLiteral("新增"));
    newGroupAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newGroupAction->setShortcutContext(Qt::WindowShortcut);
    addAction(newGroupAction); // Ctrl+N works while the board is active, menu closed
    closeAction = contextMenu->addAction(QStringLiteral("关闭"));
    connect(newGroupAction, &QAction::triggered, this, [this] { Guarded([this] { AskForNewGroup(); }); });
    connect(closeAction, &QAction::triggered, this, [this] { Guarded([this] { mniN2Click(); }); });

    m_inhibitor =
        std::make_unique<IdleInhibitor>(QGuiApplication::applicationDisplayName(), QStringLiteral("计时进行中"));
    InstallBoardAccessibility();

    FormCreate();
}

BoardWindow::~BoardWindow() = default;

int BoardWindow::CountingGroups() const
{
    int counting = 0;
    for (const Panel* box : Boxes())
        if (const CountUpLabel* timer = TimerLabelOf(box); timer && timer->Status() == CountUpStatus::Counting)
            ++counting;
    return counting;
}

void BoardWindow::updateIdleInhibition()
{
    m_inhibitor->SetWanted(CountingGroups() > 0);
}

void BoardWindow::FormCreate()
{
    GroupCount = 0;
    BoxWidth = 226;
    BoxHeight = 180;

    Form2 = std::make_unique<OptionsDialog>(m_place, Colors);
    Form2->exec();
    // Closed without confirming: the board takes the colours the dialog
    // showed (stored or default), so nothing ends up black on black.
    if (!Form2->Confirmed())
        Colors = Form2->Loaded();
    m_results.emplace(*Form2->settingsFile);

    const QColor line = ToQColor(Colors.LineColor);
    for (GridLine* s : gridLines) {
        s->SetColor(line);
        s->SetHighlightColor(line);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(Colors.BackColor));
    setPalette(pal);

    OfferRestore();
}

int BoardWindow::SlotOf(const Panel* box) const
{
    return int(Boxes().indexOf(const_cast<Panel*>(box))) + 1;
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
            if (yes && self) {
                self->m_journal->Closed();
                self->m_closeConfirmed = true;
                self->close();
            }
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

void BoardWindow::mniN2Click()
{
    close();
}

QPoint BoardWindow::SlotPosition(int k) const
{
    return {(k % 6) * (BoxWidth + 2) + 2, (k / 6) * (BoxHeight + 2) + 2};
}

void BoardWindow::connectControlButton(TagButton* button)
{
    connect(button, &QPushButton::clicked, this, [this, button] { Guarded([&] { GroupButtonPressed(button); }); });
}

QList<Panel*> BoardWindow::Boxes() const
{
    return findChildren<Panel*>(QString(), Qt::FindDirectChildrenOnly);
}

CountUpLabel* BoardWindow::TimerLabelOf(const Panel* box)
{
    return box->findChild<CountUpLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

TagButton* BoardWindow::ButtonOf(const Panel* box)
{
    return box->findChild<TagButton*>(QString(), Qt::FindDirectChildrenOnly);
}

QLabel* BoardWindow::NumberLabelOf(const Panel* box)
{
    return box->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}
