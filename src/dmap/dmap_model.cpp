// The datamap model: control points, range and colour models, range tables and their update.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "src/dmap/dmap.h"

namespace {

// A table larger than this is refused: colour tables run to thousands of entries, and a size
// read from a damaged file must not take the machine's memory.
constexpr int kMaxTableSize = 1 << 24;

// Value-initialised, for delete[].
template <typename T>
T* new_array(size_t n, const char* what) {
    // Ownership passes to the caller. Null means there was no memory, and both callers check for
    // it.
    return kt::make_array_retry<T>(n, what).release();
}

// Writes nothing, so a column filled through it keeps the zeros that fillColumns put there.
int interpolate_none(int, double, double, const double*, int, DmapEntry*, int) {
    return 1;
}

// Writes nothing; since convertAndPack converts in place, the table is then packed with the values
// it already has.
int convert_none(const DmapEntry*, DmapEntry*, int) {
    return 1;
}

// Single precision x·256 truncated; its low 32 bits above 255 give 255; not a number gives 0.
uint32_t quantise(float x) {
    // 0.5 gives 128, and 1.0 gives 256, which is cut to 255. A product of -1 or below turns into a
    // large unsigned number and ends at 255 too: -0.5 gives -128, then 4294967168, then 255.
    const float p = x * 256.0f;
    if (std::isnan(p))
        return 0;
    // Casting a float outside the int range is undefined, so such values are settled before the
    // cast.
    if (!(p > -2147483648.0f && p < 2147483648.0f))
        return 255;
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(p));
    return u > 255 ? 255 : u;
}

// The path of the value a sub-element of obj takes its value from, through connections and
// references ("Root.Applications.m.dataMin"), or the sub-element's own name.
std::string source_path(OMobj_id obj, const char* sub) {
    OMobj_id id = OMfind_subobj(obj, OMstr_to_name(sub), 1);
    // The limit of 32 hops ends a walk through references that form a loop. An element that refers
    // to itself or to nothing also ends it, and the last one reached is named.
    for (int hops = 0; hops < 32 && !OMis_null_obj(id); ++hops) {
        OMobj_id next = OMnull_obj;
        if (OMget_obj_val(id, &next) != 1 || OMis_null_obj(next) || next.elem == id.elem)
            break;
        id = next;
    }
    char path[512];
    const char* p = OMis_null_obj(id) ? nullptr : OMret_obj_path(id, path, sizeof path);
    return p ? p : sub;
}

}  // namespace

// ---- the functions datamap objects bind by name ----

int interpolateLinear(int k, double, double, const double* values, int n, DmapEntry* table,
                      int size) {
    if (size <= 0 || !table || k < 0 || k > 3)
        return 0;
    // Without control points the column is still set to zero, although the result is 0.
    if (n <= 0 || !values) {
        for (int j = 0; j < size; ++j) table[j].v[k] = 0.0f;
        return 0;
    }
    // n points bound n - 1 segments; a single point makes one segment of constant value.
    const int segs = n == 1 ? 1 : n - 1;
    // The last segment takes the remainder: 256 entries and 4 points give segments of 85, 85 and
    // 86. With more segments than entries, per is 0 and the last segment fills the whole table.
    const int per = size / segs;
    int start = 0;
    for (int i = 0; i < segs; ++i) {
        const int b = i == segs - 1 ? size - start : per;
        float step = 0.0f;
        // b entries are b - 1 steps apart, so a segment ends on the next point's value: 0 to 1
        // over 5 entries steps by 0.25. The test keeps a one-entry segment from dividing by zero
        // and a single point from reading values[1].
        if (b != 1 && n != 1)
            step = static_cast<float>((values[i + 1] - values[i]) /
                                      static_cast<double>(static_cast<float>(b - 1)));
        // Restarting from the control value in each segment keeps rounding in the repeated
        // additions from carrying over.
        float v = static_cast<float>(values[i]);
        for (int j = 0; j < b; ++j) {
            table[start + j].v[k] = v;
            v += step;
        }
        start += b;
    }
    return 1;
}

