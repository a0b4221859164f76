/*
 * Fills, reads and writes BoardColors through the ColorSettings table, one member pointer per
 * colour.
 */
#include "settings/TimerIni.h"

#include "settings/ColorSettings.h"

BoardColors DefaultColors()
{
    BoardColors c;
    for (const ColorSetting& s : ColorSettings)
        c.*s.field = s.defaultValue;
    return c;
}

BoardColors ReadColors(const IniFile& ini)
{
    BoardColors c;
    for (const ColorSetting& s : ColorSettings)
        c.*s.field = ini.ReadInteger(SysSection, s.key.toString(), s.defaultValue);
    return c;
}

void WriteColors(IniFile& ini, const BoardColors& c)
{
    for (const ColorSetting& s : ColorSettings)
        ini.WriteInteger(SysSection, s.key.toString(), c.*s.field);
}
