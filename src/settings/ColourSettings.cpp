/*
 * Defines the six colour settings with their timer.ini keys, BoardColours fields and defaults,
 * each also naming the TForm2 field that edits that colour.
 */
#include "settings/ColourSettings.h"

#include "settings/Unit2.h"

constinit const std::array<ColourSetting, 6> ColourSettings{{
    {u"BackColor", &BoardColours::BackColor, clBtnFace, &TForm2::edt_back},
    {u"LineColor", &BoardColours::LineColor, clLime, &TForm2::edt_line},
    {u"IngColor", &BoardColours::IngColor, clGreen, &TForm2::edt_ing},
    {u"NoColor", &BoardColours::NoColor, clBlue, &TForm2::edt_no},
    {u"WaitColor", &BoardColours::WaitColor, clBlack, &TForm2::edt_wait},
    {u"PnlColor", &BoardColours::PnlColor, clBtnFace, &TForm2::edt_pnl},
}};
