/*
 * Drives the GFA object API through its create, add, read, check and destroy functions, then
 * compares return codes, list counts, reserved room and the data flags on the object. Objects are
 * mostly held in an ObjPtr, so they are released even when an ASSERT leaves a test early. Expected
 * refusals are bracketed by ERRcapture_start and ERRcapture_stop, and the recorded texts are
 * compared word for word or counted; the checker reports through a callback instead. Ownership
 * runs through many cases: a last argument of 1 hands a malloc'd array to the object, while 0
 * leaves it with the test.
 */
#include "src/gfa/gfa_obj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err_capture.h"
#include "src/gfa/gfa_error.h"

namespace {

// Uses malloc because these arrays are handed to the API with the own flag set, which makes the
// object responsible for freeing them. Callers must pass the result on that way, since nothing
// here frees it.
float* heap_floats(std::initializer_list<float> v) {
    auto* p = static_cast<float*>(std::malloc(v.size() * sizeof(float)));
    std::memcpy(p, v.begin(), v.size() * sizeof(float));
    return p;
}

// Lets unique_ptr release a counted object completely, whatever its reference count is when the
// test ends.
struct ObjDeleter {
    void operator()(GFAobj* o) const {
        // GFAdestroy_obj returns the references still left, so a count of 2 gives 1, then 0, and
        // the loop stops. It also returns 1 for null, so without the test on o a null pointer
        // would loop forever.
        while (o && GFAdestroy_obj(o) != 0) {
        }
    }
};
using ObjPtr = std::unique_ptr<GFAobj, ObjDeleter>;

// Keeps only the wording of each record, in the order recorded, so a test can check both how many
// errors came and what they said.
std::vector<std::string> captured_texts(const std::vector<ErrRecord>& errs) {
    std::vector<std::string> out;
    for (const ErrRecord& e : errs) out.push_back(e.text);
    return out;
}

// Covers the two growth rules of a vertex list: a lone element reserves room for 100, while a run
// that does not fit grows the list to just what is needed.
TEST(GfaObj, AppendsReserveOneHundredForSingleElementsAndExactlyWhatRunsAdd) {
    ObjPtr o(GFAcreate_obj(GFA_POLYH, nullptr));
    EXPECT_EQ(o->has_extent, 0);
    float one[3] = {1, 2, 3};
    // alloc and n count vertices, not floats: this one vertex is three floats and reserves 100
    // places.
    ASSERT_EQ(GFAadd_vertices(o.get(), one, 1, 0), 1);
    EXPECT_EQ(o->polyh.verts.alloc, 100);
    float five[15] = {};
    ASSERT_EQ(GFAadd_vertices(o.get(), five, 5, 0), 1);
    // 1 + 5 = 6 fits in the 100 already reserved, so the room does not change.
    EXPECT_EQ(o->polyh.verts.alloc, 100);
    EXPECT_EQ(o->polyh.verts.n, 6);

    ObjPtr m(GFAcreate_obj(GFA_POLYH, nullptr));
    std::vector<float> nine(27), two_hundred(600);
    GFAadd_vertices(m.get(), one, 1, 0);
    GFAadd_vertices(m.get(), nine.data(), 9, 0);  // ten held, room for 100
    GFAadd_vertices(m.get(), two_hundred.data(), 200, 0);
    // 10 held + 200 new = 210, which exceeds 100, so the list grows to exactly 210 with no spare
    // places.
    EXPECT_EQ(m->polyh.verts.alloc, 210);
    EXPECT_EQ(m->polyh.verts.n, 210);
}

// An own flag of 1 has two outcomes: an empty list takes the pointer itself, a filled one copies
// the values and frees the array. Either way the caller must not touch the block as its own again.
TEST(GfaObj, OwnedArraysAreAdoptedWhenTheListIsEmptyAndFreedOtherwise) {
    const float extent[6] = {0, 1, 0, 1, 0, 1};
    ObjPtr o(GFAcreate_obj(GFA_SPHERE, extent));
    EXPECT_EQ(o->has_extent, 1);
    EXPECT_EQ(o->extent[5], 1.0f);
    float* first = heap_floats({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(GFAadd_vertices(o.get(), first, 2, 1), 1);
    // Equal pointers prove adoption rather than a copy. The room is then 2, not 100, because the
    // adopted block holds only two vertices.
    EXPECT_EQ(o->sphere.verts.verts, first);
    EXPECT_EQ(o->sphere.verts.alloc, 2);
    // The second owned array is copied in and let go (the sanitizer would see a leak or a
    // double free otherwise).
    ASSERT_EQ(GFAadd_vertices(o.get(), heap_floats({7, 8, 9}), 1, 1), 1);
    EXPECT_EQ(o->sphere.verts.n, 3);
    // The copied vertex is the third, at floats 6 to 8, so index 8 is its last value.
    EXPECT_EQ(o->sphere.verts.verts[8], 9.0f);
}

// Runs each adder against an object type that lacks the list, or before the strip or polyline it
// refers to exists. A refusal must return 0, record exactly one error and leave the data flags as
// they were.
TEST(GfaObj, AddersRefuseTypesWithoutTheListAndChangeNothing) {
    struct Case {
        int32_t type;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        int (*add)(GFAobj*);
        // Null marks a case that must succeed without recording an error.
        const char* message;
        int32_t data_after;
    };
    // Static so that the captureless lambdas below can still use it.
    static float three[3] = {0.5f, 0.5f, 0.5f};
    const Case cases[] = {
        {GFA_VOLUME, [](GFAobj* o) { return GFAadd_colors(o, three, 1, 0); },
         "GFAadd_colors: can't add colors to object type specified", 0},
        {GFA_MESH, [](GFAobj* o) { return GFAadd_radii(o, three, 1, 0); },
         "GFAadd_radii: can't add radii to obj type", 0},
        {GFA_POLYTRI, [](GFAobj* o) { return GFAadd_vertex_trans(o, three, 1, 0); },
         "GFAadd_vertex_trans:use GFAadd_polytriangle_vertex_trans", 0},
        {GFA_SPHERE, [](GFAobj* o) { return GFAadd_prim_data(o, nullptr, 1, 0); },
         "Don't support primitive data for spheres (use vertex data)", 0},
        {GFA_MESH, [](GFAobj* o) { return GFAadd_polygon_cells(o, nullptr, 0, 0); },
         "GFAadd_polygon_cells: can only add polygon data to Polygon, Quad or Triangle ", 0},
        {GFA_POLYTRI, [](GFAobj* o) { return GFAadd_polytriangle_vertex_data(o, nullptr, 0, 1, 5, 4, 0); },
         "GFAadd_polytriangle_vertex_data: must add vertex data after you add polytriangles", 0},
        {GFA_POLYTRI, [](GFAobj* o) { return GFAadd_polytriangle_colors(o, three, 0, 1, 0); },
         "GFAadd_polytriangle_colors: must add colors after you add polytriangle vertices", 0},
        {GFA_POLYTRI, [](GFAobj* o) { return GFAadd_polytriangle_ccolors(o, three, 0, 1, 0); },
         "GFAadd_polytriangle_ccolors: must add cell colors after you add polytriangle vertices", 0},
        {GFA_POLYTRI, [](GFAobj* o) { return GFAadd_polyline_colors(o, three, 0, 1, 0); },
         "GFAadd_polyline_colors: must add colors after you add polyline vertices", 0},
        {GFA_VOLUME, [](GFAobj* o) { return GFAadd_color_list(o, three, 1, nullptr, 0); },
         "GFAadd_colors: can't add colors to object type specified", 0},
        {GFA_MESH, [](GFAobj*) { return GFAcreate_polyh(nullptr, nullptr, 0, nullptr, 0, 0) ? 1 : 0; },
         "GFAcreate_polyh: invalid null vertex list", 0},
        {GFA_MESH, [](GFAobj*) {
             // The create functions return a pointer, turned into 1 or 0 here so that null counts
             // as a refusal like the adders' 0. The object passed in is ignored, so its type has
             // no bearing on these cases.
             return GFAcreate_sphere(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0) ? 1 : 0;
         }, "GFAcreate_sphere: invalid null vertex list", 0},
        // The image takes the flag alone.
        {GFA_IMAGE, [](GFAobj* o) { return GFAadd_vertex_trans(o, three, 1, 0); }, nullptr,
         GFA_VERTEX_TRANS},
    };
    for (const Case& c : cases) {
        // A new object for each case starts with no flags set, so data_after shows just what this
        // one call did.
        ObjPtr o(GFAcreate_obj(c.type, nullptr));
        ERRcapture_start();
        const int r = c.add(o.get());
        const auto texts = captured_texts(ERRcapture_stop());
        if (c.message) {
            EXPECT_EQ(r, 0) << c.message;
            // Must be an ASSERT: with no recorded text, the next line would index an empty vector.
            ASSERT_EQ(texts.size(), 1u) << c.message;
            EXPECT_EQ(texts[0], c.message);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_TRUE(texts.empty());
        }
        EXPECT_EQ(o->data, c.data_after) << (c.message ? c.message : "flag only");
    }
}

// Strips in one object must agree on which lists they carry: once the first has normals, a later
// one without them is refused whole.
TEST(GfaObj, StripsKeepTheirListsInStepAndRefuseAMissingList) {
    ObjPtr o(GFAcreate_obj(GFA_POLYTRI, nullptr));
    // Five vertices make a strip of 5 - 2 = 3 triangles, so the cell lists hold 3 entries, or 9
    // floats. No cell count is passed; the API works it out from the 5.
    std::vector<float> v(15, 1.0f), nrm(15, 0.0f), cc(9, 0.25f), cn(9, 0.5f);
    ASSERT_EQ(GFAadd_polytriangle(o.get(), v.data(), nrm.data(), nullptr, cc.data(), cn.data(), 5, 0), 1);
    EXPECT_EQ(o->polytri.npolytris, 1);
    EXPECT_EQ(o->data, GFA_NORMALS | GFA_CELL_COLORS | GFA_CELL_NORMALS);
    EXPECT_EQ(o->polytri.ptcell_colors[0].n, 3);
    EXPECT_EQ(o->polytri.ptcell_normals[0].n, 3);
    EXPECT_EQ(o->polytri.ptcell_normals[0].verts[0], 0.5f);
    ERRcapture_start();
    // Differs from the accepted strip only in its null normals. The count checked below stays 1,
    // so nothing of the refused strip is kept.
    EXPECT_EQ(GFAadd_polytriangle(o.get(), v.data(), nullptr, nullptr, cc.data(), cn.data(), 5, 0), 0);
    const auto texts = captured_texts(ERRcapture_stop());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Normals required for polytriangle: ignoring");
    EXPECT_EQ(o->polytri.npolytris, 1);

    // Polylines: one cell colour, or one per segment in segment mode.
    std::vector<float> pv(15, 2.0f), pc(12, 0.75f);
    ASSERT_EQ(GFAadd_polyline(o.get(), pv.data(), nullptr, pc.data(), 0, 5, 0), 1);
    // The same arrays give different counts by mode: 5 points have 5 - 1 = 4 segments, so 4 cell
    // colours are read here against 1 in the call above. pc has 12 floats to cover the larger
    // case.
    ASSERT_EQ(GFAadd_polyline(o.get(), pv.data(), nullptr, pc.data(), GFA_SEGMENT_COLORS, 5, 0), 1);
    EXPECT_EQ(o->polytri.plcell_colors[0].n, 1);
    EXPECT_EQ(o->polytri.plcell_colors[1].n, 4);
    EXPECT_TRUE(o->data & GFA_SEGMENT_COLORS);
    // Strip data by index, once the strip is there.
    int32_t pd[3] = {1, 2, 3};
    EXPECT_EQ(GFAadd_polytriangle_prim_data(o.get(), pd, 0, 3, 0), 1);
    EXPECT_EQ(o->polytri.ptpdata[0].vals[2], 3);
    EXPECT_TRUE(o->data & GFA_PRIM_DATA);
}

// Sets colours by strip or polyline index after the geometry is in place, and shows that a second
// call for the same index replaces the entry.
TEST(GfaObj, StripAndPolylineColourEntriesAreSetWholeByIndex) {
    ObjPtr o(GFAcreate_obj(GFA_POLYTRI, nullptr));
    std::vector<float> v(12, 1.0f), c(12, 0.5f), cc(6, 0.25f);
    // On this type each call starts a new strip rather than extending the last, which is why index
    // 1 is valid below.
    ASSERT_EQ(GFAadd_vertices(o.get(), v.data(), 4, 0), 1);
    ASSERT_EQ(GFAadd_vertices(o.get(), v.data(), 4, 0), 1);
    ASSERT_EQ(GFAadd_polytriangle_colors(o.get(), c.data(), 1, 4, 0), 1);
    // Two cell colours match the 4 - 2 = 2 triangles of the strip.
    ASSERT_EQ(GFAadd_polytriangle_ccolors(o.get(), cc.data(), 1, 2, 0), 1);
    EXPECT_EQ(o->data, GFA_COLORS | GFA_CELL_COLORS);
    // Made with an empty entry for the earlier strip, which stays empty.
    EXPECT_EQ(o->polytri.ptcolors[0].n, 0);
    EXPECT_EQ(o->polytri.ptcolors[1].n, 4);
    EXPECT_EQ(o->polytri.ptcolors[1].verts[11], 0.5f);
    EXPECT_EQ(o->polytri.ptcell_colors[1].n, 2);
    // Set again: replaced, not appended (an owned array is taken as it is).
    float* mine = heap_floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    ASSERT_EQ(GFAadd_polytriangle_ccolors(o.get(), mine, 1, 2, 1), 1);
    EXPECT_EQ(o->polytri.ptcell_colors[1].verts, mine);

    std::vector<float> pv(9, 2.0f), pc(9, 0.75f);
    ERRcapture_start();
    EXPECT_EQ(GFAadd_polyline(o.get(), pv.data(), nullptr, nullptr, 0, 3, 0), 0);  // colours required now
    EXPECT_EQ(captured_texts(ERRcapture_stop()),
              std::vector<std::string>{"Colors required for polyline: ignoring"});
    // A fresh object is needed because the first one now demands colours for each polyline. Here
    // the polyline goes in bare and gets its colours afterwards.
    GFAobj* lines = GFAcreate_obj(GFA_POLYTRI, nullptr);
    ObjPtr hold(lines);
    ASSERT_EQ(GFAadd_polyline(lines, pv.data(), nullptr, nullptr, 0, 3, 0), 1);
    ASSERT_EQ(GFAadd_polyline_colors(lines, pc.data(), 0, 3, 0), 1);
    EXPECT_EQ(lines->polytri.plcolors[0].n, 3);
    EXPECT_TRUE(lines->data & GFA_COLORS);
}

// Reads single vertices from strips, polylines, disjoint lines and a mesh, and checks the choice
// of list as well as the bounds.
TEST(GfaObj, VerticesAreReadBackFromEveryKindOfList) {
    ObjPtr t(GFAcreate_obj(GFA_POLYTRI, nullptr));
    // Values rise by one inside each array and the arrays do not overlap, so the first float tells
    // both the list and the vertex, and the third is always the first plus 2.
    float strip[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, line[6] = {10, 11, 12, 13, 14, 15},
          seg[6] = {20, 21, 22, 23, 24, 25};
    GFAadd_vertices(t.get(), strip, 3, 0);
    GFAadd_polyline(t.get(), line, nullptr, nullptr, 0, 2, 0);
    GFAadd_disjoint_lines(t.get(), seg, nullptr, nullptr, 2, 0);
    ObjPtr mesh(GFAcreate_mesh(nullptr, strip, 1, 3, 0));
    ObjPtr lines_only(GFAcreate_obj(GFA_POLYTRI, nullptr));
    GFAadd_polyline(lines_only.get(), line, nullptr, nullptr, 0, 2, 0);
    struct Case {
        const GFAobj* obj;
        // index picks the strip, or the polyline when the flag asks for it, and -1 picks the
        // disjoint lines; vertex counts from 0 within that list.
        int64_t index, vertex;
        int32_t flags;
        float x;             // the vertex's first float, when it is there
        const char* refusal;  // else the message
    };
    // Vertex 2 of the strip starts at float 6, hence 7; vertex 1 of the polyline starts at float
    // 3, hence 13; index -1 reaches the disjoint lines, hence 23.
    const Case cases[] = {
        {t.get(), 0, 2, 0, 7, nullptr},
        {t.get(), 0, 1, GFA_VERTEX_FROM_POLYLINE, 13, nullptr},
        {t.get(), -1, 1, 0, 23, nullptr},
        {lines_only.get(), 0, 0, 0, 10, nullptr},  // no strips: the polylines
        {mesh.get(), 7, 1, 0, 4, nullptr},          // one list: the index does not count
        {t.get(), 1, 0, 0, 0, "GFAget_obj_vertex: not enough polytri strips"},
        {t.get(), 1, 0, GFA_VERTEX_FROM_POLYLINE, 0, "GFAget_obj_vertex: not enough polyline strips"},
        {t.get(), 0, 3, 0, 0, "GFAget_obj_vertex: not enough vertices in object"},
        {mesh.get(), 0, -1, 0, 0, "GFAget_obj_vertex: not enough vertices in object"},
    };
    for (const Case& c : cases) {
        // No stored vertex contains -1, so finding it afterwards shows that a refused read left
        // the output untouched.
        float p[3] = {-1, -1, -1};
        ERRcapture_start();
        const int r = GFAget_obj_vertex(c.obj, c.index, c.vertex, p, c.flags);
        const auto texts = captured_texts(ERRcapture_stop());
        if (c.refusal) {
            EXPECT_EQ(r, 0) << c.refusal;
            ASSERT_EQ(texts.size(), 1u) << c.refusal;
            EXPECT_EQ(texts[0], c.refusal);
            EXPECT_EQ(p[0], -1.0f);
        } else {
            EXPECT_EQ(r, 1) << c.index << " " << c.vertex;
            EXPECT_EQ(p[0], c.x);
            EXPECT_EQ(p[2], c.x + 2);
            EXPECT_TRUE(texts.empty());
        }
    }
}

TEST(GfaObj, PolyhedraAndSpheresAreMadeWithTheirListsInOneCall) {
    float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // One polygon: its size 3, three indices, then the closing 0. nindices counts the 3 indices
    // alone, though the list is 5 long.
    int64_t plist[5] = {3, 1, 2, 3, 0};
    ObjPtr p(GFAcreate_polyh(nullptr, v, 3, plist, 5, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->polyh.verts.n, 3);
    EXPECT_EQ(p->polyh.polys.npolys, 1);
    EXPECT_EQ(p->polyh.polys.nindices, 3);
    EXPECT_NE(p->polyh.polys.plist, plist);  // copied
    // A polygon list without its closing 0 makes no object.
    int64_t open[4] = {3, 1, 2, 3};
    ERRcapture_start();
    EXPECT_EQ(GFAcreate_polyh(nullptr, v, 3, open, 4, 0), nullptr);
    EXPECT_EQ(ERRcapture_stop().size(), 1u);

    // Packed colours are converted even when the arrays are handed over.
    float* centres = heap_floats({0, 0, 0, 1, 1, 1});
    float* radii = heap_floats({0.5f, 0.25f});
    auto* packed = static_cast<unsigned char*>(std::malloc(8));
    // Each colour takes four bytes; the first is skipped and the next three are divided by 255. So
    // 9, 255, 0, 51 becomes 1.0, 0.0, 0.2, and the second colour's 255 lands in float 4.
    const unsigned char bytes[8] = {9, 255, 0, 51, 9, 0, 255, 0};
    std::memcpy(packed, bytes, 8);
    float* cell = heap_floats({1, 0, 0, 0, 1, 0});
    ObjPtr s(GFAcreate_sphere(nullptr, centres, radii, packed, nullptr, cell, 2, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere.verts.verts, centres);
    EXPECT_EQ(s->sphere.radii.vals[1], 0.25f);
    EXPECT_FLOAT_EQ(s->sphere.colors.verts[0], 1.0f);
    EXPECT_FLOAT_EQ(s->sphere.colors.verts[2], 0.2f);
    EXPECT_FLOAT_EQ(s->sphere.colors.verts[4], 1.0f);
    EXPECT_EQ(s->sphere.cell_colors.n, 2);
    // Radii were given too but raise no flag, so their presence shows only in the radii count.
    EXPECT_EQ(s->data, GFA_COLORS | GFA_CELL_COLORS);
    // Points: spheres without radii.
    float c1[3] = {1, 2, 3};
    ObjPtr pts(GFAcreate_sphere(nullptr, c1, nullptr, nullptr, nullptr, nullptr, 1, 0));
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(pts->sphere.radii.n, 0);
    EXPECT_EQ(pts->data, 0);
}

TEST(GfaObj, ColoursGoThroughTheAppendTheCallerNames) {
    // Static because the captureless lambda could not reach an ordinary local. Resetting it
    // separately keeps the count right if the test is run again in the same process.
    static int calls;
    calls = 0;
    const GFAcolor_append counting = [](GFAvert_list* l, float* c, int64_t n, int64_t g, int own) {
        ++calls;
        return GFAappend_floats(l, c, n, g, own);
    };
    ObjPtr o(GFAcreate_obj(GFA_MESH, nullptr));
    float c[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_EQ(GFAadd_color_list(o.get(), c, 2, counting, 0), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o->mesh.colors.n, 2);
    // Two colours added in one run reserve exactly 2 places, unlike the 100 for a single element.
    EXPECT_EQ(o->mesh.colors.alloc, 2);
    EXPECT_TRUE(o->data & GFA_COLORS);
    // No colours: nothing appended and no flag.
    ObjPtr q(GFAcreate_obj(GFA_MESH, nullptr));
    // Null colours are accepted even with a count of 2: the call returns 1 without reaching the
    // append function.
    ASSERT_EQ(GFAadd_color_list(q.get(), nullptr, 2, counting, 0), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(q->data, 0);
}

TEST(GfaObj, PackedColoursBecomeFloatsAndValueListsKeepTheirType) {
    ObjPtr o(GFAcreate_obj(GFA_POLYGON, nullptr));
    float v[3] = {0, 0, 0};
    unsigned char packed[4] = {0, 255, 0, 51};
    ASSERT_EQ(GFAadd_vertices_with_data(o.get(), v, nullptr, packed, 1, 0), 1);
    EXPECT_FLOAT_EQ(o->polygon.colors.verts[0], 1.0f);
    EXPECT_FLOAT_EQ(o->polygon.colors.verts[1], 0.0f);
    EXPECT_FLOAT_EQ(o->polygon.colors.verts[2], 0.2f);

    unsigned char bytes[8] = {};
    // The same eight bytes are offered twice, as 2 values with 4, 4 and then as 1 value with 5, 8.
    // The second does not match what the list already holds, so it is refused and n stays 2.
    ASSERT_EQ(GFAadd_vertex_data(o.get(), bytes, 2, 4, 4, 0), 1);
    ERRcapture_start();
    EXPECT_EQ(GFAadd_vertex_data(o.get(), bytes, 1, 5, 8, 0), 0);
    ASSERT_EQ(ERRcapture_stop().size(), 1u);
    EXPECT_EQ(o->polygon.vdata.n, 2);
}

TEST(GfaObj, ReferencesCountDownToTheOneThatFrees) {
    GFAobj* o = GFAcreate_label(nullptr, 1, 2, 3);
    // Stands in for a second holder. The first destroy only drops the count to 1; the second
    // reaches 0 and frees the object, so a raw pointer is used to avoid a further destroy by
    // ObjPtr.
    o->refcount = 2;
    EXPECT_EQ(GFAdestroy_obj(o), 1);
    EXPECT_EQ(GFAdestroy_obj(o), 0);
    EXPECT_EQ(GFAdestroy_obj(nullptr), 1);
}

TEST(GfaObj, LabelsAddedOneByOneKeepPointsTextsAndOffsetsTogether) {
    // A null text makes a label object with no entries, so the counts of 3 below come from the
    // loop alone.
    ObjPtr o(GFAcreate_label(nullptr, 0, 0, 0));
    const float p[3] = {1, 2, 3}, off[3] = {0, 0, 1}, col[3] = {1, 0, 0};
    for (const char* t : {"one", "two", "three"}) ASSERT_EQ(GFAadd_label(o.get(), t, p, off, col), 1);
    EXPECT_EQ(o->label.labels.n, 3);
    EXPECT_EQ(o->label.verts.n, 3);
    EXPECT_EQ(o->label.offsets.n, 3);
    EXPECT_EQ(o->label.colors.n, 3);
    EXPECT_STREQ(o->label.labels.labels[2], "three");
    EXPECT_TRUE(o->data & GFA_COLORS);
}

TEST(GfaObj, LabelsAddedTogetherKeepTheirPointsOffsetsTextsAndColours) {
    ObjPtr o(GFAcreate_label(nullptr, 0, 0, 0));
    float pts[6] = {1, 2, 3, 4, 5, 6}, off[6] = {0, 0, 1, 0, 1, 0}, col[6] = {1, 0, 0, 0, 0, 1};
    char a[] = "alpha", b[] = "beta";
    char* texts[2] = {a, b};
    ASSERT_EQ(GFAadd_labels_with_data(o.get(), texts, pts, off, col, 2, 0), 1);
    EXPECT_EQ(o->label.verts.n, 2);
    EXPECT_EQ(o->label.offsets.n, 2);
    EXPECT_EQ(o->label.colors.n, 2);
    ASSERT_EQ(o->label.labels.n, 2);
    EXPECT_STREQ(o->label.labels.labels[1], "beta");
    EXPECT_NE(o->label.labels.labels[1], b);  // copied
    // The second label's offset is floats 3 to 5, here 0, 1, 0, so index 4 is its middle value.
    EXPECT_EQ(o->label.offsets.verts[4], 1.0f);
    EXPECT_TRUE(o->data & GFA_COLORS);
    // Without colours: no colour list and no flag.
    ObjPtr plain(GFAcreate_label(nullptr, 0, 0, 0));
    ASSERT_EQ(GFAadd_labels_with_data(plain.get(), texts, pts, off, nullptr, 2, 0), 1);
    EXPECT_EQ(plain->label.colors.n, 0);
    EXPECT_EQ(plain->data, 0);
}

// Separates two kinds of finding: a value out of range is reported but the check still returns 1,
// while a wrong list length or an unsupported type makes it return 0.
TEST(GfaVerify, FindingsNameTheListAndRangeFindingsDoNotFail) {
    std::vector<std::string> seen;
    // The reporter captures nothing, so it reaches the local vector through this static pointer.
    // It is set on each run, as seen is a new vector every time.
    static std::vector<std::string>* sink;
    sink = &seen;
    const GFAreporter reporter = [](const char* text) { sink->push_back(text); };

    ObjPtr mesh(GFAcreate_obj(GFA_MESH, nullptr));
    mesh->mesh.m = 3;
    mesh->mesh.n = 4;
    std::vector<float> v(36, 0.0f), c(36, 0.5f);
    // Float 4 is the middle value of the second colour, and the only one above 1.
    c[4] = 1.5f;
    GFAadd_vertices(mesh.get(), v.data(), 12, 0);
    GFAadd_colors(mesh.get(), c.data(), 12, 0);
    EXPECT_EQ(GFAcheck_obj(mesh.get(), 0, reporter), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "colors array entry: 1.500000 is out of the range: 0.000000 - 1.000000");

    seen.clear();
    int32_t pd[5] = {};
    GFAadd_prim_data(mesh.get(), pd, 5, 0);  // (3-1)(4-1) = 6 wanted
    EXPECT_EQ(GFAcheck_obj(mesh.get(), 0, reporter), 0);
    ASSERT_FALSE(seen.empty());
    // Only the last finding is compared, because the colour left at 1.5 is still in the mesh and
    // may be reported again before this one.
    EXPECT_EQ(seen.back(), "number of prim data: 5, does not match the number of prims: 6");

    seen.clear();
    ObjPtr vol(GFAcreate_obj(GFA_VOLUME, nullptr));
    EXPECT_EQ(GFAcheck_obj(vol.get(), 0, reporter), 0);
    EXPECT_EQ(seen.back(), "invalid object type 6!");
}

}  // namespace
