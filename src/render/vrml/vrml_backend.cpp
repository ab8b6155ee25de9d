// The VRML renderer's record, its output objects, and the view and state operations that
// start and end a world and write its lights, viewpoint, anchors and textures.
#include "src/render/vrml/vrml_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/vrml/vrml_internal.h"

namespace {

constexpr float kDegree = 0.01745329252f;

// The parameters of a VRML output object, held by the scene core's output record of the object
// (its backend) so that the view holds it as any output.
struct GDvrmlOutput {
    char* file;  // owned; null when none
    int protocol;
    int floatPrec;
    int xformPrec;
    int colorPrec;
    int indent;
    int suppressNormals;
    int compress;
    int width;
    int height;
};

// The address of this function also serves as the kind tag of an output record, which
// vrml_output_of compares before it casts. Any other VRML backend must therefore be held with this
// same function.
void free_vrml_output(void* backend) {
    auto* o = static_cast<GDvrmlOutput*>(backend);
    if (!o) return;
    std::free(o->file);
    std::free(o);
}

// The VRML parameters of an output record; null for an output of another kind (a view may hold
// any output).
GDvrmlOutput* vrml_output_of(GDoutput* out) {
    if (!out || out->backend_free != &free_vrml_output) return nullptr;
    return static_cast<GDvrmlOutput*>(out->backend);
}

// The holder is allocated once and left alive at exit, so no static destructor runs on it. A world
// is finished by close_writer, not by the program ending.
std::unique_ptr<VrmlProto>& writer_slot() {
    static auto* w = new std::unique_ptr<VrmlProto>;
    return *w;
}

// The stage of the world being written: -1 when none has been started or the last was ended, 0
// once opened but still without a viewpoint, 1 after the viewpoint is written. A failed clear can
// leave an old value here with no writer, so the operations below test the slot as well as the
// count.
int g_camera_count = -1;

// Closes the file before destroying the writer and does nothing when there is none. The camera
// count is left to the caller, because a clear goes on to 0 while a swap or delete goes back to
// -1.
void close_writer() {
    auto& w = writer_slot();
    if (!w) return;
    w->vrmlClose();
    w.reset();
}

}  // namespace

// Null between worlds. The pointer is owned by the slot and dies at the next clear, swap or
// delete, so it must not be kept across them.
VrmlProto* GDvrml_writer() {
    return writer_slot().get();
}

int GDvrml_camera_count() {
    return g_camera_count;
}

// True only once the viewpoint is out, which keeps geometry from being written ahead of it.
bool vrml_writing(const GDstate* state) {
    return writer_slot() && g_camera_count == 1 && state;
}

// ---- the output object ----

int GDvrml_output_create(OMobj_id output, int mask, int seq) {
    constexpr const char* kRoutine = "GDvrml_output_create";
    if (OMis_null_obj(kt::om::Params(output).find("local_ptr"))) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Cannot find local ptr");
        return 0;
    }
    auto* o = static_cast<GDvrmlOutput*>(
        kt::alloc_bytes(sizeof(GDvrmlOutput), "can't allocate GDvrmlOutput"));
    if (!o) return 0;
    // From here the scene core's record holds the parameters and releases them through
    // free_vrml_output.
    if (!GDoutput_hold_backend(output, o, &free_vrml_output)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Cannot find local ptr");
        return 0;
    }
    // The first values are read by the same path as later changes, so a new parameter needs adding
    // only in the update.
    return GDvrml_output_update(output, mask, seq);
}

