// Field creation and mesh geometry: every mesh kind built from V text and through the field
// calls reads back the same sizes and coordinates; generated coordinates of uniform and
// rectilinear grids; extents, transforms, sub-blocks, link types and clean failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_internal.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Checks meshes made from V text or through field calls by comparing what the getters return with
// hand-computed numbers or with blocks cut from a full array. Three things are shared: the object
// tree, the cache of generated coordinates and the count of live array blocks. The cache holds
// references of its own, so it is dropped before the baseline count and again before the final
// one. Tests that loop over several texts repeat the reset, cache drop and loading of definitions
// in each round, because the rounds reuse the same object names.
class FldMesh : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A block still cached from an earlier test would be part of the baseline and make the
        // comparison in TearDown wrong.
        fld::drop_coord_cache();
        blocks_ = ARRtest_live_blocks();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    }
    // Every array a call handed out was given back: nothing outlives the objects.
    void TearDown() override {
        // Generated coordinates stay referenced by the cache after their readers and their mesh
        // are done with them, so without this they would count as not given back.
        fld::drop_coord_cache();
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks_);
    }

    // Parses V text into the instances and returns the object it names.
    OMobj_id parse(const std::string& text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 1);
    }

    int64_t blocks_ = 0;
};

// Copies the coordinates and releases the array at once, so callers need not track a reference. An
// empty vector means that the call did not return 1, whether through failure or for lack of
// coordinates.
std::vector<float> coords(OMobj_id field) {
    float* p = nullptr;
    int64_t n = 0;
    if (FLDget_coord(field, &p, &n, 0) != 1) return {};
    std::vector<float> v(p, p + n);
    ARRfree(p);
    return v;
}

// An unstructured mesh gives an empty vector, which is also how MeshCase writes its expected
// dimensions, so both kinds go through the same comparison.
std::vector<int64_t> dims_of(OMobj_id field) {
    int64_t* d = nullptr;
    int n = 0;
    if (FLDget_dims(field, &d, &n) != 1) return {};
    std::vector<int64_t> v(d, d + n);
    ARRfree(d);
    return v;
}

// ---- every mesh kind from V text and from calls ----

struct MeshCase {
    const char* label;
    const char* v_text;  // declares an object named "m"
    // Makes the same mesh through calls. The object is named "c", so it can live beside the "m" of
    // the text.
    std::function<OMobj_id()> build;
    int64_t nnodes;
    int nspace;
    std::vector<int64_t> dims;  // empty: unstructured
    int grid_type;              // -1: none
    // One tuple of nspace numbers per node, with the first grid axis running fastest.
    std::vector<float> coords;
};

OMobj_id make(const char* types, const char* name) {
    return FLDcreate(OMinst_obj, types, name);
}

