/*
 * Turns the parameters of one module object into axis geometry: a line along x, a cross of two
 * segments at each major tick, shorter crosses between them, and the texts and positions of the
 * labels. The update reads its inputs, empties both output fields, checks the values, then settles
 * two tick counts, one up from the reference and one down from it. Both runs append to line lists
 * that grow on demand, and labels and positions are gathered in the same tick order. At the end
 * the lists are cut to size and their arrays handed to the fields, so a list must not be used
 * after it was written.
 */
#include "src/dv/axis.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"

namespace {

constexpr const char kAxisRoutine[] = "axis";
constexpr int64_t kListStep = 1000;
// User label texts are cut to this many characters.
constexpr size_t kMaxLabel = 256;

// Gives 0 so that a failing step can report and leave in one statement.
int axis_fail(const char* text) {
    ERRerror(kAxisRoutine, 0, ERR_ERROR, text);
    return 0;
}

// Nothing in the field: no cell sets, no nodes, no coordinates.
int empty_axis_field(OMobj_id f) {
    // The same steps serve a field that is already empty; a null array of length 0 drops the
    // coordinates.
    if (FLDset_ncell_sets(f, 0) != 1) return axis_fail("Error setting ncell_sets");
    if (FLDset_nnodes(f, 0) != 1) return axis_fail("Error setting nnodes");
    if (FLDset_coord(f, nullptr, 0, OM_SET_ARRAY_FREE) != 1) return axis_fail("Error setting coord");
    return 1;
}

// The list's points and segments into the field (handed over) → 1, 0 after a report.
int write_axis_field(OMobj_id f, KTaxis_line_list& list) {
    // The list must hold three values per point, since the coordinate count below is 3 * npoints.
    if (FLDset_nspace(f, 3) != 1) return axis_fail("Error setting nspace");
    if (FLDset_nnodes(f, list.npoints) != 1) return axis_fail("Error setting nnodes");
    const int64_t ncoord = 3 * list.npoints;
    // The list has spare room, so it is trimmed to the exact length before the array is given
    // away. One axis line and two ticks make 5 segments, 10 points and 30 floats, out of room for
    // 3000.
    if (!list.points.resize(ncoord)) return axis_fail("Error setting coord");
    // release() ends the list's ownership and OM_SET_ARRAY_FREE passes it on; without the release
    // the array would have two owners.
    if (FLDset_coord(f, list.points.release(), ncoord, OM_SET_ARRAY_FREE) != 1)
        return axis_fail("Error setting coord");
    // Dropping the old sets first makes the new "Line" set number 0, the one fetched below.
    if (FLDset_ncell_sets(f, 0) != 1) return axis_fail("Error setting ncell_sets");
    if (FLDadd_cell_set(f, "Line") != 1) return axis_fail("Error setting cell type");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(f, 0, &set) != 1) return axis_fail("Error getting cell set");
    if (FLDset_ncells(set, list.nlines) != 1) return axis_fail("Error setting ncells");
    const int64_t nconnect = 2 * list.nlines;
    if (!list.connect.resize(nconnect)) return axis_fail("Error setting cell connect list");
    if (FLDset_node_connect(set, list.connect.release(), nconnect, OM_SET_ARRAY_FREE) != 1)
        return axis_fail("Error setting cell connect list");
    return 1;
}

// What a refused axis leaves: its fields empty (done before) and no ticks → 0.
int refuse(const kt::om::Params& p) {
    // Count and labels are reset together, so that no texts of an earlier axis remain beside a
    // count of 0.
    p.set("ntick", 0);
    p.set_strings("labels", {});
    return 0;
}

// Prints twice: the first call only measures, the second fills a buffer with one extra byte for
// the terminator, which is then cut off. With 2 decimals 1.5 measures 4, takes 5 bytes and comes
// back as "1.50".
std::string format_value(int decimals, float p) {
    const int n = std::snprintf(nullptr, 0, "%.*f", decimals, static_cast<double>(p));
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", decimals, static_cast<double>(p));
    s.resize(static_cast<size_t>(n));
    return s;
}

// trunc(x) as a tick count: 0 when it is 1 or less (or no number).
double run_length(double x) {
    // A count of 1 would be the reference alone, so such a run is dropped: 1.9 gives 0, 2.5 gives
    // 2. A NaN fails the comparison and gives 0, while an infinity passes through and is caught by
    // the tick limit.
    const double t = std::trunc(x);
    return t > 1.0 ? t : 0.0;
}

