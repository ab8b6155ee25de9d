// The contour module: the band of a field where one scalar component lies between two levels.
// The kept input nodes come first in input order, then the new nodes where cell edges cross a
// level; the pieces of the cells inside the band form one cell set per cell type, and the listed
// components are carried onto every node of the band.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mod_util.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace contour_detail {

constexpr char kRoutine[] = "contour";
using kt_modules::fail;

// What the band kernel hands over, released on every path.
struct Band {
    // The kept nodes come first in every per-node array and the new nodes follow, so new node i is
    // output node nkept + i.
    int64_t nkept = 0;
    int64_t* kept = nullptr;  // from the heap
    int64_t nnew = 0;
    ArrBlock<int64_t> new_min, new_max;
    ArrBlock<uint8_t> new_level;
    // Slot t of ncells, connect and connect_size describes the same cell type; a type without
    // cells has a count of 0.
    int64_t ncells[BAND_NTYPES] = {};
    ArrBlock<int64_t> connect[BAND_NTYPES];
    int64_t connect_size[BAND_NTYPES] = {};
    ArrBlock<float> coords;

    Band() = default;
    // The destructor frees the raw pointer kept, so a copied Band would free the same memory
    // twice.
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;
    ~Band() { std::free(kept); }
};

}  // namespace contour_detail

