#pragma once
// A label that draws its text with smoothed glyph edges. It is opaque: its
// whole area is filled with the colour of the container it sits in, then
// the text is drawn in the font and the font colour, placed left/top or
// centred with truncating offsets. With AutoSize on (the default) it fits
// itself to its text. It redraws on every change of text, font, font
// colour, background or size; Qt's backing store composes the picture off
// screen, so changing digits do not flicker.
//
// Clock text (digits, ":" and "-") is drawn by copying cached images of its
// glyphs (GlyphCache), placed and measured from cached metrics; a change of
// count repaints only the glyphs that changed. The copies are the pixels
// drawing the text directly gives. Other text is drawn directly.
// A screen reader sees static text named by the text shown; whether a change
// of the text is announced is up to the owner (SetAnnounceChanges).
#include "widgets/GlyphCache.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

class AALabel : public QWidget {
    Q_OBJECT
public:
    enum class Alignment { Left, Center };
    enum class Layout { Top, Center };

    explicit AALabel(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& text);

    // On (the default), every change of the text is told to a screen
    // reader as a change of the label's name; off, the name still reads
    // the text shown, but nobody is told it changed.
    bool AnnounceChanges() const { return m_announce; }
    void SetAnnounceChanges(bool on) { m_announce = on; }
    // Tells a screen reader the text shown now, changed or not.
    void AnnounceCaption();

signals:
    // A screen reader has been told the text (see AnnounceCaption).
    void CaptionAnnounced(const QString& text);

public:
    QColor FontColor() const { return m_fontColor; }
    void SetFontColor(const QColor& color);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    Alignment EffectAlignment() const { return m_alignment; }
    void SetEffectAlignment(Alignment a);
    Layout EffectLayout() const { return m_layout; }
    void SetEffectLayout(Layout l);

    // The colour the label fills itself with: its container's.
    QColor BackgroundColor() const;
    // Where the text's top-left corner lands, in label coordinates.
    QPoint TextOffset() const;
    QSize TextExtent() const;

    QSize sizeHint() const override;

    // While one is open on this thread, the labels' changes of caption
    // are gathered, and painted when the outermost closes: in one pass,
    // straight away, rather than on a later turn of the event loop (which
    // would wake the thread once more). A wake-up that changes one label
    // thus paints it and goes back to sleep.
    class PaintTogether {
    public:
        PaintTogether();
        ~PaintTogether();
        PaintTogether(const PaintTogether&) = delete;
        PaintTogether& operator=(const PaintTogether&) = delete;
    };
    // The same as a pair of calls; every wake-up of the second ticker runs
    // them around its alarms (installed by the first label made).
    static void beginPaintingTogether();
    static void endPaintingTogether();

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void fit();
    void fontChanged();
    void measure();                      // the caption's width, and whether it is clock text
    void repaintPart(const QRect& area); // now, or when PaintTogether closes

    QString m_caption;
    QColor m_fontColor = Qt::black;
    bool m_autoSize = true;
    Alignment m_alignment = Alignment::Left;
    Layout m_layout = Layout::Top;

    std::shared_ptr<const glyphs::GlyphMetrics> m_metrics;
    std::shared_ptr<glyphs::GlyphImages> m_images; // last used: font, colours, ratio
    int m_textWidth = 0;
    bool m_clockText = false;
    bool m_announce = true;
};
