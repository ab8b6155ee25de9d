/*
 * Records the frames a view renders, plays them back and saves them, on behalf of three
 * object-manager modules: capture, replay and save. A module's update reads its members, drives
 * the view's flipbook through a record object and writes counts and positions back to the members.
 * The view's archive pointer is the state that capture and replay share: when set it is the disc
 * store behind the frames, when null the frames are held in memory. Wrapper classes own a record
 * or defer to the wrapper that does, and the registered functions at the end make, release and run
 * those wrappers. The capture and replay methods sync the record's ticker with its delay after an
 * update.
 */
#include "src/anim/geom_cap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/omx_entry.h"
#include "platform/om/params.h"
#include "src/anim/anim_wrapper.h"
#include "src/anim/geom_save.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"

// ---- the record ----

GeomCap::~GeomCap() {
    // The name comes from strdup, so it is released with free and not delete.
    std::free(archive_name);
}

// Takes ownership of `name`, which must come from malloc or strdup, or be null to leave no name.
// It must not be the pointer already held, since that one is freed first.
void GeomCap::setFileName(char* name) {
    std::free(archive_name);
    archive_name = name;
}

// Keeps the setting for stores made later and passes it on to the store the view has now, if there
// is one.
void GeomCap::setFullCache(int value, GDview* view) {
    full_cache = value;
    if (view && view->archive) static_cast<DiscFrameManager*>(view->archive)->blockMemory = value;
}

int GeomCap::getFrameCount(GDview* view) const {
    return GDview_get_nframes(view);
}

int GeomCap::getCurrentFrame(GDview* view) const {
    return GDview_get_cur_frame(view);
}

// Adds a frame to the view and, when it has a disc store, enters the frame there as well. The view
// captures first, so the store is told only of frames that were really added. Returns 0 when the
// view took no frame. `view` must not be null.
int GeomCap::captureFrame(GDview* view, int position, int force) {
    auto* store = static_cast<DiscFrameManager*>(view->archive);
    if (!GDview_capture_frame(view, position, force, store ? 0 : 1)) return 0;
    if (store) store->addCapturedFrame();
    return 1;
}

// The order matters: the frame is made current, the store then swaps, which it does without being
// given an index, and only then is the view replayed.
void GeomCap::showFrame(GDview* view, int index) {
    GDview_set_cur_frame(view, index);
    if (auto* store = static_cast<DiscFrameManager*>(view->archive)) store->swapFrame();
    GDview_flipbook_replay(view);
}

// Makes a store named after the record's file name but does not attach it: the caller owns it
// until it is put in the view's archive. Returns null when the disc cache cannot be created.
DiscFrameManager* GeomCap::newDiscStore(GDview* view) {
    auto* store = new DiscFrameManager(view);
    // An empty name is no name: the files then go to a folder of their own, never beside the
    // current folder under a bare ".cache" name.
    if (!store->createDiscCache(archive_name && *archive_name ? archive_name : nullptr)) {
        delete store;
        return nullptr;
    }
    store->blockMemory = full_cache;
    return store;
}

// Moves the view's frames to a disc store. A view that already has a store keeps it, so repeated
// calls change nothing there.
int GeomCap::enableDiscStore(GDview* view) {
    disc_mode = 1;
    if (view->archive) return 1;
    DiscFrameManager* store = newDiscStore(view);
    if (store) {
        // Frames captured so far are written out before their memory is released. If the writing
        // fails, the store is dropped and the frames are still in memory.
        if (store->writeCache()) {
            store->releaseMemory();
        } else {
            delete store;
            store = nullptr;
        }
    }
    view->archive = store;
    return store ? 1 : 0;
}

void GeomCap::releaseDiscStore(GDview* view) {
    if (auto* store = static_cast<DiscFrameManager*>(view->archive)) {
        // Every frame gets its geometry back before the files go.
        store->restoreAll();
        delete store;
    }
    // A null archive is what the rest of the code reads as frames held in memory.
    view->archive = nullptr;
}

// The mode is cleared as well, so that emptying the view later does not create a new store.
void GeomCap::disableDiscStore(GDview* view) {
    disc_mode = 0;
    releaseDiscStore(view);
}

