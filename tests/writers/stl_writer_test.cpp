// The STL writer through its object: the binary file byte for byte and read back by a reader of
// this test's own, the ASCII text, which cell sets count, and the writes that must not report
// success.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/writers/stl_register.h"
#include "src/writers/stl_writer.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// One cell set for mesh(): the type name and the node indices of all its cells laid end to end.
// The list's length must be a multiple of the type's nodes per cell, because mesh() works out the
// cell count by dividing.
struct Set {
    const char* type;
    std::vector<int64_t> connect;
};

// What a binary STL file holds, read without any of the writer's code.
struct Facet {
    // The members stand in file order, but the record is 50 bytes on disk (12 + 36 + 2) while
    // alignment normally pads the struct, so readBinary() fills it value by value rather than
    // copying it whole.
    float normal[3];
    float v[3][3];
    uint16_t attr;
};
struct BinaryStl {
    std::string header;
    uint32_t count = 0;
    std::vector<Facet> facets;
    // Set only after every facet has been read. The header and count may already be filled while
    // this is false, so tests check it before trusting the rest.
    bool ok = false;
};

// Each byte goes through unsigned char first: where plain char is signed, a byte such as 0xff
// would widen to a negative number and fill the higher bits. The caller makes sure that at + 3 is
// inside the string.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Copies the bit pattern instead of converting the number, so the sign of a zero, denormals and
// NaN payloads come through for the bitwise comparisons.
float lef(const std::string& b, size_t at) {
    const uint32_t bits = le32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

BinaryStl readBinary(const std::string& bytes) {
    BinaryStl s;
    // 84 is the 80-byte header plus the 4-byte facet count; anything shorter has no count to read.
    if (bytes.size() < 84) return s;
    s.header = bytes.substr(0, 80);
    s.count = le32(bytes, 80);
    // The size must fit the count exactly, so a cut-off file and one with trailing bytes both
    // leave ok false. The 50ull makes the product 64 bits wide, so a huge count cannot wrap round
    // to a matching size. Three facets need 84 + 150 = 234 bytes.
    if (bytes.size() != 84 + 50ull * s.count) return s;
    for (uint32_t i = 0; i < s.count; ++i) {
        const size_t at = 84 + 50ull * i;
        Facet f{};
        for (int k = 0; k < 3; ++k) f.normal[k] = lef(bytes, at + 4 * k);
        // The corners follow the 12 bytes of the normal, 12 bytes each: corner 2's y (p = 2, k =
        // 1) is at offset 12 + 24 + 4 = 40 of the record.
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 3; ++k) f.v[p][k] = lef(bytes, at + 12 + 12 * p + 4 * k);
        f.attr = static_cast<uint16_t>(static_cast<unsigned char>(bytes[at + 48]) |
                                       static_cast<unsigned char>(bytes[at + 49]) << 8);
        s.facets.push_back(f);
    }
    s.ok = true;
    return s;
}

// The inverse of le32(), lowest byte first whatever the machine's own order: 3 becomes 03 00 00
// 00.
std::string le32Bytes(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

// Twelve values make the 48 bytes of a facet's normal and corners; the caller appends the two
// attribute bytes itself.
std::string floatBytes(std::initializer_list<float> values) {
    std::string b;
    for (float f : values) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        b += le32Bytes(bits);
    }
    return b;
}

