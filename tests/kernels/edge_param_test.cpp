// New nodes of an extraction evaluated on their edges (parameter, node data, coordinates) and
// the kept nodes' coordinates and data copied, on every mesh kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

constexpr float kNaNParam = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();

// The bytes of a few values of one type, as a node data array.
struct Values {
    // The DTYPE code handed to a kernel next to the raw bytes. It must match them, because the
    // kernel reads the bytes as this type.
    int type;
    std::vector<unsigned char> bytes;
};

// T alone picks both the DTYPE code and the element width, so the type in the angle brackets
// decides what a case tests. The bytes are copied as they are, which keeps NaN values and lets
// results be compared byte by byte.
template <typename T>
Values values(std::initializer_list<T> v) {
    Values r{DTYPEcode_of<T>::value, std::vector<unsigned char>(v.size() * sizeof(T))};
    std::memcpy(r.bytes.data(), std::data(v), r.bytes.size());
    return r;
}

// t is (level - d0) / (d1 - d0). For ints 10 and 20 at level 17.5 that is 7.5 / 10 = 0.75, and for
// 0 and 10 at level 20 it is 2, outside 0 to 1. The byte case gives (128 - 255) / (1 - 255) = 0.5,
// and reading 255 as -1 would give 64.5. The widest int and long pairs have their midpoint at
// -0.5, so t is 0.5 only if the subtraction does not overflow in the type itself.
TEST(GetParam, ParameterOfEachTypeOnItsEdge) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int32_t kIMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kIMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* what;
        Values data;  // node 0, node 1
        double level;
        // Expected parameter of the edge from node 0 to node 1. It is 0 in the cases with equal
        // ends or a NaN end, where the quotient has no usable value.
        float t;
    } cases[] = {
        {"double in double precision", values<double>({0.0, 1e-10}), 5e-11, 0.5f},
        {"double ends alike", values<double>({4.0, 4.0}), 4.0, 0.0f},
        {"double end NaN", values<double>({kNaNd, 1.0}), 0.5, 0.0f},
        {"float", values<float>({1.0f, 3.0f}), 2.0, 0.5f},
        {"float end NaN", values<float>({1.0f, kNaNParam}), 2.0, 0.0f},
        {"float ends alike", values<float>({-2.0f, -2.0f}), 1.0, 0.0f},
        {"int", values<int32_t>({10, 20}), 17.5, 0.75f},
        {"int, not clamped", values<int32_t>({0, 10}), 20.0, 2.0f},
        {"int whose difference leaves 32 bits", values<int32_t>({kIMin, kIMax}), -0.5, 0.5f},
        {"long whose difference leaves 64 bits", values<int64_t>({kMin, kMax}), -0.5, 0.5f},
        {"long", values<int64_t>({-4000000000000000000, 4000000000000000000}), 0.0, 0.5f},
        {"short", values<int16_t>({-30000, 30000}), 0.0, 0.5f},
        {"char is signed", values<int8_t>({-1, 1}), 0.0, 0.5f},
        {"byte is unsigned", values<uint8_t>({255, 1}), 128.0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The edge is given both ways round: t runs from min_node to max_node.
        const int64_t lo[] = {0, 1};
        const int64_t hi[] = {1, 0};
        // No case expects -7, so a slot the call failed to write shows up.
        float t[2] = {-7.0f, -7.0f};
        ASSERT_EQ(UTILget_param(2, c.data.type, c.data.bytes.data(), c.level, lo, hi, t), 1);
        EXPECT_FLOAT_EQ(t[0], c.t);
        // Swapping the ends turns t into 1 - t: 0.75 becomes 0.25 and the unclamped 2 becomes -1.
        // The zeros in this table come from equal or NaN ends, for which that mirror rule does not
        // hold, so the reversed edge is left unchecked there.
        if (c.t != 0.0f) {
            EXPECT_FLOAT_EQ(t[1], 1.0f - c.t);
        }
    }
}

