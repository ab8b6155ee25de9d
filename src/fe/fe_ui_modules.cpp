/*
 * Update handlers for objects of the panels. Each reads integers from its object through Params,
 * works out a result and writes it back to that object or to groups it refers to. Nothing is kept
 * in C++ between calls: remembered selections, previous requests and user counts all live in the
 * object's own members, so the order of writes inside a handler matters. The user counter goes up
 * through the Inst and ActiveUpdate handlers and down through Deinst.
 */
#include "src/fe/fe_ui_modules.h"

#include <optional>

#include "platform/om/params.h"

namespace {

using kt::om::Params;

OMobj_id ui_sub(OMobj_id obj, const char* name) { return OMfind_subobj(obj, OMstr_to_name(name), 0); }

// The list's elements: an array of groups, or a list of references to them.
int list_size(OMobj_id list) {
    // A positive array size wins; otherwise the references are counted, and if that fails too the
    // list counts as empty.
    int n = 0;
    if (OMget_array_size(list, &n) == 1 && n > 0) return n;
    return OMget_num_refs(list, &n) == 1 ? n : 0;
}

// The list's element k is active when its "active" reads 1.
bool element_active(OMobj_id list, int64_t k) {
    OMobj_id e = OMnull_obj;
    // The array value is tried first and the reference second, so both kinds of list work. An
    // element that yields no object counts as inactive.
    if ((OMget_array_val(list, k, &e, OM_GET_ARRAY_RD) != 1 || OMis_null_obj(e)) &&
        OMget_array_ref(list, k, &e) != 1)
        return false;
    if (OMis_null_obj(e)) return false;
    return Params(e).get<int>("active", 0) == 1;
}

// The last active element, or -1.
int last_active(OMobj_id list, int n) {
    // The scan runs to the end, so the highest index wins: with 1 and 3 active the result is 3.
    int r = -1;
    for (int k = 0; k < n; ++k)
        if (element_active(list, k)) r = k;
    return r;
}

void count_up(OMobj_id obj) {
    const Params p(obj);
    const int active = p.get<int>("active", 0);
    const std::optional<int> flag = p.get<int>("flag");
    const std::optional<int> count = p.get<int>("ref_count");
    // An inactive object, or one without a readable flag or count, is left untouched.
    if (!active || !flag || !count) return;
    p.set("ref_count", *count + 1);
    if (*flag == 0) p.set("flag", 1);
}

OMobj_id group_of(OMobj_id obj, const char* name) {
    const OMobj_id ref = ui_sub(obj, name);
    OMobj_id target = OMnull_obj;
    if (OMis_null_obj(ref) || OMget_obj_ref(ref, &target, 0) != 1) return OMnull_obj;
    return target;
}

// "active" of the "option" of every element that has a "mod_panel" and an "option".
void set_options_active(OMobj_id group, int a) {
    if (OMis_null_obj(group)) return;
    int n = 0;
    if (OMget_num_subobjs(group, &n) != 1) return;
    for (int k = 0; k < n; ++k) {
        OMobj_id e = OMnull_obj;
        if (OMget_array_subobj(group, k, &e, 0) != 1) continue;
        const OMobj_id option = ui_sub(e, "option");
        if (OMis_null_obj(ui_sub(e, "mod_panel")) || OMis_null_obj(option)) continue;
        Params(option).set("active", a);
    }
}

}  // namespace

int FEKTSetUIModuleSelectItemUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (p.get<int>("active", 0) == 0) return 1;
    const OMobj_id list = group_of(obj, "cmdList");
    if (OMis_null_obj(list)) return 1;
    const int n = list_size(list);
    if (n < 1) return 1;

    const int E = p.get<int>("extract_active", 0), S = p.get<int>("sampling_active", 0);
    const int PE = p.get<int>("prev_extract_active", 0), PS = p.get<int>("prev_sampling_active", 0);
    // Stored before the request tests below return, so that the next run can tell a new request
    // from one that was already there.
    p.set("prev_extract_active", E);
    p.set("prev_sampling_active", S);
    const int sel = p.get<int>("selectedItem", 0);
    int t = -1;
    // Without a request the selection stays, unless no entry is active; then it becomes -1.
    if (E == 0 && S == 0) {
        if (last_active(list, n) == -1) p.set("selectedItem", -1);
        return 1;
    }
    // A new extract request stores the current selection for sampling and recalls the one kept for
    // extract. The sampling branch below does the reverse.
    if (E == 1 && PE == 0) {
        p.set("sampling_selectedItem", sel);
        t = p.get<int>("extract_selectedItem", -1);
    }
    if (S == 1) {
        if (PS == 1) return 1;
        p.set("extract_selectedItem", sel);
        t = p.get<int>("sampling_selectedItem", -1);
    }
    if (E == 1 && PE == 1) return 1;
    // A remembered selection is used only while it still names an active entry of this list.
    const int r = (t >= 0 && t < n && element_active(list, t)) ? t : last_active(list, n);
    // With 4 entries and a remembered 5, the test above fails and the last active entry is
    // selected.
    if (r != sel) p.set("selectedItem", r);
    if (E == 1) p.set("extract_active", 0);
    if (S == 1) p.set("sampling_active", 0);
    return 1;
}

