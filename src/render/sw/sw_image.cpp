// The 2D image primitives: a single image, scaled or turned into the window, and a tiled
// image, the slices of a volume laid out as a grid of tiles. Each visible piece is resampled
// into a buffer, turned into display pixels and copied into the view.
//
// Image buffers are bottom-up like the display bitmaps: row 0 of a buffer (and of a span list)
// is the bottom row of its rectangle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/raster/raster.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_image_util.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_image.h"
#include "src/render/sw/sw_image_scale.h"

namespace {

// Draws images through a chain of checks, placement, scaling and blitting, in which a ready flag
// tells what a buffer holds and who frees it. GDsw_image_place handles the single image and
// GDsw_image_draw_tiled the montage; buffers from both end up in GDsw_draw_image_rect. With ready
// 0 the buffer holds source values, which that function converts and frees. With ready 1 it
// already holds display pixels. Tiles pass one after another through the view's draw buffer, so
// each is blitted before the next one asks for it.
constexpr int16_t kEmptyRow = 0x7fff;
const char* const kDrawBufferFailure = "Failure allocating image draw buffer";

// Pixel data of a record: its pointer, values per pixel (4 packed colours, 3 RGB bytes, 1 a
// value of data_type) and the bytes of one value.
struct Pixels {
    const uint8_t* data = nullptr;
    int veclen = 0;
    int dtype = 1;
    int esize = 1;
};

// The first array present wins, packed colours before RGB bytes before scalars. With none of them
// data stays null, which the callers test for. Colour pixels keep esize 1, so veclen alone is
// their size in bytes.
Pixels pixels_of(const GDgeom* geom) {
    Pixels p;
    if (geom->argbs.data) {
        p.data = static_cast<const uint8_t*>(geom->argbs.data);
        p.veclen = 4;
    } else if (geom->rgbs.data) {
        p.data = static_cast<const uint8_t*>(geom->rgbs.data);
        p.veclen = 3;
    } else if (geom->data.data) {
        p.data = static_cast<const uint8_t*>(geom->data.data);
        p.veclen = 1;
        p.dtype = geom->data_type;
        p.esize = std::max(geom->data_size, 1);
    }
    return p;
}

// Gives 0 when the view, its palette or the display info is absent; image_checks then refuses to
// draw, since 0 is not a width it accepts.
int display_bytes(const GDstate* state) {
    const PALvirt* vp = state->view ? state->view->virtpal : nullptr;
    return vp && vp->info ? vp->info->bytes_per_pixel : 0;
}

// A window coordinate from a placement value, kept where the clipping's sums cannot overflow.
int to_pixels(double v) {
    // 2^29 is 536870912, so even three such values add up to less than 2^31 and stay inside an
    // int.
    constexpr double kLimit = 1 << 29;
    // NaN is unequal to itself. It becomes 0 here because converting it to int is undefined.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// The checks both primitives make before drawing → true to go on.
bool image_checks(GDgeom* geom, GDstate* state, const char* routine) {
    // Stops at the first check that fails, so one call prints at most one message.
    const int bytes = display_bytes(state);
    if (bytes != 1 && bytes != 2 && bytes != 4) {
        ERRverror(routine, ERR_ERROR, "Drawing into a buffer of %d bytes per pixel is not supported",
                  bytes);
        return false;
    }
    if (state->camera_dim != 2) {
        ERRverror(routine, ERR_ERROR, "Camera must be 2D");
        return false;
    }
    if (!pixels_of(geom).data) {
        ERRverror(routine, ERR_ERROR, "Can only draw (A)RGB or scalar (any type) data as an image");
        return false;
    }
    return true;
}

// The source size of one image or slice → false when it is empty or beyond an int.
bool source_size(const GDgeom* geom, int* sw, int* sh) {
    constexpr int64_t kMax = INT32_MAX;
    // Compared before the narrowing below: 3000000000 columns are refused rather than cut down to
    // some other int. On failure *sw and *sh stay as they were.
    if (geom->dims[0] < 1 || geom->dims[1] < 1 || geom->dims[0] > kMax || geom->dims[1] > kMax)
        return false;
    *sw = static_cast<int>(geom->dims[0]);
    *sh = static_cast<int>(geom->dims[1]);
    return true;
}

template <typename T>
T* retry_calloc(size_t count, const char* message) {
    return static_cast<T*>(kt::alloc_elements(std::max<size_t>(count, 1), sizeof(T), message));
}

}  // namespace

// ---- layout of tiles ----

void GDsw_tile_cell(int orientation, int across, int down, int n, int* column, int* row) {
    // Needs across and down of at least 1, and n below across x down. With 3 across, 2 down and n
    // = 4 the cells (column, row) are (1, 0) for orientation 1, (2, 0) for 2, (1, 1) for 3 and (2,
    // 1) for the default.
    switch (orientation) {
        case 1:  // along each row, rows from the bottom up
            *column = n % across;
            *row = down - 1 - n / across;
            break;
        case 2:  // down each column, columns left to right
            *column = n / down;
            *row = n % down;
            break;
        case 3:  // along each row, rows from the top down
            *column = n % across;
            *row = n / across;
            break;
        default:  // up each column, columns left to right
            *column = n / down;
            *row = down - 1 - n % down;
            break;
    }
}

GDswTileSize GDsw_tile_size(float width, float height, int w, int h, int across, int down,
                            int mode) {
    GDswTileSize t{0, 0, 0, 0};
    if (across < 1 || down < 1) return t;
    t.width = w / across;
    t.height = h / down;
    if (mode != 1) return t;
    // The direction with more tiles sets the scale, so a tile keeps the proportions of the drawn
    // size and the other direction gets margins. Drawn at 400 x 200 with 4 across and 2 down, a
    // tile is 100 wide and 200 / 4 = 50 high in a cell 100 high, which leaves margin_y = 25. With
    // equal counts there is no margin.
    if (across > down) {
        t.height = static_cast<int>(height / static_cast<float>(across));
        t.margin_y = static_cast<int>(
            (height / static_cast<float>(down) - static_cast<float>(t.height)) * 0.5f);
    } else if (down > across) {
        t.width = static_cast<int>(width / static_cast<float>(down));
        t.margin_x = static_cast<int>(
            (width / static_cast<float>(across) - static_cast<float>(t.width)) * 0.5f);
    }
    return t;
}

// ---- drawing a rectangle of pixels ----

int GDsw_image_span_rects(int x, int y, int width, int height, const int16_t* spans,
                          RSrect* out) {
    int n = 0;
    for (int row = 0; row < height; ++row) {
        // Each row has two entries, its first and its last column, both inclusive. out needs room
        // for height rectangles, as a row adds at most one.
        const int first = spans[2 * row];
        if (first == kEmptyRow) continue;
        const int c0 = std::max(first, 0);
        const int c1 = std::min(static_cast<int>(spans[2 * row + 1]), width - 1);
        if (c0 > c1) continue;
        // Span rows run from the bottom of the rectangle up.
        const int wy = y + height - 1 - row;
        // The right and bottom edges are exclusive, hence the + 1. With x = 100, y = 10 and height
        // = 5, row 0 with span 2..6 gives left 102, top 14, right 107, bottom 15.
        out[n++] = RSrect{x + c0, wy, x + c1 + 1, wy + 1};
    }
    return n;
}

int GDsw_draw_image_rect(GDgeom* geom, GDstate* state, uint8_t* pixels, int display_format,
                         int x, int y, int width, int height, const int16_t* spans) {
    // Pixels that still need conversion belong to this function, so the exits before and after the
    // conversion go through here. Display pixels are left to the caller.
    auto drop = [&] {
        if (!display_format) std::free(pixels);
    };
    if (!geom || !state || !state->view || !pixels || width <= 0 || height <= 0) {
        drop();
        return 0;
    }
    GDrender_view* view = state->view;
    uint8_t* shown = pixels;
    if (!display_format) {
        uint8_t* buffer = nullptr;
        int stride = 0;
        // The converted pixels go into a buffer obtained from the view, which is not freed here.
        GDsw_image_get_buffer(view, width, height, &buffer, &stride);
        if (!buffer) {
            ERRverror("draw_image", ERR_ERROR, "%s", kDrawBufferFailure);
            drop();
            return 0;
        }
        // The record is read again only for its kind: a scale buffer keeps the scalar type of the
        // source, so p.dtype describes pixels as well.
        const Pixels p = pixels_of(geom);
        const GDswPixelBlock block{width, height, stride, width, 0, 0, 0, 0, 0, 0, spans};
        if (p.veclen == 1)
            GDsw_dither_image_scalar_rw(state, p.dtype, pixels, buffer, state->dith_tech, block);
        else
            GDsw_dither_image(state, pixels, buffer, state->dith_tech, block);
        drop();
        shown = buffer;
    }
    if (!spans) {
        GDsw_blit_image(view, shown, x, y, width, height);
        return 1;
    }
    auto* rects = retry_calloc<RSrect>(static_cast<size_t>(height), "draw_image: can't allocate clip rows");
    if (!rects) return 0;
    const int nrects = GDsw_image_span_rects(x, y, width, height, spans, rects);
    RSregion* region = nullptr;
    for (int i = 0; i < nrects; ++i) {
        const RSrect& r = rects[i];
        RSregion* one = RSregion_create_rect(r.left, r.top, r.right, r.bottom);
        // The first rectangle's region becomes the accumulator; each later one is merged into it
        // and deleted at once, so a single region is left to free.
        if (!region) {
            region = one;
        } else {
            RSregion_union(region, one);
            RSregion_delete(one);
        }
    }
    std::free(rects);
    if (!region) return 0;  // every row empty
    RSdc* dc = GDsw_target_dc(state);
    RSdc_select_clip(dc, region);
    GDsw_blit_image(view, shown, x, y, width, height);
    RSregion_delete(region);
    // Takes the clip off again, or later drawing through this device context would stay confined
    // to the rows of this image.
    RSdc_select_clip(dc, nullptr);
    return 1;
}

// ---- a single image ----

int GDsw_image_place(GDgeom* geom, GDstate* state, uint8_t** pixels, int* rect, int16_t** spans,
                     int* ready) {
    // Cleared before the arguments are checked, so a caller can free both after a failure. rect
    // and *ready are written only on success.
    if (pixels) *pixels = nullptr;
    if (spans) *spans = nullptr;
    if (!geom || !state || !pixels || !rect || !spans || !ready) return 0;
    float angle = 0, fx = 0, fy = 0, fw = 0, fh = 0, bx = 0, by = 0;
    if (!GDutil_image_geom(state, geom, &angle, &fx, &fy, &fw, &fh, &bx, &by)) return 0;
    // The corner is rounded to the nearest pixel with floor, which also works left of the window:
    // -3.4 becomes -3. Sizes add 0.5 and truncate, so 10.6 becomes 11.
    int x = to_pixels(std::floor(fx + 0.5));
    int y = to_pixels(std::floor(fy + 0.5));
    const int w = to_pixels(std::trunc(fw + 0.5));
    const int h = to_pixels(std::trunc(fh + 0.5));
    const bool turned = std::fabs(angle) > 0.1f;
    GDimage_place place{x, y, 0, 0, 0, 0};
    // A turn too small to draw is no turn for the clipping either.
    if (!GDutil_image_clip(state->width, state->height, w, h, turned ? angle : 0.0f, &place))
        return 0;
    const Pixels p = pixels_of(geom);
    int sw = 0, sh = 0;
    if (!p.data || !source_size(geom, &sw, &sh)) return 0;
    uint8_t* buffer = nullptr;
    int stride = 0;
    int flag = 0;
    const GDswImageSource source{p.data, p.veclen, p.dtype, sw, sh, w, h};
    if (turned) {
        // The rotation starts from the truncated corner, not the rounded one used for clipping: fx
        // = 10.7 is clipped at 11 but rotated from 10.
        place.x = to_pixels(std::trunc(fx));
        place.y = to_pixels(std::trunc(fy));
        int16_t* rows = nullptr;
        if (!GDsw_image_rotate(state, source, &place, angle, &buffer, &stride, &rows, &flag)) {
            std::free(rows);
            // Only a buffer with flag 0 is a heap buffer to be freed here; with flag set it is
            // left alone.
            if (!flag) std::free(buffer);
            return 0;
        }
        *spans = rows;
    } else {
        // Preset to 1, so that a failure which leaves the flag untouched does not free the view's
        // buffer below.
        flag = 1;
        if (!GDsw_image_scale(state, source, &place, &buffer, &stride, &flag)) {
            if (!flag) std::free(buffer);  // a scale buffer of its own; the view's stays
            return 0;
        }
    }
    *pixels = buffer;
    *ready = flag;
    rect[0] = place.x;
    rect[1] = place.y;
    rect[2] = place.x1 - place.x0;
    rect[3] = place.y1 - place.y0;
    return 1;
}

// The spans are freed here whether or not anything was drawn. The pixels are not, because
// GDsw_draw_image_rect already disposes of those that are not display pixels.
int GDsw_image(GDgeom* geom, GDstate* state) {
    if (!geom || !state) return 0;
    if (!image_checks(geom, state, "GDsw_image")) return 0;
    uint8_t* pixels = nullptr;
    int rect[4] = {};
    int16_t* spans = nullptr;
    int ready = 0;
    int drawn = 0;
    if (GDsw_image_place(geom, state, &pixels, rect, &spans, &ready))
        drawn = GDsw_draw_image_rect(geom, state, pixels, ready, rect[0], rect[1], rect[2],
                                     rect[3], spans);
    std::free(spans);
    return drawn;
}

// ---- a tiled image ----

namespace {

// Filled for every tile in a first pass, so the number of visible ones is known before the list is
// allocated.
struct Tile {
    int x, y;  // corner in the window
    int w, h;
    int valid;
    GDimage_place clip;  // the corner after clipping and the visible source columns and rows
};

}  // namespace

// Works in two passes: the first clips the tiles and counts the visible ones, the second scales
// those into list entries. rect summarises the visible area; GDsw_image_tiled draws by the entries
// and does not use it.
int GDsw_image_draw_tiled(GDgeom* geom, GDstate* state, uint8_t** /*shared*/, int* rect,
                          int* count, GDswPlacedImage** list, void* /*reserved*/, int* ready) {
    if (count) *count = 0;
    if (list) *list = nullptr;
    if (!geom || !state || !rect || !count || !list) return 0;
    float angle = 0, fx = 0, fy = 0, fw = 0, fh = 0, fbx = 0, fby = 0;
    if (!GDutil_image_geom(state, geom, &angle, &fx, &fy, &fw, &fh, &fbx, &fby)) return 0;
    // Tiled images are never turned: the angle plays no part.
    const int x0 = to_pixels(std::floor(fx + 0.5));
    const int y0 = to_pixels(std::floor(fy + 0.5));
    const int w = to_pixels(std::trunc(fw + 0.5));
    const int h = to_pixels(std::trunc(fh + 0.5));
    const int bx = to_pixels(std::trunc(fbx));
    const int by = to_pixels(std::trunc(fby));
    const int across = geom->tile_width, down = geom->tile_height;
    if (across < 1 || down < 1) return 0;

    // The whole montage must show somewhere.
    {
        // Borders lie on both sides of each cell: w = 400, bx = 2 and 4 across make 416. The sums
        // are 64-bit and are limited only when handed to the clipping.
        const int64_t mw = w + 2 * static_cast<int64_t>(bx) * across;
        const int64_t mh = h + 2 * static_cast<int64_t>(by) * down;
        GDimage_place montage{x0, y0, 0, 0, 0, 0};
        if (!GDutil_image_clip(state->width, state->height, to_pixels(static_cast<double>(mw)),
                               to_pixels(static_cast<double>(mh)), 0.0f, &montage))
            return 0;
    }
    const Pixels p = pixels_of(geom);
    int sw = 0, sh = 0;
    if (!p.data || !source_size(geom, &sw, &sh)) return 0;
    // Never more tiles than cells, nor slices than the volume holds after the start.
    const int64_t slices = geom->dims[2];
    const int64_t start = geom->tile_start;
    if (start < 0 || start >= slices) return 0;
    // With 10 slices, start 8, a tile_count of 6 and a 2 x 2 grid this is min(6, 4, 2) = 2 tiles.
    const int64_t ntiles = std::min({static_cast<int64_t>(geom->tile_count),
                                     static_cast<int64_t>(across) * down, slices - start});
    if (ntiles < 1) return 0;
    // A slice of 100 x 50 two-byte scalars takes 10000 bytes, so a start of 3 begins 30000 bytes
    // in.
    const int64_t slice_bytes = static_cast<int64_t>(sw) * sh * p.veclen * p.esize;
    const uint8_t* first = p.data + start * slice_bytes;

    const GDswTileSize tile = GDsw_tile_size(fw, fh, w, h, across, down, geom->tile_mode);
    const int tw = tile.width, th = tile.height, mx = tile.margin_x, my = tile.margin_y;
    const int64_t pitch_x = tw + 2 * static_cast<int64_t>(mx) + 2 * static_cast<int64_t>(bx);
    const int64_t pitch_y = th + 2 * static_cast<int64_t>(my) + 2 * static_cast<int64_t>(by);

    Tile* tiles = retry_calloc<Tile>(static_cast<size_t>(ntiles),
                                     "GDsw_image_draw_tiled: Failure allocating memory for tile info");
    if (!tiles) return 0;
    int64_t visible = 0, groups = 0, first_group = 0, sum_w = 0, sum_h = 0;
    int64_t group_visible = 0;
    for (int64_t n = 0; n < ntiles; ++n) {
        int column = 0, row = 0;
        GDsw_tile_cell(geom->tile_orientation, across, down, static_cast<int>(n), &column, &row);
        Tile& t = tiles[n];
        t.x = to_pixels(static_cast<double>(x0 + mx + 2 * static_cast<int64_t>(bx) + column * pitch_x));
        t.y = to_pixels(static_cast<double>(y0 + my + 2 * static_cast<int64_t>(by) + row * pitch_y));
        t.w = tw;
        t.h = th;
        t.clip.x = t.x;
        t.clip.y = t.y;
        // Integer division can leave a tile without size, as w = 3 with 4 across does; such a tile
        // is not even clipped.
        t.valid = tw > 0 && th > 0 &&
                  GDutil_image_clip(state->width, state->height, tw, th, 0.0f, &t.clip);
        if (t.valid) {
            ++visible;
            ++group_visible;
            sum_w += t.clip.x1 - t.clip.x0;
            sum_h += t.clip.y1 - t.clip.y0;
        }
        // The end of a group of `across` tiles, or of the tiles.
        if ((n + 1) % across == 0 || n + 1 == ntiles) {
            if (group_visible > 0) {
                if (groups == 0) first_group = group_visible;
                ++groups;
            }
            group_visible = 0;
        }
    }
    // Also keeps the two divisions for rect from dividing by zero.
    if (visible == 0 || groups == 0 || first_group == 0 || !geom->tile_xform_identity) {
        std::free(tiles);
        return 0;
    }
    auto* placed = retry_calloc<GDswPlacedImage>(static_cast<size_t>(visible),
                                                 "GDsw_image_draw_tiled: Failure allocating memory for geom list");
    if (!placed) {
        std::free(tiles);
        return 0;
    }
    rect[0] = x0;
    rect[1] = y0;
    rect[2] = static_cast<int>(sum_w / groups);
    rect[3] = static_cast<int>(sum_h / first_group);
    int k = 0;
    int last_flag = 0;
    for (int64_t n = 0; n < ntiles; ++n) {
        const Tile& t = tiles[n];
        if (!t.valid) continue;
        // The entry is taken before the scaling, so *count includes tiles whose scaling failed.
        // The caller therefore tests valid and pixels of each entry.
        GDswPlacedImage& e = placed[k++];
        const uint8_t* slice = first + n * slice_bytes;
        uint8_t* buffer = nullptr;
        int stride = 0, flag = 0;
        // The tile's clipped corner and visible source range, as the clipping gave them.
        GDimage_place at = t.clip;
        const GDswImageSource source{slice, p.veclen, p.dtype, sw, sh, tw, th};
        if (GDsw_image_scale(state, source, &at, &buffer, &stride, &flag)) {
            e.valid = 1;
            e.ready = flag;
            // Read from at, not from t.clip, because the scaler is given a pointer to it and may
            // adjust it.
            e.x = at.x;
            e.y = at.y;
            e.width = at.x1 - at.x0;
            e.height = at.y1 - at.y0;
            e.pixels = buffer;
            last_flag = flag;
        } else {
            std::free(buffer);
        }
    }
    std::free(tiles);
    *count = k;
    *list = placed;
    if (ready) *ready = last_flag;
    return 1;
}

int GDsw_image_tiled(GDgeom* geom, GDstate* state) {
    if (!geom || !state) return 0;
    const char* const routine = "GDsw_image_tiled";
    if (!image_checks(geom, state, routine)) return 0;
    // Tiles under a transform of their own are beyond this renderer: said as a renderer without
    // tiled images says it, once while the cause lasts.
    GDobject* object = state->object;
    if (!geom->tile_xform_identity) {
        if (!object || !(object->told & GD_TOLD_TILED_XFORM))
            ERRverror("GDdraw_volume_tiled", ERR_ERROR, "%s",
                      "Tiled volume not supported in this renderer");
        if (object) object->told |= GD_TOLD_TILED_XFORM;
        return 0;
    }
    // Cleared as soon as the transform is gone, so that the message appears again if the condition
    // returns.
    if (object) object->told &= ~GD_TOLD_TILED_XFORM;
    uint8_t* shared = nullptr;
    int rect[4] = {};
    int count = 0;
    GDswPlacedImage* list = nullptr;
    int ready = 0;
    if (!GDsw_image_draw_tiled(geom, state, &shared, rect, &count, &list, nullptr, &ready)) {
        std::free(list);
        return 0;
    }
    const int bytes = display_bytes(state);
    // Displays of 4 bytes per pixel are drawn from a buffer of 3 bytes per pixel; the other widths
    // match the display.
    const int n = bytes == 4 ? 3 : bytes;
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        GDswPlacedImage& e = list[i];
        if (!e.valid || !e.pixels) continue;
        if (!e.ready) {
            drawn |= GDsw_draw_image_rect(geom, state, e.pixels, 0, e.x, e.y, e.width, e.height,
                                          nullptr);
            // GDsw_draw_image_rect has freed these pixels, so the pointer must not be used again.
            e.pixels = nullptr;
            continue;
        }
        uint8_t* buffer = nullptr;
        int stride = 0;
        GDsw_image_get_buffer(state->view, e.width, e.height, &buffer, &stride);
        if (!buffer) {
            ERRverror(routine, ERR_ERROR, "%s", kDrawBufferFailure);
            // Earlier entries have given up their pixels already, so only this one and the later
            // ones are freed. Tiles drawn so far still count in the result.
            for (int j = i; j < count; ++j) std::free(list[j].pixels);
            std::free(list);
            return drawn;
        }
        // Rows are packed in the tile's buffer but stride pixels apart in the view's. With width
        // 50, stride 52 and n = 3, 150 bytes are copied per row to places 156 bytes apart.
        const size_t row = static_cast<size_t>(e.width) * n;
        for (int r = 0; r < e.height; ++r)
            std::memcpy(buffer + static_cast<size_t>(r) * stride * n,
                        e.pixels + static_cast<size_t>(r) * row, row);
        std::free(e.pixels);
        e.pixels = nullptr;
        drawn |= GDsw_draw_image_rect(geom, state, buffer, 1, e.x, e.y, e.width, e.height,
                                      nullptr);
    }
    std::free(list);
    return drawn;
}
