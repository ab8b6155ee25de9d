// The save dialog object, its command and count blocks, the run of its window, and the saving of
// the viewer's view from the File menu.
#include "src/app/save_dialog.h"

#include <QWidget>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/file/file.h"
#include "platform/file/image.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/language.h"
#include "platform/os/named_lock.h"
#include "platform/os/shared_memory.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_view.h"
#include "src/image/image_module.h"
#include "src/journal/journal.h"
#include "src/readers/kt_db.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_save_dialog.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

namespace {

namespace fs = std::filesystem;
using kt::om::Params;
using kt_savedlg::RunResult;

constexpr const char* kSaveRoutine = "KTsaveDialog";
// The count block holds text, not a binary int: ten decimal digits and zero bytes up to 20. A
// count of 3 is stored as "0000000003" followed by ten zero bytes.
constexpr size_t kCountSize = 20;
// Two processes never share this process's blocks; the lock only orders this process's own
// objects against a stale holder, so a short wait is plenty.
constexpr int kLockWaitMs = 5000;

// Expands platform variables in a folder, path or locale text. When the mapping fails the text
// comes back unchanged, so callers go on with what the user typed; they still have to check for an
// empty result.
std::string sd_expand(const std::string& text) {
    if (text.empty()) return text;
    std::vector<char> out(4096);
    if (!FILEmap_variables(text.c_str(), out.data(), out.size())) return text;
    return std::string(out.data());
}

// Blocks of this process's names that exist before its first save dialog object were left by
// an earlier process with the same id: they are not ours to count on.
void sd_clear_stale_blocks() {
    // The flag makes the removal happen once per process. Run again for a second object, it would
    // delete the count that the first one had just written. The caller holds the count lock and
    // must call this before it creates the count block.
    static bool cleared = false;
    if (cleared) return;
    cleared = true;
    kt::os::SharedMemory::remove(KTsaveDialogBlockName(kKTsaveDialogRefCount));
    kt::os::SharedMemory::remove(KTsaveDialogBlockName(kKTsaveDialogCommand));
}

// Reads the stored number, or -1 when the block has no leading number or one outside 0 to
// 999999999. The upper limit keeps was + 1 within an int and within the ten digits written by
// sd_write_count. The base is fixed at 10, so the leading zeros do not turn the text into octal.
int sd_read_count(const void* data) {
    // One byte more than the block, left at zero, so strtol finds an end even when all 20 bytes of
    // the block are filled.
    char text[kCountSize + 1] = {};
    std::memcpy(text, data, kCountSize);
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end == text || n < 0 || n > 999999999 ? -1 : static_cast<int>(n);
}

// Overwrites the whole block, including the zero bytes after the digits, so nothing of an earlier
// content is left behind for sd_read_count. The caller holds the count lock, since reading,
// changing and writing the number are separate steps.
void sd_write_count(void* data, int count) {
    char text[kCountSize] = {};
    std::snprintf(text, sizeof text, "%010d", count);
    std::memcpy(data, text, kCountSize);
}

void sd_box(const char* text) {
    kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova", text);
}

// The writers of the catalogue, and its name for the reports.
std::vector<kt_savedlg::WriterEntry> sd_writers(bool frontEnd, std::string* catalogue) {
    // The environment variable replaces the catalogue name for ordinary dialogs; a front-end
    // dialog uses writer_fe.db whatever the variable says. A variable set to an empty text counts
    // as unset.
    const char* env = std::getenv("KT_WRITER_DB_FILE");
    *catalogue = frontEnd ? "writer_fe.db" : (env && *env ? env : "writer.db");
    std::vector<kt_savedlg::WriterEntry> out;
    KTdb_free_list();
    // When the read gives zero or a negative number the loop does not run and the result is an
    // empty list, which composeBlock then receives like any other.
    const int n = KTdb_read_file(catalogue->c_str(), KT_WRITER_DB_HEADER, KT_DB_VERSION);
    for (int i = 0; i < n; ++i) {
        const char* t[6] = {};
        // An entry must have exactly six fields to be offered. Fields 0 and 5 are not used here,
        // but an entry without them is still skipped.
        if (KTdb_get_entry(t, i) != 6) continue;
        kt_savedlg::WriterEntry w;
        // The fields are copied into strings, with null becoming "", so that the entries stay
        // usable after the list is freed below.
        w.dataType = t[1] ? t[1] : "";
        w.suffix = t[2] ? t[2] : "";
        w.quality = kt_savedlg::hasQualityWord(t[3] ? t[3] : "");
        w.comment = t[4] ? t[4] : "";
        out.push_back(std::move(w));
    }
    KTdb_free_list();
    return out;
}

// Takes the count lock or reports the failure. What a failure means is left to the caller: making
// an object fails with 0, deleting one still returns 1, and opening a dialog counts as cancelled.
bool sd_lock(kt::os::NamedLock& lock) {
    if (lock.lock(kLockWaitMs) == kt::os::LockStatus::Ok) return true;
    ERRverror(kSaveRoutine, ERR_ERROR, "the save dialog's count is locked by another holder");
    return false;
}

}  // namespace

