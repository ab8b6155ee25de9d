// The isosurface module: triangles where the level crosses volume cells, segments where it
// crosses surface cells, and the record "nparam" that describes every output node as a point
// on an input edge, from which the mapping module interpolates any component later.
#include <cstdint>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "src/modules/copy_cell_data.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/mt_iso.h"

namespace {

constexpr char kIsoRoutine[] = "iso";

using kt_modules::CellMaps;
using kt_modules::fail;

// Empties the output and the record, as every update starts and as a stop leaves them. The
// lists of no nodes are left without values rather than given blocks of no elements: such a
// block is a header that nothing points into, which the leak checker cannot tell from a leak.
int empty_record(OMobj_id nparam) {
    const kt::om::Params record(nparam);
    if (FLDset_long(nparam, "nnodes", 0) != 1) return fail(kIsoRoutine, "Error setting out nnodes");
    if (!record.unset("min_node")) return fail(kIsoRoutine, "Error setting min_node_list");
    if (!record.unset("max_node")) return fail(kIsoRoutine, "Error setting max_node_list");
    if (!record.unset("tpar")) return fail(kIsoRoutine, "Error setting tpar");
    return 1;
}

// What every output cell set of a run is built from: the input field and its nsets cell sets,
// the output, the cell data asked for and the maps of the cells that produced the output (null:
// no cell data is carried).
struct IsoSets {
    OMobj_id data;
    OMobj_id out;
    int nsets;
    int ncell_data;
    const int* cell_data;
    CellMaps* maps;
};

// Builds one output cell set ("Line" from the sets of cell dimension 2, "Tri" from those of
// dimension 3) and carries the requested cell data of the cells that produced it.
int add_set(const IsoSets& run, int index, const char* type, int64_t ncells,
            ArrBlock<int64_t>& list, int64_t size, int cell_ndim) {
    const auto [data, out, nsets, ncell_data, cell_data, maps] = run;
    OMobj_id set = OMnull_obj;
    if (kt_modules::add_cell_set(out, index, type, ncells, std::move(list), size, kIsoRoutine,
                                 "Error setting cell type", &set) != 1)
        return 0;
    if (!maps) return 1;
    if (kt_modules::prepare_cell_data(set, ncell_data, kIsoRoutine) != 1) return 0;
    int64_t offset = 0;
    bool copying = true;
    for (int j = 0; j < nsets; ++j) {
        OMobj_id in_set = OMnull_obj;
        if (FLDget_cell_set(data, j, &in_set) != 1)
            return fail(kIsoRoutine, "Error getting cell set");
        int ndim = 0;
        if (FLDget_cell_ndim(in_set, &ndim) != 1) return fail(kIsoRoutine, "cannot get cell ndim");
        if (ndim != cell_ndim) continue;
        if (copying) {
            const int r = FUNCcopy_cell_data(data, in_set, set, maps->count(j), maps->list(j),
                                             ncell_data, cell_data, offset);
            if (r == 1) {
                offset += maps->count(j);
            } else {
                // The set keeps its cells without cell data; the copy reported its cause.
                if (FLDset_cell_data_ncomp(set, 0) != 1)
                    return fail(kIsoRoutine, "Error setting cell data ncomp");
                copying = false;
            }
        }
        maps->release(j);
    }
    return 1;
}

}  // namespace

namespace kt_modules {

int iso_worker(int nthreads, OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out,
               OMobj_id nparam, int ncell_data, const int* cell_data) {
    int64_t in_nnodes = 0;
    if (FLDget_nnodes(data, &in_nnodes) != 1) return fail(kIsoRoutine, "cannot get nnodes");
    int nspace = 0;
    if (FLDget_nspace(mesh, &nspace) != 1) return fail(kIsoRoutine, "Error getting nspace");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(data, &ncomp) != 1) return fail(kIsoRoutine, "Error getting ncomp");

