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
        const auto when = [](qint64 ms, qint32 offset) {
            return ms == ResultRow::NoTime ? QString() : IsoSeconds(ms, offset);
        };
        out.append(QJsonObject{{QStringLiteral("rank"), r.rank},
                               {QStringLiteral("group"), r.group},
                               {QStringLiteral("text"), r.text},
                               {QStringLiteral("result"), r.shown},
                               {QStringLiteral("seconds"), r.seconds},
                               {QStringLiteral("started"), when(r.startedMs, r.startedOffset)},
                               {QStringLiteral("stopped"), when(r.stoppedMs, r.stoppedOffset)},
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
