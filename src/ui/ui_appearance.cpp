/*
 * Turns the values of objects into the Qt images, fonts and pointers that windows use. The binding
 * enters through the hooks installed here. A font request becomes a description, then a key, then
 * one shared font that is built once and kept, so the language families have to be registered
 * before the first font is asked for. A cursor object carries its own state from one update to the
 * next: an update loads the shape when needed, and then puts either that shape or the window's
 * remembered pointer on the window.
 */
#include "src/ui/ui_appearance.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPixmap>
#include <QTextEdit>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/kanji.h"
#include "platform/file/regular_file.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_colours.h"
#include "src/ui/ui_pixmap_files.h"
#include "src/ui/ui_window.h"

namespace {

// ---- pictures ----

int colour_hook(const char* name) {
    // The colour arrives as 64 bits and leaves as int; any negative result becomes exactly -1.
    const int64_t c = UIcolorFromName(name);
    return c < 0 ? -1 : static_cast<int>(c);
}

bool pixmap_hook(const char* path, QImage* image) {
    return UIloadPixmapImage(path, image);
}

// ---- fonts ----

std::string font_key(const UIfontDesc& d) {
    // The mask comes first and only fields whose bit is set follow, so values left in unset fields
    // do not split equal fonts: family "Sans" at height 12 gives "3|fSans|h12".
    if (d.mask == 0) return "default";
    std::string k = std::to_string(d.mask);
    if (d.mask & 1) k += "|f" + d.family;
    if (d.mask & 2) k += "|h" + std::to_string(d.height);
    if (d.mask & 4) k += "|w" + std::to_string(d.weight);
    if (d.mask & 8) k += "|s" + std::to_string(d.slant);
    if (d.mask & 16) k += "|x" + std::to_string(d.setWidth);
    if (d.mask & 32) k += "|n" + d.fontString;
    return k;
}

// Font sets live for the whole run: windows keep pointers to them.
struct FontSets {
    // A deque keeps its elements where they are when one is added at the end. A vector would move
    // them and leave the windows' font pointers dangling.
    std::deque<std::pair<std::string, QFont>> fonts;
};
FontSets& font_sets() {
    static FontSets* f = new FontSets;  // never destroyed: windows may outlive static teardown
    return *f;
}

// The font's own family first, then the families of the user's language and the default ones,
// so that text the first face has no glyphs for (Japanese in a Latin face) still shows.
void add_locale_families(QFont& f) {
    QStringList families{f.family()};
    auto add = [&](int locale) {
        for (const LOCALEfamily& fam : LOCALEfont_families(locale)) {
            const QString name = QString::fromUtf8(fam.family.c_str());
            if (!families.contains(name)) families << name;
        }
    };
    // The user's language goes in before locale 0, the default group, because Qt tries the
    // families in list order. A family already listed keeps its earlier place.
    const std::string user = LOCALEuser_locale();
    if (!user.empty()) add(OMstr_to_name(user.c_str()));
    add(0);
    if (families.size() > 1) f.setFamilies(families);
}

QFont font_of(const UIfontDesc& d) {
    // Starting from the application's font means that a field the description leaves out, or gives
    // out of range, keeps the application's value.
    QFont f = QApplication::font();
    if (d.mask == 0) {
        add_locale_families(f);
        return f;
    }
    // A font string names a face when no family is given (the X font names of old object files
    // mean nothing here beyond their family field).
    std::string family = (d.mask & 1) ? d.family : std::string();
    if (family.empty() && (d.mask & 32) && !d.fontString.empty()) {
        family = d.fontString;
        if (family[0] == '-') {  // "-foundry-family-weight-..."
            // Cuts out the text between the second and third dash: in "-misc-fixed-medium-r" a is
            // 5 and b is 11, so five characters from 6 give "fixed". Without a third dash the rest
            // of the string is taken; without a second the family stays empty and the
            // application's face remains.
            const size_t a = family.find('-', 1);
            const size_t b = a == std::string::npos ? a : family.find('-', a + 1);
            family = a == std::string::npos ? std::string() : family.substr(a + 1, b - a - 1);
        }
    }
    if (!family.empty()) f.setFamily(QString::fromStdString(family));
    if ((d.mask & 2) && d.height > 0) f.setPixelSize(d.height);
    // QFont takes weights from 1 to 1000, so larger ones are cut to 1000 and those of 0 or less
    // are ignored.
    if ((d.mask & 4) && d.weight > 0) f.setWeight(static_cast<QFont::Weight>(d.weight < 1000 ? d.weight : 1000));
    if (d.mask & 8) f.setItalic(d.slant != 0);
    if ((d.mask & 16) && d.setWidth > 0 && d.setWidth <= 4000) f.setStretch(d.setWidth);
    // Has to follow setFamily, since the list it builds begins with the family the font has at
    // that moment.
    add_locale_families(f);
    return f;
}

// ---- cursors ----

constexpr const char* kCursorFontNames[] = {
    "X_cursor",         "arrow",            "based_arrow_down", "based_arrow_up",
    "boat",             "bogosity",         "bottom_left_corner", "bottom_right_corner",
    "bottom_side",      "bottom_tee",       "box_spiral",       "center_ptr",
    "circle",           "clock",            "coffee_mug",       "cross",
    "cross_reverse",    "crosshair",        "diamond_cross",    "dot",
    "dotbox",           "double_arrow",     "draft_large",      "draft_small",
    "draped_box",       "exchange",         "fleur",            "gobbler",
    "gumby",            "hand1",            "hand2",            "heart",
    "icon",             "iron_cross",       "left_ptr",         "left_side",
    "left_tee",         "leftbutton",       "ll_angle",         "lr_angle",
    "man",              "middlebutton",     "mouse",            "pencil",
    "pirate",           "plus",             "question_arrow",   "right_ptr",
    "right_side",       "right_tee",        "rightbutton",      "rtl_logo",
    "sailboat",         "sb_down_arrow",    "sb_h_double_arrow", "sb_left_arrow",
    "sb_right_arrow",   "sb_up_arrow",      "sb_v_double_arrow", "shuttle",
    "sizing",           "spider",           "spraycan",         "star",
    "target",           "tcross",           "top_left_arrow",   "top_left_corner",
    "top_right_corner", "top_side",         "top_tee",          "trek",
    "ul_angle",         "umbrella",         "ur_angle",         "watch",
    "xterm",
};
constexpr int kCursorFontCount = static_cast<int>(sizeof kCursorFontNames / sizeof kCursorFontNames[0]);
// The order of the table carries meaning, as an index is twice the position: "X_cursor" is 0 and
// "xterm", at position 76, is 152. The assertion catches a name added or dropped, but not two
// names swapped.
static_assert(kCursorFontCount == 77);

// What a cursor object keeps: the window it shows on, its shape, and the window's usual pointer.
struct CursorState {
    // Not owned. A change of window clears savedSet, because the remembered pointer belongs to the
    // window it was read from.
    UIwindow* window = nullptr;
    bool hasCursor = false;
    QCursor cursor;
    bool savedSet = false;
    QCursor saved;
    // Hot spot and size of the last file that loaded; a failed load leaves them as they were.
    int hotX = 0, hotY = 0, width = 0, height = 0;
};

enum class CursorKind { plain, font, pixmap };

CursorKind kind_of(OMobj_id c) {
    const kt::om::Params p(c);
    // The presence of a sub-object decides, not its value, and the picture is tested first: an
    // object with both "cursor_pixmap" and "font_index" counts as a pixmap cursor.
    if (!OMis_null_obj(p.find("cursor_pixmap"))) return CursorKind::pixmap;
    if (!OMis_null_obj(p.find("cursor_name")) || !OMis_null_obj(p.find("font_index")))
        return CursorKind::font;
    return CursorKind::plain;
}

bool valid(OMobj_id parent, const char* name) {
    const OMobj_id id = OMfind_subobj(parent, OMstr_to_name(name), 1);
    return !OMis_null_obj(id) && OMvalid_obj(id, OMnull_obj, 0) == 1;
}

// The comparison is strict: a sub-object whose sequence number equals s has not changed since.
bool changed_after(OMobj_id parent, const char* name, int s) {
    const OMobj_id id = OMfind_subobj(parent, OMstr_to_name(name), 1);
    return !OMis_null_obj(id) && OMget_obj_seq(id, OMnull_obj, 3) > s;
}

// "cursor_name" to "font_index": a name in the table gives its index; any other leaves it.
void font_name_to_index(OMobj_id c) {
    const kt::om::Params p(c);
    const std::optional<std::string> name = p.get_string("cursor_name");
    const int pos = name ? UIcursorFontPosition(name->c_str()) : -1;
    if (pos >= 0) p.set_watched("font_index", 2 * pos);
}

// "font_index" to "cursor_name": an index beyond the table becomes 0 and leaves the name.
void font_index_to_name(OMobj_id c) {
    const kt::om::Params p(c);
    // Halving drops the odd index of a pair: 3 becomes position 1, so the name is "arrow" and the
    // index is written back as 2. An index of 200 gives 100, which is past the table, so 0 is
    // written and the name stays.
    int v = p.get<int>("font_index", 0) / 2;
    if (v < 0 || v >= kCursorFontCount) {
        v = 0;
    } else {
        const std::optional<std::string> now = p.get_string("cursor_name");
        if (!now || *now != kCursorFontNames[v]) p.set("cursor_name", kCursorFontNames[v]);
    }
    p.set_watched("font_index", 2 * v);
}

bool is_edit_control(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w);
}

