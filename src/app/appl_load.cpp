// Loading an application file: the header says which data sets and method modules the session
// had, the body is V text that recreates the application object and the data sets' groups.
//
// The whole file is read and checked (header and V syntax) before anything of the current
// session is touched, so that a file that cannot be read leaves the session as it was; only
// then is the old network cleared and the new one read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "platform/base/err_hold.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "platform/om/om.h"
#include "platform/om/om_expr.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/app/appl_file.h"
#include "src/app/controller_ui.h"
#include "src/app/file_trust.h"
#include "src/app/network.h"
#include "src/readers/kt_system.h"

namespace {

// Bounds of what a header may claim: a count beyond them is a damaged file, not a session.
constexpr long kMaxEntries = 100000;
constexpr size_t kMaxName = 255;  // a data-set or module name
constexpr size_t kMaxCode = 15;   // a type code
// Larger files are no application file this program wrote.
constexpr long long kMaxFileBytes = 1LL << 31;

struct OldName {
    const char* old_text;
    const char* new_text;
};
const OldName kOldModuleNames[] = {
    {"KTviewerEditors.label_objs,<-.UCDContour3D.obj_out};",
     "KTviewerEditors.label_objs,<-.UCDArContour3D.obj_out};"},
    {"<-.UCDContour3D.obj_out,", "<-.UCDArContour3D.obj_out,"},
    {"<-.UCDContour3D.obj_out};", "<-.UCDArContour3D.obj_out};"},
    {"Keltrova.ucd_networks.UCDContour3D", "Keltrova.ucd_networks.UCDArContour3D"},
    {"UCDContour3D<NEvisible=1>", "UCDArContour3D<NEvisible=1>"},
    {"UCDContour3D", "UCDArContour3D"},
};

const char* const kOldTypeNames[] = {"geom", "image", "kvgeo", "field", "ucd", "pdb",
                                     "cube", "cube",  "log",   "lwo",   "kgf"};

const char* renamed(std::string_view token) {
    for (const OldName& p : kOldModuleNames)
        if (token == p.old_text) return p.new_text;
    return nullptr;
}

// Lines of a text, each without its line feed and a carriage return before it.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line.assign(text_.substr(pos_, end - pos_));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos_ = end + 1;
        return true;
    }
    // The next line without taking it.
    bool peek(std::string& line) {
        const size_t keep = pos_;
        const bool ok = next(line);
        pos_ = keep;
        return ok;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool starts_with(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// "label count rest": the count (0..kMaxEntries) and the position of the rest → false when
// there is no such count.
bool label_count(const std::string& line, std::string_view label, long* count, size_t* rest) {
    if (!starts_with(line, label)) return false;
    const char* p = line.c_str() + label.size();
    while (*p == ' ' || *p == '\t') ++p;
    if (!(*p >= '0' && *p <= '9')) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    if (errno != 0 || n < 0 || n > kMaxEntries) return false;
    if (*end && *end != ' ' && *end != '\t' && *end != '\\') return false;
    *count = n;
    *rest = static_cast<size_t>(end - line.c_str());
    return true;
}

// The count tokens of a list that begins on line after its count and goes on over lines that
// begin with "//"; each continuation's "//" is no entry. → false when the header ends first or
// a token is longer than max_len.
bool read_list(Lines& lines, const std::string& first, size_t rest, long count, size_t max_len,
               std::vector<std::string>& out) {
    out.clear();
    if (count == 0) return true;
    std::string line = first;
    const char* p = line.c_str() + rest;
    std::string token;
    // A line that ends with a backslash goes on on the next one: a list of fewer names than its
    // count ends where its line does, and never takes the next header line's words.
    auto continued = [](const std::string& l) {
        size_t end = l.find_last_not_of(" \t");
        return end != std::string::npos && l[end] == '\\';
    };
    for (;;) {
        p = KTread_token(p, token);
        if (token.empty()) {
            // The line is used up: the list goes on only on a header line it continues into.
            if (!continued(line) || !lines.next(line) || !starts_with(line, "//")) return false;
            p = line.c_str();
            continue;
        }
        if (token == "//") continue;
        if (token.size() > max_len) return false;
        out.push_back(token);
        if (static_cast<long>(out.size()) == count) return true;
    }
}

bool is_code(const std::string& t) {
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// Codes that give the loaded session its data name.
bool selects_data_name(int c) {
    return (c >= 4 && c <= 45) || c == 47 || c == 48 || (c >= 55 && c <= 67);
}

int type_class(int c) {
    if (c == 1) return 0;
    if (c == 2) return 1;
    if (c == 3) return 2;
    if ((c >= 4 && c <= 15) || c == 20 || c == 21 || (c >= 24 && c <= 27) || (c >= 55 && c <= 60))
        return 3;
    if ((c >= 16 && c <= 19) || c == 22 || c == 23 || (c >= 28 && c <= 45) || (c >= 61 && c <= 70))
        return 4;
    if (c >= 46 && c <= 51) return c - 41;
    return -1;
}

const char* reason(int code) {
    switch (code) {
        case KTERR_NO_HEADER_MATCH:
            return "is not a Keltrova application file";
        case KTERR_NO_VERSION_MATCH:
            return "was written by a newer version of Keltrova";
        case KTERR_NO_DATE:
            return "has no date line in its header";
        case KTERR_NO_DATA_NAMES:
            return "has a damaged DataNames line";
        case KTERR_NO_METHODS:
            return "has a damaged Methods line";
        case KTERR_NO_ACTIVES:
            return "has a damaged Actives line";
        case KTERR_READ_ERROR:
            return "cannot be read as V text";
        case KTERR_UNKNOWN_ERROR:
            return "holds no data sets";
        default:
            return "cannot be loaded";
    }
}

}  // namespace

// ---- shared with the other files of this area ----

void kt_appl::fail(OMobj_id obj, const char* slot, int code, const std::string& file,
                   const char* what) {
    OMset_name_int_val(obj, OMstr_to_name(slot), code);
    OMobj_id display = OMfind_obj(obj, OMstr_to_name("error"), 1);
    OMobj_id error_code = OMis_null_obj(display)
                              ? OMnull_obj
                              : OMfind_subobj(display, OMstr_to_name("error_code"), 0);
    if (!OMis_null_obj(error_code)) {
        OMset_str_val(OMfind_subobj(display, OMstr_to_name("error_subject"), 0), file.c_str());
        // The code's sentence is general ("The file cannot be opened."): the box says why.
        const OMobj_id reason = OMfind_subobj(display, OMstr_to_name("error_reason"), 0);
        if (!OMis_null_obj(reason)) OMset_str_val(reason, what ? what : "");
        OMset_int_val(error_code, code);
        return;
    }
    ERRerror(OMret_obj_name(obj), 2, ERR_ERROR, "\"%s\" %s", file.c_str(), what);
}


void kt_appl::progress(int percent) {
    int stop = 0;
    OMstatus_check(percent, "", &stop);
}

bool kt_appl::switched_on(OMobj_id module) {
    OMobj_id d = OMfind_subobj(module, OMstr_to_name("do"), 1);
    if (OMis_null_obj(d)) return true;
    int v = 0;
    return OMget_int_val(d, &v) == 1 && v != 0;
}

const char* const kt_appl::kResamplers[4] = {"FLDScatUni2D", "FLDScatUni3D", "UCDCellToNode2D",
                                             "UCDCellToNode3D"};

bool kt_appl::is_resampler(std::string_view name) {
    for (const char* r : kResamplers)
        if (name == r) return true;
    return false;
}

int kt_appl::read_file(const std::string& name, std::string& text, std::string& why) {
    std::string path;
    if (!kt::file::expand_name(name.c_str(), path)) {
        why = "bad path variable";
        return KTERR_CANT_OPEN;
    }
    FILE* f = kt::file::open_input(path);
    if (!f) {
        why = std::strerror(errno);
        return KTERR_CANT_OPEN;
    }
    text.clear();
    char buf[65536];
    size_t n = 0;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (static_cast<long long>(text.size() + n) > kMaxFileBytes) {
            too_big = true;
            break;
        }
        text.append(buf, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || too_big) {
        why = failed ? "cannot be read" : "is too large for an application file";
        return KTERR_READ_ERROR;
    }
    return 0;
}

// ---- the header ----

int KTappl_read_header(std::string_view text, KTappl_header& h) {
    h = KTappl_header{};
    Lines lines(text);
    std::string line;
    if (!lines.next(line) || !starts_with(line, "// Keltrova Application"))
        return KTERR_NO_HEADER_MATCH;
    KTset_appl_header_version(0);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        float v = 0;
        if (std::sscanf(line.c_str() + colon + 1, "%f", &v) == 1) h.version = v;
    }
    KTset_appl_header_version(h.version);
    if (!lines.next(line) || !starts_with(line, "// Date:")) return KTERR_NO_DATE;
    if (!(h.version <= 12.0f)) return KTERR_NO_VERSION_MATCH;

    long count = 0;
    size_t rest = 0;
    if (!lines.next(line) || !label_count(line, "// DataNames:", &count, &rest) ||
        !read_list(lines, line, rest, count, kMaxName, h.names))
        return KTERR_NO_DATA_NAMES;

    // Older files have no BitField line. A value of 0 selects no method.
    h.bits = -1;
    if (lines.peek(line) && starts_with(line, "// BitField:")) {
        lines.next(line);
        char* end = nullptr;
        const char* p = line.c_str() + 12;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end != p && errno == 0) h.bits = v;
    }

    if (!lines.next(line) || !label_count(line, "// Methods:", &count, &rest) ||
        !read_list(lines, line, rest, count, kMaxCode, h.codes))
        return KTERR_NO_METHODS;
    for (const std::string& c : h.codes)
        if (!is_code(c)) return KTERR_NO_METHODS;

    if (!lines.next(line) || !label_count(line, "// Actives:", &count, &rest) ||
        !read_list(lines, line, rest, count, kMaxName, h.actives))
        return KTERR_NO_ACTIVES;
    for (std::string& a : h.actives) {
        if (const char* n = renamed(a)) {
            a = n;
            ++h.renames;
        }
    }
    // Comments go on over "//" lines up to "// End": a header that starts them and never ends
    // them would have its body read as comment by the saver's own reader.
    while (lines.peek(line) && starts_with(line, "//") &&
           line.find_first_not_of("/ \t") == std::string::npos)
        lines.next(line);
    if (lines.peek(line) && starts_with(line, "// Comments:")) {
        bool ended = false;
        while (lines.next(line) && starts_with(line, "//"))
            if (starts_with(line, "// End")) {
                ended = true;
                break;
            }
        if (!ended) {
            h.problem = "has comments in its header with no \"// End\" line after them";
            return KTERR_NO_HEADER_MATCH;
        }
    }
    return 0;
}

