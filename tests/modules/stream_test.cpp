// The streamline module through its object definition: lines traced from a seed line through a
// rotation about z stay on their circles, in both directions and on every mesh kind; ribbons;
// seed transforms; seeds that give no line; refused parameters and a stop, each leaving an empty
// output.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Rotation about the z axis at unit angular speed: every line is a circle about the axis, and
// the velocity's size is the radius. Linear in position, so every mesh interpolates it exactly.
const NodeComp kStreamSwirl{"swirl", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                                o[0] = -p[1];
                                o[1] = p[0];
                                o[2] = 0;
                            }};
// Two components in double precision, for the flat mesh. The traced vector is still expected to
// come out as float.
const NodeComp kStreamSwirl2{"swirl", 2, DTYPE_DOUBLE, [](const float* p, double* o) {
                                 o[0] = -p[1];
                                 o[1] = p[0];
                             }};
const NodeComp kStreamScalar{"s", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
// Its first two components are a usable rotation, so a refusal can only be due to the number of
// components.
const NodeComp kStreamFour{"four", 4, DTYPE_FLOAT, [](const float* p, double* o) {
                               o[0] = -p[1];
                               o[1] = p[0];
                               o[2] = o[3] = 0;
                           }};

// 11 x 11 (x 3) nodes over [-1, 1]² (and z in [-0.2, 0.2]).
Grid stream_grid(bool volume) {
    Grid g;
    g.n[0] = g.n[1] = 11;
    g.n[2] = volume ? 3 : 1;
    // Eleven nodes 0.2 apart from -1 reach -1 + 10 * 0.2 = 1; the three layers of the volume lie
    // at z = -0.2, 0 and 0.2.
    g.h = 0.2f;
    g.o[0] = g.o[1] = -1.0f;
    g.o[2] = -0.2f;
    return g;
}

// A mesh of seed nodes only.
OMobj_id stream_seeds(const char* name, int nspace, const std::vector<float>& xyz) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name);
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / nspace), 1);
    // A probe without nodes is a valid case here, so the coordinates are left unset instead of
    // passing an empty array.
    if (!xyz.empty()) {
        EXPECT_EQ(
            FLDset_coord(f, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()), 0),
            1);
    }
    return f;
}

// Copies the list out and gives the array back, so callers have nothing to free. A failed call or
// a null array gives an empty vector, which a check of the size then catches.
std::vector<int64_t> stream_poly_connect(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

// Returns -1 if the call writes nothing, a length that no check here accepts.
int stream_veclen(OMobj_id f, int comp) {
    int v = -1;
    FLDget_node_data_veclen(f, comp, &v);
    return v;
}

class Stream : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_flow.v"}));
    }
    // For tests that build several times in one body: it clears the objects so that f, seeds and
    // st can be made again under the same names. st and out hold ids from before the reset until
    // build sets them.
    void reload() {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_flow.v"}));
    }
    // f and seeds must exist first, since both links are resolved from here and the parse already
    // runs the module. Later changes go through st.
    void build(const std::string& params) {
        ASSERT_TRUE(
            parse("Keltrova.DVstream st { in => <-.f; probe => <-.seeds; " + params + " };"));
        st = obj("st");
        out = obj("st.out");
    }
    // The state after a refusal or a stop: no nodes, sets, coordinates or components. A run that
    // succeeds without finding a line looks different, as it keeps its cell set and two
    // components.
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
    // The lines of a polyline output as (first, last) node pairs.
    std::vector<int64_t> lines() { return stream_poly_connect(cell_set(out, 0)); }
    OMobj_id st = OMnull_obj, out = OMnull_obj;
};

