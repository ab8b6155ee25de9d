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
    for (const std::string& name : chosen) {
        if (name == "PluginFilter") plugin_filter();
        if (name == "PrintView") print_view(menu);
        if (name == "ViewerDefaults") viewer_defaults(menu);
    }
    return 1;
}
