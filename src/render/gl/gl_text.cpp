// Text as bitmaps: the raster surface's text maker makes a one-bit bitmap of the string once, the record's
// cache block keeps it (and its inverse) until the text, the font or the flags change, and
// glBitmap draws it at the anchor's raster position or, for offset and radial labels, in window
// coordinates with an optional lead line.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/raster/raster.h"
#include "platform/raster/text_bitmap.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/gl/gl_internal.h"

namespace {

enum : int {
    kTextShadow = 0x2,
    kTextBackground = 0x10,
    kTextOffset = 0x20,
    kTextLeadLine = 0x40,
    kTextRadial = 0x80,
};

// A point in window coordinates: x from the left, y from the top, depth 0 (far) to 65534.
struct TextWinPoint {
    int64_t x;
    int64_t y;
    int64_t z;
};

// Bytes of a bitmap row: whole 32-bit words.
int64_t text_row_bytes(int64_t width) { return ((width + 31) / 32) * 4; }

int64_t clamp_coord(double v) {
    if (!(v == v)) return 0;
    if (v > 1e12) return static_cast<int64_t>(1e12);
    if (v < -1e12) return static_cast<int64_t>(-1e12);
    return static_cast<int64_t>(std::trunc(v));
}

// The anchor through the model-view matrix and the loaded projection to window coordinates,
// moved by the offset when one is given → false when the point has no window position (at or
// behind the eye plane of a perspective camera, or not finite).
bool text_window_point(const GDstate* s, const GDgeom* g, const float* offset, TextWinPoint* out) {
    const auto* v = static_cast<const float*>(g->verts.data);
    const double p[4] = {v[0], g->nspace >= 2 ? v[1] : 0.0, g->nspace >= 3 ? v[2] : 0.0, 1.0};
    double e[4], c[4];
    for (int j = 0; j < 4; ++j) {
        e[j] = 0;
        for (int i = 0; i < 4; ++i) e[j] += p[i] * s->comp_matrix[i][j];
    }
    const GDglState* gl = GDgl_priv(s);
    for (int j = 0; j < 4; ++j) {
        if (!gl) {
            c[j] = e[j];
            continue;
        }
        c[j] = 0;
        for (int i = 0; i < 4; ++i) c[j] += e[i] * gl->loaded_projection[i * 4 + j];
    }
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]) || !(c[3] > 0))
        return false;
    const int64_t W = s->width, H = s->height;
    out->x = (W + clamp_coord(W * c[0] / c[3])) >> 1;
    out->y = (H - clamp_coord(H * c[1] / c[3])) >> 1;
    out->z = (65534 - clamp_coord(65534.0 * c[2] / c[3])) >> 1;
    if (offset) {
        const bool aspect = s->view && s->view->aspect;
        const int64_t m = aspect ? (W < H ? W : H) : (W > H ? W : H);
        out->x += clamp_coord(static_cast<double>(m) * offset[0]);
        out->y -= clamp_coord(static_cast<double>(m) * offset[1]);
        out->z += clamp_coord(static_cast<double>(offset[2]) * 65534.0);
    }
    return true;
}

// A depth value as the z of a raster position under the window projection.
float text_depth(int64_t z) { return static_cast<float>(static_cast<double>(z) / 32767.0 - 1.0); }

// The raster position at window pixel (x, y from the bottom), also when that lies outside the
// window: a position outside would be invalid and draw nothing, so the position is set inside
// and moved out by an empty bitmap.
void text_raster_window(int64_t x, int64_t y, float z, int W, int H) {
    const int64_t cx = x < 0 ? 0 : x >= W ? (W > 0 ? W - 1 : 0) : x;
    const int64_t cy = y < 0 ? 0 : y >= H ? (H > 0 ? H - 1 : 0) : y;
    glRasterPos3f(static_cast<float>(cx), static_cast<float>(cy), z);
    if (cx != x || cy != y)
        glBitmap(0, 0, 0, 0, static_cast<float>(x - cx), static_cast<float>(y - cy), nullptr);
}

