/*
 * Offers a colour picker in the manner of a combo box: a field showing a swatch and a drop button,
 * and a popup grid of a fixed table of named standard colours. Clicking the field, or pressing
 * Alt+Down, F4 or Space, opens one ColorGrid below it. The grid emits chosen when a cell is
 * picked; the field then sets its colour and closes the grid. The grid emits closed on every hide,
 * which clears the field's pointer to it. For a screen reader, the field is a combo box whose
 * value is the colour's name from the table, else its hex code.
 */
#include "widgets/ColorEdit.h"
#include "widgets/ScreenColor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

// The grid shows this table in order, one entry per cell, so ColorGrid reads StandardColors()[i]
// for every i below Rows * Columns.
const std::array<StandardColor, 40>& StandardColors()
{
    static const std::array<StandardColor, 40> colours{{
        {RgbColor(0x00, 0x00, 0x00), "黑色"},   {RgbColor(0x99, 0x33, 0x00), "褐色"},
        {RgbColor(0x33, 0x33, 0x00), "橄榄绿"}, {RgbColor(0x00, 0x33, 0x00), "深绿"},
        {RgbColor(0x00, 0x33, 0x66), "深青"},   {RgbColor(0x00, 0x00, 0x80), "深蓝"},
        {RgbColor(0x33, 0x33, 0x99), "靛蓝"},   {RgbColor(0x33, 0x33, 0x33), "灰色-80%"},
        {RgbColor(0x80, 0x00, 0x00), "深红"},   {RgbColor(0xFF, 0x66, 0x00), "橙色"},
        {RgbColor(0x80, 0x80, 0x00), "深黄"},   {RgbColor(0x00, 0x80, 0x00), "绿色"},
        {RgbColor(0x00, 0x80, 0x80), "青色"},   {RgbColor(0x00, 0x00, 0xFF), "蓝色"},
        {RgbColor(0x66, 0x66, 0x99), "蓝灰"},   {RgbColor(0x80, 0x80, 0x80), "灰色-50%"},
        {RgbColor(0xFF, 0x00, 0x00), "红色"},   {RgbColor(0xFF, 0x99, 0x00), "浅橙色"},
        {RgbColor(0x99, 0xCC, 0x00), "酸橙色"}, {RgbColor(0x33, 0x99, 0x66), "海绿"},
        {RgbColor(0x33, 0xCC, 0xCC), "水绿色"}, {RgbColor(0x33, 0x66, 0xFF), "浅蓝"},
        {RgbColor(0x80, 0x00, 0x80), "紫罗兰"}, {RgbColor(0x96, 0x96, 0x96), "灰色-40%"},
        {RgbColor(0xFF, 0x00, 0xFF), "粉红"},   {RgbColor(0xFF, 0xCC, 0x00), "金色"},
        {RgbColor(0xFF, 0xFF, 0x00), "黄色"},   {RgbColor(0x00, 0xFF, 0x00), "鲜绿"},
        {RgbColor(0x00, 0xFF, 0xFF), "青绿"},   {RgbColor(0x00, 0xCC, 0xFF), "天蓝"},
        {RgbColor(0x99, 0x33, 0x66), "梅红"},   {RgbColor(0xC0, 0xC0, 0xC0), "灰色-25%"},
        {RgbColor(0xFF, 0x99, 0xCC), "玫瑰红"}, {RgbColor(0xFF, 0xCC, 0x99), "茶色"},
        {RgbColor(0xFF, 0xFF, 0x99), "浅黄"},   {RgbColor(0xCC, 0xFF, 0xCC), "浅绿"},
        {RgbColor(0xCC, 0xFF, 0xFF), "浅青绿"}, {RgbColor(0x99, 0xCC, 0xFF), "淡蓝"},
        {RgbColor(0xCC, 0x99, 0xFF), "淡紫"},   {RgbColor(0xFF, 0xFF, 0xFF), "白色"},
    }};
    return colours;
}

