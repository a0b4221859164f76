#pragma once
// Writing the results as CSV to a file (with a UTF-8 byte-order mark, which
// spreadsheets on Windows need) or, for "-", to standard output (without).
// And the command line's --export-results, which needs no display: the
// program runs it before anything of the desktop is touched.
#include "contest/ContestResults.h"

// contest: 0-based, or -1 for every contest. An error sentence, or empty.
QString WriteResultsCsv(const ContestResults& results, int contest, const QString& fileName);

// kelvo-timer --export-results FILE [--all]
// Returns the program's exit status, or -1 when it is not asked for.
int RunExportCommand(int argc, char** argv);
