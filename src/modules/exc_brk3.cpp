// The brick excavation module: one corner octant of a uniform volume's box cut away at a node
// of the volume, and the surfaces that bound what is left as quadrilaterals: the three walls of
// the cut, and on request the six sides of the box, three of them with the corner notch taken
// out. Every node carries its place in the box (0 to 1 per axis, id 670) and the outward unit
// normal (id 666), so that a renderer can map the volume's data onto the walls as a texture.
#include <cstdint>
#include <optional>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace excavate_detail {

constexpr char kRoutine[] = "excavate brick";
constexpr int kCapacity = 256;
using kt_modules::fail;

// The quads made so far; quads never share nodes.
struct brick_geom {
    float coords[kCapacity][3];
    float uvw[kCapacity][3];
    float normals[kCapacity][3];
    int64_t connect[kCapacity][4];
    int64_t nnodes = 0;
    int64_t nquads = 0;
};

// Appends one quad of the four corners, their texture places and one normal → 1.
int add(brick_geom* g, const float (&xyz)[4][3], const float (&tex)[4][3], const float (&n)[3]) {
    if (g->nnodes + 4 > kCapacity || g->nquads + 1 > kCapacity) return 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t node = g->nnodes++;
        for (int a = 0; a < 3; ++a) {
            g->coords[node][a] = xyz[k][a];
            g->uvw[node][a] = tex[k][a];
            g->normals[node][a] = n[a];
        }
        g->connect[g->nquads][k] = node;
    }
    ++g->nquads;
    return 1;
}

// The corners of a rectangle given by its three ranges (one of them empty).
void corners(const float* x, const float* y, const float* z, float (&out)[4][3]) {
    if (y[0] == y[1]) {
        const float c[4][3] = {
            {x[0], y[0], z[0]}, {x[1], y[0], z[0]}, {x[1], y[0], z[1]}, {x[0], y[0], z[1]}};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) out[k][a] = c[k][a];
        return;
    }
    const float c[4][3] = {
        {x[0], y[0], z[0]}, {x[0], y[1], z[0]}, {x[1], y[1], z[1]}, {x[1], y[0], z[1]}};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) out[k][a] = c[k][a];
}

int brick_add_quad(brick_geom* g, const float* x, const float* y, const float* z, const float* u,
                   const float* v, const float* w, int sign) {
    float xyz[4][3], tex[4][3];
    corners(x, y, z, xyz);
    // The texture places follow the pattern the coordinates take.
    const float* tu = u;
    const float* tv = v;
    const float* tw = w;
    if (y[0] == y[1]) {
        const float c[4][3] = {{tu[0], tv[0], tw[0]},
                               {tu[1], tv[0], tw[0]},
                               {tu[1], tv[0], tw[1]},
                               {tu[0], tv[0], tw[1]}};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) tex[k][a] = c[k][a];
    } else {
        const float c[4][3] = {{tu[0], tv[0], tw[0]},
                               {tu[0], tv[1], tw[0]},
                               {tu[1], tv[1], tw[1]},
                               {tu[1], tv[0], tw[1]}};
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) tex[k][a] = c[k][a];
    }
    float n[3] = {0, 0, 0};
    if (y[0] == y[1]) {
        n[1] = static_cast<float>(sign);
    } else {
        if (x[0] == x[1]) n[0] = static_cast<float>(sign);
        if (z[0] == z[1]) n[2] = static_cast<float>(sign);
    }
    return add(g, xyz, tex, n);
}

// A side at constant value c on axis `axis` with the notch between the inner and far values of
// the two other axes (p the first, q the second) taken out, as two quads that share the
// diagonal from the outer corner to the inner one. o, i, f: outer, inner, far, for the
// coordinates (p, q) and the texture places (tp, tq); tc the side's own texture value.
int notched(brick_geom* g, int axis, float c, float tc, const float* p, const float* q,
            const float* tp, const float* tq, int sign, bool z_order) {
    enum { O, I, F };
    const int quad_a[4][2] = {{O, O}, {I, I}, {I, F}, {O, F}};
    const int quad_b[4][2] = {{O, O}, {I, I}, {F, I}, {F, O}};
    const int pa = axis == 0 ? 1 : 0;
    const int qa = axis == 2 ? 1 : 2;
    float n[3] = {0, 0, 0};
    n[axis] = static_cast<float>(sign);
    for (int which = 0; which < 2; ++which) {
        const bool first_a = !z_order;
        const int(&quad)[4][2] = (which == 0) == first_a ? quad_a : quad_b;
        float xyz[4][3], tex[4][3];
        for (int k = 0; k < 4; ++k) {
            xyz[k][axis] = c;
            tex[k][axis] = tc;
            xyz[k][pa] = p[quad[k][0]];
            xyz[k][qa] = q[quad[k][1]];
            tex[k][pa] = tp[quad[k][0]];
            tex[k][qa] = tq[quad[k][1]];
        }
        if (add(g, xyz, tex, n) != 1) return 0;
    }
    return 1;
}

