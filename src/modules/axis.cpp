// The axis module: a labelled axis as line geometry along x: the axis line between two limits,
// major ticks at a regular step counted from a reference value (or one per user label), minor
// ticks between them, and the texts and positions of the tick labels and of the axis title,
// which the object definition turns into text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Each update empties both output fields, works out how many ticks run up and down from the
// reference, sizes the segment lists exactly, and fills them in a single pass that also writes the
// label texts and positions. The finished lists are then handed to the two fields, major ticks
// with the axis line in one and minor ticks in the other. The counts must be settled first,
// because they fix the list sizes, the published ntick and the slot of each label. A failure after
// the values are read goes through axis_fail, which empties everything again, except when the
// first emptying itself fails.
constexpr char kAxisRoutine[] = "axis";
// More ticks than anyone can read: a step far too small for the limits, refused before any
// memory is taken for it.
constexpr double kAxisMostTicks = 1e6;
// Limits the minor ticks of the whole axis, not those of one gap.
constexpr double kAxisMostMinor = 1e7;
constexpr int kAxisMostDigits = 64;

using kt_modules::fail;

// Segments of one output field, each with its own two nodes.
struct AxisSegments {
    // Six floats per segment: x, y, z of its first node, then of its second.
    ArrBlock<float> coords;
    // Node indices in pairs, 0 1, 2 3 and so on, as no two segments share a node.
    ArrBlock<int64_t> connect;
    int64_t nsegs = 0;
    int64_t room = 0;

    bool reserve(int64_t segments) {
        room = segments;
        // An empty list counts as success with nothing allocated; axis_write returns before it
        // would touch the blocks.
        return segments == 0 || (coords.alloc(6 * segments) && connect.alloc(2 * segments));
    }
    // One segment from a to b (the lists are sized beforehand).
    void add(const float a[3], const float b[3]) {
        // There is no bounds check here, so the count given to reserve must cover every later add.
        float* c = coords.get() + 6 * nsegs;
        for (int k = 0; k < 3; ++k) c[k] = a[k], c[3 + k] = b[k];
        connect[2 * nsegs] = 2 * nsegs;
        connect[2 * nsegs + 1] = 2 * nsegs + 1;
        ++nsegs;
    }
};

// The two segments of a tick at x: across the axis in y, then in z.
void axis_add_tick(AxisSegments* s, float x, double y_below, double y_above, double z_below,
                   double z_above) {
    // The lower ends are negated, so lengths are given as positive numbers: y_below 1 and y_above
    // 2 draw from -1 to 2.
    const float y0[3] = {x, static_cast<float>(-y_below), 0};
    const float y1[3] = {x, static_cast<float>(y_above), 0};
    const float z0[3] = {x, 0, static_cast<float>(-z_below)};
    const float z1[3] = {x, 0, static_cast<float>(z_above)};
    s->add(y0, y1);
    s->add(z0, z1);
}

int axis_reset(OMobj_id field) {
    if (FLDset_ncell_sets(field, 0) != 1) return fail(kAxisRoutine, "Error setting ncell_sets");
    if (FLDset_nnodes(field, 0) != 1) return fail(kAxisRoutine, "Error setting nnodes");
    if (FLDset_coord(field, nullptr, 0, OM_SET_ARRAY_FREE) != 1)
        return fail(kAxisRoutine, "Error setting coord");
    return 1;
}

int axis_write(OMobj_id field, AxisSegments* s) {
    if (FLDset_nspace(field, 3) != 1) return fail(kAxisRoutine, "Error setting nspace");
    if (FLDset_nnodes(field, 2 * s->nsegs) != 1) return fail(kAxisRoutine, "Error setting nnodes");
    // Without segments the field stays as axis_reset left it, with no cell sets and no
    // coordinates.
    if (s->nsegs == 0) return 1;
    // The field takes over the released block and frees it, so an AxisSegments can be written only
    // once.
    if (FLDset_coord(field, s->coords.release(), 6 * s->nsegs, OM_SET_ARRAY_FREE) != 1)
        return fail(kAxisRoutine, "Error setting coord");
    if (FLDset_ncell_sets(field, 0) != 1) return fail(kAxisRoutine, "Error setting ncell_sets");
    OMobj_id set = OMnull_obj;
    return kt_modules::add_cell_set(field, 0, "Line", s->nsegs, std::move(s->connect), 2 * s->nsegs,
                                    kAxisRoutine, "Error setting cell type", &set);
}

