#pragma once
// Pre-rendered clock glyphs, so that a label showing a running time copies
// a few small images per second instead of laying out, hinting and filling
// large glyph outlines each time.
//
// Clock text is made of the twelve characters "0"-"9", ":" and "-". For one
// font, GlyphMetrics holds what placing them needs: the advance of each
// character before each other one (kerning included), the font's ascent
// and height, and a box that holds each one's ink. For one font, text
// colour, background colour and device pixel ratio, GlyphImages holds each
// character drawn smoothed onto the background exactly as drawing the
// whole text would draw it, cut to its cell (below), once for each fraction
// of a device pixel at which it has been placed.
//
// A character's cell is the box around its ink that a change of it
// repaints: for a digit the union of the ten digits' ink boxes, so a new
// digit's image covers every pixel the old one inked and a change of count
// repaints a digit by copying one image, without filling anything first. Both are built on first use and
// shared through small caches of bounded size.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <array>
#include <deque>
#include <memory>

class QPainter;

namespace glyphs {

constexpr int kCount = 12;
constexpr int kLongestText = 64; // longer text is not clock text here
constexpr int kPiecesKept = 24;  // images kept per first character, per set

// The index of a clock character, or -1.
inline int indexOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    return u == u':' ? 10 : u == u'-' ? 11 : -1;
}

// True when text is not empty and made only of clock characters.
bool isClockText(const QString& text);

class GlyphMetrics {
public:
    explicit GlyphMetrics(const QFont& font);

    // The shared metrics of a font.
    static std::shared_ptr<const GlyphMetrics> of(const QFont& font);

    const QFont& font() const { return m_font; }
    int ascent() const { return m_ascent; }
    int height() const { return m_height; }

    // Where each glyph of clock text starts, from the start of the text
    // (x.size() == text.size()); returns the width of the whole text.
    qreal place(const QString& text, qreal* x) const;
    // The width of clock text rounded as the font metrics round it.
    int width(const QString& text) const;
    // The cell of character i drawn at (0, baseline 0): its ink and more.
    const QRectF& cell(int i) const { return m_cell[size_t(i)]; }

private:
    QFont m_font;
    int m_ascent = 0, m_height = 0;
    std::array<qreal, kCount> m_advance{};                           // alone, last in the text
    std::array<std::array<qreal, kCount>, kCount> m_advanceBefore{}; // [this][next]
    std::array<QRectF, kCount> m_cell{};
};

class GlyphImages {
public:
    GlyphImages(std::shared_ptr<const GlyphMetrics> metrics, QColor text, QColor background, qreal dpr);

    // The shared images of this font, colours and ratio.
    static std::shared_ptr<GlyphImages> of(const std::shared_ptr<const GlyphMetrics>& metrics, const QColor& text,
                                           const QColor& background, qreal dpr);

    bool matches(const GlyphMetrics* metrics, const QColor& text, const QColor& background, qreal dpr) const
    {
        return metrics == m_metrics.get() && text == m_text && background == m_background && dpr == m_dpr;
    }

    // A piece of clock text (one character, or a run of characters whose
    // smoothed edges share pixels) with its baseline origin at
    // (fx + qx/256, fy + qy/256) device pixels: its image (opaque, on the
    // background, covering the pieces' cells), where the image's top-left
    // pixel goes and the box of its ink, both relative to (fx, fy).
    struct Placed {
        QImage image;
        QPoint offset;
        QRect ink;
    };
    const Placed& at(QStringView piece, int qx, int qy);

    // Draws clock text with its baseline origin at the logical point
    // origin on p, whose device transform must be a plain scale by the
    // ratio plus a translation: copies the images that meet the logical
    // rectangle dirty, and fills with the background what they leave of
    // it (nothing when one digit changed).
    void draw(QPainter& p, const QPointF& origin, const QString& text, const QRect& dirty);

    // Images built so far, and images copied so far.
    int size() const;
    qint64 copies() const { return m_copies; }

private:
    struct Entry {
        QString piece;
        int qx, qy;
        Placed placed;
    };
    Placed render(QStringView piece, int qx, int qy) const;

    std::shared_ptr<const GlyphMetrics> m_metrics;
    QColor m_text, m_background;
    qreal m_dpr;
    // By the piece's first character. References to entries stay valid
    // while entries are added (a deque); old ones are dropped only before a
    // drawing starts.
    std::array<std::deque<Entry>, kCount> m_placed;
    // The last single character found for each, to skip the search; reset
    // whenever old entries are dropped.
    struct Last {
        int qx = -1, qy = -1;
        const Placed* placed = nullptr;
    };
    std::array<Last, kCount> m_last{};
    bool m_added = false; // entries added since the lists were last trimmed
    qint64 m_copies = 0;
};

} // namespace glyphs
