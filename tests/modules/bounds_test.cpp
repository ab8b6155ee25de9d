// The bounds module through its object definition: the hull, grid lines and faces of 1-, 2- and
// 3-D structured fields taken from the field's own nodes, the component carried, refused
// inputs that leave no outline behind, a stop, and the variant for arrays of fields.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

using BoundsIjk = std::array<int64_t, 3>;

// A structured field with explicit coordinates bent in every direction, so that a node taken
// from the wrong place shows.
std::vector<float> bounds_bent(const BoundsIjk& ijk, int nspace) {
    const float i = static_cast<float>(ijk[0]), j = static_cast<float>(ijk[1]),
                k = static_cast<float>(ijk[2]);
    std::vector<float> p = {i + 0.1f * j * j, j + 0.05f * k * i, k + 0.3f * i};
    p.resize(static_cast<size_t>(nspace));
    return p;
}

OMobj_id bounds_struct_field(const char* name, std::vector<int64_t> dims, int nspace,
                             const std::vector<NodeComp>& comps = {}) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field_Struct", name);
    const int ndim = static_cast<int>(dims.size());
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_ndim(f, ndim), 1);
    EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
    dims.resize(3, 1);
    std::vector<float> xyz;
    for (int64_t k = 0; k < dims[2]; ++k)
        for (int64_t j = 0; j < dims[1]; ++j)
            for (int64_t i = 0; i < dims[0]; ++i)
                for (float c : bounds_bent({i, j, k}, nspace)) xyz.push_back(c);
    EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    EXPECT_EQ(FLDset_coord_units(f, "mm"), 1);
    if (!comps.empty()) set_node_comps(f, xyz, nspace, comps);
    return f;
}

std::vector<int64_t> bounds_polys(OMobj_id set) {
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    if (FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD) == 1 && p) out.assign(p, p + size);
    ARRfree_f(p);
    return out;
}

// Lines of index triples: what the outline should hold, one line after the other.
using BoundsLines = std::vector<std::vector<BoundsIjk>>;

BoundsLines bounds_line_along(BoundsLines lines, int axis, BoundsIjk at, int64_t n) {
    std::vector<BoundsIjk> l;
    for (int64_t v = 0; v < n; ++v) {
        at[static_cast<size_t>(axis)] = v;
        l.push_back(at);
    }
    lines.push_back(l);
    return lines;
}

// The polylines of the output are the lines given: each its consecutive nodes, at the
// coordinates of the input nodes named.
void bounds_expect_lines(OMobj_id out, const BoundsLines& lines, int nspace) {
    ASSERT_FALSE(set_names(out).empty());
    ASSERT_EQ(set_names(out)[0], "Polyline");
    const std::vector<int64_t> pairs = bounds_polys(cell_set(out, 0));
    ASSERT_EQ(pairs.size(), 2 * lines.size());
    const std::vector<float> xyz = coords_of(out);
    int64_t at = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE("line " + std::to_string(l));
        const int64_t n = static_cast<int64_t>(lines[l].size());
        EXPECT_EQ(pairs[2 * l], at);
        EXPECT_EQ(pairs[2 * l + 1], at + n - 1);
        for (int64_t v = 0; v < n; ++v) {
            const std::vector<float> want = bounds_bent(lines[l][static_cast<size_t>(v)], nspace);
            for (int c = 0; c < nspace; ++c)
                ASSERT_FLOAT_EQ(xyz[static_cast<size_t>((at + v) * nspace + c)],
                                want[static_cast<size_t>(c)])
                    << "node " << v;
        }
        at += n;
    }
}

class Bounds : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_frame.v"}));
    }
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVbounds b { in => <-.f; " + params + " };"));
        b = obj("b");
        out = obj("b.out");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
    OMobj_id b = OMnull_obj, out = OMnull_obj;
};

