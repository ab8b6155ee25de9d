// Text of the software renderer: 2D text drawn straight into the drawing context, 3D text as a
// 1-bit bitmap composited into the frame and depth buffers at its anchor's depth, the fonts
// made from X logical font names, and the placement both share (alignment, radial alignment,
// offsets, leader lines, drop shadow, background, bounds box, underline).
#include "src/render/sw/sw_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/raster/raster.h"
#include "platform/raster/text_bitmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/sw/sw_internal.h"

namespace {

// Bits of the attributes argument. Without kUseHorizontal or kUseVertical the matching alignment
// counts as 0, whatever value was passed; draw_text sets both, so the primitives honour their
// alignments.
enum : int {
    kDropShadow = 0x2,
    kBackground = 0x10,
    kOffset = 0x20,
    kLeader = 0x40,
    kRadial = 0x80,
    kUseVertical = 0x400,
    kUseHorizontal = 0x800,
};

RSfont* stock_font(const GDswState* sw) { return sw && sw->stock_font ? sw->stock_font : RSfont_stock_fixed(); }

RSfont* current_font(const GDswState* sw) { return sw && sw->cur_font ? sw->cur_font : stock_font(sw); }

// The state's font name, which need not end within its 128 bytes.
// Every context of the state that may hold the font being replaced gets the new one, so that
// none is left with a deleted font.
void select_everywhere(GDstate* state, GDswState* sw, RSdc* dc, RSfont* font) {
    RSdc_select_font(dc, font);
    RSdc_select_font(sw->draw_dc, font);
    RSdc_select_font(sw->mem_dc, font);
    RSdc_select_font(GDsw_target_dc(state), font);
}

// The length is bounded by the array, so a name that fills it with no terminator is not read past
// its end.
std::string font_name(const GDstate* s) { return std::string(s->font, strnlen(s->font, sizeof s->font)); }

// Scales by 256 and caps at 255, so 0.5 gives 128 and 1.0 gives 255; the negated test also turns a
// NaN into 0. c[0] lands in bits 8 to 15 and the low byte stays 0: (1, 0.5, 0) packs to
// 0x0080FF00.
uint32_t pack_colour(const float* c) {
    auto byte = [](float v) -> uint32_t {
        if (!(v > 0.0f)) return 0;
        const float s = v * 256.0f;
        return s >= 255.0f ? 255u : static_cast<uint32_t>(s);
    };
    return byte(c[2]) << 24 | byte(c[1]) << 16 | byte(c[0]) << 8;
}

// Must scale as pack_colour does, or a leader line would differ in shade from its text.
int32_t colour_channel(float v) {
    if (!(v > 0.0f)) return 0;
    const float s = v * 256.0f;
    return s >= 255.0f ? 255 : static_cast<int32_t>(s);
}

// Clamping keeps a shadow of text at depth 0, which arrives as -1, from wrapping round to 65535.
uint16_t depth_value(int64_t z) { return static_cast<uint16_t>(std::clamp<int64_t>(z, 0, 65535)); }

// The anchor vertex through the composite matrix (row vectors) as a homogeneous point.
void to_clip(const GDstate* s, const float* v, float out[4]) {
    // The fourth component of 1 brings in row 3 of the matrix, its translation.
    const float in[4] = {v[0], v[1], v[2], 1.0f};
    for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) sum += in[i] * s->comp_matrix[i][j];
        out[j] = sum;
    }
}

}  // namespace

// ---- fonts ----

void GDsw_set_dc_font(GDstate* state, RSdc* dc) {
    GDswState* sw = GDsw_priv(state);
    if (!sw) return;
    const std::string name = font_name(state);
    RSfont* stock = stock_font(sw);
    if (!name.empty()) {
        // An unchanged name returns without selecting anything into dc, so a caller passing a
        // fresh context must select current_font itself.
        if (sw->font_name && name == sw->font_name) return;
        RSfont* font = RSfont_from_xlfd(name.c_str());
        if (!font) return;  // nothing better than the font in use
        // The copy is made before any field of sw changes: if it fails, the old font and the old
        // name stay in use together.
        char* copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (!copy) {
            RSfont_delete(font);
            return;
        }
        std::memcpy(copy, name.c_str(), name.size() + 1);
        std::free(sw->font_name);
        sw->font_name = copy;
        // Read before cur_font is overwritten, since current_font would then return the new font
        // and the old one would be lost.
        RSfont* previous = current_font(sw);
        sw->cur_font = font;
        select_everywhere(state, sw, dc, font);
        // Deleted after select_everywhere has put the new font in its place. The stock font is
        // left out because it stays in use as the fallback.
        if (previous != stock && previous != font) RSfont_delete(previous);
        return;
    }
    // An empty name means the stock font. Clearing font_name as well makes a later return to the
    // same name build its font again.
    RSfont* current = current_font(sw);
    if (current != stock) {
        select_everywhere(state, sw, dc, stock);
        RSfont_delete(current);
        sw->cur_font = stock;
        std::free(sw->font_name);
        sw->font_name = nullptr;
    }
}

