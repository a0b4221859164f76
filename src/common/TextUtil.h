#pragma once
#include <QString>

// True when every character is one of "0" to "9" (the empty text passes).
bool IsAllDigits(const QString& text);

// True for a control character: below U+0020, U+007F, or U+0080 to U+009F.
bool IsControlCharacter(QChar c);

// Removes every leading and trailing character whose code is 32 or less.
QString TrimControls(const QString& text);
