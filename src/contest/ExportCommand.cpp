#include "contest/ExportCommand.h"

#include "contest/JournalTail.h"
#include "contest/ResultsCsv.h"
#include "journal/Journal.h"
#include "system/DurableFile.h"
#include "system/FileName.h"
#include "system/ResultsPlace.h"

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
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
}

} // namespace

QString WriteResultsCsv(const ContestResults& results, int contest, const QString& fileName)
{
    const QByteArray csv = ResultsCsv(results, contest);
    if (fileName == QLatin1String("-")) {
        if (!durable::appendAll(STDOUT_FILENO, csv))
            return QStringLiteral("Unable to write the results to standard output.");
        return {};
    }
    const QString refused = durable::refusedMessage(fileName) + u'.';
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
    if (n < 3 && !durable::appendAll(fd, QByteArrayView(kUtf8Bom + n, 3 - n)))
        return refused;
    if (!durable::appendAll(fd, QByteArrayView(csv).sliced(qMax<ssize_t>(n - 3, 0))))
        return refused;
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
    const QString journal = JournalFileNameFor(TimerIniLocation().file);
    const QString target = DecodeFileName(argv[exportAt + 1]);
    ContestResults results;
    const JournalTail::Status status = ReadResultsFile(journal, results);
    if (status != JournalTail::Status::Ok) {
        say(TailProblem(status, journal));
        return 1;
    }
    if (const QString error = WriteResultsCsv(results, all ? -1 : results.CurrentContest(), target); !error.isEmpty()) {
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
