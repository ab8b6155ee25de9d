// Polyhedra into polytriangles: ear-clipped triangulation, strips through the strip builder,
// and the wireframe of the polygon edges as polylines and disjoint segments.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/err.h"
#include "src/geom/geom_graph.h"
#include "src/geom/geom_internal.h"
#include "src/geom/geom_obj.h"

using namespace geom_detail;

namespace {

// Absolute floor, not scaled to the coordinates. GEOMtriangulate_polygon compares it with values
// that measure twice an area: the length of the summed normal and the product of a corner.
constexpr double kTiny = 1e-20;

// ---- wireframe ----

// Open-addressing map of unordered vertex pairs (compact indices) to edge ids.
class PairIds {
  public:
    // The table does not grow, so expected must be an upper bound on the distinct pairs. The size
    // is the first power of two from 16 up that reaches twice expected (20 pairs give 64 slots).
    // Being a power of two lets the mask wrap the probe, and the slots left empty are what ends
    // the search in id().
    explicit PairIds(size_t expected) {
        size_t n = 16;
        while (n < 2 * expected) n <<= 1;
        // UINT64_MAX marks an empty slot. A real key would need both halves to be 0xFFFFFFFF,
        // which cannot happen as long as the two indices differ; each_edge skips edges from a
        // vertex to itself.
        keys_.assign(n, UINT64_MAX);
        ids_.assign(n, -1);
        mask_ = n - 1;
    }
    // Ids are handed out densely from 0 in the order pairs are first seen, so they can index a
    // plain array. The swap makes both directions one key: (7, 3) and (3, 7) both become
    // 0x0000000300000007.
    int64_t id(uint32_t a, uint32_t b) {
        if (a > b) std::swap(a, b);
        const uint64_t key = (uint64_t(a) << 32) | b;
        uint64_t h = key * 0x9E3779B97F4A7C15ull;
        // The low half of the product depends on b alone, and the mask keeps low bits. Folding the
        // high bits down keeps pairs that share b from all starting at one slot.
        h ^= h >> 29;
        for (size_t s = static_cast<size_t>(h) & mask_;; s = (s + 1) & mask_) {
            if (keys_[s] == key) return ids_[s];
            if (keys_[s] == UINT64_MAX) {
                keys_[s] = key;
                return ids_[s] = next_++;
            }
        }
    }
    int64_t count() const { return next_; }

  private:
    std::vector<uint64_t> keys_;
    std::vector<int64_t> ids_;
    size_t mask_ = 0;
    int64_t next_ = 0;
};

// Half of an edge as seen from one endpoint. Both halves carry the same edge id, and so do the
// repeats added by other polygons, so marking that id once retires them together.
struct Adj {
    uint32_t nb;   // compact index of the neighbour
    int64_t face;  // polygon number through which it was added
    int64_t edge;  // id of the undirected edge
};

class ListOut {
  public:
    explicit ListOut(const char* message) : message_(message) {}
    void push(int64_t v) { v_.push_back(v); }
    // The caller owns the returned malloc block and releases it with free. One spare word is
    // allocated, so the request is not 0 bytes even for an empty list.
    int64_t* take() {
        auto* p = static_cast<int64_t*>(std::malloc((v_.size() + 1) * sizeof(int64_t)));
        if (!p) GEOMfatal("%s", message_);
        std::memcpy(p, v_.data(), v_.size() * sizeof(int64_t));
        return p;
    }

  private:
    const char* message_;
    std::vector<int64_t> v_;
};

// ---- ear clipping ----

struct Ring {
    // Circular links between 0-based positions in the polygon. Clipping only relinks the
    // neighbours; the arrays keep their size, and a clipped position keeps its own old links,
    // which GEOMtriangulate_polygon still reads right after the clip.
    std::vector<int64_t> prev, next;
    std::vector<double> e;  // cross product of the corner along the normal
    // Nonzero while e matches the current neighbours; clip() resets it for the two corners whose
    // neighbour changed.
    std::vector<char> fresh;
};

}  // namespace

