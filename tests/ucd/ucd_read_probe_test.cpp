// Type codes of UCD files: the code table, the probes of "ucd" and "ucd2" files, the reader's
// code for what it read, and a file typed and read through the reader framework's objects.
#include <sstream>

#include "tests/ucd/ucd_read_test_util.h"

using namespace ucd_test;

namespace {

TEST(UcdConfigCode, Table) {
    const struct {
        int a, b, d, code;
    } rows[] = {
        {0, 0, 3, -32}, {-1, 0, 2, -32}, {1, 0, 1, 22},  {1, 0, 2, 16},  {1, 0, 3, 17},
        {3, 0, 3, 19},  {6, 0, 2, 18},   {6, 0, 3, 61},  {0, 1, 3, 30},  {0, 5, 2, 32},
        {0, 6, 3, 62},  {1, 1, 2, 35},   {1, 6, 3, 39},  {3, 1, 3, 42},  {-1, 1, 2, 41},
        {3, 6, 3, 65},  {6, 1, 3, 64},   {6, 3, 3, 67},  {6, 6, 3, 66},  {6, 6, 1, 43},
        {1, 1, 0, 0},   {1, 1, 4, 0},    {1, -1, 3, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(KTucd_config_code(r.a, r.b, r.d), r.code) << r.a << " " << r.b << " " << r.d;
}

// Nodes and cells of a single-step file: the given cell-type words, node data values nd per
// node, cell data values cd per cell.
std::string singleStep(const std::vector<const char*>& types, int nd, int cd) {
    std::ostringstream s;
    s << "# probe\n8 " << types.size() << " " << nd << " " << cd << " 0\n";
    for (int i = 1; i <= 8; ++i) s << i << " " << i << " 0 0\n";
    int id = 1;
    for (const char* t : types) s << id++ << " 1 " << t << " 1 2 3 4 5 6 7 8\n";
    return s.str();
}

std::string multiStep(const char* count, const char* cycle, const char* type, const char* data) {
    std::ostringstream s;
    s << count << "\n  " << cycle << "\nstep1 x\n8 1\n";
    for (int i = 1; i <= 8; ++i) s << i << " " << i << " 0 0\n";
    s << "1 1 " << type << " 1 2 3 4 5 6 7 8\n" << data << "\n";
    return s.str();
}

std::string binaryTris(int nd, int cd) {
    std::string b(1, char(7));
    auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    for (int32_t v : {3, 1, nd, cd, 0, 3}) i32(v);
    for (int32_t v : {1, 1, 3, 2, 1, 2, 3}) i32(v);
    b.append(36, '\0');
    for (int n : {nd, cd}) {
        if (n == 0) continue;
        const int items = n == nd ? 3 : 1;
        b.append(2048, '\0');
        i32(1);
        i32(n);
        for (int k = 1; k < n; ++k) i32(0);
        b.append(size_t(4 * (2 * n + items * n + n)), '\0');
    }
    return b;
}

TEST_F(UcdReadTest, ProbesOfTextAndBinaryFiles) {
    const struct {
        const char* name;
        std::string bytes;
        int ucd2, ucd;
    } cases[] = {
        {"tetrahedra, one node value", singleStep({"tet", "tet"}, 1, 0), 17, 17},
        {"triangles and hexahedra", singleStep({"tri", "hex", "quad"}, 1, 0), 17, 17},
        {"triangles, a node vector", singleStep({"tri"}, 3, 0), 18, 18},
        {"lines count as surfaces", singleStep({"line"}, 0, 1), 29, 29},
        {"an unknown word", singleStep({"tet", "blob"}, 1, 0), 0, -2},
        {"no node data, no cell data", singleStep({"tet"}, 0, 0), -32, -32},
        {"multi-step", multiStep("2", "data_geom", "hex", "0 1"), 30, 30},
        {"multi-step without data", multiStep("2", "data", "hex", "0 0"), -32, -32},
        {"step count 0", multiStep("0", "data", "hex", "1 0"), -30, -30},
        {"no cycle type", multiStep("2", "time", "hex", "1 0"), -31, -31},
        {"binary triangles", binaryTris(4, 1), 41, 41},
        {"binary cut short", binaryTris(4, 1).substr(0, 100), -2, -2},
        {"empty file", "", -2, -2},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture("p" + std::to_string(i++) + ".inp", c.bytes);
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(KTprobe_ucd2(path.c_str(), fp), c.ucd2);
        EXPECT_EQ(std::ftell(fp), 0L);
        EXPECT_EQ(KTprobe_ucd(path.c_str(), fp), c.ucd);
        EXPECT_EQ(std::ftell(fp), 0L);
        std::fclose(fp);
    }
}

// The code of what was read counts values, not components, and is 3-D when any set is.
TEST_F(UcdReadTest, TypeCodeOfTheFieldRead) {
    OMobj_id f = makeField("f");
    ASSERT_EQ(FLDset_nnodes(f, 4), 1);
    ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    ASSERT_EQ(FLDset_node_data_comp(f, 0, 3, "v", "m"), 1);
    ASSERT_EQ(FLDset_ncell_sets(f, 2), 1);
    OMobj_id a = OMnull_obj, b = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &a), 1);
    ASSERT_EQ(FLDget_cell_set(f, 1, &b), 1);
    ASSERT_EQ(FLDset_cell_set(a, "Tri"), 1);
    ASSERT_EQ(FLDset_cell_set(b, "Tet"), 1);
    ASSERT_EQ(FLDset_cell_data_ncomp(b, 1), 1);
    ASSERT_EQ(FLDset_cell_data_comp(b, 0, 1, "s", "-"), 1);
    EXPECT_EQ(KTucd_reader_type_code(f), 42);
}

// Meshes for the codes: eight nodes on a cube and cells of the given types over them; node data
// and cell data of the given vector lengths.
MeshFile codeMesh(std::vector<std::string> types, std::vector<int> node, std::vector<int> cell) {
    MeshFile m;
    for (int i = 0; i < 8; ++i)
        m.xyz.insert(m.xyz.end(), {float(i & 1), float(i >> 1 & 1), float(i >> 2)});
    int32_t id = 1;
    for (const std::string& t : types) {
        const int n = t == "pt" ? 1 : t == "line" ? 2 : t == "tri" ? 3 : t == "hex" ? 8 : 4;
        std::vector<int32_t> nodes;
        for (int k = 1; k <= n; ++k) nodes.push_back(k);
        m.cells.push_back({id++, 1, t, nodes});
    }
    auto data = [](MeshFile::Data& d, const std::vector<int>& veclen, size_t items) {
        d.veclen = veclen;
        for (size_t c = 0; c < veclen.size(); ++c) {
            d.labels.push_back("d" + std::to_string(c));
            d.units.push_back("u");
        }
        d.values.assign(items * size_t(d.count()), 0.5f);
    };
    data(m.node, node, 8);
    data(m.cell, cell, m.cells.size());
    return m;
}

// The reader's code ("done") is the code the probes give the same file: both count values and
// take a file as 3-D when any of its cells is a solid.
TEST_F(UcdReadTest, ReaderCodeIsTheProbesCode) {
    std::string steps = "2\ndata_geom\nstep1 a\n4 1\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n"
                        "1 1 quad 1 2 3 4\n2 1\n1 2\nv, m\n1 1 2\n2 1 2\n3 1 2\n4 1 2\n"
                        "1 1\nc, -\n1 7\nstep2 b\n4 1\n1 0 0 0\n2 2 0 0\n3 2 2 0\n4 0 2 0\n"
                        "1 1 quad 1 2 3 4\n0 1\n1 1\nc, -\n1 8\n";
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"tetrahedra, a node vector", codeMesh({"tet"}, {3}, {}).text(), 19},
        {"triangles, a node scalar and a cell pair", codeMesh({"tri"}, {1}, {1, 1}).text(), 38},
        {"lines, a cell scalar", codeMesh({"line", "line"}, {}, {1}).text(), 29},
        {"points, a node scalar", codeMesh({"pt"}, {1}, {}).text(), 16},
        {"triangles and a hexahedron, six node values",
         codeMesh({"tri", "hex", "tri"}, {3, 3}, {}).text(), 61},
        {"no cells", codeMesh({}, {1}, {}).text(), 17},
        {"multi-step, first step's data", steps, 41},
        {"binary, a tetrahedron before a triangle", codeMesh({"tet", "tri"}, {3, 1}, {1}).binary(),
         42},
        {"binary triangles, a node vector", codeMesh({"tri"}, {3}, {}).binary(), 18},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "c" + std::to_string(i++);
        std::string path = fixture(name + ".inp", c.bytes);
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(KTprobe_ucd2(path.c_str(), fp), c.code);
        EXPECT_EQ(KTprobe_ucd(path.c_str(), fp), c.code);
        std::fclose(fp);
        kt_test::Capture cap;
        OMobj_id r = makeReader(name.c_str(), path);
        EXPECT_EQ(intVal(r, "done"), c.code) << reports(cap.records());
    }
}

