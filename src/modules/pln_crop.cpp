// The plane crop module: keeps the whole cells of a field whose nodes all lie on one side of a
// set of planes, combined by AND or OR; no cell is cut. Kept nodes keep their input order and
// every node-data component; kept cells keep their sets' names and every cell-data component.
// A structured input gives its kept cells as one set of lines, quadrilaterals or hexahedra.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/plane_xform.h"

namespace plane_crop_detail {

constexpr char kRoutine[] = "plane_crop";
// Nodes tested per step of the plane loop. It sizes the coordinate buffer at 3 floats a node, 12
// KB on the stack, and sets how often a stop request is noticed.
constexpr int64_t kChunk = 1024;
constexpr int kText = 1024;
using kt_modules::fail;

// The kernel's kept cells per set, released on every path.
struct KeptSets {
    // The four vectors run parallel, one entry per input set. Null pointers and zero counts let
    // the destructor run even when the kernel was never reached.
    explicit KeptSets(size_t n)
        : cells(n, nullptr), ncells(n, 0), connect(n, nullptr), size(n, 0) {}
    ~KeptSets() {
        for (int64_t* p : cells) ARRfree_f(p);
        for (int64_t* p : connect) ARRfree_f(p);
    }
    // A copy would hold the same raw pointers and free them a second time.
    KeptSets(const KeptSets&) = delete;
    KeptSets& operator=(const KeptSets&) = delete;
    // Indices of the kept cells within their input set; carry_cell_comp uses them to pick the cell
    // values.
    std::vector<int64_t*> cells;
    std::vector<int64_t> ncells;
    std::vector<int64_t*> connect;
    // Length of the connect list of the same set, handed on with it to FLDset_node_connect.
    std::vector<int64_t> size;
};

// The plane in the field's own coordinates: n · x > d above it.
struct Plane {
    // Not a unit vector. Since d is built from the same n, both sides of the test scale alike and
    // the comparison comes out the same.
    float n[3];
    float d;
};

// Fills out from the plane's first point and transform; 1 means success. field_inverse points at
// 16 floats, or is null when the field has no transform to undo, in which case the plane stays in
// world coordinates.
int read_plane(OMobj_id plane, const float* field_inverse, Plane* out) {
    int64_t pnodes = 0;
    if (FLDget_nnodes(plane, &pnodes) != 1) return fail(kRoutine, "Error getting nnodes for plane");
    int pspace = 0;
    if (FLDget_nspace(plane, &pspace) != 1) return fail(kRoutine, "Error getting nspace for plane");
    ArrBlock<float> points;
    int64_t size = 0;
    // Only the first point is used, so an array of pspace floats is enough, however many points
    // the plane has.
    if (FLDget_points(plane, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points || pspace < 1 ||
        size < pspace)
        return fail(kRoutine, "Error getting points for plane");
    Matr4 m;
    if (FLDget_xform(plane, &m[0][0]) < 0) return fail(kRoutine, "cannot get xform for plane");
    // With row vectors the left matrix acts first: plane to world, then world to field. Moving
    // each plane once into the field's coordinates spares a transform of every node.
    if (field_inverse) {
        Matr4 inv, both;
        std::copy(field_inverse, field_inverse + 16, &inv[0][0]);
        MATmat4_multiply(m, inv, both);
        MATmat4_copy(both, m);
    }
    // A plane in one or two dimensions leaves its remaining coordinates at 0 before the transform
    // moves the point.
    float p[3] = {0, 0, 0};
    for (int a = 0; a < std::min(pspace, 3); ++a) p[a] = points.get()[a];
    MATvec3_mat4_multiply(p, m, p);
    kt_modules::plane_normal(m, out->n);
    // For a plane scaled by 2 in z and moved to z = 5, n is (0, 0, 0.5) and d is 2.5; a node at z
    // = 6 gives 3 and lies above.
    out->d = out->n[0] * p[0] + out->n[1] * p[1] + out->n[2] * p[2];
    return 1;
}

// The name of the output set of an input set's kept cells: poly runs and strips come out of
// the kernel as their segments and triangles.
void out_set_name(OMobj_id in_set, char* name) {
    // The caller has already put the input set's name in the buffer, so every return without a
    // write keeps that name. The buffer must hold kText characters.
    int type = 0;
    if (FLDget_cell_type(in_set, &type) != 1) return;
    const fld::CellKind* k = fld::cell_by_code(type);
    if (!k) return;
    if (k->poly == fld::CellPoly::runs)
        std::snprintf(name, kText, "%s", fld::cell_by_code(FLD_CELL_LINE)->name);
    else if (k->poly == fld::CellPoly::strips)
        std::snprintf(name, kText, "%s", fld::cell_by_code(FLD_CELL_TRI)->name);
}

// Cell data component k of the kept cells of in_set onto out_set.
int carry_cell_comp(OMobj_id in_set, OMobj_id out_set, int k, int64_t in_ncells, int64_t count,
                    const int64_t* cells) {
    // Units and label are optional: a failed read becomes an empty string, while a failed read of
    // the vector length ends the crop.
    char units[kText] = {}, label[kText] = {};
    if (FLDget_cell_data_units(in_set, k, units, kText) != 1) units[0] = '\0';
    if (FLDget_cell_data_label(in_set, k, label, kText) != 1) label[0] = '\0';
    int veclen = 0;
    if (FLDget_cell_data_veclen(in_set, k, &veclen) != 1 || veclen < 1)
        return fail(kRoutine, "Error getting cell veclen");
    if (FLDset_cell_data_comp(out_set, k, veclen, label, units) != 1)
        return fail(kRoutine, "Error setting cell component");
    int id = 0;
    if (FLDget_cell_data_id(in_set, k, &id) == 1) FLDset_cell_data_id(out_set, k, id);
    // The range of the whole input component is carried over, not recomputed, so it can be wider
    // than the values of the kept cells.
    if (FLDcopy_cell_minmax(in_set, out_set, k, k) != 1)
        return fail(kRoutine, "Error copying cell minmax");
    if (FLDcopy_cell_minmax_vec(in_set, out_set, k, k) != 1)
        return fail(kRoutine, "Error copying cell minmax vec");
    ArrBlock<void> in_values, out_values;
    int type = OM_TYPE_UNSET;
    int64_t in_size = 0, out_size = 0;
    // The cell indices can point anywhere in the input set, so the array must cover all its cells.
    // With veclen 3 and 2 of 10 cells kept, the input needs 30 values and the output 6.
    if (FLDget_cell_data_v(in_set, k, &type, in_values.out(), &in_size, OM_GET_ARRAY_RD) != 1 ||
        in_size < in_ncells * veclen)
        return fail(kRoutine, "cannot get cell data");
    // The output array is requested in the input's type because the copy below takes one type for
    // both sides.
    int out_type = type;
    if (FLDget_cell_data_v(out_set, k, &out_type, out_values.out(), &out_size, OM_GET_ARRAY_WR) !=
            1 ||
        out_size < count * veclen)
        return fail(kRoutine, "Error setting cell data");
    if (UTILcopy_array_list(in_ncells, veclen, type, in_values.get(), count, cells,
                            out_values.get()) != 1)
        return fail(kRoutine, "cannot get cell data");
    out_values.reset();
    in_values.reset();
    int null_flag = 0;
    // Raw bytes in the component's own type, which is why type goes along when the value is set on
    // the output.
    char null_value[8] = {};
    if (FLDget_cell_null_data(in_set, k, &null_flag, null_value) != 1)
        return fail(kRoutine, "cannot get cell null data");
    if (null_flag) {
        if (FLDset_cell_null_data(out_set, k, null_value, type) != 1)
            return fail(kRoutine, "Error setting cell null value");
    } else if (FLDset_cell_null_flag(out_set, k, 0) != 1) {
        return fail(kRoutine, "Error setting cell null flag");
    }
    return 1;
}

}  // namespace plane_crop_detail

// Nonzero in_out keeps the side the normals point to, zero the other side. Nonzero and_or asks a
// node to pass every plane, zero at least one. The planes first mark the nodes, the kernel then
// turns the marks into kept cells and a node list, and the output is built from those. Returns 1
// only when all of it is done.
int FUNCplane_crop(OMobj_id in, int nplanes, const OMobj_id* planes, int in_out, int and_or,
                   OMobj_id out) {
    using plane_crop_detail::fail;
    using plane_crop_detail::kChunk;
    using plane_crop_detail::KeptSets;
    using plane_crop_detail::kRoutine;
    using plane_crop_detail::kText;
    using plane_crop_detail::Plane;
    kt_modules::EmptyUnlessKept guard(out);
    // The output is cleared before any input is read, so the return for no planes just below
    // already leaves it without sets, nodes or node data.
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kRoutine, "cannot set nsets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kRoutine, "Error setting coordinate array");
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kRoutine, "Error setting nnode_data");
    if (nplanes <= 0 || !planes) return 0;

