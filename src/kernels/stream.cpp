// Streamline tracing. A step moves the point by 0.7 / nseg of the smallest extent of a cell it
// enters, and inside a cell it is adapted so that it moves by about 1 / nseg in the cell's local
// coordinates, which keeps the line's resolution the same whatever the scale of the mesh.
// Positions, velocities and slopes are single precision, the step double; where a rounding is
// spelt out below it is the one the lines have always had, so that lines drawn from stored
// networks do not move.
#include "src/kernels/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"

namespace {

constexpr const char* kStreamNoMethod = "UTILfind_cell: unable to find interp_cell function\n";
// A cell with no extent on its first axis starts the search for the smallest extent here.
constexpr float kNoExtent = 1e10f;

struct Methods {
    mesh_slot::find_cell::type find_cell = nullptr;
    mesh_slot::interp_data::type interp_data = nullptr;
    mesh_slot::cell_extent::type cell_extent = nullptr;
};

Methods methods_of(const mesh_info* mi) {
    Methods m;
    if (mi && mi->methods) {
        m.find_cell = mi->methods->find_cell;
        m.interp_data = mi->methods->interp_data;
        m.cell_extent = mi->methods->cell_extent;
    }
    return m;
}

// The velocity at a stage position: it must lie in a cell whose nodes give a value.
bool stage_velocity(const Methods& m, mesh_info* mi, void* table, const void* data, int32_t type,
                    int32_t veclen, int32_t null_flag, const void* null_value, const float* q,
                    float* k) {
    int64_t cell = -1;
    float rst[3] = {0, 0, 0};
    if (m.find_cell(mi, static_cast<block_table*>(table), q, &cell, rst) != 1) return false;
    return m.interp_data(mi, cell, veclen, data, type, null_flag, null_value, 1, rst, k) != 0;
}

// The smallest non-zero extent of a cell over the space's axes, or kNoExtent's start when the
// first axis has none.
float smallest_extent(const float* lo, const float* hi, int nspace) {
    float e = hi[0] - lo[0];
    if (e == 0.0f) e = kNoExtent;
    for (int a = 1; a < nspace; ++a) {
        const float d = hi[a] - lo[a];
        if (d != 0.0f && d < e) e = d;
    }
    return e;
}

float speed_of(const float* v, int veclen) {
    float s = 0.0f;
    for (int c = 0; c < veclen; ++c) s += v[c] * v[c];
    return std::sqrt(s);
}

}  // namespace

int UTILintegrate(mesh_info* mi, void* table, const void* data, int32_t type, int32_t veclen,
                  int32_t null_flag, const void* null_value, double h, int32_t order,
                  const float* p, float* new_point, const float* k1, float* slope) {
    const Methods m = methods_of(mi);
    if (!m.find_cell || !m.interp_data) {
        ERRprint(2, "%s", kStreamNoMethod);
        return 0;
    }
    if (veclen > 3) {
        ERRprint(2, "UTILintegrate: veclen is greater than 3\n");
        return 0;
    }
    if (mi->nspace > 3) {
        ERRprint(2, "UTILintegrate: nspace is greater than 3\n");
        return 0;
    }
    const int vl = std::max(veclen, 0);
    float k2[3] = {0, 0, 0}, k3[3] = {0, 0, 0}, k4[3] = {0, 0, 0};
    std::fill(slope, slope + vl, 0.0f);
    if (order < 1 || order > 4) {
        ERRprint(2, "UTILintegrate: unknown integration order\n");
        return 0;
    }
    // Components beyond the velocity's stay where the start point has them: a two-component
    // velocity in a three-dimensional mesh keeps the line in its plane.
    const int nm = std::clamp(std::min(mi->nspace, veclen), 0, 3);
    float q[3] = {p[0], p[1], p[2]};
    auto at = [&](float* k) {
        return stage_velocity(m, mi, table, data, type, veclen, null_flag, null_value, q, k);
    };
    // The fractional steps are rounded once; a position with one of them is formed in single
    // precision.
    const auto half = static_cast<float>(0.5 * h);
    switch (order) {
        case 1:
            std::copy(k1, k1 + vl, slope);
            break;
        case 2: {
            const auto f = static_cast<float>(0.75 * h);
            for (int c = 0; c < nm; ++c) q[c] = p[c] + f * k1[c];
            if (!at(k2)) return 0;
            for (int c = 0; c < vl; ++c)
                slope[c] = static_cast<float>(1.0 / 3.0 * k1[c] + 2.0 / 3.0 * k2[c]);
            break;
        }
        case 3: {
            const auto twice = static_cast<float>(2.0 * h);
            for (int c = 0; c < nm; ++c) q[c] = p[c] + half * k1[c];
            if (!at(k2)) return 0;
            for (int c = 0; c < nm; ++c) {
                const float t = p[c] + twice * k2[c];
                q[c] = static_cast<float>(static_cast<double>(t) - h * k1[c]);
            }
            if (!at(k3)) return 0;
            for (int c = 0; c < vl; ++c) {
                const float mid = 4.0f * k2[c];
                slope[c] = static_cast<float>(
                    (static_cast<double>(k1[c]) + mid + static_cast<double>(k3[c])) * (1.0 / 6.0));
            }
            break;
        }
        default: {
            for (int c = 0; c < nm; ++c) q[c] = p[c] + half * k1[c];
            if (!at(k2)) return 0;
            for (int c = 0; c < nm; ++c) q[c] = p[c] + half * k2[c];
            if (!at(k3)) return 0;
            for (int c = 0; c < nm; ++c)
                q[c] = static_cast<float>(static_cast<double>(p[c]) + h * k3[c]);
            if (!at(k4)) return 0;
            for (int c = 0; c < vl; ++c) {
                const float mid = 2.0f * (k2[c] + k3[c]);
                slope[c] = static_cast<float>(
                    (static_cast<double>(k1[c]) + mid + static_cast<double>(k4[c])) * (1.0 / 6.0));
            }
            break;
        }
    }
    for (int c = 0; c < 3; ++c)
        new_point[c] = c < nm ? static_cast<float>(static_cast<double>(p[c]) + h * slope[c]) : p[c];
    return 1;
}

