/*
 * Saves the settings of an application's modules as a V text file with a "//" header, and loads
 * such a file again. Saving first builds the text blocks from the module tree, then writes header
 * and body, and commits the output only if every write succeeded. Loading reads the header first,
 * because it decides whether the file fits the current configuration and which modules are
 * switched on; the V text itself is read last, under a policy that limits what it may touch. The
 * define FEKT_READER_RESTORE_NAME links the two sides: the saver writes it as a block name, the
 * loader gives it its meaning.
 */
#include "src/fe/fe_vfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "platform/v/trust.h"
#include "src/fe/fe_receive_ctrl.h"
#include "src/readers/kt_system.h"

namespace {

using kt::om::Params;

constexpr const char* kRoutine = "FEKTVfile";
constexpr int kInvalidHeader = 9011;
constexpr int kConfigMismatch = 9012;
// A header line is at most 1024 bytes: no list on it can name more entries than it has
// tokens, whatever count it claims.
constexpr int kLineBytes = 1024;
// A token needs at least one character and a separator, so 1024 bytes hold no more than 512
// tokens.
constexpr int kMaxEntries = kLineBytes / 2;

OMobj_id vf_sub(OMobj_id obj, const char* name) { return OMfind_subobj(obj, OMstr_to_name(name), 0); }
bool vf_has(OMobj_id obj, const char* name) { return !OMis_null_obj(vf_sub(obj, name)); }

bool vf_contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// "   name" + the save form + ";\n", or nothing when the object prints nothing.
void append_param_line(std::string& out, OMobj_id module, const char* name) {
    const OMobj_id p = vf_sub(module, name);
    if (OMis_null_obj(p)) return;
    std::string value;
    // Checked before anything is appended, so a value that cannot be printed leaves no
    // half-written line in the block.
    if (OMprint_obj_value(p, 8, value) != 1 || value.empty()) return;
    out += "   ";
    out += name;
    out += value;
    out += ";\n";
}

// Whether the object's class can print it (a value or a group of values).
bool printable(OMobj_id obj) {
    // The text is thrown away and only the success of printing counts, so an object that prints an
    // empty text still passes.
    std::string value;
    return OMprint_obj_value(obj, 8, value) == 1;
}

// The body text together with what the "Actives:" header line needs. Names and count must grow
// together, since the header reader takes as many names as the count says: modules a and b give
// nactive 2 and actives " a b".
struct Blocks {
    std::string text;
    std::string actives;
    int nactive = 0;
};

// Walks the modules three times, so the text holds reader blocks first, then the field modules,
// then the views, whatever their order under `top`. A subobject that cannot be fetched is skipped.
Blocks build_blocks(OMobj_id top, int n) {
    Blocks b;
    std::vector<OMobj_id> modules;
    for (int i = 0; i < n; ++i) {
        OMobj_id m = OMnull_obj;
        if (OMget_array_subobj(top, i, &m, 0) == 1) modules.push_back(m);
    }
    for (OMobj_id m : modules) {
        if (!vf_contains(FEKTclass_name(m), "FEReader")) continue;
        // The block carries the placeholder instead of the module's own name, so on loading it
        // applies to the reader named by the loader's data_name.
        b.text += "FEKT_READER_RESTORE_NAME{\n";
        if (vf_has(m, "Params") && printable(m)) append_param_line(b.text, m, "Params");
        b.text += "\n};\n";
    }
    for (OMobj_id m : modules) {
        const std::string cls = FEKTclass_name(m);
        if (!vf_has(m, "Params") || !vf_has(m, "fld_in")) continue;
        if (!vf_contains(cls, "FEFLD") && !vf_contains(cls, "FEUCD") && !vf_contains(cls, "FESTL")) continue;
        const char* name = OMret_obj_name(m);
        b.text += std::string(name) + "{\n";
        // A module whose "Params" cannot be printed still gets its block, but an empty one, and is
        // not listed as active.
        if (printable(vf_sub(m, "Params"))) {
            ++b.nactive;
            b.actives += std::string(" ") + name;
            for (const char* p : {"Params", "Params2", "Params3"}) append_param_line(b.text, m, p);
        }
        b.text += "\n};\n";
    }
    for (OMobj_id m : modules) {
        if (!vf_contains(FEKTclass_name(m), "FEKTview")) continue;
        b.text += std::string(OMret_obj_name(m)) + "{\n";
        if (printable(m))
            for (const char* p :
                 {"viewer_params", "KTviewerEditors", "KTviewer2DEditors", "KTviewer3Editors"})
                append_param_line(b.text, m, p);
        b.text += "\n};\n";
    }
    return b;
}

void set_error_code(OMobj_id obj, int code) {
    // Without "front_end_params" the code is dropped silently.
    const OMobj_id params = vf_sub(obj, "front_end_params");
    if (!OMis_null_obj(params)) Params(params).set("error_code", code);
}

// A name the loader may hand to the V reader as the reader's name: a plain V name, so that
// the define stands for one object and nothing else.
bool plain_name(const std::string& name) {
    // "cube#2" passes; "2cube", "a.b" and the empty name do not.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '#';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> tokens_of(const char* line) {
    std::vector<std::string> out;
    const char* seps = " \t=\n\r";
    const char* p = line;
    while (*p) {
        // Skipping separators can reach the end of the line; without the test that follows,
        // trailing blanks would add an empty token. "// Methods: 1 3" gives "//", "Methods:", "1"
        // and "3".
        p += std::strspn(p, seps);
        if (!*p) break;
        const size_t len = std::strcspn(p, seps);
        out.emplace_back(p, len);
        p += len;
    }
    return out;
}

// The text after the keyword token and the one separator that follows it.
const char* rest_after(const char* line, const char* keyword) {
    // The result points into `line`, so it must be copied before the next line is read into that
    // buffer. A newline at the end of the line is still part of it.
    const char* at = std::strstr(line, keyword);
    if (!at) return "";
    at += std::strcspn(at, " \t=\n\r");
    return *at ? at + 1 : at;
}

bool starts_with(const std::string& token, const char* keyword) {
    return token.compare(0, std::strlen(keyword), keyword) == 0;
}

}  // namespace

