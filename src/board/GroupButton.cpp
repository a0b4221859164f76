// The control button of a group's box: one handler for every box, acting
// on the state kept in the button's Tag. Questions are not modal: every
// count goes on and other boxes can be operated while one is open, and
// each press carries on when its own question is answered.
#include "board/BoardWindow.h"
#include "board/GroupState.h"
#include "common/IntConv.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"

#include <QLabel>
#include <QPointer>

namespace {
QString question(const char16_t* verb, qint32 group)
{
    return QString::fromUtf16(verb) + QStringLiteral(":第[ ") + IntToStr(group) + QStringLiteral(" ]组");
}
} // namespace

void BoardWindow::GroupButtonPressed(TagButton* sender)
{
    auto* box = qobject_cast<Panel*>(sender->parentWidget());
    if (!box)
        return;
    switch (GroupStateOf(*sender).value_or(GroupState(0))) {
    case GroupState::Waiting: AskToStart(box); break;
    case GroupState::Counting: AskToStopAndRecord(box); break;
    case GroupState::Stopped: RenumberOrHide(box); break;
    }
}

void BoardWindow::AskToStart(Panel* box)
{
    AskYesNo(
        question(u"开始计时", box->Tag), QStringLiteral("提示"),
        [this, box = QPointer<Panel>(box)](bool yes) {
            if (!yes || !box)
                return;
            TimerLabelOf(box)->Start();
            // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
            MirrorStarted(*m_model, SlotOf(box));
            SetGroupState(*ButtonOf(box), GroupState::Counting);
            updateIdleInhibition();
            m_journal->Started(SlotOf(box), box->Tag, NumberLabelOf(box)->text());
        },
        this);
}

void BoardWindow::AskToStopAndRecord(Panel* box)
{
    AskYesNo(
        question(u"停止计时", box->Tag), QStringLiteral("提示"),
        [this, box = QPointer<Panel>(box)](bool yes) {
            if (!yes || !box)
                return;
            CountUpLabel* timer = TimerLabelOf(box);
            timer->Stop(); // the time is taken at the answer
            // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
            MirrorStopped(*m_model, SlotOf(box));
            SetGroupState(*ButtonOf(box), GroupState::Stopped);
            updateIdleInhibition();
            // The journal first: it keeps the result even when timer.ini refuses it.
            m_journal->Stopped(SlotOf(box), timer->Group(), NumberLabelOf(box)->text(), timer->Caption(),
                               timer->UsedSec());
            m_results->Record(timer->Group(), timer->Caption());
        },
        this);
}

void BoardWindow::RenumberOrHide(Panel* box)
{
    QPointer<Panel> guard(box);
    const QString answer =
        InputBox(QStringLiteral("请输入新的组号"), QStringLiteral("输入为0则隐藏且不可恢复"), QString(), this);
    if (!guard)
        return;
    if (answer == QStringLiteral("0")) {
        HideForGood(box);
        // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
        MirrorHidden(*m_model, SlotOf(box));
        m_journal->Hidden(SlotOf(box), box->Tag, NumberLabelOf(box)->text(), TimerLabelOf(box)->Caption());
        return;
    }
    const qint32 group = StrToInt(answer); // fails before anything changes
    box->Tag = group;
    QLabel* number = NumberLabelOf(box);
    number->setText(answer); // as typed
    number->adjustSize();
    CountUpLabel* timer = TimerLabelOf(box);
    timer->SetGroup(group);
    timer->Reset();
    SetGroupState(*ButtonOf(box), GroupState::Waiting);
    nameGroup(box);
    m_journal->Renumbered(SlotOf(box), group, answer);
    // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
    MirrorRenumbered(*m_model, SlotOf(box), group, answer);
}

void BoardWindow::HideForGood(Panel* box)
{
    // The button no longer reacts; the slot stays taken.
    disconnect(ButtonOf(box), nullptr, this, nullptr);
    box->hide();
}
