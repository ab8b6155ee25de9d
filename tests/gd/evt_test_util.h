// A view object with its record, window information and render state, bound to test
// operations that log their calls, and the device-context drawing recorded the same way: what
// the tests of the view events, picking, outputs and display modules stand on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/gd/gd_cam_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace evt_test {

// Calls of the test operations and of the device-context drawing, one line each.
inline std::vector<std::string>& calls() {
    // A static inside an inline function is one object for the whole program, so all test sources
    // that include this header share the log. EvtTest::SetUp empties it.
    static std::vector<std::string> c;
    return c;
}
inline int& available_answer() {
    // What op_view_available answers. Set to 0, it makes a view refuse a palette; EvtTest::SetUp
    // puts it back to 1.
    static int a = 1;
    return a;
}

inline int op_view_delete(GDrender_view*) {
    calls().push_back("view_delete");
    return 1;
}
inline int op_view_resize(GDrender_view*) {
    calls().push_back("view_resize");
    return 1;
}
inline int op_view_refresh(GDrender_view*) {
    calls().push_back("view_refresh");
    return 1;
}
inline int op_view_swap2(GDrender_view*) {
    calls().push_back("view_swap2");
    return 1;
}
inline int op_view_available(GDrender_view*) {
    calls().push_back("view_available");
    // The call is logged before the answer is given, so a refusal shows in the log as well.
    return available_answer();
}
inline int op_view_get_buffers(GDrender_view*) {
    calls().push_back("view_get_buffers");
    return 7;
}
// The other view operations a binding fetches and a redraw calls, each logging its name.
#define EVT_VIEW_OP(name)                  \
    inline int op_##name(GDrender_view*) { \
        calls().push_back(#name);          \
        return 1;                          \
    }
// The macro pastes the name into the function and turns it into text for the log: this line
// defines op_view_create, which logs "view_create". An operation added here also needs a line in
// register_test_ops and a func member in view_text.
EVT_VIEW_OP(view_create)
EVT_VIEW_OP(view_clear)
EVT_VIEW_OP(view_transp_pass)
EVT_VIEW_OP(view_transp_sort)
EVT_VIEW_OP(view_accel)
EVT_VIEW_OP(view_accel2d)
EVT_VIEW_OP(view_swap1)
EVT_VIEW_OP(view_image_pass)
EVT_VIEW_OP(view_set_video_mode)
EVT_VIEW_OP(view_set_left_eye)
EVT_VIEW_OP(view_set_right_eye)
#undef EVT_VIEW_OP
inline int op_view_get_image(GDrender_view*, GDimage*) {
    calls().push_back("view_get_image");
    // Answers 0 and leaves the image as it was, while op_view_put_image answers 1.
    return 0;
}
inline int op_view_put_image(GDrender_view*, GDimage*) {
    calls().push_back("view_put_image");
    return 1;
}

// A drawing call: which primitive, its points, and the state's draw mode and line style then.
struct Drawn {
    std::string what;
    // Coordinates as a flat list of x and y in turn, so n points give 2n numbers.
    std::vector<int> points;
    // Is -1 when the drawing call came without a state, and so is line_style.
    int draw_mode;
    int line_style;
    // The comparison of all members lets a test compare the whole drawn() list with an expected
    // one in a single check.
    bool operator==(const Drawn&) const = default;
};
inline std::vector<Drawn>& drawn() {
    static std::vector<Drawn> d;
    return d;
}
inline void record_dc(const char* what, GDstate* s, int n, const int16_t* p) {
    Drawn d{what, {}, s ? s->draw_mode : -1, s ? s->line_style : -1};
    // The coordinates are copied, because the caller's array need not outlive the call. Two points
    // (1,2) and (3,4) become 1, 2, 3, 4.
    for (int i = 0; i < 2 * n; ++i) d.points.push_back(p[i]);
    drawn().push_back(d);
}
// The two float arrays are not recorded, so a test cannot check them through drawn().
inline void dc_lines(GDstate* s, int n, const int16_t* p, const float*, const float*) {
    record_dc("lines", s, n, p);
}
inline void dc_polyline(GDstate* s, int n, const int16_t* p, const float*, const float*, int) {
    record_dc("polyline", s, n, p);
}

