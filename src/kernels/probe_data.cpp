// Probing of node and cell data at arbitrary points: written once per element type behind the
// type dispatcher; the variants differ only in how a value is stored and in the arithmetic of a
// component's default null value.
#include "src/kernels/probe_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/elem_store.h"

using kt_kernels::load_element;
using kt_kernels::put_element;

namespace {

// Both probes print this text, and the node probe also prints it when find_cell is there but
// interp_data is not.
constexpr const char* kNoMethod = "UTILfind_cell: unable to find interp_cell function\n";
// The status is checked when this many points have gone by since the last check.
constexpr int kPointsPerCheck = 256;

// Probe point i in the probed field's coordinates: its nspace coordinates (0 beyond them), then
// the transform.
void probe_point(const float* points, int32_t nspace, int64_t i, const float* xform, float* p) {
    // The axes the caller does not supply stay 0, so the 2-D point (4, 5) is transformed and
    // located as (4, 5, 0). The clamp limits only how many coordinates are read; the stride
    // between points is still nspace.
    p[0] = p[1] = p[2] = 0.0f;
    const int ns = std::clamp(nspace, 0, 3);
    for (int a = 0; a < ns; ++a) p[a] = points[i * nspace + a];
    if (xform) MATvec3_mat4_multiply(p, reinterpret_cast<const float(*)[4]>(xform), p);
}

// A component that has no null value gets one that none of its values can be: 0 for a vector,
// the maximum plus one for a scalar.
template <typename T>
void write_default_null(int32_t veclen, const UTILvalue_slot* maximum, UTILvalue_slot* null_value) {
    // Without a maximum the default is built from zero. The value is written as a T at the start
    // of the slot, which is how fill_null reads it back.
    const T max = maximum ? load_element<T>(maximum->bytes) : T{};
    put_element(null_value->bytes, veclen > 1 ? T{0} : kt_kernels::one_above(max));
}

// Repeats the single null element over all veclen positions of one point; a veclen of zero or less
// writes nothing.
template <typename T>
void fill_null(T* out, int32_t veclen, const UTILvalue_slot& null_value) {
    std::fill(out, out + std::max(veclen, 0), load_element<T>(null_value.bytes));
}

// Locates each point once and reuses that cell and its parametric position for every component.
// Points are handled in order, so after a stop the output is complete up to the point where the
// check was made.
template <typename T>
int interpolate_nodes(int64_t npoints, const float* points, int32_t nspace, const float* xform,
                      mesh_info* mi, void* table, int32_t ncomp, int32_t type,
                      const int32_t* veclen, const void* const* data, const UTILvalue_slot* maxima,
                      int32_t* null_flags, UTILvalue_slot* null_values, void* const* output) {
    // Both methods are looked up before anything is written, so a mesh without them leaves the
    // caller's null values, flags and output as they were.
    const auto find_cell = mi && mi->methods ? mi->methods->find_cell : nullptr;
    const auto interp_data = mi && mi->methods ? mi->methods->interp_data : nullptr;
    if (!find_cell || !interp_data) {
        ERRprint(2, "%s", kNoMethod);
        return 0;
    }
    const int32_t nc = std::max(ncomp, 0);
    int32_t widest = 0;
    for (int32_t c = 0; c < nc; ++c) widest = std::max(widest, veclen[c]);
    // The working flags, and room for the widest component's interpolated values.
    std::unique_ptr<int32_t[]> flags(new (std::nothrow) int32_t[static_cast<size_t>(nc) + 1]);
    std::unique_ptr<float[]> values(new (std::nothrow) float[static_cast<size_t>(widest) + 1]);
    if (!flags || !values) return 0;
    // The flags are raised in a copy because interp_data must go on seeing the caller's own flags.
    // If null_flags[c] were raised at the first miss, later points would have their node data
    // tested against a default null value the component never had.
    for (int32_t c = 0; c < nc; ++c) {
        flags[c] = null_flags[c];
        if (!null_flags[c]) write_default_null<T>(veclen[c], &maxima[c], &null_values[c]);
    }
    // Percent per point: with 400 points it is 0.25, so the first check, at point 256, reports 64.
    const auto share = static_cast<float>(100.0 / static_cast<double>(npoints));
    int counter = 0;
    for (int64_t i = 0; i < npoints; ++i) {
        // The point that makes the check resets the counter without counting itself, so checks
        // fall at points 256, 513, 770 and so on.
        if (counter == kPointsPerCheck) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(i) * share), nullptr, &stop);
            counter = 0;
            // Leaves before the flags are copied back, so null_flags stays as it came in although
            // default null values are already stored.
            if (stop) return 0;
        } else {
            ++counter;
        }
        float p[3];
        probe_point(points, nspace, i, xform, p);
        int64_t cell = -1;
        float rst[3] = {0, 0, 0};
        const bool located = find_cell(mi, static_cast<block_table*>(table), p, &cell, rst) == 1;
        for (int32_t c = 0; c < nc; ++c) {
            const int32_t vl = veclen[c];
            // An empty component gets no output and its flag is not raised, even where the point
            // lies outside the mesh.
            if (vl < 1) continue;
            T* out = static_cast<T*>(output[c]) + i * vl;
            // Any result other than 1 counts as no value, so a point inside the mesh can still end
            // up with the null value.
            if (located && interp_data(mi, cell, vl, data[c], type, null_flags[c],
                                       null_values[c].bytes, 1, rst, values.get()) == 1) {
                for (int32_t k = 0; k < vl; ++k) out[k] = kt_kernels::store_truncated<T>(values[k]);
            } else {
                flags[c] = 1;
                fill_null(out, vl, null_values[c]);
            }
        }
    }
    std::copy(flags.get(), flags.get() + nc, null_flags);
    return 1;
}

