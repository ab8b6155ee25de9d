/*
 * Tests the look of windows: cursors from a font table or a file, font sets from attributes or the
 * user's language, and pictures read into images. Cursor files are built byte by byte in memory
 * and written to a temporary directory, so damaged ones are easy to derive. The fixture installs
 * the appearance hooks, parses a small set of cursor and window groups and keeps track of the
 * windows a test makes. A typical test points a window at a cursor object, calls
 * UIcursorFromObject and checks both the window and the object. The list of font families is
 * shared by the whole process, so tests that fill it clear it before and after.
 */
#include "src/ui/ui_appearance.h"

#include <QApplication>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/file/kanji.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_res_register.h"
#include "src/ui/ui_window.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Appends the low byte first, whatever the byte order of the machine: 0x0102 becomes 02 01.
void cursorPut16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}
void cursorPut32(std::string& s, uint32_t v) {
    cursorPut16(s, v & 0xffff);
    cursorPut16(s, v >> 16);
}

// A 2 x 2 cursor of 24 bits with its hot spot at (1, 0): red on top, blue below; the mask
// leaves the bottom-right pixel transparent.
std::string cursorFile(uint32_t offset_shift = 0) {
    // The file is a 6-byte header, a 16-byte directory entry and 64 bytes of image, 86 in all. The
    // image is built first because the directory entry needs its size.
    std::string s;
    cursorPut16(s, 0);
    // The type: 2 marks a cursor. The next value is the number of images. The tests with damaged
    // files overwrite just these two fields.
    cursorPut16(s, 2);
    cursorPut16(s, 1);
    std::string img;
    cursorPut32(img, 40);
    cursorPut32(img, 2);
    cursorPut32(img, 4);  // colour rows and mask rows
    cursorPut16(img, 1);
    cursorPut16(img, 24);
    // Six zero fields bring the image header from 16 bytes to the 40 it declares.
    for (int i = 0; i < 6; ++i) cursorPut32(img, 0);
    // Pixels are stored as blue, green, red, so ff 00 00 is blue. Two pixels take 6 bytes and each
    // row is padded to 8; rows run from the bottom up.
    img += std::string("\xff\x00\x00\xff\x00\x00\0\0", 8);  // bottom row: blue, blue
    img += std::string("\x00\x00\xff\x00\x00\xff\0\0", 8);  // top row: red, red
    // Mask bits count from the high end of the byte: 0x40 is the second bit, so pixel 1 is
    // transparent. Each mask row is padded to 4 bytes.
    img += std::string("\x40\0\0\0", 4);                    // mask, bottom row: pixel 1
    img += std::string("\x00\0\0\0", 4);                    // mask, top row
    s += static_cast<char>(2);
    s += static_cast<char>(2);
    s += std::string(2, '\0');
    // The hot spot, x then y, which the file cursor test expects back as (1, 0).
    cursorPut16(s, 1);
    cursorPut16(s, 0);
    cursorPut32(s, static_cast<uint32_t>(img.size()));
    // The image starts right after the 22 bytes of header and directory. A shift of 4000 points at
    // byte 4022, far past the end of the file.
    cursorPut32(s, 22 + offset_shift);
    return s + img;
}

// Three cursor objects and two windows. "plain" has neither a glyph name nor a file, so it can
// give no shape. The cursor references start unset, w2 has w1 as its parent, and the font
// attributes are declared without values so that each test chooses which ones count as given.
const char* const kCursorWindows = R"(
group fc { int attach_cursor = 1; string cursor_name; int font_index; ptr+nosave local_ptr; };
group pc {
   int attach_cursor = 1;
   group cursor_pixmap { string filename; };
   group mask_pixmap { string filename; };
   int x; int y; int width; int height;
   ptr+nosave local_ptr;
};
group plain { int attach_cursor = 1; ptr+nosave local_ptr; };
group w1 {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int visible = 0;
   int update;
   group &cursor;
   group fontAttributes { int height; int weight; string family; };
};
group w2 {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int visible = 0;
   int update;
   group &cursor;
   group &parent => w1;
   group fontAttributes { int height; };
};)";

