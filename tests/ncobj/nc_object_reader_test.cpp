// Object files read back: a tree the writer wrote comes back equal under "net_cdf_out" with its
// classes, sub-groups and arrays of groups; plain netCDF files become plain values; and files
// made to mislead (texts meant as V, paths out of the tree, counts the file cannot hold, files
// that are no netCDF file at all) fail with one line that names the file and touch nothing
// outside the tree read.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/v/v.h"
#include "src/ncobj/nc_object.h"
#include "src/ncobj/ncobj_register.h"
#include "tests/ncobj/nc_test_util.h"

using namespace kt_ncobj_test;

namespace {

// What a tree holds, value by value: path → type, dimensions and the value's V text.
using TreeValues = std::map<std::string, std::string>;

void collectValues(OMobj_id obj, const std::string& path, TreeValues* out, int depth = 0) {
    if (depth > 32) return;
    int type = 0;
    if (OMget_data_type(obj, &type) == 1) {
        std::string text;
        OMprint_obj_value(obj, 0, text);
        int ndim = 0;
        int64_t dims[8] = {};
        std::string shape;
        if (OMget_array_dims_n(obj, &ndim, dims) == 1)
            for (int j = 0; j < ndim; ++j) shape += "[" + std::to_string(dims[j]) + "]";
        (*out)[path] = std::to_string(type) + shape + " " + text;
        return;
    }
    int ndim = 0;
    int64_t dims[8] = {};
    if (OMget_array_dims_n(obj, &ndim, dims) == 1 && ndim > 0) {
        int64_t n = 0;
        OMget_array_size_n(obj, &n);
        for (int64_t i = 0; i < n; ++i) {
            OMobj_id elem = OMnull_obj, target = OMnull_obj;
            if (OMget_array_val(obj, i, &elem, 1) == 1 && OMget_obj_val(elem, &target) == 1)
                collectValues(target, path + "[" + std::to_string(i) + "]", out, depth + 1);
        }
        return;
    }
    int n = 0;
    OMget_num_subobjs(obj, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 1) != 1) continue;
        const std::string name = OMret_obj_name(sub);
        const OMobj_id child = OMfind_subobj(obj, OMstr_to_name(name.c_str()), 1);
        if (OMis_null_obj(child) || OMget_obj_atts(child, OM_atts_nosave)) continue;
        collectValues(child, path.empty() ? name : path + "." + name, out, depth + 1);
    }
}

class NcObjectRead : public ObjectFileTest {
  protected:
    void SetUp() override {
        ObjectFileTest::SetUp();
        reader = make("group reader { string filename; group &out; };", "reader");
    }
    // Reads the file into the reader → the result, with what was reported in *said.
    int read(const std::string& name, std::string* said = nullptr) {
        kt_test::Capture cap;
        const int r = NCread_object(reader, name.c_str());
        if (said) *said = cap.text();
        else
            EXPECT_EQ(cap.count(), 0u) << cap.text();
        return r;
    }
    OMobj_id out() const { return OMfind_str_subobj(reader, "net_cdf_out", 0); }
    OMobj_id at(const char* path) const { return OMfind_str_subobj(out(), path, 0); }
    // The tree the reader's "out" refers to.
    OMobj_id referred() const {
        OMobj_id t = OMnull_obj;
        OMget_obj_val(OMfind_str_subobj(reader, "out", 0), &t);
        return t;
    }
    static std::string valueText(OMobj_id obj) {
        std::string text;
        OMprint_obj_value(obj, 0, text);
        return text;
    }
    // Writes the instance and reads the file back → both trees' values.
    void roundTrip(OMobj_id root, TreeValues* wrote, TreeValues* got) {
        {
            kt_test::Capture cap;
            ASSERT_EQ(NCwrite_object_file(root, file.c_str()), 1);
            ASSERT_EQ(cap.count(), 0u) << cap.text();
        }
        ASSERT_GT(read(file), 0);
        collectValues(root, "", wrote);
        collectValues(out(), "", got);
    }

    const std::string file = dir / "tree.nc";
    OMobj_id reader = OMnull_obj;
};

