/*
 * Records each result with a single WriteString, keyed by the number's decimal text.
 */
#include "settings/ResultsFile.h"

#include "common/IntConv.h"
#include "settings/TimerIni.h"

void ResultsFile::Record(qint32 group, const QString& time)
{
    m_ini.WriteString(TimerSection, IntToStr(group), time);
}
