// Picks of stroke text: the laid-out box of a text (of each node's text in an array) as a quad
// in the text's plane, hit-tested like any quad.
#include <cstdlib>
#include <cstring>

#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/convert/gd_text_internal.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"

using namespace gd_text_detail;

namespace {

// The quad of a text box, four vertices of the record's dimension in a buffer of its own.
struct BoxQuad {
    float corners[12];
    GDgeom geom;
    BoxQuad(int data_dim, int camera_dim) : corners{}, geom{} {
        geom.type = GD_PRIM_QUADS;
        geom.ngeoms = 1;
        geom.nverts = 4;
        geom.ncells = 1;
        // A text laid out in 3D under a 2D camera, or in 2D under a 3D one, is tested with the
        // coordinates the camera needs: the quad's vertices are as wide as either asks.
        geom.nspace = record_nspace(data_dim, camera_dim);
        geom.rspace = camera_dim;
        geom.verts = {corners, nullptr, GD_OWNER_NONE};
    }
};

// Hit-tests the quad; the picks it adds name the object's input (and node, for arrays) and
// carry the object's matrix. The hit flag is left clear.
void pick_box(GDobject* object, GDstate* state, BoxQuad& quad, int64_t node) {
    GDpick_info* info = state->pick.info;
    if (!info) return;
    const int before = info->npicked;
    GDpick_quads(&quad.geom, state);
    if (info->npicked <= before) return;
    float m[16];
    GDobject_get_comp_matrix(object, m, 1);
    GDpick_info_set_matricies(&state->pick, m);
    for (int k = before; k < info->npicked; ++k) {
        GDpick_info_set_ids(&state->pick, &info->picks[k], object->input, OMnull_obj);
        if (node >= 0) info->picks[k].vert_index = node;
    }
    info->hit = 0;
}

}  // namespace

void GDpick_stroke_text(GDobject* object, GDstate* state) {
    if (!object || !state) return;
    GDgeom record;
    GDgeom_init(&record, nullptr);
    GDtext* text = nullptr;
    GDstroke_attribs* attribs = nullptr;
    if (!stroke_text_prepare(object, &text, &attribs, &record, state->camera_dim, 1)) return;
    BoxQuad quad(object->data_dim, state->camera_dim);
    stroke_text_pick_quad(object, attribs, &quad.geom, attribs->text_min, attribs->text_max);
    pick_box(object, state, quad, -1);
    GDtext_free(text);
    GDstroke_attribs_free(attribs);
}

void GDpick_stroke_text_array(GDobject* object, GDstate* state) {
    if (!object || !state) return;
    ArrayNodes nodes;
    if (!read_array_shape(object, &nodes)) return;
    GDgeom record;
    GDgeom_init(&record, nullptr);
    GDtext* text = nullptr;
    GDstroke_attribs* attribs = nullptr;
    if (!stroke_text_prepare(object, &text, &attribs, &record, state->camera_dim, 0)) return;
    if (read_array_nodes(object, "GDpick_stroke_text_array", &nodes)) {
        BoxQuad quad(object->data_dim, state->camera_dim);
        for (int64_t i = 0; i < nodes.nnodes; ++i) {
            char* s = node_string(nodes, i);
            if (!s) continue;
            node_position(nodes, i, text->position);
            text->string = s;
            const bool laid_out = GDvec_measure_string(text, attribs) == 1;
            text->string = nullptr;
            std::free(s);
            if (laid_out) {
                stroke_text_pick_quad(object, attribs, &quad.geom, attribs->text_min,
                                      attribs->text_max);
                pick_box(object, state, quad, i);
            }
            std::free(attribs->line_extents);
            attribs->line_extents = nullptr;
            attribs->nlines = 0;
        }
    }
    GDtext_free(text);
    GDstroke_attribs_free(attribs);
}
