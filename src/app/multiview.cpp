// The multi-view: the slave table, the starts of slaves and clients, the sends, and the slave's
// side of the requests (see multiview.h).
//
// Requests that the object definitions could serve by connections (write the transform file,
// then send it to slot i, for each slot) are served here directly: a value set from inside a
// method reaches the methods connected to it only once this one has returned, so a send per
// slot through "slave_index" would reach every slot with the last slot's number.
#include "src/app/multiview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/object_state.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"
#include "platform/start/command_server.h"
#include "platform/v/v.h"
#include "src/app/app_internal.h"
#include "src/app/appl_file.h"
#include "src/dv/xform_file.h"
#include "src/gd/interact/gd_interact.h"
#include "src/io/output_file.h"

extern char** environ;

namespace {

constexpr int kMvSlots = 4;
constexpr const char* kMvRoutine = "multi-view";
// How long the end of the multi-view waits for the sends under way, for the slaves' ends and
// for each slave to go.
constexpr int kMvEndWaitMs = 5000;

std::string g_mv_slave_program;
std::string g_mv_client_program;
int g_mv_command_timeout_ms = 60000;

struct MVrecord {
    std::array<kt::os::Process, kMvSlots> slaves;
    std::vector<kt::os::Process> clients;
    bool client_failure_told = false;
};

kt::om::ObjectState<MVrecord> mv_state(OMobj_id obj) {
    return {obj, "local_ptr"};
}

// ---- values by name ----

bool mv_read(OMobj_id obj, const char* name, int* v) {
    return OMget_name_int_val(obj, OMstr_to_name(name), v) == 1;
}
int mv_int(OMobj_id obj, const char* name) {
    int v = 0;
    return mv_read(obj, name, &v) ? v : 0;
}
void mv_set(OMobj_id obj, const char* name, int v) {
    OMset_name_int_val(obj, OMstr_to_name(name), v);
}
// A string that can be read and is set (an empty text counts as set).
std::optional<std::string> mv_str(OMobj_id obj, const char* name) {
    return kt::om::Params(obj).get_string(name);
}

// One of the four-entry slot arrays, taken for reading or writing; written back on release
// when changed.
class SlotArray {
  public:
    SlotArray(OMobj_id obj, const char* name, bool writable)
        : obj_(obj), name_(name), rw_(writable) {
        ArrBlock<const int> a = kt::om::Params(obj).get_array<int>(name);
        if (!a) return;
        ok_ = true;
        size_ = static_cast<int>(a.size());
        values_.assign(a.begin(), a.end());
        if (values_.size() < kMvSlots) values_.resize(kMvSlots, 0);
    }
    ~SlotArray() { release(); }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;

    bool ok() const { return ok_; }
    int size() const { return size_; }
    int get(int i) const {
        return ok_ && i >= 0 && i < static_cast<int>(values_.size()) ? values_[i] : 0;
    }
    void set(int i, int v) {
        if (!ok_ || i < 0 || i >= size_ || values_[i] == v) return;
        values_[i] = v;
        dirty_ = true;
    }
    int sum() const {
        int s = 0;
        for (int i = 0; i < size_; ++i) s += values_[i];
        return s;
    }
    void release() {
        if (ok_ && rw_ && dirty_) kt::om::Params(obj_).set_array<int>(name_, values_.data(), size_);
        ok_ = false;
        dirty_ = false;
    }

  private:
    OMobj_id obj_;
    const char* name_;
    bool rw_;
    bool ok_ = false;
    bool dirty_ = false;
    int size_ = 0;
    std::vector<int> values_;
};

// ---- files and programs ----

// The name in a slave's environment of its master's folder of exchange files.
constexpr const char* kMvFolderEnv = "KT_MULTIVIEW_FOLDER";

// This instance's own folder of exchange files, made when first needed in the user's
// temporary root (a new name, mode 0700, this user's): two masters of one user never reach
// each other's slaves through the same names. It goes at the end of the multi-view and of the
// program.
kt::os::TempFolder& mv_folder() {
    static kt::os::TempFolder folder;
    return folder;
}

// The folder's path relative to the user's temporary root, where the parameter files are
// named from: "multiview-XXXXXX/".
std::string mv_folder_name() {
    const std::string& path = mv_folder().path();
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) + "/";
}

std::string slot_file(const std::string& tmp, const char* pattern, int slot) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, slot);
    return tmp + name;
}

bool mv_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void mv_remove(const std::string& path) {
    if (mv_exists(path)) ::unlink(path.c_str());
}

std::string beside_program(const char* name) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(name) : (self.parent_path() / name).string();
}

