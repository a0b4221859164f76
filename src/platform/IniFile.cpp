/*
 * Reads and writes name=value entries of an INI text file as raw bytes, leaving every other line,
 * comment and line break as it was. Names match without regard to case, and only the first
 * matching section and key count. Until the file exists, reads come from an optional seed file. A
 * write reads that source whole, splices in the entry, then replaces the file through a temporary
 * file and rename, or rewrites it in place when its folder takes no new files; any failure raises
 * IniFileError.
 */
#include "platform/IniFile.h"

#include "platform/Errors.h"
#include "platform/IntConv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values read are cut to this many bytes before decoding.
constexpr qsizetype kMaxValueBytes = 2047;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Line {
    qsizetype begin; // first byte
    qsizetype end;   // one past the last byte before the line break
    qsizetype next;  // first byte of the following line
};

// Lines end at '\n', with one '\r' before it dropped from end; a last line with no break has next
// equal to end. "a\r\nb" gives {0,1,3} and {3,4,4}; empty data gives no lines.
QList<Line> splitLines(const QByteArray& data)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype nl = data.indexOf('\n', pos);
        const qsizetype next = nl < 0 ? data.size() : nl + 1;
        qsizetype end = nl < 0 ? data.size() : nl;
        if (end > pos && data[end - 1] == '\r') --end;
        lines.append({pos, end, next});
        pos = next;
    }
    return lines;
}

// The section name if the line is a header, else nothing.
std::optional<QByteArray> headerName(const QByteArray& text)
{
    const QByteArray t = trimBlanks(text);
    if (!t.startsWith('['))
        return std::nullopt;
    // The name runs from '[' to the first ']', or to the line's end without one: " [ Main ] x"
    // gives "Main".
    qsizetype close = t.indexOf(']');
    return trimBlanks(t.mid(1, close < 0 ? -1 : close - 1));
}

// Where a section and a key stand in a file.
struct Place {
    qsizetype header = -1;    // index of the matching section's header line
    qsizetype lastFilled = -1; // last non-blank line of that section
    qsizetype keyLine = -1;   // index of the first matching key line
    qsizetype equals = -1;    // byte offset of that line's "="
};

// Lines before the first header never match. Scanning goes on past the key so lastFilled reaches
// the section's last non-blank line, where a new key goes; it starts at the header, so an empty
// section takes it right after the header.
Place locate(const QByteArray& data, const QList<Line>& lines, const QByteArray& section, const QByteArray& key)
{
    Place p;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray text = data.mid(lines[i].begin, lines[i].end - lines[i].begin);
        if (auto name = headerName(text)) {
            if (inside)
                break; // only the first matching section counts
            if (sameName(*name, section)) {
                inside = true;
                p.header = p.lastFilled = i;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!trimBlanks(text).isEmpty())
            p.lastFilled = i;
        if (p.keyLine >= 0)
            continue;
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0 && sameName(trimBlanks(text.left(eq)), key)) {
            p.keyLine = i;
            p.equals = lines[i].begin + eq;
        }
    }
    return p;
}

QByteArray rawValue(const QByteArray& data, const Line& line, qsizetype equals)
{
    // The bytes after '=' up to the line break, trimmed: "Width = 300 " gives "300".
    return trimBlanks(data.mid(equals + 1, line.end - equals - 1));
}

// No write bit for anyone counts as read-only, even where access() would allow writing.
bool markedReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void syncDirectory(const QByteArray& dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Rewrites an existing file where it stands; used only when its directory
// takes no new files. On failure the old bytes are put back.
bool rewriteInPlace(const QByteArray& path, const QByteArray& oldData, const QByteArray& newData)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, newData) && ::ftruncate(fd, newData.size()) == 0 && ::fsync(fd) == 0;
    // On failure the old bytes are written back from the start, as far as that succeeds, and false
    // is still returned.
    if (!ok) {
        ::lseek(fd, 0, SEEK_SET);
        writeAll(fd, oldData);
        (void)::ftruncate(fd, oldData.size());
        ::fsync(fd);
    }
    ::close(fd);
    return ok;
}

