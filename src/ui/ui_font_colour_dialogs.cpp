/*
 * Puts a font chooser and a colour chooser on screen at an object's request and writes the answer
 * back into that object. Each update method returns at once unless "visible" is set; otherwise it
 * reads its starting values, fills a Qt dialog, waits for UIrunDialog and then writes either the
 * choice or "cancel", with "visible" cleared last. Fonts travel as text through UIparseXFont and
 * UIformatXFont, colours as 0..1 values through UIcolourByte. Without windows no dialog is built
 * and both methods take the cancel path.
 */
#include "src/ui/ui_font_colour_dialogs.h"

#include <QColorDialog>
#include <QFontDialog>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

const char* const kUIdefaultXFont = "-*-FixedSys-medium-r-*-*-14-*-*-*-*-*-*-*";

namespace {

using kt::om::Params;

// The fields of an X logical font description after its leading "-".
std::vector<std::string> fcd_fields(const std::string& text) {
    std::vector<std::string> out;
    // Skipping the leading "-" makes index 0 the first real field, so in the default font f[1] is
    // "FixedSys" and f[6] is "14".
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    // The test is <= so that a trailing "-" still yields its last, empty field; empty text
    // likewise gives one empty field.
    while (start <= text.size()) {
        const size_t dash = text.find('-', start);
        out.push_back(
            text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    return out;
}

// The top-level window above the parent object's widget, or null when there is no parent or
// widget, in which case the dialog opens without an owner.
QWidget* fcd_owner(OMobj_id obj) {
    UIwindow* w = UIgetParentCxxHandle(obj);
    QWidget* widget = w ? w->widget() : nullptr;
    return widget ? widget->window() : nullptr;
}

// "visible" readable and not 0.
bool fcd_opening(const Params& p) {
    const std::optional<int> v = p.get<int>("visible");
    return v && *v != 0;
}

}  // namespace

UIxFont UIparseXFont(const std::string& description) {
    const std::vector<std::string> f = fcd_fields(description);
    // Descriptions cut short are accepted: a field that is absent leaves the member at its
    // default. A size of "*" becomes 0 through atoi, which the font dialog takes as no size given.
    UIxFont font;
    if (f.size() > 1) font.family = f[1];
    if (f.size() > 2) font.bold = f[2].rfind("bold", 0) == 0;
    if (f.size() > 3) font.italic = !f[3].empty() && f[3][0] == 'i';
    if (f.size() > 6) font.points = std::atoi(f[6].c_str());
    return font;
}

// Places each value where UIparseXFont looks for it: family at index 1, weight at 2, slant at 3
// and points at 6, counted after the leading "-".
std::string UIformatXFont(const UIxFont& font) {
    return "-*-" + font.family + "-" + (font.bold ? "bold" : "medium") + "-" +
           (font.italic ? "i" : "r") + "-*-*-" + std::to_string(font.points) + "-*-*-*-*-*-*-*";
}

int UIcolourByte(double component) {
    // NaN and values far out of range are held like any other value outside 0..1.
    if (!(component > 0.0)) return 0;
    if (component >= 1.0) return 255;
    // The cast drops the fraction: 0.5 gives 127.5 and so 127.
    return static_cast<int>(component * 255.0);
}

std::string UIcustomColourText(double red, double green, double blue, int j) {
    char buf[96];
    // For 1, 0.5, 0 and j = 15 the text is "   {1.000, 0.500 0.000} ".
    std::snprintf(buf, sizeof buf, "   {%.3f, %.3f %.3f}%c", red, green, blue, j < 15 ? ',' : ' ');
    return buf;
}

int KTUIfontDialogUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!fcd_opening(p)) return 1;
    const int red = UIcolourByte(p.get("red", 1.0));
    const int green = UIcolourByte(p.get("green", 1.0));
    const int blue = UIcolourByte(p.get("blue", 1.0));
    std::string description = p.get_string("font").value_or("");
    if (description.empty()) description = kUIdefaultXFont;
    const UIxFont wanted = UIparseXFont(description);
    const bool strikeout = p.get("strikeout", 0) == 1;
    const bool underline = p.get("underline", 0) == 1;
    // The dialog offers no charset, so this value, raised to 0 if negative, is what goes back on
    // acceptance.
    const int charset = std::max(0, p.get("charset", 0));

