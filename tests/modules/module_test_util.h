// Shared pieces of the module tests: a clean object manager with the kernels, the modules and
// their object definitions, and small fields built on regular grids of hexahedra or
// quadrilaterals (or as uniform fields), with node data and cell data given as functions of
// position and cell.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules.h"
#include "src/modules/modules_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_modules_test {

// Builds test fields from functions of position and cell, and reads fields back as plain vectors.
// Both field builders list the node positions with x running fastest and pass them to
// set_node_comps, which evaluates each component there and writes it in the component's own type.
// The fields are created under the instances object, where the fixture's obj and parse also look,
// so a test can refer to a field by its name. The fixture resets the object manager before and
// after each test, so no field outlives its test.
struct NodeComp {
    std::string label;
    int veclen = 1;
    int type = DTYPE_FLOAT;
    // veclen values at a position.
    std::function<void(const float* xyz, double* out)> value;
    // When set, null_value is converted to the component's type and stored as its null value. The
    // value function must itself return that number at the nodes meant to be null.
    bool null_flag = false;
    double null_value = 0;
};

// Cell components are scalar: grid_field gives each one a vector length of 1.
struct CellComp {
    std::string label;
    int type = DTYPE_FLOAT;
    // The cell is numbered through the whole grid, not within its set.
    std::function<double(int64_t cell)> value;
    int id = 0;  // 0: no id
};

// A regular grid of n[0] x n[1] x n[2] points with spacing h from the origin o; hexahedra in
// three dimensions, quadrilaterals when n[2] is 1. `split` puts the cells in two sets, the cells
// before it in the first.
struct Grid {
    // Tests also fill this struct by position, as in {{2, 1, 1}, 1, {0, 0, 0}, -1}, so the order
    // of the members matters.
    int n[3] = {2, 2, 2};
    float h = 1.0f;
    float o[3] = {0, 0, 0};
    // Takes effect only when greater than 0 and less than the number of cells; otherwise the cells
    // form a single set.
    int64_t split = -1;
};

// i runs fastest, then j, then k, the same order in which the builders list positions. With n =
// {4, 2, 1}, point (1, 1, 0) is node 1 + 4 * 1 = 5. The casts keep the products in 64 bits.
inline int64_t node_index(const Grid& g, int i, int j, int k) {
    return i + static_cast<int64_t>(g.n[0]) * (j + static_cast<int64_t>(g.n[1]) * k);
}

