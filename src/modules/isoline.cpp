// The isoline module: the lines where one scalar component equals each of a list of levels,
// one "Line" set per level that crosses the field, the levels' nodes one level after the
// other; on request the level as node data, and each level's segments chained.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/line_connect.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Passed to the reporting calls below, so a user sees every failure under the same module name.
constexpr char kIsolineRoutine[] = "isoline";
constexpr int kIsolineText = 1024;

using kt_modules::fail;

// The edge points of one level.
struct Level {
    // Number of points the level made; 0 means the level misses the field and adds neither a cell
    // set nor nodes.
    int64_t n = 0;
    // Entry k of both arrays names the two input nodes of the edge that output point k lies on.
    // They are kept from the first pass over the levels, because coordinates can be written only
    // once the total node count is known.
    ArrBlock<int64_t> min_node, max_node;
};

// Dropping the components keeps node data of an earlier run from staying on an output that carries
// none now.
int empty_node_data(OMobj_id out) {
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kIsolineRoutine, "Error setting nnode_data");
    return 1;
}

// The one output component: every node holds the level of its line, in the input component's
// data type.
int write_levels(OMobj_id in, int comp, int in_type, OMobj_id out, const std::vector<Level>& levels,
                 const float* values) {
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kIsolineRoutine, "Error setting nnode_data");
    // Units and label are optional: a failed read leaves an empty string and the module goes on.
    char units[kIsolineText] = {}, label[kIsolineText] = {};
    if (FLDget_node_data_units(in, comp, units, kIsolineText) != 1) units[0] = '\0';
    if (FLDget_node_data_label(in, comp, label, kIsolineText) != 1) label[0] = '\0';
    if (FLDset_node_data_comp(out, 0, 1, label, units) != 1)
        return fail(kIsolineRoutine, "Error setting node component");
    int id = 0;
    // The id is copied only when the input component has one; its absence is no error.
    if (FLDget_node_data_id(in, comp, &id) == 1) FLDset_node_data_id(out, 0, id);
    // Starts as the input's type, so the output array is asked for in that type and not in the
    // float of the levels.
    int type = in_type;
    ArrBlock<void> data;
    int64_t size = 0;
    if (FLDget_node_data_v(out, 0, &type, data.out(), &size, OM_GET_ARRAY_WR) != 1)
        return fail(kIsolineRoutine, "Error setting node data");
    // The range is the input's, not that of the levels: a line at 5 in a field from 0 to 10 still
    // reports 0 to 10, so it takes the same colour as the field does at 5.
    if (FLDcopy_node_minmax(in, out, comp, 0) != 1 ||
        FLDcopy_node_minmax_vec(in, out, comp, 0) != 1)
        return fail(kIsolineRoutine, "Error copying node minmax");
    if (FLDget_node_data_type(in, comp, &type) != 1)
        return fail(kIsolineRoutine, "Error copying node minmax");
    const int esize = DTYPEtype_size_of(type);
    int64_t at = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        // The array is untyped, so the offset is counted in bytes. With 4, 0 and 3 points and a
        // 4-byte type, the first level fills from byte 0, the second is skipped and the third
        // starts at byte 16. The order must match that of the coordinates.
        if (levels[i].n > 0 && UTILinit_array(static_cast<char*>(data.get()) + at * esize,
                                              levels[i].n, values[i], type) != 1)
            return 0;
        at += levels[i].n;
    }
    return 1;
}

}  // namespace

