// Glyph placement, written once per element type behind the type dispatcher and once for all
// mesh kinds: a kind only says where its nodes are. The factors and the frame of a node are
// formed once per node and applied to every glyph vertex; everything is single precision but
// the products with the global scale, which are formed in double.
#include "src/kernels/glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/elem_store.h"
#include "src/kernels/mesh_cache.h"

using kt_kernels::element_as_float;
using kt_kernels::store_truncated;

namespace {

// A vector shorter than this is not normalised.
constexpr float kEps = 1.0e-24f;
// The status is checked when this many nodes have gone by since the last check.
constexpr int kNodesPerCheck = 256;

// Filled by position in the three entry points, so the field order has to follow their initialiser
// lists. Neighbouring fields of one type, such as scale_veclen and map_veclen, would swap without
// a compile error.
struct GlyphCall {
    int32_t glyph_veclen;
    const void* glyph_data;
    int32_t null_flag;
    int32_t scale_veclen;
    int32_t map_veclen;
    const void* scale_data;
    const void* map_data;
    int32_t orient;
    int32_t axis_scale;
    int32_t normalize;
    double scale;
    const int32_t* axis_flags;
    const float* node_xform;
    int64_t glyph_nnodes;
    int32_t glyph_nspace;
    const float* glyph_coords;
    const float* glyph_xform;
    int32_t out_nspace;
    float* out_coords;
    void* out_values;
};

// Views 16 consecutive floats as four rows of four without copying them.
const float (*as_matrix(const float* m))[4] {
    return reinterpret_cast<const float(*)[4]>(m);
}

// Up to three components of a node's value read as floats, the rest 0.
template <typename T>
void read_vector(const void* data, int32_t veclen, int64_t n, float* v) {
    // The stride is the full veclen even though at most three components are read, so a node with
    // six components still starts at n * 6.
    const T* p = static_cast<const T*>(data) + n * veclen;
    v[0] = v[1] = v[2] = 0.0f;
    for (int c = 0; c < std::min(veclen, 3); ++c) v[c] = element_as_float(p[c]);
}

float length3(const float* v) {
    return std::sqrt(v[2] * v[2] + v[1] * v[1] + v[0] * v[0]);
}

// Holds the per-node work for one element type. The mesh loops hand node() a position, and every
// path through it writes all glyph_nnodes coordinates and values of that node, so the output has
// no gaps unless a loop stops early.
template <typename T>
class Placer {
  public:
    Placer(const GlyphCall& a, T null_value) : a_(a), null_value_(null_value) {}