// Walks the distinct polygon edges into paths. Each run in *edges is a count and its 1-based
// vertex numbers; one negative run may follow with vertex pairs, then 0. *faces runs in parallel
// with one polygon number per segment. A lone quadrilateral 1 2 3 4 gives edges -8, 1 4, 4 3, 3 2,
// 2 1, 0 and faces -4, 1 1 1 1, 0. The caller frees both arrays.
void GEOMcvt_ph(const int64_t* plist, int64_t** edges, int64_t** faces) {
    if (edges) *edges = nullptr;
    if (faces) *faces = nullptr;
    if (!plist || !edges) return;
    try {
        // Vertex numbers present, in ascending order; polygons naming a number below 1 have no
        // vertex to walk from and are left out.
        std::vector<int64_t> ids;
        // The polygons are scanned three times, once for ids and twice through each_edge; this
        // flag limits the report to one per call.
        bool told = false;
        const auto usable = [&](int64_t at) {
            for (int64_t i = 1; i <= plist[at]; ++i)
                if (plist[at + i] < 1) {
                    if (!told)
                        GEOMerror("GEOMcvt_ph: polygon names the vertex %lld: left out",
                                  static_cast<long long>(plist[at + i]));
                    told = true;
                    return false;
                }
            return true;
        };
        for (int64_t at = 0; plist[at] > 0; at += plist[at] + 1)
            if (usable(at))
                for (int64_t i = 1; i <= plist[at]; ++i) ids.push_back(plist[at + i]);
        // Sorted and without duplicates, so the position of a vertex number is its compact index
        // and the arrays below depend on the vertices in use, not on the largest number. Numbers
        // 5, 9, 700 become 0, 1, 2.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const auto compact = [&](int64_t v) {
            return static_cast<uint32_t>(std::lower_bound(ids.begin(), ids.end(), v) - ids.begin());
        };
        const size_t nv = ids.size();
        // Neighbours of every vertex in the order they were added (both directions per edge).
        std::vector<int64_t> count(nv + 1, 0);
        int64_t pairs = 0;
        const auto each_edge = [&](auto fn) {
            int64_t number = 0;
            for (int64_t at = 0; plist[at] > 0; at += plist[at] + 1) {
                // Counted before the polygon is judged, so that one left out still uses up its
                // number and the face numbers keep matching the positions in plist.
                ++number;
                if (!usable(at)) continue;
                const int64_t k = plist[at];
                for (int64_t i = 0; i < k; ++i) {
                    const int64_t a = plist[at + 1 + i], b = plist[at + 1 + (i + 1) % k];
                    if (a != b) fn(compact(a), compact(b), number);
                }
            }
        };
        // First pass: the degree of v goes into count[v + 1]. An edge shared by two polygons is
        // counted twice here, so pairs is an upper bound on the distinct edges, as PairIds
        // requires.
        each_edge([&](uint32_t a, uint32_t b, int64_t) { ++count[a + 1], ++count[b + 1], ++pairs; });
        // Running sums turn degrees into block starts: degrees 2, 3, 1 give 0, 2, 5, 6, so the
        // neighbours of vertex 1 occupy adj[2] to adj[4].
        for (size_t v = 0; v < nv; ++v) count[v + 1] += count[v];
        std::vector<Adj> adj(static_cast<size_t>(count[nv]));
        std::vector<int64_t> top(count.begin(), count.end() - 1);  // fill cursor, then live end
        PairIds pair_ids(static_cast<size_t>(pairs));
        // Second pass, over the same edges in the same order. Afterwards top[v] stands at the end
        // of the block of v, and from there it only moves down.
        each_edge([&](uint32_t a, uint32_t b, int64_t face) {
            const int64_t e = pair_ids.id(a, b);
            adj[top[a]++] = {b, face, e};
            adj[top[b]++] = {a, face, e};
        });
        std::vector<char> dead(static_cast<size_t>(pair_ids.count()), 0);
        // The most recently added neighbour still joined to v, or null.
        const auto live = [&](uint32_t v) -> const Adj* {
            while (top[v] > count[v] && dead[adj[top[v] - 1].edge]) --top[v];
            // Used entries were popped for good just before this, so the searching over the whole
            // walk costs no more than the size of adj. For a shared edge the entry of the later
            // polygon lies on top, and that polygon is the one reported.
            return top[v] > count[v] ? &adj[top[v] - 1] : nullptr;
        };
        ListOut vout("malloc fail allocating vertex ptrs in GRAPH");
        ListOut fout("malloc fail allocating face ptrs in GRAPH");
        struct Saved {
            std::vector<int64_t> verts, faces;
        };
        std::vector<Saved> saved;  // oldest first
        int64_t segments = 0;
        std::vector<int64_t> path, pfaces;
        for (uint32_t v = 0; v < nv; ++v) {
            // A path stops where no unused edge is left, so v may still have edges after one walk
            // and is started from again until it has none.
            while (live(v)) {
                path.clear(), pfaces.clear();
                uint32_t cur = v;
                while (const Adj* a = live(cur)) {
                    path.push_back(ids[cur]);
                    pfaces.push_back(a->face);
                    // Retires the edge for both endpoints and for its repeats in other polygons,
                    // so a shared edge is drawn once.
                    dead[a->edge] = 1;
                    cur = a->nb;
                }
                path.push_back(ids[cur]);
                const int64_t c = static_cast<int64_t>(path.size());
                // Paths of up to 16 vertices are broken into separate segments and held back,
                // since they share a single run at the end; a path of 5 vertices adds 4 segments.
                // Longer ones are written at once as polylines.
                if (c <= 16) {
                    saved.push_back({path, pfaces});
                    segments += c - 1;
                } else {
                    vout.push(c);
                    for (int64_t x : path) vout.push(x);
                    fout.push(c - 1);
                    for (int64_t f : pfaces) fout.push(f);
                }
            }
        }
        // The run is left out when there are no segments, because a count of 0 would read as the
        // end of the list.
        if (segments > 0) {
            vout.push(-2 * segments);
            fout.push(-segments);
            // Both lists are filled inside this one loop, so the newest-first order is the same
            // for vertex pairs and faces.
            for (auto s = saved.rbegin(); s != saved.rend(); ++s) {
                for (size_t i = 0; i + 1 < s->verts.size(); ++i) {
                    vout.push(s->verts[i]);
                    vout.push(s->verts[i + 1]);
                }
                for (int64_t f : s->faces) fout.push(f);
            }
        }
        vout.push(0);
        fout.push(0);
        *edges = vout.take();
        if (faces) *faces = fout.take();
    } catch (const std::bad_alloc&) {
        GEOMfatal("unable to allocate mem in GEOMcvt_ph");
    }
}

