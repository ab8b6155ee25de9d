// The controller's user interface: panels, menus, file dialogs and the hand-over of the user's
// choices to the network, application-file and visualisation-parameter objects. Every value
// goes in through the object manager, never pasted into V text.
#include "src/app/controller_ui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/language.h"
#include "platform/v/v.h"
#include "src/app/appl_file.h"
#include "src/app/keltrova_app.h"
#include "src/app/multiview.h"
#include "src/app/save_dialog.h"
#include "src/app/tools_menu.h"
#include "src/journal/journal.h"
#include "src/readers/kt_db.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_file_choosers.h"
#include "src/ui/ui_help_opener.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

#include <QScrollBar>
#include <QWidget>

#ifndef KT_VERSION_TEXT
#define KT_VERSION_TEXT "12.0"
#endif

namespace kt_controller_ui {

namespace fs = std::filesystem;

constexpr int kRecentSlots = 5;

OMobj_id controller() {
    return OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
}

OMobj_id sub(OMobj_id parent, const char* path) {
    if (OMis_null_obj(parent)) return OMnull_obj;
    return OMfind_str_subobj(parent, path, 0);
}

OMobj_id ctl_sub(const char* path) {
    return sub(controller(), path);
}

bool exists(OMobj_id parent, const char* path) {
    return !OMis_null_obj(sub(parent, path));
}

// The values of the sub-object at path (a missing one reads as nothing and takes no value).
kt::om::Params values(OMobj_id parent, const char* path) {
    return kt::om::Params(sub(parent, path));
}

// The configuration values kept in the user's profile.
kt::om::Params config() {
    return kt::om::Params(OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG", 0));
}

// A value whose change alone counts ("trigger", "delete"): a new value every time.
void bump(const kt::om::Params& p, const char* name) {
    if (!OMis_null_obj(p.find(name))) p.set(name, p.get<int>(name, 0) + 1);
}

// A file name for a value that starts work when it changes: the same name chosen again must
// start it again, so an equal value is cleared first.
void set_file_value(const kt::om::Params& p, const char* value, const std::string& name) {
    if (OMis_null_obj(p.find(value))) return;
    if (p.get_string(value).value_or("") == name) p.set(value, "");
    p.set(value, name);
}

bool ends_in_v(const std::string& name) {
    return !name.empty() && (name.back() == 'v' || name.back() == 'V');
}

std::string install_folder() {
    std::string first = OMget_path(0);
    const size_t blank = first.find(' ');
    if (blank != std::string::npos) first.resize(blank);
    return first;
}

void parse_in(OMobj_id ctx, const std::string& text) {
    OMpush_ctx(ctx, 4, 0, 0);
    OMparse_buffer(ctx, text.c_str(), 0);
    OMpop_ctx(ctx);
}

// ---- the main window's layout ----

// What the method bar says while the data open offer no method: geometry is shown as it is,
// and what the user can do with it instead.
constexpr const char* kNoMethodsText =
    "This data offers no methods: its shapes are shown as they are.\n"
    "Drag with the left button to turn them, the middle to move them, the right to scale "
    "them.\nView > Scene objects... sets how they are drawn.";
constexpr int kNoMethodsHeight = 124;

// The panels: method bar over the control panel on the left, the view area over the rest of
// the shell's client area. Windows that reach the right or bottom edge follow the shell when
// it is resized.
std::string panel_text(int client_w, int client_h, int left_w, int bar_h,
                       bool bar_shown, bool panel_shown) {
    const int left = bar_shown || panel_shown ? left_w : 0;
    const int panel_y = bar_shown ? bar_h : 0;
    const std::string head = "UIpanel panel { parent => <-.<-.shell; ";
    auto num = [](int v) { return std::to_string(std::max(1, v)); };
    std::string t;
    t += "MethodBar { " + head + "x = 0; y = 0; width = " + num(left_w) + "; height = " +
         num(bar_h) + "; visible => <-.visible; }; ";
    // Shown in place of the rows while the data open offer no method (geometry files).
    t += "UI.UIlabel no_methods { parent => <-.panel; x = 6; y = 4; width = " + num(left_w - 12) +
         "; height = " + std::to_string(kNoMethodsHeight) +
         "; alignment = 0; visible = 0; label = " + OMquote_string(kNoMethodsText) + "; }; };\n";
    t += "ControlPanel { " + head + "x = 0; y = " + std::to_string(panel_y) +
         "; width = " + num(left_w) + "; height = " + num(client_h - panel_y) +
         "; visible => <-.visible; }; };\n";
    t += "ViewArea { " + head + "x = " + std::to_string(left) + "; y = 0; width = " +
         num(client_w - left) + "; height = " + num(client_h) + "; }; };\n";
    return t;
}

// ---- the menus ----

struct Command {
    const char* name;
    const char* label;
    const char* accelerator;  // null: none
    const char* accel_text;
    const char* message;
};

const Command kFileCommands[] = {
    {"OpenData", "&Open data...", "Ctrl<Key>O", "Ctrl+O", "Open a data file in place of the data shown"},
    {"AddData", "&Add data...", nullptr, nullptr, "Add a data file to the current view"},
    {"OpenAppl", "Open a&pplication...", nullptr, nullptr, "Open a saved application file"},
    {"SaveAppl", "&Save application...", "Ctrl<Key>S", "Ctrl+S",
     "Save the whole session as an application file"},
    {"SaveViz", "Save &visualisation parameters...", nullptr, nullptr,
     "Save the methods' parameters of the current data"},
    {"LoadViz", "&Load visualisation parameters...", nullptr, nullptr,
     "Apply saved methods' parameters to the current data"},
    {"SaveImage", "Save &image...", nullptr, nullptr, "Save the view as an image file"},
    {"SavePS", "Save Post&Script...", nullptr, nullptr, "Save the view as a PostScript page or EPS picture"},
    {"SaveVRML", "Save V&RML...", nullptr, nullptr, "Save the view as a VRML world"},
    {"DeleteData", "&Delete data...", nullptr, nullptr, "Remove loaded data from the view"},
    {"Exit", "E&xit", "Ctrl<Key>Q", "Ctrl+Q", "Quit Keltrova"},
};

const Command kViewCommands[] = {
    {"ResetCamera", "&Reset camera", "Ctrl<Key>R", "Ctrl+R", "Back to the view fitted to the data"},
    {"FitData", "&Fit to the data", "Ctrl<Key>F", "Ctrl+F", "Scale and centre the view on the data"},
    // The viewer's window of its objects: list, drawing, mirror, attributes, extent.
    {"SceneObjects", "Scene &objects...", nullptr, nullptr,
     "List, mirror and set the attributes of the objects in the view"},
};

std::string command_text(const Command& c) {
    std::string t = std::string("UI.UIcmd ") + c.name + " { label = " + OMquote_string(c.label) + ";";
    if (c.accelerator)
        t += std::string(" accelerator = ") + OMquote_string(c.accelerator) +
             "; acceleratorText = " + OMquote_string(c.accel_text) + ";";
    if (c.message) t += std::string(" message = ") + OMquote_string(c.message) + ";";
    return t + " };\n";
}

// ---- the view's transform and axes (View menu, "Transform") ----

const Command kXformCommands[] = {
    {"SaveXform", "&Save view transform...", nullptr, nullptr,
     "Save the turn, move and scale of the view to a file"},
    {"LoadXform", "&Load view transform...", nullptr, nullptr,
     "Turn, move and scale the view as a saved file says"},
    {"XformEditor", "Transform &editor...", nullptr, nullptr,
     "Turn, move and scale the view by numbers, also along one axis"},
    {"XformAxes", "&Axes...", nullptr, nullptr, "Axes with ticks and labels through an origin"},
    {"IsoLabels", "Isoline &labels...", nullptr, nullptr,
     "Write the values of the isolines shown along them"},
};

// The View menu's items of this block, after its own.
constexpr const char* kXformViewItems = ", <-.Transform, <-.XformAxes, <-.IsoLabels";

std::string xform_menu_text() {
    std::string t;
    for (const Command& c : kXformCommands) t += command_text(c);
    t += "UI.UIcmdList Transform { label = \"&Transform\"; cmdList => {<-.SaveXform, "
         "<-.LoadXform, <-.XformEditor}; };\n";
    return t;
}

std::string xform_dialog_text() {
    return "Keltrova.KTUIfileDialog XformDialog { title = \"View transform\"; isModal = 1; "
           "kltv_types_name = \"View transforms (*.xfm)\"; kltv_types = \"*.xfm\"; "
           "all_types_name = \"All files (*.*)\"; all_types = \"*.*\"; default_ext = \"xfm\"; };\n";
}

// ---- the Edit menu ----

// Undo takes back the last drag of the view or change of its transform editor. It can be chosen
// while the undo journal holds a step; its own method runs it.
std::string edit_menu_text() {
    std::string t =
        "UI.UIcmd Undo { label = \"&Undo\"; accelerator = \"Ctrl<Key>Z\"; "
        "acceleratorText = \"Ctrl+Z\"; message = \"Take back the last turn, move or scale of the "
        "view\";";
    if (exists(controller(), "Undo.undo_start")) t += " active => <-.<-.<-.Undo.undo_start;";
    t += " };\n";
    t += "UI.UIcmdList Edit { label = \"&Edit\"; cmdList => {<-.Undo}; };\n";
    t += "omethod+notify_val undo(.Undo.do) = \"KTundo_menu\";\n";
    return t;
}

std::string menu_text(const std::vector<std::string>& docs, bool recent_list) {
    std::string t = "group Menu {\n";
    for (const Command& c : kFileCommands) t += command_text(c);
    for (const Command& c : kViewCommands) t += command_text(c);
    for (int i = 0; i < kRecentSlots; ++i)
        t += "UI.UIcmd Recent" + std::to_string(i) + " { visible = 0; };\n";
    t += "UI.UIcmd RecentNone { label = \"(none)\"; active = 0; };\n";
    t += "UI.UIcmdList RecentFiles { label = \"&Recent files\"; cmdList => {<-.RecentNone";
    for (int i = 0; i < kRecentSlots; ++i) t += ", <-.Recent" + std::to_string(i);
    t += "}; };\n";
    for (int i = 0; i < 5; ++i) t += "UI.UImenuSeparator sep" + std::to_string(i) + ";\n";
    t += "UI.UIcmdList File { label = \"&File\"; cmdList => {<-.OpenData, <-.AddData, <-.sep0, "
         "<-.OpenAppl, <-.SaveAppl, <-.sep1, <-.SaveViz, <-.LoadViz, <-.sep2, <-.RecentFiles, "
         "<-.DeleteData, <-.sepSave, <-.SaveImage, <-.SavePS, <-.SaveVRML, <-.sep3, <-.Exit}; };\n";
    t += "UI.UImenuSeparator sepSave;\n";
    const int renderer = config().get<int>("gd_default_renderer", 0);
    const int gl = config().get<int>("gd_gl_active", 0);
    t += "UI.UIoption RenderSoftware { label = \"&Software\"; set = " +
         std::to_string(renderer == 0 ? 1 : 0) + "; };\n";
    t += "UI.UIoption RenderOpenGL { label = \"&OpenGL\"; set = " +
         std::to_string(renderer == 1 ? 1 : 0) + "; active = " + std::to_string(gl ? 1 : 0) +
         "; };\n";
    t += "UI.UIcmdList Renderer { label = \"R&enderer\"; radioBehavior = 1; "
         "cmdList => {<-.RenderSoftware, <-.RenderOpenGL}; };\n";
    t += xform_menu_text();
    t += "UI.UIcmdList View { label = \"&View\"; cmdList => {<-.ResetCamera, <-.FitData, "
         "<-.SceneObjects, <-.sep4, "
         "<-.Renderer" + std::string(kXformViewItems) + "}; };\n";
    t += "UI.UIcmd About { label = \"&About Keltrova\"; };\n";
    std::string help_list = "<-.About";
    for (size_t i = 0; i < docs.size(); ++i) {
        const std::string name = "Doc" + std::to_string(i);
        t += "UI.UIcmd " + name + " { label = " + OMquote_string(docs[i].c_str()) + "; };\n";
        help_list += ", <-." + name;
    }
    t += "UI.UIcmdList Help { label = \"&Help\"; cmdList => {" + help_list + "}; };\n";
    // The Tools menu: plug-in filters, printing and the viewer window's defaults.
    t += KTtools_menu_text();
    t += edit_menu_text();
    t += "UI.UIcmdList bar { cmdList => {<-.File, <-.Edit, <-.<-.MethodsMenu, <-.View, <-.Tools, "
         "<-.Help}; };\n";
    t += "Keltrova.KTmime help_opener { stLocale = \"C\"; };\n";
    // The delete list shows the data sets by their display names; what the user takes away goes
    // straight to the network object, which removes the readers with their methods.
    if (!OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.KTUIdeleteDialog", 0)))
        t += "Keltrova.KTUIdeleteDialog DeleteDialog { list => <-.<-.<-.Params.data.list_alias; "
             "SelectedItem => <-.<-.<-.Params.data.del_names; "
             "delete => <-.<-.<-.Params.data.delete; "
             "delete_all => <-.<-.<-.Params.data.delete_all; };\n";
    // The watched "do" of every command, and the renderer's choice.
    t += "omethod+notify_val run(";
    bool first = true;
    auto watch = [&](const std::string& path) {
        t += (first ? "" : ", ") + path;
        first = false;
    };
    for (const Command& c : kFileCommands) watch(std::string(".") + c.name + ".do");
    for (const Command& c : kViewCommands) watch(std::string(".") + c.name + ".do");
    for (const Command& c : kXformCommands) watch(std::string(".") + c.name + ".do");
    for (int i = 0; i < kRecentSlots; ++i) watch(".Recent" + std::to_string(i) + ".do");
    watch(".About.do");
    for (size_t i = 0; i < docs.size(); ++i) watch(".Doc" + std::to_string(i) + ".do");
    watch(".RenderSoftware.set");
    watch(".RenderOpenGL.set");
    t += ") = \"KTcontroller_menu\";\n";
    if (recent_list)
        t += "omethod+notify_val recent(<-.<-.Control.ControlRecentFileList.MRU) = "
             "\"KTcontroller_recent\";\n";
    t += "};\n";
    t += "Keltrova.KTUIfileDialog DataDialog { title = \"Open data\"; isModal = 1; "
         "field_types_name = \"Field data (*.fld)\"; field_types = \"*.fld\"; "
         "ucd_types_name = \"Cell data (*.inp;*.ucd)\"; ucd_types = \"*.inp;*.ucd\"; "
         "all_types_name = \"All files (*.*)\"; all_types = \"*.*\"; nNO = 0; };\n";
    t += "Keltrova.KTUIfileDialog ApplDialog { title = \"Application file\"; isModal = 1; "
         "kltv_types_name = \"Application files (*.v)\"; kltv_types = \"*.v\"; "
         "all_types_name = \"All files (*.*)\"; all_types = \"*.*\"; default_ext = \"v\"; };\n";
    if (!OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.KTUIsaveDialog", 0)))
        t += KTsave_dialog_menu_object();
    t += xform_dialog_text();
    t += "Keltrova.KTUIfileDialog VizDialog { title = \"Visualisation parameters\"; isModal = 1; "
         "all_types_name = \"All files (*.*)\"; all_types = \"*.*\"; };\n";
    return t;
}

// The shell takes its menu bar anew: only a new command list rebuilds it.
void rebuild_menu_bar() {
    OMobj_id ui = ctl_sub("UI");
    if (!exists(ui, "shell") || !exists(ui, "Menu.bar")) return;
    parse_in(ui, "shell.menu =>;\nshell.menu => Menu.bar;\n");
}

// ---- the commands ----

// ---- what the journal records of a command that asks first ----
//
// A command that asks for a file (or what to delete) before it acts would ask again when its
// click is played back from a journal. Its click is left out of the journal; what it makes of
// the user's answer, inside a GMODjournal_choice, is recorded in its place, so that playback
// opens, saves or deletes the same thing without asking.
// Exit is one of them: it may ask whether to save, and the end of a session is no change of
// it (a journal that held it would end the session it is played into).
const char* const kAskingCommands[] = {"OpenData", "AddData",    "OpenAppl",  "SaveAppl",
                                       "SaveViz",  "LoadViz",    "SaveImage", "SavePS",
                                       "SaveVRML", "DeleteData", "SaveXform", "LoadXform",
                                       "Exit"};

void mark_asking(OMobj_id menu) {
    for (const char* name : kAskingCommands)
        GMODjournal_asks_user(sub(menu, (std::string(name) + ".do").c_str()));
    // A recent file is the one the list held when it was chosen, which a fresh run's list
    // need not hold in that place.
    for (int i = 0; i < kRecentSlots; ++i)
        GMODjournal_asks_user(sub(menu, ("Recent" + std::to_string(i) + ".do").c_str()));
}

// Writes the dialog's values again as they are (inside a choice, so that the journal records
// them): a played-back session's next dialog starts where this one left off.
void keep_dialog_values(const kt::om::Params& p, std::initializer_list<const char*> strings,
                        std::initializer_list<const char*> ints) {
    for (const char* name : strings)
        if (const auto v = p.get_string(name)) p.set(name, *v);
    for (const char* name : ints)
        if (const auto v = p.get<int>(name)) p.set(name, *v);
}

// The folder a file dialog of the kind starts in the first time it opens in a run: the user's
// setting ("read_data_dir" and the like of the settings' "dir_config"), its path variables
// expanded, when it names a folder. Later openings start where the user last chose a file.
std::string start_folder(const char* setting) {
    static std::vector<std::string> started;
    if (std::find(started.begin(), started.end(), setting) != started.end()) return {};
    started.emplace_back(setting);
    const auto text =
        kt::om::Params(OMfind_str_subobj(OMtempl_obj, "Keltrova.user_env.dir_config", 0))
            .get_string(setting);
    if (!text || text->empty()) return {};
    std::string folder(4096, '\0');
    if (!FILEmap_variables(text->c_str(), folder.data(), folder.size())) return {};
    folder.resize(std::strlen(folder.c_str()));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return {};
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Runs the file dialog of the menu group → the chosen file, "" when cancelled. `filters`
// replace the dialog's own when given.
std::string choose_file(const char* dialog, const std::string& title, bool save,
                        const std::string& folder = {},
                        const std::vector<std::pair<std::string, std::string>>* filters = nullptr) {
    OMobj_id d = ctl_sub((std::string("UI.") + dialog).c_str());
    if (OMis_null_obj(d) || !UIwindows_available()) return {};
    const kt::om::Params p(d);
    OMpush_ctx(d, 4, 0, 0);
    p.set("title", title);
    p.set("confirmFileWrite", save ? 1 : 0);
    if (!folder.empty()) p.set("current_directory", folder);
    OMpop_ctx(d);
    std::string chosen;
    if (KTUIfileDialogRun(d, &chosen, filters) != 1) return {};
    const GMODjournal_choice answer;
    keep_dialog_values(p, {"title", "current_directory", "filetitle"}, {"confirmFileWrite"});
    return chosen;
}

void note_recent(const char* which, const std::string& name) {
    set_file_value(kt::om::Params(ctl_sub("Control.ControlRecentFileList")), which, name);
}

void open_data(const std::string& name, bool add) {
    kt::om::Params(ctl_sub("Params.data")).set("case", add ? 3 : 0);
    set_file_value(kt::om::Params(ctl_sub("Params.params")), "read_data_file", name);
    note_recent("read_filename", name);
}

void open_application(const std::string& name) {
    set_file_value(kt::om::Params(ctl_sub("Params.params")), "load_appl_file", name);
    note_recent("read_filename", name);
}

void open_any(const std::string& name) {
    if (ends_in_v(name)) {
        open_application(name);
    } else {
        open_data(name, false);
    }
}

// File > Save application: the file, then the comment. The menu's save runs as the trigger's
// notification; one asked for while quitting (`now`) is written before this returns → true
// once the session is written (false when the user cancelled, or the save failed, which the
// error display has told).
bool save_application(bool now = false) {
    OMobj_id save = ctl_sub("Params.save_appl");
    if (OMis_null_obj(save)) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova",
                    "This installation cannot save application files.");
        return false;
    }
    const std::string name =
        choose_file("ApplDialog", "Save application", true, start_folder("write_appl_dir"));
    if (name.empty()) return false;
    const kt::om::Params p(save);
    std::string comment = p.get_string("comments").value_or("");
    if (!UIaskText("Save application", "Comment:", &comment)) return false;
    const GMODjournal_choice answer;
    p.set("comments", comment);
    p.set("filename", name);
    note_recent("write_filename", name);
    if (!now) {
        bump(p, "trigger");
        return true;
    }
    p.set("err_no", 0);
    p.set("saved", 0);
    KTsave_appl_update(save, 0, 0);
    return p.get<int>("err_no", 0) == 0 && p.get<int>("saved", 0) == 1;
}

// Visualisation-parameter files live in the user's folder of them: the chooser opens there, and
// the save and load are given the file's name inside it.
void visualisation_parameters(bool save) {
    OMobj_id obj = ctl_sub(save ? "Params.vizparam_save" : "Params.vizparam_load");
    if (OMis_null_obj(obj)) return;
    const std::string folder = KTvizparam_folder();
    if (folder.empty()) return;  // told by the runtime, with the reason
    const std::string chosen =
        choose_file("VizDialog",
                    save ? "Save visualisation parameters" : "Load visualisation parameters", save,
                    folder + "/");
    if (chosen.empty()) return;
    const std::string name = KTvizparam_name_of(chosen);
    if (name.empty()) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova",
                    "Visualisation parameters are kept in the folder " + folder +
                        ": choose a file there, not " + chosen + ".");
        return;
    }
    const GMODjournal_choice answer;
    const kt::om::Params p(obj);
    p.set(save ? "save_filename" : "load_filename", name);
    bump(p, save ? "save" : "load");
}

void delete_data() {
    const kt::om::Params data(ctl_sub("Params.data"));
    const int n = static_cast<int>(data.array_size("list_alias"));
    if (n <= 0) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova", "No data is loaded.");
        return;
    }
    OMobj_id dialog = ctl_sub("UI.Menu.DeleteDialog");
    if (OMis_null_obj(dialog)) return;
    const kt::om::Params d(dialog);
    const bool japanese = kt::os::language() == kt::os::Language::Japanese;
    OMpush_ctx(dialog, 4, 0, 0);
    {
        // What the dialog said is recorded; what the user deletes in it the window itself
        // writes as the user's change.
        const GMODjournal_choice asked;
        d.set("japanese", japanese ? 1 : 0);
        d.set("message",
              kt::os::localText("Choose the data to delete.", "削除するﾃﾞｰﾀを選んでください。"));
    }
    d.set("visible", 1);
    OMpop_ctx(dialog);
}

