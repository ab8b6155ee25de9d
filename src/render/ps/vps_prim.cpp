// Depth-sortable primitives: planes, the pairwise comparison, cutting, writing, and the
// painter's ordering of a page.
#include "src/render/ps/vps_prim.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/base/status.h"

namespace {

// An absolute tolerance almost everywhere it is used; only VpsPrimTri::getPlane scales it, by the
// lengths of the triangle's edges.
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

// Extents that only touch count as overlapping, so this can reject a pair but never prove that two
// shapes overlap; the exact tests follow it.
bool extents_overlap(const VpsExtent& p, const VpsExtent& q) {
    return q.xmax >= p.xmin && q.xmin <= p.xmax && q.ymax >= p.ymin && q.ymin <= p.ymax;
}

// Clockwise after it; false when degenerate.
bool orient_triangle(VpsVec2& a, VpsVec2& b, VpsVec2& c) {
    // A positive cross product means counter-clockwise, and swapping two corners reverses it. For
    // (0,0), (1,0), (0,1) k is 1, so the first two are exchanged and the result runs clockwise.
    // The arguments are changed in place, so callers pass copies.
    const float k = cross2(b - a, c - a);
    if (k > 0) std::swap(a, b);
    return k != 0;
}

// Needs the clockwise order that orient_triangle leaves: an inner point then gives a negative
// product on all three edges. A point on an edge or a corner is outside, so shapes that merely
// touch do not count as covering each other.
bool point_in_triangle(const VpsVec2& p, const VpsVec2& a, const VpsVec2& b, const VpsVec2& c) {
    return cross2(b - a, p - a) < -kEps && cross2(c - b, p - b) < -kEps &&
           cross2(a - c, p - c) < -kEps;
}

bool triangle_segment_overlap(VpsVec2 a, VpsVec2 b, VpsVec2 c, const VpsVec2& s0,
                              const VpsVec2& s1) {
    // A triangle seen edge-on has no area on the page, so nothing can overlap it.
    if (!orient_triangle(a, b, c)) return false;
    if (point_in_triangle(s0, a, b, c) || point_in_triangle(s1, a, b, c)) return true;
    // Reached when both ends lie outside or on the border: the segment may still pass right
    // through, and then it crosses an edge.
    return VpsSegmentsCross(s0, s1, a, b) || VpsSegmentsCross(s0, s1, b, c) ||
           VpsSegmentsCross(s0, s1, c, a);
}

bool lines_parallel(const VpsVec3& a1, const VpsVec3& a2, const VpsVec3& b1, const VpsVec3& b2) {
    // The sign of the dot product is dropped, so opposite directions are parallel too. A segment
    // too short to normalise counts as pointing along z.
    VpsVec3 da = a1 - a2, db = b1 - b2;
    normalise(da);
    normalise(db);
    return 1.0f - std::fabs(dot(da, db)) < kEps;
}

// Plane normals here never have a positive z, and a larger z is nearer the viewer. A point nearer
// than the plane therefore has a negative distance: for the plane z = 5 (normal (0, 0, -1), offset
// 5) a point at z = 7 gives -2.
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

// Solves for the crossing as a fraction t along p and u along q. Both must lie strictly inside
// their segments, so a shared end point is no crossing. Parallel segments, even ones lying on each
// other, give false. For p from (0,0) to (2,0) and q from (1,-1) to (1,1), k is 4 and t is 2 / 4 =
// 0.5; u is 0.5 as well.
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
    // The centroid catches triangles that coincide on the page: their corners lie on each other's
    // borders and their edges are parallel, so neither the corner tests nor the edge crossings
    // would report them.
    const VpsVec2 ca = (a0 + a1 + a2) / 3.0f;
    for (const VpsVec2& p : {a0, a1, a2, ca})
        if (point_in_triangle(p, b0, b1, b2)) return true;
    // A is turned only after its own points were tested against B, so an A without area can still
    // be found inside B; past this line both triangles must have area.
    if (!orient_triangle(a0, a1, a2)) return false;
    const VpsVec2 cb = (b0 + b1 + b2) / 3.0f;
    for (const VpsVec2& p : {b0, b1, b2, cb})
        if (point_in_triangle(p, a0, a1, a2)) return true;
    // What is left are shapes such as a star, where each triangle pokes through the other with no
    // corner or centroid inside.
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
    // Extra colours are dropped. One colour for several corners means a flat primitive; write and
    // split choose between flat and shaded by this count.
    ncolours = static_cast<uint16_t>(std::min(n, ncol));
    for (int i = 0; i < ncolours; ++i) colours[i] = c[i];
    // Without an extent the compare methods report no covering, and the depth sort's grid puts the
    // primitive in every cell.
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

// A kind that does not override this has no plane, and one that does not override split cannot be
// cut.
bool VpsPrim::getPlane(VpsVec3*, double*) {
    return false;
}

bool VpsPrim::split(VpsPrim&, int* count, VpsPrim**) {
    *count = 0;
    return false;
}

// The signed distance from the plane: 1 is farther from the viewer, -1 nearer, and 0 within 1e-6
// of the plane or when there is no plane. The double result still rests on products taken in
// float.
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

// The same signs as side, but measured along z at the point's place on the page. For the plane z =
// 5 and a point at z = 3 the difference is 5 - 3 = 2, which is behind. A plane seen edge-on has no
// single depth there and gives 0.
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

// Gives where a to b meets the plane, as a fraction from a: distances 1 and -3 give 1 / (1 + 3) =
// 0.25. The signs are discarded, so the caller must first make sure that the ends lie on opposite
// sides. t is left unset on false.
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
    // The plane through the point that faces the viewer: -z + z0 is 0 at the point itself. It is
    // worked out once, so later changes to the corner would not be seen.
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

// A line alone does not fix a plane, so this takes the one that also holds the line's
// perpendicular on the page: it tilts along the line but not across it. A line from (0,0,0) to
// (1,0,1) gives the normal (1, 0, -1) / sqrt(2).
bool VpsPrimLin::getPlane(VpsVec3* normal, double* offset) {
    if (!planeComputed) {
        const VpsVec3 e = verts[1] - verts[0];
        const float len = std::sqrt(e[0] * e[0] + e[1] * e[1]);
        // A line seen end-on has no direction on the page and so no plane; depthSort deletes such
        // lines.
        if ((std::fabs(e[1]) < kEps && std::fabs(e[0]) < kEps) || len < kEps) return noPlane();
        const VpsVec3 w(-e[1] / len, e[0] / len, 0);
        VpsVec3 n = cross(e, w);
        if (std::fabs(n[0]) < kEps && std::fabs(n[1]) < kEps && std::fabs(n[2]) < kEps)
            return noPlane();
        if (!normalise(n)) return noPlane();
        // Keeps the sign rule that in_front and behind depend on.
        if (n[2] > 0) n = n * -1.0f;
        // The offset is averaged over both ends, so that rounding favours neither.
        setPlane(n, -0.5 * double(dot(n, verts[0])) - 0.5 * double(dot(n, verts[1])));
    }
    if (planeValid) {
        if (normal) *normal = planeNormal;
        if (offset) *offset = planeOffset;
    }
    return planeValid;
}

// The corners of the stroke as a band on the page, drawn in at each end by 2 * halfWidth so that
// contact near the ends does not count. A line from (0,0,0) to (10,0,0) with halfWidth 0.5 gives
// (1,0.5), (1,-0.5), (9,-0.5), (9,0.5). depthSort must have set halfWidth before.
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
    // The band is cut along the diagonal from r[1] to r[3]; either half is enough.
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

// Returns 2 when the line covers the triangle q. The cheap rejections come first, then the depth
// tests both ways, and the overlap on the page last. Two lines never need an order.
int VpsPrimLin::compare(VpsPrim& q) {
    if (q.kind != kLine && q.kind != kTriangle) return 1;
    if (!hasExtent || !q.hasExtent || !extents_overlap(extent, q.extent)) return 1;
    if (q.kind != kTriangle || zmax < q.zmin || !q.hasPlane()) return 1;
    double s0, s1;
    q.side(verts[0], &s0);
    q.side(verts[1], &s1);
    // Both ends are equally far from the triangle's plane, so depth along z is used instead of the
    // distance to the plane, here and in the test of the corners below.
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
    // A line drawn exactly along an edge of the triangle fails the strict overlap test although
    // half of its stroke lies on the triangle. The width of the stroke is therefore tested against
    // that edge.
    if (!parallel) return 1;
    const int i = parallel_edge(*this, q);
    if (i < 0) return 1;
    return outline_overlaps(*this, q.verts[i], q.verts[(i + 1) % 3]) ? 2 : 1;
}

// Cuts the line where it passes through b's plane. The pieces are new and belong to the caller;
// this line is left unchanged and must be destroyed by the caller.
bool VpsPrimLin::split(VpsPrim& b, int* count, VpsPrim** pieces) {
    *count = 0;
    if (b.kind == kPoint) return false;
    double d;
    const int c0 = b.side(verts[0], &d), c1 = b.side(verts[1], &d);
    // An end on the plane, or a primitive without a plane, gives 0 and is refused here. The limits
    // on t below also refuse cuts that would leave a sliver of less than a thousandth of the
    // length, which keeps repeated cutting from going on over tiny pieces.
    if (!((c0 == 1 && c1 == -1) || (c0 == -1 && c1 == 1))) return false;
    double t;
    if (!b.splitParam(verts[0], verts[1], &t) || t < 0.001 || t > 0.999) return false;
    const float tf = float(t);
    const VpsVec3 m = verts[0] + (verts[1] - verts[0]) * tf;
    const VpsVec3 a[2] = {verts[0], m}, bb[2] = {m, verts[1]};
    // A shaded line gets the colour in between at the cut, so both pieces continue the same
    // gradient.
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
        const VpsVec3 e1 = verts[1] - verts[0], e2 = verts[2] - verts[0];
        VpsVec3 n = cross(e1, e2);
        // Degenerate when its corners lie on a line: measured against the size of its edges,
        // so that the small triangles of a fine surface keep their plane.
        const float len = std::sqrt(dot(n, n));
        const float scale = std::sqrt(dot(e1, e1)) * std::sqrt(dot(e2, e2));
        // Written as a negated comparison so that a NaN length is refused too; the second test
        // refuses an infinite one.
        if (!(len > kEps * scale) || !std::isfinite(len)) return noPlane();
        n = n / len;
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

// The counterpart of the line and point comparisons: 2 when this triangle covers q. Two triangles
// that pass through each other can give 2 both ways, and depthSort then cuts one of them.
int VpsPrimTri::compare(VpsPrim& q) {
    if (!hasExtent || !q.hasExtent || !extents_overlap(extent, q.extent)) return 1;
    // A triangle lying wholly farther back than q cannot cover it. Lines are left out because
    // their depthOffset shifts the depth to compare with; they get their own test below.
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
        // The line's far depth is shifted by its offset: with zmin 2 and depthOffset -0.5 the
        // limit is 2.5, so a triangle reaching only to 2.4 cannot cover it.
        if (zmax < q.zmin - l.depthOffset || !q.hasPlane()) return 1;
        double s0, s1;
        side(q.verts[0], &s0);
        side(q.verts[1], &s1);
        const bool parallel = std::fabs(s0 - s1) < 1e-6;
        // Covering takes both: a corner of the triangle nearer than the line's plane, and an end
        // of the line behind the triangle's plane. The offset enters the two tests with opposite
        // signs because one moves the triangle and the other the line.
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
        // The roles are swapped from VpsPrimLin::compare, but the same case is handled: a line
        // running along one of this triangle's edges.
        const int i = parallel_edge(q, *this);
        if (i < 0) return 1;
        return outline_overlaps(l, verts[i], verts[(i + 1) % 3]) ? 2 : 1;
    }
    if (q.kind == kTriangle) {
        if (!q.hasPlane()) return 1;
        // One corner of this triangle in front of q's plane, and then one corner of q behind this
        // one's plane. Neighbours in the same plane pass neither, so the tiles of a flat surface
        // are never reordered or cut.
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

// Cuts the triangle along b's plane into two or three pieces, so pieces must have room for three.
// As with lines, the caller owns them, and this triangle stays as it was.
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
        // Only an edge whose ends lie strictly on opposite sides is crossed; a corner on the plane
        // starts no crossing. A plane can cross two edges at most.
        if (!((cls[k] == 1 && cls[k1] == -1) || (cls[k] == -1 && cls[k1] == 1))) continue;
        double t;
        if (!b.splitParam(verts[k], verts[k1], &t) || t < 0.001 || t > 0.999) continue;
        const float tf = float(t);
        m[n] = verts[k] + (verts[k1] - verts[k]) * tf;
        if (ncolours == 3) cm[n] = colours[k] + (colours[k1] - colours[k]) * tf;
        edge[n++] = k;
    }
    if (n == 0) return false;
    // Renames the corners so that the first crossed edge always runs from U0 to U1, which leaves
    // few arrangements to handle below.
    const int i = edge[0];
    const VpsVec3 U0 = verts[i], U1 = verts[(i + 1) % 3], U2 = verts[(i + 2) % 3];
    const bool per_vertex = ncolours == 3;
    const VpsVec3 one = colours[0];
    const VpsVec3 c0 = per_vertex ? colours[i] : one, c1 = per_vertex ? colours[(i + 1) % 3] : one,
                  c2 = per_vertex ? colours[(i + 2) % 3] : one;
    // Builds a piece of the parent's sort: corner colours for a shaded triangle, the single colour
    // for a flat one.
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
    // With one crossing, the cut runs from it to the opposite corner, as when the plane passes
    // through U2, and makes two triangles.
    if (n == 1) {
        pieces[0] = make(M0, U1, U2, cM0, c1, c2);
        pieces[1] = make(U0, M0, U2, c0, cM0, c2);
        *count = 2;
        return true;
    }
    const VpsVec3 M1 = m[1], cM1 = per_vertex ? cm[1] : one;
    // Two crossings cut off the corner their edges share and leave a four-sided rest, which is
    // divided along a diagonal. Here the shared corner is U1 and the rest is U0, M0, M1, U2; in
    // the other branch it is U0 and the rest is U1, U2, M1, M0.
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
    // Farthest first, by zmin and then zmax; being stable, it keeps equal depths in the order they
    // were added. It compares no shapes and cuts nothing, unlike depthSort.
    std::stable_sort(items_.begin(), items_.end(), [](const VpsPrim* a, const VpsPrim* b) {
        return a->zmin < b->zmin || (a->zmin == b->zmin && a->zmax < b->zmax);
    });
}

namespace {

// The primitives waiting in a depth sort: in drawing order by their depth keys (nearest last),
// and on a grid of the page so that a primitive meets only those whose extent can overlap its
// own. A primitive is identified by its place in `items`.
class Waiting {
  public:
    struct Item {
        VpsPrim* prim;
        uint64_t seq;   // order among equal keys: later arrivals after earlier ones
        bool alive;     // not yet drawn or destroyed
        bool waiting;   // in the order (not the head)
        // The last candidates call that looked at this item, so one lying in several cells is
        // reported once.
        uint32_t stamp;
    };
    struct Key {
        float zmin, zmax;
        uint64_t seq;
        uint32_t id;
        bool operator<(const Key& o) const {
            if (zmin != o.zmin) return zmin < o.zmin;
            if (zmax != o.zmax) return zmax < o.zmax;
            return seq < o.seq;
        }
        // Used by std::greater, which turns the standard heap into one with the smallest key on
        // top.
        bool operator>(const Key& o) const { return o < *this; }
    };