const std::string& slave_program() {
    if (g_mv_slave_program.empty()) g_mv_slave_program = beside_program("keltrova");
    return g_mv_slave_program;
}
const std::string& client_program() {
    if (g_mv_client_program.empty()) g_mv_client_program = beside_program("ktclient");
    return g_mv_client_program;
}

std::string command_text(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        out += a.find_first_of(" \t\"") == std::string::npos ? a : "\"" + a + "\"";
    }
    return out;
}

std::string start_failure(const kt::os::Process& p) {
    const int e = p.startError();
    return e ? std::strerror(e) : "it could not be started";
}

// The master's environment, in which the runtime's "OM_BOSS" and "OM_ROOT_OBJ" become the
// slave's "MASTER_OM_BOSS" and "MASTER_OM_ROOT_OBJ", and "SLAVE_INDEX" its slot, last.
std::vector<std::string> mv_slave_environment(int slot) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "OM_BOSS" || name == "OM_ROOT_OBJ") {
            env.push_back("MASTER_" + entry);
        } else if (name != "SLAVE_INDEX" && name != kMvFolderEnv) {
            // An inherited slot would stand before the new one and win.
            env.push_back(entry);
        }
    }
    // The slave takes its own exchange files away from its master's folder when it ends.
    const std::string folder = KTmultiview_temp_folder();
    if (!folder.empty()) env.push_back(std::string(kMvFolderEnv) + "=" + folder);
    env.push_back("SLAVE_INDEX=" + std::to_string(slot));
    return env;
}

// Forgets the clients that have ended.
void prune_clients(MVrecord& rec) {
    std::vector<kt::os::Process> running;
    for (kt::os::Process& p : rec.clients)
        if (p.poll() == kt::os::ProcessState::Running) running.push_back(std::move(p));
    rec.clients = std::move(running);
}

// Starts the client without waiting for it. A client that cannot be started is told once per
// multi-view object (every send would fail the same way).
void start_client(OMobj_id obj, const std::vector<std::string>& argv) {
    kt::os::ProcessOptions options;
    options.reportStartFailure = false;
    kt::os::Process p = kt::os::Process::start(argv, options);
    MVrecord* rec = mv_state(obj).get_or_make();
    if (!p.started()) {
        if (!rec || !rec->client_failure_told)
            kt_app::message_box(command_text(argv), start_failure(p));
        if (rec) rec->client_failure_told = true;
        return;
    }
    if (!rec) return;  // the handle reaps it later
    prune_clients(*rec);
    rec->clients.push_back(std::move(p));
}

// Waits at most timeoutMs for every client → the number still running.
int wait_clients(MVrecord& rec, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (kt::os::Process& p : rec.clients) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        p.wait(left.count() > 0 ? static_cast<int>(left.count()) : 0);
    }
    prune_clients(rec);
    return static_cast<int>(rec.clients.size());
}

// ---- the master's files ----

OMobj_id viewer_xform() {
    return OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer.Top.Xform", 1);
}

OMobj_id controller_params(const char* name) {
    OMobj_id ctl = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
    return OMis_null_obj(ctl) ? OMnull_obj
                              : OMfind_str_subobj(ctl, (std::string("Params.") + name).c_str(), 1);
}

bool write_text(const std::string& path, const std::string& text, std::string* why) {
    kt_io::OutputFile out = kt_io::OutputFile::open(path.c_str(), "w");
    if (!out) {
        *why = out.why();
        return false;
    }
    out.text(text.c_str());
    if (!out.close()) {
        *why = out.why();
        return false;
    }
    return true;
}

// The master's view transform into "xfm_master.xfm"; its path into "xfm_file".
bool output_xfm_file(OMobj_id obj, const std::string& tmp) {
    const std::string path = tmp + "xfm_master.xfm";
    const std::string text = KTxfm_text(viewer_xform());
    std::string why;
    if (text.empty()) {
        ERRverror(kMvRoutine, ERR_ERROR, "there is no view whose transform could be sent");
        return false;
    }
    if (!write_text(path, text, &why)) {
        ERRverror(kMvRoutine, ERR_ERROR, "cannot write %s: %s", path.c_str(), why.c_str());
        return false;
    }
    mv_set(obj, "output_xfm_file", 1);
    kt::om::Params(obj).set("xfm_file", path);
    return true;
}

