// Object files read back: a tree the writer wrote comes back equal under "net_cdf_out" with its
// classes, sub-groups and arrays of groups; plain netCDF files become plain values; and files
// made to mislead (texts meant as V, paths out of the tree, counts the file cannot hold, files
// that are no netCDF file at all) fail with one line that names the file and touch nothing
// outside the tree read.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool has_class_of(OMobj_id obj, OMobj_id cls) {
    OMobj_id classes[32];
    int n = 0;
    if (OMget_user_classes(obj, classes, &n, 32, 0, 4) != 1) return false;
    return std::find(classes, classes + n, cls) != classes + n;
}

class NcObjectRead : public ObjectFileTest {
  protected:
    void SetUp() override {
        ObjectFileTest::SetUp();
        // The data classes files are made from: the field model and a view's attributes.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        reader = make("group reader { string filename; group &out; };", "reader");
    }
    // Reads the file into the reader → the result, with what was reported in *said.
    int read(const std::string& name, std::string* said = nullptr) {
        kt_test::Capture cap;
        const int r = NCread_object(reader, name.c_str());
        if (said)
            *said = cap.text();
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
    // A text value, or the name of the function a function value names.
    static std::string text(OMobj_id obj) {
        char* t = nullptr;
        std::string out = OMget_str_val(obj, &t, 0) == 1 && t ? t : "<none>";
        std::free(t);
        return out;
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
    // A value as the writer stores it: named after its path, with the path and type code.
    void value(const std::string& path, long long v, int code = 3) {
        const std::string name = NCpath_to_var_name(path);
        const int id = var(name, NC_INT, {});
        text(id, (name + "_path").c_str(), path);
        integer(id, (name + "_type").c_str(), code);
        const int iv = static_cast<int>(v);
        data([id, iv](int nc) { nc_put_var_int(nc, id, &iv); });
    }
    void values(const std::string& path, nc_type type, const std::vector<size_t>& lens,
                std::vector<double> vs) {
        const std::string name = NCpath_to_var_name(path);
        const int id = var(name, type, lens);
        text(id, (name + "_path").c_str(), path);
        integer(id, (name + "_type").c_str(), type == NC_FLOAT ? 4 : type == NC_INT ? 3 : 5);
        data([id, vs](int nc) { nc_put_var_double(nc, id, vs.data()); });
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
    make("GDM.DefaultLight red { concen = 0.5; }; group bare { int k = 5; };", "red");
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
        {"a root of two classes",
         "GDM.DefaultLight+GDM.DefaultModes both { angle = 4.0; normals = 2; };", "both"},
        {"sub-groups with and without classes", R"(group scene {
            int n = 2;
            GDM.DefaultLight lamp { concen = 3.0; };
            group box { int w = 4; group inner { double depth = 0.25; }; };
            Xform holder { xform.xlate = {1, 2, 3}; };
        };)",
         "scene"},
        {"arrays of groups", R"(group arrays {
            group &lights[] => {red, bare};
            GDM.DefaultLight lamps[2];
        };)",
         "arrays"},
        {"a tree as its classes made it", "Xform plain_holder;", "plain_holder"},
        // The records of the cell sets' data lie below elements that the cell-set count, a
        // value read after the records, makes: once read back with an error per set.
        {"a mesh with cell sets and their data", R"(Mesh cells_mesh {
            nnodes = 4;
            coordinates.values = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
            ncell_sets = 2;
            cell_set[0] {
                ncells = 1; cell_nnodes = 4; cell_type = 20; cell_name = "Tet";
                node_connect_list = {0, 1, 2, 3};
                ncell_data = 1;
                cell_data[0] { values = {7.5}; labels = "material"; };
            };
            cell_set[1] {
                ncells = 2; cell_nnodes = 2; cell_type = 2; cell_name = "Line";
                node_connect_list = {0, 1, 2, 3};
                ncell_data = 2;
                cell_data[0] { values = {1, 2}; };
                cell_data[1] { veclen = 2; values = {1, 2, 3, 4}; };
            };
        };)",
         "cells_mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id root = make(c.decl, c.name);
        if (std::string(c.name) == "arrays")
            OMset_real_val(OMfind_str_subobj(root, "lamps[1].concen", 0), 7.0);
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

