// Structured fields drawn on the recording renderer through their render methods: the strips
// between neighbouring rows (in sets of about "surf_chunk" vertices, from the top row down),
// the polylines along every row and column, the points, with normals, colours of values, packed
// colours and cell values, nulls, the first layer of a 3D mesh, the image and volume paths, the
// bounds, and what an object too big for its cache gets. What a draw made is read back from the
// object's cache (or the recorder's log where nothing is cached) and compared with what the
// nodes of the small fields made here give by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/view_test_util.h"

namespace {

// ---- a datamap of the test's own: value v has the colour (v / 10, 0.5, 1) ----
//
// Only its "getColors" is of the test's own: its local pointer is no datamap record, so a test
// never changes the group once an object has taken it (the object's update would read the
// pointer as one).

double mesh_test_value(const void* values, int type, int64_t i) {
    switch (type) {
        case DTYPE_CHAR:
            return static_cast<const int8_t*>(values)[i];
        case DTYPE_BYTE:
            return static_cast<const uint8_t*>(values)[i];
        case DTYPE_SHORT:
            return static_cast<const int16_t*>(values)[i];
        case DTYPE_INT:
            return static_cast<const int32_t*>(values)[i];
        case DTYPE_FLOAT:
            return static_cast<const float*>(values)[i];
        case DTYPE_DOUBLE:
            return static_cast<const double*>(values)[i];
        default:
            return static_cast<double>(static_cast<const int64_t*>(values)[i]);
    }
}

void mesh_test_colors(void*, const void* values, float* rgb, int type, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<float>(mesh_test_value(values, type, i) / 10.0);
        rgb[3 * i + 1] = 0.5f;
        rgb[3 * i + 2] = 1.0f;
    }
}

// The colours of values as the test's datamap gives them.
std::vector<float> mesh_value_colors(const std::vector<double>& values) {
    std::vector<float> out;
    for (double v : values) {
        out.push_back(static_cast<float>(v / 10.0));
        out.push_back(0.5f);
        out.push_back(1.0f);
    }
    return out;
}

// ---- what a draw left in the object's cache ----

const char* mesh_kind_name(int kind) {
    switch (kind) {
        case GD_PRIM_POINTS:
            return "points";
        case GD_PRIM_POLYLINE:
            return "polyline";
        case GD_PRIM_LINES:
            return "lines";
        case GD_PRIM_POLYTRI:
            return "polytri";
        case GD_PRIM_IMAGE:
            return "image";
        case GD_PRIM_VOLUME:
            return "volume";
        default:
            return "other";
    }
}

// Each cache entry as its kind and the vertex counts of its records: "polytri 6,6".
std::vector<std::string> mesh_cache_summary(const GDobject* o) {
    std::vector<std::string> out;
    const GDcache* block = o ? o->cache[GD_RENDERER_REC] : nullptr;
    for (const GDcache_entry* e = block ? block->head : nullptr; e; e = e->next) {
        std::string s = mesh_kind_name(e->kind_3d);
        const int64_t n = e->geom->ngeoms > 1 ? e->geom->ngeoms : 1;
        for (int64_t i = 0; i < n; ++i) s += (i ? "," : " ") + std::to_string(e->geom[i].nverts);
        out.push_back(s);
    }
    return out;
}

// The record sets of the object's cache, in drawing order.
std::vector<const GDgeom*> mesh_cached_sets(const GDobject* o) {
    std::vector<const GDgeom*> out;
    const GDcache* block = o ? o->cache[GD_RENDERER_REC] : nullptr;
    for (const GDcache_entry* e = block ? block->head : nullptr; e; e = e->next)
        out.push_back(e->geom);
    return out;
}

std::vector<float> mesh_floats(const GDgeom_array& a, int64_t n) {
    if (!a.data) return {};
    const auto* f = static_cast<const float*>(a.data);
    return std::vector<float>(f, f + n);
}

std::string mesh_repeat(const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s;
}

void mesh_expect_floats(const std::vector<float>& got, const std::vector<float>& want,
                        const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}

// ---- fields ----

// A structured mesh of d0 x d1 (x d2) nodes at x = i, y = j, z = k + f(i) with whatever extra
// text the case needs (node data, cell sets).
std::string mesh_struct_field(int64_t d0, int64_t d1, int64_t d2, const std::string& extra,
                              double (*z)(int64_t) = nullptr) {
    std::ostringstream t;
    t << "Field_Struct f { ndim = " << (d2 > 0 ? 3 : 2) << "; dims = {" << d0 << ", " << d1;
    if (d2 > 0) t << ", " << d2;
    t << "}; nspace = 3; coordinates { values = {";
    const int64_t depth = d2 > 0 ? d2 : 1;
    bool first = true;
    for (int64_t k = 0; k < depth; ++k)
        for (int64_t j = 0; j < d1; ++j)
            for (int64_t i = 0; i < d0; ++i) {
                t << (first ? "" : ", ") << i << ", " << j << ", " << (k + (z ? z(i) : 0.0));
                first = false;
            }
    t << "}; }; " << extra << " };\n";
    return t.str();
}

