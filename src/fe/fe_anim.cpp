/*
 * Chooses which kind of animation a viewer's animator plays and suspends the automatic capture
 * around a computation, once for 2D and once for 3D. The exported functions are thin entries into
 * shared ones: the selector pair takes its sub-object names from k2D or k3D, the shot pair takes a
 * flag. selector_update either applies a new kind at once or opens a dialog, and selector_ok
 * carries out what was confirmed there, with sampling_flag passing the default choice between
 * them. shot_exec has to run before shot_update, which puts back the autoshot value it saved.
 */
#include "src/fe/fe_anim.h"

#include <optional>

#include "platform/om/params.h"
#include "src/fe/fe_ctx.h"

namespace {

using kt::om::Params;

// The names of one variant's sub-objects.
struct Names {
    const char* animator;
    const char* prev_animator;
    const char* index;
    const char* new_index;
    const char* image;
    const char* polygon;
    const char* sampling;
    const char* extract;
    const char* dialog;
};

const Names k2D = {"animator2d", "prev_animator2d", "fe_anim2d_index", "new_fe_anim2d_index", "anim2d_image",
                   "anim2d_polygon", "anim2d_sampling", "anim2d_extract", "dialog_2d"};
const Names k3D = {"animator3d", "prev_animator3d", "fe_anim3d_index", "new_fe_anim3d_index", "anim3d_image",
                   "anim3d_polygon", "anim3d_sampling", "anim3d_extract", "dialog_3d"};

constexpr int kSampling = 1;
// The output mode each kind of animation shows: extract, sampling, image, polygon.
constexpr int kModeOfKind[4] = {3, 2, 0, 1};

using Group = kt::fe::CtxGroup;

bool active(const Params& p) { return p.get<int>("active", 0) != 0; }

// Returns 1 when inactive or when a choice was applied or put to the dialog, and 0 when there was
// nothing to do.
int selector_update(OMobj_id obj, int seq, const Names& n) {
    const Params p(obj);
    if (!active(p)) return 1;
    const std::optional<int> animator = p.get<int>(n.animator);
    const std::optional<int> prev = p.get<int>(n.prev_animator);
    if (!animator || !prev) return 0;
    // Recorded before the early return below, so that switching the animator off leaves 0 here and
    // the next start counts as a fresh one.
    p.set(n.prev_animator, *animator);
    if (*animator == 0) return 0;
    const int current = p.get<int>(n.index, 0);
    int wanted = p.get<int>(n.new_index, 0);
    const bool picked = p.changed(n.image, seq) || p.changed(n.polygon, seq) || p.changed(n.sampling, seq) ||
                        p.changed(n.extract, seq);
    // Woken by the animator's own restart (the dialog's OK stops and starts it): it ran
    // before and runs now, and nothing was picked, so there is nothing to choose.
    if (!picked && *prev == 1 && *animator == 1) return 0;
    // A start without a pick means sampling, whatever new_index still holds.
    if (!picked) wanted = kSampling;
    if (wanted == current) return 0;
    if (*prev == 0) {
        // Just switched on: nothing runs yet that a change of kind would disturb.
        {
            Group g(obj);
            p.set(n.index, wanted);
        }
        p.set(n.prev_animator, 1);
        p.set_watched(n.animator, 1);
    } else {
        // new_index may hold another kind when sampling came from the default above, so the flag
        // tells selector_ok to use sampling instead.
        if (wanted == kSampling) p.set("sampling_flag", 1);
        p.set(n.dialog, 1);
    }
    return 1;
}

int selector_ok(OMobj_id obj, const Names& n) {
    const Params p(obj);
    if (!active(p)) return 1;
    int kind = p.get<int>(n.new_index, 0);
    if (p.get<int>("sampling_flag", 0) == 1) kind = kSampling;
    // Cleared once read, otherwise the next OK would be forced to sampling as well.
    p.set("sampling_flag", 0);
    // Three steps, so that the animator sees itself stopped, the kind changed and started again.
    {
        Group g(obj);
        p.set(n.animator, 0);
    }
    {
        Group g(obj);
        p.set(n.index, kind);
    }
    Group g(obj);
    p.set(n.animator, 1);
    return 1;
}

int shot_exec(OMobj_id obj, bool two_d) {
    const Params p(obj);
    if (!active(p)) return 1;
    const int autoshot = p.get<int>("autoshot", 0);
    p.set("autoshot", 0);
    // 2D keeps the saved value as it is, while 3D reduces it to 1 or 0; shot_update restores the
    // capture for 1 alone.
    p.set("prev_autoshot", two_d ? autoshot : (autoshot == 1 ? 1 : 0));
    p.set("update", 1);
    return 1;
}

int shot_update(OMobj_id obj, bool two_d) {
    const Params p(obj);
    if (!active(p)) return 1;
    const int mode = p.get<int>("mode", 0);
    const int background = p.get<int>("background", 0);
    const int prev_autoshot = p.get<int>("prev_autoshot", 0);
    const int kind = p.get<int>(two_d ? "fe_anim2d_index" : "fe_anim3d_index", 0);
    if (background == 0 && prev_autoshot == 1) {
        p.set("autoshot", 1);
        // The range test guards the table index. Kind 2 maps to mode 0, so with fe_anim2d_index 2
        // a single shot is requested only while mode is 0.
        if (two_d && kind >= 0 && kind <= 3 && kModeOfKind[kind] == mode) p.set("oneshot", 1);
    }
    p.set("update", 1);
    return 1;
}

}  // namespace

int FEKTAnim2DExecInst(OMobj_id, int, int) { return 1; }
int FEKTAnim3DExecInst(OMobj_id, int, int) { return 1; }
int FEKTAnimExec2DUpdate(OMobj_id obj, int, int seq) { return selector_update(obj, seq, k2D); }
int FEKTAnimExec3DUpdate(OMobj_id obj, int, int seq) { return selector_update(obj, seq, k3D); }
int FEKTAnimExec2DOK(OMobj_id obj, int, int) { return selector_ok(obj, k2D); }
int FEKTAnimExec3DOK(OMobj_id obj, int, int) { return selector_ok(obj, k3D); }
int FEKTAnimModeCtrl2DInst(OMobj_id, int, int) { return 1; }
int FEKTAnimModeCtrl3DInst(OMobj_id, int, int) { return 1; }
int FEKTAnimModeCtrl2DExec(OMobj_id obj, int, int) { return shot_exec(obj, true); }
int FEKTAnimModeCtrl3DExec(OMobj_id obj, int, int) { return shot_exec(obj, false); }
int FEKTAnimModeCtrl2DUpdate(OMobj_id obj, int, int) { return shot_update(obj, true); }
int FEKTAnimModeCtrl3DUpdate(OMobj_id obj, int, int) { return shot_update(obj, false); }
int FEKTAnimModeCtrl2DDeinst(OMobj_id, int, int) { return 1; }
int FEKTAnimModeCtrl3DDeinst(OMobj_id, int, int) { return 1; }