class StlWriter : public ::testing::Test {
  protected:
    // The order matters: the reset clears what an earlier test left, and the instance is parsed
    // last because its text names a template from the definitions loaded before it. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_writers_stl.v"}));
        ASSERT_EQ(KTstl_writer_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTwrite_stl w;", 0), 1);
        w = OMfind_str_subobj(OMinst_obj, "w", 0);
        ASSERT_FALSE(OMis_null_obj(w));
        file = dir / "out.stl";
    }
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }

    // Builds a mesh under the instances and returns its id. The node count is the number of
    // coordinates divided by nspace, so 15 values in three dimensions give 5 nodes. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    OMobj_id mesh(const char* name, int nspace, std::vector<float> xyz, std::vector<Set> sets) {
        OMobj_id m = FLDcreate(OMinst_obj, "Mesh", name);
        EXPECT_EQ(FLDset_nspace(m, nspace), 1);
        EXPECT_EQ(FLDset_nnodes(m, static_cast<int64_t>(xyz.size()) / nspace), 1);
        EXPECT_EQ(FLDset_coord(m, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
        for (size_t i = 0; i < sets.size(); ++i) {
            EXPECT_EQ(FLDadd_cell_set(m, sets[i].type), 1);
            OMobj_id s = OMnull_obj;
            // Fetches the set just added by its position, which relies on sets being numbered in
            // the order they are added.
            EXPECT_EQ(FLDget_cell_set(m, static_cast<int>(i), &s), 1);
            int per = 0;
            EXPECT_EQ(FLDget_cell_set_nnodes(s, &per), 1);
            const auto n = static_cast<int64_t>(sets[i].connect.size());
            // Six indices in a set with three nodes per cell give two cells.
            EXPECT_EQ(FLDset_ncells(s, n / per), 1);
            EXPECT_EQ(FLDset_node_connect(s, sets[i].connect.data(), n, 0), 1);
        }
        return m;
    }
    // Sets the mesh count apart from the reference list, so a test can change "nmesh" afterwards
    // to announce more meshes than it gave.
    void use(std::initializer_list<OMobj_id> meshes) {
        OMobj_id list = OMfind_str_subobj(w, "in_mesh", 0);
        for (OMobj_id m : meshes) ASSERT_EQ(OMadd_obj_ref(list, m, 0), 1);
        OMset_name_int_val(w, OMstr_to_name("nmesh"), static_cast<int>(meshes.size()));
        OMset_name_str_val(w, OMstr_to_name("stl_fname"), file.c_str());
    }
    int endTrig() {
        // Starts at a value that is neither 0 nor 1, so a flag that could not be read fails either
        // expectation.
        int v = -1;
        OMget_name_int_val(w, OMstr_to_name("end_trig"), &v);
        return v;
    }
    // Sets the trigger, which runs the writer, and runs it once more directly for its result.
    int trigger() {
        OMset_name_int_val(w, OMstr_to_name("trig"), 1);
        // Relies on "trig" still being set after the first run, since write_stl() returns 0
        // without it. Anything recorded around this method can therefore come from two runs.
        return write_stl(w, 0, 0);
    }

    kt_test::TempDir dir;
    OMobj_id w = OMnull_obj;
    std::string file;
};

// Two meshes: the first with a "Quad" set that must be left out and a "Tri" set of a right
// triangle and a degenerate one; the second, in two dimensions, with one triangle.
TEST_F(StlWriter, BinaryFileByteForByteAndReadBack) {
    // The second "Tri" cell joins nodes 0, 3 and 1, which are (0,0,0), (1,0,0) and (2,0,0), all on
    // the x axis. It still counts as a facet, so with the one from the second mesh the file holds
    // three.
    OMobj_id a = mesh("a", 3, {0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 5},
                      {{"Quad", {0, 1, 2, 3}}, {"Tri", {0, 1, 2, 0, 3, 1}}});
    OMobj_id b = mesh("b", 2, {0, 0, 0, 1, 1, 0}, {{"Tri", {0, 1, 2}}});
    use({a, b});
    kt_test::Capture cap;
    OMstatus_record_start();
    ASSERT_EQ(trigger(), 1);
    const auto status = OMstatus_record_stop();
    EXPECT_EQ(endTrig(), 1);
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().label, "Complete.");
    EXPECT_EQ(status.back().percent, 100);

    std::string want = "ZIV/Zedezud STL Facet File";
    want += '\0';
    // The title's 26 characters, the null byte and 53 spaces make up the 80-byte header.
    want += std::string(53, ' ');
    want += le32Bytes(3);
    // (2,0,0)-(0,0,0) x (0,3,0)-(2,0,0) = (0,-0,6): normal +z, with the zero's sign the single
    // precision product gives it.
    want += floatBytes({0, -0.0f, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0}) + std::string(2, '\0');
    // Collinear points: no direction.
    want += floatBytes({0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0}) + std::string(2, '\0');
    // The flat mesh lies in z = 0; (0,1)-(0,0) x (1,0)-(0,1) = (0,0,-1).
    want += floatBytes({0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 0, 0}) + std::string(2, '\0');
    const std::string got = kt_test::readFile(file);
    EXPECT_EQ(got.size(), 84u + 3 * 50);
    EXPECT_TRUE(got == want);

    // Reading back a file whose bytes are already known also checks readBinary() itself, which
    // later tests depend on.
    const BinaryStl s = readBinary(got);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.header.substr(0, 26), "ZIV/Zedezud STL Facet File");
    ASSERT_EQ(s.count, 3u);
    EXPECT_FLOAT_EQ(s.facets[0].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(s.facets[0].v[2][1], 3.0f);
    EXPECT_FLOAT_EQ(s.facets[2].normal[2], -1.0f);
    for (const Facet& f : s.facets) EXPECT_EQ(f.attr, 0);
}

