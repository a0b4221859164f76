#pragma once
// Options of the command line that take a value.
#include <QString>
#include <QStringList>

// The value of "name VALUE" or "name=VALUE" among arguments (the program's
// own name first, skipped); the last one given counts. given tells whether
// the option is there at all, missing whether its value is (a name at the
// very end has none).
QString OptionValue(const QStringList& arguments, const QString& name, bool& given, bool& missing);
