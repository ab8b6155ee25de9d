// The threaded streamline module against the single-threaded one: the same lines, node numbers,
// values and cells on every mesh kind, with lines and ribbons, for thread counts below, at and
// above the number of seeds; seeds that give no line; and a stop while the threads trace.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/mt_fields.h"

namespace {

using namespace kt_modules_test;

// A swirl about z with a drift along it, so that lines end where they leave the mesh.
const NodeComp kMtStreamFlow{"flow", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                                 // The velocity (-y, x) is at right angles to the position: at (1,
                                 // 0) it is (0, 1), which turns anticlockwise. The constant third
                                 // component carries a line in +z wherever it is, so a line cannot
                                 // circle for ever in a mesh of finite height.
                                 o[0] = -p[1];
                                 o[1] = p[0];
                                 o[2] = 0.3;
                             }};
// The plane version swirls about (0, 0.1), the point where both components vanish, and is stored
// as double where the 3D flow is float.
const NodeComp kMtStreamFlow2{"flow", 2, DTYPE_DOUBLE, [](const float* p, double* o) {
                                  o[0] = -p[1] + 0.1;
                                  o[1] = p[0];
                              }};

// n seeds on a slanted line through the mesh; the last lies outside it.
std::vector<float> mt_stream_seed_line(int n, int nspace) {
    // n must be at least 2, because s divides by n - 1. With n = 13 the first seed has x = -0.9,
    // the seventh has s = 0.5 and x = -0.05, and the thirteenth is moved to x = 5, beyond the
    // meshes that the tests use with this helper.
    std::vector<float> xyz;
    for (int i = 0; i < n; ++i) {
        const float s = static_cast<float>(i) / static_cast<float>(n - 1);
        xyz.push_back(i == n - 1 ? 5.0f : -0.9f + 1.7f * s);
        xyz.push_back(0.1f + 0.3f * s);
        if (nspace == 3) xyz.push_back(-0.15f + 0.1f * s);
    }
    return xyz;
}

// The seeds are bare nodes without cells or data. xyz holds nspace numbers per node, so its size
// must be a multiple of nspace.
OMobj_id mt_stream_seeds(const char* name, int nspace, const std::vector<float>& xyz) {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name);
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / nspace), 1);
    EXPECT_EQ(FLDset_coord(f, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()), 0),
              1);
    return f;
}

