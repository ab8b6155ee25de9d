// The netCDF object file of an object tree, read back with the netCDF library: the root's
// classes, one variable per value that differs from its classes, class records of sub-groups and
// arrays of groups, and the failures below the root that skip one object and let the rest be
// written.
#include <filesystem>
#include <string>
#include <vector>

#include "src/ncobj/nc_object.h"
#include "tests/ncobj/nc_test_util.h"

using namespace kt_ncobj_test;

namespace {

using Dims = std::vector<std::pair<std::string, size_t>>;

// Fixture for the tests that go through a file: a test builds a tree with make, passes its root to
// write, then opens the result with NcView and compares names, types, attributes and values. The
// messages that write hands back matter as much as the file, since an object can be skipped while
// the call still succeeds.
class NcObjectFile : public ObjectFileTest {
  protected:
    // Writes the tree of the instance into a file of the test → what was reported.
    std::string write(OMobj_id root, int want = 1) {
        // The capture has to exist before the call so that it gathers what the writer reports. The
        // default want of 1 also holds where objects were skipped, so a test that expects skips
        // must search the returned text. A clean write is one that returns an empty string.
        kt_test::Capture cap;
        EXPECT_EQ(NCwrite_object_file(root, file.c_str()), want);
        return cap.text();
    }
    // Built from the base class's dir, which is constructed before this member. A test that calls
    // write more than once reuses the same path, so each later tree has to replace the earlier
    // one.
    const std::string file = dir / "tree.nc";
};

// Dots turn into underscores, brackets vanish and other characters such as # stay, so a[10].b[3]
// gives a10_b3. The mapping cannot be reversed: a.b and a_b both give a_b, which is the clash used
// further down.
TEST(NcPathToVarName, DotsBecomeUnderscoresAndBracketsGo) {
    const struct {
        const char* path;
        const char* var;
    } cases[] = {
        {"", ""},
        {"title", "title"},
        {"lamp.intensity", "lamp_intensity"},
        {"lights[2].colour", "lights2_colour"},
        {"a[10].b[3]", "a10_b3"},
        {"x#1.y", "x#1_y"},
    };
    for (const auto& c : cases) EXPECT_EQ(NCpath_to_var_name(c.path), c.var) << c.path;
}

TEST_F(NcObjectFile, TheRootsClassesAreAGlobalAttribute) {
    const struct {
        const char* decl;
        const char* name;
        // The explicit lengths count the terminating zero, which is stored in the attribute too:
        // "group" is 5 letters plus 1, and "Light+Movable" is 13 plus 1. Without the length the
        // std::string would stop before the zero and the comparison would fail.
        std::string classes;
    } cases[] = {
        {"group plain { int n = 1; };", "plain", std::string("group", 6)},
        {"NCT.Light lamp;", "lamp", std::string("Light", 6)},
        {"NCT.Light+NCT.Movable both;", "both", std::string("Light+Movable", 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decl);
        EXPECT_EQ(write(make(c.decl, c.name)), "");
        // The file holds its data and nothing after it.
        EXPECT_LT(std::filesystem::file_size(file), 200u);
        NcView nc(file);
        // A fatal check, because the queries that follow need an open file. It leaves the whole
        // test, not just this round of the loop.
        ASSERT_TRUE(nc.ok()) << nc.why();
        EXPECT_EQ(nc.format(), NC_FORMAT_CLASSIC);
        EXPECT_EQ(nc.text_att("", "XP_CLASS"), c.classes);
    }
}

// The declarations cover scalars and arrays of the same types side by side, because the two are
// stored differently. The array values sit at the ends of their ranges, where a wrong conversion
// would show.
TEST_F(NcObjectFile, EachValueIsAVariableOfItsTypeWithItsPathAndTypeCode) {
    const OMobj_id root = make(R"(group values {
        string title = "abc";
        char c = 7;
        byte b = 200;
        short s = -3;
        int i = 42;
        long small = 123456;
        float f = 1.5;
        double d = 2.25;
        float grid[2][3] = {1, 2, 3, 4, 5, 6};
        byte bytes[3] = {0, 128, 255};
        short shorts[2] = {-32768, 32767};
        int ints[2] = {-1, 7};
        double reals[2] = {0.5, -0.5};
        long longs[2] = {-2147483648, 2147483647};
        char chars[3] = {65, 66, 0};
    };)",
                               "values");
    EXPECT_EQ(write(root), "");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();

