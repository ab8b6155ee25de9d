// Raster text of a single text object: the text description read from the object's input, the
// text record handed to the renderer's text primitive and kept in the object's cache, and the
// pick, which asks the software renderer where the string lands on the screen.
#include "src/gd/convert/gd_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_text_internal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Turns a text object's input into a GDtext, then into a one-vertex GDgeom that is drawn and
// either kept in the object's cache or given back. Drawing builds that record through
// make_text_record; a pick does the same for an object that is not cached, and otherwise reads the
// record at the head of the cache. Memory comes from cache or heap as text_cacheable decides, and
// it is asked anew at several steps, so object->cached and the state's renderer must stay
// unchanged from building a record to discarding it. The helpers in gd_text_detail are shared with
// the text arrays.
constexpr char kCreate[] = "GDtext_create";
constexpr char kTextDraw[] = "GDdraw_text";
constexpr char kTextPick[] = "GDpick_text";

struct FlagName {
    unsigned bit;
    const char* name;
};
// text_get_flags walks this table, so an attribute bit without an entry here is not read from the
// input.
constexpr FlagName kFlagNames[] = {
    {GD_TEXT_DROP_SHADOW, "drop_shadow"},
    {GD_TEXT_BOUNDS, "bounds"},
    {GD_TEXT_UNDERLINE, "underline"},
    {GD_TEXT_BACKGROUND, "background"},
    {GD_TEXT_DO_OFFSET, "do_offset"},
    {GD_TEXT_LEAD_LINE, "lead_line"},
    {GD_TEXT_RADIAL, "radial"},
    {GD_TEXT_XFORM_MODE, "xform_mode"},
    {GD_TEXT_COLOR, "color"},
};

// Up to three values of a float array into xyz (the rest 0) → false when it has none.
bool read_xyz(OMobj_id input, const char* name, int count, float xyz[3]) {
    xyz[0] = xyz[1] = xyz[2] = 0.0f;
    const ArrBlock<const float> values = kt::om::Params(input).get_array<float>(name);
    if (!values) return false;
    // The smallest of three limits counts: five values with count 2 give two, while one value with
    // count 3 gives one and leaves y and z at 0. A short array is therefore accepted, not refused.
    const int64_t n = std::min<int64_t>({values.size(), static_cast<int64_t>(count), 3});
    for (int64_t k = 0; k < n; ++k) xyz[k] = values.get()[k];
    return true;
}

// The text extents of the view's renderer (else of the first renderer that offers them): the
// pick works on whichever build brings one, and says once when none does.
GDtext_extents_fn text_extents_function(const GDrender_view* view) {
    static bool told = false;
    const GDtext_extents_fn fn = GDrenderer_services_for(view).text_extents;
    if (!fn && !told) {
        told = true;
        ERRerror(kTextPick, 0, ERR_ERROR, "no renderer places raster text: text extents are missing");
    }
    return fn;
}

}  // namespace

// ---- the text description ----

unsigned text_get_flags(OMobj_id input) {
    const kt::om::Params p(input);
    unsigned bits = 0;
    for (const FlagName& f : kFlagNames)
        if (p.get<int>(f.name).value_or(0) != 0) bits |= f.bit;
    return bits;
}

// Leaves *nspace untouched on failure; a value outside 1..3 is treated like a missing one.
int text_get_nspace(OMobj_id input, int* nspace) {
    const std::optional<int> n = kt::om::Params(input).get<int>("nspace");
    if (!n || *n < 1 || *n > 3) return 0;
    *nspace = *n;
    return 1;
}

void text_get_align(OMobj_id input, int* horiz, int* vert) {
    const kt::om::Params p(input);
    *horiz = p.get("align_horiz", 0);
    *vert = p.get("align_vert", 0);
}

int text_get_position(OMobj_id input, int nspace, float xyz[3]) {
    return read_xyz(input, "position", nspace, xyz) ? 1 : 0;
}