// ---- the object's methods ----

// The objects are counted from their making; the command block, which takes room that a run
// under a small file-size limit may not have, is made only when a dialog opens.
int KTUIsaveDialogInstance(OMobj_id, int, int) {
    kt::os::NamedLock lock(KTsaveDialogBlockName(kKTsaveDialogRefCount));
    if (!sd_lock(lock)) return 0;
    // This has to come before the create call below. Otherwise the first object would join a
    // leftover block and add itself to a count that no object of this process stands for.
    sd_clear_stale_blocks();
    kt::os::SharedMemory count =
        kt::os::SharedMemory::create(KTsaveDialogBlockName(kKTsaveDialogRefCount), kCountSize);
    if (!count.valid()) {
        sd_box(kt_savedlg::text(kt_savedlg::Text::NoBlock, false));
        return 0;
    }
    if (!count.map()) {
        sd_box(kt_savedlg::text(kt_savedlg::Text::NoBlockView, false));
        return 0;
    }
    // A new block starts at 1. An existing one goes up by one, so 2 becomes 3, and one whose text
    // cannot be read as a count starts again at 1.
    int n = 1;
    if (!count.created()) {
        const int was = sd_read_count(count.data());
        n = was < 0 ? 1 : was + 1;
    }
    sd_write_count(count.data(), n);
    return 1;
}

namespace {

// The command block as the dialog about to open needs it: its language and the writers of its
// catalogue → false when the block cannot be made (the shared memory has said why).
bool sd_make_block(OMobj_id obj) {
    // The command block is filled under the count's lock, the same one KTUIsaveDialogDelete holds
    // when it removes both blocks, so the two cannot overlap.
    kt::os::NamedLock lock(KTsaveDialogBlockName(kKTsaveDialogRefCount));
    if (!sd_lock(lock)) return false;
    kt::os::SharedMemory block =
        kt::os::SharedMemory::create(KTsaveDialogBlockName(kKTsaveDialogCommand), kt_savedlg::kBlockSize);
    if (!block.valid()) return false;
    if (!block.map()) {
        ERRverror(kSaveRoutine, ERR_ERROR, "%s", kt_savedlg::text(kt_savedlg::Text::NoBlockView, false));
        return false;
    }
    const Params p(obj);
    // "C" stands in for a missing locale here; a locale that is present but empty, or expands to
    // nothing, is turned into "C" at the composeBlock call.
    const std::string locale = sd_expand(p.get_string("locale").value_or("C"));
    std::string catalogue;
    const std::vector<kt_savedlg::WriterEntry> writers =
        sd_writers(p.get("FE_IMGsave_flag", 0) != 0, &catalogue);
    // The block is composed in private memory and copied in one piece at the end, so the shared
    // one does not pass through half-composed contents while the warnings are being issued.
    std::vector<char> local(kt_savedlg::kBlockSize);
    kt_savedlg::BlockNotes notes;
    kt_savedlg::composeBlock(local.data(), locale.empty() ? "C" : locale, writers, &notes);
    // Writers that do not fit are left out with a warning and the dialog still opens. The two
    // notes are separate: one counts writers beyond the group limit, the other those whose type or
    // suffix is too long for its field.
    if (notes.dropped)
        ERRverror(kSaveRoutine, ERR_WARNING,
                  "%s: the save dialog offers the first %d writers; %d more are left out",
                  catalogue.c_str(), kt_savedlg::kMaxWriterGroups, notes.dropped);
    if (notes.tooLong)
        ERRverror(kSaveRoutine, ERR_WARNING,
                  "%s: %d writers whose type or suffix is longer than %d bytes are left out",
                  catalogue.c_str(), notes.tooLong, static_cast<int>(kt_savedlg::kFieldSize - 1));
    std::memcpy(block.data(), local.data(), kt_savedlg::kBlockSize);
    return true;
}

}  // namespace

// Counts one object less and removes both blocks with the last one. It returns 1 on every path, so
// trouble with the shared memory does not make the deletion itself fail.
int KTUIsaveDialogDelete(OMobj_id, int, int) {
    kt::os::NamedLock lock(KTsaveDialogBlockName(kKTsaveDialogRefCount));
    if (!sd_lock(lock)) return 1;
    const std::string name = KTsaveDialogBlockName(kKTsaveDialogRefCount);
    kt::os::SharedMemory count = kt::os::SharedMemory::create(name, kCountSize);
    if (!count.valid()) return 1;
    // The create call also serves to open the block. If it had to make one, nothing was being
    // counted, and the new empty block is removed again so that it is not left behind.
    if (count.created()) {  // there was none: nothing counted
        count.close();
        kt::os::SharedMemory::remove(name);
        return 1;
    }
    if (!count.map()) return 1;
    const int n = sd_read_count(count.data());
    // With 3 objects the count becomes 2 and the blocks stay. A count of 1 or 0, or one that
    // cannot be read (-1), goes on to the removal below.
    if (n >= 2) {
        sd_write_count(count.data(), n - 1);
        return 1;
    }
    // The handle is closed before its name is removed, as in the branch above for a block that was
    // not there.
    count.close();
    kt::os::SharedMemory::remove(name);
    kt::os::SharedMemory::remove(KTsaveDialogBlockName(kKTsaveDialogCommand));
    return 1;
}

