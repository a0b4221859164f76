#pragma once
// The hall page of the web view (/results): one self-contained HTML file
// (no outside fonts, scripts or styles), Chinese, that shows the current
// contest's ranked results: rank, group, team name, result, and "超时" for a
// result past the time limit. Read from across a hall (big type fitted to
// the window; when the rows do not fit, pages that turn by themselves with
// the first three on every page) and on a phone (a list that scrolls down,
// never sideways). It follows /events and reads /api/results again at each
// event, so a new stop shows as soon as the program has read it. Names are
// always text. A contest name in the results ("contest" as text, or
// "contest_name") heads the page; without one the heading is "成绩".
#include <QByteArray>

// The page, starting from the results of the moment (the JSON /api/results
// serves); empty when there are none yet: the page then asks for them.
QByteArray ResultsPage(const QByteArray& resultsJson);