int text_get_offset(OMobj_id input, float xyz[3]) {
    return read_xyz(input, "offset", 3, xyz) ? 1 : 0;
}

char* text_get_string(OMobj_id input) {
    const std::optional<std::string> s = kt::om::Params(input).get_string("str");
    if (!s) return nullptr;
    // One byte more than the length for the terminator, so an empty string still yields a valid
    // one-byte copy and null keeps its meaning of missing or out of memory.
    auto* out = static_cast<char*>(kt::alloc_bytes(s->size() + 1, "can't allocate text string"));
    if (out) std::memcpy(out, s->c_str(), s->size() + 1);
    return out;
}

int GDtext_create(OMobj_id input, GDtext** out, int with_position) {
    if (!out) return 0;
    *out = nullptr;
    auto* t =
        static_cast<GDtext*>(kt::alloc_bytes(sizeof(GDtext), "can't allocate text structure"));
    if (!t) return 0;
    // The checks run in this order because the position is read with the nspace just found; the
    // first that fails names the report and skips the rest. Arrays pass 0, since their positions
    // and strings belong to the nodes.
    if (with_position) {
        const char* failed = nullptr;
        if (!text_get_nspace(input, &t->nspace))
            failed = "couldn't get nspace";
        else if (!text_get_position(input, t->nspace, t->position))
            failed = "couldn't get position subobject";
        else if (!(t->string = text_get_string(input)))
            failed = "couldn't get string subobject";
        if (failed) {
            ERRerror(kCreate, 0, ERR_ERROR, failed);
            GDtext_free(t);
            return 0;
        }
    }
    text_get_align(input, &t->align_horiz, &t->align_vert);
    t->flags = text_get_flags(input);
    // When the bit is set but "offset" is missing, has_offset stays 0 while the bit remains in
    // flags; text_fill_geom then writes a zero offset.
    if (t->flags & GD_TEXT_DO_OFFSET) t->has_offset = text_get_offset(input, t->offset);
    *out = t;
    return 1;
}

void GDtext_free(GDtext* text) {
    if (!text) return;
    std::free(text->string);
    std::free(text);
}

// ---- text records ----

bool text_cacheable(const GDobject* object, const GDstate* state) {
    return object && state && state->view && object->cached == 1 &&
           GDrenderer_cache_slot(state->view->renderer) >= 0;
}

// The owner kind is written even when the allocation fails, so callers test the pointer. It has to
// go into the GDgeom_array together with the pointer, as it tells the record how the memory is
// held.
void* text_alloc(GDobject* object, GDstate* state, bool cacheable, size_t n, int32_t* owner) {
    void* p = nullptr;
    if (cacheable) {
        p = GDcache_alloc(object, state, n);
        if (p) std::memset(p, 0, n);
        *owner = GD_OWNER_CACHE;
    } else {
        p = kt::alloc_bytes(n, "cannot malloc GD cache");
        *owner = GD_OWNER_HEAP;
    }
    return p;
}

// Attaches an array to the record as soon as it is complete, so after a failure the caller can
// discard the record and lose nothing. Without position the vertex is allocated but left for the
// caller to fill, and geom->data is not set.
int text_fill_geom(GDobject* object, GDstate* state, GDtext* text, GDgeom* geom,
                   int with_position) {
    if (!text || !geom) return 0;
    const bool cacheable = text_cacheable(object, state);
    geom->type = GD_PRIM_TEXT;
    geom->ngeoms = 1;
    geom->nverts = 1;
    geom->text_align_horiz = text->align_horiz;
    geom->text_align_vert = text->align_vert;
    geom->text_flags = static_cast<int32_t>(text->flags);
    for (int k = 0; k < 3; ++k) geom->text_offset[k] = text->has_offset ? text->offset[k] : 0.0f;
    geom->data_type = DTYPE_CHAR;
    geom->data_size = 1;
    int32_t owner = 0;
    auto* v = static_cast<float*>(text_alloc(object, state, cacheable, 3 * sizeof(float), &owner));
    if (!v) return 0;
    geom->verts = {v, nullptr, owner};
    if (!with_position) return 1;
    std::memcpy(v, text->position, 3 * sizeof(float));
    const char* s = text->string ? text->string : "";
    const size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(text_alloc(object, state, cacheable, n, &owner));
    if (!copy) return 0;
    std::memcpy(copy, s, n);
    geom->data = {copy, nullptr, owner};
    // The record has its own copy by now; clearing the pointer keeps the later GDtext_free from
    // freeing the string a second time.
    std::free(text->string);
    text->string = nullptr;
    return 1;
}

