/*
 * Repeats the cells of a small geometry once per placed copy, and empties an output field before
 * or after such a build. copy_glyph_set adds a set to the output and passes it to copy_polys or
 * copy_cells, depending on the source set's poly flag. Both check the counts for overflow, set the
 * output count, check the source connectivity and write the shifted copies through repeat_offset.
 * Nodes are not made here: the caller must lay them out in blocks of glyph_nnodes starting at
 * base. A failure can leave a set half filled, so the caller has to empty the output.
 */
#include "src/modules/glyph_sets.h"

#include <climits>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "src/modules/mod_frame.h"

namespace kt_modules {

namespace {

constexpr int kNameText = 1024;

// True when each entry lies in 0 to glyph_nnodes - 1, and for an empty list. Checking the source
// once covers the copies too, since all entries of a copy are shifted by the same offset.
bool nodes_in_glyph(const int64_t* list, int64_t n, int64_t glyph_nnodes) {
    for (int64_t k = 0; k < n; ++k)
        if (list[k] < 0 || list[k] >= glyph_nnodes) return false;
    return true;
}

// n entries of `from`, copy after copy, each plus its offset.
void repeat_offset(const int64_t* from, int64_t n, int64_t copies, int64_t base,
                   int64_t glyph_nnodes, int64_t* to) {
    for (int64_t i = 0; i < copies; ++i) {
        // With base 0 and 4 glyph nodes, copy 2 has offset 8, so entries 0 1 3 become 8 9 11.
        const int64_t offset = base + i * glyph_nnodes;
        for (int64_t k = 0; k < n; ++k) *to++ = from[k] + offset;
    }
}

// Handles sets whose cells all have the same number of nodes, so the connectivity holds ncells *
// per_cell entries and no counts are needed.
int copy_cells(OMobj_id s, OMobj_id o, int64_t copies, int64_t base, int64_t glyph_nnodes,
               const char* routine) {
    int per_cell = 0;
    if (FLDget_cell_set_nnodes(s, &per_cell) != 1 || per_cell < 0)
        return fail(routine, "cannot get cell nnodes");
    int64_t ncells = 0;
    if (FLDget_ncells(s, &ncells) != 1 || ncells < 0) return fail(routine, "cannot get ncells");
    // A per_cell of 0 is replaced by 1 to avoid dividing by zero, while ncells * copies is still
    // kept in range.
    if (copies > 0 && ncells > INT64_MAX / copies / (per_cell > 0 ? per_cell : 1))
        return fail(routine, "too many glyph cells, glyphs are not created");
    // The cell count comes before the output connectivity is asked for, because it determines how
    // long that array is.
    if (FLDset_ncells(o, ncells * copies) != 1) return fail(routine, "Error setting ncells");
    const int64_t n = ncells * per_cell;
    if (n == 0 || copies == 0) return 1;
    ArrBlock<int64_t> from, to;
    int64_t from_size = 0, to_size = 0;
    if (FLDget_node_connect(s, from.out(), &from_size, OM_GET_ARRAY_RD) != 1 || !from ||
        from_size < n)
        return fail(routine, "cannot get cell connectivity");
    if (!nodes_in_glyph(from.get(), n, glyph_nnodes))
        return fail(routine, "glyph cells name nodes the glyph does not have");
    if (FLDget_node_connect(o, to.out(), &to_size, OM_GET_ARRAY_WR) != 1 || !to ||
        to_size < n * copies)
        return fail(routine, "cannot get cell connectivity");
    repeat_offset(from.get(), n, copies, base, glyph_nnodes, to.get());
    return 1;
}

// Handles sets whose polys may differ in size. It works out the list length from the node counts
// if there are any, else from pairs.
int copy_polys(OMobj_id s, OMobj_id o, int64_t copies, int64_t base, int64_t glyph_nnodes,
               const char* routine) {
    int npolys = 0;
    if (FLDget_npolys(s, &npolys) != 1 || npolys < 0) return fail(routine, "cannot get ncells");
    // The output's poly count is an int, so 1000 polys times 3 million copies is refused although
    // the product fits in 64 bits.
    if (static_cast<int64_t>(npolys) * copies > INT_MAX)
        return fail(routine, "too many polys for one cell set, glyphs are not created");
    const int total = static_cast<int>(npolys * copies);
    if (FLDset_npolys(o, total) != 1) return fail(routine, "cannot get ncells");
    // Past this point copies is not zero, which the division below relies on.
    if (npolys == 0 || copies == 0) return 1;

    // Line and strip sets may hold no node counts: their lists are (first, last) pairs.
    ArrBlock<int32_t> counts;
    int64_t ncounts = 0;
    const bool has_counts =
        FLDget_poly_nnodes(s, counts.out(), &ncounts, OM_GET_ARRAY_RD) == 1 && counts;
    if (has_counts && ncounts < npolys) return fail(routine, "cannot get poly_nnodes");
    // Stays true when there are no counts or all of them are 2, giving two entries per poly.
    // Counts 3 and 4 make it false, and the length is their sum, 7.
    bool pairs = true;
    int64_t nodes = 0;
    for (int p = 0; has_counts && p < npolys; ++p) {
        if (counts.get()[p] < 0) return fail(routine, "cannot get poly_nnodes");
        pairs = pairs && counts.get()[p] == 2;
        nodes += counts.get()[p];
    }
    const int64_t n = pairs ? 2 * static_cast<int64_t>(npolys) : nodes;
    if (n > INT64_MAX / copies) return fail(routine, "too many glyph cells, glyphs are not created");
    ArrBlock<int64_t> from;
    int64_t from_size = 0;
    if (FLDget_poly_connect(s, from.out(), &from_size, OM_GET_ARRAY_RD) != 1 || !from ||
        from_size < n)
        return fail(routine, "cannot get poly connectivity");
    if (!nodes_in_glyph(from.get(), n, glyph_nnodes))
        return fail(routine, "glyph cells name nodes the glyph does not have");

    ArrBlock<int64_t> to;
    if (!to.alloc(n * copies)) return fail(routine, "cannot get poly connectivity");
    repeat_offset(from.get(), n, copies, base, glyph_nnodes, to.get());
    // release gives up the block's hold on the array and OM_SET_ARRAY_FREE passes it to the field,
    // so it must not be used afterwards.
    if (FLDset_poly_connect(o, to.release(), n * copies, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "cannot get poly connectivity");
    if (!has_counts) return 1;
    ArrBlock<int32_t> out_counts;
    if (!out_counts.alloc(total)) return fail(routine, "cannot get poly_nnodes");
    // The counts are repeated in the same copy order as the connectivity: 3 4 with two copies
    // becomes 3 4 3 4.
    for (int64_t i = 0; i < copies; ++i)
        for (int p = 0; p < npolys; ++p) out_counts.get()[i * npolys + p] = counts.get()[p];
    if (FLDset_poly_nnodes(o, out_counts.release(), total, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "cannot get poly_nnodes");
    return 1;
}

}  // namespace

int empty_glyph_output(OMobj_id out, const char* routine) {
    if (FLDset_nnodes(out, 0) != 1) return fail(routine, "Error setting nnodes");
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(routine, "Error setting nnode_data");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(routine, "cannot get nsets");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "Error setting out_coord");
    return 1;
}

// index must equal the number of sets already in out, because the set just added is fetched back
// by it.
int copy_glyph_set(OMobj_id glyph_set, OMobj_id out, int index, int64_t copies, int64_t base,
                   int64_t glyph_nnodes, const char* routine) {
    char name[kNameText] = {};
    if (FLDget_cell_set_name(glyph_set, name, kNameText) != 1)
        return fail(routine, "cannot get cell set name");
    if (FLDadd_cell_set(out, name) != 1) return fail(routine, "Error setting cell type");
    OMobj_id o = OMnull_obj;
    if (FLDget_cell_set(out, index, &o) != 1) return fail(routine, "Error getting cell set");
    int poly = 0;
    // A set whose poly flag cannot be read is treated as one with a fixed number of nodes per
    // cell.
    if (FLDget_poly_flag(glyph_set, &poly) != 1) poly = 0;
    return poly ? copy_polys(glyph_set, o, copies, base, glyph_nnodes, routine)
                : copy_cells(glyph_set, o, copies, base, glyph_nnodes, routine);
}

}  // namespace kt_modules
