#include "src/georead/point_tree.h"

#include <bit>
#include <cstdint>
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

uint64_t point_hash(float x, float y, float z) {
    const uint64_t xy = uint64_t(point_bits(x)) << 32 | point_bits(y);
    return point_mix(point_mix(xy) ^ point_bits(z));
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
    for (int64_t node = 0; node < count(); ++node, c += 3) {
        const uint64_t h = point_hash(c[0], c[1], c[2]);
        size_t at = h & mask;
        while (grown[at].node1) at = (at + 1) & mask;
        grown[at] = Slot{uint32_t(node + 1), uint32_t(h >> 32)};
    }
    slots_.swap(grown);
    return true;
}

int64_t point_tree::insert(float x, float y, float z) {
    // Node numbers live in 32 bits; no drawing that fits in memory has more points.
    if (count() >= int64_t(UINT32_MAX) - 1) return -1;
    // Kept at most 70 % full, so that a probe ends soon.
    if (10 * (count() + 1) > 7 * static_cast<int64_t>(slots_.size()) && !grow_slots()) return -1;
    const uint64_t h = point_hash(x, y, z);
    const uint32_t tag = uint32_t(h >> 32);
    const size_t mask = slots_.size() - 1;
    size_t at = h & mask;
    for (; slots_[at].node1; at = (at + 1) & mask) {
        if (slots_[at].tag != tag) continue;
        const float* p = coords_.data() + 3 * (int64_t(slots_[at].node1) - 1);
        if (p[0] == x && p[1] == y && p[2] == z) return int64_t(slots_[at].node1) - 1;
    }
    const float xyz[3] = {x, y, z};
    if (!coords_.append(xyz, 3)) return -1;
    slots_[at] = Slot{uint32_t(count()), tag};
    return count() - 1;
}

ArrBlock<float> point_tree::take_coords() {
    slots_.clear();
    return coords_.take();
}
