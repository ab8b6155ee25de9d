// What the scene core does with a view's frame around a redraw: clear it (from the background,
// the saved accelerated images or the view's input buffers), swap, keep the finished frame for
// accelerated redraws, read it back for outputs and callers, draw an image into it, and select
// the stereo eyes.
#include <GL/gl.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/gl/gl_internal.h"

namespace {

GDglState* gl_of(const GDrender_view* v) {
    return v ? GDgl_priv(v->state) : nullptr;
}

bool has_stereo_buffers(const GDrender_view* view) {
    const GDglState* gl = gl_of(view);
    KTglSurfaceInfo info{};
    return gl && gl->context && KTgl_context_describe(gl->context, &info) && info.stereo;
}

void free_accel(GDglState* gl) {
    std::free(gl->accel_colour);
    std::free(gl->accel_depth);
    gl->accel_colour = nullptr;
    gl->accel_depth = nullptr;
    gl->accel_width = gl->accel_height = 0;
}

size_t pixels_of(int w, int h) {
    return w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
}

// Rows top to bottom, bytes A, R, G, B <-> rows bottom to top, bytes R, G, B, A.
void argb_top_to_rgba_bottom(const uint8_t* in, int w, int h, uint8_t* out) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = in + static_cast<size_t>(h - 1 - y) * w * 4;
        uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, src += 4, dst += 4) {
            dst[0] = src[1];
            dst[1] = src[2];
            dst[2] = src[3];
            dst[3] = src[0];
        }
    }
}

// Bytes red, green, blue, alpha of a pixel as one word, turned into alpha, red, green, blue.
inline uint32_t rgba_word_to_argb(uint32_t v) {
    return std::endian::native == std::endian::little ? std::rotl(v, 8) : std::rotr(v, 8);
}

// OpenGL's rows from the bottom of bytes red, green, blue, alpha → rows from the top of bytes
// alpha, red, green, blue. The rows go in bands on the pool: the first write to each page of a
// new picture costs more than the conversion, and those costs add up on one thread but not on
// several. Each band writes only its own rows of `out`.
void rgba_bottom_to_argb_top(const uint8_t* in, int w, int h, uint8_t* out) {
    const size_t row = static_cast<size_t>(w) * 4;
    kt::ForOptions options;
    options.grain = 32;  // rows
    kt::parallel_for(0, h, options, [&](int64_t first, int64_t last, int) {
        for (int64_t y = first; y < last; ++y) {
            const uint8_t* src = in + static_cast<size_t>(h - 1 - y) * row;
            uint8_t* dst = out + static_cast<size_t>(y) * row;
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, src + static_cast<size_t>(x) * 4, 4);
                v = rgba_word_to_argb(v);
                std::memcpy(dst + static_cast<size_t>(x) * 4, &v, 4);
            }
        }
    });
}

// Rows reversed and each depth d turned into 1 - d (either way).
void flip_depth(const float* in, int w, int h, float* out) {
    for (int y = 0; y < h; ++y) {
        const float* src = in + static_cast<size_t>(h - 1 - y) * w;
        float* dst = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = 1.0f - src[x];
    }
}

