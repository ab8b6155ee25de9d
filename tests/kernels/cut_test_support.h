// What the cut tests share: the outputs of one UTILcut call (released however the test ends),
// the output nodes' positions as the cut module computes them, and the measure of output cells.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"

namespace kt_test {

struct CutOut {
    int result = -1;
    int64_t nkept = -7, nnew = -7;
    int64_t* kept = nullptr;
    int64_t* min_node = nullptr;
    int64_t* max_node = nullptr;
    int64_t ncells[CUT_NSLOTS] = {-7, -7, -7, -7, -7, -7, -7};
    int64_t* connect[CUT_NSLOTS] = {};
    int64_t size[CUT_NSLOTS] = {};
    std::vector<int64_t> map_counts;
    std::vector<int64_t*> map_lists;

    CutOut() = default;
    CutOut(const CutOut&) = delete;
    CutOut& operator=(const CutOut&) = delete;
    ~CutOut() {
        ARRfree_f(kept);
        ARRfree_f(min_node);
        ARRfree_f(max_node);
        for (int64_t* c : connect) ARRfree_f(c);
        for (int64_t* m : map_lists) ARRfree_f(m);
    }

    // Runs UTILcut; with maps for `map_sets` sets when that is not negative.
    void run(mesh_info* mi, const void* data, int type, double level, int side, int null_flag = 0,
             const void* null_value = nullptr, int map_sets = -1) {
        if (map_sets >= 0) {
            map_counts.assign(static_cast<size_t>(map_sets) * CUT_NSLOTS, -7);
            map_lists.assign(map_counts.size(), nullptr);
        }
        result = UTILcut(mi, data, type, null_flag, null_value, level, side, &nkept, &kept, &nnew,
                         &min_node, &max_node, ncells, connect, size,
                         map_sets >= 0 ? map_counts.data() : nullptr,
                         map_sets >= 0 ? map_lists.data() : nullptr);
    }

    int64_t nout() const { return nkept + nnew; }

    // Node numbers of cell m of a slot.
    std::vector<int64_t> cell(int slot, int64_t m) const {
        const int64_t n = CUT_SLOT_NNODES[slot];
        return std::vector<int64_t>(connect[slot] + m * n, connect[slot] + (m + 1) * n);
    }

    // Nothing handed over: what a failed or stopped cut must leave.
    void expect_empty() const {
        EXPECT_EQ(kept, nullptr);
        EXPECT_EQ(nkept, 0);
        for (int s = 0; s < CUT_NSLOTS; ++s) {
            EXPECT_EQ(connect[s], nullptr) << "slot " << s;
            EXPECT_EQ(ncells[s], 0) << "slot " << s;
        }
        for (size_t k = 0; k < map_lists.size(); ++k) EXPECT_EQ(map_lists[k], nullptr);
    }

    // Every connect entry names an output node, every new node an edge once, lower end first.
    void expect_consistent() const {
        ASSERT_EQ(result, 1);
        for (int s = 0; s < CUT_NSLOTS; ++s) {
            if (ncells[s] == 0) {
                EXPECT_EQ(connect[s], nullptr) << "slot " << s;
                continue;
            }
            ASSERT_NE(connect[s], nullptr);
            ASSERT_EQ(size[s], ncells[s] * CUT_SLOT_NNODES[s]) << "slot " << s;
            for (int64_t k = 0; k < size[s]; ++k) {
                ASSERT_GE(connect[s][k], 0) << "slot " << s << " entry " << k;
                ASSERT_LT(connect[s][k], nout()) << "slot " << s << " entry " << k;
            }
        }
        std::set<std::pair<int64_t, int64_t>> edges;
        for (int64_t e = 0; e < nnew; ++e) {
            EXPECT_LT(min_node[e], max_node[e]);
            EXPECT_TRUE(edges.insert({min_node[e], max_node[e]}).second) << "edge twice: " << e;
        }
    }
};

using P3 = std::array<double, 3>;

// A cell-set mesh under construction: node coordinates and sets of connect lists.
struct MeshSpec {
    int nspace = 3;
    std::vector<P3> nodes;
    struct Set {
        std::string type;
        std::vector<int64_t> connect;
        int64_t ncells;
    };
    std::vector<Set> sets;

    int64_t node(const P3& p) {
        nodes.push_back(p);
        return static_cast<int64_t>(nodes.size()) - 1;
    }
};

// The mesh as an object named name under the instances, and its mesh record (the caller frees it).
inline mesh_info* record_mesh(const MeshSpec& spec, const std::string& name) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name.c_str());
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(spec.nodes.size())), 1);
    EXPECT_EQ(FLDset_nspace(f, spec.nspace), 1);
    std::vector<float> xyz;
    for (const P3& p : spec.nodes)
        for (int a = 0; a < spec.nspace; ++a) xyz.push_back(static_cast<float>(p[a]));
    EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    for (const auto& s : spec.sets) {
        EXPECT_EQ(FLDadd_cell_set(f, s.type.c_str()), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        EXPECT_EQ(FLDset_ncells(set, s.ncells), 1);
        std::vector<int64_t> c = s.connect;
        EXPECT_EQ(FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()), 0), 1);
    }
    mesh_info* mi = nullptr;
    EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
    return mi;
}

// A scalar field over the mesh's nodes.
inline std::vector<float> node_field(const MeshSpec& m, const std::function<double(const P3&)>& f) {
    std::vector<float> v;
    for (const P3& p : m.nodes) v.push_back(static_cast<float>(f(p)));
    return v;
}

