// The two data interpolation modules through their object definitions: linear fields sampled
// exactly at a probe's nodes (in chunks), null values outside the field, the probe on the
// field's own nodes, transforms of either field, the drawable field of the probe's mesh and the
// samples; cell data taken from the cell that holds each node, sets passed over with their
// warnings; and what samples nothing (and keeps no stale component).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/modules/sample_test_util.h"

namespace {

using namespace kt_sample_test;

double interp_f(const float* p) {
    return 1.0 + 2.0 * p[0] - 3.0 * p[1] + 0.5 * p[2];
}

const NodeComp kInterpF{"f", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = interp_f(p); }};
const NodeComp kInterpV{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                            o[0] = p[0];
                            o[1] = 2 * p[1];
                            o[2] = -p[2];
                        }};
const NodeComp kInterpD{"d", 1, DTYPE_DOUBLE, [](const float* p, double* o) { o[0] = p[0]; }};

// [0, 2]^3 in 4 x 4 x 4 hexahedra.
Grid interp_cube() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 5;
    g.h = 0.5f;
    return g;
}

// n points of the lattice of quarter-cell offsets from the cell centres, shuffled, then the
// given ones. Location stops once its next step would be small (a probe needs the right cell,
// not the last digit); from a centre, these points are one exact step away, so their values
// come back exactly.
std::vector<float> interp_points(int n, std::vector<float> extra = {}) {
    std::vector<float> xyz;
    for (int i = 0; i < n; ++i) {
        const int l = (i * 37) % 512;
        for (int a : {l % 8, (l / 8) % 8, l / 64}) xyz.push_back(0.125f + 0.25f * float(a));
    }
    xyz.insert(xyz.end(), extra.begin(), extra.end());
    return xyz;
}

