#pragma once
// The program's start, in one place: the options dialog (modal), then the
// board in the chosen colours, then, when the journal tells of a run that
// ended without the close question, the restore question (modal); then the
// run opens in the journal. The board's "成绩" (Ctrl+R) opens the results
// window of its place. The board is returned built but not shown; it
// follows the current contest's team names and time limit in the journal
// (FollowContestFacts).
#include "board/BoardWindow.h"
#include "rooms/RoomsSender.h"
#include "system/Clock.h"
#include "system/ResultsPlace.h"
#include "system/SystemInfo.h"

#include <memory>

// The board's lines sent to the contest server (when setting is on): the
// sender's status in the board's corner, the sender woken as the board's
// groups change. Nothing when off.
std::unique_ptr<RoomsSender> StartRooms(const RoomsSetting& setting, const ResultsPlace& place, BoardWindow& board);

std::unique_ptr<BoardWindow> StartBoard(const ResultsPlace& place, Clock& clock = Clock::steady(),
                                        SystemInfo& system = SystemInfo::real());

// The board's model takes the current contest's names and limit from the
// journal, read first on a thread of its own (begun a moment after the
// board, so that its start is as quick as without), then followed as it
// grows (another copy, the results window or --teams may write them).
void FollowContestFacts(BoardWindow& board, const QString& journalFile);