void attach(CursorState& st, int flag) {
    UIwindow* w = st.window;
    if (!w) return;
    // Taken once per window, before the first override. Reading it again later could pick up the
    // cursor object's own shape as the usual pointer.
    if (!st.savedSet) {
        st.saved = w->widget() ? w->widget()->cursor() : QCursor(Qt::ArrowCursor);
        st.savedSet = true;
    }
    // Both are needed, a loaded shape and the attach flag. If either is missing the usual pointer
    // comes back, which is also how clearing "attach_cursor" undoes an override.
    if (st.hasCursor && flag) {
        w->cursorSet = 1;
        w->cursor = st.cursor;
    } else {
        w->cursorSet = 0;
        w->cursor = st.saved;
    }
    // An edit control shows its own pointer; the override is only recorded there.
    if (w->widget() && !is_edit_control(w->innerControl())) w->onSetCursor();
}

void load_pixmap_cursor(OMobj_id c, CursorState& st) {
    if (!st.window) return;
    // The old shape is dropped before the file is read, so after a failed load attach() finds none
    // and gives the window its usual pointer.
    st.hasCursor = false;
    st.cursor = QCursor();
    const OMobj_id pix = OMfind_subobj(c, OMstr_to_name("cursor_pixmap"), 1);
    const std::string file = kt::om::Params(pix).get_string("filename").value_or(std::string());
    QImage image;
    int hx = 0, hy = 0;
    std::string why;
    if (!UIreadCursorFile(file.c_str(), &image, &hx, &hy, &why)) {
        ERRerror("UIpixmapCursorP::createCursor", 1, ERR_ERROR,
                 "Couldn't load cursor file %s, no action taken", file.c_str());
        return;
    }
    st.cursor = QCursor(QPixmap::fromImage(image), hx, hy);
    st.hasCursor = true;
    st.hotX = hx;
    st.hotY = hy;
    st.width = image.width();
    st.height = image.height();
}

