// 2D images as textured quads, cut into tiles whose sides are powers of two no larger than the
// texture limit (at most 1024), each uploaded into whatever texture is bound and drawn at once.
#include <GL/gl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_object.h"
#include "src/render/gl/gl_internal.h"

namespace {

constexpr const char* kImage = "OGLimage";

int64_t image_pow2(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Bytes of each value of the data types an image may hold; 0 for any other.
int image_value_size(int type) {
    switch (type) {
    case DTYPE_CHAR:
    case DTYPE_BYTE: return 1;
    case DTYPE_SHORT: return 2;
    case DTYPE_INT:
    case DTYPE_FLOAT: return 4;
    case DTYPE_DOUBLE:
    case DTYPE_LONG: return 8;
    default: return 0;
    }
}

// Bytes a counted array holds from the slot's data pointer on; -1 when it cannot be told.
int64_t image_known_bytes(const GDgeom_array& a) {
    const void* block = a.base ? a.base : a.data;
    const int64_t n = ARRget_count(block);
    const int size = DTYPEtype_size_of(ARRget_type(block));
    if (n < 0 || size <= 0) return -1;
    return n * size - (static_cast<const char*>(a.data) - static_cast<const char*>(block));
}

// The image's placement and pixels as the tiles need them.
struct ImageTiling {
    int64_t w, h;      // pixels
    float x0, y0;      // lower-left corner
    float W, H;        // world width and height
};

// One tile: column i, row j, tw x th texels → 0, or the error result when it cannot be drawn.
int OGLimage_tile(const GDgeom* g, GDstate* s, int tw, int th, float tile_ww, float tile_wh,
                  const ImageTiling& im, int64_t i, int64_t j) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const GLint filter = s->interp_type == 1 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    const auto* argbs = static_cast<const uint8_t*>(g->argbs.data);
    const auto* rgbs = static_cast<const uint8_t*>(g->rgbs.data);
    const auto* values = static_cast<const uint8_t*>(g->data.data);
    if (!argbs && !rgbs && !values) {
        ERRverror(kImage, ERR_ERROR, "don't support that image format: RGB or RGBA or node data please");
        return ERR_ERROR;
    }
    const int comps = rgbs && !argbs ? 3 : 4;
    const size_t texels = static_cast<size_t>(tw) * static_cast<size_t>(th);
    auto* buf = static_cast<uint8_t*>(std::calloc(texels, comps));
    if (!buf) {
        ERRverror(kImage, ERR_ERROR, "not enough memory available to render this image");
        return ERR_ERROR;
    }

    const int64_t c0 = i * tw, c1 = (i + 1) * tw < im.w ? (i + 1) * tw : im.w;
    const int64_t r0 = j * th, r1 = (j + 1) * th < im.h ? (j + 1) * th : im.h;
    const int64_t cols = c1 - c0, rows = r1 - r0;
    if (argbs) {
        for (int64_t y = r0; y < r1; ++y) {
            const uint8_t* src = argbs + (y * im.w + c0) * 4;
            uint8_t* dst = buf + ((y - r0) * tw) * 4;
            for (int64_t x = 0; x < cols; ++x, src += 4, dst += 4) {
                dst[0] = src[1];
                dst[1] = src[2];
                dst[2] = src[3];
                dst[3] = src[0];
            }
        }
    } else if (rgbs) {
        for (int64_t y = r0; y < r1; ++y)
            std::memcpy(buf + ((y - r0) * tw) * 3, rgbs + (y * im.w + c0) * 3,
                        static_cast<size_t>(cols) * 3);
    } else if (!GDstate_colours_values(s)) {
        // Values with no datamap to colour them: the image takes the object's own colour, as
        // every other primitive does.
        uint8_t own[4];
        for (int c = 0; c < 3; ++c)
            own[c] = static_cast<uint8_t>(std::clamp(s->color[c], 0.0f, 1.0f) * 255.0f + 0.5f);
        own[3] = 255;
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < cols; ++x) std::memcpy(buf + (y * tw + x) * 4, own, 4);
    } else if (const int size = image_value_size(g->data_type); size > 0) {
        auto* colours = static_cast<uint32_t*>(
            std::calloc(static_cast<size_t>(cols) * static_cast<size_t>(rows), sizeof(uint32_t)));
        if (!colours) {
            std::free(buf);
            ERRverror(kImage, ERR_ERROR, "not enough memory available to render this image");
            return ERR_ERROR;
        }
        GDgen_rgbas(s->cmap, values + (r0 * im.w + c0) * size, g->data_type, colours,
                    static_cast<int>(cols), static_cast<int>(rows), static_cast<int>(im.w),
                    static_cast<int>(cols), nullptr);
        for (int64_t y = 0; y < rows; ++y)
            std::memcpy(buf + y * tw * 4, colours + y * cols, static_cast<size_t>(cols) * 4);
        std::free(colours);
    }

