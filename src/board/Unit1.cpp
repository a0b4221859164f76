/*
 * The board window is frameless and of fixed size, with twelve grid separators, a hidden control
 * button and a context menu holding add (Ctrl+N) and close. An idle inhibitor is wanted while any
 * box counts. Construction ends in FormCreate, which runs the colour dialog modally, takes its
 * colours, opens the results from the dialog's settings object, paints the lines and background,
 * and then calls OfferRestore. The boxes are the window's direct Panel children, a box's slot is
 * its 1-based index among them, and its timer, button and number label are found as its own direct
 * children. Closing goes through a yes/no question, and only after a yes do the journal record and
 * the close event go through.
 */
#include "board/Unit1.h"

#include "board/BoardAccessibility.h"
#include "board/GroupState.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/IdleInhibitor.h"
#include "settings/TimerIni.h"
#include "timer/KelvoCUTlbl.h"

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
// The geometry of one grid line in window pixels; some lines start at negative coordinates or run
// past the window, which clips them.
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

// Asked at every attempt to close the board, before the close is allowed.
const QString kCloseQuestion = QStringLiteral("请先检查计时是否全部停止，确认退出？");
} // namespace

Tfrm_main::Tfrm_main(const QString& iniFileName, Clock& clock, QWidget* parent)
    : Tfrm_main(iniFileName, clock, SystemInfo::real(), parent)
{
}

// The folder is everything up to and including the last '/', so "/a/b/t.ini" gives "/a/b/"; with
// no '/', lastIndexOf gives -1 and the folder is empty.
Tfrm_main::Tfrm_main(const QString& iniFileName, Clock& clock, SystemInfo& system, QWidget* parent)
    : Tfrm_main(ResultsPlace{iniFileName.left(iniFileName.lastIndexOf(u'/') + 1), iniFileName, QString()}, clock,
                system, parent)
{
}

Tfrm_main::Tfrm_main(const ResultsPlace& place, Clock& clock, SystemInfo& system, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_clock(clock), m_system(system), m_place(place)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setFixedSize(ClientWidth, ClientHeight);
    setFont(PixelFont(QStringLiteral("宋体"), 12));
    setAutoFillBackground(true);

    for (int i = 0; i < 12; ++i) {
        rzsprtr[i] = new Separator(this);
        rzsprtr[i]->setGeometry(kLines[i].left, kLines[i].top, kLines[i].width, kLines[i].height);
    }

    btn1 = new TagButton(this);
    // Never shown, but wired through connectControlButton all the same.
    btn1->setVisible(false);
    connectControlButton(btn1);

    pm1 = new QMenu(this);
    mniN1 = pm1->addAction(QStringLiteral("新增"));
    mniN1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    mniN1->setShortcutContext(Qt::WindowShortcut);
    addAction(mniN1); // Ctrl+N works while the board is active, menu closed
    mniN2 = pm1->addAction(QStringLiteral("关闭"));
    // Each handler runs inside Guarded, so an Exception it raises is shown and the board goes on.
    connect(mniN1, &QAction::triggered, this, [this] { Guarded([this] { mniN1Click(); }); });
    connect(mniN2, &QAction::triggered, this, [this] { Guarded([this] { mniN2Click(); }); });

    // Must exist before updateIdleInhibition or closeEvent runs, since both dereference it.
    m_inhibitor =
        std::make_unique<IdleInhibitor>(QGuiApplication::applicationDisplayName(), QStringLiteral("计时进行中"));
    InstallBoardAccessibility();

    FormCreate();
}

Tfrm_main::~Tfrm_main() = default;

// Counts the boxes whose timer label reports kelvoTiming; a box without a timer label is skipped.
int Tfrm_main::CountingGroups() const
{
    int counting = 0;
    for (const Panel* box : Boxes())
        if (const tKelvoCUTlbl* timer = TimerLabelOf(box); timer && timer->Status() == kelvoTiming)
            ++counting;
    return counting;
}

void Tfrm_main::updateIdleInhibition()
{
    // Wanted exactly while at least one box is counting.
    m_inhibitor->SetWanted(CountingGroups() > 0);
}