int interpolateStep(int k, double, double, const double* values, int n, DmapEntry* table,
                    int size) {
    if (n <= 0 || size <= 0 || !values || !table || k < 0 || k > 3)
        return 0;
    // Each point gets a block of equal size and the last takes the remainder: 3 points over 256
    // entries give 85, 85 and 86. With more points than entries, only the last point's value
    // appears.
    const int per = size / n;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const int b = i == n - 1 ? size - start : per;
        const float v = static_cast<float>(values[i]);
        for (int j = 0; j < b; ++j) table[start + j].v[k] = v;
        start += b;
    }
    return 1;
}

// Copies nothing, so in and out have to be the same table, as they are in convertAndPack.
int convertRGBtoRGB(const DmapEntry*, DmapEntry*, int) {
    return 1;
}

// v[0] passes through, while v[1] to v[3] go from hue, saturation and value to red, green and
// blue. Each entry is read in full before it is written, so in and out may be the same table.
int convertHSVtoRGB(const DmapEntry* in, DmapEntry* out, int count) {
    for (int e = 0; e < count; ++e) {
        const float a = in[e].v[0], hue = in[e].v[1], s = in[e].v[2], val = in[e].v[3];
        float rgb[3];
        bool set = true;
        if (val == 0.0f) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
        } else if (s == 0.0f) {
            rgb[0] = rgb[1] = rgb[2] = val;
        } else {
            float h = 6.0f * hue;
            // A hue of 1 or more is treated as 0, which closes the colour circle at red.
            if (h >= 6.0f)
                h = 0.0f;
            if (!(h >= 0.0f)) {
                // A negative hue (or none at all) names no sector.
                set = false;
            } else {
                // The whole part of h picks one of six sectors and f is the position within it.
                // Hue 0.5 with s and val at 1 gives h = 3, f = 0, p = 0 and q = 1, so the colour
                // is (0, 1, 1).
                const int i = static_cast<int>(h);
                const float f = h - static_cast<float>(i);
                const float p = (1.0f - s) * val;
                const float q = (1.0f - f * s) * val;
                const float t = (1.0f - (1.0f - f) * s) * val;
                switch (i) {
                    case 0: rgb[0] = val, rgb[1] = t, rgb[2] = p; break;
                    case 1: rgb[0] = q, rgb[1] = val, rgb[2] = p; break;
                    case 2: rgb[0] = p, rgb[1] = val, rgb[2] = t; break;
                    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = val; break;
                    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = val; break;
                    default: rgb[0] = val, rgb[1] = p, rgb[2] = q; break;
                }
            }
        }
        out[e].v[0] = a;
        for (int c = 0; c < 3; ++c) {
            // Without a sector, the values already in out are kept and clamped; in place, those
            // are the hue, saturation and value themselves.
            float x = set ? rgb[c] : out[e].v[c + 1];
            // Written as a negated test so that not-a-number also becomes 0.
            if (!(x >= 0.0f))
                x = 0.0f;
            else if (x > 1.0f)
                x = 1.0f;
            out[e].v[c + 1] = x;
        }
    }
    return 1;
}

int convertRGBtoHSV(const DmapEntry* in, DmapEntry* out, int count) {
    for (int e = 0; e < count; ++e) {
        const float a = in[e].v[0], r = in[e].v[1], g = in[e].v[2], b = in[e].v[3];
        const float v = std::max(r, std::max(g, b));
        const float m = std::min(r, std::min(g, b));
        // Black would divide by zero, so it gets saturation 0. Other greys have v equal to m and
        // get 0 too; they skip the hue step, where d would be zero.
        const float s = v != 0.0f ? (v - m) / v : 0.0f;
        float h = 0.0f;
        if (s != 0.0f) {
            const float d = v - m;
            // The largest channel sets the base in sixths of the circle: red 0, green 2, blue 4.
            // Pure blue gives 0 / 1 + 4 = 4, then 4 / 6, about 0.667.
            if (r == v)
                h = (g - b) / d;
            else if (g == v)
                h = (b - r) / d + 2.0f;
            else
                h = (r - g) / d + 4.0f;
            h /= 6.0f;
            // Reds that lean towards blue come out negative and are wrapped: (1, 0, 0.5) gives
            // -0.5 / 6, about -0.083, then 0.917.
            if (h < 0.0f)
                h += 1.0f;
        }
        out[e].v[0] = a < 0.0f ? 0.0f : 1.0f;
        out[e].v[1] = h;
        out[e].v[2] = s;
        out[e].v[3] = v;
    }
    return 1;
}

