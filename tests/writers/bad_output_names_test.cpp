// Every writer, run through its object, refuses a name that is no regular file (a pipe, a
// device, a folder) at once, without waiting on it or writing into it, and fails when its
// output does not all reach the file (a full disc); each says so in a line naming the file.
#include <filesystem>
#include <optional>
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

// Looked for inside the reported line, so a change to the writers' wording has to be made here as
// well. A folder is reported with a text of its own.
const std::string kNotRegular = "it is not a regular file (a device, pipe or socket)";

// Holds one object for each of the five writers, together with the small inputs bound to them. The
// handles are public because the lambdas in kWriters reach them from outside the class.
class BadOutputNames : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_stl.v", "templ_writers_ucd.v"}));
        ASSERT_EQ(KTucd_register(), 1);
        ASSERT_EQ(KTstl_writer_register(), 1);

        grid = uniformField("grid", {2, 2}, 2, {0, 0, 1, 1});
        // Four values, one for each of the 2 x 2 nodes, to match the count of 4 passed with the
        // data.
        std::vector<float> values = {1, 2, 3, 4};
        FLDset_node_data_ncomp(grid, 1);
        FLDset_node_data_comp(grid, 0, 1, "v", "");
        FLDset_node_data(grid, 0, values.data(), DTYPE_FLOAT, 4, 0);
        image = imageField("image", 1, 1, {255, 1, 2, 3});
        tri = FLDcreate(OMinst_obj, "Mesh", "tri");
        // Three nodes with three coordinates each make up the 9 floats passed below, and the
        // single triangle refers to them as nodes 0, 1 and 2.
        std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::vector<int64_t> nodes = {0, 1, 2};
        FLDset_nspace(tri, 3);
        FLDset_nnodes(tri, 3);
        FLDset_coord(tri, xyz.data(), 9, 0);
        FLDadd_cell_set(tri, "Tri");
        OMobj_id set = OMnull_obj;
        // The cell count and the node list are set through the cell set's own handle, so the set
        // is added first and then fetched by its index.
        FLDget_cell_set(tri, 0, &set);
        FLDset_ncells(set, 1);
        FLDset_node_connect(set, nodes.data(), 3, 0);

        // The objects run their methods when the tests say so.
        module =
            make("Keltrova.KTwriter_templ module { module = \"builtin\"; data_type = \"image\"; };",
                 "module");
        ASSERT_TRUE(bind(module, "in", image));
        field_writer =
            make("group field_writer { string filename; Field &input; };", "field_writer");
        ASSERT_TRUE(bind(field_writer, "input", grid));
        ucd = make("Keltrova.KTWriteUCDCore ucd { -update; };", "ucd");
        ASSERT_EQ(OMadd_obj_ref(sub(ucd, "in"), tri, 0), 1);
        stl = make("Keltrova.KTwrite_stl stl { -update; trig = 1; };", "stl");
        ASSERT_EQ(OMadd_obj_ref(OMfind_str_subobj(stl, "in_mesh", 0), tri, 0), 1);
        report = make("Keltrova.DVprint_field report { -update; };", "report");
        ASSERT_TRUE(bind(report, "field_to_print", grid));
    }

  public:
    OMobj_id grid = OMnull_obj, image = OMnull_obj, tri = OMnull_obj;
    OMobj_id module = OMnull_obj, field_writer = OMnull_obj, ucd = OMnull_obj, stl = OMnull_obj,
             report = OMnull_obj;
};

// One writer: writes its input to the file → whether it tells of success.
struct Writer {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and find their objects
    // through t.
    bool (*write)(BadOutputNames& t, const std::string& file);
    // Its message for a name it cannot open gives the reason too.
    bool tells_why_unopened;
};

