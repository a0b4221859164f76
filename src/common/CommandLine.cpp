/*
 * Scans every argument after the first, so each later match overwrites value, given and missing,
 * while a name that never appears leaves all three as the caller set them.
 */
#include "common/CommandLine.h"

QString OptionValue(const QStringList& arguments, const QString& name, bool& given, bool& missing)
{
    QString value;
    const QString withValue = name + QLatin1Char('=');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == name) {
            given = true;
            // A bare name as the last argument has no value; otherwise the next argument is taken
            // as the value and skipped, whatever it starts with.
            missing = i + 1 >= arguments.size();
            value = missing ? QString() : arguments[++i];
        } else if (a.startsWith(withValue)) {
            given = true;
            missing = false;
            value = a.mid(withValue.size());
        }
    }
    return value;
}
