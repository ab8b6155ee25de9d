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
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_polyh.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr char kFaces[] = "GDfld_faces";
// Size of the unit and label buffers; the same constant is passed as their length, so the two
// cannot drift apart.
constexpr int kLabel = 1024;

// Reports and gives 0, so that a caller can fail in a single return statement.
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
    // True when the direction a cross b already points outwards. For face 2, the near end of axis
    // 1, x cross z is -y, which is outwards; face 3 at the far end needs the reverse.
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
    // The ones let products and index sums run over three axes whatever ndim is: a 4 by 3 grid
    // counts as 4 by 3 by 1.
    int64_t d[3] = {1, 1, 1};
    int first_face() const { return ndim == 2 ? 4 : 0; }
    // The faces form a half-open range. A one-dimensional grid gets 0 to 0, which is empty, so
    // loops over its faces do nothing.
    int end_face() const { return ndim == 2 ? 5 : (ndim >= 3 ? 6 : 0); }
    int64_t face_nodes(int f) const { return d[kStructFaces[f].a] * d[kStructFaces[f].b]; }
    // An axis with a single node makes this 0: such a face has nodes but no quads.
    int64_t face_quads(int f) const {
        return (d[kStructFaces[f].a] - 1) * (d[kStructFaces[f].b] - 1);
    }
};

// A node-data component carried onto the faces.
struct KeptComp {
    // Index in the source field. The index on the faces is the position in the kept list, which
    // differs once a component has been skipped.
    int comp;
    int type;
    int id;  // 0 when the source component has none
    bool has_id;
    int veclen;
    int null_flag;
    char null_value[8];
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
            if (id == 0) continue;
        } else if (veclen != 1 || scalar_taken) {
            continue;
        }
        int type = 0;
        // A type without a size could be neither allocated nor stepped through, so the component
        // is left out.
        if (FLDget_node_data_type(field, c, &type) != 1 || DTYPEtype_size_of(type) == 0) continue;
        KeptComp k{c, type, id, has_id, veclen, 0, {}, {}};
        if (FLDget_node_null_data(field, c, &k.null_flag, k.null_value) != 1) continue;
        // Set only after the reads above have succeeded, so a first scalar that cannot be read
        // leaves its place to the next one.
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
    // Any other status than 1 counts as having no text, and whatever the getter may have put into
    // the buffer is cut off.
    if (r != 1) buf[0] = '\0';
    return true;
}

}  // namespace

