// File-access objects: the file object's stream, the offset objects and their chains, and the
// value and array readers of text, native binary and XDR files, with hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

class GenFile : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTgen_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_file.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = dir_ / name;
        kt_test::writeFile(p, bytes);
        return p;
    }
    void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    kt_test::TempDir dir_;
};

TEST_F(GenFile, Smoke) {
    const std::string f = write("a.txt", "1 2 3\n4 5 6\n");
    parse("GMOD.file_obj F { name = \"" + f + "\"; };");
    parse("GMOD.file_value V { &file => F; type = 3; columns = {1, 0, 1}; };");
    double d = 0;
    EXPECT_EQ(OMget_real_val(obj("V"), &d), 1);
    EXPECT_EQ(d, 1.0);
    int type = 13, n = 0;
    int* a = nullptr;
    ASSERT_EQ(OMget_array_sz(obj("V"), &type, &a, &n, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(n, 4);
    ARRfree(a);
}

}  // namespace
namespace {
TEST_F(GenFile, Probe) {
    const std::string f = write("a.txt", "1 2 3\n4 5 6\n");
    parse("GMOD.file_obj F { name = \"" + f + "\"; };");
    parse("GMOD.file_value V { &file => F; type = 3; columns = {1, 0, 1}; }; GMOD.file_skip_lines L { &file => F; nlines = 1; }; double x => V; int y => L;");
    std::string t;
    parse("GMOD.file_array A { &file => F; type = 3; columns = {1, 0, 1}; }; int arr[] => A; Tfile_obj B[] { group &file => F; int offset = 0; int type = 3; int ascii_binary = 0; int columns[] = {1}; };");
    double xv = -1; int xr = OMget_real_val(obj("x"), &xv); printf("x: %d %g\n", xr, xv);
    int kind=-5; printf("V dtype %d\n", OMget_data_type(obj("V"), &kind)); printf("kind %d\n", kind);
    OMparse_buffer(OMinst_obj, "$int V\n$int L\n$int x\n$int y\n$int A\n$int arr\n$int B\n", 0);
}
}