    // Places the copies of node n at P (three floats, the mesh's position of the node).
    void node(int64_t n, float* P) const {
        const GlyphCall& a = a_;
        // P is overwritten in the caller's buffer, so the copies collapsed below also land on the
        // transformed position. The node matrix acts on P alone and leaves the glyph's shape
        // untouched.
        if (a.node_xform) MATvec3_mat4_multiply(P, as_matrix(a.node_xform), P);
        const T* g = static_cast<const T*>(a.glyph_data) + n * a.glyph_veclen;
        // A node is null when all its components equal the null value; one valid component is
        // enough to draw it. The comparison is made in T, before any rounding to float. The lower
        // bound of 1 matters because all_of over an empty range is true.
        if (a.null_flag && std::all_of(g, g + std::max(a.glyph_veclen, 1),
                                       [&](T v) { return v == null_value_; })) {
            // The first map component is passed on as stored, even for a map vector, so no length
            // is formed from null components.
            const T first = static_cast<const T*>(a.map_data)[n * a.map_veclen];
            collapse(n, P, first);
            return;
        }
        float V[3];
        read_vector<T>(a.glyph_data, a.glyph_veclen, n, V);
        // For one component m is the magnitude and sigma keeps the sign: data of -2 gives m = 2
        // and sigma = -2. With scale 0.5 and the glyph data as scale data, s becomes -1 and
        // mirrors the glyph on the flagged axes.
        const float m = a.glyph_veclen == 1 ? std::fabs(V[0]) : length3(V);
        const float sigma = a.glyph_veclen == 1 ? V[0] : m;
        const T value = map_value(n, sigma);
        // Data near zero shrinks the glyph to a point, even when the size would come from another
        // array. With normalize the node goes on and gets a glyph of full size. The value is
        // formed beforehand, so the point still carries its mapped value.
        if (m < kEps && !a.normalize) {
            collapse(n, P, value);
            return;
        }

        float S[3] = {0, 0, 0};
        float s = 0.0f;
        // Each axis gets its own factor here, and scale_data is not read. V = (3, 0, 4) with scale
        // 2 gives S = (6, 0, 8), or (1.2, 0, 1.6) when normalised. One-component data leaves S[1]
        // and S[2] at 0, which flattens those axes where flagged.
        if (a.axis_scale) {
            float D[3] = {V[0], V[1], V[2]};
            if (a.normalize) {
                if (m >= kEps) {
                    const float inv = 1.0f / m;
                    for (float& d : D) d *= inv;
                } else {
                    // A vector too short to divide by its length is replaced by the unit x axis,
                    // which avoids a division by zero.
                    D[0] = 1.0f;
                    D[1] = D[2] = 0.0f;
                }
            }
            for (int c = 0; c < 3; ++c)
                S[c] = static_cast<float>(static_cast<double>(D[c]) * a.scale);
        } else if (a.normalize) {
            // Every node gets the same size; neither the scale data nor the vector's length has a
            // say.
            s = static_cast<float>(a.scale);
        } else if (a.scale_data == a.glyph_data) {
            // The arrays are compared by address, not content. When they are the same, the length
            // or signed value already formed is reused and scale_veclen is ignored.
            s = static_cast<float>(static_cast<double>(sigma) * a.scale);
        } else if (a.scale_veclen == 1) {
            // A single scale component keeps its sign and can mirror the glyph, while the length
            // taken for a scale vector below is never negative.
            const float w = element_as_float(static_cast<const T*>(a.scale_data)[n]);
            s = static_cast<float>(static_cast<double>(w) * a.scale);
        } else {
            float W[3];
            read_vector<T>(a.scale_data, a.scale_veclen, n, W);
            s = static_cast<float>(static_cast<double>(length3(W)) * a.scale);
        }

        // One component gives no direction to turn to. A short vector that got here through
        // normalize keeps the identity frame, so its glyph stays unturned.
        const bool turn = a.orient && a.glyph_veclen > 1;
        float frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (turn && m >= kEps) {
            const float inv = 1.0f / m;
            const float u[3] = {V[0] * inv, V[1] * inv, V[2] * inv};
            // x is the cross product of u and the z axis, hence perpendicular to u. It vanishes
            // when u lies along z; the cross product with the y axis then takes its place, which
            // cannot vanish for such a u.
            float b[3], x[3] = {u[1], -u[0], 0.0f};
            if (length3(x) < kEps) {
                x[0] = -u[2];
                x[1] = 0.0f;
                x[2] = u[0];
            }
            const float inv_a = 1.0f / length3(x);
            for (float& c : x) c *= inv_a;
            // b is u cross x, which makes u, x, b a right-handed frame: the glyph is rotated, not
            // mirrored. For u = (1, 0, 0), x is (0, -1, 0) and b is (0, 0, -1), so even a vector
            // along x gives a half turn about that axis, not the identity.
            b[0] = u[1] * x[2] - u[2] * x[1];
            b[1] = u[2] * x[0] - u[0] * x[2];
            b[2] = u[0] * x[1] - u[1] * x[0];
            std::copy(u, u + 3, frame);
            std::copy(x, x + 3, frame + 3);
            std::copy(b, b + 3, frame + 6);
        }

        // Glyphs with fewer than three coordinates are placed in the plane or on the line where
        // the others are 0. The clamp limits what is read per vertex; the stride below stays
        // glyph_nspace.
        const int gns = std::clamp(a.glyph_nspace, 0, 3);
        const int64_t ons = std::max(a.out_nspace, 0);
        // Each node owns a fixed block. With 4 glyph vertices and 3 output coordinates, node 2
        // starts at float 24 of the coordinates and at element 8 of the values.
        float* oc = a.out_coords + n * a.glyph_nnodes * ons;
        T* ov = static_cast<T*>(a.out_values) + n * a.glyph_nnodes;
        for (int64_t v = 0; v < a.glyph_nnodes; ++v) {
            float G[3] = {0, 0, 0};
            for (int c = 0; c < gns; ++c) G[c] = a.glyph_coords[v * a.glyph_nspace + c];
            if (a.glyph_xform) MATvec3_mat4_multiply(G, as_matrix(a.glyph_xform), G);
            // G is both operand and result. The rows of the frame are the images of the glyph's
            // axes, so the glyph's x axis ends up along u.
            if (turn) MATvec_by_mat(G, frame, G, 1, 3, 3);
            // Scaling comes after the turn, so the flags and S refer to the axes of the output
            // space, not to those of the glyph. An unflagged axis keeps the glyph's own size.
            // Swapping the two steps would change the shape of turned glyphs.
            for (int c = 0; c < 3; ++c)
                if (a.axis_flags[c]) G[c] *= a.axis_scale ? S[c] : s;
            // Two output coordinates drop z; coordinates past the third are filled with 0.
            for (int64_t c = 0; c < ons; ++c) oc[v * ons + c] = c < 3 ? G[c] + P[c] : 0.0f;
            ov[v] = value;
        }
    }

