// The cell centres module: one output node per cell, at the mean of the cell's nodes, carrying
// the cell's data as node data. Cells are numbered set after set; the components are those of
// the first cell set, and a later set whose component does not match it leaves zeros there.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Works in two passes over the cell sets. The first adds up the cells and lets the first set
// define the output components, since the output's node count has to be set before its coordinate
// and data arrays are fetched. Every component is then zeroed. The second pass writes each set's
// centres and values from a running offset, so both passes must meet the sets in the same order
// with the same counts. A helper reports its own error and returns something other than 1, and the
// entry point empties the output after any failure.
constexpr char kCentresRoutine[] = "DVcell_centres_update";
constexpr int kCentresText = 256;

using kt_modules::fail;

// The output components, from cell set 0's cell data: description, type, id and null value.
int define_components(OMobj_id set0, OMobj_id out, int* ncomp) {
    // A set whose component count cannot be read counts as having none, so the output then carries
    // coordinates only.
    if (FLDget_cell_data_ncomp(set0, ncomp) != 1) *ncomp = 0;
    if (FLDset_node_data_ncomp(out, *ncomp) != 1)
        return fail(kCentresRoutine, "cannot set ncell_data");
    for (int j = 0; j < *ncomp; ++j) {
        int veclen = 0;
        if (FLDget_cell_data_veclen(set0, j, &veclen) != 1)
            return fail(kCentresRoutine, "Error getting veclen");
        char units[kCentresText] = {}, label[kCentresText] = {};
        // Units and label are optional: a failed read leaves an empty text, while a missing vector
        // length or type ends the run.
        if (FLDget_cell_data_units(set0, j, units, kCentresText) != 1) units[0] = '\0';
        if (FLDget_cell_data_label(set0, j, label, kCentresText) != 1) label[0] = '\0';
        if (FLDset_node_data_comp(out, j, veclen, label, units) != 1)
            return fail(kCentresRoutine, "Error setting node component");
        int type = 0;
        if (FLDget_cell_data_type(set0, j, &type) != 1)
            return fail(kCentresRoutine, "cannot get cell data type");
        // The type must be in place before any values are written, because set_values compares
        // each set's type with it.
        if (FLDset_node_data_type(out, j, type) != 1)
            return fail(kCentresRoutine, "cannot get node data type");
        int id = 0;
        // An id is carried over only when the input has one, and failing to set it does not end
        // the run.
        if (FLDget_cell_data_id(set0, j, &id) == 1) FLDset_node_data_id(out, j, id);
        int null_flag = 0;
        // Eight bytes of raw storage, read as whatever the component's type is, so it has room for
        // one value of up to eight bytes.
        char null_value[8] = {};
        if (FLDget_cell_null_data(set0, j, &null_flag, null_value) != 1)
            return fail(kCentresRoutine, "cannot get null data");
        if (null_flag) {
            if (FLDset_node_null_data(out, j, null_value, type) != 1)
                return fail(kCentresRoutine, "Error setting node null value");
        } else if (FLDset_node_null_flag(out, j, 0) != 1) {
            return fail(kCentresRoutine, "Error setting node null flag");
        }
    }
    return 1;
}

// The mean of n nodes in single precision, summed in node order.
bool centre_of(const int64_t* nodes, int64_t n, int64_t nnodes, int nspace, const float* xyz,
               float* out) {
    // Three slots are enough because centres rejects any nspace above 3.
    float sum[3] = {0, 0, 0};
    for (int64_t k = 0; k < n; ++k) {
        // Checked before the index is used, since connectivity comes from the input field. With
        // nspace 2, node 5 reads xyz[10] and xyz[11].
        if (nodes[k] < 0 || nodes[k] >= nnodes) return false;
        for (int a = 0; a < nspace; ++a) sum[a] += xyz[nodes[k] * nspace + a];
    }
    // A cell without nodes gets a centre at the origin instead of a division by zero.
    for (int a = 0; a < nspace; ++a) out[a] = n > 0 ? sum[a] / static_cast<float>(n) : 0.0f;
    return true;
}

