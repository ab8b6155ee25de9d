// Geometry objects as fields: nodes, components with their defaults, cell sets and their
// connectivity, extents, the once-per-name empty report, and label fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"
#include "tests/support/v_defs.h"

using geom_test::heap;
using geom_test::Obj;

namespace {

// Turns geometry objects into fields and reads nodes, components, cell sets and label attributes
// back to compare them with the input. The fixture's helpers copy field arrays into vectors and
// report a failed read as an empty vector, an empty string or -1, so that a comparison fails
// instead of the test crashing. The tests cover building a new named field, filling a field the
// caller made, and writing one field per object into a module's array. Others cover font patterns
// and the merging of triangle strips. Node numbers run on across the objects, so expected
// connectivity depends on the order of the input.
class GeomFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
    }
    void TearDown() override { OMtest_reset(); }

    // The length is the number of floats, not of nodes: normals on 7 nodes give 21 values. The
    // values are copied out before the array block goes out of scope.
    static std::vector<float> comp(OMobj_id f, int c) {
        ArrBlock<float> d;
        int type = DTYPE_FLOAT;
        int64_t n = 0;
        if (FLDget_node_data(f, c, &type, d.out(), &n, OM_GET_ARRAY_RD) != 1 || !d.get()) return {};
        return std::vector<float>(d.get(), d.get() + n);
    }
    static int comp_id(OMobj_id f, int c) {
        int id = -1;
        FLDget_node_data_id(f, c, &id);
        return id;
    }
    static std::string set_name(OMobj_id f, int i) {
        OMobj_id s = OMnull_obj;
        char buf[64] = {};
        if (FLDget_cell_set(f, i, &s) != 1 || FLDget_cell_set_name(s, buf, sizeof buf) != 1) return "";
        return buf;
    }
    // With poly set, the result holds the first and last node of a strip or line as pairs;
    // otherwise it lists the nodes of the cells one after another.
    static std::vector<int64_t> connect(OMobj_id f, int i, bool poly) {
        OMobj_id s = OMnull_obj;
        FLDget_cell_set(f, i, &s);
        ArrBlock<int64_t> c;
        int64_t n = 0;
        const int r = poly ? FLDget_poly_connect(s, c.out(), &n, OM_GET_ARRAY_RD)
                           : FLDget_node_connect(s, c.out(), &n, OM_GET_ARRAY_RD);
        if (r != 1 || !c.get()) return {};
        return std::vector<int64_t>(c.get(), c.get() + n);
    }
};

TEST_F(GeomFieldTest, OneColouredStrip) {
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::vector<float> c = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
    GEOMadd_polytriangle(t.get(), v.data(), nullptr, c.data(), 4, 0);
    GEOMobj* objs[] = {t.get()};
    const OMobj_id f = GEOMbuild_field(OMinst_obj, "geom", 1, objs);
    ASSERT_FALSE(OMis_null_obj(f));
    int64_t nn = 0;
    FLDget_nnodes(f, &nn);
    EXPECT_EQ(nn, 4);
    int ncomp = 0, nsets = 0;
    FLDget_node_data_ncomp(f, &ncomp);
    // Colours are the one attribute supplied, so no component for normals or radii appears.
    EXPECT_EQ(ncomp, 1);
    EXPECT_EQ(comp_id(f, 0), FLD_ID_COLORS);
    EXPECT_EQ(comp(f, 0), c);
    FLDget_ncell_sets(f, &nsets);
    ASSERT_EQ(nsets, 1);
    EXPECT_EQ(set_name(f, 0), "Polytri");
    // One strip over nodes 0 to 3; the end index is inclusive.
    EXPECT_EQ(connect(f, 0, true), (std::vector<int64_t>{0, 3}));
}

