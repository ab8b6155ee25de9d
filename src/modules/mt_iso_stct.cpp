// The threaded isosurface of a 3D structured grid: the cell layers cut into slabs, walked on the
// pool by the structured kernel (one walker per thread, each slab with a fresh key window),
// then stitched into the one result the single-thread walk gives. Nodes on edges inside the node layer two slabs share are
// made by both; the stitch keeps the lower slab's and points the upper slab's triangles at it,
// so the nodes come out in the single walk's order of first appearance.
#include <algorithm>
#include <atomic>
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

// The most slabs a walk is cut into, per thread: each thread starts on one range of layers, and
// one that is done while others still walk takes the upper half of what is left of the range
// with most left, as a slab of its own. Slabs hold different shares of a surface (a slab the
// surface misses is walked in a fraction of the time), so splitting them as the threads run
// keeps all threads busy to the end where any fixed cut would leave some waiting; each split
// costs a node layer's flags twice and a layer of node matching, which is why it is bounded.
constexpr int kMtRangesPerThread = 4;
// Layers the calling thread walks between asking for a stop, as the single-thread walk does.
constexpr int64_t kMtCheckLayers = 8;

// Output entries from which the stitch copies on the pool, and shared-layer nodes from which
// the slabs are matched there: the pool's threads are still looking for work just after the
// walk, so a loop on them costs a few microseconds, about what copying or matching this many
// costs on one thread.
constexpr int64_t kMtPlaceOnPool = int64_t{1} << 14;
constexpr int64_t kMtMatchOnPool = int64_t{1} << 11;

// What one thread works in: its walker's memory and a mark per edge of a node layer for the
// match (0 between matches).
struct MtWorker {
    kt_kernels::IsoSlabStore store;
    kt::Alloc<int32_t> marks;
    int64_t bytes() const { return store.bytes() + int64_t(marks.size()) * 4; }
};

// The threads' memory kept for the next surface of a grid with node layers of the same size
// (the same grid at another level or time step, the usual case), for grids with node layers of
// at least this many nodes. From there on, a fresh walker's tables and lists are mappings of
// their own, whose pages it would fault in and clear again on every thread for every surface,
// which costs more than walking the grid on eight threads; a smaller grid's come from the
// heap, which keeps freed memory anyway. A grid of another layer size gets fresh memory, and
// what it keeps replaces what was kept.
constexpr int64_t kMtKeepFromPlane = int64_t{64} * 64;
// The most kept in all: a surface of a far larger grid gives its memory back.
constexpr int64_t kMtKeepAtMost = int64_t{256} << 20;

struct MtKeptWorkers {
    std::mutex mutex;
    int64_t plane = -1;  // the node layer size the kept memory was last used for
    std::vector<std::unique_ptr<MtWorker>> workers;
    int64_t bytes = 0;
};

// Never destroyed, as the pool whose threads fill it.
MtKeptWorkers& mt_kept_workers() {
    static MtKeptWorkers* kept = new MtKeptWorkers;
    return *kept;
}

