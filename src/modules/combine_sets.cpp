// The combine sets module: an array of unstructured fields merged into one, so that pieces of
// a model read separately are seen as one object. Nodes follow one another in array order;
// all cell sets of one cell kind become one output set, their node indices moved by the node
// offset of their field; component 0 of the node data, and of each kind's cell data, goes with
// them. What cannot be read is skipped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Merges an array of unstructured fields in two passes over the same input. The survey adds up
// nodes, connectivity entries and data values, with one CombineRow per cell kind, and notes in a
// CombineLayout whether component 0 agrees throughout; these totals size the blocks. The copy pass
// walks the fields again, appends to the blocks and moves node indices by the running node offset.
// The blocks then pass to the output, nodes first and then one cell set per row that has cells.
// The copy must not take a set the survey did not count, since the survey sized what it fills.
constexpr char kCombineRoutine[] = "combine_sets";
// Size of the label and units buffers with the terminator: take() cuts longer text to 127
// characters.
constexpr int kCombineText = 128;

// The cell kinds that are combined, in the order of the output sets.
constexpr int kCombineKinds[] = {
    FLD_CELL_POINT, FLD_CELL_LINE,    FLD_CELL_LINE2, FLD_CELL_POLYLINE, FLD_CELL_TRI,
    FLD_CELL_TRI2,  FLD_CELL_POLYTRI, FLD_CELL_QUAD,  FLD_CELL_QUAD2,    FLD_CELL_TET,
    FLD_CELL_TET2,  FLD_CELL_HEX,     FLD_CELL_HEX2,  FLD_CELL_PYR,      FLD_CELL_PYR2,
    FLD_CELL_PRISM, FLD_CELL_PRISM2,
};
// A row number is a position in kCombineKinds, 0 to 16 for the 17 kinds listed, so that table
// fixes both the row index and the order of the output sets. The polygon marker is one past the
// last row and has no entry in the table.
constexpr int kCombineRows = static_cast<int>(std::size(kCombineKinds));
// Polygon sets, which are not combined.
constexpr int kCombinePolygons = kCombineRows;

// The row must be below kCombineRows; callers drop -1 and the polygon marker before they come
// here.
const fld::CellKind& combine_kind(int row) {
    return *fld::cell_by_code(kCombineKinds[row]);
}

// Decides how a row is stored: poly kinds are counted in polys with two connectivity entries each,
// the others in cells with the kind's node count each.
bool combine_is_poly(int row) {
    return combine_kind(row).poly != fld::CellPoly::none;
}

// The layout of component 0 of the node data of the fields, or of one row's cell data. Data is
// combined only when every contributing field (or set) has it in one type and vector length;
// the label, units and null value are those of the last one.
struct CombineLayout {
    // Raised by the caller before the layout is read, so a piece whose data cannot be read leaves
    // with_data behind sources and makes the layout unusable.
    int sources = 0;    // contributing fields or sets
    int with_data = 0;  // of them, those with the component
    bool same = true;   // one type and vector length throughout
    int type = -1, veclen = 0;
    char label[kCombineText] = {}, units[kCombineText] = {};
    int null_flag = 0;
    char null_value[8] = {};
    // Counts single values, not vectors: 10 nodes of vector length 3 add 30.
    int64_t total = 0;  // values

    void source() { ++sources; }
    // Compares each piece with the one before it. Once same is false it stays false, so float,
    // int, float is refused although the first and last agree.
    void take(int t, int v, const char* l, const char* u, int flag, const char* null) {
        if (with_data > 0 && (t != type || v != veclen)) same = false;
        ++with_data;
        type = t, veclen = v;
        std::snprintf(label, sizeof label, "%s", l);
        std::snprintf(units, sizeof units, "%s", u);
        null_flag = flag;
        std::memcpy(null_value, null, sizeof null_value);
    }
    // With 3 sources, 3 pieces of data in one layout are usable; 2 pieces are mixed and cause a
    // warning; 0 pieces are neither, so the data is left out silently.
    bool usable() const { return with_data > 0 && with_data == sources && same; }
    // Data some sources have and others lack, or in other layouts: none is combined.
    bool mixed() const { return with_data > 0 && !usable(); }
};

