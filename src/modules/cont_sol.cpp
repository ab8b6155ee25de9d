// The solid contour module: the bands of a field between each pair of consecutive levels of one
// scalar component, every band's cells carrying the middle of its two levels as cell data, and
// on request the level lines that bound the bands. Each band has nodes of its own; the bands'
// nodes follow one another in band order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace solid_contour_detail {

// Cuts a field into bands between consecutive levels. For each band UTILcontour returns kept and
// new nodes, connectivity per cell type and, on request, the bounding lines; add_set shifts the
// indices by the nodes of earlier bands and set_value gives the cells their value. The coordinates
// wait in one block per band until the total node count is known, and are then joined in the same
// order. Line sets index the nodes of the output mesh, so they are numbered with the same base as
// the cells of their band.
constexpr char kRoutine[] = "solid_contour";
using kt_modules::fail;

// What labels a component: label and units, and its node range in its own type.
struct Labels {
    // Every set gets the range of the whole input component, not that of its own constant value,
    // so that all bands and lines share one scale.
    char label[1024] = {};
    char units[1024] = {};
    char min[8] = {};
    char max[8] = {};
    int type = DTYPE_FLOAT;
};

// One cell-data component on a set, every cell holding `value`.
int set_value(OMobj_id set, int64_t ncells, double value, const Labels& l) {
    // The set must already have its cell count, because the value array is obtained from the set
    // and must hold ncells values. The type is set before the fetch for the same reason.
    if (FLDset_cell_data_ncomp(set, 1) != 1) return fail(kRoutine, "Error getting ncomp");
    if (FLDset_cell_data_comp(set, 0, 1, l.label, l.units) != 1)
        return fail(kRoutine, "Error setting node component");
    ArrBlock<void> values;
    int type = l.type;
    int64_t size = 0;
    if (FLDset_cell_data_type(set, 0, l.type) != 1 ||
        FLDget_cell_data_v(set, 0, &type, values.out(), &size, OM_GET_ARRAY_WR) != 1 ||
        size < ncells)
        return fail(kRoutine, "Error setting cell data");
    UTILinit_array(values.get(), ncells, value, l.type);
    if (FLDset_cell_data_minmax(set, 0, l.min, l.max, l.type) != 1)
        return fail(kRoutine, "Error setting cell minmax");
    return 1;
}

// Adds `count` cells of `type` (nodes per cell n) from list, numbered after `base` earlier nodes.
int add_set(OMobj_id out, int index, const char* type, int64_t count, int n, int64_t* list,
            int64_t base, OMobj_id* set) {
    // Shifts the list in place and then puts it in an owning block, so the caller must not free it
    // afterwards. With 100 earlier nodes, index 5 becomes 105.
    for (int64_t k = 0; k < count * n; ++k) list[k] += base;
    return kt_modules::add_cell_set(out, index, type, count, ArrBlock<int64_t>(list, count * n),
                                    count * n, kRoutine, "Error adding cell set", set);
}

}  // namespace solid_contour_detail

