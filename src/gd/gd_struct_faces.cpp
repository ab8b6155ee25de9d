// Structured meshes in 3-space drawn and picked through the outer faces of their grid: the faces
// field built beside the graphics object, and the hits on it rewritten into the grid's cells.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/gd/gd_convert.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_polyh.h"
#include "src/gd/gd_state.h"

namespace {

// Turns the outer faces of a structured grid into a separate field of quadrilaterals. GDfld_faces
// checks the grid's dimensions against its node count, empties the output field, and sizes one set
// of arrays for all faces together. It then walks the faces in table order, appending to each
// array the nodes, values, corner numbers and source cells of one face after another. Only when
// every array is full are they handed to the output field, which takes over their memory.
// StructGrid and kStructFaces decide which faces exist and how each is wound, and faces_kept_comps
// chooses the node data that goes along.
constexpr char kFaces[] = "GDfld_faces";
constexpr int kLabel = 1024;

int faces_fail(const char* text) {
    ERRerror(kFaces, 0, ERR_ERROR, text);
    return 0;
}

// One outer face of a grid: the axis held fixed and at which end, the inner axis a (fastest),
// the outer axis b, and the winding that makes its normal point out of the grid.
struct StructFace {
    int fixed;
    bool far_end;
    int a;
    int b;
    // True winds a quad from axis a towards axis b, false from b towards a. With the axes along x,
    // y and z, face 4 (axis 2, near end) has a = x and b = y; a to b would point to +z, into the
    // grid, so it is false.
    bool positive;
};

// Faces 0 to 5 in their fixed order; a two-dimensional grid has face 4 alone.
constexpr StructFace kStructFaces[6] = {
    {0, false, 1, 2, false}, {0, true, 1, 2, true},  {1, false, 0, 2, true},
    {1, true, 0, 2, false},  {2, false, 0, 1, false}, {2, true, 0, 1, true},
};

// The grid's dimensions padded with 1 to three axes, and which faces it has.
struct StructGrid {
    int ndim = 0;
    // The padding lets products and cell formulas use three axes whatever ndim is: a 4 by 3 grid
    // is {4, 3, 1}.
    int64_t d[3] = {1, 1, 1};
    int first_face() const { return ndim == 2 ? 4 : 0; }
    // A one-dimensional grid gets the empty range 0 to 0, so the face loops do not run for it.
    int end_face() const { return ndim == 2 ? 5 : (ndim >= 3 ? 6 : 0); }
    int64_t face_nodes(int f) const { return d[kStructFaces[f].a] * d[kStructFaces[f].b]; }
    // Zero when either axis has a single node. In a 3 by 4 by 5 grid face 0 spans axes 1 and 2,
    // with 4 * 5 = 20 nodes and 3 * 4 = 12 quads.
    int64_t face_quads(int f) const {
        return (d[kStructFaces[f].a] - 1) * (d[kStructFaces[f].b] - 1);
    }
};

// A node-data component carried onto the faces.
struct KeptComp {
    // Index in the source field; the place in the kept list becomes the index in the faces field,
    // so the two can differ.
    int comp;
    int type;
    int id;  // 0 when the source component has none
    bool has_id;
    int veclen;
    int null_flag;
    char null_value[8];
    // Values of all faces in face order, veclen elements of the given type per node; released to
    // the faces field at the end.
    ArrBlock<void> values;
};

// The node-data components the faces carry: every component with a non-zero id, and the first
// plain scalar, each only when its type and null value can be read.
std::vector<KeptComp> faces_kept_comps(OMobj_id field, int ncomp) {
    std::vector<KeptComp> kept;
    bool scalar_taken = false;
    for (int c = 0; c < ncomp; ++c) {
        int id = 0;
        const bool has_id = FLDget_node_data_id(field, c, &id) == 1;
        int veclen = 0;
        if (FLDget_node_data_veclen(field, c, &veclen) != 1 || veclen < 1) continue;
        if (has_id) {
            // An id of 0 drops the component even when it is a scalar; the scalar place is only
            // for components without an id.
            if (id == 0) continue;
        } else if (veclen != 1 || scalar_taken) {
            continue;
        }
        int type = 0;
        if (FLDget_node_data_type(field, c, &type) != 1 || DTYPEtype_size_of(type) == 0) continue;
        KeptComp k{c, type, id, has_id, veclen, 0, {}, {}};
        if (FLDget_node_null_data(field, c, &k.null_flag, k.null_value) != 1) continue;
        // Taken only after type and null value were read, so a scalar that fails there leaves the
        // place to the next one.
        if (!has_id) scalar_taken = true;
        kept.push_back(std::move(k));
    }
    return kept;
}

// A text value of a component: empty when it has none; false on a negative status, which the
// caller passes on.
template <typename Get>
bool faces_text(Get get, char* buf, int* status) {
    buf[0] = '\0';
    const int r = get(buf);
    if (r < 0) {
        *status = r;
        return false;
    }
    // A status of 0 or above other than 1 means no text, so whatever the getter may have written
    // is cleared.
    if (r != 1) buf[0] = '\0';
    return true;
}

}  // namespace