// The set and the index within it of a located cell → false when no set holds it. A regular
// grid numbers a located cell by its first corner node; its cell data are numbered by cell, so
// the corner is turned into the cell's own index first.
bool cell_in_set(const mesh_info* mi, int64_t cell, int32_t* set, int64_t* local) {
    // For a regular grid every located cell belongs to set 0. Axes beyond ndim count as one node,
    // which lets the three-axis arithmetic below serve 1-D and 2-D grids too.
    if (mi->dims && mi->ndim >= 1 && mi->ndim <= 3 && mi->ncell_sets >= 1) {
        int64_t d[3] = {1, 1, 1};
        for (int a = 0; a < mi->ndim; ++a) d[a] = mi->dims[a];
        if (cell < 0 || d[0] < 1 || d[1] < 1 || d[2] < 1) return false;
        // The first axis varies fastest. With dims 4 x 3, corner node 6 is at (2, 1); there are 3
        // x 2 cells, so its cell index is 2 + 3 * 1 = 5. The last quotient is not wrapped, so a
        // number past the grid fails the range test below.
        const int64_t idx[3] = {cell % d[0], (cell / d[0]) % d[1], cell / d[0] / d[1]};
        int64_t cells_on[3];
        for (int a = 0; a < 3; ++a) {
            cells_on[a] = std::max<int64_t>(d[a] - 1, 1);
            // The last node along an axis starts no cell: with dims 4 x 3, node 7 is at (3, 1) and
            // is turned down because only columns 0 to 2 hold cells.
            if (idx[a] >= cells_on[a]) return false;
        }
        *set = 0;
        *local = idx[0] + cells_on[0] * (idx[1] + cells_on[1] * idx[2]);
        return true;
    }
    for (int32_t s = 0; s < mi->ncell_sets; ++s) {
        // Only the upper end is tested, which relies on the sets being in ascending order of
        // cell_start. With starts 0 and 10 and sizes 10 and 5, cell 12 fails set 0 and gives local
        // index 2 in set 1. A cell below a set's start yields a negative index, which the caller
        // rejects.
        if (cell - mi->cell_start[s] < mi->ncells[s]) {
            *set = s;
            *local = cell - mi->cell_start[s];
            return true;
        }
    }
    return false;
}

