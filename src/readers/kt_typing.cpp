// File typing by suffix through the reader catalogue, and content probes.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/kanji.h"
#include "platform/file/paths.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_system.h"

using kt_readers_detail::get_str;
using kt_readers_detail::kt_debug;

namespace {

// Data types that have a probe; the probe stays null until its reader plugs it in.
struct ProbeSlot {
    const char* name;
    KTprobe_func probe;
};

ProbeSlot g_probes[] = {
    {"field", nullptr}, {"ucd", nullptr}, {"ucd3", nullptr},    {"ucd2", nullptr},
    {"cube", nullptr},  {"pdb", nullptr}, {"log", nullptr},     {"lwo", nullptr},
    {"kgf", nullptr},   {"dxf", nullptr}, {"polygon", nullptr}, {"triangle", nullptr},
    {"qrv", nullptr},   {"pst", nullptr}, {"exp", nullptr},
};

ProbeSlot* find_probe(const char* data_type) {
    for (ProbeSlot& s : g_probes)
        if (std::strcmp(data_type, s.name) == 0) return &s;
    return nullptr;
}

struct TypeIndex {
    const char* name;
    int index;
};
constexpr TypeIndex kTypeIndex[] = {
    {"image", 1}, {"field", 2}, {"ucd", 3},   {"geom", 4},  {"kvgeo", 5}, {"netCDF", 6},
    {"kltv", 7},  {"vrml", 8},  {"vps", 9},   {"cube", 10}, {"pdb", 11},  {"log", 12},
    {"lwo", 13},  {"kgf", 14},  {"ucd3", 15}, {"qrv", 20},  {"pst", 21},  {"exp", 22},
};

int data_type_index(const std::string& type) {
    for (const TypeIndex& t : kTypeIndex)
        if (type == t.name) return t.index;
    return -1;
}

// Suffixes of CAD files, whose converter takes the rendering options.
constexpr const char* kCadSuffixes[] = {".igs", ".dxf", ".sat", ".stp", ".dwg",
                                        ".wrl", ".slb", ".sla", ".stl", ".vda"};

bool is_cad_suffix(std::string suffix) {
    for (char& ch : suffix) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* s : kCadSuffixes)
        if (suffix == s) return true;
    return false;
}