bool replaceFile(const QString& fileName, const QByteArray& oldData, const QByteArray& newData)
{
    QString target = fileName;
    const QFileInfo info(fileName);
    if (info.isSymLink())
        target = info.symLinkTarget(); // keep the link, replace what it points to
    const QByteArray path = QFile::encodeName(target);
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());

    struct stat fileStat {};
    const bool exists = ::stat(path.constData(), &fileStat) == 0;
    if (exists && (markedReadOnly(fileStat) || ::access(path.constData(), W_OK) != 0))
        return false;

    struct stat dirStat {};
    if (::stat(dir.constData(), &dirStat) != 0)
        return false;
    const bool dirWritable = !markedReadOnly(dirStat) && ::access(dir.constData(), W_OK) == 0;
    // A folder that takes no new files allows only rewriting an existing file in place; a missing
    // file then cannot be made.
    if (!dirWritable)
        return exists && rewriteInPlace(path, oldData, newData);

    // A random hex suffix and O_EXCL make the temporary file a new one; a name clash fails the
    // open instead of overwriting.
    const QByteArray tmp = path + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? (fileStat.st_mode & 07777) : 0666);
    // A permission or read-only refusal on the temporary file falls back to rewriting an existing
    // file in place; other errors fail.
    if (fd < 0)
        return exists && (errno == EACCES || errno == EPERM || errno == EROFS) && rewriteInPlace(path, oldData, newData);
    bool ok = true;
    // The umask may strip bits from open's mode, so the old file's permissions are set again.
    if (exists)
        ok = ::fchmod(fd, fileStat.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, newData) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename swaps in the new file in one step, so readers see either the old or the new content;
    // after any failure the temporary file is removed.
    ok = ok && ::rename(tmp.constData(), path.constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    syncDirectory(dir);
    return true;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

IniFile::IniFile(QString fileName, QString seedFileName)
    : m_fileName(std::move(fileName)), m_seedFileName(std::move(seedFileName))
{
}

QString IniFile::sourceName() const
{
    // The seed is read only while the file itself does not exist.
    if (m_seedFileName.isEmpty() || QFileInfo::exists(m_fileName))
        return m_fileName;
    return m_seedFileName;
}

void IniFile::fail() const
{
    throw IniFileError(QStringLiteral("Unable to write to %1").arg(m_fileName));
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(sourceName());
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray data = file.readAll();
    const QList<Line> lines = splitLines(data);
    const Place p = locate(data, lines, section.toLocal8Bit(), key.toLocal8Bit());
    if (p.keyLine < 0)
        return defaultValue;
    QByteArray v = rawValue(data, lines[p.keyLine], p.equals);
    // Matching quotes around the value are removed: "\"abc\"" gives abc, while 'abc" stays as it
    // is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return QString::fromLocal8Bit(v.left(kMaxValueBytes));
}

qint32 IniFile::ReadInteger(const QString& section, const QString& key, qint32 defaultValue) const
{
    QString text = ReadString(section, key, QString());
    // "0x1F" becomes "$1F" before TryStrToInt; a bare "0x" is left as is. When TryStrToInt gives
    // no value, defaultValue is returned.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    return TryStrToInt(text).value_or(defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || key.trimmed().isEmpty()
        || section.trimmed().isEmpty())
        fail();

    QByteArray data;
    // Reading from the seed while the file is absent makes the first write carry the seed's
    // content into the new file.
    QFile file(sourceName());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            fail();
        data = file.readAll();
        file.close();
    }
    const QByteArray sec = section.toLocal8Bit();
    const QByteArray k = key.toLocal8Bit();
    const QByteArray v = value.toLocal8Bit();
    const QList<Line> lines = splitLines(data);
    const Place p = locate(data, lines, sec, k);

    QByteArray out;
    if (p.keyLine >= 0) {
        const Line& line = lines[p.keyLine];
        // This holds also when the content came from the seed, in which case the file is not
        // created.
        if (rawValue(data, line, p.equals) == v)
            return; // already there: the file stays untouched
        // The bytes up to '=' and the line break are kept, the blanks after '=' are not: "Width =
        // 300\r\n" with 400 becomes "Width =400\r\n".
        out = data.left(p.equals + 1) + v + data.mid(line.end);
    } else {
        const QByteArray entry = k + '=' + v + "\r\n";
        if (p.header >= 0) {
            // Inserted after the section's last non-blank line, so blank lines before the next
            // header stay below it.
            const Line& after = lines[p.lastFilled];
            QByteArray head = data.left(after.next);
            if (after.next == after.end) // last line of the file, no line break yet
                head += "\r\n";
            out = head + entry + data.mid(after.next);
        } else {
            out = data;
            if (!out.isEmpty() && !out.endsWith('\n'))
                out += "\r\n";
            out += '[' + sec + "]\r\n" + entry;
        }
    }
    if (!m_seedFileName.isEmpty())
        QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // data is passed so a rewrite in place that fails can put the old bytes back.
    if (!replaceFile(m_fileName, data, out))
        fail();
}

void IniFile::WriteInteger(const QString& section, const QString& key, qint32 value)
{
    WriteString(section, key, IntToStr(value));
}
