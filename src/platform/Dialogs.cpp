/*
 * Message boxes and an input dialog with their button labels set in code. AskYesNo returns at once
 * and reports the answer later through a callback, while ShowError, ShowRaised and InputBox block
 * in exec until the user closes the dialog.
 */
#include "platform/Dialogs.h"

#include "platform/Errors.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QMessageBox* AskYesNo(const QString& text, const QString& caption, std::function<void(bool yes)> onAnswer)
{
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
    box->setWindowModality(Qt::NonModal);
    // The box deletes itself once closed, so the returned pointer must not be kept past that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Yes);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box->button(QMessageBox::No)->setText(QStringLiteral("否"));
    QObject::connect(box, &QMessageBox::finished, box, [box, onAnswer = std::move(onAnswer)](int) {
        // yes is true only when the Yes button was the one clicked; any other way of closing the
        // box gives false.
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (onAnswer)
            Guarded([&] { onAnswer(yes); });
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

QString ErrorText(const QString& message)
{
    // A period is added only when the last character's code is above '.': "Disk full" becomes
    // "Disk full.", while text ending in '.', '!' or ')' is kept as it is.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ShowError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ErrorText(message), QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void ShowRaised(const std::exception& e)
{
    // The program's own Exception type shows message(); any other exception shows what(), decoded
    // from the local 8-bit encoding.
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
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    if (dialog.exec() == QDialog::Accepted)
        return dialog.textValue();
    // Cancelling returns defaultText, so the caller cannot tell it from accepting the text
    // unchanged.
    return defaultText;
}