TEST_F(GeomFieldTest, MixedObjectsGetDefaultsAndOneExtent) {
    // The extents deliberately disagree with the coordinates, which run from 0 to 6, so the final
    // check shows that the given extents are used and not ones computed from the vertices.
    const float ext[6] = {-2, -1, -2, -1, -2, -1};
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, ext));
    // These normals differ from the default (0, 0, 1), which lets the check tell copied values
    // from filled ones.
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0}, n = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    GEOMadd_polytriangle(t.get(), v.data(), n.data(), nullptr, 3, 0);
    std::vector<float> lv = {5, 5, 5, 6, 6, 6};
    GEOMadd_disjoint_line(t.get(), lv.data(), nullptr, 2, 0);
    const float ext2[6] = {-1.5f, -1, -2, -1.5f, -1.8f, -1};
    float centres[6] = {3, 3, 3, 4, 4, 4}, radii[2] = {0.5f, 0.25f};
    Obj s(GEOMcreate_sphere(ext2, centres, radii, nullptr, nullptr, 2, 0));
    GEOMobj* objs[] = {t.get(), s.get()};
    const OMobj_id f = GEOMbuild_field(OMinst_obj, "mixed", 2, objs);
    ASSERT_FALSE(OMis_null_obj(f));
    int64_t nn = 0;
    FLDget_nnodes(f, &nn);
    // 3 strip vertices, 2 line vertices and 2 sphere centres, numbered in that order.
    EXPECT_EQ(nn, 7);
    int ncomp = 0;
    FLDget_node_data_ncomp(f, &ncomp);
    // A component exists for the whole field as soon as one object supplies it, here normals from
    // the strip and radii from the spheres.
    ASSERT_EQ(ncomp, 2);
    EXPECT_EQ(comp_id(f, 0), FLD_ID_NORMALS);
    EXPECT_EQ(comp_id(f, 1), FLD_ID_RADII);
    const auto normals = comp(f, 0);
    ASSERT_EQ(normals.size(), 21u);
    EXPECT_EQ(std::vector<float>(normals.begin(), normals.begin() + 3), (std::vector<float>{0, 1, 0}));
    // Float 15 is where node 5 starts (5 * 3), the first sphere centre; spheres carry no normals
    // and get the default.
    EXPECT_EQ(std::vector<float>(normals.begin() + 15, normals.end()),
              (std::vector<float>{0, 0, 1, 0, 0, 1}));
    const auto r = comp(f, 1);
    // The five nodes that are not spheres get radius 0.
    EXPECT_EQ(r, (std::vector<float>{0, 0, 0, 0, 0, 0.5f, 0.25f}));
    int nsets = 0;
    FLDget_ncell_sets(f, &nsets);
    ASSERT_EQ(nsets, 3);
    EXPECT_EQ(set_name(f, 0), "Polytri");
    EXPECT_EQ(set_name(f, 1), "Line");
    EXPECT_EQ(set_name(f, 2), "Point");
    // Line nodes start at 3, after the strip's nodes 0 to 2, and the spheres follow at 5.
    EXPECT_EQ(connect(f, 1, false), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(connect(f, 2, false), (std::vector<int64_t>{5, 6}));
    float lo[3], hi[3];
    ASSERT_EQ(FLDget_coord_extent(f, lo, hi), 1);
    // The lower corner takes the smallest of both extents, for x min(-2, -1.5) = -2, and the upper
    // corner the largest, max(-1, -1) = -1.
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{-2, -2, -2}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{-1, -1, -1}));
}

// An odd vertex at the end of the disjoint lines is a node but no segment.
TEST_F(GeomFieldTest, OddDisjointLineVertexMakesNoSegment) {
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    std::vector<float> lv = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    GEOMadd_disjoint_line(t.get(), lv.data(), nullptr, 3, 0);
    GEOMobj* objs[] = {t.get()};
    const OMobj_id f = GEOMbuild_field(OMinst_obj, "odd", 1, objs);
    ASSERT_FALSE(OMis_null_obj(f));
    int64_t nn = 0;
    FLDget_nnodes(f, &nn);
    EXPECT_EQ(nn, 3);
    OMobj_id s = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &s), 1);
    int64_t cells = -1;
    FLDget_ncells(s, &cells);
    // Whole pairs are counted: 3 / 2 gives 1 segment, and node 2 belongs to no cell.
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(connect(f, 0, false), (std::vector<int64_t>{0, 1}));
}

