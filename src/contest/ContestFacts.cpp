/*
 * Turns a teams CSV file and an m:ss time limit into lines of the current contest's journal.
 * ReadTeamsFile checks the file with stat before opening it, reads at most kMaxTeamsFileBytes, and
 * passes the bytes to ParseTeams. ParseTeams decodes them as UTF-8, splits them into lines and
 * fields with splitCsvLine, and checks each number with ParseGroupNumber and each name with
 * CleanTeamName. RunContestFactsCommand validates both arguments before opening the journal, so
 * bad input writes nothing. It then writes the names before the limit and stops at the first
 * failure the journal reports.
 */
#include "contest/ContestFacts.h"

#include "common/TextUtil.h"
#include "contest/ContestResults.h"
#include "journal/Journal.h"
#include "system/Clock.h"
#include "system/FileName.h"
#include "system/ResultsPlace.h"
#include "system/SystemInfo.h"

#include <QDir>
#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fields of one CSV line (RFC 4180 quoting within the line); false
// when a quote is left open or stray.
bool splitCsvLine(const QString& line, QStringList& fields)
{
    // quoted means inside quotes; wasQuoted means the current field was quoted, so only blanks may
    // follow it. Example: 12,"Team, with a comma" gives the fields 12 and Team, with a comma.
    fields.clear();
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote, and the loop steps past its
            // second half.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote may open only at the start of a field; clearing drops the blanks typed
            // before it.
            if (wasQuoted || !field.trimmed().isEmpty())
                return false; // a quote inside an unquoted field
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else {
            // Blanks after a closing quote are kept in the field, and CleanTeamName trims them
            // later.
            if (wasQuoted && !c.isSpace())
                return false; // text after the closing quote
            field += c;
        }
    }
    // Fields cannot span lines: the caller has already split on '\n', so a quote still open here
    // is an error.
    if (quoted)
        return false;
    fields << field;
    return true;
}

} // namespace

// A box renumbered to -3 is group -3.
std::optional<qint32> ParseGroupNumber(const QString& text)
{
    // At most 10 digits after the optional minus keep toLongLong within range, and the range check
    // then rejects values like 4294967296. "+5", "-" and "" are refused.
    const QString t = text.trimmed();
    const qsizetype digitsFrom = t.startsWith(u'-') ? 1 : 0;
    if (t.size() == digitsFrom || t.size() - digitsFrom > 10)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(v);
}

namespace {

// Counts code points, not UTF-16 units: a surrogate pair counts once because its low half is
// skipped.
qsizetype characters(const QString& s)
{
    qsizetype n = 0;
    for (const QChar c : s)
        n += !c.isLowSurrogate();
    return n;
}

QString lineProblem(int line, const QString& why)
{
    return QStringLiteral("line %1: %2").arg(line).arg(why);
}

} // namespace

namespace {
NameProblem cleanName(QString& name, int maxChars)
{
    // Tabs, line breaks and the Unicode line and paragraph separators become blanks first, so
    // trimming removes them at the ends and only other control characters are refused.
    for (QChar& c : name)
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    name = name.trimmed();
    if (name.isEmpty())
        return NameProblem::Empty;
    for (const QChar c : name)
        if (IsControlCharacter(c))
            return NameProblem::ControlCharacter;
    // Length is measured after trimming, in the characters counted above.
    if (characters(name) > maxChars)
        return NameProblem::TooLong;
    return NameProblem::None;
}
} // namespace

NameProblem CleanTeamName(QString& name)
{
    return cleanName(name, kMaxTeamNameChars);
}

NameProblem CleanContestName(QString& name)
{
    return cleanName(name, kMaxContestNameChars);
}

