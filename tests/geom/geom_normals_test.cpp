// Vertex normals of known shapes, font numbers, meshes into strips and polylines, and polyhedra
// into triangles, strips and wireframes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "src/geom/geom_graph.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "tests/geom/geom_test_support.h"

using geom_test::heap;
using geom_test::lines;
using geom_test::list_of;
using geom_test::Obj;
using geom_test::plist_words;

namespace {

// Points of a sphere of radius r: rows of latitude from -lat to +lat, columns of longitude all
// the way round (the first column repeated at the end when closed is false).
std::vector<float> sphere_points(int rows, int cols, float r, double lat, bool closed) {
    std::vector<float> v;
    // A mesh does not wrap, so it needs the seam column twice: with cols 64 each row has 65
    // points, and column 64 lies on column 0 up to rounding. A polyhedron can close the ring
    // through its vertex numbers instead.
    const int ncols = closed ? cols : cols + 1;
    for (int i = 0; i < rows; ++i) {
        // The division needs at least two rows. With 33 rows and lat 1.3, row 0 is at -1.3, row 16
        // at 0 and row 32 at 1.3. As 1.3 is below pi/2, no row shrinks to a point at a pole.
        const double th = -lat + 2 * lat * i / (rows - 1);
        for (int j = 0; j < ncols; ++j) {
            const double ph = 2 * M_PI * j / cols;
            v.push_back(float(r * std::cos(th) * std::cos(ph)));
            v.push_back(float(r * std::cos(th) * std::sin(ph)));
            v.push_back(float(r * std::sin(th)));
        }
    }
    return v;
}

// The smallest cosine between a normal and its vertex's direction from the origin.
float worst_radial(const GEOMvert_list& verts, const GEOMvert_list& normals, int64_t from,
                   int64_t to) {
    // Starts above any possible cosine, so the first vertex replaces it; an empty range returns 2.
    float worst = 2;
    for (int64_t i = from; i < to; ++i) {
        const float* p = verts.l + 3 * i;
        const float* n = normals.l + 3 * i;
        const float lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Only the length of p is divided out, so this is a cosine only if the normal has unit
        // length. A zero normal gives 0 and an inward one a negative value, and both pull the
        // minimum down.
        const float c = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]) / lp;
        worst = std::min(worst, c);
    }
    return worst;
}

TEST(GeomNormals, SphereMeshNormalsAreRadial) {
    const int rows = 33, cols = 64;
    // The first dimension is the number of points in a row and the second the number of rows, here
    // 65 by 33, matching the order in which sphere_points writes them.
    Obj m(GEOMcreate_mesh(nullptr, heap(sphere_points(rows, cols, 3, 1.3, false)), cols + 1, rows,
                          1));
    GEOMgen_normals(m.get(), 0);
    ASSERT_TRUE(m->data & GEOM_NORMALS);
    ASSERT_EQ(m->mesh.normals.n, m->mesh.verts.n);
    // A cosine of 0.995 allows about 5.7 degrees of error. All vertices are checked here,
    // including the end rows and the seam columns, which have neighbours on one side only.
    EXPECT_GT(worst_radial(m->mesh.verts, m->mesh.normals, 0, m->mesh.verts.n), 0.995f);
}

TEST(GeomNormals, SpherePolyhedronNormalsAreRadialAndUnit) {
    const int rows = 33, cols = 48;
    const auto v = sphere_points(rows, cols, 2, 1.3, true);
    std::vector<int64_t> pl;
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // Vertex numbers start at 1, and the modulo joins the last column to the first: for i
            // = 0, j = 47 the corners are a = 48, b = 1, c = 49, d = 96.
            const int64_t a = i * cols + j + 1, b = i * cols + (j + 1) % cols + 1;
            const int64_t d = a + cols, c = b + cols;
            // Each cell becomes two triangles on the diagonal a-c. Both run counterclockwise seen
            // from outside, so their normals point outward; the opposite winding would turn the
            // cosines towards -1.
            pl.insert(pl.end(), {3, a, b, c, 3, a, c, d});
        }
    // The list carries no length of its own: a polygon count of 0 ends it.
    pl.push_back(0);
    Obj p(GEOMcreate_polyh64(nullptr, heap(v), rows * cols, heap(pl), 0, 1));
    GEOMgen_normals(p.get(), 0);
    ASSERT_EQ(p->polyh.normals.n, rows * cols);
    // The first and last rows see only one side of their neighbours.
    EXPECT_GT(worst_radial(p->polyh.verts, p->polyh.normals, cols, (rows - 1) * cols), 0.995f);
    // Unit length is checked for every vertex, also those in the two end rows that the radial
    // check skips.
    for (int64_t i = 0; i < p->polyh.normals.n; ++i) {
        const float* n = p->polyh.normals.l + 3 * i;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5) << i;
    }
}

