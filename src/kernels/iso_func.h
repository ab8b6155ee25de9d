// Isosurfaces and isolines of a scalar node field at a level, on every mesh kind.
//
// What a successful call (result 1) hands over, all platform arrays of DTYPE_LONG whose element
// count is their length, which the caller owns (hands to a field or releases with ARRfree_f):
//   - new nodes: *nnew of them; new node e lies on the mesh edge min_node[e] .. max_node[e]
//     (lower node number first). Every crossed edge has exactly one new node, whichever cells and
//     sets share it. UTILget_param with the same level gives each new node's parameter on its
//     edge; UTILeval_coord_func and UTILeval_param give its coordinates and node data.
//   - cells: connect lists of new-node numbers, three per triangle (volume cells) or two per
//     segment (surface cells), with their counts; a list may be there with a count of 0, or be
//     null when no set could produce that kind of cell.
//   - cell maps, when asked for: per cell set (one for a structured mesh) the number of cells it
//     produced and, for each of them in output order, the index within the set (the structured
//     cell index) of the cell it came from; a set that produced nothing from lack of a kernel gets
//     a count of 0 and no map.
// Triangles face the below side of the level: their normal (right-hand rule over the written
// nodes) points toward lower values, in cells whose node order gives a positive Jacobian.
// Any other result means nothing is handed over: every output pointer is null and every count 0.
//
// A node with the null value (null flag set) or a NaN value is neither below nor above the
// level: the cells touching it produce nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/arr_block.h"
#include "src/kernels/extract.h"

struct mesh_info;
struct iso_edge_table;
struct stct_edge_table;

namespace kt_kernels {

// What a call makes, as the methods below hand it over: the new nodes, the connect lists of
// new-node numbers (two per segment, three per triangle; without a block when no set could
// make that kind of cell) and, when asked for, one cell map per cell set (one for a structured
// mesh) whose entries are the cells of its output cells; a set that made nothing for lack of a
// kernel has no map.
struct IsoResult {
    NewNodes nodes;
    ArrBlock<int64_t> lines;
    ArrBlock<int64_t> tris;
    std::vector<ArrBlock<int64_t>> set_maps;
    // Each new node's parameter on its edge, as UTILget_param gives it, when it was asked for
    // and the method makes it with the nodes (it has both ends' values at hand then); else
    // without a block.
    ArrBlock<float> tpar;
};

// The methods on a result record; the entry functions below are their slot form. Results as
// theirs; r is filled only on success. The structured method makes the parameters of a 3D
// grid's nodes when want_params is set.
// The cell-set method walks the large first-order volume sets on up to `threads` threads of
// the pool (fixed stretches of cells joined in cell order: the same result on any count).
int isosurface(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r, int threads = 1);
int isosurface_struct(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r,
                      bool want_params = false);
int isoline(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r);

int isoline_struct(mesh_info* mi, const ScalarLevel& s, bool want_maps, IsoResult& r);

// The structured isosurface of a 3D grid in slabs of cell layers, one walker per thread, each
// walking whichever slabs its thread takes with lists of its own (so that a run makes a few
// blocks per thread, not per slab). A slab is walked cell by cell as the whole grid's walk goes,
// so it gives exactly the triangles of its cells in the same order, over its own nodes
// numbered in order of first appearance.
//
// Where one slab's output lies in its walker's lists: its nodes are node_begin .. node_end - 1
// (the slab's node u is node_begin + u), its connect entries tri_begin .. tri_end - 1 (walker
// node numbers), its cell-map entries map_begin .. map_end - 1; first_count of its nodes were
// made in its first cell layer, last_count in its last (both all of them for one layer).
struct IsoSlabRange {
    int64_t node_begin = 0, node_end = 0;
    int64_t tri_begin = 0, tri_end = 0;
    int64_t map_begin = 0, map_end = 0;
    int64_t first_count = 0, last_count = 0;
};

// Where a walker's lists lie after its last slab: new nodes' edge ends, connect entries, the
// cell of each triangle (when asked for) and the nodes' parameters as UTILget_param gives them
// (when asked for). They stay the walker's: valid until it walks again or ends.
struct IsoSlabLists {
    const int64_t* min_node = nullptr;
    const int64_t* max_node = nullptr;
    const int64_t* tris = nullptr;
    const int64_t* map = nullptr;
    const float* tpar = nullptr;
};

// The memory a walker works in: its edge table, its lists and its flags. Its owner keeps it
// from one surface to the next, so that a surface made again (the level dragged, the next time
// step) finds tables cleared and pages already in place instead of allocating, zeroing and
// faulting them in on every thread each time. A walker borrows it while it lives.
struct IsoSlabStore {
    stct_edge_table* table = nullptr;
    ArrList<int64_t> connect, map;
    ArrList<float> params;
    ArrBlock<uint8_t> flags;
    IsoSlabStore() = default;
    ~IsoSlabStore();
    IsoSlabStore(const IsoSlabStore&) = delete;
    IsoSlabStore& operator=(const IsoSlabStore&) = delete;
    // The bytes it holds.
    int64_t bytes() const;
};

// Where a walker gets the layers of a slab one at a time, so that a slab's end can be moved
// while it is walked (another thread taking its last layers).
class IsoLayerSource {
  public:
    // Whether the slab's next cell layer (its first, then each following one) is still the
    // walker's to walk.
    virtual bool take() = 0;

