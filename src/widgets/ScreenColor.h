#pragma once
// Colour values (see common/ColorValue.h) as the screen shows them.
#include "common/ColorValue.h"

#include <QColor>

// The screen colour of a value; system colours come from the application
// palette. Values outside both forms give their low 24 bits as RGB.
QColor ToQColor(Color c);
