#include "src/kernels/line_connect.h"

#include <memory>
#include <new>

#include "platform/base/err.h"

namespace {

constexpr uint8_t kPlaced = 1;
constexpr uint8_t kVisited = 2;

struct Work {
    int64_t* first;
    int64_t* second;
    uint8_t* mark;

    // The next node along: the first-slot neighbour before the second, skipping nodes that
    // carry any of the marks in `skip`; -1 when neither qualifies.
    int64_t next(int64_t node, uint8_t skip) const {
        const int64_t a = first[node];
        if (a >= 0 && !(mark[a] & skip)) return a;
        const int64_t b = second[node];
        if (b >= 0 && !(mark[b] & skip)) return b;
        return -1;
    }
    void enter(int64_t node, int64_t other) const {
        if (first[node] < 0)
            first[node] = other;
        else
            second[node] = other;
    }
};

}  // namespace

int UTILline_connect(int64_t* list, int64_t n, int64_t nnodes) {
    if (n <= 2) return 1;
    if (!list || nnodes <= 0) return 1;
    std::unique_ptr<int64_t[]> slots(new (std::nothrow) int64_t[2 * static_cast<size_t>(nnodes)]);
    std::unique_ptr<uint8_t[]> marks(new (std::nothrow) uint8_t[static_cast<size_t>(nnodes)]());
    std::unique_ptr<int64_t[]> order(new (std::nothrow) int64_t[static_cast<size_t>(nnodes)]);
    if (!slots || !marks || !order) {
        ERRerror("UTILline_connect", 0, ERR_ERROR, "alloc of working arrays failed");
        return 0;
    }
    Work w{slots.get(), slots.get() + nnodes, marks.get()};
    for (int64_t i = 0; i < 2 * nnodes; ++i) slots[i] = -1;
    const int64_t nsegs = n / 2;
    for (int64_t s = 0; s < nsegs; ++s) {
        const int64_t a = list[2 * s], b = list[2 * s + 1];
        w.enter(b, a);
        w.enter(a, b);
    }

    int64_t placed = 0;  // position of the next node over all chains
    int64_t out = 0;     // next entry of the list to write
    for (int64_t i = 0; i < nnodes; ++i) {
        if (w.mark[i] & kPlaced) continue;
        // Walk to an end of the chain (or once round a loop). The nodes visited are noted in
        // the unused tail of the order array, so that their marks can be cleared again: a node
        // past a branch may be visited and yet belong to another chain.
        int64_t start = i;
        int64_t nvisited = 0;
        for (int64_t cur = i; cur >= 0; cur = w.next(cur, kPlaced | kVisited)) {
            w.mark[cur] |= kVisited;
            order[placed + nvisited++] = cur;
            start = cur;
        }
        for (int64_t k = 0; k < nvisited; ++k) w.mark[order[placed + k]] &= ~kVisited;
        const int64_t chain_begin = placed;
        for (int64_t cur = start; cur >= 0; cur = w.next(cur, kPlaced)) {
            w.mark[cur] |= kPlaced;
            order[placed++] = cur;
        }
        const int64_t len = placed - chain_begin;
        const int64_t* chain = order.get() + chain_begin;
        for (int64_t k = 0; k + 1 < len; ++k) {
            list[out++] = chain[k];
            list[out++] = chain[k + 1];
        }
        const int64_t first_node = chain[0], last_node = chain[len - 1];
        bool closed;
        if (len >= 3)
            closed = w.first[last_node] == first_node || w.second[last_node] == first_node;
        else if (len == 2)
            closed = w.first[last_node] == first_node && w.second[last_node] == first_node;
        else
            closed = w.first[last_node] == last_node;
        if (closed && out + 2 <= n) {
            list[out++] = last_node;
            list[out++] = first_node;
        }
    }
    return 1;
}