  private:
    // The node's value for the copies: the glyph component's signed value, the map component's
    // value as stored, or the length of the map vector.
    T map_value(int64_t n, float sigma) const {
        const GlyphCall& a = a_;
        // Again a comparison by address: sigma has passed through float, and map_veclen is not
        // looked at.
        if (a.map_data == a.glyph_data) return store_truncated<T>(sigma);
        // Copied in T without a detour through float, so large integers and doubles keep all their
        // digits.
        if (a.map_veclen == 1) return static_cast<const T*>(a.map_data)[n];
        float W[3];
        read_vector<T>(a.map_data, a.map_veclen, n, W);
        return store_truncated<T>(length3(W));
    }

    // Every copied vertex of node n on its position.
    void collapse(int64_t n, const float* P, T value) const {
        const GlyphCall& a = a_;
        const int64_t ons = std::max(a.out_nspace, 0);
        float* oc = a.out_coords + n * a.glyph_nnodes * ons;
        T* ov = static_cast<T*>(a.out_values) + n * a.glyph_nnodes;
        // All vertices are written although they coincide, which keeps the numbering n *
        // glyph_nnodes + v valid for the nodes that follow.
        for (int64_t v = 0; v < a.glyph_nnodes; ++v) {
            for (int64_t c = 0; c < ons; ++c) oc[v * ons + c] = c < 3 ? P[c] : 0.0f;
            ov[v] = value;
        }
    }

    // A reference, so the GlyphCall has to outlive the Placer. It does here, since each entry
    // point keeps it on its stack for the whole call.
    const GlyphCall& a_;
    T null_value_;
};

// Asks for the status before node n once every 257 nodes → false when the user stopped.
class GlyphProgress {
  public:
    // For count 0 the share is infinite, but the loops then visit no node and it is never used.
    explicit GlyphProgress(int64_t count)
        : share_(static_cast<float>(100.0 / static_cast<double>(count))) {}
    bool go_on(int64_t n) {
        // The first 256 calls just count, so the first check falls on node 256 and the next on
        // node 513. A mesh of up to 256 nodes is never interrupted. With 1000 nodes the first
        // check reports 25 percent.
        if (counter_ != kNodesPerCheck) {
            ++counter_;
            return true;
        }
        counter_ = 0;
        int stop = 0;
        OMstatus_check(static_cast<int>(static_cast<float>(n) * share_), nullptr, &stop);
        return stop == 0;
    }

