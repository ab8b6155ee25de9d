// The bounds module: the outline of a structured field drawn through its own nodes: the edges
// of its index box (the hull), the grid lines on chosen boundary faces, and those faces as
// quadrilaterals, optionally carrying one node-data component so the outline can be coloured.
// Every line and face follows the field's nodes, so a curved grid gets a curved outline.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kBoundsRoutine[] = "bounds";
constexpr int kBoundsText = 1024;

using kt_modules::fail;

// One piece of the outline, appended in the order the pieces are listed: a grid line along
// `axis` over the index box [lo, hi), a face spanning the axes a (fastest) and b, or a column of
// a 2-D grid copied from the rows just appended.
struct BoundsPiece {
    enum Kind { line, face, column } kind;
    int axis = 0, b = 0;  // line: its axis; face: the fast and the slow axis
    int64_t lo[3] = {0, 0, 0};
    int64_t hi[3] = {1, 1, 1};
    int winding = 1;      // face: +1 or -1
    int64_t col = 0;      // column: the index i of the column
    int64_t rows_at = 0;  // column: the first node of the rows it is copied from
};

// The input's shape and the component carried.
struct BoundsInput {
    OMobj_id in;
    int ndim;
    int64_t dims[3];
    int nspace;
    bool data;
    int comp;
    int veclen;
    int type;
};

// What is appended: coordinates and values of every node, the polyline pairs and the quads,
// sized beforehand from the pieces.
struct BoundsLists {
    ArrBlock<float> coords;
    ArrBlock<void> values;
    ArrBlock<int64_t> lines, quads;
    int64_t nnodes = 0, nlines = 0, nquads = 0;
};

bool bounds_mul(int64_t a, int64_t b, int64_t* r) {
    return !__builtin_mul_overflow(a, b, r);
}
bool bounds_add(int64_t a, int64_t b, int64_t* r) {
    return !__builtin_add_overflow(a, b, r);
}

// A line along `axis` with the other axes fixed at 0 (false) or at their last index (true).
BoundsPiece bounds_line(const BoundsInput& f, int axis, const bool at_max[3]) {
    BoundsPiece p{BoundsPiece::line};
    p.axis = axis;
    for (int d = 0; d < f.ndim; ++d) {
        if (d == axis) {
            p.lo[d] = 0;
            p.hi[d] = f.dims[d];
        } else {
            p.lo[d] = at_max[d] ? f.dims[d] - 1 : 0;
            p.hi[d] = p.lo[d] + 1;
        }
    }
    return p;
}

// The line along `axis` through the index `fixed` (other axes than axis).
BoundsPiece bounds_line_at(const BoundsInput& f, int axis, const int64_t fixed[3]) {
    BoundsPiece p{BoundsPiece::line};
    p.axis = axis;
    for (int d = 0; d < f.ndim; ++d) {
        p.lo[d] = d == axis ? 0 : fixed[d];
        p.hi[d] = d == axis ? f.dims[d] : fixed[d] + 1;
    }
    return p;
}

// The hull: the edges of the index box, 1 in one dimension, 4 in two, 12 in three.
void bounds_plan_hull(const BoundsInput& f, std::vector<BoundsPiece>* plan) {
    // Per line: its axis, then whether i, j and k sit at their last index.
    static const int kHull[12][4] = {
        {0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1},
        {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 0}, {2, 1, 0, 0}, {2, 0, 1, 0}, {2, 1, 1, 0},
    };
    const int count = f.ndim == 1 ? 1 : f.ndim == 2 ? 4 : 12;
    for (int l = 0; l < count; ++l) {
        const bool at_max[3] = {kHull[l][1] != 0, kHull[l][2] != 0, kHull[l][3] != 0};
        plan->push_back(bounds_line(f, kHull[l][0], at_max));
    }
}

// The boundary faces in their order: i = 0, i = max, j = 0, j = max, k = 0, k = max.
struct BoundsFace {
    int fixed;                       // the axis held at the plane
    bool at_max;                     // the plane is the last index of that axis
    int along1, per1, along2, per2;  // the two families of grid lines: along an axis, one per index
    int fast, slow, winding;         // the face as quads
};
constexpr BoundsFace kBoundsFaces[6] = {
    {0, false, 1, 2, 2, 1, 1, 2, -1}, {0, true, 1, 2, 2, 1, 1, 2, 1},
    {1, false, 0, 2, 2, 0, 0, 2, 1},  {1, true, 0, 2, 2, 0, 0, 2, -1},
    {2, false, 0, 1, 1, 0, 0, 1, -1}, {2, true, 1, 0, 0, 1, 0, 1, 1},
};