class UiAppearance : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        kt_ui_test::UiTest::SetUp();
        // The hooks have to be in place before any window is created, since creation already looks
        // up the font set through them.
        UIinstallAppearance();
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kCursorWindows, 0), 1);
        w1_ = OMfind_str_subobj(OMinst_obj, "w1", 0);
        w2_ = OMfind_str_subobj(OMinst_obj, "w2", 0);
    }
    void TearDown() override {
        // The cursor objects release what they hold first, then the windows go, and the hooks are
        // cleared only when no window is left to use them.
        for (const char* c : {"fc", "pc", "plain"})
            UIcursor_delete(OMfind_str_subobj(OMinst_obj, c, 0), 0, 0);
        for (UIwindow* w : windows_) {
            w->destroyWindow();
            delete w;
        }
        UIset_appearance_hooks(UIappearanceHooks{});
        kt_ui_test::UiTest::TearDown();
    }
    UIwindow* window(OMobj_id obj) {
        auto* w = new UIwindow();
        // The object must be known before create, which reads its attributes: the font test finds
        // a font set on the window as soon as this returns.
        w->objectId = obj;
        w->create(nullptr);
        windows_.push_back(w);
        return w;
    }
    // Sets a reference and copies nothing, so later changes to the cursor object are seen through
    // the window. A failed assertion here leaves only this helper, not the calling test.
    void point(OMobj_id win, const char* cursor) {
        ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(win, "cursor", 0),
                                OMfind_str_subobj(OMinst_obj, cursor, 0), 0),
                  1);
    }
    OMobj_id w1_ = OMnull_obj, w2_ = OMnull_obj;
    std::vector<UIwindow*> windows_;
    kt_test::TempDir dir_;
};

TEST_F(UiAppearance, FontCursorNamesAndIndicesKeepInStep) {
    const OMobj_id fc = OMfind_str_subobj(OMinst_obj, "fc", 0);
    // The cases run in order on one cursor object, and some depend on what the one before left
    // behind. A wantIndex of -2 means that the index must not change: "Watch" follows "X_cursor",
    // so 0 is expected.
    const struct {
        const char* name;  // set when not null
        int index;         // set when name is null
        const char* wantName;
        int wantIndex;
    } cases[] = {
        {"watch", 0, "watch", 150},  {"xterm", 0, "xterm", 152}, {"X_cursor", 0, "X_cursor", 0},
        {"Watch", 0, "Watch", -2},   // not in the table: the index stays
        {nullptr, -1, "X_cursor", 0}, {nullptr, 3, "arrow", 2},
        {nullptr, 200, "arrow", 0},  // beyond the table: index 0, the name left as it was
    };
    UIwindow* w = window(w1_);
    point(w1_, "fc");
    int previousIndex = 0;
    for (const auto& c : cases) {
        // The sequence number is taken before the change, so that the change counts as newer when
        // it is passed to UIcursorFromObject.
        const int before = OMget_obj_seq(w1_, OMnull_obj, 3);
        if (c.name) {
            OMset_str_val(OMfind_str_subobj(fc, "cursor_name", 0), c.name);
        } else {
            OMset_int_val(OMfind_str_subobj(fc, "font_index", 0), c.index);
        }
        UIcursorFromObject(w1_, "cursor", before);
        char* name = nullptr;
        OMget_str_val(OMfind_str_subobj(fc, "cursor_name", 0), &name, 0);
        EXPECT_STREQ(name, c.wantName) << (c.name ? c.name : std::to_string(c.index));
        std::free(name);
        // Name and index are checked both ways: setting index 3 stores 2 and the name "arrow",
        // while index 200 stores 0 and leaves "arrow" standing from the case before.
        const int want = c.wantIndex == -2 ? previousIndex : c.wantIndex;
        EXPECT_EQ(int_of(fc, "font_index"), want) << (c.name ? c.name : std::to_string(c.index));
        previousIndex = int_of(fc, "font_index");
        // A glyph makes no shape here: the window keeps its usual pointer.
        EXPECT_EQ(w->cursorSet, 0);
    }
}

