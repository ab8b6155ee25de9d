// The front end's network around the receiver: the receive control that shows each result in
// the viewer of its mode, the socket and background controls, the front-end application file,
// the exit path with its manager program, and the small panel modules.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "platform/v/v.h"
#include "src/fe/fe_exit.h"
#include "src/fe/fe_receive_ctrl.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_ui_modules.h"
#include "src/fe/fe_vfile.h"
#include "src/fe/fe_wire.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// Stand-ins of the viewers and field holders the receive control builds: only the names and
// the inputs it links.
constexpr const char* kViewerStandIns = R"(
library Keltrova {
   library viewers {
      group FEKTviewerRecv2D { group &image_in; group viewer_params { int read_update = 0; }; };
      group FEKTviewerRecv3D { group &polygon_in; group viewer_params { int read_update = 0; }; };
      group FEKTviewerRecvField { group &extract_in; group viewer_params { int read_update = 0; }; };
   };
   library DataIO {
      group FEKT2DObj { group &in; group obj; };
      group FEKT3DObj { group &in; group obj; };
      group FEKTFieldObj { group &in; group obj; };
   };
};
)";

// Base of the network tests: objects are built from V text, a member is set to trigger the module
// under test, and the results are read back by path. The helpers run the pending notifications, so
// a test can check right after a change.
class FeNetwork : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "vis_remote_link.v", "vis_remote_modules.v", "vis_remote_modules_pipeline.v", "vis_remote_modules_play.v", "vis_remote_methods.v", "vis_remote_network.v"}));
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kViewerStandIns, 0), 1);
    }
    void TearDown() override {
        // The instances go first and the notifications this queues are run before the state is
        // reset.
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    static void parse(const std::string& text) {
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    static OMobj_id find(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // An instance (a path that is not found names no template here).
    static bool exists(const char* path) {
        char buf[512];
        const OMobj_id id = find(path);
        // A lookup from OMinst_obj can also end at a template, so only a path below
        // Root.Applications. counts as an instance.
        return !OMis_null_obj(id) && OMret_obj_path(id, buf, sizeof buf) &&
               std::string(buf).rfind("Root.Applications.", 0) == 0;
    }
    static int get(const char* path, int fallback = -99) {
        const std::string p = path;
        // Splits at the last dot: "ctrl.receive_update" becomes the object "ctrl" and its member
        // "receive_update". Callers pass a path with at least one dot. The fallback -99 marks a
        // member that gave no value.
        const size_t dot = p.rfind('.');
        return kt::om::Params(find(p.substr(0, dot).c_str())).get<int>(p.substr(dot + 1).c_str(), fallback);
    }
    static void set(const char* path, int v) {
        const std::string p = path;
        const size_t dot = p.rfind('.');
        // Notifications run before returning, so the methods this member triggers have done their
        // work when the caller reads on.
        ASSERT_TRUE(kt::om::Params(find(p.substr(0, dot).c_str())).set(p.substr(dot + 1).c_str(), v));
        OMrun_pending_notifies();
    }
    // The object the holder's "in" refers to.
    static OMobj_id held(const char* holder) {
        // Stays the null object if "in" refers to nothing, so a comparison with an existing object
        // then fails.
        OMobj_id target = OMnull_obj;
        OMget_obj_ref(OMfind_str_subobj(find(holder), "in", 0), &target, 0);
        return target;
    }
    kt_test::TempDir dir_;
};

TEST(FeRectPoints, AxisPointsTakeTheCornerCoordinates) {
    // 3 x 2 x 2, three coordinates a point: every coordinate distinct, so each copy shows.
    std::vector<float> p(7 * 3);
    // The seven points are the axis lengths added up, 3 + 2 + 2. Points 0 to 2 belong to the first
    // axis, 3 and 4 to the second, 5 and 6 to the third.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(i);
    const int64_t dims3[] = {3, 2, 2};
    ASSERT_TRUE(FEKTfix_rect_points(p.data(), static_cast<int64_t>(p.size()), dims3, 3));
    auto c = [&](int point, int coord) { return p[static_cast<size_t>(point * 3 + coord)]; };
    // Each axis keeps its own coordinate and takes the others from the last point of the axis they
    // belong to. The third coordinate of points 0 to 4 comes from point 6, which is 6 * 3 + 2 =
    // 20.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(c(i, 2), 6 * 3 + 2) << i;
    // The second coordinate comes from point 4, the end of the second axis: 4 * 3 + 1 = 13.
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(c(i, 1), 4 * 3 + 1) << i;
    for (int i = 5; i <= 6; ++i) EXPECT_EQ(c(i, 1), 4 * 3 + 1) << i;
    // The first coordinate comes from point 2, the end of the first axis: 2 * 3 = 6.
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(c(i, 0), 2 * 3 + 0) << i;

    std::vector<float> q = {0, 1, 10, 11, 20, 21, 30, 31, 40, 41};  // 3 + 2 points of two
    const int64_t dims2[] = {3, 2};
    ASSERT_TRUE(FEKTfix_rect_points(q.data(), static_cast<int64_t>(q.size()), dims2, 2));
    // Points 0 to 2 keep 0, 10, 20 and take 41 from the last point. Points 3 and 4 take 20 from
    // point 2 and keep 31 and 41.
    EXPECT_EQ(q, (std::vector<float>{0, 41, 10, 41, 20, 41, 20, 31, 20, 41}));

    // Sizes that do not fit the dimensions change nothing.
    struct Bad { std::vector<int64_t> dims; int ndim; int64_t size; };
    // Only the first has a wrong size, 20 where (3 + 2 + 2) * 3 = 21 is needed. The others have
    // the matching count and are refused all the same: axes of length 1, an axis of length 0, and
    // a single dimension.
    const Bad bad[] = {{{3, 2, 2}, 3, 20}, {{1, 1, 1}, 3, 9}, {{3, 0, 2}, 3, 15}, {{4}, 1, 4}};
    for (const Bad& b : bad) {
        std::vector<float> r(static_cast<size_t>(b.size), 5.f);
        EXPECT_FALSE(FEKTfix_rect_points(r.data(), b.size, b.dims.data(), b.ndim));
        EXPECT_EQ(r, std::vector<float>(static_cast<size_t>(b.size), 5.f));
    }
}

TEST_F(FeNetwork, EachResultIsShownInTheViewerOfItsModeFromTheOtherBuffer) {
    // Each kind of result has two buffers, such as outField and outField_2, and an index that
    // flips with each result shown. The four groups are empty because only the identity of the
    // linked object is compared.
    parse("Keltrova.FEKTreceive_ctrl ctrl { mode = 3; };\n group f1; group f2; group g1; group g2;\n"
          "$add_obj_ref ctrl.outField f1\n$add_obj_ref ctrl.outField_2 f2\n"
          "$add_obj_ref ctrl.out3D g1\n$add_obj_ref ctrl.out3D_2 g2\n");
    set("ctrl.receive_update", 1);
    ASSERT_TRUE(exists("FEKeltrova.KTviewer"));
    ASSERT_TRUE(exists("FEKeltrova.FEKTFieldObj"));
    EXPECT_EQ(get("FEKeltrova.KTviewer.viewer_params.read_update"), 1);
    EXPECT_TRUE(held("FEKeltrova.FEKTFieldObj") == find("f1"));
    // After f1 is shown the index is 1, and after f2 it is 0 again, so the index names the buffer
    // the next result is taken from.
    EXPECT_EQ(get("ctrl.outField_index"), 1);
    for (const char* flag : {"ctrl.extract_visible", "ctrl.show_ext_methods_bar", "ctrl.recv_extract",
                             "ctrl.first_receive", "ctrl.delete_fields", "ctrl.receive_ctrl_update"})
        EXPECT_EQ(get(flag), 1) << flag;
    EXPECT_EQ(get("ctrl.prev_mode"), 3);
    EXPECT_EQ(get("ctrl.recv_polygon"), 0);

    set("ctrl.receive_update", 1);
    // The same holder is linked anew, now to the second buffer.
    EXPECT_TRUE(held("FEKeltrova.FEKTFieldObj") == find("f2"));
    EXPECT_EQ(get("ctrl.outField_index"), 0);

    // A polygon result adds its own viewer and keeps the extract one.
    set("ctrl.mode", 1);
    set("ctrl.receive_update", 1);
    EXPECT_TRUE(exists("FEKeltrova.KTviewer3D"));
    EXPECT_TRUE(exists("FEKeltrova.KTviewer"));
    EXPECT_TRUE(held("FEKeltrova.FEKT3DObj") == find("g1"));
    // The 3D index has its own count: this is the first polygon result, so g1 is shown and the
    // index becomes 1, whatever the field index is.
    EXPECT_EQ(get("ctrl.out3D_index"), 1);
    EXPECT_EQ(get("ctrl.recv_polygon"), 1);

    // Switching the front end off takes the viewers down (the extract holder stays).
    set("ctrl.front_end", 0);
    for (const char* gone : {"FEKeltrova.KTviewer", "FEKeltrova.KTviewer3D", "FEKeltrova.FEKT3DObj"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_TRUE(exists("FEKeltrova.FEKTFieldObj"));
    // The remembered mode becomes -1, which is none of the modes used here.
    EXPECT_EQ(get("ctrl.prev_mode"), 0 - 1);
    EXPECT_EQ(get("ctrl.first_receive_updated"), 0);
    set("ctrl.first_receive", 0);
    set("ctrl.receive_update", 1);
    // first_receive was cleared by hand just before, so the 1 comes from this result, the first
    // one after the switch-off reset first_receive_updated.
    EXPECT_EQ(get("ctrl.first_receive"), 1);

    // A mode without a viewer raises no flag and flips no toggle, but still asks for the stale
    // buffer to go.
    set("ctrl.mode", 5);
    set("ctrl.delete_fields", 0);
    // Earlier results have already moved this index, so the value is noted and compared instead of
    // a fixed number.
    const int toggle = get("ctrl.out3D_index");
    set("ctrl.receive_update", 1);
    EXPECT_EQ(get("ctrl.out3D_index"), toggle);
    // Cleared before the update, so the 1 can only come from this result.
    EXPECT_EQ(get("ctrl.delete_fields"), 1);
    EXPECT_EQ(get("ctrl.prev_mode"), 5);
}

TEST_F(FeNetwork, ASampledResultGoesToTheFrontEndReader) {
    // The front-end reader ends the search; a reader template's field before it is passed over.
    parse("group Keltrova {\n"
          "   Keltrova.KTqrvFEReader fe_reader;\n"
          "};\n"
          "Keltrova.FEKTreceive_ctrl ctrl { mode = 2; sampling_all = 1; };\n group s1; group s2;\n"
          "$add_obj_ref ctrl.outSample s1\n$add_obj_ref ctrl.outSample_2 s2\n");
    set("ctrl.receive_update", 1);
    OMobj_id target = OMnull_obj;
    OMget_obj_ref(find("Keltrova.fe_reader.sampling_field"), &target, 0);
    // The link is made on the reader's own sampling_field. As with the other results, the first
    // one comes from the first buffer and sets the index to 1.
    EXPECT_TRUE(target == find("s1"));
    EXPECT_EQ(get("ctrl.outSample_index"), 1);
    EXPECT_EQ(get("ctrl.recv_sampling"), 1);
    set("ctrl.receive_update", 1);
    OMget_obj_ref(find("Keltrova.fe_reader.sampling_field"), &target, 0);
    // target still holds s1 from before, so this passes only if the reader was linked again to the
    // second buffer.
    EXPECT_TRUE(target == find("s2"));
    // A sampled result goes to the reader alone and builds no viewer.
    EXPECT_FALSE(exists("FEKeltrova.KTviewer"));
}

TEST_F(FeNetwork, EveryFrontEndReaderTypeTakesTheSampledResult) {
    // The readers of the three front-end data types, each one ahead of a reader template that
    // would otherwise take the result.
    for (const char* type : {"KTqrvFEReader", "KTpstFEReader", "KTexpFEReader"}) {
        SCOPED_TRACE(type);
        parse(std::string("group Keltrova {\n   Keltrova.") + type +
              " fe_reader;\n};\n"
              "Keltrova.FEKTreceive_ctrl ctrl { mode = 2; sampling_all = 1; };\n group s1; group s2;\n"
              "$add_obj_ref ctrl.outSample s1\n$add_obj_ref ctrl.outSample_2 s2\n");
        char cls[256] = "";
        ASSERT_EQ(OMget_user_class_name(find("Keltrova.fe_reader"), cls, sizeof cls), 1);
        // Makes sure the instance really has the class under test, so the link checked below was
        // found through that type.
        EXPECT_EQ(std::string(cls), std::string("Keltrova.") + type);
        EXPECT_TRUE(exists("Keltrova.fe_reader.info_params"));
        set("ctrl.receive_update", 1);
        OMobj_id target = OMnull_obj;
        OMget_obj_ref(find("Keltrova.fe_reader.sampling_field"), &target, 0);
        EXPECT_TRUE(target == find("s1"));
        // Each pass uses the same names, so these objects must go before the next type is parsed,
        // or the lookups would meet the earlier ones.
        for (const char* gone : {"Keltrova", "ctrl", "s1", "s2"}) OMuser_destroy_obj(find(gone));
        OMrun_pending_notifies();
    }
}

TEST_F(FeNetwork, TheLinkFollowsTheFrontEndSwitch) {
    // front_end, socket, socket_close → socket after a socket-close update, its result.
    struct Row { int front_end, socket, socket_close, socket_after, result; };
    // A front end that is off takes the socket down (row 2). A requested close leaves the socket
    // member alone and returns 0 (row 3). A front end that is on does not raise a socket that is 0
    // (row 4).
    const Row rows[] = {{1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}, {1, 1, 1, 1, 0}, {1, 0, 0, 0, 1}};
    parse("group sc { int front_end; int socket; int socket_close; };");
    for (const Row& r : rows) {
        set("sc.front_end", r.front_end);
        set("sc.socket", r.socket);
        set("sc.socket_close", r.socket_close);
        // The function is called directly on a plain group that has just the members in question,
        // so no module or notification takes part.
        EXPECT_EQ(FEKTSocketCtrlUpdateSocketClose(find("sc"), 0, 0), r.result);
        EXPECT_EQ(get("sc.socket"), r.socket_after) << r.front_end << r.socket << r.socket_close;
    }
    // The front-end switch alone.
    const int fe_rows[][3] = {{1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    // Here the socket simply takes the value of front_end, so {1, 0} gives 1, where the function
    // above leaves the socket at 0.
    for (const auto& r : fe_rows) {
        set("sc.front_end", r[0]);
        set("sc.socket", r[1]);
        FEKTSocketCtrlUpdateFrontEnd(find("sc"), 0, 0);
        EXPECT_EQ(get("sc.socket"), r[2]);
    }
}

TEST_F(FeNetwork, BackgroundTracking) {
    // background, prev_background → prev_background after the update
    const int rows[][3] = {{1, 0, 1}, {0, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 7, 0}, {1, -3, 1}};
    parse("group bg { int mode = 1; int background; int prev_background; int sampling_all; };");
    for (const auto& r : rows) {
        set("bg.background", r[0]);
        set("bg.prev_background", r[1]);
        // The result is 1 for each row, whether or not prev_background had to change.
        EXPECT_EQ(FEKTBackGroundUpdate(find("bg"), 0, 0), 1);
        EXPECT_EQ(get("bg.prev_background"), r[2]) << r[0] << " " << r[1];
    }
}

// The application network of a front end, the controller's data object of its methods, and a
// front-end file object saving it.
class FeVfile : public FeNetwork {
  protected:
    void SetUp() override {
        FeNetwork::SetUp();
        // data_name "hydro" is the name of both the reader in Keltrova and the group of method
        // switches in the controller. iso#1 and cut#2 start at 0 and "other" at 1, so a load can
        // be seen switching in both directions.
        parse("group Keltrova {\n"
              "   Keltrova.KTqrvFEReader hydro { Params { filename = \"a.fld\"; }; };\n"
              "   Keltrova.field_cmdtools.FEFLDIsosurf iso#1 { Params { level = 2.5; }; };\n"
              "   Keltrova.field_cmdtools.FEFLDBounds3D cut#2;\n"
              "   group KTviewer { group viewer_params { int auto_norm = 3; }; };\n"
              "};\n"
              "group Keltrovacontroller { group hydro {\n"
              "   group iso#1 { int do = 0; }; group cut#2 { int do = 0; }; group other { int do = 1; };\n"
              "}; };\n"
              "Keltrova.FEKTfront_end_params fep;\n"
              "Keltrova.FEKTvfile vf { &front_end_params => fep; &top => Keltrova; data_name = \"hydro\"; config = 3; };\n");
        // Only the path is made here; a test that needs the file writes or saves it first.
        file_ = (fs::path(dir_.path()) / "session.fe.v").string();
    }
    static void set_str(const char* path, const std::string& v) {
        const std::string p = path;
        const size_t dot = p.rfind('.');
        // The string form of set(): the notifications run here too, so setting save_filename or
        // load_filename on vf has done the save or the load when this returns.
        ASSERT_TRUE(kt::om::Params(find(p.substr(0, dot).c_str())).set(p.substr(dot + 1).c_str(), v));
        OMrun_pending_notifies();
    }
    static FEKTVfileHeader header_of(const std::string& file) {
        // If the file does not open, the header comes back as constructed.
        FEKTVfileHeader h;
        FILE* fp = std::fopen(file.c_str(), "r");
        if (fp) {
            FEKTVfileReadHeader(fp, &h);
            std::fclose(fp);
        }
        return h;
    }
    std::string file_;
};

TEST_F(FeVfile, SavedAndLoadedTheNetworkIsTheSame) {
    set_str("vf.save_filename", file_);
    // An ASSERT because the checks that follow read the file this save has to have written.
    ASSERT_EQ(get("vf.update"), 1);
    const FEKTVfileHeader h = header_of(file_);
    EXPECT_EQ(h.found, 1);
    EXPECT_FLOAT_EQ(h.version, 12.0f);
    EXPECT_EQ(h.data_names, std::vector<std::string>{"hydro"});
    EXPECT_EQ(h.bit_field, -1);
    // The same number as config in vf, which a load compares again.
    EXPECT_EQ(h.first_method, 3);
    // These are the methods present in the group Keltrova. Their switches in the controller are
    // still 0 and "other" is 1, so the list does not come from the switches.
    EXPECT_EQ(h.actives, (std::vector<std::string>{"iso#1", "cut#2"}));
    const std::string text = kt_test::readFile(file_);
    EXPECT_NE(text.find("// KeltrovaFE Application:     12.0\n"), std::string::npos);
    EXPECT_NE(text.find("// Actives: 2\t iso#1 cut#2\n"), std::string::npos);
    // The reader's block is written under this fixed name instead of "hydro", and a load has to
    // lead it back to the reader.
    EXPECT_NE(text.find("FEKT_READER_RESTORE_NAME{\n"), std::string::npos);

    // Changed after the save, the parameters come back; the saved methods are switched on.
    parse("Keltrova.iso#1.Params.level = 9.0;\nKeltrova.hydro.Params.filename = \"b.fld\";");
    set_str("vf.load_filename", file_);
    // The level was changed to 9.0 after the save, so 2.5 must come from the file.
    EXPECT_DOUBLE_EQ(kt::om::Params(find("Keltrova.iso#1.Params")).get<double>("level", 0), 2.5);
    EXPECT_EQ(kt::om::Params(find("Keltrova.hydro.Params")).get_string("filename").value_or(""), "a.fld");
    EXPECT_EQ(get("Keltrovacontroller.hydro.iso#1.do"), 1);
    EXPECT_EQ(get("Keltrovacontroller.hydro.cut#2.do"), 1);
    // "other" began at 1: a load also switches off the methods that the Actives line does not
    // name.
    EXPECT_EQ(get("Keltrovacontroller.hydro.other.do"), 0);
}

TEST_F(FeVfile, LoadRefusesFilesOfAnotherKind) {
    struct Case { const char* name; const char* text; int code; };
    // Code 9011 stands for a file without the front-end header line, and for no file at all. Code
    // 9012 is for a file with that header whose method number, 4, differs from the config 3 of vf.
    const Case cases[] = {
        {"main application file", "// Keltrova Application: 12.00\n// Methods: 1 3\n// End\n", 9011},
        {"another data type", "// KeltrovaFE Application:     12.0\n// Methods: 1 4\n// End\n", 9012},
        {"no file", nullptr, 9011},
    };
    for (const Case& c : cases) {
        const std::string file = (fs::path(dir_.path()) / "x.v").string();
        // The cases share one path, so the file of the previous case must go for the "no file"
        // case to have none.
        fs::remove(file);
        if (c.text) kt_test::writeFile(file, c.text);
        set("fep.error_code", 0);
        // The path is the same in each case, so the empty name in between makes the next
        // assignment a change of value.
        set_str("vf.load_filename", "");
        set_str("vf.load_filename", file);
        EXPECT_EQ(get("fep.error_code"), c.code) << c.name;
        // Still at its initial 1: a refused file must not reach the step that sets the method
        // switches.
        EXPECT_EQ(get("Keltrovacontroller.hydro.other.do"), 1) << c.name;
    }
}

// A front-end application file from elsewhere sets values of the application's modules, as the
// saver writes it; what else it holds is held back, told in one line that names the file, and
// the rest still loads.
TEST_F(FeVfile, AFileFromElsewhereSetsOnlyWhatTheSaverWrites) {
    // The target of the $save line in the second case; it must still not exist after the load.
    const std::string out = (fs::path(dir_.path()) / "written.v").string();
    struct Case {
        const char* what;
        std::string body;
        const char* said;
    };
    // Each body is put behind a well-formed block in the same file, so one load shows both that
    // the body is held back and that the block before it is applied.
    const Case cases[] = {
        {"makes an object", "Keltrova{\nint evil = 1;\n};\n", "makes no objects"},
        {"saves the application", "$save Keltrova > " + out + "\n", "writes a file"},
        {"switches a method outside the application", "Keltrovacontroller.hydro.other.do = 5;\n",
         "is not something a front-end application file sets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the old name back, so "c.fld" has to come from the load of this pass.
        parse("Keltrova.hydro.Params.filename = \"a.fld\";");
        kt_test::writeFile(file_, "// KeltrovaFE Application:     12.0\n// DataNames: 1 hydro\n"
                                  "// BitField: -1\n// Methods: 1 3\n// Actives: 1\t iso#1\n"
                                  "// Comments:  \n// End\n$push -usr\n"
                                  "Keltrova{\nFEKT_READER_RESTORE_NAME{\n   Params{filename = "
                                  "\"c.fld\";};\n};\n};\n" +
                                      c.body + "$pop\n");
        kt_test::Capture capture;
        set_str("vf.load_filename", "");
        set_str("vf.load_filename", file_);
        EXPECT_EQ(kt::om::Params(find("Keltrova.hydro.Params")).get_string("filename").value_or(""),
                  "c.fld");
        EXPECT_FALSE(exists("Keltrova.evil"));
        EXPECT_FALSE(fs::exists(out));
        // The value is 0 because "other" is not in the Actives line; the 5 from the third body
        // must not arrive.
        EXPECT_EQ(get("Keltrovacontroller.hydro.other.do"), 0);
        int held = 0;
        // Other records may be in the capture, so only those that say "held back" are counted, and
        // there must be exactly one for each file.
        for (const ErrRecord& r : capture.records())
            if (r.text.find("held back") != std::string::npos) {
                ++held;
                EXPECT_NE(r.text.find(file_), std::string::npos) << r.text;
                EXPECT_NE(r.text.find(c.said), std::string::npos) << r.text;
            }
        EXPECT_EQ(held, 1);
    }
}

TEST_F(FeVfile, HeaderCountsAreBoundedByTheLine) {
    const std::string file = (fs::path(dir_.path()) / "big.v").string();
    // Each line claims up to about two billion entries and holds a single one, so a reader that
    // reserved or looped by the count would run far past the text.
    kt_test::writeFile(file,
                       "// KeltrovaFE Application:     12.0\n// DataNames: 2000000000 a\n"
                       "// Methods: 2147483647 3\n// Actives: 1999999999 iso#1\n// End\n");
    const FEKTVfileHeader h = header_of(file);
    EXPECT_EQ(h.found, 1);
    EXPECT_EQ(h.first_method, 3);
    // The bound of 1024 is an upper limit on what is kept, not the expected number; the entry that
    // is really there must still be read.
    EXPECT_LE(h.actives.size(), 1024u);
    EXPECT_LE(h.methods.size(), 1024u);
    ASSERT_FALSE(h.actives.empty());
    EXPECT_EQ(h.actives[0], "iso#1");
}

TEST_F(FeVfile, ASaveThatWritesNothingSaysSo) {
    // This file is never named in a save below, so its text must be unchanged at the end.
    kt_test::writeFile(file_, "kept\n");
    const std::string folder = (fs::path(dir_.path()) / "folder").string();
    fs::create_directory(folder);
    // Neither an empty name nor an existing folder can be opened as a file to write.
    for (const std::string& name : {std::string(), folder}) {
        set("vf.update", 0);
        ERRcapture_start();
        set_str("vf.save_filename", name);
        const std::vector<ErrRecord> errs = ERRcapture_stop();
        // update was set to 0 before the attempt, so a 1 would be a report of success.
        EXPECT_NE(get("vf.update"), 1) << name;
        ASSERT_EQ(errs.size(), 1u) << name << ": " << errs.front().text << " / " << errs.back().text;
        // The message has to name the folder; for the empty name there is nothing to look for.
        if (!name.empty()) {
            EXPECT_NE(errs[0].text.find(name), std::string::npos);
        }
    }
    EXPECT_EQ(kt_test::readFile(file_), "kept\n");
}

// A stand-in manager that records its arguments and its environment's key, one per line.
std::string stand_in_manager(const fs::path& dir) {
    const fs::path script = dir / "manager.sh";
    // One line for each argument, so a value with blanks or a semicolon can be seen to arrive
    // whole. The key is written without a newline and can be compared directly.
    kt_test::writeFile(script.string(),
                       "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir / "args").string() + "\"\n"
                       "printf '%s' \"$HPC_SESSION_KEY\" > \"" + (dir / "key").string() + "\"\n");
    ::chmod(script.c_str(), 0700);
    return script.string();
}

TEST_F(FeNetwork, TheManagerGetsTheConnectionButNeverTheKeyOnItsCommandLine) {
    const fs::path dir = dir_.path();
    const std::string manager = stand_in_manager(dir);
    const char* vars[] = {"HPC_USER", "TORVIK_HOST", "ADDRESS", "HPC_SESSION_KEY", "ZIV_HOST", "ZIV_USER",
                          "FE_PORT", "FE_CGI_URL", "KT_INFO_FILE", "RHOST", "RUSER", "RPORT"};
    // Cleared first, so that variables set where the tests run do not add arguments.
    for (const char* v : vars) ::unsetenv(v);
    ::setenv("HPC_SESSION_KEY", "s3cret-KEY", 1);
    ::setenv("FE_PORT", "5000", 1);
    ::setenv("HPC_USER", "ann; touch pwned", 1);
    ::setenv("KT_DEBUG", "1", 1);
    // background = 1 is what makes the exit run the manager, as the last part of the test shows.
    parse("Keltrova.FEKTforce_exit fx { background = 1; };");
    ASSERT_TRUE(kt::om::Params(find("fx")).set("manager", manager));
    ERRcapture_start();
    set("fx.exit", 1);
    const std::vector<ErrRecord> log = ERRcapture_stop();
    // Removed before the first check, so that an ASSERT that ends the test leaves none of them to
    // later tests.
    for (const char* v : {"HPC_SESSION_KEY", "FE_PORT", "HPC_USER", "KT_DEBUG"}) ::unsetenv(v);

    // The user's name stays one argument, semicolon included, so no shell took it apart. It comes
    // before the port although it was set later. The file is read at once, so the manager must
    // have finished when set() returned.
    EXPECT_EQ(kt_test::readFile((dir / "args").string()),
              "--hpc\n--sendexit\n--hpc_user\nann; touch pwned\n--fe_port\n5000\n");
    // The key reaches the manager through its environment and is missing from the arguments above.
    EXPECT_EQ(kt_test::readFile((dir / "key").string()), "s3cret-KEY");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // Without a record the loop below would check nothing.
    ASSERT_FALSE(log.empty());
    for (const ErrRecord& r : log) EXPECT_EQ(r.text.find("s3cret"), std::string::npos) << r.text;
    EXPECT_EQ(get("fx.background"), 0);
    EXPECT_EQ(get("fx.socket"), 0);
    EXPECT_EQ(get("fx.socket_retry"), 1);

    // No computation in the background: nothing is run.
    fs::remove(dir / "args");
    set("fx.exit", 1);
    // The first exit set background to 0 and the old args file was removed, so a new one would
    // mean a second run.
    EXPECT_FALSE(fs::exists(dir / "args"));
}

TEST(FeManager, ItsArgumentsComeFromTheEnvironmentInTheirOrder) {
    const char* vars[] = {"HPC_USER", "TORVIK_HOST", "ADDRESS", "HPC_SESSION_KEY", "ZIV_HOST", "ZIV_USER",
                          "FE_PORT", "FE_CGI_URL", "KT_INFO_FILE", "RHOST", "RUSER", "RPORT"};
    struct Case { std::vector<std::pair<const char*, const char*>> env; std::vector<std::string> args; };
    // The third case sets RPORT first, yet --hpc_user comes out ahead of --rport, so the order is
    // that of the function. HPC_SESSION_KEY gives no argument at all, and "u v" stays one entry.
    const Case cases[] = {
        {{}, {"--hpc", "--sendexit"}},
        {{{"FE_PORT", "5000"}}, {"--hpc", "--sendexit", "--fe_port", "5000"}},
        {{{"RPORT", "1"}, {"HPC_SESSION_KEY", "k"}, {"HPC_USER", "u v"}},
         {"--hpc", "--sendexit", "--hpc_user", "u v", "--rport", "1"}},
    };
    for (const Case& c : cases) {
        // Clears what the previous case set, since each list must come from its own variables
        // only.
        for (const char* v : vars) ::unsetenv(v);
        for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
        EXPECT_EQ(FEKTmanager_arguments(), c.args);
    }
    for (const char* v : vars) ::unsetenv(v);
}

// The project's manager program sends the server's exit message, and takes no key on its
// command line.
TEST(FeManager, TheManagerSendsExitToTheServer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is 0, so the system picks a free one, and getsockname then tells which to
    // hand to the manager.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before the manager does, so its connection is queued even if it arrives
    // before accept.
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    const std::string manager = kt_test::besideTestBinary("../bin/Keltrova_FEManager");

    kt::os::ProcessOptions options;
    // The key goes in by the environment, the one way the manager takes it; the last check gives
    // it as an option instead.
    options.environment = kt_test::childEnvironment({"HPC_SESSION_KEY=abc"}, {});
    kt::os::Process p = kt::os::Process::start(
        {manager, "--hpc", "--sendexit", "--ziv_host", "127.0.0.1", "--fe_port", port}, options);
    ASSERT_TRUE(p.started());
    const int sd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(sd, 0);
    unsigned char header[kFEKTHeaderSize];
    // A stream socket may deliver the header in pieces, so it is read to its full size before it
    // is unpacked.
    EXPECT_EQ(FEKTSocketReadAll(sd, header, kFEKTHeaderSize), kFEKTHeaderSize);
    FEKTMessage m;
    FEKTunpack_header(header, &m);
    EXPECT_EQ(m.msg_type, FEKT_MSG_EXIT);
    ::close(sd);
    ::close(listener);
    EXPECT_EQ(p.wait(30000), kt::os::ProcessState::Exited);
    EXPECT_EQ(p.exitCode(), 0);

    // The same call with the key as an option must end with exit code 1.
    EXPECT_EQ(kt::os::runAndWait({manager, "--hpc", "--sendexit", "--hpc_session_key", "abc"}), 1);
}

TEST_F(FeNetwork, AManagerThatCannotStartIsToldAndTheSwitchesStillReset) {
    parse("Keltrova.FEKTforce_exit fx { background = 1; socket = 1; };");
    // Nothing of that name is in the temporary folder, so the start itself fails.
    ASSERT_TRUE(kt::om::Params(find("fx")).set("manager", (fs::path(dir_.path()) / "none").string()));
    ERRcapture_start();
    set("fx.exit", 1);
    const std::vector<ErrRecord> log = ERRcapture_stop();
    // The failure is told once, and the switches below take the same values as after a successful
    // run; socket began at 1.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(get("fx.socket"), 0);
    EXPECT_EQ(get("fx.socket_retry"), 1);
}

TEST_F(FeNetwork, CleanUpRemovesTheFrontEndsInstancesOnce) {
    // The reader's helpers beside the clean-up object: "exit" unset deletes them too.
    parse("group rd { group field; group dummy_data; group Params; Keltrova.FEKTexit_delete_reader x; };");
    // Called directly with "exit" never set. It works on the siblings of x, taking field and
    // dummy_data and leaving Params.
    FEKTExitDeleteReaderUpdate(find("rd.x"), 0, 0);
    EXPECT_FALSE(exists("rd.field"));
    EXPECT_FALSE(exists("rd.dummy_data"));
    EXPECT_TRUE(exists("rd.Params"));

    // One child has a name the clean-up does not know, "keep", so the group FEKeltrova must
    // survive with it.
    parse("group FEKeltrova { group KTviewer2D; group FEKTFieldObj; group keep; };\n"
          "group Keltrova { group KTviewer; };\n"
          "Keltrova.FEKTexit_delete_modules dm { front_end = 1; socket = 1; animator2d = 1; };\n");
    set("dm.exit", 1);
    EXPECT_FALSE(exists("FEKeltrova.KTviewer2D"));
    EXPECT_FALSE(exists("FEKeltrova.FEKTFieldObj"));
    EXPECT_TRUE(exists("FEKeltrova.keep"));
    // Unlike FEKeltrova, the group Keltrova goes as a whole.
    EXPECT_FALSE(exists("Keltrova"));
    // animmodectrl3d was not set above, but it has to read 0 like the others.
    for (const char* v : {"dm.front_end", "dm.socket", "dm.animator2d", "dm.animmodectrl3d"})
        EXPECT_EQ(get(v), 0) << v;
    set("dm.front_end", 1);
    set("dm.exit", 1);
    // The second exit finds the instances already gone and must still reset the switch.
    EXPECT_EQ(get("dm.front_end"), 0);
    EXPECT_TRUE(exists("FEKeltrova.keep"));

}

TEST_F(FeNetwork, TheSelectionStaysOnAnActiveEntryForEachMode) {
    struct Case {
        const char* name;
        std::vector<int> active;
        int extract, sampling, prev_extract, selected, extract_sel;
        int want_selected, want_sampling_sel;
    };
    // In row 3 the switch to extract brings back the remembered entry 5 and stores the old
    // selection 2 for sampling. In row 4 entry 5 is inactive, so the last active one, 3, is taken;
    // 40 and -7 are outside the list and fall back the same way. Row 2 has no mode switch and
    // keeps 2. A wanted -99 means the value is not checked.
    const Case cases[] = {
        {"nothing active", {0, 0, 0}, 0, 0, 0, 1, -1, -1, -99},
        {"one active, no switch", {0, 1, 0}, 0, 0, 0, 2, -1, 2, -99},
        {"extract restores its own", {0, 1, 0, 1, 0, 1}, 1, 0, 0, 2, 5, 5, 2},
        {"its own gone: the last active", {0, 1, 0, 1, 0, 0}, 1, 0, 0, 2, 5, 3, 2},
        {"a remembered index past the list", {1, 1, 0}, 1, 0, 0, 0, 40, 1, 0},
        {"a negative remembered index", {1, 0, 0}, 1, 0, 0, 2, -7, 0, 2},
    };
    for (const Case& c : cases) {
        std::string list, refs;
        for (size_t i = 0; i < c.active.size(); ++i) {
            const std::string e = "e" + std::to_string(i);
            list += "group " + e + " { int active = " + std::to_string(c.active[i]) + "; };\n";
            refs += (i ? ", " : "") + e;
        }
        // sel starts with active = 0, so the values of the case can be filled in one after the
        // other without the selection being worked out halfway.
        parse(list + "group &list[] => {" + refs + "};\n" +
              "Keltrova.FEKTselect_item sel { &cmdList => list; active = 0; sampling_selectedItem = -99; };");
        parse("sel { extract_active = " + std::to_string(c.extract) + "; sampling_active = " +
              std::to_string(c.sampling) + "; prev_extract_active = " + std::to_string(c.prev_extract) +
              "; selectedItem = " + std::to_string(c.selected) + "; extract_selectedItem = " +
              std::to_string(c.extract_sel) + "; };");
        FEKTSetUIModuleSelectItemUpdate(find("sel"), 0, 0);
        EXPECT_EQ(get("sel.selectedItem"), c.selected) << c.name;  // switched off: untouched
        set("sel.active", 1);
        EXPECT_EQ(get("sel.selectedItem"), c.want_selected) << c.name;
        if (c.want_sampling_sel != -99) {
            EXPECT_EQ(get("sel.sampling_selectedItem"), c.want_sampling_sel) << c.name;
        }
        // The request is used up by the update, so it does not act again on the next one.
        EXPECT_EQ(get("sel.extract_active"), 0) << c.name;
        // The next case uses the same names. sel goes before the list it refers to, and the list
        // before its entries.
        parse("-sel; -list;");
        for (size_t i = 0; i < c.active.size(); ++i) parse("-e" + std::to_string(i) + ";");
    }
}

TEST_F(FeNetwork, PanelFlagsCountersAndTables) {
    // The module panels' option entries take the flag of their group.
    parse("group A { group m1 { group mod_panel; group option { int active = 5; }; }; group m2 { group option { int active = 5; }; }; };\n"
          "group B { group m1 { group mod_panel; group option { int active = 5; }; }; };\n"
          "Keltrova.FEKTmod_panels mp { &keltrova => A; &fekeltrova => B; };\n");
    parse("mp { keltrova_flag = 1; fekeltrova_flag = 0; };");
    // Only a module with a mod_panel takes the flag: m1 goes from 5 to 1 and m2, which has none,
    // keeps 5. B follows its own flag, 0.
    EXPECT_EQ(get("A.m1.option.active"), 1);
    EXPECT_EQ(get("A.m2.option.active"), 5);
    EXPECT_EQ(get("B.m1.option.active"), 0);

    // The reference counter never goes below 0, and its flag follows it.
    parse("Keltrova.FEKTref_count rc;");
    // Creating the instance alone already counts as one reference.
    EXPECT_EQ(get("rc.ref_count"), 1);
    EXPECT_EQ(get("rc.flag"), 1);
    // Two calls against a count of 1: the first brings it to 0 and the second must leave it there.
    FEKTRefCountDeinst(find("rc"), 0, 0);
    FEKTRefCountDeinst(find("rc"), 0, 0);
    EXPECT_EQ(get("rc.ref_count"), 0);
    EXPECT_EQ(get("rc.flag"), 0);

    // save_index → write_index, reducetype, flip
    const int rows[][4] = {{0, 0, 0, 1}, {2, 2, 4, 1}, {4, 7, 0, 1}, {5, 7, 0, 1}, {6, 0, 0, 0}, {-1, 0, 0, 0}};
    parse("Keltrova.FEKTsave_to_write_image sw;");
    for (const auto& r : rows) {
        set("sw.save_index", r[0]);
        FEKTSetSaveUIToWriteImageUpdate(find("sw"), 0, 0);
        EXPECT_EQ(get("sw.write_index"), r[1]) << r[0];
        EXPECT_EQ(get("sw.reducetype"), r[2]) << r[0];
        EXPECT_EQ(get("sw.flip"), r[3]) << r[0];
    }

    // nnode_data, ncell_data → have_cell, have_node_cell, have_node, have_node_or_cell
    const int kinds[][6] = {{3, 0, 0, 0, 1, 1}, {0, 2, 1, 0, 0, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}};
    parse("Keltrova.FEKTcheck_node_cell nc;");
    for (const auto& k : kinds) {
        parse("nc { nnode_data = " + std::to_string(k[0]) + "; ncell_data = " + std::to_string(k[1]) + "; };");
        EXPECT_EQ(get("nc.have_cell"), k[2]);
        EXPECT_EQ(get("nc.have_node_cell"), k[3]);
        EXPECT_EQ(get("nc.have_node"), k[4]);
        EXPECT_EQ(get("nc.have_node_or_cell"), k[5]);
    }
}

}  // namespace