int brick_add_notched_x(brick_geom* g, float x, const float* y, const float* z, float u,
                        const float* v, const float* w, int sign) {
    return notched(g, 0, x, u, y, z, v, w, sign, false);
}
int brick_add_notched_y(brick_geom* g, float y, const float* x, const float* z, float v,
                        const float* u, const float* w, int sign) {
    return notched(g, 1, y, v, x, z, u, w, sign, false);
}
int brick_add_notched_z(brick_geom* g, float z, const float* x, const float* y, float w,
                        const float* u, const float* v, int sign) {
    return notched(g, 2, z, w, x, y, u, v, sign, true);
}

// Per axis: the box's ends, the cut, and their texture places.
struct Axis {
    float lo, hi, cut;     // coordinates
    float tlo, thi, tcut;  // texture places
    bool flip;
    float removed() const { return flip ? lo : hi; }
    float kept() const { return flip ? hi : lo; }
    float tremoved() const { return flip ? tlo : thi; }
    float tkept() const { return flip ? thi : tlo; }
};

Axis make_axis(float lo, float hi, int index, int64_t dim, bool flip) {
    Axis a{lo, hi, lo, 0.0f, 1.0f, 0.0f, flip};
    // An axis of one node has its cut at its only node.
    if (dim > 1) {
        const float step = (hi - lo) * static_cast<float>(index);
        a.cut = static_cast<float>(static_cast<double>(step) / static_cast<double>(dim - 1) + lo);
    }
    a.tcut = hi - lo == 0 ? 1.0f : (a.cut - lo) / (hi - lo);
    return a;
}

int build(brick_geom* g, const Axis (&ax)[3], bool sides) {
    // Walls: through the cut, normal to each axis, reaching the removed ends on the others.
    for (int a = 0; a < 3; ++a) {
        float r[3][2], t[3][2];
        for (int b = 0; b < 3; ++b) {
            if (b == a) {
                r[b][0] = r[b][1] = ax[b].cut;
                t[b][0] = t[b][1] = ax[b].tcut;
                continue;
            }
            const bool up = ax[b].cut <= ax[b].removed();
            r[b][0] = up ? ax[b].cut : ax[b].removed();
            r[b][1] = up ? ax[b].removed() : ax[b].cut;
            t[b][0] = up ? ax[b].tcut : ax[b].tremoved();
            t[b][1] = up ? ax[b].tremoved() : ax[b].tcut;
        }
        if (brick_add_quad(g, r[0], r[1], r[2], t[0], t[1], t[2], ax[a].flip ? -1 : 1) != 1)
            return 0;
    }
    if (!sides) return 1;
    // Whole sides at the kept ends.
    for (int a = 0; a < 3; ++a) {
        float r[3][2], t[3][2];
        for (int b = 0; b < 3; ++b) {
            if (b == a) {
                r[b][0] = r[b][1] = ax[b].kept();
                t[b][0] = t[b][1] = ax[b].tkept();
            } else {
                r[b][0] = ax[b].lo;
                r[b][1] = ax[b].hi;
                t[b][0] = ax[b].tlo;
                t[b][1] = ax[b].thi;
            }
        }
        if (brick_add_quad(g, r[0], r[1], r[2], t[0], t[1], t[2], ax[a].flip ? 1 : -1) != 1)
            return 0;
    }
    // Notched sides at the removed ends: outer = kept end, inner = cut, far = removed end.
    auto oif = [&](int b, float* r, float* t) {
        r[0] = ax[b].kept();
        r[1] = ax[b].cut;
        r[2] = ax[b].removed();
        t[0] = ax[b].tkept();
        t[1] = ax[b].tcut;
        t[2] = ax[b].tremoved();
    };
    float rx[3], tx[3], ry[3], ty[3], rz[3], tz[3];
    oif(0, rx, tx);
    oif(1, ry, ty);
    oif(2, rz, tz);
    if (brick_add_notched_x(g, ax[0].removed(), ry, rz, ax[0].tremoved(), ty, tz,
                            ax[0].flip ? -1 : 1) != 1 ||
        brick_add_notched_y(g, ax[1].removed(), rx, rz, ax[1].tremoved(), tx, tz,
                            ax[1].flip ? -1 : 1) != 1 ||
        brick_add_notched_z(g, ax[2].removed(), rx, ry, ax[2].tremoved(), tx, ty,
                            ax[2].flip ? -1 : 1) != 1)
        return 0;
    return 1;
}