// Swaps the store for a new one without giving frames their geometry back, so it fits only a view
// that holds none. If no new store can be made, the archive ends up null.
void GeomCap::resetDiscStore(GDview* view) {
    if (!disc_mode) return;
    delete static_cast<DiscFrameManager*>(view->archive);
    view->archive = newDiscStore(view);
}

// Acts only on the step from some frames to none: removing the last of 1 frame renews the store,
// while clearing a view that was already empty leaves it alone.
void GeomCap::replaceStoreWhenEmpty(GDview* view, int had_frames) {
    if (had_frames && GDview_get_nframes(view) == 0 && disc_mode) resetDiscStore(view);
}

void GeomCap::deleteFrame(GDview* view, int index) {
    // The count has to be taken before the deletion, because afterwards an emptied view looks the
    // same as one that never had frames.
    const int had = GDview_get_nframes(view);
    GDview_delete_frame(view, index);
    replaceStoreWhenEmpty(view, had);
}

void GeomCap::clearFrames(GDview* view) {
    const int had = GDview_get_nframes(view);
    GDview_clear_frames(view);
    replaceStoreWhenEmpty(view, had);
}

// Loads the named archive into the view. Returns 0 without a view or a file name, and -1 when a
// disc store is wanted, cannot be made and `require_store` is set. With `require_store` at 0 such
// a load goes ahead without a store. A return of 1 says that the loader was run, not what it
// found.
int GeomCap::loadAnimation(GDview* view, int require_store) {
    if (!view || !archive_name || !*archive_name) return 0;
    DiscFrameManager* store = nullptr;
    if (disc_mode) {
        // A fresh store takes what the archive holds; the loader gives it to the view in place
        // of the old one once the archive's cameras are reached.
        store = newDiscStore(view);
        if (!store && require_store) return -1;
    }
    if (store) GFAclear_disc_cache_loading();
    GFAload_animation(view, store, archive_name, full_cache);
    // The pointer is only tested here, not followed, since the view may have taken over the store
    // during the load.
    if (store) GFAset_disc_cache_loading();
    return 1;
}

// ---- the modules ----

namespace {

constexpr const char* kCapRoutine = "GeomCapture";
constexpr const char* kRepRoutine = "GeomReplay";

// The view the module's link leads to (null id when unset) and its record.
OMobj_id linked_view(const kt::om::Params& p, const char* link) {
    const OMobj_id v = p.object(link);
    // A link that resolves to its own element leads to no view, so it counts as unset.
    if (OMis_null_obj(v) || v.elem == p.find(link).elem) return OMnull_obj;
    return v;
}

GDview* view_record(OMobj_id id) {
    return OMis_null_obj(id) ? nullptr : GDlocal<GDview>(id);
}

// Returns a malloc'd copy for the caller to own, made to be handed to setFileName, or null when
// the member has no readable string.
char* string_of(const kt::om::Params& p, const char* name) {
    const std::optional<std::string> s = p.get_string(name);
    return s ? strdup(s->c_str()) : nullptr;
}

// Reports a request that cannot be carried out and, when `reset` names a member, puts `value`
// there so that the member no longer shows the refused setting. Returns 0 for the caller to pass
// on as its status.
int refuse(const kt::om::Params& p, const char* routine, const char* message, const char* reset,
           int value) {
    ERRverror(routine, ERR_ERROR, "%s", message);
    if (reset) p.set_watched(reset, value);
    return 0;
}

// Makes the newest frame the current one: 5 frames give a current frame of 4, and an empty view
// gives 0.
void show_counts(const kt::om::Params& p, GDview* view) {
    const int total = GDview_get_nframes(view);
    p.set_watched("CTotalFrames", total);
    p.set_watched("CCurrentFrame", total > 0 ? total - 1 : 0);
}

// Hands the playback timer the delay, the current frame, the frame count and which replay members
// changed. When the answer is nonzero, the callers skip their own handling of "CCurrentFrame".
int timer(const kt::om::Params& p, GeomCap* cap, int current, GDview* view, int seq) {
    return UpdatePlaybackTimer(p.id(), cap->delay, current, GDview_get_nframes(view),
                               p.changed("LPBDelay", seq), p.changed("LRunForward", seq),
                               p.changed("LRunBack", seq), p.changed("LTimerFrameVal", seq));
}

// The replay module's choice of store: 0 disc, 1 memory.
int apply_replay_mode(const kt::om::Params& p, GeomCap* cap, GDview* view) {
    switch (p.get<int>("CReplayMode", 1)) {
    case 0:
        // When the disc store cannot be made, the member goes back to 1 so that it shows memory,
        // where the frames still are.
        if (!cap->enableDiscStore(view)) {
            p.set_watched("CReplayMode", 1);
            return 0;
        }
        return 1;
    case 1: cap->disableDiscStore(view); return 1;
    default: return refuse(p, kRepRoutine, "Bad replay mode.", "CReplayMode", 1);
    }
}

}  // namespace

