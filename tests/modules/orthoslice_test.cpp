// The orthoslice modules through their object definitions: every axis and the edge planes of
// the three structured mesh kinds, in two and three dimensions, with node data, nulls and a
// transform carried, and the parameters it refuses.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/cell_modules_fixture.h"

namespace {

using namespace kt_cell_modules_test;

// Cuts planes from small structured fields and compares the slices with the input node by node.
// os_field places the same lattice in any of the three mesh kinds, so one set of expectations
// serves them all. The field "f" has to exist before build parses a module linked to it and keeps
// the module's output in the fixture, and reload discards both, after which older object ids must
// not be used. Positions are compared in world space, because a slice may hold the plane's
// position in its coordinates or in its transform.
enum class OsKind { coords, unif, rect };

struct OsKindInfo {
    OsKind kind;
    const char* types;
    const char* module;
};

// Some tests pick a kind by its index, 0 for explicit coordinates and 1 for uniform, so the order
// matters.
const OsKindInfo kOsKinds[] = {
    {OsKind::coords, "Mesh_Struct Node_Data", "DVorthoslice"},
    {OsKind::unif, "Mesh_Unif Node_Data", "DVorthoslice_unif"},
    {OsKind::rect, "Mesh_Rect Node_Data", "DVorthoslice_rect"},
};

constexpr float kOsOrigin[3] = {1, 2, 3};
// The steps, like the origin and the shift, differ from axis to axis, so a mix-up of axes changes
// a position. The last node of a 4 by 3 by 5 field is at (4, 6, 5) before the shift.
constexpr float kOsStep[3] = {1, 2, 0.5f};
constexpr float kOsShift[3] = {10, 20, 30};

// A structured field of the kind with the dims, placed by a translation: component "index"
// holds each node's index, component "pair" (veclen 2, int, with a null value) twice it and one
// more.
OMobj_id os_field(const OsKindInfo& k, const std::vector<int64_t>& dims) {
    OMobj_id f = FLDcreate(OMinst_obj, k.types, "f");
    const int nd = static_cast<int>(dims.size());
    EXPECT_EQ(FLDset_nspace(f, nd), 1);
    EXPECT_EQ(FLDset_ndim(f, nd), 1);
    EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    int64_t nnodes = 1;
    for (int64_t d : dims) nnodes *= d;
    if (k.kind == OsKind::coords) {
        std::vector<float> xyz;
        // The first axis runs fastest. With dims 4, 3, 5, node 17 gives 17 % 4 = 1, then 4 % 3 =
        // 1, then 1, so its indices are (1, 1, 1) and its position is (2, 4, 3.5).
        for (int64_t n = 0; n < nnodes; ++n) {
            int64_t rest = n;
            for (int a = 0; a < nd; ++a) {
                xyz.push_back(kOsOrigin[a] + kOsStep[a] * static_cast<float>(rest % dims[a]));
                rest /= dims[a];
            }
        }
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    } else if (k.kind == OsKind::unif) {
        std::vector<float> pts;
        // A uniform mesh needs only two corners, all the minima and then all the maxima: (1, 2, 3)
        // and (4, 6, 5) for dims 4, 3, 5.
        for (int a = 0; a < nd; ++a) pts.push_back(kOsOrigin[a]);
        for (int a = 0; a < nd; ++a)
            pts.push_back(kOsOrigin[a] + kOsStep[a] * static_cast<float>(dims[a] - 1));
        EXPECT_EQ(FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0), 1);
    } else {
        std::vector<float> pts;
        // A rectilinear mesh lists the positions along one axis after another, each as a full
        // point with zeros on the other axes. Dims 4, 3, 5 give 12 points or 36 numbers, and the
        // second point of the y axis is (0, 4, 0).
        for (int a = 0; a < nd; ++a)
            for (int64_t i = 0; i < dims[a]; ++i)
                for (int b = 0; b < nd; ++b)
                    pts.push_back(b == a ? kOsOrigin[a] + kOsStep[a] * static_cast<float>(i) : 0.0f);
        EXPECT_EQ(FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0), 1);
    }
    // Points are row vectors, so the translation is in the last row, elements 12 to 14.
    float xform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kOsShift[0], kOsShift[1], kOsShift[2], 1};
    EXPECT_EQ(FLDset_xform(f, xform), 1);
    EXPECT_EQ(FLDset_node_data_ncomp(f, 2), 1);
    EXPECT_EQ(FLDset_node_data_comp(f, 0, 1, "index", "none"), 1);
    EXPECT_EQ(FLDset_node_data_id(f, 0, 42), 1);
    EXPECT_EQ(FLDset_node_data_comp(f, 1, 2, "pair", "u"), 1);
    std::vector<float> index(static_cast<size_t>(nnodes));
    std::vector<int32_t> pair(static_cast<size_t>(2 * nnodes));
    for (int64_t n = 0; n < nnodes; ++n) {
        index[n] = static_cast<float>(n);
        // The values name their node: a wrong source node, or swapped parts of a pair, gives a
        // wrong number.
        pair[2 * n] = static_cast<int32_t>(2 * n);
        pair[2 * n + 1] = static_cast<int32_t>(2 * n + 1);
    }
    EXPECT_EQ(FLDset_node_data(f, 0, index.data(), DTYPE_FLOAT, nnodes, 0), 1);
    EXPECT_EQ(FLDset_node_data(f, 1, pair.data(), DTYPE_INT, 2 * nnodes, 0), 1);
    char null_value[8] = {};
    // The null value is negative while the pair values start at 0, so no node is null by accident.
    UTILdouble_to_type(null_value, -5, DTYPE_INT);
    EXPECT_EQ(FLDset_node_null_data(f, 1, null_value, DTYPE_INT), 1);
    return f;
}