// ---- multi-line text into a context ----

void GDsw_dc_text(GDstate* state, int align_h, int align_v, RSdc* dc, int attributes,
                  const char* text, int left, int top, int text_x, int text_y, int box_w,
                  int box_h, int shadow) {
    if (!state || !dc || !text) return;
    const GDswState* sw = GDsw_priv(state);
    // The drawing context takes the view's background colour; other contexts supply the one they
    // already hold.
    const RScolour background = sw && dc == sw->draw_dc && state->view
                                    ? GDsw_colour_ref(state, state->view->back_col)
                                    : RSdc_background_colour(dc);
    RSdc_text_block(dc, align_h, attributes, text, left, top, text_x, text_y, box_w, box_h, background, shadow);
    (void)align_v;
}

// ---- text bitmaps ----

RStextBitmap* GDsw_text_bitmap(GDstate* state, const char* text, int kind, int attributes,
                               int align_h, int align_v, int make_bitmap, uint8_t** bits,
                               int* x_inset, int* y_inset, int* width, int* height) {
    // Cleared before the first return, so a caller that gets null for empty text still reads zero
    // sizes and a null bits pointer.
    if (bits) *bits = nullptr;
    if (x_inset) *x_inset = 0;
    if (y_inset) *y_inset = 0;
    if (width) *width = 0;
    if (height) *height = 0;
    if (!state || !text || !*text) return nullptr;
    GDswState* sw = GDsw_priv(state);
    const bool bitmap = make_bitmap && kind == 3;
    // Kind 3 measures and draws in a memory context of its own; other kinds measure with the
    // drawing context (or a scratch one while there is none: the font decides the sizes).
    RSdc* own = nullptr;
    RSdc* dc = nullptr;
    if (!bitmap) {
        // own is set only when a context is created here, so the delete further down cannot
        // destroy the shared draw_dc.
        dc = kind == 3 || !sw || !sw->draw_dc ? (own = RSdc_create()) : sw->draw_dc;
        if (!dc) return nullptr;
    }
    // A state of another renderer (text measured for picking) has no fonts of ours: its font
    // name gives one for this call.
    RSfont* font = nullptr;
    RSfont* borrowed = nullptr;
    if (sw) {
        GDsw_set_dc_font(state, dc);
        // Fetched after GDsw_set_dc_font, which may have deleted the font that was current before.
        font = current_font(sw);
    } else if (const std::string name = font_name(state); !name.empty()) {
        // borrowed marks a font this call owns and must delete; a font taken from sw belongs to
        // the state.
        font = borrowed = RSfont_from_xlfd(name.c_str());
    }
    RStextBlock block{0, 0, 0, 0};
    RStextBitmap* info = nullptr;
    if (bitmap) {
        const GDwindow_info* wi = state->view ? state->view->window_info : nullptr;
        info = RStext_bitmap(font, text, attributes, align_h, wi ? wi->ppi_x : 0, wi ? wi->ppi_y : 0, bits,
                             &block);
    } else {
        if (sw || borrowed) RSdc_select_font(dc, font);
        block = RStext_block_measure(dc, text, attributes);
        if (make_bitmap) GDsw_sync_dc_attrs(state);
        // Takes the font out of the context before it is deleted at the end of the function.
        if (borrowed) RSdc_select_font(dc, nullptr);
        RSdc_delete(own);
    }
    RSfont_delete(borrowed);
    if (x_inset) *x_inset = block.x_inset;
    if (y_inset) *y_inset = block.y_inset;
    if (width) *width = block.width;
    if (height) *height = block.height;
    return info;
}

void GDsw_text_bitmap_free(RStextBitmap* info, uint8_t* bits) {
    RStext_bitmap_free(info, bits);
}

// ---- compositing and leader lines ----

