// The point cells that make a colour map's points pickable: one per node, in node order, kept in
// step with the node count on every mesh that has them or has no cells at all.
#include "platform/fld/fld.h"
#include "src/cmap/cmap_util.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;

class PointCellsTest : public CmapTest {
  protected:
    // The connectivity of cell set `set` of the mesh, or {-1} when its cell count disagrees.
    std::vector<double> cells(const std::string& mesh, int set) {
        const std::string p = mesh + ".cell_set[" + std::to_string(set) + "]";
        const int ncells = integer(p + ".ncells", -1);
        const int nodes = integer(p + ".cell_nnodes", -1);
        std::vector<double> conn = array(p + ".node_connect_list");
        if (ncells < 0 || static_cast<int>(conn.size()) != ncells * nodes) return {-1};
        return conn;
    }
};

TEST_F(PointCellsTest, CellsFollowTheNodes) {
    struct Case {
        const char* what;
        std::string setup;  // V text making "m" (and changing it)
        bool cells_kept;
        int sets;  // cell sets of m afterwards
        int set;   // the one to look at
        std::vector<double> cells;
        int cell_type;
    };
    const Case cases[] = {
        {"a colour map", "CMAP_EDTR.ColorMapMesh m { nnodes = 3; };", true, 1, 0, {0, 1, 2}, 1},
        {"a colour map without points", "CMAP_EDTR.ColorMapMesh m { nnodes = 0; };", true, 1, 0, {}, 1},
        {"a mesh without cell sets gets point cells", "Mesh m { nspace = 2; nnodes = 2; };", true, 1, 0, {0, 1}, 1},
        {"a mesh of triangles is left as it is",
         "Mesh m { nspace = 2; nnodes = 4; ncell_sets = 1; cell_set[0] { cell_nnodes = 3; cell_type = 4; "
         "ncells = 1; node_connect_list = {0, 1, 2}; }; };",
         false, 1, 0, {0, 1, 2}, 4},
        {"a point set after a set of triangles",
         "Mesh m { nspace = 2; nnodes = 3; ncell_sets = 2; cell_set[0] { cell_nnodes = 3; cell_type = 4; "
         "ncells = 1; node_connect_list = {0, 1, 2}; }; cell_set[1] { cell_nnodes = 1; cell_type = 1; }; };",
         true, 2, 1, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        kt_test::destroyInstances();
        ASSERT_TRUE(parse(c.setup)) << c.what;
        EXPECT_EQ(kt_cmap::set_point_cells(obj("m")), c.cells_kept) << c.what;
        EXPECT_EQ(integer("m.ncell_sets"), c.sets) << c.what;
        EXPECT_EQ(cells("m", c.set), c.cells) << c.what;
        EXPECT_EQ(integer("m.cell_set[" + std::to_string(c.set) + "].cell_type"), c.cell_type) << c.what;
    }
}

TEST_F(PointCellsTest, FewerAndMoreNodes) {
    ASSERT_TRUE(parse("CMAP_EDTR.ColorMapMesh m { nnodes = 4; };"));
    for (int n : {4, 1, 0, 6}) {
        ASSERT_TRUE(parse("m.nnodes = " + std::to_string(n) + ";"));
        EXPECT_TRUE(kt_cmap::set_point_cells(obj("m"))) << n;
        std::vector<double> want;
        for (int i = 0; i < n; ++i) want.push_back(i);
        EXPECT_EQ(cells("m", 0), want) << n;
    }
}

TEST_F(PointCellsTest, AGroupThatIsNoMeshGetsNoCells) {
    ASSERT_TRUE(parse("group g { long nnodes = 2; };"));
    EXPECT_FALSE(kt_cmap::set_point_cells(obj("g")));
    EXPECT_FALSE(has_value("g.ncell_sets"));
    EXPECT_FALSE(kt_cmap::set_point_cells(OMnull_obj));
}

}  // namespace
