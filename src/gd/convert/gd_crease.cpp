// Creases of made vertex normals: a node's mean over every face that uses it rounds the edges
// of a box and merges the faces of a tetrahedron. Where the faces around a node part by more
// than the crease angle, each corner of a face takes the mean of those faces alone that lie
// within the angle of its own (each by its angle at the node); the nodes stay as they are, so colours, values and picks still
// follow them, and only the drawn corners differ.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

#include "platform/base/thread_pool.h"
#include "src/gd/convert/gd_polyh.h"

namespace {

thread_local const GDcrease* active_crease = nullptr;

// Cells per stretch on the pool; a surface below four stretches is walked on this thread.
constexpr int64_t kCreaseStretch = int64_t{1} << 14;

template <typename Body>
void crease_cells(int64_t ncells, Body body) {
    if (ncells < 4 * kCreaseStretch || kt::thread_count() < 2) {
        body(int64_t{0}, ncells);
        return;
    }
    kt::parallel_for(int64_t{0}, ncells, kCreaseStretch,
                     [&](int64_t c0, int64_t c1, int) { body(c0, c1); });
}

}  // namespace

bool GDcrease_build(GDcrease* crease, const std::vector<GDcrease_cells>& sets, const float* coords,
                    const float* normals, int64_t nverts) {
    crease->first.clear();
    crease->creased.clear();
    crease->faces.clear();
    crease->angles.clear();
    crease->cos_angle = static_cast<float>(std::cos(kGDcrease_degrees * std::numbers::pi / 180.0));
    if (!coords || !normals || nverts <= 0) return true;
    // A node whose faces all lie within half the angle of its mean has every pair of them
    // within the angle: each of its corners would take the same mean of all, the node's own.
    const float cos_half =
        static_cast<float>(std::cos(kGDcrease_degrees * std::numbers::pi / 360.0));
    std::vector<uint8_t> rough;
    try {
        rough.assign(static_cast<size_t>(nverts), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::atomic<bool> any{false};
    for (const GDcrease_cells& s : sets) {
        crease_cells(s.ncells, [&](int64_t c0, int64_t c1) {
            bool found = false;
            for (int64_t c = c0; c < c1; ++c) {
                const int64_t* cell = s.conn + c * s.nodes;
                float own[3];
                const float* u = own;
                if (s.units) {
                    if (!s.have[c]) continue;
                    u = s.units + 3 * c;
                } else if (!GDpolyh_cell_normal(s.nodes, cell, coords, own)) {
                    continue;
                }
                for (int k = 0; k < s.nodes; ++k) {
                    const float* n = normals + 3 * cell[k];
                    if (u[0] * n[0] + u[1] * n[1] + u[2] * n[2] >= cos_half) continue;
                    // Stretches that share a node mark it alike.
                    std::atomic_ref<uint8_t>(rough[static_cast<size_t>(cell[k])])
                        .store(1, std::memory_order_relaxed);
                    found = true;
                }
            }
            if (found) any.store(true, std::memory_order_relaxed);
        });
    }
    if (!any.load()) return true;

    // The cells with a corner on a marked node, set by set in the order of the cells: few of
    // them, found on the pool, and walked in that order below.
    std::vector<std::vector<int64_t>> touching(sets.size());
    try {
        for (size_t i = 0; i < sets.size(); ++i) {
            const GDcrease_cells& s = sets[i];
            const int64_t nstretch = (s.ncells + kCreaseStretch - 1) / kCreaseStretch;
            std::vector<std::vector<int64_t>> parts(static_cast<size_t>(nstretch));
            std::atomic<bool> short_of_memory{false};
            auto find = [&](int64_t t) {
                std::vector<int64_t>& out = parts[static_cast<size_t>(t)];
                const int64_t c1 = std::min(s.ncells, (t + 1) * kCreaseStretch);
                try {
                    for (int64_t c = t * kCreaseStretch; c < c1; ++c) {
                        const int64_t* cell = s.conn + c * s.nodes;
                        for (int k = 0; k < s.nodes; ++k)
                            if (rough[static_cast<size_t>(cell[k])]) {
                                out.push_back(c);
                                break;
                            }
                    }
                } catch (const std::bad_alloc&) {
                    short_of_memory.store(true, std::memory_order_relaxed);
                }
            };
            if (s.ncells < 4 * kCreaseStretch || kt::thread_count() < 2) {
                for (int64_t t = 0; t < nstretch; ++t) find(t);
            } else {
                kt::parallel_for(int64_t{0}, nstretch, 1, [&](int64_t t0, int64_t t1, int) {
                    for (int64_t t = t0; t < t1; ++t) find(t);
                });
            }
            if (short_of_memory.load()) return false;
            for (const std::vector<int64_t>& part : parts)
                touching[i].insert(touching[i].end(), part.begin(), part.end());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    // The unit normals of the faces around each marked node, in the order of the cells.
    std::vector<int64_t> first;
    try {
        first.assign(static_cast<size_t>(nverts) + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < sets.size(); ++i)
        for (const int64_t c : touching[i]) {
            const GDcrease_cells& s = sets[i];
            const int64_t* cell = s.conn + c * s.nodes;
            for (int k = 0; k < s.nodes; ++k)
                if (rough[static_cast<size_t>(cell[k])]) ++first[static_cast<size_t>(cell[k]) + 1];
        }
    for (int64_t i = 0; i < nverts; ++i) first[i + 1] += first[i];
    std::vector<float> faces, angles;
    std::vector<int64_t> fill;
    try {
        faces.resize(static_cast<size_t>(3 * first[nverts]));
        angles.resize(static_cast<size_t>(first[nverts]));
        fill.assign(first.begin(), first.end() - 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < sets.size(); ++i)
        for (const int64_t c : touching[i]) {
            const GDcrease_cells& s = sets[i];
            const int64_t* cell = s.conn + c * s.nodes;
            float own[3];
            const float* u = own;
            bool have = false;
            if (s.units) {
                if (!s.have[c]) continue;
                u = s.units + 3 * c;
                have = true;
            }
            for (int k = 0; k < s.nodes; ++k) {
                const auto node = static_cast<size_t>(cell[k]);
                if (!rough[node]) continue;
                if (!have && !(have = GDpolyh_cell_normal(s.nodes, cell, coords, own))) break;
                angles[static_cast<size_t>(fill[node])] =
                    s.angles ? s.angles[c * s.nodes + k]
                             : GDpolyh_corner_angle(s.nodes, cell, coords, k);
                float* out = faces.data() + 3 * fill[node]++;
                out[0] = u[0];
                out[1] = u[1];
                out[2] = u[2];
            }
        }
    // Degenerate cells took the room they were counted for without filling it: close the gaps.
    std::vector<uint8_t> creased;
    try {
        creased.assign(static_cast<size_t>(nverts), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t at = 0;
    for (int64_t i = 0; i < nverts; ++i) {
        const int64_t begin = first[i], end = fill[i];
        creased[static_cast<size_t>(i)] = end > begin;
        first[i] = at;
        for (int64_t j = begin; j < end; ++j, ++at) {
            for (int e = 0; e < 3; ++e) faces[3 * at + e] = faces[3 * j + e];
            angles[at] = angles[j];
        }
    }
    first[nverts] = at;
    faces.resize(static_cast<size_t>(3 * at));
    angles.resize(static_cast<size_t>(at));
    crease->first = std::move(first);
    crease->creased = std::move(creased);
    crease->faces = std::move(faces);
    crease->angles = std::move(angles);
    return true;
}

bool GDcrease_corner(const GDcrease& crease, const float u[3], int64_t node, float out[3]) {
    if (!GDcrease_at(crease, node)) return false;
    const int64_t begin = crease.first[node], end = crease.first[node + 1];
    double sum[3] = {0, 0, 0};
    for (int64_t j = begin; j < end; ++j) {
        const float* f = crease.faces.data() + 3 * j;
        if (u[0] * f[0] + u[1] * f[1] + u[2] * f[2] < crease.cos_angle) continue;
        // By the face's angle at the node, as the node's own normal is summed.
        const double w = crease.angles[static_cast<size_t>(j)];
        sum[0] += w * f[0];
        sum[1] += w * f[1];
        sum[2] += w * f[2];
    }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // A face the node's list does not hold (a polygon's triangle) and no face near it: its own.
    if (!(len > 1e-12)) {
        out[0] = u[0];
        out[1] = u[1];
        out[2] = u[2];
        return true;
    }
    for (int e = 0; e < 3; ++e) out[e] = static_cast<float>(sum[e] / len);
    return true;
}

const GDcrease* GDcrease_of(const GDgeom* source) {
    const GDcrease* c = active_crease;
    return c && c->source == source && !c->first.empty() ? c : nullptr;
}

GDcrease_scope::GDcrease_scope(const GDcrease* crease) : previous_(active_crease) {
    active_crease = crease;
}

GDcrease_scope::~GDcrease_scope() {
    active_crease = previous_;
}