namespace {
// Serves the capture module's requests in a fixed order: a new view, mode, store, record, delete,
// clear, timer step, chosen frame and last the automatic capture. Most of these end the update, so
// of two requests arriving together only the earlier in this order is acted on; a change of store
// goes on to the next steps.
int cap_update(OMobj_id obj, GeomCap* cap, int seq) {
    const kt::om::Params p(obj);
    const OMobj_id view_id = linked_view(p, "CGDView");
    GDview* view = view_record(view_id);
    if (!view) {
        p.set_watched("CTotalFrames", 0);
        p.set_watched("CCurrentFrame", 0);
        cap->last_view = OMnull_obj;
        return 1;
    }
    // The first update with another view only copies that view's state into the members. Settings
    // left over from the previous view are thus not applied to the new one.
    if (!(view_id == cap->last_view)) {
        p.set_watched("CMode", view->flipbook_mode);
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        p.set_watched("CCurrentFrame", GDview_get_cur_frame(view));
        p.set_watched("CCaptureMode", view->archive ? 0 : 1);
        cap->last_view = view_id;
        return 1;
    }
    const int mode = p.get<int>("CMode", 0);
    if (p.changed("CMode", seq)) {
        // Playback needs frames. With some, the current one is shown; with none, the member goes
        // back to the mode the view is really in. Other modes are passed straight to the view.
        if (mode == 2 && p.get<int>("CTotalFrames", 0) != 0) {
            cap->showFrame(view, p.get<int>("CCurrentFrame", 0));
        } else if (mode == 2) {
            p.set_watched("CMode", view->flipbook_mode);
        } else {
            GDview_set_flipbook_mode(view, mode);
        }
        return 1;
    }
    // Read on every update that gets this far, not just on a change, and ahead of the store switch
    // below, because a new disc store takes its name from it.
    cap->setFileName(string_of(p, "CAnimOutFile"));
    if (p.changed("CCaptureMode", seq)) {
        switch (p.get<int>("CCaptureMode", 1)) {
        case 0:
            if (!cap->enableDiscStore(view)) p.set_watched("CCaptureMode", 1);
            break;
        case 1: cap->disableDiscStore(view); break;
        default: return refuse(p, kCapRoutine, "Bad capture mode.", "CCaptureMode", 1);
        }
    }
    if (p.changed("CRecord", seq)) {
        const int record = p.get<int>("CRecord", 0);
        // Only mode 1 accepts a recording. A request value of 0 skips this check and adds nothing.
        if (record && mode != 1)
            return refuse(p, kCapRoutine, "Mode is not set to capture.", "CMode", 0);
        // A request always adds a frame, changed scene or not.
        if (record) cap->captureFrame(view, GDview_get_nframes(view) - 1, 1);
        // Back to 0, so that the next request is again a change from 0 to 1.
        p.set_watched("CRecord", 0);
        show_counts(p, view);
        return 1;
    }
    if (p.changed("CDelete", seq)) {
        // The frame to delete is judged by the module's own members; after the deletion the count
        // is taken afresh from the view.
        const int del = p.get<int>("CDelete", 0);
        const int total = p.get<int>("CTotalFrames", 0);
        int current = p.get<int>("CCurrentFrame", 0);
        if (total == 0) return refuse(p, kCapRoutine, "No frame to delete.", "CDelete", 0);
        if (current >= total)
            return refuse(p, kCapRoutine, "Frame number greater than total number of frames.",
                          "CDelete", 0);
        if (del) cap->deleteFrame(view, current);
        const int now = GDview_get_nframes(view);
        p.set_watched("CTotalFrames", now);
        // Keeps the position inside the shorter sequence. Deleting frame 4 of 5 leaves 4 frames,
        // so the position drops to 3; deleting frame 2 keeps the position at 2, now the frame that
        // followed.
        if (current >= now) {
            current = now > 0 ? now - 1 : 0;
            p.set_watched("CCurrentFrame", current);
        }
        int shown_mode = mode;
        // Playback cannot go on without frames, so both the member and the view leave it.
        if (now == 0 && mode == 2) {
            p.set_watched("CMode", 0);
            GDview_set_flipbook_mode(view, 0);
            shown_mode = 0;
        }
        // In playback the view must be redrawn with the frame that took the deleted one's place.
        if (del && shown_mode == 2) cap->showFrame(view, current);
        p.set_watched("CDelete", 0);
        return 1;
    }
    // The total is read back from the view and not assumed to be 0, as a request value of 0 clears
    // nothing.
    if (p.changed("CClear", seq)) {
        if (p.get<int>("CClear", 0)) cap->clearFrames(view);
        p.set_watched("CClear", 0);
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        if (mode == 2) {
            p.set_watched("CMode", 0);
            GDview_set_flipbook_mode(view, 0);
        }
        return 1;
    }
    // Comes before the check of "CCurrentFrame", so that an update the timer has dealt with is not
    // handled a second time as a frame chosen by hand.
    if (timer(p, cap, p.get<int>("CCurrentFrame", 0), view, seq)) return 1;
    if (p.changed("CCurrentFrame", seq)) {
        // No member is reset here: the null name makes the last argument unused.
        if (mode != 2)
            return refuse(p, kCapRoutine, "Mode needs to be set to playback", nullptr, 0);
        const int current = p.get<int>("CCurrentFrame", 0);
        // A frame number outside the view's range is ignored without a report.
        if (current >= 0 && current < GDview_get_nframes(view)) cap->showFrame(view, current);
    }
    // From here on the work belongs to capture mode. In other modes the members must be left
    // alone, as show_counts would move the current frame to the last one.
    if (mode != 1) return 1;
    // A render of the view adds a frame when the scene changed; a plain repaint does not.
    if (OMchanged(view_id, seq) == 1) {
        // A trigger that cannot be read counts as 0, so the changed view is still offered for
        // capture; only the value 2 holds it back.
        int trigger = 0;
        if (OMget_name_int_val(view_id, OMstr_to_name("trigger"), &trigger) != 1) trigger = 0;
        // Unlike a record request, this passes 0 for `force`, leaving the view free to add no
        // frame.
        if (trigger != 2) cap->captureFrame(view, GDview_get_nframes(view) - 1, 0);
    }
    show_counts(p, view);
    return 1;
}

// Sets up the replay timer when the module is instanced: the timer step is ten times the delay, so
// a delay of 5 gives a step of 50.
int rep_instance(OMobj_id obj, GeomCap* cap) {
    const kt::om::Params p(obj);
    const int delay = p.get<int>("LPBDelay", 0);
    p.set_watched("LTimerStep", delay * 10);
    cap->delay.setDelay(delay);
    return 1;
}

// Serves the replay module. Unlike the capture update, it lets several changes through in one
// pass: a new mode, then a new file, then the timer or a chosen frame.
int rep_update(OMobj_id obj, GeomCap* cap, int seq) {
    const kt::om::Params p(obj);
    const OMobj_id view_id = linked_view(p, "CGDView");
    GDview* view = view_record(view_id);
    if (!view) {
        p.set_watched("CCurrentFrame", 0);
        p.set_watched("CTotalFrames", 0);
        cap->last_view = OMnull_obj;
        return 1;
    }
    // Name and cache setting are taken before any mode is applied, because a disc store made there
    // copies both.
    cap->setFileName(string_of(p, "CAnimInFile"));
    cap->setFullCache(p.get<int>("CFullCache", 1), view);
    // For another view the replay mode is applied even if its member did not change, since that
    // view may be using the other kind of store. Nothing else is acted on in this update.
    if (!(view_id == cap->last_view)) {
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        p.set_watched("CCurrentFrame", GDview_get_cur_frame(view));
        cap->last_view = view_id;
        return apply_replay_mode(p, cap, view);
    }
    if (p.changed("CReplayMode", seq) && !apply_replay_mode(p, cap, view)) return 0;
    if (p.changed("CAnimInFile", seq)) {
        // The 0 lets the load fall back to memory when no disc store can be made.
        cap->loadAnimation(view, 0);
        p.set_watched("CCurrentFrame", 0);
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        // The view is put in playback mode before its first frame is shown.
        GDview_set_flipbook_mode(view, 2);
        cap->showFrame(view, 0);
    }
    // The timer call stands first so that it runs on every update reaching this line, whether or
    // not the frame member changed. Only when it returns 0 is a changed frame number looked at.
    if (!timer(p, cap, GDview_get_cur_frame(view), view, seq) && p.changed("CCurrentFrame", seq)) {
        const int current = p.get<int>("CCurrentFrame", 0);
        // Only frames the view holds are shown.
        if (current >= 0 && current < GDview_get_nframes(view)) {
            // Choosing a frame switches the view to playback by itself, where the capture module
            // would refuse outside that mode.
            GDview_set_flipbook_mode(view, 2);
            cap->showFrame(view, current);
        }
    }
    return 1;
}

}  // namespace