int FEKTCCtrlModPanelsInst(OMobj_id, int, int) { return 1; }
int FEKTCCtrlModPanelsDeinst(OMobj_id, int, int) { return 1; }

int FEKTCCtrlModPanelsUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const OMobj_id a = group_of(obj, "keltrova");
    const OMobj_id b = group_of(obj, "fekeltrova");
    // -1 stands for a flag that cannot be read, and that group's options then stay as they are.
    const int fa = p.get<int>("keltrova_flag", -1);
    const int fb = p.get<int>("fekeltrova_flag", -1);
    // Each group takes the flag just published for it (a group has no "active_flag" of its own
    // to read, and reading one would switch its panels by a value that is not the group's).
    if (fa >= 0) {
        p.set("active_flag", fa);
        set_options_active(a, fa);
    }
    if (fb >= 0) {
        p.set("active_flag", fb);
        set_options_active(b, fb);
    }
    return 1;
}

int FEKTCCtrlModPanelsUpdateActive(OMobj_id obj, int, int) {
    set_options_active(obj, Params(obj).get<int>("active_flag", 0));
    return 1;
}

int FEKTRefCountInst(OMobj_id obj, int, int) {
    count_up(obj);
    return 1;
}
int FEKTRefCountActiveUpdate(OMobj_id obj, int, int) {
    count_up(obj);
    return 1;
}
int FEKTRefCountUpdate(OMobj_id, int, int) { return 1; }

int FEKTRefCountDeinst(OMobj_id obj, int, int) {
    const Params p(obj);
    const int active = p.get<int>("active", 0);
    const std::optional<int> flag = p.get<int>("flag");
    const std::optional<int> count = p.get<int>("ref_count");
    if (!active || !flag || !count) return 1;
    // The count stops at 0. Going from 2 to 1 keeps the flag; going from 1 to 0 lowers it.
    const int next = *count - 1 < 0 ? 0 : *count - 1;
    p.set("ref_count", next);
    if (next == 0 && *flag == 1) p.set("flag", 0);
    return 1;
}

int FEKTSetSaveUIToWriteImageUpdate(OMobj_id obj, int, int) {
    struct Row {
        int write_index, reducetype, flip;
    };
    static const Row kRows[] = {{0, 0, 1}, {1, 0, 1}, {2, 4, 1}, {3, 0, 1}, {7, 0, 1}, {7, 0, 1}};
    const Params p(obj);
    const int i = p.get<int>("save_index", 0);
    // An index outside 0 to 5 gives zeros for all three settings; index 2 gives 2, 4 and 1.
    const Row row = i >= 0 && i < 6 ? kRows[i] : Row{0, 0, 0};
    p.set("write_index", row.write_index);
    p.set("reducetype", row.reducetype);
    p.set("flip", row.flip);
    p.set("update", 1);
    return 1;
}

int FEKTCheckNnode_dataNcell_data(OMobj_id obj, int, int) {
    const Params p(obj);
    const int nn = p.get<int>("nnode_data", 0), nc = p.get<int>("ncell_data", 0);
    // With 2 node data and 0 cell data, have_node and have_node_or_cell become 1, the other two 0.
    p.set("have_cell", nc > 0 ? 1 : 0);
    p.set("have_node_cell", nn > 0 && nc > 0 ? 1 : 0);
    p.set("have_node", nn > 0 ? 1 : 0);
    p.set("have_node_or_cell", nn > 0 || nc > 0 ? 1 : 0);
    return 1;
}
