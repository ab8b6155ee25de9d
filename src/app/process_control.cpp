// Programs started from the object definitions (the script window): a process-control object
// starts one command, waits for it while the windows stay alive when asked to, and ends the
// program it started on request, at the next start and when it is deleted.
//
// The command line is split into an argument vector by the command line's own token rules
// (blanks, double-quoted tokens) and started without a shell, so that a file name in it is
// never read as shell syntax. The running program is kept as a process handle on the object;
// "hProcess" only shows its process id (0: none).
#include "src/app/process_control.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/ev/ev.h"
#include "platform/file/file.h"
#include "platform/om/object_state.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/last_error.h"
#include "platform/os/process.h"
#include "src/app/app_internal.h"
#include "src/app/keltrova_app.h"

namespace {

// The room a command line's expanded argument may take.
constexpr size_t kExpandedSize = 4096;
// How long one look at a waited-for program lasts before the windows get their turn.
constexpr int kWaitSliceMs = 50;

struct KTprocess_record {
    kt::os::Process process;
};

kt::om::ObjectState<KTprocess_record> process_state(OMobj_id obj) {
    return {obj, "local_ptr"};
}

void KTclear_process_handle(OMobj_id obj) {
    kt::om::Params p(obj);
    if (!OMis_null_obj(p.find("hProcess"))) p.set("hProcess", 0);
}

// Ends the object's program when it still runs, and forgets it.
void end_process(OMobj_id obj) {
    auto state = process_state(obj);
    if (KTprocess_record* rec = state.get()) {
        if (rec->process.started() && rec->process.poll() == kt::os::ProcessState::Running)
            rec->process.terminate();
    }
    state.reset();
    KTclear_process_handle(obj);
}

// A command's text as the caption of its message: the arguments, those with blanks quoted.
std::string command_text(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        out += a.find_first_of(" \t") == std::string::npos ? a : "\"" + a + "\"";
    }
    return out;
}

// Waits until the program ends, keeping the windows alive through the status checks. A quit
// or a stop asked for meanwhile ends the wait, not the program: it stays recorded, as one
// started without waiting does. → true when the program has ended.
bool wait_for(kt::os::Process& process) {
    for (;;) {
        if (process.wait(kWaitSliceMs) != kt::os::ProcessState::Running) return true;
        int stop = 0;
        OMstatus_check(30, "", &stop);
        if (stop || EVquit_requested(nullptr)) return false;
    }
}

// Starts the command; a failure is told with the system's reason under the command line.
void start_process(OMobj_id obj, const std::vector<std::string>& argv, bool modal) {
    end_process(obj);
    kt::os::ProcessOptions options;
    options.reportStartFailure = false;
    kt::os::Process process = kt::os::Process::start(argv, options);
    if (!process.started()) {
        std::string why;
        KTget_last_error_text(&why);
        KTclear_process_handle(obj);
        kt_app::message_box(command_text(argv), why);
        return;
    }
    const int pid = process.pid();
    auto state = process_state(obj);
    KTprocess_record* rec = state.get_or_make();
    if (!rec) {
        // Without a place to keep it the program could never be ended from here.
        ERRverror("KTcontrol_process_update", ERR_ERROR,
                  "%s has no \"local_ptr\": %s is not started", OMret_obj_name(obj),
                  command_text(argv).c_str());
        process.terminate();
        return;
    }
    rec->process = std::move(process);
    OMbegin_op();
    kt::om::Params(obj).set("hProcess", pid);
    OMend_op();
    if (modal && wait_for(rec->process)) {
        state.reset();
        KTclear_process_handle(obj);
    }
}

}  // namespace

std::vector<std::string> KTcommand_arguments(const std::string& commands, bool* ok) {
    std::vector<std::string> argv;
    if (ok) *ok = true;
    const char* pos = commands.c_str();
    for (;;) {
        while (*pos == ' ' || *pos == '\t' || *pos == '\n') ++pos;
        if (!*pos) break;
        std::string token;
        pos = KTnext_argument(pos, token);
        auto expanded = std::make_unique<char[]>(kExpandedSize);
        if (!FILEmap_variables(token.c_str(), expanded.get(), kExpandedSize)) {
            if (ok) *ok = false;
            return {};
        }
        argv.emplace_back(expanded.get());
    }
    return argv;
}

int KTcontrol_process_instance(OMobj_id obj, int, int) {
    KTclear_process_handle(obj);
    return 1;
}

int KTcontrol_process_update(OMobj_id obj, int, int) {
    kt::om::Params p(obj);
    const std::optional<std::string> commands = p.get_string("commands");
    if (!commands) return 0;
    const int modal = p.get("modal", 0);
    const int mode = p.get("mode", 0);
    int stop = 0;
    OMstatus_check(30, "", &stop);
    bool expanded = true;
    const std::vector<std::string> argv = KTcommand_arguments(*commands, &expanded);
    if (mode == 2) {
        end_process(obj);
    } else if (mode == 1 && expanded) {
        if (argv.empty()) {
            end_process(obj);
            kt_app::message_box(*commands, "There is no program to start.");
        } else {
            start_process(obj, argv, modal != 0);
        }
    }
    OMstatus_check(100, "", &stop);
    p.set_watched("exec_end", 0);
    return 1;
}

int KTcontrol_process_delete(OMobj_id obj, int, int) {
    end_process(obj);
    return 1;
}