// The centres of one set's cells (or polys), written from output node `offset` on.
int set_centres(OMobj_id set, int poly, fld::CellPoly form, int64_t count, int64_t nnodes,
                int nspace, const float* xyz, float* out) {
    const char* outside = "cell connectivity names a node outside the mesh";
    if (!poly) {
        int per = 0;
        if (FLDget_cell_set_nnodes(set, &per) != 1 || per < 0)
            return fail(kCentresRoutine, "cannot get cell nnodes");
        ArrBlock<int64_t> connect;
        int64_t size = 0;
        // The connectivity must hold count * per entries: 10 cells of 8 nodes need 80. A set with
        // no cells may come without an array.
        if (FLDget_node_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            (count > 0 && (!connect || size < count * per)))
            return fail(kCentresRoutine, "cannot get cell connectivity");
        for (int64_t c = 0; c < count; ++c)
            if (!centre_of(connect.get() + c * per, per, nnodes, nspace, xyz, out + c * nspace))
                return fail(kCentresRoutine, outside);
        return 1;
    }
    ArrBlock<int32_t> counts;
    int64_t ncounts = 0;
    // Polygons store a node count per cell and list every node. The other forms store just a first
    // and last node per cell, so they need no counts array.
    const bool ranges = form != fld::CellPoly::polygons;
    if (!ranges && (FLDget_poly_nnodes(set, counts.out(), &ncounts, OM_GET_ARRAY_RD) != 1 ||
                    !counts || ncounts < count))
        return fail(kCentresRoutine, "cannot get poly_nnodes");
    ArrBlock<int64_t> connect;
    int64_t size = 0;
    if (FLDget_poly_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 || !connect)
        return fail(kCentresRoutine, "cannot get poly connectivity");
    // Position in the connectivity of the next cell. It moves by 2 for a range and by the cell's
    // node count for a polygon, so cells can only be read in order.
    int64_t at = 0;
    std::vector<int64_t> run;
    for (int64_t p = 0; p < count; ++p) {
        if (ranges) {
            if (at + 2 > size) return fail(kCentresRoutine, "cannot get poly connectivity");
            const int64_t first = connect[at], last = connect[at + 1];
            // The last node is included in the range, so it must itself be below nnodes.
            if (first < 0 || last < first || last >= nnodes) return fail(kCentresRoutine, outside);
            // Spells the range out as a node list so that centre_of serves both forms: the pair 4,
            // 7 becomes 4, 5, 6, 7.
            run.resize(static_cast<size_t>(last - first + 1));
            for (size_t k = 0; k < run.size(); ++k) run[k] = first + static_cast<int64_t>(k);
            // The result needs no test here, as both ends of the range were checked above and
            // every node between them is valid too.
            centre_of(run.data(), static_cast<int64_t>(run.size()), nnodes, nspace, xyz,
                      out + p * nspace);
            at += 2;
        } else {
            const int64_t n = counts[p];
            // Keeps the read inside the connectivity. Polygons of 3 and 4 nodes start at entries 0
            // and 3 and need 7 entries in all.
            if (n < 0 || at + n > size) return fail(kCentresRoutine, "cannot get poly connectivity");
            if (!centre_of(connect.get() + at, n, nnodes, nspace, xyz, out + p * nspace))
                return fail(kCentresRoutine, outside);
            at += n;
        }
    }
    return 1;
}

// The set's cell data onto its output nodes, for each component that matches the output's in
// vector length and data type.
int set_values(OMobj_id set, OMobj_id out, int ncomp, int64_t count, int64_t offset) {
    for (int k = 0; k < ncomp; ++k) {
        int veclen = 0, out_veclen = 0, type = 0, out_type = 0;
        // A set with fewer components than the first one ends up here, and its nodes keep their
        // zeros.
        if (FLDget_cell_data_veclen(set, k, &veclen) != 1) continue;
        if (FLDget_node_data_veclen(out, k, &out_veclen) != 1)
            return fail(kCentresRoutine, "Error getting node data veclen");
        if (veclen != out_veclen) continue;
        // Values of another type would have to be converted or would retype the output; they
        // are left at zero, as a mismatched vector length is.
        if (FLDget_cell_data_type(set, k, &type) != 1 ||
            FLDget_node_data_type(out, k, &out_type) != 1 || type != out_type)
            continue;
        ArrBlock<void> in_values, out_values;
        int64_t in_size = 0, out_size = 0;
        int in_type = type;
        if (FLDget_cell_data_v(set, k, &in_type, in_values.out(), &in_size, OM_GET_ARRAY_RD) !=
                1 ||
            !in_values || in_size < count * veclen)
            return fail(kCentresRoutine, "cannot get in cell data");
        int t = type;
        // Fetched for reading and writing, because the array already holds the zeros and the
        // values of earlier sets, and this set fills only its own stretch.
        if (FLDget_node_data_v(out, k, &t, out_values.out(), &out_size, OM_GET_ARRAY_RW) != 1 ||
            !out_values || out_size < (offset + count) * veclen)
            return fail(kCentresRoutine, "cannot get out node data");
        const size_t es = static_cast<size_t>(DTYPEtype_size_of(type));
        // Offsets count nodes, so they are scaled by vector length and element size: offset 10
        // with three 4-byte values per node starts at byte 120.
        std::memcpy(static_cast<char*>(out_values.get()) + offset * veclen * es, in_values.get(),
                    static_cast<size_t>(count * veclen) * es);
    }
    return 1;
}

