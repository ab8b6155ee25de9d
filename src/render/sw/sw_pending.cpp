// Stand-ins for routines whose area is not written yet; each area deletes its section when it
// lands, and the file goes once every section is gone.
#include "src/gd/gd_services.h"
#include "src/render/sw/sw_internal.h"

// ---- images (sw_image*.cpp) ----
int GDsw_image(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_image_tiled(GDgeom* geom, GDstate* state) { return {}; }
void GDsw_dither_image(GDstate* state, const uint8_t* argb, int width, int height, uint8_t* out, int technique, int out_stride, int in_stride, int src_x, int src_y, int dst_x, int dst_y, int phase_x, int phase_y, const int16_t* scans) {}
void GDsw_dither_image_scalar_rw(GDstate* state, int dtype, const void* data, int width, int height, uint8_t* out, int technique, int out_stride, int in_stride, int src_x, int src_y, int dst_x, int dst_y, int phase_x, int phase_y, const int16_t* scans) {}
int GDsw_dither_byte_table(GDstate* state, const uint8_t** table) { return {}; }
int GDsw_dither_image_short(GDstate* state, const uint8_t** table) { return {}; }
int GDsw_dither_ramp_params(GDstate* state, int* base, int* last, double* minimum, float* scale) { return {}; }

// ---- volume ray caster (sw_vol*.cpp) ----
int GDsw_volume_register_funcs() { return 1; }
int GDsw_volume(GDgeom* geom, GDstate* state) { return {}; }
void GDsw_volume_free(GDgeom* geom) {}