// In each case the text and the build function must describe one and the same mesh, since both are
// checked against a single set of expected numbers. A change to one needs the same change in the
// other.
std::vector<MeshCase> mesh_cases() {
    std::vector<MeshCase> cases;
    cases.push_back({"uniform 2-D",
                     "Field_Unif m { nspace = 2; ndim = 2; dims = {3, 2}; "
                     "points = {0, 0, 2, 1}; };",
                     [] {
                         // The two points are opposite corners, (0, 0) and (2, 1). With 3 nodes
                         // along x the step is (2 - 0) / (3 - 1) = 1, and with 2 along y it is 1
                         // as well, which gives the 6 nodes listed.
                         OMobj_id f = make("Mesh_Unif Node_Data", "c");
                         FLDset_nspace(f, 2);
                         FLDset_ndim(f, 2);
                         int64_t d[2] = {3, 2};
                         // ndim has to be set before this, as it tells how many entries of d are
                         // read; without it the call is refused.
                         FLDset_dims(f, d);
                         float p[4] = {0, 0, 2, 1};
                         // The size counts floats, not points: 2 points times 2 coordinates. Mode
                         // 0 copies, so the local array may go out of scope.
                         FLDset_points(f, p, 4, 0);
                         return f;
                     },
                     6,
                     2,
                     {3, 2},
                     FLD_GRID_UNIF,
                     {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1}});
    // A flat grid in space: the third coordinate is the lower corner's.
    cases.push_back({"uniform 2-D in 3-space",
                     "Field_Unif m { nspace = 3; ndim = 2; dims = {2, 2}; "
                     "points = {1, 1, 5, 3, 2, 9}; };",
                     [] {
                         // The corners are (1, 1, 5) and (3, 2, 9). The grid has only x and y
                         // axes, so z stays 5 for the four nodes and the 9 has no effect.
                         OMobj_id f = make("Mesh_Unif Node_Data", "c");
                         FLDset_nspace(f, 3);
                         FLDset_ndim(f, 2);
                         int64_t d[2] = {2, 2};
                         FLDset_dims(f, d);
                         float p[6] = {1, 1, 5, 3, 2, 9};
                         FLDset_points(f, p, 6, 0);
                         return f;
                     },
                     4,
                     3,
                     {2, 2},
                     FLD_GRID_UNIF,
                     {1, 1, 5, 3, 1, 5, 1, 2, 5, 3, 2, 5}});
    // Grid lines of each axis in their own component; the other components are not read.
    cases.push_back({"rectilinear 2-D",
                     "Field_Rect m { nspace = 2; ndim = 2; dims = {2, 3}; "
                     "points = {0, 9, 5, 9, 9, 1, 9, 2, 9, 4}; };",
                     [] {
                         OMobj_id f = make("Mesh_Rect Node_Data", "c");
                         FLDset_nspace(f, 2);
                         FLDset_ndim(f, 2);
                         int64_t d[2] = {2, 3};
                         FLDset_dims(f, d);
                         float p[10] = {0, 9, 5, 9, 9, 1, 9, 2, 9, 4};
                         FLDset_points(f, p, 10, 0);
                         return f;
                     },
                     6,
                     2,
                     {2, 3},
                     FLD_GRID_RECT,
                     {0, 1, 5, 1, 0, 2, 5, 2, 0, 4, 5, 4}});
    cases.push_back({"rectilinear 3-D",
                     "Field_Rect m { nspace = 3; ndim = 3; dims = {2, 1, 2}; "
                     "points = {0, 7, 8, 1, 7, 8, 7, 3, 8, 7, 8, 10, 7, 8, 20}; };",
                     [] {
                         OMobj_id f = make("Mesh_Rect Node_Data", "c");
                         FLDset_nspace(f, 3);
                         FLDset_ndim(f, 3);
                         int64_t d[3] = {2, 1, 2};
                         FLDset_dims(f, d);
                         float p[15] = {0, 7, 8, 1, 7, 8, 7, 3, 8, 7, 8, 10, 7, 8, 20};
                         FLDset_points(f, p, 15, 0);
                         return f;
                     },
                     4,
                     3,
                     {2, 1, 2},
                     FLD_GRID_RECT,
                     {0, 3, 10, 1, 3, 10, 0, 3, 20, 1, 3, 20}});
    // Axes the grid does not have take the first point's coordinates.
    cases.push_back({"rectilinear 1-D in 3-space",
                     "Field_Rect m { nspace = 3; ndim = 1; dims = {3}; "
                     "points = {0, 4, 6, 2, 8, 8, 5, 8, 8}; };",
                     [] {
                         // Only x has grid lines: 0, 2 and 5. The first point also gives y = 4 and
                         // z = 6 for the whole row, and the 8s of the later points are ignored.
                         OMobj_id f = make("Mesh_Rect Node_Data", "c");
                         FLDset_nspace(f, 3);
                         FLDset_ndim(f, 1);
                         int64_t d[1] = {3};
                         FLDset_dims(f, d);
                         float p[9] = {0, 4, 6, 2, 8, 8, 5, 8, 8};
                         FLDset_points(f, p, 9, 0);
                         return f;
                     },
                     3,
                     3,
                     {3},
                     FLD_GRID_RECT,
                     {0, 4, 6, 2, 4, 6, 5, 4, 6}});
    cases.push_back({"structured",
                     "Field_Struct m { nspace = 2; ndim = 2; dims = {2, 2}; "
                     "coordinates { values = {0, 0, 1, 0.5, 0, 2, 1.5, 2.5}; }; };",
                     [] {
                         // This kind stores its coordinates, so there are no points to expand and
                         // the 8 floats must come back as they went in.
                         OMobj_id f = make("Mesh_Struct Node_Data", "c");
                         FLDset_nspace(f, 2);
                         FLDset_ndim(f, 2);
                         int64_t d[2] = {2, 2};
                         FLDset_dims(f, d);
                         float c[8] = {0, 0, 1, 0.5f, 0, 2, 1.5f, 2.5f};
                         FLDset_coord(f, c, 8, 0);
                         return f;
                     },
                     4,
                     2,
                     {2, 2},
                     FLD_GRID_STRUCT,
                     {0, 0, 1, 0.5f, 0, 2, 1.5f, 2.5f}});
    cases.push_back({"cell sets",
                     "Field m { nnodes = 3; nspace = 3; "
                     "coordinates { values = {0, 0, 0, 1, 0, 0, 0, 1, 0}; }; };",
                     [] {
                         // With no dimensions to derive it from, the node count is set directly.
                         OMobj_id f = make("Mesh Node_Data", "c");
                         FLDset_nnodes(f, 3);
                         FLDset_nspace(f, 3);
                         float c[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
                         FLDset_coord(f, c, 9, 0);
                         return f;
                     },
                     3,
                     3,
                     {},
                     -1,
                     {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    return cases;
}

TEST_F(FldMesh, EveryMeshKindReadsBackTheSameFromVTextAndFromCalls) {
    for (const MeshCase& c : mesh_cases()) {
        SCOPED_TRACE(c.label);
        // The names "m" and "c" are used again by the next case, so each one starts from an empty
        // object tree.
        OMtest_reset();
        fld::drop_coord_cache();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id from_v = parse(c.v_text, "m");
        ASSERT_FALSE(OMis_null_obj(from_v));
        OMobj_id from_calls = c.build();
        ASSERT_FALSE(OMis_null_obj(from_calls));
        for (OMobj_id f : {from_v, from_calls}) {
            int64_t nn = -1;
            int ns = -1;
            ASSERT_EQ(FLDget_nnodes(f, &nn), 1);
            EXPECT_EQ(nn, c.nnodes);
            ASSERT_EQ(FLDget_nspace(f, &ns), 1);
            EXPECT_EQ(ns, c.nspace);
            EXPECT_EQ(dims_of(f), c.dims);
            int gt = -1;
            if (c.grid_type < 0) {
                // Unstructured: no dims, no grid type, no ndim.
                int64_t* d = nullptr;
                int nd = 0;
                // The three queries only have to give something other than 1; whether that is 0 or
                // a negative result is left open here.
                EXPECT_NE(FLDget_dims(f, &d, &nd), 1);
                EXPECT_NE(FLDget_grid_type(f, &gt), 1);
                EXPECT_NE(FLDget_ndim(f, &nd), 1);
            } else {
                ASSERT_EQ(FLDget_grid_type(f, &gt), 1);
                EXPECT_EQ(gt, c.grid_type);
                int nd = 0;
                ASSERT_EQ(FLDget_ndim(f, &nd), 1);
                EXPECT_EQ(nd, static_cast<int>(c.dims.size()));
            }
            // Exact comparison works because the chosen corners, steps and stored values can all
            // be held exactly in a float.
            EXPECT_EQ(coords(f), c.coords);
        }
    }
}

// ---- link types ----

TEST_F(FldMesh, LinksOfEachFieldTypeAcceptTheRightMeshKinds) {
    // Only the parse matters here; the returned object is not used, because the loop looks up both
    // sides by name.
    parse(
        "Field_Unif u; Field_Rect r; Field_Struct s; Field c; Mesh bare;"
        "Field_Unif &l_unif; Field_Rect &l_rect; Field_Struct &l_struct; Field &l_field;"
        "Mesh &l_mesh; Mesh_Struct &l_mesh_struct;",
        "u");
    struct Case {
        const char* link;
        const char* obj;
        bool accepts;
    };
    // Acceptance is not symmetric. A structured link takes uniform and rectilinear fields too, but
    // a uniform or rectilinear link takes only its own kind. A Field link needs the data part and
    // so refuses a bare Mesh, while a Mesh link takes a field.
    const Case cases[] = {
        {"l_unif", "u", true},
        {"l_unif", "r", false},
        {"l_unif", "s", false},
        {"l_unif", "c", false},
        {"l_rect", "r", true},
        {"l_rect", "u", false},
        {"l_rect", "s", false},
        {"l_struct", "s", true},
        {"l_struct", "u", true},
        {"l_struct", "r", true},
        {"l_struct", "c", false},
        {"l_field", "u", true},
        {"l_field", "r", true},
        {"l_field", "s", true},
        {"l_field", "c", true},
        {"l_field", "bare", false},
        {"l_mesh", "bare", true},
        {"l_mesh", "u", true},
        {"l_mesh_struct", "bare", false},
        {"l_mesh_struct", "u", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " <- " + c.obj);
        OMobj_id link = OMfind_subobj(OMinst_obj, OMstr_to_name(c.link), 1);
        OMobj_id obj = OMfind_subobj(OMinst_obj, OMstr_to_name(c.obj), 1);
        ASSERT_FALSE(OMis_null_obj(link));
        ASSERT_FALSE(OMis_null_obj(obj));
        // The result 1 means that the link now refers to the object. A link is used in several
        // rows, so it may still refer to the object of an earlier row when it is tried with the
        // next one.
        EXPECT_EQ(OMref_to_match_obj(link, obj, 0) == 1, c.accepts);
    }
}

// ---- creation ----

TEST_F(FldMesh, CreateMakesEveryTypeListAndMergesTheOtherWords) {
    const char* lists[] = {"Mesh_Unif Node_Data",
                           "Mesh_Rect Node_Data",
                           "Mesh_Struct Node_Data",
                           "Mesh_Unif Time_Node_Data",
                           "Mesh_Rect Time_Node_Data",
                           "Time_Mesh_Struct Time_Node_Data",
                           "Mesh Cell_Data Node_Data",
                           "Mesh",
                           "Field",
                           "LabelField"};
    int k = 0;
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        // The fields stay in the same parent for the whole loop, so each one needs a name of its
        // own.
        std::string name = "f" + std::to_string(k++);
        OMobj_id f = FLDcreate(OMinst_obj, list, name.c_str());
        ASSERT_FALSE(OMis_null_obj(f));
        EXPECT_EQ(std::string(OMret_obj_name(f)), name);
        // The first word gives the mesh, the others their parts.
        EXPECT_FALSE(OMis_null_obj(OMfind_subobj(f, OMstr_to_name("nnodes"), 1)));
        EXPECT_FALSE(OMis_null_obj(OMfind_subobj(f, OMstr_to_name("ncell_sets"), 1)));
        // "Time_Node_Data" contains "Node_Data", so this is true for the time lists as well; the
        // check on nnode_data therefore also excludes time_data. The lists "Field" and
        // "LabelField" match through the second search.
        bool node_data = std::strstr(list, "Node_Data") || std::strstr(list, "Field");
        bool time_data = std::strstr(list, "Time_Node_Data");
        EXPECT_EQ(!OMis_null_obj(OMfind_subobj(f, OMstr_to_name("nnode_data"), 1)),
                  node_data && !time_data);
        EXPECT_EQ(!OMis_null_obj(OMfind_subobj(f, OMstr_to_name("time_node_data"), 1)), time_data);
    }
    // A mesh put together from separate words has to be as good as a declared Field_Unif: the link
    // of that type below must accept it.
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "u");
    OMobj_id link = OMfind_str_subobj(OMtempl_obj, "Field_Unif", 1);
    ASSERT_FALSE(OMis_null_obj(link));
    parse("Field_Unif &lu;", "lu");
    EXPECT_EQ(OMref_to_match_obj(OMfind_subobj(OMinst_obj, OMstr_to_name("lu"), 1), f, 0), 1);
}

TEST_F(FldMesh, CreateWithAnUnknownWordReportsAndLeavesNothing) {
    // Counted before the first attempt and compared after each one, so an object left half built
    // by a refused list shows up in the round that caused it.
    const int64_t before = OMtest_live_objects();
    for (const char* list : {"Mesh_Unif Nod_Data", "Mesh_Unifx", "", "   "}) {
        SCOPED_TRACE(list);
        // A new capture in each round, so that the count of 1 applies to that call alone.
        kt_test::Capture cap;
        EXPECT_TRUE(OMis_null_obj(FLDcreate(OMinst_obj, list, "f")));
        EXPECT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.records()[0].routine, "FLDcreate");
        EXPECT_EQ(OMtest_live_objects(), before);
    }
    // The word list is valid this time, which leaves the null parent as the only reason to fail.
    kt_test::Capture cap;
    EXPECT_TRUE(OMis_null_obj(FLDcreate(OMnull_obj, "Mesh", "f")));
    EXPECT_EQ(cap.count(), 1u);
}

TEST_F(FldMesh, DeleteRemovesTheField) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
    ASSERT_FALSE(OMis_null_obj(f));
    EXPECT_EQ(FLDdelete(f), 1);
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(OMinst_obj, OMstr_to_name("f"), 1)));
    // The id is stale now. A second delete has to return a failure rather than act on the removed
    // object.
    EXPECT_NE(FLDdelete(f), 1);
    EXPECT_NE(FLDdelete(OMnull_obj), 1);
}

