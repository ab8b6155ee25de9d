// Shared pieces of the colour-map editor tests: a clean object manager with the datamap, field and
// editor definitions and functions, and small readers of values and arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/cmap/cmap.h"
#include "src/dmap/dmap.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_cmap_test {

class CmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_EQ(KTcmap_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_cmap_edtr.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMtest_reset();
    }
    OMobj_id obj(const std::string& path) { return OMfind_str_subobj(OMinst_obj, path.c_str(), 0); }
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    double real(const std::string& path, double fallback = -12345.0) {
        double v = fallback;
        return OMget_real_val(obj(path), &v) == 1 ? v : fallback;
    }
    int integer(const std::string& path, int fallback = -12345) {
        int v = fallback;
        return OMget_int_val(obj(path), &v) == 1 ? v : fallback;
    }
    bool has_value(const std::string& path) { return OMvalid_obj(obj(path), OMnull_obj, 0) == 1; }
    // A numeric array as doubles (empty when missing or unset).
    std::vector<double> array(const std::string& path) {
        std::vector<double> out;
        double* p = nullptr;
        int64_t n = 0;
        if (OMget_array_sz_n(obj(path), DTYPE_DOUBLE, &p, &n, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + n);
        ARRfree_f(p);
        return out;
    }
    // The point cells of a mesh's first cell set: its connectivity, one entry per cell (empty
    // for no cells), or {-1} when the cell count and the connectivity disagree.
    std::vector<double> point_cells(const std::string& mesh) {
        const int64_t ncells = integer(mesh + ".cell_set[0].ncells", -1);
        std::vector<double> conn = array(mesh + ".cell_set[0].node_connect_list");
        if (ncells < 0 || static_cast<int64_t>(conn.size()) != ncells) return {-1};
        return conn;
    }
    std::vector<std::string> strings(const std::string& path) {
        std::vector<std::string> out;
        int64_t n = 0;
        if (OMget_array_size_n(obj(path), &n) != 1) return out;
        for (int64_t i = 0; i < n; ++i) {
            char buf[256] = "";
            char* p = buf;
            out.push_back(OMget_str_array_val(obj(path), i, &p, sizeof buf) == 1 ? buf : "?");
        }
        return out;
    }
};

inline std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s = buf;
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

}  // namespace kt_cmap_test
