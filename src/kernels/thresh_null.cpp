/*
 * Drops the mesh nodes whose data value is null, and with them every cell that touches such a
 * node. The nodes are first numbered anew in a map that holds -1 for a dropped node; the cells are
 * then tested against that map and their corners rewritten through it. Meshes with listed cell
 * sets and structured grids share this second step, keep_cells, and differ in where the corners
 * come from. Results are gathered in local holders and passed to the caller's pointers at the end,
 * so a failure on the way leaves those pointers null.
 */
#include "src/kernels/thresh_null.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mesh_cache.h"

namespace {

template <typename T>
bool thresh_null_is_null(T v, T null_value) {
    // NaN equals nothing, itself included, so it needs its own test. A NaN null_value makes every
    // floating-point value null.
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// A node map or node list from the heap, as the callers release it.
struct HeapList {
    int64_t* p = nullptr;
    ~HeapList() { std::free(p); }
    bool alloc(int64_t n) {
        if (n < 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(int64_t)) return false;
        // At least one element is asked for, so that a null pointer means failure even when n is
        // 0. The old p is not freed: call this once per object.
        p = static_cast<int64_t*>(
            std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(int64_t)));
        return p != nullptr;
    }
    int64_t* release() {
        int64_t* q = p;
        p = nullptr;
        return q;
    }
};

// The kept cells of one set while they are made.
struct SetOut {
    ArrBlock<int64_t> cells, connect;
    int64_t ncells = 0;
};

// The cells of m nodes that `nodes_of(c, out)` lists, c < ncells, with every node kept under
// the map of n entries; every node is checked against the map. Counted first, so that the
// lists are allocated at their size.
template <typename NodesOf>
bool keep_cells(NodesOf nodes_of, int64_t ncells, int m, const int64_t* map, int64_t n,
                bool want_cells, const char* grow_message, SetOut* out) {
    // Scratch for corners that are computed, at most 8 for a 3D grid cell. A nodes_of that has a
    // stored list may ignore it and return a pointer into that list.
    int64_t cell[8];
    int64_t kept = 0;
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* nodes = nodes_of(c, cell);
        bool keep = true;
        for (int j = 0; j < m; ++j) {
            // The unsigned comparison catches negative indices as well as those past the end. This
            // loop doesn't stop at the first dropped node, because the second pass reads the map
            // without checking and relies on every index having been seen here.
            if (static_cast<uint64_t>(nodes[j]) >= static_cast<uint64_t>(n)) {
                ERRverror("UTILcells_from_nlist", ERR_ERROR,
                          "cell %lld lists node %lld of a mesh of %lld nodes",
                          static_cast<long long>(c), static_cast<long long>(nodes[j]),
                          static_cast<long long>(n));
                return false;
            }
            keep = keep && map[nodes[j]] >= 0;
        }
        kept += keep ? 1 : 0;
    }
    out->ncells = kept;
    // With no cell kept nothing is allocated, and the caller gets null lists with zero counts.
    if (kept == 0) return true;
    if (kept > INT64_MAX / m || !out->connect.alloc(kept * m) ||
        (want_cells && !out->cells.alloc(kept))) {
        ERRprint(2, "%s\n", grow_message);
        return false;
    }
    // The second pass must keep exactly the cells the first one counted, since the arrays have no
    // room to spare. Their order stays that of the set.
    int64_t at = 0, k = 0;
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* nodes = nodes_of(c, cell);
        bool keep = true;
        for (int j = 0; j < m && keep; ++j) keep = map[nodes[j]] >= 0;
        if (!keep) continue;
        for (int j = 0; j < m; ++j) out->connect[at++] = map[nodes[j]];
        if (want_cells) out->cells[k] = c;
        ++k;
    }
    return true;
}

// The cells of one set of a cell-set mesh.
bool keep_set_cells(const int64_t* connect, int64_t ncells, int m, const int64_t* map, int64_t n,
                    SetOut* out) {
    return keep_cells([&](int64_t c, int64_t*) { return connect + c * m; }, ncells, m, map, n, true,
                      "UTILcells_from_nlist: realloc for connect list failed", out);
}

// Ownership of the arrays moves to the caller here; the connect size is read while the block still
// holds its array.
void hand_over(SetOut& o, int64_t** cell_list, int64_t* ncells, int64_t** connect,
               int64_t* connect_size) {
    *ncells = o.ncells;
    *connect_size = o.connect.size();
    *connect = o.connect.release();
    if (cell_list) *cell_list = o.cells.release();
}

}  // namespace

// Kept nodes are numbered 0, 1, 2 and so on in node order: with null -1, the data 5, -1, 7, -1, 9
// gives the map 0, -1, 1, -1, 2 and returns 3. A type that can't be dispatched returns -1.
int64_t thresh_null_node_map(int64_t n, int32_t type, const void* data, const void* null_value,
                             int64_t* map) {
    int64_t kept = 0;
    if (!DTYPEdispatch(type, "UTILthresh_null", [&]<typename T>() {
            const T* v = static_cast<const T*>(data);
            const T nv = *static_cast<const T*>(null_value);
            for (int64_t i = 0; i < n; ++i) map[i] = thresh_null_is_null(v[i], nv) ? -1 : kept++;
        }))
        return -1;
    return kept;
}

// Applies a node map the caller already has to one set. The map needs an entry for each of the
// mesh's nnodes nodes, negative for a dropped one; the unnamed count is not consulted.
int UTILcells_from_nlist(mesh_info* mi, int32_t set, int64_t, const int64_t* node_map,
                         int64_t** cell_list, int64_t* ncells, int64_t** connect,
                         int64_t* connect_size) {
    *cell_list = *connect = nullptr;
    *ncells = *connect_size = 0;
    const int64_t* conn = kt_kernels::mesh_set_connect(mi, set);
    if (!conn) return 0;
    SetOut o;
    if (!keep_set_cells(conn, mi->ncells[set], mi->cell_nnodes[set], node_map, mi->nnodes, &o))
        return 0;
    hand_over(o, cell_list, ncells, connect, connect_size);
    return 1;
}