// ---- dimensions and counts ----

TEST_F(FldMesh, DimsDriveTheNodeCountEvenAfterItWasWritten) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Struct Node_Data", "f");
    kt_test::Capture cap;
    int64_t d[3] = {4, 3, 2};
    // Without ndim there is no length for the dimensions.
    EXPECT_NE(FLDset_dims(f, d), 1);
    EXPECT_EQ(cap.count(), 1u);
    ASSERT_EQ(FLDset_ndim(f, 3), 1);
    ASSERT_EQ(FLDset_dims(f, d), 1);
    int64_t nn = 0;
    ASSERT_EQ(FLDget_nnodes(f, &nn), 1);
    EXPECT_EQ(nn, 24);
    // Writes 7 although the dimensions 4, 3, 2 still give 24; the written number is returned until
    // the dimensions are set again.
    ASSERT_EQ(FLDset_nnodes(f, 7), 1);
    ASSERT_EQ(FLDget_nnodes(f, &nn), 1);
    EXPECT_EQ(nn, 7);
    int64_t d2[3] = {5, 5, 5};
    // Setting dimensions replaces the written count with the product 5 * 5 * 5 = 125.
    ASSERT_EQ(FLDset_dims(f, d2), 1);
    ASSERT_EQ(FLDget_nnodes(f, &nn), 1);
    EXPECT_EQ(nn, 125);

    int32_t* d32 = nullptr;
    int nd = 0;
    // The same dimensions as 32-bit integers, in an array that the caller releases too.
    ASSERT_EQ(FLDget_dims_n(f, &d32, &nd), 1);
    ASSERT_EQ(nd, 3);
    EXPECT_EQ(d32[0], 5);
    EXPECT_EQ(d32[2], 5);
    ARRfree(d32);

    // The array handed out is the caller's: writing it leaves the mesh alone.
    int64_t* d64 = nullptr;
    ASSERT_EQ(FLDget_dims(f, &d64, &nd), 1);
    d64[0] = 99;
    ARRfree(d64);
    EXPECT_EQ(dims_of(f), (std::vector<int64_t>{5, 5, 5}));
    EXPECT_EQ(cap.count(), 1u);
}