TEST(GetParam, EdgesWithANegativeEndAndUnknownTypesLeaveTUntouched) {
    const int32_t data[] = {0, 10, 20};
    // Edge 1 has a negative first end and edge 2 a negative second end. The values -1 and -2 both
    // cause a skip, so it is the sign that counts and not one marker value.
    const int64_t lo[] = {0, -1, 1};
    const int64_t hi[] = {1, 2, -2};
    float t[] = {9.0f, 9.0f, 9.0f};
    // Skipped edges are no failure: the call still returns 1, and edge 0 gets (5 - 0) / (10 - 0) =
    // 0.5.
    ASSERT_EQ(UTILget_param(3, DTYPE_INT, data, 5.0, lo, hi, t), 1);
    EXPECT_EQ(t[0], 0.5f);
    EXPECT_EQ(t[1], 9.0f);
    EXPECT_EQ(t[2], 9.0f);

    for (int type : {7, -1}) {
        float u[] = {9.0f};
        // Reports raised between start and stop are collected, so the text and the number of
        // reports can both be checked.
        ERRcapture_start();
        EXPECT_EQ(UTILget_param(1, type, data, 5.0, lo, hi, u), 0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"UTILget_param: unknown data type"});
        EXPECT_EQ(u[0], 9.0f);
    }
}

TEST(EvalParam, InterpolatesEveryTypeInSinglePrecision) {
    struct Case {
        const char* what;
        Values data;  // node 0, node 1
        float t;
        Values want;
    } cases[] = {
        {"int truncates toward zero", values<int32_t>({10, 20}), 0.75f, values<int32_t>({17})},
        {"negative int", values<int32_t>({-10, -20}), 0.75f, values<int32_t>({-17})},
        {"double passes through float", values<double>({1.0000000001, 1.0000000001}), 0.5f,
         values<double>({1.0})},
        {"float", values<float>({1.0f, 2.0f}), 0.25f, values<float>({1.25f})},
        {"long", values<int64_t>({-100, 100}), 0.5f, values<int64_t>({0})},
        {"byte", values<uint8_t>({200, 250}), 0.5f, values<uint8_t>({225})},
        // Extrapolated values that leave the type stop at its ends.
        {"char beyond its range", values<int8_t>({100, 120}), 2.0f, values<int8_t>({127})},
        {"short beyond its range", values<int16_t>({0, -30000}), 2.0f, values<int16_t>({-32768})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t lo[] = {0};
        const int64_t hi[] = {1};
        // The buffer holds exactly one value of the type and starts with a filler pattern, so a
        // result written only in part fails the byte comparison.
        std::vector<unsigned char> out(c.want.bytes.size(), 0xAB);
        // One edge with one component. The null flag is 0, so no null value is needed and its
        // pointer may be null.
        ASSERT_EQ(UTILeval_param(1, 1, c.data.type, c.data.bytes.data(), 0, nullptr, lo, hi, &c.t,
                                 out.data()),
                  1);
        EXPECT_EQ(out, c.want.bytes);
    }
}

TEST(EvalParam, NullComponentsStayNullAndTheOthersInterpolate) {
    // Two nodes of three components; the null value is 9.
    const int32_t data[] = {1, 9, 3, 3, 5, 9};
    // Components are stored node by node: node 0 is {1, 9, 3} and node 1 is {3, 5, 9}. Component 1
    // is null at the first end and component 2 at the second, so both sides of the test are
    // covered.
    const int32_t null_value = 9;
    const int64_t lo[] = {0};
    const int64_t hi[] = {1};
    const float t = 0.5f;
    int32_t out[3] = {};
    // One null end is enough to make that component null in the result. Component 0 has two plain
    // ends and becomes 1 + 0.5 * 2 = 2.
    ASSERT_EQ(UTILeval_param(1, 3, DTYPE_INT, data, 1, &null_value, lo, hi, &t, out), 1);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 9);
    // Without the null flag the same values are plain numbers.
    ASSERT_EQ(UTILeval_param(1, 3, DTYPE_INT, data, 0, &null_value, lo, hi, &t, out), 1);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 6);

    // Floating point: a NaN value is null, and a NaN null value makes every value null.
    const double d[] = {1.0, kNaNd, 3.0, 5.0};
    const double null_d = -1.0;
    double dout[2] = {};
    // Component 1 has a NaN end, and the result is the null value -1, not NaN.
    ASSERT_EQ(UTILeval_param(1, 2, DTYPE_DOUBLE, d, 1, &null_d, lo, hi, &t, dout), 1);
    EXPECT_EQ(dout[0], 2.0);
    EXPECT_EQ(dout[1], -1.0);
    ASSERT_EQ(UTILeval_param(1, 2, DTYPE_DOUBLE, d, 1, &kNaNd, lo, hi, &t, dout), 1);
    // NaN never equals itself, so this needs isnan. Component 0 lies between the plain numbers 1
    // and 3, yet it is null too.
    EXPECT_TRUE(std::isnan(dout[0]) && std::isnan(dout[1]));
}