TEST(GeomNormals, PlanarQuadDegeneratePolygonsAndFlatTriangles) {
    // A convex quad in the plane z = x: every vertex gets the plane's unit normal.
    Obj q(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0}), 4,
                             heap<int64_t>({4, 1, 2, 3, 4, 0}), 0, 1));
    GEOMgen_normals(q.get(), 0);
    // The edges (1,0,1) and (0,1,0) have the cross product (-1,0,1), which has length sqrt(2), so
    // each normal must be (-s, 0, s).
    const float s = float(1 / std::sqrt(2.0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q->polyh.normals.l[3 * i], -s, 1e-6);
        EXPECT_NEAR(q->polyh.normals.l[3 * i + 1], 0, 1e-6);
        EXPECT_NEAR(q->polyh.normals.l[3 * i + 2], s, 1e-6);
    }
    // Vertices used only by a polygon without area or by an edge end with a zero normal.
    Obj d(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 5, 5, 6, 6, 6}), 5,
                             heap<int64_t>({3, 1, 2, 3, 2, 4, 5, 0}), 0, 1));
    GEOMgen_normals(d.get(), 0);
    // Five vertices give 15 floats, compared exactly. Dividing by a zero length would leave NaN,
    // which equals nothing, and fail here.
    EXPECT_EQ(list_of(d->polyh.normals), std::vector<float>(15, 0.f));
    EXPECT_TRUE(d->data & GEOM_NORMALS);

    // Flat: two triangles on an edge become six vertices, each triple with its own normal.
    Obj f(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), 4,
                             heap<int64_t>({3, 1, 2, 3, 3, 1, 4, 2, 0}), 0, 1));
    GEOMgen_normals(f.get(), 1);
    // Vertices 1 and 2 belong to both triangles but need a different normal in each, so every
    // reference gets its own vertex: 3 + 3 = 6. The unshared vertices are copied in the same way
    // and the list is renumbered 1 to 6.
    EXPECT_EQ(f->polyh.verts.n, 6);
    EXPECT_EQ(plist_words(f->polyh.ptlist.l), (std::vector<int64_t>{3, 1, 2, 3, 3, 4, 5, 6, 0}));
    EXPECT_EQ(list_of(f->polyh.normals),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST(GeomNormals, OtherObjectsAreLeftAlone) {
    float c[3] = {0, 0, 0};
    Obj s(GEOMcreate_sphere(nullptr, c, nullptr, nullptr, nullptr, 1, 0));
    Obj t(GEOMcreate_obj(GEOM_POLYTRI, nullptr));
    Obj withn(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3,
                                 heap<int64_t>({3, 1, 2, 3, 0}), 0, 1));
    // These normals differ from the (0,0,1) that the triangle itself would give. The flag is set
    // already and could not show an overwrite, so the value read after the loop does.
    GEOMadd_normals(withn.get(), heap<float>({1, 0, 0, 1, 0, 0, 1, 0, 0}), 3, 1);
    for (GEOMobj* o : {s.get(), t.get(), withn.get()}) {
        const uint32_t before = o->data;
        GEOMgen_normals(o, 0);
        EXPECT_EQ(o->data, before);
    }
    EXPECT_EQ(withn->polyh.normals.l[0], 1.0f);
}

