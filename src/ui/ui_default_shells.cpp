/*
 * Connects user interface objects to their surroundings in the object tree: a parent window, a
 * command list, a radio group or a tool bar. UIfind_by_class is the search behind
 * UIset_parent_by_class and UIadd_to_list, which start it at an ancestor chosen by "skip_levels".
 * UIdefault_shell_inst tries the parent search first and creates a shell when that gives nothing.
 * AUtoolbar_update collects tools into fixed arrays, sorts them and then fits the buttons to them.
 * State lives in the objects, not in this code, and several functions check for existing links so
 * that they can be called again.
 */
#include "src/ui/ui_default_shells.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/v/v.h"
#include "src/ui/ui_access.h"

namespace kt::ui::default_shells {

OMobj_id sub(OMobj_id obj, const char* name, int mode) {
    // A null object gives a null result, so lookups can be nested and checked once at the end.
    // Callers pass mode 0 for objects they go on to write or link.
    return OMis_null_obj(obj) ? OMnull_obj : OMfind_subobj(obj, OMstr_to_name(name), mode);
}

bool has(OMobj_id obj, const char* name) {
    return !OMis_null_obj(sub(obj, name, 1));
}

bool read_int(OMobj_id obj, const char* name, int* v, int mode = 1) {
    const OMobj_id s = sub(obj, name, mode);
    return !OMis_null_obj(s) && OMget_int_val(s, v) == 1;
}

bool read_str(OMobj_id obj, const char* name, std::string* out, int mode = 1) {
    const OMobj_id s = sub(obj, name, mode);
    char* text = nullptr;
    if (OMis_null_obj(s) || OMget_str_val(s, &text, 0) != 1 || !text) return false;
    *out = text;
    std::free(text);
    return true;
}

void write_int(OMobj_id obj, const char* name, int v) {
    const OMobj_id s = sub(obj, name, 0);
    if (!OMis_null_obj(s)) OMset_int_val(s, v);
}

// The object an element of a reference list stands for.
OMobj_id element(OMobj_id list, int i, int mode) {
    OMobj_id ref = OMnull_obj, target = OMnull_obj;
    // An entry of the list is itself a reference, so it takes two steps: first the entry, then the
    // object it names.
    if (OMget_array_val(list, i, &ref, mode) != 1 || OMget_obj_val(ref, &target) != 1)
        return OMnull_obj;
    return target;
}

int array_size(OMobj_id list) {
    int n = 0;
    if (OMis_null_obj(list) || OMget_array_size(list, &n) != 1) return 0;
    return n;
}

// Climbs n parents → the ancestor, or the null id when one is missing.
OMobj_id climb(OMobj_id obj, int n) {
    // With n = 0 the object itself comes back.
    for (int i = 0; i < n; ++i) {
        obj = OMret_obj_parent(obj);
        if (OMis_null_obj(obj)) return OMnull_obj;
    }
    return obj;
}

OMobj_id shell_template() {
    // The template is looked up directly among the templates first, then inside their "UI" group.
    OMobj_id t = OMfind_subobj(OMtempl_obj, OMstr_to_name("UIshell"), 0);
    if (OMis_null_obj(t)) t = OMfind_str_subobj(OMtempl_obj, "UI.UIshell", 0);
    return t;
}

// "a" follows "b" when both exist.
void link_if_both(OMobj_id a_obj, const char* a, OMobj_id b_obj, const char* b) {
    const OMobj_id x = sub(a_obj, a, 0), y = sub(b_obj, b, 0);
    if (!OMis_null_obj(x) && !OMis_null_obj(y)) OMlink_objs(x, y);
}

// The end of a chain of references: the object the last one names, or the last reference when
// the chain ends unset. Chains that loop stop after a bounded number of hops.
OMobj_id chain_end(OMobj_id ref) {
    OMobj_id cur = ref;
    for (int hops = 0; hops < 256; ++hops) {
        OMobj_id next = OMnull_obj;
        if (OMget_obj_ref(cur, &next, 0) != 1 || OMis_null_obj(next)) return cur;
        cur = next;
    }
    return cur;
}

// Whether the reference resolves to an object.
bool resolves(OMobj_id ref) {
    OMobj_id target = OMnull_obj;
    return !OMis_null_obj(ref) && OMget_obj_ref(ref, &target, 0) == 1 && !OMis_null_obj(target);
}

// Whether an element of the reference list names the object.
bool names(OMobj_id list, OMobj_id obj) {
    std::vector<OMobj_id> refs;
    if (OMget_array_refs(list, &refs) != 1) return false;
    for (const OMobj_id& r : refs)
        if (r == obj) return true;
    return false;
}

void add_gap(bool down, int gap, int* x, int* y) {
    (down ? *y : *x) += gap;
}

}  // namespace kt::ui::default_shells

