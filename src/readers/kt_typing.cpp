// File typing by suffix through the reader catalogue, and content probes.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/kanji.h"
#include "platform/file/paths.h"
#include "platform/om/params.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_system.h"

using kt_readers_detail::kt_debug;

namespace {

// Data types that have a probe; the probe stays null until its reader plugs it in.
struct ProbeSlot {
    const char* name;
    KTprobe_func probe;
};

// The set of names is fixed here; KTprobe_set only fills in the pointers. A name with a null probe
// and a name that is absent both end in -22, but the first is reported by KTprobe_data_type and
// the second by report_probe_failure.
ProbeSlot g_probes[] = {
    {"field", nullptr}, {"ucd", nullptr}, {"ucd3", nullptr},    {"ucd2", nullptr},
    {"cube", nullptr},  {"pdb", nullptr}, {"log", nullptr},     {"lwo", nullptr},
    {"kgf", nullptr},   {"dxf", nullptr}, {"polygon", nullptr}, {"triangle", nullptr},
    {"qrv", nullptr},   {"pst", nullptr}, {"exp", nullptr},
};

// The match is exact, including case, and data_type must not be null: the callers test it or pass
// the text of a std::string.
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
    // A type outside the table is no failure: KTfilename_to_type_update stores the -1 in
    // "data_type_index" and the typing still succeeds.
    return -1;
}

// Suffixes of CAD files, whose converter takes the rendering options.
constexpr const char* kCadSuffixes[] = {".igs", ".dxf", ".sat", ".stp", ".dwg",
                                        ".wrl", ".slb", ".sla", ".stl", ".vda"};

// Expects the suffix with its dot and works on its own copy, so ".IGS" is lowered to ".igs" and
// matches. The cast to unsigned char is needed because tolower is undefined for negative values
// other than EOF, which bytes of Japanese names can be.
bool is_cad_suffix(std::string suffix) {
    for (char& ch : suffix) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* s : kCadSuffixes)
        if (suffix == s) return true;
    return false;
}

bool equal_ignore_case(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// A folder name put into a command line as one word: quoted only when it holds a character that
// the command syntax would read as a quote or an operator.
std::string command_word(const std::string& text) {
    return text.find_first_of("\"'|<>") == std::string::npos ? text : KTquote_arg(text);
}

// The converter options of CAD files, from the "options" group.
std::string cad_options(OMobj_id obj) {
    // Besides reading the options this writes one: "cad_option" is set to 0 on each call. With the
    // fallback values the text is " -render_q 10 -render_m 1 -segs 25 -text 0 -ziv_dir " followed
    // by the folder.
    const kt::om::Params opts(kt::om::Params(obj).find("options"));
    int render_q = opts.get("render_q", 10);
    int render_m = opts.get("render_m", 1);
    int seg = opts.get("seg", 25);
    int text = opts.get("text", 0);
    opts.set("cad_option", 0);
    std::string dir;
    for (const char* p = OMget_path(0); p && *p; ++p)
        if (*p != ' ') dir += *p;
    return " -render_q " + std::to_string(render_q) + " -render_m " + std::to_string(render_m) +
           " -segs " + std::to_string(seg) + " -text " + std::to_string(text) + " -ziv_dir " +
           command_word(dir);
}

// The second byte of a Shift-JIS character can equal an ASCII character such as the backslash,
// while in EUC both bytes of a kanji have the high bit set. The name is therefore cut in EUC and
// turned back; when the conversion returns 0 it is cut as it stands.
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
    // The constant 0 lets KTfilename_to_type_update leave with the result of this call. Only
    // "err_no" is written, so "ok_filename" and the other results keep the values of the last file
    // that passed.
    ERRverror("KTfilename_to_type_update", ERR_ERROR, "%s", why.c_str());
    OMbegin_op();
    kt::om::Params(obj).set("err_no", code);
    OMend_op();
    return 0;
}