QString ColorSpokenName(Color c)
{
    // The first table entry with an equal value gives the name.
    for (const StandardColor& s : StandardColors())
        if (s.value == c)
            return QString::fromUtf8(s.name);
    // A colour not in the table is spoken as its uppercase hex code, e.g. "#12AB34".
    return ToQColor(c).name(QColor::HexRgb).toUpper();
}

// ---- what a screen reader sees ----

namespace {
// A combo box whose value is the colour's name; the value is also offered
// as read-only text, which is how AT-SPI readers (Orca) hear a combo box's
// current entry.
class ColorEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ColorEditAccessible(ColorEdit* field) : QAccessibleWidget(field, QAccessible::ComboBox) { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return value();
        return QAccessibleWidget::text(t); // the name: accessible name, else the buddy label
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Read-only text: the value, no caret, no selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    // Offsets are into the spoken name, so text(0, 3) gives its first three characters.
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    // The whole value is one run with no attributes.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QString value() const { return ColorSpokenName(static_cast<ColorEdit*>(widget())->SelectedColor()); }
};

QAccessibleInterface* colorEditFactory(const QString& className, QObject* object)
{
    // Matches only objects whose class name is exactly ColorEdit; a subclass gets the default
    // interface.
    if (className == QLatin1String("ColorEdit") && object && object->isWidgetType())
        return new ColorEditAccessible(static_cast<ColorEdit*>(object));
    return nullptr;
}
} // namespace

// ---- the field ----

ColorEdit::ColorEdit(QWidget* parent) : QWidget(parent)
{
    // The static local installs the factory once, when the first field is made.
    static const bool factoryInstalled = (QAccessible::installFactory(colorEditFactory), true);
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void ColorEdit::SetSelectedColor(Color c)
{
    // An equal colour changes nothing: no repaint, no accessibility event and no
    // SelectedColorChanged signal.
    if (c == m_selected)
        return;
    m_selected = c;
    update();
    // Tells the screen reader the new spoken name.
    QAccessibleValueChangeEvent changed(this, ColorSpokenName(c));
    QAccessible::updateAccessibility(&changed);
    emit SelectedColorChanged(c);
}

QRect ColorEdit::ButtonRect() const
{
    // A 16-pixel button inset 2 pixels from the right, top and bottom; for a 100×24 field it is x
    // 82, y 2, 16×20.
    return QRect(width() - 2 - 16, 2, 16, height() - 4);
}

QRect ColorEdit::SwatchRect() const
{
    // The swatch runs from x 4 to 3 pixels short of the button; in the 100×24 field it is 75×16 at
    // (4,4).
    return QRect(4, 4, ButtonRect().left() - 4 - 3, height() - 8);
}

ColorGrid* ColorEdit::Grid() const
{
    return m_grid;
}

void ColorEdit::DropDown()
{
    // At most one grid is open; a second call while it is shown does nothing.
    if (m_grid)
        return;
    m_grid = new ColorGrid(this);
    m_grid->setAttribute(Qt::WA_DeleteOnClose);
    const auto& all = StandardColors();
    // If the selected colour is in the table, its cell starts as the current one.
    for (int i = 0; i < int(all.size()); ++i)
        if (all[i].value == m_selected)
            m_grid->SetCurrent(i);
    connect(m_grid, &ColorGrid::chosen, this, [this](Color c) {
        // The colour is set before the grid closes. Closing hides the grid, and the closed handler
        // clears m_grid; the grid is then deleted because it was given WA_DeleteOnClose.
        SetSelectedColor(c);
        if (m_grid)
            m_grid->close();
    });
    connect(m_grid, &ColorGrid::closed, this, [this] {
        // The field's only pointer to the grid is dropped here, whether the grid closed by choice,
        // by Escape or by a click elsewhere.
        m_grid = nullptr;
        update();
    });
    // The popup is a top-level window, so its position is in global coordinates, just under the
    // field.
    m_grid->move(mapToGlobal(QPoint(0, height())));
    m_grid->show();
    m_grid->setFocus();
    // Repaints so the button is drawn sunken while the grid is open.
    update();
}

void ColorEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    // sunken field
    p.fillRect(rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);

    const QRect sw = SwatchRect();
    p.fillRect(sw, ToQColor(m_selected));
    p.setPen(pal.color(QPalette::Shadow));
    p.drawRect(sw.adjusted(0, 0, -1, -1));
    // The dotted focus frame sits 2 pixels outside the swatch.
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        p.drawRect(sw.adjusted(-2, -2, 1, 1));
    }

    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = ButtonRect();
    opt.state |= m_grid ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = ButtonRect().adjusted(3, 4, -3, -4);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
}

