#pragma once
// The program with its windows: the board (options dialog, board, restore
// question, the live web view when asked), or with --results the results
// window alone. Returns the program's exit status.
int RunBoardProgram(int argc, char** argv);