// The values of one component being gathered, with the ranges of the pieces.
struct CombineValues {
    // Allocated once for layout.total values and then filled from the front, with count as the
    // write position in vectors.
    ArrBlock<void> values;
    int64_t count = 0;  // vectors written
    // Raw bytes, one value of the component's type per piece that has a range, packed without gaps
    // so that they can be read as an array of nranges values.
    std::vector<char> mins, maxs;
    int nranges = 0;
    // Goes false on the first piece that cannot be copied. Later pieces are then ignored and the
    // output gets no data for this component.
    bool ok = true;
};

// What one row gathers.
struct CombineRow {
    // Depending on combine_is_poly, a row uses either cells with the connect members or polys with
    // the poly_ members. The _total members are the room found by the survey, the _len members
    // what the copy has written so far.
    int64_t cells = 0, polys = 0;
    int64_t connect_total = 0, poly_total = 0;
    ArrBlock<int64_t> connect, poly_connect;
    int64_t connect_len = 0, poly_len = 0;
    CombineLayout layout;
    CombineValues data;
};

// A field's contribution: readable, in the common space, with nodes and cell sets.
bool combine_contributes(OMobj_id f, int* common_nspace, int64_t* nnodes, int* nsets) {
    if (OMis_null_obj(f)) return false;
    int nspace = 0;
    if (FLDget_nspace(f, &nspace) != 1) return false;
    // The first field whose space dimension can be read fixes it for the whole run, even if that
    // field is then refused for having no nodes or no cell sets.
    if (*common_nspace < 0) *common_nspace = nspace;
    if (nspace != *common_nspace) return false;
    if (FLDget_nnodes(f, nnodes) != 1 || *nnodes <= 0) return false;
    return FLDget_ncell_sets(f, nsets) == 1 && *nsets > 0;
}

// Number of values of component 0 of node data (cell == false) or cell data, and its layout.
bool combine_read_layout(OMobj_id obj, bool cell, int64_t expected, CombineLayout* layout) {
    int ncomp = 0;
    // One component is enough, as only component 0 is used. The caller ignores a false result here
    // because the source count already records the gap.
    if ((cell ? FLDget_cell_data_ncomp(obj, &ncomp) : FLDget_node_data_ncomp(obj, &ncomp)) != 1 ||
        ncomp < 1)
        return false;
    int type = -1, veclen = 0, flag = 0;
    char label[kCombineText] = {}, units[kCombineText] = {}, null[8] = {};
    if (cell) {
        if (FLDget_cell_data_type(obj, 0, &type) != 1 ||
            FLDget_cell_data_veclen(obj, 0, &veclen) != 1)
            return false;
        // A missing label, unit or null value does not reject the data; it is replaced by an empty
        // text or a cleared flag.
        if (FLDget_cell_data_label(obj, 0, label, kCombineText) != 1) label[0] = '\0';
        if (FLDget_cell_data_units(obj, 0, units, kCombineText) != 1) units[0] = '\0';
        if (FLDget_cell_null_data(obj, 0, &flag, null) != 1) flag = 0;
    } else {
        if (FLDget_node_data_type(obj, 0, &type) != 1 ||
            FLDget_node_data_veclen(obj, 0, &veclen) != 1)
            return false;
        if (FLDget_node_data_label(obj, 0, label, kCombineText) != 1) label[0] = '\0';
        if (FLDget_node_data_units(obj, 0, units, kCombineText) != 1) units[0] = '\0';
        if (FLDget_node_null_data(obj, 0, &flag, null) != 1) flag = 0;
    }
    // A type without a known size could not be allocated or copied by bytes.
    if (DTYPEtype_size_of(type) == 0 || veclen < 1) return false;
    // The values themselves must be there, one vector per node or cell.
    ArrBlock<void> values;
    int t = type;
    int64_t size = 0;
    // The array is fetched here only to prove that it can be read and has exactly expected *
    // veclen values; nothing is kept but its size.
    if ((cell ? FLDget_cell_data_v(obj, 0, &t, values.out(), &size, OM_GET_ARRAY_RD)
              : FLDget_node_data_v(obj, 0, &t, values.out(), &size, OM_GET_ARRAY_RD)) != 1 ||
        size != expected * veclen)
        return false;
    layout->take(type, veclen, label, units, flag, null);
    layout->total += size;
    return true;
}

