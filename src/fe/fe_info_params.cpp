/*
 * Collects the server's report into one plain Report before writing anything out.
 * FEKTInfoParamsUpdate finds the front-end reader and picks read_structured or read_unstructured
 * by the suffix already stored in its "info_params"; both fill the same Report through
 * read_extents and read_components. A refused report ends the update before the first write to
 * "info_params", so the reader keeps its former description. In sampling mode the same Report also
 * goes into the field found by sampling_field. "gen_dummy" is written last, when the other values
 * are in place.
 */
#include "src/fe/fe_info_params.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace fe_info_params_impl {

using kt::om::Params;

// The label tables of a report hold this many components; a report of more keeps the first.
constexpr int kMaxComponents = 100;

struct Component {
    double min = 0, max = 100;
    std::string label;
    int type = -1;
    bool has_range = false;  // the server reported "min" and "max"
};

// One shape for both kinds of grid. read_unstructured leaves dims, calc and grid_type at these
// defaults; dims and calc are then not written, and a grid_type of 0 writes no "field".
struct Report {
    bool structured = false;
    int ndim = 3;
    int scattered = 0;
    int calc = 1;
    int grid_type = 0;
    int64_t dims[3] = {0, 0, 0};
    int nspace = 0;
    int cell_ndim = 3;
    float min_ext[3] = {0, 0, 0}, max_ext[3] = {100, 100, 100};
    bool has_ext = false;  // the server reported "min_ext" and "max_ext"
    std::vector<Component> node, cell;
    int data_type = DTYPE_FLOAT;  // no component: the type of a float field
    // An absent value leaves the reader's array for that axis untouched; a present one is written
    // after being sized to calc.
    std::optional<std::vector<int>> calc_grid[3];
    bool refused = false;  // its grid is none (said by the caller)
};

const char* const kReaderTypes[] = {"KTqrvFEReader", "KTpstFEReader", "KTexpFEReader"};

// Only the part after the last dot counts, and it has to match in full and in case.
bool is_reader_type(const char* cls) {
    // A type made in a library is named by its path ("Keltrova.KTqrvFEReader").
    const char* last = std::strrchr(cls, '.');
    const char* base = last ? last + 1 : cls;
    for (const char* t : kReaderTypes)
        if (std::strcmp(base, t) == 0) return true;
    return false;
}

// Appends one Component per index, even for an element that cannot be read, so that position i in
// the vector stays component i in the later range and label calls. A missing or non-positive count
// appends nothing. One data_type serves the whole report: each component with a "type" overwrites
// it, so the last one stands.
void read_components(OMobj_id group, const char* count_name, const char* array_name,
                     std::vector<Component>* out, int* data_type, const char* what) {
    const Params g(group);
    const int declared = g.get(count_name, 0);
    if (declared <= 0) return;
    const int n = std::min(declared, kMaxComponents);
    if (declared > kMaxComponents)
        ERRverror("", ERR_WARNING,
                  "the server reports %d %s components; the first %d are kept", declared, what,
                  kMaxComponents);
    const OMobj_id arr = g.find(array_name);
    for (int i = 0; i < n; ++i) {
        Component c;
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(arr, i, &elem, 0) == 1) {
            const Params e(elem);
            std::optional<double> lo = e.get<double>("min"), hi = e.get<double>("max");
            // A range that is no finite number would colour nothing: the stand-in range is
            // taken, and said.
            if ((lo && !std::isfinite(*lo)) || (hi && !std::isfinite(*hi))) {
                ERRverror("", ERR_WARNING,
                          "the server reports the range %g to %g for %s component %d, which is "
                          "no range: it is not taken",
                          lo.value_or(0.0), hi.value_or(0.0), what, i);
                // Both ends are dropped even if only one is not finite, so has_range ends false.
                lo.reset();
                hi.reset();
            }
            // A single reported end is still used here: "max" 5 without "min" gives 0 to 5.
            // has_range needs both ends, so such a range does not reach the sampling field.
            c.min = lo.value_or(0.0);
            c.max = hi.value_or(100.0);
            c.has_range = lo && hi;
            if (auto l = e.get_string("labels")) c.label = *l;
            if (auto t = e.get<int>("type")) {
                c.type = *t;
                *data_type = *t;
            }
        }
        // An empty label counts as none. Component 3 becomes "data03", the same form
        // FEKTInfoToParams uses.
        if (c.label.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "data%02d", i);
            c.label = buf;
        }
        out->push_back(std::move(c));
    }
}