TEST(GeomNormals, FlatModeOnAMeshWarnsAndSmooths) {
    kt_test::Capture cap;
    Obj m(GEOMcreate_mesh(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 2, 2, 1));
    GEOMgen_normals(m.get(), 1);
    EXPECT_NE(cap.text().find("Warning: Can't compute facet normals of mesh objects."),
              std::string::npos);
    // The mesh keeps one smoothed normal for each of its four vertices; the request for facets
    // changes nothing but the warning.
    EXPECT_EQ(list_of(m->mesh.normals), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

// Polygons that name vertices the object lacks are left out, once reported, not read.
TEST(GeomNormals, PolygonsNamingMissingVerticesAreLeftOut) {
    kt_test::Capture cap;
    // Vertex numbers run from 1 to 3, so both 900 and 0 name nothing. The 0 in the third polygon
    // stands where a vertex number is due, not a count, so it does not end the list.
    Obj p(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 3,
                             heap<int64_t>({3, 1, 2, 3, 3, 1, 2, 900, 3, 0, 1, 2, 0}), 0, 1));
    GEOMgen_normals(p.get(), 1);
    EXPECT_EQ(plist_words(p->polyh.ptlist.l), (std::vector<int64_t>{3, 1, 2, 3, 0}));
    EXPECT_EQ(p->polyh.verts.n, 3);
    // The two bad polygons share a single message that gives their number, so a badly damaged list
    // does not flood the output.
    EXPECT_EQ(lines(cap).size(), 1u) << cap.text();
    EXPECT_NE(cap.text().find("2 of its 3 polygons"), std::string::npos) << cap.text();
}

TEST(GeomFonts, NumbersAndNames) {
    EXPECT_EQ(GEOMget_font_number("Times", 1, 1), 0x8E);
    EXPECT_EQ(GEOMget_font_number("Courier", 0, 0), 0x81);
    {
        kt_test::Capture cap;
        // An unknown name still yields a usable number, that of plain Courier, together with a
        // warning.
        EXPECT_EQ(GEOMget_font_number("Comic", 0, 0), 0x81);
        EXPECT_NE(cap.text().find("unrecognized font name: Comic (using: Courier)"),
                  std::string::npos);
    }
    struct Case {
        int number;
        const char* name;
        int bold, italic;
    };
    // 0xA4, one above the Mathematics number, and 0xFF both read back as plain Courier, just as
    // 0x81 does.
    const Case cases[] = {{0x8E, "Times", 1, 1}, {0xA3, "Mathematics", 1, 0},
                          {0xA4, "Courier", 0, 0}, {0xFF, "Courier", 0, 0}, {0x81, "Courier", 0, 0}};
    for (const Case& c : cases) {
        // Starting at -1 shows that both outputs are written even when the number falls back to
        // Courier, since 0 is a valid answer.
        int b = -1, i = -1;
        EXPECT_STREQ(GEOMget_font_name(c.number, &b, &i), c.name) << c.number;
        EXPECT_EQ(b, c.bold) << c.number;
        EXPECT_EQ(i, c.italic) << c.number;
    }
}

TEST(GeomMeshConvert, StripOverTheRowPairs) {
    struct Case {
        int64_t m, n, count;
    };
    // The expected length is 2 * (n + m * (n - 1)) - 3 for n rows of m vertices: 2 * (2 + 2) - 3 =
    // 5 for 2 x 2, 2 * (3 + 4) - 3 = 11 for 2 x 3, and 19 for 4 x 3.
    for (const Case& c : {Case{2, 2, 5}, Case{2, 3, 11}, Case{4, 3, 2 * (3 + 4 * 2) - 3}}) {
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
        std::vector<float> v;
        // The x coordinate is the vertex's index, so the strip's coordinates reveal the order in
        // which the mesh was walked.
        for (int64_t i = 0; i < c.m * c.n; ++i) v.insert(v.end(), {float(i), 0, 0});
        Obj o(GEOMcreate_mesh(nullptr, heap(v), c.m, c.n, 1));
        // Mode 1 asks for strips alone, which is why no polylines may appear; mode 3, used further
        // down, asks for lines as well.
        GRMconvert_mesh_to_polytri(o.get(), 1);
        ASSERT_EQ(o->type, GEOM_POLYTRI);
        ASSERT_EQ(o->polytri.npts, 1);
        ASSERT_EQ(o->polytri.ptverts[0].n, c.count);
        EXPECT_EQ(o->polytri.npls, 0);
        // The strip alternates between the two rows, 0 2 1 3, and then repeats its last vertex,
        // giving five vertices for two real triangles.
        if (c.m == 2 && c.n == 2) {
            EXPECT_EQ(list_of(o->polytri.ptverts[0]),
                      (std::vector<float>{0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0, 3, 0, 0}));
        }
    }
    Obj row(GEOMcreate_mesh(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 2, 0, 0}), 3, 1, 1));
    // A single row has no row pair to fill, so the object changes its type but ends up with no
    // strip.
    GRMconvert_mesh_to_polytri(row.get(), 1);
    EXPECT_EQ(row->type, GEOM_POLYTRI);
    EXPECT_EQ(row->polytri.npts, 0);
}