TEST_F(GeomFieldTest, MeshesAndPolyhedraBecomeStripsAndLines) {
    Obj m(GEOMcreate_mesh(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 2, 2, 1));
    GEOMobj* objs[] = {m.get()};
    const OMobj_id f = GEOMbuild_field(OMinst_obj, "mesh", 1, objs);
    ASSERT_FALSE(OMis_null_obj(f));
    // Building the field converts the caller's mesh in place, so the object is no longer a mesh
    // afterwards.
    EXPECT_EQ(m->type, GEOM_POLYTRI);
    int nsets = 0;
    FLDget_ncell_sets(f, &nsets);
    ASSERT_EQ(nsets, 2);
    EXPECT_EQ(set_name(f, 1), "Polyline");
    // The strip's 5 nodes, then 2 + 2 rows and 2 + 2 columns.
    EXPECT_EQ(connect(f, 1, true), (std::vector<int64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(GeomFieldTest, EmptyGeometryIsReportedOncePerName) {
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    GEOMobj* objs[] = {t.get()};
    kt_test::Capture cap;
    EXPECT_TRUE(OMis_null_obj(GEOMbuild_field(OMinst_obj, "e1", 1, objs)));
    EXPECT_TRUE(OMis_null_obj(GEOMbuild_field(OMinst_obj, "e1", 1, objs)));
    // The name is remembered between calls, so the second failure for "e1" is silent while the new
    // name "e2" is reported.
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_TRUE(OMis_null_obj(GEOMbuild_field(OMinst_obj, "e2", 1, objs)));
    EXPECT_EQ(cap.count(), 2u);
    EXPECT_NE(cap.text().find("Empty geometry:\n     e2"), std::string::npos) << cap.text();
    // The failed fields are gone.
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(OMinst_obj, OMstr_to_name("e1"), 0)));
}

TEST_F(GeomFieldTest, LabelFieldTextsColoursAndAttributes) {
    Obj l(GEOMcreate_label(nullptr, 0x8E | 0x8000 | 0x1000));
    const float p1[3] = {1, 2, 3}, p2[3] = {4, 5, 6}, off[3] = {0.5f, 0, 0}, red[3] = {1, 0, 0};
    // Position, offset and colour are passed per label, and each label becomes one node of the
    // field.
    GEOMadd_label(l.get(), "one", p1, off, 0.05f, red, -1);
    GEOMadd_label(l.get(), "two", p2, off, 0.1f, red, -1);
    GEOMobj* objs[] = {l.get()};
    const OMobj_id f = GEOMbuild_label_field(OMinst_obj, "labels", 1, objs);
    ASSERT_FALSE(OMis_null_obj(f));
    int64_t nn = 0;
    FLDget_nnodes(f, &nn);
    EXPECT_EQ(nn, 2);
    EXPECT_EQ(comp_id(f, 0), FLD_ID_COLORS);
    const OMobj_id texts = OMfind_subobj(f, OMstr_to_name("text_values"), 0);
    int n = 0;
    OMget_array_size(texts, &n);
    ASSERT_EQ(n, 2);
    char* s = nullptr;
    // Index 1 is the second label added, which shows that texts keep the order of adding; the
    // string is freed by the caller.
    ASSERT_EQ(OMget_str_array_val(texts, 1, &s, 0), 1);
    EXPECT_STREQ(s, "two");
    std::free(s);
    int v = -1;
    OMget_name_int_val(f, OMstr_to_name("background"), &v);
    EXPECT_EQ(v, 1);
    OMget_name_int_val(f, OMstr_to_name("align_horiz"), &v);
    EXPECT_EQ(v, 1);
    OMget_name_int_val(f, OMstr_to_name("do_offset"), &v);
    EXPECT_EQ(v, 1);
}

TEST(GeomXFont, PatternAndScaledSize) {
    // Unset so that the sizes below come from the label height alone.
    kt_test::EnvGuard env("XP_GEOM_FONT_SF", std::nullopt);
    // 0x8E & 0x7F is 14, the font number. Height 0.05 gives size 12 and height 0.1 gives 25, so
    // half of 25 is rounded down.
    EXPECT_STREQ(GEOMget_xfont_name(0x8E & 0x7F, 0.05f), "-adobe-times-bold-i-*-*-12-*-*-*-*-*-*-*");
    EXPECT_STREQ(GEOMget_xfont_name(40, 0.1f), "-adobe-script-bold-r-*-*-25-*-*-*-*-*-*-*");
    // A negative font number still yields a complete pattern instead of a null pointer.
    EXPECT_STREQ(GEOMget_xfont_name(-3, 0.1f), "-adobe-courier-medium-o-*-*-25-*-*-*-*-*-*-*");
}

}  // namespace

