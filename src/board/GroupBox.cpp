#include "board/GroupBox.h"

#include "common/IntConv.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"
#include "widgets/ScreenColor.h"

#include <QLabel>

#include <limits>

GroupBox::GroupBox(const Group& group, const BoardColors& colors, Clock& clock, QWidget* board)
    : Panel(board), m_slot(group.slot)
{
    resize(Width, Height);
    SetColor(ToQColor(colors.PnlColor));

    m_timer = new CountUpLabel(this, clock);
    m_timer->SetAutoSize(false);
    m_timer->setGeometry(1, 1, Width - 2, 120); // across the inner width, inside the bevel
    m_timer->SetGroup(group.number);
    m_timer->SetEffectAlignment(AALabel::Alignment::Center);
    m_timer->SetEffectLayout(AALabel::Layout::Center);
    m_timer->setFont(PixelFont(QStringLiteral("微软雅黑"), 72));
    m_timer->SetStandColor(colors.WaitColor);
    m_timer->SetTimingColor(colors.IngColor);

    m_button = new EnterButton(this);
    connect(m_button, &QPushButton::clicked, this, [this] { emit pressed(m_slot); });
    m_button->setText(Caption(GroupState::Waiting));
    m_button->setGeometry(168, Height - 30 - 2, 56, 30);

    m_number = new QLabel(this);
    // The text comes from the operator or from the journal: shown as it is,
    // never read as markup.
    m_number->setTextFormat(Qt::PlainText);
    m_number->setText(group.text);
    m_number->setFont(PixelFont(QStringLiteral("Arail"), 48, true));
    QPalette pal = m_number->palette();
    pal.setColor(QPalette::WindowText, ToQColor(colors.NoColor));
    m_number->setPalette(pal);
    m_number->adjustSize();
    m_number->move(48, Height - m_number->height() - 8);

    m_button->raise(); // a long number runs under the button, not over it
    showName(group.name);
    nameGroup(group);
    ShowGroup(group);
}

QString GroupBox::Caption(GroupState state)
{
    switch (state) {
    case GroupState::Waiting: return QStringLiteral("开始");
    case GroupState::Running: return QStringLiteral("停止");
    case GroupState::Stopped:
    case GroupState::Hidden: return QStringLiteral("重设");
    }
    return {};
}

void GroupBox::ShowGroup(const Group& group)
{
    const GroupState before = m_shown;
    m_shown = group.state;
    switch (group.state) {
    case GroupState::Waiting:
        if (before != GroupState::Waiting || m_timer->Group() != group.number) {
            // Renumbered: the new number as typed, the count back at 0:00.
            m_number->setText(group.text);
            m_number->adjustSize();
            m_timer->SetGroup(group.number);
            m_timer->Reset();
        }
        break;
    case GroupState::Running:
        if (m_timer->Status() != CountUpStatus::Counting)
            m_timer->StartFrom(group.startNs);
        break;
    case GroupState::Stopped:
    case GroupState::Hidden:
        if (m_timer->Status() != CountUpStatus::Stopped)
            m_timer->StopAt(group.seconds);
        break;
    }
    if (group.name != m_nameShown || group.number != m_numberNamed) {
        showName(group.name);
        nameGroup(group);
    }
    m_button->setText(Caption(group.state));
    if (group.state == GroupState::Hidden) {
        // The button no longer reacts; the slot stays taken.
        disconnect(m_button, nullptr, this, nullptr);
        hide();
    } else {
        show();
    }
}

void GroupBox::Fit(const QSize& size, double scale)
{
    if (size == this->size() && scale == m_scale)
        return;
    m_scale = scale;
    resize(size);
    // Edges of the natural layout, scaled to this box (the boxes of a scaled
    // board differ by a pixel where their edges round differently).
    const auto x = [&](int v) { return qRound(v * size.width() / double(Width)); };
    const auto y = [&](int v) { return qRound(v * size.height() / double(Height)); };
    const auto px = [&](int v) { return qMax(1, qRound(v * scale)); };
    m_timer->setGeometry(1, 1, size.width() - 2, y(121) - 1);
    m_timer->setFont(PixelFont(QStringLiteral("微软雅黑"), px(72)));
    m_button->setGeometry(x(168), y(148), x(224) - x(168), y(178) - y(148));
    m_number->setFont(PixelFont(QStringLiteral("Arail"), px(48), true));
    m_number->adjustSize();
    m_number->move(x(48), size.height() - m_number->height() - px(8));
    if (m_name) {
        placeName();
        showName(m_nameShown);
    }
}

void GroupBox::placeName()
{
    const QSize size = this->size();
    const auto x = [&](int v) { return qRound(v * size.width() / double(Width)); };
    const auto y = [&](int v) { return qRound(v * size.height() / double(Height)); };
    m_name->setFont(PixelFont(QStringLiteral("宋体"), qMax(1, qRound(14 * m_scale))));
    m_name->setGeometry(x(4), y(3), x(Width - 4) - x(4), qMax(1, qRound(18 * m_scale)));
}

void GroupBox::SetLimit(qint64 limitMs)
{
    m_timer->SetOverTime(qint32(qMin<qint64>(limitMs / 1000, std::numeric_limits<qint32>::max())), OverTimeColor);
}

void GroupBox::showName(const QString& name)
{
    m_nameShown = name;
    if (name.isEmpty()) {
        // Without a name the box is what it always was, to the eye and to a
        // screen reader.
        delete m_name;
        m_name = nullptr;
        return;
    }
    if (!m_name) {
        // The team's name: plain text, one line at the top, above the digits.
        m_name = new QLabel(this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setPalette(m_number->palette());
        placeName();
        m_button->raise();
        m_name->show();
    }
    // One line: a name longer than the box ends in an ellipsis.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, m_name->width()));
    m_name->setAccessibleName(QStringLiteral("队伍 %1").arg(name));
}

void GroupBox::nameGroup(const Group& g)
{
    m_numberNamed = g.number;
    QString group = QStringLiteral("第%1组").arg(IntToStr(g.number));
    if (!g.name.isEmpty())
        group += u' ' + g.name;
    setAccessibleName(group);
    m_number->setAccessibleName(QStringLiteral("组号 %1").arg(IntToStr(g.number)));
    m_button->setAccessibleDescription(group); // its name is its caption
}