    OMpush_ctx(obj, 1, 0, 0);
    bool accepted = false;
    UIxFont out;
    bool out_strikeout = false, out_underline = false;
    // Fonts and dialogs exist only with the application: without windows the chooser is
    // cancelled.
    if (UIwindows_available()) {
        QFont start(QString::fromStdString(wanted.family));
        // Qt accepts only point sizes above 0, so a description without one keeps the
        // application's default size.
        if (wanted.points > 0) start.setPointSize(wanted.points);
        start.setBold(wanted.bold);
        start.setItalic(wanted.italic);
        start.setStrikeOut(strikeout);
        start.setUnderline(underline);
        QFontDialog dialog(start, fcd_owner(obj));
        dialog.setOption(QFontDialog::DontUseNativeDialog, true);
        accepted = UIrunDialog(dialog) == QDialog::Accepted;
        const QFont chosen = dialog.selectedFont();
        out.family = chosen.family().toStdString();
        out.bold = chosen.bold();
        out.italic = chosen.italic();
        // pointSize() is -1 for a font sized in pixels; the requested size then stands in.
        out.points = chosen.pointSize() > 0 ? chosen.pointSize() : wanted.points;
        out_strikeout = chosen.strikeOut();
        out_underline = chosen.underline();
    }
    if (accepted) {
        UIsetNameIntVal(obj, "ok", 1);
        // The colour comes back as the byte it was held to: 0.5 returns as 127/255, about 0.498,
        // and 1.5 as 1.0.
        UIsetNameRealVal(obj, "red", red / 255.0);
        UIsetNameRealVal(obj, "green", green / 255.0);
        UIsetNameRealVal(obj, "blue", blue / 255.0);
        UIsetNameIntVal(obj, "strikeout", out_strikeout ? 1 : 0);
        UIsetNameIntVal(obj, "underline", out_underline ? 1 : 0);
        UIsetNameIntVal(obj, "charset", charset);
        UIsetNameStrVal(obj, "font", UIformatXFont(out).c_str());
    } else {
        // Cancelling leaves the font, colour and style values as they were.
        UIsetNameIntVal(obj, "cancel", 1);
    }
    UIsetNameIntVal(obj, "visible", 0);
    OMpop_ctx(obj);
    return 1;
}

int KTUIcolorDialogUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!fcd_opening(p)) return 1;
    // Comes after the early return, so each path that begins the operation also reaches OMend_op.
    OMbegin_op();
    const QColor initial(UIcolourByte(p.get("red", 1.0)), UIcolourByte(p.get("green", 1.0)),
                         UIcolourByte(p.get("blue", 1.0)));
    const OMobj_id cust = p.find("cust_colors");
    // A copy that can be edited after the dialog closes; it stays empty when "cust_colors" is
    // absent, which makes triples 0.
    std::vector<float> values;
    if (!OMis_null_obj(cust)) {
        const ArrBlock<const float> arr = p.get_array<float>("cust_colors");
        values.assign(arr.get(), arr.get() + arr.size());
    }
    // Only whole triples count, sixteen at most: 10 values give 3 triples with one value left
    // over, and 50 give 16.
    const int triples = static_cast<int>(std::min<size_t>(values.size() / 3, 16));
    const bool windows = UIwindows_available();
    const int n_custom = windows ? std::min(16, QColorDialog::customCount()) : 0;
    // Qt keeps custom colours for the whole application, so slots without a triple are set to
    // black rather than left with an earlier dialog's colours.
    for (int j = 0; j < n_custom; ++j) {
        QColor c(0, 0, 0);
        if (j < triples)
            c = QColor(UIcolourByte(values[3 * j]), UIcolourByte(values[3 * j + 1]),
                       UIcolourByte(values[3 * j + 2]));
        QColorDialog::setCustomColor(j, c);
    }

    bool accepted = false;
    QColor chosen;
    if (windows) {
        QColorDialog dialog(initial, fcd_owner(obj));
        dialog.setOption(QColorDialog::DontUseNativeDialog, true);
        accepted = UIrunDialog(dialog) == QDialog::Accepted;
        chosen = dialog.selectedColor();
    }
    if (accepted && chosen.isValid()) {
        UIsetNameRealVal(obj, "red", chosen.red() / 255.0);
        UIsetNameRealVal(obj, "green", chosen.green() / 255.0);
        UIsetNameRealVal(obj, "blue", chosen.blue() / 255.0);
        OMobj_id strs = p.find("cust_colors_str");
        int64_t n = 0;
        // An array whose size can't be read or is below 16 is resized before the loop writes
        // entries 0 to 15; a longer one keeps its length.
        if (!OMis_null_obj(strs) && (OMget_array_size_n(strs, &n) != 1 || n < 16))
            OMset_array_size(strs, 16);
        // The text list gets all sixteen entries, black where the dialog has no slot, while the
        // numbers are replaced only for triples that were read.
        for (int j = 0; j < 16; ++j) {
            const QColor c = j < n_custom ? QColorDialog::customColor(j) : QColor(0, 0, 0);
            const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
            if (j < triples) {
                values[3 * j] = static_cast<float>(r);
                values[3 * j + 1] = static_cast<float>(g);
                values[3 * j + 2] = static_cast<float>(b);
            }
            if (!OMis_null_obj(strs))
                OMset_str_array_val(strs, j, UIcustomColourText(r, g, b, j).c_str());
        }
        // The array goes back at the length it was read, leftover values unchanged.
        if (triples > 0)
            p.set_array("cust_colors", values.data(), static_cast<int64_t>(values.size()));
        UIsetNameIntVal(obj, "ok", 1);
    } else {
        UIsetNameIntVal(obj, "cancel", 1);
    }
    UIsetNameIntVal(obj, "visible", 0);
    OMend_op();
    return 1;
}