void ColorEdit::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        DropDown();
    }
}

void ColorEdit::keyPressEvent(QKeyEvent* e)
{
    // Alt+Down, F4 and Space open the grid, as for a combo box.
    const bool altDown = e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier);
    if (altDown || e->key() == Qt::Key_F4 || e->key() == Qt::Key_Space) {
        DropDown();
        return;
    }
    // Ignored keys pass to the parent, so Enter can reach the dialog's default button.
    e->ignore(); // Enter and the rest go to the dialog
}

// ---- the drop-down grid ----

ColorGrid::ColorGrid(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Leaves a 2-pixel border around the grid of cells on each side.
    setFixedSize(Columns * Cell + 4, Rows * Cell + 4);
}

void ColorGrid::SetCurrent(int index)
{
    // Moves that run off the grid are clamped rather than wrapped: Left at cell 0, or Up in the
    // first row, makes cell 0 current.
    m_current = qBound(0, index, Rows * Columns - 1);
    update();
}

QRect ColorGrid::CellRect(int index) const
{
    // Cells are laid out row by row, so index Columns + 1 is the second row's second cell, at (2 +
    // Cell, 2 + Cell).
    return QRect(2 + (index % Columns) * Cell, 2 + (index / Columns) * Cell, Cell, Cell);
}

int ColorGrid::CellAt(const QPoint& pos) const
{
    // Returns -1 for a point on the border, which no cell covers.
    for (int i = 0; i < Rows * Columns; ++i)
        if (CellRect(i).contains(pos))
            return i;
    return -1;
}

void ColorGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::Shadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const auto& all = StandardColors();
    for (int i = 0; i < Rows * Columns; ++i) {
        const QRect cell = CellRect(i);
        // Each swatch is inset 3 pixels within its cell; the frame's right and bottom edges are
        // one pixel further in, because a drawn rectangle's outline covers one pixel more than its
        // size.
        p.fillRect(cell.adjusted(3, 3, -3, -3), ToQColor(all[i].value));
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(cell.adjusted(3, 3, -4, -4));
        // The current cell gets an outline around its whole area.
        if (i == m_current) {
            p.setPen(pal.color(QPalette::Shadow));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }
}

void ColorGrid::mouseMoveEvent(QMouseEvent* e)
{
    // Hovering moves the current cell, so the mouse and the arrow keys share one highlight.
    const int i = CellAt(e->position().toPoint());
    if (i >= 0 && i != m_current)
        SetCurrent(i);
}

void ColorGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const int i = CellAt(e->position().toPoint());
    // A colour is chosen on release, and only over a cell.
    if (e->button() == Qt::LeftButton && i >= 0)
        emit chosen(StandardColors()[i].value);
}

void ColorGrid::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: SetCurrent(m_current - 1); break;
    case Qt::Key_Right: SetCurrent(m_current + 1); break;
    case Qt::Key_Up: SetCurrent(m_current - Columns); break;
    case Qt::Key_Down: SetCurrent(m_current + Columns); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit chosen(StandardColors()[m_current].value); break;
    // Escape closes without choosing, so the field's colour stays as it was.
    case Qt::Key_Escape: close(); break;
    default: QWidget::keyPressEvent(e);
    }
}

void ColorGrid::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Emitted on every hide, after the base handling.
    emit closed();
}

bool ColorGrid::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = CellAt(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), QString::fromUtf8(StandardColors()[i].name), this, CellRect(i));
        else
            QToolTip::hideText();
        // Tooltip events are consumed here, whether or not a name is shown.
        return true;
    }
    return QWidget::event(e);
}