// Reads every parameter again on each call, whatever the mask says. A missing parameter is
// reported but does not stop the others or change the result; only a missing local pointer or VRML
// record returns 0.
int GDvrml_output_update(OMobj_id output, int, int) {
    constexpr const char* kRoutine = "GDvrml_output_update";
    const kt::om::Params p(output);
    if (OMis_null_obj(p.find("local_ptr"))) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Cannot find local ptr");
        return 0;
    }
    GDvrmlOutput* out = vrml_output_of(GDoutput_of(output));
    if (!out) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Cannot find output ptr");
        return 0;
    }
    // The old name goes before the new one is read, so an absent or unset name leaves null and the
    // next clear falls back to its default file name.
    std::free(out->file);
    out->file = nullptr;
    // A value that is not there is reported; one that is there but unset keeps what was.
    auto missing = [&](const char* name, const char* message) {
        if (!OMis_null_obj(p.find(name))) return false;
        if (message) ERRerror(kRoutine, 0, ERR_ERROR, message);
        return true;
    };
    if (!missing("file", "Cannot get file name"))
        if (const auto f = p.get_string("file")) {
            // One byte more than the length, for the terminating zero that the copy brings along.
            out->file = static_cast<char*>(kt::alloc_bytes(f->size() + 1, "can't allocate file name"));
            if (out->file) std::memcpy(out->file, f->c_str(), f->size() + 1);
        }
    // One row ties a parameter name to the field it fills, so a new integer parameter needs a
    // field and a row here and no further code in the loop.
    struct Value {
        const char* name;
        int GDvrmlOutput::*field;
        const char* message;  // null: a missing value is 0, unreported
    };
    static const Value kValues[] = {
        {"protocol", &GDvrmlOutput::protocol, "Cannot get file protocol type"},
        {"floatPrec", &GDvrmlOutput::floatPrec, "Cannot get floatPrec value"},
        {"xformPrec", &GDvrmlOutput::xformPrec, "Cannot get xformPrec value"},
        {"colorPrec", &GDvrmlOutput::colorPrec, "Cannot get colorPrec value"},
        {"indent", &GDvrmlOutput::indent, "Cannot get indent flag"},
        {"suppressNormals", &GDvrmlOutput::suppressNormals, nullptr},
        {"compress", &GDvrmlOutput::compress, nullptr},
        {"width", &GDvrmlOutput::width, "Cannot get width value"},
        {"height", &GDvrmlOutput::height, "Cannot get height value"},
    };
    for (const Value& v : kValues) {
        if (missing(v.name, v.message)) {
            if (!v.message) out->*v.field = 0;
            continue;
        }
        // An unset value keeps the earlier setting only for rows that have a message. For
        // suppressNormals and compress it means 0, so clearing such a flag turns it off.
        if (const auto i = p.get<int>(v.name))
            out->*v.field = *i;
        else if (!v.message)
            out->*v.field = 0;
    }
    return 1;
}

int GDvrml_output_delete(OMobj_id output, int, int) {
    // An output of another renderer is refused here and is not dropped.
    if (!vrml_output_of(GDoutput_of(output))) return 0;
    // The scene core's release of an output: the view lets go of it, then it is freed.
    GDoutput_drop(output);
    return 1;
}

// ---- view operations ----

int GDvrml_view_available(GDrender_view* view) {
    if (!view) return 0;
    view->available = 1;
    return 1;
}

int GDvrml_view_create(GDrender_view* view) {
    if (!view) return 0;
    // An existing state is kept, and only a missing one is created. Both the stack and the state
    // have to be there before state_init is called through the view.
    if (!GDstack_create(view) || (!view->state && !GDstate_create(view))) return 0;
    if (!view->stack || !view->state) return 0;
    GDview_call_func(view, "state_init", 0);
    return 1;
}

// Starts a new world. The previous one is closed first, before any check, so it is complete on
// disk even when this call then fails. After a successful clear the expected order is lights, then
// camera, then anchors, textures and geometry, as each stage is gated by the camera count.
int GDvrml_view_clear(GDrender_view* view) {
    constexpr const char* kRoutine = "GDvrml_view_clear";
    close_writer();
    if (!view) return 0;
    if (!view->output) {
        ERRerror(kRoutine, 0, ERR_ERROR, "no view output");
        return 0;
    }
    GDvrmlOutput* out = vrml_output_of(view->output);
    if (!out) {
        ERRerror(kRoutine, 0, ERR_ERROR, "no view output vrml");
        return 0;
    }
    if (view->state && view->window_info) {
        view->state->width = view->window_info->width;
        view->state->height = view->window_info->height;
    }
    // Stays empty for a protocol other than 0 or 1, which is how the unsupported case is detected
    // below.
    std::unique_ptr<VrmlProto> w;
    if (out->protocol == 0)
        w = std::make_unique<VrmlProto1>();
    else if (out->protocol == 1)
        w = std::make_unique<VrmlProto2>();
    if (!w) {
        ERRerror(kRoutine, 1, ERR_ERROR, "unsupported www protocol %d", out->protocol);
        return 0;
    }
    // All settings go to the writer before vrmlOpen, so that they already hold for whatever
    // opening the file writes.
    w->setFloatPrec(out->floatPrec);
    w->setXformPrec(out->xformPrec);
    w->setColorPrec(out->colorPrec);
    w->setIndent(out->indent != 0);
    w->setSuppressNormals(out->suppressNormals != 0);
    w->setCompress(out->compress != 0);
    // Texts are sized against the picture's height: the view's own when none was given.
    const int width = out->width > 0 ? out->width : view->window_info ? view->window_info->width : 0;
    const int height =
        out->height > 0 ? out->height : view->window_info ? view->window_info->height : 0;
    w->setWidth(width);
    w->setHeight(height);
    writer_slot() = std::move(w);
    writer_slot()->vrmlOpen(UtString(out->file ? out->file : "re.rov"), view->back_col);
    // Opens the stage in which lights and the viewpoint are accepted.
    g_camera_count = 0;
    return 1;
}