void Tfrm_main::FormCreate()
{
    // The board starts with no groups, and every box is 226 by 180, the size SlotPosition lays
    // out.
    GroupCount = 0;
    BoxWidth = 226;
    BoxHeight = 180;

    Form2 = std::make_unique<TForm2>(m_place, Colors);
    // exec blocks until the dialog closes, so the colours are settled before anything is painted.
    Form2->exec();
    // Closed without confirming: the board takes the colours the dialog
    // showed (stored or default), so nothing ends up black on black.
    if (!Form2->Confirmed())
        Colors = Form2->Loaded();
    // The results are opened from the dialog's settings object once the dialog has closed.
    m_results.emplace(*Form2->TimerIni);

    const QColor line = ToQColor(Colors.LineColor);
    for (Separator* s : rzsprtr) {
        s->SetColor(line);
        s->SetHighlightColor(line);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(Colors.BackColor));
    setPalette(pal);

    // Runs last, after the colours and results are in place.
    OfferRestore();
}

int Tfrm_main::SlotOf(const Panel* box) const
{
    // indexOf gives -1 for a box that is not a direct child, which makes slot 0; the real slots
    // start at 1.
    return int(Boxes().indexOf(const_cast<Panel*>(box))) + 1;
}

void Tfrm_main::ShowCentred()
{
    if (QScreen* s = screen()) {
        const QRect g = s->geometry();
        // Centres the client size itself, since a frameless window has no frame to allow for.
        move(g.left() + (g.width() - ClientWidth) / 2, g.top() + (g.height() - ClientHeight) / 2);
    }
    show();
    raise();
    activateWindow();
}

void Tfrm_main::FormCloseQuery()
{
    // The answer comes later through the callback; if the window has been destroyed by then, self
    // is null and nothing happens.
    QPointer<Tfrm_main> self(this);
    AskYesNo(
        kCloseQuestion, QStringLiteral("警告"),
        [self](bool yes) {
            if (yes && self) {
                self->m_journal->Closed();
                // The flag must be set before close(), or closeEvent would ignore the event and
                // ask again.
                self->m_closeConfirmed = true;
                self->close();
            }
        },
        this);
}

void Tfrm_main::closeEvent(QCloseEvent* e)
{
    // Only a confirmed close is accepted: the inhibitor is released at once and Closed is emitted,
    // while any other close is ignored and turned into the question.
    if (m_closeConfirmed) {
        e->accept();
        m_inhibitor->ReleaseNow(); // the counts end with the board
        emit Closed();
        return;
    }
    e->ignore();
    FormCloseQuery();
}

void Tfrm_main::contextMenuEvent(QContextMenuEvent* e)
{
    pm1->popup(e->globalPos());
}

void Tfrm_main::mniN2Click()
{
    // close() goes through closeEvent, so closing from the menu also asks the question.
    close();
}

QPoint Tfrm_main::SlotPosition(int k) const
{
    // k is 0-based with six boxes per row, each cell being a box plus a 2-pixel line, offset by 2;
    // for example k=7 gives column 1, row 1, so (1*228+2, 1*182+2) = (230, 184).
    return {(k % 6) * (BoxWidth + 2) + 2, (k / 6) * (BoxHeight + 2) + 2};
}

void Tfrm_main::connectControlButton(TagButton* button)
{
    // The button is captured by value, and the inner lambda's reference capture lives only for the
    // Guarded call.
    connect(button, &QPushButton::clicked, this, [this, button] { Guarded([&] { btn1Click(button); }); });
}

QList<Panel*> Tfrm_main::Boxes() const
{
    // Only direct children count, in the order of the window's child list.
    return findChildren<Panel*>(QString(), Qt::FindDirectChildrenOnly);
}

tKelvoCUTlbl* Tfrm_main::TimerLabelOf(const Panel* box)
{
    // The first direct child of that type, or null if there is none.
    return box->findChild<tKelvoCUTlbl*>(QString(), Qt::FindDirectChildrenOnly);
}

TagButton* Tfrm_main::ButtonOf(const Panel* box)
{
    return box->findChild<TagButton*>(QString(), Qt::FindDirectChildrenOnly);
}

QLabel* Tfrm_main::NumberLabelOf(const Panel* box)
{
    return box->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}
