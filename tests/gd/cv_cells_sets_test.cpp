// Point, line, polyline, strip and polygon cell sets: what each draws under which modes, the
// arrays identity point sets and poly runs share with the field, cell data counted through the
// segments and triangles of a set, the layouts of cell data the field keeps, short strips, bad
// runs and polygon lists, and polygons as triangles in 3D and as polygon records in 2D.
#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gd/cv_cells_test_util.h"

namespace {

using cv_cells::calls;
using cv_cells::CellsTest;
using cv_cells::reds;
using cv_cells::Source;
using cv_cells::xs;
using Floats = std::vector<float>;
using Strings = std::vector<std::string>;

// n nodes along the x axis at x = 0, 1, ...
Source on_x(int n) {
    Source s;
    for (int i = 0; i < n; ++i) s.xyz.insert(s.xyz.end(), {static_cast<float>(i), 0, 0});
    return s;
}

class CellSets : public CellsTest {};

// ---- points ----

TEST_F(CellSets, PointsDrawAsSpheresOrPointsAndShareTheFieldsArraysWhenInOrder) {
    struct Case {
        const char* what;
        std::vector<int64_t> order;
        bool radii;
        int points, surf, has_surface;
        Strings ops;
        int type;
        bool shared;
        bool colours;
    };
    const Case cases[] = {
        {"every node in order, radii",
         {0, 1, 2, 3},
         true,
         1,
         4,
         0,
         {"prim_3d_spheres"},
         GD_PRIM_SPHERES,
         true,
         true},
        {"another order, radii",
         {1, 0, 3, 2},
         true,
         1,
         4,
         0,
         {"prim_3d_spheres"},
         GD_PRIM_SPHERES,
         false,
         true},
        {"no radii, surface mode on",
         {0, 1, 2, 3},
         false,
         1,
         4,
         0,
         {"prim_3d_points"},
         GD_PRIM_POINTS,
         true,
         true},
        // Coloured surfaces in the field hide the points' colours ...
        {"points mode 2 in a field with surfaces",
         {0, 1, 2, 3},
         false,
         2,
         4,
         1,
         {"prim_3d_points"},
         GD_PRIM_POINTS,
         true,
         false},
        // ... unless the surfaces are off.
        {"surfaces off",
         {0, 1, 2, 3},
         false,
         2,
         1,
         1,
         {"prim_3d_points"},
         GD_PRIM_POINTS,
         true,
         true},
        {"all off but radii", {0, 1, 2, 3}, true, 1, 1, 0, {}, 0, true, true},
        {"all off", {0, 1, 2, 3}, false, 1, 1, 0, {}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        const OMobj_id set = cell_set("Point", 4, c.order);
        modes(c.points, 1, c.surf);
        Source s = on_x(4);
        if (c.radii) s.radii = {0.5f, 0.6f, 0.7f, 0.8f};
        s.values = {1, 2, 3, 4};
        s.has_surface = c.has_surface;
        GDgeom* src = source(s);
        GDdraw_point_cells(object_, set, src, state_);
        ASSERT_EQ(ops(), c.ops);
        if (c.ops.empty()) continue;
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.verts_at == src->verts.data, c.shared);
        Floats x;
        for (int64_t i : c.order) x.push_back(static_cast<float>(i));
        EXPECT_EQ(xs(r), x);
        EXPECT_EQ(r.radii.empty(), !c.radii);
        EXPECT_EQ(r.colors.empty(), !c.colours);
        if (c.colours) {
            Floats want;
            for (int64_t i : c.order) want.push_back(static_cast<float>(i + 1) / 10);
            EXPECT_EQ(reds(r.colors), want);
        }
    }
    EXPECT_EQ(reports(), Strings{});
}

// ---- lines ----

TEST_F(CellSets, LinesAreLeftToTheSurfaceOfAFieldThatHasOne) {
    struct Case {
        const char* what;
        int points, lines, surf, has_surface;
        Strings ops;
    };
    const Case cases[] = {
        {"field with surfaces, lines off", 1, 1, 4, 1, {}},
        {"field of lines only, lines off", 1, 1, 4, 0, {"prim_3d_lines"}},
        {"field of lines only, with points", 2, 1, 4, 0, {"prim_3d_lines", "prim_3d_points"}},
        {"field with surfaces, lines on", 2, 2, 4, 1, {"prim_3d_lines"}},
        {"everything off", 1, 1, 1, 0, {}},
    };
    const OMobj_id set = cell_set("Line", 2, {0, 1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        modes(c.points, c.lines, c.surf);
        Source s = on_x(4);
        s.has_surface = c.has_surface;
        s.cell_values = {3, 4};
        GDdraw_line_cells(object_, set, source(s), state_);
        EXPECT_EQ(ops(), c.ops);
        if (!calls().empty()) {
            const cv_cells::Rec& r = calls()[0].recs[0];
            EXPECT_EQ(r.type, GD_PRIM_LINES);
            EXPECT_EQ(xs(r), (Floats{0, 1, 2, 3}));
            if (!r.cell_colors.empty()) {
                EXPECT_EQ(r.per_segment, 1);
                EXPECT_EQ(reds(r.cell_colors), (Floats{0.3f, 0.4f}));
            }
        }
    }
}

// ---- polylines and strips ----

// Cell values counted through the set: per segment (5 + 4 nodes: values 0..3, then 4..6) or one
// per polyline.
TEST_F(CellSets, PolylinesTakeTheirSegmentsCellValuesInOrder) {
    struct Case {
        const char* what;
        int per_segment;
        std::vector<int32_t> values;
        std::vector<Floats> reds;
    };
    const Case cases[] = {
        {"per segment", 1, {0, 1, 2, 3, 4, 5, 6}, {{0, 0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}}},
        {"per polyline", 0, {7, 8}, {{0.7f}, {0.8f}}},
    };
    const OMobj_id set = poly_set("Polyline", {0, 4, 5, 8});
    modes(1, 2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        Source s = on_x(9);
        s.cell_values = c.values;
        s.per_segment = c.per_segment;
        GDgeom* src = source(s);
        GDdraw_polyline_cells(object_, set, src, state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_polyline"});
        const std::vector<cv_cells::Rec>& recs = calls()[0].recs;
        ASSERT_EQ(recs.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(recs[i].ngeoms, 2);
            EXPECT_EQ(recs[i].type, GD_PRIM_POLYLINE);
            EXPECT_EQ(recs[i].per_segment, c.per_segment);
            EXPECT_EQ(reds(recs[i].cell_colors), c.reds[i]);
        }
        EXPECT_EQ(xs(recs[1]), (Floats{5, 6, 7, 8}));
        // The records point into the field's coordinates; the first holds the reference.
        EXPECT_EQ(recs[0].verts_at, src->verts.data);
        EXPECT_EQ(recs[1].verts_at, static_cast<const float*>(src->verts.data) + 15);
        EXPECT_EQ(recs[0].verts_owner, GD_OWNER_ARRAY);
        EXPECT_EQ(recs[1].verts_owner, GD_OWNER_NONE);
    }
}

// Strips of 5 and 4 nodes: cell values per triangle give the first strip values 0..2 and the
// second 3..4; one value per strip, as the field keeps cell data of a strip set, colours all of
// a strip's triangles alike; a strip of two nodes has no triangle and takes no value.
TEST_F(CellSets, StripsTakeTheirTrianglesCellValues) {
    struct Case {
        const char* what;
        std::vector<int64_t> runs;
        int per_segment;
        std::vector<int32_t> values;
        std::vector<Floats> reds;
    };
    const Case cases[] = {
        {"per triangle", {0, 4, 5, 8}, 1, {0, 1, 2, 3, 4}, {{0, 0.1f, 0.2f}, {0.3f, 0.4f}}},
        {"per strip", {0, 4, 5, 8}, 0, {1, 2}, {{0.1f, 0.1f, 0.1f}, {0.2f, 0.2f}}},
        {"a strip of two nodes", {0, 1, 5, 8}, 1, {5, 6}, {{}, {0.5f, 0.6f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        const OMobj_id set = poly_set("Polytri", c.runs);
        Source s = on_x(9);
        s.cell_values = c.values;
        s.per_segment = c.per_segment;
        GDdraw_polytri_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
        const std::vector<cv_cells::Rec>& recs = calls()[0].recs;
        ASSERT_EQ(recs.size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(reds(recs[i].cell_colors), c.reds[i]);
    }
    EXPECT_EQ(reports(), Strings{});
}

// A run that ends before it starts or leaves the field's nodes is reported; nothing is drawn.
TEST_F(CellSets, BadRunsAreReportedAndNothingDrawn) {
    struct Case {
        const char* type;
        std::vector<int64_t> runs;
        const char* report;
    };
    const Case cases[] = {
        {"Polytri",
         {0, 4, 8, 5},
         "GDdraw_polyh: [GDdraw_polytri_cells]: cell connectivity values out of range"},
        {"Polyline",
         {0, 9},
         "GDdraw_polyh: [GDdraw_polyline_cells]: cell connectivity values out of range"},
    };
    modes(2, 2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        calls().clear();
        const OMobj_id set = poly_set(c.type, c.runs);
        Source s = on_x(9);
        if (std::string(c.type) == "Polytri")
            GDdraw_polytri_cells(object_, set, source(s), state_);
        else
            GDdraw_polyline_cells(object_, set, source(s), state_);
        EXPECT_EQ(ops(), Strings{});
        EXPECT_EQ(reports(), Strings{c.report});
    }
}

// ---- polygons ----

// The U (0,0) (3,0) (3,2) (2,2) (2,1) (1,1) (1,2) (0,2), of area 5: fanned from its first node
// one triangle would turn the wrong way; its triangles must all turn as the polygon does and
// cover it once.
TEST_F(CellSets, AConcavePolygonIsCutIntoTrianglesInside) {
    Source s;
    s.xyz = {0, 0, 0, 3, 0, 0, 3, 2, 0, 2, 2, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
    s.has_surface = 1;
    const OMobj_id set = poly_set("Polyhedron", {0, 1, 2, 3, 4, 5, 6, 7}, {8});
    GDdraw_polyh_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
    const cv_cells::Rec& r = calls()[0].recs[0];
    ASSERT_EQ(r.nverts, 6 * 6);  // padded: a a b c c c per triangle
    double total = 0;
    for (int t = 0; t < 6; ++t) {
        const float* a = &r.verts[static_cast<size_t>(3 * (6 * t + 1))];
        const float* b = &r.verts[static_cast<size_t>(3 * (6 * t + 2))];
        const float* c = &r.verts[static_cast<size_t>(3 * (6 * t + 3))];
        const double area = ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        EXPECT_GT(area, 0) << "triangle " << t;
        total += area;
    }
    EXPECT_DOUBLE_EQ(total, 5);
}

// Concave polygons of many corners, drawn the same way: every triangle turns as the polygon
// does and together they cover it once (their areas add up to the polygon's). A star of corners
// on two circles in turn; a comb of long thin teeth, whose ears are long and thin across the
// polygon, with corners on its straight back.
TEST_F(CellSets, ConcavePolygonsOfManyCornersAreCoveredOnce) {
    auto star = [] {
        std::vector<float> xyz;
        for (int i = 0; i < 3000; ++i) {
            const double a = 2 * M_PI * i / 3000, r = i % 2 ? 0.6 : 1.0;
            xyz.insert(xyz.end(), {float(r * std::cos(a)), float(r * std::sin(a)), 0});
        }
        return xyz;
    };
    auto comb = [] {
        std::vector<float> xyz;
        for (int k = 0; k < 1000; ++k) xyz.insert(xyz.end(), {float(k), -1, 0});  // the back
        for (int t = 499; t >= 0; --t) {  // teeth 1 wide and 10 high, 1 apart, right to left
            const float x = 2.0f * float(t);
            xyz.insert(xyz.end(), {x + 1, 0, 0, x + 1, 10, 0, x, 10, 0, x, 0, 0});
        }
        return xyz;
    };
    for (const auto& [what, xyz] :
         {std::pair<const char*, std::vector<float>>{"star", star()}, {"comb", comb()}}) {
        SCOPED_TRACE(what);
        const int n = static_cast<int>(xyz.size() / 3);
        double area = 0;  // of the polygon, by its corners
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            area += (double(xyz[3 * i]) * xyz[3 * j + 1] - double(xyz[3 * j]) * xyz[3 * i + 1]) / 2;
        }
        ASSERT_GT(area, 0);
        Source s;
        s.xyz = xyz;
        s.has_surface = 1;
        std::vector<int64_t> nodes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) nodes[size_t(i)] = i;
        calls().clear();
        const OMobj_id set = poly_set("Polyhedron", nodes, {n});
        GDdraw_polyh_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
        const cv_cells::Rec& r = calls()[0].recs[0];
        ASSERT_EQ(r.nverts, 6 * (n - 2));  // padded: a a b c c c per triangle
        double total = 0;
        int wrong = 0;
        for (int t = 0; t < n - 2; ++t) {
            const float* a = &r.verts[static_cast<size_t>(3 * (6 * t + 1))];
            const float* b = &r.verts[static_cast<size_t>(3 * (6 * t + 2))];
            const float* c = &r.verts[static_cast<size_t>(3 * (6 * t + 3))];
            const double at = ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) -
                               (double(b[1]) - a[1]) * (double(c[0]) - a[0])) / 2;
            if (at < 0) ++wrong;
            total += at;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_NEAR(total, area, 1e-6 * area);
    }
}

TEST_F(CellSets, PolygonsUnderA3DCameraAreTrianglesWithTheirPolygonsData) {
    // A triangle and a quadrilateral: one triangle of polygon 0, two of polygon 1.
    Source s = on_x(7);
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    s.has_surface = 1;
    s.cell_values = {1, 2};
    const OMobj_id set = poly_set("Polyhedron", {0, 1, 2, 3, 4, 5, 6}, {3, 4});
    struct Case {
        const char* what;
        int surf_conv;
        Strings ops;
    };
    // Lines mode 2: the polygons' edges only where "surf_conv" asks for them.
    const Case cases[] = {
        {"surf_conv 0", 0, {"prim_3d_polytri"}},
        {"surf_conv 1", 1, {"prim_3d_polytri", "prim_3d_lines"}},
    };
    modes(1, 2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_conv = c.surf_conv;
        GDgeom* src = source(s);
        GDdraw_polyh_cells(object_, set, src, state_);
        EXPECT_EQ(ops(), c.ops);
        EXPECT_EQ(src->concave_flag, 1);
        if (c.surf_conv == 0) {
            // 3 triangles, 18 strip vertices, 16 strip triangles: the first 6 of polygon 0.
            const Floats got = reds(calls()[0].recs[0].cell_colors);
            ASSERT_EQ(got.size(), 16u);
            for (size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], t < 6 ? 0.1f : 0.2f);
        }
    }
}

// A polygon of fewer than three nodes has no triangle: the triangles after it still take their
// own polygon's value.
TEST_F(CellSets, PolygonsOfFewerThanThreeNodesHaveNoTriangles) {
    Source s;
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    s.has_surface = 1;
    s.cell_values = {1, 2, 3};
    const OMobj_id set = poly_set("Polyhedron", {0, 1, 2, 3, 4, 5, 6, 7}, {3, 1, 4});
    GDdraw_polyh_cells(object_, set, source(s), state_);
    ASSERT_EQ(ops(), Strings{"prim_3d_polytri"});
    // Three triangles, 16 strip triangles: the first 6 of polygon 0, the rest of polygon 2.
    const Floats got = reds(calls()[0].recs[0].cell_colors);
    ASSERT_EQ(got.size(), 16u);
    for (size_t t = 0; t < got.size(); ++t) EXPECT_FLOAT_EQ(got[t], t < 6 ? 0.1f : 0.3f);
    EXPECT_EQ(reports(), Strings{});
}

TEST_F(CellSets, PolygonsUnderA2DCameraAreOnePolygonRecord) {
    Source s;
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    s.cell_values = {1, 2};
    const OMobj_id set = poly_set("Polyhedron", {0, 1, 2, 3, 4, 5, 6}, {3, 4});
    struct Case {
        const char* what;
        int surf_conv;
        Strings ops;
    };
    const Case cases[] = {
        {"polygon record with its outlines and nodes",
         0,
         {"prim_2d_polygons", "prim_2d_polylines", "prim_2d_points"}},
        {"polygon record, edges apart", 1, {"prim_2d_polygons", "prim_2d_lines", "prim_2d_points"}},
    };
    state_->camera_dim = 2;
    modes(2, 2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        object_->surf_conv = c.surf_conv;
        GDdraw_polyh_cells(object_, set, source(s), state_);
        ASSERT_EQ(ops(), c.ops);
        const cv_cells::Rec& r = calls()[0].recs[0];
        EXPECT_EQ(r.type, GD_PRIM_POLYGONS);
        EXPECT_EQ(r.ncells, 2);
        EXPECT_EQ(r.nverts, 7);
        EXPECT_EQ(r.sizes, (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(r.concave, 1);
        EXPECT_EQ(reds(r.cell_colors), (Floats{0.1f, 0.2f}));
        EXPECT_EQ(r.cell_data, (std::vector<double>{1, 2}));
    }
}

TEST_F(CellSets, APolygonListShorterThanItsSizesIsReported) {
    struct Case {
        const char* what;
        std::vector<int64_t> conn;
        std::vector<int32_t> sizes;
    };
    const Case cases[] = {
        {"sizes add up to more than the list", {0, 1, 2, 3, 4}, {3, 4}},
        {"a negative size", {0, 1, 2, 3, 4}, {-1, 3}},
    };
    modes(2, 2, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        const OMobj_id set = poly_set("Polyhedron", c.conn, c.sizes);
        GDdraw_polyh_cells(object_, set, source(on_x(7)), state_);
        EXPECT_EQ(ops(), Strings{});
        EXPECT_EQ(reports(),
                  Strings{"GDdraw_polyh: [GDdraw_polyh_cells]: Connectivity array is invalid."});
    }
}

}  // namespace
