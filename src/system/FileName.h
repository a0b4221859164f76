#pragma once
// File names as the system gives them: bytes, whatever their encoding.
//
// A QString carries such a name without loss: bytes that form valid UTF-8
// decode as usual, and every other byte becomes the single code unit
// U+DC80 + byte, which encodes back to that very byte. A folder whose name
// is GBK bytes (an archive from another system unpacked here) is thus opened,
// read and written like any other.
//
// The folder helpers below work on such byte names of any length: a name
// longer than the system's path limit is opened one folder at a time.
#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);
// The name as a person reads it: each byte that is not UTF-8 shows as U+FFFD.
QString DisplayFileName(const QString& name);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) { }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Opens a folder for reading its entries, or, where it may be searched but
// not read, as a handle that still serves the *at() calls (not flock, not
// listing). On failure errno tells why.
Fd OpenFolder(const QByteArray& path);

// Where a file lives once every symbolic link of its name is followed: the
// open folder of the final target and the target's name in it. The target
// itself need not exist (a first write creates it there).
struct FileSpot {
    Fd folder;
    QByteArray name;
};
// Nothing when a folder on the way is missing or a link chain loops (errno).
std::optional<FileSpot> LocateFile(const QByteArray& path);