// The cursor object's update (mask 0, s).
void update_cursor(OMobj_id c, CursorState& st, int s) {
    const kt::om::Params p(c);
    switch (kind_of(c)) {
        case CursorKind::font:
            // A name without a value leaves the index to say which glyph is meant.
            if (changed_after(c, "cursor_name", s) && valid(c, "cursor_name")) {
                // When both values have changed the name wins, and the index is rewritten from it;
                // the index is looked at only when the name has not changed or has no value.
                font_name_to_index(c);
            } else if (changed_after(c, "font_index", s) && valid(c, "font_index")) {
                font_index_to_name(c);
            }
            break;  // the glyph makes no shape here
        case CursorKind::pixmap:
            // A reference of 1 forces the load even when nothing changed; UIcursorFromObject
            // passes it when the object meets a new window.
            if (s == 1 || changed_after(c, "cursor_pixmap", s) || changed_after(c, "mask_pixmap", s)) {
                const OMobj_id pix = OMfind_subobj(c, OMstr_to_name("cursor_pixmap"), 1);
                if (valid(pix, "filename")) {
                    load_pixmap_cursor(c, st);
                    p.set_watched("x", st.hotX);
                    p.set_watched("y", st.hotY);
                    p.set_watched("width", st.width);
                    p.set_watched("height", st.height);
                }
            }
            break;
        case CursorKind::plain:
            break;
    }
    // Runs for every kind of cursor and after any load, so that it sees the new shape. An
    // "attach_cursor" that cannot be read counts as 0.
    attach(st, p.get<int>("attach_cursor", 0));
}