void text_unpack(const GDglTextCache* t) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, t->row_alignment);
    glPixelStorei(GL_UNPACK_LSB_FIRST, t->lsb_first);
}

// The largest side of a bitmap handed to the driver at once. Mesa's drivers draw a bitmap
// through a texture of its size and write past it when the bitmap is larger than their largest
// texture (a text of a few thousand lines); larger bitmaps go in pieces.
constexpr GLint kTextPiece = 1024;

// Draws the w x h bitmap `bits` (rows from the bottom, laid out as text_unpack says) with its
// lower-left corner at the raster position less (xorig, yorig), leaving the raster position
// where it was.
void text_bitmap(int64_t w, int64_t h, float xorig, float yorig, const GLubyte* bits) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const int64_t piece = limit > 0 && limit < kTextPiece ? limit : kTextPiece;
    if (w <= piece && h <= piece) {
        glBitmap(static_cast<GLsizei>(w), static_cast<GLsizei>(h), xorig, yorig, 0, 0, bits);
        return;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(w));
    for (int64_t py = 0; py < h; py += piece)
        for (int64_t px = 0; px < w; px += piece) {
            glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<GLint>(py));
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(px));
            glBitmap(static_cast<GLsizei>(w - px < piece ? w - px : piece),
                     static_cast<GLsizei>(h - py < piece ? h - py : piece),
                     xorig - static_cast<float>(px), yorig - static_cast<float>(py), 0, 0, bits);
        }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

int clamp_align_h(int a) { return a < 0 ? 0 : a > 2 ? 2 : a; }
// Vertical alignment: 0 and 1 bottom, 2 middle, 3 top; anything beyond is read as top.
int clamp_align_v(int a) { return a < 0 ? 0 : a > 3 ? 3 : a; }

void text_raster_draw(GDstate* s, const GDglTextCache* t, const float* anchor, int nspace,
                      const float* colour, int align_h, int align_v, int flags,
                      const float* offset) {
    const int w = t->width, h = t->height;
    const float x = align_h == 0 ? 0.0f : align_h == 1 ? static_cast<float>(w / 2) : static_cast<float>(w);
    const float y = align_v <= 1 ? 0.0f : align_v == 2 ? static_cast<float>(h / 2) : static_cast<float>(h);
    const bool use_offset = (flags & kTextOffset) && offset;
    const bool pushed = use_offset || (flags & kTextShadow);
    if (pushed) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        if (use_offset) glTranslatef(2.0f * offset[0], 2.0f * offset[1], offset[2]);
    }
    const bool three = s->camera_dim == 3 && nspace >= 3;
    auto raster = [&] {
        if (three)
            glRasterPos3f(anchor[0], anchor[1], anchor[2]);
        else
            glRasterPos2f(anchor[0], nspace >= 2 ? anchor[1] : 0.0f);
    };
    const float* back = s->view ? s->view->back_col : nullptr;
    const float black[3] = {0, 0, 0};
    if (!back) back = black;
    text_unpack(t);
    if (flags & kTextBackground) {
        glColor3fv(back);
        raster();
        text_bitmap(w, h, x, y, t->background_bits);
    } else if (flags & kTextShadow) {
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, -0.001f);
        glColor3fv(back);
        raster();
        text_bitmap(w, h, x - 1.0f, y + 1.0f, t->text_bits);
        glPopMatrix();
    }
    glColor3fv(colour);
    raster();
    text_bitmap(w, h, x, y, t->text_bits);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pushed) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
}