bool equal_ignore_case(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

int get_int(OMobj_id parent, const char* name, int fallback) {
    int v = 0;
    return OMget_name_int_val(parent, OMstr_to_name(name), &v) == 1 ? v : fallback;
}

void set_int(OMobj_id parent, const char* name, int value) {
    OMset_name_int_val(parent, OMstr_to_name(name), value);
}

void set_str(OMobj_id parent, const char* name, const std::string& value) {
    OMset_name_str_val(parent, OMstr_to_name(name), value.c_str());
}

// Element i of the string array parent.name; false when the array or its element is missing.
bool array_entry(OMobj_id parent, const char* name, int64_t i, std::string& out) {
    OMobj_id arr = OMfind_subobj(parent, OMstr_to_name(name), 1);
    int64_t n = 0;
    if (OMis_null_obj(arr) || OMget_array_size_n(arr, &n) != 1 || i < 0 || i >= n) return false;
    char* text = nullptr;
    int r = OMget_str_array_val(arr, i, &text, 0);
    if (r != 1 || !text) {
        std::free(text);
        return false;
    }
    out = text;
    std::free(text);
    return true;
}

// A folder name put into a command line as one word: quoted only when it holds a character that
// the command syntax would read as a quote or an operator.
std::string command_word(const std::string& text) {
    return text.find_first_of("\"'|<>") == std::string::npos ? text : KTquote_arg(text);
}

// The converter options of CAD files, from the "options" group.
std::string cad_options(OMobj_id obj) {
    OMobj_id opts = OMfind_subobj(obj, OMstr_to_name("options"), 0);
    int render_q = get_int(opts, "render_q", 10);
    int render_m = get_int(opts, "render_m", 1);
    int seg = get_int(opts, "seg", 25);
    int text = get_int(opts, "text", 0);
    set_int(opts, "cad_option", 0);
    std::string dir;
    for (const char* p = OMget_path(0); p && *p; ++p)
        if (*p != ' ') dir += *p;
    return " -render_q " + std::to_string(render_q) + " -render_m " + std::to_string(render_m) +
           " -segs " + std::to_string(seg) + " -text " + std::to_string(text) + " -ziv_dir " +
           command_word(dir);
}

std::string base_name(const std::string& file) {
    std::vector<char> euc(file.size() + 1);
    if (KANJIsjis_to_euc(file.c_str(), euc.data()) == 0) return FILEget_base_name(file.c_str());
    std::string base = FILEget_base_name(euc.data());
    std::vector<char> back(base.size() + 1);
    KANJIeuc_to_sjis(base.c_str(), back.data());
    return back.data();
}

// Fails the typing with code in "err_no", saying why.
int fail_typing(OMobj_id obj, int code, const std::string& why) {
    ERRverror("KTfilename_to_type_update", ERR_ERROR, "%s", why.c_str());
    OMbegin_op();
    set_int(obj, "err_no", code);
    OMend_op();
    return 0;
}

// Says why the probe of the file failed. A converter that failed, and a probe that is not
// plugged in yet, have said so already.
void report_probe_failure(int code, const std::string& file, const char* module,
                          const char* executable, const std::string& data_type, int open_errno) {
    const char* routine = "KTcheck_data_update";
    if (code == -22) {
        if (!find_probe(data_type.c_str()))
            ERRverror(routine, ERR_ERROR, "no probe for data type \"%s\": \"%s\" cannot be checked",
                      data_type.c_str(), file.c_str());
        return;
    }
    if (code != -1) {
        ERRverror(routine, ERR_ERROR, "\"%s\" is not a readable \"%s\" file (code %d)",
                  file.c_str(), data_type.c_str(), code);
        return;
    }
    std::string name;
    if (!kt_readers_detail::map_name(file.c_str(), name)) return;  // reported
    if (!module || !*module) {
        ERRverror(routine, ERR_ERROR,
                  "no \"module\" (\"builtin\" or a converter's keyword): \"%s\" is not checked",
                  name.c_str());
    } else if (std::strcmp(module, "builtin") == 0 || !FILEexists(name.c_str(), 1)) {
        ERRverror(routine, ERR_ERROR, "cannot open \"%s\": %s", name.c_str(),
                  KTwhy_unreadable(name.c_str(), open_errno).c_str());
    } else if (!executable || !*executable) {
        ERRverror(routine, ERR_ERROR, "module \"%s\" has no \"executable\": \"%s\" is not checked",
                  module, name.c_str());
    }
}

}  // namespace

int KTprobe_set(const char* data_type, KTprobe_func probe) {
    if (!data_type) return 0;
    ProbeSlot* s = find_probe(data_type);
    if (!s) return 0;
    s->probe = probe;
    return 1;
}

