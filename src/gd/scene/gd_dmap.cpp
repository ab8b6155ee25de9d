/*
 * Turns data values into float triples or packed words by calling functions that the datamap
 * object itself carries. Each conversion first finds the function and the datamap's local pointer
 * by name through GDdmap_get_method, then hands that pointer to the function as its first
 * argument. Nothing found is kept between calls, so the next call works with whatever the datamap
 * holds by then. The two packed forms share one routine and differ only in the byte-order
 * argument, while float triples for large numeric arrays are split over the thread pool.
 */
#include "src/gd/scene/gd_dmap.h"

#include <cstdint>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr const char* kFailed = "Failed to access datamap";

// What the datamap's byte-order argument takes.
enum : int { kOrderARGB = 0, kOrderRGBA = 1 };

// The cast to Fn is unchecked, so the caller must pair each method name with the function type
// that belongs to it.
template <typename Fn>
bool lookup(OMobj_id dmap, const char* method, Fn* fn, void** local) {
    OMgeneric_func f = nullptr;
    if (GDdmap_get_method(dmap, method, &f, local) != 1) return false;
    *fn = reinterpret_cast<Fn>(f);
    return true;
}

void fill_white(uint32_t* out, int width, int rows, int out_stride) {
    for (int r = 0; r < rows; ++r) {
        // Widened before the multiplication, so a large row number times the stride cannot
        // overflow int. Words between width and out_stride keep their contents.
        uint32_t* row = out + static_cast<int64_t>(r) * out_stride;
        for (int i = 0; i < width; ++i) row[i] = 0xFFFFFFFFu;
    }
}

void gen_packed(OMobj_id dmap, const void* values, int type, uint32_t* out, int width, int rows,
                int in_stride, int out_stride, const int16_t* spans, int order) {
    const char* const routine = "GDgen_argbs";
    if (!out) {
        ERRverror(routine, ERR_ERROR, "Pointer for return data is NULL");
        return;
    }
    if (width <= 0 || rows <= 0) return;
    // A single row never steps by the stride, so it passes with any value.
    if (out_stride < width && rows > 1) {
        // Rows that overlap would take each other's colours.
        ERRverror(routine, ERR_ERROR, "output row stride %d is less than the width %d",
                  out_stride, width);
        return;
    }
    DmapGetARGBsFn fn = nullptr;
    void* local = nullptr;
    // The lookup comes before the input checks: an unreachable datamap gives white even for null
    // values, while null values or an unknown type with a reachable one leave out as it was.
    if (!lookup(dmap, "getARGBs", &fn, &local)) {
        ERRerror(routine, 0, ERR_ERROR, kFailed);
        fill_white(out, width, rows, out_stride);
        return;
    }
    if (!values || DTYPEtype_size_of(type) == 0) {
        ERRverror(routine, ERR_ERROR, values ? "unknown data type %d" : "Pointer for input data is NULL",
                  type);
        return;
    }
    fn(local, values, out, type, width, rows, in_stride, out_stride, spans, order);
}

int fill_table(OMobj_id dmap, uint32_t* table) {
    DmapGetARGBsFn fn = nullptr;
    void* local = nullptr;
    if (!lookup(dmap, "getARGBs", &fn, &local)) return 0;
    int32_t values[256];
    for (int i = 0; i < 256; ++i) values[i] = i;
    // One row of 256 values, so table[i] gets the colour of value i; null spans leave the columns
    // unlimited.
    fn(local, values, table, DTYPE_INT, 256, 1, 256, 256, nullptr, kOrderARGB);
    return 1;
}

}  // namespace

bool GDstate_colours_values(const GDstate* state) {
    return state && !OMis_null_obj(state->cmap);
}