    // Scalars are widened: the char, byte, short, int and long become NC_INT, and the float
    // becomes NC_DOUBLE. Arrays keep a narrower type where there is one, so b is NC_INT but bytes
    // is NC_BYTE. The code attribute is 1 for both, and so keeps the declared type that the netCDF
    // type alone would lose. A string is a char array with its zero counted, so "abc" has
    // dimension 4.
    const struct {
        const char* var;
        nc_type type;
        int code;
        Dims dims;
    } vars[] = {
        {"title", NC_CHAR, 7, {{"title_dim_0", 4}}},
        {"c", NC_INT, 0, {}},
        {"b", NC_INT, 1, {}},
        {"s", NC_INT, 2, {}},
        {"i", NC_INT, 3, {}},
        {"small", NC_INT, 8, {}},
        {"f", NC_DOUBLE, 4, {}},
        {"d", NC_DOUBLE, 5, {}},
        {"grid", NC_FLOAT, 4, {{"grid_dim_0", 2}, {"grid_dim_1", 3}}},
        {"bytes", NC_BYTE, 1, {{"bytes_dim_0", 3}}},
        {"shorts", NC_SHORT, 2, {{"shorts_dim_0", 2}}},
        {"ints", NC_INT, 3, {{"ints_dim_0", 2}}},
        {"reals", NC_DOUBLE, 5, {{"reals_dim_0", 2}}},
        {"longs", NC_INT, 8, {{"longs_dim_0", 2}}},
        {"chars", NC_CHAR, 0, {{"chars_dim_0", 3}}},
    };
    std::vector<std::string> names;
    for (const auto& v : vars) {
        SCOPED_TRACE(v.var);
        names.push_back(v.var);
        ASSERT_TRUE(nc.has(v.var));
        EXPECT_EQ(nc.type(v.var), v.type);
        EXPECT_EQ(nc.int_att(v.var, std::string(v.var) + "_type"), v.code);
        // Adding the character '\0' appends a real zero byte. Adding the literal "\0" would append
        // nothing, and the stored path ends in that byte.
        EXPECT_EQ(nc.text_att(v.var, std::string(v.var) + "_path"), std::string(v.var) + '\0');
        EXPECT_EQ(nc.dims(v.var), v.dims);
    }
    // Values in the order of their group; nothing else.
    EXPECT_EQ(nc.variables(), names);

    EXPECT_EQ(nc.text("title"), std::string("abc", 4));
    EXPECT_EQ(nc.longs("c"), std::vector<long long>{7});
    EXPECT_EQ(nc.longs("b"), std::vector<long long>{200});
    EXPECT_EQ(nc.longs("s"), std::vector<long long>{-3});
    EXPECT_EQ(nc.longs("i"), std::vector<long long>{42});
    EXPECT_EQ(nc.longs("small"), std::vector<long long>{123456});
    // 1.5 and 2.25, like 0.5 below, are exact in binary, so plain equality is enough even after a
    // float has been widened to double.
    EXPECT_EQ(nc.doubles("f"), std::vector<double>{1.5});
    EXPECT_EQ(nc.doubles("d"), std::vector<double>{2.25});
    EXPECT_EQ(nc.doubles("grid"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // NC_BYTE is a signed 8-bit type in netCDF, so 128 and 255 have to be read as unsigned to come
    // back as they were set; as signed values the same bits are -128 and -1.
    EXPECT_EQ(nc.uchars("bytes"), (std::vector<unsigned char>{0, 128, 255}));
    EXPECT_EQ(nc.longs("shorts"), (std::vector<long long>{-32768, 32767}));
    EXPECT_EQ(nc.longs("ints"), (std::vector<long long>{-1, 7}));
    EXPECT_EQ(nc.doubles("reals"), (std::vector<double>{0.5, -0.5}));
    // These are the two ends of the 32-bit range and must still be accepted. The next test goes
    // one past the upper end.
    EXPECT_EQ(nc.longs("longs"), (std::vector<long long>{-2147483648LL, 2147483647LL}));
    EXPECT_EQ(nc.text("chars"), std::string("AB", 3));
}

// 4294967296 is 2^32 and 2147483648 is 2^31, one more than NC_INT can hold. The array is left out
// whole although its first element, 1, would fit. The values around the refused ones are still
// written and the call still returns 1.
TEST_F(NcObjectFile, LongValuesBeyondIntAreReportedAndLeftOutOnly) {
    const OMobj_id root = make(R"(group longs {
        long big = 4294967296;
        long fits = -5;
        long bigs[2] = {1, 2147483648};
        int after = 1;
    };)",
                               "longs");
    const std::string said = write(root);
    EXPECT_NE(said.find("Overflow - cannot store 64-bit values (big)"), std::string::npos) << said;
    EXPECT_NE(said.find("Overflow - cannot store 64-bit values (bigs)"), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"fits", "after"}));
}