// Copies the data of the containing cell unchanged, so neither interp_data nor the position within
// the cell is needed.
template <typename T>
int interpolate_cells(int64_t npoints, const float* points, int32_t nspace, const float* xform,
                      mesh_info* mi, void* table, const int32_t* set_index, int32_t veclen,
                      const void* const* cell_data, const UTILvalue_slot* maximum,
                      int32_t* null_flag, UTILvalue_slot* null_value, void* output) {
    const auto find_cell = mi && mi->methods ? mi->methods->find_cell : nullptr;
    if (!find_cell) {
        ERRprint(2, "%s", kNoMethod);
        return 0;
    }
    int32_t flag = *null_flag;
    // The default must be stored before the loop, since the first point may already need it.
    if (!flag) write_default_null<T>(veclen, maximum, null_value);
    const int32_t vl = std::max(veclen, 0);
    for (int64_t i = 0; i < npoints; ++i) {
        float p[3];
        probe_point(points, nspace, i, xform, p);
        int64_t cell = -1;
        float rst[3] = {0, 0, 0};
        T* out = static_cast<T*>(output) + i * vl;
        int32_t set = -1;
        int64_t local = -1;
        // The order matters: the set is known only once cell_in_set succeeds, and it then indexes
        // ncells, set_index and cell_data. A set with no data array gives the null value, just
        // like a point outside the mesh.
        if (find_cell(mi, static_cast<block_table*>(table), p, &cell, rst) == 1 &&
            cell_in_set(mi, cell, &set, &local) && local >= 0 && local < mi->ncells[set] &&
            set_index && set_index[set] >= 0 && cell_data[set_index[set]]) {
            const T* from = static_cast<const T*>(cell_data[set_index[set]]) + local * vl;
            std::memcpy(out, from, sizeof(T) * static_cast<size_t>(vl));
        } else {
            flag = 1;
            fill_null(out, vl, *null_value);
        }
    }
    *null_flag = flag;
    return 1;
}

}  // namespace

int UTILinterpolate_data(int64_t npoints, const float* points, int32_t nspace, const float* xform,
                         mesh_info* mi, void* table, int32_t ncomp, int32_t type,
                         const int32_t* veclen, const void* const* data,
                         const UTILvalue_slot* /*minima*/, const UTILvalue_slot* maxima,
                         int32_t* null_flags, UTILvalue_slot* null_values, void* const* output) {
    int rc = 0;
    // The dispatcher runs the lambda with T as the element type for the code. Its false result
    // means an unknown type and is reported here; a failure inside the probe only leaves rc at 0.
    if (!DTYPEdispatch(type, nullptr, [&]<typename T>() {
            rc = interpolate_nodes<T>(npoints, points, nspace, xform, mi, table, ncomp, type,
                                      veclen, data, maxima, null_flags, null_values, output);
        }))
        ERRerror("UTILinterpolate_data", 0, ERR_ERROR, "unknown data type");
    return rc;
}

int UTILinterpolate_cell_data(int64_t npoints, const float* points, int32_t nspace,
                              const float* xform, mesh_info* mi, void* table,
                              const int32_t* set_index, int32_t type, int32_t veclen,
                              const void* const* cell_data, const UTILvalue_slot* /*minimum*/,
                              const UTILvalue_slot* maximum, int32_t* null_flag,
                              UTILvalue_slot* null_value, void* output) {
    int rc = 0;
    // rc becomes 1 only through a completed probe, so an unknown type and a missing find_cell both
    // return 0.
    if (!DTYPEdispatch(type, nullptr, [&]<typename T>() {
            rc = interpolate_cells<T>(npoints, points, nspace, xform, mi, table, set_index, veclen,
                                      cell_data, maximum, null_flag, null_value, output);
        }))
        ERRerror("UTILinterpolate_cell_data", 0, ERR_ERROR, "unknown data type");
    return rc;
}
