// Stand-ins for scene-core functions that other branches define (the redraw, camera extents,
// the state stack and the render-state matrices), so that the flipbook and matrix tests link
// before those branches are merged. Each is weak: once the real function is in the library it
// takes the stand-in's place, and this file is to be deleted.
//
// The matrix stand-ins keep the rules the tests rely on: concatenation applies the new matrix
// first (obj := m x obj), the composite is obj x view, and a stack level puts the matrices back.
#include <cstring>
#include <vector>

#include "platform/base/mat.h"
#include "src/gd/gd_camera.h"
#include "src/gd/gd_stack.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"

namespace {

struct SavedMatrices {
    GDcamera* camera;
    float view[4][4];
    float obj[4][4];
    float comp[4][4];
};

std::vector<SavedMatrices>& standin_levels() {
    static std::vector<SavedMatrices> levels;
    return levels;
}

}  // namespace

__attribute__((weak)) int GDview_render(GDview* view) {
    return view ? 1 : 0;
}

__attribute__((weak)) int GDcamera_flipbook_auto_norm(GDcamera*, int) {
    return 0;
}

__attribute__((weak)) int GDstack_push(GDview* view) {
    if (!view || !view->state) return 0;
    const GDstate& s = *view->state;
    SavedMatrices m{s.camera, {}, {}, {}};
    std::memcpy(m.view, s.view_matrix, sizeof m.view);
    std::memcpy(m.obj, s.obj_matrix, sizeof m.obj);
    std::memcpy(m.comp, s.comp_matrix, sizeof m.comp);
    standin_levels().push_back(m);
    return 1;
}

__attribute__((weak)) int GDstack_pop(GDview* view) {
    if (!view || !view->state || standin_levels().empty()) return 0;
    GDstate& s = *view->state;
    const SavedMatrices& m = standin_levels().back();
    s.camera = m.camera;
    std::memcpy(s.view_matrix, m.view, sizeof m.view);
    std::memcpy(s.obj_matrix, m.obj, sizeof m.obj);
    std::memcpy(s.comp_matrix, m.comp, sizeof m.comp);
    standin_levels().pop_back();
    return 1;
}

__attribute__((weak)) int GDstate_set_camera(GDview* view, GDcamera* camera, int) {
    if (!view || !view->state || !camera) return 0;
    view->state->camera = camera;
    std::memcpy(view->state->view_matrix, camera->matrix, sizeof camera->matrix);
    return 1;
}

__attribute__((weak)) int GDstate_set_obj_matrix(GDview* view, const float* m16) {
    if (!view || !view->state || !m16) return 0;
    std::memcpy(view->state->obj_matrix, m16, 16 * sizeof(float));
    return 1;
}

__attribute__((weak)) int GDstate_concat_obj_matrix(GDview* view, const float* m16) {
    if (!view || !view->state || !m16) return 0;
    Matr4 m;
    std::memcpy(m, m16, sizeof m);
    MATmat4_multiply(m, view->state->obj_matrix, view->state->obj_matrix);
    return 1;
}

__attribute__((weak)) int GDstate_update_matrix(GDview* view) {
    if (!view || !view->state) return 0;
    GDstate& s = *view->state;
    MATmat4_multiply(s.obj_matrix, s.view_matrix, s.comp_matrix);
    return 1;
}
