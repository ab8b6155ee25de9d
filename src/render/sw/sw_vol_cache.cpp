// The ray caster's per-record cache: colour and alpha tables from the datamap, the empty table,
// the block min/max array and voxel mask that let rays skip what cannot be seen, and the
// pre-integrated sum tables of the trilinear compositor. Also the checks a volume record passes
// before anything is sized from it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_vol.h"

namespace {

// Turns a volume record and its colour map into the lookup tables that let rays be composited
// quickly, then starts the render pass. GDsw_volume calls GDvol_prepare, which checks the record,
// picks a data kind and brings the cache held in geom->render_cache up to date. The tables depend
// on each other in one direction: block ranges come from the voxels, colour tables from the colour
// map, and the empty table, block mask and coarse grid from both. A null pointer in the cache
// means that the table must be built, so freeing a table is also how it is marked stale. The sum
// tables are filled separately by VolInitSumTables once the alpha table exists.
constexpr const char* kEntry = "GDsw_volume";
constexpr float kInv255 = 0.003921569f;

// Loops on the out-of-memory handler until the memory comes or the handler gives up.
void* alloc_retry(size_t bytes, const char* message, bool zero = false) {
    return kt::alloc_bytes(bytes, message, zero ? kt::Fill::zero : kt::Fill::none);
}

// Partial blocks at the far end count as whole ones: 10 x 4 x 5 voxels give 3 * 1 * 2 = 6 blocks.
int64_t nblocks_of(const int64_t* dims) {
    return ((dims[0] + 3) / 4) * ((dims[1] + 3) / 4) * ((dims[2] + 3) / 4);
}

// Latches after the first texture-mode record, so that drawing such a record on each frame reports
// the error once per process.
bool texture_reported = false;

// The coarse grid from the voxel mask: first which coarse cells hold a visible block, then each
// cell widened by its neighbours one axis at a time. Scratch space follows the grid.
void build_coarse(GDvol_cache* c, const int* nc) {
    // Needs dims and mask to be final and c->coarse to point at twice ncoarse bytes, because the
    // widening passes use the second half as scratch.
    const int64_t nbx = (c->dims[0] + 3) / 4, nby = (c->dims[1] + 3) / 4, nbz = (c->dims[2] + 3) / 4;
    const size_t ncoarse = static_cast<size_t>(nc[0]) * nc[1] * nc[2];
    uint8_t* raw = c->coarse;
    uint8_t* tmp = c->coarse + ncoarse;
    std::memset(raw, 0, ncoarse);
    constexpr int kPer = GD_VOL_COARSE / 4;  // blocks per coarse cell along an axis
    int64_t b = 0;
    // b counts blocks with x fastest, then y, then z, the order in which build_minmax wrote them.
    // Block (5, 0, 0) falls into coarse cell 5 / 4 = 1.
    for (int64_t bz = 0; bz < nbz; ++bz)
        for (int64_t by = 0; by < nby; ++by)
            for (int64_t bx = 0; bx < nbx; ++bx, ++b)
                if ((c->mask[b >> 5] >> (b & 31)) & 1u)
                    raw[(static_cast<size_t>(bz / kPer) * nc[1] + static_cast<size_t>(by / kPer)) * nc[0] +
                        static_cast<size_t>(bx / kPer)] = 1;
    const size_t stride[3] = {1, static_cast<size_t>(nc[0]), static_cast<size_t>(nc[0]) * nc[1]};
    uint8_t* from = raw;
    uint8_t* to = tmp;
    // Each pass ORs a cell with its two neighbours along one axis, so after x, y and z a mark has
    // spread over 3 x 3 x 3 cells. Reading and writing separate halves matters: the row 0 1 0 0
    // must become 1 1 1 0, while an in-place pass would carry the mark on to the end of the row.
    for (int a = 0; a < 3; ++a) {
        size_t at = 0;
        for (int z = 0; z < nc[2]; ++z)
            for (int y = 0; y < nc[1]; ++y)
                for (int x = 0; x < nc[0]; ++x, ++at) {
                    const int i = a == 0 ? x : a == 1 ? y : z;
                    uint8_t v = from[at];
                    if (i > 0) v |= from[at - stride[a]];
                    if (i < nc[a] - 1) v |= from[at + stride[a]];
                    to[at] = v;
                }
        std::swap(from, to);
    }
    // Three passes leave the result in the scratch half; the grid is the first half.
    std::memcpy(raw, from, ncoarse);
}

void free_block_tables(GDvol_cache* c) {
    std::free(c->minmax);
    c->minmax = nullptr;
}

// Drops what depends on the colour map and leaves the block ranges alone. coarse points into the
// mask's allocation, so it is cleared and not freed. The cleared empty pointer is what makes
// GDvol_prepare ask the colour map again.
void free_derived(GDvol_cache* c) {
    std::free(c->empty);
    c->empty = nullptr;
    std::free(c->mask);
    c->mask = nullptr;
    c->coarse = nullptr;
    VolFreeColorTables(c);
    VolFreeSumTables(c);
}

// Min/max of each block's range (the block and one voxel around it), as table indices.
template <typename T, typename Out, int Offset>
int build_minmax(GDvol_cache* cache, const GDgeom* geom, const char* routine, bool check12) {
    // Narrowing to int relies on the limits GDvol_prepare has already enforced. The function
    // stores its result over cache->minmax without freeing an old array, so the caller must have
    // released that first.
    const int nx = static_cast<int>(geom->dims[0]);
    const int ny = static_cast<int>(geom->dims[1]);
    const int nz = static_cast<int>(geom->dims[2]);
    const int nbx = (nx + 3) / 4, nby = (ny + 3) / 4, nbz = (nz + 3) / 4;
    const int64_t nblocks = static_cast<int64_t>(nbx) * nby * nbz;
    auto* out = static_cast<Out*>(
        alloc_retry(static_cast<size_t>(nblocks) * 2 * sizeof(Out),
                    "[GDvol_render]: Couldn't allocate Min/Max array"));
    if (!out) return -1;
    const T* v = static_cast<const T*>(geom->data.data);
    const int64_t nxy = static_cast<int64_t>(nx) * ny;
    // Per x-row of a block range the extremes first, so each voxel is read about twice.
    int64_t b = 0;
    for (int bz = 0; bz < nbz; ++bz) {
        // The range reaches one voxel past the block on both sides, clamped to the volume. With nz
        // = 10 the three blocks cover z = 0..4, 3..8 and 7..9. The margin is needed because a
        // trilinear cell also reads the next node in the direction of travel, which may lie in the
        // neighbouring block.
        const int z0 = bz * 4 - 1 < 0 ? 0 : bz * 4 - 1;
        const int z1 = bz * 4 + 4 > nz - 1 ? nz - 1 : bz * 4 + 4;
        for (int by = 0; by < nby; ++by) {
            const int y0 = by * 4 - 1 < 0 ? 0 : by * 4 - 1;
            const int y1 = by * 4 + 4 > ny - 1 ? ny - 1 : by * 4 + 4;
            for (int bx = 0; bx < nbx; ++bx, ++b) {
                const int x0 = bx * 4 - 1 < 0 ? 0 : bx * 4 - 1;
                const int x1 = bx * 4 + 4 > nx - 1 ? nx - 1 : bx * 4 + 4;
                // The block's first voxel seeds both extremes. It exists even in a partial block,
                // since bx < nbx implies bx * 4 < nx, and likewise for y and z.
                int lo = v[bz * 4 * nxy + static_cast<int64_t>(by) * 4 * nx + bx * 4];
                int hi = lo;
                for (int z = z0; z <= z1; ++z)
                    for (int y = y0; y <= y1; ++y) {
                        const T* row = v + z * nxy + static_cast<int64_t>(y) * nx;
                        for (int x = x0; x <= x1; ++x) {
                            const int s = row[x];
                            lo = s < lo ? s : lo;
                            hi = s > hi ? s : hi;
                        }
                    }
                // The kind was chosen from a reported data range, which the voxels themselves may
                // exceed. A value such as 5000 would index past the 4096-entry tables, so the
                // build stops here and the cache keeps no block array.
                if (check12 && (lo < 0 || hi > 4095)) {
                    ERRerror(routine, 0, ERR_ERROR, "Data outside 12 bit range");
                    std::free(out);
                    return -1;
                }
                // Ranges are stored as table indices, not values. For the signed kind the offset
                // 32768 maps -32768 to 0 and 32767 to 65535, which just fits the unsigned 16-bit
                // output.
                out[2 * b] = static_cast<Out>(lo + Offset);
                out[2 * b + 1] = static_cast<Out>(hi + Offset);
            }
        }
    }
    cache->minmax = out;
    return 0;
}

}  // namespace

