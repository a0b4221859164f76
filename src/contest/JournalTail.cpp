#include "contest/JournalTail.h"

#include "journal/Journal.h"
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

JournalTail::JournalTail(const QString& fileName)
{
    if (const QString earlier = EarlierJournalFileNameFor(fileName); !earlier.isEmpty())
        m_files.emplace_back(earlier);
    m_files.emplace_back(fileName);
}

namespace {
// Looks before opening: opening a FIFO would wait for a writer, a device
// may do something of its own.
Fd openJournal(const QString& fileName, struct stat& st, JournalTail::Status& status)
{
    using Status = JournalTail::Status;
    const QByteArray path = EncodeFileName(fileName);
    status = Status::Ok;
    if (::stat(path.constData(), &st) != 0) {
        status = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        status = Status::NotAFile;
        return Fd();
    }
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        status = Status::Unreadable;
    } else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) { // swapped meanwhile
        status = ::fstat(fd.get(), &st) == 0 ? Status::NotAFile : Status::Unreadable;
        fd.reset();
    }
    return fd;
}
} // namespace

JournalTail::Update JournalTail::ReadNew(ContestResults& results)
{
    Update u;
    std::vector<Fd> fds;
    std::vector<struct stat> stats(m_files.size());
    bool changed = false;
    for (size_t i = 0; i < m_files.size(); ++i) {
        File& f = m_files[i];
        Status status;
        fds.push_back(openJournal(f.name, stats[i], status));
        const bool journal = i + 1 == m_files.size();
        if (journal && status != Status::Ok && (status != Status::Missing || !fds.front())) {
            u.status = status; // the earlier journal alone: it is read
            return u;
        }
        // Another file now, one cut back, or an earlier one gone: read
        // everything from the start.
        const struct stat& st = stats[i];
        changed |= fds.back() ? f.seen && (st.st_dev != f.dev || st.st_ino != f.ino || st.st_size < f.offset)
                              : f.seen && !journal;
    }
    if (changed) {
        results = results.IsFactsOnly() ? ContestResults::FactsOnly() : ContestResults();
        u.restarted = true;
        for (File& f : m_files)
            f = File(f.name);
    }
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (!fds[i])
            continue;
        File& f = m_files[i];
        if (!f.seen) {
            f.seen = true;
            f.dev = stats[i].st_dev;
            f.ino = stats[i].st_ino;
        }
        const int bad = results.BadLines();
        const bool read = readFile(f, fds[i].get(), results, u);
        if (results.BadLines() > bad)
            results.NoteDamaged(f.name);
        if (!read) {
            u.status = Status::Unreadable;
            break;
        }
    }
    results.Rank();
    return u;
}

bool JournalTail::readFile(File& f, int fd, ContestResults& results, Update& u)
{
    // One buffer for every piece and every reading: the start of a line not
    // yet whole stays at its front, the next piece is read in after it.
    for (;;) {
        const qsizetype carried = f.carried;
        if (f.buffer.size() < carried + kPiece)
            f.buffer.resize(carried + kPiece);
        ssize_t n;
        do
            n = ::pread(fd, f.buffer.data() + carried, size_t(kPiece), f.offset);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        f.offset += n;
        u.bytes += n;
        QByteArrayView data(f.buffer.constData(), carried + n);
        if (f.skipping) {
            // The rest of an overlong line: up to its end.
            const qsizetype nl = data.indexOf('\n');
            if (nl < 0) {
                data = {};
            } else {
                data = data.sliced(nl + 1);
                f.skipping = false;
            }
        }
        const qsizetype used = results.Feed(data, f.reader, false);
        QByteArrayView rest = data.sliced(used);
        if (rest.size() > kMaxLine) {
            results.CountBadLine();
            f.skipping = true;
            rest = {};
        }
        if (!rest.isEmpty())
            std::memmove(f.buffer.data(), rest.data(), size_t(rest.size()));
        f.carried = rest.size();
        if (n < kPiece)
            return true;
    }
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
    startFollowing();
}

ResultsFollower::ResultsFollower(const QString& fileName, QObject* parent, InBackground)
    : QObject(parent), m_tail(fileName), m_results(ContestResults::FactsOnly()),
      m_watcher(std::make_unique<QFileSystemWatcher>())
{
    // Nothing touches the tail or the results until the thread is done: the
    // watcher and the poll start after it.
    m_results.StopWhen(&m_stopping);
    m_firstReading = std::thread([this] {
        const JournalTail::Status status = m_tail.ReadNew(m_results).status;
        QMetaObject::invokeMethod(
            this,
            [this, status] {
                if (m_firstReading.joinable())
                    m_firstReading.join();
                m_status = status;
                startFollowing();
                emit Changed(true);
            },
            Qt::QueuedConnection);
    });
}

std::unique_ptr<ResultsFollower> ResultsFollower::FactsFollower(const QString& fileName, QObject* parent)
{
    return std::unique_ptr<ResultsFollower>(new ResultsFollower(fileName, parent, InBackground{}));
}

void ResultsFollower::startFollowing()
{
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &ResultsFollower::Refresh);
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &ResultsFollower::Refresh);
    watch();
    // The watcher misses changes on some file systems (network ones) and
    // loses a file that was replaced: a stat twice a second catches those.
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &ResultsFollower::Refresh);
    m_poll.start();
}

ResultsFollower::~ResultsFollower()
{
    m_stopping = true; // a program that ends does not read its journal to the end first
    if (m_firstReading.joinable())
        m_firstReading.join();
}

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
    if (!Ready())
        return; // the first reading is still going on
    const JournalTail::Update u = m_tail.ReadNew(m_results);
    const bool statusChanged = u.status != m_status;
    m_status = u.status;
    if (!m_watcher->files().isEmpty() && (u.restarted || u.status != JournalTail::Status::Ok))
        m_watcher->removePaths(m_watcher->files()); // re-armed on the new file
    watch();
    if (u.bytes > 0 || u.restarted || statusChanged)
        emit Changed(u.restarted);
}
