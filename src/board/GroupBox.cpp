#include "board/GroupBox.h"

#include "common/IntConv.h"
#include "widgets/CountUpLabel.h"
#include "widgets/ProgramStyle.h"
#include "widgets/ScreenColor.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <limits>

// The mark of a selected box: drawn over the whole box, clicks pass through.
class SelectionMark : public QWidget {
public:
    explicit SelectionMark(QWidget* box) : QWidget(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    double scale = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int line = std::max(1, qRound(2 * scale));
        // A double frame, black outside, white inside: seen on any colours.
        // Only the frame is painted: the box shows through inside it.
        const auto frame = [&](int inset, const QColor& c) {
            const QRect r = rect().adjusted(inset, inset, -inset, -inset);
            p.fillRect(r.left(), r.top(), r.width(), line, c);
            p.fillRect(r.left(), r.bottom() - line + 1, r.width(), line, c);
            p.fillRect(r.left(), r.top(), line, r.height(), c);
            p.fillRect(r.right() - line + 1, r.top(), line, r.height(), c);
        };
        frame(0, Qt::black);
        frame(line, Qt::white);
        // A tick on black in the top-left corner.
        const int side = std::max(6, qRound(22 * scale));
        const QRectF tag(0, 0, side, side);
        p.fillRect(tag, Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, std::max(1.5, 3 * scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QPolygonF tick{QPointF(side * 0.22, side * 0.52), QPointF(side * 0.42, side * 0.72),
                             QPointF(side * 0.78, side * 0.28)};
        p.drawPolyline(tick);
    }
};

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
    m_mark = new SelectionMark(this);
    m_mark->setGeometry(rect());
    // A Ctrl+click anywhere on the box selects it, its button included.
    for (QWidget* part :
         {static_cast<QWidget*>(m_timer), static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_number)})
        part->installEventFilter(this);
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
    if (group.name != m_nameShown || group.number != m_group) {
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

void GroupBox::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_mark->setVisible(selected);
    if (selected)
        m_mark->raise();
    setAccessibleName(AccessibleName());
    QAccessible::State state;
    state.selected = true;
    QAccessibleStateChangeEvent event(this, state);
    QAccessible::updateAccessibility(&event);
}

const QWidget* GroupBox::SelectionMarkWidget() const
{
    return m_mark;
}

QString GroupBox::groupWords() const
{
    QString group = QStringLiteral("第%1组").arg(IntToStr(m_group));
    if (!m_nameShown.isEmpty())
        group += u' ' + m_nameShown;
    return group;
}

QString GroupBox::AccessibleName() const
{
    const QString group = groupWords();
    return m_selected ? group + QStringLiteral(" 已选") : group;
}

bool GroupBox::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
            emit selectClicked(m_slot);
            return true; // the button is not pressed
        }
    }
    return Panel::eventFilter(watched, e);
}

void GroupBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        emit selectClicked(m_slot);
        return;
    }
    Panel::mousePressEvent(e);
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
    m_mark->scale = scale;
    m_mark->setGeometry(rect());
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
        m_name->installEventFilter(this); // Ctrl+click selects here too
        placeName();
        m_button->raise();
        m_mark->raise(); // a selected box's frame stays over everything
        m_name->show();
    }
    // One line: a name longer than the box ends in an ellipsis.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, m_name->width()));
    m_name->setAccessibleName(QStringLiteral("队伍 %1").arg(name));
}

void GroupBox::nameGroup(const Group& g)
{
    m_group = g.number;
    setAccessibleName(AccessibleName());
    m_number->setAccessibleName(QStringLiteral("组号 %1").arg(IntToStr(g.number)));
    m_button->setAccessibleDescription(groupWords()); // its name is its caption
}
