// The isosurface module and the node-data mapping module through their object definitions: a
// sphere of one component with a second component carried through "nparam", cell data of the
// producing cells, inputs that give nothing, and a stop request.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "src/kernels/edge_param.h"
#include "src/writers/stl_register.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// The field holds the squared radius, so a level is a squared radius too: level 0.5 asks for a
// sphere of radius about 0.707, and level 0.3 for one of about 0.548.
const NodeComp kRadius2{"r2", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                            o[0] = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                        }};
const NodeComp kXIso{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kVec{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                        for (int k = 0; k < 3; ++k) o[k] = p[k];
                    }};

// 9 nodes a side, 0.25 apart from -1, cover [-1, 1]^3 with 729 nodes and 512 hexahedra. The first
// index runs fastest: node 1 is one step along x and node 9 one step along y. The hand-made
// records and the cell boxes below count on these numbers.
Grid sphere_grid() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 9;
    g.h = 0.25f;
    g.o[0] = g.o[1] = g.o[2] = -1.0f;
    return g;
}

// Copies the array out before giving the platform's block back, so callers hold no platform
// memory. An array that cannot be read and one without elements both come back as an empty vector;
// a test that needs data must therefore check the size as well.
std::vector<int64_t> long_array(OMobj_id parent, const char* name) {
    int64_t* p = nullptr;
    int64_t n = 0;
    std::vector<int64_t> out;
    if (OMget_array_sz_n(OMfind_str_subobj(parent, name, 0), DTYPE_LONG, &p, &n, OM_GET_ARRAY_RD) ==
            1 &&
        p)
        out.assign(p, p + n);
    ARRfree_f(p);
    return out;
}

std::vector<float> float_array(OMobj_id parent, const char* name) {
    float* p = nullptr;
    int64_t n = 0;
    std::vector<float> out;
    if (FLDget_array_float(parent, name, &p, &n, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + n);
    ARRfree_f(p);
    return out;
}

// Starts from -1, so that a read that leaves the value untouched is not taken for the count 0 that
// an empty record must show.
int64_t long_value(OMobj_id parent, const char* name) {
    int64_t v = -1;
    FLDget_long(parent, name, &v);
    return v;
}

// The field "f" is made first, then build() joins a module to it and looks up the ids that the
// test reads. The ids stay in use over later changes of the module's parameters, but after a reset
// of the objects build() has to fetch them again. A failed assertion inside build() returns from
// build() alone, not from the test that called it.
class Iso : public ModulesTest {
  protected:
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DViso iso { in => <-.f; " + params + " };"));
        iso = obj("iso");
        out = obj("iso.out");
        nparam = obj("iso.nparam");
    }
    // The output and the record hold nothing.
    void expect_empty() {
        // Checks the surface and the edge record together: a count left in one and cleared in the
        // other would let a mapping run on edges whose nodes are gone.
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_EQ(long_value(nparam, "nnodes"), 0);
        EXPECT_TRUE(long_array(nparam, "min_node").empty());
        EXPECT_TRUE(long_array(nparam, "max_node").empty());
        EXPECT_TRUE(coords_of(out).empty());
    }
    OMobj_id iso = OMnull_obj, out = OMnull_obj, nparam = OMnull_obj;
};