void bounds_plan_edges(const BoundsInput& f, const bool selected[6],
                       std::vector<BoundsPiece>* plan) {
    if (f.ndim == 2) {
        if (!selected[4]) return;
        // The whole grid: its rows fetched, its columns copied from the row nodes.
        int64_t rows_at = 0;
        for (const BoundsPiece& p : *plan) rows_at += p.hi[p.axis] - p.lo[p.axis];
        for (int64_t j = 0; j < f.dims[1]; ++j) {
            const int64_t fixed[3] = {0, j, 0};
            plan->push_back(bounds_line_at(f, 0, fixed));
        }
        for (int64_t i = 0; i < f.dims[0]; ++i) {
            BoundsPiece c{BoundsPiece::column};
            c.axis = 1;
            c.col = i;
            c.rows_at = rows_at;
            c.hi[1] = f.dims[1];  // its node count
            plan->push_back(c);
        }
        return;
    }
    if (f.ndim != 3) return;
    for (int s = 0; s < 6; ++s) {
        if (!selected[s]) continue;
        const BoundsFace& face = kBoundsFaces[s];
        int64_t fixed[3] = {0, 0, 0};
        fixed[face.fixed] = face.at_max ? f.dims[face.fixed] - 1 : 0;
        for (const auto& [along, per] :
             {std::pair{face.along1, face.per1}, std::pair{face.along2, face.per2}})
            for (int64_t v = 0; v < f.dims[per]; ++v) {
                fixed[per] = v;
                plan->push_back(bounds_line_at(f, along, fixed));
                fixed[per] = 0;
            }
    }
}

void bounds_plan_faces(const BoundsInput& f, const bool selected[6],
                       std::vector<BoundsPiece>* plan) {
    for (int s = 0; s < 6; ++s) {
        if (!selected[s] || (f.ndim == 2 && s != 4) || f.ndim < 2) continue;
        const BoundsFace& face = kBoundsFaces[s];
        BoundsPiece p{BoundsPiece::face};
        p.axis = face.fast;
        p.b = face.slow;
        p.winding = face.winding;
        for (int d = 0; d < f.ndim; ++d) {
            if (d == face.fast || d == face.slow) {
                p.lo[d] = 0;
                p.hi[d] = f.dims[d];
            } else {
                p.lo[d] = face.at_max ? f.dims[d] - 1 : 0;
                p.hi[d] = p.lo[d] + 1;
            }
        }
        plan->push_back(p);
    }
}

// Nodes, polylines and quads of a piece; false when the counts do not fit.
bool bounds_counts(const BoundsPiece& p, int64_t* nodes, int64_t* lines, int64_t* quads) {
    switch (p.kind) {
        case BoundsPiece::line:
        case BoundsPiece::column:
            return bounds_add(*nodes, p.hi[p.axis] - p.lo[p.axis], nodes) &&
                   bounds_add(*lines, 1, lines);
        case BoundsPiece::face: {
            const int64_t h = p.hi[p.axis], n = p.hi[p.b];
            int64_t hn = 0, q = 0;
            return bounds_mul(h, n, &hn) && bounds_add(*nodes, hn, nodes) &&
                   bounds_mul(h - 1, n - 1, &q) && bounds_add(*quads, q, quads);
        }
    }
    return false;
}

// Fetches the nodes of the piece's index box into the lists, the lowest index fastest.
int bounds_fetch(const BoundsInput& f, const BoundsPiece& p, BoundsLists* l) {
    int64_t extents[4] = {f.nspace, 1, 1, 1};
    int64_t lo[4] = {0, 0, 0, 0};
    int64_t hi[4] = {f.nspace, 1, 1, 1};
    for (int d = 0; d < f.ndim; ++d) {
        extents[d + 1] = f.dims[d];
        lo[d + 1] = p.lo[d];
        hi[d + 1] = p.hi[d];
    }
    if (FLDget_sub_coord(f.in, f.ndim + 1, extents, lo, hi,
                         l->coords.get() + l->nnodes * f.nspace) != 1)
        return fail(kBoundsRoutine, "cannot get coordinates");
    if (!f.data) return 1;
    extents[0] = hi[0] = f.veclen;
    char* at =
        static_cast<char*>(l->values.get()) + l->nnodes * f.veclen * DTYPEtype_size_of(f.type);
    if (FLDget_sub_node_data(f.in, f.comp, f.type, f.ndim + 1, extents, lo, hi, at) != 1)
        return fail(kBoundsRoutine, "cannot get node data");
    return 1;
}