// ---- triangulation ----

int64_t GEOMtriangulate_polygon(const float* verts, int64_t nverts, const int64_t* polygon,
                                int64_t* out) {
    // Writes the triangles as a polygon list and returns the words written, not counting the
    // closing 0. For k of 4 or more, out needs 4k - 8 words plus that 0: k - 2 triangles of 4
    // words each. The convex quadrilateral 1 2 3 4 gives 3 1 2 4, 3 2 3 4, 0 and returns 8. Up to
    // three vertices are copied as they stand.
    const int64_t k = polygon[0];
    if (k < 4) {
        const int64_t n = std::max<int64_t>(k, 0) + 1;
        std::memcpy(out, polygon, static_cast<size_t>(n) * sizeof(int64_t));
        out[n] = 0;
        return n;
    }
    const int64_t* q = polygon + 1;
    for (int64_t i = 0; i < k; ++i)
        if (q[i] < 1 || q[i] > nverts) {
            // An empty list and a return of 0 make the polygon vanish from the result; the
            // caller's write position simply does not advance.
            out[0] = 0;
            return 0;
        }
    const auto P = [&](int64_t i) { return verts + 3 * (q[i] - 1); };
    // Normal of the fan from the first vertex.
    double nrm[3] = {0, 0, 0};
    // Summing signed cross products also works for concave outlines, where fan triangles outside
    // the shape cancel. The sum has twice the polygon's area as its length: a unit square gives 1
    // + 1 = 2.
    for (int64_t i = 1; i + 1 < k; ++i) {
        double a[3], b[3];
        for (int c = 0; c < 3; ++c) {
            a[c] = double(P(i)[c]) - P(0)[c];
            b[c] = double(P(i + 1)[c]) - P(0)[c];
        }
        nrm[0] += a[1] * b[2] - a[2] * b[1];
        nrm[1] += a[2] * b[0] - a[0] * b[2];
        nrm[2] += a[0] * b[1] - a[1] * b[0];
    }
    const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
    if (len < kTiny) {
        out[0] = 0;
        return 0;
    }
    for (double& c : nrm) c /= len;
    // Dropping the axis with the largest normal component keeps the projected outline from
    // collapsing to a line. For the normal (0, 0, 1) drop is 2 and the plane is x, y.
    int drop = 0;
    for (int c = 1; c < 3; ++c)
        if (std::fabs(nrm[c]) > std::fabs(nrm[drop])) drop = c;
    const int ax = (drop + 1) % 3, ay = (drop + 2) % 3;  // (y, z), (z, x) or (x, y)

    Ring r;
    r.prev.resize(k), r.next.resize(k), r.e.resize(k), r.fresh.assign(k, 0);
    for (int64_t i = 0; i < k; ++i) r.prev[i] = (i + k - 1) % k, r.next[i] = (i + 1) % k;
    const auto corner = [&](int64_t v) {
        if (!r.fresh[v]) {
            const float* V = P(v);
            const float* A = P(r.prev[v]);
            const float* B = P(r.next[v]);
            const double b[3] = {double(B[0]) - V[0], double(B[1]) - V[1], double(B[2]) - V[2]};
            const double a[3] = {double(A[0]) - V[0], double(A[1]) - V[1], double(A[2]) - V[2]};
            const double x[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2],
                                 b[0] * a[1] - b[1] * a[0]};
            // Positive at a convex corner, negative at a reflex one, whatever way the polygon
            // winds, because the normal follows its winding. In the counter-clockwise unit square
            // the corner (1, 0) has b = (0, 1) and a = (-1, 0), giving 1.
            r.e[v] = x[0] * nrm[0] + x[1] * nrm[1] + x[2] * nrm[2];
            r.fresh[v] = 1;
        }
        return r.e[v];
    };
    const auto same = [&](int64_t i, int64_t j) {
        const float* a = P(i);
        const float* b = P(j);
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    // Whether no other vertex of the polygon lies in the triangle A V B. A vertex at the place
    // of a corner does not count: a polygon that touches itself at a point has one.
    const auto empty_triangle = [&](int64_t v) {
        const int64_t a = r.prev[v], b = r.next[v];
        const float* V = P(v);
        const double ax2 = double(P(a)[ax]) - V[ax], ay2 = double(P(a)[ay]) - V[ay];
        const double bx2 = double(P(b)[ax]) - V[ax], by2 = double(P(b)[ay]) - V[ay];
        const double det = ax2 * by2 - ay2 * bx2;
        if (det == 0) return true;
        // Runs over all k positions, so corners already clipped away still block an ear.
        for (int64_t j = 0; j < k; ++j) {
            if (j == a || j == v || j == b || same(j, a) || same(j, v) || same(j, b)) continue;
            const double qx = double(P(j)[ax]) - V[ax], qy = double(P(j)[ay]) - V[ay];
            // Solves q = u * A + w * B relative to V. Dividing by det cancels the sign of the
            // projection, so either orientation works. Points on the sides VA and VB count as
            // inside; points on AB, where u + w is 1, do not.
            const double u = (qx * by2 - qy * bx2) / det;
            const double w = (ax2 * qy - ay2 * qx) / det;
            if (u >= 0 && w >= 0 && u <= 1 && w <= 1 && u + w < 1) return false;
        }
        return true;
    };
    int64_t n = 0;
    const auto clip = [&](int64_t v, bool write) {
        const int64_t a = r.prev[v], b = r.next[v];
        if (write) {
            // The order v, next, previous is a rotation of previous, v, next, so the triangle
            // keeps the winding of the polygon.
            out[n++] = 3;
            out[n++] = q[v];
            out[n++] = q[b];
            out[n++] = q[a];
        }
        r.next[a] = b;
        r.prev[b] = a;
        r.fresh[a] = r.fresh[b] = 0;
    };
    int64_t remaining = k;
    int64_t v = 0, last = 0;
    int64_t since_clip = 0;
    // Ends because each clip removes one corner, and a clip is forced after a full lap without an
    // ear or once k * k corners have been examined.
    for (int64_t step = 0; remaining > 3; ++step) {
        last = v;
        const double e = corner(v);
        bool ear = false;
        // A corner with a positive product below kTiny is taken without the containment test; a
        // reflex or straight one is not an ear.
        if (e > 0) ear = e < kTiny || empty_triangle(v);
        if (ear) {
            clip(v, true);
            --remaining;
            since_clip = 0;
            // Still valid after the clip, since clip() leaves the links of v itself alone.
            v = r.next[v];
            continue;
        }
        v = r.next[v];
        if (++since_clip < remaining && step < k * k) continue;
        // A whole lap without an ear: the rest of the ring is not a simple planar polygon (it
        // bends out of its plane, crosses itself or folds back on a line). Clip the corner that
        // bulges most along the normal; a corner without area goes without a triangle; failing
        // both, any corner, so that every polygon ends as triangles.
        int64_t best = -1, flat = -1;
        int64_t x = v;
        for (int64_t t = 0; t < remaining; ++t, x = r.next[x]) {
            const double ex = corner(x);
            if (ex > 0 && (best < 0 || ex > r.e[best])) best = x;
            if (flat < 0 && std::fabs(ex) < kTiny) flat = x;
        }
        if (best >= 0)
            clip(best, true), v = r.next[best];
        else if (flat >= 0)
            clip(flat, false), v = r.next[flat];
        else
            clip(v, true), v = r.next[v];
        --remaining;
        since_clip = 0;
        // v is already the successor of the clipped corner. Setting last to its predecessor makes
        // r.next[last] below yield v, as it does after an ordinary ear.
        last = r.prev[v];
    }
    // The remaining ring from the successor of the last vertex examined.
    const int64_t start = r.next[last];
    // Here remaining is 3, so the rest of the ring is the last triangle.
    out[n++] = remaining;
    for (int64_t t = 0, x = start; t < remaining; ++t, x = r.next[x]) out[n++] = q[x];
    out[n] = 0;
    return n;
}

