// Vertex normals of structured mesh rows: the interior rows from their two neighbours, the edge
// rows from their one neighbour (the top row with its sign turned, so that a surface keeps one
// side up from its bottom edge to its top edge), one-sided differences at the row ends, and
// (0, 0, 1) wherever no normal can be formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "src/gd/convert/gd_mesh.h"

namespace {

using MeshVec = std::array<float, 3>;

// Row j of a 3 x 3 grid x = i, y = j, z = f(i, j): 9 floats.
template <typename F>
std::vector<float> mesh_grid_row(int j, F f) {
    std::vector<float> r;
    for (int i = 0; i < 3; ++i) {
        r.push_back(static_cast<float>(i));
        r.push_back(static_cast<float>(j));
        r.push_back(f(i, j));
    }
    return r;
}

MeshVec mesh_unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

void mesh_expect_normals(const std::vector<float>& got, const std::vector<MeshVec>& want,
                         const char* what) {
    ASSERT_EQ(got.size(), 3 * want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[3 * i + c], want[i][c], 1e-5) << what << ", node " << i << "." << c;
}

TEST(MeshNormals, InteriorRowsUseCentralDifferencesAndTheEndsOneSided) {
    // z = x^2: along the row the central difference at i = 1 is (2, 0, 4), at the ends the
    // one-sided (1, 0, 1) and (1, 0, 3); across the rows (0, 2, 0).
    auto f = [](int i, int) { return static_cast<float>(i * i); };
    const auto below = mesh_grid_row(0, f), row = mesh_grid_row(1, f), above = mesh_grid_row(2, f);
    std::vector<float> n(9);
    mesh_row_normals(below.data(), row.data(), above.data(), 3, 3, n.data());
    mesh_expect_normals(n, {mesh_unit(-1, 0, 1), mesh_unit(-2, 0, 1), mesh_unit(-3, 0, 1)},
                        "z = x^2");
}

TEST(MeshNormals, BothEdgesKeepTheInteriorsOrientation) {
    // A plane tilted about y (z = x) has the normal (-1, 0, 1)/sqrt 2 everywhere.
    auto f = [](int i, int) { return static_cast<float>(i); };
    const auto r0 = mesh_grid_row(0, f), r1 = mesh_grid_row(1, f), r2 = mesh_grid_row(2, f);
    const MeshVec up = mesh_unit(-1, 0, 1);
    const MeshVec down = mesh_unit(1, 0, -1);
    struct Case {
        const char* what;
        std::vector<float> normals;
        MeshVec want;
    };
    std::vector<Case> cases;
    std::vector<float> n(9);
    mesh_edge_normals(r0.data(), r1.data(), 3, 3, n.data(), 0);
    cases.push_back({"bottom edge", n, up});
    mesh_row_normals(r0.data(), r1.data(), r2.data(), 3, 3, n.data());
    cases.push_back({"interior row", n, up});
    mesh_edge_normals(r2.data(), r1.data(), 3, 3, n.data(), 1);
    cases.push_back({"top edge, turned", n, up});
    // Unturned, the top edge would face the other way: its neighbour lies below it.
    mesh_edge_normals(r2.data(), r1.data(), 3, 3, n.data(), 0);
    cases.push_back({"top edge, unturned", n, down});
    for (const Case& c : cases) mesh_expect_normals(c.normals, {c.want, c.want, c.want}, c.what);
}

TEST(MeshNormals, WhereNoNormalCanBeFormedItPointsUpTheZAxis) {
    auto flat = [](int, int) { return 0.0f; };
    const auto r0 = mesh_grid_row(0, flat), r1 = mesh_grid_row(1, flat);
    const MeshVec z{0, 0, 1};
    std::vector<float> n(9, -7.0f);

    // Fewer than three coordinates: every normal is (0, 0, 1), whatever the rows hold.
    mesh_row_normals(r0.data(), r1.data(), r0.data(), 3, 2, n.data());
    mesh_expect_normals(n, {z, z, z}, "nspace 2");
    std::fill(n.begin(), n.end(), -7.0f);
    mesh_edge_normals(r0.data(), r1.data(), 3, 1, n.data(), 1);
    mesh_expect_normals(n, {z, z, z}, "nspace 1");

    // A corner whose neighbours coincide with it has no area: (0, 0, 1) there only.
    auto pinched = r0;
    pinched[3] = pinched[0];  // node 1 of the row on top of node 0
    pinched[4] = pinched[1];
    auto pinched_next = r1;
    pinched_next[0] = pinched[0];  // node 0 of the next row on top of it too
    pinched_next[1] = pinched[1];
    mesh_edge_normals(pinched.data(), pinched_next.data(), 3, 3, n.data(), 0);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 0.0f);
    EXPECT_FLOAT_EQ(n[2], 1.0f);

    // A single column: nothing along the row.
    std::vector<float> one(3, -7.0f);
    mesh_row_normals(r0.data(), r0.data(), r1.data(), 1, 3, one.data());
    mesh_expect_normals(one, {z}, "one node a row");
}

}  // namespace
