// Kelvo并发计时器: many count-up stopwatches on one board, one box per group.
//
// --version, --help, --export-results, --teams and --limit are answered
// before anything of the desktop is touched, so they need no display.
#include "app/StartUp.h"
#include "app/WebResults.h"
#include "contest/ContestFacts.h"
#include "contest/ExportCommand.h"
#include "journal/Journal.h"
#include "results/ResultsWindow.h"
#include "rooms/RoomsResults.h"
#include "rooms/RoomsSetting.h"
#include "session/SessionBus.h"
#include "system/FileName.h"
#include "system/IniFile.h"
#include "system/ResultsPlace.h"
#include "web/StartLiveView.h"
#include "widgets/ProgramIcon.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>
#include <QIcon>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kNeedsDesktop = "kelvo-timer needs a desktop session: start it from a graphical desktop, "
                                  "or under xvfb-run";

QtMessageHandler previousHandler = nullptr;
// A platform plugin Qt said it could not find, by its name.
QString missingPlugin;

// The Debian package that brings a platform plugin.
const char* packageOfPlugin(const QString& name)
{
    if (name.startsWith(QLatin1String("wayland")))
        return "the Debian package qt6-wayland";
    if (name == QLatin1String("xcb"))
        return "the Debian package libqt6gui6";
    return "it";
}

// Qt ends the program with a long abort trace when it cannot reach the
// display; say in one sentence what is missing instead: the platform
// plugin, when Qt named one it could not load, else a desktop session.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        if (!missingPlugin.isEmpty())
            std::fprintf(stderr,
                         "kelvo-timer cannot open this desktop session: Qt's platform plugin \"%s\" is not installed "
                         "(install %s, or choose another with QT_QPA_PLATFORM, e.g. QT_QPA_PLATFORM=xcb where the "
                         "desktop also offers X11).\n",
                         missingPlugin.toUtf8().constData(), packageOfPlugin(missingPlugin));
        else
            std::fprintf(stderr, "%s (the display could not be opened).\n", kNeedsDesktop);
        std::_Exit(1);
    }
    static const QRegularExpression notFound(QStringLiteral("Could not find the Qt platform plugin \"([^\"]+)\""));
    if (type != QtFatalMsg) {
        if (const QRegularExpressionMatch m = notFound.match(message); m.hasMatch()) {
            missingPlugin = m.captured(1);
            return; // the sentence above says it
        }
        if (message.contains(QLatin1String("could not connect to display"))
            || message.contains(QLatin1String("Could not load the Qt platform plugin")))
            return; // found but the display is out of reach: the desktop sentence
    }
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
            std::printf("Usage: kelvo-timer [--version] [--help] [--serve [ADDRESS:]PORT [--serve-key KEY] "
                        "[--serve-hosts NAMES]] "
                        "[--contest-server CONNINFO --room NAME] "
                        "[--results] [--export-results FILE|- [--all | --rooms]] [--teams FILE] [--limit m:ss]: the "
                        "Kelvo并发计时器 board of count-up timers, one per group; stopped times are recorded in %s\n",
                        EncodeFileName(TimerIniLocation().file).constData());
            return 0;
        }
    }
    return -1;
}

// kelvo-timer --results: the results window alone.
int showResultsAlone(int argc, char** argv)
{
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "kelvo-timer needs a desktop session to show the results: start it from a graphical "
                     "desktop, or export them with --export-results FILE.\n");
        return 1;
    }
    QApplication app(argc, argv);
    SetupApplication(app, QStringLiteral("Kelvo并发计时器"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvo.Timer"));
    QApplication::setWindowIcon(ProgramIcon());
    const ResultsPlace place = TimerIniLocation();
    ResultsWindow window(JournalFileNameFor(place.file));
    // Every room's rows too when timer.ini or the command line names a
    // contest server (the room is not needed to read them).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const IniFile settings(place.file, place.site);
    if (const RoomsSetting rooms = ReadRoomsSetting(arguments, &settings); rooms.on)
        window.SetContestServer(rooms.server);
    window.show();
    return app.exec();
}
} // namespace

int main(int argc, char** argv)
{
    if (const int rc = printInfo(argc, argv); rc >= 0)
        return rc;
    if (const int rc = RunRoomsExportCommand(argc, argv); rc >= 0) // --export-results FILE --rooms
        return rc;
    if (const int rc = RunExportCommand(argc, argv); rc >= 0) // --export-results FILE [--all]
        return rc;
    if (const int rc = RunContestFactsCommand(argc, argv); rc >= 0) // --teams FILE, --limit m:ss
        return rc;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--results") == 0)
            return showResultsAlone(argc, argv);
    // Beside the program when it can write there, else the per-user file.
    const ResultsPlace place = TimerIniLocation();
    // The web view's setting, before anything is shown: a key too weak to
    // keep the results is refused, and nothing starts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const IniFile settings(place.file, place.site);
    const ServeSetting serve = ReadServeSetting(arguments, &settings);
    if (!serve.keyError.isEmpty()) {
        std::fprintf(stderr, "kelvo-timer will not start: %s.\n", serve.keyError.toUtf8().constData());
        return 2;
    }
    // The contest server: off unless named; a password named with it, or
    // a room without it, is refused before anything is shown.
    const RoomsSetting rooms = ReadRoomsSetting(arguments, &settings);
    if (!rooms.error.isEmpty()) {
        std::fprintf(stderr, "kelvo-timer will not start: %s.\n", rooms.error.toUtf8().constData());
        return 2;
    }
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

    // The results window shows every room's rows with a contest server.
    if (rooms.on)
        SetResultsContestServer(rooms.server);
    const std::unique_ptr<BoardWindow> board = StartBoard(place);
    QObject::connect(board.get(), &BoardWindow::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    board->ShowCentred();
    // Every line of the journal also goes to the contest server, from a
    // thread of its own; the board never waits for it.
    const auto sender = StartRooms(rooms, place, *board);
    // The live web view: off unless --serve or [Web] Listen= asks for it;
    // /api/results serves the results sheet's rows.
    const QString contestServer = rooms.on ? rooms.server : QString();
    const auto liveView = StartLiveView(serve, board->Model(), board->Colors, [&place, contestServer](LiveView& view) {
        ServeResultsSheet(view, JournalFileNameFor(place.file), contestServer);
    });
    return app.exec();
}
