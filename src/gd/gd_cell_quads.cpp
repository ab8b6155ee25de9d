// The render method of quadrilateral cell sets: subdivided where the values inside a quad
// would otherwise lose the colour bands of the datamap, else drawn the way triangles are.
#include "src/gd/gd_cell_set.h"
#include "src/gd/gd_geom.h"
#include "src/gd/gd_object.h"
#include "src/gd/gd_state.h"

void GDdraw_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state) {
    if (!source || !state || !state->view) return;
    const int subdiv = object ? object->surf_subdiv : 0;
    // Colours given per node leave nothing to interpolate.
    if (state->modes[2] != 1 && subdiv >= 2 && subdiv <= 5 && !source->colors.data &&
        source->data.data) {
        GDtesselate_quad_cells(object, cell_set, source, state);
        return;
    }
    GDdraw_tri_cells(object, cell_set, source, state);
}
