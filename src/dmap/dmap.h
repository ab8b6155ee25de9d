// Datamaps: how data values become colours.
//
// A datamap object (v/dmap.v) holds data ranges; each range covers an interval of values and
// carries control points of four components, with a range model per component that names an
// interpolation function, and the datamap's colour model names the conversion of the four
// components to alpha, red, green and blue. Its instance method gives it a Dmap (held in
// "localPtr"), which keeps per range a table of colours built from the control points and
// stores the lookup functions in "getColors", "getARGBs" and "getMinMax"; code outside this
// library colours values only through those (platform/gd/gd_dmap_funcs.h).
//
// The DB* classes bind one object-manager element each: they hold its id and nothing else, and
// every read and write goes to the object manager when it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

// ---- element bindings ----

class DBelem_c {
  public:
    DBelem_c() = default;
    // A sub-element of parent by name (mode 1 to read, 0 to write); a null or empty name binds
    // the parent itself. A missing element is reported and leaves the binding on the null id.
    DBelem_c(OMobj_id parent, const char* name, int mode);
    // A new element name under parent, copied from the template of that name.
    DBelem_c(const char* templ, const char* name, OMobj_id parent, int mode);
    virtual ~DBelem_c() = default;
    DBelem_c(const DBelem_c&) = default;
    DBelem_c& operator=(const DBelem_c&) = default;

    virtual OMobj_id objId() const { return id_; }
    virtual bool isNull() const;
    virtual int matchTemplate(const char* templ, int mode) const;
    virtual int match(OMobj_id other, int mode) const;

    std::string name() const;
    int destroyObj();
    int seq(int mode, OMobj_id other = OMnull_obj) const;
    int addNotify(OMobj_id a, OMobj_id method, OMobj_id b, int mask, int flags);
    int delNotify(OMobj_id a, OMobj_id method, OMobj_id b, int mask, int flags);

    // Read a named sub-element (mode 1); the out value is the default after a failed read.
    // Each returns the platform status.
    int getInt(const char* sub, int* out, int def) const;
    int getLong(const char* sub, int64_t* out, int64_t def) const;
    int getReal(const char* sub, double* out, double def) const;
    // *out is def itself when the stored text equals it (or the read failed), else a malloc'ed
    // copy the caller frees.
    int getString(const char* sub, char** out, const char* def) const;
    int getObj(const char* sub, OMobj_id* out, OMobj_id def) const;
    // Write a named sub-element (mode 0); each returns the platform status.
    int setInt(const char* sub, int v);
    int setLong(const char* sub, int64_t v);
    int setReal(const char* sub, double v);
    int setString(const char* sub, const char* v);
    int setObjRef(const char* sub, OMobj_id v);

  protected:
    OMobj_id id_ = OMnull_obj;
};

class DBfunc : public DBelem_c {
  public:
    using DBelem_c::DBelem_c;
    DBfunc() = default;
    // The stored function, or null when none can be read.
    OMgeneric_func get() const;
    // The stored function as Fn, or fallback when none can be read.
    template <typename Fn>
    Fn get(Fn fallback) const {
        const OMgeneric_func f = get();
        return f ? reinterpret_cast<Fn>(f) : fallback;
    }
    // The stored function when it was registered for the slot (or stored by pointer from code,
    // whose setter chose its type), else fallback. A function registered for something else
    // is never called through the slot's type: routine reports it once per element and name.
    template <typename Slot>
    typename Slot::type get(typename Slot::type fallback, const char* routine) const {
        const OMgeneric_func f = get_family(Slot::family, routine);
        return f ? reinterpret_cast<typename Slot::type>(f) : fallback;
    }
    int set(OMgeneric_func fn);

  private:
    OMgeneric_func get_family(int family, const char* routine) const;
};

class DBreal : public DBelem_c {
  public:
    using DBelem_c::DBelem_c;
    DBreal() = default;
    int get(double* out, double def) const;
    int set(double v);
    operator double() const;  // 0.0 when unreadable
    double add(double d);      // the value before the change
    double subtract(double d);
};

