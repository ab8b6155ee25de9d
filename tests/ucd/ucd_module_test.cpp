// The UCD module reader and writer: fields written and read back equal in both forms, the
// file's form told by its first byte, refusals that keep the file that was there, and hostile
// files that fail with one report and leave the field untouched or empty.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/ucd/ucd_module.h"
#include "src/ucd/ucd_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"
#include "tests/ucd/ucd_read_test_util.h"

namespace {

// Exercises the UCD writer and reader on real files in a temporary folder. The tests build a small
// mixed mesh with solid(), write it with write_ucd() or the module's update function, and check
// either the bytes on disk or the field read back from them, compared through ucd_test::view().
// Other tests hand over files or names that must be refused and look at the return code together
// with the captured reports. SetUp() resets the object manager before it loads the definitions and
// registers the module, and ERRcapture_start() is paired with the ERRcapture_stop() that hands
// back the records.
class UcdModule : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_writers_ucd.v"}));
        ASSERT_EQ(KTucd_register(), 1);
    }
    void TearDown() override { OMtest_reset(); }

    // Two tets and a hex on nine nodes (in the order the reader gives cell types), materials 2 and
    // 3, node data "vel" (3) and "p" (1) and one scalar cell-data component.
    OMobj_id solid(const char* name) {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", name);
        FLDset_nspace(f, 3);
        FLDset_nnodes(f, 9);
        // Nodes 0 to 7 are the corners of a unit cube in the order the hex names them, and node 8
        // is an apex at (0.5, 0.5, 2) above the top face; 27 floats for 9 nodes.
        std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1,    0,    0, 0,
                                  1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0.5f, 2};
        EXPECT_EQ(FLDset_coord(f, xyz.data(), std::ssize(xyz), 0), 1);
        // The tets come first although the hex has the lower material, because sets are later
        // compared index by index and the reader returns tets before hexes.
        ucd_test::addSet(f, "Tet", {4, 5, 6, 8, 5, 6, 7, 8}, 4, 3.0f, {-2.25f, 7.0f});
        ucd_test::addSet(f, "Hex", {0, 1, 2, 3, 4, 5, 6, 7}, 8, 2.0f, {1.5f});
        FLDset_node_data_ncomp(f, 2);
        FLDset_node_data_comp(f, 0, 3, "vel", "m/s");
        FLDset_node_data_comp(f, 1, 1, "p", "Pa");
        // vel is stored node by node, so node 2 holds 2, 4, 0.5 and p there is 12.25. All these
        // values are exact in binary and short in decimal, which lets the tests compare floats
        // without a tolerance even after the text form.
        std::vector<float> vel, p;
        for (int i = 0; i < 9; ++i) {
            vel.insert(vel.end(), {float(i), float(2 * i), 0.5f});
            p.push_back(10.25f + float(i));
        }
        EXPECT_EQ(FLDset_node_data(f, 0, vel.data(), DTYPE_FLOAT, std::ssize(vel), 0), 1);
        EXPECT_EQ(FLDset_node_data(f, 1, p.data(), DTYPE_FLOAT, std::ssize(p), 0), 1);
        return f;
    }

    kt_test::TempDir dir;
};

TEST_F(UcdModule, WrittenFieldReadsBackEqualInBothForms) {
    OMobj_id f = solid("f");
    // Taken before anything is written, so a writer that altered its input field would not alter
    // the expectation.
    const ucd_test::Mesh want = ucd_test::view(f);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "binary" : "text");
        const std::string path = dir / ("m" + std::to_string(format) + ".inp");
        ERRcapture_start();
        ASSERT_EQ(write_ucd(f, path.c_str(), format), 1);
        // The codes are those of the first-byte test below: 2 for a file starting with byte 7, 3
        // for text.
        EXPECT_EQ(read_ucd_file_type(path.c_str()), format == 0 ? 2 : 3);
        // Each form is read into a new field, so nothing left from the binary pass can make the
        // text pass succeed.
        OMobj_id back = FLDcreate(OMinst_obj, "Mesh Node_Data", format == 0 ? "b0" : "b1");
        ASSERT_EQ(read_ucd(path.c_str(), back), 1);
        // The capture spans both the write and the read; neither may report anything on a good
        // mesh.
        EXPECT_TRUE(ERRcapture_stop().empty());
        const ucd_test::Mesh got = ucd_test::view(back);
        EXPECT_EQ(got.nnodes, want.nnodes);
        EXPECT_EQ(got.xyz, want.xyz);
        EXPECT_EQ(got.node_data, want.node_data);
        // Must stop the test on a mismatch, since the loop indexes both set lists with the same s.
        ASSERT_EQ(got.sets.size(), want.sets.size());
        for (size_t s = 0; s < got.sets.size(); ++s) {
            EXPECT_EQ(got.sets[s].type, want.sets[s].type) << s;
            EXPECT_EQ(got.sets[s].connect, want.sets[s].connect) << s;
            EXPECT_EQ(got.sets[s].props, want.sets[s].props) << s;
            EXPECT_EQ(got.sets[s].cell_data, want.sets[s].cell_data) << s;
        }
    }
}