// A cell set is made from the plain class of the mesh's array and typed by merging its cell
// type, which gives the members the plain class only declares (the cell counts and the
// functions that draw and pick it): they are not written, a function value the file cannot
// hold among them, and come back from the cell type. A typed set once made the writer report
// its functions as values of an unsupported type.
TEST_F(NcObjectRead, ValuesAMergedClassGivesComeBackFromIt) {
    const OMobj_id root = make(R"(Mesh tri_mesh {
        nnodes = 3;
        nspace = 2;
        coordinates.values = {0, 0, 1, 0, 0, 1};
        ncell_sets = 1;
        cell_set[0] {
            ncells = 1;
            cell_nnodes = 3; cell_corner_nnodes = 3; cell_ndim = 2; cell_type = 4;
            cell_name = "Tri"; render = "GDdraw_tri_cells"; pick = "GDpick_tri_cells";
            node_connect_list = {0, 1, 2};
        };
    };)",
                               "tri_mesh");
    const OMobj_id set = OMfind_str_subobj(root, "cell_set[0]", 0);
    const OMobj_id tri = OMfind_str_subobj(OMtempl_obj, "Tri", 0);
    ASSERT_EQ(OMmerge_obj(tri, set, 0), 1);
    TreeValues wrote, got;
    roundTrip(root, &wrote, &got);
    EXPECT_EQ(got, wrote);
    EXPECT_EQ(text(at("cell_set[0].render")), "GDdraw_tri_cells");
    EXPECT_EQ(text(at("cell_set[0].pick")), "GDpick_tri_cells");
    EXPECT_TRUE(has_class_of(at("cell_set[0]"), tri));
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.text("cell_set"), std::string("Cell_Set+Tri", 13));
    for (const char* held_by_the_class :
         {"cell_set0_render", "cell_set0_pick", "cell_set0_cell_nnodes"})
        EXPECT_FALSE(nc.has(held_by_the_class)) << held_by_the_class;
}

TEST_F(NcObjectRead, SubGroupsAndArraysAreBuiltFromTheirClasses) {
    const OMobj_id root = make(R"(group scene {
        GDM.DefaultLight lamp { concen = 3.0; };
        group &lights[];
    };)",
                               "scene");
    const OMobj_id red = make("GDM.DefaultLight+GDM.DefaultModes red { normals = 2; };", "red");
    make("group bare { int k = 5; };", "bare");
    OMadd_obj_ref(OMfind_str_subobj(root, "lights", 0), red, 0);
    OMadd_obj_ref(OMfind_str_subobj(root, "lights", 0), OMfind_str_subobj(OMinst_obj, "bare", 0),
                  0);
    ASSERT_EQ(NCwrite_object_file(root, file.c_str()), 1);
    ASSERT_GT(read(file), 0);

    // The lamp is a light again; its unchanged values come from the class.
    EXPECT_EQ(valueText(at("lamp.concen")), "3.0");
    EXPECT_EQ(valueText(at("lamp.angle")), "45.0");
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
    EXPECT_EQ(classes[0], OMfind_str_subobj(OMtempl_obj, "GDM.DefaultLight", 0));
    EXPECT_EQ(classes[1], OMfind_str_subobj(OMtempl_obj, "GDM.DefaultModes", 0));
    EXPECT_EQ(valueText(at("lights[0].normals")), "2");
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
        {"an array of two",
         "DefaultLight group",
         2,
         1,
         {"leaf_ref_0.concen", "leaf_ref_1", "leaf[1]"},
         {"leaf_ref_2"}},
        {"three classes merged",
         "DefaultLight+DefaultModes+DefaultProps",
         1,
         1,
         {"leaf_ref_0.concen", "leaf_ref_0.normals", "leaf_ref_0.transparency"},
         {"leaf_ref_1"}},
        {"a plain sub-group",
         "DefaultLight+DefaultModes",
         1,
         0,
         {"leaf.concen", "leaf.normals"},
         {"leaf_ref_0"}},
        {"no elements", "DefaultLight", 0, 1, {}, {"leaf", "leaf_ref_0"}},
        {"more elements than the readers take",
         "DefaultLight",
         1001,
         1,
         {},
         {"leaf", "leaf_ref_0"}},
        {"fewer words than elements", "DefaultLight", 3, 1, {"leaf_ref_0.state"}, {"leaf_ref_1"}},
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
        for (const std::string& p : c.not_made) EXPECT_TRUE(OMis_null_obj(at(p.c_str()))) << p;
    }
}

