// The V texts that create, switch off and restore one data set's method modules, and the one
// door through which the application's V texts reach the parser.
//
// Only object names and the table's own type names enter the texts; every name that comes from
// outside (a file name made into a reader name, a name read from an application file) is
// checked to be a plain object name first, so that no text can be completed or cut short by
// what a name holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"

namespace {

// The longest text handed to the parser so far, and the size the texts were meant to stay in.
size_t g_longest = 0;
constexpr size_t kTextLimit = 40960;

float g_header_version = 0.0f;

// Codes whose data are drawn by the reader itself: no method modules.
bool reader_draws(int code) {
    return code == 1 || code == 2 || code == 3 || code == 46 || (code >= 49 && code <= 54);
}

std::string progress(int percent, bool newline_before_pop) {
    return "$push\nScheduler.percent_done=" + std::to_string(percent) +
           (newline_before_pop ? ";\n$pop\n" : ";$pop\n");
}

// The method modules whose types the definitions hold: a module the tables name but whose type
// is not defined (yet) is left out rather than declared into a parse error.
std::vector<std::string> defined_modules(const char* appl, const char* prefix, const char** names,
                                         int count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        if (!names[k]) continue;
        const std::string type = std::string(appl) + prefix + names[k];
        OMobj_id t;
        {
            ErrSquash quiet;
            t = OMfind_str_subobj(OMtempl_obj, type.c_str(), 0);
        }
        if (OMis_null_obj(t)) {
            if (kt_network::debug())
                ERRprint(2, "debug: method module %s is not defined\n", type.c_str());
            continue;
        }
        out.emplace_back(names[k]);
    }
    return out;
}

}  // namespace

namespace kt_network {

bool debug() {
    return std::getenv("KT_DEBUG") != nullptr;
}

bool plain_name(const char* name) {
    if (!name || !*name) return false;
    if (*name >= '0' && *name <= '9') return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '#'))
            return false;
    }
    return true;
}

void ensure_progress_value() {
    OMobj_id root = OMinst_obj;
    OMobj_id s = OMfind_subobj(root, OMstr_to_name("Scheduler"), 0);
    if (!OMis_null_obj(s)) return;
    // The progress value the texts assign to; nothing saves it.
    OMparse_buffer(root, "group+nosave Scheduler { int+nosave percent_done = 0; };", 0);
}

size_t longest_text() {
    return g_longest;
}

void reset_longest_text() {
    g_longest = 0;
}

}  // namespace kt_network

void KTparse_vtext(OMobj_id obj, const char* text) {
    if (!text) return;
    const size_t length = std::strlen(text);
    if (length > g_longest) g_longest = length;
    if (g_longest >= kTextLimit)
        ERRprint(2, "cmds buffer out of range: %d vs %d\n", static_cast<int>(kTextLimit),
                 static_cast<int>(g_longest));
    if (kt_network::debug()) {
        ERRprint(1, "debug: %d\n", static_cast<int>(length));
        ERRprint(1, "debug: %s\n", text);
    }
    if (std::strstr(text, "Scheduler.")) kt_network::ensure_progress_value();
    OMparse_buffer(obj, text, 0);
}