// Runs the dialog while "visible" is set, puts the answer into the object's values and clears
// "visible" again. The caller can therefore read "ok" as soon as this returns.
int KTUIsaveDialogUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<int> visible = p.get<int>("visible");
    if (!visible || *visible == 0) return 1;

    KTsaveDialogRequest r;
    r.title = p.get_string("title").value_or("");
    r.fileName = p.get_string("filename").value_or("");
    r.folder = p.get_string("current_directory").value_or("");
    r.confirm = p.get("confirm", 1) != 0;
    r.cameraType = p.get("camera_type", 2);
    r.selected = p.get("selectedItem", 0);
    r.image.renderer = p.get("renderer", 0);
    r.sizeActive = p.get("size_active", 1) != 0;
    r.frontEnd = p.get("FE_IMGsave_flag", 0) != 0;
    // These three are handles on the object's option groups. They are used twice: the image group
    // fills the request, and after acceptance the group of the chosen type takes the new options.
    const Params img(p.find("image_options"));
    const Params vps(p.find("vps_options"));
    const Params vrml(p.find("vrml_options"));
    r.image.size = img.get("size", 0);
    r.image.width = img.get("width", 0);
    r.image.height = img.get("height", 0);
    UIwindow* parent = UIgetParentCxxHandle(obj);
    r.parent = parent ? parent->widget() : nullptr;

    RunResult result;
    // The result starts as an image save with the values handed in, so that fields the run does
    // not fill have a defined content.
    result.outType = 1;
    result.image = r.image;
    std::string folder;
    // The command block must be ready before the run, which reads the writers from it. If it
    // cannot be made, the run is skipped and the object sees a cancelled dialog.
    const bool ok = sd_make_block(obj) && KTUIsaveDialogRun(r, &result, &folder) == 1;
    if (ok) {
        // The user's answer: a journal records it, and a played-back session saves the same
        // file without asking.
        const GMODjournal_choice answer;
        // The answer is set in three groups: the file and options first, then "out_type", and "ok"
        // last. Whoever reacts to "ok" thus finds the other values already in place.
        OMbegin_op();
        p.set("current_directory", folder);
        p.set("filename", result.path);
        p.set("selectedItem", result.selected);
        // Just the options of the chosen type are stored; the other two groups keep what they
        // held, so an earlier PostScript setup survives an image save.
        if (result.outType == 2) {
            const kt_savedlg::VpsOptions& o = result.vps;
            vps.set("format", o.format);
            vps.set("orientation", o.orientation);
            vps.set("backMode", o.backMode);
            vps.set("size", o.size);
            // A measure of zero or less means none was given. The stored value is then cleared,
            // not set to 0, so that an old width such as 210 does not linger in the object.
            for (const auto& [name, v] : {std::pair{"widthMM", o.widthMM},
                                          std::pair{"heightMM", o.heightMM}}) {
                if (v > 0) {
                    vps.set(name, v);
                } else {
                    const OMobj_id id = vps.find(name);
                    if (!OMis_null_obj(id)) OMset_obj_val(id, OMnull_obj, 0);
                }
            }
            vps.set("colorSub", o.colorSub);
            vps.set("depthSort", o.depthSort);
            vps.set("colorTol", o.colorTol);
        } else if (result.outType == 3) {
            vrml.set("protocol", result.vrml.protocol);
            vrml.set("indent", result.vrml.indent);
        } else {
            const kt_savedlg::ImageOptions& o = result.image;
            img.set("size", o.size);
            img.set("quality", o.quality);
            img.set("width", o.width);
            img.set("height", o.height);
            img.set("renderer", o.renderer);
        }
        OMend_op();
        OMbegin_op();
        p.set("out_type", result.outType);
        OMend_op();
        OMbegin_op();
        p.set("ok", 1);
        OMend_op();
    } else {
        p.set("cancel", 1);
    }
    // Cleared after acceptance and cancelling alike. While it stayed set, another call of this
    // method would ask again.
    p.set("visible", 0);
    return 1;
}

// ---- the run ----