void GDsw_text_bitmap_zdraw(GDstate* state, const RStextBitmap* info, const uint8_t* bits,
                            const GDswPoint* position, const float* text_colour,
                            const float* background, int shadow) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !info || !bits || !position || !text_colour || !sw->frame || !sw->depth) return;
    const int W = state->width, H = state->height;
    // The buffers hold fb_count pixels, which may be fewer than the state's present size needs.
    // The product is taken in 64 bits so that it cannot overflow.
    if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > sw->fb_count) return;
    const int bw = info->width, bh = info->height;
    if (bw <= 0 || bh <= 0) return;
    int64_t x = position->x, y = position->y, z = position->z;
    // The shadow sits one pixel right and down and one depth level lower, so text drawn afterwards
    // at the same position has a different depth from its shadow.
    if (shadow) {
        ++x;
        ++y;
        --z;
    }
    if (x >= W || y >= H || x + bw <= 0 || y + bh <= 0) return;
    const uint32_t fg = pack_colour(text_colour);
    const uint32_t bg = background ? pack_colour(background) : 0;
    const uint16_t zv = depth_value(z);
    // Rows are padded to whole 32-bit words: 32 pixels take 4 bytes, 33 take 8.
    const int64_t row_bytes = ((static_cast<int64_t>(bw) + 31) / 32) * 4;
    // Only the bitmap's own pixels that fall on the drawing area are visited.
    const int64_t c0 = std::max<int64_t>(0, -x), c1 = std::min<int64_t>(bw, W - x);
    const int64_t r0 = std::max<int64_t>(0, -y), r1 = std::min<int64_t>(bh, H - y);
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* row = bits + (bh - 1 - r) * row_bytes;  // the top text row is stored last
        // May point before the start of the line when x is negative; c then starts at -x, so base
        // + c is back on the line.
        const int64_t base = (y + r) * W + x;
        for (int64_t c = c0; c < c1; ++c) {
            // The leftmost pixel is the highest bit, and a set bit is background, not ink. Column
            // 10 is in byte 1, shifted down by 5.
            const bool is_background = (row[c >> 3] >> (7 - (c & 7))) & 1;
            // Skipping before the depth write leaves what is between the strokes untouched in both
            // buffers.
            if (is_background && !background) continue;
            const int64_t at = base + c;
            if (!GDsw_level_passes(zv, sw->depth[at])) continue;
            sw->depth[at] = GDsw_level_stored(zv);
            sw->frame[at] = is_background ? bg : fg;
        }
    }
}

void GDsw_text_offset_point(GDstate* state, const float* vertex, GDswPoint* out,
                            const float* offset) {
    if (!state || !vertex || !out) return;
    float h[4];
    to_clip(state, vertex, h);
    // The third offset component shifts depth, not position, so it goes into the projection; the
    // other two are applied in pixels afterwards.
    const float depth = state->depth_offset + (offset ? offset[2] : 0.0f);
    *out = GDsw_project_vertex(h, state->width, state->height, depth);
    if (!offset) return;
    const bool aspect = state->view && state->view->aspect;
    // Offsets are fractions of one side of the drawing area: at 800 by 600, an offset of 0.1 moves
    // 60 pixels with aspect set and 80 without.
    const double d = aspect ? std::min(state->width, state->height) : std::max(state->width, state->height);
    const double dx = std::trunc(d * offset[0]), dy = std::trunc(d * offset[1]);
    auto moved = [](int32_t v, double by) {
        const double r = static_cast<double>(v) + by;
        return static_cast<int32_t>(std::clamp(r, -1e9, 1e9));  // NaN-free: offset is finite here
    };
    if (std::isfinite(dx) && std::isfinite(dy)) {
        out->x = moved(out->x, dx);
        // A positive offset moves up, while pixel rows count downwards.
        out->y = moved(out->y, -dy);
    }
}

