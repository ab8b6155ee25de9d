// The threaded isosurface of a 3D structured grid: the cell layers cut into slabs, walked on the
// pool by the structured kernel (one walker per thread, each slab with a fresh key window),
// then stitched into the one result the single-thread walk gives. Nodes on edges inside the node layer two slabs share are
// made by both; the stitch keeps the lower slab's and points the upper slab's triangles at it,
// so the nodes come out in the single walk's order of first appearance.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/iso_common.h"
#include "src/kernels/iso_func.h"
#include "src/modules/modules.h"
#include "src/modules/mt_util.h"

namespace {

using kt_kernels::IsoResult;
using kt_kernels::ScalarLevel;

constexpr char kMtSliceRoutine[] = "UTILmt_slice";

// Slabs per thread: more than one, so that a slab that meets much of the surface does not keep
// the others waiting and a stop is seen before the last slabs start; not many more, as every
// slab boundary costs a layer of node matching on the calling thread (on eight threads, four
// slabs each were slower than two).
constexpr int64_t kMtSlabsPerThread = 2;

// Output entries from which the stitch copies on the pool: the copy is also the first touch of
// the result's fresh pages, whose faults and zeroing cost more than the copy itself, so even a
// result of a few hundred kilobytes is placed faster on the threads.
constexpr int64_t kMtPlaceOnPool = int64_t{1} << 16;
// Shared-layer nodes from which the slabs are matched on the pool.
constexpr int64_t kMtMatchOnPool = int64_t{1} << 14;

// The walkers' memory kept for the next surface, when a store holds at least this much: below,
// its blocks come from the heap, which keeps freed memory anyway. Above, they are mappings of
// their own whose pages a fresh walker would fault in and clear again on every thread for
// every surface, which costs more than walking a grid of that size on eight threads.
constexpr int64_t kMtKeepFrom = int64_t{256} << 10;
// The most kept in all: a surface of a far larger grid gives its memory back.
constexpr int64_t kMtKeepAtMost = int64_t{256} << 20;

struct MtKeptStores {
    std::mutex mutex;
    std::vector<std::unique_ptr<kt_kernels::IsoSlabStore>> stores;
    int64_t bytes = 0;
};

// Never destroyed, as the pool whose threads fill it.
MtKeptStores& mt_kept_stores() {
    static MtKeptStores* kept = new MtKeptStores;
    return *kept;
}

// Stores for n walkers: the kept ones first (a surface made on another thread at the same
// time takes what is left), fresh ones for the rest → false when memory runs out.
bool mt_take_stores(int n, std::vector<std::unique_ptr<kt_kernels::IsoSlabStore>>& out) {
    try {
        out.resize(size_t(n));
        MtKeptStores& kept = mt_kept_stores();
        {
            std::lock_guard lock(kept.mutex);
            for (int w = 0; w < n && !kept.stores.empty(); ++w) {
                out[size_t(w)] = std::move(kept.stores.back());
                kept.stores.pop_back();
                kept.bytes -= out[size_t(w)]->bytes();
            }
        }
        for (auto& store : out)
            if (!store) store = std::make_unique<kt_kernels::IsoSlabStore>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Keeps what is worth keeping of the stores and releases the rest.
void mt_keep_stores(std::vector<std::unique_ptr<kt_kernels::IsoSlabStore>>& stores) {
    MtKeptStores& kept = mt_kept_stores();
    std::lock_guard lock(kept.mutex);
    for (auto& store : stores) {
        const int64_t bytes = store ? store->bytes() : 0;
        if (bytes < kMtKeepFrom || kept.bytes + bytes > kMtKeepAtMost) continue;
        try {
            kept.stores.push_back(std::move(store));
        } catch (const std::bad_alloc&) {
            continue;
        }
        kept.bytes += bytes;
    }
    stores.clear();
}

// The driver's name for the type's messages.
const char* mt_slice_name(int type) {
    static const char* const names[] = {"UTILmt_slice_str_char",  "UTILmt_slice_str_byte",
                                        "UTILmt_slice_str_short", "UTILmt_slice_str_int",
                                        "UTILmt_slice_str_float", "UTILmt_slice_str_double",
                                        "UTILmt_slice_str_xp_long"};
    return type >= 0 && type < 7 ? names[type] : kMtSliceRoutine;
}

// One slab's output where its walker left it, its nodes as the slab numbered them.
struct MtSlabView {
    const int64_t* min = nullptr;  // by slab node
    const int64_t* max = nullptr;
    const float* tpar = nullptr;
    const int64_t* tris = nullptr;  // walker node numbers: less node_begin for the slab's
    int64_t ntris = 0;              // connect entries
    int64_t node_begin = 0;
    const int64_t* map = nullptr;
    int64_t nmap = 0;
    int64_t count = 0, first_count = 0, last_count = 0;
};

// What the stitch knows of one slab beyond its own lists.
struct MtSlabJoin {
    int64_t first_layer = 0;  // its first cell layer
    int walker = 0;           // the walker that walked it
    kt_kernels::IsoSlabRange range;
    int64_t matched = 0;  // first-layer nodes that are the slab below's
    int64_t node0 = 0;    // where its own nodes start in the result
    int64_t tri0 = 0;     // where its connect entries start
    int64_t cell0 = 0;    // where its cell-map entries start
    // Per first-layer node: the slab below's node it is (-1 - index there), or its place among
    // the slab's own nodes (>= 0). Filled by the match, read by this slab and the one above.
    int64_t* link = nullptr;
    int64_t* global = nullptr;  // per first-layer node: its node in the result
};

// The node of the result that a node of the slab's own (not one of the slab below's) is.
inline int64_t mt_own(const MtSlabView& slab, const MtSlabJoin& join, int64_t w) {
    return w < slab.first_count ? join.node0 + join.link[w] : join.node0 + w - join.matched;
}

// Matches the first-layer nodes of a slab (not the first) that lie on edges inside its first
// node layer with the nodes the slab below made on the same edges in its last cell layer.
void mt_match(const MtSlabView& below, const MtSlabView& slab, int64_t plane, MtSlabJoin& join) {
    const int64_t lo = join.first_layer * plane, hi = lo + plane;
    struct Cand {
        int64_t min, max, index;
        bool operator<(const Cand& o) const { return min != o.min ? min < o.min : max < o.max; }
    };
    std::vector<Cand> cands;
    for (int64_t v = below.count - below.last_count; v < below.count; ++v)
        if (below.min[v] >= lo && below.max[v] < hi) cands.push_back({below.min[v], below.max[v], v});
    std::sort(cands.begin(), cands.end());
    int64_t matched = 0;
    for (int64_t w = 0; w < slab.first_count; ++w) {
        join.link[w] = w - matched;
        if (slab.min[w] < lo || slab.max[w] >= hi || cands.empty()) continue;
        const Cand key{slab.min[w], slab.max[w], 0};
        const auto it = std::lower_bound(cands.begin(), cands.end(), key);
        // A node the slab below never made (its cells there held the null value) is the
        // slab's own, as the single walk would have made it here first.
        if (it == cands.end() || it->min != key.min || it->max != key.max) continue;
        join.link[w] = -1 - it->index;
        ++matched;
    }
    join.matched = matched;
}

// Copies a slab into the result: its own nodes, its triangles renumbered, its cell map and its
// parameters. `below` is null for the first slab.
void mt_place(const MtSlabView& slab, MtSlabJoin& join, const MtSlabView* below,
              const MtSlabJoin* join_below, int64_t* min_out, int64_t* max_out, float* tpar_out,
              int64_t* tris_out, int64_t* map_out) {
    const int64_t m = slab.count;
    const int64_t f = slab.first_count;
    for (int64_t w = 0; w < f; ++w) {
        const int64_t l = join.link[w];
        // The slab below's node lies in its last layer, on its top: never one of its links.
        join.global[w] = l >= 0 ? join.node0 + l : mt_own(*below, *join_below, -1 - l);
    }
    for (int64_t w = 0; w < m; ++w) {
        if (w < f && join.link[w] < 0) continue;
        const int64_t g = w < f ? join.global[w] : join.node0 + w - join.matched;
        min_out[g] = slab.min[w];
        max_out[g] = slab.max[w];
        if (tpar_out) tpar_out[g] = slab.tpar[w];
    }
    const int64_t* t = slab.tris;
    int64_t* out = tris_out + join.tri0;
    const int64_t f_end = slab.node_begin + f;
    const int64_t shift = join.node0 - join.matched - slab.node_begin;
    for (int64_t i = 0; i < slab.ntris; ++i)
        out[i] = t[i] < f_end ? join.global[t[i] - slab.node_begin] : t[i] + shift;
    if (map_out && slab.map) std::copy(slab.map, slab.map + slab.nmap, map_out + join.cell0);
}

}  // namespace

namespace kt_modules {

int mt_isosurface(int nthreads, mesh_info* mi, const ScalarLevel& s, bool want_maps,
                  bool want_params, IsoResult& r) {
    if (!mi || !mi->dims || mi->ndim != 3) return 0;
    if (!DTYPEdispatch(s.type, nullptr, [] <typename T>() {})) return 0;
    const int64_t nx = std::max<int64_t>(mi->dims[0], 0), ny = std::max<int64_t>(mi->dims[1], 0);
    const int64_t layers = mi->dims[2] - 1;
    const int64_t plane = nx * ny;
    const char* routine = mt_slice_name(s.type);
    if (want_maps) {
        try {
            r.set_maps.resize(1);
        } catch (const std::bad_alloc&) {
            ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
            return 0;
        }
    }
    if (layers < 1 || plane < 1) return 1;

    const int workers = std::max(1, std::min(nthreads, kt::thread_count()));
    const int nslabs = static_cast<int>(std::min<int64_t>(layers, workers * kMtSlabsPerThread));
    std::vector<int64_t> shares;
    std::vector<MtSlabJoin> joins;
    std::vector<MtSlabView> views;
    std::vector<std::unique_ptr<kt_kernels::IsoSlabStore>> stores;
    // Declared after the stores they borrow: every way out ends the walkers first.
    std::vector<std::unique_ptr<kt_kernels::IsoSlabWalker>> walkers;
    struct KeepStores {
        std::vector<std::unique_ptr<kt_kernels::IsoSlabStore>>& stores;
        std::vector<std::unique_ptr<kt_kernels::IsoSlabWalker>>& walkers;
        ~KeepStores() {
            walkers.clear();
            mt_keep_stores(stores);
        }
    } keep{stores, walkers};
    std::vector<kt_kernels::IsoSlabLists> lists;
    try {
        shares.resize(static_cast<size_t>(nslabs));
        joins.resize(static_cast<size_t>(nslabs));
        views.resize(static_cast<size_t>(nslabs));
        walkers.resize(static_cast<size_t>(workers));
        lists.resize(static_cast<size_t>(workers));
    } catch (const std::bad_alloc&) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    if (!mt_take_stores(workers, stores)) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    MTUTILpartition(nslabs, layers, shares.data());
    for (int k = 1; k < nslabs; ++k)
        joins[size_t(k)].first_layer = joins[size_t(k) - 1].first_layer + shares[size_t(k) - 1];
    // Each walker gets room for its share of the surface.
    const int64_t cells = kt_kernels::iso_crossed_cells(mi) / workers + 2 * (nx + ny);

    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = workers;
    options.check_every = 1;
    const kt::ForResult walked =
        kt::parallel_for(0, nslabs, options, [&](int64_t a, int64_t b, int w) {
            // Each thread makes its walker as it takes its first slab, so that the walkers'
            // tables are cleared side by side rather than one after the other here.
            std::unique_ptr<kt_kernels::IsoSlabWalker>& walker = walkers[size_t(w)];
            if (!walker) {
                walker = kt_kernels::iso_slab_walker(mi, s, want_maps, want_params, cells,
                                                     *stores[size_t(w)]);
                if (!walker) return false;
            }
            for (int64_t k = a; k < b; ++k) {
                MtSlabJoin& j = joins[size_t(k)];
                j.walker = w;
                if (!walker->slab(j.first_layer, j.first_layer + shares[size_t(k)], j.range))
                    return false;
            }
            return true;
        });
    if (walked == kt::ForResult::kStopped) return -1;
    if (walked != kt::ForResult::kDone) {
        ERRerror(routine, 0, ERR_ERROR, "not enough memory for the isosurface of a slab");
        return 0;
    }
    for (int w = 0; w < workers; ++w)
        if (walkers[size_t(w)]) lists[size_t(w)] = walkers[size_t(w)]->lists();
    int64_t nfirst = 0;
    for (int k = 0; k < nslabs; ++k) {
        const MtSlabJoin& j = joins[size_t(k)];
        const kt_kernels::IsoSlabLists& l = lists[size_t(j.walker)];
        const kt_kernels::IsoSlabRange& rg = j.range;
        MtSlabView& v = views[size_t(k)];
        v.count = rg.node_end - rg.node_begin;
        v.first_count = rg.first_count;
        v.last_count = rg.last_count;
        v.node_begin = rg.node_begin;
        v.min = l.min_node + rg.node_begin;
        v.max = l.max_node + rg.node_begin;
        v.tpar = want_params ? l.tpar + rg.node_begin : nullptr;
        v.tris = l.tris + rg.tri_begin;
        v.ntris = rg.tri_end - rg.tri_begin;
        v.map = want_maps ? l.map + rg.map_begin : nullptr;
        v.nmap = rg.map_end - rg.map_begin;
        nfirst += v.first_count;
    }

    // The links of every slab's first-layer nodes, in one block.
    kt::Alloc<int64_t> links =
        kt::Alloc<int64_t>::uninitialised(size_t(2 * nfirst + 1), "cannot allocate array");
    if (!links) return 0;
    int64_t at = 0;
    for (int k = 0; k < nslabs; ++k) {
        MtSlabJoin& j = joins[size_t(k)];
        j.link = links.get() + at;
        j.global = links.get() + nfirst + at;
        at += views[size_t(k)].first_count;
    }
    // Each slab's match reads only its own lists and the slab below's, so the slabs match side
    // by side; a few small layers are matched here before the threads would have started.
    auto match = [&](int64_t a, int64_t b, int) {
        try {
            for (int64_t k = a; k < b; ++k) {
                MtSlabJoin& j = joins[size_t(k)];
                const MtSlabView& slab = views[size_t(k)];
                if (k == 0) {
                    for (int64_t w = 0; w < slab.first_count; ++w) j.link[w] = w;
                    j.matched = 0;
                } else {
                    mt_match(views[size_t(k) - 1], slab, plane, j);
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    bool matched_all = true;
    if (nfirst > kMtMatchOnPool) {
        kt::ForOptions plain;
        plain.grain = 1;
        plain.max_workers = workers;
        matched_all = kt::parallel_for(0, nslabs, plain, match) == kt::ForResult::kDone;
    } else {
        matched_all = match(0, nslabs, 0);
    }
    if (!matched_all) {
        ERRerror(routine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }

    int64_t nnodes = 0, ntri = 0, ncells = 0;
    for (int k = 0; k < nslabs; ++k) {
        MtSlabJoin& j = joins[size_t(k)];
        const MtSlabView& v = views[size_t(k)];
        j.node0 = nnodes;
        j.tri0 = ntri;
        j.cell0 = ncells;
        nnodes += v.count - j.matched;
        ntri += v.ntris;
        ncells += v.nmap;
    }

    ArrList<int64_t> min_node, max_node, tris, map;
    ArrList<float> tpar;
    if (nnodes > 0 && (!min_node.reserve(nnodes) || !max_node.reserve(nnodes) ||
                       !min_node.extend(nnodes) || !max_node.extend(nnodes))) {
        ERRerror(routine, 0, ERR_ERROR, "alloc for min,max_nlist failed");
        return 0;
    }
    if (want_params && nnodes > 0 && (!tpar.reserve(nnodes) || !tpar.extend(nnodes))) {
        ERRerror(routine, 0, ERR_ERROR, "alloc for min,max_nlist failed");
        return 0;
    }
    if (ntri > 0 && (!tris.reserve(ntri) || !tris.extend(ntri))) {
        ERRerror(routine, 0, ERR_ERROR, "alloc for nlist failed");
        return 0;
    }
    if (want_maps && ncells > 0 && (!map.reserve(ncells) || !map.extend(ncells))) {
        ERRerror(routine, 0, ERR_ERROR, "alloc for cell_ind[0] failed");
        return 0;
    }
    auto place = [&](int64_t a, int64_t b, int) {
        for (int64_t k = a; k < b; ++k)
            mt_place(views[size_t(k)], joins[size_t(k)], k > 0 ? &views[size_t(k) - 1] : nullptr,
                     k > 0 ? &joins[size_t(k) - 1] : nullptr, min_node.begin(), max_node.begin(),
                     want_params ? tpar.begin() : nullptr, tris.begin(),
                     want_maps ? map.begin() : nullptr);
    };
    // Copies of a few megabytes go faster on several threads; smaller ones are done before the
    // threads would have started.
    if (ntri + 2 * nnodes > kMtPlaceOnPool) {
        kt::ForOptions plain;
        plain.grain = 1;
        plain.max_workers = workers;
        kt::parallel_for(0, nslabs, plain, place);
    } else {
        place(0, nslabs, 0);
    }

    r.nodes.min_node = min_node.take();
    r.nodes.max_node = max_node.take();
    r.tris = tris.take();
    if (want_maps) r.set_maps[0] = map.take();
    if (want_params) r.tpar = tpar.take();
    return 1;
}

}  // namespace kt_modules