int64_t* GEOMtriangulate_polyh(const GEOMobj* obj, int64_t** source) {
    if (source) *source = nullptr;
    if (!obj || obj->type != GEOM_POLYHEDRON) {
        GEOMerror("can only triangulate polyhedron type objects");
        return nullptr;
    }
    const GEOMplist& pl = obj->polyh.ptlist;
    const int64_t* w = pl.l;
    // Room for the worst case of every polygon: 4k - 8 words for k of 4 or more (its ears), k + 1
    // for a copied polygon, and the closing 0.
    int64_t room = 1, polys_out = 0;
    if (w)
        for (int64_t at = 0; w[at] > 0; at += w[at] + 1) {
            const int64_t k = w[at];
            // The sum starts at 1 for the closing 0. A triangle and a pentagon need 1 + 4 + 12 =
            // 17 words and give at most 1 + 3 = 4 polygons.
            room += k < 4 ? k + 1 : 4 * k - 8;
            polys_out += k < 4 ? 1 : k - 2;
        }
    const char* msg = "can't allocate new plist";
    auto* out = static_cast<int64_t*>(GEOM_MALLOC(bytes_of(room + 1, sizeof(int64_t), msg), msg));
    int64_t* src = nullptr;
    if (source) src = static_cast<int64_t*>(GEOM_MALLOC(bytes_of(polys_out + 1, sizeof(int64_t), msg), msg));
    int64_t n = 0, made = 0, number = 0;
    if (w)
        for (int64_t at = 0; w[at] > 0; at += w[at] + 1) {
            ++number;
            const int64_t k = w[at];
            // The 0 that closes each polygon's output lies at out + n after the advance, so the
            // next polygon overwrites it.
            const int64_t wrote = GEOMtriangulate_polygon(obj->polyh.verts.l, obj->polyh.verts.n,
                                                          w + at, out + n);
            if (wrote > 4 * k - 8)
                ERRprint(2, "YOW:%lld sided polygon has too many tris (%lld)\n",
                         static_cast<long long>(k), static_cast<long long>(wrote));
            if (src)
                for (int64_t t = 0; t < wrote; t += out[n + t] + 1) src[made++] = number;
            n += wrote;
        }
    out[n] = 0;
    if (source) *source = src;
    // Both arrays now belong to the caller.
    return out;
}