// A classic netCDF file made here with the library, for files the writer would never write.
class NcMaker {
  public:
    explicit NcMaker(const std::string& path, int mode = NC_CLOBBER) {
        ok_ = nc_create(path.c_str(), mode, &id_) == NC_NOERR;
    }
    ~NcMaker() { close(); }
    bool ok() const { return ok_; }
    int id() const { return id_; }
    NcMaker& global(const char* att, const std::string& text, bool with_zero = true) {
        nc_put_att_text(id_, NC_GLOBAL, att, text.size() + (with_zero ? 1 : 0), text.c_str());
        return *this;
    }
    // A variable with dimensions of the lengths given (named <var>_dim_<j>) → its id.
    int var(const std::string& name, nc_type type, const std::vector<size_t>& lens) {
        std::vector<int> dims;
        for (size_t j = 0; j < lens.size(); ++j) {
            int d = -1;
            nc_def_dim(id_, (name + "_dim_" + std::to_string(j)).c_str(), lens[j], &d);
            dims.push_back(d);
        }
        int v = -1;
        nc_def_var(id_, name.c_str(), type, static_cast<int>(dims.size()), dims.data(), &v);
        return v;
    }
    void text(int var, const char* att, const std::string& t) {
        nc_put_att_text(id_, var, att, t.size() + 1, t.c_str());
    }
    void integer(int var, const char* att, int value) {
        nc_put_att_int(id_, var, att, NC_INT, 1, &value);
    }
    // A class record: the class text with its path, element count and array flag.
    int record(const std::string& var, const std::string& path, const std::string& classes,
               int count, int array) {
        const int v = this->var(var, NC_CHAR, {classes.size() + 1});
        text(v, (var + "_path").c_str(), path);
        integer(v, (var + "_group_dim").c_str(), count);
        integer(v, "XPobject_classes", array);
        records_.push_back({v, classes});
        return v;
    }
    // Leaves define mode and writes the values given.
    void data(std::function<void(int)> put) { puts_.push_back(std::move(put)); }
    void close() {
        if (!ok_) return;
        nc_enddef(id_);
        for (const auto& r : records_) {
            const size_t start[1] = {0}, count[1] = {r.second.size() + 1};
            nc_put_vara_text(id_, r.first, start, count, r.second.c_str());
        }
        for (const auto& p : puts_) p(id_);
        nc_close(id_);
        ok_ = false;
    }

  private:
    int id_ = -1;
    bool ok_ = false;
    std::vector<std::pair<int, std::string>> records_;
    std::vector<std::function<void(int)>> puts_;
};

TEST_F(NcObjectRead, ATreeTheWriterWroteComesBackEqual) {
    make("NCT.Light red { intensity = 0.5; }; group bare { int k = 5; };", "red");
    const struct {
        const char* what;
        std::string decl;
        const char* name;
    } cases[] = {
        {"every kind of value", R"(group values {
            string title = "abc \"quoted\" text";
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
         "values"},
        {"a root of two classes", "NCT.Light+NCT.Movable both { x = 4.0; label = \"two\"; };",
         "both"},
        {"sub-groups with and without classes", R"(group scene {
            int n = 2;
            NCT.Light lamp { intensity = 3.0; };
            group box { int w = 4; group inner { double depth = 0.25; }; };
            NCT.Holder holder { lamp.on = 0; count = 9; };
        };)",
         "scene"},
        {"arrays of groups", R"(group arrays {
            group &lights[] => {red, bare};
            NCT.Light lamps[2];
        };)",
         "arrays"},
        {"a tree as its classes made it", "NCT.Holder plain_holder;", "plain_holder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id root = make(c.decl, c.name);
        if (std::string(c.name) == "arrays")
            OMset_real_val(OMfind_str_subobj(root, "lamps[1].intensity", 0), 7.0);
        TreeValues wrote, got;
        roundTrip(root, &wrote, &got);
        ASSERT_FALSE(wrote.empty());
        for (const auto& [path, value] : wrote) {
            const auto it = got.find(path);
            ASSERT_NE(it, got.end()) << path;
            EXPECT_EQ(it->second, value) << path;
        }
        EXPECT_EQ(referred(), out());
        // The classes of the root come back as the root's.
        OMobj_id want[8], have[8];
        int nwant = 0, nhave = 0;
        OMget_user_classes(root, want, &nwant, 8, 0, 4);
        OMget_user_classes(out(), have, &nhave, 8, 0, 4);
        ASSERT_EQ(nhave, nwant);
        for (int k = 0; k < nwant; ++k) EXPECT_EQ(have[k], want[k]);
    }
}

