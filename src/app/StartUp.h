#pragma once
// The program's start, in one place: the options dialog (modal), then the
// board in the chosen colours, then, when the journal tells of a run that
// ended without the close question, the restore question (modal); then the
// run opens in the journal. The board's "成绩" (Ctrl+R) opens the results
// window of its place. The board is returned built but not shown.
#include "board/BoardWindow.h"
#include "system/Clock.h"
#include "system/ResultsPlace.h"
#include "system/SystemInfo.h"

#include <memory>

std::unique_ptr<BoardWindow> StartBoard(const ResultsPlace& place, Clock& clock = Clock::steady(),
                                        SystemInfo& system = SystemInfo::real());