// Needs r->nspace to be set already. The first loop only checks and the second only writes, so a
// rejected extent leaves all the defaults whole and has_ext false.
void read_extents(const Params& g, Report* r) {
    const auto lo = g.get_array<double>("min_ext");
    const auto hi = g.get_array<double>("max_ext");
    if (!lo || !hi) return;  // the defaults: 0 to 100
    for (int a = 0; a < 3; ++a) {
        // Axis 0 counts even when nspace is 0; the others need an nspace above their index, and
        // all need an entry in both arrays. With nspace 2 and three reported values, axis 2 is not
        // checked and becomes 0 to 0.
        const bool has = (a == 0 || a < r->nspace) && a < lo.size() && a < hi.size();
        if (has && !(std::isfinite(static_cast<float>(lo[a])) && std::isfinite(static_cast<float>(hi[a])))) {
            // Kept as floats: a value beyond one is as unusable as nan.
            ERRverror("", ERR_WARNING,
                      "the server reports the extent %g to %g on axis %d, which is no extent: "
                      "it is not taken",
                      lo[a], hi[a], a);
            return;
        }
    }
    r->has_ext = true;
    for (int a = 0; a < 3; ++a) {
        // Has to stay the same condition as in the first loop, or a value that was not checked
        // could be stored.
        const bool has = (a == 0 || a < r->nspace) && a < lo.size() && a < hi.size();
        r->min_ext[a] = has ? static_cast<float>(lo[a]) : 0.0f;
        r->max_ext[a] = has ? static_cast<float>(hi[a]) : 0.0f;
    }
}

// Two steps depend on order: ndim is clamped before the dimensions are trimmed and multiplied, and
// nspace is read before read_extents uses it.
Report read_structured(OMobj_id control) {
    const Params g(Params(control).find("fld_params"));
    Report r;
    r.structured = true;
    const std::optional<int> ndim = g.get<int>("ndim");
    r.ndim = ndim.value_or(3);
    // Decided from the reported number before the clamp: a missing ndim, or a 0 that the clamp
    // turns into 1, does not mark the data as scattered.
    r.scattered = ndim && *ndim == 1 ? 1 : 0;
    // A grid has one to three dimensions; a report of more is read as three.
    r.ndim = std::clamp(r.ndim, 1, 3);
    r.calc = g.get("calc_num", 1);
    r.grid_type = g.get("grid_type", 0);
    r.nspace = g.get("nspace", 0);
    if (const auto dims = g.get_array<int64_t>("dims")) {
        // Axes missing from the array count as one node, and so do axes beyond ndim: {50, 40} with
        // ndim 2 becomes 50 x 40 x 1.
        for (int a = 0; a < 3; ++a) r.dims[a] = a < dims.size() ? dims[a] : 1;
        if (r.ndim < 2) r.dims[1] = 1;
        if (r.ndim < 3) r.dims[2] = 1;
        // A grid of no nodes, or of more than any server computes (2^40), is no grid.
        constexpr int64_t kMostGridNodes = int64_t{1} << 40;
        int64_t nodes = 1;
        for (int a = 0; a < r.ndim && !r.refused; ++a) {
            // Dividing the limit by the product so far tests the next factor without overflow. For
            // 2^20 x 2^20 x 2 the product is 2^40 after two axes, the quotient is 1, and the third
            // dimension 2 is refused. nodes cannot become 0, because a dimension below 1 is
            // refused first.
            if (r.dims[a] < 1 || r.dims[a] > kMostGridNodes / nodes) r.refused = true;
            else nodes *= r.dims[a];
        }
    }
    read_extents(g, &r);
    read_components(g.id(), "nnode_data", "node_data", &r.node, &r.data_type, "node-data");
    const char* const grids[3] = {"calc_grid_i", "calc_grid_j", "calc_grid_k"};
    for (int a = 0; a < 3; ++a)
        if (const auto v = g.get_array<int>(grids[a])) r.calc_grid[a] = std::vector<int>(v.begin(), v.end());
    return r;
}

// The cell components are read after the node components, so a type reported for a cell component
// replaces the node type in data_type.
Report read_unstructured(OMobj_id control) {
    const Params g(Params(control).find("ucd_params"));
    Report r;
    r.nspace = g.get("nspace", 3);
    r.cell_ndim = g.get("cell_ndim", 3);
    read_extents(g, &r);
    read_components(g.id(), "nnode_data", "node_data", &r.node, &r.data_type, "node-data");
    read_components(g.id(), "ncell_data", "cell_data", &r.cell, &r.data_type, "cell-data");
    return r;
}

