// The slot table's lookups, and the checks that keep it in step with GDrender_ops.
#include "src/gd/scene/gd_render_ops.h"

#include <cstring>

#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

// Slots lie in table order, one after another, so that the table names every slot once.
constexpr bool slots_in_order() {
    for (int i = 0; i < GD_RENDER_OP_COUNT; ++i)
        if (GDrender_op_slots[i].offset != static_cast<size_t>(i) * sizeof(OMgeneric_func))
            return false;
    return true;
}
static_assert(slots_in_order(), "the slot table follows the order of GDrender_ops");

}  // namespace

const GDrender_op_slot* GDrender_op_slot_named(const char* name) {
    if (!name) return nullptr;
    for (const GDrender_op_slot& s : GDrender_op_slots)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}
