#pragma once
// The timer label as it was before the glyph cache and the shared ticker,
// kept as the benchmark's "before": a precise single-shot QTimer of its own
// armed for each next second, the count from the clock, the text drawn
// directly each time, and the repainted area found by measuring the text
// with QFontMetrics on every change.
#include "system/Clock.h"

#include <QTimer>
#include <QWidget>

class LabelBefore : public QWidget {
    Q_OBJECT
public:
    explicit LabelBefore(QWidget* parent = nullptr);

    void Start();
    void Stop();
    int Count() const { return m_count; }
    QString Caption() const { return m_caption; }

    void SetColors(const QColor& stand, const QColor& timing);
    // Shows a count at once (counting goes on from the clock).
    void ShowCount(int count) { showCount(count); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick();
    void showCount(int count);
    void arm();
    QPoint textOffset() const;

    QTimer m_timer;
    QString m_caption;
    QColor m_ink = Qt::black, m_stand = Qt::black, m_timing = Qt::black;
    qint64 m_baseNs = 0;
    int m_count = 0;
    bool m_running = false;
};
