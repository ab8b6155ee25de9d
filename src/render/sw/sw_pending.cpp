// Stand-ins for routines whose area is not written yet; each area deletes its section when it
// lands, and the file goes once every section is gone.
#include "src/gd/gd_services.h"
#include "src/render/sw/sw_internal.h"

// ---- images (sw_image*.cpp) ----

// ---- volume ray caster (sw_vol*.cpp) ----
int GDsw_volume_register_funcs() { return 1; }
int GDsw_volume(GDgeom* geom, GDstate* state) { return {}; }
void GDsw_volume_free(GDgeom* geom) {}
