#pragma once
// Writing that outlasts a crash or a power cut, for every file the program
// records into (timer.ini and the journal beside it): every byte written
// (a short write or an interrupted one is carried on), flushed to the disk,
// and the folder flushed too when a name was made or changed in it. A write
// that the system refuses raises one error, WriteError "Unable to write to
// <file>", the file's name shown readably whatever bytes its folders have.
#include <QByteArrayView>
#include <QString>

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

// "Unable to write to <fileName>", the name shown readably: the one message
// for a refused write, whoever says it.
QString refusedMessage(const QString& fileName);
// Raises WriteError with that message.
[[noreturn]] void refuse(const QString& fileName);

} // namespace durable