  private:
    float share_;
    int counter_ = 0;
};

// Output sizes that an index could not address cannot have been allocated by the caller.
bool output_fits(int64_t nodes, const GlyphCall& a) {
    // The coordinate count is at least one per vertex, because values are written even when
    // out_nspace is 0. Passing this check also keeps the offsets formed in node() from
    // overflowing.
    int64_t size = 0;
    return nodes >= 0 && a.glyph_nnodes >= 0 &&
           !__builtin_mul_overflow(nodes, a.glyph_nnodes, &size) &&
           !__builtin_mul_overflow(size, std::max<int64_t>(a.out_nspace, 1), &size);
}

template <typename T>
int place_at_coords(mesh_info* mi, const GlyphCall& a, T null_value) {
    const float* xyz = kt_kernels::mesh_coords(mi);
    if (!xyz) return 0;
    // A negative node count is treated as an empty mesh, which succeeds with nothing written.
    const int64_t count = std::max<int64_t>(mi->nnodes, 0);
    if (!output_fits(count, a)) return 0;
    const int ns = std::clamp(mi->nspace, 0, 3);
    const Placer<T> place(a, null_value);
    GlyphProgress progress(count);
    for (int64_t n = 0; n < count; ++n) {
        if (!progress.go_on(n)) return 0;
        // Filled afresh for each node, since node() may transform it in place. Axes the mesh lacks
        // stay 0.
        float P[3] = {0, 0, 0};
        for (int c = 0; c < ns; ++c) P[c] = xyz[n * mi->nspace + c];
        place.node(n, P);
    }
    return 1;
}

// The grid kinds: nodes in index order, first axis fastest; where(i, P) fills the grid axes'
// coordinates of a node with index i (per axis) into P.
struct GridNodes {
    // Axes past the grid's own keep one node, so the same triple loop serves one, two and three
    // dimensions.
    int64_t d[3] = {1, 1, 1};
    int64_t count = 0;
};

// Accepts grids of one to three axes in a space of at least as many and at most three dimensions.
// Dims of 4 and 3 give d = {4, 3, 1} and count 12; a negative dim counts as 0 and empties the
// grid.
bool grid_nodes(const mesh_info* mi, GridNodes* g) {
    if (mi->ndim < 1 || mi->ndim > 3 || mi->nspace < mi->ndim || mi->nspace > 3 || !mi->dims)
        return false;
    int64_t count = 1;
    for (int a = 0; a < mi->ndim; ++a) {
        g->d[a] = std::max<int64_t>(mi->dims[a], 0);
        if (__builtin_mul_overflow(count, g->d[a], &count)) return false;
    }
    g->count = count;
    return true;
}

template <typename T, typename Where>
int place_on_grid(const GridNodes& g, const GlyphCall& a, T null_value, Where where) {
    if (!output_fits(g.count, a)) return 0;
    const Placer<T> place(a, null_value);
    GlyphProgress progress(g.count);
    // n follows the loops as i + d[0] * (j + d[1] * k), which ties each position to its node data.
    // In a 4 by 3 grid, i = 1 and j = 2 give node 9.
    int64_t n = 0;
    for (int64_t k = 0; k < g.d[2]; ++k)
        for (int64_t j = 0; j < g.d[1]; ++j)
            for (int64_t i = 0; i < g.d[0]; ++i, ++n) {
                if (!progress.go_on(n)) return 0;
                const int64_t index[3] = {i, j, k};
                float P[3] = {0, 0, 0};
                where(index, P);
                place.node(n, P);
            }
    return 1;
}

template <typename T>
int place_on_uniform(mesh_info* mi, const GlyphCall& a, T null_value) {
    GridNodes g;
    if (!grid_nodes(mi, &g)) return 0;
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const int ndim = mi->ndim, ns = mi->nspace;
    // The points hold the first corner, then the opposite one, ns floats each. Corners at 0 and 10
    // with 5 nodes give a step of 2.5 and put index 3 at 7.5. An axis of one node keeps step 0,
    // which avoids dividing by zero and leaves it on the first corner.
    float step[3] = {0, 0, 0};
    for (int i = 0; i < ndim; ++i)
        if (g.d[i] != 1) step[i] = (pts[ns + i] - pts[i]) / static_cast<float>(g.d[i] - 1);
    return place_on_grid<T>(g, a, null_value, [&](const int64_t* index, float* P) {
        for (int i = 0; i < ndim; ++i) P[i] = static_cast<float>(index[i]) * step[i] + pts[i];
        // Space axes beyond the grid's own are constant, taken from the first corner: a flat grid
        // in space keeps its height.
        for (int c = ndim; c < ns; ++c) P[c] = pts[c];
    });
}

template <typename T>
int place_on_rectilinear(mesh_info* mi, const GlyphCall& a, T null_value) {
    GridNodes g;
    if (!grid_nodes(mi, &g)) return 0;
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const int ndim = mi->ndim, ns = mi->nspace;
    // Axis i's points begin after those of the axes before it.
    const int64_t first[3] = {0, g.d[0], g.d[0] + g.d[1]};
    return place_on_grid<T>(g, a, null_value, [&](const int64_t* index, float* P) {
        for (int i = 0; i < ndim; ++i) P[i] = pts[(first[i] + index[i]) * ns + i];
        for (int c = ndim; c < ns; ++c) P[c] = pts[c];
    });
}

enum class Kind { coords, uniform, rectilinear };

int dispatch(Kind kind, const char* routine, mesh_info* mi, int32_t type, const void* null_value,
             const GlyphCall& a) {
    // Stays 0 when the type is unknown and the lambda never runs, so the caller sees a failure in
    // that case too.
    int rc = 0;
    if (!DTYPEdispatch(type, nullptr, [&]<typename T>() {
            // Without a null value, zero stands in; it has an effect only when null_flag is set.
            const T nv = null_value ? kt_kernels::load_element<T>(null_value) : T{};
            switch (kind) {
                case Kind::coords:
                    rc = place_at_coords<T>(mi, a, nv);
                    break;
                case Kind::uniform:
                    rc = place_on_uniform<T>(mi, a, nv);
                    break;
                case Kind::rectilinear:
                    rc = place_on_rectilinear<T>(mi, a, nv);
                    break;
            }
        }))
        ERRerror(routine, 0, ERR_ERROR, "unknown data type");
    return rc;
}

}  // namespace