// Works in stages: check the grid, empty the target, size and allocate the blocks, fill them face
// by face, then hand them to the target. Each face has nodes of its own, so a grid node on an edge
// or corner appears once per face. Returns 1 on success, 0 on failure, or a status passed on from
// a component text or the cell data copy.
int GDfld_faces(OMobj_id field, int with_node_data, OMobj_id faces) {
    StructGrid g;
    {
        ArrBlock<int64_t> dims;
        int nd = 0;
        if (FLDget_dims(field, dims.out(), &nd) != 1 || !dims)
            return faces_fail("Error getting dims");
        if (FLDget_ndim(field, &g.ndim) != 1) return faces_fail("Error getting ndim");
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
    // The divisions test for overflow before each product is formed, and the dimensions are at
    // least 1 here, so none divides by zero. The order of the conditions matters: the last product
    // is computed only once both tests have passed.
    if (FLDget_nnodes(field, &nnodes) != 1 || g.d[0] > INT64_MAX / g.d[1] ||
        g.d[0] * g.d[1] > INT64_MAX / g.d[2] || g.d[0] * g.d[1] * g.d[2] != nnodes)
        return faces_fail("dims do not match the number of nodes");
    int ncomp = 0;
    // A count that cannot be read is no error; the faces are then built without node data.
    if (!with_node_data || FLDget_node_data_ncomp(field, &ncomp) != 1 || ncomp < 0) ncomp = 0;

    // The target is emptied before anything can fail in the reading below. Until the new node
    // count is set it stays at zero nodes, which GDdraw_struct_3d takes as nothing to draw.
    if (FLDset_ncell_sets(faces, 0) != 1) return faces_fail("Error setting ncell_sets");
    if (FLDset_nnodes(faces, 0) != 1) return faces_fail("Error setting nnodes");
    if (FLDset_coord(faces, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return faces_fail("Error setting coord");
    if (FLDset_node_data_ncomp(faces, 0) != 1) return faces_fail("Error setting nnode_data");

    int64_t total_nodes = 0, total_quads = 0;
    // A grid of 4 by 3 by 2 nodes has faces of 6, 8 and 12 nodes, each twice, so 52 nodes, and 2,
    // 3 and 6 quads, each twice, so 22 quads.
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

    // Both run on across the faces: base is the first node of the current face, quad the next free
    // entry in connect and cells_3d.
    int64_t base = 0, quad = 0;
    const int naxes = g.ndim == 2 ? 2 : 3;
    for (int f = g.first_face(); f < g.end_face(); ++f) {
        const StructFace& sf = kStructFaces[f];
        // The leading entry is the number of values per node, so grid axis n sits at index n + 1
        // in all three arrays.
        int64_t extents[4] = {nspace, g.d[0], g.d[1], g.d[2]};
        int64_t lo[4] = {0, 0, 0, 0};
        int64_t hi[4] = {nspace, g.d[0], g.d[1], g.d[2]};
        if (naxes == 3) {
            // Narrows the fixed axis to one layer of nodes: with 4 nodes along it, the far face
            // reads from 3 up to but not including 4.
            const int64_t at = sf.far_end ? g.d[sf.fixed] - 1 : 0;
            lo[1 + sf.fixed] = at;
            hi[1 + sf.fixed] = at + 1;
        }
        if (FLDget_sub_coord(field, naxes + 1, extents, lo, hi, coords.get() + base * nspace) != 1)
            return 0;
        for (KeptComp& k : kept) {
            // The same block of nodes is read again with the component's vector length in front.
            // The arrays are set up anew for each face, so the next coordinate read is not
            // affected.
            extents[0] = hi[0] = k.veclen;
            void* at = static_cast<char*>(k.values.get()) +
                       base * k.veclen * DTYPEtype_size_of(k.type);
            if (FLDget_sub_node_data(field, k.comp, k.type, naxes + 1, extents, lo, hi, at) != 1)
                return 0;
        }
        // Nodes in one row of the face, and so the step from a node to its neighbour along b.
        const int64_t e = g.d[sf.a];
        const int64_t da = g.d[sf.a] - 1, db = g.d[sf.b] - 1;
        // Cells (0..d-2 along each axis) exist only when the fixed axis has two layers of nodes.
        const bool has_cells = g.ndim == 2 || g.d[sf.fixed] > 1;
        // Cells number one less than nodes, so the last layer is d - 2: with 4 nodes along the
        // fixed axis, the far face borders cell layer 2.
        const int64_t fixed_cell = sf.far_end ? g.d[sf.fixed] - 2 : 0;
        for (int64_t b = 0; b < db; ++b)
            for (int64_t a = 0; a < da; ++a) {
                // With base 0 and e = 4, a = 1 and b = 1 give n = 5. The quad is then 5, 6, 10, 9
                // in positive winding and 5, 9, 10, 6 in negative. GDpick_face_cells relies on
                // this corner order through kFaceCorner.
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
                // Cell numbering runs over d - 1 cells per axis: in a 4 by 3 by 2 grid, cell (2,
                // 1, 0) is 2 + 3 * (1 + 2 * 0) = 5. The value -1 marks a quad without a cell
                // behind it.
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
        // The size is read in a statement of its own, because arguments are evaluated in no fixed
        // order and release() could otherwise run first.
        const int64_t n = coords.size();
        if (FLDset_coord(faces, coords.release(), n, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting coordinates");
        // The coordinates have just been replaced, so an extent worked out for the former ones
        // must not be kept.
        FLDreset_coord_extent(faces);
    }
    if (FLDset_ncell_sets(faces, 0) != 1) return faces_fail("Error setting ncell_sets");

    // A grid reduced to a single line of nodes has face nodes but no quads, and gets no cell set
    // at all.
    if (total_quads > 0) {
        OMobj_id set = OMnull_obj;
        if (FLDadd_cell_set(faces, "Quad") != 1) return faces_fail("Error setting cell type");
        if (FLDget_cell_set(faces, 0, &set) != 1) return faces_fail("Error getting cell set");
        if (FLDset_ncells(set, total_quads) != 1) return faces_fail("Error setting ncells");
        const int64_t nconn = connect.size();
        if (FLDset_node_connect(set, connect.release(), nconn, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting cell connect list");
        // Cell data only when no node data is carried: a surface coloured by its nodes would
        // hide the cells' colours anyway.
        OMobj_id src_set = OMnull_obj;
        int cell_ncomp = 0;
        if (kept.empty() && (FLDget_cell_set(field, 0, &src_set) != 1 ||
                             FLDget_cell_data_ncomp(src_set, &cell_ncomp) != 1 || cell_ncomp < 0))
            cell_ncomp = 0;
        if (!kept.empty()) cell_ncomp = 0;
        if (FLDset_cell_data_ncomp(set, cell_ncomp) != 1) cell_ncomp = 0;
        if (cell_ncomp > 0) {
            const GDcell_data_copy how = {kFaces, 0, false, false, "Error getting cell data"};
            // The cell list serves as the map from each quad to the grid cell whose data it takes.
            // A result other than 1 is returned as it came.
            const int r = GDpolyh_copy_cell_data(how, src_set, set, cell_ncomp, cells_3d.get(),
                                                 total_quads);
            if (r != 1) return r;
        }
        // The picking code needs this list to get from a quad back to its grid cell, and fails
        // without it.
        if (GDpolyh_set_long_list(set, "cells_3d", cells_3d) != 1)
            return faces_fail("Error setting cells_3d array");
    }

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
        // As with the coordinates, the size is taken before the block is given away.
        const int64_t n = kc.values.size();
        if (FLDset_node_data(faces, k, kc.values.release(), kc.type, n, OM_SET_ARRAY_FREE) != 1)
            return faces_fail("Error setting node data");
        // The ranges come from the source component, not from the outer nodes, so a peak inside
        // the grid still counts in the range of the faces.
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

namespace {

constexpr char kFacePick[] = "GDpick_face_cells";
constexpr char kStructPick[] = "GDpick_struct_3d";

// Gives -1 where faces_fail gives 0; the caller tests for 1.
int face_pick_fail(const char* text) {
    ERRerror(kFacePick, 0, ERR_ERROR, text);
    return -1;
}

// The local corner of the grid cell behind corner p of a quad of face f, for cells whose
// corners are listed at the offsets kCellCorner from their lowest corner.
constexpr int kFaceCorner[6][4] = {
    {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}, {0, 1, 2, 3}, {4, 7, 6, 5},
};

// Reads the structured grid of a field → false when it has none that faces can be built on.
bool face_grid_of(OMobj_id field, StructGrid* g) {
    ArrBlock<int64_t> dims;
    int nd = 0;
    // Fails without a report; GDpick_face_cells adds its own.
    if (FLDget_dims(field, dims.out(), &nd) != 1 || !dims || nd < 1 || nd > 3 ||
        dims.size() < nd)
        return false;
    g->ndim = nd;
    for (int a = 0; a < nd; ++a) {
        if (dims[a] < 1) return false;
        g->d[a] = dims[a];
    }
    return true;
}

// The grid node that node `local` of face f stands for.
int64_t face_grid_node(const StructGrid& g, int f, int64_t local) {
    // Undoes the numbering of the faces' nodes. In a 4 by 3 by 2 grid, node 4 of face 1 has y = 4
    // % 3 = 1, z = 4 / 3 = 1 and x = 3 for the far end, which gives 3 + 4 * (1 + 3 * 1) = 19.
    const StructFace& sf = kStructFaces[f];
    int64_t ijk[3] = {0, 0, 0};
    ijk[sf.a] = local % g.d[sf.a];
    ijk[sf.b] = local / g.d[sf.a];
    if (g.ndim >= 3) ijk[sf.fixed] = sf.far_end ? g.d[sf.fixed] - 1 : 0;
    return ijk[0] + g.d[0] * (ijk[1] + g.d[1] * ijk[2]);
}

}  // namespace

// Rewrites in place the picks that name faces_set, so that they name the source field, its cell
// and its node instead of a quad. Returns 1 when done, also when there are no picks, and -1 on
// failure; picks rewritten before a failure stay rewritten.
int GDpick_face_cells(GDobject* object, OMobj_id faces_set, GDgeom*, GDstate* state) {
    if (!object || !state) return -1;
    StructGrid g;
    if (!face_grid_of(object->input, &g) || g.ndim < 2) return face_pick_fail("Error getting dims");
    const kt::om::Params p(faces_set);
    const ArrBlock<const int64_t> cells = p.get_array<int64_t>("cells_3d");
    if (!cells) return face_pick_fail("Error getting cells_3d array");

    // The grid's cells, as its first cell set lists them; a grid without such a set (as the
    // readers make them) has its cells' corners at the offsets the corner table presupposes,
    // so the grid node is the face node's own.
    OMobj_id src_set = OMnull_obj;
    int nsets = 0;
    int n = g.ndim == 2 ? 4 : 8;
    ArrBlock<int64_t> conn3d;
    int64_t size3d = 0;
    if (FLDget_ncell_sets(object->input, &nsets) == 1 && nsets > 0) {
        if (FLDget_cell_set(object->input, 0, &src_set) != 1)
            return face_pick_fail("Cannot get cell set id");
        int nn = 0;
        const int r = FLDget_cell_set_nnodes(src_set, &nn);
        if (r < 0) return face_pick_fail("Cannot get cell nnodes");
        if (r == 1 && nn > 0) {
            n = nn;
            // Cells may list more nodes than corners, but not fewer, since the corner table
            // reaches 3 in two dimensions and 7 in three.
            if (n < (g.ndim == 2 ? 4 : 8)) return face_pick_fail("Cannot get cell nnodes");
            if (FLDget_node_connect(src_set, conn3d.out(), &size3d, OM_GET_ARRAY_RD) != 1 ||
                !conn3d)
                return face_pick_fail("Cannot get 3d cell connectivity");
        }
    }
    ArrBlock<int64_t> conn2d;
    int64_t size2d = 0;
    if (FLDget_node_connect(faces_set, conn2d.out(), &size2d, OM_GET_ARRAY_RD) != 1 || !conn2d)
        return face_pick_fail("Cannot get 2d cell connectivity");
    // The shorter list sets the limit, so a valid quad index can be used in both the connectivity
    // and the cell list.
    const int64_t nquads = size2d / 4 < cells.size() ? size2d / 4 : cells.size();

    GDpick_info* info = state->pick.info;
    if (!info) return 1;
    for (int i = 0; i < info->npicked; ++i) {
        GDpick_data* e = &info->picks[i];
        if (!(e->cell_set == faces_set)) continue;
        // Copied first, because the fields are overwritten further down while the quad and the
        // face node are still needed.
        const int64_t q = e->cell_index, v = e->vert_index;
        int f = g.first_face();
        // Taking off the size of one face after another finds the face: in a 4 by 3 by 2 grid node
        // 14 passes two faces of 6 nodes and is node 2 of face 2.
        int64_t local = v;
        while (f < g.end_face() && local >= g.face_nodes(f)) local -= g.face_nodes(f++);
        // Stays -1 when the quad index is out of range or the picked node is not one of its
        // corners; both end in the error below.
        int pos = -1;
        for (int k = 0; q >= 0 && q < nquads && k < 4; ++k)
            if (conn2d[4 * q + k] == v) {
                pos = k;
                break;
            }
        if (v < 0 || f >= g.end_face() || pos < 0)
            return face_pick_fail("pick does not name a node of its face");
        const int64_t c = cells[q];
        const int t = kFaceCorner[f][pos];
        GDpick_info_set_ids(&state->pick, e, object->input, src_set);
        if (c < 0) {
            // A grid one node thick has no cell behind its faces: the node alone is named.
            e->cell_index = -1;
            e->conn_index = -1;
            e->vert_index = face_grid_node(g, f, local);
            continue;
        }
        e->cell_index = c;
        // Position in the cells' node list: cell 5 with 8 nodes per cell and corner 3 gives 43. It
        // is set even when the grid has no such list.
        e->conn_index = int64_t{n} * c + t;
        if (!conn3d) {
            e->vert_index = face_grid_node(g, f, local);
        } else {
            // The list may be shorter than the dimensions suggest, so the position is checked
            // before it is read.
            if (e->conn_index >= size3d) return face_pick_fail("Cannot get 3d cell connectivity");
            e->vert_index = conn3d[e->conn_index];
        }
    }
    return 1;
}

// Lends the faces' coordinates to a temporary mesh and lets the pick function of each face set
// look for hits, which GDpick_face_cells then turns into grid cells. It does not build the faces
// itself: faces_fld must exist already, as GDdraw_struct_3d leaves it.
void GDpick_struct_3d(GDobject* object, GDstate* state) {
    if (!object || !state) return;
    if (GDstate_draws_no_geometry(state)) return;
    GDgeom mesh;
    GDgeom_init(&mesh, state);
    // Keeps the error exits from forgetting the mesh, which holds the coordinate array from the
    // point where it is handed over below.
    auto fail = [&](const char* text) {
        ERRerror(kStructPick, 0, ERR_ERROR, text);
        GDgeom_release(&mesh);
    };
    const OMobj_id faces = OMfind_subobj(object->id, OMstr_to_name("faces_fld"), 0);
    if (OMis_null_obj(faces)) return fail("Cannot get faces_fld");
    int nspace = 0;
    ArrBlock<float> coords;
    int64_t ncoords = 0;
    if (FLDget_nnodes(faces, &mesh.nverts) != 1 || mesh.nverts <= 0 ||
        FLDget_nspace(object->input, &nspace) != 1 ||
        FLDget_coord(faces, coords.out(), &ncoords, OM_GET_ARRAY_RD) != 1 || !coords) {
        // Not yet handed to the mesh at this point, so the array is let go here on its own.
        coords.reset();
        GDgeom_release(&mesh);
        return;
    }
    mesh.nspace = nspace;
    // From here the mesh owns the array, and the exits below give it back through GDgeom_release.
    mesh.verts = {coords.release(), nullptr, GD_OWNER_ARRAY};
    // The faces carry the source's coordinates: a stale faces field must not be read past.
    if (nspace < 1 || nspace > 3 || ncoords < mesh.nverts * nspace) {
        GDgeom_release(&mesh);
        return;
    }
    int nsrc = 0, nfaces = 0;
    if (FLDget_ncell_sets(object->input, &nsrc) != 1 || FLDget_ncell_sets(faces, &nfaces) != 1)
        return fail("Cannot get number of cell sets");
    for (int s = 0; s < nsrc; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(object->input, s, &set) != 1) return fail("Cannot get cell set id");
        int ndim = 0;
        const int r = FLDget_cell_ndim(set, &ndim);
        if (r < 0) return fail("Cannot get cell ndim");
        // Taken from the cell sets of the source, not from the faces, which consist of quads
        // whatever the source holds.
        if (r == 1 && (ndim == 2 || ndim == 3)) mesh.has_surface = 1;
    }
    for (int s = 0; s < nfaces; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(faces, s, &set) != 1) return fail("Cannot get cell set id");
        const OMobj_id pick = OMfind_subobj(set, OMstr_to_name("pick"), 1);
        OMgeneric_func fn = nullptr;
        // A set without a pick function is reported and passed over; the remaining sets are still
        // tried.
        if (OMis_null_obj(pick) || OMget_func_val(pick, &fn) != 1 || !fn) {
            ERRerror(kStructPick, 0, ERR_ERROR, "Unknown cell type");
            continue;
        }
        // Hits are translated right after the set that made them, and only when its pick function
        // returned non-zero.
        if (reinterpret_cast<GDcell_set_pick>(fn)(object, set, &mesh, state) &&
            GDpick_face_cells(object, set, &mesh, state) != 1)
            return fail("Cannot pick 3d cell set");
    }
    GDgeom_release(&mesh);
}

// Rebuilds the faces field from the object's input on each draw, then draws it as an ordinary
// polyhedral mesh together with the sets of cell_set_2d. The temporary mesh lives only as long as
// the call.
void GDdraw_struct_3d(GDobject* object, GDstate* state) {
    constexpr char kStructDraw[] = "GDdraw_struct_3d";
    if (!object || !state || !state->view) return;
    GDobject_reset_cache(state->view, object);
    int64_t nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(object->input, &nnodes) != 1 || nnodes <= 0 ||
        FLDget_nspace(object->input, &nspace) != 1)
        return;
    // Faces are used in 3-space alone; data with another number of coordinates is drawn directly
    // from its own cells.
    if (nspace != 3) return GDdraw_polyh(object, state);
    OMobj_id faces = OMfind_subobj(object->id, OMstr_to_name("faces_fld"), 0);
    if (OMis_null_obj(faces)) {
        // Made beside the object on the first draw and found by name afterwards, by later draws
        // and by GDpick_struct_3d.
        faces = FLDcreate(object->id, "Mesh Node_Data", "faces_fld");
        if (OMis_null_obj(faces)) return;
        // Rebuilt by every draw: its changes must not wake the object or its cameras again.
        OMset_obj_atts(faces, OM_atts_nosave | OM_atts_hidden);
    }
    GDfld_faces(object->input, 1, faces);
    int64_t nfaces_nodes = 0;
    if (FLDget_nnodes(faces, &nfaces_nodes) != 1 || nfaces_nodes <= 0) return;

    GDgeom mesh;
    GDpolyh_source_begin(object, state, &mesh, nfaces_nodes, 3);
    GDpolyh_source_extents(object, &mesh);
    const bool bounds_drawn = GDpolyh_bounds(kStructDraw, object, state, &mesh);
    // Wrapped in a lambda so that its many early returns still lead to the two cleanup calls after
    // it.
    auto run = [&]() {
        if (GDstate_draws_no_geometry(state)) return;
        ArrBlock<float> xyz;
        int64_t size = 0;
        if (FLDget_coord(faces, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !xyz) return;
        mesh.verts = GDgeom_array{xyz.release(), nullptr, GD_OWNER_ARRAY};
        // Three floats per node are needed. The test follows the handover, so on a short array the
        // mesh release below still gives it back.
        if (size < 3 * nfaces_nodes) return;
        GDfld_get_node_data_ids(faces, &mesh);
        GDfld_get_node_data(faces, &mesh);
        int nsets = 0, n2d = 0;
        if (FLDget_ncell_sets(faces, &nsets) != 1)
            return ERRerror(kStructDraw, 0, ERR_ERROR, "Cannot get number of cell sets");
        const OMobj_id set2d = OMfind_subobj(object->id, OMstr_to_name("cell_set_2d"), 0);
        if (OMis_null_obj(set2d))
            return ERRerror(kStructDraw, 0, ERR_ERROR, "Cannot get 2d cell sets");
        if (FLDget_ncell_sets(set2d, &n2d) != 1)
            return ERRerror(kStructDraw, 0, ERR_ERROR, "Cannot get number of cell sets");
        // The quads of the faces come first, then the sets of cell_set_2d; if either cannot be
        // collected, none are drawn.
        std::vector<GDpolyh_set> sets;
        if (!GDpolyh_collect_sets(kStructDraw, faces, nsets, &sets) ||
            !GDpolyh_collect_sets(kStructDraw, set2d, n2d, &sets))
            return;
        GDpolyh_draw_sets(kStructDraw, object, state, &mesh, sets, bounds_drawn);
    };
    run();
    // Has to come before the release, while the mesh can still be used to find the cell data.
    GDpolyh_drop_cell_data(&mesh);
    GDgeom_release(&mesh);
}