// The master's visualisation parameters into "master_params.v", named in "params_file".
bool output_param_file(OMobj_id obj) {
    OMobj_id saver = controller_params("multiview_params");
    if (OMis_null_obj(saver)) return false;
    const kt::om::Params p(saver);
    if (KTmultiview_temp_folder().empty()) return false;
    const std::string name = mv_folder_name() + "master_params.v";
    p.set("error_code", 0);
    p.set("save_filename", name);
    KTParamVfileSaveUpdateFunc(saver, 0, 0);
    if (p.get("error_code", 0) != 0) return false;  // told by the save
    mv_set(obj, "output_param_v_file", 1);
    kt::om::Params(obj).set("params_file", name);
    return true;
}

// The master's session into the file a slave opens → true when written (told otherwise).
bool save_session(const std::string& path) {
    OMobj_id saver = controller_params("multiview_save");
    if (OMis_null_obj(saver)) return false;
    const kt::om::Params p(saver);
    p.set("err_no", 0);
    p.set("filename", path);
    KTsave_appl_update(saver, 0, 0);
    return p.get("err_no", 0) == 0 && mv_exists(path);
}

void free_slot(OMobj_id obj, int slot) {
    SlotArray run(obj, "Runflag", true);
    SlotArray autos(obj, "AutoSendflag", true);
    run.set(slot, 0);
    autos.set(slot, 0);
    const int count = run.sum();
    run.release();
    autos.release();
    mv_set(obj, "slave_num", count);
}

