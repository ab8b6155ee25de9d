#include "src/kernels/line_connect.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/err.h"

namespace {

constexpr uint8_t kPlaced = 1;
constexpr uint8_t kVisited = 2;

struct LineWork {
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
    LineWork w{slots.get(), slots.get() + nnodes, marks.get()};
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

int UTILlines_to_poly(int64_t* list, int64_t n, int64_t nnodes, int64_t* position) {
    constexpr const char* kRoutine = "UTILlines_to_poly";
    if (!list || n <= 2 || nnodes <= 0) {
        // Nothing to chain: the numbering stays as it is, so that list and positions agree.
        if (position)
            for (int64_t i = 0; i < nnodes; ++i) position[i] = i;
        return 1;
    }
    const int64_t used = n - n % 2;
    for (int64_t k = 0; k < used; ++k)
        if (list[k] < 0 || list[k] >= nnodes) {
            ERRverror(kRoutine, ERR_ERROR, "segment %lld names node %lld of %lld nodes",
                      static_cast<long long>(k / 2), static_cast<long long>(list[k]),
                      static_cast<long long>(nnodes));
            return 0;
        }
    std::unique_ptr<int64_t[]> slots(new (std::nothrow) int64_t[2 * static_cast<size_t>(nnodes)]);
    std::unique_ptr<uint8_t[]> marks(new (std::nothrow) uint8_t[static_cast<size_t>(nnodes)]());
    if (!slots || !marks) {
        ERRerror(kRoutine, 0, ERR_ERROR, "alloc of working arrays failed");
        return 0;
    }
    LineWork w{slots.get(), slots.get() + nnodes, marks.get()};
    for (int64_t i = 0; i < 2 * nnodes; ++i) slots[i] = -1;
    // Segments per node, counted up to three in the upper bits of the marks: a node on more
    // than two keeps only two of them as neighbours.
    constexpr uint8_t kDegreeUnit = 4, kDegreeMask = 12;
    bool branches = false;
    auto count = [&](int64_t node) {
        const uint8_t d = w.mark[node] & kDegreeMask;
        if (d == 2 * kDegreeUnit) branches = true;
        if (d < kDegreeMask) w.mark[node] = static_cast<uint8_t>(w.mark[node] + kDegreeUnit);
    };
    const int64_t nsegs = n / 2;
    for (int64_t s = 0; s < nsegs; ++s) {
        const int64_t a = list[2 * s], b = list[2 * s + 1];
        w.enter(b, a);
        w.enter(a, b);
        count(b);
        count(a);
    }
    // Which segments the chains leave out is told by comparing the links with a copy of the
    // segments, made only when some node branches.
    std::vector<std::pair<int64_t, int64_t>> segments, links;
    if (branches) {
        try {
            segments.reserve(static_cast<size_t>(nsegs));
            links.reserve(static_cast<size_t>(nsegs));
        } catch (const std::bad_alloc&) {
            ERRerror(kRoutine, 0, ERR_ERROR, "alloc of working arrays failed");
            return 0;
        }
        for (int64_t s = 0; s < nsegs; ++s)
            segments.emplace_back(std::min(list[2 * s], list[2 * s + 1]),
                                  std::max(list[2 * s], list[2 * s + 1]));
    }

    int64_t placed = 0;  // the next position over all chains
    int64_t out = 0;     // the next entry of the list to write
    auto link = [&](int64_t p, int64_t q) {
        list[out++] = position[p];
        list[out++] = position[q];
        if (branches) links.emplace_back(std::min(p, q), std::max(p, q));
    };
    for (int64_t i = 0; i < nnodes; ++i) {
        if (w.mark[i] & kPlaced) continue;
        // Walk to an end of the chain (or once round a loop). Each visited node notes the next
        // in its own place of the positions, unused until it is placed, so that the visited
        // marks can be cleared again: a node past a branch may be visited and yet belong to
        // another chain.
        int64_t start = i;
        for (int64_t cur = i; cur >= 0;) {
            w.mark[cur] |= kVisited;
            start = cur;
            const int64_t next = w.next(cur, kPlaced | kVisited);
            position[cur] = next;
            cur = next;
        }
        for (int64_t cur = i; cur >= 0; cur = position[cur]) w.mark[cur] &= ~kVisited;
        int64_t prev = -1, last = start;
        for (int64_t cur = start; cur >= 0; cur = w.next(cur, kPlaced)) {
            w.mark[cur] |= kPlaced;
            position[cur] = placed++;
            if (prev >= 0) link(prev, cur);
            prev = last = cur;
        }
        const int64_t len = position[last] - position[start] + 1;
        bool closed;
        if (len >= 3)
            closed = w.first[last] == start || w.second[last] == start;
        else if (len == 2)
            closed = w.first[last] == start && w.second[last] == start;
        else
            closed = w.first[last] == last;
        if (closed && out + 2 <= used) link(last, start);
    }
    if (branches) {
        std::sort(segments.begin(), segments.end());
        std::sort(links.begin(), links.end());
        size_t l = 0;
        for (const auto& [a, b] : segments) {
            while (l < links.size() && links[l] < std::make_pair(a, b)) ++l;
            if (l < links.size() && links[l] == std::make_pair(a, b)) {
                ++l;
                continue;
            }
            list[out++] = position[a];
            list[out++] = position[b];
        }
    }
    return 1;
}
