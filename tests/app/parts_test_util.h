// The application's small parts (process control, recent files, error display) on the shipped
// definitions of their types, with their methods registered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/params.h"
#include "src/app/app_methods.h"
#include "tests/app/app_test_util.h"
#include "tests/support/v_defs.h"

namespace app_test {

class PartsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "Keltrova_parts.v"}));
        ASSERT_EQ(KTshell_parts_register(), 1);
    }
    void TearDown() override {
        // Their removal methods end the programs they started.
        kt_test::destroyInstances();
        OMstatus_test_reset();
        AppTest::TearDown();
    }

    // An instance of the type in the instance root.
    OMobj_id make(const char* type, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj,
                                 (std::string("Keltrova.") + type + " " + name + ";").c_str(), 0),
                  1);
        return inst(name);
    }
    // Sets values in one operation: their methods run once, at its end.
    template <typename Fn>
    static void in_one_op(Fn fn) {
        OMbegin_op();
        fn();
        OMend_op();
    }
    static std::vector<std::string> strings(OMobj_id obj, const char* name) {
        const kt::om::Params p(obj);
        std::vector<std::string> out;
        for (int64_t i = 0; i < p.array_size(name); ++i)
            out.push_back(p.get_string(name, i).value_or("<unset>"));
        return out;
    }
    static std::vector<int> ints(OMobj_id obj, const char* name) {
        ArrBlock<const int> a = kt::om::Params(obj).get_array<int>(name);
        return std::vector<int>(a.begin(), a.end());
    }
};

}  // namespace app_test