std::string mesh_unif_field(int64_t d0, int64_t d1, const std::string& extra) {
    return "Field_Unif f { ndim = 2; dims = {" + std::to_string(d0) + ", " + std::to_string(d1) +
           "}; nspace = 2; points = {0, 0, " + std::to_string(d0 - 1) + ", " +
           std::to_string(d1 - 1) + "}; " + extra + " };\n";
}

// One node-data component of values (and what else the case adds, such as an id).
std::string mesh_node_data(const std::string& values, const std::string& more = "") {
    return "nnode_data = 1; node_data[0] { veclen = 1; values = {" + values + "}; " + more + " };";
}

// The nodes of a d0-wide mesh's strip between rows j and j + 1, in strip order.
std::vector<int64_t> mesh_strip_nodes(int64_t d0, int64_t j) {
    std::vector<int64_t> n;
    for (int64_t i = 0; i < d0; ++i) {
        n.push_back(j * d0 + i);
        n.push_back((j + 1) * d0 + i);
    }
    return n;
}

class MeshDraw : public view_test::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_EQ(GDconv_register_mesh(), 1);
        ASSERT_EQ(OMadd_named_func(mesh_test_colors, "mesh_test_colors"), 1);
    }

    // The view v on the recorder with camera cam (2D when camera_2d) showing object o of field
    // f, the modes (points, lines, surface, volume, bounds; 0 inherits) and the object's own
    // settings given.
    bool draw(const std::string& field, const std::string& modes = "0, 0, 0, 0, 0",
              const std::string& object = "", bool camera_2d = false,
              const std::string& modes_extra = "") {
        static int local = 0;
        return view("v", GD_RENDERER_REC) &&
               apply(field +
                     "group mesh_dm { func getColors = \"mesh_test_colors\"; ptr localPtr; };\n") &&
               OMset_ptr_val(obj("mesh_dm.localPtr"), &local, 0) == 1 &&
               apply("GDM.DefaultModes md { mode = {" + modes + "}; " + modes_extra +
                     " };\n"
                     "GDM.DefaultObject o { input => <-.f; modes => <-.md; dmap => <-.mesh_dm; " +
                     object + " };\n" + "GDM.DefaultCamera cam { " +
                     (camera_2d ? "type = 1; " : "") + "objects => {<-.o}; };\n" +
                     "v.cameras => {<-.cam};\n");
    }
    static GDobject* object() { return GDlocal<GDobject>(obj("o")); }

    // The lines of the recorder's log that the conversion caused (geometry and primitives).
    static std::vector<std::string> conversion_calls() {
        std::vector<std::string> out;
        std::istringstream in(GDrec_log(record("v")));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("geom_", 0) == 0 || l.rfind("prim_", 0) == 0 || l == "vol_free")
                out.push_back(l);
        return out;
    }
    static std::vector<std::string> prim_calls() {
        std::vector<std::string> out;
        for (const std::string& l : conversion_calls())
            if (l.rfind("prim_", 0) == 0) out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
};

// ---- what is drawn ----

struct MeshDrawCase {
    const char* what;
    std::string field;
    std::string modes;  // points, lines, surface, volume, bounds
    std::string object;
    std::vector<std::string> cached;  // mesh_cache_summary
};