// Node positions in world space: coordinates padded to three, times the field's transform.
std::vector<std::array<float, 3>> os_world(OMobj_id f) {
    // Stays 0 if the read fails, and the loop condition then ends at once. Without that test a
    // step of 0 would never end.
    int nspace = 0;
    FLDget_nspace(f, &nspace);
    float m[16];
    FLDget_xform(f, m);
    const std::vector<float> xyz = coords_of(f);
    std::vector<std::array<float, 3>> out;
    for (size_t n = 0; nspace > 0 && n + nspace <= xyz.size(); n += nspace) {
        // A slice with two coordinates gets 0 as its third, so its transform alone has to put it
        // at the right depth.
        float p[4] = {0, 0, 0, 1};
        for (int a = 0; a < nspace; ++a) p[a] = xyz[n + a];
        std::array<float, 3> w{};
        for (int c = 0; c < 3; ++c)
            w[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
        out.push_back(w);
    }
    return out;
}

// Returns the dims as a vector and releases the array that was read. A failed read gives an empty
// vector, which matches no expected shape.
std::vector<int64_t> os_dims(OMobj_id f) {
    int64_t* d = nullptr;
    int nd = 0;
    std::vector<int64_t> out;
    if (FLDget_dims(f, &d, &nd) == 1) out.assign(d, d + nd);
    ARRfree_f(d);
    return out;
}

class Orthoslice : public CellModulesTest {
  protected:
    // A failed assertion leaves only this helper, not the test that called it, and out then keeps
    // its earlier value.
    void build(const OsKindInfo& k, int axis, int plane) {
        ASSERT_TRUE(parse(std::string("Keltrova.") + k.module + " os { in => <-.f; axis = " +
                          std::to_string(axis) + "; plane = " + std::to_string(plane) + "; };"));
        out = obj("os.out");
    }
    void reload() {
        // The reset comes first, so that "f" and "os" can be created again under the same names.
        // It also drops the definitions, which is why they are loaded anew.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}));
    }
    OMobj_id out = OMnull_obj;
};

// Every output node is the input node at the plane, with its values, its place in the world
// and the components' descriptions.
TEST_F(Orthoslice, EveryAxisOfEveryKindGivesItsNodePlane) {
    // The lengths differ within a shape, so a slice along the wrong axis has the wrong dims.
    const std::vector<std::vector<int64_t>> shapes = {{4, 3, 5}, {4, 3}};
    for (const OsKindInfo& k : kOsKinds)
        for (const std::vector<int64_t>& dims : shapes) {
            const int nd = static_cast<int>(dims.size());
            // Covers the first plane, the last and one between them. The shortest axis has 3
            // nodes, so plane 1 is an inner plane on all of them.
            for (int axis = 0; axis < nd; ++axis)
                for (int plane : {0, static_cast<int>(dims[axis]) - 1, 1}) {
                    SCOPED_TRACE(std::string(k.module) + " ndim " + std::to_string(nd) +
                                 " axis " + std::to_string(axis) + " plane " +
                                 std::to_string(plane));
                    reload();
                    const OMobj_id in = os_field(k, dims);
                    kt_test::Capture cap;
                    build(k, axis, plane);
                    ASSERT_EQ(reported(cap), "");
                    // Output axes: the input's other axes in order.
                    std::vector<int64_t> odims, oaxes;
                    // For axis 1 of dims 4, 3, 5 this gives odims 4, 5 and oaxes 0, 2.
                    for (int a = 0; a < nd; ++a)
                        if (a != axis) {
                            odims.push_back(dims[a]);
                            oaxes.push_back(a);
                        }
                    ASSERT_EQ(os_dims(out), odims);
                    int onsp = 0;
                    FLDget_nspace(out, &onsp);
                    // With explicit coordinates the slice keeps all the coordinates of its nodes.
                    // The other two kinds drop the cut axis, and their transform has to bring it
                    // back.
                    EXPECT_EQ(onsp, k.kind == OsKind::coords ? nd : nd - 1);
                    // In two dimensions the slice is a line and there is no odims[1] to read.
                    const int64_t n = odims[0] * (nd == 3 ? odims[1] : 1);
                    ASSERT_EQ(nnodes_of(out), n);
                    const std::vector<double> index = node_values(out, 0);
                    const std::vector<double> pair = node_values(out, 1);
                    const auto in_world = os_world(in);
                    const auto out_world = os_world(out);
                    ASSERT_EQ(index.size(), static_cast<size_t>(n));
                    ASSERT_EQ(pair.size(), static_cast<size_t>(2 * n));
                    ASSERT_EQ(out_world.size(), static_cast<size_t>(n));
                    for (int64_t o = 0; o < n; ++o) {
                        // Rebuilds the input indices of output node o. For axis 1, plane 2 of dims
                        // 4, 3, 5, node 6 has 6 % 4 = 2 on x and 6 / 4 = 1 on z, so src = 2 + 4 *
                        // (2 + 3 * 1) = 22, and the values must be 22, 44 and 45.
                        int64_t idx[3] = {0, 0, 0};
                        idx[axis] = plane;
                        idx[oaxes[0]] = o % odims[0];
                        if (nd == 3) idx[oaxes[1]] = o / odims[0];
                        const int64_t src = idx[0] + dims[0] * (idx[1] + (nd == 3 ? dims[1] * idx[2] : 0));
                        EXPECT_EQ(index[o], static_cast<double>(src)) << o;
                        EXPECT_EQ(pair[2 * o], 2.0 * src) << o;
                        EXPECT_EQ(pair[2 * o + 1], 2.0 * src + 1) << o;
                        // Positions pass through interpolation and a matrix product in float, so
                        // they get a tolerance, while the data above must be exact.
                        for (int c = 0; c < 3; ++c)
                            EXPECT_NEAR(out_world[o][c], in_world[src][c], 1e-4) << o << " " << c;
                    }
                    int flag = 0, id = 0, type = -1;
                    char nv[8] = {}, label[32] = {}, units[32] = {};
                    EXPECT_EQ(FLDget_node_null_data(out, 1, &flag, nv), 1);
                    EXPECT_EQ(flag, 1);
                    EXPECT_EQ(UTILtype_to_double(DTYPE_INT, nv), -5);
                    // The flag is still 1 from the component before, so the call has to clear it.
                    EXPECT_EQ(FLDget_node_null_data(out, 0, &flag, nv), 1);
                    EXPECT_EQ(flag, 0);
                    EXPECT_EQ(FLDget_node_data_id(out, 0, &id), 1);
                    EXPECT_EQ(id, 42);
                    EXPECT_EQ(FLDget_node_data_type(out, 1, &type), 1);
                    EXPECT_EQ(type, DTYPE_INT);
                    EXPECT_EQ(FLDget_node_data_label(out, 1, label, sizeof label), 1);
                    EXPECT_STREQ(label, "pair");
                    EXPECT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
                    EXPECT_STREQ(units, "mm");
                    // The range is the input's, not the slice's.
                    char mn[8] = {}, mx[8] = {};
                    EXPECT_EQ(FLDget_node_data_minmax(out, 0, mn, mx), 1);
                    // In plane 1 of the last axis of the 3D field the smallest index is 12, so a
                    // range computed from the slice would not start at 0.
                    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, mn), 0);
                }
        }
}

