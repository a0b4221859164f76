#pragma once
// The lines of the local journal as the contest server gets them: each with
// its identity (its run, its place among the lines of its run) and its
// columns by name, as the journal's first line names them (a column this
// program does not know is carried as it is).
//
// What is sent begins at the current contest: the journal's last "contest"
// line, or its beginning. Finding it reads the whole journal once (on the
// sender's thread); then the stream follows the file as the board appends
// to it, whole lines only, and starts over when the file is replaced or
// becomes shorter.
#include "journal/JournalFormat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <sys/types.h>

struct OutgoingEvent {
    QByteArray run;
    qint64 seq = 0; // 1-based place among the run's lines
    QByteArray event;
    QByteArray columns; // a JSON object of texts: the columns by name
};

class JournalStream {
public:
    explicit JournalStream(QString fileName);
    ~JournalStream();
    JournalStream(const JournalStream&) = delete;
    JournalStream& operator=(const JournalStream&) = delete;

    // Catches up with the file: opens it when it appears, starts over when
    // it was replaced or cut, and counts the lines it gained. False while
    // there is no journal to read (none yet, or not a regular file).
    bool Refresh();
    // Up to max events (and about maxBytes of columns) from where the last
    // call stopped, in the journal's order.
    QList<OutgoingEvent> Next(int max, qsizetype maxBytes = 4 << 20);
    // Lines counted in the file and not yet given by Next.
    qint64 Unread() const { return m_unread; }
    // How many times the stream started over from the file's beginning.
    int Starts() const { return m_starts; }

    // The columns of a journal line by name, as a JSON object (names of
    // the first line for its fields, name=value for those after them);
    // fields empty are left out. event: the line's event word.
    static QByteArray ColumnsJson(QByteArrayView line, const QList<QByteArray>& names, QByteArray* event = nullptr);
    // The names of a journal's first line, before "check"; empty when line
    // names no columns.
    static QList<QByteArray> HeaderNames(QByteArrayView line);

private:
    // One reading position in the file and the state of the lines before it.
    struct Cursor {
        qint64 pos = 0;
        JournalLineReader reader;
        QList<QByteArray> names;
        QHash<QByteArray, qint64> counts; // per run: its lines so far
    };
    void open();
    void close();
    void restart();
    // Reads whole lines from cursor on; calls take(offset, line) for each
    // until it returns false or the file ends.
    template <class Take>
    void readLines(Cursor& cursor, Take take);

    QString m_fileName;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    Cursor m_send;  // the next line to give
    Cursor m_count; // how far the file has been counted
    qint64 m_unread = 0;
    int m_starts = 0;
    QByteArray m_buffer;
};