// ---- the save module ----

namespace {

// A change of the file name is what starts a save; changing only the format or the overwrite flag
// writes nothing. Returns 0 when the name did not change, and 1 without a view or after the save
// was run, whatever its outcome.
int save_update(OMobj_id obj, GeomSave* save, int seq) {
    const kt::om::Params p(obj);
    if (!p.changed("SFilename", seq)) return 0;
    const std::optional<std::string> name = p.get_string("SFilename");
    GDview* view = view_record(linked_view(p, "SGDView"));
    if (!view) return 1;
    // An unreadable name keeps the previous one.
    if (name) save->setFileName(name->c_str());
    // Both settings must be in the record before the save call, which is given just the record and
    // the view.
    save->format = p.get<int>("SFormat", 0);
    save->overwrite = p.get<int>("overwrite", 0);
    GD_save_animation(save, view);
    return 1;
}


}  // namespace

// ---- the wrapper classes ----

namespace {

// Capture and replay wrappers answer to the same key, as both are backed by a GeomCap record.
constexpr char kGeomCapKey[] = "GeomCap";
constexpr char kGeomSaveKey[] = "GeomSave";

// A new capture record for the module whose wrapper this is: its replay timer steps that module.
GeomCap* new_cap(OMobj_id module) {
    auto* cap = new GeomCap;
    cap->ticker.module = module;
    return cap;
}

}  // namespace

