#include "src/anim/geom_cap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/om/params.h"
#include "src/anim/geom_save.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"

// ---- the record ----

GeomCap::~GeomCap() {
    // A record that goes while its timer ticks must leave no tick behind that points at it.
    stopTick();
    std::free(archive_name);
}

namespace {

// One step of a running replay: the frame value moves by its step; the modules' methods bring
// it back into range (or end a one-way run), and the frame it settles on is the one shown.
void replay_tick(void* arg) {
    auto* cap = static_cast<GeomCap*>(arg);
    const kt::om::Params p(cap->module);
    if (p.get<int>("LTimerActive", 0) != 1) {
        cap->stopTick();
        return;
    }
    const int next = p.get<int>("LTimerFrameVal", 0) + p.get<int>("LTimerFrameStep", 1);
    p.set_watched("LTimerFrameVal", next);
    OMrun_pending_notifies();
    const int value = p.get<int>("LTimerFrameVal", 0);
    if (value >= 0 && value < p.get<int>("CTotalFrames", 0) &&
        value != p.get<int>("CCurrentFrame", -1))
        p.set_watched("CCurrentFrame", value);
    OMrun_pending_notifies();
}

}  // namespace

void GeomCap::stopTick() {
    if (tick_ms > 0) EVdel_select(EV_TIMER, 0, replay_tick, nullptr, this, tick_ms);
    tick_ms = 0;
}

void GeomCap::syncTick() {
    if (OMis_null_obj(module)) return;
    const kt::om::Params p(module);
    const bool active = p.get<int>("LTimerActive", 0) == 1 && delay.isTimerActive();
    if (!active) {
        stopTick();
        return;
    }
    const int step = std::max(1, p.get<int>("LTimerStep", 10));
    if (step == tick_ms) return;
    stopTick();
    if (EVadd_select(EV_TIMER, 0, replay_tick, nullptr, this, step) == 1) tick_ms = step;
}

void GeomCap::setFileName(char* name) {
    std::free(archive_name);
    archive_name = name;
}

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

int GeomCap::captureFrame(GDview* view, int position, int force) {
    auto* store = static_cast<DiscFrameManager*>(view->archive);
    if (!GDview_capture_frame(view, position, force, store ? 0 : 1)) return 0;
    if (store) store->addCapturedFrame();
    return 1;
}

void GeomCap::showFrame(GDview* view, int index) {
    GDview_set_cur_frame(view, index);
    if (auto* store = static_cast<DiscFrameManager*>(view->archive)) store->swapFrame();
    GDview_flipbook_replay(view);
}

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

