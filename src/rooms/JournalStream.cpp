/*
 * Turns the journal file into events for the contest server, using two cursors over one
 * descriptor. m_count reads ahead and counts the file's lines; m_send trails behind it and turns
 * lines into events. Refresh must run before Next. On a new, replaced or shortened file, Refresh
 * reopens it, resets both cursors, scans the whole file for the last contest line and places
 * m_send there; otherwise it only counts appended lines. Next never reads past m_count, and
 * m_unread rises in Refresh and falls in Next.
 */
#include "rooms/JournalStream.h"

#include "system/FileName.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// 256 KiB: the size of each pread, and also the longest line readLines hands over whole.
constexpr qsizetype kBlock = 256 << 10;

// A column name is 1 to 32 characters long. It starts with a lowercase letter, followed only by
// lowercase letters, digits or underscores.
bool isName(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > 32 || name[0] < 'a' || name[0] > 'z')
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The column names of the program's own header, without its last byte. Both cursors use them until
// the file's own header line replaces them.
QList<QByteArray> ownNames()
{
    const QByteArray header = JournalHeader();
    return JournalStream::HeaderNames(QByteArrayView(header).chopped(1));
}
} // namespace

JournalStream::JournalStream(QString fileName) : m_fileName(std::move(fileName))
{
    m_send.names = m_count.names = ownNames();
}

JournalStream::~JournalStream()
{
    close();
}

// Splits the line on commas and stops at the first field equal to "check", returning the names
// before it. "time,run,event,check" gives {time, run, event}. A line with no check field, such as
// "a,b", gives an empty list.
QList<QByteArray> JournalStream::HeaderNames(QByteArrayView line)
{
    QList<QByteArray> names;
    for (qsizetype from = 0; from <= line.size();) {
        qsizetype comma = line.indexOf(',', from);
        if (comma < 0)
            comma = line.size();
        const QByteArrayView name = line.sliced(from, comma - from);
        from = comma + 1;
        if (name == "check")
            return names;
        names.append(name.toByteArray());
    }
    return {};
}

// The field after the last comma is left out. The fields before it are named by position from
// names; fields past names are named only in the name=value form, and an "=x" with nothing before
// the sign stays unnamed. With names {time, event}, the line "12,start,team=7,abc" gives
// {"time":"12","event":"start","team":"7"}.
QByteArray JournalStream::ColumnsJson(QByteArrayView line, const QList<QByteArray>& names, QByteArray* event)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype lastComma = line.lastIndexOf(',');
    const QByteArrayView body = lastComma < 0 ? line : line.first(lastComma);
    QJsonObject columns;
    qsizetype k = 0;
    for (qsizetype from = 0; from <= body.size(); ++k) {
        qsizetype comma = body.indexOf(',', from);
        if (comma < 0)
            comma = body.size();
        QByteArrayView field = body.sliced(from, comma - from);
        from = comma + 1;
        QByteArrayView name;
        if (k < names.size()) {
            name = names[k];
        } else if (const qsizetype eq = field.indexOf('='); eq > 0) {
            name = field.first(eq);
            field = field.sliced(eq + 1);
        }
        if (field.isEmpty() || !isName(name))
            continue;
        const QString key = QString::fromLatin1(name);
        if (!columns.contains(key)) // named by the journal: its own field counts
            columns.insert(key, QString::fromLatin1(field));
    }
    // event is empty when the line has no non-empty "event" column.
    if (event)
        *event = columns.value(QLatin1String("event")).toString().toLatin1();
    return QJsonDocument(columns).toJson(QJsonDocument::Compact);
}

void JournalStream::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Resets both cursors to the file's start with the program's own names and clears the unread
// count. m_starts records each restart.
void JournalStream::restart()
{
    m_send = Cursor();
    m_send.names = ownNames();
    m_count = m_send;
    m_unread = 0;
    ++m_starts;
}