void viewer_command(const char* value) {
    bump(kt::om::Params(OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0)), value);
}

void choose_renderer(int index) {
    const kt::om::Params c = config();
    if (index < 0 || index > 1 || c.get<int>("gd_default_renderer", -1) == index) return;
    c.set("gd_default_renderer", index);
}

void open_document(int index) {
    const std::vector<std::string> docs = KTcontroller_help_documents();
    if (index < 0 || size_t(index) >= docs.size()) return;
    // Shown in a window of the program's own: a desktop without a program for Markdown files
    // would leave the user with a failure and no document.
    UIshowDocument(install_folder() + "/docs/" + docs[size_t(index)]);
}

// ---- the view's transform and axes: what the menu items do ----

// The viewer's transform tools, made in it when first asked for; the null id (told once to the
// user) when no view is open.
OMobj_id xform_tools() {
    const OMobj_id viewer = OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0);
    if (OMis_null_obj(viewer)) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova", "No view is open: open data first.");
        return OMnull_obj;
    }
    OMobj_id tools = sub(viewer, "XformTools");
    if (OMis_null_obj(tools)) {
        parse_in(viewer, "Keltrova.KTviewXformTools+nosave XformTools;\n");
        tools = sub(viewer, "XformTools");
        const OMobj_id list = sub(viewer, "method_objs");
        for (const char* part : {"axes.obj", "label_obj"}) {
            const OMobj_id o = sub(tools, part);
            if (!OMis_null_obj(o) && !OMis_null_obj(list)) OMadd_obj_ref(list, o, 0);
        }
    }
    return tools;
}

