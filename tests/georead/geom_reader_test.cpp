// Binary geometry files through the geom reader module, written by the geometry library: one
// field for unnamed objects, one field per object for named ones, meshes as strips, label-only
// files, damaged and foreign files, old KGF text through the external converter; and KVG files
// with and without the colour-map trailer that the KVG writer appends.
#include <netcdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "src/geom/geom_file.h"
#include "src/georead/geom_reader.h"
#include "src/ncobj/kvg_writer.h"
#include "src/ncobj/nc_object.h"
#include "tests/georead/georead_test_util.h"

using namespace georead_test;

namespace {

GEOMobj* strip() {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
    float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    GEOMadd_polytriangle(o, v, nullptr, nullptr, 4, 0);
    return o;
}

GEOMobj* balls() {
    GEOMobj* o = GEOMcreate_obj(GEOM_SPHERE, nullptr);
    float c[] = {5, 5, 5, 6, 6, 6};
    float r[] = {1, 2};
    GEOMadd_vertices(o, c, 2, 0);
    GEOMadd_radii(o, r, 2, 0);
    return o;
}

GEOMobj* mesh() {
    float v[] = {0, 0, -1, 1, 0, 0, 0, 1, 0, 1, 1, 3};
    return GEOMcreate_mesh(nullptr, v, 2, 2, 0);
}

GEOMobj* label() {
    GEOMobj* l = GEOMcreate_label(nullptr, 0x81);
    const float p[3] = {0, 0, 0};
    GEOMadd_label(l, "text", p, nullptr, 0.1f, nullptr, -1);
    return l;
}

GEOMobj* named(GEOMobj* o, const char* group, const char* name) {
    if (group) GEOMset_group(o, group);
    if (name) GEOMset_name(o, name);
    return o;
}

class GeomReader : public GeoReadTest {
  protected:
    // Writes the objects (releasing them) as a binary geometry file.
    std::string write(const char* name, std::vector<GEOMobj*> objs) {
        const std::string path = dir / name;
        EXPECT_EQ(GEOMwrite_file(path.c_str(), objs.data(), int64_t(objs.size()), 10), 1);
        for (GEOMobj* o : objs) GEOMdestroy_obj(o);
        return path;
    }
    OMobj_id read(const std::string& path, const char* name = "geo") {
        return makeReader("KTgeomReader", "geom", name, path);
    }
    static OMobj_id field(OMobj_id reader, const char* name = "out") {
        OMobj_id f = OMnull_obj;
        OMget_obj_val(sub(reader, name), &f);
        return f;
    }
    static int64_t nodes(OMobj_id f) {
        int64_t n = -1;
        FLDget_nnodes(f, &n);
        return n;
    }
    static std::vector<std::string> setNames(OMobj_id f) {
        std::vector<std::string> out;
        int n = 0;
        FLDget_ncell_sets(f, &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id set = OMnull_obj;
            char name[64] = "";
            if (FLDget_cell_set(f, i, &set) == 1 &&
                FLDget_cell_set_name(set, name, sizeof name) == 1)
                out.push_back(name);
        }
        return out;
    }
};

TEST_F(GeomReader, UnnamedObjectsMakeOneField) {
    kt_test::Capture capture;
    OMobj_id r = read(write("three.geo", {strip(), balls(), mesh()}));
    EXPECT_EQ(intVal(r, "done"), 1);
    EXPECT_EQ(intVal(r, "one_obj"), 1);
    EXPECT_EQ(intVal(r, "err_no", 0), 0);
    const OMobj_id out = sub(r, "out");
    // The mesh arrives as triangle strips (4 nodes) and its edges as lines (9 more).
    EXPECT_EQ(nodes(out), 4 + 2 + 13);
    const std::vector<std::string> sets = setNames(out);
    EXPECT_NE(std::find(sets.begin(), sets.end(), "Polytri"), sets.end());
    // The extent spans every object.
    float lo[3], hi[3];
    ASSERT_EQ(FLDget_coord_extent(out, lo, hi), 1);
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{8, 8, 8}));  // radius 2 about 6
    EXPECT_EQ(capture.count(), 0u) << capture.text();
}

TEST_F(GeomReader, NamedObjectsMakeOneFieldEach) {
    OMobj_id r = read(write("parts.geo", {named(strip(), "g", "n"), named(balls(), nullptr, "b"),
                                          mesh(), named(strip(), "grp", nullptr)}));
    EXPECT_EQ(intVal(r, "done"), 1);
    EXPECT_EQ(intVal(r, "one_obj"), 0);
    const kt::om::Params p(r);
    ASSERT_EQ(p.array_size("names"), 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) names.push_back(p.get_string("names", i).value_or("?"));
    EXPECT_EQ(names, (std::vector<std::string>{"g_n", "b", "parts.geo_2", "grp"}));
    const OMobj_id fields = p.find("fields");
    const int64_t want[] = {4, 2, 13, 4};
    for (int i = 0; i < 4; ++i) {
        OMobj_id f = OMnull_obj;
        ASSERT_EQ(OMget_array_val(fields, i, &f, 0), 1);
        EXPECT_EQ(nodes(f), want[i]) << "field " << i;
    }
}