std::vector<MeshDrawCase> mesh_draw_cases() {
    return {
        // The default modes draw surfaces only.
        {"a 2 x 2 mesh is one strip of four vertices",
         mesh_struct_field(2, 2, 0, ""),
         "0, 0, 0, 0, 0",
         "",
         {"polytri 4"}},
        // Lines: the rows from the bottom up, then the columns from the left.
        {"2 x 2 with lines: two row and two column lines",
         mesh_struct_field(2, 2, 0, ""),
         "0, 2, 0, 0, 0",
         "",
         {"polytri 4", "polyline 2", "polyline 2", "polyline 2", "polyline 2"}},
        // Points mode 2: the column lines draw their nodes too, each set cached a second time.
        {"points mode 2 draws the nodes with the columns",
         mesh_struct_field(2, 2, 0, ""),
         "2, 2, 1, 0, 0",
         "",
         {"polyline 2", "polyline 2", "polyline 2", "points 2", "polyline 2", "points 2"}},
        {"points mode 2 without lines",
         mesh_struct_field(3, 2, 0, ""),
         "2, 1, 1, 0, 0",
         "",
         {"points 2", "points 2", "points 2"}},
        // Points mode 3: point records beside the strips, every node once: the top strip gives
        // both its rows, every other strip its lower row.
        {"points mode 3 on two rows",
         mesh_struct_field(2, 2, 0, ""),
         "3, 0, 0, 0, 0",
         "",
         {"polytri 4", "points 4"}},
        {"points mode 3 on three rows",
         mesh_struct_field(3, 3, 0, ""),
         "3, 0, 0, 0, 0",
         "",
         {"polytri 6,6", "points 6,3"}},
        {"points mode 3 without surfaces",
         mesh_struct_field(3, 3, 0, ""),
         "3, 0, 1, 0, 0",
         "",
         {"points 6,3"}},
        // About surf_chunk vertices a set: 1000 / (2 x 10) = 50 strips of 20 vertices.
        {"sets of 50, 50, 50 and 49 strips",
         mesh_unif_field(10, 200, ""),
         "0, 0, 0, 0, 0",
         "surf_chunk = 1000;",
         {"polytri " + mesh_repeat("20", 50), "polytri " + mesh_repeat("20", 50),
          "polytri " + mesh_repeat("20", 50), "polytri " + mesh_repeat("20", 49)}},
        // 100 / (2 x 80) is 0: one strip a set.
        {"a set per strip when a strip is longer than surf_chunk",
         mesh_unif_field(80, 3, ""),
         "0, 0, 0, 0, 0",
         "surf_chunk = 100;",
         {"polytri 160", "polytri 160"}},
        // A 3D mesh on the strip path shows its first layer.
        {"the first layer of a 3D mesh",
         mesh_struct_field(2, 2, 2, ""),
         "0, 0, 0, 0, 0",
         "",
         {"polytri 4"}},
        // A single row is too small for the strip path: nothing is drawn.
        {"a single row is too small", mesh_struct_field(3, 1, 0, ""), "0, 2, 0, 0, 0", "", {}},
        {"all modes off", mesh_struct_field(2, 2, 0, ""), "1, 1, 1, 0, 1", "", {}},
        // The bounds mode 2 adds the bounding box.
        {"bounds", mesh_struct_field(2, 2, 0, ""), "0, 0, 0, 0, 2", "", {"polytri 4", "lines 24"}},
        // Strips through the whole coordinate array give the same records.
        {"strips from the whole array",
         mesh_struct_field(3, 3, 0, ""),
         "3, 2, 0, 0, 0",
         "surf_conv = 1;",
         {"polytri 6,6", "points 6,3", "polyline 3", "polyline 3", "polyline 3", "polyline 3",
          "polyline 3", "polyline 3"}},
    };
}

class MeshDrawCases : public MeshDraw, public ::testing::WithParamInterface<MeshDrawCase> {};

void PrintTo(const MeshDrawCase& c, std::ostream* os) {
    *os << c.what;
}

TEST_P(MeshDrawCases, CachesTheRecordsItDraws) {
    const MeshDrawCase& c = GetParam();
    ASSERT_TRUE(draw(c.field, c.modes, c.object));
    GDobject* o = object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(mesh_cache_summary(o), c.cached);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // The extents are the object's whatever was drawn.
    EXPECT_EQ(o->extents_valid, 1);
    // Unchanged, the next redraw replays what was cached: no conversion.
    if (c.cached.empty()) return;
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 1;"));
    for (const std::string& l : conversion_calls())
        EXPECT_EQ(l.rfind("geom_init", 0), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshDrawCases, ::testing::ValuesIn(mesh_draw_cases()),
                         [](const ::testing::TestParamInfo<MeshDrawCase>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// The strip of rows j and j + 1 alternates between the lower and the upper row; the sets run
// from the top strip down; the lines run along the rows and columns.
TEST_F(MeshDraw, StripsAlternateBetweenTheRowsFromTheTopDown) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0, ""), "0, 2, 0, 0, 0"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 7u);
    auto xyz = [](int64_t node) {
        return std::vector<float>{static_cast<float>(node % 3), static_cast<float>(node / 3), 0};
    };
    auto coords = [&](const std::vector<int64_t>& nodes) {
        std::vector<float> v;
        for (int64_t n : nodes)
            for (float c : xyz(n)) v.push_back(c);
        return v;
    };
    const GDgeom* strips = sets[0];
    ASSERT_EQ(strips->ngeoms, 2);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(strips[s].type, GD_PRIM_POLYTRI);
        EXPECT_EQ(strips[s].nspace, 3);
        EXPECT_EQ(strips[s].has_minmax, 1);
        EXPECT_EQ(std::vector<float>(strips[s].vert_max, strips[s].vert_max + 3),
                  (std::vector<float>{2, 2, 0}));
    }
    EXPECT_EQ(mesh_floats(strips[0].verts, 18), coords(mesh_strip_nodes(3, 1)));
    EXPECT_EQ(mesh_floats(strips[1].verts, 18), coords(mesh_strip_nodes(3, 0)));
    // Rows 0, 1, 2, then columns 0, 1, 2.
    const std::vector<std::vector<int64_t>> lines = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8},
                                                     {0, 3, 6}, {1, 4, 7}, {2, 5, 8}};
    for (size_t l = 0; l < lines.size(); ++l) {
        const GDgeom* g = sets[1 + l];
        EXPECT_EQ(g->type, GD_PRIM_POLYLINE) << l;
        EXPECT_EQ(mesh_floats(g->verts, 9), coords(lines[l])) << l;
    }
    // The name of the object in the first record of each set.
    EXPECT_STREQ(strips->name, object()->name);
}