// A user's "go" on the save or load module: a new value each time. The tools are made, when
// missing, with the answer: a played-back session makes them as it reaches it.
void xform_file(bool save) {
    if (OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0))) {
        xform_tools();  // tells the user that there is no view
        return;
    }
    const std::string name =
        choose_file("XformDialog", save ? "Save view transform" : "Load view transform", save);
    if (name.empty()) return;
    const GMODjournal_choice answer;
    const OMobj_id tools = xform_tools();
    if (OMis_null_obj(tools)) return;
    const kt::om::Params m(sub(tools, save ? "save" : "load"));
    m.set("go", 0);
    m.set("filename", name);
    m.set("go", 1);
}

// The labels follow the isolines of the first isoline method of the view that is switched on
// (else the first there is) → false, told to the user, when the view has none.
bool label_isolines(OMobj_id tools) {
    const OMobj_id viewer = OMret_obj_parent(tools);
    std::vector<OMobj_id> objs;
    OMget_array_vals(sub(viewer, "method_objs"), &objs);
    OMobj_id chosen = OMnull_obj;
    for (const OMobj_id o : objs) {
        const OMobj_id method = OMret_obj_parent(o);
        const char* name = OMis_null_obj(method) ? nullptr : OMret_obj_name(method);
        if (!name || std::string(name).find("Isoline") == std::string::npos ||
            OMis_null_obj(sub(method, "lines")) || OMis_null_obj(sub(method, "Params.levels")))
            continue;
        if (OMis_null_obj(chosen)) chosen = method;
        if (kt::om::Params(method).get<int>("do", 0) == 1) {
            chosen = method;
            break;
        }
    }
    if (OMis_null_obj(chosen)) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova",
                    "The view shows no isolines: the data have no isoline method.");
        return false;
    }
    OMset_obj_ref(sub(tools, "isolabel.in_fld"), sub(chosen, "lines.out"), 0);
    return true;
}

