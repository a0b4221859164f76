#pragma once
// Writing the results as CSV to a file (with a UTF-8 byte-order mark, which
// spreadsheets on Windows need) or, for "-", to standard output (without).
// And the command line's --export-results, which needs no display: the
// program runs it before anything of the desktop is touched.
//
// A file is replaced whole and atomically (durable::replaceWhole): an export
// that fails leaves the file that was there as it was. Through symbolic
// links the final target is replaced; the links stay links. The program's
// own records are never written over: timer.ini, the journal and their lock
// (by name, through links, or as the same file under another name), nor
// anything but a regular file (a folder, a named pipe, a device or a
// socket), so nothing ever blocks on the target.
#include "contest/ContestResults.h"

#include <QStringList>

struct ResultsPlace;

// The program's records in the folder of fileName: timer.ini, the journal
// timer-journal.csv (and the earlier timer-log.csv) and the lock .timer.lock.
QStringList RecordFilesBeside(const QString& fileName);
// Those of a results place, and of the site's timer.ini beside the program
// when the place is per-user.
QStringList RecordFilesOf(const ResultsPlace& place);

// Why fileName may not take an export (see above), one sentence; empty when
// it may (the folder may still refuse the write). For any file the results
// are saved to.
QString ExportTargetRefusal(const QString& fileName, const QStringList& records);

// contest: 0-based, or -1 for every contest. records: the files never to
// write onto (see above). An error sentence, or empty.
QString WriteResultsCsv(const ContestResults& results, int contest, const QString& fileName,
                        const QStringList& records);

// kelvo-timer --export-results FILE [--all]
// Returns the program's exit status, or -1 when it is not asked for.
int RunExportCommand(int argc, char** argv);
