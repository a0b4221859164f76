#pragma once
// An exclusive advisory lock over the program's files in one folder
// (timer.ini and whatever lies beside it). Every copy of the program takes
// it around each read-change-replace of those files, so two copies started
// from one folder never lose each other's changes.
#include <QString>

class FileLock {
public:
    // Waits up to timeoutMs for the lock of the folder holding fileName.
    // When it cannot be had, raises IniFileError "Unable to write to
    // <fileName>", so nothing is written unguarded.
    explicit FileLock(const QString& fileName, int timeoutMs = DefaultTimeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    static constexpr int DefaultTimeoutMs = 3000;

private:
    int m_fd = -1;
};