bool run_xform_command(const std::string& name) {
    if (name == "SaveXform" || name == "LoadXform") {
        xform_file(name == "SaveXform");
    } else if (name == "IsoLabels") {
        const OMobj_id tools = xform_tools();
        if (!OMis_null_obj(tools) && label_isolines(tools))
            kt::om::Params(tools).set("show_labels", 1);
    } else if (name == "XformEditor" || name == "XformAxes") {
        const OMobj_id tools = xform_tools();
        if (!OMis_null_obj(tools))
            kt::om::Params(tools).set(name == "XformEditor" ? "show_editor" : "show_axes", 1);
    } else {
        return false;
    }
    return true;
}

void run_command(const std::string& name) {
    if (run_xform_command(name)) return;
    if (name == "OpenData" || name == "AddData") {
        const bool add = name == "AddData";
        const auto filters = KTcontroller_data_filters();
        const std::string file = choose_file("DataDialog", add ? "Add data" : "Open data", false,
                                             start_folder("read_data_dir"), &filters);
        const GMODjournal_choice answer;
        if (!file.empty()) open_data(file, add);
    } else if (name == "OpenAppl") {
        const std::string file =
            choose_file("ApplDialog", "Open application", false, start_folder("read_appl_dir"));
        const GMODjournal_choice answer;
        if (!file.empty()) open_application(file);
    } else if (name == "SaveAppl") {
        save_application();
    } else if (name == "SaveViz" || name == "LoadViz") {
        visualisation_parameters(name == "SaveViz");
    } else if (name == "SaveImage" || name == "SavePS" || name == "SaveVRML") {
        // The setting is where saving starts; a folder the dialog already has (chosen by the
        // user or set by a script) stays.
        const OMobj_id d = ctl_sub("UI.SaveDialog");
        const bool has_folder =
            !OMis_null_obj(d) &&
            !kt::om::Params(d).get_string("current_directory").value_or("").empty();
        if (const std::string folder = has_folder ? std::string() : start_folder("write_data_dir");
            !folder.empty() && !OMis_null_obj(d)) {
            OMpush_ctx(d, 4, 0, 0);
            kt::om::Params(d).set("current_directory", folder);
            OMpop_ctx(d);
        }
        KTsave_view_from_menu(ctl_sub("UI.SaveDialog"),
                              name == "SaveImage" ? 1 : name == "SavePS" ? 2 : 3);
    } else if (name == "DeleteData") {
        delete_data();
    } else if (name == "Exit") {
        if (KTquit_check()) EVquit(0);
    } else if (name == "ResetCamera") {
        viewer_command("reset_view");
    } else if (name == "FitData") {
        viewer_command("fit_view");
    } else if (name == "SceneObjects") {
        kt::om::Params(OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.SceneObjects", 0))
            .set("visible", 1);
    } else if (name == "About") {
        kt::os::ask(kt::os::DialogButtons::Ok, "About Keltrova", KTcontroller_about_text());
    } else if (name.rfind("Recent", 0) == 0) {
        const int i = std::atoi(name.c_str() + 6);
        const std::string file = kt::om::Params(ctl_sub("Control.ControlRecentFileList"))
                                     .get_string("MRU", i)
                                     .value_or("");
        const GMODjournal_choice answer;
        if (!file.empty()) open_any(file);
    } else if (name.rfind("Doc", 0) == 0) {
        open_document(std::atoi(name.c_str() + 3));
    }
}

// ---- the error relay ----

// The module values whose codes the error display shows, below "Params".
struct ErrorSource {
    const char* module;
    const char* value;
};
const ErrorSource kErrorSources[] = {{"data", "err_no"},
                                     {"save_appl", "err_no"},
                                     {"load_appl", "err_no"},
                                     {"vizparam_save", "error_code"},
                                     {"vizparam_load", "error_code"}};

// ---- the journal: File > Record journal..., Stop recording the journal, Play journal... ----
//
// The items sit in a group of their own under the menu group and join the File menu before its
// last separator. They drive the journal object under the root ("Root.Journal", the one that
// "-journal FILE" makes): recording writes every change of the session into the file chosen,
// playback reads a recorded file back into this session.

const Command kJournalCommands[] = {
    {"RecordJournal", "Record &journal...", nullptr, nullptr,
     "Record the session from now on as a journal file"},
    {"StopJournal", "S&top recording the journal", nullptr, nullptr,
     "Close the journal file being recorded"},
    {"PlayJournal", "Pla&y journal...", nullptr, nullptr,
     "Play a recorded journal back into this session"},
};

int KTjournal_menu(OMobj_id obj, int mask, int seq);

std::string journal_menu_text() {
    std::string t = "group JournalMenuItems {\n";
    for (const Command& c : kJournalCommands) {
        std::string item = command_text(c);
        if (std::string(c.name) == "StopJournal")
            item.insert(item.size() - 4,
                        " active = " + std::to_string(GMODjournal_is_recording()) + ";");
        t += item;
    }
    t += "UI.UImenuSeparator sep;\nomethod+notify_val run(";
    for (size_t i = 0; i < std::size(kJournalCommands); ++i)
        t += std::string(i ? ", ." : ".") + kJournalCommands[i].name + ".do";
    return t + ") = \"KTjournal_menu\";\n};\n";
}

// A value set anew: a value that starts work when it changes starts it again when asked twice.
void set_anew(OMobj_id obj, const char* name, int value) {
    const kt::om::Params p(obj);
    p.set(name, 0);
    p.set(name, value);
}

void show_journal_state() {
    const OMobj_id item = ctl_sub("UI.Menu.JournalMenuItems.StopJournal");
    if (OMis_null_obj(item)) return;
    const kt::om::Params p(item);
    const int active = GMODjournal_is_recording();
    if (p.get<int>("active", 1) != active) p.set("active", active);
}

void add_journal_menu(OMobj_id ui) {
    OMobj_id menu = sub(ui, "Menu");
    if (OMis_null_obj(menu) || !exists(menu, "File.cmdList") ||
        OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "GMOD.journal", 0)))
        return;
    OMadd_named_func(KTjournal_menu, "KTjournal_menu");
    GMODjournal_watch_recording(&show_journal_state);
    parse_in(menu, journal_menu_text());
    if (!exists(menu, "JournalMenuItems.run")) return;
    // Their files are chosen in a dialog and their values live outside the application: a
    // journal keeps nothing of them.
    for (const char* item : {"RecordJournal", "PlayJournal"})
        GMODjournal_asks_user(sub(menu, (std::string("JournalMenuItems.") + item + ".do").c_str()));
    // Stop can be chosen only while the journal records: it starts as the journal is now
    // (journal_menu_text), and follows each start and stop.
    // Before the separator that stands above Exit.
    int n = 0;
    OMget_array_size(sub(menu, "File.cmdList"), &n);
    const int at = std::max(0, n - 2);
    std::string links;
    int k = 0;
    for (const char* item : {"sep", "RecordJournal", "StopJournal", "PlayJournal"})
        links += "$insert_link File.cmdList " + std::to_string(at + k++) + " JournalMenuItems." +
                 item + "\n";
    parse_in(menu, links);
}