int FUNCisoline(OMobj_id in, int comp, int nlevels, const float* level_values, int color,
                int connect, OMobj_id out) {
    // Cells and nodes go first, so that a return from one of the checks below does not leave the
    // lines of an earlier run.
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kIsolineRoutine, "cannot set nsets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kIsolineRoutine, "cannot set nnodes");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kIsolineRoutine, "Error getting ncomp");
    // A field without components ends here with result 0 and no message of its own.
    if (ncomp == 0) {
        empty_node_data(out);
        return 0;
    }
    if (nlevels <= 0 || !level_values) {
        if (empty_node_data(out) != 1) return 0;
        return fail(kIsolineRoutine, "no contour level specified, no isoline created");
    }
    int veclen = 0;
    if (FLDget_node_data_veclen(in, comp, &veclen) != 1)
        return fail(kIsolineRoutine, "Error getting veclen");
    // A level can be compared only with a single number per node, so a vector component is refused
    // and the output loses its node data.
    if (veclen != 1) {
        if (empty_node_data(out) != 1) return 0;
        return fail(kIsolineRoutine, "first component must be scalar, no isoline created");
    }
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kIsolineRoutine, "cannot get nspace");
    ArrBlock<void> values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(in, comp, &type, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return fail(kIsolineRoutine, "cannot get node data");
    int null_flag = 0;
    // Raw bytes in the component's own type, to be read together with the type fetched above.
    char null_value[8] = {};
    if (FLDget_node_null_data(in, comp, &null_flag, null_value) != 1)
        return fail(kIsolineRoutine, "cannot get null data");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1)
        return fail(kIsolineRoutine, "cannot create cell table");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kIsolineRoutine, "Error setting ncell_sets");

    std::vector<Level> levels;
    try {
        // An exception must not leave the module, so a failed allocation becomes a reported
        // failure like the others.
        levels.resize(static_cast<size_t>(nlevels));
    } catch (const std::bad_alloc&) {
        return fail(kIsolineRoutine, "cannot allocate node arrays");
    }

    // Counts the sets really added. It differs from the level index as soon as a level is empty:
    // of three levels with the middle one empty, the third becomes set 1.
    int nsets = 0;
    int64_t total = 0;
    for (int i = 0; i < nlevels; ++i) {
        Level& lv = levels[static_cast<size_t>(i)];
        int64_t nsegs = 0, csize = 0;
        ArrBlock<int64_t> lines;
        if (UTILisoline(mi.get(), values.get(), type, null_flag, null_value,
                        static_cast<double>(level_values[i]), &lv.n, lv.min_node.out(),
                        lv.max_node.out(), &nsegs, lines.out(), &csize, nullptr, nullptr) != 1)
            return fail(kIsolineRoutine, "No isoline created");
        if (lv.n > 0) {
            // Chaining works on the level's own numbering, from 0 to n - 1, so it has to come
            // before the shift to output numbering.
            if (connect && UTILline_connect(lines.get(), csize, lv.n) != 1)
                return fail(kIsolineRoutine, "No isoline created");
            // Turns the level's node numbers into numbers of the whole output. If earlier levels
            // made 4 points, segment (0, 1) becomes (4, 5).
            for (int64_t k = 0; k < csize; ++k) lines.get()[k] += total;
            OMobj_id set = OMnull_obj;
            // The connect list is moved into the set here, so it must be complete by now and
            // cannot be used afterwards.
            if (kt_modules::add_cell_set(out, nsets, "Line", nsegs, std::move(lines), csize,
                                         kIsolineRoutine, "Error setting cell type", &set) != 1)
                return 0;
            ++nsets;
        }
        // Raised only after the level's list has been shifted, since the shift needs the count of
        // the levels before it.
        total += lv.n;
    }

    if (FLDset_ncell_sets(out, nsets) != 1)
        return fail(kIsolineRoutine, "Error setting ncell_sets");
    if (FLDset_nspace(out, nspace) != 1) return fail(kIsolineRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, total) != 1) return fail(kIsolineRoutine, "Error setting nnodes");
    if (total == 0) {
        if (FLDset_ncell_sets(out, 0) != 1)
            return fail(kIsolineRoutine, "Error setting ncell_sets");
        // Components of an earlier run would describe nodes that are gone.
        return empty_node_data(out);
    }

    if (kt_modules::copy_coord_units(in, out, kIsolineRoutine) != 1) return 0;
    {
        ArrBlock<float> coords;
        int64_t csize = 0;
        // Rejects an array too short for the writes below: 10 nodes in 3 dimensions need 30
        // floats.
        if (FLDget_coord(out, coords.out(), &csize, OM_GET_ARRAY_WR) != 1 || csize < total * nspace)
            return fail(kIsolineRoutine, "Error setting coordinate array");
        int64_t first = 0;
        for (int i = 0; i < nlevels; ++i) {
            const Level& lv = levels[static_cast<size_t>(i)];
            if (lv.n > 0) {
                // One parameter per point, placing it between the two nodes of its edge; it lives
                // just for this level.
                std::unique_ptr<float[]> t(new (std::nothrow) float[static_cast<size_t>(lv.n)]);
                if (!t) return fail(kIsolineRoutine, "Error allocating t parameter");
                UTILget_param(lv.n, type, values.get(), level_values[i], lv.min_node.get(),
                              lv.max_node.get(), t.get());
                // Levels are written one behind the other, with the same offsets the connect lists
                // were shifted by. A level preceded by 4 points in 3 dimensions starts at float
                // 12.
                UTILeval_coord_func(mi.get(), lv.n, lv.min_node.get(), lv.max_node.get(), t.get(),
                                    coords.get() + first * nspace);
            }
            first += lv.n;
        }
    }
    // Runs after the coordinate scope has closed, so that array has been let go before node data
    // is written.
    if (color) return write_levels(in, comp, type, out, levels, level_values);
    return empty_node_data(out);
}

int DVisoline_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const ArrBlock<const float> levels = p.get_array<float>("level");
    if (!levels) return fail(kIsolineRoutine, "Error getting level array");
    // A refused level list empties the output, so that lines of earlier levels are not taken for
    // the result.
    if (!p.check_all(kIsolineRoutine, "level", levels.get(), levels.size())) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    const int comp = p.get("component", 0);
    const int color = p.get("color", 0);
    const int connect = p.get("connect", 0);
    // Whatever the worker returns, the caller sees just 1 or 0.
    return FUNCisoline(p.find("in"), comp, static_cast<int>(levels.size()), levels.get(), color,
                       connect, p.find("out")) == 1
               ? 1
               : 0;
}