TEST(GeomMeshConvert, DataTravelsWithTheVertices) {
    // 3 columns, 2 rows, with colours, vertex data and cell data.
    std::vector<float> v, c;
    std::vector<int32_t> vd;
    for (int i = 0; i < 6; ++i) {
        v.insert(v.end(), {float(i % 3), float(i / 3), 0});
        c.insert(c.end(), {i / 10.f, 0, 0});
        vd.push_back(100 + i);
    }
    Obj o(GEOMcreate_mesh(nullptr, heap(v), 3, 2, 1));
    GEOMadd_colors_float(o.get(), heap(c), 6, 1);
    GEOMadd_vertex_data(o.get(), heap(vd), 6, 1);
    // Cell data has one value per cell, not per vertex: 3 x 2 vertices enclose (3 - 1) * (2 - 1) =
    // 2 cells.
    GEOMadd_prim_data(o.get(), heap<int32_t>({7, 8}), 2, 1);
    GRMconvert_mesh_to_polytri(o.get(), 3);
    ASSERT_EQ(o->polytri.npts, 1);
    const GEOMint_list& sd = o->polytri.ptvdata[0];
    // The strip visits mesh vertices 0 3 1 4 2 5 and repeats 5, so the vertex data must follow in
    // that same order.
    EXPECT_EQ(std::vector<int32_t>(sd.l, sd.l + sd.n),
              (std::vector<int32_t>{100, 103, 101, 104, 102, 105, 105}));
    const GEOMint_list& sp = o->polytri.ptpdata[0];
    ASSERT_EQ(sp.n, 5);
    // Seven strip vertices form five triangles. Two triangles come from each cell, hence 7 7 8 8;
    // the fifth only exists through the repeated vertex, and its value is not compared.
    EXPECT_EQ(std::vector<int32_t>(sp.l, sp.l + 4), (std::vector<int32_t>{7, 7, 8, 8}));
    // Index 3 is the red component of the second strip vertex. That is mesh vertex 3, whose red
    // was set to 3 / 10.
    EXPECT_FLOAT_EQ(o->polytri.ptcolors[0].l[3], 0.3f);
    // Rows first, then columns; the last row and column take the cells before them.
    ASSERT_EQ(o->polytri.npls, 5);
    EXPECT_EQ(o->polytri.plverts[0].n, 3);
    EXPECT_EQ(o->polytri.plverts[2].n, 2);
    // Polylines 0 and 1 are the rows and 2 to 4 the columns, so number 3 is the middle column,
    // made of vertices 1 and 4.
    const GEOMint_list& col1 = o->polytri.plvdata[3];
    EXPECT_EQ(std::vector<int32_t>(col1.l, col1.l + col1.n), (std::vector<int32_t>{101, 104}));
    const GEOMint_list& lastcol = o->polytri.plpdata[4];
    EXPECT_EQ(std::vector<int32_t>(lastcol.l, lastcol.l + lastcol.n), (std::vector<int32_t>{8}));
    const GEOMint_list& row1 = o->polytri.plpdata[1];
    EXPECT_EQ(std::vector<int32_t>(row1.l, row1.l + row1.n), (std::vector<int32_t>{7, 8}));
}

TEST(GeomMeshConvert, ShortVertexListAndOtherKinds) {
    kt_test::Capture cap;
    Obj o(GEOMcreate_mesh(nullptr, heap<float>(std::vector<float>(12, 0.f)), 2, 2, 1));
    o->mesh.n = int64_t(1) << 61;  // a count no list can have
    GRMconvert_mesh_to_polytri(o.get(), 3);
    EXPECT_EQ(o->type, GEOM_POLYTRI);
    ASSERT_EQ(o->polytri.npts, 1);
    // The list really holds 4 vertices at 2 per row, so the row count is cut to 2 and the strip
    // has the same 5 vertices as any 2 x 2 mesh.
    EXPECT_EQ(o->polytri.ptverts[0].n, 5);
    EXPECT_NE(cap.text().find("2 rows used"), std::string::npos) << cap.text();
    Obj s(GEOMcreate_obj(GEOM_SPHERE, nullptr));
    GRMconvert_mesh_to_polytri(s.get(), 1);
    EXPECT_EQ(s->type, GEOM_SPHERE);
    EXPECT_NE(cap.text().find("GRMconvert_mesh_to_polytri: object not a mesh or polytri"),
              std::string::npos);
}