TEST_F(Stream, SeedLineThroughARotationStaysOnItsCircles) {
    struct Case {
        const char* what;
        bool volume;
        bool uniform;
        NodeComp comp;
    } cases[] = {
        {"hexahedra", true, false, kStreamSwirl},
        {"uniform volume", true, true, kStreamSwirl},
        {"quadrilaterals, two components", false, false, kStreamSwirl2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        const Grid g = stream_grid(c.volume);
        if (c.uniform)
            uniform_field("f", g, {c.comp});
        else
            grid_field("f", g, {c.comp});
        const int nsp = c.volume ? 3 : 2;
        const std::vector<float> radii = {0.2f, 0.4f, 0.7f};
        std::vector<float> seeds;
        for (float r : radii) {
            seeds.push_back(r);
            seeds.push_back(0.0f);
            // z = 0.05 lies between the layers at 0 and 0.2, so the trace has to interpolate along
            // z as well.
            if (nsp == 3) seeds.push_back(0.05f);
        }
        stream_seeds("seeds", nsp, seeds);
        // The circles stay inside the square and the speed never drops to 0, so max_seg is what
        // ends each line.
        build("order = 4; nseg = 4; max_seg = 150; min_vel = 0;");

        ASSERT_EQ(set_names(out), std::vector<std::string>{"Polyline"});
        const std::vector<int64_t> l = lines();
        // Two entries per line, its first and last node; the nodes between them are implied by the
        // numbering.
        ASSERT_EQ(l.size(), 2 * radii.size());
        const std::vector<float> xyz = coords_of(out);
        const int64_t n = nnodes_of(out);
        ASSERT_EQ(static_cast<int64_t>(xyz.size()), nsp * n);
        ASSERT_EQ(ncomp_of(out), 2) << "the vector and the speed";
        EXPECT_EQ(stream_veclen(out, 0), c.comp.veclen);
        EXPECT_EQ(stream_veclen(out, 1), 1);
        char label[64] = {};
        EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
        EXPECT_STREQ(label, "swirl");
        int type = -1;
        EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
        // Holds for the double input as well: the output vector is float whatever the type of the
        // traced component.
        EXPECT_EQ(type, DTYPE_FLOAT);
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(static_cast<int64_t>(v.size()), c.comp.veclen * n);
        // The speed colours the lines through the object's datamap: the first scalar component.
        EXPECT_EQ(FLDget_node_data_label(out, 1, label, sizeof label), 1);
        EXPECT_STREQ(label, "speed");
        const std::vector<double> speed = node_values(out, 1);
        ASSERT_EQ(static_cast<int64_t>(speed.size()), n);
        double fastest = 0;
        for (int64_t k = 0; k < n; ++k) {
            const double* w = &v[k * c.comp.veclen];
            EXPECT_NEAR(speed[k], std::hypot(w[0], w[1]), 1e-6) << k;
            fastest = std::max(fastest, speed[k]);
        }
        char lo[8] = {}, hi[8] = {};  // room for any type
        EXPECT_EQ(FLDget_node_data_minmax(out, 1, lo, hi), 1);
        // The limits come back as raw bytes in the component's type, hence the conversion. Both
        // sides are compared as float, the precision in which the speeds are stored.
        EXPECT_FLOAT_EQ(static_cast<float>(UTILtype_to_double(DTYPE_FLOAT, hi)),
                        static_cast<float>(fastest));

        // The first node not yet claimed by a line. Each line must start there, and after the loop
        // it must equal n, so there are no gaps, overlaps or spare nodes.
        int64_t next = 0;
        for (size_t s = 0; s < radii.size(); ++s) {
            SCOPED_TRACE(radii[s]);
            const int64_t first = l[2 * s], last = l[2 * s + 1];
            EXPECT_EQ(first, next) << "lines follow each other in seed order";
            EXPECT_EQ(last - first + 1, 151) << "max_seg segments";
            next = last + 1;
            EXPECT_FLOAT_EQ(xyz[first * nsp], radii[s]) << "the line starts at its seed";
            double turned = 0;
            for (int64_t k = first; k <= last; ++k) {
                const float* p = &xyz[k * nsp];
                // The integration only approximates the circle, so the radius may drift by one
                // percent: 0.002 for the smallest seed, 0.007 for the largest.
                EXPECT_NEAR(std::hypot(p[0], p[1]), radii[s], 0.01 * radii[s]) << k;
                if (nsp == 3) {
                    EXPECT_FLOAT_EQ(p[2], 0.05f) << "no velocity along z";
                }
                // The vector at each point is the field's there.
                const double* w = &v[k * c.comp.veclen];
                EXPECT_NEAR(w[0], -p[1], 1e-4);
                EXPECT_NEAR(w[1], p[0], 1e-4);
                if (k > first) {
                    const float* q = &xyz[(k - 1) * nsp];
                    // atan2 of cross and dot product is the signed angle from the previous point q
                    // to p, positive when counter-clockwise. Adding up the steps gives the whole
                    // turn in radians, without a jump where the angle wraps round.
                    turned += std::atan2(q[0] * p[1] - q[1] * p[0], q[0] * p[0] + q[1] * p[1]);
                }
            }
            EXPECT_GT(turned, 0.5) << "forwards: counter-clockwise";
        }
        EXPECT_EQ(next, n);
    }
}

TEST_F(Stream, BackwardsTurnsTheOtherWayFromTheSameSeed) {
    grid_field("f", stream_grid(true), {kStreamSwirl});
    stream_seeds("seeds", 3, {0.5f, 0, 0});
    build("order = 2; forw_back = 0; max_seg = 20;");
    const std::vector<float> xyz = coords_of(out);
    ASSERT_GE(xyz.size(), 6u);
    EXPECT_FLOAT_EQ(xyz[0], 0.5f);
    EXPECT_FLOAT_EQ(xyz[1], 0.0f);
    // At (0.5, 0) the velocity is (0, 0.5), so a backward step lowers y. Index 4 is the y of the
    // second point, the first one that has moved.
    EXPECT_LT(xyz[4], 0.0f) << "clockwise";
    // Setting the parameter reruns the module, so the coordinates read next are already those of
    // the forward line.
    ASSERT_TRUE(parse("st.forw_back = 1;"));
    EXPECT_GT(coords_of(out)[4], 0.0f) << "counter-clockwise";
}

TEST_F(Stream, RibbonsAreQuadStripsCarryingTheSpeed) {
    grid_field("f", stream_grid(true), {kStreamSwirl});
    stream_seeds("seeds", 3, {0.3f, 0, 0, 0.6f, 0, 0});
    build("order = 4; max_seg = 12; ribbons = 1; rib_width = 0.05; rib_angle = 90;");
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Quad"});
    const int64_t n = nnodes_of(out);
    // 12 segments have 13 points, and a ribbon doubles them: 26 nodes per line, 52 for both.
    ASSERT_EQ(n, 2 * 2 * 13) << "two lines of 13 points, each with its second edge";
    // With ribbons component 0 is the speed, a scalar; the polyline output has the vector there
    // and the speed after it.
    ASSERT_EQ(stream_veclen(out, 0), 1);
    const std::vector<double> speed = node_values(out, 0);
    ASSERT_EQ(static_cast<int64_t>(speed.size()), n);
    const std::vector<int64_t> quads = connect_of(cell_set(out, 0));
    int64_t ncells = -1;
    FLDget_ncells(cell_set(out, 0), &ncells);
    ASSERT_EQ(ncells, 2 * 12);
    ASSERT_EQ(quads.size(), 4u * 24);
    const std::vector<float> xyz = coords_of(out);
    for (int line = 0; line < 2; ++line) {
        // b is the line's first node. Nodes b to b + 12 are the traced line, and b + 13 to b + 25
        // the second edge in the same order, so the partner of point j is b + 13 + j.
        const int64_t b = line * 26, pts = 13;
        // At unit angular speed the speed equals the radius, so the x of the seed is the expected
        // value all along the line.
        const double r = line == 0 ? 0.3 : 0.6;
        for (int64_t j = 0; j < pts; ++j) {
            EXPECT_NEAR(speed[b + j], r, 0.01 * r);
            EXPECT_EQ(speed[b + j], speed[b + pts + j]) << "both edges carry the same speed";
            const float* p = &xyz[3 * (b + j)];
            const float* q = &xyz[3 * (b + pts + j)];
            EXPECT_NEAR(std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                  (p[2] - q[2]) * (p[2] - q[2])),
                        0.05, 0.01)
                << "the second edge lies a width away";
        }
        for (int64_t j = 0; j + 1 < pts; ++j) {
            const int64_t* quad = &quads[4 * (line * 12 + j)];
            EXPECT_EQ(std::vector<int64_t>(quad, quad + 4),
                      (std::vector<int64_t>{b + j, b + j + 1, b + pts + j + 1, b + pts + j}));
        }
    }
}