TEST_F(FldMesh, BadCountsAreRefusedWithAReport) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Struct Node_Data", "f");
    ASSERT_EQ(FLDset_ndim(f, 2), 1);
    int64_t good[2] = {2, 2};
    // A valid state to start from, so that the checks after the loop can show that the refused
    // calls left it alone.
    ASSERT_EQ(FLDset_dims(f, good), 1);
    struct Case {
        const char* label;
        std::function<int()> call;
    };
    const int64_t negative[2] = {3, -1};
    // The product would be 2 to the 80th, beyond int64_t, although each factor is in range on its
    // own.
    const int64_t overflow[2] = {int64_t(1) << 40, int64_t(1) << 40};
    const Case cases[] = {
        {"negative dimension", [&] { return FLDset_dims(f, negative); }},
        {"dimension product overflows", [&] { return FLDset_dims(f, overflow); }},
        {"null dimensions", [&] { return FLDset_dims(f, nullptr); }},
        {"ndim 0", [&] { return FLDset_ndim(f, 0); }},
        {"ndim 4", [&] { return FLDset_ndim(f, 4); }},
        {"nspace 0", [&] { return FLDset_nspace(f, 0); }},
        {"nspace 4", [&] { return FLDset_nspace(f, 4); }},
        {"negative nnodes", [&] { return FLDset_nnodes(f, -5); }},
        {"negative npoints", [&] { return FLDset_npoints(f, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt_test::Capture cap;
        EXPECT_NE(c.call(), 1);
        EXPECT_EQ(cap.count(), 1u);
    }
    // No refused call changed anything: the dimensions and ndim are still the ones set before the
    // loop.
    EXPECT_EQ(dims_of(f), (std::vector<int64_t>{2, 2}));
    int nd = 0;
    ASSERT_EQ(FLDget_ndim(f, &nd), 1);
    EXPECT_EQ(nd, 2);
}

TEST_F(FldMesh, PointsOfUniformAndRectilinearMeshes) {
    OMobj_id u = parse("Field_Unif u { nspace = 3; ndim = 3; dims = {2, 3, 4}; };", "u");
    OMobj_id r = parse("Field_Rect r { nspace = 2; ndim = 2; dims = {2, 3}; };", "r");
    int np = 0;
    // A uniform mesh has two corner points whatever its dimensions, while a rectilinear one has a
    // point per grid line, here 2 + 3 = 5.
    ASSERT_EQ(FLDget_npoints(u, &np), 1);
    EXPECT_EQ(np, 2);
    ASSERT_EQ(FLDget_npoints(r, &np), 1);
    EXPECT_EQ(np, 5);
    // Points fetched for writing come sized for the mesh; their release stores them.
    for (auto [f, n] : {std::pair{u, int64_t(6)}, std::pair{r, int64_t(10)}}) {
        float* p = nullptr;
        int64_t size = 0;
        // Neither mesh has points yet. Write mode still delivers an array of the full size, ready
        // to be filled.
        ASSERT_EQ(FLDget_points(f, &p, &size, OM_GET_ARRAY_WR), 1);
        ASSERT_EQ(size, n);
        for (int64_t i = 0; i < size; ++i) p[i] = static_cast<float>(i);
        ARRfree(p);
        float* q = nullptr;
        ASSERT_EQ(FLDget_points(f, &q, &size, OM_GET_ARRAY_RD), 1);
        ASSERT_EQ(size, n);
        EXPECT_EQ(q[n - 1], static_cast<float>(n - 1));
        ARRfree(q);
    }
    // An explicit count replaces the 5 that followed from the dimensions.
    ASSERT_EQ(FLDset_npoints(r, 4), 1);
    ASSERT_EQ(FLDget_npoints(r, &np), 1);
    EXPECT_EQ(np, 4);
    ASSERT_EQ(FLDset_rspace(u, 2), 1);
    int rs = 0;
    // Read back through the object layer by member name, which checks where the setter stores the
    // value.
    EXPECT_EQ(OMget_name_int_val(u, OMstr_to_name("rspace"), &rs), 1);
    EXPECT_EQ(rs, 2);
}

// ---- generated coordinates ----

TEST_F(FldMesh, GeneratedCoordinatesAreSharedBetweenReadsAndLeaveTheMeshAlone) {
    for (const char* text :
         {"Field_Unif g { nspace = 3; ndim = 3; dims = {4, 3, 2}; points = {0, 0, 0, 3, 2, 1}; };",
          "Field_Rect g { nspace = 3; ndim = 3; dims = {2, 2, 2}; "
          "points = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}; };"}) {
        SCOPED_TRACE(text);
        OMtest_reset();
        fld::drop_coord_cache();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id g = parse(text, "g");
        // The sequence number moves when the object changes, so an equal number after the two
        // reads shows that generating coordinates left the mesh untouched.
        const int seq_before = OMget_obj_seq(g, OMnull_obj, 3);
        float* a = nullptr;
        float* b = nullptr;
        int64_t na = 0, nb = 0;
        ASSERT_EQ(FLDget_coord(g, &a, &na, 0), 1);
        ASSERT_EQ(FLDget_coord(g, &b, &nb, 0), 1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(na, nb);
        int64_t nn = 0;
        ASSERT_EQ(FLDget_nnodes(g, &nn), 1);
        // Three coordinates per node: 24 nodes give 72 floats for the uniform grid, 8 nodes give
        // 24 for the rectilinear one.
        EXPECT_EQ(na, nn * 3);
        // Nothing was stored into the mesh.
        EXPECT_EQ(OMget_obj_seq(g, OMnull_obj, 3), seq_before);
        int64_t ns = 0;
        int t = DTYPE_FLOAT;
        void* sp = nullptr;
        // The values member of the mesh still has no array, so the coordinates just read were not
        // stored there.
        EXPECT_NE(OMget_array_sz_v(OMfind_str_subobj(g, "coordinates.values", 1), &t, &sp, &ns, 0),
                  1);
        // Each read holds its own reference; the cache holds one more.
        EXPECT_EQ(ARRget_refcnt(a), 3);
        ARRfree(a);
        ARRfree(b);
        // Looking at the block after both releases is valid only because the reference held by the
        // cache keeps it alive.
        EXPECT_EQ(ARRget_refcnt(a), 1);
        // Writing coordinates that are generated is refused.
        float* w = nullptr;
        // These numbers are worked out from points and dimensions, so there is no stored array
        // that a release could write back to.
        EXPECT_NE(FLDget_coord(g, &w, &na, OM_GET_ARRAY_WR), 1);
        EXPECT_NE(FLDget_coord(g, &w, &na, OM_GET_ARRAY_RW), 1);
    }
}

TEST_F(FldMesh, GeneratedCoordinatesFollowChangesOfPointsAndDims) {
    OMobj_id g = parse("Field_Unif g { nspace = 1; ndim = 1; dims = {3}; points = {0, 2}; };", "g");
    EXPECT_EQ(coords(g), (std::vector<float>{0, 1, 2}));
    float* held = nullptr;
    int64_t n = 0;
    // Keeps a reference to the array for points 0 and 2 while the points change underneath it.
    ASSERT_EQ(FLDget_coord(g, &held, &n, 0), 1);
    float p[2] = {10, 20};
    ASSERT_EQ(FLDset_points(g, p, 2, 0), 1);
    // The new step is (20 - 10) / (3 - 1) = 5. A cached array must not be returned once the points
    // have changed.
    EXPECT_EQ(coords(g), (std::vector<float>{10, 15, 20}));
    // A reader that held the old array still sees the old values.
    EXPECT_EQ(held[2], 2.0f);
    ARRfree(held);
    int64_t d[1] = {5};
    // Only the dimensions change. Five nodes between 10 and 20 are 2.5 apart.
    ASSERT_EQ(FLDset_dims(g, d), 1);
    EXPECT_EQ(coords(g), (std::vector<float>{10, 12.5f, 15, 17.5f, 20}));
    // The points are set again afterwards, because each corner now needs two numbers. The corners
    // are (0, 7) and (4, 9), and since x is the only grid axis, y stays at the 7 of the first one.
    ASSERT_EQ(FLDset_nspace(g, 2), 1);
    float p2[4] = {0, 7, 4, 9};
    ASSERT_EQ(FLDset_points(g, p2, 4, 0), 1);
    EXPECT_EQ(coords(g), (std::vector<float>{0, 7, 1, 7, 2, 7, 3, 7, 4, 7}));
}

TEST_F(FldMesh, IncompleteGridsGiveNoCoordinates) {
    struct Case {
        const char* label;
        const char* text;
    };
    // Each grid lacks one thing needed to place its nodes. In the last case 4 grid lines are
    // wanted but npoints allows only 2, so generating must stop instead of reading past the
    // points.
    const Case cases[] = {
        {"no points", "Field_Unif g { nspace = 2; ndim = 2; dims = {2, 2}; };"},
        {"no dims", "Field_Unif g { nspace = 2; ndim = 2; points = {0, 0, 1, 1}; };"},
        {"rectilinear points cut short",
         "Field_Rect g { nspace = 1; ndim = 1; dims = {4}; npoints = 2; points = {0, 1}; };"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OMtest_reset();
        fld::drop_coord_cache();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id g = parse(c.text, "g");
        float* p = nullptr;
        int64_t n = 0;
        EXPECT_NE(FLDget_coord(g, &p, &n, 0), 1);
        EXPECT_EQ(p, nullptr);
        float mn[3], mx[3];
        // The extent is derived from the same input, so it must fail as well rather than return
        // numbers from a partial grid.
        EXPECT_NE(FLDget_coord_extent(g, mn, mx), 1);
    }
}

// ---- explicit coordinates ----

TEST_F(FldMesh, StoredCoordinatesAreReadWithoutCopyAndWrittenThroughRelease) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
    ASSERT_EQ(FLDset_nspace(f, 2), 1);
    ASSERT_EQ(FLDset_nnodes(f, 3), 1);
    float* w = nullptr;
    int64_t n = 0;
    // Nothing is stored yet; write mode sizes the array as 3 nodes times 2 coordinates.
    ASSERT_EQ(FLDget_coord(f, &w, &n, OM_GET_ARRAY_WR), 1);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i) w[i] = static_cast<float>(i) * 0.5f;
    // The release stores the written values, so the reads below have to come after it.
    ARRfree(w);
    float *a = nullptr, *b = nullptr;
    ASSERT_EQ(FLDget_coord(f, &a, &n, 0), 1);
    // Both read calls give the stored float block itself, each with its own reference, hence the
    // two releases.
    ASSERT_EQ(FLDget_coord_n(f, &b, &n, 0), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[5], 2.5f);
    ARRfree(a);
    ARRfree(b);
    float* rw = nullptr;
    ASSERT_EQ(FLDget_coord(f, &rw, &n, OM_GET_ARRAY_RW), 1);
    // Read-write mode hands out the present contents, so changing a single element keeps the
    // others.
    EXPECT_EQ(rw[5], 2.5f);
    rw[0] = -1;
    ARRfree(rw);
    EXPECT_EQ(coords(f)[0], -1.0f);
    // Emptying.
    ASSERT_EQ(FLDset_coord(f, nullptr, 0, OM_SET_ARRAY_FREE), 1);
    EXPECT_TRUE(coords(f).empty());
    // Handed over: the platform keeps the block itself.
    auto* mine = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 6, nullptr));
    mine[4] = 42;
    // Ownership of the block passes to the mesh here, so the test releases only the reference it
    // takes with the next read.
    ASSERT_EQ(FLDset_coord(f, mine, 6, OM_SET_ARRAY_FREE), 1);
    ASSERT_EQ(FLDget_coord(f, &a, &n, 0), 1);
    EXPECT_EQ(a, mine);
    ARRfree(a);
}