// Returns 1 in every case; the caller learns from `found` whether the marker line was there.
// Fields whose line does not occur keep the value they came with.
int FEKTVfileReadHeader(FILE* fp, FEKTVfileHeader* h) {
    if (!fp || !h) return 1;
    char line[kLineBytes + 1];
    bool end_seen = false;
    while (std::fgets(line, sizeof line, fp)) {
        if (end_seen) break;
        const std::vector<std::string> t = tokens_of(line);
        // The slashes must stand as a token of their own, because the keyword is looked for in the
        // second token. Lines of V text that do not begin with slashes are passed over.
        if (t.size() < 2 || t[0].compare(0, 2, "//") != 0) continue;
        const std::string& key = t[1];
        // Entries a line names: its count, but never more than the tokens it holds.
        auto count_at = [&](size_t i) {
            // A count that is missing or not a number reads as 0, a negative one becomes 0, and
            // 9999 becomes 512.
            const int n = i < t.size() ? std::atoi(t[i].c_str()) : 0;
            return n < 0 ? 0 : (n > kMaxEntries ? kMaxEntries : n);
        };
        if (starts_with(key, "KeltrovaFE")) {
            h->found = 1;
            // The saver's marker line splits into "//", "KeltrovaFE", "Application:" and "12.0",
            // which puts the version at index 3.
            if (t.size() > 3) h->version = static_cast<float>(std::atof(t[3].c_str()));
        } else if (starts_with(key, "Date:")) {
            h->date = rest_after(line, "Date:");
        } else if (starts_with(key, "DataNames:")) {
            h->ndata = count_at(2);
            // The list gets the announced size even when names are missing: a count of 3 followed
            // by one name gives that name and two empty strings.
            h->data_names.assign(static_cast<size_t>(h->ndata), std::string());
            for (int i = 0; i < h->ndata && 3 + static_cast<size_t>(i) < t.size(); ++i)
                h->data_names[static_cast<size_t>(i)] = t[3 + static_cast<size_t>(i)];
        } else if (starts_with(key, "BitField:")) {
            if (t.size() > 2) h->bit_field = static_cast<int>(std::atol(t[2].c_str()));
        } else if (starts_with(key, "Methods:")) {
            h->nmethods = count_at(2);
            // Entries without a token stay -1: "Methods: 2 5" gives 5 and -1, and first_method 5.
            h->methods.assign(static_cast<size_t>(h->nmethods), -1);
            for (int i = 0; i < h->nmethods && 3 + static_cast<size_t>(i) < t.size(); ++i)
                h->methods[static_cast<size_t>(i)] = std::atoi(t[3 + static_cast<size_t>(i)].c_str());
            if (h->nmethods > 0) h->first_method = h->methods[0];
        } else if (starts_with(key, "Actives:")) {
            h->nactives = count_at(2);
            h->actives.assign(static_cast<size_t>(h->nactives), std::string());
            for (int i = 0; i < h->nactives && 3 + static_cast<size_t>(i) < t.size(); ++i)
                h->actives[static_cast<size_t>(i)] = t[3 + static_cast<size_t>(i)];
        } else if (starts_with(key, "Comments:")) {
            const char* rest = rest_after(line, "Comments:");
            // The text ends at the first slash or newline, so "run 3 // old" keeps "run 3 ".
            h->comment.assign(rest, std::strcspn(rest, "/\n"));
        } else if (starts_with(key, "End")) {
            end_seen = true;
        }
    }
    return 1;
}