    if (FLDset_nnodes(out, 0) != 1) return fail(kIsoRoutine, "Error setting nnodes");
    if (FLDset_ncell_sets(out, 0) != 1) return fail(kIsoRoutine, "Error setting ncell_sets");
    if (empty_record(nparam) != 1) return 0;
    if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kIsoRoutine, "Error setting out_coord");
    if (in_nnodes == 0 || ncomp == 0) return 1;

    int veclen = 0;
    if (FLDget_node_data_veclen(data, comp, &veclen) != 1)
        return fail(kIsoRoutine, "Error getting veclen");
    if (veclen != 1) return fail(kIsoRoutine, "component is not scalar, iso is not performed");
    ArrBlock<void> values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(data, comp, &type, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return fail(kIsoRoutine, "cannot get node data");
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_node_null_data(data, comp, &null_flag, null_value) != 1)
        return fail(kIsoRoutine, "cannot get null data");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(mesh, mi.out()) != 1) return fail(kIsoRoutine, "cannot create cell table");

    const bool want_cells = ncell_data > 0 && cell_data;
    int nsets = 0;
    if (want_cells && FLDget_ncell_sets(data, &nsets) != 1)
        return fail(kIsoRoutine, "Error getting ncell_sets");
    // The kernel writes one entry per set of the mesh it walks, which may count its sets
    // differently from the data field (a structured mesh is one set).
    const int nentries = nsets > mi.get()->ncell_sets ? nsets : mi.get()->ncell_sets;
    CellMaps maps(want_cells ? static_cast<size_t>(nentries) : 0);

    int64_t n = 0, nlines = 0, ntris = 0, line_size = 0, tri_size = 0;
    ArrBlock<int64_t> min_node, max_node, lines, tris;
    ArrBlock<float> tpar;  // the nodes' parameters, where the kernel makes them with the nodes
    int r = 0;
    if (mt_iso_threaded(mi.get(), nthreads)) {
        int stop = 0;
        OMstatus_check(50, "Multi Threading", &stop);
        if (stop) {
            r = -1;
        } else {
            kt_modules::StatusRange range(50, 90);
            kt_kernels::IsoResult made;
            r = mt_isosurface(nthreads, mi.get(),
                              {values.get(), type, null_flag, null_value, level}, want_cells, true,
                              made);
            if (r == 1) {
                n = made.nodes.count();
                ntris = made.tris.size() / 3;
                tri_size = made.tris.size();
                min_node = std::move(made.nodes.min_node);
                max_node = std::move(made.nodes.max_node);
                tris = std::move(made.tris);
                tpar = std::move(made.tpar);
                if (want_cells) {
                    maps.counts()[0] = made.set_maps[0].size();
                    maps.lists()[0] = made.set_maps[0].release();
                }
            }
        }
    } else if (mt_iso_cells_threaded(mi.get(), nthreads)) {
        kt_modules::StatusRange range(0, 90);
        r = isosurf_func_threads(
            nthreads, mi.get(), values.get(), type, null_flag, null_value, level, &n,
            min_node.out(), max_node.out(), &nlines, lines.out(), &line_size, &ntris, tris.out(),
            &tri_size, want_cells ? maps.counts() : nullptr, want_cells ? maps.lists() : nullptr);
    } else {
        kt_modules::StatusRange range(0, 90);
        r = UTILisosurf_with_param(
            mi.get(), values.get(), type, null_flag, null_value, level, &n, min_node.out(),
            max_node.out(), &nlines, lines.out(), &line_size, &ntris, tris.out(), &tri_size,
            want_cells ? maps.counts() : nullptr, want_cells ? maps.lists() : nullptr, tpar.out());
    }
    maps.take_lists();
    if (r != 1) {
        if (FLDset_ncell_sets(out, 0) != 1) return fail(kIsoRoutine, "Error setting ncell_sets");
        // The user's own stop is no error: the output stays empty and nothing is reported.
        if (OMstatus_stop_asked()) return 0;
        return fail(kIsoRoutine, "no isosurface created");
    }

    if (FLDset_nspace(out, nspace) != 1) return fail(kIsoRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, n) != 1) return fail(kIsoRoutine, "Error setting nnodes");
    if (FLDset_long(nparam, "nnodes", n) != 1) return fail(kIsoRoutine, "Error setting out nnodes");

    if (n > 0) {
        ArrBlock<float> coords;
        int64_t csize = 0;
        if (FLDget_coord(out, coords.out(), &csize, OM_GET_ARRAY_WR) != 1)
            return fail(kIsoRoutine, "Error setting coordinate array");
        if (kt_modules::copy_coord_units(data, out, kIsoRoutine) != 1) return 0;
        // The record takes the lists over; this worker keeps a reference of its own to read
        // them while it computes the parameters and the coordinates.
        if (FLDset_array_long(nparam, "min_node", min_node.share(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kIsoRoutine, "Error setting min_node_list");
        if (FLDset_array_long(nparam, "max_node", max_node.share(), n, OM_SET_ARRAY_FREE) != 1)
            return fail(kIsoRoutine, "Error setting max_node_list");
        if (tpar) {
            // The record takes the parameters over; this worker keeps its reference for the
            // coordinates.
            if (FLDset_array_float(nparam, "tpar", n, tpar.share(), OM_SET_ARRAY_FREE) != 1)
                return fail(kIsoRoutine, "Error setting t array");
        } else {
            int64_t tsize = 0;
            if (FLDget_array_float(nparam, "tpar", tpar.out(), &tsize, OM_GET_ARRAY_WR) != 1 ||
                tsize < n)
                return fail(kIsoRoutine, "Error setting t array");
            UTILget_param(n, type, values.get(), level, min_node.get(), max_node.get(), tpar.get());
        }
        bool stop = kt_modules::stop_requested(95);
        if (!stop) {
            UTILeval_coord_func(mi.get(), n, min_node.get(), max_node.get(), tpar.get(),
                                coords.get());
            stop = kt_modules::stop_requested(100);
        }
        tpar.reset();
        coords.reset();
        if (stop) {
            // Nothing of the run stays: no node without coordinates, no record entry without
            // the node it describes.
            if (FLDset_ncell_sets(out, 0) != 1)
                return fail(kIsoRoutine, "Error setting ncell_sets");
            if (FLDset_nnodes(out, 0) != 1) return fail(kIsoRoutine, "Error setting nnodes");
            if (FLDset_coord(out, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
                return fail(kIsoRoutine, "Error setting out_coord");
            if (empty_record(nparam) != 1) return 0;
            // Stopped by the user: an empty output, and no error.
            return 0;
        }
    }

    int index = 0;
    const IsoSets run{data, out, nsets, ncell_data, cell_data, want_cells ? &maps : nullptr};
    if (nlines > 0 && add_set(run, index++, "Line", nlines, lines, line_size, 2) != 1) return 0;
    if (ntris > 0 && add_set(run, index++, "Tri", ntris, tris, tri_size, 3) != 1) return 0;
    return 1;
}

}  // namespace kt_modules

int FUNCiso(OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out, OMobj_id nparam,
            int ncell_data, const int* cell_data) {
    return kt_modules::iso_worker(1, mesh, data, comp, level, out, nparam, ncell_data, cell_data);
}

int DViso_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const double level = p.get("level", 0.0);
    if (!p.check(kIsoRoutine, "level", level)) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    const ArrBlock<const int> cell_data = p.get_array<int>("cell_data");
    // A component past the input's last is passed over; one below 0 is none at all: the
    // output is made without cell data, and this says why.
    kt_modules::tell_negative_cell_data(obj, kIsoRoutine, cell_data.get(), cell_data.size());
    const int comp = p.get("component", 0);
    return FUNCiso(in, in, comp, level, p.find("out"), p.find("nparam"),
                   static_cast<int>(cell_data.size()), cell_data.get()) == 1
               ? 1
               : 0;
}
