// Unstructured fields: the vertex normals of their surface cells.
#include <cmath>
#include <cstdint>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/util_type.h"
#include "src/gd/gd_convert.h"
#include "src/gd/gd_polyh.h"

namespace {

constexpr char kGenNorms[] = "GDpolyh_gen_norms";

// The sub-triangles whose summed cross products give a cell's normal, as node positions in the
// cell; second-order cells use their corner and mid-edge triangles so that a curved cell tilts
// its normal the way its shape does.
struct PolyhTriangles {
    int count;
    int tri[6][3];
};

const PolyhTriangles* polyh_triangles_of(int nodes_per_cell) {
    static const PolyhTriangles tri3 = {1, {{0, 1, 2}}};
    static const PolyhTriangles quad4 = {2, {{0, 1, 2}, {1, 2, 3}}};
    static const PolyhTriangles tri6 = {4, {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}}};
    static const PolyhTriangles quad8 = {
        6, {{0, 4, 7}, {1, 5, 4}, {2, 6, 5}, {3, 7, 6}, {4, 5, 7}, {6, 7, 5}}};
    switch (nodes_per_cell) {
    case 3:
        return &tri3;
    case 4:
        return &quad4;
    case 6:
        return &tri6;
    case 8:
        return &quad8;
    default:
        return nullptr;
    }
}

}  // namespace

void GDpolyh_normalize(int64_t n, float* v) {
    // The platform's count is an int: large meshes go in slices.
    constexpr int64_t kSlice = int64_t{1} << 28;
    for (int64_t done = 0; v && done < n; done += kSlice) {
        const int64_t k = n - done < kSlice ? n - done : kSlice;
        MATnormalize_vecs(static_cast<int>(k), v + 3 * done);
    }
}

void GDpolyh_gen_norms(int nodes_per_cell, int64_t ncells, const int64_t* conn, int64_t nverts,
                       const float* coords, int nspace, float* normals, int normalise) {
    // The sums are the caller's: without an array there is nothing to add to.
    if (!normals || nverts <= 0) return;
    if (nspace != 3) {
        for (int64_t v = 0; v < nverts; ++v) {
            normals[3 * v] = 0.0f;
            normals[3 * v + 1] = 0.0f;
            normals[3 * v + 2] = 1.0f;
        }
        return;
    }
    if (ncells > 0 && (!conn || !coords)) return;
    const PolyhTriangles* tris = polyh_triangles_of(nodes_per_cell);
    if (!tris) {
        if (ncells > 0) ERRerror(kGenNorms, 0, ERR_ERROR, "Unknown number of nodes per cell");
        return;
    }
    if (ncells > 0 &&
        UTILcheck_list(conn, ncells * nodes_per_cell, 0, nverts - 1) != 1) {
        ERRerror(kGenNorms, 0, ERR_ERROR, "Cell connectivity values out of range");
        return;
    }
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* cell = conn + c * nodes_per_cell;
        double n[3] = {0, 0, 0};
        for (int t = 0; t < tris->count; ++t) {
            const float* a = coords + 3 * cell[tris->tri[t][0]];
            const float* b = coords + 3 * cell[tris->tri[t][1]];
            const float* d = coords + 3 * cell[tris->tri[t][2]];
            const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
            const double w[3] = {double(d[0]) - a[0], double(d[1]) - a[1], double(d[2]) - a[2]};
            n[0] += u[1] * w[2] - u[2] * w[1];
            n[1] += u[2] * w[0] - u[0] * w[2];
            n[2] += u[0] * w[1] - u[1] * w[0];
        }
        // A degenerate cell has no direction to give its nodes.
        if (std::fabs(n[0]) <= 1e-10 && std::fabs(n[1]) <= 1e-10 && std::fabs(n[2]) <= 1e-10)
            continue;
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float unit[3] = {static_cast<float>(n[0] / len), static_cast<float>(n[1] / len),
                               static_cast<float>(n[2] / len)};
        for (int k = 0; k < nodes_per_cell; ++k) {
            float* out = normals + 3 * cell[k];
            out[0] += unit[0];
            out[1] += unit[1];
            out[2] += unit[2];
        }
    }
    if (normalise) GDpolyh_normalize(nverts, normals);
}
