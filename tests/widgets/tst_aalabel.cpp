// The smoothed label: clock digits copied from cached glyph images look
// exactly as the text drawn directly, and what reaches the window after a
// change is what a fresh drawing shows.
#include "support/TestSupport.h"

#include "widgets/AALabel.h"
#include "widgets/Controls.h"
#include "widgets/CountUpLabel.h"
#include "widgets/GlyphCache.h"

#include <QBackingStore>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

using namespace support;

namespace {
// A label as the board lays one out: in a box, at (1, 1), 224 x 120, the
// time centred both ways in a 72-pixel face.
struct Box {
    Panel panel;
    AALabel* label;

    Box(const QColor& back, const QColor& ink, const QString& caption)
    {
        panel.resize(226, 180);
        panel.SetColor(back);
        label = new AALabel(&panel);
        label->SetAutoSize(false);
        label->setGeometry(1, 1, 224, 120);
        label->setFont(PixelFont(QStringLiteral("微软雅黑"), 72));
        label->SetEffectAlignment(AALabel::Alignment::Center);
        label->SetEffectLayout(AALabel::Layout::Center);
        label->SetFontColor(ink);
        label->SetCaption(caption);
    }
};

QImage blank(const QSize& logical, qreal dpr, const QColor& fill)
{
    QImage img((QSizeF(logical) * dpr).toSize(), QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(fill);
    return img;
}

// The text drawn straight onto the background, placed as the label places
// it, measured here with the font's own metrics.
QImage directDrawing(const AALabel& l, const QColor& back, qreal dpr, const QPoint& offset)
{
    QImage img = blank(l.size() + QSize(offset.x(), offset.y()), dpr, back);
    const QFontMetrics fm(l.font());
    QPainter p(&img);
    p.translate(offset);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(l.font());
    p.setPen(l.FontColor());
    const int x = (l.width() - fm.horizontalAdvance(l.Caption())) / 2;
    const int y = (l.height() - fm.height()) / 2;
    p.drawText(x, y + fm.ascent(), l.Caption());
    return img;
}

struct Difference {
    int pixels = 0;  // pixels that differ at all
    int maxStep = 0; // the largest difference of one colour channel
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            ++d.pixels;
            d.maxStep =
                std::max({d.maxStep, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    return d;
}

int inkPixels(const QImage& img, const QColor& back)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != back.rgb();
    return n;
}

// A board on a hand-moved clock with groups 1 to n added, and their labels.
struct BoardOfGroups {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<BoardWindow> board;
    QList<CountUpLabel*> labels;
    explicit BoardOfGroups(int n) : board(newBoard(dir.filePath(QStringLiteral("timer.ini")), clock))
    {
        for (int g = 1; g <= n; ++g)
            labels << board->BoxOf(board->Model().add(g, QString::number(g)))->timerLabel();
    }
};

// Paint events, by the widget they went to, and update requests, of the
// objects it is installed on.
struct EventCounter : QObject {
    QHash<QObject*, int> paints;
    int updateRequests = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints[o];
        updateRequests += e->type() == QEvent::UpdateRequest;
        return false;
    }
    int allPaints() const
    {
        int n = 0;
        for (const int p : paints)
            n += p;
        return n;
    }
};

// What the window shows now: its surface as last flushed, not a new drawing.
// The offscreen screen's grab is cut to the window's logical size, so on a
// denser screen the surface itself (every device pixel) is read.
QImage onScreen(QWidget* window)
{
    if (window->devicePixelRatio() == 1)
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const auto* surface = dynamic_cast<const QImage*>(window->backingStore()->paintDevice());
    return surface ? surface->convertToFormat(QImage::Format_RGB32).copy() : QImage();
}
} // namespace

class AALabelTest : public QObject {
    Q_OBJECT
private slots:
    void cachedGlyphsDrawAsTheTextItself_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QPoint>("offset");
        const QString captions[] = {QStringLiteral("0:00"),  QStringLiteral("12:05"),  QStringLiteral("-0:01"),
                                    QStringLiteral("47:36"), QStringLiteral("100:00"), QStringLiteral("-98:19")};
        const struct {
            const char* name;
            QColor back, ink;
        } colours[] = {
            {"black on button face", QColor(0xF0, 0xF0, 0xF0), QColor(Qt::black)},
            {"red on light grey", QColor(0xC0, 0xC0, 0xC0), QColor(0xFF, 0, 0)},
            {"green on black", QColor(Qt::black), QColor(0, 0x80, 0)},
            {"yellow on navy", QColor(0, 0, 0x80), QColor(0xFF, 0xFF, 0)},
        };
        for (const qreal dpr : {1.0, 1.25, 2.0})
            for (const QPoint offset : {QPoint(0, 0), QPoint(1, 1), QPoint(3, 2)})
                for (const auto& c : colours)
                    for (const QString& caption : captions)
                        QTest::addRow("%s, %s, x%g, at %d,%d", qPrintable(caption), c.name, dpr, offset.x(), offset.y())
                            << caption << c.back << c.ink << dpr << offset;
    }
    void cachedGlyphsDrawAsTheTextItself()
    {
        QFETCH(QString, caption);
        QFETCH(QColor, back);
        QFETCH(QColor, ink);
        QFETCH(qreal, dpr);
        QFETCH(QPoint, offset);
        Box box(back, ink, caption);
        AALabel& l = *box.label;
        QCOMPARE(l.TextExtent(),
                 QSize(QFontMetrics(l.font()).horizontalAdvance(caption), QFontMetrics(l.font()).height()));

        const auto images = glyphs::GlyphImages::of(glyphs::GlyphMetrics::of(l.font()), ink, back, dpr);
        const qint64 copiesBefore = images->copies();
        QImage cached = blank(l.size() + QSize(offset.x(), offset.y()), dpr, back);
        l.render(&cached, offset);
        // It was copied from the glyph cache, not drawn directly.
        QVERIFY(images->copies() > copiesBefore);

        const QImage direct = directDrawing(l, back, dpr, offset);
        QVERIFY(inkPixels(direct, back) > 500); // there is text to compare
        // The one difference allowed: the glyph outlines are filled after
        // their points are rounded to 1/64 of a device pixel, and a glyph
        // drawn alone at the same fraction of a pixel adds its position in
        // another order, so now and then an outline point lands 1/64 pixel
        // apart. That changes the smoothing of the pixels along that edge
        // by at most 1/64 of full coverage: 4 of 255 levels per channel.
        const Difference d = compare(cached, direct);
        QVERIFY2(d.maxStep <= 4 && d.pixels <= 20,
                 qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(d.pixels).arg(d.maxStep)));
    }

    // After the first paint, each change of font, colour or size is drawn
    // from the right glyph images, not from those of before.
    void changesStayExact()
    {
        const QColor back(0xC0, 0xC0, 0xC0);
        Box box(back, Qt::red, QStringLiteral("12:05"));
        AALabel& l = *box.label;
        const std::function<void()> changes[] = {
            [&] { l.setFont(PixelFont(QStringLiteral("微软雅黑"), 48)); },
            [&] { l.SetFontColor(QColor(0, 0x80, 0)); },
            [&] { l.setGeometry(1, 1, 200, 100); },
            [&] { l.setFont(PixelFont(QStringLiteral("微软雅黑"), 72, true)); },
            [&] { l.SetCaption(QStringLiteral("-7:40")); },
        };
        for (const qreal dpr : {1.0, 2.0}) {
            for (const auto& change : changes) {
                QImage before = blank(l.size(), dpr, back);
                l.render(&before);
                change();
                QImage after = blank(l.size(), dpr, back);
                l.render(&after);
                const Difference d = compare(after, directDrawing(l, back, dpr, QPoint()));
                QVERIFY2(d.maxStep <= 4 && d.pixels <= 20,
                         qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(d.pixels).arg(d.maxStep)));
            }
        }
    }

    // The label in a window of its own, shown; the count changes, the
    // window repaints what changed, and its surface is compared with a
    // fresh drawing of the same window.
    void theWindowShowsTheNewCount_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("recolor");
        QTest::newRow("9 -> 10") << 9 << 10 << false;
        QTest::newRow("59 -> 60") << 59 << 60 << false;
        QTest::newRow("599 -> 600") << 599 << 600 << false;
        QTest::newRow("0 -> -1") << 0 << -1 << false;
        for (const int from : {3, 13, 20, 34, 43, 44, 47, 51, 1198, 2405, 2999}) // every digit goes and comes
            QTest::addRow("%d -> %d", from, from + 1) << from << from + 1 << false;
        QTest::newRow("colour change") << 725 << 725 << true;
    }
    void theWindowShowsTheNewCount()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, recolor);
        ManualClock clock;
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.resize(226 + 20, 180 + 20);
        auto* box = new Panel(&window);
        box->setGeometry(10, 10, 226, 180);
        box->SetColor(QColor(0xC0, 0xC0, 0xC0));
        auto* label = new CountUpLabel(box, clock);
        label->SetAutoSize(false);
        label->setGeometry(1, 1, 224, 120);
        label->setFont(PixelFont(QStringLiteral("微软雅黑"), 72));
        label->SetEffectAlignment(AALabel::Alignment::Center);
        label->SetEffectLayout(AALabel::Layout::Center);
        label->SetStandColor(0x0000FF);
        label->SetUsedSec(from);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        const QImage before = onScreen(&window);
        QCOMPARE(before, window.grab().toImage().convertToFormat(QImage::Format_RGB32));

        label->SetUsedSec(to);
        if (recolor)
            label->SetStandColor(0x008000);
        settle();
        const QImage shown = onScreen(&window);
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown != before);
        const Difference d = compare(shown, fresh);
        QVERIFY2(d.pixels == 0, qPrintable(QStringLiteral("%1 pixels on the window are stale").arg(d.pixels)));
    }

    // Drawn at ever new fractions of a pixel (a label moved by a
    // fraction, another screen's scale), the images of one set stay within
    // their bound, the oldest going first, and the text still comes out.
    void glyphImagesStayBounded()
    {
        const auto metrics = glyphs::GlyphMetrics::of(PixelFont(QStringLiteral("微软雅黑"), 72));
        const QColor back(0xC0, 0xC0, 0xC0);
        glyphs::GlyphImages images(metrics, Qt::black, back, 1.0);
        QImage canvas(260, 140, QImage::Format_RGB32);
        auto drawAt = [&](int k) {
            canvas.fill(back);
            QPainter p(&canvas);
            images.draw(p, QPointF(10 + k / 40.0, 100 + k / 80.0), QStringLiteral("0:00"), canvas.rect());
        };
        for (int k = 0; k < 40; ++k)
            drawAt(k);
        drawAt(39); // the lists are trimmed before a drawing, this one adds nothing
        QVERIFY2(images.size() <= glyphs::kCount * glyphs::kPiecesKept, qPrintable(QString::number(images.size())));
        QVERIFY(images.size() >= glyphs::kPiecesKept);
        QVERIFY(inkPixels(canvas, back) > 500);
    }

    // A board of 78 groups, too long for the screen even at half its size:
    // it scrolls, and the last row lies below the window's edge. Its labels
    // count but paint nothing; the first, in the window, paints.
    void labelsOutsideTheWindowPaintNothing()
    {
        BoardOfGroups b(78);
        ManualClock& clock = b.clock;
        const QList<CountUpLabel*>& labels = b.labels;
        settle();
        QVERIFY(b.board->scrollBar->isVisible());
        QVERIFY(!b.board->rect().intersects(b.board->Boxes().last()->geometry()));
        QVERIFY(b.board->rect().contains(b.board->Boxes().first()->geometry()));
        EventCounter counter;
        for (CountUpLabel* l : labels) {
            l->installEventFilter(&counter);
            l->Start();
        }
        settle();
        counter.paints.clear();
        for (int s = 0; s < 3; ++s) {
            clock.advanceMs(1000);
            SecondTicker::of(clock)->serveDue();
            settle();
        }
        QCOMPARE(labels[77]->Caption(), QString("0:03"));
        QCOMPARE(counter.paints.value(labels[77]), 0);
        QCOMPARE(counter.paints.value(labels[0]), 3);
    }

    // A wake-up of the ticker paints the seconds it changed before it
    // returns: the window shows them with no further turn of the event
    // loop, and a wake-up for one group leaves nothing posted to wake the
    // loop again.
    void aWakeUpPaintsBeforeItReturns_data()
    {
        QTest::addColumn<int>("together");
        QTest::newRow("one group") << 1;
        QTest::newRow("three groups due together") << 3;
    }
    void aWakeUpPaintsBeforeItReturns()
    {
        QFETCH(int, together);
        BoardOfGroups b(4);
        ManualClock& clock = b.clock;
        const QList<CountUpLabel*>& labels = b.labels;
        BoardWindow* board = b.board.get();
        for (int g = 0; g < together; ++g)
            labels[g]->Start();
        clock.advanceMs(500);
        labels[3]->Start(); // due half a second apart from the others
        settle();
        EventCounter counter;
        for (CountUpLabel* l : labels)
            l->installEventFilter(&counter);
        board->installEventFilter(&counter);

        clock.advanceMs(500);
        SecondTicker::of(clock)->serveDue(); // no events processed around it
        for (int g = 0; g < together; ++g)
            QCOMPARE(labels[g]->Caption(), QString("0:01"));
        QCOMPARE(labels[3]->Caption(), QString("0:00"));
        QCOMPARE(counter.allPaints(), together);
        const QImage shown = onScreen(board);
        counter.paints.clear();
        counter.updateRequests = 0;
        QCoreApplication::sendPostedEvents(); // what a next turn of the loop would do
        QCOMPARE(counter.allPaints(), 0);
        if (together == 1)
            QCOMPARE(counter.updateRequests, 0);
        QCOMPARE(shown, board->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
};

KELVO_TEST_MAIN(AALabelTest)
#include "tst_aalabel.moc"
