#pragma once
// Where the program keeps timer.ini and whatever else it records beside it.
//
// The program's own folder whenever the program can write there and is not
// installed (a copy run from a folder of its own): nothing moves for those
// users. Otherwise the per-user folder $XDG_DATA_HOME/kelvo-timer/
// (~/.local/share/kelvo-timer/ by default): always when the program is
// installed (InstallFolders, IsInstallTree), for root too, so nothing is ever written
// into the installed tree; and when the program's folder cannot be written.
// Then the timer.ini beside the program is the site file: until the
// per-user file exists its colours are read from it, and the first write
// starts from a copy of its colours (section SYS), creating the folder; its
// results (section Timer) are whoever wrote them, never this user's.
#include <QString>
#include <QStringList>

struct ResultsPlace {
    QString folder; // ends in "/"
    QString file;   // timer.ini in folder
    QString site;   // the file beside the program when file is per-user; else empty
};

// The place for the running program.
ResultsPlace TimerIniLocation();

// The folders an installed program runs from, each ending in "/": the one
// `cmake --install` puts it in (CMAKE_INSTALL_FULL_BINDIR, compiled in) and
// the system's program folders /usr/bin, /usr/sbin, /usr/games,
// /usr/local/bin, /usr/local/sbin, /usr/local/games, /bin and /sbin (where
// a package puts it).
QStringList InstallFolders();

// True when programDir is one of folders, also when either is reached
// through symbolic links (/bin leading to /usr/bin).
bool IsInstallFolder(const QString& programDir, const QStringList& folders);

// True when programDir (ending in "/") lies in an install tree, wherever
// its prefix (`cmake --install build --prefix /opt/kelvo`): beside it lies
// what `cmake --install` puts there with the program, the menu entry
// share/applications/org.kelvo.Timer.desktop, the AppStream metainfo
// share/metainfo/org.kelvo.Timer.metainfo.xml or the documentation folder
// share/doc/kelvo-timer/ (share/ as installed relative to the program's
// folder, ../share by default). A copy of the program in a folder of its
// own (run/, the build tree) has none of them.
bool IsInstallTree(const QString& programDir);

// The choice itself, for a program in programDir (ending in "/"), the
// per-user data folder userDataHome (see UserDataHome()) and the folders
// that count as installed (besides any install tree).
ResultsPlace ChooseResultsPlace(const QString& programDir, const QString& userDataHome,
                                const QStringList& installFolders = InstallFolders());

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. Empty
// when there is no home folder either.
QString UserDataHome();

// True when new files can be made in the folder: it exists, the system
// grants writing, and it has a write permission bit at all (root is
// granted writing everywhere; a folder marked read-only still counts as
// not writable, as it does for the settings file).
bool FolderWritable(const QString& folder);
