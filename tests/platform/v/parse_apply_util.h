// A fresh object tree per test, with the reports of the parser captured, and short readers of
// values by path.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/v/v.h"

namespace parse_test {

// Gives each test an emptied object tree, no defines and a running error capture, and reads
// results back by path. Texts are parsed through build, which drains the capture through reports;
// that stops the capture and starts it again, so each message is handed out once. The value
// readers return nullopt or an empty list when a read fails, which leaves the test to decide
// whether that is an error.
class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_defines();
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMclear_defines();
        OMtest_reset();
    }

    // Parses and expects no report at all.
    void build(const std::string& text, OMobj_id ctx = OMinst_obj) {
        // A failed ASSERT returns from this helper only; the calling test still runs on.
        ASSERT_EQ(OMparse_buffer(ctx, text.c_str(), 0), 1) << text;
        // Reports pending from before the call count too, so a test that expects some must take
        // them with reports() first.
        ASSERT_EQ(reports(), std::vector<std::string>{}) << text;
    }

    // Texts reported since the last call (and forgets them).
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) {
            // Standard output is set aside in printed_, because the restarted capture no longer
            // holds it; "<stderr>" records are dropped.
            if (r.routine == "<stdout>") {
                printed_ += r.text;
            } else if (r.routine != "<stderr>") {
                out.push_back(r.text);
            }
        }
        ERRcapture_start();
        return out;
    }
    // What ERRprint wrote to standard output so far.
    std::string printed() {
        // Moves pending output into printed_; any reports pending at this moment are discarded.
        reports();
        return printed_;
    }

    static OMobj_id obj(const char* path, OMobj_id from = OMinst_obj) {
        return OMfind_str_subobj(from, path, 1);
    }
    static bool exists(const char* path, OMobj_id from = OMinst_obj) {
        return !OMis_null_obj(obj(path, from));
    }
    static std::optional<int> ival(const char* path, OMobj_id from = OMinst_obj) {
        int v = 0;
        if (OMget_int_val(obj(path, from), &v) != 1) return std::nullopt;
        return v;
    }
    static std::optional<double> rval(const char* path, OMobj_id from = OMinst_obj) {
        double v = 0;
        if (OMget_real_val(obj(path, from), &v) != 1) return std::nullopt;
        return v;
    }
    static std::optional<std::string> sval(const char* path, OMobj_id from = OMinst_obj) {
        char* text = nullptr;
        if (OMget_str_val(obj(path, from), &text, 0) != 1) return std::nullopt;
        // A null text from a successful read becomes "", so nullopt means that the read failed.
        std::string out = text ? text : "";
        std::free(text);
        return out;
    }
    static std::vector<int> ivals(const char* path, OMobj_id from = OMinst_obj) {
        int type = DTYPE_INT;
        int* p = nullptr;
        int n = 0;
        std::vector<int> out;
        // The elements are copied before the array is released with ARRfree. An empty result can
        // mean a failed read or no elements.
        if (OMget_array_sz(obj(path, from), &type, &p, &n, OM_GET_ARRAY_RD) == 1 && p) {
            out.assign(p, p + n);
            ARRfree(p);
        }
        return out;
    }
    // The objects a reference list refers to, by name.
    static std::vector<std::string> refs(const char* path, OMobj_id from = OMinst_obj) {
        std::vector<std::string> out;
        OMobj_id list = obj(path, from);
        int n = 0;
        if (OMget_num_refs(list, &n) != 1) return out;
        for (int i = 0; i < n; ++i) {
            OMobj_id t = OMnull_obj;
            OMget_array_ref(list, i, &t);
            out.push_back(OMis_null_obj(t) ? "null" : OMret_obj_name(t));
        }
        return out;
    }

  private:
    std::string printed_;
};

}  // namespace parse_test
