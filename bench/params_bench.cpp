// A module's parameter reads through kt::om::Params against the object-manager calls it stands
// for: the view is meant to cost nothing beyond them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om_expr.h"
#include "platform/om/params.h"

namespace {

// With `array` set, the object gets one dimension with a null size expression, so its length comes
// from the later OMset_array call.
OMobj_id declare(OMobj_id parent, const char* type, const char* name, bool array = false) {
    OMdecl d;
    if (array) {
        d.has_dims = true;
        d.dims = {nullptr};
    }
    OMobj_id id = OMnull_obj;
    OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id);
    return id;
}

// An isosurface-like module: a component, a level, a file name and an index list, with a few
// dozen other values beside them.
OMobj_id make_module() {
    OMtest_reset();
    OMobj_id m = declare(OMinst_obj, "group", "mod");
    // These siblings put the four parameters in a group of 44 members, so each lookup by name has
    // others to pass over.
    for (int i = 0; i < 40; ++i) declare(m, "int", ("other" + std::to_string(i)).c_str());
    OMset_int_val(declare(m, "int", "component"), 2);
    OMset_real_val(declare(m, "double", "level"), 0.5);
    OMset_str_val(declare(m, "string", "filename"), "/data/volume.fld");
    int cells[] = {0, 1, 2, 3};
    // The values must be copied, since `cells` is a local array that is gone once this function
    // returns.
    OMset_array(declare(m, "int", "cell_data", true), DTYPE_INT, cells, 4, OM_SET_ARRAY_COPY);
    return m;
}

// The baseline: the same four reads and fallbacks as BM_ParamReadsThroughParams. A change to one
// loop belongs in the other too, or the times no longer compare.
void BM_ParamReadsDirect(benchmark::State& state) {
    const OMobj_id m = make_module();
    for (auto _ : state) {
        int comp = 0;
        if (OMget_name_int_val(m, OMstr_to_name("component"), &comp) != 1) comp = 0;
        double level = 0;
        if (OMget_name_real_val(m, OMstr_to_name("level"), &level) != 1) level = 0;
        char* text = nullptr;
        std::string file;
        if (OMget_name_str_val(m, OMstr_to_name("filename"), &text, 0) == 1 && text) file = text;
        // Runs even when the read failed, as free accepts null; `file` already holds its own copy
        // of the text.
        std::free(text);
        int type = DTYPE_INT;
        int* cells = nullptr;
        int n = 0;
        OMget_array_sz(OMfind_subobj(m, OMstr_to_name("cell_data"), 1), &type, &cells, &n,
                       OM_GET_ARRAY_RD);
        // The sum takes in all four reads, so none can be optimised away: 2 + 0.5 + 16 characters
        // + 4 cells = 22.5.
        benchmark::DoNotOptimize(comp + level + static_cast<double>(file.size()) + n);
        if (cells) ARRfree(cells);
    }
    OMtest_reset();
}
BENCHMARK(BM_ParamReadsDirect);

void BM_ParamReadsThroughParams(benchmark::State& state) {
    const OMobj_id m = make_module();
    for (auto _ : state) {
        // Built inside the loop, so that the cost of making the view is timed along with its
        // reads.
        const kt::om::Params p(m);
        const int comp = p.get("component", 0);
        const double level = p.get("level", 0.0);
        const std::string file = p.get_string("filename").value_or("");
        const ArrBlock<const int> cells = p.get_array<int>("cell_data");
        benchmark::DoNotOptimize(comp + level + static_cast<double>(file.size()) +
                                 static_cast<double>(cells.size()));
    }
    OMtest_reset();
}
BENCHMARK(BM_ParamReadsThroughParams);

}  // namespace