int FUNCcontour(OMobj_id in, double level_min, double level_max, int contour_comp, int nmap,
                const int* map_comps, OMobj_id out) {
    using contour_detail::Band;
    using contour_detail::fail;
    using contour_detail::kRoutine;
    // Each successful return of this function calls keep() on the guard first, and the failing
    // ones do not. A new success path has to do the same, or its output is treated like that of a
    // failed run.
    kt_modules::EmptyUnlessKept guard(out);
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kRoutine, "Error setting coordinate array");
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kRoutine, "Error setting nnode_data");
    // An empty band (equal or inverted levels) is an empty output, not an error.
    if (!(level_min < level_max)) {
        // The negated comparison also brings a NaN level here, because comparing with NaN is
        // false.
        guard.keep();
        return 1;
    }

    int64_t nnodes = 0;
    int nspace = 0, ncomp = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || FLDget_nspace(in, &nspace) != 1 ||
        FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kRoutine, "Error getting ncomp");
    if (nnodes == 0 || ncomp == 0) {
        guard.keep();
        return 1;
    }
    // A count without a list is taken as no components: the band's geometry is still made, just
    // without node data.
    if (nmap > 0 && !map_comps) nmap = 0;
    for (int j = 0; j < nmap; ++j)
        if (map_comps[j] < 0 || map_comps[j] >= ncomp)
            return fail(kRoutine, "requested component does not exist, cut is not performed");
    int veclen = 0;
    if (contour_comp < 0 || contour_comp >= ncomp ||
        FLDget_node_data_veclen(in, contour_comp, &veclen) != 1)
        return fail(kRoutine, "Error getting veclen");
    // The band test needs one number per node, so a vector component is refused rather than
    // reduced to a magnitude.
    if (veclen != 1) return fail(kRoutine, "component is not scalar, contour is not performed");

    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kRoutine, "cannot create cell table");
    ArrBlock<void> values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    // With a vector length of 1 the array must hold at least one value per node, since the kernel
    // looks values up by node index.
    if (FLDget_node_data_v(in, contour_comp, &type, values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        size < nnodes)
        return fail(kRoutine, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, contour_comp, &null_flag, null_value) != 1)
        return fail(kRoutine, "cannot get null data");

    Band band;
    int r = 0;
    {
        // The block ends the range's lifetime with the kernel call, before the stop_requested(95)
        // further down.
        kt_modules::StatusRange range(0, 90);
        // The kernel returns plain pointers through these; they start as null, so whatever it does
        // not fill stays null when wrapped below.
        int64_t *new_min = nullptr, *new_max = nullptr;
        uint8_t* new_level = nullptr;
        int64_t* connect[BAND_NTYPES] = {};
        float* xyz = nullptr;
        // The kernel's signature also yields two line lists. Nothing here uses them, so they are
        // freed right after the call.
        int64_t no_lines[2] = {0, 0};
        int64_t* line_lists[2] = {};
        r = UTILcontour(mi.get(), values.get(), type, null_flag, null_value, level_min, level_max,
                        &band.nkept, &band.kept, &band.nnew, &new_min, &new_max, &new_level,
                        band.ncells, connect, band.connect_size, nspace, &xyz, &no_lines[0],
                        &line_lists[0], &no_lines[1], &line_lists[1]);
        // The arrays get their owners before r is tested, so that those handed over by a failed
        // call are released as well.
        band.new_min = ArrBlock<int64_t>(new_min, band.nnew);
        band.new_max = ArrBlock<int64_t>(new_max, band.nnew);
        band.new_level = ArrBlock<uint8_t>(new_level, band.nnew);
        for (int t = 0; t < BAND_NTYPES; ++t)
            band.connect[t] = ArrBlock<int64_t>(connect[t], band.connect_size[t]);
        // One block holds kept and new nodes together: 10 kept and 4 new nodes in 3-space make 14
        // * 3 = 42 floats.
        band.coords = ArrBlock<float>(xyz, (band.nkept + band.nnew) * nspace);
        ARRfree_f(line_lists[0]);
        ARRfree_f(line_lists[1]);
    }
    if (r != 1) return fail(kRoutine, "no contour created");

    // Counts the sets made so far and is the index of the next one. If only types 0 and 3 have
    // cells, they become output sets 0 and 1, without gaps.
    int nsets = 0;
    for (int t = 0; t < BAND_NTYPES; ++t) {
        if (band.ncells[t] == 0) continue;
        OMobj_id set = OMnull_obj;
        if (kt_modules::add_cell_set(out, nsets, cut_slot_kind(t).name, band.ncells[t],
                                     std::move(band.connect[t]), band.connect_size[t], kRoutine,
                                     "Error adding cell set", &set) != 1)
            return 0;
        ++nsets;
    }
    const int64_t total = band.nkept + band.nnew;
    if (FLDset_nnodes(out, total) != 1) return fail(kRoutine, "Error setting nnodes");
    if (kt_modules::copy_coord_units(in, out, kRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kRoutine, "Error setting nspace");
    if (total > 0) {
        const int64_t n = total * nspace;
        // The field takes over the released array, which OM_SET_ARRAY_FREE tells it to free. Nodes
        // without a coordinate array count as a failure.
        if (!band.coords || FLDset_coord(out, band.coords.release(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kRoutine, "Error setting coordinate array");
    }
    if (FLDset_node_data_ncomp(out, nmap) != 1) return fail(kRoutine, "Error setting nnode_data");
    // Without nodes there are no values to carry, but the components have been declared, so this
    // is a complete, empty result.
    if (total == 0) {
        guard.keep();
        return 1;
    }
    if (kt_modules::stop_requested(95)) return fail(kRoutine, "no contour created");

    for (int j = 0; j < nmap; ++j) {
        // Fills one output component: the kept nodes' values first, the new nodes' right behind
        // them. The byte count of the first step is the offset of the second: 10 kept nodes with 3
        // floats each give 120 bytes, so new node 0 starts at byte 120.
        auto fill = [&](const kt_modules::CompValues& v) {
            const int64_t bytes =
                UTILdata_list_func(mi.get(), v.type, v.veclen, v.in, band.nkept, band.kept, v.out);
            // A short copy is caught here too; going on would put the new nodes' values at the
            // wrong offset.
            if (bytes != band.nkept * v.veclen * DTYPEtype_size_of(v.type))
                return fail(kRoutine, "cannot get node data");
            if (band.nnew == 0) return 1;
            // The kernel receives the contour component's values and both levels next to the
            // carried values v.in, because a new node's place on its edge depends on the contour
            // component, whichever component is being carried.
            return UTILeval_contour(nnodes, band.nnew, 0, type, values.get(), level_min, level_max,
                                    band.new_min.get(), band.new_max.get(), band.new_level.get(),
                                    v.veclen, v.type, v.null_flag, v.null_value, 0, v.in,
                                    static_cast<char*>(v.out) + bytes);
        };
        // Output component j takes input component map_comps[j], so the list sets the order, and
        // an index listed twice is carried twice.
        if (kt_modules::carry_node_comp(in, map_comps[j], out, j, kRoutine, fill) != 1) return 0;
    }
    // The result is complete at this point, so the answer to a stop request is ignored.
    kt_modules::stop_requested(100);
    guard.keep();
    return 1;
}

int DVcontour_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const ArrBlock<const int> map = p.get_array<int>("map_comp");
    const double level_min = p.get("level_min", 0.0), level_max = p.get("level_max", 0.0);
    using contour_detail::kRoutine;
    // A level that fails its check empties the output here, as FUNCcontour and its guard are then
    // not reached.
    if (!p.check(kRoutine, "level_min", level_min) || !p.check(kRoutine, "level_max", level_max)) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    return FUNCcontour(p.find("in"), level_min, level_max, p.get("contour_comp", 0),
                       static_cast<int>(map.size()), map.get(), p.find("out")) == 1
               ? 1
               : 0;
}
