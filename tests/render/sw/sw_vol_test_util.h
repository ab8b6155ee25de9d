// A small volume with its ray-caster cache and pass context built by hand, so that single rays
// can be set up and composited without a view or a datamap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/dtype.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/render/sw/sw_vol.h"

// Holds a voxel array and wires pointers to it, and to the tables built from it, into the
// structures that the ray-caster reads. Fill the voxels first, then call build, which makes the
// block and colour tables and ends by refreshing the context, then aim once per ray. The context
// borrows what it points to: the voxels, shade slots, ray and statistics live in this object and
// the tables belong to the cache, so a table rebuilt by other means needs context again. Voxels
// changed after build need another build, since that is where they are handed to the table
// builders.
struct VolRig {
    int n[3];
    int kind;
    std::vector<uint8_t> bytes;  // the values, 1 or 2 bytes each
    GDgeom geom;
    GDvol_cache cache;
    GDvol_context ctx;
    GDvol_ray ray;
    GDvol_stats stats;
    std::vector<GDvol_shade_slot> shade;
    float corners[6] = {0, 0, 0, 1, 1, 1};

    VolRig(int nx, int ny, int nz, int k = GD_VOL_U8)
        : n{nx, ny, nz}, kind(k), bytes(static_cast<size_t>(nx) * ny * nz * (k == GD_VOL_U8 ? 1 : 2)),
          shade(GD_VOL_SHADE_SLOTS) {
        std::memset(static_cast<void*>(&geom), 0, sizeof geom);
        // The null table pointers matter: build frees cache.minmax before making it, and the
        // destructor frees tables that may not have been built.
        std::memset(static_cast<void*>(&cache), 0, sizeof cache);
        std::memset(static_cast<void*>(&ctx), 0, sizeof ctx);
        std::memset(static_cast<void*>(&ray), 0, sizeof ray);
        stats = {};
        VolEmptyShadeCache(shade.data());
    }
    ~VolRig() {
        geom.render_cache = nullptr;
        // Tables of the hand-built cache.
        std::free(cache.minmax);
        std::free(cache.empty);
        std::free(cache.mask);
        VolFreeColorTables(&cache);
        VolFreeSumTables(&cache);
    }
    // A copy's ctx would point into the other object, and both destructors would free the same
    // tables.
    VolRig(const VolRig&) = delete;
    VolRig& operator=(const VolRig&) = delete;

    // Counts voxels, not bytes, with x fastest: in a 4 x 3 x 2 volume, (1, 2, 1) is (1 * 3 + 2) *
    // 4 + 1 = 21.
    int64_t at(int i, int j, int k) const { return (static_cast<int64_t>(k) * n[1] + j) * n[0] + i; }
    void set(int i, int j, int k, int v) {
        if (kind == GD_VOL_U8) {
            bytes[at(i, j, k)] = static_cast<uint8_t>(v);
        } else {
            const auto s = static_cast<int16_t>(v);
            std::memcpy(&bytes[at(i, j, k) * 2], &s, 2);
        }
    }
    void fill(int v) {
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i) set(i, j, k, v);
    }

    // Builds the block tables and the colour tables from packed words (alpha, red, green, blue
    // from the lowest byte), one per table entry; then the context.
    void build(const std::vector<uint32_t>& words, bool sums = false) {
        geom.type = GD_PRIM_VOLUME;
        for (int a = 0; a < 3; ++a) geom.dims[a] = n[a];
        geom.data_type = kind == GD_VOL_U8 ? DTYPE_BYTE : DTYPE_SHORT;
        geom.data_size = kind == GD_VOL_U8 ? 1 : 2;
        geom.data.data = bytes.data();
        geom.nverts = static_cast<int64_t>(n[0]) * n[1] * n[2];
        for (int a = 0; a < 3; ++a) cache.dims[a] = n[a];
        cache.kind = kind;
        std::free(cache.minmax);
        cache.minmax = nullptr;
        // U12 and S16 share a data type and size in geom, so the kind alone picks between them
        // here.
        const int rc = kind == GD_VOL_U8    ? InitMinMaxArrayU8Bit(&cache, &geom)
                       : kind == GD_VOL_U12 ? InitMinMaxArrayU12Bit(&cache, &geom)
                                            : InitMinMaxArrayS16Bit(&cache, &geom);
        (void)rc;
        // The vector's length is not passed on, so it must hold an entry for each value in the
        // kind's table.
        VolSetARGB(&cache, words.data(), kind);
        if (sums) VolInitSumTables(&cache, kind);
        context();
    }
    void context(int o = 0) {
        ctx.data = bytes.data();
        ctx.kind = kind;
        ctx.ntable = GDvol_table_size(kind);
        ctx.esize = kind == GD_VOL_U8 ? 1 : 2;
        for (int a = 0; a < 3; ++a) {
            ctx.dim[a] = n[a];
            ctx.lo[a] = 0;
            ctx.hi[a] = static_cast<float>(n[a] - 1);
            ctx.ilo[a] = 0;
            ctx.ihi[a] = n[a] - 1;
            ctx.gscale[a] = 1;
        }
        ctx.nx = n[0];
        ctx.ny = n[1];
        ctx.nz = n[2];
        ctx.nxy = n[0] * n[1];
        // Blocks are 4 voxels wide, rounded up: 5 voxels give (5 + 3) / 4 = 2 blocks.
        ctx.nbx = (n[0] + 3) / 4;
        ctx.nby = (n[1] + 3) / 4;
        ctx.nbz = (n[2] + 3) / 4;
        ctx.ray = &ray;
        ctx.minmax = cache.minmax;
        ctx.empty = cache.empty;
        ctx.mask = cache.mask;
        ctx.coarse = cache.coarse;
        ctx.ncx = GDvol_coarse_cells(n[0]);
        ctx.ncy = GDvol_coarse_cells(n[1]);
        ctx.ncz = GDvol_coarse_cells(n[2]);
        ctx.alpha = cache.alpha;
        ctx.red = cache.red;
        ctx.green = cache.green;
        ctx.blue = cache.blue;
        for (int k = 0; k < GD_VOL_NSUMS; ++k) {
            ctx.sumf[k] = cache.sumf[k];
            ctx.sumd[k] = cache.sumd[k];
        }
        ctx.ambient = 0.3f;
        // Unit length to about four decimals: 0.0625 + 0.1875 + 0.75 = 1. light_z repeats the
        // third component.
        ctx.light[0] = -0.25f;
        ctx.light[1] = -0.433f;
        ctx.light[2] = -0.866f;
        ctx.light_z = -0.866f;
        ctx.shade = shade.data();
        ctx.stats = &stats;
    }
    // Sets the ray up from an origin and a direction → the set-up's result.
    int aim(float ox, float oy, float oz, float dx, float dy, float dz, bool nodes = false) {
        std::memset(static_cast<void*>(&ray), 0, sizeof ray);
        ray.org[0] = ox;
        ray.org[1] = oy;
        ray.org[2] = oz;
        const float d[3] = {dx, dy, dz};
        // A direction that is not accepted gives -1 before either set-up runs.
        if (VolRayInit(&ray, d) != 1) return -1;
        return nodes ? VolRaySetupNodes(&ray, &ctx) : VolRaySetupCells(&ray, &ctx);
    }
};

// Packed word of a table entry from byte values.
inline uint32_t vol_word(int a, int r, int g, int b) {
    // Each value must lie in 0 to 255 or it spills into its neighbours: (255, 128, 0, 1) packs to
    // 0x010080FF.
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(r) << 8) | (static_cast<uint32_t>(g) << 16) |
           (static_cast<uint32_t>(b) << 24);
}
