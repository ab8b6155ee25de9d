#include "src/kernels/iso_edge_table.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/base/err.h"

namespace {

constexpr const char* kIsoEdgeRoutine = "iso_edge_table_add";

// The first slot to look at for the edge {lo, hi}.
inline size_t slot_of(const iso_edge_table* t, int64_t lo, int64_t hi) {
    return static_cast<size_t>(iso_edge_hash(lo, hi) >> t->shift);
}

// Slots for at least `edges` edges at most half full → false when memory runs out (the table
// unchanged).
bool make_slots(iso_edge_table* t, int64_t edges) {
    int bits = 4;
    while ((int64_t{1} << bits) < 2 * edges) ++bits;
    std::vector<int32_t> slots;
    try {
        slots.assign(size_t{1} << bits, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    t->slots.swap(slots);
    t->shift = 64 - bits;
    const size_t mask = t->slots.size() - 1;
    for (int32_t e = 0; e < t->count; ++e) {
        size_t h = slot_of(t, t->min_node[e], t->max_node[e]);
        while (t->slots[h] != 0) h = (h + 1) & mask;
        t->slots[h] = e + 1;
    }
    return true;
}

// Stores edge {lo, hi} in free slot h as the next output node → false (the table unchanged)
// when an array cannot grow.
bool append_edge(iso_edge_table* t, int64_t lo, int64_t hi, size_t h) {
    const int32_t e = t->count;
    if (e >= std::numeric_limits<int32_t>::max() - 1) return false;
    int64_t* a = t->min_node.extend(1);
    int64_t* b = a ? t->max_node.extend(1) : nullptr;
    if (!b) {
        t->min_node.truncate(e);
        t->max_node.truncate(e);
        return false;
    }
    *a = lo;
    *b = hi;
    t->slots[h] = e + 1;
    t->count = e + 1;
    // Room for the next one: the slots are never more than half taken.
    if (2 * (static_cast<size_t>(t->count) + 1) > t->slots.size() &&
        !make_slots(t, 2 * static_cast<int64_t>(t->count))) {
        t->slots[h] = 0;
        t->count = e;
        t->min_node.truncate(e);
        t->max_node.truncate(e);
        return false;
    }
    return true;
}

}  // namespace

iso_edge_table* iso_edge_table_new(int64_t nnodes, int64_t edges) {
    if (nnodes < 0) return nullptr;
    edges = std::clamp<int64_t>(edges, 1, std::numeric_limits<int32_t>::max());
    auto* t = new (std::nothrow) iso_edge_table;
    if (!t) return nullptr;
    t->nnodes = nnodes;
    // The slots for the room asked for, a few more while the mesh is smaller.
    const bool ok = make_slots(t, std::min(edges, std::max<int64_t>(nnodes, 16))) &&
                    t->min_node.reserve(edges) && t->max_node.reserve(edges);
    if (!ok) {
        delete t;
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
            ERRerror(kIsoEdgeRoutine, 0, ERR_ERROR, "edge end outside the mesh");
            return 0;
        }
        const size_t mask = t->slots.size() - 1;
        size_t h = slot_of(t, lo, hi);
        int32_t k = t->slots[h];
        while (k != 0 && (t->min_node[k - 1] != lo || t->max_node[k - 1] != hi)) {
            h = (h + 1) & mask;
            k = t->slots[h];
        }
        if (k != 0) {
            out[i] = k - 1;
            continue;
        }
        if (!append_edge(t, lo, hi, h)) {
            ERRerror(kIsoEdgeRoutine, 0, ERR_ERROR, "cannot grow the edge table");
            return 0;
        }
        out[i] = t->count - 1;
    }
    return 1;
}

int32_t iso_edge_table_finish(iso_edge_table* t, kt_kernels::NewNodes* out) {
    if (!t) return 0;
    out->min_node = t->min_node.take();
    out->max_node = t->max_node.take();
    delete t;
    return 1;
}

int32_t iso_edge_table_finish(iso_edge_table* t, int64_t** min_out, int64_t** max_out,
                              int64_t* count_out) {
    kt_kernels::NewNodes nodes;
    if (iso_edge_table_finish(t, &nodes) != 1) return 0;
    *count_out = nodes.count();
    *min_out = nodes.min_node.release();
    *max_out = nodes.max_node.release();
    return 1;
}

int32_t iso_edge_table_free(iso_edge_table* t) {
    delete t;
    return 1;
}
