#include "src/georead/point_tree.h"

#include <bit>
#include <new>

namespace {

uint32_t canonical_bits(float v) {
    return std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v);
}

uint64_t point_hash(float x, float y, float z) {
    uint64_t h = canonical_bits(x) * 0x9E3779B97F4A7C15ull;
    h ^= canonical_bits(y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= canonical_bits(z) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return h ^ (h >> 29);
}

}  // namespace

bool point_tree::grow_slots() {
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    std::vector<int64_t> grown;
    try {
        grown.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t mask = size - 1;
    const float* c = coords_.data();
    for (int64_t node = 0; node < count(); ++node) {
        size_t at = point_hash(c[3 * node], c[3 * node + 1], c[3 * node + 2]) & mask;
        while (grown[at]) at = (at + 1) & mask;
        grown[at] = node + 1;
    }
    slots_.swap(grown);
    return true;
}

int64_t point_tree::insert(float x, float y, float z) {
    // Kept at most half full, so that a probe ends soon.
    if (2 * (count() + 1) > static_cast<int64_t>(slots_.size()) && !grow_slots()) return -1;
    const size_t mask = slots_.size() - 1;
    size_t at = point_hash(x, y, z) & mask;
    for (; slots_[at]; at = (at + 1) & mask) {
        const float* p = coords_.data() + 3 * (slots_[at] - 1);
        if (p[0] == x && p[1] == y && p[2] == z) return slots_[at] - 1;
    }
    const float xyz[3] = {x, y, z};
    if (!coords_.append(xyz, 3)) return -1;
    slots_[at] = count();
    return count() - 1;
}

ArrBlock<float> point_tree::take_coords() {
    slots_.clear();
    return coords_.take();
}