using namespace kt::ui::default_shells;

OMobj_id UIfind_by_class(OMobj_id start, const char* text, const char* property,
                         int descend_only) {
    // Climbing is bounded by the tree's depth; the loop keeps a deep tree off the stack.
    for (;;) {
        // Each round looks through the children of start and then moves start to its parent, so
        // the nearest match going upwards wins.
        int n = 0;
        if (OMget_num_subobjs(start, &n) != 1) n = 0;
        const OMobj_name prop = OMstr_to_name(property);
        for (int i = 0; i < n; ++i) {
            OMobj_id s = OMnull_obj;
            if (OMget_array_subobj(start, i, &s, 1) != 1 || OMis_null_obj(s)) continue;
            char value[256] = {0};
            if (OMget_obj_sprop(s, prop, value, sizeof value) == 1) {
                // Part of the value is enough: searching for "shell" also matches "UIshell".
                if (std::strstr(value, text)) {
                    // The child is fetched again with mode 0, because the callers link to the
                    // object they get back.
                    OMobj_id found = OMnull_obj;
                    OMget_array_subobj(start, i, &found, 0);
                    return found;
                }
                // A stop mark ends the search at this child, without looking at later ones or
                // climbing. Inside a nested call it ends just that descent, and the caller's loop
                // goes on.
                if (std::strcmp(value, "<stop>") == 0) return OMnull_obj;
            }
            int global = 0;
            if (OMget_obj_iprop(s, OMstr_to_name("ui_global_class"), &global) == 1 && global == 1) {
                OMobj_id group = OMnull_obj;
                OMget_array_subobj(start, i, &group, 0);
                // The nested call must not climb: its parent is the object being searched, and it
                // would descend into the same group again without end.
                const OMobj_id r = UIfind_by_class(group, text, property, 1);
                if (!OMis_null_obj(r)) return r;
            }
        }
        if (descend_only) return OMnull_obj;
        const OMobj_id parent = OMret_obj_parent(start);
        // A live object: the platform marks instanced objects, and the layer's global data is
        // marked active when it is linked under the root.
        if (OMis_null_obj(parent) || (OMget_obj_atts(parent, OM_atts_active) != 1 &&
                                      OMget_obj_atts(parent, OM_atts_inst) != 1))
            return OMnull_obj;
        int ui_parent = 0;
        // A parent that does not have "ui_parent" may be climbed to; one that sets it to something
        // other than 1 ends the search.
        if (OMget_obj_iprop(parent, OMstr_to_name("ui_parent"), &ui_parent) == 1 && ui_parent != 1)
            return OMnull_obj;
        start = parent;
    }
}