  protected:
    ~IsoLayerSource() = default;
};

class IsoSlabWalker {
  public:
    // Gives the store its memory back.
    virtual ~IsoSlabWalker() = default;
    // Cell layers first, first + 1, ... for as long as `layers` gives them (none at all when
    // it gives none) → false when memory ran out or a layer is not one of the grid's. Makes no
    // status call and reports nothing, so that a pool thread can run it.
    virtual bool slab(int64_t first, IsoLayerSource& layers, IsoSlabRange& r) = 0;
    // Where the lists of every slab walked lie now.
    virtual IsoSlabLists lists() const = 0;
};

// A walker of a 3D grid working in `store` (which must outlive it), with room for about
// `cells` crossed cells' output → null (nothing reported) when the grid is not one, the type
// code is unknown or memory runs out.
std::unique_ptr<IsoSlabWalker> iso_slab_walker(const mesh_info* mi, const ScalarLevel& s,
                                               bool want_map, bool want_params, int64_t cells,
                                               IsoSlabStore& store);

// The cells a surface through the 3D grid crosses, as far as can be told beforehand.
int64_t iso_crossed_cells(const mesh_info* mi);

}  // namespace kt_kernels

// ---- methods (reached through UTILisosurf_func and UTILisoline) ----

// Triangles of the volume sets and segments of the surface sets. set_counts and set_maps (one
// entry per cell set) are given together or both null.
int isosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                 int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                 int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps);

// As isosurf_func, walking the large first-order volume sets on up to nthreads threads of the
// pool; node for node and triangle for triangle what isosurf_func gives.
int isosurf_func_threads(int nthreads, mesh_info* mi, const void* data, int32_t type,
                         int32_t null_flag, const void* null_value, double level, int64_t* nnew,
                         int64_t** min_node, int64_t** max_node, int64_t* nlines,
                         int64_t** line_connect, int64_t* line_connect_size, int64_t* ntris,
                         int64_t** tri_connect, int64_t* tri_connect_size, int64_t* set_counts,
                         int64_t** set_maps);

// Structured, uniform and rectilinear meshes: triangles of a 3D grid, segments of a 2D one (as
// isoline_func_struct). The cell map is *map_count and *map. → 1, 0 on failure (also for an
// unknown type code or a grid of other than 2 or 3 dimensions), -1 when the user stopped it.
int isosurf_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                        int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                        int64_t* tri_connect_size, int64_t* map_count, int64_t** map);

// As isosurf_func_struct, with the new nodes' parameters besides when tpar is not null: *tpar
// gets them as UTILget_param gives them (a platform array of *nnew floats), or null where the
// grid made segments.
int isosurf_func_struct_param(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                              const void* null_value, double level, int64_t* nnew,
                              int64_t** min_node, int64_t** max_node, int64_t* nlines,
                              int64_t** line_connect, int64_t* line_connect_size, int64_t* ntris,
                              int64_t** tri_connect, int64_t* tri_connect_size, int64_t* map_count,
                              int64_t** map, float** tpar);

// Segments of every set that has an isoline kernel (surface cells).
int isoline_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                 const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                 int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                 int64_t* set_counts, int64_t** set_maps);

// Segments of the first layer of a structured grid (nodes i + nx * j). set_counts[0] and
// set_maps[0] get the cell map, the cell index of cell (i, j) being i + (nx - 1) * j.
int isoline_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                        int64_t** max_node, int64_t* nsegs, int64_t** connect,
                        int64_t* connect_size, int64_t* set_counts, int64_t** set_maps);

// ---- per-set kernels (cell_methods slots slice_cell and isoline) ----
//
// (record, set, null flag, node flags (0 below, 1 at or above, 2 no value), edge table, &connect
// list, &entries used, &capacity, &cell map) → cells appended for the set's cells; 0 when the
// set's connect list cannot be fetched (reported); -1 when interrupted or failed (reported), the
// lists left valid for the caller to release. The connect list grows by half its room; one
// with capacity 0 (or none) starts anew with room for the output the set is expected to make.
// The cell map, when *cell_map is not null, is a platform array the kernel grows as needed;
// entry t is the index within the set of the cell of the call's t-th cell. The slice kernels check for a stop request every 257 cells and at the end; the isoline
// kernels do not. Cells touching a node of flag 2 are skipped.

int slice_cell_hex_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map);
int slice_cell_prism_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                       iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                       int64_t** cell_map);
int slice_cell_pyr_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map);
int slice_cell_tet_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                     iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                     int64_t** cell_map);
int isoline_tri_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                  iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                  int64_t** cell_map);
int isoline_quad_1(mesh_info* mi, int32_t set, int32_t null_flag, const uint8_t* flags,
                   iso_edge_table* table, int64_t** connect, int64_t* size, int64_t* capacity,
                   int64_t** cell_map);