// Returns 1 on success and also for an input without nodes or components, which leaves both
// outputs empty. The component must be scalar, and at least two levels are needed.
int FUNCsolid_contour(OMobj_id in, OMobj_id out, OMobj_id lines, int nlevels, const float* levels,
                      int comp, int contour_lines, int color_lines) {
    using namespace solid_contour_detail;
    if (nlevels < 2 || !levels)
        return fail(kRoutine,
                    "number of contours should be greater than 1, contour is not performed");
    // Bands lie between neighbours: 5 levels give 4 bands.
    const int nbands = nlevels - 1;
    // Both outputs are cleared before the input is read, so that an error further down does not
    // leave the previous result in place.
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kRoutine, "Error setting coordinate array");
    if (FLDset_ncell_sets(lines, 0) != 1) return fail(kRoutine, "Error setting ncell_sets");

    int64_t nnodes = 0;
    int nspace = 0, ncomp = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || FLDget_nspace(in, &nspace) != 1 ||
        FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kRoutine, "Error getting ncomp");
    if (nnodes == 0 || ncomp == 0) return 1;
    int veclen = 0;
    if (comp < 0 || comp >= ncomp || FLDget_node_data_veclen(in, comp, &veclen) != 1)
        return fail(kRoutine, "Error getting veclen");
    if (veclen != 1) return fail(kRoutine, "component is not scalar, contour is not performed");
    ArrBlock<void> values;
    Labels labels;
    int64_t size = 0;
    // The type found here goes with the values, the range and all output cell data from here on.
    if (FLDget_node_data_v(in, comp, &labels.type, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return fail(kRoutine, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, comp, &null_flag, null_value) != 1)
        return fail(kRoutine, "cannot get null data");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kRoutine, "cannot create cell table");
    if (FLDget_node_data_units(in, comp, labels.units, sizeof labels.units) != 1)
        labels.units[0] = '\0';
    if (FLDget_node_data_label(in, comp, labels.label, sizeof labels.label) != 1)
        labels.label[0] = '\0';
    if (FLDget_node_data_minmax(in, comp, labels.min, labels.max) != 1)
        return fail(kRoutine, "Error getting node minmax");

    // Kept per band because the output array can only be sized once all bands are cut. A skipped
    // band keeps a count of 0.
    std::vector<ArrBlock<float>> coords(static_cast<size_t>(nbands));
    std::vector<int64_t> counts(static_cast<size_t>(nbands), 0);
    int64_t total = 0;
    int nsets = 0, nline_sets = 0;
    for (int j = 0; j < nbands; ++j) {
        const double lo = levels[j], hi = levels[j + 1];
        // A descending pair makes no band; equal levels are still passed on.
        if (lo > hi) continue;
        int64_t nkept = 0, nnew = 0, ncells[BAND_NTYPES] = {}, csize[BAND_NTYPES] = {};
        int64_t *map = nullptr, *new_min = nullptr, *new_max = nullptr;
        uint8_t* new_level = nullptr;
        int64_t* connect[BAND_NTYPES] = {};
        int64_t nl[2] = {contour_lines && j == 0 ? 1 : 0, contour_lines ? 1 : 0};
        int64_t* line_list[2] = {};
        float* xyz = nullptr;
        int r = 0;
        {
            // Maps the progress of one cut to its share of the whole: band 1 of 4 runs from 25 to
            // 50. The braces end the range before the results are handled.
            kt_modules::StatusRange range(j * 100 / nbands, (j * 100 + 100) / nbands);
            r = UTILcontour(mi.get(), values.get(), labels.type, null_flag, null_value, lo, hi,
                            &nkept, &map, &nnew, &new_min, &new_max, &new_level, ncells, connect,
                            csize, nspace, &xyz, &nl[0], &line_list[0], &nl[1], &line_list[1]);
        }
        // These work arrays are not needed here and are released before the result is checked, so
        // a failed cut frees them too. The map goes through std::free, the others through
        // ARRfree_f.
        ARRfree_f(new_min);
        ARRfree_f(new_max);
        ARRfree_f(new_level);
        std::free(map);
        if (r != 1) return fail(kRoutine, "no contour created");
        coords[static_cast<size_t>(j)] = ArrBlock<float>(xyz, (nkept + nnew) * nspace);
        // Two node indices per segment. Owning blocks free the lists on the early returns below.
        ArrBlock<int64_t> own_lines[2] = {ArrBlock<int64_t>(line_list[0], 2 * nl[0]),
                                          ArrBlock<int64_t>(line_list[1], 2 * nl[1])};
        for (int t = 0; t < BAND_NTYPES; ++t) {
            if (ncells[t] == 0) continue;
            OMobj_id set = OMnull_obj;
            if (add_set(out, nsets++, cut_slot_kind(t).name, ncells[t], BAND_TYPE_NNODES[t],
                        connect[t], total, &set) != 1) {
                // The list of type t already belongs to add_set, so only the lists of later types
                // are left to free.
                for (int u = t + 1; u < BAND_NTYPES; ++u) ARRfree_f(connect[u]);
                return 0;
            }
            connect[t] = nullptr;
            // Levels 2 and 4 give every cell of the band the value 3.
            if (set_value(set, ncells[t], (lo + hi) * 0.5, labels) != 1) {
                for (int u = t + 1; u < BAND_NTYPES; ++u) ARRfree_f(connect[u]);
                return 0;
            }
        }
        for (int l = 0; l < 2 && contour_lines; ++l) {
            if (nl[l] == 0 || !own_lines[l]) continue;
            OMobj_id set = OMnull_obj;
            // Uses the same base as the cells above, so it has to run before total grows.
            if (add_set(lines, nline_sets++, "Line", nl[l], 2, own_lines[l].release(), total,
                        &set) != 1)
                return 0;
            if (color_lines) {
                // Index 0 is the line at the lower level and index 1 the one at the upper level;
                // without colouring the set gets no data components.
                if (set_value(set, nl[l], l ? hi : lo, labels) != 1) return 0;
            } else if (FLDset_cell_data_ncomp(set, 0) != 1) {
                return fail(kRoutine, "Error getting ncomp");
            }
        }
        counts[static_cast<size_t>(j)] = nkept + nnew;
        // Raised last, once all sets of the band are numbered: after a first band of 50 nodes, the
        // second starts at 50.
        total += nkept + nnew;
    }
    if (FLDset_ncell_sets(out, nsets) != 1 || FLDset_ncell_sets(lines, nline_sets) != 1)
        return fail(kRoutine, "Error setting ncell_sets");
    // The node count and, below, the space dimension must be set before the coordinate array is
    // fetched for writing, as they determine how many values it needs.
    if (FLDset_nnodes(out, total) != 1) return fail(kRoutine, "Error setting nnodes");
    if (kt_modules::copy_coord_units(in, out, kRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kRoutine, "Error setting nspace");
    if (total > 0) {
        ArrBlock<float> all;
        int64_t n = 0;
        if (FLDget_coord(out, all.out(), &n, OM_GET_ARRAY_WR) != 1 || n < total * nspace)
            return fail(kRoutine, "Error setting coordinate array");
        float* at = all.get();
        // Joins the blocks in band order, the order in which the index bases were given out; any
        // other order would tie cells to the wrong nodes.
        for (int j = 0; j < nbands; ++j) {
            const int64_t c = counts[static_cast<size_t>(j)] * nspace;
            if (c > 0) std::memcpy(at, coords[static_cast<size_t>(j)].get(), sizeof(float) * c);
            at += c;
        }
    }
    return 1;
}

