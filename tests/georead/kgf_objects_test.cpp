// The object blocks of KGF files: what each kind builds, the messages of blocks that cannot be
// read (each abandons its object whole and the next block is still read), and hostile counts
// and vertex numbers that fail with one line instead of a large allocation or a polygon drawn
// from outside the vertex list.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/geom/geom_edit.h"
#include "src/georead/kgf_reader.h"
#include "src/georead/kgf_source.h"
#include "tests/georead/georead_test_util.h"

using namespace georead_test;

namespace {

struct Added {
    std::string name;
    GEOMobj* obj;
};

class KgfObjects : public ::testing::Test {
  protected:
    void TearDown() override { GEOMdestroy_edit_list(list_); }

    // The objects the blocks of `text` add, in order; the messages in *said.
    std::vector<Added> parse(const std::string& text, std::vector<std::string>* said = nullptr) {
        const std::string path = dir_ / "objects.kgf";
        kt_test::writeFile(path, text);
        FILE* fp = std::fopen(path.c_str(), "rb");
        EXPECT_NE(fp, nullptr);
        list_ = GEOMinit_edit_list(list_);
        {
            kt_test::Capture capture;
            kgf::Source s(fp);
            s.file = path;
            EXPECT_EQ(KTkgf_read_objects(s, list_), 1);
            if (said) *said = reportLines(capture);
        }
        std::fclose(fp);
        std::vector<Added> out;
        for (GEOMedit_entry* e = list_->first; e; e = e->next)
            if (e->type == GEOM_EDIT_GEOMETRY)
                out.push_back({e->name, static_cast<GEOMobj*>(e->data)});
        return out;
    }

    std::string path() const { return dir_ / "objects.kgf"; }
    // The report of an object left out, beginning at that line of the file.
    std::string told(int line, const std::string& why) const {
        return "KTread_kgf: \"" + path() + "\", line " + std::to_string(line) + ": " + why +
               "; the object is left out";
    }

    kt_test::TempDir dir_;
    GEOMedit_list* list_ = nullptr;
};

std::vector<float> verts(const GEOMvert_list& l) {
    return std::vector<float>(l.l, l.l + 3 * l.n);
}

std::vector<int64_t> polygons(const GEOMplist& p) {
    return std::vector<int64_t>(p.l, p.l + p.npolys + p.nrefs + 1);
}

void expectNear(const float* got, std::vector<float> want) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "at " << i;
}

