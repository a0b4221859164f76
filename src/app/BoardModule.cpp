// The entry of kelvo-timer-board.so (app/BoardModule.h): the only symbols
// it exports.
#include "app/BoardModule.h"
#include "app/BoardProgram.h"

extern "C" {
__attribute__((visibility("default"))) extern const char kelvo_board_version[];
const char kelvo_board_version[] = KELVO_VERSION;

__attribute__((visibility("default"))) int kelvo_board_main(int argc, char** argv)
{
    return RunBoardProgram(argc, argv);
}
}