TEST(EvalParam, SkippedEdgesKeepTheirPlaceAndUnknownTypesWriteNothing) {
    const float data[] = {0.0f, 2.0f, 4.0f, 6.0f};  // two nodes of two components
    const int64_t lo[] = {-1, 0};
    const int64_t hi[] = {1, 1};
    const float t[] = {0.5f, 0.5f};
    float out[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
    // Output is placed by edge number and not packed. Edge 0 is skipped and leaves out[0] and
    // out[1] alone, while edge 1 still writes out[2] = 0 + 0.5 * 4 = 2 and out[3] = 2 + 0.5 * 4 =
    // 4.
    ASSERT_EQ(UTILeval_param(2, 2, DTYPE_FLOAT, data, 0, nullptr, lo, hi, t, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-5.0f, -5.0f, 2.0f, 4.0f}));

    ERRcapture_start();
    EXPECT_EQ(UTILeval_param(2, 2, 9, data, 0, nullptr, lo, hi, t, out), 0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
              std::vector<std::string>{"UTILeval_param: unknown data type"});
    // The 2 left by the successful call is still there, so the refused type wrote nothing over it.
    EXPECT_EQ(out[2], 2.0f);
}

// ---- methods on records made by hand ----

struct Fetches {
    int coords = 0;
    int points = 0;
};
// Global because the fetch callbacks are plain functions with no place for state of their own. A
// test that checks the counts must reset it first.
Fetches g_fetches;
float g_coords[] = {0, 0, 10, 0, 10, 20, 0, 20};  // four nodes in the plane

// Hands out the shared array itself, not a copy, so whatever uses the record must not free or
// change it.
int give_coords(mesh_info*, float** out) {
    ++g_fetches.coords;
    *out = g_coords;
    return 1;
}
// Stands in for either fetch, since both have the same signature, which is why it raises both
// counters. It sets the pointer to null and returns 0, the failure result.
int refuse(mesh_info*, float** out) {
    ++g_fetches.coords;
    ++g_fetches.points;
    *out = nullptr;
    return 0;
}

// The record starts zeroed, so its coords and points pointers are null and the first use has to
// fetch. get_points refuses, which makes a method that wrongly asked for points fail.
mesh_info plane_record() {
    mesh_info mi{};
    mi.nspace = 2;
    mi.nnodes = 4;
    mi.get_coords = give_coords;
    mi.get_points = refuse;
    return mi;
}

TEST(NodeCoordinates, CellSetsAndStructuredMeshesReadTheirCoordinatesOnce) {
    g_fetches = {};
    mesh_info mi = plane_record();
    const int64_t lo[] = {0, 1};
    const int64_t hi[] = {2, 3};
    const float t[] = {0.25f, 0.5f};
    float out[4] = {};
    // Edge 0 runs from (0, 0) to (10, 20) and at 0.25 gives (2.5, 5). Edge 1 runs from (10, 0) to
    // (0, 20) and at 0.5 gives (5, 10).
    ASSERT_EQ(eval_coord_func(&mi, 2, lo, hi, t, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2.5f, 5.0f, 5.0f, 10.0f}));

    // A node map: node 2 first, then node 1; the others are not kept.
    const int64_t map[] = {-1, 1, 0, -1};
    // Room for three nodes although the map keeps two. The last pair must stay -1, which shows
    // nothing is written past the kept nodes.
    float kept[6] = {-1, -1, -1, -1, -1, -1};
    // The map holds one entry per mesh node, giving its output place or a negative number to drop
    // it. The count passed is 0 and two nodes are still copied, so that argument does not limit a
    // map.
    ASSERT_EQ(coord_list_func(&mi, 0, map, kept), 1);
    EXPECT_EQ(std::vector<float>(kept, kept + 6), (std::vector<float>{10, 20, 10, 0, -1, -1}));

    const int64_t list[] = {3, 0};
    // Here the array is a list of node numbers in output order, so its count matters: node 3 at
    // (0, 20) comes first, then node 0 at (0, 0).
    ASSERT_EQ(coord_list_func_struct(&mi, 2, list, kept), 1);
    EXPECT_EQ(std::vector<float>(kept, kept + 4), (std::vector<float>{0, 20, 0, 0}));
    // Three calls made one fetch between them, because the first one leaves the coordinates in the
    // record for the next.
    EXPECT_EQ(g_fetches.coords, 1);
}

