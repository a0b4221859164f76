/*
 * Builds the results of one contest, or of all of them in turn, as CSV bytes: a header row of
 * column keys, then one row per result in the contest's sheet order. RowWriter gathers each row's
 * bytes in a 256-byte stack buffer and appends them to the output when the buffer fills or the
 * writer is destroyed. Short printable ASCII texts are copied straight into that buffer. Any other
 * text is first flushed past and then handed to field, which converts it to UTF-8, prefixes an
 * apostrophe when it looks like a formula, and quotes it when needed.
 */
#include "contest/ResultsCsv.h"

#include "contest/ResultsColumns.h"

#include <charconv>
#include <cstring>

namespace {

// An empty text has no first character, so it is never treated as a formula.
bool formulaRisk(const QString& s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

void field(QByteArray& out, const QString& text, bool guard = false)
{
    // Plain short texts (group numbers, m:ss) need no quoting nor conversion.
    bool plain = !guard || !formulaRisk(text);
    // Plain means every character is printable ASCII other than a comma or a quote, so each one
    // fits in a single byte unchanged.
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
    // Quoting doubles inner quotes: a"b becomes "a""b".
    if (v.contains(',') || v.contains('"') || v.contains('\n') || v.contains('\r')) {
        out += '"';
        out += v.replace("\"", "\"\"");
        out += '"';
    } else {
        out += v;
    }
}

// A row is put together in a buffer on the stack and appended at once:
// an export of a long journal writes tens of thousands of them.
class RowWriter {
public:
    explicit RowWriter(QByteArray& out) : m_out(out) { }
    // Bytes still held in the buffer reach out only here, so out is complete only once the writer
    // is gone.
    ~RowWriter() { flush(); }

    void flush()
    {
        m_out.append(m_buf, m_p - m_buf);
        m_p = m_buf;
    }
    void room(qsizetype n)
    {
        // Callers keep n at most the buffer's 256 bytes: put sends longer views straight to out,
        // and text sends only texts of 64 characters or fewer here.
        if (m_buf + sizeof m_buf - m_p < n)
            flush();
    }
    void put(char c)
    {
        room(1);
        *m_p++ = c;
    }
    void put(QByteArrayView bytes)
    {
        if (bytes.size() > qsizetype(sizeof m_buf)) {
            flush();
            m_out.append(bytes);
            return;
        }
        if (bytes.isEmpty())
            return; // an empty view may have no data at all
        room(bytes.size());
        std::memcpy(m_p, bytes.data(), size_t(bytes.size()));
        m_p += bytes.size();
    }
    void number(qint64 v)
    {
        // 24 bytes covers any qint64, which needs at most 20 characters with its sign.
        room(24);
        m_p = std::to_chars(m_p, m_buf + sizeof m_buf, v).ptr;
    }
    // A duration as hours:minutes:seconds (0:00:23, 1:15:02, 75:00:02),
    // which spreadsheets read as a duration; m:ss they read as h:mm.
    void duration(qint64 seconds)
    {
        // For example, -83 becomes the text -0:01:23, which formulaRisk flags, so it is written as
        // '-0:01:23.
        if (seconds < 0) { // only from a hand-edited journal: shown as text
            text(QLatin1Char('-') + durationText(-seconds), true);
            return;
        }
        // For example, 4502 seconds gives 4502/3600 = 1, 4502/60 % 60 = 15 and 4502 % 60 = 2, so
        // 1:15:02.
        room(32);
        m_p = std::to_chars(m_p, m_buf + sizeof m_buf, seconds / 3600).ptr;
        twoDigits(seconds / 60 % 60);
        twoDigits(seconds % 60);
    }
    static QString durationText(qint64 seconds)
    {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    void isoSeconds(WallTime t)
    {
        room(kWallTimeChars);
        m_p += IsoSecondsChars(m_p, t);
    }
    void text(const QString& text, bool guard)
    {
        // Plain short texts (group numbers, m:ss) need no quoting nor
        // conversion: their characters are copied as they are.
        bool plain = text.size() <= 64 && (!guard || !formulaRisk(text));
        for (qsizetype i = 0; plain && i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            plain = c >= 0x20 && c < 0x7F && c != u',' && c != u'"';
        }
        // Flushing first keeps the buffered fields ahead of this one, because field appends to out
        // directly.
        if (!plain) {
            flush();
            field(m_out, text, guard);
            return;
        }
        room(text.size());
        for (const QChar c : text)
            *m_p++ = char(c.unicode());
    }

private:
    // Assumes v is between 0 and 59 and that duration has already reserved room.
    void twoDigits(qint64 v)
    {
        *m_p++ = ':';
        *m_p++ = char('0' + v / 10);
        *m_p++ = char('0' + v % 10);
    }

    QByteArray& m_out;
    char m_buf[256];
    char* m_p = m_buf;
};

void appendContest(QByteArray& out, const ContestResults& results, int contest, const QList<int>& columns)
{
    const QList<ResultRow>& rows = results.Rows();
    RowWriter w(out);
    for (int i : results.SheetOrder(contest)) {
        const ResultRow& r = rows[i];
        bool first = true;
        for (int column : columns) {
            if (!first)
                w.put(',');
            first = false;
            const CellValue cell = kResultsColumns[column].value(results, r);
            switch (cell.kind) {
            // A blank cell leaves an empty field between the two commas.
            case CellValue::Blank: break;
            case CellValue::Integer: w.number(cell.number); break;
            case CellValue::Text: w.text(cell.text, true); break;
            case CellValue::Duration: w.duration(cell.number); break;
            case CellValue::Time: w.isoSeconds(cell.time); break;
            case CellValue::Mark: w.number(1); break;
            }
        }
        w.put("\r\n");
    }
}

} // namespace

QByteArray ResultsCsv(const ContestResults& results, int contest)
{
    const QList<int> columns = ResultsColumnsIn(InCsv, results.HasRooms());
    QByteArray out;
    for (int column : columns)
        out += (out.isEmpty() ? "" : ",") + QByteArray(kResultsColumns[column].key);
    out += "\r\n";
    out.reserve(out.size() + results.Rows().size() * 90);
    // The header is written once, even when every contest follows it.
    if (contest >= 0) {
        appendContest(out, results, contest, columns);
    } else {
        for (int c = 0; c < results.Contests().size(); ++c)
            appendContest(out, results, c, columns);
    }
    return out;
}