// Both words hold the same four bytes: packA has v[0] lowest, packB has it highest. For v = (1,
// 0.5, 0, 0) the bytes are 255, 128, 0 and 0, so packA is 0x000080FF and packB is 0xFF000080. The
// packed lookups read these words and not v, so run this after any change to v.
void DmapPackTable(DmapEntry* table, int count) {
    for (int e = 0; e < count; ++e) {
        const uint32_t q1 = quantise(table[e].v[0]), q2 = quantise(table[e].v[1]);
        const uint32_t q3 = quantise(table[e].v[2]), q4 = quantise(table[e].v[3]);
        table[e].packA = q1 | q2 << 8 | q3 << 16 | q4 << 24;
        table[e].packB = q2 | q3 << 8 | q4 << 16 | q1 << 24;
    }
}

// ---- control points and models ----

DmapColor_c::DmapColor_c(OMobj_id point)
    : DBelem_c(point, nullptr, 1),
      v1(point, "v1", 1),
      v2(point, "v2", 1),
      v3(point, "v3", 1),
      v4(point, "v4", 1) {}

DmapValue::DmapValue(OMobj_id point) : DmapColor_c(point), value(point, "value", 1) {}

// Sub-elements are found once, here, so following a different model object takes a new
// DmapColorModel, as Dmap::update makes.
DmapColorModel::DmapColorModel(OMobj_id m)
    : DBelem_c(m, nullptr, 1),
      model(m, "model", 1),
      v1Label(m, "v1Label", 1),
      v2Label(m, "v2Label", 1),
      v3Label(m, "v3Label", 1),
      v4Label(m, "v4Label", 1),
      convertToRGB(m, "convertToRGB", 0),
      convertFromRGB(m, "convertFromRGB", 0) {}

// The function from get is called without a null test, so get has to give something callable.
int DmapColorModel::toRGB(const DmapEntry* in, DmapEntry* out, int count) const {
    return convertToRGB.get<dmap_slot::convert>(convert_none, "DmapColorModel::toRGB")(in, out, count);
}

int DmapColorModel::fromRGB(const DmapEntry* in, DmapEntry* out, int count) const {
    return convertFromRGB.get<dmap_slot::convert>(convert_none, "DmapColorModel::fromRGB")(in, out,
                                                                                        count);
}

DmapDataRangeModel::DmapDataRangeModel(OMobj_id m)
    : DBelem_c(m, nullptr, 1), model(m, "model", 1), interpolate(m, "interpolate", 0) {}

// Reads component k of each control point into an array, then has the bound interpolation function
// spread the values over column k. k indexes kNames and has to be 0 to 3.
void DmapDataRangeModel::fill(int k, double min, double max, const DBelemVector& points,
                              DmapEntry* table, int size) const {
    const auto fn =
        interpolate.get<dmap_slot::interpolate>(interpolate_none, "DmapDataRangeModel::fill");
    const int64_t count = points.size();
    // The interpolation functions take an int count, so the 64-bit length is first brought into 0
    // to INT_MAX.
    const int n = count < 0 ? 0 : count > INT_MAX ? INT_MAX : static_cast<int>(count);
    double* values = nullptr;
    if (n > 0) {
        values = new_array<double>(static_cast<size_t>(n), "datamap control point values");
        if (!values) {
            ERRerror("DmapDataRangeModel::fill", 1, 2, "cannot allocate %d control point values\n", n);
            // The column stays at the zeros from fillColumns.
            return;
        }
    }
    static const char* const kNames[4] = {"v1", "v2", "v3", "v4"};
    for (int j = 0; j < n; ++j) {
        const OMobj_id p = points.getElement(j);
        double v = 0.0;
        // A missing point or component counts as 0.0 but keeps its place, so the points after it
        // do not shift.
        if (!OMis_null_obj(p) && OMget_real_val(OMfind_subobj(p, OMstr_to_name(kNames[k]), 1), &v) != 1)
            v = 0.0;
        values[j] = v;
    }
    fn(k, min, max, values, n, table, size);
    delete[] values;
}

// ---- ranges ----