TEST_F(StlWriter, NormalsAreUnitLength) {
    // A slanted triangle whose cross product is far from unit length.
    OMobj_id a = mesh("a", 3, {0, 0, 0, 10, 0, 0, 0, 0, 10}, {{"Tri", {0, 1, 2}}});
    use({a});
    ASSERT_EQ(trigger(), 1);
    const BinaryStl s = readBinary(kt_test::readFile(file));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.count, 1u);
    // The edges (10,0,0) and (-10,0,10) have the cross product (0,-100,0); divided by its length
    // of 100 this is (0,-1,0).
    const float* n = s.facets[0].normal;
    EXPECT_NEAR(n[0], 0.0f, 1e-7);
    EXPECT_NEAR(n[1], -1.0f, 1e-7);
    EXPECT_NEAR(n[2], 0.0f, 1e-7);
}

TEST_F(StlWriter, AsciiText) {
    OMobj_id a = mesh("a", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0}, {{"Tri", {0, 1, 2, 0, 1, 3}}});
    use({a});
    OMset_name_int_val(w, OMstr_to_name("bin_flg"), 0);
    OMstatus_record_start();
    ASSERT_EQ(trigger(), 1);
    const auto status = OMstatus_record_stop();
    EXPECT_EQ(endTrig(), 1);
    bool ascii_label = false;
    // The label belongs to the writing phase and need not be the last record, so all of them are
    // searched.
    for (const auto& r : status) ascii_label = ascii_label || r.label == "write stl (Ascii)";
    EXPECT_TRUE(ascii_label);
    EXPECT_EQ(kt_test::readFile(file),
              "solid ZIV/Zedezud STL Facet File\n"
              "facet normal 0.000000e+00 -0.000000e+00 1.000000e+00\n"
              "  outer loop\n"
              "      vertex 0.000000e+00 0.000000e+00 0.000000e+00\n"
              "      vertex 1.000000e+00 0.000000e+00 0.000000e+00\n"
              "      vertex 0.000000e+00 1.000000e+00 0.000000e+00\n"
              "   endloop\n"
              "endfacet\n"
              "facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n"
              "  outer loop\n"
              "      vertex 0.000000e+00 0.000000e+00 0.000000e+00\n"
              "      vertex 1.000000e+00 0.000000e+00 0.000000e+00\n"
              "      vertex 2.000000e+00 0.000000e+00 0.000000e+00\n"
              "   endloop\n"
              "endfacet\n"
              "endsolid ZIV/Zedezud STL\n");
}

// Surfaces of many facets go out in blocks: every facet once, in order, across the blocks, and
// the text form holds the binary form's values as "%e" writes them, awkward values included.
TEST_F(StlWriter, ManyFacetsInBothForms) {
    // The values include both zeros, a denormal, a NaN, an infinity and the largest negative
    // float, where a conversion through text or arithmetic would be most likely to show.
    const float kValues[] = {0.0f,      -0.0f,         1.0f,          -2.5f,          0.1f,
                             1 / 3.0f,  9.9999995e-5f, 1e-30f,        -3.4028235e38f, 1e-40f,
                             123456.7f, -7.0e-3f,      std::nanf(""), -INFINITY,      65504.0f};
    // The count is prime, so blocks of several facets cannot divide it evenly and the last one is
    // only partly full.
    constexpr int kFacets = 20011;
    std::vector<float> xyz;
    std::vector<int64_t> connect;
    for (int i = 0; i < 3 * kFacets; ++i) {
        // The 5 * k step gives a vertex three different entries: vertex 0 takes 0, 5 and 10. The i
        // / 11 term shifts the sequence, so the facets repeat after 55 instead of after 5, which
        // makes lost or swapped facets easier to notice.
        for (int k = 0; k < 3; ++k)
            xyz.push_back(kValues[(7 * i + 5 * k + i / 11) % std::size(kValues)]);
        // Each node is used once and in order, so corner p of facet f is node 3 * f + p.
        connect.push_back(i);
    }
    use({mesh("m", 3, xyz, {{"Tri", connect}})});
    ASSERT_EQ(trigger(), 1);
    const BinaryStl s = readBinary(kt_test::readFile(file));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.count, static_cast<uint32_t>(kFacets));
    for (int f = 0; f < kFacets; ++f) {
        SCOPED_TRACE(f);
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 3; ++k) {
                const float want = xyz[(3 * f + p) * 3 + k];
                const float got = s.facets[f].v[p][k];
                // Compares bits because a NaN never equals itself and -0 equals 0 under ==.
                ASSERT_TRUE(std::memcmp(&want, &got, 4) == 0) << want << " " << got;
            }
        ASSERT_EQ(s.facets[f].attr, 0);
    }

    std::string want = "solid ZIV/Zedezud STL Facet File\n";
    char line[256];
    // The expected text is built from the facets read back from the binary file, normals included,
    // so this checks that the two forms agree and not how the normals are computed.
    for (const Facet& f : s.facets) {
        std::snprintf(line, sizeof line, "facet normal %e %e %e\n  outer loop\n", f.normal[0],
                      f.normal[1], f.normal[2]);
        want += line;
        for (const auto& v : f.v) {
            std::snprintf(line, sizeof line, "      vertex %e %e %e\n", v[0], v[1], v[2]);
            want += line;
        }
        want += "   endloop\nendfacet\n";
    }
    want += "endsolid ZIV/Zedezud STL\n";
    OMset_name_int_val(w, OMstr_to_name("bin_flg"), 0);
    // A direct call is enough because "trig" is still set from the binary run; the text replaces
    // that file under the same name.
    ASSERT_EQ(write_stl(w, 0, 0), 1);
    EXPECT_TRUE(kt_test::readFile(file) == want);
}