namespace {

// Without windows: the dialog as it opens, accepted for KT_DIALOG_ANSWER "ok" or "yes".
int sd_run_without_windows(const KTsaveDialogRequest& r, const std::string& start,
                           RunResult* result, std::string* chosenFolder) {
    const char* word = std::getenv("KT_DIALOG_ANSWER");
    // The comparison ignores case, so "OK" and "Yes" accept too. An unset variable or any other
    // word cancels, and the line printed below shows which word was used.
    const bool yes = word && (::strcasecmp(word, "ok") == 0 || ::strcasecmp(word, "yes") == 0);
    const std::string caption = r.title.empty() ? "Save as" : r.title;
    ERRprint(2, "dialog: %s [%s]\n", caption.c_str(), word && *word ? word : "cancel");
    if (!yes) return 0;

    // Opens the block that sd_make_block filled just before; it is not created here, so a run
    // without that step ends in the error below.
    kt::os::SharedMemory shm = kt::os::SharedMemory::open(
        KTsaveDialogBlockName(kKTsaveDialogCommand), kt_savedlg::kBlockSize);
    if (!shm.valid() || !shm.map()) {
        ERRverror(kSaveRoutine, ERR_ERROR, "%s", kt_savedlg::text(kt_savedlg::Text::NoBlock, false));
        return 0;
    }
    // A private copy is taken so that the shared block can be closed before the list of types is
    // built from it.
    std::vector<char> block(static_cast<const char*>(shm.data()),
                            static_cast<const char*>(shm.data()) + kt_savedlg::kBlockSize);
    shm.close();
    const bool japanese = kt_savedlg::blockIsJapanese(block.data());
    const auto types = kt_savedlg::buildTypeList(kt_savedlg::blockTexts(block.data()), r.frontEnd,
                                                 r.cameraType);
    kt_savedlg::ResultTexts texts;
    std::string why;
    // Works out the result that pressing OK at once would give: the selected type, the file name
    // in the start folder and the image values of the request. A refusal comes with its reason in
    // why and counts as cancelled.
    if (!kt_savedlg::standingResult(types, r.selected, r.fileName, start, r.image, r.sizeActive,
                                    japanese, &texts, &why)) {
        ERRverror(kSaveRoutine, ERR_ERROR, "%s", why.c_str());
        return 0;
    }
    std::error_code ec;
    // With confirmation on, an existing file needs a yes to this second question, so accepting the
    // dialog alone does not replace it.
    if (r.confirm && fs::exists(texts.path, ec)) {
        const std::string q = texts.path + " already exists.\nDo you want to replace it?";
        if (kt::os::ask(kt::os::DialogButtons::YesNo, "Keltrova", q) != kt::os::DialogAnswer::Yes)
            return 0;
    }
    kt_savedlg::convertResult(texts, result);
    *chosenFolder = fs::path(texts.path).parent_path().string();
    return 1;
}

}  // namespace

int KTUIsaveDialogRun(const KTsaveDialogRequest& r, RunResult* result, std::string* chosenFolder) {
    // The dialog starts in the folder asked for; the process's current folder stays as it is.
    std::string start = sd_expand(r.folder);
    std::error_code ec;
    // An empty folder, or one that is not an existing directory, gives way to the process's
    // current folder. The calls take an error code, so an unreadable folder leads to this fallback
    // and not to an exception.
    if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec).string();
    if (!UIwindows_available()) return sd_run_without_windows(r, start, result, chosenFolder);

    // The dialog is owned by the top-level window around the parent widget, or by none when the
    // request names no parent.
    QWidget* owner = r.parent ? r.parent->window() : nullptr;
    CKTsaveDialog dialog(r.title, r.fileName, r.selected, r.cameraType, r.confirm, owner, r.frontEnd);
    dialog.setStartFolder(start);
    dialog.setImageValues(r.image.size, r.image.width, r.image.height, r.image.renderer,
                          r.sizeActive);
    // Nothing is written to the result or the folder unless the dialog was accepted, so a
    // cancelled run leaves the caller's values as they were.
    if (UIrunDialog(dialog) != QDialog::Accepted) return 0;
    kt_savedlg::convertResult(dialog.results(), result);
    *chosenFolder = dialog.chosenFolder();
    return 1;
}

// ---- registration ----

namespace {

// The names under which the object system finds the methods. KTsave_view_write must keep its
// spelling here, because the text from KTsave_dialog_menu_object refers to it by this name.
const OMnamed_func kSaveDialogMethods[] = {
    {OMgeneric(KTsave_view_write), "KTsave_view_write"},
    {OMgeneric(KTUIsaveDialogInstance), "KTUIsaveDialogInstance"},
    {OMgeneric(KTUIsaveDialogDelete), "KTUIsaveDialogDelete"},
    {OMgeneric(KTUIsaveDialogUpdate), "KTUIsaveDialogUpdate"},
};

}  // namespace

int KTsave_dialog_register() {
    return OMadd_named_funcs_family(kSaveDialogMethods,
                                    static_cast<int>(std::size(kSaveDialogMethods)), OM_FUNC_METHOD);
}