// Starts slave `slot` opening `file` (none: an empty session). A slave that cannot be started
// is told once and its slot is free again.
int start_slave(OMobj_id obj, int slot, const std::string& file, const std::string& tmp) {
    const std::string dat = slot_file(tmp, "client%1d.dat", slot);
    // A server file left by an instance that ended without its multi-view's end would be
    // refused by the new slave: the slot is this master's.
    mv_remove(dat);
    // Made here, empty, so that a send asked for while the slave still starts finds it: the
    // client waits until the slave has written how it is reached.
    const int fd = ::open(dat.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    std::vector<std::string> argv{slave_program()};
    if (!file.empty()) argv.push_back(file);
    argv.insert(argv.end(), {"-kt_slave", "-server", dat});
    if (!kt::os::hasMessageWindow()) argv.push_back("-offscreen");
    kt::os::ProcessOptions options;
    options.environment = mv_slave_environment(slot);
    options.reportStartFailure = false;
    kt::os::Process p = kt::os::Process::start(argv, options);
    if (!p.started()) {
        kt_app::message_box(command_text(argv), start_failure(p));
        mv_remove(dat);
        free_slot(obj, slot);
        return 1;
    }
    if (MVrecord* rec = mv_state(obj).get_or_make()) rec->slaves[slot] = std::move(p);
    // Where the slave is reached, for V commands sent to it.
    const kt::om::Params params(obj);
    if (!OMis_null_obj(params.find("server_files"))) {
        std::vector<std::string> files = params.get_strings("server_files");
        files.resize(kMvSlots);
        files[slot] = dat;
        params.set_strings("server_files", files);
    }
    KTmultiview_menu_slave_started(slot);
    return 1;
}

int allot(OMobj_id obj, const char* trigger) {
    int count = mv_int(obj, "slave_num");
    if (count >= kMvSlots) return 0;
    SlotArray run(obj, "Runflag", true);
    if (!run.ok()) return 0;
    int slot = -1;
    for (int i = 0; i < kMvSlots; ++i) {
        if (run.get(i) == 0) {
            slot = i;
            run.set(i, 1);
            ++count;
            break;
        }
    }
    if (slot < 0) slot = count;
    run.release();
    mv_set(obj, "slave_index", slot);
    mv_set(obj, "slave_num", count);
    mv_set(obj, trigger, 1);
    return 1;
}

bool valid_slot(int slot) {
    return slot >= 0 && slot < kMvSlots;
}

// The client's command for a transform or parameters to slot n.
void send_file(OMobj_id obj, const char* option, const std::string& file, int n,
               const std::string& tmp) {
    start_client(obj,
                 {client_program(), option, file, "-client", slot_file(tmp, "client%1d.dat", n)});
}

// The transform to the slots that `serve` picks; a slot whose slave is gone leaves the table.
int send_xform_to(OMobj_id obj, bool all,
                  bool (*serve)(const SlotArray&, const SlotArray&, const SlotArray&, int)) {
    int count = mv_int(obj, "slave_num");
    SlotArray run(obj, "Runflag", true);
    if (!run.ok()) return 0;
    SlotArray accept(obj, "slave_acceptXflag", true);
    if (all && !accept.ok()) return 0;
    SlotArray autos(obj, "AutoSendflag", true);
    if (!autos.ok()) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    if (all) mv_set(obj, "sendXform_type", 0);
    bool written = false;
    MVrecord* rec = mv_state(obj).get();
    for (int i = 0; i < kMvSlots; ++i) {
        if (!serve(run, accept, autos, i)) continue;
        const bool process_gone = rec && rec->slaves[i].started() &&
                                  rec->slaves[i].poll() != kt::os::ProcessState::Running;
        if (!process_gone && mv_exists(slot_file(tmp, "client%1d.dat", i))) {
            if (!written && !(written = output_xfm_file(obj, tmp))) break;
            send_file(obj, "-xfm", *mv_str(obj, "xfm_file"), i, tmp);
        } else {
            // Only a slave that was counted leaves the count.
            if (run.get(i) == 1) --count;
            autos.set(i, 0);
            run.set(i, 0);
        }
    }
    run.release();
    accept.release();
    autos.release();
    mv_set(obj, "slave_num", count);
    return 1;
}

// ---- the slave's side of the requests ----

OMobj_id mv_object_or_report(std::string* why) {
    OMobj_id mv = KTmultiview_object();
    if (OMis_null_obj(mv)) *why = "this instance has no multi-view";
    return mv;
}

bool serve_xfm(const std::string& text, std::string* why) {
    OMobj_id xform = viewer_xform();
    if (OMis_null_obj(xform)) {
        *why = "this instance has no view";
        return false;
    }
    return KTxfm_apply(xform, text, why);
}

// The data set the parameters go to: the one of the name they were saved for, else the
// slave's first (whose type the load still checks) → false when the slave has no data.
bool choose_data_set(const std::string& text, std::string* name, int* config) {
    KTvizparam_header h;
    KTParamV_read_header(text, h);
    const kt::om::Params data(controller_params("data"));
    const std::vector<std::string> names = data.get_strings("list");
    const std::vector<std::string> codes = data.get_strings("ktconfig");
    if (names.empty() || codes.size() < names.size()) return false;
    size_t pick = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (!h.names.empty() && names[i] == h.names[0]) pick = i;
    *name = names[pick];
    *config = std::atoi(codes[pick].c_str());
    return true;
}

bool serve_params(const std::string& text, std::string* why) {
    OMobj_id mv = mv_object_or_report(why);
    OMobj_id loader = controller_params("multiview_params_in");
    const std::string tmp = KTmultiview_temp_folder();
    if (OMis_null_obj(mv) || OMis_null_obj(loader) || tmp.empty()) {
        if (why->empty()) *why = "this instance cannot take parameters";
        return false;
    }
    std::string data_name;
    int config = 0;
    if (!choose_data_set(text, &data_name, &config)) {
        *why = "this instance has no data for the parameters";
        return false;
    }
    char file[64];
    std::snprintf(file, sizeof file, "slave%d_params.v", mv_int(mv, "slave_index"));
    const std::string name = mv_folder_name() + file;
    const std::string path = tmp + file;
    if (!write_text(path, text, why)) return false;
    const kt::om::Params p(loader);
    OMbegin_op();
    p.set("error_code", 0);
    p.set("load_filename", name);
    p.set("data_name", data_name);
    p.set("config", config);
    OMend_op();
    KTParamVfileLoadUpdateFunc(loader, 0, 0);
    ::unlink(path.c_str());
    if (p.get("error_code", 0) != 0) {
        *why = "the parameters could not be applied";
        return false;
    }
    return true;
}

bool serve_exit(const std::string&, std::string*) {
    OMobj_id mv = KTmultiview_object();
    if (!OMis_null_obj(mv)) KTdelete_multiView_UpdateFunc(mv, 0, 0);
    return true;
}

// The trackball's drags reach the multi-view's gesture watch while slaves are counted.
void track_event(OMobj_id, int event) {
    OMobj_id mv = KTmultiview_object();
    if (OMis_null_obj(mv) || mv_int(mv, "kt_slave") >= 1 || mv_int(mv, "slave_num") <= 0) return;
    OMobj_id mouse = OMfind_subobj(mv, OMstr_to_name("mouse"), 1);
    if (!OMis_null_obj(mouse)) mv_set(mouse, "state", event);
}

}  // namespace

// ---- shared ----

std::vector<std::string> KTmultiview_slave_environment(int slot) {
    return mv_slave_environment(slot);
}