// Says why the probe of the file failed. A converter that failed, and a probe that is not
// plugged in yet, have said so already.
void report_probe_failure(int code, const std::string& file, const char* module,
                          const char* executable, const std::string& data_type, int open_errno) {
    const char* routine = "KTcheck_data_update";
    // A slot with a null probe was reported by KTprobe_data_type, so only a type without a slot is
    // told here.
    if (code == -22) {
        if (!find_probe(data_type.c_str()))
            ERRverror(routine, ERR_ERROR, "no probe for data type \"%s\": \"%s\" cannot be checked",
                      data_type.c_str(), file.c_str());
        return;
    }
    // The KGF probe tells its refusals itself, with the line it found.
    if (data_type == "kgf" && (code == -33 || code == -34)) return;
    // Other codes are the probe's own verdict on the content. -1 is what KTprobe_data_type gives
    // when the name cannot be mapped, the file does not exist or the input cannot be opened, and
    // the rest of the function finds out which.
    if (code != -1) {
        ERRverror(routine, ERR_ERROR, "\"%s\" is not a readable \"%s\" file (code %d)",
                  file.c_str(), data_type.c_str(), code);
        return;
    }
    std::string name;
    if (!kt_readers_detail::map_name(file.c_str(), name)) return;  // reported
    // This test comes first because module may be null, which strcmp must not get. The last case
    // left, an existing file with a converter command, passes through without a message.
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

// Replaces whatever probe the slot held; a null probe empties it again. Returns 0 for a null or
// unlisted data type, since slots cannot be added at run time.
int KTprobe_set(const char* data_type, KTprobe_func probe) {
    if (!data_type) return 0;
    ProbeSlot* s = find_probe(data_type);
    if (!s) return 0;
    s->probe = probe;
    return 1;
}

// Finds the catalogue row i whose suffix matches the file's, then reads the other columns at the
// same i, so the arrays must stay parallel. Everything that can fail comes before the final block
// of writes; only "file_suffix" is set earlier. Returns 1 on success and 0 on failure, with the
// code in "err_no", except that a missing "filename" returns 0 without a code.
int KTfilename_to_type_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<std::string> filename = p.get_string("filename");
    if (!filename) return 0;
    const std::string& file = *filename;

    const std::string quoted = "\"" + file + "\"";
    const char* dot = FILEget_file_extension(file.c_str());
    if (!dot) {
        p.set("file_suffix", "");
        return fail_typing(obj, -21, quoted + " has no suffix to tell its data type by");
    }
    const std::string suffix = dot;
    p.set("file_suffix", suffix);

    // Catalogue entries carry no dot, hence the + 1: "part.IGS" gives ".IGS", which matches the
    // entry "igs". The first match wins, and an unreadable entry is passed over rather than ending
    // the search.
    const int64_t n = p.array_size("file_suffixes");
    int64_t i = 0;
    for (; i < n; ++i) {
        const std::optional<std::string> entry = p.get_string("file_suffixes", i);
        if (entry && equal_ignore_case(entry->c_str(), suffix.c_str() + 1)) break;
    }
    if (i >= n)
        return fail_typing(obj, -21,
                           "no reader is known for files ending in \"" + suffix + "\": " + quoted);

    // A catalogue row that lacks a column.
    auto no_entry = [&](int code, const char* column) {
        return fail_typing(obj, code,
                           std::string("the reader catalogue has no \"") + column +
                               "\" entry for files ending in \"" + suffix + "\": " + quoted);
    };
    const std::optional<std::string> module = p.get_string("modules", i);
    if (!module) return no_entry(-15, "modules");

    const std::string options = is_cad_suffix(suffix) ? cad_options(obj) : std::string();

    std::string command;
    // For "builtin" the command stays empty and is stored so in "executable". For a converter the
    // programs are looked up before the command line is built, so a missing one is told by name
    // here instead of showing up later as a failed read.
    if (*module != "builtin") {
        const std::optional<std::string> executable = p.get_string("executables", i);
        if (!executable) return no_entry(-16, "executables");
        if (!KTfind_executable(executable->c_str()))
            return fail_typing(obj, -16,
                               "the converter \"" + *executable +
                                   "\" is not found on the program search list (PATH): " + quoted +
                                   " cannot be read");
        command = KTmake_command_line(executable->c_str(), file.c_str(), options.c_str());
    }
    const std::optional<std::string> data_type = p.get_string("data_types", i);
    if (!data_type) return no_entry(-17, "data_types");
    const std::optional<std::string> catalogue_suffix = p.get_string("file_suffixes", i);
    if (!catalogue_suffix) return no_entry(-18, "file_suffixes");
    const std::optional<std::string> comment = p.get_string("comments", i);
    if (!comment) return no_entry(-19, "comments");
    const std::optional<std::string> help = p.get_string("helps", i);
    if (!help) return no_entry(-20, "helps");

    // Must run before the results are written, so that a refused file does not replace those of
    // the previous one. It leaves the two codes quoted in the message in "current" and "old_one".
    if (!KTcheck_required_type(obj, module->c_str(), command.c_str(), file.c_str(),
                               data_type->c_str()))
        return fail_typing(
            obj, -27,
            quoted + " holds another kind of data (code " + std::to_string(p.get("current", 0)) +
                ") than the first file (code " + std::to_string(p.get("old_one", 0)) + ")");

    OMbegin_op();
    p.set("module", *module);
    p.set("executable", command);
    p.set("data_type", *data_type);
    p.set("data_type_index", data_type_index(*data_type));
    // Replaces the suffix stored above, which had its dot and the file's own case, with the
    // catalogue's spelling: ".IGS" becomes "igs".
    p.set("file_suffix", *catalogue_suffix);
    p.set("comment", *comment);
    p.set("help", *help);
    p.set("ok_filename", file);
    p.set("basename", base_name(file));
    OMend_op();
    return 1;
}

