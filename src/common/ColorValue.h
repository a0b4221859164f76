#pragma once
// Color values as the settings file stores them: 0x00BBGGRR, or a system
// colour with the high byte 0xFF and the system colour index in the low
// byte (0xFF00000F is the button face). Stored as a signed 32-bit integer.
#include <QtGlobal>

using Color = qint32;

constexpr Color RgbColor(int r, int g, int b)
{
    return Color(quint32(r & 0xFF) | (quint32(g & 0xFF) << 8) | (quint32(b & 0xFF) << 16));
}

constexpr Color clBtnFace = Color(0xFF00000Fu);
constexpr Color clBlack = 0x000000;
constexpr Color clLime = 0x00FF00;
constexpr Color clGreen = 0x008000;
constexpr Color clBlue = 0xFF0000;
