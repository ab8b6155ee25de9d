// The methods module: data classified into configuration codes (a table of data sets and their
// codes and remote lists), the method macro's text, the local methods of the application's
// table, data without methods linked to the viewer, the checks once the macro stands, and
// names that are no V names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_methods.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;
using Names = std::vector<std::string>;

// The application's table as the program hands it over, for two codes.
int mt_bits() { return 0; }
// Answers through its out parameters: 3 names for code 19, 2 for code 13, none for other codes,
// which still return 1. The prefix and the name array are fresh heap blocks that nothing here
// keeps or frees, so they pass to the caller; each prefix is an empty string in a 50-byte zeroed
// buffer.
int mt_table(int code, int, int flag, int* kind, int* count, char** prefix, const char*** names) {
    static const char* const k19[] = {"UCDMarker", "UCDCellToNode3D", "UCDIsosurf_CellToNode3D"};
    static const char* const k13[] = {"FLDBounds3D", "FLDVolren"};
    // Every query is expected to carry flag 1; as this is a non-fatal check, the table is still
    // filled in when it fails.
    EXPECT_EQ(flag, 1);
    const char* const* list = code == 19 ? k19 : code == 13 ? k13 : nullptr;
    *kind = 0;
    *count = code == 19 ? 3 : code == 13 ? 2 : 0;
    *prefix = static_cast<char*>(std::calloc(50, 1));
    *names = nullptr;
    // For a code without a list, `list` is null and `*names` stays null, so the copy has to be
    // skipped.
    if (*count) {
        *names = static_cast<const char**>(std::malloc(sizeof(char*) * static_cast<size_t>(*count)));
        // Only the pointers are copied; the strings have static storage and must not be freed with
        // the array.
        std::memcpy(*names, list, sizeof(char*) * static_cast<size_t>(*count));
    }
    return 1;
}

// Gives each test one methods module, `m_`, reading its data description from `info_`. A test
// fills in `info_` and the module's settings first and calls classify() last, since that starts
// the update, then reads the results back from `m_`.
class FeMethods : public ::testing::Test {
  public:
    // The order matters: the reset comes first, registration and type definitions precede the
    // instances that use them, and `info` is declared before `methods`, whose info_params refers
    // to it. The handles are looked up last.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        FEKTset_method_table(mt_bits, mt_table);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v", "vis_remote_modules.v"}));
        // Tools of the application's library: some take their context through "exec", one
        // does not, and the other methods of the lists have no type here.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                                 "library Keltrova { library ucd_cmdtools {\n"
                                 "   group MTtool { group exec { group &relative; }; int do = 0; };\n"
                                 "   MTtool FEUCDExtedge2D; MTtool FEUCDExtline2D; group FEUCDMarker { int do = 0; };\n"
                                 "   MTtool UCDMarker; MTtool FEEXTUCDCellToNode3D; MTtool UCDIsosurf_CellToNode3D;\n"
                                 "}; };\n", 0), 1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "Keltrova.FEKTinfo_params info;\n"
                                 "Keltrova.FEKTmethods methods { info_params => <-.info; inst_methods = 0; "
                                 "show_kltv_methods = 0; };\n", 0), 1);
        OMrun_pending_notifies();
        info_ = Params(OMfind_str_subobj(OMinst_obj, "info", 0));
        m_ = Params(OMfind_str_subobj(OMinst_obj, "methods", 0));
    }
    // The table callbacks are taken out again, so that no later test in the same process meets
    // this table.
    void TearDown() override {
        FEKTset_method_table(nullptr, nullptr);
        OMtest_reset();
    }
    // Classifies data of the type: its update runs as the type is set.
    void classify(const char* type) {
        // Whatever the update should see must be set before this line; a description changed
        // afterwards is not part of this classification.
        m_.set("data_type", type);
        OMrun_pending_notifies();
    }
    // The array takes its length from the vector. The veclen arrays hold the number of components
    // first and then one length for each, so {3, 1, 1, 1} means three scalars and {0} means none.
    template <typename T>
    void set(const char* name, std::vector<T> v) {
        info_.set_array(name, v.data(), static_cast<int64_t>(v.size()));
    }
    // Null until SetUp() looks them up; a reset destroys what they refer to, so they must be taken
    // anew after each one.
    Params info_{OMnull_obj}, m_{OMnull_obj};
};