void GEOMtriangulate_obj(GEOMobj* obj) {
    if (!obj || obj->type != GEOM_POLYHEDRON) return;
    GEOMpolyh& p = obj->polyh;
    if (p.ptlist.npolys == 0 || p.ptlist.nrefs == 0) return;
    int64_t* source = nullptr;
    // Triangulates from the old list, so this has to precede clearing it. The source numbers are
    // requested only when there is primitive data to carry over.
    int64_t* tri = GEOMtriangulate_polyh(obj, (obj->data & GEOM_PRIM_DATA) ? &source : nullptr);
    if (!tri) return;
    GEOMclear_plist(&p.ptlist);
    // The ownership flag hands tri to the object, so it is not freed here.
    GEOMinit_plist64(&p.ptlist, tri, 0, 1);
    // Each triangle keeps the value of the polygon it came from.
    if (source) {
        const int64_t m = p.ptlist.npolys;
        auto* pd = static_cast<int32_t*>(GEOM_MALLOC(bytes_of(m, sizeof(int32_t), "can't allocate new plist"),
                                                     "can't allocate new plist"));
        // The source numbers are 1-based, so a triangle from polygon 2 takes entry 1. Polygons
        // beyond the end of the old data give 0. The old list is cleared only after this loop has
        // read it.
        for (int64_t i = 0; i < m; ++i)
            pd[i] = source[i] - 1 < p.pdata.n ? p.pdata.l[source[i] - 1] : 0;
        clear(&p.pdata);
        init(&p.pdata, pd, m, 1, "can't allocate new plist");
        std::free(source);
    }
}

