// Every writer, run through its object, whose writes are cut off part way (as on a full disc)
// fails with a line naming the file and leaves the file that was there byte for byte, with its
// permissions and nothing beside it; a new name is not made. Written whole, the file is
// replaced and keeps its permissions. A writer that refuses its input leaves the old file too.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src/fieldfile/field_writer.h"
#include "src/ucd/ucd_register.h"
#include "src/ucd/ucd_writer.h"
#include "src/writers/print_field.h"
#include "src/writers/stl_register.h"
#include "src/writers/stl_writer.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

constexpr rlim_t kCutAt = 8192;

class CutOffWrites : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_stl.v", "templ_writers_ucd.v"}));
        ASSERT_EQ(KTucd_register(), 1);
        ASSERT_EQ(KTstl_writer_register(), 1);
        ERRset_yesno_test_answer(1);  // the report may overwrite

        // Inputs whose files all take well over the cut.
        constexpr int64_t kSide = 64;
        grid = uniformField("grid", {kSide, kSide}, 2, {0, 0, kSide - 1, kSide - 1});
        std::vector<float> values(kSide * kSide);
        for (size_t i = 0; i < values.size(); ++i) values[i] = 0.5f * static_cast<float>(i);
        FLDset_node_data_ncomp(grid, 1);
        FLDset_node_data_comp(grid, 0, 1, "v", "");
        FLDset_node_data(grid, 0, values.data(), DTYPE_FLOAT, kSide * kSide, 0);
        std::vector<unsigned char> argb(kSide * kSide * 4);
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<unsigned char>(i * 13);
        image = imageField("image", kSide, kSide, argb);
        constexpr int64_t kTris = 400;
        tris = FLDcreate(OMinst_obj, "Mesh", "tris");
        std::vector<float> xyz;
        std::vector<int64_t> nodes;
        for (int64_t t = 0; t < kTris; ++t) {
            const float x = static_cast<float>(t);
            for (float v : {x, 0.0f, 0.0f, x + 1, 0.0f, 0.0f, x, 1.0f, 0.5f}) xyz.push_back(v);
            for (int64_t k = 0; k < 3; ++k) nodes.push_back(3 * t + k);
        }
        FLDset_nspace(tris, 3);
        FLDset_nnodes(tris, 3 * kTris);
        FLDset_coord(tris, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
        FLDadd_cell_set(tris, "Tri");
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(tris, 0, &set);
        FLDset_ncells(set, kTris);
        FLDset_node_connect(set, nodes.data(), static_cast<int64_t>(nodes.size()), 0);

        module =
            make("Keltrova.KTwriter_templ module { module = \"builtin\"; data_type = \"image\"; };",
                 "module");
        ASSERT_TRUE(bind(module, "in", image));
        field_writer =
            make("group field_writer { string filename; Field &input; };", "field_writer");
        ASSERT_TRUE(bind(field_writer, "input", grid));
        ucd = make("Keltrova.KTWriteUCDCore ucd { -update; };", "ucd");
        ASSERT_EQ(OMadd_obj_ref(sub(ucd, "in"), tris, 0), 1);
        stl = make("Keltrova.KTwrite_stl stl { -update; trig = 1; };", "stl");
        ASSERT_EQ(OMadd_obj_ref(OMfind_str_subobj(stl, "in_mesh", 0), tris, 0), 1);
        report = make("Keltrova.DVprint_field report { -update; nvals = 5000; };", "report");
        ASSERT_TRUE(bind(report, "field_to_print", grid));
    }
    void TearDown() override {
        ERRset_yesno_test_answer(-1);
        WritersTest::TearDown();
    }

  public:
    OMobj_id grid = OMnull_obj, image = OMnull_obj, tris = OMnull_obj;
    OMobj_id module = OMnull_obj, field_writer = OMnull_obj, ucd = OMnull_obj, stl = OMnull_obj,
             report = OMnull_obj;
};

// One writer: writes its input to the file → whether it tells of success.
struct CutWriter {
    const char* name;
    bool (*write)(CutOffWrites& t, const std::string& file);
    // Lines told of a cut: the one naming the file, after the image writer's own.
    size_t lines;
};

