#pragma once
// What a screen reader sees of the board: a window holding one group per
// shown box. The grid lines and boxes hidden for good are left out: they are
// decoration or gone, not something to read.
void InstallBoardAccessibility();
