/*
 * Paints a separator widget that fills its whole rectangle on every paint, either in one colour or
 * with a two-stop gradient along its longer side; each colour setter schedules a repaint.
 */
#include "widgets/GridLine.h"

#include <QLinearGradient>
#include <QPainter>

GridLine::GridLine(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GridLine::SetColor(const QColor& c)
{
    m_color = c;
    update();
}

void GridLine::SetHighlightColor(const QColor& c)
{
    m_highlight = c;
    update();
}

void GridLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_color == m_highlight) {
        p.fillRect(rect(), m_color);
        return;
    }
    const bool level = width() >= height();
    QLinearGradient g(0, 0, level ? width() : 0, level ? 0 : height());
    g.setColorAt(0, m_color);
    g.setColorAt(1, m_highlight);
    p.fillRect(rect(), g);
}
