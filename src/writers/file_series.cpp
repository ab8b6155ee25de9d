/*
 * Handlers that turn step numbers and lists of names into file names. The saver builds the next
 * output name and triggers it; the numbered input splits a sample name around its number and joins
 * the parts again for the current step; the loop controls set start, mode and running flag; and
 * the last group edits a list of picked files. No state is kept here: the handlers read and write
 * values on the object through Params and cooperate through shared names such as "current_step".
 * In the file list "select_index" counts from 0 and "current_step" from 1.
 */
#include "src/writers/file_series.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"

namespace {

using kt::om::Params;

// A string value that is there and not empty.
std::optional<std::string> text_of(const Params& p, const char* name) {
    std::optional<std::string> t = p.get_string(name);
    if (t && t->empty()) t.reset();
    return t;
}

// Every entry of a string array that can be fetched, in order.
std::vector<std::string> entries_of(const Params& p, const char* name) {
    std::vector<std::string> out;
    const int64_t n = p.array_size(name);
    // An entry that cannot be fetched is skipped, so the result can be shorter than the array,
    // with later entries moved down. Callers therefore count the result, not the array.
    for (int64_t i = 0; i < n; ++i)
        if (std::optional<std::string> s = p.get_string(name, i)) out.push_back(*s);
    return out;
}

// The list rewritten with the entries given.
void set_entries(const Params& p, const char* name, const std::vector<std::string>& list) {
    const OMobj_id arr = p.find(name);
    // Sized first, so that every index written below exists and entries beyond the new end are
    // gone.
    OMset_array_size(arr, static_cast<int64_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        OMset_str_array_val(arr, static_cast<int64_t>(i), list[i].c_str());
}

bool active(const Params& p) {
    // Only exactly 1 counts here, whereas the saver's update runs on any value but 0.
    return p.get("active", 0) == 1;
}

}  // namespace

std::string KTstep_number_text(int64_t step, int width) {
    // A file name holds at most 255 bytes: a width past that could never name a file.
    constexpr int kMaxWidth = 255;
    char text[kMaxWidth + 32];
    // The width is a minimum and includes a sign: 7 in width 4 gives "0007", -7 gives "-007", and
    // 12345 in width 3 stays whole. The clamp also keeps the text within the buffer.
    std::snprintf(text, sizeof text, "%0*lld", width < 0 ? 0 : width > kMaxWidth ? kMaxWidth : width,
                  static_cast<long long>(step));
    return text;
}

// ---- the sequential saver ----

int KTSeqNumberFileSaveInst(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<int> step = p.get<int>("current_step");
    // A step of -1 is kept as it is; the update method saves nothing while the step is negative.
    if (!step || *step < -1) p.set("current_step", 1);
    // Defaults fill in only what is missing, so values already set on the object survive.
    if (!p.get<int>("digit")) p.set("digit", 4);
    if (!p.get_string("file_header")) p.set("file_header", "kltv_data");
    return 1;
}

int KTSeqNumberFileSaveDeInst(OMobj_id, int, int) {
    return 1;
}

int KTSeqNumberFileSaveUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (p.get("active", 0) == 0) return 1;
    const int digit = p.get("digit", 0);
    const std::optional<int> step = p.get<int>("current_step");
    // Ten digits are enough for the largest int. Settings that are incomplete or out of range save
    // nothing and raise no error.
    if (digit < 1 || digit > 10 || !step || *step < 0) return 1;
    const std::optional<std::string> dir = text_of(p, "directory");
    // Header and suffix have to be there but may be empty; the directory may not be, because its
    // last character is looked at below.
    const std::optional<std::string> header = p.get_string("file_header");
    const std::optional<std::string> suffix = p.get_string("suffix");
    if (!dir || !header || !suffix) return 1;
    // The last number there is: the one after it would come round to a negative step and
    // write over the first files.
    if (*step == INT_MAX) {
        ERRverror("KTSeqNumberFileSaveUpdate", ERR_ERROR,
                  "no file is saved in \"%s\": the step numbers are used up at %d", dir->c_str(),
                  *step);
        return 1;
    }
    std::string name = *dir;
    if (name.back() != '/') name += '/';
    // Directory "/data", header "kltv_data", step 12, 4 digits and suffix "fld" give
    // "/data/kltv_data0012.fld".
    name += *header + KTstep_number_text(*step, digit) + "." + *suffix;
    p.set("output_fld_filename", name);
    // Raised only after the name is set, so the new name is in place by then. The step moves on
    // last, ready for the next save.
    p.set("output_trigger", 1);
    p.set("current_step", *step + 1);
    return 1;
}

int KTSeqNumberFileSaveCheckDir(OMobj_id obj, int, int) {
    const Params p(obj);
    if (text_of(p, "mode") && !text_of(p, "directory")) p.set("directory_fb", 1);
    return 1;
}

// ---- the numbered input ----

