// The view operations of the software renderer: whether a view can be drawn (its palette), the
// drawing surfaces it is given (the window's context, an off-screen 24-bit surface, the back
// buffer that 2D content is drawn into), and every step of a redraw: clear, the two swaps, the
// accelerated base image, refresh, and the images handed to outputs and callers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/gd/palette.h"
#include "platform/gd/window.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/sw/sw_internal.h"

namespace {

// The masks differ in what they gate: swap and refresh ask about 3D content alone, while the frame
// and depth buffers are also needed for a view that has only the 3D space flag.
constexpr int kContent3d = GD_VIEW_CONTENT_3D;
constexpr int kContent2d = GD_VIEW_CONTENT_2D;
constexpr int kBuffers3d = GD_VIEW_CONTENT_3D | GD_VIEW_SPACE_3D;
constexpr int kContentAny = GD_VIEW_CONTENT_3D | GD_VIEW_CONTENT_2D | GD_VIEW_SPACE_3D;
// The slot of the state's handles that holds the off-screen surface the renderer made.
constexpr int kOwnSurface = 0;

// True when at least one bit of the mask is set, not when all are. So `!has(v, kContentAny)` means
// that none of the three content flags is there.
bool has(const GDrender_view* v, int mask) {
    return (v->flags & mask) != 0;
}

// A null view gives null, so the operations below can test this one result before they touch the
// view.
GDswState* sw_of(const GDrender_view* v) {
    return v ? GDsw_priv(v->state) : nullptr;
}

// Rounds up to a multiple of 4 pixels: 5 becomes 8, and 8 stays 8. A row of such a width is a
// multiple of 4 bytes at both depths used here, 1 byte and 3 bytes per pixel.
int padded(int width) {
    return (width + 3) & ~3;
}

// The view's GDI palette: its palette information's logical palette, at depth 8 only.
bool view_palette(const GDrender_view* v, RSpalette* out) {
    const PALvirt* vp = v->virtpal;
    // On false the output is left unfilled, so callers hand on a null palette instead of the local
    // one they passed in.
    if (!vp || vp->depth != 8 || !vp->info) return false;
    out->count = 256;
    for (int i = 0; i < 256; ++i) {
        const GDpalette_entry& e = vp->info->logpal.entries[i];
        out->rgb[i][0] = e.red;
        out->rgb[i][1] = e.green;
        out->rgb[i][2] = e.blue;
    }
    return true;
}

// Anything but an 8-bit palette view counts as 24-bit, including a view with no virtual palette.
// Unlike view_palette this does not ask for the palette information, so depth 8 alone does not
// promise that there are colours to read.
int display_depth(const GDrender_view* v) {
    return v->virtpal && v->virtpal->depth == 8 ? 8 : 24;
}

// Puts the context's first bitmap back before deleting it, so that the back bitmap is no longer
// selected and can live on or be deleted separately. draw_dc may still point at the deleted
// context afterwards: each caller sets it again.
void release_mem_dc(GDswState* sw) {
    if (!sw->mem_dc) return;
    RSdc_select_bitmap(sw->mem_dc, sw->mem_dc_prev);
    RSdc_delete(sw->mem_dc);
    sw->mem_dc = nullptr;
    sw->mem_dc_prev = nullptr;
    sw->mem_dc_count = 0;
}

// Paints the window's own context even when the view draws into a memory context, because it
// serves views without content, for which no swap copies anything to the window.
void fill_window(GDrender_view* v, const float* rgb) {
    RSdc* wdc = GDsw_window_dc(v);
    if (!wdc || !v->window_info) return;
    RSdc_fill_rect(wdc, RSrect{0, 0, v->window_info->width, v->window_info->height},
                   GDsw_colour_ref(v->state, rgb));
}

// Everything the renderer made for the view except its state and stack.
void release_surfaces(GDrender_view* v) {
    GDswState* sw = sw_of(v);
    GDwindow_info* wi = v->window_info;
    // The off-screen surface is the renderer's own; the scene core may have let go of the
    // window information already, so the state keeps it too.
    if (auto* own = v->state ? static_cast<RSdc*>(v->state->ctx_handles[kOwnSurface]) : nullptr) {
        // Selecting null hands back the bitmap the surface held, which is the one GDsw_view_create
        // made for it. It has to be taken out first, as nothing else keeps a pointer to it.
        RSbitmap_delete(RSdc_select_bitmap(own, nullptr));
        RSdc_delete(own);
        v->state->ctx_handles[kOwnSurface] = nullptr;
    }
    if (sw) {
        release_mem_dc(sw);
        // For an off-screen view this pointer named the surface deleted above; for a real window
        // the context belongs to the window layer and is only forgotten here.
        if (wi) wi->hdc = nullptr;
        sw->draw_dc = nullptr;
        // The stock font comes from the font library and is not the renderer's to delete; a
        // current font that differs from it is.
        if (sw->cur_font && sw->cur_font != sw->stock_font) RSfont_delete(sw->cur_font);
        sw->cur_font = nullptr;
        sw->stock_font = nullptr;
        std::free(sw->font_name);
        sw->font_name = nullptr;
        std::free(sw->frame);
        std::free(sw->depth);
        std::free(sw->accel_frame);
        std::free(sw->accel_depth);
        std::free(sw->image_buf);
        sw->frame = nullptr;
        sw->depth = nullptr;
        sw->accel_frame = nullptr;
        sw->accel_depth = nullptr;
        sw->image_buf = nullptr;
        sw->image_buf_size = 0;
        sw->fb_count = 0;
        sw->accel_count = 0;
        // Must come after release_mem_dc, which takes this bitmap out of the memory context.
        // back_bits points into the bitmap's pixels, so it is cleared together with it.
        RSbitmap_delete(sw->back_bitmap);
        sw->back_bitmap = nullptr;
        sw->back_bits = nullptr;
        sw->back_count = 0;
    } else if (wi) {
        wi->hdc = nullptr;
    }
}

}  // namespace

