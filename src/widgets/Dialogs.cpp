#include "widgets/Dialogs.h"

#include "common/Errors.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWindow>

#include <algorithm>

namespace {
// Keeps a dialog from taking an answer the operator has not seen (see
// AnswerGuardMs). It watches every event of the application and acts only
// on those for the dialog's own widgets; it goes with the dialog.
class AnswerGuard : public QObject {
public:
    AnswerGuard(QWidget* dialog, const Clock& clock, bool takesTyping)
        : QObject(dialog), m_dialog(dialog), m_clock(clock), m_takesTyping(takesTyping)
    {
        qApp->installEventFilter(this);
    }
    ~AnswerGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            if (o == m_dialog) {
                m_shownNs = m_clock.nowNs();
                m_onScreen = false;
                m_keysTaken.clear();
            }
            return false;
        case QEvent::Expose:
            // On the screen from now: the time counts from here.
            if (!m_onScreen && o == m_dialog->windowHandle() && m_dialog->windowHandle()->isExposed()) {
                m_onScreen = true;
                m_shownNs = m_clock.nowNs();
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (!mine(o))
                return false;
            if (settling()) {
                m_buttonsIgnored |= static_cast<QMouseEvent*>(e)->button();
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease: {
            if (!mine(o))
                return false;
            // The release of an ignored press is ignored with it.
            const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
            const bool ignored = m_buttonsIgnored.testFlag(b);
            m_buttonsIgnored &= ~b;
            return ignored || settling();
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            if (!mine(o))
                return false;
            auto* k = static_cast<QKeyEvent*>(e);
            bool ignore;
            if (k->isAutoRepeat())
                ignore = !m_keysTaken.contains(k->key()); // held since before, or pressed too soon
            else
                ignore = settling() && !typing(o, k);
            if (!ignore) {
                m_keysTaken.insert(k->key());
                return false;
            }
            if (e->type() == QEvent::ShortcutOverride)
                e->accept(); // the key is this dialog's: no shortcut acts on it
            return true;
        }
        case QEvent::KeyRelease: {
            if (!mine(o))
                return false;
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->isAutoRepeat())
                return !m_keysTaken.contains(k->key());
            return !m_keysTaken.remove(k->key()); // its press was ignored
        }
        case QEvent::Shortcut: return mine(o) && settling();
        default: return false;
        }
    }

private:
    bool mine(QObject* o) const { return o->isWidgetType() && static_cast<QWidget*>(o)->window() == m_dialog; }
    bool settling() const { return m_shownNs < 0 || m_clock.nowNs() - m_shownNs < AnswerGuardMs * 1000000; }
    // A character typed into the dialog's entry field.
    bool typing(QObject* o, const QKeyEvent* k) const
    {
        return m_takesTyping && qobject_cast<QLineEdit*>(o) && !k->text().isEmpty() && k->text().front().isPrint()
            && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }

    QWidget* m_dialog;
    const Clock& m_clock;
    const bool m_takesTyping;
    qint64 m_shownNs = -1;
    bool m_onScreen = false;
    QSet<int> m_keysTaken; // pressed (not repeated) while it took keys, not yet released
    Qt::MouseButtons m_buttonsIgnored;
};

// A question that only its two buttons end.
class YesNoBox : public QMessageBox {
public:
    YesNoBox(const QString& text, const QString& caption, const Clock& clock)
        : QMessageBox(QMessageBox::Warning, caption, QString(), QMessageBox::Yes | QMessageBox::No)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        new AnswerGuard(this, clock, false);
        setWindowModality(Qt::NonModal);
        // A title bar without a close box (where the window manager obliges);
        // set after the modality, which puts the default buttons back.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
        // "&Y" gives Alt+Y, and the box itself takes a plain Y as well.
        button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        connect(this, &QMessageBox::buttonClicked, this, [this] { m_answered = true; });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Cancel)) {
            e->accept(); // a Yes/No question has no cancel
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        if (!m_answered) {
            e->ignore(); // the title bar's close box, Alt+F4
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    bool m_answered = false;
};
} // namespace

QMessageBox* AskYesNo(const QString& text, const QString& caption, std::function<void(bool yes)> onAnswer,
                      QWidget* above, const Clock& clock)
{
    auto* box = new YesNoBox(text, caption, clock);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Yes);
    QObject::connect(box, &QMessageBox::finished, box, [box, onAnswer = std::move(onAnswer)](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (onAnswer)
            Guarded([&] { onAnswer(yes); });
    });
    if (above) {
        // Transient, not owned: the window system stacks the question over
        // the window (on Wayland too) and nothing there is disabled.
        QWidget* top = above->window();
        top->winId();
        box->winId();
        if (box->windowHandle() && top->windowHandle())
            box->windowHandle()->setTransientParent(top->windowHandle());
    }
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

bool AskYesNoModal(const QString& text, const QString& caption, const Clock& clock)
{
    YesNoBox box(text, caption, clock);
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

namespace {
// Chinese text: a Han character, CJK punctuation, a full-width form.
bool isChinese(QChar c)
{
    const char16_t u = c.unicode();
    return c.script() == QChar::Script_Han || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}
} // namespace

QString ErrorText(const QString& message)
{
    if (message.isEmpty())
        return message;
    const QChar last = message.back();
    // A sentence that already ends, in either language, keeps its own end.
    static const QString kEnds = QStringLiteral(".!?…。！？");
    if (kEnds.contains(last))
        return message;
    // A Chinese sentence (it begins and ends in Chinese) ends with the
    // Chinese full stop; anything else as ever.
    const auto firstLetter = std::find_if(message.cbegin(), message.cend(), [](QChar c) { return c.isLetter(); });
    if (isChinese(last) && firstLetter != message.cend() && isChinese(*firstLetter))
        return message + QStringLiteral("。");
    if (last > u'.')
        return message + u'.';
    return message;
}

void ShowError(const QString& message)
{
    ShowError(message, QString());
}

void ShowError(const QString& message, const QString& detail)
{
    QMessageBox box(QMessageBox::Critical, ProgramTitle(), QString(), QMessageBox::Ok);
    // Messages name files and repeat what was typed: shown as they are,
    // never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ErrorText(message));
    box.setInformativeText(detail);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void ShowRaised(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        ShowError(ours->message());
    else
        ShowError(QString::fromLocal8Bit(e.what()));
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText, QWidget* owner,
                 const Clock& clock)
{
    return AskText(caption, prompt, defaultText, 255, owner, clock).value_or(defaultText);
}

std::optional<QString> AskText(const QString& caption, const QString& prompt, const QString& defaultText, int maxLength,
                               QWidget* owner, const Clock& clock)
{
    QInputDialog dialog(owner);
    new AnswerGuard(&dialog, clock, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // A screen reader names the field by the prompt, or by the caption when
    // that is the only text (adding a group asks with its caption alone).
    const QString name = prompt.isEmpty() ? caption : prompt;
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(maxLength);
        edit->selectAll();
        edit->setAccessibleName(name);
        // The field sets the dialog's width: wide enough that the title bar
        // shows the whole caption beside the window manager's icon and buttons.
        edit->setMinimumWidth(dialog.fontMetrics().horizontalAdvance(caption) * 3 / 2 + 100);
    }
    if (auto* label = dialog.findChild<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setAccessibleName(name);
    }
    if (dialog.exec() == QDialog::Accepted)
        return dialog.textValue();
    return std::nullopt;
}
