#include "app/StartUp.h"

#include "board/OptionsDialog.h"
#include "contest/JournalTail.h"
#include "results/ResultsWindow.h"
#include "rooms/BoardId.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QTimer>

namespace {
const QString kRestoreQuestion = QStringLiteral("上次运行未正常结束，是否恢复各组的计时？");
} // namespace

std::unique_ptr<RoomsSender> StartRooms(const RoomsSetting& setting, const ResultsPlace& place, BoardWindow& board)
{
    if (!setting.on)
        return nullptr;
    const QString journal = JournalFileNameFor(place.file);
    auto sender = std::make_unique<RoomsSender>(setting, journal, BoardIdFileFor(journal));
    const QString room = setting.room;
    board.SetCornerStatus(RoomsStatusText(sender->Status(), room));
    QObject::connect(sender.get(), &RoomsSender::StatusChanged, &board, [&board, room](const RoomsStatus& status) {
        board.SetCornerStatus(RoomsStatusText(status, room));
    });
    // After the journal has the line (its own handler runs first).
    RoomsSender* const s = sender.get();
    QObject::connect(
        &board.Model(), &BoardModel::changed, s, [s] { s->Wake(); }, Qt::QueuedConnection);
    sender->Start();
    return sender;
}

std::unique_ptr<BoardWindow> StartBoard(const ResultsPlace& place, Clock& clock, SystemInfo& system)
{
    BoardColors colors;
    auto options = std::make_unique<OptionsDialog>(place, colors);
    options->exec();
    // Closed without confirming: the board takes the colours the dialog
    // showed (stored or default), so nothing ends up black on black.
    if (!options->Confirmed())
        colors = options->Loaded();
    auto board = std::make_unique<BoardWindow>(place, colors, std::move(options->settingsFile), clock, system);
    options.reset();
    // "成绩" in the board's menu and Ctrl+R: the results window of the
    // board's own place.
    board->SetShowResults([place] { OpenResultsWindow(place); });

    // The per-user folder may not exist yet: the journal's first line makes it.
    if (!place.site.isEmpty())
        QDir().mkpath(place.folder);
    QString decision;
    if (const auto run = board->Recorder().ClaimRunToOffer()) {
        // Its results first: a stop the journal has and timer.ini lacks
        // (the run died between the two writes, or timer.ini refused it) is
        // written now, whatever the answer.
        board->Results().RecordMissing(run->latestStops);
        const bool yes = AskYesNoModal(kRestoreQuestion, QStringLiteral("提示"));
        decision = (yes ? QStringLiteral("restored=") : QStringLiteral("declined=")) + run->run;
        if (yes)
            board->Recorder().Restore(*run);
    }
    board->OpenRun(decision);
    FollowContestFacts(*board, JournalFileNameFor(place.file));
    return board;
}

void FollowContestFacts(BoardWindow& board, const QString& journalFile)
{
    // Begun once the board is up: its start shares the processor with nothing.
    QTimer::singleShot(200, &board, [board = &board, journalFile] {
        ResultsFollower* follower = ResultsFollower::FactsFollower(journalFile, board).release();
        BoardModel* model = &board->Model();
        QObject::connect(follower, &ResultsFollower::Changed, model, [follower, model] {
            const ContestInfo& current = follower->Results().Current();
            model->setFacts(ContestFacts{current.names, current.limitMs});
        });
    });
}