int DVsolid_contour_update(OMobj_id obj, int, int) {
    using solid_contour_detail::fail;
    using solid_contour_detail::kRoutine;
    // The lines object, the levels and the component number are required, while the two line
    // options default to 0.
    const kt::om::Params p(obj);
    const OMobj_id lines = p.find("lines");
    if (OMis_null_obj(lines)) return fail(kRoutine, "Error getting subobject id for lines");
    if (OMis_null_obj(p.find("level")))
        return fail(kRoutine, "Error getting subobject id for level");
    if (OMis_null_obj(p.find("contour_comp")))
        return fail(kRoutine, "Error getting subobject id for contour_comp");
    const std::optional<int> comp = p.get<int>("contour_comp");
    if (!comp) return fail(kRoutine, "Error getting subobject value for contour_comp");
    const ArrBlock<const float> levels = p.get_array<float>("level");
    // Levels that fail the check clear the old result instead of leaving bands that no longer fit
    // the parameters.
    if (!p.check_all(kRoutine, "level", levels.get(), levels.size())) {
        // "lines" shares the nodes of "out": only its sets are its own.
        kt_modules::empty_output(p.find("out"));
        FLDset_ncell_sets(lines, 0);
        return 0;
    }
    return FUNCsolid_contour(p.find("in"), p.find("out"), lines, static_cast<int>(levels.size()),
                             levels.get(), *comp, p.get("contour_lines", 0),
                             p.get("color_lines", 0)) == 1
               ? 1
               : 0;
}