TEST_F(Stream, RibbonAngleInDegreesAsTheRibbonsHaveAlwaysTurned) {
    grid_field("f", stream_grid(true), {kStreamSwirl});
    stream_seeds("seeds", 3, {0.5f, 0, 0});
    // The offset of the second edge at the seed, for a start angle.
    auto offset = [&](int degrees) {
        // The new angle reruns the module, so the offset is taken from a fresh ribbon.
        EXPECT_TRUE(parse("st.rib_angle = " + std::to_string(degrees) + ";"));
        const std::vector<float> xyz = coords_of(out);
        // One seed gives one ribbon, so the second edge fills the second half of the coordinates:
        // 5 points are 15 floats, and its first point starts at index 15. With more seeds this
        // split would not hold.
        const size_t half = xyz.size() / 2;
        return std::vector<double>{xyz[half] - xyz[0], xyz[half + 1] - xyz[1],
                                   xyz[half + 2] - xyz[2]};
    };
    build("max_seg = 4; ribbons = 1; rib_width = 0.05;");
    const std::vector<double> a = offset(0), b = offset(180);
    const double cross =
        std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
    // atan2 of the cross product's length and the dot product gives the angle between the offsets,
    // from 0 to pi. The tolerance of 2e-4 is tight enough to tell 3.14 from pi, which lie about
    // 0.0016 apart.
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // 180 degrees turn the edge by 3.14 radians, not by pi.
    EXPECT_NEAR(std::atan2(cross, dot), 3.14, 2e-4);
}

