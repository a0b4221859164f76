#include "journal/Journal.h"

#include "common/Errors.h"
#include "system/DurableFile.h"
#include "system/FileLock.h"
#include "system/FileName.h"
#include "system/FileOwner.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr qint64 kMsNs = 1000000;
constexpr qint64 kMaxElapsedMs = qint64(50) * 366 * 86400000; // 50 years
// What the start reads of a journal: its last 256 KiB of lines (the latest
// runs, some 1,300 lines), and further back only for a run there that did
// not end, to find its beginning, never more than 16 MiB in all.
constexpr qint64 kTailWindowBytes = 256 << 10;
constexpr qint64 kTailCapBytes = 16 << 20;

// The lines of an open file from its end, each without its line break, the
// latest first. A last line without its line break (the machine died
// writing it) is left out; a line longer than kMaxJournalLineBytes comes as an
// empty view with overlong set, without ever being held whole. Stops when
// visit returns false.
template <class Visit>
qint64 linesFromEnd(int fd, qint64 size, Visit&& visit)
{
    constexpr qint64 kBlock = 64 * 1024;
    qint64 pos = size;
    qint64 consumed = 0;
    QByteArray partial; // the end of a line whose beginning lies further back
    bool overlong = false;
    bool trailing = true; // in the last segment, after the last line break
    QByteArray block;
    while (pos > 0) {
        const qint64 n = std::min(kBlock, pos);
        pos -= n;
        block.resize(n);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, block.data() + got, size_t(n - got), off_t(pos + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return consumed;
            got += r;
        }
        consumed += n;
        const QByteArrayView b(block);
        qsizetype end = b.size(); // the lines of b end before this
        qsizetype nl = b.lastIndexOf('\n');
        if (nl < 0) {
            if (!trailing && !overlong) {
                partial.prepend(block);
                if (partial.size() > kMaxJournalLineBytes) {
                    overlong = true;
                    partial.clear();
                }
            }
            continue;
        }
        // The line that spans into what was read before.
        if (trailing) {
            trailing = false;
        } else if (overlong) {
            overlong = false;
            if (!visit(QByteArrayView(), true, consumed))
                return consumed;
        } else {
            const QByteArray line = b.sliced(nl + 1).toByteArray() + partial;
            if (!visit(QByteArrayView(line), line.size() > kMaxJournalLineBytes, consumed))
                return consumed;
        }
        partial.clear();
        end = nl;
        for (;;) {
            const qsizetype before = end > 0 ? b.first(end).lastIndexOf('\n') : -1;
            if (before < 0)
                break;
            const QByteArrayView line = b.sliced(before + 1, end - before - 1);
            if (!visit(line.size() > kMaxJournalLineBytes ? QByteArrayView() : line, line.size() > kMaxJournalLineBytes,
                       consumed))
                return consumed;
            end = before;
        }
        partial = b.first(end).toByteArray();
        if (partial.size() > kMaxJournalLineBytes) {
            overlong = true;
            partial.clear();
        }
    }
    if (!trailing && (overlong || !partial.isEmpty()))
        visit(overlong ? QByteArrayView() : QByteArrayView(partial), overlong, consumed);
    return consumed;
}

