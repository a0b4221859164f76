#pragma once
// The board's part of the program is a library of its own, loaded only when
// a window is to be shown: kelvo-timer answers --version, --help and
// --export-results with Qt Core alone (mapping Qt's widget, GUI, print,
// network and D-Bus libraries takes longer than a whole export).
//
// The library lies beside the program (a build, or a copy run from a
// folder of its own: copy both files), or, installed, in the program's
// library folder (KELVO_BOARD_FROM_BINDIR, relative to the program's).

// Its file name.
#define KELVO_BOARD_FILE "kelvo-timer-board.so"
// Its two symbols: the version it was built as (the program loads no
// other), and the program's start with windows (app/BoardProgram.h).
#define KELVO_BOARD_VERSION_SYMBOL "kelvo_board_version"
#define KELVO_BOARD_MAIN_SYMBOL "kelvo_board_main"
using BoardMainFunction = int (*)(int argc, char** argv);