// ---- cursor files ----

uint16_t cur_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Put together byte by byte, so the result does not depend on the host's byte order. The casts
// come before the shifts to keep a top byte of 0x80 or more out of the sign bit of an int.
uint32_t cur_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false so that a caller can record the reason and leave in one statement; why may be
// null.
bool cursor_fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

// ---- installation ----

void UIinstallAppearance() {
    UIappearanceHooks h;
    h.colorFromName = &colour_hook;
    h.cursorFromObject = &UIcursorFromObject;
    h.fontFromAttributes = &UIfontFromAttributes;
    h.loadPixmapFile = &pixmap_hook;
    UIset_appearance_hooks(h);
}

// ---- pictures ----

QImage UIimageFromBitmap(RSbitmap* bm) {
    if (!bm) return {};
    const int w = RSbitmap_width(bm), h = RSbitmap_height(bm);
    const int bits = RSbitmap_bits_per_pixel(bm);
    const RSpalette* table = RSbitmap_table(bm);
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) return {};
    for (int y = 0; y < h; ++y) {
        // The image is filled from the top down, so a bottom-up bitmap is read from its far end:
        // with h = 3, image row 0 comes from stored row 2.
        const int row = RSbitmap_bottom_up(bm) ? h - 1 - y : y;
        const uint8_t* in = RSbitmap_bits(bm) + static_cast<size_t>(row) * RSbitmap_row_bytes(bm);
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                // The stored order is blue, green, red, the reverse of what qRgb takes.
                o[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
                continue;
            }
            // A depth other than 24 or 8 is read as one bit per pixel, the leftmost pixel in the
            // high bit: x = 10 is in byte 1, shifted right by 5. An index with no entry in the
            // palette is drawn black.
            const int i = bits == 8 ? in[x] : (in[x >> 3] >> (7 - (x & 7))) & 1;
            const uint8_t* c = table && i < table->count ? table->rgb[i] : nullptr;
            o[x] = c ? qRgb(c[0], c[1], c[2]) : qRgb(0, 0, 0);
        }
    }
    return out;
}

bool UIloadPixmapImage(const char* path, QImage* image) {
    // The smart pointer holds the bitmap and frees it on each way out, as the image has its own
    // copy of the pixels. The caller's image is written only on success.
    RSbitmapPtr bm(UIloadPixmapFile(path));
    if (!bm) return false;
    QImage im = UIimageFromBitmap(bm.get());
    if (im.isNull()) return false;
    if (image) *image = im;
    return true;
}

// ---- fonts ----

UIfontDesc UIfontDescOf(OMobj_id attributes) {
    // A mask bit says that the value could be read, not that it is usable: a height of 0 still
    // sets bit 2, and font_of() then ignores it. A null object gives mask 0, the default font.
    UIfontDesc d;
    if (OMis_null_obj(attributes)) return d;
    const kt::om::Params p(attributes);
    if (auto v = p.get_string("family")) {
        d.family = *v;
        d.mask |= 1;
    }
    if (auto v = p.get<int>("height")) {
        d.height = *v;
        d.mask |= 2;
    }
    if (auto v = p.get<int>("weight")) {
        d.weight = *v;
        d.mask |= 4;
    }
    if (auto v = p.get<int>("slant")) {
        d.slant = *v;
        d.mask |= 8;
    }
    if (auto v = p.get<int>("set_width")) {
        d.setWidth = *v;
        d.mask |= 16;
    }
    if (auto v = p.get_string("fontString")) {
        d.fontString = *v;
        d.mask |= 32;
    }
    return d;
}