// Copies the list out and then releases the array, whether or not the read succeeded. A failed
// read gives an empty vector, the same as a set without lines.
std::vector<int64_t> mt_stream_polys(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

struct MtStreamOut {
    // Starts at a value that the tests never expect, so a result that was not filled in cannot
    // pass for a success (1) or a refusal (0).
    int rc = -1;
    int64_t nnodes = 0;
    std::vector<float> coords;
    std::vector<double> values;
    std::vector<double> speeds;
    std::vector<std::string> sets;
    std::vector<int64_t> connect;
    // Compares all the members exactly, with no tolerance for the floats, so the threaded lines
    // must match in order as well as in value. A NaN in any of the vectors would make two outputs
    // unequal.
    bool operator==(const MtStreamOut&) const = default;
};

class MtStream : public MtModulesTest {
  protected:
    MtStreamOut run(const std::string& module, const std::string& params) {
        // The link names the object "seeds", so a test has to create it before it calls run. Any
        // module name other than "DVstream" selects the threaded update.
        const std::string name =
            update(module, "probe => <-.seeds; " + params,
                   module == "DVstream" ? DVstream_update : DVmt_stream_update);
        MtStreamOut o;
        o.rc = rc_;
        const OMobj_id out = obj((name + ".out").c_str());
        o.nnodes = nnodes_of(out);
        o.coords = coords_of(out);
        // An output without components leaves both vectors empty, so empty results can be compared
        // too.
        if (ncomp_of(out) > 0) o.values = node_values(out, 0);
        if (ncomp_of(out) > 1) o.speeds = node_values(out, 1);
        o.sets = set_names(out);
        if (!o.sets.empty()) {
            const OMobj_id set = cell_set(out, 0);
            // Lines are stored as polylines and read through the polygon list, while any other set
            // type, as with ribbons, has ordinary cell connectivity. Only the first set is read.
            o.connect = o.sets[0] == "Polyline" ? mt_stream_polys(set) : connect_of(set);
        }
        return o;
    }
};

TEST_F(MtStream, GivesTheSingleThreadedLinesOnEveryMeshKind) {
    struct Case {
        MtKind kind;
        bool volume;
        const char* params;
    };
    const Case cases[] = {
        {MtKind::kCells, true, "order = 4; nseg = 3;"},
        {MtKind::kCells, true, "ribbons = 1; rib_width = 0.05; rib_angle = 30;"},
        {MtKind::kCells, false, "order = 2; forw_back = 0;"},
        {MtKind::kStruct, true, "order = 3;"},
        {MtKind::kRect, true, "ribbons = 1; rib_width = 0.1;"},
        {MtKind::kUnif, true, "order = 1; max_seg = 40;"},
        {MtKind::kUnif, false, "ribbons = 1; rib_width = 0.1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mt_kind_name(c.kind)) + (c.volume ? " 3D " : " 2D ") + c.params);
        // The cases use the names "f" and "seeds" again, so the objects of the previous case must
        // go first.
        reload();
        Grid g;
        // 11 nodes at a step of 0.2 from -1 span -1 to 1 in x and y, and 4 nodes from -0.3 reach
        // 0.3 in z. All the seeds but the last therefore start inside.
        g.n[0] = g.n[1] = 11;
        g.n[2] = c.volume ? 4 : 1;
        g.h = 0.2f;
        g.o[0] = g.o[1] = -1.0f;
        g.o[2] = -0.3f;
        mt_field("f", c.kind, g, {c.volume ? kMtStreamFlow : kMtStreamFlow2});
        const int nspace = c.volume ? 3 : 2;
        mt_stream_seeds("seeds", nspace, mt_stream_seed_line(13, nspace));
        const MtStreamOut one = run("DVstream", c.params);
        ASSERT_EQ(one.rc, 1);
        // Without this check two empty outputs would compare equal and the case would prove
        // nothing.
        ASSERT_GT(one.nnodes, 0);
        for (int t : {2, 3, 4, 13, 40}) {
            SCOPED_TRACE(t);
            const MtStreamOut many = run(
                "DVmt_stream", std::string(c.params) + " nthreads = " + std::to_string(t) + ";");
            EXPECT_TRUE(many == one);
        }
    }
}

TEST_F(MtStream, SeedsThatGiveNoLineLeaveAnEmptySet) {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 4;
    grid_field("f", g, {kMtStreamFlow});
    // All three seeds lie off the mesh. That is no failure: the update returns 1 and the output
    // keeps its one set, with nothing in it.
    mt_stream_seeds("seeds", 3, {9, 9, 9, -5, 0, 0, 7, 7, 7});
    const MtStreamOut many = run("DVmt_stream", "nthreads = 3;");
    EXPECT_EQ(many.rc, 1);
    EXPECT_EQ(many.nnodes, 0);
    EXPECT_EQ(many.sets, std::vector<std::string>{"Polyline"});
    EXPECT_TRUE(many == run("DVstream", ""));
}

TEST_F(MtStream, AnyThreadCountGivesTheSameLines) {
    Grid g;
    g.n[0] = g.n[1] = 11;
    g.n[2] = 4;
    g.h = 0.2f;
    g.o[0] = g.o[1] = -1.0f;
    g.o[2] = -0.3f;
    grid_field("f", g, {kMtStreamFlow});
    mt_stream_seeds("seeds", 3, mt_stream_seed_line(5, 3));
    const MtStreamOut one = run("DVstream", "");
    // 1 or less runs the single-threaded module, 0 and unset the pool's count.
    for (const char* t : {"nthreads = -3;", "nthreads = 1;", "nthreads = 0;", ""}) {
        SCOPED_TRACE(t);
        // The expected lines do not depend on the count, so the test holds whatever size the pool
        // has on the machine.
        EXPECT_TRUE(run("DVmt_stream", t) == one);
    }
}

TEST_F(MtStream, AStopWhileTheThreadsTraceLeavesTheOutputEmpty) {
    Grid g;
    g.n[0] = g.n[1] = 11;
    g.n[2] = 4;
    g.h = 0.2f;
    g.o[0] = g.o[1] = -1.0f;
    g.o[2] = -0.3f;
    grid_field("f", g, {kMtStreamFlow});
    mt_stream_seeds("seeds", 3, mt_stream_seed_line(200, 3));
    // At the update's start, before the threads start, and at the calling thread's first run
    // of seeds.
    for (int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        // The reset comes before the stop is armed, so that the position is counted from this
        // update. Setting 0 afterwards disarms it for the updates that follow.
        OMstatus_test_reset();
        OMstatus_test_stop_at(at);
        const MtStreamOut o = run("DVmt_stream", "nthreads = 4;");
        OMstatus_test_stop_at(0);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.nnodes, 0);
        EXPECT_TRUE(o.sets.empty());
        // The report is the same at all three points, so a stop during tracing looks to the user
        // like one before it.
        EXPECT_EQ(reported_, "stream: streamlines are not created\n");
    }
}

}  // namespace
