// The threaded isosurface's entry points below the module: the extraction on the pool, in the
// form of the single-thread structured isosurface, and the isosurface worker both modules share.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "src/kernels/iso_func.h"

struct mesh_info;

// The argument list of UTILisosurf_func with the thread count in front: the surface of a 3D
// structured grid made on the pool (1; 0 after a report; -1 when the user stopped it). The
// line outputs are always empty.
int UTILmt_iso(int nthreads, mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
               const void* null_value, double level, int64_t* nnew, int64_t** min_node,
               int64_t** max_node, int64_t* nlines, int64_t** line_connect,
               int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
               int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps);
int UTILmt_slice_str(int nthreads, mesh_info* mi, const void* data, int32_t type,
                     int32_t null_flag, const void* null_value, double level, int64_t* nnew,
                     int64_t** min_node, int64_t** max_node, int64_t* nlines,
                     int64_t** line_connect, int64_t* line_connect_size, int64_t* ntris,
                     int64_t** tri_connect, int64_t* tri_connect_size, int64_t* set_counts,
                     int64_t** set_maps);

namespace kt_modules {

// The surface of a 3D structured grid on min(nthreads, the pool's threads) threads, node for
// node and triangle for triangle what the single-thread structured isosurface gives (cell map
// and parameters when asked for) → 1; 0 after a report; -1 when the user stopped it (nothing in
// r). Progress and stop are asked for on the calling thread as the slabs start.
int mt_isosurface(int nthreads, mesh_info* mi, const kt_kernels::ScalarLevel& s, bool want_maps,
                  bool want_params, kt_kernels::IsoResult& r);

// Whether an isosurface of the mesh runs threaded: a 3D structured grid with more node layers
// than threads, and more than one thread.
bool mt_iso_threaded(const mesh_info* mi, int nthreads);

// Whether an isosurface of the mesh walks its cells on the pool: a cell-set mesh whose method
// is the cell-set isosurface, and more than one thread.
bool mt_iso_cells_threaded(const mesh_info* mi, int nthreads);

// The isosurface module's worker; nthreads above 1 runs the extraction threaded where
// mt_iso_threaded allows.
int iso_worker(int nthreads, OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out,
               OMobj_id nparam, int ncell_data, const int* cell_data);

}  // namespace kt_modules