std::string KTmultiview_temp_folder() {
    kt::os::TempFolder& folder = mv_folder();
    // Made anew when the one made before has gone, or the temporary root has moved (TMPDIR).
    struct stat st {};
    const std::string root = kt::os::userTempRoot();
    if (root.empty()) return {};
    if (!folder.valid() || folder.path().rfind(root + "/", 0) != 0 ||
        ::lstat(folder.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        folder = kt::os::TempFolder::create("multiview");
    return folder.valid() ? folder.path() + "/" : std::string();
}

OMobj_id KTmultiview_object() {
    return OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.MultiView", 1);
}

std::string KTxfm_text(OMobj_id xform) {
    KTxform_file x;
    const char* missing = nullptr;
    if (OMis_null_obj(xform) || !KTxform_file_from(xform, &x, &missing)) return {};
    return KTxform_file_text(x);
}

bool KTxfm_apply(OMobj_id xform, const std::string& text, std::string* why) {
    KTxform_file x;
    const int r = KTparse_xform_text(text, &x, why);
    if (r == 2) *why = "not a view-transform file";
    if (r != 0) return false;
    if (!KTxform_file_to(xform, x)) {
        *why = "the view transform could not be set";
        return false;
    }
    return true;
}

// ---- the slave table and the starts ----

int KTexecSlave_UpdateFunc(OMobj_id obj, int, int) {
    return allot(obj, "run_exec");
}

int KTexecSlaveDiffData_UpdateFunc(OMobj_id obj, int, int) {
    return allot(obj, "run_exec_diff_data");
}

int KTexecMultiView_UpdateFunc(OMobj_id obj, int, int) {
    const int slot = mv_int(obj, "slave_index");
    if (!valid_slot(slot)) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    const std::string appl = slot_file(tmp, "client%1d.v", slot);
    kt::om::Params(obj).set("parent_v_file", appl);
    // The slave opens the master's session; a master without one starts an empty slave.
    std::string file;
    if (!OMis_null_obj(OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrova"), 1))) {
        if (!save_session(appl)) {
            free_slot(obj, slot);
            return 1;
        }
        file = appl;
    }
    return start_slave(obj, slot, file, tmp);
}

int KTexecMultiViewDiffData_UpdateFunc(OMobj_id obj, int, int) {
    const int slot = mv_int(obj, "slave_index");
    const std::optional<std::string> file = mv_str(obj, "diff_filename");
    if (!file || file->empty() || !valid_slot(slot)) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    return start_slave(obj, slot, *file, tmp);
}

int KTinit_slave_UpdateFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "kt_slave") != 1) return 1;
    const char* index = std::getenv("SLAVE_INDEX");
    mv_set(obj, "slave_index", index ? std::atoi(index) : 1);
    return 1;
}

int KTRunFlagUpdateFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "kt_slave") >= 1) return 1;
    int count = 0, flag = 0, slot = 0;
    if (!mv_read(obj, "slave_num", &count) || !mv_read(obj, "run_flag_update", &flag) ||
        !mv_read(obj, "slave_index", &slot))
        return 1;
    SlotArray run(obj, "Runflag", true);
    if (!run.ok()) return 1;
    if (slot >= 0 && slot < run.size() && run.get(slot) != flag) run.set(slot, flag);
    const int sum = run.sum();
    run.release();
    if (sum != count) mv_set(obj, "slave_num", sum);
    return 1;
}

int KTsendAccept_UpdateFunc(OMobj_id obj, int, int) {
    int x[kMvSlots], p[kMvSlots];
    for (int i = 0; i < kMvSlots; ++i) {
        const std::string xi = "accept_X" + std::to_string(i);
        const std::string pi = "accept_P" + std::to_string(i);
        x[i] = mv_int(obj, xi.c_str());
        p[i] = mv_int(obj, pi.c_str());
    }
    SlotArray ax(obj, "slave_acceptXflag", true);
    SlotArray ap(obj, "slave_acceptPflag", true);
    if (!ax.ok() || !ap.ok()) return 0;
    for (int i = 0; i < kMvSlots; ++i) {
        ax.set(i, x[i]);
        ap.set(i, p[i]);
    }
    return 1;
}