const QFont* UIinstallFontSet(const UIfontDesc& desc) {
    // Fonts need the running application object. Without one nothing is made or stored, and
    // callers have to cope with null.
    if (!qApp) return nullptr;
    const std::string key = font_key(desc);
    FontSets& sets = font_sets();
    for (const auto& f : sets.fonts)
        if (f.first == key) return &f.second;
    sets.fonts.emplace_back(key, font_of(desc));
    return &sets.fonts.back().second;
}

void UIfontFromAttributes(UIwindow* window, const char* name, int seq) {
    if (!window) return;
    const OMobj_id attrs = OMfind_subobj(window->objectId, OMstr_to_name(name ? name : "fontAttributes"), 1);
    const UIfontDesc d = UIfontDescOf(attrs);
    // The window's own description comes first. With mask 0 the default font is set only at
    // binding (-1), as a start that the parent's font may replace below.
    if (d.mask != 0 || seq == -1) window->fontSet = const_cast<QFont*>(UIinstallFontSet(d));
    if (d.mask != 0) return;
    const OMobj_id parent = UIgetParentObject(window->objectId);
    if (OMis_null_obj(parent)) return;
    // The parent's pointer is shared, not copied, which is fine because font sets are never freed.
    // If the parent object has no window, a seq of -1 or more gives the default font, while a
    // lower one leaves the present font alone.
    if (UIwindow* pw = UIgetCxxHandle(parent)) {
        window->fontSet = pw->fontSet;
    } else if (seq >= -1) {
        window->fontSet = const_cast<QFont*>(UIinstallFontSet(UIfontDesc{}));
    }
}

void WTinit_fonts() {
    const OMobj_id fonts = OMfind_str_subobj(OMtempl_obj, "WT_OBJS.WTfonts", 1);
    if (!OMis_null_obj(fonts)) WTinit_font_group(fonts);
}

int WTinit_font_group(OMobj_id group) {
    int n = 0;
    // The result is 1 even when the group cannot be counted; a locale entry that does not resolve
    // is skipped and the rest still register.
    if (OMget_num_subobjs(group, &n) != 1) return 1;
    for (int i = 0; i < n; ++i) {
        OMobj_id locale = OMnull_obj;
        if (OMget_array_subobj(group, i, &locale, 1) == 1 && !OMis_null_obj(locale))
            WTinit_font_locale(locale);
    }
    return 1;
}

int WTinit_font_locale(OMobj_id group) {
    OMobj_name name = 0;
    if (OMget_obj_name(group, &name) != 1) return 1;
    const char* text = OMname_to_str(name);
    // A locale is known by the number of its object name, the same number add_locale_families()
    // gets from OMstr_to_name for the user's locale. The group named "default" becomes 0.
    const int locale = text && std::strcmp(text, "default") == 0 ? 0 : name;
    const kt::om::Params p(group);
    const std::optional<int> count = p.get<int>("num_families");
    const OMobj_id families = p.find("families");
    if (!count || *count < 1 || OMis_null_obj(families)) return 1;
    std::vector<std::string> names;
    std::vector<int> charsets;
    for (int i = 0; i < *count; ++i) {
        OMobj_id entry = OMnull_obj;
        if (OMget_array_val(families, i, &entry, 1) != 1 || OMis_null_obj(entry)) continue;
        const kt::om::Params e(entry);
        const std::optional<std::string> family = e.get_string("family");
        const std::optional<std::string> charset = e.get_string("charset");
        // An entry needs both strings. Skipping it whole keeps names and charsets in step, index
        // by index.
        if (!family || !charset) continue;
        names.push_back(*family);
        charsets.push_back(LOCALEcharset_code(charset->c_str()));
    }
    std::vector<LOCALEfont_family> pairs;
    // The pairs point into the strings of names, so they are built only once that vector has
    // stopped growing; it also has to stay alive until the call below returns.
    for (size_t i = 0; i < names.size(); ++i) pairs.push_back({names[i].c_str(), charsets[i]});
    LOCALEadd_font_families(locale, pairs.data(), static_cast<int>(pairs.size()));
    return 1;
}

