// The colour legend made from V text on a datamap as the program makes them, written as a
// picture file and read back: every pixel's colour survives, in the row order asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dmap/dmap.h"
#include "src/dv/dmap2image.h"
#include "src/dv/dv_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

constexpr const char* kLegend = R"(
DMAP.DefaultDatamap rainbow {
   DatamapValue[0] { v1 = 0.25; };
};
Keltrova.KTDmap2Image legend {
   &dmap => rainbow;
   width = 37;
   height = 10;
   Mode = 1;
   min = 0.0;
   max = 255.0;
};
)";

class ColourBarFile : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        kt_test::Capture cap;
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kLegend, 0), 1);
        ASSERT_EQ(cap.count(), 0u) << cap.text();
    }
    void TearDown() override {
        OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "legend", 0));
        OMuser_destroy_obj(OMfind_str_subobj(OMinst_obj, "rainbow", 0));
        OMtest_reset();
    }

    // The legend's image: width, height, and its pixels row after row (node row 0 first).
    std::vector<unsigned char> legend(int dims[2]) {
        const OMobj_id out = OMfind_str_subobj(OMinst_obj, "legend.out", 0);
        int64_t* d = nullptr;
        int ndim = 0;
        std::vector<unsigned char> px;
        if (FLDget_dims(out, &d, &ndim) == 1 && d && ndim == 2) {
            dims[0] = static_cast<int>(d[0]);
            dims[1] = static_cast<int>(d[1]);
        }
        ARRfree_f(d);
        unsigned char* p = nullptr;
        int type = DTYPE_BYTE;
        int64_t size = 0;
        if (FLDget_node_data(out, 0, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p)
            px.assign(p, p + size);
        ARRfree_f(p);
        return px;
    }

    kt_test::TempDir dir_;
};

TEST_F(ColourBarFile, EveryPixelSurvivesTheRoundTrip) {
    int dims[2] = {0, 0};
    const std::vector<unsigned char> px = legend(dims);
    ASSERT_EQ(dims[0], 39);
    ASSERT_EQ(dims[1], 10);
    ASSERT_EQ(px.size(), 4u * 39 * 10);
    for (const char* name : {"bar.png", "bar.bmp", "bar.ppm"}) {
        for (int flip : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (flip ? " flipped" : ""));
            const std::string file = dir_ / name;
            ASSERT_EQ(UTILwrite_image(dims, px.data(), file.c_str(), flip), 1);
            int got[2] = {0, 0};
            unsigned char* back = nullptr;
            ASSERT_EQ(UTILread_image(got, &back, file.c_str(), 0), 1);
            ASSERT_EQ(got[0], dims[0]);
            ASSERT_EQ(got[1], dims[1]);
            int wrong = 0;
            for (int y = 0; y < dims[1]; ++y) {
                const int src_row = flip ? dims[1] - 1 - y : y;
                for (int x = 0; x < dims[0]; ++x)
                    for (int c = 1; c < 4; ++c)  // the files keep no alpha
                        if (back[4 * (y * dims[0] + x) + c] != px[static_cast<size_t>(4 * (src_row * dims[0] + x) + c)])
                            ++wrong;
            }
            std::free(back);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The legend follows its datamap: a control point made opaque takes the checkerboard away from
// the colours it governs.
TEST_F(ColourBarFile, TheLegendFollowsItsDatamap) {
    int dims[2] = {0, 0};
    const std::vector<unsigned char> before = legend(dims);
    ASSERT_EQ(before.size(), 4u * 39 * 10);
    EXPECT_NEAR(before[0], 64, 1);  // alpha 0.25 at the low end
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "rainbow.DatamapValue[0].v1 = 1.0;", 0), 1);
    const std::vector<unsigned char> after = legend(dims);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], 255);
    // Opaque everywhere now: the checkerboard rows equal the plain ones.
    const size_t row = 4 * 39;
    EXPECT_EQ(std::vector<unsigned char>(after.begin(), after.begin() + row),
              std::vector<unsigned char>(after.end() - row, after.end()));
    EXPECT_NE(std::vector<unsigned char>(before.begin(), before.begin() + row),
              std::vector<unsigned char>(before.end() - row, before.end()));
}

}  // namespace