TEST_F(UiAppearance, FileCursorsShowTheirShapeWhileAttached) {
    kt_test::writeFile(dir_ / "hand.cur", cursorFile());
    const OMobj_id pc = OMfind_str_subobj(OMinst_obj, "pc", 0);
    OMset_str_val(OMfind_str_subobj(pc, "cursor_pixmap.filename", 0), (dir_ / "hand.cur").c_str());
    UIwindow* w = window(w1_);
    point(w1_, "pc");
    // Passing -1 as the sequence number makes everything in the object count as new, so the file
    // is loaded on this first call.
    UIcursorFromObject(w1_, "cursor", -1);
    EXPECT_EQ(w->cursorSet, 1);
    // Hot spot and size come from the file and are also written back to the object's own members.
    EXPECT_EQ(w->cursor.hotSpot(), QPoint(1, 0));
    EXPECT_EQ(int_of(pc, "x"), 1);
    EXPECT_EQ(int_of(pc, "y"), 0);
    EXPECT_EQ(int_of(pc, "width"), 2);
    EXPECT_EQ(int_of(pc, "height"), 2);
    const QImage shape = w->cursor.pixmap().toImage();
    EXPECT_EQ(shape.pixelColor(0, 0), QColor(255, 0, 0));
    // The bottom row is blue, which shows that the bottom-up rows of the file were turned over.
    EXPECT_EQ(shape.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(qAlpha(shape.pixel(1, 1)), 0);

    // Detached: the usual pointer, though the shape stays loaded.
    const int before = OMget_obj_seq(w1_, OMnull_obj, 3);
    OMset_int_val(OMfind_str_subobj(pc, "attach_cursor", 0), 0);
    UIcursorFromObject(w1_, "cursor", before);
    EXPECT_EQ(w->cursorSet, 0);

    // The cursor object moved to a second window loads its file for that one.
    OMset_int_val(OMfind_str_subobj(pc, "attach_cursor", 0), 1);
    // With the file gone, a shape on the second window could only come from the first load. The
    // single report below shows that a new load was tried.
    std::remove((dir_ / "hand.cur").c_str());
    UIwindow* second = window(w2_);
    point(w2_, "pc");
    // The number is read after the reference was set, so nothing in the object is newer. The load
    // is tried because this window has not had the cursor before.
    UIcursorFromObject(w2_, "cursor", OMget_obj_seq(w2_, OMnull_obj, 3));
    EXPECT_EQ(second->cursorSet, 0) << "the file is gone: no shape for the new window";
    const std::vector<std::string> reports = kt_test::report_lines(ERRcapture_peek());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "UIpixmapCursorP::createCursor: Couldn't load cursor file " +
                              (dir_ / "hand.cur") + ", no action taken");
}

TEST_F(UiAppearance, CursorsWithoutShapeOrObjectLeaveTheUsualPointer) {
    UIwindow* w = window(w1_);
    UIcursorFromObject(w1_, "cursor", -1);  // "cursor" refers to nothing
    EXPECT_EQ(w->cursorSet, 0);
    EXPECT_EQ(w->cursor.shape(), Qt::ArrowCursor);
    // Now there is an object, but one without a name or a file. The result is the same as with no
    // object.
    point(w1_, "plain");
    UIcursorFromObject(w1_, "cursor", -1);
    EXPECT_EQ(w->cursorSet, 0);
}

