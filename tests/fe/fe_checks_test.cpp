// The front end's small modules: data-type switches and names, the reader network of a data
// type, info parameters hung on a field, the output-data switches, the volume renderer's
// colour table, the KVG reader control and the triangles-only check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/color.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_checks.h"
#include "src/fe/fe_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt::om::Params;

// Most tests build a module from V text, set its parameters through Params and call its update
// function directly, so the return value can be checked along with the parameters it writes.
class FeChecks : public ::testing::Test {
  public:
    // SetUp and TearDown are also called from inside tests, to give each case of a table an empty
    // root in which the same names can be used again.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v", "vis_remote_modules.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    // The name must be the one the text creates, as it is looked up after parsing. The
    // notifications have run by then, so a module may already have done its first update when it
    // is returned.
    static Params make(const std::string& text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        return Params(OMfind_str_subobj(OMinst_obj, name, 0));
    }
    // A field of 4 nodes with cell sets of the given types, the first with ncell components.
    static OMobj_id field(const char* name, std::vector<const char*> sets, int ncell = 0) {
        // Only the parsing is wanted here; the object itself is looked up on the next line.
        make(std::string("Field ") + name + ";\n", name);
        const OMobj_id f = OMfind_str_subobj(OMinst_obj, name, 0);
        FLDset_nnodes(f, 4);
        for (size_t s = 0; s < sets.size(); ++s) {
            EXPECT_EQ(FLDadd_cell_set(f, sets[s]), 1);
            // Cell sets are reached by index in the order they were added, so s is the set just
            // made.
            OMobj_id set = OMnull_obj;
            FLDget_cell_set(f, static_cast<int>(s), &set);
            // With ncell at 0 no set gets cell data. Later sets never get any, which lets a test
            // tell whether a module looks at the first one.
            if (s == 0 && ncell) FLDset_cell_data_ncomp(set, ncell);
        }
        return f;
    }
};

TEST_F(FeChecks, TheDataTypeGivesItsSwitchesAndName) {
    // For source 0 the name follows the suffix and not the type: "other" with .stl still gives
    // "triangle". The upper-case UCD and .INP show that case does not matter. The type itself
    // comes back unchanged in info_data_type.
    struct Case {
        int source;
        const char* type;
        const char* suffix;
        int grid, legend;
        const char* xml;
    } const cases[] = {
        {0, "field", ".fld", 1, 1, "field"},
        {0, "UCD", ".INP", 0, 1, "ucd"},
        {0, "triangle", ".stl", 0, 0, "triangle"},
        {0, "other", ".stl", 0, 0, "triangle"},
        {1, "triangle", nullptr, 1, 1, "qwsource"},  // the transfer component needs no suffix
        {0, "field", "data_type", 1, 1, ""},          // a setting of the module is no name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.suffix ? c.suffix : "-"));
        // Every case builds its module under the name dt, so the root is emptied first.
        TearDown();
        SetUp();
        const Params p = make("Keltrova.FEKTset_data_type dt { xml_data_type = \"\"; };\n", "dt");
        p.set("data_source", c.source);
        if (c.suffix) p.set("suffix", c.suffix);
        p.set("data_type", c.type);
        EXPECT_EQ(FEKTFEKTSetDataTypeUpdate(p.id(), 0, 0), 1);
        EXPECT_EQ(p.get("have_grid", -1), c.grid);
        EXPECT_EQ(p.get("have_legend", -1), c.legend);
        EXPECT_EQ(p.get_string("xml_data_type"), c.xml);
        EXPECT_EQ(p.get_string("info_data_type"), c.type);
    }
}

