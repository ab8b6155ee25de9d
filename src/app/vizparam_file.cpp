// Visualisation-parameter files: the settings of one data set (its reader's parameters, its
// method modules' parameters and which of them are on, the viewer's settings) kept apart from
// the data, to be applied again to a data set of the same type. They live in the user's
// temporary folder and share the application file's "//" header.
//
// The reader's block carries the placeholder name FEKT_READER_RESTORE_NAME, and the data set's
// method modules stand in a block of that name inside the controller: the load defines it as
// the name of the data set the settings go to.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/temp_folder.h"
#include "platform/v/v.h"
#include "src/app/appl_file.h"
#include "src/app/file_trust.h"
#include "src/io/output_file.h"

namespace {

// The save writes this name literally and the load defines the same name before it runs the text,
// so both must go on using this one constant.
constexpr const char* kPlaceholder = "FEKT_READER_RESTORE_NAME";
// A class name that cannot be read comes back as an empty string. That contains none of the
// searched parts such as "Reader" or "KTview", so the object is passed over instead of stopping
// the save.
std::string class_name(OMobj_id id) {
    char buf[4096] = "";
    if (OMget_user_class_name(id, buf, sizeof buf) != 1) return {};
    return buf;
}

bool has(OMobj_id id, const char* name) {
    return !OMis_null_obj(OMfind_subobj(id, OMstr_to_name(name), 1));
}

// Plain case-sensitive substring test: a part may stand anywhere in the class path, not only in
// its last piece.
bool contains_any(const std::string& s, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (s.find(p) != std::string::npos) return true;
    return false;
}

bool resampler_class(const std::string& cls) {
    // The class name is the type's path; its last part names the resampler.
    const size_t dot = cls.rfind('.');
    // A path "A.B.C" is tested as "C"; a name without a dot is tested whole.
    return kt_appl::is_resampler(dot == std::string::npos ? cls : cls.substr(dot + 1));
}

// What a walk over modules collects: their settings as text, and the switched-on ones as names and
// a number. Each name in actives has a space before it, and count must rise with every name added,
// because the header reader takes just as many names as the count allows.
struct Survey {
    std::string blocks;
    std::string actives;
    int count = 0;
};

// "   part<value text>;\n" for every listed sub-object with a value text → whether any had one.
bool block_lines(OMobj_id module, std::initializer_list<const char*> parts, std::string& out) {
    bool any = false;
    for (const char* part : parts) {
        OMobj_id sub = OMfind_subobj(module, OMstr_to_name(part), 1);
        if (OMis_null_obj(sub)) continue;
        std::string value;
        // A part whose value cannot be printed, or prints as nothing, is left out entirely, so no
        // line with a bare name reaches the file.
        if (OMprint_obj_value(sub, 8, value) != 1 || value.empty()) continue;
        KTappend_text(out, "   ");
        KTappend_text(out, part);
        KTappend_text(out, value);
        KTappend_text(out, ";\n");
        any = true;
    }
    return any;
}

// Writes one module's block and, if it is on, adds it to the active list. The block is written
// even when no part had a value; such a module is not counted as active, whatever its switch says.
void method_block(OMobj_id module, Survey& s) {
    const char* name = OMret_obj_name(module);
    KTappend_text(s.blocks, name);
    KTappend_text(s.blocks, "{\n");
    const bool text = block_lines(
        module, {"Params", "Params2", "Params3", "DataObject", "DataObject2", "DataObject3"},
        s.blocks);
    KTappend_text(s.blocks, "\n};\n");
    if (text && kt_appl::switched_on(module)) {
        ++s.count;
        KTappend_text(s.actives, " ");
        KTappend_text(s.actives, name);
    }
}

// Method modules and resamplers (with the method modules inside them) of a group.
void method_passes(OMobj_id group, int n, Survey& s) {
    // First walk: method modules that are not resamplers. With a resampler R standing before a
    // method F in the group, the text still has F's block first and R's after it.
    for (int i = 0; i < n; ++i) {
        OMobj_id m = OMnull_obj;
        if (OMget_array_subobj(group, i, &m, 1) != 1) continue;
        if (!has(m, "Params") || !has(m, "fld_in")) continue;
        const std::string cls = class_name(m);
        // Resamplers are left to the second walk even if their class path contains one of the
        // three parts; without this test they would be written twice.
        if (resampler_class(cls) || !contains_any(cls, {"FLD", "UCD", "STL"})) continue;
        method_block(m, s);
    }
    for (int i = 0; i < n; ++i) {
        OMobj_id m = OMnull_obj;
        if (OMget_array_subobj(group, i, &m, 1) != 1) continue;
        if (!has(m, "Params") || !has(m, "fld_in") || !resampler_class(class_name(m))) continue;
        const char* name = OMret_obj_name(m);
        KTappend_text(s.blocks, name);
        KTappend_text(s.blocks, "{\n");
        // The resampler's own lines go directly after its opening brace. The brace stays open
        // until the modules inside it have been written, so their blocks are nested in its block.
        const bool text = block_lines(m, {"Params", "DataObject"}, s.blocks);
        if (text && kt_appl::switched_on(m)) {
            ++s.count;
            KTappend_text(s.actives, " ");
            KTappend_text(s.actives, name);
        }
        int inner = 0;
        OMget_num_subobjs(m, &inner);
        for (int j = 0; j < inner; ++j) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(m, j, &sub, 1) != 1) continue;
            // Inside a resampler the class name alone decides; "Params" and "fld_in" are not asked
            // for here. An inner module that is on joins the same active list, after its
            // resampler.
            if (contains_any(class_name(sub), {"FLD", "UCD", "STL"})) method_block(sub, s);
        }
        KTappend_text(s.blocks, "\n};\n");
    }
}

}  // namespace

