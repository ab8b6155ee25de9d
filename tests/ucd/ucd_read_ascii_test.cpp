// Single-step UCD text files read into fields: nodes by id, cell sets per type and material,
// node and cell data with labels and units, line ends, and second-order cells in the node order
// of the cell library.
#include <array>
#include <cmath>
#include <sstream>

#include "tests/ucd/ucd_read_test_util.h"

using namespace ucd_test;

namespace {

// A beam of two unit cubes along x, each a hexahedron, and a tetrahedron in each cube; the first
// cube is material 1, the second material 2. Node ids run downwards from 1000 in steps of 10,
// so neither their order nor their values are positions. Node data: a velocity (i, 2i, 3i) and
// a temperature 100 + i per node i; cell data: one scalar per cell.
std::string beam(const char* eol, int material2 = 2) {
    std::ostringstream s;
    auto id = [](int i) { return 1000 - 10 * i; };
    s << "# beam" << eol << "# num_nodes num_cells num_node_data num_cell_data" << eol;
    s << "12 4 4 1 0" << eol;
    for (int i = 0; i < 12; ++i)
        s << id(i) << " " << i % 3 << " " << (i / 3) % 2 << " " << i / 6 << eol;
    auto cell = [&](int cid, int mat, const char* type, std::vector<int> nodes) {
        s << cid << " " << mat << " " << type;
        for (int n : nodes) s << " " << id(n);
        s << eol;
    };
    cell(1, 1, "hex", {0, 1, 4, 3, 6, 7, 10, 9});
    cell(2, material2, "hex", {1, 2, 5, 4, 7, 8, 11, 10});
    cell(3, 1, "tet", {0, 1, 3, 6});
    cell(4, material2, "tet", {1, 2, 4, 7});
    s << "2 3 1" << eol << "velocity, m/s" << eol << "temperature, K" << eol;
    // The ids of value lines are not node ids: lines belong to nodes by position.
    for (int i = 0; i < 12; ++i)
        s << i + 1 << " " << i << " " << 2 * i << " " << 3 * i << " " << 100 + i << eol;
    s << "1 1" << eol << "stress, Pa" << eol;
    for (int c = 0; c < 4; ++c) s << 7 << " " << 1.5 + c << eol;
    return s.str();
}

std::vector<float> beamCoords() {
    std::vector<float> xyz;
    for (int i = 0; i < 12; ++i) {
        xyz.push_back(float(i % 3));
        xyz.push_back(float((i / 3) % 2));
        xyz.push_back(float(i / 6));
    }
    return xyz;
}

Comp stress(float v) {
    return {1, "stress", "Pa", {v}};
}

Mesh beamMesh() {
    Mesh m;
    m.nnodes = 12;
    m.xyz = beamCoords();
    Comp vel{3, "velocity", "m/s", {}}, temp{1, "temperature", "K", {}};
    for (int i = 0; i < 12; ++i) {
        vel.values.insert(vel.values.end(), {float(i), float(2 * i), float(3 * i)});
        temp.values.push_back(float(100 + i));
    }
    m.node_data = {vel, temp};
    // Places follow the cell-type table (tetrahedra before hexahedra), materials within a place
    // in order of appearance.
    m.sets = {
        {"Tet", 1, {0, 1, 3, 6}, {1.0f}, {stress(3.5f)}},
        {"Tet", 1, {1, 2, 4, 7}, {2.0f}, {stress(4.5f)}},
        {"Hex", 1, {0, 1, 4, 3, 6, 7, 10, 9}, {1.0f}, {stress(1.5f)}},
        {"Hex", 1, {1, 2, 5, 4, 7, 8, 11, 10}, {2.0f}, {stress(2.5f)}},
    };
    return m;
}

TEST_F(UcdReadTest, BeamInTwoMaterialsWithEitherLineEnd) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        std::string path = fixture("beam.inp", beam(eol));
        int code = 0;
        Mesh m = read(path, &code);
        ASSERT_EQ(code, 1);
        EXPECT_EQ(m, beamMesh());

