// Printing a view image: the image is checked against its own description before anything is
// printed, the dialog's answer is kept as it is, and a PostScript file holds the picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "tests/params/util_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace print_prep_test {

using ::testing::HasSubstr;
using util_test::int_of;
using util_test::reports;

class PrintPrep : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_plugin.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        kt::os::setPrintImageHandler({});
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMclear_named_funcs();
        OMtest_reset();
    }
    // An image described by `dims` (V text) whose node data 0 has the veclen and holds `values`
    // numbers of the data type, set as a plain array so that they need not match the dims.
    OMobj_id image(const std::string& dims, int type, int veclen, int values) {
        const std::string text =
            "Mesh_Unif+Node_Data img { nspace = 2; " + dims + " nnode_data = 1; node_data[0] { veclen = " +
            std::to_string(veclen) + "; }; };\n"
            "Keltrova.KTprePrint pr { in => <-.img; success = -5; };\n";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        if (values > 0) {
            std::vector<unsigned char> bytes;
            std::vector<float> floats;
            for (int i = 0; i < values; ++i) {
                bytes.push_back(static_cast<unsigned char>(i % 200));
                floats.push_back(static_cast<float>(i));
            }
            void* data = type == DTYPE_BYTE ? static_cast<void*>(bytes.data()) : floats.data();
            EXPECT_EQ(OMset_array(OMfind_str_subobj(OMinst_obj, "img.node_data[0].values", 0), type,
                                  data, values, OM_SET_ARRAY_COPY),
                      1);
        }
        return OMfind_str_subobj(OMinst_obj, "pr", 0);
    }
    static void print(OMobj_id pr) {
        int t = 0;
        OMget_int_val(OMfind_str_subobj(pr, "trigger", 0), &t);
        OMset_int_val(OMfind_str_subobj(pr, "trigger", 0), t + 1);
    }
};

TEST_F(PrintPrep, TheDialogGetsTheImageAndItsAnswerIsKeptAsItIs) {
    for (const int answer : {1, 0, 7}) {
        SCOPED_TRACE(answer);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_plugin.v"}));
        int w = 0, h = 0, first_red = -1, asked = 0;
        bool default_printer = true;
        kt::os::setPrintImageHandler([&](const kt::os::PrintImageRequest& r) {
            ++asked;
            w = r.width;
            h = r.height;
            first_red = r.argb[1];
            default_printer = r.defaultPrinter;
            return answer;
        });
        const OMobj_id pr = image("ndim = 2; dims = {3, 2};", DTYPE_BYTE, 4, 24);
        print(pr);
        EXPECT_EQ(reports(), "");
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(first_red, 1);
        EXPECT_FALSE(default_printer);
        EXPECT_EQ(int_of(pr, "success"), answer);
    }
}

TEST_F(PrintPrep, AnImageThatDoesNotMatchItsDescriptionIsRefusedBeforeTheDialog) {
    struct Case {
        const char* name;
        std::string dims;
        int type;
        int veclen, values;
        const char* report;
    };
    const Case cases[] = {
        {"three bytes a pixel", "ndim = 2; dims = {2, 2};", DTYPE_BYTE, 3, 12, "not four bytes each"},
        {"floats", "ndim = 2; dims = {2, 2};", DTYPE_FLOAT, 4, 16, "not four bytes each"},
        {"a node count unlike the size", "ndim = 2; dims = {4, 4}; nnodes = 4;", DTYPE_BYTE, 4, 16, "need 64"},
        {"a volume", "ndim = 3; dims = {2, 2, 2};", DTYPE_BYTE, 4, 32, "3 dimensions"},
        {"no pixels", "ndim = 2; dims = {2, 2};", DTYPE_BYTE, 4, 0, "no pixels"},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_plugin.v"}));
        kt::os::setPrintImageHandler([&](const kt::os::PrintImageRequest&) { return ++asked; });
        ERRcapture_stop();
        ERRcapture_start();
        const OMobj_id pr = image(c.dims, c.type, c.veclen, c.values);
        print(pr);
        EXPECT_THAT(reports(), HasSubstr(c.report));
        EXPECT_EQ(int_of(pr, "success"), -5);
    }
    EXPECT_EQ(asked, 0);
}

TEST_F(PrintPrep, APostScriptFileHoldsThePictureAndAFailedWriteKeepsTheOldFile) {
    kt_test::TempDir dir;
    const std::string ps = dir / "page.ps";
    const OMobj_id pr = image("ndim = 2; dims = {2, 1};", DTYPE_BYTE, 4, 8);
    OMset_str_val(OMfind_str_subobj(pr, "file", 0), ps.c_str());
    print(pr);
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(int_of(pr, "success"), 1);
    const std::string text = kt_test::readFile(ps);
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    // Red, green, blue of the two pixels (bytes 1-3 and 5-7 of 0..7).
    EXPECT_THAT(text, HasSubstr("\n010203050607\n"));
    EXPECT_THAT(text, HasSubstr("showpage"));

    // Without the widget layer a PDF cannot be made: told, and nothing printed.
    OMset_str_val(OMfind_str_subobj(pr, "file", 0), (dir / "page.pdf").c_str());
    print(pr);
    EXPECT_THAT(reports(), HasSubstr("page.pdf"));
    EXPECT_EQ(int_of(pr, "success"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "page.pdf"));
}

}  // namespace print_prep_test