int glyph_func(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
               int32_t null_flag, const void* null_value, int32_t scale_veclen, int32_t map_veclen,
               const void* scale_data, const void* map_data, int32_t orient, int32_t axis_scale,
               int32_t normalize, double scale, const int32_t* axis_flags, const float* node_xform,
               int64_t glyph_nnodes, int32_t glyph_nspace, const float* glyph_coords,
               const float* glyph_xform, int32_t out_nspace, float* out_coords, void* out_values) {
    // The bundle holds the caller's pointers, not copies of the arrays. The equality of scale_data
    // or map_data with glyph_data therefore survives, and the placement relies on it.
    const GlyphCall a{glyph_veclen, glyph_data,  null_flag,  scale_veclen, map_veclen,
                      scale_data,   map_data,    orient,     axis_scale,   normalize,
                      scale,        axis_flags,  node_xform, glyph_nnodes, glyph_nspace,
                      glyph_coords, glyph_xform, out_nspace, out_coords,   out_values};
    return dispatch(Kind::coords, "UTILglyph", mi, type, null_value, a);
}

int glyph_func_unif(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                    int32_t null_flag, const void* null_value, int32_t scale_veclen,
                    int32_t map_veclen, const void* scale_data, const void* map_data,
                    int32_t orient, int32_t axis_scale, int32_t normalize, double scale,
                    const int32_t* axis_flags, const float* node_xform, int64_t glyph_nnodes,
                    int32_t glyph_nspace, const float* glyph_coords, const float* glyph_xform,
                    int32_t out_nspace, float* out_coords, void* out_values) {
    const GlyphCall a{glyph_veclen, glyph_data,  null_flag,  scale_veclen, map_veclen,
                      scale_data,   map_data,    orient,     axis_scale,   normalize,
                      scale,        axis_flags,  node_xform, glyph_nnodes, glyph_nspace,
                      glyph_coords, glyph_xform, out_nspace, out_coords,   out_values};
    return dispatch(Kind::uniform, "UTILglyph_unif", mi, type, null_value, a);
}

int glyph_func_rect(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                    int32_t null_flag, const void* null_value, int32_t scale_veclen,
                    int32_t map_veclen, const void* scale_data, const void* map_data,
                    int32_t orient, int32_t axis_scale, int32_t normalize, double scale,
                    const int32_t* axis_flags, const float* node_xform, int64_t glyph_nnodes,
                    int32_t glyph_nspace, const float* glyph_coords, const float* glyph_xform,
                    int32_t out_nspace, float* out_coords, void* out_values) {
    const GlyphCall a{glyph_veclen, glyph_data,  null_flag,  scale_veclen, map_veclen,
                      scale_data,   map_data,    orient,     axis_scale,   normalize,
                      scale,        axis_flags,  node_xform, glyph_nnodes, glyph_nspace,
                      glyph_coords, glyph_xform, out_nspace, out_coords,   out_values};
    return dispatch(Kind::rectilinear, "UTILglyph_rect", mi, type, null_value, a);
}