TEST_F(Stream, LinesEndWhereTheVectorsAreNull) {
    // No velocity is known beyond x = 0.5: the nodes there hold the null value.
    NodeComp swirl = kStreamSwirl;
    swirl.value = [](const float* p, double* o) {
        // Nodes are 0.2 apart, so those at x = 0.6, 0.8 and 1 are null. The cells from 0.4 to 0.6
        // already touch a null node, which is why the line has to stop short of them.
        const bool unknown = p[0] > 0.5f;
        o[0] = unknown ? 99 : -p[1];
        o[1] = unknown ? 99 : p[0];
        o[2] = unknown ? 99 : 0;
    };
    // The flag makes 99 count as null; without it the value would be traced as an ordinary
    // velocity.
    swirl.null_flag = true;
    swirl.null_value = 99;
    grid_field("f", stream_grid(true), {swirl});
    // The first seed lies among the null nodes. The second starts on the valid side, and its
    // circle of radius 0.7 runs into them on the way round.
    stream_seeds("seeds", 3, {0.7f, 0, 0, -0.7f, 0, 0});
    build("order = 4; nseg = 4; max_seg = 150;");
    const std::vector<int64_t> l = lines();
    ASSERT_EQ(l.size(), 2u) << "no line from the seed among the nulls";
    const std::vector<float> xyz = coords_of(out);
    EXPECT_FLOAT_EQ(xyz[0], -0.7f);
    EXPECT_LT(l[1] - l[0] + 1, 151) << "the line ends before its last segment";
    for (int64_t k = l[0]; k <= l[1]; ++k) {
        EXPECT_LT(xyz[3 * k], 0.5f) << "no point in a cell with a null node";
        EXPECT_NEAR(std::hypot(xyz[3 * k], xyz[3 * k + 1]), 0.7, 0.007);
    }
    // A 99 here would mean that a null node's value had been passed on to the line.
    for (double v : node_values(out, 0)) EXPECT_NE(v, 99);
}