// The corners of the cells of a grid in the cell library's order.
inline std::vector<int64_t> grid_connect(const Grid& g) {
    std::vector<int64_t> c;
    const bool vol = g.n[2] > 1;
    // A plane grid has no cell layer in k, so the loop is made to run once for it.
    for (int k = 0; k < (vol ? g.n[2] - 1 : 1); ++k)
        for (int j = 0; j < g.n[1] - 1; ++j)
            for (int i = 0; i < g.n[0] - 1; ++i) {
                if (!vol) {
                    // The corners go round the cell: on a 4 x 2 grid the first cell is 0, 1, 5, 4.
                    for (auto [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                        c.push_back(node_index(g, i + a, j + b, 0));
                    continue;
                }
                // (r, s, t) of the corners: top face (t = 1) then bottom face.
                const int rs[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
                // On a 2 x 2 x 2 grid the single cell becomes 6, 4, 5, 7 for the top face and 2,
                // 0, 1, 3 for the bottom.
                for (int t : {1, 0})
                    for (const auto& q : rs) c.push_back(node_index(g, i + q[0], j + q[1], k + t));
            }
    return c;
}

// The node data of the components at the positions xyz (nsp coordinates per node).
inline void set_node_comps(OMobj_id f, const std::vector<float>& xyz, int nsp,
                           const std::vector<NodeComp>& comps) {
    const int64_t nnodes = static_cast<int64_t>(xyz.size()) / nsp;
    const bool vol = nsp == 3;
    // The count is set before the components are described, and each component's vector length and
    // label before its array is opened for writing.
    EXPECT_EQ(FLDset_node_data_ncomp(f, static_cast<int>(comps.size())), 1);
    for (size_t c = 0; c < comps.size(); ++c) {
        const NodeComp& nc = comps[c];
        const int ci = static_cast<int>(c);
        EXPECT_EQ(FLDset_node_data_comp(f, ci, nc.veclen, nc.label.c_str(), "u"), 1);
        int type = nc.type;
        void* v = nullptr;
        int64_t size = 0;
        EXPECT_EQ(FLDget_node_data_v(f, ci, &type, &v, &size, OM_GET_ARRAY_WR), 1);
        // The array was asked for in nc.type, so offsets and conversion both use that type.
        const int es = DTYPEtype_size_of(nc.type);
        for (int64_t p = 0; p < nnodes; ++p) {
            // Value functions can read three coordinates whatever the grid; on a plane the third
            // is 0.
            float pos[3] = {xyz[p * nsp], xyz[p * nsp + 1], vol ? xyz[p * nsp + 2] : 0.0f};
            std::vector<double> out(static_cast<size_t>(nc.veclen));
            nc.value(pos, out.data());
            // The values of a node lie together. For a float component of length 2, element 1 of
            // node 3 is at byte (3 * 2 + 1) * 4 = 28.
            for (int e = 0; e < nc.veclen; ++e)
                UTILdouble_to_type(static_cast<char*>(v) + (p * nc.veclen + e) * es,
                                   out[static_cast<size_t>(e)], nc.type);
        }
        // Ends the write access, so it has to follow the last value stored.
        ARRfree_f(v);
        if (nc.null_flag) {
            // Eight bytes hold one value of the widest type used here, a double.
            char buf[8] = {};
            UTILdouble_to_type(buf, nc.null_value, nc.type);
            EXPECT_EQ(FLDset_node_null_data(f, ci, buf, nc.type), 1);
        }
    }
}

// A field on the grid under the instances, with its node data and, per cell set, the cell data.
inline OMobj_id grid_field(const char* name, const Grid& g, const std::vector<NodeComp>& comps,
                           const std::vector<CellComp>& cell_comps = {}) {
    // The checks in this function are EXPECT because ASSERT cannot be used where a value is
    // returned; a failed call is recorded and the building goes on.
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    const bool vol = g.n[2] > 1;
    const int64_t nnodes = static_cast<int64_t>(g.n[0]) * g.n[1] * g.n[2];
    EXPECT_EQ(FLDset_nspace(f, vol ? 3 : 2), 1);
    EXPECT_EQ(FLDset_nnodes(f, nnodes), 1);
    std::vector<float> xyz;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                xyz.push_back(g.o[0] + g.h * i);
                xyz.push_back(g.o[1] + g.h * j);
                if (vol) xyz.push_back(g.o[2] + g.h * k);
            }
    EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    set_node_comps(f, xyz, vol ? 3 : 2, comps);

    const std::vector<int64_t> connect = grid_connect(g);
    const int per = vol ? 8 : 4;
    // Taken from the corner list, so a grid only one point wide gives 0 cells and one empty set.
    const int64_t ncells = static_cast<int64_t>(connect.size()) / per;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (g.split > 0 && g.split < ncells)
        ranges = {{0, g.split}, {g.split, ncells}};
    else
        ranges = {{0, ncells}};
    for (size_t s = 0; s < ranges.size(); ++s) {
        const auto [first, end] = ranges[s];
        EXPECT_EQ(FLDadd_cell_set(f, vol ? "Hex" : "Quad"), 1);
        OMobj_id set = OMnull_obj;
        // The field starts without sets, so the set just added has index s.
        EXPECT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
        EXPECT_EQ(FLDset_ncells(set, end - first), 1);
        // Cuts out the corners of this set's cells; the node numbers still refer to the whole
        // field. With 3 quadrilaterals split at 1, the second set takes entries 4 to 11.
        std::vector<int64_t> part(connect.begin() + first * per, connect.begin() + end * per);
        EXPECT_EQ(FLDset_node_connect(set, part.data(), static_cast<int64_t>(part.size()), 0), 1);
        if (cell_comps.empty()) continue;
        EXPECT_EQ(FLDset_cell_data_ncomp(set, static_cast<int>(cell_comps.size())), 1);
        for (size_t c = 0; c < cell_comps.size(); ++c) {
            const CellComp& cc = cell_comps[c];
            const int ci = static_cast<int>(c);
            EXPECT_EQ(FLDset_cell_data_comp(set, ci, 1, cc.label.c_str(), "cu"), 1);
            if (cc.id) {
                EXPECT_EQ(FLDset_cell_data_id(set, ci, cc.id), 1);
            }
            int type = cc.type;
            void* v = nullptr;
            int64_t size = 0;
            EXPECT_EQ(FLDget_cell_data_v(set, ci, &type, &v, &size, OM_GET_ARRAY_WR), 1);
            // The function gets the grid's cell number while the slot counts from the set's first
            // cell: with a split at 1, cell 1 goes to slot 0 of the second set.
            for (int64_t cell = first; cell < end; ++cell)
                UTILdouble_to_type(
                    static_cast<char*>(v) + (cell - first) * DTYPEtype_size_of(cc.type),
                    cc.value(cell), cc.type);
            ARRfree_f(v);
        }
    }
    return f;
}

// The same grid as a uniform field, the form the field-file reader gives: its cells are implied
// by its dims, it has no cell sets of its own.
inline OMobj_id uniform_field(const char* name, const Grid& g, const std::vector<NodeComp>& comps) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", name);
    const bool vol = g.n[2] > 1;
    const int nsp = vol ? 3 : 2;
    EXPECT_EQ(FLDset_nspace(f, nsp), 1);
    EXPECT_EQ(FLDset_ndim(f, nsp), 1);
    const int64_t dims[3] = {g.n[0], g.n[1], g.n[2]};
    EXPECT_EQ(FLDset_dims(f, dims), 1);
    // The lowest corner followed by the highest, which lies n - 1 spacings away on each axis. For
    // 4 x 2 points with spacing 1 from the origin this is 0, 0, 3, 1.
    std::vector<float> corners;
    for (int a = 0; a < nsp; ++a) corners.push_back(g.o[a]);
    for (int a = 0; a < nsp; ++a) corners.push_back(g.o[a] + g.h * static_cast<float>(g.n[a] - 1));
    EXPECT_EQ(FLDset_points(f, corners.data(), static_cast<int64_t>(corners.size()), 0), 1);
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    // These positions serve only to evaluate the components; they are not stored in the field as
    // coordinates.
    std::vector<float> xyz;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                xyz.push_back(g.o[0] + g.h * static_cast<float>(i));
                xyz.push_back(g.o[1] + g.h * static_cast<float>(j));
                if (vol) xyz.push_back(g.o[2] + g.h * static_cast<float>(k));
            }
    set_node_comps(f, xyz, nsp, comps);
    return f;
}