TEST_F(Bounds, HullFollowsTheNodesInTheTablesOrder) {
    bounds_struct_field("f", {3, 4, 5}, 3);
    build("hull = 1;");
    // Along i at (j, k) = (0, 0), (max, 0); along j at (i, k) = (0, 0), (max, 0); the same at
    // k = max; along k at (i, j) = (0, 0), (max, 0), (0, max), (max, max).
    BoundsLines want;
    want = bounds_line_along(want, 0, {0, 0, 0}, 3);
    want = bounds_line_along(want, 0, {0, 3, 0}, 3);
    want = bounds_line_along(want, 1, {0, 0, 0}, 4);
    want = bounds_line_along(want, 1, {2, 0, 0}, 4);
    want = bounds_line_along(want, 0, {0, 0, 4}, 3);
    want = bounds_line_along(want, 0, {0, 3, 4}, 3);
    want = bounds_line_along(want, 1, {0, 0, 4}, 4);
    want = bounds_line_along(want, 1, {2, 0, 4}, 4);
    want = bounds_line_along(want, 2, {0, 0, 0}, 5);
    want = bounds_line_along(want, 2, {2, 0, 0}, 5);
    want = bounds_line_along(want, 2, {0, 3, 0}, 5);
    want = bounds_line_along(want, 2, {2, 3, 0}, 5);
    EXPECT_EQ(nnodes_of(out), 4 * (3 + 4 + 5));
    EXPECT_EQ(set_names(out), std::vector<std::string>{"Polyline"});
    bounds_expect_lines(out, want, 3);
    char units[16] = {};
    EXPECT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
    EXPECT_STREQ(units, "mm");
    EXPECT_EQ(ncomp_of(out), 0);
}

