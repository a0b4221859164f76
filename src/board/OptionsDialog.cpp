#include "board/OptionsDialog.h"

#include "settings/ColorSettings.h"
#include "settings/TimerIni.h"
#include "widgets/Controls.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgramStyle.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <utility>

namespace {
QLabel* makeLabel(QWidget* parent, const char* text, int left, int top, int width)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(left, top, width, 12);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

ColorEdit* makeField(QWidget* parent, int left, int top)
{
    auto* f = new ColorEdit(parent);
    f->setGeometry(left, top, 69, 20);
    return f;
}
} // namespace

OptionsDialog::OptionsDialog(const QString& iniFileName, BoardColors& target, QWidget* parent)
    : OptionsDialog(ResultsPlace{QString(), iniFileName, QString()}, target, parent)
{
}

OptionsDialog::OptionsDialog(const ResultsPlace& place, BoardColors& target, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      m_target(target), m_iniFileName(place.file), m_siteFileName(place.site)
{
    setWindowTitle(QStringLiteral("选项"));
    setFixedSize(309, 171);
    setFont(PixelFont(QStringLiteral("宋体"), 12));
    setAutoFillBackground(true);

    // Declared order of the controls; their places and sizes.
    numberLabel = makeLabel(this, "序号颜色", 160, 52, 48);
    lineLabel = makeLabel(this, "网格颜色", 16, 52, 48);
    lineField = makeField(this, 68, 48);
    okButton = new DialogButton(QStringLiteral("确定"), this);
    okButton->setGeometry(123, 136, 75, 25);
    okButton->setDefault(true);
    panelLabel = makeLabel(this, "小框底色", 160, 16, 48);
    backField = makeField(this, 68, 12);
    runningLabel = makeLabel(this, "计时颜色", 16, 88, 48);
    runningField = makeField(this, 68, 84);
    numberField = makeField(this, 212, 48);
    idleLabel = makeLabel(this, "非计时颜色", 148, 88, 60);
    idleField = makeField(this, 212, 84);
    backLabel = makeLabel(this, "背景色", 28, 16, 36);
    panelField = makeField(this, 212, 12);

    // A screen reader names each colour field by the label beside it.
    backLabel->setBuddy(backField);
    panelLabel->setBuddy(panelField);
    lineLabel->setBuddy(lineField);
    numberLabel->setBuddy(numberField);
    runningLabel->setBuddy(runningField);
    idleLabel->setBuddy(idleField);

    setTabOrder(lineField, okButton);
    setTabOrder(okButton, backField);
    setTabOrder(backField, runningField);
    setTabOrder(runningField, numberField);
    setTabOrder(numberField, idleField);
    setTabOrder(idleField, panelField);
    lineField->setFocus();

    connect(okButton, &QPushButton::clicked, this, [this] { Guarded([this] { Confirm(); }); });

    // Checked every 50 ms for the first second after showing.
    m_frameWatch.setInterval(50);
    connect(&m_frameWatch, &QTimer::timeout, this, [this] {
        if (++m_frameChecks >= 20)
            m_frameWatch.stop();
        checkFramePlacement();
    });

    LoadColors();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::LoadColors()
{
    settingsFile = std::make_unique<IniFile>(m_iniFileName, m_siteFileName);
    m_loaded = ReadColors(*settingsFile);
    for (const ColorSetting& s : ColorSettings)
        fieldOf(s.field)->SetSelectedColor(m_loaded.*s.field);
}

ColorEdit* OptionsDialog::fieldOf(Color BoardColors::*colour) const
{
    const std::array<std::pair<Color BoardColors::*, ColorEdit*>, 6> fields{{
        {&BoardColors::BackColor, backField},
        {&BoardColors::LineColor, lineField},
        {&BoardColors::IngColor, runningField},
        {&BoardColors::NoColor, numberField},
        {&BoardColors::WaitColor, idleField},
        {&BoardColors::PnlColor, panelField},
    }};
    for (const auto& [field, edit] : fields)
        if (field == colour)
            return edit;
    return nullptr;
}

BoardColors OptionsDialog::Selected() const
{
    BoardColors c;
    for (const ColorSetting& s : ColorSettings)
        c.*s.field = fieldOf(s.field)->SelectedColor();
    return c;
}

void OptionsDialog::Confirm()
{
    // The board takes the chosen colours for this run even when the file
    // refuses them; the refusal is shown, and the dialog ends either way.
    const BoardColors chosen = Selected();
    m_confirmed = true;
    m_target = chosen;
    Guarded([&] { WriteColors(*settingsFile, chosen); });
    accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept(); // there is no cancel button: Escape does nothing
        return;
    }
    QDialog::keyPressEvent(e);
}

void OptionsDialog::CentreOnScreen()
{
    QScreen* s = screen();
    if (!s)
        return;
    m_centredFrame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(m_centredFrame);
    const QRect g = s->geometry();
    // A top-level window's position is that of its frame.
    move(g.left() + (g.width() - outer.width()) / 2, g.top() + (g.height() - outer.height()) / 2);
}

void OptionsDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CentreOnScreen();
    // The window manager may tell its frame's extents after every event
    // that comes with the placement (it reparents, moves, and only then sets
    // them): look again for a moment after showing.
    m_frameWatch.start();
}

void OptionsDialog::placeAgainForFrame()
{
    // The window manager puts its frame round the dialog once it is mapped;
    // the first time the frame turns out other than allowed for, the dialog
    // is placed again (once only: after that, where it is is the operator's).
    if (!isVisible() || m_frameCentred || !windowHandle() || windowHandle()->frameMargins() == m_centredFrame)
        return;
    m_frameCentred = true;
    CentreOnScreen();
}

void OptionsDialog::checkFramePlacement()
{
    // For a moment after showing, while the window manager settles its
    // frame, the frame must stand in the middle: placed again if not.
    placeAgainForFrame();
    QScreen* s = screen();
    if (!isVisible() || !s || !windowHandle())
        return;
    const QSize outer = size().grownBy(windowHandle()->frameMargins());
    const QRect g = s->geometry();
    const QPoint wanted(g.left() + (g.width() - outer.width()) / 2, g.top() + (g.height() - outer.height()) / 2);
    if ((frameGeometry().topLeft() - wanted).manhattanLength() > 2)
        CentreOnScreen();
}

bool OptionsDialog::event(QEvent* e)
{
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::WindowActivate
        || e->type() == QEvent::Expose)
        placeAgainForFrame();
    return QDialog::event(e);
}
