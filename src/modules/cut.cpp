// The cut module: keeps the part of a field on one side of a level of one scalar component.
// Kept input nodes come first in input order, then one new node per crossed edge; any listed
// components are carried onto both, and the cell data of the cells the pieces came from.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/status.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "src/modules/copy_cell_data.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kCutRoutine[] = "cut";
// Also the row length of the cell maps: the entry for input set j and output kind k is j * kKinds
// + k.
constexpr int kKinds = CUT_NSLOTS;

using kt_modules::CellMaps;
using kt_modules::fail;

// What the kernel made.
struct CutResult {
    // Output nodes are numbered with the kept ones first, so new node i is node nkept + i.
    int64_t nkept = 0;
    ArrBlock<int64_t> kept;
    int64_t nnew = 0;
    // The two input nodes at the ends of the edge each new node lies on; both arrays have nnew
    // entries.
    ArrBlock<int64_t> min_node, max_node;
    int64_t ncells[kKinds] = {};
    // Slot k of ncells, connect and connect_size belongs to kind k; the arrays are moved out when
    // add_sets makes the sets.
    ArrBlock<int64_t> connect[kKinds];
    int64_t connect_size[kKinds] = {};
};

// The output cell sets, one per kind with cells, in kind order, with the cell data of their
// producing cells when asked for.
int add_sets(OMobj_id in, OMobj_id out, CutResult& cut, int ncell_data, const int* cell_data,
             CellMaps* maps, int nsets) {
    int index = 0;
    // Turns false at the first failed copy and stays so, which ends the copying for the remaining
    // kinds as well.
    bool copying = true;
    for (int kind = 0; kind < kKinds; ++kind) {
        // A kind without cells gets no output set, so nothing will read its lists and they can go
        // now.
        if (cut.ncells[kind] <= 0) {
            if (maps)
                for (int j = 0; j < nsets; ++j)
                    maps->release(static_cast<size_t>(j) * kKinds + kind);
            continue;
        }
        OMobj_id set = OMnull_obj;
        // The index advances only for kinds that have cells: if just kinds 1 and 4 do, they become
        // sets 0 and 1.
        if (kt_modules::add_cell_set(out, index++, cut_slot_kind(kind).name, cut.ncells[kind],
                                     std::move(cut.connect[kind]), cut.connect_size[kind],
                                     kCutRoutine, "Error adding cell set", &set) != 1)
            return 0;
        if (!maps) continue;
        // The components must be declared before the copies, since FUNCcopy_cell_data fills them
        // by position and does not set their number.
        if (kt_modules::prepare_cell_data(set, ncell_data, kCutRoutine) != 1) return 0;
        // First output cell of the next input set's pieces. If input sets 0 and 1 contribute 5 and
        // 3 cells, they fill cells 0 to 4 and 5 to 7. This relies on the kernel listing a kind's
        // cells one input set after another.
        int64_t offset = 0;
        for (int j = 0; j < nsets && copying; ++j) {
            const size_t e = static_cast<size_t>(j) * kKinds + kind;
            OMobj_id in_set = OMnull_obj;
            if (FLDget_cell_set(in, j, &in_set) != 1)
                return fail(kCutRoutine, "Error getting cell set");
            // An input set without a list for this kind adds nothing, and the offset stays where
            // it is.
            if (!maps->list(e)) continue;
            if (FUNCcopy_cell_data(in, in_set, set, maps->count(e), maps->list(e), ncell_data,
                                   cell_data, offset) == 1) {
                offset += maps->count(e);
                // Each list is read once, so it is released as soon as its copy has succeeded.
                maps->release(e);
            } else {
                // This set and the later ones keep their declared components without values.
                if (FLDset_cell_data_ncomp(set, 0) != 1)
                    return fail(kCutRoutine, "Error setting cell data ncomp");
                // The cut goes on after a failed copy: the cell data is given up, but the sets and
                // their connectivity are still made and the function returns 1.
                maps->release_all();
                copying = false;
            }
        }
    }
    return 1;
}

// Output nodes: the kept nodes' coordinates, then the new nodes' at their t. The t array is
// the caller's, sized for the new nodes.
int fill_coords(OMobj_id in, OMobj_id out, mesh_info* mi, const CutResult& cut, int nspace,
                int type, const void* values, double level, float* t) {
    const int64_t total = cut.nkept + cut.nnew;
    if (FLDset_nnodes(out, total) != 1) return fail(kCutRoutine, "Error setting nnodes");
    if (kt_modules::copy_coord_units(in, out, kCutRoutine) != 1) return 0;
    if (FLDset_nspace(out, nspace) != 1) return fail(kCutRoutine, "Error setting nspace");
    // An empty result still has its node count, units and space set; only the arrays are left out.
    if (total == 0) return 1;
    ArrBlock<float> coords;
    int64_t size = 0;
    // The array must hold both groups of nodes, because the two kernels below write without being
    // given its size.
    if (FLDget_coord(out, coords.out(), &size, OM_GET_ARRAY_WR) != 1 || size < total * nspace)
        return fail(kCutRoutine, "Error setting coordinate array");
    // The kept nodes fill the front of the array. With 10 of them in 3-space, the new nodes'
    // coordinates begin at float 30.
    if (cut.nkept > 0) UTILcoord_list_func(mi, cut.nkept, cut.kept.get(), coords.get());
    if (cut.nnew > 0) {
        // Writes t, each new node's position between its two end nodes. The caller uses the same t
        // for the node data, so this has to run before any component is carried.
        UTILget_param(cut.nnew, type, values, level, cut.min_node.get(), cut.max_node.get(), t);
        UTILeval_coord_func(mi, cut.nnew, cut.min_node.get(), cut.max_node.get(), t,
                            coords.get() + nspace * cut.nkept);
    }
    return 1;
}

}  // namespace

