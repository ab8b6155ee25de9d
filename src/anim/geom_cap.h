// Geometry capture and replay: the record the capture and replay modules keep beside a view
// whose scenes are recorded frame by frame into its cameras' flipbooks (in memory or in a disc
// frame store), and the wrapper classes of the capture, replay and save modules with their
// methods. The replay timer they share is in replay_timer.h.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "src/anim/anim_wrapper.h"
#include "src/anim/replay_timer.h"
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
    // The replay timer's ticks on the event loop, stepping the module's frames.
    ReplayTicker ticker{"CCurrentFrame", "CTotalFrames"};

  private:
    void replaceStoreWhenEmpty(GDview* view, int had_frames);
};

// The wrapper classes of the geometry capture, replay and save modules: each binds its module's
// sub-objects as members and owns the module's implementation object (a GeomCap for capture and
// replay, a GeomSave for saving), found again with ret_class_ptr by its key. The object manager
// builds one per module through the registered "__inst" function and runs the methods through
// the "__stub" functions.
class ANIM_GeomCap : public virtual OMXgroup {
  public:
    ANIM_GeomCap(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~ANIM_GeomCap() override;
    virtual int CUpdate(int event_mask, int seq);
    void* ret_class_ptr(const char* name, void* ptr) override;
    void* ret_wrapper_ptr(const char* name);
    void* class_cast(const char* name) override { return ret_wrapper_ptr(name); }
    void init_class_ptr() override;
    void free_class_ptr() override;

    OMXint CMode, CCaptureMode, CClear, CRecord, CDelete, CCurrentFrame, CTotalFrames;
    OMXstr CAnimOutFile;
    ANIM_REPLAY_TIMER_MEMBERS;
    GeomCap* impl = nullptr;
};

class ANIM_GeomRep : public virtual OMXgroup {
  public:
    ANIM_GeomRep(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~ANIM_GeomRep() override;
    virtual int ConInstance(int event_mask, int seq);
    virtual int CUpdate(int event_mask, int seq);
    void* ret_class_ptr(const char* name, void* ptr) override;
    void* ret_wrapper_ptr(const char* name);
    void* class_cast(const char* name) override { return ret_wrapper_ptr(name); }
    void init_class_ptr() override;
    void free_class_ptr() override;

    OMXint CCurrentFrame, CTotalFrames;
    OMXstr CAnimInFile;
    ANIM_REPLAY_TIMER_MEMBERS;
    OMXint CFullCache, CReplayMode;
    // Replay uses the capture class.
    GeomCap* impl = nullptr;
};

class GeomSave;

class ANIM_GeomSave_templ : public virtual OMXgroup {
  public:
    ANIM_GeomSave_templ(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~ANIM_GeomSave_templ() override;
    virtual int SGFAUpdate(int event_mask, int seq);
    void* ret_class_ptr(const char* name, void* ptr) override;
    void* ret_wrapper_ptr(const char* name);
    void* class_cast(const char* name) override { return ret_wrapper_ptr(name); }
    void init_class_ptr() override;
    void free_class_ptr() override;

    OMXstr SFilename;
    OMXint SFormat, SFrameNo, overwrite;
    GeomSave* impl = nullptr;
};

OMXgroup* ANIM_GeomCap__inst(OMobj_id id);
void ANIM_GeomCap__free(OMXgroup* group);
int ANIM_GeomCap__CUpdate__stub(OMXgroup* group, int event_mask, int seq);
OMXgroup* ANIM_GeomRep__inst(OMobj_id id);
void ANIM_GeomRep__free(OMXgroup* group);
int ANIM_GeomRep__ConInstance__stub(OMXgroup* group, int event_mask, int seq);
int ANIM_GeomRep__CUpdate__stub(OMXgroup* group, int event_mask, int seq);
OMXgroup* ANIM_GeomSave_templ__inst(OMobj_id id);
void ANIM_GeomSave_templ__free(OMXgroup* group);
int ANIM_GeomSave_templ__SGFAUpdate__stub(OMXgroup* group, int event_mask, int seq);

// Enters the capture, replay and save types' entry points (and the archive writer they save
// through) under their names → 1.
int KTgeom_cap_register();
