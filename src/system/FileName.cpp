/*
 * Converts file names between the system's bytes and QString without loss. Valid UTF-8 decodes
 * normally, and any other byte from 0x80 to 0xFF becomes one code unit, U+DC80 plus its offset,
 * which EncodeFileName turns back into the same byte. DisplayFileName shows those code units as
 * the replacement character. OpenFolder and LocateFile open the folder that holds a path's final
 * target, walking overlong paths one folder at a time and following symbolic links by hand.
 */
#include "system/FileName.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char16_t kEscapeBase = 0xDC80; // U+DC80 + byte, for bytes that are not UTF-8

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at s[i], or 0. Overlong forms,
// surrogates and values past U+10FFFF are not valid: their bytes stay bytes.
int validSequence(const QByteArray& s, qsizetype i, char32_t& code)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    const qsizetype left = s.size() - i;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && isContinuation(at(i + 1))) {
        code = char32_t(c & 0x1F) << 6 | (at(i + 1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF && left >= 3 && isContinuation(at(i + 1)) && isContinuation(at(i + 2))) {
        code = char32_t(c & 0x0F) << 12 | char32_t(at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
        // Values below U+0800 are overlong and U+D800 to U+DFFF are surrogates. Rejecting them
        // means valid bytes never decode into the escape range, which keeps the mapping
        // reversible. E0 80 80, for example, returns 0, so its three bytes are escaped one by one.
        return (code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4 && left >= 4 && isContinuation(at(i + 1)) && isContinuation(at(i + 2))
        && isContinuation(at(i + 3))) {
        code = char32_t(c & 0x07) << 18 | char32_t(at(i + 1) & 0x3F) << 12 | char32_t(at(i + 2) & 0x3F) << 6
            | (at(i + 3) & 0x3F);
        return (code >= 0x10000 && code <= 0x10FFFF) ? 4 : 0;
    }
    return 0;
}

bool isEscape(char16_t u)
{
    return u >= kEscapeBase && u <= kEscapeBase + 0x7F;
}

// Opens path (which fits the system's limit) as a folder.
int openOneFolder(int at, const char* path)
{
    int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC); // searchable, not readable
    return fd;
}
} // namespace

QString DecodeFileName(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int n = validSequence(bytes, i, code);
        if (n == 0) {
            // A byte b becomes U+DC80 + (b - 0x80); e.g. 0xFF becomes U+DCFF.
            out.append(QChar(char16_t(kEscapeBase + (static_cast<unsigned char>(bytes[i]) - 0x80))));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += n;
    }
    return out;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(name).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // Ordinary characters gather into a run that is converted to UTF-8 in one go; each escape
        // flushes the run and emits its byte, so U+DCFF gives back 0xFF.
        if (!isEscape(u))
            continue;
        flush(i);
        out += char(0x80 + (u - kEscapeBase));
        runStart = i + 1;
    }
    flush(name.size());
    return out;
}

QString DisplayFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (isEscape(c.unicode()))
            c = QChar::ReplacementCharacter;
    return out;
}

void Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

Fd OpenFolder(const QByteArray& path)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return Fd();
    }
    int fd = openOneFolder(AT_FDCWD, path.constData());
    // Only ENAMETOOLONG leads to the walk below; any other failure returns an empty Fd with errno
    // as openat left it.
    if (fd >= 0 || errno != ENAMETOOLONG)
        return Fd(fd);

    // Longer than the system takes at once: one folder at a time.
    Fd current(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return Fd();
    const QList<QByteArray> parts = path.split('/');
    qsizetype last = parts.size() - 1;
    // Trailing slashes are ignored and empty parts from doubled slashes are skipped, so "a//b/"
    // opens the same folder as "a/b".
    while (last > 0 && parts[last].isEmpty())
        --last;
    for (qsizetype i = 0; i <= last; ++i) {
        if (parts[i].isEmpty())
            continue;
        // Only the final folder goes through openOneFolder, giving it a readable descriptor where
        // permitted; the folders on the way are only searched.
        const int next = i == last ? openOneFolder(current.get(), parts[i].constData())
                                   : ::openat(current.get(), parts[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            return Fd();
        current.reset(next);
    }
    // A path made only of slashes leaves no part to open, so the root is reopened readable.
    if (last == 0 && parts[0].isEmpty()) // the root itself
        return Fd(openOneFolder(AT_FDCWD, "/"));
    return current;
}

std::optional<FileSpot> LocateFile(const QByteArray& path)
{
    QByteArray p = path;
    for (int hop = 0; hop <= 40; ++hop) {
        const qsizetype slash = p.lastIndexOf('/');
        const QByteArray folderName = slash < 0 ? QByteArrayLiteral(".")
            : slash == 0                        ? QByteArrayLiteral("/")
                                                : p.left(slash);
        const QByteArray name = p.mid(slash + 1);
        // A name that is empty (a trailing slash), "." or ".." denotes a folder, not a file.
        if (name.isEmpty() || name == "." || name == "..") {
            errno = EISDIR;
            return std::nullopt;
        }
        Fd folder = OpenFolder(folderName);
        if (!folder)
            return std::nullopt;
        struct stat st { };
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return std::nullopt;
            // A missing final name still yields a spot, so the caller may create the file there.
            return FileSpot{std::move(folder), name};
        }
        if (!S_ISLNK(st.st_mode))
            return FileSpot{std::move(folder), name};
        // For a link, st_size gives the target's length. One byte more tells a complete read from
        // a truncated one, and the buffer doubles whenever readlinkat fills it.
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::readlinkat(folder.get(), name.constData(), link.data(), size_t(link.size()));
            if (n < 0)
                return std::nullopt;
            if (n < link.size()) {
                link.truncate(n);
                break;
            }
            link.resize(link.size() * 2);
        }
        // A relative target is resolved against the link's own folder.
        p = link.startsWith('/') ? link : folderName + '/' + link;
    }
    errno = ELOOP;
    return std::nullopt;
}