TEST_F(FldMesh, CoordinateUnits) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "f");
    // With 8 bytes, seven characters and the terminator fit, which cuts the text to "millime".
    char buf[8];
    EXPECT_EQ(FLDget_coord_units(f, buf, sizeof buf), 0);
    ASSERT_EQ(FLDset_coord_units(f, "millimetres"), 1);
    ASSERT_EQ(FLDget_coord_units(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "millime");
    ASSERT_EQ(FLDset_coord_units(f, ""), 1);
    ASSERT_EQ(FLDget_coord_units(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_NE(FLDget_coord_units(f, nullptr, 8), 1);
}

// ---- extent ----

TEST_F(FldMesh, ExtentIsComputedForEveryKindUnlessStored) {
    struct Case {
        const char* label;
        const char* text;
        // May hold fewer than three entries; the loop pads them with 0, which is also what the
        // call returns for axes beyond nspace.
        std::vector<float> min, max;
    };
    const Case cases[] = {
        {"uniform, descending axis",
         "Field_Unif m { nspace = 3; ndim = 3; dims = {2, 2, 3}; points = {0, 5, 1, 2, 1, 3}; };",
         {0, 1, 1},
         {2, 5, 3}},
        {"uniform flat in 3-space",
         "Field_Unif m { nspace = 3; ndim = 2; dims = {2, 2}; points = {0, 0, 4, 1, 1, 9}; };",
         {0, 0, 4},
         {1, 1, 4}},
        {"rectilinear, lines out of order",
         "Field_Rect m { nspace = 2; ndim = 2; dims = {3, 2}; "
         "points = {2, 0, -1, 0, 5, 0, 0, 7, 0, 3}; };",
         {-1, 3},
         {5, 7}},
        {"explicit 2-D: third axis 0",
         "Field m { nnodes = 3; nspace = 2; coordinates { values = {1, -2, 4, 0, -3, 8}; }; };",
         {-3, -2, 0},
         {4, 8, 0}},
        {"explicit with a NaN coordinate",
         "Field m { nnodes = 2; nspace = 1; };",
         {1, 0, 0},
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OMtest_reset();
        fld::drop_coord_cache();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id m = parse(c.text, "m");
        // The case is recognised by its label, so the label must keep the word NaN. The NaN is
        // skipped, which leaves 1 as both minimum and maximum.
        if (std::string(c.label).find("NaN") != std::string::npos) {
            float v[2] = {NAN, 1};
            ASSERT_EQ(FLDset_coord(m, v, 2, 0), 1);
        }
        // Prefilled with -9, a number no case expects, so an axis the call failed to write would
        // be noticed.
        float mn[3] = {-9, -9, -9}, mx[3] = {-9, -9, -9};
        ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
        std::vector<float> a(c.min.begin(), c.min.end()), b(c.max.begin(), c.max.end());
        a.resize(3, 0);
        b.resize(3, 0);
        EXPECT_EQ(std::vector<float>(mn, mn + 3), a);
        EXPECT_EQ(std::vector<float>(mx, mx + 3), b);

        // A stored extent wins until it is reset.
        int ns = 0;
        ASSERT_EQ(FLDget_nspace(m, &ns), 1);
        float smin[3] = {-100, -100, -100}, smax[3] = {100, 100, 100};
        // Hands over ns components only, although both arrays have three.
        ASSERT_EQ(FLDset_coord_extent(m, smin, smax, ns), 1);
        ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
        EXPECT_EQ(mn[0], -100);
        EXPECT_EQ(mx[ns - 1], 100);
        if (ns < 3) {
            // The 100 at index 2 of smax was not taken over, because that axis lies beyond nspace.
            EXPECT_EQ(mx[2], 0);
        }
        // Drops the stored extent, so the next read must give the computed one again.
        ASSERT_EQ(FLDreset_coord_extent(m), 1);
        ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
        EXPECT_EQ(std::vector<float>(mn, mn + 3), a);
    }
}

TEST_F(FldMesh, ExtentOfAnEmptyMeshIsUnset) {
    OMobj_id m = parse("Field m { nnodes = 0; nspace = 3; };", "m");
    // Without nodes there is no smallest or largest coordinate, so the call must not return 1.
    float mn[3], mx[3];
    EXPECT_NE(FLDget_coord_extent(m, mn, mx), 1);
}

// The computed extent is kept between reads but follows every way the coordinates change.
TEST_F(FldMesh, ComputedExtentFollowsTheCoordinates) {
    OMobj_id m = parse("Field m { nnodes = 2; nspace = 2; coordinates { values = {0,0, 1,2}; }; };",
                       "m");
    float mn[3], mx[3];
    ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
    EXPECT_EQ(mx[1], 2.0f);
    float moved[4] = {-1, 0, 1, 5};
    // The extent was computed just above, so setting new coordinates has to make the kept result
    // invalid.
    ASSERT_EQ(FLDset_coord(m, moved, 4, 0), 1);
    ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
    EXPECT_EQ(mn[0], -1.0f);
    EXPECT_EQ(mx[1], 5.0f);
    float* w = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_coord(m, &w, &n, OM_GET_ARRAY_RW), 1);
    // Index 3 is the y coordinate of the second node. The change comes through a held pointer and
    // not a setter, so the release has to mark the extent as outdated.
    w[3] = 9;
    ARRfree(w);
    ASSERT_EQ(FLDget_coord_extent(m, mn, mx), 1);
    EXPECT_EQ(mx[1], 9.0f);
    // Coordinates that follow another array follow its changes too.
    OMobj_id l = parse("float src[4] = {0,0, 3,3}; Field l { nnodes = 2; nspace = 2; "
                       "coordinates { values => <-.<-.src; }; };",
                       "l");
    ASSERT_EQ(FLDget_coord_extent(l, mn, mx), 1);
    EXPECT_EQ(mx[0], 3.0f);
    // The assignment goes to src and does not touch the field itself. The extent must still notice
    // that the values it was computed from are different.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "src = {0,0, 4,4};", 0), 1);
    ASSERT_EQ(FLDget_coord_extent(l, mn, mx), 1);
    EXPECT_EQ(mx[0], 4.0f);
}

// ---- transforms ----

void apply(const float* m, const float* p, float* out) {
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

TEST_F(FldMesh, TransformAbsentOrIdentityGivesZeroWithTheIdentity) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "f");
    float m[16];
    // Filled with 7, which the identity does not contain, so an element left unwritten would fail
    // the check.
    std::fill(m, m + 16, 7.0f);
    EXPECT_EQ(FLDget_xform(f, m), 0);
    // The multiples of 5, that is 0, 5, 10 and 15, are the diagonal of a 4 by 4 matrix.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
    // An object without a transform at all.
    OMobj_id g = parse("group g { int x; };", "g");
    std::fill(m, m + 16, 7.0f);
    EXPECT_EQ(FLDget_xform(g, m), 0);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[12], 0.0f);
    // A null object is an error and gives a negative result, whereas an object without a transform
    // gives 0 and a usable identity.
    EXPECT_LT(FLDget_xform(OMnull_obj, m), 0);
}