const Writer kWriters[] = {
    {"writer module",
     [](BadOutputNames& t, const std::string& file) {
         // Both results are cleared first, so that values left from the previous file name cannot
         // pass for the outcome of this one.
         setInt(t.module, "done", 0);
         setInt(t.module, "err_no", 0);
         setStr(t.module, "filename", file);
         // The module is not called directly as the other writers are. The pending notifications
         // are run here, before done and err_no are read.
         OMrun_pending_notifies();
         return intVal(t.module, "done") == 1 && intVal(t.module, "err_no") == 0;
     },
     true},
    {"field file writer",
     [](BadOutputNames& t, const std::string& file) {
         setStr(t.field_writer, "filename", file);
         return KTWriteField_update(t.field_writer, OM_EVENT_VALUE, 0) == 1;
     },
     false},
    {"UCD writer",
     [](BadOutputNames& t, const std::string& file) {
         // The update is a C++ method, so the pointer behind the object handle is cast to the
         // writer's class and the method is called on it.
         auto* w = static_cast<Keltrova_KTWriteUCDCore*>(
             OMret_omx_ptr(t.ucd, 0)->class_cast("Keltrova_KTWriteUCDCore"));
         w->filename = file.c_str();
         w->KTWriteUCDUpdate(0, 0);
         // Success is read from the object's err member, with 0 for none, and not from a return
         // value.
         return int(w->err) == 0;
     },
     true},
    {"STL writer",
     [](BadOutputNames& t, const std::string& file) {
         setStr(t.stl, "stl_fname", file);
         return write_stl(t.stl, 0, 0) == 1;
     },
     true},
    {"field report",
     [](BadOutputNames& t, const std::string& file) {
         setStr(t.report, "filename", file);
         return DVprint_field_update(t.report, OM_EVENT_VALUE, 0) == 1;
     },
     true},
};

TEST_F(BadOutputNames, EveryWriterRefusesThemAndTellsOfAFullDisc) {
    // One pipe serves all the writers, so the checks after the loop cover every attempt made on
    // it.
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    // Gives each writer file names of its own, new0 and full0 for the first, so that a file left
    // by one cannot be taken for the output of the next.
    int n = 0;
    for (const Writer& w : kWriters) {
        const struct {
            const char* what;
            std::string file;
            std::string why;  // empty: written
            // Runs the write under a file size limit, and asks for the reason even from a writer
            // that gives none for a name it cannot open.
            bool full_disc;
        } names[] = {
            {"a new file", dir / ("new" + std::to_string(n)), "", false},
            {"a pipe", fifo.path(), kNotRegular, false},
            {"a device", "/dev/null", kNotRegular, false},
            {"a full device", "/dev/full", kNotRegular, false},
            {"a folder", dir.path(), "it is a folder, not a file", false},
            {"a full disc", dir / ("full" + std::to_string(n)), "File too large", true},
        };
        ++n;
        for (const auto& name : names) {
            SCOPED_TRACE(std::string(w.name) + ", " + name.what);
            kt_test::Capture cap;
            bool written = false;
            {
                // The limit ends with this inner block, before the report is read and the checks
                // print anything, since that output may itself go to a file.
                std::optional<kt_test::FileSizeLimit> full;
                // With a limit of 0 bytes the file can be created but the first write to it fails.
                // "File too large" is the system's message for that error.
                if (name.full_disc) full.emplace(0);
                written = w.write(*this, name.file);
            }
            const std::string said = reports(cap);
            if (name.why.empty()) {
                EXPECT_TRUE(written) << said;
                // A writer's claim of success is not enough; the file must exist and hold
                // something.
                EXPECT_GT(std::filesystem::file_size(name.file), 0u);
                continue;
            }
            EXPECT_FALSE(written);
            EXPECT_NE(said.find(name.file), std::string::npos) << said;
            // The field file writer names the file but is not required to say why it could not be
            // opened. A write that fails part way must give its reason whichever writer it is.
            if (w.tells_why_unopened || name.full_disc) {
                EXPECT_NE(said.find(name.why), std::string::npos) << said;
            }
        }
    }
    // No byte from any writer may have reached the pipe.
    EXPECT_EQ(fifo.received(), "");
    // The pipe must still be there as a pipe, neither deleted nor replaced by a regular file of
    // the same name.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.path()));
}

}  // namespace
