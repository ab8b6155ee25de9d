// Small fields for the tests of unstructured-field conversion and of structured meshes shown
// through their faces: structured grids whose node (i, j, k) lies at (i, j, k), unstructured
// fields of given nodes and cell sets, node and cell data given per node or cell, and readers of
// what came out.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"

namespace cv_polyh_test {

// A node-data component: veclen float values per node.
struct NodeComp {
    std::string label;
    int veclen = 1;
    std::optional<int> id;
    std::function<float(int64_t node, int e)> value;
};

// A cell-data component of one cell set: one float per cell.
struct CellComp {
    CellComp(std::string l, std::optional<int> i, std::function<float(int64_t)> v,
             std::optional<float> null = std::nullopt)
        : label(std::move(l)), id(i), value(std::move(v)), null_value(null) {}
    std::string label;
    std::optional<int> id;
    std::function<float(int64_t cell)> value;
    std::optional<float> null_value;
};

struct CellSet {
    CellSet(std::string t, std::vector<int64_t> c, std::vector<CellComp> d = {})
        : type(std::move(t)), connect(std::move(c)), cell_data(std::move(d)) {}
    std::string type;  // "Tri", "Hex", ...
    std::vector<int64_t> connect;
    std::vector<CellComp> cell_data;
};

inline void set_node_data(OMobj_id f, const std::vector<NodeComp>& comps) {
    int64_t nnodes = 0;
    ASSERT_EQ(FLDget_nnodes(f, &nnodes), 1);
    ASSERT_EQ(FLDset_node_data_ncomp(f, static_cast<int>(comps.size())), 1);
    for (size_t c = 0; c < comps.size(); ++c) {
        const NodeComp& nc = comps[c];
        const int ci = static_cast<int>(c);
        ASSERT_EQ(FLDset_node_data_comp(f, ci, nc.veclen, nc.label.c_str(), "u"), 1);
        if (nc.id) {
            ASSERT_EQ(FLDset_node_data_id(f, ci, *nc.id), 1);
        }
        std::vector<float> v;
        for (int64_t n = 0; n < nnodes; ++n)
            for (int e = 0; e < nc.veclen; ++e) v.push_back(nc.value(n, e));
        ASSERT_EQ(FLDset_node_data(f, ci, v.data(), DTYPE_FLOAT, static_cast<int64_t>(v.size()), 0),
                  1);
    }
}

inline void set_cell_data(OMobj_id set, const std::vector<CellComp>& comps) {
    int64_t ncells = 0;
    ASSERT_EQ(FLDget_ncells(set, &ncells), 1);
    ASSERT_EQ(FLDset_cell_data_ncomp(set, static_cast<int>(comps.size())), 1);
    for (size_t c = 0; c < comps.size(); ++c) {
        const CellComp& cc = comps[c];
        const int ci = static_cast<int>(c);
        ASSERT_EQ(FLDset_cell_data_comp(set, ci, 1, cc.label.c_str(), "cu"), 1);
        if (cc.id) {
            ASSERT_EQ(FLDset_cell_data_id(set, ci, *cc.id), 1);
        }
        std::vector<float> v;
        for (int64_t n = 0; n < ncells; ++n) v.push_back(cc.value(n));
        ASSERT_EQ(FLDset_cell_data(set, ci, v.data(), DTYPE_FLOAT, ncells, 0), 1);
        if (cc.null_value) {
            ASSERT_EQ(FLDset_cell_null_data(set, ci, reinterpret_cast<const char*>(&*cc.null_value),
                                            DTYPE_FLOAT),
                      1);
        }
    }
}

// Appends the cell sets to a field (or a group holding cell sets); a poly set's list holds its
// (first, last) pairs.
inline void add_cell_sets(OMobj_id f, const std::vector<CellSet>& sets) {
    for (const CellSet& s : sets) {
        ASSERT_EQ(FLDadd_cell_set(f, s.type.c_str()), 1) << s.type;
        int n = 0;
        ASSERT_EQ(FLDget_ncell_sets(f, &n), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        std::vector<int64_t> c = s.connect;
        if (s.type == "Polyline" || s.type == "Polytri") {
            // A (first, last) pair per poly.
            ASSERT_EQ(FLDset_npolys(set, static_cast<int>(c.size() / 2)), 1);
            ASSERT_EQ(FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
            if (!s.cell_data.empty()) set_cell_data(set, s.cell_data);
            continue;
        }
        int npc = 0;
        ASSERT_EQ(FLDget_cell_set_nnodes(set, &npc), 1);
        ASSERT_GT(npc, 0);
        const int64_t ncells = static_cast<int64_t>(s.connect.size()) / npc;
        ASSERT_EQ(FLDset_ncells(set, ncells), 1);
        ASSERT_EQ(FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        if (!s.cell_data.empty()) set_cell_data(set, s.cell_data);
    }
}

// An unstructured field of nspace coordinates per node.
inline OMobj_id cell_field(const char* name, int nspace, const std::vector<float>& xyz,
                           const std::vector<CellSet>& sets,
                           const std::vector<NodeComp>& comps = {}) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    EXPECT_FALSE(OMis_null_obj(f));
    const int64_t nnodes = static_cast<int64_t>(xyz.size()) / nspace;
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, nnodes), 1);
    std::vector<float> c = xyz;
    EXPECT_EQ(FLDset_coord(f, c.data(), static_cast<int64_t>(c.size()), 0), 1);
    add_cell_sets(f, sets);
    if (!comps.empty()) set_node_data(f, comps);
    return f;
}

// A structured grid in 3-space with node (i, j, k) at (i, j, k); ndim 2 puts every node at k 0.
inline OMobj_id grid_field(const char* name, std::vector<int64_t> dims,
                           const std::vector<NodeComp>& comps = {}) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field_Struct", name);
    EXPECT_FALSE(OMis_null_obj(f));
    EXPECT_EQ(FLDset_nspace(f, 3), 1);
    EXPECT_EQ(FLDset_ndim(f, static_cast<int>(dims.size())), 1);
    EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
    while (dims.size() < 3) dims.push_back(1);
    std::vector<float> xyz;
    for (int64_t k = 0; k < dims[2]; ++k)
        for (int64_t j = 0; j < dims[1]; ++j)
            for (int64_t i = 0; i < dims[0]; ++i)
                for (int64_t v : {i, j, k}) xyz.push_back(static_cast<float>(v));
    EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    if (!comps.empty()) set_node_data(f, comps);
    return f;
}

