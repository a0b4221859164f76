#pragma once
// An exclusive advisory lock over the program's files in one folder
// (timer.ini and whatever lies beside it). Every copy of the program takes
// it around each read-change-replace of those files, so two copies started
// from one folder never lose each other's changes.
//
// The folder locked is the one that holds the final target of fileName,
// every symbolic link followed: that is where a replacement lands. The lock
// is held on the file .timer.lock in that folder (flock), mode 0600 and
// owned by the folder's owner, so no other user can take it: they may read
// the results but never stall or refuse the owner's writes. Only where the
// folder takes no new files and has no lock file yet is the folder itself
// locked (or, when it cannot be read, the file). The lock file is removed
// as the lock is let go, so the folder keeps only the results; while a
// KeepLockFile of the folder lives in this process it stays instead (a
// writer that locks at every line then changes nothing in the folder but
// its own file). Either way the lock is sound: the file is only ever
// removed by the holder, and a waiter that finds the name gone or leading
// elsewhere once it has the lock tries again.
//
// Within one process the lock nests: a thread that holds it may take it
// again (the inner lock is then free). Other threads and processes wait.
#include <QString>

#include <sys/types.h>

class FileLock {
public:
    // Waits up to timeoutMs for the lock of the folder holding fileName.
    // When it cannot be had, raises WriteError "Unable to write to
    // <fileName>", so nothing is written unguarded.
    explicit FileLock(const QString& fileName, int timeoutMs = DefaultTimeoutMs);
    // The same for a folder already open (its descriptor is not taken over);
    // fileName names the file in it, for the message.
    FileLock(int folderFd, const QByteArray& name, const QString& fileName, int timeoutMs = DefaultTimeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the file stands in for its folder: a rename would then
    // slip past the lock, so writers keep to the file they locked.
    bool LocksFolder() const { return m_locksFolder; }

    // While it lives, the lock file of fileName's folder is kept between
    // locks; as it goes, the file is removed if no one holds the lock.
    class KeepLockFile {
    public:
        explicit KeepLockFile(const QString& fileName);
        ~KeepLockFile();
        KeepLockFile(const KeepLockFile&) = delete;
        KeepLockFile& operator=(const KeepLockFile&) = delete;

    private:
        QString m_fileName;
        dev_t m_dev = 0;
        ino_t m_ino = 0;
        bool m_kept = false;
    };

    static constexpr int DefaultTimeoutMs = 3000;
    static constexpr const char* LockFileName = ".timer.lock";

private:
    void acquire(int folderFd, const QByteArray& name, const QString& fileName, int timeoutMs);

    dev_t m_dev = 0;
    ino_t m_ino = 0;
    bool m_locksFolder = true;
};
