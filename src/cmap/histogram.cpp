// The histogram behind the colour-map editor's curve: one scalar node-data component counted
// into the bins of "hist_values" (255 bin widths over the component's min..max, bin k centred on
// min + k * width), then scaled so that the highest bin is 1, or 0.49 * log10(101) on the
// logarithmic scale.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/cmap/cmap_classes.h"
#include "src/cmap/cmap_util.h"

using kt_cmap::has;
using kt_cmap::sub;

namespace {

// The object a reference leads to, or the null id.
OMobj_id target_of(OMobj_id ref) {
    // No reference, a failed read and an empty result all end as the null id, so a caller needs
    // one has() test.
    OMobj_id t = OMnull_obj;
    if (!has(ref) || OMget_obj_val(ref, &t) != 1 || !has(t)) return OMnull_obj;
    return t;
}

// The settings shared by one counting pass. bins is borrowed from the caller's block and must
// outlive the pass; count() is const yet still adds to the array behind it.
struct Counting {
    double lo;
    double width;  // widened from single precision
    float* bins;
    int64_t nbins;
    bool skip_null;
    double null_value;

    void count(double v) const {
        // The null value is matched exactly, after both sides have become double.
        if (skip_null && v == null_value) return;
        // Adding 0.5 before the floor picks the nearest bin centre: with lo 0 and width 2, the
        // value 4.9 gives floor(2.95) = 2 and 5.0 gives 3.
        const double k = std::floor((v - lo) / width + 0.5);
        // The range test comes before the cast because k may be infinite or NaN. When min equals
        // max the width is 0, so the division gives one of these and nothing is counted.
        if (k >= 0.0 && k < static_cast<double>(nbins)) bins[static_cast<int64_t>(k)] += 1.0f;
    }
};

// Values below the threshold are not counted; the comparison is made in the values' own type.
template <typename T, typename Threshold>
void count_all(const T* values, int64_t n, Threshold threshold, const Counting& c) {
    // A NaN fails the comparison, so it never reaches a bin.
    for (int64_t i = 0; i < n; ++i)
        if (values[i] >= threshold) c.count(static_cast<double>(values[i]));
}

}  // namespace

