// What the front end asks the server for besides its modules' own values: the region and
// sampling kept within the data, the reader's parameters of the sampling and extract modes, the
// filter of each mode, the colour map's control points and the extra slices of an orthoslice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_params.h"
#include "src/fe/fe_register.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;

// Stand-ins of the filter libraries and the slice type, and an application with one reader.
const char* const kStandIns = R"(
library Keltrova {
   library field_networks {
      group FEFLTFLDDownsize { group &fld_in; group &info_params; };
      group FEFLTFLDExtract { group &fld_in; group &info_params; };
      group FEFLTFLDExtractScat { group &fld_in; group &info_params; };
   };
   library ucd_networks {
      group FEFLTUCDDownsize { group &fld_in; group &info_params; };
      group FEFLTUCDExtract { group &fld_in; group &info_params; };
   };
   library slices {
      group slice { group &Params; group Params2 { int axis = 1; }; group Params3 { int axis = 2; }; };
      group slice2 { group &Params; };
      group slice3 { group &Params; };
   };
};
)";

class FeParams : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v", "vis_remote_modules_pipeline.v"}));
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kStandIns, 0), 1);
    }
    // Instances go first, while the functions and templates behind them still exist. The reset
    // comes last, and SetUp has to register and load everything again after it.
    void TearDown() override {
        kt_test::destroyInstances();
        OMtest_reset();
    }
    // Notifications run before the return, so a module that reacts to its own creation has
    // finished by then. The result is the null id in every case. Callers fetch their objects by
    // path with find.
    static OMobj_id parse(const std::string& text) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
        return OMnull_obj;
    }
    static OMobj_id find(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // Raises the counter by one, from 0 if it is not set, so each poke writes a value different
    // from the last. The first poke of a new module gives 1 and the second gives 2. When poke
    // returns, the module has run.
    static void poke(const Params& p, const char* name = "trigger") {
        p.set(name, p.get<int>(name, 0) + 1);
        OMrun_pending_notifies();
    }
};

// ---- the data region ----

struct RegionCase {
    const char* what;
    const char* field;  // V text of the field the region module looks at
    const char* info;   // values of the info parameters
    // Values are read back as doubles whatever their type in V, so integer indexes and real
    // coordinates share one table.
    std::vector<std::pair<const char*, double>> expect;
};

