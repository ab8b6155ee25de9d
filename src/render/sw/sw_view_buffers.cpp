// The per-view buffers of the software renderer: frame, depth and accelerate buffers that follow
// the window's size, their clearing from the background or the view's input buffers, the image
// scratch buffer, and the back buffer read back as an image.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kBuffers3d = GD_VIEW_CONTENT_3D | GD_VIEW_SPACE_3D;

// realloc that keeps trying after the out-of-memory handler; null once the handler gives up.
void* grow(void* old, size_t bytes, const char* realloc_message, const char* alloc_message) {
    // Callers store the result only when it is not null. After a failure the old pointer is
    // therefore still in the state, where free_3d or free_accel frees it.
    return kt::realloc_bytes(old, bytes, old ? realloc_message : alloc_message);
}

// The count goes to 0 with the pointers, so that the next update sees a different size and
// allocates again.
void free_3d(GDswState* sw) {
    std::free(sw->frame);
    std::free(sw->depth);
    sw->frame = nullptr;
    sw->depth = nullptr;
    sw->fb_count = 0;
}

// Also drops accel_valid, because the saved base image is gone and a clear must not try to restore
// it.
void free_accel(GDrender_view* view, GDswState* sw) {
    std::free(sw->accel_frame);
    std::free(sw->accel_depth);
    sw->accel_frame = nullptr;
    sw->accel_depth = nullptr;
    sw->accel_count = 0;
    view->accel_valid = 0;
}

// The background as a frame-buffer pixel: each component x 256, 255 at most.
uint32_t background_pixel(const float* rgb) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        // For example 0.5 gives 128, while 1.0 gives 256 and is held to 255. The test written as
        // !(v > 0) also turns NaN into 0.
        const float v = rgb[c] * 256.0f;
        const uint32_t b = !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
        // Components go into bits 8 to 31 and the low byte stays 0, so pure red (1, 0, 0) becomes
        // 0x0000FF00.
        out |= b << (8 * (c + 1));
    }
    return out;
}

// Below 0.001 a component times 256 is under 0.256 and would be cut to 0 anyway. The pixel is the
// same either way, and 0 lets the clear use memset.
bool near_black(const float* rgb) {
    return rgb[0] < 0.001f && rgb[1] < 0.001f && rgb[2] < 0.001f;
}

// The size each view was last refused at (by the view's object): the refusal is told once,
// not at every redraw or new surface of the view.
std::map<int64_t, std::pair<int, int>>& refused_sizes() {
    static auto* m = new std::map<int64_t, std::pair<int, int>>;
    return *m;
}

}  // namespace

// True means that the view must get no buffers at this size. A width or height of 0 or less counts
// as refused too, which is why GDsw_view_create tests for positive sizes before it asks.
bool GDsw_refuse_size(GDrender_view* view, int width, int height) {
    // The pixel count is held as an int: a window whose pixels do not fit one gets no buffers.
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t key = static_cast<int64_t>(view->id.elem);
    // A quarter of INT_MAX keeps the byte count at 4 bytes per pixel within an int as well: 20000
    // x 20000 = 400 million pixels pass, 30000 x 30000 = 900 million do not. An accepted size
    // forgets the last refusal, so a later one is reported again.
    if (width > 0 && height > 0 && count <= INT_MAX / 4) {
        refused_sizes().erase(key);
        return false;
    }
    const auto told = refused_sizes().find(key);
    if (told != refused_sizes().end() && told->second == std::pair{width, height}) return true;
    refused_sizes()[key] = {width, height};
    // The view's window already refused (and told) a size beyond the machine's memory.
    if (view->window_info && view->window_info->bad_size) return true;
    ERRerror("GDsw_update_3dbufs", 2, ERR_ERROR,
             "Unable to allocate frame buffer or Z buffer of %d x %d pixels", width, height);
    return true;
}