class InterpData : public SampleModulesTest {
  protected:
    void build(const std::string& params) {
        ASSERT_TRUE(
            parse("Keltrova.DVinterp_data m { in => <-.f; probe => <-.p; " + params + " };"));
        out = obj("m.out_nd");
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(InterpData, LinearFieldsComeBackExactlyAndOutsideIsNull) {
    grid_field("f", interp_cube(), {kInterpF, kInterpV});
    const std::vector<float> xyz = interp_points(40, {3, 1, 1});  // the last one outside
    cells_field("p", 3, xyz, {{"Point", {0, 1, 2}}});
    kt_test::Capture cap;
    build("comps = {1, 0};");
    EXPECT_EQ(reported(cap), "");

    ASSERT_EQ(nnodes_of(out), 41);
    ASSERT_EQ(ncomp_of(out), 2);
    EXPECT_EQ(label_of(out, 0), "v");
    EXPECT_EQ(veclen_of(out, 0), 3);
    EXPECT_EQ(label_of(out, 1), "f");
    const std::vector<double> v = node_values(out, 0);
    const std::vector<double> f = node_values(out, 1);
    ASSERT_EQ(v.size(), 123u);
    ASSERT_EQ(f.size(), 41u);
    for (size_t n = 0; n < 40; ++n) {
        const float* p = &xyz[3 * n];
        EXPECT_NEAR(f[n], interp_f(p), 1e-4) << n;
        EXPECT_NEAR(v[3 * n], p[0], 1e-5);
        EXPECT_NEAR(v[3 * n + 1], 2 * p[1], 1e-5);
        EXPECT_NEAR(v[3 * n + 2], -p[2], 1e-5);
    }
    // Outside: f's maximum (1 + 4 + 1 at (2, 0, 2)) plus 1, and 0 for the vector.
    EXPECT_EQ(null_of(out, 1), (std::pair<int, double>{1, 7.0}));
    EXPECT_EQ(f[40], 7.0);
    EXPECT_EQ(null_of(out, 0), (std::pair<int, double>{1, 0.0}));
    EXPECT_EQ((std::vector<double>{v[120], v[121], v[122]}), (std::vector<double>{0, 0, 0}));

    // The drawable field: the probe's mesh with the samples.
    const OMobj_id drawn = obj("m.out");
    EXPECT_EQ(nnodes_of(drawn), 41);
    EXPECT_EQ(coords_of(drawn), xyz);
    EXPECT_EQ(set_names(drawn), std::vector<std::string>{"Point"});
    EXPECT_EQ(ncomp_of(drawn), 2);
    EXPECT_EQ(node_values(drawn, 1), f);

    // Moved inside, the last node is no longer null: the flag follows the samples.
    OMobj_id p = obj("p");
    float* c = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_coord(p, &c, &size, OM_GET_ARRAY_RW), 1);
    c[120] = 1;
    ARRfree_f(c);
    EXPECT_EQ(null_of(out, 1).first, 0);
    const float moved[3] = {1, 1, 1};
    EXPECT_NEAR(node_values(out, 1)[40], interp_f(moved), 1e-5);
}

// 2500 nodes are sampled 1024 at a time; every chunk lands where it belongs.
TEST_F(InterpData, LargeProbesAreSampledInChunks) {
    grid_field("f", interp_cube(), {kInterpF});
    const std::vector<float> xyz = interp_points(2500);
    cells_field("p", 3, xyz, {});
    OMstatus_record_start();
    build("comps = {0};");
    const std::vector<OMstatus_record> checks = OMstatus_record_stop();
    const std::vector<double> f = node_values(out, 0);
    ASSERT_EQ(f.size(), 2500u);
    for (size_t n = 0; n < 2500; ++n)
        EXPECT_NEAR(f[n], interp_f(&xyz[3 * n]), 1e-4) << n;
    // Progress under the module's label, each chunk within its share: the last one, of nodes
    // 2048 to 2500, from 81 percent on.
    std::vector<int> percents;
    for (const OMstatus_record& r : checks)
        if (r.label == "interp_data") percents.push_back(r.percent);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
    EXPECT_GE(percents.back(), 81);
    EXPECT_LE(percents.back(), 100);
}

// The probe's transform moves its nodes; the field's transform is undone on them.
TEST_F(InterpData, TransformsOfTheProbeAndTheField) {
    struct Case {
        const char* what;
        float probe[3], field[3];  // translations
        float shift[3];            // where the node (1, 1, 1) is sampled, less (1, 1, 1)
    } cases[] = {
        {"probe moved", {0.5f, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}},
        {"field moved", {0, 0, 0}, {0, 0.25f, 0}, {0, -0.25f, 0}},
        {"both", {0.5f, 0, 0}, {0, 0.25f, 0}, {0.5f, -0.25f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        OMobj_id f = grid_field("f", interp_cube(), {kInterpF});
        OMobj_id p = cells_field("p", 3, {1, 1, 1}, {});
        float m[4][4];
        MATmat4_translate(m, c.probe[0], c.probe[1], c.probe[2]);
        ASSERT_EQ(FLDset_xform(p, &m[0][0]), 1);
        MATmat4_translate(m, c.field[0], c.field[1], c.field[2]);
        ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
        build("comps = {0};");
        const float at[3] = {1 + c.shift[0], 1 + c.shift[1], 1 + c.shift[2]};
        ASSERT_EQ(node_values(out, 0).size(), 1u);
        EXPECT_NEAR(node_values(out, 0)[0], interp_f(at), 1e-5);
        // The samples are drawn where the probe stands.
        float drawn[16], probe[16];
        ASSERT_GE(FLDget_xform(p, probe), 0);
        ASSERT_GE(FLDget_xform(obj("m.out"), drawn), 0);
        EXPECT_EQ(std::vector<float>(drawn, drawn + 16), std::vector<float>(probe, probe + 16));
    }
}

// A probe on the field's own nodes takes the field's node data as it stands.
TEST_F(InterpData, AProbeOnTheFieldsOwnNodesTakesItsData) {
    grid_field("f", interp_cube(), {kInterpF, kInterpV});
    kt_test::Capture cap;
    ASSERT_TRUE(parse("Keltrova.DVinterp_data m { in => <-.f; probe => <-.f; comps = {7}; };"));
    out = obj("m.out_nd");
    EXPECT_EQ(reported(cap), "");
    EXPECT_EQ(ncomp_of(out), 2);
    const std::vector<double> field_v = node_values(obj("f"), 1);
    EXPECT_EQ(node_values(out, 1), field_v);

    // Another probe afterwards samples as usual, and the field keeps its own data.
    const std::vector<float> xyz = interp_points(3);
    cells_field("p", 3, xyz, {});
    ASSERT_TRUE(parse("m { probe => <-.p; comps = {0}; };"));
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(ncomp_of(out), 1);
    ASSERT_EQ(nnodes_of(out), 3);
    for (size_t n = 0; n < 3; ++n) EXPECT_NEAR(node_values(out, 0)[n], interp_f(&xyz[3 * n]), 1e-5);
    EXPECT_EQ(ncomp_of(obj("f")), 2);
    EXPECT_EQ(node_values(obj("f"), 1), field_v);
}

// Each of these samples nothing: the output has the probe's nodes and no component, whatever
// an earlier run left there.
TEST_F(InterpData, WhatSamplesNothing) {
    grid_field("f", interp_cube(), {kInterpF, kInterpV, kInterpD});
    cells_field("p", 3, interp_points(5), {});
    build("comps = {0};");
    ASSERT_EQ(ncomp_of(out), 1);
    struct Case {
        const char* comps;
        const char* message;
    } cases[] = {
        {"{}", ""},
        {"{3}", "interp_data: requested component does not exist, interpolation is not performed\n"},
        {"{0, -1}", "interp_data: requested component does not exist, interpolation is not performed\n"},
        {"{0, 2}", "interp_data: components must be of the same type\n"},
        {"{2, 1, 0}", "interp_data: components must be of the same type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comps);
        ASSERT_TRUE(parse("m.comps = {0};"));
        ASSERT_EQ(ncomp_of(out), 1);
        kt_test::Capture cap;
        ASSERT_TRUE(parse(std::string("m.comps = ") + c.comps + ";"));
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_EQ(nnodes_of(out), 5);
        EXPECT_EQ(ncomp_of(out), 0);
    }
}

// A field without nodes has nothing to sample, and a probe without nodes nothing to sample at:
// empty outputs, no complaint.
TEST_F(InterpData, EmptyFieldsAndProbes) {
    OMobj_id f = cells_field("f", 3, {}, {});
    ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "s", ""), 1);
    cells_field("p", 3, {0, 0, 0, 1, 1, 1}, {});
    kt_test::Capture cap;
    build("comps = {0};");
    EXPECT_EQ(reported(cap), "");
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_EQ(ncomp_of(out), 0);

    grid_field("g", interp_cube(), {kInterpF});
    cells_field("e", 3, {}, {});
    ASSERT_TRUE(parse("Keltrova.DVinterp_data m2 { in => <-.g; probe => <-.e; comps = {0}; };"));
    EXPECT_EQ(reported(cap), "");
    EXPECT_EQ(nnodes_of(obj("m2.out_nd")), 0);
    EXPECT_TRUE(node_values(obj("m2.out_nd"), 0).empty());
}

class InterpCellData : public SampleModulesTest {
  protected:
    // [0, 1]^3 in eight hexahedra, the first four in set 0, the others in set 1; the cell data
    // is the cell's number. Probe node k sits at the centre of cell k, node 8 outside.
    void fields() {
        Grid g;
        g.n[0] = g.n[1] = g.n[2] = 3;
        g.h = 0.5f;
        g.split = 4;
        grid_field("f", g, {kInterpF},
                   {CellComp{"cell", DTYPE_FLOAT, [](int64_t c) { return double(c); }, 42}});
        std::vector<float> xyz;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) xyz.insert(xyz.end(), {0.25f + 0.5f * i, 0.25f + 0.5f * j, 0.25f + 0.5f * k});
        xyz.insert(xyz.end(), {5, 5, 5});
        cells_field("p", 3, xyz, {});
    }
    void build(const std::string& params) {
        ASSERT_TRUE(
            parse("Keltrova.DVinterp_cell_data m { in => <-.f; probe => <-.p; " + params + " };"));
        out = obj("m.out_nd");
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(InterpCellData, EachNodeTakesTheValueOfItsCell) {
    fields();
    kt_test::Capture cap;
    build("component = 0;");
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(nnodes_of(out), 9);
    ASSERT_EQ(ncomp_of(out), 1);
    EXPECT_EQ(label_of(out, 0), "cell");
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(null_of(out, 0), (std::pair<int, double>{1, 8.0}));
    alignas(8) char min[8] = {}, max[8] = {};
    ASSERT_EQ(FLDget_node_data_minmax(out, 0, min, max), 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, min), 0.0);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, max), 7.0);
    EXPECT_EQ(nnodes_of(obj("m.out")), 9);
}