TEST_F(UiAppearance, HostileCursorFilesAreRefused) {
    const std::string good = cursorFile();
    // Most cases alter or cut the good file: bytes 2 and 3 hold the type, 4 and 5 the image count.
    // A cut at 40 bytes ends 18 bytes into the image header, and one at 10 ends inside the
    // directory entry.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an icon, not a cursor", good.substr(0, 2) + std::string("\x01\x00", 2) + good.substr(4)},
        {"no images", good.substr(0, 4) + std::string(2, '\0') + good.substr(6)},
        {"an image beyond the file", cursorFile(4000)},
        {"cut inside the image", good.substr(0, 40)},
        {"a short header", good.substr(0, 10)},
    };
    for (const auto& c : cases) {
        kt_test::writeFile(dir_ / "bad.cur", c.bytes);
        QImage image;
        // Values no cursor file would give, so the check on hx shows that a refused file leaves
        // the output alone.
        int hx = -1, hy = -1;
        std::string why;
        EXPECT_FALSE(UIreadCursorFile((dir_ / "bad.cur").c_str(), &image, &hx, &hy, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(hx, -1) << c.what;
    }
}

TEST_F(UiAppearance, FontSetsFromAttributesOrTheParent) {
    OMset_int_val(OMfind_str_subobj(w1_, "fontAttributes.height", 0), 20);
    OMset_int_val(OMfind_str_subobj(w1_, "fontAttributes.weight", 0), 700);
    const UIfontDesc d = UIfontDescOf(OMfind_str_subobj(w1_, "fontAttributes", 0));
    // The mask records which attributes have a value: 2 for the height and 4 for the weight.
    // Family is not set here, so its bit is absent.
    EXPECT_EQ(d.mask, 2 | 4);
    UIwindow* parent = window(w1_);
    ASSERT_NE(parent->fontSet, nullptr);
    const QFont* f = static_cast<const QFont*>(parent->fontSet);
    EXPECT_EQ(f->pixelSize(), 20);
    EXPECT_EQ(f->weight(), QFont::Bold);
    // Only "height": mask 2.
    EXPECT_EQ(UIfontDescOf(OMfind_str_subobj(w2_, "fontAttributes", 0)).mask, 0);
    OMset_int_val(OMfind_str_subobj(w2_, "fontAttributes.height", 0), 11);
    EXPECT_EQ(UIfontDescOf(OMfind_str_subobj(w2_, "fontAttributes", 0)).mask, 2);
    // Takes the height away again, so w2 once more gives no attribute of its own and must turn to
    // its parent.
    OMset_obj_val(OMfind_str_subobj(w2_, "fontAttributes.height", 0), OMnull_obj, 0);
    // Nothing given: the parent window's font set.
    UIwindow* child = window(w2_);
    // The pointers are compared, so the child has to share the parent's font set and not merely an
    // equal one.
    EXPECT_EQ(child->fontSet, parent->fontSet);
    // Equal descriptions share one font set.
    EXPECT_EQ(UIinstallFontSet(d), f);
    // Metrics come from the window's own font set: a 20-pixel font is taller than an 11-pixel one.
    OMset_int_val(OMfind_str_subobj(w1_, "fontAttributes.height", 0), 11);
    // This window is never created. It only needs its object and a font set, which the next call
    // gives it from w1's new height; the parent window keeps the 20-pixel set it already had.
    UIwindow small;
    small.objectId = w1_;
    UIfontFromAttributes(&small, "fontAttributes", 0);
    UItextMetric big_m, small_m;
    EXPECT_EQ(UIgetTextMetrics(parent, &big_m), 1);
    EXPECT_EQ(UIgetTextMetrics(&small, &small_m), 1);
    EXPECT_GT(big_m.height, small_m.height);
    EXPECT_EQ(big_m.height, big_m.ascent + big_m.descent);
}

TEST_F(UiAppearance, PicturesBecomeImagesOfTheSamePixels) {
    // In this format the lowest bit is the leftmost pixel and a set bit is black, so 0x01 gives a
    // black pixel followed by a white one.
    kt_test::writeFile(dir_ / "two.xbm", "#define t_width 2\n#define t_height 1\n"
                                         "static char t_bits[] = {\n0x01 };\n");
    QImage image;
    ASSERT_TRUE(UIloadPixmapImage((dir_ / "two.xbm").c_str(), &image));
    EXPECT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_FALSE(UIloadPixmapImage((dir_ / "none.xbm").c_str(), &image));
}

}  // namespace

namespace {

TEST_F(UiAppearance, CursorTypesOfTheObjectDefinitions) {
    // The cursor types are registered before the definitions that use them are loaded.
    ASSERT_EQ(UIres_register(), 1);
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_res.v"}));
    kt_test::writeFile(dir_ / "hand.cur", cursorFile());
    // Unlike the plain groups of the fixture, these objects are instances of the defined types, so
    // their own methods take part when they are made and destroyed.
    const std::string v = "UI.UIpixmapCursor hand { cursor_pixmap { filename = \"" + (dir_ / "hand.cur") +
                          "\"; }; };\nUI.UIfontCursor glyph { cursor_name = \"watch\"; };";
    ASSERT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1);
    const OMobj_id hand = OMfind_str_subobj(OMinst_obj, "hand", 0);
    ASSERT_FALSE(OMis_null_obj(hand));
    UIwindow* w = window(w1_);
    point(w1_, "hand");
    UIcursorFromObject(w1_, "cursor", -1);
    EXPECT_EQ(w->cursorSet, 1);
    EXPECT_EQ(int_of(hand, "width"), 2);
    point(w1_, "glyph");
    UIcursorFromObject(w1_, "cursor", -1);
    // The same index as the table test gets for "watch", here from a name given in the definition.
    EXPECT_EQ(int_of(OMfind_str_subobj(OMinst_obj, "glyph", 0), "font_index"), 150);
    EXPECT_EQ(w->cursorSet, 0);
    // Their removal releases what they keep (the leak check at exit would see it otherwise).
    EXPECT_EQ(OMuser_destroy_obj(hand), 1);
    EXPECT_EQ(OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "glyph", 0)), 1);
}

}  // namespace

