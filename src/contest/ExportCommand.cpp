#include "contest/ExportCommand.h"

#include "contest/JournalTail.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"
#include "system/DurableFile.h"
#include "system/FileLock.h"
#include "system/FileName.h"
#include "system/ResultsPlace.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void say(const QString& sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
}

enum class Record { None, Ini, Journal, Lock, BoardId };

Record kindOf(const QString& record)
{
    const QString name = record.mid(record.lastIndexOf(u'/') + 1);
    if (name == QLatin1String(FileLock::LockFileName))
        return Record::Lock;
    if (name == QLatin1String(kBoardIdFileName))
        return Record::BoardId;
    return name == QLatin1String("timer.ini") ? Record::Ini : Record::Journal;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Which of the records the target is: the same final name in the same
// folder (however either is reached), a lock beside any of them, or the
// same file under another name (a hard link). Without a name (standard
// output), only the last.
Record recordAt(const FileSpot* target, const struct stat* targetFile, const QStringList& records)
{
    struct stat folder { };
    if (target && ::fstat(target->folder.get(), &folder) != 0)
        return Record::None;
    for (const QString& record : records) {
        const std::optional<FileSpot> spot = LocateFile(EncodeFileName(record));
        struct stat recordFolder { };
        if (!spot || ::fstat(spot->folder.get(), &recordFolder) != 0)
            continue;
        if (target && sameFile(recordFolder, folder)) {
            if (target->name == spot->name)
                return kindOf(record);
            if (target->name == FileLock::LockFileName)
                return Record::Lock;
        }
        struct stat file { };
        if (targetFile && ::fstatat(spot->folder.get(), spot->name.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(file, *targetFile))
            return kindOf(record);
    }
    return Record::None;
}

QString recordRefusal(const QString& fileName, Record record)
{
    const QString what = record == Record::Ini ? QStringLiteral("the program's results file timer.ini")
        : record == Record::Journal            ? QStringLiteral("the program's journal")
        : record == Record::BoardId            ? QStringLiteral("the board's identifier on the contest server")
                                               : QStringLiteral("the lock of the program's results");
    return QStringLiteral("Unable to export to %1: it is %2, which an export never overwrites.")
        .arg(DisplayFileName(fileName), what);
}

QString notRegularRefusal(const QString& fileName, mode_t mode)
{
    const QString what = S_ISDIR(mode)   ? QStringLiteral("a folder")
        : S_ISFIFO(mode)                 ? QStringLiteral("a named pipe")
        : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
        : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
                                         : QStringLiteral("something else");
    return QStringLiteral("Unable to export to %1: it is %2, not a regular file.").arg(DisplayFileName(fileName), what);
}

} // namespace

QStringList RecordFilesBeside(const QString& fileName)
{
    const QString folder = fileName.left(fileName.lastIndexOf(u'/') + 1);
    const QString journal = JournalFileNameFor(fileName);
    // The journal of earlier versions is read too, and kept as it is.
    return {folder + QStringLiteral("timer.ini"), journal, EarlierJournalFileNameFor(journal),
            folder + QLatin1String(FileLock::LockFileName), BoardIdFileFor(journal)};
}

QStringList RecordFilesOf(const ResultsPlace& place)
{
    QStringList records = RecordFilesBeside(place.file);
    if (!place.site.isEmpty())
        records += RecordFilesBeside(place.site);
    return records;
}

namespace {
// Why fileName may not take an export (a sentence), or empty; spot is then
// where its final target lies and st what stands there (if anything).
QString refusal(const QString& fileName, const QStringList& records, std::optional<FileSpot>& spot, bool& exists,
                struct stat& st)
{
    if (fileName.isEmpty())
        return durable::refusedMessage(fileName) + u'.';
    // Where the file lies once every link is followed; only its name is
    // looked at until a new file is renamed over it.
    spot = LocateFile(EncodeFileName(fileName));
    if (!spot)
        return errno == EISDIR ? notRegularRefusal(fileName, S_IFDIR) : durable::refusedMessage(fileName) + u'.';
    exists = ::fstatat(spot->folder.get(), spot->name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return notRegularRefusal(fileName, st.st_mode);
    if (const Record record = recordAt(&*spot, exists ? &st : nullptr, records); record != Record::None)
        return recordRefusal(fileName, record);
    return {};
}
} // namespace

QString ExportTargetRefusal(const QString& fileName, const QStringList& records)
{
    std::optional<FileSpot> spot;
    bool exists = false;
    struct stat st { };
    return refusal(fileName, records, spot, exists, st);
}

QString WriteResultsCsv(const ContestResults& results, int contest, const QString& fileName, const QStringList& records)
{
    if (fileName == QLatin1String("-")) {
        // Standard output sent into a record (>> timer-log.csv) takes nothing.
        struct stat out { };
        if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode))
            if (const Record record = recordAt(nullptr, &out, records); record != Record::None)
                return recordRefusal(QStringLiteral("standard output"), record);
        if (!durable::appendAll(STDOUT_FILENO, ResultsCsv(results, contest)))
            return QStringLiteral("Unable to write the results to standard output.");
        return {};
    }
    std::optional<FileSpot> spot;
    bool exists = false;
    struct stat st { };
    if (const QString refused = refusal(fileName, records, spot, exists, st); !refused.isEmpty())
        return refused;
    const QByteArray csv = ResultsCsv(results, contest);
    if (!durable::replaceWhole(spot->folder.get(), spot->name, {QByteArrayView(kUtf8Bom, 3), csv}))
        return durable::refusedMessage(fileName) + u'.';
    return {};
}

int RunExportCommand(int argc, char** argv)
{
    int exportAt = -1;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export-results") == 0 && exportAt < 0)
            exportAt = i;
        else if (std::strcmp(argv[i], "--all") == 0)
            all = true;
    }
    if (exportAt < 0)
        return -1;

    // No display needed: the results are only read and written.
    QCoreApplication app(argc, argv);
    if (exportAt + 1 >= argc || argv[exportAt + 1][0] == '\0') {
        say(QStringLiteral("--export-results needs a file name (- for standard output)."));
        return 2;
    }
    const ResultsPlace place = TimerIniLocation();
    const QString journal = JournalFileNameFor(place.file);
    const QString target = DecodeFileName(argv[exportAt + 1]);
    ContestResults results;
    const JournalTail::Status status = ReadResultsFile(journal, results);
    if (status != JournalTail::Status::Ok) {
        say(TailProblem(status, journal));
        return 1;
    }
    if (const QString error =
            WriteResultsCsv(results, all ? -1 : results.CurrentContest(), target, RecordFilesOf(place));
        !error.isEmpty()) {
        say(error);
        return 1;
    }
    if (results.BadLines() > 0) {
        QStringList files;
        for (const QString& file : results.DamagedFiles())
            files << DisplayFileName(file);
        say(QStringLiteral("Skipped %1 damaged line%2 of %3.")
                .arg(results.BadLines())
                .arg(results.BadLines() == 1 ? QString() : QStringLiteral("s"))
                .arg(files.join(QStringLiteral(" and "))));
    }
    return 0;
}