// The uniform kind keeps two corners of the other axes and puts the plane's position in its
// transform: y = min y + (max y - min y) * p / (dims[1] - 1).
TEST_F(Orthoslice, AUniformSliceKeepsItsCornersAndCarriesThePlaneInItsTransform) {
    os_field(kOsKinds[1], {4, 3, 5});
    // Plane 2 is the last of 3 along y, at 2 + (6 - 2) * 2 / 2 = 6.
    build(kOsKinds[1], 1, 2);
    int64_t size = 0;
    float* p = nullptr;
    ASSERT_EQ(FLDget_points(out, &p, &size, OM_GET_ARRAY_RD), 1);
    // Two corners of two coordinates each: x and z run from (1, 3) to (4, 5).
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{1, 3, 4, 5}));
    ARRfree_f(p);
    float m[16];
    ASSERT_EQ(FLDget_xform(out, m), 1);
    // (x, z) -> (x, position, z), then the input's shift.
    const std::vector<float> expected = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0,
                                         kOsShift[0], 2 + 2 * 2.0f + kOsShift[1], kOsShift[2], 1};
    // The first output axis maps to x and the second to z. The third maps to -y, which keeps the
    // matrix a rotation and not a mirror image. The y translation is the plane's 6 plus the shift
    // of 20. These numbers are exact in float, so no tolerance is needed.
    EXPECT_EQ(std::vector<float>(m, m + 16), expected);
}

