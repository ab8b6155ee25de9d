// Meshes of every kind made through the field API and bound to the registered kernels, for the
// streamline, probing and glyph tests: one grid of nodes as a uniform, rectilinear, structured
// and cell-set (hexahedra in the structured corner order) mesh, and a record prepared for point
// location that is released with the test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/mod_util.h"
#include "tests/support/v_defs.h"

namespace field_ops_test {

// A record and its location table, released at the end of the scope.
struct Located {
    mesh_info* mi = nullptr;
    void* table = nullptr;
    Located() = default;
    Located(const Located&) = delete;
    Located& operator=(const Located&) = delete;
    ~Located() {
        FLDinterp_end(table);
        FLDfree_mesh_info(mi);
    }
};

// Node positions of a grid: axis a has dims[a] nodes at coords[a][i].
struct GridPlan {
    std::vector<int64_t> dims;
    std::vector<std::vector<float>> axes;

    int64_t nnodes() const {
        int64_t n = 1;
        for (int64_t d : dims) n *= d;
        return n;
    }
    // Coordinates of node n (nspace = the number of axes).
    std::array<float, 3> node(int64_t n) const {
        std::array<float, 3> p = {0, 0, 0};
        for (size_t a = 0; a < dims.size(); ++a) {
            p[a] = axes[a][static_cast<size_t>(n % dims[a])];
            n /= dims[a];
        }
        return p;
    }
};

// Evenly spaced nodes from lo to hi along every axis.
inline GridPlan even_grid(std::vector<int64_t> dims, float lo, float hi) {
    GridPlan g{dims, {}};
    for (int64_t d : dims) {
        std::vector<float> x;
        for (int64_t i = 0; i < d; ++i)
            x.push_back(lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(d - 1));
        g.axes.push_back(x);
    }
    return g;
}

class FieldOps : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
    }
    void TearDown() override {
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    std::string next_name() { return "fo" + std::to_string(names_++); }

    // The grid as a mesh of the given kind: "unif" (its corners; even grids only), "rect",
    // "struct" or "cells" (one set of quadrilaterals or hexahedra, or lines, numbered and
    // ordered as the structured cells).
    OMobj_id grid_mesh(const std::string& kind, const GridPlan& g) {
        const int ndim = static_cast<int>(g.dims.size());
        const int64_t n = g.nnodes();
        std::vector<float> xyz;
        for (int64_t i = 0; i < n; ++i) {
            const auto p = g.node(i);
            xyz.insert(xyz.end(), p.begin(), p.begin() + ndim);
        }
        if (kind == "cells") {
            OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
            EXPECT_EQ(FLDset_nnodes(f, n), 1);
            EXPECT_EQ(FLDset_nspace(f, ndim), 1);
            EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
            int64_t ncells = 1;
            for (int64_t d : g.dims) ncells *= d - 1;
            // The structured cells in their order, each with its corners in the structured
            // corner order.
            std::vector<int64_t> connect(static_cast<size_t>(ncells << ndim));
            EXPECT_EQ(get_connect_struct(ndim, g.dims.data(), 0, ncells, connect.data()), 1);
            const char* type = ndim == 1 ? "Line" : ndim == 2 ? "Quad" : "Hex";
            add_set(f, type, connect, ncells);
            return f;
        }
        const char* type = kind == "unif"   ? "Mesh_Unif"
                           : kind == "rect" ? "Mesh_Rect"
                                            : "Mesh_Struct";
        OMobj_id f = FLDcreate(OMinst_obj, type, next_name().c_str());
        EXPECT_EQ(FLDset_nspace(f, ndim), 1);
        EXPECT_EQ(FLDset_ndim(f, ndim), 1);
        std::vector<int64_t> dims = g.dims;
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        std::vector<float> values;
        if (kind == "struct") {
            values = xyz;
            EXPECT_EQ(FLDset_coord(f, values.data(), static_cast<int64_t>(values.size()), 0), 1);
            return f;
        }
        if (kind == "unif") {
            for (int a = 0; a < ndim; ++a) values.push_back(g.axes[a].front());
            for (int a = 0; a < ndim; ++a) values.push_back(g.axes[a].back());
        } else {
            for (int a = 0; a < ndim; ++a)
                for (float x : g.axes[a])
                    for (int b = 0; b < ndim; ++b) values.push_back(b == a ? x : g.axes[b][0]);
        }
        EXPECT_EQ(FLDset_points(f, values.data(), static_cast<int64_t>(values.size()), 0), 1);
        return f;
    }

    // A cell-set mesh of the given node coordinates (nspace per node) and no sets.
    OMobj_id point_mesh(int nspace, std::vector<float> xyz) {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
        const auto n = static_cast<int64_t>(xyz.size()) / nspace;
        EXPECT_EQ(FLDset_nnodes(f, n), 1);
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
        return f;
    }

    void add_set(OMobj_id f, const char* type, std::vector<int64_t> connect, int64_t ncells) {
        ASSERT_EQ(FLDadd_cell_set(f, type), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, ncells), 1);
        ASSERT_EQ(FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                  1);
    }

    static void locate(OMobj_id f, Located& out) {
        ASSERT_EQ(FLDget_mesh_info(f, &out.mi), 1);
        ASSERT_EQ(FLDinterp_init(f, out.mi, &out.table), 1);
    }

    int names_ = 0;
};

// The standard-error texts among captured reports, joined, and the count of other reports.
struct Captured {
    std::string stderr_text;
    std::vector<ErrRecord> reports;
};
inline Captured split_capture(const std::vector<ErrRecord>& all) {
    Captured c;
    for (const ErrRecord& r : all) {
        if (r.routine == "<stderr>")
            c.stderr_text += r.text;
        else if (r.routine != "<stdout>")
            c.reports.push_back(r);
    }
    return c;
}

}  // namespace field_ops_test