// Ticks from the reference in one direction: the whole steps that fit, the reference counted;
// none when that is one tick or less. -1 after reporting a count too large to draw.
int64_t axis_count(double span, double step) {
    // A span of 7 with step 2 gives 4.5, so 4 ticks at offsets 0, 2, 4 and 6. A negative step
    // works when the span is negative too; opposite signs give no ticks.
    const double v = span / step + 1;
    if (!(v > 1)) return 0;  // also a span or step that is not a number
    if (v > kAxisMostTicks + 1) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "tick_step %g gives more than %.0f ticks on the axis, no axis created", step,
                      kAxisMostTicks);
        fail(kAxisRoutine, text);
        // The message is already out, so the caller passes a null text to axis_fail.
        return -1;
    }
    const int64_t n = static_cast<int64_t>(std::trunc(v));
    // A span of 3 with step 4 gives 1.75, which is the reference alone and counts as none.
    return n <= 1 ? 0 : n;
}

// The values the axis is built from, all required.
struct AxisValues {
    float limits[2];
    // The tick lengths are those of major ticks; minor_scale multiplies them for minor ones.
    // y_anno and z_anno are the offsets of the labels from the axis line.
    double reference, step, y_below, y_above, z_below, z_above, minor_scale, y_anno, z_anno;
    int ndig, minor_ticks;
};

// Stops at the first value that is missing, leaving the rest of v unset. Ranges are not checked
// here but in DVaxis_update.
int axis_read(const kt::om::Params& p, AxisValues* v) {
    const ArrBlock<const float> limits = p.get_array<float>("limits");
    if (limits.size() < 2) return fail(kAxisRoutine, "cannot get axis limits");
    v->limits[0] = limits[0];
    v->limits[1] = limits[1];
    const struct {
        const char* name;
        double* to;
        const char* text;
    } reals[] = {
        {"reference", &v->reference, "cannot get axis reference"},
        {"tick_step", &v->step, "cannot get axis step"},
        {"tick_y_below", &v->y_below, "cannot get axis tick_y_below"},
        {"tick_y_above", &v->y_above, "cannot get axis tick_y_above"},
        {"tick_z_below", &v->z_below, "cannot get axis tick_z_below"},
        {"tick_z_above", &v->z_above, "cannot get axis tick_z_above"},
    };
    for (const auto& r : reals) {
        const std::optional<double> x = p.get<double>(r.name);
        // The optional tells a missing value from a zero, which is accepted.
        if (!x) return fail(kAxisRoutine, r.text);
        *r.to = *x;
    }
    const std::optional<int> ndig = p.get<int>("ndig");
    if (!ndig) return fail(kAxisRoutine, "cannot get axis ndig");
    const std::optional<int> minor = p.get<int>("minor_ticks");
    if (!minor) return fail(kAxisRoutine, "cannot get axis minor_ticks");
    v->ndig = *ndig;
    v->minor_ticks = *minor;
    const struct {
        const char* name;
        double* to;
        const char* text;
    } more[] = {
        {"minor_scale", &v->minor_scale, "cannot get axis minor_scale"},
        {"y_anno", &v->y_anno, "cannot get axis y_anno"},
        {"z_anno", &v->z_anno, "cannot get axis z_anno"},
    };
    for (const auto& r : more) {
        const std::optional<double> x = p.get<double>(r.name);
        if (!x) return fail(kAxisRoutine, r.text);
        *r.to = *x;
    }
    return 1;
}

// Empties both geometries and the tick labels, as a failure leaves them.
void axis_empty(const kt::om::Params& p, OMobj_id out, OMobj_id out_minor) {
    // The results are ignored so that one field failing to reset does not keep the other from
    // being emptied.
    axis_reset(out);
    axis_reset(out_minor);
    p.set("ntick", 0);
}

int axis_fail(const kt::om::Params& p, OMobj_id out, OMobj_id out_minor, const char* text) {
    // A null text means that the callee has already reported the failure.
    if (text) fail(kAxisRoutine, text);
    axis_empty(p, out, out_minor);
    return 0;
}

}  // namespace