// Uniform and rectilinear grids give their nodes' generated coordinates, as explicit ones do.
TEST_F(Bounds, EveryKindOfStructuredGrid) {
    const int64_t dims[3] = {3, 2, 4};
    struct Case {
        const char* what;
        const char* type;
        std::vector<float> points;  // null for explicit coordinates
    } cases[] = {
        {"uniform", "Mesh_Unif", {-1, 0, 2, 1, 0.5f, 5}},
        // Per axis its grid lines, uneven.
        {"rectilinear", "Mesh_Rect", {0, 0, 0, 1, 0, 0, 3,    0, 0, 0, -2, 0, 0, 2,
                                      0, 0, 0, 1, 0, 0, 1.5f, 0, 0, 4, 0,  0, 8}},
        {"explicit", "Field_Struct", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        OMobj_id f = OMnull_obj;
        if (c.points.empty()) {
            f = bounds_struct_field("f", {3, 2, 4}, 3);
        } else {
            f = FLDcreate(OMinst_obj, c.type, "f");
            ASSERT_EQ(FLDset_nspace(f, 3), 1);
            ASSERT_EQ(FLDset_ndim(f, 3), 1);
            ASSERT_EQ(FLDset_dims(f, dims), 1);
            std::vector<float> pts = c.points;
            ASSERT_EQ(FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0), 1);
        }
        build("hull = 1; faces = 1; kmax = 1;");
        // Every output node sits on an input node: the hull's first line is i along j = k = 0,
        // the face's nodes are those of k = max.
        const std::vector<float> in = coords_of(f);
        const std::vector<float> o = coords_of(out);
        ASSERT_EQ(o.size(), 3u * static_cast<size_t>(4 * (3 + 2 + 4) + 3 * 2));
        for (int64_t i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(o[static_cast<size_t>(3 * i + k)], in[static_cast<size_t>(3 * i + k)]);
        const size_t face = 3u * 4u * (3 + 2 + 4);
        const size_t last_plane = 3u * 3u * 2u * 3u;
        for (size_t v = 0; v < 3u * 6u; ++v) EXPECT_EQ(o[face + v], in[last_plane + v]) << v;
    }
}

TEST_F(Bounds, GridLinesOfTheSelectedFaces) {
    struct Case {
        const char* what;
        std::vector<int64_t> dims;
        int nspace;
        std::string params;
        BoundsLines lines;
    };
    BoundsLines imin, kmax, grid2d, line1d;
    // i = 0: along j one per k, then along k one per j.
    for (int64_t k = 0; k < 4; ++k) imin = bounds_line_along(imin, 1, {0, 0, k}, 3);
    for (int64_t j = 0; j < 3; ++j) imin = bounds_line_along(imin, 2, {0, j, 0}, 4);
    // k = max: along j one per i, then along i one per j.
    for (int64_t i = 0; i < 2; ++i) kmax = bounds_line_along(kmax, 1, {i, 0, 3}, 3);
    for (int64_t j = 0; j < 3; ++j) kmax = bounds_line_along(kmax, 0, {0, j, 3}, 2);
    // A 2-D grid whole: its rows, then its columns.
    for (int64_t j = 0; j < 4; ++j) grid2d = bounds_line_along(grid2d, 0, {0, j, 0}, 3);
    for (int64_t i = 0; i < 3; ++i) grid2d = bounds_line_along(grid2d, 1, {i, 0, 0}, 4);
    line1d = bounds_line_along(line1d, 0, {0, 0, 0}, 6);
    const Case cases[] = {
        {"3-D, i = 0", {2, 3, 4}, 3, "hull = 0; edges = 1; imin = 1;", imin},
        {"3-D, k = max", {2, 3, 4}, 3, "hull = 0; edges = 1; kmax = 1;", kmax},
        // The other faces mean nothing to a 2-D grid.
        {"2-D, k = 0", {3, 4}, 2, "hull = 0; edges = 1; kmin = 1; imin = 1; jmax = 1;", grid2d},
        {"2-D in 3-D space", {3, 4}, 3, "hull = 0; edges = 1; kmin = 1;", grid2d},
        {"1-D hull", {6}, 2, "hull = 1; edges = 1; faces = 1; kmin = 1;", line1d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        bounds_struct_field("f", c.dims, c.nspace);
        build(c.params);
        EXPECT_EQ(set_names(out), std::vector<std::string>{"Polyline"});
        bounds_expect_lines(out, c.lines, c.nspace);
        int64_t total = 0;
        for (const auto& l : c.lines) total += static_cast<int64_t>(l.size());
        EXPECT_EQ(nnodes_of(out), total);
    }
}

TEST_F(Bounds, FacesAsQuadsWithTheirWindings) {
    bounds_struct_field("f", {3, 4, 5}, 3);
    build("hull = 0; faces = 1; imin = 1; imax = 1;");
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Quad"});
    // Each face h x n = dims[1] x dims[2] nodes, j fastest; (h - 1)(n - 1) quads.
    const int64_t h = 4, n = 5;
    EXPECT_EQ(nnodes_of(out), 2 * h * n);
    const std::vector<int64_t> q = connect_of(cell_set(out, 0));
    ASSERT_EQ(q.size(), 2u * 4u * static_cast<size_t>((h - 1) * (n - 1)));
    const size_t second = 4u * static_cast<size_t>((h - 1) * (n - 1));
    EXPECT_EQ((std::vector<int64_t>(q.begin(), q.begin() + 4)),
              (std::vector<int64_t>{0, h, h + 1, 1}));
    EXPECT_EQ((std::vector<int64_t>(q.begin() + static_cast<long>(second),
                                    q.begin() + static_cast<long>(second) + 4)),
              (std::vector<int64_t>{h * n, h * n + 1, h * n + h + 1, h * n + h}));
    // The last quad of the first face: its last row, last cell.
    const int64_t last = (n - 2) * h + (h - 2);
    EXPECT_EQ((std::vector<int64_t>(q.begin() + static_cast<long>(second) - 4,
                                    q.begin() + static_cast<long>(second))),
              (std::vector<int64_t>{last, last + h, last + h + 1, last + 1}));
    // The i = max face's node (u, v) is input node (max, u, v).
    const std::vector<float> xyz = coords_of(out);
    for (int64_t v = 0; v < n; ++v)
        for (int64_t u = 0; u < h; ++u) {
            const std::vector<float> want = bounds_bent({2, u, v}, 3);
            for (int c = 0; c < 3; ++c)
                ASSERT_FLOAT_EQ(xyz[static_cast<size_t>((h * n + v * h + u) * 3 + c)],
                                want[static_cast<size_t>(c)]);
        }

    // A 2-D grid is one face, k = 0, winding -1; after a hull it is the second set, its
    // nodes after the hull's.
    OMtest_reset();
    ASSERT_TRUE(kt_test::loadObjectDefinitions(
        {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
    bounds_struct_field("f", {3, 4}, 2);
    build("hull = 1; faces = 1; kmin = 1;");
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Polyline", "Quad"}));
    const int64_t hull_nodes = 3 + 3 + 4 + 4;
    EXPECT_EQ(nnodes_of(out), hull_nodes + 12);
    const std::vector<int64_t> q2 = connect_of(cell_set(out, 1));
    ASSERT_EQ(q2.size(), 4u * 6u);
    EXPECT_EQ((std::vector<int64_t>(q2.begin(), q2.begin() + 4)),
              (std::vector<int64_t>{hull_nodes, hull_nodes + 3, hull_nodes + 4, hull_nodes + 1}));
    ASSERT_TRUE(parse("b.hull = 0;"));
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Quad"});
    EXPECT_EQ(connect_of(cell_set(out, 0))[0], 0);
}

TEST_F(Bounds, NothingAskedGivesAnEmptyOutline) {
    bounds_struct_field("f", {3, 4, 5}, 3);
    kt_test::Capture cap;
    build("hull = 0; edges = 1; faces = 1;");  // no face selected
    EXPECT_EQ(DVbounds_update(b, 0, 0), 1);
    expect_empty();
    EXPECT_EQ(reported(cap), "");
}

TEST_F(Bounds, CarriesTheChosenComponent) {
    const NodeComp scalar{"s",  1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; },
                          true, -1};
    const NodeComp ids{"n", 2, DTYPE_INT, [](const float* p, double* o) {
                           o[0] = p[1];
                           o[1] = 10 * p[2];
                       }};
    Grid g;
    g.n[0] = 3, g.n[1] = 4, g.n[2] = 2;
    OMobj_id f = uniform_field("f", g, {scalar, ids});
    ASSERT_EQ(FLDset_node_data_id(f, 1, 42), 1);
    build("hull = 1; data = 1; component = 1;");
    ASSERT_EQ(ncomp_of(out), 1);
    int veclen = 0, type = -1, id = 0;
    EXPECT_EQ(FLDget_node_data_veclen(out, 0, &veclen), 1);
    EXPECT_EQ(veclen, 2);
    EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT);
    EXPECT_EQ(FLDget_node_data_id(out, 0, &id), 1);
    EXPECT_EQ(id, 42);
    char label[16] = {};
    EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "n");
    // Every node's values are those of the input node at its position.
    const std::vector<float> xyz = coords_of(out);
    const std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(v.size(), 2 * xyz.size() / 3);
    for (size_t n = 0; n < v.size() / 2; ++n) {
        EXPECT_EQ(v[2 * n], xyz[3 * n + 1]);
        EXPECT_EQ(v[2 * n + 1], 10 * xyz[3 * n + 2]);
    }
    // The range is the input's, not that of the outline's nodes alone.
    char lo[8] = {}, hi[8] = {}, in_lo[8] = {}, in_hi[8] = {};
    EXPECT_EQ(FLDget_node_data_minmax(out, 0, lo, hi), 1);
    EXPECT_EQ(FLDget_node_data_minmax(f, 1, in_lo, in_hi), 1);
    EXPECT_EQ(std::string(lo, 8), std::string(in_lo, 8));
    EXPECT_EQ(std::string(hi, 8), std::string(in_hi, 8));
    int null_flag = 1;
    char null_value[8] = {};
    EXPECT_EQ(FLDget_node_null_data(out, 0, &null_flag, null_value), 1);
    EXPECT_EQ(null_flag, 0);

    // The null value goes with its component.
    ASSERT_TRUE(parse("b.component = 0;"));
    EXPECT_EQ(FLDget_node_null_data(out, 0, &null_flag, null_value), 1);
    EXPECT_EQ(null_flag, 1);
    EXPECT_EQ(UTILtype_to_double(DTYPE_FLOAT, null_value), -1);

    // A component past the last is told, and the first is carried.
    {
        kt_test::Capture cap;
        ASSERT_TRUE(parse("b.component = 5;"));
        EXPECT_EQ(reported(cap), "bounds: data component 5 is out of range, assume 0-th\n");
        ASSERT_EQ(ncomp_of(out), 1);
        EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
        EXPECT_STREQ(label, "s");
    }
    {
        kt_test::Capture cap;
        ASSERT_TRUE(parse("b.component = -2;"));
        EXPECT_EQ(reported(cap), "bounds: data component -2 is out of range, assume 0-th\n");
        EXPECT_EQ(ncomp_of(out), 1);
    }
    // Without "data" no component stays from the last run.
    ASSERT_TRUE(parse("b.data = 0;"));
    EXPECT_EQ(ncomp_of(out), 0);
    EXPECT_GT(nnodes_of(out), 0);
}

TEST_F(Bounds, DataAskedOfAFieldWithoutNodeData) {
    bounds_struct_field("f", {3, 3, 3}, 3);
    kt_test::Capture cap;
    build("hull = 1; data = 1; component = 3;");
    EXPECT_EQ(reported(cap), "");
    EXPECT_EQ(ncomp_of(out), 0);
    EXPECT_EQ(nnodes_of(out), 36);
}

// Inputs that cannot be outlined leave no outline of an earlier input behind.
TEST_F(Bounds, RefusedInputsLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<OMobj_id()> make;
        const char* message;
    } cases[] = {
        {"unstructured",
         [] {
             Grid g;
             return grid_field("u", g, {});
         },
         "bounds: Error getting dims\n"},
        {"no nodes along an axis",
         [] {
             OMobj_id e = bounds_struct_field("e", {3, 3, 3}, 3);
             const int64_t dims[3] = {3, 0, 3};
             EXPECT_EQ(FLDset_dims(e, dims), 1);
             return e;
         },
         "bounds: the input field has no nodes\n"},
        {"no input", [] { return OMnull_obj; }, "bounds: Error getting dims\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_frame.v"}));
        bounds_struct_field(
            "f", {3, 3, 3}, 3,
            {{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }}});
        build("hull = 1; faces = 1; kmin = 1; data = 1;");
        ASSERT_GT(nnodes_of(out), 0);
        const OMobj_id bad = c.make();
        {
            kt_test::Capture cap;
            EXPECT_EQ(FUNCbounds(bad, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, out), 0);
            EXPECT_EQ(reported(cap), c.message);
            expect_empty();
        }
        // Nothing is kept from a refused run.
        kt_test::Capture quiet;
        const int64_t live = ARRtest_live_blocks();
        EXPECT_EQ(FUNCbounds(bad, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, out), 0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
}