// Output node positions (nspace 1 to 3, padded with zeros) of a cut of float data.
inline std::vector<P3> out_points(mesh_info* mi, const CutOut& r, const float* data, double level) {
    const int ns = mi->nspace;
    std::vector<float> kept(static_cast<size_t>(r.nkept * ns) + 1);
    std::vector<float> t(static_cast<size_t>(r.nnew) + 1);
    std::vector<float> fresh(static_cast<size_t>(r.nnew * ns) + 1);
    EXPECT_EQ(UTILcoord_list_func(mi, r.nkept, r.kept, kept.data()), 1);
    if (r.nnew > 0) {
        EXPECT_EQ(UTILget_param(r.nnew, DTYPE_FLOAT, data, level, r.min_node, r.max_node, t.data()),
                  1);
        EXPECT_EQ(UTILeval_coord_func(mi, r.nnew, r.min_node, r.max_node, t.data(), fresh.data()),
                  1);
    }
    std::vector<P3> p(static_cast<size_t>(r.nout()), P3{0, 0, 0});
    for (int64_t i = 0; i < r.nkept; ++i)
        for (int a = 0; a < ns; ++a)
            p[static_cast<size_t>(i)][a] = kept[static_cast<size_t>(i * ns + a)];
    for (int64_t i = 0; i < r.nnew; ++i)
        for (int a = 0; a < ns; ++a)
            p[static_cast<size_t>(r.nkept + i)][a] = fresh[static_cast<size_t>(i * ns + a)];
    return p;
}

inline double tet_signed(const P3& a, const P3& b, const P3& c, const P3& d) {
    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const P3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const P3 w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
            u[2] * (v[0] * w[1] - v[1] * w[0])) /
           6;
}

inline double tet_volume(const P3& a, const P3& b, const P3& c, const P3& d) {
    return std::fabs(tet_signed(a, b, c, d));
}

inline double tri_area(const P3& a, const P3& b, const P3& c) {
    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const P3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const P3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

// Volume (3D slots), area (2D slots) or length of all cells of the cut, for cells whose faces
// are planar.
inline double measure(const CutOut& r, const std::vector<P3>& p) {
    // Tetrahedra of each volume type in its vertex order; triangles of each surface type.
    static const std::vector<std::array<int, 4>> kSplit[4] = {
        {{0, 1, 2, 3}},
        {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}},
        {{0, 1, 2, 3}, {0, 1, 3, 4}},
        {{0, 1, 3, 4}, {2, 1, 3, 6}, {5, 1, 4, 6}, {7, 3, 4, 6}, {1, 3, 4, 6}}};
    double sum = 0;
    for (int s = 0; s < CUT_NSLOTS; ++s)
        for (int64_t m = 0; m < r.ncells[s]; ++m) {
            const auto c = r.cell(s, m);
            auto at = [&](int k) { return p[static_cast<size_t>(c[static_cast<size_t>(k)])]; };
            if (s <= CUT_SLOT_HEX) {
                for (const auto& t : kSplit[s])
                    sum += tet_volume(at(t[0]), at(t[1]), at(t[2]), at(t[3]));
            } else if (s == CUT_SLOT_TRI) {
                sum += tri_area(at(0), at(1), at(2));
            } else if (s == CUT_SLOT_QUAD) {
                sum += tri_area(at(0), at(1), at(2)) + tri_area(at(0), at(2), at(3));
            } else {
                const P3 a = at(0), b = at(1);
                sum += std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                 (b[2] - a[2]) * (b[2] - a[2]));
            }
        }
    return sum;
}

// Measure of {x in [0,1]^dim : n . x >= d}: the kept pieces of the box's faces (edges in 2D)
// coned from a point of the line or plane n . x = d, across which nothing is added.
inline double box_part(int dim, const P3& n, double d) {
    P3 o{0, 0, 0};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    for (int a = 0; a < 3; ++a) o[a] = n[a] * d / nn;
    auto side = [&](const P3& x) { return n[0] * x[0] + n[1] * x[1] + n[2] * x[2] - d; };
    auto cut_point = [&](const P3& a, const P3& b) {
        const double s = side(a) / (side(a) - side(b));
        return P3{a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])};
    };
    double sum = 0;
    if (dim == 2) {
        const P3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int k = 0; k < 4; ++k) {
            P3 a = c[k], b = c[(k + 1) % 4];
            if (side(a) < 0 && side(b) < 0) continue;
            if (side(a) < 0) a = cut_point(a, b);
            if (side(b) < 0) b = cut_point(a, b);
            sum += ((a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])) / 2;
        }
        return sum;
    }
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    auto corner = [](int v) {
        return P3{double(v & 1), double((v >> 1) & 1), double((v >> 2) & 1)};
    };
    for (const auto& f : faces) {
        std::vector<P3> poly;
        for (int k = 0; k < 4; ++k) {
            const P3 a = corner(f[k]), b = corner(f[(k + 1) % 4]);
            if (side(a) >= 0) poly.push_back(a);
            if ((side(a) >= 0) != (side(b) >= 0)) poly.push_back(cut_point(a, b));
        }
        for (size_t k = 1; k + 1 < poly.size(); ++k)
            sum += tet_signed(o, poly[0], poly[k], poly[k + 1]);
    }
    return sum;
}

}  // namespace kt_test