TEST_F(FeChecks, TheReaderNetworkIsBuiltFromTheTextOfItsType) {
    make("group net { };\n", "net");
    // The module keeps V text in a parameter named after the data type. For "ucd" that text is
    // parsed into the group parent refers to, which puts the integer built into net.
    const Params p = make("Keltrova.FEKTdata_reader rd { parent => <-.net; ucd = \"int built = 7;\"; "
                          "suffix = \"int wrong = 1;\"; };\n", "rd");
    p.set("data_type", "ucd");
    p.set("suffix", ".inp");
    EXPECT_EQ(FEKTDataReaderUpdate(p.id(), 0, 0), 0);  // not active
    p.set("active", 1);
    EXPECT_EQ(FEKTDataReaderUpdate(p.id(), 0, 0), 1);
    EXPECT_EQ(Params(OMfind_str_subobj(OMinst_obj, "net", 0)).get("built", 0), 7);
    EXPECT_EQ(p.get_string("xml_data_type"), "ucd");
    // The module reports a finished run by setting update to 1.
    EXPECT_EQ(p.get("update", 0), 1);
    // A data type naming one of the module's own settings parses nothing.
    p.set("data_type", "suffix");
    // Cleared so that the check below sees a fresh 1: the run still counts as done, though no text
    // was parsed.
    p.set("update", 0);
    EXPECT_EQ(FEKTDataReaderUpdate(p.id(), 0, 0), 1);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "net.wrong", 0)));
    EXPECT_EQ(p.get("update", 0), 1);
}

TEST_F(FeChecks, InfoParametersAreHungOnAFieldOnce) {
    make("Keltrova.FEKTinfo_params info;\n", "info");
    const OMobj_id f = field("f", {});
    // The field is handed over through a second reference, so the module has to follow it to f;
    // the checks look at f itself.
    make("group &hop => f;\n", "hop");
    const Params p = make("Keltrova.FEKTadd_info_to_field add { info_params => <-.info; in_field => <-.hop; };\n",
                          "add");
    EXPECT_EQ(FEKTAddInfoToFieldUpdate(p.id(), 0, 0), 0);  // the first run attached them already
    const OMobj_id ref = Params(f).object("info_params");
    EXPECT_EQ(ref, OMfind_str_subobj(OMinst_obj, "info", 0));
    int n = 0;
    OMget_num_subobjs(f, &n);
    // Counts by name over all members, since a lookup by name gives one object and would not show
    // a second reference.
    int refs = 0;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        OMget_array_subobj(f, i, &sub, 0);
        if (std::string(OMret_obj_name(sub)) == "info_params") ++refs;
    }
    EXPECT_EQ(refs, 1);
}

TEST_F(FeChecks, OutputSwitchesFollowTheData) {
    const Params p = make("Keltrova.FEKTcheck_output_data chk;\n", "chk");
    // A count of 0 must be written as set_minmax 0 on the first run, while the defaults of -1 in
    // the checks show a missing value.
    p.set("nnode_data", 0);
    p.set("local_file", 2);  // not 1: not a local file
    FEKTCheckOutPutDataUpdate(p.id(), 0, 0);
    EXPECT_EQ(p.get("set_minmax", -1), 0);
    EXPECT_EQ(p.get("out_index", -1), 0);
    // The value 5 is one the module does not write in this test, so it shows whether the second
    // run touched the parameter.
    p.set("set_minmax", 5);
    FEKTCheckOutPutDataUpdate(p.id(), 0, 0);
    EXPECT_EQ(p.get("set_minmax", -1), 5);  // not written again while the count stays
    // The count changes from 0 to 2, so set_minmax is written again; local_file at exactly 1 turns
    // out_index on.
    p.set("nnode_data", 2);
    p.set("local_file", 1);
    FEKTCheckOutPutDataUpdate(p.id(), 0, 0);
    EXPECT_EQ(p.get("set_minmax", -1), 1);
    EXPECT_EQ(p.get("out_index", -1), 1);
}

