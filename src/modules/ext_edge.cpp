// The external edges module: the outline of a mesh, its surfaces' boundary edges and the
// creases where neighbouring faces meet at "angle" or more. Volume sets are first reduced to
// their external faces. The output refers to the input's mesh and node data, keeps its point
// and line sets and adds one "Line" set per searched surface or face group.
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/face_ext.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kExtEdgeRoutine[] = "ext_edge";
constexpr int kExtEdgeGroups = 256;

using kt_modules::fail;

// Corners of a face of nnodes nodes (its mid-side nodes are no edge ends), 0 when no surface
// cell has that many nodes.
int ext_edge_corners(int nnodes) {
    for (const fld::CellKind& k : fld::kCellKinds)
        if (k.ndim == 2 && k.poly == fld::CellPoly::none && k.nnodes == nnodes)
            return k.corner_nnodes;
    return 0;
}

// Empties the output: no nodes, no sets, no components.
void ext_edge_empty(OMobj_id out) {
    FLDset_nnodes(out, 0);
    FLDset_ncell_sets(out, 0);
    FLDset_node_data_ncomp(out, 0);
}

// What every edge search of one update shares.
struct EdgeRun {
    int64_t nnodes;
    int nspace;
    const float* coords;
    double angle;
    OMobj_id out;
    int nadded;  // sets of the output before the next added one
};

// Adds the edges as a "Line" set of the output.
int add_lines(EdgeRun& run, int64_t nedges, ArrBlock<int64_t> edges) {
    OMobj_id set = OMnull_obj;
    return kt_modules::add_cell_set(run.out, run.nadded++, "Line", nedges, std::move(edges),
                                    2 * nedges, kExtEdgeRoutine, "Error setting cell type", &set);
}

// The edges of ncells faces of `stride` nodes, the first `corners` of them corners.
int search(EdgeRun& run, int64_t ncells, int stride, int corners, const int64_t* connect) {
    int64_t nedges = 0;
    int64_t* stored = nullptr;
    const int r = UTILedge_ext(run.nnodes, run.nspace, run.coords, ncells, stride, corners,
                               connect, &nedges, &stored, run.angle);
    ArrBlock<int64_t> edges(stored);
    if (r != 1) return fail(kExtEdgeRoutine, "edges are not extracted");
    if (nedges > 0 && add_lines(run, nedges, std::move(edges)) != 1) return 0;
    return 1;
}

// A volume set: its external faces first, then the edges of each group of faces.
int search_volume(EdgeRun& run, OMobj_id in_set, int64_t ncells, int cell_nnodes,
                  const int64_t* connect) {
    int ngroups = 0;
    int64_t nfaces[kExtEdgeGroups] = {};
    int face_nnodes[kExtEdgeGroups] = {};
    int64_t connect_size[kExtEdgeGroups] = {};
    int64_t* cells_out[kExtEdgeGroups] = {};
    int64_t* connect_out[kExtEdgeGroups] = {};
    int r = 0;
    {
        kt_modules::StatusRange half(0, 50);
        int n = 0;
        const int *fnn = nullptr, *fcorners = nullptr;
        const int64_t* fnodes = nullptr;
        if (FLDget_cell_faces(in_set, &n, &fnn, &fcorners, &fnodes) != 1)
            return fail(kExtEdgeRoutine, "cannot get cell nfaces");
        r = UTILface_ext(run.nnodes, ncells, cell_nnodes, connect, n, fnn, fcorners, fnodes,
                         kExtEdgeGroups, &ngroups, nfaces, face_nnodes, cells_out, connect_out,
                         connect_size);
    }
    // Every group's lists are held at once, so that each is released on every path.
    ArrBlock<int64_t> group_cells[kExtEdgeGroups], group_connect[kExtEdgeGroups];
    for (int g = 0; g < kExtEdgeGroups; ++g) {
        if (cells_out[g]) group_cells[g] = ArrBlock<int64_t>(cells_out[g]);
        if (connect_out[g]) group_connect[g] = ArrBlock<int64_t>(connect_out[g]);
    }
    if (r != 1) return fail(kExtEdgeRoutine, "faces are not extracted");
    kt_modules::StatusRange half(50, 100);
    for (int g = 0; g < ngroups; ++g) {
        group_cells[g].reset();
        if (connect_size[g] == 0 || nfaces[g] == 0 || !group_connect[g]) continue;
        kt_modules::StatusRange range(100 * g / ngroups, (100 * g + 100) / ngroups);
        if (search(run, nfaces[g], face_nnodes[g], ext_edge_corners(face_nnodes[g]),
                   group_connect[g].get()) != 1)
            return 0;
        group_connect[g].reset();
    }
    return 1;
}