    Matr4 field_m, field_inv;
    // Negative is an error and 0 means no transform, so field_m is looked at only for a positive
    // result. An identity counts as no transform, and field_inv is then never filled or used.
    const int has = FLDget_xform(in, &field_m[0][0]);
    if (has < 0) return fail(kRoutine, "cannot get xform for field");
    const bool transformed = has > 0 && !MATmat_is_identity(field_m, 4);
    if (transformed) MATmat4_inverse(field_inv, field_m);

    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0)
        return fail(kRoutine, "Error getting nnodes");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1 || nspace > 3)
        return fail(kRoutine, "Error getting nspace");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kRoutine, "Error getting ncomp");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kRoutine, "cannot create cell table");
    // One byte per node, 1 for a node that passes the planes seen so far.
    kt::Alloc<uint8_t> flags =
        kt::Alloc<uint8_t>::zeroed(static_cast<size_t>(nnodes), "cannot allocate plane data");
    if (!flags) return 0;

    // Progress: the planes' passes over the nodes take the first half.
    const int64_t steps = static_cast<int64_t>(nplanes) * ((nnodes + kChunk - 1) / kChunk);
    // Two planes over 2500 nodes make 2 · 3 = 6 steps, reported as 8, 16, 25, 33, 41 and 50.
    // Without nodes steps is 0, but the inner loop then never runs and nothing is divided by it.
    int64_t step = 0;
    float xyz[3 * kChunk];
    const int64_t extents[2] = {nspace, nnodes};
    for (int pl = 0; pl < nplanes; ++pl) {
        Plane plane;
        if (plane_crop_detail::read_plane(planes[pl], transformed ? &field_inv[0][0] : nullptr,
                                          &plane) != 1)
            return 0;
        for (int64_t first = 0; first < nnodes; first += kChunk) {
            const int64_t last = std::min(first + kChunk, nnodes);
            // The coordinate index comes first, then the node; hi is one past the end. The third
            // chunk of 2500 nodes in 3D runs from {0, 2048} to {3, 2500}.
            const int64_t lo[2] = {0, first}, hi[2] = {nspace, last};
            if (FLDget_sub_coord(in, 2, extents, lo, hi, xyz) != 1)
                return fail(kRoutine, "cannot get coordinates for field");
            for (int64_t i = first; i < last; ++i) {
                // The buffer starts again at each chunk, so the node index is taken relative to
                // first.
                const float* c = xyz + (i - first) * nspace;
                float x[3] = {0, 0, 0};
                for (int a = 0; a < nspace; ++a) x[a] = c[a];
                // The comparison is strict: a node exactly on the plane counts as not above, and
                // is therefore kept only when in_out is 0.
                const bool above =
                    plane.n[0] * x[0] + plane.n[1] * x[1] + plane.n[2] * x[2] > plane.d;
                const uint8_t value = above == (in_out != 0) ? 1 : 0;
                uint8_t& f = flags.get()[i];
                // The first plane assigns instead of combining, because AND with the zeroed start
                // would drop every node. Results 1 and then 0 end as 0 under AND and as 1 under
                // OR.
                f = pl == 0 ? value : and_or ? (f & value) : (f | value);
            }
            if (kt_modules::stop_requested(static_cast<int>(50 * ++step / steps)))
                return fail(kRoutine, "no crop performed");
        }
    }

    // A structured mesh has its one set of cells in the mesh description, none in the field.
    int grid = -1;
    const bool structured = FLDget_grid_type(in, &grid) == 1;
    int nsets = 0;
    if (structured)
        nsets = mi.get()->ncell_sets;
    else if (FLDget_ncell_sets(in, &nsets) != 1 || nsets < 0 || nsets > mi.get()->ncell_sets)
        return fail(kRoutine, "Error getting nsets");
    // Polygon sets have no connect list of whole cells to keep.
    for (int s = 0; s < nsets && !structured; ++s) {
        // The check runs before the kernel, so an unsupported set ends the crop early. A set whose
        // kind cannot be read is not refused here.
        OMobj_id in_set = OMnull_obj;
        int type = 0;
        const fld::CellKind* k =
            FLDget_cell_set(in, s, &in_set) == 1 && FLDget_cell_type(in_set, &type) == 1
                ? fld::cell_by_code(type)
                : nullptr;
        if (k && k->poly == fld::CellPoly::polygons)
            return fail(kRoutine, "cannot crop polygon cell sets");
    }
    // At least one entry, so that data() gives the kernel real arrays even when the field has no
    // sets.
    KeptSets kept(static_cast<size_t>(std::max(nsets, 1)));
    int64_t nkept = 0;
    int64_t* node_list = nullptr;
    // The null value for the kernel: nodes whose flag equals it are the ones the planes rejected.
    const uint8_t dropped = 0;
    int r = 0;
    {
        kt_modules::StatusRange range(50, 90);
        r = UTILthresh_null(mi.get(), flags.get(), DTYPE_BYTE, &dropped, &nkept, &node_list, nsets,
                            kept.cells.data(), kept.ncells.data(), kept.connect.data(),
                            kept.size.data());
    }
    // Taken over before the status is checked, so a list left by a failed call is released too. It
    // needs std::free, unlike the arrays in KeptSets, which go to ARRfree_f.
    std::unique_ptr<int64_t, decltype(&std::free)> nodes(node_list, &std::free);
    if (r != 1) return fail(kRoutine, "cannot thresh_null cells");
    // The marks have served their purpose and are dropped before the output arrays are requested.
    flags = kt::Alloc<uint8_t>();

    // Index of the next output set. It falls behind s once a set keeps no cells: if the middle one
    // of three is empty, input sets 0 and 2 become output sets 0 and 1.
    int added = 0;
    for (int s = 0; s < nsets; ++s) {
        if (kept.ncells[s] <= 0) continue;
        char name[kText] = {};
        OMobj_id in_set = OMnull_obj;
        if (structured) {
            const int code = mi.get()->ndim == 1   ? FLD_CELL_LINE
                             : mi.get()->ndim == 2 ? FLD_CELL_QUAD
                                                   : FLD_CELL_HEX;
            std::snprintf(name, kText, "%s", fld::cell_by_code(code)->name);
        } else {
            if (FLDget_cell_set(in, s, &in_set) != 1) return fail(kRoutine, "cannot get cell set");
            if (FLDget_cell_set_name(in_set, name, kText) != 1)
                return fail(kRoutine, "Error getting set name");
            plane_crop_detail::out_set_name(in_set, name);
        }
        if (FLDadd_cell_set(out, name) != 1) return fail(kRoutine, "Error adding out cell set");
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out, added++, &set) != 1)
            return fail(kRoutine, "Error getting out cell set");
        if (FLDset_ncells(set, kept.ncells[s]) != 1) return fail(kRoutine, "Error setting ncells");
        // OM_SET_ARRAY_FREE hands the list over to the field, so the entry is nulled to keep the
        // destructor from freeing it again.
        if (FLDset_node_connect(set, std::exchange(kept.connect[s], nullptr), kept.size[s],
                                OM_SET_ARRAY_FREE) != 1)
            return fail(kRoutine, "Error setting cell connect list");
        // in_set is still null for a structured input, so there is nothing to read cell data from.
        if (structured) continue;
        // A poly set's cell data is per poly, not per segment or triangle of it.
        int poly = 0;
        int cell_ncomp = 0;
        if (FLDget_poly_flag(in_set, &poly) == 1 && poly) continue;
        // A component count that cannot be read is treated like no cell data: the set keeps its
        // cells and the loop goes on.
        if (FLDget_cell_data_ncomp(in_set, &cell_ncomp) != 1 || cell_ncomp <= 0) continue;
        int64_t in_ncells = 0;
        if (FLDget_ncells(in_set, &in_ncells) != 1) return fail(kRoutine, "cannot get cell set");
        if (FLDset_cell_set(set, "Cell_Data_Set") != 1)
            return fail(kRoutine, "Error setting cell type");
        if (FLDset_cell_data_ncomp(set, 0) != 1 || FLDset_cell_data_ncomp(set, cell_ncomp) != 1)
            return fail(kRoutine, "Error setting ncell_data");
        for (int k = 0; k < cell_ncomp; ++k)
            if (plane_crop_detail::carry_cell_comp(in_set, set, k, in_ncells, kept.ncells[s],
                                                   kept.cells[s]) != 1)
                return 0;
    }

    if (FLDset_nnodes(out, nkept) != 1) return fail(kRoutine, "Error setting nnodes");
    if (kt_modules::copy_coord_units(in, out, kRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kRoutine, "Error setting nspace");
    // Keeping no node is a valid result: the array steps are skipped and the call still succeeds
    // with an empty output.
    if (nkept > 0) {
        ArrBlock<float> coords;
        int64_t size = 0;
        if (FLDget_coord(out, coords.out(), &size, OM_GET_ARRAY_WR) != 1 || size < nkept * nspace)
            return fail(kRoutine, "Error setting coordinate array");
        // The same node list picks the coordinates here and the node data below, which keeps both
        // in the same order.
        if (UTILcoord_list_func(mi.get(), nkept, nodes.get(), coords.get()) != 1)
            return fail(kRoutine, "cannot get coordinates for field");
    }
    if (kt_modules::stop_requested(95)) return fail(kRoutine, "no crop performed");

    if (FLDset_node_data_ncomp(out, ncomp) != 1) return fail(kRoutine, "Error setting nnode_data");
    if (nkept > 0) {
        for (int c = 0; c < ncomp; ++c) {
            // Fills one output component from the listed nodes. The kernel reports the bytes
            // written, so 10 nodes of 3 four-byte floats must give 120; any other count is a
            // failure.
            auto fill = [&](const kt_modules::CompValues& v) {
                const int64_t bytes =
                    UTILdata_list_func(mi.get(), v.type, v.veclen, v.in, nkept, nodes.get(), v.out);
                if (bytes != nkept * v.veclen * DTYPEtype_size_of(v.type))
                    return fail(kRoutine, "cannot get node data");
                return 1;
            };
            if (kt_modules::carry_node_comp(in, c, out, c, kRoutine, fill) != 1) return 0;
        }
    }
    // The answer is ignored, since the output is complete and a stop request no longer changes
    // anything.
    kt_modules::stop_requested(100);
    // Must stay the last step before success: every earlier return leaves the guard unkept.
    guard.keep();
    return 1;
}

