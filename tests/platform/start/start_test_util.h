// A clean runtime per test, a method by name that records its calls, and a pipe.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/start/start.h"
#include "platform/v/v.h"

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

struct Pipe {
    int rd = -1, wr = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            rd = fds[0];
            wr = fds[1];
        }
    }
    ~Pipe() {
        close_rd();
        close_wr();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_rd() {
        if (rd >= 0) close(rd);
        rd = -1;
    }
    void close_wr() {
        if (wr >= 0) close(wr);
        wr = -1;
    }
    bool write_all(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(wr, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::string read_all() {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

}  // namespace start_test
