// Reading a binary geometry file into fields through the module's update: one field or one field
// per object, the base name, merged polytriangles, the object limit, and files that cannot be
// read (missing, a pipe, empty, damaged).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_file.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"
#include "tests/support/v_defs.h"

namespace {

class GeomReadFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        char name[] = "/tmp/kt_geom_readfile_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group rg_mod { string filename; string name; int array_flag; "
                                 "Field out_field; group &out_fields[]; };",
                                 0),
                  1);
        mod_ = OMfind_subobj(OMinst_obj, OMstr_to_name("rg_mod"), 0);
        ASSERT_FALSE(OMis_null_obj(mod_));
    }
    void TearDown() override {
        for (const std::string& f : made_) std::remove(f.c_str());
        rmdir(dir_.c_str());
        OMtest_reset();
    }

    // Writes the objects (released afterwards) to a file of the test's folder → its path.
    std::string file_of(const std::string& name, std::vector<GEOMobj*> objs) {
        const std::string path = dir_ + "/" + name;
        made_.push_back(path);
        EXPECT_EQ(GEOMwrite_file(path.c_str(), objs.data(), int64_t(objs.size()), 10), 1);
        for (GEOMobj* o : objs) GEOMdestroy_obj(o);
        return path;
    }
    std::string path_of(const std::string& name) {
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }

    int update(const std::string& path, int array_flag) {
        OMset_name_str_val(mod_, OMstr_to_name("filename"), path.c_str());
        OMset_name_int_val(mod_, OMstr_to_name("array_flag"), array_flag);
        return GEOMread_geom_update(mod_);
    }
    OMobj_id sub(const char* name) const { return OMfind_subobj(mod_, OMstr_to_name(name), 0); }
    int64_t nodes_of(OMobj_id f) const {
        int64_t n = -1;
        FLDget_nnodes(f, &n);
        return n;
    }
    std::vector<OMobj_id> out_fields() const {
        std::vector<OMobj_id> out;
        int n = 0;
        OMget_num_refs(sub("out_fields"), &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id f = OMnull_obj;
            OMget_array_ref(sub("out_fields"), i, &f);
            out.push_back(f);
        }
        return out;
    }

    std::string dir_;
    std::vector<std::string> made_;
    OMobj_id mod_ = OMnull_obj;
};

GEOMobj* rg_mesh() {
    return GEOMcreate_mesh(nullptr, geom_test::heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 2,
                           2, 1);
}
GEOMobj* rg_sphere(float x) {
    float c[3] = {x, 0, 0};
    return GEOMcreate_sphere(nullptr, c, nullptr, nullptr, nullptr, 1, 0);
}
GEOMobj* rg_strip(float z) {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
    float v[9] = {0, 0, z, 1, 0, z, 0, 1, z};
    GEOMadd_polytriangle(o, v, nullptr, nullptr, 3, 0);
    return o;
}

TEST_F(GeomReadFileTest, AMeshFillsOneFieldAndTheBaseNameIsSet) {
    const std::string path = file_of("plate.geo", {rg_mesh()});
    ASSERT_EQ(update(path, 0), 1);
    char* name = nullptr;
    ASSERT_EQ(OMget_str_val(sub("name"), &name, 0), 1);
    EXPECT_STREQ(name, "plate");
    std::free(name);
    // 5 strip nodes and 2 row and 2 column polylines of 2 vertices.
    EXPECT_EQ(nodes_of(sub("out_field")), 13);
    int sets = 0;
    FLDget_ncell_sets(sub("out_field"), &sets);
    EXPECT_EQ(sets, 2);
}

TEST_F(GeomReadFileTest, ArrayModeGivesOneFieldPerObjectAndTeapotsAreMerged) {
    GEOMobj* label = GEOMcreate_label(nullptr, 0);
    float at[3] = {0, 0, 0}, off[3] = {0, 0, 0};
    GEOMadd_label(label, "hello", at, off, 0.1f, nullptr, -1);
    const std::string mixed = file_of("mixed.geo", {rg_mesh(), rg_sphere(2), label});
    ASSERT_EQ(update(mixed, 1), 1);
    auto fields = out_fields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(nodes_of(fields[0]), 13);
    EXPECT_EQ(nodes_of(fields[1]), 1);
    EXPECT_EQ(nodes_of(fields[2]), 1);

    // Several polytriangles in a file named for the teapot: one object, all strips kept.
    const std::string teapot = file_of("teapot_parts.geo", {rg_strip(0), rg_strip(1), rg_strip(2)});
    ASSERT_EQ(update(teapot, 1), 1);
    fields = out_fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(nodes_of(fields[0]), 9);
    // Elsewhere they stay apart.
    const std::string parts = file_of("parts.geo", {rg_strip(0), rg_strip(1), rg_strip(2)});
    ASSERT_EQ(update(parts, 1), 1);
    EXPECT_EQ(out_fields().size(), 3u);
}

// A file that cannot be read is one message naming it; a damaged record ends the reading with
// the objects before it shown.
TEST_F(GeomReadFileTest, UnreadableFilesAreReportedOnceByName) {
    const std::string missing = path_of("missing.geo");
    const std::string fifo = path_of("pipe.geo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = path_of("empty.geo");
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const std::string good = file_of("one.geo", {rg_sphere(0), rg_sphere(1)});
    // The second record cut short.
    const std::string cut = path_of("cut.geo");
    {
        std::string bytes = kt_test::readFile(good);
        kt_test::writeFile(cut, bytes.substr(0, bytes.size() - 6));
    }
    struct Case {
        std::string path;
        int result;
        const char* message;
        int64_t nodes;  // of the single field afterwards, -1: not checked
    };
    const std::vector<Case> cases = {
        {missing, 0, "Could not open geom file", -1},
        {fifo, 0, "Could not open geom file", -1},
        {dir_, 0, "Could not open geom file", -1},
        {empty, 1, "Error no geometries", -1},
        {cut, 1, "record 2", 1},
    };
    for (const Case& c : cases) {
        kt_test::Capture cap;
        EXPECT_EQ(update(c.path, 0), c.result) << c.path;
        ASSERT_EQ(cap.count(), 1u) << c.path << ":\n" << cap.text();
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
        EXPECT_EQ(cap.records()[0].routine, "Read Geom(s)");
        EXPECT_NE(cap.text().find(c.path.substr(c.path.rfind('/') + 1)), std::string::npos)
            << cap.text();
        if (c.nodes >= 0) {
            EXPECT_EQ(nodes_of(sub("out_field")), c.nodes);
        }
    }
    // A module without the flag is reported by what is missing.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group rg_bare { string filename; string name; };", 0), 1);
    const OMobj_id bare = OMfind_subobj(OMinst_obj, OMstr_to_name("rg_bare"), 0);
    OMset_name_str_val(bare, OMstr_to_name("filename"), good.c_str());
    kt_test::Capture cap;
    EXPECT_EQ(GEOMread_geom_update(bare), 0);
    EXPECT_NE(cap.text().find("Error getting array flag object id"), std::string::npos);
}

TEST_F(GeomReadFileTest, ReadingStopsAtTheObjectLimit) {
    std::vector<GEOMobj*> objs;
    for (int i = 0; i <= kGEOMreadGeomMax; ++i) objs.push_back(rg_sphere(float(i)));
    const std::string many = file_of("many.geo", objs);
    kt_test::Capture cap;
    ASSERT_EQ(update(many, 0), 1);
    EXPECT_EQ(nodes_of(sub("out_field")), kGEOMreadGeomMax);
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_NE(cap.text().find("more than 131072 objects"), std::string::npos) << cap.text();
}

}  // namespace