// ---- surfaces ----

RSdc* GDsw_window_dc(const GDrender_view* view) {
    return view && view->window_info ? static_cast<RSdc*>(view->window_info->hdc) : nullptr;
}

// A drawable of 1 means drawing straight to the window; any other value goes to the surface
// GDsw_select_draw_dc chose, which may be the memory context or again the window's.
RSdc* GDsw_target_dc(const GDstate* state) {
    if (!state) return nullptr;
    if (state->drawable == 1) return GDsw_window_dc(state->view);
    const GDswState* sw = GDsw_priv(state);
    return sw ? sw->draw_dc : nullptr;
}

int GDsw_display_bytes_per_pixel(const GDrender_view* view) {
    return view && view->virtpal && view->virtpal->info ? view->virtpal->info->bytes_per_pixel : 0;
}

// Makes the bitmap that buffered 2D is drawn into and that 3D frames are converted into. The size
// is remembered as a count of padded pixels, so 101 x 50 is held as 104 x 50 = 5200. On failure
// bitmap, bits and count are all emptied, and users test back_bits or back_bitmap before they
// draw.
void GDsw_make_back_bitmap(GDrender_view* view, int width, int height) {
    GDswState* sw = sw_of(view);
    if (!sw || width <= 0 || height <= 0) return;
    const int w = padded(width);
    const int64_t count = static_cast<int64_t>(w) * height;
    // A palette reset forces a new bitmap even at an unchanged size, because an 8-bit bitmap is
    // created with its colour table.
    if (count == sw->back_count && sw->back_bitmap && !view->palette_reset) return;
    RSpalette pal;
    const bool indexed = display_depth(view) == 8;
    if (indexed) view_palette(view, &pal);
    // The count is kept as an int, so a larger one is treated like a failed allocation and
    // reported below.
    RSbitmap* bm = count <= INT32_MAX ? RSbitmap_create(w, height, indexed ? 8 : 24,
                                                          indexed && view->virtpal->info ? &pal
                                                                                         : nullptr)
                                      : nullptr;
    // The memory context may hold the old bitmap: it takes the new one (or none) first.
    if (sw->mem_dc && RSdc_bitmap(sw->mem_dc) == sw->back_bitmap) RSdc_select_bitmap(sw->mem_dc, bm);
    RSbitmap_delete(sw->back_bitmap);
    sw->back_bitmap = bm;
    sw->back_bits = bm ? RSbitmap_bits(bm) : nullptr;
    sw->back_count = bm ? static_cast<int>(count) : 0;
    if (!bm)
        ERRerror("GDsw_make_back_bitmap", 2, ERR_ERROR,
                 "Unable to allocate the back buffer of %d x %d pixels", width, height);
}