// Opens a journal for reading: only a regular file, nothing that blocks.
Fd openForReading(const QString& fileName, struct stat& st)
{
    Fd fd(::open(EncodeFileName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

// The first line of an open journal, when it names the journal's columns;
// else nothing.
QByteArray headerOf(int fd, qint64 size)
{
    QByteArray head;
    for (qint64 want = 4096;; want = kMaxJournalLineBytes + 1) {
        head.resize(std::min(want, size));
        const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
        head.resize(std::max<ssize_t>(n, 0));
        const qsizetype nl = head.indexOf('\n');
        if (nl >= 0) {
            head.truncate(nl);
            break;
        }
        if (want > kMaxJournalLineBytes || head.size() < want)
            return {};
    }
    JournalLineReader reader;
    return reader.Read(head) == JournalLineReader::Kind::Header && !head.trimmed().isEmpty() ? head : QByteArray();
}

std::shared_ptr<const JournalColumns> columnsOf(int fd, const struct stat& st)
{
    JournalLineReader reader;
    reader.Read(headerOf(fd, qint64(st.st_size)));
    return reader.Columns();
}

// Replays texts of journals into a reading, each text with the columns of
// its own header.
class Replay {
public:
    explicit Replay(JournalReading& r) : m_r(r) { }

    void text(const QByteArray& data)
    {
        m_r.data.append(data);
        JournalLineReader reader;
        int columns = addColumns(reader.Columns());
        const QByteArray& text = m_r.data.constLast();
        for (QByteArrayView rest(text); !rest.isEmpty();) {
            const qsizetype nl = rest.indexOf('\n');
            if (nl < 0)
                break; // the last line is not whole: the machine died writing it
            const QByteArrayView line = rest.first(nl);
            rest = rest.sliced(nl + 1);
            switch (reader.Read(line)) {
            case JournalLineReader::Kind::Bad: ++m_r.badLines; break;
            case JournalLineReader::Kind::Header:
                if (reader.Columns() != m_r.columns.constLast())
                    columns = addColumns(reader.Columns());
                break;
            case JournalLineReader::Kind::Line: this->line(reader, {line, columns}); break;
            }
        }
    }

private:
    int addColumns(const std::shared_ptr<const JournalColumns>& c)
    {
        m_r.columns.append(c);
        return int(m_r.columns.size()) - 1;
    }

    void line(const JournalLineReader& reader, JournalRun::Line line)
    {
        const JournalEvent event = reader.Event();
        if (event == JournalEvent::Other)
            return; // written by a newer program: nothing for this one
        const QByteArrayView id = reader.Run();
        const std::string_view runId(id.data(), size_t(id.size()));
        if (runId != m_lastRun) {
            auto it = m_index.find(runId);
            if (it == m_index.end()) {
                it = m_index.emplace(runId, int(m_r.runs.size())).first;
                const JournalEntry e = reader.Entry();
                JournalRun r;
                r.run = e.run;
                r.boot = e.boot;
                r.pid = e.pid;
                r.pidStart = e.pidStart;
                m_r.runs.append(std::move(r));
            }
            m_lastRun = runId;
            m_lastIndex = it->second;
        }
        JournalRun& run = m_r.runs[m_lastIndex];
        switch (event) {
        case JournalEvent::Open: {
            const QString note = reader.Entry().note;
            for (const QString& key : {QStringLiteral("restored="), QStringLiteral("declined=")})
                if (note.startsWith(key))
                    m_r.offered.insert(note.mid(key.size()));
            break;
        }
        case JournalEvent::Offer: {
            // Another start offers the run now: while that copy lives, no
            // other one offers it too.
            const JournalEntry e = reader.Entry();
            m_r.claims.insert(e.note, JournalClaim{e.pid, e.pidStart, e.boot});
            break;
        }
        case JournalEvent::Close: run.closed = true; break;
        case JournalEvent::Lost: run.lost = true; break;
        case JournalEvent::Contest: // the contests: nothing for the board
        case JournalEvent::Rename:
        case JournalEvent::Delete:
        case JournalEvent::Team: // the contest's facts: the board follows them elsewhere
        case JournalEvent::Limit: break;
        default: {
            // A box is what its last line says: keep that line, read it later.
            const int slot = reader.Slot();
            if (run.boxLines.size() < slot)
                run.boxLines.resize(slot);
            run.boxLines[slot - 1] = line;
            run.groupCount = qMax(run.groupCount, slot);
            if (event == JournalEvent::Stop) {
                const qint32 group = reader.Number();
                if (!m_r.latestStop.contains(group))
                    m_r.stopOrder.append(group);
                m_r.latestStop.insert(group, {m_lastIndex, line});
            }
            break;
        }
        }
    }

    JournalReading& m_r;
    std::unordered_map<std::string_view, int> m_index;
    std::string_view m_lastRun;
    int m_lastIndex = -1;
};

// The end of one journal, as ReadJournalTail reads it: its header line,
// then the lines kept, in order; the runs not read whole into partial.
QByteArray tailOf(const QString& fileName, QSet<QString>& partial, qint64& bytesRead)
{
    struct stat st { };
    const Fd fd = openForReading(fileName, st);
    if (!fd)
        return {};
    const QByteArray header = headerOf(fd.get(), qint64(st.st_size));
    JournalLineReader reader;
    reader.Read(header);
    QList<QByteArray> lines; // the latest first
    // Runs met in the window: whether their beginning was met, whether they
    // had boxes and whether they ended. Only a run with boxes that did not
    // end is ever offered, so only its beginning is looked for further back.
    struct Seen {
        bool begun = false;
        bool boxes = false;
        bool ended = false;
    };
    std::unordered_map<std::string, Seen> seen;
    QSet<QByteArray> older; // runs met only past the window
    qint64 windowBytes = 0;
    bool windowDone = false;
    int looking = 0; // runs whose beginning is still looked for
    const qint64 consumed =
        linesFromEnd(fd.get(), qint64(st.st_size), [&](QByteArrayView line, bool overlong, qint64 readSoFar) {
            const bool ours = !overlong && reader.Read(line) == JournalLineReader::Kind::Line
                && reader.Event() != JournalEvent::Other;
            // The window counts the journal's own lines: junk (a huge field)
            // pushes nothing out of it, only the cap on reading stops there.
            if (ours)
                windowBytes += line.size() + 1;
            const bool inWindow = windowBytes <= kTailWindowBytes && readSoFar <= kTailCapBytes;
            if (!inWindow && !windowDone) {
                windowDone = true;
                for (const auto& [run, met] : seen)
                    looking += met.boxes && !met.begun && !met.ended;
            }
            // Past the window: only the lines of runs met there whose
            // beginning is still ahead, and the stops (to tell the latest
            // stop of a group).
            if (!inWindow && (looking == 0 || readSoFar > kTailCapBytes))
                return false;
            if (!ours)
                return true;
            const JournalEvent event = reader.Event();
            const std::string run(reader.Run().data(), size_t(reader.Run().size()));
            auto it = seen.find(run);
            if (inWindow) {
                if (it == seen.end())
                    it = seen.emplace(run, Seen{}).first;
                it->second.boxes |= IsGroupEvent(event);
                it->second.ended |= event == JournalEvent::Close || event == JournalEvent::Lost;
            } else if (it == seen.end() || it->second.begun || !it->second.boxes || it->second.ended) {
                if (event != JournalEvent::Stop)
                    return true;
                older.insert(QByteArray::fromStdString(run));
                lines.append(line.toByteArray());
                return true;
            }
            if (event == JournalEvent::Open && !it->second.begun) {
                it->second.begun = true;
                if (!inWindow)
                    --looking;
            }
            lines.append(line.toByteArray());
            return true;
        });
    bytesRead += consumed;
    // Runs not read whole are never offered: those met only past the window,
    // and those whose beginning lay beyond what is read.
    for (const QByteArray& run : older)
        partial.insert(QString::fromLatin1(run));
    for (const auto& [run, met] : seen)
        if (!met.begun)
            partial.insert(QString::fromStdString(run));
    qsizetype total = header.size() + 1;
    for (const QByteArray& l : lines)
        total += l.size() + 1;
    QByteArray data;
    data.reserve(total);
    if (!header.isEmpty())
        data += header + '\n';
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        data += *it;
        data += '\n';
    }
    return data;
}

} // namespace

QString JournalFileNameFor(const QString& iniFileName)
{
    const qsizetype slash = iniFileName.lastIndexOf(u'/');
    return iniFileName.left(slash + 1) + QStringLiteral("timer-journal.csv");
}

QString EarlierJournalFileNameFor(const QString& journalFileName)
{
    const qsizetype slash = journalFileName.lastIndexOf(u'/');
    const QString earlier = journalFileName.left(slash + 1) + QStringLiteral("timer-log.csv");
    return earlier == journalFileName ? QString() : earlier;
}

QString BoardIdFileFor(const QString& journalFileName)
{
    return journalFileName.left(journalFileName.lastIndexOf(u'/') + 1) + QLatin1String(kBoardIdFileName);
}

// --- reading ---------------------------------------------------------------

JournalReading ReadJournal(const QByteArray& data)
{
    JournalReading reading;
    Replay(reading).text(data);
    return reading;
}

JournalReading ReadJournalFile(const QString& fileName)
{
    // The whole history, read in blocks: only a regular file, and a line
    // longer than a journal writes is dropped as it is met, never held.
    struct stat st { };
    const Fd fd = openForReading(fileName, st);
    if (!fd)
        return {};
    QByteArray kept;
    QByteArray line;
    bool overlong = false;
    int dropped = 0;
    qint64 consumed = 0;
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        consumed += n;
        QByteArrayView b(block.constData(), n);
        while (!b.isEmpty()) {
            const qsizetype nl = b.indexOf('\n');
            const QByteArrayView piece = nl < 0 ? b : b.first(nl + 1);
            if (!overlong)
                line += piece;
            if (line.size() > kMaxJournalLineBytes + 1) {
                overlong = true;
                line.clear();
            }
            if (nl >= 0) {
                if (!overlong)
                    kept += line;
                dropped += overlong;
                line.clear();
                overlong = false;
            }
            b = b.sliced(piece.size());
        }
    }
    JournalReading reading = ReadJournal(kept);
    reading.bytesRead = consumed;
    reading.badLines += dropped;
    return reading;
}

