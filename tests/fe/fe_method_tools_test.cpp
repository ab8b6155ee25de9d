// The front end's method modules: every method the remote lists name has its module where the
// method macro declares it; switched on from the macro, each makes its mapper in the
// application network on the reader's received field, and the pipeline document carries it;
// the local conversions of the macro make the application's own modules. The reader's own
// received field, its minimum and maximum, its time step in the pipeline document, and the
// front end going with the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_methods.h"
#include "src/fe/fe_receive_ctrl.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;

// Stand-ins of the local modules the conversions make.
constexpr const char* kStandIns = R"(
library Keltrova {
   library field_cmdtools {
      group FLDScatUni2D { int do = 0; group &fld_in; };
      group FLDScatUni3D { int do = 0; group &fld_in; };
   };
   library ucd_cmdtools {
      group UCDCellToNode2D { int do = 0; group &fld_in; };
      group UCDCellToNode3D { int do = 0; group &fld_in; };
   };
};
)";

class FeMethodTools : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        FEKTset_method_table(nullptr, nullptr);
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kStandIns, 0), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "vis_remote_link.v", "vis_remote_modules.v",
             "vis_remote_modules_pipeline.v", "vis_remote_modules_play.v", "vis_remote_methods.v",
             "vis_remote_network.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    static void parse(const std::string& text, OMobj_id where = OMinst_obj) {
        ASSERT_EQ(OMparse_buffer(where, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    static OMobj_id find(const std::string& path) { return OMfind_str_subobj(OMinst_obj, path.c_str(), 0); }
    // The application network with the front end's reader and a received field, the front
    // end's parameters and the export that walks the network.
    static void make_network() {
        parse("group received { int nnodes = 8; };\n"
              "Keltrova.FEKTfront_end_params fep { mode = 1; };\n"
              "group Keltrova {\n"
              "   Keltrova.KTqrvFEReader sample1 { &sampling_field => <-.<-.received; };\n"
              "};\n"
              "Keltrova.FEKTexport_xml exp { &front_end_params => <-.fep; &top => <-.Keltrova; };\n");
    }
    // One export (an executed one also takes the modules into its record) → its document.
    static std::string document(bool execute = true) {
        Params exp(find("exp"));
        exp.set("trigger", exp.get<int>("trigger", 0) + 1);
        if (execute) exp.set("execute", 1);
        OMrun_pending_notifies();
        return exp.get_string("xmlstr").value_or("");
    }
    static std::string user_name(OMobj_id obj) {
        char buf[256] = "";
        return OMget_obj_sprop(obj, OM_prop_user_name, buf, sizeof buf) == 1 ? buf : "";
    }
};

// Where the macro declares a method: field data's under field_cmdtools, the others' under
// ucd_cmdtools.
std::string library_of(const std::string& m) {
    return m.rfind("FEFLD", 0) == 0 ? "Keltrova.field_cmdtools." : "Keltrova.ucd_cmdtools.";
}

TEST_F(FeMethodTools, EveryListedMethodIsDefinedWhereTheMacroDeclaresIt) {
    std::set<std::string> names;
    for (int code = 1; code <= 70; ++code)
        for (const std::string& m : FEKTremote_methods(code)) names.insert(m);
    ASSERT_FALSE(names.empty());
    for (const std::string& m : names) {
        SCOPED_TRACE(m);
        const OMobj_id t = OMfind_str_subobj(OMtempl_obj, (library_of(m) + m).c_str(), 0);
        ASSERT_FALSE(OMis_null_obj(t));
        // What the pipeline document and the front-end application file need of a mapper.
        for (const char* sub : {"Params", "fld_in", "title", "xml_init", "do", "exec"})
            EXPECT_FALSE(OMis_null_obj(OMfind_subobj(t, OMstr_to_name(sub), 0))) << sub;
        EXPECT_FALSE(user_name(t).empty());
    }
    // No mapper of the application's library is left outside them.
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.FEFLDIsosurf", 0)));
}

TEST_F(FeMethodTools, EachMethodOfTheListsMakesItsMapperInTheApplication) {
    make_network();
    struct Case {
        int code;
        const char* tool;
    } const cases[] = {{13, ".field_cmdtools."}, {11, ".field_cmdtools."}, {45, ".ucd_cmdtools."},
                       {33, ".ucd_cmdtools."},  {43, ".ucd_cmdtools."},   {54, ".ucd_cmdtools."}};
    for (const Case& c : cases) {
        for (const std::string& m : FEKTremote_methods(c.code)) {
            SCOPED_TRACE(std::to_string(c.code) + " " + m);
            // The macro's declaration of the tool, switched on as the macro does.
            parse("$push\n   macro sample1{\n      Keltrova" + std::string(c.tool) + m + " " + m +
                  "{ exec{ relative => Keltrova;};};\n   };\n$pop\n$push\nsample1." + m + ".do=1;\n$pop\n");
            const OMobj_id made = find("Keltrova." + m);
            ASSERT_FALSE(OMis_null_obj(made));
            EXPECT_EQ(FEKTclass_name(made), "Keltrova" + std::string(c.tool) + m);
            OMobj_id fld = OMnull_obj;
            EXPECT_EQ(OMget_obj_val(OMfind_subobj(made, OMstr_to_name("fld_in"), 0), &fld), 1);
            EXPECT_TRUE(fld == find("received"));
            // The server learns of it.
            EXPECT_NE(document().find("<mapper type=\"" + user_name(made) + "\""), std::string::npos);
            // Off again, it leaves the network.
            parse("sample1." + m + ".do=0;\n");
            EXPECT_TRUE(OMis_null_obj(find("Keltrova." + m)));
            int n = 0;
            OMget_num_subobjs(find("Keltrova"), &n);
            EXPECT_EQ(n, 1);
            parse("-sample1;\n");
        }
    }
}

TEST_F(FeMethodTools, TheLocalConversionsMakeTheApplicationsModules) {
    make_network();
    for (const char* m : {"FEEXTFLDScatUni2D", "FEEXTFLDScatUni3D", "FEEXTUCDCellToNode2D", "FEEXTUCDCellToNode3D"}) {
        SCOPED_TRACE(m);
        const std::string base = std::string(m).substr(5);  // the method's own name
        const std::string lib = base.rfind("FLD", 0) == 0 ? "Keltrova.field_cmdtools." : "Keltrova.ucd_cmdtools.";
        parse("$push\n   macro sample1{\n      " + lib + m + " " + base + "{ do=1;exec{ relative => Keltrova;};};\n   };\n$pop\n");
        const OMobj_id made = find("Keltrova." + base);
        ASSERT_FALSE(OMis_null_obj(made));
        EXPECT_EQ(FEKTclass_name(made), lib + base);
        EXPECT_EQ(Params(made).get<int>("do", 0), 1);
        OMobj_id fld = OMnull_obj;
        EXPECT_EQ(OMget_obj_val(OMfind_subobj(made, OMstr_to_name("fld_in"), 0), &fld), 1);
        EXPECT_TRUE(fld == find("received"));
        parse("-sample1;\n");
        parse("-Keltrova." + base + ";\n");
    }
}

TEST_F(FeMethodTools, TheMethodsModuleBuildsTheMacroAndRemovesWhatItMade) {
    make_network();
    // A 3-D uniform byte field: its remote list ends with the volume rendering.
    parse("Keltrova.FEKTinfo_params info { ndim = 3; nspace = 3; veclen = 1; data_type = 0; field = 0; };\n"
          "Keltrova.FEKTmethods methods { info_params => <-.info; show_kltv_methods = 0; data_name = \"sample1\"; };\n");
    parse("methods.data_type = \"field\";\n");
    const std::vector<std::string> listed = Params(find("methods")).get_strings("fe_methods");
    ASSERT_EQ(listed, FEKTremote_methods(13));
    // The macro declared every one of them, and switched the first one on.
    for (const std::string& m : listed) EXPECT_FALSE(OMis_null_obj(find("sample1." + m))) << m;
    EXPECT_FALSE(OMis_null_obj(find("Keltrova." + listed.front())));
    parse("sample1.FEFLDIsosurf.do = 1;\n");
    EXPECT_FALSE(OMis_null_obj(find("Keltrova.FEFLDIsosurf")));
    parse("-methods;\n");
    for (const std::string& m : listed) EXPECT_TRUE(OMis_null_obj(find("Keltrova." + m))) << m;
}

TEST_F(FeMethodTools, TheDocumentAsksForTheTimeStepThePlayerMovedTo) {
    make_network();
    parse("fep.mode = 2;\n");  // a sampled result: a document without mappers
    for (int step : {2, 0}) {
        parse("Keltrova.sample1.info_params.current_step = " + std::to_string(step) + ";\n");
        const std::string doc = document(false);
        const size_t at = doc.find("<current_step>");
        ASSERT_NE(at, std::string::npos) << doc;
        EXPECT_EQ(std::stoi(doc.substr(at + std::strlen("<current_step>"))), step) << doc;
    }
}

TEST_F(FeMethodTools, TheReaderKeepsTheRangeOfItsReceivedFieldAndTakesTheFrontEndAlong) {
    // Two components of a received step, their ranges as they arrived.
    parse("Field_Unif received { ndim = 1; dims = {3}; nspace = 1; nnode_data = 2;\n"
          "   node_data[0] { veclen = 1; values = {0, 10, 5}; min = 0; max = 10; };\n"
          "   node_data[1] { veclen = 1; values = {-5, 5, 0}; min = -5; max = 5; };\n"
          "};\n"
          "Keltrova.FEKeltrova FEKeltrova;\n"
          "group Keltrova { Keltrova.KTqrvFEReader sample1 { &sampling_field => <-.<-.received; }; };\n");
    OMobj_id fld = OMnull_obj;
    EXPECT_EQ(OMget_obj_val(find("Keltrova.sample1.field"), &fld), 1);
    EXPECT_TRUE(fld == find("received"));
    auto out = [](const char* what, int i) {
        double v = -1234;
        OMget_real_val(find("Keltrova.sample1.SetNullMinMaxValues.node_data.node_data[" + std::to_string(i) + "]." + what), &v);
        return v;
    };
    EXPECT_EQ(out("min", 0), 0);
    EXPECT_EQ(out("max", 1), 5);
    // The user's maximum for every component, in the reader's field parameters.
    parse("Keltrova.sample1.field_params { all_max_value = 7; all_max_flag = 1; };\n");
    EXPECT_EQ(out("max", 0), 7);
    EXPECT_EQ(out("max", 1), 7);
    EXPECT_EQ(Params(find("Keltrova.sample1.field_params")).get<int>("ncomp", 0), 2);

    // With the front end on, the reader goes alone; with it off, the front end goes with it.
    parse("FEKeltrova.front_end_params.front_end = 1;\n"
          "Keltrova { Keltrova.KTqrvFEReader sample2; };\n");
    parse("-Keltrova.sample1;\n");
    EXPECT_FALSE(OMis_null_obj(find("FEKeltrova")));
    parse("FEKeltrova.front_end_params.front_end = 0;\n");
    parse("-Keltrova.sample2;\n");
    EXPECT_TRUE(OMis_null_obj(find("FEKeltrova")));
}

}  // namespace
