// A fresh object tree per test with the graphics-display definitions loaded, reports captured,
// and short helpers for building objects and reading them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/v_defs.h"

namespace gd_test {

class GdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMtest_reset();
    }

    // Parses under the instance root and expects no report.
    void build(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        ASSERT_EQ(reports(), std::vector<std::string>{}) << text;
    }

    // Texts reported since the last call.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) out.push_back(r.routine + ": " + r.text);
        ERRcapture_start();
        return out;
    }

    static OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 1); }

    static int seq(const char* path) { return OMget_obj_seq(obj(path), OMnull_obj, 3); }
};

}  // namespace gd_test
