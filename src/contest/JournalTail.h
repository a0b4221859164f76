#pragma once
// Reading the journal for the results, from where the last reading stopped:
// the earlier journal beside it first (timer-log.csv, see Journal.h), then
// the journal itself, each with its own columns.
//
// Only a regular file is read (a FIFO, a device, a socket or a folder at
// the name, through any links, is refused before anything blocks on it),
// in pieces of 256 KiB, and only whole lines: a line still being written
// stays for the next reading, so no line is read twice or half. When a
// file is replaced or becomes shorter than what was read, the next reading
// starts over.
//
// ResultsFollower reads the new lines whenever the file changes (a file
// watcher, and a stat of the file twice a second for when the watcher
// misses a change).
#include "contest/ContestResults.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <sys/types.h>
#include <thread>
#include <vector>

class QFileSystemWatcher;

class JournalTail {
public:
    enum class Status { Ok, Missing, NotAFile, Unreadable };

    explicit JournalTail(const QString& fileName);
    const QString& FileName() const { return m_files.back().name; }

    struct Update {
        Status status = Status::Ok;
        bool restarted = false; // results were cleared and read from the start
        qsizetype bytes = 0;    // read this time
    };
    // Feeds what was appended since the last reading into results.
    Update ReadNew(ContestResults& results);

    // A line longer than this is not a line of the journal: it is skipped
    // and counted as damaged, without keeping it in memory.
    static constexpr qsizetype kMaxLine = 1 << 20;

private:
    struct File {
        explicit File(QString fileName) : name(std::move(fileName)) { }
        QString name;
        bool seen = false;
        dev_t dev = 0;
        ino_t ino = 0;
        qint64 offset = 0;     // bytes read so far
        QByteArray buffer;     // the pieces read, each after...
        qsizetype carried = 0; // ...the start of a line not yet whole, at the front
        bool skipping = false;
        JournalLineReader reader; // its columns
    };
    static bool readFile(File& f, int fd, ContestResults& results, Update& u);

    std::vector<File> m_files; // the earlier journal (when there is one), the journal
};

// The whole journal at once; status tells why there are no results.
JournalTail::Status ReadResultsFile(const QString& fileName, ContestResults& results);
// One sentence for a status other than Ok.
QString TailProblem(JournalTail::Status status, const QString& fileName);

class ResultsFollower : public QObject {
    Q_OBJECT
public:
    explicit ResultsFollower(const QString& fileName, QObject* parent = nullptr);
    ~ResultsFollower() override;

    // Follows only the contests' names and limits (ContestResults::
    // FactsOnly), the first reading on a thread of its own, so that a long
    // journal holds up nothing: Changed(true) says when it is done.
    static std::unique_ptr<ResultsFollower> FactsFollower(const QString& fileName, QObject* parent = nullptr);
    // The first reading is done (at once unless a FactsFollower).
    bool Ready() const { return !m_firstReading.joinable(); }

    const ContestResults& Results() const { return m_results; }
    JournalTail::Status Status() const { return m_status; }
    const QString& FileName() const { return m_tail.FileName(); }

    // Reads whatever was appended; emits Changed when anything was.
    void Refresh();

signals:
    // restarted: everything was read again from the start.
    void Changed(bool restarted);

private:
    struct InBackground { };
    ResultsFollower(const QString& fileName, QObject* parent, InBackground);
    void startFollowing();
    void watch();

    std::thread m_firstReading;
    std::atomic<bool> m_stopping{false}; // the follower goes: the first reading need not finish
    JournalTail m_tail;
    ContestResults m_results;
    JournalTail::Status m_status = JournalTail::Status::Ok;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_poll;
};
