// Quadrilateral cells subdivided by the range of their values, so that colours follow the data
// inside a cell; the sample tables are kept in the render state between draws.
#include <cstdlib>

#include "src/gd/gd_geom.h"
#include "src/gd/gd_state.h"

void GDtesselate_free_buffers(GDstate* state) {
    if (!state || state->tess_count == 0) return;
    for (float*& b : state->tess_buf) {
        std::free(b);
        b = nullptr;
    }
    state->tess_count = 0;
}
