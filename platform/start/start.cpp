// Start-up stages, the object definitions loaded at start-up, and the end of the program.
#include "platform/start/command_server.h"
#include "platform/start/start.h"
#include "platform/start/start_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/main_thread.h"
#include "platform/base/thread_pool.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/v/v.h"

struct OMstart_state {
    std::vector<std::string> args;
    std::vector<char*> argv;  // points into args, null-terminated; empty when nothing is kept
};

const int OMmajor_version = 72;
const int OMminor_version = 0;

namespace {

struct ExitFunc {
    void (*fn)(void*);
    void* arg;
};

struct StartGlobals {
    OMstart_state state;
    OMobj_name proc_name = OMnull_name;
    int init_state = 0;
    std::vector<ExitFunc> exit_funcs;
};

StartGlobals& globals() {
    static StartGlobals g;
    return g;
}

std::vector<std::string> split_blanks(const char* text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// The folders whose definitions are loaded; empty after a report when there are none.
std::vector<std::string> definition_folders() {
    if (const char* env = std::getenv("KT_V_PATH")) {
        std::vector<std::string> dirs = split_blanks(env);
        if (!dirs.empty()) return dirs;
    }
    std::string install;
    if (!kt_file_detail::platform_path_element(0, install)) {
        ERRerror("OMfinish_init", 0, ERR_ERROR,
                 "no installation folder is known: no object definitions loaded");
        return {};
    }
    return {FILEconcat_dir_and_file(install.c_str(), "v")};
}

// The threads of the process's parallel loops, set once here: "KT_THREADS", else the machine's
// cores. A value that is no thread count is told once and the cores are used.
void set_loop_threads() {
    const char* text = std::getenv("KT_THREADS");
    int n = kt::parse_thread_count(text);
    if (n < 0) {
        ERRerror("OMpre_init", 3, ERR_WARNING,
                 "KT_THREADS \"%s\" is not a number of threads: the %d cores of the machine are used",
                 text, kt::hardware_threads());
        n = 0;
    }
    kt::set_thread_count(n);
}

bool is_definition_file(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return false;
    std::string name = entry.path().filename().string();
    const char* ext = FILEget_file_extension(name.c_str());
    return ext && std::string(ext) == ".v";
}

// One folder's files in name order, added to files → false when the folder cannot be listed.
bool list_folder(const std::string& dir, std::vector<std::string>& files) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        ERRerror("OMfinish_init", 1, ERR_ERROR,
                 "the object definition folder \"%s\" does not exist", dir.c_str());
        return false;
    }
    std::vector<std::string> found;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (is_definition_file(*it)) found.push_back(it->path().string());
    if (ec) {
        ERRerror("OMfinish_init", 2, ERR_ERROR,
                 "cannot list the object definition folder \"%s\": %s", dir.c_str(),
                 ec.message().c_str());
        return false;
    }
    // Later files use templates of earlier ones, so the order must not depend on the disk.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int OMpre_init(int argc, char** argv, OMstart_state** state) {
    kt_note_main_thread();
    if (argc < 0 || (argc > 0 && !argv)) {
        ERRerror("OMpre_init", 1, ERR_ERROR, "bad argument vector (count %d)", argc);
        return 0;
    }
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) {
            ERRerror("OMpre_init", 2, ERR_ERROR, "argument %d of %d is missing", i, argc);
            return 0;
        }
    }
    OMstart_state& st = globals().state;
    st.argv.clear();
    st.args.assign(argv, argv + argc);
    for (std::string& a : st.args) st.argv.push_back(a.data());
    st.argv.push_back(nullptr);
    OMinit_install_dirs(argc > 0 ? argv[0] : nullptr);
    set_loop_threads();
    if (state) *state = &st;
    return 1;
}

char** OMget_argv(int* argc) {
    OMstart_state& st = globals().state;
    if (argc) *argc = static_cast<int>(st.args.size());
    return st.argv.empty() ? nullptr : st.argv.data();
}

int PCdelete_argv() {
    OMstart_state& st = globals().state;
    st.argv = {};
    st.args = {};
    return 1;
}

int OMset_my_proc_name(OMobj_name name) {
    globals().proc_name = name;
    return 1;
}

OMobj_name OMget_my_proc_name() {
    return globals().proc_name;
}

int OMset_init_state(int stage) {
    globals().init_state = stage;
    return 1;
}

int OMget_init_state() {
    return globals().init_state;
}

int OMbase_init(int, char**) {
    // The object manager makes its roots on first use; asking for them here makes that happen
    // before the registrations rather than at some later look-up.
    if (OMis_valid_obj(OMroot_obj) != 1 || OMis_valid_obj(OMtempl_obj) != 1 ||
        OMis_valid_obj(OMinst_obj) != 1) {
        ERRerror("OMbase_init", 0, ERR_ERROR, "the roots of the object tree are missing");
        return 0;
    }
    return 1;
}

int OMfinish_init(int argc, char** argv, OMstart_state*) {
    std::vector<std::string> dirs = definition_folders();
    if (dirs.empty()) return 0;
    bool ok = true;
    std::vector<std::string> files;
    for (const std::string& d : dirs)
        if (!list_folder(d, files)) ok = false;
    if (!kt_start::load_definitions(files)) ok = false;
    // Requests are served once the main loop runs, after the program's own start-up.
    if (OMstart_server_from_args(argc, argv) != 1) ok = false;
    return ok ? 1 : 0;
}

int OMadd_exit_func(void (*fn)(void*), void* arg) {
    if (!fn) {
        ERRerror("OMadd_exit_func", 0, ERR_ERROR, "no exit function given");
        return 0;
    }
    globals().exit_funcs.push_back({fn, arg});
    return 1;
}

void OMrun_exit_funcs() {
    std::vector<ExitFunc>& list = globals().exit_funcs;
    // Each entry leaves the list before it runs, so an exit function that ends the program or
    // runs the list again never runs twice.
    while (!list.empty()) {
        ExitFunc f = list.back();
        list.pop_back();
        f.fn(f.arg);
    }
}

void OMprocess_exit(int, int status) {
    OMrun_exit_funcs();
    std::fflush(nullptr);
    std::exit(status);
}

const char* OMversion_string() {
    return "7.2.0 (Keltrova 12.0)";
}

void kt_start::reset_start_globals() {
    StartGlobals& g = globals();
    g.state.argv = {};
    g.state.args = {};
    g.proc_name = OMnull_name;
    g.init_state = 0;
    g.exit_funcs.clear();
    kt_start::reset_definitions();
}