TEST_F(Stream, SeedsAreTakenIntoTheFieldsOwnSpace) {
    grid_field("f", stream_grid(true), {kStreamSwirl});
    const OMobj_id seeds = stream_seeds("seeds", 3, {0.1f, 0, 0});
    Matr4 m;
    MATmat4_translate(m, 0.3f, 0, 0);
    // The probe's transform moves its node from 0.1 to 0.4; the field has none yet, so 0.4 is also
    // the position in the field.
    ASSERT_EQ(FLDset_xform(seeds, &m[0][0]), 1);
    build("max_seg = 4;");
    std::vector<float> xyz = coords_of(out);
    ASSERT_GE(xyz.size(), 3u);
    EXPECT_FLOAT_EQ(xyz[0], 0.4f) << "the probe's transform";

    // The field moved by 1 along x: the seed at 0.4 in the world is at -0.6 in the field.
    MATmat4_translate(m, 1.0f, 0, 0);
    ASSERT_EQ(FLDset_xform(obj("f"), &m[0][0]), 1);
    ASSERT_EQ(DVstream_update(st, 0, 0), 1);
    xyz = coords_of(out);
    ASSERT_GE(xyz.size(), 3u);
    // The output is in the field's own coordinates: 0.4 - 1 = -0.6, not the seed's place in the
    // world.
    EXPECT_FLOAT_EQ(xyz[0], -0.6f);
    EXPECT_LT(xyz[4], 0.0f) << "at (-0.6, 0) the rotation runs towards -y";

    // A field flattened by its transform has no space to take the seeds into.
    MATmat4_scale(m, 1.0f, 0.0f, 1.0f);
    // Scaling y by 0 makes the matrix singular, and taking seeds from the world into the field
    // needs its inverse.
    ASSERT_EQ(FLDset_xform(obj("f"), &m[0][0]), 1);
    kt_test::Capture cap;
    EXPECT_EQ(DVstream_update(st, 0, 0), 0);
    EXPECT_EQ(reported(cap), "stream: the field's transform cannot be inverted\n");
    expect_empty();
}

TEST_F(Stream, SeedsThatGiveNoLine) {
    struct Case {
        const char* what;
        std::vector<float> seeds;
        std::string params;
        std::vector<float> starts;  // x of the seed of each line
    } cases[] = {
        {"a probe without nodes", {}, "", {}},
        {"max_seg 0", {0.5f, 0, 0}, "max_seg = 0;", {}},
        {"outside, then inside", {3, 0, 0, 0.5f, 0, 0}, "", {0.5f}},
        {"on the axis, where the speed is 0", {0, 0, 0, 0.5f, 0, 0}, "", {0.5f}},
        {"below min_vel, then above", {0.1f, 0, 0, 0.5f, 0, 0}, "min_vel = 0.2;", {0.5f}},
    };
    // Seeds are dropped one by one: the bad seed comes first in its case, so the line from 0.5
    // shows that tracing went on. The speed is the radius, so with min_vel = 0.2 the seed at 0.1
    // is too slow and the one at 0.5 is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        grid_field("f", stream_grid(true), {kStreamSwirl});
        stream_seeds("seeds", 3, c.seeds);
        kt_test::Capture cap;
        // The case's text comes after the default, so in the max_seg case the later value, 0, is
        // the one that counts.
        build("max_seg = 10; " + c.params);
        // Finding no line is a success: the update returns 1 and reports nothing, unlike a refused
        // parameter.
        EXPECT_EQ(DVstream_update(st, 0, 0), 1);
        EXPECT_EQ(reported(cap), "");
        // One set of the chosen type and its two components, whatever the number of lines.
        EXPECT_EQ(set_names(out), std::vector<std::string>{"Polyline"});
        ASSERT_EQ(ncomp_of(out), 2);
        const std::vector<int64_t> l = lines();
        ASSERT_EQ(l.size(), 2 * c.starts.size());
        const std::vector<float> xyz = coords_of(out);
        // l[2 * s] is the first node of line s and a node has three coordinates, so this reads the
        // x at which the line starts.
        for (size_t s = 0; s < c.starts.size(); ++s)
            EXPECT_FLOAT_EQ(xyz[3 * l[2 * s]], c.starts[s]);
        if (c.starts.empty()) {
            EXPECT_EQ(nnodes_of(out), 0);
            EXPECT_TRUE(node_values(out, 0).empty());
        }
    }
}