// Every wrapper starts out deferring; the instance function passes ANIM_WRAPPER_OWNS for the one
// that is to hold the record.
ANIM_GeomCap::ANIM_GeomCap(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(CMode, "int"),
      OMX_BIND(CCaptureMode, "int"),
      OMX_BIND(CClear, "int"),
      OMX_BIND(CRecord, "int"),
      OMX_BIND(CDelete, "int"),
      OMX_BIND(CCurrentFrame, "int"),
      OMX_BIND(CTotalFrames, "int"),
      OMX_BIND(CAnimOutFile, "string"),
      ANIM_REPLAY_TIMER_INIT {
    flags |= ANIM_WRAPPER_DEFERS;
}
// The record is not deleted here: that is left to free_class_ptr.
ANIM_GeomCap::~ANIM_GeomCap() = default;

void* ANIM_GeomCap::ret_class_ptr(const char* name, void* ptr) {
    return ANIMret_class_ptr(*this, impl, kGeomCapKey, name, ptr);
}
// Answers only to its own class name, so asking for another wrapper class gives null and not a
// pointer of the wrong type.
void* ANIM_GeomCap::ret_wrapper_ptr(const char* name) {
    return ANIMsame_name(name, "ANIM_GeomCap") ? static_cast<void*>(this) : nullptr;
}
void ANIM_GeomCap::init_class_ptr() {
    // A wrapper that does not own gets no record and reaches one through ret_class_ptr.
    if (!(flags & ANIM_WRAPPER_OWNS)) return;
    impl = new_cap(OMXgroup::obj_id(1));
    // The replay delay the module starts with counts from the start (the replay module takes it
    // in its instance method): without it a run would not start until the delay had changed.
    int delay = 0;
    // If the member has no readable value, the record keeps the delay it was built with.
    if (LPBDelay.get_int_val(&delay) == 1) impl->delay.setDelay(delay);
}
void ANIM_GeomCap::free_class_ptr() {
    delete impl;
    // Cleared so that a second call deletes nothing.
    impl = nullptr;
}

int ANIM_GeomCap::CUpdate(int, int seq) {
    // Asks by key and does not use `impl` directly, so the method also works on a wrapper that
    // defers to another one's record.
    auto* cap = static_cast<GeomCap*>(ret_class_ptr(kGeomCapKey, nullptr));
    if (!cap) return 0;
    const int status = cap_update(OMXgroup::obj_id(1), cap, seq);
    // Runs after refused updates too, since the delay may have been touched before the refusal.
    cap->ticker.sync(cap->delay);
    return status;
}

ANIM_GeomRep::ANIM_GeomRep(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(CCurrentFrame, "int"),
      OMX_BIND(CTotalFrames, "int"),
      OMX_BIND(CAnimInFile, "string"),
      ANIM_REPLAY_TIMER_INIT,
      OMX_BIND(CFullCache, "int"),
      OMX_BIND(CReplayMode, "int") {
    flags |= ANIM_WRAPPER_DEFERS;
}
ANIM_GeomRep::~ANIM_GeomRep() = default;

void* ANIM_GeomRep::ret_class_ptr(const char* name, void* ptr) {
    return ANIMret_class_ptr(*this, impl, kGeomCapKey, name, ptr);
}
void* ANIM_GeomRep::ret_wrapper_ptr(const char* name) {
    return ANIMsame_name(name, "ANIM_GeomRep") ? static_cast<void*>(this) : nullptr;
}
void ANIM_GeomRep::init_class_ptr() {
    // The starting delay is not read here as it is for capture; ConInstance sets it for this
    // module.
    if (flags & ANIM_WRAPPER_OWNS) impl = new_cap(OMXgroup::obj_id(1));
}
void ANIM_GeomRep::free_class_ptr() {
    delete impl;
    impl = nullptr;
}

// Returns 0 when no record can be reached, in which case the timer step stays unset.
int ANIM_GeomRep::ConInstance(int, int) {
    auto* cap = static_cast<GeomCap*>(ret_class_ptr(kGeomCapKey, nullptr));
    return cap ? rep_instance(OMXgroup::obj_id(1), cap) : 0;
}

int ANIM_GeomRep::CUpdate(int, int seq) {
    auto* cap = static_cast<GeomCap*>(ret_class_ptr(kGeomCapKey, nullptr));
    if (!cap) return 0;
    const int status = rep_update(OMXgroup::obj_id(1), cap, seq);
    cap->ticker.sync(cap->delay);
    return status;
}

ANIM_GeomSave_templ::ANIM_GeomSave_templ(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(SFilename, "string"),
      OMX_BIND(SFormat, "int"),
      OMX_BIND(SFrameNo, "int"),
      OMX_BIND(overwrite, "int") {
    flags |= ANIM_WRAPPER_DEFERS;
}
ANIM_GeomSave_templ::~ANIM_GeomSave_templ() = default;

void* ANIM_GeomSave_templ::ret_class_ptr(const char* name, void* ptr) {
    return ANIMret_class_ptr(*this, impl, kGeomSaveKey, name, ptr);
}
void* ANIM_GeomSave_templ::ret_wrapper_ptr(const char* name) {
    return ANIMsame_name(name, "ANIM_GeomSave_templ") ? static_cast<void*>(this) : nullptr;
}
void ANIM_GeomSave_templ::init_class_ptr() {
    // The save record is given its module's id when it is built.
    if (flags & ANIM_WRAPPER_OWNS) impl = new GeomSave(OMXgroup::obj_id(1));
}
void ANIM_GeomSave_templ::free_class_ptr() {
    delete impl;
    impl = nullptr;
}

// Returns 0 both when no record is reached and when the file name has not changed.
int ANIM_GeomSave_templ::SGFAUpdate(int, int seq) {
    auto* save = static_cast<GeomSave*>(ret_class_ptr(kGeomSaveKey, nullptr));
    return save ? save_update(OMXgroup::obj_id(1), save, seq) : 0;
}

// ---- the registered functions ----

OMXgroup* ANIM_GeomCap__inst(OMobj_id id) {
    // The ownership flag goes in with the creation call because init_class_ptr makes a record only
    // when it is set.
    return OMXmake<ANIM_GeomCap>(id, "ANIM_CAP.GeomCap", ANIM_WRAPPER_OWNS);
}
void ANIM_GeomCap__free(OMXgroup* group) {
    OMXrelease(group);
}
int ANIM_GeomCap__CUpdate__stub(OMXgroup* group, int event_mask, int seq) {
    // The class name given here is the one the wrapper's ret_wrapper_ptr answers to, so the two
    // must be changed together.
    return OMXrun<ANIM_GeomCap, &ANIM_GeomCap::CUpdate>(group, "ANIM_GeomCap", event_mask, seq);
}

OMXgroup* ANIM_GeomRep__inst(OMobj_id id) {
    return OMXmake<ANIM_GeomRep>(id, "ANIM_CAP.GeomRep", ANIM_WRAPPER_OWNS);
}
void ANIM_GeomRep__free(OMXgroup* group) {
    OMXrelease(group);
}
int ANIM_GeomRep__ConInstance__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ANIM_GeomRep, &ANIM_GeomRep::ConInstance>(group, "ANIM_GeomRep", event_mask, seq);
}
int ANIM_GeomRep__CUpdate__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ANIM_GeomRep, &ANIM_GeomRep::CUpdate>(group, "ANIM_GeomRep", event_mask, seq);
}

OMXgroup* ANIM_GeomSave_templ__inst(OMobj_id id) {
    return OMXmake<ANIM_GeomSave_templ>(id, "ANIM_CAP.GeomSave_templ", ANIM_WRAPPER_OWNS);
}
void ANIM_GeomSave_templ__free(OMXgroup* group) {
    OMXrelease(group);
}
int ANIM_GeomSave_templ__SGFAUpdate__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ANIM_GeomSave_templ, &ANIM_GeomSave_templ::SGFAUpdate>(group, "ANIM_GeomSave_templ",
                                                                         event_mask, seq);
}