        // Scalar cell data carries the range over the whole file in every set.
        OMobj_id f = sub(OMinst_obj, "f");
        for (int i = 0; i < 4; ++i) {
            OMobj_id set = OMnull_obj;
            ASSERT_EQ(FLDget_cell_set(f, i, &set), 1);
            float mn = 0, mx = 0;
            char bmin[8], bmax[8];
            ASSERT_EQ(FLDget_cell_data_minmax(set, 0, bmin, bmax), 1);
            std::memcpy(&mn, bmin, 4);
            std::memcpy(&mx, bmax, 4);
            EXPECT_EQ(mn, 1.5f);
            EXPECT_EQ(mx, 4.5f);
        }
        OMuser_destroy_obj(f);
    }
}

// One material throughout: one set per cell type and no material property.
TEST_F(UcdReadTest, SingleMaterialGivesOneSetPerTypeWithoutProps) {
    int code = 0;
    Mesh m = read(fixture("beam7.inp", beam("\n", 1)), &code);
    ASSERT_EQ(code, 1);
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[0].type, "Tet");
    EXPECT_EQ(m.sets[0].connect, (std::vector<int64_t>{0, 1, 3, 6, 1, 2, 4, 7}));
    EXPECT_EQ(m.sets[1].type, "Hex");
    EXPECT_EQ(m.sets[1].ncells, 2);
    for (const Set& s : m.sets) EXPECT_TRUE(s.props.empty());
    EXPECT_EQ(m.sets[1].cell_data[0].values, (std::vector<float>{1.5f, 2.5f}));
}

// Ids far apart go through the sorted table; extra node ids on a cell line are ignored; a blank
// line between sections changes nothing.
TEST_F(UcdReadTest, SparseIdsAndExtraNodeIds) {
    std::string text =
        "3 2 1 0 0\n"
        "30000000000 0 0 0\n"
        "7 1 0 0\n"
        "-5 0 1 0\n"
        "\n"
        "1 4 tri -5 7 30000000000 99 98 97\n"
        "2 4 line 7 -5\n"
        "1 1\nh, m\n1 0.25\n2 0.5\n3 1e2\n";
    int code = 0;
    Mesh m = read(fixture("sparse.inp", text), &code);
    ASSERT_EQ(code, 1);
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[0].type, "Line");
    EXPECT_EQ(m.sets[0].connect, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(m.sets[1].type, "Tri");
    EXPECT_EQ(m.sets[1].connect, (std::vector<int64_t>{2, 1, 0}));
    EXPECT_EQ(m.node_data[0].values, (std::vector<float>{0.25f, 0.5f, 100.0f}));
}

// Labels and units are kept joined by full stops, so a full stop inside a label splits it;
// components without a field of their own (or with an empty one) get the default label and a
// blank as units. A blank
// before the comma stays in the label; blanks after it are skipped.
TEST_F(UcdReadTest, LabelsSplitAtFullStops) {
    std::string text =
        "2 1 3 0 0\n1 0 0 0\n2 1 0 0\n1 1 line 1 2\n"
        "3 1 1 1\n  vel.x , cm\n p,Pa\n c,\n1 1 2 3\n2 4 5 6\n";
    int code = 0;
    Mesh m = read(fixture("labels.inp", text), &code);
    ASSERT_EQ(code, 1);
    ASSERT_EQ(m.node_data.size(), 3u);
    EXPECT_EQ(m.node_data[0].label, "vel");
    EXPECT_EQ(m.node_data[1].label, "x ");
    EXPECT_EQ(m.node_data[2].label, "p");
    EXPECT_EQ(m.node_data[0].units, "cm");
    EXPECT_EQ(m.node_data[1].units, "Pa");
    EXPECT_EQ(m.node_data[2].units, " ");
    EXPECT_EQ(m.node_data[2].values, (std::vector<float>{3, 6}));

    text = "2 1 2 0 0\n1 0 0 0\n2 1 0 0\n1 1 line 1 2\n2 1 1\n,\n,\n1 1 2\n2 3 4\n";
    m = read(fixture("nolabels.inp", text), &code, "g");
    ASSERT_EQ(code, 1);
    EXPECT_EQ(m.node_data[1].label, "node_data_1");
    EXPECT_EQ(m.node_data[1].units, " ");
}

// ---- second-order cells ----

struct P {
    float x, y, z;
};

P mid(P a, P b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// Corners and the corner pairs of the mid-edge nodes, in the cell library's numbering.
const std::vector<P> kPrismCorners = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1},
                                      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<std::array<int, 2>> kPrismEdges = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5},
                                                     {5, 3}, {0, 3}, {1, 4}, {2, 5}};