namespace {

// Reuses the fixture unchanged, so these tests get the same setup and helpers under a separate
// suite name.
class GeomReadGeomTest : public GeomFieldTest {};

TEST_F(GeomReadGeomTest, MeshInOneFieldHasStripAndLineNodes) {
    Obj m(GEOMcreate_mesh(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 2, 2, 1));
    // Converted by hand here, before the objects are handed to the function that fills an existing
    // field.
    GRMconvert_mesh_to_polytri(m.get(), 3);
    const OMobj_id f = FLDcreate(OMinst_obj, "Field", "one");
    GEOMobj* objs[] = {m.get()};
    ASSERT_EQ(GEOMobjs_to_field(1, objs, f), 1);
    int64_t nn = 0;
    FLDget_nnodes(f, &nn);
    // 5 strip nodes plus 4 lines of 2 nodes each.
    EXPECT_EQ(nn, 13);
    int nsets = 0;
    FLDget_ncell_sets(f, &nsets);
    ASSERT_EQ(nsets, 2);
    EXPECT_EQ(connect(f, 0, true), (std::vector<int64_t>{0, 4}));
    EXPECT_EQ(connect(f, 1, true).size(), 8u);
    kt_test::Capture cap;
    // An empty input is refused with 0 and a report, even though the field itself is valid.
    EXPECT_EQ(GEOMobjs_to_field(0, objs, f), 0);
    EXPECT_NE(cap.text().find("Error no geometries"), std::string::npos);
}

TEST_F(GeomReadGeomTest, SpheresWithoutRadiiGetRadiusOne) {
    float c1[3] = {0, 0, 0}, c2[3] = {1, 1, 1}, r = 0.5f;
    Obj a(GEOMcreate_sphere(nullptr, c1, nullptr, nullptr, nullptr, 1, 0));
    Obj b(GEOMcreate_sphere(nullptr, c2, &r, nullptr, nullptr, 1, 0));
    const OMobj_id f = FLDcreate(OMinst_obj, "Field", "spheres");
    GEOMobj* objs[] = {a.get(), b.get()};
    ASSERT_EQ(GEOMobjs_to_field(2, objs, f), 1);
    EXPECT_EQ(comp_id(f, 0), FLD_ID_RADII);
    // The sphere without a radius gets 1 because the other one brings radii into the field;
    // contrast the 0 given to nodes of strips and lines in a mixed field.
    EXPECT_EQ(comp(f, 0), (std::vector<float>{1, 0.5f}));
    int nsets = 0;
    FLDget_ncell_sets(f, &nsets);
    // Both spheres end up in a single point set rather than one set per object.
    EXPECT_EQ(nsets, 1);
    EXPECT_EQ(set_name(f, 0), "Point");
}

TEST_F(GeomReadGeomTest, OneFieldPerObjectReplacesTheLastRun) {
    // Stands in for a module with an array of references, which the function fills with the fields
    // it creates below the module.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group geom_mod { group &out_fields[]; };", 0), 1);
    const OMobj_id mod = OMfind_subobj(OMinst_obj, OMstr_to_name("geom_mod"), 0);
    const OMobj_id fields = OMfind_subobj(mod, OMstr_to_name("out_fields"), 0);
    ASSERT_FALSE(OMis_null_obj(fields));
    // The second pass expects the same counts as the first; if old fields were kept, there would
    // be 4 references instead of 2.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        float c[3] = {0, 0, 0};
        Obj s(GEOMcreate_sphere(nullptr, c, nullptr, nullptr, nullptr, 1, 0));
        Obj l(GEOMcreate_label(nullptr, 0));
        GEOMadd_label(l.get(), "hi", c, nullptr, 0.1f, nullptr, -1);
        GEOMobj* objs[] = {s.get(), l.get()};
        ASSERT_EQ(GEOMobjs_to_fields(mod, 2, objs, fields), 1);
        int n = 0;
        OMget_num_refs(fields, &n);
        EXPECT_EQ(n, 2);
        int subs = 0;
        OMget_num_subobjs(mod, &subs);
        EXPECT_EQ(subs, 3);  // out_fields, field0, field1
        OMobj_id f1 = OMnull_obj;
        ASSERT_EQ(OMget_array_ref(fields, 1, &f1), 1);
        int align = -1;
        OMget_name_int_val(f1, OMstr_to_name("align_horiz"), &align);
        // The label was created with flags 0, so its alignment is 0, while the flags in the label
        // field test give 1.
        EXPECT_EQ(align, 0);
    }
}

TEST_F(GeomReadGeomTest, MergedPolytrianglesKeepEveryStrip) {
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Plain pointers, because the merge changes the array itself and clears an entry it has
    // absorbed.
    GEOMobj* objs[3];
    for (GEOMobj*& o : objs) {
        o = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
        GEOMadd_polytriangle(o, v.data(), nullptr, nullptr, 3, 0);
    }
    ASSERT_EQ(GEOMmerge_polytris(3, objs), 1);
    // Here npts counts strips, not vertices: three strips of 3 vertices make 9 vertices but 3
    // entries.
    EXPECT_EQ(objs[0]->polytri.npts, 3);
    EXPECT_EQ(objs[1], nullptr);
    // A single object leaves nothing to merge, which returns 0; the merged object stays valid and
    // is destroyed below.
    EXPECT_EQ(GEOMmerge_polytris(1, objs), 0);
    GEOMdestroy_obj(objs[0]);
}

}  // namespace