DmapDataRange::DmapDataRange(OMobj_id range)
    : DBelem_c(range, nullptr, 1), points_(range, "controlPoints", "numControlPoints") {
    static const char* const kModels[4] = {"v1Model", "v2Model", "v3Model", "v4Model"};
    for (int k = 0; k < 4; ++k)
        models_[k] = std::make_unique<DmapDataRangeModel>(DBelem_c(range, kModels[k], 0).objId());
    // Comes last because it asks the models and points bound above for their sequence numbers. If
    // this first update is refused, table() stays null and Dmap::rebuildRanges leaves the range
    // out.
    update();
}

DmapDataRange::~DmapDataRange() = default;

// Looks the model up again through the range, so the column follows a model exchanged for another
// object.
void DmapDataRange::replaceModel(int k) {
    static const char* const kModels[4] = {"v1Model", "v2Model", "v3Model", "v4Model"};
    models_[k].reset();
    models_[k] = std::make_unique<DmapDataRangeModel>(DBelem_c(id_, kModels[k], 0).objId());
}

bool DmapDataRange::fillColumns(DmapEntry* table, int size, double min, double max) const {
    // Every column starts from zero, so that a model that writes nothing (a step model without
    // control points) leaves a defined colour.
    std::memset(static_cast<void*>(table), 0, sizeof(DmapEntry) * static_cast<size_t>(size));
    for (int k = 0; k < 4; ++k)
        models_[k]->fill(k, min, max, points_, table, size);
    return true;
}

// Returns 1 when the table was filled again and so holds unconverted model values, and 0 when it
// was left alone. Bounds, size and sequence numbers are remembered only at the end, so a refused
// update compares against the old ones next time.
int DmapDataRange::update() {
    int seqs[5];
    for (int k = 0; k < 4; ++k) seqs[k] = models_[k]->seq(3);
    seqs[4] = points_.seq(3);

    double min = 0.0, max = 0.0;
    const bool hasMin = getReal("minimum", &min, min_) == 1;
    const bool hasMax = getReal("maximum", &max, max_) == 1;
    int size = 256;
    getInt("size", &size, 256);
    // A missing minimum takes the maximum. A missing maximum becomes 1, or the minimum if that is
    // larger: minimum 0.2 alone gives 0.2 to 1, and minimum 3 alone gives 3 to 3.
    if (!hasMin)
        min = max;
    if (!hasMax)
        max = min > 1.0 ? min : 1.0;
    if (size < 1)
        size = 1;
    // Reversed bounds collapse onto the maximum: 10 to 4 becomes 4 to 4, which leaves the scale at
    // 0.
    if (min > max)
        min = max;
    if (size > kMaxTableSize) {
        ERRerror("DmapDataRange::update", 3, 2, "range %s: size %d is above %d; the table is left as it was\n",
                 name().c_str(), size, kMaxTableSize);
        changed_ = 0;
        return 0;
    }
    // A bound that is no finite number would put every value on the first entry: refused,
    // naming the value it comes from (the datamap's dataMin or dataMax, as a rule), once for
    // as long as the bounds stay the same.
    if (!std::isfinite(min) || !std::isfinite(max)) {
        const bool is_min = !std::isfinite(min);
        const double bounds[2] = {min, max};
        // The bytes are compared because not-a-number never equals itself and would be reported at
        // every update.
        if (!refused_bounds_ || std::memcmp(told_bounds_, bounds, sizeof bounds) != 0)
            ERRverror("DmapDataRange::update", ERR_ERROR, "range %s: %s is %g, not a finite number; the table is left as it was",
                      name().c_str(), source_path(id_, is_min ? "minimum" : "maximum").c_str(),
                      is_min ? min : max);
        refused_bounds_ = true;
        std::memcpy(told_bounds_, bounds, sizeof bounds);
        changed_ = 0;
        return 0;
    }
    // Usable bounds end the silence, so the same bad bounds are reported if they come back.
    refused_bounds_ = false;
    float scale = static_cast<float>(max - min);
    // Table entries per unit of data: 256 entries over 0 to 2 give 128, so the value 1 lands on
    // entry 128. Equal bounds keep scale 0, which avoids a division by zero and puts a value at
    // the bound on entry 0.
    if (scale != 0.0f)
        scale = static_cast<float>(size) / scale;

    bool modelChanged = false;
    for (int k = 0; k < 4; ++k)
        if (seqs[k] != seqs_[k]) {
            // Has to happen before the table is filled below, since filling goes through models_.
            replaceModel(k);
            modelChanged = true;
        }
    // New bounds alone do not set this flag, although they do cause a refill.
    changed_ = (modelChanged || seqs[4] != seqs_[4] || size != size_) ? 1 : 0;

    int result = 1;
    if (table_ && size == size_ && seqs[4] == seqs_[4] && static_cast<double>(min_) == min &&
        static_cast<double>(max_) == max) {
        if (!modelChanged)
            result = 0;
        else
            fillColumns(table_.get(), size, min, max);
    } else {
        // Allocated before the old table is let go, so a failure leaves the old one in use.
        DmapEntry* t = new_array<DmapEntry>(static_cast<size_t>(size), "datamap colour table");
        if (!t) {
            ERRerror("DmapDataRange::update", 2, 2, "range %s: cannot allocate a table of %d entries; the table is left as it was\n",
                     name().c_str(), size);
            changed_ = 0;
            return 0;
        }
        // Frees the old table, which ends the life of any pointer taken earlier from table().
        table_.reset(t);
        fillColumns(t, size, min, max);
    }
    size_ = size;
    std::memcpy(seqs_, seqs, sizeof seqs);
    min_ = static_cast<float>(min);
    max_ = static_cast<float>(max);
    scale_ = scale;
    return result;
}

