// The crop module through its object definitions, one per mesh kind: the box's nodes with their
// coordinates and node data, uniform corners and rectilinear lines, bounds brought back to the
// mesh with a warning, and boxes that are refused, which leave the output empty.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "tests/modules/planes_test_util.h"

namespace crop_test {

using namespace kt_planes_test;

// Packs a node's place into one number: (3, 2, 4) gives 3 + 200 + 40000 = 40203. Places below 100
// on each axis stay distinct, so a node taken from the wrong row or plane shows in this value
// alone.
const NodeComp kCropIndex{"ijk", 1, DTYPE_INT, [](const float* p, double* o) {
                              o[0] = p[0] + 100 * p[1] + 10000 * p[2];
                          }};
// Two values per node, so that a copy which loses the stride of 2 fails in expect_box.
const NodeComp kCropVec{"v", 2, DTYPE_FLOAT, [](const float* p, double* o) {
                            o[0] = p[1];
                            o[1] = -p[2];
                        }};

enum class CropKind { coords, uniform, rectilinear };

// Ties the mesh kind that make() builds to the module type that build() has to name for it.
struct CropCase {
    CropKind kind;
    const char* type;
};
const CropCase kCropKinds[] = {{CropKind::coords, "DVcrop"},
                               {CropKind::uniform, "DVcrop_unif"},
                               {CropKind::rectilinear, "DVcrop_rect"}};

// The counts differ per axis so that swapped axes change the dims, and the last indices (4, 3, 5)
// are the bounds that the tests rely on. The x origin of 1 shifts the coordinates away from the
// indices.
Grid crop_grid() {
    Grid g;
    g.n[0] = 5;
    g.n[1] = 4;
    g.n[2] = 6;
    g.o[0] = 1;
    return g;
}

class Crop : public PlanesTest {
  protected:
    // A new input "f"; the module goes first, so that it never sees one half made.
    OMobj_id make(CropKind kind, const Grid& g) {
        OMuser_destroy_obj(obj("crop"));
        OMuser_destroy_obj(obj("f"));
        if (kind == CropKind::uniform) return uniform_field("f", g, {kCropIndex, kCropVec});
        return struct_field("f", g, {kCropIndex, kCropVec}, kind == CropKind::rectilinear);
    }
    void build(const char* type, const std::string& params) {
        // Needs "f" to exist, since in links to it. An earlier crop is removed to free the name,
        // and both ids are looked up again below because the old ones belonged to the destroyed
        // object.
        OMuser_destroy_obj(obj("crop"));
        ASSERT_TRUE(
            parse(std::string("Keltrova.") + type + " crop { in => <-.f; " + params + " };"));
        crop = obj("crop");
        out = obj("crop.out");
    }
    std::vector<int64_t> dims_of(OMobj_id f) {
        int64_t* d = nullptr;
        int nd = 0;
        std::vector<int64_t> v;
        // The array is copied before ARRfree gives it back. A failed call leaves v empty, which
        // the size check in expect_box turns into a failure.
        if (FLDget_dims(f, &d, &nd) == 1 && d) v.assign(d, d + nd);
        ARRfree(d);
        return v;
    }
    // The output is the box lo .. hi of the input: dims, coordinates and both components.
    void expect_box(OMobj_id in, const std::vector<int>& lo, const std::vector<int>& hi) {
        const std::vector<int64_t> din = dims_of(in);
        const std::vector<int64_t> d = dims_of(out);
        ASSERT_EQ(d.size(), lo.size());
        for (size_t a = 0; a < d.size(); ++a) EXPECT_EQ(d[a], hi[a] - lo[a] + 1) << a;
        const std::vector<float> cin = coords_of(in), cout = coords_of(out);
        const std::vector<double> iin = node_values(in, 0), iout = node_values(out, 0);
        const std::vector<double> vin = node_values(in, 1), vout = node_values(out, 1);
        const int64_t n = nnodes_of(out);
        // Sizes are asserted before the loop indexes these vectors. Uniform and rectilinear
        // outputs must also yield three coordinates per node here, although they store only
        // corners or lines.
        ASSERT_EQ(static_cast<int64_t>(cout.size()), 3 * n);
        ASSERT_EQ(static_cast<int64_t>(iout.size()), n);
        ASSERT_EQ(static_cast<int64_t>(vout.size()), 2 * n);
        int64_t k = 0;
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x, ++k) {
                    // x runs fastest, then y, then z; k counts output nodes while s finds the same
                    // node in the input. With dims 5 x 4 x 6 and lo (1, 2, 0), k = 0 pairs with s
                    // = 1 + 5 * (2 + 4 * 0) = 11.
                    const int64_t s = x + din[0] * (y + din[1] * z);
                    for (int a = 0; a < 3; ++a) EXPECT_EQ(cout[3 * k + a], cin[3 * s + a]) << k;
                    EXPECT_EQ(iout[k], iin[s]) << k;
                    EXPECT_EQ(vout[2 * k], vin[2 * s]) << k;
                    EXPECT_EQ(vout[2 * k + 1], vin[2 * s + 1]) << k;
                }
        EXPECT_EQ(k, n);
        char label[64] = {};
        ASSERT_EQ(FLDget_node_data_label(out, 1, label, sizeof label), 1);
        EXPECT_STREQ(label, "v");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_EQ(ncomp_of(out), 0);
    }
    OMobj_id crop = OMnull_obj, out = OMnull_obj;
};

}  // namespace crop_test

using namespace crop_test;