int KTdelete_multiView_UpdateFunc(OMobj_id obj, int, int) {
    const int slave = mv_int(obj, "kt_slave");
    if (slave == 1) {
        // The master's folder, when the environment names one of this user's temporary root.
        const int i = mv_int(obj, "slave_index");
        const char* folder = std::getenv(kMvFolderEnv);
        const std::string root = kt::os::userTempRoot();
        if (!valid_slot(i) || !folder || root.empty()) return 1;
        const std::string master = folder;
        if (master.rfind(root + "/", 0) != 0 || master.find("/..") != std::string::npos)
            return 1;
        mv_remove(slot_file(master, "client%1d.dat", i));
        mv_remove(slot_file(master, "client%1d.v", i));
        return 1;
    }
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    SlotArray run(obj, "Runflag", true);
    if (!run.ok()) return 0;
    MVrecord* rec = mv_state(obj).get();
    // Sends under way go first, so that a slave takes them before its end.
    if (rec) wait_clients(*rec, kMvEndWaitMs);
    for (int i = 0; i < kMvSlots; ++i) {
        const std::string dat = slot_file(tmp, "client%1d.dat", i);
        if (run.get(i) != 1 || !mv_exists(dat)) continue;
        // A slave whose process has gone cannot be asked; what it left is removed.
        if (rec && rec->slaves[i].started() &&
            rec->slaves[i].poll() != kt::os::ProcessState::Running) {
            mv_remove(dat);
            mv_remove(slot_file(tmp, "client%1d.v", i));
            continue;
        }
        start_client(obj, {client_program(), "-exit", "-client", dat});
    }
    if ((rec = mv_state(obj).get())) {
        wait_clients(*rec, kMvEndWaitMs);
        // A slave that did not go when asked is ended: the master leaves nothing behind.
        for (kt::os::Process& p : rec->slaves) {
            if (!p.started()) continue;
            if (p.wait(kMvEndWaitMs) == kt::os::ProcessState::Running) p.terminate();
            p = kt::os::Process();
        }
    }
    // The folder of exchange files goes with what it holds.
    mv_folder().remove();
    // The slaves are gone: their slots are free again.
    SlotArray autos(obj, "AutoSendflag", true);
    for (int i = 0; i < kMvSlots; ++i) {
        run.set(i, 0);
        autos.set(i, 0);
    }
    run.release();
    autos.release();
    mv_set(obj, "slave_num", 0);
    return 1;
}

int KTmultiView_free(OMobj_id obj, int, int) {
    mv_state(obj).reset();
    return 1;
}

// ---- the sends ----

int KTsendXform_UpdateFunc(OMobj_id obj, int, int) {
    const int n = mv_int(obj, "client_No");
    const std::optional<std::string> file = mv_str(obj, "xfm_file");
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty() || !file || file->empty() || !valid_slot(n)) return 0;
    send_file(obj, "-xfm", *file, n, tmp);
    return 1;
}

int KTsendParams_UpdateFunc(OMobj_id obj, int, int) {
    const int n = mv_int(obj, "client_No");
    const std::optional<std::string> file = mv_str(obj, "params_file");
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty() || !file || file->empty() || !valid_slot(n)) return 0;
    send_file(obj, "-params", KTvizparam_path(*file), n, tmp);
    return 1;
}

int KTsendXformAllSlave_UpdateFunc(OMobj_id obj, int, int) {
    return send_xform_to(
        obj, true, [](const SlotArray& run, const SlotArray& accept, const SlotArray&, int i) {
            return run.get(i) == 1 && accept.get(i) == 1;
        });
}

int KTsendMouseEventXformSlave_UpdateFunc(OMobj_id obj, int, int) {
    return send_xform_to(obj, false,
                         [](const SlotArray&, const SlotArray&, const SlotArray& autos, int i) {
                             return autos.get(i) == 1;
                         });
}

int KTsendXformEachSlave_UpdateFunc(OMobj_id obj, int, int) {
    int count = mv_int(obj, "slave_num");
    int s = 0;
    if (!mv_read(obj, "send_xform_each_slave", &s)) return 1;
    SlotArray run(obj, "Runflag", true);
    SlotArray autos(obj, "AutoSendflag", true);
    if (!run.ok() || !autos.ok()) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    if (!valid_slot(s) || run.get(s) != 1) return 1;
    if (mv_exists(slot_file(tmp, "client%1d.dat", s))) {
        if (output_xfm_file(obj, tmp)) send_file(obj, "-xfm", *mv_str(obj, "xfm_file"), s, tmp);
    } else {
        autos.set(s, 0);
        run.set(s, 0);
        --count;
    }
    run.release();
    autos.release();
    mv_set(obj, "slave_num", count);
    return 1;
}

int KTsendParamAllSlave_UpdateFunc(OMobj_id obj, int, int) {
    SlotArray run(obj, "Runflag", false);
    SlotArray accept(obj, "slave_acceptPflag", false);
    if (!run.ok() || !accept.ok()) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    bool written = false;
    for (int i = 0; i < kMvSlots; ++i) {
        if (run.get(i) != 1 || accept.get(i) != 1) continue;
        if (!written && !(written = output_param_file(obj))) break;
        send_file(obj, "-params", KTvizparam_path(*mv_str(obj, "params_file")), i, tmp);
    }
    return 1;
}