// Appends in place and returns 1. A const char* argument turns into a string_view on the way in,
// so it must not be null.
int KTappend_text(std::string& text, std::string_view add) {
    text.append(add);
    return 1;
}

// Turns a file name into a path below the temporary folder, or returns an empty string when it
// refuses. Names that start with a slash or backslash, or have a colon as second character, are
// refused at once. The rest is done on the text alone, without looking at the disk: "a//./b\c.v"
// becomes "a/b/c.v" below the root.
std::string KTvizparam_path(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return {};
    std::string rel;
    size_t start = 0;
    // With <= a name that ends in a separator still gets a last, empty part, which is dropped
    // below. After the last part start is one past the size, which ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // Any ".." refuses the whole name, even one like "a/../b" that would stay inside the
        // folder.
        if (part == "..") return {};
        if (!part.empty() && part != ".") {
            if (!rel.empty()) rel += '/';
            rel += part;
        }
        start = end + 1;
    }
    // Names such as "." or "./" have no part left and would otherwise give the folder itself.
    if (rel.empty()) return {};
    const std::string root = kt::os::userTempRoot();
    if (root.empty()) return {};
    return root + "/" + rel;
}

std::string KTvizparam_folder() {
    return kt::os::userTempRoot();
}

// The way back from a chosen path to the name that the save and the load accept: with the folder
// "/tmp/u", "/tmp/u/a/b.v" gives "a/b.v". Empty for the folder itself, for a path outside it and
// for one that cannot be resolved.
std::string KTvizparam_name_of(const std::string& chosen) {
    namespace fs = std::filesystem;
    const std::string root = KTvizparam_folder();
    if (chosen.empty() || root.empty()) return {};
    // Links on the way (a temporary folder that is a link itself) are followed on both sides.
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(root, ec);
    if (ec) return {};
    // weakly_canonical also takes a path whose last parts do not exist yet, so a file about to be
    // saved can be named.
    const fs::path file = fs::weakly_canonical(chosen, ec);
    if (ec) return {};
    const fs::path rel = file.lexically_relative(folder);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || rel == ".") return {};
    // The name is tried on KTvizparam_path before it is returned, so one that the save or load
    // would turn down is not handed out.
    return KTvizparam_path(rel.generic_string()).empty() ? std::string() : rel.generic_string();
}

// Nothing to set up: the save and the load read their parameters from the object on each run.
int KTParamVfileInstFunc(OMobj_id, int, int) {
    return 1;
}

int KTParamVfileDeinstFunc(OMobj_id, int, int) {
    return 1;
}