// Follows the data from the field through the surface to the mapping: each surface node lies on an
// edge of the input, the record keeps that edge and the position on it, and the mapping
// interpolates other components there without looking at the surface itself.
TEST_F(Iso, SphereWithASecondComponentMappedThroughTheRecord) {
    grid_field("f", sphere_grid(), {kRadius2, kXIso});
    build("level = 0.5;");
    // The order of map_comp is the order of the output: mapped component 0 is x (input 1) and
    // mapped component 1 is r2 (input 0).
    ASSERT_TRUE(
        parse("Keltrova.DVnmap map { in => <-.f; nparam => <-.iso.nparam; "
              "map_comp = {1, 0}; };"));

    EXPECT_EQ(set_names(out), std::vector<std::string>{"Tri"});
    const int64_t n = nnodes_of(out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(ncomp_of(out), -1) << "the surface carries no node data";
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(static_cast<int64_t>(xyz.size()), 3 * n);
    char units[64] = {};
    EXPECT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
    EXPECT_STREQ(units, "mm");
    for (int64_t k = 0; k < n; ++k) {
        const double r2 = xyz[3 * k] * xyz[3 * k] + xyz[3 * k + 1] * xyz[3 * k + 1] +
                          xyz[3 * k + 2] * xyz[3 * k + 2];
        // The tolerance comes from the grid. The squared radius is quadratic along an edge but is
        // interpolated linearly, so on an edge along an axis the node's true value is below the
        // level by t(1 - t)h^2, at most 0.25^2 / 4 = 0.0156, which is within 0.02.
        EXPECT_NEAR(r2, 0.5, 0.02) << "node " << k;
    }
    const std::vector<int64_t> tris = connect_of(cell_set(out, 0));
    ASSERT_FALSE(tris.empty());
    for (int64_t v : tris) ASSERT_TRUE(v >= 0 && v < n);

    // The record: one edge of the input per node, lower end first, and its parameter.
    EXPECT_EQ(long_value(nparam, "nnodes"), n);
    const std::vector<int64_t> lo = long_array(nparam, "min_node");
    const std::vector<int64_t> hi = long_array(nparam, "max_node");
    ASSERT_EQ(static_cast<int64_t>(lo.size()), n);
    ASSERT_EQ(static_cast<int64_t>(hi.size()), n);
    for (int64_t k = 0; k < n; ++k) EXPECT_LT(lo[k], hi[k]);

    // The mapped x is the node's x; the defining component interpolates to the level.
    OMobj_id mapped = obj("map.out");
    EXPECT_EQ(nnodes_of(mapped), n);
    ASSERT_EQ(ncomp_of(mapped), 2);
    const std::vector<double> x = node_values(mapped, 0);
    const std::vector<double> r2 = node_values(mapped, 1);
    ASSERT_EQ(static_cast<int64_t>(x.size()), n);
    ASSERT_EQ(static_cast<int64_t>(r2.size()), n);
    // Both checks can be much tighter than the one on the coordinates. x is linear, so
    // interpolating it gives the node's own x; r2 is interpolated between the same two end values
    // that placed the node, so it returns to the level up to rounding.
    for (int64_t k = 0; k < n; ++k) {
        EXPECT_NEAR(x[k], xyz[3 * k], 1e-5);
        EXPECT_NEAR(r2[k], 0.5, 1e-5);
    }
    char label[64] = {};
    EXPECT_EQ(FLDget_node_data_label(mapped, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "x");

    // Naming the defining component gives it the level exactly.
    ASSERT_TRUE(parse("map { iso_comp = 0; iso_val = 0.5; };"));
    // Exact equality is meant here: 0.5 has an exact float form, and the named component is to
    // take iso_val itself instead of an interpolated value that carries rounding.
    for (double v : node_values(mapped, 1)) EXPECT_EQ(v, 0.5);

    // A new level runs both again.
    ASSERT_TRUE(parse("iso.level = 0.3;"));
    // Only the level of iso is changed. The mapping follows because its nparam refers to the
    // record of iso, so its node count has to move along with the surface.
    const int64_t n2 = nnodes_of(out);
    EXPECT_NE(n2, n);
    EXPECT_EQ(nnodes_of(mapped), n2);
}

TEST_F(Iso, SurfaceAndVolumeCellsWithTheirCellData) {
    // Two hexahedron sets and a set of the quadrilaterals of the bottom face.
    Grid g = sphere_grid();
    g.o[2] = -0.5f;  // the bottom face crosses the sphere
    // Hexahedra 0 to 19 go to set 0 and 20 to 511 to set 1, while their cell values go on counting
    // over both sets. A value thus names one cell of the whole grid, whichever set holds it.
    g.split = 20;
    const CellComp kCell{"cell", DTYPE_INT, [](int64_t c) { return static_cast<double>(c); }, 42};
    OMobj_id f = grid_field("f", g, {kRadius2}, {kCell});
    std::vector<int64_t> quads;
    // The corners go around each square in the plane of the lowest nodes, and the squares are
    // numbered with i fastest. The box check for the lines below undoes this same numbering.
    for (int j = 0; j + 1 < g.n[1]; ++j)
        for (int i = 0; i + 1 < g.n[0]; ++i)
            for (auto [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                quads.push_back(node_index(g, i + a, j + b, 0));
    ASSERT_EQ(FLDadd_cell_set(f, "Quad"), 1);
    OMobj_id qs = cell_set(f, 2);
    const int64_t nquads = static_cast<int64_t>(quads.size()) / 4;
    ASSERT_EQ(FLDset_ncells(qs, nquads), 1);
    ASSERT_EQ(FLDset_node_connect(qs, quads.data(), static_cast<int64_t>(quads.size()), 0), 1);
    ASSERT_EQ(FLDset_cell_data_ncomp(qs, 1), 1);
    ASSERT_EQ(FLDset_cell_data_comp(qs, 0, 1, "cell", "cu"), 1);
    // Quadrilateral q carries 1000 + q, so the 64 values 1000 to 1063 cannot be mistaken for the
    // hexahedron numbers 0 to 511.
    std::vector<int32_t> qv;
    for (int64_t q = 0; q < nquads; ++q) qv.push_back(static_cast<int32_t>(1000 + q));
    ASSERT_EQ(FLDset_cell_data(qs, 0, qv.data(), DTYPE_INT, nquads, 0), 1);

    build("level = 0.5; cell_data = {0};");
    // The lines cut from the quadrilaterals come first, though their input set was added last; the
    // triangles of both hexahedron sets are joined in one set. The indices 0 and 1 used below rest
    // on this order.
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Line", "Tri"}));
    const std::vector<float> xyz = coords_of(out);

    // Each output cell carries the value of the input cell that produced it: its nodes lie in
    // that cell's box.
    auto check = [&](int s, int per, auto box_of) {
        OMobj_id set = cell_set(out, s);
        const std::vector<int64_t> c = connect_of(set);
        const std::vector<double> v = cell_values(set, 0);
        ASSERT_EQ(v.size() * per, c.size());
        for (size_t e = 0; e < v.size(); ++e) {
            float lo[3], hi[3];
            box_of(static_cast<int64_t>(v[e]), lo, hi);
            for (int k = 0; k < per; ++k)
                for (int a = 0; a < 3; ++a) {
                    const float p = xyz[3 * c[e * per + k] + a];
                    EXPECT_TRUE(p >= lo[a] - 1e-5f && p <= hi[a] + 1e-5f)
                        << "set " << s << " cell " << e << " value " << v[e];
                }
        }
        int id = 0;
        // The data id was given to the hexahedron component only, so the triangles must report 42
        // and the lines must report that there is none.
        EXPECT_EQ(FLDget_cell_data_id(set, 0, &id), s == 1 ? 1 : 0);
        if (s == 1) {
            EXPECT_EQ(id, 42);
        }
    };
    const int cx = g.n[0] - 1, cy = g.n[1] - 1;
    check(0, 2, [&](int64_t q, float* lo, float* hi) {
        // Value 1010 is square 10: 10 % 8 = 2 and 10 / 8 = 1, so its box starts at x = -0.5, y =
        // -0.75. The box has no height, as the square lies in the plane z = -0.5.
        q -= 1000;
        lo[0] = g.o[0] + g.h * static_cast<float>(q % cx);
        lo[1] = g.o[1] + g.h * static_cast<float>(q / cx);
        lo[2] = hi[2] = g.o[2];
        hi[0] = lo[0] + g.h;
        hi[1] = lo[1] + g.h;
    });
    check(1, 3, [&](int64_t c, float* lo, float* hi) {
        // Cell 83 has the indices 83 % 8 = 3, (83 / 8) % 8 = 2 and 83 / 64 = 1, so its box starts
        // at (-0.25, -0.5, -0.25).
        lo[0] = g.o[0] + g.h * static_cast<float>(c % cx);
        lo[1] = g.o[1] + g.h * static_cast<float>((c / cx) % cy);
        lo[2] = g.o[2] + g.h * static_cast<float>(c / (cx * cy));
        for (int a = 0; a < 3; ++a) hi[a] = lo[a] + g.h;
    });
    // The cells of the first set come first, and the range is the whole input's.
    const std::vector<double> tv = cell_values(cell_set(out, 1), 0);
    // The flag turns on at the first value from the second set and stays on; a value below 20
    // after that means that the sets were mixed.
    bool second = false;
    for (double v : tv) {
        second = second || v >= 20;
        EXPECT_TRUE(!second || v >= 20);
    }
    char lo[8] = {}, hi[8] = {};
    ASSERT_EQ(FLDget_cell_data_minmax(cell_set(out, 1), 0, lo, hi), 1);
    // The triangles alone hold no value above 511, yet their maximum is 1063, from the
    // quadrilaterals. The shared range keeps the values of both output sets on one scale.
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, lo), 0);
    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, hi), 1000 + nquads - 1);

    // A copy that fails takes only the cell data: the surface stays, and the run succeeds.
    kt_test::Capture cap;
    ASSERT_TRUE(parse("iso.cell_data = {-1};"));
    // The parse above may already have run the module, so this direct call is what shows the
    // return value. Reports can therefore come twice, which is why the text is searched for and
    // not compared as a whole.
    EXPECT_EQ(DViso_update(iso, 0, 0), 1);
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Line", "Tri"}));
    for (int s : {0, 1}) {
        int n = -1;
        EXPECT_EQ(FLDget_cell_data_ncomp(cell_set(out, s), &n), 1);
        EXPECT_EQ(n, 0);
    }
    // Said by the module, naming the entry that is no component; the copy adds nothing.
    EXPECT_NE(reported(cap).find("iso: Root.Applications.iso.cell_data[0] is -1, no component: "
                                 "no cell data is carried\n"),
              std::string::npos)
        << reported(cap);
    EXPECT_EQ(reported(cap).find("FUNCcopy_cell_data"), std::string::npos) << reported(cap);
}

