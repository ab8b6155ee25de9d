#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "src/anim/keyframe.h"
#include "src/io/output_file.h"

namespace {

using kt_kf::floats;
using kt_kf::set_floats;

constexpr char kHeader[] = "////Keltrova Key-Frame File Ver1.0";
constexpr char kTimeHeader[] = "////Keltrova Time Control File Ver1.0";

void put_row(kt_io::OutputFile& out, const std::vector<float>& v, size_t key, size_t per) {
    for (size_t c = 0; c < per; ++c) out.print(" %f", static_cast<double>(v[key * per + c]));
    out.text("\n");
}

void put_times(kt_io::OutputFile& out, const std::vector<float>& v, size_t n) {
    for (size_t k = 0; k < n; ++k) out.print("%f\n", static_cast<double>(v[k]));
}

// A key object's arrays, checked against its key count so that nothing is read past an end.
struct KeyObject {
    std::string name;
    std::string path;
    std::vector<float> keys, mats, xlates, centres, values;
};

// ---- Reading -------------------------------------------------------------------------------

// The file's lines and a cursor; every refusal names the file and the line.
class KeyFileReader {
  public:
    KeyFileReader(std::string file, std::vector<std::string> lines)
        : file_(std::move(file)), lines_(std::move(lines)) {}

    bool failed() const { return !why_.empty(); }
    const std::string& why() const { return why_; }

    bool fail(const std::string& what) {
        // The line just read is the one at fault (the last one when the file ended early).
        if (why_.empty()) why_ = what + " at line " + std::to_string(std::max<size_t>(pos_, 1));
        return false;
    }
    bool at_end() const { return pos_ >= lines_.size(); }
    size_t left() const { return lines_.size() - pos_; }

    // The next line, or nullopt at the end of the file (an error).
    const std::string* next(const char* what) {
        if (pos_ >= lines_.size()) {
            fail(std::string("the file ends before ") + what);
            return nullptr;
        }
        return &lines_[pos_++];
    }
    bool blank(const char* what) {
        const std::string* l = next(what);
        if (!l) return false;
        if (l->find_first_not_of(" \t\r") != std::string::npos)
            return fail(std::string("expected a blank line before ") + what);
        return true;
    }
    // "keyword count" with a count that the remaining lines can hold (lines per item each).
    bool counted(const char* keyword, size_t lines_per, size_t* count, std::string* word = nullptr) {
        const std::string* l = next(keyword);
        if (!l) return false;
        char w[1024] = "";
        long long n = -1;
        char extra = 0;
        if (std::sscanf(l->c_str(), "%1023s %lld %c", w, &n, &extra) != 2 || n < 0)
            return fail(std::string("expected \"") + keyword + " <count>\"");
        if (!word && std::strncmp(w, keyword, std::strlen(keyword)) != 0)
            return fail(std::string("expected \"") + keyword + "\"");
        if (static_cast<unsigned long long>(n) > left() / std::max<size_t>(lines_per, 1) + 1)
            return fail(std::string("the count ") + std::to_string(n) + " is more than the file holds");
        if (word) *word = w;
        *count = static_cast<size_t>(n);
        return true;
    }
    bool keyword(const char* kw) {
        const std::string* l = next(kw);
        if (!l) return false;
        if (l->compare(0, std::strlen(kw), kw) != 0) return fail(std::string("expected \"") + kw + "\"");
        return true;
    }
    // n lines of exactly per numbers each.
    bool numbers(size_t n, size_t per, const char* what, std::vector<float>* out) {
        out->clear();
        out->reserve(n * per);
        for (size_t k = 0; k < n; ++k) {
            const std::string* l = next(what);
            if (!l) return false;
            const char* p = l->c_str();
            for (size_t c = 0; c < per; ++c) {
                char* end = nullptr;
                errno = 0;
                const float v = std::strtof(p, &end);
                if (end == p || errno == ERANGE)
                    return fail(std::string(what) + ": expected " + std::to_string(per) + " numbers");
                // "nan" and "inf" are numbers to strtof, but no key has a place for them.
                if (!std::isfinite(v))
                    return fail(std::string(what) + ": \"" + std::string(p, end - p) +
                                "\" is no finite number");
                out->push_back(v);
                p = end;
            }
            while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
            if (*p) return fail(std::string(what) + ": more than " + std::to_string(per) + " numbers");
        }
        return true;
    }
    bool word_line(const char* what, std::string* w) {
        const std::string* l = next(what);
        if (!l) return false;
        char buf[1024] = "";
        if (std::sscanf(l->c_str(), "%1023s", buf) != 1) return fail(std::string("expected ") + what);
        *w = buf;
        return true;
    }