std::string KTappl_rename_old_modules(std::string_view text, int* count) {
    std::string out;
    out.reserve(text.size() + 64);
    bool in_string = false;
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < text.size()) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
            ++i;
            continue;
        }
        if (blank(c)) {
            out += c;
            ++i;
            continue;
        }
        // A whole token outside strings: replaced when it is an old name.
        size_t end = i;
        while (end < text.size() && !blank(text[end]) && text[end] != '"') ++end;
        const std::string_view token = text.substr(i, end - i);
        const bool whole = end == text.size() || blank(text[end]);
        const char* n = whole ? renamed(token) : nullptr;
        if (n) {
            out += n;
            if (count) ++*count;
        } else {
            out += token;
        }
        i = end;
        if (i < text.size() && text[i] == '"') {
            out += '"';
            in_string = true;
            ++i;
        }
    }
    return out;
}

int KTmerge_old_type(const char* code, int running) {
    static const int table[11][12] = {
        {-1, 0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {-1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 2, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {-1, 3, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 4, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 5, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {-1, 0, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 0, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 8, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {-1, 9, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {-1, 10, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
    };
    const int cls = type_class(code ? std::atoi(code) : 0);
    if (running < 0 || running > 10) return cls;
    return table[running][cls + 1];
}

// ---- template adjustments ----

void KTset_old_downsize(int on) {
    if (KTappl_header_version() > 3.0f) return;
    for (const char* m :
         {"FLDContour2D", "FLDContour3D", "FLDIsoline2D", "FLDIsoline3D", "FLDIsosurf"}) {
        for (const char* lib :
             {"Keltrova.field_networks.", "Keltrova.field_cmdtools.", "Keltrova."}) {
            const std::string path = std::string(lib) + m + ".Params.downsize_params.downsize";
            ErrSquash quiet;
            OMobj_id d = OMfind_str_subobj(OMtempl_obj, path.c_str(), 0);
            if (OMis_null_obj(d)) continue;
            if (on >= 1)
                OMset_int_val(d, 1);
            else
                OMset_obj_val(d, OMnull_obj, 0);
            break;
        }
    }
}

void KTlink_viewer_geometry(int on) {
    const char* const controller = "Root.Applications.Keltrovacontroller.Params.params.";
    for (const char* viewer : {"KTviewer2D", "KTviewer3D"}) {
        OMobj_id vp = OMnull_obj;
        for (const char* lib : {"Keltrova.viewers.", "Keltrova."}) {
            ErrSquash quiet;
            vp = OMfind_str_subobj(OMtempl_obj,
                                   (std::string(lib) + viewer + ".viewer_params").c_str(), 0);
            if (!OMis_null_obj(vp)) break;
        }
        if (OMis_null_obj(vp)) continue;
        const bool narrower = std::strcmp(viewer, "KTviewer3D") == 0;
        const char* const fields[][2] = {{"x", "viewer_shell_x"},
                                         {"y", "viewer_shell_y"},
                                         {"width", "viewer_shell_width"},
                                         {"height", "viewer_shell_height"}};
        for (const auto& f : fields) {
            OMobj_id v = OMfind_subobj(vp, OMstr_to_name(f[0]), 0);
            if (OMis_null_obj(v)) continue;
            if (on) {
                std::string expr = std::string(controller) + f[1];
                if (narrower && std::strcmp(f[0], "width") == 0) expr += "-10";
                OMparse_obj_ref(v, expr.c_str());
            } else {
                OMset_obj_val(v, OMnull_obj, 0);
            }
        }
    }
}

// ---- loading ----

void KTappl_set_actives(OMobj_id obj, const std::vector<std::string>& names) {
    OMobj_id actives = OMfind_subobj(obj, OMstr_to_name("actives"), 0);
    if (!OMis_null_obj(actives)) {
        if (names.empty())
            kt::om::set_string_values(actives, {" "});
        else
            kt::om::set_string_values(actives, names);
    }
    OMset_name_int_val(obj, OMstr_to_name("nactives"), static_cast<int>(names.size()));
}

int KTappl_rebuild_methods(OMobj_id obj, long bits, const std::vector<std::string>& actives) {
    OMbegin_op();
    const std::vector<std::string> names = kt::om::string_values(kt::om::Params(obj).object("list"));
    const std::vector<std::string> codes = kt::om::string_values(kt::om::Params(obj).object("ktconfig"));
    int result = 0;
    if (codes.empty()) result = KTERR_UNKNOWN_ERROR;
    std::vector<char*> act;
    for (const std::string& a : actives) act.push_back(const_cast<char*>(a.c_str()));
    int running = -1;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i >= names.size() || names[i].empty() || codes[i].empty()) continue;
        KTbuild_network(codes[i].c_str(), 3, names[i].c_str(), "Keltrova", "Keltrovacontroller",
                        act.empty() ? nullptr : act.data(), static_cast<int>(act.size()),
                        static_cast<int>(bits));
        running = KTmerge_old_type(codes[i].c_str(), running);
        // The reader's detail type, where its type has one.
        OMobj_id detail = OMnull_obj;
        {
            ErrSquash quiet;
            const std::string path = "Keltrova." + names[i] + ".Params.data_type_detail";
            detail = OMfind_str_subobj(OMinst_obj, path.c_str(), 0);
        }
        if (!OMis_null_obj(detail)) OMset_str_val(detail, codes[i].c_str());
    }
    if (running >= 0) OMset_name_str_val(obj, OMstr_to_name("old_type"), kOldTypeNames[running]);
    OMend_op();
    return result;
}

namespace {

// Whether the text holds anything but "//" lines and blanks.
bool has_statements(std::string_view text) {
    Lines lines(text);
    std::string line;
    while (lines.next(line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 2, "//") != 0) return true;
    }
    return false;
}

// Hears of every object a text would declare and notes those of a type no template or base
// word names: such a text cannot be made whole.
class UnknownTypes final : public OMparse_guard {
  public:
    bool allow(const OMparse_change& c) override {
        if (c.kind == OMparse_change::Kind::Declare && !c.function && !c.classes.empty() &&
            OMis_null_obj(c.classes[0]) && OMstr_to_type(c.type.c_str()) == 0 && found_.empty())
            found_ = "line " + std::to_string(c.line) + " declares \"" + c.name +
                     "\" of the type \"" + c.type + "\", which this program does not know";
        return true;
    }
    const std::string& found() const { return found_; }

  private:
    std::string found_;
};

// The session shown before a load, as an application file.
struct Snapshot {
    bool taken = false;
    std::string text;
    KTappl_header header;
};

// Takes the session shown apart and makes the one of the header and V text in its place. The
// program's own text (own) is read as it stands; a file from disc makes only what the saver
// writes until the user allows the rest → the code of the rebuilt methods.
int make_session(OMobj_id obj, const KTappl_header& h, const char* v_text,
                 const std::string& filename, const std::string& appl_name, bool own,
                 bool* held_back = nullptr) {
    // A connection to an object that the text does not make, nor the methods made after it,
    // is told once the session stands.
    struct HoldMissing {
        HoldMissing() { OMhold_missing_reports(1); }
        ~HoldMissing() { OMhold_missing_reports(0); }
    } missing;
    const OMcheck_connections_scope made_whole;
    KTappl_set_actives(obj, h.actives);

    // The old session goes completely: its readers, the data sets' groups and the viewer, then
    // whatever is left of the application object.
    OMobj_id list = kt::om::Params(obj).object("list");
    OMobj_id network = OMis_null_obj(list) ? OMnull_obj : OMret_obj_parent(list);
    if (!OMis_null_obj(network)) KTclear_network(network);
    OMobj_id appl = OMfind_subobj(OMinst_obj, OMstr_to_name(appl_name.c_str()), 1);
    if (!OMis_null_obj(appl)) {
        OMpush_ctx(OMroot_obj, 2, 2, 0);
        OMset_state_mode(2);
        OMuser_destroy_obj(appl);
        OMpop_ctx(OMroot_obj);
    }
    kt_appl::progress(40);

    OMbegin_op();
    kt::om::set_string_values(list, h.names);
    kt::om::set_string_values(kt::om::Params(obj).object("list_alias"), h.names);
    kt::om::set_string_values(kt::om::Params(obj).object("ktconfig"), h.codes);
    OMend_op();

    OMpush_ctx(OMroot_obj, 2, 2, 0);
    KTset_old_downsize(1);
    KTtake_viewer_defaults();
    KTlink_viewer_geometry(1);
    if (own || OMtrust_is_allowed(filename)) {
        OMparse_buffer_named(OMinst_obj, v_text, 0, filename.c_str());
    } else {
        // A session from disc makes what the saver writes; what would start a program, load a
        // library or write a file waits for the user's consent (or "-trust FILE").
        OMtrust_guard guard(KTsession_trust_policy(appl_name), filename);
        OMparse_buffer_guarded(OMinst_obj, v_text, filename.c_str(), &guard);
        const bool kept_back = OMtrust_settle(guard);
        if (held_back) *held_back = kept_back;
    }
    appl = OMfind_subobj(OMinst_obj, OMstr_to_name(appl_name.c_str()), 1);
    OMpop_ctx(OMroot_obj);
    // The lists show each data set by its file's name, as when it was opened.
    if (!OMis_null_obj(appl)) {
        std::vector<std::string> shown;
        for (const std::string& name : h.names) {
            const OMobj_id reader = OMfind_subobj(appl, OMstr_to_name(name.c_str()), 0);
            const std::string file =
                OMis_null_obj(reader)
                    ? std::string()
                    : kt::om::Params(reader).get_string("filename").value_or("");
            shown.push_back(file.empty() ? name : KTdata_display_name(file, name));
        }
        OMbegin_op();
        kt::om::set_string_values(kt::om::Params(obj).object("list_alias"), shown);
        OMend_op();
    }
    kt_appl::progress(90);
    // A session from a file shows maximised; one made again keeps how it was shown.
    if (!own && !OMis_null_obj(appl)) OMset_obj_sprop(appl, NE_name_NEdisplayMode, "maximized");
    KTset_old_downsize(0);
    kt_appl::progress(95);
    const int code = KTappl_rebuild_methods(obj, h.bits, h.actives);
    kt_appl::progress(100);
    return code;
}

// Puts the session shown before a load back in place of what the load made of its file.
void restore(OMobj_id obj, const Snapshot& old, const std::string& appl_name) {
    if (old.taken) {
        make_session(obj, old.header, old.text.c_str(), "the session shown before", appl_name,
                     true);
        return;
    }
    // There was no session: none stays.
    KTappl_set_actives(obj, {});
    OMobj_id list = kt::om::Params(obj).object("list");
    OMobj_id network = OMis_null_obj(list) ? OMnull_obj : OMret_obj_parent(list);
    if (!OMis_null_obj(network)) KTclear_network(network);
    OMobj_id appl = OMfind_subobj(OMinst_obj, OMstr_to_name(appl_name.c_str()), 1);
    if (!OMis_null_obj(appl)) {
        OMpush_ctx(OMroot_obj, 2, 2, 0);
        OMset_state_mode(2);
        OMuser_destroy_obj(appl);
        OMpop_ctx(OMroot_obj);
    }
    OMbegin_op();
    for (const char* name : {"list", "list_alias", "ktconfig"})
        kt::om::set_string_values(kt::om::Params(obj).object(name), {});
    OMend_op();
}

// Where in the file a report says the load failed and why: "line 7: cannot ...", the file's
// name left to the message that names it first.
std::string where(const ErrRecord& r, const std::string& filename) {
    std::string text = ERRone_line(r.text);
    const std::string prefix = filename + ":";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        text.erase(0, prefix.size());
        const size_t digits = text.find_first_not_of("0123456789");
        if (digits != std::string::npos && digits > 0 && text[digits] == ':')
            text = "line " + text.substr(0, digits) + text.substr(digits);
    }
    return text;
}

}  // namespace

int KTload_appl_update(OMobj_id obj, int, int) {
    const std::string filename = kt::om::Params(obj).get_string("filename").value_or("");
    if (filename.empty()) return 0;
    kt_appl::progress(10);

    std::string text, why;
    KTappl_header h;
    int code = kt_appl::read_file(filename, text, why);
    if (code == 0) {
        code = KTappl_read_header(text, h);
        if (code != 0 && !h.problem.empty()) why = h.problem;
    }
    // A session of no data set would only take the current one away.
    if (code == 0 && h.codes.empty()) {
        code = KTERR_NO_METHODS;
        why = "names no data sets: its Methods line lists no data type";
    }
    // Its data sets are made by the V text under the header: without any, the session would be
    // the header's data sets and methods with nothing to read from.
    if (code == 0 && !has_statements(text)) {
        code = KTERR_READ_ERROR;
        why = "holds no session: the V text under its header is missing";
    }
    int renames = h.renames;
    std::string body;
    if (code == 0 && renames > 0) body = KTappl_rename_old_modules(text, &renames);
    // The V text must read before the session it replaces goes.
    if (code == 0) {
        std::string error;
        if (OMcheck_buffer(renames > 0 ? body.c_str() : text.c_str(), filename.c_str(), &error) !=
            1) {
            code = KTERR_READ_ERROR;
            why = "cannot be read as V text: " + error;
        }
    }
    // Nor may it name objects of types that do not exist: the session would come in part.
    if (code == 0) {
        UnknownTypes survey;
        OMcheck_buffer_guarded(OMinst_obj, renames > 0 ? body.c_str() : text.c_str(),
                               filename.c_str(), &survey);
        if (!survey.found().empty()) {
            code = KTERR_READ_ERROR;
            why = "cannot be loaded: " + survey.found();
        }
    }
    if (code < 0) {
        OMbegin_op();
        std::string what = why.empty() ? reason(code) : why;
        if (code == KTERR_CANT_OPEN) what = "cannot be opened: " + what;
        kt_appl::fail(obj, "err_no", code, filename, what.c_str());
        OMend_op();
        kt_appl::progress(100);
        return 0;
    }
    std::string appl_name = kt::om::Params(obj).get_string("appl_name").value_or("");
    if (appl_name.empty()) appl_name = "Keltrova";

    // The session shown is kept as the saver would write it, to be made again should the new
    // one not come whole: a connection to an object that is not there, a value of the wrong
    // kind, a method that fails as it is made.
    Snapshot old;
    const float version = KTappl_header_version();
    const OMobj_id save = OMfind_obj(obj, OMstr_to_name("save_appl"), 0);
    if (!OMis_null_obj(save) && KTappl_file_text(save, old.text) == 0 &&
        KTappl_read_header(old.text, old.header) == 0)
        old.taken = true;
    KTset_appl_header_version(version);

    std::vector<ErrRecord> kept;
    bool held_back = false;
    {
        ErrHold hold;
        code = make_session(obj, h, renames > 0 ? body.c_str() : text.c_str(), filename,
                            appl_name, false, &held_back);
        kept = hold.take();
    }
    // What the user kept back of a file from elsewhere leaves out what depends on it too: the
    // rest is the session the user chose, and its reports are told as they came.
    const ErrRecord* first_error = nullptr;
    for (const ErrRecord& r : kept)
        if (!held_back && ERRis_error(r.flags)) {
            first_error = &r;
            break;
        }
    if (first_error) {
        const std::string what =
            "does not load whole, so the session shown stays: " + where(*first_error, filename);
        // Told before the old session is made again, which takes the error relay apart and
        // puts it back: told after, the relay would add the code's general sentence.
        OMbegin_op();
        kt_appl::fail(obj, "err_no", KTERR_READ_ERROR, filename, what.c_str());
        OMend_op();
        {
            // What the old session says as it is made again was said when it was first made.
            ErrHold quiet;
            KTset_appl_header_version(old.header.version);
            restore(obj, old, appl_name);
            quiet.take();
        }
        return 0;
    }
    ErrHold::report(std::move(kept));

    OMbegin_op();
    int result = 0;
    if (code < 0) {
        kt_appl::fail(obj, "err_no", code, filename, reason(code));
    } else {
        OMset_name_int_val(obj, OMstr_to_name("err_no"), 0);
        OMset_name_int_val(obj, OMstr_to_name("done"), 1);
        OMset_name_int_val(obj, OMstr_to_name("empty"), 0);
        OMset_name_int_val(obj, OMstr_to_name("saved"), 0);
        OMset_name_int_val(obj, OMstr_to_name("load_done"), 1);
        KTname_file_in_caption(filename);
        KTmethod_bar_follow_data();
        const std::vector<std::string> names = kt::om::string_values(kt::om::Params(obj).object("list"));
        const std::vector<std::string> codes =
            kt::om::string_values(kt::om::Params(obj).object("ktconfig"));
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i].empty()) continue;
            const int c = std::atoi(codes[i].c_str());
            if (!selects_data_name(c)) continue;
            OMset_name_int_val(obj, OMstr_to_name("dataname_config"), c);
            OMset_name_str_val(obj, OMstr_to_name("data_name"),
                               i < names.size() ? names[i].c_str() : "");
            break;
        }
        result = 1;
    }
    if (renames > 0) OMset_name_int_val(obj, OMstr_to_name("oldname_count"), renames);
    OMend_op();
    return result;
}