// Parameters out of range are refused with their value, and leave no slice, not even the last
// good one.
TEST_F(Orthoslice, ParametersOutOfRangeAreRefusedAndLeaveNoSlice) {
    struct Case {
        std::vector<int64_t> dims;
        int axis, plane;
        const char* message;
    };
    // Plane 5 is the first beyond an axis of 5 nodes, and axis 2 is valid in three dimensions but
    // not in two.
    const Case cases[] = {
        {{4, 3, 5}, 2, 5, "orthoslice: invalid plane value 5, orthoslice is not created\n"},
        {{4, 3, 5}, 0, -1, "orthoslice: invalid plane value -1, orthoslice is not created\n"},
        {{4, 3, 5}, 3, 0, "orthoslice: invalid axis value 3, orthoslice is not created\n"},
        {{4, 3, 5}, -1, 0, "orthoslice: invalid axis value -1, orthoslice is not created\n"},
        {{4, 3}, 2, 0, "orthoslice: invalid axis value 2, orthoslice is not created\n"},
    };
    for (const OsKindInfo& k : kOsKinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.module) + " " + c.message);
            reload();
            os_field(k, c.dims);
            build(k, 0, 1);
            // A good slice has to exist first, or the empty output at the end would not show that
            // it was cleared.
            ASSERT_GT(nnodes_of(out), 0);
            kt_test::Capture cap;
            // The valid one of the two first, so that one update meets the bad value.
            if (std::string(c.message).find("axis") != std::string::npos) {
                ASSERT_EQ(OMset_int_val(obj("os.plane"), c.plane), 1);
                ASSERT_EQ(OMset_int_val(obj("os.axis"), c.axis), 1);
            } else {
                // Setting either parameter runs the module. If plane 5 were set first, it would
                // already be refused on axis 0 with its 4 nodes, and the report would come twice.
                ASSERT_EQ(OMset_int_val(obj("os.axis"), c.axis), 1);
                ASSERT_EQ(OMset_int_val(obj("os.plane"), c.plane), 1);
            }
            EXPECT_EQ(reported(cap), c.message);
            EXPECT_EQ(nnodes_of(out), 0);
            EXPECT_EQ(ncomp_of(out), 0);
        }
}