int KTsendParamEachSlave_UpdateFunc(OMobj_id obj, int, int) {
    int s = 0;
    if (!mv_read(obj, "send_param_each_slave", &s)) return 1;
    SlotArray run(obj, "Runflag", false);
    if (!run.ok()) return 0;
    const std::string tmp = KTmultiview_temp_folder();
    if (tmp.empty()) return 0;
    if (valid_slot(s) && run.get(s) == 1 && output_param_file(obj))
        send_file(obj, "-params", KTvizparam_path(*mv_str(obj, "params_file")), s, tmp);
    return 1;
}

// ---- V commands between instances, flags and the end of a drag ----

int KTRemoteVCommandUpdateFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "active") == 0) return 1;
    const int mode = mv_int(obj, "mode");
    if (mode == 0 && (!std::getenv("OM_BOSS") || !std::getenv("OM_ROOT_OBJ"))) return 1;
    const std::optional<std::string> command = mv_str(obj, "v_command");
    if (!command || command->empty()) return 1;
    std::vector<std::string> argv{client_program()};
    if (mode != 0) {
        std::optional<std::string> server = mv_str(obj, "client_filename");
        if (!server || server->empty()) return 1;
        for (char& c : *server)
            if (c == '\\') c = '/';
        argv.insert(argv.end(), {"-client", *server});
    }
    // The text is one argument, as it stands: no shell ever reads it.
    argv.insert(argv.end(), {"-v_command", *command});
    kt::os::ProcessOptions options;
    options.reportStartFailure = false;
    kt::os::Process p = kt::os::Process::start(argv, options);
    if (!p.started()) {
        kt_app::message_box(command_text(argv), start_failure(p));
        return 1;
    }
    // The command is applied when the client ends; one that hangs is not waited for forever.
    if (p.wait(g_mv_command_timeout_ms) == kt::os::ProcessState::Running) {
        p.terminate();
        ERRverror(kMvRoutine, ERR_ERROR, "no answer within %d ms: %s", g_mv_command_timeout_ms,
                  command_text(argv).c_str());
    }
    return 1;
}

namespace {

int compose_flag_command(OMobj_id obj, const char* first, const char* second, const char* format) {
    if (mv_int(obj, "active") == 0) return 1;
    int a = 0, b = 0;
    if (!mv_read(obj, first, &a) || (second && !mv_read(obj, second, &b))) return 1;
    const std::optional<std::string> path = mv_str(obj, "set_flag_path");
    if (!path) return 1;
    char block[1024];
    std::snprintf(block, sizeof block, format, a, b);
    if (kt::om::Params(obj).set("v_command", *path + block)) mv_set(obj, "update", 1);
    return 1;
}

}  // namespace

int KTMultiViewSetFlagVCommandAutoSendFlagFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "active") == 0) return 1;
    int choice = 0;
    if (!mv_read(obj, "auto_send_flag", &choice)) return 1;
    return compose_flag_command(obj, "slave_index", "auto_send_flag",
                                "{slave_index=%d;auto_send_flag=%d;};");
}

int KTMultiViewSetFlagVCommandSendParamEachFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "active") == 0) return 1;
    int ignored = 0;
    if (!mv_read(obj, "send_param_each_slave", &ignored)) return 1;
    return compose_flag_command(obj, "slave_index", nullptr, "{send_param_each_slave=%d;};");
}

int KTMultiViewSetFlagVCommandSendRunFlagFunc(OMobj_id obj, int, int) {
    return compose_flag_command(obj, "slave_index", "run_flag", "{slave_index=%d;run_flag=%d;};");
}

int KTMultiViewSetAutoSendFlagFunc(OMobj_id obj, int, int) {
    if (mv_int(obj, "active") == 0) return 1;
    int choice = 0, slot = 0;
    if (!mv_read(obj, "auto_send_flag", &choice) || !mv_read(obj, "slave_index", &slot)) return 1;
    SlotArray autos(obj, "slave_AutoSendflag", true);
    if (!autos.ok()) return 1;
    if (slot >= 0 && slot < autos.size()) autos.set(slot, choice);
    return 1;
}

int KTMultiMouseEventsUpdateFunc(OMobj_id obj, int, int) {
    int active = 0;
    if (!mv_read(obj, "active", &active) || active == 0) return 1;
    if (mv_int(obj, "buttonType") == 1) return 1;
    const int state = mv_int(obj, "state");
    int prev = 3;
    if (!mv_read(obj, "prev_state", &prev)) prev = 3;
    kt::om::Params(obj).set_watched("prev_state", state);
    if (prev == 2 && state == 3) {
        mv_set(obj, "send_xform_mouse_event", 1);
        mv_set(obj, "update", 1);
    }
    return 1;
}

// ---- the end of the program, registration, test hooks ----