TEST_F(UcdModule, ModuleUpdateWritesBinaryUnlessFormatSaysText) {
    OMobj_id f = solid("f");
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.DVwrite_ucd w { -update; };", 0), 1);
    OMobj_id w = OMfind_str_subobj(OMinst_obj, "w", 1);
    ASSERT_EQ(OMadd_obj_ref(OMfind_str_subobj(w, "in", 1), f, 0), 1);
    const std::string path = dir / "w.inp";
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(w, "filename", 1), path.c_str()), 1);
    // The format has not been set at this point, so this call covers the default.
    ASSERT_EQ(DVwrite_ucd_update(w, 0, 0), 1);
    EXPECT_EQ(kt_test::readFile(path).at(0), '\x07');
    ASSERT_EQ(OMset_int_val(OMfind_str_subobj(w, "format", 1), 1), 1);
    ASSERT_EQ(DVwrite_ucd_update(w, 0, 0), 1);
    // rfind() with position 0 can match only at the very start, so this is a prefix test. The path
    // is the same as before, so the text must also have replaced the binary file.
    EXPECT_EQ(kt_test::readFile(path).rfind("# ZIV UCD File\n", 0), 0u);
}

// The text form writes the coordinates moved by the field's transformation, the binary form
// as they are stored.
TEST_F(UcdModule, TransformationMovesOnlyTheTextCoordinates) {
    OMobj_id f = solid("f");
    // A scaling by two. The matrix is diagonal, so it reads the same by rows or by columns.
    const float doubled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    ASSERT_EQ(FLDset_xform(f, doubled), 1);
    std::vector<float> stored = ucd_test::view(f).xyz;
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "binary" : "text");
        const std::string path = dir / "moved.inp";
        ASSERT_EQ(write_ucd(f, path.c_str(), format), 1);
        OMobj_id back = FLDcreate(OMinst_obj, "Mesh Node_Data", format == 0 ? "m0" : "m1");
        ASSERT_EQ(read_ucd(path.c_str(), back), 1);
        std::vector<float> want = stored;
        // Doubling a float is exact, so equality still holds: the apex (0.5, 0.5, 2) is expected
        // at (1, 1, 4).
        if (format == 1)
            for (float& v : want) v *= 2;
        EXPECT_EQ(ucd_test::view(back).xyz, want);
    }
}

// What the file cannot hold is refused with one line, and the file that was there stays.
TEST_F(UcdModule, WriterRefusesWhatTheFileCannotHoldAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        // Adds one set to an otherwise valid mesh. The lambdas capture nothing, so they convert to
        // this plain pointer, and an ASSERT inside one leaves only the lambda.
        void (*spoil)(OMobj_id f);
        const char* message;
    };
    const Case cases[] = {
        {"second-order set",
         [](OMobj_id f) {
             ucd_test::addSet(f, "Tri2", {0, 1, 2, 3, 4, 5}, 6, 1.0f, {4.0f});
         },
         "unknown cell type, cannot convert"},
        {"polyline set", [](OMobj_id f) { ASSERT_EQ(FLDadd_cell_set(f, "Polyline"), 1); },
         "unknown cell type, cannot convert"},
        {"sets with different data",
         [](OMobj_id f) {
             // No cell values are passed here, while the sets made by solid() each carry one
             // scalar component.
             ucd_test::addSet(f, "Tri", {0, 1, 2}, 3, 1.0f);
         },
         "cell sets with different data, cannot convert"},
    };
    for (const Case& c : cases) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (format ? " text" : " binary"));
            // A spoiled field keeps its extra set, so each pass starts from an empty object
            // manager and loads the definitions again. The writer module's template and
            // registration are left out because write_ucd() is called directly.
            OMtest_reset();
            ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
            OMobj_id f = solid("f");
            c.spoil(f);
            const std::string path = dir / "kept.inp";
            kt_test::writeFile(path, "old contents\n");
            ERRcapture_start();
            EXPECT_EQ(write_ucd(f, path.c_str(), format), 0);
            const std::vector<ErrRecord> got = ERRcapture_stop();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].routine, "write_ucd");
            EXPECT_NE(got[0].text.find(c.message), std::string::npos) << got[0].text;
            // The content must be unchanged byte for byte, so the writer may not truncate or
            // replace the target before it knows that the mesh fits.
            EXPECT_EQ(kt_test::readFile(path), "old contents\n");
        }
    }
}

TEST_F(UcdModule, WriterReportsANameThatTakesNoFile) {
    OMobj_id f = solid("f");
    // A folder in place of a file, a file in a folder that does not exist, and an empty name.
    for (const std::string& path : {dir.path(), dir / "no/such/folder/x.inp", std::string()}) {
        SCOPED_TRACE(path);
        ERRcapture_start();
        EXPECT_EQ(write_ucd(f, path.c_str(), 1), 0);
        const std::vector<ErrRecord> got = ERRcapture_stop();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].text.find("can't open file."), std::string::npos) << got[0].text;
    }
}

