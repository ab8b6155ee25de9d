/*
 * Runs the manager program when the front end is left and removes the front end's objects from the
 * object tree. FEKTForceExitFEExit goes on to FEKTForceExitForceExit only while "background" is 1;
 * that call builds the argument vector, waits a bounded time for the process and then clears
 * "background", so a second exit does not start the manager again. The deletion handlers work
 * apart from this: they look a child up by name and, when it exists, parse a "-name;" statement in
 * the context of its parent. Every handler returns 1, also when nothing was done or the manager
 * failed.
 */
#include "src/fe/fe_exit.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "platform/v/v.h"

namespace {

using kt::om::Params;

constexpr const char* kRoutine = "FEKTForceExit";
// The manager is waited for, but a manager that hangs must not hold the program for ever.
constexpr int kManagerWaitMs = 60000;

struct EnvOption {
    const char* var;
    const char* option;
};

// The order of the rows is the order of the options on the command line. The session key has a row
// as well, but FEKTmanager_arguments skips it.
constexpr EnvOption kOptions[] = {
    {"HPC_USER", "--hpc_user"},       {"TORVIK_HOST", "--torvik_host"},
    {"ADDRESS", "--address"},         {"HPC_SESSION_KEY", "--hpc_session_key"},
    {"ZIV_HOST", "--ziv_host"},       {"ZIV_USER", "--ziv_user"},
    {"FE_PORT", "--fe_port"},         {"FE_CGI_URL", "--fe_cgi_url"},
    {"KT_INFO_FILE", "--kt_info_file"}, {"RHOST", "--rhost"},
    {"RUSER", "--ruser"},             {"RPORT", "--rport"},
};

bool ex_has(OMobj_id obj, const char* name) {
    return !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(name), 0));
}

// The program to run: a path as given, else the program folder of the installation, else the
// search path of the environment.
std::string manager_path(OMobj_id obj) {
    std::string name = Params(obj).get_string("manager").value_or("");
    // A missing "manager" and an empty one are treated alike.
    if (name.empty()) name = kFEKTManagerProgram;
    // A name with a slash is returned without a look at the disk, so a wrong path shows only when
    // the process fails to start.
    if (name.find('/') != std::string::npos) return name;
    if (const char* found = FILEfind(name.c_str(), OMget_path(2), ' ', 4)) return found;
    return name;
}

// The line the debug trace shows: the arguments as they go, and the key as a mask only.
std::string debug_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    if (std::getenv(kFEKTSessionKeyVar)) line += std::string(" (") + kFEKTSessionKeyVar + "=******** in the environment)";
    return line;
}

// Parses one statement with ctx as the object it applies to: "-field;" removes the child "field"
// of ctx. The push and the pop around it must stay paired, or the context of obj would remain on
// the stack for later calls.
void delete_in(OMobj_id obj, OMobj_id ctx, const char* text) {
    OMpush_ctx(obj, 2, 0, 0);
    OMparse_buffer(ctx, text, 0);
    OMpop_ctx(obj);
}

}  // namespace

std::vector<std::string> FEKTmanager_arguments() {
    std::vector<std::string> args = {"--hpc", "--sendexit"};
    for (const EnvOption& o : kOptions) {
        // The key stays out of the argument vector, which every user of the machine can read;
        // the manager finds it in the environment it inherits.
        if (std::strcmp(o.var, kFEKTSessionKeyVar) == 0) continue;
        // Only a null from getenv counts as unset. A variable set to an empty text still goes out,
        // as its option followed by an empty argument.
        if (const char* value = std::getenv(o.var)) {
            args.push_back(o.option);
            args.push_back(value);
        }
    }
    return args;
}