void text_window_draw(GDstate* s, GDgeom* g, const GDglTextCache* t, const TextWinPoint& anchor,
                      const float* colour, int align_h, int align_v, int flags) {
    const int W = s->width, H = s->height;
    float* offset = g->text_offset;
    TextWinPoint point = anchor;
    bool lead = false;
    if (flags & kTextOffset) {
        if (flags & kTextRadial) {
            // The label moves straight away from the window centre, as far as its offset says.
            const double dx = static_cast<double>(anchor.x) - W / 2.0;
            const double dy = H / 2.0 - static_cast<double>(anchor.y);
            const double len = std::hypot(static_cast<double>(offset[0]), static_cast<double>(offset[1]));
            const double d = std::hypot(dx, dy);
            if (d < 1e-7) {
                offset[0] = offset[1] = 0.0f;
            } else {
                offset[0] = static_cast<float>(len * dx / d);
                offset[1] = static_cast<float>(len * dy / d);
            }
        }
        if (!text_window_point(s, g, offset, &point)) return;
        lead = (flags & kTextLeadLine) != 0;
    }
    const int64_t w = t->width, h = t->height;
    int64_t x = point.x;
    if (align_h == 1) x -= w / 2;
    if (align_h == 2) x -= w;
    int64_t y = point.y;
    if (align_v <= 1) y -= h;
    if (align_v == 2) y -= h / 2;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    gluOrtho2D(0, W, 0, H);
    glMatrixMode(GL_MODELVIEW);
    text_unpack(t);
    const float* back = s->view ? s->view->back_col : nullptr;
    const float black[3] = {0, 0, 0};
    if (!back) back = black;
    if (!(flags & kTextBackground) && (flags & kTextShadow)) {
        glColor3fv(back);
        text_raster_window(x + 1, H - h - y - 1, text_depth(point.z - 1), W, H);
        text_bitmap(w, h, 0, 0, t->text_bits);
    }
    glColor3fv(colour);
    text_raster_window(x, H - h - y, text_depth(point.z), W, H);
    text_bitmap(w, h, 0, 0, t->text_bits);
    if (flags & kTextBackground) {
        glColor3fv(back);
        text_raster_window(x, H - h - y, text_depth(point.z), W, H);
        text_bitmap(w, h, 0, 0, t->background_bits);
    }
    if (lead) {
        glColor3fv(colour);
        glBegin(GL_LINES);
        glVertex3f(static_cast<float>(anchor.x), static_cast<float>(H - anchor.y), text_depth(anchor.z));
        glVertex3f(static_cast<float>(point.x), static_cast<float>(H - point.y), text_depth(point.z));
        glEnd();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void text_cache_clear(GDglTextCache* t) {
    std::free(t->text_bits);
    std::free(t->background_bits);
    std::free(t->text);
    std::free(t->font);
    std::memset(t, 0, sizeof *t);
}

char* text_dup(const char* s, size_t n) {
    auto* p = static_cast<char*>(GDgl_alloc(n + 1));
    if (p && n) std::memcpy(p, s, n);
    return p;
}

// The string of a text record, never read beyond the bytes its array is known to hold.
std::string text_of(const GDgeom* g) {
    const auto* data = static_cast<const char*>(g->data.data);
    const void* block = g->data.base ? g->data.base : g->data.data;
    const int64_t n = ARRget_count(block);
    const int size = DTYPEtype_size_of(ARRget_type(block));
    if (n >= 0 && size > 0) {
        const int64_t have = n * size - (data - static_cast<const char*>(block));
        return have > 0 ? std::string(data, strnlen(data, static_cast<size_t>(have))) : std::string();
    }
    return std::string(data);
}

// (Re)makes the bitmaps → false when the maker gave none (the text is then not drawn).
bool text_cache_build(GDstate* s, GDglTextCache* t, const std::string& text, const std::string& font,
                      int flags, int align_h) {
    text_cache_clear(t);
    uint8_t* bits = nullptr;
    RStextBlock block{};
    RSfont* face = font.empty() ? nullptr : RSfont_from_xlfd(font.c_str());
    const GDwindow_info* wi = s && s->view ? s->view->window_info : nullptr;
    RStextBitmap* info = RStext_bitmap(face, text.c_str(), flags, align_h, wi ? wi->ppi_x : 0,
                                       wi ? wi->ppi_y : 0, &bits, &block);
    RSfont_delete(face);
    const int xo = block.x_inset, yo = block.y_inset, w = block.width, h = block.height;
    if (!info || !bits || w <= 0 || h <= 0) {
        RStext_bitmap_free(info, bits);
        return false;
    }
    const int64_t bytes = text_row_bytes(w) * h;
    t->text_bits = static_cast<unsigned char*>(GDgl_alloc(static_cast<size_t>(bytes)));
    t->background_bits = static_cast<unsigned char*>(GDgl_alloc(static_cast<size_t>(bytes)));
    if (!t->text_bits || !t->background_bits) {
        RStext_bitmap_free(info, bits);
        text_cache_clear(t);
        return false;
    }
    for (int64_t i = 0; i < bytes; ++i) {
        t->text_bits[i] = static_cast<unsigned char>(~bits[i]);
        t->background_bits[i] = bits[i];
    }
    t->text = text_dup(text.data(), text.size());
    t->font = font.empty() ? nullptr : text_dup(font.data(), font.size());
    t->flags = flags;
    t->x_offset = xo;
    t->y_offset = yo;
    t->width = w;
    t->height = h;
    t->row_alignment = 4;
    t->lsb_first = 0;
    RStext_bitmap_free(info, bits);
    return true;
}

}  // namespace

void OGLfree_text_cache(GDglCache* c) {
    if (!c || !c->text_cache) return;
    text_cache_clear(c->text_cache);
    std::free(c->text_cache);
    c->text_cache = nullptr;
}

void OGLtext_body(GDgeom* g, GDstate* s) {
    if (!g || !s || !g->data.data || !g->verts.data) return;
    GDglCache* c = GDgl_cache(g);
    const std::string text = text_of(g);
    if (text.empty()) {
        OGLfree_text_cache(c);
        return;
    }
    TextWinPoint anchor{};
    const bool placed = text_window_point(s, g, nullptr, &anchor);
    const int flags = g->text_flags;
    int align_h = clamp_align_h(g->text_align_horiz);
    const int align_v = clamp_align_v(g->text_align_vert);
    if (flags & kTextRadial) align_h = anchor.x > s->width / 2 ? 0 : 2;

    // A record without a cache block (not prepared by this renderer) gets its bitmaps for this
    // draw only.
    GDglTextCache scratch{};
    GDglTextCache* t = c ? c->text_cache : &scratch;
    if (c && !t) t = c->text_cache = static_cast<GDglTextCache*>(GDgl_alloc(sizeof(GDglTextCache)));
    if (!t) return;
    const std::string font(s->font, strnlen(s->font, sizeof s->font));
    const bool valid = t->text_bits && t->flags == flags && t->text && text == t->text &&
                       font == (t->font ? t->font : "") && !(flags & kTextRadial);
    bool drawable = valid;
    if (!valid) drawable = text_cache_build(s, t, text, font, flags, align_h);

    if (drawable) {
        OGLlighting(0);
        const float* colour = g->colors.data ? static_cast<const float*>(g->colors.data) : s->color;
        if ((flags & kTextRadial) || ((flags & kTextOffset) && (flags & kTextLeadLine))) {
            // A point without a window position (behind the eye) has no label to place.
            if (placed) text_window_draw(s, g, t, anchor, colour, align_h, align_v, flags);
        }
        else
            text_raster_draw(s, t, static_cast<const float*>(g->verts.data), g->nspace, colour,
                             align_h, align_v, flags, g->text_offset);
    }
    if (t == &scratch) text_cache_clear(&scratch);
}

int GDgl_text(GDgeom* g, GDstate* s) {
    if (!g || !s || g->type != GD_PRIM_TEXT || !g->verts.data || !g->data.data) return 1;
    OGLlighting(0);
    if (s->jitter != 0) {
        OGLdepth_bracket bracket(s, s->jitter);
        OGLtext_body(g, s);
    } else {
        OGLtext_body(g, s);
    }
    return 1;
}
