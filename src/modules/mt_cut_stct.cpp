// The cut of a 3D structured grid on several threads: the cell layers are cut into parts, each
// part is cut on its own (the grid walk of the single-threaded cut over its layers) and the
// parts are joined in layer order. Neighbouring parts share a node layer: its kept nodes are
// taken once, and a new node on an edge inside it keeps the place the lower part gave it, so the
// joined cut is the single-threaded one, node for node and cell for cell.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/cut_func.h"
#include "src/modules/modules.h"
#include "src/modules/mt_util.h"

namespace {

// Parts per thread: a thread that ends its part early takes another, and a stop asked for while
// the threads cut ends the loop at the next part.
constexpr int kMtCutPartsPerThread = 2;

// What one part's nodes become in the joined cut.
struct MtCutJoin {
    int64_t kept_base = 0;            // joined number of the part's first kept node
    int64_t kept_taken = 0;           // its kept nodes that it writes (not those of its top)
    std::vector<int64_t> new_number;  // per new node of the part: its joined node number
    int64_t new_first = 0;            // joined number of the first node that the part adds
    int64_t connect_at[CUT_NSLOTS] = {};
};

// The joined numbers of part k's new nodes; an edge inside its bottom node layer that the part
// below made is looked up in `below` (two slots per position of that layer: the edges towards
// i + 1 and towards j + 1, each with its upper node and joined number).
bool mt_cut_number_new(const kt_kernels::CutResult& part, int64_t bottom_first, int64_t g,
                       const std::vector<int64_t>& below, int64_t joined_kept, int64_t* nnew,
                       std::vector<int64_t>& numbers) {
    const int64_t m = part.nodes.count();
    try {
        numbers.resize(static_cast<size_t>(m));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t* lo = part.nodes.min_node.get();
    const int64_t* hi = part.nodes.max_node.get();
    for (int64_t e = 0; e < m; ++e) {
        int64_t number = -1;
        if (!below.empty() && hi[e] < bottom_first + g) {
            const int64_t pos = lo[e] - bottom_first;
            const size_t slot = static_cast<size_t>(4 * pos + (hi[e] - lo[e] == 1 ? 0 : 2));
            if (below[slot] == hi[e]) number = below[slot + 1];
        }
        // An edge the part below did not make (its cells there had null corners) is new here,
        // in the place the walk over the whole grid gives it.
        numbers[static_cast<size_t>(e)] = number >= 0 ? number : joined_kept + (*nnew)++;
    }
    return true;
}

}  // namespace

int UTILmt_cut_struct(int nthreads, mesh_info* mi, const void* data, int32_t type,
                      int32_t null_flag, const void* null_value, double level, int32_t side,
                      int64_t* nkept, int64_t** kept, int64_t* nnew, int64_t** min_node,
                      int64_t** max_node, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                      int64_t* map_counts, int64_t** map_lists) {
    if (!mi || mi->ndim != 3 || !mi->dims || !nkept || !kept || !nnew || !min_node || !max_node ||
        !ncells || !connect || !connect_size)
        return 0;
    const bool want_maps = map_counts && map_lists;
    const kt_kernels::CutOutputs outputs{nkept,
                                         kept,
                                         nnew,
                                         min_node,
                                         max_node,
                                         ncells,
                                         connect,
                                         connect_size,
                                         want_maps ? map_counts : nullptr,
                                         want_maps ? map_lists : nullptr,
                                         CUT_NSLOTS};
    kt_kernels::clear(outputs);
    if (DTYPEtype_size_of(type) == 0) {
        ERRerror("UTILnnode_thresh_struct", 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    if (null_flag && !null_value) return 0;
    const int64_t nx = mi->dims[0], ny = mi->dims[1], nz = mi->dims[2];
    const int64_t g = nx * ny;
    const int64_t layers = nz - 1;
    if (nx < 1 || ny < 1 || layers < 1) return 0;
    const int threads = static_cast<int>(std::clamp<int64_t>(nthreads, 1, layers));
    const int nparts =
        static_cast<int>(std::min<int64_t>(layers, int64_t{threads} * kMtCutPartsPerThread));

    std::vector<int64_t> first;
    std::vector<kt_kernels::CutResult> parts;
    std::vector<kt_kernels::CutSlabInfo> info;
    std::vector<MtCutJoin> join;
    try {
        first.assign(static_cast<size_t>(nparts) + 1, 0);
        parts.resize(static_cast<size_t>(nparts));
        info.resize(static_cast<size_t>(nparts));
        join.resize(static_cast<size_t>(nparts));
    } catch (const std::bad_alloc&) {
        ERRerror("UTILmt_cut_struct", 0, ERR_ERROR, "alloc thread arrays failed");
        return 0;
    }
    MTUTILpartition(nparts, layers, first.data() + 1);
    for (size_t k = 0; k < static_cast<size_t>(nparts); ++k) first[k + 1] += first[k];

    const kt_kernels::ScalarLevel s{data, type, null_flag, null_value, level};
    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = threads;
    options.check_every = 1;
    if (kt::parallel_for(0, nparts, options, [&](int64_t p0, int64_t p1, int) {
            for (int64_t p = p0; p < p1; ++p) {
                const auto k = static_cast<size_t>(p);
                const int rc = kt_kernels::cut_grid_part(mi, s, side, want_maps, first[k],
                                                         first[k + 1], parts[k], info[k]);
                // Halted: the loop's result says why.
                if (rc == -1) return true;
                if (rc != 1) return false;
            }
            return true;
        }) != kt::ForResult::kDone)
        return 0;

    // Numbers of the joined nodes, part by part in layer order.
    int64_t total_kept = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        join[k].kept_base = total_kept;
        join[k].kept_taken = parts[k].nkept - (k + 1 < parts.size() ? info[k].top_kept : 0);
        total_kept += join[k].kept_taken;
    }
    int64_t total_new = 0;
    std::vector<int64_t> below;
    // The slots of part k's edges inside its top node layer, set (their upper node and joined
    // number) or cleared again (-1): only the slots the part uses are touched, not the whole
    // layer at every boundary.
    auto mark_top = [&](size_t k, bool set) {
        const int64_t top_first = g * first[k + 1];
        const int64_t* lo = parts[k].nodes.min_node.get();
        const int64_t* hi = parts[k].nodes.max_node.get();
        for (int64_t e = info[k].last_layer_first_new; e < parts[k].nodes.count(); ++e) {
            if (lo[e] < top_first) continue;
            const size_t slot =
                static_cast<size_t>(4 * (lo[e] - top_first) + (hi[e] - lo[e] == 1 ? 0 : 2));
            below[slot] = set ? hi[e] : -1;
            below[slot + 1] = set ? join[k].new_number[static_cast<size_t>(e)] : -1;
        }
    };
    for (size_t k = 0; k < parts.size(); ++k) {
        const int64_t bottom_first = g * first[k];
        join[k].new_first = total_kept + total_new;
        if (!mt_cut_number_new(parts[k], bottom_first, g, below, total_kept, &total_new,
                               join[k].new_number)) {
            ERRerror("UTILmt_cut_struct", 0, ERR_ERROR, "alloc for min,max_nlist failed");
            return 0;
        }
        if (k + 1 == parts.size()) break;
        // The edges of this part inside its top node layer, for the part above.
        if (below.empty()) {
            try {
                below.assign(static_cast<size_t>(4 * g), -1);
            } catch (const std::bad_alloc&) {
                ERRerror("UTILmt_cut_struct", 0, ERR_ERROR, "alloc for min,max_nlist failed");
                return 0;
            }
        } else {
            mark_top(k - 1, false);
        }
        mark_top(k, true);
    }

    kt_kernels::CutResult r;
    int64_t connect_total[CUT_NSLOTS] = {};
    int64_t map_total[CUT_NSLOTS] = {};
    for (MtCutJoin& j : join) {
        const auto& part = parts[static_cast<size_t>(&j - join.data())];
        for (int t = 0; t < CUT_NSLOTS; ++t) {
            j.connect_at[t] = connect_total[t];
            connect_total[t] += part.connect[t].size();
            if (want_maps) map_total[t] += part.maps[static_cast<size_t>(t)].size();
        }
    }
    // Every entry of the joined lists is written below, by the part it comes from: none is
    // cleared first (for a large cut, clearing them costs as much as the copy on all threads).
    bool ok = (total_kept == 0 || r.kept.resize_for_overwrite(total_kept)) &&
              (total_new == 0 || (r.nodes.min_node.resize_for_overwrite(total_new) &&
                                  r.nodes.max_node.resize_for_overwrite(total_new)));
    for (int t = 0; t < CUT_NSLOTS && ok; ++t)
        ok = connect_total[t] == 0 || r.connect[t].resize_for_overwrite(connect_total[t]);
    if (ok && want_maps) {
        try {
            r.maps.resize(CUT_NSLOTS);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        for (int t = 0; t < CUT_NSLOTS && ok; ++t)
            ok = map_total[t] == 0 ||
                 r.maps[static_cast<size_t>(t)].resize_for_overwrite(map_total[t]);
    }
    if (!ok) {
        ERRerror("mt_isovolume", 0, ERR_ERROR, "failed to alloc nlist.");
        return 0;
    }
    r.nkept = total_kept;

    // Each part writes its own stretch of every joined list.
    options.check_every = 0;
    kt::parallel_for(0, nparts, options, [&](int64_t p0, int64_t p1, int) {
        for (int64_t p = p0; p < p1; ++p) {
            const auto k = static_cast<size_t>(p);
            const kt_kernels::CutResult& part = parts[k];
            const MtCutJoin& j = join[k];
            std::copy(part.kept.get(), part.kept.get() + j.kept_taken, r.kept.get() + j.kept_base);
            const int64_t* numbers = j.new_number.data();
            for (int64_t e = 0; e < part.nodes.count(); ++e) {
                // A node the part below made is written by that part.
                if (numbers[e] < j.new_first) continue;
                const int64_t at = numbers[e] - total_kept;
                r.nodes.min_node[at] = part.nodes.min_node[e];
                r.nodes.max_node[at] = part.nodes.max_node[e];
            }
            for (int t = 0; t < CUT_NSLOTS; ++t) {
                const int64_t n = part.connect[t].size();
                const int64_t* from = part.connect[t].get();
                int64_t* to = r.connect[t].get() + j.connect_at[t];
                for (int64_t i = 0; i < n; ++i) {
                    const int64_t v = from[i];
                    to[i] = v < part.nkept ? j.kept_base + v : numbers[v - part.nkept];
                }
            }
        }
    });
    if (want_maps) {
        int64_t at[CUT_NSLOTS] = {};
        for (const kt_kernels::CutResult& part : parts)
            for (size_t t = 0; t < CUT_NSLOTS; ++t) {
                const ArrBlock<int64_t>& m = part.maps[t];
                std::copy(m.get(), m.get() + m.size(), r.maps[t].get() + at[t]);
                at[t] += m.size();
            }
    }
    parts.clear();
    kt_kernels::hand_over(r, outputs);
    return 1;
}
