// The volume ray caster's own records: the per-record cache of tables derived from the data and
// the datamap, the state of one ray, and the context that every ray of one pass shares. Only the
// ray caster's files include this header; tests and the benchmark reach the compositors through
// it too.
#pragma once

#include <cstdint>

struct GDgeom;
struct GDstate;

// Data kinds: 1 unsigned bytes (256 table entries), 2 signed 16-bit values within 0..4095
// (4096 entries), 3 any other signed 16-bit values (65536 entries, index = value + 32768).
enum : int { GD_VOL_U8 = 1, GD_VOL_U12 = 2, GD_VOL_S16 = 3 };

// The view transform copied from the render state on every render.
struct GDvol_xform {
    uint32_t flags;       // all bits set: every matrix below is valid
    float comp[4][4];     // object matrix times projection matrix (row vectors)
    float normal[4][4];   // transpose of the inverse object matrix, rows made unit length
    float translation[3];
    float scale;
    float rotation[4];  // quaternion
};

enum : int { GD_VOL_NSUMS = 7 };  // alpha, red, green, blue, red1, green1, blue1

struct GDvol_cache {
    float* alpha;
    float* red;
    float* green;
    float* blue;
    // Pre-integrated tables of the trilinear compositor: floats of 1024 entries for bytes,
    // doubles of twice the table size otherwise. Order as GD_VOL_NSUMS.
    float* sumf[GD_VOL_NSUMS];
    double* sumd[GD_VOL_NSUMS];
    // Per 4x4x4 block (and one voxel around it) the smallest and largest table index:
    // two bytes per block for bytes, two 16-bit words otherwise.
    void* minmax;
    int32_t data_min;  // a fresh cache holds 1 and 0, which match no data range
    int32_t data_max;
    int32_t* empty;   // smallest index >= k with alpha above 0, or N
    uint32_t* mask;   // a bit per block: some value of its range is visible
    GDvol_xform xform;
    float light[3];
    // What the block tables were built for, so that a record whose sizes or type changed
    // without a change flag never reads them with the wrong shape.
    int kind;
    int64_t dims[3];
    // Per 16x16x16 voxels, set when a block with its mask bit set lies in it or in one of its 26
    // neighbours. It shares the voxel mask's allocation (it follows the mask words) and lives and
    // dies with it.
    uint8_t* coarse;
};

// Side of a coarse cell in voxels (four blocks).
enum : int { GD_VOL_COARSE = 16 };

struct GDvol_ray {
    float org[3];   // voxel space
    float dir[3];   // unit length
    float rdir[3];  // 1 / dir, 1e10 for a component below 1e-7
    float tstep[3];
    float dcopy[3];
    float tnear;  // depth-of-maximum range
    float tfar;
    float a, r, g, b;  // result
    float t0;          // entry; after compositing the depth parameter of the result
    float t1;          // exit
    float tlast[3];    // last cell boundary at or before t0, per axis
    int cell[3];
    int step[3];
    int inc[3];    // element increment per axis
    float dt[3];   // parameter step per axis, 0 for an axis not crossed
    float frac[3]; // trilinear set-up: |dir| - 1e-8, or 0
    const uint8_t* ptr;
    float face_shade;
    int depth_norm;
};

// Shading cache: a slot per (voxel index ^ voxel index >> 12) & 0xFFF.
struct GDvol_shade_slot {
    uint64_t addr;
    uint16_t key;
    uint16_t value;
};
enum : int { GD_VOL_SHADE_SLOTS = 4096 };

// What the acceleration arrays saved in one pass (summed over every worker).
struct GDvol_stats {
    int64_t rays;          // rays that met the box and were composited
    int64_t rays_skipped;  // of those, rays whose walk read no voxel: every block skipped
    int64_t cells;         // cells sampled
};