// Buffered 2D content is drawn into a memory context over the back bitmap, and everything else
// goes straight to the window's context. It runs at each clear, after the 3D buffers were updated,
// and sets the state's drawing size to the size given.
void GDsw_select_draw_dc(GDrender_view* view, int width, int height) {
    GDstate* s = view->state;
    GDswState* sw = sw_of(view);
    if (!sw) return;
    s->width = width;
    s->height = height;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (has(view, kContent2d) && view->buffer != 0) {
        if (count != sw->mem_dc_count || view->palette_reset || !sw->back_bitmap)
            GDsw_make_back_bitmap(view, width, height);
        // The context is made anew after a palette reset as well. release_mem_dc leaves the back
        // bitmap alone, so the one just made above can be selected into the new context.
        if (!sw->mem_dc || view->palette_reset) {
            release_mem_dc(sw);
            sw->mem_dc = RSdc_create();
            sw->mem_dc_prev = RSdc_select_bitmap(sw->mem_dc, sw->back_bitmap);
        } else {
            RSdc_select_bitmap(sw->mem_dc, sw->back_bitmap);
        }
        RSpalette pal;
        RSdc_set_palette(sw->mem_dc, view_palette(view, &pal) ? &pal : nullptr);
        sw->mem_dc_count = count <= INT32_MAX ? static_cast<int>(count) : 0;
        // The reset is used up only here: GDsw_make_back_bitmap and the test for a new context
        // both had to see it first.
        view->palette_reset = 0;
        sw->draw_dc = sw->mem_dc;
    } else {
        release_mem_dc(sw);
        sw->draw_dc = GDsw_window_dc(view);
    }
    // draw_dc may now be another context than before, so attributes set on the old one cannot be
    // counted on.
    s->attrs_applied = 0;
}

namespace {

// The picture's w × h pixels from src into the window's context at the same place. A blit
// writes each row from the same row alone: a large picture is copied in bands of rows on the
// pool, as it is at the end of every frame while the other cores would wait.
void blit_rows(RSdc* wdc, int w, int h, const RSdc* src) {
    // The product is taken in 64 bits, as width times height could overflow an int. With fewer
    // than two threads bands would gain nothing.
    if (int64_t{w} * h < kFbBandedFrom || kt::thread_count() < 2) {
        RSdc_blit(wdc, 0, 0, w, h, src, 0, 0);
        return;
    }
    // Bands cover separate row ranges and source and target rows are the same, so no two tasks
    // write the same pixels and their order does not matter.
    kt::parallel_for(int64_t{0}, int64_t{h}, kFbBandRows, [&](int64_t y0, int64_t y1, int) {
        RSdc_blit(wdc, 0, static_cast<int>(y0), w, static_cast<int>(y1 - y0), src, 0,
                  static_cast<int>(y0));
    });
}

}  // namespace

// The picture has two possible sources. With buffered 2D it is in the memory context, which is
// copied directly. Otherwise draw_dc is the window itself, and the picture is the back bitmap that
// GDsw_view_swap1 filled, reached through a temporary context.
void GDsw_copy_to_window(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    RSdc* wdc = GDsw_window_dc(view);
    if (!sw || !wdc || !view->window_info) return;
    const int w = view->window_info->width, h = view->window_info->height;
    if (sw->draw_dc && sw->draw_dc != wdc) {
        blit_rows(wdc, w, h, sw->draw_dc);
        return;
    }
    if (!sw->back_bitmap) return;
    RSdc* tmp = RSdc_create();
    RSbitmap* old = RSdc_select_bitmap(tmp, sw->back_bitmap);
    blit_rows(wdc, w, h, tmp);
    // The bitmap is taken out before the temporary context goes, since the state still owns it and
    // will select or delete it later.
    RSdc_select_bitmap(tmp, old);
    RSdc_delete(tmp);
}