TEST(NodeCoordinates, FailedFetchesReportAndWriteNothing) {
    using Method = int (*)(mesh_info*);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and build
        // their arguments themselves.
        Method call;
        const char* report;
    } cases[] = {
        {"eval_coord_func",
         [](mesh_info* mi) {
             const int64_t e[] = {0};
             const float t[] = {0.5f};
             float out[2] = {-1, -1};
             // The result is passed on only while both floats still hold -1. A touched output
             // turns it into 99, which fails the check for 0 in the loop.
             const int r = eval_coord_func(mi, 1, e, e, t, out);
             return out[0] == -1 && out[1] == -1 ? r : 99;
         },
         "fld_info: unable to get field coordinates"},
        {"coord_list_func_struct",
         [](mesh_info* mi) {
             const int64_t e[] = {0};
             float out[2] = {-1, -1};
             const int r = coord_list_func_struct(mi, 1, e, out);
             return out[0] == -1 && out[1] == -1 ? r : 99;
         },
         "fld_info: unable to get field coordinates"},
        {"eval_coord_func_unif",
         [](mesh_info* mi) {
             const int64_t e[] = {0};
             const float t[] = {0.5f};
             float out[2] = {-1, -1};
             const int r = eval_coord_func_unif(mi, 1, e, e, t, out);
             return out[0] == -1 && out[1] == -1 ? r : 99;
         },
         "fld_info: unable to get field points"},
        {"coord_list_func_rect",
         [](mesh_info* mi) {
             const int64_t e[] = {0};
             float out[2] = {-1, -1};
             const int r = coord_list_func_rect(mi, 1, e, out);
             return out[0] == -1 && out[1] == -1 ? r : 99;
         },
         "fld_info: unable to get field points"},
    };
    // Grid sizes for the uniform and rectilinear methods. The array is declared outside the loop
    // because each record only points to it.
    int64_t dims[] = {2, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mesh_info mi = plane_record();
        mi.ndim = 2;
        mi.dims = dims;
        // Now both fetches refuse, so each method fails at whichever one it uses, and the report
        // tells which one that was.
        mi.get_coords = refuse;
        ERRcapture_start();
        EXPECT_EQ(c.call(&mi), 0);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()), std::vector<std::string>{c.report});
        // A failed fetch must not leave a pointer in the record that a later call would take for
        // loaded data.
        EXPECT_EQ(mi.coords, nullptr);
        EXPECT_EQ(mi.points, nullptr);
    }
}

// Long edge lists are worked on the pool in parts, and each edge gets what the single call
// gives it; a method that is not the library's own runs once, on the calling thread.
std::thread::id g_plugin_thread;
int g_plugin_calls = 0;
// Ignores the edges and writes 7 to three floats per edge, so its buffer must belong to a mesh
// with nspace 3.
int plugin_coords(mesh_info*, int64_t n, const int64_t*, const int64_t*, const float*, float* out) {
    ++g_plugin_calls;
    g_plugin_thread = std::this_thread::get_id();
    std::fill(out, out + 3 * n, 7.0f);
    return 1;
}

