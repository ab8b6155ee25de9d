// Shared pieces of the tests of the plane and box filters: the object definitions of the group,
// plane objects placed by a transform, and structured fields of the three kinds.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace kt_planes_test {

using namespace kt_modules_test;

class PlanesTest : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_planes.v"}));
    }
};

// The V text of a plane object: a 2 x 2 uniform mesh in the plane z = 0 of its own space, placed
// by the row-vector matrix m (translation in its last row).
inline std::string plane_text(const std::string& name, const std::vector<float>& m) {
    std::ostringstream s;
    s << "Mesh_Unif " << name
      << " { ndim = 2; dims = {2, 2}; nspace = 3; points = {-1, -1, 0, 1, 1, 0}; xform { mat = {";
    for (size_t i = 0; i < m.size(); ++i) s << (i ? ", " : "") << m[i];
    s << "}; }; };";
    return s.str();
}

// The identity with (x, y, z) in the translation row.
inline std::vector<float> moved(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// A structured field of the grid: explicit coordinates (grid type 0) or rectilinear lines.
inline OMobj_id struct_field(const char* name, const Grid& g, const std::vector<NodeComp>& comps,
                             bool rectilinear) {
    OMobj_id f =
        FLDcreate(OMinst_obj, rectilinear ? "Mesh_Rect Node_Data" : "Mesh_Struct Node_Data", name);
    const int nsp = g.n[2] > 1 ? 3 : 2;
    EXPECT_EQ(FLDset_nspace(f, nsp), 1);
    EXPECT_EQ(FLDset_ndim(f, nsp), 1);
    const int64_t dims[3] = {g.n[0], g.n[1], g.n[2]};
    EXPECT_EQ(FLDset_dims(f, dims), 1);
    std::vector<float> xyz;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                // Squared spacing along x, so that the lines are not evenly spaced.
                xyz.push_back(g.o[0] + g.h * static_cast<float>(i * i));
                xyz.push_back(g.o[1] + g.h * static_cast<float>(j));
                if (nsp == 3) xyz.push_back(g.o[2] + g.h * static_cast<float>(k));
            }
    if (rectilinear) {
        std::vector<float> pts;
        for (int a = 0; a < nsp; ++a)
            for (int i = 0; i < g.n[a]; ++i)
                for (int b = 0; b < nsp; ++b) {
                    const float t = static_cast<float>(b == 0 ? i * i : i);
                    pts.push_back(g.o[b] + (b == a ? g.h * t : 0.0f));
                }
        EXPECT_EQ(FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0), 1);
    } else {
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    }
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    set_node_comps(f, xyz, nsp, comps);
    return f;
}

}  // namespace kt_planes_test
