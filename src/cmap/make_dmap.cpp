// The datamap builder: a datamap ("dmap_out", ranges with a start and an end control point each)
// and its map field (one node per range boundary: x the data value scaled to 0..255 over the
// datamap's range, y the control point's alpha, the node colour its RGB colour) kept in step. The
// point editor changes the map field; the builder's update carries the change into the datamap,
// and, tied to an input object ("mode" 1), into that object's datamap too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/color.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/cmap/cmap_classes.h"
#include "src/cmap/cmap_status.h"
#include "src/cmap/cmap_util.h"
#include "src/cmap/dmap_editor.h"

using kt_cmap::has;
using kt_cmap::kMakeDmapFile;
using kt_cmap::sub;

namespace {

// A control point's data value that is not set.
constexpr float kNoValue = -9999.99f;

// A failed accessor is told again by its caller, with the caller's description.
bool told(bool ok, int line, const char* what) {
    if (!ok) kt_cmap::check_status(0, line, kMakeDmapFile, what);
    return ok;
}
#define TOLD(ok, what) told((ok), __LINE__, (what))
#define STATUS(st, what) CMAP_STATUS((st), kMakeDmapFile, (what))
#define OBJECT(id, what) CMAP_OBJECT((id), kMakeDmapFile, (what))
#define POINTER(p, what) CMAP_POINTER((p), kMakeDmapFile, (what))

// ---- value accessors ----

bool get_range(OMobj_id dmap, int64_t i, OMobj_id* range) {
    const OMobj_id array = sub(dmap, "DataRange");
    if (!OBJECT(array, "Failed to get id of dmap.DataRange")) return false;
    *range = OMnull_obj;
    return STATUS(OMget_array_val(array, i, range, 0), "Failed to get the value of dmap.DataRange[index]");
}

bool get_control_point(OMobj_id range, int64_t i, OMobj_id* point) {
    const OMobj_id list = sub(range, "controlPoints");
    if (!OBJECT(list, "Failed to get id of range.controlPoints")) return false;
    OMobj_id entry = OMnull_obj;
    int st = OMget_array_val(list, i, &entry, 0);
    if (st == 1) st = OMget_obj_val(entry, point);
    return STATUS(st, "Failed to get the value of range.controlPoints[index]");
}

bool set_range_min_value(OMobj_id range, float v) {
    return STATUS(OMset_real_val(sub(range, "DataMinValue"), v), "Failed to set the value of range.DataMinValue");
}

bool set_range_max_value(OMobj_id range, float v) {
    return STATUS(OMset_real_val(sub(range, "DataMaxValue"), v), "Failed to set the value of range.DataMaxValue");
}

// The range's minimum follows the maximum of the range before it.
bool link_range_min(OMobj_id range, OMobj_id previous) {
    const OMobj_id max = sub(previous, "DataMaxValue");
    if (!OBJECT(max, "Failed to get the id of lrange.DataMaxValue")) return false;
    const OMobj_id min = sub(range, "DataMinValue");
    if (!OBJECT(min, "Failed to get the id of range.DataMinValue")) return false;
    OMset_obj_ref(min, OMnull_obj, 0);
    return STATUS(OMlink_objs(min, max), "Failed to set range[i].DataMinValue => range[i-1].DataMaxValue");
}

// v1..v4 and the data value (kNoValue when it has none).
struct PointValues {
    float v[5] = {0, 0, 0, 0, kNoValue};
};

bool get_point_values(OMobj_id point, PointValues* out) {
    static const char* const names[] = {"v1", "v2", "v3", "v4"};
    static const char* const what[] = {"Failed to get the subelement v1 of controlPoints array",
                                       "Failed to get the subelement v2 of controlPoints array",
                                       "Failed to get the subelement v3 of controlPoints array",
                                       "Failed to get the subelement v4 of controlPoints array"};
    for (int k = 0; k < 4; ++k) {
        double d = 0.0;
        if (!STATUS(OMget_real_val(sub(point, names[k]), &d), what[k])) return false;
        out->v[k] = static_cast<float>(d);
    }
    double d = 0.0;
    out->v[4] = OMget_real_val(sub(point, "value"), &d) == 1 ? static_cast<float>(d) : kNoValue;
    return true;
}

bool set_point_values(OMobj_id point, const PointValues& in) {
    static const char* const names[] = {"v1", "v2", "v3", "v4"};
    static const char* const what[] = {"Failed to set the subelement v1 of controlPoints array",
                                       "Failed to set the subelement v2 of controlPoints array",
                                       "Failed to set the subelement v3 of controlPoints array",
                                       "Failed to set the subelement v4 of controlPoints array"};
    for (int k = 0; k < 4; ++k)
        if (!STATUS(OMset_real_val(sub(point, names[k]), in.v[k]), what[k])) return false;
    const OMobj_id value = sub(point, "value");
    const bool none = in.v[4] == kNoValue || std::isnan(in.v[4]);
    return STATUS(none ? OMset_obj_val(value, OMnull_obj, 0) : OMset_real_val(value, in.v[4]),
                  "Failed to set the subelem value of controlPoints array");
}

float real_or(OMobj_id id, float fallback) {
    double d = 0.0;
    return OMget_real_val(id, &d) == 1 ? static_cast<float>(d) : fallback;
}

int64_t num_ranges(OMobj_id dmap) {
    int64_t n = 0;
    return OMget_long_val(sub(dmap, "numRanges", 1), &n) == 1 ? n : 0;
}

// The datamap's "ranges" follows its array "DataRange", so that its number of ranges follows the
// array's size when the builder resizes it.
void ranges_follow_array(OMobj_id dmap) {
    const OMobj_id ranges = sub(dmap, "ranges"), array = sub(dmap, "DataRange");
    if (!has(ranges) || !has(array) || kt_cmap::referenced_array(ranges) == array) return;
    OMset_obj_ref(ranges, OMnull_obj, 0);
    kt_cmap::connect_to(ranges, array);
}

// Empties the datamap's control points and ranges and gives it count ranges of two fresh control
// points each. prefix names the caller in the diagnostics.
bool resize_datamap(OMobj_id dmap, int64_t count, bool init) {
    const OMobj_id pool = sub(dmap, "DatamapValue"), array = sub(dmap, "DataRange");
    if (!STATUS(OMset_array_size(pool, 0), init ? "Init: Failed to nullify dmap_out.DatamapValue array"
                                                : "Regenerate: Failed to nullify dmap_out.DatamapValue array"))
        return false;
    if (!STATUS(OMset_array_size(array, 0), init ? "Init: Failed to nullify dmap_out.DataRange array"
                                                 : "Regenerate: Failed to nullify dmap_out.DataRange array"))
        return false;
    if (!STATUS(OMset_array_size(pool, 2 * count), "Failed to resize DatamapValue array")) return false;
    if (!STATUS(OMset_array_size(array, count), "Failed to resize DataRange array")) return false;
    ranges_follow_array(dmap);
    return true;
}

// Range i refers to control points 2i and 2i + 1 of the pool.
bool refer_points(OMobj_id dmap, int64_t i) {
    OMobj_id range = OMnull_obj;
    if (!TOLD(get_range(dmap, i, &range), "Failed to get id of dmap_out.DataRange[i].controlPoints")) return false;
    const OMobj_id list = sub(range, "controlPoints");
    if (!OBJECT(list, "Failed to get id of dmap_out.DataRange[i].controlPoints")) return false;
    OMset_obj_ref(list, OMnull_obj, 0);
    const OMobj_id pool = sub(dmap, "DatamapValue");
    for (int64_t k = 2 * i; k <= 2 * i + 1; ++k) {
        const OMobj_id p = kt_cmap::array_elem(pool, k);
        if (has(p)) OMadd_obj_ref(list, p, 0);
    }
    return true;
}

// (source range, target range): -1 as source marks a range inserted between its neighbours, -1 as
// target a source range that is dropped.
struct RangePair {
    int64_t src, tgt;
};

// Copies count entries of the table (the identity when it is empty); stops at the first failure.
bool copy_ranges(OMobj_id from, OMobj_id to, int64_t count, const std::vector<RangePair>& table) {
    OMobj_id last = OMnull_obj;
    for (int64_t e = 0; e < count; ++e) {
        const RangePair pair = table.empty() ? RangePair{e, e} : table[static_cast<size_t>(e)];
        if (pair.tgt == -1) continue;
        const bool inserted = pair.src == -1;
        int64_t src = pair.src, next = -1;
        if (inserted) {
            if (e == 0 || e + 1 >= count) return false;
            src = table[static_cast<size_t>(e - 1)].src;
            next = table[static_cast<size_t>(e + 1)].src;
        }
        OMobj_id r = OMnull_obj, q = OMnull_obj, q2 = OMnull_obj;
        if (!get_range(to, pair.tgt, &r) || !get_range(from, src, &q)) return false;
        if (inserted && !get_range(from, next, &q2)) return false;
        if (!has(last)) {
            if (!set_range_min_value(r, real_or(sub(q, "minimum", 1), 0.0f))) return false;
        } else if (!link_range_min(r, last)) {
            return false;
        }
        if (!set_range_max_value(r, real_or(sub(q, "maximum", 1), 0.0f))) return false;
        OMobj_id p_from = OMnull_obj, p_to = OMnull_obj;
        PointValues v;
        if (!get_control_point(q, inserted ? 1 : 0, &p_from) || !get_control_point(r, 0, &p_to) ||
            !get_point_values(p_from, &v) || !set_point_values(p_to, v))
            return false;
        if (!get_control_point(inserted ? q2 : q, inserted ? 0 : 1, &p_from) || !get_control_point(r, 1, &p_to) ||
            !get_point_values(p_from, &v) || !set_point_values(p_to, v))
            return false;
        last = r;
    }
    return true;
}

// The datamap's (min, max) and the data units per map-field x unit; false after the report of a
// zero width.
bool data_range(OMobj_id dmap, float* min, float* delta) {
    const float lo = real_or(sub(dmap, "dataMin", 1), 0.0f), hi = real_or(sub(dmap, "dataMax", 1), 255.0f);
    *min = lo;
    *delta = static_cast<float>((static_cast<double>(hi) - lo) * (1.0 / 255.0));
    if (*delta == 0.0f) {
        ERRverror("MakeDmap", 2, "Minimum and Maximum data values are the same");
        return false;
    }
    return true;
}

// The object "obj_in" refers to has a datamap "dmap": that datamap, else the null id.
OMobj_id input_datamap(OMobj_id module) {
    const OMobj_id ref = sub(module, "obj_in");
    OMobj_id in = OMnull_obj;
    if (!has(ref) || OMget_obj_val(ref, &in) != 1 || !has(in) || in == ref) return OMnull_obj;
    const OMobj_id dmap = sub(in, "dmap");
    OMobj_id target = OMnull_obj;
    if (has(dmap) && OMget_obj_val(dmap, &target) == 1 && has(target)) return target;
    return dmap;
}

// The map field's node colour (RGB) as the datamap's colour model holds it, and back.
void to_model(const float rgb[3], bool hsv, float out[3]) {
    if (hsv)
        COLORrgb_to_hsv(rgb[0], rgb[1], rgb[2], &out[0], &out[1], &out[2]);
    else
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
}
void from_model(const float v[3], bool hsv, float rgb[3]) {
    if (hsv)
        COLORhsv_to_rgb(v[0], v[1], v[2], &rgb[0], &rgb[1], &rgb[2]);
    else
        rgb[0] = v[0], rgb[1] = v[1], rgb[2] = v[2];
}

// The builder's "color_model" names the model colours are written back in: 0 hue, saturation and
// value, anything else red, green and blue.
bool writes_hsv(int color_model) {
    return color_model == 0;
}

// The map field read: N nodes, their coordinates and RGB colours.
struct MapField {
    int64_t n = 0;
    ArrBlock<float> xy, rgb;
};

bool read_map_field(OMobj_id field, MapField* m) {
    if (FLDget_nnodes(field, &m->n) != 1) m->n = 0;
    int64_t size = 0;
    float* p = nullptr;
    if (FLDget_coord(field, &p, &size, OM_GET_ARRAY_RD) != 1) p = nullptr;
    m->xy = ArrBlock<float>(p, size);
    if (!POINTER(p, "Error getting color ramp coordinates")) return false;
    float* q = nullptr;
    if (FLDget_node_data_n(field, 0, &q, &size, OM_GET_ARRAY_RD) != 1) q = nullptr;
    m->rgb = ArrBlock<float>(q, size);
    if (!POINTER(q, "Error getting map_field node data")) return false;
    // Nodes beyond the arrays are not read.
    m->n = std::min({m->n, m->xy.size() / 2, m->rgb.size() / 3});
    return true;
}

// Node i as a control point in the given model: (y, colour, data value).
PointValues node_point(const MapField& m, int64_t i, bool hsv, float data_min, float delta) {
    PointValues p;
    p.v[0] = m.xy.get()[2 * i + 1];
    to_model(m.rgb.get() + 3 * i, hsv, p.v + 1);
    p.v[4] = delta * m.xy.get()[2 * i] + data_min;
    return p;
}

// Rebuilds every range of the datamap from the map field. first (when given) receives node 0 as a
// control point; *have_first says whether there was one.
bool regenerate(OMobj_id dmap, OMobj_id field, int color_model, PointValues* first, bool* have_first) {
    if (have_first) *have_first = false;
    if (!OBJECT(sub(dmap, "DatamapValue"),
                "[MakeDamp:regenerate]: Datamap must have an array of control points called DatamapValue."))
        return false;
    if (!OBJECT(sub(dmap, "DataRange"),
                "[MakeDamp:regenerate]: Datamap must have an array of data ranges called DataRange."))
        return false;
    int64_t nodes = 0;
    if (FLDget_nnodes(field, &nodes) != 1 || nodes < 1) {
        // No node gives no range boundary at all: the datamap is kept.
        ERRverror("MakeDmap", 2, "the map field has no points: the datamap is kept");
        return false;
    }
    MapField m;
    if (!read_map_field(field, &m)) return false;
    const int64_t n = m.n;
    const kt_cmap::UserState user;
    if (num_ranges(dmap) != n - 1 && !resize_datamap(dmap, n - 1, false)) return false;
    float data_min = 0.0f, delta = 1.0f;
    if (!data_range(dmap, &data_min, &delta)) return false;
    const bool hsv = writes_hsv(color_model);
    OMobj_id previous = OMnull_obj;
    for (int64_t i = 0; i + 1 < n; ++i) {
        OMobj_id range = OMnull_obj, p0 = OMnull_obj, p1 = OMnull_obj;
        if (!refer_points(dmap, i) || !get_range(dmap, i, &range)) return false;
        const PointValues start = node_point(m, i, hsv, data_min, delta);
        const PointValues end = node_point(m, i + 1, hsv, data_min, delta);
        if (i == 0) {
            if (first) *first = start, *have_first = true;
            if (!set_range_min_value(range, start.v[4])) return false;
        } else if (!link_range_min(range, previous)) {
            return false;
        }
        if (!get_control_point(range, 0, &p0) || !set_point_values(p0, start)) return false;
        if (!set_range_max_value(range, end.v[4])) return false;
        if (!get_control_point(range, 1, &p1) || !set_point_values(p1, end)) return false;
        previous = range;
    }
    kt_cmap::set_color_model(dmap, hsv ? kt_cmap::kDatamapHSV : kt_cmap::kDatamapRGB);
    return true;
}

// Rewrites every control point's alpha and colour from the map field in the given model; the
// data values are unset.
bool change_color_model(OMobj_id dmap, OMobj_id field, int color_model) {
    if (!OBJECT(sub(dmap, "DataRange"),
                "[MakeDamp:change_color_model]: Datamap must have an array of data ranges called DataRange."))
        return false;
    MapField m;
    if (!read_map_field(field, &m)) return false;
    const kt_cmap::UserState user;
    const bool hsv = writes_hsv(color_model);
    for (int64_t i = 0; i + 1 < m.n; ++i) {
        OMobj_id range = OMnull_obj, p0 = OMnull_obj, p1 = OMnull_obj;
        if (!get_range(dmap, i, &range)) return false;
        PointValues start = node_point(m, i, hsv, 0.0f, 1.0f), end = node_point(m, i + 1, hsv, 0.0f, 1.0f);
        start.v[4] = end.v[4] = kNoValue;
        if (!get_control_point(range, 0, &p0) || !set_point_values(p0, start)) return false;
        if (!get_control_point(range, 1, &p1) || !set_point_values(p1, end)) return false;
    }
    kt_cmap::set_color_model(dmap, hsv ? kt_cmap::kDatamapHSV : kt_cmap::kDatamapRGB);
    return true;
}

// Copies the built datamap into the input's, leaving out zero-width ranges.
bool reflect(OMobj_id out, OMobj_id in) {
    const kt_cmap::UserState user;
    int model = 0, editable = 1;
    if (OMget_int_val(sub(out, "currentColorModel", 1), &model) == 1) kt_cmap::set_color_model(in, model);
    if (OMget_int_val(sub(out, "editable", 1), &editable) == 1) OMset_int_val(sub(in, "editable"), editable);
    const int64_t n = num_ranges(out), m = num_ranges(in);
    if (!has(sub(in, "DatamapValue"))) {
        ERRerror(kMakeDmapFile, 0, ERR_ERROR, "Datamap must have an array of control points called DatamapValue.");
        return false;
    }
    if (!has(sub(in, "DataRange"))) {
        ERRerror(kMakeDmapFile, 0, ERR_ERROR, "Datamap must have an array of data ranges called DataRange.");
        return false;
    }
    std::vector<RangePair> table;
    int64_t dropped = 0;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id r = OMnull_obj;
        if (!get_range(out, i, &r)) return false;
        const bool empty = real_or(sub(r, "minimum", 1), 0.0f) == real_or(sub(r, "maximum", 1), 1.0f);
        table.push_back(empty ? RangePair{i, -1} : RangePair{i, i - dropped});
        if (empty) ++dropped;
    }
    if (dropped == 0) table.clear();
    const int64_t kept = n - dropped;
    if (m != kept) {
        if (!resize_datamap(in, kept, false)) return false;
        for (int64_t j = 0; j < kept; ++j)
            if (!refer_points(in, j)) return false;
    }
    copy_ranges(out, in, n, table);
    return true;
}

}  // namespace