int FEKTForceExitForceExit(OMobj_id obj, int, int) {
    // The program is element 0, which is also where the error messages below take its name from.
    std::vector<std::string> argv = {manager_path(obj)};
    for (std::string& a : FEKTmanager_arguments()) argv.push_back(std::move(a));
    if (std::getenv("KT_DEBUG")) ERRprint(2, "KTsystem(%s)\n", debug_line(argv).c_str());
    kt::os::ProcessOptions options;
    // A failed start is reported below, together with what it means for the computation on the
    // server, so the process layer is told not to report it too.
    options.reportStartFailure = false;
    kt::os::Process manager = kt::os::Process::start(argv, options);
    if (!manager.started()) {
        ERRerror(kRoutine, 1, ERR_ERROR,
                 "the front-end manager \"%s\" cannot be started (%s): a computation left running on "
                 "the server is not stopped",
                 argv[0].c_str(), std::strerror(manager.startError()));
    } else if (manager.wait(kManagerWaitMs) == kt::os::ProcessState::Running) {
        // Reached only when the wait of 60000 ms ended with the manager still running; the message
        // divides by 1000 and says 60 s.
        manager.terminate(1000);
        ERRerror(kRoutine, 1, ERR_ERROR, "the front-end manager \"%s\" did not end within %d s and was stopped",
                 argv[0].c_str(), kManagerWaitMs / 1000);
    }
    // Done on every path, a failed start and a timeout included: with "background" at 0,
    // FEKTForceExitFEExit does not call this again.
    const Params p(obj);
    p.set("background", 0);
    p.set("socket", 0);
    p.set("socket_retry", 1);
    return 1;
}

int FEKTForceExitFEExit(OMobj_id obj, int mask, int seq) {
    if (Params(obj).get<int>("background", 0) == 1) FEKTForceExitForceExit(obj, mask, seq);
    return 1;
}

int FEKTExitDeleteReaderInst(OMobj_id, int, int) { return 1; }
int FEKTExitDeleteReaderDeinst(OMobj_id, int, int) { return 1; }
int FEKTExitDeleteModulesInst(OMobj_id, int, int) { return 1; }

int FEKTExitDeleteReaderUpdate(OMobj_id obj, int, int) {
    // Only an "exit" that is present and 0 keeps the modules. A missing one lets the deletion go
    // ahead, like any value other than 0.
    const std::optional<int> exit = Params(obj).get<int>("exit");
    if (exit && *exit == 0) return 1;
    OMobj_id parent = OMnull_obj;
    if (OMget_obj_parent(obj, &parent) != 1 || OMis_null_obj(parent)) return 1;
    static const char* const kModules[][2] = {
        {"cell_to_node", "-cell_to_node;"},     {"SetDataRegion", "-SetDataRegion;"},
        {"field", "-field;"},                   {"SetNullMinMaxValues", "-SetNullMinMaxValues;"},
        {"check_out_data", "-check_out_data;"}, {"dummy_data", "-dummy_data;"},
        {"add_info_field", "-add_info_field;"}};
    for (const auto& m : kModules)
        if (ex_has(parent, m[0])) delete_in(obj, parent, m[1]);
    return 1;
}

int FEKTExitDeleteModulesUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    OMpush_ctx(obj, 2, 0, 0);
    for (const char* name : {"front_end", "socket", "animator2d", "animator3d", "animctrl2d",
                             "animctrl3d", "animmodectrl2d", "animmodectrl3d"})
        p.set(name, 0);
    OMpop_ctx(obj);
    const OMobj_id fe = OMfind_str_subobj(OMinst_obj, "FEKeltrova", 0);
    if (!OMis_null_obj(fe)) {
        static const char* const kPieces[][2] = {
            {"KTviewer2D", "-KTviewer2D;"}, {"KTviewer3D", "-KTviewer3D;"},
            {"KTviewer", "-KTviewer;"},     {"FEKT2DObj", "-FEKT2DObj;"},
            {"FEKT3DObj", "-FEKT3DObj;"},   {"FEKTFieldObj", "-FEKTFieldObj;"}};
        for (const auto& piece : kPieces)
            if (ex_has(fe, piece[0])) delete_in(obj, fe, piece[1]);
    }
    const OMobj_id app = OMfind_str_subobj(OMinst_obj, "Keltrova", 0);
    if (!OMis_null_obj(app)) {
        // The viewer is removed by its own statement first, while the object that holds it still
        // exists.
        if (ex_has(app, "KTviewer")) delete_in(obj, app, "-KTviewer;");
        OMpush_ctx(obj, 2, 0, 0);
        OMuser_destroy_obj(app);
        OMpop_ctx(obj);
    }
    return 1;
}

int FEKTExitDeleteModulesDeinst(OMobj_id obj, int mask, int seq) {
    // Repeats the whole update. Children are looked up before they are deleted, so those an
    // earlier update removed are passed over.
    return FEKTExitDeleteModulesUpdate(obj, mask, seq);
}