// A file the reader module does not read is told in one line naming it, with the reason, and
// its code goes to "err_no": a mesh alone (no node or cell data), an empty file, a step count
// below 1, no cycle type.
TEST_F(UcdReadTest, AFileThatIsNotReadIsTold) {
    const struct {
        const char* name;
        std::string bytes;
        int code;
        std::string why;
    } cases[] = {
        {"mesh_only", singleStep({"hex"}, 0, 0), -32,
         "it holds neither node data nor cell data, which a UCD file needs to be read"},
        {"empty", "", -14, "the file is empty"},
        {"step_count_0", multiStep("0", "data", "hex", "1 0"), -30, "its step count is below 1"},
        {"no_cycle_type", multiStep("2", "time", "hex", "1 0"), -31,
         "the line after its step count names no cycle type (data, geom or data_geom)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixture(std::string(c.name) + ".inp", c.bytes);
        kt_test::Capture cap;
        OMobj_id r = makeReader(c.name, path);
        EXPECT_EQ(intVal(r, "err_no"), c.code);
        EXPECT_EQ(reports(cap.records()),
                  "KTread_ucd: \"" + path + "\" is not read: " + c.why + "\n");
    }
}

// A ".inp" file named in V goes through the catalogue, the "ucd" probe and the reader.
TEST_F(UcdReadTest, TypedAndReadThroughTheFramework) {
    kt_test::EnvGuard env;
    env.set("KT_READER_DB_FILE", fixture("reader.db",
                                         "# Keltrova Reader Module Library Version: 1.0\n"
                                         "builtin ucd inp \"\" \"\" \"UCD\"\n"));
    env.set("KT_WRITER_DB_FILE",
            fixture("writer.db", "# Keltrova Writer Module Library Version: 1.0\n"));
    std::string file = fixture("cube.inp", singleStep({"hex"}, 1, 0) +
                                               "1 1\nt, K\n1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n8 8\n");
    kt_test::Capture cap;
    ASSERT_EQ(OMparse_buffer(
                  OMinst_obj,
                  ("Keltrova.KTread_data_file rd { filename = \"" + file + "\"; };").c_str(), 0),
              1);
    OMobj_id rd = sub(OMinst_obj, "rd");
    EXPECT_EQ(intVal(rd, "config"), 17) << reports(cap.records());
    EXPECT_EQ(intVal(rd, "done"), 17) << reports(cap.records());
    OMobj_id out = OMnull_obj;
    ASSERT_EQ(OMget_obj_val(sub(rd, "out"), &out), 1);
    Mesh m = view(out);
    EXPECT_EQ(m.nnodes, 8);
    ASSERT_EQ(m.sets.size(), 1u);
    EXPECT_EQ(m.sets[0].type, "Hex");
}

}  // namespace