TEST_F(Crop, EveryKindKeepsItsBox) {
    for (const CropCase& c : kCropKinds) {
        SCOPED_TRACE(c.type);
        const OMobj_id f = make(c.kind, crop_grid());
        // max is inclusive, so these bounds take the whole mesh of 120 nodes; the next box has 3 x
        // 2 x 5 = 30.
        build(c.type, "min = {0, 0, 0}; max = {4, 3, 5};");
        expect_box(f, {0, 0, 0}, {4, 3, 5});
        build(c.type, "min = {1, 2, 0}; max = {3, 3, 4};");
        expect_box(f, {1, 2, 0}, {3, 3, 4});
        int grid = -1;
        EXPECT_EQ(FLDget_grid_type(out, &grid), 1);
        EXPECT_EQ(grid, c.kind == CropKind::coords    ? FLD_GRID_STRUCT
                        : c.kind == CropKind::uniform ? FLD_GRID_UNIF
                                                      : FLD_GRID_RECT);
        char units[64] = {};
        ASSERT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
        EXPECT_STREQ(units, "mm");
    }
}

TEST_F(Crop, UniformCornersAndRectilinearLines) {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 11;
    uniform_field("f", g, {kCropIndex});
    build("DVcrop_unif", "min = {2, 0, 5}; max = {4, 10, 10};");
    EXPECT_EQ(dims_of(out), (std::vector<int64_t>{3, 11, 6}));
    float* p = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_points(out, &p, &size, OM_GET_ARRAY_RD), 1);
    // A uniform field stores just its low and high corner. They equal the box's indices because
    // this grid starts at 0 with a spacing of 1.
    EXPECT_EQ(std::vector<float>(p, p + size), (std::vector<float>{2, 0, 5, 4, 10, 10}));
    ARRfree(p);

    make(CropKind::rectilinear, crop_grid());
    build("DVcrop_rect", "min = {1, 2, 3}; max = {3, 3, 4};");
    // Three x lines, two y lines and two z lines make 3 + 2 + 2 = 7 points, or 21 floats, in that
    // axis order.
    ASSERT_EQ(FLDget_points(out, &p, &size, OM_GET_ARRAY_RD), 1);
    // x lines 1, 4, 9 shifted by the origin 1; y 2, 3; z 3, 4; each with the box's first corner
    // (2, 2, 3) on the other axes.
    EXPECT_EQ(std::vector<float>(p, p + size),
              (std::vector<float>{2, 2, 3, 5, 2, 3, 10, 2, 3, 2, 2, 3, 2, 3, 3, 2, 2, 3, 2, 2, 4}));
    ARRfree(p);
}

TEST_F(Crop, BoundsPastTheMeshAreBroughtBackWithAWarning) {
    const OMobj_id f = make(CropKind::uniform, crop_grid());
    // Capturing starts before build() because the module already runs while it is created.
    kt_test::Capture cap;
    build("DVcrop_unif", "min = {-5, 1, 0}; max = {1000, 3, 5};");
    EXPECT_EQ(reported(cap),
              "crop: invalid min value -5, 0 assumed\ncrop: invalid max value 1000, 4 assumed\n");
    expect_box(f, {0, 1, 0}, {4, 3, 5});
    // The parameters keep what was set.
    const kt::om::Params p(crop);
    const ArrBlock<const int> max = p.get_array<int>("max");
    ASSERT_EQ(max.size(), 3);
    EXPECT_EQ(max.get()[0], 1000);
}

TEST_F(Crop, RefusedBoxesLeaveTheOutputEmpty) {
    struct Case {
        const char* params;
        const char* message;
    };
    // Equal bounds are refused like reversed ones, so a box one node thick on an axis is no valid
    // crop. In the third case max is first brought back from 1000 to 4, and then 70 >= 4 refuses
    // the box; min gets no warning of its own.
    const Case cases[] = {
        {"min = {2, 0, 0}; max = {2, 3, 5};",
         "crop: invalid parameters: min >= max, crop is not performed\n"},
        {"min = {3, 0, 0}; max = {1, 3, 5};",
         "crop: invalid parameters: min >= max, crop is not performed\n"},
        {"min = {70, 0, 0}; max = {1000, 3, 5};",
         "crop: invalid max value 1000, 4 assumed\ncrop: invalid parameters: min >= max, crop "
         "is not performed\n"},
        {"min = {0, 0}; max = {4, 3, 5};",
         "crop: min and max need 3 values each, crop is not performed\n"},
    };
    for (const CropCase& k : kCropKinds) {
        make(k.kind, crop_grid());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.type) + ": " + c.params);
            // A good crop of 3 x 3 x 3 nodes comes first, so that expect_empty proves the refused
            // run cleared an earlier result. Changing the parameters of the living module then
            // runs it again.
            build(k.type, "min = {0, 0, 0}; max = {2, 2, 2};");
            ASSERT_EQ(nnodes_of(out), 27);
            kt_test::Capture cap;
            ASSERT_TRUE(parse(std::string("crop { ") + c.params + " };"));
            EXPECT_EQ(reported(cap), c.message);
            expect_empty();
        }
    }
}

TEST_F(Crop, TheOutputIsPlacedWhereTheInputIs) {
    const OMobj_id f = make(CropKind::uniform, crop_grid());
    ASSERT_TRUE(parse("f { xform { xlate = {0, 0, 7}; }; };"));
    build("DVcrop_unif", "min = {0, 0, 0}; max = {1, 1, 1};");
    float m[16], want[16];
    // The input's matrix is read back as the reference: the crop has to hand on the transform
    // itself.
    ASSERT_EQ(FLDget_xform(f, want), 1);
    ASSERT_EQ(FLDget_xform(out, m), 1);
    EXPECT_EQ(std::vector<float>(m, m + 16), std::vector<float>(want, want + 16));
}