// A base class declares members that a derived class gives values (a field's mesh kinds set
// the function that draws them): the values the classes give are not written, a function value
// the file cannot hold among them, and come back from the classes.
TEST_F(NcObjectRead, ValuesADerivedClassGivesComeBackFromIt) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library NCD { group Shape { func render; int sides; double size; };\n"
                             "  Shape Square { render = \"draw_square\"; sides = 4; }; };",
                             0),
              1);
    const OMobj_id root = make("NCD.Square sq { size = 2.5; };", "sq");
    TreeValues wrote, got;
    roundTrip(root, &wrote, &got);
    EXPECT_EQ(valueText(at("render")), valueText(OMfind_str_subobj(root, "render", 0)));
    EXPECT_EQ(valueText(at("sides")), "4");
    EXPECT_EQ(valueText(at("size")), "2.5");
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.text_att("", "XP_CLASS"), std::string("Square+Shape", 13));
}

TEST_F(NcObjectRead, SubGroupsAndArraysAreBuiltFromTheirClasses) {
    const OMobj_id root = make(R"(group scene {
        NCT.Light lamp { intensity = 3.0; };
        group &lights[];
    };)",
                               "scene");
    const OMobj_id red = make("NCT.Light+NCT.Movable red { x = 2.0; };", "red");
    make("group bare { int k = 5; };", "bare");
    OMadd_obj_ref(OMfind_str_subobj(root, "lights", 0), red, 0);
    OMadd_obj_ref(OMfind_str_subobj(root, "lights", 0), OMfind_str_subobj(OMinst_obj, "bare", 0),
                  0);
    ASSERT_EQ(NCwrite_object_file(root, file.c_str()), 1);
    ASSERT_GT(read(file), 0);

    // The lamp is a Light again; its unchanged values come from the class.
    EXPECT_EQ(valueText(at("lamp.intensity")), "3.0");
    EXPECT_EQ(valueText(at("lamp.label")), "\"lamp\"");
    // The array refers to copies of its elements' classes beside it.
    int64_t n = 0;
    ASSERT_EQ(OMget_array_size_n(at("lights"), &n), 1);
    EXPECT_EQ(n, 2);
    const OMobj_id first = at("lights_ref_0");
    ASSERT_FALSE(OMis_null_obj(first));
    OMobj_id classes[8];
    int nclasses = 0;
    OMget_user_classes(first, classes, &nclasses, 8, 0, 4);
    ASSERT_EQ(nclasses, 2);
    EXPECT_EQ(classes[0], OMfind_str_subobj(OMtempl_obj, "NCT.Light", 0));
    EXPECT_EQ(classes[1], OMfind_str_subobj(OMtempl_obj, "NCT.Movable", 0));
    EXPECT_EQ(valueText(at("lights[0].x")), "2.0");
    EXPECT_EQ(valueText(at("lights[1].k")), "5");
    EXPECT_EQ(at("lights[1]"), at("lights_ref_1"));
}

TEST_F(NcObjectRead, APlainNetcdfFileBecomesPlainValues) {
    {
        NcMaker nc(file);
        ASSERT_TRUE(nc.ok());
        const int f = nc.var("temperature", NC_FLOAT, {});
        const int s = nc.var("count", NC_SHORT, {});
        const int t = nc.var("title", NC_CHAR, {6});
        const int g = nc.var("grid", NC_FLOAT, {2, 3});
        const int b = nc.var("flags", NC_BYTE, {3});
        const int d = nc.var("where", NC_DOUBLE, {2});
        nc.data([=](int id) {
            const float tv = 21.5f;
            const short sv = -7;
            const float gv[6] = {1, 2, 3, 4, 5, 6};
            const unsigned char bv[3] = {1, 128, 255};
            const double dv[2] = {0.25, -8};
            nc_put_var_float(id, f, &tv);
            nc_put_var_short(id, s, &sv);
            nc_put_var_text(id, t, "hello");
            nc_put_var_float(id, g, gv);
            nc_put_var_uchar(id, b, bv);
            nc_put_var_double(id, d, dv);
        });
    }
    ASSERT_GT(read(file), 0);
    const struct {
        const char* path;
        int type;
        const char* value;
    } want[] = {
        // Scalars are read as a double or an int into a value of the variable's own type.
        {"temperature", DTYPE_FLOAT, "21.5"},
        {"count", DTYPE_SHORT, "-7"},
        {"title", OM_TYPE_STRING, "\"hello\""},
        {"grid", DTYPE_FLOAT, "{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}"},
        {"flags", DTYPE_BYTE, "{1, 128, 255}"},
        {"where", DTYPE_DOUBLE, "{0.25, -8.0}"},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.path);
        const OMobj_id v = at(w.path);
        ASSERT_FALSE(OMis_null_obj(v));
        int type = -1;
        EXPECT_EQ(OMget_data_type(v, &type), 1);
        EXPECT_EQ(type, w.type);
        EXPECT_EQ(valueText(v), w.value);
    }
    int ndim = 0;
    int64_t dims[8];
    ASSERT_EQ(OMget_array_dims_n(at("grid"), &ndim, dims), 1);
    ASSERT_EQ(ndim, 2);
    EXPECT_EQ(dims[0] * dims[1], 6);
}

