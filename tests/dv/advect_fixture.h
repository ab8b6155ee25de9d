// Shared pieces of the particle-path tests: a clean object manager with the definitions of the
// advection modules, path fields built from nodes and polylines, and readers of what the modules
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_advect_test {

// Nodes of nspace coordinates with a velocity of B values each (and optionally a second
// component), and polylines as (first, last) pairs, all in one cell set.
struct Paths {
    int nspace = 3;
    std::vector<float> xyz;
    int B = 3;
    std::vector<float> v;
    std::vector<float> time;  // component 1 when not empty
    int time_veclen = 0;      // its veclen; 0: B
    std::vector<int64_t> lines;
};

inline OMobj_id make_paths(OMobj_id f, const Paths& in) {
    const int64_t n = static_cast<int64_t>(in.xyz.size()) / in.nspace;
    EXPECT_EQ(FLDset_nspace(f, in.nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, n), 1);
    if (n == 0) return f;
    EXPECT_EQ(FLDset_coord(f, const_cast<float*>(in.xyz.data()), in.nspace * n, 0), 1);
    const int ncomp = in.time.empty() ? 1 : 2;
    EXPECT_EQ(FLDset_node_data_ncomp(f, ncomp), 1);
    EXPECT_EQ(FLDset_node_data_comp(f, 0, in.B, "velocity", "m/s"), 1);
    EXPECT_EQ(FLDset_node_data(f, 0, const_cast<float*>(in.v.data()), DTYPE_FLOAT,
                               static_cast<int64_t>(in.v.size()), 0),
              1);
    if (!in.time.empty()) {
        EXPECT_EQ(FLDset_node_data_comp(f, 1, in.time_veclen ? in.time_veclen : in.B, "time", "s"),
                  1);
        EXPECT_EQ(FLDset_node_data(f, 1, const_cast<float*>(in.time.data()), DTYPE_FLOAT,
                                   static_cast<int64_t>(in.time.size()), 0),
                  1);
    }
    EXPECT_EQ(FLDadd_cell_set(f, "Polyline"), 1);
    OMobj_id set = OMnull_obj;
    EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
    const int64_t nlines = static_cast<int64_t>(in.lines.size()) / 2;
    EXPECT_EQ(FLDset_npolys(set, static_cast<int>(nlines)), 1);
    if (nlines > 0) {
        EXPECT_EQ(FLDset_poly_connect(set, const_cast<int64_t*>(in.lines.data()), 2 * nlines, 0),
                  1);
    }
    return f;
}

inline OMobj_id paths_field(const char* name, const Paths& in) {
    return make_paths(FLDcreate(OMinst_obj, "Field", name), in);
}

// Nodes at x = x0, x0 + dx, ... on the x axis with the velocity (vx[i], 0, 0): one line.
inline Paths x_line(float x0, float dx, const std::vector<float>& vx) {
    Paths in;
    for (size_t i = 0; i < vx.size(); ++i) {
        in.xyz.insert(in.xyz.end(), {x0 + dx * static_cast<float>(i), 0, 0});
        in.v.insert(in.v.end(), {vx[i], 0, 0});
    }
    in.lines = {0, static_cast<int64_t>(vx.size()) - 1};
    return in;
}

inline std::vector<float> coords_of(OMobj_id f) {
    std::vector<float> out;
    float* p = nullptr;
    int64_t size = 0;
    int64_t n = 0;
    if (FLDget_nnodes(f, &n) == 1 && n > 0 && FLDget_coord(f, &p, &size, OM_GET_ARRAY_RD) == 1 && p)
        out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::vector<float> values_of(OMobj_id f, int comp = 0) {
    std::vector<float> out;
    float* p = nullptr;
    int64_t size = 0;
    if (FLDget_node_data_n(f, comp, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline int64_t nnodes_of(OMobj_id f) {
    int64_t n = -1;
    FLDget_nnodes(f, &n);
    return n;
}

inline int nspace_of(OMobj_id f) {
    int n = -1;
    FLDget_nspace(f, &n);
    return n;
}

inline int nsets_of(OMobj_id f) {
    int n = -1;
    FLDget_ncell_sets(f, &n);
    return n;
}

// The polyline list of cell set `index`, empty when it has none.
inline std::vector<int64_t> lines_of(OMobj_id f, int index = 0) {
    std::vector<int64_t> out;
    OMobj_id set = OMnull_obj;
    int64_t* p = nullptr;
    int64_t size = 0;
    int npolys = 0;
    if (FLDget_cell_set(f, index, &set) == 1 && FLDget_npolys(set, &npolys) == 1 && npolys > 0 &&
        FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p)
        out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::string set_name(OMobj_id f, int index = 0) {
    OMobj_id set = OMnull_obj;
    char name[64] = {};
    if (FLDget_cell_set(f, index, &set) != 1 || FLDget_cell_set_name(set, name, sizeof name) != 1)
        return "";
    return name;
}

class AdvectTest : public ::testing::Test {
  protected:
    void SetUp() override { reload(); }
    void TearDown() override { OMtest_reset(); }
    void reload() {
        OMtest_reset();
        // The tests call the methods themselves: methods registered by another test of the
        // process would run them on every change of their values as well.
        OMclear_named_funcs();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_advect.v"}));
    }
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    int integer(OMobj_id m, const char* name, int fallback = -999) {
        int v = fallback;
        OMget_name_int_val(m, OMstr_to_name(name), &v);
        return v;
    }
    double real(OMobj_id m, const char* name) {
        double v = -999;
        OMget_name_real_val(m, OMstr_to_name(name), &v);
        return v;
    }
    std::vector<float> floats(OMobj_id m, const char* name) {
        std::vector<float> out;
        int type = DTYPE_FLOAT;
        void* p = nullptr;
        int64_t n = 0;
        if (OMget_array_sz_v(OMfind_subobj(m, OMstr_to_name(name), 0), &type, &p, &n,
                             OM_GET_ARRAY_RD) == 1 &&
            p)
            out.assign(static_cast<float*>(p), static_cast<float*>(p) + n);
        ARRfree_f(p);
        return out;
    }
};

}  // namespace kt_advect_test