// On success nodes receives the whole map, one entry per mesh node with -1 for the dropped ones,
// and not a list of the kept nodes as in thresh_null_func_struct. The sets are numbered against
// the same map, so their connect lists refer to one common set of new nodes.
int thresh_null_func(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                     int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                     int64_t* ncells, int64_t** connect, int64_t* connect_size) {
    *nkept = 0;
    *nodes = nullptr;
    for (int32_t s = 0; s < nsets; ++s) {
        cell_lists[s] = connect[s] = nullptr;
        ncells[s] = connect_size[s] = 0;
    }
    if (nsets < 0 || nsets > mi->ncell_sets) {
        ERRerror("UTILthresh_null", 0, ERR_ERROR, "more cell sets asked for than the mesh has");
        return 0;
    }
    HeapList map;
    if (!map.alloc(mi->nnodes)) {
        ERRprint(2, "UTILthresh_null_cells: cannot allocate node indx array\n");
        return 0;
    }
    const int64_t kept = thresh_null_node_map(mi->nnodes, type, data, null_value, map.p);
    if (kept < 0) return 0;
    std::vector<SetOut> outs(static_cast<size_t>(nsets));
    for (int32_t s = 0; s < nsets; ++s) {
        const int64_t* conn = kt_kernels::mesh_set_connect(mi, s);
        if (!conn ||
            !keep_set_cells(conn, mi->ncells[s], mi->cell_nnodes[s], map.p, mi->nnodes, &outs[s]))
            return 0;
    }
    // Only a whole result is handed over.
    for (int32_t s = 0; s < nsets; ++s)
        hand_over(outs[s], &cell_lists[s], &ncells[s], &connect[s], &connect_size[s]);
    *nkept = kept;
    *nodes = map.release();
    return 1;
}

// Here nodes receives the old indices of the kept nodes, nkept entries long, or null when none is
// kept. The grid counts as a single set, so only the first elements of ncells, connect and
// connect_size are written, and no cell list is made.
int thresh_null_func_struct(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                            int64_t* nkept, int64_t** nodes, int32_t, int64_t**, int64_t* ncells,
                            int64_t** connect, int64_t* connect_size) {
    *nkept = 0;
    *nodes = nullptr;
    *connect = nullptr;
    *ncells = *connect_size = 0;
    const int ndim = mi->ndim;
    int64_t n = 1;
    for (int a = 0; a < ndim; ++a) {
        if (!mi->dims || mi->dims[a] < 1 || n > INT64_MAX / mi->dims[a]) {
            ERRerror("UTILthresh_null", 0, ERR_ERROR, "bad grid dimensions");
            return 0;
        }
        n *= mi->dims[a];
    }
    HeapList map;
    if (!map.alloc(n)) {
        ERRprint(2, "UTILthresh_null_struct: cannot allocate node indx array\n");
        return 0;
    }
    const int64_t kept = thresh_null_node_map(n, type, data, null_value, map.p);
    if (kept < 0) return 0;
    HeapList list;
    if (kept > 0) {
        if (!list.alloc(kept)) {
            ERRprint(2, "UTILthresh_null_struct: cannot allocate node indx array\n");
            return 0;
        }
        // Inverts the map: 0, -1, 1, -1, 2 becomes the list 0, 2, 4.
        for (int64_t i = 0; i < n; ++i)
            if (map.p[i] >= 0) list.p[map.p[i]] = i;
    }

    SetOut o;
    if (ndim < 1 || ndim > 3) {
        ERRprint(2, "UTILthresh_null_struct: cannot compute connect for ndim %d\n", ndim);
    } else {
        const int64_t nx = mi->dims[0], ny = ndim > 1 ? mi->dims[1] : 1;
        const int64_t cx = nx - 1, cy = ndim > 1 ? ny - 1 : 1, cz = ndim > 2 ? mi->dims[2] - 1 : 1;
        const int m = 1 << ndim;
        // Corner offsets in the node order of the kept cells.
        const int64_t sz = nx * ny;
        const int64_t c1[2] = {0, 1};
        const int64_t c2[4] = {0, 1, 1 + nx, nx};
        const int64_t c3[8] = {0, nx, nx + 1, 1, sz, sz + nx, sz + nx + 1, sz + 1};
        const int64_t* corner = ndim == 1 ? c1 : ndim == 2 ? c2 : c3;
        // An axis of one node makes the total 0, so nodes_of is never called and its divisions by
        // cx and cy never meet a zero.
        const int64_t total = cx * cy * cz;
        auto nodes_of = [&](int64_t c, int64_t* cell) {
            // Splits the cell number into grid steps, i fastest. On a 4 x 3 grid cx is 3, so cell
            // 4 has i = 1 and j = 1, its base node is 1 + 4 * 1 = 5, and its corners are 5, 6, 10,
            // 9.
            const int64_t i = c % cx, j = (c / cx) % cy, k = c / (cx * cy);
            const int64_t base = i + nx * (j + ny * k);
            for (int q = 0; q < m; ++q) cell[q] = base + corner[q];
            return static_cast<const int64_t*>(cell);
        };
        if (!keep_cells(nodes_of, total, m, map.p, n, false,
                        "UTILthresh_null_struct: realloc for connect list failed", &o))
            return 0;
    }
    hand_over(o, nullptr, ncells, connect, connect_size);
    *nkept = kept;
    *nodes = list.release();
    return 1;
}
