#pragma once
#include "common/ColorValue.h"

// The six board colours, held for the whole run and read when something is
// built: board background, grid lines, group box background, group-number
// text, timer text while running, timer text while not running.
struct BoardColors {
    Color BackColor = 0;
    Color LineColor = 0;
    Color PnlColor = 0;
    Color NoColor = 0;
    Color IngColor = 0;
    Color WaitColor = 0;

    bool operator==(const BoardColors&) const = default;
};