TEST(GeomMeshConvert, ScalarMeshOverAGrid) {
    // The x range 0 to 2 is spread over three columns and the y range 10 to 11 over two rows, with
    // x running fastest. The fourth value, 4, therefore lands at x = 0, y = 11.
    Obj o(GEOMcreate_scalar_mesh(0, 2, 10, 11, heap<float>({1, 2, 3, 4, 5, 6}), nullptr, 3, 2, 1));
    EXPECT_EQ(o->mesh.m, 3);
    EXPECT_EQ(o->mesh.n, 2);
    EXPECT_EQ(list_of(o->mesh.verts),
              (std::vector<float>{0, 10, 1, 1, 10, 2, 2, 10, 3, 0, 11, 4, 1, 11, 5, 2, 11, 6}));
}

TEST(GeomPolyhConvert, QuadIntoStripAndWireframe) {
    Obj o(GEOMcreate_polyh64(nullptr, heap<float>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), 4,
                             heap<int64_t>({4, 1, 2, 3, 4, 0}), 0, 1));
    GEOMcvt_polyh_to_polytri(o.get(), 3);
    ASSERT_EQ(o->type, GEOM_POLYTRI);
    ASSERT_EQ(o->polytri.npts, 1);
    // Strip 1 4 2 3.
    EXPECT_EQ(list_of(o->polytri.ptverts[0]),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}));
    // Four disjoint segments 1-4, 4-3, 3-2, 2-1.
    EXPECT_EQ(o->polytri.npls, 0);
    EXPECT_EQ(list_of(o->polytri.dlverts),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0,
                                  0, 0}));
    Obj e(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    // A polyhedron without polygons still changes its type, so callers can rely on the type after
    // the call, but it holds no strips.
    GEOMcvt_polyh_to_polytri(e.get(), 3);
    EXPECT_EQ(e->type, GEOM_POLYTRI);
    EXPECT_EQ(e->polytri.npts, 0);
}

TEST(GeomPolyhConvert, WireframesOfBigAndSharedPolygons) {
    std::vector<int64_t> twenty = {20};
    for (int i = 1; i <= 20; ++i) twenty.push_back(i);
    twenty.push_back(0);
    int64_t* edges = nullptr;
    GEOMcvt_ph(twenty.data(), &edges, nullptr);
    // A polygon this large comes back as one connected line: 21 vertex numbers, because the start
    // is repeated to close it, walked backwards from 20 down to 1.
    std::vector<int64_t> want = {21, 1};
    for (int i = 20; i >= 1; --i) want.push_back(i);
    want.push_back(0);
    EXPECT_EQ(std::vector<int64_t>(edges, edges + want.size()), want);
    std::free(edges);

    const std::vector<int64_t> two = {3, 1, 2, 3, 3, 1, 3, 4, 0};
    GEOMcvt_ph(two.data(), &edges, nullptr);
    // A negative count marks separate segments and gives the vertex numbers that follow. The
    // triangles share edge 1-3, so 3 + 3 - 1 = 5 edges make 10 numbers. The reads below depend on
    // this length.
    ASSERT_EQ(edges[0], -10);
    std::set<std::pair<int64_t, int64_t>> seen;
    for (int i = 0; i < 5; ++i) {
        int64_t a = edges[1 + 2 * i], b = edges[2 + 2 * i];
        // Ordering the two ends makes 1-3 and 3-1 the same key, so an edge drawn twice in opposite
        // directions is caught.
        EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second) << a << "-" << b;
    }
    EXPECT_EQ(edges[11], 0);
    std::free(edges);
}