void GDsw_blit_image(GDrender_view* view, const uint8_t* pixels, int x, int y, int width,
                     int height) {
    if (!view || !pixels || width <= 0 || height <= 0) return;
    RSdc* dc = GDsw_target_dc(view->state);
    if (!dc) return;
    const int depth = display_depth(view);
    const int bpp = depth / 8;
    // The two row sizes can differ at 24 bits: a width of 5 has source rows of 8 * 3 = 24 bytes
    // but target rows of 15 rounded up to 16. A width of 7 gives 24 for both. At 8 bits they are
    // equal for every width, so no copy is made.
    const size_t src_stride = static_cast<size_t>(padded(width)) * bpp;
    const size_t dst_stride = (static_cast<size_t>(width) * bpp + 3) & ~static_cast<size_t>(3);
    RSpalette pal;
    const RSpalette* table = view_palette(view, &pal) ? &pal : nullptr;
    if (src_stride == dst_stride) {
        RSdc_put_bits(dc, x, y, width, height, pixels, depth, 1, table);
        return;
    }
    // Rows padded to 4 pixels are repacked to rows padded to 4 bytes.
    auto* rows = static_cast<uint8_t*>(std::malloc(dst_stride * static_cast<size_t>(height)));
    if (!rows) return;
    for (int r = 0; r < height; ++r)
        std::memcpy(rows + r * dst_stride, pixels + r * src_stride, static_cast<size_t>(width) * bpp);
    RSdc_put_bits(dc, x, y, width, height, rows, depth, 1, table);
    std::free(rows);
}

// ---- view operations ----

int GDsw_view_available(GDrender_view* view) {
    if (!view) return 0;
    if (view->available) {
        GDview_set_config_flags(view, 0, 0, 0, 0);
        return 1;
    }
    if (!view->window_info) GDview_get_window_info(view);
    if (!view->window_info) {
        ERRprint(2, "[GDsww_view_available]: Can't access handle\n");
        return 0;
    }
    PALvirt* vp = view->virtpal;
    if (!vp) {
        ERRprint(2, "[GDsww_view_available]: Can't access virtual palette\n");
        return 0;
    }
    if (!PALvirt_validate(view->window_info->draw_window, vp)) return 0;
    if (vp->mode == 2 && !PALvirt_set_screen_visual(vp)) return 0;
    if (PALsys_match_virt(vp)) {
        view->available = 1;
        return 1;
    }
    // The palette is added before its system palette is created, and a failure takes it out again,
    // so that no entry stays behind for a view that cannot be drawn.
    PALsys_add_virt(vp);
    if (!PALsys_create_palette(vp)) {
        PALsys_remove_virt(vp);
        return 0;
    }
    view->available = 1;
    GDview_set_config_flags(view, 0, 0, 0, 0);
    return 1;
}