const CutWriter kCutWriters[] = {
    {"writer module (image)",
     [](CutOffWrites& t, const std::string& file) {
         setInt(t.module, "done", 0);
         setInt(t.module, "err_no", 0);
         setStr(t.module, "filename", file);  // the same name again is a change too
         OMrun_pending_notifies();
         return intVal(t.module, "done") == 1 && intVal(t.module, "err_no") == 0;
     },
     2},
    {"field file writer",
     [](CutOffWrites& t, const std::string& file) {
         setStr(t.field_writer, "filename", file);
         return KTWriteField_update(t.field_writer, OM_EVENT_VALUE, 0) == 1;
     },
     1},
    {"UCD writer",
     [](CutOffWrites& t, const std::string& file) {
         auto* w = static_cast<Keltrova_KTWriteUCDCore*>(
             OMret_omx_ptr(t.ucd, 0)->class_cast("Keltrova_KTWriteUCDCore"));
         w->filename = file.c_str();
         w->KTWriteUCDUpdate(0, 0);
         return int(w->err) == 0;
     },
     1},
    {"STL writer, binary",
     [](CutOffWrites& t, const std::string& file) {
         setInt(t.stl, "bin_flg", 1);
         setStr(t.stl, "stl_fname", file);
         return write_stl(t.stl, 0, 0) == 1;
     },
     1},
    {"STL writer, text",
     [](CutOffWrites& t, const std::string& file) {
         setInt(t.stl, "bin_flg", 0);
         setStr(t.stl, "stl_fname", file);
         return write_stl(t.stl, 0, 0) == 1;
     },
     1},
    {"field report",
     [](CutOffWrites& t, const std::string& file) {
         setStr(t.report, "filename", file);
         return DVprint_field_update(t.report, OM_EVENT_VALUE, 0) == 1;
     },
     1},
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(CutOffWrites, TheFileThatWasThereSurvivesByteForByte) {
    std::string old(20000, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 + i / 251);
    int n = 0;
    for (const CutWriter& w : kCutWriters) {
        SCOPED_TRACE(w.name);
        const std::string folder = dir / ("w" + std::to_string(n++));
        std::filesystem::create_directory(folder);
        const std::string file = folder + "/out";
        // Whole, the file is far larger than the cut.
        ASSERT_TRUE(w.write(*this, file));
        ASSERT_GT(std::filesystem::file_size(file), 2 * kCutAt);
        const std::string whole = kt_test::readFile(file);

        kt_test::writeFile(file, old);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        for (const bool is_new : {false, true}) {
            SCOPED_TRACE(is_new ? "a new name" : "a file that was there");
            const std::string target = is_new ? folder + "/new" : file;
            kt_test::Capture cap;
            bool written = true;
            {
                kt_test::FileSizeLimit cut(kCutAt);
                ASSERT_TRUE(cut.ok());
                written = w.write(*this, target);
            }
            EXPECT_FALSE(written);
            const std::string said = reports(cap);
            EXPECT_NE(said.find(target), std::string::npos) << said;
            EXPECT_NE(said.find("File too large"), std::string::npos) << said;
            size_t lines = 0;  // reports, not the overwrite question the report asks
            for (const ErrRecord& r : cap.records()) lines += r.routine.rfind('<', 0) != 0;
            EXPECT_EQ(lines, w.lines) << said;
            EXPECT_EQ(kt_test::readFile(file), old);
            EXPECT_EQ(modeOf(file), 0640u);
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out"}) << "nothing beside it";
        }
        // Written whole, it is replaced and keeps its permissions.
        ASSERT_TRUE(w.write(*this, file));
        EXPECT_EQ(kt_test::readFile(file), whole);
        EXPECT_EQ(modeOf(file), 0640u);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"out"});
    }
}

// Inputs a writer refuses once it has its file leave the file that was there.
TEST_F(CutOffWrites, ARefusedInputLeavesTheFileThatWasThere) {
    const std::string file = dir / "kept";
    kt_test::writeFile(file, "the old content");
    // An image of the wrong kind of colours: the image writer refuses it.
    FLDset_node_data_id(image, 0, 667);
    kt_test::Capture cap;
    EXPECT_FALSE(kCutWriters[0].write(*this, file));
    EXPECT_EQ(intVal(module, "err_no"), -3);
    EXPECT_NE(reports(cap).find("id of node data must be RGB"), std::string::npos);
    EXPECT_EQ(kt_test::readFile(file), "the old content");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept"});
}

}  // namespace