TEST_F(StlWriter, SecondOrderTrianglesGiveTheirCorners) {
    // Corners 0, 1, 2 first, then the mid-edge nodes.
    OMobj_id a = mesh("a", 3, {0, 0, 0, 4, 0, 0, 0, 4, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0},
                      {{"Tri2", {0, 1, 2, 3, 4, 5}}});
    use({a});
    ASSERT_EQ(trigger(), 1);
    const BinaryStl s = readBinary(kt_test::readFile(file));
    ASSERT_TRUE(s.ok);
    // A single facet shows that the cell is not split at its mid-edge nodes. Taking node 3 as the
    // second corner would give x = 2 below instead of 4.
    ASSERT_EQ(s.count, 1u);
    EXPECT_FLOAT_EQ(s.facets[0].v[1][0], 4.0f);
    EXPECT_FLOAT_EQ(s.facets[0].v[2][1], 4.0f);
}

TEST_F(StlWriter, NothingOrNotEverythingWrittenIsNoSuccess) {
    // No triangle anywhere: no success, and no file of a header alone.
    {
        OMobj_id q = mesh("q", 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{"Quad", {0, 1, 2, 3}}});
        use({q});
        kt_test::Capture cap;
        EXPECT_EQ(trigger(), 0);
        EXPECT_EQ(endTrig(), 0);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_NE(cap.text().find("its input has no triangles"), std::string::npos) << cap.text();
    }
    // A node index beyond the mesh: reported, and the file is not passed off as complete.
    {
        // A new writer starts with an empty input list; the old one would still refer to the
        // previous mesh. The handle has to be looked up again after the parse.
        OMuser_destroy_obj(w);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTwrite_stl w;", 0), 1);
        w = OMfind_str_subobj(OMinst_obj, "w", 0);
        // The first cell is valid and the second names node 7 of a mesh with three nodes, so the
        // fault appears only after a good triangle.
        OMobj_id bad = mesh("bad", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{"Tri", {0, 1, 2, 0, 1, 7}}});
        use({bad});
        kt_test::Capture cap;
        EXPECT_EQ(trigger(), 0);
        EXPECT_EQ(endTrig(), 0);
        EXPECT_NE(cap.text().find("node index out of range"), std::string::npos);
    }
    // Two meshes announced, one given.
    {
        OMuser_destroy_obj(w);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTwrite_stl w;", 0), 1);
        w = OMfind_str_subobj(OMinst_obj, "w", 0);
        OMobj_id one = mesh("one", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{"Tri", {0, 1, 2}}});
        use({one});
        OMset_name_int_val(w, OMstr_to_name("nmesh"), 2);
        for (int bin : {1, 0}) {
            OMset_name_int_val(w, OMstr_to_name("bin_flg"), bin);
            EXPECT_EQ(write_stl(w, 0, 0), 0) << "bin_flg " << bin;
        }
        EXPECT_EQ(endTrig(), 0);
    }
}

