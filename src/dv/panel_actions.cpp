#include "src/dv/panel_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

using kt::om::Params;

// One end of the panel: the names that belong to the minimum or to the maximum.
struct End {
    const char* flag;
    const char* user;
    const char* field;
};
constexpr End kMin{"user_min_flag", "user_min", "field_min"};
constexpr End kMax{"user_max_flag", "user_max", "field_max"};

// The end as the mapping should see it: the user's own value once typed, else the data's.
std::optional<double> chosen(const Params& p, const End& e) {
    return p.get(e.flag, 0) == 1 ? p.get<double>(e.user) : p.get<double>(e.field);
}

// A new data value at one end: the user value follows it unless the user typed that end,
// never crossing the other user end, and widened by the margin.
void follow_data(OMobj_id panel, const End& self, const End& other, bool lower) {
    const Params p(panel);
    if (p.get(self.flag, 0) == 1) return;
    const int margin = p.get("set_margin", 0);
    const std::optional<double> field = p.get<double>(self.field);
    if (!field) return;
    std::optional<double> opposite = p.get<double>(other.user);
    if (!opposite) {
        p.set(other.user, *field);
        opposite = field;
    }
    double v = lower ? std::min(*field, *opposite) : std::max(*field, *opposite);
    if (margin == 1) {
        const double rate = p.get("margin_rate", 0.0);
        const double far_end = p.get(other.field, *field);
        const double span = lower ? far_end - *field : *field - far_end;
        v = lower ? v - span * rate : v + span * rate;
    }
    p.set(self.user, v);
}

void mark_typed(OMobj_id panel, const char* ui, const char* flag) {
    const Params p(panel);
    if (p.get(ui, 0) == 1) p.set(flag, 1);
}

}  // namespace

int KTDVUISetUserMinMax_user_min(OMobj_id panel, int, int) {
    mark_typed(panel, "user_min_ui", kMin.flag);
    return 1;
}

int KTDVUISetUserMinMax_user_max(OMobj_id panel, int, int) {
    mark_typed(panel, "user_max_ui", kMax.flag);
    return 1;
}

int KTDVUISetUserMinMax_field_min(OMobj_id panel, int, int) {
    follow_data(panel, kMin, kMax, true);
    return 1;
}

int KTDVUISetUserMinMax_field_max(OMobj_id panel, int, int) {
    follow_data(panel, kMax, kMin, false);
    return 1;
}

int KTDVUISetUserMinMax_fit_data(OMobj_id panel, int, int) {
    const Params p(panel);
    const std::optional<double> read_min = p.get<double>(kMin.field);
    const std::optional<double> read_max = p.get<double>(kMax.field);
    double a = read_min.value_or(0.0);
    const double b = read_max.value_or(0.0);
    if (a > b) a = b;
    double lo = a, hi = b;
    // Here the margin narrows the range towards the middle of the data.
    if (p.get("set_margin", 0) == 1) {
        const double m = (b - a) * p.get("margin_rate", 0.0);
        lo = a + m;
        hi = b - m;
    }
    if (read_min && read_max) p.set("val", (a + b) / 2);
    if (read_min) {
        p.set(kMin.user, lo);
        p.set("min_val", a);
    }
    if (read_max) {
        p.set(kMax.user, hi);
        p.set("max_val", b);
    }
    p.set(kMax.flag, 0);
    p.set(kMin.flag, 0);
    return 1;
}

int KTDVUISetUserMinMax_fit(OMobj_id panel, int, int) {
    const Params p(panel);
    if (const auto lo = chosen(p, kMin)) p.set("min_val", *lo);
    if (const auto hi = chosen(p, kMax)) p.set("max_val", *hi);
    return 1;
}

int KTDVUISetUserMinMax_middle(OMobj_id panel, int, int) {
    const Params p(panel);
    const auto lo = chosen(p, kMin);
    const auto hi = chosen(p, kMax);
    if (lo && hi) p.set("val", (*lo + *hi) / 2);
    return 1;
}

// ---- option box ----

namespace {

// The selection list as 32-bit integers; empty (and `has` false) when it has no value.
struct Selection {
    bool has = false;
    int type = DTYPE_INT;
    std::vector<int> items;
};

Selection read_selection(OMobj_id module, const char* name) {
    Selection s;
    int64_t n = 0;
    int type = DTYPE_INT;
    void* p = OMret_name_array_ptr_n(module, OMstr_to_name(name), OM_GET_ARRAY_RD, &n, &type);
    if (!p) return s;
    s.has = true;
    s.type = type;
    s.items.reserve(static_cast<size_t>(std::max<int64_t>(n, 0)));
    const size_t elem = static_cast<size_t>(DTYPEtype_size_of(type));
    if (elem == 0) n = 0;  // no numbers: nothing is selected
    for (int64_t i = 0; i < n; ++i)
        s.items.push_back(static_cast<int>(
            UTILtype_to_double(type, static_cast<const char*>(p) + static_cast<size_t>(i) * elem)));
    ARRfree(p);
    return s;
}

}  // namespace