// The swap is the end of a frame and so completes the file. Without an open world it succeeds and
// changes nothing, which makes a repeated swap harmless.
int GDvrml_view_swap1(GDrender_view* view) {
    if (!view || !writer_slot()) return 1;
    close_writer();
    g_camera_count = -1;
    return 1;
}

int GDvrml_view_delete(GDrender_view* view) {
    // Done before the null test, so even a call without a view ends the open world.
    if (writer_slot()) {
        close_writer();
        g_camera_count = -1;
    }
    if (!view) return 1;
    view->available = 0;
    GDstack_delete(view);
    GDstate_delete(view);
    return 1;
}

int GDvrml_view_nothing(GDrender_view*) {
    return 1;
}

// A world has no picture to read or show.
int GDvrml_view_no_image(GDrender_view*, GDimage* image) {
    // The caller's image is emptied so that no stale pointer or size is left in it when 0 is
    // returned.
    if (image) *image = GDimage{nullptr, 0, 0};
    return 0;
}

// ---- state operations ----

int GDvrml_state_create(GDrender_view*) {
    // Nothing to do here: GDvrml_view_create makes the state itself, and GDvrml_view_delete
    // releases it.
    return 1;
}

int GDvrml_state_delete(GDrender_view*) {
    return 1;
}

int GDvrml_set_camera_attrs(GDrender_view* view, GDcamera* camera) {
    if (!view || !camera) return 0;
    // The render state's matrices, as every renderer's set-up gives them to conversion and
    // picking.
    GDsw_set_camera_attrs(view, camera);
    // Only the first camera whose type is not 1 becomes the viewpoint of a world. Later ones still
    // set the matrices above, but write nothing.
    if (!writer_slot() || g_camera_count != 0 || camera->type == 1 || !view->state) return 1;
    view->state->jitter_scale = camera->jitter_scale * 0.01f;
    // A viewer's field of view spans the picture's shorter side; the view's spans its longer
    // side unless the view keeps the aspect of its window.
    float shorter = 1;
    if (const GDwindow_info* wi = view->window_info)
        if (wi->width > 0 && wi->height > 0 && !view->aspect)
            shorter = static_cast<float>(std::min(wi->width, wi->height)) /
                      static_cast<float>(std::max(wi->width, wi->height));
    // The tangent of the half angle scales with the picture's size, the angle itself does not. For
    // 90 degrees in an 800 by 400 window, shorter is 0.5 and the result is 2 * atan(0.5), about 53
    // degrees rather than 45.
    float fov = 2 * std::atan(std::tan(camera->fov * kDegree / 2) * shorter);
    if (!camera->perspec) {
        // A parallel view shows the camera's window (its size over the camera's scale, either
        // side of the centre) whatever the distance: the angle that shows as much from the
        // camera's place.
        const float d[3] = {camera->at[0] - camera->from[0], camera->at[1] - camera->from[1],
                            camera->at[2] - camera->from[2]};
        const float e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // With wsize 5, scale 1 and a square window seen from distance 5, the angle is 2 *
        // atan(1), or 90 degrees. When the camera sits on its target or a size is not positive,
        // the angle computed above stands, which avoids a division by zero.
        if (e > kVrmlTiny && camera->wsize > 0 && camera->scale > 0)
            fov = 2 * std::atan(camera->wsize / camera->scale * shorter / e);
    }
    writer_slot()->camera(VrmlText("VRML_VIEWPOINT"), camera->perspec ? 1 : 0, fov,
                          camera->from, camera->at, camera->up);
    if (camera->depth_cue) {
        GDstate_set_depth_cue(view, 1);
        writer_slot()->fog(view->back_col, camera->depth_back);
    }
    // From now on lights and further cameras are skipped, and anchors, textures and geometry are
    // let through.
    ++g_camera_count;
    return 1;
}