int UIset_parent_by_class(OMobj_id obj) {
    const OMobj_id parent = sub(obj, "parent", 0);
    OMobj_id target = OMnull_obj;
    // An object without "parent", or with one already set, counts as done, which also keeps
    // UIdefault_shell_inst from making a shell for it.
    if (OMis_null_obj(parent) || (OMget_obj_ref(parent, &target, 0) == 1 && !OMis_null_obj(target)))
        return 1;
    std::string cls;
    if (!read_str(obj, "parent_class", &cls)) return 0;
    int skip = 0;
    if (!read_int(obj, "skip_levels", &skip)) skip = 0;
    if (skip < 0) return 0;
    // With "skip_levels" 0 the search starts at the object's parent, with 1 at its grandparent.
    const OMobj_id from = climb(obj, skip + 1);
    if (OMis_null_obj(from)) return 0;
    const OMobj_id found = UIfind_by_class(from, cls.c_str(), "widget_class", 0);
    if (OMis_null_obj(found)) return 0;
    OMpush_ctx(obj, 0, 2, 0);
    const int r = OMlink_objs(parent, found);
    OMpop_ctx(obj);
    return r;
}

int UIcreate_default_shell(OMobj_id obj, int use_defaults) {
    const OMobj_id templ = shell_template();
    if (OMis_null_obj(templ)) return 0;
    // The copy lives inside the object under the name "UIshell", and the width expression below
    // refers to it by that name.
    const OMobj_id shell = OMcopy_obj(templ, "UIshell", obj, 0, 4);
    if (OMis_null_obj(shell)) return 0;
    OMset_obj_atts(shell, OM_atts_nosave);
    link_if_both(shell, "visible", obj, "visible");
    const OMobj_id parent = sub(obj, "parent", 0);
    if (!OMis_null_obj(parent)) OMlink_objs(parent, shell);

    if (has(obj, use_defaults ? "defaultWidth" : "width") && has(shell, "width")) {
        if (use_defaults) {
            link_if_both(shell, "width", obj, "defaultWidth");
        } else {
            int w = 0;
            // The width is read before its reference is cleared, or the value would be lost. The
            // shell gets it plus a margin of x on both sides: width 200 and x 10 give 220. After
            // that the dependency is turned round, and the object's width follows the shell's
            // clientWidth less 2 * x.
            const bool have_w = read_int(obj, "width", &w);
            int x = 0;
            if (have_w && read_int(obj, "x", &x)) w += 2 * x;
            OMset_obj_ref(sub(obj, "width", 0), OMnull_obj, 0);
            if (have_w) write_int(shell, "width", w);
            OMparse_buffer(obj, "width => UIshell.clientWidth <+> (-2 * .x);", 0);
        }
    }
    // Unlike the width without defaults, the height keeps its direction: the shell follows the
    // object.
    if (has(obj, use_defaults ? "defaultHeight" : "height") && has(shell, "height"))
        link_if_both(shell, "height", obj, use_defaults ? "defaultHeight" : "height");
    if (has(obj, "title") && has(shell, "title")) {
        // The template's own title reference is dropped just when the object brings a title;
        // otherwise it stays.
        OMset_obj_ref(sub(shell, "title", 0), OMnull_obj, 0);
        link_if_both(shell, "title", obj, "title");
    }
    if (use_defaults) {
        link_if_both(shell, "x", obj, "defaultX");
        link_if_both(shell, "y", obj, "defaultY");
        link_if_both(shell, "iconic", obj, "defaultIconic");
    }
    write_int(shell, "showStatusBar", 0);
    return 1;
}

int UIdefault_shell_inst(OMobj_id obj, int, int) {
    if (UIset_parent_by_class(obj) != 0) return 1;
    // An ancestor with "ui_default_shell" set to 0 turns default shells off for what lies below
    // it. The climb starts at the parent, so the object's own setting is not asked.
    for (OMobj_id a = OMret_obj_parent(obj); !OMis_null_obj(a); a = OMret_obj_parent(a)) {
        int v = 1;
        if (OMget_obj_iprop(a, OMstr_to_name("ui_default_shell"), &v) == 1 && v == 0) return 1;
    }
    UIcreate_default_shell(obj, 0);
    return 1;
}

int AUdefault_shell_create(OMobj_id obj, int, int) {
    const OMobj_id parent = OMret_obj_parent(obj);
    // The shell is made for the parent of this object and takes its size and place from the
    // parent's "default" values.
    if (!OMis_null_obj(parent)) UIcreate_default_shell(parent, 1);
    return 1;
}

