// The main window's Multi-view menu: start slaves, choose the slaves that follow, send the view
// and the parameters, send the view after every drag, end the multi-view. Each command sets a
// value of the controller's "MultiView" object, whose methods do the work.
#include <string>

#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/app/multiview.h"

namespace {

// The count of slots behind the item names, the accept_X and accept_P names and the flag arrays;
// the cmdList text names MVChosen0 to MVChosen3 by hand, so it must change together with this.
constexpr int kMenuSlots = 4;

// The name serves twice: as the object name written into the V text, where it must be a plain
// object name, and as the key KTmultiview_menu compares to pick the action.
struct MenuCommand {
    const char* name;
    const char* label;
    const char* message;
};

// The order here is not the order on screen, which the cmdList sets. A new row also needs an entry
// there and a branch in KTmultiview_menu.
const MenuCommand kMultiViewCommands[] = {
    {"MVStart", "&Start a slave", "Open another instance that shows this session"},
    {"MVStartOther", "Start a slave with &other data...",
     "Open another instance that shows another data file"},
    {"MVSendView", "Send the &view", "Turn the chosen slaves' views as this one is turned"},
    {"MVSendParams", "Send the &parameters",
     "Give the chosen slaves this data's visualisation parameters"},
    {"MVEnd", "&End the multi-view", "End every slave"},
};

std::string multiview_menu_text() {
    std::string t = "group MultiViewMenuItems {\n";
    for (const MenuCommand& c : kMultiViewCommands)
        t += std::string("UI.UIcmd ") + c.name + " { label = " + OMquote_string(c.label) +
             "; message = " + OMquote_string(c.message) + "; };\n";
    // A slave's item is ticked while the slave runs and follows; it is greyed while none runs.
    for (int i = 0; i < kMenuSlots; ++i)
        t += "UI.UIoption MVChosen" + std::to_string(i) + " { label = \"Slave &" +
             std::to_string(i + 1) + " follows\"; set = 0; active = 0; };\n";
    t += "UI.UIoption MVAuto { label = \"Send the view after each &drag\"; set = 0; };\n";
    t += "UI.UImenuSeparator sep0;\nUI.UImenuSeparator sep1;\nUI.UImenuSeparator sep2;\n";
    // Any item's change notifies run. Both loops leave a trailing comma, so MVAuto must stay last
    // to close the list: ".MVStart.do, ... .MVChosen3.set, .MVAuto.set".
    t += "omethod+notify_val run(";
    for (const MenuCommand& c : kMultiViewCommands) t += std::string(".") + c.name + ".do, ";
    for (int i = 0; i < kMenuSlots; ++i) t += ".MVChosen" + std::to_string(i) + ".set, ";
    t += ".MVAuto.set) = \"KTmultiview_menu\";\n";
    // The two steps up lead from the items' group through the UI object to the controller, which
    // holds MultiView.
    t += "omethod+notify_inst ticks(<-.<-.MultiView.Runflag) = \"KTmultiview_menu_ticks\";\n};\n";
    t += "UI.UIcmdList MultiViewMenu { label = \"M&ulti-view\"; cmdList => {"
         "<-.MultiViewMenuItems.MVStart, <-.MultiViewMenuItems.MVStartOther, "
         "<-.MultiViewMenuItems.sep0, <-.MultiViewMenuItems.MVChosen0, "
         "<-.MultiViewMenuItems.MVChosen1, <-.MultiViewMenuItems.MVChosen2, "
         "<-.MultiViewMenuItems.MVChosen3, <-.MultiViewMenuItems.sep1, "
         "<-.MultiViewMenuItems.MVSendView, <-.MultiViewMenuItems.MVSendParams, "
         "<-.MultiViewMenuItems.MVAuto, <-.MultiViewMenuItems.sep2, "
         "<-.MultiViewMenuItems.MVEnd}; };\n";
    return t;
}

void bump(OMobj_id mv, const char* name) {
    OMset_name_int_val(mv, OMstr_to_name(name), 1);
}

// The automatic send goes to every running slave while it is on.
void apply_auto(OMobj_id mv, int on) {
    const kt::om::Params p(mv);
    ArrBlock<const int> run = p.get_array<int>("Runflag");
    // A missing or short table leaves AutoSendflag as it was.
    if (!run || run.size() < kMenuSlots) return;
    int autos[kMenuSlots];
    // With "on" set, a Runflag of {1, 0, 1, 0} gives {1, 0, 1, 0}; with it off, all four become 0.
    // The slots' own ticks are not consulted here.
    for (int i = 0; i < kMenuSlots; ++i) autos[i] = on && run[i] == 1 ? 1 : 0;
    p.set_array<int>("AutoSendflag", autos, kMenuSlots);
}

// Whether slot i runs a slave, as the slave table says.
bool slot_runs(OMobj_id mv, int i) {
    ArrBlock<const int> run = kt::om::Params(mv).get_array<int>("Runflag");
    return run && i >= 0 && i < static_cast<int>(run.size()) && run[i] == 1;
}

}  // namespace

