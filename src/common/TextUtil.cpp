/*
 * Character tests and trimming on UTF-16 code units, with no regard to locale.
 */
#include "common/TextUtil.h"

bool IsAllDigits(const QString& text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool IsControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

QString TrimControls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    // Trims tabs, newlines and every other code up to and including space from both ends; text
    // made only of these gives the empty text.
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}