namespace {

// Gives each family as "name/charset" in the order of registration, so one comparison covers
// names, character sets and order.
std::vector<std::string> familyNames(int locale) {
    std::vector<std::string> out;
    for (const LOCALEfamily& f : LOCALEfont_families(locale))
        out.push_back(f.family + "/" + std::to_string(f.charset));
    return out;
}

TEST_F(UiAppearance, FontFamiliesOfEveryLanguageAreRegisteredFromTheirGroups) {
    // The list outlives single tests, so anything left in it would mix with the families counted
    // here.
    LOCALEclear_font_families();
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_wt_fonts.v"}));
    WTinit_fonts();
    EXPECT_EQ(familyNames(0),
              (std::vector<std::string>{"DejaVu Sans/0", "Liberation Sans/0"}));
    const std::vector<std::string> ja = familyNames(OMstr_to_name("ja_JP"));
    ASSERT_EQ(ja.size(), 4u);
    EXPECT_EQ(ja[1], "IPAexゴシック/128");  // texts as UTF-8, for fontconfig to find
    EXPECT_EQ(familyNames(OMstr_to_name("ko_KR")),
              (std::vector<std::string>{"Noto Sans CJK KR/129"}));

    // Groups as a network may give them: unknown character sets, missing entries, none at all.
    LOCALEclear_font_families();
    ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
group myfonts {
   group default {
      int num_families = 3;
      WT_OBJS.WTfontFamily families[2];
      families[0] { family = "Nimbus Sans"; charset = "OEM_CHARSET"; };
      families[1] { family = "Orphan"; charset => <-.<-.nowhere; };
   };
   group xx_YY {
      int num_families = 0;
      WT_OBJS.WTfontFamily families[1];
      families[0] { family = "Never"; };
   };
   group zz_ZZ {
      int num_families = 1;
   };
};)", 0), 1);
    // The first family's unknown character set becomes 0. "Orphan" is dropped because its charset
    // refers to nothing, and the third family announced has no entry. A count of 0 hides the entry
    // of xx_YY, and zz_ZZ has a count but no array. The call still answers 1.
    EXPECT_EQ(WTinit_font_group(OMfind_str_subobj(OMinst_obj, "myfonts", 0)), 1);
    EXPECT_EQ(familyNames(0), (std::vector<std::string>{"Nimbus Sans/0"}));
    EXPECT_TRUE(familyNames(OMstr_to_name("xx_YY")).empty());
    EXPECT_TRUE(familyNames(OMstr_to_name("zz_ZZ")).empty());
    LOCALEclear_font_families();
}

TEST_F(UiAppearance, FontSetsDrawInTheFamiliesOfTheUsersLanguageAfterTheirOwn) {
    LOCALEclear_font_families();
    const LOCALEfont_family base[] = {{"DejaVu Sans", 0}};
    const LOCALEfont_family ja[] = {{"IPAexゴシック", 128}, {"Noto Sans CJK JP", 128}};
    // Locale 0 holds the families that apply to every language; they come after those of the
    // user's own language.
    LOCALEadd_font_families(0, base, 1);
    LOCALEadd_font_families(OMstr_to_name("ja_JP"), ja, 2);
    const struct {
        const char* xp_lang;
        int height;  // a description of its own per case: font sets are kept for the run
        std::vector<QString> after_own;
    } cases[] = {
        {"ja_JP", 31, {"IPAexゴシック", "Noto Sans CJK JP", "DejaVu Sans"}},
        {"en_US", 33, {"DejaVu Sans"}},
    };
    for (const auto& c : cases) {
        // Sets the language for one round of the loop. The guard ends with the round, so the next
        // case starts from the previous environment.
        kt_test::EnvGuard env("XP_LANG", std::string(c.xp_lang));
        UIfontDesc d;
        d.family = "Nimbus Mono PS";
        d.height = c.height;
        // Bit 1 marks the family as given and bit 2 the height. Without them the two fields would
        // not count.
        d.mask = 1 | 2;
        const QFont* f = UIinstallFontSet(d);
        ASSERT_NE(f, nullptr);
        const QStringList fams = f->families();
        // One more than the expected list, for the font's own family in front. The size is
        // asserted before the loop, because indexing past the end of the list would be invalid.
        ASSERT_EQ(static_cast<size_t>(fams.size()), c.after_own.size() + 1) << c.xp_lang;
        EXPECT_EQ(fams[0], "Nimbus Mono PS");
        for (size_t i = 0; i < c.after_own.size(); ++i)
            EXPECT_EQ(fams[int(i) + 1], c.after_own[i]) << c.xp_lang;
    }
    LOCALEclear_font_families();
}

}  // namespace
