/*
 * Turns the journal's current contest into the JSON the web view serves, and keeps it current. A
 * journal follower and, with a contest server, a watcher both call one publish step, which picks
 * the server's sheet while its latest kept reading has no problem and the board's own otherwise.
 */
#include "app/WebResults.h"

#include "contest/JournalTail.h"
#include "contest/ResultsColumns.h"
#include "rooms/RoomsWatcher.h"
#include "web/LiveView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray ResultsSheetJson(const ContestResults& results)
{
    const int contest = results.CurrentContest();
    const QList<ResultRow>& rows = results.Rows();
    const QList<int> columns = ResultsColumnsIn(InJson, results.HasRooms());
    QJsonArray out;
    // SheetOrder gives indexes into Rows(), already in the sheet's order for this contest.
    for (int k : results.SheetOrder(contest)) {
        const ResultRow& r = rows.at(k);
        QJsonObject row;
        for (int column : columns) {
            const CellValue cell = kResultsColumns[column].value(results, r);
            const QString key = QString::fromLatin1(kResultsColumns[column].key);
            // The column's value function picks the kind: Blank becomes null, Duration goes
            // through FormatTime, Time becomes ISO seconds, and Mark is written as 1.
            switch (cell.kind) {
            case CellValue::Blank: row.insert(key, QJsonValue::Null); break;
            case CellValue::Integer: row.insert(key, cell.number); break;
            case CellValue::Text: row.insert(key, cell.text); break;
            case CellValue::Duration: row.insert(key, FormatTime(qint32(cell.number))); break;
            case CellValue::Time: row.insert(key, IsoSeconds(cell.time)); break;
            case CellValue::Mark: row.insert(key, 1); break;
            }
        }
        out.append(row);
    }
    // The contest index counts from zero; the JSON counts from one, so contest 0 is sent as
    // "contest":1.
    QJsonObject sheet{{QStringLiteral("contest"), contest + 1},
                      {QStringLiteral("contest_name"), ContestTitle(results, contest)},
                      {QStringLiteral("rows"), out}};
    if (results.HasRooms()) // every room's sheet says so; the board's own is as it was
        sheet.insert(QStringLiteral("rooms"), true);
    return QJsonDocument(sheet).toJson(QJsonDocument::Compact);
}

void ServeResultsSheet(LiveView& view, const QString& journalFile, const QString& contestServer)
{
    auto* follower = new ResultsFollower(journalFile, &view);
    // With a contest server: every room's sheet while the server is read,
    // else (not yet read, or out of reach) the board's own.
    auto rooms = std::make_shared<std::shared_ptr<const RoomsReading>>();
    const auto publish = [&view, follower, rooms] {
        const bool fromServer = *rooms && !(*rooms)->problem;
        view.setResults(ResultsSheetJson(fromServer ? (*rooms)->results : follower->Results()));
    };
    QObject::connect(follower, &ResultsFollower::Changed, &view, publish);
    if (!contestServer.isEmpty()) {
        auto* watcher = new RoomsWatcher(contestServer, &view);
        QObject::connect(watcher, &RoomsWatcher::Read, &view,
                         [rooms, publish](const std::shared_ptr<const RoomsReading>& reading) {
                             // A server out of reach keeps the last sheet read from it.
                             if (!reading->problem || !*rooms)
                                 *rooms = reading;
                             publish();
                         });
        watcher->Start();
    }
    // Published once now, so the view has a sheet before the journal or the server first changes.
    publish();
}
