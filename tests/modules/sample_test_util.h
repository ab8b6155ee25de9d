// Shared pieces of the tests of the sampling and glyph modules: the object manager with their
// definitions loaded, fields of explicit cells (any cell type, poly sets included), and small
// readers of values and arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace kt_sample_test {

using namespace kt_modules_test;

// One cell set of an explicit field: its type name and connectivity; poly sets take their
// (first, last) pairs or polygon nodes in `connect` and, for polygon sets, the node counts.
struct SetSpec {
    SetSpec(std::string t, std::vector<int64_t> c) : type(std::move(t)), connect(std::move(c)) {}
    // A poly set of n polys.
    SetSpec(std::string t, int n, std::vector<int64_t> c, std::vector<int32_t> counts = {})
        : type(std::move(t)), connect(std::move(c)), poly_nnodes(std::move(counts)), npolys(n) {}
    std::string type;
    std::vector<int64_t> connect;
    std::vector<int32_t> poly_nnodes;  // poly sets only; empty: not set
    int npolys = -1;                   // poly sets only
};

// A field of explicit nodes (nsp coordinates each) and cell sets, with node data.
inline OMobj_id cells_field(const char* name, int nsp, const std::vector<float>& xyz,
                            const std::vector<SetSpec>& sets,
                            const std::vector<NodeComp>& comps = {}) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    EXPECT_EQ(FLDset_nspace(f, nsp), 1);
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / nsp), 1);
    std::vector<float> copy = xyz;
    if (!copy.empty()) {
        EXPECT_EQ(FLDset_coord(f, copy.data(), static_cast<int64_t>(copy.size()), 0), 1);
    }
    if (!comps.empty()) set_node_comps(f, xyz, nsp, comps);
    for (size_t s = 0; s < sets.size(); ++s) {
        const SetSpec& spec = sets[s];
        EXPECT_EQ(FLDadd_cell_set(f, spec.type.c_str()), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
        std::vector<int64_t> c = spec.connect;
        if (spec.npolys >= 0) {
            EXPECT_EQ(FLDset_npolys(set, spec.npolys), 1);
            EXPECT_EQ(FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
            std::vector<int32_t> counts = spec.poly_nnodes;
            if (!counts.empty()) {
                EXPECT_EQ(FLDset_poly_nnodes(set, counts.data(),
                                             static_cast<int64_t>(counts.size()), 0),
                          1);
            }
            continue;
        }
        int per = 0;
        EXPECT_EQ(FLDget_cell_set_nnodes(set, &per), 1);
        EXPECT_EQ(FLDset_ncells(set, static_cast<int64_t>(c.size()) / per), 1);
        EXPECT_EQ(FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
    }
    return f;
}

inline std::vector<int64_t> poly_connect_of(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::vector<int32_t> poly_nnodes_of(OMobj_id set) {
    int32_t* p = nullptr;
    int64_t size = 0;
    std::vector<int32_t> out;
    if (FLDget_poly_nnodes(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

inline std::vector<float> float_values(OMobj_id parent, const char* name) {
    float* p = nullptr;
    int64_t n = 0;
    std::vector<float> out;
    if (FLDget_array_float(parent, name, &p, &n, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + n);
    ARRfree_f(p);
    return out;
}

inline int nspace_of(OMobj_id f) {
    int n = -1;
    FLDget_nspace(f, &n);
    return n;
}

inline int data_id_of(OMobj_id f, int comp) {
    int id = 0;
    return FLDget_node_data_id(f, comp, &id) == 1 ? id : 0;
}

inline int veclen_of(OMobj_id f, int comp) {
    int v = -1;
    FLDget_node_data_veclen(f, comp, &v);
    return v;
}

inline int type_of(OMobj_id f, int comp) {
    int t = -1;
    FLDget_node_data_type(f, comp, &t);
    return t;
}

inline std::string label_of(OMobj_id f, int comp) {
    char buf[256] = {};
    return FLDget_node_data_label(f, comp, buf, sizeof buf) == 1 ? buf : "";
}

// The null flag and value (as a double) of a component.
inline std::pair<int, double> null_of(OMobj_id f, int comp) {
    int flag = -1, type = -1;
    alignas(8) char value[8] = {};
    FLDget_node_null_data(f, comp, &flag, value);
    FLDget_node_data_type(f, comp, &type);
    return {flag, flag == 1 ? UTILtype_to_double(type, value) : 0.0};
}

// The object manager with the field, graphics and module definitions, this group's included.
class SampleModulesTest : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_sample.v"}));
    }
    double real(const char* path) {
        double v = -12345;
        return OMget_real_val(obj(path), &v) == 1 ? v : -12345;
    }
    bool has_value(const char* path) { return OMvalid_obj(obj(path), OMnull_obj, 0) == 1; }
};

}  // namespace kt_sample_test
