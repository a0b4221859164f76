#pragma once
// Where the program keeps timer.ini and whatever else it records beside it.
//
// The program's own folder whenever the program can write there (a copy
// run from a folder of its own): nothing moves for those users. Otherwise
// (installed system-wide, run by an ordinary user) the per-user folder
// $XDG_DATA_HOME/kelvo-timer/ (~/.local/share/kelvo-timer/ by default).
// Then the timer.ini beside the program is the site file: reads come from it
// until the per-user file exists, and the first write starts from a copy
// of it (so a site can ship default colours), creating the folder.
#include <QString>

struct ResultsPlace {
    QString folder; // ends in "/"
    QString file;   // timer.ini in folder
    QString site;   // the file beside the program when file is per-user; else empty
};

// The place for the running program.
ResultsPlace TimerIniLocation();

// The choice itself, for a program in programDir (ending in "/") and the
// per-user data folder userDataHome (see UserDataHome()).
ResultsPlace ChooseResultsPlace(const QString& programDir, const QString& userDataHome);

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. Empty
// when there is no home folder either.
QString UserDataHome();

// True when new files can be made in the folder: it exists, the system
// grants writing, and it has a write permission bit at all (root is
// granted writing everywhere; a folder marked read-only still counts as
// not writable, as it does for the settings file).
bool FolderWritable(const QString& folder);