TEST_F(Stream, RefusedInputsLeaveAnEmptyOutput) {
    struct Case {
        const char* what;
        NodeComp comp;
        std::string params;
        const char* message;
    } cases[] = {
        {"scalar", kStreamScalar, "", "stream: cannot create streamlines for scalar\n"},
        {"four components", kStreamFour, "",
         "stream: cannot create streamlines for more than three components\n"},
        {"missing component", kStreamSwirl, "stream_comp = 2;",
         "stream: no node-data component 2 to trace (the field has 2)\n"},
        {"order 5", kStreamSwirl, "order = 5;", "stream: integration order 5 is not 1 to 4\n"},
        {"order 0", kStreamSwirl, "order = 0;", "stream: integration order 0 is not 1 to 4\n"},
        {"nseg 0", kStreamSwirl, "nseg = 0;", "stream: nseg 0 must be at least 1\n"},
        {"negative max_seg", kStreamSwirl, "max_seg = -3;",
         "stream: max_seg -3 must not be negative\n"},
        {"unset max_seg", kStreamSwirl, "max_seg = ;", "stream: cannot get the value of max_seg\n"},
        {"unset ribbon width", kStreamSwirl, "ribbons = 1; rib_width = ;",
         "stream: cannot get the value of rib_width\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        // Component 0 is the one under test and component 1 is traceable, so the same field serves
        // the good run and the refused one.
        grid_field("f", stream_grid(true), {c.comp, kStreamSwirl});
        stream_seeds("seeds", 3, {0.5f, 0, 0});
        // A good run first: a refused one must not leave its lines behind.
        build("stream_comp = 1;");
        ASSERT_GT(nnodes_of(out), 0);
        kt_test::Capture cap;
        // Switches to the component under test and sets the case's parameters in one go. They come
        // last, so stream_comp = 2 overrides the 0 before it.
        ASSERT_TRUE(parse("st { stream_comp = 0; " + c.params + " };"));
        EXPECT_EQ(DVstream_update(st, 0, 0), 0);
        // Searches instead of comparing the whole text, as the message may be there twice: from
        // the parse and from the direct call.
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        expect_empty();
    }
}

TEST_F(Stream, InputWithoutNodesGivesAnEmptyOutput) {
    // The field has a dimension but no nodes. That counts as nothing to do rather than an error:
    // the update returns 1 without a message, yet the output has no cell set either.
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    ASSERT_EQ(FLDset_nspace(f, 3), 1);
    stream_seeds("seeds", 3, {0.5f, 0, 0});
    kt_test::Capture cap;
    build("");
    EXPECT_EQ(DVstream_update(st, 0, 0), 1);
    EXPECT_EQ(reported(cap), "");
    expect_empty();
}

TEST_F(Stream, StopOnASeedLeavesAnEmptyOutput) {
    grid_field("f", stream_grid(true), {kStreamSwirl});
    stream_seeds("seeds", 3, {0.2f, 0, 0, 0.3f, 0, 0, 0.4f, 0, 0, 0.5f, 0, 0});
    build("max_seg = 10;");
    // Four seeds give four lines with two entries each, so the output is full before the stopped
    // run.
    ASSERT_EQ(lines().size(), 8u);
    OMstatus_record_start();
    ASSERT_EQ(DVstream_update(st, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    // The point location's own check, then every second seed's.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[1].label, "streamlines_update");
    // Of the four seeds the second and the fourth are checked, with 1/4 and 3/4 of the seeds done:
    // 25 and 75 percent.
    EXPECT_EQ(checks[1].percent, 25);
    EXPECT_EQ(checks[2].percent, 75);

    kt_test::Capture cap;
    // The third check is the one at 75 percent, so the stop comes in the middle of tracing and the
    // lines already made must be dropped.
    OMstatus_test_stop_at(3);
    EXPECT_EQ(DVstream_update(st, 0, 0), 0);
    EXPECT_NE(reported(cap).find("stream: streamlines are not created"), std::string::npos)
        << reported(cap);
    expect_empty();
    OMstatus_check(0, "<Idle>", nullptr);
    // Takes the stop back, so that it cannot reach a test that runs later.
    OMstatus_test_stop_at(0);
}

}  // namespace
