/*
 * Chooses where timer.ini lives: the program's folder when it is writable, else a per-user folder
 * under the XDG data home, with the program folder's file as the site file.
 */
#include "settings/ResultsPlace.h"

#include "system/FileName.h"
#include "system/ProgramFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kIniName = QStringLiteral("timer.ini");
const QString kUserFolderName = QStringLiteral("kelvo-timer");

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

bool FolderWritable(const QString& folder)
{
    const QByteArray path = EncodeFileName(folder);
    struct stat st { };
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Both tests must pass: a write bit in the mode, and access(W_OK), which checks the real
    // user's permission.
    return (st.st_mode & 0222) != 0 && ::access(path.constData(), W_OK) == 0;
}

QString UserDataHome()
{
    const QString xdg = DecodeFileName(qgetenv("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored, and so is a relative HOME, which falls back to the
    // passwd entry.
    if (xdg.startsWith(u'/'))
        return xdg;
    QString home = DecodeFileName(qgetenv("HOME"));
    if (!home.startsWith(u'/')) {
        const struct passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? DecodeFileName(pw->pw_dir) : QString();
    }
    if (!home.startsWith(u'/'))
        return QString();
    return withSlash(home) + QStringLiteral(".local/share");
}

ResultsPlace ChooseResultsPlace(const QString& programDir, const QString& userDataHome)
{
    const QString own = withSlash(programDir);
    // With no per-user folder, the program's own folder is used even when it is not writable.
    if (FolderWritable(own) || userDataHome.isEmpty())
        return {own, own + kIniName, QString()};
    const QString user = withSlash(userDataHome) + kUserFolderName + u'/';
    // For example, programDir "/opt/t" and userDataHome "/home/u/.local/share" give folder
    // "/home/u/.local/share/kelvo-timer/" with site "/opt/t/timer.ini".
    return {user, user + kIniName, own + kIniName};
}

ResultsPlace TimerIniLocation()
{
    return ChooseResultsPlace(ProgramFolder(), UserDataHome());
}