// A 3D mesh on the strip path shows the nodes of its first layer (k = 0, here z = 0), read
// row by row or from the whole coordinate array.
TEST_F(MeshDraw, A3DMeshShowsItsFirstLayer) {
    for (const char* conv : {"surf_conv = 0;", "surf_conv = 1;"}) {
        SCOPED_TRACE(conv);
        ASSERT_TRUE(draw(mesh_struct_field(3, 2, 4, ""), "0, 2, 0, 0, 0", conv));
        const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
        ASSERT_EQ(sets.size(), 6u);  // the strip, two rows, three columns
        const std::vector<float> strip = mesh_floats(sets[0]->verts, 18);
        std::vector<float> want;
        for (int64_t n : mesh_strip_nodes(3, 0))
            for (float c : {static_cast<float>(n % 3), static_cast<float>(n / 3), 0.0f})
                want.push_back(c);
        EXPECT_EQ(strip, want);
        for (const GDgeom* g : sets)
            for (int64_t v = 0; v < g->nverts; ++v)
                EXPECT_EQ(static_cast<const float*>(g->verts.data)[3 * v + 2], 0.0f);
        ASSERT_TRUE(apply("-o; -cam; -md; -f; -mesh_dm; -v; -v_handle;"));
    }
}

// New values: the object's cache is dropped and the mesh converted again with them.
TEST_F(MeshDraw, NewValuesAreConvertedAgain) {
    ASSERT_TRUE(draw(mesh_struct_field(2, 2, 0, mesh_node_data("1.5, 2.5, 3.5, 4.5"))));
    ASSERT_TRUE(apply("f.node_data[0].values = {5.5, 6.5, 7.5, 8.5};"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 1u);
    mesh_expect_floats(mesh_floats(sets[0]->colors, 12), mesh_value_colors({5.5, 7.5, 6.5, 8.5}),
                       "strip");
}

// The source record is prepared for the renderer and released after the draw, the renderer is
// asked once for its array format, and each set is built before it is drawn.
TEST_F(MeshDraw, EachSetIsBuiltThenDrawnAndTheSourceReleased) {
    ASSERT_TRUE(draw(mesh_struct_field(2, 2, 0, "")));
    const std::vector<std::string> want = {
        "geom_init kind 0 records 1 verts 0 cells 0 nspace 0 colors no normals no",
        "geom_format",
        "geom_init kind 0 records 1 verts 0 cells 0 nspace 0 colors no normals no",
        "geom_build kind 3 records 1 verts 4 cells 0 nspace 3 colors no normals yes first 0 0 0 0 "
        "1 0 sum 4",
        "prim_3d_polytri kind 3 records 1 verts 4 cells 0 nspace 3 colors no normals yes first 0 0 "
        "0 0 1 0 sum 4",
        "geom_free",
        "vol_free",
    };
    EXPECT_EQ(conversion_calls(), want) << GDrec_log(record("v"));
}

TEST_F(MeshDraw, TwoDCamerasAndObjectsDrawnInTwoDUseTheTwoDOperations) {
    ASSERT_TRUE(draw(mesh_struct_field(2, 2, 0, ""), "0, 2, 0, 0, 0", "", true));
    EXPECT_EQ(prim_calls(),
              (std::vector<std::string>{"prim_2d_polytri", "prim_2d_polyline", "prim_2d_polyline",
                                        "prim_2d_polyline", "prim_2d_polyline"}));
}

TEST_F(MeshDraw, AnObjectThatIsNotCachedFreesWhatItDrew) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0, mesh_node_data("1, 2, 3, 4, 5, 6, 7, 8, 9")),
                     "3, 2, 0, 0, 0", "cached = 0;"));
    EXPECT_EQ(mesh_cache_summary(object()), std::vector<std::string>{});
    EXPECT_EQ(prim_calls().size(), 8u);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// ---- normals ----

double mesh_parabola(int64_t i) {
    return static_cast<double>(i * i);
}

// The normals of the first strip's first two vertices.
std::vector<float> mesh_first_normals(const GDobject* o) {
    const std::vector<const GDgeom*> sets = mesh_cached_sets(o);
    if (sets.empty()) return {};
    for (int64_t s = 0; s < sets[0]->ngeoms; ++s)
        if (!sets[0][s].normals.data) return {};
    return mesh_floats(sets[0]->normals, 6);
}

// Uniform and rectilinear meshes are planar: (0, 0, 1) everywhere, whatever the normals mode.
TEST_F(MeshDraw, NormalsOfPlanarMeshesPointUp) {
    ASSERT_TRUE(draw(mesh_unif_field(3, 3, ""), "0, 0, 0, 0, 0", "", false, "normals = 1;"));
    mesh_expect_floats(mesh_first_normals(object()), {0, 0, 1, 0, 0, 1}, "uniform");
}

// z = x^2: the first strip is the top one, between rows 1 and 2; at node (0, 1) the normal is
// (-1, 0, 1) / sqrt 2, and at (0, 2), on the top edge, the same.
TEST_F(MeshDraw, NormalsOfIrregularMeshesFollowTheSurfaceInNormalsMode2) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0, "", mesh_parabola)));
    const float h = std::sqrt(0.5f);
    mesh_expect_floats(mesh_first_normals(object()), {-h, 0, h, -h, 0, h}, "z = x^2");
}