// The order matters: stack and state come first, then the window's size is read, and only then is
// a surface found or made, as an off-screen bitmap takes its size from the window information. The
// frame, depth and back buffers are not made here but at the first clear.
int GDsw_view_create(GDrender_view* view) {
    if (!view) return 0;
    // Bound again without a delete in between: the old surfaces go, state and stack stay.
    if (view->state) release_surfaces(view);
    if (!GDstack_create(view)) return 0;
    if (!view->state && !GDstate_create(view)) return 0;
    GDview_call_func(view, "state_init", 0);
    GDview_update_window_rect(view);
    GDwindow_info* wi = view->window_info;
    GDswState* sw = sw_of(view);
    RSdc* dc = nullptr;
    if (wi) {
        wi->draw_window = wi->window;
        wi->hdc = nullptr;
        if (wi->offscreen) {
            // A size its buffers cannot have is refused (and told) before its bitmap is made;
            // the view lives on with the smallest one and draws nothing.
            const bool refused = wi->width > 0 && wi->height > 0 &&
                                 GDsw_refuse_size(view, wi->width, wi->height);
            RSbitmap* bm = RSbitmap_create(refused ? 1 : wi->width, refused ? 1 : wi->height, 24,
                                           nullptr);
            // Bitmap and context are had together or not at all: if the context fails, the bitmap
            // is deleted and dc stays null, which ends in the error below.
            if (bm && (dc = RSdc_create()) != nullptr)
                RSdc_select_bitmap(dc, bm);
            else
                RSbitmap_delete(bm);
        } else if (GDwindow_exists(wi->window)) {
            // The window layer's drawing surface of the window.
            void* hdc = nullptr;
            if (GDview_get_handle_info(view, nullptr, nullptr, &hdc, nullptr)) dc = static_cast<RSdc*>(hdc);
            // A window another renderer drew on (a context owned its pixels) has handed out
            // no surface since: the window layer's own is drawn into again.
            if (!dc) dc = static_cast<RSdc*>(GDwindow_surface(wi->window));
        }
    }
    if (!dc || !sw) {
        ERRprint(2, "GDsww_view_create() : cannot get hdc\n");
        return 0;
    }
    wi->hdc = dc;
    // Only a surface made here is recorded in this slot, and release_surfaces deletes what it
    // finds there. A window's own context must not be put in it, or the renderer would delete
    // something it does not own.
    if (wi->offscreen) view->state->ctx_handles[kOwnSurface] = dc;
    sw->draw_dc = dc;
    // Without a screen to measure, the window stands for it at 96 pixels per inch.
    const int ppi_x = wi->ppi_x > 0 ? wi->ppi_x : 96, ppi_y = wi->ppi_y > 0 ? wi->ppi_y : 96;
    wi->screen_width = wi->width;
    wi->screen_height = wi->height;
    // Pixels to millimetres at 25.4 mm per inch, in whole numbers: 960 pixels at 96 per inch give
    // 960 * 254 / 960 = 254 mm. The product is taken in 64 bits so that a wide surface does not
    // overflow.
    wi->screen_width_mm = static_cast<int>(static_cast<int64_t>(wi->width) * 254 / (10 * ppi_x));
    wi->screen_height_mm = static_cast<int>(static_cast<int64_t>(wi->height) * 254 / (10 * ppi_y));
    sw->stock_font = RSfont_stock_fixed();
    sw->cur_font = sw->stock_font;
    std::free(sw->font_name);
    sw->font_name = nullptr;
    GDpalette_dc pdc{};
    PALvirt_realize(nullptr, &pdc, view->virtpal);
    RSpalette pal;
    RSdc_set_palette(dc, view_palette(view, &pal) ? &pal : nullptr);
    return 1;
}

// Starts a redraw: it fits the buffers to the window, picks the drawing surface, then either
// restores the accelerated base image or clears. Buffers that could not be had still return 1,
// with a drawing area of 0 x 0.
int GDsw_view_clear(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    if (!sw || !view->window_info) return 0;
    const int w = view->window_info->width, h = view->window_info->height;
    if (!has(view, kContentAny) && view->clear) fill_window(view, view->back_col);
    // Must run before the tests below, since it may free or resize the buffers and drop
    // accel_valid. It also marks the frame as not yet converted, so the next GDsw_view_swap1
    // converts the new picture.
    GDsw_update_3dbufs(view, w, h);
    GDsw_select_draw_dc(view, w, h);
    const bool need3d = has(view, kBuffers3d);
    if (need3d && (!sw->frame || !sw->depth ||
                   static_cast<int64_t>(sw->fb_count) != static_cast<int64_t>(w) * h)) {
        // The buffers could not be had (reported): a drawing area of no pixels draws nothing
        // this redraw, rather than anything writing into buffers that are not there.
        view->state->width = 0;
        view->state->height = 0;
        return 1;
    }
    if (view->accel == 1 && has(view, GD_VIEW_ACCEL_3D)) {
        // The flag alone is not enough: GDsw_view_accel sets it even when it had no buffers to
        // save into. The counts must match as well, because fb_count pixels are copied out of the
        // saved buffers.
        if (view->accel_valid && sw->accel_frame && sw->frame && sw->accel_count == sw->fb_count) {
            const size_t n = static_cast<size_t>(sw->fb_count);
            std::memcpy(sw->frame, sw->accel_frame, n * 4);
            std::memcpy(sw->depth, sw->accel_depth, n * sizeof *sw->depth);
        } else {
            GDsw_clear_3dbufs(view);
        }
        return 1;
    }
    // A valid 2D base image is not held in separate buffers: it is copied to the window from the
    // surface it was drawn on, and that surface is not cleared.
    if (view->accel == 1 && has(view, GD_VIEW_ACCEL_2D)) {
        if (view->accel_valid)
            GDsw_copy_to_window(view);
        else if (need3d)
            GDsw_clear_3dbufs(view);
        else
            GDsw_clear_2d(view);
        return 1;
    }
    if (need3d)
        GDsw_clear_3dbufs(view);
    else if (has(view, kContent2d))
        GDsw_clear_2d(view);
    return 1;
}