// Converts in place, so convert has to be false for a table already converted. HSV (0.5, 1, 1)
// becomes RGB (0, 1, 1), and converting that again would turn cyan into red.
void DmapDataRange::convertAndPack(const DmapColorModel* model, bool convert) {
    if (!table_)
        return;
    if (convert && model)
        model->toRGB(table_.get(), table_.get(), size_);
    DmapPackTable(table_.get(), size_);
}

// ---- the datamap ----

Dmap::Dmap(OMobj_id dmap)
    : DBelem_c(dmap, nullptr, 0),
      ranges_(dmap, "ranges", "numRanges"),
      getColors_(dmap, "getColors", 0),
      getARGBs_(dmap, "getARGBs", 0),
      getMinMax_(dmap, "getMinMax", 0),
      localPtr_(dmap, "localPtr", 0) {
    // Needed by readSeqs, which asks it for a sequence number, and by rebuildRanges, which
    // converts with it.
    colorModel_ = std::make_unique<DmapColorModel>(DBelem_c(dmap, "colorModel", 0).objId());
    getInt("numRanges", &count_, 0);
    readSeqs(&seqRanges3_, &seqRanges2_, &seqModel3_);
    getColors_.set(OMgeneric(DmapGetColors));
    getARGBs_.set(OMgeneric(DmapGetARGBs));
    getMinMax_.set(OMgeneric(DmapGetMinMax));
    // DmapOf reads this pointer back, and the lookup functions set above cast their first argument
    // to a Dmap.
    OMset_ptr_val(localPtr_.objId(), this, 8);
    rebuildRanges();
    // No reference is held yet; DmapInstance adds the first.
    refs_ = 0;
}

Dmap::~Dmap() {
    colorModel_.reset();
    while (!list_.empty()) list_.pop_back();
}

void Dmap::readSeqs(int* r3, int* r2, int* m3) const {
    *r3 = ranges_.seq(3);
    *r2 = ranges_.seq(2);
    *m3 = colorModel_ ? colorModel_->seq(3) : 0;
}

void Dmap::rebuildRanges() {
    while (!list_.empty()) list_.pop_back();
    const int64_t n = ranges_.size();
    for (int64_t i = 0; i < n; ++i) {
        auto r = std::make_unique<DmapDataRange>(ranges_.getElement(i));
        if (!r->table()) {
            ERRerror("Dmap::rebuildRanges", 2, 2, "datamap %s: range %d has no colour table and is left out\n",
                     name().c_str(), static_cast<int>(i));
            // Leaving a range out makes list_ shorter than the object's array, so an index into
            // list_ can differ from one into ranges_.
            continue;
        }
        // A new range has just filled its table with model values, so conversion is due.
        r->convertAndPack(colorModel_.get(), true);
        list_.push_back(std::move(r));
    }
}