int GDvol_table_size(int kind) { return kind == GD_VOL_U8 ? 256 : kind == GD_VOL_U12 ? 4096 : 65536; }

GDvol_cache* VolNewCache() {
    // Zero fill is required: the pointers are tested and freed before they are first set, and kind
    // 0 equals none of the real kinds, so the first GDvol_prepare sees a changed shape.
    auto* c = static_cast<GDvol_cache*>(alloc_retry(sizeof(GDvol_cache), "Couldn't allocate GDvol_cache", true));
    if (!c) return nullptr;
    c->data_min = 1;
    c->data_max = 0;
    return c;
}

int InitMinMaxArrayU8Bit(GDvol_cache* cache, const GDgeom* geom) {
    return build_minmax<uint8_t, uint8_t, 0>(cache, geom, "InitMinMaxArrayU8Bit", false);
}

int InitMinMaxArrayU12Bit(GDvol_cache* cache, const GDgeom* geom) {
    // Same element type as the signed 16-bit case, but values serve as indices directly, hence no
    // offset and a range check instead.
    return build_minmax<int16_t, uint16_t, 0>(cache, geom, "InitMinMaxArrayU12Bit", true);
}

int InitMinMaxArrayS16Bit(GDvol_cache* cache, const GDgeom* geom) {
    return build_minmax<int16_t, uint16_t, 32768>(cache, geom, "InitMinMaxArrayS16Bit", false);
}