TEST_F(NcObjectRead, ALongValueStaysLongAndLongArraysComeBackWide) {
    {
        NcMaker nc(file);
        ASSERT_TRUE(nc.ok());
        // The grid's node count is a long.
        nc.global("XP_CLASS", "Grid");
        const int t = nc.var("nnodes", NC_INT, {});
        nc.integer(t, "nnodes_type", 3);
        const int l = nc.var("many", NC_INT, {3});
        nc.integer(l, "many_type", 8);
        nc.data([=](int id) {
            const int tv = 12;
            const int lv[3] = {-2147483647 - 1, -1, 2147483647};
            nc_put_var_int(id, t, &tv);
            nc_put_var_int(id, l, lv);
        });
    }
    ASSERT_GT(read(file), 0);
    int type = -1;
    ASSERT_EQ(OMget_data_type(at("nnodes"), &type), 1);
    EXPECT_EQ(type, DTYPE_LONG);
    EXPECT_EQ(valueText(at("nnodes")), "12");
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
    // whose name takes up what is left after the plain groups ("group" and "+group" each).
    const struct {
        size_t length;
        const char* last;
    } cases[] = {{1003, "Polytri"}, {1004, "Cell_Set"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text = "group";
        while (text.size() + 6 + 1 + std::strlen(c.last) <= c.length) text += "+group";
        text += std::string("+") + c.last;
        ASSERT_EQ(text.size(), c.length);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            nc.global("XP_CLASS", text);
        }
        std::string said;
        const int r = read(file, &said);
        if (c.length == 1003) {
            EXPECT_GT(r, 0) << said;
            EXPECT_EQ(valueText(at("cell_type")), "10");
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_NE(said.find("class name is too long"), std::string::npos) << said;
        }
    }
}

TEST_F(NcObjectRead, FilesMadeToMisleadFailCleanlyAndTouchNothingOutside) {
    const OMobj_id bystander =
        make("group bystander { int value = 1; string name = \"safe\"; };", "bystander");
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
         true, "the class \"group;?<-.bystander.value = 666;?group\" is not made from files"},
        {"an unknown root class", dir / "unknown.nc",
         [](NcMaker& nc) { nc.global("XP_CLASS", "NoSuchClass"); }, true,
         "the class \"NoSuchClass\" is not made from files"},
        {"a library as the root's class", dir / "library.nc",
         [](NcMaker& nc) { nc.global("XP_CLASS", "NCT"); }, true,
         "the class \"NCT\" is not made from files"},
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
         true, "the class \"group;\" is not made from files"},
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
        {"a 64-bit type", dir / "cdf5.nc", [](NcMaker& nc) { nc.var("wide", NC_INT64, {2}); },
         false, "cannot convert type for wide variable"},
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

// Runs of the test class's method.
int g_method_runs = 0;
int count_method_run(OMobj_id, int, int) {
    ++g_method_runs;
    return 1;
}

