/*
 * Fills an object's "cmd" array from its "labels", one item for each string, and sets the flags
 * from the selection in "inItem". The order matters: the array is sized first, then "outItem" is
 * tied to "inItem", then the selection is corrected, and only then are the items written. A
 * failure returns at once, so the items before the failing one keep what they were given.
 */
#include "src/ui/ui_command_labels.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"

namespace {

constexpr const char* kRoutine = "label_cmd";

// Returns 0 so that a caller can report and fail in a single return statement.
int report(const char* text) {
    ERRerror(kRoutine, 0, ERR_ERROR, text);
    return 0;
}

// The label texts are released with std::free, which the default deleter of unique_ptr would not
// do.
struct FreeText {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

int label_cmd(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id cmd = OMfind_subobj(obj, OMstr_to_name("cmd"), 1);
    if (OMis_null_obj(cmd)) return report("cannot get cmd");
    const OMobj_id labels = p.find("labels");
    if (OMis_null_obj(labels)) return report("cannot get labels");
    const OMobj_id do_set = p.find("doSet");
    if (OMis_null_obj(do_set)) return report("cannot get set_flag");

    int n = 0;
    if (OMget_array_size(labels, &n) != 1) return 0;
    if (OMset_array_size(cmd, n) != 1) return report("cannot set size of cmd");
    // By now "cmd" has been emptied too, so no items of an earlier, longer list remain.
    if (n == 0) return 0;

    const OMobj_id out_item = p.find("outItem");
    if (OMis_null_obj(out_item)) return 1;
    OMobj_id out_target = OMnull_obj;
    // An "outItem" that already refers to something keeps its reference; only an unset one is
    // pointed at "inItem" below.
    const bool out_refers =
        OMget_obj_ref(out_item, &out_target, 0) == 1 && !OMis_null_obj(out_target);
    const OMobj_id in_item = OMfind_subobj(obj, OMstr_to_name("inItem"), 1);
    if (OMis_null_obj(in_item)) return 1;

    // The selection: the values of an array, or the one value (none when it does not read).
    std::vector<int> selection;
    int ndim = 0;
    int dims[8] = {};
    const bool from_array = OMget_array_dims(in_item, &ndim, dims) == 1 && ndim >= 1;
    if (from_array) {
        const ArrBlock<const int> values = kt::om::Params(obj).get_array<int>("inItem");
        selection.assign(values.begin(), values.end());
    } else {
        int v = 0;
        if (OMget_int_val(in_item, &v) == 1) selection.push_back(v);
    }

    if (!out_refers && OMset_obj_ref(out_item, in_item, 0) != 1)
        return report("cannot set reference");

    bool replaced = false;
    for (int& s : selection) {
        // An index past the last label falls back to entry 0: with 3 labels, 5 becomes 0. A
        // negative value stays as it is and matches no item.
        if (s >= n) {
            s = 0;
            replaced = true;
        }
    }
    // Only a single value is written back; corrections to an array stay in the local copy.
    if (replaced && !from_array) OMset_int_val(out_item, selection.front());

    const int set_flag = p.get("doSet", 1);
    for (int i = 0; i < n; ++i) {
        // Labels of any length: the text is the object manager's own copy.
        char* raw = nullptr;
        const int got = OMget_str_array_val(labels, i, &raw, 0);
        // Takes the text over before the status is looked at, so each return below frees it.
        std::unique_ptr<char, FreeText> label(raw);
        if (got != 1 || !label) return got == 1 ? 0 : got;
        OMobj_id item = OMnull_obj;
        if (OMget_array_val(cmd, i, &item, 0) != 1 || OMis_null_obj(item)) return 0;
        const kt::om::Params ip(item);
        const OMobj_id item_label = ip.find("label");
        if (OMis_null_obj(item_label)) return report("cannot get label");
        const int put = OMset_str_val(item_label, label.get());
        if (put != 1) return put;
        bool chosen = false;
        for (int s : selection) chosen = chosen || s == i;
        // With "doSet" 0 every flag is cleared, whatever the selection holds.
        const int wanted = set_flag != 0 && chosen ? 1 : 0;
        const OMobj_id set = ip.find("set");
        int now = 0;
        // A flag is written only when it differs or does not read, so items already right are left
        // alone.
        if (OMget_int_val(set, &now) != 1 || now != wanted) {
            const int wrote = OMset_int_val(set, wanted);
            if (wrote != 1) return wrote;
        }
    }
    return 1;
}