// Returns 1 on success, 0 on most failures, or the status of a helper passed on. A source refused
// by the first checks leaves the output field as it was; a later failure can leave it empty or
// partly filled.
int GDfld_faces(OMobj_id field, int with_node_data, OMobj_id faces) {
    StructGrid g;
    {
        ArrBlock<int64_t> dims;
        int nd = 0;
        if (FLDget_dims(field, dims.out(), &nd) != 1 || !dims)
            return faces_fail("Error getting dims");
        if (FLDget_ndim(field, &g.ndim) != 1) return faces_fail("Error getting ndim");
        // The two dimension counts must agree and the array must hold that many entries, as the
        // loop below reads one per axis.
        if (g.ndim < 1 || g.ndim > 3 || g.ndim != nd || dims.size() < nd)
            return faces_fail("Error getting ndim");
        for (int a = 0; a < g.ndim; ++a) {
            if (dims[a] < 1) return faces_fail("Error getting dims");
            g.d[a] = dims[a];
        }
    }
    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace < 1 || nspace > 3)
        return faces_fail("Error getting nspace");
    // Every block read below indexes the coordinates and values by the dimensions.
    int64_t nnodes = 0;
    // Dimensions are at least 1 here, so the divisions are defined, and they come before the
    // products they keep from overflowing. A 4 by 3 grid must report 4 * 3 * 1 = 12 nodes.
    if (FLDget_nnodes(field, &nnodes) != 1 || g.d[0] > INT64_MAX / g.d[1] ||
        g.d[0] * g.d[1] > INT64_MAX / g.d[2] || g.d[0] * g.d[1] * g.d[2] != nnodes)
        return faces_fail("dims do not match the number of nodes");
    int ncomp = 0;
    // An unreadable component count is taken as no node data rather than as an error.
    if (!with_node_data || FLDget_node_data_ncomp(field, &ncomp) != 1 || ncomp < 0) ncomp = 0;

    if (FLDset_ncell_sets(faces, 0) != 1) return faces_fail("Error setting ncell_sets");
    if (FLDset_nnodes(faces, 0) != 1) return faces_fail("Error setting nnodes");
    if (FLDset_coord(faces, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return faces_fail("Error setting coord");
    if (FLDset_node_data_ncomp(faces, 0) != 1) return faces_fail("Error setting nnode_data");

    // Nodes on an edge between faces are counted once per face, so faces share no nodes. A 3 by 4
    // by 5 grid gives 2 * (20 + 15 + 12) = 94 nodes and 2 * (12 + 8 + 6) = 52 quads.
    int64_t total_nodes = 0, total_quads = 0;
    for (int f = g.first_face(); f < g.end_face(); ++f) {
        total_nodes += g.face_nodes(f);
        total_quads += g.face_quads(f);
    }
    ArrBlock<float> coords;
    ArrBlock<int64_t> connect, cells_3d;
    if (total_nodes > 0 && !coords.alloc(total_nodes * nspace))
        return faces_fail("cannot allocate the face coordinates");
    if (total_quads > 0 && (!connect.alloc(4 * total_quads) || !cells_3d.alloc(total_quads)))
        return faces_fail("cannot allocate the face connectivity");
    std::vector<KeptComp> kept = faces_kept_comps(field, ncomp);
    for (KeptComp& k : kept)
        if (total_nodes > 0 && !k.values.alloc(k.type, total_nodes * k.veclen))
            return faces_fail("cannot allocate the face node data");

    // base is the number of the current face's first node, quad the running count over all faces.
    // For the 3 by 4 by 5 grid base runs 0, 20, 40, 55, 70, 82.
    int64_t base = 0, quad = 0;
    const int naxes = g.ndim == 2 ? 2 : 3;
    for (int f = g.first_face(); f < g.end_face(); ++f) {
        const StructFace& sf = kStructFaces[f];
        // Entry 0 is the component of the coordinate, the fastest index; grid axis i is entry i +
        // 1.
        int64_t extents[4] = {nspace, g.d[0], g.d[1], g.d[2]};
        int64_t lo[4] = {0, 0, 0, 0};
        int64_t hi[4] = {nspace, g.d[0], g.d[1], g.d[2]};
        if (naxes == 3) {
            // One layer of nodes is cut out as a half-open range: the far end of an axis of 5
            // nodes is 4 to 5. A two-dimensional grid is read whole.
            const int64_t at = sf.far_end ? g.d[sf.fixed] - 1 : 0;
            lo[1 + sf.fixed] = at;
            hi[1 + sf.fixed] = at + 1;
        }
        if (FLDget_sub_coord(field, naxes + 1, extents, lo, hi, coords.get() + base * nspace) != 1)
            return 0;
        for (KeptComp& k : kept) {
            // Only the component entry changes from nspace to veclen; the axis ranges set for the
            // coordinates serve the values too.
            extents[0] = hi[0] = k.veclen;
            void* at = static_cast<char*>(k.values.get()) +
                       base * k.veclen * DTYPEtype_size_of(k.type);
            if (FLDget_sub_node_data(field, k.comp, k.type, naxes + 1, extents, lo, hi, at) != 1)
                return 0;
        }
        // Nodes per row along a, hence the step in node number from one row of b to the next.
        const int64_t e = g.d[sf.a];
        const int64_t da = g.d[sf.a] - 1, db = g.d[sf.b] - 1;
        // Cells (0..d-2 along each axis) exist only when the fixed axis has two layers of nodes.
        const bool has_cells = g.ndim == 2 || g.d[sf.fixed] > 1;
        // The far nodes are layer d - 1 but the last cells are layer d - 2: with 5 nodes, cell
        // layer 3.
        const int64_t fixed_cell = sf.far_end ? g.d[sf.fixed] - 2 : 0;
        for (int64_t b = 0; b < db; ++b)
            for (int64_t a = 0; a < da; ++a) {
                // On face 1 of the 3 by 4 by 5 grid base is 20 and e is 4, so a = 2, b = 1 gives n
                // = 26 and the corners 26, 27, 31, 30.
                const int64_t n = base + b * e + a;
                int64_t* q = connect.get() + 4 * quad;
                if (sf.positive) {
                    q[0] = n, q[1] = n + 1, q[2] = n + e + 1, q[3] = n + e;
                } else {
                    q[0] = n, q[1] = n + e, q[2] = n + e + 1, q[3] = n + 1;
                }
                int64_t ci[3] = {0, 0, 0};
                ci[sf.a] = a;
                ci[sf.b] = b;
                ci[sf.fixed] = fixed_cell;
                // Cells are numbered with axis 0 fastest and one less per axis than nodes. The
                // same quad has ci = {1, 2, 1}, cell 1 + 2 * (2 + 3 * 1) = 11. In a 3 by 4 by 1
                // grid the quads have no cell behind them and get -1.
                cells_3d[quad] = has_cells ? ci[0] + (g.d[0] - 1) * (ci[1] + (g.d[1] - 1) * ci[2])
                                           : -1;
                ++quad;
            }
        base += g.face_nodes(f);
    }

    char units[kLabel];
    if (FLDget_coord_units(field, units, kLabel) == 1 && FLDset_coord_units(faces, units) != 1)
        return faces_fail("Error setting units");
    if (FLDset_nspace(faces, nspace) != 1) return faces_fail("Error setting nspace");
    if (FLDset_nnodes(faces, total_nodes) != 1) return faces_fail("Error setting nnodes");
    if (total_nodes > 0) {
        // The size is read before release() gives the block away, since the order in which
        // arguments are evaluated is not fixed.
        const int64_t n = coords.size();
        if (FLDset_coord(faces, coords.release(), n, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting coordinates");
        FLDreset_coord_extent(faces);
    }
    if (FLDset_ncell_sets(faces, 0) != 1) return faces_fail("Error setting ncell_sets");

    // Nodes without quads are possible, as in a 5 by 1 by 1 grid; such a field gets no cell set.
    if (total_quads > 0) {
        OMobj_id set = OMnull_obj;
        if (FLDadd_cell_set(faces, "Quad") != 1) return faces_fail("Error setting cell type");
        // The sets were cleared just above, so the new one has index 0.
        if (FLDget_cell_set(faces, 0, &set) != 1) return faces_fail("Error getting cell set");
        if (FLDset_ncells(set, total_quads) != 1) return faces_fail("Error setting ncells");
        const int64_t nconn = connect.size();
        if (FLDset_node_connect(set, connect.release(), nconn, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting cell connect list");
        // Cell data only when no node data is carried: a surface coloured by its nodes would
        // hide the cells' colours anyway.
        OMobj_id src_set = OMnull_obj;
        int cell_ncomp = 0;
        // Only the source's first cell set is consulted, and failing to read it means no cell
        // data, not an error.
        if (kept.empty() && (FLDget_cell_set(field, 0, &src_set) != 1 ||
                             FLDget_cell_data_ncomp(src_set, &cell_ncomp) != 1 || cell_ncomp < 0))
            cell_ncomp = 0;
        if (!kept.empty()) cell_ncomp = 0;
        if (FLDset_cell_data_ncomp(set, cell_ncomp) != 1) cell_ncomp = 0;
        if (cell_ncomp > 0) {
            const GDcell_data_copy how = {kFaces, 0, false, false, "Error getting cell data"};
            // cells_3d tells the copy which source cell each quad takes its values from.
            const int r = GDpolyh_copy_cell_data(how, src_set, set, cell_ncomp, cells_3d.get(),
                                                 total_quads);
            if (r != 1) return r;
        }
        if (GDpolyh_set_long_list(set, "cells_3d", cells_3d) != 1)
            return faces_fail("Error setting cells_3d array");
    }

    // Without nodes the value blocks were not allocated, so no component is declared.
    const int nkept = total_nodes > 0 && with_node_data ? static_cast<int>(kept.size()) : 0;
    if (FLDset_node_data_ncomp(faces, nkept) != 1) return faces_fail("Error setting nnode_data");
    for (int k = 0; k < nkept; ++k) {
        KeptComp& kc = kept[static_cast<size_t>(k)];
        char label[kLabel];
        int status = 1;
        if (!faces_text([&](char* b) { return FLDget_node_data_units(field, kc.comp, b, kLabel); },
                        units, &status) ||
            !faces_text([&](char* b) { return FLDget_node_data_label(field, kc.comp, b, kLabel); },
                        label, &status))
            return status;
        if (FLDset_node_data_comp(faces, k, kc.veclen, label, units) != 1)
            return faces_fail("Error setting node component");
        if (kc.has_id && FLDset_node_data_id(faces, k, kc.id) != 1)
            return faces_fail("Error setting node component");
        const int64_t n = kc.values.size();
        if (FLDset_node_data(faces, k, kc.values.release(), kc.type, n, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting node data");
        // The range comes from the source component, not from the face values, which may span less
        // of it.
        if (FLDcopy_node_minmax(field, faces, kc.comp, k) != 1 ||
            FLDcopy_node_minmax_vec(field, faces, kc.comp, k) != 1)
            return faces_fail("Error copying node minmax");
        if (kc.null_flag) {
            if (FLDset_node_null_data(faces, k, kc.null_value, kc.type) != 1)
                return faces_fail("Error setting null value");
        } else if (FLDset_node_null_flag(faces, k, 0) != 1) {
            return faces_fail("Error setting null flag");
        }
    }
    return 1;
}
