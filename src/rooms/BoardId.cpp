/*
 * Returns the board's identifier from its file. When the file does not exist, the identifier is
 * made from 128 random bits written as 32 lowercase hex digits, and the loop goes round once more
 * to read back whatever file then sits at the path. Any other read failure, a temporary file that
 * cannot be created or linked, or contents that are not such an identifier give an empty result
 * and a sentence in error.
 */
#include "rooms/BoardId.h"

#include "system/DurableFile.h"
#include "system/FileName.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The identifier must be exactly 32 characters, each 0-9 or a-f. Uppercase hex digits fail.
bool isId(const QByteArray& id)
{
    if (id.size() != 32)
        return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The file's first 64 bytes; false when it cannot be read.
bool readId(const QByteArray& path, QByteArray& id, bool& missing)
{
    // missing is true only for ENOENT. Only then does the caller make a new identifier; any other
    // open failure ends in the error.
    missing = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    // A single read of at most 64 bytes, trimmed of surrounding whitespace. Longer contents are
    // cut at 64 bytes before isId checks them.
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0)
        return false;
    id = QByteArray(buf, n).trimmed();
    return true;
}
} // namespace

QByteArray ReadOrMakeBoardId(const QString& fileName, QString& error)
{
    const QByteArray path = EncodeFileName(fileName);
    QByteArray id;
    bool missing = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (readId(path, id, missing)) {
            if (isId(id))
                return id;
            error = QStringLiteral("%1 不是本计时板的编号").arg(DisplayFileName(fileName));
            return {};
        }
        if (!missing)
            break;
        quint32 words[4];
        // Each of the four 32-bit words is printed in hex and padded with zeros to 8 digits,
        // giving 32 digits in all: the word 0xabc becomes "00000abc".
        QRandomGenerator::system()->fillRange(words);
        QByteArray made;
        for (const quint32 w : words)
            made += QByteArray::number(w, 16).rightJustified(8, '0');
        // Made whole under a temporary name, then linked: another copy of
        // the program never reads it half written, and of two made at once
        // the first one stays.
        const QByteArray temp = path + ".new" + QByteArray::number(qint64(::getpid()));
        // The process id in the name keeps two running copies from writing the same temporary
        // file. O_NOFOLLOW makes the open fail if that name is a symbolic link.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            break;
        const bool written = durable::appendAll(fd, made + '\n') && durable::flush(fd);
        ::close(fd);
        // EEXIST counts as success: another copy has already linked its own identifier, and the
        // next pass reads that one. The temporary name is removed in either case.
        const bool linked = written && (::link(temp.constData(), path.constData()) == 0 || errno == EEXIST);
        ::unlink(temp.constData());
        if (!linked)
            break;
        durable::flushFolderOf(path);
    }
    error = QStringLiteral("无法保存本计时板的编号（%1）").arg(DisplayFileName(fileName));
    return {};
}
