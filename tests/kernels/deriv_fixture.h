// Meshes of every kind for the derivative and integration tests, built through the field
// calls as the modules get them: a grid of nodes placed by a map, as a uniform, rectilinear or
// structured mesh, or cut into cells of one type (hexahedra, tetrahedra, prisms, pyramids,
// triangles, quadrilaterals), with the kernel table registered so that every record carries the
// kernels under test. Each mesh keeps its node positions (three per node) for the expectations.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/mod_util.h"
#include "tests/support/v_defs.h"

namespace kt_test {

using Pos = std::array<float, 3>;
using PlaceFn = std::function<Pos(int64_t i, int64_t j, int64_t k)>;

// A mesh ready for the kernels, with what the expectations need.
struct DerivMesh {
    std::string name;
    mesh_info* mi = nullptr;
    std::vector<float> xyz;  // three per node
    // Nodes where no cell has a derivative (a pyramid's apex): their result is 0.
    std::vector<int64_t> no_derivative;
    int64_t nnodes() const { return static_cast<int64_t>(xyz.size() / 3); }
    const float* at(int64_t n) const { return xyz.data() + 3 * n; }
};

// Node values of a field over a mesh's positions, in any data type.
template <typename T>
std::vector<T> deriv_sample(const DerivMesh& m, int veclen,
                            const std::function<void(const float*, double*)>& f) {
    std::vector<T> out;
    for (int64_t n = 0; n < m.nnodes(); ++n) {
        double v[8] = {};
        f(m.at(n), v);
        for (int c = 0; c < veclen; ++c) out.push_back(static_cast<T>(v[c]));
    }
    return out;
}

class DerivFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(loadObjectDefinitions({"gd.v", "templ.v"}));
        ERRcapture_start();
        ASSERT_EQ(UTILregister_mod_util(), 1);
        EXPECT_TRUE(ERRcapture_stop().empty());
    }
    void TearDown() override {
        for (mesh_info* mi : records_) FLDfree_mesh_info(mi);
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    mesh_info* record_of(OMobj_id f) {
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        if (mi) records_.push_back(mi);
        return mi;
    }

    std::string next_name() { return "d" + std::to_string(names_++); }

    // ---- regular meshes ----

    // Positions of a grid's nodes in node order (first index fastest).
    static std::vector<float> place(const std::vector<int64_t>& d, const PlaceFn& at) {
        std::vector<float> xyz;
        const int64_t nj = d.size() > 1 ? d[1] : 1, nk = d.size() > 2 ? d[2] : 1;
        for (int64_t k = 0; k < nk; ++k)
            for (int64_t j = 0; j < nj; ++j)
                for (int64_t i = 0; i < d[0]; ++i) {
                    const Pos p = at(i, j, k);
                    xyz.insert(xyz.end(), p.begin(), p.end());
                }
        return xyz;
    }

    OMobj_id grid_field(const char* type, int nspace, const std::vector<int64_t>& dims,
                        std::vector<float> values) {
        OMobj_id f = FLDcreate(OMinst_obj, type, next_name().c_str());
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        EXPECT_EQ(FLDset_ndim(f, static_cast<int>(dims.size())), 1);
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        const auto size = static_cast<int64_t>(values.size());
        if (std::string(type) == "Mesh_Struct")
            EXPECT_EQ(FLDset_coord(f, values.data(), size, 0), 1);
        else
            EXPECT_EQ(FLDset_points(f, values.data(), size, 0), 1);
        return f;
    }

    // A uniform mesh between corners lo and hi (nspace of each).
    DerivMesh uniform(const std::vector<int64_t>& d, int nspace, const Pos& lo, const Pos& hi) {
        std::vector<float> pts(lo.begin(), lo.begin() + nspace);
        pts.insert(pts.end(), hi.begin(), hi.begin() + nspace);
        DerivMesh m{"uniform", record_of(grid_field("Mesh_Unif", nspace, d, pts)), {}, {}};
        m.xyz = place(d, [&](int64_t i, int64_t j, int64_t k) {
            const int64_t idx[3] = {i, j, k};
            Pos p = {0, 0, 0};
            for (int a = 0; a < nspace; ++a) {
                const int64_t n = a < static_cast<int>(d.size()) ? d[a] : 1;
                const float h = n > 1 ? (hi[a] - lo[a]) / static_cast<float>(n - 1) : 0.0f;
                p[a] = static_cast<float>(idx[a]) * h + lo[a];
            }
            return p;
        });
        return m;
    }

    // A rectilinear mesh with the given grid line coordinates per axis.
    DerivMesh rectilinear(const std::vector<std::vector<float>>& axes, int nspace) {
        std::vector<int64_t> d;
        std::vector<float> pts;
        for (size_t a = 0; a < axes.size(); ++a) {
            d.push_back(static_cast<int64_t>(axes[a].size()));
            for (float c : axes[a])
                for (int b = 0; b < nspace; ++b)
                    // Components other than the axis' own are never read: fill them with noise.
                    pts.push_back(static_cast<int>(a) == b ? c : 77.0f + static_cast<float>(b));
        }
        DerivMesh m{"rectilinear", record_of(grid_field("Mesh_Rect", nspace, d, pts)), {}, {}};
        m.xyz = place(d, [&](int64_t i, int64_t j, int64_t k) {
            const int64_t idx[3] = {i, j, k};
            Pos p = {0, 0, 0};
            for (size_t a = 0; a < axes.size() && static_cast<int>(a) < nspace; ++a)
                p[a] = axes[a][static_cast<size_t>(idx[a])];
            return p;
        });
        return m;
    }

    // A structured mesh whose node (i, j, k) lies at at(i, j, k).
    DerivMesh structured(const std::vector<int64_t>& d, int nspace, const PlaceFn& at) {
        const std::vector<float> xyz = place(d, at);
        std::vector<float> coords;
        for (size_t n = 0; n < xyz.size() / 3; ++n)
            coords.insert(coords.end(), xyz.begin() + 3 * n, xyz.begin() + 3 * n + nspace);
        DerivMesh m{"structured", record_of(grid_field("Mesh_Struct", nspace, d, coords)), {}, {}};
        m.xyz = xyz;
        for (size_t n = 0; n < m.xyz.size() / 3; ++n)
            for (int a = nspace; a < 3; ++a) m.xyz[3 * n + a] = 0.0f;
        return m;
    }

    // ---- cell sets ----

    OMobj_id cell_field(int nspace, const std::vector<float>& xyz) {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
        const auto n = static_cast<int64_t>(xyz.size() / 3);
        EXPECT_EQ(FLDset_nnodes(f, n), 1);
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        std::vector<float> coords;
        for (int64_t i = 0; i < n; ++i)
            coords.insert(coords.end(), xyz.begin() + 3 * i, xyz.begin() + 3 * i + nspace);
        EXPECT_EQ(FLDset_coord(f, coords.data(), static_cast<int64_t>(coords.size()), 0), 1);
        return f;
    }

    static void add_cells(OMobj_id f, const char* type, std::vector<int64_t> connect,
                          int64_t nnodes_per_cell) {
        ASSERT_EQ(FLDadd_cell_set(f, type), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, static_cast<int64_t>(connect.size()) / nnodes_per_cell), 1);
        if (connect.empty()) return;
        ASSERT_EQ(FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                  1);
    }

    // A mesh of given node positions and cell sets {type, connect}.
    DerivMesh cells(const std::string& name, int nspace, const std::vector<float>& xyz,
                    const std::vector<std::pair<const char*, std::vector<int64_t>>>& sets) {
        OMobj_id f = cell_field(nspace, xyz);
        for (const auto& [type, connect] : sets) {
            const fld::CellKind* k = fld::cell_by_name(type);
            EXPECT_NE(k, nullptr) << type;
            if (k) add_cells(f, type, connect, k->nnodes);
        }
        DerivMesh m{name, record_of(f), xyz, {}};
        for (size_t n = 0; n < m.xyz.size() / 3; ++n)
            for (int a = nspace; a < 3; ++a) m.xyz[3 * n + a] = 0.0f;
        return m;
    }

    // The cubes of a grid of d[0] x d[1] x d[2] nodes cut into cells of one type. Pyramids
    // need a node at each cube's centre (the apex of its six pyramids), added after the grid's.
    DerivMesh cube_cells(const char* type, const std::vector<int64_t>& d, const PlaceFn& at) {
        std::vector<float> xyz = place(d, at);
        const int64_t ni = d[0], nj = d[1], nk = d[2];
        auto node = [&](int64_t i, int64_t j, int64_t k) { return i + ni * (j + nj * k); };
        std::vector<int64_t> connect;
        std::vector<int64_t> apexes;
        const std::string t = type;
        for (int64_t k = 0; k + 1 < nk; ++k)
            for (int64_t j = 0; j + 1 < nj; ++j)
                for (int64_t i = 0; i + 1 < ni; ++i) {
                    // Corner c (bits: i, j, k offsets) of the cube.
                    auto c = [&](int bits) {
                        return node(i + (bits & 1), j + ((bits >> 1) & 1), k + ((bits >> 2) & 1));
                    };
                    if (t == "Hex") {
                        // Top face (t = +1) first, as the cell library numbers a hexahedron.
                        for (int b : {1, 0, 2, 3, 5, 4, 6, 7}) connect.push_back(c(b));
                    } else if (t == "Tet") {
                        // Six tetrahedra around the main diagonal: every path of unit steps from
                        // corner 0 to corner 7; neighbouring cubes share whole faces.
                        const int perms[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4},
                                                 {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
                        for (const auto& p : perms)
                            for (int b : {0, p[0], p[0] | p[1], 7}) connect.push_back(c(b));
                    } else if (t == "Prism") {
                        // Two triangles of the cube's lower face, each extruded up one layer.
                        for (const auto& tri : {std::array<int, 3>{0, 1, 3}, {0, 3, 2}}) {
                            for (int b : tri) connect.push_back(c(b | 4));
                            for (int b : tri) connect.push_back(c(b));
                        }
                    } else if (t == "Pyr") {
                        const int64_t apex = static_cast<int64_t>(xyz.size() / 3);
                        apexes.push_back(apex);
                        Pos centre = {0, 0, 0};
                        for (int b = 0; b < 8; ++b)
                            for (int a = 0; a < 3; ++a)
                                centre[a] += xyz[static_cast<size_t>(3 * c(b) + a)] / 8.0f;
                        xyz.insert(xyz.end(), centre.begin(), centre.end());
                        // The six faces, each corner cycle in order round the face.
                        const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
                        for (const auto& f : faces) {
                            connect.push_back(apex);
                            for (int b : f) connect.push_back(c(b));
                        }
                    }
                }
        DerivMesh m = cells(std::string("cells of ") + type, 3, xyz, {{type, connect}});
        m.no_derivative = apexes;
        return m;
    }

    // The squares of a grid of d[0] x d[1] nodes (placed anywhere in space) cut into
    // triangles or quadrilaterals, counter-clockwise in the grid's index plane.
    DerivMesh square_cells(const char* type, const std::vector<int64_t>& d, int nspace,
                           const PlaceFn& at) {
        const std::vector<int64_t> plane = {d[0], d[1]};
        const std::vector<float> xyz = place(plane, at);
        auto node = [&](int64_t i, int64_t j) { return i + d[0] * j; };
        std::vector<int64_t> connect;
        for (int64_t j = 0; j + 1 < d[1]; ++j)
            for (int64_t i = 0; i + 1 < d[0]; ++i) {
                const int64_t a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1),
                              e = node(i, j + 1);
                if (std::string(type) == "Quad")
                    connect.insert(connect.end(), {a, b, c, e});
                else
                    connect.insert(connect.end(), {a, b, c, a, c, e});
            }
        return cells(std::string("cells of ") + type, nspace, xyz, {{type, connect}});
    }

    // One cell of a kind whose node i sits at map(reference position of node i).
    DerivMesh one_cell(const char* type, int nspace, const std::function<Pos(const float*)>& map) {
        const fld::CellKind* k = fld::cell_by_name(type);
        EXPECT_NE(k, nullptr) << type;
        const float* rst = fld::reference_nodes(*k);
        std::vector<float> xyz;
        std::vector<int64_t> connect;
        for (int i = 0; i < k->nnodes; ++i) {
            const Pos p = map(rst + 3 * i);
            xyz.insert(xyz.end(), p.begin(), p.end());
            connect.push_back(i);
        }
        return cells(std::string("one ") + type, nspace, xyz, {{type, connect}});
    }

  private:
    std::vector<mesh_info*> records_;
    int names_ = 0;
};

// What went to standard error while capturing, and how many reports there were.
struct DerivReports {
    std::string err;
    std::vector<std::string> reports;  // "routine: text"
};

inline DerivReports deriv_reports() {
    DerivReports r;
    for (const ErrRecord& e : ERRcapture_stop()) {
        if (e.routine == "<stderr>")
            r.err += e.text;
        else if (e.routine != "<stdout>")
            r.reports.push_back(e.routine + ": " + e.text);
    }
    return r;
}

}  // namespace kt_test