TEST_F(FldMesh, TransformRoundTripsThroughSet) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh Node_Data", "f");
    Matr4 rx, tr, m;
    // A rotation combined with a translation, so both the matrix part and the separately kept
    // translation take part in the round trip.
    MATmat4_x_rotate(rx, 30);
    MATmat4_translate(tr, 1, -2, 3.5f);
    MATmat4_multiply(rx, tr, m);
    m[0][3] = 0.25f;  // a projective term survives too
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    float out[16];
    ASSERT_EQ(FLDget_xform(f, out), 1);
    // Compared with float tolerance, because the translation is split off when the transform is
    // set and put back when it is read.
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(out[k], (&m[0][0])[k]) << k;
    // The matrix itself keeps no translation; that lives in xlate.
    float stored[16];
    int t = DTYPE_FLOAT;
    void* p = nullptr;
    int64_t n = 0;
    ASSERT_EQ(OMget_array_sz_v(OMfind_str_subobj(f, "xform.mat", 1), &t, &p, &n, 0), 1);
    // Copied out before the release, since p must not be used after it.
    std::memcpy(stored, p, sizeof stored);
    ARRfree(p);
    EXPECT_EQ(stored[12], 0.0f);
    EXPECT_EQ(stored[14], 0.0f);
}

TEST_F(FldMesh, TransformTurnsAboutItsCentre) {
    // 90 degrees about z (row vectors: x -> y), about the centre (1, 1, 0), then moved by
    // xlate (0, 0, 2).
    OMobj_id f = parse(
        "Field f { xform { mat = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};"
        " center = {1, 1, 0}; xlate = {0, 0, 2}; }; };",
        "f");
    float m[16];
    ASSERT_EQ(FLDget_xform(f, m), 1);
    struct Case {
        float p[3];
        float want[3];
    };
    // For (2, 1, 0), subtracting the centre gives (1, 0, 0), the turn gives (0, 1, 0), adding the
    // centre gives (1, 2, 0) and xlate lifts it to (1, 2, 2). For (1, 2, 5), the steps are (0, 1,
    // 5), (-1, 0, 5), (0, 1, 5) and (0, 1, 7).
    const Case cases[] = {
        {{1, 1, 0}, {1, 1, 2}},  // the centre stays (then moves by xlate)
        {{2, 1, 0}, {1, 2, 2}},
        {{1, 2, 5}, {0, 1, 7}},
    };
    for (const Case& c : cases) {
        float out[3];
        apply(m, c.p, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.want[k], 1e-6) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    }
    // Set back what was read: the same mapping.
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh", "g");
    // The single matrix carries no separate centre, so g may store its parts differently from f;
    // only the resulting mapping has to agree.
    ASSERT_EQ(FLDset_xform(g, m), 1);
    float m2[16];
    ASSERT_EQ(FLDget_xform(g, m2), 1);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(m2[k], m[k]);
}

// ---- sub-blocks ----

// The block [lo, hi) of a full array of vectors, lowest index fastest.
std::vector<float> block_of(const std::vector<float>& full, const std::vector<int64_t>& ext,
                            const std::vector<int64_t>& lo, const std::vector<int64_t>& hi) {
    std::vector<float> out;
    const size_t nd = ext.size();
    // Starts at the lower corner and writes one element before testing a bound, so the ranges must
    // not be empty in any axis.
    std::vector<int64_t> idx(lo);
    for (;;) {
        // Turns the index into a position with axis 0 fastest. For extents 3, 4, 3, 2 and the
        // index (1, 2, 1, 0) the position is 1 + 2 * 3 + 1 * 12 = 19.
        int64_t lin = 0, stride = 1;
        for (size_t a = 0; a < nd; ++a) {
            lin += idx[a] * stride;
            stride *= ext[a];
        }
        out.push_back(full[static_cast<size_t>(lin)]);
        // Counts like an odometer: axis 0 advances, and an axis that reaches its upper bound
        // returns to its lower one and carries into the next. When the last axis wraps too, a
        // equals nd and the block is complete.
        size_t a = 0;
        for (; a < nd; ++a) {
            if (++idx[a] < hi[a]) break;
            idx[a] = lo[a];
        }
        if (a == nd) break;
    }
    return out;
}