// Camera type 3 is what makes the dialog offer VRML as well. The locale follows the language of
// the session at the time the text is made.
std::string KTsave_dialog_menu_object() {
    const bool ja = kt::os::language() == kt::os::Language::Japanese;
    // "write_view" 1 writes the viewer's view as the dialog's values say, without asking: what a
    // journal of the menu's save plays back.
    return std::string("Keltrova.KTUIsaveDialog SaveDialog { camera_type = 3; locale = \"") +
           (ja ? "ja_JP" : "C") +
           "\"; int write_view = 0; omethod+notify_val+nosave write(.write_view) = "
           "\"KTsave_view_write\"; };\n";
}

// ---- writing the view ----

namespace {

constexpr const char* kSaveView = "Save view";

// The value at a path below obj ("Window.width"), or fallback when it is not there.
int sd_int(OMobj_id obj, const char* path, int fallback) {
    // A missing path is an ordinary case here, answered with the fallback, so the lookup's error
    // messages are held back.
    ErrSquash quiet;
    const OMobj_id id = OMfind_str_subobj(obj, path, 0);
    int v = 0;
    return !OMis_null_obj(id) && OMget_int_val(id, &v) == 1 ? v : fallback;
}

// A save under way: the temporary view that draws the viewer's scene once for the file (its
// camera, background and lights are the viewer's own, so the file shows what the user sees), made in
// the menu's method and drawn once its instancing has run, when the notifications have settled.
struct SdJob {
    // The temporary objects are made below this object, and sd_finish and sd_remove_parts look for
    // them there by name.
    OMobj_id viewer = OMnull_obj;
    RunResult choice;
    std::string path;
    std::string ext;
    int code = 0;  // image type code, 0 for the runtime's own PNG, BMP and PPM
    std::string tag;  // of the temporary objects' names
};
// Saves asked for in one event (several menu items in one text) each have their own parts.
std::vector<std::unique_ptr<SdJob>>& sd_jobs() {
    // A job waits here from sd_draw_once until sd_finish takes it out, since the drawing happens
    // after the menu's method has returned.
    static std::vector<std::unique_ptr<SdJob>> jobs;
    return jobs;
}

// With tag "3" the view is "__kt_save_view3". Making and removing both build the names here, so
// they cannot drift apart.
std::string sd_part(const SdJob& job, const char* part) {
    return std::string("__kt_save_") + part + job.tag;
}

// Parts that do not exist are passed over, so this also clears up after a text that was parsed
// only in part. The view goes first because it refers to the handle and the output.
void sd_remove_parts(const SdJob& job) {
    for (const char* part : {"view", "handle", "output"}) {
        const OMobj_id id = OMfind_str_subobj(job.viewer, sd_part(job, part).c_str(), 0);
        if (!OMis_null_obj(id)) OMuser_destroy_obj(id);
    }
}

// Called once the temporary view has settled. It finds the job by comparing view ids, draws,
// writes or checks the file, and removes the temporary objects whether or not that worked.
int sd_finish(OMobj_id view_id) {
    std::unique_ptr<SdJob> job;
    auto& jobs = sd_jobs();
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (OMfind_str_subobj((*it)->viewer, sd_part(**it, "view").c_str(), 0) == view_id) {
            // The job leaves the list before anything is drawn, so a further call for the same
            // view finds no job and returns 1 without writing again.
            job = std::move(*it);
            jobs.erase(it);
            break;
        }
    }
    if (!job) return 1;
    GDview* view = GDlocal<GDview>(view_id);
    const std::string& path = job->path;
    bool ok = false;
    if (!view) {
        ERRverror(kSaveView, ERR_ERROR, "cannot save \"%s\": the view could not be drawn",
                  path.c_str());
    } else if (job->choice.outType == 1) {
        GDview_render(view);
        // The pixels start as null, so the free call below is harmless when no image was
        // delivered.
        GDimage img{nullptr, 0, 0};
        if (GDview_get_image(view, &img) > 0 && img.pixels && img.width > 0 && img.height > 0) {
            const int dims[2] = {img.width, img.height};
            // Code 0 goes to the runtime's own writer, which is told the format by the extension;
            // any other code goes to the image module, which also takes the quality.
            ok = job->code == 0
                     ? UTILwrite_image_as(dims, img.pixels, path.c_str(), 0, job->ext.c_str()) == 1
                     : DVwrite_image_pixels(path.c_str(), job->code, img.width, img.height,
                                            img.pixels, job->choice.image.quality) == 1;
        } else {
            ERRverror(kSaveView, ERR_ERROR, "cannot save \"%s\": the view could not be drawn",
                      path.c_str());
        }
        std::free(img.pixels);
    } else {
        std::error_code ec;
        const bool existed = fs::exists(path, ec);
        // For PostScript and VRML the drawing itself writes the file, so success is judged from
        // the file afterwards. It must exist and not be empty, and if it was there before, its
        // write time must have changed; an old file left untouched counts as not written.
        const auto before = existed ? fs::last_write_time(path, ec) : fs::file_time_type{};
        GDview_render(view);
        ok = fs::exists(path, ec) && fs::file_size(path, ec) > 0 &&
             (!existed || fs::last_write_time(path, ec) != before);
        if (!ok) ERRverror(kSaveView, ERR_ERROR, "\"%s\" was not written", path.c_str());
    }
    sd_remove_parts(*job);
    return ok ? 1 : 0;
}

