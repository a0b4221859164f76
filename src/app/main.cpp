// Kelvo并发计时器: many count-up stopwatches on one board, one box per group.
//
// The program itself needs Qt Core only: it answers --version, --help and
// --export-results here, and loads the board's part (app/BoardModule.h)
// for everything else.
#include "app/BoardModule.h"
#include "contest/ExportCommand.h"
#include "system/FileName.h"
#include "system/ProgramFolder.h"
#include "system/ResultsPlace.h"

#include <QDir>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// --version and --help each print one line and end the program.
int printInfo(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelvo-timer %s\n", KELVO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: kelvo-timer [--version] [--help] [--serve [ADDRESS:]PORT [--serve-key KEY] "
                        "[--serve-hosts NAMES]] "
                        "[--results] [--export-results FILE|- [--all]]: the Kelvo并发计时器 board of count-up "
                        "timers, one per group; stopped times are recorded in %s\n",
                        EncodeFileName(TimerIniLocation().file).constData());
            return 0;
        }
    }
    return -1;
}

// Loads the board's library and runs it.
int runBoard(int argc, char** argv)
{
    const std::string folder = ProgramFolderBytes().toStdString();
    if (folder.empty()) { // never a library from the current directory
        std::fprintf(stderr,
                     "kelvo-timer cannot start: the system does not tell where the program lies, so its "
                     "board library %s cannot be found.\n",
                     KELVO_BOARD_FILE);
        return 1;
    }
    const std::string beside = folder + KELVO_BOARD_FILE;
    const std::string installed = folder + KELVO_BOARD_FROM_BINDIR "/" KELVO_BOARD_FILE;
    for (const std::string& path : {beside, installed}) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* board = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!board) {
            std::fprintf(stderr, "kelvo-timer cannot start: its board library could not be loaded (%s).\n",
                         ::dlerror());
            return 1;
        }
        const auto* version = static_cast<const char*>(::dlsym(board, KELVO_BOARD_VERSION_SYMBOL));
        const auto boardMain = reinterpret_cast<BoardMainFunction>(::dlsym(board, KELVO_BOARD_MAIN_SYMBOL));
        if (!version || !boardMain || std::strcmp(version, KELVO_VERSION) != 0) {
            std::fprintf(stderr,
                         "kelvo-timer cannot start: %s is not the board library of kelvo-timer %s (copy the one "
                         "built with this program).\n",
                         path.c_str(), KELVO_VERSION);
            return 1;
        }
        return boardMain(argc, argv);
    }
    std::fprintf(stderr,
                 "kelvo-timer cannot start: its board library %s is missing (it belongs beside the program, in "
                 "%s, or installed in %s/).\n",
                 KELVO_BOARD_FILE, folder.c_str(),
                 QDir::cleanPath(QString::fromLocal8Bit(installed.substr(0, installed.rfind('/') + 1)))
                     .toLocal8Bit()
                     .constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = printInfo(argc, argv); rc >= 0)
        return rc;
    if (const int rc = RunExportCommand(argc, argv); rc >= 0) // --export-results FILE [--all]
        return rc;
    return runBoard(argc, argv);
}