int UIgetTextMetrics(const UIwindow* window, UItextMetric* metric) {
    if (!metric) return 1;
    // Falls back in two steps: the window's font set, then the shared default, then a plain QFont
    // when no application object exists and the default is null.
    const QFont* set = window ? static_cast<const QFont*>(window->fontSet) : nullptr;
    if (!set) set = UIinstallFontSet(UIfontDesc{});
    const QFontMetrics fm(set ? *set : QFont());
    metric->ascent = fm.ascent();
    metric->descent = fm.descent();
    metric->height = fm.height();
    metric->aveCharWidth = fm.averageCharWidth();
    return 1;
}

// ---- cursors ----

const char* UIcursorFontName(int position) {
    return position >= 0 && position < kCursorFontCount ? kCursorFontNames[position] : nullptr;
}

int UIcursorFontPosition(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kCursorFontCount; ++i)
        if (std::strcmp(name, kCursorFontNames[i]) == 0) return i;
    return -1;
}

void UIcursorFromObject(OMobj_id obj, const char* name, int seq) {
    const OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name ? name : "cursor"), 1);
    // An object with no cursor sub-object leaves the window's pointer alone. One that has it but
    // does not lead to an object with "attach_cursor" resets the window to the arrow below.
    if (OMis_null_obj(sub)) return;
    UIwindow* window = UIgetCxxHandle(obj);
    OMobj_id c = OMnull_obj;
    const bool resolves = OMget_obj_val(sub, &c) == 1 && !OMis_null_obj(c) &&
                          !OMis_null_obj(OMfind_subobj(c, OMstr_to_name("attach_cursor"), 1));
    if (!resolves) {
        if (window) {
            window->cursorSet = 0;
            window->cursor = QCursor(Qt::ArrowCursor);
            window->onSetCursor();
        }
        return;
    }
    // A cursor object without room for its state is shown as no cursor at all.
    CursorState* st = kt::om::ObjectState<CursorState>(c, "local_ptr").get_or_make();
    if (!st) return;
    // The state stays with the cursor object, so it can meet a different window. Clearing savedSet
    // makes attach() read the new window's own pointer.
    if (st->window != window) {
        st->window = window;
        st->savedSet = false;
        update_cursor(c, *st, 1);  // a new window loads the file again
        return;
    }
    update_cursor(c, *st, seq);
}

int UIcursor_delete(OMobj_id obj, int, int) {
    kt::om::ObjectState<CursorState>(obj, "local_ptr").reset();
    return 1;
}