int modHistogram::ComputeHistogram(int, int) {
    OMobj_id in = OMnull_obj;
    // in_field takes precedence; in_obj is tried only when in_field leads to no object.
    if (OMvalid_obj(in_field.obj_id(), OMnull_obj, 0) == 1) in = target_of(in_field.obj_id());
    if (!has(in) && has(in_obj.obj_id())) in = target_of(in_obj.input.obj_id());
    if (!has(in)) {
        hist_valid = 0;
        return 1;
    }
    int64_t nnodes = 0;
    int ncomp = 0, comp_index = 0;
    if (OMget_long_val(sub(in, "nnodes", 1), &nnodes) != 1) nnodes = 0;
    if (OMget_int_val(sub(in, "nnode_data", 1), &ncomp) != 1) ncomp = 0;
    if (data_component.get_int_val(&comp_index) != 1) comp_index = 0;
    // A component count that cannot be read is 0 and is refused here, so the index used below is
    // within 0..ncomp-1.
    if (nnodes <= 0 || comp_index < 0 || comp_index >= ncomp) {
        hist_valid = 0;
        return 1;
    }
    const OMobj_id comp = kt_cmap::array_elem(sub(in, "node_data", 1), comp_index);
    int veclen = 0;
    if (OMget_int_val(sub(comp, "veclen", 1), &veclen) != 1 || veclen != 1) {
        ERRverror("ComputeHistogram", 2,
                  "This module can only produce a histogram from\na field with a scalar node data "
                  "component (veclen == 1)");
        hist_valid = 0;
        return 1;
    }
    int type = 0;
    int64_t n = 0;
    ArrBlock<void> values;
    {
        void* p = OMret_array_ptr_n(sub(comp, "values", 1), OM_GET_ARRAY_RD, &n, &type);
        values = ArrBlock<void>(p, n);
    }
    if (!values) {
        hist_valid = 0;
        return 1;
    }

    double lo = 0.0, hi = 0.0;
    OMget_real_val(sub(comp, "min", 1), &lo);
    OMget_real_val(sub(comp, "max", 1), &hi);
    // The factor is 1/255. For min 0 and max 510 the width is 2 and the maximum falls on k = 255,
    // which is counted only if hist_values has at least 256 elements.
    const float width = static_cast<float>((hi - lo) * 0.00392156862745098);
    int threshold_value = 0;
    // Without a threshold the minimum is used, cut to an integer: 2.7 becomes 2.
    if (threshold.get_int_val(&threshold_value) != 1) threshold_value = static_cast<int>(lo);
    int null_flag = 0;
    double null_value = 0.0;
    OMget_int_val(sub(comp, "null_flag", 1), &null_flag);
    if (null_flag == 1) OMget_real_val(sub(comp, "null_value", 1), &null_value);

    int64_t nbins = 0;
    ArrBlock<float> bins;
    {
        float* p = nullptr;
        if (OMget_array_sz_n(hist_values.obj_id(), DTYPE_FLOAT, &p, &nbins, OM_GET_ARRAY_WR) != 1) p = nullptr;
        bins = ArrBlock<float>(p, nbins);
    }
    if (!bins) {
        hist_valid = 1;
        return 1;
    }
    // count() only adds, so counts left from an earlier run would otherwise be included.
    for (int64_t k = 0; k < nbins; ++k) bins.get()[k] = 0.0f;

    const Counting c{lo, static_cast<double>(width), bins.get(), nbins, null_flag == 1, null_value};
    const int t = threshold_value;
    switch (type) {
        case DTYPE_CHAR: count_all(static_cast<const int8_t*>(values.get()), n, t, c); break;
        case DTYPE_BYTE: count_all(static_cast<const uint8_t*>(values.get()), n, t, c); break;
        case DTYPE_SHORT: {
            // Twelve-bit data (scanners) comes as shorts: read unsigned while the range fits.
            int mn = 0, mx = 0;
            OMget_int_val(sub(comp, "min", 1), &mn);
            OMget_int_val(sub(comp, "max", 1), &mx);
            // The two readings differ only for negative shorts: -1 becomes 65535, which for the
            // range 0..4095 lands near k = 4081, past the end of a 256-bin array.
            if (mn >= 0 && mx <= 4095)
                count_all(static_cast<const uint16_t*>(values.get()), n, t, c);
            else
                count_all(static_cast<const int16_t*>(values.get()), n, t, c);
            break;
        }
        case DTYPE_INT: count_all(static_cast<const int32_t*>(values.get()), n, t, c); break;
        case DTYPE_FLOAT: count_all(static_cast<const float*>(values.get()), n, static_cast<float>(t), c); break;
        case DTYPE_DOUBLE: count_all(static_cast<const double*>(values.get()), n, static_cast<double>(t), c); break;
        case DTYPE_LONG: count_all(static_cast<const int64_t*>(values.get()), n, static_cast<int64_t>(t), c); break;
        default:
            // The bins are still zero here, so an unsupported type goes on to give a flat
            // histogram.
            ERRverror("Histogram", 2,
                      "Histogram only supports char, byte, short, int, long\t\t\tfloat or double data");
            break;
    }

    float peak = -1.0f;
    for (int64_t k = 0; k < nbins; ++k) peak = std::max(peak, bins.get()[k]);
    int log_mode = 0;
    if (logmode.get_int_val(&log_mode) != 1) log_mode = 0;
    float* b = bins.get();
    // A peak of 0 means nothing was counted; the test keeps 1 / peak from dividing by zero.
    if (peak > 0.0f) {
        const float inv = 1.0f / peak;
        for (int64_t k = 0; k < nbins; ++k) {
            // With a peak of 200, a count of 2 becomes 0.49 * log10(2), about 0.15, on the
            // logarithmic scale and 0.01 on the linear one.
            if (log_mode == 1)
                b[k] = b[k] >= 1.0f ? static_cast<float>(0.49 * std::log10(static_cast<double>(inv * b[k] * 100.0f + 1.0f))) : 0.0f;
            else
                b[k] = b[k] * inv;
        }
    } else {
        for (int64_t k = 0; k < nbins; ++k) b[k] = 0.0f;
    }
    // b points into this block and must not be used after the reset. The flag is set last, once
    // the scaled values are complete.
    bins.reset();
    values.reset();
    hist_valid = 1;
    return 1;
}
