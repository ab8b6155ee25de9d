// The example network of the file-access objects and the loop (examples/gen_file_loop.v) run
// on its shipped data: what it prints headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gen/gen_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Loads the object definitions after registration, parses the example with its data paths
// rewritten, and compares the captured output with a fixed list, so both wording and order count.
TEST(GenExample, FileLoopPrintsTheTableRowByRow) {
    OMtest_reset();
    EVtest_reset();
    ASSERT_EQ(KTgen_register(), 1);
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_file.v", "vis_gen_loop.v"}));
    const char* v = std::getenv("KT_SOURCE_V");
    const std::string root = std::string(v ? v : "v") + "/..";
    std::string text = kt_test::readFile(root + "/examples/gen_file_loop.v");
    ASSERT_FALSE(text.empty());
    // The match starts at the quote, so at + 1 keeps it and 13 is the length of examples/data. The
    // loop ends because root then stands between the quote and examples, and that spot no longer
    // matches.
    for (size_t at; (at = text.find("\"examples/data/")) != std::string::npos;)
        text.replace(at + 1, 13, root + "/examples/data");
    std::vector<std::string> printed;
    {
        kt_test::Capture cap;
        OMparse_buffer(OMinst_obj, text.c_str(), 0);
        OMrun_pending_notifies();
        for (const ErrRecord& r : cap.records()) {
            EXPECT_EQ(r.routine, "<stdout>") << r.text;
            printed.push_back(r.text);
        }
    }
    // After the two whole arrays come six triples: the row number, a second number and the
    // matching entry of the second array, for example 3, 1.5, 295.
    const std::vector<std::string> want = {
        "{0.5,1,1.5,2,2.5,3}\n", "{291.5,292.25,293.75,295,296.5,297.25}\n",
        "0\n", "0\n",   "291.5\n",  "1\n", "0.5\n", "292.25\n", "2\n", "1\n", "293.75\n",
        "3\n", "1.5\n", "295\n",    "4\n", "2\n",   "296.5\n",  "5\n", "2.5\n", "297.25\n",
    };
    EXPECT_EQ(printed, want);
    kt_test::destroyInstances();
    OMrun_pending_notifies();
    EVtest_reset();
    OMtest_reset();
}

}  // namespace