TEST_F(FeChecks, CellDataSwitchesCellToNodeOnForGood) {
    // cell_to_node tells that cell data was found, and cell_to_node_xml follows it only in mode 1.
    // In the second case the field has cell data too, but a local file makes the module go by its
    // own count of 0.
    struct Case {
        int local_file, own, mode;
        int on, xml;
    } const cases[] = {
        {0, 0, 2, 1, 0},  // the received field's first set has cell data
        {1, 0, 1, 0, 0},  // a local file: only the module's own count
        {1, 2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // The number names the case: 0, 10 or 12.
        SCOPED_TRACE(c.local_file * 10 + c.own);
        TearDown();
        SetUp();
        // Only the Tri set gets the 3 components; the Quad set stays without cell data.
        field("recv", {"Tri", "Quad"}, 3);
        const Params p = make("Keltrova.FEKTcheck_output_data chk { mode = " + std::to_string(c.mode) +
                                  "; local_file = " + std::to_string(c.local_file) + "; ncell_data = " +
                                  std::to_string(c.own) + "; field => <-.recv; };\n",
                              "chk");
        FEKTCheckOutPutDataNCellData(p.id(), 0, 0);
        EXPECT_EQ(p.get("cell_to_node", 0), c.on);
        EXPECT_EQ(p.get("cell_to_node_xml", 0), c.xml);
        if (!c.on) continue;
        // Switched off by hand, as a user might do. The next run must respect that, although the
        // cell data is still there.
        p.set("cell_to_node", 0);
        FEKTCheckOutPutDataNCellData(p.id(), 0, 0);
        EXPECT_EQ(p.get("cell_to_node", -1), 0);  // on already: nothing more
        // The change of mode sets the second switch although cell_to_node is 0 by now, so it goes
        // by the earlier finding and not by the parameter.
        p.set("mode", 1);
        FEKTCheckOutPutDataMode(p.id(), 0, 0);
        EXPECT_EQ(p.get("cell_to_node_xml", 0), 1);
    }
}

// The count is of floats, not of points, and the array has to be given back with ARRfree after the
// copy. A failed read gives an empty vector.
std::vector<float> mesh_coords(OMobj_id f) {
    float* c = nullptr;
    int64_t n = 0;
    if (FLDget_coord(f, &c, &n, OM_GET_ARRAY_RD) != 1) return {};
    std::vector<float> v(c, c + n);
    ARRfree(c);
    return v;
}
std::vector<float> mesh_colours(OMobj_id f) {
    float* c = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_n(f, 0, &c, &n, OM_GET_ARRAY_RD) != 1) return {};
    std::vector<float> v(c, c + n);
    ARRfree(c);
    return v;
}

TEST_F(FeChecks, TheColourTableHasFourPoints) {
    // Built inactive, so that the table is made by the direct call once active is set.
    const Params p = make("Keltrova.KTSetVolumeRenderColorMap cm { active = 0; data_min = 0; data_max = 100; "
                          "border = 50; min_col_val = 0; max_col_val = 100; low_min = 0; low_max = 0.2; "
                          "high_min = 0.6; high_max = 1; min_h = 0.5; max_h = 0; };\n", "cm");
    p.set("active", 1);
    EXPECT_EQ(KTSetVolumeRenderColorMapUpdate(p.id(), 0, 0), 1);
    const OMobj_id mesh = p.find("PointMesh");
    // Pairs of position and value. The data range 0 to 100 is spread over 0 to 255, so the border
    // of 50 lands at 127.5. Two points share that position, which makes the step from low_max 0.2
    // to high_min 0.6.
    EXPECT_EQ(mesh_coords(mesh), (std::vector<float>{0, 0, 127.5f, 0.2f, 127.5f, 0.6f, 255, 1}));
    const auto rgb = mesh_colours(mesh);
    // Four points with three colour components each.
    ASSERT_EQ(rgb.size(), 12u);
    float r, g, b;
    COLORhsv_to_rgb(0.5f, 1, 1, &r, &g, &b);  // at min_col_val: the minimum colour
    EXPECT_EQ(std::vector<float>(rgb.begin(), rgb.begin() + 3), (std::vector<float>{r, g, b}));
    // The hue runs evenly from min_h 0.5 to max_h 0 between the two colour values, so the middle
    // has 0.25. The same conversion is used on both sides, which allows an exact comparison.
    COLORhsv_to_rgb(0.25f, 1, 1, &r, &g, &b);  // half way
    EXPECT_EQ(std::vector<float>(rgb.begin() + 3, rgb.begin() + 6), (std::vector<float>{r, g, b}));
    COLORhsv_to_rgb(0, 1, 1, &r, &g, &b);  // at max_col_val: the maximum colour
    EXPECT_EQ(std::vector<float>(rgb.begin() + 9, rgb.end()), (std::vector<float>{r, g, b}));

    // A border at the colour minimum moves up one unit, and the low part is flat.
    p.set("border", 0.0);
    EXPECT_EQ(KTSetVolumeRenderColorMapUpdate(p.id(), 0, 0), 1);
    // One unit of the 100 is 2.55 on the scale of 255. The first point now takes low_max 0.2 in
    // place of low_min 0.
    EXPECT_EQ(mesh_coords(mesh), (std::vector<float>{0, 0.2f, 2.55f, 0.2f, 2.55f, 0.6f, 255, 1}));
}