// Fits the buffers to the given size and leaves frame and depth either both there with fb_count
// set, or both null with a count of 0. Callers must read the pointers again afterwards, since
// growing may move the blocks.
int GDsw_update_3dbufs(GDrender_view* view, int width, int height) {
    if (!view || !view->state) return 0;
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return 0;
    sw->converted = 0;
    if (!(view->flags & kBuffers3d)) {
        free_3d(sw);
        free_accel(view, sw);
        return 1;
    }
    view->state->width = width;
    view->state->height = height;
    const int64_t count64 = static_cast<int64_t>(width) * height;
    if (GDsw_refuse_size(view, width, height)) {
        free_3d(sw);
        free_accel(view, sw);
        return 0;
    }
    const int count = static_cast<int>(count64);
    const size_t n = static_cast<size_t>(count);
    // Pixels lie in one run without row padding, so only the total matters: going from 200 x 100
    // to 100 x 200 keeps the same blocks.
    if (count != sw->fb_count) {
        // Read before growing, as sw->depth is replaced below and could no longer tell a first
        // allocation from a resize.
        const bool fresh = !sw->depth;
        auto* frame = static_cast<uint32_t*>(grow(sw->frame, n * 4, "can't reallocate frame buffer",
                                                  "can't allocate frame buffer"));
        if (frame) sw->frame = frame;
        auto* depth = frame ? static_cast<uint32_t*>(grow(sw->depth, n * 4,
                                                          "can't reallocate zbuffer",
                                                          "can't allocate zbuffer"))
                            : nullptr;
        if (depth) sw->depth = depth;
        if (!frame || !depth) {
            // Nothing is drawn into buffers that could not be had; the view stays alive.
            free_3d(sw);
            free_accel(view, sw);
            ERRerror("GDsw_update_3dbufs", 2, ERR_ERROR,
                     "Unable to allocate frame buffer or Z buffer of %d x %d pixels", width, height);
            return 0;
        }
        if (fresh) std::memset(sw->depth, 0, n * 4);
        sw->fb_count = count;
    }
    if (view->accel != 1) {
        free_accel(view, sw);
        return 1;
    }
    if (sw->accel_count != count) {
        auto* frame = static_cast<uint32_t*>(grow(sw->accel_frame, n * 4,
                                                  "can't reallocate accelerate buffer",
                                                  "can't allocate accelerate buffer"));
        if (frame) sw->accel_frame = frame;
        auto* depth = frame ? static_cast<uint32_t*>(grow(sw->accel_depth, n * 4,
                                                          "can't reallocate accelerate zbuffer",
                                                          "can't allocate accelerate zbuffer"))
                            : nullptr;
        if (depth) sw->accel_depth = depth;
        if (!frame || !depth) {
            // Only the accelerate buffers are given up. Frame and depth stay, and with accel_valid
            // at 0 the next clear takes the normal path, so the view still draws.
            free_accel(view, sw);
            ERRerror("GDsw_update_3dbufs", 2, ERR_ERROR,
                     "Unable to allocate accelerate buffers of %d x %d pixels", width, height);
            return 0;
        }
        // A base image saved at another size does not fit the new buffers, so it has to be drawn
        // and saved again.
        view->accel_valid = 0;
        sw->accel_count = count;
        std::memset(sw->accel_frame, 0, n * 4);
        std::memset(sw->accel_depth, 0, n * 4);
    }
    return 1;
}