int GeomCap::enableDiscStore(GDview* view) {
    disc_mode = 1;
    if (view->archive) return 1;
    DiscFrameManager* store = newDiscStore(view);
    if (store) {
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
    view->archive = nullptr;
}

void GeomCap::disableDiscStore(GDview* view) {
    disc_mode = 0;
    releaseDiscStore(view);
}

void GeomCap::resetDiscStore(GDview* view) {
    if (!disc_mode) return;
    delete static_cast<DiscFrameManager*>(view->archive);
    view->archive = newDiscStore(view);
}

void GeomCap::replaceStoreWhenEmpty(GDview* view, int had_frames) {
    if (had_frames && GDview_get_nframes(view) == 0 && disc_mode) resetDiscStore(view);
}

void GeomCap::deleteFrame(GDview* view, int index) {
    const int had = GDview_get_nframes(view);
    GDview_delete_frame(view, index);
    replaceStoreWhenEmpty(view, had);
}

void GeomCap::clearFrames(GDview* view) {
    const int had = GDview_get_nframes(view);
    GDview_clear_frames(view);
    replaceStoreWhenEmpty(view, had);
}

int GeomCap::loadAnimation(GDview* view, int require_store) {
    if (!view || !archive_name || !*archive_name) return 0;
    if (disc_mode) {
        // The loader fills the store it finds on the view and takes it away when done.
        DiscFrameManager* store = newDiscStore(view);
        if (!store && require_store) return -1;
        if (store) {
            delete static_cast<DiscFrameManager*>(view->archive);
            view->archive = store;
        }
    }
    GFAload_animation(view, archive_name, full_cache);
    return 1;
}

// ---- the replay timer ----

int UpdatePlaybackTimer(OMobj_id id, DelayRep& d, int current, int count, bool delay_changed,
                        bool forward_changed, bool back_changed, bool frame_value_changed) {
    const kt::om::Params p(id);
    // The once flag of a one-way run is kept in the record's fourth flag.
    if (delay_changed) {
        const int v = p.get<int>("LPBDelay", 0);
        p.set_watched("LTimerStep", v * 10);
        d.setDelay(v);
    }
    if (forward_changed || back_changed) {
        const int forward = p.get<int>("LRunForward", 0);
        const int back = p.get<int>("LRunBack", 0);
        int running = 0;
        if (forward || back) {
            p.set_watched("LTimerFrameStep", back ? -1 : 1);
            running = 1;
        } else if (d.isCycling()) {
            // A one-way run goes on to its end: the release of its button does not stop it.
            d.setCycling(0);
            running = 1;
        }
        d.setRunning(running);
    }
    if (!d.isTimerActive() && d.getDelay() > 0 && d.isRunning()) {
        int start = current;
        if (p.get<int>("LCycleType", 0) == 0) {
            start = p.get<int>("LTimerFrameStep", 1) < 0 ? count - 1 : 0;
            d.setCycling(1);
        } else {
            d.setCycling(0);
        }
        p.set_watched("LTimerFrameVal", start);
        p.set_watched("LTimerActive", 1);
        d.setTimerActive(1);
    } else if (d.isTimerActive() && (d.getDelay() == 0 || !d.isRunning())) {
        p.set_watched("LTimerActive", 0);
        d.setCycling(0);
        d.setTimerActive(0);
        p.set_watched("LLoopCount", current);
    }
    if (!frame_value_changed) return 0;
    int v = p.get<int>("LTimerFrameVal", 0);
    if (v >= 0 && v < count) return 0;
    const int type = p.get<int>("LCycleType", 0);
    int step = 0;
    if (type == 2) step = -p.get<int>("LTimerFrameStep", 1);
    if (v < 0) {
        v = type == 2 ? 1 : type == 1 ? count - 1 : 0;
    } else {
        v = type == 2 ? count - 2 : type == 1 ? 0 : count - 1;
    }
    // A single frame has nothing to bounce between.
    if (count == 1) v = 0;
    if (type == 2) p.set_watched("LTimerFrameStep", step);
    p.set_watched("LTimerFrameVal", v);
    if (type == 0) {
        p.set_watched("LTimerActive", 0);
        d.setCycling(0);
        d.setRunning(0);
        d.setTimerActive(0);
        p.set_watched("LLoopCount", v);
        return 1;
    }
    return 0;
}

// ---- the modules ----

namespace {

constexpr const char* kCapRoutine = "GeomCapture";
constexpr const char* kRepRoutine = "GeomReplay";

GeomCap* cap_record(const kt::om::Params& p) {
    return p.get_ptr<GeomCap>("local_ptr");
}

// The view the module's link leads to (null id when unset) and its record.
OMobj_id linked_view(const kt::om::Params& p, const char* link) {
    const OMobj_id v = p.object(link);
    if (OMis_null_obj(v) || v.elem == p.find(link).elem) return OMnull_obj;
    return v;
}

GDview* view_record(OMobj_id id) {
    return OMis_null_obj(id) ? nullptr : GDlocal<GDview>(id);
}

char* string_of(const kt::om::Params& p, const char* name) {
    const std::optional<std::string> s = p.get_string(name);
    return s ? strdup(s->c_str()) : nullptr;
}

int refuse(const kt::om::Params& p, const char* routine, const char* message, const char* reset,
           int value) {
    ERRverror(routine, ERR_ERROR, "%s", message);
    if (reset) p.set_watched(reset, value);
    return 0;
}

void show_counts(const kt::om::Params& p, GDview* view) {
    const int total = GDview_get_nframes(view);
    p.set_watched("CTotalFrames", total);
    p.set_watched("CCurrentFrame", total > 0 ? total - 1 : 0);
}

int timer(const kt::om::Params& p, GeomCap* cap, int current, GDview* view, int seq) {
    return UpdatePlaybackTimer(p.id(), cap->delay, current, GDview_get_nframes(view),
                               p.changed("LPBDelay", seq), p.changed("LRunForward", seq),
                               p.changed("LRunBack", seq), p.changed("LTimerFrameVal", seq));
}

// The replay module's choice of store: 0 disc, 1 memory.
int apply_replay_mode(const kt::om::Params& p, GeomCap* cap, GDview* view) {
    switch (p.get<int>("CReplayMode", 1)) {
    case 0:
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

int ANIM_GeomCap_inst(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (cap_record(p)) return 1;
    auto* cap = new GeomCap;
    cap->module = obj;
    if (p.set_ptr("local_ptr", cap)) return 1;
    delete cap;
    return 0;
}

int ANIM_GeomCap_free(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    delete cap_record(p);
    p.set_ptr("local_ptr", nullptr);
    return 1;
}

int ANIM_GeomRep_inst(OMobj_id obj, int mask, int seq) {
    return ANIM_GeomCap_inst(obj, mask, seq);
}

int ANIM_GeomRep_free(OMobj_id obj, int mask, int seq) {
    return ANIM_GeomCap_free(obj, mask, seq);
}

namespace {
int cap_update(OMobj_id obj, int seq) {
    const kt::om::Params p(obj);
    GeomCap* cap = cap_record(p);
    if (!cap) return 0;
    const OMobj_id view_id = linked_view(p, "CGDView");
    GDview* view = view_record(view_id);
    if (!view) {
        p.set_watched("CTotalFrames", 0);
        p.set_watched("CCurrentFrame", 0);
        cap->last_view = OMnull_obj;
        return 1;
    }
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
        if (mode == 2 && p.get<int>("CTotalFrames", 0) != 0) {
            cap->showFrame(view, p.get<int>("CCurrentFrame", 0));
        } else if (mode == 2) {
            p.set_watched("CMode", view->flipbook_mode);
        } else {
            GDview_set_flipbook_mode(view, mode);
        }
        return 1;
    }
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
        if (record && mode != 1)
            return refuse(p, kCapRoutine, "Mode is not set to capture.", "CMode", 0);
        // A request always adds a frame, changed scene or not.
        if (record) cap->captureFrame(view, GDview_get_nframes(view) - 1, 1);
        p.set_watched("CRecord", 0);
        show_counts(p, view);
        return 1;
    }
    if (p.changed("CDelete", seq)) {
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
        if (current >= now) {
            current = now > 0 ? now - 1 : 0;
            p.set_watched("CCurrentFrame", current);
        }
        int shown_mode = mode;
        if (now == 0 && mode == 2) {
            p.set_watched("CMode", 0);
            GDview_set_flipbook_mode(view, 0);
            shown_mode = 0;
        }
        if (del && shown_mode == 2) cap->showFrame(view, current);
        p.set_watched("CDelete", 0);
        return 1;
    }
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
    if (timer(p, cap, p.get<int>("CCurrentFrame", 0), view, seq)) return 1;
    if (p.changed("CCurrentFrame", seq)) {
        if (mode != 2)
            return refuse(p, kCapRoutine, "Mode needs to be set to playback", nullptr, 0);
        const int current = p.get<int>("CCurrentFrame", 0);
        if (current >= 0 && current < GDview_get_nframes(view)) cap->showFrame(view, current);
    }
    if (mode != 1) return 1;
    // A render of the view adds a frame when the scene changed; a plain repaint does not.
    if (OMchanged(view_id, seq) == 1) {
        int trigger = 0;
        if (OMget_name_int_val(view_id, OMstr_to_name("trigger"), &trigger) != 1) trigger = 0;
        if (trigger != 2) cap->captureFrame(view, GDview_get_nframes(view) - 1, 0);
    }
    show_counts(p, view);
    return 1;
}

}  // namespace

int ANIM_GeomCap_CUpdate(OMobj_id obj, int, int seq) {
    const int status = cap_update(obj, seq);
    if (GeomCap* cap = cap_record(kt::om::Params(obj))) cap->syncTick();
    return status;
}

int ANIM_GeomRep_ConInstance(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    GeomCap* cap = cap_record(p);
    if (!cap) return 0;
    const int delay = p.get<int>("LPBDelay", 0);
    p.set_watched("LTimerStep", delay * 10);
    cap->delay.setDelay(delay);
    return 1;
}

namespace {
int rep_update(OMobj_id obj, int seq) {
    const kt::om::Params p(obj);
    GeomCap* cap = cap_record(p);
    if (!cap) return 0;
    const OMobj_id view_id = linked_view(p, "CGDView");
    GDview* view = view_record(view_id);
    if (!view) {
        p.set_watched("CCurrentFrame", 0);
        p.set_watched("CTotalFrames", 0);
        cap->last_view = OMnull_obj;
        return 1;
    }
    cap->setFileName(string_of(p, "CAnimInFile"));
    cap->setFullCache(p.get<int>("CFullCache", 1), view);
    if (!(view_id == cap->last_view)) {
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        p.set_watched("CCurrentFrame", GDview_get_cur_frame(view));
        cap->last_view = view_id;
        return apply_replay_mode(p, cap, view);
    }
    if (p.changed("CReplayMode", seq) && !apply_replay_mode(p, cap, view)) return 0;
    if (p.changed("CAnimInFile", seq)) {
        cap->loadAnimation(view, 0);
        p.set_watched("CCurrentFrame", 0);
        p.set_watched("CTotalFrames", GDview_get_nframes(view));
        GDview_set_flipbook_mode(view, 2);
        cap->showFrame(view, 0);
    }
    if (!timer(p, cap, GDview_get_cur_frame(view), view, seq) && p.changed("CCurrentFrame", seq)) {
        const int current = p.get<int>("CCurrentFrame", 0);
        // Only frames the view holds are shown.
        if (current >= 0 && current < GDview_get_nframes(view)) {
            GDview_set_flipbook_mode(view, 2);
            cap->showFrame(view, current);
        }
    }
    return 1;
}

}  // namespace

int ANIM_GeomRep_CUpdate(OMobj_id obj, int, int seq) {
    const int status = rep_update(obj, seq);
    if (GeomCap* cap = cap_record(kt::om::Params(obj))) cap->syncTick();
    return status;
}

// ---- the save module ----

int ANIM_GeomSave_inst(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get_ptr<GeomSave>("local_ptr")) return 1;
    return p.set_ptr("local_ptr", new GeomSave(obj)) ? 1 : 0;
}

int ANIM_GeomSave_free(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    delete p.get_ptr<GeomSave>("local_ptr");
    p.set_ptr("local_ptr", nullptr);
    return 1;
}

int ANIM_GeomSave_SGFAUpdate(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    auto* save = p.get_ptr<GeomSave>("local_ptr");
    if (!save) return 0;
    if (!p.changed("SFilename", seq)) return 0;
    const std::optional<std::string> name = p.get_string("SFilename");
    GDview* view = view_record(linked_view(p, "SGDView"));
    if (!view) return 1;
    // An unreadable name keeps the previous one.
    if (name) save->setFileName(name->c_str());
    save->format = p.get<int>("SFormat", 0);
    save->overwrite = p.get<int>("overwrite", 0);
    GD_save_animation(save, view);
    return 1;
}

int KTgeom_cap_register() {
    static const OMnamed_func methods[] = {
        {OMgeneric(ANIM_GeomCap_inst), "ANIM_GeomCap_inst"},
        {OMgeneric(ANIM_GeomCap_free), "ANIM_GeomCap_free"},
        {OMgeneric(ANIM_GeomCap_CUpdate), "ANIM_GeomCap_CUpdate"},
        {OMgeneric(ANIM_GeomRep_inst), "ANIM_GeomRep_inst"},
        {OMgeneric(ANIM_GeomRep_free), "ANIM_GeomRep_free"},
        {OMgeneric(ANIM_GeomRep_ConInstance), "ANIM_GeomRep_ConInstance"},
        {OMgeneric(ANIM_GeomRep_CUpdate), "ANIM_GeomRep_CUpdate"},
        {OMgeneric(ANIM_GeomSave_inst), "ANIM_GeomSave_inst"},
        {OMgeneric(ANIM_GeomSave_free), "ANIM_GeomSave_free"},
        {OMgeneric(ANIM_GeomSave_SGFAUpdate), "ANIM_GeomSave_SGFAUpdate"},
    };
    const int ok = OMadd_named_funcs_family(methods, static_cast<int>(std::size(methods)),
                                            OM_FUNC_METHOD);
    // The save module's writer functions are the frame archive's.
    return GFAregister_funcs() == 1 ? ok : 0;
}