// Turns the 3D frame into display pixels in the back bitmap. `converted` keeps this to once per
// picture, so a refresh only copies again; if there is no bitmap it stays 0 and the next call
// tries once more.
int GDsw_view_swap1(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    if (!sw || !has(view, kContent3d)) return 1;
    GDstate* s = view->state;
    if (!sw->converted && sw->frame) {
        GDsw_make_back_bitmap(view, s->width, s->height);
        if (sw->back_bits) {
            GDsw_fb_to_display(view, sw->frame, s->width, s->height, sw->back_bits, padded(s->width));
            sw->converted = 1;
        }
    }
    // With buffered 2D content the copy waits for GDsw_view_swap2. The 2D is drawn over the
    // converted frame in the same bitmap, and the window then gets both in one step.
    if (!(has(view, kContent2d) && view->buffer != 0)) GDsw_copy_to_window(view);
    return 1;
}

int GDsw_view_swap2(GDrender_view* view) {
    if (!sw_of(view)) return 1;
    if (has(view, kContent2d) && view->buffer != 0) GDsw_copy_to_window(view);
    return 1;
}

// Shows the last picture again without a redraw where one is still at hand: 3D only, 2D only with
// a buffer, or no content at all. Mixed content, unbuffered 2D, a stopped frame and a changed size
// all take the full render.
int GDsw_view_refresh(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    if (!sw || !view->window_info) return 0;
    const GDstate* s = view->state;
    // After a redraw the user stopped, the buffers hold part of a picture: it is drawn again.
    if (!view->frame_stopped && s->width == view->window_info->width &&
        s->height == view->window_info->height) {
        if (has(view, kContent3d) && !has(view, kContent2d)) {
            GDsw_view_swap1(view);
            return 1;
        }
        if (!has(view, kContent3d) && has(view, kContent2d) &&
            (view->buffer == 1 || view->buffer == 2)) {
            GDsw_copy_to_window(view);
            return 1;
        }
        if (!has(view, kContentAny)) {
            fill_window(view, view->back_col);
            return 1;
        }
    }
    GDview_render(view);
    return 1;
}

// Saves the frame and depths just drawn as the base image that later clears restore. Equal counts
// guarantee room for n pixels. A 2D view has no such buffers and only needs the flag.
int GDsw_view_accel(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    if (!sw) return 0;
    const size_t n = static_cast<size_t>(sw->fb_count);
    if (sw->accel_count == sw->fb_count && sw->frame) {
        if (sw->accel_frame) std::memcpy(sw->accel_frame, sw->frame, n * 4);
        if (sw->accel_depth) std::memcpy(sw->accel_depth, sw->depth, n * sizeof *sw->depth);
    }
    view->accel_valid = 1;
    return 1;
}

// Only the stored window size changes here; the buffers follow at the next GDsw_view_clear.
int GDsw_view_resize(GDrender_view* view) {
    return GDview_update_window_rect(view);
}

// The surfaces go first because release_surfaces finds them through the state, which is deleted
// last.
int GDsw_view_delete(GDrender_view* view) {
    if (!view) return 0;
    view->available = 0;
    if (view->state) release_surfaces(view);
    if (view->stack) GDstack_delete(view);
    if (view->state) GDstate_delete(view);
    return 1;
}