void VolFreeColorTables(GDvol_cache* c) {
    for (float** t : {&c->alpha, &c->red, &c->green, &c->blue}) {
        std::free(*t);
        *t = nullptr;
    }
}

// Frees both the float and the double set, whichever the last kind used; freeing a null pointer
// does nothing.
void VolFreeSumTables(GDvol_cache* c) {
    for (int i = 0; i < GD_VOL_NSUMS; ++i) {
        std::free(c->sumf[i]);
        c->sumf[i] = nullptr;
        std::free(c->sumd[i]);
        c->sumd[i] = nullptr;
    }
}

int VolAllocColorTables(GDvol_cache* c, int kind) {
    const size_t n = static_cast<size_t>(GDvol_table_size(kind));
    float** t[4] = {&c->alpha, &c->red, &c->green, &c->blue};
    const char* msg[4] = {"[GDvol_render]: couldn't malloc alpha array",
                          "[GDvol_render]: couldn't malloc red array",
                          "[GDvol_render]: couldn't malloc green array",
                          "[GDvol_render]: couldn't malloc blue array"};
    for (int i = 0; i < 4; ++i) {
        // A table that is already there is kept, on the assumption that it was sized for the same
        // kind. GDvol_prepare ensures this by freeing the tables when the kind changes.
        if (*t[i]) continue;
        *t[i] = static_cast<float*>(alloc_retry(n * sizeof(float), msg[i], true));
        // A failure releases all four tables. Callers can therefore test alpha alone to know
        // whether the whole set exists.
        if (!*t[i]) {
            VolFreeColorTables(c);
            return -1;
        }
    }
    return 0;
}