TEST(OnThePool, EveryEdgeGetsWhatTheSingleCallGivesIt) {
    // The thread count is shared by the whole process, so the old value is kept here and put back
    // at the end of the test.
    const int kept = kt::thread_count();
    kt::set_thread_count(4);
    // 50001 is not a multiple of 4, so four parts cannot all be equal and the leftover edge has to
    // be covered as well.
    constexpr int64_t kNodes = 20000, kEdges = 50001;
    // The local vector hides the values() helper inside this test.
    std::vector<float> coords(3 * kNodes), values(kNodes);
    for (int64_t i = 0; i < kNodes; ++i) {
        for (int d = 0; d < 3; ++d) coords[size_t(3 * i + d)] = std::sin(float(i * (d + 1)));
        values[size_t(i)] = std::cos(float(i) * 0.37f);
    }
    std::vector<int64_t> lo(kEdges), hi(kEdges);
    for (int64_t e = 0; e < kEdges; ++e) {
        // The multipliers scatter the ends over the whole mesh, so neighbouring edges read distant
        // nodes. Edge 3 joins nodes 23757 % 20000 = 3757 and 314188 % 20000 = 14188.
        lo[size_t(e)] = (e * 7919) % kNodes;
        hi[size_t(e)] = (e * 104729 + 1) % kNodes;
    }
    lo[5] = -1;  // an edge the parameter skips
    mesh_methods methods{};
    methods.eval_coord = eval_coord_func;
    mesh_info mi{};
    mi.nspace = 3;
    mi.nnodes = kNodes;
    // The coordinates are set beforehand, so no fetch is needed and the record's get_coords can
    // stay null.
    mi.coords = coords.data();
    mi.methods = &methods;

    // Both arrays start at -5. Edge 5 has a negative end, so it must keep that value in the single
    // call and in the pooled one.
    std::vector<float> want_t(kEdges, -5.0f), got_t(kEdges, -5.0f);
    ASSERT_EQ(UTILget_param(kEdges, DTYPE_FLOAT, values.data(), 0.1, lo.data(), hi.data(),
                            want_t.data()),
              1);
    ASSERT_EQ(kt_kernels::get_param_pooled(4, kEdges, DTYPE_FLOAT, values.data(), 0.1, lo.data(),
                                           hi.data(), got_t.data()),
              1);
    // Compared bit for bit: splitting the work must not change even the rounding of a result.
    EXPECT_EQ(std::memcmp(got_t.data(), want_t.data(), got_t.size() * sizeof(float)), 0);
    EXPECT_EQ(got_t[5], -5.0f);

    // Coordinates are evaluated for the whole list next, so edge 5 gets a real end again and the
    // line below replaces its leftover -5 with a usable parameter.
    lo[5] = 3;
    for (float& t : want_t) t = t == -5.0f ? 0.5f : t;
    std::vector<float> want(3 * kEdges, -1.0f), got(3 * kEdges, -1.0f);
    ASSERT_EQ(UTILeval_coord_func(&mi, kEdges, lo.data(), hi.data(), want_t.data(), want.data()), 1);
    ASSERT_EQ(kt_kernels::eval_coord_pooled(4, &mi, kEdges, lo.data(), hi.data(), want_t.data(),
                                            got.data()),
              1);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);

    // An unknown type is reported once, as by the single call.
    ERRcapture_start();
    // Were the type checked separately in each part, up to four reports could appear. Exactly one
    // is expected.
    EXPECT_EQ(kt_kernels::get_param_pooled(4, kEdges, 99, values.data(), 0.1, lo.data(),
                                           hi.data(), got_t.data()),
              0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()).size(), 1u);

    // Replacing the method in the table is enough to make it foreign to the library. It must then
    // get the full edge list in one call, even though four threads are asked for.
    methods.eval_coord = plugin_coords;
    g_plugin_calls = 0;
    ASSERT_EQ(kt_kernels::eval_coord_pooled(4, &mi, kEdges, lo.data(), hi.data(), want_t.data(),
                                            got.data()),
              1);
    EXPECT_EQ(g_plugin_calls, 1);
    EXPECT_EQ(g_plugin_thread, std::this_thread::get_id());
    // Index 150002 is the last float of the last edge, so the single call covered the whole range.
    EXPECT_EQ(got[3 * kEdges - 1], 7.0f);
    kt::set_thread_count(kept);
}