    // Rows of three-byte texels are not whole words.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    KTgl.TexImage2D(GL_TEXTURE_2D, 0, comps, tw, th, 0, comps == 4 ? GL_RGBA : GL_RGB,
                    GL_UNSIGNED_BYTE, buf);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const bool last_col = (i + 1) * tw >= im.w, last_row = (j + 1) * th >= im.h;
    const float left = im.x0 + static_cast<float>(i) * tile_ww;
    const float bottom = im.y0 + static_cast<float>(j) * tile_wh;
    const float right = last_col ? im.x0 + im.W : im.x0 + static_cast<float>(i + 1) * tile_ww;
    const float top = last_row ? im.y0 + im.H : im.y0 + static_cast<float>(j + 1) * tile_wh;
    const float sr = last_col ? static_cast<float>(static_cast<double>(im.w - c0) / tw) : 1.0f;
    const float tt = last_row ? static_cast<float>(static_cast<double>(im.h - r0) / th) : 1.0f;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(left, bottom);
    glTexCoord2f(0, tt);
    glVertex2f(left, top);
    glTexCoord2f(sr, tt);
    glVertex2f(right, top);
    glTexCoord2f(sr, 0);
    glVertex2f(right, bottom);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    std::free(buf);
    return 0;
}

}  // namespace

void OGLdraw_image(GDgeom* g, GDstate* s) {
    if (!g || !s || !g->verts.data) return;
    const int64_t w = g->dims[0], h = g->dims[1];
    const int nspace = g->nspace >= 2 ? g->nspace : 2;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) {
        ERRverror(kImage, ERR_ERROR, "%s: image of %" PRId64 " x %" PRId64 " pixels cannot be drawn",
                  g->name, w, h);
        return;
    }
    if (!g->argbs.data && !g->rgbs.data && !g->data.data) {
        ERRverror(kImage, ERR_ERROR,
                  "%s: don't support that image format: RGB or RGBA or node data please", g->name);
        return;
    }
    // The pixels must all be there before any is read.
    const GDgeom_array& source = g->argbs.data ? g->argbs : g->rgbs.data ? g->rgbs : g->data;
    const int per_pixel = g->argbs.data ? 4 : g->rgbs.data ? 3 : image_value_size(g->data_type);
    if (per_pixel > 0) {
        int64_t need = 0;
        const bool overflow = __builtin_mul_overflow(w * h, per_pixel, &need);
        if (const int64_t have = image_known_bytes(source); have >= 0 && (overflow || have < need)) {
            ERRverror(kImage, ERR_ERROR,
                      "%s: %" PRId64 " x %" PRId64 " pixels need %" PRId64
                      " bytes, the image holds %" PRId64,
                      g->name, w, h, need, have);
            return;
        }
    }

    const auto* v = static_cast<const float*>(g->verts.data);
    float x0 = v[0], y0 = v[1], x1 = v[nspace], y1 = v[nspace + 1];
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    const ImageTiling im{w, h, x0, y0, x1 - x0, y1 - y0};

    GLint limit = 64;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (limit > 1024) limit = 1024;
    if (limit < 1) limit = 64;
    const int tw = static_cast<int>(limit < w ? limit : image_pow2(w));
    const int th = static_cast<int>(limit >= h ? image_pow2(h) : limit);
    const int64_t columns = (w + tw - 1) / tw, rows = (h + th - 1) / th;
    const float tile_ww = static_cast<float>(static_cast<double>(tw) / w * im.W);
    const float tile_wh = static_cast<float>(static_cast<double>(th) / h * im.H);
    for (int64_t i = 0; i < columns; ++i)
        for (int64_t j = 0; j < rows; ++j) OGLimage_tile(g, s, tw, th, tile_ww, tile_wh, im, i, j);
}

namespace {

// Tile (column, row from the bottom) of the n-th slice shown, by the tiling order of the
// orientation: 1 along the rows from the bottom, 2 down the columns, 3 along the rows from the
// top, others up the columns.
void tiled_cell(int orientation, int64_t across, int64_t down, int64_t n, int64_t* column,
                int64_t* row) {
    switch (orientation) {
    case 1: *column = n % across, *row = n / across; break;
    case 2: *column = n / down, *row = down - 1 - n % down; break;
    case 3: *column = n % across, *row = down - 1 - n / across; break;
    default: *column = n / down, *row = n % down; break;
    }
}

}  // namespace