// Memory for n threads walking a grid of node layers of `plane` nodes: the kept first (a
// surface made on another thread at the same time takes what is left), fresh for the rest,
// each with marks for a node layer → false when memory runs out.
bool mt_take_workers(int n, int64_t plane, std::vector<std::unique_ptr<MtWorker>>& out) {
    try {
        out.resize(size_t(n));
        MtKeptWorkers& kept = mt_kept_workers();
        {
            std::lock_guard lock(kept.mutex);
            // Thread w gets back what thread w kept: its tables and lists may still be in its
            // core's cache, where another core would fetch them line by line.
            const size_t k = kept.plane == plane ? std::min(size_t(n), kept.workers.size()) : 0;
            for (size_t w = 0; w < k; ++w) {
                out[w] = std::move(kept.workers[w]);
                kept.bytes -= out[w]->bytes();
            }
            kept.workers.erase(kept.workers.begin(), kept.workers.begin() + std::ptrdiff_t(k));
        }
        for (auto& worker : out) {
            if (!worker) worker = std::make_unique<MtWorker>();
            if (int64_t(worker->marks.size()) < 2 * plane) {
                worker->marks = kt::Alloc<int32_t>::zeroed(size_t(2 * plane), "cannot allocate array");
                if (!worker->marks) return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Keeps what is worth keeping of the threads' memory after a walk of a grid of node layers of
// `plane` nodes, and releases the rest.
void mt_keep_workers(int64_t plane, std::vector<std::unique_ptr<MtWorker>>& workers) {
    std::vector<std::unique_ptr<MtWorker>> dropped;
    MtKeptWorkers& kept = mt_kept_workers();
    if (plane >= kMtKeepFromPlane) {
        std::lock_guard lock(kept.mutex);
        for (auto& worker : workers) {
            if (!worker) continue;
            const int64_t bytes = worker->bytes();
            if (kept.plane != plane) {
                dropped.swap(kept.workers);
                kept.bytes = 0;
                kept.plane = plane;
            }
            if (kept.bytes + bytes > kMtKeepAtMost) continue;
            try {
                kept.workers.push_back(std::move(worker));
            } catch (const std::bad_alloc&) {
                continue;
            }
            kept.bytes += bytes;
        }
    }
    workers.clear();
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
// An edge inside a node layer is told by its lower node and its direction (the higher node one
// or a row further on): `marks` holds, per such edge, the slab below's node on it (from 1), and
// is left all 0 again.
void mt_match(const MtSlabView& below, const MtSlabView& slab, int64_t plane, int64_t nx,
              int32_t* marks, MtSlabJoin& join) {
    const int64_t lo = join.first_layer * plane, hi = lo + plane;
    auto edge = [&](int64_t min, int64_t max) { return 2 * (min - lo) + (max - min == nx ? 1 : 0); };
    const int64_t from = below.count - below.last_count;
    for (int64_t v = from; v < below.count; ++v)
        if (below.min[v] >= lo && below.max[v] < hi)
            marks[edge(below.min[v], below.max[v])] = static_cast<int32_t>(v - from + 1);
    int64_t matched = 0;
    for (int64_t w = 0; w < slab.first_count; ++w) {
        join.link[w] = w - matched;
        if (slab.min[w] < lo || slab.max[w] >= hi) continue;
        // A node the slab below never made (its cells there held the null value) is the
        // slab's own, as the single walk would have made it here first.
        const int32_t m = marks[edge(slab.min[w], slab.max[w])];
        if (m == 0) continue;
        join.link[w] = -1 - (from + m - 1);
        ++matched;
    }
    join.matched = matched;
    for (int64_t v = from; v < below.count; ++v)
        if (below.min[v] >= lo && below.max[v] < hi) marks[edge(below.min[v], below.max[v])] = 0;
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

// Claims a slab for thread `self` of `workers` among `nslabs`, fewer of which are claimed yet:
// the first left of its own (every workers-th from its index on, so that a part of the grid
// the surface crowds is shared among the threads), else the first left of any. Each call
// claims another slab.
int64_t mt_claim_slab(std::atomic<bool>* claimed, int64_t nslabs, int workers, int self) {
    for (int64_t k = self; k < nslabs; k += workers)
        if (!claimed[k].load(std::memory_order_relaxed) && !claimed[k].exchange(true)) return k;
    for (int64_t k = 0; k < nslabs; ++k)
        if (!claimed[k].load(std::memory_order_relaxed) && !claimed[k].exchange(true)) return k;
    return -1;
}

// A range of cell layers that one thread walks as one slab: first .. end - 1, the layers before
// `next` taken by its walker. Its walker takes one layer at a time; a thread with nothing left
// to walk may move `end` down and take the layers above as a range of its own.
struct MtRange {
    std::mutex lock;
    int64_t first = 0;
    int64_t next = 0, end = 0;     // under lock
    std::atomic<int64_t> left{0};  // end - next as last set, to choose a range to split
    int walker = 0;                // the thread that walks it
    kt_kernels::IsoSlabRange range;
};

// All ranges of a walk: the threads' first ones, then those split off as the walk goes.
struct MtRanges {
    std::unique_ptr<MtRange[]> at;
    int most = 0;
    std::mutex split_lock;
    int count = 0;  // under split_lock while the walk runs
    std::atomic<int64_t> taken{0};  // layers taken by all walkers, for the progress
    int64_t layers = 0;
};

// Splits off the upper half of what is left of the range with most left (two layers at least)
// → the new range, or -1 when there is none to split or no room for another.
int mt_split(MtRanges& rs) {
    std::lock_guard split(rs.split_lock);
    if (rs.count >= rs.most) return -1;
    int best = -1;
    int64_t most = 1;
    for (int i = 0; i < rs.count; ++i) {
        const int64_t left = rs.at[size_t(i)].left.load(std::memory_order_relaxed);
        if (left > most) {
            most = left;
            best = i;
        }
    }
    if (best < 0) return -1;
    MtRange& from = rs.at[size_t(best)];
    MtRange& to = rs.at[size_t(rs.count)];
    {
        std::lock_guard lock(from.lock);
        const int64_t left = from.end - from.next;
        if (left < 2) return -1;
        const int64_t mid = from.end - left / 2;
        to.first = to.next = mid;
        to.end = from.end;
        to.left.store(to.end - mid, std::memory_order_relaxed);
        from.end = mid;
        from.left.store(mid - from.next, std::memory_order_relaxed);
    }
    return rs.count++;
}

// The layers of one range as its walker takes them. The walker stops taking when the walk is
// halting (a stop asked for, a thread out of memory); on the calling thread it asks for a stop
// every few layers, as the single-thread walk does.
class MtLayers final : public kt_kernels::IsoLayerSource {
  public:
    MtLayers(MtRanges& rs, MtRange& range, int64_t& walked) : rs_(rs), range_(range), walked_(walked) {}
    bool take() override {
        if (kt::loop_halted()) return false;
        if (++walked_ % kMtCheckLayers == 0) {
            const int64_t taken = rs_.taken.load(std::memory_order_relaxed);
            if (kt::loop_check(static_cast<int>(taken * 100 / std::max<int64_t>(rs_.layers, 1))))
                return false;
        }
        std::lock_guard lock(range_.lock);
        if (range_.next >= range_.end) return false;
        ++range_.next;
        range_.left.store(range_.end - range_.next, std::memory_order_relaxed);
        rs_.taken.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

  private:
    MtRanges& rs_;
    MtRange& range_;
    int64_t& walked_;  // layers this thread has walked in this walk
};

// Runs fn(k, worker) for every slab k on the pool's threads (worker: the thread's index, for
// its scratch), each thread taking the slabs its own walker walked where it can: their lists
// are still in its cache, where a slab walked on another core would be fetched from there line
// by line. One loop item per walker's slabs; a thread whose own are taken (or that walked none)
// takes any left. Without memory for the claims, the slabs run here in order.
template <class Fn>
void mt_on_walkers(int workers, const std::vector<MtSlabJoin>& joins, Fn&& fn) {
    const int nslabs = static_cast<int>(joins.size());
    std::unique_ptr<std::atomic<bool>[]> taken(new (std::nothrow) std::atomic<bool>[size_t(workers)]);
    if (!taken) {
        for (int k = 0; k < nslabs; ++k) fn(k, 0);
        return;
    }
    for (int w = 0; w < workers; ++w) taken[size_t(w)].store(false, std::memory_order_relaxed);
    kt::ForOptions plain;
    plain.grain = 1;
    plain.max_workers = workers;
    kt::parallel_for(0, workers, plain, [&](int64_t a, int64_t b, int self) {
        for (int64_t i = a; i < b; ++i) {
            // The thread's own walker's slabs while they are left, else another walker's.
            const int64_t group = mt_claim_slab(taken.get(), workers, workers, self);
            for (int k = 0; k < nslabs && group >= 0; ++k)
                if (joins[size_t(k)].walker == group) fn(k, self);
        }
    });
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
    const int nfirst_ranges = static_cast<int>(std::min<int64_t>(layers, workers));
    MtRanges ranges;
    ranges.most = static_cast<int>(std::min<int64_t>(layers, int64_t{workers} * kMtRangesPerThread));
    ranges.layers = layers;
    ranges.count = nfirst_ranges;
    std::vector<int64_t> shares;
    std::vector<int> order;
    std::vector<MtSlabJoin> joins;
    std::vector<MtSlabView> views;
    std::vector<std::unique_ptr<MtWorker>> memory;
    // Declared after the memory they borrow: every way out ends the walkers first.
    std::vector<std::unique_ptr<kt_kernels::IsoSlabWalker>> walkers;
    struct Keep {
        int64_t plane;
        std::vector<std::unique_ptr<MtWorker>>& memory;
        std::vector<std::unique_ptr<kt_kernels::IsoSlabWalker>>& walkers;
        ~Keep() {
            walkers.clear();
            mt_keep_workers(plane, memory);
        }
    } keep{plane, memory, walkers};
    std::vector<kt_kernels::IsoSlabLists> lists;
    try {
        ranges.at.reset(new MtRange[size_t(ranges.most)]);
        shares.resize(static_cast<size_t>(nfirst_ranges));
        walkers.resize(static_cast<size_t>(workers));
        lists.resize(static_cast<size_t>(workers));
    } catch (const std::bad_alloc&) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    if (!mt_take_workers(workers, plane, memory)) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    MTUTILpartition(nfirst_ranges, layers, shares.data());
    for (int k = 0; k < nfirst_ranges; ++k) {
        MtRange& range = ranges.at[size_t(k)];
        range.first = range.next = k == 0 ? 0 : ranges.at[size_t(k) - 1].end;
        range.end = range.first + shares[size_t(k)];
        range.left.store(shares[size_t(k)], std::memory_order_relaxed);
    }
    // Each walker gets room for its share of the surface.
    const int64_t cells = kt_kernels::iso_crossed_cells(mi) / workers + 2 * (nx + ny);

    // Which first ranges are taken. A thread takes the same range from one surface to the next
    // (the level dragged over the same field), so it finds their values and its own lists still
    // in its core's cache rather than in another's.
    std::unique_ptr<std::atomic<bool>[]> claimed(new (std::nothrow) std::atomic<bool>[size_t(nfirst_ranges)]);
    if (!claimed) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    for (int k = 0; k < nfirst_ranges; ++k) claimed[size_t(k)].store(false, std::memory_order_relaxed);

    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = workers;
    options.check_every = 1;
    const kt::ForResult walked =
        kt::parallel_for(0, nfirst_ranges, options, [&](int64_t a, int64_t b, int w) {
            // Each thread makes its walker as it takes its first range, so that the walkers'
            // tables are cleared side by side rather than one after the other here.
            std::unique_ptr<kt_kernels::IsoSlabWalker>& walker = walkers[size_t(w)];
            if (!walker) {
                walker = kt_kernels::iso_slab_walker(mi, s, want_maps, want_params, cells,
                                                     memory[size_t(w)]->store);
                if (!walker) return false;
            }
            int64_t walked_here = 0;
            for (int64_t i = a; i < b; ++i) {
                // Each item walks a first range (the thread's own while it is left, else any),
                // then splits off and walks what it can of the others'.
                for (int64_t k = mt_claim_slab(claimed.get(), nfirst_ranges, workers, w); k >= 0;
                     k = mt_split(ranges)) {
                    MtRange& range = ranges.at[size_t(k)];
                    range.walker = w;
                    MtLayers source(ranges, range, walked_here);
                    if (!walker->slab(range.first, source, range.range)) return false;
                    // Halting: the loop's result says why.
                    if (kt::loop_halted()) return true;
                }
            }
            return true;
        });
    if (walked == kt::ForResult::kStopped) return -1;
    if (walked != kt::ForResult::kDone) {
        ERRerror(routine, 0, ERR_ERROR, "not enough memory for the isosurface of a slab");
        return 0;
    }
    // The slabs in the order of their layers.
    const int nslabs = ranges.count;
    try {
        order.resize(static_cast<size_t>(nslabs));
        joins.resize(static_cast<size_t>(nslabs));
        views.resize(static_cast<size_t>(nslabs));
    } catch (const std::bad_alloc&) {
        ERRerror(kMtSliceRoutine, 0, ERR_ERROR, "cannot allocate array");
        return 0;
    }
    for (int k = 0; k < nslabs; ++k) order[size_t(k)] = k;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return ranges.at[size_t(a)].first < ranges.at[size_t(b)].first; });
    for (int w = 0; w < workers; ++w)
        if (walkers[size_t(w)]) lists[size_t(w)] = walkers[size_t(w)]->lists();
    int64_t nfirst = 0;
    for (int k = 0; k < nslabs; ++k) {
        const MtRange& range = ranges.at[size_t(order[size_t(k)])];
        MtSlabJoin& j = joins[size_t(k)];
        j.first_layer = range.first;
        j.walker = range.walker;
        j.range = range.range;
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
    auto match = [&](int64_t k, int w) {
        MtSlabJoin& j = joins[size_t(k)];
        const MtSlabView& slab = views[size_t(k)];
        if (k == 0) {
            for (int64_t u = 0; u < slab.first_count; ++u) j.link[u] = u;
            j.matched = 0;
        } else {
            mt_match(views[size_t(k) - 1], slab, plane, nx, memory[size_t(w)]->marks.get(), j);
        }
    };
    if (nfirst > kMtMatchOnPool) {
        mt_on_walkers(workers, joins, match);
    } else {
        for (int k = 0; k < nslabs; ++k) match(k, 0);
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
    auto place_slab = [&](int64_t k) {
        mt_place(views[size_t(k)], joins[size_t(k)], k > 0 ? &views[size_t(k) - 1] : nullptr,
                 k > 0 ? &joins[size_t(k) - 1] : nullptr, min_node.begin(), max_node.begin(),
                 want_params ? tpar.begin() : nullptr, tris.begin(),
                 want_maps ? map.begin() : nullptr);
    };
    // Copies of a few megabytes go faster on several threads; smaller ones are done before the
    // threads would have started.
    if (ntri + 2 * nnodes > kMtPlaceOnPool) {
        mt_on_walkers(workers, joins, [&](int64_t k, int) { place_slab(k); });
    } else {
        for (int k = 0; k < nslabs; ++k) place_slab(k);
    }

    r.nodes.min_node = min_node.take();
    r.nodes.max_node = max_node.take();
    r.tris = tris.take();
    if (want_maps) r.set_maps[0] = map.take();
    if (want_params) r.tpar = tpar.take();
    return 1;
}

}  // namespace kt_modules