namespace gd_text_detail {

int record_nspace(int nspace, int camera_dim) {
    // A 1D text under a 2D camera gets 2, a 3D text under a 2D camera stays at 3, and a camera_dim
    // of 0 leaves the choice to nspace alone.
    return std::clamp(std::max(nspace, camera_dim), 2, 3);
}

GDgeom* new_record(GDobject* object, GDstate* state) {
    auto* g = static_cast<GDgeom*>(GDcache_alloc(object, state, sizeof(GDgeom)));
    if (!g) return nullptr;
    GDgeom_init(g, state);
    // Copies the full size of the record's name, so object->name must be at least that large; the
    // next line ends a name that fills the field.
    std::memcpy(g->name, object->name, sizeof g->name);
    g->name[sizeof g->name - 1] = '\0';
    return g;
}

void discard(GDgeom* geom, bool cacheable) {
    if (!geom) return;
    if (cacheable)
        GDgeom_release(geom);  // its memory belongs to the object's cache
    else
        GDgeom_free(geom);
}

// May return null: under a 2D camera op_2d is returned even when the renderer has none, without
// falling back to op_3d.
GDprim_op draw_op(const GDobject* object, const GDstate* state, GDprim_op op_2d, GDprim_op op_3d) {
    if (state->camera_dim == 2) return op_2d;
    if (object->space && op_2d) return op_2d;
    return op_3d;
}

void draw_and_keep(GDobject* object, GDstate* state, GDgeom* geom, int kind, GDprim_op op_2d,
                   GDprim_op op_3d) {
    const bool cacheable = text_cacheable(object, state);
    // A null operation skips the drawing but not the caching. Drawing comes first because the
    // record may be discarded right after, when it is not cacheable or the cache refuses it.
    if (GDprim_op draw = draw_op(object, state, op_2d, op_3d)) draw(geom, state);
    if (!cacheable || !GDcache_add_geom(object, geom, state, kind, op_2d, kind, op_3d))
        discard(geom, cacheable);
}

int format_heap(GDstate* state) {
    int copy = 0, a = 0, b = 0, c = 0;
    if (GDgeom_format_op format = GDstate_view(state)->ops.geom_format)
        format(state, &copy, &a, &b, &c);
    return copy;
}

}  // namespace gd_text_detail

using namespace gd_text_detail;

// ---- render and pick of a single raster text ----

namespace {

// Steps 2 to 4 of drawing: the record of the object's text (heap or cache as the object is
// kept) → null after a report.
GDgeom* make_text_record(GDobject* object, GDstate* state) {
    const bool cacheable = text_cacheable(object, state);
    GDgeom* g = new_record(object, state);
    if (!g) return nullptr;
    GDtext* t = nullptr;
    if (!GDtext_create(object->input, &t, 1)) {
        ERRerror(kTextDraw, 0, ERR_ERROR, "couldn't create text information");
        discard(g, cacheable);
        return nullptr;
    }
    object->data_dim = t->nspace;
    g->nspace = record_nspace(t->nspace, state->camera_dim);
    g->rspace = state->camera_dim;
    const int ok = text_fill_geom(object, state, t, g, 1);
    // The text can go whether or not the fill succeeded: the record holds copies, not pointers
    // into it.
    GDtext_free(t);
    if (!ok) {
        discard(g, cacheable);
        return nullptr;
    }
    return g;
}

}  // namespace

