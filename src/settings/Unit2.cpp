#include "settings/Unit2.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "settings/ColorSettings.h"
#include "settings/TimerIni.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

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

TForm2::TForm2(const QString& iniFileName, BoardColors& target, QWidget* parent)
    : TForm2(ResultsPlace{QString(), iniFileName, QString()}, target, parent)
{
}

TForm2::TForm2(const ResultsPlace& place, BoardColors& target, QWidget* parent)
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
    lbl2 = makeLabel(this, "序号颜色", 160, 52, 48);
    lbl3 = makeLabel(this, "网格颜色", 16, 52, 48);
    edt_line = makeField(this, 68, 48);
    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setGeometry(123, 136, 75, 25);
    btn1->setDefault(true);
    lbl1 = makeLabel(this, "小框底色", 160, 16, 48);
    edt_back = makeField(this, 68, 12);
    lbl4 = makeLabel(this, "计时颜色", 16, 88, 48);
    edt_ing = makeField(this, 68, 84);
    edt_no = makeField(this, 212, 48);
    lbl5 = makeLabel(this, "非计时颜色", 148, 88, 60);
    edt_wait = makeField(this, 212, 84);
    lbl6 = makeLabel(this, "背景色", 28, 16, 36);
    edt_pnl = makeField(this, 212, 12);

    // A screen reader names each colour field by the label beside it.
    lbl6->setBuddy(edt_back);
    lbl1->setBuddy(edt_pnl);
    lbl3->setBuddy(edt_line);
    lbl2->setBuddy(edt_no);
    lbl4->setBuddy(edt_ing);
    lbl5->setBuddy(edt_wait);

    setTabOrder(edt_line, btn1);
    setTabOrder(btn1, edt_back);
    setTabOrder(edt_back, edt_ing);
    setTabOrder(edt_ing, edt_no);
    setTabOrder(edt_no, edt_wait);
    setTabOrder(edt_wait, edt_pnl);
    edt_line->setFocus();

    connect(btn1, &QPushButton::clicked, this, [this] { Guarded([this] { btn1Click(); }); });

    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate()
{
    TimerIni = std::make_unique<IniFile>(m_iniFileName, m_siteFileName);
    m_loaded = ReadColors(*TimerIni);
    for (const ColorSetting& s : ColorSettings)
        (this->*s.picker)->SetSelectedColor(m_loaded.*s.field);
}

BoardColors TForm2::Selected() const
{
    BoardColors c;
    for (const ColorSetting& s : ColorSettings)
        c.*s.field = (this->*s.picker)->SelectedColor();
    return c;
}

void TForm2::btn1Click()
{
    // The board takes the chosen colours for this run even when the file
    // refuses them; the refusal is shown, and the dialog ends either way.
    const BoardColors chosen = Selected();
    m_confirmed = true;
    m_target = chosen;
    Guarded([&] { WriteColors(*TimerIni, chosen); });
    accept();
}

void TForm2::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept(); // there is no cancel button: Escape does nothing
        return;
    }
    QDialog::keyPressEvent(e);
}

void TForm2::CentreOnScreen()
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

void TForm2::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CentreOnScreen();
}

bool TForm2::event(QEvent* e)
{
    // The window manager puts its frame round the dialog once it is mapped;
    // the first time the frame turns out other than allowed for, the dialog
    // is placed again (once only: after that, where it is is the operator's).
    const bool placed = e->type() == QEvent::Move || e->type() == QEvent::Resize;
    if (placed && isVisible() && !m_frameCentred && windowHandle()
        && windowHandle()->frameMargins() != m_centredFrame) {
        m_frameCentred = true;
        CentreOnScreen();
    }
    return QDialog::event(e);
}