int KTbuild_network(const char* code_text, int mode, const char* name, const char* appl,
                    const char* control, char** actives, int nactives, int bits) {
    if (!code_text) return 0;
    const int code = std::atoi(code_text);

    // Modes 1 and 3 declare objects named after these; a name that is not a plain object name
    // would end the statement it stands in and run the rest as V.
    const auto names_ok = [&] {
        const char* const checks[][2] = {
            {"data set", name}, {"application", appl}, {"controller", control}};
        for (const auto& [what, value] : checks) {
            if (kt_network::plain_name(value)) continue;
            ERRverror("KTbuild_network", ERR_ERROR,
                      "the %s \"%s\" is not a valid object name: the data set's methods are "
                      "not built",
                      what, value ? value : "");
            return false;
        }
        return true;
    };
    if (reader_draws(code)) {
        if (mode == 1) {
            if (!names_ok()) return 0;
            std::string text = "$push\n$link " + std::string(appl) + ".KTviewer.objs_in " + appl +
                               "." + name + ".obj\n$pop\n";
            // The data set's macro carries the reader's output, as every data set's does.
            text += std::string(control) + "{macro " + name + "{group &fld_in => " + appl + "." +
                    name + ".out;};};\n";
            text += progress(80, true);
            KTparse_vtext(OMinst_obj, text.c_str());
        }
        return 1;
    }
    if (code >= 68 && code <= 70) return 1;
    if (!names_ok()) return 0;

    int kind = 0, count = 0;
    char* prefix = nullptr;
    const char** names = nullptr;
    const int array_flag = (g_header_version == 12.0f || g_header_version == 0.0f) ? 1 : 0;
    if (KTinit_method_table(code, bits, array_flag, &kind, &count, &prefix, &names) != 1) {
        std::free(prefix);
        std::free(names);
        return 0;
    }
    const std::vector<std::string> modules = defined_modules(appl, prefix, names, count);

    std::string text = progress(70, true);
    if (mode == 1) {
        text += std::string(control) + "{ macro " + name + " {\n";
        text += std::string("group &fld_in => ") + appl + "." + name + ".out;\n";
        for (size_t k = 0; k < modules.size(); ++k) {
            text += std::string(appl) + prefix + modules[k] + " " + modules[k] + ";\n";
            text += progress(50 + static_cast<int>(k), false);
        }
        text += "};};";
        KTparse_vtext(OMinst_obj, text.c_str());
        text = progress(75, true);
        if (!modules.empty())
            text +=
                "$push\n" + std::string(control) + "." + name + "." + modules[0] + ".do=1;\n$pop\n";
        text += progress(80, true);
    } else if (mode == 3) {
        text += std::string(control) + "{ macro " + name + " {\n";
        text += std::string("group &fld_in => ") + appl + "." + name + ".out;\n";
        for (const std::string& m : modules) {
            text += std::string(appl) + prefix + m + " " + m;
            bool on = false;
            for (int a = 0; a < nactives && actives; ++a) {
                if (actives[a] && m == actives[a]) {
                    on = true;
                    if (std::strncmp(actives[a], "FLDScatUni", 10) == 0 ||
                        std::strncmp(actives[a], "UCDCellToNode", 13) == 0)
                        kind = 4;
                    break;
                }
            }
            text += on ? "{do=1;};\n" : "{do=0;};\n";
        }
        text += "};};\n";
    } else if (mode == 2) {
        text += "$push\n" + std::string(control) + "{ " + name + " {\n";
        for (const std::string& m : modules) text += m + ".do=0;\n";
        text += "};};\n$pop\n";
    }
    text += progress(88, true);
    {
        const bool quiet = !kt_network::debug();
        if (quiet) ++ERRerror_squashed;
        KTparse_vtext(OMinst_obj, text.c_str());
        if (quiet) --ERRerror_squashed;
    }

    {
        kt_network::Op op;
        std::string bar;
        if (mode == 2 && (kind == 2 || kind == 3)) {
            for (int i = 0; i < 2; ++i)
                bar += "$push\nKeltrovacontroller.UI.MethodBar.height=103;\n$pop\n";
        } else if (mode == 3 && kind == 4) {
            bar +=
                "$push\nKeltrovacontroller.UI.MethodBar.height=150;\n$pop\n"
                "$push\nKeltrovacontroller.UI.SubVizToolbar.visible=1;\n$pop\n";
        }
        KTparse_vtext(OMinst_obj, bar.c_str());
    }
    // The switch object is made with the data set's modules; switching them off finds it
    // there already (or finds no data set at all).
    if (mode != 2) {
        kt_network::Op op;
        std::string sw = "$push\nKeltrovacontroller." + std::string(name) +
                         " {\nKeltrova.KTWriteScriptMethod WSmethod {\ngroup ON_OFF {\n";
        for (const std::string& m : modules) sw += "int+nres " + m + " => <-.<-." + m + ".do;\n";
        sw += "};\n};\n}; $pop\n";
        KTparse_vtext(OMinst_obj, sw.c_str());
    }
    std::free(names);
    std::free(prefix);
    return 1;
}

float KTappl_header_version() {
    return g_header_version;
}

void KTset_appl_header_version(float version) {
    g_header_version = version;
}