    // Takes over the primitives, which must already be sorted by zmin: the cell lists keep that
    // order and candidates stops scanning on the strength of it.
    explicit Waiting(const std::vector<VpsPrim*>& prims) {
        float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        bool first = true;
        for (const VpsPrim* p : prims) {
            const VpsExtent& e = p->extent;
            // The sum is not finite if any bound is infinite or NaN, so such an extent cannot
            // spoil the size of the grid.
            if (!p->hasExtent || !std::isfinite(e.xmin + e.xmax + e.ymin + e.ymax)) continue;
            x0 = first ? e.xmin : std::min(x0, e.xmin), x1 = first ? e.xmax : std::max(x1, e.xmax);
            y0 = first ? e.ymin : std::min(y0, e.ymin), y1 = first ? e.ymax : std::max(y1, e.ymax);
            first = false;
        }
        // About two primitives per cell, at most 1024 cells a side.
        side_ = static_cast<int>(std::clamp(std::sqrt(double(prims.size()) / 2.0), 1.0, 1024.0));
        x0_ = x0, y0_ = y0;
        // A page without width or height gets scale 0, which sends everything to the first column
        // or row instead of dividing by zero.
        sx_ = x1 > x0 ? float(side_) / (x1 - x0) : 0.0f;
        sy_ = y1 > y0 ? float(side_) / (y1 - y0) : 0.0f;
        const size_t ncells = size_t(side_) * size_t(side_);
        // The first primitives' cells in one block: counted, then filled.
        start_.assign(ncells + 1, 0);
        items_.reserve(prims.size() + prims.size() / 4);
        for (VpsPrim* p : prims) {
            const auto id = static_cast<uint32_t>(items_.size());
            items_.push_back({p, seq_++, true, true, 0});
            // Counts are stored one place ahead, so the running sum below turns them into starts:
            // counts 2, 0, 3 become 0, 2, 2, 5, and cell c occupies start_[c] up to start_[c + 1].
            forCells(p, [this](size_t c) { ++start_[c + 1]; });
            heap_.push_back(key(id));
        }
        for (size_t c = 0; c < ncells; ++c) start_[c + 1] += start_[c];
        ids_.resize(start_[ncells]);
        zmins_.resize(start_[ncells]);
        // In depth order within each cell (the primitives come in it): a scan for the ones
        // that start no farther back than a depth ends at the first that starts beyond it.
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t id = 0; id < items_.size(); ++id)
            forCells(items_[id].prim, [&](size_t c) {
                zmins_[fill[c]] = items_[id].prim->zmin;
                ids_[fill[c]++] = id;
            });
        first_.assign(start_.begin(), start_.end() - 1);
        std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
        waiting_ = items_.size();
    }
    ~Waiting() {
        // Items drawn or dropped are no longer alive, so nothing is deleted twice.
        for (Item& it : items_)
            if (it.alive) delete it.prim;
    }