  private:
    std::string file_;
    std::vector<std::string> lines_;
    size_t pos_ = 0;
    std::string why_;
};

struct KeyFile {
    std::vector<float> keys, mats, xlates;
    std::vector<KeyObject> children, params;
};

bool read_block(KeyFileReader& r, bool child, KeyObject* ko) {
    size_t n = 0;
    // A block takes at least 4 lines per key (time, matrix, translation, centre or value).
    if (!r.counted("a key object", child ? 4 : 2, &n, &ko->name)) return false;
    if (!r.keyword("path") || !r.word_line("the path", &ko->path)) return false;
    if (!r.keyword("key") || !r.numbers(n, 1, "key", &ko->keys)) return false;
    for (size_t k = 1; k < n; ++k)
        if (!(ko->keys[k] > ko->keys[k - 1])) return r.fail("the key times of \"" + ko->name + "\" do not increase");
    if (child) {
        return r.keyword("xform") && r.numbers(n, 16, "xform", &ko->mats) && r.keyword("xlate") &&
               r.numbers(n, 3, "xlate", &ko->xlates) && r.keyword("center") &&
               r.numbers(n, 3, "center", &ko->centres);
    }
    return r.keyword("value") && r.numbers(n, 1, "value", &ko->values);
}

bool parse(KeyFileReader& r, KeyFile* f) {
    const std::string* head = r.next("the header");
    if (!head) return false;
    if (head->compare(0, std::strlen(kHeader), kHeader) != 0) return r.fail("no Key-Frame-File header");
    size_t n = 0, n2 = 0, n3 = 0;
    if (!r.blank("\"key_all\"") || !r.counted("key_all", 1, &n) || !r.numbers(n, 1, "key time", &f->keys))
        return false;
    for (size_t k = 1; k < n; ++k)
        if (!(f->keys[k] > f->keys[k - 1])) return r.fail("the key times do not increase");
    if (!r.blank("\"Top_xform\"") || !r.counted("Top_xform", 1, &n2)) return false;
    if (n2 != n) return r.fail("\"Top_xform\" counts " + std::to_string(n2) + " keys, \"key_all\" " + std::to_string(n));
    if (!r.numbers(n, 16, "Top_xform", &f->mats)) return false;
    if (!r.blank("\"Top_xlate\"") || !r.counted("Top_xlate", 1, &n3)) return false;
    if (n3 != n) return r.fail("\"Top_xlate\" counts " + std::to_string(n3) + " keys, \"key_all\" " + std::to_string(n));
    if (!r.numbers(n, 3, "Top_xlate", &f->xlates)) return false;
    size_t k = 0, p = 0;
    if (!r.blank("\"##Sub_Matrix\"") || !r.counted("##Sub_Matrix", 8, &k)) return false;
    f->children.resize(k);
    for (KeyObject& c : f->children)
        if (!read_block(r, true, &c)) return false;
    if (!r.counted("##Viz_Params", 6, &p)) return false;
    f->params.resize(p);
    for (KeyObject& c : f->params)
        if (!read_block(r, false, &c)) return false;
    while (!r.at_end()) {
        const std::string* l = r.next("");
        if (l->find_first_not_of(" \t\r") != std::string::npos) return r.fail("unexpected text after the last key object");
    }
    return true;
}

bool read_lines(const std::string& file, std::vector<std::string>* lines, std::string* why,
                bool* opened) {
    FILE* fp = kt::file::open_input(file);
    *opened = fp != nullptr;
    if (!fp) {
        *why = kt::file::why_unopened(file, errno);
        return false;
    }
    std::string cur;
    int c;
    while ((c = std::getc(fp)) != EOF) {
        if (c == '\n') {
            lines->push_back(cur);
            cur.clear();
        } else if (c == '\0') {
            std::fclose(fp);
            *why = "it is no text file";
            return false;
        } else {
            cur += static_cast<char>(c);
        }
    }
    const bool err = std::ferror(fp) != 0;
    std::fclose(fp);
    if (!cur.empty()) lines->push_back(cur);
    if (err) *why = "it cannot be read";
    return !err;
}

void fill_child(OMobj_id ko, const KeyObject& c) {
    const kt::om::Params p(ko);
    p.set("path", c.path);
    p.set("keys_array_size", static_cast<int>(c.keys.size()));
    p.set("xform_array_size", static_cast<int>(c.mats.size()));
    p.set("xlate_array_size", static_cast<int>(c.xlates.size()));
    p.set("center_array_size", static_cast<int>(c.centres.size()));
    set_floats(ko, "keys_array", c.keys);
    set_floats(ko, "xform_array", c.mats);
    set_floats(ko, "xlate_array", c.xlates);
    set_floats(ko, "center_array", c.centres);
}

void fill_param(OMobj_id ko, const KeyObject& c) {
    const kt::om::Params p(ko);
    p.set("path", c.path);
    p.set("array_size", static_cast<int>(c.keys.size()));
    set_floats(ko, "keys_array", c.keys);
    set_floats(ko, "values_array", c.values);
}

bool all_finite(const std::vector<float>& v, size_t n) {
    for (size_t k = 0; k < n && k < v.size(); ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

bool valid_name(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

}  // namespace

int saveKey_Frame(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "save_keyframe";
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const kt::om::Params p(obj);
    int frames = p.get<int>("frame_num", 0);
    const std::string file = p.get_string("key_filename").value_or("");
    const std::vector<float> keys = floats(obj, "keys_array");
    const std::vector<float> mats = floats(obj, "keys_xform_array");
    const std::vector<float> xls = floats(obj, "keys_xlate_array");
    if (keys.empty() || mats.empty() || xls.empty()) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": there are no key frames to save", file.c_str());
        return 0;
    }
    size_t n = keys.size();
    if (mats.size() < 16 * n || xls.size() < 3 * n) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the key arrays hold fewer values than %zu keys need",
                 file.c_str(), n);
        return 0;
    }
    // A count of frames beyond the keys (or none) writes every key: a file is never padded with
    // keys that do not exist.
    if (frames > 0 && static_cast<size_t>(frames) < n) n = static_cast<size_t>(frames);
    // A key that is no finite number would be written as a word no load takes back: the file
    // that was there is kept instead.
    if (!all_finite(keys, n) || !all_finite(mats, 16 * n) || !all_finite(xls, 3 * n)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot save \"%s\": a top key holds a value that is no finite number",
                 file.c_str());
        return 0;
    }
    std::vector<OMobj_id> children, params;
    if (!kt_kf::key_objects(obj, "ChildArrays", &children, nullptr) ||
        !kt_kf::key_objects(obj, "ParamArrays", &params, nullptr)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the key-frame object has no \"ChildArrays\" or \"ParamArrays\"",
                 file.c_str());
        return 0;
    }
    kt_io::OutputFile out = kt_io::OutputFile::open(file.c_str(), "w");
    if (!out) {
        ERRerror(kRoutine, 1, ERR_ERROR, "ERROR : Could not Open File. \"%s\": %s", file.c_str(),
                 out.why().c_str());
        return 0;
    }
    out.print("%s\n\nkey_all %zu\n", kHeader, n);
    put_times(out, keys, n);
    out.print("\nTop_xform %zu\n", n);
    for (size_t k = 0; k < n; ++k) put_row(out, mats, k, 16);
    out.print("\nTop_xlate %zu\n", n);
    for (size_t k = 0; k < n; ++k) put_row(out, xls, k, 3);
    out.text("\n");
    // Only whole key objects go in: one whose arrays are short would not load back.
    auto whole = [](OMobj_id ko, bool child, KeyObject* c) {
        c->name = OMret_obj_name(ko) ? OMret_obj_name(ko) : "";
        c->path = kt::om::Params(ko).get_string("path").value_or("");
        c->keys = floats(ko, "keys_array");
        const size_t m = c->keys.size();
        if (child) {
            c->mats = floats(ko, "xform_array");
            c->xlates = floats(ko, "xlate_array");
            c->centres = floats(ko, "center_array");
            return m > 0 && c->mats.size() >= 16 * m && c->xlates.size() >= 3 * m && c->centres.size() >= 3 * m;
        }
        c->values = floats(ko, "values_array");
        return m > 0 && c->values.size() >= m;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const bool child = pass == 0;
        std::vector<KeyObject> blocks;
        for (OMobj_id ko : child ? children : params) {
            KeyObject c;
            if (!whole(ko, child, &c)) {
                ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the key object \"%s\" is incomplete and is not saved",
                         file.c_str(), c.name.c_str());
                continue;
            }
            const size_t m = c.keys.size();
            if (!all_finite(c.keys, m) || !all_finite(c.mats, 16 * m) || !all_finite(c.xlates, 3 * m) ||
                !all_finite(c.centres, 3 * m) || !all_finite(c.values, m)) {
                ERRerror(kRoutine, 1, ERR_ERROR,
                         "\"%s\": the key object \"%s\" holds a value that is no finite number and is not saved",
                         file.c_str(), c.name.c_str());
                continue;
            }
            if (c.path.empty() || c.path.find_first_of(" \t\n") != std::string::npos) {
                ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the key object \"%s\" has a path that cannot be saved",
                         file.c_str(), c.name.c_str());
                continue;
            }
            blocks.push_back(std::move(c));
        }
        out.print("%s %zu\n", child ? "##Sub_Matrix" : "##Viz_Params", blocks.size());
        for (const KeyObject& c : blocks) {
            const size_t m = c.keys.size();
            out.print("%s %zu\npath\n%s\nkey\n", c.name.c_str(), m, c.path.c_str());
            put_times(out, c.keys, m);
            if (child) {
                out.text("xform\n");
                for (size_t k = 0; k < m; ++k) put_row(out, c.mats, k, 16);
                out.text("xlate\n");
                for (size_t k = 0; k < m; ++k) put_row(out, c.xlates, k, 3);
                out.text("center\n");
                for (size_t k = 0; k < m; ++k) put_row(out, c.centres, k, 3);
            } else {
                out.text("value\n");
                put_times(out, c.values, m);
            }
        }
    }
    if (!out.close()) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write \"%s\": %s", file.c_str(), out.why().c_str());
        return 0;
    }
    return 1;
}