JournalReading ReadJournalTail(const QString& journalFileName)
{
    JournalReading reading;
    Replay replay(reading);
    for (const QString& file : {EarlierJournalFileNameFor(journalFileName), journalFileName})
        if (!file.isEmpty())
            replay.text(tailOf(file, reading.partial, reading.bytesRead));
    return reading;
}

std::optional<JournalRun> RunToRestore(const JournalReading& reading, const SystemInfo& system)
{
    const auto entryOf = [&reading](const JournalRun::Line& line) {
        JournalLineReader reader(reading.columns.at(line.columns));
        reader.Read(line.text);
        return reader.Entry();
    };
    for (qsizetype i = reading.runs.size() - 1; i >= 0; --i) {
        const JournalRun& r = reading.runs[i];
        if (r.closed || r.lost || r.groupCount == 0 || reading.offered.contains(r.run)
            || reading.partial.contains(r.run))
            continue;
        if (system.processAlive(r.pid, r.pidStart, r.boot))
            continue; // another copy of the program, still running
        if (const auto claim = reading.claims.constFind(r.run);
            claim != reading.claims.constEnd() && system.processAlive(claim->pid, claim->pidStart, claim->boot))
            continue; // another copy offers it right now
        JournalRun offer = r;
        offer.boxLines.clear(); // they point into the reading
        for (const JournalRun::Line& line : r.boxLines)
            if (!line.text.isEmpty())
                offer.groups.append(entryOf(line).group);
        for (const qint32 group : reading.stopOrder) {
            const auto& [run, line] = reading.latestStop.value(group);
            if (run == i)
                offer.latestStops.append({group, FormatTime(entryOf(line).group.seconds)});
        }
        return offer;
    }
    return std::nullopt;
}

