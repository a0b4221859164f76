#include "contest/JournalTail.h"

#include "system/FileName.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Pieces small enough to stay in the processor's cache while they are
// parsed, and one buffer for all of them.
constexpr qsizetype kPiece = 256 << 10;
} // namespace

JournalTail::JournalTail(QString fileName) : m_fileName(std::move(fileName)) { }

JournalTail::Update JournalTail::ReadNew(ContestResults& results)
{
    Update u;
    const QByteArray path = EncodeFileName(m_fileName);
    struct stat st { };
    // Look before opening: opening a FIFO would wait for a writer, a device
    // may do something of its own.
    if (::stat(path.constData(), &st) != 0) {
        u.status = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
        return u;
    }
    if (!S_ISREG(st.st_mode)) {
        u.status = Status::NotAFile;
        return u;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        u.status = Status::Unreadable;
        return u;
    }
    Fd owned(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { // swapped meanwhile
        u.status = ::fstat(fd, &st) == 0 ? Status::NotAFile : Status::Unreadable;
        return u;
    }
    if (st.st_dev != m_dev || st.st_ino != m_ino || st.st_size < m_offset) {
        // Another file now, or one cut back: read it from the start.
        if (m_offset > 0 || !results.Rows().isEmpty() || results.Contests().size() > 1 || results.BadLines() > 0) {
            results = ContestResults();
            u.restarted = true;
        }
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_offset = 0;
        m_carried = 0;
        m_skipping = false;
    }
    // One buffer for every piece and every reading: the start of a line not
    // yet whole stays at its front, the next piece is read in after it.
    for (;;) {
        const qsizetype carried = m_carried;
        if (m_buffer.size() < carried + kPiece)
            m_buffer.resize(carried + kPiece);
        ssize_t n;
        do
            n = ::pread(fd, m_buffer.data() + carried, size_t(kPiece), m_offset);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            u.status = Status::Unreadable;
            results.Rank();
            return u;
        }
        m_offset += n;
        u.bytes += n;
        QByteArrayView data(m_buffer.constData(), carried + n);
        if (m_skipping) {
            // The rest of an overlong line: up to its end.
            const qsizetype nl = data.indexOf('\n');
            if (nl < 0) {
                data = {};
            } else {
                data = data.sliced(nl + 1);
                m_skipping = false;
            }
        }
        const qsizetype used = results.Feed(data, false);
        QByteArrayView rest = data.sliced(used);
        if (rest.size() > kMaxLine) {
            results.CountBadLine();
            m_skipping = true;
            rest = {};
        }
        if (!rest.isEmpty())
            std::memmove(m_buffer.data(), rest.data(), size_t(rest.size()));
        m_carried = rest.size();
        if (n < kPiece)
            break;
    }
    results.Rank();
    return u;
}

JournalTail::Status ReadResultsFile(const QString& fileName, ContestResults& results)
{
    JournalTail tail(fileName);
    return tail.ReadNew(results).status;
}

QString TailProblem(JournalTail::Status status, const QString& fileName)
{
    const QString name = DisplayFileName(fileName);
    switch (status) {
    case JournalTail::Status::Ok: break;
    case JournalTail::Status::Missing:
        return QStringLiteral("No results have been recorded yet: %1 does not exist.").arg(name);
    case JournalTail::Status::NotAFile: return QStringLiteral("%1 is not a journal file.").arg(name);
    case JournalTail::Status::Unreadable: return QStringLiteral("Unable to read %1.").arg(name);
    }
    return {};
}

ResultsFollower::ResultsFollower(const QString& fileName, QObject* parent)
    : QObject(parent), m_tail(fileName), m_watcher(std::make_unique<QFileSystemWatcher>())
{
    m_status = m_tail.ReadNew(m_results).status;
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &ResultsFollower::Refresh);
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &ResultsFollower::Refresh);
    watch();
    // The watcher misses changes on some file systems (network ones) and
    // loses a file that was replaced: a stat twice a second catches those.
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &ResultsFollower::Refresh);
    m_poll.start();
}

ResultsFollower::~ResultsFollower() = default;

void ResultsFollower::watch()
{
    const QString name = FileName();
    if (m_watcher->files().isEmpty() && m_status == JournalTail::Status::Ok)
        m_watcher->addPath(name);
    if (m_watcher->directories().isEmpty())
        m_watcher->addPath(QFileInfo(name).absolutePath());
}

void ResultsFollower::Refresh()
{
    const JournalTail::Update u = m_tail.ReadNew(m_results);
    const bool statusChanged = u.status != m_status;
    m_status = u.status;
    if (!m_watcher->files().isEmpty() && (u.restarted || u.status != JournalTail::Status::Ok))
        m_watcher->removePaths(m_watcher->files()); // re-armed on the new file
    watch();
    if (u.bytes > 0 || u.restarted || statusChanged)
        emit Changed(u.restarted);
}
