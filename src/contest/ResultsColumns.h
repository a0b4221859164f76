#pragma once
// The columns of the results sheet, declared once: the results window, the
// printed sheet, the CSV export and the web view's /api/results all take
// their columns, in this order, from kResultsColumns. A new column is one row
// here (and, when it shows a new fact, one field of the record).
#include "contest/ContestResults.h"

#include <QString>

#include <array>

// A cell's value, before any of the places shows it.
struct CellValue {
    enum Kind : quint8 {
        Blank,    // nothing (a stop a later one replaced has no rank)
        Integer,  // number
        Text,     // text, as the journal has it (never markup)
        Duration, // number: seconds; m:ss on screen and paper, h:mm:ss in the CSV
        Time,     // time: the wall clock of the board's machine
        Mark,     // a yes: "超时" on screen and paper, 1 in the CSV and the JSON
    };
    Kind kind = Blank;
    qint64 number = 0;
    WallTime time;
    QString text;
};

// Where a column is shown.
enum ResultsPlaceBits : quint8 {
    InWindow = 1,
    InPrint = 2,
    InCsv = 4,
    InJson = 8,
    InEveryPlace = InWindow | InPrint | InCsv | InJson,
    InRooms = 16, // only on every room's sheet (the window, printout, CSV and JSON of every room)
};

struct ResultsColumn {
    const char16_t* title;       // the window's and the printout's header
    const char* key;             // the CSV header's name and the JSON key
    const char16_t* widthSample; // the window's width, measured in its font (none: takes what is left)
    int printWeight;             // share of the printed sheet's width (the printed columns' shares add up)
    bool alignRight;             // numbers line up on the right
    quint8 places;               // ResultsPlaceBits
    // A row's cell; the results it is one of give what its contest says of
    // it (the contest's name).
    CellValue (*value)(const ContestResults&, const ResultRow&);
};

namespace results_cells {
inline CellValue integer(qint64 v)
{
    return {CellValue::Integer, v, {}, {}};
}
inline CellValue text(const QString& s)
{
    return {CellValue::Text, 0, {}, s};
}
} // namespace results_cells

// clang-format off
inline constexpr std::array<ResultsColumn, 13> kResultsColumns{{
    {u"名次", "rank", u"名次 0000", 5, true, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) {
         return r.rank > 0 ? results_cells::integer(r.rank) : CellValue{}; }},
    {u"组号", "group", u"组号 00000", 6, true, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return results_cells::integer(r.group.number); }},
    {u"文字", "text", u"第十二组文字", 15, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return results_cells::text(r.group.text); }},
    {u"成绩", "result", u"成绩 000:00", 8, true, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return CellValue{CellValue::Duration, r.group.seconds, {}, {}}; }},
    {u"秒数", "seconds", u"秒数 00000", 5, true, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return results_cells::integer(r.group.seconds); }},
    {u"开始", "started", u"0000-00-00 00:00:00 ", 19, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return CellValue{CellValue::Time, 0, r.group.started, {}}; }},
    {u"停止", "stopped", u"0000-00-00 00:00:00 ", 19, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return CellValue{CellValue::Time, 0, r.group.stopped, {}}; }},
    {u"备注", "note", u"以后一次停止为准", 9, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return results_cells::text(NoteText(r.notes, r.group.slot)); }},
    {u"队伍", "name", u"第十二组的队伍名", 9, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) { return results_cells::text(r.group.name); }},
    {u"超时", "over", u"超时 ", 5, false, InEveryPlace,
     [](const ContestResults&, const ResultRow& r) {
         return r.over ? CellValue{CellValue::Mark, 1, {}, {}} : CellValue{}; }},
    // The CSV of several contests tells them apart; the other places show one.
    {u"比赛", "contest", nullptr, 0, true, InCsv,
     [](const ContestResults&, const ResultRow& r) { return results_cells::integer(r.contest + 1); }},
    {u"比赛名", "contest_name", nullptr, 0, false, InCsv,
     [](const ContestResults& results, const ResultRow& r) {
         return results_cells::text(ContestTitle(results, r.contest)); }},
    // The sheet of every room names the room of each row (after the others).
    {u"房间", "room", u"房间名称名称", 8, false, InEveryPlace | InRooms,
     [](const ContestResults&, const ResultRow& r) { return results_cells::text(r.room); }},
}};
// clang-format on

// The columns shown in a place, in order (indexes into kResultsColumns); a
// column only of every room's sheet only when place has InRooms.
QList<int> ResultsColumnsIn(ResultsPlaceBits place);
inline QList<int> ResultsColumnsIn(ResultsPlaceBits place, bool rooms)
{
    return ResultsColumnsIn(rooms ? ResultsPlaceBits(place | InRooms) : place);
}
// A cell as the window and the printout show it: m:ss, the machine's
// wall clock to the second, a blank as nothing.
QString CellText(const CellValue& cell);