CountStart CountStartNow(const Group& group, const QString& groupBoot, const QString& bootNow, qint64 steadyNowNs,
                         qint64 wallNowMs)
{
    if (!groupBoot.isEmpty() && groupBoot == bootNow)
        return {std::min(group.startNs, steadyNowNs), group.crossedRestart};
    // The steady clock began again with the machine: count from the wall
    // clock (never from a moment after now).
    const qint64 sinceMs =
        group.started.isValid() ? std::clamp<qint64>(wallNowMs - group.started.ms, 0, kMaxElapsedMs) : 0;
    return {steadyNowNs - sinceMs * kMsNs, true};
}

// --- writing ---------------------------------------------------------------

Journal::Journal(QString fileName, Clock& clock, SystemInfo& system)
    : m_fileName(std::move(fileName)), m_clock(clock), m_system(system)
{
    const quint64 r = QRandomGenerator::system()->generate64();
    m_run = QString::number(r & 0xFFFFFFFFFFFFull, 16).rightJustified(12, u'0');
    m_boot = m_system.bootId();
    m_pid = m_system.processId();
    m_pidStart = m_system.processStart(m_pid);
}

JournalEntry Journal::entry(JournalEvent event) const
{
    JournalEntry e;
    e.time = WallTime::of(m_system.wallNow());
    e.run = m_run;
    e.event = event;
    e.boot = m_boot;
    e.steadyNs = m_clock.nowNs();
    e.pid = m_pid;
    e.pidStart = m_pidStart;
    return e;
}

