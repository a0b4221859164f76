/*
 * Counts whole seconds against a steady-clock base taken at Start, with a single-shot precise
 * timer re-armed for each next second boundary. Each tick works the count out from the clock again
 * instead of adding one, so a late timeout never adds up over time. showCount formats the count
 * and asks for a repaint only when the caption changed and some of the widget shows inside its
 * window. When the old and new captions are clock text of equal length and equal width, only the
 * bounds of their differing trailing characters are repainted. paintEvent fills the whole rect
 * with the parent's background and draws the centred caption in the current ink.
 */
#include "LabelBefore.h"

#include "widgets/CountUpLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr qint64 kSecondNs = 1000000000;

// True only for non-empty strings made of digits, ':' and '-'. Both captions must pass before the
// narrowed repaint area is tried.
bool isClockText(const QString& s)
{
    for (const QChar c : s)
        if (!((c >= u'0' && c <= u'9') || c == u':' || c == u'-'))
            return false;
    return !s.isEmpty();
}

// Clips the widget's rect by each ancestor's rect up to the window. It returns false when the
// widget is hidden or fully clipped, so such labels never request paints.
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
} // namespace

LabelBefore::LabelBefore(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LabelBefore::tick);
    m_caption = CountUpLabel::FormatTime(0);
}

void LabelBefore::SetColors(const QColor& stand, const QColor& timing)
{
    m_stand = stand;
    m_timing = timing;
    m_ink = m_running ? m_timing : m_stand;
    update();
}

void LabelBefore::Start()
{
    m_baseNs = Clock::steady().nowNs();
    m_running = true;
    m_ink = m_timing;
    update();
    arm();
}

void LabelBefore::Stop()
{
    m_count = int((Clock::steady().nowNs() - m_baseNs) / kSecondNs);
    showCount(m_count);
    m_running = false;
    m_timer.stop();
    m_ink = m_stand;
    update();
}

void LabelBefore::arm()
{
    // The time to the next whole second, rounded up to ms so the timeout lands at or after the
    // boundary. For example, 2.3 s after the base gives 700 ms; exactly on a boundary gives a full
    // 1000 ms, never 0.
    const qint64 left = kSecondNs - (Clock::steady().nowNs() - m_baseNs) % kSecondNs;
    m_timer.start(int((left + 999999) / 1000000));
}

void LabelBefore::tick()
{
    m_count = int((Clock::steady().nowNs() - m_baseNs) / kSecondNs);
    showCount(m_count);
    arm();
}

QPoint LabelBefore::textOffset() const
{
    const QFontMetrics fm(font());
    return {(width() - fm.horizontalAdvance(m_caption)) / 2, (height() - fm.height()) / 2};
}

void LabelBefore::showCount(int count)
{
    const QString before = m_caption;
    m_caption = CountUpLabel::FormatTime(count);
    if (before == m_caption || !insideWindow(*this))
        return;
    // The repainted area, measured with the font metrics each time.
    const QString& after = m_caption;
    QRect area = rect();
    if (before.size() == after.size() && isClockText(before) && isClockText(after)) {
        const QFontMetrics fm(font());
        const int width = fm.horizontalAdvance(after);
        if (fm.horizontalAdvance(before) == width) {
            qsizetype common = 0;
            // This stops inside both strings because the captions differ and have the same length.
            while (before[common] == after[common])
                ++common;
            const QPoint at = textOffset();
            const int baseline = at.y() + fm.ascent();
            QRect ink;
            for (const QString& text : {before, after}) {
                const QString tail = text.mid(common);
                // The tail is right-aligned to the caption's end, so its x is the full width minus
                // the tail's own advance.
                const int start = width - fm.horizontalAdvance(tail);
                ink |= fm.boundingRect(tail).translated(at.x() + start, baseline);
            }
            // The union of the old and new tails' glyph bounds, grown by 2 px and clipped to the
            // widget.
            area = ink.adjusted(-2, -2, 2, 2) & rect();
        }
    }
    update(area);
}

void LabelBefore::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QWidget* container = parentWidget() ? parentWidget() : this;
    // The whole rect is filled each time because WA_OpaquePaintEvent leaves the background
    // unpainted.
    p.fillRect(rect(), container->palette().color(container->backgroundRole()));
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(font());
    p.setPen(m_ink);
    const QPoint at = textOffset();
    p.drawText(at.x(), at.y() + QFontMetrics(font()).ascent(), m_caption);
}