// Surveys the modules under "top" and in the data set's controller group, then writes header and
// settings in one go. Returns 0 only when "top" cannot be followed or counted; a bad name or a
// failed write is reported through kt_appl::fail and still returns 1.
int KTParamVfileSaveUpdateFunc(OMobj_id obj, int, int) {
    OMobj_id top = OMnull_obj;
    int n = 0;
    if (OMget_obj_ref(OMfind_subobj(obj, OMstr_to_name("top"), 1), &top, 0) != 1 ||
        OMget_num_subobjs(top, &n) != 1)
        return 0;
    const std::string data_name = kt::om::Params(obj).get_string("data_name").value_or("");

    Survey s;
    // Readers: with several data sets only the reader of this one, whose name the placeholder
    // stands for.
    for (int i = 0; i < n; ++i) {
        OMobj_id m = OMnull_obj;
        if (OMget_array_subobj(top, i, &m, 1) != 1) continue;
        if (class_name(m).find("Reader") == std::string::npos) continue;
        // Without a data name no reader is passed over, and each one found is written under the
        // same placeholder.
        if (!data_name.empty() && data_name != OMret_obj_name(m)) continue;
        KTappend_text(s.blocks, kPlaceholder);
        KTappend_text(s.blocks, "{\n");
        block_lines(m, {"Params"}, s.blocks);
        KTappend_text(s.blocks, "\n};\n");
    }
    method_passes(top, n, s);
    // Viewers are written under their own names, after the readers and methods. The list of parts
    // serves different viewer types, as block_lines skips the parts a viewer does not have.
    for (int i = 0; i < n; ++i) {
        OMobj_id m = OMnull_obj;
        if (OMget_array_subobj(top, i, &m, 1) != 1) continue;
        if (class_name(m).find("KTview") == std::string::npos) continue;
        KTappend_text(s.blocks, OMret_obj_name(m));
        KTappend_text(s.blocks, "{\n");
        block_lines(m,
                    {"viewer_params", "KTviewerEditors", "KTviewer2DEditors", "KTviewer3Editors"},
                    s.blocks);
        KTappend_text(s.blocks, "\n};\n");
    }
    // The data set's own method modules stand in its group of the controller.
    Survey group;
    OMobj_id controller = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
    OMobj_id set = data_name.empty() || OMis_null_obj(controller)
                       ? OMnull_obj
                       : OMfind_subobj(controller, OMstr_to_name(data_name.c_str()), 1);
    int group_n = 0;
    if (!OMis_null_obj(set) && OMget_num_subobjs(set, &group_n) == 1) {
        // The group's blocks stay apart because they go into the Keltrovacontroller block, but the
        // header has one active list for both. So the count and names carry on from the first
        // survey: one active " A" there and a B here give 2 and " A B".
        group.count = s.count;
        group.actives = s.actives;
        method_passes(set, group_n, group);
        s.count = group.count;
        s.actives = group.actives;
    }

    const std::string name = kt::om::Params(obj).get_string("save_filename").value_or("");
    int config = 0;
    OMget_name_int_val(obj, OMstr_to_name("config"), &config);
    const std::string path = KTvizparam_path(name);
    if (path.empty()) {
        kt_appl::fail(obj, "error_code", KTERR_CANT_OPEN, name,
                      "is no file name inside the temporary folder");
        return 1;
    }

    std::string text;
    char line[256];
    // Gives the line "// Keltrova_VizParam:" followed by 12.0; the header reader recognises the
    // file by the second word of this line.
    std::snprintf(line, sizeof line, "%s %7.1f\n", "// Keltrova_VizParam: ", 12.0);
    text += line;
    text += "// Date: " + kt_appl::date_time() + "\n";
    text += "// DataNames: 1 " + data_name + "\n";
    text += "// BitField: -1\n";
    // The load compares this number with the current "config" and refuses the file when they
    // differ.
    text += "// Methods: 1 " + std::to_string(config) + "\n";
    // Two active modules give "// Actives: 2", a tab and " A B". The header reader splits at tabs
    // and spaces alike, so the doubled separator makes no empty name.
    text += "// Actives: " + std::to_string(s.count) + "\t";
    text += s.count > 0 ? s.actives + "\n" : "\n";
    text += "// Comments:  \n// End\n";
    text += "$push -usr\n";
    text += "Keltrova{\n" + s.blocks + "\n};\n";
    if (!group.blocks.empty())
        text += std::string("Keltrovacontroller{\n") + kPlaceholder + "{\n" + group.blocks +
                "\n};\n};\n";
    text += "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n";
    text += "$pop\n";

    kt_io::OutputFile out = kt_io::OutputFile::open(path.c_str(), "w");
    if (out) out.text(text.c_str());
    // The result of close counts too: a write may fail only when the buffered text goes out.
    if (!out || !out.close()) {
        kt_appl::fail(obj, "error_code", out ? KTERR_WRITE_ERROR : KTERR_CANT_OPEN, path,
                      ("could not be written: " + out.why()).c_str());
        return 1;
    }
    // Reached only after a successful write. error_code is cleared before "update" is set, so
    // whatever reacts to "update" finds the result in place.
    OMset_name_int_val(obj, OMstr_to_name("error_code"), 0);
    OMset_name_int_val(obj, OMstr_to_name("update"), 1);
    return 1;
}

