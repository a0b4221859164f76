#include "widgets/GlyphCache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QVarLengthArray>

#include <cmath>

namespace glyphs {

namespace {
constexpr char16_t kChars[kCount] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u'-'};
constexpr size_t kMetricsKept = 8; // fonts
constexpr size_t kImagesKept = 16; // font, colour, background and ratio sets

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
    q = int((v - f) * 256 + 0.5);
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
    QRectF digits;
    std::array<QRectF, kCount> ink;
    for (int i = 0; i < kCount; ++i) {
        const QString one(QChar{kChars[i]});
        m_advance[size_t(i)] = f.horizontalAdvance(one);
        ink[size_t(i)] = f.boundingRect(QChar{kChars[i]});
        if (i < 10)
            digits |= ink[size_t(i)];
    }
    // Up and down, room for rounding and smoothed edges; sideways none, so
    // that a cell stays clear of its neighbours' ink (an image never holds
    // less than its glyph's ink, whatever the cell).
    constexpr qreal margin = 2;
    for (int i = 0; i < kCount; ++i)
        m_cell[size_t(i)] = (i < 10 ? digits : ink[size_t(i)]).adjusted(0, -margin, 0, margin);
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

GlyphImages::Placed GlyphImages::render(QStringView piece, int qx, int qy) const
{
    qreal x[kLongestText];
    const QString text = piece.toString();
    m_metrics->place(text, x);
    QRectF cells; // with the baseline origin at (0, 0), logical pixels
    for (qsizetype k = 0; k < text.size(); ++k)
        cells |= m_metrics->cell(indexOf(text[k])).translated(x[k], 0);
    const QRect cellsOnDevice =
        QRectF(m_dpr * cells.left(), m_dpr * cells.top(), m_dpr * cells.width(), m_dpr * cells.height())
            .toAlignedRect();

    // Drawn with room around the cells for ink beyond what the font's
    // metrics own up to: a quarter of the font's height, and if the ink
    // reaches the edge of that, room for any glyph of the font.
    const int h = m_metrics->height();
    for (int attempt = 0;; ++attempt) {
        const int room = int(std::ceil(m_dpr * h * (attempt == 0 ? 0.25 : 1.5))) + 4;
        const QRect canvasRect = cellsOnDevice.adjusted(-room, -room, room + 1, room + 1);
        const int ox = -canvasRect.left(), oy = -canvasRect.top(); // the origin on the canvas
        QImage canvas(canvasRect.size(), QImage::Format_RGB32);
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
            p.drawText(QPointF(0, 0), text);
        }
        // The ink: every pixel that differs from the background.
        const QRgb back = canvas.pixel(0, 0);
        int left = canvas.width(), right = -1, top = canvas.height(), bottom = -1;
        for (int y = 0; y < canvas.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
            for (int xx = 0; xx < canvas.width(); ++xx)
                if (line[xx] != back) {
                    left = std::min(left, xx);
                    right = std::max(right, xx);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        const QRect ink = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        if (attempt == 0 && !ink.isNull() && !canvas.rect().adjusted(1, 1, -1, -1).contains(ink))
            continue; // the ink may go on past the edge: again with more room
        // Cut to the cells in device pixels, up and down widened by a whole
        // logical pixel's worth, as repainted areas are whole logical
        // pixels; and never less than the ink. At other ratios than 1 a
        // repainted area's sides, on whole logical pixels, can also fall a
        // device pixel or two beyond the cells' sides: widened by as much,
        // one copy covers it and nothing is left to fill.
        const int pad = int(std::ceil(m_dpr));
        const int padSides = m_dpr == 1 ? 0 : pad;
        const QRect cut = (QRectF(ox + qx / 256.0 + m_dpr * cells.left(), oy + qy / 256.0 + m_dpr * cells.top(),
                                  m_dpr * cells.width(), m_dpr * cells.height())
                               .toAlignedRect()
                               .adjusted(-padSides, -pad, padSides, pad)
                           | ink)
            & canvas.rect();
        const QPoint origin(ox, oy);
        return {canvas.copy(cut), cut.topLeft() - origin, ink.isNull() ? QRect() : ink.translated(-origin)};
    }
}

const GlyphImages::Placed& GlyphImages::at(QStringView piece, int qx, int qy)
{
    if (piece.size() == 1) {
        const Last& last = m_last[size_t(indexOf(piece.front()))];
        if (last.placed && last.qx == qx && last.qy == qy)
            return *last.placed;
    }
    auto find = [&](QStringView text) -> const Placed* {
        for (const Entry& e : m_placed[size_t(indexOf(text.front()))])
            if (e.qx == qx && e.qy == qy && e.piece == text)
                return &e.placed;
        return nullptr;
    };
    if (const Placed* found = find(piece)) {
        if (piece.size() == 1)
            m_last[size_t(indexOf(piece.front()))] = {qx, qy, found};
        return *found;
    }
    if (piece.size() == 1) {
        // The first character wanted at this fraction of a pixel: make all
        // twelve, so a running count never waits for one being drawn.
        for (const char16_t c : kChars) {
            const QChar one(c);
            if (!find(QStringView(&one, 1)))
                m_placed[size_t(indexOf(one))].push_back({QString(one), qx, qy, render(QStringView(&one, 1), qx, qy)});
        }
        m_added = true;
        return *find(piece);
    }
    std::deque<Entry>& entries = m_placed[size_t(indexOf(piece.front()))];
    entries.push_back({piece.toString(), qx, qy, render(piece, qx, qy)});
    m_added = true;
    return entries.back().placed;
}

int GlyphImages::size() const
{
    int n = 0;
    for (const auto& entries : m_placed)
        n += int(entries.size());
    return n;
}

void GlyphImages::draw(QPainter& p, const QPointF& origin, const QString& text, const QRect& dirty)
{
    if (m_added) { // bounded: the oldest go first
        m_added = false;
        for (auto& entries : m_placed)
            while (int(entries.size()) > kPiecesKept) {
                entries.pop_front();
                m_last = {};
            }
    }
    const QTransform device = p.deviceTransform();
    qreal x[kLongestText];
    m_metrics->place(text, x);

    // The text in pieces, each copied as one image. A glyph whose copy
    // would cover the ink of the piece before it (or whose ink that
    // piece's copy would cover) joins that piece: the piece is then drawn
    // as one text, so the shared smoothed pixels hold both glyphs' ink.
    struct Piece {
        qsizetype start, length;
        const Placed* placed;
        QRect box, ink;
    };
    QVarLengthArray<Piece, 8> pieces(text.size());
    int n = 0;
    auto place = [&](qsizetype start, qsizetype length) {
        const QPointF d = device.map(QPointF(origin.x() + x[start], origin.y()));
        int fx, qx, fy, qy;
        split(d.x(), fx, qx);
        split(d.y(), fy, qy);
        const Placed& placed = at(QStringView(text).mid(start, length), qx, qy);
        return Piece{start, length, &placed, QRect(QPoint(fx, fy) + placed.offset, placed.image.size()),
                     placed.ink.translated(fx, fy)};
    };
    for (qsizetype k = 0; k < text.size(); ++k) {
        Piece next = place(k, 1);
        while (n > 0 && (next.box.intersects(pieces[n - 1].ink) || pieces[n - 1].box.intersects(next.ink))) {
            const Piece& last = pieces[--n];
            next = place(last.start, next.start + next.length - last.start);
        }
        pieces[n++] = next;
    }

    // Work in device pixels: the images are copied, never scaled. Images
    // that miss the repainted part are skipped; the background goes only
    // where no image does.
    const QRect target = device.mapRect(QRectF(dirty)).toAlignedRect();
    // Moved by whole pixels only (ratio 1, as most screens): draw in the
    // painter's own coordinates, shifted back.
    const bool shiftOnly = device.type() == QTransform::TxTranslate && device.dx() == std::floor(device.dx())
        && device.dy() == std::floor(device.dy());
    const QPoint shift = shiftOnly ? QPoint(int(device.dx()), int(device.dy())) : QPoint();
    const QTransform world = p.worldTransform();
    if (!shiftOnly)
        p.setWorldTransform(device.inverted() * world);
    int drawn = 0;
    QRect only;
    for (int k = 0; k < n; ++k)
        if (pieces[k].box.intersects(target)) {
            ++drawn;
            only = pieces[k].box;
        }
    if (drawn != 1 || !only.contains(target)) {
        QRegion background(target);
        for (int k = 0; k < n; ++k)
            if (pieces[k].box.intersects(target))
                background -= pieces[k].box;
        for (const QRect& r : background)
            p.fillRect(r.translated(-shift), m_background);
    }
    for (int k = 0; k < n; ++k)
        if (pieces[k].box.intersects(target)) {
            p.drawImage(pieces[k].box.topLeft() - shift, pieces[k].placed->image);
            ++m_copies;
        }
    if (!shiftOnly)
        p.setWorldTransform(world);
}

} // namespace glyphs