// Three reasons for leaving a value out meet here: on is set to 1 but does not differ from its
// class, and unsaved and local_ptr are marked nosave. The member extra is stored because the class
// does not have it.
TEST_F(NcObjectFile, OnlyValuesThatDifferFromTheirClassesAreStored) {
    const OMobj_id root = make(R"(NCT.Light lamp {
        intensity = 2.5;
        on = 1;
        int extra = 9;
        int+nosave unsaved = 4;
        ptr+nosave local_ptr;
    };)",
                               "lamp");
    EXPECT_EQ(write(root), "");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"intensity", "extra"}));
    EXPECT_EQ(nc.doubles("intensity"), std::vector<double>{2.5});
}

TEST_F(NcObjectFile, ATreeAsItsClassesMadeItHoldsOnlyItsClasses) {
    const OMobj_id root = make("NCT.Holder holder;", "holder");
    EXPECT_EQ(write(root), "");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.text_att("", "XP_CLASS"), std::string("Holder", 7));
    // The empty list also covers the lamp inside the holder: a sub-group that comes from the class
    // gets no record of its own.
    EXPECT_EQ(nc.variables(), std::vector<std::string>{});
}

TEST_F(NcObjectFile, SubGroupsGetAClassRecordBeforeTheirValues) {
    const OMobj_id root = make(R"(group scene {
        int n = 2;
        NCT.Light lamp { intensity = 3.0; };
        group box { int w = 4; };
        NCT.Holder holder { lamp.on = 0; };
    };)",
                               "scene");
    EXPECT_EQ(write(root), "");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    // The holder's lamp is its class's own: no record, only the value that differs.
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"n", "lamp", "lamp_intensity", "box",
                                                        "box_w", "holder", "holder_lamp_on"}));
    // A record is a char variable holding the class name and its zero. Its dimension is named with
    // _dim alone, unlike the numbered _dim_0 of a value. A single group has a group_dim of 1 and
    // XPobject_classes 0, while an array of groups has 1 for the latter.
    const struct {
        const char* var;
        std::string text, path;
    } records[] = {
        {"lamp", std::string("Light", 6), std::string("lamp", 5)},
        {"box", std::string("group", 6), std::string("box", 4)},
        {"holder", std::string("Holder", 7), std::string("holder", 7)},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.var);
        EXPECT_EQ(nc.type(r.var), NC_CHAR);
        EXPECT_EQ(nc.dims(r.var), (Dims{{std::string(r.var) + "_dim", r.text.size()}}));
        EXPECT_EQ(nc.text(r.var), r.text);
        EXPECT_EQ(nc.text_att(r.var, std::string(r.var) + "_path"), r.path);
        EXPECT_EQ(nc.int_att(r.var, std::string(r.var) + "_group_dim"), 1);
        EXPECT_EQ(nc.int_att(r.var, "XPobject_classes"), 0);
    }
    // The path attribute keeps the dotted form that the variable name loses. "lamp.intensity" is
    // 14 characters plus the zero, hence 15.
    EXPECT_EQ(nc.text_att("lamp_intensity", "lamp_intensity_path"),
              std::string("lamp.intensity", 15));
    EXPECT_EQ(nc.text_att("holder_lamp_on", "holder_lamp_on_path"),
              std::string("holder.lamp.on", 15));
    EXPECT_EQ(nc.longs("holder_lamp_on"), std::vector<long long>{0});
}

