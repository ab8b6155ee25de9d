// Text arrays: a field whose node i shows string i of its "text_values" (repeating when there
// are fewer strings than nodes), as raster text or as stroke text, one record and one primitive
// call per node. The colours of the nodes come from the field's colour data or, with the
// "color" attribute, from its first plain values through the state's datamap, computed once.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/convert/gd_text_internal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Draws a text field node by node: the shape is read first, then coordinates and strings, then
// colours, and each node whose string can be read gets a record that is filled, drawn and handed
// to draw_and_keep. A local source record holds what concerns the whole field, such as extents and
// colour arrays, and NodeColors may point into it, so it is released after the loop. One GDtext
// serves as the shared description of the nodes. A string that cannot be read skips its node,
// whereas running out of memory ends the loop and leaves the nodes drawn so far.
constexpr char kDrawArray[] = "GDdraw_text_array";
constexpr char kDrawStrokeArray[] = "GDdraw_stroke_text_array";
constexpr char kNoColors[] = "can't allocate text colors";

}  // namespace

namespace gd_text_detail {

// Has to succeed before read_array_nodes, which divides by nspace. The nodes are written only once
// both values are known to be good.
bool read_array_shape(GDobject* object, ArrayNodes* nodes) {
    if (!object || !nodes || OMis_null_obj(object->input)) return false;
    int64_t n = 0;
    int nspace = 0;
    if (FLDget_nnodes(object->input, &n) != 1 || n <= 0) return false;
    if (FLDget_nspace(object->input, &nspace) != 1 || nspace < 1 || nspace > 3) return false;
    nodes->nnodes = n;
    nodes->nspace = nspace;
    return true;
}

bool read_array_nodes(GDobject* object, const char* routine, ArrayNodes* nodes) {
    int64_t size = 0;
    if (FLDget_coord(object->input, nodes->coords.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        !nodes->coords) {
        nodes->coords.reset();
        return false;
    }
    // A field whose coordinates end before its last node is drawn not at all, rather than from
    // memory beyond them.
    if (size / nodes->nspace < nodes->nnodes) {
        // size counts floats, so the division gives whole nodes: 10 floats at nspace 3 cover 3
        // nodes, and a field of 4 is reported.
        char name[256];
        GDobject_get_name(object->id, name, sizeof name);
        ERRerror(routine, 3, ERR_ERROR, "%s: coordinates for %" PRId64 " of its %" PRId64 " nodes",
                 name, size / nodes->nspace, nodes->nnodes);
        return false;
    }
    nodes->strings = kt::om::Params(object->input).find("text_values");
    nodes->nstrings = kt::om::Params(object->input).array_size("text_values");
    // Success guarantees at least one string, which node_string relies on for its modulo.
    return nodes->nstrings > 0;
}

void node_position(const ArrayNodes& nodes, int64_t i, float xyz[3]) {
    xyz[0] = xyz[1] = xyz[2] = 0.0f;
    // At nspace 2, node 3 takes coords[6] and coords[7] and keeps z at 0.
    for (int k = 0; k < nodes.nspace; ++k) xyz[k] = nodes.coords[i * nodes.nspace + k];
}

char* node_string(const ArrayNodes& nodes, int64_t i) {
    char* s = nullptr;
    // With 3 strings, node 4 shows string 1. The pointer is freed on failure too, in case it was
    // set before the call gave up; free accepts null.
    if (OMget_str_array_val(nodes.strings, i % nodes.nstrings, &s, 0) != 1) {
        std::free(s);
        return nullptr;
    }
    return s;
}

}  // namespace gd_text_detail

using namespace gd_text_detail;

namespace {

// The node colours of a text array, three floats per node: the field's colour data, or, when
// the text asks for colour and the field has plain values, those values through the state's
// datamap. Null when there are none; reported and null when the field's arrays are shorter than
// its nodes.
class NodeColors {
  public:
    // Colour data in the field wins over values. Values are mapped only if the text has
    // GD_TEXT_COLOR and the state colours values; otherwise colors_ stays null and the texts are
    // drawn without colours of their own.
    NodeColors(GDobject* object, GDstate* state, GDgeom* source, const ArrayNodes& nodes,
               unsigned flags, const char* routine) {
        GDfld_get_node_data_ids(object->input, source);
        if (source->colors.data) {
            if (!long_enough(source->colors, 3, nodes.nnodes, object, routine, "colors")) return;
            colors_ = static_cast<const float*>(source->colors.data);
            return;
        }
        GDfld_get_node_data(object->input, source);
        if (!(flags & GD_TEXT_COLOR) || !source->data.data || !GDstate_colours_values(state)) return;
        if (!long_enough(source->data, 1, nodes.nnodes, object, routine, "values")) return;
        // Running out of memory here leaves usable_ true, so the texts still appear, only without
        // node colours.
        if (!kt::alloc_retry(kNoColors, [&] { return made_.alloc(3 * nodes.nnodes); })) return;
        GDgen_colors(nodes.nnodes, source->data_type, source->data.data, state->cmap, made_.get());
        colors_ = made_.get();
    }
    // colors_ may point into made_, so a copied pointer would still refer to the original's
    // buffer.
    NodeColors(const NodeColors&) = delete;
    NodeColors& operator=(const NodeColors&) = delete;