// `output` is the V text of the output object, "%s" standing for its name.
bool sd_draw_once(OMobj_id viewer, int renderer, int width, int height, const std::string& output,
                  std::unique_ptr<SdJob> job) {
    static int made = 0;
    // The number goes up with each save, so that two saves waiting at the same time have different
    // object names below the same viewer.
    job->tag = std::to_string(++made);
    const std::string out_name = sd_part(*job, "output"), handle = sd_part(*job, "handle"),
                      view = sd_part(*job, "view");
    std::string text;
    if (!output.empty()) {
        // The first "%s" is replaced, and it stands before the file name in both output texts. A
        // path that itself contains "%s" is therefore left alone.
        const size_t at = output.find("%s");
        text = output.substr(0, at) + out_name + output.substr(at + 2);
    }
    text += "GDM.DefaultHandle " + handle + " { width = " + std::to_string(width) +
            "; height = " + std::to_string(height) + "; };\n";
    // The view refers to the viewer's background, aspect, lights and camera instead of copying
    // them. Its size comes from the handle made above, which is why a file can have other
    // dimensions than the window.
    text += "DefaultView " + view + " { handle => <-." + handle + "; renderer = " +
            std::to_string(renderer) + "; back_col => <-.View.back_col; aspect => <-.View.aspect; "
            "light_info => <-.View.light_info; cameras => {<-.Camera};";
    if (!output.empty()) text += " output => <-." + out_name + ";";
    text += " };\n";
    OMpush_ctx(viewer, 4, 0, 0);
    const bool parsed = OMparse_buffer(viewer, text.c_str(), 0) == 1;
    OMpop_ctx(viewer);
    const OMobj_id view_id = OMfind_str_subobj(viewer, view.c_str(), 0);
    job->viewer = viewer;
    // Parsing can fail after some of the objects were made. The job's viewer is set just above
    // because the removal needs it to find them.
    if (!parsed || OMis_null_obj(view_id)) {
        sd_remove_parts(*job);
        return false;
    }
    // The job must be in the list before the call is arranged, since sd_finish identifies it
    // there. A return of true means that the drawing is arranged, not that the file exists.
    sd_jobs().push_back(std::move(job));
    return OMrun_when_settled(view_id, sd_finish) == 1;
}

