/*
 * Chooses where results are kept: beside the program when its folder is no install location and
 * may be written, or when no user data home is known; otherwise in a kelvo-timer folder under the
 * user's data home, with the program folder's timer.ini named as the third value. A folder counts
 * as an install location when it equals one of the given bin folders, as written or after every
 * link is resolved, or when installed data files lie under a share folder next to it. The user
 * data home comes from XDG_DATA_HOME, HOME or the system's user list, in that order, and only an
 * absolute name is taken.
 */
#include "system/ResultsPlace.h"

#include "system/FileName.h"
#include "system/ProgramFolder.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kIniName = QStringLiteral("timer.ini");
const QString kUserFolderName = QStringLiteral("kelvo-timer");

// A user without a home folder has this one in the system's user list;
// it never exists, so writes there are refused, naming it.
const QString kNoHome = QStringLiteral("/nonexistent/.local/share");

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The folder with every link resolved, ending in "/"; as given when it
// cannot be resolved.
QByteArray resolved(const QString& folder)
{
    const QByteArray path = EncodeFileName(withSlash(folder));
    char buffer[PATH_MAX];
    if (path.isEmpty() || !::realpath(path.constData(), buffer))
        return path;
    QByteArray real(buffer);
    // realpath drops the trailing slash except on "/", so "/usr/bin/" comes back as "/usr/bin" and
    // gets it again here.
    if (!real.endsWith('/'))
        real += '/';
    return real;
}
} // namespace

QStringList InstallFolders()
{
    QStringList folders{QStringLiteral("/usr/bin/"),
                        QStringLiteral("/usr/sbin/"),
                        QStringLiteral("/usr/games/"),
                        QStringLiteral("/usr/local/bin/"),
                        QStringLiteral("/usr/local/sbin/"),
                        QStringLiteral("/usr/local/games/"),
                        QStringLiteral("/bin/"),
                        QStringLiteral("/sbin/")};
#ifdef KELVO_INSTALL_BINDIR
    folders.prepend(withSlash(DecodeFileName(QByteArrayLiteral(KELVO_INSTALL_BINDIR))));
#endif
    return folders;
}

bool IsInstallFolder(const QString& programDir, const QStringList& folders)
{
    const QByteArray own = EncodeFileName(withSlash(programDir));
    const QByteArray ownResolved = resolved(programDir);
    // Resolving catches linked folders: a program folder /opt/tools/ that links to /usr/bin
    // resolves to /usr/bin/ and matches that entry.
    for (const QString& folder : folders) {
        if (EncodeFileName(withSlash(folder)) == own || resolved(folder) == ownResolved)
            return true;
    }
    return false;
}

bool IsInstallTree(const QString& programDir)
{
    // The names data/CMakeLists.txt installs.
    static const char* const kInstalledFiles[] = {"applications/org.kelvo.Timer.desktop",
                                                  "metainfo/org.kelvo.Timer.metainfo.xml"};
    static const char* const kInstalledFolders[] = {"doc/kelvo-timer"};
    QList<QByteArray> dataFolders{QByteArrayLiteral("../share")};
#ifdef KELVO_INSTALL_DATADIR_FROM_BINDIR
    // Prepended only when absent, so the build's data folder is tried first and never twice.
    if (!dataFolders.contains(KELVO_INSTALL_DATADIR_FROM_BINDIR))
        dataFolders.prepend(KELVO_INSTALL_DATADIR_FROM_BINDIR);
#endif
    const QByteArray own = EncodeFileName(withSlash(programDir));
    if (!own.startsWith('/'))
        return false;
    struct stat st { };
    for (const QByteArray& data : dataFolders) {
        // A relative data folder hangs off the program folder: "/opt/t/bin/" with "../share" gives
        // "/opt/t/bin/../share/".
        const QByteArray base = (data.startsWith('/') ? data : own + data) + '/';
        for (const char* file : kInstalledFiles)
            if (::stat((base + file).constData(), &st) == 0 && S_ISREG(st.st_mode))
                return true;
        for (const char* folder : kInstalledFolders)
            if (::stat((base + folder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                return true;
    }
    return false;
}

bool FolderWritable(const QString& folder)
{
    const QByteArray path = EncodeFileName(folder);
    struct stat st { };
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Root passes access() whatever the mode, so a folder with every write bit clear also counts
    // as unwritable.
    return (st.st_mode & 0222) != 0 && ::access(path.constData(), W_OK) == 0;
}

QString UserDataHome()
{
    const QString xdg = DecodeFileName(qgetenv("XDG_DATA_HOME"));
    // A relative or empty value falls through to HOME, then to the user list entry of the real
    // user.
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

ResultsPlace ChooseResultsPlace(const QString& programDir, const QString& userDataHome,
                                const QStringList& installFolders)
{
    const QString own = withSlash(programDir);
    const bool installed = IsInstallFolder(own, installFolders) || IsInstallTree(own);
    // With no user data home the program folder is taken even when it cannot be written.
    if (!installed && (FolderWritable(own) || userDataHome.isEmpty()))
        return {own, own + kIniName, QString()};
    // For example "/home/a/.local/share" gives the folder "/home/a/.local/share/kelvo-timer/" and
    // the file timer.ini in it.
    const QString user = withSlash(userDataHome.isEmpty() ? kNoHome : userDataHome) + kUserFolderName + u'/';
    return {user, user + kIniName, own + kIniName};
}

ResultsPlace TimerIniLocation()
{
    return ChooseResultsPlace(ProgramFolder(), UserDataHome());
}