int KTfilename_to_type_update(OMobj_id obj, int, int) {
    std::string file;
    if (!get_str(obj, "filename", file)) return 0;

    const std::string quoted = "\"" + file + "\"";
    const char* dot = FILEget_file_extension(file.c_str());
    if (!dot) {
        set_str(obj, "file_suffix", "");
        return fail_typing(obj, -21, quoted + " has no suffix to tell its data type by");
    }
    const std::string suffix = dot;
    set_str(obj, "file_suffix", suffix);

    OMobj_id suffixes = OMfind_subobj(obj, OMstr_to_name("file_suffixes"), 1);
    int64_t n = 0;
    if (OMis_null_obj(suffixes) || OMget_array_size_n(suffixes, &n) != 1) n = 0;
    int64_t i = 0;
    std::string entry;
    for (; i < n; ++i)
        if (array_entry(obj, "file_suffixes", i, entry) &&
            equal_ignore_case(entry.c_str(), suffix.c_str() + 1))
            break;
    if (i >= n)
        return fail_typing(obj, -21,
                           "no reader is known for files ending in \"" + suffix + "\": " + quoted);

    // A catalogue row that lacks a column.
    auto no_entry = [&](int code, const char* column) {
        return fail_typing(obj, code,
                           std::string("the reader catalogue has no \"") + column +
                               "\" entry for files ending in \"" + suffix + "\": " + quoted);
    };
    std::string module, executable, data_type, catalogue_suffix, comment, help;
    if (!array_entry(obj, "modules", i, module)) return no_entry(-15, "modules");

    const std::string options = is_cad_suffix(suffix) ? cad_options(obj) : std::string();

    std::string command;
    if (module != "builtin") {
        if (!array_entry(obj, "executables", i, executable)) return no_entry(-16, "executables");
        if (!KTfind_executable(executable.c_str()))
            return fail_typing(obj, -16,
                               "the converter \"" + executable +
                                   "\" is not found on the program search list (PATH): " + quoted +
                                   " cannot be read");
        command = KTmake_command_line(executable.c_str(), file.c_str(), options.c_str());
    }
    if (!array_entry(obj, "data_types", i, data_type)) return no_entry(-17, "data_types");
    if (!array_entry(obj, "file_suffixes", i, catalogue_suffix))
        return no_entry(-18, "file_suffixes");
    if (!array_entry(obj, "comments", i, comment)) return no_entry(-19, "comments");
    if (!array_entry(obj, "helps", i, help)) return no_entry(-20, "helps");

    if (!KTcheck_required_type(obj, module.c_str(), command.c_str(), file.c_str(),
                               data_type.c_str()))
        return fail_typing(obj, -27,
                           quoted + " holds another kind of data (code " +
                               std::to_string(get_int(obj, "current", 0)) +
                               ") than the first file (code " +
                               std::to_string(get_int(obj, "old_one", 0)) + ")");

    OMbegin_op();
    set_str(obj, "module", module);
    set_str(obj, "executable", command);
    set_str(obj, "data_type", data_type);
    set_int(obj, "data_type_index", data_type_index(data_type));
    set_str(obj, "file_suffix", catalogue_suffix);
    set_str(obj, "comment", comment);
    set_str(obj, "help", help);
    set_str(obj, "ok_filename", file);
    set_str(obj, "basename", base_name(file));
    OMend_op();
    return 1;
}

bool KTcheck_required_type(OMobj_id obj, const char* module, const char* command, const char* file,
                           const char* data_type) {
    OMbegin_op();
    bool pass = true;
    if (get_int(obj, "require", 0) != 0) {
        int old_one = get_int(obj, "old_one", 0);
        int code = KTprobe_data_type(module, command, data_type, file);
        if (old_one == 0) {
            set_int(obj, "old_one", code);
        } else if (code != old_one) {
            set_int(obj, "current", code);
            pass = false;
        }
    }
    OMend_op();
    return pass;
}

bool KTfind_executable(const char* command_template) {
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : ".";
    const bool debug = kt_debug();
    if (debug) {
        ERRprint(2, "KT_DEBUG: executable search path: %s\n", path.c_str());
        ERRprint(2, "KT_DEBUG: executable filename: %s\n",
                 command_template ? command_template : "");
    }
    if (!command_template) return false;

    bool found_any = false;
    const char* p = command_template;
    while (true) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\\') ++p;
        std::string word;
        if (*p == '\'') {
            const char* start = ++p;
            while (*p && *p != '\'') ++p;
            word.assign(start, p);
        } else {
            const char* start = p;
            while (*p && !std::strchr(" \t\n\\%<|", *p)) ++p;
            word.assign(start, p);
        }
        const char* bar = std::strchr(p, '|');
        p = bar ? bar + 1 : p + std::strlen(p);

        if (word.empty()) break;
        if (debug) ERRprint(2, "KT_DEBUG: word: %s\n", word.c_str());
        // The search list of this system separates its folders with ':'.
        const char* full = FILEfind(word.c_str(), path.c_str(), ':', 4);
        if (debug) {
            ERRprint(2, "KT_DEBUG: Reader/Writer executable filename: (%s)\n", word.c_str());
            ERRprint(2, "KT_DEBUG: Reader/Writer executable full filename: %s\n",
                     full ? full : "<Not Found>");
        }
        if (!full) return false;
        found_any = true;
    }
    if (debug) std::fflush(stderr);
    return found_any;
}

