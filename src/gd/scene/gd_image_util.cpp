// Image placement and clipping: the pixel size, angle, mirroring and tile borders of an image
// record under the current object-to-screen matrix, cached in the record; the clip of a plain
// or turned image to the window.
#include "src/gd/scene/gd_image_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr const char* kGeomRoutine = "GDutil_image_geom";
constexpr double kDegreesPerRadian = 57.295779531320136;

struct ImgViewport {
    float x0, y0, w, h;
};

// The current camera's part of the window in pixels; the whole window without a camera.
ImgViewport img_viewport(const GDstate* s) {
    if (s->camera) {
        const int* p = s->camera->pixel_window;
        return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2] - p[0]),
                static_cast<float>(p[3] - p[1])};
    }
    return {0, 0, static_cast<float>(s->width), static_cast<float>(s->height)};
}

struct ImgPixel {
    float x, y;
};

// Object points (x, y) through the matrix to window pixels of the viewport, y downwards.
void img_to_pixels(const Matr4 m, const ImgViewport& vp, int n, const float* xy, ImgPixel* out) {
    float t[12];
    MATxform_verts2(n, xy, m, t);
    for (int i = 0; i < n; ++i) {
        out[i].x = (vp.w * t[2 * i] + vp.w) * 0.5f + vp.x0;
        out[i].y = (vp.h - vp.h * t[2 * i + 1]) * 0.5f + vp.y0;
    }
}

struct ImgSize {
    float width, height, xborder, yborder, angle;
};

// Pixel size, tile borders and turn of an image of ex x ey object units with border b around
// each of tw x th tiles.
ImgSize img_size(const Matr4 m, float ex, float ey, float b, int tw, int th,
                 const ImgViewport& vp) {
    const float pts[10] = {ex, 0, 0, ey, 0, 0, ex - 2 * b * tw, 0, 0, ey - 2 * b * th};
    ImgPixel p[5];
    img_to_pixels(m, vp, b != 0 ? 5 : 3, pts, p);
    ImgSize r{std::fabs(p[0].x - p[2].x), std::fabs(p[1].y - p[2].y), 0, 0, 0};
    double k = 1;
    if (m[0][1] != 0 || m[1][0] != 0) {
        const float unit[2] = {1, 0};
        ImgPixel q;
        img_to_pixels(m, vp, 1, unit, &q);
        const double dx = q.x - p[2].x, dy = q.y - p[2].y;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len > 0) {
            k = dx / len;
            double a = std::acos(k > 1 ? 1 : k < -1 ? -1 : k) * kDegreesPerRadian;
            if (dy > 0) a = -a;
            r.angle = static_cast<float>(a);
            if (std::fabs(k) < 0.05) {
                // Near a quarter turn the image's sides run along the other screen axes.
                r.width = std::fabs(p[2].y - p[0].y);
                r.height = std::fabs(p[2].x - p[1].x);
            } else if (std::fabs(r.angle) > 0.1f) {
                r.width = static_cast<float>(std::fabs(r.width / k));
                r.height = static_cast<float>(std::fabs(r.height / k));
            } else {
                r.angle = 0;
            }
        }
    }
    if (b != 0) {
        const auto inner_w = static_cast<float>(std::fabs((p[3].x - p[2].x) / k));
        const auto inner_h = static_cast<float>(std::fabs((p[4].y - p[2].y) / k));
        // A layout without tiles has no border to share out.
        const float xb = tw > 0 ? (r.width - inner_w) / (2.0f * static_cast<float>(tw)) : 0;
        const float yb = th > 0 ? (r.height - inner_h) / (2.0f * static_cast<float>(th)) : 0;
        r.xborder = xb >= 0 ? xb : 0;
        r.yborder = yb >= 0 ? yb : 0;
        r.width = inner_w;
        r.height = inner_h;
    }
    return r;
}

// The elements of the matrix that decide the size and turn, in the order they are compared.
constexpr int kLinear[] = {0, 1, 4, 5, 2, 6, 8, 9, 10};

int64_t img_round(double v) {
    return static_cast<int64_t>(std::floor(v + 0.5));
}