// This and the next two functions split the components into parallel arrays in component order,
// because the parameters hold one array per property.
std::vector<double> mins(const std::vector<Component>& c) {
    std::vector<double> v;
    for (const Component& x : c) v.push_back(x.min);
    return v;
}
std::vector<double> maxs(const std::vector<Component>& c) {
    std::vector<double> v;
    for (const Component& x : c) v.push_back(x.max);
    return v;
}
std::vector<std::string> labels(const std::vector<Component>& c) {
    std::vector<std::string> v;
    for (const Component& x : c) v.push_back(x.label);
    return v;
}
// The count comes first, then a length of 1 per component: three components give {3, 1, 1, 1},
// none gives {0}.
std::vector<int> veclens(const std::vector<Component>& c) {
    std::vector<int> v{static_cast<int>(c.size())};
    v.resize(c.size() + 1, 1);
    return v;
}

// Stores v as a T in raw bytes; buf needs room for sizeof(T) and may have any alignment, since the
// bytes are copied.
template <typename T>
void put(char* buf, double v) {
    T t;
    if constexpr (std::numeric_limits<T>::is_integer) {
        // Truncated toward zero, and kept within the type.
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        // Casting a double that T cannot hold is undefined, so the clamp comes before the cast:
        // for uint8_t, 300.7 is stored as 255 and -3 as 0. NaN would pass through the clamp
        // unchanged, hence its own test.
        t = std::isnan(v) ? T{0} : static_cast<T>(std::clamp(std::trunc(v), lo, hi));
    } else {
        t = static_cast<T>(v);
    }
    std::memcpy(buf, &t, sizeof t);
}

// A range in the data type's own form; false for a type without one.
bool typed_range(int type, double lo, double hi, char* min, char* max) {
    switch (type) {
        case DTYPE_CHAR: put<int8_t>(min, lo); put<int8_t>(max, hi); return true;
        case DTYPE_BYTE: put<uint8_t>(min, lo); put<uint8_t>(max, hi); return true;
        case DTYPE_SHORT: put<int16_t>(min, lo); put<int16_t>(max, hi); return true;
        case DTYPE_INT: put<int32_t>(min, lo); put<int32_t>(max, hi); return true;
        case DTYPE_FLOAT: put<float>(min, lo); put<float>(max, hi); return true;
        case DTYPE_DOUBLE: put<double>(min, lo); put<double>(max, hi); return true;
        default: return false;
    }
}

// Takes the first entry of the chosen list, either directly as a reference or, if that fails, as a
// value that is then followed to its target. Each failure gives the null id, which the caller
// takes as no field to update.
OMobj_id sampling_field(const Params& control) {
    const char* which = control.get("outSample_index", 0) == 0 ? "outSample" : "outSample_2";
    const OMobj_id list = control.find(which);
    if (OMis_null_obj(list)) return OMnull_obj;
    OMobj_id target = OMnull_obj;
    if (OMget_array_ref(list, 0, &target) != 1 || OMis_null_obj(target)) {
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(list, 0, &elem, 0) != 1 || OMget_obj_ref(elem, &target, 0) != 1)
            return OMnull_obj;
    }
    // A field has its node count.
    if (OMis_null_obj(Params(target).find("nnodes"))) return OMnull_obj;
    return target;
}

// Only what the server reported goes into the received field: the stand-in extents and ranges
// of a report without them (0 to 100) would replace the field's own, so that it is drawn in a
// box that is not its own and coloured by a range that is not its data's.
void to_sampling_field(OMobj_id field, const Report& r) {
    // The extent arrays hold three values, so a larger reported nspace is cut to 3.
    if (r.nspace > 0 && r.has_ext) FLDset_coord_extent(field, r.min_ext, r.max_ext, std::min(r.nspace, 3));
    // Eight bytes hold a double, the widest type typed_range writes.
    char lo[8], hi[8];
    for (size_t j = 0; j < r.node.size(); ++j) {
        const int comp = static_cast<int>(j);
        if (r.node[j].has_range && typed_range(r.data_type, r.node[j].min, r.node[j].max, lo, hi))
            FLDset_node_data_minmax(field, comp, lo, hi, r.data_type);
        // Set whether or not the range was, so a component without a usable range still gets its
        // name.
        FLDset_node_data_label(field, comp, r.node[j].label.c_str());
    }
    if (r.cell.empty()) return;
    int nsets = 0;
    FLDget_ncell_sets(field, &nsets);
    // Cell ranges and labels are kept per cell set, so the whole list is written to each set that
    // can be fetched.
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, s, &set) != 1) continue;
        for (size_t i = 0; i < r.cell.size(); ++i) {
            const int comp = static_cast<int>(i);
            if (r.cell[i].has_range && typed_range(r.data_type, r.cell[i].min, r.cell[i].max, lo, hi))
                FLDset_cell_data_minmax(set, comp, lo, hi, r.data_type);
            FLDset_cell_data_label(set, comp, r.cell[i].label.c_str());
        }
    }
}

}  // namespace fe_info_params_impl