TEST_F(NcObjectRead, ClassRecordsMakeGroupsAndArraysOfCopies) {
    const struct {
        const char* what;
        std::string classes;
        int count, array;
        std::vector<std::string> made;      // objects that must be there afterwards
        std::vector<std::string> not_made;  // and those that must not
    } cases[] = {
        {"an array of two", "Light group", 2, 1, {"leaf_ref_0.intensity", "leaf_ref_1", "leaf[1]"},
         {"leaf_ref_2"}},
        {"three classes merged", "Light+Movable+Holder", 1, 1,
         {"leaf_ref_0.intensity", "leaf_ref_0.x", "leaf_ref_0.count", "leaf_ref_0.lamp.on"},
         {"leaf_ref_1"}},
        {"a plain sub-group", "Light+Movable", 1, 0, {"leaf.intensity", "leaf.x"}, {"leaf_ref_0"}},
        {"no elements", "Light", 0, 1, {}, {"leaf", "leaf_ref_0"}},
        {"more elements than the readers take", "Light", 1001, 1, {}, {"leaf", "leaf_ref_0"}},
        {"fewer words than elements", "Light", 3, 1, {"leaf_ref_0.on"}, {"leaf_ref_1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            nc.global("XP_CLASS", "group");
            nc.record("leaf", "leaf", c.classes, c.count, c.array);
        }
        std::string said;
        ASSERT_GT(read(file, &said), 0);
        for (const std::string& p : c.made)
            EXPECT_FALSE(OMis_null_obj(at(p.c_str()))) << p << "\n" << said;
        for (const std::string& p : c.not_made)
            EXPECT_TRUE(OMis_null_obj(at(p.c_str()))) << p;
    }
}

TEST_F(NcObjectRead, ALongValueStaysLongAndLongArraysComeBackWide) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, "library NCT { group Counter { long total = 1; }; };", 0),
              1);
    {
        NcMaker nc(file);
        ASSERT_TRUE(nc.ok());
        nc.global("XP_CLASS", "Counter");
        const int t = nc.var("total", NC_INT, {});
        nc.integer(t, "total_type", 3);
        const int l = nc.var("many", NC_INT, {3});
        nc.integer(l, "many_type", 8);
        nc.data([=](int id) {
            const int tv = -12;
            const int lv[3] = {-2147483647 - 1, -1, 2147483647};
            nc_put_var_int(id, t, &tv);
            nc_put_var_int(id, l, lv);
        });
    }
    ASSERT_GT(read(file), 0);
    int type = -1;
    ASSERT_EQ(OMget_data_type(at("total"), &type), 1);
    EXPECT_EQ(type, DTYPE_LONG);
    EXPECT_EQ(valueText(at("total")), "-12");
    ASSERT_EQ(OMget_data_type(at("many"), &type), 1);
    EXPECT_EQ(type, DTYPE_LONG);
    EXPECT_EQ(valueText(at("many")), "{-2147483648, -1, 2147483647}");
}

TEST_F(NcObjectRead, ReadingAgainReplacesTheTreeRead) {
    make("group first { int a = 1; int only_first = 2; };", "first");
    make("group second { int a = 3; };", "second");
    const std::string one = dir / "one.nc", two = dir / "two.nc";
    ASSERT_EQ(NCwrite_object_file(OMfind_str_subobj(OMinst_obj, "first", 0), one.c_str()), 1);
    ASSERT_EQ(NCwrite_object_file(OMfind_str_subobj(OMinst_obj, "second", 0), two.c_str()), 1);
    ASSERT_GT(read(one), 0);
    ASSERT_GT(read(two), 0);
    int n = 0, outs = 0;
    OMget_num_subobjs(reader, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        OMget_array_subobj(reader, i, &sub, 0);
        if (std::string(OMret_obj_name(sub)) == "net_cdf_out") ++outs;
    }
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(valueText(at("a")), "3");
    EXPECT_TRUE(OMis_null_obj(at("only_first")));
    EXPECT_EQ(referred(), out());
}