int modMakeDmap::init(int, int) {
    const OMobj_id self = OMXgroup::obj_id();
    const OMobj_id out = sub(self, "dmap_out");
    const OMobj_id in = input_datamap(self);
    const OMobj_id field = sub(self, "map_field");
    int64_t count = 0;
    float data_min = 0.0f, delta = 1.0f;
    int model = kt_cmap::kDatamapRGB;

    if (has(in) && static_cast<int>(set) != 0) {
        // Copy path: the input's datamap becomes the built one, with a zero-width range wherever
        // the alpha jumps between the end of one range and the start of the next.
        OMobj_id field_value = OMnull_obj;
        if (OMget_obj_val(field, &field_value) != 1 || !has(sub(out, "DatamapValue")) || !has(sub(out, "DataRange")))
            return 0;
        const kt_cmap::UserState user;
        const struct {
            const char* name;
            const char* what;
        } bounds[] = {{"dataMin", "Failed to get the value of dmap_in.dataMin"},
                      {"dataMax", "Failed to get the value of dmap_in.dataMax"}};
        for (const auto& b : bounds) {
            const char* name = b.name;
            double v_in = 0.0, v_out = 0.0;
            if (!STATUS(OMget_real_val(sub(in, name, 1), &v_in), b.what)) return 0;
            if (OMget_real_val(sub(out, name, 1), &v_out) != 1 || static_cast<float>(v_out) != static_cast<float>(v_in))
                OMset_real_val(sub(out, name), v_in);
        }
        if (!data_range(out, &data_min, &delta)) return 0;
        this->delta = delta;
        int in_model = 0, out_model = -1;
        if (OMget_int_val(sub(in, "currentColorModel", 1), &in_model) == 1) {
            model = in_model;
            if (OMget_int_val(sub(out, "currentColorModel", 1), &out_model) != 1 || out_model != in_model)
                kt_cmap::set_color_model(out, in_model);
        }
        int editable = 1;
        if (OMget_int_val(sub(in, "editable", 1), &editable) == 1 &&
            !STATUS(OMset_int_val(sub(out, "editable"), editable), "Failed to set the value of dmap_out.editable"))
            return 0;

        std::vector<RangePair> table;
        const int64_t n_in = num_ranges(in);
        table.reserve(static_cast<size_t>(2 * n_in));
        float end_alpha = 0.0f;
        int64_t k = 0;
        for (int64_t i = 0; i < n_in; ++i) {
            OMobj_id range = OMnull_obj, p = OMnull_obj;
            PointValues v;
            if (!get_range(in, i, &range) || !get_control_point(range, 0, &p) || !get_point_values(p, &v)) return 0;
            if (i > 0 && v.v[0] != end_alpha) table.push_back({-1, k++});
            table.push_back({i, k++});
            if (!get_control_point(range, 1, &p) || !get_point_values(p, &v)) return 0;
            end_alpha = v.v[0];
        }
        count = k;
        if (!resize_datamap(out, count, true)) return 0;
        for (int64_t j = 0; j < count; ++j)
            if (!refer_points(out, j)) return 0;
        copy_ranges(in, out, count, table);
    } else {
        // Keep path: the built datamap stays as it is.
        count = num_ranges(out);
        for (int64_t i = 0; i < count; ++i) {
            OMobj_id range = OMnull_obj;
            if (!TOLD(get_range(out, i, &range), "Failed to get id of dmap_out.DataRange[i]")) continue;
            int selected = 0;
            if (OMget_int_val(sub(range, "selectAlphaRange", 1), &selected) == 1 && selected != 0)
                OMset_int_val(sub(range, "selectAlphaRange"), 0);
        }
        if (OMget_int_val(sub(out, "currentColorModel", 1), &model) != 1) model = kt_cmap::kDatamapRGB;
        if (!data_range(out, &data_min, &delta)) return 0;
    }

    // The map field: one node per range boundary.
    if (!STATUS(FLDset_nnodes(field, count + 1), "Failed to set the value of map_field.nnodes")) return 0;
    kt_cmap::set_point_cells(field);
    if (static_cast<int64_t>(curRange) != 0) {
        const kt_cmap::UserState user;
        curRange = int64_t{0};
    }
    int64_t size = 0;
    float* p = nullptr;
    if (FLDget_coord(field, &p, &size, OM_GET_ARRAY_WR) != 1) p = nullptr;
    ArrBlock<float> xy(p, size);
    if (!POINTER(p, "Get the coordinate array")) return 0;
    int type = DTYPE_FLOAT;
    float* q = nullptr;
    if (FLDget_node_data(field, 0, &type, &q, &size, OM_GET_ARRAY_WR) != 1 || type != DTYPE_FLOAT) {
        if (q) ArrBlock<float>(q, size).reset();
        q = nullptr;
    }
    ArrBlock<float> rgb(q, size);
    if (!POINTER(q, "Get the node_data array")) return 0;
    int64_t nodes = 0;
    if (FLDget_nnodes(field, &nodes) != 1) nodes = 0;
    // A datamap without ranges leaves its one node at x 0.
    nodes = count > 0 ? std::min({nodes, xy.size() / 2, rgb.size() / 3}) : 0;
    const bool hsv = model == kt_cmap::kDatamapHSV;
    for (int64_t i = 0; i < nodes; ++i) {
        // Node i is the start of range i; the last node the end of the last range.
        const bool last = i == nodes - 1 && i > 0;
        const int64_t r = last ? i - 1 : i;
        OMobj_id range = OMnull_obj, point = OMnull_obj;
        PointValues v;
        if (!get_range(out, r, &range)) break;
        const float at = last ? real_or(sub(range, "maximum", 1), 255.0f) : real_or(sub(range, "minimum", 1), 0.0f);
        if (!get_control_point(range, last ? 1 : 0, &point) || !get_point_values(point, &v)) break;
        if (i == 0) {
            const kt_cmap::UserState user;
            a = v.v[0];
            v2 = v.v[1];
            v3 = v.v[2];
            v4 = v.v[3];
            if (v.v[4] != kNoValue) value = v.v[4];
        }
        xy.get()[2 * i] = static_cast<float>((static_cast<double>(at) - data_min) / delta);
        xy.get()[2 * i + 1] = v.v[0];
        from_model(v.v + 1, hsv, rgb.get() + 3 * i);
    }
    xy.reset();
    rgb.reset();
    done = 1;
    return 1;
}