// The index case shows the limits. With dim1 = 50 the highest index is 49, a lower index of 60
// comes back to 48 and an upper index of 0 is raised to 1, so the two ends never meet. With
// coordinates, extents of 0 to 100 widen to -1 to 101, while an axis from 3 to 3 stays as it is.
TEST_F(FeParams, TheRegionIsKeptWithinTheData) {
    const RegionCase cases[] = {
        {"sampling values below 1 or not set become 8",
         "Field_Unif f { ndim = 2; dims = {50, 40}; };",
         "sampling_i = 0.5; sampling_j = 1.0; sampling_k = 12; extract_i = 0;",
         {{"sampling_i", 8}, {"sampling_j", 1}, {"sampling_k", 12}, {"extract_i", 8}, {"extract_j", 8}}},
        {"a 2-D grid's index region",
         "Field_Unif f { ndim = 2; dims = {50, 40}; };",
         "dim1 = 50; dim2 = 40; extract_i_min = 60; extract_i_max = 0; extract_j_min = 45; extract_j_max = 70;",
         {{"extract_i_min_def", 0}, {"extract_i_max_def", 49}, {"extract_j_max_def", 39}, {"extract_k_min_def", 0},
          {"extract_k_max_def", 1}, {"extract_i_min", 48}, {"extract_i_max", 1}, {"extract_j_min", 38},
          {"extract_j_max", 39}, {"extract_k_min", 0}, {"extract_k_max", 1}}},
        {"an upper index beyond the grid",
         "Field_Unif f { ndim = 2; dims = {50, 40}; };", "dim1 = 50; dim2 = 40; extract_i_max = 70;",
         {{"extract_i_max", 49}, {"extract_i_min", 0}}},
        {"coordinates from the extents when asked (ext_def 0)",
         "Field_Unif f { ndim = 1; dims = {5}; };",
         "nspace = 2; min_ext = {0, 3}; max_ext = {100, 3}; ext_def = 0; extract_x_min = -50; extract_x_max = 7;",
         {{"extract_x_min_def", -1}, {"extract_x_max_def", 101}, {"extract_x_min", -1}, {"extract_x_max", 101},
          {"extract_y_min_def", 3}, {"extract_y_max_def", 3}, {"extract_z_min_def", 0}, {"ext_def", -1}}},
        {"coordinates only clamped otherwise",
         "Field_Unif f { ndim = 1; dims = {5}; };",
         "nspace = 1; min_ext = {0}; max_ext = {100}; ext_def = -1; extract_x_min = -5; extract_x_max = 50;",
         {{"extract_x_min", -1}, {"extract_x_max", 50}, {"ext_def", -1}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The region module works on references, so its results land in the info group that the
        // test made. That is why the values are read from "info" below and not from "region".
        parse(std::string(c.field) + "\ngroup fep { int scat_data = -1; };\nKeltrova.FEKTinfo_params info { " + c.info +
              " };\nKeltrova.FEKTset_data_region region { &field => <-.f; &front_end_params => <-.fep; "
              "&info_params => <-.info; };");
        poke(Params(find("region")));
        const Params info(find("info"));
        // Several expected values are 0 or -1, so the fallback is -999. A parameter that was never
        // written then fails the check instead of passing by chance.
        for (const auto& [name, v] : c.expect) EXPECT_DOUBLE_EQ(info.get<double>(name, -999), v) << name;
        // One fixture object serves the whole test, and the next case parses the same names f,
        // fep, info and region again. The cleanup and the setup are therefore run by hand between
        // cases.
        TearDown();
        SetUp();
    }
}

// Two things must hold together: the suffix is that of a field file, in upper or lower case, and
// the field has one dimension. A .inp file with one dimension gives 0, and so does a .fld whose
// field has no ndim at all.
TEST_F(FeParams, ScatteredFieldDataIsAOneDimensionalFieldFile) {
    struct Case {
        const char* suffix;
        const char* field;
        int scat;
    } const cases[] = {
        {".FLD", "Field_Unif f { ndim = 1; dims = {9}; };", 1},
        {".fld", "Field_Unif f { ndim = 3; dims = {2, 2, 2}; };", 0},
        {".inp", "Field_Unif f { ndim = 1; dims = {9}; };", 0},
        {".fld", "group f { };", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + c.field);
        parse(std::string(c.field) + "\ngroup fep { int scat_data = -1; };\nKeltrova.FEKTinfo_params info { suffix = \"" +
              c.suffix + "\"; };\nKeltrova.FEKTset_data_region region { &field => <-.f; &front_end_params => <-.fep; "
              "&info_params => <-.info; };");
        poke(Params(find("region")));
        // The flag is written in two places, the info parameters and the front end's parameters.
        // The latter start at -1 and the fallback is -9, so a flag left alone or missing differs
        // from both valid answers.
        EXPECT_EQ(Params(find("info")).get<int>("scat_data", -9), c.scat);
        EXPECT_EQ(Params(find("fep")).get<int>("scat_data", -9), c.scat);
        TearDown();
        SetUp();
    }
}

// ---- the reader's parameters ----

struct Declared {
    // The object name and the user name are separate, and the two extract forms use them
    // crosswise. Extract by index declares object "min" with user name "crop_min", and extract by
    // coordinates declares "crop_min" with user name "min". A change to one name must leave the
    // other as it is.
    const char* object;
    const char* user_name;
    std::vector<double> values;
};

// Mode 2 declares sampling parameters, mode 3 extract parameters and mode 0 none. For cell data
// the factor grows as the sampling value shrinks: 8 gives 30 and 7 gives 34. For a grid the
// sampling value itself is the factor, cut to a whole number, so 8.9 gives 8.
TEST_F(FeParams, TheReaderDeclaresTheParametersOfItsMode) {
    struct Case {
        const char* what;
        int mode, have_grid, scat;
        const char* info;
        std::vector<Declared> declared;
        // Names that must not exist after the run, which covers what another mode would have
        // declared.
        std::vector<const char*> absent;
    } const cases[] = {
        {"sampling of cell data", 2, 0, 0,
         "sampling_i = 8; sampling_j = 8; sampling_k = 7; extract_x_min_def = -1; extract_y_min_def = -1; "
         "extract_z_min_def = -1; extract_x_max_def = 101; extract_y_max_def = 101; extract_z_max_def = 101;",
         {{"factor", "factor", {30, 30, 34}},
          {"global_min", "global_min", {-1, -1, -1}},
          {"global_max", "global_max", {101, 101, 101}}},
         {"min", "max"}},
        {"sampling of a grid", 2, 1, 0, "sampling_i = 8.9; sampling_j = 2; sampling_k = 1;",
         {{"factor", "factor", {8, 2, 1}}}, {"min", "max", "global_min"}},
        {"extract of a grid by index", 3, 1, 0,
         "extract_i_min = 0; extract_j_min = 0; extract_k_min = 0; extract_i_max = 49; extract_j_max = 39; extract_k_max = 1;",
         {{"min", "crop_min", {0, 0, 0}}, {"max", "crop_max", {49, 39, 1}}}, {"factor", "crop_min"}},
        {"extract of scattered data by coordinates", 3, 1, 1,
         "extract_x_min = -1.5; extract_y_min = 0; extract_z_min = 2; extract_x_max = 10; extract_y_max = 20; extract_z_max = 30;",
         {{"crop_min", "min", {-1.5, 0, 2}}, {"crop_max", "max", {10, 20, 30}}}, {"factor", "min"}},
        {"no parameters in the image mode", 0, 1, 0, "", {}, {"factor", "min", "max"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target group already holds a "factor" of 99 and a "min" of three longs, as if
        // another mode had run before. The module has to remove or replace them, and this is what
        // gives the absent lists their force.
        parse("group fep { int mode = " + std::to_string(c.mode) + "; int have_grid = " + std::to_string(c.have_grid) +
              "; int scat_data = " + std::to_string(c.scat) + "; };\nKeltrova.FEKTinfo_params info { " + c.info +
              " };\ngroup rxp { int factor = 99; long min[3]; };\n"
              "Keltrova.FEKTset_reader_xml_params rp { &info_params => <-.info; &front_end_params => <-.fep; "
              "&reader_xml_params => <-.rxp; };");
        poke(Params(find("rp")));
        const OMobj_id rxp = find("rxp");
        for (const Declared& d : c.declared) {
            const OMobj_id o = OMfind_str_subobj(rxp, d.object, 0);
            // The property and array reads below need a real object, so a missing one ends the
            // test here.
            ASSERT_FALSE(OMis_null_obj(o)) << d.object;
            char prop[64] = "";
            ASSERT_EQ(OMget_obj_sprop(o, OM_prop_user_name, prop, sizeof prop), 1) << d.object;
            EXPECT_STREQ(prop, d.user_name);
            const ArrBlock<const double> v = Params(rxp).get_array<double>(d.object);
            ASSERT_EQ(v.size(), 3) << d.object;
            // Both sides are cut to float, so the comparison does not depend on whether the module
            // declared the parameter as int, float or double.
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(static_cast<float>(v[i]), static_cast<float>(d.values[i])) << d.object;
        }
        for (const char* name : c.absent) EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(rxp, name, 0))) << name;
        // The flag is expected in the image mode too, where nothing is declared. Removing
        // parameters counts as a run like any other.
        EXPECT_EQ(Params(find("rp")).get<int>("update", 0), 1);
        TearDown();
        SetUp();
    }
}

// Runs one module several times over the same target group. The later value must win, and a switch
// from one form of parameters to another must leave nothing of the mode before.
TEST_F(FeParams, ALaterDeclarationReplacesTheEarlierOne) {
    parse("group fep { int mode = 3; int have_grid = 0; int scat_data = 0; };\n"
          "Keltrova.FEKTinfo_params info { extract_x_min = 1; extract_x_max = 2; };\ngroup rxp { };\n"
          "Keltrova.FEKTset_reader_xml_params rp { &info_params => <-.info; &front_end_params => <-.fep; "
          "&reader_xml_params => <-.rxp; };");
    const Params rp(find("rp")), info(find("info")), rxp(find("rxp"));
    poke(rp);
    info.set("extract_x_min", 5.0);
    poke(rp);
    // The first run declared 1 here. Reading 5 shows that the second run wrote the new value and
    // did not stop at the object that already existed.
    EXPECT_FLOAT_EQ(rxp.get_array<float>("crop_min")[0], 5.0f);
    // Back to the image mode: no mode's parameters are left.
    Params(find("fep")).set("mode", 3);
    // With a grid and no scattered data, mode 3 extracts by index, and that form uses the object
    // name "min". Up to here have_grid was 0, which gave the coordinate form with "crop_min".
    OMset_int_val(OMfind_str_subobj(OMinst_obj, "fep.have_grid", 0), 1);
    poke(rp);
    // "min" has to exist at this point, otherwise its absence after the switch to mode 0 would
    // prove nothing.
    EXPECT_FALSE(OMis_null_obj(rxp.find("min")));
    Params(find("fep")).set("mode", 0);
    poke(rp);
    for (const char* name : {"min", "max", "factor"}) EXPECT_TRUE(OMis_null_obj(rxp.find(name))) << name;
}

// ---- the filter of the mode ----

TEST_F(FeParams, EachModeHasItsFilterAndOnlyThatOne) {
    // The filter module is given the reader by name, not by reference. It has to find READ1 in the
    // Keltrova group and make the filter next to it.
    parse("group Keltrova { group READ1 { group field { }; group info_params { int scat_data = 0; }; }; };\n"
          "group fep { int mode = 0; int have_grid = 1; };\n"
          "Keltrova.FEKTadd_filter filt { &info_params => <-.Keltrova.READ1.info_params; &front_end_params => <-.fep; "
          "reader_name = \"READ1\"; };");
    const OMobj_id app = find("Keltrova");
    const Params fep(find("fep")), filt(find("filt"));
    const Params info(find("Keltrova.READ1.info_params"));
    auto present = [&](const char* name) { return !OMis_null_obj(OMfind_str_subobj(app, name, 0)); };
    const char* const all[] = {"FEFLTFLDDownsize", "FEFLTFLDExtract", "FEFLTFLDExtractScat", "FEFLTUCDDownsize",
                               "FEFLTUCDExtract"};
    // The steps are in such an order that each one changes the mode, because an unchanged mode
    // makes the module do nothing. The second step keeps scat at 1 and still expects the plain
    // downsize filter: scattered data matter only to the extract mode.
    struct Step {
        int mode, have_grid, scat;
        const char* filter;  // the only one present afterwards, or null
    } const steps[] = {
        {3, 1, 1, "FEFLTFLDExtractScat"}, {2, 1, 1, "FEFLTFLDDownsize"}, {0, 1, 0, nullptr},
        {3, 0, 0, "FEFLTUCDExtract"},     {2, 0, 0, "FEFLTUCDDownsize"}, {3, 1, 0, "FEFLTFLDExtract"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("mode " + std::to_string(s.mode) + " grid " + std::to_string(s.have_grid));
        // The scatter flag and have_grid are written before the mode and the notifications run
        // after all three, so the module sees the complete state when it handles the new mode.
        info.set("scat_data", s.scat);
        fep.set("have_grid", s.have_grid);
        fep.set("mode", s.mode);
        OMrun_pending_notifies();
        // A null filter makes the right side false before a string is built from it, so the image
        // mode expects every filter to be absent.
        for (const char* f : all) EXPECT_EQ(present(f), s.filter && std::string(f) == s.filter) << f;
        EXPECT_EQ(filt.get<int>("prev_mode", -9), s.mode);
        if (s.filter) {
            OMobj_id in = OMnull_obj;
            // fld_in is a reference, so its value is the object it points to. It must be the field
            // of the reader named in reader_name.
            ASSERT_EQ(OMget_obj_val(OMfind_str_subobj(app, (std::string(s.filter) + ".fld_in").c_str(), 0), &in), 1);
            EXPECT_EQ(in, find("Keltrova.READ1.field"));
        }
    }
    // An unchanged mode changes nothing, not even "update".
    filt.set("update", 0);
    // The last step already left the mode at 3, so this writes the same value once more.
    fep.set("mode", 3);
    OMrun_pending_notifies();
    EXPECT_EQ(filt.get<int>("update", -1), 0);
    // A reader name that is no name is refused, with one line.
    filt.set("reader_name", "READ1;-fep");
    ERRcapture_start();
    fep.set("mode", 2);
    OMrun_pending_notifies();
    EXPECT_EQ(ERRcapture_stop().size(), 1u);
    // In V text "-fep" deletes an object. That fep still exists shows that no part of the bad name
    // was parsed as a statement.
    EXPECT_FALSE(OMis_null_obj(find("fep")));
    // The filter of mode 3 is still there, so the refusal comes before the old filter is taken
    // away.
    EXPECT_TRUE(present("FEFLTFLDExtract"));
}

// ---- the colour map ----

TEST_F(FeParams, TheColourMapCarriesThePointsTheMeshHas) {
    // The number of points copied is num_cp held between 0 and the nodes the mesh has. With four
    // nodes, 9 gives 4 and -3 gives 0, and the corrected number is also what the target reports.
    struct Case {
        int num_cp;
        int copied;
    } const cases[] = {{4, 4}, {2, 2}, {9, 4}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num_cp);
        parse("Field pm { nnodes = 4; nspace = 2; coordinates { values = {0, 0.1, 0.3, 0.5, 0.6, 0.7, 1, 0.9}; }; "
              "nnode_data = 1; node_data[0] { veclen = 3; values = {1,0,0, 0,1,0, 0,0,1, 1,1,1}; }; };\n"
              "Keltrova.FEKTcolmap_xml_params cm { };\n"
              "Keltrova.FEKTset_colmap_xml_params cms { &colmap_xml_params => <-.cm; &PointMesh => <-.pm; size = 128; "
              "data_min = -2; data_max = 3; num_cp = " + std::to_string(c.num_cp) + "; };");
        const Params cms(find("cms")), cm(find("cm"));
        // The module was parsed with size 128. The new size makes it run, and the check below for
        // 64 proves that the results belong to this run.
        cms.set("size", 64);
        OMrun_pending_notifies();
        EXPECT_EQ(cm.get<int>("num_cp", -1), c.copied);
        EXPECT_EQ(cm.get<int>("size", -1), 64);
        EXPECT_EQ(cm.get<double>("data_min", 0), -2);
        EXPECT_EQ(cm.get<double>("data_max", 0), 3);
        // The mesh keeps each point as a pair of position and alpha, and each colour as a triple.
        // The module splits them into separate arrays: the pairs (0, 0.1) and (0.3, 0.5) give cp
        // 0, 0.3 and alpha 0.1, 0.5.
        const float cp[] = {0, 0.3f, 0.6f, 1}, alpha[] = {0.1f, 0.5f, 0.7f, 0.9f};
        const float red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 1};
        const std::pair<const char*, const float*> arrays[] = {
            {"cp", cp}, {"alpha", alpha}, {"red", red}, {"green", green}, {"blue", blue}};
        for (const auto& [name, want] : arrays) {
            const ArrBlock<const float> got = cm.get_array<float>(name);
            // The size must equal the copied count, including 0 for the negative case, and only
            // then is it valid to index the array below.
            ASSERT_EQ(got.size(), c.copied) << name;
            for (int i = 0; i < c.copied; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << name << i;
        }
        EXPECT_EQ(cms.get<int>("update", 0), 1);
        TearDown();
        SetUp();
    }
}

// ---- the extra slices ----

TEST_F(FeParams, SlicesComeAndGoWithTheirSwitches) {
    // The first slice belongs to the application and exists before the module does. The module
    // only makes and removes the second and the third.
    parse("group Keltrova { Keltrova.slices.slice slice; };\n"
          "Keltrova.FEKTadd_ortho_slice os { library_name = \"Keltrova.slices\"; plane1_name = \"slice\"; "
          "plane2_name = \"slice2\"; plane3_name = \"slice3\"; };");
    const OMobj_id app = find("Keltrova");
    const Params os(find("os"));
    auto present = [&](const char* name) { return !OMis_null_obj(OMfind_str_subobj(app, name, 0)); };
    // The expected presence is the state after the step, not the change. Switching plane2 on twice
    // must leave one slice in place, and switching plane1 off must not remove the application's
    // own slice.
    struct Step {
        const char* sw;
        int value;
        bool slice2, slice3;
    } const steps[] = {
        {"plane2", 1, true, false}, {"plane2", 1, true, false}, {"plane3", 1, true, true},
        {"plane1", 0, true, true},  {"plane2", 0, false, true}, {"plane3", 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.sw) + "=" + std::to_string(s.value));
        os.set(s.sw, s.value);
        OMrun_pending_notifies();
        EXPECT_EQ(present("slice2"), s.slice2);
        EXPECT_EQ(present("slice3"), s.slice3);
        EXPECT_TRUE(present("slice"));
        EXPECT_EQ(os.get<int>("status", 0), 1);
    }
    os.set("plane2", 1);
    OMrun_pending_notifies();
    ASSERT_TRUE(present("slice2"));
    OMobj_id params = OMnull_obj;
    ASSERT_EQ(OMget_obj_val(OMfind_str_subobj(app, "slice2.Params", 0), &params), 1);
    // The extra slice takes its parameters from the first one: slice2.Params has to point at
    // slice.Params2 and not at a copy.
    EXPECT_EQ(params, OMfind_str_subobj(app, "slice.Params2", 0));
    // A slice library that is no name is refused, with one line, and makes nothing.
    os.set("library_name", "Keltrova.slices;-slice");
    ERRcapture_start();
    os.set("plane3", 1);
    OMrun_pending_notifies();
    EXPECT_EQ(ERRcapture_stop().size(), 1u);
    // The refused name contained "-slice", which as V text would have deleted this object.
    EXPECT_TRUE(present("slice"));
    EXPECT_FALSE(present("slice3"));
    // The good name and the switch are restored first, so that the removal below starts from a
    // known state with slice2 on and slice3 off.
    os.set("library_name", "Keltrova.slices");
    os.set("plane3", 0);
    OMrun_pending_notifies();
    // The module goes: so do the slices it made.
    OMuser_destroy_obj(os.id());
    OMrun_pending_notifies();
    EXPECT_FALSE(present("slice2"));
    EXPECT_TRUE(present("slice"));
}

}  // namespace