// Compacts the polygon list in place and returns the number kept. With 4 vertices, the polygons 1
// 2 3, 2 9 4, 1 3 4 lose the second: the third moves from word 8 to word 4, npolys is 2, nrefs 6,
// and primitive data 10, 20, 30 becomes 10, 30.
int64_t GEOMdrop_bad_polygons(GEOMobj* obj) {
    if (!obj || obj->type != GEOM_POLYHEDRON) return 0;
    GEOMpolyh& p = obj->polyh;
    int64_t* w = p.ptlist.l;
    if (!w) return 0;
    const int64_t nv = p.verts.n;
    int64_t to = 0, kept = 0, refs = 0, number = 0, dropped = 0;
    int64_t first_bad = 0;
    const bool pdata = p.pdata.l && p.pdata.n > 0;
    for (int64_t at = 0; w[at] > 0;) {
        // Read before the move, because shifting a polygon down by k words or fewer overwrites
        // w[at].
        const int64_t k = w[at];
        bool ok = true;
        for (int64_t i = 1; i <= k; ++i)
            if (w[at + i] < 1 || w[at + i] > nv) {
                if (!first_bad) first_bad = w[at + i];
                ok = false;
            }
        if (ok) {
            if (to != at) std::memmove(w + to, w + at, static_cast<size_t>(k + 1) * sizeof(int64_t));
            // kept does not exceed number, so an entry is read before anything is written over it.
            if (pdata && number < p.pdata.n) p.pdata.l[kept] = p.pdata.l[number];
            to += k + 1;
            ++kept;
            refs += k;
        } else {
            ++dropped;
        }
        ++number;
        at += k + 1;
    }
    // With nothing dropped, the list and its counts are already right and no report is due.
    if (dropped == 0) return kept;
    w[to] = 0;
    p.ptlist.npolys = kept;
    p.ptlist.nrefs = refs;
    if (pdata && p.pdata.n > kept) p.pdata.n = kept;
    GEOMerror("polyhedron%s%s: %lld of its %lld polygons name vertices it does not have (such as "
              "%lld; it has %lld): left out",
              obj->name ? " " : "", obj->name ? obj->name : "", static_cast<long long>(dropped),
              static_cast<long long>(number), static_cast<long long>(first_bad),
              static_cast<long long>(nv));
    return kept;
}

