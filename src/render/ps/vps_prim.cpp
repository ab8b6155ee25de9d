// Depth-sortable primitives: planes, the pairwise comparison, cutting, writing, and the
// painter's ordering of a page.
#include "src/render/ps/vps_prim.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/status.h"

namespace {

constexpr float kEps = 1e-6f;

float dot(const VpsVec3& a, const VpsVec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

VpsVec3 cross(const VpsVec3& a, const VpsVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit length → true; a vector too short becomes (0, 0, 1) → false.
bool normalise(VpsVec3& v) {
    const float len = std::sqrt(dot(v, v));
    if (len >= kEps) {
        v = v / len;
        return true;
    }
    v = VpsVec3(0, 0, 1);
    return false;
}

float cross2(const VpsVec2& a, const VpsVec2& b) {
    return a[0] * b[1] - a[1] * b[0];
}

bool extents_overlap(const VpsExtent& p, const VpsExtent& q) {
    return q.xmax >= p.xmin && q.xmin <= p.xmax && q.ymax >= p.ymin && q.ymin <= p.ymax;
}

// Clockwise after it; false when degenerate.
bool orient_triangle(VpsVec2& a, VpsVec2& b, VpsVec2& c) {
    const float k = cross2(b - a, c - a);
    if (k > 0) std::swap(a, b);
    return k != 0;
}

bool point_in_triangle(const VpsVec2& p, const VpsVec2& a, const VpsVec2& b, const VpsVec2& c) {
    return cross2(b - a, p - a) < -kEps && cross2(c - b, p - b) < -kEps &&
           cross2(a - c, p - c) < -kEps;
}

bool triangle_segment_overlap(VpsVec2 a, VpsVec2 b, VpsVec2 c, const VpsVec2& s0,
                              const VpsVec2& s1) {
    if (!orient_triangle(a, b, c)) return false;
    if (point_in_triangle(s0, a, b, c) || point_in_triangle(s1, a, b, c)) return true;
    return VpsSegmentsCross(s0, s1, a, b) || VpsSegmentsCross(s0, s1, b, c) ||
           VpsSegmentsCross(s0, s1, c, a);
}

bool lines_parallel(const VpsVec3& a1, const VpsVec3& a2, const VpsVec3& b1, const VpsVec3& b2) {
    VpsVec3 da = a1 - a2, db = b1 - b2;
    normalise(da);
    normalise(db);
    return 1.0f - std::fabs(dot(da, db)) < kEps;
}

bool in_front(double v) {
    return v <= -1e-6;
}
bool behind(double v) {
    return v >= 1e-6;
}

VpsVec3 lifted(const VpsVec3& v, float dz) {
    return {v[0], v[1], v[2] + dz};
}

}  // namespace

bool VpsSegmentsCross(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& q1,
                      const VpsVec2& q2) {
    const float k = cross2(q1 - q2, p2 - p1);
    if (std::fabs(k) < kEps) return false;
    const float t = cross2(q1 - q2, q1 - p1) / k;
    const float k2 = cross2(p1 - p2, q2 - q1);
    if (std::fabs(k2) < kEps) return false;
    const float u = cross2(p1 - p2, p1 - q1) / k2;
    return t >= 1e-6f && t <= 0.999999f && u >= 1e-6f && u <= 0.999999f;
}

bool VpsTrianglesOverlap(const VpsVec3* A, const VpsVec3* B) {
    VpsVec2 a0 = A[0].xy(), a1 = A[1].xy(), a2 = A[2].xy();
    VpsVec2 b0 = B[0].xy(), b1 = B[1].xy(), b2 = B[2].xy();
    if (!orient_triangle(b0, b1, b2)) return false;
    const VpsVec2 ca = (a0 + a1 + a2) / 3.0f;
    for (const VpsVec2& p : {a0, a1, a2, ca})
        if (point_in_triangle(p, b0, b1, b2)) return true;
    if (!orient_triangle(a0, a1, a2)) return false;
    const VpsVec2 cb = (b0 + b1 + b2) / 3.0f;
    for (const VpsVec2& p : {b0, b1, b2, cb})
        if (point_in_triangle(p, a0, a1, a2)) return true;
    const VpsVec2 ea[3][2] = {{a0, a1}, {a1, a2}, {a2, a0}};
    const VpsVec2 eb[3][2] = {{b0, b1}, {b1, b2}, {b2, b0}};
    for (const auto& e : ea)
        for (const auto& f : eb)
            if (VpsSegmentsCross(e[0], e[1], f[0], f[1])) return true;
    return false;
}

// ---- construction and planes ----

VpsPrim::VpsPrim(int k, bool extentFlag, int n, const VpsVec3* v, int ncol, const VpsVec3* c)
    : kind(k), nverts(n) {
    for (int i = 0; i < n; ++i) {
        verts[i] = v[i];
        zmin = i == 0 ? v[i][2] : std::min(zmin, v[i][2]);
        zmax = i == 0 ? v[i][2] : std::max(zmax, v[i][2]);
    }
    ncolours = static_cast<uint16_t>(std::min(n, ncol));
    for (int i = 0; i < ncolours; ++i) colours[i] = c[i];
    if (extentFlag && n > 0) {
        hasExtent = true;
        extent = {v[0][0], v[0][0], v[0][1], v[0][1]};
        for (int i = 1; i < n; ++i) {
            extent.xmin = std::min(extent.xmin, v[i][0]);
            extent.xmax = std::max(extent.xmax, v[i][0]);
            extent.ymin = std::min(extent.ymin, v[i][1]);
            extent.ymax = std::max(extent.ymax, v[i][1]);
        }
    }
}

bool VpsPrim::getPlane(VpsVec3*, double*) {
    return false;
}

bool VpsPrim::split(VpsPrim&, int* count, VpsPrim**) {
    *count = 0;
    return false;
}

int VpsPrim::side(const VpsVec3& p, double* distance) {
    if (!hasPlane()) {
        *distance = 0;
        return 0;
    }
    const double s = double(planeNormal[0] * p[0]) + double(planeNormal[1] * p[1]) +
                     double(planeNormal[2] * p[2]) + planeOffset;
    *distance = s;
    return s > 1e-6 ? 1 : s >= -1e-6 ? 0 : -1;
}

int VpsPrim::depthSide(const VpsVec3& p, double* difference) {
    if (!hasPlane() || planeNormal[2] == 0.0f) {
        *difference = 0;
        return 0;
    }
    const double zp = (double(planeNormal[0] * p[0]) + double(planeNormal[1] * p[1]) + planeOffset) /
                      double(-planeNormal[2]);
    const double d = zp - p[2];
    *difference = d;
    return d > 1e-6 ? 1 : d >= -1e-6 ? 0 : -1;
}

bool VpsPrim::splitParam(const VpsVec3& a, const VpsVec3& b, double* t) {
    double sa, sb;
    if (!hasPlane()) return false;
    side(a, &sa);
    side(b, &sb);
    if (std::fabs(sa) <= 1e-6 || std::fabs(sb) <= 1e-6) return false;
    *t = std::fabs(sa) / (std::fabs(sb) + std::fabs(sa));
    return true;
}

namespace {

bool point_plane(VpsPrim& p, VpsVec3* normal, double* offset) {
    if (!p.planeComputed) {
        p.planeNormal = VpsVec3(0, 0, -1);
        p.planeOffset = p.verts[0][2];
        p.planeValid = p.planeComputed = true;
    }
    if (normal) *normal = p.planeNormal;
    if (offset) *offset = p.planeOffset;
    return true;
}

// The comparison of a point or a text with another primitive.
int point_compare(VpsPrim& p, VpsPrim& q) {
    if (q.kind != VpsPrim::kTriangle || !p.hasExtent || !q.hasExtent) return 1;
    if (!extents_overlap(p.extent, q.extent) || p.zmax < q.zmin || !q.hasPlane()) return 1;
    double s;
    q.side(p.verts[0], &s);
    if (!in_front(s)) return 1;
    VpsVec2 a = q.verts[0].xy(), b = q.verts[1].xy(), c = q.verts[2].xy();
    if (!orient_triangle(a, b, c)) return 1;
    return point_in_triangle(p.verts[0].xy(), a, b, c) ? 2 : 1;
}

}  // namespace

// ---- points and texts ----

VpsPrimPnt::VpsPrimPnt(bool extentFlag, const VpsVec3& v, const VpsVec3& c, int w)
    : VpsPrim(kPoint, extentFlag, 1, &v, 1, &c), width(w) {}

bool VpsPrimPnt::getPlane(VpsVec3* normal, double* offset) {
    return point_plane(*this, normal, offset);
}

int VpsPrimPnt::compare(VpsPrim& other) {
    return point_compare(*this, other);
}

// A dash left by the lines before would cut the dot of a point away: points are drawn solid.
void VpsPrimPnt::write(VpsPS& ps) const {
    ps.setLineWidth(width);
    ps.setLineStyle(1);
    ps.pointColor(verts[0].xy(), colours[0]);
}

VpsPrimTxt::VpsPrimTxt(bool extentFlag, const VpsVec3& v, const VpsVec3& c, UtString t,
                       UtString f, int s, int a)
    : VpsPrim(kText, extentFlag, 1, &v, 1, &c), text(std::move(t)), font(std::move(f)), size(s),
      align(a) {}

bool VpsPrimTxt::getPlane(VpsVec3* normal, double* offset) {
    return point_plane(*this, normal, offset);
}

int VpsPrimTxt::compare(VpsPrim& other) {
    return point_compare(*this, other);
}

void VpsPrimTxt::write(VpsPS& ps) const {
    ps.textColor(verts[0].xy(), colours[0], text, font, size, align);
}

// ---- lines ----

VpsPrimLin::VpsPrimLin(bool extentFlag, const VpsVec3* v, int ncol, const VpsVec3* c, int w,
                       int s)
    : VpsPrim(kLine, extentFlag, 2, v, ncol, c), width(w), style(s) {}

void VpsPrimLin::write(VpsPS& ps) const {
    ps.setLineWidth(width);
    ps.setLineStyle(style);
    if (ncolours >= 2)
        ps.lineColors(verts[0].xy(), colours[0], verts[1].xy(), colours[1]);
    else
        ps.lineColor(verts[0].xy(), verts[1].xy(), colours[0]);
}

bool VpsPrimLin::getPlane(VpsVec3* normal, double* offset) {
    if (!planeComputed) {
        const VpsVec3 e = verts[1] - verts[0];
        const float len = std::sqrt(e[0] * e[0] + e[1] * e[1]);
        if ((std::fabs(e[1]) < kEps && std::fabs(e[0]) < kEps) || len < kEps) return noPlane();
        const VpsVec3 w(-e[1] / len, e[0] / len, 0);
        VpsVec3 n = cross(e, w);
        if (std::fabs(n[0]) < kEps && std::fabs(n[1]) < kEps && std::fabs(n[2]) < kEps)
            return noPlane();
        if (!normalise(n)) return noPlane();
        if (n[2] > 0) n = n * -1.0f;
        setPlane(n, -0.5 * double(dot(n, verts[0])) - 0.5 * double(dot(n, verts[1])));
    }
    if (planeValid) {
        if (normal) *normal = planeNormal;
        if (offset) *offset = planeOffset;
    }
    return planeValid;
}

void VpsPrimLin::outline(VpsVec3 r[4]) const {
    const VpsVec3 e = verts[1] - verts[0];
    const float len = std::sqrt(e[0] * e[0] + e[1] * e[1]);
    const float k = len > 0 ? halfWidth / len : 0.0f;
    const VpsVec3 o(-e[1] * k, e[0] * k, 0);
    VpsVec3 a = e;
    normalise(a);
    a = a * (2.0f * halfWidth);
    r[0] = verts[0] + o + a;
    r[1] = verts[0] - o + a;
    r[2] = verts[1] - o - a;
    r[3] = verts[1] + o - a;
}

namespace {

// Whether either triangle of a line's outline overlaps a segment on the page.
bool outline_overlaps(const VpsPrimLin& l, const VpsVec3& s0, const VpsVec3& s1) {
    VpsVec3 r[4];
    l.outline(r);
    return triangle_segment_overlap(r[0].xy(), r[1].xy(), r[3].xy(), s0.xy(), s1.xy()) ||
           triangle_segment_overlap(r[1].xy(), r[2].xy(), r[3].xy(), s0.xy(), s1.xy());
}

// The first edge of a triangle parallel to a line, or -1.
int parallel_edge(const VpsPrim& line, const VpsPrim& tri) {
    for (int i = 0; i < 3; ++i)
        if (lines_parallel(line.verts[0], line.verts[1], tri.verts[i], tri.verts[(i + 1) % 3]))
            return i;
    return -1;
}

}  // namespace

int VpsPrimLin::compare(VpsPrim& q) {
    if (q.kind != kLine && q.kind != kTriangle) return 1;
    if (!hasExtent || !q.hasExtent || !extents_overlap(extent, q.extent)) return 1;
    if (q.kind != kTriangle || zmax < q.zmin || !q.hasPlane()) return 1;
    double s0, s1;
    q.side(verts[0], &s0);
    q.side(verts[1], &s1);
    const bool parallel = std::fabs(s0 - s1) < 1e-6;
    if (parallel) {
        q.depthSide(verts[0], &s0);
        q.depthSide(verts[1], &s1);
    }
    if (!in_front(s0) && !in_front(s1)) return 1;
    if (!hasPlane()) return 1;
    bool any_behind = false;
    for (int i = 0; i < 3; ++i) {
        double d;
        if (parallel)
            depthSide(q.verts[i], &d);
        else
            side(lifted(q.verts[i], depthOffset), &d);
        if (behind(d)) any_behind = true;
    }
    if (!any_behind) return 1;
    if (triangle_segment_overlap(q.verts[0].xy(), q.verts[1].xy(), q.verts[2].xy(),
                                 verts[0].xy(), verts[1].xy()))
        return 2;
    if (!parallel) return 1;
    const int i = parallel_edge(*this, q);
    if (i < 0) return 1;
    return outline_overlaps(*this, q.verts[i], q.verts[(i + 1) % 3]) ? 2 : 1;
}

bool VpsPrimLin::split(VpsPrim& b, int* count, VpsPrim** pieces) {
    *count = 0;
    if (b.kind == kPoint) return false;
    double d;
    const int c0 = b.side(verts[0], &d), c1 = b.side(verts[1], &d);
    if (!((c0 == 1 && c1 == -1) || (c0 == -1 && c1 == 1))) return false;
    double t;
    if (!b.splitParam(verts[0], verts[1], &t) || t < 0.001 || t > 0.999) return false;
    const float tf = float(t);
    const VpsVec3 m = verts[0] + (verts[1] - verts[0]) * tf;
    const VpsVec3 a[2] = {verts[0], m}, bb[2] = {m, verts[1]};
    if (ncolours == nverts) {
        const VpsVec3 cm = colours[0] + (colours[1] - colours[0]) * tf;
        const VpsVec3 ca[2] = {colours[0], cm}, cb[2] = {cm, colours[1]};
        pieces[0] = new VpsPrimLinCol(true, a, ca, width, style);
        pieces[1] = new VpsPrimLinCol(true, bb, cb, width, style);
    } else {
        pieces[0] = new VpsPrimLinFlt(true, a, colours[0], width, style);
        pieces[1] = new VpsPrimLinFlt(true, bb, colours[0], width, style);
    }
    *count = 2;
    return true;
}

// ---- triangles ----

VpsPrimTri::VpsPrimTri(bool extentFlag, const VpsVec3* v, int ncol, const VpsVec3* c)
    : VpsPrim(kTriangle, extentFlag, 3, v, ncol, c) {}

void VpsPrimTri::write(VpsPS& ps) const {
    if (ncolours >= 3)
        ps.triangleColors(verts[0].xy(), colours[0], verts[1].xy(), colours[1], verts[2].xy(),
                          colours[2]);
    else
        ps.triangleColor(verts[0].xy(), verts[1].xy(), verts[2].xy(), colours[0]);
}

bool VpsPrimTri::getPlane(VpsVec3* normal, double* offset) {
    if (!planeComputed) {
        VpsVec3 n = cross(verts[1] - verts[0], verts[2] - verts[0]);
        if (std::fabs(n[0]) < kEps && std::fabs(n[1]) < kEps && std::fabs(n[2]) < kEps)
            return noPlane();
        if (!normalise(n)) return noPlane();
        if (n[2] > 0) n = n * -1.0f;
        setPlane(n, -(double(dot(n, verts[0])) + double(dot(n, verts[1])) +
                      double(dot(n, verts[2]))) * 0.3333333333333333);
    }
    if (planeValid) {
        if (normal) *normal = planeNormal;
        if (offset) *offset = planeOffset;
    }
    return planeValid;
}

int VpsPrimTri::compare(VpsPrim& q) {
    if (!hasExtent || !q.hasExtent || !extents_overlap(extent, q.extent)) return 1;
    if (q.kind != kLine && zmax < q.zmin) return 1;
    if (q.kind == kPoint || q.kind == kText) {
        if (!hasPlane()) return 1;
        double s;
        side(q.verts[0], &s);
        if (!behind(s)) return 1;
        VpsVec2 a = verts[0].xy(), b = verts[1].xy(), c = verts[2].xy();
        if (!orient_triangle(a, b, c)) return 1;
        return point_in_triangle(q.verts[0].xy(), a, b, c) ? 2 : 1;
    }
    if (q.kind == kLine) {
        auto& l = static_cast<VpsPrimLin&>(q);
        if (zmax < q.zmin - l.depthOffset || !q.hasPlane()) return 1;
        double s0, s1;
        side(q.verts[0], &s0);
        side(q.verts[1], &s1);
        const bool parallel = std::fabs(s0 - s1) < 1e-6;
        bool any_front = false;
        for (int i = 0; i < 3; ++i) {
            double d;
            if (parallel)
                q.depthSide(verts[i], &d);
            else
                q.side(lifted(verts[i], l.depthOffset), &d);
            if (in_front(d)) any_front = true;
        }
        if (!any_front || !hasPlane()) return 1;
        bool any_behind = false;
        for (int i = 0; i < 2; ++i) {
            double d;
            if (parallel)
                depthSide(q.verts[i], &d);
            else
                side(lifted(q.verts[i], -l.depthOffset), &d);
            if (behind(d)) any_behind = true;
        }
        if (!any_behind) return 1;
        if (triangle_segment_overlap(verts[0].xy(), verts[1].xy(), verts[2].xy(),
                                     q.verts[0].xy(), q.verts[1].xy()))
            return 2;
        if (!parallel) return 1;
        const int i = parallel_edge(q, *this);
        if (i < 0) return 1;
        return outline_overlaps(l, verts[i], verts[(i + 1) % 3]) ? 2 : 1;
    }
    if (q.kind == kTriangle) {
        if (!q.hasPlane()) return 1;
        bool any = false;
        for (int i = 0; i < 3 && !any; ++i) {
            double d;
            q.side(verts[i], &d);
            any = in_front(d);
        }
        if (!any || !hasPlane()) return 1;
        any = false;
        for (int i = 0; i < 3 && !any; ++i) {
            double d;
            side(q.verts[i], &d);
            any = behind(d);
        }
        if (!any) return 1;
        return VpsTrianglesOverlap(verts, q.verts) ? 2 : 1;
    }
    return 1;
}

bool VpsPrimTri::split(VpsPrim& b, int* count, VpsPrim** pieces) {
    *count = 0;
    if (b.kind == kPoint) return false;
    int cls[3];
    for (int i = 0; i < 3; ++i) {
        double d;
        cls[i] = b.side(verts[i], &d);
    }
    VpsVec3 m[2], cm[2];
    int edge[2], n = 0;
    for (int k = 0; k < 3 && n < 2; ++k) {
        const int k1 = (k + 1) % 3;
        if (!((cls[k] == 1 && cls[k1] == -1) || (cls[k] == -1 && cls[k1] == 1))) continue;
        double t;
        if (!b.splitParam(verts[k], verts[k1], &t) || t < 0.001 || t > 0.999) continue;
        const float tf = float(t);
        m[n] = verts[k] + (verts[k1] - verts[k]) * tf;
        if (ncolours == 3) cm[n] = colours[k] + (colours[k1] - colours[k]) * tf;
        edge[n++] = k;
    }
    if (n == 0) return false;
    const int i = edge[0];
    const VpsVec3 U0 = verts[i], U1 = verts[(i + 1) % 3], U2 = verts[(i + 2) % 3];
    const bool per_vertex = ncolours == 3;
    const VpsVec3 one = colours[0];
    const VpsVec3 c0 = per_vertex ? colours[i] : one, c1 = per_vertex ? colours[(i + 1) % 3] : one,
                  c2 = per_vertex ? colours[(i + 2) % 3] : one;
    auto make = [&](const VpsVec3& a, const VpsVec3& b2, const VpsVec3& c, const VpsVec3& ca,
                    const VpsVec3& cb, const VpsVec3& cc) -> VpsPrim* {
        const VpsVec3 v[3] = {a, b2, c};
        if (per_vertex) {
            const VpsVec3 col[3] = {ca, cb, cc};
            return new VpsPrimTriCol(true, v, col);
        }
        return new VpsPrimTriFlt(true, v, one);
    };
    const VpsVec3 M0 = m[0], cM0 = per_vertex ? cm[0] : one;
    if (n == 1) {
        pieces[0] = make(M0, U1, U2, cM0, c1, c2);
        pieces[1] = make(U0, M0, U2, c0, cM0, c2);
        *count = 2;
        return true;
    }
    const VpsVec3 M1 = m[1], cM1 = per_vertex ? cm[1] : one;
    if (edge[1] == (i + 1) % 3) {  // the second crossing on U1 -> U2
        pieces[0] = make(M0, U1, M1, cM0, c1, cM1);
        pieces[1] = make(U0, M0, M1, c0, cM0, cM1);
        pieces[2] = make(U0, M1, U2, c0, cM1, c2);
    } else {  // on U2 -> U0
        pieces[0] = make(U0, M0, M1, c0, cM0, cM1);
        pieces[1] = make(U1, M1, M0, c1, cM1, cM0);
        pieces[2] = make(U2, M1, U1, c2, cM1, c1);
    }
    *count = 3;
    return true;
}

// ---- the array ----

void VpsPrimArray::sortByDepth() {
    std::stable_sort(items_.begin(), items_.end(), [](const VpsPrim* a, const VpsPrim* b) {
        return a->zmin < b->zmin || (a->zmin == b->zmin && a->zmax < b->zmax);
    });
}

namespace {

struct Node {
    Node* next;
    Node* prev;
    VpsPrim* prim;
};

bool before(const VpsPrim* a, const VpsPrim* b) {
    return a->zmin < b->zmin || (a->zmin == b->zmin && a->zmax < b->zmax);
}

// A circular list with a sentinel whose nodes come from one pool and a free list.
class List {
  public:
    explicit List(size_t reserve) { pool_.reserve(reserve); head_.next = head_.prev = &head_; }
    ~List() {
        for (Node* n : pool_) delete n;
    }
    Node* sentinel() { return &head_; }
    Node* first() { return head_.next; }
    bool empty() const { return head_.next == &head_; }
    Node* make(VpsPrim* p) {
        Node* n;
        if (!free_.empty()) {
            n = free_.back();
            free_.pop_back();
        } else {
            n = new Node;
            pool_.push_back(n);
        }
        n->prim = p;
        return n;
    }
    void insertBefore(Node* at, Node* n) {
        n->next = at;
        n->prev = at->prev;
        at->prev->next = n;
        at->prev = n;
    }
    void remove(Node* n) {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        free_.push_back(n);
    }
    size_t count() const {
        size_t c = 0;
        for (const Node* n = head_.next; n != &head_; n = n->next) ++c;
        return c;
    }
    // In depth order after `from` (exclusive): before the first node whose key is larger.
    void insertSorted(Node* from, Node* n) {
        Node* at = from->next;
        while (at != &head_ && !before(n->prim, at->prim)) at = at->next;
        insertBefore(at, n);
    }

  private:
    Node head_{};
    std::vector<Node*> pool_;
    std::vector<Node*> free_;
};

}  // namespace

bool VpsPrimArray::depthSort(const VpsPS& ps) {
    List list(items_.size());
    // The largest lift of a line toward the viewer: a line may need to follow a triangle that
    // lies up to this much nearer than the line's own depth.
    float max_lift = 0;
    for (VpsPrim* p : items_) {
        if (!p->hasPlane()) {
            delete p;
            continue;
        }
        if (p->kind == VpsPrim::kLine) {
            auto* l = static_cast<VpsPrimLin*>(p);
            l->setHalfWidth(ps);
            max_lift = std::max(max_lift, std::fabs(l->depthOffset));
        }
        list.insertBefore(list.sentinel(), list.make(p));
    }
    items_.clear();
    int pass = 1;
    uint64_t steps = 0;
    bool stopped = false;
    // The list after its head stays in depth order (pre-sort order, pieces put in by their keys,
    // a primitive that must follow another put back by its keys): a scan from the head can end
    // at the first primitive that starts beyond the head's far side, since no later one can be
    // covered by it.
    while (!list.empty()) {
        if (steps % 1024 == 0) {
            const auto remaining = static_cast<uint32_t>(list.count());
            const auto done = static_cast<uint32_t>(items_.size());
            const float total = float(done) + float(remaining);
            const int percent = total > 0 ? static_cast<int>(100.0f * float(done) / total) : 0;
            int flag = 0;
            OMstatus_check(percent, "depth sorting", &flag);
            if (flag) {
                while (!list.empty()) {
                    Node* n = list.first();
                    delete n->prim;
                    list.remove(n);
                }
                stopped = true;
                break;
            }
        }
        ++steps;
        Node* head = list.first();
        VpsPrim* P = head->prim;
        bool restart = false;
        const float reach = P->zmax + max_lift;
        for (Node* n = head->next; n != list.sentinel(); n = n->next) {
            VpsPrim* Q = n->prim;
            if (Q->zmin > reach) break;
            if (P->compare(*Q) != 2) continue;
            if (Q->passMark != pass && Q->compare(*P) != 2) {
                // Q is drawn first: it becomes the head, and P goes back in depth order.
                list.remove(n);
                Node* qn = list.make(Q);
                list.insertBefore(head, qn);
                list.remove(head);
                list.insertSorted(qn, list.make(P));
                if (Q->kind != VpsPrim::kPoint && Q->kind != VpsPrim::kText) Q->passMark = pass;
                restart = true;
                break;
            }
            VpsPrim* pieces[3];
            int count = 0;
            Node* cut = nullptr;
            VpsPrim* parent = nullptr;
            if (Q->split(*P, &count, pieces)) {
                cut = n, parent = Q;
            } else if (P->split(*Q, &count, pieces)) {
                cut = head, parent = P;
            }
            if (!cut) continue;
            Node* from = cut == head ? list.sentinel() : head;
            list.remove(cut);
            for (int i = 0; i < count; ++i) {
                VpsPrim* piece = pieces[i];
                piece->takePlaneOf(*parent);
                if (piece->kind == VpsPrim::kLine) {
                    auto* l = static_cast<VpsPrimLin*>(piece);
                    l->setHalfWidth(ps);
                    l->depthOffset = static_cast<VpsPrimLin*>(parent)->depthOffset;
                }
                list.insertSorted(from, list.make(piece));
            }
            delete parent;
            ++pass;
            restart = true;
            break;
        }
        if (restart) continue;
        items_.push_back(P);
        list.remove(head);
        ++pass;
    }
    OMstatus_check(100, "depth sorting", nullptr);
    return !stopped;
}