TEST_F(KgfObjects, EachKindBuildsItsObject) {
    std::vector<std::string> said;
    auto got = parse(
        "sphere balls color 2  0 0 0 0.5 1 0 0   1 1 1 0.25 0 1 0\n"
        "disjoint polygon tri facet vertex 1 3 0 0 0 1 0 0 0 1 0\n"
        "disjoint line seg vertex 2 0 0 0 1 1 1\n"
        "polyline pl color 3 0 0 0 1 0 0  1 0 0 0 1 0  2 0 0 0 0 1\n"
        "polyhedron quad smooth vertex 4 0 0 0 1 0 0 1 1 0 0 1 0 2 3 1 2 3 3 1 3 4\n"
        "mesh hill scalar 2 2 0.5 1.5 2.5 3.5\n"
        "polytri strip vertex 3 0 0 0 1 0 0 0 1 0\n",
        &said);
    EXPECT_TRUE(said.empty()) << said[0];
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].name, "balls");
    EXPECT_EQ(got[0].obj->type, GEOM_SPHERE);
    EXPECT_EQ(got[0].obj->sphere.verts.n, 2);
    EXPECT_EQ(std::vector<float>(got[0].obj->sphere.radii.l, got[0].obj->sphere.radii.l + 2),
              (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(verts(got[0].obj->sphere.colors), (std::vector<float>{1, 0, 0, 0, 1, 0}));

    EXPECT_EQ(got[1].obj->type, GEOM_POLYHEDRON);
    EXPECT_EQ(got[1].obj->polyh.verts.n, 3);
    EXPECT_EQ(got[1].obj->polyh.ptlist.npolys, 1);
    EXPECT_EQ(got[1].obj->polyh.normals.n, 3);  // facet normals generated

    EXPECT_EQ(got[2].obj->type, GEOM_POLYTRI);
    EXPECT_EQ(verts(got[2].obj->polytri.dlverts), (std::vector<float>{0, 0, 0, 1, 1, 1}));

    ASSERT_EQ(got[3].obj->polytri.npls, 1);
    EXPECT_EQ(got[3].obj->polytri.plverts[0].n, 3);
    EXPECT_EQ(got[3].obj->polytri.plcolors[0].n, 3);

    // "3 1 2 3" names the first three vertices.
    EXPECT_EQ(polygons(got[4].obj->polyh.ptlist),
              (std::vector<int64_t>{3, 1, 2, 3, 3, 1, 3, 4, 0}));

    const GEOMmesh& m = got[5].obj->mesh;
    EXPECT_EQ(m.m, 2);
    EXPECT_EQ(m.n, 2);
    EXPECT_EQ(verts(m.verts), (std::vector<float>{0, 0, 0.5f, 1, 0, 1.5f, 0, 1, 2.5f, 1, 1, 3.5f}));
    EXPECT_EQ(m.normals.n, 4);

    const GEOMpolytri& t = got[6].obj->polytri;
    EXPECT_EQ(t.npts, 1);
    EXPECT_EQ(t.npls, 1);
    EXPECT_EQ(t.ptverts[0].n, 3);
}

TEST_F(KgfObjects, CirclesFollowThePlaneBasis) {
    auto got = parse(
        "circle z fill vertex 4 1 2 0 0 0 1\n"
        "circle x empty vertex 4 1 0 5 0 0 2\n"
        "circle n empty normal_and_color 8 1 0 0 0 0 0 3 1 0.5 0.5 0.5\n");
    ASSERT_EQ(got.size(), 3u);
    // Plane 2: point 0 on x, a quarter turn later on y; five points, the last the first.
    const GEOMvert_list& z = got[0].obj->polyh.verts;
    ASSERT_EQ(z.n, 5);
    expectNear(z.l, {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 1, 0, 0});
    EXPECT_EQ(std::vector<float>(z.l, z.l + 3), std::vector<float>(z.l + 12, z.l + 15));
    EXPECT_EQ(got[0].obj->polyh.normals.n, 5);
    // Plane 0 about (5,0,0): point 0 on y.
    const GEOMvert_list& x = got[1].obj->polytri.plverts[0];
    ASSERT_EQ(x.n, 5);
    expectNear(x.l, {5, 2, 0, 5, 0, 2});
    // A given normal along z: the ring lies in z = 0 with radius 1, coloured throughout.
    const GEOMvert_list& n = got[2].obj->polytri.plverts[0];
    ASSERT_EQ(n.n, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(n.l[3 * i + 2], 0.0f, 1e-6);
        EXPECT_NEAR(std::hypot(n.l[3 * i], n.l[3 * i + 1]), 1.0, 1e-5);
    }
    EXPECT_EQ(got[2].obj->polytri.plcolors[0].n, 9);
}

TEST_F(KgfObjects, ColumnsStackTheirVertexNumbers) {
    auto got = parse(
        "column two vertex 4 2  2 0 0 0 1 2   2 5 0 0 1 -1\n"
        "column d dvertex 3 1  0 0 0 0 0 2 0.5\n");
    ASSERT_EQ(got.size(), 2u);
    const GEOMpolyh& p = got[0].obj->polyh;
    EXPECT_EQ(p.verts.n, 32);
    EXPECT_EQ(p.normals.n, 32);
    EXPECT_EQ(p.ptlist.npolys, 12);
    // The second column's bottom cap starts at 4d + 1.
    const std::vector<int64_t> w = polygons(p.ptlist);
    const size_t second = (1 + 4) + (1 + 4) + 4 * 5;
    EXPECT_EQ(std::vector<int64_t>(w.begin() + second, w.begin() + second + 5),
              (std::vector<int64_t>{4, 17, 18, 19, 20}));
    // The closing side of the first column: (3d, 2d+1, 3d+1, 4d).
    EXPECT_EQ(std::vector<int64_t>(w.begin() + 10 + 15, w.begin() + 10 + 20),
              (std::vector<int64_t>{4, 12, 9, 13, 16}));
    // Heights: the first column's top at z = 2, the second's (negative) below its base.
    EXPECT_NEAR(p.verts.l[3 * 4 + 2], 2.0f, 1e-6);
    EXPECT_NEAR(p.verts.l[3 * (16 + 4) + 2], -1.0f, 1e-6);
    // Side normals have the radius as their length; cap normals are unit.
    EXPECT_NEAR(std::hypot(p.normals.l[3 * 8], p.normals.l[3 * 8 + 1]), 1.0, 1e-5);
    EXPECT_NEAR(p.normals.l[2], -1.0f, 1e-6);
    // dvertex from (0,0,0) to (0,0,2): height 2.
    EXPECT_NEAR(got[1].obj->extent[5], 2.0f, 1e-6);
}

TEST_F(KgfObjects, LabelsTakeTheirTextAndFlags) {
    const std::string t300(300, 'x');
    auto got = parse(
        "label l color New Century 0.5 1 0 0 2 0 0 0 2\n"
        " 1 2 3 1 0 0 \"a\\\"b\"  4 5 6 0 1 0 \"line\none\"\n"
        "label m vertex Times 1 0 0 0 0 0 0 0 1 0 0 0 \"" +
        t300 + "\"\n");
    ASSERT_EQ(got.size(), 2u);
    const GEOMlabel& l = got[0].obj->label;
    ASSERT_EQ(l.labels.n, 2);
    EXPECT_STREQ(l.labels.l[0], "a\"b");
    EXPECT_STREQ(l.labels.l[1], "line\none");
    // New Century bold upright, right aligned.
    EXPECT_EQ(l.flags & GEOM_LABEL_FONT_MASK, 0x80 | (2 * 4 + 2 + 1));
    EXPECT_EQ(l.flags & (GEOM_LABEL_ALIGN0 | GEOM_LABEL_ALIGN1 | GEOM_LABEL_ALIGN2),
              GEOM_LABEL_ALIGN2);
    EXPECT_EQ(l.colors.n, 2);
    EXPECT_EQ(std::string(got[1].obj->label.labels.l[0]), t300);
}

TEST_F(KgfObjects, BadBlocksSayWhyAndAddNothing) {
    const std::string sphere_huge = "sphere s vertex 2000000000 0 0 0 1\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"sphere", "sphere: cannot read object name"},
        {"sphere s", "sphere: cannot read vertex type"},
        {"sphere s vertex", "sphere: cannot read number of spheres"},
        {"sphere s vertex 0", "sphere: number of spheres is less than 1."},
        {"sphere s vertex 99999999999 1", "sphere: cannot read number of spheres"},
        {sphere_huge, "sphere: cannot read vertex or radius"},
        {"sphere s color 1 0 0 0 1 1 0", "sphere: cannot read vertex, radius or color"},
        {"disjoint polygon p round vertex 1", "disjoint polygon: incorrect normal type"},
        {"disjoint polygon p facet vertex 1 0",
         "disjoint polygon: number of vertices is less than 1."},
        {"disjoint line d vertex 1", "disjoint line: number of vertices is less than 2."},
        {"polyline p vertex", "polyline: cannot read number of vertices "},
        {"polyline p color 2 0 0 0 1 1 1 0 0 0", "polyline: cannot read vertex or color"},
        {"polyhedron p smooth vertex 3 0 0 0 1 0 0 0 1 0 1 3 1 2",
         "polyhedron: cannot read vertices list"},
        {"polyhedron p smooth vertex 3 0 0 0 1 0 0 0 1 0 1 3 1 2 4",
         "polyhedron p: vertex number 4 is not between 1 and 3"},
        {"polyhedron p smooth vertex 3 0 0 0 1 0 0 0 1 0 1 3 0 1 2",
         "polyhedron p: vertex number 0 is not between 1 and 3"},
        {"polyhedron p smooth vertex 3 0 0 0 1 0 0 0 1 0 0",
         "polyhedron: number of polygons is less than 1."},
        {"mesh m scalar 2", "mesh: cannot read total number of vertices"},
        {"mesh m scalar 2 2 1 2 3", "mesh: cannot read vertex"},
        {"mesh m scalar 100000 100000 1", "mesh: cannot read vertex"},
        {"mesh m normal 1 1 0 0 0 1", "mesh: cannot read normal vector"},
        {"mesh m heights 1 1 0", "mesh: incorrect vertex type"},
        {"polytri t color 1 0 0 0 1", "polytri: cannot read color"},
        {"circle c fill vertex 2 1", "divide num must be between 3 and 360."},
        {"circle c fill vertex 361 1", "divide num must be between 3 and 360."},
        {"circle c fill vertex 4 0", "circle: number of circle is less than 1"},
        {"circle c full vertex 4 1", "circle: incorrect circle type"},
        {"circle c fill vertex 4 1 3 0 0 0 1", "direction is not correct."},
        {"circle c fill vertex 4 1 2 0 0 0 0", "radius value must be greater than 0."},
        {"circle c fill color 4 1 2 0 0 0 1 1.5 0 0", "color value must be between 0.0 and 1.0."},
        {"circle c fill normal 4 1 0 0 0 0 0 0 1", "normal is too small."},
        {"circle c fill normal 4 1 0 0 0 0 0 1", "circle: cannot read vertex,normal,radius,color"},
        {"column k vertex 4 1 2 0 0 0 1 0", "height value is too small."},
        {"column k normal 4 1 0 0 0 0 0 0 1 1", "normal value is too small."},
        {"column k dvertex 4 1 1 1 1 1 1 1 1", "height value is too small."},
        {"column k dvertex_and_color 4 1 0 0 0 0 0 1 1 1 1",
         "column: cannot read vertex1,vertex2,radius,color"},
        {"column k vertex 4 1 7 0 0 0 1 1", "direction is not correct."},
        {"label l vertex Times 1 0 0 0 0 0 0 0 1", "label: cannot read coordinate"},
        {"label l vertex New Roman 1 0 0 0 0 0 0 0 1", "label: font is not correct"},
        {"label l vertex Gothic 1 0 0 0 0 0 0 0 1", "label: font is not correct"},
        {"label l vertex Times 1 2 0 0 0 0 0 0 1", "label: bold is not correct"},
        {"label l vertex Times 1 0 0 0 3 0 0 0 1", "label: alignment is not correct"},
        {"label l vertex Times 1 0 0 0 0 0 0 0 0",
         "label: number of labels must be greater than 0"},
        {"label l vertex Times 1 0 0 0 0 0 0 0 1 0 0 0", "label: text is not found"},
        {"label l vertex Times 1 0 0 0 0 0 0 0 1 0 0 0 \"open", "label: end of text is not found"},
        {"label l vertex Times 1 0 0 0 0 0 0 0 1 0 0 0 \"" + std::string(301, 'y') + "\"",
         "label: text is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        std::vector<std::string> said;
        auto got = parse(c.text, &said);
        EXPECT_TRUE(got.empty());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], told(1, c.message));
    }
}