class DBlong : public DBelem_c {
  public:
    using DBelem_c::DBelem_c;
    DBlong() = default;
    int get(int64_t* out, int64_t def) const;
    int set(int64_t v);
    operator int64_t() const;  // 0 when unreadable
    DBlong& operator=(int64_t v) {
        set(v);
        return *this;
    }
    int64_t add(int64_t d);
    int64_t subtract(int64_t d);
};

class DBstring : public DBelem_c {
  public:
    using DBelem_c::DBelem_c;
    DBstring() = default;
    // As DBelem_c::getString on the bound element.
    int get(char** out, const char* def) const;
    int set(const char* v);
};

// An array element together with the element that holds its length.
class DBvector : public DBelem_c {
  public:
    DBvector() = default;
    DBvector(OMobj_id parent, const char* array, const char* length);
    int64_t size() const;  // 0 when unreadable
    virtual int setSize(int64_t n);

  protected:
    DBlong length_;
};

// An array of object references.
class DBelemVector : public DBvector {
  public:
    using DBvector::DBvector;
    DBelemVector() = default;
    OMobj_id getElement(int64_t i) const;  // the null id when unreadable
    int setElement(int64_t i, OMobj_id v);
    int appendElement(OMobj_id v);
    int deleteElement(OMobj_id v);
};

// ---- tables and the functions datamap objects bind by name ----

// One table entry: four components (after conversion alpha, red, green, blue, nominally 0 to 1)
// and the two packed words (A: alpha, red, green, blue from the lowest byte; B: red, green,
// blue, alpha).
struct DmapEntry {
    float v[4];
    uint32_t packA;
    uint32_t packB;
};
static_assert(sizeof(DmapEntry) == 24, "a table entry is six 32-bit words");

// (component k 0..3, minimum, maximum, component k of each control point, their count, table,
// size) → fills component k of every entry.
using DmapInterpolateFn = int (*)(int k, double min, double max, const double* values, int n,
                                  DmapEntry* table, int size);
// (input, output, count): converts v1..v4 of each entry; may run in place.
using DmapConvertFn = int (*)(const DmapEntry* in, DmapEntry* out, int count);

// The slots of the models' function values. The conversions of both directions share one:
// "convertRGBtoRGB" serves as either.
namespace dmap_slot {
using interpolate = OMfunc_slot<DmapInterpolateFn, OM_FUNC_DMAP_INTERPOLATE>;
using convert = OMfunc_slot<DmapConvertFn, OM_FUNC_DMAP_CONVERT>;
}  // namespace dmap_slot

int interpolateLinear(int k, double min, double max, const double* values, int n,
                      DmapEntry* table, int size);
int interpolateStep(int k, double min, double max, const double* values, int n,
                    DmapEntry* table, int size);
int convertRGBtoRGB(const DmapEntry* in, DmapEntry* out, int count);
int convertHSVtoRGB(const DmapEntry* in, DmapEntry* out, int count);
int convertRGBtoHSV(const DmapEntry* in, DmapEntry* out, int count);
// Computes both packed words of every entry from v1..v4.
void DmapPackTable(DmapEntry* table, int count);

// ---- the datamap model ----

// A control point: "v1".."v4".
class DmapColor_c : public DBelem_c {
  public:
    explicit DmapColor_c(OMobj_id point);
    DBreal v1, v2, v3, v4;
};

// A control point with its "value".
class DmapValue : public DmapColor_c {
  public:
    explicit DmapValue(OMobj_id point);
    DBreal value;
};

// The "colorModel" object.
class DmapColorModel : public DBelem_c {
  public:
    explicit DmapColorModel(OMobj_id model);
    int toRGB(const DmapEntry* in, DmapEntry* out, int count) const;
    int fromRGB(const DmapEntry* in, DmapEntry* out, int count) const;
    DBstring model, v1Label, v2Label, v3Label, v4Label;
    DBfunc convertToRGB, convertFromRGB;
};

// A range model ("v1Model".."v4Model").
class DmapDataRangeModel : public DBelem_c {
  public:
    explicit DmapDataRangeModel(OMobj_id model);
    // Fills component k of the table from component k of the control points.
    void fill(int k, double min, double max, const DBelemVector& points, DmapEntry* table,
              int size) const;
    DBstring model;
    DBfunc interpolate;
};