int loadKey_Frame(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "load_keyframe";
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const std::string file = kt::om::Params(obj).get_string("key_filename").value_or("");
    std::vector<std::string> lines;
    std::string why;
    bool opened = false;
    if (file.empty() || !read_lines(file, &lines, &why, &opened)) {
        if (opened)
            ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\" is no usable key-frame file: %s", file.c_str(), why.c_str());
        else
            ERRerror(kRoutine, 1, ERR_ERROR, "ERROR : Could not Open File. \"%s\"%s%s", file.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 0;
    }
    // The whole file is read and checked before anything changes: a file that turns out to be
    // broken half-way leaves the keys that were there.
    KeyFileReader r(file, std::move(lines));
    KeyFile f;
    if (!parse(r, &f)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\" is no usable key-frame file: %s", file.c_str(), r.why().c_str());
        return 0;
    }
    for (const auto* list : {&f.children, &f.params})
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string& nm = (*list)[i].name;
            bool dup = false;
            for (size_t j = 0; j < i; ++j) dup = dup || (*list)[j].name == nm;
            if (!valid_name(nm) || dup) {
                ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\" is no usable key-frame file: the key object name \"%s\" is %s",
                         file.c_str(), nm.c_str(), dup ? "given twice" : "no object name");
                return 0;
            }
        }
    std::vector<OMobj_id> children, params;
    OMobj_id cgroup = OMnull_obj, pgroup = OMnull_obj;
    if (!kt_kf::key_objects(obj, "ChildArrays", &children, &cgroup) ||
        !kt_kf::key_objects(obj, "ParamArrays", &params, &pgroup)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the key-frame object has no \"ChildArrays\" or \"ParamArrays\"",
                 file.c_str());
        return 0;
    }
    set_floats(obj, "keys_xform_array", f.mats);
    set_floats(obj, "keys_xlate_array", f.xlates);
    set_floats(obj, "keys_array", f.keys);
    for (OMobj_id g : {cgroup, pgroup}) {
        int64_t n = 0;
        OMget_num_subobjs_n(g, &n);
        for (int64_t i = 0; i < n; ++i) {
            OMobj_id first = OMnull_obj;
            if (OMget_array_subobj(g, 0, &first, 0) != 1) break;
            OMdel_subobj(g, first);
        }
    }
    int made = 1;
    for (const KeyObject& c : f.children) {
        const OMobj_id ko = OMcreate_obj_from_path(KF_CHILD_TYPE, c.name.c_str(), cgroup);
        if (OMis_null_obj(ko)) { made = 0; continue; }
        fill_child(ko, c);
    }
    for (const KeyObject& c : f.params) {
        const OMobj_id ko = OMcreate_obj_from_path(KF_PARAM_TYPE, c.name.c_str(), pgroup);
        if (OMis_null_obj(ko)) { made = 0; continue; }
        fill_param(ko, c);
    }
    return made;
}

