#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/palette/pal_internal.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Test hook: allocations from this one on fail (0: off); counts down to it.
int g_pal_fail_from = 0;
int g_pal_alloc_count = 0;

bool pal_injected_failure() {
    if (g_pal_fail_from <= 0) return false;
    return ++g_pal_alloc_count >= g_pal_fail_from;
}

void* try_calloc(size_t size) {
    return pal_injected_failure() ? nullptr : std::calloc(1, size);
}

void* try_realloc(void* p, size_t size) {
    return pal_injected_failure() ? nullptr : std::realloc(p, size);
}

}  // namespace

void PALtest_fail_allocs_from(int n) {
    g_pal_fail_from = n;
    g_pal_alloc_count = 0;
}

namespace pal_detail {

void* zalloc(size_t size, const char* what) {
    for (;;) {
        if (void* p = try_calloc(size)) return p;
        if (!ERRout_of_memory(what)) return nullptr;
    }
}

void* grow(void* list, int count, size_t size, const char* first_what, const char* more_what) {
    if (!list) return zalloc(size * static_cast<size_t>(count + 1), first_what);
    for (;;) {
        if (void* p = try_realloc(list, size * static_cast<size_t>(count + 1))) {
            std::memset(static_cast<char*>(p) + size * static_cast<size_t>(count), 0, size);
            return p;
        }
        if (!ERRout_of_memory(more_what)) return nullptr;
    }
}

void free_ramp(PALramp* ramp) {
    if (!ramp) return;
    std::free(ramp->dmaps);
    std::free(ramp);
}

void free_ramp_list(PALramp**& ramps, int& n) {
    for (int i = 0; i < n; ++i) free_ramp(ramps[i]);
    std::free(ramps);
    ramps = nullptr;
    n = 0;
}

float env_gamma(const char* name, float fallback) {
    const char* text = std::getenv(name);
    float g = 0;
    if (text && std::sscanf(text, "%f", &g) == 1) return g;
    return fallback;
}

void request_view_update(GDview* view) {
    if (view) GDset_int_val(view->id, "update", 1);
}

}  // namespace pal_detail