// The slices of a volume as tiles of one picture: the montage spans the record's two corners,
// each slice drawn as an image in its cell of the grid.
int GDgl_image_tiled(GDgeom* g, GDstate* s) {
    if (!g || !s || !GDgl_priv(s) || g->type != GD_PRIM_IMAGE_TILED || !g->verts.data) return 1;
    GDobject* object = s->object;
    // Tiles under a transform of their own are not drawn, as by the software renderer.
    if (!g->tile_xform_identity) {
        if (!object || !(object->told & GD_TOLD_TILED_XFORM))
            ERRverror("GDdraw_volume_tiled", ERR_ERROR, "%s",
                      "Tiled volume not supported in this renderer");
        if (object) object->told |= GD_TOLD_TILED_XFORM;
        return 1;
    }
    if (object) object->told &= ~GD_TOLD_TILED_XFORM;
    const int64_t d0 = g->dims[0], d1 = g->dims[1], slices = g->dims[2];
    const int64_t across = g->tile_width, down = g->tile_height, start = g->tile_start;
    if (d0 < 1 || d1 < 1 || across < 1 || down < 1 || start < 0 || start >= slices) return 1;
    const int64_t ntiles = std::min({static_cast<int64_t>(g->tile_count), across * down,
                                     slices - start});
    const GDgeom_array& source = g->argbs.data ? g->argbs : g->rgbs.data ? g->rgbs : g->data;
    const int per_pixel = g->argbs.data ? 4 : g->rgbs.data ? 3 : image_value_size(g->data_type);
    if (!source.data || per_pixel <= 0 || ntiles < 1) return 1;
    int64_t slice_bytes = 0;
    if (__builtin_mul_overflow(d0 * d1, per_pixel, &slice_bytes)) return 1;
    if (const int64_t have = image_known_bytes(source);
        have >= 0 && have / slice_bytes < start + ntiles) {
        ERRverror(kImage, ERR_ERROR, "%s: %" PRId64 " slices of %" PRId64 " x %" PRId64
                  " pixels do not fit the %" PRId64 " bytes it holds",
                  g->name, start + ntiles, d0, d1, have);
        return 1;
    }

    const int nspace = g->nspace >= 2 ? g->nspace : 2;
    const auto* v = static_cast<const float*>(g->verts.data);
    const float x0 = std::min(v[0], v[nspace]), x1 = std::max(v[0], v[nspace]);
    const float y0 = std::min(v[1], v[nspace + 1]), y1 = std::max(v[1], v[nspace + 1]);
    const double cell_w = (x1 - x0) / static_cast<double>(across);
    const double cell_h = (y1 - y0) / static_cast<double>(down);
    // A cell holds the slice after a border of twice the border width at its left and top, as
    // the software renderer lays it out; in the square layout the tiles are square, centred in
    // what the cell leaves besides its border.
    const double b2 = g->tile_border_width > 0 ? 2.0 * g->tile_border_width : 0.0;
    const double sx = cell_w / (static_cast<double>(d0) + b2);
    const double sy = cell_h / (static_cast<double>(d1) + b2);
    double tile_w = sx * static_cast<double>(d0), tile_h = sy * static_cast<double>(d1);
    double margin_x = 0, margin_y = 0;
    if (g->tile_mode == 1) {
        const double side = std::min(tile_w, tile_h);
        margin_x = (tile_w - side) / 2;
        margin_y = (tile_h - side) / 2;
        tile_w = tile_h = side;
    }

    KTgl.BindTexture(GL_TEXTURE_2D, GDgl_scratch_texture(GL_TEXTURE_2D));
    OGLbegin(g, s, OGL_CLASS_SURFACES, 0);
    glDepthFunc(GL_ALWAYS);
    for (int64_t n = 0; n < ntiles; ++n) {
        int64_t column = 0, row = 0;
        tiled_cell(g->tile_orientation, across, down, n, &column, &row);
        const double left = x0 + column * cell_w + b2 * sx + margin_x;
        const double bottom = y0 + (row + 1) * cell_h - b2 * sy - margin_y - tile_h;
        float corners[4] = {static_cast<float>(left), static_cast<float>(bottom),
                            static_cast<float>(left + tile_w), static_cast<float>(bottom + tile_h)};
        GDgeom tile = *g;
        tile.type = GD_PRIM_IMAGE;
        tile.nspace = 2;
        tile.dims[2] = 0;
        tile.verts = GDgeom_array{corners, nullptr, 0};
        GDgeom_array* slot = g->argbs.data ? &tile.argbs : g->rgbs.data ? &tile.rgbs : &tile.data;
        slot->base = source.base ? source.base : source.data;
        slot->data = static_cast<uint8_t*>(source.data) + (start + n) * slice_bytes;
        OGLdraw_image(&tile, s);
    }
    glDepthFunc(GL_LESS);
    OGLend(g, s, OGL_CLASS_SURFACES);
    return 1;
}