// Values of a field read back.
inline std::vector<float> coords_of(OMobj_id f) {
    float* p = nullptr;
    int64_t size = 0;
    std::vector<float> out;
    // Copied out before the array is released. The vector holds nspace values per node, and stays
    // empty if the read fails.
    if (FLDget_coord(f, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::vector<double> node_values(OMobj_id f, int comp) {
    void* p = nullptr;
    // Left unset so that the stored type comes back; the element size and the conversion to double
    // then follow it.
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    std::vector<double> out;
    if (FLDget_node_data_v(f, comp, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p) {
        const int es = DTYPEtype_size_of(type);
        // The size counts single values, so a component of length 2 gives two entries per node.
        for (int64_t i = 0; i < size; ++i)
            out.push_back(UTILtype_to_double(type, static_cast<char*>(p) + i * es));
    }
    ARRfree_f(p);
    return out;
}

inline std::vector<double> cell_values(OMobj_id set, int comp) {
    void* p = nullptr;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    std::vector<double> out;
    if (FLDget_cell_data_v(set, comp, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p) {
        const int es = DTYPEtype_size_of(type);
        for (int64_t i = 0; i < size; ++i)
            out.push_back(UTILtype_to_double(type, static_cast<char*>(p) + i * es));
    }
    ARRfree_f(p);
    return out;
}

inline std::vector<int64_t> connect_of(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_node_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::vector<std::string> set_names(OMobj_id f) {
    int n = 0;
    std::vector<std::string> out;
    // A field whose set count cannot be read looks the same as one without sets.
    if (FLDget_ncell_sets(f, &n) != 1) return out;
    for (int s = 0; s < n; ++s) {
        OMobj_id set = OMnull_obj;
        char name[128] = {};
        FLDget_cell_set(f, s, &set);
        FLDget_cell_set_name(set, name, sizeof name);
        out.push_back(name);
    }
    return out;
}

inline OMobj_id cell_set(OMobj_id f, int s) {
    OMobj_id set = OMnull_obj;
    FLDget_cell_set(f, s, &set);
    return set;
}

inline int64_t nnodes_of(OMobj_id f) {
    // The start value of -1 keeps a count that could not be read apart from a real 0; ncomp_of
    // does the same.
    int64_t n = -1;
    FLDget_nnodes(f, &n);
    return n;
}

inline int ncomp_of(OMobj_id f) {
    int n = -1;
    FLDget_node_data_ncomp(f, &n);
    return n;
}

// Texts reported, one per line.
inline std::string reported(const kt_test::Capture& cap) {
    std::string out;
    for (const auto& r : cap.records()) out += r.routine + ": " + r.text + "\n";
    return out;
}

class ModulesTest : public ::testing::Test {
  protected:
    // The reset must come first, since it would discard definitions loaded before it.
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
        ASSERT_EQ(KTmodules_register(), 1);
    }
    void TearDown() override {
        OMtest_reset();
        // Clears the status state as well, so that a stop requested by one test cannot end an
        // update in the next.
        OMstatus_test_reset();
    }
    // Paths start at the instances object, so "iso.out" is the member out of the top-level object
    // iso.
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
};

}  // namespace kt_modules_test