// Appends component 0 of obj (expected vectors) to the gathered values, with its range.
void combine_copy_values(OMobj_id obj, bool cell, int64_t expected, const CombineLayout& layout,
                         CombineValues* v) {
    if (!v->ok) return;
    ArrBlock<void> values;
    int t = layout.type;
    int64_t size = 0;
    const int64_t n = expected * layout.veclen;
    // Checked again because this is a fresh fetch: the type must be that of the shared layout, and
    // there must be enough values for the byte copy below.
    if ((cell ? FLDget_cell_data_v(obj, 0, &t, values.out(), &size, OM_GET_ARRAY_RD)
              : FLDget_node_data_v(obj, 0, &t, values.out(), &size, OM_GET_ARRAY_RD)) != 1 ||
        t != layout.type || size < n) {
        v->ok = false;
        return;
    }
    const int es = DTYPEtype_size_of(layout.type);
    // The target is a byte offset: after 10 vectors of 3 floats of 4 bytes, writing goes on at
    // byte 10 * 3 * 4 = 120.
    std::memcpy(static_cast<char*>(v->values.get()) + v->count * layout.veclen * es, values.get(),
                static_cast<size_t>(n * es));
    v->count += expected;
    char lo[8] = {}, hi[8] = {};
    // A piece without a range still counts as copied; it just adds nothing to the combined range.
    if ((cell ? FLDget_cell_data_minmax(obj, 0, lo, hi)
              : FLDget_node_data_minmax(obj, 0, lo, hi)) == 1) {
        v->mins.insert(v->mins.end(), lo, lo + es);
        v->maxs.insert(v->maxs.end(), hi, hi + es);
        ++v->nranges;
    }
}

// The smallest of the minima and the largest of the maxima, in the component's type.
void combine_range(const CombineLayout& layout, const CombineValues& v, char lo[8], char hi[8]) {
    // The gathered bytes are passed as nranges vectors of length 1. Callers store the result only
    // when nranges is above 0.
    UTILcalc_min(v.mins.data(), v.nranges, 1, layout.type, lo);
    UTILcalc_max(v.maxs.data(), v.nranges, 1, layout.type, hi);
}

// A total of 0 is a success without a block, so that a row whose sets have no cells does not look
// like a failed allocation.
bool combine_alloc(const CombineLayout& layout, CombineValues* v) {
    return layout.total == 0 || v->values.alloc(layout.type, layout.total);
}

// Empties the output first, so that a failure or a stop halfway leaves no partly built field, and
// returns what fail returns.
int combine_give_up(OMobj_id out, const char* text) {
    kt_modules::empty_output(out);
    return kt_modules::fail(kCombineRoutine, text);
}

void combine_warn_mixed(const char* what) {
    ERRerror(kCombineRoutine, 1, ERR_WARNING,
             "the fields' %s differ in presence, type or vector length: the combined field has "
             "none",
             what);
}

}  // namespace

// Finds the row of a cell set from its dimension, node count and poly flag. Returns
// kCombinePolygons for polygon sets and -1 for what matches no row; callers skip both.
int combine_sets_cell_kind(OMobj_id set) {
    int ndim = -1, nnodes = -1, poly = 0;
    if (FLDget_cell_ndim(set, &ndim) != 1) return -1;
    // Dimension 0 is the point row, the first in the table, whatever the node count says.
    if (ndim == 0) return 0;
    if (FLDget_cell_set_nnodes(set, &nnodes) != 1) nnodes = -1;
    if (FLDget_poly_flag(set, &poly) != 1) poly = 0;
    // Only two-dimensional poly sets are told apart by poly_type; an unreadable one counts as 2.
    // Type 2 goes on to the table search only with 3 nodes per cell, and a poly set of dimension 1
    // goes there directly.
    if (poly && ndim == 2) {
        int poly_type = 2;
        if (FLDget_int(set, "poly_type", &poly_type) != 1) poly_type = 2;
        if (poly_type == 1) return kCombinePolygons;
        if (poly_type != 2 || nnodes != 3) return -1;
    }
    for (int r = 0; r < kCombineRows; ++r) {
        const fld::CellKind& k = combine_kind(r);
        // The poly flag has to match as well, since kinds such as FLD_CELL_TRI and
        // FLD_CELL_POLYTRI are not told apart by dimension alone.
        if (k.ndim == ndim && k.nnodes == nnodes && (k.poly != fld::CellPoly::none) == (poly != 0))
            return r;
    }
    return -1;
}

