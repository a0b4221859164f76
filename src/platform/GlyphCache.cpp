#include "platform/GlyphCache.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <deque>

namespace glyphs {

namespace {
constexpr char16_t kChars[kCount] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u'-'};
constexpr size_t kMetricsKept = 8;  // fonts
constexpr size_t kImagesKept = 16;  // font, colour, background and ratio sets
constexpr int kMaxPlacements = 16;  // fractions of a pixel kept per character

// A small most-recently-used list; entries in use elsewhere outlive their
// place in it.
template <class T>
struct Recent {
    std::deque<std::shared_ptr<T>> items;
    size_t limit;

    template <class Match>
    std::shared_ptr<T> find(Match match)
    {
        for (auto it = items.begin(); it != items.end(); ++it)
            if (match(**it)) {
                auto found = *it;
                items.erase(it);
                items.push_front(found);
                return found;
            }
        return nullptr;
    }
    void add(std::shared_ptr<T> item)
    {
        items.push_front(std::move(item));
        if (items.size() > limit)
            items.pop_back();
    }
};

// Splits a device coordinate into whole pixels and 1/256ths.
void split(qreal v, int& whole, int& q)
{
    const qreal f = std::floor(v);
    whole = int(f);
    q = int(std::lround((v - f) * 256));
    if (q == 256) {
        ++whole;
        q = 0;
    }
}
} // namespace

bool isClockText(const QString& text)
{
    if (text.isEmpty() || text.size() > kLongestText)
        return false;
    for (const QChar c : text)
        if (indexOf(c) < 0)
            return false;
    return true;
}

GlyphMetrics::GlyphMetrics(const QFont& font) : m_font(font)
{
    const QFontMetrics fm(font);
    m_ascent = fm.ascent();
    m_height = fm.height();
    const QFontMetricsF f(font);
    for (int i = 0; i < kCount; ++i) {
        const QString one(QChar{kChars[i]});
        m_advance[size_t(i)] = f.horizontalAdvance(one);
        m_ink[size_t(i)] = f.boundingRect(one);
    }
    // The advance of a character before another one: the pair's width less
    // the second's, so a kerning pair moves the second glyph as drawing the
    // whole text does.
    for (int i = 0; i < kCount; ++i)
        for (int j = 0; j < kCount; ++j)
            m_advanceBefore[size_t(i)][size_t(j)] =
                f.horizontalAdvance(QString(QChar{kChars[i]}) + QChar{kChars[j]}) - m_advance[size_t(j)];
}

std::shared_ptr<const GlyphMetrics> GlyphMetrics::of(const QFont& font)
{
    static Recent<const GlyphMetrics> recent{{}, kMetricsKept};
    if (auto found = recent.find([&](const GlyphMetrics& m) { return m.m_font == font; }))
        return found;
    auto made = std::make_shared<const GlyphMetrics>(font);
    recent.add(made);
    return made;
}

qreal GlyphMetrics::place(const QString& text, qreal* x) const
{
    qreal at = 0;
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        x[k] = at;
        const int i = indexOf(text[k]);
        at += k + 1 < n ? m_advanceBefore[size_t(i)][size_t(indexOf(text[k + 1]))] : m_advance[size_t(i)];
    }
    return at;
}

int GlyphMetrics::width(const QString& text) const
{
    qreal x[kLongestText];
    return qRound(place(text, x));
}

GlyphImages::GlyphImages(std::shared_ptr<const GlyphMetrics> metrics, QColor text, QColor background, qreal dpr)
    : m_metrics(std::move(metrics)), m_text(text), m_background(background), m_dpr(dpr)
{
}

std::shared_ptr<GlyphImages> GlyphImages::of(const std::shared_ptr<const GlyphMetrics>& metrics, const QColor& text,
                                             const QColor& background, qreal dpr)
{
    static Recent<GlyphImages> recent{{}, kImagesKept};
    if (auto found = recent.find([&](const GlyphImages& g) { return g.matches(metrics.get(), text, background, dpr); }))
        return found;
    auto made = std::make_shared<GlyphImages>(metrics, text, background, dpr);
    recent.add(made);
    return made;
}

GlyphImages::Placed GlyphImages::render(int i, int qx, int qy) const
{
    // Room enough for any glyph of the font around its origin.
    const int h = m_metrics->height();
    const int side = int(std::ceil(m_dpr * h * 2)) + 8;
    const int ox = side / 4, oy = side / 4 + int(std::ceil(m_dpr * h / 2));
    QImage canvas(side, side + int(std::ceil(m_dpr * h / 2)), QImage::Format_RGB32);
    canvas.fill(m_background);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(m_metrics->font());
        p.setPen(m_text);
        // The same scale as on the screen, and the origin at the same
        // fraction of a device pixel.
        p.setWorldTransform(QTransform(m_dpr, 0, 0, m_dpr, ox + qx / 256.0, oy + qy / 256.0));
        p.drawText(QPointF(0, 0), QString(QChar{kChars[i]}));
    }
    // Cut to the ink: every pixel that differs from the background.
    const QRgb back = canvas.pixel(0, 0);
    int left = canvas.width(), right = -1, top = canvas.height(), bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            if (line[x] != back) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {QImage(), QPoint()};
    return {canvas.copy(left, top, right - left + 1, bottom - top + 1), QPoint(left - ox, top - oy)};
}

const GlyphImages::Placed& GlyphImages::at(int i, int qx, int qy)
{
    std::vector<Entry>& entries = m_placed[size_t(i)];
    for (const Entry& e : entries)
        if (e.qx == qx && e.qy == qy)
            return e.placed;
    if (int(entries.size()) >= kMaxPlacements)
        entries.erase(entries.begin());
    entries.push_back({qx, qy, render(i, qx, qy)});
    return entries.back().placed;
}

int GlyphImages::size() const
{
    int n = 0;
    for (const auto& entries : m_placed)
        n += int(entries.size());
    return n;
}

bool GlyphImages::draw(QPainter& p, const QPointF& origin, const QString& text)
{
    const QTransform device = p.deviceTransform();
    qreal x[kLongestText];
    m_metrics->place(text, x);
    Placed placed[kLongestText]; // copies: building one may drop another
    QPoint where[kLongestText];
    const qsizetype n = text.size();
    QRect previous;
    for (qsizetype k = 0; k < n; ++k) {
        const QPointF d = device.map(QPointF(origin.x() + x[k], origin.y()));
        int fx, qx, fy, qy;
        split(d.x(), fx, qx);
        split(d.y(), fy, qy);
        placed[k] = at(indexOf(text[k]), qx, qy);
        where[k] = QPoint(fx, fy) + placed[k].offset;
        const QRect box(where[k], placed[k].image.size());
        if (box.intersects(previous))
            return false; // smoothed edges would meet: copies would cut them
        if (!box.isEmpty())
            previous = box;
    }
    // Draw in device pixels: the images are copied, never scaled.
    p.save();
    p.setWorldTransform(device.inverted());
    for (qsizetype k = 0; k < n; ++k)
        if (!placed[k].image.isNull())
            p.drawImage(where[k], placed[k].image);
    p.restore();
    return true;
}

} // namespace glyphs