// The output is emptied before anything else, so once that is done, a return ahead of add_sets
// leaves an empty field, whether it reports success or failure.
int FUNCmt_cut(int nthreads, OMobj_id in, double level, int above, int cut_comp, int nmap,
               const int* map_comps, int ncell_data, const int* cell_data, OMobj_id out) {
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kCutRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(out, 0) != 1) return fail(kCutRoutine, "Error setting nnodes");
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kCutRoutine, "Error setting out_coord");
    if (FLDset_node_data_ncomp(out, 0) != 1) return fail(kCutRoutine, "Error setting nnode_data");

    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kCutRoutine, "Error getting nnodes");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kCutRoutine, "Error getting nspace");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) return fail(kCutRoutine, "Error getting ncomp");
    if (nnodes == 0 || ncomp == 0) return 1;
    // A count without a list means no node components; the cut geometry is still made.
    if (nmap > 0 && !map_comps) nmap = 0;
    for (int j = 0; j < nmap; ++j)
        if (map_comps[j] < 0 || map_comps[j] >= ncomp)
            return fail(kCutRoutine, "requested component does not exist, cut is not performed");
    int veclen = 0;
    // The cut needs one number per node, so the vector length is checked before the mesh table and
    // the values are fetched.
    if (FLDget_node_data_veclen(in, cut_comp, &veclen) != 1)
        return fail(kCutRoutine, "Error getting veclen");
    if (veclen != 1) return fail(kCutRoutine, "component is not scalar, cut is not performed");

    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kCutRoutine, "cannot create cell table");
    ArrBlock<void> values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(in, cut_comp, &type, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return fail(kCutRoutine, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(in, cut_comp, &null_flag, null_value) != 1)
        return fail(kCutRoutine, "cannot get null data");
    // Any nonzero above selects side 1, and 0 selects side -1.
    const int side = above ? 1 : -1;

    // Cell data needs both a count and a list. Without it the maps stay empty and the kernels get
    // null in place of their arrays.
    const bool want_cells = ncell_data > 0 && cell_data;
    int nsets = 0;
    if (want_cells && FLDget_ncell_sets(in, &nsets) != 1)
        return fail(kCutRoutine, "Error getting ncell_sets");
    // One entry per set the kernel walks, even when the field counts its sets differently.
    const int nentries = nsets > mi.get()->ncell_sets ? nsets : mi.get()->ncell_sets;
    CellMaps maps(want_cells ? static_cast<size_t>(nentries) * kKinds : 0);

    CutResult cut;
    int r = 0;
    {
        int64_t* connect[kKinds] = {};
        // Threads share the cell layers of a 3D grid deep enough to give each one at least one.
        const mesh_info* m = mi.get();
        // A grid with 9 node layers has 8 cell layers, so 8 threads pass this test with one layer
        // each, while 9 threads fall back to the serial kernel.
        if (m->ndim == 3 && m->dims && m->dims[2] > nthreads && nthreads > 1) {
            int stop = 0;
            // A stop is asked for once before the threaded kernel starts; nothing has been made
            // yet, so the return leaves the emptied output.
            OMstatus_check(50, "Multi Threading", &stop);
            if (stop) return fail(kCutRoutine, "no cut performed");
            r = UTILmt_cut(nthreads, mi.get(), values.get(), type, null_flag, null_value, level,
                           side, &cut.nkept, cut.kept.out(), &cut.nnew, cut.min_node.out(),
                           cut.max_node.out(), cut.ncells, connect, cut.connect_size,
                           want_cells ? maps.counts() : nullptr,
                           want_cells ? maps.lists() : nullptr);
        } else {
            kt_modules::StatusRange range(0, 90);
            r = UTILcut(mi.get(), values.get(), type, null_flag, null_value, level, side,
                        &cut.nkept, cut.kept.out(), &cut.nnew, cut.min_node.out(),
                        cut.max_node.out(), cut.ncells, connect, cut.connect_size,
                        want_cells ? maps.counts() : nullptr, want_cells ? maps.lists() : nullptr);
        }
        // Every connectivity array gets an owner before r is tested, so that arrays from a failed
        // run are released too.
        for (int kind = 0; kind < kKinds; ++kind)
            cut.connect[kind] = ArrBlock<int64_t>(connect[kind], cut.connect_size[kind]);
    }
    // Like the connectivity, the cell lists are taken over before the result is tested.
    maps.take_lists();
    if (r != 1) return fail(kCutRoutine, "no cut performed");

    // This moves the connectivity out of cut; the node lists and counts stay, and the steps below
    // need them.
    if (add_sets(in, out, cut, ncell_data, cell_data, want_cells ? &maps : nullptr, nsets) != 1)
        return 0;
    // Some lists may remain, such as those of entries beyond the field's own set count, which
    // add_sets does not visit.
    maps.release_all();

    // Allocated here rather than in fill_coords because the node data below is interpolated with
    // the same positions. It stays null when there are no new nodes.
    std::unique_ptr<float[]> t;
    if (cut.nnew > 0) {
        // The nothrow form turns a failed allocation into a reported error instead of an
        // exception.
        t.reset(new (std::nothrow) float[static_cast<size_t>(cut.nnew)]);
        if (!t) return fail(kCutRoutine, "Error allocating t parameter");
    }
    if (fill_coords(in, out, mi.get(), cut, nspace, type, values.get(), level, t.get()) != 1)
        return 0;
    // From here on t and level stand in for the cut component's values, so its array is let go
    // before other components are read.
    values.reset();

    if (kt_modules::stop_requested(95)) {
        // No cell set may stay behind pointing at nodes that are gone.
        if (FLDset_ncell_sets(out, 0) != 1) return fail(kCutRoutine, "Error setting ncell_sets");
        if (FLDset_nnodes(out, 0) != 1) return fail(kCutRoutine, "Error setting nnodes");
        if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
            return fail(kCutRoutine, "Error setting out_coord");
        return fail(kCutRoutine, "no cut performed");
    }

    if (FLDset_node_data_ncomp(out, nmap) != 1)
        return fail(kCutRoutine, "Error setting nnode_data");
    // Without nodes the components stay declared but get no values.
    if (cut.nkept + cut.nnew > 0) {
        for (int j = 0; j < nmap; ++j) {
            const int c = map_comps[j];
            // Writes the kept nodes' values, then the new nodes' directly behind them; bytes is
            // both the size of the first part and the offset of the second. For 10 kept nodes with
            // one 8-byte value each, the new values start at byte 80.
            auto fill = [&](const kt_modules::CompValues& v) {
                const int64_t bytes = UTILdata_list_func(mi.get(), v.type, v.veclen, v.in,
                                                         cut.nkept, cut.kept.get(), v.out);
                const int64_t esize = DTYPEtype_size_of(v.type);
                // A failed or short copy stops here, before its result is used as an offset.
                if (bytes != cut.nkept * v.veclen * esize)
                    return fail(kCutRoutine, "cannot get node data");
                if (cut.nnew == 0) return 1;
                void* at = static_cast<char*>(v.out) + bytes;
                // New nodes lie on the level by construction, so the cut component gets the level
                // itself instead of an interpolated value that rounding could shift.
                if (c == cut_comp) return UTILinit_array(at, v.veclen * cut.nnew, level, v.type);
                // Other components are interpolated between the edge's end nodes at t, with their
                // own null value passed along.
                return UTILeval_param(cut.nnew, v.veclen, v.type, v.in, v.null_flag, v.null_value,
                                      cut.min_node.get(), cut.max_node.get(), t.get(), at);
            };
            if (kt_modules::carry_node_comp(in, c, out, j, kCutRoutine, fill) != 1) return 0;
        }
    }
    kt_modules::stop_requested(100);
    return 1;
}