struct GDvol_context {
    const uint8_t* data;
    uint8_t* sfp;  // illumination volume of the SFP algorithm
    int nx, ny, nz, nxy;
    GDvol_ray* ray;
    const void* minmax;
    const int32_t* empty;
    const uint32_t* mask;
    float lo[3];
    float hi[3];
    int ilo[3];
    int ihi[3];
    float gscale[3];
    float light[3];  // voxel space
    float ambient;
    const float* alpha;
    const float* red;
    const float* green;
    const float* blue;
    float init_opacity;
    const float* sumf[GD_VOL_NSUMS];
    const double* sumd[GD_VOL_NSUMS];
    float sfp_absorb;
    float sfp_emit;
    float light_z;
    int kind;
    // Derived once per pass.
    int ntable;   // N
    int esize;    // bytes per voxel
    int nbx, nby, nbz;
    int dim[3];  // nx, ny, nz
    int surface_flat;  // surface mode 2: no shading
    GDvol_shade_slot* shade;  // this worker's shading cache
    GDvol_stats* stats;       // this worker's counters, or null
    const uint8_t* coarse;    // the cache's coarse grid, or null to walk every ray in full
    int ncx, ncy, ncz;
};

// ---- cache (sw_vol_cache.cpp) ----

GDvol_cache* VolNewCache();
int InitMinMaxArrayU8Bit(GDvol_cache* cache, const GDgeom* geom);
int InitMinMaxArrayU12Bit(GDvol_cache* cache, const GDgeom* geom);
int InitMinMaxArrayS16Bit(GDvol_cache* cache, const GDgeom* geom);
void VolFreeColorTables(GDvol_cache* cache);
void VolFreeSumTables(GDvol_cache* cache);
int VolAllocColorTables(GDvol_cache* cache, int kind);
int VolGetARGB(GDvol_cache* cache, const GDgeom* geom, GDstate* state, int kind);
// Colour tables from packed words (alpha, red, green, blue from the lowest byte), then the
// empty table and voxel mask; what VolGetARGB does after asking the datamap.
int VolSetARGB(GDvol_cache* cache, const uint32_t* words, int kind);
int VolInitSumTables(GDvol_cache* cache, int kind);
// Coarse cells along an axis of n voxels.
inline int GDvol_coarse_cells(int64_t n) { return static_cast<int>((n + GD_VOL_COARSE - 1) / GD_VOL_COARSE); }
// Table entries of a kind: 256, 4096 or 65536.
int GDvol_table_size(int kind);
// Checks the record's sizes against its values and classifies it → the kind, or 0 after a
// report (or silently for a record that is not a ray-cast volume). Fills the cache.
int GDvol_prepare(GDgeom* geom, GDstate* state, GDvol_cache** cache_out);

// ---- compositors and shading (sw_vol_composite.cpp) ----

int VolCompositeNearest(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeNearestFlat(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeTrilinear(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeTrilinear16(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeAverage(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeMIP(GDvol_ray* ray, GDvol_context* ctx);
int VolCompositeMaxDepth(GDvol_ray* ray, GDvol_context* ctx);
float VolShade(int64_t voxel, GDvol_context* ctx, int i, int j, int k, int key);
void VolGradientU8(int64_t voxel, float* out, int i, int j, int k, const GDvol_context* ctx);
void VolGradientS16(int64_t voxel, float* out, int i, int j, int k, const GDvol_context* ctx);
float VolShadeGradient(const float* gradient, const GDvol_context* ctx);
void VolEmptyShadeCache(GDvol_shade_slot* slots);
// The table index of the voxel at p.
int GDvol_table_index(int kind, const uint8_t* p);

// ---- render pass (sw_vol_render.cpp) ----

int VolRender(GDvol_cache* cache, GDgeom* geom, GDstate* state, int kind);
int VolRaySetupCells(GDvol_ray* ray, GDvol_context* ctx);
int VolRaySetupNodes(GDvol_ray* ray, GDvol_context* ctx);
int VolBlendPixel(GDvol_ray* ray, uint32_t* pixel, GDstate* state, float wb, float wo);
// Normalises a direction into the ray and sets its reciprocals → 0 for a zero or non-finite
// direction (the ray is left unusable and must be treated as a miss).
int VolRayInit(GDvol_ray* ray, const float* direction);
// Counters of the last pass.
GDvol_stats GDvol_last_stats();

// ---- SFP (sw_vol_sfp.cpp) ----

int VolSFPIlluminate(GDvol_context* ctx);
int VolCompositeSFP(GDvol_ray* ray, GDvol_context* ctx);
void VolShiftLightRows(float* buffer, int row_length, int count, float fraction);
void VolShiftLightColumns(float* buffer, int row_length, int count, float fraction);