TEST_F(NcObjectRead, TheRootsClassTextHasTheRoomItAlwaysHad) {
    // 1004 bytes with the terminating zero fit; one more does not. The text ends in a class
    // whose name takes up what is left.
    for (const size_t length : {1003u, 1004u}) {
        SCOPED_TRACE(length);
        std::string text = "group";
        while (text.size() + 6 + 20 <= length) text += "+group";
        const std::string last = "C" + std::string(length - text.size() - 2, 'x');
        text += "+" + last;
        ASSERT_EQ(text.size(), length);
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, ("group " + last + " { int v = 3; };").c_str(), 0), 1);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            nc.global("XP_CLASS", text);
        }
        std::string said;
        const int r = read(file, &said);
        if (length == 1003) {
            EXPECT_GT(r, 0) << said;
            EXPECT_EQ(valueText(at("v")), "3");
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_NE(said.find("class name is too long"), std::string::npos) << said;
        }
    }
}

TEST_F(NcObjectRead, FilesMadeToMisleadFailCleanlyAndTouchNothingOutside) {
    const OMobj_id bystander = make("group bystander { int value = 1; string name = \"safe\"; };",
                                    "bystander");
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const std::string text_file = dir / "notes.nc";
    kt_test::writeFile(text_file, "just some text, not a netCDF file\n");
    // A file the writer wrote, then cut short.
    const std::string whole = dir / "whole.nc", cut = dir / "cut.nc";
    make("group big { float values[4096]; };", "big");
    ASSERT_EQ(NCwrite_object_file(OMfind_str_subobj(OMinst_obj, "big", 0), whole.c_str()), 1);
    const std::string bytes = kt_test::readFile(whole);
    kt_test::writeFile(cut, bytes.substr(0, bytes.size() / 2));

    const std::function<void(NcMaker&)> none = [](NcMaker&) {};
    const struct {
        const char* what;
        std::string file;
        std::function<void(NcMaker&)> make;  // for a file made here
        bool fails;                          // the read as a whole fails
        const char* said;
    } cases[] = {
        {"a missing file", dir / "missing.nc", nullptr, true, "Can't open data file"},
        {"a pipe", fifo.path(), nullptr, true, "it is not a regular file"},
        {"a folder", dir.path(), nullptr, true, "it is a folder, not a file"},
        {"a text file", text_file, nullptr, true, "it is no netCDF classic file"},
        {"a file cut short", cut, nullptr, true, "it is damaged or cut short"},
        {"V text as the root's class", dir / "v.nc",
         [](NcMaker& nc) { nc.global("XP_CLASS", "group;\n<-.bystander.value = 666;\ngroup"); },
         true, "no class template"},
        {"an unknown root class", dir / "unknown.nc",
         [](NcMaker& nc) { nc.global("XP_CLASS", "NoSuchClass"); }, true,
         "no class template NoSuchClass"},
        {"a library as the root's class", dir / "library.nc",
         [](NcMaker& nc) { nc.global("XP_CLASS", "NCT"); }, true, "no class template NCT"},
        {"a path up and out of the tree", dir / "up.nc",
         [](NcMaker& nc) {
             const int v = nc.var("evil", NC_INT, {});
             nc.text(v, "evil_path", "<-.<-.bystander.value");
             nc.data([v](int id) {
                 const int x = 666;
                 nc_put_var_int(id, v, &x);
             });
         },
         false,
         "cannot create evil object: the path \"<-.<-.bystander.value\" leads to no object in the "
         "tree"},
        {"a path into the class templates", dir / "templ.nc",
         [](NcMaker& nc) {
             const int v = nc.var("evil", NC_DOUBLE, {});
             nc.text(v, "evil_path", "NCT.Light.intensity");
             nc.data([v](int id) {
                 const double x = 666;
                 nc_put_var_double(id, v, &x);
             });
         },
         false, "cannot create evil object: cannot find parent object of NCT.Light.intensity"},
        {"a record whose class text is V", dir / "record.nc",
         [](NcMaker& nc) { nc.record("leaf", "leaf", "group; bystander.value = 666;", 1, 0); },
         false, "cannot find class template"},
        {"an unknown file type code", dir / "code.nc",
         [](NcMaker& nc) {
             const int v = nc.var("odd", NC_INT, {});
             nc.integer(v, "odd_type", 99);
         },
         false, "unsupported type 99 for object odd"},
        {"the pointer type code", dir / "code6.nc",
         [](NcMaker& nc) {
             const int v = nc.var("odd", NC_INT, {});
             nc.integer(v, "odd_type", 6);
         },
         false, "unsupported type 6 for object odd"},
        {"a 64-bit type", dir / "cdf5.nc",
         [](NcMaker& nc) { nc.var("wide", NC_INT64, {2}); }, false,
         "cannot convert type for wide variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.make) {
            NcMaker nc(c.file, std::string(c.what) == "a 64-bit type" ? NC_CLOBBER | NC_64BIT_DATA
                                                                        : NC_CLOBBER);
            ASSERT_TRUE(nc.ok());
            c.make(nc);
        }
        std::string said;
        const int r = read(c.file, &said);
        if (c.fails)
            EXPECT_EQ(r, 0);
        else
            EXPECT_GT(r, 0);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // One line for the one cause, naming the file; nothing of the file's texts breaks it.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.file), std::string::npos) << said;
        EXPECT_EQ(valueText(OMfind_str_subobj(bystander, "value", 0)), "1");
        EXPECT_EQ(valueText(OMfind_str_subobj(OMtempl_obj, "NCT.Light.intensity", 0)), "1.0");
        EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "value", 0)));
    }
    EXPECT_EQ(fifo.received(), "");
}