// A file names the classes its tree is made from: only the data classes are ever made, so that
// no module is made from a file and no method runs while it is read. Once any class was made and
// its values set, so that a reader module named in a file read another file, and a field reader
// ran the program the file named.
TEST_F(NcObjectRead, AFileThatNamesAnyOtherClassIsRefusedAndNothingRuns) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "library NCT { group Runner { int go = 0; string target;\n"
                             "  omethod update(.go, .target) = \"nct_count_method_run\"; }; };",
                             0),
              1);
    ASSERT_EQ(OMadd_named_func_family(OMgeneric(count_method_run), "nct_count_method_run",
                                      OM_FUNC_METHOD),
              1);
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_netcdf.v"}));
    ASSERT_EQ(KTncobj_register(), 1);
    // The method runs when a Runner's values are set: what the reader must never let happen.
    g_method_runs = 0;
    make("NCT.Runner control;", "control");
    OMset_int_val(OMfind_str_subobj(OMinst_obj, "control.go", 0), 1);
    OMrun_pending_notifies();
    ASSERT_GT(g_method_runs, 0);
    // A file a reader module made from a file would read.
    const std::string other = dir / "other.nc";
    make("group other_tree { int secret = 42; };", "other_tree");
    ASSERT_EQ(NCwrite_object_file(OMfind_str_subobj(OMinst_obj, "other_tree", 0), other.c_str()),
              1);

    const auto go = [](NcMaker& nc, const std::string& path) { nc.value(path, 1); };
    const struct {
        const char* what;
        std::function<void(NcMaker&)> make;
        const char* refused;  // the class the message names
    } cases[] = {
        {"a module as the root's class",
         [&](NcMaker& nc) {
             nc.global("XP_CLASS", "Runner");
             go(nc, "go");
         },
         "Runner"},
        {"its path in the templates", [&](NcMaker& nc) { nc.global("XP_CLASS", "NCT.Runner"); },
         "NCT.Runner"},
        {"merged into a data class",
         [&](NcMaker& nc) {
             nc.global("XP_CLASS", "Xform+Runner");
             go(nc, "go");
         },
         "Runner"},
        {"a sub-group's class",
         [&](NcMaker& nc) {
             nc.record("leaf", "leaf", "Runner", 1, 0);
             go(nc, "leaf.go");
         },
         "Runner"},
        {"an element of an array of groups",
         [&](NcMaker& nc) {
             nc.record("items", "items", "DefaultLight Runner", 2, 1);
             go(nc, "items[1].go");
         },
         "Runner"},
        {"a reader module of the program",
         [&](NcMaker& nc) {
             nc.global("XP_CLASS", "KTread_netcdf");
             const int v = nc.var("filename", NC_CHAR, {other.size() + 1});
             nc.text(v, "filename_path", "filename");
             nc.integer(v, "filename_type", 7);
             nc.data([v, other](int id) { nc_put_var_text(id, v, other.c_str()); });
         },
         "KTread_netcdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            c.make(nc);
        }
        g_method_runs = 0;
        std::string said;
        EXPECT_EQ(read(file, &said), 0);
        OMrun_pending_notifies();
        EXPECT_EQ(g_method_runs, 0);
        EXPECT_EQ(said, "the class \"" + std::string(c.refused) +
                            "\" is not made from files: only fields, meshes, their parts and view "
                            "attributes are (reading \"" +
                            file + "\")\n");
        // Nothing of the file was built.
        EXPECT_TRUE(OMis_null_obj(out()));
        EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(reader, "net_cdf_out.secret", 0)));
    }
}

