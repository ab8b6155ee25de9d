// A fresh object tree per test with graphics objects, views and cameras made from small test
// templates, the object methods registered, view and camera records made by the test, and
// state operations that record every call, so that a walk shows what it set.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace obj_test {

// Every recorded call, one line each: "name(arguments)".
inline std::vector<std::string>& calls() {
    static std::vector<std::string> v;
    return v;
}

inline std::string fmt(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
    return b;
}
inline std::string floats(const float* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + fmt(v[i]);
    return s;
}
inline std::string ints(const int* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}
inline void note(const std::string& line) {
    calls().push_back(line);
}
// The display name the walks report, or the object's path.
inline std::string name_of(const GDobject* o) {
    if (o->name[0]) return o->name;
    char b[256] = {0};
    OMret_obj_path_to(o->id, OMinst_obj, b, sizeof b);
    return b;
}

#define OBJ_REC_INT(slot)                          \
    inline int rec_##slot(GDrender_view*, int v) { \
        note(#slot "(" + std::to_string(v) + ")"); \
        return 1;                                  \
    }
#define OBJ_REC_FLOAT(slot)                          \
    inline int rec_##slot(GDrender_view*, float v) { \
        note(#slot "(" + fmt(v) + ")");              \
        return 1;                                    \
    }
#define OBJ_REC_FLOATS(slot, n)                             \
    inline int rec_##slot(GDrender_view*, const float* v) { \
        note(#slot "(" + floats(v, n) + ")");               \
        return 1;                                           \
    }
OBJ_REC_FLOATS(state_set_material, 4)
OBJ_REC_FLOATS(state_set_specular_color, 3)
OBJ_REC_FLOAT(state_set_transparency)
OBJ_REC_FLOATS(state_set_color, 3)
OBJ_REC_FLOATS(state_set_highlight_colors, 6)
OBJ_REC_INT(state_set_draw_mode)
OBJ_REC_INT(state_set_line_width)
OBJ_REC_INT(state_set_line_style)
OBJ_REC_INT(state_set_line_aa)
OBJ_REC_FLOAT(state_set_dir_pt_size)
OBJ_REC_INT(state_set_subdiv)
OBJ_REC_INT(state_set_backface_cull)
OBJ_REC_INT(state_set_jitter)
OBJ_REC_INT(state_set_vox_interp)
OBJ_REC_INT(state_set_ray_algo)
OBJ_REC_INT(state_set_ray_norm)
OBJ_REC_INT(state_set_fat_ray)
OBJ_REC_FLOAT(state_set_sfp_absorb)
OBJ_REC_FLOAT(state_set_sfp_emit)
OBJ_REC_INT(state_set_mode_normals)
OBJ_REC_INT(state_set_mode_outline)
OBJ_REC_FLOATS(state_concat_obj_matrix, 16)
#undef OBJ_REC_INT
#undef OBJ_REC_FLOAT
#undef OBJ_REC_FLOATS

inline int rec_state_set_mode(GDrender_view*, const int* m) {
    note("state_set_mode(" + ints(m, 5) + ")");
    return 1;
}
inline int rec_state_set_font(GDrender_view*, const char* f) {
    note(std::string("state_set_font(") + (f ? f : "") + ")");
    return 1;
}
inline int rec_state_set_cmap(GDrender_view*, OMobj_id id) {
    char b[256] = {0};
    OMret_obj_path_to(id, OMinst_obj, b, sizeof b);
    note(std::string("state_set_cmap(") + b + ")");
    return 1;
}
inline int rec_state_set_texture(GDrender_view*, GDtexture* t, const float* m) {
    note("state_set_texture(" + std::string(t ? "texture" : "none") + ";" + floats(m, 16) + ")");
    return 1;
}
inline int rec_state_update_matrix(GDrender_view*) {
    note("state_update_matrix()");
    return 1;
}
inline int rec_state_set_www_anchor(GDrender_view*, const char* url, const char* label) {
    note(std::string("state_set_www_anchor(") + url + "," + label + ")");
    return 1;
}

