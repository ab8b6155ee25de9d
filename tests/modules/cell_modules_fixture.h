// Shared pieces of the tests of the cell and slice modules: their object definitions loaded
// beside the others, fields of explicit cell sets, and structured fields of the three kinds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace kt_cell_modules_test {

using namespace kt_modules_test;

// A cell set given in full: its type, its connect list (or poly connect list) and, for polygon
// sets, the node count of each polygon; cell data as one value per cell per component.
struct CellSetSpec {
    CellSetSpec(std::string t, std::vector<int64_t> c) : type(std::move(t)), connect(std::move(c)) {}
    std::string type;
    std::vector<int64_t> connect;
    std::vector<int32_t> poly_nnodes;  // polygon sets only
    int64_t npolys = 0;                // poly sets: the number of polys
    std::vector<std::vector<double>> cell_data;
    int cell_type = DTYPE_FLOAT;
    int cell_veclen = 1;
};

// A field of explicit nodes (nspace coordinates each) and cell sets, with the node components.
inline OMobj_id cell_set_field(const char* name, int nspace, const std::vector<float>& xyz,
                            const std::vector<CellSetSpec>& sets,
                            const std::vector<NodeComp>& comps = {}) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    const int64_t nnodes = static_cast<int64_t>(xyz.size()) / nspace;
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, nnodes), 1);
    if (nnodes > 0) {
        EXPECT_EQ(FLDset_coord(f, const_cast<float*>(xyz.data()),
                               static_cast<int64_t>(xyz.size()), 0),
                  1);
        set_node_comps(f, xyz, nspace, comps);
    }
    for (size_t s = 0; s < sets.size(); ++s) {
        const CellSetSpec& spec = sets[s];
        EXPECT_EQ(FLDadd_cell_set(f, spec.type.c_str()), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
        int poly = 0;
        FLDget_poly_flag(set, &poly);
        int64_t ncells = 0;
        if (poly) {
            EXPECT_EQ(FLDset_npolys(set, static_cast<int>(spec.npolys)), 1);
            ncells = spec.npolys;
            if (!spec.poly_nnodes.empty()) {
                std::vector<int32_t> counts = spec.poly_nnodes;
                EXPECT_EQ(FLDset_poly_nnodes(set, counts.data(),
                                             static_cast<int64_t>(counts.size()), 0),
                          1);
            }
            std::vector<int64_t> c = spec.connect;
            EXPECT_EQ(FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        } else {
            int per = 0;
            EXPECT_EQ(FLDget_cell_set_nnodes(set, &per), 1);
            ncells = static_cast<int64_t>(spec.connect.size()) / per;
            EXPECT_EQ(FLDset_ncells(set, ncells), 1);
            std::vector<int64_t> c = spec.connect;
            EXPECT_EQ(FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        }
        if (spec.cell_data.empty()) continue;
        EXPECT_EQ(FLDset_cell_data_ncomp(set, static_cast<int>(spec.cell_data.size())), 1);
        for (size_t c = 0; c < spec.cell_data.size(); ++c) {
            const int ci = static_cast<int>(c);
            EXPECT_EQ(FLDset_cell_data_comp(set, ci, spec.cell_veclen,
                                            ("c" + std::to_string(c)).c_str(), "cu"),
                      1);
            int type = spec.cell_type;
            void* v = nullptr;
            int64_t size = 0;
            EXPECT_EQ(FLDget_cell_data_v(set, ci, &type, &v, &size, OM_GET_ARRAY_WR), 1);
            const int es = DTYPEtype_size_of(spec.cell_type);
            for (size_t k = 0; k < spec.cell_data[c].size() && static_cast<int64_t>(k) < size; ++k)
                UTILdouble_to_type(static_cast<char*>(v) + static_cast<int64_t>(k) * es,
                                   spec.cell_data[c][k], spec.cell_type);
            ARRfree_f(v);
        }
        (void)ncells;
    }
    return f;
}

// The eight corners of the unit cube at (x0, 0, 0), in the order of the grid's node numbering
// (x fastest), and the hexahedron over them in the cell library's corner order.
inline std::vector<float> cube_nodes(float x0) {
    std::vector<float> xyz;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                xyz.push_back(x0 + static_cast<float>(i));
                xyz.push_back(static_cast<float>(j));
                xyz.push_back(static_cast<float>(k));
            }
    return xyz;
}

inline std::vector<int64_t> cube_hex(int64_t base) {
    Grid g;
    std::vector<int64_t> c = grid_connect(g);
    for (int64_t& v : c) v += base;
    return c;
}

class CellModulesTest : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_cells.v"}));
    }
};

}  // namespace kt_cell_modules_test