// The texts given here are the ones view_text writes as func values, and the two must match letter
// by letter for a view to find its operation. The image operations have a signature of their own
// and so are registered under a type of their own.
inline void register_test_ops() {
    GDadd_render_op<GDview_op>(op_view_delete, "evt_view_delete");
    GDadd_render_op<GDview_op>(op_view_resize, "evt_view_resize");
    GDadd_render_op<GDview_op>(op_view_refresh, "evt_view_refresh");
    GDadd_render_op<GDview_op>(op_view_swap2, "evt_view_swap2");
    GDadd_render_op<GDview_op>(op_view_available, "evt_view_available");
    GDadd_render_op<GDview_op>(op_view_get_buffers, "evt_view_get_buffers");
    GDadd_render_op<GDview_op>(op_view_create, "evt_view_create");
    GDadd_render_op<GDview_op>(op_view_clear, "evt_view_clear");
    GDadd_render_op<GDview_op>(op_view_transp_pass, "evt_view_transp_pass");
    GDadd_render_op<GDview_op>(op_view_transp_sort, "evt_view_transp_sort");
    GDadd_render_op<GDview_op>(op_view_accel, "evt_view_accel");
    GDadd_render_op<GDview_op>(op_view_accel2d, "evt_view_accel2d");
    GDadd_render_op<GDview_op>(op_view_swap1, "evt_view_swap1");
    GDadd_render_op<GDview_op>(op_view_image_pass, "evt_view_image_pass");
    GDadd_render_op<GDview_op>(op_view_set_video_mode, "evt_view_set_video_mode");
    GDadd_render_op<GDview_op>(op_view_set_left_eye, "evt_view_set_left_eye");
    GDadd_render_op<GDview_op>(op_view_set_right_eye, "evt_view_set_right_eye");
    GDadd_render_op<GDview_image_op>(op_view_get_image, "evt_view_get_image");
    GDadd_render_op<GDview_image_op>(op_view_put_image, "evt_view_put_image");
    // The drawing over the views comes from a renderer's services: a record that offers only
    // those, under a number no view here uses.
    GDrenderer drawing = GDrenderer_named(3, "test drawing");
    drawing.services.dc_lines = dc_lines;
    drawing.services.dc_polyline = dc_polyline;
    // Registered once both drawing services are filled in; the record's other fields stay as
    // GDrenderer_named made them.
    GDrenderer_register(drawing);
}

