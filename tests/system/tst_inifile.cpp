/*
 * Exercises IniFile against real files: how values are parsed, how one write edits the bytes while
 * keeping line endings, byte-order marks and foreign bytes, and how that write reaches the disk. A
 * write either succeeds or throws WriteError naming the file, leaving the file's bytes and
 * existence as they were, which expectRefused checks. Many cases compare inodes to tell a replaced
 * file from one rewritten in place. Cases that need another user or a second writer at the same
 * time start HelperProcess commands, some only as root. One QTemporaryDir serves the whole class,
 * and init deletes timer.ini before each test function.
 */
#include "common/Errors.h"
#include "support/HelperProcess.h"
#include "system/FileName.h"
#include "system/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>

namespace {
QByteArray readAll(const QString& path)
{
    // A missing or unreadable file reads as an empty array, so callers can compare it with
    // expected bytes without first checking that it exists.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // QVERIFY inside this helper records the failure and returns from writeAll only; the calling
    // test carries on and fails at its own comparison.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

ino_t inode(const QString& path)
{
    // The result of stat is not checked: a path that cannot be stat'ed leaves the zero-filled
    // struct, so the inode reads as 0.
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

mode_t mode(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    // Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits, so
    // the result compares directly with octal literals such as 0640.
    return st.st_mode & 07777;
}

// A write that must be refused: the error names the file, which keeps its bytes.
void expectRefused(IniFile& ini, const QString& section, const QString& key, const QString& value)
{
    // Content and existence are taken before the write because a refused write must leave both as
    // they were, and that includes not creating a missing file.
    const QByteArray before = readAll(ini.FileName());
    const bool existed = QFile::exists(ini.FileName());
    try {
        ini.WriteString(section, key, value);
        // QFAIL returns from this helper, so the checks below run only after a refusal.
        QFAIL("the write was not refused");
    } catch (const WriteError& e) {
        // Only WriteError is caught; any other exception escapes to the test framework and fails
        // the test there.
        QCOMPARE(e.message(), "Unable to write to " + ini.FileName());
    }
    QCOMPARE(QFile::exists(ini.FileName()), existed);
    QCOMPARE(readAll(ini.FileName()), before);
}

struct stat statOf(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList filesIn(const QString& folder)
{
    // Hidden and System are included so that leftover temporary copies, FIFOs, sockets and broken
    // links are counted, while folders are left out.
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
}

const QByteArray kGbk = "\xbc\xc6\xca\xb1"; // GBK bytes of a Chinese word

// Removes a folder tree of any depth, one folder at a time.
void removeTree(int parent, const char* name)
{
    // Works relative to descriptors so no full path is ever built, which the 5,800-byte folder
    // case needs. O_NOFOLLOW keeps a link from being entered. Inside, each entry is first unlinked
    // as a file, and an entry that will not unlink is taken to be a folder and recursed into.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            while (const dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    if (::unlinkat(fd, e->d_name, 0) != 0)
                        removeTree(fd, e->d_name);
            }
            ::closedir(d);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}
void removeTree(const QByteArray& parent, const QByteArray& name)
{
    // Opens the parent as an O_PATH handle so the recursion starts from a descriptor rather than
    // from a long path.
    const int fd = ::open(parent.constData(), O_PATH | O_DIRECTORY);
    removeTree(fd, name.constData());
    ::close(fd);
}
} // namespace

// Each test works in the shared dir, or in its own QTemporaryDir when it changes permissions or
// owners. path() is the one file most tests use.
class IniFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath("timer.ini"); }

private slots:
    void init() { QFile::remove(path()); }

    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");
        // The colour as a signed int: 0xFF00000F wraps to -16777201, the value the decimal row
        // spells out, and every hex form must give the same number.
        const int face = int(0xFF00000Fu);
        QTest::newRow("decimal system colour") << QByteArray("[SYS]\r\nBackColor=-16777201\r\n") << "BackColor" << face;
        QTest::newRow("$ form") << QByteArray("[SYS]\r\nBackColor=$FF00000F\r\n") << "BackColor" << face;
        QTest::newRow("0x form lower") << QByteArray("[SYS]\r\nBackColor=0xff00000f\r\n") << "BackColor" << face;
        QTest::newRow("0X form") << QByteArray("[SYS]\r\nBackColor=0XFF00000F\r\n") << "BackColor" << face;
        QTest::newRow("leading zeros, 8 significant")
            << QByteArray("[SYS]\r\nBackColor=$00FF00000F\r\n") << "BackColor" << face;
        // Rows that expect -1 get back the default passed at the read. Nine significant hex digits
        // overflow 32 bits even though leading zeros are allowed, as do 2147483648, an empty
        // value, a word and a value with a second '='.
        QTest::newRow("9 significant hex digits")
            << QByteArray("[SYS]\r\nBackColor=$1FF00000F\r\n") << "BackColor" << -1;
        QTest::newRow("empty value") << QByteArray("[SYS]\r\nLineColor=\r\n") << "LineColor" << -1;
        QTest::newRow("a word") << QByteArray("[SYS]\r\nLineColor=green\r\n") << "LineColor" << -1;
        QTest::newRow("too large") << QByteArray("[SYS]\r\nLineColor=2147483648\r\n") << "LineColor" << -1;
        // -2147483648 is the lowest int and is still accepted, unlike 2147483648 one row up.
        QTest::newRow("smallest") << QByteArray("[SYS]\r\nLineColor=-2147483648\r\n") << "LineColor"
                                  << int(0x80000000u);
        QTest::newRow("blanks around") << QByteArray("[SYS]\r\n  LineColor  =  255  \r\n") << "LineColor" << 255;
        QTest::newRow("quoted") << QByteArray("[SYS]\r\nLineColor=\"255\"\r\n") << "LineColor" << 255;
        QTest::newRow("single-quoted") << QByteArray("[SYS]\r\nLineColor='255'\r\n") << "LineColor" << 255;
        QTest::newRow("lower-case section") << QByteArray("[sys]\r\nLineColor=7\r\n") << "LineColor" << 7;
        QTest::newRow("lower-case key") << QByteArray("[SYS]\r\nlinecolor=7\r\n") << "LineColor" << 7;
        QTest::newRow("blanks in header") << QByteArray("[ SYS ]\r\nLineColor=7\r\n") << "LineColor" << 7;
        QTest::newRow("LF endings") << QByteArray("[Other]\nLineColor=1\n[SYS]\nLineColor=7\n") << "LineColor" << 7;
        // Duplicates resolve to the first occurrence: the first key line wins, and only the first
        // [SYS] section is searched, so a key in a repeated section is not found.
        QTest::newRow("first key wins") << QByteArray("[SYS]\r\nLineColor=7\r\nLineColor=8\r\n") << "LineColor" << 7;
        QTest::newRow("first section wins")
            << QByteArray("[SYS]\r\nA=1\r\n[SYS]\r\nLineColor=8\r\n") << "LineColor" << -1;
        QTest::newRow("key in another section") << QByteArray("[Timer]\r\nLineColor=8\r\n") << "LineColor" << -1;
        QTest::newRow("no section") << QByteArray("LineColor=8\r\n") << "LineColor" << -1;
        QTest::newRow("value with =") << QByteArray("[SYS]\r\nLineColor=1=2\r\n") << "LineColor" << -1;
        QTest::newRow("no final line break") << QByteArray("[SYS]\r\nLineColor=9") << "LineColor" << 9;
        // Non-UTF-8 bytes before the first section and in a comment line must not disturb parsing.
        QTest::newRow("GBK comment around")
            << (kGbk + "\r\n[SYS]\r\n;" + kGbk + "\r\nLineColor=9\r\n") << "LineColor" << 9;
        QTest::newRow("empty file") << QByteArray() << "LineColor" << -1;
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBF[SYS]\r\nLineColor=7\r\n") << "LineColor" << 7;
        // A lone CR ends a line on its own, even mixed in one file with CR LF and LF.
        QTest::newRow("lone CR endings") << QByteArray("[Other]\rLineColor=1\r[SYS]\rLineColor=7\r") << "LineColor"
                                         << 7;
        QTest::newRow("lone CR, key after a CR LF line")
            << QByteArray("[SYS]\r\nA=1\rLineColor=7\n") << "LineColor" << 7;
    }
    void readInteger()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(int, expected);
        writeAll(path(), file);
        const IniFile ini(path());
        // -1 as the default lets the rows that refuse a value be told apart from those that parse
        // one.
        QCOMPARE(ini.ReadInteger("SYS", key, -1), expected);
    }

    void readingAMissingFileGivesTheDefaultAndCreatesNothing()
    {
        const IniFile ini(path());
        // Reading must never create the file; only a write may.
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 65280), 65280);
        QCOMPARE(ini.ReadString("Timer", "7", "none"), QString("none"));
        QVERIFY(!QFile::exists(path()));
    }

    void readValueIsCutAt2047Bytes()
    {
        writeAll(path(), "[Timer]\r\n1=" + QByteArray(3000, 'a') + "\r\n");
        // A value longer than 2047 bytes is cut on reading, not refused: 3000 bytes come back as
        // 2047.
        QCOMPARE(IniFile(path()).ReadString("Timer", "1", "").size(), 2047);
    }

    // Rows give the whole file before and after one WriteString. A replaced line keeps its place
    // and ending. A new key goes after the last line of its section, before the blank lines that
    // close it. A new section goes at the end, and a last line without a break gets one first. New
    // lines take the break style the file already uses, or CR LF when there is none.
    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << "Timer"
                                  << "7"
                                  << "12:05" << QByteArray("[Timer]\r\n7=12:05\r\n");
        QTest::newRow("new section at the end")
            << QByteArray("[SYS]\r\nWaitColor=0\r\n") << "Timer"
            << "7"
            << "12:05" << QByteArray("[SYS]\r\nWaitColor=0\r\n[Timer]\r\n7=12:05\r\n");
        QTest::newRow("new section, no final line break")
            << QByteArray("[SYS]\r\nWaitColor=0") << "Timer"
            << "7"
            << "0:48" << QByteArray("[SYS]\r\nWaitColor=0\r\n[Timer]\r\n7=0:48\r\n");
        QTest::newRow("replace keeps the line's place and ending")
            << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n") << "Timer"
            << "7"
            << "3:10" << QByteArray("[Timer]\r\n7=3:10\r\n3=0:48\r\n");
        QTest::newRow("replace in an LF file") << QByteArray("[Timer]\n7=12:05\n3=0:48\n") << "Timer"
                                               << "7"
                                               << "3:10" << QByteArray("[Timer]\n7=3:10\n3=0:48\n");
        QTest::newRow("new key at the end of its section, before the next")
            << QByteArray("[Timer]\r\n7=12:05\r\n\r\n[Other]\r\nx=1\r\n") << "Timer"
            << "3"
            << "0:48" << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n\r\n[Other]\r\nx=1\r\n");
        QTest::newRow("new key, section is the last line without break")
            << QByteArray("[Timer]\r\n7=12:05") << "Timer"
            << "3"
            << "0:48" << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n");
        QTest::newRow("spelling of section and key kept") << QByteArray("[sys]\r\nlinecolor=1\r\n") << "SYS"
                                                          << "LineColor"
                                                          << "65280" << QByteArray("[sys]\r\nlinecolor=65280\r\n");
        QTest::newRow("other bytes kept: GBK, comments, unknown keys")
            << ("; " + kGbk + "\r\n[SYS]\r\nName=" + kGbk + "\r\nBackColor=1\r\n[Mine]\r\n" + kGbk + "=x\r\n") << "SYS"
            << "BackColor"
            << "-16777201"
            << ("; " + kGbk + "\r\n[SYS]\r\nName=" + kGbk + "\r\nBackColor=-16777201\r\n[Mine]\r\n" + kGbk + "=x\r\n");
        // Only the first of two sections with the same name is written, which matches reads that
        // stop at it.
        QTest::newRow("first of two matching sections")
            << QByteArray("[Timer]\r\n1=0:01\r\n[Timer]\r\n7=9:99\r\n") << "Timer"
            << "7"
            << "0:02" << QByteArray("[Timer]\r\n1=0:01\r\n7=0:02\r\n[Timer]\r\n7=9:99\r\n");
        QTest::newRow("byte-order mark kept, value replaced")
            << QByteArray("\xEF\xBB\xBF[SYS]\r\nBackColor=1\r\n") << "SYS"
            << "BackColor"
            << "2" << QByteArray("\xEF\xBB\xBF[SYS]\r\nBackColor=2\r\n");
        QTest::newRow("byte-order mark kept, new section")
            << QByteArray("\xEF\xBB\xBF[SYS]\r\nA=1\r\n") << "Timer"
            << "7"
            << "12:05" << QByteArray("\xEF\xBB\xBF[SYS]\r\nA=1\r\n[Timer]\r\n7=12:05\r\n");
        // A file holding nothing but the byte-order mark keeps it in front of the new section.
        QTest::newRow("nothing but a byte-order mark") << QByteArray("\xEF\xBB\xBF") << "Timer"
                                                       << "7"
                                                       << "12:05" << QByteArray("\xEF\xBB\xBF[Timer]\r\n7=12:05\r\n");
        QTest::newRow("lone CR file, value replaced") << QByteArray("[SYS]\rA=1\r[Timer]\r7=12:05\r3=0:48\r") << "Timer"
                                                      << "7"
                                                      << "3:10" << QByteArray("[SYS]\rA=1\r[Timer]\r7=3:10\r3=0:48\r");
        QTest::newRow("lone CR file, new key takes CR")
            << QByteArray("[Timer]\r7=12:05\r[SYS]\rA=1\r") << "Timer"
            << "3"
            << "0:48" << QByteArray("[Timer]\r7=12:05\r3=0:48\r[SYS]\rA=1\r");
        QTest::newRow("lone CR file, no second [SYS]") << QByteArray("[SYS]\rBackColor=1\r") << "SYS"
                                                       << "LineColor"
                                                       << "255" << QByteArray("[SYS]\rBackColor=1\rLineColor=255\r");
        QTest::newRow("LF file, new section takes LF") << QByteArray("[SYS]\nA=1") << "Timer"
                                                       << "7"
                                                       << "12:05" << QByteArray("[SYS]\nA=1\n[Timer]\n7=12:05\n");
        // Keys are matched as whole text: -3 is added beside 3, not taken as the same key.
        QTest::newRow("negative group key") << QByteArray("[Timer]\r\n3=0:01\r\n") << "Timer"
                                            << "-3"
                                            << "0:05" << QByteArray("[Timer]\r\n3=0:01\r\n-3=0:05\r\n");
    }
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // QByteArray() is null while any literal is not, so only the "new file" row starts without
        // a file.
        if (!before.isNull())
            writeAll(path(), before);
        IniFile ini(path());
        ini.WriteString(section, key, value);
        QCOMPARE(readAll(path()), after);
        // Reading back through the same object must already see the new value.
        QCOMPARE(ini.ReadString(section, key, ""), value);
    }

    void writeReplacesTheFileAtomicallyAndLeavesNoTemporary()
    {
        // The mode is set to something other than the usual default, so a replacement that did not
        // copy it would show.
        writeAll(path(), "[Timer]\r\n7=12:05\r\n");
        ::chmod(QFile::encodeName(path()).constData(), 0640);
        const ino_t old = inode(path());
        IniFile ini(path());
        ini.WriteString("Timer", "7", "3:10");
        // With a writable folder, the write makes a new file and renames it over the old one, so
        // the inode changes. It must keep mode 0640 and leave no temporary file beside it.
        QVERIFY2(inode(path()) != old, "the file was rewritten in place, not replaced");
        QCOMPARE(mode(path()), mode_t(0640));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"timer.ini"});
    }

    void writingTheValueAlreadyThereLeavesTheFileUntouched()
    {
        writeAll(path(), "[SYS]\r\nBackColor=-16777201\r\n");
        const ino_t old = inode(path());
        IniFile ini(path());
        // The value already there must not rewrite or replace the file: the inode and the bytes
        // both stay the same.
        ini.WriteInteger("SYS", "BackColor", -16777201);
        QCOMPARE(inode(path()), old);
        QCOMPARE(readAll(path()), QByteArray("[SYS]\r\nBackColor=-16777201\r\n"));
    }

    void refusedReadOnlyFile()
    {
        writeAll(path(), "[Timer]\r\n7=12:05\r\n");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        IniFile ini(path());
        expectRefused(ini, "Timer", "7", "3:10");
        // The owner's write permission is given back so the shared folder can be cleaned up.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }

    void refusedMissingDirectory()
    {
        // The folder "gone" is never made; with this one-argument constructor the write is refused
        // rather than creating it.
        IniFile ini(dir.filePath("gone/timer.ini"));
        expectRefused(ini, "Timer", "7", "3:10");
    }

    void refusedReadOnlyDirectoryWithoutTheFile()
    {
        QTemporaryDir locked;
        IniFile ini(locked.filePath("timer.ini"));
        // The folder is locked only after the IniFile is built, and unlocked at the end so
        // QTemporaryDir can remove it.
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
        expectRefused(ini, "Timer", "7", "3:10");
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void readOnlyDirectoryWithWritableFileIsRewrittenInPlace()
    {
        QTemporaryDir locked;
        const QString file = locked.filePath("timer.ini");
        writeAll(file, "[Timer]\r\n7=12:05\r\n");
        // A read-only folder cannot take a replacement file. A writable file is still changed, in
        // place.
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
        IniFile ini(file);
        ini.WriteString("Timer", "3", "0:48");
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n"));
    }

    void refusedWhenTheDiskIsFull()
    {
        // A file size limit stands in for a full disk: writes past it fail.
        const QByteArray old = "[Timer]\r\n7=12:05\r\n";
        writeAll(path(), old);
        IniFile ini(path());
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Without this, going past the limit would raise SIGXFSZ and end the test process;
        // ignoring it turns the oversized write into a failing call.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // 64 bytes fit the 18-byte file already there, but not the file with a 200-character value
        // added to it.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        expectRefused(ini, "Timer", "8", QString(200, u'9'));
        // Limit and signal handler are restored before any comparison, since a failing comparison
        // returns at once.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(readAll(path()), old);
        // No half-written temporary copy may be left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"timer.ini"});
    }

    // A CR or LF in a section, key or value would split the line and could start another section,
    // as the first row's value shows. Each one is refused.
    void refusedLineBreaks_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("value LF") << "Timer"
                                  << "7"
                                  << "1\n[SYS]";
        QTest::newRow("value CR") << "Timer"
                                  << "7"
                                  << "1\r2";
        QTest::newRow("key LF") << "Timer"
                                << "7\n8"
                                << "1";
        QTest::newRow("section LF") << "Tim\ner"
                                    << "7"
                                    << "1";
    }
    void refusedLineBreaks()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeAll(path(), "[Timer]\r\n7=12:05\r\n");
        IniFile ini(path());
        expectRefused(ini, section, key, value);
    }

    // Anything but a regular file of sane size: the defaults at once, and
    // every write refused, also one of a value that would change nothing.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("64 GB sparse file") << "sparse";
        QTest::newRow("one byte over 64 MiB") << "large";
        QTest::newRow("link loop") << "loop";
    }
    void notARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir here;
        const QString file = here.filePath("timer.ini");
        const QByteArray name = QFile::encodeName(file);
        const QByteArray head = "[SYS]\r\nLineColor=255\r\n";
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "socket") {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path is short, so one byte is kept for the terminator; the temporary path must
            // fit for bind to succeed.
            std::strncpy(addr.sun_path, name.constData(), sizeof addr.sun_path - 1);
            QCOMPARE(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(s);
        } else if (kind == "zero") {
            // /dev/zero is a character device that never reaches end of file.
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else if (kind == "loop") {
            // A link to its own name: opening it fails with too many levels of links.
            QCOMPARE(::symlink("timer.ini", name.constData()), 0);
        } else {
            writeAll(file, head);
            // truncate grows the file without writing data, so the 64 GB file takes almost no
            // disk. MaxFileBytes + 1 is one byte over the size IniFile accepts.
            const qint64 size = kind == "sparse" ? 64LL * 1000 * 1000 * 1000 : IniFile::MaxFileBytes + 1;
            QCOMPARE(::truncate(name.constData(), size), 0);
        }
        const struct stat before = statOf(file);
        IniFile ini(file);
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 65280), 65280); // at once: a FIFO would block here
        // Both a change and the value the head already holds are refused, so a refusal cannot come
        // from the value comparison alone.
        for (const QString& value : {QString("255"), QString("1")}) {
            try {
                ini.WriteString("SYS", "LineColor", value);
                QFAIL("the write was not refused");
            } catch (const WriteError& e) {
                QCOMPARE(e.message(), "Unable to write to " + file);
            }
        }
        const struct stat after = statOf(file);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        // A folder is not counted by filesIn, so that kind expects no entries. Every other kind
        // stays as the one entry, with no temporary copy beside it.
        QCOMPARE(filesIn(here.path()).size(), kind == "folder" ? 0 : 1);
    }

    // Every link of the chain stays a link; the file at its end is replaced.
    void linkChainsReplaceTheFinalTarget_data()
    {
        QTest::addColumn<QStringList>("links"); // name -> target pairs, in order of creation
        QTest::addColumn<QString>("target");
        // Each row lists link names with their targets, in pairs; a later link may point to one
        // made before it.
        QTest::newRow("two relative links") << QStringList{"mid.ini", "real.ini", "timer.ini", "mid.ini"} << "real.ini";
        QTest::newRow("link into a sub-folder, relative link there")
            << QStringList{"sub/mid.ini", "../real.ini", "timer.ini", "sub/mid.ini"} << "real.ini";
        // '@' stands for the absolute path of the temporary folder and is replaced before the link
        // is made.
        QTest::newRow("absolute link") << QStringList{"timer.ini", "@/sub/real.ini"} << "sub/real.ini";
        // The chain may end at a name that does not exist yet; the write creates the file there,
        // inside sub.
        QTest::newRow("link to a file not there yet") << QStringList{"timer.ini", "sub/new.ini"} << "sub/new.ini";
    }
    void linkChainsReplaceTheFinalTarget()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, target);
        QTemporaryDir here;
        QVERIFY(QDir(here.path()).mkdir("sub"));
        // The "not there yet" row gets no file, so the write must create it.
        if (target != "sub/new.ini")
            writeAll(here.filePath(target), "[Timer]\r\n7=12:05\r\n");
        for (qsizetype i = 0; i < links.size(); i += 2) {
            QString to = links[i + 1];
            to.replace('@', here.path());
            QCOMPARE(
                ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(here.filePath(links[i])).constData()),
                0);
        }
        IniFile ini(here.filePath("timer.ini"));
        ini.WriteString("Timer", "3", "0:48");
        QCOMPARE(ini.ReadString("Timer", "3", ""), QString("0:48"));
        // Every name made as a link must still be one. If a link were replaced by a plain file,
        // the chain would be cut and the target left stale.
        for (qsizetype i = 0; i < links.size(); i += 2)
            QVERIFY2(QFileInfo(here.filePath(links[i])).isSymLink(), qPrintable(links[i] + " is no longer a link"));
        const QByteArray expected = target == "sub/new.ini" ? QByteArray("[Timer]\r\n3=0:48\r\n")
                                                            : QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n");
        QCOMPARE(readAll(here.filePath(target)), expected);
    }

    void ownerGroupAndModeAreKept_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0640") << 0640;
        QTest::newRow("0664") << 0664;
        QTest::newRow("0600") << 0600;
    }
    // A run as root (sudo) replaces a file that belongs to someone else:
    // it stays theirs, and their next ordinary run still writes.
    void ownerGroupAndModeAreKept()
    {
        // Giving a file to another user needs root, so the test is skipped for any other user.
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QByteArray why;
        // AsUser leaves the program empty when the helper cannot run as user and group 65534, and
        // puts the reason in why.
        const HelperProcess::Options asNobody = HelperProcess::AsUser(65534, 65534, &why);
        if (asNobody.program.isEmpty())
            QSKIP(why.constData());
        QFETCH(int, mode);
        QTemporaryDir here;
        ::chmod(QFile::encodeName(here.path()).constData(), 0777);
        const QString file = here.filePath("timer.ini");
        writeAll(file, "[Timer]\r\n7=12:05\r\n");
        const QByteArray name = QFile::encodeName(file);
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        const ino_t old = inode(file);
        // Root replaces the file with a new inode, which must get back the old file's owner, group
        // and mode.
        IniFile(file).WriteString("Timer", "3", "0:48");
        const struct stat st = statOf(file);
        QVERIFY2(st.st_ino != old, "replaced, not rewritten in place");
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(st.st_mode & 07777, mode_t(mode));

        // A write run as the owner must still succeed after the replacement and add its line after
        // the one root wrote.
        HelperProcess next({"write", name, "Timer", "9", "1:00"}, asNobody);
        QCOMPARE(next.wait(), 0);
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n9=1:00\r\n"));
    }

    // Who else may write the file (its access list) and its other extended
    // attributes go with it into the replacement.
    void accessListAndAttributesAreKept()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to write as another user");
        QByteArray why;
        const HelperProcess::Options asNobody = HelperProcess::AsUser(65534, 65534, &why);
        if (asNobody.program.isEmpty())
            QSKIP(why.constData());
        QTemporaryDir here;
        ::chmod(QFile::encodeName(here.path()).constData(), 0777);
        const QString file = here.filePath("timer.ini");
        writeAll(file, "[Timer]\r\n7=12:05\r\n");
        const QByteArray name = QFile::encodeName(file);
        ::chmod(name.constData(), 0640);
        // user::rw- user:65534:rw- group::r-- mask::rw- other::---
        QByteArray acl;
        // Each entry is a two-byte tag, a two-byte permission set and a four-byte id, all in host
        // byte order. Entries that name no particular user or group use quint32(-1) as the id.
        const auto add = [&acl](quint16 tag, quint16 perm, quint32 id) {
            acl.append(reinterpret_cast<const char*>(&tag), 2);
            acl.append(reinterpret_cast<const char*>(&perm), 2);
            acl.append(reinterpret_cast<const char*>(&id), 4);
        };
        const quint32 version = 2;
        acl.append(reinterpret_cast<const char*>(&version), 4);
        add(0x01, 6, quint32(-1));
        add(0x02, 6, 65534);
        add(0x04, 4, quint32(-1));
        add(0x10, 6, quint32(-1));
        add(0x20, 0, quint32(-1));
        // Filesystems without access lists reject this attribute, and the test is skipped instead
        // of failed.
        if (::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
            QSKIP("access lists are not supported here");
        // An ordinary user attribute, to show that extended attributes other than the access list
        // are copied too.
        QCOMPARE(::setxattr(name.constData(), "user.kelvo", "kept", 4, 0), 0);
        const ino_t old = inode(file);

        IniFile(file).WriteString("Timer", "3", "0:48");
        QVERIFY(inode(file) != old);
        char value[16] = {};
        QCOMPARE(::getxattr(name.constData(), "user.kelvo", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
        // With an access list, the group bits of the mode show the mask, here rw-, so the mode
        // reads 0660 even though it was set to 0640.
        QCOMPARE(statOf(file).st_mode & 07777, mode_t(0660));
        // The user named in the access list, who is not the owner, must still be able to write the
        // replaced file.
        HelperProcess next({"write", name, "Timer", "9", "1:00"}, asNobody);
        QCOMPARE(next.wait(), 0);
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n9=1:00\r\n"));
    }

    void aFileMadeAsRootInSomeonesFolderIsTheirs()
    {
        if (::geteuid() != 0)
            QSKIP("needs root");
        QByteArray why;
        const HelperProcess::Options asNobody = HelperProcess::AsUser(65534, 65534, &why);
        if (asNobody.program.isEmpty())
            QSKIP(why.constData());
        QTemporaryDir here;
        const QByteArray folder = QFile::encodeName(here.path());
        // The folder belongs to user 65534 while this process runs as root.
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
        const QString file = here.filePath("timer.ini");
        IniFile(file).WriteString("Timer", "7", "12:05");
        // A file root creates in a folder owned by another user is given that folder's owner and
        // group, so the owner's own next write succeeds.
        QCOMPARE(statOf(file).st_uid, uid_t(65534));
        QCOMPARE(statOf(file).st_gid, gid_t(65534));
        HelperProcess next({"write", QFile::encodeName(file), "Timer", "3", "0:48"}, asNobody);
        QCOMPARE(next.wait(), 0);
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n"));
        // The folder goes back to root at the end.
        QCOMPARE(::chown(folder.constData(), 0, 0), 0);
    }

    // A writer that cannot give the replacement the owner's name keeps the
    // file where it stands rather than taking it over.
    void aFileTheWriterCannotGiveBackIsRewrittenInPlace()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to write as another user");
        QByteArray why;
        const HelperProcess::Options asNobody = HelperProcess::AsUser(65534, 65534, &why);
        if (asNobody.program.isEmpty())
            QSKIP(why.constData());
        QTemporaryDir here;
        ::chmod(QFile::encodeName(here.path()).constData(), 0777);
        const QString file = here.filePath("timer.ini");
        writeAll(file, "[Timer]\r\n7=12:05\r\n");
        ::chmod(QFile::encodeName(file).constData(), 0666);
        const ino_t old = inode(file);
        HelperProcess writer({"write", QFile::encodeName(file), "Timer", "3", "0:48"}, asNobody);
        QCOMPARE(writer.wait(), 0);
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n"));
        // Same inode and root still the owner: the writer rewrote the file in place, and no
        // temporary file is left.
        QCOMPARE(inode(file), old);
        QCOMPARE(statOf(file).st_uid, uid_t(0));
        QCOMPARE(filesIn(here.path()), QStringList{"timer.ini"});
    }

    // Another copy reads, waits and writes back under the lock: this write
    // waits for it and builds on what it wrote, so neither line is lost.
    void aLockHeldByAnotherCopyMakesTheWriteWait()
    {
        writeAll(path(), "[Timer]\r\n7=12:05\r\n");
        HelperProcess holder({"holdwrite", QFile::encodeName(path()), "500"});
        // Waiting for "locked" makes sure the holder has the lock before this write starts.
        QCOMPARE(holder.readLine(), QByteArray("locked"));
        IniFile ini(path());
        ini.WriteString("Timer", "3", "0:48");
        QCOMPARE(holder.wait(), 0);
        // held=1 comes from the holder, and 3=0:48 comes after it. The write read the file again
        // once the lock was free, instead of writing from what it saw before.
        QCOMPARE(readAll(path()), QByteArray("[Timer]\r\n7=12:05\r\nheld=1\r\n3=0:48\r\n"));
    }

    void aLockHeldTooLongRefusesTheWrite_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("a change") << "3:10";
        QTest::newRow("the value already there") << "12:05";
    }
    void aLockHeldTooLongRefusesTheWrite()
    {
        QFETCH(QString, value);
        writeAll(path(), "[Timer]\r\n7=12:05\r\n");
        // The holder keeps the lock long past the timeout set below.
        HelperProcess holder({"hold", QFile::encodeName(path()), "60000"});
        QCOMPARE(holder.readLine(), QByteArray("locked"));
        IniFile ini(path());
        ini.SetLockTimeoutMs(200);
        // One row writes the value already there; a lock that cannot be taken in time refuses that
        // write too.
        expectRefused(ini, "Timer", "7", value);
    }

    void twoCopiesWritingAtOnceLoseNothing()
    {
        QTemporaryDir here;
        const QByteArray file = QFile::encodeName(here.filePath("timer.ini"));
        // Two helpers write 150 keys each at the same time, each with its own prefix.
        HelperProcess a({"writemany", file, "a", "150"});
        HelperProcess b({"writemany", file, "b", "150"});
        QCOMPARE(a.wait(), 0);
        QCOMPARE(b.wait(), 0);
        const IniFile ini(here.filePath("timer.ini"));
        int found = 0;
        for (int i = 0; i < 150; ++i)
            found += (ini.ReadString("Timer", "a" + QString::number(i), "") == QString::number(i))
                + (ini.ReadString("Timer", "b" + QString::number(i), "") == QString::number(i));
        QCOMPARE(found, 300);
        // No temporary copy may remain after either helper.
        QCOMPARE(filesIn(here.path()), QStringList{"timer.ini"});
    }

    // Copies left by a writer killed mid-write go at the next write, or at
    // the first read of the next start; other files stay.
    void leftoverCopiesAreRemoved_data()
    {
        QTest::addColumn<bool>("byWrite");
        QTest::newRow("next write") << true;
        QTest::newRow("next start") << false;
    }
    void leftoverCopiesAreRemoved()
    {
        QFETCH(bool, byWrite);
        QTemporaryDir here;
        const QString file = here.filePath("timer.ini");
        writeAll(file, "[Timer]\r\n7=12:05\r\n");
        // Removed names are timer.ini.tmp- followed by one to eight hex digits. The kept list
        // holds near misses: a non-hex suffix, nine digits, another file's prefix and a .bak copy.
        for (const char* stale : {"timer.ini.tmp-1a2b3c4d", "timer.ini.tmp-9", "timer.ini.tmp-00c0ffee"})
            writeAll(here.filePath(stale), "[Timer]\r\n7=12:");
        const QStringList others{"timer.ini.bak", "timer.ini.tmp-notours", "timer.ini.tmp-123456789", "x.ini.tmp-1"};
        for (const QString& other : others)
            writeAll(here.filePath(other), "keep");
        IniFile ini(file);
        if (byWrite)
            ini.WriteString("Timer", "7", "12:05"); // unchanged: the file stays, the copies go
        else
            QCOMPARE(ini.ReadString("Timer", "7", ""), QString("12:05"));
        QStringList expected = others + QStringList{"timer.ini"};
        expected.sort();
        QCOMPARE(filesIn(here.path()), expected);
        // The real file must keep its bytes in both rows.
        QCOMPARE(readAll(file), QByteArray("[Timer]\r\n7=12:05\r\n"));
    }

    // Folder takes no new files, file writable: the file is rewritten where
    // it stands, from its first changed byte on.
    void inPlaceRewrite_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // firstChanged is the offset of the first byte that differs. "[Timer]\r\n7=" is 11 bytes,
        // so 12:05 to 3:10 differs at 11, and 12:05 to 13:10 at 12. An added key starts at the old
        // size, 18.
        QTest::addColumn<int>("firstChanged");
        QTest::newRow("new key at the end") << QByteArray("[Timer]\r\n7=12:05\r\n") << "3"
                                            << "0:48" << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n") << 18;
        QTest::newRow("shorter value inside") << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n") << "7"
                                              << "3:10" << QByteArray("[Timer]\r\n7=3:10\r\n3=0:48\r\n") << 11;
        QTest::newRow("same length inside") << QByteArray("[Timer]\r\n7=12:05\r\n3=0:48\r\n") << "7"
                                            << "13:10" << QByteArray("[Timer]\r\n7=13:10\r\n3=0:48\r\n") << 12;
        QTest::newRow("longer value inside") << QByteArray("[Timer]\r\n7=2:05\r\n3=0:48\r\n") << "7"
                                             << "125:00" << QByteArray("[Timer]\r\n7=125:00\r\n3=0:48\r\n") << 11;
    }
    void inPlaceRewrite()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QFETCH(int, firstChanged);
        QTemporaryDir locked;
        const QString file = locked.filePath("timer.ini");
        writeAll(file, before);
        const ino_t old = inode(file);
        // The folder is locked so no replacement can be made; the writer has to rewrite the file
        // where it stands.
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
        // Another copy writes it, watched by strace where it is installed.
        QString strace = QStandardPaths::findExecutable("strace");
        // A trial run checks that tracing is allowed here. If it is not, only the byte-level check
        // is skipped, not the whole test.
        if (!strace.isEmpty() && QProcess::execute(strace, {"-o", "/dev/null", "true"}) != 0)
            strace.clear(); // not allowed to trace here
        const QString log = dir.filePath("strace.log");
        QList<QByteArray> args{"write", QFile::encodeName(file), "Timer", key.toUtf8(), value.toUtf8()};
        HelperProcess::Options options;
        if (!strace.isEmpty()) {
            options.program = QFile::encodeName(strace);
            // strace follows child processes and logs only pwrite64, write and ftruncate calls. It
            // runs the helper program named by KELVO_INI_HELPER with the same arguments.
            args =
                QList<QByteArray>{
                    "-f", "-qq", "-e", "trace=pwrite64,write,ftruncate", "-o", QFile::encodeName(log), KELVO_INI_HELPER}
                + args;
        }
        // A sanitizer build's leak checker cannot run under a tracer.
        const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
        if (!strace.isEmpty())
            qputenv("ASAN_OPTIONS", asanOptions + ":detect_leaks=0");
        HelperProcess writer(args, options);
        const int exitCode = writer.wait();
        // ASAN_OPTIONS and the folder permissions are restored before the first check, since a
        // failing check returns at once.
        qputenv("ASAN_OPTIONS", asanOptions);
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(exitCode, 0);
        QCOMPARE(readAll(file), after);
        QCOMPARE(inode(file), old);
        if (strace.isEmpty())
            QSKIP("strace is not installed or may not trace: which bytes were written is not checked");
        // Writes to the file: pwrite64 from the first changed byte on, the
        // cut (when the file shrinks) only after them.
        const QList<QByteArray> calls = readAll(log).split('\n');
        QList<qint64> offsets, lengths;
        bool cutAfterWrites = false, cut = false;
        // Captures the length (third argument) and the offset (fourth argument) of each pwrite64;
        // the buffer shown between them may itself contain commas.
        static const QRegularExpression pwrite(R"(pwrite64\(\d+, .*, (\d+), (\d+)\)\s+=\s+\d+)");
        for (const QByteArray& call : calls) {
            const auto m = pwrite.match(QString::fromLatin1(call));
            if (m.hasMatch()) {
                offsets << m.captured(2).toLongLong();
                lengths << m.captured(1).toLongLong();
                QVERIFY2(!cut, "cut before every new byte was written");
            }
            if (call.contains("ftruncate(")) {
                cut = true;
                // cutAfterWrites records whether some pwrite64 came before the ftruncate. A
                // pwrite64 after the cut already failed the check above.
                cutAfterWrites = !offsets.isEmpty();
            }
        }
        QVERIFY(!offsets.isEmpty());
        QCOMPARE(offsets.first(), qint64(firstChanged));
        // with the length unchanged, nothing after the last change is written either
        QCOMPARE(offsets.last() + lengths.last(), after.size() == before.size() ? qint64(16) : after.size());
        // The file is cut only when the new content is shorter than the old.
        QCOMPARE(cut, after.size() < before.size());
        QCOMPARE(cut, cutAfterWrites);
    }

    void unchangedValue_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("refused");
        QTest::newRow("writable file") << "writable" << false;
        QTest::newRow("read-only file") << "read-only" << true;
        QTest::newRow("read-only folder, writable file") << "folder" << false;
    }
    // A value already there never touches the file, but a file that could
    // not take a change refuses it all the same.
    void unchangedValue()
    {
        QFETCH(QString, situation);
        QFETCH(bool, refused);
        QTemporaryDir here;
        const QString file = here.filePath("timer.ini");
        const QByteArray bytes = "[SYS]\r\nBackColor=-16777201\r\n";
        writeAll(file, bytes);
        // Modification times far in the past make any rewrite show as a changed time, even within
        // the same second.
        struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), past, 0);
        if (situation == "read-only")
            ::chmod(QFile::encodeName(file).constData(), 0444);
        if (situation == "folder")
            QFile::setPermissions(here.path(), QFile::ReadOwner | QFile::ExeOwner);
        const struct stat before = statOf(file);
        IniFile ini(file);
        if (refused) {
            // A read-only file refuses even the value it already holds, while a read-only folder
            // with a writable file does not.
            expectRefused(ini, "SYS", "BackColor", "-16777201");
        } else {
            ini.WriteInteger("SYS", "BackColor", -16777201);
        }
        // The folder's permissions are given back before the checks, so it can be cleaned up
        // whatever they find.
        QFile::setPermissions(here.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const struct stat after = statOf(file);
        QCOMPARE(readAll(file), bytes);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    void siteFile_data()
    {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("a change") << QByteArray("[SYS]\r\nLineColor=255\r\n") << "65280"
                                  << QByteArray("[SYS]\r\nLineColor=65280\r\n");
        QTest::newRow("the site file's own value")
            << QByteArray("[SYS]\r\nLineColor=255\r\n") << "255" << QByteArray("[SYS]\r\nLineColor=255\r\n");
        QTest::newRow("no site file") << QByteArray() << "255" << QByteArray("[SYS]\r\nLineColor=255\r\n");
    }
    // Reads come from the site file until the file exists; the first write
    // starts from the site file's colours, byte for byte, makes the missing
    // folders and leaves the site file alone.
    void siteFile()
    {
        QFETCH(QByteArray, site);
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QTemporaryDir here;
        const QString siteName = here.filePath("timer.ini");
        if (!site.isNull())
            writeAll(siteName, site);
        // None of the folders between here and timer.ini exist yet; the first write has to make
        // them.
        const QString file = here.filePath("user/share/kelvo/timer.ini");
        IniFile ini(file, siteName);
        // Until the user file exists, reads fall back to the site file, or to the default when
        // there is none.
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 65280), site.isNull() ? 65280 : 255);
        QVERIFY(!QFile::exists(file));
        ini.WriteString("SYS", "LineColor", value);
        QCOMPARE(readAll(file), written);
        // The site file keeps its bytes. In the "no site file" row, readAll's empty array equals
        // the null site.
        QCOMPARE(readAll(siteName), site);
        // Once the user file exists, the site file is no longer read, so this change must not
        // reach the next read.
        writeAll(siteName, "[SYS]\r\nLineColor=1\r\n"); // no longer read
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 0), value.toInt());
    }

    void siteResultsAreNotTaken_data()
    {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<int>("lineColor");
        QTest::newRow("results after the colours")
            << QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n7=12:05\r\n")
            << QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n3=0:48\r\n") << 255;
        QTest::newRow("results before the colours")
            << QByteArray("[Timer]\r\n7=12:05\r\n[SYS]\r\nLineColor=255\r\n")
            << QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n3=0:48\r\n") << 255;
        // Only the SYS section is taken, keeping the byte-order mark, the comment before the first
        // section, the section's spelling and the LF breaks. The [ timer ] section is left out.
        QTest::newRow("byte-order mark, comment, names in other cases, LF")
            << QByteArray("\xEF\xBB\xBF; site colours\n[ timer ]\n7=12:05\n[sys]\nLineColor=255\n")
            << QByteArray("\xEF\xBB\xBF; site colours\n[sys]\nLineColor=255\n[Timer]\n3=0:48\n") << 255;
        // With no SYS section in the site file, the colour falls back to the default and the first
        // write holds only the new key.
        QTest::newRow("results only") << QByteArray("[Timer]\r\n7=12:05\r\n9=1:00\r\n")
                                      << QByteArray("[Timer]\r\n3=0:48\r\n") << 65280;
        QTest::newRow("a section of another kind")
            << QByteArray("[SYS]\r\nLineColor=255\r\n[Other]\r\n7=12:05\r\n")
            << QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n3=0:48\r\n") << 255;
    }
    // The site file gives its colours (section SYS) and nothing else: the
    // results in it belong to whoever wrote them, so they are neither read
    // as this file's nor copied into it by its first write.
    void siteResultsAreNotTaken()
    {
        QFETCH(QByteArray, site);
        QFETCH(QByteArray, written);
        QFETCH(int, lineColor);
        QTemporaryDir here;
        const QString siteName = here.filePath("timer.ini");
        writeAll(siteName, site);
        const QString file = here.filePath("user/kelvo/timer.ini");
        IniFile ini(file, siteName);
        QCOMPARE(ini.ReadString("Timer", "7", "none"), QString("none"));
        QCOMPARE(ini.ReadString("Other", "7", "none"), QString("none"));
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 65280), lineColor);
        ini.WriteString("Timer", "3", "0:48");
        QCOMPARE(readAll(file), written);
        // Even after the write, the site file's Timer values stay invisible.
        QCOMPARE(ini.ReadString("Timer", "7", "none"), QString("none"));
        QCOMPARE(readAll(siteName), site);
    }

    // A folder whose name is not UTF-8 (GBK bytes) and a folder name longer
    // than the system's path limit work like any other.
    void unusualFolderNames_data()
    {
        QTest::addColumn<QList<QByteArray>>("folders");
        QTest::newRow("GBK bytes") << QList<QByteArray>{kGbk};
        // "\\x80" is a literal backslash, x, 8 and 0 in the folder name, not a single byte.
        QTest::newRow("GBK in a UTF-8 folder") << QList<QByteArray>{"计时", kGbk + "\\x80"};
        QList<QByteArray> deep;
        // 24 names of 240 bytes make a path of over 5,800 bytes, longer than the system allows for
        // one path, so each folder is made and entered relative to the one before it.
        for (int i = 0; i < 24; ++i)
            deep << QByteArray(240, char('a' + i % 26));
        QTest::newRow("5,800 bytes") << deep;
    }
    void unusualFolderNames()
    {
        QFETCH(QList<QByteArray>, folders);
        QTemporaryDir here;
        QByteArray bytes = QFile::encodeName(here.path());
        Fd folder(::open(bytes.constData(), O_PATH | O_DIRECTORY));
        for (const QByteArray& part : folders) {
            QCOMPARE(::mkdirat(folder.get(), part.constData(), 0777), 0);
            folder.reset(::openat(folder.get(), part.constData(), O_PATH | O_DIRECTORY));
            QVERIFY(folder);
            bytes += '/' + part;
        }
        {
            const Fd f(::openat(folder.get(), "timer.ini", O_WRONLY | O_CREAT, 0644));
            QCOMPARE(::write(f.get(), "[SYS]\r\nLineColor=255\r\n", 22), ssize_t(22));
        }
        // The whole byte path goes through DecodeFileName, giving IniFile a QString that encodes
        // back to these exact bytes.
        const QString name = DecodeFileName(bytes + "/timer.ini");
        IniFile ini(name);
        QCOMPARE(ini.ReadInteger("SYS", "LineColor", 65280), 255);
        ini.WriteString("Timer", "7", "12:05");
        QCOMPARE(ini.ReadString("Timer", "7", ""), QString("12:05"));
        char back[64] = {};
        const Fd f(::openat(folder.get(), "timer.ini", O_RDONLY));
        // 40 bytes: the 22 written above plus the 18 of "[Timer]\r\n7=12:05\r\n".
        QCOMPARE(::read(f.get(), back, sizeof back), ssize_t(40));
        QCOMPARE(QByteArray(back), QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n7=12:05\r\n"));
        ::unlinkat(folder.get(), "timer.ini", 0);
        try {
            ini.WriteString("Timer", "7", "0:01"); // the file is gone: still written where it was
        } catch (const WriteError&) {
            QFAIL("refused");
        }
        QVERIFY(::faccessat(folder.get(), "timer.ini", F_OK, 0) == 0);
        // The tree is removed by descriptor, which works whatever the length of its path.
        removeTree(QFile::encodeName(here.path()), folders.first());
    }

    void relativeNameIsNeverTheCurrentDirectory()
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        writeAll("timer.ini", "[SYS]\r\nLineColor=255\r\n");
        // A bare relative name is not looked up in the current directory: the read gives the
        // default and the write is refused, even though timer.ini exists there.
        IniFile ini("timer.ini");
        const int read = ini.ReadInteger("SYS", "LineColor", 65280);
        bool refused = false;
        try {
            ini.WriteString("Timer", "7", "12:05");
        } catch (const WriteError&) {
            refused = true;
        }
        const QByteArray after = readAll("timer.ini");
        // The current directory is restored before any comparison, so a failure does not leave the
        // process somewhere else.
        QDir::setCurrent(before);
        QCOMPARE(read, 65280);
        QVERIFY(refused);
        QCOMPARE(after, QByteArray("[SYS]\r\nLineColor=255\r\n"));
    }
};

QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"
