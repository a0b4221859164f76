/*
 * Implements three small controls. The panel fills itself with its palette's window colour and
 * draws a one-pixel raised bevel. The dialog button adds a shadow-coloured line along its last
 * column and row when it is the default. The third button clicks on Enter. The first panel built
 * installs, once for the whole process, an accessibility factory that presents the class name
 * Panel as a grouping.
 */
#include "widgets/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace {
QAccessibleInterface* panelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("Panel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}
} // namespace

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    // A function-local static runs its initialiser only once, so the factory is installed by the
    // first panel alone.
    static const bool factoryInstalled = (QAccessible::installFactory(panelFactory), true);
    Q_UNUSED(factoryInstalled);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::NoFrame);
}

QColor Panel::Color() const
{
    return palette().color(QPalette::Window);
}

void Panel::SetColor(const QColor& c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    // r and b are the last pixel column and row. The light lines stop one pixel short, so the dark
    // lines own both far corners: at width 10, light covers x 0..8 and dark sits at x 9.
    const int r = width() - 1, b = height() - 1;
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 0, r - 1, 0);
    p.drawLine(0, 0, 0, b - 1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r, 0, r, b);
    p.drawLine(0, b, r, b);
}

void DialogButton::paintEvent(QPaintEvent* e)
{
    QPushButton::paintEvent(e);
    if (!isDefault())
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Shadow));
    const int r = width() - 1, b = height() - 1;
    p.drawLine(r, 0, r, b);
    p.drawLine(0, b, r, b);
}

void EnterButton::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Masking out KeypadModifier lets keypad Enter count. Skipping auto-repeats means a held Enter
    // clicks only once.
    if (enter && !e->isAutoRepeat() && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}