std::string KF_time_control_name(const std::string& gfa_filename) {
    const size_t dot = gfa_filename.find('.');
    return (dot == std::string::npos ? gfa_filename : gfa_filename.substr(0, dot)) + ".tctl";
}

int saveTimeCtl_file(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "saveTimeCtl_file";
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const kt::om::Params p(obj);
    const std::string gfa = p.get_string("gfa_filename").value_or("");
    if (gfa.empty()) return 0;
    const std::string file = KF_time_control_name(gfa);
    const std::vector<float> times = floats(obj, "all_time");
    const std::vector<float> mats = floats(obj, "all_xform");
    const std::vector<float> xls = floats(obj, "all_xlate");
    std::vector<int> frames;
    if (const ArrBlock<const int> a = p.get_array<int>("all_gfaFrame")) frames.assign(a.get(), a.get() + a.size());
    if (times.empty() || mats.empty() || xls.empty() || frames.empty()) return 0;
    const size_t m = times.size();
    if (mats.size() < 16 * m || xls.size() < 3 * m || frames.size() < m) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the time-control arrays hold fewer values than %zu entries need",
                 file.c_str(), m);
        return 0;
    }
    kt_io::OutputFile out = kt_io::OutputFile::open(file.c_str(), "w");
    if (!out) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write \"%s\": %s", file.c_str(), out.why().c_str());
        return 0;
    }
    out.print("%s\n%zu\n", kTimeHeader, m);
    for (size_t k = 0; k < m; ++k) {
        out.print("%f %d", static_cast<double>(times[k]), frames[k]);
        for (int c = 0; c < 16; ++c) out.print(" %f", static_cast<double>(mats[16 * k + c]));
        for (int c = 0; c < 3; ++c) out.print(" %f", static_cast<double>(xls[3 * k + c]));
        out.text("\n");
    }
    if (!out.close()) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write \"%s\": %s", file.c_str(), out.why().c_str());
        return 0;
    }
    return 1;
}
