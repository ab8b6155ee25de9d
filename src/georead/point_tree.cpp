#include "src/georead/point_tree.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <new>

namespace {

uint32_t point_bits(float v) {
    return std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v);
}

uint64_t point_mix(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// The set is part of the hash, so that the same point in many sets does not make one long probe.
uint64_t point_hash(int32_t set, float x, float y, float z) {
    const uint64_t xy = uint64_t(point_bits(x)) << 32 | point_bits(y);
    const uint64_t sz = uint64_t(uint32_t(set)) << 32 | point_bits(z);
    return point_mix(point_mix(xy) ^ sz);
}

// Whether the point can equal another: none of its coordinates is NaN.
bool joinable(float x, float y, float z) {
    return x == x && y == y && z == z;
}

}  // namespace

bool point_tree::grow_slots() {
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    std::vector<Slot> grown;
    try {
        grown.assign(size, Slot{0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t mask = size - 1;
    const float* c = coords_.data();
    size_t run = 0;
    for (int64_t node = 0; node < count(); ++node, c += 3) {
        while (run < runs_.size() &&
               (run + 1 < runs_.size() ? runs_[run + 1].first : run_first_) <= node)
            ++run;
        if (!joinable(c[0], c[1], c[2])) continue;
        const int32_t set = run < runs_.size() ? runs_[run].set : run_set_;
        const uint64_t h = point_hash(set, c[0], c[1], c[2]);
        size_t at = h & mask;
        while (grown[at].node1) at = (at + 1) & mask;
        grown[at] = Slot{uint32_t(node + 1), uint32_t(h >> 32)};
    }
    slots_.swap(grown);
    return true;
}

bool point_tree::enter_set(int32_t set) {
    if (run_first_ < count()) {
        try {
            runs_.push_back(Run{run_first_, run_set_});
        } catch (const std::bad_alloc&) {
            return false;
        }
    } else if (!runs_.empty() && runs_.back().set == set) {
        // Back to the set before one that got no node: that set's run goes on.
        run_first_ = runs_.back().first;
        run_set_ = set;
        runs_.pop_back();
        return true;
    }
    run_first_ = count();
    run_set_ = set;
    return true;
}

int32_t point_tree::set_of(int64_t node) const {
    if (node >= run_first_) return run_set_;
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), node,
                                        [](int64_t n, const Run& r) { return n < r.first; });
    return std::prev(after)->set;
}

int64_t point_tree::insert(int32_t set, float x, float y, float z) {
    if (set != run_set_ && !enter_set(set)) return -1;
    // Node numbers live in 32 bits; no drawing that fits in memory has more points.
    if (count() >= int64_t(UINT32_MAX) - 1) return -1;
    // A point that is not a number equals no point, itself included: it is a node of its own
    // and stays out of the table, where all such points would share one long probe.
    if (!joinable(x, y, z)) {
        const float xyz[3] = {x, y, z};
        return coords_.append(xyz, 3) ? count() - 1 : -1;
    }
    // Kept at most 70 % full, so that a probe ends soon.
    if (10 * (count() + 1) > 7 * static_cast<int64_t>(slots_.size()) && !grow_slots()) return -1;
    const uint64_t h = point_hash(set, x, y, z);
    const uint32_t tag = uint32_t(h >> 32);
    const size_t mask = slots_.size() - 1;
    size_t at = h & mask;
    for (; slots_[at].node1; at = (at + 1) & mask) {
        if (slots_[at].tag != tag) continue;
        const int64_t node = int64_t(slots_[at].node1) - 1;
        const float* p = coords_.data() + 3 * node;
        if (p[0] == x && p[1] == y && p[2] == z && (node >= run_first_ || set_of(node) == set))
            return node;
    }
    const float xyz[3] = {x, y, z};
    if (!coords_.append(xyz, 3)) return -1;
    slots_[at] = Slot{uint32_t(count()), tag};
    return count() - 1;
}

ArrBlock<float> point_tree::take_coords() {
    slots_.clear();
    runs_.clear();
    run_first_ = 0;
    run_set_ = 0;
    return coords_.take();
}
