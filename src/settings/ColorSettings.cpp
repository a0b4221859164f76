/*
 * Defines the table of the six board colours with their timer.ini keys, BoardColors fields and
 * defaults, in the dialog's writing order.
 */
#include "settings/ColorSettings.h"

constinit const std::array<ColorSetting, 6> ColorSettings{{
    {u"BackColor", &BoardColors::BackColor, clBtnFace},
    {u"LineColor", &BoardColors::LineColor, clLime},
    {u"IngColor", &BoardColors::IngColor, clGreen},
    {u"NoColor", &BoardColors::NoColor, clBlue},
    {u"WaitColor", &BoardColors::WaitColor, clBlack},
    {u"PnlColor", &BoardColors::PnlColor, clBtnFace},
}};