    // A piece made by a cut: waits in depth order.
    void add(VpsPrim* p) {
        const auto id = static_cast<uint32_t>(items_.size());
        items_.push_back({p, seq_++, true, false, 0});
        // The packed cell lists have no room to grow, so pieces go into a separate map. Its lists
        // are not in depth order and are scanned in full.
        forCells(p, [this, id](size_t c) { more_[c].push_back(id); });
        putBack(id);
    }
    // Takes the first in drawing order out of the order.
    uint32_t popFirst() {
        // Must not be called when empty() is true: the loop ends only on finding a waiting item.
        for (;;) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
            const Key k = heap_.back();
            heap_.pop_back();
            Item& it = items_[k.id];
            if (!it.waiting || it.seq != k.seq) continue;  // taken out or put back since
            it.waiting = false;
            --waiting_;
            return k.id;
        }
    }
    // Back into the order after the ones of equal keys.
    void putBack(uint32_t id) {
        Item& it = items_[id];
        // A fresh number places the item behind its equals and also marks any older heap entry for
        // it as out of date.
        it.seq = seq_++;
        it.waiting = true;
        ++waiting_;
        heap_.push_back(key(id));
        std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
    }
    void takeOut(uint32_t id) {
        // The heap entry stays behind; popFirst skips it later, which is cheaper than searching
        // the heap for it. The item must be waiting, or the count goes wrong.
        items_[id].waiting = false;
        --waiting_;
    }
    // Destroys a primitive that left the sort (cut into pieces, or the sort was stopped).
    void drop(uint32_t id) {
        if (items_[id].waiting) takeOut(id);
        items_[id].alive = false;
        delete items_[id].prim;
        items_[id].prim = nullptr;
    }
    // Leaves the sort, drawn: no longer a candidate, and no longer owned here.
    void emit(uint32_t id) {
        items_[id].alive = false;
        items_[id].prim = nullptr;
    }
    bool empty() const { return waiting_ == 0; }
    size_t waiting() const { return waiting_; }
    VpsPrim* prim(uint32_t id) const { return items_[id].prim; }
    // Leaves out the head, which is not waiting; the caller drops that itself.
    void dropAll() {
        for (uint32_t id = 0; id < items_.size(); ++id)
            if (items_[id].waiting) drop(id);
        heap_.clear();
    }

