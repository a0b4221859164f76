#pragma once
// The web view's /api/results as the results sheet has them: the rows of
// the current contest from the journal, followed live (a stop appears as
// soon as the sheet reads it).
#include "contest/ContestResults.h"

#include <QByteArray>
#include <QString>

class LiveView;

// The current contest's rows as JSON, in the sheet's order:
// {"contest":1,"contest_name":"第1场比赛","rows":[{"rank":1,"group":7,"text":"7","result":"0:14",
//   "seconds":14,"started":"2026-12-13T11:57:13+08:00","stopped":...,
//   "note":""}, ...]}; rank 0 for a stop a later one of its group replaced,
// started and stopped empty when unknown.
QByteArray ResultsSheetJson(const ContestResults& results);

// Keeps view's /api/results on the sheet of the journal journalFile; with a
// contest server (conninfo, empty for none), on every room's sheet of the
// shared contest once read from it (the JSON then says "rooms":true and
// each row has its "room").
void ServeResultsSheet(LiveView& view, const QString& journalFile, const QString& contestServer = QString());