// Keeps the device and inode numbers, so that Refresh can tell when the path names another file. A
// path that is not a regular file leaves m_fd at -1.
void JournalStream::open()
{
    close();
    const int fd = ::open(EncodeFileName(m_fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
}

// Each pass preads one block at cursor.pos and hands every complete line over without its newline.
// cursor.pos moves past a line only after take accepts it, so a refused line is read again by the
// next call. A trailing part line is left for a later call, once its newline is written.
template <class Take>
void JournalStream::readLines(Cursor& cursor, Take take)
{
    for (;;) {
        m_buffer.resize(kBlock);
        const ssize_t n = ::pread(m_fd, m_buffer.data(), size_t(kBlock), off_t(cursor.pos));
        // A pread interrupted by a signal is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const qint64 base = cursor.pos;
        const char* const begin = m_buffer.constData();
        const char* p = begin;
        const char* const end = begin + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl) {
                if (p == begin) {
                    // A line longer than a block is no line of the journal:
                    // passed over up to its end.
                    if (n < kBlock)
                        return; // still being written
                    cursor.pos += n;
                    goto nextBlock;
                }
                break;
            }
            {
                const QByteArrayView line(p, nl - p);
                const qint64 at = base + (p - begin);
                if (!take(at, line))
                    return;
                p = nl + 1;
                cursor.pos = at + line.size() + 1;
            }
        }
        // A short read that ended exactly on a newline means the file is at its end for now. A
        // full block goes round to read from the first byte not yet handed over.
        if (n < kBlock && p == end)
            return;
    nextBlock:;
    }
}

bool JournalStream::Refresh()
{
    struct stat st { };
    // The path is checked by name on every call, so a file removed or replaced under the open
    // descriptor is noticed.
    const bool exists = ::stat(EncodeFileName(m_fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (!exists) {
        close();
        return false;
    }
    // A shrunken file also restarts the stream: with 5000 bytes counted and a file now 3000 bytes
    // long, the stream reopens and reads from 0.
    if (m_fd < 0 || st.st_dev != m_dev || st.st_ino != m_ino || st.st_size < m_count.pos) {
        open();
        if (m_fd < 0)
            return false;
        restart();
        // The whole file, once: where the current contest begins, and how
        // many lines follow it.
        Cursor start = m_count;
        qint64 counted = 0;
        readLines(m_count, [&](qint64 at, QByteArrayView line) {
            const JournalLineReader::Kind kind = m_count.reader.Read(line);
            if (kind == JournalLineReader::Kind::Header) {
                // A header line replaces the names when it names columns, or when it begins with
                // "check", which legitimately names none.
                if (QList<QByteArray> names = HeaderNames(line); !names.isEmpty() || line.startsWith("check"))
                    m_count.names = std::move(names);
            } else if (kind == JournalLineReader::Kind::Line) {
                if (m_count.reader.Event() == JournalEvent::Contest) {
                    start = m_count;
                    start.pos = at;
                    counted = 0;
                }
                ++m_count.counts[m_count.reader.Run().toByteArray()];
                ++counted;
            }
            return true;
        });
        m_send = start;
        m_unread = counted;
        return true;
    }
    // Only lines after the previous count are read here. Each journal line read adds one to the
    // unread count.
    readLines(m_count, [&](qint64, QByteArrayView line) {
        const JournalLineReader::Kind kind = m_count.reader.Read(line);
        if (kind == JournalLineReader::Kind::Line)
            ++m_unread;
        return true;
    });
    return true;
}

// Stops at the first line m_count has not reached, after max events, or once bytes reaches
// maxBytes. The byte check comes before each line, so the last event may carry the total past
// maxBytes. Returns nothing when no file is open or max is 0 or less.
QList<OutgoingEvent> JournalStream::Next(int max, qsizetype maxBytes)
{
    QList<OutgoingEvent> out;
    if (m_fd < 0 || max <= 0)
        return out;
    qsizetype bytes = 0;
    readLines(m_send, [&](qint64 at, QByteArrayView line) {
        if (at >= m_count.pos)
            return false; // not counted yet: the next Refresh first
        if (out.size() >= max || bytes >= maxBytes)
            return false;
        const JournalLineReader::Kind kind = m_send.reader.Read(line);
        if (kind == JournalLineReader::Kind::Header) {
            if (QList<QByteArray> names = HeaderNames(line); !names.isEmpty() || line.startsWith("check"))
                m_send.names = std::move(names);
        } else if (kind == JournalLineReader::Kind::Line) {
            OutgoingEvent e;
            e.run = m_send.reader.Run().toByteArray();
            // seq is the run's previous count plus one: the third line of run R gets seq 3.
            e.seq = ++m_send.counts[e.run];
            e.columns = ColumnsJson(line, m_send.names, &e.event);
            bytes += e.columns.size();
            out.append(std::move(e));
            --m_unread;
        }
        return true;
    });
    return out;
}
