// Colour lookup: data values to colours through the range tables of a Dmap.
//
// Two paths give the same colours. The per-value path (Dmap::lookupEntry, DmapDataRange::lookup)
// walks the ranges with branches, one value at a time. The bulk path, which every whole-array
// call runs, is one loop per data type: with one range it computes the table index without a
// branch (so that random data costs no mispredictions), with several it walks the ranges, and
// for byte data it looks up the 256 possible values once and copies. Both compute the index as
// scale·v − scale·minimum in single precision; the library is built without contracted
// multiply-adds so that the two agree to the bit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/err.h"
#include "src/dmap/dmap.h"

namespace {

// What the lookups read of a range, taken once per call.
struct RangeView {
    float min, max, scale, scaleMin, sizef, lastf;
    int last;
    const DmapEntry* table;
};

// The index of v in a range when minimum <= v <= maximum.
inline int index_in(const RangeView& r, float v) {
    const float d = r.scale * v - r.scaleMin;
    if (!(d < r.sizef))
        return r.last;
    if (!(d >= 0.0f))
        return 0;
    return static_cast<int>(d);
}

// The whole walk over one range without a branch: below the minimum (or not a number) entry 0,
// above the maximum the last entry.
inline int index_one(const RangeView& r, float v) {
    const float d = r.scale * v - r.scaleMin;
    float c = d < r.sizef ? d : r.lastf;
    c = c >= 0.0f ? c : 0.0f;
    c = v <= r.max ? c : r.lastf;
    c = v >= r.min ? c : 0.0f;
    return static_cast<int>(c);
}

inline const DmapEntry* entry_many(const RangeView* rs, int n, float v) {
    for (int i = 0; i < n; ++i) {
        const RangeView& r = rs[i];
        if (!(v >= r.min))
            return r.table;
        if (v <= r.max)
            return r.table + index_in(r, v);
    }
    return rs[n - 1].table + rs[n - 1].last;
}

class Ranges {
  public:
    explicit Ranges(const Dmap& d) {
        n_ = d.numRanges();
        RangeView* v = n_ <= kLocal ? local_ : (heap_.resize(static_cast<size_t>(n_)), heap_.data());
        for (int i = 0; i < n_; ++i) {
            const DmapDataRange& r = *d.range(i);
            v[i].min = r.minimum();
            v[i].max = r.maximum();
            v[i].scale = r.scale();
            v[i].scaleMin = r.scale() * r.minimum();
            v[i].sizef = static_cast<float>(r.size());
            v[i].last = r.size() - 1;
            v[i].lastf = static_cast<float>(r.size() - 1);
            v[i].table = r.table();
        }
        views_ = v;
    }
    int count() const { return n_; }
    const RangeView* views() const { return views_; }
    const DmapEntry* entry(float v) const {
        return n_ == 1 ? views_[0].table + index_one(views_[0], v) : entry_many(views_, n_, v);
    }

  private:
    static constexpr int kLocal = 16;
    int n_ = 0;
    RangeView local_[kLocal];
    std::vector<RangeView> heap_;
    const RangeView* views_ = nullptr;
};

// Packed words of count values of type T into out.
template <typename T>
void words_of(const Ranges& rs, const T* in, uint32_t* out, int64_t count, bool wordA) {
    if constexpr (sizeof(T) == 1) {
        if (count >= 256) {
            uint32_t lut[256];
            for (int b = 0; b < 256; ++b) {
                const DmapEntry* e = rs.entry(static_cast<float>(static_cast<T>(b)));
                lut[b] = wordA ? e->packA : e->packB;
            }
            for (int64_t i = 0; i < count; ++i) out[i] = lut[static_cast<uint8_t>(in[i])];
            return;
        }
    }
    if (rs.count() == 1) {
        const RangeView r = rs.views()[0];
        const DmapEntry* t = r.table;
        if (wordA)
            for (int64_t i = 0; i < count; ++i) out[i] = t[index_one(r, static_cast<float>(in[i]))].packA;
        else
            for (int64_t i = 0; i < count; ++i) out[i] = t[index_one(r, static_cast<float>(in[i]))].packB;
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const DmapEntry* e = entry_many(rs.views(), rs.count(), static_cast<float>(in[i]));
        out[i] = wordA ? e->packA : e->packB;
    }
}

template <typename T>
void colors_of(const Ranges& rs, const T* in, float* rgb, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const DmapEntry* e = rs.entry(static_cast<float>(in[i]));
        rgb[3 * i] = e->v[1];
        rgb[3 * i + 1] = e->v[2];
        rgb[3 * i + 2] = e->v[3];
    }
}