int modMakeDmap::update(int event_mask, int seq) {
    if (event_mask & OM_EVENT_INST) return 1;
    const OMobj_id self = OMXgroup::obj_id();
    const OMobj_id out = sub(self, "dmap_out");
    const OMobj_id field = sub(self, "map_field");
    const int64_t c = curRange;
    const int tied = mode, once = refresh;
    OMobj_id in = OMnull_obj;
    if (tied == 1 || once == 1) {
        in = input_datamap(self);
        if (!has(in)) return 0;
    }

    if (static_cast<int>(regen) != 0) {
        regen = 0;
        PointValues first;
        bool have_first = false;
        if (!regenerate(out, field, color_model, &first, &have_first)) return 0;
        curRange = int64_t{0};
        if (have_first) {
            a = first.v[0];
            v2 = first.v[1];
            v3 = first.v[2];
            v4 = first.v[3];
            value = first.v[4];
        }
        return tied == 1 || once == 1 ? (reflect(out, in) ? 1 : 0) : 1;
    }
    if (once == 1) {
        refresh = 0;
        return reflect(out, in) ? 1 : 0;
    }
    if (OMchanged(color_model.obj_id(), seq) == 1) {
        if (!change_color_model(out, field, color_model)) return 0;
        return tied == 1 ? (reflect(out, in) ? 1 : 0) : 1;
    }

    int64_t nodes = 0;
    if (FLDget_nnodes(field, &nodes) != 1) nodes = 0;
    const int64_t ranges = num_ranges(out);
    const OMobj_id pool = sub(out, "DatamapValue");
    const kt_cmap::UserState user;
    if (nodes == ranges + 1 && c >= 0 && c <= ranges) {
        // The selected node was moved or recoloured: the control points on either side of it.
        PointValues v;
        v.v[0] = static_cast<float>(static_cast<double>(a));
        v.v[1] = static_cast<float>(static_cast<double>(v2));
        v.v[2] = static_cast<float>(static_cast<double>(v3));
        v.v[3] = static_cast<float>(static_cast<double>(v4));
        v.v[4] = static_cast<float>(static_cast<double>(value));
        auto write = [&](OMobj_id dmap, int64_t nranges, const char* get_what, const char* set_what) {
            const OMobj_id points = sub(dmap, "DatamapValue");
            const int64_t k = c == 0 ? 0 : 2 * c - 1;
            const OMobj_id p = kt_cmap::array_elem(points, k);
            if (has(p)) set_point_values(p, v);
            if (c != 0 && c != nranges) {
                const OMobj_id p2 = kt_cmap::array_elem(points, k + 1);
                if (has(p2)) set_point_values(p2, v);
                OMobj_id range = OMnull_obj;
                if (TOLD(get_range(dmap, c - 1, &range), get_what))
                    STATUS(OMset_real_val(sub(range, "DataMaxValue"), v.v[4]), set_what);
            }
        };
        write(out, ranges, "Failed to get dmap_out.DataRange[current_rng-1]",
              "Failed to set the current dmap_out range's maximum value");
        if (tied == 1)
            write(in, num_ranges(in), "Failed to get dmap_in.DataRange[current_rng-1]",
                  "Failed to set the current dmap_in range's maximum value");
        if (OMchanged(value.obj_id(), seq) == 1) {
            int64_t size = 0;
            float* p = nullptr;
            if (FLDget_coord(field, &p, &size, OM_GET_ARRAY_RW) != 1) p = nullptr;
            ArrBlock<float> xy(p, size);
            if (!POINTER(p, "Failed to get the map field coordinate array")) return 0;
            const float d = static_cast<float>(static_cast<double>(delta));
            const float lo = static_cast<float>(static_cast<double>(dataMin));
            if (2 * c < size && d != 0.0f) xy.get()[2 * c] = (v.v[4] - lo) / d;
        }
        return 1;
    }
    if (nodes == ranges && c >= 1 && c <= ranges - 1) {
        // An inner node was deleted: the two ranges on either side of it become one, from the
        // start of the first to the end of the second.
        const int64_t k = 2 * c - 1;
        for (int twice = 0; twice < 2; ++twice) {
            const OMobj_id p = kt_cmap::array_elem(pool, k);
            if (has(p)) OMdel_array_val(pool, p);
        }
        if (DMAPdelete_range(self, out) != 1) return 0;
        OMobj_id range = OMnull_obj;
        if (!TOLD(get_range(out, c - 1, &range), "Failed to get id of dmap_out.DataRange[curRange-1]")) return 0;
        const OMobj_id list = sub(range, "controlPoints");
        OMset_obj_ref(list, OMnull_obj, 0);
        for (int64_t j = 2 * c - 2; j <= 2 * c - 1; ++j) {
            const OMobj_id p = kt_cmap::array_elem(pool, j);
            if (has(p)) OMadd_obj_ref(list, p, 0);
        }
        if (tied == 1 && !TOLD(reflect(out, in), "Failed to copy dmap_out to obj_in.dmap")) return 0;
        return 1;
    }
    // Anything else (a node inserted, the first or the last node deleted): the datamap is built
    // again from the map field.
    if (!regenerate(out, field, color_model, nullptr, nullptr)) return 0;
    if (tied == 1 && !TOLD(reflect(out, in), "Failed to copy dmap_out to obj_in.dmap")) return 0;
    return 1;
}

// The checks above name this file; the next file of a batch defines its own.
#undef TOLD
#undef STATUS
#undef OBJECT
#undef POINTER