// A uniform field describes its cells by its dims alone; its surface is the one its cells
// written out give.
TEST_F(Iso, UniformFieldsGiveTheSurfaceOfTheirCells) {
    Grid square = sphere_grid();
    square.n[2] = 1;
    struct Case {
        const char* what;
        Grid g;
        const char* set;
        int per;
    } cases[] = {
        {"volume", sphere_grid(), "Tri", 3},
        {"surface", square, "Line", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the same object names, so each starts with a reset, and the definitions
        // must be loaded again before a module can be made.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        grid_field("cells", c.g, {kRadius2});
        uniform_field("f", c.g, {kRadius2});
        ASSERT_TRUE(parse("Keltrova.DViso ref { in => <-.cells; level = 0.5; };"));
        // Capturing starts after the reference module has been made, so only reports from the
        // uniform field's own run can fail the check.
        kt_test::Capture cap;
        build("level = 0.5;");
        EXPECT_EQ(reported(cap), "");
        const OMobj_id ref = obj("ref.out");

        ASSERT_EQ(set_names(out), std::vector<std::string>{c.set});
        const int64_t n = nnodes_of(out);
        // Only the counts are compared with the reference. The two runs may number their nodes
        // differently; the coordinates and the record are checked on their own below.
        EXPECT_EQ(n, nnodes_of(ref));
        int64_t ncells = -1, ref_ncells = -2;
        EXPECT_EQ(FLDget_ncells(cell_set(out, 0), &ncells), 1);
        EXPECT_EQ(FLDget_ncells(cell_set(ref, 0), &ref_ncells), 1);
        EXPECT_EQ(ncells, ref_ncells);
        const int nsp = c.g.n[2] > 1 ? 3 : 2;
        int nspace = 0;
        EXPECT_EQ(FLDget_nspace(out, &nspace), 1);
        EXPECT_EQ(nspace, nsp);
        const std::vector<float> xyz = coords_of(out);
        ASSERT_EQ(static_cast<int64_t>(xyz.size()), nsp * n);
        for (int64_t k = 0; k < n; ++k) {
            double r2 = 0;
            for (int a = 0; a < nsp; ++a) r2 += xyz[nsp * k + a] * xyz[nsp * k + a];
            EXPECT_NEAR(r2, 0.5, 0.02) << "node " << k;
        }
        const std::vector<int64_t> connect = connect_of(cell_set(out, 0));
        EXPECT_EQ(static_cast<int64_t>(connect.size()), c.per * ncells);
        for (int64_t v : connect) ASSERT_TRUE(v >= 0 && v < n);
        EXPECT_EQ(long_value(nparam, "nnodes"), n);
        const std::vector<int64_t> lo = long_array(nparam, "min_node");
        const std::vector<int64_t> hi = long_array(nparam, "max_node");
        ASSERT_EQ(static_cast<int64_t>(lo.size()), n);
        ASSERT_EQ(static_cast<int64_t>(hi.size()), n);
        for (int64_t k = 0; k < n; ++k) EXPECT_LT(lo[k], hi[k]);
        // Each node's parameter on its edge, made with the surface or after it, is the one its
        // edge's values give.
        std::vector<float> values;
        for (double v : node_values(obj("f"), 0)) values.push_back(static_cast<float>(v));
        std::vector<float> t(static_cast<size_t>(n));
        // The parameter is measured from the min_node end. With end values 0.3125 and 0.625, level
        // 0.5 lies at (0.5 - 0.3125) / 0.3125 = 0.6. The comparison below is exact, so both ways
        // of making the parameters must round alike.
        ASSERT_EQ(UTILget_param(n, DTYPE_FLOAT, values.data(), 0.5, lo.data(), hi.data(), t.data()),
                  1);
        EXPECT_EQ(float_array(nparam, "tpar"), t);

        // Cell data asked of a field without cell sets: the surface all the same.
        ASSERT_TRUE(parse("iso.cell_data = {0};"));
        EXPECT_EQ(nnodes_of(out), n);
        ASSERT_EQ(set_names(out), std::vector<std::string>{c.set});
    }
}

TEST_F(Iso, InputsThatGiveNothing) {
    struct Case {
        const char* what;
        std::vector<NodeComp> comps;
        std::string params;
        // A message also stands for the return value: cases with one must return 0, cases without
        // one must return 1. A level that misses the values, which run from 0 to 3, is an ordinary
        // empty result and no failure.
        const char* message;  // nullptr: success without a report
    } cases[] = {
        {"level above every value", {kRadius2}, "level = 9;", nullptr},
        {"level below every value", {kRadius2}, "level = -1;", nullptr},
        {"no components", {}, "level = 0.5;", nullptr},
        {"vector component",
         {kRadius2, kVec},
         "level = 0.5; component = 1;",
         "iso: component is not scalar, iso is not performed\n"},
        {"component beyond the list",
         {kRadius2},
         "level = 0.5; component = 3;",
         "iso: Error getting veclen\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        grid_field("f", sphere_grid(), c.comps);
        kt_test::Capture cap;
        build(c.params);
        expect_empty();
        // Platform arrays are out of the leak checker's sight: an update that empties the
        // output again must leave no block behind.
        const int64_t live = ARRtest_live_blocks();
        // build() has already run the module once, so blocks that live on from a first run are in
        // the count taken before; only what this second run leaves behind can change it.
        EXPECT_EQ(DViso_update(iso, 0, 0), c.message ? 0 : 1);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        expect_empty();
        const std::string got = reported(cap);
        if (c.message)
            EXPECT_NE(got.find(c.message), std::string::npos) << got;
        else
            EXPECT_EQ(got, "");
    }
}

TEST_F(Iso, StopRequestsLeaveNothingBehind) {
    grid_field("f", sphere_grid(), {kRadius2});
    build("level = 0.5;");
    ASSERT_GT(nnodes_of(out), 0);
    // Where the worker's own checks fall among all the checks of a run.
    OMstatus_record_start();
    ASSERT_EQ(DViso_update(iso, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    int at95 = 0;
    while (at95 < static_cast<int>(checks.size()) && checks[at95].percent != 95) ++at95;
    // Without a check at 95 percent the stop positions below would lie past the end of the run,
    // and the loop would not test what it is for.
    ASSERT_LT(at95, static_cast<int>(checks.size()));

    // In the kernel, at 95 and at 100.
    for (int n : {1, at95 + 1, at95 + 2}) {
        SCOPED_TRACE(n);
        // A full run comes first in each pass, so that there is a surface for the stopped run to
        // clear. The stop is set only after it, or this run would use it up.
        ASSERT_EQ(DViso_update(iso, 0, 0), 1);
        ASSERT_GT(nnodes_of(out), 0);
        kt_test::Capture cap;
        OMstatus_test_stop_at(n);
        EXPECT_EQ(DViso_update(iso, 0, 0), 0);
        // The user's own stop is no error: nothing is reported.
        EXPECT_EQ(reported(cap), "");
        expect_empty();
        // A stopped run leaves by an early return, and the progress ranges it opened must still be
        // closed, or later runs would report within a range that is no longer theirs.
        EXPECT_EQ(OMstatus_range_depth(), 0);
        OMstatus_check(0, "<Idle>", nullptr);
        OMstatus_test_stop_at(0);
    }
}

// The chain a user builds: surface, mapped component and STL file, joined in V alone.
TEST_F(Iso, SurfaceMappedAndSavedThroughTheObjects) {
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_stl.v"}));
    ASSERT_EQ(KTstl_writer_register(), 1);
    kt_test::TempDir dir;
    grid_field("f", sphere_grid(), {kRadius2, kXIso});
    // The trigger comes last in the text: the writer must have its mesh reference and file name
    // before it is set off. The writer takes the surface directly from iso, and the mapping hangs
    // on the same record beside it.
    ASSERT_TRUE(
        parse("Keltrova.DViso iso { in => <-.f; level = 0.5; };\n"
              "Keltrova.DVnmap map { in => <-.f; nparam => <-.iso.nparam; "
              "map_comp = {1}; };\n"
              "Keltrova.KTwrite_stl stl { nmesh = 1; stl_fname = \"" +
              dir / "s.stl" +
              "\"; };\n"
              "$add_obj_ref stl.in_mesh iso.out\n"
              "stl.trig = 1;\n"));
    int64_t ntris = 0;
    ASSERT_EQ(FLDget_ncells(cell_set(obj("iso.out"), 0), &ntris), 1);
    EXPECT_EQ(nnodes_of(obj("map.out")), nnodes_of(obj("iso.out")));
    const std::string bytes = kt_test::readFile(dir / "s.stl");
    // A binary STL file has an 80-byte header, a 4-byte count and 50 bytes per triangle, so 100
    // triangles make 5084 bytes. The size shows that every triangle was written.
    ASSERT_EQ(bytes.size(), 84 + 50 * static_cast<size_t>(ntris));
    int end = 0;
    EXPECT_EQ(OMget_name_int_val(obj("stl"), OMstr_to_name("end_trig"), &end), 1);
    EXPECT_EQ(end, 1);
}

TEST_F(Iso, MappingRecordsThatDoNotFit) {
    OMobj_id f = grid_field("f", sphere_grid(), {kRadius2, kXIso, kVec});
    // A record of its own making, whose lists need not agree with its count.
    ASSERT_TRUE(
        parse("group rec { long nnodes; long min_node[]; long max_node[]; float tpar[]; };"
              "Keltrova.DVnmap map { in => <-.f; nparam => <-.rec; };"));
    OMobj_id rec = obj("rec");
    OMobj_id mapped = obj("map.out");
    // The node count is taken from the list of lower ends alone. The other two lists are stored
    // with their own lengths, which lets a case make them disagree with the count.
    auto set_record = [&](std::vector<int64_t> lo, std::vector<int64_t> hi, std::vector<float> t) {
        FLDset_long(rec, "nnodes", static_cast<int64_t>(lo.size()));
        OMset_array(OMfind_str_subobj(rec, "min_node", 0), DTYPE_LONG, lo.data(),
                    static_cast<int64_t>(lo.size()), 0);
        OMset_array(OMfind_str_subobj(rec, "max_node", 0), DTYPE_LONG, hi.data(),
                    static_cast<int64_t>(hi.size()), 0);
        OMset_array(OMfind_str_subobj(rec, "tpar", 0), DTYPE_FLOAT, t.data(),
                    static_cast<int64_t>(t.size()), 0);
    };
    // Nodes 0 (-1,-1,-1) and 1 (-0.75,-1,-1); 0 and 9 (-1,-0.75,-1).
    set_record({0, 0}, {1, 9}, {0.5f, 0.25f});
    const int map[] = {2, 1};
    kt_test::Capture cap;
    EXPECT_EQ(FUNCnmap(f, rec, 2, map, -1, 0.0, mapped), 1);
    ASSERT_EQ(ncomp_of(mapped), 2);
    // A vector component element by element.
    EXPECT_EQ(node_values(mapped, 0), (std::vector<double>{-0.875, -1, -1, -1, -0.9375, -1}));
    EXPECT_EQ(node_values(mapped, 1), (std::vector<double>{-0.875, -1}));
    // An empty record: no nodes, no components, success.
    EXPECT_EQ(FUNCnmap(f, rec, 0, nullptr, -1, 0.0, mapped), 1);
    set_record({}, {}, {});
    EXPECT_EQ(FUNCnmap(f, rec, 2, map, -1, 0.0, mapped), 1);
    EXPECT_EQ(nnodes_of(mapped), 0);
    EXPECT_EQ(ncomp_of(mapped), 0);
    EXPECT_EQ(reported(cap), "");

    // Each record breaks one rule. 729 is the first index past the last node, 728, and the map {1,
    // 3} starts with a valid component, so a bad entry later in the list must also keep the
    // earlier ones from being mapped.
    struct Case {
        const char* what;
        std::vector<int64_t> lo, hi;
        std::vector<float> t;
        std::vector<int> map;
        const char* message;
    } cases[] = {
        {"component beyond the list",
         {0},
         {1},
         {0.5f},
         {1, 3},
         "nmap: requested component does not exist, mapping is not performed\n"},
        {"edge end beyond the input",
         {0},
         {729},
         {0.5f},
         {1},
         "nmap: node parameters do not fit the input field, mapping is not performed\n"},
        {"edge end before the input",
         {-1},
         {1},
         {0.5f},
         {1},
         "nmap: node parameters do not fit the input field, mapping is not performed\n"},
        {"shorter parameter list",
         {0, 1},
         {1, 2},
         {0.5f},
         {1},
         "nmap: node parameters do not fit the input field, mapping is not performed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_record(c.lo, c.hi, c.t);
        kt_test::Capture cap2;
        EXPECT_EQ(FUNCnmap(f, rec, static_cast<int>(c.map.size()), c.map.data(), -1, 0.0, mapped),
                  0);
        EXPECT_EQ(reported(cap2), c.message);
        // The output still takes the node count of the record, 2 for the short parameter list, but
        // no component is left from the mapping before.
        EXPECT_EQ(nnodes_of(mapped), static_cast<int64_t>(c.lo.size()));
        EXPECT_EQ(ncomp_of(mapped), 0);
    }
}

// Interpolating with a null end would give a plausible but false number, so one null end makes the
// whole result null, and the output must carry the null flag and value for readers to recognise
// it.
TEST_F(Iso, MappedNullsStayNull) {
    NodeComp with_null = kXIso;
    with_null.null_flag = true;
    with_null.null_value = -1;  // the nodes at x = -1
    OMobj_id f = grid_field("f", sphere_grid(), {kRadius2, with_null});
    ASSERT_TRUE(parse("Keltrova.DVnode_param rec;"));
    OMobj_id rec = obj("rec");
    FLDset_long(rec, "nnodes", 2);
    int64_t lo[] = {0, 1}, hi[] = {1, 2};  // x: -1 .. -0.75, -0.75 .. -0.5
    float t[] = {0.5f, 0.5f};
    OMset_array(OMfind_str_subobj(rec, "min_node", 0), DTYPE_LONG, lo, 2, 0);
    OMset_array(OMfind_str_subobj(rec, "max_node", 0), DTYPE_LONG, hi, 2, 0);
    OMset_array(OMfind_str_subobj(rec, "tpar", 0), DTYPE_FLOAT, t, 2, 0);
    ASSERT_TRUE(parse("Node_Data mapped;"));
    OMobj_id mapped = obj("mapped");
    const int map[] = {1};
    ASSERT_EQ(FUNCnmap(f, rec, 1, map, -1, 0.0, mapped), 1);
    // The first edge has the null node 0 at one end and gives -1, where plain interpolation would
    // give -0.875. The second has two valid ends and gives (-0.75 - 0.5) / 2 = -0.625.
    EXPECT_EQ(node_values(mapped, 0), (std::vector<double>{-1, -0.625}));
    int flag = 0;
    char value[8] = {};
    ASSERT_EQ(FLDget_node_null_data(mapped, 0, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, value), -1);
}

}  // namespace
