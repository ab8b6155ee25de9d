// Printing a view image: the image is checked against its own description before anything is
// printed, the dialog's answer is kept as it is, and a PostScript file holds the picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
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

    // Into a folder that is not there: told, naming the file; the old page stays.
    OMset_str_val(OMfind_str_subobj(pr, "file", 0), (dir / "no/page.ps").c_str());
    print(pr);
    EXPECT_THAT(reports(), HasSubstr("no/page.ps"));
    EXPECT_EQ(int_of(pr, "success"), 0);
    EXPECT_EQ(kt_test::readFile(ps), text);
}

// A PDF page is made without the widget layer, so without a display: what a viewer of it sees
// is the picture, centred on the page; a file that cannot be written is told and the old one
// stays.
TEST_F(PrintPrep, APdfFileIsWrittenWithoutWindowsAndShowsThePicture) {
    kt_test::TempDir dir;
    const std::string pdf = dir / "page.pdf";
    const OMobj_id pr = image("ndim = 2; dims = {2, 1};", DTYPE_BYTE, 4, 0);
    // Alpha, red, green, blue: a red pixel on the left, a blue one on the right.
    const unsigned char argb[8] = {255, 255, 0, 0, 255, 0, 0, 255};
    ASSERT_EQ(OMset_array(OMfind_str_subobj(OMinst_obj, "img.node_data[0].values", 0), DTYPE_BYTE,
                          const_cast<unsigned char*>(argb), 8, OM_SET_ARRAY_COPY),
              1);
    OMset_str_val(OMfind_str_subobj(pr, "file", 0), pdf.c_str());
    print(pr);
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(int_of(pr, "success"), 1);
    const std::string text = kt_test::readFile(pdf);
    EXPECT_EQ(text.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_THAT(text, HasSubstr("/Width 2 /Height 1"));
    EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
    // Every object is where the cross-reference table says.
    const size_t table = text.find("\nxref\n0 7\n");
    ASSERT_NE(table, std::string::npos);
    for (int k = 1; k <= 6; ++k) {
        const size_t at = std::stoul(text.substr(table + 11 + 20 * static_cast<size_t>(k), 10));
        const std::string head = std::to_string(k) + " 0 obj\n";
        EXPECT_EQ(text.compare(at, head.size(), head), 0) << k;
    }

    if (std::system("gs --version >/dev/null 2>&1") == 0) {
        // A4 at 36 dots an inch: 298 x 421 dots, the picture 262 x 131 in the middle.
        const std::string ppm = dir / "page.ppm";
        const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -r36 -sDEVICE=ppmraw -sOutputFile='" +
                               ppm + "' '" + pdf + "' >'" + std::string(dir / "gs.log") + "' 2>&1";
        ASSERT_EQ(std::system(gs.c_str()), 0) << kt_test::readFile(dir / "gs.log");
        const std::string page = kt_test::readFile(ppm);
        // "P6", the width, the height and the largest value, with comment lines between.
        std::istringstream head(page);
        std::vector<std::string> words;
        for (std::string line; words.size() < 4 && std::getline(head, line);) {
            if (line.rfind('#', 0) == 0) continue;
            std::istringstream in(line);
            for (std::string w; in >> w;) words.push_back(w);
        }
        ASSERT_EQ(words.size(), 4u) << page.substr(0, 80);
        ASSERT_EQ(words[0], "P6");
        const int w = std::stoi(words[1]), h = std::stoi(words[2]);
        ASSERT_EQ(w, 298);
        ASSERT_EQ(h, 421);
        const size_t pixels = static_cast<size_t>(head.tellg());
        const auto rgb = [&](int x, int y) {
            const size_t at = pixels + 3 * (static_cast<size_t>(y) * w + x);
            return std::vector<int>{static_cast<unsigned char>(page[at]),
                                    static_cast<unsigned char>(page[at + 1]),
                                    static_cast<unsigned char>(page[at + 2])};
        };
        EXPECT_EQ(rgb(80, 210), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(rgb(218, 210), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(rgb(149, 60), (std::vector<int>{255, 255, 255}));
        EXPECT_EQ(rgb(149, 360), (std::vector<int>{255, 255, 255}));
    }

    // Into a folder that is not there: told, naming the file; the old page stays.
    ERRcapture_stop();
    ERRcapture_start();
    OMset_str_val(OMfind_str_subobj(pr, "file", 0), (dir / "no/page.pdf").c_str());
    print(pr);
    EXPECT_THAT(reports(), HasSubstr("no/page.pdf"));
    EXPECT_EQ(int_of(pr, "success"), 0);
    EXPECT_EQ(kt_test::readFile(pdf), text);
}

}  // namespace print_prep_test
