#include "src/app/tools_menu.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/dv/viewer_defaults.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_view.h"
#include "src/params/plugin_folder.h"

namespace kt_tools_menu {

constexpr const char* kRoutine = "Tools";

struct ToolCommand {
    const char* name;
    const char* label;
    const char* message;
};
const ToolCommand kCommands[] = {
    {"PluginFilter", "&Plug-in filter...",
     "Run a filter of your own (a library of the functions folder) on a data set"},
    {"PrintView", "&Print view...", "Print the picture of the view"},
    {"ViewerDefaults", "Viewer window &defaults...",
     "Set the viewer window's default renderer, size and stereo mode"},
};

// ---- the Add module submenu: small modules that have no window of their own ----

// A module made in the session (and saved with it) when its command is chosen; those that turn
// or place an object act on the view's transform, the view being left as it is until the user
// sets the module going.
struct ModuleCommand {
    const char* name;
    const char* label;
    const char* type;
    const char* instance;  // the first one's name; further ones take a number
    bool on_view;          // its "xform" is the view's transform
    const char* values;    // set at creation
    const char* message;
};
const ModuleCommand kModuleCommands[] = {
    {"AddConcatXform", "Transform &concatenation", "Keltrova.KLTVconcat_scale", "concat_xform",
     false, "", "Two transforms one after the other, the scales set back to 1"},
    {"AddPickPlace", "Place by three &picked points", "Keltrova.KTset_bypick", "pick_place",
     true, "", "Place the view by a frame through three points"},
    // Its first run takes the frame it holds as the transform's axes: tied to the view at once,
    // it would undo the view's scale. It starts on a transform of its own, for the user to tie
    // to an object's.
    {"AddLocalTurn", "Turn and move along own &axes", "Keltrova.KTset_local", "local_turn", false,
     "GDM.DefaultXform Xform; &xform => Xform;", "Turn and move an object along its own axes"},
    {"AddLocalAxes", "Transform by own a&xes", "Keltrova.KTset_local_axis_xform", "local_axes",
     true, "active = 0;", "Set the view's transform from a frame of axes, a scale and a move"},
    {"AddOptionBox", "&Option box selection", "Keltrova.KToptionbox_items", "option_box", false,
     "", "A selection kept as the user picked it and as the network reads it"},
    {"AddOutputSwitch", "Output &switch", "Keltrova.KTs2t_switch", "output_switch", false, "",
     "A field sent through a converter or past it"},
    {"AddReadCheck", "&Read-data check", "Keltrova.KTxdr_check", "read_check", false, "",
     "Tells data read with the wrong byte order"},
    {"AddRangePanel", "Range &panel", "Keltrova.KTuser_minmax", "range_panel", false, "",
     "A range of the user's own beside the data's range"},
};

OMobj_id controller() {
    return OMfind_str_subobj(OMinst_obj, "Keltrovacontroller", 1);
}

void parse_in(OMobj_id ctx, const std::string& text) {
    OMpush_ctx(ctx, 4, 0, 0);
    OMparse_buffer(ctx, text.c_str(), 0);
    OMpop_ctx(ctx);
}

// A data set chosen by the user: its reader's name, or empty (none loaded, or cancelled).
std::string choose_data_set() {
    const kt::om::Params data(OMfind_str_subobj(controller(), "Params.data", 0));
    const std::vector<std::string> names = data.get_strings("list");
    std::vector<std::string> aliases = data.get_strings("list_alias");
    if (names.empty()) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Plug-in filter", "No data is loaded.");
        return "";
    }
    if (names.size() == 1) return names[0];
    aliases.resize(names.size());
    kt::os::ChoiceRequest request;
    request.caption = "Plug-in filter";
    request.text = "Run the filter on:";
    request.items = aliases;
    request.current = 0;
    const int i = kt::os::askChoice(request);
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : "";
}

