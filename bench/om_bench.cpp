// Object manager: sub-object lookup by name, arrays handed out, value reads through
// connections.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om_expr.h"

namespace {

OMobj_id declare(OMobj_id parent, const char* type, const std::string& name,
                 const OMdecl& d = OMdecl()) {
    OMobj_id id = OMnull_obj;
    OMdeclare_obj(parent, type, OMstr_to_name(name.c_str()), d, &id);
    return id;
}

// Lookup cost must not grow with the number of siblings.
void BM_FindSubobj(benchmark::State& state) {
    OMtest_reset();
    OMobj_id g = declare(OMinst_obj, "group", "g");
    const int n = static_cast<int>(state.range(0));
    std::vector<OMobj_name> names;
    for (int i = 0; i < n; ++i) {
        std::string nm = "v" + std::to_string(i);
        declare(g, "int", nm);
        names.push_back(OMstr_to_name(nm.c_str()));
    }
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OMfind_subobj(g, names[k], 1));
        k = (k + 7919) % names.size();
    }
    OMtest_reset();
}
BENCHMARK(BM_FindSubobj)->Arg(10)->Arg(1000)->Arg(100000);

// A 10-million-element array is handed to a reader without a copy: the cost is independent of
// its size.
void BM_ReadArrayNoCopy(benchmark::State& state) {
    OMtest_reset();
    OMobj_id g = declare(OMinst_obj, "group", "g");
    OMdecl d;
    d.has_dims = true;
    d.dims = {nullptr};
    OMobj_id a = declare(g, "float", "values", d);
    const int64_t n = state.range(0);
    void* block = ARRalloc(nullptr, DTYPE_FLOAT, n, nullptr);
    OMset_array(a, DTYPE_FLOAT, block, n, OM_SET_ARRAY_FREE);
    for (auto _ : state) {
        int size = 0, type = 0;
        void* p = OMret_array_ptr(a, OM_GET_ARRAY_RD, &size, &type);
        benchmark::DoNotOptimize(p);
        ARRfree(p);
    }
    OMtest_reset();
}
BENCHMARK(BM_ReadArrayNoCopy)->Arg(1000)->Arg(10000000);

// Reading a value through a chain of three connections.
void BM_ReadThroughConnections(benchmark::State& state) {
    OMtest_reset();
    OMobj_id g = declare(OMinst_obj, "group", "g");
    OMobj_id src = declare(g, "int", "src");
    OMset_int_val(src, 3);
    OMobj_id prev = src;
    const char* names[] = {"a", "b", "c"};
    for (const char* nm : names) {
        OMobj_id x = declare(g, "int", nm);
        OMset_obj_val(x, prev, 0);
        prev = x;
    }
    for (auto _ : state) {
        int v = 0;
        OMget_int_val(prev, &v);
        benchmark::DoNotOptimize(v);
    }
    OMtest_reset();
}
BENCHMARK(BM_ReadThroughConnections);

}  // namespace