int KTjournal_menu(OMobj_id obj, int mask, int) {
    if (mask & OM_EVENT_INST) return 1;
    for (const Command& c : kJournalCommands) {
        const kt::om::Params command = values(obj, c.name);
        if (command.get<int>("do", 0) != 1) continue;
        OMpush_ctx(obj, 4, 0, 0);
        command.set("do", 0);
        OMpop_ctx(obj);
        const std::string name = c.name;
        if (name == "StopJournal") {
            const OMobj_id j = GMODjournal_object(0);
            if (!OMis_null_obj(j)) set_anew(j, "stop", 1);
            continue;
        }
        const bool record = name == "RecordJournal";
        const std::string file =
            choose_file("ApplDialog", record ? "Record journal" : "Play journal", record);
        if (file.empty()) continue;
        const OMobj_id j = GMODjournal_object(1);
        if (OMis_null_obj(j)) continue;
        const kt::om::Params p(j);
        p.set(record ? "record_filename" : "playback_filename", file);
        set_anew(j, record ? "start_recording" : "playback", 1);
    }
    return 1;
}

}  // namespace kt_controller_ui

using namespace kt_controller_ui;

// ---- creation ----

void KTcreate_controller_ui(bool windows) {
    OMobj_id ui = ctl_sub("UI");
    OMobj_id params = ctl_sub("Params");
    if (OMis_null_obj(ui) || OMis_null_obj(params)) return;
    // A run whose definitions lack the widget layer's types has no window parts to add.
    for (const char* type : {"UI.UIcmdList", "UI.UIcmd", "UIpanel", "Keltrova.KTUIfileDialog",
                             "Keltrova.KTmime"})
        if (OMis_null_obj(OMfind_str_subobj(OMtempl_obj, type, 0))) return;

    // The menu bar first: the panels share what it leaves of the client area.
    parse_in(ui, "UI.UIcmdList MethodsMenu { label = \"&Methods\"; };\n" +
                     menu_text(KTcontroller_help_documents(),
                               exists(OMinst_obj,
                                      "Keltrovacontroller.Control.ControlRecentFileList.MRU")));
    // The Multi-view menu, a block of its own (src/app/multiview_menu.cpp).
    KTmultiview_add_menu(ui);
    add_journal_menu(ui);
    mark_asking(sub(ui, "Menu"));
    if (windows) rebuild_menu_bar();
    KTcontroller_recent(ctl_sub("UI.Menu"), 0, 0);

    const kt::om::Params shell = values(ui, "shell");
    const kt::om::Params bar = values(ui, "MethodBar");
    const kt::om::Params control_panel = values(ui, "ControlPanel");
    const int client_w = shell.get<int>("clientWidth", 800);
    const int client_h = shell.get<int>("clientHeight", 600);
    const int left_w = control_panel.get<int>("width", 230);
    const int bar_h = bar.get<int>("height", 150);
    const bool bar_shown = bar.get<int>("visible", 1) != 0;
    const bool panel_shown = control_panel.get<int>("visible", 1) != 0;
    // The panels come with the shell: without windows the viewer draws off screen at its own
    // size, and the method modules' controls have no window to go in.
    if (windows) {
        parse_in(ui, panel_text(client_w, client_h, left_w, bar_h, bar_shown, panel_shown));
        // A taller window gives the method bar more rows.
        parse_in(ui, "omethod+notify_val+nosave arrange_methods(.shell.clientHeight) = "
                     "\"KTmethod_arrange\";\n");
    }

    // An application file named for loading (command line, File menu, recent files) goes to
    // the loader; one named before this method existed is loaded now.
    if (exists(params, "load_appl.trigger")) {
        parse_in(params, "omethod+notify_val+nosave load_file(.params.load_appl_file) = "
                         "\"KTcontroller_load_appl\";\n");
        if (!values(params, "params").get_string("load_appl_file").value_or("").empty())
            KTcontroller_load_appl(params, 0, 0);
    }

    // The modules' codes reach the error display through one method watching all of them.
    if (exists(params, "error.error_code")) {
        std::string watched;
        for (const ErrorSource& s : kErrorSources) {
            const std::string path = std::string(s.module) + "." + s.value;
            if (exists(params, path.c_str())) watched += (watched.empty() ? "." : ", .") + path;
        }
        if (!watched.empty())
            parse_in(params, "omethod+notify_val+nosave relay_errors(" + watched +
                                 ") = \"KTcontroller_error_relay\";\n");
    }
}