// "plots/A.PNG" gives "png", and a name without an extension gives "". The cast to unsigned char
// is needed because tolower is undefined for negative values, which bytes above 127 can be.
std::string sd_lower_extension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Six significant digits without trailing zeros, so 210.0 becomes "210" and 0.1 stays "0.1" in the
// V text.
std::string sd_real(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

// Checks the choice, turns it into sizes and an output text, and hands the drawing to
// sd_draw_once. The file is written later, in sd_finish, which reports problems that arise there.
int KTsave_view(OMobj_id viewer, const RunResult& c) {
    if (OMis_null_obj(viewer) || OMis_null_obj(OMfind_str_subobj(viewer, "View", 0))) {
        ERRverror(kSaveView, ERR_ERROR, "there is no view to save as \"%s\"", c.path.c_str());
        return 0;
    }
    const std::string path = sd_expand(c.path);
    int width = sd_int(viewer, "Window.width", 0);
    int height = sd_int(viewer, "Window.height", 0);
    if (width < 1 || height < 1) {
        width = sd_int(viewer, "viewer_params.width", 600);
        height = sd_int(viewer, "viewer_params.height", 450);
    }
    const int renderer = sd_int(viewer, "renderer", 0) == 1 ? 1 : 0;
    // The path goes into V text for PostScript and VRML, so it must be quoted as a V string; image
    // files are written with the plain path.
    const std::string quoted = OMquote_string(path.c_str());
    std::error_code ec;
    if (c.outType == 1) {
        // Size choice 1 takes the width and height of the options; any other choice keeps the
        // window's size found above. The range is checked just for the given numbers, so 16384 x 1
        // passes and 16385 x 1 is refused.
        if (c.image.size == 1) {
            if (c.image.width < 1 || c.image.height < 1 || c.image.width > 16384 ||
                c.image.height > 16384) {
                ERRverror(kSaveView, ERR_ERROR,
                          "cannot save \"%s\": a picture of %d x %d pixels (1 to 16384 each way)",
                          path.c_str(), c.image.width, c.image.height);
                return 0;
            }
            width = c.image.width;
            height = c.image.height;
        }
        const std::string ext = sd_lower_extension(path);
        const int code = DVimage_code_of_suffix(ext.c_str());
        // These three extensions go to the runtime's writer even when the image module has a code
        // for them, since the job's code is then set to 0.
        const bool runtime_format = ext == "png" || ext == "bmp" || ext == "ppm";
        if (!runtime_format && code == 0) {
            ERRverror(kSaveView, ERR_ERROR, "cannot save \"%s\": no image writer for \".%s\" files",
                      path.c_str(), ext.c_str());
            return 0;
        }
        auto job = std::make_unique<SdJob>();
        job->viewer = viewer;
        job->choice = c;
        job->path = path;
        job->ext = ext;
        job->code = runtime_format ? 0 : code;
        // Renderer 1 is used when either the options or the viewer ask for it. The empty output
        // text means the view gets no output object and its pixels are fetched instead.
        if (!sd_draw_once(viewer, c.image.renderer == 1 ? 1 : renderer, width, height, "",
                          std::move(job))) {
            ERRverror(kSaveView, ERR_ERROR, "cannot save \"%s\": the view could not be drawn",
                      path.c_str());
            return 0;
        }
        return 1;
    }
    std::string output;
    if (c.outType == 2) {
        const kt_savedlg::VpsOptions& o = c.vps;
        // The values may come from a journal or from the object directly, so they are forced into
        // range before they reach the V text: a backMode of 5 becomes 2, and a format other than 1
        // becomes 0.
        output = "GDM.DefaultPSOutput %s { file = " + quoted +
                 "; format = " + std::to_string(o.format == 1 ? 1 : 0) +
                 "; orientation = " + std::to_string(o.orientation == 1 ? 1 : 0) +
                 "; backMode = " + std::to_string(std::clamp(o.backMode, 0, 2)) +
                 "; size = " + std::to_string(std::clamp(o.size, 0, 4)) +
                 "; colorSub = " + std::to_string(std::clamp(o.colorSub, 0, 2)) +
                 "; colorTol = " + sd_real(o.colorTol > 0 ? o.colorTol : 0.1) + ";";
        // The measures in millimetres count just with size 0. With another size they are left out
        // even if the object still holds them, and a measure of zero is left out too.
        if (o.size == 0 && o.widthMM > 0) output += " widthMM = " + sd_real(o.widthMM) + ";";
        if (o.size == 0 && o.heightMM > 0) output += " heightMM = " + sd_real(o.heightMM) + ";";
        output += " };\n";
    } else if (c.outType == 3) {
        output = "GDM.DefaultVRMLOutput %s { file = " + quoted +
                 "; protocol = " + std::to_string(c.vrml.protocol == 1 ? 1 : 0) +
                 "; indent = " + std::to_string(c.vrml.indent == 1 ? 1 : 0) + "; };\n";
    } else {
        ERRverror(kSaveView, ERR_ERROR, "cannot save \"%s\": unknown output type %d", path.c_str(),
                  c.outType);
        return 0;
    }
    auto job = std::make_unique<SdJob>();
    job->viewer = viewer;
    job->choice = c;
    job->path = path;
    // The output type decides the renderer here, 5 for PostScript and 7 for VRML; the viewer's own
    // renderer setting does not enter into it.
    if (!sd_draw_once(viewer, c.outType == 2 ? 5 : 7, width, height, output, std::move(job))) {
        ERRverror(kSaveView, ERR_ERROR, "\"%s\" was not written", path.c_str());
        return 0;
    }
    return 1;
}

namespace {

// The size of the viewer's window; before it has one, the size the viewer was given.
void sd_view_size(OMobj_id viewer, int* width, int* height) {
    *width = sd_int(viewer, "Window.width", 0);
    *height = sd_int(viewer, "Window.height", 0);
    // Both numbers are replaced as soon as one is below 1, so 0 x 480 becomes the given size, or
    // 600 x 450 when there is none, and not a mixture of the two.
    if (*width < 1 || *height < 1) {
        *width = sd_int(viewer, "viewer_params.width", 600);
        *height = sd_int(viewer, "viewer_params.height", 450);
    }
}

// The choice the dialog object holds (the accepted dialog's, or a journal's).
RunResult sd_choice_of(const Params& d, int width, int height) {
    // Every value has a default, so an object that was never shown still gives a complete choice.
    // The image size falls back to the width and height passed in.
    const Params dimg(d.find("image_options"));
    const Params dvps(d.find("vps_options"));
    const Params dvrml(d.find("vrml_options"));
    RunResult c;
    c.path = d.get_string("filename").value_or("");
    c.outType = d.get("out_type", 1);
    c.image.size = dimg.get("size", 0);
    c.image.quality = dimg.get("quality", 75);
    c.image.width = dimg.get("width", width);
    c.image.height = dimg.get("height", height);
    c.image.renderer = dimg.get("renderer", 0);
    c.vps.format = dvps.get("format", 0);
    c.vps.orientation = dvps.get("orientation", 0);
    c.vps.backMode = dvps.get("backMode", 0);
    c.vps.size = dvps.get("size", 3);
    c.vps.widthMM = dvps.get("widthMM", 0.0);
    c.vps.heightMM = dvps.get("heightMM", 0.0);
    c.vps.colorSub = dvps.get("colorSub", 0);
    c.vps.depthSort = dvps.get("depthSort", 0);
    c.vps.colorTol = dvps.get("colorTol", 0.1);
    c.vrml.protocol = dvrml.get("protocol", 0);
    c.vrml.indent = dvrml.get("indent", 0);
    return c;
}

// After the user's answer (which the dialog records as it sets it), the journal records a write
// of the view: a played-back session writes the same file without asking. This run writes it
// itself.
void sd_record_write(const Params& d) {
    const GMODjournal_choice answer;
    const OMobj_id write = d.find("write_view");
    const std::string path = OMobj_path_text(write, OMinst_obj);
    // Without a "write_view" member or a path to it there is nothing a journal could set, and the
    // save goes on unrecorded.
    if (OMis_null_obj(write) || path.empty()) return;
    // The value is set to 1, which starts the write on playback, and then back to 0, so that a
    // later 1 is again a change.
    const std::string text = path + " = 1;\n" + path + " = 0;\n";
    OMset_obj_sprop(write, OM_prop_journal_string, text.c_str());
    // The property is taken off at once, so the text does not stay attached to the object.
    OMdel_obj_prop(write, OM_prop_journal_string);
}

}  // namespace

int KTsave_view_write(OMobj_id obj, int mask, int) {
    // The method is also told of the object's instancing; returning here keeps the making of the
    // object from writing a file.
    if (mask & OM_EVENT_INST) return 1;
    const Params d(obj);
    // Setting the value back to 0 also arrives here and must not write; just the value 1 does.
    if (d.get("write_view", 0) != 1) return 1;
    const OMobj_id viewer = OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0);
    int width = 0, height = 0;
    sd_view_size(viewer, &width, &height);
    const RunResult c = sd_choice_of(d, width, height);
    return KTsave_view(viewer, c);
}

