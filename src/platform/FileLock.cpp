/*
 * Takes an exclusive flock on the folder of a file, or on the file itself when the folder
 * descriptor cannot be flocked, retrying until a deadline. A process-wide table keyed by device,
 * inode and thread lets a thread take a lock it already holds by counting depth instead of locking
 * again. The descriptor is closed, and the lock released, only when that count falls to zero in
 * the destructor, which must run on the thread that took the lock.
 */
#include "platform/FileLock.h"

#include "platform/Errors.h"
#include "platform/FileName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The locks this process holds, so that a thread may take one again.
struct Held {
    dev_t dev;
    ino_t ino;
    std::thread::id owner;
    // How many FileLocks of the owner thread share this entry; fd is the one descriptor kept open
    // for all of them.
    int depth;
    int fd;
};
std::mutex heldMutex;
std::vector<Held> held;

[[noreturn]] void refuse(const QString& fileName)
{
    throw IniFileError(QStringLiteral("Unable to write to ") + DisplayFileName(fileName));
}

// A descriptor that flock takes: the folder when it can be read, else the file.
int lockable(int folderFd, const QByteArray& name, bool& locksFolder)
{
    locksFolder = true;
    if (folderFd >= 0) {
        const int flags = ::fcntl(folderFd, F_GETFL);
        // A descriptor opened with O_PATH cannot be flocked, so the folder is duplicated only when
        // it is a readable one; the copy is close-on-exec.
        if (flags >= 0 && (flags & O_PATH) == 0) {
            const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0)
                return fd;
        }
        locksFolder = false;
        return ::openat(folderFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    // With no folder descriptor this gives -1, which acquire refuses.
    return -1;
}

} // namespace

FileLock::FileLock(const QString& fileName, int timeoutMs)
{
    std::optional<FileSpot> spot = LocateFile(EncodeFileName(fileName));
    if (!spot)
        refuse(fileName);
    const int fd = lockable(spot->folder.get(), spot->name, m_locksFolder);
    acquire(fd, fileName, timeoutMs);
}

FileLock::FileLock(int folderFd, const QByteArray& name, const QString& fileName, int timeoutMs)
{
    acquire(lockable(folderFd, name, m_locksFolder), fileName, timeoutMs);
}

void FileLock::acquire(int fd, const QString& fileName, int timeoutMs)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        refuse(fileName);
    }
    // The locked object is identified by device and inode, so two names for the same folder find
    // the same entry.
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard guard(heldMutex);
        for (Held& h : held) {
            if (h.dev == m_dev && h.ino == m_ino && h.owner == self) {
                ++h.depth; // this thread holds it already
                ::close(fd);
                return;
            }
        }
    }

    // Waits back off from 200µs, doubling to at most 5ms: 200, 400, 800, 1600, 3200, 5000, 5000...
    // Even with timeoutMs 0 one try is made; errors other than a held lock or an interrupted call
    // refuse at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            refuse(fileName);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    std::lock_guard guard(heldMutex);
    held.push_back({m_dev, m_ino, self, 1, fd});
}

FileLock::~FileLock()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard guard(heldMutex);
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->dev == m_dev && it->ino == m_ino && it->owner == self) {
            if (--it->depth == 0) {
                ::close(it->fd); // closing the last descriptor releases the lock
                held.erase(it);
            }
            return;
        }
    }
}