int UIadd_to_list(OMobj_id obj) {
    std::string cls;
    if (!read_str(obj, "cmd_list_class", &cls)) return 0;
    int skip = 0;
    if (!read_int(obj, "skip_levels", &skip)) skip = 0;
    // A skip of -1 keeps the object out of the lists. Lower values start the search at the object
    // itself, and 0 or more climb that many levels plus one.
    if (skip == -1) return 0;
    const OMobj_id from = skip < -1 ? obj : climb(obj, skip + 1);
    if (OMis_null_obj(from)) return 0;
    const OMobj_id list = UIfind_by_class(from, cls.c_str(), "list_class", 0);
    if (OMis_null_obj(list)) return 0;
    const OMobj_id cmds = sub(list, "cmdList", 0);
    if (OMis_null_obj(cmds)) return 0;
    int n = 0;
    if (OMget_num_refs(cmds, &n) != 1) n = 0;
    // An entry already in the list is removed before linking, so a repeated call does not list the
    // command twice.
    for (int i = 0; i < n; ++i) {
        OMobj_id r = OMnull_obj;
        if (OMget_array_ref(cmds, i, &r) == 1 && r == obj) {
            OMdel_obj_ref(cmds, obj);
            break;
        }
    }
    OMlink_objs(cmds, obj);
    return 1;
}

int UIadd_cmd_to_modules(OMobj_id obj) {
    const OMobj_id parent_ref = sub(obj, "parent", 1);
    OMobj_id parent = OMnull_obj;
    if (OMis_null_obj(parent_ref) || OMget_obj_ref(parent_ref, &parent, 0) != 1 ||
        OMis_null_obj(parent))
        return 0;
    const OMobj_id above = OMret_obj_parent(parent);
    // The nested lookups tolerate a missing "Modules" or a missing parent; the list is then null,
    // and the call still returns 1 with nothing added.
    const OMobj_id list = sub(sub(above, "Modules", 0), "cmdList", 0);
    const OMobj_id cmd = sub(obj, "cmd", 0);
    if (OMis_null_obj(list) || OMis_null_obj(cmd)) return 1;
    if (!names(list, cmd)) OMlink_objs(list, cmd);
    return 1;
}

int UIattach_module_option(OMobj_id panel, OMobj_id module) {
    const OMobj_id panel_parent = sub(panel, "parent", 0);
    if (OMis_null_obj(panel_parent)) return -1;
    // The result is 1 when the panel is attached, now or earlier, -1 when a needed object is
    // missing, and 0 when a link failed.
    if (resolves(panel_parent)) return 1;
    const OMobj_id option = sub(module, "UIoption", 0);
    if (OMis_null_obj(option)) return -1;
    link_if_both(option, "label", panel, "title");
    std::string message;
    if (read_str(panel, "message", &message)) {
        // The message is copied once as text, while the label and the visibility are linked and
        // follow later changes.
        const OMobj_id m = sub(option, "message", 0);
        if (!OMis_null_obj(m)) OMset_str_val(m, message.c_str());
    }
    // The panel is shown according to the option's "set" value, so switching the option opens and
    // closes it.
    link_if_both(panel, "visible", option, "set");
    const OMobj_id stack_parent = sub(sub(module, "ModuleStackUI", 0), "parent", 0);
    if (OMis_null_obj(stack_parent)) return -1;
    // Going to the end of the stack parent's chain ties the panel to the final object and not to a
    // reference in between.
    if (OMlink_objs(chain_end(panel_parent), chain_end(stack_parent)) != 1) return 0;
    const OMobj_id list = sub(sub(module, "Modules", 0), "cmdList", 0);
    if (OMis_null_obj(list)) return -1;
    return OMlink_objs(list, option) == 1 ? 1 : 0;
}

int UIadd_to_list_inst_set(OMobj_id obj, int, int) {
    // An object that found no list to join is switched on.
    if (UIadd_to_list(obj) != 1) write_int(obj, "set", 1);
    return 1;
}

