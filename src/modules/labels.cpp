// The label-list modules: the names of a field's node-data components, of its cell-data
// components (with each component's overall range) and of its cell sets, as string arrays for
// choosers and legends.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kLabelsRoutine[] = "data_labels";
constexpr int kLabelText = 1024;
// Limit on distinct cell-data names, and on the ranges collected from the first set.
constexpr size_t kMaxCellLabels = 256;

using kt_modules::fail;

OMobj_id labels_out(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Sizes the string array to n entries; with none it is left without a value.
int labels_size(OMobj_id labels, int64_t n) {
    if (OMset_array_size(labels, n) != 1) return fail(kLabelsRoutine, "cannot set size of labels");
    if (n == 0) OMset_obj_val(labels, OMnull_obj, 0);
    return 1;
}

}  // namespace

// Entry c of the list belongs to component c, so a chooser's index can serve as the component
// number. Equal names are therefore kept apart here, unlike in the cell-data list.
int DVnode_data_labels_update(OMobj_id obj, int, int) {
    if (!kt_modules::input_has(kLabelsRoutine, obj, "in", "nnode_data", "node data")) return 0;
    const OMobj_id in = OMfind_subobj(obj, OMstr_to_name("in"), 1);
    const OMobj_id labels = labels_out(obj, "labels");
    int n = 0;
    int r = FLDget_node_data_ncomp(in, &n);
    if (r != 1) return r;
    // The array gets its full size first, and the loop then stores by index.
    if (labels_size(labels, n) != 1) return 0;
    for (int c = 0; c < n; ++c) {
        char label[kLabelText] = {};
        r = FLDget_node_data_label(in, c, label, kLabelText);
        // A negative result is an error and is handed on as it is; 0 only means that there is no
        // label, which the next line replaces.
        if (r < 0) return r;
        if (r == 0 || label[0] == '\0') std::snprintf(label, sizeof label, "NO NAME");
        r = OMset_str_array_val(labels, c, label);
        if (r != 1) return r;
    }
    return 1;
}

// Gathers the names over all cell sets, merging equal ones in the order they are first met, and
// writes the label array only after the whole scan. The ranges are collected on the way, in
// doubles whatever the component's type.
int DVcell_data_labels_update(OMobj_id obj, int, int) {
    if (!kt_modules::input_has(kLabelsRoutine, obj, "in", "ncell_sets", "cell sets")) return 0;
    const OMobj_id in = OMfind_subobj(obj, OMstr_to_name("in"), 1);
    const OMobj_id labels = labels_out(obj, "labels");
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return 0;
    std::vector<std::string> names;
    std::vector<double> mins, maxs;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        int ncomp = 0;
        if (FLDget_cell_set(in, s, &set) != 1 || FLDget_cell_data_ncomp(set, &ncomp) != 1) {
            // Clears the list so that labels of an earlier run do not stay beside a field that
            // could not be read.
            labels_size(labels, 0);
            return 0;
        }
        for (int c = 0; c < ncomp; ++c) {
            char label[kLabelText] = {};
            const int r = FLDget_cell_data_label(set, c, label, kLabelText);
            if (r < 0) return r;
            if (r == 0 || label[0] == '\0') std::snprintf(label, sizeof label, "Data %d", c);
            bool seen = false;
            for (const std::string& name : names) seen = seen || name == label;
            if (!seen) {
                // Tested before adding, and only for a new name: the 256th still fits, the 257th
                // fails the module, and repeated names cost nothing.
                if (names.size() >= kMaxCellLabels)
                    return fail(kLabelsRoutine,
                                "number of data components exceeds the limit of 256");
                names.emplace_back(label);
            }
            // The range call takes the whole field and a component number, so asking during the
            // first set is enough; later sets contribute names only.
            if (s != 0) continue;
            int type = 0;
            if (FLDget_cell_data_type(set, c, &type) != 1)
                return fail(kLabelsRoutine, "Error getting cell data type");
            // Raw values in the component's own type, hence the type lookup before and the
            // conversion to double after.
            char lo[8] = {}, hi[8] = {};
            if (FLDget_cell_data_minmax_total(in, c, lo, hi) != 1)
                return fail(kLabelsRoutine, "Error getting cell minmax");
            // The name limit alone would not stop this: 300 components sharing one label make a
            // single name, yet the component with index 256 is refused here.
            if (static_cast<size_t>(c) >= kMaxCellLabels)
                return fail(kLabelsRoutine, "number of data components exceeds the limit of 256");
            mins.push_back(UTILtype_to_double(type, lo));
            maxs.push_back(UTILtype_to_double(type, hi));
        }
    }
    if (labels_size(labels, static_cast<int64_t>(names.size())) != 1) return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (OMset_str_array_val(labels, static_cast<int64_t>(i), names[i].c_str()) != 1)
            return fail(kLabelsRoutine, "cannot set cell name");
    // The vectors end with this function, so the object has to take a copy.
    if (OMset_array(labels_out(obj, "min_data"), DTYPE_DOUBLE, mins.data(),
                    static_cast<int64_t>(mins.size()), OM_SET_ARRAY_COPY) != 1)
        return fail(kLabelsRoutine, "cannot set cell data min");
    if (OMset_array(labels_out(obj, "max_data"), DTYPE_DOUBLE, maxs.data(),
                    static_cast<int64_t>(maxs.size()), OM_SET_ARRAY_COPY) != 1)
        return fail(kLabelsRoutine, "cannot set cell data max");
    return 1;
}

// One entry per cell set, in set order and without merging, since the leading index already makes
// entries differ.
int DVcell_labels_update(OMobj_id obj, int, int) {
    if (!kt_modules::input_has(kLabelsRoutine, obj, "in", "ncell_sets", "cell sets")) return 0;
    const OMobj_id in = OMfind_subobj(obj, OMstr_to_name("in"), 1);
    const OMobj_id labels = labels_out(obj, "labels");
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return 0;
    if (labels_size(labels, nsets) != 1) return 0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, s, &set) != 1) {
            // Drops the entries stored so far, so that a half-filled list is not shown.
            OMset_array_size(labels, 0);
            return 0;
        }
        char name[kLabelText] = {}, user[kLabelText] = {};
        int r = FLDget_cell_set_name(set, name, kLabelText);
        if (r < 0) return r;
        // A set without a name still gets a readable entry: set 2 without either name reads "2 Set
        // " with a trailing blank.
        if (r == 0 || name[0] == '\0') std::snprintf(name, sizeof name, "Set");
        r = FLDget_cell_set_user_name(set, user, kLabelText);
        if (r < 0) return r;
        if (r == 0) user[0] = '\0';
        // Index, name and user name share one entry; a user name too long for it is cut.
        std::string entry = std::to_string(s) + " " + name + " " + user;
        // Cut to 1023 characters, which with the terminating zero fill a buffer of kLabelText.
        if (entry.size() >= static_cast<size_t>(kLabelText)) entry.resize(kLabelText - 1);
        if (OMset_str_array_val(labels, s, entry.c_str()) != 1)
            return fail(kLabelsRoutine, "cannot set cell name");
    }
    return 1;
}