TEST_F(Orthoslice, InputsThatCannotBeSlicedAreReported) {
    // A one-dimensional field has no plane to cut.
    os_field(kOsKinds[0], {6});
    // The capture starts before build because the module already runs when it is created.
    kt_test::Capture cap;
    build(kOsKinds[0], 0, 0);
    EXPECT_EQ(reported(cap),
              "orthoslice: Invalid ndim in the input field, must be greater than 1\n");
    // This output has never held a slice, so it is enough that the count is not positive.
    EXPECT_LE(nnodes_of(out), 0);

    // A plane that cannot be read.
    reload();
    os_field(kOsKinds[0], {4, 3});
    build(kOsKinds[0], 0, 1);
    // Plane 1 of axis 0 in a 4 by 3 field has 3 nodes. They must be gone after the failed update
    // below.
    ASSERT_EQ(nnodes_of(out), 3);
    kt_test::Capture cap2;
    // The capture covers both this change and the direct call after it, and the message is
    // expected only once.
    ASSERT_EQ(OMset_obj_val(obj("os.plane"), OMnull_obj, 0), 1);
    EXPECT_EQ(DVorthoslice_update(obj("os"), 0, 0), 0);
    EXPECT_EQ(reported(cap2), "orthoslice: Can't get plane\n");
    EXPECT_EQ(nnodes_of(out), 0);
}

// The forms over arrays of fields slice each pair alike.
TEST_F(Orthoslice, TheArrayFormSlicesEveryField) {
    ASSERT_TRUE(parse("group arr { Field_Unif in[2]; Field_Unif out[]; "
                      "int axis = 2; int plane = 1; };"));
    const OMobj_id arr = obj("arr");
    for (int i = 0; i < 2; ++i) {
        OMobj_id f = OMnull_obj;
        ASSERT_EQ(OMget_array_val(obj("arr.in"), i, &f, 1), 1);
        // The second field has one more layer on the cut axis, so its plane 1 lies at another
        // depth.
        const int64_t dims[3] = {2, 3, 4 + i};
        ASSERT_EQ(FLDset_nspace(f, 3), 1);
        ASSERT_EQ(FLDset_ndim(f, 3), 1);
        ASSERT_EQ(FLDset_dims(f, dims), 1);
        float pts[6] = {0, 0, 0, 1, 2, 3};
        ASSERT_EQ(FLDset_points(f, pts, 6, 0), 1);
        // A field without node data can be sliced as well.
        ASSERT_EQ(FLDset_node_data_ncomp(f, 0), 1);
    }
    EXPECT_EQ(DV_ARRorthoslice_unif_update(arr, 0, 0), 1);
    int n = 0;
    ASSERT_EQ(OMget_array_size(obj("arr.out"), &n), 1);
    // out was declared without a size, so the update has to give it one element per input.
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 2; ++i) {
        OMobj_id o = OMnull_obj;
        ASSERT_EQ(OMget_array_val(obj("arr.out"), i, &o, 0), 1);
        EXPECT_EQ(os_dims(o), (std::vector<int64_t>{2, 3})) << i;
        float m[16];
        ASSERT_EQ(FLDget_xform(o, m), 1);
        // The box is 3 high, and plane 1 lies at 3 * 1 / (dims[2] - 1): 1.0 for 4 layers and 0.75
        // for 5. Depths taken from the wrong field would differ.
        EXPECT_FLOAT_EQ(m[14], 3.0f / static_cast<float>(3 + i)) << i;
    }
}

}  // namespace