// The images go to the lower left corner of the view, at their own size; matrices, depth
// function and masks are as before afterwards, the switched-off capabilities stay off.
void draw_pixels(const GDrender_view* view, const void* colour, const float* depth, int w, int h) {
    const GDstate* s = view->state;
    if (w <= 0 || h <= 0 || s->width <= 0 || s->height <= 0) return;
    GLboolean depth_mask = GL_TRUE, depth_test = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A quarter pixel into the lower left pixel: implementations that round the raster
    // position and those that take the pixel centres from it agree on that pixel.
    glRasterPos2f(0.5f / static_cast<float>(s->width) - 1.0f,
                  0.5f / static_cast<float>(s->height) - 1.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    if (GDgl_info.ext_flags & GD_GL_EXT_TEXTURE3D) glDisable(GL_TEXTURE_3D);
    // Depth is written only while the depth test is on.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (colour) {
        glDepthMask(GL_FALSE);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    }
    if (depth) {
        glDepthMask(GL_TRUE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawPixels(w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDepthMask(depth_mask);
    glDepthFunc(GL_LESS);
    if (!depth_test) glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

GLenum read_buffer_of(const GDrender_view* view) {
    return view->buffer == 0 ? GL_FRONT : GL_BACK;
}

void swap(GDrender_view* view) {
    GDglState* gl = gl_of(view);
    if (view->buffer != 0 && gl && gl->context)
        KTgl_context_swap(gl->context);
    else
        glFlush();
}

bool read_colour(int w, int h, std::vector<uint8_t>& out) {
    out.assign(pixels_of(w, h) * 4, 0);
    if (out.empty()) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return true;
}

// The colour buffer as rows from the top of bytes alpha, red, green, blue, into `out` (w x h x 4
// bytes, freshly allocated). OpenGL reads fastest in its own order into the view's kept block,
// whose pages are already in memory. Every byte of `out` is written; a read that fails gives a
// black picture.
bool read_argb_top(GDglState* gl, int w, int h, uint8_t* out) {
    const size_t row = static_cast<size_t>(w) * 4, bytes = row * static_cast<size_t>(h);
    if (gl->read_back_bytes != bytes) {
        std::free(gl->read_back);
        gl->read_back_bytes = 0;
        gl->read_back = static_cast<uint8_t*>(kt::alloc_bytes(bytes, "GDgl_view_get_image", kt::Fill::none));
        if (!gl->read_back) return false;
        gl->read_back_bytes = bytes;
    }
    // Errors left over from drawing would count against the read (OpenGL keeps a few at most).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gl->read_back);
    if (glGetError() != GL_NO_ERROR) {
        std::memset(out, 0, bytes);
        return true;
    }
    rgba_bottom_to_argb_top(gl->read_back, w, h, out);
    return true;
}

}  // namespace

int GDgl_view_clear(GDrender_view* view) {
    GDglState* gl = gl_of(view);
    if (!gl) return 1;
    GDstate* s = view->state;
    GDgl_make_current(view);
    glDrawBuffer(view->buffer == 0 ? GL_FRONT : GL_BACK);
    const float bg[4] = {view->back_col[0], view->back_col[1], view->back_col[2], 1.0f};
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClearDepth(1);
    glFogfv(GL_FOG_COLOR, bg);
    const int w = s->width, h = s->height;
    const size_t n = pixels_of(w, h);
    if (view->accel == 1 && n > 0) {
        // Images kept at another size than the view's now would be drawn wrong: made again.
        if (gl->accel_width != w || gl->accel_height != h) free_accel(gl);
        bool made = false;
        if (!gl->accel_colour) {
            gl->accel_colour = static_cast<uint32_t*>(GDgl_alloc(n * 4));
            made = true;
        }
        if (!gl->accel_depth) {
            gl->accel_depth = static_cast<float*>(GDgl_alloc(n * 4));
            made = true;
        }
        if (!gl->accel_colour || !gl->accel_depth) {
            free_accel(gl);
        } else {
            gl->accel_width = w;
            gl->accel_height = h;
        }
        if (made) view->accel_valid = 0;
    } else {
        free_accel(gl);
        view->accel_valid = 0;
    }
    if (view->accel == 1 && view->accel_valid && gl->accel_colour && gl->accel_depth) {
        draw_pixels(view, gl->accel_colour, gl->accel_depth, gl->accel_width, gl->accel_height);
        return 1;
    }
    // The view's input buffers, at the size they were taken at (the scene core drops them when
    // the view's size changes, but they are never read past their end either way).
    const int bw = view->buf_width, bh = view->buf_height;
    const size_t bn = pixels_of(bw, bh);
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    const bool want_frame = view->fb_valid && view->fb_data;
    const bool want_depth = view->zb_valid && view->zb_data;
    if ((want_frame || want_depth) && bn == 0)
        ERRerror("GDgl_view_clear", 0, ERR_ERROR,
                 "The view's input buffers have no known size: they are not drawn");
    if (want_frame && bn > 0) {
        if (view->fb_type == 1) {
            colour.resize(bn * 4);
            argb_top_to_rgba_bottom(view->fb_data, bw, bh, colour.data());
        } else if (view->fb_type == 2) {
            colour.assign(view->fb_data, view->fb_data + bn * 4);
        }
    }
    if (want_depth && bn > 0) {
        const auto* z = static_cast<const float*>(view->zb_data);
        if (view->zb_type == 2) {
            depth.resize(bn);
            flip_depth(z, bw, bh, depth.data());
        } else if (view->zb_type == 3) {
            depth.assign(z, z + bn);
        }
    }
    // A channel covered whole by an input is not cleared; anything else is.
    const bool covers = bw == w && bh == h;
    GLbitfield mask = 0;
    if (colour.empty() || !covers) mask |= GL_COLOR_BUFFER_BIT;
    if (depth.empty() || !covers) mask |= GL_DEPTH_BUFFER_BIT;
    if (mask && !view->stereo) {
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(mask);
    }
    if (!colour.empty() || !depth.empty())
        draw_pixels(view, colour.empty() ? nullptr : colour.data(),
                    depth.empty() ? nullptr : depth.data(), bw, bh);
    return 1;
}

int GDgl_view_swap1(GDrender_view* view) {
    if (!gl_of(view)) return 1;
    if (!(view->flags & GD_VIEW_HAS_2D)) swap(view);
    return 1;
}

int GDgl_view_swap2(GDrender_view* view) {
    if (!gl_of(view)) return 1;
    if (view->flags & GD_VIEW_HAS_2D) swap(view);
    GDgl_make_current(view);
    return 1;
}

int GDgl_view_refresh(GDrender_view* view) {
    if (!view) return 0;
    view->accel_valid = 0;
    GDview_render(view);
    return 1;
}

int GDgl_view_accel(GDrender_view* view) {
    GDglState* gl = gl_of(view);
    if (!gl) return 1;
    if (!gl->accel_colour || !gl->accel_depth || !GDgl_make_current(view)) {
        view->accel_valid = 0;
        return 1;
    }
    glReadBuffer(read_buffer_of(view));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, gl->accel_width, gl->accel_height, GL_RGBA, GL_UNSIGNED_BYTE, gl->accel_colour);
    glReadPixels(0, 0, gl->accel_width, gl->accel_height, GL_DEPTH_COMPONENT, GL_FLOAT, gl->accel_depth);
    view->accel_valid = 1;
    return 1;
}

int GDgl_view_accel2d(GDrender_view* view) {
    GDglState* gl = gl_of(view);
    if (!gl) return 1;
    std::free(gl->accel_depth);
    gl->accel_depth = nullptr;
    if (!gl->accel_colour || !GDgl_make_current(view)) {
        view->accel_valid = 0;
        return 1;
    }
    glReadBuffer(read_buffer_of(view));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, gl->accel_width, gl->accel_height, GL_RGBA, GL_UNSIGNED_BYTE, gl->accel_colour);
    view->accel_valid = 1;
    return 1;
}

int GDgl_view_get_buffers(GDrender_view* view) {
    GDglState* gl = gl_of(view);
    if (!gl || !view->output) return 1;
    if (!GDgl_make_current(view)) return 0;
    const GDstate* s = view->state;
    const int w = s->width, h = s->height;
    const size_t n = pixels_of(w, h);
    glReadBuffer(read_buffer_of(view));
    std::vector<uint8_t> read, colour;
    std::vector<float> zread, depth;
    const int fb = view->output->fb_type, zb = view->output->zb_type;
    if ((fb == 1 || fb == 2) && read_colour(w, h, read)) {
        if (fb == 1) {
            colour.resize(n * 4);
            rgba_bottom_to_argb_top(read.data(), w, h, colour.data());
        } else {
            colour.swap(read);
        }
    }
    if ((zb == 2 || zb == 3) && n > 0) {
        zread.assign(n, 0.0f);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, zread.data());
        if (zb == 2) {
            depth.resize(n);
            flip_depth(zread.data(), w, h, depth.data());
        } else {
            depth.swap(zread);
        }
    }
    const int64_t size[2] = {w, h};
    return GDoutput_call_writefunc(view, "output_write", size, colour.empty() ? nullptr : colour.data(),
                                   depth.empty() ? nullptr : depth.data());
}

