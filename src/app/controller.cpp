// The controller object and the start-up values it gets from the command line.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/file/file.h"
#include "platform/om/om.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/fe/fe_receive_ctrl.h"
#include "src/app/app_internal.h"
#include "src/app/keltrova_app.h"
#include "src/ui/ui_startup.h"

namespace {

constexpr const char* kCreate = "Keltrova.Keltrovacontroller Keltrovacontroller;";

// A slave's controller starts with its method bar hidden and its control panel off.
constexpr const char* kCreateSlave =
    "Keltrova.Keltrovacontroller Keltrovacontroller{\n"
    "   UI{\n"
    "     MethodBar{\n"
    "         visible=>0;\n"
    "     };\n"
    "   };\n"
    "   Params{\n"
    "     params{\n"
    "         kt_slave=1;\n"
    "         vis_CtlPanel=0;\n"
    "     };\n"
    "   };\n"
    "};\n";

OMobj_id controller() {
    return OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
}

// The file a start-up option names. The command line stores application and script files with
// one blank behind the name, and a file that does not exist as a single blank.
std::string file_name(const std::string& stored, bool trailing_blank) {
    if (trailing_blank && !stored.empty() && stored.back() == ' ')
        return stored.substr(0, stored.size() - 1);
    return stored == " " ? std::string() : stored;
}

// Sets "Params.params.<value>" of the controller to a file name. The name goes in as a quoted V
// string, so that no character of it can end the text and add statements of its own.
void set_file_value(OMobj_id ctl, const char* value, const std::string& name) {
    OMpush_ctx(ctl, 1, 0, 0);
    const std::string text =
        std::string("Params.params.") + value + "=" + OMquote_string(name.c_str()) + ";";
    OMparse_buffer(ctl, text.c_str(), 0);
    OMpop_ctx(ctl);
}

// Start-up boxes waiting for the loop: asked at once, one would open before the main window
// shows, with nothing to open over (at the screen's corner, under a window manager).
std::vector<std::unique_ptr<kt::os::DialogRequest>>& waiting_boxes() {
    static std::vector<std::unique_ptr<kt::os::DialogRequest>> boxes;
    return boxes;
}

void ask_when_shown(void* arg) {
    EVdel_select(EV_TIMER, 0, &ask_when_shown, nullptr, arg, 1);
    auto& boxes = waiting_boxes();
    const auto it = std::find_if(boxes.begin(), boxes.end(),
                                 [arg](const auto& b) { return b.get() == arg; });
    if (it == boxes.end()) return;
    std::unique_ptr<kt::os::DialogRequest> box = std::move(*it);
    boxes.erase(it);
    kt::os::ask(*box);
}

// A box of the start: with windows, over the main window once that shows.
void start_box(kt::os::DialogIcon icon, const char* caption, const std::string& text) {
    auto box = std::make_unique<kt::os::DialogRequest>();
    box->icon = icon;
    box->caption = caption;
    box->text = text;
    if (UIwindows_available()) {
        EVadd_select(EV_TIMER, 0, &ask_when_shown, nullptr, box.get(), 1);
        waiting_boxes().push_back(std::move(box));
    } else {
        kt::os::ask(*box);
    }
}

// A file named on the command line that is not there. On a display an error box says so (the
// program goes on, so nothing about it is fatal); without one a line on standard error does,
// and the run ends with a failure status.
void report_missing(const char* kind, const std::string& stored, const std::string& given) {
    const std::string name = given.empty() ? std::string(kt_app::trim_trailing_blanks(stored)) : given;
    const std::string text = std::string("cannot open ") + kind + " file: " + name;
    if (kt::os::hasMessageWindow()) {
        start_box(kt::os::DialogIcon::Error, "Error", text);
    } else {
        ERRverror("", ERR_ERROR, "%s", text.c_str());
    }
}

}  // namespace

void KTtell_start_boxes() {
    // A run that ends before its loop ever ran (a text that quits) still tells what its start
    // met, now that the main window is there.
    auto& boxes = waiting_boxes();
    while (!boxes.empty()) {
        std::unique_ptr<kt::os::DialogRequest> box = std::move(boxes.front());
        boxes.erase(boxes.begin());
        EVdel_select(EV_TIMER, 0, &ask_when_shown, nullptr, box.get(), 1);
        kt::os::ask(*box);
    }
}

