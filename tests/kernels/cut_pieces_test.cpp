// The pieces a cut volume cell is split into by its nodes' own numbers: for every case of every
// volume cell and whatever the numbers, they close over the kept part of the cell (its part of
// each cell face, and the cut), each turned like the cell library's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/fld/cell_catalogue.h"
#include "src/kernels/cut_pieces.h"
#include "src/kernels/cut_tables.h"

namespace {

using PVec = std::array<double, 3>;

double orient_of(const PVec& a, const PVec& b, const PVec& c, const PVec& d) {
    const PVec u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const PVec v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const PVec w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

struct VolumeType {
    const char* name;
    fld::CellShape shape;
    const cut_case_table* table;
};

const VolumeType kVolumes[] = {
    {"tet", fld::CellShape::tet, &cut_table_tet},
    {"pyr", fld::CellShape::pyr, &cut_table_pyr},
    {"prism", fld::CellShape::prism, &cut_table_prism},
    {"hex", fld::CellShape::hex, &cut_table_hex},
};

class CutPieces : public ::testing::TestWithParam<VolumeType> {};

PVec cross_of(const PVec& u, const PVec& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Area of a flat polygon through the points, in order.
double area_of(const std::vector<PVec>& p) {
    PVec s{0, 0, 0};
    for (size_t k = 1; k + 1 < p.size(); ++k) {
        const PVec u{p[k][0] - p[0][0], p[k][1] - p[0][1], p[k][2] - p[0][2]};
        const PVec v{p[k + 1][0] - p[0][0], p[k + 1][1] - p[0][1], p[k + 1][2] - p[0][2]};
        const PVec c = cross_of(u, v);
        for (int a = 0; a < 3; ++a) s[static_cast<size_t>(a)] += c[static_cast<size_t>(a)];
    }
    return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / 2;
}

// With the new nodes at the middles of their edges: no piece turned inside out (where the
// middles make a cut polygon and the apex of its part lie in one plane, a piece may be flat);
// faces inside the cell shared by two pieces in opposite directions; the faces left lie on the
// cut (new nodes only) or cover the kept part of a cell face exactly (a quadrilateral whose
// kept corners sit on one diagonal keeps a corner at each).
TEST_P(CutPieces, FillTheKeptPartTurnedLikeTheLibrarysCells) {
    const VolumeType& type = GetParam();
    const fld::ShapeInfo& sh = fld::shape_info(type.shape);
    const cut_case_table& tab = *type.table;
    std::mt19937 rng(7);
    for (int c = 1; c < tab.max_case; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        auto kept = [c](int v) { return ((c >> v) & 1) != 0; };
        std::vector<PVec> at(kCutPieceNew + CUT_MAX_NEW);
        std::map<std::pair<int, int>, int> new_of;
        for (int v = 0; v < sh.ncorners; ++v)
            at[static_cast<size_t>(v)] = {sh.corner[v][0], sh.corner[v][1], sh.corner[v][2]};
        for (int j = 0; j < tab.nnew[c]; ++j) {
            const int a = tab.edge_lo[tab.edge_first[c] + j], b = tab.edge_hi[tab.edge_first[c] + j];
            new_of[{a, b}] = new_of[{b, a}] = kCutPieceNew + j;
            for (int k = 0; k < 3; ++k)
                at[static_cast<size_t>(kCutPieceNew + j)][static_cast<size_t>(k)] =
                    (at[static_cast<size_t>(a)][static_cast<size_t>(k)] +
                     at[static_cast<size_t>(b)][static_cast<size_t>(k)]) /
                    2;
        }
        // The kept part of each cell face, and what lies on it.
        std::vector<double> face_area(static_cast<size_t>(sh.nfaces), 0);
        std::vector<std::vector<int>> on_face(static_cast<size_t>(sh.nfaces));
        for (int f = 0; f < sh.nfaces; ++f) {
            const fld::CellFace& face = sh.face[f];
            const int n = face.ncorners;
            int nk = 0;
            for (int k = 0; k < n; ++k) nk += kept(face.corners[k]);
            std::vector<PVec> poly;
            for (int k = 0; k < n; ++k) {
                const int a = face.corners[k], b = face.corners[(k + 1) % n];
                on_face[static_cast<size_t>(f)].push_back(a);
                if (kept(a) != kept(b)) on_face[static_cast<size_t>(f)].push_back(new_of[{a, b}]);
                if (kept(a)) poly.push_back(at[static_cast<size_t>(a)]);
                if (kept(a) != kept(b)) poly.push_back(at[static_cast<size_t>(new_of[{a, b}])]);
            }
            if (n == 4 && nk == 2 && kept(face.corners[0]) == kept(face.corners[2])) {
                for (int k = 0; k < 4; ++k) {
                    const int v = face.corners[k];
                    if (!kept(v)) continue;
                    face_area[static_cast<size_t>(f)] +=
                        area_of({at[static_cast<size_t>(new_of[{face.corners[(k + 3) % 4], v}])],
                                 at[static_cast<size_t>(v)],
                                 at[static_cast<size_t>(new_of[{v, face.corners[(k + 1) % 4]}])]});
                }
            } else if (poly.size() >= 3) {
                face_area[static_cast<size_t>(f)] = area_of(poly);
            }
        }
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<int64_t> ids(static_cast<size_t>(sh.ncorners));
            std::iota(ids.begin(), ids.end(), 1000);
            std::shuffle(ids.begin(), ids.end(), rng);
            CutPiece pieces[kCutPiecesMax];
            const int np = cut_volume_pieces(type.shape, tab, c, ids.data(), pieces);
            ASSERT_GE(np, 0);
            std::map<std::vector<int>, std::vector<std::vector<int>>> faces;
            auto add_face = [&](std::vector<int> f) {
                std::vector<int> key = f;
                std::sort(key.begin(), key.end());
                faces[key].push_back(f);
            };
            for (int m = 0; m < np; ++m) {
                const uint8_t* q = pieces[m].node;
                // A pyramid as two tetrahedra over its base's diagonal 1 - 3.
                std::vector<std::array<int, 4>> tets = {{q[0], q[1], q[2], q[3]}};
                if (pieces[m].slot == CUT_SLOT_PYR) tets.push_back({q[0], q[1], q[3], q[4]});
                for (const auto& t : tets)
                    EXPECT_LE(orient_of(at[static_cast<size_t>(t[0])], at[static_cast<size_t>(t[1])],
                                        at[static_cast<size_t>(t[2])], at[static_cast<size_t>(t[3])]),
                              1e-12)
                        << "piece " << m << " turned inside out";
                if (pieces[m].slot == CUT_SLOT_TET) {
                    add_face({q[0], q[1], q[2]});
                    add_face({q[0], q[3], q[1]});
                    add_face({q[1], q[3], q[2]});
                    add_face({q[0], q[2], q[3]});
                } else {
                    add_face({q[1], q[4], q[3], q[2]});
                    for (int k = 1; k <= 4; ++k) add_face({q[0], q[k], q[k % 4 + 1]});
                }
            }
            std::vector<double> covered(static_cast<size_t>(sh.nfaces), 0);
            for (const auto& [key, uses] : faces) {
                ASSERT_LE(uses.size(), 2u);
                if (uses.size() == 2) {
                    std::vector<int> back(uses[1].rbegin(), uses[1].rend());
                    std::rotate(back.begin(), std::find(back.begin(), back.end(), uses[0][0]),
                                back.end());
                    EXPECT_EQ(back, uses[0]) << "an inner face used twice in one direction";
                    continue;
                }
                if (std::all_of(key.begin(), key.end(), [](int x) { return x >= kCutPieceNew; }))
                    continue;  // on the cut
                int face = -1;
                for (int f = 0; f < sh.nfaces; ++f) {
                    const auto& nodes = on_face[static_cast<size_t>(f)];
                    if (std::all_of(key.begin(), key.end(), [&](int x) {
                            return std::find(nodes.begin(), nodes.end(), x) != nodes.end();
                        }))
                        face = f;
                }
                ASSERT_GE(face, 0) << "a face left open inside the cell";
                std::vector<PVec> poly;
                for (int x : uses[0]) poly.push_back(at[static_cast<size_t>(x)]);
                covered[static_cast<size_t>(face)] += area_of(poly);
            }
            for (int f = 0; f < sh.nfaces; ++f)
                EXPECT_NEAR(covered[static_cast<size_t>(f)], face_area[static_cast<size_t>(f)],
                            1e-9)
                    << "face " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CutPieces, ::testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