// The view's values, references and test operations, as V text.
inline std::string view_text(const std::string& name, const std::string& extra = "") {
    // Each func member has the plain operation name and its value the registered name with "evt_"
    // in front. extra goes in just before the closing brace, so it must be complete member
    // statements, each ending in a semicolon.
    return "group " + name +
           " {"
           " int renderer = 0; int accel = 0; int timer = 0; int blend_mode = 0;"
           " int pcache = 0; int mode = 0; int buffer = 1; float back_col[3] = {0,0,0};"
           " int output_enabled = 1; int aspect = 0; int stereo = 0; int stereo_enable = 0;"
           " int video = 0; int video_off = 0; float stereo_balance = 1; float stereo_offset = 1;"
           " int refresh = 0; int trigger = 0; int config_flags = 0; int vobjs = 0;"
           " int ts_enable = 0; int ts_uniform = 0; float ts_scale = 1; float ts_yscale = 1;"
           " float ts_xorig = 0; float ts_yorig = 0;"
           " group &handle; group &buffers; group &virtpal; group &pick_ctrl;"
           " group &picked_camera; group &picked_obj; group &objects[];"
           " func view_delete = \"evt_view_delete\"; func view_resize = \"evt_view_resize\";"
           " func view_refresh = \"evt_view_refresh\"; func view_swap2 = \"evt_view_swap2\";"
           " func view_available = \"evt_view_available\";"
           " func view_get_buffers = \"evt_view_get_buffers\";"
           " func view_create = \"evt_view_create\"; func view_clear = \"evt_view_clear\";"
           " func view_transp_pass = \"evt_view_transp_pass\";"
           " func view_transp_sort = \"evt_view_transp_sort\";"
           " func view_accel = \"evt_view_accel\"; func view_accel2d = \"evt_view_accel2d\";"
           " func view_swap1 = \"evt_view_swap1\"; func view_image_pass = \"evt_view_image_pass\";"
           " func view_set_video_mode = \"evt_view_set_video_mode\";"
           " func view_set_left_eye = \"evt_view_set_left_eye\";"
           " func view_set_right_eye = \"evt_view_set_right_eye\";"
           " func view_get_image = \"evt_view_get_image\";"
           " func view_put_image = \"evt_view_put_image\";" +
           extra + " };";
}