int FUNCcut(OMobj_id in, double level, int above, int cut_comp, int nmap, const int* map_comps,
            int ncell_data, const int* cell_data, OMobj_id out) {
    // One thread never meets the nthreads > 1 test, so this form uses the serial kernel.
    return FUNCmt_cut(1, in, level, above, cut_comp, nmap, map_comps, ncell_data, cell_data, out);
}

int DVcut_update(OMobj_id obj, int, int) {
    return DVcut_update_threads(obj, 1);
}

int DVcut_update_threads(OMobj_id obj, int nthreads) {
    const kt::om::Params p(obj);
    const double level = p.get("level", 0.0);
    // A level that fails its check empties the output and ends the update before the other
    // parameters are read.
    if (!p.check(kCutRoutine, "level", level)) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    const ArrBlock<const int> map = p.get_array<int>("map_comp");
    // Without a setting, component 0 is cut, and the default of 0 for above selects side -1.
    const int cut_comp = p.get("cut_comp", 0);
    const int above = p.get("above", 0);
    const ArrBlock<const int> cell_data = p.get_array<int>("cell_data");
    // A component past the input's last is passed over; one below 0 is none at all: the
    // output is made without cell data, and this says why.
    kt_modules::tell_negative_cell_data(obj, kCutRoutine, cell_data.get(), cell_data.size());
    return FUNCmt_cut(nthreads, p.find("in"), level, above, cut_comp, static_cast<int>(map.size()),
                      map.get(), static_cast<int>(cell_data.size()), cell_data.get(),
                      p.find("out")) == 1
               ? 1
               : 0;
}
