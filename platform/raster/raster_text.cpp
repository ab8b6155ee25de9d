// Fonts and text of the raster surface: faces found by fontconfig, glyphs rendered by FreeType
// and kept per font, so that a text drawn again costs only the copying of its pixels.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/raster_internal.h"

namespace {

constexpr int kDefaultHeight = 13;

}  // namespace

// The glyphs are members of RSfont, a type with a name outside this file: their types have one
// too (a member of a type from an anonymous namespace is an error when this file is compiled in
// a batch, where it counts as an included file).
namespace rs::font_detail {

// One rendering of a glyph: coverage 0..255 per pixel, placed from the pen position.
struct GlyphImage {
    bool ready = false;
    int left = 0;  // from the pen position to the first column
    int top = 0;   // from the baseline up to the first row
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

struct Glyph {
    bool ready = false;
    FT_UInt index = 0;
    int advance = 0;
    GlyphImage image[2];  // 0 with grey levels, 1 without
};

}  // namespace rs::font_detail

using rs::font_detail::Glyph;
using rs::font_detail::GlyphImage;

struct RSfont {
    FT_Face face = nullptr;
    bool stock = false;
    int ascent = 10;
    int descent = 3;
    int height = 13;
    Glyph ascii[128];
    std::unordered_map<uint32_t, Glyph> others;
};

namespace {

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// The file and face index fontconfig offers for a family, weight and slant at a pixel size.
// The surface's own fontconfig set-up, apart from any other user of fontconfig in the process
// (the window layer), so that it can be given back at exit without touching theirs.
FcConfig* font_config() {
    static FcConfig* config = [] {
        FcConfig* c = FcInitLoadConfigAndFonts();
        if (c) std::atexit([] { FcConfigDestroy(font_config()); });
        return c;
    }();
    return config;
}

bool find_face(const char* family, int pixels, int weight, int italic, std::string& file, int& index) {
    FcConfig* config = font_config();
    if (!config) return false;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    if (family && *family)
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 100, 900)));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pat, FC_PIXEL_SIZE, pixels);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return false;
    FcChar8* path = nullptr;
    int idx = 0;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
        index = idx;
    }
    FcPatternDestroy(match);
    return found;
}

FT_Face open_face(const char* family, int pixels, int weight, int italic) {
    FT_Library lib = library();
    if (!lib) return nullptr;
    std::string file;
    int index = 0;
    if (!find_face(family, pixels, weight, italic, file, index)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void set_metrics(RSfont* f, int pixels) {
    if (!f->face) {
        f->height = pixels;
        f->ascent = pixels - pixels / 4;
        f->descent = pixels - f->ascent;
        return;
    }
    const FT_Size_Metrics& m = f->face->size->metrics;
    f->ascent = static_cast<int>((m.ascender + 63) >> 6);
    f->descent = static_cast<int>((-m.descender + 63) >> 6);
    if (f->ascent < 1) f->ascent = pixels;
    if (f->descent < 0) f->descent = 0;
    f->height = f->ascent + f->descent;
}

RSfont* make_font(const char* family, int height, int weight, int italic) {
    const int px = height > 0 ? std::min(height, 2048) : kDefaultHeight;
    FT_Face face = open_face(family, px, weight, italic);
    if (!face && family && *family) face = open_face("DejaVu Sans", px, weight, italic);
    if (!face) return nullptr;
    auto* f = new (std::nothrow) RSfont;
    if (!f) {
        FT_Done_Face(face);
        return nullptr;
    }
    f->face = face;
    set_metrics(f, px);
    return f;
}

Glyph& glyph(RSfont* f, uint32_t code) {
    Glyph& g = code < 128 ? f->ascii[code] : f->others[code];
    if (g.ready) return g;
    g.ready = true;
    if (!f->face) return g;
    g.index = FT_Get_Char_Index(f->face, code);
    // The advance comes from the grey rendering whatever the bitmap, so that a text measures
    // the same on every depth.
    if (FT_Load_Glyph(f->face, g.index, FT_LOAD_TARGET_NORMAL) == 0)
        g.advance = static_cast<int>((f->face->glyph->advance.x + 32) >> 6);
    return g;
}

const GlyphImage& glyph_image(RSfont* f, Glyph& g, bool mono) {
    GlyphImage& im = g.image[mono ? 1 : 0];
    if (im.ready) return im;
    im.ready = true;
    if (!f->face) return im;
    const FT_Int32 load = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(f->face, g.index, load) != 0) return im;
    FT_GlyphSlot slot = f->face->glyph;
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return im;
    const FT_Bitmap& b = slot->bitmap;
    im.left = slot->bitmap_left;
    im.top = slot->bitmap_top;
    im.width = static_cast<int>(b.width);
    im.height = static_cast<int>(b.rows);
    im.coverage.assign(static_cast<size_t>(im.width) * static_cast<size_t>(im.height), 0);
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
        uint8_t* out = im.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(im.width);
        for (int x = 0; x < im.width; ++x) {
            if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
                out[x] = b.num_grays == 256 ? row[x]
                                            : static_cast<uint8_t>(row[x] * 255 / std::max(1, b.num_grays - 1));
        }
    }
    return im;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself
// (Latin-1), so that text of any origin shows something.
uint32_t next_code(const unsigned char* s, int len, int& i) {
    const unsigned c = s[i];
    const int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (extra == 0 || i + extra >= len) {
        ++i;
        return c;
    }
    uint32_t code = c & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned d = s[i + k];
        if ((d & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        code = code << 6 | (d & 0x3F);
    }
    i += extra + 1;
    return code;
}

RSfont* dc_font(RSdc* dc) { return dc->font ? dc->font : RSfont_stock_fixed(); }

int advance_width(RSfont* f, const char* text, int len) {
    int64_t w = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < len;) w += glyph(f, next_code(s, len, i)).advance;
    return static_cast<int>(std::min<int64_t>(w, INT32_MAX));
}

}  // namespace