OMobj_id FEKTfind_fe_reader(OMobj_id application) {
    using namespace fe_info_params_impl;
    int n = 0;
    if (OMis_null_obj(application) || OMget_num_subobjs(application, &n) != 1) return OMnull_obj;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        char cls[256] = "";
        // The order of the tests matters: sub is filled before its class is asked for, and cls
        // before it is compared.
        if (OMget_array_subobj(application, i, &sub, 0) == 1 &&
            OMget_user_class_name(sub, cls, sizeof cls) == 1 && is_reader_type(cls))
            return sub;
    }
    return OMnull_obj;
}

int FEKTInfoParamsUpdate(OMobj_id obj, int, int) {
    using namespace fe_info_params_impl;
    const Params control(obj);
    const OMobj_name fe_name = OMstr_to_name("FEKeltrova");
    // The result of the parse is not looked at; the second lookup decides whether the group now
    // exists.
    if (OMis_null_obj(OMfind_subobj(OMinst_obj, fe_name, 0))) {
        OMparse_buffer(OMinst_obj, "Keltrova.FEKeltrova FEKeltrova;", 0);
        if (OMis_null_obj(OMfind_subobj(OMinst_obj, fe_name, 0))) return 0;
    }
    const OMobj_id app = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrova"), 0);
    if (OMis_null_obj(app)) return 1;
    const OMobj_id reader = FEKTfind_fe_reader(app);
    if (OMis_null_obj(reader)) return 0;
    const OMobj_id info_id = Params(reader).find("info_params");
    const Params info(info_id);

    const std::optional<std::string> suffix = info.get_string("suffix");
    // FEKTInfoToParams writes this suffix. Only ".fld", in upper or lower case, selects the
    // structured report; any other suffix, or none, selects the unstructured one.
    const bool structured = suffix && suffix->size() == 4 && strcasecmp(suffix->c_str(), ".fld") == 0;
    const Report r = structured ? read_structured(obj) : read_unstructured(obj);
    if (r.refused) {
        ERRverror("", ERR_ERROR,
                  "the server reports a grid of %lld x %lld x %lld nodes, which no data set has: "
                  "it is not taken",
                  static_cast<long long>(r.dims[0]), static_cast<long long>(r.dims[1]),
                  static_cast<long long>(r.dims[2]));
        return 0;
    }

    info.set("nspace", r.nspace);
    control.set("have_grid", structured ? 1 : 0);
    control.set("scat_data", r.scattered);
    info.set("scat_data", r.scattered);
    info.set_array("min_ext", r.min_ext, 3);
    info.set_array("max_ext", r.max_ext, 3);

    if (structured) {
        info.set("ndim", r.ndim);
        info.set("dim1", r.dims[0]);
        // A two-dimensional report leaves the former "dim3" in place; "ndim" tells how many axes
        // count.
        if (r.ndim > 1) info.set("dim2", r.dims[1]);
        if (r.ndim > 2) info.set("dim3", r.dims[2]);
        if (!r.node.empty()) {
            info.set("veclen", static_cast<int>(r.node.size()));
            const auto lo = mins(r.node), hi = maxs(r.node);
            info.set_array("min_val", lo.data(), static_cast<int64_t>(lo.size()));
            info.set_array("max_val", hi.data(), static_cast<int64_t>(hi.size()));
        }
        // The whole process count goes to the last axis: ndim 3 with calc 4 gives {1, 1, 4}. ndim
        // is at least 1 here, so back() has an element.
        std::vector<int> calc(static_cast<size_t>(r.ndim), 1);
        calc.back() = r.calc;
        info.set_array("calc_num", calc.data(), static_cast<int64_t>(calc.size()));
        const std::optional<int> total = info.get<int>("total_calc_num");
        // Has to be compared before the next line overwrites the stored total. With 8 stored and 4
        // reported the code is set, and the update still goes on with 4. A stored total of 1 or
        // less is not compared.
        if (total && *total > 1 && *total != r.calc) control.set("error_code", 9010);
        info.set("total_calc_num", r.calc);
        info.set("calc_num_i", int64_t{1});
        info.set("calc_num_j", int64_t{1});
        info.set("calc_num_k", static_cast<int64_t>(r.calc));
        const char* const grids[3] = {"calc_grid_i", "calc_grid_j", "calc_grid_k"};
        for (int a = 0; a < 3; ++a) {
            if (!r.calc_grid[a]) continue;
            std::vector<int> g = *r.calc_grid[a];
            // Gives one entry per process: with calc 4, {10, 20} becomes {10, 20, 0, 0}, and a
            // longer array is cut. A negative count is taken as 0 because the size is unsigned.
            g.resize(static_cast<size_t>(std::max(r.calc, 0)), 0);
            info.set_array(grids[a], g.data(), static_cast<int64_t>(g.size()));
        }
        // FEKTInfoToParams sets this flag to 1 along with the file's dimensions; it is cleared
        // once the reported ones have replaced them.
        if (info.get("dims_def", 0) == 1) info.set("dims_def", 0);
    } else {
        // One cell type stands for the whole grid, chosen by the dimension of the cells; values
        // other than 1 and 2 give "hex".
        const char* cell = r.cell_ndim == 1 ? "pt" : r.cell_ndim == 2 ? "tri" : "hex";
        info.set_strings("cell_type", {cell});
        if (!r.node.empty()) {
            const auto lo = mins(r.node), hi = maxs(r.node);
            const auto n = static_cast<int64_t>(lo.size());
            info.set_array("node_min_val", lo.data(), n);
            info.set_array("node_max_val", hi.data(), n);
            info.set_array("min_val", lo.data(), n);
            info.set_array("max_val", hi.data(), n);
        }
        const auto nv = veclens(r.node);
        info.set_array("node_veclen", nv.data(), static_cast<int64_t>(nv.size()));
        if (!r.cell.empty()) {
            info.set_strings("cell_labels", labels(r.cell));
            const auto lo = mins(r.cell), hi = maxs(r.cell);
            info.set_array("cell_min_val", lo.data(), static_cast<int64_t>(lo.size()));
            info.set_array("cell_max_val", hi.data(), static_cast<int64_t>(hi.size()));
        }
        // Written even without cell components, as {0}, so that a count from an earlier
        // description does not remain.
        const auto cv = veclens(r.cell);
        info.set_array("cell_veclen", cv.data(), static_cast<int64_t>(cv.size()));
    }

    // The position in the table is the data_type itself, so the entries cannot be reordered.
    static const char* const kTypeNames[] = {"char", "byte", "short", "int", "float", "double"};
    info.set("data_type", r.data_type);
    info.set("data", r.data_type >= 0 && r.data_type <= 5 ? kTypeNames[r.data_type] : "unknown");
    static const char* const kGrids[] = {"uniform", "rectilinear", "irregular"};
    // The report counts grid types from 1 and "field" from 0: 2 becomes field 1, "rectilinear".
    // Other values leave both parameters as they were.
    if (r.grid_type >= 1 && r.grid_type <= 3) {
        info.set("field", r.grid_type - 1);
        info.set("field_str", kGrids[r.grid_type - 1]);
    }
    if (!r.node.empty()) {
        info.set_strings("label", labels(r.node));
        info.set_strings("node_labels", labels(r.node));
    }

    // Absent parameters read as -1 and 0, so both have to be set for the field to be touched.
    if (control.get("mode", -1) == 2 && control.get("sampling_all", 0) == 1) {
        const OMobj_id field = sampling_field(control);
        if (!OMis_null_obj(field)) to_sampling_field(field, r);
    }

    // The counterpart of "dims_def" for the extents, cleared for both kinds of grid.
    if (info.get("ext_def", 0) == 1) info.set("ext_def", 0);
    // Only the status of this write is returned; a failure of an earlier one does not show in it.
    return info.set("gen_dummy", 100) ? 1 : 0;
}