    // The waiting primitives whose extent may overlap the head's and that start no farther
    // back than `reach`, in drawing order.
    void candidates(uint32_t head, float reach, std::vector<Key>* out) {
        out->clear();
        ++stamp_;
        items_[head].stamp = stamp_;
        auto visit = [&](uint32_t id) {
            Item& it = items_[id];
            // Tested before prim is used, since prim is null once an item was drawn or dropped.
            if (!it.waiting || it.stamp == stamp_) return;
            it.stamp = stamp_;
            if (it.prim->zmin <= reach) out->push_back(key(id));
        };
        forCells(items_[head].prim, [&](size_t c) {
            uint32_t i = first_[c];
            // Only items gone for good are skipped permanently. One merely out of the order, such
            // as the head, may be put back, so the start must not move past it.
            const uint32_t end = start_[c + 1];
            while (i < end && !items_[ids_[i]].alive) ++i;  // drawn or cut: gone for good
            first_[c] = i;
            // The copied depths allow the scan to stop without touching the primitives, some of
            // which may be deleted by now.
            for (; i < end && zmins_[i] <= reach; ++i) visit(ids_[i]);
            if (!more_.empty()) {
                const auto m = more_.find(c);
                if (m != more_.end())
                    for (uint32_t id : m->second) visit(id);
            }
        });
        std::sort(out->begin(), out->end());
    }