TEST_F(GeomReader, FilesWithoutGeometry) {
    struct Case {
        const char* name;
        std::string content;  // empty: labels written by the library
        int done;
        int err_no;
        const char* said;
    } cases[] = {
        {"labels.geo", "", -1, -1, "has geometry to show"},
        {"empty.geo", "\x01", -1, -1, "damaged after 0 objects"},
        {"text.geo", "this is no geometry file\n", -1, -1, "damaged after 0 objects"},
        {"nothing.geo", "-", -1, -1, "no geometry objects in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.content.empty()) {
            path = write(c.name, {label()});
        } else {
            path = fixture(c.name, c.content == "-" ? std::string() : c.content);
        }
        kt_test::Capture capture;
        OMobj_id r = read(path, "r");
        EXPECT_EQ(intVal(r, "done", -1), c.done);
        EXPECT_EQ(intVal(r, "err_no", 0), c.err_no);
        if (c.said) {
            ASSERT_EQ(capture.count(), 1u) << capture.text();
            EXPECT_NE(capture.text().find(c.said), std::string::npos) << capture.text();
            EXPECT_NE(capture.text().find(c.name), std::string::npos) << capture.text();
        } else {
            EXPECT_EQ(capture.count(), 0u) << capture.text();
        }
        OMuser_destroy_obj(r);
    }
}

// A file cut inside its second object keeps the first and says where it broke.
TEST_F(GeomReader, TruncatedFileKeepsWhatCameBefore) {
    const std::string path = write("cut.geo", {strip(), balls()});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const std::string whole = kt_test::readFile(path);
    const std::string one = write("one.geo", {strip()});
    const size_t first = kt_test::readFile(one).size();
    kt_test::writeFile(path, whole.substr(0, first + (whole.size() - first) / 2));
    kt_test::Capture capture;
    OMobj_id r = read(path);
    EXPECT_EQ(intVal(r, "done"), 1);
    EXPECT_EQ(nodes(sub(r, "out")), 4);
    ASSERT_EQ(capture.count(), 1u) << capture.text();
    EXPECT_NE(capture.text().find("damaged after 1 objects"), std::string::npos);
}

// An old KGF text goes through kgf2geo, whose output is read as a binary geometry file; a new
// one is not converted.
TEST_F(GeomReader, OldKgfGoesThroughTheConverter) {
    const std::string made = write("made.geo", {strip(), balls()});
    const std::string bin = dir / "bin";
    mkdir(bin.c_str(), 0700);
    kt_test::writeFile(bin + "/kgf2geo", "#!/bin/sh\ncat > /dev/null\ncat '" + made + "'\n");
    chmod((bin + "/kgf2geo").c_str(), 0700);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    OMobj_id r =
        read(fixture("old.kgf", "# Keltrova Geom Version: 1.0\nsphere a vertex 1 0 0 0 1\n"));
    EXPECT_EQ(intVal(r, "done"), 1);
    EXPECT_EQ(nodes(sub(r, "out")), 6);
    kt_test::Capture capture;
    OMobj_id r2 = read(fixture("new.kgf", "# Keltrova Geom Version: 2.1\n"), "geo2");
    EXPECT_EQ(intVal(r2, "err_no", 0), -1);
    setenv("PATH", saved.c_str(), 1);
}

class KvgReader : public GeoReadTest {
  protected:
    std::string writeTree(const char* name, const std::string& trailer) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, "group tree { int count = 3; float x = 1.5; };", 0),
                  1);
        const std::string path = dir / name;
        EXPECT_EQ(NCwrite_object_file(sub(OMinst_obj, "tree"), path.c_str()), 1);
        OMuser_destroy_obj(sub(OMinst_obj, "tree"));
        if (!trailer.empty()) kt_test::writeFile(path, kt_test::readFile(path) + trailer);
        return path;
    }
    static std::vector<double> colourMap(OMobj_id r) {
        const kt::om::Params p(r);
        std::vector<double> out{double(p.get("color_size", -1)),
                                double(p.get("select_values", -1))};
        for (const char* n : {"curmin", "curmax", "min_col_val", "max_col_val", "min_h", "min_s",
                              "min_v", "max_h", "max_s", "max_v"})
            out.push_back(p.get(n, -1.0));
        return out;
    }
};