// Does the least work that fits the change. A new range count or mode 2 number rebuilds all
// ranges. So does a new colour model, because converted tables no longer hold the model values to
// start from. A change seen only in the mode 3 number updates range by range.
int Dmap::update() {
    int n = count_;
    getInt("numRanges", &n, count_);
    int r3 = 0, r2 = 0, m3 = 0;
    readSeqs(&r3, &r2, &m3);
    auto replaceModel = [&] {
        colorModel_.reset();
        colorModel_ = std::make_unique<DmapColorModel>(DBelem_c(id_, "colorModel", 0).objId());
        // Read again because the next update compares with the number of the new binding, not the
        // old one.
        m3 = colorModel_->seq(3);
    };
    if (n == count_ && r2 == seqRanges2_) {
        if (m3 != seqModel3_) {
            replaceModel();
            rebuildRanges();
        } else if (r3 != seqRanges3_) {
            // update() runs before convertAndPack is entered, and only its 1, a refilled table,
            // calls for conversion.
            for (auto& r : list_) r->convertAndPack(colorModel_.get(), r->update() == 1);
        }
    } else {
        if (m3 != seqModel3_)
            replaceModel();
        rebuildRanges();
    }
    count_ = n;
    seqRanges3_ = r3;
    seqRanges2_ = r2;
    seqModel3_ = m3;
    return 1;
}

// After a result of 1 the object is gone and must not be touched. It has to have been made with
// new, as DmapInstance does.
int Dmap::release() {
    if (--refs_ < 1) {
        delete this;
        return 1;
    }
    return 0;
}

// The object's count may have changed since the last update, or ranges may have been left out; the
// smaller number keeps loops inside list_.
int Dmap::countLimit() const {
    int n = 0;
    getInt("numRanges", &n, 0);
    if (n < 0)
        n = 0;
    return std::min(n, numRanges());
}