TeamsFile ParseTeams(QByteArrayView data)
{
    TeamsFile out;
    // Checked here as well because ParseTeams can be given bytes that did not come through
    // ReadTeamsFile.
    if (data.size() > kMaxTeamsFileBytes) {
        out.error = QStringLiteral("it is larger than 1 MB, more than a list of teams");
        return out;
    }
    if (data.contains('\0')) {
        out.error = QStringLiteral("it holds NUL bytes: a binary file, not a CSV text");
        return out;
    }
    // The byte-order mark is removed before decoding, so it never reaches the first field and
    // spoils a number on the first line.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(data);
    if (utf8.hasError()) {
        out.error = QStringLiteral("it is not UTF-8 text (perhaps GBK): save it as UTF-8 (CSV UTF-8) and try again");
        return out;
    }
    // Reports number lines from 1 and include blank lines, so they match an editor's line numbers
    // even though blank lines are skipped.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break of the last line
    if (lines.size() > kMaxTeamsFileLines) {
        out.error = QStringLiteral("it has %1 lines, at most %2 are read").arg(lines.size()).arg(kMaxTeamsFileLines);
        return out;
    }
    QHash<qint32, qsizetype> at; // number -> its place in out.teams
    bool first = true;
    QStringList fields;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const int number = i + 1;
        if (line.trimmed().isEmpty())
            continue;
        // Only the first non-blank line may be a header. If its first field is a valid number, it
        // is read as data.
        const bool header = first;
        first = false;
        if (!splitCsvLine(line, fields)) {
            out.badLines << lineProblem(number,
                                        QStringLiteral("a double quote is not closed or stands inside a field"));
            continue;
        }
        // fields always holds at least one entry, because splitCsvLine appends the last field even
        // for a line without commas.
        const std::optional<qint32> group = ParseGroupNumber(fields[0]);
        if (!group) {
            if (header)
                continue; // a header: number,name or 组号,队伍
            out.badLines << lineProblem(number, QStringLiteral("\"%1\" is not a group number").arg(fields[0].left(20)));
            continue;
        }
        if (fields.size() < 2) {
            out.badLines << lineProblem(number, QStringLiteral("no name after the number"));
            continue;
        }
        bool extra = false;
        // Trailing empty fields, as in "7,name,,", are accepted. Only a non-blank third field
        // rejects the line.
        for (qsizetype f = 2; f < fields.size(); ++f)
            extra |= !fields[f].trimmed().isEmpty();
        if (extra) {
            out.badLines << lineProblem(number,
                                        QStringLiteral("more than a number and a name (a name with a comma "
                                                       "goes in double quotes)"));
            continue;
        }
        QString name = fields[1];
        // Counted before cleaning so the message gives the length as typed, trimmed of blanks.
        const qsizetype typed = characters(name.trimmed());
        switch (CleanTeamName(name)) {
        case NameProblem::None: break;
        case NameProblem::Empty: out.badLines << lineProblem(number, QStringLiteral("the name is empty")); continue;
        case NameProblem::ControlCharacter:
            out.badLines << lineProblem(number, QStringLiteral("the name holds a control character"));
            continue;
        case NameProblem::TooLong:
            out.badLines << lineProblem(
                number,
                QStringLiteral("the name has %1 characters, at most %2 are taken").arg(typed).arg(kMaxTeamNameChars));
            continue;
        }
        // A repeated number keeps its first position in out.teams but takes the name from its
        // latest line.
        if (const auto it = at.constFind(*group); it != at.constEnd()) {
            out.teams[*it].second = name; // a later line names it anew
        } else {
            at.insert(*group, out.teams.size());
            out.teams.append({*group, name});
        }
    }
    return out;
}

TeamsFile ReadTeamsFile(const QString& fileName)
{
    TeamsFile out;
    const QByteArray path = EncodeFileName(fileName);
    struct stat st { };
    // stat is used, not open, to check the type: opening a FIFO would block until a writer
    // appears.
    if (::stat(path.constData(), &st) != 0) {
        out.error = QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }
    // Looked at before opening: a FIFO would wait for a writer.
    if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("it is not a regular file");
        return out;
    }
    if (st.st_size > kMaxTeamsFileBytes) {
        out.error = QStringLiteral("it is larger than 1 MB, more than a list of teams");
        return out;
    }
    // O_NONBLOCK guards against the path becoming a FIFO between stat and open. fstat then checks
    // the file that was actually opened.
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = fd ? QStringLiteral("it is not a regular file") : QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }
    QByteArray data;
    char buffer[64 << 10];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried. Any other error refuses the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = QString::fromLocal8Bit(std::strerror(errno));
            return out;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
        // The size is checked again while reading because the file may have grown since stat.
        if (data.size() > kMaxTeamsFileBytes) { // it grew while read
            out.error = QStringLiteral("it is larger than 1 MB, more than a list of teams");
            return out;
        }
    }
    return ParseTeams(data);
}

