// Image rotation: the part of the turned destination rectangle that can reach the window is
// scaled unturned, then walked row by row of the window box with integer error terms, copying
// whole elements, which leaves a scans list of the columns each row covers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_image_util.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr const char* kRoutine = "GDsw_image_rotate";
// Stands for a row that takes no column. Real columns are capped at 0x7ffe when stored, one below
// it, so the two can't be confused.
constexpr int16_t kEmpty = 0x7fff;

// floor(v + 0.5) when it is a sane pixel offset; false for an edge that runs (nearly) along
// the direction it would be moved in, whose offset is unbounded.
bool pixel_offset(double v, int64_t* out) {
    const double r = std::floor(v + 0.5);
    // Written as a negated comparison so that NaN fails too and never reaches the integer cast.
    if (!(std::fabs(r) < 1e12)) return false;
    *out = static_cast<int64_t>(r);
    return true;
}

// Holds a value to a quarter of the int range, so the sum or difference of two results still fits
// in an int.
int narrow(int64_t v) {
    constexpr int64_t kLim = INT32_MAX / 4;
    return static_cast<int>(v > kLim ? kLim : v < -kLim ? -kLim : v);
}

// Bytes of one scale-buffer element.
int scale_elem_size(int veclen, int dtype) {
    // Elements of three or four components take 4 bytes whatever the dtype; for other lengths the
    // dtype alone decides.
    if (veclen == 3 || veclen == 4) return 4;
    return DTYPEtype_size_of(dtype);
}

template <size_t N>
void copy_elem(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, N);
}

// The walk of one output row over the window columns; Copy moves one element.
struct RowWalk {
    int width, height;  // scaled image
    // ax and ay are the source steps per output column in 1/1024 pixel, at most 1024; their signs
    // are kept apart in xdir and ydir.
    int ax, ay, xdir, ydir;
    // min_x is the left side of the whole turned box and can lie left of x0, the first column
    // stored. x1 is exclusive.
    int min_x, x0, x1;
};

// One output column moves the source position by (cs, t) and one row by (-t, cs). The step comes
// before the row is walked, so sx0 and sy0 must arrive one row early. Each row writes its first
// and last covered column to scans, both inclusive and relative to x0; elements outside that range
// are left as they were in the output.
template <typename Copy>
void walk_rows(const RowWalk& w, float sx0, float sy0, float t, float cs, int rows,
               int64_t out_row_elems, int16_t* scans, Copy&& copy) {
    for (int row = 0; row < rows; ++row) {
        sx0 -= t;
        sy0 += cs;
        int16_t first = kEmpty, last = kEmpty;
        const double fsx = std::floor(static_cast<double>(sx0));
        const double fsy = std::floor(static_cast<double>(sy0));
        // Far outside the image this row has nothing to take.
        if (std::fabs(fsx) < 1e9 && std::fabs(fsy) < 1e9) {
            int64_t sx = static_cast<int64_t>(fsx), sy = static_cast<int64_t>(fsy);
            const int fx = static_cast<int>((static_cast<double>(sx0) - fsx) * 1024.0);
            const int fy = static_cast<int>((static_cast<double>(sy0) - fsy) * 1024.0);
            // sx only ever moves in xdir, so a row that starts past the side it is heading for
            // can't come back. A start beyond the opposite side is still walked, since it may
            // enter the image later.
            const bool gone = w.xdir > 0 ? sx >= w.width : sx < 0;
            if (!gone) {
                // ex and ey hold the distance, in 1/1024 pixel, to the next source pixel boundary
                // in the direction of travel. With fx = 256 that is 768 going right and 256 going
                // left.
                int ex = w.xdir > 0 ? 1024 - fx : fx;
                int ey = w.ydir < 0 ? fy : 1024 - fy;
                const int64_t out_base = static_cast<int64_t>(row) * out_row_elems;
                // Starts at the box side, not at x0, because the error terms belong to min_x. With
                // min_x = -3 and x0 = 0, three columns advance the position without storing
                // anything.
                for (int c = w.min_x; c < w.x1; ++c) {
                    const int col = c - w.x0;
                    if (col >= 0 && sx >= 0 && sx < w.width && sy >= 0 && sy < w.height) {
                        // The source index takes rows to be exactly w.width elements long, so a
                        // padded image must be packed before it gets here.
                        copy(out_base + col, sy * w.width + sx);
                        if (first == kEmpty) first = static_cast<int16_t>(std::min(col, 0x7ffe));
                        last = static_cast<int16_t>(std::min(col, 0x7ffe));
                    }
                    // With ax = 724 (45 degrees) and ex = 512, the column steps: ex becomes 1536,
                    // then 812. The next column leaves 88 without a step, and the one after steps
                    // again. As ax is at most 1024, one step per column is enough to keep ex from
                    // going negative.
                    if (ex - w.ax < 0) {
                        sx += w.xdir;
                        ex += 1024;
                    }
                    ex -= w.ax;
                    if (ey - w.ay < 0) {
                        sy += w.ydir;
                        ey += 1024;
                    }
                    ey -= w.ay;
                    // Only x ends the row early. A position outside the image in y is walked on
                    // without copying, as it may still enter.
                    if (w.xdir > 0 ? sx >= w.width : sx < 0) break;
                }
            }
        }
        scans[2 * row] = first;
        scans[2 * row + 1] = last;
    }
}

}  // namespace