std::string KTmake_command_line(const char* command_template, const char* file,
                                const char* options) {
    std::string expanded;
    // A name with a bad variable (reported) goes to the converter as it stands; the converter
    // then fails to open it and the failure shows.
    if (!kt_readers_detail::map_name(file ? file : "", expanded)) expanded = file ? file : "";
    const std::string templ = command_template ? command_template : "";
    const std::string quoted = KTquote_arg(expanded);
    if (templ.find('%') == std::string::npos) return templ + " " + quoted;
    std::string out;
    for (char ch : templ) {
        if (ch == '%') {
            out += quoted;
            out += ' ';
            out += options ? options : "";
        } else {
            out += ch;
        }
    }
    return out;
}

int KTprobe_data_type(const char* module, const char* command, const char* data_type,
                      const char* file) {
    std::string name;
    if (!file || !kt_readers_detail::map_name(file, name) || !FILEexists(name.c_str(), 1))
        return -1;
    const std::string type = data_type ? data_type : "";
    if (type == "image") return 2;
    if (type.compare(0, 4, "geom") == 0) return 1;
    if (type == "kvgeo") return 3;

    const ProbeSlot* slot = find_probe(type.c_str());
    if (!slot) return -22;
    if (!slot->probe) {
        ERRverror("KTprobe_data_type", ERR_ERROR, "no probe for data type \"%s\"", type.c_str());
        return -22;
    }
    KTconverter converter;
    FILE* fp = KTopen_reader_input(module, command, name.c_str(), "rb", converter);
    if (!fp) return -1;
    int code = slot->probe(name.c_str(), fp);
    KTclose_reader_input(module, name.c_str(), fp, converter);
    return code;
}

int KTcheck_data_update(OMobj_id obj, int, int seq_num) {
    if (!OMchanged_name(obj, OMstr_to_name("trigger"), seq_num)) return 0;
    std::string file, executable, module, data_type;
    bool have_file = get_str(obj, "filename", file);
    bool have_exec = get_str(obj, "executable", executable);
    bool have_module = get_str(obj, "module", module);
    bool have_type = get_str(obj, "data_type", data_type);

    OMstatus_check(10, "", nullptr);
    int code = KTprobe_data_type(
        have_module ? module.c_str() : nullptr, have_exec ? executable.c_str() : nullptr,
        have_type ? data_type.c_str() : nullptr, have_file ? file.c_str() : nullptr);
    const int open_errno = errno;
    if (code < 0 && have_file && !file.empty())
        report_probe_failure(code, file, have_module ? module.c_str() : nullptr,
                             have_exec ? executable.c_str() : nullptr,
                             have_type ? data_type.c_str() : "", open_errno);
    OMbegin_op();
    set_int(obj, code < 0 ? "err_no" : "config", code);
    // A reader fed from here reads only a file that passed: after a failure it gets no name,
    // so the failure that has just been told is not met, and told, a second time.
    if (!OMis_null_obj(OMfind_subobj(obj, OMstr_to_name("ok_filename"), 0)))
        set_str(obj, "ok_filename", code < 0 || !have_file ? std::string() : file);
    OMend_op();
    return 1;
}