int GDvrml_set_lights(GDrender_view* view) {
    // Lights have to come before the camera: once the viewpoint is written the count is 1 and this
    // returns without writing any. Skipping still counts as success.
    if (!writer_slot() || !view || g_camera_count != 0) return 1;
    if (!view->light_info || !view->state) return 1;
    GDstate_update_lights(view);
    VrmlProto& w = *writer_slot();
    if (view->light_info->amb_state == 1) w.ambientLight(view->light_info->amb_color);
    for (const GDstate_light& l : view->state->lights) {
        if (l.on != 1) continue;
        // VRML gives the direction in which light travels, the reverse of the vector kept in the
        // state.
        const float back[3] = {-l.direction[0], -l.direction[1], -l.direction[2]};
        // The third, quadratic term is always 0; only the first two come from the light.
        const float att[3] = {l.params[0], l.params[1], 0};
        // Types other than 0, 1 and 2 write nothing. For a spot light, params[3] is in degrees and
        // the writer takes radians, so 30 is passed as about 0.52.
        if (l.type == 0)
            w.directionalLight(l.color, back);
        else if (l.type == 1)
            w.pointLight(l.color, l.position, att);
        else if (l.type == 2)
            w.spotLight(l.color, l.position, back, att, l.params[3] * kDegree, l.params[2]);
    }
    return 1;
}

int GDvrml_set_www_anchor(GDrender_view* view, const char* url, const char* label) {
    if (!writer_slot() || !view || g_camera_count != 1) return 1;
    // Either text is enough to begin an anchor. A call with both null or empty ends the current
    // one.
    if ((url && *url) || (label && *label))
        writer_slot()->anchorBegin(UtString(url), UtString(label));
    else
        writer_slot()->anchorEnd();
    return 1;
}

int GDvrml_set_texture(GDrender_view* view, GDtexture* texture, const float* matrix) {
    // The state keeps its texture whatever is written, as under every renderer.
    const int r = GDstate_set_texture(view, texture, matrix);
    if (!writer_slot() || !view || !view->state || g_camera_count != 1) return r;
    VrmlProto& w = *writer_slot();
    const GDtexture* t = view->state->texture;
    // A texture that cannot be written ends the current one; otherwise the geometry that follows
    // would go on wearing the previous image.
    if (!t || t->dim != 2 || t->sizes[0] <= 0 || t->sizes[1] <= 0 || t->format <= 0 || !t->data) {
        w.textureEnd();
        return r;
    }
    const bool repeat = t->tile == 1;
    const bool alpha = t->alpha == 1 || t->alpha == 2;
    const int width = t->sizes[0], height = t->sizes[1];
    // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than a 32-bit int holds.
    const int64_t n = static_cast<int64_t>(width) * height;
    // Format 3 is already packed as three bytes a pixel and goes out without a copy. It carries no
    // alpha, so the alpha setting is ignored for it.
    if (t->format == 3) {
        w.textureBegin(repeat, width, height, 3, t->data);
        return r;
    }
    const int comps = alpha ? 4 : 3;
    std::vector<uint8_t> px;
    try {
        // Running out of memory costs the texture, not the world: the image is dropped and the
        // state's own result is still returned.
        px.assign(static_cast<size_t>(n) * comps, 0);
    } catch (const std::bad_alloc&) {
        w.textureEnd();
        return r;
    }
    for (int64_t i = 0; i < n; ++i) {
        uint8_t* o = px.data() + i * comps;
        if (t->format == 1) {
            const uint8_t v = t->data[i];
            if (t->cmap) {
                // A colour map entry packs alpha, red, green and blue from the top byte down:
                // 0x80FF2010 gives 255, 32, 16 and alpha 128.
                const uint32_t c = t->cmap[v];
                o[0] = static_cast<uint8_t>(c >> 16);
                o[1] = static_cast<uint8_t>(c >> 8);
                o[2] = static_cast<uint8_t>(c);
                if (alpha) o[3] = static_cast<uint8_t>(c >> 24);
            } else {
                o[0] = o[1] = o[2] = v;
                // Without a map the alpha follows the square of the grey value, so dark texels
                // fade faster: 128 gives 64, and 255 gives 254.
                if (alpha) o[3] = static_cast<uint8_t>((v * v) >> 8);
            }
        } else if (t->format == 4) {
            const uint8_t* s = t->data + i * 4;
            // Format 4 stores alpha first, while the writer is handed it last.
            o[0] = s[1];
            o[1] = s[2];
            o[2] = s[3];
            if (alpha) o[3] = s[0];
        }
    }
    // The converted pixels are freed on return, so the writer has to finish with them during this
    // call.
    w.textureBegin(repeat, width, height, comps, px.data());
    return r;
}

// ---- registration ----