void KTcreate_controller(CKeltrovaApp& app) {
    OMpush_ctx(OMinst_obj, 4, 0, 8);
    OMparse_buffer(OMinst_obj, app.m_ktSlave == 1 ? kCreateSlave : kCreate, 0);
    OMpop_ctx(OMinst_obj);
    OMobj_id ctl = controller();
    if (OMis_null_obj(ctl)) {
        ERRverror("KTcreate_controller", ERR_ERROR,
                  "the controller \"Keltrovacontroller\" could not be created: its object "
                  "definition \"Keltrova.Keltrovacontroller\" is missing or failed");
        return;
    }

    if (!app.m_applFile.empty()) {
        const std::string name = file_name(app.m_applFile, true);
        if (FILEexists(name.c_str(), 1)) {
            set_file_value(ctl, "load_appl_file", name);
        } else {
            report_missing("Application", app.m_applFile, app.m_applFileMissing);
        }
    }

    OMpush_ctx(ctl, 4, 0, 8);
    OMparse_buffer(
        ctl,
        app.m_feHpc == 1 ? "Params.params.fe_hpc+nosave=1;\n" : "Params.params.fe_hpc+nosave=0;\n",
        0);
    OMparse_buffer(ctl,
                   app.m_feSocket == 1 ? "Params.params.fe_socket+nosave=1;\n"
                                       : "Params.params.fe_socket+nosave=0;\n",
                   0);
    // The front-end mode: the front end's network is made beside the controller.
    if (app.m_feSocket == 1) FEKTstart_front_end();
    if (app.m_scriptFlag == 1) {
        OMparse_buffer(ctl, "Params.params.startup_script+nosave=1;\n", 0);
        const std::string text = "Params.params.startup_script_file+nosave = " +
                                 OMquote_string(file_name(app.m_scriptFile, true).c_str()) + ";\n";
        OMparse_buffer(ctl, text.c_str(), 0);
        OMparse_buffer(ctl, "Params.params.ScriptWin+nosave = 1;\n", 0);
    } else {
        OMparse_buffer(ctl, "Params.params.startup_script+nosave=0;\n", 0);
    }
    OMparse_buffer(ctl,
                   app.m_ktSlave == 1 ? "Params.params.vis_CtlPanel+nosave=0;\n"
                                      : "Params.params.vis_CtlPanel+nosave=1;\n",
                   0);
    OMpop_ctx(ctl);
}

void KTset_read_data_file(CKeltrovaApp& app) {
    OMobj_id ctl = controller();
    for (const std::string& unused : app.m_applFilesUnused) {
        const std::string text =
            "only one application file is opened at a time: " + unused + " is not";
        if (kt::os::hasMessageWindow()) {
            start_box(kt::os::DialogIcon::Information, "Keltrova", text);
        } else {
            ERRverror("", ERR_WARNING, "%s", text.c_str());
        }
    }
    if (app.m_dataFiles.empty() && !app.m_dataFile.empty()) {
        // Set by a caller of its own: the one file.
        const std::string name = file_name(app.m_dataFile, false);
        app.m_dataFiles.push_back({FILEexists(name.c_str(), 1) ? name : std::string(),
                                   app.m_dataFileMissing});
    }
    // Every data file named, in order: the first one there replaces the session, the others
    // are added to it; each one that is not there is said.
    bool first = true;
    for (const CKeltrovaApp::NamedFile& f : app.m_dataFiles) {
        if (f.path.empty() || !FILEexists(f.path.c_str(), 1)) {
            report_missing("data", f.path.empty() ? " " : f.path, f.given);
            continue;
        }
        if (OMis_null_obj(ctl)) return;
        if (!first) {
            // The network of the files before it is built first, then this one joins it.
            OMrun_pending_notifies();
            OMpush_ctx(ctl, 1, 0, 0);
            OMparse_buffer(ctl, "Params.data.case = 3;", 0);
            OMpop_ctx(ctl);
        }
        set_file_value(ctl, "read_data_file", f.path);
        first = false;
    }
}

void KTrun_vcom_text(CKeltrovaApp& app) {
    if (app.m_vcomText.empty()) return;
    if (std::getenv("KT_DEBUG")) kt_app::message_box(app.m_vcomText, app.m_vcomText);
    OMparse_buffer(OMinst_obj, app.m_vcomText.c_str(), 0);
}