// Reads the "//" lines up to "// End" into h, which is reset first. It returns 1 whether or not
// the text is such a file; the caller has to look at h.recognised. Lines that do not begin with
// "//" are skipped and do not end the header.
int KTParamV_read_header(std::string_view text, KTvizparam_header& h) {
    h = KTvizparam_header{};
    size_t pos = 0;
    // '=' separates words just as blanks do, and '\r' is included so that files with CRLF line
    // ends give the same words.
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '=' || c == '\n' || c == '\r'; };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> tok;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && sep(line[i])) ++i;
            size_t j = i;
            while (j < line.size() && !sep(line[j])) ++j;
            if (j > i) tok.push_back(line.substr(i, j - i));
            i = j;
        }
        if (tok.empty() || tok[0].substr(0, 2) != "//" || tok.size() < 2) continue;
        const std::string_view key = tok[1];
        // The count of a list: at most what the line holds.
        auto count = [&](size_t avail) {
            // Text that is no number counts as 0, and so does a negative number. The result is
            // capped by the words present: "// Actives: 5 A B" has two words after the number, so
            // the count is 2 and the loops below stay inside tok.
            long c = tok.size() > 2 ? std::strtol(std::string(tok[2]).c_str(), nullptr, 10) : 0;
            if (c < 0) c = 0;
            return std::min<size_t>(static_cast<size_t>(c), avail);
        };
        const size_t after = tok.size() > 3 ? tok.size() - 3 : 0;
        if (key.substr(0, 17) == "Keltrova_VizParam") {
            h.recognised = 1;
        } else if (key.substr(0, 5) == "Date:") {
            // Date and comment are cut from the line itself, not put together from words, so their
            // inner spacing and any '=' survive.
            const size_t at = line.find("Date:");
            h.date = std::string(line.substr(at + 5));
        } else if (key.substr(0, 10) == "DataNames:") {
            for (size_t i = 0, n = count(after); i < n; ++i) h.names.emplace_back(tok[3 + i]);
        } else if (key.substr(0, 9) == "BitField:") {
            h.bits = tok.size() > 2 ? std::strtol(std::string(tok[2]).c_str(), nullptr, 10) : 0;
        } else if (key.substr(0, 8) == "Methods:") {
            const long c =
                tok.size() > 2 ? std::strtol(std::string(tok[2]).c_str(), nullptr, 10) : 0;
            // Only the first code is kept. A missing code, or a list length of 0, gives -1.
            h.first_code =
                c > 0 && tok.size() > 3
                    ? static_cast<int>(std::strtol(std::string(tok[3]).c_str(), nullptr, 10))
                    : -1;
        } else if (key.substr(0, 8) == "Actives:") {
            const size_t n = count(after);
            h.active_count = static_cast<int>(n);
            for (size_t i = 0; i < n; ++i) h.active_names.emplace_back(tok[3 + i]);
        } else if (key.substr(0, 9) == "Comments:") {
            const size_t at = line.find("Comments:") + 9;
            // The comment ends at the next slash, if the line has one.
            const size_t slash = line.find('/', at);
            h.comment = std::string(line.substr(
                at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        } else if (key.substr(0, 3) == "End") {
            break;
        }
    }
    return 1;
}

