// A small network in the shape every visualisation module has: a source value, a module whose
// update method reads its input and parameters by name and fills its output, and a consumer
// connected to that output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

int g_scale_runs = 0;
int g_sink_runs = 0;
double g_sink_sum = 0;

// out.values = in.values * factor (+ offsets[i] when the array parameter has entries).
int MODscale_update(OMobj_id mod, int mask, int seq) {
    ++g_scale_runs;
    OMobj_id in = OMfind_subobj(mod, OMstr_to_name("in"), 1);
    OMobj_id out = OMfind_subobj(mod, OMstr_to_name("out"), 0);
    double factor = 1.0;
    if (OMget_name_real_val(mod, OMstr_to_name("factor"), &factor) != 1)
        factor = 2.0;  // the module's default
    int noff = 0, type = 0;
    auto* offsets = static_cast<float*>(
        OMret_name_array_ptr(mod, OMstr_to_name("offsets"), OM_GET_ARRAY_RD, &noff, &type));
    int n = 0;
    int vtype = DTYPE_FLOAT;
    float* values = nullptr;
    int r = OMget_array_sz(OMfind_subobj(in, OMstr_to_name("values"), 1), &vtype, &values, &n,
                           OM_GET_ARRAY_RD);
    if (r != 1) {
        if (offsets)
            ARRfree(offsets);
        ERRerror("scale", 0, ERR_ERROR, "cannot get node data");
        return 0;
    }
    auto* result = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, n, nullptr));
    for (int i = 0; i < n; ++i)
        result[i] = static_cast<float>(values[i] * factor) + (i < noff ? offsets[i] : 0.0f);
    ARRfree(values);
    if (offsets)
        ARRfree(offsets);
    OMset_name_int_val(out, OMstr_to_name("nvalues"), n);
    OMset_name_array(out, OMstr_to_name("values"), DTYPE_FLOAT, result, n, OM_SET_ARRAY_FREE);
    return 1;
}

int MODsink_update(OMobj_id mod, int mask, int seq) {
    ++g_sink_runs;
    int n = 0, type = DTYPE_FLOAT;
    float* v = nullptr;
    g_sink_sum = 0;
    if (OMget_array_sz(OMfind_str_subobj(mod, "in.values", 1), &type, &v, &n, OM_GET_ARRAY_RD) ==
        1) {
        for (int i = 0; i < n; ++i)
            g_sink_sum += v[i];
        ARRfree(v);
    }
    return 1;
}

const char* kDefs = R"(
group Data { int nvalues; float values[nvalues]; };
group Scale {
    Data+req+notify &in;
    double+notify factor;
    float+notify offsets[];
    Data out;
    omethod upd = "MODscale_update";
};
group Sink {
    Data+req+notify &in;
    omethod upd = "MODsink_update";
};
)";

class ModuleFrame : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        g_scale_runs = g_sink_runs = 0;
        OMadd_named_func(&MODscale_update, "MODscale_update");
        OMadd_named_func(&MODsink_update, "MODsink_update");
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kDefs, 0), 1);
    }
    void TearDown() override { OMtest_reset(); }
    OMobj_id obj(const char* p) { return OMfind_str_subobj(OMinst_obj, p, 0); }
    // Connecting the inputs runs both once; the module finds no data yet and says so.
    void build() {
        kt_test::Capture cap;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "Data src; Scale scale { in => <-.src; }; "
                                 "Sink sink { in => <-.scale.out; };",
                                 0),
                  1);
        EXPECT_EQ(g_scale_runs, 1);
        EXPECT_NE(cap.text().find("cannot get node data"), std::string::npos);
        g_scale_runs = g_sink_runs = 0;
    }
    void set_source(std::vector<float> v) {
        OMpush_ctx(OMinst_obj, 0, 0, 0);
        OMset_int_val(obj("src.nvalues"), static_cast<int>(v.size()));
        OMset_array(obj("src.values"), DTYPE_FLOAT, v.data(), static_cast<int64_t>(v.size()),
                    OM_SET_ARRAY_COPY);
        OMpop_ctx(OMinst_obj);
    }
};

TEST_F(ModuleFrame, SourceModuleAndConsumer) {
    build();
    set_source({1, 2, 3});
    // One grouped change of the source: the module runs once with the default factor, and the
    // consumer once after it, seeing its output.
    EXPECT_EQ(g_scale_runs, 1);
    EXPECT_EQ(g_sink_runs, 1);
    EXPECT_DOUBLE_EQ(g_sink_sum, 12.0);

    // A parameter change: one run each.
    OMset_real_val(obj("scale.factor"), 10.0);
    EXPECT_EQ(g_scale_runs, 2);
    EXPECT_EQ(g_sink_runs, 2);
    EXPECT_DOUBLE_EQ(g_sink_sum, 60.0);

    // An empty array parameter is no array; entries apply.
    OMset_array(obj("scale.offsets"), DTYPE_FLOAT, nullptr, 0, OM_SET_ARRAY_COPY);
    EXPECT_DOUBLE_EQ(g_sink_sum, 60.0);
    float off[2] = {100, 200};
    OMset_array(obj("scale.offsets"), DTYPE_FLOAT, off, 2, OM_SET_ARRAY_COPY);
    EXPECT_DOUBLE_EQ(g_sink_sum, 360.0);

    // The source and a parameter in one bracket: still one run each.
    int before_scale = g_scale_runs, before_sink = g_sink_runs;
    OMpush_ctx(OMinst_obj, 4, 0, 0);
    set_source({1, 1});
    OMset_real_val(obj("scale.factor"), 1.0);
    OMpop_ctx(OMinst_obj);
    EXPECT_EQ(g_scale_runs - before_scale, 1);
    EXPECT_EQ(g_sink_runs - before_sink, 1);
    EXPECT_DOUBLE_EQ(g_sink_sum, 302.0);
}

TEST_F(ModuleFrame, RequiredInputHoldsTheModuleBack) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Data src; Scale scale;", 0), 1);
    EXPECT_EQ(g_scale_runs, 0) << "no input connected";
    OMset_real_val(obj("scale.factor"), 3.0);
    EXPECT_EQ(g_scale_runs, 0);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "src.nvalues = 1; src.values = {2}; scale.in => src;", 0),
              1);
    EXPECT_EQ(g_scale_runs, 1);
}

TEST_F(ModuleFrame, FailingModuleLeavesTheNetworkRunning) {
    build();
    set_source({1, 2});
    kt_test::Capture cap;
    // The source loses its values: the module reports and returns 0; the consumer's input did
    // not change, so it does not run; the next good change runs both again.
    int sink_before = g_sink_runs;
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "src.values = ;", 0), 1);
    EXPECT_NE(cap.text().find("cannot get node data"), std::string::npos);
    EXPECT_EQ(g_sink_runs, sink_before);
    set_source({5});
    EXPECT_EQ(g_sink_runs, sink_before + 1);
    EXPECT_DOUBLE_EQ(g_sink_sum, 10.0);
}

}  // namespace