std::string obj_path(OMobj_id obj) {
    std::string p = OMobj_path_text(obj, OMnull_obj);
    return p.empty() ? "?" : p;
}

}  // namespace

bool KTaxis_line_list_init(KTaxis_line_list* list, int values_per_point) {
    *list = KTaxis_line_list{};
    // Points are counted in floats and connect in indices. Each segment brings two points and two
    // indices, so a single capacity describes both arrays.
    if (!list->points.alloc(kListStep * values_per_point) || !list->connect.alloc(kListStep))
        return false;
    list->capacity = kListStep;
    return true;
}

int KTaxis_add_lines(KTaxis_line_list* list, int n, int values_per_point, const float* starts,
                     const float* ends) {
    // Nothing to add counts as success.
    if (n <= 0) return 1;
    const int64_t nn = n;
    if (list->npoints + 2 * nn >= list->capacity) {
        // Adds whole steps, always more than the 2 * n points needed. With 998 points and n = 1
        // the test above reads 1000 >= 1000, and the room goes from 1000 to 2000.
        const int64_t room = list->capacity + (2 * nn / kListStep + 1) * kListStep;
        if (!list->points.resize(room * values_per_point) || !list->connect.resize(room)) return 0;
        list->capacity = room;
    }
    const int64_t p0 = list->npoints;
    // Taken only after the resize, which may have moved the array.
    float* pts = list->points.get() + p0 * values_per_point;
    const size_t bytes = sizeof(float) * static_cast<size_t>(nn * values_per_point);
    std::memcpy(pts, starts, bytes);
    std::memcpy(pts + nn * values_per_point, ends, bytes);
    int64_t* c = list->connect.get() + 2 * list->nlines;
    for (int64_t i = 0; i < nn; ++i) {
        // With 2 points before and n = 2, the starts become points 2 and 3, the ends 4 and 5, and
        // the segments are (2, 4) and (3, 5).
        c[2 * i] = p0 + i;
        c[2 * i + 1] = p0 + nn + i;
    }
    list->npoints += 2 * nn;
    list->nlines += nn;
    return 1;
}

