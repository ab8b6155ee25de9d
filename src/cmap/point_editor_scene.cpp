// The point editor's scene on the scene core: the records of the module's view, camera and point
// object, the matrix the camera shows the object with, the pick the view left in the object's
// pick information, pixel conversions in the camera's window, and the highlight square drawn
// over the view with a renderer's drawing service.
//
// That drawing is the view's renderer's service (else the first renderer's that offers one), so
// that the editor runs on whichever build brings one and says so once when none does.
#include <cstdint>
#include <string>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/cmap/cmap_status.h"
#include "src/cmap/point_editor.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

using kt_cmap::kPointEditorFile;

#define STATUS(st, what) CMAP_STATUS((st), kPointEditorFile, (what))
#define OBJECT(id, what) CMAP_OBJECT((id), kPointEditorFile, (what))
#define POINTER(p, what) CMAP_POINTER((p), kPointEditorFile, (what))

// The object a module's reference leads to; the null id for an unset reference, so that no
// record is ever made for the reference itself.
OMobj_id scene_target_of(OMobj_id ref) {
    if (OMis_null_obj(ref)) return OMnull_obj;
    if (!OMobj_is_type_of(ref, OM_type_link)) return ref;
    OMobj_id t = OMnull_obj;
    if (OMget_obj_val(ref, &t) != 1 || OMis_null_obj(t) || OMobj_is_type_of(t, OM_type_link))
        return OMnull_obj;
    return t;
}

std::string path_of(OMobj_id id) {
    std::string p = OMobj_path_text(id, OMnull_obj);
    return p.empty() ? "?" : p;
}

bool shown_by(const GDcamera* c, const GDobject* o) {
    for (int i = 0; i < c->nobjs; ++i)
        if (c->objs && GDobject_in_tree(c->objs[i], o->id)) return true;
    return false;
}

// The first pick of the object's pick information into the buffer.
bool read_pick(OMobj_id object, PEpoint_buffer* b) {
    OMobj_id info = OMnull_obj;
    int st = GDget_refer_db(object, "pick_info", &info);
    if (st == 1 && OMis_null_obj(info)) st = 0;
    if (!STATUS(st, "Error getting pick_info_id")) return false;
    b->npicked = GDpick_info_get_npicked(info);
    b->pick = PEpick{};
    b->cell_type = 0;
    if (b->npicked <= 0) return true;
    OMobj_id data = OMnull_obj;
    st = GDget_refer_db(info, "pick_data", &data);
    if (st == 1 && OMis_null_obj(data)) st = 0;
    if (!STATUS(st, "Error getting pick_data_id")) return false;
    GDpick_data d{};
    if (!STATUS(GDpick_info_get_pickdata(data, 0, &d), "Error getting pick_data_id")) return false;
    // The vertex, not the hit: a point is snapped to where it lies, however near the pointer
    // came to it.
    for (int k = 0; k < 3; ++k) b->pick.point[k] = d.vertex[k];
    b->pick.cell = d.cell_index;
    b->pick.field = d.field;
    b->pick.cell_set = d.cell_set;
    return STATUS(FLDget_cell_type(d.cell_set, &b->cell_type),
                  "Error getting picked object cell type");
}

class CoreScene final : public PEscene {
  public:
    void start() { told_no_dc_ = false; }

    bool get_point_data(OMobj_id view, OMobj_id camera, OMobj_id object,
                        PEpoint_buffer* b) override {
        b->view = b->camera = b->object = nullptr;
        const OMobj_id vid = scene_target_of(view), cid = scene_target_of(camera),
                       oid = scene_target_of(object);
        if (!OBJECT(vid, "Get the view id") || !OBJECT(cid, "Get the camera id") ||
            !OBJECT(oid, "Get the point object id"))
            return false;
        auto* v = GDlocal<GDview>(vid, GDview_init);
        auto* c = GDlocal<GDcamera>(cid, GDcamera_create);
        auto* o = GDlocal<GDobject>(oid, GDobject_create);
        if (!POINTER(v, "Get the view record") || !POINTER(c, "Get the camera record") ||
            !POINTER(o, "Get the point object record"))
            return false;
        // Without a render state the view has no window the pointer could be in; a camera that
        // does not show the object has no matrix for it. Either would put points where the
        // user did not click.
        if (!v->state) {
            ERRverror("modPointEditor", ERR_ERROR,
                      "the view %s is not drawn: its points cannot be edited",
                      path_of(vid).c_str());
            return false;
        }
        if (!shown_by(c, o)) {
            ERRverror("modPointEditor", ERR_ERROR,
                      "the camera %s does not show the point object %s", path_of(cid).c_str(),
                      path_of(oid).c_str());
            return false;
        }
        b->view = v;
        b->camera = c;
        b->object = o;
        GDmap_get_matrix(v, c, o, b->matrix, 1);
        if (!read_pick(oid, b)) {
            kt_cmap::check_status(0, __LINE__, kPointEditorFile,
                                  "Error getting pick info data structure");
            return false;
        }
        return true;
    }

    void screen_to_world(const PEpoint_buffer& b, int n, const int16_t* screen,
                         float* xy) override {
        GDmap2d_screen_to_world(camera(b), b.inverse, n, screen, xy);
    }

    void ndc_to_pixels(const PEpoint_buffer& b, int n, const float* ndc, int16_t* screen) override {
        const GDcamera* c = camera(b);
        if (!c) return;
        const int* w = c->pixel_window;
        GDsw_ndc_to_pixels_2d(n, ndc, screen, w[0], w[1], w[2] - w[0], w[3] - w[1]);
    }

    void refresh_view(PEpoint_buffer& b) override {
        if (GDview* v = view(b)) GDview_call_func(v, "view_refresh", 0);
    }

    void begin_highlight(PEpoint_buffer& b) override {
        GDview* v = view(b);
        if (!v) return;
        GDstack_push(v);
        GDstate_set_color(v, b.highlight_color);
        GDstate_set_line_width(v, b.line_width);
        GDstate_set_drawable(v, 1);
        GDstate_set_draw_mode(v, b.draw_mode);
    }

    void draw_polygon(PEpoint_buffer& b, int n, const int16_t* points) override {
        GDview* v = view(b);
        if (!v || !v->state || n <= 0) return;
        if (GDdc_polygon_fn fn = dc_polygon(v)) fn(v->state, n, points, nullptr, nullptr);
    }

    void end_highlight(PEpoint_buffer& b) override {
        if (GDview* v = view(b)) GDstack_pop(v);
    }

  private:
    static GDview* view(const PEpoint_buffer& b) { return static_cast<GDview*>(b.view); }
    static GDcamera* camera(const PEpoint_buffer& b) { return static_cast<GDcamera*>(b.camera); }

    GDdc_polygon_fn dc_polygon(const GDview* v) {
        const GDdc_polygon_fn fn = GDrenderer_services_for(v).dc_polygon;
        if (!fn && !told_no_dc_) {
            told_no_dc_ = true;
            ERRerror("dc_polygon", 0, ERR_ERROR,
                     "not registered: no renderer draws over the views");
        }
        return fn;
    }

    bool told_no_dc_ = false;
};

CoreScene g_core_scene;

}  // namespace

PEscene* PEgd_scene() {
    g_core_scene.start();
    return &g_core_scene;
}

// The checks above name this file; the next file of a batch defines its own.
#undef STATUS
#undef OBJECT
#undef POINTER
