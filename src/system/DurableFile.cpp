#include "system/DurableFile.h"

#include "common/Errors.h"
#include "system/FileName.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace durable {

bool writeAllAt(int fd, QByteArrayView data, off_t offset)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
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

QString refusedMessage(const QString& fileName)
{
    return QStringLiteral("Unable to write to ") + DisplayFileName(fileName);
}

void refuse(const QString& fileName)
{
    throw WriteError(refusedMessage(fileName));
}

} // namespace durable