namespace {

// The lists a polyhedron hands to its polytriangle.
struct Taken {
    GEOMvert_list verts{}, normals{}, colors{};
    GEOMscalar_list uvs{};
    GEOMplist plist{};
    GEOMint_list vdata{}, pdata{};
    GEOMscalar_list vtrans{};
    // Releases the lists however the conversion returns. They are shallow copies, so the object
    // must not hold the same pointers by then.
    ~Taken() {
        clear(&verts), clear(&normals), clear(&colors), clear(&uvs);
        GEOMclear_plist(&plist);
        clear(&vdata), clear(&pdata), clear(&vtrans);
    }
};

// The values of the listed vertices; data the flags promise but the object lacks reads as
// zeros.
template <typename T>
T* gather(const int64_t* list, const T* data, int width, int64_t n, bool want) {
    // Returns a new heap array with width values per listed vertex, or null when not wanted; most
    // callers pass it on with the ownership flag. The count in list[0] may be negative, as in a
    // disjoint run, hence the absolute value.
    if (!want) return nullptr;
    if (data) return static_cast<T*>(GRAPHgather2(list, data, width, n));
    const int64_t count = std::llabs(list[0]);
    return static_cast<T*>(GEOM_CALLOC(count * width, sizeof(T), "GRAPHgather2"));
}

}  // namespace