// Any earlier base image becomes invalid here. Frame and depth are then treated separately: each
// comes from the view's input buffer if that is valid and of exactly the drawing size, else it is
// cleared if the view asks for it, else it keeps what it held.
void GDsw_clear_3dbufs(GDrender_view* view) {
    GDstate* s = view->state;
    GDswState* sw = GDsw_priv(s);
    if (!sw) return;
    view->accel_valid = 0;
    // A view with 3D space but no 3D content has no frame to show, so the background is painted
    // straight onto the drawing surface and the buffers are left alone.
    if ((view->flags & GD_VIEW_HAS_3D) && !(view->flags & GD_VIEW_CONTENT_3D) &&
        (view->flags & GD_VIEW_SPACE_3D)) {
        if (sw->draw_dc)
            RSdc_fill_rect(sw->draw_dc, RSrect{0, 0, s->width, s->height},
                           GDsw_colour_ref(s, view->back_col));
        sw->converted = 0;
        return;
    }
    if (!sw->frame || !sw->depth || sw->fb_count <= 0) return;
    const size_t n = static_cast<size_t>(sw->fb_count);
    const bool input_size = view->buf_width == s->width && view->buf_height == s->height;
    const bool frame_in = view->fb_valid && view->fb_data && input_size;
    const bool depth_in = view->zb_valid && view->zb_data && input_size;
    if (frame_in) std::memcpy(sw->frame, view->fb_data, n * 4);
    // The background and the empty depths in one pass, in bands on the pool for a large view:
    // on the calling thread alone it held up every frame while the other cores waited.
    uint32_t* frame = !frame_in && view->clear ? sw->frame : nullptr;
    uint32_t* depth = !depth_in && view->clear ? sw->depth : nullptr;
    if (frame || depth) {
        const uint32_t p = near_black(view->back_col) ? 0u : background_pixel(view->back_col);
        // Works on the half-open range from first to end, so bands that meet at an index do not
        // overlap. The pointers are null for a buffer that is not to be cleared, and an empty
        // depth is 0.
        auto clear = [frame, depth, p](int64_t first, int64_t end) {
            const size_t count = static_cast<size_t>(end - first);
            if (frame && p == 0)
                std::memset(frame + first, 0, count * 4);
            else if (frame)
                std::fill(frame + first, frame + end, p);
            if (depth) std::memset(depth + first, 0, count * 4);
        };
        const int64_t all = static_cast<int64_t>(n);
        if (all < kFbBandedFrom || kt::thread_count() < 2)
            clear(0, all);
        else
            kt::parallel_for(int64_t{0}, all, kFbBandedFrom / 4,
                             [&](int64_t first, int64_t end, int) { clear(first, end); });
    }
    if (depth_in) {
        if (view->zb_type == 1) {
            const auto* levels = static_cast<const uint16_t*>(view->zb_data);
            // Input depths are whole 16-bit levels and are put into the buffer's own form;
            // GDsw_view_get_buffers goes the other way with GDsw_level_of.
            for (size_t i = 0; i < n; ++i) sw->depth[i] = GDsw_level_stored(levels[i]);
        } else if (view->zb_type == 2) {
            // Depths of 0..1 are scaled to levels and cut to whole numbers: 0.5 gives 32767.5 and
            // so level 32767, and 1.0 gives 65535.
            const auto* f = static_cast<const float*>(view->zb_data);
            for (size_t i = 0; i < n; ++i) {
                // Values outside 0..1 (and NaN) are held to the range the buffer can show.
                const float v = f[i] * 65535.0f;
                sw->depth[i] = GDsw_level_stored(
                    !(v > 0.0f) ? 0u : v >= 65535.0f ? 65535u : static_cast<uint32_t>(v));
            }
        }
    }
}

// An input image of exactly the drawing size is converted straight into the back bitmap; otherwise
// the drawing surface is filled with the background if the view asks for clearing.
void GDsw_clear_2d(GDrender_view* view) {
    GDstate* s = view->state;
    GDswState* sw = GDsw_priv(s);
    if (!sw) return;
    view->accel_valid = 0;
    const bool input_size = view->buf_width == s->width && view->buf_height == s->height;
    if (view->fb_valid && view->fb_data && input_size && sw->back_bits) {
        // Must be the same rounding as in GDsw_make_back_bitmap, or the rows would be written at
        // the wrong offsets in the bitmap.
        const int padded = (s->width + 3) & ~3;
        GDsw_fb_to_display(view, reinterpret_cast<const uint32_t*>(view->fb_data), s->width,
                           s->height, sw->back_bits, padded);
    } else if (view->clear && sw->draw_dc) {
        RSdc_fill_rect(sw->draw_dc, RSrect{0, 0, s->width, s->height},
                       GDsw_colour_ref(s, view->back_col));
    }
}