// ---- fonts and text ----

RSfont* RSfont_stock_fixed() {
    static RSfont* stock = [] {
        RSfont* f = make_font("DejaVu Sans Mono", kDefaultHeight, 400, 0);
        if (!f) f = make_font("monospace", kDefaultHeight, 400, 0);
        if (!f) {
            // No face at all: a font that measures and draws nothing, so callers still work.
            f = new RSfont;
            set_metrics(f, kDefaultHeight);
        }
        f->stock = true;
        return f;
    }();
    return stock;
}

RSfont* RSfont_create(const char* family, int height, int weight, int italic) {
    return make_font(family ? family : "", height, weight, italic);
}

void RSfont_delete(RSfont* font) {
    if (!font || font->stock) return;
    if (font->face) FT_Done_Face(font->face);
    delete font;
}

RSfont* RSdc_select_font(RSdc* dc, RSfont* font) {
    if (!dc) return nullptr;
    RSfont* old = dc_font(dc);
    dc->font = font;
    return old;
}

int RSdc_text_extent(RSdc* dc, const char* text, int len, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!dc || (!text && len > 0) || len < 0) return 0;
    RSfont* f = dc_font(dc);
    if (width) *width = text ? advance_width(f, text, len) : 0;
    if (height) *height = f->height;
    return 1;
}

int RSdc_text_metrics(RSdc* dc, int* ascent, int* descent, int* height) {
    if (!dc) return 0;
    RSfont* f = dc_font(dc);
    if (ascent) *ascent = f->ascent;
    if (descent) *descent = f->descent;
    if (height) *height = f->height;
    return 1;
}

void RSdc_text_out(RSdc* dc, int x, int y, const char* text, int len) {
    if (!dc || !dc->bitmap || !text || len <= 0) return;
    RSfont* f = dc_font(dc);
    const int64_t width = advance_width(f, text, len);
    // The text keeps to its cell: overhanging glyph parts are cut, so that what a caller
    // measured is all it draws over.
    const int64_t bx0 = x, by0 = y, bx1 = x + width, by1 = static_cast<int64_t>(y) + f->height;
    if (dc->bg_opaque) {
        const rs::Ink bg = rs::make_ink(dc, dc->bg_colour);
        const int l = static_cast<int>(std::max<int64_t>(bx0, -1));
        const int r = static_cast<int>(std::min<int64_t>(bx1, INT32_MAX));
        for (int64_t row = std::max<int64_t>(by0, 0); row < std::min<int64_t>(by1, dc->bitmap->height); ++row)
            rs::fill_span(dc, static_cast<int>(row), l, r, bg, RS_ROP_COPY);
    }
    const rs::Ink ink = rs::make_ink(dc, dc->text_colour);
    const bool mono = dc->bitmap->bits != 24;
    const int64_t baseline = static_cast<int64_t>(y) + f->ascent;
    int64_t pen = x;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < len;) {
        Glyph& g = glyph(f, next_code(s, len, i));
        const GlyphImage& im = glyph_image(f, g, mono);
        for (int gy = 0; gy < im.height; ++gy) {
            const int64_t py = baseline - im.top + gy;
            if (py < by0 || py >= by1 || py < 0 || py >= dc->bitmap->height) continue;
            const uint8_t* cov = im.coverage.data() + static_cast<size_t>(gy) * static_cast<size_t>(im.width);
            for (int gx = 0; gx < im.width; ++gx) {
                const int64_t px = pen + im.left + gx;
                if (px < bx0 || px >= bx1 || px < 0 || px >= dc->bitmap->width || !cov[gx]) continue;
                rs::blend_pixel(dc, static_cast<int>(px), static_cast<int>(py), ink, cov[gx]);
            }
        }
        pen += g.advance;
    }
}
