#include "app/WebResults.h"

#include "contest/JournalTail.h"
#include "contest/ResultsColumns.h"
#include "web/LiveView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray ResultsSheetJson(const ContestResults& results)
{
    const int contest = results.CurrentContest();
    const QList<ResultRow>& rows = results.Rows();
    const QList<int> columns = ResultsColumnsIn(InJson);
    QJsonArray out;
    for (int k : results.SheetOrder(contest)) {
        const ResultRow& r = rows.at(k);
        QJsonObject row;
        for (int column : columns) {
            const CellValue cell = kResultsColumns[column].value(r);
            const QString key = QString::fromLatin1(kResultsColumns[column].key);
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
    return QJsonDocument(QJsonObject{{QStringLiteral("contest"), contest + 1},
                                     {QStringLiteral("contest_name"), ContestTitle(results, contest)},
                                     {QStringLiteral("rows"), out}})
        .toJson(QJsonDocument::Compact);
}

void ServeResultsSheet(LiveView& view, const QString& journalFile)
{
    auto* follower = new ResultsFollower(journalFile, &view);
    const auto publish = [&view, follower] { view.setResults(ResultsSheetJson(follower->Results())); };
    QObject::connect(follower, &ResultsFollower::Changed, &view, publish);
    publish();
}
