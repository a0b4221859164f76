#pragma once
// What a screen reader sees of the board: a window holding one group per
// shown box, and the scroll bar while there is one. The grid lines and
// boxes hidden for good are left out: they are decoration or gone, not
// something to read.
void InstallBoardAccessibility();