// Solves the two lines as a pair of linear equations, treating them as endless rather than as
// segments, and rounds to the nearest pixel. Parallel lines return 0 and give the first point of
// l. For (0,5)-(10,5) and (4,0)-(4,10), den is 100, a is -50 and b is 40, which gives (4,5).
int GDsw_line_intersect(const GDswLine& l, const GDswLine& m, int* x, int* y) {
    const double X1 = l.x1, Y1 = l.y1, X2 = l.x2, Y2 = l.y2;
    const double X3 = m.x1, Y3 = m.y1, X4 = m.x2, Y4 = m.y2;
    const double den = (X3 - X4) * (Y2 - Y1) - (Y4 - Y3) * (X1 - X2);
    if (std::fabs(den) < 1e-6) {
        *x = l.x1;
        *y = l.y1;
        return 0;
    }
    const double a = X1 * Y2 - Y1 * X2, b = X3 * Y4 - Y3 * X4;
    const double px = std::floor((a * (X3 - X4) - b * (X1 - X2)) / den + 0.5);
    const double py = std::floor((b * (Y2 - Y1) - a * (Y4 - Y3)) / den + 0.5);
    // Nearly parallel sides cross far away: held to what the window arithmetic takes.
    *x = narrow(static_cast<int64_t>(std::clamp(px, -1e15, 1e15)));
    *y = narrow(static_cast<int64_t>(std::clamp(py, -1e15, 1e15)));
    return 1;
}

