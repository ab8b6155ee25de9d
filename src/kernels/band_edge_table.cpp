// The band edge table: a chained lookup by smaller end, as in the isosurface edge table, with the
// level byte in the key, so that one edge crossed by both levels keeps two new nodes apart.
#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "src/kernels/contour_band.h"

struct band_edge_table {
    std::unique_ptr<int32_t[]> heads;  // per mesh node: number (from 1) of the newest edge with
                                       // that smaller end; 0 none
    std::vector<int32_t> next;  // per edge number k (from 1; entry 0 unused): the next older edge
                                // with the same smaller end
    ArrList<int64_t> min_end;   // by new node
    ArrList<int64_t> max_end;
    ArrList<uint8_t> level;
    int64_t nnodes = 0;
    int32_t nlower = 0;
    int32_t nupper = 0;
};

namespace band_edge_table_detail {

constexpr const char* kBandTableRoutine = "band_edge_table_add";
// Room for this many edges at the start; the lists then grow geometrically, so that a table of
// millions of edges is not copied over and over.
constexpr int64_t kBandTableStep = 1000;

}  // namespace band_edge_table_detail

band_edge_table* band_edge_table_new(int64_t nnodes) {
    if (nnodes < 0) return nullptr;
    auto* t = new (std::nothrow) band_edge_table;
    if (!t) return nullptr;
    t->nnodes = nnodes;
    t->heads.reset(new (std::nothrow) int32_t[static_cast<size_t>(std::max<int64_t>(nnodes, 1))]());
    bool ok = t->heads && t->min_end.reserve(band_edge_table_detail::kBandTableStep) &&
              t->max_end.reserve(band_edge_table_detail::kBandTableStep) &&
              t->level.reserve(band_edge_table_detail::kBandTableStep);
    if (ok) {
        try {
            t->next.reserve(static_cast<size_t>(band_edge_table_detail::kBandTableStep) + 1);
            t->next.push_back(0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        delete t;
        return nullptr;
    }
    return t;
}

int32_t band_edge_table_add(band_edge_table* t, const int64_t* ends_a, const int64_t* ends_b,
                            int32_t n, const int32_t* levels, int32_t* out) {
    if (!t) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t lo = std::min(ends_a[i], ends_b[i]);
        const int64_t hi = std::max(ends_a[i], ends_b[i]);
        const uint8_t lv = static_cast<uint8_t>(levels[i] & 0xff);
        // The larger end may name a new node already in the table, never one still to come.
        if (lo < 0 || lo >= t->nnodes || (hi >= t->nnodes && hi - t->nnodes >= t->min_end.size())) {
            ERRerror(band_edge_table_detail::kBandTableRoutine, 0, ERR_ERROR,
                     "edge end outside the mesh");
            return 0;
        }
        int32_t k = t->heads[lo];
        while (k != 0 && !(t->max_end[k - 1] == hi && t->level[k - 1] == lv))
            k = t->next[static_cast<size_t>(k)];
        if (k != 0) {
            out[i] = k - 1;
            continue;
        }
        const int64_t e = t->min_end.size();
        bool ok = e < std::numeric_limits<int32_t>::max() - 1 && t->min_end.push_back(lo) &&
                  t->max_end.push_back(hi) && t->level.push_back(lv);
        if (ok) {
            try {
                t->next.push_back(t->heads[lo]);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok) {
            t->min_end.truncate(e);
            t->max_end.truncate(e);
            t->level.truncate(e);
            ERRerror(band_edge_table_detail::kBandTableRoutine, 0, ERR_ERROR,
                     "cannot grow the edge table");
            return 0;
        }
        t->heads[lo] = static_cast<int32_t>(e + 1);
        if (lv != 0)
            ++t->nupper;
        else
            ++t->nlower;
        out[i] = static_cast<int32_t>(e);
    }
    return 1;
}

int64_t band_edge_table_count(const band_edge_table* t) {
    return t ? t->min_end.size() : 0;
}

int64_t band_edge_table_min_end(const band_edge_table* t, int64_t e) {
    return t->min_end[e];
}

int32_t band_edge_table_finish(band_edge_table* t, int64_t** min_end, int64_t** max_end,
                               int64_t* count, uint8_t** level) {
    if (!t) return 0;
    *count = int64_t{t->nlower} + t->nupper;
    *min_end = t->min_end.release(nullptr, nullptr);
    *max_end = t->max_end.release(nullptr, nullptr);
    *level = t->level.release(nullptr, nullptr);
    delete t;
    return 1;
}

int32_t band_edge_table_free(band_edge_table* t) {
    delete t;
    return 1;
}