int GDdmap_get_method(OMobj_id dmap, const char* method, OMgeneric_func* fn, void** local) {
    if (OMis_null_obj(dmap) || !method) return 0;
    const OMobj_id m = OMfind_subobj(dmap, OMstr_to_name(method), 1);
    if (OMis_null_obj(m)) return 0;
    OMgeneric_func f = nullptr;
    if (OMget_func_val(m, &f) != 1 || !f) return 0;
    const OMobj_id lp = OMfind_subobj(dmap, OMstr_to_name("localPtr"), 1);
    if (OMis_null_obj(lp)) return 0;
    void* p = nullptr;
    if (OMget_ptr_val(lp, &p, 0) != 1) return 0;
    // Written only after both lookups have succeeded, so a caller never holds a function without
    // its local pointer.
    if (fn) *fn = f;
    if (local) *local = p;
    return 1;
}

void GDgen_colors(int64_t count, int type, const void* values, OMobj_id dmap, float* rgb) {
    const char* const routine = "GDgen_colors";
    if (!rgb) {
        ERRverror(routine, ERR_ERROR, "Pointer for return data is NULL");
        return;
    }
    if (count <= 0) return;
    DmapGetColorsFn fn = nullptr;
    void* local = nullptr;
    if (!lookup(dmap, "getColors", &fn, &local)) {
        ERRerror(routine, 0, ERR_ERROR, kFailed);
        for (int64_t i = 0; i < 3 * count; ++i) rgb[i] = 1.0f;
        return;
    }
    if (!values || DTYPEtype_size_of(type) == 0) {
        ERRverror(routine, ERR_ERROR, values ? "unknown data type %d" : "Pointer for input data is NULL",
                  type);
        return;
    }
    // Each value's colour on its own: a large array (the nodes of a surface at every change of
    // the data) is coloured in stretches on the pool. Only the numeric types, which the
    // datamap's lookup colours without a word, are split: any other gets its one report.
    constexpr int64_t kStretch = int64_t{1} << 15;
    const bool numeric = type >= DTYPE_CHAR && type <= DTYPE_LONG;
    // Below 131072 values (4 * 32768), or with fewer than two threads, one call colours the whole
    // array.
    if (!numeric || count < 4 * kStretch || kt::thread_count() < 2) {
        fn(local, values, rgb, type, count);
        return;
    }
    const auto* bytes = static_cast<const char*>(values);
    const int64_t size = DTYPEtype_size_of(type);
    kt::parallel_for(int64_t{0}, count, kStretch, [&](int64_t a, int64_t b, int) {
        // Stretches write separate parts of rgb: with 4-byte values, a = 32768 reads from byte
        // 131072 and writes from float 98304.
        fn(local, bytes + a * size, rgb + 3 * a, type, b - a);
    });
}

void GDgen_argbs(OMobj_id dmap, const void* values, int type, uint32_t* out, int width, int rows,
                 int in_stride, int out_stride, const int16_t* spans) {
    gen_packed(dmap, values, type, out, width, rows, in_stride, out_stride, spans, kOrderARGB);
}

void GDgen_rgbas(OMobj_id dmap, const void* values, int type, uint32_t* out, int width, int rows,
                 int in_stride, int out_stride, const int16_t* spans) {
    gen_packed(dmap, values, type, out, width, rows, in_stride, out_stride, spans, kOrderRGBA);
}

int GDgen_argb_table(OMobj_id dmap, void* /*virtual_palette*/, uint32_t* table) {
    if (!table) return 0;
    // Failure shows only in the return value here; no error is reported.
    return fill_table(dmap, table);
}

int GDget_dmap_minmax(OMobj_id dmap, double* min, double* max) {
    DmapGetMinMaxFn fn = nullptr;
    void* local = nullptr;
    // These stay as the result when the lookup fails, and are also what the datamap's function
    // finds in lo and hi on entry.
    double lo = 0, hi = 255;
    const int ok = lookup(dmap, "getMinMax", &fn, &local) ? 1 : 0;
    if (ok) fn(local, &lo, &hi);
    if (min) *min = lo;
    if (max) *max = hi;
    return ok;
}