// A block cut short leaves the next keyword to the next block; words left over from a failed
// block, and unknown words between blocks, are skipped.
TEST_F(KgfObjects, ReadingGoesOnAfterABadBlock) {
    std::vector<std::string> said;
    auto got = parse(
        "sphere a vertex 2 0 0 0 1\n"
        "sphere b vertex 1 0 0 0 1\n"
        "disjoint curve 1 2 3 junk 4.5\n"
        "sphere c strange 2 9 9 9\n"
        "polyline d vertex 2 0 0 0 1 1 1\n"
        "step2\n"
        "sphere e vertex 1 0 0 0 1\n",
        &said);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "b");
    // An unknown vertex type of a sphere adds it empty.
    EXPECT_EQ(got[1].name, "c");
    EXPECT_EQ(got[1].obj->sphere.verts.n, 0);
    EXPECT_EQ(got[2].name, "d");
    EXPECT_EQ(said, (std::vector<std::string>{told(1, "sphere: cannot read vertex or radius")}));
}

// A damaged object is told with the file and the line where it begins; past the first ten, the
// rest of a read are counted in one more line.
TEST_F(KgfObjects, DamagedObjectsAreToldWithTheirLineAndThenCounted) {
    std::string text = "sphere a vertex 1 0 0 0 1\n\n  # a comment of no meaning here\n"
                       "sphere\n  b\n  vertex 0\n";
    for (int i = 0; i < 12; ++i) text += "polyline p vertex 1\n";
    std::vector<std::string> said;
    auto got = parse(text, &said);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(said.size(), 11u);
    EXPECT_EQ(said[0], told(4, "sphere: number of spheres is less than 1."));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(said[size_t(i)], told(6 + i, "polyline: number of vertices is less than 2."));
    EXPECT_EQ(said[10], "KTread_kgf: \"" + path() + "\": 3 more damaged objects are left out");
}

// Words and names beyond what the format holds are cut, not kept whole in memory.
TEST_F(KgfObjects, LongWordsAreCut) {
    auto got = parse("sphere " + std::string(5000, 'n') + " vertex 1 0 0 0 1\n" +
                     std::string(100000, 'x') + " sphere b vertex 1 0 0 0 1\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, std::string(1023, 'n'));
    EXPECT_EQ(got[1].name, "b");
}

}  // namespace