// A grid line: its nodes, and one polyline over them.
int bounds_add_line(const BoundsInput& f, const BoundsPiece& p, BoundsLists* l) {
    if (bounds_fetch(f, p, l) != 1) return 0;
    const int64_t n = p.hi[p.axis] - p.lo[p.axis];
    l->lines[2 * l->nlines] = l->nnodes;
    l->lines[2 * l->nlines + 1] = l->nnodes + n - 1;
    ++l->nlines;
    l->nnodes += n;
    return 1;
}

// A boundary face: its h x n nodes, the fast axis fastest, and its quads row by row.
int bounds_add_face(const BoundsInput& f, const BoundsPiece& p, BoundsLists* l) {
    if (bounds_fetch(f, p, l) != 1) return 0;
    const int64_t h = p.hi[p.axis], n = p.hi[p.b];
    int64_t* w = l->quads.get() + 4 * l->nquads;
    for (int64_t v = 0; v + 1 < n; ++v)
        for (int64_t u = 0; u + 1 < h; ++u) {
            const int64_t q = l->nnodes + v * h + u;
            if (p.winding > 0) {
                w[0] = q, w[1] = q + 1, w[2] = q + h + 1, w[3] = q + h;
            } else {
                w[0] = q, w[1] = q + h, w[2] = q + h + 1, w[3] = q + 1;
            }
            w += 4;
        }
    l->nquads += (n - 1) * (h - 1);
    l->nnodes += h * n;
    return 1;
}

// A column of a 2-D grid: node j is a copy of the node appended for row j at its position.
int bounds_add_column(const BoundsInput& f, const BoundsPiece& p, BoundsLists* l) {
    const int64_t n = p.hi[1];
    const int64_t vbytes = static_cast<int64_t>(f.veclen) * DTYPEtype_size_of(f.type);
    for (int64_t j = 0; j < n; ++j) {
        const int64_t from = p.rows_at + j * f.dims[0] + p.col;
        const int64_t to = l->nnodes + j;
        std::memcpy(l->coords.get() + to * f.nspace, l->coords.get() + from * f.nspace,
                    sizeof(float) * static_cast<size_t>(f.nspace));
        if (f.data) {
            char* v = static_cast<char*>(l->values.get());
            std::memcpy(v + to * vbytes, v + from * vbytes, static_cast<size_t>(vbytes));
        }
    }
    l->lines[2 * l->nlines] = l->nnodes;
    l->lines[2 * l->nlines + 1] = l->nnodes + n - 1;
    ++l->nlines;
    l->nnodes += n;
    return 1;
}

int bounds_reset(OMobj_id out) {
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kBoundsRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kBoundsRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kBoundsRoutine, "Error setting coord");
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kBoundsRoutine, "Error setting nnode_data");
    return 1;
}

// The carried component on the output's nodes, with the input's label, units, id, range and
// null value.
int bounds_node_data(const BoundsInput& f, BoundsLists* l, OMobj_id out) {
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kBoundsRoutine, "Error setting nnode_data");
    char units[kBoundsText] = {}, label[kBoundsText] = {};
    if (FLDget_node_data_units(f.in, f.comp, units, kBoundsText) != 1) units[0] = '\0';
    if (FLDget_node_data_label(f.in, f.comp, label, kBoundsText) != 1) label[0] = '\0';
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(f.in, f.comp, &null_flag, null_value) != 1)
        return fail(kBoundsRoutine, "cannot get null data");
    if (FLDset_node_data_comp(out, 0, f.veclen, label, units) != 1)
        return fail(kBoundsRoutine, "Error setting node component");
    int id = 0;
    if (FLDget_node_data_id(f.in, f.comp, &id) == 1) FLDset_node_data_id(out, 0, id);
    const int64_t count = l->nnodes * f.veclen;
    if (FLDset_node_data(out, 0, l->values.release(), f.type, count, OM_SET_ARRAY_FREE) != 1)
        return fail(kBoundsRoutine, "Error setting node data");
    if (FLDcopy_node_minmax(f.in, out, f.comp, 0) != 1 ||
        FLDcopy_node_minmax_vec(f.in, out, f.comp, 0) != 1)
        return fail(kBoundsRoutine, "Error copying node minmax");
    if (null_flag) {
        if (FLDset_node_null_data(out, 0, null_value, f.type) != 1)
            return fail(kBoundsRoutine, "Error setting null value");
    } else if (FLDset_node_null_flag(out, 0, 0) != 1) {
        return fail(kBoundsRoutine, "Error setting null flag");
    }
    return 1;
}

