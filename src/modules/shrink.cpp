// The separate cells module: every cell gets its own copy of each node it uses, so that cells
// can be drawn apart, and with "shrink" each cell is scaled about its centre, leaving gaps
// between neighbours. Output nodes follow the cells: the first cell's nodes first, and so on
// across all cell sets; node data and coordinates are gathered through one list of the input
// node behind each output node.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kSeparateRoutine[] = "DVseparate_cells_update";
constexpr int kSeparateText = 256;

using kt_modules::fail;

// Cells of `per` consecutive output nodes each, from `start`.
struct CellRun {
    // Counted in output nodes, not in floats; shrink_cells multiplies by nspace to reach the
    // coordinates.
    int64_t start;
    int64_t ncells;
    // Zero for a polygon that lists no nodes.
    int64_t per;
};

// Gathered set by set and used once all sets are done. The length of index is the number the next
// output node will get. Two quads 0 1 4 3 and 1 2 5 4 give index 0 1 4 3 1 2 5 4 and the single
// run {0, 2, 4}, so the shared nodes 1 and 4 appear twice.
struct Separation {
    int64_t nnodes = 0;            // of the input
    ArrList<int64_t> index;        // the input node of each output node
    std::vector<CellRun> runs;     // where each cell's nodes lie, for the shrinking
};

// Appends n input nodes → the first new output node, or -1 after reporting.
int64_t append_nodes(Separation& sep, const int64_t* nodes, int64_t n) {
    // All nodes are checked before the first is appended, because coordinates and node data are
    // later read from the input at these positions without a further check.
    for (int64_t k = 0; k < n; ++k)
        if (nodes[k] < 0 || nodes[k] >= sep.nnodes) {
            fail(kSeparateRoutine, "cell connectivity names a node outside the mesh");
            return -1;
        }
    // Taken before the append, when the old length is still the number of the first new node.
    const int64_t start = sep.index.size();
    if (!sep.index.append(nodes, n)) {
        fail(kSeparateRoutine, "cannot allocate index array");
        return -1;
    }
    return start;
}

