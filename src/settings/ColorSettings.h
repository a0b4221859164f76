#pragma once
// The six board colours, declared once: the key each has in section SYS of
// timer.ini, the field of BoardColors it fills and its default.
#include "common/ColorValue.h"
#include "settings/BoardColors.h"

#include <QStringView>

#include <array>

struct ColorSetting {
    QStringView key;
    Color BoardColors::*field;
    Color defaultValue; // when the key is missing or unreadable
};

// In the order the options dialog writes them: BackColor, LineColor,
// IngColor, NoColor, WaitColor, PnlColor (a key missing from the file is
// added at the end of its section, so the order shapes a new file).
extern const std::array<ColorSetting, 6> ColorSettings;