// Turns the object into a polytriangle in place. Bit 1 of what asks for a strip, 2 for the
// wireframe; 4 selects the exhaustive strip search, 8 the fast one, with 4 winning when both are
// set. The polyhedron's own lists are released at the end, and without polygons the result has
// neither strips nor lines.
int GEOMcvt_polyh_to_polytri(GEOMobj* obj, int what) {
    if (!obj || obj->type != GEOM_POLYHEDRON) return 0;
    // Comes first because the gathers below index the vertex arrays with the numbers in the
    // polygon list.
    GEOMdrop_bad_polygons(obj);
    const uint32_t d = obj->data;
    Taken t;
    GEOMpolyh& p = obj->polyh;
    t.verts = p.verts, t.normals = p.normals, t.colors = p.colors, t.uvs = p.uvs;
    t.plist = p.ptlist, t.vdata = p.vdata, t.pdata = p.pdata, t.vtrans = p.vtrans;
    const int32_t hints = GEOMget_polygon_hints(obj);
    // t is now the owner, so the object's record has to forget the lists before clear_kind runs on
    // it.
    zero_kind(obj);
    if (!t.plist.l || t.plist.npolys == 0) what = 0;
    // Polygons that must be triangulated first are, and their triangles keep their polygon's
    // number for the primitive data.
    int64_t* tri = nullptr;
    int64_t* tri_source = nullptr;
    if ((what & 1) && (hints & GEOM_HINT_CONCAVE)) {
        // A borrowed view for the triangulation, which reads only the kind, the vertices and the
        // polygon list. Its lists still belong to t, so it must not be destroyed as an object.
        GEOMobj view{};
        view.type = GEOM_POLYHEDRON;
        view.polyh.verts = t.verts;
        view.polyh.ptlist = t.plist;
        tri = GEOMtriangulate_polyh(&view, &tri_source);
    }
    geom_detail::clear_kind(obj);
    obj->type = GEOM_POLYTRI;
    const bool pdata = (d & GEOM_PRIM_DATA) && t.pdata.l;
    const int64_t nv = t.verts.n;
    if (what & 1) {
        const int mode = (what & 4) ? GRAPH_EXHAUSTIVE : (what & 8) ? GRAPH_FAST : GRAPH_GREEDY;
        int64_t* strip = nullptr;
        int64_t* faces = nullptr;
        GRAPHconvert(tri ? tri : t.plist.l, &strip, pdata ? &faces : nullptr, mode);
        if (!strip) GEOMfatal("graph returned null list");
        const int64_t c = strip[0];
        if (c > 0) {
            // The same strip list drives every gather, which keeps normals, colours and the other
            // arrays in step with the vertices.
            auto* v = gather(strip, t.verts.l, 3, nv, true);
            auto* nr = gather(strip, t.normals.l, 3, t.normals.n, d & GEOM_NORMALS);
            auto* co = gather(strip, t.colors.l, 3, t.colors.n, d & GEOM_COLORS);
            GEOMadd_polytriangle(obj, v, nr, co, c, 1);
            const int64_t s = obj->polytri.npts - 1;
            // An index below 0 means that no strip was added, so there is nothing to attach data
            // to.
            if (s >= 0) {
                if (d & GEOM_UVS)
                    GEOMadd_polytriangle_uvs(obj, gather(strip, t.uvs.l, 2, t.uvs.n / 2, true), s, c, 1);
                else if (d & GEOM_UVWS)
                    GEOMadd_polytriangle_uvws(obj, gather(strip, t.uvs.l, 3, t.uvs.n / 3, true), s, c, 1);
                if (d & GEOM_VERTEX_DATA)
                    GEOMadd_polytriangle_vertex_data(
                        obj, gather(strip, t.vdata.l, 1, t.vdata.n, true), s, c, 1);
                if (d & GEOM_VERTEX_TRANS)
                    GEOMadd_polytriangle_vertex_trans(
                        obj, gather(strip, t.vtrans.l, 1, t.vtrans.n, true), s, c, 1);
                if (faces && c > 2) {
                    // After triangulation, faces holds triangle numbers, while the primitive data
                    // is per original polygon. With tri_source 1, 1, 2 a face number 3 becomes 2.
                    if (tri_source)
                        for (int64_t i = 1; i <= c - 2; ++i) faces[i] = tri_source[faces[i] - 1];
                    GEOMadd_polytriangle_prim_data(
                        obj, gather(faces, t.pdata.l, 1, t.pdata.n, true), s, c - 2, 1);
                }
            }
        }
        std::free(strip);
        std::free(faces);
    }
    std::free(tri);
    std::free(tri_source);
    if (what & 2) {
        int64_t* lines = nullptr;
        int64_t* faces = nullptr;
        // Works from the original polygons, not from tri, so the diagonals of the triangulation
        // are not drawn and the face numbers need no translation.
        GRAPHconvert(t.plist.l, &lines, pdata ? &faces : nullptr, GRAPH_WIRE);
        if (!lines) GEOMfatal("graph returned null line list");
        // A separate cursor, because face runs are shorter: a polyline of 17 vertices moves at by
        // 18 words but fat by 17, and 8 disjoint vertices have 4 faces.
        int64_t fat = 0;
        for (int64_t at = 0; lines[at] != 0; at += std::llabs(lines[at]) + 1) {
            const int64_t k = lines[at];
            const int64_t n = std::llabs(k);
            auto* v = gather(lines + at, t.verts.l, 3, nv, true);
            auto* co = gather(lines + at, t.colors.l, 3, t.colors.n, d & GEOM_COLORS);
            auto* vd = gather(lines + at, t.vdata.l, 1, t.vdata.n, d & GEOM_VERTEX_DATA);
            int32_t* pd = nullptr;
            int64_t npd = 0;
            if (faces) {
                npd = std::llabs(faces[fat]);
                pd = gather(faces + fat, t.pdata.l, 1, t.pdata.n, npd > 0);
                fat += npd + 1;
            }
            // A negative count marks vertex pairs, which go to the disjoint lines and need no
            // polyline index.
            if (k < 0) {
                GEOMadd_disjoint_line(obj, v, co, n, 1);
                if (vd) GEOMadd_disjoint_vertex_data(obj, vd, n, 1);
                if (pd) GEOMadd_disjoint_prim_data(obj, pd, npd, 1);
                continue;
            }
            const int64_t index = obj->polytri.npls;
            GEOMadd_polyline(obj, v, co, n, 1);
            // An unchanged count means no polyline was added, so these two arrays have no list to
            // go to and are freed here.
            if (obj->polytri.npls == index) {
                std::free(vd), std::free(pd);
                continue;
            }
            if (vd) GEOMadd_polyline_vertex_data(obj, vd, index, n, 1);
            if (pd) GEOMadd_polyline_prim_data(obj, pd, index, npd, 1);
        }
        std::free(lines);
        std::free(faces);
    }
    return 0;
}
