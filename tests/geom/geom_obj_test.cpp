// Geometry objects: creation, list growth and hand-over, packed colours, the value list,
// reference counting, refused kinds, strips, polylines, polygons and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"

using geom_test::heap;
using geom_test::lines;
using geom_test::list_of;
using geom_test::Obj;
using geom_test::plist_words;

namespace {

TEST(GeomObjCreate, MeshWithoutVerticesIsReportedAndKeepsItsDimensions) {
    kt_test::Capture cap;
    Obj o(GEOMcreate_mesh(nullptr, nullptr, 3, 2, 0));
    ASSERT_NE(o.get(), nullptr);
    EXPECT_EQ(o->type, GEOM_MESH);
    EXPECT_EQ(o->mesh.m, 3);
    EXPECT_EQ(o->mesh.n, 2);
    // The dimensions survive while the list stays empty, so m * n does not tell how many vertices
    // can be read.
    EXPECT_EQ(o->mesh.verts.n, 0);
    EXPECT_EQ(o->refcnt, 1);
    EXPECT_EQ(o->has_extent, 0);
    ASSERT_EQ(lines(cap).size(), 1u);
    EXPECT_NE(lines(cap)[0].find("GEOMcreate_mesh: invalid null vertex list"), std::string::npos);
}

TEST(GeomObjCreate, ObjectWithExtentAndAnyTypeNumber) {
    const float ext[6] = {0, 1, 2, 3, 4, 5};
    // The type number is stored unchecked, so 42, which is no special kind in these tests, is
    // accepted.
    Obj o(GEOMcreate_obj(42, ext));
    EXPECT_EQ(o->type, 42);
    EXPECT_EQ(o->has_extent, 1);
    EXPECT_EQ(std::vector<float>(o->extent, o->extent + 6), std::vector<float>(ext, ext + 6));
}

TEST(GeomObjLists, SingleAppendsReserveAHundredAtATime) {
    GEOMvert_list l{};
    const float v[3] = {1, 2, 3};
    // The fourth argument is the room to reserve when the list is full, not the number of vertices
    // added: one vertex goes in and space for 100 appears.
    GEOMappend_verts(&l, v, 1, 100, 0);
    EXPECT_EQ(l.size, 100);
    EXPECT_EQ(l.n, 1);
    // These 99 appends fill the reserved room exactly, so the size must not move until vertex 101
    // arrives.
    for (int i = 1; i < 100; ++i) GEOMappend_verts(&l, v, 1, 100, 0);
    EXPECT_EQ(l.size, 100);
    GEOMappend_verts(&l, v, 1, 100, 0);
    EXPECT_EQ(l.size, 200);
    EXPECT_EQ(l.n, 101);
    // Index 302 is the z of the 101st vertex, the first one stored after the list grew.
    EXPECT_EQ(l.l[3 * 100 + 2], 3.0f);
    GEOMclear_list(&l);
    EXPECT_EQ(l.size, 0);
    EXPECT_EQ(l.l, nullptr);
}

TEST(GeomObjLists, HandedOverArrayIsAdoptedThenGrown) {
    GEOMvert_list l{};
    std::vector<float> five(15);
    for (int i = 0; i < 15; ++i) five[i] = float(i);
    float* given = heap(five);
    GEOMappend_verts(&l, given, 5, 5, 1);
    // With the last argument 1 the list takes over the array itself, without a copy. From then on
    // the list owns it, and the test clears the list instead of freeing the pointer.
    EXPECT_EQ(l.l, given);
    EXPECT_EQ(l.size, 5);
    const float one[3] = {9, 9, 9};
    GEOMappend_verts(&l, one, 1, 100, 0);
    // Growth adds to the present size, 5 + 100 = 105, and does not round to a multiple of 100.
    EXPECT_EQ(l.size, 105);
    EXPECT_EQ(l.n, 6);
    // Index 14 is the last float of the adopted array and must survive the growth; index 17 is the
    // last float of the appended vertex.
    EXPECT_EQ(l.l[14], 14.0f);
    EXPECT_EQ(l.l[17], 9.0f);
    GEOMclear_list(&l);
}

TEST(GeomObjLists, PackedColourBytesAfterTheFirst) {
    uint32_t packed;
    const unsigned char bytes[4] = {0, 255, 128, 0};
    // Copying the bytes fixes their order in memory whatever the machine's byte order. Byte 0 is
    // skipped, and the others are divided by 255: 255 gives 1, 128 gives 0.50196 and 0 gives 0.
    std::memcpy(&packed, bytes, 4);
    GEOMvert_list l{};
    GEOMinit_packed_colors(&l, &packed, 1, 0);
    ASSERT_EQ(l.n, 1);
    EXPECT_FLOAT_EQ(l.l[0], 1.0f);
    EXPECT_NEAR(l.l[1], 0.5019608f, 1e-6);
    EXPECT_EQ(l.l[2], 0.0f);
    GEOMclear_list(&l);
}

TEST(GeomObjLists, PolygonListAppendKeepsOneTerminator) {
    Obj o(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    GEOMadd_polygons64(o.get(), heap<int64_t>({3, 1, 2, 3, 0}), 6, 1);
    GEOMadd_polygons64(o.get(), heap<int64_t>({4, 1, 2, 3, 4, 2, 5, 6, 0}), 0, 1);
    // The totals run over both calls: 1 + 2 polygons and 3 + 4 + 2 = 9 vertex references. The
    // first list's closing 0 must be overwritten, or readers would stop after one polygon.
    EXPECT_EQ(o->polyh.ptlist.npolys, 3);
    EXPECT_EQ(o->polyh.ptlist.nrefs, 9);
    EXPECT_EQ(plist_words(o->polyh.ptlist.l),
              (std::vector<int64_t>{3, 1, 2, 3, 4, 1, 2, 3, 4, 2, 5, 6, 0}));
    // Only the first hints are kept, masked to bits 1 and 2, once.
    EXPECT_EQ(o->nvals, 1);
    EXPECT_EQ(GEOMget_polygon_hints(o.get()), 6);
}

TEST(GeomObjValues, FindAndHints) {
    Obj o(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    int32_t v = -1;
    // An object without stored hints answers 0 and does not fail, so a caller cannot tell that
    // from hints of 0.
    EXPECT_EQ(GEOMget_polygon_hints(o.get()), 0);
    GEOMadd_polygon_hints(o.get(), 4);
    GEOMadd_val_key5(o.get(), 77);
    EXPECT_EQ(GEOMget_polygon_hints(o.get()), 4);
    // A search for an absent key returns 0, and one for a present key returns 1 and fills in the
    // value. Hints and key 5 take one entry each, hence the two values counted below.
    EXPECT_EQ(GEOMfind_val(o.get(), 1, &v), 0);
    EXPECT_EQ(GEOMfind_val(o.get(), 5, &v), 1);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(o->nvals, 2);
}

TEST(GeomObjRefs, DestroyDropsOneReferenceAtATime) {
    EXPECT_EQ(GEOMdestroy_obj(nullptr), 1);
    // A raw pointer is used because the test drops both references by hand; an owning wrapper
    // would drop one more.
    GEOMobj* o = GEOMcreate_obj(GEOM_SPHERE, nullptr);
    o->refcnt++;
    // The result tells whether the object lives on: 1 while a reference remains, 0 once the last
    // is gone, after which the pointer must not be used. Null also returns 1.
    EXPECT_EQ(GEOMdestroy_obj(o), 1);
    EXPECT_EQ(o->refcnt, 1);
    EXPECT_EQ(GEOMdestroy_obj(o), 0);
}

TEST(GeomObjFlags, LabelFlagsWordAndDataFlags) {
    // The word is built from separate bits: 3 from the first argument, 0x800 from the second and
    // 0x1000 from the fifth make 0x1803.
    EXPECT_EQ(GEOMmake_label_flags(3, 1, 0, 0, 0x1000, 0), 0x1803);
    EXPECT_EQ(GEOMmake_label_flags(0x1FF, 0, 1, 1, 0, 1), 0xFF | 0x8000 | 0x400 | 0x100);
    Obj m(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(12, 0.f)), 2, 2, 1));
    // Even a null array with a count of 0 sets the data flag, so the flag alone does not promise
    // that there are values to read.
    GEOMadd_vertex_data(m.get(), nullptr, 0, 0);
    EXPECT_TRUE(m->data & GEOM_VERTEX_DATA);
}

// Each refusal names the operation and leaves the object as it was.
TEST(GeomObjFlags, RefusedKindsAreReportedAndChangeNothing) {
    struct Case {
        int type;
        void (*op)(GEOMobj*);
        const char* message;
    };
    // The arrays are static so that the lambdas can use them without a capture; a lambda with
    // captures would not convert to the plain function pointer in Case.
    static float v3[3] = {0, 0, 0};
    static int32_t i1[1] = {1};
    const Case cases[] = {
        {GEOM_POLYTRI, [](GEOMobj* o) { GEOMadd_normals(o, v3, 1, 0); },
         "GEOMadd_normals: can't add normals to object type specified"},
        {GEOM_LABEL, [](GEOMobj* o) { GEOMadd_uvs(o, v3, 1, 0); },
         "GEOMadd_uvs: can't add u-v to object type"},
        {GEOM_MESH, [](GEOMobj* o) { GEOMadd_radii(o, v3, 1, 0); },
         "GEOMadd_radii: can't add radii to obj type"},
        {GEOM_POLYTRI, [](GEOMobj* o) { GEOMadd_vertex_data(o, i1, 1, 0); },
         "GEOMadd_vertex_data: use GEOMadd_polytriangle_vertex_data"},
        {GEOM_SPHERE, [](GEOMobj* o) { GEOMadd_prim_data(o, i1, 1, 0); },
         "Don't support primitive data for spheres (use vertex data)"},
        {GEOM_LABEL, [](GEOMobj* o) { GEOMadd_vertex_trans(o, v3, 1, 0); },
         "Don't support primitive data for labels"},
        {GEOM_MESH, [](GEOMobj* o) { GEOMadd_polygon(o, 3, nullptr, 0, 0); },
         "GEOMadd_polygon: Can only add polygons to polyhedron"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        kt_test::Capture cap;
        Obj o(GEOMcreate_obj(c.type, nullptr));
        const uint32_t before = o->data;
        c.op(o.get());
        EXPECT_EQ(o->data, before);
        // Exactly one line is required, and the assertion also guards the index into the lines
        // below.
        ASSERT_EQ(lines(cap).size(), 1u);
        EXPECT_NE(lines(cap)[0].find(c.message), std::string::npos) << lines(cap)[0];
    }
}

TEST(GeomStrips, StripsMustAllCarryTheSameData) {
    Obj o(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    std::vector<float> v(9, 0.f), n(9, 0.f);
    // The first strip decides which data the object carries. It came with normals, so a later
    // strip without them is refused and the strip count stays at 1.
    GEOMadd_polytriangle(o.get(), v.data(), n.data(), nullptr, 3, 0);
    EXPECT_EQ(o->polytri.npts, 1);
    kt_test::Capture cap;
    GEOMadd_polytriangle(o.get(), v.data(), nullptr, nullptr, 3, 0);
    EXPECT_EQ(o->polytri.npts, 1);
    EXPECT_NE(cap.text().find("Normals required for polytriangle: ignoring"), std::string::npos);
}

TEST(GeomStrips, PolylineColoursOnceSetAreRequired) {
    Obj o(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    std::vector<float> v(6, 0.f), c(6, 0.5f);
    GEOMadd_polyline(o.get(), v.data(), c.data(), 2, 0);
    EXPECT_TRUE(o->data & GEOM_COLORS);
    kt_test::Capture cap;
    GEOMadd_polyline(o.get(), v.data(), nullptr, 2, 0);
    EXPECT_EQ(o->polytri.npls, 1);
    EXPECT_NE(cap.text().find("Colors required for polyline: ignoring"), std::string::npos);
}

TEST(GeomStrips, PerStripDataOnlyForExistingStrips) {
    Obj o(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    std::vector<float> v(9, 0.f), c(9, 0.2f);
    GEOMadd_polytriangle(o.get(), v.data(), nullptr, nullptr, 3, 0);
    GEOMadd_polytriangle(o.get(), v.data(), nullptr, nullptr, 3, 0);
    kt_test::Capture cap;
    // Two strips exist, numbered 0 and 1, so index 2 is just past the end. The call must report
    // this and leave the colour flag unset.
    GEOMadd_polytriangle_colors(o.get(), c.data(), 2, 3, 0);
    EXPECT_NE(cap.text().find("GEOMadd_polytriangle_colors: must add colors after you add "
                              "polytriangle vertices"),
              std::string::npos)
        << cap.text();
    EXPECT_FALSE(o->data & GEOM_COLORS);
}

TEST(GeomPolygons, DisjointPolygonSharesEqualCornersUnlessToldNot) {
    Obj o(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    GEOMadd_vertices(o.get(), v.data(), 3, 0);
    std::vector<float> tri = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    // The corners equal existing vertices 2, 3 and 1, so the polygon refers to those and no vertex
    // is added.
    GEOMadd_disjoint_polygon(o.get(), tri.data(), nullptr, nullptr, 3, 0, 0);
    EXPECT_EQ(o->polyh.verts.n, 3);
    EXPECT_EQ(plist_words(o->polyh.ptlist.l), (std::vector<int64_t>{3, 2, 3, 1, 0}));
    // With the flag set to 1 the same corners are appended as new vertices 4, 5 and 6, although
    // equal ones exist.
    GEOMadd_disjoint_polygon(o.get(), tri.data(), nullptr, nullptr, 3, 1, 0);
    EXPECT_EQ(o->polyh.verts.n, 6);
    EXPECT_EQ(plist_words(o->polyh.ptlist.l), (std::vector<int64_t>{3, 2, 3, 1, 3, 4, 5, 6, 0}));
}

TEST(GeomLabels, FlagsWordMinusOneAddsNoPerLabelWord) {
    Obj o(GEOMcreate_label(nullptr, 0x81));
    const float p[3] = {1, 2, 3}, off[3] = {0, 0, 0}, col[3] = {1, 1, 1};
    GEOMadd_label(o.get(), "hello", p, off, 0.1f, col, -1);
    EXPECT_EQ(o->label.labels.n, 1);
    EXPECT_STREQ(o->label.labels.l[0], "hello");
    EXPECT_FALSE(o->data & GEOM_LABEL_FLAGS);
    EXPECT_EQ(o->label.label_flags.n, 0);
    // Without a word of its own, the label falls back to the flags given when the object was
    // created.
    EXPECT_EQ(GEOMget_label_flags(o.get(), 0), 0x81);
    Obj t(GEOMcreate_label(nullptr, 0x81));
    GEOMadd_label(t.get(), "title", p, nullptr, 0.1f, nullptr, 0x800);
    EXPECT_TRUE(t->data & GEOM_LABEL_FLAGS);
    // A label's own word replaces the object's and is not merged with it: the answer is 0x800, not
    // 0x881.
    EXPECT_EQ(GEOMget_label_flags(t.get(), 0), 0x800);
    EXPECT_EQ(t->label.offsets.n, 0);
}

TEST(GeomLabels, TextsCannotBeAddedTwiceAsASet) {
    Obj o(GEOMcreate_label(nullptr, 0));
    char a[] = "a";
    char* texts[] = {a};
    // The last argument is 0 because the texts live on the stack and must not be taken over by the
    // list.
    GEOMadd_labels(&o->label.labels, texts, 1, 0);
    kt_test::Capture cap;
    char b[] = "b";
    char* more[] = {b};
    GEOMadd_labels(&o->label.labels, more, 1, 0);
    EXPECT_NE(cap.text().find("GEOMadd_labels: can't add to object with existing labels"),
              std::string::npos);
    // The second set is refused as a whole: the count stays at 1 and the first text is still in
    // place.
    ASSERT_EQ(o->label.labels.n, 1);
    EXPECT_STREQ(o->label.labels.l[0], "a");
}

}  // namespace