// Moves an edge at right angles to itself until it touches the window, and reports how far it
// went. p and q are the horizontal and vertical shares of a unit move. Side candidates are tried
// first and the shorter one wins; a corner is used when neither side works. If nothing applies,
// the edge stays put and the distance is 0.
int GDsw_image_edge_advance(GDclip_edge* e, int left, int right, int bottom, int top, double p,
                            double q, int* distance) {
    const int64_t xa = e->x0, ya = e->y0, xb = e->x1, yb = e->y1;
    const int ca = GDclip_outcode(e->x0, e->y0, left, right, bottom, top, nullptr);
    const int cb = GDclip_outcode(e->x1, e->y1, left, right, bottom, top, nullptr);
    const float kNone = INFINITY;

    // Horizontal candidate: the nearer end moved onto the left or right side.
    float th = kNone;
    int64_t hdx = 0, hdy = 0;
    // Both ends must lie beyond the same side. In the outcode, bits 1 and 2 are left and right, 4
    // and 8 bottom and top.
    if (((ca & cb) & 1) || ((ca & cb) & 2)) {
        const bool on_left = (ca & cb) & 1;
        const bool a_near = on_left ? xa >= xb : xa <= xb;
        const int64_t xn = a_near ? xa : xb, yn = a_near ? ya : yb, yo = a_near ? yb : ya;
        const int64_t side = on_left ? left : right;
        // The gap to the side divided by p is the length of the slanted move. When p is zero the
        // result is not finite, and pixel_offset then refuses it.
        const float t = static_cast<float>(static_cast<double>(on_left ? side - xn : xn - side) / p);
        int64_t off = 0;
        if (pixel_offset(static_cast<double>(t) * q, &off)) {
            // Shifting y towards the other end keeps the move at right angles to the edge. For
            // (-10,50)-(-30,30) at 45 degrees with the side at 0, t is about 14.1 and off is 10,
            // so the near end lands on (0,40).
            const int64_t ny = yo < yn ? yn - off : yn + off;
            // The candidate counts only if the near end lands on the window's side itself, not on
            // the line extended past a corner.
            if (ny >= bottom && ny <= top) {
                th = t;
                hdx = side - xn;
                hdy = ny - yn;
            }
        }
    }
    // Vertical candidate: the nearer end moved onto the bottom or top side.
    float tv = kNone;
    int64_t vdx = 0, vdy = 0;
    if (((ca & cb) & 4) || ((ca & cb) & 8)) {
        const bool below = (ca & cb) & 4;
        const bool a_near = below ? ya >= yb : ya <= yb;
        const int64_t xn = a_near ? xa : xb, yn = a_near ? ya : yb, xo = a_near ? xb : xa;
        const int64_t side = below ? bottom : top;
        const float t = static_cast<float>(static_cast<double>(below ? side - yn : yn - side) / q);
        int64_t off = 0;
        // Tested against th first, so a vertical move is accepted only when it is strictly shorter
        // than the horizontal one.
        if (t < th && pixel_offset(static_cast<double>(t) * p, &off)) {
            const int64_t nx = xo < xn ? xn - off : xn + off;
            if (nx >= left && nx <= right) {
                tv = t;
                vdx = nx - xn;
                vdy = side - yn;
            }
        }
    }

    double used = 0;
    int64_t dx = 0, dy = 0;
    if (tv < th) {
        used = tv;
        dx = vdx;
        dy = vdy;
    } else if (th < kNone) {
        used = th;
        dx = hdx;
        dy = hdy;
    } else {
        // Across a window corner: moved by the corner's distance from the side's line.
        struct Corner {
            int xbit, ybit;
            int64_t cx, cy;
            int sx, sy;  // direction of the move into the window
        };
        const Corner corners[4] = {{1, 8, left, top, 1, -1},
                                   {1, 4, left, bottom, 1, 1},
                                   {2, 8, right, top, -1, -1},
                                   {2, 4, right, bottom, -1, 1}};
        const double len = std::sqrt(static_cast<double>(xa - xb) * static_cast<double>(xa - xb) +
                                     static_cast<double>(yb - ya) * static_cast<double>(yb - ya));
        bool found = false;
        float best = 0;
        const Corner* chosen = nullptr;
        for (const Corner& k : corners) {
            // One end must be beyond the corner's vertical side and the other beyond its
            // horizontal side, in either order.
            const bool applies = ((ca & k.xbit) && (cb & k.ybit)) || ((ca & k.ybit) && (cb & k.xbit));
            if (!applies) continue;
            double d = 0;
            if (len > 0)
                d = std::fabs(static_cast<double>(ya) * xb - static_cast<double>(xa) * yb +
                              static_cast<double>(k.cx) * (yb - ya) +
                              static_cast<double>(k.cy) * (xa - xb)) /
                    len;
            const auto df = static_cast<float>(d);
            // The nearest corner wins, and a tie keeps the earlier table entry. For
            // (-10,96)-(4,110) and the corner (0,100), the distance is about 4.24, which at 45
            // degrees moves the edge by (3,-3).
            if (!found || df < best) {
                found = true;
                best = df;
                chosen = &k;
            }
        }
        if (chosen) {
            int64_t ox = 0, oy = 0;
            if (pixel_offset(static_cast<double>(best) * p, &ox) &&
                pixel_offset(static_cast<double>(best) * q, &oy)) {
                used = best;
                dx = chosen->sx * ox;
                dy = chosen->sy * oy;
            }
        }
    }
    // Both ends get the same shift, so the edge keeps its slope and length unless narrow has to
    // clamp it.
    e->x0 = narrow(xa + dx);
    e->y0 = narrow(ya + dy);
    e->x1 = narrow(xb + dx);
    e->y1 = narrow(yb + dy);
    // The clipped ends follow the moved edge, because the corner pass in GDsw_image_rotate reads
    // them as the edge's line.
    e->cx0 = e->x0;
    e->cy0 = e->y0;
    e->cx1 = e->x1;
    e->cy1 = e->y1;
    const double r = std::floor(used + 0.5);
    *distance = r >= INT_MAX ? INT_MAX : static_cast<int>(r);
    return 1;
}

