#pragma once
// The results sheet on paper: a title, the contest's date, the table with
// its header row on every page, and "第 1 页 / 共 3 页" under every page.
// Printed, or saved as PDF.
#include "contest/ContestResults.h"

#include <memory>

class QPrinter;
class QTextDocument;

// A contest's date (yyyy-MM-dd; empty when it has no stop yet).
QString ContestDate(const ContestResults& results, int contest);
// Its name (ContestTitle) and its date after it, unless the name holds it:
// "第3场比赛 2026-12-14", "决赛 2026-12-14".
QString ContestHeading(const ContestResults& results, int contest);
// The name offered for a file of the contest's sheet: "成绩-" and its
// heading, every character a file name may not hold (/ \ : * ? " < > | and
// control characters) a "_", then suffix (".csv").
QString SheetFileName(const ContestResults& results, int contest, const QString& suffix);

std::unique_ptr<QTextDocument> SheetDocument(const ContestResults& results, int contest);
// Lays the sheet out on the printer's pages and paints it; false when the
// printer (or the PDF file) could not be opened.
bool PrintSheet(const ContestResults& results, int contest, QPrinter& printer);
// Saves the sheet as a PDF (A4); an error sentence, or empty.
QString SaveSheetPdf(const ContestResults& results, int contest, const QString& fileName);
