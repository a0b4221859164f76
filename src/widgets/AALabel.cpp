#include "widgets/AALabel.h"

#include "model/SecondTicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <vector>

using glyphs::isClockText;

namespace {
// What a screen reader sees: static text named by the text shown.
class AALabelAccessible : public QAccessibleWidget {
public:
    explicit AALabelAccessible(AALabel* label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const AALabel*>(widget());
        if ((t == QAccessible::Name && label->accessibleName().isEmpty()) || t == QAccessible::Value)
            return label->Caption();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* aaLabelFactory(const QString& className, QObject* object)
{
    // The label's own class and the ones built on it.
    if (!object || !object->isWidgetType() || !object->inherits("AALabel"))
        return nullptr;
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new AALabelAccessible(static_cast<AALabel*>(object));
}

// True when the widget is shown and some of it lies inside its window.
bool insideWindow(const QWidget& w)
{
    if (!w.isVisible())
        return false;
    QRect r = w.rect();
    for (const QWidget* p = &w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        r.translate(p->pos());
        r &= p->parentWidget()->rect();
        if (r.isEmpty())
            return false;
    }
    return true;
}

// The part of a label whose pixels can differ between showing before and
// showing its caption now, at the same size. When both are clock text of
// the same length and width, both are drawn from the same place and only
// the ink of what follows their common beginning changes; repainting just
// that copies one or two glyphs instead of all. Otherwise the whole label.
// Everything comes from the font's cached glyph metrics: nothing is
// measured or laid out here.
QRect changedArea(const AALabel& label, const glyphs::GlyphMetrics& metrics, const QString& before)
{
    const QString& after = label.Caption();
    const QRect all = label.rect();
    if (before.size() != after.size() || !isClockText(before) || !isClockText(after))
        return all;
    qreal xBefore[glyphs::kLongestText], xAfter[glyphs::kLongestText];
    if (metrics.place(before, xBefore) != metrics.place(after, xAfter))
        return all;
    qsizetype common = 0;
    while (before[common] == after[common]) // equal length, and they differ
        ++common;
    const QPoint at = label.TextOffset();
    const QPointF origin(at.x(), at.y() + metrics.ascent());
    QRectF cells; // each holds its glyph's ink, with room for smoothed edges
    for (qsizetype k = common; k < after.size(); ++k) {
        cells |= metrics.cell(glyphs::indexOf(before[k])).translated(origin.x() + xBefore[k], origin.y());
        cells |= metrics.cell(glyphs::indexOf(after[k])).translated(origin.x() + xAfter[k], origin.y());
    }
    return cells.toAlignedRect() & all;
}

// The parts gathered while a PaintTogether is open on this thread.
struct Gathered {
    int open = 0;
    std::vector<std::pair<QPointer<AALabel>, QRect>> parts;
};
thread_local Gathered t_gathered;
} // namespace

AALabel::PaintTogether::PaintTogether()
{
    beginPaintingTogether();
}

AALabel::PaintTogether::~PaintTogether()
{
    endPaintingTogether();
}

void AALabel::beginPaintingTogether()
{
    ++t_gathered.open;
}

void AALabel::endPaintingTogether()
{
    if (--t_gathered.open > 0)
        return;
    // All but the last are marked; painting the last paints all that is
    // marked in its window. A label gone meanwhile is skipped.
    auto parts = std::move(t_gathered.parts);
    t_gathered.parts.clear();
    QPointer<AALabel> last;
    QRect lastArea;
    for (auto& [label, area] : parts) {
        if (!label)
            continue;
        if (last)
            last->update(lastArea);
        last = label;
        lastArea = area;
    }
    if (last)
        last->repaint(lastArea);
}

void AALabel::repaintPart(const QRect& area)
{
    if (t_gathered.open == 0) {
        update(area);
        return;
    }
    for (auto& [label, gathered] : t_gathered.parts)
        if (label == this) {
            gathered |= area;
            return;
        }
    t_gathered.parts.emplace_back(this, area);
}

AALabel::AALabel(QWidget* parent) : QWidget(parent)
{
    static const bool installed = (QAccessible::installFactory(aaLabelFactory),
                                   SecondTicker::setWakeHooks(beginPaintingTogether, endPaintingTogether), true);
    Q_UNUSED(installed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f = font();
    f.setStyleStrategy(QFont::PreferAntialias);
    setFont(f);
    fontChanged();
}

void AALabel::fontChanged()
{
    m_metrics = glyphs::GlyphMetrics::of(font());
    m_images.reset();
    measure();
}

void AALabel::measure()
{
    m_clockText = isClockText(m_caption);
    m_textWidth = m_clockText ? m_metrics->width(m_caption) : QFontMetrics(font()).horizontalAdvance(m_caption);
}

void AALabel::SetCaption(const QString& text)
{
    if (text == m_caption)
        return;
    const QString before = m_caption;
    const QSize sizeBefore = size();
    m_caption = text;
    measure();
    fit();
    if (size() != sizeBefore)
        repaintPart(rect());
    else if (insideWindow(*this))
        repaintPart(changedArea(*this, *m_metrics, before));
    // Otherwise none of it is in its window, so nothing is repainted; once
    // it is moved into view, Qt paints it afresh.
    if (m_announce)
        AnnounceCaption();
}

void AALabel::AnnounceCaption()
{
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed); // dropped unless a reader listens
    emit CaptionAnnounced(m_caption);
}

void AALabel::SetFontColor(const QColor& color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    update();
}

void AALabel::SetAutoSize(bool on)
{
    m_autoSize = on;
    fit();
}

void AALabel::SetEffectAlignment(Alignment a)
{
    m_alignment = a;
    update();
}

void AALabel::SetEffectLayout(Layout l)
{
    m_layout = l;
    update();
}

QColor AALabel::BackgroundColor() const
{
    const QWidget* container = parentWidget() ? parentWidget() : this;
    return container->palette().color(container->backgroundRole());
}

QSize AALabel::TextExtent() const
{
    return {m_textWidth, m_metrics->height()};
}

QPoint AALabel::TextOffset() const
{
    const QSize text = TextExtent();
    const int left = m_alignment == Alignment::Center ? (width() - text.width()) / 2 : 0;
    const int top = m_layout == Layout::Center ? (height() - text.height()) / 2 : 0;
    return {left, top};
}

QSize AALabel::sizeHint() const
{
    return TextExtent();
}

void AALabel::fit()
{
    if (m_autoSize)
        resize(TextExtent());
}

void AALabel::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QColor back = BackgroundColor();
    const QPoint at = TextOffset();
    const QPointF origin(at.x(), at.y() + m_metrics->ascent());
    if (m_clockText && back.alpha() == 255 && m_fontColor.alpha() == 255
        && p.paintEngine()->type() == QPaintEngine::Raster) {
        // Clock digits are copied from images of them drawn as below, when
        // the picture is only scaled and moved (as on every screen).
        const QTransform t = p.deviceTransform();
        const qreal ratio = t.m11();
        if (t.type() <= QTransform::TxScale && ratio > 0 && t.m22() == ratio) {
            if (!m_images || !m_images->matches(m_metrics.get(), m_fontColor, back, ratio))
                m_images = glyphs::GlyphImages::of(m_metrics, m_fontColor, back, ratio);
            m_images->draw(p, origin, m_caption, e->rect());
            return;
        }
    }
    p.fillRect(e->rect(), back);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(font());
    p.setPen(m_fontColor);
    p.drawText(origin, m_caption);
}

void AALabel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        fontChanged();
        fit();
        update();
    } else if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(e);
}