// Finds the source position for the corner of the turned box, skips the rows cut off by the window
// and runs the walk with a copier for the element size. Row 0 is the row at the y1 side. Returns 0
// only when the scans array can't be allocated.
int GDsw_image_rotate_rows(const GDswRotateRows& turn, int16_t** scans) {
    // The names bind by position, so their order must match the fields of GDswRotateRows; the
    // initializer in GDsw_image_rotate depends on the same order.
    const auto [width, height, min_x, max_x, min_y, max_y, x0, x1, y0, y1, elem_size, cos_a, sin_a,
                veclen, dtype, scaled, out] = turn;
    const int rows = std::max(y1 - y0, 0);
    *scans = static_cast<int16_t*>(GDsw_image_alloc(static_cast<size_t>(rows) * 4,
                                                    "GDsw_image_rotate: Failure allocating scans array"));
    if (!*scans) return 0;
    // Filled before anything can return, so the unknown-type exit below hands back a valid list of
    // empty rows.
    for (int r = 0; r < 2 * rows; ++r) (*scans)[r] = kEmpty;
    const float t = -sin_a;
    // Half the box from its centre to the centre of its first column, and to half a row
    // before its first row (each row steps once before it is walked): the walk samples the
    // source at pixel centres. Half a column more would push the image one column along and
    // lose its last column at a quarter turn.
    const double hw = (static_cast<double>(max_x) - min_x - 1) * 0.5;
    const double hh = (static_cast<double>(max_y) - min_y) * 0.5 + 0.5;
    // At angle 0 with a 10 by 10 image and a box from 0 to 10, hw is 4.5 and hh is 5.5. The start
    // is then (0.5, -0.5), and the first row step brings it to (0.5, 0.5), the centre of the first
    // pixel.
    float sx0 = static_cast<float>(width * 0.5 - static_cast<double>(cos_a) * hw +
                                   static_cast<double>(t) * hh);
    float sy0 = static_cast<float>(height * 0.5 - static_cast<double>(t) * hw -
                                   static_cast<double>(cos_a) * hh);
    // Rows between max_y and y1 are not output, so the start takes their k steps at once, the same
    // step walk_rows makes per row.
    if (max_y > y1) {
        const auto k = static_cast<float>(max_y - y1);
        sy0 += k * cos_a;
        sx0 -= k * t;
    }
    // Truncated to 1/1024 pixel. A cosine smaller than that gives 0, and the walk then never steps
    // in x, whatever xdir says.
    const int cx = static_cast<int>(cos_a * 1024.0f), ty = static_cast<int>(t * 1024.0f);
    RowWalk w{width, height, std::abs(cx), std::abs(ty), cx > 0 ? 1 : -1, ty > 0 ? 1 : -1,
              min_x, x0, x1};
    const int64_t out_row = std::max(x1 - x0, 0);
    if (veclen == 1 && (dtype < 0 || dtype > DTYPE_LONG)) {
        ERRverror(kRoutine, ERR_ERROR, "Unknown data type (%d)", dtype);
        return 1;
    }
    auto run = [&](auto&& copy) { walk_rows(w, sx0, sy0, t, cos_a, rows, out_row, *scans, copy); };
    switch (elem_size) {
        case 1:
            run([&](int64_t o, int64_t s) { out[o] = scaled[s]; });
            break;
        case 2:
            run([&](int64_t o, int64_t s) { copy_elem<2>(out + o * 2, scaled + s * 2); });
            break;
        case 4:
            run([&](int64_t o, int64_t s) { copy_elem<4>(out + o * 4, scaled + s * 4); });
            break;
        case 8:
            run([&](int64_t o, int64_t s) { copy_elem<8>(out + o * 8, scaled + s * 8); });
            break;
        // Handles sizes without a fixed copier, such as the 3-byte elements used with 4-byte
        // screen pixels.
        default: {
            const auto n = static_cast<size_t>(elem_size);
            run([&](int64_t o, int64_t s) {
                std::memcpy(out + o * elem_size, scaled + s * elem_size, n);
            });
            break;
        }
    }
    return 1;
}

