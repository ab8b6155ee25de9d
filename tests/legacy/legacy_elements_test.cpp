// Legacy modules of a small library, registered and run as object-manager elements: changing
// a sub-object runs the compute procedure, the command interpreter runs a script over them, and
// the user-interface macros written for them are read back by the V parser into panels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/legacy/ac_elems.h"
#include "src/legacy/ac_ui.h"
#include "src/legacy/cli.h"
#include "tests/legacy/test_modules.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using legacy_test::trace;

// The library's modules, registered once per process (the registry keeps them for its life).
void register_library() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_EQ(ACinit_types(), 1);
    ZIVregister_module(&legacy_test::library_desc);
}

class LegacyElements : public testing::Test {
  protected:
    void SetUp() override {
        register_library();
        trace() = legacy_test::Trace{};
    }
    void TearDown() override { kt_test::destroyInstances(); }

    static OMobj_id sub(OMobj_id elem, const char* name) {
        return OMfind_str_subobj(elem, name, 0);
    }
    static double real(OMobj_id o) {
        double d = -1;
        OMget_real_val(o, &d);
        return d;
    }
    static int integer(OMobj_id o) {
        int v = -999;
        OMget_int_val(o, &v);
        return v;
    }
};

TEST_F(LegacyElements, AnElementHasOneSubObjectPerPortAndParameterWithTheirValues) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    ASSERT_FALSE(OMis_null_obj(elem));
    EXPECT_STREQ(OMret_obj_name(elem), "scale_value") << "blanks become '_'";
    EXPECT_EQ(real(sub(elem, "factor")), 2.0);
    EXPECT_EQ(real(sub(elem, "factor_min")), 0.0);
    EXPECT_EQ(real(sub(elem, "factor_max")), 10.0);
    EXPECT_EQ(integer(sub(elem, "offset_min")), -100);
    EXPECT_EQ(integer(sub(elem, "mode")), 0) << "a choice is its position on the object";
    EXPECT_TRUE(OMis_null_obj(sub(elem, "mode_min"))) << "only numbers have bounds";
    EXPECT_FALSE(OMis_null_obj(sub(elem, "in")));
    EXPECT_FALSE(OMis_null_obj(sub(elem, "out")));
}

TEST_F(LegacyElements, ChangingAParameterRunsComputeAndWritesTheOutput) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    ASSERT_EQ(OMset_int_val(sub(elem, "in"), 3), 1);
    OMrun_pending_notifies();
    trace().calls.clear();
    ASSERT_EQ(OMset_real_val(sub(elem, "factor"), 4.0), 1);
    OMrun_pending_notifies();
    ASSERT_FALSE(trace().calls.empty()) << "the change ran the module";
    EXPECT_EQ(trace().last_factor, 4.0f);
    EXPECT_EQ(trace().factor_changed, 1);
    EXPECT_EQ(trace().in_changed, 0) << "the input did not change since the last run";
    EXPECT_EQ(real(sub(elem, "out")), 12.0);

    // A choice reaches the procedure as its text.
    ASSERT_EQ(OMset_int_val(sub(elem, "offset"), 1), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "mode"), 1), 1);
    OMrun_pending_notifies();
    EXPECT_EQ(trace().last_mode, "multiply");
    EXPECT_EQ(real(sub(elem, "out")), 16.0);

    // An output marked unchanged keeps its old value.
    ASSERT_EQ(OMset_int_val(sub(elem, "enabled"), 0), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "in"), 10), 1);
    OMrun_pending_notifies();
    EXPECT_EQ(trace().last_in, 10);
    EXPECT_EQ(real(sub(elem, "out")), 16.0);
}

TEST_F(LegacyElements, ProceduresKeepTheirPrivateDataPerModuleAndRunAtInstanceAndRemoval) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::counter_desc, nullptr);
    OMrun_pending_notifies();
    ASSERT_FALSE(trace().calls.empty());
    EXPECT_EQ(trace().calls.front(), "counter init");
    OMset_int_val(sub(elem, "step"), 5);
    OMrun_pending_notifies();
    const int after_one = integer(sub(elem, "count"));
    OMset_int_val(sub(elem, "step"), 2);
    OMrun_pending_notifies();
    EXPECT_EQ(integer(sub(elem, "count")), after_one + 2) << "the total lives in the instance data";
    OMset_int_val(sub(elem, "step"), 50);
    OMrun_pending_notifies();
    EXPECT_EQ(integer(sub(elem, "step")), 50) << "the object keeps what was written";
    ASSERT_EQ(OMuser_destroy_obj(elem), 1);
    EXPECT_EQ(trace().calls.back(), "counter destroy");
}

}  // namespace