// Gives each test an empty object tree with the definitions loaded, and owns all the records its
// helpers make. view, camera and object each enter their record in a list, and TearDown frees from
// these lists, so a test must not free such a record itself.
class EvtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order matters: old state is dropped first, then functions are registered, and then
        // the definitions are loaded, so that the names their func values may use are known by
        // then.
        OMtest_reset();
        PALsys_test_reset();
        ASSERT_EQ(PALregister(), 1);
        ASSERT_EQ(GDdisplay_register_funcs(), 1);
        register_test_ops();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "gd_palette.v", "templ_gd_output.v", "templ_gd_modules.v"}));
        // The logs are emptied after the loading, so a test starts with nothing left from an
        // earlier test or from the set-up.
        calls().clear();
        drawn().clear();
        available_answer() = 1;
        // Capture starts last; reports made during the set-up are not among those reports()
        // returns.
        ERRcapture_start();
    }
    void TearDown() override {
        for (GDobject* o : objects_) {
            // The record is taken off its OM object before it is deleted, so the object does not
            // keep a pointer to freed memory.
            GDlocal_clear<GDobject>(o->id);
            // The child array was grown with realloc and goes back through free, while the object
            // itself came from new.
            std::free(o->children);
            // Gives back the reference that object() took.
            if (o->xform) GDxform_ref_dec(o->xform);
            delete o;
        }
        for (GDcamera* c : cameras_) {
            std::free(c->objs);
            delete c;
        }
        for (GDview* v : views_) {
            GDlocal_clear<GDview>(v->id);
            // The palette can outlive the view, so its list must lose this pointer. The last entry
            // fills the gap: {a, v, b} with 3 views becomes {a, b} with 2.
            if (v->virtpal) {
                PALvirt* vp = v->virtpal;
                for (int i = 0; i < vp->nviews; ++i)
                    if (vp->views[i] == v) vp->views[i] = vp->views[--vp->nviews];
            }
            // The depth and frame data are arrays of the ARR module and must be freed by it.
            if (v->fb_data) ARRfree(v->fb_data);
            if (v->zb_data) ARRfree(v->zb_data);
            // These three take the record as their argument, so they have to run before it is
            // freed.
            GDstack_delete(v);
            GDview_free_window_info(v);
            GDstate_delete(v);
            std::free(v->cameras);
            std::free(v->objs);
            std::free(v);
        }
        // The lists must end up empty, because a test may call TearDown and SetUp again within its
        // own body; old pointers would then be freed twice.
        objects_.clear();
        cameras_.clear();
        views_.clear();
        // The instances go after the records above, whose clean-up still uses the object ids.
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
        PALsys_test_reset();
    }

    static OMobj_id obj(const std::string& path) {
        // Paths start at the instance root, so "v.handle" is the member handle of the group v made
        // by parse.
        return OMfind_str_subobj(OMinst_obj, path.c_str(), 0);
    }
    static void parse(const std::string& text) {
        // A failed ASSERT in a helper leaves just the helper. The test is marked as failed but
        // goes on, so what follows may work with objects that are not there.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
    }
    static void set_int(const std::string& path, int v) {
        ASSERT_EQ(OMset_int_val(obj(path), v), 1) << path;
    }
    // The status of the read is not returned. If the read fails, the fallback comes back instead,
    // a number chosen to match no expected value.
    static int get_int(const std::string& path, int fallback = -12345) {
        int v = fallback;
        OMget_int_val(obj(path), &v);
        return v;
    }
    static double get_real(const std::string& path, double fallback = -12345) {
        double v = fallback;
        OMget_real_val(obj(path), &v);
        return v;
    }
    static void link(const std::string& ref, const std::string& target) {
        ASSERT_EQ(OMset_obj_ref(obj(ref), obj(target), 0), 1) << ref << " -> " << target;
    }
    static OMobj_id ref_target(const std::string& path) {
        OMobj_id t = OMnull_obj;
        // A missing member and a reference that cannot be followed both give the null object.
        if (OMget_obj_ref(obj(path), &t, 0) != 1) return OMnull_obj;
        return t;
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        // Stopping the capture hands over its records and starting it again opens an empty one.
        // Reading thus uses the reports up, and tests call this to drop earlier ones too.
        std::vector<ErrRecord> got = ERRcapture_stop();
        ERRcapture_start();
        std::vector<std::string> out;
        // Printed text is captured under the names <stdout> and <stderr> and is left out here;
        // messages() keeps it.
        for (const ErrRecord& e : got)
            if (e.routine != "<stdout>" && e.routine != "<stderr>")
                out.push_back(e.routine + ": " + e.text);
        return out;
    }
    // Reports and printed texts since the last call, printed texts as "<stdout>: text".
    static std::vector<std::string> messages() {
        // The function in braces is called on the spot, so the capture is stopped and started
        // again before the lines are formatted.
        return kt_test::report_lines([] {
            std::vector<ErrRecord> got = ERRcapture_stop();
            ERRcapture_start();
            return got;
        }());
    }

    // A view object with a record, an off-screen handle of width x height (event 0), window
    // information, a state stack and a render state.
    GDview* view(const std::string& name, int width = 64, int height = 48,
                 const std::string& extra = "") {
        parse(view_text(name, extra));
        parse("group " + name +
              "_handle { int event = 0; ptr window; ptr hdc; int offScreen = 1;"
              " int width = " +
              std::to_string(width) + "; int height = " + std::to_string(height) + "; };");
        link(name + ".handle", name + "_handle");
        // Zeroed memory leaves every operation null until it is set below, so code that calls an
        // unset one has to cope with null. TearDown frees it with free to match.
        auto* v = static_cast<GDview*>(std::calloc(1, sizeof(GDview)));
        v->id = obj(name);
        v->handle = obj(name + "_handle");
        // The null object is assigned explicitly and not left to the zero bytes.
        v->pick_ctrl = OMnull_obj;
        v->buffer = 1;
        // The same values as in view_text. Left at zero, true scale would be refused for the view.
        v->ts_scale = 1.0f;
        v->ts_yscale = 1.0f;
        // These two are called straight from the record; other view operations are reachable by
        // name through the object's func members.
        v->ops.view_delete = op_view_delete;
        v->ops.view_swap2 = op_view_swap2;
        // The state operations of a renderer that binds the generic setters: a popped stack
        // level puts the render state back through them.
        cam_test::bind_generic_setters(v->ops);
        // From here on GDget_local on the view object finds this record, which the attach
        // functions and GDview_update depend on.
        EXPECT_EQ(GDlocal_set(v->id, v), 1);
        // Listed at once, so that TearDown frees the record even when a later step fails.
        views_.push_back(v);
        // The view's values read once, as the record's creation reads them: a later update
        // acts on changes only.
        GDview_update_view(v);
        EXPECT_EQ(GDview_get_window_info(v), 1);
        // The state as a renderer's view_create leaves it: made, set to its defaults, and as
        // large as the window.
        GDstack_create(v);
        // The state has to exist before it can be initialised, and the size is copied afterwards
        // so that it is not lost to the defaults.
        GDstate_create(v);
        GDstate_init(v);
        // A failed EXPECT above does not stop the function, so the window information may still be
        // null here.
        if (v->window_info) {
            v->state->width = v->window_info->width;
            v->state->height = v->window_info->height;
        }
        return v;
    }

    GDcamera* camera(GDview* v, const std::string& name, int type = 0) {
        // The record is not attached to this group, unlike those of views and objects, so TearDown
        // has nothing to clear on it.
        parse("group " + name + " { int pickable = 1; };");
        auto* c = new GDcamera{};
        c->id = obj(name);
        c->type = type;
        c->pickable = 1;
        // Corners 0,0 and 1,1 in fractions of the view: the camera covers all of it.
        c->window[0] = 0.0f;
        c->window[1] = 0.0f;
        c->window[2] = 1.0f;
        c->window[3] = 1.0f;
        c->wsize = 5.0f;
        cameras_.push_back(c);
        // The view holds pointers in a growing array, in the order the cameras were made; the
        // cameras themselves belong to the fixture.
        v->cameras = static_cast<GDcamera**>(
            std::realloc(v->cameras, sizeof(GDcamera*) * static_cast<size_t>(v->ncams + 1)));
        v->cameras[v->ncams++] = c;
        return c;
    }

    // A graphics object with pick information, under a camera (parent null) or another object;
    // `input` names the field whose "pick" method the pick walk calls.
    GDobject* object(const std::string& name, GDcamera* camera, GDobject* parent,
                     const std::string& input = "") {
        // The group carries the pick information and transform members that the lines below read
        // by path.
        parse("group " + name + " { GDM.DefaultPickInfo pick_info; GDM.DefaultXform xform; };");
        auto* o = new GDobject{};
        o->id = obj(name);
        // The field must have been parsed before this call, since it is looked up here by name.
        o->input = input.empty() ? OMnull_obj : obj(input);
        o->visible = 1;
        o->pickable = 1;
        o->pick_info = GDlocal<GDpick_info>(obj(name + ".pick_info"), GDpick_info_create);
        o->xform = GDxform_alloc(obj(name + ".xform"));
        // The object holds a reference to its transform for as long as it lives; TearDown gives it
        // back.
        if (o->xform) GDxform_ref_inc(o->xform);
        EXPECT_EQ(GDlocal_set(o->id, o), 1);
        objects_.push_back(o);
        // The parent wins when both are given. With neither, the object hangs nowhere and no walk
        // reaches it, but it is still listed and freed.
        if (parent) {
            parent->children = static_cast<GDobject**>(std::realloc(
                parent->children, sizeof(GDobject*) * static_cast<size_t>(parent->nchildren + 1)));
            // Children are appended, so an object made later comes later in the list. A walk by a
            // camera of type 1 tries it first.
            parent->children[parent->nchildren++] = o;
        } else if (camera) {
            camera->objs = static_cast<GDobject**>(std::realloc(
                camera->objs, sizeof(GDobject*) * static_cast<size_t>(camera->nobjs + 1)));
            camera->objs[camera->nobjs++] = o;
        }
        return o;
    }

    // These lists own the records. The arrays inside views, cameras and objects hold plain
    // pointers to the same ones.
    std::vector<GDview*> views_;
    std::vector<GDcamera*> cameras_;
    std::vector<GDobject*> objects_;
};

}  // namespace evt_test