TEST_F(FeChecks, EachKvgUpdateAddsAReader) {
    // Defines the reader group with just the members the control fills in or lists, so the test
    // needs no real reader.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Keltrova { library DataIO { group FEKTkvgeoReader { string filename; "
                             "group &KVG_UIin; group obj; group UIoption; }; }; };\n", 0), 1);
    make("group panel { };\n", "panel");
    const Params p = make("Keltrova.FEKTkvg_reader_ctrl kvg { filename = \"a.kvg\"; parent => <-.panel; };\n", "kvg");
    EXPECT_EQ(FEKTKVGReaderCtrlUpdate(p.id(), 0, 0), 1);
    EXPECT_EQ(FEKTKVGReaderCtrlUpdate(p.id(), 0, 0), 1);
    // Running what is still waiting must not add a reader: the count below is the number of direct
    // calls.
    OMrun_pending_notifies();
    int n = 0;
    OMget_num_subobjs(p.find("readers"), &n);
    ASSERT_EQ(n, 2);
    std::vector<OMobj_id> objs, options;
    OMget_array_refs(p.find("objs_out"), &objs);
    OMget_array_refs(p.find("options_out"), &options);
    ASSERT_EQ(objs.size(), 2u);
    ASSERT_EQ(options.size(), 2u);
    // Both lists hold references in the order of the readers, so entry i of each belongs to reader
    // i. Every reader also gets the control's filename and its parent.
    for (int i = 0; i < 2; ++i) {
        OMobj_id reader = OMnull_obj;
        OMget_array_subobj(p.find("readers"), i, &reader, 0);
        EXPECT_EQ(objs[static_cast<size_t>(i)], Params(reader).find("obj"));
        EXPECT_EQ(options[static_cast<size_t>(i)], Params(reader).find("UIoption"));
        EXPECT_EQ(Params(reader).get_string("filename"), "a.kvg");
        EXPECT_EQ(Params(reader).object("KVG_UIin"), OMfind_str_subobj(OMinst_obj, "panel", 0));
    }
}

TEST_F(FeChecks, ManyKvgReadersAreAllListed) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library Keltrova { library DataIO { group FEKTkvgeoReader { string filename; "
                             "group &KVG_UIin; group obj; group UIoption; }; }; };\n", 0), 1);
    const Params p = make("Keltrova.FEKTkvg_reader_ctrl kvg;\n", "kvg");
    // More readers than the lists' texts once had room for.
    constexpr int kReaders = 160;
    // Each call adds one more reader and has to list all those before it again, so the last call
    // makes the longest lists.
    for (int i = 0; i < kReaders; ++i) ASSERT_EQ(FEKTKVGReaderCtrlUpdate(p.id(), 0, 0), 1);
    std::vector<OMobj_id> objs;
    OMget_array_refs(p.find("objs_out"), &objs);
    EXPECT_EQ(objs.size(), static_cast<size_t>(kReaders));
}

TEST_F(FeChecks, OnlyTheLastCellSetTellsTriangles) {
    // The last set decides: Quad then Tri gives 1, Tri then Quad gives 0, and a field without sets
    // gives 0.
    struct Case {
        std::vector<const char*> sets;
        int tri;
    } const cases[] = {{{"Quad", "Tri"}, 1}, {{"Tri", "Quad"}, 0}, {{}, 0}, {{"Tri"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sets.size());
        TearDown();
        SetUp();
        field("f", c.sets);
        const Params p = make("Keltrova.FEKTcheck_cell_type ct { field => <-.f; };\n", "ct");
        // The -1 shows that the module wrote its answer, also where that answer is 0.
        p.set("tri_only", -1);
        // Here 0 is the return value of a normal run; a module without a field returns 1.
        EXPECT_EQ(FEKTCheckCellTypeUpdate(p.id(), 0, 0), 0);
        EXPECT_EQ(p.get("tri_only", -1), c.tri);
    }
    const Params none = make("Keltrova.FEKTcheck_cell_type none;\n", "none");
    // Without a field the parameter must stay as it was, so 7 has to survive the call.
    none.set("tri_only", 7);
    EXPECT_EQ(FEKTCheckCellTypeUpdate(none.id(), 0, 0), 1);
    EXPECT_EQ(none.get("tri_only", -1), 7);
}

}  // namespace
