#include "system/IniFile.h"

#include "common/Errors.h"
#include "common/IntConv.h"
#include "system/DurableFile.h"
#include "system/FileLock.h"
#include "system/FileName.h"
#include "system/FileOwner.h"

#include <QByteArrayView>
#include <QRandomGenerator>

#include <optional>

#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxValueBytes = 2047;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView kTempInfix(".tmp-");

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype bodyStart(QByteArrayView data)
{
    return data.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

struct Line {
    qsizetype begin; // first byte
    qsizetype end;   // one past the last byte before the line break
    qsizetype next;  // first byte of the following line
};

// The line that starts at pos; CR LF, LF and a lone CR each end one.
Line lineAt(QByteArrayView data, qsizetype pos)
{
    qsizetype i = pos;
    const qsizetype n = data.size();
    while (i < n && data[i] != '\n' && data[i] != '\r')
        ++i;
    Line line{pos, i, i};
    if (i < n)
        line.next = (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ? i + 2 : i + 1;
    return line;
}

// The line ending that new lines take: the file's first one, CR LF in a file without any.
QByteArray lineBreakOf(QByteArrayView data)
{
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] == '\n')
            return QByteArrayLiteral("\n");
        if (data[i] == '\r')
            return (i + 1 < data.size() && data[i + 1] == '\n') ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
    }
    return QByteArrayLiteral("\r\n");
}

// The section name if the line is a header, else nothing.
std::optional<QByteArrayView> headerName(QByteArrayView text)
{
    const QByteArrayView t = trimBlanks(text);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    return trimBlanks(close < 0 ? t.sliced(1) : t.sliced(1, close - 1));
}

// Where a section and a key stand in a file.
struct Place {
    bool header = false;   // the section was found
    Line lastFilled{};     // last non-blank line of that section (its header at least)
    bool key = false;      // the key was found in it
    Line keyLine{};        // the first matching key line
    qsizetype equals = -1; // byte offset of that line's "="
};

Place locate(QByteArrayView data, QByteArrayView section, QByteArrayView key)
{
    Place p;
    bool inside = false;
    for (qsizetype pos = bodyStart(data); pos < data.size();) {
        const Line line = lineAt(data, pos);
        pos = line.next;
        const QByteArrayView text = data.sliced(line.begin, line.end - line.begin);
        if (auto name = headerName(text)) {
            if (inside)
                break; // only the first matching section counts
            if (sameName(*name, section)) {
                inside = true;
                p.header = true;
                p.lastFilled = line;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!trimBlanks(text).isEmpty())
            p.lastFilled = line;
        if (p.key)
            continue;
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0 && sameName(trimBlanks(text.first(eq)), key)) {
            p.key = true;
            p.keyLine = line;
            p.equals = line.begin + eq;
        }
    }
    return p;
}

QByteArrayView rawValue(QByteArrayView data, const Line& line, qsizetype equals)
{
    return trimBlanks(data.sliced(equals + 1, line.end - equals - 1));
}

bool markedReadOnly(const struct stat& st)
{
    return (st.st_mode & 0222) == 0;
}

// What stands at a file's name.
enum class State { Missing, Usable, Unusable };
struct Contents {
    State state = State::Missing;
    QByteArray data;
    struct stat st { };
};

bool usable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_size <= IniFile::MaxFileBytes;
}

