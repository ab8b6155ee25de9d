// The application's font and colour choosers: the X font names read and written, colour
// components held to 0..1, custom colours, and what OK and Cancel write.
#include "src/ui/ui_font_colour_dialogs.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/om/params.h"
#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// Both readers return a stand-out value when nothing is stored, so a missing write fails a
// comparison instead of passing as a real colour or text.
class FontColourDialogs : public DlgTest {
  protected:
    // Components written by the dialogs lie in 0..1, so the initial -1 cannot be taken for one if
    // the read stores nothing.
    double real_of(OMobj_id obj, const char* name) {
        double v = -1;
        OMget_real_val(OMfind_str_subobj(obj, name, 1), &v);
        return v;
    }
    // The text is handed over in t and belongs to the caller, so it is copied into s before being
    // freed. An element without a value comes back as "<unset>", which differs from a stored empty
    // text.
    std::string str_elem(OMobj_id obj, const char* name, int i) {
        char* t = nullptr;
        if (OMget_str_array_val(OMfind_str_subobj(obj, name, 1), i, &t, 0) != 1 || !t)
            return "<unset>";
        std::string s = t;
        std::free(t);
        return s;
    }
};

TEST_F(FontColourDialogs, XFontNamesAreReadAndWrittenByTheirFields) {
    // Counting after the leading dash, the family is the second field, the weight the third, the
    // slant the fourth and the size the seventh. The empty field in "normal--9" still counts,
    // which is why 9 is the size. A weight of "boldest" reads as bold, while a slant of "o" does
    // not read as italic. A name that stops before the seventh field gives 0 points.
    struct Case {
        const char* text;
        const char* family;
        bool bold, italic;
        int points;
    } const cases[] = {
        {"-*-Arial-bold-i-*-*-12-*-*-*-*-*-*-*", "Arial", true, true, 12},
        {kUIdefaultXFont, "FixedSys", false, false, 14},
        {"-adobe-Times New Roman-medium-o-normal--9-*-*-*-*-*-*-*", "Times New Roman", false, false,
         9},
        {"-*-Helvetica-boldest-italic", "Helvetica", true, true, 0},
        {"", "", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UIxFont f = UIparseXFont(c.text);
        EXPECT_EQ(f.family, c.family);
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
        EXPECT_EQ(f.points, c.points);
    }
    // Writing puts * in the fields UIxFont does not hold, so only names already in that form
    // survive reading and writing unchanged. The default name is one of them.
    EXPECT_EQ(UIformatXFont({"Arial", true, true, 12}), "-*-Arial-bold-i-*-*-12-*-*-*-*-*-*-*");
    EXPECT_EQ(UIformatXFont({"FixedSys", false, false, 14}), kUIdefaultXFont);
}

TEST_F(FontColourDialogs, ComponentsAreHeldToAByteAndCustomColoursWrittenAsText) {
    const struct {
        double v;
        int byte;
    } cases[] = {{0, 0},
                 {1, 255},
                 {1.5, 255},
                 {-0.2, 0},
                 {0.5, 127},
                 {1e30, 255},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    // The fraction is cut off, not rounded: 0.5 * 255 = 127.5 gives 127. Values far outside the
    // range of an int, and a NaN, must still end inside 0..255.
    for (const auto& c : cases) EXPECT_EQ(UIcolourByte(c.v), c.byte) << c.v;
    // The last argument is the position among the sixteen custom colours. Entries before the last
    // end in a comma, and entry 15 ends in a blank instead, so the texts keep one length. Inside
    // the braces only the first gap has a comma.
    EXPECT_EQ(UIcustomColourText(1, 0, 0, 0), "   {1.000, 0.000 0.000},");
    EXPECT_EQ(UIcustomColourText(0.5, 0.25, 1, 15), "   {0.500, 0.250 1.000} ");
}

TEST_F(FontColourDialogs, TheFontDialogOpensWithTheNamedFontAndWritesTheChoice) {
    // An installed family is taken because Qt would replace an unknown one, and then neither the
    // family seen in the dialog nor the name written back could match.
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty()) << "no font installed";
    const std::string name = "-*-" + family.toStdString() + "-bold-i-*-*-12-*-*-*-*-*-*-*";
    // Several starting values are out of range on purpose. They show that OK writes back the
    // corrected settings, not the ones the object was given.
    const OMobj_id obj = make(
        "Keltrova.KTUIfontDialog fd1 { red = 1.5; green = 0.5; strikeout = 2; underline = 1; "
        "charset = -4; };",
        "fd1");
    set_str(obj, "font", name);
    QFont seen;
    // This runs while the dialog is open, so the starting font has to be copied out here. done()
    // sets the result, which is then returned; the 0 for a dialog of another class equals
    // QDialog::Rejected.
    answer([&](QDialog& d) {
        auto* fd = qobject_cast<QFontDialog*>(&d);
        if (!fd) return 0;
        seen = fd->currentFont();
        d.done(QDialog::Accepted);
        return d.result();
    });
    // Setting visible to 1 opens the dialog, and it has been answered by the time set_int returns,
    // so the checks can follow at once.
    set_int(obj, "visible", 1);
    EXPECT_EQ(dialogs_run, 1);
    EXPECT_EQ(seen.family(), family);
    EXPECT_TRUE(seen.bold());
    EXPECT_TRUE(seen.italic());
    EXPECT_EQ(seen.pointSize(), 12);
    EXPECT_FALSE(seen.strikeOut()) << "only exactly 1 is on";
    EXPECT_TRUE(seen.underline());
    EXPECT_EQ(str_of(obj, "font"), name) << "confirmed unchanged, the same name comes back";
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_DOUBLE_EQ(real_of(obj, "red"), 1.0);
    // The component passes through a byte: 0.5 becomes 127 and is written back as 127 / 255, about
    // 0.498, so it does not come back as 0.5.
    EXPECT_DOUBLE_EQ(real_of(obj, "green"), 127 / 255.0);
    EXPECT_EQ(int_of(obj, "strikeout"), 0);
    EXPECT_EQ(int_of(obj, "underline"), 1);
    EXPECT_EQ(int_of(obj, "charset"), 0);

    // Another choice: written in the same form.
    answer([&](QDialog& d) {
        auto* fd = qobject_cast<QFontDialog*>(&d);
        if (!fd) return 0;
        QFont f = fd->currentFont();
        f.setPointSize(20);
        f.setStrikeOut(true);
        fd->setCurrentFont(f);
        d.done(QDialog::Accepted);
        return d.result();
    });
    // The first OK put visible back to 0, so setting it to 1 is a change again and opens a second
    // dialog. Of the name, only the size field differs, 20 for 12.
    set_int(obj, "visible", 1);
    EXPECT_EQ(str_of(obj, "font"), "-*-" + family.toStdString() + "-bold-i-*-*-20-*-*-*-*-*-*-*");
    EXPECT_EQ(int_of(obj, "strikeout"), 1);
}

TEST_F(FontColourDialogs, AnEmptyFontNameOpensTheDefaultAndCancelWritesOnlyCancel) {
    const OMobj_id obj = make("Keltrova.KTUIfontDialog fd2 { font = \"\"; red = 0.2; };", "fd2");
    QFont seen;
    answer([&](QDialog& d) {
        if (auto* fd = qobject_cast<QFontDialog*>(&d)) seen = fd->currentFont();
        d.done(QDialog::Rejected);
        return d.result();
    });
    set_int(obj, "visible", 1);
    // 14 is the size in kUIdefaultXFont. The default only fills the dialog: the object's own font
    // is still empty after Cancel.
    EXPECT_EQ(seen.pointSize(), 14);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    // No value was ever given to ok, and -12345 is what int_of answers then. A 0 here would mean
    // that Cancel had written it.
    EXPECT_EQ(int_of(obj, "ok"), -12345);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(str_of(obj, "font"), "");
    EXPECT_DOUBLE_EQ(real_of(obj, "red"), 0.2);
    // Not visible: nothing opens.
    set_int(obj, "cancel", 0);
    // A direct call with visible at 0 still answers 1, and the count of dialogs stays at the one
    // opened above.
    EXPECT_EQ(KTUIfontDialogUpdate(obj, 0, 0), 1);
    EXPECT_EQ(dialogs_run, 1);
}

TEST_F(FontColourDialogs, TheColourDialogStartsFromTheObjectAndWritesColourAndCustomColours) {
    const OMobj_id obj = make(
        "Keltrova.KTUIcolorDialog cd1 { red = 0.5; green = 2; blue = -1; "
        "cust_colors = {0, 1, 0,  0, 0, 1,  0.5, 0.5, 0.5}; };",
        "cd1");
    // The nine numbers make three triples, for custom colours 0 to 2, so colour 3 is the first
    // without one. The start colour is held to bytes: 0.5, 2 and -1 become 127, 255 and 0.
    QColor start, custom0, custom2, custom3;
    answer([&](QDialog& d) {
        auto* cd = qobject_cast<QColorDialog*>(&d);
        if (!cd) return 0;
        start = cd->currentColor();
        // Qt keeps the custom colours per process, not per dialog. They are read before colour 0
        // is changed below, so they show what the chooser set from the object.
        custom0 = QColorDialog::customColor(0);
        custom2 = QColorDialog::customColor(2);
        custom3 = QColorDialog::customColor(3);
        QColorDialog::setCustomColor(0, QColor(255, 0, 0));
        cd->setCurrentColor(QColor(0, 51, 255));
        d.done(QDialog::Accepted);
        return d.result();
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(start, QColor(127, 255, 0));
    EXPECT_EQ(custom0, QColor(0, 255, 0));
    EXPECT_EQ(custom2, QColor(127, 127, 127));
    EXPECT_EQ(custom3, QColor(0, 0, 0)) << "colours without a triple start black";
    EXPECT_EQ(int_of(obj, "ok"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_DOUBLE_EQ(real_of(obj, "red"), 0.0);
    // The chosen green of 51 gives 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(real_of(obj, "green"), 0.2);
    EXPECT_DOUBLE_EQ(real_of(obj, "blue"), 1.0);
    EXPECT_EQ(str_elem(obj, "cust_colors_str", 0), "   {1.000, 0.000 0.000},");
    EXPECT_EQ(str_elem(obj, "cust_colors_str", 1), "   {0.000, 0.000 1.000},");
    EXPECT_EQ(str_elem(obj, "cust_colors_str", 15), "   {0.000, 0.000 0.000} ");
    // All sixteen colours are written as text, but the number array keeps its length of nine. v[0]
    // and v[1] show colour 0 turned from green to red, and v[5] is the blue of the untouched
    // second triple.
    const ArrBlock<const float> v = kt::om::Params(obj).get_array<float>("cust_colors");
    ASSERT_EQ(v.size(), 9u) << "only the triples the array holds";
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[5], 1.0f);
}

TEST_F(FontColourDialogs, ACancelledColourDialogChangesOnlyCancelAndVisible) {
    const OMobj_id obj = make("Keltrova.KTUIcolorDialog cd2 { red = 0.25; };", "cd2");
    answer([](QDialog& d) {
        d.done(QDialog::Rejected);
        return d.result();
    });
    set_int(obj, "visible", 1);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "ok"), -12345);
    EXPECT_DOUBLE_EQ(real_of(obj, "red"), 0.25);
    // The texts are written on OK only, so after Cancel the array has no first element to read.
    EXPECT_EQ(str_elem(obj, "cust_colors_str", 0), "<unset>");
}

// Without windows (off screen) no dialog can be shown: the chooser answers Cancel.
TEST_F(FontColourDialogs, WithoutWindowsTheChoosersAreCancelled) {
    const OMobj_id font = make("Keltrova.KTUIfontDialog fd9 { };", "fd9");
    const OMobj_id colour = make("Keltrova.KTUIcolorDialog cd9 { red = 0.5; };", "cd9");
    // The mode is global. It is put back before the first check, so a failing check cannot leave
    // the following tests without windows.
    UIoffscreenMode = 1;
    set_int(font, "visible", 1);
    set_int(colour, "visible", 1);
    UIoffscreenMode = 0;
    EXPECT_EQ(dialogs_run, 0);
    for (OMobj_id obj : {font, colour}) {
        EXPECT_EQ(int_of(obj, "cancel"), 1);
        EXPECT_EQ(int_of(obj, "visible"), 0);
        EXPECT_EQ(int_of(obj, "ok"), -12345);
    }
    EXPECT_DOUBLE_EQ(real_of(colour, "red"), 0.5);
}

}  // namespace