int centres(OMobj_id in, OMobj_id out) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kCentresRoutine, "Error getting nnodes");
    int nspace = 0;
    // The upper limit also protects centre_of, whose running sum has three slots.
    if (FLDget_nspace(in, &nspace) != 1 || nspace < 1 || nspace > 3)
        return fail(kCentresRoutine, "Error getting nspace");
    if (FLDset_nspace(out, nspace) != 1) return fail(kCentresRoutine, "Error setting nspace");
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return fail(kCentresRoutine, "cannot get nsets");

    // First pass: the cell count, and the components from set 0.
    int64_t total = 0;
    int ncomp = 0;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, i, &set) != 1) return fail(kCentresRoutine, "Error getting cell set");
        int poly = 0;
        if (FLDget_poly_flag(set, &poly) != 1) poly = 0;
        int64_t n = 0;
        int np = 0;
        // Poly sets report their number of polys through an int, other sets their number of cells
        // through a 64-bit integer, hence the two variables.
        if (poly ? FLDget_npolys(set, &np) != 1 : FLDget_ncells(set, &n) != 1)
            return fail(kCentresRoutine, "cannot get ncells");
        total += poly ? np : n;
        // Runs for the first set only. The error has already been reported, so a plain 0 is
        // enough.
        if (i == 0 && define_components(set, out, &ncomp) != 1) return 0;
    }
    // Stopping here also keeps the progress division by total in the second pass from dividing by
    // zero.
    if (total < 1)
        return fail(kCentresRoutine, "the input field has no cells, no cell centres created");
    if (FLDset_nnodes(out, total) != 1) return fail(kCentresRoutine, "Error setting nnodes");
    ArrBlock<float> in_xyz, out_xyz;
    int64_t in_size = 0, out_size = 0;
    // Both arrays are measured against what the loops will touch: nspace floats for each input
    // node and for each cell.
    if (FLDget_coord(in, in_xyz.out(), &in_size, OM_GET_ARRAY_RD) != 1 || !in_xyz ||
        in_size < nnodes * nspace ||
        FLDget_coord(out, out_xyz.out(), &out_size, OM_GET_ARRAY_WR) != 1 || !out_xyz ||
        out_size < total * nspace)
        return fail(kCentresRoutine, "Error setting coordinate array");
    for (int k = 0; k < ncomp; ++k) {
        int type = 0;
        FLDget_node_data_type(out, k, &type);
        ArrBlock<void> values;
        int64_t size = 0;
        if (FLDget_node_data_v(out, k, &type, values.out(), &size, OM_GET_ARRAY_WR) != 1 ||
            !values)
            return fail(kCentresRoutine, "cannot get cell data");
        // set_values skips components that do not match, so without this their nodes would hold
        // undefined values.
        UTILinit_array(values.get(), size, 0.0, type);
    }

    int64_t offset = 0;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, i, &set) != 1) return fail(kCentresRoutine, "Error getting cell set");
        int poly = 0;
        if (FLDget_poly_flag(set, &poly) != 1) poly = 0;
        int64_t count = 0;
        int np = 0;
        if (poly ? FLDget_npolys(set, &np) != 1 : FLDget_ncells(set, &count) != 1)
            return fail(kCentresRoutine, "cannot get ncells");
        if (poly) count = np;
        char name[kCentresText] = {};
        FLDget_cell_set_name(set, name, kCentresText);
        // The cell kind decides how poly connectivity is laid out; a name that is not found is
        // treated as polygons.
        const fld::CellKind* kind = fld::cell_by_name(name);
        if (set_centres(set, poly, kind ? kind->poly : fld::CellPoly::polygons, count, nnodes,
                        nspace, in_xyz.get(), out_xyz.get() + offset * nspace) != 1)
            return 0;
        if (set_values(set, out, ncomp, count, offset) != 1) return 0;
        // Moves on by the whole set even when some of its components were skipped, which keeps
        // values and centres on the same nodes.
        offset += count;
        // Progress is the percentage of cells done: 50 of 200 gives 25. A stop request counts as a
        // failure, so the partial output is emptied.
        if (kt_modules::stop_requested(static_cast<int>(100 * offset / total)))
            return fail(kCentresRoutine, "no cell centres created");
    }
    return 1;
}

}  // namespace

int FUNCcell_centres(OMobj_id in, OMobj_id out) {
    if (centres(in, out) == 1) return 1;
    // No part of a failed run stays: no nodes and no components.
    kt_modules::empty_output(out);
    return 0;
}

int DVcell_centres_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    return FUNCcell_centres(p.find("in"), p.find("out"));
}