// Input that gives no surface (no triangle, an empty mesh, a camera or a datamap connected in
// a mesh's place, a mesh announced and not given) is refused with one line naming the file, in
// either form, and the file that was there is kept.
TEST_F(StlWriter, InputWithoutTrianglesKeepsTheFileThatWasThere) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group camera { float from[3] = {0, 0, 10}; float at[3]; }; "
                             "group datamap { float dataMin = 0; float dataMax = 1; };",
                             0),
              1);
    const OMobj_id camera = OMfind_str_subobj(OMinst_obj, "camera", 0);
    const OMobj_id datamap = OMfind_str_subobj(OMinst_obj, "datamap", 0);
    OMobj_id empty = mesh("empty", 3, {}, {});
    OMobj_id lines = mesh("lines", 3, {0, 0, 0, 1, 0, 0}, {{"Line", {0, 1}}});
    OMobj_id tri = mesh("tri", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{"Tri", {0, 1, 2}}});
    // "nmesh" is given separately from the inputs so that the last case can announce more than it
    // connects. The datamap comes after a valid mesh so that the index in the message has to be 1.
    const struct {
        const char* what;
        std::vector<OMobj_id> inputs;
        int nmesh;
        std::string why;
    } cases[] = {
        {"an empty mesh", {empty}, 1, "its input has no triangles"},
        {"lines only", {lines, empty}, 2, "its input has no triangles"},
        {"a camera", {camera}, 1, "in_mesh[0] is no mesh"},
        {"a datamap after a mesh", {tri, datamap}, 2, "in_mesh[1] is no mesh"},
        {"one of two meshes given", {tri}, 2, "in_mesh[1] is not there"},
    };
    const std::string old = "solid kept\nendsolid kept\n";
    for (const auto& c : cases) {
        for (int bin : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (bin ? ", binary" : ", text"));
            OMuser_destroy_obj(w);
            ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTwrite_stl w;", 0), 1);
            w = OMfind_str_subobj(OMinst_obj, "w", 0);
            OMobj_id list = OMfind_str_subobj(w, "in_mesh", 0);
            for (OMobj_id m : c.inputs) ASSERT_EQ(OMadd_obj_ref(list, m, 0), 1);
            OMset_name_int_val(w, OMstr_to_name("nmesh"), c.nmesh);
            OMset_name_str_val(w, OMstr_to_name("stl_fname"), file.c_str());
            OMset_name_int_val(w, OMstr_to_name("bin_flg"), bin);
            // Written anew for each run, so the comparison below cannot depend on what an earlier
            // case left behind.
            kt_test::writeFile(file, old);
            kt_test::Capture cap;
            EXPECT_EQ(trigger(), 0);
            EXPECT_EQ(endTrig(), 0);
            EXPECT_EQ(kt_test::readFile(file), old);
            // One line for each run (the trigger's, then the direct one).
            const auto got = cap.records();
            ASSERT_FALSE(got.empty());
            // Checks every record, so an additional report with another text or from another
            // routine fails the case too.
            for (const ErrRecord& r : got) {
                EXPECT_EQ(r.routine, "write_stl");
                EXPECT_EQ(r.text, "cannot write \"" + file + "\": " + c.why);
            }
        }
    }
}

TEST_F(StlWriter, WhatItNeedsBeforeWriting) {
    OMobj_id a = mesh("a", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{"Tri", {0, 1, 2}}});
    use({a});
    // Without the trigger nothing is written.
    EXPECT_EQ(write_stl(w, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Without a value "bin_flg" means binary.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "w.bin_flg = ;", 0), 1);
    EXPECT_EQ(trigger(), 1);
    // 84 + 50 = 134 bytes is the size of a binary file with one facet, which shows that the binary
    // form was chosen.
    EXPECT_EQ(kt_test::readFile(file).size(), 84u + 50);
    // A file that cannot be made.
    OMset_name_str_val(w, OMstr_to_name("stl_fname"), (dir / "no/such/folder/x.stl").c_str());
    // The successful write above left this at 1, so it is cleared for the check after the loop to
    // show that the failed writes do not set it.
    OMset_name_int_val(w, OMstr_to_name("end_trig"), 0);
    for (int bin : {1, 0}) {
        OMset_name_int_val(w, OMstr_to_name("bin_flg"), bin);
        EXPECT_EQ(write_stl(w, 0, 0), 0);
    }
    EXPECT_EQ(endTrig(), 0);
    // No mesh count.
    OMset_name_int_val(w, OMstr_to_name("nmesh"), 0);
    EXPECT_EQ(write_stl(w, 0, 0), 0);
}

}  // namespace
