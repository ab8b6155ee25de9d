// The application's font and colour choosers: setting "visible" opens the dialog; the method
// returns once it is closed, having written the choice and "ok" 1, or "cancel" 1, and "visible"
// 0.
//
// Font: "font" in the X logical font form ("-*-<family>-<bold|medium>-<i|r>-*-*-<points>-*-..."),
// "underline" and "strikeout" (on only when exactly 1), "charset", and the text colour "red",
// "green", "blue" in 0..1, which passes through the dialog (held to 0..1). Colour: "red", "green",
// "blue" in 0..1 and sixteen custom colours, as 48 values in "cust_colors" and as text in
// "cust_colors_str".
#pragma once

#include <QFont>
#include <QString>

#include <string>

#include "platform/om/om.h"

// A font description in the X logical font form → the family, weight, slant and size it names
// (fields 2, 3, 4 and 7; every other field is ignored).
struct UIxFont {
    std::string family;
    bool bold = false;
    bool italic = false;
    int points = 0;
};
UIxFont UIparseXFont(const std::string& description);
std::string UIformatXFont(const UIxFont& font);
// The description used when "font" is missing or empty.
extern const char* const kUIdefaultXFont;

// A component in 0..1 as a byte: times 255, held to 0..255, the fraction dropped.
int UIcolourByte(double component);
// The text of custom colour j of sixteen (the last ends in a blank, the others in a comma).
std::string UIcustomColourText(double red, double green, double blue, int j);

int KTUIfontDialogUpdate(OMobj_id obj, int mask, int seq);
int KTUIcolorDialogUpdate(OMobj_id obj, int mask, int seq);