TEST_F(Bounds, StopLeavesNoOutline) {
    bounds_struct_field("f", {3, 4, 5}, 3);
    build("hull = 1; edges = 1; faces = 1; imin = 1; kmax = 1;");
    ASSERT_GT(nnodes_of(out), 0);
    kt_test::Capture cap;
    OMstatus_test_stop_at(1);
    EXPECT_EQ(DVbounds_update(b, 0, 0), 0);
    EXPECT_EQ(reported(cap), "bounds: no bounds created\n");
    expect_empty();
    OMstatus_check(0, "<Idle>", nullptr);
    OMstatus_test_stop_at(0);
}

// The variant for arrays: one outline per field, each placed where its field is.
TEST_F(Bounds, ArraysOfFieldsEachWithItsTransform) {
    bounds_struct_field("f1", {2, 2, 2}, 3);
    OMobj_id f2 = bounds_struct_field("f2", {3, 3, 3}, 3);
    Matr4 m;
    MATmat4_translate(m, 5, 0, 0);
    ASSERT_EQ(FLDset_xform(f2, &m[0][0]), 1);
    ASSERT_TRUE(
        parse("group arr { Mesh_Struct &in[] => {<-.f1, <-.f2}; int hull = 1; int edges = 0; "
              "int faces = 0; Field out[]; };"));
    ASSERT_EQ(DV_ARRbounds_update(obj("arr"), 0, 0), 1);
    int n = 0;
    ASSERT_EQ(OMget_array_size(obj("arr.out"), &n), 1);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OMobj_id o = OMnull_obj;
        ASSERT_EQ(OMget_array_val(obj("arr.out"), i, &o, 0), 1);
        EXPECT_EQ(nnodes_of(o), i == 0 ? 24 : 36);
        float got[16];
        const int placed = FLDget_xform(o, got);
        EXPECT_EQ(placed, i == 0 ? 0 : 1);
        if (i == 1) {
            EXPECT_FLOAT_EQ(got[12], 5);
        }
    }
    // The outline follows its field when it moves.
    MATmat4_translate(m, 7, 0, 0);
    ASSERT_EQ(FLDset_xform(f2, &m[0][0]), 1);
    OMobj_id o = OMnull_obj;
    ASSERT_EQ(OMget_array_val(obj("arr.out"), 1, &o, 0), 1);
    float got[16];
    ASSERT_EQ(FLDget_xform(o, got), 1);
    EXPECT_FLOAT_EQ(got[12], 7);
}

}  // namespace