// Requires c->dims and c->minmax to be filled for this kind already, because the mask is computed
// from them at the end.
int VolSetARGB(GDvol_cache* c, const uint32_t* words, int kind) {
    const int n = GDvol_table_size(kind);
    if (!c->alpha && VolAllocColorTables(c, kind) != 0) return -1;
    for (int i = 0; i < n; ++i) {
        // Example: the word 0x00FF0080 has alpha 128 / 255 = 0.502, red 0, green 1 and blue 0.
        const uint32_t w = words[i];
        c->alpha[i] = static_cast<float>(w & 255u) * kInv255;
        c->red[i] = static_cast<float>((w >> 8) & 255u) * kInv255;
        c->green[i] = static_cast<float>((w >> 16) & 255u) * kInv255;
        c->blue[i] = static_cast<float>((w >> 24) & 255u) * kInv255;
    }
    if (!c->empty) {
        c->empty = static_cast<int32_t*>(
            alloc_retry(static_cast<size_t>(n) * sizeof(int32_t), "[GDvol_render]: couldn't malloc empty array"));
        if (!c->empty) return -1;
    }
    // Scanning downwards lets each entry take over the nearest visible index at or above it. If
    // only index 5 of 256 is visible, entries 0..5 hold 5 and entries 6..255 hold 256, which is
    // larger than any index.
    int next = n;
    for (int i = n - 1; i >= 0; --i) {
        if (c->alpha[i] > 0.0f) next = i;
        c->empty[i] = next;
    }
    const int64_t nblocks = nblocks_of(c->dims);
    const size_t words_n = static_cast<size_t>((nblocks + 31) / 32);
    const int nc[3] = {GDvol_coarse_cells(c->dims[0]), GDvol_coarse_cells(c->dims[1]), GDvol_coarse_cells(c->dims[2])};
    const size_t ncoarse = static_cast<size_t>(nc[0]) * nc[1] * nc[2];
    // One allocation holds the mask words, the coarse grid and a scratch area of the grid's size.
    // The words come first so that they keep their 32-bit alignment. Rounding up gives 33 blocks
    // two words.
    if (!c->mask) {
        c->mask = static_cast<uint32_t*>(alloc_retry(words_n * sizeof(uint32_t) + 2 * ncoarse,
                                                     "[GDvol_render]: couldn't alloc Voxel Mask array"));
        if (!c->mask) {
            // The empty table must go too: GDvol_prepare takes its presence as proof that the mask
            // exists, and would otherwise go on to render with a null mask instead of trying
            // again.
            std::free(c->empty);
            c->empty = nullptr;
            return -1;
        }
    }
    c->coarse = reinterpret_cast<uint8_t*>(c->mask + words_n);
    std::memset(c->mask, 0, words_n * sizeof(uint32_t));
    for (int64_t b = 0; b < nblocks; ++b) {
        int lo, hi;
        if (kind == GD_VOL_U8) {
            lo = static_cast<const uint8_t*>(c->minmax)[2 * b];
            hi = static_cast<const uint8_t*>(c->minmax)[2 * b + 1];
        } else {
            lo = static_cast<const uint16_t*>(c->minmax)[2 * b];
            hi = static_cast<const uint16_t*>(c->minmax)[2 * b + 1];
        }
        if (lo >= n) lo = n - 1;
        // empty[lo] is the first visible index not below the block's minimum, so the block can be
        // seen exactly when that index does not exceed its maximum. For a range of 10..20, a first
        // visible index of 15 sets the bit and 25 leaves it clear.
        if (hi >= c->empty[lo]) c->mask[b >> 5] |= 1u << (b & 31);
    }
    build_coarse(c, nc);
    return 0;
}

int VolGetARGB(GDvol_cache* c, const GDgeom* /*geom*/, GDstate* state, int kind) {
    const int n = GDvol_table_size(kind);
    const int offset = kind == GD_VOL_S16 ? 32768 : 0;
    auto* in = static_cast<int32_t*>(alloc_retry(
        static_cast<size_t>(n) * sizeof(int32_t), "[GDvol_render]: couldn't allocate tmp array (input to datamap function)"));
    if (!in) return -1;
    // The colour map is asked about data values, not indices: for the signed kind entry 0 stands
    // for -32768.
    for (int i = 0; i < n; ++i) in[i] = i - offset;
    OMgeneric_func fn = nullptr;
    void* local = nullptr;
    if (GDdmap_get_method(state->cmap, "getARGBs", &fn, &local) != 1 || !fn) {
        ERRerror("VolRender", 0, ERR_ERROR, "Couldn't get dmap function");
        std::free(in);
        return -1;
    }
    auto* out = static_cast<uint32_t*>(alloc_retry(
        static_cast<size_t>(n) * sizeof(uint32_t), "[GDvol_render]: couldn't allocate tmp array (output of datamap function)"));
    if (!out) {
        std::free(in);
        return -1;
    }
    // Entries the colour map method leaves unwritten then read as fully transparent black instead
    // of random memory.
    std::memset(out, 0, static_cast<size_t>(n) * sizeof(uint32_t));
    reinterpret_cast<DmapGetARGBsFn>(fn)(local, in, out, DTYPE_INT, n, 1, n, n, nullptr, 0);
    const int rc = VolSetARGB(c, out, kind);
    std::free(in);
    std::free(out);
    return rc;
}

