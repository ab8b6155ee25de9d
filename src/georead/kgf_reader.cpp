/*
 * Loads a KGF text file into graphics objects and pages through its steps, keeping what must
 * outlive a call on the object: parameters, the edit list and the table of step offsets.
 * KTread_kgf sends a changed "filename" to load(), which replaces the name list and sets "total",
 * "current_step" and "new_format"; other events go to show_step(), which relies on those values to
 * seek to one step. Both fill the edit list through start_list() and KTkgf_read_objects(), then
 * send it under the key kept in "convertor_id".
 */
#include "src/georead/kgf_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_editobj.h"
#include "src/georead/kgf_source.h"
#include "src/io/file_open.h"
#include "src/readers/kt_readers.h"

namespace {

constexpr const char* kRoutine = "KTread_kgf";
constexpr const char* kHeader = "# Keltrova Geom";
constexpr double kVersion = 2.1;
constexpr int kNoKey = -999;

// The reader's edit list, kept in "edit_list" from one read to the next.
struct KgfEditList {
    GEOMedit_list* list = nullptr;
    KgfEditList() = default;
    // The struct owns the list and destroys it, so a copy would destroy the same list twice. The
    // pointer start_list() hands out is only borrowed.
    KgfEditList(const KgfEditList&) = delete;
    KgfEditList& operator=(const KgfEditList&) = delete;
    ~KgfEditList() { GEOMdestroy_edit_list(list); }
};

// The offsets of the step lines of a multi-step file, kept in "file_pos".
struct KgfSteps {
    std::vector<int64_t> offsets;
};

kt::om::ObjectState<KgfEditList> edit_list_of(OMobj_id obj) {
    return {obj, "edit_list"};
}
kt::om::ObjectState<KgfSteps> steps_of(OMobj_id obj) {
    return {obj, "file_pos"};
}

// A failed read, told in one line naming the file → -2.
int fail(const std::string& file, const char* message) {
    ERRverror(kRoutine, ERR_ERROR, "\"%s\": %s", file.c_str(), message);
    return -2;
}

// A line that begins with an integer (after blanks), as "%d" reads it.
bool leading_int(const std::string& line, int& n) {
    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    // A number out of range goes to the nearer int limit: "99999999999" gives 2147483647 and still
    // counts as an integer. "12abc" gives 12.
    n = (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) ? (v < 0 ? INT32_MIN : INT32_MAX)
                                                            : static_cast<int>(v);
    return true;
}

// A fault that does not end the read, told in one line naming the file.
void tell(const std::string& file, const char* message) {
    ERRverror(kRoutine, ERR_WARNING, "\"%s\": %s", file.c_str(), message);
}

// A fresh name list over "Top" and the emptied edit list; -2 after a report.
int start_list(const std::string& file, OMobj_id obj, int& key, GEOMedit_list*& list) {
    key = GEOMobj_names_create(obj, "Top");
    if (key < 0) return fail(file, "Can't get 'Top' object id.");
    KgfEditList* held = edit_list_of(obj).get_or_make();
    if (!held) {
        // The caller gets no key to keep on this path, so the new name list is released here.
        GEOMobj_names_destroy(key, 0);
        return fail(file, "Can't get edit_list");
    }
    held->list = GEOMinit_edit_list(held->list);
    list = held->list;
    return 1;
}

// The old name list goes before the header is checked, so a file refused later does not bring the
// previous objects back.
int load(const std::string& file, FILE* fp, OMobj_id obj) {
    const kt::om::Params p(obj);
    const std::optional<int> old = p.get<int>("convertor_id");
    if (!old) return fail(file, "cannot get convertor_id");
    if (*old != kNoKey) {
        GEOMobj_names_clear(*old);
        GEOMobj_names_destroy(*old, 0);
        // Reset at once: a failure before the new key is stored would otherwise leave a destroyed
        // key for the next load to destroy again.
        if (!p.set("convertor_id", kNoKey)) return fail(file, "Can't set convertor_id.");
    }

    // A first line of another kind is no KGF file: nothing after it is read. A newer version
    // is told, and read as far as this reader knows it.
    std::string why;
    const int head = KTkgf_check_header(fp, kHeader, kVersion, &why);
    if (head == -33) return fail(file, why.c_str());
    if (head != 1) tell(file, why.c_str());
    kgf::Source s(fp);
    s.file = file;
    std::string line;
    int64_t data_at = 0;
    do {
        data_at = s.tell();
        if (!s.line(line)) return fail(file, "Can't get data");
    } while (!line.empty() && line[0] == '#');

    int nsteps = 1;
    // An integer in front is a step count: "3" followed by "step1 ..." is a file of three steps. A
    // line that starts with a word means a single step.
    const bool multi = leading_int(line, nsteps);
    if (multi) {
        if (nsteps < 1) return fail(file, "number of steps must be greater than 0");
        std::string title;
        // The line of step 1 must follow the count directly; a comment or blank line between them
        // fails here.
        if (!KTkgf_read_step_line(s, 1, &title))
            return fail(file, "Can't find 'step' or step number is incorrect.");
        if (!p.set("step_title", title)) return fail(file, "Can't set step_title.");
    } else {
        nsteps = 1;
        if (!p.set("step_title", std::string())) tell(file, "Can't set step_title.");
    }

    int key = kNoKey;
    GEOMedit_list* list = nullptr;
    if (int r = start_list(file, obj, key, list); r != 1) return r;
    // Stored before the objects are read, so that after a refused read the next load still finds
    // this key and destroys it.
    if (!p.set("convertor_id", key)) {
        GEOMobj_names_destroy(key, 0);
        return fail(file, "Can't set convertor_id.");
    }
    // That line was data, not a count, so it is read again with the objects.
    if (!multi) s.seek(data_at);
    const int read = KTkgf_read_objects(s, list);
    GEOMsend_edit_list(key, list);
    if (read == 0) return -2;  // words of no object only: told, and refused

    steps_of(obj).reset();
    if (multi) {
        auto table = std::make_unique<KgfSteps>();
        // This rewinds the stream that s reads ahead on, so it comes after the objects are read,
        // and s is not used again.
        if (KTkgf_find_steps(fp, nsteps, &table->offsets) != 1) {
            ERRverror(kRoutine, ERR_ERROR,
                      "\"%s\": Can't get position of each step. There are only %zu steps.",
                      file.c_str(), table->offsets.size());
            return -2;
        }
        if (!steps_of(obj).reset(std::move(table))) return fail(file, "Can't save file_pos.");
    }
    // show_step() depends on these values: "total" bounds the step number, and a "new_format" of 0
    // keeps it from reading a single-step file again.
    if (!p.set("total", nsteps)) return fail(file, "Can't set total.");
    if (!p.set_watched("current_step", 1)) return fail(file, "Can't set current_step.");
    if (!p.set("new_format", multi ? 1 : 0)) return fail(file, "Can't set new_format.");
    OMstatus_check(80, "", nullptr);
    return 1;
}

int show_step(const std::string& file, FILE* fp, OMobj_id obj, int seq) {
    const kt::om::Params p(obj);
    std::optional<int> cur = p.get<int>("current_step");
    if (!cur) return fail(file, "Can't get Current Step No.");
    const std::optional<int> total = p.get<int>("total");
    if (!total) return fail(file, "Can't get Total Steps.");
    if (OMis_null_obj(p.find("current_step"))) tell(file, "Can't get 'current_step' object id.");
    const bool changed = p.changed("current_step", seq);
    // Only a changed step number is clamped: with a total of 5, step 9 becomes 5 and step 0
    // becomes 1, and the result goes back into the parameter.
    if (changed && (*cur < 1 || *cur > *total)) {
        ERRverror(kRoutine, ERR_WARNING, "\"%s\": Step number %d does not exist.", file.c_str(),
                  *cur);
        cur = *cur < 1 ? 1 : *total;
        if (!p.set("current_step", *cur)) tell(file, "Can't set current_step.");
    }
    const std::optional<int> layout = p.get<int>("new_format");
    if (!layout) tell(file, "Can't get new_format.");
    // A single-step file (or one whose layout is unknown) is not read again.
    if (!layout || *layout == 0) return 1;
    if (!changed) {
        OMstatus_check(80, "", nullptr);
        return 1;
    }
    const KgfSteps* steps = steps_of(obj).get();
    // The table can be absent or shorter than the step asked for. Steps count from 1, so step 3
    // uses offsets[2].
    if (!steps || *cur < 1 || static_cast<size_t>(*cur) > steps->offsets.size())
        return fail(file, "Can't get file_pos");
    kgf::Source s(fp);
    s.file = file;
    s.seek(steps->offsets[static_cast<size_t>(*cur - 1)]);
    std::string title;
    // Checked before the old name list is dropped, so a bad step line leaves the objects of the
    // previous step alone.
    if (!KTkgf_read_step_line(s, *cur, &title)) {
        ERRverror(kRoutine, ERR_ERROR,
                  "\"%s\": Error in step %d: Can't find 'step' or step number is incorrect.",
                  file.c_str(), *cur);
        return -2;
    }
    if (!p.set("step_title", title)) tell(file, "Can't set step_title.");
    const std::optional<int> old = p.get<int>("convertor_id");
    if (!old) return fail(file, "cannot get convertor_id");
    if (*old != kNoKey) {
        GEOMobj_names_clear(*old);
        GEOMobj_names_destroy(*old, 0);
    }
    int key = kNoKey;
    GEOMedit_list* list = nullptr;
    if (int r = start_list(file, obj, key, list); r != 1) {
        // The old key is destroyed but still stored, so it is replaced to keep the next read from
        // using it.
        p.set("convertor_id", kNoKey);
        return r;
    }
    // Unlike in load(), the result is not tested: a step that holds no object does not fail the
    // call.
    KTkgf_read_objects(s, list);
    GEOMsend_edit_list(key, list);
    if (!p.set("convertor_id", key)) return fail(file, "Can't set convertor_id.");
    OMstatus_check(80, "", nullptr);
    return 1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

int KTread_kgf(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int seq) {
    OMstatus_check(10, "", nullptr);
    const kt::om::Params p(obj);
    const std::string name = file ? file : "";
    if (OMis_null_obj(p.find("filename"))) return fail(name, "Can't get 'filename' object id.");
    return p.changed("filename", seq) ? load(name, fp, obj) : show_step(name, fp, obj, seq);
}

int KTdelete_kgf(OMobj_id obj) {
    const kt::om::Params p(obj);
    const std::optional<int> key = p.get<int>("convertor_id");
    if (!key) {
        ERRerror(kRoutine, 0, ERR_ERROR, "cannot get convertor_id");
        return -2;
    }
    // Destroyed without GEOMobj_names_clear(), unlike in load(), so the objects stay.
    GEOMobj_names_destroy(*key, 0);
    steps_of(obj).reset();
    edit_list_of(obj).reset();
    return 1;
}

int KTkgf_check_file_version(const char* file, const char* header, float limit) {
    std::string name;
    if (!file || !kt_io::expand_name(file, name)) return 0;
    FILE* fp = kt_io::open_input(name);
    if (!fp) return 0;
    char head[129] = {};
    const size_t got = std::fread(head, 1, 128, fp);
    std::fclose(fp);
    head[got] = '\0';
    const size_t hl = std::strlen(header);
    if (got < hl || std::strncmp(head, header, hl) != 0) return 0;
    const char* colon = std::strchr(head, ':');
    // Without a colon there is no version: an old file that never carried one.
    const float version = colon ? std::strtof(colon + 1, nullptr) : 0.0f;
    // Both sides are float, so a version written as 2.1 equals a limit of 2.1f and passes, while
    // 2.2 is refused. A colon with no number after it reads as 0 and passes.
    if (version > limit) {
        ERRverror(kRoutine, ERR_WARNING, "\"%s\": invalid KGF Version %.2f > %.2f", name.c_str(),
                  double(version), double(limit));
        return 0;
    }
    return 1;
}

// A step line is known by its first four characters only; its number is compared later, by
// KTkgf_read_step_line(), when the step is shown.
int KTkgf_find_steps(FILE* fp, int n, std::vector<int64_t>* table) {
    table->clear();
    std::rewind(fp);
    kgf::Source s(fp);
    std::string line;
    // The comments and the step-count line.
    while (s.line(line) && !line.empty() && line[0] == '#') {
    }
    // The loop above has also consumed the first line without '#', the count, so the search starts
    // on the line after it.
    while (static_cast<int>(table->size()) < n) {
        const int64_t at = s.tell();
        if (!s.line(line)) return 0;
        if (line.compare(0, 4, "step") == 0) table->push_back(at);
    }
    return 1;
}

int KTkgf_read_step_line(kgf::Source& s, int n, std::string* title) {
    std::string line;
    if (!s.line(line)) return 0;
    size_t a = 0;
    while (a < line.size() && is_blank(line[a])) ++a;
    size_t b = a;
    while (b < line.size() && !is_blank(line[b])) ++b;
    if (a == b) return 0;
    const std::string expected = "step" + std::to_string(n);
    // The whole word is compared, so "step12" is not taken for step 1.
    if (line.compare(a, b - a, expected) != 0) return 0;
    size_t t = expected.size();
    while (t < line.size() && is_blank(line[t])) ++t;
    // Source::line() drops only the '\n', so a file with "\r\n" line ends leaves a '\r' to strip.
    std::string text = t < line.size() ? line.substr(t) : std::string();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    *title = text;
    return 1;
}