TEST_F(UcdModule, FileTypeByFirstByte) {
    // The escape in the first entry ends before the x, which is no hex digit, so that file has
    // four bytes. Only the first byte should matter; a file without one gives 0.
    const struct {
        std::string bytes;
        int type;
    } cases[] = {{"\x05xyz", 1}, {"\x07", 2}, {"1 1 0 0 0\n", 3}, {"", 0}};
    for (const auto& c : cases) {
        const std::string path = dir / "t.inp";
        kt_test::writeFile(path, c.bytes);
        EXPECT_EQ(read_ucd_file_type(path.c_str()), c.type) << c.type;
    }
    ERRcapture_start();
    // A missing file gives the same 0 as an empty one, so the report is what tells the caller
    // about it.
    EXPECT_EQ(read_ucd_file_type((dir / "missing.inp").c_str()), 0);
    const std::vector<ErrRecord> got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "read ucd");
}

// Hostile files: each fails with one report, promptly, without touching memory it should not.
TEST_F(UcdModule, HostileFilesFailCleanly) {
    const std::string text = "2 1 0 0 0\n1 0 0 0\n2 1 0 0\n1 0 line 1 2\n";
    // The start of a binary file with 2 nodes and 1 cell: the leading byte, six header integers
    // and one cell record, 1 + 24 + 16 = 41 bytes. Its node list and coordinates are absent, so it
    // serves both as a cut file and as the base of a complete one.
    std::string binary7;
    auto i32 = [&binary7](int32_t v) { binary7.append(reinterpret_cast<const char*>(&v), 4); };
    binary7 += '\x07';
    for (int32_t v : {2, 1, 0, 0, 0, 2}) i32(v);
    for (int32_t v : {0, 0, 2, 1}) i32(v);
    // The first text case keeps 14 bytes: 10 of header and 4 of the first node line. The binary
    // case with a huge count passes its length, 25, because a plain C string would end at the
    // first zero byte.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text cut inside its nodes", text.substr(0, 14)},
        {"text with a huge node count", "2000000000000 1 0 0 0\n1 0 0 0\n"},
        {"text cell naming no node", "2 1 0 0 0\n1 0 0 0\n2 1 0 0\n1 0 line 1 9\n"},
        {"text coordinate of no number", "2 1 0 0 0\n1 0 0 0\n2 nan 0 0\n1 0 line 1 2\n"},
        {"text value of no number",
         "2 1 1 0 0\n1 0 0 0\n2 1 0 0\n1 0 line 1 2\n1 1\nt, K\n1 0\n2 inf\n"},
        {"binary cut after its cells", binary7},
        {"binary with a huge node count",
         std::string("\x07\xff\xff\xff\x7f\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0", 25)},
        {"binary node number out of range",
         [&] {
             // Adds the two node numbers and six coordinates that binary7 lacks, so the size is
             // right and the only thing wrong is node 7 in a mesh of 2.
             std::string b = binary7;
             auto put = [&b](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
             put(1);
             put(7);
             for (float v : {0.f, 1.f, 0.f, 0.f, 0.f, 0.f})
                 b.append(reinterpret_cast<const char*>(&v), 4);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.inp";
        kt_test::writeFile(path, c.bytes);
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "bad");
        ERRcapture_start();
        EXPECT_EQ(read_ucd(path.c_str(), f), 0);
        EXPECT_EQ(ERRcapture_stop().size(), 1u);
        // Starts at a value that is not a valid count, so the 0 below must have come from the
        // field.
        int64_t n = -1;
        FLDget_nnodes(f, &n);
        EXPECT_EQ(n, 0);
        // Frees the name "bad" for the next case.
        OMdestroy_obj(f, 0);
    }
}

TEST_F(UcdModule, UnreadableNamesLeaveTheFieldUntouched) {
    // The field already holds a mesh, so a reader that clears it before opening the file would be
    // noticed.
    OMobj_id f = solid("f");
    const std::string fifo = dir / "pipe.inp";
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // and hang the test, so the reader has to turn it down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = dir / "empty.inp";
    kt_test::writeFile(empty, "");
    for (const std::string& path : {fifo, empty, dir / "missing.inp", dir.path()}) {
        SCOPED_TRACE(path);
        ERRcapture_start();
        EXPECT_EQ(read_ucd(path.c_str(), f), 0);
        const std::vector<ErrRecord> got = ERRcapture_stop();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].routine, "read ucd");
        EXPECT_NE(got[0].text.find(path), std::string::npos);
        int64_t n = 0;
        FLDget_nnodes(f, &n);
        EXPECT_EQ(n, 9);
    }
}

}  // namespace
