#include "src/kernels/iso_edge_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

constexpr int32_t kInitial = 1024;
constexpr const char* kRoutine = "iso_edge_table_add";

// Grows next, max_node and min_node by the table's step. Nothing changes for the table until
// all three have grown, so a failure leaves it valid.
bool grow_table(iso_edge_table* t) {
    const int64_t capacity = int64_t{t->capacity} + t->grow;
    if (capacity > std::numeric_limits<int32_t>::max()) return false;
    auto* next = static_cast<int32_t*>(
        std::realloc(t->next, static_cast<size_t>(capacity) * sizeof(int32_t)));
    if (!next) return false;
    t->next = next;
    std::fill(next + t->capacity, next + capacity, 0);
    auto* max_node = static_cast<int64_t*>(
        ARRrealloc_f(t->max_node, DTYPE_LONG, capacity, nullptr, __FILE__, __LINE__));
    if (!max_node) return false;
    t->max_node = max_node;
    auto* min_node = static_cast<int64_t*>(
        ARRrealloc_f(t->min_node, DTYPE_LONG, capacity, nullptr, __FILE__, __LINE__));
    if (!min_node) return false;
    t->min_node = min_node;
    t->capacity = static_cast<int32_t>(capacity);
    t->grow = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(t->grow * 1.5),
                                                     std::numeric_limits<int32_t>::max()));
    return true;
}

}  // namespace

iso_edge_table* iso_edge_table_new(int64_t nnodes) {
    if (nnodes < 0) return nullptr;
    auto* t = static_cast<iso_edge_table*>(std::calloc(1, sizeof(iso_edge_table)));
    if (!t) return nullptr;
    t->nnodes = nnodes;
    t->capacity = kInitial;
    t->grow = kInitial;
    t->heads = static_cast<int32_t*>(
        std::calloc(static_cast<size_t>(std::max<int64_t>(nnodes, 1)), sizeof(int32_t)));
    t->next = static_cast<int32_t*>(std::calloc(kInitial, sizeof(int32_t)));
    t->min_node = static_cast<int64_t*>(
        ARRalloc_f(nullptr, DTYPE_LONG, kInitial, nullptr, __FILE__, __LINE__));
    t->max_node = static_cast<int64_t*>(
        ARRalloc_f(nullptr, DTYPE_LONG, kInitial, nullptr, __FILE__, __LINE__));
    if (!t->heads || !t->next || !t->min_node || !t->max_node) {
        iso_edge_table_free(t);
        return nullptr;
    }
    return t;
}

int32_t iso_edge_table_add(iso_edge_table* t, const int64_t* ends_a, const int64_t* ends_b,
                           int32_t n, int32_t* out) {
    if (!t) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t lo = std::min(ends_a[i], ends_b[i]);
        const int64_t hi = std::max(ends_a[i], ends_b[i]);
        if (lo < 0 || hi >= t->nnodes) {
            ERRerror(kRoutine, 0, ERR_ERROR, "edge end outside the mesh");
            return 0;
        }
        int32_t k = t->heads[lo];
        while (k != 0 && t->max_node[k - 1] != hi) k = t->next[k];
        if (k != 0) {
            out[i] = k - 1;
            continue;
        }
        const int32_t e = t->count;
        k = e + 1;
        // The last entry of next stays free, so that k indexes it after the edge is stored.
        if (k >= t->capacity - 1 && !grow_table(t)) {
            ERRerror(kRoutine, 0, ERR_ERROR, "cannot grow the edge table");
            return 0;
        }
        t->count = k;
        t->max_node[e] = hi;
        t->min_node[e] = lo;
        t->next[k] = t->heads[lo];
        t->heads[lo] = k;
        out[i] = e;
    }
    return 1;
}

int32_t iso_edge_table_finish(iso_edge_table* t, int64_t** min_out, int64_t** max_out,
                              int64_t* count_out) {
    if (!t) return 0;
    *min_out = t->min_node;
    *max_out = t->max_node;
    *count_out = t->count;
    t->min_node = t->max_node = nullptr;
    iso_edge_table_free(t);
    return 1;
}

int32_t iso_edge_table_free(iso_edge_table* t) {
    if (!t) return 1;
    std::free(t->heads);
    std::free(t->next);
    ARRfree_f(t->min_node, __FILE__, __LINE__);
    ARRfree_f(t->max_node, __FILE__, __LINE__);
    std::free(t);
    return 1;
}
