#pragma once
// The settings file timer.ini beside the program: section SYS holds the six
// board colours, section Timer the last stopped time of every group number.
#include "common/ColorValue.h"
#include "settings/BoardColors.h"
#include "system/IniFile.h"

#include <QString>

inline const QString SysSection = QStringLiteral("SYS");
inline const QString TimerSection = QStringLiteral("Timer");

// The defaults of the six colours when a key is missing or unreadable.
BoardColors DefaultColors();

// Reads the six colours; each missing or unreadable one is its default.
BoardColors ReadColors(const IniFile& ini);

// Writes all six colours, changed or not, in the order of ColorSettings.
// The first refused write raises.
void WriteColors(IniFile& ini, const BoardColors& c);