TEST_F(NcObjectFile, AnArrayOfGroupsHasOneRecordAndIndexedPaths) {
    // One text makes both objects, and the returned id of red is not needed: the scene finds red
    // and bare by name. They have to exist before the scene that refers to them.
    make("NCT.Light red { intensity = 0.5; }; group bare { int k = 5; };", "red");
    const OMobj_id root = make(R"(group scene {
        group &lights[] => {red, bare};
        NCT.Light lamps[2];
    };)",
                               "scene");
    // Changing the second element alone shows that lamps[0], still as its class made it, adds no
    // variable, while the record for the array still names both elements.
    OMset_real_val(OMfind_str_subobj(root, "lamps[1].intensity", 0), 7.0);
    EXPECT_EQ(write(root), "");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"lights", "lights0_intensity", "lights1_k",
                                                        "lamps", "lamps1_intensity"}));
    // The class names of the elements are joined by a space in element order: 5 + 1 + 5 characters
    // and the zero make 12. The group_dim attribute gives the number of elements.
    EXPECT_EQ(nc.text("lights"), std::string("Light group", 12));
    EXPECT_EQ(nc.int_att("lights", "lights_group_dim"), 2);
    EXPECT_EQ(nc.int_att("lights", "XPobject_classes"), 1);
    EXPECT_EQ(nc.text_att("lights0_intensity", "lights0_intensity_path"),
              std::string("lights[0].intensity", 20));
    EXPECT_EQ(nc.text_att("lights1_k", "lights1_k_path"), std::string("lights[1].k", 12));
    EXPECT_EQ(nc.text("lamps"), std::string("Light Light", 12));
    EXPECT_EQ(nc.int_att("lamps", "lamps_group_dim"), 2);
    EXPECT_EQ(nc.doubles("lamps1_intensity"), std::vector<double>{7.0});
}

TEST_F(NcObjectFile, AFailureBelowTheRootSkipsOneObjectOnly) {
    // "a_b" and "a.b" give the same variable name; the second is refused by the library.
    const OMobj_id root = make(R"(group clash {
        int a_b = 1;
        group a { int b = 2; int c = 3; };
        prim unset_prim;
        int last = 4;
    };)",
                               "clash");
    const std::string said = write(root);
    EXPECT_NE(said.find("cannot create netcdf variable a_b"), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    // A group's own values come before its sub-groups, so last precedes a although it is declared
    // after it. That order also decides the clash: a_b exists by the time a.b is tried, so a.b is
    // refused and its sibling a.c still gets written. The prim without a value leaves no variable.
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"a_b", "last", "a", "a_c"}));
    // The value 1 shows that the refused a.b, which holds 2, did not overwrite the first variable.
    EXPECT_EQ(nc.longs("a_b"), std::vector<long long>{1});
}

TEST_F(NcObjectFile, AClassTextTooLongForTheReadersGetsNoRecord) {
    std::string v =
        R"(library NCT { group AClassWithAVeryLongNameIndeedForTheTest { int v = 1; }; };)";
    // The class is parsed into the templates first, since the tree made next names it through NCT.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, v.c_str(), 0), 1);
    // The class name has 39 letters, so 60 of them with 59 spaces and a zero would need 2400
    // characters.
    std::string tree = "group many { NCT.AClassWithAVeryLongNameIndeedForTheTest items[60]; };";
    const OMobj_id root = make(tree, "many");
    OMset_int_val(OMfind_str_subobj(root, "items[59].v", 0), 8);
    const std::string said = write(root);
    EXPECT_NE(said.find("too many classes"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot write classes for items object"), std::string::npos) << said;
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    // Losing the record does not stop the walk through the elements: the changed value in
    // items[59] is still stored under its own path.
    EXPECT_EQ(nc.variables(), std::vector<std::string>{"items59_v"});
}

TEST_F(NcObjectFile, AReferenceBackIntoTheTreeIsWrittenOnce) {
    const OMobj_id root = make(R"(group loop {
        int n = 1;
        group inner { int m = 2; group &back[]; };
    };)",
                               "loop");
    // The reference can be added once the root exists, so it is done after make. It closes a ring,
    // inner.back[0] being the root again, and a walk that followed it would never end.
    ASSERT_EQ(OMadd_obj_ref(OMfind_str_subobj(root, "inner.back", 0), root, 0), 1);
    const std::string said = write(root);
    EXPECT_NE(said.find("inner.back[0] refers back to an object that contains it"),
              std::string::npos)
        << said;
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    // The array back still gets its class record; it is the step into its element that is refused.
    // No second n or inner appears beneath it.
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"n", "inner", "inner_m", "inner_back"}));
}

