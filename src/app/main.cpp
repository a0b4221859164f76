// Kelvo并发计时器: many count-up stopwatches on one board, one box per group.
#include "app/StartUp.h"
#include "settings/ResultsPlace.h"
#include "system/FileName.h"
#include "system/SessionBus.h"
#include "widgets/ProgramIcon.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kNeedsDesktop = "kelvo-timer needs a desktop session: start it from a graphical desktop, "
                                  "or under xvfb-run";

QtMessageHandler previousHandler = nullptr;

// Qt ends the program with a long abort trace when it cannot reach the
// display; say in one sentence what is missing instead.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s (the display could not be opened).\n", kNeedsDesktop);
        std::_Exit(1);
    }
    if (type != QtFatalMsg
        && (message.contains(QLatin1String("could not connect to display"))
            || message.contains(QLatin1String("Could not load the Qt platform plugin"))))
        return; // the sentence above says it
    previousHandler(type, context, message);
}

// --version and --help each print one line and end the program; every
// other argument is left to Qt and otherwise ignored.
int printInfo(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kelvo-timer %s\n", KELVO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: kelvo-timer [--version] [--help]: the Kelvo并发计时器 board of count-up timers, "
                        "one per group; stopped times are recorded in %s\n",
                        EncodeFileName(TimerIniLocation().file).constData());
            return 0;
        }
    }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (const int rc = printInfo(argc, argv); rc >= 0)
        return rc;
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "%s (DISPLAY is not set).\n", kNeedsDesktop);
        return 1;
    }
    // A session bus that never answers would hold the first window for
    // minutes (Qt's accessibility bridge asks it on this thread): set aside.
    SetAsideSilentSessionBus();
    previousHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    app.setQuitOnLastWindowClosed(false); // the board alone decides when the program ends
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    // Docks and Wayland compositors find the name and icon in the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvo.Timer"));
    QApplication::setWindowIcon(ProgramIcon());

    // Beside the program when it can write there, else the per-user file.
    const std::unique_ptr<BoardWindow> board = StartBoard(TimerIniLocation());
    QObject::connect(board.get(), &BoardWindow::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    board->ShowCentred();
    return app.exec();
}