TEST_F(MeshDraw, NoNormalsAreMadeOutsideNormalsMode2) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0, "", mesh_parabola), "0, 0, 0, 0, 0", "", false,
                     "normals = 1;"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->normals.data, nullptr);
}

// Node normals (id 666) are gathered as they are.
TEST_F(MeshDraw, TheFieldsOwnNormalsAreTaken) {
    std::string normals;
    for (int n = 0; n < 4; ++n)
        normals += std::string(n ? ", " : "") + "0, " + std::to_string(n) + ", 1";
    ASSERT_TRUE(draw(mesh_struct_field(2, 2, 0,
                                       "nnode_data = 1; node_data[0] { veclen = 3; id = 666; "
                                       "values = {" +
                                           normals + "}; };")));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(mesh_floats(sets[0]->normals, 12),
              (std::vector<float>{0, 0, 1, 0, 2, 1, 0, 1, 1, 0, 3, 1}));
}

// ---- colours ----

TEST_F(MeshDraw, DataValuesAreColouredThroughTheDatamapAndKeptInTheRecords) {
    ASSERT_TRUE(
        draw(mesh_struct_field(2, 2, 0, mesh_node_data("1.5, 2.5, 3.5, 4.5")), "0, 2, 0, 0, 0"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 5u);
    // Strip order: nodes 0, 2, 1, 3.
    mesh_expect_floats(mesh_floats(sets[0]->colors, 12), mesh_value_colors({1.5, 3.5, 2.5, 4.5}),
                       "strip");
    ASSERT_NE(sets[0]->data.data, nullptr);
    EXPECT_EQ(sets[0]->data_size, GDtype_size(sets[0]->data_type));
    // Row 1 and column 1.
    mesh_expect_floats(mesh_floats(sets[2]->colors, 6), mesh_value_colors({3.5, 4.5}), "row 1");
    mesh_expect_floats(mesh_floats(sets[4]->colors, 6), mesh_value_colors({2.5, 4.5}), "column 1");
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Packed colours (id 669, alpha first) colour strips and lines; points take the values'
// colours instead, and here there are none.
TEST_F(MeshDraw, PackedColoursColourStripsAndLinesButNotPoints) {
    ASSERT_TRUE(draw(mesh_struct_field(2, 2, 0,
                                       "nnode_data = 1; node_data[0] { veclen = 4; id = 669; "
                                       "values = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, "
                                       "255, 51, 102, 153}; };"),
                     "3, 2, 0, 0, 0"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(mesh_cache_summary(object()),
              (std::vector<std::string>{"polytri 4", "points 4", "polyline 2", "polyline 2",
                                        "polyline 2", "polyline 2"}));
    // Strip order: nodes 0, 2, 1, 3.
    mesh_expect_floats(mesh_floats(sets[0]->colors, 12),
                       {1, 0, 0, 0, 0, 1, 0, 1, 0, 0.2f, 0.4f, 0.6f}, "strip");
    EXPECT_EQ(sets[1]->colors.data, nullptr);
    mesh_expect_floats(mesh_floats(sets[2]->colors, 6), {1, 0, 0, 0, 1, 0}, "row 0");
}

// A cell set's values colour each cell's two triangles, and each line segment takes the cell
// beside it: row j the cells of row min(j, rows - 2), column i those of column min(i, columns - 2).
TEST_F(MeshDraw, CellValuesColourTrianglesAndLineSegments) {
    // 3 x 3 nodes, 2 x 2 cells with values 10, 20 (bottom row), 30, 40.
    ASSERT_TRUE(
        draw(mesh_struct_field(3, 3, 0,
                               "ncell_sets = 1; cell_set[0] { ncells = 4; ncell_data = 1; "
                               "cell_data[0] { veclen = 1; values = {10, 20, 30, 40}; }; };"),
             "0, 2, 0, 0, 0"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 7u);
    // The top strip (cells 30, 40), then the bottom one (10, 20): each cell twice.
    mesh_expect_floats(mesh_floats(sets[0][0].cell_colors, 12), mesh_value_colors({30, 30, 40, 40}),
                       "top strip");
    mesh_expect_floats(mesh_floats(sets[0][1].cell_colors, 12), mesh_value_colors({10, 10, 20, 20}),
                       "bottom strip");
    const std::vector<std::vector<double>> segments = {
        {10, 20}, {30, 40}, {30, 40},  // rows 0, 1, 2
        {10, 30}, {20, 40}, {20, 40},  // columns 0, 1, 2
    };
    for (size_t l = 0; l < segments.size(); ++l) {
        const GDgeom* g = sets[1 + l];
        EXPECT_EQ(g->cell_per_segment, 1) << l;
        mesh_expect_floats(mesh_floats(g->cell_colors, 6), mesh_value_colors(segments[l]),
                           "line " + std::to_string(l));
    }
}

// ---- nulls ----

TEST_F(MeshDraw, NullNodesSplitLinesAndLeaveTheirStripPairsOut) {
    // 4 x 2 nodes; node 5 (i = 1, j = 1) is null.
    ASSERT_TRUE(draw(
        mesh_struct_field(
            4, 2, 0, mesh_node_data("1, 2, 3, 4, 5, 9, 7, 8", "null_flag = 1; null_value = 9;")),
        "0, 2, 0, 0, 0"));
    const std::vector<std::string> got = mesh_cache_summary(object());
    ASSERT_FALSE(got.empty());
    // Row 1 splits around node 5 into the runs (4) and (6, 7); column 1 has no run of two.
    const std::vector<std::string> lines(got.begin() + 1, got.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"polyline 4", "polyline 1,2", "polyline 2",
                                               "polyline 1", "polyline 2", "polyline 2"}));
    // No vertex of the strip is the null node.
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    const GDgeom* strip = sets[0];
    const auto* v = static_cast<const float*>(strip->verts.data);
    for (int64_t i = 0; i < strip->nverts; ++i)
        EXPECT_FALSE(v[3 * i] == 1 && v[3 * i + 1] == 1) << "vertex " << i;
}

// A strip with no pair left adds no record to its set, and a set with none left is not drawn.
TEST_F(MeshDraw, AStripWithNoPairLeftIsNotDrawn) {
    struct Case {
        const char* what;
        int64_t rows;
        std::string values;  // the top row null
        std::vector<std::string> cached;
    } cases[] = {
        {"three rows",
         3,
         "1, 2, 3, 4, 9, 9",
         {"polytri 4", "polyline 2", "polyline 2", "polyline 2", "polyline 2"}},
        {"two rows", 2, "1, 2, 9, 9", {"polyline 2", "polyline 1", "polyline 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            draw(mesh_struct_field(2, c.rows, 0,
                                   mesh_node_data(c.values, "null_flag = 1; null_value = 9;")),
                 "0, 2, 0, 0, 0"));
        EXPECT_EQ(mesh_cache_summary(object()), c.cached);
        ASSERT_TRUE(apply("-o; -cam; -md; -f; -mesh_dm; -v; -v_handle;"));
    }
}

// Null cells bridge the strip over them with degenerate triangles, which adds pairs to the
// row: the triangles still take the colours of the cells under them, and none is read beyond
// the row's cells (here the last of the mesh).
TEST_F(MeshDraw, NullCellsAreBridgedAndTheTrianglesKeepTheirCellsColours) {
    // 6 x 2 nodes: one row of five cells with the values 1, null, 3, null, 5.
    ASSERT_TRUE(draw(mesh_struct_field(6, 2, 0,
                                       "ncell_sets = 1; cell_set[0] { ncells = 5; ncell_data = 1; "
                                       "cell_data[0] { veclen = 1; values = {1, 9, 3, 9, 5}; "
                                       "null_flag = 1; null_value = 9; }; };"),
                     "0, 2, 0, 0, 0"));
    EXPECT_EQ(mesh_cache_summary(object()),
              (std::vector<std::string>{"polytri 16", "polyline 2,2,2", "polyline 2,2,2",
                                        "polyline 2", "polyline 2", "polyline 2", "polyline 2"}));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_FALSE(sets.empty());
    mesh_expect_floats(mesh_floats(sets[0]->cell_colors, 42),
                       mesh_value_colors({1, 1, 9, 9, 9, 9, 3, 3, 9, 9, 9, 9, 5, 5}), "strip");
}

// ---- images and volumes ----

// Under a 2D camera a uniform mesh with values or colours is one image; without them, with
// null values, or for a renderer that takes no images (number 7), it is drawn as strips.
TEST_F(MeshDraw, AUniformMeshUnderA2DCameraIsAnImageWhenItHasSomethingToColour) {
    struct Case {
        const char* what;
        std::string data;
        std::string object;
        std::vector<std::string> prims;
        std::vector<std::string> told;
    } cases[] = {
        {"values", mesh_node_data("1, 2, 3, 4, 5, 6"), "", {"prim_2d_image"}, {}},
        {"nothing to colour", "", "", {"prim_2d_polytri"}, {}},
        {"null values",
         mesh_node_data("1, 2, 3, 4, 5, 6", "null_flag = 1; null_value = 9;"),
         "",
         {"prim_2d_polytri"},
         {}},
        {"interpolation 6",
         mesh_node_data("1, 2, 3, 4, 5, 6"),
         "interp_type = 6;",
         {"prim_2d_image"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(draw(mesh_unif_field(3, 2, c.data), "0, 0, 0, 0, 0", c.object, true));
        EXPECT_EQ(prim_calls(), c.prims);
        EXPECT_EQ(reports(), c.told);
        ASSERT_TRUE(apply("-o; -cam; -md; -f; -mesh_dm; -v; -v_handle;"));
    }
}

// Pixel-replicating interpolation (5 to 7) gives a single row of nodes a row of pixels; with
// the others it is too small to show. An interpolation type beyond 7 (which the object's own
// update refuses) is reported, and nothing drawn.
TEST_F(MeshDraw, ASingleRowIsAnImageOnlyWithPixelReplication) {
    ASSERT_TRUE(draw(mesh_unif_field(3, 1, mesh_node_data("1, 2, 3")), "0, 0, 0, 0, 0",
                     "interp_type = 5; cached = 0;", true));
    EXPECT_EQ(prim_calls(), std::vector<std::string>{"prim_2d_image"});
    GDobject* o = object();
    ASSERT_NE(o, nullptr);
    GDstate* state = record("v")->state;
    struct Case {
        int interp;
        std::vector<std::string> prims;
        std::vector<std::string> told;
    } cases[] = {
        {7, {"prim_2d_image"}, {}},
        {4, {}, {}},
        {0, {}, {}},
        {8, {}, {"draw_mesh: Unknown image interpolation type"}},
        {-1, {}, {"draw_mesh: Unknown image interpolation type"}},
    };
    for (const Case& c : cases) {
        o->interp_type = c.interp;
        GDrec_clear(record("v"));
        GDdraw_mesh_unif(o, state);
        EXPECT_EQ(prim_calls(), c.prims) << c.interp;
        EXPECT_EQ(reports(), c.told) << c.interp;
    }
}

TEST_F(MeshDraw, ARendererThatTakesNoImagesGetsStrips) {
    ASSERT_TRUE(draw(mesh_unif_field(3, 2, mesh_node_data("1, 2, 3, 4, 5, 6")), "0, 0, 0, 0, 0",
                     "cached = 0;", true));
    EXPECT_EQ(prim_calls(), std::vector<std::string>{"prim_2d_image"});
    GDview* v = record("v");
    GDrec_clear(v);
    const int renderer = v->renderer;
    v->renderer = GD_RENDERER_VRML;
    GDdraw_mesh_unif(object(), v->state);
    v->renderer = renderer;
    EXPECT_EQ(prim_calls(), std::vector<std::string>{"prim_2d_polytri"});
}

// A one-dimensional mesh is a curve: drawn as one line whenever surfaces or lines are on, its
// nodes as points when the points mode is on, on either path and under either camera.
TEST_F(MeshDraw, AOneDimensionalMeshIsDrawnAsALine) {
    const std::string curve =
        "Field_Struct f { ndim = 1; dims = {3}; nspace = 3;"
        " coordinates { values = {0,0,0, 1,1,0, 2,0,0}; }; };\n";
    const std::string unif = "Field_Unif f { ndim = 1; dims = {4}; nspace = 1; points = {0, 3}; " +
                             mesh_node_data("1, 2, 3, 4") + " };\n";
    struct Case {
        const char* name;
        std::string field;
        const char* modes;
        const char* object;
        bool camera_2d;
        std::vector<std::string> cached;
    } cases[] = {
        {"default_modes", curve, "0, 0, 0, 0, 0", "", false, {"polyline 3"}},
        {"lines_only", curve, "0, 2, 1, 0, 0", "", false, {"polyline 3"}},
        {"points_only", curve, "2, 1, 1, 0, 0", "", false, {"points 3"}},
        {"lines_and_points", curve, "2, 2, 1, 0, 0", "", false, {"polyline 3", "points 3"}},
        {"all_off", curve, "1, 1, 1, 0, 0", "", false, {}},
        {"whole_array", curve, "0, 0, 0, 0, 0", "surf_conv = 1;", false, {"polyline 3"}},
        {"uniform_under_a_2d_camera", unif, "0, 0, 0, 0, 0", "", true, {"polyline 4"}},
        {"uniform_under_a_3d_camera", unif, "0, 0, 0, 0, 0", "", false, {"polyline 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(draw(c.field, c.modes, c.object, c.camera_2d));
        EXPECT_EQ(mesh_cache_summary(object()), c.cached);
        EXPECT_EQ(reports(), std::vector<std::string>{});
        if (!c.cached.empty()) {
            const GDgeom* g = mesh_cached_sets(object())[0];
            const int64_t n = g->nverts;
            const int ns = g->nspace;
            const std::vector<float> xyz = mesh_floats(g->verts, ns * n);
            ASSERT_EQ(xyz.size(), static_cast<size_t>(ns * n));
            // The nodes in order along x.
            for (int64_t k = 0; k < n; ++k) EXPECT_FLOAT_EQ(xyz[ns * k], static_cast<float>(k));
        }
        ASSERT_TRUE(apply("-o; -cam; -md; -f; -mesh_dm; -v; -v_handle;"));
    }
}

// The segments of a curve take the values of their cells; cell data of too few cells is left
// out, as it would be read beyond its end.
TEST_F(MeshDraw, TheSegmentsOfACurveTakeTheirCellsColours) {
    const std::string curve =
        "Field_Struct f { ndim = 1; dims = {3}; nspace = 3;"
        " coordinates { values = {0,0,0, 1,1,0, 2,0,0}; };";
    ASSERT_TRUE(draw(curve + " ncell_sets = 1; cell_set[0] { ncells = 2; ncell_data = 1; "
                             "cell_data[0] { veclen = 1; values = {10, 20}; }; }; };\n"));
    std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->cell_per_segment, 1);
    mesh_expect_floats(mesh_floats(sets[0]->cell_colors, 6), mesh_value_colors({10, 20}),
                       "segments");
    EXPECT_EQ(reports(), std::vector<std::string>{});
    ASSERT_TRUE(apply("-o; -cam; -md; -f; -mesh_dm; -v; -v_handle;"));

    ASSERT_TRUE(draw(curve + " ncell_sets = 1; cell_set[0] { ncells = 1; ncell_data = 1; "
                             "cell_data[0] { veclen = 1; values = {10}; }; }; };\n"));
    sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->cell_colors.data, nullptr);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDdraw_mesh: The cell data covers 1 cells where the mesh has 2: "
                             "drawn without it"}));
}

// ---- faults mended ----

TEST_F(MeshDraw, DimsThatDoNotMakeTheNodeCountAreReportedAndNothingIsDrawn) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0, "") + "f.nnodes = 6;\n"));
    EXPECT_EQ(mesh_cache_summary(object()), std::vector<std::string>{});
    EXPECT_EQ(prim_calls(), std::vector<std::string>{});
    EXPECT_EQ(reports(),
              (std::vector<std::string>{
                  "GDdraw_mesh: The mesh's dims do not match its 6 nodes (2 dimensions)"}));
}