// Derives both states of each item from the slave table and accept_X, so the menu keeps no record
// of its own.
int KTmultiview_menu_ticks(OMobj_id obj, int, int) {
    OMobj_id mv = KTmultiview_object();
    if (OMis_null_obj(mv)) return 1;
    const kt::om::Params items(obj);
    for (int i = 0; i < kMenuSlots; ++i) {
        const std::string n = std::to_string(i);
        const kt::om::Params option(items.object(("MVChosen" + n).c_str()));
        const bool runs = slot_runs(mv, i);
        // A running slave whose accept_X cannot be read counts as following.
        const int tick = runs && kt::om::Params(mv).get<int>(("accept_X" + n).c_str(), 1) ? 1 : 0;
        if (option.get<int>("active", 1) != (runs ? 1 : 0)) option.set("active", runs ? 1 : 0);
        // "set" is an argument of run, so it is written only when it differs, which spares
        // needless notifications.
        if (option.get<int>("set", 0) != tick) option.set("set", tick);
    }
    return 1;
}

void KTmultiview_add_menu(OMobj_id ui) {
    OMobj_id mv = KTmultiview_object();
    int slave = 0;
    // A slave is driven from its master's menu.
    if (OMis_null_obj(mv) || OMis_null_obj(ui) ||
        (OMget_name_int_val(mv, OMstr_to_name("kt_slave"), &slave) == 1 && slave == 1))
        return;
    // The parse must come before the lookups below, because it creates MultiViewMenu.
    if (OMparse_buffer(ui, multiview_menu_text().c_str(), 0) != 1) return;
    OMobj_id bar = OMfind_str_subobj(ui, "Menu.bar.cmdList", 1);
    OMobj_id menu = OMfind_str_subobj(ui, "MultiViewMenu", 1);
    int n = 0;
    // With five menus in the bar the new one goes in at index 4 and the last stays last; an empty
    // bar takes it at index 0.
    if (OMis_null_obj(bar) || OMis_null_obj(menu) || OMget_num_refs(bar, &n) != 1) return;
    // Before Help, the bar's last menu.
    OMinsert_link_objs(bar, n > 0 ? n - 1 : 0, menu);
}

int KTmultiview_menu(OMobj_id obj, int mask, int seq) {
    // Instancing is no choice of the user, so it must not start a command.
    if (mask & OM_EVENT_INST) return 1;
    OMobj_id mv = KTmultiview_object();
    if (OMis_null_obj(mv)) return 1;
    const kt::om::Params items(obj);
    for (const MenuCommand& c : kMultiViewCommands) {
        const kt::om::Params command(items.object(c.name));
        // The notification does not say which item caused it, so each command's own "do" is
        // tested.
        if (command.get<int>("do", 0) != 1) continue;
        // Cleared before acting, so that a later run caused by another item does not repeat this
        // command.
        command.set("do", 0);
        const std::string name = c.name;
        if (name == "MVStart") {
            bump(mv, "exec_slave");
        } else if (name == "MVStartOther") {
            kt::os::OpenFileRequest request;
            request.caption = "Data for the slave";
            request.filters = {{"All files (*.*)", "*.*"}};
            const std::string file = kt::os::askOpenFile(request);
            // A cancelled dialog starts nothing, but the ticks below are still handled.
            if (file.empty()) continue;
            // The file name must be in place before the start is triggered.
            kt::om::Params(mv).set("diff_filename", file);
            bump(mv, "exec_slave_diff_data");
        } else if (name == "MVSendView") {
            bump(mv, "send_xform_all");
        } else if (name == "MVSendParams") {
            bump(mv, "send_param_all");
        } else if (name == "MVEnd") {
            bump(mv, "end_multiview");
        }
    }
    for (int i = 0; i < kMenuSlots; ++i) {
        const kt::om::Params option(items.object(("MVChosen" + std::to_string(i)).c_str()));
        // The tick of a slot without a slave is the menu's own doing, no choice of the user.
        if (!option.changed("set", seq) || !slot_runs(mv, i)) continue;
        const int chosen = option.get<int>("set", 1) != 0 ? 1 : 0;
        // One tick governs both the view and the parameters.
        kt::om::Params(mv).set(("accept_X" + std::to_string(i)).c_str(), chosen);
        kt::om::Params(mv).set(("accept_P" + std::to_string(i)).c_str(), chosen);
    }
    const kt::om::Params autos(items.object("MVAuto"));
    // Without the test for a change, every other menu action would rewrite AutoSendflag from the
    // slave table.
    if (autos.changed("set", seq)) apply_auto(mv, autos.get<int>("set", 0));
    return 1;
}

// A slave started while the automatic send is on follows the drags too.
void KTmultiview_menu_slave_started(int slot) {
    OMobj_id mv = KTmultiview_object();
    // The item is absent where KTmultiview_add_menu returned early, as in a slave; then nothing is
    // changed.
    OMobj_id option =
        OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.UI.MultiViewMenuItems.MVAuto", 1);
    int on = 0;
    if (OMis_null_obj(mv) || OMis_null_obj(option) ||
        OMget_name_int_val(option, OMstr_to_name("set"), &on) != 1 || !on)
        return;
    const kt::om::Params p(mv);
    ArrBlock<const int> autos = p.get_array<int>("AutoSendflag");
    if (!autos || autos.size() < kMenuSlots || slot < 0 || slot >= kMenuSlots) return;
    // The array is written whole, so the other slots' values are copied first: {1, 0, 0, 0} with
    // slot 2 becomes {1, 0, 1, 0}. Runflag is not consulted, unlike in apply_auto.
    int values[kMenuSlots];
    for (int i = 0; i < kMenuSlots; ++i) values[i] = autos[i];
    values[slot] = 1;
    p.set_array<int>("AutoSendflag", values, kMenuSlots);
}