void plugin_filter() {
    const std::string folder = KTplugin_folder();
    if (folder.empty()) {
        ERRverror(kRoutine, ERR_ERROR, "Keltrova isn't properly installed.");
        return;
    }
    const std::vector<KTpluginEntry> filters = KTplugin_entries(folder);
    if (filters.empty()) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Plug-in filter",
                    "There is no plug-in filter in " + folder);
        return;
    }
    const std::string data_set = choose_data_set();
    if (data_set.empty()) return;
    const OMobj_id ctl = controller();
    const OMobj_id macro = OMfind_str_subobj(ctl, data_set.c_str(), 0);
    const OMobj_id field = kt::om::Params(macro).object("fld_in");
    if (OMis_null_obj(macro) || OMis_null_obj(field)) {
        ERRverror(kRoutine, ERR_ERROR, "the data set %s has no field to filter", data_set.c_str());
        return;
    }
    kt::os::ChoiceRequest request;
    request.caption = "Plug-in filter";
    request.text = "The filter to run on " + data_set + ":";
    for (const KTpluginEntry& f : filters) request.items.push_back(f.label);
    request.current = 0;
    const int pick = kt::os::askChoice(request);
    if (pick < 0 || static_cast<size_t>(pick) >= filters.size()) return;
    const std::string& library = filters[static_cast<size_t>(pick)].file;

    // One filter method per data set: a new choice replaces the library it runs. Its output
    // takes the data set's own type, so that the filter's output is the same kind of field.
    if (OMis_null_obj(OMfind_str_subobj(macro, "PluginFilter", 0))) {
        const std::string type = KTplugin_output_type(field);
        if (type.empty()) {
            ERRverror(kRoutine, ERR_ERROR, "the field of the data set %s has no type",
                      data_set.c_str());
            return;
        }
        parse_in(macro, std::string("Keltrova.field_cmdtools.FLDPluginFilter PluginFilter {\n"
                                    "   filter { ") +
                            type +
                            " out; };\n"
                            "   range { fld => <-.filter.out; };\n"
                            "   DataObject { input => <-.filter.out; };\n"
                            "};\n");
    }
    const OMobj_id method = OMfind_str_subobj(macro, "PluginFilter", 0);
    if (OMis_null_obj(method)) return;
    const kt::om::Params m(method);
    OMpush_ctx(method, 4, 0, 0);
    kt::om::Params(m.find("Params")).set("dll_name", library);
    m.set("do", 1);
    OMpop_ctx(method);
    // The run: as the panel's button does it.
    kt::om::Params(m.find("run_button")).set("do", 1);
}

// The view's picture now, into the print object's image, and the print object started.
void print_view(OMobj_id menu) {
    const OMobj_id view_id = OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.View", 0);
    GDview* view = OMis_null_obj(view_id) ? nullptr : GDlocal<GDview>(view_id);
    if (!view) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Print view", "There is no view to print.");
        return;
    }
    GDview_render(view);
    GDimage img{nullptr, 0, 0};
    if (GDview_get_image(view, &img) <= 0 || !img.pixels || img.width <= 0 || img.height <= 0) {
        std::free(img.pixels);
        ERRverror(kRoutine, ERR_ERROR, "cannot print: the view could not be drawn");
        return;
    }
    const OMobj_id image = OMfind_str_subobj(menu, "PrintImage", 0);
    const OMobj_id printer = OMfind_str_subobj(menu, "Printer", 0);
    const int64_t dims[2] = {img.width, img.height};
    const float points[4] = {0, 0, static_cast<float>(img.width - 1),
                             static_cast<float>(img.height - 1)};
    const int64_t bytes = static_cast<int64_t>(img.width) * img.height * 4;
    OMpush_ctx(image, 4, 0, 0);
    const bool ok = FLDset_ndim(image, 2) == 1 && FLDset_dims(image, dims) == 1 &&
                    FLDset_points(image, const_cast<float*>(points), 4, OM_SET_ARRAY_COPY) == 1 &&
                    FLDset_node_data_ncomp(image, 1) == 1 &&
                    FLDset_node_data_comp(image, 0, 4, "image", "") == 1 &&
                    FLDset_node_data(image, 0, img.pixels, DTYPE_BYTE, bytes, OM_SET_ARRAY_COPY) == 1;
    OMpop_ctx(image);
    std::free(img.pixels);
    if (!ok) {
        ERRverror(kRoutine, ERR_ERROR, "cannot print: the picture could not be kept");
        return;
    }
    const kt::om::Params p(printer);
    p.set("trigger", p.get<int>("trigger", 0) + 1);
}

void viewer_defaults(OMobj_id menu) {
    // The editor is a window of its own: without a display nobody could answer it.
    if (!kt::os::hasMessageWindow()) {
        ERRverror(kRoutine, ERR_WARNING, "the viewer defaults editor needs windows: not started");
        return;
    }
    const OMobj_id edit = OMfind_str_subobj(menu, "ViewerDefaultsEdit", 0);
    if (!OMis_null_obj(edit)) KTGDcall_window_default_update(edit, 0, 0);
}