TEST_F(KvgReader, TreeAndColourMapComeBack) {
    KTkvg_colormap c;
    c.color_size = 64;
    c.curmin = -2;
    c.curmax = 7.5;
    c.min_col_val = 1;
    c.max_col_val = 9;
    c.min_h = 0.5;
    c.min_s = 0.25;
    c.min_v = 0.75;
    c.max_h = 0.125;
    c.max_s = 0.5;
    c.max_v = 0.875;
    kt_test::Capture capture;
    OMobj_id r =
        makeReader("KTkvgeoReader", "kvgeo", "kvg", writeTree("t.kvg", KTkvg_trailer_text(c)));
    EXPECT_EQ(intVal(r, "done"), 3);
    EXPECT_EQ(intVal(r, "one_obj"), 1);
    EXPECT_EQ(intVal(sub(r, "net_cdf_out"), "count"), 3);
    EXPECT_EQ(colourMap(r),
              (std::vector<double>{64, 1, -2, 7.5, 1, 9, 0.5, 0.25, 0.75, 0.125, 0.5, 0.875}));
    EXPECT_EQ(capture.count(), 0u) << capture.text();
}

TEST_F(KvgReader, DefaultsWithoutTrailerAndFailures) {
    OMobj_id r = makeReader("KTkvgeoReader", "kvgeo", "kvg", writeTree("plain.kvg", ""));
    EXPECT_EQ(intVal(r, "done"), 3);
    EXPECT_EQ(colourMap(r), (std::vector<double>{256, 0, 0, 255, 0, 255, 0.67, 1, 1, 0, 1, 1}));
    // A trailer cut short keeps the defaults for what it lacks.
    OMobj_id cut =
        makeReader("KTkvgeoReader", "kvgeo", "cut",
                   writeTree("cut.kvg", "\n# Keltrova 4.0 KVG Colormap Info.\n32\n-1 1\n"));
    EXPECT_EQ(colourMap(cut), (std::vector<double>{32, 1, -1, 1, 0, 255, 0.67, 1, 1, 0, 1, 1}));
    // A file that is no object file fails: an error, not "done".
    kt_test::Capture capture;
    OMobj_id bad = makeReader("KTkvgeoReader", "kvgeo", "bad", fixture("bad.kvg", "not netcdf"));
    EXPECT_EQ(intVal(bad, "err_no", 0), -1);
    EXPECT_EQ(intVal(bad, "done", -7), -7);
    EXPECT_GE(capture.count(), 1u);
}

// The program's own KVG file of a mesh with cell sets and cell data reads back without a word:
// once the records below the cell sets and the coordinate range added to the tree each gave an
// error, and the run ended with status 1.
TEST_F(KvgReader, AMeshsOwnFileReadsBackWithoutAWord) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(Mesh beam {
        nnodes = 5;
        coordinates.values = {0,0,0, 2,0,0, 0,1,0, 0,0,1, 2,1,1};
        ncell_sets = 2;
        cell_set[0] {
            ncells = 1; cell_nnodes = 4; cell_type = 20; cell_name = "Tet";
            node_connect_list = {0, 1, 2, 3};
            ncell_data = 1;
            cell_data[0] { values = {7.5}; labels = "material"; };
        };
        cell_set[1] {
            ncells = 2; cell_nnodes = 2; cell_type = 2; cell_name = "Line";
            node_connect_list = {0, 4, 1, 4};
            ncell_data = 1;
            cell_data[0] { values = {1, 2}; };
        };
    };)",
                             0),
              1);
    const std::string path = dir / "beam.kvg";
    ASSERT_EQ(NCwrite_object_file(sub(OMinst_obj, "beam"), path.c_str()), 1);
    OMuser_destroy_obj(sub(OMinst_obj, "beam"));
    KTkvg_colormap c;
    c.color_size = 32;
    kt_test::writeFile(path, kt_test::readFile(path) + KTkvg_trailer_text(c));
    kt_test::Capture capture;
    OMobj_id r = makeReader("KTkvgeoReader", "kvgeo", "kvg", path);
    EXPECT_EQ(capture.count(), 0u) << capture.text();
    EXPECT_EQ(intVal(r, "done"), 3);
    EXPECT_EQ(intVal(r, "color_size"), 32);
    const OMobj_id tree = sub(r, "net_cdf_out");
    int64_t nodes = 0, cells = 0;
    EXPECT_EQ(FLDget_nnodes(tree, &nodes), 1);
    EXPECT_EQ(nodes, 5);
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(tree, 1, &set), 1);
    EXPECT_EQ(FLDget_ncells(set, &cells), 1);
    EXPECT_EQ(cells, 2);
    // The coordinate range the reader adds, from the smallest and largest coordinate.
    double lo = -1, hi = -1;
    EXPECT_EQ(OMget_real_val(OMfind_str_subobj(tree, "coordinates.min_vec", 0), &lo), 1);
    EXPECT_EQ(OMget_real_val(OMfind_str_subobj(tree, "coordinates.max_vec", 0), &hi), 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
}