template <typename T>
void argb_rows(const Ranges& rs, const void* values, uint32_t* out, int width, int rows,
               int in_stride, int out_stride, const int16_t* spans, bool wordA) {
    const T* in = static_cast<const T*>(values);
    for (int r = 0; r < rows; ++r) {
        const T* row = in + static_cast<int64_t>(r) * in_stride;
        uint32_t* orow = out + static_cast<int64_t>(r) * out_stride;
        if (!spans) {
            words_of(rs, row, orow, width, wordA);
            continue;
        }
        int first = spans[2 * r];
        if (first == 32767)
            continue;
        // A span reaching outside the row would write past it: only the columns of the row count.
        int last = spans[2 * r + 1];
        first = std::clamp(first, 0, width);
        last = std::clamp(last, 0, width);
        if (first < last)
            words_of(rs, row + first, orow + first, last - first, wordA);
    }
}

}  // namespace

int DmapDataRange::lookup(float v) const {
    const float d = scale_ * v - scale_ * min_;
    if (!(d < static_cast<float>(size_)))
        return size_ - 1;
    if (!(d >= 0.0f))
        return 0;
    return static_cast<int>(d);
}

const DmapEntry* Dmap::lookupEntry(float v) const {
    if (list_.empty())
        return nullptr;
    for (const auto& r : list_) {
        if (!(v >= r->minimum()))
            return r->table();
        if (v <= r->maximum())
            return r->table() + r->lookup(v);
    }
    const DmapDataRange& last = *list_.back();
    return last.table() + (last.size() - 1);
}

void DmapGetColors(void* dmap, const void* values, float* rgb, int type, int64_t count) {
    const Dmap* d = static_cast<const Dmap*>(dmap);
    if (!d || !rgb || count <= 0)
        return;
    if (d->numRanges() == 0) {
        std::fill(rgb, rgb + 3 * count, 1.0f);
        return;
    }
    if (!values)
        return;
    const Ranges rs(*d);
    switch (type) {
        case 0: colors_of(rs, static_cast<const int8_t*>(values), rgb, count); break;
        case 1: colors_of(rs, static_cast<const uint8_t*>(values), rgb, count); break;
        case 2: colors_of(rs, static_cast<const int16_t*>(values), rgb, count); break;
        case 3: colors_of(rs, static_cast<const int32_t*>(values), rgb, count); break;
        case 4: colors_of(rs, static_cast<const float*>(values), rgb, count); break;
        case 5: colors_of(rs, static_cast<const double*>(values), rgb, count); break;
        case 6: colors_of(rs, static_cast<const int64_t*>(values), rgb, count); break;
        default:
            ERRerror("DmapGetColors", 1, 2, "unknown data type %d; no colours written\n", type);
            break;
    }
}

void DmapGetARGBs(void* dmap, const void* values, uint32_t* out, int type, int width, int rows,
                  int in_stride, int out_stride, const int16_t* spans, int byte_order) {
    const Dmap* d = static_cast<const Dmap*>(dmap);
    if (!d || !out || width <= 0 || rows <= 0)
        return;
    if (d->numRanges() == 0) {
        for (int r = 0; r < rows; ++r)
            std::fill_n(out + static_cast<int64_t>(r) * out_stride, width, 0xFFFFFFFFu);
        return;
    }
    if (!values)
        return;
    const Ranges rs(*d);
    const bool a = byte_order == 0;
    switch (type) {
        case 0: argb_rows<int8_t>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 1: argb_rows<uint8_t>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 2: argb_rows<int16_t>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 3: argb_rows<int32_t>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 4: argb_rows<float>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 5: argb_rows<double>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        case 6: argb_rows<int64_t>(rs, values, out, width, rows, in_stride, out_stride, spans, a); break;
        default:
            ERRerror("DmapGetARGBs", 1, 2, "unknown data type %d; no colours written\n", type);
            break;
    }
}

void DmapGetMinMax(void* dmap, double* min, double* max) {
    const Dmap* d = static_cast<const Dmap*>(dmap);
    if (!d || !min || !max)
        return;
    if (d->numRanges() == 0) {
        *min = 0.0;
        *max = 255.0;
        return;
    }
    *min = d->range(0)->minimum();
    *max = d->range(d->numRanges() - 1)->maximum();
}

int DmapGetColorTable(OMobj_id dmap, int count, uint32_t* table) {
    Dmap* d = DmapOf(dmap);
    if (!d || !table || count <= 0)
        return 1;
    count = std::min(count, 256);
    if (d->numRanges() == 0) {
        std::fill_n(table, count, 0xFFFFFFFFu);
        return 1;
    }
    const float m = d->range(0)->minimum();
    const float big = d->range(d->numRanges() - 1)->maximum();
    const float step = static_cast<float>((static_cast<double>(big) - m) / count);
    float samples[256];
    float s = m + step / 2.0f;
    for (int i = 0; i < count; ++i) {
        samples[i] = s;
        s += step;
    }
    DmapGetARGBs(d, samples, table, 4, count, 1, count, count, nullptr, 0);
    return 1;
}
