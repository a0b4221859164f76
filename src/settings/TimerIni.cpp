#include "settings/TimerIni.h"

#include "common/AppDir.h"
#include "settings/ColourSettings.h"

QString TimerIniFileName()
{
    return GetAppDir() + QStringLiteral("timer.ini");
}

BoardColours DefaultColours()
{
    BoardColours c;
    for (const ColourSetting& s : ColourSettings)
        c.*s.field = s.defaultValue;
    return c;
}

BoardColours ReadColours(const IniFile& ini)
{
    BoardColours c;
    for (const ColourSetting& s : ColourSettings)
        c.*s.field = ini.ReadInteger(SysSection, s.key.toString(), s.defaultValue);
    return c;
}

void WriteColours(IniFile& ini, const BoardColours& c)
{
    for (const ColourSetting& s : ColourSettings)
        ini.WriteInteger(SysSection, s.key.toString(), c.*s.field);
}