// Enters the instance, release and method functions as three separate families. A failure in one
// makes the result 0 but does not stop the others from being entered. The tables are static and so
// outlast the call.
int KTgeom_cap_register() {
    static const OMnamed_func instances[] = {
        {OMgeneric(ANIM_GeomCap__inst), "ANIM_GeomCap__inst"},
        {OMgeneric(ANIM_GeomRep__inst), "ANIM_GeomRep__inst"},
        {OMgeneric(ANIM_GeomSave_templ__inst), "ANIM_GeomSave_templ__inst"},
    };
    static const OMnamed_func releases[] = {
        {OMgeneric(ANIM_GeomCap__free), "ANIM_GeomCap__free"},
        {OMgeneric(ANIM_GeomRep__free), "ANIM_GeomRep__free"},
        {OMgeneric(ANIM_GeomSave_templ__free), "ANIM_GeomSave_templ__free"},
    };
    static const OMnamed_func stubs[] = {
        {OMgeneric(ANIM_GeomCap__CUpdate__stub), "ANIM_GeomCap__CUpdate__stub"},
        {OMgeneric(ANIM_GeomRep__ConInstance__stub), "ANIM_GeomRep__ConInstance__stub"},
        {OMgeneric(ANIM_GeomRep__CUpdate__stub), "ANIM_GeomRep__CUpdate__stub"},
        {OMgeneric(ANIM_GeomSave_templ__SGFAUpdate__stub), "ANIM_GeomSave_templ__SGFAUpdate__stub"},
    };
    int ok = OMadd_named_funcs_family(instances, static_cast<int>(std::size(instances)), OM_FUNC_INST);
    if (OMadd_named_funcs_family(releases, static_cast<int>(std::size(releases)), OM_FUNC_FREE) != 1) ok = 0;
    if (OMadd_named_funcs_family(stubs, static_cast<int>(std::size(stubs)), OM_FUNC_STUB) != 1) ok = 0;
    // The save module's writer functions are the frame archive's.
    return GFAregister_funcs() == 1 ? ok : 0;
}