int AUoption_list_update(OMobj_id obj, int, int) {
    int radio = 0;
    if (!read_int(obj, "radioBehavior", &radio) || radio == 0) return 1;
    const OMobj_id list = sub(obj, "cmdList", 0);
    if (OMis_null_obj(list)) return 0;
    const int n = array_size(list);
    int best = -1, best_seq = -1;
    for (int i = 0; i < n; ++i) {
        const OMobj_id set = sub(element(list, i, 0), "set", 1);
        if (OMis_null_obj(set)) continue;
        const int s = OMget_obj_seq(set, OMnull_obj, 3);
        int v = -1;
        if (OMget_int_val(set, &v) != 1) v = -1;
        // The first item with a "set" is taken whatever its value; later ones replace it when they
        // are both newer and on. Sequences 5 (off), 9 (on) and 7 (on) select the second item. With
        // none on, the first stays selected.
        if (s > best_seq && (best_seq == -1 || v > 0)) {
            best = i;
            best_seq = s;
        }
    }
    if (best == -1) return 1;
    write_int(obj, "selectedItem", best);
    for (int i = 0; i < n; ++i) {
        const OMobj_id e = element(list, i, 0);
        const OMobj_id set = sub(e, "set", 0);
        if (OMis_null_obj(set)) continue;
        const int wanted = i == best ? 1 : 0;
        int v = -1;
        // A value that cannot be read counts as -1, which differs from both 0 and 1, so it is
        // written. Items that already hold the wanted value are left alone.
        if (OMget_int_val(set, &v) != 1) v = -1;
        if (v != wanted) OMset_int_val(set, wanted);
    }
    return 1;
}

int UIcollect_tools(OMobj_id list, int* count, OMobj_id* ids, int* marks) {
    const OMobj_id cmds = sub(list, "cmdList", 1);
    const int n = array_size(cmds);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        const OMobj_id tool = element(cmds, i, 1);
        if (OMis_null_obj(tool)) continue;
        if (has(tool, "cmdList")) {
            const int start = *count;
            if (UIcollect_tools(tool, count, ids, marks) == 1 && start < UI_TOOLBAR_MAX_TOOLS) {
                // Mark 1 asks for a gap before a tool and mark 2 for one after it. A group of a
                // single tool gets both in turn and keeps the 2. The order matters here, and
                // *count - 1 is valid because the nested call returned 1 and so added a tool.
                marks[start] = 1;
                marks[*count - 1] = 2;
            }
        } else if (*count < UI_TOOLBAR_MAX_TOOLS) {
            int space = 0;
            // A full array drops further tools silently. The return value tells whether this level
            // added a tool of its own; tools from nested lists do not count.
            marks[*count] = read_int(tool, "tool_space", &space) && space == 1 ? 2 : 0;
            ids[*count] = tool;
            ++*count;
            added = 1;
        }
    }
    return added;
}

void UIsort_tools(int count, OMobj_id* ids, int* marks) {
    auto order = [](OMobj_id t) {
        int v = 0;
        return read_int(t, "tool_order", &v) ? v : 0;
    };
    for (int i = 1; i < count; ++i) {
        const OMobj_id id = ids[i];
        const int mark = marks[i];
        const int key = order(id);
        int j = i - 1;
        // The strict comparison keeps tools of equal order in their collected sequence, and a tool
        // without "tool_order" counts as 0. Marks move along with their tools.
        while (j >= 0 && order(ids[j]) > key) {
            ids[j + 1] = ids[j];
            marks[j + 1] = marks[j];
            --j;
        }
        ids[j + 1] = id;
        marks[j + 1] = mark;
    }
}