namespace {

// Alpha and alpha-weighted colour interpolated at value s = l / steps.
template <typename R>
void sample_tables(const GDvol_cache* c, int l, int shift, R w, R* a, R* col) {
    // l counts fractions of a table index. With shift 2, l = 6 lies in entry 1 with a fraction of
    // 2 * 0.25 = 0.5, halfway to entry 2. Entry e + 1 is read as well, so the caller must stop
    // before the last table entry.
    const int e = l >> shift;
    const R f = static_cast<R>(l & ((1 << shift) - 1)) * w;
    const R a0 = c->alpha[e], a1 = c->alpha[e + 1];
    *a = a0 + (a1 - a0) * f;
    const float* t[3] = {c->red, c->green, c->blue};
    for (int k = 0; k < 3; ++k) {
        const R c0 = t[k][e], c1 = t[k][e + 1];
        col[k] = (c0 + (c1 - c0) * f) * *a;
    }
}

template <typename R>
int fill_sums(const GDvol_cache* c, R* const* s, int m, int shift, R weight, R trap, R moment) {
    // s: alpha, red, green, blue, red1, green1, blue1.
    for (int k = 0; k < GD_VOL_NSUMS; ++k) s[k][0] = 0;
    // Running trapezoid sums. trap is half a step's width, 0.125 for quarter steps, so a constant
    // alpha of 1 adds 0.25 per step and reaches 1 after one whole index. The red1, green1 and
    // blue1 sums weight the colour by its index as well; moment is trap times the step width,
    // which turns l back into index units.
    R pa, pc[3];
    sample_tables<R>(c, 0, shift, weight, &pa, pc);
    // With 1024 quarter steps the limit is 1019, which reads entries 254 and 255; 1020 would read
    // entry 256. Beyond the limit the last sample is held constant, so the sums go on growing to
    // the end of the table.
    const int last = m - (shift == 2 ? 5 : 3);  // the last entry still interpolated
    R a = pa, col[3] = {pc[0], pc[1], pc[2]};
    for (int l = 1; l < m; ++l) {
        if (l <= last) sample_tables<R>(c, l, shift, weight, &a, col);
        s[0][l] = s[0][l - 1] + (pa + a) * trap;
        for (int k = 0; k < 3; ++k) {
            s[1 + k][l] = s[1 + k][l - 1] + (pc[k] + col[k]) * trap;
            s[4 + k][l] = s[4 + k][l - 1] +
                          (static_cast<R>(l - 1) * pc[k] + static_cast<R>(l) * col[k]) * moment;
        }
        pa = a;
        for (int k = 0; k < 3; ++k) pc[k] = col[k];
    }
    return 0;
}

}  // namespace

int VolInitSumTables(GDvol_cache* c, int kind) {
    static const char* const msg[GD_VOL_NSUMS] = {
        "[GDvol_render]: couldn't malloc alpha sum array", "[GDvol_render]: couldn't malloc red sum array",
        "[GDvol_render]: couldn't malloc green sum array", "[GDvol_render]: couldn't malloc blue sum array",
        "[GDvol_render]: couldn't malloc red sum1 array", "[GDvol_render]: couldn't malloc green sum1 array",
        "[GDvol_render]: couldn't malloc blue sum1 array"};
    // The sums integrate the alpha and colour tables, so these must be set first, and the sums
    // must be refilled whenever they change.
    if (!c->alpha) return -1;
    VolFreeSumTables(c);
    if (kind == GD_VOL_U8) {
        for (int k = 0; k < GD_VOL_NSUMS; ++k) {
            c->sumf[k] = static_cast<float*>(alloc_retry(1024 * sizeof(float), msg[k]));
            if (!c->sumf[k]) {
                VolFreeSumTables(c);
                return -1;
            }
        }
        return fill_sums<float>(c, c->sumf, 1024, 2, 0.25f, 0.125f, 0.03125f);
    }
    // Half-index steps: the signed kind needs 131072 doubles per table, 1 MiB each and 7 MiB for
    // the set.
    const int m = 2 * GDvol_table_size(kind);
    for (int k = 0; k < GD_VOL_NSUMS; ++k) {
        c->sumd[k] = static_cast<double*>(alloc_retry(static_cast<size_t>(m) * sizeof(double), msg[k]));
        if (!c->sumd[k]) {
            VolFreeSumTables(c);
            return -1;
        }
    }
    return fill_sums<double>(c, c->sumd, m, 1, 0.5, 0.25, 0.125);
}