TEST_F(MeshDraw, CellDataOfTooFewCellsIsReportedAndLeftOut) {
    ASSERT_TRUE(draw(mesh_struct_field(3, 3, 0,
                                       "ncell_sets = 1; cell_set[0] { ncells = 2; ncell_data = 1; "
                                       "cell_data[0] { veclen = 1; values = {10, 20}; }; };"),
                     "0, 2, 0, 0, 0"));
    const std::vector<const GDgeom*> sets = mesh_cached_sets(object());
    ASSERT_EQ(sets.size(), 7u);
    for (const GDgeom* g : sets) EXPECT_EQ(g->cell_colors.data, nullptr);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "GDdraw_mesh: The cell data covers 2 cells where the mesh has 4: "
                             "drawn without it"}));
}

// A structured field needs no cell set: one without is drawn (without cell data).
TEST_F(MeshDraw, AFieldWithoutCellSetsIsDrawn) {
    ASSERT_TRUE(draw(mesh_unif_field(2, 2, "")));
    EXPECT_EQ(mesh_cache_summary(object()), std::vector<std::string>{"polytri 4"});
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// ---- too big for the cache ----

// 300 x 300 nodes need 3 MB of strips, more than the object's 1 MB.
const std::string kMeshTooBig =
    "o: Field is too big (3 MB) to be put into GDobject's cache (1 MB). ";
const std::string kMeshConsider =
    " Consider increasing the cache size or reducing the field's complexity.";

TEST_F(MeshDraw, AnObjectTooBigForItsCacheShowsItsBounds) {
    env_.unset("XP_OLD_CACHE_OVERFLOW");
    ASSERT_TRUE(
        draw(mesh_unif_field(300, 300, ""), "0, 0, 0, 0, 0", "cache_size = 1; name = \"o\";"));
    EXPECT_EQ(mesh_cache_summary(object()), std::vector<std::string>{"lines 24"});
    EXPECT_EQ(reports(),
              std::vector<std::string>{kMeshTooBig + "Drawing the bounds only." + kMeshConsider});
    // A new datamap draws the bounds again, without a word.
    object()->cache_inval |= GD_CACHE_DMAP;
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 1;"));
    EXPECT_EQ(prim_calls(), std::vector<std::string>{"prim_3d_lines"});
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(MeshDraw, AnObjectTooBigForItsCacheIsDrawnUncachedWhereTheEnvironmentAsks) {
    env_.set("XP_OLD_CACHE_OVERFLOW", "1");
    ASSERT_TRUE(
        draw(mesh_unif_field(300, 300, ""), "0, 0, 0, 0, 0", "cache_size = 1; name = \"o\";"));
    EXPECT_EQ(mesh_cache_summary(object()), std::vector<std::string>{});
    // 299 strips, 10000 / 600 = 16 a set: 19 sets.
    EXPECT_EQ(prim_calls(), std::vector<std::string>(19, "prim_3d_polytri"));
    EXPECT_EQ(object()->cached, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{kMeshTooBig + "Disabling cache automatically." +
                                                  kMeshConsider});
    // The next redraw is uncached again, without a word.
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("v.refresh = 1;"));
    EXPECT_EQ(prim_calls().size(), 19u);
    EXPECT_EQ(object()->cached, 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Also a draw that ends early (every mode off) gives "cached" back.
    GDrec_clear(record("v"));
    ASSERT_TRUE(apply("md.mode = {1, 1, 1, 1, 1};"));
    EXPECT_EQ(prim_calls(), std::vector<std::string>{});
    EXPECT_EQ(object()->cached, 1);
}

}  // namespace
