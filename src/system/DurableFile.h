#pragma once
// Writing that outlasts a crash or a power cut, for every file the program
// records into (timer.ini and the journal beside it): every byte written
// (a short write or an interrupted one is carried on), flushed to the disk,
// and the folder flushed too when a name was made or changed in it. A write
// that the system refuses raises one error, WriteError "Unable to write to
// <file>", the file's name shown readably whatever bytes its folders have.
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <sys/types.h>

namespace durable {

// Writes all of data at offset (pwrite); false when the system refuses.
bool writeAllAt(int fd, QByteArrayView data, off_t offset);
// Writes all of data at the file's end (a descriptor opened O_APPEND);
// false when the system refuses.
bool appendAll(int fd, QByteArrayView data);
// Flushes the file's data and its own metadata (size, owner, mode) to the
// disk; flushData only what reading the data back needs (enough for an
// append-only file).
bool flush(int fd);
bool flushData(int fd);
// Flushes a folder, so the names made or changed in it last.
void flushFolder(int folderFd);
// The same for the folder that holds path (the system's bytes).
void flushFolderOf(const QByteArray& path);

// Puts parts, one after the other, in place of the file name in the open
// folder folderFd (the final name, no link: see LocateFile), or makes it.
// The bytes go to a new file beside it (".<name>.tmp-XXXXXXXX"), flushed,
// which is then renamed over the name, so a reader or a crash finds the old
// file or the new one, never a mixture. The old file is never opened: what
// stands at the name must be a regular file the user may write (else false,
// nothing written). The replacement keeps the old file's permission bits
// and, where the system lets it, its owner and group; a new file gets the
// usual mode (0666 less the umask). False when the system refuses anything:
// the old file then stays as it was and the temporary file is removed.
bool replaceWhole(int folderFd, const QByteArray& name, std::initializer_list<QByteArrayView> parts);

// "Unable to write to <fileName>", the name shown readably: the one message
// for a refused write, whoever says it.
QString refusedMessage(const QString& fileName);
// Raises WriteError with that message.
[[noreturn]] void refuse(const QString& fileName);

} // namespace durable