int ext_edge(OMobj_id in, double angle, OMobj_id out) {
    if (FLDset_nnodes(out, 0) != 1) return fail(kExtEdgeRoutine, "cannot get nnodes");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kExtEdgeRoutine, "Error setting ncell_sets");
    FLDset_node_data_ncomp(out, 0);
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kExtEdgeRoutine, "cannot get nnodes");
    if (nnodes <= 0)
        return fail(kExtEdgeRoutine, "the input field has no nodes, edges are not extracted");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kExtEdgeRoutine, "cannot get nnodes");
    ArrBlock<float> coords;
    int64_t csize = 0;
    if (FLDget_coord(in, coords.out(), &csize, OM_GET_ARRAY_RD) != 1 || !coords ||
        csize < nnodes * nspace)
        return fail(kExtEdgeRoutine, "cannot get coordinates");
    if (FLDcopy_subelem_ref(out, in) != 1)
        return fail(kExtEdgeRoutine, "Error setting field reference");

    int nout = 0;
    if (FLDget_ncell_sets(out, &nout) != 1) return fail(kExtEdgeRoutine, "cannot get nsets");
    for (int s = nout - 1; s >= 0; --s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out, s, &set) != 1) return fail(kExtEdgeRoutine, "cannot get cell set");
        int ndim = 0;
        if (FLDget_cell_ndim(set, &ndim) != 1) return fail(kExtEdgeRoutine, "cannot get ndim");
        if (ndim > 1 && FLDdel_cell_set(out, set) != 1)
            return fail(kExtEdgeRoutine, "cannot delete cell");
    }
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1 || FLDget_ncell_sets(out, &nout) != 1)
        return fail(kExtEdgeRoutine, "cannot get nsets");

    EdgeRun run{nnodes, nspace, coords.get(), angle, out, nout};
    for (int i = 0; i < nsets; ++i) {
        kt_modules::StatusRange range(100 * i / nsets, (100 * i + 100) / nsets);
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, i, &set) != 1) return fail(kExtEdgeRoutine, "cannot get cell set");
        int ndim = 0;
        if (FLDget_cell_ndim(set, &ndim) != 1) return fail(kExtEdgeRoutine, "cannot get ndim");
        if (ndim < 2) continue;
        int64_t ncells = 0;
        if (FLDget_ncells(set, &ncells) != 1) return fail(kExtEdgeRoutine, "cannot get ncells");
        int cell_nnodes = 0, corners = 0;
        if (FLDget_cell_set_nnodes(set, &cell_nnodes) != 1 ||
            FLDget_cell_corner_nnodes(set, &corners) != 1)
            return fail(kExtEdgeRoutine, "cannot get cell nnodes");
        ArrBlock<int64_t> connect;
        int64_t size = 0;
        if (FLDget_node_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            (ncells > 0 && (!connect || size < ncells * cell_nnodes)))
            return fail(kExtEdgeRoutine, "cannot get cell connectivity");
        if (ncells == 0) continue;
        const int r = ndim == 2 ? search(run, ncells, cell_nnodes, corners, connect.get())
                                : search_volume(run, set, ncells, cell_nnodes, connect.get());
        if (r != 1) return 0;
    }
    return 1;
}

}  // namespace

int FUNCext_edge(OMobj_id in, double angle, OMobj_id out) {
    if (ext_edge(in, angle, out) == 1) return 1;
    // No part of a run that failed stays: the output holds no cell sets, nodes or components.
    ext_edge_empty(out);
    return 0;
}

int DVext_edge_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<double> angle = p.get<double>("angle");
    // An angle that cannot be read would decide at random which edges are drawn.
    if (!angle) {
        ext_edge_empty(p.find("out_field"));
        return fail(kExtEdgeRoutine, "cannot get angle");
    }
    // The input itself, not the reference to it: the output is made to refer to its parts.
    return FUNCext_edge(p.object("in"), *angle, p.find("out_field")) != 0 ? 1 : 0;
}