int bounds_write(const BoundsInput& f, BoundsLists* l, OMobj_id out) {
    if (kt_modules::copy_coord_units(f.in, out, kBoundsRoutine) != 1) return 0;
    if (FLDset_nspace(out, f.nspace) != 1) return fail(kBoundsRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, l->nnodes) != 1) return fail(kBoundsRoutine, "Error setting nnodes");
    if (l->nnodes > 0) {
        const int64_t n = l->nnodes * f.nspace;
        if (FLDset_coord(out, l->coords.release(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kBoundsRoutine, "Error setting coord");
    }
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kBoundsRoutine, "Error setting ncell_sets");
    int index = 0;
    if (l->nlines > 0) {
        OMobj_id set = OMnull_obj;
        if (FLDadd_cell_set(out, "Polyline") != 1)
            return fail(kBoundsRoutine, "Error setting cell type");
        if (FLDget_cell_set(out, index++, &set) != 1)
            return fail(kBoundsRoutine, "Error getting cell set");
        if (l->nlines > INT32_MAX || FLDset_npolys(set, static_cast<int>(l->nlines)) != 1)
            return fail(kBoundsRoutine, "Error setting ncells");
        if (FLDset_poly_connect(set, l->lines.release(), 2 * l->nlines, OM_SET_ARRAY_FREE) != 1)
            return fail(kBoundsRoutine, "Error setting cell connect list");
    }
    if (l->nquads > 0) {
        OMobj_id set = OMnull_obj;
        if (kt_modules::add_cell_set(out, index, "Quad", l->nquads, std::move(l->quads),
                                     4 * l->nquads, kBoundsRoutine, "Error setting cell type",
                                     &set) != 1)
            return 0;
    }
    if (f.data && l->nnodes > 0) return bounds_node_data(f, l, out);
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kBoundsRoutine, "Error setting nnode_data");
    return 1;
}

// Reads the input's shape and the component → 1, or 0 after reporting.
int bounds_survey(OMobj_id in, int data, int component, BoundsInput* f) {
    *f = BoundsInput{in, 0, {1, 1, 1}, 0, false, 0, 1, DTYPE_CHAR};
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(in, dims.out(), &ndim) != 1 || !dims)
        return fail(kBoundsRoutine, "Error getting dims");
    if (FLDget_ndim(in, &f->ndim) != 1) return fail(kBoundsRoutine, "Error getting ndim");
    if (FLDget_nspace(in, &f->nspace) != 1) return fail(kBoundsRoutine, "Error getting nspace");
    char text[128];
    if (f->ndim < 1 || f->ndim > 3 || ndim < f->ndim) {
        std::snprintf(text, sizeof text, "cannot outline a mesh of %d dimensions", f->ndim);
        return fail(kBoundsRoutine, text);
    }
    for (int d = 0; d < f->ndim; ++d) {
        f->dims[d] = dims[d];
        if (dims[d] < 1) return fail(kBoundsRoutine, "the input field has no nodes");
    }
    int ncomp = 0;
    if (!data || FLDget_node_data_ncomp(in, &ncomp) != 1 || ncomp < 1) return 1;
    f->data = true;
    f->comp = component;
    if (component < 0 || component >= ncomp) {
        std::snprintf(text, sizeof text, "data component %d is out of range, assume 0-th",
                      component);
        fail(kBoundsRoutine, text);
        f->comp = 0;
    }
    if (FLDget_node_data_veclen(in, f->comp, &f->veclen) != 1 || f->veclen < 1)
        return fail(kBoundsRoutine, "Error getting veclen");
    if (FLDget_node_data_type(in, f->comp, &f->type) != 1 || DTYPEtype_size_of(f->type) == 0)
        return fail(kBoundsRoutine, "Error getting data type");
    return 1;
}

}  // namespace

