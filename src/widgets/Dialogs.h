#pragma once
// The program's message boxes and its text-input dialog.
#include "system/Clock.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

// A Yes/No question with the warning icon and Yes as the default button
// ("是(Y)" and "否(N)"; the Y and N keys answer it, Enter answers Yes).
// It has no owner window and is not modal: the rest of the program stays
// usable while it is open, and onAnswer runs when it is answered, with
// true only for Yes. Only Yes or No ends it: Escape and the title bar's
// close box do nothing. The box deletes itself once answered.
// With `above` given, the window system keeps the question above that
// window (it is transient for it) without disabling it.
// A question takes no answer the operator has not seen (AnswerGuardMs,
// timed on `clock`).
QMessageBox* AskYesNo(const QString& text, const QString& caption, std::function<void(bool yes)> onAnswer,
                      QWidget* above = nullptr, const Clock& clock = Clock::steady());

// The same question, modal: returns once it is answered, true only for Yes.
// For the questions asked before the board is shown.
bool AskYesNoModal(const QString& text, const QString& caption, const Clock& clock = Clock::steady());

// For this long after a question is on the screen, it ignores mouse
// buttons and keys: the second click of a double-click, or a key meant for
// the window below, never answers it. Repeats of a key held down since
// before it showed are ignored for as long as the key is held. The input
// dialog takes the same care with its buttons, Enter and Escape, but takes
// what is typed into its field at once, so no digit is lost.
inline constexpr qint64 AnswerGuardMs = 400;

// The error box: a modal critical box with the application title
// (ProgramTitle) as caption and the message (ErrorText), shown as plain
// text. Returns when the operator has closed it.
void ShowError(const QString& message);
// The same with a second paragraph under the message (what became of the
// operator's work).
void ShowError(const QString& message, const QString& detail);
// The message as the error box shows it, ending in one full stop: a message
// that already ends a sentence (. ! ? … 。！？) as it is; a Chinese one (its
// first letter and its last character Chinese) with "。"; any other with "."
// appended when its last character sorts after ".".
QString ErrorText(const QString& message);

// Runs an event handler; an error it raises ends it where it stands and is
// shown in the error box, after which the program goes on.
void ShowRaised(const std::exception& e);

template <class F>
void Guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowRaised(e);
    }
}

// The modal text-input dialog: caption, prompt, a one-line field of at most
// 255 characters holding the default (selected), OK and Cancel. Returns the
// entered text on OK, and the default on Cancel or when closed.
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText, QWidget* owner = nullptr,
                 const Clock& clock = Clock::steady());
// The same dialog with a field of at most maxLength characters: the text
// entered on OK, none on Cancel or when closed.
std::optional<QString> AskText(const QString& caption, const QString& prompt, const QString& defaultText, int maxLength,
                               QWidget* owner = nullptr, const Clock& clock = Clock::steady());