// Takes a null record or one without a cache. The inner arrays are freed before the struct that
// holds their pointers, and clearing render_cache makes a second call harmless.
void GDsw_volume_free(GDgeom* geom) {
    if (!geom || !geom->render_cache) return;
    auto* c = static_cast<GDvol_cache*>(geom->render_cache);
    free_block_tables(c);
    free_derived(c);
    std::free(c);
    geom->render_cache = nullptr;
}

int GDvol_prepare(GDgeom* geom, GDstate* state, GDvol_cache** cache_out) {
    *cache_out = nullptr;
    if (!geom || !state || geom->type != GD_PRIM_VOLUME) return 0;
    const GDvol_mode vmode = GDvol_mode_of(state);
    if (vmode == GD_VOLUME_TEXTURE) {
        if (!texture_reported) {
            texture_reported = true;
            ERRerror(kEntry, 0, ERR_ERROR,
                     "BTF texture not supported by Software renderer, switch to OpenGL renderer");
        }
        return 0;
    }
    if (vmode != GD_VOLUME_RAYCAST) return 0;

    const bool is_byte = geom->data_type == DTYPE_BYTE;
    // These ranges stand when no input field supplies one. For shorts the upper bound of 4096
    // fails the 4095 test below, so data of unknown range gets the full signed 16-bit kind.
    double dmin = 0.0, dmax = is_byte ? 255.0 : 4096.0;
    GDobject* object = state->object;
    const bool has_input = object && !OMis_null_obj(object->input);
    if (has_input) {
        double lo = 0, hi = 0;
        if (GDfld_get_node_minmax(object->input, &lo, &hi) == 1) {
            dmin = lo;
            dmax = hi;
        } else if (!is_byte) {
            // Only reported: preparation goes on with the default range.
            ERRerror(kEntry, 0, ERR_ERROR, "couldn't get data min and max");
        }
    }
    int kind;
    if (is_byte)
        kind = GD_VOL_U8;
    else if (geom->data_type == DTYPE_SHORT)
        kind = (dmin >= 0 && dmax <= 4095) ? GD_VOL_U12 : GD_VOL_S16;
    else {
        ERRerror(kEntry, 0, ERR_ERROR,
                 "Data for ray-tracing volume renderer must be stored in byte or short format");
        return 0;
    }
    if (!geom->data.data) return 0;

    // Every table below is sized from these values: they must describe the values handed in.
    const int esize = kind == GD_VOL_U8 ? 1 : 2;
    // A data_size of 0 is accepted as unspecified; any other size must match the element type,
    // since the voxels are read by raw pointer.
    if (geom->data_size != 0 && geom->data_size != esize) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: volume values of %d bytes do not match their type",
                 geom->name, geom->data_size);
        return 0;
    }
    // Two voxels per axis are the least that gives a trilinear cell and a one-sided gradient a
    // neighbour to read.
    for (int a = 0; a < 3; ++a)
        if (geom->dims[a] < 2 || geom->dims[a] > (1 << 20)) {
            ERRerror(kEntry, 1, ERR_ERROR, "%s: volume dimensions must lie within 2 to 1048576",
                     geom->name);
            return 0;
        }
    const int64_t nvox = geom->dims[0] * geom->dims[1];
    int64_t total = 0;
    // Besides the total, one z slice must fit a 32-bit int, as the ray context keeps its size in
    // one. A slice of 46341 x 46341 = 2147488281 voxels is just too large.
    if (__builtin_mul_overflow(nvox, geom->dims[2], &total) || total > (int64_t{1} << 40) ||
        geom->dims[0] * geom->dims[1] > (int64_t{1} << 31) - 1) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: volume dimensions are too large", geom->name);
        return 0;
    }
    if (geom->nverts < total) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: volume has fewer values than its dimensions need",
                 geom->name);
        return 0;
    }
    const float* corners = static_cast<const float*>(geom->verts.data);
    if (!corners || geom->nspace != 3) {
        ERRerror(kEntry, 1, ERR_ERROR, "%s: volume has no three-dimensional corners", geom->name);
        return 0;
    }

    // The record owns the cache across renders, and GDsw_volume_free releases it.
    auto* cache = static_cast<GDvol_cache*>(geom->render_cache);
    if (!cache) {
        cache = VolNewCache();
        if (!cache) return 0;
        geom->render_cache = cache;
    }
    const unsigned flags = object ? object->cache_inval : 0u;
    const auto rmin = static_cast<int32_t>(dmin + 0.5);
    const auto rmax = static_cast<int32_t>(dmax + 0.5);
    bool rebuild = false;
    const bool shape_changed = cache->kind != kind || cache->dims[0] != geom->dims[0] ||
                               cache->dims[1] != geom->dims[1] || cache->dims[2] != geom->dims[2];
    // The block ranges depend on the voxels and the kind alone, so a colour map change does not
    // rebuild them.
    if ((flags & GD_CACHE_DATA) || rmin != cache->data_min || rmax != cache->data_max || shape_changed) {
        free_block_tables(cache);
        rebuild = true;
    }
    // Must happen before the block arrays are built. If that build fails, the new kind and sizes
    // are already recorded, and the next call would find no shape change and use tables of the old
    // size.
    if (shape_changed) free_derived(cache);
    cache->data_min = rmin;
    cache->data_max = rmax;
    cache->kind = kind;
    for (int a = 0; a < 3; ++a) cache->dims[a] = geom->dims[a];
    if (!cache->minmax) {
        const int rc = kind == GD_VOL_U8    ? InitMinMaxArrayU8Bit(cache, geom)
                       : kind == GD_VOL_U12 ? InitMinMaxArrayU12Bit(cache, geom)
                                            : InitMinMaxArrayS16Bit(cache, geom);
        if (rc != 0) return 0;
    }
    // The mask combines block ranges with alpha, so a change to either one discards it together
    // with the colour tables.
    if (rebuild || (flags & GD_CACHE_DMAP)) free_derived(cache);
    if (!cache->alpha && VolAllocColorTables(cache, kind) != 0) return 0;
    if (!cache->empty && VolGetARGB(cache, geom, state, kind) != 0) return 0;

    // The view transform and the first directional light, every render.
    GDvol_xform& x = cache->xform;
    std::memcpy(x.comp, state->comp_matrix, sizeof x.comp);
    float inv[4][4];
    // Normals transform by the inverse transpose of the object matrix, which keeps them
    // perpendicular to surfaces under uneven scaling.
    MATmat4_inverse(inv, state->obj_matrix);
    MATmat4_transpose(x.normal, inv);
    // The length comes from the first three elements but scales all four. A row of nearly zero
    // length becomes zero instead of being divided by almost nothing.
    for (auto& row : x.normal) {
        const float l2 = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        const float s = l2 > 1e-6f ? 1.0f / std::sqrt(l2) : 0.0f;
        for (int k = 0; k < 4; ++k) row[k] *= s;
    }
    x.flags = 0xFFFFFFFFu;
    // Must run before the light list is read. Only the first directional light is used; without
    // one, a fixed direction of nearly unit length takes its place.
    GDsw_collect_dir_lights(state);
    const GDswState* sw = GDsw_priv(state);
    if (sw && sw->ndir_lights > 0 && sw->dir_lights[0]) {
        for (int k = 0; k < 3; ++k) cache->light[k] = sw->dir_lights[0]->direction[k];
    } else {
        cache->light[0] = -0.25f;
        cache->light[1] = -0.433f;
        cache->light[2] = -0.866f;
    }
    *cache_out = cache;
    return kind;
}

// Returns 1 once the record was accepted and the pass was run, whatever VolRender itself returned;
// 0 means that nothing was drawn.
int GDsw_volume(GDgeom* geom, GDstate* state) {
    GDvol_cache* cache = nullptr;
    const int kind = GDvol_prepare(geom, state, &cache);
    if (kind == 0 || !cache) return 0;
    VolRender(cache, geom, state, kind);
    return 1;
}

