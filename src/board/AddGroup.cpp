// Adding a group: the "新增" menu item asks for a number and builds the
// group's box in the next slot.
#include "board/BoardWindow.h"
#include "board/GroupState.h"
#include "common/IntConv.h"
#include "common/TextUtil.h"
#include "widgets/CountUpLabel.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"
#include "widgets/ScreenColor.h"

#include <QLabel>

void BoardWindow::AskForNewGroup()
{
    const QString entry = TrimControls(InputBox(QStringLiteral("请输入新的组号："), QString(), QString(), this));
    if (entry.isEmpty() || !IsAllDigits(entry))
        return;
    const qint32 group = StrToInt(entry); // too large: the conversion error, nothing built
    AddGroupBox(group, entry);
    // TEMPORARY (web view): the board's model mirror, see ModelMirror.h.
    MirrorAdded(*m_model, group, entry);
    m_journal->Added(GroupCount, group, entry);
}

Panel* BoardWindow::AddGroupBox(qint32 group, const QString& caption)
{
    auto* box = new Panel(this);
    ++GroupCount;
    box->resize(BoxWidth, BoxHeight);
    box->SetColor(ToQColor(Colors.PnlColor));
    box->Tag = group;
    box->move(SlotPosition(GroupCount - 1));

    auto* timer = new CountUpLabel(box, m_clock);
    timer->SetAutoSize(false);
    timer->setGeometry(1, 1, BoxWidth - 2, 120); // across the inner width, inside the bevel
    timer->SetGroup(group);
    timer->SetEffectAlignment(AALabel::Alignment::Center);
    timer->SetEffectLayout(AALabel::Layout::Center);
    timer->setFont(PixelFont(QStringLiteral("微软雅黑"), 72));
    timer->SetStandColor(Colors.WaitColor);
    timer->SetTimingColor(Colors.IngColor);

    auto* button = new TagButton(box);
    connectControlButton(button);
    SetGroupState(*button, GroupState::Waiting);
    button->setGeometry(168, BoxHeight - 30 - 2, 56, 30);

    auto* number = new QLabel(caption, box);
    number->setFont(PixelFont(QStringLiteral("Arail"), 48, true));
    QPalette pal = number->palette();
    pal.setColor(QPalette::WindowText, ToQColor(Colors.NoColor));
    number->setPalette(pal);
    number->adjustSize();
    number->move(48, BoxHeight - number->height() - 8);

    button->raise(); // a long number runs under the button, not over it
    nameGroup(box);
    box->show();
    return box;
}