// The module of the command in the session's application object, under its first free name;
// told to the user when there is no session (or, for a module of the view, no view).
void add_module(const ModuleCommand& c) {
    const OMobj_id appl = OMfind_str_subobj(OMinst_obj, "Keltrova", 0);
    const OMobj_id viewer = OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0);
    if (OMis_null_obj(appl) || (c.on_view && OMis_null_obj(viewer))) {
        ERRverror(kRoutine, ERR_ERROR, "%s: no data is open: open data first", c.type);
        return;
    }
    std::string name = c.instance;
    for (int i = 2; !OMis_null_obj(OMfind_str_subobj(appl, name.c_str(), 0)); ++i)
        name = std::string(c.instance) + "_" + std::to_string(i);
    std::string text = std::string(c.type) + " " + name + " { " + c.values;
    if (c.on_view) text += " &xform => <-.KTviewer.Top.Xform;";
    parse_in(appl, text + " };\n");
    if (OMis_null_obj(OMfind_str_subobj(appl, name.c_str(), 0)))
        ERRverror(kRoutine, ERR_ERROR, "the module %s could not be made", c.type);
}

}  // namespace kt_tools_menu

std::string KTtools_menu_text() {
    using namespace kt_tools_menu;
    std::string t;
    std::string list, watched;
    for (const ToolCommand& c : kCommands) {
        t += std::string("UI.UIcmd ") + c.name + " { label = " + OMquote_string(c.label) +
             "; message = " + OMquote_string(c.message) + "; };\n";
        list += std::string(list.empty() ? "" : ", ") + "<-." + c.name;
        watched += std::string(watched.empty() ? "" : ", ") + "." + c.name + ".do";
    }
    std::string modules;
    for (const ModuleCommand& c : kModuleCommands) {
        t += std::string("UI.UIcmd ") + c.name + " { label = " + OMquote_string(c.label) +
             "; message = " + OMquote_string(c.message) + "; };\n";
        modules += std::string(modules.empty() ? "" : ", ") + "<-." + c.name;
        watched += std::string(", .") + c.name + ".do";
    }
    t += "UI.UIcmdList AddModule { label = \"&Add module\"; cmdList => {" + modules + "}; };\n";
    list += ", <-.AddModule";
    t += "UI.UIcmdList Tools { label = \"&Tools\"; cmdList => {" + list + "}; };\n";
    // The print object and its picture; the editor's "go" stays 1, the command is its start.
    if (!OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.KTprePrint", 0)))
        t += "Mesh_Unif+Node_Data PrintImage { nspace = 2; };\n"
             "Keltrova.KTprePrint Printer { in => <-.PrintImage; };\n";
    t += "group ViewerDefaultsEdit { int go = 1; };\n";
    t += "omethod+notify_val tools(" + watched + ") = \"KTcontroller_tools\";\n";
    return t;
}

int KTcontroller_tools(OMobj_id menu, int mask, int /*seq*/) {
    using namespace kt_tools_menu;
    if (mask & OM_EVENT_INST) return 1;
    std::vector<std::string> chosen;
    for (const ToolCommand& c : kCommands) {
        const kt::om::Params command(OMfind_str_subobj(menu, c.name, 0));
        if (command.get<int>("do", 0) != 1) continue;
        OMpush_ctx(menu, 4, 0, 0);
        command.set("do", 0);
        OMpop_ctx(menu);
        chosen.emplace_back(c.name);
    }
    std::vector<const ModuleCommand*> modules;
    for (const ModuleCommand& c : kModuleCommands) {
        const kt::om::Params command(OMfind_str_subobj(menu, c.name, 0));
        if (command.get<int>("do", 0) != 1) continue;
        OMpush_ctx(menu, 4, 0, 0);
        command.set("do", 0);
        OMpop_ctx(menu);
        modules.push_back(&c);
    }
    for (const ModuleCommand* c : modules) add_module(*c);
    for (const std::string& name : chosen) {
        if (name == "PluginFilter") plugin_filter();
        if (name == "PrintView") print_view(menu);
        if (name == "ViewerDefaults") viewer_defaults(menu);
    }
    return 1;
}