// A set that cannot serve is passed over with its warning; its cells give the null value.
TEST_F(InterpCellData, SetsPassedOver) {
    struct Case {
        const char* what;
        void (*spoil)(OMobj_id set1);
        const char* warning;
    } cases[] = {
        {"no such component", [](OMobj_id s) { FLDset_cell_data_ncomp(s, 0); },
         "interp_cell_data: cell set 1 has no data component 0, skipping\n"},
        {"a null value of its own",
         [](OMobj_id s) {
             const float null = 6;
             FLDset_cell_null_data(s, 0, reinterpret_cast<const char*>(&null), DTYPE_FLOAT);
         },
         "interp_cell_data: cell set 1 has different null data for component 0, skipping\n"},
        {"another vector length",
         [](OMobj_id s) {
             FLDset_cell_data_comp(s, 0, 2, "cell", "");
             int type = DTYPE_FLOAT;
             float* v = nullptr;
             int64_t size = 0;
             FLDget_cell_data(s, 0, &type, &v, &size, OM_GET_ARRAY_WR);
             ARRfree_f(v);
         },
         "interp_cell_data: cell set 1 has different veclen for component 0, skipping\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        fields();
        c.spoil(cell_set(obj("f"), 1));
        kt_test::Capture cap;
        build("component = 0;");
        EXPECT_EQ(reported(cap), c.warning);
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(v.size(), 9u);
        const double null = null_of(out, 0).second;
        EXPECT_EQ(null_of(out, 0).first, 1);
        EXPECT_EQ((std::vector<double>(v.begin(), v.begin() + 4)), (std::vector<double>{0, 1, 2, 3}));
        for (size_t n = 4; n < 9; ++n) EXPECT_EQ(v[n], null) << n;
    }
}

TEST_F(InterpCellData, WhatSamplesNothing) {
    fields();
    build("component = 0;");
    ASSERT_EQ(ncomp_of(out), 1);
    kt_test::Capture cap;
    ASSERT_TRUE(parse("m.component = 1;"));
    EXPECT_EQ(reported(cap),
              "interp_cell_data: cell set 0 has no data component 1, skipping\n"
              "interp_cell_data: cell set 1 has no data component 1, skipping\n"
              "interp_cell_data: no cell set has data component 1, interpolation is not performed\n");
    EXPECT_EQ(ncomp_of(out), 0);

    // A field without nodes gives an empty output and no complaint.
    OMtest_reset();
    SetUp();
    cells_field("f", 3, {}, {});
    cells_field("p", 3, {0, 0, 0}, {});
    kt_test::Capture quiet;
    build("component = 0;");
    EXPECT_EQ(reported(quiet), "");
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_EQ(ncomp_of(out), 0);
}

}  // namespace