void GDsw_text_lead_line(GDstate* state, int kind, const GDswPoint* from, const GDswPoint* to,
                         const float* colour, int shadow) {
    if (!state || !from || !to) return;
    // 2D lines go through the context with whatever pen it holds, so colour and shadow have no
    // effect on them.
    if (kind != 3) {
        RSdc* dc = GDsw_target_dc(state);
        if (!dc) return;
        RSdc_move_to(dc, from->x, from->y);
        RSdc_line_to(dc, to->x, to->y);
        return;
    }
    if (!colour) return;
    const int W = state->width, H = state->height;
    GDswPoint a = *from, b = *to;
    auto out_code = [&](const GDswPoint& p) {
        // One bit per side: 1 left, 2 right, 4 above, 8 below. Points exactly at W or H count as
        // inside.
        return (p.x < 0 ? 1 : p.x > W ? 2 : 0) | (p.y < 0 ? 4 : p.y > H ? 8 : 0);
    };
    const int ca = out_code(a), cb = out_code(b);
    if ((ca & cb) || (ca && cb)) return;
    if (ca || cb) {
        // Move the outside end along the line to the edge it crosses, x edges first.
        GDswPoint& o = ca ? a : b;
        // Exactly one end is outside at this point, so the other can serve as the fixed end of the
        // interpolation.
        const GDswPoint& in = ca ? b : a;
        auto along = [](const GDswPoint& p, const GDswPoint& q, double t) {
            return GDswPoint{static_cast<int32_t>(std::lround(p.x + (q.x - p.x) * t)),
                             static_cast<int32_t>(std::lround(p.y + (q.y - p.y) * t)),
                             static_cast<int32_t>(std::lround(p.z + (static_cast<double>(q.z) - p.z) * t))};
        };
        if (o.x < 0 || o.x > W) {
            const double edge = o.x < 0 ? 0 : W;
            // From x = 10 inside to x = -10 outside, the edge at 0 is crossed at t = 0.5, so y and
            // z move halfway too. The divisor is not zero, because the two ends lie on different
            // sides of the edge.
            o = along(in, o, (edge - in.x) / (static_cast<double>(o.x) - in.x));
            o.x = static_cast<int32_t>(edge);
        }
        // Tests the y already moved by the x step, which may have brought the point inside.
        if (o.y < 0 || o.y > H) {
            const double edge = o.y < 0 ? 0 : H;
            o = along(in, o, (edge - in.y) / (static_cast<double>(o.y) - in.y));
            o.y = static_cast<int32_t>(edge);
        }
    }
    if (shadow) {
        for (GDswPoint* p : {&a, &b}) {
            ++p->x;
            ++p->y;
            --p->z;
        }
    }
    const int32_t c[3] = {colour_channel(colour[0]), colour_channel(colour[1]), colour_channel(colour[2])};
    GDsw_zline(state, &a, &b, c, c);
}

// ---- placement, extents and drawing ----