TEST_F(NcObjectFile, NamesThatTakeNoFileAreRefusedBeforeAnythingIsWritten) {
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const std::string old = dir / "old.nc";
    kt_test::writeFile(old, "kept");
    const OMobj_id root = make("group g { int n = 1; };", "g");
    // The names fail for different reasons, and the text in said tells them apart. The return
    // value is 0 here, unlike the skipped objects above. The last case relies on the variable
    // being unset in the environment of the test run.
    const struct {
        const char* what;
        std::string name;
        std::string said;
    } cases[] = {
        {"a pipe", fifo.path(),
         "can't open file for writing \"" + fifo.path() +
             "\": it is not a regular file (a device, pipe or socket)"},
        {"a device", "/dev/full", "it is not a regular file"},
        {"a folder", dir.path(), "it is a folder, not a file"},
        {"a missing folder", dir / "no/t.nc", "No such file or directory"},
        {"a bad variable", "$KT_TEST_NO_SUCH_VARIABLE/t.nc",
         "bad filename \"$KT_TEST_NO_SUCH_VARIABLE/t.nc\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture cap;
        EXPECT_EQ(NCwrite_object_file(root, c.name.c_str()), 0);
        EXPECT_NE(cap.text().find(c.said), std::string::npos) << cap.text();
        // The routine reported is NCwrite_object even though the call was to NCwrite_object_file.
        EXPECT_EQ(cap.records().back().routine, "NCwrite_object");
    }
    // An empty pipe shows that the refusal came before any byte was sent, not after a failed
    // write.
    EXPECT_EQ(fifo.received(), "");
    EXPECT_EQ(kt_test::readFile(old), "kept");
    {
        // The null name is tried apart from the table because a std::string cannot hold a null
        // pointer.
        kt_test::Capture cap;
        EXPECT_EQ(NCwrite_object_file(root, nullptr), 0);
        EXPECT_NE(cap.text().find("bad filename"), std::string::npos);
    }
}

TEST_F(NcObjectFile, AFileThatDoesNotAllReachTheDiscFails) {
    const OMobj_id root = make("group g { int n = 1; };", "g");
    kt_test::Capture cap;
    {
        // A classic netCDF header alone is longer than 16 bytes, so the file cannot be completed
        // under this limit. The inner scope ends the limit as soon as the call returns, before the
        // message is checked.
        kt_test::FileSizeLimit full(16);
        EXPECT_EQ(NCwrite_object_file(root, file.c_str()), 0);
    }
    EXPECT_NE(cap.text().find("could not write all of \"" + file + "\": File too large"),
              std::string::npos)
        << cap.text();
}

TEST_F(NcObjectFile, TheModuleWritesWhatItsInRefersTo) {
    make("NCT.Light lamp { intensity = 4.0; };", "lamp");
    // The module holds no data to be saved: in refers to the root to write and filename says
    // where. The class read back is therefore Light, that of the lamp, and not the writer's own.
    const OMobj_id module =
        make("group writer { group &in => lamp; string filename = \"" + file + "\"; };", "writer");
    {
        kt_test::Capture cap;
        EXPECT_EQ(NCwrite_object(module), 1);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.text_att("", "XP_CLASS"), std::string("Light", 6));
    EXPECT_EQ(nc.variables(), std::vector<std::string>{"intensity"});

    // Each of these two modules lacks one input and has the other, so the message can be traced to
    // the missing one: unbound has a filename but nothing behind in, and nameless refers to the
    // lamp but has no filename value.
    const OMobj_id unbound =
        make("group unbound { group &in; string filename = \"x\"; };", "unbound");
    const OMobj_id nameless =
        make("group nameless { group &in => lamp; string filename; };", "nameless");
    const struct {
        OMobj_id module;
        const char* said;
    } failures[] = {
        {unbound, "can't access in subobj"},
        {nameless, "bad filename"},
    };
    for (const auto& f : failures) {
        kt_test::Capture cap;
        EXPECT_EQ(NCwrite_object(f.module), 0);
        EXPECT_NE(cap.text().find(f.said), std::string::npos) << cap.text();
    }
}

}  // namespace
