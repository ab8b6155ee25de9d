// Vertex normals of structured mesh rows: central differences along the row and across the
// rows, one-sided at the borders, crossed and normalised.
#include <cmath>

#include "src/gd/convert/gd_mesh.h"

namespace {

void mesh_normal_up(float* n) {
    n[0] = 0.0f;
    n[1] = 0.0f;
    n[2] = 1.0f;
}

void mesh_fill_up(float* out, int64_t count) {
    for (int64_t i = 0; i < count; ++i) mesh_normal_up(out + 3 * i);
}

// The difference along the row at node i (one-sided at both ends; 0 for a single node).
void mesh_along_row(const float* row, int64_t count, int64_t i, float* d) {
    const int64_t lo = i > 0 ? i - 1 : i;
    const int64_t hi = i + 1 < count ? i + 1 : i;
    for (int c = 0; c < 3; ++c) d[c] = row[3 * hi + c] - row[3 * lo + c];
}

// a x b, normalised; (0, 0, 1) when it vanishes. flip negates it.
void mesh_cross_unit(const float* a, const float* b, bool flip, float* n) {
    const double x = double(a[1]) * b[2] - double(a[2]) * b[1];
    const double y = double(a[2]) * b[0] - double(a[0]) * b[2];
    const double z = double(a[0]) * b[1] - double(a[1]) * b[0];
    const double len = std::sqrt(x * x + y * y + z * z);
    if (!(len > 0.0) || !std::isfinite(len)) {
        mesh_normal_up(n);
        return;
    }
    const double s = (flip ? -1.0 : 1.0) / len;
    n[0] = static_cast<float>(x * s);
    n[1] = static_cast<float>(y * s);
    n[2] = static_cast<float>(z * s);
}

}  // namespace

void mesh_row_normals(const float* below, const float* row, const float* above, int64_t count,
                      int nspace, float* out) {
    if (!out || count <= 0) return;
    if (nspace != 3 || !below || !row || !above) {
        mesh_fill_up(out, count);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        float di[3];
        float dj[3];
        mesh_along_row(row, count, i, di);
        for (int c = 0; c < 3; ++c) dj[c] = above[3 * i + c] - below[3 * i + c];
        mesh_cross_unit(di, dj, false, out + 3 * i);
    }
}

void mesh_edge_normals(const float* row, const float* neighbour, int64_t count, int nspace,
                       float* out, int flip) {
    if (!out || count <= 0) return;
    if (nspace != 3 || !row || !neighbour) {
        mesh_fill_up(out, count);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        float di[3];
        float dj[3];
        mesh_along_row(row, count, i, di);
        for (int c = 0; c < 3; ++c) dj[c] = neighbour[3 * i + c] - row[3 * i + c];
        mesh_cross_unit(di, dj, flip != 0, out + 3 * i);
    }
}
