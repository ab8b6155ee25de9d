// The threaded isosurface module: the isosurface module's outputs, with the surface of a 3D
// structured grid, or the volume cells of a cell-set mesh, walked on several threads of the pool.
#include <cstdint>
#include <optional>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/iso_common.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/mt_iso.h"

namespace {

// Turns an object's parameters into one call of the shared isosurface worker, and offers the
// threaded extraction as plain C-style entry points. The update function reads the thread count,
// level, component and cell data, then passes them to the worker, which takes the mesh and the
// data as separate objects. The two predicates tell from a mesh and a thread count whether a
// threaded walk applies. The extraction entry points clear the caller's outputs, run the slab walk
// and hand its lists over only when it succeeds.
constexpr char kMtIsoRoutine[] = "iso";

}  // namespace

namespace kt_modules {

// The test is strict because n node layers hold n - 1 cell layers: with 8 threads, 9 node layers
// give each thread one cell layer to start on, while 8 would leave a thread without. A null mesh
// or null dims gives false.
bool mt_iso_threaded(const mesh_info* mi, int nthreads) {
    return mi && mi->dims && mi->ndim == 3 && mi->dims[2] > nthreads && nthreads > 1;
}

// Comparing the method pointer keeps out meshes with ndim 0 that install another isosurface
// routine. Size plays no part here, unlike in the structured test.
bool mt_iso_cells_threaded(const mesh_info* mi, int nthreads) {
    return mi && mi->ndim == 0 && nthreads > 1 && mi->methods &&
           mi->methods->isosurf == &isosurf_func;
}

}  // namespace kt_modules

int UTILmt_slice_str(int nthreads, mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                     const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                     int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                     int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                     int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    *nlines = *line_connect_size = *ntris = *tri_connect_size = *nnew = 0;
    *line_connect = *tri_connect = *min_node = *max_node = nullptr;
    // Maps need both pointers; with just one given, none are built and neither pointer is passed
    // on.
    const bool maps = set_counts && set_maps;
    kt_kernels::IsoResult r;
    // The false asks for no edge parameters, as this argument list has no output for them.
    const int rc = kt_modules::mt_isosurface(
        nthreads, mi, {data, type, null_flag, null_value, level}, maps, false, r);
    // On 0 or -1 the counts and lists keep the zeros and nulls set above.
    if (rc != 1) return rc;
    kt_kernels::hand_over(
        r, {nnew, min_node, max_node, nlines, line_connect, line_connect_size, ntris, tri_connect,
            tri_connect_size, maps ? set_counts : nullptr, maps ? set_maps : nullptr});
    return 1;
}

int UTILmt_iso(int nthreads, mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
               const void* null_value, double level, int64_t* nnew, int64_t** min_node,
               int64_t** max_node, int64_t* nlines, int64_t** line_connect,
               int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
               int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    return UTILmt_slice_str(nthreads, mi, data, type, null_flag, null_value, level, nnew, min_node,
                            max_node, nlines, line_connect, line_connect_size, ntris, tri_connect,
                            tri_connect_size, set_counts, set_maps);
}

int FUNCmt_iso(int nthreads, OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out,
               OMobj_id nparam, int ncell_data, const int* cell_data) {
    return kt_modules::iso_worker(nthreads, mesh, data, comp, level, out, nparam, ncell_data,
                                  cell_data);
}

int DVmt_iso_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // 0 asks for the machine's cores.
    const int nthreads = kt_modules::thread_count_of(obj, kMtIsoRoutine);
    const std::optional<double> level = p.get<double>("level");
    if (!level) ERRerror(kMtIsoRoutine, 0, ERR_ERROR, "Error getting iso level");
    // A missing level skips this check and reaches the worker as 0.0.
    if (level && !p.check(kMtIsoRoutine, "level", *level)) {
        kt_modules::empty_output(p.find("out"));
        return 0;
    }
    const OMobj_id in = p.find("in");
    const ArrBlock<const int> cell_data = p.get_array<int>("cell_data");
    // A component past the input's last is passed over; one below 0 is none at all: the
    // output is made without cell data, and this says why.
    kt_modules::tell_negative_cell_data(obj, kMtIsoRoutine, cell_data.get(), cell_data.size());
    // The input serves as both mesh and data. A worker result other than 1, such as -1 for a user
    // stop, becomes 0.
    return FUNCmt_iso(nthreads, in, in, p.get("component", 0), level.value_or(0.0), p.find("out"),
                      p.find("nparam"), static_cast<int>(cell_data.size()), cell_data.get()) == 1
               ? 1
               : 0;
}