int DVaxis_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out");
    const OMobj_id out_minor = p.find("out_minor");
    AxisValues v{};
    // An axis of values that cannot be read is not left showing the last ones.
    if (axis_read(p, &v) != 1) return axis_fail(p, out, out_minor, nullptr);
    const std::string name = p.get_string("axis_name").value_or(" ");
    if (!p.set("name", name)) return axis_fail(p, out, out_minor, "cannot set axis name");
    const int64_t nlabels = p.array_size("axis_labels");

    // Done before the range checks and the counting, so the old geometry is gone whichever way the
    // update ends.
    if (axis_reset(out) != 1 || axis_reset(out_minor) != 1) return 0;

    char text[160];
    if (v.minor_ticks < 0) {
        std::snprintf(text, sizeof text, "minor_ticks %d is negative, no axis created",
                      v.minor_ticks);
        return axis_fail(p, out, out_minor, text);
    }
    // A negative precision would make printf fall back to its default number of decimals instead
    // of failing.
    if (v.ndig < 0 || v.ndig > kAxisMostDigits) {
        std::snprintf(text, sizeof text, "ndig %d is out of range (0 to %d), no axis created",
                      v.ndig, kAxisMostDigits);
        return axis_fail(p, out, out_minor, text);
    }

    // Tick counts: up from the reference, down from it, the reference in both.
    double s = 0;
    int64_t up = 0, down = 0;
    if (nlabels == 0) {
        s = v.step;
        // A zero step is not an error: it leaves an axis line and a title without ticks.
        if (s != 0) {
            up = axis_count(static_cast<double>(v.limits[1]) - v.reference, s);
            down = axis_count(v.reference - static_cast<double>(v.limits[0]), s);
            if (up < 0 || down < 0) return axis_fail(p, out, out_minor, nullptr);
        }
    } else if (nlabels == 1) {
        // A single label sits at the reference; s stays 0 as there is no second tick to step to.
        up = 1;
    } else {
        // One tick per label, spread evenly over the limits.
        const float sf = (v.limits[1] - v.limits[0]) / static_cast<float>(nlabels - 1);
        s = sf;
        int64_t t = 0;
        if (sf != 0) {
            const double x = (static_cast<double>(v.limits[1]) - v.reference) / s + 1;
            // Compared as a double before the cast, since converting a value too large for int64_t
            // is undefined. With limits 0 and 8, 5 labels and reference 0, the step is 2 and x is
            // 5, so all five ticks go up; with reference 8, x is 1, t is 0 and all five go down.
            if (x > 1) t = x > static_cast<double>(nlabels) ? nlabels : static_cast<int64_t>(x);
            if (t <= 1) t = 0;
        }
        down = nlabels - t;
        if (down > 1) {
            up = t;
        } else {
            up = nlabels;
            down = 0;
        }
    }
    const int64_t ntick = up + down;
    if (ntick > INT32_MAX || !p.set("ntick", static_cast<int>(ntick)))
        return axis_fail(p, out, out_minor, "cannot set ntick");

    // Step 2 with 3 minor ticks gives 0.5. Adding 1 as a double avoids overflow at the largest
    // int.
    const double d = s / (static_cast<double>(v.minor_ticks) + 1);
    const int64_t minor_per = v.minor_ticks;
    // n ticks in one direction enclose n - 1 gaps: 4 up and 3 down make 5 gaps, so 3 minor ticks
    // per gap make 15.
    const int64_t gaps = (up > 1 ? up - 1 : 0) + (down > 1 ? down - 1 : 0);
    // Multiplied as doubles so that the test itself cannot overflow; past it, the integer product
    // in reserve is small.
    if (static_cast<double>(minor_per) * static_cast<double>(gaps) > kAxisMostMinor) {
        std::snprintf(text, sizeof text,
                      "minor_ticks %d gives more than %.0f minor ticks, no axis created",
                      v.minor_ticks, kAxisMostMinor);
        return axis_fail(p, out, out_minor, text);
    }
    AxisSegments major, minor;
    // One segment for the axis line and two per tick: 7 ticks need 15.
    if (!major.reserve(1 + 2 * ntick) || !minor.reserve(2 * minor_per * gaps))
        return axis_fail(p, out, out_minor, "cannot create axis");

    {
        const float a[3] = {v.limits[0], 0, 0};
        const float b[3] = {v.limits[1], 0, 0};
        major.add(a, b);
    }

    ArrBlock<float> name_xyz;
    {
        int size = 0, type = 0;
        name_xyz =
            ArrBlock<float>(static_cast<float*>(OMret_name_array_ptr(
                                obj, OMstr_to_name("name_xyz"), OM_GET_ARRAY_RW, &size, &type)),
                            size);
        // The pointer was cast to float without knowing the array's type, so the type has to be
        // checked before anything is written.
        if (!name_xyz || size < 3 || type != DTYPE_FLOAT)
            return axis_fail(p, out, out_minor, "cannot get axis name position");
    }
    ArrBlock<float> xyz;
    if (ntick > 0) {
        int type = DTYPE_FLOAT, count = 0;
        float* ptr = nullptr;
        if (OMget_array_sz(p.find("xyz"), &type, &ptr, &count, OM_GET_ARRAY_RW) != 1 || !ptr)
            return axis_fail(p, out, out_minor, "cannot get axis label positions");
        xyz = ArrBlock<float>(ptr, count);
        if (count < 3 * ntick) {
            // The label positions are let go before axis_fail sets ntick to 0; the failures inside
            // the loop keep the same order.
            xyz.reset();
            return axis_fail(p, out, out_minor, "cannot get axis label positions");
        }
    }
    // The title is centred between the limits, at three times the label offset: limits 0 and 10
    // with y_anno -1.5 put it at x 5, y -4.5.
    name_xyz[0] = (v.limits[0] + v.limits[1]) * 0.5f;
    name_xyz[1] = static_cast<float>(3 * v.y_anno);
    name_xyz[2] = static_cast<float>(3 * v.z_anno);
    name_xyz.reset();

    const OMobj_id labels = p.find("labels");
    const double f = v.minor_scale;
    for (int set = 0; set < 2; ++set) {
        const int64_t count = set == 0 ? up : down;
        const double sign = set == 0 ? 1 : -1;
        for (int64_t k = 0; k < count; ++k) {
            // Upward ticks take the first slots and downward ones follow. With limits 0 and 10,
            // step 2 and reference 4, slots 0 to 3 hold 4, 6, 8, 10 and slots 4 to 6 hold 4, 2, 0.
            // User labels are taken in this slot order, not from left to right.
            const int64_t m = set == 0 ? k : up + k;
            // Computed from k each time rather than by adding steps, so rounding errors do not
            // build up along the axis.
            const float x = static_cast<float>(v.reference + sign * static_cast<double>(k) * s);
            axis_add_tick(&major, x, v.y_below, v.y_above, v.z_below, v.z_above);
            std::string label;
            if (nlabels > 0) {
                const std::optional<std::string> user = p.get_string("axis_labels", m);
                if (!user) {
                    xyz.reset();
                    return axis_fail(p, out, out_minor, "cannot get axis_labels\n");
                }
                label = *user;
            } else {
                // The first call only measures, so the string fits any number. The text comes from
                // the float position: 0.1 with 10 digits reads 0.1000000015.
                const int n = std::snprintf(nullptr, 0, "%.*f", v.ndig, static_cast<double>(x));
                label.resize(static_cast<size_t>(n > 0 ? n : 0));
                std::snprintf(label.data(), label.size() + 1, "%.*f", v.ndig,
                              static_cast<double>(x));
            }
            if (OMset_str_array_val(labels, m, label.c_str()) != 1) {
                xyz.reset();
                return axis_fail(p, out, out_minor, "cannot set labels");
            }
            xyz[3 * m] = x;
            xyz[3 * m + 1] = static_cast<float>(v.y_anno);
            xyz[3 * m + 2] = static_cast<float>(v.z_anno);
            // The last tick of a direction has no gap after it; this matches the count in gaps,
            // for which the minor list was sized.
            if (minor_per > 0 && k < count - 1)
                for (int64_t j = 1; j <= minor_per; ++j) {
                    // Going down from 4 with s 2 and d 0.5, k 1 and j 1 give 4 - 2.5 = 1.5,
                    // between the ticks at 2 and 0.
                    const double at = v.reference + sign * (static_cast<double>(k) * s +
                                                            static_cast<double>(j) * d);
                    axis_add_tick(&minor, static_cast<float>(at), f * v.y_below, f * v.y_above,
                                  f * v.z_below, f * v.z_above);
                }
        }
    }
    xyz.reset();

    if (axis_write(out, &major) != 1) return axis_fail(p, out, out_minor, nullptr);
    // With no minor ticks asked for, out_minor simply stays empty from the reset above.
    if (v.minor_ticks != 0 && axis_write(out_minor, &minor) != 1)
        return axis_fail(p, out, out_minor, nullptr);
    return 1;
}
