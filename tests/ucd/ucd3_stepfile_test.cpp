// Binary step files through the multi-step UCD reader: every layout it detects, both node write
// types, the four data types of the data parts, sparse data, labels, cell sets, and files that
// lie about their contents.
#include <cfloat>

#include "tests/ucd/ucd3_test_util.h"

using namespace ucd_test;
using namespace ucd3_test;

namespace {

// A quad and a tet of materials 2 and 3 on seven nodes with ids from 100 in steps of 10, node
// data "vel" (3) and "p" (1), cell data "s" (1).
Step mixedStep(const Layout& l, int write_type, int node_type, int cell_type) {
    Step s;
    s.layout = l;
    s.title = "first";
    s.write_type = write_type;
    for (int n = 0; n < 7; ++n) s.node_ids.push_back(100 + 10 * n);
    s.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
    s.cell_ids = {7, 9};
    s.materials = {2, 3};
    s.types = {3, 4};
    s.conn = {100, 110, 120, 130, 100, 110, 130, 140};
    s.node.type = node_type;
    s.node.comps = {{"vel", "m/s", 3, 0, 0}, {"p", "Pa", 1, 0, 0}};
    for (int n = 0; n < 7; ++n)
        s.node.values.insert(s.node.values.end(), {float(n), float(2 * n), 0.5f, 10.0f + n});
    if (node_type >= 3) {
        s.node.entries.resize(2);
        for (int n = 0; n < 7; ++n) {
            s.node.entries[0].push_back({100 + 10 * n, {float(n), float(2 * n), 0.5f}});
            s.node.entries[1].push_back({100 + 10 * n, {10.0f + n}});
        }
    }
    s.cell.type = cell_type;
    s.cell.comps = {{"s", "MPa", 1, 0, 0}};
    s.cell.values = {1.5f, -2.25f};
    if (cell_type >= 3) s.cell.entries = {{{9, {-2.25f}}, {7, {1.5f}}}};
    return s;
}

Mesh mixedStepMesh() {
    Mesh m;
    m.nnodes = 7;
    m.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
    std::vector<float> vel, p;
    for (int n = 0; n < 7; ++n) {
        vel.insert(vel.end(), {float(n), float(2 * n), 0.5f});
        p.push_back(10.0f + n);
    }
    m.node_data = {{3, "vel", "m/s", vel}, {1, "p", "Pa", p}};
    m.sets = {{"Quad", 1, {0, 1, 2, 3}, {2}, {{1, "s", "MPa", {1.5f}}}},
              {"Tet", 1, {0, 1, 3, 4}, {3}, {{1, "s", "MPa", {-2.25f}}}}};
    return m;
}

std::string layoutName(const Layout& l) {
    std::string n = l.framed ? (l.marker8 ? "framed8" : "framed4") : "plain";
    if (l.swapped) n += "_swapped";
    if (l.count64) n += "_64";
    return n;
}

// Every layout the reader tells from the first bytes, with either node write type and every
// data type, reads the same mesh and data.
TEST_F(Ucd3ReadTest, EveryLayoutAndDataTypeReadsTheSameStep) {
    std::vector<Layout> layouts;
    for (bool framed : {false, true})
        for (bool marker8 : {false, true})
            for (bool swapped : {false, true})
                for (bool count64 : {false, true})
                    if (framed || !marker8) layouts.push_back({framed, marker8, swapped, count64});
    int i = 0;
    for (const Layout& l : layouts) {
        for (int write_type : {1, 2}) {
            for (int type : {1, 2, 3, 4}) {
                const std::string name =
                    layoutName(l) + "_w" + std::to_string(write_type) + "_t" + std::to_string(type);
                SCOPED_TRACE(name);
                kt_test::Capture cap;
                std::string list =
                    stepList(name + ".lst", "data",
                             {{name + ".bin", encode(mixedStep(l, write_type, type, 5 - type))}});
                OMobj_id r = makeReader3(("r" + std::to_string(i++)).c_str(), list);
                EXPECT_EQ(reports(cap.records()), "");
                EXPECT_EQ(intVal(r, "total"), 1);
                EXPECT_EQ(intVal(r, "new_format"), 1);
                EXPECT_EQ(strVal(r, "step_title"), "first");
                EXPECT_EQ(view(outOf(r)), mixedStepMesh());
                // Every entity has its values: no null value anywhere.
                EXPECT_EQ(nodeNull(outOf(r), 0).first, 0);
                OMobj_id set = OMnull_obj;
                ASSERT_EQ(FLDget_cell_set(outOf(r), 1, &set), 1);
                EXPECT_EQ(cellNull(set, 0).first, 0);
            }
        }
    }
}

// What a data part gives some entities only: the others hold the largest float, the
// component's null value.
TEST_F(Ucd3ReadTest, SparseDataLeavesTheOthersNull) {
    struct Case {
        const char* name;
        int type;
        std::vector<std::pair<int64_t, std::vector<float>>> entries;
        std::vector<float> p;  // what the nodes get
        int null_flag;
    };
    const float N = FLT_MAX;
    const Case cases[] = {
        {"type 4, half the nodes",
         4,
         {{120, {7}}, {100, {5}}, {140, {9}}},
         {5, N, 7, N, 9, N, N},
         1},
        {"type 3, half the nodes",
         3,
         {{120, {7}}, {100, {5}}, {140, {9}}},
         {5, N, 7, N, 9, N, N},
         1},
        {"type 4, no entries", 4, {}, {N, N, N, N, N, N, N}, 1},
        {"type 3, no entries", 3, {}, {N, N, N, N, N, N, N}, 1},
        {"type 4, an id of no node",
         4,
         {{100, {1}}, {110, {1}}, {120, {1}}, {130, {1}}, {140, {1}}, {150, {1}}, {999, {1}}},
         {1, 1, 1, 1, 1, 1, N},
         1},
        // Type 4 keeps the first entry of a node, type 3 the last.
        {"type 4, a node twice", 4, {{100, {1}}, {100, {2}}}, {1, N, N, N, N, N, N}, 1},
        {"type 3, a node twice", 3, {{100, {1}}, {100, {2}}}, {2, N, N, N, N, N, N}, 1},
        {"type 3, every node",
         3,
         {{160, {6}}, {150, {5}}, {140, {4}}, {130, {3}}, {120, {2}}, {110, {1}}, {100, {0}}},
         {0, 1, 2, 3, 4, 5, 6},
         0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Step s = mixedStep({}, 2, 2, 2);
        s.node.type = c.type;
        s.node.comps = {{"p", "Pa", 1, 0, 0}};
        s.node.entries = {c.entries};
        const std::string name = "sparse" + std::to_string(i);
        kt_test::Capture cap;
        OMobj_id r = makeReader3(name.c_str(),
                                 stepList(name + ".lst", "data", {{name + ".bin", encode(s)}}));
        ++i;
        EXPECT_EQ(reports(cap.records()), "");
        Mesh m = view(outOf(r));
        ASSERT_EQ(m.node_data.size(), 1u);
        EXPECT_EQ(m.node_data[0].values, c.p);
        EXPECT_EQ(nodeNull(outOf(r), 0), std::make_pair(c.null_flag, c.null_flag ? N : 0.0f));
    }
}

// Sparse cell data goes by cell id to the cells of each cell set.
TEST_F(Ucd3ReadTest, SparseCellDataByCellId) {
    Step s = mixedStep({}, 2, 2, 3);
    s.cell.comps = {{"s", "MPa", 2, 0, 0}};
    s.cell.entries = {{{9, {3, 4}}, {7, {1, 2}}}};
    kt_test::Capture cap;
    OMobj_id r = makeReader3("r", stepList("c.lst", "data", {{"c.bin", encode(s)}}));
    EXPECT_EQ(reports(cap.records()), "");
    Mesh m = view(outOf(r));
    ASSERT_EQ(m.sets.size(), 2u);
    EXPECT_EQ(m.sets[0].cell_data, (std::vector<ucd_test::Comp>{{2, "s", "MPa", {1, 2}}}));
    EXPECT_EQ(m.sets[1].cell_data, (std::vector<ucd_test::Comp>{{2, "s", "MPa", {3, 4}}}));
}

// Null values given by the component descriptions of dense parts.
TEST_F(Ucd3ReadTest, DenseNullValuesFromTheDescriptions) {
    Step s = mixedStep({}, 2, 1, 2);
    s.node.comps[1].null_flag = 1;
    s.node.comps[1].null_value = -1;
    s.node.comps[0].null_flag = 2;  // only 1 declares a null value
    OMobj_id r = makeReader3("r", stepList("n.lst", "data", {{"n.bin", encode(s)}}));
    EXPECT_EQ(nodeNull(outOf(r), 0).first, 0);
    EXPECT_EQ(nodeNull(outOf(r), 1), std::make_pair(1, -1.0f));
}

// Labels and units end at the first "." or NUL of their 16 characters; empty ones get names.
TEST_F(Ucd3ReadTest, LabelsAndUnits) {
    struct Case {
        const char* label;
        const char* units;
        std::string want_label, want_units;
    };
    const Case cases[] = {
        {"abcdefghijklmnop", "0123456789abcdef", "abcdefghijklmnop", "0123456789abcdef"},
        {"velo.city", "m.s", "velo", "m"},
        {"", "", "node_data_0", " "},
        {".x", ".y", "node_data_0", " "},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Step s = mixedStep({}, 2, 2, 2);
        s.node.comps = {{c.label, c.units, 1, 0, 0}};
        s.node.values.assign(7, 1.0f);
        const std::string name = "l" + std::to_string(i++);
        OMobj_id r = makeReader3(name.c_str(),
                                 stepList(name + ".lst", "data", {{name + ".bin", encode(s)}}));
        Mesh m = view(outOf(r));
        ASSERT_EQ(m.node_data.size(), 1u);
        EXPECT_EQ(m.node_data[0].label, c.want_label);
        EXPECT_EQ(m.node_data[0].units, c.want_units);
    }
}

// Cell sets per material and cell type, in the order in which each pair first occurs; node ids
// of the connectivity are resolved to positions; second-order prisms in the file's node order
// become the catalogue's, as in text files.
TEST_F(Ucd3ReadTest, CellSetsByMaterialAndType) {
    Step s = mixedStep({}, 2, 2, 2);
    s.cell.comps.clear();
    s.node_ids.clear();
    s.xyz.clear();
    for (int n = 0; n < 15; ++n) {
        s.node_ids.push_back(1 + n);
        s.xyz.insert(s.xyz.end(), {float(n), 0, 0});
    }
    s.node.comps.clear();
    s.cell_ids = {1, 2, 3, 4};
    s.materials = {1, 2, 1, 1};
    s.types = {2, 2, 3, 13};
    s.conn = {1, 2, 3, 2, 3, 4, 1, 2, 3, 4};
    for (int n = 1; n <= 15; ++n) s.conn.push_back(n);
    OMobj_id r = makeReader3("r", stepList("s.lst", "data", {{"s.bin", encode(s)}}));
    Mesh m = view(outOf(r));
    ASSERT_EQ(m.sets.size(), 4u);
    EXPECT_EQ(m.sets[0].type, "Tri");
    EXPECT_EQ(m.sets[0].props, std::vector<float>{1});
    EXPECT_EQ(m.sets[1].type, "Tri");
    EXPECT_EQ(m.sets[1].props, std::vector<float>{2});
    EXPECT_EQ(m.sets[2].type, "Quad");
    EXPECT_EQ(m.sets[3].type, "Prism2");
    EXPECT_EQ(m.sets[3].connect,
              (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 14}));

    // The same prism in a text file of steps.
    std::string text = "1\ndata\nstep1 a\n15 1\n";
    for (int n = 1; n <= 15; ++n)
        text += std::to_string(n) + " " + std::to_string(n - 1) + " 0 0\n";
    text += "1 1 prism2";
    for (int n = 1; n <= 15; ++n) text += " " + std::to_string(n);
    text += "\n1 0\n1 1\nv, -\n";
    for (int n = 1; n <= 15; ++n) text += std::to_string(n) + " 1\n";
    kt_test::Capture cap;
    OMobj_id t = makeReader3("t", fixture("p.inp", text));
    const Mesh prism = view(outOf(t));
    ASSERT_EQ(prism.sets.size(), 1u) << reports(cap.records());
    EXPECT_EQ(prism.sets[0].connect, m.sets[3].connect);
}

// Files that lie about their contents or are cut short fail with one line that names the file;
// nothing is allocated for counts the file cannot hold.
TEST_F(Ucd3ReadTest, HostileStepFilesFailCleanly) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    auto modified = [](auto change, Layout l = {}) {
        Step s = mixedStep(l, 2, 2, 2);
        change(s);
        return encode(s);
    };
    const Layout framed{true, false, false, false};
    std::string good = encode(mixedStep({}, 2, 2, 2));
    std::string wrongMarker = encode(mixedStep(framed, 2, 2, 2));
    // The version's leading marker says 8 bytes.
    wrongMarker[4 + 7 + 4] = 8;
    std::string wrongKeyword = good;
    wrongKeyword.replace(0, 7, "ZIV UCX");
    // The number of nodes just after the step header.
    const size_t nodes_at = 7 + 4 + 70 + 4 + 4;
    std::string hugeNodes = good;
    hugeNodes.replace(nodes_at, 4, std::string("\xff\xff\xff\x7f", 4));
    std::string hugeNodes64 = encode(mixedStep({false, false, false, true}, 2, 2, 2));
    hugeNodes64.replace(nodes_at, 8, std::string("\0\0\0\0\0\0\0\x40", 8));
    // The node part begins where a step without data parts ends.
    Step bare = mixedStep({}, 2, 2, 2);
    bare.data = false;
    const size_t data_at = encode(bare).size();
    std::string hugeComps = good;
    hugeComps.replace(data_at, 4, std::string("\xff\xff\xff\x7f", 4));
    // The entry count of a sparse part: after the component count, the data type and one
    // description of 36 bytes.
    std::string hugeEntries = modified([](Step& s) {
        s.node.type = 3;
        s.node.comps = {{"p", "", 1, 0, 0}};
        s.node.entries = {{{100, {1}}}};
    });
    hugeEntries.replace(data_at + 44, 4, std::string("\xff\xff\xff\x7f", 4));
    const Case cases[] = {
        // A first marker of 7 without the version where a framed file has it.
        {"no layout fits", std::string("\x07\0\0\0", 4) + std::string(60, 'x'),
         "Can't find binary information."},
        {"no keyword", std::string(64, 'x'), "Can't read binary keyword."},
        {"a wrong keyword", wrongKeyword, "Can't read binary keyword."},
        {"a marker of another length", wrongMarker, "Can't read FORTRAN(3) binary file"},
        {"a file of step 2 listed first", modified([](Step& s) { s.number = 2; }),
         "Can't find 'step' or step number is incorrect.(binary) (the file holds step 2)"},
        {"2^31 - 1 nodes", hugeNodes, "The counts of the nodes need at least"},
        {"2^62 nodes", hugeNodes64, "Can't get num_nodes (binary)"},
        {"write type 3", modified([](Step& s) { s.write_type = 3; }),
         "Unsupported coordinate type (binary) (3)"},
        {"cell type 15", modified([](Step& s) { s.types[1] = 15; }),
         "Can't support cell_type[15]."},
        {"a node id of no node", modified([](Step& s) { s.conn[2] = 125; }),
         "Cell 7 names node 125, which is not defined."},
        {"a node id twice", modified([](Step& s) { s.node_ids[3] = 100; }),
         "Node id 100 is defined twice."},
        {"node data type 5", modified([](Step& s) { s.node.type = 5; }),
         "Can't node data type (Not 1 <= data type >= 4) (5)"},
        {"cell data type 0", modified([](Step& s) { s.cell.type = 0; }),
         "Can't cell data type (Not 1 < data type > 4) (0)"},
        {"a vector length of 0", modified([](Step& s) { s.node.comps[1].veclen = 0; }),
         "has the vector length 0"},
        {"a sparse vector length of 2^31 - 1", modified([](Step& s) {
             s.node.type = 4;
             s.node.comps = {{"p", "", 2147483647, 0, 0}};
             s.node.entries = {{}};
         }),
         "has the vector length 2147483647"},
        {"2^31 - 1 components", hugeComps, "The counts of the node data need at least"},
        {"2^31 - 1 sparse entries", hugeEntries, "The counts of the node data need at least"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& bytes = c.bytes;
        const std::string name = "h" + std::to_string(i++);
        const std::string file = dir / (name + ".bin");
        kt_test::Capture cap;
        OMobj_id r =
            makeReader3(name.c_str(), stepList(name + ".lst", "data", {{name + ".bin", bytes}}));
        const std::vector<ErrRecord> recs = cap.records();
        ASSERT_EQ(recs.size(), 1u) << reports(recs);
        EXPECT_EQ(recs[0].routine, "Read_UCD");
        EXPECT_EQ(recs[0].text.rfind("\"" + file + "\", step 1: ", 0), 0u) << recs[0].text;
        EXPECT_NE(recs[0].text.find(c.message), std::string::npos) << recs[0].text;
        EXPECT_EQ(intVal(r, "err_no"), -2);
        EXPECT_EQ(intVal(r, "total"), 0);
        EXPECT_EQ(intVal(r, "current_step"), 0);
    }
}

// A step file cut anywhere is no step: the read fails, whatever part the cut falls in.
TEST_F(Ucd3ReadTest, CutStepFilesFail) {
    for (const Layout& l : {Layout{}, Layout{true, false, true, true}}) {
        const std::string whole = encode(mixedStep(l, 1, 3, 4));
        for (size_t len = 0; len < whole.size(); len += 7) {
            SCOPED_TRACE(layoutName(l) + " cut at " + std::to_string(len));
            const std::string name = "cut" + std::to_string(len) + layoutName(l);
            kt_test::Capture cap;
            OMobj_id r = makeReader3(
                name.c_str(),
                stepList(name + ".lst", "data", {{name + ".bin", whole.substr(0, len)}}));
            EXPECT_EQ(intVal(r, "err_no"), -2);
            EXPECT_EQ(cap.count(), 1u) << reports(cap.records());
            OMuser_destroy_obj(sub(OMinst_obj, name.c_str()));
            readers_.pop_back();
        }
    }
}

}  // namespace
