#include "system/FileLock.h"

#include "common/Errors.h"
#include "system/DurableFile.h"
#include "system/FileName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The locks this process holds, so that a thread may take one again.
struct Held {
    dev_t dev;
    ino_t ino;
    std::thread::id owner;
    int depth;
    int fd;
};
std::mutex heldMutex;
std::vector<Held> held;

[[noreturn]] void refuse(const QString& fileName)
{
    durable::refuse(fileName);
}

// A descriptor that flock takes: the folder when it can be read, else the file.
int lockable(int folderFd, const QByteArray& name, bool& locksFolder)
{
    locksFolder = true;
    if (folderFd >= 0) {
        const int flags = ::fcntl(folderFd, F_GETFL);
        if (flags >= 0 && (flags & O_PATH) == 0) {
            const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0)
                return fd;
        }
        locksFolder = false;
        return ::openat(folderFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    return -1;
}

// Waits for the lock in a thread of its own, blocked in flock: the system
// hands the lock over the moment it is released, where polling would let a
// busy writer take it again and again. A wait that times out leaves that
// thread to take the lock and let go of it at once.
bool waitFor(int fd, int timeoutMs)
{
    if ((errno != EWOULDBLOCK && errno != EINTR) || timeoutMs <= 0)
        return false;
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false, locked = false, abandoned = false;
        int fd = -1;
    };
    auto wait = std::make_shared<Wait>();
    wait->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); // the same open folder, so the same lock
    if (wait->fd < 0)
        return false;
    try {
        std::thread([wait] {
            int r;
            while ((r = ::flock(wait->fd, LOCK_EX)) != 0 && errno == EINTR) { }
            std::lock_guard guard(wait->mutex);
            wait->done = true;
            wait->locked = r == 0;
            if (wait->abandoned)
                ::close(wait->fd); // with the last descriptor the lock goes
            wait->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::close(wait->fd);
        return false;
    }
    std::unique_lock guard(wait->mutex);
    if (!wait->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return wait->done; })) {
        wait->abandoned = true;
        return false;
    }
    ::close(wait->fd);
    return wait->locked;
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
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        refuse(fileName);
    }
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

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !waitFor(fd, timeoutMs)) {
        ::close(fd);
        refuse(fileName);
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