// The values the program calls as functions on what it draws name no function a file chooses.
TEST_F(NcObjectRead, AValueThatNamesAFunctionIsRefused) {
    for (const char* path : {"render", "cell_set[0].pick", "getlimits"}) {
        SCOPED_TRACE(path);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            nc.global("XP_CLASS", "Mesh");
            const std::string name = NCpath_to_var_name(path);
            const std::string fn = "NCwrite_object_update";
            const int v = nc.var(name, NC_CHAR, {fn.size() + 1});
            nc.text(v, (name + "_path").c_str(), path);
            nc.integer(v, (name + "_type").c_str(), 7);
            nc.data([v, fn](int id) { nc_put_var_text(id, v, fn.c_str()); });
        }
        std::string said;
        EXPECT_EQ(read(file, &said), 0);
        EXPECT_EQ(said, "the value " + std::string(path) +
                            " names a function to call, which is never read from a file (reading "
                            "\"" +
                            file + "\")\n");
        EXPECT_TRUE(OMis_null_obj(out()));
    }
}

// Counts are held against the arrays they describe before the tree is handed on: a count that
// says more than the file holds would be taken at its word by every reader of the tree (a field
// report of a 4 KB file ran for half a minute and took 12 GB).
TEST_F(NcObjectRead, CountsThatDisagreeWithTheirArraysRefuseTheFile) {
    const auto nodes = [](NcMaker& nc, long long n) {
        nc.value("nnodes", n, 8);
        nc.value("nspace", 2);
    };
    const auto coordinates = [](NcMaker& nc) {
        nc.values("coordinates.values", NC_FLOAT, {3, 2}, {0, 0, 1, 0, 0, 1});
    };
    const struct {
        const char* what;
        const char* classes;
        std::function<void(NcMaker&)> make;
        const char* said;  // nullptr: read
    } cases[] = {
        {"a mesh whose counts agree", "Mesh",
         [&](NcMaker& nc) {
             nodes(nc, 3);
             coordinates(nc);
         },
         nullptr},
        {"more nodes than coordinates", "Mesh",
         [&](NcMaker& nc) {
             nodes(nc, 1500000000);
             coordinates(nc);
         },
         "coordinates.values holds 6 values, but its dimensions [nnodes][nspace] say 3000000000"},
        {"a negative node count", "Mesh", [&](NcMaker& nc) { nodes(nc, -5); },
         "nnodes is -5, a count of coordinates.values"},
        {"a node count set again after its array", "Mesh",
         [&](NcMaker& nc) {
             nodes(nc, 3);
             coordinates(nc);
             const int v = nc.var("again", NC_INT, {});
             nc.text(v, "again_path", "nnodes");
             nc.data([v](int id) {
                 const int n = 100;
                 nc_put_var_int(id, v, &n);
             });
         },
         "coordinates.values holds 6 values, but its dimensions [nnodes][nspace] say 200"},
        {"node data counted beyond the nodes", "Field",
         [&](NcMaker& nc) {
             nodes(nc, 3);
             coordinates(nc);
             nc.value("nnode_data", 1);
             nc.record("node_data", "node_data", "Node_Data_Array", 1, 1);
             nc.value("node_data[0].nvals", 1500000000, 8);
             nc.values("node_data[0].values", NC_FLOAT, {3, 1}, {1, 2, 3});
         },
         "node_data[0].nvals is 1500000000, but the values it follows give 3"},
        {"more components than the file describes", "Field",
         [&](NcMaker& nc) {
             nodes(nc, 3);
             nc.value("nnode_data", 2000000000);
         },
         "nnode_data is 2000000000, but the file describes 0 elements of node_data"},
        {"more cells than their connections", "Mesh",
         [&](NcMaker& nc) {
             nodes(nc, 3);
             coordinates(nc);
             nc.value("ncell_sets", 1);
             nc.record("cell_set", "cell_set", "Cell_Set+Tri", 1, 1);
             nc.value("cell_set[0].ncells", 1000000000, 8);
             nc.values("cell_set[0].node_connect_list", NC_INT, {3}, {0, 1, 2});
         },
         "cell_set[0].node_connect_list holds 3 values, but its dimensions "
         "[ncells * cell_nnodes] say 3000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            NcMaker nc(file);
            ASSERT_TRUE(nc.ok());
            nc.global("XP_CLASS", c.classes);
            c.make(nc);
        }
        std::string said;
        const int r = read(file, &said);
        if (!c.said) {
            EXPECT_GT(r, 0);
            EXPECT_EQ(said, "");
            EXPECT_EQ(valueText(at("nnodes")), "3");
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(said,
                  "error reading object: " + std::string(c.said) + " (reading \"" + file + "\")\n");
        // What was built of it is gone: nothing can reach the counts.
        EXPECT_TRUE(OMis_null_obj(out()));
    }
}

// Five bytes cut anywhere from a file are told with a reason of the file's own, in one line
// naming it. The netCDF library answers a header cut near its start with a system error number
// whose text ("Invalid argument", "Argument list too long") names no reason at all, and was once
// shown as one; cuts further on made it take half a minute.
TEST_F(NcObjectRead, ACutFileIsToldItsOwnReason) {
    make(R"(group small { int n = 3; float values[4] = {1, 2, 3, 4}; string title = "t"; };)",
         "small");
    const std::string whole = dir / "whole.nc";
    ASSERT_EQ(NCwrite_object_file(OMfind_str_subobj(OMinst_obj, "small", 0), whole.c_str()), 1);
    const std::string bytes = kt_test::readFile(whole);
    int library_errno = 0;  // cuts the library itself answers with a system error number
    for (size_t at = 4; at < bytes.size(); ++at) {
        SCOPED_TRACE(at);
        std::string cut = bytes;
        cut.erase(at, 5);
        kt_test::writeFile(file, cut);
        int status = NC_NOERR;
        // The library answers the first cuts at once with a system error number (one a few
        // bytes on, "Argument list too long", takes it seconds).
        if (at < 12) {
            int id = -1;
            status = nc_open(file.c_str(), NC_NOWRITE, &id);
            if (status == NC_NOERR) nc_close(id);
            if (status > 0) ++library_errno;
        }
        std::string said;
        if (read(file, &said) > 0) continue;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(file), std::string::npos) << said;
        if (status > 0) {
            EXPECT_EQ(said.find(std::strerror(status)), std::string::npos) << said;
        }
    }
    EXPECT_GT(library_errno, 0);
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
        EXPECT_EQ(said,
                  "cannot read variable huge: allocate array for huge: it claims 268435456 "
                  "values, more than the file holds (reading \"" +
                      file + "\")\n");
    else
        EXPECT_NE(said.find("can't open file for reading"), std::string::npos) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
}

TEST_F(NcObjectRead, TheReaderModuleReadsItsFileName) {
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_netcdf.v"}));
    ASSERT_EQ(KTncobj_register(), 1);
    make("GDM.DefaultLight lamp { concen = 4.0; type = 2; };", "lamp");
    const OMobj_id writer = make("Keltrova.KTwrite_netcdf writer { &in => lamp; };", "writer");
    const OMobj_id back = make("Keltrova.KTread_netcdf back;", "back");
    kt_test::Capture cap;
    OMset_name_str_val(writer, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    ASSERT_TRUE(std::filesystem::exists(file));
    OMset_name_str_val(back, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    EXPECT_EQ(valueText(OMfind_str_subobj(back, "out.concen", 0)), "4.0");
    EXPECT_EQ(valueText(OMfind_str_subobj(back, "out.type", 0)), "2");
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
         {":XP_CLASS = \"group", "char title(title_dim_0)", "title = \"abc",
          "float grid(grid_dim_0, grid_dim_1)", "grid =\n  1, 2, 3,\n  4, 5, 6 ;", "int big",
          "lamp_intensity = 3", "lights_group_dim = 1", "XPobject_classes = 1",
          "lights0_intensity = 0.5"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