TEST(NodeData, NodeMapsAndNodeListsCopyBitForBit) {
    mesh_info mi = plane_record();
    // Two components per node; NaN payloads and signed zeros come through unchanged.
    const double data[] = {0.0, -0.0, 1.5, kNaNd, 2.5, 3.5, 4.5, 5.5};
    // Marks output that must stay unwritten. No node holds this value.
    const double sentinel = -99.0;

    const int64_t map[] = {-1, 1, 0, -1};
    std::vector<double> out(6, sentinel);
    // The return value counts bytes: 2 kept nodes * 2 components * 8 bytes = 32. The map sends
    // node 2, at data[4], to place 0 and node 1, at data[2], to place 1.
    EXPECT_EQ(data_list_func(&mi, DTYPE_DOUBLE, 2, data, 0, map, out.data()), 2 * 2 * 8);
    EXPECT_EQ(std::memcmp(&out[0], &data[4], 2 * sizeof(double)), 0);
    // Node 1 holds a NaN, which would compare unequal to its own copy, so the bytes are compared.
    EXPECT_EQ(std::memcmp(&out[2], &data[2], 2 * sizeof(double)), 0);
    EXPECT_EQ(out[4], sentinel);

    // A map that keeps nothing writes nothing and counts no bytes.
    const int64_t none[] = {-1, -5, -1, -2};
    std::vector<double> untouched(8, sentinel);
    EXPECT_EQ(data_list_func(&mi, DTYPE_DOUBLE, 2, data, 4, none, untouched.data()), 0);
    EXPECT_EQ(untouched, std::vector<double>(8, sentinel));

    const int64_t list[] = {0, 3};
    EXPECT_EQ(data_list_func_struct(&mi, DTYPE_DOUBLE, 2, data, 2, list, out.data()), 2 * 2 * 8);
    // Node 0 is {0.0, -0.0}. An ordinary comparison would accept a lost sign, but comparing bytes
    // does not.
    EXPECT_EQ(std::memcmp(&out[0], &data[0], 2 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&out[2], &data[6], 2 * sizeof(double)), 0);

    // Every value size, through a one-byte and a two-byte type.
    const uint8_t bytes[] = {1, 2, 3, 4};
    uint8_t bout[2] = {};
    // Map order again: node 2 with value 3 goes first and node 1 with value 2 second, at 1 byte
    // each.
    EXPECT_EQ(data_list_func(&mi, DTYPE_BYTE, 1, bytes, 0, map, bout), 2);
    EXPECT_EQ(bout[0], 3);
    EXPECT_EQ(bout[1], 2);
    const int16_t shorts[] = {-1, -2, -3, -4};
    int16_t sout[2] = {};
    EXPECT_EQ(data_list_func_struct(&mi, DTYPE_SHORT, 1, shorts, 2, list, sout), 4);
    EXPECT_EQ(sout[1], -4);

    // An unknown type counts nothing and says nothing.
    ERRcapture_start();
    // Unlike the parameter functions, the copy functions raise no report for an unknown type. A
    // caller can tell only from the returned 0, which a map that keeps nothing also gives.
    EXPECT_EQ(data_list_func(&mi, 7, 2, data, 0, map, untouched.data()), 0);
    EXPECT_EQ(data_list_func_struct(&mi, -1, 2, data, 2, list, untouched.data()), 0);
    EXPECT_TRUE(ERRcapture_stop().empty());
    EXPECT_EQ(untouched, std::vector<double>(8, sentinel));
}

// ---- regular meshes made by the platform, reached through the entry functions ----

class RegularMeshes : public ::testing::Test {
  protected:
    // The order matters: old objects and functions are cleared first, since clearing later would
    // remove the definitions just loaded and the functions just registered.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
    }
    // Undoes the set-up in reverse: the mesh record goes first, while the objects it was built
    // from still exist.
    void TearDown() override {
        FLDfree_mesh_info(mi);
        OMclear_named_funcs();
        OMtest_reset();
    }
    // The text must name its mesh g, since that is the name looked up. The fixture holds only one
    // record, so a test should call this once. The checks here do not stop the test, so callers
    // test the result for null before using it.
    mesh_info* record(const char* text) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
        EXPECT_EQ(FLDget_mesh_info(OMfind_str_subobj(OMinst_obj, "g", 1), &mi), 1);
        return mi;
    }
    mesh_info* mi = nullptr;
};

TEST_F(RegularMeshes, UniformPlaneInSpaceKeepsTheFirstCornersZ) {
    // x from 1 to 3 over 3 nodes, y from 2 to 6 over 5 nodes, z of the first corner 7.
    mesh_info* m =
        record("Mesh_Unif g { nspace = 3; ndim = 2; dims = {3, 5}; points = {1,2,7, 3,6,9}; };");
    ASSERT_NE(m, nullptr);
    // Node n sits at column n % 3 and row n / 3, with spacing 1 on both axes. Node 1 is (2, 2) and
    // node 4 is (2, 3), so t = 0.25 gives y 2.25. Node 14 is the far corner (3, 6), and its z is 7
    // although the second corner says 9.
    const int64_t lo[] = {1, 0, 14};
    const int64_t hi[] = {4, 14, 14};
    const float t[] = {0.25f, 0.5f, 0.0f};
    float out[9] = {};
    ASSERT_EQ(UTILeval_coord_func(m, 3, lo, hi, t, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 9),
              (std::vector<float>{2, 2.25f, 7, 2, 4, 7, 3, 6, 7}));

    // Node 5 is column 2, row 1, which gives (3, 3).
    const int64_t list[] = {14, 0, 5};
    ASSERT_EQ(UTILcoord_list_func(m, 3, list, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 9), (std::vector<float>{3, 6, 7, 1, 2, 7, 3, 3, 7}));
}

