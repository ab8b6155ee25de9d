// The primitive hit tests behind picking: each compares the primitives of one geometry record
// with the pick position under the current transform and appends a pick for every primitive
// hit (the primitive's nearest vertex, the hit point, their indices and the screen depth).
// Points and lines are hit within a few pixels on the screen; triangles, quadrilaterals and
// spheres where the pick ray meets them; polygons and images where the pick pixel lies inside
// their projection.
//
// Under a perspective camera only what lies in front of the near plane can be hit: a point
// behind the eye projects onto the screen mirrored, and an infinite pick line meets surfaces
// behind the viewer.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_image_util.h"
#include "src/gd/scene/gd_state.h"

namespace {

struct HitVec {
    float x, y, z;
};

HitVec hit_sub(const HitVec& a, const HitVec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
HitVec hit_cross(const HitVec& a, const HitVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double hit_dot(const HitVec& a, const HitVec& b) {
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
           static_cast<double>(a.z) * b.z;
}
HitVec hit_lerp(const HitVec& a, const HitVec& b, double t) {
    return {static_cast<float>(a.x + (b.x - a.x) * t), static_cast<float>(a.y + (b.y - a.y) * t),
            static_cast<float>(a.z + (b.z - a.z) * t)};
}

struct HitClip {
    double x, y, z, w;
};

HitClip hit_apply(const float m[4][4], const HitVec& p) {
    HitClip r;
    r.x = p.x * static_cast<double>(m[0][0]) + p.y * static_cast<double>(m[1][0]) +
          p.z * static_cast<double>(m[2][0]) + m[3][0];
    r.y = p.x * static_cast<double>(m[0][1]) + p.y * static_cast<double>(m[1][1]) +
          p.z * static_cast<double>(m[2][1]) + m[3][1];
    r.z = p.x * static_cast<double>(m[0][2]) + p.y * static_cast<double>(m[1][2]) +
          p.z * static_cast<double>(m[2][2]) + m[3][2];
    r.w = p.x * static_cast<double>(m[0][3]) + p.y * static_cast<double>(m[1][3]) +
          p.z * static_cast<double>(m[2][3]) + m[3][3];
    return r;
}

// One record under the state's pick: the transforms, the tolerance and how vertices are read.
struct HitView {
    GDgeom* g;
    GDstate* s;
    float m[4][4];      // the pick transform: the composite with the jitter's depth offset
    bool perspective;   // a 3D pick through a projective transform
    bool screen_tests;  // the window has a size, so screen distances mean something
    double tol2;        // squared tolerance in normalised screen units
    double px, py;      // pick position, normalised screen units
    int nspace, rspace;
    const float* v;
    int64_t nverts;

    // Vertex i in object coordinates; z is 0 in two dimensions.
    HitVec vert(int64_t i) const {
        const float* p = v + i * nspace;
        return {p[0], p[1], nspace == 3 ? p[2] : 0.0f};
    }
    // As it takes part in the pick: flat in a 2D pick.
    HitVec flat(const HitVec& p) const { return {p.x, p.y, rspace == 3 ? p.z : 0.0f}; }
    // The coordinates a pick reports for a vertex (z 0 for 2D data).
    HitVec reported(const HitVec& p) const { return {p.x, p.y, nspace == 3 ? p.z : 0.0f}; }

    // Under perspective: W - Z, linear in the point, is at least 0 in front of the near plane
    // (where the projection puts depth 1) and negative between it and the eye and behind the
    // eye, so that a segment or polygon can be cut where it changes sign.
    double front(const HitVec& p) const {
        const HitClip c = hit_apply(s->comp_matrix, p);
        return c.w - c.z;
    }
    bool visible(const HitVec& p) const {
        if (!perspective) return true;
        const HitClip c = hit_apply(s->comp_matrix, p);
        return c.w > 0 && c.w - c.z >= 0;
    }
    // Screen depth of a point (0 in a 2D pick).
    float depth(const HitVec& p) const {
        if (rspace != 3) return 0;
        const HitClip c = hit_apply(m, p);
        return static_cast<float>(c.w != 0 ? c.z / c.w : c.z);
    }
};

constexpr const char* kNspaceText = "nspace must be 2 or 3";
constexpr const char* kRspaceText = "rspace must be 2 or 3";

// Prepares the pick of a record → false when there is nothing to test (reported under routine
// for a wrong dimension when routine is given).
bool hit_setup(GDgeom* g, GDstate* s, const char* routine, HitView& h) {
    if (!g || !s) return false;
    if (g->nspace != 2 && g->nspace != 3) {
        if (routine) ERRerror(routine, 0, ERR_ERROR, kNspaceText);
        return false;
    }
    if (g->rspace != 2 && g->rspace != 3) {
        if (routine) ERRerror(routine, 0, ERR_ERROR, kRspaceText);
        return false;
    }
    h.g = g;
    h.s = s;
    h.nspace = g->nspace;
    h.rspace = g->rspace;
    h.v = static_cast<const float*>(g->verts.data);
    h.nverts = h.v && g->nverts > 0 ? g->nverts : 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) h.m[r][c] = s->comp_matrix[r][c];
    h.m[3][2] += static_cast<float>(s->jitter) * s->jitter_scale;
    const auto& cm = s->comp_matrix;
    h.perspective = h.rspace == 3 && (cm[0][3] != 0 || cm[1][3] != 0 || cm[2][3] != 0);
    // Five pixels of the mean window size. A window without size has no pixels to be near:
    // its tolerance would be infinite and every point a hit.
    const double mean = (static_cast<double>(s->width) + s->height) * 0.5;
    h.screen_tests = mean > 0;
    const double t = h.screen_tests ? 5.0 / mean * 2.0 : 0.0;
    h.tol2 = t * t;
    h.px = s->pick_ndc[0];
    h.py = s->pick_ndc[1];
    return true;
}

void hit_add(const HitView& h, const HitVec& vertex, const HitVec& point, int64_t conn_index,
             int64_t cell_index, float depth) {
    GDpick_data& d = h.s->pick.data;
    d.pixel[0] = h.s->pick_pixel[0];
    d.pixel[1] = h.s->pick_pixel[1];
    d.vertex[0] = vertex.x;
    d.vertex[1] = vertex.y;
    d.vertex[2] = vertex.z;
    d.point[0] = point.x;
    d.point[1] = point.y;
    d.point[2] = point.z;
    d.conn_index = conn_index;
    d.cell_index = cell_index;
    d.depth = depth;
    GDpick_info_add_pick_data(&h.s->pick);
}

// A point's projection when it can be seen → false otherwise.
bool hit_project(const HitView& h, const HitVec& p, double* sx, double* sy) {
    if (!h.visible(p)) return false;
    const HitClip c = hit_apply(h.m, p);
    if (c.w == 0) return false;
    *sx = c.x / c.w;
    *sy = c.y / c.w;
    return true;
}

// Vertex i as a point within the tolerance of the pick → true when picked.
bool hit_point(const HitView& h, int64_t i, int64_t cell) {
    if (!h.screen_tests) return false;
    const HitVec p = h.vert(i), q = h.flat(p);
    double sx = 0, sy = 0;
    if (!hit_project(h, q, &sx, &sy)) return false;
    const double dx = sx - h.px, dy = sy - h.py;
    if (!(dx * dx + dy * dy < h.tol2)) return false;
    const HitVec r = h.reported(p);
    hit_add(h, r, r, i, cell, h.depth(q));
    return true;
}

// The segment between vertices ia and ib → true when picked. Under perspective the part
// behind the near plane is cut off before the segment is projected.
bool hit_segment(const HitView& h, int64_t ia, int64_t ib, int64_t cell) {
    if (!h.screen_tests) return false;
    const HitVec a = h.flat(h.vert(ia)), b = h.flat(h.vert(ib));
    double t0 = 0, t1 = 1;
    if (h.perspective) {
        const double fa = h.front(a), fb = h.front(b);
        if (fa < 0 && fb < 0) return false;
        if (fa < 0) t0 = fa / (fa - fb);
        if (fb < 0) t1 = fa / (fa - fb);
    }
    const HitVec a1 = hit_lerp(a, b, t0), b1 = hit_lerp(a, b, t1);
    const HitClip ca = hit_apply(h.m, a1), cb = hit_apply(h.m, b1);
    if (ca.w == 0 || cb.w == 0 || (h.perspective && (ca.w < 0 || cb.w < 0))) return false;
    const double x0 = ca.x / ca.w, y0 = ca.y / ca.w, x1 = cb.x / cb.w, y1 = cb.y / cb.w;
    const double ex = x1 - x0, ey = y1 - y0, len2 = ex * ex + ey * ey;
    double u = 0;
    if (len2 != 0) {
        u = ((h.px - x0) * ex + (h.py - y0) * ey) / len2;
        if (u < 0 || u > 1) return false;
    }
    const double dx = x0 + u * ex - h.px, dy = y0 + u * ey - h.py;
    if (!(dx * dx + dy * dy < h.tol2)) return false;
    // u on the whole segment, for the point and the nearer end.
    const double uo = t0 + u * (t1 - t0);
    const HitVec pa = h.vert(ia), pb = h.vert(ib);
    HitVec point = hit_lerp(pa, pb, uo);
    float depth = 0;
    if (h.rspace == 3) {
        const double da = ca.z / ca.w, db = cb.z / cb.w;
        depth = static_cast<float>(da + u * (db - da));
    } else {
        point.z = 0;
    }
    if (h.nspace == 2) point.z = 0;
    const bool second = uo >= 0.5;
    hit_add(h, h.reported(second ? pb : pa), point, second ? ib : ia, cell, depth);
    return true;
}

// The triangle of vertices i0, i1, i2 against the pick ray → true when picked.
bool hit_triangle(const HitView& h, int64_t i0, int64_t i1, int64_t i2, int64_t cell) {
    const HitVec v0 = h.flat(h.vert(i0)), v1 = h.flat(h.vert(i1)), v2 = h.flat(h.vert(i2));
    const HitVec o{h.s->pick_ray_origin[0], h.s->pick_ray_origin[1], h.s->pick_ray_origin[2]};
    const HitVec d{h.s->pick_ray_dir[0], h.s->pick_ray_dir[1], h.s->pick_ray_dir[2]};
    const HitVec e1 = hit_sub(v1, v0), e2 = hit_sub(v2, v0), t = hit_sub(o, v0);
    const HitVec p = hit_cross(e2, d);
    const double det = hit_dot(p, e1);
    if (std::fabs(det) < 1e-20) return false;
    const double u = hit_dot(t, p) / det;
    if (u < 0 || u > 1) return false;
    const HitVec q = hit_cross(e1, d);
    const double det2 = hit_dot(q, e2);
    if (std::fabs(det2) < 1e-20) return false;
    const double v = hit_dot(t, q) / det2;
    if (v < 0 || u + v > 1) return false;
    HitVec x{static_cast<float>(v0.x + v * e2.x + u * e1.x),
             static_cast<float>(v0.y + v * e2.y + u * e1.y),
             static_cast<float>(v0.z + v * e2.z + u * e1.z)};
    if (!h.visible(x)) return false;
    const float depth = h.depth(x);
    if (h.rspace != 3) x.z = 0;
    auto dist = [&](const HitVec& a) {
        const double dx = a.x - x.x, dy = a.y - x.y, dz = h.rspace == 3 ? a.z - x.z : 0.0;
        return dx * dx + dy * dy + dz * dz;
    };
    const double d0 = dist(v0), d1 = dist(v1), d2 = dist(v2);
    int64_t near = i0;
    if (d1 <= d0)
        near = d1 <= d2 ? i1 : i2;
    else
        near = d2 <= d0 ? i2 : i0;
    hit_add(h, h.reported(h.vert(near)), x, near, cell, depth);
    return true;
}

// Sets of disjoint segments (pairs of vertices) or one polyline (consecutive vertices; a
// polygon outline also gets its closing segment).
int hit_all_lines(GDgeom* g, GDstate* s, int polyline) {
    HitView h{};
    if (!hit_setup(g, s, "GDpick_all_lines", h)) return 0;
    if (!polyline) {
        for (int64_t k = 0; k < h.nverts / 2; ++k) hit_segment(h, 2 * k, 2 * k + 1, k);
        return 1;
    }
    for (int64_t k = 0; k + 1 < h.nverts; ++k) hit_segment(h, k, k + 1, k);
    if (g->type == GD_PRIM_POLYGONS && h.nverts >= 2) {
        const HitVec a = h.vert(h.nverts - 1), b = h.vert(0);
        if (a.x != b.x || a.y != b.y || a.z != b.z) hit_segment(h, h.nverts - 1, 0, h.nverts - 1);
    }
    return 1;
}

// Separate triangles (step 3) or the triangles of one strip (step 1).
int hit_all_tris(GDgeom* g, GDstate* s, int step) {
    HitView h{};
    if (!hit_setup(g, s, "GDpick_all_tris", h)) return 0;
    // A strip of fewer than three vertices holds no triangle.
    const int64_t ntri = step == 3 ? h.nverts / 3 : h.nverts - 2;
    for (int64_t t = 0; t < ntri; ++t) {
        const int64_t b = t * step;
        hit_triangle(h, b, b + 1, b + 2, t);
    }
    return 1;
}

// The edges of separate cells of n vertices each; a cell gives one pick at most.
int hit_wire_cells(GDgeom* g, GDstate* s, int n, const char* routine) {
    HitView h{};
    if (!hit_setup(g, s, routine, h)) return 0;
    for (int64_t c = 0; c < h.nverts / n; ++c)
        for (int e = 0; e < n; ++e)
            if (hit_segment(h, c * n + e, c * n + (e + 1) % n, c)) break;
    return 1;
}

// ---- polygon ----

// The pick pixel inside the projected polygon (a pixel on its outline counts as inside).
bool hit_polygon_contains(int px, int py, const int* xs, const int* ys, int64_t n) {
    if (n < 3) return false;
    bool inside = false;
    for (int64_t i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = xs[i], yi = ys[i], xj = xs[j], yj = ys[j];
        // On the segment j-i.
        const int64_t cross = (xj - xi) * (py - yi) - (yj - yi) * (px - xi);
        if (cross == 0 && px >= (xi < xj ? xi : xj) && px <= (xi > xj ? xi : xj) &&
            py >= (yi < yj ? yi : yj) && py <= (yi > yj ? yi : yj))
            return true;
        if ((yi > py) != (yj > py)) {
            const double x =
                static_cast<double>(xj - xi) * (py - yi) / static_cast<double>(yj - yi) +
                static_cast<double>(xi);
            if (px < x) inside = !inside;
        }
    }
    return inside;
}

// trunc of a float to an int, held to a range whose sums cannot overflow.
int hit_trunc(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLim = 1 << 28;
    return static_cast<int>(v > kLim ? kLim : v < -kLim ? -kLim : v);
}

// Per-vertex buffers of the polygon test: on the stack for small polygons.
struct HitPolyBuffers {
    static constexpr int64_t kStack = 128;
    HitVec pts_stack[kStack];
    int64_t src_stack[kStack];
    int xs_stack[kStack], ys_stack[kStack];
    HitVec* pts = pts_stack;
    int64_t* src = src_stack;
    int* xs = xs_stack;
    int* ys = ys_stack;
    void* heap = nullptr;
    bool make(int64_t n) {
        if (n <= kStack) return true;
        const size_t per = sizeof(HitVec) + sizeof(int64_t) + 2 * sizeof(int);
        heap = kt::alloc_bytes(static_cast<size_t>(n) * per, "can't alloc vert buffer");
        if (!heap) return false;
        auto* b = static_cast<unsigned char*>(heap);
        pts = reinterpret_cast<HitVec*>(b);
        src = reinterpret_cast<int64_t*>(b + n * sizeof(HitVec));
        xs = reinterpret_cast<int*>(b + n * (sizeof(HitVec) + sizeof(int64_t)));
        ys = xs + n;
        return true;
    }
    ~HitPolyBuffers() { std::free(heap); }
};

int hit_polygon(GDgeom* g, GDstate* s) {
    HitView h{};
    if (!hit_setup(g, s, nullptr, h)) return 0;
    const int64_t n = h.nverts;
    // Fewer than three vertices enclose nothing.
    if (n < 3 || n > (int64_t{1} << 40)) return 1;
    // The clip at the near plane can add a vertex per edge.
    HitPolyBuffers b;
    if (!b.make(2 * n + 2)) return 1;
    int64_t m = 0;
    if (!h.perspective) {
        for (int64_t i = 0; i < n; ++i) {
            b.pts[m] = h.flat(h.vert(i));
            b.src[m++] = i;
        }
    } else {
        // The part in front of the near plane.
        for (int64_t i = 0; i < n; ++i) {
            const int64_t j = (i + 1) % n;
            const HitVec a = h.vert(i), c = h.vert(j);
            const double fa = h.front(a), fc = h.front(c);
            if (fa >= 0) {
                b.pts[m] = a;
                b.src[m++] = i;
            }
            if ((fa >= 0) != (fc >= 0)) {
                b.pts[m] = hit_lerp(a, c, fa / (fa - fc));
                b.src[m++] = -1;
            }
        }
    }
    const int w = s->width, hh = s->height;
    for (int64_t i = 0; i < m; ++i) {
        const HitClip c = hit_apply(h.m, b.pts[i]);
        double X = c.x, Y = c.y;
        if (h.rspace == 3 && c.w != 0) {
            X /= c.w;
            Y /= c.w;
        }
        b.xs[i] = (hit_trunc(w * X) + w) >> 1;
        b.ys[i] = (hh - hit_trunc(hh * Y)) >> 1;
    }
    if (!hit_polygon_contains(s->pick_pixel[0], s->pick_pixel[1], b.xs, b.ys, m)) return 1;
    // The nearest of the polygon's own vertices to the pick pixel.
    int64_t best = -1;
    double best_d = 0;
    for (int64_t i = 0; i < m; ++i) {
        if (b.src[i] < 0) continue;
        const double dx = static_cast<double>(b.xs[i]) - s->pick_pixel[0];
        const double dy = static_cast<double>(b.ys[i]) - s->pick_pixel[1];
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if (best < 0) return 1;
    const int64_t k = b.src[best];
    HitVec point{s->pick_ray_origin[0], s->pick_ray_origin[1], s->pick_ray_origin[2]};
    if (h.nspace == 2) point.z = 0;
    hit_add(h, h.reported(h.vert(k)), point, k, 0, h.depth(h.flat(h.vert(k))));
    return 1;
}

// ---- spheres ----

int hit_spheres(GDgeom* g, GDstate* s) {
    HitView h{};
    if (!hit_setup(g, s, nullptr, h)) return 0;
    const auto* radii = static_cast<const float*>(g->radii.data);
    // The transform's scale, as its first two columns measure it.
    auto column = [&](int c) {
        return std::sqrt(static_cast<double>(h.m[0][c]) * h.m[0][c] +
                         static_cast<double>(h.m[1][c]) * h.m[1][c] +
                         static_cast<double>(h.m[2][c]) * h.m[2][c]);
    };
    const double scale = std::fmax(column(0), column(1));
    const HitVec o{s->pick_ray_origin[0], s->pick_ray_origin[1], s->pick_ray_origin[2]};
    HitVec d{s->pick_ray_dir[0], s->pick_ray_dir[1], s->pick_ray_dir[2]};
    const double len = std::sqrt(hit_dot(d, d));
    const bool ray = len > 0;
    if (ray)
        d = {static_cast<float>(d.x / len), static_cast<float>(d.y / len),
             static_cast<float>(d.z / len)};
    for (int64_t i = 0; i < h.nverts; ++i) {
        const double r = radii ? radii[i] : 0.0;
        // A sphere smaller than 3/256 of the half screen is picked by its centre.
        if (!(ray && scale * r >= 0.01171875)) {
            hit_point(h, i, i);
            continue;
        }
        const HitVec c = h.flat(h.vert(i));
        const HitVec v = hit_sub(c, o);
        const double sd = hit_dot(v, d);
        const double q = r * r - (hit_dot(v, v) - sd * sd);
        if (q < 0) continue;
        // The nearer meeting of ray and sphere; under perspective the nearer one in front of
        // the near plane (the eye may be inside the sphere).
        HitVec p = hit_lerp(o, {o.x + d.x, o.y + d.y, o.z + d.z}, sd - std::sqrt(q));
        if (!h.visible(p)) {
            p = hit_lerp(o, {o.x + d.x, o.y + d.y, o.z + d.z}, sd + std::sqrt(q));
            if (!h.visible(p)) continue;
        }
        hit_add(h, h.reported(h.vert(i)), p, i, i, h.depth(p));
    }
    return 1;
}

}  // namespace

int GDpick_points(GDgeom* geom, GDstate* state) {
    HitView h{};
    if (!hit_setup(geom, state, "GDpick_points", h)) return 0;
    for (int64_t i = 0; i < h.nverts; ++i) hit_point(h, i, i);
    return 1;
}

int GDpick_spheres(GDgeom* geom, GDstate* state) {
    return hit_spheres(geom, state);
}

int GDpick_lines(GDgeom* geom, GDstate* state) {
    return hit_all_lines(geom, state, 0);
}

int GDpick_polyline(GDgeom* geom, GDstate* state) {
    return hit_all_lines(geom, state, 1);
}

int GDpick_polytri(GDgeom* geom, GDstate* state) {
    return hit_all_tris(geom, state, 1);
}

int GDpick_tris(GDgeom* geom, GDstate* state) {
    return hit_all_tris(geom, state, 3);
}

int GDpick_wiretris(GDgeom* geom, GDstate* state) {
    return hit_wire_cells(geom, state, 3, "GDpick_wiretris");
}

int GDpick_wirequads(GDgeom* geom, GDstate* state) {
    return hit_wire_cells(geom, state, 4, "GDpick_wirequads");
}

int GDpick_quads(GDgeom* geom, GDstate* state) {
    HitView h{};
    if (!hit_setup(geom, state, "GDpick_quads", h)) return 0;
    // Corners 0, 1, 3, then 1, 2, 3 only when the first missed: one pick per quad at most.
    for (int64_t q = 0; q < h.nverts / 4; ++q) {
        const int64_t b = 4 * q;
        if (!hit_triangle(h, b, b + 1, b + 3, q)) hit_triangle(h, b + 1, b + 2, b + 3, q);
    }
    return 1;
}

int GDpick_polygon(GDgeom* geom, GDstate* state) {
    return hit_polygon(geom, state);
}

int GDpick_image(GDgeom* geom, GDstate* state) {
    if (!geom || !state) return 0;
    // Interpolating modes draw a pixel further up and to the right.
    GDgeom work = *geom;
    float corners[6];
    const auto* v = static_cast<const float*>(geom->verts.data);
    const int ns = geom->nspace;
    if (v && (ns == 2 || ns == 3) && state->interp_type >= 5 && state->interp_type <= 7) {
        for (int k = 0; k < 2 * ns; ++k) corners[k] = v[k];
        for (int a = 0; a < 2; ++a) corners[(corners[a] > corners[ns + a] ? 0 : ns) + a] += 1;
        work.verts.data = corners;
    }
    float angle = 0, x0 = 0, y0 = 0, w = 0, h = 0;
    const int placed = GDutil_image_geom(state, &work, &angle, &x0, &y0, &w, &h, nullptr, nullptr);
    geom->placement = work.placement;
    if (!placed) return 0;

    const int px = state->pick_pixel[0], py = state->pick_pixel[1];
    // The pick's place in the image: gx from its first column, up from its first row (the
    // first row is drawn at the bottom unless the image is mirrored upside down).
    double gx = 0, up = 0;
    if (std::fabs(angle) <= 0.1f) {
        const int X0 = hit_trunc(x0 + 0.5), Y0 = hit_trunc(y0 + 0.5);
        const int iw = std::abs(hit_trunc(w)), ih = std::abs(hit_trunc(h));
        if (px < X0 || px > X0 + iw || py < Y0 || py > Y0 + ih) return 1;
        // A mirrored placement keeps (x, y) the top-left corner and turns the image's order.
        gx = (px - X0) / static_cast<double>(std::fabs(w));
        if (w < 0) gx = 1 - gx;
        const double down = (py - Y0) / static_cast<double>(std::fabs(h));
        up = h < 0 ? down : 1 - down;
    } else {
        // The turned image is tested where the renderer draws it: the sides the clip makes
        // of the same placement.
        GDimage_place box{hit_trunc(x0 + 0.5), hit_trunc(y0 + 0.5), 0, 0, 0, 0};
        GDclip_edge e[4];
        if (!GDutil_image_clip_rotated(state->width, state->height, angle, hit_trunc(w),
                                       hit_trunc(h), &box, e))
            return 1;
        const int xs[4] = {e[0].x0, e[1].x0, e[2].x0, e[3].x0};
        const int ys[4] = {e[0].y0, e[1].y0, e[2].y0, e[3].y0};
        if (!hit_polygon_contains(px, py, xs, ys, 4)) return 1;
        // The second corner is the turned image's top-left: across towards the third, down
        // towards the first.
        const double ux = xs[2] - xs[1], uy = ys[2] - ys[1];
        const double vx = xs[0] - xs[1], vy = ys[0] - ys[1];
        const double dx = px - xs[1], dy = py - ys[1];
        const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
        gx = uu > 0 ? (dx * ux + dy * uy) / uu : 0;
        up = 1 - (vv > 0 ? (dx * vx + dy * vy) / vv : 0);
    }
    gx = gx < 0 ? 0 : gx > 1 ? 1 : gx;
    up = up < 0 ? 0 : up > 1 ? 1 : up;

    HitView hv{};
    hv.s = state;
    GDpick_data& d = state->pick.data;
    const float* lo = geom->vert_min;
    const float* hi = geom->vert_max;
    HitVec point{lo[0], lo[1], 0}, vertex = point;
    d.vert_index = 0;
    if (geom->has_minmax) {
        const double rx = static_cast<double>(hi[0]) - lo[0],
                     ry = static_cast<double>(hi[1]) - lo[1];
        point = {static_cast<float>(gx * rx + lo[0]), static_cast<float>(ry * up + lo[1]), 0};
        const int64_t nx = geom->dims[0], ny = geom->dims[1];
        if (nx >= 1 && ny >= 1) {
            // The pixel under the pick in the grid of dims[0] x dims[1] nodes, rows from the
            // bottom, whatever the image's coordinates are.
            const auto col = static_cast<int64_t>(gx * static_cast<double>(nx - 1) + 0.5);
            const auto row = static_cast<int64_t>(up * static_cast<double>(ny - 1) + 0.5);
            vertex = {static_cast<float>(nx > 1 ? lo[0] + rx * col / (nx - 1) : lo[0]),
                      static_cast<float>(ny > 1 ? lo[1] + ry * row / (ny - 1) : lo[1]), 0};
            d.vert_index = row * nx + col;
        } else {
            vertex = {static_cast<float>(hit_trunc(point.x + 0.5)),
                      static_cast<float>(hit_trunc(point.y + 0.5)), 0};
            d.vert_index = static_cast<int64_t>((rx + 1) * vertex.y + vertex.x);
        }
    }
    hit_add(hv, vertex, point, 0, 0, 0);
    return 1;
}