// Returns 1 with the turned image in buffer, its row length in elements in stride, and a scans
// array that passes to the caller. On failure it returns 0, but place may already have been
// changed. When flag ends as 1 the buffer comes from the view and is not freed here; when it is 0
// it was allocated for this call.
int GDsw_image_rotate(GDstate* state, const GDswImageSource& source, GDimage_place* place,
                      float angle, uint8_t** buffer, int* stride, int16_t** scans, int* flag) {
    if (!state || !source.data || !place || !buffer || !stride || !scans || !flag) return 0;
    const int veclen = source.veclen, dtype = source.dtype;
    const int sw = source.sw, sh = source.sh, dw = source.dw, dh = source.dh;
    // These point into the caller's place, so the clipping call and the later shrinking of the box
    // write straight to it.
    int* const x = &place->x;
    int* const y = &place->y;
    int* const x0 = &place->x0;
    int* const x1 = &place->x1;
    int* const y0 = &place->y0;
    int* const y1 = &place->y1;
    *scans = nullptr;
    // INT_MIN is refused because its absolute value doesn't fit in an int.
    if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0 || dw == INT_MIN || dh == INT_MIN) return 0;
    const int W = state->width, H = state->height;
    if (W <= 0 || H <= 0) return 0;
    const GDrender_view* view = state->view;
    const int ps = view && view->virtpal && view->virtpal->info ? view->virtpal->info->bytes_per_pixel : 0;
    if (ps != 1 && ps != 2 && ps != 4) return 0;
    GDclip_edge edges[4];
    if (!GDutil_image_clip_rotated(W, H, angle, dw, dh, place, edges)) return 0;

    const double rad = static_cast<double>(angle) * 3.141592652589793 * 0.005555555555555556;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double acs = std::fabs(cs), asn = std::fabs(sn);
    const int adw = std::abs(dw), adh = std::abs(dh);

    // Trim the unturned rectangle to what can reach the window.
    int64_t left = 0, right = adw, top = 0, bottom = adh;
    int d = 0;
    // The call also moves the edge in place, and the corner pass below relies on that. The
    // distance moved is what can be cut from this side of the unturned rectangle. Edges 0 and 2
    // trim the width; 1 and 3 trim the height with the sine and cosine swapped.
    if (edges[0].status == 0) {
        GDsw_image_edge_advance(&edges[0], 0, W, 0, H, acs, asn, &d);
        left = d;
    }
    if (edges[2].status == 0) {
        GDsw_image_edge_advance(&edges[2], 0, W, 0, H, acs, asn, &d);
        right = adw - static_cast<int64_t>(d);
    }
    if (edges[1].status == 0) {
        GDsw_image_edge_advance(&edges[1], 0, W, 0, H, asn, acs, &d);
        bottom = adh - static_cast<int64_t>(d);
    }
    if (edges[3].status == 0) {
        GDsw_image_edge_advance(&edges[3], 0, W, 0, H, asn, acs, &d);
        if (d < adh) top = d;
    }
    // Bounds the scaled part to four times the window in each direction, and the output box to the
    // window size, before any image buffer is requested.
    if (!(right - left > 0 && right - left <= 4 * static_cast<int64_t>(W) && bottom - top > 0 &&
          bottom - top <= 4 * static_cast<int64_t>(H) && *x1 - *x0 > 0 && *x1 - *x0 <= W &&
          *y1 - *y0 > 0 && *y1 - *y0 <= H))
        return 0;
    // A negative width means a mirrored image, so the kept range is mirrored as well: with adw =
    // 100, the range 10 to 70 becomes 30 to 90.
    if (dw < 0) {
        const int64_t l = adw - right, r = adw - left;
        left = l;
        right = r;
    }
    if (dh < 0) {
        const int64_t t = adh - bottom, b = adh - top;
        top = t;
        bottom = b;
    }

    // The unturned part, scaled into a buffer of its own. The scaler's own placement offsets
    // belong to an unturned image: the turned box keeps its place.
    *flag = 0;
    uint8_t* scaled = nullptr;
    int sstride = 0;
    GDimage_place part{*x, *y, static_cast<int>(left), static_cast<int>(right),
                       static_cast<int>(top), static_cast<int>(bottom)};
    if (!GDsw_image_scale(state, source, &part, &scaled, &sstride, flag)) return 0;
    // The usable width is never more than the stride, so a row read doesn't run into the next one.
    const int swidth = std::min(part.x1 - part.x0, sstride > 0 ? sstride : part.x1 - part.x0);
    const int sheight = part.y1 - part.y0;

    // Corners of the visible turned image.
    for (int i = 0; i < 4; ++i) {
        // After this pass the start point of each edge is one corner of the visible image, which
        // is all the bounding box below looks at.
        GDclip_edge& e = edges[i];
        const GDclip_edge& prev = edges[(i + 3) % 4];
        GDclip_edge& next = edges[(i + 1) % 4];
        if (e.status == 1 && prev.status == 0) {
            e.x0 = e.cx0;
            e.y0 = e.cy0;
        }
        if (e.status == 0) {
            // The next edge now starts where the moved one ends. Both copies of the start are set,
            // so the reset from cx0 and cy0 on the next turn of the loop gives the same point.
            if (next.status != 0) {
                next.x0 = next.cx0 = e.x1;
                next.y0 = next.cy0 = e.y1;
            } else {
                // Two moved neighbours no longer meet at their ends, so their shared corner is
                // where their lines cross.
                GDsw_line_intersect(GDswLine{e.x0, e.y0, e.x1, e.y1},
                                    GDswLine{next.cx0, next.cy0, next.cx1, next.cy1}, &next.x0,
                                    &next.y0);
            }
        }
    }
    int min_x = W + 1, max_x = -1, min_y = H + 1, max_y = -1;
    for (const GDclip_edge& e : edges) {
        min_x = std::min(min_x, e.x0);
        max_x = std::max(max_x, e.x0);
        min_y = std::min(min_y, e.y0);
        max_y = std::max(max_y, e.y0);
    }
    // The box only shrinks here. min_x to max_y stay unclipped, because the walk needs the centre
    // of the whole box.
    if (*x0 < min_x) *x0 = *x = min_x;
    if (*x1 > max_x) *x1 = max_x;
    if (*y0 < min_y) *y0 = *y = min_y;
    if (*y1 > max_y) *y1 = max_y;
    if (*x1 <= *x0 || *y1 <= *y0 || swidth <= 0 || sheight <= 0) {
        std::free(scaled);
        return 0;
    }

    // The turned image's buffer.
    uint8_t* out = nullptr;
    int elem = 0;
    int ovec = veclen, otype = dtype;
    if (*flag == 1) {
        elem = ps == 4 ? 3 : ps;
        GDsw_image_get_buffer(state->view, *x1 - *x0, *y1 - *y0, &out, stride);
        if (!out) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Failure allocating image draw buffer");
            std::free(scaled);
            return 0;
        }
        *x1 = *x0 + *stride;
        // Lengths 2 and 3 bypass the dtype check in GDsw_image_rotate_rows, which looks at length
        // 1 alone; that case gets a valid type on the next line.
        ovec = elem;
        if (elem == 1) otype = DTYPE_BYTE;
    } else {
        // A negative dtype is accepted with three or four components, as their element size
        // doesn't depend on it.
        if (dtype > DTYPE_LONG || (veclen != 3 && veclen != 4 && dtype < 0)) {
            ERRverror(kRoutine, ERR_ERROR, "Unknown data type (%d)", dtype);
            std::free(scaled);
            return 0;
        }
        elem = scale_elem_size(veclen, dtype);
        out = static_cast<uint8_t*>(GDsw_image_alloc(
            static_cast<size_t>(*y1 - *y0) * static_cast<size_t>(*x1 - *x0) *
                static_cast<size_t>(elem),
            "GDsw_image_rotate: Failure allocating draw buffer"));
        if (!out) {
            std::free(scaled);
            return 0;
        }
        *stride = *x1 - *x0;
        // Columns the turned image does not cover are never read; they start defined all
        // the same.
        std::memset(out, 0, static_cast<size_t>(*y1 - *y0) * static_cast<size_t>(*x1 - *x0) *
                                static_cast<size_t>(elem));
    }
    // The walk reads the scaled image at its own row length.
    const int srow = sstride > 0 ? sstride : swidth;
    // packed either is the scaled buffer or replaces it after that one is freed, so a single free
    // after the walk covers both cases.
    uint8_t* packed = scaled;
    // Padding would shift each row: with a stride of 104 and a width of 100, row 1 starts at
    // element 104 but the walk would read it at 100.
    if (srow != swidth) {
        const int selem = *flag == 1 ? elem : scale_elem_size(veclen, dtype);
        packed = static_cast<uint8_t*>(GDsw_image_alloc(
            static_cast<size_t>(swidth) * static_cast<size_t>(sheight) * static_cast<size_t>(selem),
            "GDsw_image_rotate: Failure allocating draw buffer"));
        if (!packed) {
            std::free(scaled);
            // The output is freed only when it was allocated here; with flag 1 it came from the
            // view.
            if (*flag == 0) std::free(out);
            return 0;
        }
        for (int row = 0; row < sheight; ++row)
            std::memcpy(packed + static_cast<size_t>(row) * swidth * selem,
                        scaled + static_cast<size_t>(row) * srow * selem,
                        static_cast<size_t>(swidth) * selem);
        std::free(scaled);
    }
    const GDswRotateRows turn{swidth, sheight, min_x, max_x, min_y, max_y,
                              *x0, *x1, *y0, *y1, elem, static_cast<float>(cs),
                              static_cast<float>(sn), ovec, otype, packed, out};
    const int ok = GDsw_image_rotate_rows(turn, scans);
    std::free(packed);
    if (!ok) {
        if (*flag == 0) std::free(out);
        return 0;
    }
    *buffer = out;
    return ok;
}
