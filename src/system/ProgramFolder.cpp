#include "system/ProgramFolder.h"

#include "system/FileName.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <climits>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// The link to the running program, read with a buffer as large as it needs.
QByteArray readSelfLink()
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
        if (n <= 0)
            return QByteArray();
        if (n < buffer.size())
            return buffer.left(n);
        buffer.resize(buffer.size() * 2);
    }
}

QByteArray currentDirectory()
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return QByteArray(buffer.constData());
        if (errno != ERANGE)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
}

// The program's full name: the kernel's link to it, or, where that cannot be
// read (a path longer than the kernel reports, no /proc), the name it was
// started by, taken against the folder it was started in.
QByteArray programPath()
{
    const QByteArray link = readSelfLink();
    if (link.startsWith('/'))
        return link;
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (!started || !*started)
        return QByteArray();
    const QByteArray name(started);
    if (name.startsWith('/'))
        return name;
    const QByteArray here = currentDirectory();
    if (!here.startsWith('/'))
        return QByteArray();
    // Joined without the "." steps of a name like ./kelvo-timer.
    QByteArray joined = here;
    for (const QByteArray& part : name.split('/'))
        if (!part.isEmpty() && part != ".")
            joined += '/' + part;
    return joined;
}

QByteArray programFolder()
{
    const QByteArray exe = programPath();
    const qsizetype slash = exe.lastIndexOf('/');
    return slash < 0 ? QByteArray() : exe.left(slash + 1);
}

// Found once, as the program starts, before anything can change the
// current directory.
const QByteArray startFolder = programFolder();

} // namespace

QByteArray ProgramFolderBytes()
{
    return startFolder;
}

QString ProgramFolder()
{
    return DecodeFileName(startFolder);
}