int FEKTVfileInstFunc(OMobj_id, int, int) { return 1; }
int FEKTVfileDeinstFunc(OMobj_id, int, int) { return 1; }

int FEKTVfileSaveUpdateFunc(OMobj_id obj, int, int) {
    const Params p(obj);
    OMobj_id top = OMnull_obj;
    const OMobj_id ref = vf_sub(obj, "top");
    if (OMis_null_obj(ref) || OMget_obj_ref(ref, &top, 0) != 1 || OMis_null_obj(top)) return 0;
    int n = 0;
    if (OMget_num_subobjs(top, &n) != 1) return 0;
    // Built before the output is opened, so from then on only writing is left to do.
    const Blocks b = build_blocks(top, n);

    const std::string file = p.get_string("save_filename").value_or("");
    const std::string data_name = p.get_string("data_name").value_or("");
    const int config = p.get<int>("config", 0);
    // A save that wrote nothing must say so: the user would otherwise trust a file that is not
    // there (or is the old one).
    if (file.empty()) {
        ERRerror(kRoutine, 1, ERR_ERROR, "front-end application file not saved: no file name given");
        return 0;
    }
    std::string date, time;
    KTget_date_time_strings(date, time);
    std::string expanded;
    if (!kt::file::expand_name(file.c_str(), expanded)) return 0;
    kt::file::SafeOutput out;
    FILE* fp = out.open(expanded, "w");
    if (!fp) {
        // Copied at once, because the calls that build the message may change errno.
        const int err = errno;
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write the front-end application file \"%s\": %s",
                 file.c_str(), kt::file::why_unopened(expanded, err).c_str());
        return 0;
    }
    // After the first failed write the && chain skips the rest, and commit receives false.
    bool ok = std::fprintf(fp, "%s %7.1f\n", "// KeltrovaFE Application: ", 12.0) > 0;
    ok = ok && std::fprintf(fp, "%s %s %s\n", "// Date:", date.c_str(), time.c_str()) > 0;
    ok = ok && std::fprintf(fp, "%s %d %s\n", "// DataNames:", 1, data_name.c_str()) > 0;
    ok = ok && std::fprintf(fp, "%s %ld\n", "// BitField:", -1L) > 0;
    // The loader gets this value back as first_method and compares it with its own "config":
    // config 3 is written as "// Methods: 1 3".
    ok = ok && std::fprintf(fp, "%s %d %d\n", "// Methods:", 1, config) > 0;
    ok = ok && std::fprintf(fp, "%s %d\t", "// Actives:", b.nactive) > 0;
    ok = ok && (b.nactive >= 1 ? std::fprintf(fp, "%s\n", b.actives.c_str()) : std::fprintf(fp, "\n")) > 0;
    // The "// End" line stops the header reader before it gets into the V text below.
    ok = ok && std::fprintf(fp, "%s %s\n// End\n", "// Comments:", " ") > 0;
    // The $push and $pop around the body are the two commands the loader's policy lists; the
    // values sit inside Keltrova, the only tree its reach test accepts.
    ok = ok && std::fprintf(fp, "$push -usr\nKeltrova{\n%s\n};\n", b.text.c_str()) > 0;
    ok = ok && std::fprintf(fp, "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n$pop\n") > 0;
    int err = 0;
    // If commit fails without an error number, EIO stands in, so that the message still names a
    // cause.
    if (!out.commit(ok, &err)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write the front-end application file \"%s\": %s",
                 file.c_str(), std::strerror(err ? err : EIO));
        return 0;
    }
    // Reached only after a successful commit, so a failed save does not set "update".
    p.set("update", 1);
    return 1;
}

