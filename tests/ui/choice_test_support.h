// What the tests of the choice controls share: the container and view definitions with the
// controls' own loaded into a fresh object tree, their methods registered, and small readers of
// int arrays and string values.
#pragma once

#include <QApplication>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "src/ui/ui_ctl_b_register.h"
#include "tests/ui/views_test_support.h"

namespace choice_test {

class ChoiceTest : public views_test::ViewsTest {
  protected:
    void SetUp() override {
        views_test::ViewsTest::SetUp();
        ASSERT_EQ(UIchoice_register(), 1);
        const char* dir = std::getenv("KT_SOURCE_V");
        const std::string file = std::string(dir ? dir : "v") + "/templ_ui_ctl_b.v";
        ASSERT_EQ(OMopen_file(OMtempl_obj, file.c_str(), 0), 1) << file;
    }

    // What was reported since a mark, one "routine: text" line each.
    static size_t report_mark() { return ERRcapture_peek().size(); }
    static std::string reports_since(size_t mark) {
        const std::vector<ErrRecord> all = ERRcapture_peek();
        std::string out;
        for (size_t i = mark; i < all.size(); ++i) out += all[i].routine + ": " + all[i].text + "\n";
        return out;
    }

    // The values of an int array; {-999} when it does not read as an array.
    static std::vector<int> ints_of(OMobj_id obj, const char* path) {
        const OMobj_id arr = OMfind_str_subobj(obj, path, 1);
        int n = 0;
        if (OMget_array_size(arr, &n) != 1) return {-999};
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            int v = -777;
            OMget_iarray_val(arr, i, &v);
            out.push_back(v);
        }
        return out;
    }
    static std::vector<std::string> strs_of(OMobj_id obj, const char* path) {
        const OMobj_id arr = OMfind_str_subobj(obj, path, 1);
        int n = 0;
        if (OMget_array_size(arr, &n) != 1) return {"<no array>"};
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            char* t = nullptr;
            if (OMget_str_array_val(arr, i, &t, 0) != 1 || !t) {
                out.push_back("<unset>");
            } else {
                out.push_back(t);
                std::free(t);
            }
        }
        return out;
    }
    // The "set" flags of items named prefix0, prefix1, ... (-1 for an unreadable one).
    static std::vector<int> sets_of(const std::string& prefix, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            int v = -1;
            OMget_int_val(OMfind_str_subobj(OMinst_obj, (prefix + std::to_string(i) + ".set").c_str(), 1), &v);
            out.push_back(v);
        }
        return out;
    }
    // V text of n command items named prefix0 ... with the given set flags and active flags
    // (-1: left unset).
    static std::string items(const std::string& prefix, const std::vector<int>& sets,
                             const std::vector<int>& actives = {}) {
        std::string v;
        for (size_t i = 0; i < sets.size(); ++i) {
            v += "UI.UIoption " + prefix + std::to_string(i) + " { label = \"" + prefix +
                 " " + std::to_string(i) + "\"; ";
            if (sets[i] >= 0) v += "set = " + std::to_string(sets[i]) + "; ";
            if (i < actives.size() && actives[i] >= 0)
                v += "active = " + std::to_string(actives[i]) + "; ";
            v += "};\n";
        }
        return v;
    }
    static std::string cmd_list(const std::string& prefix, int n) {
        std::string v = "cmdList => {";
        for (int i = 0; i < n; ++i) v += (i ? ", " : "") + std::string("<-.") + prefix + std::to_string(i);
        return v + "};";
    }
};

}  // namespace choice_test