// Returns scratch memory of at least a * b * c bytes, or null for a negative factor or a failed
// allocation. The state owns the block: a caller must not free it, and a later call that needs
// more may move it.
void* GDsw_resize_ipixmap(GDrender_view* view, int a, int b, int c) {
    if (!view || !view->state || a < 0 || b < 0 || c < 0) return nullptr;
    GDswState* sw = GDsw_priv(view->state);
    if (!sw) return nullptr;
    const size_t size = static_cast<size_t>(a) * static_cast<size_t>(b) * static_cast<size_t>(c);
    if (sw->image_buf && sw->image_buf_size >= size) return sw->image_buf;
    // A size of 0 still asks for one byte, so that null can only mean failure.
    void* p = grow(sw->image_buf, size ? size : 1,
                   "GDsw_resize_ipixmap: can't reallocate image buffer",
                   "GDsw_resize_ipixmap: can't allocate image buffer");
    if (!p) return nullptr;
    sw->image_buf = static_cast<uint8_t*>(p);
    sw->image_buf_size = size;
    return sw->image_buf;
}

// Gives a new block of 4 bytes per pixel, top row first, which the caller must free. Null comes
// back for a missing bitmap, an empty size, a depth other than 8 or 24 bits, or no memory.
uint8_t* ConvertImageToColors(int width, int height, RSbitmap* bitmap, const RSpalette* palette) {
    if (!bitmap || width <= 0 || height <= 0) return nullptr;
    const int bpp = RSbitmap_bits_per_pixel(bitmap);
    if (bpp != 8 && bpp != 24) {
        ERRerror("ConvertImageToColors", 1, ERR_ERROR, "BPP = %d\nGoing to fail ...", bpp);
        return nullptr;
    }
    // Only what the bitmap holds is read.
    if (width > RSbitmap_width(bitmap)) width = RSbitmap_width(bitmap);
    if (height > RSbitmap_height(bitmap)) height = RSbitmap_height(bitmap);
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
    if (!out) return nullptr;
    const uint8_t* bits = RSbitmap_bits(bitmap);
    const size_t stride = static_cast<size_t>(RSbitmap_row_bytes(bitmap));
    const bool bottom_up = RSbitmap_bottom_up(bitmap) != 0;
    // The caller's palette wins over the colour table the bitmap carries; it matters only for
    // 8-bit pixels.
    const RSpalette* table = palette ? palette : RSbitmap_table(bitmap);
    for (int y = 0; y < height; ++y) {
        // Output row y (from the top) is stored row height - 1 - y of a bottom-up bitmap.
        const uint8_t* row = bits + (bottom_up ? static_cast<size_t>(RSbitmap_height(bitmap) - 1 - y)
                                               : static_cast<size_t>(y)) *
                                        stride;
        uint8_t* o = out + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, o += 4) {
            o[0] = 255;
            if (bpp == 24) {
                // The bitmap stores blue, green, red, and the output wants red, green, blue after
                // its first byte, so the order is turned round.
                o[1] = row[3 * x + 2];
                o[2] = row[3 * x + 1];
                o[3] = row[3 * x];
            } else {
                const int i = row[x];
                // An index past the end of the table, or no table at all, gives black instead of a
                // read outside it.
                const bool known = table && i < table->count;
                o[1] = known ? table->rgb[i][0] : 0;
                o[2] = known ? table->rgb[i][1] : 0;
                o[3] = known ? table->rgb[i][2] : 0;
            }
        }
    }
    return out;
}