// Applies a settings file in stages: header, data type, syntax and a guarded trial run come first,
// and only then are modules switched and the text run. Each path returns 1; failures show through
// kt_appl::fail. An empty file name is no request and leaves error_code as it was.
int KTParamVfileLoadUpdateFunc(OMobj_id obj, int, int) {
    const std::string name = kt::om::Params(obj).get_string("load_filename").value_or("");
    if (name.empty()) return 1;
    const std::string path = KTvizparam_path(name);
    if (path.empty()) {
        kt_appl::fail(obj, "error_code", KTERR_CANT_OPEN, name,
                      "is no file name inside the temporary folder");
        return 1;
    }
    std::string text;
    std::string why;
    if (kt_appl::read_file(path, text, why) != 0) {
        kt_appl::fail(obj, "error_code", KTERR_CANT_OPEN, path, ("cannot be opened: " + why).c_str());
        return 1;
    }
    KTvizparam_header h;
    KTParamV_read_header(text, h);
    if (!h.recognised) {
        kt_appl::fail(obj, "error_code", -1, path, "is not a visualisation-parameter file");
        return 1;
    }
    int config = 0;
    OMget_name_int_val(obj, OMstr_to_name("config"), &config);
    if (config != h.first_code) {
        kt_appl::fail(obj, "error_code", -1, path,
                      "was saved for data of another type than the current data set");
        return 1;
    }
    // The settings must read before any module is switched.
    std::string error;
    if (OMcheck_buffer(text.c_str(), path.c_str(), &error) != 1) {
        kt_appl::fail(obj, "error_code", KTERR_READ_ERROR, path,
                      ("cannot be read as V text: " + error).c_str());
        return 1;
    }

    const std::string data_name = kt::om::Params(obj).get_string("data_name").value_or("");
    // Has to come before both guarded runs below, as the text names the reader and the data set's
    // group by the placeholder.
    if (!data_name.empty()) OMadd_define(kPlaceholder, data_name.c_str());
    // Settings only: a file that would make an object or set anything but the values of the
    // data set's modules and viewer is refused whole, before anything is switched.
    OMtrust_guard survey(KTvizparam_trust_policy(data_name), path);
    // The verdict is taken from what the guard held back, not from the return value.
    OMcheck_buffer_guarded(OMinst_obj, text.c_str(), path.c_str(), &survey);
    if (!survey.held().empty()) {
        kt_appl::fail(obj, "error_code", KTERR_READ_ERROR, path,
                      ("is refused, it is no settings file: " + survey.held_text()).c_str());
        return 1;
    }
    // Without a data name, or without its group in the controller, no module is switched here, but
    // the text is still applied further down.
    OMobj_id controller = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
    OMobj_id group = data_name.empty() || OMis_null_obj(controller)
                         ? OMnull_obj
                         : OMfind_subobj(controller, OMstr_to_name(data_name.c_str()), 1);
    int n = 0;
    if (!OMis_null_obj(group) && OMget_num_subobjs(group, &n) == 1) {
        auto named = [&](const char* module) {
            for (const std::string& a : h.active_names)
                if (a == module) return true;
            return false;
        };
        // Calls fn for the group's direct members that have a "do" switch, within one context
        // bracket on the controller per walk.
        auto each = [&](auto fn) {
            OMpush_ctx(controller, 1, 0, 0);
            for (int i = 0; i < n; ++i) {
                OMobj_id m = OMnull_obj;
                if (OMget_array_subobj(group, i, &m, 1) != 1) continue;
                OMobj_id d = OMfind_subobj(m, OMstr_to_name("do"), 0);
                if (!OMis_null_obj(d)) fn(m, d);
            }
            OMpop_ctx(controller);
        };
        // Three walks in a fixed order: all that is on goes off, then the resamplers named in the
        // file go on, then the other named modules. Only a switch that stands at 1 is written in
        // the first walk.
        each([](OMobj_id, OMobj_id d) {
            int v = 0;
            if (OMget_int_val(d, &v) == 1 && v == 1) OMset_int_val(d, 0);
        });
        each([&](OMobj_id m, OMobj_id d) {
            if (kt_appl::is_resampler(OMret_obj_name(m)) && named(OMret_obj_name(m)))
                OMset_int_val(d, 1);
        });
        each([&](OMobj_id m, OMobj_id d) {
            if (!kt_appl::is_resampler(OMret_obj_name(m)) && named(OMret_obj_name(m)))
                OMset_int_val(d, 1);
        });
    }
    // A fresh guard with the same policy watches the real run, so its held list has nothing left
    // over from the trial.
    OMtrust_guard guard(KTvizparam_trust_policy(data_name), path);
    OMparse_buffer_guarded(OMinst_obj, text.c_str(), path.c_str(), &guard);
    if (!guard.held().empty()) {
        kt_appl::fail(obj, "error_code", KTERR_READ_ERROR, path,
                      ("is no settings file, not applied: " + guard.held_text()).c_str());
        return 1;
    }
    OMset_name_int_val(obj, OMstr_to_name("error_code"), 0);
    return 1;
}