int KTSeqNumberFileCtrlInst(OMobj_id, int, int) {
    return 1;
}

int KTSeqNumberFileCtrlDeInst(OMobj_id, int, int) {
    return 1;
}

int KTSeqNumberFileCtrlOriginalFilenameUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    const std::optional<std::string> name = text_of(p, "original_filename");
    if (!name) return 0;
    // The widest number of the first step wins, wherever it is: a series may also be one of
    // numbered folders ("run1/out.fld", "run2/out.fld").
    for (const int candidate : {1, 0})
        for (int width = 9; width >= 1; --width) {
            // For "run0001.fld" widths 9 to 5 find nothing and width 4 finds "0001", which gives
            // digit 4, start step 1, prefix "run" and suffix ".fld". All widths of 1 are tried
            // before any of 0, so a 0 counts only in a name without a 1.
            const std::string number = KTstep_number_text(candidate, width);
            const size_t at = name->find(number);
            if (at == std::string::npos) continue;
            p.set("digit", width);
            p.set("start_step", candidate);
            const std::string prefix = name->substr(0, at);
            const std::string suffix = name->substr(at + number.size());
            if (!prefix.empty()) p.set("filename_prefix", prefix);
            if (!suffix.empty()) p.set("filename_suffix", suffix);
            return 1;
        }
    // No step number: the last four characters (an extension) are the suffix.
    const size_t cut = name->size() > 4 ? name->size() - 4 : 0;
    p.set("filename_suffix", name->substr(cut));
    if (cut > 0) p.set("filename_prefix", name->substr(0, cut));
    return 1;
}

int KTSeqNumberFileCtrlStepUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    const std::string prefix = p.get_string("filename_prefix").value_or("");
    const std::string suffix = p.get_string("filename_suffix").value_or("");
    int digit = p.get("digit", 4);
    // A width of 0 is left alone and means a number without padding.
    if (digit < 0) {
        digit = 4;
        p.set("digit", digit);
    }
    int step = p.get("current_step", 0);
    const std::optional<int> start = p.get<int>("start_step");
    // Only the lower end is enforced here; a step beyond "end_step" still gets its name.
    if (start && step < *start) {
        step = *start;
        p.set("current_step", step);
    }
    p.set("filename", prefix + KTstep_number_text(step, digit) + suffix);
    return 1;
}

// ---- the file loop ----

int KTFileLoopCtrlInst(OMobj_id obj, int, int) {
    const Params p(obj);
    // Unlike the saver's defaults, these overwrite whatever the object held before.
    p.set("increment", 1);
    p.set("start_step", 1);
    p.set("end_step", 100);
    p.set("current_step", 1);
    return 1;
}

int KTFileLoopCtrlStop(OMobj_id obj, int, int) {
    const Params p(obj);
    // "cycle" holds the mode: 0 here and for a single pass, 1 for cycling, 2 for bouncing.
    p.set("cycle", 0);
    p.set("run", 0);
    return 1;
}

int KTFileLoopCtrlOneTime(OMobj_id obj, int, int) {
    const Params p(obj);
    const int start = p.get("start_step", 0);
    // A single pass begins at the start step, with a missing or negative one taken as 0. Cycle and
    // bounce leave "current_step" alone and go on from where it is.
    p.set("current_step", start > 0 ? start : 0);
    p.set("cycle", 0);
    p.set("run", 1);
    return 1;
}

int KTFileLoopCtrlCycle(OMobj_id obj, int, int) {
    const Params p(obj);
    p.set("cycle", 1);
    p.set("run", 1);
    return 1;
}

int KTFileLoopCtrlBounce(OMobj_id obj, int, int) {
    const Params p(obj);
    p.set("cycle", 2);
    p.set("run", 1);
    return 1;
}

int KTFileLoopCtrlSetStart(OMobj_id obj, int mask, int seq) {
    const Params p(obj);
    const int start = p.get("start_step", 0);
    p.set("current_step", start > 0 ? start : 0);
    // Called directly to bring "filename" in line with the new step; it does nothing unless
    // "active" is 1.
    KTSeqNumberFileCtrlStepUpdate(obj, mask, seq);
    return 1;
}

int KTFileLoopCtrlSetEnd(OMobj_id obj, int mask, int seq) {
    const Params p(obj);
    p.set("current_step", p.get("end_step", 0));
    // The start step still applies as a lower limit: with start 5 and end 3 this call puts the
    // step back to 5.
    KTSeqNumberFileCtrlStepUpdate(obj, mask, seq);
    return 1;
}

// ---- the list of files picked ----

int KTMultipleFileCtrlInst(OMobj_id, int, int) {
    return 1;
}

int KTMultipleFileCtrlDeInst(OMobj_id, int, int) {
    return 1;
}

int KTMultipleFileCtrlEdit(OMobj_id, int, int) {
    return 1;
}