// A value no colour map can have (a count of no colours, a NaN or an infinity) refuses the
// colour map with one line naming the file and the line; the tree is read all the same. Such a
// count was once saved and loaded without a word.
TEST_F(KvgReader, AColourMapWithValuesNoMapCanHaveIsRefused) {
    const std::string marker = "\n# Keltrova 4.0 KVG Colormap Info.\n";
    const struct {
        const char* what;
        std::string trailer;
        std::string bad_line;
    } cases[] = {
        {"a negative colour count", marker + "-2147483648\n0 255\n0 255\n0.67 1 1\n0 1 1\n",
         "-2147483648"},
        {"no colours", marker + "0\n0 255\n0 255\n0.67 1 1\n0 1 1\n", "0"},
        {"a count beyond an int", marker + "99999999999\n0 255\n", "99999999999"},
        {"a data range of NaN", marker + "64\nnan 255\n0 255\n0.67 1 1\n0 1 1\n", "nan 255"},
        {"an infinite hue", marker + "64\n0 255\n0 255\n0.67 1 1\ninf 1 1\n", "inf 1 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeTree("bad_map.kvg", c.trailer);
        const std::string content = kt_test::readFile(path);
        const size_t at = content.find("\n" + c.bad_line + "\n", content.find(marker)) + 1;
        const long line = std::count(content.begin(), content.begin() + long(at), '\n') + 1;
        kt_test::Capture capture;
        OMobj_id r = makeReader("KTkvgeoReader", "kvgeo", "kvg", path);
        EXPECT_EQ(intVal(r, "done"), 3);
        EXPECT_EQ(colourMap(r), (std::vector<double>{256, 0, 0, 255, 0, 255, 0.67, 1, 1, 0, 1, 1}));
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        const std::string said = capture.text();
        EXPECT_NE(said.find("the colour map of \"" + path + "\" is not read: its line " +
                            std::to_string(line) + " (\"" + c.bad_line + "\")"),
                  std::string::npos)
            << said;
        kt_test::destroyInstances();
    }
}

// A file names the classes its tree is made from. A file that names the reader module with an
// external program and a file for it once ran that program while it was read; it is refused,
// naming the file and the class, and nothing runs.
TEST_F(KvgReader, AFileNamingAModuleRunsNothing) {
    const std::string ran = dir / "ran";
    const std::string script = dir / "reader.sh";
    kt_test::writeFile(script, "#!/bin/sh\ntouch '" + ran + "'\n");
    chmod(script.c_str(), 0700);
    const std::string path = dir / "module.kvg";
    {
        int id = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &id), NC_NOERR);
        const std::string cls = "KTreader_templ";
        nc_put_att_text(id, NC_GLOBAL, "XP_CLASS", cls.size() + 1, cls.c_str());
        std::vector<std::pair<std::string, std::string>> texts = {{"data_type", "geom"},
                                                                  {"module", "external"},
                                                                  {"executable", script},
                                                                  {"filename", dir / "any.dat"}};
        std::vector<int> vars;
        for (const auto& [name, value] : texts) {
            int dim = -1, v = -1;
            nc_def_dim(id, (name + "_dim_0").c_str(), value.size() + 1, &dim);
            nc_def_var(id, name.c_str(), NC_CHAR, 1, &dim, &v);
            nc_put_att_text(id, v, (name + "_path").c_str(), name.size() + 1, name.c_str());
            const int code = 7;
            nc_put_att_int(id, v, (name + "_type").c_str(), NC_INT, 1, &code);
            vars.push_back(v);
        }
        nc_enddef(id);
        for (size_t k = 0; k < texts.size(); ++k)
            nc_put_var_text(id, vars[k], texts[k].second.c_str());
        ASSERT_EQ(nc_close(id), NC_NOERR);
    }
    kt_test::Capture capture;
    OMobj_id r = makeReader("KTkvgeoReader", "kvgeo", "kvg", path);
    OMrun_pending_notifies();
    EXPECT_FALSE(std::filesystem::exists(ran));
    EXPECT_EQ(intVal(r, "err_no", 0), -1);
    const std::vector<std::string> said = reportLines(capture);
    ASSERT_EQ(said.size(), 1u) << capture.text();
    EXPECT_EQ(said[0],
              "NCread_object: the class \"KTreader_templ\" is not made from files: only "
              "fields, meshes, their parts and view attributes are (reading \"" +
                  path + "\")");
    EXPECT_TRUE(OMis_null_obj(sub(r, "net_cdf_out")));
}

}  // namespace