bool UIreadCursorFile(const char* path, QImage* image, int* hotX, int* hotY, std::string* why) {
    std::string name;
    if (!path || !*path || !kt::file::expand_name(path, name)) return cursor_fail(why, "no usable file name");
    // The smart pointer closes the file on every return below. The caller's image and hot spot are
    // written only at the very end, so a failure changes nothing but the reason.
    std::unique_ptr<FILE, int (*)(FILE*)> fp(kt::file::open_input(name), &std::fclose);
    if (!fp) return cursor_fail(why, "the file cannot be opened");
    struct stat sb {};
    if (fstat(fileno(fp.get()), &sb) != 0) return cursor_fail(why, "the file cannot be read");
    const int64_t size = sb.st_size;
    uint8_t head[22];
    if (std::fread(head, 1, sizeof head, fp.get()) != sizeof head) return cursor_fail(why, "the file ends inside its header");
    // The 22 bytes are the 6-byte directory header and the first 16-byte entry. The header must
    // hold 0, then type 2 for cursors, then a count of at least 1.
    if (cur_le16(head) != 0 || cur_le16(head + 2) != 2 || cur_le16(head + 4) == 0) return cursor_fail(why, "not a cursor file");
    const int hx = cur_le16(head + 10), hy = cur_le16(head + 12);
    const uint32_t bytes = cur_le32(head + 14), offset = cur_le32(head + 18);
    // The sum is made in 64 bits because 32 would wrap: offset 0xFFFFFFF0 plus 0x20 bytes would
    // come out as 0x10 and pass. The lower limit of 8 leaves room for the signature read next.
    if (offset < sizeof head || static_cast<int64_t>(offset) + bytes > size || bytes < 8)
        return cursor_fail(why, "the cursor's image lies outside the file");
    if (fseeko(fp.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return cursor_fail(why, "the file cannot be read");
    uint8_t sig[8];
    if (std::fread(sig, 1, 8, fp.get()) != 8) return cursor_fail(why, "the file ends inside the image");
    QImage out;
    if (std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) {
        // The length was checked against the file's size above, so a false length cannot ask for
        // more memory than the file has bytes. The signature belongs to the PNG data, hence the
        // seek back to its start.
        std::string png(bytes, '\0');
        if (fseeko(fp.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fread(png.data(), 1, png.size(), fp.get()) != png.size())
            return cursor_fail(why, "the file ends inside the image");
        out = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        if (out.isNull()) return cursor_fail(why, "the cursor's image cannot be read");
    } else {
        if (fseeko(fp.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return cursor_fail(why, "the file cannot be read");
        kt::file::BmpHeader raw;
        std::unique_ptr<UIdib> dib = UIreadDIBInfo(fp.get(), &raw, why);
        if (!dib) return false;
        // The image holds the colour rows and then the mask rows: twice the cursor's height.
        UIdibHeader& hd = dib->header;
        const int rows = (hd.height < 0 ? -hd.height : hd.height) / 2;
        if (rows <= 0) return cursor_fail(why, "the cursor's image has no rows");
        // hd refers to the header inside dib, so this also sets the height that the row size and
        // the bitmap are worked out from: a stored height of 64 becomes 32 rows.
        hd.height = rows;
        if (!kt::file::bmp_rows_fit(raw, rows, nullptr)) return cursor_fail(why, "the file ends inside the image");
        const int64_t colour_bytes = UIdibRowBytes(hd) * rows;
        // The mask has one bit per pixel, with rows padded to 4 bytes: a width of 32 takes 4
        // bytes, a width of 33 takes 8.
        const int64_t mask_row = ((static_cast<int64_t>(hd.width) + 31) / 32) * 4;
        const int64_t here = ftello(fp.get());
        if (here < 0) return cursor_fail(why, "the file cannot be read");
        dib->bits.resize(static_cast<size_t>(colour_bytes));
        if (std::fread(dib->bits.data(), 1, dib->bits.size(), fp.get()) != dib->bits.size())
            return cursor_fail(why, "the file ends inside the image");
        std::vector<uint8_t> mask(static_cast<size_t>(mask_row * rows), 0);
        // The mask is optional: when the file ends before it is complete, the colours are kept and
        // the cursor is fully opaque.
        const bool has_mask = mask_row * rows <= size - (here + colour_bytes) &&
                              std::fread(mask.data(), 1, mask.size(), fp.get()) == mask.size();
        RSbitmapPtr bm(UIbitmapFromDIB(*dib));
        if (!bm) return cursor_fail(why, "the cursor's image is too large");
        // UIimageFromBitmap gives RGB32, which has no alpha; the transparent pixels written below
        // need ARGB32.
        out = UIimageFromBitmap(bm.get()).convertToFormat(QImage::Format_ARGB32);
        // Stored bottom row first; a set mask bit is a pixel the cursor leaves transparent.
        for (int r = 0; has_mask && r < rows; ++r) {
            const uint8_t* m = mask.data() + static_cast<size_t>(r) * static_cast<size_t>(mask_row);
            // Mask row 0 is the bottom of the picture, so it goes to line rows - 1.
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(rows - 1 - r));
            for (int x = 0; x < hd.width; ++x)
                if ((m[x >> 3] >> (7 - (x & 7))) & 1) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    if (image) *image = out;
    if (hotX) *hotX = hx;
    if (hotY) *hotY = hy;
    return true;
}
