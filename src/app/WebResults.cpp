#include "app/WebResults.h"

#include "contest/JournalTail.h"
#include "web/LiveView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray ResultsSheetJson(const ContestResults& results)
{
    const int contest = results.CurrentContest();
    const QList<ResultRow>& rows = results.Rows();
    QJsonArray out;
    for (int k : results.SheetOrder(contest)) {
        const ResultRow& r = rows.at(k);
        out.append(QJsonObject{{QStringLiteral("rank"), r.rank},
                               {QStringLiteral("group"), r.group.number},
                               {QStringLiteral("text"), r.group.text},
                               {QStringLiteral("result"), FormatTime(r.group.seconds)},
                               {QStringLiteral("seconds"), r.group.seconds},
                               {QStringLiteral("started"), IsoSeconds(r.group.started)},
                               {QStringLiteral("stopped"), IsoSeconds(r.group.stopped)},
                               {QStringLiteral("note"), NoteText(r.notes)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("contest"), contest + 1}, {QStringLiteral("rows"), out}})
        .toJson(QJsonDocument::Compact);
}

void ServeResultsSheet(LiveView& view, const QString& journalFile)
{
    auto* follower = new ResultsFollower(journalFile, &view);
    const auto publish = [&view, follower] { view.setResults(ResultsSheetJson(follower->Results())); };
    QObject::connect(follower, &ResultsFollower::Changed, &view, publish);
    publish();
}