class DmapDataRange : public DBelem_c {
  public:
    explicit DmapDataRange(OMobj_id range);
    ~DmapDataRange() override;
    // Re-reads the range; 1 when the table was refilled.
    virtual int update();
    // Converts the table through the colour model (when convert is set), then packs it.
    void convertAndPack(const DmapColorModel* model, bool convert);
    // The table index of a value at or between minimum and maximum.
    int lookup(float v) const;

    float minimum() const { return min_; }
    float maximum() const { return max_; }
    float scale() const { return scale_; }
    int size() const { return size_; }
    int changed() const { return changed_; }
    const DmapEntry* table() const { return table_.get(); }
    DmapEntry* table() { return table_.get(); }
    const DBelemVector& controlPoints() const { return points_; }

  private:
    void replaceModel(int k);
    bool fillColumns(DmapEntry* table, int size, double min, double max) const;

    float min_ = 0.0f, max_ = 1.0f;
    int size_ = 256;
    int changed_ = 0;
    DBelemVector points_;
    std::unique_ptr<DmapDataRangeModel> models_[4];
    std::unique_ptr<DmapEntry[]> table_;
    float scale_ = 0.0f;
    int seqs_[5] = {0, 0, 0, 0, 0};  // v1..v4 models, control points
    // Bounds refused as no finite numbers, already told.
    bool refused_bounds_ = false;
    double told_bounds_[2] = {0.0, 0.0};
};

class Dmap : public DBelem_c {
  public:
    explicit Dmap(OMobj_id dmap);
    ~Dmap() override;
    Dmap(const Dmap&) = delete;
    Dmap& operator=(const Dmap&) = delete;

    virtual int update();
    void rebuildRanges();

    void addRef() { ++refs_; }
    // One reference less; at 0 the Dmap deletes itself and the result is 1.
    int release();
    int refCount() const { return refs_; }

    int numRanges() const { return static_cast<int>(list_.size()); }
    const DmapDataRange* range(int i) const { return list_[static_cast<size_t>(i)].get(); }
    // Sum of the table sizes (over the current "numRanges" ranges at most).
    int totalEntries() const;
    // OR of the ranges' changed flags (over the current "numRanges" ranges at most).
    int rangesChanged() const;
    int getRangeInfo(int range, int* size, int* npoints) const;
    int getControlPoint(int range, int point, double v[4]) const;
    const DmapColorModel* colorModel() const { return colorModel_.get(); }

    // The per-value lookup: the table entry of one value (converted to single precision) in the
    // range list. Null without ranges.
    const DmapEntry* lookupEntry(float v) const;

  private:
    int countLimit() const;
    void readSeqs(int* r3, int* r2, int* m3) const;

    int count_ = 0;
    DBelemVector ranges_;
    std::unique_ptr<DmapColorModel> colorModel_;
    DBfunc getColors_, getARGBs_, getMinMax_;
    DBelem_c localPtr_;
    std::vector<std::unique_ptr<DmapDataRange>> list_;
    int seqRanges3_ = 0, seqRanges2_ = 0, seqModel3_ = 0;
    int refs_ = 0;
};

// ---- the lookups stored in the datamap object (platform/gd/gd_dmap_funcs.h) ----

void DmapGetColors(void* dmap, const void* values, float* rgb, int type, int64_t count);
void DmapGetARGBs(void* dmap, const void* values, uint32_t* out, int type, int width, int rows,
                  int in_stride, int out_stride, const int16_t* spans, int byte_order);
void DmapGetMinMax(void* dmap, double* min, double* max);

// ---- operations by datamap object ----

int DmapInstance(OMobj_id dmap, int mask, int seq);
int DmapUpdate(OMobj_id dmap, int mask, int seq);
int DmapDelete(OMobj_id dmap, int mask = 0, int seq = 0);
int DmapAddRef(OMobj_id dmap);
int DmapRangesChanged(OMobj_id dmap);
int DmapGetColorTable(OMobj_id dmap, int count, uint32_t* table);
int DmapTotalEntries(OMobj_id dmap);
int DmapEqual(OMobj_id a, OMobj_id b);
int DmapGetMinMaxOf(OMobj_id dmap, double* min, double* max);
Dmap* DmapOf(OMobj_id dmap);  // the Dmap behind "localPtr", or null

// Registers every function the datamap definitions bind by name → 1, 0 when one failed.
int KTdmap_register();