// 1 to 6 minute digits and seconds 00..59. Examples: "5:00" gives 300000; "90:30" gives
// (5400+30)*1000 = 5430000. "0:00" also reaches 0 through the general path.
std::optional<qint64> ParseLimit(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("0"))
        return 0;
    const qsizetype colon = t.indexOf(u':');
    // colon < 1 rejects ":30", and exactly two characters must follow the colon.
    if (colon < 1 || colon > 6 || t.size() - colon - 1 != 2)
        return std::nullopt;
    qint64 minutes = 0;
    for (qsizetype i = 0; i < colon; ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        minutes = minutes * 10 + (t[i].unicode() - u'0');
    }
    const QChar s1 = t[colon + 1], s2 = t[colon + 2];
    if (s1 < u'0' || s1 > u'5' || s2 < u'0' || s2 > u'9')
        return std::nullopt;
    const qint64 seconds = (s1.unicode() - u'0') * 10 + (s2.unicode() - u'0');
    return (minutes * 60 + seconds) * 1000;
}

QString LimitText(qint64 limitMs)
{
    // Zero or a negative value means no limit and gives empty text.
    if (limitMs <= 0)
        return {};
    // Milliseconds below a whole second are dropped. Example: 5430999 gives "90:30".
    const qint64 seconds = limitMs / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {
void say(FILE* to, const QString& sentence)
{
    std::fprintf(to, "kelvo-timer: %s\n", sentence.toLocal8Bit().constData());
}
} // namespace

int RunContestFactsCommand(int argc, char** argv)
{
    const char* teamsFile = nullptr;
    const char* limit = nullptr;
    // Other arguments are skipped, so this can run alongside other options. A repeated option
    // keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const bool teams = std::strcmp(argv[i], "--teams") == 0;
        if (!teams && std::strcmp(argv[i], "--limit") != 0)
            continue;
        if (i + 1 >= argc) {
            say(stderr,
                QStringLiteral("%1 needs a value (--teams FILE, --limit m:ss).").arg(QString::fromLatin1(argv[i])));
            return 2;
        }
        (teams ? teamsFile : limit) = argv[++i];
    }
    // -1 tells the caller that neither option was given.
    if (!teamsFile && !limit)
        return -1;

    std::optional<qint64> limitMs;
    // The limit is checked before the teams file is read, so either bad input ends with status 2
    // or 1 before the journal is touched.
    if (limit) {
        limitMs = ParseLimit(QString::fromLocal8Bit(limit));
        if (!limitMs) {
            say(stderr,
                QStringLiteral("\"%1\" is not a time limit: give minutes and seconds as m:ss (5:00), "
                               "or 0 for none.")
                    .arg(QString::fromLocal8Bit(limit)));
            return 2;
        }
    }
    TeamsFile teams;
    if (teamsFile) {
        const QString name = DecodeFileName(QByteArray(teamsFile));
        teams = ReadTeamsFile(name);
        // Skipped lines are listed only when the file was read at all.
        if (teams.error.isEmpty())
            for (const QString& bad : teams.badLines)
                say(stderr, DisplayFileName(name) + QStringLiteral(" ") + bad + QStringLiteral(", skipped."));
        // A file that yields no teams fails, even if every line was simply skipped.
        if (!teams.error.isEmpty() || teams.teams.isEmpty()) {
            say(stderr,
                QStringLiteral("No team names were read from %1: %2.")
                    .arg(DisplayFileName(name),
                         teams.error.isEmpty() ? QStringLiteral("it has no line of a number and a name")
                                               : teams.error));
            return 1;
        }
    }

    const ResultsPlace place = TimerIniLocation();
    // The per-user folder is created before the journal opens its file inside it.
    if (!place.site.isEmpty())
        QDir().mkpath(place.folder); // the per-user folder: the journal's first line makes it
    Journal journal(JournalFileNameFor(place.file), Clock::steady(), SystemInfo::real());
    QString failure;
    // The handler keeps the last failure message. The limit is not written once naming the teams
    // has failed.
    journal.OnFailure = [&failure](const QString& message) { failure = message; };
    if (!teams.teams.isEmpty())
        journal.NameTeams(teams.teams);
    if (limitMs && failure.isEmpty())
        journal.SetLimit(*limitMs);
    if (!failure.isEmpty()) {
        say(stderr, failure + u'.');
        return 1;
    }
    // The skipped-line count is added only when some lines were skipped.
    if (!teams.teams.isEmpty())
        say(stdout,
            QStringLiteral("%1 team names set for the current contest%2.")
                .arg(teams.teams.size())
                .arg(teams.badLines.isEmpty() ? QString()
                                              : QStringLiteral(" (%1 lines skipped)").arg(teams.badLines.size())));
    if (limitMs)
        say(stdout,
            *limitMs > 0 ? QStringLiteral("the current contest's time limit is %1.").arg(LimitText(*limitMs))
                         : QStringLiteral("the current contest has no time limit now."));
    return 0;
}
