// Where timer.ini lives: beside the program when the program can write
// there, else the per-user file made from the one beside the program.
#include "common/Errors.h"
#include "settings/OptionsDialog.h"
#include "settings/ResultsFile.h"
#include "settings/ResultsPlace.h"
#include "settings/TimerIni.h"
#include "system/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
const QByteArray kSiteFile = "; shipped by the site\r\n[SYS]\r\nBackColor=255\r\nLineColor=65280\r\n";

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
        ResultsFile(ini).Record(7, "12:05");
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
        QCOMPARE(ReadColors(ini).BackColor, 255); // the site's colour, from beside the program
        ResultsFile(ini).Record(7, "12:05");
        // The first write starts from the site's file: nothing of it is lost.
        QCOMPARE(readAll(userFile()), kSiteFile + "[Timer]\r\n7=12:05\r\n");
        QCOMPARE(readAll(app + "timer.ini"), kSiteFile);
    }

    // The options dialog, which owns the program's settings file, takes
    // the place as it is: the per-user file, read from the site file until then.
    void optionsDialogUsesThePlace()
    {
        writeFile(app + "timer.ini", kSiteFile);
        QCOMPARE(::chmod(QFile::encodeName(app).constData(), 0555), 0);
        BoardColors target;
        OptionsDialog dialog(ChooseResultsPlace(app, data), target);
        QCOMPARE(dialog.Loaded().BackColor, 255);
        QCOMPARE(dialog.settingsFile->FileName(), userFile());
        ResultsFile(*dialog.settingsFile).Record(3, "0:48");
        QCOMPARE(readAll(userFile()), kSiteFile + "[Timer]\r\n3=0:48\r\n");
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
        QCOMPARE(ReadColors(ini).BackColor, 65535);
        QCOMPARE(ReadColors(ini).LineColor, DefaultColors().LineColor); // not taken from the site's file
        ResultsFile(ini).Record(7, "1:02");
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
            ResultsFile(ini).Record(7, "12:05");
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

QTEST_MAIN(ResultsPlaceTest)
#include "tst_resultsplace.moc"
