#include "src/kernels/stct_edge_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Stores edge {lo, hi} under `key` as the next output node → false (the table unchanged) when
// an array cannot grow.
bool append_edge(stct_edge_table* t, int64_t key, int64_t lo, int64_t hi) {
    const int32_t e = t->count;
    if (e >= std::numeric_limits<int32_t>::max() - 1) return false;
    int64_t* a = t->min_node.extend(1);
    int64_t* b = a ? t->max_node.extend(1) : nullptr;
    int32_t* chain = b ? t->next.extend(1) : nullptr;
    if (!chain) {
        t->min_node.truncate(e);
        t->max_node.truncate(e);
        return false;
    }
    if (t->heads[key] == 0 && !t->all_keys) {
        // A listed key costs its slides less than the window's bytes only while the keys are
        // few; past an eighth of the window every slide moves the whole of it.
        if (t->touched.size() >= t->nkeys / 8 || !t->touched.push_back(key)) t->all_keys = true;
    }
    *a = lo;
    *b = hi;
    *chain = t->heads[key];
    t->heads[key] = e + 1;
    t->count = e + 1;
    return true;
}

}  // namespace

stct_edge_table* stct_edge_table_new(int64_t nkeys, int64_t edges) {
    if (nkeys < 0 || edges < 1) return nullptr;
    edges = std::min<int64_t>(edges, std::numeric_limits<int32_t>::max());
    auto* t = new (std::nothrow) stct_edge_table;
    if (!t) return nullptr;
    t->nkeys = nkeys;
    // A listed key shares its list entry with a head during a slide: 32 bits each.
    t->all_keys = nkeys > std::numeric_limits<int32_t>::max();
    if (!t->heads.alloc(std::max<int64_t>(nkeys, 1)) || !t->min_node.reserve(edges) ||
        !t->max_node.reserve(edges) || !t->next.reserve(edges + 1) || !t->next.push_back(0)) {
        delete t;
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
        int32_t k = t->heads[key];
        while (k != 0 && t->max_node[k - 1] != hi) k = t->next[k];
        if (k != 0) {
            out[i] = k - 1;
            continue;
        }
        if (!append_edge(t, key, lo, hi)) return 0;
        out[i] = t->count - 1;
    }
    return 1;
}

int32_t stct_edge_table_reset(stct_edge_table* t, int64_t n) {
    if (!t) return -1;
    if (n <= 0) return 1;
    // The edges of the dropped keys are never looked for again: only the heads move.
    if (!t->all_keys) {
        // The listed keys' heads, moved down by n (those below n dropped); the list then holds
        // the moved keys. Saved first, all cleared, then stored: a key may move onto another
        // listed key.
        int64_t* keys = t->touched.begin();
        const int64_t nt = t->touched.size();
        int64_t kept = 0;
        int32_t* heads = t->heads.get();
        for (int64_t i = 0; i < nt; ++i) {
            const int64_t key = keys[i];
            const int32_t head = heads[key];
            heads[key] = 0;
            // The saved head goes in the key's old place in the list, after the entries kept.
            if (key >= n) {
                keys[kept] = key - n;
                // Heads are at most INT32_MAX: the pair fits a 64-bit entry's high half.
                keys[kept] |= static_cast<int64_t>(head) << 32;
                ++kept;
            }
        }
        for (int64_t i = 0; i < kept; ++i) {
            const int64_t key = keys[i] & 0xffffffffLL;
            heads[key] = static_cast<int32_t>(keys[i] >> 32);
            keys[i] = key;
        }
        t->touched.truncate(kept);
        return 1;
    }
    const int64_t dropped = std::min(n, t->nkeys);
    const int64_t kept = t->nkeys - dropped;
    if (kept > 0)
        std::memmove(t->heads.get(), t->heads.get() + dropped,
                     static_cast<size_t>(kept) * sizeof(int32_t));
    // The keys that moved away now belong to a plane nothing has been added to yet.
    std::fill(t->heads.get() + kept, t->heads.get() + t->nkeys, 0);
    return 1;
}

int32_t stct_edge_table_restart(stct_edge_table* t) {
    if (!t) return -1;
    // A slide past the whole window clears every key set (the listed ones alone while listed).
    stct_edge_table_reset(t, t->nkeys);
    t->touched.truncate(0);
    t->all_keys = t->nkeys > std::numeric_limits<int32_t>::max();
    t->min_node.truncate(0);
    t->max_node.truncate(0);
    t->next.truncate(1);
    t->count = 0;
    return 1;
}

int32_t stct_edge_table_finish(stct_edge_table* t, kt_kernels::NewNodes* out) {
    if (!t) return 0;
    out->min_node = t->min_node.take();
    out->max_node = t->max_node.take();
    delete t;
    return 1;
}

int32_t stct_edge_table_finish(stct_edge_table* t, int64_t** min_out, int64_t** max_out,
                               int64_t* count_out) {
    kt_kernels::NewNodes nodes;
    if (stct_edge_table_finish(t, &nodes) != 1) return 0;
    *count_out = nodes.count();
    *min_out = nodes.min_node.release();
    *max_out = nodes.max_node.release();
    return 1;
}

int32_t stct_edge_table_free(stct_edge_table* t) {
    delete t;
    return 1;
}

MTedge_table* MTedge_table_new(int64_t nkeys, int32_t capacity) {
    return stct_edge_table_new(nkeys, capacity);
}

int32_t MTedge_table_add(MTedge_table* table, const int64_t* first, const int64_t* second,
                         int64_t base, int32_t n, int32_t* indices) {
    return stct_edge_table_add(table, first, second, base, n, indices);
}

int32_t MTedge_table_shift(MTedge_table* table, int64_t s) {
    return stct_edge_table_reset(table, s);
}

int32_t MTedge_table_finish(MTedge_table* table, int64_t** min_out, int64_t** max_out,
                            int64_t* count) {
    return stct_edge_table_finish(table, min_out, max_out, count);
}

int32_t MTedge_table_free(MTedge_table* table) { return stct_edge_table_free(table); }
