// Fields of every structured mesh kind for the threaded module tests: the nodes of a Grid as a
// structured field with stored coordinates (slightly bent, so that no cell is a box), as a
// rectilinear field, or as a uniform one.
#pragma once

#include <cmath>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace kt_modules_test {

enum class MtKind { kCells, kStruct, kRect, kUnif };

inline const char* mt_kind_name(MtKind k) {
    switch (k) {
        case MtKind::kCells: return "cell sets";
        case MtKind::kStruct: return "structured";
        case MtKind::kRect: return "rectilinear";
        default: return "uniform";
    }
}

inline OMobj_id mt_field(const char* name, MtKind kind, const Grid& g,
                         const std::vector<NodeComp>& comps) {
    if (kind == MtKind::kCells) return grid_field(name, g, comps);
    if (kind == MtKind::kUnif) return uniform_field(name, g, comps);
    const bool vol = g.n[2] > 1;
    const int nsp = vol ? 3 : 2;
    OMobj_id f = FLDcreate(OMinst_obj, kind == MtKind::kStruct ? "Field_Struct" : "Field_Rect", name);
    EXPECT_EQ(FLDset_nspace(f, nsp), 1);
    EXPECT_EQ(FLDset_ndim(f, nsp), 1);
    const int64_t dims[3] = {g.n[0], g.n[1], g.n[2]};
    EXPECT_EQ(FLDset_dims(f, dims), 1);
    std::vector<float> xyz;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                float p[3] = {g.o[0] + g.h * static_cast<float>(i),
                              g.o[1] + g.h * static_cast<float>(j),
                              g.o[2] + g.h * static_cast<float>(k)};
                if (kind == MtKind::kStruct) p[0] += 0.03f * g.h * std::sin(float(j + 2 * k));
                for (int a = 0; a < nsp; ++a) xyz.push_back(p[a]);
            }
    if (kind == MtKind::kStruct) {
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    } else {
        // Per axis, the node coordinates along it.
        std::vector<float> points;
        for (int a = 0; a < nsp; ++a)
            for (int i = 0; i < g.n[a]; ++i)
                for (int b = 0; b < nsp; ++b)
                    points.push_back(b == a ? g.o[a] + g.h * static_cast<float>(i) : g.o[b]);
        EXPECT_EQ(FLDset_points(f, points.data(), static_cast<int64_t>(points.size()), 0), 1);
    }
    set_node_comps(f, xyz, nsp, comps);
    return f;
}

}  // namespace kt_modules_test