int Dmap::totalEntries() const {
    // Summed in 64 bits and capped: 128 ranges of 16777216 entries make 2147483648, one more than
    // an int holds, and give 2147483647.
    int64_t sum = 0;
    const int n = countLimit();
    for (int i = 0; i < n; ++i) sum += list_[static_cast<size_t>(i)]->size();
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

int Dmap::rangesChanged() const {
    int any = 0;
    const int n = countLimit();
    for (int i = 0; i < n; ++i) any |= list_[static_cast<size_t>(i)]->changed();
    return any;
}

// The outputs are written only for a valid range and may not be null.
int Dmap::getRangeInfo(int range, int* size, int* npoints) const {
    if (range < 0 || range >= numRanges())
        return 0;
    const DmapDataRange* r = list_[static_cast<size_t>(range)].get();
    *size = r->size();
    const int64_t n = r->controlPoints().size();
    *npoints = n < 0 ? 0 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    return 1;
}

int Dmap::getControlPoint(int range, int point, double v[4]) const {
    if (range < 0 || range >= numRanges() || point < 0)
        return 0;
    const OMobj_id p = list_[static_cast<size_t>(range)]->controlPoints().getElement(point);
    // v is left untouched here, so callers give it a starting value or test the result.
    if (OMis_null_obj(p))
        return 0;
    ErrSquash quiet;  // a point without a component reads as 0, as the table does
    const DmapValue cp(p);
    v[0] = cp.v1;
    v[1] = cp.v2;
    v[2] = cp.v3;
    v[3] = cp.v4;
    return 1;
}

// ---- by datamap object ----

Dmap* DmapOf(OMobj_id dmap) {
    // Finds the Dmap that the constructor stored in the object. The entry points below take null
    // to mean that the object has no datamap.
    const OMobj_id lp = OMfind_subobj(dmap, OMstr_to_name("localPtr"), 0);
    if (OMis_null_obj(lp))
        return nullptr;
    void* p = nullptr;
    if (OMget_ptr_val(lp, &p, 0) != 1)
        return nullptr;
    return static_cast<Dmap*>(p);
}

int DmapInstance(OMobj_id dmap, int, int) {
    if (Dmap* d = DmapOf(dmap)) {
        // Instanced again: the datamap keeps its tables (and every holder its reference).
        d->update();
        return 1;
    }
    // The constructor stores the new pointer in localPtr, which is how it is found again once this
    // function returns.
    Dmap* d = new (std::nothrow) Dmap(dmap);
    if (!d) {
        ERRerror("DmapInstance", 0, 2, "cannot allocate a datamap\n");
        return 1;
    }
    d->addRef();
    return 1;
}

int DmapUpdate(OMobj_id dmap, int, int) {
    if (Dmap* d = DmapOf(dmap))
        d->update();
    return 1;
}

int DmapDelete(OMobj_id dmap, int, int) {
    Dmap* d = DmapOf(dmap);
    if (!d)
        return 1;
    // localPtr is cleared only when the last reference is gone, since until then other holders
    // reach the Dmap through it. Leaving it set after the deletion would make DmapOf return a dead
    // pointer.
    if (d->release() == 1)
        OMset_obj_val(OMfind_subobj(dmap, OMstr_to_name("localPtr"), 0), OMnull_obj, 0);
    return 1;
}

// Keeps the Dmap alive past one more DmapDelete.
int DmapAddRef(OMobj_id dmap) {
    if (Dmap* d = DmapOf(dmap))
        d->addRef();
    return 1;
}

int DmapRangesChanged(OMobj_id dmap) {
    const Dmap* d = DmapOf(dmap);
    return d ? d->rangesChanged() : 0;
}

int DmapTotalEntries(OMobj_id dmap) {
    const Dmap* d = DmapOf(dmap);
    return d ? d->totalEntries() : 0;
}

// Returns 1 even without a datamap and then leaves min and max alone, so a caller has to preset
// them.
int DmapGetMinMaxOf(OMobj_id dmap, double* min, double* max) {
    if (Dmap* d = DmapOf(dmap))
        DmapGetMinMax(d, min, max);
    return 1;
}

// Compares the colour model number, table sizes and control point colours. The data bounds are not
// compared, so maps over different bounds can be equal.
int DmapEqual(OMobj_id a, OMobj_id b) {
    const Dmap* da = DmapOf(a);
    const Dmap* db = DmapOf(b);
    if (!da || !db || da->numRanges() != db->numRanges())
        return 0;
    const OMobj_name cur = OMstr_to_name("currentColorModel");
    int ma = 0, mb = 0;
    const int sa = OMget_name_int_val(a, cur, &ma);
    const int sb = OMget_name_int_val(b, cur, &mb);
    // Passes when both numbers can be read and agree, or when neither can be read.
    if ((sa == 1) != (sb == 1) || (sa == 1 && ma != mb))
        return 0;
    for (int r = 0; r < da->numRanges(); ++r) {
        int sza = 0, na = 0, szb = 0, nb = 0;
        da->getRangeInfo(r, &sza, &na);
        db->getRangeInfo(r, &szb, &nb);
        if (sza != szb || na != nb)
            return 0;
        for (int p = 0; p < na; ++p) {
            // Zeroed so that a point neither map can supply compares as equal.
            double va[4] = {0, 0, 0, 0}, vb[4] = {0, 0, 0, 0};
            const int ga = da->getControlPoint(r, p, va);
            const int gb = db->getControlPoint(r, p, vb);
            if (ga != gb)
                return 0;
            for (int k = 0; k < 4; ++k)
                if (va[k] != vb[k])
                    return 0;
        }
    }
    return 1;
}

// Models refer to these functions by name, so the strings have to match the names they hold. &=
// does not stop early: each registration is tried even after one fails, and the result is 1 only
// if all succeed.
int KTdmap_register() {
    int ok = 1;
    ok &= OMadd_named_func_family(OMgeneric(DmapInstance), "DmapInstance", OM_FUNC_METHOD) == 1;
    ok &= OMadd_named_func_family(OMgeneric(DmapUpdate), "DmapUpdate", OM_FUNC_METHOD) == 1;
    ok &= OMadd_named_func_family(OMgeneric(DmapDelete), "DmapDelete", OM_FUNC_METHOD) == 1;
    ok &= OMadd_slot_func<dmap_slot::interpolate>(interpolateLinear, "interpolateLinear") == 1;
    ok &= OMadd_slot_func<dmap_slot::interpolate>(interpolateStep, "interpolateStep") == 1;
    ok &= OMadd_slot_func<dmap_slot::convert>(convertRGBtoRGB, "convertRGBtoRGB") == 1;
    ok &= OMadd_slot_func<dmap_slot::convert>(convertHSVtoRGB, "convertHSVtoRGB") == 1;
    ok &= OMadd_slot_func<dmap_slot::convert>(convertRGBtoHSV, "convertRGBtoHSV") == 1;
    return ok;
}
