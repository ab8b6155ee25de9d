// Glyph placement: copies turned onto the data vector, scaled by one factor or per axis,
// collapsed onto their node for zero vectors and null nodes, with the map component's values;
// node positions of explicit, uniform and rectilinear meshes; every data type; progress and
// stopping; the coordinate cache; the failures that write nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/glyph.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/field_ops_fixture.h"

namespace glyph_place_test {
namespace {

using V3 = std::array<float, 3>;
using field_ops_test::split_capture;

// The three unit vectors: where each lands shows the copy's turn and scale.
const std::vector<float> kAxes = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Which component a scale or map argument is.
enum class Comp { glyph, own };

// Arguments of one UTILglyph_func call, with defaults for a scalar glyph component, no turn, unit
// scale and the three axis vertices. A test sets just the fields it is about, and place() turns
// them into pointers and counts.
template <typename T>
struct Call {
    int glyph_veclen = 1;
    std::vector<T> glyph;
    // When set, a node whose components all equal null_value is null; when 0, the same numbers are
    // ordinary data.
    int null_flag = 0;
    T null_value = T(0);
    // With Comp::glyph the call gets the glyph component's own pointer and length, and
    // scale_veclen and scale_data are ignored. The map fields work alike.
    Comp scale_is = Comp::glyph;
    int scale_veclen = 1;
    std::vector<T> scale_data;
    Comp map_is = Comp::glyph;
    int map_veclen = 1;
    std::vector<T> map_data;
    int orient = 0, axis_scale = 0, normalize = 0;
    double scale = 1.0;
    // One flag per axis of the mesh space, not of the glyph; a zero leaves that axis unscaled.
    std::array<int32_t, 3> axis_flags = {1, 1, 1};
    const float* node_xform = nullptr;
    std::vector<float> glyph_xyz = kAxes;
    // Coordinates per vertex in glyph_xyz; the vertex count is that vector's size divided by this.
    int glyph_nspace = 3;
    const float* glyph_xform = nullptr;
    int out_nspace = 3;
    // Follows from T, but is a field of its own so that a test can pass a code that is no data
    // type while the buffers keep their element type.
    int type = DTYPEcode_of<T>::value;
};

template <typename T>
struct Placed {
    // Starts at a value that is neither the success code 1 nor the failure code 0.
    int rc = -1;
    std::vector<V3> xyz;  // per output node, zero beyond out_nspace
    std::vector<T> values;
    std::vector<float> raw;  // the coordinates as written
};

// The output runs node by node: vertex v of node n is entry n * gn + v, so with three vertices
// values[3] is the first vertex of the second node. The caller must pass the mesh's own node count
// and fill glyph with glyph_veclen values per node, since neither is checked here.
template <typename T>
Placed<T> place(mesh_info* mi, int64_t nodes, const Call<T>& c) {
    const int64_t gn = static_cast<int64_t>(c.glyph_xyz.size()) / c.glyph_nspace;
    Placed<T> p;
    // Marker values, by which a test tells entries left unwritten after a stop or a failure from
    // written ones.
    p.raw.assign(static_cast<size_t>(nodes * gn * c.out_nspace), -777.0f);
    p.values.assign(static_cast<size_t>(nodes * gn), T(99));
    const T* g = c.glyph.data();
    const T* s = c.scale_is == Comp::glyph ? g : c.scale_data.data();
    const T* m = c.map_is == Comp::glyph ? g : c.map_data.data();
    const int sv = c.scale_is == Comp::glyph ? c.glyph_veclen : c.scale_veclen;
    const int mv = c.map_is == Comp::glyph ? c.glyph_veclen : c.map_veclen;
    // The address of null_value goes in even when null_flag is 0, so a case can show that the flag
    // decides and not the pointer.
    p.rc = UTILglyph_func(mi, c.type, c.glyph_veclen, g, c.null_flag, &c.null_value, sv, mv, s, m,
                          c.orient, c.axis_scale, c.normalize, c.scale, c.axis_flags.data(),
                          c.node_xform, gn, c.glyph_nspace, c.glyph_xyz.data(), c.glyph_xform,
                          c.out_nspace, p.raw.data(), p.values.data());
    // Widens two-coordinate output to three with z = 0, so that the same comparison serves both;
    // raw keeps the stride as written.
    for (int64_t k = 0; k < nodes * gn; ++k) {
        V3 v = {0, 0, 0};
        for (int a = 0; a < c.out_nspace; ++a) v[a] = p.raw[k * c.out_nspace + a];
        p.xyz.push_back(v);
    }
    return p;
}

void expect_near(const V3& got, const V3& want, const char* what) {
    // The tolerance is absolute: it leaves room for the float rounding of turn and scale at the
    // small coordinates used here.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-5) << what << " axis " << a;
}

// What nodes_at and record_of return belongs to the fixture and is released in TearDown, so a test
// must not free it.
class GlyphPlace : public field_ops_test::FieldOps {
  protected:
    // One node at (1, 2, 3) (or the given positions) as a mesh of explicit coordinates.
    mesh_info* nodes_at(std::vector<float> xyz = {1, 2, 3}) {
        // Three values per position: six values make a mesh of two nodes.
        OMobj_id f = point_mesh(3, std::move(xyz));
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        records_.push_back(mi);
        return mi;
    }
    mesh_info* record_of(OMobj_id f) {
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        records_.push_back(mi);
        return mi;
    }
    void TearDown() override {
        // The records are released first; the base fixture's own teardown comes after them.
        for (mesh_info* mi : records_) FLDfree_mesh_info(mi);
        FieldOps::TearDown();
    }
    std::vector<mesh_info*> records_;
};

// Must match the default position of nodes_at, because the expected positions are built from it.
const V3 kAt = {1, 2, 3};

V3 at_node(V3 v) {
    return {v[0] + kAt[0], v[1] + kAt[1], v[2] + kAt[2]};
}

// The turn carries +x onto the data vector and is a proper rotation, so y and z move with it: in
// the planar cases z ends up at -z. A scalar has a sign but no direction, so it leaves the copy
// unturned. The value stored for the map is the vector's length, whatever the scaling does.
TEST_F(GlyphPlace, CopiesTurnOntoTheVectorAndScale) {
    struct Case {
        const char* name;
        Call<float> c;
        std::array<V3, 3> axes;  // where (1,0,0), (0,1,0), (0,0,1) land, relative to the node
        float value;
    };
    // Applies a case's settings on top of the defaults, so nothing carries over from one case to
    // the next.
    auto call = [](std::function<void(Call<float>&)> f) {
        Call<float> c;
        f(c);
        return c;
    };
    const Case cases[] = {
        {"a scalar is not turned; its signed value mirrors the copy",
         call([](Call<float>& c) { c.glyph = {-1.5f}, c.orient = 1, c.scale = 2; }),
         {V3{-3, 0, 0}, V3{0, -3, 0}, V3{0, 0, -3}},
         -1.5f},
        {"along +z: x to +z, y to -x, z to -y",
         call([](Call<float>& c) {
             // normalize takes the length 2 out of the size, so the copy keeps length 1 while the
             // map value is still 2.
             c.glyph_veclen = 3, c.glyph = {0, 0, 2}, c.orient = 1, c.normalize = 1;
         }),
         {V3{0, 0, 1}, V3{-1, 0, 0}, V3{0, -1, 0}},
         2.0f},
        {"(3, 4, 0) scaled by its length",
         call([](Call<float>& c) {
             // The length 5 times 0.5 gives the factor 2.5, and the unit vector is (0.6, 0.8, 0).
             // So x lands at 2.5 * (0.6, 0.8) = (1.5, 2) and y at 2.5 * (0.8, -0.6) = (2, -1.5).
             c.glyph_veclen = 3, c.glyph = {3, 4, 0}, c.orient = 1, c.scale = 0.5;
         }),
         {V3{1.5f, 2.0f, 0}, V3{2.0f, -1.5f, 0}, V3{0, 0, -2.5f}},
         5.0f},
        {"two components turn in the plane",
         call([](Call<float>& c) {
             c.glyph_veclen = 2, c.glyph = {0, 2}, c.orient = 1;
         }),
         {V3{0, 2, 0}, V3{2, 0, 0}, V3{0, 0, -2}},
         2.0f},
        {"without orient a vector only scales",
         call([](Call<float>& c) {
             c.glyph_veclen = 3, c.glyph = {3, 4, 0};
         }),
         {V3{5, 0, 0}, V3{0, 5, 0}, V3{0, 0, 5}},
         5.0f},
        {"per axis by the vector's components",
         call([](Call<float>& c) {
             // The factors are 1, 2 and -3 times 2 with their signs kept, so z is mirrored. The
             // map value is the length, sqrt(1 + 4 + 9).
             c.glyph_veclen = 3, c.glyph = {1, 2, -3}, c.axis_scale = 1, c.scale = 2;
         }),
         {V3{2, 0, 0}, V3{0, 4, 0}, V3{0, 0, -6}},
         std::sqrt(14.0f)},
        {"per axis by the unit vector",
         call([](Call<float>& c) {
             // The unit vector is (0, 3, 4) / 5 = (0, 0.6, 0.8); its zero component flattens the
             // copy along x.
             c.glyph_veclen = 3, c.glyph = {0, 3, 4}, c.axis_scale = 1, c.normalize = 1;
         }),
         {V3{0, 0, 0}, V3{0, 0.6f, 0}, V3{0, 0, 0.8f}},
         5.0f},
        {"a scale component of its own, one value",
         call([](Call<float>& c) {
             c.glyph_veclen = 3, c.glyph = {3, 4, 0}, c.scale_is = Comp::own,
             c.scale_data = {0.25f};
         }),
         {V3{0.25f, 0, 0}, V3{0, 0.25f, 0}, V3{0, 0, 0.25f}},
         5.0f},
        {"a scale component of its own, a vector's length",
         call([](Call<float>& c) {
             // The length of (0.6, 0.8) is 1, so the factor is 1 * 3.
             c.glyph = {1}, c.scale_is = Comp::own, c.scale_veclen = 2, c.scale_data = {0.6f, 0.8f},
             c.scale = 3;
         }),
         {V3{3, 0, 0}, V3{0, 3, 0}, V3{0, 0, 3}},
         1.0f},
        {"normalize uses the plain scale",
         call([](Call<float>& c) {
             c.glyph_veclen = 3, c.glyph = {3, 4, 0}, c.normalize = 1, c.scale = 0.5;
         }),
         {V3{0.5f, 0, 0}, V3{0, 0.5f, 0}, V3{0, 0, 0.5f}},
         5.0f},
        {"only the flagged axes scale, after the turn",
         call([](Call<float>& c) {
             // The turn sends x to +y and y to +x, and then the x axis of the mesh space is
             // doubled. So the glyph's y vertex reaches 2 and its x vertex stays at 1; scaling
             // before the turn would double the other one.
             c.glyph_veclen = 3, c.glyph = {0, 2, 0}, c.orient = 1, c.axis_flags = {1, 0, 0};
         }),
         {V3{0, 1, 0}, V3{2, 0, 0}, V3{0, 0, -1}},
         2.0f},
        {"a zero vector with normalize and orient: not turned, scaled by the scale",
         call([](Call<float>& c) {
             // With normalize the size does not come from the vector, so its zero length does not
             // collapse the copy. Without normalize it does, as the next test shows.
             c.glyph_veclen = 3, c.glyph = {0, 0, 0}, c.orient = 1, c.normalize = 1, c.scale = 2;
         }),
         {V3{2, 0, 0}, V3{0, 2, 0}, V3{0, 0, 2}},
         0.0f},
        {"a zero vector with normalize and per-axis scale: (scale, 0, 0)",
         call([](Call<float>& c) {
             // A zero vector has no unit vector; (1, 0, 0) stands in for it as the per-axis
             // factors, so x gets 1 * 2 while y and z go flat.
             c.glyph_veclen = 3, c.glyph = {0, 0, 0}, c.axis_scale = 1, c.normalize = 1,
             c.scale = 2;
         }),
         {V3{2, 0, 0}, V3{0, 0, 0}, V3{0, 0, 0}},
         0.0f},
    };
    mesh_info* mi = nodes_at();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed<float> p = place(mi, 1, c.c);
        ASSERT_EQ(p.rc, 1);
        for (int k = 0; k < 3; ++k) expect_near(p.xyz[k], at_node(c.axes[k]), "vertex");
        for (float v : p.values) EXPECT_FLOAT_EQ(v, c.value);
    }
}

// The second node has the plain vector (1, 0) in the table's cases and shows that a collapsed node
// does not disturb its neighbour. The map is a component of its own, (3, 4) and (6, 8), so its
// lengths 5 and 10 cannot be mistaken for glyph values.
TEST_F(GlyphPlace, ZeroVectorsAndNullNodesCollapseOntoTheirNode) {
    mesh_info* mi = nodes_at({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        Call<double> c;
        std::vector<double> values;  // per output vertex
        bool collapsed;              // the first node's copies
    };
    auto call = [](std::function<void(Call<double>&)> f) {
        Call<double> c;
        c.glyph_veclen = 2;
        c.map_is = Comp::own;
        c.map_veclen = 2;
        c.map_data = {3, 4, 6, 8};
        f(c);
        return c;
    };
    const Case cases[] = {
        {"a zero vector: the map value, whatever the flags",
         call([](Call<double>& c) {
             c.glyph = {0, 0, 1, 0};
         }),
         {5, 5, 5, 10, 10, 10},
         true},
        {"a zero vector with orient and a scale component",
         call([](Call<double>& c) {
             // The scale value 4 alone would give a visible copy; the zero glyph vector takes
             // precedence.
             c.glyph = {0, 0, 1, 0}, c.orient = 1, c.scale_is = Comp::own, c.scale_data = {4, 4};
         }),
         {5, 5, 5, 10, 10, 10},
         true},
        {"a zero vector with per-axis scale",
         call([](Call<double>& c) {
             c.glyph = {0, 0, 1, 0}, c.axis_scale = 1;
         }),
         {5, 5, 5, 10, 10, 10},
         true},
        {"a null node: the map's first value as stored",
         call([](Call<double>& c) {
             // Both components equal -9, so the node is null and stores 3, the first of its map
             // values (3, 4), and not their length 5.
             c.glyph = {-9, -9, 1, 0}, c.null_flag = 1, c.null_value = -9;
         }),
         {3, 3, 3, 10, 10, 10},
         true},
        {"one null value of two is no null node",
         call([](Call<double>& c) {
             // One component differs from the null value, so the copy is placed as usual with the
             // factor sqrt(81 + 1), and the map gives the length 5.
             c.glyph = {-9, 1, 1, 0}, c.null_flag = 1, c.null_value = -9;
         }),
         {5, 5, 5, 10, 10, 10},
         false},
        {"the null value without the flag is a value",
         call([](Call<double>& c) {
             c.glyph = {-9, -9, 1, 0};
         }),
         {5, 5, 5, 10, 10, 10},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed<double> p = place(mi, 2, c.c);
        ASSERT_EQ(p.rc, 1);
        // Exact comparison works because the lengths of (3, 4) and (6, 8) are whole numbers.
        EXPECT_EQ(p.values, c.values);
        for (int k = 0; k < 3; ++k) {
            // Looks at the first node's three vertices. For a node that is not collapsed it is
            // enough that each vertex is clearly away from the node, measured as the sum of the
            // axis distances.
            if (c.collapsed)
                expect_near(p.xyz[k], {1, 2, 3}, "first node");
            else
                EXPECT_GT(std::fabs(p.xyz[k][0] - 1) + std::fabs(p.xyz[k][1] - 2) +
                              std::fabs(p.xyz[k][2] - 3),
                          0.5f);
        }
    }
    // With the map being the glyph component, a null node's copies carry the null value.
    Call<double> c;
    c.glyph = {-9, 2};
    c.null_flag = 1;
    c.null_value = -9;
    const Placed<double> p = place(mi, 2, c);
    EXPECT_EQ(p.values, (std::vector<double>{-9, -9, -9, 2, 2, 2}));
}

TEST_F(GlyphPlace, TheMapValueIsStoredInTheDataType) {
    mesh_info* mi = nodes_at({0, 0, 0, 1, 1, 1});
    // A vector map of ints: its length 2.828... stored as 2; a scalar map copied as it is.
    Call<int32_t> c;
    c.glyph = {1, 1};
    c.map_is = Comp::own;
    c.map_veclen = 3;
    // The length sqrt(8) = 2.828 is cut to 2, not rounded to 3; the second is sqrt(9 + 16) = 5.
    c.map_data = {2, 2, 0, -3, 0, -4};
    EXPECT_EQ(place(mi, 2, c).values, (std::vector<int32_t>{2, 2, 2, 5, 5, 5}));
    // With one component no length is taken, so the sign of -7 survives.
    c.map_veclen = 1;
    c.map_data = {-7, 12};
    EXPECT_EQ(place(mi, 2, c).values, (std::vector<int32_t>{-7, -7, -7, 12, 12, 12}));
    // A double glyph value as the map passes through single precision.
    Call<double> d;
    d.glyph = {0.1, -2.5};
    // 0.1 has no exact binary form, so 0.1f widened to double differs from the double 0.1 and an
    // exact comparison can tell them apart. -2.5 is exact in both.
    EXPECT_EQ(place(mi, 2, d).values[0], static_cast<double>(0.1f));
    EXPECT_EQ(place(mi, 2, d).values[3], -2.5);
}

TEST_F(GlyphPlace, EveryDataTypeTurnsScalesAndMapsAlike) {
    mesh_info* mi = nodes_at();
    for (int type = 0; type < DTYPE_NTYPES; ++type) {
        SCOPED_TRACE(type);
        // Turns the runtime code into the compile-time type T. An ASSERT inside leaves just the
        // lambda, so the loop goes on with the next type.
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            Call<T> c;
            c.glyph_veclen = 3;
            // Small, non-negative whole numbers with the whole length 5 fit narrow and unsigned
            // types too and are not changed by conversion.
            c.glyph = {T(3), T(4), T(0)};
            c.orient = 1;
            const Placed<T> p = place(mi, 1, c);
            ASSERT_EQ(p.rc, 1);
            expect_near(p.xyz[0], at_node({3, 4, 0}), "x");
            expect_near(p.xyz[1], at_node({4, -3, 0}), "y");
            expect_near(p.xyz[2], at_node({0, 0, -5}), "z");
            EXPECT_EQ(p.values, (std::vector<T>{T(5), T(5), T(5)}));
            // A null node in the type.
            c.null_flag = 1;
            c.null_value = T(3);
            c.glyph = {T(3), T(3), T(3)};
            const Placed<T> n = place(mi, 1, c);
            for (const V3& v : n.xyz) expect_near(v, kAt, "null node");
            // The stored 3 is the null value itself; the length of (3, 3, 3) would have given 5 or
            // more.
            EXPECT_EQ(n.values, (std::vector<T>{T(3), T(3), T(3)}));
        });
    }
}

// The matrices hold 16 floats row by row, with the translation in the last row, entries 12 to 14.
TEST_F(GlyphPlace, TransformsAndOutputSpaces) {
    mesh_info* mi = nodes_at();
    // The node moved by (10, 0, 0); the glyph doubled before it is turned onto +y.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const float twice[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    Call<float> c;
    c.glyph_veclen = 3;
    c.glyph = {0, 1, 0};
    c.orient = 1;
    c.node_xform = move;
    c.glyph_xform = twice;
    Placed<float> p = place(mi, 1, c);
    // The node moves from (1, 2, 3) to (11, 2, 3). The vertex (1, 0, 0) doubles to (2, 0, 0),
    // turns to (0, 2, 0) and lands at (11, 4, 3); node_xform's shift is applied once, to the node.
    expect_near(p.xyz[0], {11, 4, 3}, "x");
    expect_near(p.xyz[1], {13, 2, 3}, "y");
    expect_near(p.xyz[2], {11, 2, 1}, "z");
    // Two output coordinates drop z; a glyph of two coordinates has z = 0.
    c = Call<float>();
    c.glyph = {2};
    c.out_nspace = 2;
    c.glyph_xyz = {1, 0, 0, 1};
    c.glyph_nspace = 2;
    p = place(mi, 1, c);
    // The factor is 2: the vertices land at (1 + 2, 2) and (1, 2 + 2), packed two floats apiece.
    EXPECT_EQ(p.raw, (std::vector<float>{3, 2, 1, 4}));
}

// Nodes are numbered with the first axis fastest. A uniform mesh's points are its two corners: 0
// to 2 over 3 nodes gives the spacing 2 / (3 - 1) = 1. With one node on an axis that divisor is 0,
// and the node sits at the first corner, x = 4 and not 7. The third coordinate has no axis and
// comes from the first point.
TEST_F(GlyphPlace, GridNodesInTheirOrder) {
    struct Case {
        const char* name;
        const char* type;
        std::vector<int64_t> dims;
        std::vector<float> points;
        std::vector<V3> want;
    } cases[] = {
        {"uniform",
         "Mesh_Unif",
         {3, 2},
         {0, 0, 5, 2, 1, 5},
         {{0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {0, 1, 5}, {1, 1, 5}, {2, 1, 5}}},
        {"uniform with an axis of one node",
         "Mesh_Unif",
         {1, 3},
         {4, 0, 5, 7, 2, 5},
         {{4, 0, 5}, {4, 1, 5}, {4, 2, 5}}},
        {"rectilinear",
         "Mesh_Rect",
         {3, 2},
         {0, 0, 5, 1, 9, 9, 4, 9, 9, 9, 0, 9, 9, 2, 9},
         {{0, 0, 5}, {1, 0, 5}, {4, 0, 5}, {0, 2, 5}, {1, 2, 5}, {4, 2, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMobj_id f = FLDcreate(OMinst_obj, c.type, next_name().c_str());
        ASSERT_EQ(FLDset_nspace(f, 3), 1);
        ASSERT_EQ(FLDset_ndim(f, 2), 1);
        std::vector<int64_t> dims = c.dims;
        ASSERT_EQ(FLDset_dims(f, dims.data()), 1);
        // Rectilinear points come one per node of each axis, first axis first: x is 0, 1, 4 from
        // the first three and y is 0, 2 from the last two. The 9s sit where no coordinate may be
        // taken from.
        std::vector<float> pts = c.points;
        ASSERT_EQ(FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0), 1);
        mesh_info* mi = record_of(f);
        Call<int16_t> call;
        // The one vertex is the glyph's origin, so the scale has no effect and the output is the
        // node position itself.
        call.glyph.assign(c.want.size(), int16_t{0});
        call.glyph_xyz = {0, 0, 0};  // one vertex at the node
        const Placed<int16_t> p = place(mi, static_cast<int64_t>(c.want.size()), call);
        ASSERT_EQ(p.rc, 1);
        ASSERT_EQ(p.xyz.size(), c.want.size());
        for (size_t k = 0; k < c.want.size(); ++k) expect_near(p.xyz[k], c.want[k], "node");
    }
}

TEST_F(GlyphPlace, ProgressEvery257NodesAndAStopKeepsTheNodesPlaced) {
    std::vector<float> xyz;
    // The x coordinate is the node's index, so a position tells which node it belongs to.
    for (int n = 0; n < 1000; ++n) xyz.insert(xyz.end(), {static_cast<float>(n), 0, 0});
    mesh_info* mi = nodes_at(xyz);
    Call<float> c;
    c.glyph.assign(1000, 1.0f);
    c.glyph_xyz = {0, 0, 0};
    OMstatus_record_start();
    EXPECT_EQ(place(mi, 1000, c).rc, 1);
    std::vector<int> seen;
    for (const OMstatus_record& r : OMstatus_record_stop()) seen.push_back(r.percent);
    // Percentages are cut, not rounded: 256 of 1000 nodes is 25.6 and is reported as 25.
    EXPECT_EQ(seen, (std::vector<int>{25, 51, 77}));  // before nodes 256, 513 and 770

    // With 256 nodes the last index is 255, one short of the first report.
    mesh_info* few = nodes_at(std::vector<float>(3 * 256, 0.0f));
    Call<float> f = c;
    f.glyph.assign(256, 1.0f);
    OMstatus_record_start();
    EXPECT_EQ(place(few, 256, f).rc, 1);
    EXPECT_TRUE(OMstatus_record_stop().empty());

    // The second report, before node 513, is answered with a stop. Nodes 0 to 512 are then
    // complete and 513 is untouched, so a return of 0 does not by itself mean that nothing was
    // written.
    OMstatus_test_stop_at(2);
    const Placed<float> p = place(mi, 1000, c);
    OMstatus_test_reset();
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.xyz[512][0], 512.0f);
    EXPECT_EQ(p.values[512], 1.0f);
    EXPECT_EQ(p.raw[3 * 513], -777.0f);
    EXPECT_EQ(p.values[513], 99.0f);
}

TEST_F(GlyphPlace, TheCoordinatesAreFetchedOnceAndKept) {
    mesh_info* mi = nodes_at();
    Call<float> c;
    c.glyph = {1};
    ASSERT_EQ(place(mi, 1, c).rc, 1);
    const float* cached = mi->coords;
    ASSERT_NE(cached, nullptr);
    // A second call finds them in the record: a fetch now would fail.
    const mesh_get_array_fn fetch = mi->get_coords;
    // Checks made while the replacement is in place are EXPECTs, so a failure still reaches the
    // line that puts the real function back.
    mi->get_coords = [](mesh_info*, float**) { return 0; };
    EXPECT_EQ(place(mi, 1, c).rc, 1);
    EXPECT_EQ(mi->coords, cached);
    mi->get_coords = fetch;
}

// A record of one kind whose positions cannot be fetched.
struct Unfetchable {
    // mi points into this object's own methods and dims, so an Unfetchable must be used where it
    // was built: a copy would still point at the first one. It is not added to records_, as its
    // memory is not FLDfree_mesh_info's to release.
    mesh_info mi{};
    mesh_methods methods{};
    int64_t dims[2] = {2, 2};
    explicit Unfetchable(mesh_slot::glyph::type glyph) {
        methods.glyph = glyph;
        mi.methods = &methods;
        mi.nspace = 2;
        mi.ndim = 2;
        mi.dims = dims;
        mi.nnodes = 4;
        // Returns 0, the failure code, and leaves the output pointer alone.
        mi.get_coords = [](mesh_info*, float**) { return 0; };
        mi.get_points = [](mesh_info*, float**) { return 0; };
    }
};

TEST_F(GlyphPlace, OutputsNoIndexCanAddressAreRefused) {
    // Nodes times glyph vertices beyond any count: no caller can have room for them.
    mesh_info* mi = nodes_at({0, 0, 0, 1, 1, 1});
    const float glyph[3] = {0, 0, 0};
    const float values[2] = {1, 1};
    const int32_t flags[3] = {1, 1, 1};
    float xyz[3] = {-777, -777, -777}, out[1] = {99};
    ERRcapture_start();
    // Two nodes times 2^62 vertices is 2^63, one more than int64_t can hold. The call bypasses
    // place(), which would form the same product to size its buffers. The refusal is silent: it
    // returns 0 and captures no error.
    EXPECT_EQ(UTILglyph_func(mi, DTYPE_FLOAT, 1, values, 0, nullptr, 1, 1, values, values, 0, 0, 0,
                             1.0, flags, nullptr, int64_t{1} << 62, 3, glyph, nullptr, 3, xyz, out),
              0);
    EXPECT_TRUE(ERRcapture_stop().empty());
    EXPECT_EQ(xyz[0], -777.0f);
    EXPECT_EQ(out[0], 99.0f);
}

TEST_F(GlyphPlace, FailuresWriteNothing) {
    struct Case {
        const char* name;
        mesh_slot::glyph::type method;
        int type;
        // Selects a real mesh for the glyph_func row alone; uniform and rectilinear rows run on
        // the Unfetchable record either way. Their unknown-type rows still report the type, which
        // shows that it is checked before the points are fetched.
        bool fetchable;
        const char* routine;
        const char* text;
    } cases[] = {
        {"no glyph method", nullptr, DTYPE_FLOAT, true, "<stderr>",
         "UTILglyph_func: no glyph function found\n"},
        {"unknown type, explicit coordinates", glyph_func, 7, true, "UTILglyph",
         "unknown data type"},
        {"unknown type, uniform", glyph_func_unif, -1, true, "UTILglyph_unif", "unknown data type"},
        {"unknown type, rectilinear", glyph_func_rect, 9, true, "UTILglyph_rect",
         "unknown data type"},
        {"coordinates not at hand", glyph_func, DTYPE_FLOAT, false, "fld_info",
         "unable to get field coordinates"},
        {"uniform points not at hand", glyph_func_unif, DTYPE_FLOAT, false, "fld_info",
         "unable to get field points"},
        {"rectilinear points not at hand", glyph_func_rect, DTYPE_FLOAT, false, "fld_info",
         "unable to get field points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unfetchable u(c.method);
        Call<float> call;
        call.glyph = {1, 1, 1, 1};
        call.type = c.type;
        mesh_info* mi = &u.mi;
        if (c.fetchable && c.method == glyph_func) {
            mi = nodes_at({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        }
        if (!c.method) {
            mi = nodes_at({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
            mi->methods->glyph = nullptr;  // this record's own table
        }
        ERRcapture_start();
        const Placed<float> p = place(mi, 4, call);
        const std::vector<ErrRecord> got = ERRcapture_stop();
        EXPECT_EQ(p.rc, 0);
        // Must stop the test on a mismatch, because got[0] is read next.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].routine, c.routine);
        EXPECT_EQ(got[0].text, c.text);
        for (float v : p.raw) EXPECT_EQ(v, -777.0f);
        for (float v : p.values) EXPECT_EQ(v, 99.0f);
    }
}

}  // namespace
}  // namespace glyph_place_test