  private:
    Key key(uint32_t id) const {
        const Item& it = items_[id];
        return {it.prim->zmin, it.prim->zmax, it.seq, id};
    }
    // Calls f for each cell the extent touches. Values outside the grid are pushed to the border
    // cells, and the mapping never reverses an order, so two overlapping extents always share a
    // cell.
    template <typename F>
    void forCells(const VpsPrim* p, F f) const {
        auto cell = [this](float v, float o, float s) {
            const float x = (v - o) * s;
            // Also sends NaN to cell 0; the upper bound is checked before the cast, since
            // converting too large a float to int is undefined.
            if (!(x > 0)) return 0;
            return x >= float(side_ - 1) ? side_ - 1 : static_cast<int>(x);
        };
        int c0 = 0, c1 = side_ - 1, r0 = 0, r1 = side_ - 1;
        if (p->hasExtent) {
            c0 = cell(p->extent.xmin, x0_, sx_), c1 = cell(p->extent.xmax, x0_, sx_);
            r0 = cell(p->extent.ymin, y0_, sy_), r1 = cell(p->extent.ymax, y0_, sy_);
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) f(size_t(r) * size_t(side_) + size_t(c));
    }

    std::vector<Item> items_;
    std::vector<Key> heap_;  // a min-heap of the order; entries of items moved since are stale
    // Counted apart from heap_, whose size includes stale entries.
    size_t waiting_ = 0;
    std::vector<uint32_t> start_, ids_;  // cells of the first primitives, in depth order
    std::vector<float> zmins_;           // their zmin, beside them
    std::vector<uint32_t> first_;        // per cell: where its primitives still in the sort start
    std::unordered_map<size_t, std::vector<uint32_t>> more_;  // cells of the pieces
    int side_ = 1;
    float x0_ = 0, y0_ = 0, sx_ = 0, sy_ = 0;
    uint64_t seq_ = 0;
    uint32_t stamp_ = 0;
};

}  // namespace

