#include "system/FileLock.h"

#include "common/Errors.h"
#include "system/DurableFile.h"
#include "system/FileName.h"
#include "system/FileOwner.h"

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
    int folderFd; // the lock file's folder, to remove it on release; else -1
};
std::mutex heldMutex;
std::vector<Held> held;
// Folders whose lock file is kept between locks (KeepLockFile), by device
// and inode, once for each keeper.
std::vector<std::pair<dev_t, ino_t>> keptFolders;

bool keptFolder(int folderFd)
{
    struct stat st { };
    return ::fstat(folderFd, &st) == 0
        && std::find(keptFolders.begin(), keptFolders.end(), std::pair{st.st_dev, st.st_ino}) != keptFolders.end();
}

[[noreturn]] void refuse(const QString& fileName)
{
    durable::refuse(fileName);
}

// A descriptor that flock takes. First choice: the lock file beside the
// results (.timer.lock), which only the folder's owner can open (mode 0600):
// another user who may read the folder cannot hold the lock and stall or
// refuse the owner's writes. It is opened without following a link and
// without blocking, must be a plain file the rules of FileOwner allow, and
// belongs to the folder's owner. Only where the folder takes no new file
// and has none yet does the folder itself (else the file) stand in.
int lockable(int folderFd, const QByteArray& name, bool& locksFolder, bool& lockFile)
{
    locksFolder = true;
    lockFile = false;
    if (folderFd < 0)
        return -1;
    struct stat folder { };
    if (::fstat(folderFd, &folder) != 0)
        return -1;
    const int fd = ::openat(folderFd, FileLock::LockFileName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !fileowner::MayChange(st, folder)) {
            ::close(fd);
            return -1;
        }
        fileowner::HandToOwner(fd, st, folder);
        lockFile = true;
        return fd;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return -1; // a link or something else planted at the name: no lock, no write
    struct stat there { };
    if (::fstatat(folderFd, FileLock::LockFileName, &there, AT_SYMLINK_NOFOLLOW) == 0)
        return -1; // a lock file this run may not open
    const int flags = ::fcntl(folderFd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0) {
        const int dup = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (dup >= 0)
            return dup;
    }
    locksFolder = false;
    return ::openat(folderFd, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    acquire(spot->folder.get(), spot->name, fileName, timeoutMs);
}

FileLock::FileLock(int folderFd, const QByteArray& name, const QString& fileName, int timeoutMs)
{
    acquire(folderFd, name, fileName, timeoutMs);
}

void FileLock::acquire(int folderFd, const QByteArray& name, const QString& fileName, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto self = std::this_thread::get_id();
    for (;;) {
        bool lockFile = false;
        const int fd = lockable(folderFd, name, m_locksFolder, lockFile);
        struct stat st { };
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            refuse(fileName);
        }
        m_dev = st.st_dev;
        m_ino = st.st_ino;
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
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !waitFor(fd, left)) {
            ::close(fd);
            refuse(fileName);
        }
        if (lockFile) {
            // The holder before us removes the lock file as it lets go: the
            // lock is ours only if the name still leads to what we locked.
            struct stat now { };
            if (::fstatat(folderFd, LockFileName, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino
                || now.st_dev != st.st_dev) {
                ::close(fd);
                if (std::chrono::steady_clock::now() >= deadline && timeoutMs > 0)
                    refuse(fileName);
                continue;
            }
        }
        const int keptFolder = lockFile ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1;
        std::lock_guard guard(heldMutex);
        held.push_back({m_dev, m_ino, self, 1, fd, keptFolder});
        return;
    }
}

FileLock::~FileLock()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard guard(heldMutex);
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->dev == m_dev && it->ino == m_ino && it->owner == self) {
            if (--it->depth == 0) {
                // The lock file goes with the lock (a copy waiting on it
                // finds it gone and makes a new one), so the folder holds
                // only the results; then closing the last descriptor
                // releases the lock.
                if (it->folderFd >= 0) {
                    if (!keptFolder(it->folderFd))
                        ::unlinkat(it->folderFd, LockFileName, 0);
                    ::close(it->folderFd);
                }
                ::close(it->fd);
                held.erase(it);
            }
            return;
        }
    }
}

FileLock::KeepLockFile::KeepLockFile(const QString& fileName) : m_fileName(fileName)
{
    const std::optional<FileSpot> spot = LocateFile(EncodeFileName(fileName));
    struct stat st { };
    if (!spot || ::fstat(spot->folder.get(), &st) != 0)
        return;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_kept = true;
    std::lock_guard guard(heldMutex);
    keptFolders.emplace_back(m_dev, m_ino);
}

FileLock::KeepLockFile::~KeepLockFile()
{
    if (!m_kept)
        return;
    {
        std::lock_guard guard(heldMutex);
        const auto it = std::find(keptFolders.begin(), keptFolders.end(), std::pair{m_dev, m_ino});
        if (it != keptFolders.end())
            keptFolders.erase(it);
    }
    // Taken and let go at once, which removes the file, unless someone
    // holds the lock now (they remove it, or keep it, as they let go).
    try {
        const FileLock tidy(m_fileName, 0);
    } catch (const Exception&) {
    }
}