JournalEntry Journal::entry(JournalEvent event, const Group& group) const
{
    return withGroup(entry(event), event, group);
}

JournalEntry Journal::withGroup(JournalEntry e, JournalEvent event, const Group& group)
{
    e.event = event;
    e.group = group;
    Group& g = e.group;
    const qint64 counted = std::max<qint64>(0, (e.steadyNs - g.startNs) / kMsNs); // running: since its start
    if (event == JournalEvent::Start || (event == JournalEvent::Restore && g.state == GroupState::Running)) {
        e.elapsedMs = counted;
        if (!g.started.isValid())
            g.started = {e.time.ms - e.elapsedMs, e.time.offsetSec};
    } else if (event == JournalEvent::Stop) {
        e.elapsedMs = counted;
        if (!g.stopped.isValid())
            g.stopped = e.time;
    }
    return e;
}

void Journal::write(const QList<JournalEntry>& entries)
{
    if (m_failed) {
        // Whatever follows a refused write would tell a wrong story: mark the
        // run lost as soon as the file takes a line again, and keep nothing more.
        if (!m_lostMarked) {
            try {
                Append(m_fileName, {entry(JournalEvent::Lost)});
                m_lostMarked = true;
            } catch (const Exception&) {
            }
        }
        return;
    }
    try {
        Append(m_fileName, entries);
        if (!m_keepLock)
            m_keepLock.emplace(m_fileName); // its folder exists now
    } catch (const Exception& e) {
        m_failed = true;
        if (OnFailure)
            OnFailure(e.message());
    }
}

void Journal::Append(const QString& fileName, const QList<JournalEntry>& entries)
{
    FileLock lock(fileName);
    const QByteArray path = EncodeFileName(fileName);
    const qsizetype slash = path.lastIndexOf('/');
    const Fd home = OpenFolder(slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash));
    struct stat folder { };
    if (!home || ::fstat(home.get(), &folder) != 0)
        durable::refuse(fileName);
    // Nothing that blocks (a FIFO at the name), only a regular file; in
    // someone else's folder no link is followed and only a file its owner
    // could change is changed; what a root run makes there is the owner's.
    const int noFollow = fileowner::Foreign(folder) ? O_NOFOLLOW : 0;
    const int fd = ::openat(home.get(), path.mid(slash + 1).constData(),
                            O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow, 0644);
    if (fd < 0)
        durable::refuse(fileName);
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !fileowner::MayChange(st, folder)) {
        ::close(fd);
        durable::refuse(fileName);
    }
    fileowner::HandToOwner(fd, st, folder);
    QByteArray out;
    std::shared_ptr<const JournalColumns> columns = JournalColumns::Own();
    if (st.st_size == 0) {
        out = JournalHeader();
    } else {
        // The lines go in the columns the journal names.
        columns = columnsOf(fd, st);
        // A line torn by an earlier crash stays on its own line.
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            out += '\n';
    }
    for (const JournalEntry& e : entries)
        AppendJournalLine(out, e, *columns);
    if (!durable::appendAll(fd, out)) {
        // Take back a part-written line, so the next one starts clean (if
        // even that fails, the next append starts on a line of its own).
        const bool takenBack = ::ftruncate(fd, st.st_size) == 0;
        Q_UNUSED(takenBack);
        ::close(fd);
        durable::refuse(fileName);
    }
    const bool flushed = durable::flushData(fd);
    ::close(fd);
    if (!flushed)
        durable::refuse(fileName);
    if (st.st_size == 0)
        durable::flushFolderOf(path); // a new file: its name lasts as its lines do
}