// Puts the page in drawing order, farthest first, cutting primitives where no order exists. Those
// without a plane are deleted. Returns false when stopped by the user interface's flag: items_
// then holds only what was already placed, and the rest is destroyed.
bool VpsPrimArray::depthSort(const VpsPS& ps) {
    // The largest lift of a line toward the viewer: a line may need to follow a triangle that
    // lies up to this much nearer than the line's own depth.
    float max_lift = 0;
    std::vector<VpsPrim*> kept;
    kept.reserve(items_.size());
    for (VpsPrim* p : items_) {
        if (!p->hasPlane()) {
            delete p;
            continue;
        }
        if (p->kind == VpsPrim::kLine) {
            auto* l = static_cast<VpsPrimLin*>(p);
            // Must come before any comparison, since the outline test uses halfWidth, and before
            // depthOffset is read for max_lift.
            l->setHalfWidth(ps);
            max_lift = std::max(max_lift, std::fabs(l->depthOffset));
        }
        kept.push_back(p);
    }
    // From here items_ collects the result; the primitives belong to kept, and then to the Waiting
    // object until each is drawn.
    items_.clear();
    std::stable_sort(kept.begin(), kept.end(), [](const VpsPrim* a, const VpsPrim* b) {
        return a->zmin < b->zmin || (a->zmin == b->zmin && a->zmax < b->zmax);
    });
    Waiting w(kept);
    kept.clear();
    kept.shrink_to_fit();
    int pass = 1;
    uint64_t steps = 0;
    bool stopped = false;
    bool have_head = false;
    uint32_t head = 0;
    std::vector<Waiting::Key> around;
    // The head is the next to draw unless a waiting primitive that it covers must come first:
    // that one becomes the head (and the old head waits again in depth order), or, when the two
    // cover each other, one is cut by the other's plane and its pieces wait in its place.
    while (have_head || !w.empty()) {
        // Checked once every 1024 steps, the first included. The percentage can fall, because
        // cutting adds primitives that still have to be placed.
        if (steps % 1024 == 0) {
            const auto remaining = static_cast<uint32_t>(w.waiting() + (have_head ? 1 : 0));
            const auto done = static_cast<uint32_t>(items_.size());
            const float total = float(done) + float(remaining);
            const int percent = total > 0 ? static_cast<int>(100.0f * float(done) / total) : 0;
            int flag = 0;
            OMstatus_check(percent, "depth sorting", &flag);
            if (flag) {
                if (have_head) w.drop(head);
                w.dropAll();
                stopped = true;
                break;
            }
        }
        ++steps;
        if (!have_head) {
            head = w.popFirst();
            have_head = true;
        }
        VpsPrim* P = w.prim(head);
        bool restart = false;
        // A primitive starting nearer than this cannot be covered by the head, even after the lift
        // of a line.
        w.candidates(head, P->zmax + max_lift, &around);
        for (const Waiting::Key& k : around) {
            VpsPrim* Q = w.prim(k.id);
            if (P->compare(*Q) != 2) continue;
            // The mark stops endless rounds. If A covers B, B covers C and C covers A, the head
            // passes from A to B, C and back to A; B is then already marked in this pass, so B is
            // cut rather than made head again.
            if (Q->passMark != pass && Q->compare(*P) != 2) {
                w.takeOut(k.id);
                w.putBack(head);
                head = k.id;
                if (Q->kind != VpsPrim::kPoint && Q->kind != VpsPrim::kText) Q->passMark = pass;
                restart = true;
                break;
            }
            VpsPrim* pieces[3];
            int count = 0;
            uint32_t cut;
            VpsPrim* parent;
            // The covered primitive is cut first if it can be; the head then stays and meets the
            // pieces in the next round. Otherwise the head is cut and a new one is taken. If
            // neither can be cut, the pair is passed over and drawn in the order it has.
            if (Q->split(*P, &count, pieces)) {
                cut = k.id, parent = Q;
                w.takeOut(cut);
            } else if (P->split(*Q, &count, pieces)) {
                cut = head, parent = P;
                have_head = false;
            } else {
                continue;
            }
            for (int i = 0; i < count; ++i) {
                VpsPrim* piece = pieces[i];
                // A piece lies in its parent's plane. Taking that over avoids working it out again
                // from a small piece, where rounding weighs more.
                piece->takePlaneOf(*parent);
                if (piece->kind == VpsPrim::kLine) {
                    auto* l = static_cast<VpsPrimLin*>(piece);
                    l->setHalfWidth(ps);
                    // Set after setHalfWidth, so the parent's value is the one that stays.
                    l->depthOffset = static_cast<VpsPrimLin*>(parent)->depthOffset;
                }
                w.add(piece);
            }
            // Only now, because the pieces still needed the parent's plane and offset.
            w.drop(cut);
            // A new pass makes all marks out of date, so primitives may be moved forward again now
            // that the arrangement has changed.
            ++pass;
            restart = true;
            break;
        }
        if (restart) continue;
        // No candidate has to come before the head, so it is drawn next and ownership returns to
        // the array.
        items_.push_back(P);
        w.emit(head);
        have_head = false;
        ++pass;
    }
    OMstatus_check(100, "depth sorting", nullptr);
    return !stopped;
}
