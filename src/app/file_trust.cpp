/*
 * Tells the V reader which templates, functions and values act outside the object tree, and builds
 * the policies that limit what each kind of opened file may do. Registration hands over the hazard
 * table and the question put to the user. Each policy carries a reach callback that takes an
 * object's id and answers whether the file may touch it. The callbacks look up their instances on
 * every call, so they judge by the tree as it stands then, using helpers that climb the parent
 * links.
 */
#include "src/app/file_trust.h"

#include <iterator>

#include "platform/os/dialog_service.h"

namespace {

constexpr const char* kStarts = "starts a program";
constexpr const char* kLibrary = "loads a library";
constexpr const char* kWrites = "writes a file";
constexpr const char* kReadsV = "reads V text from another file";
constexpr const char* kChooses = "chooses a program that reads the data";

// The templates whose objects do one of those things as soon as they are made or given a value.
const OMtrust_hazard kHazards[] = {
    // Programs started.
    {"KTcontrol_process", kStarts},
    {"KTexport", kStarts},
    {"KTviewer_defaults_edit", kStarts},
    {"KTanimFileSelector", kStarts},
    {"AnimSaveImages", kStarts},
    {"KTmultiView", kStarts},
    {"KTremoteVCommand", kStarts},
    {"KTmultiViewAutoSend", kStarts},
    {"KTDDEApp", kStarts},
    {"KTmime", kStarts},
    {"KTprePrint", kStarts},
    {"UIprintDialog", kStarts},
    {"FEKTforce_exit", kStarts},
    {"FEKTexit_delete_modules", kStarts},
    {"FEKTexit_delete_reader", kStarts},
    // Libraries loaded.
    {"KTplugin_filter", kLibrary},
    {"KTload_plugin", kLibrary},
    // Files written.
    {"KTwriter_templ", kWrites},
    {"KTWriteField", kWrites},
    {"DVprint_field", kWrites},
    {"KTwrite_csv_stream", kWrites},
    {"KTwrite_csv_arline", kWrites},
    {"KTmulti_field_writer", kWrites},
    {"KTSeqNumberFileSave", kWrites},
    {"KTSeqNumberFileCtrl", kWrites},
    {"KTMultipleFileCtrl", kWrites},
    {"KTwrite_kvg", kWrites},
    {"KTwrite_netcdf", kWrites},
    {"KTwrite_stl", kWrites},
    {"KTWriteUCDCore", kWrites},
    {"DVwrite_ucd", kWrites},
    {"DVwrite_image", kWrites},
    {"DefaultFileOutput", kWrites},
    {"DefaultPSOutput", kWrites},
    {"DefaultVRMLOutput", kWrites},
    {"KTsave_appl", kWrites},
    {"KTParamVfile", kWrites},
    {"FEKTvfile", kWrites},
    {"KTcopyFile", kWrites},
    {"KTtransFile", kWrites},
    {"KTcopyFiles", kWrites},
    {"KTtransFiles", kWrites},
    {"KTsaveFile", kWrites},
    {"KTDVsave_cmap", kWrites},
    {"KTGDwrite_xform", kWrites},
    {"KTGDmview_xfmfile", kWrites},
    {"FEKTwrite_xml", kWrites},
    {"FEKTexport_xml", kWrites},
    {"FEKTsave_to_write_image", kWrites},
    {"KTwriteAVI", kWrites},
    {"ImageCap", kWrites},
    {"GeomCapTimer", kWrites},
    {"KTviewer_defaults_set", kWrites},
    {"KTsetRegKey", kWrites},
    {"KTtempDir", kWrites},
    {"KTprepareMaking", kWrites},
    {"journal", kWrites},
    // V text read from elsewhere.
    {"parse_v", kReadsV},
    {"KTload_appl", kReadsV},
    // The script recorder may be made (a saved data set's group holds one); its settings
    // start the recording.
    {"KTscript_params", kWrites, OMtrust_hazard::Inside},
    // A reader's program: the catalogue's and the typing's columns, the probe's and reader's
    // choice.
    {"executable", kChooses, OMtrust_hazard::Value},
    {"executables", kChooses, OMtrust_hazard::Value},
    {"read_executable", kChooses, OMtrust_hazard::Value},
    {"write_executable", kChooses, OMtrust_hazard::Value},
    {"module", kChooses, OMtrust_hazard::Value},
    {"modules", kChooses, OMtrust_hazard::Value},
    {"read_module", kChooses, OMtrust_hazard::Value},
    {"write_module", kChooses, OMtrust_hazard::Value},
    // V files read into an object by a module of one's own.
    {"load_script", kReadsV, OMtrust_hazard::Function},
    // The help browser, started on a location.
    {"UIlaunchBrowser", kStarts, OMtrust_hazard::Function},
    // Key frames written to their file.
    {"save_keys", kWrites, OMtrust_hazard::Value},
    {"save_time_ctl", kWrites, OMtrust_hazard::Value},
};

// Climbs from id towards the top; id counts as inside itself. A null root, such as an application
// object that does not exist, contains nothing.
bool inside(OMobj_id id, OMobj_id root) {
    if (OMis_null_obj(root)) return false;
    for (OMobj_id a = id; !OMis_null_obj(a); a = OMret_obj_parent(a))
        if (a == root) return true;
    return false;
}

// The child of parent that holds id, or null.
OMobj_id child_holding(OMobj_id id, OMobj_id parent) {
    // Stops one step below parent: for Keltrova.a.b and parent Keltrova it gives Keltrova.a. For
    // parent itself, or an id outside it, the climb runs out and the result is null.
    for (OMobj_id a = id; !OMis_null_obj(a); a = OMret_obj_parent(a))
        if (OMret_obj_parent(a) == parent) return a;
    return OMnull_obj;
}

OMobj_id instance(const char* name) {
    return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 1);
}

