#include <cstdlib>

#include "platform/base/err.h"
#include "src/gd/scene/gd_core_internal.h"

namespace {

int g_core_fail_from = 0;
int g_count = 0;

bool core_injected_failure() {
    return g_core_fail_from > 0 && ++g_count >= g_core_fail_from;
}

}  // namespace

namespace gd_core {

void test_fail_allocs_from(int n) {
    g_core_fail_from = n;
    g_count = 0;
}

void* zalloc(size_t size, const char* what) {
    for (;;) {
        if (void* p = core_injected_failure() ? nullptr : std::calloc(1, size ? size : 1)) return p;
        if (!ERRout_of_memory(what)) return nullptr;
    }
}

void* regrow(void* block, size_t size, const char* what) {
    for (;;) {
        if (void* p = core_injected_failure() ? nullptr : std::realloc(block, size ? size : 1)) return p;
        if (!ERRout_of_memory(what)) return nullptr;
    }
}

}  // namespace gd_core