int* GDsw_text_extents(GDstate* state, const char* text, int mode, const float* position,
                       const float* color, int align_horiz, int align_vert, int attributes,
                       const float* offset, int flag) {
    // Returns four ints, x, y, width and height of the text box clipped to the drawing area, which
    // the caller must free. Null means bad arguments or a failure; a box wholly outside gives four
    // zeros.
    if (!state || !text || !position || (mode != 2 && mode != 3)) return nullptr;
    const int kind = mode;
    const int W = state->width, H = state->height;
    float h[4];
    to_clip(state, position, h);
    const GDswPoint anchor = GDsw_project_vertex(h, W, H, state->depth_offset);
    // Text right of the centre starts at its anchor and text on the left ends there, so both run
    // outwards. With W = 800, x = 401 gives 0 and x = 400 gives 2.
    if (attributes & kRadial) align_horiz = anchor.x > W / 2 ? 0 : 2;

    GDswPoint at = anchor;
    bool leader = false;
    if ((attributes & kOffset) && offset) {
        float off[3] = {offset[0], offset[1], offset[2]};
        if (attributes & kRadial) {
            // Radial offsets keep their length but point from the centre of the area through the
            // anchor. An anchor 30 right of and 40 above the centre turns (0.1, 0) into (0.06,
            // 0.08).
            const double vx = anchor.x - W / 2.0, vy = H / 2.0 - anchor.y;
            const double len = std::hypot(vx, vy);
            const double size = std::hypot(static_cast<double>(off[0]), static_cast<double>(off[1]));
            // An anchor at the centre has no direction to follow, and dividing by its length would
            // fail.
            if (len < 1e-7) {
                off[0] = off[1] = 0.0f;
            } else {
                off[0] = static_cast<float>(vx / len * size);
                off[1] = static_cast<float>(vy / len * size);
            }
        }
        GDsw_text_offset_point(state, position, &at, off);
        leader = (attributes & kLeader) != 0;
    }
    const int ah = (attributes & kUseHorizontal) ? align_horiz : 0;
    const int av = (attributes & kUseVertical) ? align_vert : 0;

    uint8_t* bits = nullptr;
    int xi = 0, yi = 0, w = 0, hgt = 0;
    RStextBitmap* info = GDsw_text_bitmap(state, text, kind, attributes, ah, av, flag, &bits, &xi, &yi, &w, &hgt);
    // For 2D text, or when only measuring, a null info is normal and the sizes are still used.
    if (kind == 3 && flag && !info) return nullptr;

    int64_t bx = at.x, by = at.y;
    if (ah == 1)
        bx -= w / 2;
    else if (ah == 2)
        bx -= w;
    // Values 0 and 1 put the bottom of the box on the point, 2 its middle, and others its top. A
    // 50 by 20 box at (100, 100) with ah 1 and av 0 starts at (75, 80).
    if (av == 0 || av == 1)
        by -= hgt;
    else if (av == 2)
        by -= hgt / 2;

    int* rect = static_cast<int*>(kt::alloc_bytes(4 * sizeof(int), "cannot allocate text extents", kt::Fill::none));
    if (!rect) {
        GDsw_text_bitmap_free(info, bits);
        return nullptr;
    }
    const int64_t x0 = std::max<int64_t>(bx, 0), y0 = std::max<int64_t>(by, 0);
    const int64_t x1 = std::min<int64_t>(bx + w, W), y1 = std::min<int64_t>(by + hgt, H);
    if (x0 < x1 && y0 < y1) {
        rect[0] = static_cast<int>(x0);
        rect[1] = static_cast<int>(y0);
        rect[2] = static_cast<int>(x1 - x0);
        rect[3] = static_cast<int>(y1 - y0);
    } else {
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
    }

    if (flag) {
        const float* colour = color ? color : state->color;
        const float* back = state->view ? state->view->back_col : nullptr;
        // Half the int range leaves room for the shadow's extra pixel and the insets added below.
        const int ibx = static_cast<int>(std::clamp<int64_t>(bx, INT32_MIN / 2, INT32_MAX / 2));
        const int iby = static_cast<int>(std::clamp<int64_t>(by, INT32_MIN / 2, INT32_MAX / 2));
        if (kind == 2) {
            RSdc* dc = GDsw_target_dc(state);
            if (dc) {
                GDsw_sync_dc_attrs(state);
                RSdc_select_font(dc, current_font(GDsw_priv(state)));
                const RScolour ref = GDsw_colour_ref(state, colour);
                if (ref != RSdc_text_colour(dc)) {
                    RSdc_set_text_colour(dc, ref);
                    state->attrs_applied = 0;
                }
                // Drawn first so that the text paints over it.
                if (attributes & kDropShadow)
                    GDsw_dc_text(state, ah, av, dc, attributes, text, ibx + 1, iby + 1, ibx + 1 + xi,
                                 iby + 1 + yi, w, hgt, 1);
                GDsw_dc_text(state, ah, av, dc, attributes, text, ibx, iby, ibx + xi, iby + yi, w, hgt, 0);
            }
        } else {
            const GDswPoint top_left{ibx, iby, at.z};
            // The shadow takes the background colour as its ink and has no background of its own;
            // the last argument makes the shift, so top_left is passed unshifted.
            if ((attributes & kDropShadow) && back)
                GDsw_text_bitmap_zdraw(state, info, bits, &top_left, back, nullptr, 1);
            GDsw_text_bitmap_zdraw(state, info, bits, &top_left, colour,
                                   (attributes & kBackground) ? back : nullptr, 0);
        }
        // Runs to the offset point, not to the corner of the aligned box.
        if (leader) GDsw_text_lead_line(state, kind, &anchor, &at, colour, 0);
    }
    GDsw_text_bitmap_free(info, bits);
    return rect;
}

// ---- the primitives ----

namespace {

// Returns 0 only for a missing geom or state; absent text or vertices, and a failure while
// drawing, still give 1.
int draw_text(GDgeom* geom, GDstate* state, int kind, bool use_vertex_colour) {
    if (!geom || !state) return 0;
    const auto* text = static_cast<const char*>(geom->data.data);
    const auto* verts = static_cast<const float*>(geom->verts.data);
    if (!text || !verts) return 1;
    const float* colour = state->color;
    // One colour serves the whole text: the first in the array.
    if (use_vertex_colour && geom->colors.data) colour = static_cast<const float*>(geom->colors.data);
    // Must be set before the extents call, which projects the anchor with it, and is put back to 0
    // afterwards so that it does not shift later primitives.
    if (kind == 3) state->depth_offset = static_cast<float>(state->jitter) * state->jitter_unit;
    int* rect = GDsw_text_extents(state, text, kind, verts, colour, geom->text_align_horiz,
                                  geom->text_align_vert, geom->text_flags | kUseHorizontal | kUseVertical,
                                  geom->text_offset, 1);
    std::free(rect);
    if (kind == 3) state->depth_offset = 0.0f;
    return 1;
}

}  // namespace

int GDsw_text(GDgeom* geom, GDstate* state) { return draw_text(geom, state, 3, true); }

// Takes the state's colour even when the geom carries colours, unlike the 3D form.
int GDsw_2d_text(GDgeom* geom, GDstate* state) { return draw_text(geom, state, 2, false); }
