#pragma once
// Where the board records results: a stopped group's time goes into
// section Timer of timer.ini under the group number, replacing the time an
// earlier stop of the same number left there.
#include "system/IniFile.h"

#include <QString>

class ResultsFile {
public:
    explicit ResultsFile(IniFile& ini) : m_ini(ini) { }

    // Key = the group number in decimal, value = the time as shown. A
    // refused write raises WriteError and leaves the file as it was.
    void Record(qint32 group, const QString& time);

    const QString& FileName() const { return m_ini.FileName(); }

private:
    IniFile& m_ini;
};