// Signed area in the xy plane, with z ignored: positive means counterclockwise. The argument tri
// must point at the three vertex numbers, past the count word, and they start at 1.
double area_of(const std::vector<float>& v, const int64_t* tri) {
    const float* a = &v[3 * (tri[0] - 1)];
    const float* b = &v[3 * (tri[1] - 1)];
    const float* c = &v[3 * (tri[2] - 1)];
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

TEST(GeomTriangulate, ConcaveCollinearAndNonPlanarPolygons) {
    // An arrow head: its two triangles cover it, winding kept, nothing outside.
    const std::vector<float> arrow = {0, 0, 0, 2, 1, 0, 0, 2, 0, 0.5f, 1, 0};
    int64_t out[32];
    const int64_t poly[] = {4, 1, 2, 3, 4};
    // The result counts words, not triangles. Each triangle takes a count and three vertex
    // numbers, so a quad gives 2 * 4 = 8.
    const int64_t n = GEOMtriangulate_polygon(arrow.data(), 4, poly, out);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[4], 3);
    const double a1 = area_of(arrow, out + 1), a2 = area_of(arrow, out + 5);
    // The signs matter as much as the sum. Cutting along 1-3 would give areas of 2 and -0.5, which
    // also add up to 1.5 but cover the notch; only the cut along 2-4 gives two positive areas.
    EXPECT_GT(a1, 0);
    EXPECT_GT(a2, 0);
    EXPECT_NEAR(a1 + a2, 1.5, 1e-6);

    // Four points on a line: the polygon disappears; a thin triangle stays.
    const std::vector<float> line = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const int64_t flat4[] = {4, 1, 2, 3, 4};
    EXPECT_EQ(GEOMtriangulate_polygon(line.data(), 4, flat4, out), 0);
    const int64_t flat3[] = {3, 1, 2, 3};
    // A triangle is passed through without a test of its area, so three collinear points still
    // give the four words of one triangle.
    EXPECT_EQ(GEOMtriangulate_polygon(line.data(), 4, flat3, out), 4);

    // A non-planar pentagon (a saddle) and a polygon repeating a vertex still end in
    // triangles, all of them inside its vertex numbers.
    const std::vector<float> saddle = {1, 0, 0.5f, 0.3f, 0.95f, -0.5f, -0.8f, 0.6f, 0.5f,
                                       -0.8f, -0.6f, -0.5f, 0.3f, -0.95f, 0.5f};
    const int64_t penta[] = {5, 1, 2, 3, 4, 5};
    const int64_t got = GEOMtriangulate_polygon(saddle.data(), 5, penta, out);
    // Five corners give 5 - 2 = 3 triangles of four words each, even though no single plane holds
    // them.
    ASSERT_EQ(got, 12);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(out[4 * t], 3);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_GE(out[4 * t + i], 1);
            EXPECT_LE(out[4 * t + i], 5);
        }
    }
    const int64_t repeat[] = {5, 1, 2, 3, 2, 4};
    const int64_t r = GEOMtriangulate_polygon(saddle.data(), 5, repeat, out);
    // With vertex 2 used twice the number of triangles is left open; what must hold is that the
    // output consists of whole four-word triangles.
    EXPECT_EQ(r % 4, 0);
    for (int64_t i = 0; i < r; i += 4) EXPECT_EQ(out[i], 3);
}

TEST(GeomTriangulate, ConcaveHintTriangulatesBeforeStripping) {
    const std::vector<float> arrow = {0, 0, 0, 2, 1, 0, 0, 2, 0, 0.5f, 1, 0};
    Obj o(GEOMcreate_obj(GEOM_POLYHEDRON, nullptr));
    GEOMadd_vertices(o.get(), heap(arrow), 4, 1);
    GEOMadd_polygons64(o.get(), heap<int64_t>({4, 1, 2, 3, 4, 0}), GEOM_HINT_CONCAVE, 1);
    GEOMadd_prim_data(o.get(), heap<int32_t>({42}), 1, 1);
    GEOMcvt_polyh_to_polytri(o.get(), 1);
    ASSERT_EQ(o->polytri.npts, 1);
    const GEOMvert_list& s = o->polytri.ptverts[0];
    double area = 0;
    // Triangle t of a strip uses vertices t, t + 1 and t + 2, so the winding flips at each step.
    // Absolute areas keep neighbours from cancelling, and any triangle outside the arrow would
    // lift the sum above 1.5.
    for (int64_t t = 0; t + 2 < s.n; ++t) {
        const float* a = s.l + 3 * t;
        const float* b = a + 3;
        const float* c = a + 6;
        double ar = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
        area += std::fabs(ar);
    }
    EXPECT_NEAR(area, 1.5, 1e-6);
    const GEOMint_list& pd = o->polytri.ptpdata[0];
    // A strip of n vertices has n - 2 triangles, and the polygon's single value 42 must be copied
    // to each one.
    ASSERT_EQ(pd.n, s.n - 2);
    for (int64_t i = 0; i < pd.n; ++i) EXPECT_EQ(pd.l[i], 42);
}

}  // namespace