// Empty when the lookup does not return 1, so a search in the result finds nothing.
std::string class_of(OMobj_id id) {
    char buf[1024] = "";
    if (OMget_user_class_name(id, buf, sizeof buf) != 1) return {};
    return buf;
}

bool has(OMobj_id id, const char* name) {
    return !OMis_null_obj(OMfind_subobj(id, OMstr_to_name(name), 1));
}

OMtrust_answer ask_in_window(const std::string& file, const std::string& kind,
                             const std::string& held) {
    // Kept apart from Refuse, so the caller can tell that nobody was asked.
    if (!kt::os::hasMessageWindow()) return OMtrust_answer::NoWindow;
    kt::os::DialogRequest r;
    r.buttons = kt::os::DialogButtons::YesNo;
    r.icon = kt::os::DialogIcon::Warning;
    r.caption = "Keltrova";
    r.defaultAnswer = kt::os::DialogAnswer::No;
    r.text = "The " + kind + " \"" + file +
             "\" holds parts that start programs, load libraries or write files. They were "
             "held back:\n" +
             held + "\n\nRun them? Allow this only for a file from someone you trust.";
    // Only an explicit Yes allows; every other answer refuses.
    return kt::os::ask(r) == kt::os::DialogAnswer::Yes ? OMtrust_answer::Allow
                                                        : OMtrust_answer::Refuse;
}

}  // namespace

int KTfile_trust_register() {
    static bool done = false;
    // A repeated call must not add the table a second time, while the asker is simply set again.
    if (!done) OMtrust_add_hazards(kHazards, std::size(kHazards));
    done = true;
    OMtrust_set_asker(ask_in_window);
    return 1;
}

OMtrust_policy KTsession_trust_policy(const std::string& appl_name) {
    OMtrust_policy p;
    p.kind = "session file";
    p.commands = {"push", "pop"};
    p.destroy = false;
    // The name is captured by value because the callback outlives this call and the caller's
    // string.
    p.reach = [appl_name](OMobj_id id) {
        const OMobj_id controller = instance("Keltrovacontroller");
        // The controller itself only as the place of the data sets' groups the file makes.
        return inside(id, instance(appl_name.c_str())) || (id == controller);
    };
    return p;
}

// Narrower than the session's policy: declarations are switched off too, and reach picks single
// modules instead of the whole application.
OMtrust_policy KTvizparam_trust_policy(const std::string& data_name) {
    OMtrust_policy p;
    p.kind = "visualisation-parameter file";
    p.commands = {"push", "pop"};
    p.declare = false;
    p.destroy = false;
    p.reach = [data_name](OMobj_id id) {
        const OMobj_id appl = instance("Keltrova");
        const OMobj_id controller = instance("Keltrovacontroller");
        // The two containers pass by themselves and must be settled first: child_holding gives
        // null for them, leaving no child to judge by.
        if (id == appl || id == controller) return true;
        if (inside(id, controller)) {
            // The direct child of the controller decides for everything beneath it. With data_name
            // "flow", Keltrovacontroller.flow.x passes and Keltrovacontroller.Params.x does not.
            // An empty data_name matches no group.
            const OMobj_id group = child_holding(id, controller);
            const char* n = OMret_obj_name(group);
            return !data_name.empty() && n && data_name == n;
        }
        if (!inside(id, appl)) return false;
        // From here on the module directly under the application decides, however deep id lies in
        // it.
        const OMobj_id module = child_holding(id, appl);
        const char* n = OMret_obj_name(module);
        if (n && !data_name.empty() && data_name == n) return true;  // the data set's reader
        // A substring match, so the class name may have more text before or after "KTview".
        if (class_of(module).find("KTview") != std::string::npos) return true;
        // Both subobjects are required; a module with only one of them is out of reach.
        return has(module, "Params") && has(module, "fld_in");  // a method module
    };
    return p;
}
