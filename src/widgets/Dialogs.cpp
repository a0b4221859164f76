#include "widgets/Dialogs.h"

#include "common/Errors.h"
#include "widgets/ProgramStyle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace {
// A question that only its two buttons end.
class YesNoBox : public QMessageBox {
public:
    YesNoBox(const QString& text, const QString& caption)
        : QMessageBox(QMessageBox::Warning, caption, QString(), QMessageBox::Yes | QMessageBox::No)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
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
                      QWidget* above)
{
    auto* box = new YesNoBox(text, caption);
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

bool AskYesNoModal(const QString& text, const QString& caption)
{
    YesNoBox box(text, caption);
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

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText, QWidget* owner)
{
    QInputDialog dialog(owner);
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
        edit->setMaxLength(255);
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
    return defaultText;
}
