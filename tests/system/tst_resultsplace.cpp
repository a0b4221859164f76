// Where timer.ini lives: beside the program when the program can write
// there and is not installed, else the per-user file made from the colours
// of the one beside the program.
#include "common/Errors.h"
#include "system/IniFile.h"
#include "system/ResultsPlace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
const QByteArray kSiteFile = "; shipped by the site\r\n[SYS]\r\nBackColor=255\r\nLineColor=65280\r\n";
// What root's runs of an earlier version left beside the installed program.
const QByteArray kSiteResults = "[Timer]\r\n7=12:05\r\n9=1:00\r\n";

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& fileName, const QByteArray& data)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}
// A result recorded as the board records it: section Timer, key the group.
void record(IniFile& ini, const QString& group, const QString& time)
{
    ini.WriteString("Timer", group, time);
}
} // namespace

class ResultsPlaceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> tmp;
    QString app;  // the program's folder
    QString data; // the per-user data folder ($XDG_DATA_HOME)
    QString userFile() const { return data + "/kelvo-timer/timer.ini"; }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        app = tmp->filePath("opt/kelvo") + '/';
        data = tmp->filePath("home/.local/share");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QDir().mkpath(data));
    }
    void cleanup()
    {
        ::chmod(QFile::encodeName(app).constData(), 0755); // so the folder can be removed
        tmp.reset();
    }

    void writableProgramFolderKeepsTheFileBesideTheProgram()
    {
        const ResultsPlace p = ChooseResultsPlace(app, data);
        QCOMPARE(p.folder, app);
        QCOMPARE(p.file, app + "timer.ini");
        QVERIFY(p.site.isEmpty());

        IniFile ini(p.file, p.site);
        record(ini, "7", "12:05");
        QCOMPARE(readAll(app + "timer.ini"), QByteArray("[Timer]\r\n7=12:05\r\n"));
        QVERIFY(!QFileInfo::exists(data + "/kelvo-timer"));
    }

    // The folder has no write permission bits: not writable for anyone,
    // root included (the system alone would let root write there).
    void programFolderNotWritableAndNoUserFileYet()
    {
        writeFile(app + "timer.ini", kSiteFile);
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0);

        const ResultsPlace p = ChooseResultsPlace(app, data);
        QCOMPARE(p.folder, data + "/kelvo-timer/");
        QCOMPARE(p.file, userFile());
        QCOMPARE(p.site, app + "timer.ini");
        QVERIFY(!QFileInfo::exists(p.folder)); // made only by the first write

        IniFile ini(p.file, p.site);
        QCOMPARE(ini.ReadInteger("SYS", "BackColor", 0), 255); // the site's colour, from beside the program
        record(ini, "7", "12:05");
        // The first write starts from the site's file: nothing of it is lost.
        QCOMPARE(readAll(userFile()), kSiteFile + "[Timer]\r\n7=12:05\r\n");
        QCOMPARE(readAll(app + "timer.ini"), kSiteFile);
    }

    void installedProgramKeepsNothingBesideItself_data()
    {
        QTest::addColumn<QString>("started");   // the program's folder as the system gives it
        QTest::addColumn<QString>("installed"); // the folder it is installed to
        QTest::newRow("the install folder") << "opt/kelvo/"
                                            << "opt/kelvo/";
        QTest::newRow("the install folder named through a link") << "opt/kelvo/"
                                                                 << "bin/";
        QTest::newRow("started from a link to it") << "bin/"
                                                   << "opt/kelvo/";
    }
    // Installed, the program uses the per-user folder even where it could
    // write beside itself (root can write anywhere): the installed tree
    // takes no file, and the results of whoever wrote the timer.ini beside
    // the program stay out of this user's file, which takes only its colours.
    void installedProgramKeepsNothingBesideItself()
    {
        QFETCH(QString, started);
        QFETCH(QString, installed);
        QVERIFY(QFile::link(app, tmp->filePath("bin")));
        writeFile(app + "timer.ini", kSiteFile + kSiteResults);
        const QStringList besideBefore = filesIn(app);
        QVERIFY(FolderWritable(app));

        const ResultsPlace p = ChooseResultsPlace(tmp->filePath(started), data, {tmp->filePath(installed)});
        QCOMPARE(p.folder, data + "/kelvo-timer/");
        QCOMPARE(p.file, userFile());
        QCOMPARE(p.site, tmp->filePath(started) + "timer.ini");

        IniFile ini(p.file, p.site);
        QCOMPARE(ini.ReadInteger("SYS", "BackColor", 0), 255);           // the site's colour
        QCOMPARE(ini.ReadString("Timer", "7", "none"), QString("none")); // not this user's result
        ini.WriteInteger("SYS", "LineColor", 65280);                     // the colours go into the per-user file
        record(ini, "3", "0:48");
        const QByteArray colours = readAll(userFile()).left(readAll(userFile()).indexOf("[Timer]"));
        QVERIFY2(!colours.contains("12:05") && !colours.contains("1:00"), colours.constData());
        QCOMPARE(readAll(userFile()).mid(colours.size()), QByteArray("[Timer]\r\n3=0:48\r\n"));
        QCOMPARE(ini.ReadInteger("SYS", "BackColor", 0), 255);
        QCOMPARE(filesIn(app), besideBefore);
        QCOMPARE(readAll(app + "timer.ini"), kSiteFile + kSiteResults);
    }

    void installFolders()
    {
        const QStringList folders = InstallFolders();
        for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/usr/games/", "/bin/"})
            QVERIFY2(folders.contains(system), system);
        QCOMPARE(folders.first(), QString(KELVO_INSTALL_BINDIR "/"));
        QVERIFY(IsInstallFolder("/usr/bin", folders));
        QVERIFY(IsInstallFolder(QString(KELVO_INSTALL_BINDIR), folders));
        QVERIFY(!IsInstallFolder(app, folders));
        QVERIFY(!IsInstallFolder("/usr/", folders));
        QVERIFY(!IsInstallFolder("/usr/bin/kelvo/", folders));
        // Not installed and writable: beside the program, as before.
        QCOMPARE(ChooseResultsPlace(app, data).file, app + "timer.ini");
    }

    // An install tree is known by what `cmake --install` puts beside the
    // program's folder, wherever its prefix (/opt/kelvo, a home folder):
    // the menu entry, the metainfo or the documentation folder. A copy of
    // the program in a folder of its own (run/ of the source tree, the
    // build tree, a folder on a stick) has none of them and stays a copy.
    void installTreeOrCopy_data()
    {
        QTest::addColumn<QString>("program");   // the program's folder
        QTest::addColumn<QStringList>("files"); // what lies around it
        QTest::addColumn<bool>("installed");
        QTest::newRow("a prefix of its own") << "opt/kelvo/bin/"
                                             << QStringList{"opt/kelvo/share/applications/org.kelvo.Timer.desktop",
                                                            "opt/kelvo/share/metainfo/org.kelvo.Timer.metainfo.xml",
                                                            "opt/kelvo/share/doc/kelvo-timer/README.md"}
                                             << true;
        QTest::newRow("only the menu entry left")
            << "opt/kelvo/bin/" << QStringList{"opt/kelvo/share/applications/org.kelvo.Timer.desktop"} << true;
        QTest::newRow("only the metainfo left")
            << "opt/kelvo/bin/" << QStringList{"opt/kelvo/share/metainfo/org.kelvo.Timer.metainfo.xml"} << true;
        QTest::newRow("only the documentation left")
            << "opt/kelvo/bin/" << QStringList{"opt/kelvo/share/doc/kelvo-timer/copyright"} << true;
        QTest::newRow("a copy in the source tree's run/")
            << "src/kelvo/run/" << QStringList{"src/kelvo/data/org.kelvo.Timer.desktop", "src/kelvo/README.md"}
            << false;
        QTest::newRow("a build tree") << "src/kelvo/build/"
                                      << QStringList{"src/kelvo/build/kelvo-timer-board.so",
                                                     "src/kelvo/build/data/org.kelvo.Timer.metainfo.xml"}
                                      << false;
        QTest::newRow("another program's install tree")
            << "opt/other/bin/" << QStringList{"opt/other/share/applications/org.other.App.desktop"} << false;
        QTest::newRow("a folder where the menu entry would be")
            << "opt/kelvo/bin/" << QStringList{"opt/kelvo/share/applications/org.kelvo.Timer.desktop/x"} << false;
    }
    void installTreeOrCopy()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, files);
        QFETCH(bool, installed);
        const QString own = tmp->filePath(program);
        QVERIFY(QDir().mkpath(own));
        for (const QString& f : files) {
            QVERIFY(QDir().mkpath(QFileInfo(tmp->filePath(f)).path()));
            writeFile(tmp->filePath(f), "");
        }
        writeFile(own + "kelvo-timer", "");
        QCOMPARE(IsInstallTree(own), installed);

        // The writable tree takes no file when it is an install tree: the
        // results go to the per-user folder (root's included).
        const ResultsPlace p = ChooseResultsPlace(own, data, {});
        QCOMPARE(p.file, installed ? userFile() : own + "timer.ini");
        IniFile ini(p.file, p.site);
        ini.WriteString("Timer", "7", "12:05");
        QCOMPARE(QFileInfo::exists(own + "timer.ini"), !installed);
        QCOMPARE(QFileInfo::exists(userFile()), installed);
        // Reached through a link to its folder, the same.
        QVERIFY(QFile::link(own, tmp->filePath("linked")));
        QCOMPARE(IsInstallTree(tmp->filePath("linked") + '/'), installed);
    }

    // Installed, for a user without any home folder: a place that does not
    // exist, so writes are refused naming it; never the program's folder.
    void installedWithoutHomeNeverWritesBesideTheProgram()
    {
        const ResultsPlace p = ChooseResultsPlace(app, QString(), {app});
        QCOMPARE(p.file, QString("/nonexistent/.local/share/kelvo-timer/timer.ini"));
        QCOMPARE(p.site, app + "timer.ini");
    }

    void userFilePresentIsReadAndWritten()
    {
        writeFile(app + "timer.ini", kSiteFile);
        QVERIFY(QDir().mkpath(data + "/kelvo-timer"));
        writeFile(userFile(), "[SYS]\r\nBackColor=65535\r\n[Timer]\r\n3=0:48\r\n");
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0);

        const ResultsPlace p = ChooseResultsPlace(app, data);
        QCOMPARE(p.file, userFile());
        IniFile ini(p.file, p.site);
        QCOMPARE(ini.ReadInteger("SYS", "BackColor", 0), 65535);
        QCOMPARE(ini.ReadString("SYS", "LineColor", "none"), QString("none")); // not taken from the site's file
        record(ini, "7", "1:02");
        QCOMPARE(readAll(userFile()), QByteArray("[SYS]\r\nBackColor=65535\r\n[Timer]\r\n3=0:48\r\n7=1:02\r\n"));
        QCOMPARE(readAll(app + "timer.ini"), kSiteFile);
    }

    // A refused write names the file the program actually writes.
    void refusedWriteNamesTheFileUsed_data()
    {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::newRow("beside the program") << true;
        QTest::newRow("per-user file") << false;
    }
    void refusedWriteNamesTheFileUsed()
    {
        QFETCH(bool, programFolderWritable);
        // The file beside the program is marked read-only; the per-user
        // data folder is a plain file, so no folder can be made inside it.
        writeFile(app + "timer.ini", kSiteFile);
        QCOMPARE(::chmod(QFile::encodeName(app + "timer.ini").constData(), 0444), 0);
        QVERIFY(QDir(data).removeRecursively());
        writeFile(data, "not a folder");
        if (!programFolderWritable)
            QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0);

        const ResultsPlace p = ChooseResultsPlace(app, data);
        QCOMPARE(p.file, programFolderWritable ? app + "timer.ini" : userFile());
        IniFile ini(p.file, p.site);
        try {
            record(ini, "7", "12:05");
            QFAIL("the write was not refused");
        } catch (const WriteError& e) {
            QCOMPARE(e.message(), "Unable to write to " + p.file);
        }
        QCOMPARE(readAll(app + "timer.ini"), kSiteFile);
    }

    void userDataHome_data()
    {
        QTest::addColumn<QByteArray>("xdgDataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << QByteArray("/srv/data") << "/srv/data";
        QTest::newRow("unset") << QByteArray() << "/home/op/.local/share";
        QTest::newRow("relative: ignored") << QByteArray("data") << "/home/op/.local/share";
    }
    void userDataHome()
    {
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(QString, expected);
        const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", "/home/op");
        if (xdgDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdgDataHome);
        const QString got = UserDataHome();
        qputenv("HOME", oldHome);
        if (oldXdg.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldXdg);
        QCOMPARE(got, expected);
        QCOMPARE(ChooseResultsPlace("/nonexistent-kelvo/", got).file, expected + "/kelvo-timer/timer.ini");
    }
};

QTEST_GUILESS_MAIN(ResultsPlaceTest)
#include "tst_resultsplace.moc"