int set_comp(OMobj_id out, int comp, const char* name, float (*values)[3], int64_t n, int id) {
    if (FLDset_node_data_comp(out, comp, 3, name, name) != 1)
        return fail(kRoutine, "Error setting node component");
    if (FLDset_node_data(out, comp, &values[0][0], DTYPE_FLOAT, 3 * n, 0) != 1)
        return fail(kRoutine, "Error setting node data");
    if (FLDset_node_data_id(out, comp, id) != 1)
        return fail(kRoutine, "Error setting node data id");
    return 1;
}

}  // namespace excavate_detail

int FUNCexcavate_brick3d(OMobj_id in, OMobj_id out, int x, int y, int z, int flip_x, int flip_y,
                         int flip_z, int draw_sides) {
    using excavate_detail::Axis;
    using excavate_detail::brick_geom;
    using excavate_detail::fail;
    using excavate_detail::kRoutine;
    kt_modules::EmptyUnlessKept guard(out);
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(in, dims.out(), &ndim) != 1 || !dims)
        return fail(kRoutine, "Error getting dims");
    ArrBlock<float> points;
    int64_t size = 0;
    int nspace = 0;
    if (FLDget_points(in, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points)
        return fail(kRoutine, "Error getting points");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kRoutine, "Error setting ncell_sets");
    if (ndim != 3 || FLDget_nspace(in, &nspace) != 1 || nspace != 3 || size < 6)
        return fail(kRoutine, "the input is not a three-dimensional uniform field");
    const int index[3] = {x, y, z};
    for (int a = 0; a < 3; ++a)
        if (index[a] < 0 || index[a] >= dims.get()[a]) {
            ERRverror(kRoutine, ERR_ERROR,
                      "cut point (%d, %d, %d) lies outside the volume of %lld x %lld x %lld nodes",
                      x, y, z, static_cast<long long>(dims.get()[0]),
                      static_cast<long long>(dims.get()[1]), static_cast<long long>(dims.get()[2]));
            return 0;
        }
    const int flips[3] = {flip_x, flip_y, flip_z};
    for (int f : flips)
        if (f != 0 && f != 1) return fail(kRoutine, "flip_x, flip_y and flip_z must be 0 or 1");

    const float* p = points.get();
    Axis ax[3];
    for (int a = 0; a < 3; ++a)
        ax[a] = excavate_detail::make_axis(p[a], p[3 + a], index[a], dims.get()[a], flips[a] != 0);
    points.reset();
    brick_geom g;
    if (excavate_detail::build(&g, ax, draw_sides != 0) != 1)
        return fail(kRoutine, "Error setting nnodes");

    if (FLDset_nspace(out, 3) != 1) return fail(kRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, g.nnodes) != 1) return fail(kRoutine, "Error setting nnodes");
    if (FLDset_coord(out, &g.coords[0][0], 3 * g.nnodes, 0) != 1)
        return fail(kRoutine, "Error setting coord");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kRoutine, "Error setting ncell_sets");
    if (FLDadd_cell_set(out, "Quad") != 1) return fail(kRoutine, "Error setting cell type");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(out, 0, &set) != 1) return fail(kRoutine, "Error getting cell set");
    if (FLDset_ncells(set, g.nquads) != 1) return fail(kRoutine, "Error setting ncells");
    if (FLDset_node_connect(set, &g.connect[0][0], 4 * g.nquads, 0) != 1)
        return fail(kRoutine, "Error setting cell connect list");
    if (FLDset_node_data_ncomp(out, 2) != 1) return fail(kRoutine, "Error setting nnode_data");
    if (excavate_detail::set_comp(out, 0, "uvw", g.uvw, g.nnodes, FLD_ID_UVW) != 1 ||
        excavate_detail::set_comp(out, 1, "normals", g.normals, g.nnodes, FLD_ID_NORMALS) != 1)
        return 0;
    guard.keep();
    return 1;
}

int DVexcavate_brick3d_update(OMobj_id obj, int, int) {
    using excavate_detail::fail;
    using excavate_detail::kRoutine;
    const kt::om::Params p(obj);
    const char* names[7] = {"x", "y", "z", "flip_x", "flip_y", "flip_z", "draw_sides"};
    const char* texts[7] = {"cannot get X",         "cannot get Y",      "cannot get Z",
                            "cannot get Flip_X",    "cannot get Flip_Y", "cannot get Flip_Z",
                            "cannot get Draw_Sides"};
    int v[7] = {};
    for (int k = 0; k < 7; ++k) {
        const std::optional<int> value = p.get<int>(names[k]);
        if (!value) {
            kt_modules::empty_output(p.find("out"));
            return fail(kRoutine, texts[k]);
        }
        v[k] = *value;
    }
    return FUNCexcavate_brick3d(p.find("in"), p.find("out"), v[0], v[1], v[2], v[3], v[4], v[5],
                                v[6]) != 0
               ? 1
               : 0;
}
