#pragma once
// The program's icon: the same scalable drawing the menu entry shows
// (data/org.kelvo.Timer.svg, built into the program). Null when Qt's SVG
// support is not installed.
#include <QIcon>

QIcon ProgramIcon();
