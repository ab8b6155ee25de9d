// A walk over the scene one view holds: its cameras, each camera's flipbook frames (or its live
// objects) and every object tree inside them, with a virtual operation at each step. Savers of
// captured animations and the lists they collect derive from it.
#pragma once

#include <cstdint>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

struct GDcamera;
struct GDframe;
struct GDobject;
struct GDview;

class GDViewTraverser {
  public:
    // Which frames of each camera a walk visits.
    enum : int32_t {
        kAllFrames = 0,
        kCurrentFrame = 1,
        kAllButCurrent = 2,
        kLiveObjects = 3,
        kPreviousFrame = 4,
    };

    GDViewTraverser() = default;
    explicit GDViewTraverser(OMobj_id id) : id_(id) {}
    GDViewTraverser(const GDViewTraverser&) = delete;
    GDViewTraverser& operator=(const GDViewTraverser&) = delete;
    virtual ~GDViewTraverser() = default;

    // Walks the view's scene in the current mode; nothing at all without a view. A visit that
    // sets the stop flag ends the whole walk: no further visit and no leaveObject anywhere.
    void traverse();
    // The function held by the traverser object's sub-object of that name, or null after a
    // report.
    OMgeneric_func getWriterFunc(const char* name) const;

    void setView(GDview* view) { view_ = view; }
    GDview* getView() const { return view_; }
    void clearStop() { stop = 0; }
    int isStopped() const { return stop; }
    OMobj_id objectId() const { return id_; }

    int32_t mode = kAllFrames;
    int32_t stop = 0;

  protected:
    virtual void begin() {}
    virtual void visitCamera(GDcamera*) {}
    virtual void visitFrame(GDframe*) {}
    // Before the object's alternate object and children.
    virtual void visitObject(GDobject*) {}
    // After them.
    virtual void leaveObject(GDobject*) {}

  private:
    void traverseCamera(GDcamera* camera);
    void traverseFrame(GDframe* frame);
    void traverseObject(GDobject* object);

    OMobj_id id_ = OMnull_obj;
    GDview* view_ = nullptr;
};