TEST_F(FldMesh, SubCoordBlocksMatchTheFullArrayOnEveryKind) {
    const char* meshes[] = {
        "Field_Unif m { nspace = 3; ndim = 3; dims = {4, 3, 2}; points = {0, 0, 0, 3, 4, 1}; };",
        "Field_Rect m { nspace = 3; ndim = 3; dims = {4, 3, 2}; points = {0, 0, 0, 1, 0, 0, "
        "3, 0, 0, 7, 0, 0, 0, -1, 0, 0, 2, 0, 0, 6, 0, 0, 0, 10, 0, 0, 11}; };",
        "Field_Unif m { nspace = 2; ndim = 2; dims = {5, 3}; points = {1, 2, 3, 4}; };",
    };
    struct Block {
        std::vector<int64_t> lo, hi;  // node axes only
        int c0, c1;
    };
    for (const char* text : meshes) {
        SCOPED_TRACE(text);
        OMtest_reset();
        fld::drop_coord_cache();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id m = parse(text, "m");
        // The full array is the reference: the wanted blocks are cut from it, and it also supplies
        // the stored coordinates of the second mesh.
        const std::vector<float> full = coords(m);
        const std::vector<int64_t> dims = dims_of(m);
        int ns = 0;
        ASSERT_EQ(FLDget_nspace(m, &ns), 1);
        ASSERT_FALSE(full.empty());

        // The same mesh with its coordinates stored explicitly.
        OMobj_id s = FLDcreate(OMinst_obj, "Mesh_Struct Node_Data", "s");
        ASSERT_EQ(FLDset_nspace(s, ns), 1);
        ASSERT_EQ(FLDset_ndim(s, static_cast<int>(dims.size())), 1);
        ASSERT_EQ(FLDset_dims(s, dims.data()), 1);
        // The setter takes a non-const pointer, hence the cast. Mode 0 copies, so full is not
        // modified.
        ASSERT_EQ(
            FLDset_coord(s, const_cast<float*>(full.data()), static_cast<int64_t>(full.size()), 0),
            1);

        // The coordinate component is the first and fastest axis, followed by the node axes.
        std::vector<int64_t> ext{ns};
        ext.insert(ext.end(), dims.begin(), dims.end());
        std::vector<Block> blocks;
        // The whole mesh with its complete coordinate vectors.
        blocks.push_back({std::vector<int64_t>(dims.size(), 0), dims, 0, ns});
        std::vector<int64_t> lo(dims.size(), 1), hi(dims);
        hi[0] -= 1;
        // An inner block: from index 1 in each axis, and one short of the end along x. For
        // dimensions 4, 3, 2 that is x 1 to 2, y 1 to 2 and z 1.
        blocks.push_back({lo, hi, 0, ns});
        // The single node with index 1 in each axis, without its first component. The upper bound
        // starts as a copy of the lower one, and the loop below raises it by one to make the range
        // hold one element.
        blocks.push_back({lo, std::vector<int64_t>(lo.begin(), lo.end()), 1, ns});
        for (auto& v : blocks.back().hi) v += 1;
        // Only the last component, for the whole grid.
        blocks.push_back({std::vector<int64_t>(dims.size(), 0), dims, ns - 1, ns});
        for (const Block& b : blocks) {
            std::vector<int64_t> mn{b.c0}, mx{b.c1};
            mn.insert(mn.end(), b.lo.begin(), b.lo.end());
            mx.insert(mx.end(), b.hi.begin(), b.hi.end());
            const std::vector<float> want = block_of(full, ext, mn, mx);
            for (OMobj_id f : {m, s}) {
                // One element more than the block needs, prefilled with a marker that shows
                // whether the call writes past the end.
                std::vector<float> got(want.size() + 1, -777.0f);
                ASSERT_EQ(FLDget_sub_coord(f, static_cast<int>(ext.size()), ext.data(), mn.data(),
                                           mx.data(), got.data()),
                          1);
                EXPECT_EQ(got.back(), -777.0f);  // nothing written beyond the block
                got.pop_back();
                EXPECT_EQ(got, want);
            }
        }
        // A node range of any mesh: 1 + 1 dimensions over the node count.
        const int64_t nn = static_cast<int64_t>(full.size()) / ns;
        const int64_t ext1[2] = {ns, nn};
        // Leaves out the first 3 nodes and the last one. With 24 nodes the range is 3 up to but
        // not including 23, which matches the 3 * ns and ns floats cut from the two ends of full.
        const int64_t mn1[2] = {0, 3};
        const int64_t mx1[2] = {ns, nn - 1};
        const std::vector<float> want(full.begin() + 3 * ns, full.end() - ns);
        for (OMobj_id f : {m, s}) {
            std::vector<float> got(want.size());
            ASSERT_EQ(FLDget_sub_coord(f, 2, ext1, mn1, mx1, got.data()), 1);
            EXPECT_EQ(got, want);
        }
    }
}

TEST_F(FldMesh, SubCoordTakesNodeRangesOfCellSetMeshes) {
    OMobj_id m = parse(
        "Field m { nnodes = 4; nspace = 2; "
        "coordinates { values = {0, 1, 2, 3, 4, 5, 6, 7}; }; };",
        "m");
    const int64_t ext[2] = {2, 4};
    const int64_t mn[2] = {1, 1};
    const int64_t mx[2] = {2, 3};
    float out[2];
    // Takes component 1 of nodes 1 and 2. Node n has its numbers at 2n and 2n + 1, so these are
    // the values 3 and 5.
    ASSERT_EQ(FLDget_sub_coord(m, 2, ext, mn, mx, out), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 5);
    // A structured block view does not exist on a cell-set mesh.
    const int64_t ext3[3] = {2, 2, 2};
    const int64_t mn3[3] = {0, 0, 0};
    const int64_t mx3[3] = {2, 2, 2};
    float out4[8];
    EXPECT_NE(FLDget_sub_coord(m, 3, ext3, mn3, mx3, out4), 1);
}