inline std::vector<float> coords_of(OMobj_id f) {
    float* p = nullptr;
    int64_t n = 0;
    if (FLDget_coord(f, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}

inline std::vector<int64_t> connect_of(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t n = 0;
    if (FLDget_node_connect(set, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
    std::vector<int64_t> v(p, p + n);
    ARRfree(p);
    return v;
}

inline std::vector<int64_t> long_list_of(OMobj_id obj, const char* name) {
    const ArrBlock<const int64_t> b = kt::om::Params(obj).get_array<int64_t>(name);
    return b ? std::vector<int64_t>(b.begin(), b.end()) : std::vector<int64_t>{};
}

inline std::vector<float> node_values_of(OMobj_id f, int comp) {
    float* p = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_n(f, comp, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}

inline std::vector<float> cell_values_of(OMobj_id set, int comp) {
    float* p = nullptr;
    int64_t n = 0;
    if (FLDget_cell_data_n(set, comp, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}

// The null value of a float cell-data component, nothing when its null flag is clear.
inline std::optional<float> cell_null_of(OMobj_id set, int comp) {
    int flag = 0;
    char buf[8] = {};
    if (FLDget_cell_null_data(set, comp, &flag, buf) != 1 || !flag) return std::nullopt;
    float v = 0;
    std::memcpy(&v, buf, sizeof v);
    return v;
}

inline std::string cell_name_of(OMobj_id set) {
    char buf[64];
    return FLDget_cell_set_name(set, buf, sizeof buf) == 1 ? std::string(buf) : "<unset>";
}

inline OMobj_id cell_set_of(OMobj_id f, int i) {
    OMobj_id set = OMnull_obj;
    return FLDget_cell_set(f, i, &set) == 1 ? set : OMnull_obj;
}

inline int nsets_of(OMobj_id f) {
    int n = -1;
    return FLDget_ncell_sets(f, &n) == 1 ? n : -1;
}

// The nodes of hexahedron cells of a regular grid of boxes, corners in the catalogue's order
// (top face t = 1 first, then the bottom face), for nx boxes along x.
inline std::vector<float> box_row_nodes(int nx) {
    std::vector<float> xyz;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= nx; ++i)
                for (float v : {float(i), float(j), float(k)}) xyz.push_back(v);
    return xyz;
}
inline std::vector<int64_t> box_row_hexes(int nx) {
    std::vector<int64_t> c;
    const int64_t row = nx + 1;
    auto node = [row](int64_t i, int64_t j, int64_t k) { return i + row * (j + 2 * k); };
    for (int64_t i = 0; i < nx; ++i) {
        // (r, s, t) corners of the catalogue: (-1,1,1) (-1,-1,1) (1,-1,1) (1,1,1), then t = -1.
        for (int64_t k : {1, 0})
            for (auto [a, b] : {std::pair{0, 1}, {0, 0}, {1, 0}, {1, 1}})
                c.push_back(node(i + a, b, k));
    }
    return c;
}

}  // namespace cv_polyh_test
