#pragma once
// A settings file in the classic INI form: [section] headers followed by
// key=value lines. Every read and every write goes to the file at once;
// nothing of its contents is kept in memory.
//
// Names: the file name is the system's bytes carried in a QString (see
// FileName.h); it must be absolute, so the current directory never plays a
// part. A name of any length works.
//
// Reading: only a regular file of at most MaxFileBytes is read; a missing
// file, a folder, FIFO, device or socket at that name, or a larger file,
// gives the defaults at once. A leading UTF-8 byte-order mark is skipped;
// CR LF, LF and a lone CR all end a line. Section and key names match
// without regard to ASCII case, with blanks around them ignored; the first
// matching section and key win. A value is what follows the first "=",
// trimmed, with one pair of matching quotes removed, and at most 2047 bytes.
//
// Writing changes only the line concerned and keeps every other byte
// (the byte-order mark too); new lines take the file's own line ending.
// Each write holds the lock of the file's folder (FileLock) from its read
// to its replace, so two copies of the program never lose each other's
// lines; a write that cannot get the lock in time is refused. Through any
// chain of symbolic links the final target is what gets replaced. The new
// content goes to a temporary file in the same folder, flushed, given the
// old file's owner, group, mode and extended attributes (its access control
// list among them), and renamed over the old file, so a
// crash leaves the old or the new file; temporary files that a crash left
// behind are removed by the next write, under the lock. Where the folder
// takes no new files but the file may be written (or the owner or access
// list could not be kept), the file is rewritten where it stands instead: only the bytes from
// the first change on are written, and nothing is cut off before all of
// them are; this one case is not atomic.
//
// A write of the value already there leaves the file's bytes and time
// untouched, but is refused like any other write when the file could not
// be written. A refused write leaves the file as it was and raises
// WriteError "Unable to write to <file name>".
#include <QString>

class IniFile {
public:
    explicit IniFile(QString fileName);
    // While fileName does not exist, reads come from siteFileName, and the
    // first write starts from a copy of it, so nothing in it is lost. That
    // write also creates fileName's folder when it is missing.
    IniFile(QString fileName, QString siteFileName);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal after $, x, X, 0x or 0X; anything else gives the default.
    qint32 ReadInteger(const QString& section, const QString& key, qint32 defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint32 value);

    // How long a write waits for another copy of the program to finish its own.
    void SetLockTimeoutMs(int ms) { m_lockTimeoutMs = ms; }

    // A file larger than this is no settings file: defaults, and writes refused.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

private:
    [[noreturn]] void fail() const;
    QByteArray currentBytes() const;
    void removeLeftovers() const;

    QString m_fileName;
    QString m_siteFileName;
    int m_lockTimeoutMs;
    mutable bool m_leftoversChecked = false;
};
