// A clean runtime per test, a method by name that records its calls, and a pipe.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace start_test {

struct MethodCall {
    int mask;
    int x;  // the module's "x" (or "a") when the method ran, -1 when unset
};

inline std::vector<MethodCall>& calls() {
    static std::vector<MethodCall> list;
    return list;
}

// Registered as "test_upd".
inline int test_upd(OMobj_id module, int mask, int) {
    int x = -1;
    OMobj_id xo = OMfind_subobj(module, OMstr_to_name("x"), 1);
    if (OMis_null_obj(xo)) xo = OMfind_subobj(module, OMstr_to_name("a"), 1);
    OMget_int_val(xo, &x);
    calls().push_back({mask, x});
    return 1;
}

class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        EVtest_reset();
        OMstart_test_reset();
        OMclear_defines();
        calls().clear();
        ASSERT_EQ(OMadd_named_func(test_upd, "test_upd"), 1);
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMstart_test_reset();
        EVtest_reset();
        OMtest_reset();
        // Start-up moves the installation folder to the test's; give it back.
        OMinit_install_dirs_from_self();
    }

    // Texts reported since the last call (and forgets them); printed texts are left out.
    static std::vector<ErrRecord> reports() {
        std::vector<ErrRecord> out;
        for (ErrRecord& r : ERRcapture_stop())
            if (r.routine != "<stdout>" && r.routine != "<stderr>") out.push_back(std::move(r));
        ERRcapture_start();
        return out;
    }
    static std::string report_texts() {
        std::string out;
        for (const ErrRecord& r : reports()) out += r.routine + ": " + r.text + "\n";
        return out;
    }

    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 1); }
    static int ival(const char* path) {
        int v = -1;
        return OMget_int_val(obj(path), &v) == 1 ? v : -1;
    }
};

using Pipe = kt_test::Pipe;

}  // namespace start_test
