// Application files (the whole session: a "//" header and the network as V text) and
// visualisation-parameter files (one data set's settings), their writers and their readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/om/om.h"

// Error codes left in "err_no" / "error_code" (the error display turns them into messages).
enum : int {
    KTERR_CANT_OPEN = -1,
    KTERR_READ_ERROR = -2,
    KTERR_WRITE_ERROR = -3,
    KTERR_NO_HEADER_MATCH = -13,
    KTERR_NO_VERSION_MATCH = -14,
    KTERR_UNKNOWN_ERROR = -22,
    KTERR_NO_DATE = -23,
    KTERR_NO_DATA_NAMES = -24,
    KTERR_NO_METHODS = -25,
    KTERR_NO_ACTIVES = -26,
};

// ---- saving ----

// Update method of the save object: writes the file named by "filename" (a new file beside the
// old one, which takes its place only when whole). → 1 after an attempt (outcome in "err_no" or
// "done"/"saved"), 0 without "filename", -22 when the application object does not exist.
int KTsave_appl_update(OMobj_id obj, int mask, int seq);
// The application file of the session the save object sees, as text → 0, or -22 when the
// application object does not exist, -3 when a part of it cannot be written. With journal_as,
// a recorded journal notes the save to that file.
int KTappl_file_text(OMobj_id obj, std::string& text, const std::string* journal_as = nullptr);
// The DataNames line / the Methods and Actives lines of the save object's header, appended to
// out. → 0; KTappl_write_methods → -22 when the application object does not exist.
int KTappl_write_datanames(std::string& out, OMobj_id obj);
int KTappl_write_methods(std::string& out, OMobj_id obj);
// The method-module names an Actives line may carry, in their search order.
const std::vector<const char*>& KTactive_method_names();

// ---- the session as saved ----

// The session as far as the user's work goes: the data sets loaded and their groups of method
// modules (which methods are on, what is set in them) as an application file holds them, seen
// from the save object (its "list"); empty when there is none.
std::string KTappl_session_text(OMobj_id save_obj);
// The session as it stands is the one just saved or loaded: it counts as changed again once
// its text differs.
void KTappl_mark_session_clean(OMobj_id save_obj);
// The session's text differs from the one last saved or loaded (true when none was).
bool KTappl_session_changed(OMobj_id save_obj);
// The method run when an application file has been loaded ("load_done" of the load object
// changed): the session counts as the file's → 1.
int KTappl_session_loaded(OMobj_id obj, int mask, int seq);

// ---- loading ----

// What the header of an application file says.
struct KTappl_header {
    float version = 0;
    std::vector<std::string> names;  // DataNames
    long bits = -1;                  // BitField (-1 when the line is missing)
    std::vector<std::string> codes;  // Methods: type codes as decimal text
    std::vector<std::string> actives;
    int renames = 0;  // old module names replaced in the Actives line
    std::string problem;  // why the header was refused, where its code says too little
};

// Reads the header at the start of text → 0, or the error code of the first line that does
// not read (never past the end of the text; counts and tokens are bounded).
int KTappl_read_header(std::string_view text, KTappl_header& header);
// The text with every whole token equal to an old module name replaced by its new name, blanks,
// strings and lines kept as they are; *count grows by the number of replacements.
std::string KTappl_rename_old_modules(std::string_view text, int* count);
// The data class of a type code merged into a running class (-1: none yet or a conflict).
int KTmerge_old_type(const char* code, int running);

// Update method of the load object. → 1 after a successful load, 0 otherwise (code in
// "err_no") and without "filename".
int KTload_appl_update(OMobj_id obj, int mask, int seq);
// Writes "actives" and "nactives" of the load object.
void KTappl_set_actives(OMobj_id obj, const std::vector<std::string>& names);
// Recreates the method modules of every data set of the load object's lists → 0, or -22 when
// "ktconfig" has no entries.
int KTappl_rebuild_methods(OMobj_id obj, long bits, const std::vector<std::string>& actives);
// Template adjustments around the reading of old files.
void KTset_old_downsize(int on);
void KTlink_viewer_geometry(int on);

// ---- visualisation-parameter files ----

int KTParamVfileInstFunc(OMobj_id obj, int mask, int seq);
int KTParamVfileDeinstFunc(OMobj_id obj, int mask, int seq);
int KTParamVfileSaveUpdateFunc(OMobj_id obj, int mask, int seq);
int KTParamVfileLoadUpdateFunc(OMobj_id obj, int mask, int seq);

struct KTvizparam_header {
    int recognised = 0;
    std::string date;
    std::vector<std::string> names;
    long bits = 0;
    int first_code = -1;
    int active_count = 0;
    std::vector<std::string> active_names;
    std::string comment;
};
// Reads the header lines of a visualisation-parameter file → 1.
int KTParamV_read_header(std::string_view text, KTvizparam_header& header);
// Appends add to text → 1.
int KTappend_text(std::string& text, std::string_view add);

// The path of a visualisation-parameter file in the user's temporary folder, or empty when the
// name is empty or would lead out of that folder (absolute, "..").
std::string KTvizparam_path(const std::string& name);
// The folder those files live in (made when missing; empty, reported, when there is none): the
// one the file chooser of the menus opens on.
std::string KTvizparam_folder();
// A file chosen in that chooser → its name as the save and load take it (its path inside the
// folder), or empty when it lies elsewhere.
std::string KTvizparam_name_of(const std::string& chosen);

// Shared by both kinds of file.
namespace kt_appl {
// Leaves code in the object's sub-object `slot` and hands it to the error display ("error",
// found outward from obj); without a display the failure is reported as one line that names
// the file.
void fail(OMobj_id obj, const char* slot, int code, const std::string& file, const char* what);
// The date line's text: date, a blank and time.
std::string date_time();
// Progress of a file's save or load, without a label.
void progress(int percent);
// A method module is on when its "do" is 1; one without "do" counts as on.
bool switched_on(OMobj_id module);
// The resampling modules inside which method modules may stand.
bool is_resampler(std::string_view name);
extern const char* const kResamplers[4];
// A whole file (a regular file only) → 0, or KTERR_CANT_OPEN / KTERR_READ_ERROR with the
// reason in why.
int read_file(const std::string& name, std::string& text, std::string& why);
}  // namespace kt_appl
