// Every render, pick and hit-test function of field conversion, registered by name in one step
// of the start-up so that field, cell-set, text and view definitions can bind them.
#include "src/gd/convert/gd_convert.h"

int GDconvert_register_funcs() {
    int (*const areas[])() = {GDconv_register_services, GDconv_register_prims,
                              GDconv_register_polyh,    GDconv_register_cell_sets,
                              GDconv_register_mesh,     GDconv_register_volume,
                              GDconv_register_text};
    int ok = 1;
    for (auto area : areas)
        if (area() != 1) ok = 0;
    return ok;
}