TEST_F(FldMesh, SubBlocksOutOfBoundsFailWithoutWriting) {
    OMobj_id m = parse(
        "Field_Unif m { nspace = 2; ndim = 2; dims = {3, 3}; points = {0, 0, 2, 2}; "
        "nnode_data = 1; node_data[0] { veclen = 1; values = {0, 1, 2, 3, 4, 5, 6, 7, 8}; }; };",
        "m");
    struct Case {
        const char* label;
        int ndim;
        std::vector<int64_t> ext, mn, mx;
    };
    // Each row breaks one rule for a mesh of 3 by 3 nodes in 2-space. The first number of each
    // list belongs to the vector component, the others to the node axes or to a range over the 9
    // nodes.
    const Case cases[] = {
        {"max beyond the extent", 3, {2, 3, 3}, {0, 0, 0}, {2, 4, 3}},
        {"empty range", 3, {2, 3, 3}, {0, 1, 0}, {2, 1, 3}},
        {"negative minimum", 3, {2, 3, 3}, {0, -1, 0}, {2, 2, 3}},
        {"extents differ from the mesh", 3, {2, 4, 3}, {0, 0, 0}, {2, 2, 2}},
        {"vector length differs", 3, {3, 3, 3}, {0, 0, 0}, {2, 2, 2}},
        {"node range past the nodes", 2, {2, 9}, {0, 5}, {2, 10}},
        {"range over a wrong node count", 2, {2, 8}, {0, 0}, {2, 2}},
        {"too few dimensions", 1, {2}, {0}, {2}},
        {"too many dimensions", 5, {2, 3, 3, 1, 1}, {0, 0, 0, 0, 0}, {2, 3, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Larger than the blocks asked for and filled with -1, so that even a partial write before
        // the refusal is seen.
        std::vector<float> out(64, -1.0f);
        EXPECT_NE(FLDget_sub_coord(m, c.ndim, c.ext.data(), c.mn.data(), c.mx.data(), out.data()),
                  1);
        EXPECT_EQ(out, std::vector<float>(64, -1.0f));
        std::vector<int64_t> ext(c.ext);
        // The same blocks are tried on the node data, which is scalar. The vector length therefore
        // becomes 1, so that the request fails for the reason in its label, except in the row
        // about a differing vector length, where 2 is the wrong number for scalars.
        ext[0] = c.label == std::string("vector length differs") ? 2 : 1;
        std::vector<int64_t> mx(c.mx);
        mx[0] = 1;
        std::vector<int32_t> iout(64, -1);
        EXPECT_NE(FLDget_sub_node_data(m, 0, DTYPE_INT, c.ndim, ext.data(), c.mn.data(), mx.data(),
                                       iout.data()),
                  1);
        EXPECT_EQ(iout, std::vector<int32_t>(64, -1));
    }
    // A valid request, so in the three calls below the null argument is the only thing wrong.
    const int64_t ext[3] = {2, 3, 3}, mn[3] = {0, 0, 0}, mx[3] = {2, 3, 3};
    float out[18];
    EXPECT_NE(FLDget_sub_coord(OMnull_obj, 3, ext, mn, mx, out), 1);
    EXPECT_NE(FLDget_sub_coord(m, 3, nullptr, mn, mx, out), 1);
    EXPECT_NE(FLDget_sub_coord(m, 3, ext, mn, mx, nullptr), 1);
}

TEST_F(FldMesh, SubNodeDataConvertsToTheAskedType) {
    OMobj_id m = parse(
        "Field_Unif m { nspace = 2; ndim = 2; dims = {3, 2}; points = {0, 0, 2, 1}; "
        "nnode_data = 2; node_data[0] { veclen = 1; values = {0, 1, 2, 3, 4, 5}; }; "
        "node_data[1] { veclen = 2; }; };",
        "m");
    double v2[12];
    // The value shows its own position: element e of node n is 2n + e + 0.75, and the fraction
    // makes the type conversions visible.
    for (int i = 0; i < 12; ++i) v2[i] = i + 0.75;
    // Set through the object layer as doubles, so this component has another type than the float
    // and byte blocks requested from it.
    ASSERT_EQ(OMset_array(OMfind_str_subobj(m, "node_data[1].values", 0), DTYPE_DOUBLE, v2, 12, 0),
              1);
    {
        // Nodes x 1 to 2 in both rows. A row has 3 nodes, so these are nodes 1, 2, 4 and 5, and
        // the scalar values equal the node numbers.
        const int64_t ext[3] = {1, 3, 2}, mn[3] = {0, 1, 0}, mx[3] = {1, 3, 2};
        double out[4];
        ASSERT_EQ(FLDget_sub_node_data(m, 0, DTYPE_DOUBLE, 3, ext, mn, mx, out), 1);
        EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1, 2, 4, 5}));
    }
    {
        // Second vector element of nodes (0..1, 1) as bytes (truncated).
        const int64_t ext[3] = {2, 3, 2}, mn[3] = {1, 0, 1}, mx[3] = {2, 2, 2};
        uint8_t out[2];
        ASSERT_EQ(FLDget_sub_node_data(m, 1, DTYPE_BYTE, 3, ext, mn, mx, out), 1);
        EXPECT_EQ(out[0], 7);  // node 3, element 1: 7.75
        EXPECT_EQ(out[1], 9);  // node 4, element 1: 9.75
    }
    {
        // Two dimensions address the nodes as one range, here nodes 4 and 5 with both elements,
        // which are positions 8 to 11 of the array.
        const int64_t ext[2] = {2, 6}, mn[2] = {0, 4}, mx[2] = {2, 6};
        float out[4];
        ASSERT_EQ(FLDget_sub_node_data(m, 1, DTYPE_FLOAT, 2, ext, mn, mx, out), 1);
        EXPECT_EQ(std::vector<float>(out, out + 4),
                  (std::vector<float>{8.75f, 9.75f, 10.75f, 11.75f}));
    }
    const int64_t ext[3] = {1, 3, 2}, mn[3] = {0, 0, 0}, mx[3] = {1, 3, 2};
    float out[6];
    // The mesh has the components 0 and 1, so both 2 and -1 lie outside.
    EXPECT_NE(FLDget_sub_node_data(m, 2, DTYPE_FLOAT, 3, ext, mn, mx, out), 1);
    EXPECT_NE(FLDget_sub_node_data(m, -1, DTYPE_FLOAT, 3, ext, mn, mx, out), 1);
    kt_test::Capture cap;
    EXPECT_NE(FLDget_sub_node_data(m, 0, 7, 3, ext, mn, mx, out), 1);
    EXPECT_NE(cap.text().find("unknown data type"), std::string::npos);
}

// ---- null ids ----

TEST_F(FldMesh, NullIdsFailCleanly) {
    const OMobj_id z = OMnull_obj;
    int64_t l = 0;
    int i = 0;
    float* fp = nullptr;
    int64_t* lp = nullptr;
    char buf[16];
    float m3[3], m16[16];
    // Covers the whole test: the getters must leave the count at 0, so the later total comes from
    // the setters alone.
    kt_test::Capture cap;
    // Only the return codes are looked at, so the calls can share their output variables.
    const int results[] = {
        FLDget_nnodes(z, &l),
        FLDget_nspace(z, &i),
        FLDget_ndim(z, &i),
        FLDget_dims(z, &lp, &i),
        FLDget_npoints(z, &i),
        FLDget_points(z, &fp, &l, 0),
        FLDget_grid_type(z, &i),
        FLDget_coord(z, &fp, &l, 0),
        FLDget_coord(z, &fp, &l, 1),
        FLDget_coord_units(z, buf, 16),
        FLDget_coord_extent(z, m3, m3),
        FLDget_xform(z, m16),
    };
    for (int r : results) EXPECT_LT(r, 0);
    EXPECT_EQ(cap.count(), 0u);
    // Setters report.
    EXPECT_NE(FLDset_nnodes(z, 1), 1);
    EXPECT_NE(FLDset_nspace(z, 3), 1);
    EXPECT_NE(FLDset_coord(z, nullptr, 0, 1), 1);
    EXPECT_NE(FLDset_xform(z, m16), 1);
    EXPECT_NE(FLDset_coord_extent(z, m3, m3, 3), 1);
    // One report from each of the five setters.
    EXPECT_EQ(cap.count(), 5u);
}

}  // namespace