// Returns 1 on success, also when no field has anything to combine, in which case the output stays
// empty. The output is cleared before anything else, so earlier results never survive a failed
// run.
int FUNCcombine_sets(const OMobj_id* fields, int count, OMobj_id out) {
    kt_modules::empty_output(out);
    if (count <= 0) return kt_modules::fail(kCombineRoutine, "no fields to combine");

    // Survey: what every contributing field brings.
    int nspace = -1;
    int64_t total_nodes = 0;
    CombineLayout node_layout;
    std::vector<CombineRow> rows(kCombineRows);
    for (int i = 0; i < count; ++i) {
        int64_t nnodes = 0;
        int nsets = 0;
        if (!combine_contributes(fields[i], &nspace, &nnodes, &nsets)) continue;
        total_nodes += nnodes;
        node_layout.source();
        combine_read_layout(fields[i], false, nnodes, &node_layout);
        for (int s = 0; s < nsets; ++s) {
            OMobj_id set = OMnull_obj;
            if (FLDget_cell_set(fields[i], s, &set) != 1) continue;
            const int r = combine_sets_cell_kind(set);
            // The upper bound drops the polygon marker, which would index past the end of rows.
            if (r < 0 || r >= kCombineRows) continue;
            CombineRow& row = rows[static_cast<size_t>(r)];
            int64_t ncells = 0;
            if (combine_is_poly(r)) {
                int npolys = 0;
                ArrBlock<int64_t> list;
                int64_t len = 0;
                // Each poly takes two entries in the list, so 5 polys need at least 10; a shorter
                // list drops the set before it is counted.
                if (FLDget_npolys(set, &npolys) != 1 ||
                    FLDget_poly_connect(set, list.out(), &len, OM_GET_ARRAY_RD) != 1 ||
                    len < 2 * static_cast<int64_t>(npolys))
                    continue;
                row.poly_total += 2 * static_cast<int64_t>(npolys);
                ncells = npolys;
            } else {
                if (FLDget_ncells(set, &ncells) != 1) continue;
                // For example, 10 tetrahedra of 4 nodes reserve 40 entries.
                row.connect_total += combine_kind(r).nnodes * ncells;
            }
            // Called only after the set has passed its checks, so that a skipped set does not make
            // the cell data of its row count as mixed.
            row.layout.source();
            combine_read_layout(set, true, ncells, &row.layout);
        }
    }
    // Nothing contributed; this is not an error.
    if (nspace < 0 || total_nodes == 0) return 1;
    if (node_layout.mixed()) combine_warn_mixed("node data");

    ArrBlock<float> coords;
    CombineValues node_values;
    const bool with_nodes = node_layout.usable();
    if (!coords.alloc(total_nodes * nspace) ||
        (with_nodes && !combine_alloc(node_layout, &node_values)))
        return combine_give_up(out, "cannot allocate the combined field");
    for (CombineRow& row : rows) {
        if (row.layout.mixed()) combine_warn_mixed("cell data");
        // Each block is allocated only if the survey found something for it, so an unused row
        // keeps empty blocks.
        if ((row.connect_total > 0 && !row.connect.alloc(row.connect_total)) ||
            (row.poly_total > 0 && !row.poly_connect.alloc(row.poly_total)) ||
            (row.layout.usable() && !combine_alloc(row.layout, &row.data)))
            return combine_give_up(out, "cannot allocate the combined field");
    }

    // Copy, field after field, with the same choice of fields and sets as the survey.
    int common = -1;
    int64_t offset = 0;
    {
        // Within the survey's choice: nspace was fixed by the first readable field.
        common = nspace;
        for (int i = 0; i < count; ++i) {
            // Copying takes the first 90 percent of the progress; a stop request discards the
            // whole result.
            if (kt_modules::stop_requested(90 * i / count))
                return combine_give_up(out, "no field combined");
            int64_t nnodes = 0;
            int nsets = 0;
            if (!combine_contributes(fields[i], &common, &nnodes, &nsets)) continue;
            // No more nodes than the survey found room for.
            if (offset + nnodes > total_nodes) break;
            ArrBlock<const float> xyz;
            int64_t size = 0;
            if (FLDget_coord(fields[i], const_cast<float**>(xyz.out()), &size, OM_GET_ARRAY_RD) ==
                    1 &&
                xyz && size > 0)
                std::memcpy(coords.get() + offset * nspace, xyz.get(),
                            sizeof(float) * static_cast<size_t>(std::min(size, nnodes * nspace)));
            if (with_nodes)
                combine_copy_values(fields[i], false, nnodes, node_layout, &node_values);
            for (int s = 0; s < nsets; ++s) {
                OMobj_id set = OMnull_obj;
                if (FLDget_cell_set(fields[i], s, &set) != 1) continue;
                const int r = combine_sets_cell_kind(set);
                if (r < 0 || r >= kCombineRows) continue;
                CombineRow& row = rows[static_cast<size_t>(r)];
                const bool poly = combine_is_poly(r);
                ArrBlock<int64_t> list;
                int64_t len = 0, ncells = 0;
                if (poly) {
                    int npolys = 0;
                    int64_t have = 0;
                    if (FLDget_npolys(set, &npolys) != 1 ||
                        FLDget_poly_connect(set, list.out(), &have, OM_GET_ARRAY_RD) != 1)
                        continue;
                    ncells = npolys;
                    len = 2 * ncells;
                    // The fetched list must hold every poly, and the row must still have the room
                    // the survey measured; otherwise the set is left out whole.
                    if (have < len || row.poly_len + len > row.poly_total) continue;
                } else {
                    if (FLDget_ncells(set, &ncells) != 1) continue;
                    len = combine_kind(r).nnodes * ncells;
                    int64_t have = 0;
                    if (ncells > 0 &&
                        (FLDget_node_connect(set, list.out(), &have, OM_GET_ARRAY_RD) != 1 ||
                         have < len))
                        continue;
                    // Keeps the row within its block if the set reports more cells now than in the
                    // survey.
                    if (row.connect_len + len > row.connect_total) continue;
                }
                // Placed after all checks that can skip the set, so that the vectors copied and
                // the cells counted below advance together.
                if (row.layout.usable())
                    combine_copy_values(set, true, ncells, row.layout, &row.data);
                int64_t* to = poly ? row.poly_connect.get() + row.poly_len
                                   : row.connect.get() + row.connect_len;
                // Turns the field's own node numbers into output numbers: if the earlier fields
                // brought 8 nodes, node 3 of this one becomes 11.
                for (int64_t k = 0; k < len; ++k) to[k] = list[k] + offset;
                if (poly) {
                    row.polys += ncells;
                    row.poly_len += len;
                } else {
                    row.cells += ncells;
                    row.connect_len += len;
                }
            }
            // Moves on by all nodes of the field, also when some of its sets were skipped, because
            // its coordinates were given their place above.
            offset += nnodes;
        }
    }

    // Uses the offset reached, not total_nodes, as the copy may have ended early. The release
    // hands the block to the output, which frees it.
    if (FLDset_nnodes(out, offset) != 1 || FLDset_nspace(out, nspace) != 1 ||
        FLDset_coord(out, coords.release(), offset * nspace, OM_SET_ARRAY_FREE) != 1)
        return combine_give_up(out, "cannot set the combined nodes");

    // Data is set only if there is exactly one vector per output node; a piece that failed to copy
    // drops the component but keeps the mesh.
    if (with_nodes && node_values.ok && node_values.count == offset) {
        char lo[8] = {}, hi[8] = {};
        combine_range(node_layout, node_values, lo, hi);
        const int64_t n = offset * node_layout.veclen;
        if (FLDset_node_data_ncomp(out, 1) != 1 ||
            FLDset_node_data_comp(out, 0, node_layout.veclen, node_layout.label,
                                  node_layout.units) != 1 ||
            (node_values.nranges > 0 &&
             FLDset_node_data_minmax(out, 0, lo, hi, node_layout.type) != 1) ||
            (node_layout.null_flag &&
             (FLDset_node_null_flag(out, 0, 1) != 1 ||
              FLDset_node_null_data(out, 0, node_layout.null_value, node_layout.type) != 1)) ||
            FLDset_node_data(out, 0, node_values.values.release(), node_layout.type, n,
                             OM_SET_ARRAY_FREE) != 1)
            return combine_give_up(out, "cannot set the combined node data");
    }

    // Position of the next set in the output. It differs from the row number because rows without
    // cells add no set: with only rows 4 and 9 filled, they become sets 0 and 1.
    int index = 0;
    for (int r = 0; r < kCombineRows; ++r) {
        CombineRow& row = rows[static_cast<size_t>(r)];
        const bool poly = combine_is_poly(r);
        const int64_t ncells = poly ? row.polys : row.cells;
        if (ncells == 0) continue;
        OMobj_id set = OMnull_obj;
        if (FLDadd_cell_set(out, combine_kind(r).name) != 1 ||
            FLDget_cell_set(out, index++, &set) != 1)
            return combine_give_up(out, "cannot add a combined cell set");
        // Only the description is set here: layout, range and null value. The values follow below
        // under the same condition.
        if (row.layout.usable() && row.data.ok && row.data.count == ncells) {
            char lo[8] = {}, hi[8] = {};
            combine_range(row.layout, row.data, lo, hi);
            if (FLDset_cell_data_ncomp(set, 1) != 1 ||
                FLDset_cell_data_comp(set, 0, row.layout.veclen, row.layout.label,
                                      row.layout.units) != 1 ||
                (row.data.nranges > 0 &&
                 FLDset_cell_data_minmax(set, 0, lo, hi, row.layout.type) != 1) ||
                (row.layout.null_flag &&
                 (FLDset_cell_null_flag(set, 0, 1) != 1 ||
                  FLDset_cell_null_data(set, 0, row.layout.null_value, row.layout.type) != 1)))
                return combine_give_up(out, "cannot set the combined cell data");
        }
        bool ok = true;
        if (poly) {
            // The poly count is passed as an int, so a larger count fails here instead of being
            // cut.
            ok = ncells <= INT32_MAX && FLDset_npolys(set, static_cast<int>(ncells)) == 1 &&
                 FLDset_poly_connect(set, row.poly_connect.release(), row.poly_len,
                                     OM_SET_ARRAY_FREE) == 1;
        } else {
            ok = FLDset_ncells(set, ncells) == 1 &&
                 FLDset_node_connect(set, row.connect.release(), row.connect_len,
                                     OM_SET_ARRAY_FREE) == 1;
        }
        // Cell data after the count, which sizes it.
        if (ok && row.layout.usable() && row.data.ok && row.data.count == ncells)
            ok = FLDset_cell_data(set, 0, row.data.values.release(), row.layout.type,
                                  ncells * row.layout.veclen, OM_SET_ARRAY_FREE) == 1;
        if (!ok) return combine_give_up(out, "cannot set a combined cell set");
    }
    kt_modules::stop_requested(100);
    return 1;
}

int DV_ARRcombine_sets_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    int n = 0;
    // An input whose size cannot be read ends the update before the output is touched.
    if (OMget_array_size(in, &n) != 1) return 0;
    std::vector<OMobj_id> ids;
    try {
        ids.assign(static_cast<size_t>(n > 0 ? n : 0), OMnull_obj);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // An element that cannot be fetched stays a null object, which combine_contributes skips, so
    // one bad entry does not spoil the rest.
    for (int i = 0; i < n; ++i)
        if (OMget_array_val(in, i, &ids[static_cast<size_t>(i)], OM_GET_ARRAY_WR) != 1)
            ids[static_cast<size_t>(i)] = OMnull_obj;
    return FUNCcombine_sets(ids.data(), n, p.find("out"));
}