namespace {

GDrenderer make_record() {
    GDrenderer r = GDrenderer_named(GD_RENDERER_VRML, "VRML");
    r.caps.rasterises = false;
    r.caps.images = false;
    r.caps.volumes = false;
    r.caps.hardware = false;
    GD_RENDER_OP(r, view_available, GDvrml_view_available);
    GD_RENDER_OP(r, view_create, GDvrml_view_create);
    GD_RENDER_OP(r, view_clear, GDvrml_view_clear);
    GD_RENDER_OP(r, view_delete, GDvrml_view_delete);
    GD_RENDER_OP(r, view_swap1, GDvrml_view_swap1);
    // What the world needs nothing of: passes, accelerated redraws, refreshes and sizes.
    GD_RENDER_OP(r, view_transp_pass, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_transp_sort, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_accel, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_accel2d, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_image_pass, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_swap2, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_refresh, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_resize, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_set_video_mode, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_set_left_eye, GDvrml_view_nothing);
    GD_RENDER_OP(r, view_set_right_eye, GDvrml_view_nothing);
    // Unlike the operations above, these two return 0, so a caller can tell that no picture was
    // read or shown.
    GD_RENDER_OP(r, view_get_image, GDvrml_view_no_image);
    GD_RENDER_OP(r, view_put_image, GDvrml_view_no_image);
    GD_RENDER_OP(r, state_create, GDvrml_state_create);
    GD_RENDER_OP(r, state_delete, GDvrml_state_delete);
    GD_RENDER_OP(r, state_init, GDstate_init);
    GDrenderer_take_state_setters(r);
    GD_RENDER_OP(r, state_set_backface_cull, GDstate_set_backface_cull);
    GD_RENDER_OP(r, state_set_color, GDstate_set_color);
    GD_RENDER_OP(r, state_set_draw_mode, GDstate_set_draw_mode);
    GD_RENDER_OP(r, state_set_font, GDstate_set_font);
    GD_RENDER_OP(r, state_set_line_width, GDstate_set_line_width);
    GD_RENDER_OP(r, state_set_line_style, GDstate_set_line_style);
    GD_RENDER_OP(r, state_set_depth_cue, GDstate_set_depth_cue);
    GD_RENDER_OP(r, state_set_material, GDstate_set_material);
    GD_RENDER_OP(r, state_set_mode, GDstate_set_mode);
    GD_RENDER_OP(r, state_set_specular_color, GDstate_set_specular_color);
    GD_RENDER_OP(r, state_set_transparency, GDstate_set_transparency);
    GD_RENDER_OP(r, state_update_matrix, GDstate_update_matrix);
    GD_RENDER_OP(r, state_set_subdiv, GDstate_set_subdiv);
    // These four setters write to the world as well as updating the view, so they are this
    // renderer's own and not the shared state functions.
    GD_RENDER_OP(r, state_set_camera_attrs, GDvrml_set_camera_attrs);
    GD_RENDER_OP(r, state_set_lights, GDvrml_set_lights);
    GD_RENDER_OP(r, state_set_www_anchor, GDvrml_set_www_anchor);
    GD_RENDER_OP(r, state_set_texture, GDvrml_set_texture);
    GD_RENDER_OP(r, prim_3d_points, GDvrml_points3d);
    GD_RENDER_OP(r, prim_3d_lines, GDvrml_lines3d);
    GD_RENDER_OP(r, prim_3d_polyline, GDvrml_polyline3d);
    GD_RENDER_OP(r, prim_3d_polytri, GDvrml_polytri3d);
    GD_RENDER_OP(r, prim_3d_tris, GDvrml_tris3d);
    GD_RENDER_OP(r, prim_3d_quads, GDvrml_quads3d);
    GD_RENDER_OP(r, prim_3d_spheres, GDvrml_spheres3d);
    GD_RENDER_OP(r, prim_3d_text, GDvrml_text3d);
    GD_RENDER_OP(r, prim_3d_volume, GDvrml_dummy);
    GD_RENDER_OP(r, prim_3d_image, GDvrml_dummy);
    return r;
}

using Method = int (*)(OMobj_id, int, int);
struct NamedMethod {
    Method fn;
    const char* name;
};
// The names are what the object manager knows these functions by, so renaming an entry breaks
// whatever refers to it by that string.
constexpr NamedMethod kMethods[] = {
    {GDvrml_output_create, "GDvrml_output_create"},
    {GDvrml_output_update, "GDvrml_output_update"},
    {GDvrml_output_delete, "GDvrml_output_delete"},
};

}  // namespace

int GDvrml_register() {
    // Static, so the record is built once and stays valid after this function returns.
    static const GDrenderer record = make_record();
    int ok = GDrenderer_register(record);
    // A name that fails to register turns the result to 0, but the remaining ones are still tried.
    for (const NamedMethod& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    const OMobj_id active = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_vrml_active", 0);
    // The flag is set where the configuration has it, even if a registration above failed; its
    // absence is not an error.
    if (!OMis_null_obj(active)) OMset_int_val(active, 1);
    return ok;
}