// Every state operation the object walks call, recording.
inline void bind_recording_ops(GDrender_ops& ops) {
#define OBJ_BIND(slot) ops.slot = &rec_##slot
    OBJ_BIND(state_set_material);
    OBJ_BIND(state_set_specular_color);
    OBJ_BIND(state_set_transparency);
    OBJ_BIND(state_set_color);
    OBJ_BIND(state_set_highlight_colors);
    OBJ_BIND(state_set_draw_mode);
    OBJ_BIND(state_set_line_width);
    OBJ_BIND(state_set_line_style);
    OBJ_BIND(state_set_line_aa);
    OBJ_BIND(state_set_dir_pt_size);
    OBJ_BIND(state_set_subdiv);
    OBJ_BIND(state_set_backface_cull);
    OBJ_BIND(state_set_jitter);
    OBJ_BIND(state_set_vox_interp);
    OBJ_BIND(state_set_ray_algo);
    OBJ_BIND(state_set_ray_norm);
    OBJ_BIND(state_set_fat_ray);
    OBJ_BIND(state_set_sfp_absorb);
    OBJ_BIND(state_set_sfp_emit);
    OBJ_BIND(state_set_mode);
    OBJ_BIND(state_set_mode_normals);
    OBJ_BIND(state_set_mode_outline);
    OBJ_BIND(state_set_font);
    OBJ_BIND(state_set_cmap);
    OBJ_BIND(state_set_texture);
    OBJ_BIND(state_concat_obj_matrix);
    OBJ_BIND(state_update_matrix);
    OBJ_BIND(state_set_www_anchor);
#undef OBJ_BIND
}

// The render and pick methods of the test field: each call is recorded with the object's name
// and the depth of the state stack at the time.
inline void test_render(GDobject* o, GDstate* s) {
    const int depth = (s && s->view && s->view->stack) ? s->view->stack->depth : -1;
    note("render " + name_of(o) + " depth " + std::to_string(depth));
}
// A pick that hits: one pick added to the picked object's information.
inline void test_pick(GDobject* o, GDstate* s) {
    note("pick " + name_of(o));
    if (s && s->pick.info) GDpick_info_add_pick_data(&s->pick);
}
inline void test_pick_miss(GDobject* o, GDstate*) {
    note("pick " + name_of(o));
}
// A renderer's view_available that accepts, and one that refuses.
inline int test_view_accepts(GDrender_view*) {
    note("view_available yes");
    return 1;
}
inline int test_view_refuses(GDrender_view*) {
    note("view_available no");
    return 0;
}
inline int test_view_delete(GDrender_view*) {
    note("view_delete");
    return 1;
}
inline int test_noop(OMobj_id, int, int) {
    return 1;
}