void KTsave_view_from_menu(OMobj_id dialog, int kind) {
    const OMobj_id viewer = OMfind_str_subobj(OMinst_obj, "Keltrova.KTviewer", 0);
    if (OMis_null_obj(dialog)) return;
    if (OMis_null_obj(viewer)) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Keltrova",
                    "There is no view to save yet: open a data file first.");
        return;
    }
    // Remembered for the rest of the process: after an image saved as "a.TIF", the next image
    // dialog proposes a name ending in ".tif". PostScript and VRML saves do not change it.
    static std::string last_image_suffix = "png";
    const char* titles[] = {"Save image", "Save PostScript", "Save VRML"};
    const std::string suffix = kind == 2 ? "ps" : kind == 3 ? "wrl" : last_image_suffix;
    const Params d(dialog);
    // The proposed name keeps the last base name without its folder: "plots/run1.ps" leads to
    // "run1.wrl" for VRML. With no earlier name it is "keltrova".
    std::string base = fs::path(d.get_string("filename").value_or("")).stem().string();
    if (base.empty()) base = "keltrova";
    int width = 0, height = 0;
    sd_view_size(viewer, &width, &height);
    const Params dimg(d.find("image_options"));
    OMpush_ctx(dialog, 4, 0, 0);
    d.set("title", std::string(titles[std::clamp(kind, 1, 3) - 1]));
    d.set("filename", base + "." + suffix);
    d.set("renderer", sd_int(viewer, "renderer", 0) == 1 ? 1 : 0);
    // The window's current size is stored in the options, so the dialog opens with it and not with
    // the size of the previous save.
    dimg.set("width", width);
    dimg.set("height", height);
    // Both answers are cleared before the dialog is shown. Otherwise an "ok" left from the
    // previous save would pass the test below after the user had cancelled.
    d.set("ok", 0);
    d.set("cancel", 0);
    d.set("visible", 1);
    OMpop_ctx(dialog);
    // If setting "visible" has already run the method, "visible" is 0 again and this call returns
    // at once; otherwise the dialog is run here. Either way the answer is in the object by the
    // next line.
    KTUIsaveDialogUpdate(dialog, 0, 0);
    if (d.get("ok", 0) != 1) return;

    // The choice is read back from the object and not from the run, through the same function that
    // a played-back write uses, so both write from the same values.
    const RunResult c = sd_choice_of(d, width, height);
    sd_record_write(d);
    if (c.outType == 1) last_image_suffix = sd_lower_extension(c.path);
    KTsave_view(viewer, c);
}