TEST_F(NcObjectRead, CountsTheFileCannotHoldAreNotAllocated) {
    // A file whose header claims a variable far larger than the file: the dimension's length is
    // changed in the header after the library wrote it.
    {
        NcMaker nc(file);
        ASSERT_TRUE(nc.ok());
        nc.var("huge", NC_FLOAT, {7});
    }
    std::string bytes = kt_test::readFile(file);
    const std::string name = "huge_dim_0";
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    const size_t len_at = at + ((name.size() + 3) / 4) * 4;  // the name is padded to four bytes
    ASSERT_EQ(bytes.substr(len_at, 4), std::string("\0\0\0\7", 4));
    bytes.replace(len_at, 4, std::string("\x10\0\0\0", 4));  // 268,435,456 floats
    // The data begin where the header ends: the file is made as long as the header says, so
    // that only the variable's own claim is out of proportion.
    kt_test::writeFile(file, bytes);
    std::string said;
    const int r = read(file, &said);
    // Either the library finds the file too short, or the reader finds the claim too large.
    if (r > 0)
        EXPECT_EQ(said, "cannot read variable huge: allocate array for huge: it claims 268435456 "
                        "values, more than the file holds (reading \"" + file + "\")\n");
    else
        EXPECT_NE(said.find("can't open file for reading"), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
}

TEST_F(NcObjectRead, TheReaderModuleReadsItsFileName) {
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_netcdf.v"}));
    ASSERT_EQ(KTncobj_register(), 1);
    make("NCT.Light lamp { intensity = 4.0; label = \"desk\"; };", "lamp");
    const OMobj_id writer =
        make("Keltrova.KTwrite_netcdf writer { &in => lamp; };", "writer");
    const OMobj_id back = make("Keltrova.KTread_netcdf back;", "back");
    kt_test::Capture cap;
    OMset_name_str_val(writer, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    ASSERT_TRUE(std::filesystem::exists(file));
    OMset_name_str_val(back, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    EXPECT_EQ(valueText(OMfind_str_subobj(back, "out.intensity", 0)), "4.0");
    EXPECT_EQ(valueText(OMfind_str_subobj(back, "out.label", 0)), "\"desk\"");
}

TEST_F(NcObjectRead, NcdumpReadsWhatTheWriterWrote) {
    if (std::system("command -v ncdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ncdump is not installed";
    make("NCT.Light red { intensity = 0.5; };", "red");
    const OMobj_id root = make(R"(group scene {
        string title = "abc";
        float grid[2][3] = {1, 2, 3, 4, 5, 6};
        long big = 7;
        NCT.Light lamp { intensity = 3.0; };
        group &lights[] => {red};
    };)",
                               "scene");
    ASSERT_EQ(NCwrite_object_file(root, file.c_str()), 1);
    const std::string dump = dir / "dump.txt";
    const int status = std::system(("ncdump '" + file + "' > '" + dump + "' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << kt_test::readFile(dump);
    const std::string text = kt_test::readFile(dump);
    for (const char* want :
         {":XP_CLASS = \"group", "char title(title_dim_0)", "title = \"abc", "float grid(grid_dim_0, grid_dim_1)",
          "grid =\n  1, 2, 3,\n  4, 5, 6 ;", "int big", "lamp_intensity = 3", "lights_group_dim = 1",
          "XPobject_classes = 1", "lights0_intensity = 0.5"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