// Hands colour and depth to the view's output function. A frame is passed as it is, without a
// copy, while converted colours and depths are temporary and are freed once the call returns. If a
// depth array cannot be allocated, the function gets null for it.
int GDsw_view_get_buffers(GDrender_view* view) {
    GDswState* sw = sw_of(view);
    if (!sw || !view->output) return 1;
    const GDstate* s = view->state;
    const int64_t size[2] = {s->width, s->height};
    uint8_t* converted = nullptr;
    const uint8_t* colour = nullptr;
    if (view->output->fb_type == 1) {
        RSpalette pal;
        const RSpalette* table = view_palette(view, &pal) ? &pal : nullptr;
        if (has(view, GD_VIEW_HAS_2D)) {
            converted = ConvertImageToColors(s->width, s->height, sw->back_bitmap, table);
            if (!converted) return 0;
            colour = converted;
        } else if (sw->frame) {
            colour = reinterpret_cast<const uint8_t*>(sw->frame);
        } else if (RSdc* wdc = GDsw_window_dc(view)) {
            // Nothing 3D was drawn: the window shows the background.
            converted = ConvertImageToColors(s->width, s->height, RSdc_bitmap(wdc), table);
            colour = converted;
        }
    }
    float* floats = nullptr;
    uint16_t* levels = nullptr;
    const void* depth = nullptr;
    if (view->output->zb_type == 1 && sw->depth && sw->fb_count > 0) {
        // The output takes whole levels.
        const size_t n = static_cast<size_t>(sw->fb_count);
        levels = static_cast<uint16_t*>(std::malloc(n * sizeof(uint16_t)));
        if (levels)
            for (size_t i = 0; i < n; ++i)
                levels[i] = static_cast<uint16_t>(GDsw_level_of(sw->depth[i]));
        depth = levels;
    } else if (view->output->zb_type == 2 && sw->depth && sw->fb_count > 0) {
        const size_t n = static_cast<size_t>(sw->fb_count);
        floats = static_cast<float*>(std::malloc(n * sizeof(float)));
        if (floats)
            for (size_t i = 0; i < n; ++i)
                floats[i] = static_cast<float>(GDsw_level_of(sw->depth[i])) / 65535.0f;
        // The 16-bit level is scaled to 0..1: level 65535 gives 1.0 and level 0 gives 0.0.
        depth = floats;
    }
    const int r = GDoutput_call_writefunc(view, "output_write", size, colour, depth);
    std::free(converted);
    std::free(floats);
    std::free(levels);
    return r;
}

// On success the pixels are a new malloc block that passes to the caller. Whenever 0 is returned
// for a given image, its pixels are null; what they pointed to before the call is overwritten, not
// freed.
int GDsw_view_get_image(GDrender_view* view, GDimage* image) {
    if (!image) return 0;
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
    GDswState* sw = sw_of(view);
    if (!sw) return 0;
    const GDstate* s = view->state;
    if (has(view, GD_VIEW_HAS_2D)) {
        image->width = s->width;
        image->height = s->height;
        RSpalette pal;
        image->pixels = ConvertImageToColors(s->width, s->height, sw->back_bitmap,
                                             view_palette(view, &pal) ? &pal : nullptr);
    } else if (sw->frame && sw->fb_count > 0) {
        const size_t bytes = static_cast<size_t>(sw->fb_count) * 4;
        image->pixels = static_cast<uint8_t*>(std::malloc(bytes));
        if (!image->pixels) return 0;
        std::memcpy(image->pixels, sw->frame, bytes);
        image->width = s->width;
        image->height = s->height;
    }
    return image->pixels ? 1 : 0;
}

// Takes pixels in the frame buffer's 32-bit form and draws them at the top left of the current
// drawing surface.
int GDsw_view_put_image(GDrender_view* view, GDimage* image) {
    GDswState* sw = sw_of(view);
    if (!sw || !image || !image->pixels || image->width <= 0 || image->height <= 0) return 0;
    RSdc* dc = sw->draw_dc;
    if (!dc) return 0;
    const int w = padded(image->width);
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(image->height) * 4;
    // Four bytes per pixel are enough for either display depth, which needs 1 or 3. Zeroing gives
    // the padding pixels at the row ends a defined value.
    auto* buf = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!buf) return 0;
    GDsw_fb_to_display(view, reinterpret_cast<const uint32_t*>(image->pixels), image->width,
                       image->height, buf, w);
    RSpalette pal;
    // The padded width is passed, so rows are already multiples of 4 bytes and need no repacking
    // as in GDsw_blit_image.
    RSdc_put_bits(dc, 0, 0, w, image->height, buf, display_depth(view), 1,
                  view_palette(view, &pal) ? &pal : nullptr);
    std::free(buf);
    return 1;
}

// The renderer has nothing to do for these.
int GDsw_view_image_pass(GDrender_view*) {
    return 1;
}
int GDsw_view_accel2d(GDrender_view*) {
    return 1;
}
int GDsw_view_set_video_mode(GDrender_view*) {
    return 1;
}
int GDsw_view_set_left_eye(GDrender_view*) {
    return 1;
}
int GDsw_view_set_right_eye(GDrender_view*) {
    return 1;
}