int KTMultipleFileCtrlUpdateList(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    const int64_t m = p.array_size("multiple_filenames");
    // An empty pick leaves the existing list as it is.
    if (m <= 0) return 1;
    p.set("multiple_filenames_size", static_cast<int>(m));
    // Has to be read before the arrays are emptied below. New names go after the old ones, and a
    // name picked twice is listed twice.
    std::vector<std::string> list = entries_of(p, "filename_list");
    p.set("filename_list_size", static_cast<int>(list.size()));
    for (const std::string& name : entries_of(p, "multiple_filenames")) list.push_back(name);
    // The picked names are taken: both lists are emptied before the whole list is written back.
    OMset_array_size(p.find("multiple_filenames"), 0);
    OMset_array_size(p.find("filename_list"), 0);
    const int total = static_cast<int>(list.size());
    OMset_array_size(p.find("filename_list"), total);
    p.set("filename_list_size", total);
    p.set("start_step", 0);
    p.set("end_step", total);
    p.set("start_step", 1);
    p.set("max_step", total);
    if (!p.get<int>("select_index")) p.set("select_index", 0);
    // The same entry in both countings: index 2 is step 3.
    p.set("current_step", p.get("select_index", 0) + 1);
    set_entries(p, "filename_list", list);
    return 1;
}

int KTMultipleFileCtrlClear(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    // With no entries left, the select and step handlers return before they touch "filename".
    OMset_array_size(p.find("filename_list"), 0);
    p.set("filename_list_size", 0);
    return 1;
}

int KTMultipleFileCtrlUP(OMobj_id obj, int, int) {
    const Params p(obj);
    std::vector<std::string> list = entries_of(p, "filename_list");
    const int64_t n = static_cast<int64_t>(list.size());
    const int s = p.get("select_index", 0);
    // The first entry cannot move up, so the index must be at least 1.
    if (n < 2 || s <= 0 || s >= n) return 1;
    std::swap(list[static_cast<size_t>(s) - 1], list[static_cast<size_t>(s)]);
    set_entries(p, "filename_list", list);
    p.set("select_index", s - 1);
    // The moved entry stays selected: from [a, b, c] with index 2 the list becomes [a, c, b], the
    // index 1 and the step 2, which is s itself.
    p.set("current_step", s);
    return 1;
}

int KTMultipleFileCtrlDown(OMobj_id obj, int, int) {
    const Params p(obj);
    std::vector<std::string> list = entries_of(p, "filename_list");
    const int64_t n = static_cast<int64_t>(list.size());
    const int s = p.get("select_index", 0);
    // The entry needs one after it to change places with, so n - 2 is the last index allowed.
    if (n < 2 || s < 0 || s > n - 2) return 1;
    std::swap(list[static_cast<size_t>(s)], list[static_cast<size_t>(s) + 1]);
    set_entries(p, "filename_list", list);
    p.set("select_index", s + 1);
    // The new index is s + 1 and steps count from 1, hence s + 2: moving entry 0 down gives index
    // 1 and step 2.
    p.set("current_step", s + 2);
    return 1;
}

int KTMultipleFileCtrlDelete(OMobj_id obj, int, int) {
    const Params p(obj);
    std::vector<std::string> list = entries_of(p, "filename_list");
    const int64_t n = static_cast<int64_t>(list.size());
    const int s = p.get("select_index", 0);
    // The last remaining entry is not removed here; KTMultipleFileCtrlClear empties the list.
    if (n < 2 || s < 0 || s >= n) return 1;
    // The index keeps its value and so comes to mean the following entry: removing index 1 from
    // [a, b, c] leaves it on c.
    list.erase(list.begin() + s);
    set_entries(p, "filename_list", list);
    return 1;
}

int KTMultipleFileCtrlSelectIndex(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    const int64_t n = p.array_size("filename_list");
    if (n <= 0) return 1;
    int64_t s = p.get("select_index", 0);
    if (s < 0) s = 0;
    // An index past the end, as after removing the last entry, is taken as the last one: 5 among 3
    // entries becomes 2. The corrected index is used here but not stored back.
    if (s >= n) s = n - 1;
    if (std::optional<std::string> name = p.get_string("filename_list", s))
        p.set("filename", *name);
    p.set("current_step", static_cast<int>(s + 1));
    return 1;
}

int KTMultipleFileCtrlStepUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!active(p)) return 0;
    const int64_t n = p.array_size("filename_list");
    if (n <= 0) return 1;
    int64_t c = p.get("current_step", 1);
    if (c < 1) c = 1;
    if (c > n) c = n;
    if (std::optional<std::string> name = p.get_string("filename_list", c - 1))
        p.set("filename", *name);
    // The counterpart of KTMultipleFileCtrlSelectIndex: step 3 sets index 2, and index 2 sets step
    // 3, so the two handlers agree whichever value changed first.
    p.set("select_index", static_cast<int>(c - 1));
    return 1;
}
