// The threaded cut module: the cut module's parameters and output, the cut itself shared among
// "nthreads" threads where the input is a 3D grid deep enough for them.
#include <cstdint>

#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

int UTILmt_cut(int nthreads, mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
               const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
               int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
               int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    // Only grids are shared among threads; the worker sends nothing else here.
    if (!mi || mi->ndim == 0) return 0;
    return UTILmt_cut_struct(nthreads, mi, data, type, null_flag, null_value, level, side, nkept,
                             kept, nnew, min_node, max_node, ncells, connect, connect_size,
                             map_counts, map_lists);
}

int DVmt_cut_update(OMobj_id obj, int, int) {
    // Unset or 0: as many threads as loops run on.
    return DVcut_update_threads(obj, kt_modules::thread_count_of(obj, "cut"));
}