int FUNCbounds(OMobj_id in, int hull, int edges, int faces, int imin, int imax, int jmin, int jmax,
               int kmin, int kmax, int data, int component, OMobj_id out) {
    // An earlier outline never outlives a change that makes the input unusable.
    if (bounds_reset(out) != 1) return 0;
    BoundsInput f{};
    if (bounds_survey(in, data, component, &f) != 1) return 0;

    const bool selected[6] = {imin != 0, imax != 0, jmin != 0, jmax != 0, kmin != 0, kmax != 0};
    std::vector<BoundsPiece> plan;
    if (hull) bounds_plan_hull(f, &plan);
    if (edges) bounds_plan_edges(f, selected, &plan);
    if (faces) bounds_plan_faces(f, selected, &plan);

    BoundsLists l;
    int64_t nodes = 0, lines = 0, quads = 0, ncoords = 0, nvalues = 0;
    for (const BoundsPiece& p : plan)
        if (!bounds_counts(p, &nodes, &lines, &quads))
            return fail(kBoundsRoutine, "the outline has too many nodes");
    if (!bounds_mul(nodes, f.nspace, &ncoords) || !bounds_mul(nodes, f.veclen, &nvalues) ||
        quads > INT64_MAX / 4)
        return fail(kBoundsRoutine, "the outline has too many nodes");
    if ((nodes > 0 && !l.coords.alloc(ncoords)) ||
        (f.data && nodes > 0 && !l.values.alloc(f.type, nvalues)) ||
        (lines > 0 && !l.lines.alloc(2 * lines)) || (quads > 0 && !l.quads.alloc(4 * quads)))
        return fail(kBoundsRoutine, "cannot allocate the outline");

    // Progress by nodes appended; a stop leaves the output empty.
    int64_t checked = 0;
    for (const BoundsPiece& p : plan) {
        int r = 0;
        switch (p.kind) {
            case BoundsPiece::line:
                r = bounds_add_line(f, p, &l);
                break;
            case BoundsPiece::face:
                r = bounds_add_face(f, p, &l);
                break;
            case BoundsPiece::column:
                r = bounds_add_column(f, p, &l);
                break;
        }
        if (r != 1) return 0;
        if (l.nnodes - checked >= 65536) {
            checked = l.nnodes;
            if (kt_modules::stop_requested(static_cast<int>(90 * l.nnodes / nodes)))
                return fail(kBoundsRoutine, "no bounds created");
        }
    }
    if (kt_modules::stop_requested(95)) return fail(kBoundsRoutine, "no bounds created");
    if (bounds_write(f, &l, out) != 1) {
        // Never half an outline: what was written goes again.
        bounds_reset(out);
        return 0;
    }
    kt_modules::stop_requested(100);
    return 1;
}

int DVbounds_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int data = p.get("data", 0);
    return FUNCbounds(p.find("in"), p.get("hull", 0), p.get("edges", 0), p.get("faces", 0),
                      p.get("imin", 0), p.get("imax", 0), p.get("jmin", 0), p.get("jmax", 0),
                      p.get("kmin", 0), p.get("kmax", 0), data, data ? p.get("component", 0) : 0,
                      p.find("out")) == 1
               ? 1
               : 0;
}

int DV_ARRbounds_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const OMobj_id out = p.find("out");
    int n = 0;
    if (OMget_array_size(in, &n) != 1) {
        if (!OMis_null_obj(out)) OMset_array_size(out, 0);
        return 0;
    }
    if (!OMis_null_obj(out)) OMset_array_size(out, n);
    const int data = p.get("data", 0);
    const int comp = data ? p.get("component", 0) : 0;
    for (int i = 0; i < n; ++i) {
        OMobj_id in_i = OMnull_obj, out_i = OMnull_obj;
        if (OMget_array_val(in, i, &in_i, OM_GET_ARRAY_RD) != 1 ||
            OMget_array_val(out, i, &out_i, OM_GET_ARRAY_WR) != 1)
            continue;
        FUNCbounds(in_i, p.get("hull", 0), p.get("edges", 0), p.get("faces", 0), p.get("imin", 0),
                   p.get("imax", 0), p.get("jmin", 0), p.get("jmax", 0), p.get("kmin", 0),
                   p.get("kmax", 0), data, comp, out_i);
        // Each outline sits where its field is placed, and follows it when it moves.
        OMobj_id field = in_i;
        OMget_obj_val(in_i, &field);
        const OMobj_id in_xform = OMfind_subobj(field, OMstr_to_name("xform"), 0);
        const OMobj_id out_xform = OMfind_subobj(out_i, OMstr_to_name("xform"), 1);
        if (OMis_null_obj(in_xform) || OMis_null_obj(out_xform)) continue;
        for (const char* part : {"mat", "xlate", "center"}) {
            const OMobj_id from = OMfind_subobj(in_xform, OMstr_to_name(part), 0);
            const OMobj_id to = OMfind_subobj(out_xform, OMstr_to_name(part), 1);
            if (!OMis_null_obj(from) && !OMis_null_obj(to)) OMset_obj_val(to, from, 0);
        }
    }
    return 1;
}
