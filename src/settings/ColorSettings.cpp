#include "settings/ColorSettings.h"

#include "settings/Unit2.h"

constinit const std::array<ColorSetting, 6> ColorSettings{{
    {u"BackColor", &BoardColors::BackColor, clBtnFace, &TForm2::edt_back},
    {u"LineColor", &BoardColors::LineColor, clLime, &TForm2::edt_line},
    {u"IngColor", &BoardColors::IngColor, clGreen, &TForm2::edt_ing},
    {u"NoColor", &BoardColors::NoColor, clBlue, &TForm2::edt_no},
    {u"WaitColor", &BoardColors::WaitColor, clBlack, &TForm2::edt_wait},
    {u"PnlColor", &BoardColors::PnlColor, clBtnFace, &TForm2::edt_pnl},
}};