// The values the object update reads, with their usual defaults.
inline constexpr const char* kTemplates = R"(
group ObjTestField {
   func render = "obj_test_render";
   func pick = "obj_test_pick";
   group &pick_info;
};
group ObjTestObject {
   int visible = 1;
   int pickable = 1;
   int cached = 0;
   int cache_size = 64;
   int active = 0;
   int type = 0;
   int dith_tech = 0;
   int interp_type = 0;
   int tmap_method = 0;
   int tri_subdiv_type = 0;
   int tri_subdiv_aval = 0;
   int tri_subdiv_fval = 0;
   float missing_val = 0;
   float missing_rgb[3] = {0,0,0};
   float window[];
   int surf_conv = 0;
   int chunk = 0;
   int surf_chunk = 1000;
   int line_chunk = 1000;
   int surf_subdiv = 1;
   int space = 0;
   int use_altobj = 0;
   int xform_mode = 0;
   string name = "";
   string WWW_url = "";
   string WWW_label = "";
   int distrib_render = 0;
   int distrib_display_mode = 2;
   int distrib_col_mode = 1;
   group &input;
   group &altobj;
   group &dmap;
   group &props;
   group &modes;
   group &texture;
   group &pick_info;
   group &xform;
   group &alt_xform;
   group &txtr_xform;
   group &objects[];
   int nobjs => array_size(objects);
   omethod+notify_deinst del = "GDobject_delete";
};
group ObjTestMissField {
   func render = "obj_test_render";
   func pick = "obj_test_pick_miss";
};
group ObjTestBareField {
   func render = "obj_test_render";
};
// A lean object for trees of thousands.
group ObjTestNode {
   int visible = 1;
   int pickable = 1;
   group &input;
   group &pick_info;
   group &objects[];
   int nobjs => array_size(objects);
   omethod+notify_deinst del = "GDobject_delete";
};
group ObjTestView {
   int mode = 1;
   int update = 0;
   int list_update = 0;
   group &cameras[];
   group &objects[];
   group &light_info;
   group &output;
   group &pick_ctrl;
   group &virtpal;
   func view_available = "obj_test_view_accepts";
   omethod pal_func = "obj_test_noop";
};
group ObjTestRefusingView {
   int mode = 1;
   int update = 0;
   group &virtpal;
   func view_available = "obj_test_view_refuses";
   omethod pal_func = "obj_test_noop";
};
group ObjTestCamera {
   int type = 0;
   int mode = 1;
   group &objects[];
   int nobjs;
   group &xform;
   omethod upd_func = "obj_test_noop";
};
)";

// A chain of object records n levels deep, without objects in the object manager (trees of
// tens of thousands of levels would cost the object manager more than the walks): each record
// the only child of the one before, visible and pickable, drawn from the given field.
class RecordChain {
  public:
    RecordChain(int n, OMobj_id field) : records_(static_cast<size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            GDobject& o = records_[static_cast<size_t>(i)];
            o.id = OMobj_id{int64_t{1} << 40 | i, 0, 0};
            o.input = field;
            o.dmap = OMnull_obj;
            o.visible = o.pickable = 1;
            if (i == 0) continue;
            GDobject& up = records_[static_cast<size_t>(i - 1)];
            up.children = static_cast<GDobject**>(std::malloc(sizeof(GDobject*)));
            up.children[0] = &o;
            up.nchildren = 1;
            o.parents = static_cast<GDobject**>(std::malloc(sizeof(GDobject*)));
            o.parents[0] = &up;
            o.nparents = 1;
        }
    }
    ~RecordChain() {
        for (GDobject& o : records_) {
            std::free(o.children);
            std::free(o.parents);
        }
    }
    RecordChain(const RecordChain&) = delete;
    RecordChain& operator=(const RecordChain&) = delete;
    GDobject* top() { return &records_.front(); }
    GDobject* bottom() { return &records_.back(); }
    std::vector<GDobject>& records() { return records_; }

  private:
    std::vector<GDobject> records_;
};

class ObjTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        static const OMnamed_func kFuncs[] = {
            {OMgeneric(&test_render), "obj_test_render"},
            {OMgeneric(&test_pick), "obj_test_pick"},
            {OMgeneric(&test_pick_miss), "obj_test_pick_miss"},
            {OMgeneric(&test_view_accepts), "obj_test_view_accepts"},
            {OMgeneric(&test_view_refuses), "obj_test_view_refuses"},
            {OMgeneric(&test_noop), "obj_test_noop"},
        };
        ASSERT_EQ(OMadd_named_funcs(kFuncs, static_cast<int>(std::size(kFuncs))), 1);
        ASSERT_EQ(GDobject_register_funcs(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v"}));
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kTemplates, 0), 1);
        env_.unset("XP_CACHE_SIZE");
        calls().clear();
        ERRcapture_start();
    }
    void TearDown() override {
        // The objects' removal methods detach them from the views and cameras, which must
        // still be there.
        kt_test::destroyInstances();
        for (GDcamera& c : cameras_) {
            std::free(c.views);
            std::free(c.objs);
            GDxform_ref_dec(c.xform);
        }
        for (GDview& v : views_) {
            std::free(v.cameras);
            std::free(v.objs);
            GDstack_delete(&v);
        }
        ERRcapture_stop();
        OMtest_reset();
    }

    static OMobj_id id(const std::string& path) {
        return OMfind_str_subobj(OMinst_obj, path.c_str(), 1);
    }
    static void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
    }
    static int int_of(const std::string& path) {
        int v = -12345;
        OMget_int_val(id(path), &v);
        return v;
    }

    // A graphics object and its record.
    GDobject* object(const std::string& name, const std::string& body = "") {
        parse("ObjTestObject " + name + " {" + body + "};");
        return record(name);
    }
    static GDobject* record(const std::string& name) {
        return GDlocal<GDobject>(id(name), &GDobject_create);
    }
    // Objects made and brought up to date by their update.
    GDobject* updated(const std::string& name, const std::string& body = "") {
        GDobject* o = object(name, body);
        GDobject_update(id(name), 0, 0);
        return o;
    }

    // A chain of n lean objects inside the group "deep" ("deep.n0" on top), each the only
    // child of the one before → the records, top first.
    std::vector<GDobject*> chain(int n, const std::string& body = "") {
        std::string text = "group deep {";
        for (int i = 0; i < n; ++i) text += "ObjTestNode n" + std::to_string(i) + " {" + body + "};";
        parse(text + "};");
        std::vector<GDobject*> out;
        for (int i = 0; i < n; ++i) out.push_back(record("deep.n" + std::to_string(i)));
        for (int i = 1; i < n; ++i)
            EXPECT_EQ(GDobject_attach_object(out[i - 1]->id, out[i]->id, 0), 1);
        return out;
    }

    // A view object with a record as a renderer's view_create leaves it: a state, a stack,
    // window information, the recording state operations.
    GDview* view(const std::string& name, const std::string& templ = "ObjTestView") {
        parse(templ + " " + name + ";");
        views_.emplace_back();
        states_.emplace_back();
        windows_.emplace_back();
        GDview* v = &views_.back();
        v->id = id(name);
        v->pick_ctrl = OMnull_obj;
        v->handle = OMnull_obj;
        v->mode = 1;
        v->state = &states_.back();
        v->state->view = v;
        v->state->camera_dim = 3;
        EXPECT_EQ(GDstack_create(v), 1);
        v->window_info = &windows_.back();
        bind_recording_ops(v->ops);
        EXPECT_EQ(GDlocal_set(v->id, v), 1);
        return v;
    }

    // A camera object (type 0 3D, 1 2D) with a record as its creation leaves it.
    GDcamera* camera(const std::string& name, int type = 0) {
        parse("ObjTestCamera " + name + " { type = " + std::to_string(type) + "; };");
        cameras_.emplace_back();
        GDcamera* c = &cameras_.back();
        c->id = id(name);
        c->upd_func = OMfind_str_subobj(c->id, "upd_func", 1);
        c->type = type;
        c->mode = 1;
        EXPECT_EQ(GDlocal_set(c->id, c), 1);
        return c;
    }

    // Reports since the last call, as "routine: text".
    static std::vector<std::string> reports() {
        std::vector<std::string> out = kt_test::report_lines(ERRcapture_stop());
        ERRcapture_start();
        return out;
    }
    static std::vector<std::string> take_calls() {
        std::vector<std::string> out;
        out.swap(calls());
        return out;
    }

    kt_test::EnvGuard env_;
    std::deque<GDview> views_;
    std::deque<GDstate> states_;
    std::deque<GDwindow_info> windows_;
    std::deque<GDcamera> cameras_;
};

}  // namespace obj_test