const std::vector<P> kHexCorners = {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1},
                                    {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
const std::vector<std::array<int, 2>> kHexEdges = {{0, 1}, {1, 2}, {2, 3}, {3, 0},
                                                   {4, 5}, {5, 6}, {6, 7}, {7, 4},
                                                   {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The nodes of one cell as a UCD file lists them: corners, then mid-edge nodes; the file's
// prism2 has its 13th node on edge 1-4 and its 14th on edge 0-3.
std::vector<P> fileNodes(const std::vector<P>& corners,
                         const std::vector<std::array<int, 2>>& edges, bool prism) {
    std::vector<P> nodes = corners;
    for (auto e : edges) nodes.push_back(mid(corners[size_t(e[0])], corners[size_t(e[1])]));
    if (prism) std::swap(nodes[12], nodes[13]);
    return nodes;
}

// Every mid-edge node of every cell of the set lies halfway along its edge of the cell library.
void expectLibraryOrder(const Mesh& m, const Set& s, int ncorners,
                        const std::vector<std::array<int, 2>>& edges) {
    const size_t nn = size_t(ncorners) + edges.size();
    ASSERT_EQ(s.connect.size() % nn, 0u);
    auto at = [&](int64_t node) {
        return P{m.xyz[size_t(3 * node)], m.xyz[size_t(3 * node + 1)],
                 m.xyz[size_t(3 * node + 2)]};
    };
    for (size_t c = 0; c < s.connect.size(); c += nn) {
        for (size_t k = 0; k < edges.size(); ++k) {
            P want = mid(at(s.connect[c + size_t(edges[k][0])]), at(s.connect[c + size_t(edges[k][1])]));
            P got = at(s.connect[c + size_t(ncorners) + k]);
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z)
                << s.type << " node " << ncorners + k;
        }
    }
}

// The same two cells as a single-step file and as the first step of a multi-step file: both
// readers give the cell library's numbering.
TEST_F(UcdReadTest, SecondOrderCellsFollowTheCellLibrary) {
    std::vector<P> prism = fileNodes(kPrismCorners, kPrismEdges, true);
    std::vector<P> hex = fileNodes(kHexCorners, kHexEdges, false);
    for (P& p : hex) p.x += 2;  // apart from the prism
    std::ostringstream nodes, cells;
    int id = 1;
    for (const auto* list : {&prism, &hex})
        for (P p : *list) nodes << id++ << " " << p.x << " " << p.y << " " << p.z << "\n";
    cells << "1 1 prism2";
    for (int i = 1; i <= 15; ++i) cells << " " << i;
    cells << "\n2 1 hex2";
    for (int i = 16; i <= 35; ++i) cells << " " << i;
    cells << "\n";
    const std::string data = "1 1\ns, -\n";
    std::string values;
    for (int i = 1; i <= 35; ++i) values += std::to_string(i) + " 0\n";

    std::string single = "35 2 1 0 0\n" + nodes.str() + cells.str() + data + values;
    std::string multi = "1\ndata\nstep1 0\n35 2\n" + nodes.str() + cells.str() + "1 0\n" + data +
                        values;
    int code = 0;
    Mesh a = read(fixture("second.inp", single), &code);
    ASSERT_EQ(code, 1);
    OMobj_id reader = makeReader("r", fixture("second_steps.inp", multi));
    Mesh b = view(outOf(reader));
    for (const Mesh* m : {&a, &b}) {
        ASSERT_EQ(m->sets.size(), 2u);
        EXPECT_EQ(m->sets[0].type, "Prism2");
        EXPECT_EQ(m->sets[1].type, "Hex2");
        expectLibraryOrder(*m, m->sets[0], 6, kPrismEdges);
        expectLibraryOrder(*m, m->sets[1], 8, kHexEdges);
    }
    EXPECT_EQ(a.xyz, b.xyz);
}

// The reader module on a single-step file: "done" gets the type code of what was read.
TEST_F(UcdReadTest, ReaderModuleReadsSingleStepFile) {
    OMobj_id r = makeReader("r", fixture("beam.inp", beam("\n")));
    EXPECT_EQ(view(outOf(r)), beamMesh());
    // Two node components, one cell component, volumes.
    EXPECT_EQ(intVal(r, "done"), KTucd_config_code(2, 1, 3));
    EXPECT_EQ(intVal(r, "new_format"), 0);
}

}  // namespace