int GDgl_view_get_image(GDrender_view* view, GDimage* image) {
    if (!image) return 0;
    image->pixels = nullptr;
    image->width = image->height = 0;
    GDglState* gl = gl_of(view);
    if (!gl) return 0;
    const int w = view->state->width, h = view->state->height;
    image->width = w;
    image->height = h;
    const size_t n = pixels_of(w, h);
    if (n == 0 || !GDgl_make_current(view)) return 0;
    glReadBuffer(GL_FRONT);
    // Every byte is written by the read below (or cleared when it fails): no need to clear the
    // picture first, which for a capture of many frames is as costly as the read itself.
    auto* out = static_cast<uint8_t*>(kt::alloc_bytes(n * 4, "GDgl_view_get_image", kt::Fill::none));
    if (!out) return 0;
    if (!read_argb_top(gl, w, h, out)) {
        std::free(out);
        return 0;
    }
    image->pixels = out;
    return static_cast<int>(n);
}

int GDgl_view_put_image(GDrender_view* view, GDimage* image) {
    if (!gl_of(view)) return 0;
    if (image && image->pixels && image->width > 0 && image->height > 0) {
        std::vector<uint8_t> rgba(pixels_of(image->width, image->height) * 4);
        argb_top_to_rgba_bottom(image->pixels, image->width, image->height, rgba.data());
        draw_pixels(view, rgba.data(), nullptr, image->width, image->height);
    }
    swap(view);
    return 1;
}

namespace {

void eye(GDrender_view* view, GLenum back, GLenum front) {
    if (has_stereo_buffers(view)) glDrawBuffer(view->buffer != 0 ? back : front);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

int GDgl_view_set_left_eye(GDrender_view* view) {
    if (!gl_of(view)) return 1;
    eye(view, GL_BACK_LEFT, GL_FRONT_LEFT);
    return 1;
}

int GDgl_view_set_right_eye(GDrender_view* view) {
    if (!gl_of(view)) return 1;
    eye(view, GL_BACK_RIGHT, GL_FRONT_RIGHT);
    return 1;
}

// Nothing to do for these in OpenGL.
int GDgl_view_transp_pass(GDrender_view*) {
    return 1;
}
int GDgl_view_transp_sort(GDrender_view*) {
    return 1;
}
int GDgl_view_image_pass(GDrender_view*) {
    return 1;
}
int GDgl_view_set_video_mode(GDrender_view*) {
    return 1;
}