// An ordinary set: each cell's nodes copied, the set's connectivity numbering the copies.
int separate_cells(Separation& sep, OMobj_id in_set, OMobj_id out_set) {
    int64_t ncells = 0;
    // The counts come from out_set, so separate() must already have made it a reference copy of
    // in_set and set its cell type by name.
    if (FLDget_ncells(out_set, &ncells) != 1 || ncells < 0)
        return fail(kSeparateRoutine, "cannot get ncells");
    int per = 0;
    if (FLDget_cell_set_nnodes(out_set, &per) != 1 || per < 0)
        return fail(kSeparateRoutine, "cannot get cell nnodes");
    const int64_t total = ncells * per;
    ArrBlock<int64_t> connect;
    int64_t size = 0;
    if (FLDget_node_connect(in_set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (total > 0 && (!connect || size < total)))
        return fail(kSeparateRoutine, "cannot get cell connectivity");
    // A set without cells succeeds and adds neither nodes nor a run; this is why a missing
    // connectivity array is refused only when total is above 0.
    if (total == 0) return 1;
    if (!sep.index.reserve(sep.index.size() + total))
        return fail(kSeparateRoutine, "cannot allocate index array");
    const int64_t start = append_nodes(sep, connect.get(), total);
    if (start < 0) return 0;
    // The input's connectivity is given back before the output's is opened for writing; its node
    // numbers are already kept in sep.index.
    connect.reset();
    ArrBlock<int64_t> out;
    int64_t out_size = 0;
    if (FLDget_node_connect(out_set, out.out(), &out_size, OM_GET_ARRAY_WR) != 1 || !out ||
        out_size < total)
        return fail(kSeparateRoutine, "cannot set cell connectivity");
    // The copies lie one after another, so the new connectivity simply counts up. With 8 nodes
    // gathered earlier, two triangles get 8 to 13.
    for (int64_t k = 0; k < total; ++k) out[k] = start + k;
    // One run covers the whole set, since all its cells have the same number of nodes.
    sep.runs.push_back({start, ncells, per});
    return 1;
}

// A poly set: each poly's nodes copied; runs of consecutive nodes stay runs, polygons list
// their copies.
int separate_polys(Separation& sep, OMobj_id in_set, OMobj_id out_set, fld::CellPoly form) {
    int npolys = 0;
    if (FLDget_npolys(out_set, &npolys) != 1 || npolys < 0)
        return fail(kSeparateRoutine, "cannot get ncells");
    ArrBlock<int32_t> counts;
    int64_t ncounts = 0;
    // Every form but polygons stores a pair per poly, the first and last node of a run; polygons
    // store their nodes in full and need the separate counts.
    const bool ranges = form != fld::CellPoly::polygons;
    if (!ranges && npolys > 0 &&
        (FLDget_poly_nnodes(in_set, counts.out(), &ncounts, OM_GET_ARRAY_RD) != 1 || !counts ||
         ncounts < npolys))
        return fail(kSeparateRoutine, "cannot get poly_nnodes");
    ArrBlock<int64_t> connect;
    int64_t size = 0;
    if (npolys > 0 &&
        (FLDget_poly_connect(in_set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 || !connect))
        return fail(kSeparateRoutine, "cannot get poly connectivity");
    ArrBlock<int64_t> out;
    if (size > 0 && !out.alloc(size)) return fail(kSeparateRoutine, "cannot allocate index array");
    // Position in both the input and the output connectivity, which keep the same layout and size:
    // two entries per range, or n per polygon.
    int64_t at = 0;
    std::vector<int64_t> run;
    for (int p = 0; p < npolys; ++p) {
        if (ranges) {
            if (at + 2 > size) return fail(kSeparateRoutine, "cannot get poly connectivity");
            const int64_t first = connect[at], last = connect[at + 1];
            // The last node is included in the range. Checking before the resize also bounds the
            // run's length by the mesh's node count.
            if (first < 0 || last < first || last >= sep.nnodes)
                return fail(kSeparateRoutine, "cell connectivity names a node outside the mesh");
            run.resize(static_cast<size_t>(last - first + 1));
            for (size_t k = 0; k < run.size(); ++k) run[k] = first + static_cast<int64_t>(k);
            const int64_t start = append_nodes(sep, run.data(), static_cast<int64_t>(run.size()));
            if (start < 0) return 0;
            // The copied run is consecutive again, so two numbers still describe it: nodes 5 to 8
            // copied to start 10 become the pair 10, 13.
            out[at] = start;
            out[at + 1] = start + static_cast<int64_t>(run.size()) - 1;
            sep.runs.push_back({start, 1, static_cast<int64_t>(run.size())});
            at += 2;
        } else {
            const int64_t n = counts[p];
            if (n < 0 || at + n > size) return fail(kSeparateRoutine, "cannot get poly connectivity");
            const int64_t start = append_nodes(sep, connect.get() + at, n);
            if (start < 0) return 0;
            for (int64_t k = 0; k < n; ++k) out[at + k] = start + k;
            // Polys may differ in length, so each gets a run of its own with a single cell.
            sep.runs.push_back({start, 1, n});
            at += n;
        }
    }
    // Ownership goes to the field with OM_SET_ARRAY_FREE, so the block lets go of the array rather
    // than freeing it too.
    if (size > 0 && FLDset_poly_connect(out_set, out.release(), size, OM_SET_ARRAY_FREE) != 1)
        return fail(kSeparateRoutine, "cannot set poly connectivity");
    return 1;
}

// Each cell scaled about its centre (the mean of its nodes, in single precision).
void shrink_cells(const std::vector<CellRun>& runs, int nspace, double scale, float* xyz) {
    for (const CellRun& r : runs) {
        // A polygon with no nodes has no centre, and the division below would be by zero.
        if (r.per <= 0) continue;
        const float inv = 1.0f / static_cast<float>(r.per);
        for (int64_t c = 0; c < r.ncells; ++c) {
            // With start 8, 3 nodes per cell and nspace 3, cell 1 begins at float (8 + 3) * 3 =
            // 33.
            float* cell = xyz + (r.start + c * r.per) * nspace;
            float centre[3] = {0, 0, 0};
            for (int64_t k = 0; k < r.per; ++k)
                for (int a = 0; a < nspace; ++a) centre[a] += cell[k * nspace + a];
            // The centre must be complete before any node moves, because the coordinates are
            // overwritten in place.
            for (int a = 0; a < nspace; ++a) centre[a] *= inv;
            for (int64_t k = 0; k < r.per; ++k)
                for (int a = 0; a < nspace; ++a) {
                    const float d = cell[k * nspace + a] - centre[a];
                    // Nodes at 0 and 4 have centre 2, and a scale of 0.5 moves them to 1 and 3. A
                    // scale of 0 puts every node of the cell on its centre.
                    cell[k * nspace + a] =
                        static_cast<float>(static_cast<double>(centre[a]) + d * scale);
                }
        }
    }
}

// Works in stages: empties the output, walks the cell sets to fill sep, then gathers coordinates
// and node data through sep.index. Returns 0 at the first failure and leaves the clearing of a
// partly built output to FUNCseparate_cells.
int separate(OMobj_id in, OMobj_id out, int shrink, double scale) {
    if (FLDset_nnodes(out, 0) != 1) return fail(kSeparateRoutine, "Error setting nnodes");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kSeparateRoutine, "Error setting ncell_sets");
    FLDset_node_data_ncomp(out, 0);
    Separation sep;
    if (FLDget_nnodes(in, &sep.nnodes) != 1) return fail(kSeparateRoutine, "cannot get nnodes");
    if (sep.nnodes <= 0)
        return fail(kSeparateRoutine, "the input field has no nodes, cells are not separated");
    int nspace = 0;
    // The upper limit protects shrink_cells, whose centre holds three values.
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1 || nspace > 3)
        return fail(kSeparateRoutine, "Error getting nspace");
    if (FLDset_nspace(out, nspace) != 1) return fail(kSeparateRoutine, "Error setting nspace");
    int ncomp = 0;
    // An unreadable component count is taken as no node data, and the cells are still separated.
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;
    if (FLDset_node_data_ncomp(out, ncomp) != 1) return fail(kSeparateRoutine, "Error setting ncomp");
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return fail(kSeparateRoutine, "cannot get nsets");
    // A structured mesh holds its cells only by its dimensions.
    if (nsets == 0)
        return fail(kSeparateRoutine, "the input field has no cell sets, cells are not separated");
    if (FLDset_ncell_sets(out, nsets) != 1)
        return fail(kSeparateRoutine, "Error setting ncell_sets");
    // A first allowance only: separate_cells reserves for its known total, while separate_polys
    // reserves nothing itself.
    if (!sep.index.reserve(1024)) return fail(kSeparateRoutine, "cannot allocate index array");

    for (int i = 0; i < nsets; ++i) {
        OMobj_id in_set = OMnull_obj, out_set = OMnull_obj;
        if (FLDget_cell_set(in, i, &in_set) != 1 || FLDget_cell_set(out, i, &out_set) != 1)
            return fail(kSeparateRoutine, "Error getting cell set");
        // The reference copy comes first, and the separating functions then replace the
        // connectivity with one that numbers the copied nodes.
        if (FLDcopy_subelem_ref(out_set, in_set) != 1)
            return fail(kSeparateRoutine, "Error setting field reference");
        char name[kSeparateText] = {};
        if (FLDget_cell_set_name(in_set, name, kSeparateText) != 1)
            return fail(kSeparateRoutine, "Error getting cell set name");
        if (FLDset_cell_set(out_set, name) != 1)
            return fail(kSeparateRoutine, "Error setting cell set");
        int poly = 0;
        if (FLDget_poly_flag(out_set, &poly) != 1) poly = 0;
        const fld::CellKind* kind = fld::cell_by_name(name);
        // A poly set whose name the catalogue does not know is read as polygons, with a count for
        // each.
        const int r = poly ? separate_polys(sep, in_set, out_set,
                                            kind ? kind->poly : fld::CellPoly::polygons)
                           : separate_cells(sep, in_set, out_set);
        if (r != 1) return 0;
        // The value rises to 80 over the sets: four sets give 20, 40, 60 and 80. A stop counts as
        // a failure, so the caller empties the output.
        if (kt_modules::stop_requested(80 * (i + 1) / nsets))
            return fail(kSeparateRoutine, "cells are not separated");
    }

    // The number of output nodes is known only after the last set. It can be 0 when all sets are
    // empty, and the coordinates are then skipped without an error.
    const int64_t n = sep.index.size();
    if (FLDset_nnodes(out, n) != 1) return fail(kSeparateRoutine, "Error setting nnodes");
    if (n > 0) {
        ArrBlock<float> in_xyz, out_xyz;
        int64_t in_size = 0, out_size = 0;
        if (FLDget_coord(in, in_xyz.out(), &in_size, OM_GET_ARRAY_RD) != 1 || !in_xyz ||
            in_size < sep.nnodes * nspace ||
            FLDget_coord(out, out_xyz.out(), &out_size, OM_GET_ARRAY_WR) != 1 || !out_xyz)
            return fail(kSeparateRoutine, "Error setting coordinate array");
        // Output node k receives the coordinates of input node index[k], so a node used by four
        // cells is written four times.
        UTILcopy_array_list(sep.nnodes, nspace, DTYPE_FLOAT, in_xyz.get(), n, sep.index.data(),
                            out_xyz.get());
        // Shrinking follows the gathering because it works on the copies; no two cells share one,
        // so moving a cell leaves its neighbours in place.
        if (shrink) shrink_cells(sep.runs, nspace, scale, out_xyz.get());
    }
    if (kt_modules::stop_requested(90)) return fail(kSeparateRoutine, "cells are not separated");

    for (int j = 0; j < ncomp; ++j) {
        // Called back by carry_node_comp with the component's type, vector length and arrays.
        // Values are copied unchanged through the same index as the coordinates, which keeps data
        // and positions matched.
        auto gather = [&](const kt_modules::CompValues& v) {
            if (!v.in || !v.out) return fail(kSeparateRoutine, "cannot get node data");
            UTILcopy_array_list(sep.nnodes, v.veclen, v.type, v.in, n, sep.index.data(), v.out);
            return 1;
        };
        if (kt_modules::carry_node_comp(in, j, out, j, kSeparateRoutine, gather) != 1) return 0;
    }
    return 1;
}

}  // namespace

// Tests for exactly 1, so whatever else separate() returns ends in an emptied output and 0.
int FUNCseparate_cells(OMobj_id in, OMobj_id out, int shrink, double scale) {
    if (separate(in, out, shrink, scale) == 1) return 1;
    // A failed run leaves no part of itself: no nodes, no sets, no components.
    kt_modules::empty_output(out);
    return 0;
}

// The fallback values are shrink 0 and scale 1.0, which separate the cells without moving any
// node.
int DVseparate_cells_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    return FUNCseparate_cells(p.find("in"), p.find("out"), p.get("shrink", 0),
                              p.get("scale", 1.0));
}