void Journal::Opened(const QString& decision, const QList<Group>& restored)
{
    JournalEntry open = entry(JournalEvent::Open);
    open.note = decision;
    QList<JournalEntry> lines{open};
    for (const Group& g : restored)
        lines.append(entry(JournalEvent::Restore, g));
    write(lines);
}

void Journal::Added(const Group& group)
{
    write({entry(JournalEvent::Add, group)});
}

void Journal::Started(const Group& group)
{
    write({entry(JournalEvent::Start, group)});
}

void Journal::Stopped(const Group& group)
{
    write({entry(JournalEvent::Stop, group)});
}

void Journal::Renumbered(const Group& group)
{
    write({entry(JournalEvent::Renumber, group)});
}

void Journal::Hidden(const Group& group)
{
    write({entry(JournalEvent::Hide, group)});
}

void Journal::Together(const QList<std::pair<JournalEvent, Group>>& events)
{
    if (events.isEmpty())
        return;
    const JournalEntry base = entry(JournalEvent::Other);
    QList<JournalEntry> lines;
    for (const auto& [event, group] : events)
        lines.append(withGroup(base, event, group));
    write(lines);
}

void Journal::Closed()
{
    write({entry(JournalEvent::Close)});
}

void Journal::NewContest(const QString& name)
{
    JournalEntry e = entry(JournalEvent::Contest);
    e.note = m_factNote;
    e.group.name = name;
    write({e});
}

void Journal::RenameContest(int contest, const QString& name)
{
    if (contest < 0)
        return;
    JournalEntry e = entry(JournalEvent::Rename);
    e.note = m_factNote;
    e.contest = contest + 1;
    e.group.name = name;
    write({e});
}

void Journal::DeleteContest(int contest)
{
    if (contest < 0)
        return;
    JournalEntry e = entry(JournalEvent::Delete);
    e.note = m_factNote;
    e.contest = contest + 1;
    write({e});
}

void Journal::NameTeams(const QList<std::pair<qint32, QString>>& teams)
{
    QList<JournalEntry> lines;
    for (const auto& [number, name] : teams) {
        JournalEntry e = entry(JournalEvent::Team);
        e.note = m_factNote;
        e.group.number = number;
        e.group.name = name;
        lines.append(e);
    }
    if (!lines.isEmpty())
        write(lines);
}

void Journal::SetLimit(qint64 limitMs)
{
    JournalEntry e = entry(JournalEvent::Limit);
    e.note = m_factNote;
    e.limitMs = qMax<qint64>(0, limitMs);
    write({e});
}

void Journal::Offered(const QString& run)
{
    JournalEntry offer = entry(JournalEvent::Offer);
    offer.note = run;
    write({offer});
}

std::optional<JournalRun> Journal::ClaimRunToRestore()
{
    try {
        const FileLock lock(m_fileName);
        std::optional<JournalRun> run = RunToRestore(ReadJournalTail(m_fileName), m_system);
        if (run)
            Offered(run->run);
        return run;
    } catch (const WriteError&) {
        return std::nullopt; // the lock cannot be had: offered at a later start
    }
}