    // Null means no colour for any node; otherwise three floats starting at 3 * node, which
    // long_enough has checked for every node up to nnodes.
    const float* of(int64_t node) const { return colors_ ? colors_ + 3 * node : nullptr; }
    // False after a report: the field's arrays do not match its nodes.
    bool usable() const { return usable_; }

  private:
    // The array holds per_node values for every node, or it is reported.
    bool long_enough(const GDgeom_array& a, int per_node, int64_t nnodes, GDobject* object,
                     const char* routine, const char* what) {
        // Counts the base array when there is one, else the data itself. A count of 0 or less
        // covers no node; 29 floats at 3 per node cover 9, so a field of 10 nodes is reported.
        const int64_t have = ARRget_count(a.base ? a.base : a.data);
        const int64_t covered = have > 0 ? have / per_node : 0;
        if (covered >= nnodes) return true;
        char name[256];
        GDobject_get_name(object->id, name, sizeof name);
        ERRerror(routine, 4, ERR_ERROR, "%s: node %s for %" PRId64 " of its %" PRId64 " nodes",
                 name, what, covered, nnodes);
        usable_ = false;
        return false;
    }

    const float* colors_ = nullptr;
    ArrBlock<float> made_;
    bool usable_ = true;
};

}  // namespace

// ---- raster text arrays ----

void GDdraw_text_array(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    GDobject_reset_cache(state->view, object);
    ArrayNodes nodes;
    if (!read_array_shape(object, &nodes)) return;
    GDgeom source;
    GDgeom_init(&source, state);
    if (!read_array_nodes(object, kDrawArray, &nodes)) {
        GDgeom_release(&source);
        return;
    }
    object->data_dim = nodes.nspace;
    GDtext* text = nullptr;
    if (!GDtext_create(object->input, &text, 0)) {
        ERRerror(kDrawArray, 0, ERR_ERROR, "couldn't create text information");
        GDgeom_release(&source);
        return;
    }
    // Computed only when the object has no valid extents yet, then kept on the object for later
    // use.
    if (!object->extents_valid &&
        FLDget_coord_extent(object->input, object->ext_min, object->ext_max) == 1)
        object->extents_valid = 1;
    // A camera dimension of 0 makes the field's own nspace decide: 1 and 2 give 2, 3 gives 3.
    source.nspace = record_nspace(nodes.nspace, 0);
    if (object->extents_valid) {
        std::memcpy(source.vert_min, object->ext_min, sizeof source.vert_min);
        std::memcpy(source.vert_max, object->ext_max, sizeof source.vert_max);
        source.has_minmax = 1;
    }
    if (GDbounds_mode_of(state) == GD_BOUNDS_ON) {
        // The box is drawn for this redraw only: the nodes' records are what the cache keeps.
        const int cached = object->cached;
        if (cached == 1) object->cached = 0;
        GDdraw_bounds(object, &source, state);
        // Restored before text_cacheable reads it below; left at 0, the nodes' records would be
        // treated as not cached.
        object->cached = cached;
    }
    const NodeColors colors(object, state, &source, nodes, text->flags, kDrawArray);
    const bool cacheable = text_cacheable(object, state);
    const GDrender_ops& ops = GDstate_view(state)->ops;
    for (int64_t i = 0; colors.usable() && i < nodes.nnodes; ++i) {
        char* s = node_string(nodes, i);
        // Skips this node alone, unlike the failures further down, which end the loop.
        if (!s) continue;
        GDgeom* g = new_record(object, state);
        if (!g) {
            std::free(s);
            break;
        }
        g->nspace = record_nspace(nodes.nspace, state->camera_dim);
        g->rspace = state->camera_dim;
        // Passes 0 so that the vertex is allocated but not filled; the node's position goes in
        // next and its string further down.
        bool ok = text_fill_geom(object, state, text, g, 0) == 1;
        if (ok) node_position(nodes, i, static_cast<float*>(g->verts.data));
        int32_t owner = 0;
        if (ok && colors.of(i) && (text->flags & GD_TEXT_COLOR)) {
            void* c = text_alloc(object, state, cacheable, 3 * sizeof(float), &owner);
            ok = c != nullptr;
            if (ok) {
                std::memcpy(c, colors.of(i), 3 * sizeof(float));
                g->colors = {c, nullptr, owner};
            }
        }
        const size_t n = std::strlen(s) + 1;
        // Not tried once an earlier step has failed, so a null copy stands for any failure and one
        // discard returns whatever the record already holds.
        void* copy = ok ? text_alloc(object, state, cacheable, n, &owner) : nullptr;
        if (copy) {
            std::memcpy(copy, s, n);
            g->data = {copy, nullptr, owner};
        }
        std::free(s);
        if (!copy) {
            discard(g, cacheable);
            break;
        }
        GDgeom_renderer_build(object, g, state);
        draw_and_keep(object, state, g, GD_PRIM_TEXT, ops.prim_2d_text, ops.prim_3d_text);
    }
    GDtext_free(text);
    GDgeom_release(&source);
}

// ---- stroke text arrays ----

void GDdraw_stroke_text_array(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    GDobject_reset_cache(state->view, object);
    ArrayNodes nodes;
    if (!read_array_shape(object, &nodes)) return;
    GDgeom source;
    GDgeom_init(&source, state);
    // Asked once before the loop, as the renderer's wish for heap vertices holds for every node's
    // strokes.
    const int heap = format_heap(state);
    GDtext* text = nullptr;
    GDstroke_attribs* attribs = nullptr;
    // Called without position, so nothing is laid out yet; the loop measures each string itself.
    // On failure it holds neither text nor attributes, leaving only the source to release.
    if (!stroke_text_prepare(object, &text, &attribs, &source, state->camera_dim, 0)) {
        GDgeom_release(&source);
        return;
    }
    // Stays empty when the nodes cannot be read. The loop then does not run, and control still
    // reaches the releases at the end.
    std::optional<NodeColors> colors;
    if (read_array_nodes(object, kDrawStrokeArray, &nodes))
        colors.emplace(object, state, &source, nodes, text->flags, kDrawStrokeArray);
    const bool cacheable = text_cacheable(object, state);
    const GDrender_ops& ops = GDstate_view(state)->ops;
    for (int64_t i = 0; colors && colors->usable() && i < nodes.nnodes; ++i) {
        char* s = node_string(nodes, i);
        if (!s) continue;
        if (multibyte_dropped(kDrawStrokeArray, s)) {
            std::free(s);
            continue;
        }
        GDgeom* g = new_record(object, state);
        if (!g) {
            std::free(s);
            break;
        }
        g->ngeoms = 1;
        g->nspace = record_nspace(nodes.nspace, state->camera_dim);
        g->rspace = state->camera_dim;
        // Kind, surface and line settings are the same for all nodes, so they come from the
        // source. The box is copied as well and is therefore the object's, not that of the single
        // string.
        g->type = source.type;
        g->has_surface = source.has_surface;
        g->has_lines = source.has_lines;
        g->has_minmax = source.has_minmax;
        std::memcpy(g->vert_min, source.vert_min, sizeof g->vert_min);
        std::memcpy(g->vert_max, source.vert_max, sizeof g->vert_max);
        node_position(nodes, i, text->position);
        // Lent to the shared text for measuring and drawing only. The pointer is cleared before
        // the string is freed, or GDtext_free would free it again.
        text->string = s;
        // Measuring must come first, since drawing aligns the lines by the boxes it leaves in
        // attribs.
        bool ok = GDvec_measure_string(text, attribs) == 1 &&
                  GDvec_draw_string(text, attribs, g, heap) == 1;
        text->string = nullptr;
        std::free(s);
        // These boxes belong to this node's string. Clearing the pointer after the free keeps
        // GDstroke_attribs_free from releasing them twice.
        std::free(attribs->line_extents);
        attribs->line_extents = nullptr;
        attribs->nlines = 0;
        const float* rgb = colors->of(i);
        // A string without strokes, such as one of blanks, has no vertices and needs no colour
        // array.
        if (ok && rgb && (text->flags & GD_TEXT_COLOR) && g->nverts > 0) {
            auto* c = static_cast<float*>(
                kt::alloc_retry(kNoColors, [&] { return ARRalloc(nullptr, DTYPE_FLOAT, 3 * g->nverts, nullptr); }));
            ok = c != nullptr;
            if (c) {
                // Strokes take a colour per vertex, so the node's one colour is repeated: 5
                // segments make 10 vertices and 30 floats.
                for (int64_t v = 0; v < g->nverts; ++v)
                    std::memcpy(c + 3 * v, rgb, 3 * sizeof(float));
                // The owner kind matches ARRalloc, so that releasing the record returns the memory
                // as a platform array and not as heap or cache memory.
                g->colors = {c, nullptr, GD_OWNER_ARRAY};
            }
        }
        if (!ok) {
            discard(g, cacheable);
            break;
        }
        GDgeom_renderer_build(object, g, state);
        draw_and_keep(object, state, g, GD_PRIM_LINES, ops.prim_2d_lines, ops.prim_3d_lines);
    }
    // text->string is null again by now, so this frees the description alone. The source goes
    // last, after the final use of colors.
    GDtext_free(text);
    GDstroke_attribs_free(attribs);
    GDgeom_release(&source);
}