void KTcontroller_drop_panels() {
    OMobj_id ui = ctl_sub("UI");
    for (const char* part : {"MethodBar.panel", "ControlPanel.panel", "ViewArea.panel"}) {
        OMobj_id panel = sub(ui, part);
        if (!OMis_null_obj(panel)) OMuser_destroy_obj(panel);
    }
}

// ---- methods ----

int KTcontroller_menu(OMobj_id obj, int mask, int seq) {
    if (mask & OM_EVENT_INST) return 1;
    std::vector<std::string> chosen;
    std::vector<std::string> names;
    for (const Command& c : kFileCommands) names.emplace_back(c.name);
    for (const Command& c : kViewCommands) names.emplace_back(c.name);
    for (const Command& c : kXformCommands) names.emplace_back(c.name);
    for (int i = 0; i < kRecentSlots; ++i) names.push_back("Recent" + std::to_string(i));
    names.emplace_back("About");
    for (size_t i = 0; i < KTcontroller_help_documents().size(); ++i)
        names.push_back("Doc" + std::to_string(i));
    for (const std::string& n : names) {
        const kt::om::Params command = values(obj, n.c_str());
        if (command.get<int>("do", 0) != 1) continue;
        OMpush_ctx(obj, 4, 0, 0);
        command.set("do", 0);
        OMpop_ctx(obj);
        chosen.push_back(n);
    }
    // The renderer's radio items: the one just set is the choice.
    const char* const renderers[] = {"RenderSoftware", "RenderOpenGL"};
    for (int i = 0; i < 2; ++i) {
        const kt::om::Params item = values(obj, renderers[i]);
        if (item.changed("set", seq) && item.get<int>("set", 0) == 1) choose_renderer(i);
    }
    for (const std::string& n : chosen) run_command(n);
    return 1;
}

int KTcontroller_recent(OMobj_id obj, int, int) {
    if (OMis_null_obj(obj)) return 1;
    const kt::om::Params recent(ctl_sub("Control.ControlRecentFileList"));
    const int n = static_cast<int>(recent.array_size("MRU"));
    bool changed = false;
    int shown = 0;
    for (int i = 0; i < kRecentSlots; ++i) {
        const kt::om::Params item = values(obj, ("Recent" + std::to_string(i)).c_str());
        const std::string file = i < n ? recent.get_string("MRU", i).value_or("") : "";
        const std::string label = file.empty() ? "" : "&" + std::to_string(i + 1) + " " + file;
        const int visible = file.empty() ? 0 : 1;
        shown += visible;
        if (item.get<int>("visible", 0) != visible ||
            item.get_string("label").value_or("") != label) {
            changed = true;
            item.set("visible", visible);
            item.set("label", label);
        }
    }
    const kt::om::Params none = values(obj, "RecentNone");
    if (none.get<int>("visible", 1) != (shown ? 0 : 1)) {
        changed = true;
        none.set("visible", shown ? 0 : 1);
    }
    if (changed) rebuild_menu_bar();
    return 1;
}

int KTcontroller_load_appl(OMobj_id obj, int mask, int seq) {
    const kt::om::Params load = values(obj, "load_appl");
    const std::string name = values(obj, "params").get_string("load_appl_file").value_or("");
    if (OMis_null_obj(load.id()) || name.empty()) return 1;
    load.set("filename", name);
    bump(load, "trigger");
    return 1;
}