int KTSetOptionboxItemsUserUpdateFunc(OMobj_id module, int, int) {
    const Selection user = read_selection(module, "selectedItems_user");
    if (!user.has) return 1;
    const Selection param = read_selection(module, "selectedItems_param");
    if (param.has && param.items == user.items) return 1;
    const Params p(module);
    const OMobj_id target = p.find("selectedItems_param");
    const int64_t n = static_cast<int64_t>(user.items.size());
    OMpush_ctx(module, 1, 0, 0);
    p.set("veclen", static_cast<int>(n));
    ArrBlock<int> copy;
    if (copy.alloc(n > 0 ? n : 1)) {
        std::copy(user.items.begin(), user.items.end(), copy.get());
        OMset_array(target, DTYPE_INT, copy.release(), n, OM_SET_ARRAY_FREE);
    }
    OMpop_ctx(module);
    return 1;
}

int KTSetOptionboxItemsParamUpdateFunc(OMobj_id module, int, int) {
    const Params p(module);
    const int max = p.get("max", 0);
    const Selection param = read_selection(module, "selectedItems_param");
    if (!param.has) return 1;
    const Selection user = read_selection(module, "selectedItems_user");
    if (user.has && user.items == param.items) return 1;
    const int n = static_cast<int>(param.items.size());
    const bool limit = max > 0 && n >= max;
    const OMobj_id cmd = OMfind_str_subobj(p.find("label_cmd"), "cmd", 1);
    int entries = 0;
    if (!OMis_null_obj(cmd) && OMget_array_size(cmd, &entries) == 1) {
        // A selected position with no entry in the box is told, not written.
        for (const int item : param.items)
            if (item < 0 || item >= entries)
                ERRverror("KTSetOptionboxItemsParamUpdateFunc", ERR_WARNING,
                          "selected item %d is not among the %d entries of the option box", item,
                          entries);
        for (int i = 0; i < entries; ++i) {
            OMobj_id entry = OMnull_obj;
            if (OMget_array_val(cmd, i, &entry, 0) != 1) continue;
            const int selected =
                std::find(param.items.begin(), param.items.end(), i) != param.items.end() ? 1 : 0;
            OMset_name_int_val(entry, OMstr_to_name("set"), selected);
            OMset_name_int_val(entry, OMstr_to_name("active"), limit ? selected : 1);
        }
    }
    p.set("veclen", n);
    return 1;
}

// ---- output switch and read-data check ----

int Change_s2tOut_update(OMobj_id module, int, int) {
    static const char* const kStatements[3][2] = {
        {"in => ;\n", "fld_out => fld_in;\n"},
        {"in => fld_in;\n", "fld_out => out;\n"},
        {"in =>;\n", "fld_out => fld_in;\n"},
    };
    const int on = Params(module).get("s2t_on", 0);
    if (on < 0 || on > 2) return 1;
    for (const char* statement : kStatements[on]) OMparse_buffer(module, statement, 0);
    return 1;
}

namespace {

// Not 0, and a magnitude outside lo .. hi: the look of bytes read in the wrong order.
bool suspicious(double v, double lo, double hi) {
    if (v == 0) return false;
    const double m = std::fabs(v);
    return m < lo || m > hi;
}

}  // namespace

int KTDVxdr_check_update(OMobj_id module, int, int) {
    const Params p(module);
    if (p.get("check", 0) == 0) return 1;
    p.set("err_coord", 0);
    p.set("err_node", 0);
    const OMobj_id in = p.find("in");
    // The coordinates' extent as stored, or else as the coordinates (or the grid's points) give
    // it: readers store none, and a check of only what was stored would pass every file.
    int nspace = 0;
    float cmin[3] = {0, 0, 0}, cmax[3] = {0, 0, 0};
    if (!OMis_null_obj(in) && FLDget_nspace(in, &nspace) == 1 &&
        FLDget_coord_extent(in, cmin, cmax) == 1) {
        for (int i = 0; i < std::min(nspace, 3); ++i)
            if (suspicious(cmin[i], 1e-20, 1e+20) || suspicious(cmax[i], 1e-20, 1e+20)) {
                p.set("err_coord", 1);
                return 1;
            }
    }
    int ncomp = 0, type = -1;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1 || ncomp < 1) return 1;
    if (FLDget_node_data_type(in, 0, &type) != 1) return 1;
    double lo = 0, hi = 0;
    if (type == DTYPE_FLOAT) {
        lo = 1e-20;
        hi = 1e+20;
    } else if (type == DTYPE_DOUBLE) {
        lo = 1e-100;
        hi = 1e+100;
    } else {
        return 1;
    }
    alignas(8) char mn[16] = {}, mx[16] = {};
    if (FLDget_node_data_minmax(in, 0, mn, mx) != 1) return 1;
    if (suspicious(UTILtype_to_double(type, mn), lo, hi) ||
        suspicious(UTILtype_to_double(type, mx), lo, hi))
        p.set("err_node", 1);
    return 1;
}
