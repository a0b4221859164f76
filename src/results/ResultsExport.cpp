/*
 * Handles the results command line. RunResultsCommand returns -1 unless --export-results or
 * --results is given, so the caller can go on with normal start-up. Export needs no display: it
 * reads the journal, writes the CSV to a file or to standard output, and reports problems on
 * stderr. It returns 0 on success, 1 on failure and 2 when the file name is missing. --results
 * instead opens the results window when a desktop session is present.
 */
#include "results/ResultsExport.h"

#include "journal/Journal.h"
#include "results/JournalTail.h"
#include "results/ResultsCsv.h"
#include "results/ResultsWindow.h"
#include "settings/ResultsPlace.h"
#include "system/DurableFile.h"
#include "system/FileName.h"
#include "widgets/ProgramIcon.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

void say(const QString& sentence)
{
    // Messages go to stderr in the local 8-bit encoding.
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
}

} // namespace

QString WriteResultsCsv(const ContestResults& results, int contest, const QString& fileName)
{
    const QByteArray csv = ResultsCsv(results, contest);
    // "-" writes to standard output, without the byte-order mark a file gets.
    if (fileName == QLatin1String("-")) {
        if (!durable::appendAll(STDOUT_FILENO, csv))
            return QStringLiteral("Unable to write the results to standard output.");
        return {};
    }
    const QString refused = durable::refusedMessage(fileName) + u'.';
    // An existing file is truncated and overwritten in place; mode 0644 is further reduced by the
    // umask.
    const int fd =
        ::open(EncodeFileName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return refused;
    Fd owned(fd);
    // The byte-order mark and the rows in one write.
    iovec parts[2] = {{const_cast<char*>(kUtf8Bom), 3}, {const_cast<char*>(csv.constData()), size_t(csv.size())}};
    ssize_t n;
    do
        n = ::writev(fd, parts, 2);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return refused;
    // n counts bytes across both parts. Fewer than 3 means part of the mark is still due;
    // otherwise the CSV resumes at n-3. For example, n=2 writes the third mark byte and then all
    // the CSV, and n=103 resumes the CSV at byte 100.
    if (n < 3 && !durable::appendAll(fd, QByteArrayView(kUtf8Bom + n, 3 - n)))
        return refused;
    if (!durable::appendAll(fd, QByteArrayView(csv).sliced(qMax<ssize_t>(n - 3, 0))))
        return refused;
    return {};
}

int RunResultsCommand(int argc, char** argv)
{
    int exportAt = -1;
    bool window = false, all = false;
    for (int i = 1; i < argc; ++i) {
        // Only the first --export-results is used; the argument after it is the file name.
        if (std::strcmp(argv[i], "--export-results") == 0 && exportAt < 0)
            exportAt = i;
        else if (std::strcmp(argv[i], "--results") == 0)
            window = true;
        else if (std::strcmp(argv[i], "--all") == 0)
            all = true;
    }
    if (exportAt < 0 && !window)
        return -1;

    const QString journal = JournalFileNameFor(TimerIniLocation().file);
    if (exportAt >= 0) {
        // No display needed: the results are only read and written.
        QCoreApplication app(argc, argv);
        // A missing or empty file name returns 2 before the journal is read.
        if (exportAt + 1 >= argc || argv[exportAt + 1][0] == '\0') {
            say(QStringLiteral("--export-results needs a file name (- for standard output)."));
            return 2;
        }
        const QString target = DecodeFileName(argv[exportAt + 1]);
        ContestResults results;
        const JournalTail::Status status = ReadResultsFile(journal, results);
        if (status != JournalTail::Status::Ok) {
            say(TailProblem(status, journal));
            return 1;
        }
        // --all exports every contest; otherwise only the current one is exported.
        if (const QString error = WriteResultsCsv(results, all ? -1 : results.CurrentContest(), target);
            !error.isEmpty()) {
            say(error);
            return 1;
        }
        // Damaged lines are reported after a successful export and do not change the exit status.
        if (results.BadLines() > 0)
            say(QStringLiteral("Skipped %1 damaged line%2 of %3.")
                    .arg(results.BadLines())
                    .arg(results.BadLines() == 1 ? QString() : QStringLiteral("s"))
                    .arg(DisplayFileName(journal)));
        return 0;
    }

    // Checked before QApplication is built, so a session without a display gets a message instead
    // of a failed start.
    if (!DisplayAvailable()) {
        say(QStringLiteral("kelvo-timer needs a desktop session to show the results: start it from a graphical "
                           "desktop, or export them with --export-results FILE."));
        return 1;
    }
    QApplication app(argc, argv);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvo.Timer"));
    QApplication::setWindowIcon(ProgramIcon());
    ResultsWindow window_(journal);
    window_.show();
    return app.exec();
}