// Collects the plane references and the two switches from the module object and hands them to
// FUNCplane_crop; any status other than 1 is returned as 0.
int DVplane_crop_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id list = p.find("plane");
    int n = 0;
    // No plane yet: nothing to crop by, and nothing to report.
    if (OMget_array_size(list, &n) != 1 || n <= 0) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    std::vector<OMobj_id> planes(static_cast<size_t>(n), OMnull_obj);
    for (int i = 0; i < n; ++i)
        if (OMget_array_val(list, i, &planes[static_cast<size_t>(i)], 1) != 1) {
            // The guard in FUNCplane_crop does not exist yet at this point, so the output is
            // emptied by hand. One unreadable plane fails the whole update, as leaving it out
            // could change which nodes pass.
            kt_modules::empty_output(p.find("out"));
            return plane_crop_detail::fail(plane_crop_detail::kRoutine, "Error getting planes");
        }
    int in_out = 0, and_or = 0;
    // An unset switch counts as 0, which keeps the side away from the normals and combines the
    // planes by OR.
    if (FLDget_int(obj, "in_out", &in_out) != 1) in_out = 0;
    if (FLDget_int(obj, "and_or", &and_or) != 1) and_or = 0;
    return FUNCplane_crop(p.find("in"), n, planes.data(), in_out, and_or, p.find("out")) == 1 ? 1
                                                                                              : 0;
}