// Reads a regular file of at most MaxFileBytes. Anything else at the name is
// Unusable, found out before a single byte is read: nothing blocks (FIFO)
// and nothing huge is allocated (device, sparse file).
Contents load(int folder, const QByteArray& name)
{
    Contents c;
    struct stat st { };
    if (::fstatat(folder, name.constData(), &st, 0) != 0) {
        c.state = errno == ENOENT ? State::Missing : State::Unusable;
        return c;
    }
    c.state = State::Unusable;
    if (!usable(st))
        return c;
    const Fd fd(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &c.st) != 0 || !usable(c.st))
        return c;
    QByteArray data(qsizetype(c.st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) { // it grew since fstat
            if (got > IniFile::MaxFileBytes)
                return c;
            data.resize(std::min<qsizetype>(got * 2 + 4096, IniFile::MaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return c;
        }
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    c.data = std::move(data);
    c.state = State::Usable;
    return c;
}

bool mayWrite(int folder, const QByteArray& name, const struct stat& st)
{
    return !markedReadOnly(st) && ::faccessat(folder, name.constData(), W_OK, AT_EACCESS) == 0;
}

// Rewrites the file where it stands: from the first byte that changes (to
// the last one, when the length stays), and cut to its new length only once
// every new byte is written. On failure
// the old bytes are put back.
bool rewriteInPlace(int folder, const QByteArray& name, const struct stat& read, const QByteArray& oldData,
                    const QByteArray& newData)
{
    const Fd fd(::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st { };
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_ino != read.st_ino || st.st_dev != read.st_dev)
        return false;
    qsizetype first = 0;
    const qsizetype common = std::min(oldData.size(), newData.size());
    while (first < common && oldData[first] == newData[first])
        ++first;
    // Where the length stays, the bytes after the last change stay too.
    qsizetype end = newData.size();
    if (newData.size() == oldData.size())
        while (end > first && oldData[end - 1] == newData[end - 1])
            --end;
    const bool ok = durable::writeAllAt(fd.get(), QByteArrayView(newData).sliced(first, end - first), first)
        && (newData.size() >= oldData.size() || ::ftruncate(fd.get(), newData.size()) == 0) && durable::flush(fd.get());
    if (!ok) {
        durable::writeAllAt(fd.get(), QByteArrayView(oldData).sliced(first), first);
        if (::ftruncate(fd.get(), oldData.size()) != 0) { } // nothing more can be done
        durable::flush(fd.get());
    }
    return ok;
}

QByteArray temporaryName(const QByteArray& name)
{
    return name + kTempInfix.toByteArray()
        + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

bool isTemporaryOf(QByteArrayView entry, const QByteArray& name)
{
    if (!entry.startsWith(name) || !entry.sliced(name.size()).startsWith(kTempInfix))
        return false;
    const QByteArrayView tail = entry.sliced(name.size() + kTempInfix.size());
    if (tail.isEmpty() || tail.size() > 8)
        return false;
    for (char c : tail)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Removes the temporary copies that a writer killed mid-write left behind.
// Called under the lock, when no writer of ours is at work in the folder.
void removeTemporaries(int folder, const QByteArray& name)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryOf(QByteArrayView(e->d_name), name))
            continue;
        struct stat st { };
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}

// Gives the replacement the extended attributes of the file it replaces,
// its access control list among them. False only when that list (which
// says who else may write the file) could not be carried over.
bool copyAttributes(int folder, const QByteArray& name, int to)
{
    const Fd from(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!from)
        return false;
    const ssize_t size = ::flistxattr(from.get(), nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP;
    QByteArray names(size, Qt::Uninitialized);
    const ssize_t got = ::flistxattr(from.get(), names.data(), size_t(names.size()));
    if (got < 0)
        return false;
    bool ok = true;
    for (const QByteArray& attribute : names.left(got).split('\0')) {
        if (attribute.isEmpty())
            continue;
        const ssize_t length = ::fgetxattr(from.get(), attribute.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(length, 0), Qt::Uninitialized);
        const bool copied = length >= 0
            && ::fgetxattr(from.get(), attribute.constData(), value.data(), size_t(value.size())) == length
            && ::fsetxattr(to, attribute.constData(), value.constData(), size_t(value.size()), 0) == 0;
        if (!copied && attribute == "system.posix_acl_access")
            ok = false;
    }
    return ok;
}

// Puts newData in place of the file (current: what stands there now).
bool replaceFile(const FileSpot& spot, const Contents& current, const QByteArray& oldData, const QByteArray& newData,
                 bool mayRename)
{
    const int folder = spot.folder.get();
    const QByteArray& name = spot.name;
    const bool exists = current.state == State::Usable;
    if (exists && !mayWrite(folder, name, current.st))
        return false;

    struct stat dirStat { };
    if (::fstat(folder, &dirStat) != 0)
        return false;
    // A run in someone else's folder changes only what its owner could.
    if (exists && !fileowner::MayChange(current.st, dirStat))
        return false;
    const bool dirWritable = mayRename && !markedReadOnly(dirStat) && ::faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
    if (!dirWritable)
        return exists && rewriteInPlace(folder, name, current.st, oldData, newData);

    const QByteArray tmp = temporaryName(name);
    Fd fd(
        ::openat(folder, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666));
    if (!fd)
        return exists && (errno == EACCES || errno == EPERM || errno == EROFS)
            && rewriteInPlace(folder, name, current.st, oldData, newData);
    if (exists && ::fchown(fd.get(), current.st.st_uid, current.st.st_gid) != 0) {
        // Replacing would give the file away to us: keep it where it stands.
        fd.reset();
        ::unlinkat(folder, tmp.constData(), 0);
        return rewriteInPlace(folder, name, current.st, oldData, newData);
    }
    // A file that a run as root (sudo) creates in someone's folder is
    // theirs, so their next ordinary run can still write it.
    if (!exists && ::geteuid() == 0 && dirStat.st_uid != 0) {
        if (::fchown(fd.get(), dirStat.st_uid, dirStat.st_gid) != 0) { } // then it stays root's
    }
    bool ok = !exists || ::fchmod(fd.get(), current.st.st_mode & 07777) == 0;
    if (ok && exists && !copyAttributes(folder, name, fd.get())) {
        fd.reset();
        ::unlinkat(folder, tmp.constData(), 0);
        return rewriteInPlace(folder, name, current.st, oldData, newData);
    }
    ok = ok && durable::writeAllAt(fd.get(), newData, 0) && durable::flush(fd.get());
    ok = (::close(fd.release()) == 0) && ok;
    ok = ok && ::renameat(folder, tmp.constData(), folder, name.constData()) == 0;
    if (!ok) {
        ::unlinkat(folder, tmp.constData(), 0);
        return false;
    }
    durable::flushFolder(folder);
    return true;
}

// Creates every missing folder of an absolute path.
void makeFolders(const QByteArray& path)
{
    Fd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || !current)
            continue;
        ::mkdirat(current.get(), part.constData(), 0777);
        current.reset(::openat(current.get(), part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
}

QByteArray folderOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/'));
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

// Contents of the file at an absolute name; Missing also when its folder is.
Contents loadPath(const QByteArray& path)
{
    Contents c;
    if (!path.startsWith('/')) {
        c.state = State::Unusable;
        return c;
    }
    std::optional<FileSpot> spot = LocateFile(path);
    if (!spot) {
        c.state = errno == ENOENT ? State::Missing : State::Unusable;
        return c;
    }
    return load(spot->folder.get(), spot->name);
}

// What a user's file takes from the site's file: the lines before the first
// section and the colours (section SYS). Any other section, the results in
// Timer above all, belongs to whoever wrote that file, never to this user.
QByteArray siteDefaults(const QByteArray& site)
{
    QByteArray kept = site.left(bodyStart(site));
    bool keep = true;
    for (qsizetype pos = bodyStart(site); pos < site.size();) {
        const Line line = lineAt(site, pos);
        pos = line.next;
        if (auto name = headerName(QByteArrayView(site).sliced(line.begin, line.end - line.begin)))
            keep = sameName(*name, "SYS");
        if (keep)
            kept += QByteArrayView(site).sliced(line.begin, line.next - line.begin);
    }
    return kept;
}

} // namespace

IniFile::IniFile(QString fileName) : IniFile(std::move(fileName), QString()) { }

IniFile::IniFile(QString fileName, QString siteFileName)
    : m_fileName(std::move(fileName)), m_siteFileName(std::move(siteFileName)),
      m_lockTimeoutMs(FileLock::DefaultTimeoutMs)
{
}

void IniFile::fail() const
{
    durable::refuse(m_fileName);
}

void IniFile::removeLeftovers() const
{
    if (m_leftoversChecked)
        return;
    m_leftoversChecked = true;
    const QByteArray path = EncodeFileName(m_fileName);
    if (!path.startsWith('/'))
        return;
    std::optional<FileSpot> spot = LocateFile(path);
    if (!spot)
        return;
    try {
        const FileLock lock(spot->folder.get(), spot->name, m_fileName, 0); // only if no one is writing
        if (lock.LocksFolder())
            removeTemporaries(spot->folder.get(), spot->name);
    } catch (const WriteError&) {
        // another copy is writing; its own next write cleans up
    }
}

QByteArray IniFile::currentBytes() const
{
    removeLeftovers();
    Contents c = loadPath(EncodeFileName(m_fileName));
    if (c.state == State::Missing && !m_siteFileName.isEmpty()) {
        c = loadPath(EncodeFileName(m_siteFileName));
        c.data = siteDefaults(c.data);
    }
    return c.state == State::Usable ? c.data : QByteArray();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QByteArray data = currentBytes();
    const Place p = locate(data, section.toLocal8Bit(), key.toLocal8Bit());
    if (!p.key)
        return defaultValue;
    QByteArrayView v = rawValue(data, p.keyLine, p.equals);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return QString::fromLocal8Bit(v.first(std::min(v.size(), kMaxValueBytes)));
}

qint32 IniFile::ReadInteger(const QString& section, const QString& key, qint32 defaultValue) const
{
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    return TryStrToInt(text).value_or(defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || key.trimmed().isEmpty()
        || section.trimmed().isEmpty())
        fail();
    const QByteArray path = EncodeFileName(m_fileName);
    if (!path.startsWith('/'))
        fail();

    std::optional<FileSpot> spot = LocateFile(path);
    if (!spot && errno == ENOENT && !m_siteFileName.isEmpty()) {
        makeFolders(folderOf(path));
        spot = LocateFile(path);
    }
    if (!spot)
        fail();
    // A run in someone else's folder (root with sudo) follows no link at the
    // name: its owner could have pointed it anywhere.
    if (const Fd home = OpenFolder(folderOf(path)); home) {
        struct stat homeStat {
        }, at{};
        const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
        if (::fstat(home.get(), &homeStat) == 0 && fileowner::Foreign(homeStat)
            && ::fstatat(home.get(), base.constData(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(at.st_mode))
            fail();
    }

    // From the read to the replace, no other copy of the program writes here.
    const FileLock lock(spot->folder.get(), spot->name, m_fileName, m_lockTimeoutMs);
    if (lock.LocksFolder())
        removeTemporaries(spot->folder.get(), spot->name);

    const Contents current = load(spot->folder.get(), spot->name);
    if (current.state == State::Unusable)
        fail();
    QByteArray data = current.data;
    bool fromSite = false;
    if (current.state == State::Missing && !m_siteFileName.isEmpty()) {
        Contents site = loadPath(EncodeFileName(m_siteFileName));
        if (site.state == State::Usable)
            data = siteDefaults(site.data);
        fromSite = true; // the file is made now, changed or not
    }

    const QByteArray sec = section.toLocal8Bit();
    const QByteArray k = key.toLocal8Bit();
    const QByteArray v = value.toLocal8Bit();
    const Place p = locate(data, sec, k);
    const QByteArray eol = lineBreakOf(data);

    QByteArray out;
    if (p.key) {
        const Line& line = p.keyLine;
        if (rawValue(data, line, p.equals) == v && !fromSite) {
            // Already there: the file stays untouched, but the caller learns
            // now, not at a later change, that it could not be written.
            if (!mayWrite(spot->folder.get(), spot->name, current.st))
                fail();
            return;
        }
        out = data.left(p.equals + 1) + v + data.mid(line.end);
    } else {
        const QByteArray entry = k + '=' + v + eol;
        if (p.header) {
            const Line& after = p.lastFilled;
            QByteArray head = data.left(after.next);
            if (after.next == after.end) // last line of the file, no line break yet
                head += eol;
            out = head + entry + data.mid(after.next);
        } else {
            out = data;
            if (out.size() > bodyStart(out) && !out.endsWith('\n') && !out.endsWith('\r'))
                out += eol;
            out += '[' + sec + ']' + eol + entry;
        }
    }
    if (!replaceFile(*spot, current, current.data, out, lock.LocksFolder()))
        fail();
}

void IniFile::WriteInteger(const QString& section, const QString& key, qint32 value)
{
    WriteString(section, key, IntToStr(value));
}
