/*
 * Carries out the durable writes. Write loops carry on after short or interrupted writes, and thin
 * wrappers call fsync and fdatasync. replaceWhole writes a flushed temporary file beside the
 * target, renames it over the name and flushes the folder so the new name lasts. Every refused
 * write ends in one WriteError message built from the readable file name.
 */
#include "system/DurableFile.h"

#include "common/Errors.h"
#include "system/FileName.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hidden name beside name for its replacement, within the system's
// limit of 255 bytes for one name.
QByteArray temporaryName(const QByteArray& name)
{
    // The name is cut to 200 bytes, so with the dot, ".tmp-" and eight hex digits the result is at
    // most 214 bytes; the random suffix is zero-padded, e.g. 0x3fa becomes 000003fa.
    return '.' + name.left(200) + ".tmp-"
        + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

} // namespace

namespace durable {

bool writeAllAt(int fd, QByteArrayView data, off_t offset)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // A short write returns fewer bytes than asked, so pointer and offset move on by n and the
        // rest is written: 10 of 25 bytes leaves 15 at offset+10.
        const ssize_t n = ::pwrite(fd, p, size_t(left), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

bool appendAll(int fd, QByteArrayView data)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool flush(int fd)
{
    return ::fsync(fd) == 0;
}

bool flushData(int fd)
{
    return ::fdatasync(fd) == 0;
}

void flushFolder(int folderFd)
{
    ::fsync(folderFd);
}

void flushFolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".")
        : slash == 0                    ? QByteArrayLiteral("/")
                                        : path.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    flushFolder(fd);
    ::close(fd);
}

bool replaceWhole(int folderFd, const QByteArray& name, std::initializer_list<QByteArrayView> parts)
{
    struct stat old { };
    const bool exists = ::fstatat(folderFd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // Refusal comes before any temporary file exists when the name is a link, a folder or another
    // non-regular file, or is not writable for the effective user.
    if (exists && (!S_ISREG(old.st_mode) || ::faccessat(folderFd, name.constData(), W_OK, AT_EACCESS) != 0))
        return false;

    Fd fd;
    QByteArray tmp;
    // With O_EXCL a clash with an existing name fails with EEXIST, and only that earns another
    // random name, up to eight tries; any other error ends at once.
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        tmp = temporaryName(name);
        // A replacement starts private at 0600 until fchmod below copies the old mode; a new file
        // gets 0666 less the umask.
        fd.reset(::openat(folderFd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666));
        if (!fd && errno != EEXIST)
            return false;
    }
    if (!fd)
        return false;
    bool ok = true;
    if (exists) {
        // The old file's owner and group where the system lets us keep
        // them (root; a group of ours), else the writer's; then its mode.
        struct stat made { };
        if (::fstat(fd.get(), &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
            [[maybe_unused]] const bool kept =
                ::fchown(fd.get(), old.st_uid, old.st_gid) == 0 || ::fchown(fd.get(), uid_t(-1), old.st_gid) == 0;
        }
        ok = ::fchmod(fd.get(), old.st_mode & 0777) == 0;
    }
    for (QByteArrayView part : parts)
        ok = ok && appendAll(fd.get(), part);
    ok = ok && flush(fd.get());
    // The close runs first, so the descriptor is closed even after an earlier failure, and a
    // failing close also fails the replacement.
    ok = (::close(fd.release()) == 0) && ok;
    ok = ok && ::renameat(folderFd, tmp.constData(), folderFd, name.constData()) == 0;
    if (!ok) {
        ::unlinkat(folderFd, tmp.constData(), 0);
        return false;
    }
    flushFolder(folderFd);
    return true;
}

QString refusedMessage(const QString& fileName)
{
    return QStringLiteral("Unable to write to ") + DisplayFileName(fileName);
}

void refuse(const QString& fileName)
{
    throw WriteError(refusedMessage(fileName));
}

} // namespace durable
