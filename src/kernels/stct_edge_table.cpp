#include "src/kernels/stct_edge_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"

namespace {

constexpr int64_t kMaxEntries = std::numeric_limits<int32_t>::max();

// Each growth commits only once its arrays have all grown, so a failure leaves the table
// consistent for stct_edge_table_free.
bool grow_chain(stct_edge_table* t) {
    const int64_t capacity = int64_t{t->chain_capacity} + t->grow;
    if (capacity > kMaxEntries) return false;
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(int32_t);
    auto* next = static_cast<int32_t*>(std::realloc(t->next, bytes));
    if (!next) return false;
    t->next = next;
    std::fill(next + t->chain_capacity, next + capacity, 0);
    auto* entry = static_cast<int32_t*>(std::realloc(t->entry, bytes));
    if (!entry) return false;
    t->entry = entry;
    t->chain_capacity = static_cast<int32_t>(capacity);
    return true;
}

bool grow_nodes(stct_edge_table* t) {
    const int64_t capacity = int64_t{t->capacity} + t->grow;
    if (capacity > kMaxEntries) return false;
    auto* min_node = static_cast<int64_t*>(
        ARRrealloc_f(t->min_node, DTYPE_LONG, capacity, nullptr, __FILE__, __LINE__));
    if (!min_node) return false;
    t->min_node = min_node;
    auto* max_node = static_cast<int64_t*>(
        ARRrealloc_f(t->max_node, DTYPE_LONG, capacity, nullptr, __FILE__, __LINE__));
    if (!max_node) return false;
    t->max_node = max_node;
    t->capacity = static_cast<int32_t>(capacity);
    return true;
}

}  // namespace

stct_edge_table* stct_edge_table_new(int64_t nkeys, int32_t step) {
    if (nkeys < 0 || step < 1) return nullptr;
    auto* t = static_cast<stct_edge_table*>(std::calloc(1, sizeof(stct_edge_table)));
    if (!t) return nullptr;
    t->nkeys = nkeys;
    t->capacity = t->chain_capacity = t->grow = step;
    t->next_slot = 1;
    t->heads = static_cast<int32_t*>(
        std::calloc(static_cast<size_t>(std::max<int64_t>(nkeys, 1)), sizeof(int32_t)));
    t->next = static_cast<int32_t*>(std::calloc(static_cast<size_t>(step), sizeof(int32_t)));
    t->entry = static_cast<int32_t*>(std::calloc(static_cast<size_t>(step), sizeof(int32_t)));
    t->min_node =
        static_cast<int64_t*>(ARRalloc_f(nullptr, DTYPE_LONG, step, nullptr, __FILE__, __LINE__));
    t->max_node =
        static_cast<int64_t*>(ARRalloc_f(nullptr, DTYPE_LONG, step, nullptr, __FILE__, __LINE__));
    if (!t->heads || !t->next || !t->entry || !t->min_node || !t->max_node) {
        stct_edge_table_free(t);
        return nullptr;
    }
    return t;
}

int32_t stct_edge_table_add(stct_edge_table* t, const int64_t* first, const int64_t* second,
                            int64_t base, int32_t n, int32_t* out) {
    if (!t) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t lo = std::min(first[i], second[i]);
        const int64_t hi = std::max(first[i], second[i]);
        const int64_t key = lo - base;
        if (key < 0 || key >= t->nkeys) return 0;
        // Within one key every edge has the same lower end: the higher one tells them apart.
        int32_t s = t->heads[key];
        while (s != 0 && t->max_node[t->entry[s - 1]] != hi) s = t->next[s];
        if (s != 0) {
            out[i] = t->entry[s - 1];
            continue;
        }
        s = t->next_slot;
        const bool chain_full = s + 1 >= t->chain_capacity;
        if (chain_full && !grow_chain(t)) return 0;
        const bool nodes_full = t->count >= t->capacity;
        if (nodes_full && !grow_nodes(t)) return 0;
        // One new edge raises the step at most once, whichever arrays grew.
        if (chain_full || nodes_full)
            t->grow = static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(t->grow * 1.5), kMaxEntries));
        t->next_slot = s + 1;
        const int32_t e = t->count;
        t->min_node[e] = lo;
        t->max_node[e] = hi;
        t->entry[s - 1] = e;
        t->next[s] = t->heads[key];
        t->heads[key] = s;
        out[i] = e;
        t->count = e + 1;
    }
    return 1;
}

int32_t stct_edge_table_reset(stct_edge_table* t, int64_t n) {
    if (!t) return -1;
    if (n <= 0) return 1;
    const int64_t dropped = std::min(n, t->nkeys);
    for (int64_t key = 0; key < dropped; ++key) {
        for (int32_t s = t->heads[key]; s != 0;) {
            const int32_t after = t->next[s];
            t->next[s] = 0;
            s = after;
        }
        t->heads[key] = 0;
    }
    const int64_t kept = t->nkeys - dropped;
    if (kept > 0) {
        std::memmove(t->heads, t->heads + dropped, static_cast<size_t>(kept) * sizeof(int32_t));
        // The keys that moved away now belong to a plane nothing has been added to yet.
        std::fill(t->heads + kept, t->heads + t->nkeys, 0);
    }
    return 1;
}

int32_t stct_edge_table_finish(stct_edge_table* t, int64_t** min_out, int64_t** max_out,
                               int64_t* count_out) {
    if (!t) return 0;
    *min_out = t->min_node;
    *max_out = t->max_node;
    *count_out = t->count;
    t->min_node = t->max_node = nullptr;
    stct_edge_table_free(t);
    return 1;
}

int32_t stct_edge_table_free(stct_edge_table* t) {
    if (!t) return 1;
    std::free(t->heads);
    std::free(t->next);
    std::free(t->entry);
    ARRfree_f(t->min_node, __FILE__, __LINE__);
    ARRfree_f(t->max_node, __FILE__, __LINE__);
    std::free(t);
    return 1;
}