int UTILstreamline(mesh_info* mi, void* table, const void* data, int32_t type, int32_t veclen,
                   int32_t null_flag, const void* null_value, int32_t order, int32_t direction,
                   int32_t nseg, double min_vel, const float* seed, int32_t max_points,
                   int32_t* npoints, float* coords, float* velocities, int32_t ribbons,
                   int64_t* cells, float* local_coords, float* speeds, float* steps,
                   float* next_point) {
    *npoints = 0;
    const Methods m = methods_of(mi);
    if (!m.find_cell || !m.cell_extent || !m.interp_data) {
        ERRprint(2, "%s", kStreamNoMethod);
        return 0;
    }
    const int nspace = mi->nspace;
    // A point has three coordinates: a wider space cannot be traced (the integration step
    // says so, once per seed, as it does for a velocity of more than three components).
    if (nspace > 3) {
        ERRprint(2, "UTILintegrate: nspace is greater than 3\n");
        return 1;
    }
    if (nspace < 1) return 1;
    float point[3] = {0, 0, 0};
    for (int a = 0; a < nspace; ++a) point[a] = seed[a];
    // Without components no velocity can be stored: the line has no point.
    if (max_points <= 0 || veclen < 1) return 1;

    float scratch[3];
    float* next = next_point ? next_point : scratch;
    float slope[3];
    int64_t prev_cell = -1;
    float prev_rst[3] = {0, 0, 0};
    double h = 0.0;
    int32_t n = 0;
    for (;;) {
        int64_t cell = -1;
        float rst[3] = {0, 0, 0};
        if (m.find_cell(mi, static_cast<block_table*>(table), point, &cell, rst) != 1) break;
        // The velocity goes straight into the line's own slot, which has room for any number of
        // components; a point that is not kept leaves it behind the line's end.
        float* v = velocities + static_cast<int64_t>(n) * veclen;
        if (m.interp_data(mi, cell, veclen, data, type, null_flag, null_value, 1, rst, v) != 1)
            break;
        const float speed = speed_of(v, veclen);
        if (static_cast<double>(speed) < min_vel || speed == 0.0f) break;
        // A velocity that is not a number (or infinite) gives no step to take.
        if (!std::isfinite(speed)) break;

        if (cell != prev_cell) {
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            if (m.cell_extent(mi, cell, lo, hi) != 1) break;
            const float e = smallest_extent(lo, hi, nspace);
            h = static_cast<double>(e) * static_cast<double>(direction) * 0.7 /
                static_cast<double>(static_cast<float>(nseg) * speed);
        } else {
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) d2 += (rst[a] - prev_rst[a]) * (rst[a] - prev_rst[a]);
            const auto r = static_cast<float>(std::sqrt(static_cast<double>(d2)) * nseg);
            if (static_cast<double>(r) < 0.01)
                h *= 10.0;
            else if (static_cast<double>(r) < 0.7 || r > 2.0f)
                h *= static_cast<double>(1.0f / r);
        }
        if (ribbons) {
            cells[n] = cell;
            std::copy(rst, rst + 3, local_coords + 3 * static_cast<int64_t>(n));
            speeds[n] = speed;
            steps[n] = static_cast<float>(h);
        }
        std::copy(rst, rst + 3, prev_rst);
        prev_cell = cell;
        std::copy(point, point + nspace, coords + static_cast<int64_t>(n) * nspace);
        *npoints = ++n;

        if (!UTILintegrate(mi, table, data, type, veclen, null_flag, null_value, h, order, point,
                           next, v, slope))
            break;
        std::copy(next, next + nspace, point);
        if (n >= max_points) break;
    }
    return 1;
}