int KTcontroller_error_relay(OMobj_id obj, int mask, int seq) {
    if (mask & OM_EVENT_INST) return 1;
    const kt::om::Params display = values(obj, "error");
    if (OMis_null_obj(display.find("error_code"))) return 1;
    for (const ErrorSource& s : kErrorSources) {
        const kt::om::Params module = values(obj, s.module);
        if (!module.changed(s.value, seq)) continue;
        const int v = module.get<int>(s.value, 0);
        if (v != 0) display.set("error_code", v);
    }
    return 1;
}

namespace {

// The viewer's list of method objects of the application that reads the method's data set: the
// top object above the field the method takes (the application object "Keltrova" when the
// field is not there yet).
OMobj_id method_viewer_list(OMobj_id method) {
    OMobj_id field = OMnull_obj;
    if (OMget_obj_val(sub(method, "fld_in"), &field) == 1 && !OMis_null_obj(field)) {
        OMobj_id top = field, parent = OMnull_obj;
        while (OMget_obj_parent(top, &parent) == 1 && !OMis_null_obj(parent) &&
               !(parent == OMinst_obj))
            top = parent;
        if (parent == OMinst_obj) {
            OMobj_id list = OMfind_str_subobj(top, "KTviewer.method_objs", 0);
            if (!OMis_null_obj(list)) return list;
        }
    }
    return OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.method_objs", 0);
}

// How many times the list refers to the member.
size_t references(OMobj_id list, OMobj_id member) {
    std::vector<OMobj_id> items;
    OMget_array_vals(list, &items);
    return static_cast<size_t>(std::count(items.begin(), items.end(), member));
}

// Whether the method can draw its data set: one that needs what the data lacks (a vector
// among the node data) is not offered, as choosing it could only say so.
bool method_can_run(OMobj_id method) {
    const kt::om::Params p(method);
    if (p.get_string("needs").value_or("").empty()) return true;
    return p.get<int>("has_needed", 1) != 0;
}

// A method module's graphics object joins (or leaves) the viewer's list and its menu item the
// Methods menu; a part that is missing (no viewer yet, no menu) is passed over. A saved session
// brings the viewer's list back with its members, whose modules then join again: a member is
// listed once, or a transparent object would be drawn over itself. A method its data cannot do
// stays out of the menu (and so out of the method bar).
void method_membership(OMobj_id obj, bool join) {
    const auto change = [join](OMobj_id list, OMobj_id member) {
        if (OMis_null_obj(list) || OMis_null_obj(member)) return false;
        if (!join) {
            OMdel_obj_ref(list, member, 0);
            return true;
        }
        const size_t n = references(list, member);
        if (n == 0) OMadd_obj_ref(list, member, 0);
        // A file saved while a member stood twice in the list brings both back.
        for (size_t extra = n; extra > 1; --extra) OMdel_obj_ref(list, member, 0);
        return n != 1;
    };
    change(method_viewer_list(obj), sub(obj, "obj"));
    const OMobj_id menu = ctl_sub("UI.MethodsMenu.cmdList");
    const OMobj_id item = sub(obj, "menu_item");
    bool changed = false;
    if (join && method_can_run(obj)) {
        changed = change(menu, item);
    } else if (!OMis_null_obj(menu) && !OMis_null_obj(item) && references(menu, item) > 0) {
        OMdel_obj_ref(menu, item, 0);
        changed = true;
    }
    if (changed) rebuild_menu_bar();
}

// ---- the method bar and the control panel ----

// The method modules of every data set, in the order they were made: the data set's macro
// under the controller holds them, each with its switch, its Methods-menu item and its frame.
std::vector<OMobj_id> method_modules() {
    std::vector<OMobj_id> out;
    const OMobj_id ctl = controller();
    int n = 0;
    if (OMis_null_obj(ctl) || OMget_num_subobjs(ctl, &n) != 1) return out;
    for (int i = 0; i < n; ++i) {
        OMobj_id group = OMnull_obj;
        int m = 0;
        if (OMget_array_subobj(ctl, i, &group, 0) != 1 || OMis_null_obj(group) ||
            OMget_num_subobjs(group, &m) != 1)
            continue;
        for (int j = 0; j < m; ++j) {
            OMobj_id method = OMnull_obj;
            if (OMget_array_subobj(group, j, &method, 0) != 1 || OMis_null_obj(method)) continue;
            if (exists(method, "do") && exists(method, "menu_item") && exists(method, "panel"))
                out.push_back(method);
        }
    }
    return out;
}

// The frames the user switched on, the latest first.
std::vector<OMobj_id>& switched_on_order() {
    static std::vector<OMobj_id> order;
    return order;
}

// Writes an int of a window's object only when it changes: each write moves the window.
void place(OMobj_id window, const char* name, int value) {
    const kt::om::Params p(window);
    if (OMis_null_obj(p.find(name)) || p.get<int>(name) == std::optional<int>(value)) return;
    OMpush_ctx(window, 4, 0, 0);
    p.set(name, value);
    OMpop_ctx(window);
}

// How far down a frame's controls reach: the lowest edge of the method's windows that stand
// in it.
int frame_content_bottom(OMobj_id method, OMobj_id frame) {
    int bottom = 0, n = 0;
    if (OMget_num_subobjs(method, &n) != 1) return bottom;
    for (int i = 0; i < n; ++i) {
        OMobj_id child = OMnull_obj, parent = OMnull_obj;
        if (OMget_array_subobj(method, i, &child, 0) != 1 || OMis_null_obj(child)) continue;
        const OMobj_id link = sub(child, "parent");
        if (OMis_null_obj(link) || OMget_obj_val(link, &parent) != 1 || !(parent == frame))
            continue;
        const kt::om::Params c(child);
        if (c.get<int>("visible", 1) == 0) continue;
        bottom = std::max(bottom, c.get<int>("y", 0) + c.get<int>("height", 0));
    }
    return bottom;
}

// The method bar lists the methods the Methods menu offers, one full-width row each, and is
// as tall as they need, up to two fifths of the window or its own set height, the more;
// the control panel below it stacks the frames of the methods that are on, the one switched
// on last at the top, each as tall as its controls, without gaps.
// The widget that takes the keyboard focus for a control: itself or its first child that does.
QWidget* tab_stop(QWidget* w) {
    if (!w) return nullptr;
    if (w->focusPolicy() & Qt::TabFocus) return w;
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) return child;
    return nullptr;
}

