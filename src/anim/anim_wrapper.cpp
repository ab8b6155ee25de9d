#include "src/anim/anim_wrapper.h"

#include <cstring>

bool ANIMsame_name(const char* name, const char* own) {
    return name && own && std::strcmp(name, own) == 0;
}

void* ANIMret_class_ptr(OMXgroup& self, void* own, const char* key, const char* name,
                        void* given) {
    if (self.flags & ANIM_WRAPPER_DEFERS) {
        OMXgroup* kept = OMret_omx_ptr(self.obj_id(1), 0);
        if (!kept) return nullptr;
        // The kept wrapper owns the implementation; it never defers in turn, so this ends.
        if (kept != &self && !(kept->flags & ANIM_WRAPPER_DEFERS))
            return kept->ret_class_ptr(name, given);
        if (kept != &self) return nullptr;
    }
    return ANIMsame_name(name, key) ? (given ? given : own) : nullptr;
}