// Cohen-Sutherland on integers: the side (x0, y0)-(x1, y1) against the window.
void img_clip_side(GDclip_edge& e, int xmin, int xmax, int ymin, int ymax) {
    int64_t x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
    auto code = [&](int64_t x, int64_t y) {
        return (x < xmin ? 1 : x > xmax ? 2 : 0) | (y < ymin ? 4 : y > ymax ? 8 : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    const int start_code = c0;
    e.sides = 0;
    auto keep = [&](int status) {
        e.cx0 = static_cast<int>(x0);
        e.cy0 = static_cast<int>(y0);
        e.cx1 = static_cast<int>(x1);
        e.cy1 = static_cast<int>(y1);
        e.status = status;
    };
    if ((c0 | c1) == 0) {
        keep(2);
        return;
    }
    for (;;) {
        if ((c0 | c1) == 0) {
            keep(1);
            return;
        }
        if ((c0 & c1) != 0) {
            keep(0);
            e.sides = start_code;
            return;
        }
        const bool move_start = c0 != 0;
        const int c = move_start ? c0 : c1;
        // Divisions truncate toward zero; a side level with a window side beyond it has that
        // bit at both ends and was rejected above.
        int64_t x = 0, y = 0;
        int bit = 0;
        if (c & 1) {
            x = xmin;
            y = y0 + (y1 - y0) * (xmin - x0) / (x1 - x0);
            bit = 1;
        } else if (c & 2) {
            x = xmax;
            y = y0 + (y1 - y0) * (xmax - x0) / (x1 - x0);
            bit = 2;
        } else if (c & 4) {
            y = ymin;
            x = x0 + (x1 - x0) * (ymin - y0) / (y1 - y0);
            bit = 4;
        } else {
            y = ymax;
            x = x0 + (x1 - x0) * (ymax - y0) / (y1 - y0);
            bit = 8;
        }
        e.sides |= bit;
        if (move_start) {
            x0 = x;
            y0 = y;
            c0 = code(x0, y0);
        } else {
            x1 = x;
            y1 = y;
            c1 = code(x1, y1);
        }
    }
}

int img_clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

int GDutil_image_geom(GDstate* state, GDgeom* geom, float* angle, float* x, float* y, float* width,
                      float* height, float* xborder, float* yborder) {
    if (!state || !geom) return 0;
    if (!geom->verts.data) {
        ERRverror(kGeomRoutine, ERR_ERROR, "No vertex data?!");
        return 0;
    }
    if (geom->nspace != 2 && geom->nspace != 3) {
        ERRverror(kGeomRoutine, ERR_ERROR, "data nspace must be 2 or 3");
        return 0;
    }
    const auto* v = static_cast<const float*>(geom->verts.data);
    const int ns = geom->nspace;
    const float ex = std::fabs(v[ns] - v[0]), ey = std::fabs(v[ns + 1] - v[1]);
    const float xmin = v[0] < v[ns] ? v[0] : v[ns];
    const float ymin = v[1] < v[ns + 1] ? v[1] : v[ns + 1];

    const float* m = &state->comp_matrix[0][0];
    const ImgViewport vp = img_viewport(state);
    GDgeom_placement& c = geom->placement;
    bool same = c.viewport_width == vp.w && c.viewport_height == vp.h;
    for (int k : kLinear) same = same && c.matrix[k] == m[k];
    if (!same) {
        const ImgSize s =
            img_size(state->comp_matrix, ex, ey, static_cast<float>(geom->tile_border_width),
                     geom->tile_width, geom->tile_height, vp);
        c.pixel_width = s.width;
        c.pixel_height = s.height;
        c.border_x = s.xborder;
        c.border_y = s.yborder;
        c.angle = m[0] < 0 && m[5] > 0 ? s.angle + 180.0f : s.angle;
        c.viewport_width = vp.w;
        c.viewport_height = vp.h;
        std::memcpy(c.matrix, m, sizeof c.matrix);
    }
    float w = c.pixel_width, h = c.pixel_height, a = c.angle;
    if (xborder) *xborder = c.border_x;
    if (yborder) *yborder = c.border_y;
    if (!(w >= 1) || !(h >= 1)) return 0;
    float m1 = m[1], m4 = m[4];
    if (std::fabs(a) <= 0.1f) {
        a = 0;
        m1 = 0;
        m4 = 0;
    }
    const auto W = static_cast<float>(state->width), H = static_cast<float>(state->height);
    float px = ((m4 * ymin + m[0] * xmin + m[12] + 1) * 0.5f) * W;
    const float py = ((m[5] * ymin + m1 * xmin + m[13] + 1) * 0.5f) * H;
    float top = H - py - h;
    if (geom->tile_border_width != 0)
        top -= static_cast<float>(geom->tile_height) * c.border_y * 2.0f;
    if (m[0] < 0 && m[5] > 0) {
        px -= w;
        w = -w;
    } else if (m[0] > 0 && m[5] < 0) {
        top += h;
        h = -h;
    }
    if (angle) *angle = a;
    if (x) *x = px;
    if (y) *y = top;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

int GDclip_outcode(int x, int y, int xmin, int xmax, int ymin, int ymax, int* code) {
    const int c = (x < xmin ? 1 : x > xmax ? 2 : 0) | (y < ymin ? 4 : y > ymax ? 8 : 0);
    if (code) *code = c;
    return c;
}

int GDutil_image_clip(int W, int H, int w, int h, float angle, GDimage_place* place) {
    if (!place) return 0;
    if (angle != 0.0f) {
        GDclip_edge edges[4];
        return GDutil_image_clip_rotated(W, H, angle, w, h, place, edges);
    }
    // Widened so that a placement far off the window cannot overflow the sums.
    const int64_t hh = h < 0 ? -static_cast<int64_t>(h) : h;
    int64_t c0 = 0, c1 = w < 0 ? -static_cast<int64_t>(w) : w, r0 = 0, r1 = hh;
    int64_t px = place->x, py = place->y;
    if (c1 + px - c0 >= W) c1 = c0 + W - px;
    if (px < 0) {
        c0 -= px;
        px = 0;
    }
    // Rows count from the bottom of the image: overflow below the window trims the first
    // rows, overflow above the last.
    if (r1 + py - r0 >= H) r0 = py + hh - r0 - H;
    if (py < 0) {
        r1 += py;
        py = 0;
    }
    const bool visible = c1 - c0 > 0 && c1 - c0 <= W && r1 - r0 > 0 && r1 - r0 <= H;
    auto narrow = [](int64_t v) {
        constexpr int64_t kMax = INT32_MAX, kMin = INT32_MIN;
        return static_cast<int>(v > kMax ? kMax : v < kMin ? kMin : v);
    };
    place->x = narrow(px);
    place->y = narrow(py);
    place->x0 = narrow(c0);
    place->x1 = narrow(c1);
    place->y0 = narrow(r0);
    place->y1 = narrow(r1);
    return visible ? 1 : 0;
}

int GDutil_image_clip_rotated(int W, int H, float angle, int w, int h, GDimage_place* place,
                              GDclip_edge edges[4]) {
    if (!place || !edges) return 0;
    // Degrees to radians with the factors the placement has always used.
    const double r = static_cast<double>(angle) * 3.141592652589793 * 0.005555555555555556;
    const double sn = std::sin(r), cs = std::cos(r);
    int64_t px = place->x, py = place->y;
    if (w < 0) px -= w;
    if (h < 0) py -= h;
    px -= img_round(h * sn);
    py -= img_round(h * cs) - h;
    const int64_t corners[4][2] = {
        {px + img_round(h * sn), py + img_round(h * cs)},
        {px, py},
        {px + img_round(w * cs), py + static_cast<int64_t>(std::floor(0.5 - w * sn))},
        {px + img_round(h * sn + w * cs), py + img_round(h * cs - w * sn)},
    };
    auto narrow = [](int64_t v) {
        constexpr int64_t kLim = INT32_MAX / 4;  // room for the clipper's products
        return static_cast<int>(v > kLim ? kLim : v < -kLim ? -kLim : v);
    };
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        GDclip_edge& e = edges[i];
        e.x0 = narrow(corners[i][0]);
        e.y0 = narrow(corners[i][1]);
        e.x1 = narrow(corners[(i + 1) % 4][0]);
        e.y1 = narrow(corners[(i + 1) % 4][1]);
        img_clip_side(e, 0, W, 0, H);
        any = any || e.status != 0;
    }
    int bx0 = W + 1, bx1 = -1, by0 = H + 1, by1 = -1;
    if (any) {
        for (int i = 0; i < 4; ++i) {
            const GDclip_edge& e = edges[i];
            if (e.status != 0) continue;
            if (e.sides & 1)
                bx0 = 0;
            else if (e.sides & 2)
                bx1 = W;
            if (e.sides & 4)
                by0 = 0;
            else if (e.sides & 8)
                by1 = H;
        }
        for (int i = 0; i < 4; ++i) {
            const GDclip_edge& e = edges[i];
            if (e.status == 0) continue;
            for (const int* p : {&e.cx0, &e.cx1}) {
                if (*p < bx0) bx0 = *p;
                if (*p > bx1) bx1 = *p;
            }
            for (const int* p : {&e.cy0, &e.cy1}) {
                if (*p < by0) by0 = *p;
                if (*p > by1) by1 = *p;
            }
        }
    } else {
        // Wholly outside the window, or covering all of it: the box of the sides' starts.
        for (int i = 0; i < 4; ++i) {
            const int sx = img_clamp(edges[i].cx0, 0, W), sy = img_clamp(edges[i].cy0, 0, H);
            if (sx < bx0) bx0 = sx;
            if (sx > bx1) bx1 = sx;
            if (sy < by0) by0 = sy;
            if (sy > by1) by1 = sy;
        }
    }
    place->x0 = bx0;
    place->x1 = bx1;
    place->y0 = by0;
    place->y1 = by1;
    place->x = bx0;
    place->y = by0;
    return bx1 - bx0 >= 1 && by1 - by0 >= 1 ? 1 : 0;
}
