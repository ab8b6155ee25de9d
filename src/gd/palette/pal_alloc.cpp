/*
 * Helps the palette code grow its counted lists one element at a time, free ramps, read a gamma
 * from the environment and ask a view for an update. Growing changes neither the caller's pointer
 * nor its count, so the caller stores both after a success. Freeing a ramp list resets both.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/gd/gd.h"
#include "src/gd/palette/pal_internal.h"
#include "src/gd/scene/gd_view.h"

namespace pal_detail {

void* grow(void* list, int count, size_t size, const char* first_what, const char* more_what) {
    if (!list) return kt::alloc_bytes(size * static_cast<size_t>(count + 1), first_what);
    void* p = kt::realloc_bytes(list, size * static_cast<size_t>(count + 1), more_what);
    // The bytes added by a reallocation are undefined, so the new element is zeroed here.
    if (p) std::memset(static_cast<char*>(p) + size * static_cast<size_t>(count), 0, size);
    return p;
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