// Keeps a series of files to one kind. With "require" at 0 it passes without opening the file.
// Otherwise an "old_one" of 0 means that no code is remembered yet, and the first code is stored
// there: after a pdb file (46), a cube file giving 47 sets "current" to 47 and fails, while
// "old_one" stays 46.
bool KTcheck_required_type(OMobj_id obj, const char* module, const char* command, const char* file,
                           const char* data_type) {
    OMbegin_op();
    bool pass = true;
    const kt::om::Params p(obj);
    if (p.get("require", 0) != 0) {
        int old_one = p.get("old_one", 0);
        int code = KTprobe_data_type(module, command, data_type, file);
        if (old_one == 0) {
            p.set("old_one", code);
        } else if (code != old_one) {
            p.set("current", code);
            pass = false;
        }
    }
    OMend_op();
    return pass;
}

// Checks the first word of each stage of a pipeline: for "conv -a % | pack" it looks up "conv" and
// "pack" and skips the arguments. The result is true only when at least one program was named and
// none was missing.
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
        // A program name with blanks can be given in single quotes; an unquoted one ends at a
        // separator, '%', '<' or '|'.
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

        // This is also the normal way out: after the last stage p stands at the end of the text
        // and the word is empty. An empty template stops here in the first round and gives false.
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
    // Without a '%' the file name is appended and the options are not used. Otherwise each '%'
    // becomes the quoted name, a blank and the options, so "conv % | pack" with options "-x" gives
    // conv, the name, -x and then the pipe.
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

// Returns a positive code for three types without opening the file, "geom" being matched by its
// first four characters only. The existence test comes first, so a missing file gives -1 for them
// as well. For other types the probe's result is passed on unchanged; a null data type counts as
// an empty name, which has no slot, and gives -22.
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
    // Filled by the open and needed again by the close, so it has to outlive the probe.
    KTconverter converter;
    FILE* fp = KTopen_reader_input(module, command, name.c_str(), "rb", converter);
    if (!fp) return -1;
    int code = slot->probe(name.c_str(), fp);
    KTclose_reader_input(module, name.c_str(), fp, converter);
    return code;
}

// Does nothing unless "trigger" changed. Once the probe has run it returns 1 even when the file
// failed; the outcome is told by which property is written.
int KTcheck_data_update(OMobj_id obj, int, int seq_num) {
    const kt::om::Params p(obj);
    if (!p.changed("trigger", seq_num)) return 0;
    const std::optional<std::string> file = p.get_string("filename");
    const std::optional<std::string> executable = p.get_string("executable");
    const std::optional<std::string> module = p.get_string("module");
    const std::optional<std::string> data_type = p.get_string("data_type");
    const char* exec = executable ? executable->c_str() : nullptr;
    const char* mod = module ? module->c_str() : nullptr;

    OMstatus_check(10, "", nullptr);
    int code = KTprobe_data_type(mod, exec, data_type ? data_type->c_str() : nullptr,
                                 file ? file->c_str() : nullptr);
    // Saved before anything else is called, since later calls may overwrite errno and the report
    // needs the reason for a failed open.
    const int open_errno = errno;
    if (code < 0 && file && !file->empty())
        report_probe_failure(code, *file, mod, exec, data_type ? data_type->c_str() : "",
                             open_errno);
    OMbegin_op();
    // Just one of the two is written: 46 goes to "config", -22 to "err_no", and the other keeps
    // its value.
    p.set(code < 0 ? "err_no" : "config", code);
    // A reader fed from here reads only a file that passed: after a failure it gets no name,
    // so the failure that has just been told is not met, and told, a second time.
    if (!OMis_null_obj(p.find("ok_filename")))
        p.set("ok_filename", code < 0 || !file ? std::string() : *file);
    OMend_op();
    return 1;
}
