// Geometry capture and replay: the record the capture and replay modules keep beside a view
// whose scenes are recorded frame by frame into its cameras' flipbooks (in memory or in a disc
// frame store), the replay timer both share, and the modules' methods, including the module
// that saves the captured frames.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "src/gfa/gfa_store.h"

struct GDview;

class GeomCap {
  public:
    GeomCap() = default;
    GeomCap(const GeomCap&) = delete;
    GeomCap& operator=(const GeomCap&) = delete;
    virtual ~GeomCap();

    // Takes over the string (may be null).
    void setFileName(char* name);
    const char* fileName() const { return archive_name; }
    void setFullCache(int value, GDview* view);
    int getFrameCount(GDview* view) const;
    int getCurrentFrame(GDview* view) const;
    // Appends a frame after position → 1, or 0 when nothing was captured.
    int captureFrame(GDview* view, int position, int force);
    void showFrame(GDview* view, int index);
    // Moves the captured geometry into a new disc store → 1 when the view has one.
    int enableDiscStore(GDview* view);
    void disableDiscStore(GDview* view);
    void releaseDiscStore(GDview* view);
    DiscFrameManager* newDiscStore(GDview* view);
    void resetDiscStore(GDview* view);
    void deleteFrame(GDview* view, int index);
    void clearFrames(GDview* view);
    // Loads the archive named by the record → 1; 0 without a view or a name; −1 when a store
    // is required in disc mode and none could be made.
    int loadAnimation(GDview* view, int require_store);

    int32_t disc_mode = 0;
    int32_t full_cache = 1;
    char* archive_name = nullptr;
    DelayRep delay;
    // The view the module saw at its previous update.
    OMobj_id last_view = OMnull_obj;
    // The module the record belongs to, and the interval its replay timer ticks at on the
    // event loop (0 while it does not tick).
    OMobj_id module = OMnull_obj;
    int tick_ms = 0;

    // Ticks the replay timer on the event loop while the module's "LTimerActive" is 1, at its
    // "LTimerStep"; stops the tick otherwise.
    void syncTick();
    void stopTick();

  private:
    void replaceStoreWhenEmpty(GDview* view, int had_frames);
};

// The replay timer of the capture, replay and image-capture modules, on the module's "L..."
// values: starts, bounces, wraps or ends a run of "LTimerFrameVal" by "LCycleType" (0 once,
// 1 loop, 2 back and forth) → 1 when a one-way run has just ended.
int UpdatePlaybackTimer(OMobj_id id, DelayRep& delay, int current, int count,
                        bool delay_changed, bool forward_changed, bool back_changed,
                        bool frame_value_changed);

int ANIM_GeomCap_inst(OMobj_id obj, int mask, int seq);
int ANIM_GeomCap_free(OMobj_id obj, int mask, int seq);
int ANIM_GeomCap_CUpdate(OMobj_id obj, int mask, int seq);
int ANIM_GeomRep_inst(OMobj_id obj, int mask, int seq);
int ANIM_GeomRep_free(OMobj_id obj, int mask, int seq);
int ANIM_GeomRep_ConInstance(OMobj_id obj, int mask, int seq);
int ANIM_GeomRep_CUpdate(OMobj_id obj, int mask, int seq);
int ANIM_GeomSave_inst(OMobj_id obj, int mask, int seq);
int ANIM_GeomSave_free(OMobj_id obj, int mask, int seq);
int ANIM_GeomSave_SGFAUpdate(OMobj_id obj, int mask, int seq);

// Enters the capture, replay and save methods (and the archive writer they save through)
// under their names → 1.
int KTgeom_cap_register();
