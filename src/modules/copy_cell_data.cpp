/*
 * Gathers cell data: output cell offset + i receives the values of input cell cells[i]. The whole
 * cell list is checked before anything is written; then each listed component is declared on the
 * output set, has its values copied, and gets its null value and range. Components land at their
 * position in the list, not at their input index. A caller that fills one output set from several
 * input sets raises offset by count after each call, and the set must already have room for all
 * its cells. A failure part way leaves the components finished before it in place.
 */
#include "src/modules/copy_cell_data.h"

#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/modules/mod_frame.h"

namespace {

constexpr char kRoutine[] = "FUNCcopy_cell_data";
constexpr int kText = 1024;

using kt_modules::fail;

}  // namespace

// A count of 0 is valid: the components are still declared and given their null value and range,
// but no values are copied.
int FUNCcopy_cell_data(OMobj_id field, OMobj_id in_set, OMobj_id out_set, int64_t count,
                       const int64_t* cells, int ncomp, const int* comps, int64_t offset) {
    int in_ncomp = 0;
    if (FLDget_cell_data_ncomp(in_set, &in_ncomp) != 1) return 0;
    int64_t in_ncells = 0;
    if (FLDget_ncells(in_set, &in_ncells) != 1) return fail(kRoutine, "cannot get ncells");
    // Having nothing to carry is a success, and it is decided before the cell list is looked at.
    if (ncomp <= 0 || !comps) return 1;
    if (count < 0 || offset < 0 || (count > 0 && !cells)) return fail(kRoutine, "bad cell list");
    // The producing cells come from a kernel; a stray index would read past the input values.
    for (int64_t i = 0; i < count; ++i)
        if (cells[i] < 0 || cells[i] >= in_ncells) return fail(kRoutine, "cell index out of range");

    for (int k = 0; k < ncomp; ++k) {
        const int c = comps[k];
        // Skipping does not shift the later entries: with 3 input components and the list {5, 1},
        // entry 0 is passed over and component 1 still goes to output component 1.
        if (c >= in_ncomp) continue;
        // No component: the module that listed it has said so; the copy fails as one that
        // cannot read its component.
        if (c < 0) return 0;
        int veclen = 0;
        if (FLDget_cell_data_veclen(in_set, c, &veclen) != 1)
            return fail(kRoutine, "Error getting cell veclen");
        char label[kText] = {}, units[kText] = {};
        int r = FLDget_cell_data_label(in_set, c, label, kText);
        if (r < 0) return r;
        // A status of 0 is treated as having no label, and the buffer is reset in case the call
        // wrote to it; only a negative status ends the copy.
        if (r == 0) label[0] = '\0';
        r = FLDget_cell_data_units(in_set, c, units, kText);
        if (r < 0) return r;
        if (r == 0) units[0] = '\0';
        if (FLDset_cell_data_comp(out_set, k, veclen, label, units) != 1)
            return fail(kRoutine, "Error setting cell data component");
        int id = 0;
        // The id is optional: a component without one is copied all the same, and a failure to set
        // it is not reported.
        if (FLDget_cell_data_id(in_set, c, &id) == 1) FLDset_cell_data_id(out_set, k, id);

        ArrBlock<void> in_values, out_values;
        int type = OM_TYPE_UNSET;
        int64_t in_size = 0, out_size = 0;
        if (FLDget_cell_data_v(in_set, c, &type, in_values.out(), &in_size, OM_GET_ARRAY_RD) != 1)
            return fail(kRoutine, "Error getting cell data");
        // The output array is requested in the input's type, because the memcpy below moves raw
        // bytes and converts nothing.
        int out_type = type;
        if (FLDget_cell_data_v(out_set, k, &out_type, out_values.out(), &out_size,
                               OM_GET_ARRAY_WR) != 1)
            return fail(kRoutine, "Error setting cell data");
        const int esize = DTYPEtype_size_of(type);
        if (esize == 0) {
            ERRerror("UTILcopy_array_list", 0, ERR_ERROR, "unknown data type");
            return 0;
        }
        // Sizes are element counts; both sides must hold the cells they are indexed by.
        if (in_size < in_ncells * veclen || out_size < (offset + count) * veclen)
            return fail(kRoutine, "Error setting cell data");
        // Bytes per cell: 3 floats make 12, so an offset of 10 cells starts writing at byte 120.
        const size_t stride = static_cast<size_t>(veclen) * static_cast<size_t>(esize);
        const auto* src = static_cast<const unsigned char*>(in_values.get());
        auto* dst = static_cast<unsigned char*>(out_values.get()) + offset * stride;
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(dst + i * stride, src + cells[i] * stride, stride);
        out_values.reset();
        in_values.reset();

        int null_flag = 0;
        char null_value[8] = {};
        if (FLDget_cell_null_data(in_set, c, &null_flag, null_value) != 1)
            return fail(kRoutine, "cannot get cell null data");
        // The flag is written in both cases, so a null value set earlier on this output component
        // does not stay in force.
        if (null_flag) {
            if (FLDset_cell_null_data(out_set, k, null_value, type) != 1)
                return fail(kRoutine, "Error setting cell null value");
        } else if (FLDset_cell_null_flag(out_set, k, 0) != 1) {
            return fail(kRoutine, "Error setting cell null flag");
        }
        // Taken from the whole field, so calls for different input sets write the same range to
        // the output set, and their order does not matter.
        char min[8] = {}, max[8] = {};
        if (FLDget_cell_data_minmax_total(field, c, min, max) != 1)
            return fail(kRoutine, "Error getting cell minmax");
        if (FLDset_cell_data_minmax(out_set, k, min, max, type) != 1)
            return fail(kRoutine, "Error setting cell minmax");
    }
    return 1;
}