int AUtoolbar_update(OMobj_id obj, int, int) {
    const OMobj_id buttons = sub(obj, "buttons", 0);
    // The lock is cleared first, since buttons are copied in and destroyed below.
    if (!OMis_null_obj(buttons)) OMclr_obj_atts(buttons, OM_atts_locked);
    int count = 0;
    OMobj_id ids[UI_TOOLBAR_MAX_TOOLS];
    int marks[UI_TOOLBAR_MAX_TOOLS] = {0};
    UIcollect_tools(obj, &count, ids, marks);
    UIsort_tools(count, ids, marks);
    const OMobj_id templ = OMfind_str_subobj(obj, "templ.button", 1);

    int dir = 0, pad = 0, list_pad = 7, tip = 1, bw = 32, bh = 32;
    // The defaults are set again after a failed read, so nothing depends on what that read left in
    // the variable. A missing template fails both size reads and gives 32 by 32.
    if (!read_int(obj, "tool_dir", &dir)) dir = 0;
    if (!read_int(obj, "pad", &pad)) pad = 0;
    if (!read_int(obj, "list_pad", &list_pad)) list_pad = 7;
    if (!read_int(obj, "tip_placement", &tip)) tip = 1;
    if (!read_int(templ, "width", &bw)) bw = 32;
    if (!read_int(templ, "height", &bh)) bh = 32;
    const bool down = dir != 0;
    int x = pad, y = pad;

    for (int i = 0; i < count && !OMis_null_obj(buttons); ++i) {
        const OMobj_id tool = ids[i];
        // The gap before a group is left out when the previous tool already has one behind it, so
        // two neighbouring groups are not spaced twice.
        if (i > 0 && marks[i] == 1 && marks[i - 1] != 2) add_gap(down, list_pad, &x, &y);
        OMobj_id button = OMnull_obj;
        // Buttons from an earlier run are reused by index, and just the missing ones are copied
        // from the template. When none can be made, the remaining tools get no button.
        if (OMget_array_subobj(buttons, i, &button, 0) != 1 || OMis_null_obj(button)) {
            if (OMis_null_obj(templ)) break;
            char name[32];
            std::snprintf(name, sizeof name, "button%d", i);
            button = OMcopy_obj(templ, name, buttons, 0, 4);
            if (OMis_null_obj(button)) break;
        }
        write_int(button, "x", x);
        write_int(button, "y", y);
        // In a horizontal bar with pad 2 and buttons 32 wide, they start at 2, 36 and 70, and x
        // ends at 104.
        add_gap(down, down ? pad + bh : pad + bw, &x, &y);
        write_int(sub(button, "toolTip", 0), "placement", tip);
        // A tool with "set" but no "option_tool" is a plain switch, so the button acts on its
        // "set"; otherwise the button acts on "do".
        const bool plain_set = has(tool, "set") && !has(tool, "option_tool");
        OMset_obj_ref(sub(button, "do", 0), sub(tool, plain_set ? "set" : "do", 0), 0);
        OMset_obj_ref(sub(button, "labelPixmap", 0), sub(tool, "pixmap", 0), 0);
        std::string label;
        if (read_str(tool, "label", &label)) {
            // The cut is made at 128 bytes, not characters.
            if (label.size() > 128) label.resize(128);
            UIsetNameStrVal(button, "label", label.c_str());
        }
        OMset_obj_ref(sub(button, "parent", 0), obj, 0);
        OMset_obj_ref(sub(button, "message", 0), sub(tool, "message", 0), 0);
        if (marks[i] == 2) add_gap(down, list_pad, &x, &y);
    }
    // The other direction has not moved yet and gets one button plus padding, so x and y now hold
    // the size of the whole bar.
    add_gap(!down, down ? pad + bw : pad + bh, &x, &y);
    OMpush_ctx(obj, 0, 3, 0);
    write_int(obj, "width", x);
    write_int(obj, "height", y);
    OMpop_ctx(obj);

    int have = 0;
    if (!OMis_null_obj(buttons) && OMget_num_subobjs(buttons, &have) == 1) {
        // Surplus buttons go from the end, so that removing one does not shift those still to be
        // visited: with 5 present and 3 needed, index 4 goes first, then 3.
        for (int i = have - 1; i >= count; --i) {
            OMobj_id b = OMnull_obj;
            if (OMget_array_subobj(buttons, i, &b, 0) == 1) OMuser_destroy_obj(b);
        }
    }
    return 1;
}
