#include "support/HelperProcess.h"
#include "system/FileName.h"
#include "system/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {
// Removes a folder tree of any depth, one folder at a time.
void removeTree(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && ::unlinkat(fd, e->d_name, 0) != 0)
                    removeTree(fd, e->d_name);
            ::closedir(d);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

QByteArray readAt(int folder, const char* name)
{
    const Fd fd(::openat(folder, name, O_RDONLY));
    char buffer[4096];
    const ssize_t n = fd ? ::read(fd.get(), buffer, sizeof buffer) : -1;
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

bool writeAt(int folder, const char* name, const QByteArray& data, mode_t mode)
{
    const Fd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, mode));
    return fd && ::write(fd.get(), data.constData(), size_t(data.size())) == ssize_t(data.size());
}

// What the program itself said on standard error, without the notes a
// sanitizer build's runtime adds (it cannot name an executable whose path is
// longer than the system's limit, and says so).
QByteArray withoutSanitizerNotes(const QByteArray& err)
{
    QByteArray kept;
    for (const QByteArray& line : err.split('\n'))
        if (!line.isEmpty() && !line.startsWith("=="))
            kept += line + '\n';
    return kept;
}
} // namespace

// The program copied into odd folders finds its own folder there and keeps
// its results in the timer.ini that lies beside it.
class ProgramFolderTest : public QObject {
    Q_OBJECT
private slots:
    void programFolderFromAnywhere_data()
    {
        QTest::addColumn<QList<QByteArray>>("folders");
        QTest::newRow("GBK bytes (an archive from Windows)") << QList<QByteArray>{"\xbc\xc6\xca\xb1\xc6\xf7"};
        QList<QByteArray> deep;
        for (int i = 0; i < 24; ++i)
            deep << QByteArray(240, char('a' + i));
        QTest::newRow("longer than the path limit") << deep;
    }
    void programFolderFromAnywhere()
    {
        QFETCH(QList<QByteArray>, folders);
        QTemporaryDir here;
        QFile helper(KELVO_INI_HELPER);
        QVERIFY(helper.open(QIODevice::ReadOnly));
        const QByteArray program = helper.readAll();

        QByteArray expected = QFile::encodeName(here.path());
        const Fd top(::open(expected.constData(), O_PATH | O_DIRECTORY));
        Fd folder(::dup(top.get()));
        for (const QByteArray& part : folders) {
            QCOMPARE(::mkdirat(folder.get(), part.constData(), 0755), 0);
            folder.reset(::openat(folder.get(), part.constData(), O_PATH | O_DIRECTORY));
            expected += '/' + part;
        }
        expected += '/';
        QVERIFY(writeAt(folder.get(), "ini_helper", program, 0755));
        QVERIFY(writeAt(folder.get(), "timer.ini", "[SYS]\r\nLineColor=255\r\n", 0644));

        HelperProcess::Options options;
        options.program = "./ini_helper";
        options.folderFd = folder.get();
        {
            HelperProcess run({"appdir"}, options);
            QCOMPARE(run.wait(), 0);
            QCOMPARE(run.out, expected);
        }
        {
            HelperProcess run({"results"}, options);
            QCOMPARE(run.wait(), 0);
            QCOMPARE(run.out, QByteArray("255\n")); // the stored colour was read
            QCOMPARE(withoutSanitizerNotes(run.err), QByteArray());
        }
        QCOMPARE(readAt(folder.get(), "timer.ini"), QByteArray("[SYS]\r\nLineColor=255\r\n[Timer]\r\n7=12:05\r\n"));
        removeTree(top.get(), folders.first().constData());
    }

    // The program's folder, not the current directory, wherever that is.
    void thisProgramsFolder()
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(QDir::tempPath());
        const QString dir = ProgramFolder();
        QDir::setCurrent(before);
        QCOMPARE(dir, QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(EncodeFileName(ProgramFolder()), ProgramFolderBytes());
    }
};

QTEST_GUILESS_MAIN(ProgramFolderTest)
#include "tst_programfolder.moc"