void arrange_method_panels(OMobj_id switched, OMobj_id leaving = OMnull_obj) {
    // Where the windows go is the program's own doing, not the user's: no journal keeps it.
    const GMODjournal_window_report report;
    std::vector<OMobj_id> methods = method_modules();
    methods.erase(std::remove(methods.begin(), methods.end(), leaving), methods.end());
    std::vector<OMobj_id>& order = switched_on_order();
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](OMobj_id o) {
                                   return std::find(methods.begin(), methods.end(), o) ==
                                          methods.end();
                               }),
                order.end());
    if (!OMis_null_obj(switched) && kt::om::Params(switched).get<int>("do", 0) == 1) {
        order.erase(std::remove(order.begin(), order.end(), switched), order.end());
        order.insert(order.begin(), switched);
    }

    const OMobj_id ui = ctl_sub("UI");
    const OMobj_id menu = sub(ui, "MethodsMenu.cmdList");
    const OMobj_id bar = sub(ui, "MethodBar.panel");
    const int bar_w = values(ui, "MethodBar.panel").get<int>("width", 262);
    int rows = 0;
    QWidget* tab_before = nullptr;
    for (OMobj_id m : methods) {
        OMobj_id toggle = sub(m, "bar_toggle");
        if (OMis_null_obj(toggle)) toggle = sub(m, "toggle");
        if (OMis_null_obj(toggle)) continue;
        const bool offered = OMis_null_obj(menu) || references(menu, sub(m, "menu_item")) > 0;
        place(toggle, "visible", offered ? 1 : 0);
        if (!offered) continue;
        // The bar's scroll bar may take its right edge.
        place(toggle, "x", 2);
        place(toggle, "y", 2 + 24 * rows);
        place(toggle, "width", std::max(40, bar_w - 22));
        ++rows;
        // Tab walks the rows as they stand, whatever order their toggles were made in.
        UIwindow* const handle = UIgetCxxHandle(toggle);
        if (QWidget* focusable = tab_stop(handle ? handle->widget() : nullptr)) {
            if (tab_before) QWidget::setTabOrder(tab_before, focusable);
            tab_before = focusable;
        }
    }

    // Data open without a method to offer: the bar says so, and what can be done instead.
    const OMobj_id note = sub(ui, "MethodBar.no_methods");
    const bool note_shown =
        rows == 0 && kt::om::Params(ctl_sub("Params.data")).array_size("list") > 0;
    place(note, "width", std::max(40, bar_w - 12));
    place(note, "visible", note_shown ? 1 : 0);

    const OMobj_id panel = sub(ui, "ControlPanel.panel");
    const kt::om::Params shell = values(ui, "shell");
    const kt::om::Params bar_values = values(ui, "MethodBar");
    if (!OMis_null_obj(bar) && !OMis_null_obj(panel) && !OMis_null_obj(shell.id()) &&
        bar_values.get<int>("visible", 1) != 0) {
        const int client_h = shell.get<int>("clientHeight", 0);
        if (client_h > 0) {
            const int most = std::max(bar_values.get<int>("height", 150), client_h * 2 / 5);
            const int wanted = note_shown ? kNoMethodsHeight + 8 : 4 + 24 * rows;
            const int bar_h = std::clamp(wanted, 30, std::max(30, most));
            place(bar, "height", bar_h);
            place(panel, "y", bar_h);
            place(panel, "height", std::max(1, client_h - bar_h));
        }
    }

    std::vector<OMobj_id> shown;
    for (OMobj_id m : order)
        if (kt::om::Params(m).get<int>("do", 0) == 1) shown.push_back(m);
    for (OMobj_id m : methods)
        if (kt::om::Params(m).get<int>("do", 0) == 1 &&
            std::find(shown.begin(), shown.end(), m) == shown.end())
            shown.push_back(m);
    int y = 0;
    for (OMobj_id m : shown) {
        const OMobj_id frame = sub(m, "panel");
        const int h = std::max(30, frame_content_bottom(m, frame) + 6);
        place(frame, "y", y);
        place(frame, "height", h);
        y += h + 2;
    }
    // The frame switched on comes into sight: the panel shows its top.
    if (!OMis_null_obj(switched) && kt::om::Params(switched).get<int>("do", 0) == 1) {
        if (auto* p = dynamic_cast<UIpanel*>(UIgetCxxHandle(panel)); p && p->vbar)
            p->vbar->setValue(0);
    }
}

}  // namespace

int KTmethod_arrange(OMobj_id obj, int mask, int) {
    if (mask & OM_EVENT_INST) return 1;
    // The controller's own watch on the window's height passes no method.
    const bool method = exists(obj, "menu_item");
    // What the data has may be known only now: the method is offered or withdrawn.
    if (method) method_membership(obj, true);
    arrange_method_panels(method ? obj : OMnull_obj);
    return 1;
}

void KTmethod_bar_follow_data() {
    arrange_method_panels(OMnull_obj);
}

int KTmethod_attach(OMobj_id obj, int, int) {
    method_membership(obj, true);
    arrange_method_panels(OMnull_obj);
    return 1;
}

int KTmethod_detach(OMobj_id obj, int, int) {
    method_membership(obj, false);
    arrange_method_panels(OMnull_obj, obj);
    return 1;
}

int KTmethod_check_needs(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get<int>("do", 0) != 1) return 1;
    const std::string needs = p.get_string("needs").value_or("");
    // A value the data cannot give (no node data at all) counts as lacking it.
    if (needs.empty() || p.get<int>("has_needed", 0) == 1) return 1;
    std::string label = p.get_string("label").value_or("");
    if (label.empty()) label = OMret_obj_name(obj);
    const OMobj_id data_set = OMret_obj_parent(obj);
    const char* name = OMis_null_obj(data_set) ? nullptr : OMret_obj_name(data_set);
    ERRverror("", ERR_ERROR, "%s: the data set %s has no %s data", label.c_str(),
              name ? name : "?", needs.c_str());
    p.set("do", 0);
    return 1;
}

// ---- help ----

std::vector<std::string> KTcontroller_help_documents() {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path folder = fs::path(install_folder()) / "docs";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".md")
            out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        const bool ra = a == "README.md", rb = b == "README.md";
        return ra != rb ? ra : a < b;
    });
    return out;
}

std::vector<std::pair<std::string, std::string>> KTcontroller_data_filters() {
    // Every kind the readers take in one filter first, so that no file the program opens is
    // hidden until "All files" is chosen; then each kind on its own.
    std::vector<std::pair<std::string, std::string>> out;
    std::string every;
    for (const auto& [name, suffixes] : KTdb_reader_file_kinds()) {
        std::string patterns;
        for (const std::string& s : suffixes) patterns += (patterns.empty() ? "*." : ";*.") + s;
        every += (every.empty() ? "" : ";") + patterns;
        out.emplace_back(name, patterns);
    }
    out.insert(out.begin(), {"Data files", every});
    out.emplace_back("All files", "*.*");
    return out;
}

bool KTcontroller_save_application() {
    return kt_controller_ui::save_application(true);
}

std::string KTcontroller_about_text() {
    return std::string("Keltrova ") + KT_VERSION_TEXT +
           "\nVisualisation of scientific and engineering data.\n\nStart it with a data or "
           "application file: keltrova FILE";
}
