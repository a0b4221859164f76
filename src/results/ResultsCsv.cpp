#include "results/ResultsCsv.h"

namespace {

bool formulaRisk(const QString& s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

void field(QByteArray& out, const QString& text, bool guard = false)
{
    QByteArray v = text.toUtf8();
    if (guard && formulaRisk(text))
        v.prepend('\'');
    if (v.contains(',') || v.contains('"') || v.contains('\n') || v.contains('\r')) {
        out += '"';
        out += v.replace("\"", "\"\"");
        out += '"';
    } else {
        out += v;
    }
}

void appendContest(QByteArray& out, const ContestResults& results, int contest)
{
    const QList<ResultRow>& rows = results.Rows();
    const QByteArray number = QByteArray::number(contest + 1);
    for (int i : results.SheetOrder(contest)) {
        const ResultRow& r = rows[i];
        if (r.rank > 0)
            out += QByteArray::number(r.rank);
        out += ',';
        out += QByteArray::number(r.group);
        out += ',';
        field(out, r.text, true);
        out += ',';
        field(out, r.shown, true);
        out += ',';
        out += QByteArray::number(r.seconds);
        out += ',';
        out += IsoSeconds(r.startedMs, r.startedOffset).toLatin1();
        out += ',';
        out += IsoSeconds(r.stoppedMs, r.stoppedOffset).toLatin1();
        out += ',';
        field(out, NoteText(r.notes));
        out += ',';
        out += number;
        out += "\r\n";
    }
}

} // namespace

QByteArray ResultsCsv(const ContestResults& results, int contest)
{
    QByteArray out = QByteArrayLiteral("rank,group,text,result,seconds,started,stopped,note,contest\r\n");
    out.reserve(out.size() + results.Rows().size() * 90);
    if (contest >= 0) {
        appendContest(out, results, contest);
    } else {
        for (int c = 0; c < results.Contests().size(); ++c)
            appendContest(out, results, c);
    }
    return out;
}