void KTmultiview_at_exit() {
    OMobj_id mv = KTmultiview_object();
    if (!OMis_null_obj(mv) && mv_int(mv, "kt_slave") != 1) {
        SlotArray run(mv, "Runflag", false);
        const bool any = run.ok() && run.sum() > 0;
        run.release();
        MVrecord* rec = mv_state(mv).get();
        if (any || (rec && !rec->clients.empty())) KTdelete_multiView_UpdateFunc(mv, 0, 0);
    }
    mv_folder().remove();
}

int KTmultiview_register() {
    static const OMnamed_func kMethods[] = {
        {OMgeneric(KTexecSlave_UpdateFunc), "KTexecSlave_UpdateFunc"},
        {OMgeneric(KTexecSlaveDiffData_UpdateFunc), "KTexecSlaveDiffData_UpdateFunc"},
        {OMgeneric(KTexecMultiView_UpdateFunc), "KTexecMultiView_UpdateFunc"},
        {OMgeneric(KTexecMultiViewDiffData_UpdateFunc), "KTexecMultiViewDiffData_UpdateFunc"},
        {OMgeneric(KTinit_slave_UpdateFunc), "KTinit_slave_UpdateFunc"},
        {OMgeneric(KTsendXform_UpdateFunc), "KTsendXform_UpdateFunc"},
        {OMgeneric(KTsendParams_UpdateFunc), "KTsendParams_UpdateFunc"},
        {OMgeneric(KTsendXformAllSlave_UpdateFunc), "KTsendXformAllSlave_UpdateFunc"},
        {OMgeneric(KTsendXformEachSlave_UpdateFunc), "KTsendXformEachSlave_UpdateFunc"},
        {OMgeneric(KTsendMouseEventXformSlave_UpdateFunc), "KTsendMouseEventXformSlave_UpdateFunc"},
        {OMgeneric(KTsendParamAllSlave_UpdateFunc), "KTsendParamAllSlave_UpdateFunc"},
        {OMgeneric(KTsendParamEachSlave_UpdateFunc), "KTsendParamEachSlave_UpdateFunc"},
        {OMgeneric(KTsendAccept_UpdateFunc), "KTsendAccept_UpdateFunc"},
        {OMgeneric(KTRunFlagUpdateFunc), "KTRunFlagUpdateFunc"},
        {OMgeneric(KTdelete_multiView_UpdateFunc), "KTdelete_multiView_UpdateFunc"},
        {OMgeneric(KTmultiView_free), "KTmultiView_free"},
        {OMgeneric(KTRemoteVCommandUpdateFunc), "KTRemoteVCommandUpdateFunc"},
        {OMgeneric(KTMultiViewSetFlagVCommandAutoSendFlagFunc),
         "KTMultiViewSetFlagVCommandAutoSendFlagFunc"},
        {OMgeneric(KTMultiViewSetFlagVCommandSendParamEachFunc),
         "KTMultiViewSetFlagVCommandSendParamEachFunc"},
        {OMgeneric(KTMultiViewSetFlagVCommandSendRunFlagFunc),
         "KTMultiViewSetFlagVCommandSendRunFlagFunc"},
        {OMgeneric(KTMultiViewSetAutoSendFlagFunc), "KTMultiViewSetAutoSendFlagFunc"},
        {OMgeneric(KTMultiMouseEventsUpdateFunc), "KTMultiMouseEventsUpdateFunc"},
        {OMgeneric(KTmultiview_menu), "KTmultiview_menu"},
        {OMgeneric(KTmultiview_menu_ticks), "KTmultiview_menu_ticks"},
    };
    OMset_server_handler("xfm", serve_xfm);
    OMset_server_handler("params", serve_params);
    OMset_server_handler("exit", serve_exit);
    GDtrack_set_event_hook(track_event);
    return OMadd_named_funcs(kMethods, static_cast<int>(std::size(kMethods)));
}

void KTmultiview_set_programs(const std::string& slave, const std::string& client) {
    g_mv_slave_program = slave;
    g_mv_client_program = client;
}

void KTmultiview_set_command_timeout(int ms) {
    g_mv_command_timeout_ms = ms > 0 ? ms : 60000;
}

int KTmultiview_wait_clients(OMobj_id obj, int timeoutMs) {
    MVrecord* rec = mv_state(obj).get();
    return rec ? wait_clients(*rec, timeoutMs) : 0;
}

int KTmultiview_slave_pid(OMobj_id obj, int slot) {
    MVrecord* rec = mv_state(obj).get();
    if (!rec || !valid_slot(slot) || !rec->slaves[slot].started()) return 0;
    return rec->slaves[slot].poll() == kt::os::ProcessState::Running ? rec->slaves[slot].pid() : 0;
}