TEST_F(RegularMeshes, UniformVolumeWithAOneNodeAxis) {
    // The single-node axis has no spacing: every node sits on the first corner's z.
    mesh_info* m =
        record("Mesh_Unif g { nspace = 3; ndim = 3; dims = {2, 3, 1}; points = {0,0,5, 4,6,9}; };");
    ASSERT_NE(m, nullptr);
    const int64_t lo[] = {0};
    // With x spacing 4 and y spacing 3 this node lies at (4, 6, 5), so the middle of the edge from
    // node 0 is (2, 3, 5).
    const int64_t hi[] = {5};  // (1, 2, 0)
    const float t[] = {0.5f};
    float out[3] = {};
    ASSERT_EQ(UTILeval_coord_func(m, 1, lo, hi, t, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2, 3, 5}));
}

TEST_F(RegularMeshes, EdgeEndsPastARowOrAPlaneTakeTheirOwnIndices) {
    // A 3 x 4 x 5 grid of unit spacing, halfway along each pair: steps of one node or one row
    // that wrap past the end of a row or a plane, a plane step, and pairs that are no edge.
    mesh_info* m =
        record("Mesh_Unif g { nspace = 3; ndim = 3; dims = {3, 4, 5}; points = {0,0,0, 2,3,4}; };");
    ASSERT_NE(m, nullptr);
    struct Case {
        // Node n has the indices n % 3, (n / 3) % 4 and n / 12. Nodes 2 and 3 are (2, 0, 0) and
        // (0, 1, 0), so the middle is (1, 0.5, 0) and not a point half a step along x. Node 71 is
        // beyond the 60 nodes and simply counts as plane 5, giving z 4.5 with node 59.
        int64_t lo, hi;
        std::vector<float> at;
    } cases[] = {
        {1, 2, {1.5f, 0, 0}},      {2, 3, {1, 0.5f, 0}},      {4, 7, {1, 1.5f, 0}},
        {10, 13, {1, 1.5f, 0.5f}}, {5, 17, {2, 1, 0.5f}},     {0, 59, {1, 1.5f, 2}},
        {59, 71, {2, 3, 4.5f}},    {11, 12, {1, 1.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " - " << c.hi);
        const float t = 0.5f;
        float out[3] = {};
        ASSERT_EQ(UTILeval_coord_func(m, 1, &c.lo, &c.hi, &t, out), 1);
        EXPECT_EQ(std::vector<float>(out, out + 3), c.at);
    }
}

TEST_F(RegularMeshes, RectilinearReadsEachAxisFromItsOwnPoints) {
    // x lines 0, 1, 5; y lines -1, 2; the unused components of the points are noise.
    mesh_info* m = record(
        "Mesh_Rect g { nspace = 3; ndim = 2; dims = {3, 2}; "
        "points = {0,8,4, 1,8,8, 5,8,8,  8,-1,8, 8,2,8}; };");
    ASSERT_NE(m, nullptr);
    // The points list holds the three x lines first, then the two y lines, and z comes from the
    // first point. Node 1 is (1, -1) and node 5 is (5, 2), with the middle at (3, 0.5). From node
    // 0 to node 2, t = 0.75 gives x 3.75.
    const int64_t lo[] = {1, 0};
    const int64_t hi[] = {5, 2};
    const float t[] = {0.5f, 0.75f};
    float out[6] = {};
    ASSERT_EQ(UTILeval_coord_func(m, 2, lo, hi, t, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{3, 0.5f, 4, 3.75f, -1, 4}));

    const int64_t list[] = {5, 3};
    ASSERT_EQ(UTILcoord_list_func(m, 2, list, out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{5, 2, 4, 0, 2, 4}));

    // The structured data_list serves the rectilinear kind.
    const int32_t data[] = {10, 11, 12, 13, 14, 15};
    int32_t dout[2] = {};
    // Two nodes of one 4-byte int make 8 bytes, copied in list order: node 5 first, then node 3.
    EXPECT_EQ(UTILdata_list_func(m, DTYPE_INT, 1, data, 2, list, dout), 8);
    EXPECT_EQ(dout[0], 15);
    EXPECT_EQ(dout[1], 13);
}

}  // namespace