void GDdraw_text(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    // Reset before the new record is made, because that record may be built in the cache's own
    // memory.
    GDobject_reset_cache(state->view, object);
    GDgeom* g = make_text_record(object, state);
    if (!g) return;
    GDgeom_renderer_build(object, g, state);
    const GDrender_ops& ops = GDstate_view(state)->ops;
    draw_and_keep(object, state, g, GD_PRIM_TEXT, ops.prim_2d_text, ops.prim_3d_text);
}

// Asks for the string's rectangle on the screen and adds pick data when the pick pixel lies in it.
// Vertex and point are both the text's anchor, and the three indices are 0 because the record has
// one vertex.
void GDpick_text(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    const int r = state->view->renderer;
    GDgeom* g = nullptr;
    // Marks a record built for this pick alone. It is freed at the end, while a cached one stays
    // with the object.
    const bool own = object->cached != 1;
    if (!own) {
        if (GDrenderer_cache_slot(r) < 0) return;
        const GDcache* cache = object->cache[r];
        if (!cache || !cache->head || !cache->head->geom) return;
        // Reports but carries on with the first record.
        if (cache->head->next) ERRerror(kTextPick, 0, ERR_ERROR, "Multiple text caches");
        g = cache->head->geom;
    } else {
        g = make_text_record(object, state);
    }
    if (!g) return;

    // The changes for picking go into a local copy, so a cached record keeps the flags it is drawn
    // with.
    unsigned bits = static_cast<unsigned>(g->text_flags);
    if (r >= 0 && r <= 3) bits |= GD_TEXT_PICK_BITS;
    if (r == 3) bits &= ~static_cast<unsigned>(GD_TEXT_RADIAL);
    const auto* v = static_cast<const float*>(g->verts.data);
    const auto* s = static_cast<const char*>(g->data.data);
    int* rect = nullptr;
    if (g->type == GD_PRIM_TEXT && v && s) {
        if (GDtext_extents_fn extents = text_extents_function(state->view))
            rect = extents(state, s, state->camera_dim == 3 ? 3 : 2, v, state->color,
                           g->text_align_horiz, g->text_align_vert, static_cast<int>(bits),
                           g->text_offset, 0);
    }
    if (rect) {
        const int px = state->pick_pixel[0];
        const int py = state->pick_pixel[1];
        // 64-bit sums: a rectangle near the ends of the int range must not wrap around.
        if (rect[0] <= px && px <= static_cast<int64_t>(rect[0]) + rect[2] && rect[1] <= py &&
            py <= static_cast<int64_t>(rect[1]) + rect[3]) {
            GDpick_data& d = state->pick.data;
            d.pixel[0] = px;
            d.pixel[1] = py;
            std::memcpy(d.vertex, v, sizeof d.vertex);
            std::memcpy(d.point, v, sizeof d.point);
            d.vert_index = 0;
            d.conn_index = 0;
            d.cell_index = 0;
            d.depth = 0.0f;
            if (state->camera_dim == 3) {
                Matr4 m;
                // Works on a copy, since the jitter shift in the next line must not build up in
                // the state's matrix from pick to pick. With jitter 2 and jitter_scale 0.001,
                // m[3][2] grows by 0.002.
                std::memcpy(m, state->comp_matrix, sizeof m);
                m[3][2] += static_cast<float>(state->jitter) * state->jitter_scale;
                float z[3];
                MATxform_verts3(1, v, m, z);
                d.depth = z[2];
            }
            GDpick_info_add_pick_data(&state->pick);
        }
        // The rectangle from the extents function is the caller's to free, hit or miss.
        std::free(rect);
    }
    if (own) GDgeom_free(g);
}

void GDpick_text_array(GDobject*, GDstate*) {}
