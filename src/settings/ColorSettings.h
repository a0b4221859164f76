#pragma once
// The six board colours, declared once: the key each has in section SYS of
// timer.ini, the field of BoardColors it fills, its default, and the
// options dialog's picker that edits it.
#include "platform/Color.h"
#include "settings/BoardColors.h"

#include <QStringView>

#include <array>

class ColorEdit;
class TForm2;

struct ColorSetting {
    QStringView key;
    Color BoardColors::*field;
    Color defaultValue; // when the key is missing or unreadable
    ColorEdit* TForm2::*picker;
};

// In the order the options dialog writes them: BackColor, LineColor,
// IngColor, NoColor, WaitColor, PnlColor (a key missing from the file is
// added at the end of its section, so the order shapes a new file).
extern const std::array<ColorSetting, 6> ColorSettings;
