/*
 * Builds results as CSV text with a header line and CRLF line ends, either for one contest or for
 * every contest in turn. Rows follow each contest's sheet order. Journal texts get a leading
 * apostrophe when a spreadsheet could read them as a formula, and they are quoted by CSV rules
 * only when needed.
 */
#include "results/ResultsCsv.h"

namespace {

bool formulaRisk(const QString& s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.front();
    // These first characters can make a spreadsheet treat the cell as a formula or command.
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

void field(QByteArray& out, const QString& text, bool guard = false)
{
    // Plain short texts (group numbers, m:ss) need no quoting nor conversion.
    bool plain = !guard || !formulaRisk(text);
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        plain = c >= 0x20 && c < 0x7F && c != u',' && c != u'"';
    }
    if (plain) {
        for (const QChar c : text)
            out += char(c.unicode());
        return;
    }
    QByteArray v = text.toUtf8();
    if (guard && formulaRisk(text))
        v.prepend('\'');
    // Quotes only when needed, doubling inner quotes: a"b,c is written as "a""b,c".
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
    // Note text for all eight flag combinations is encoded once per contest and picked by the low
    // three bits of notes.
    QByteArray notes[8];
    for (int bits = 0; bits < 8; ++bits) {
        QByteArray& n = notes[bits];
        field(n, NoteText(quint8(bits)));
    }
    for (int i : results.SheetOrder(contest)) {
        const ResultRow& r = rows[i];
        // Rank 0 leaves the rank field empty.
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
        AppendIsoSeconds(out, r.startedMs, r.startedOffset);
        out += ',';
        AppendIsoSeconds(out, r.stoppedMs, r.stoppedOffset);
        out += ',';
        out += notes[r.notes & 7];
        out += ',';
        out += number;
        out += "\r\n";
    }
}

} // namespace

QByteArray ResultsCsv(const ContestResults& results, int contest)
{
    QByteArray out = QByteArrayLiteral("rank,group,text,result,seconds,started,stopped,note,contest\r\n");
    // Reserves about 90 bytes per row to cut down on reallocations while appending.
    out.reserve(out.size() + results.Rows().size() * 90);
    // A negative contest means every contest, one after another under the single header.
    if (contest >= 0) {
        appendContest(out, results, contest);
    } else {
        for (int c = 0; c < results.Contests().size(); ++c)
            appendContest(out, results, c);
    }
    return out;
}