// Each row describes some data, classifies it, and compares both codes and the end of the remote
// list with the expected ones.
TEST_F(FeMethods, DataIsClassifiedIntoItsCodes) {
    struct Case {
        const char* what;
        const char* type;
        std::function<void(FeMethods&)> describe;
        // The two codes are separate results: they agree in every row except the one for lines,
        // where they are 22 and 16.
        int config, kltv_config;
        const char* last_remote;
    } const cases[] = {
        {"a 3-D uniform byte scalar can be volume-rendered", "field",
         [](FeMethods& t) {
             t.info_.set("ndim", 3); t.info_.set("nspace", 3); t.info_.set("veclen", 1);
             t.info_.set("data_type", 1); t.info_.set("field", 0);
         },
         13, 13, "FEFLDVolren"},
        {"the same on a rectilinear grid cannot", "field",
         [](FeMethods& t) {
             // Only `field` differs from the row above, 1 instead of 0, which moves the code from
             // 13 to 12 and the end of the list from FEFLDVolren to FEFLDIsovolume.
             t.info_.set("ndim", 3); t.info_.set("nspace", 3); t.info_.set("veclen", 1);
             t.info_.set("data_type", 1); t.info_.set("field", 1);
         },
         12, 12, "FEFLDIsovolume"},
        {"a uniform 1-D line in space of two short components", "field",
         [](FeMethods& t) {
             t.info_.set("ndim", 1); t.info_.set("nspace", 3); t.info_.set("veclen", 2);
             t.info_.set("data_type", 2); t.info_.set("field", 0);
         },
         25, 25, "FEFLDVector1D"},
        {"a 2-D field of vectors", "field",
         [](FeMethods& t) { t.info_.set("ndim", 2); t.info_.set("nspace", 2); t.info_.set("veclen", 3); },
         11, 11, "FEFLDStream2D"},
        {"surfaces and volumes with three node components", "ucd",
         [](FeMethods& t) {
             t.set<int>("node_veclen", {3, 1, 1, 1});
             t.set<int>("cell_veclen", {0});
             t.info_.set_strings("cell_type", {"tri", "hex"});
         },
         19, 19, "FEUCDOffset3D"},
        {"lines: class 1 for the server, 2 for the application", "ucd",
         [](FeMethods& t) {
             t.set<int>("node_veclen", {1, 1});
             t.info_.set_strings("cell_type", {"line"});
         },
         22, 16, "FEUCDMarker"},
        {"volumes with many cell components", "ucd",
         [](FeMethods& t) {
             t.set<int>("node_veclen", {0});
             // Seven scalar cell components, with no node components beside them.
             t.set<int>("cell_veclen", {7, 1, 1, 1, 1, 1, 1, 1});
             t.info_.set_strings("cell_type", {"tet2"});
         },
         62, 62, "FEUCDOffset3D_CellToNode3D"},
        {"triangles", "triangle", [](FeMethods&) {}, 54, 54, "FESTLExtface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from a fresh fixture, otherwise values set by the previous row would
        // enter this classification. SetUp() also renews the handles that describe() writes
        // through.
        TearDown();
        SetUp();
        c.describe(*this);
        classify(c.type);
        // The fallback -9 is no expected code, so a value that was never set fails the check too.
        EXPECT_EQ(m_.get("config", -9), c.config);
        EXPECT_EQ(m_.get("kltv_config", -9), c.kltv_config);
        const Names fe = m_.get_strings("fe_methods");
        // back() on an empty vector is undefined, hence the fatal check, which ends the whole test
        // and not just this row.
        ASSERT_FALSE(fe.empty());
        EXPECT_EQ(fe.back(), c.last_remote);
        EXPECT_EQ(fe, FEKTremote_methods(c.config));
        EXPECT_EQ(m_.get("have_methods", 0), 1);
        EXPECT_EQ(m_.get("v_config", 0), c.config);
    }
}

TEST_F(FeMethods, TheRemoteListsShareTheirParts) {
    // Code 42 differs from 64 in its second entry only among their common beginning.
    EXPECT_EQ(FEKTremote_methods(42)[1], "FEUCDExtface2D");
    EXPECT_EQ(FEKTremote_methods(64)[1], "FEUCDExtface");
    EXPECT_EQ(FEKTremote_methods(39).size(), 8u + 1u + 12u);
    EXPECT_EQ(FEKTremote_methods(45).size(), 22u);
    // Codes outside the range 1 to 70 and codes within it that have no methods both give an empty
    // list, not an error.
    for (int code : {0, -1, 1, 46, 70, 71}) EXPECT_TRUE(FEKTremote_methods(code).empty()) << code;
}

TEST_F(FeMethods, TheMacroDeclaresOneToolPerDefinedMethod) {
    set<int>("node_veclen", {1, 1});
    set<int>("cell_veclen", {0});
    info_.set_strings("cell_type", {"quad"});
    // A negative count makes no method active: FEUCDMarker is named in `actives`, yet its
    // declaration below gets no do=1.
    m_.set("nactives", -3);
    m_.set_strings("actives", {"FEUCDMarker"});
    classify("ucd");
    ASSERT_EQ(m_.get("config", 0), 16);
    EXPECT_EQ(m_.get_strings("fe_methods").size(), 4u);  // FEUCDExtface2D has no type here
    const std::string text = m_.get_string("inst_command").value_or("");
    // No names are set here, so the macro is called Reader, stands in no control group and relates
    // to Keltrova. FEUCDMarker has no `exec` in the fixture and gets no braces. A second block
    // then switches on the first declared tool.
    EXPECT_EQ(text,
              "$push\n"
              "   macro Reader{\n"
              "      Keltrova.ucd_cmdtools.FEUCDExtedge2D FEUCDExtedge2D{ exec{ relative => Keltrova;};};\n"
              "      Keltrova.ucd_cmdtools.FEUCDExtline2D FEUCDExtline2D{ exec{ relative => Keltrova;};};\n"
              "      Keltrova.ucd_cmdtools.FEUCDMarker FEUCDMarker;\n"
              "   };\n"
              "$pop\n"
              "$push\n"
              "Reader.FEUCDExtedge2D.do=1;\n"
              "$pop\n");
}

TEST_F(FeMethods, LocalMethodsComeFromTheApplicationsTable) {
    set<int>("node_veclen", {3, 1, 1, 1});
    info_.set_strings("cell_type", {"hex"});
    // With the remote methods hidden, the text holds tools from the application's table only.
    m_.set("show_qrv_methods", 0);
    m_.set("show_kltv_methods", 1);
    m_.set("data_name", "data1");
    m_.set("control_name", "ctl");
    m_.set("app_name", "App");
    m_.set_strings("actives", {"ucdcelltonode3d", "UCDMarker"});
    // Only the first entry of `actives` counts: ucdcelltonode3d matches UCDCellToNode3D despite
    // its case and gets do=1 in its declaration. UCDMarker is still switched on at the end, but as
    // the first tool of the list.
    m_.set("nactives", 1);
    classify("ucd");
    EXPECT_EQ(m_.get_strings("kltv_methods"),
              (Names{"UCDMarker", "UCDCellToNode3D", "UCDIsosurf_CellToNode3D"}));
    // The conversion is declared from its FEEXT type under the method's own name. The isosurface
    // that works on converted data takes its context from that module, App.UCDCellToNode3D, rather
    // than from App.
    EXPECT_EQ(m_.get_string("inst_command").value_or(""),
              "$push\n"
              "ctl{\n"
              "   macro data1{\n"
              "      Keltrova.ucd_cmdtools.UCDMarker UCDMarker{ exec{ relative => App;};};\n"
              "      Keltrova.ucd_cmdtools.FEEXTUCDCellToNode3D UCDCellToNode3D{ do=1;exec{ relative => App;};};\n"
              "      Keltrova.ucd_cmdtools.UCDIsosurf_CellToNode3D UCDIsosurf_CellToNode3D"
              "{ exec{ relative+nres => App.UCDCellToNode3D;};};\n"
              "   };\n"
              "};\n"
              "$pop\n"
              "$push\n"
              "ctl.data1.UCDMarker.do=1;\n"
              "$pop\n");
}

TEST_F(FeMethods, OnceTheMacroStandsOnlyTheCodeIsChecked) {
    info_.set("ndim", 2);
    info_.set("nspace", 2);
    info_.set("veclen", 1);
    classify("field");
    ASSERT_EQ(m_.get("method_bar", 0), 1);
    // Emptying the text leaves a marker: had the next update built the macro again, it would no
    // longer be empty.
    m_.set("inst_command", "");
    EXPECT_EQ(FEKTMethodsUpdate(m_.id(), 0, 0), 1);
    EXPECT_EQ(m_.get("have_methods", 0), 1);
    EXPECT_EQ(m_.get_string("inst_command"), "");  // nothing built again
    // Going from one component to two changes the code under a standing macro; the update then
    // reports 9205 and withdraws have_methods, but still returns 1.
    info_.set("veclen", 2);
    EXPECT_EQ(FEKTMethodsUpdate(m_.id(), 0, 0), 1);
    EXPECT_EQ(m_.get("error_code", 0), 9205);
    // The fallback is the opposite of the expected value, so a missing have_methods cannot pass
    // for a cleared one.
    EXPECT_EQ(m_.get("have_methods", 1), 0);
}

TEST_F(FeMethods, DataWithoutMethods) {
    // Right after instancing a geometry is not classified: it goes straight to the viewer.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group Keltrova { group KTviewer { group &objs_in[]; }; "
                                         "group geo { group obj; }; };\n", 0), 1);
    // The name selects Keltrova.geo, whose `obj` must become the first entry of the viewer's
    // objs_in.
    m_.set("data_name", "geo");
    classify("geom");
    EXPECT_EQ(m_.get("connect_object", 0), 1);
    EXPECT_EQ(m_.get("have_methods", 1), 0);
    OMobj_id target = OMnull_obj;
    EXPECT_EQ(OMget_array_ref(OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.objs_in", 0), 0, &target), 1);
    EXPECT_EQ(target, OMfind_str_subobj(OMinst_obj, "Keltrova.geo.obj", 0));

    // Data of no code: told as 9006, except in a sampling pass of unstructured data.
    for (const int sampling : {0, 1}) {
        SCOPED_TRACE(sampling);
        // Clears the 9006 left by the first pass, which would otherwise spoil the check for 0 in
        // the sampling pass.
        m_.set("error_code", 0);
        m_.set("sampling_ucd", sampling);
        info_.set("ndim", 4);
        m_.set("data_type", "field");
        EXPECT_EQ(FEKTMethodsUpdate(m_.id(), 0, 0), 0);
        EXPECT_EQ(m_.get("disconnect_object", 0), 1);
        EXPECT_EQ(m_.get("error_code", -1), sampling ? 0 : 9006);
    }
}

// The data name goes into the macro's text, where this one would end a statement and start another
// that removes Keltrova. The update must report one error naming the parameter and leave the text
// empty.
TEST_F(FeMethods, ANameThatIsNoVNameBuildsNoText) {
    info_.set("ndim", 2);
    info_.set("nspace", 2);
    info_.set("veclen", 1);
    m_.set("data_name", "x{};-Keltrova");
    ERRcapture_start();
    classify("field");
    const auto errs = ERRcapture_stop();
    EXPECT_EQ(m_.get_string("inst_command").value_or(""), "");
    EXPECT_EQ(m_.get("have_methods", 1), 0);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].text.find("data_name"), std::string::npos) << errs[0].text;
}

// The lists and flags are set by hand to look like a built macro. Removal goes by the names in
// both lists: FEUCDMissing, which has no object, does no harm, and `other`, which is in neither
// list, stays.
TEST_F(FeMethods, RemovalDestroysTheMethodModules) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group Keltrova { int FEUCDMarker; int UCDMarker; int other; };\n", 0), 1);
    m_.set_strings("fe_methods", {"FEUCDMarker", "FEUCDMissing"});
    m_.set_strings("kltv_methods", {"UCDMarker"});
    m_.set("have_methods", 1);
    m_.set("method_bar", 1);
    // Called directly instead of deleting the module, so that method_bar can still be read
    // afterwards.
    FEKTMethodsDeinst(m_.id(), 0, 0);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.FEUCDMarker", 0)));
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.UCDMarker", 0)));
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.other", 0)));
    EXPECT_EQ(m_.get("method_bar", 1), 0);
}

}  // namespace