// Gives 0 after a refused axis as well as after a failed step. An input that cannot be read
// returns before the output fields are touched, so they keep their former content.
int KTDVaxis_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out");
    const OMobj_id out_minor = p.find("out_minor");

    const ArrBlock<const float> limits = p.get_array<float>("limits");
    if (!limits || limits.size() < 2) return axis_fail("cannot get axis limits");
    const float lo = limits.get()[0], hi = limits.get()[1];
    struct RealIn {
        const char* name;
        const char* message;
        double value;
    } reals[] = {{"reference", "cannot get axis reference", 0},
                 {"tick_step", "cannot get axis step", 0},
                 {"tick_y_below", "cannot get axis tick_y_below", 0},
                 {"tick_y_above", "cannot get axis tick_y_above", 0},
                 {"tick_z_below", "cannot get axis tick_z_below", 0},
                 {"tick_z_above", "cannot get axis tick_z_above", 0}};
    for (RealIn& r : reals) {
        const std::optional<double> v = p.get<double>(r.name);
        if (!v) return axis_fail(r.message);
        r.value = *v;
    }
    const std::optional<int> ndig = p.get<int>("ndig");
    if (!ndig) return axis_fail("cannot get axis ndig");
    const std::optional<int> minor_ticks = p.get<int>("minor_ticks");
    if (!minor_ticks) return axis_fail("cannot get axis minor_ticks");
    const std::optional<double> minor_scale = p.get<double>("minor_scale");
    if (!minor_scale) return axis_fail("cannot get axis minor_scale");
    const std::optional<double> y_anno = p.get<double>("y_anno");
    if (!y_anno) return axis_fail("cannot get axis y_anno");
    const std::optional<double> z_anno = p.get<double>("z_anno");
    if (!z_anno) return axis_fail("cannot get axis z_anno");
    // Unlike the inputs around it, a missing name is no error: a blank stands in.
    const std::string axis_name = p.get_string("axis_name").value_or(" ");
    const std::optional<int> origin_point = p.get<int>("origin_point");
    if (!origin_point) return axis_fail("cannot get origin point");

    if (!p.set("name", axis_name)) return axis_fail("cannot set axis name");

    // A size below 0 counts as no user labels, and the ticks then follow tick_step.
    const int64_t nlab = std::max<int64_t>(0, p.array_size("axis_labels"));
    // These indices follow the order of the table above; moving a row there means changing them
    // here and in the checks below.
    const double reference = reals[0].value;
    const double tick_yb = reals[2].value, tick_ya = reals[3].value;
    const double tick_zb = reals[4].value, tick_za = reals[5].value;

    // Emptied before the values are checked, so that a refused axis shows nothing instead of the
    // geometry of the previous update.
    if (!OMis_null_obj(out) && empty_axis_field(out) != 1) return 0;
    if (!OMis_null_obj(out_minor) && empty_axis_field(out_minor) != 1) return 0;

    // Values that no axis can be drawn from are refused, each in one line naming it: a limit,
    // a reference or a step that is no number, more decimals than a float has, or minor ticks
    // without end.
    if (!p.check(kAxisRoutine, "limits", lo) || !p.check(kAxisRoutine, "limits", hi) ||
        !p.check(kAxisRoutine, "reference", reals[0].value) ||
        !p.check(kAxisRoutine, "tick_step", reals[1].value) ||
        !p.check(kAxisRoutine, "ndig", *ndig, 0, kKTaxisMaxDecimals) ||
        !p.check(kAxisRoutine, "minor_ticks", *minor_ticks, 0, kKTaxisMaxMinorTicks))
        return refuse(p);

    // Tick counts of the run up from the reference and of the run down from it, each with the
    // reference itself.
    double step = 0;
    // Kept as doubles until the limit has been checked, because converting a double too large for
    // an int is undefined.
    double up = 0, down = 0;
    if (nlab == 0) {
        step = reals[1].value;
        // A step of 0 leaves both counts at 0: the axis line is drawn without ticks. Otherwise
        // limits -1 and 1 with reference 0 and step 0.5 give 3 up (0, 0.5, 1) and 3 down (0, -0.5,
        // -1), the reference being in both.
        if (step != 0) {
            up = run_length((hi - reference) / step + 1);
            down = run_length((reference - lo) / step + 1);
        }
    } else if (nlab == 1) {
        // A single label gets one tick, at the reference, with a step of 0.
        up = 1;
    } else {
        step = static_cast<float>((static_cast<double>(hi) - lo) / static_cast<double>(nlab - 1));
        const double w = step == 0 ? 0 : run_length((hi - reference) / step + 1);
        const double d = static_cast<double>(nlab) - w;
        // Either way up + down equals nlab, which keeps the label index below in range. A
        // remainder of 1 goes to the upward run, which also absorbs rounding: 4 labels over [0, 1]
        // from 0 have a float step just above 1/3, so w comes out as 3, d as 1, and all 4 ticks
        // run upward.
        if (d > 1) {
            up = w;
            down = d;
        } else {
            up = static_cast<double>(nlab);
            down = 0;
        }
    }
    // Applies to user labels too, since their number is the tick count.
    if (up + down > static_cast<double>(kKTaxisMaxTicks)) {
        ERRerror(kAxisRoutine, 6, ERR_ERROR,
                 "%s: a step of %g over [%g, %g] from %g makes more than %d ticks",
                 obj_path(obj).c_str(), step, static_cast<double>(lo), static_cast<double>(hi),
                 reference, static_cast<int>(kKTaxisMaxTicks));
        return refuse(p);
    }
    const int nup = static_cast<int>(up), ndown = static_cast<int>(down);
    const int ntick = nup + ndown;
    p.set("ntick", ntick);

    KTaxis_line_list major, minor;
    if (!KTaxis_line_list_init(&major, 3)) return axis_fail("cannot create axis");
    const bool with_minor = *minor_ticks != 0;
    if (with_minor && !KTaxis_line_list_init(&minor, 3)) return axis_fail("cannot create tick");
    // Minor ticks split a step into equal parts: 4 of them in a step of 1 lie 0.2 apart.
    const double ms = with_minor ? step / (*minor_ticks + 1) : 0;

    const float axis_from[3] = {lo, 0, 0}, axis_to[3] = {hi, 0, 0};
    if (KTaxis_add_lines(&major, 1, 3, axis_from, axis_to) != 1)
        return axis_fail("cannot create axis");

    // The name sits at the middle of the axis, three times as far out as the tick labels.
    const float name_xyz[3] = {(lo + hi) * 0.5f, static_cast<float>(*y_anno * 3),
                               static_cast<float>(*z_anno * 3)};
    p.set_array("name_xyz", name_xyz, 3);

    const std::vector<std::string> user_labels = nlab > 0 ? p.get_strings("axis_labels")
                                                          : std::vector<std::string>{};
    // The loop indexes user_labels by tick number, so a short list must stop here.
    if (nlab > 0 && static_cast<int64_t>(user_labels.size()) < nlab)
        return axis_fail("cannot get axis_labels\n");
    std::vector<std::string> labels;
    std::vector<float> xyz;
    labels.reserve(static_cast<size_t>(ntick));
    xyz.reserve(3 * static_cast<size_t>(ntick));
    const float s = static_cast<float>(*minor_scale);

    // The upward run comes first. Labels and positions go on growing across both passes, so entry
    // k of each belongs to the same tick.
    for (int pass = 0; pass < 2; ++pass) {
        const bool upward = pass == 0;
        const int n = upward ? nup : ndown;
        for (int i = 0; i < n; ++i) {
            // Computed from i each time instead of by repeated adding, so rounding errors do not
            // pile up along the axis.
            const float pv = static_cast<float>(upward ? i * step + reference : reference - i * step);
            const float ys[3] = {pv, static_cast<float>(-tick_yb), 0};
            const float ye[3] = {pv, static_cast<float>(tick_ya), 0};
            const float zs[3] = {pv, 0, static_cast<float>(-tick_zb)};
            const float ze[3] = {pv, 0, static_cast<float>(tick_za)};
            if (KTaxis_add_lines(&major, 1, 3, ys, ye) != 1 ||
                KTaxis_add_lines(&major, 1, 3, zs, ze) != 1)
                return axis_fail("cannot create tick");
            // Must be read before the push_back below: it is the number of this tick over both
            // runs.
            const size_t k = labels.size();
            std::string text;
            if (nlab > 0) {
                text = user_labels[k].substr(0, kMaxLabel);
            } else if (!upward && i == 0 && nup > 0) {
                // The reference tick of the run down was labelled by the run up already: a
                // second text there would be drawn over the first ("0" over "0.00").
            } else if (upward && *origin_point == 1 && pv == 0.0f) {
                // With ndig at 2 the origin then reads "0" instead of "0.00".
                text = format_value(0, pv);
            } else {
                text = format_value(*ndig, pv);
            }
            labels.push_back(std::move(text));
            xyz.insert(xyz.end(), {pv, static_cast<float>(*y_anno), static_cast<float>(*z_anno)});
            // The last tick of a run has no neighbour further out, so no minor ticks follow it: a
            // run of 3 with 4 minor ticks gets 8 minor positions.
            if (*minor_ticks > 0 && i < n - 1) {
                for (int m = 1; m <= *minor_ticks; ++m) {
                    const float q = static_cast<float>(upward ? i * step + m * ms + reference
                                                              : reference - i * step - m * ms);
                    const float a[3] = {q, static_cast<float>(-s * tick_yb), 0};
                    const float b[3] = {q, static_cast<float>(s * tick_ya), 0};
                    const float c[3] = {q, 0, static_cast<float>(-s * tick_zb)};
                    const float d[3] = {q, 0, static_cast<float>(s * tick_za)};
                    if (KTaxis_add_lines(&minor, 1, 3, a, b) != 1 ||
                        KTaxis_add_lines(&minor, 1, 3, c, d) != 1)
                        return axis_fail("cannot create tick");
                }
            }
        }
    }
    if (!p.set_strings("labels", labels)) return axis_fail("cannot set labels");
    p.set_array("xyz", xyz.data(), static_cast<int64_t>(xyz.size()));

    if (!OMis_null_obj(out) && write_axis_field(out, major) != 1) return 0;
    // Without minor ticks the field simply stays empty, as it was left above; this also covers
    // runs too short to have a gap.
    if (with_minor && minor.npoints > 0 && !OMis_null_obj(out_minor) &&
        write_axis_field(out_minor, minor) != 1)
        return 0;
    return 1;
}