// Returns 1 on each path; a refused file shows up as an error code in "front_end_params" or as an
// error message. The checks come before the define and the switching of modules, so a refused file
// changes neither.
int FEKTVfileLoadUpdateFunc(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::string file = p.get_string("load_filename").value_or("");
    FEKTVfileHeader header;
    std::string expanded;
    if (!file.empty() && kt::file::expand_name(file.c_str(), expanded)) {
        if (FILE* fp = kt::file::open_input(expanded)) {
            FEKTVfileReadHeader(fp, &header);
            std::fclose(fp);
        }
    }
    // An empty name, a file that cannot be opened and a file without the marker line all end here
    // with the same code.
    if (!header.found) {
        set_error_code(obj, kInvalidHeader);
        return 1;
    }
    if (p.get<int>("config", 0) != header.first_method) {
        set_error_code(obj, kConfigMismatch);
        return 1;
    }
    const std::string data_name = p.get_string("data_name").value_or("");
    if (!data_name.empty()) {
        if (!plain_name(data_name)) {
            ERRerror(kRoutine, 1, ERR_ERROR,
                     "front-end application file \"%s\" not loaded: \"%s\" is not an object name",
                     file.c_str(), data_name.c_str());
            return 1;
        }
        // Must come before the V text is read, since the reader block in it is named by this
        // define.
        OMadd_define("FEKT_READER_RESTORE_NAME", data_name.c_str());
    }
    const OMobj_id ctl = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller", 0);
    const OMobj_id data = OMis_null_obj(ctl) || data_name.empty() ? OMnull_obj
                                                                   : vf_sub(ctl, data_name.c_str());
    if (!OMis_null_obj(data)) {
        int n = 0;
        OMget_num_subobjs(data, &n);
        // The methods are collected first, so both loops below work on the same fixed list.
        std::vector<OMobj_id> methods;
        for (int i = 0; i < n; ++i) {
            OMobj_id m = OMnull_obj;
            if (OMget_array_subobj(data, i, &m, 0) == 1) methods.push_back(m);
        }
        // First every running method is switched off, then, in a context of its own, those named
        // in the header are switched on. A method that was on and is listed thus goes from 1 to 0
        // and back to 1; listed names that match no method are ignored.
        OMpush_ctx(ctl, 1, 0, 0);
        for (OMobj_id m : methods)
            if (Params(m).get<int>("do", 0) == 1) Params(m).set("do", 0);
        OMpop_ctx(ctl);
        OMpush_ctx(ctl, 1, 0, 0);
        for (OMobj_id m : methods) {
            const char* name = OMret_obj_name(m);
            for (const std::string& a : header.actives)
                if (name && a == name && vf_has(m, "do")) Params(m).set("do", 1);
        }
        OMpop_ctx(ctl);
    }
    // The saver writes values of the application's modules and nothing else; whatever more a
    // file from disc holds waits for the user's consent (or "-trust FILE").
    OMtrust_policy policy;
    policy.kind = "front-end application file";
    policy.commands = {"push", "pop"};
    policy.declare = false;
    policy.destroy = false;
    policy.reach = [](OMobj_id id) {
        const OMobj_id appl = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrova"), 1);
        // Climbs from the object through its parents. Keltrova itself counts as inside, and if it
        // does not exist the answer is false for everything.
        for (OMobj_id a = id; !OMis_null_obj(a); a = OMret_obj_parent(a))
            if (a == appl) return true;
        return false;
    };
    // The policy is moved into the guard and must not be used afterwards. The guard has to outlive
    // both the read and the settling.
    OMtrust_guard guard(std::move(policy), file);
    if (OMtrust_is_allowed(expanded))
        OMopen_file(OMinst_obj, expanded.c_str(), 0);
    else
        OMread_desc_guarded(OMinst_obj, expanded.c_str(), 2, &guard);
    OMtrust_settle(guard);
    return 1;
}
