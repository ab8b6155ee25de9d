// Edit lists: entries, the adding operations, processing through the installed handlers, and
// release.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/geom/geom_edit.h"
#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"

namespace {

// Indexed by edit kind, so the order must match the numbering of the GEOM_EDIT_ constants. A kind
// added without a name would leave a null pointer at the end of the table.
constexpr const char* kNames[GEOM_EDIT_KINDS] = {
    "GEOM_EDIT_GEOMETRY",       "GEOM_EDIT_SET_MATRIX",      "GEOM_EDIT_CONCAT_MATRIX",
    "GEOM_EDIT_COLOR",          "GEOM_EDIT_RENDER_MODE",     "GEOM_EDIT_VISIBILITY",
    "GEOM_EDIT_LIGHT",          "GEOM_EDIT_PROPERTIES",      "GEOM_EDIT_PARENT",
    "GEOM_EDIT_TRANSFORM_MODE", "GEOM_EDIT_SELECTION_MODE",  "GEOM_EDIT_CENTER",
    "GEOM_EDIT_POSITION",       "GEOM_EDIT_WINDOW",          "GEOM_EDIT_TEXTURE",
    "GEOM_EDIT_PROJECTION",     "GEOM_EDIT_TEXTURE_OPTIONS", "GEOM_EDIT_CLIP_PLANE",
    "GEOM_EDIT_BACKFACE",       "GEOM_EDIT_CAM_ORIENT",      "GEOM_EDIT_CAM_PROJECT",
    "GEOM_EDIT_DEPTH_CUE",      "GEOM_EDIT_SUBDIVISION",     "GEOM_EDIT_CAM_PARMS",
    "GEOM_EDIT_CYCLE",          "GEOM_EDIT_TEXTURE_FIELD",   "GEOM_EDIT_TEXTURE_COLORMAP",
};

// The installed handler table and the highest kind it is consulted for.
GEOMedit_handler g_handlers[GEOM_EDIT_KINDS] = {};
// The starting value lies above the last valid kind, so handlers installed one by one are
// consulted even if no table was ever set.
int32_t g_limit = GEOM_EDIT_KINDS;

// Guards the places where a kind taken from a caller or an entry indexes kNames or g_handlers.
bool valid_kind(int32_t type) { return type >= 0 && type < GEOM_EDIT_KINDS; }

// Releases one payload by its kind. Texture fields are legacy field records that carry their
// own reference count: dropping the list's reference frees the record only when nobody else
// holds one.
void release_payload(GEOMedit_entry* e) {
    // Must mirror how the payloads are made: geometry gives back the reference taken in
    // GEOMedit_geometry, colour maps are copies from ZIVcolormap_alloc, and the default case
    // covers the plain blocks from copy_block and add_text.
    switch (e->type) {
        case GEOM_EDIT_GEOMETRY: GEOMdestroy_obj(static_cast<GEOMobj*>(e->data)); break;
        case GEOM_EDIT_TEXTURE_FIELD:
            if (e->data) ZIVfield_free(static_cast<ZIVfield*>(e->data));
            break;
        case GEOM_EDIT_TEXTURE_COLORMAP:
            ZIVcolormap_free(static_cast<ZIVcolormap*>(e->data));
            break;
        default: std::free(e->data); break;
    }
    e->data = nullptr;
}

// Releases every entry; entries of unknown kinds keep their payload (they never get one) but
// their name and record are released too, so that nothing of the list is lost track of.
void release_entries(GEOMedit_list* list, const char* routine) {
    GEOMedit_entry* e = list->first;
    while (e) {
        // The link is read before the entry is freed, since it lies inside the entry.
        GEOMedit_entry* next = e->next;
        if (valid_kind(e->type))
            release_payload(e);
        else
            GEOMerror("Invalid edit list type in %s", routine);
        std::free(e->name);
        std::free(e);
        e = next;
    }
    // Leaves a valid empty list, so the record can be filled again after GEOMinit_edit_list.
    list->first = list->last = nullptr;
}

// Gives the entry its own copy, so the caller's array may change or go away afterwards. A null
// source yields a zeroed block of the same size, and a handler still gets a payload of full
// length.
void* copy_block(const void* src, size_t bytes, const char* message) {
    void* p = GEOM_MALLOC(int64_t(bytes), message);
    if (src)
        std::memcpy(p, src, bytes);
    else
        std::memset(p, 0, bytes);
    return p;
}

// The recorded size is in bytes: a matrix of 16 floats is stored with size 64.
void add_floats(GEOMedit_list* list, const char* name, int32_t type, const float* values,
                int count, const char* message) {
    void* p = copy_block(values, sizeof(float) * size_t(count), message);
    GEOMedit_append(list, name, type, p, int32_t(sizeof(float)) * count);
}

void add_int(GEOMedit_list* list, const char* name, int32_t type, int32_t value,
             const char* message) {
    void* p = copy_block(&value, sizeof value, message);
    GEOMedit_append(list, name, type, p, 4);
}

void add_text(GEOMedit_list* list, const char* name, int32_t type, const char* message,
              const char* format, ...) __attribute__((format(printf, 5, 6)));
// Builds a text payload of exactly the needed length by formatting twice, first to measure and
// then to write. For "lamp on" the first pass returns 7, 8 bytes are allocated with the
// terminator, and 8 is recorded as the size. A formatting error gives an empty string of size 1.
void add_text(GEOMedit_list* list, const char* name, int32_t type, const char* message,
              const char* format, ...) {
    va_list ap, again;
    va_start(ap, format);
    // The measuring pass uses up ap, so the writing pass needs its own copy of the arguments,
    // taken before that.
    va_copy(again, ap);
    const int len = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    auto* p = static_cast<char*>(GEOM_MALLOC(int64_t(len < 0 ? 0 : len) + 1, message));
    if (len >= 0)
        std::vsnprintf(p, size_t(len) + 1, format, again);
    else
        p[0] = 0;
    va_end(again);
    GEOMedit_append(list, name, type, p, int32_t(std::strlen(p) + 1));
}

}  // namespace

// Accepts any number, so it can be used in messages about bad kinds.
const char* GEOMedit_type_name(int32_t type) { return valid_kind(type) ? kNames[type] : "unknown"; }

// Works in two ways: a null argument creates an empty zeroed list, while an existing list is
// emptied and returned. An existing list must already be initialised, because its entries are
// walked and freed; a record with random contents must not be passed.
GEOMedit_list* GEOMinit_edit_list(GEOMedit_list* list) {
    if (!list) {
        list = static_cast<GEOMedit_list*>(GEOM_CALLOC(1, sizeof(GEOMedit_list),
                                                       "can't allocate edit list"));
        return list;
    }
    release_entries(list, "GEOMinit_edit_list");
    return list;
}

// Frees the list record as well as its entries, so the record must come from the heap, as one made
// by GEOMinit_edit_list(nullptr) does. Use GEOMinit_edit_list to empty a list and keep it.
void GEOMdestroy_edit_list(GEOMedit_list* list) {
    if (!list) return;
    if (GEOMdebug_enabled()) std::printf("GEOMdestroy_edit_list (list=%p)\n", static_cast<void*>(list));
    release_entries(list, "GEOMdestroy_edit_list");
    std::free(list);
}

// Calls the handlers in the order the edits were added. The list keeps its entries and can be
// processed again. The link to the next entry is read after the handler returns, so a handler must
// not release the list it is being called from.
void GEOMprocess_edit_list(const GEOMedit_list* list) {
    if (!list) return;
    for (const GEOMedit_entry* e = list->first; e; e = e->next) {
        if (!valid_kind(e->type)) {
            GEOMerror("Invalid edit list type in GEOMprocess_edit_list");
            continue;
        }
        // The name and data passed on still belong to the entry; a handler that needs them after
        // the list is released has to copy them or take its own reference. Kinds without a handler
        // are passed over in silence.
        if (e->type <= g_limit && g_handlers[e->type]) g_handlers[e->type](e->name, e->data, e->type);
    }
}

void GEOMset_edit_handlers(const GEOMedit_handler* table, int32_t limit) {
    // The table is copied into the library's own slots: a limit beyond the kinds cannot make a
    // later lookup read past the caller's table.
    for (int32_t k = 0; k < GEOM_EDIT_KINDS; ++k)
        g_handlers[k] = table && k <= limit ? table[k] : nullptr;
    // The stored limit stays in force for the single-slot setters too: a handler they install for
    // a kind above it is kept but not called until a new limit is set.
    g_limit = limit < GEOM_EDIT_KINDS ? limit : GEOM_EDIT_KINDS - 1;
}

// Takes over data, which is released with the entry or, when there is no list, right here. The
// caller must not free it afterwards. For geometry and texture fields it takes over one reference,
// which the caller has to count beforehand.
void GEOMedit_append(GEOMedit_list* list, const char* name, int32_t type, void* data,
                     int32_t size) {
    if (!list) {
        GEOMerror("no edit list to add %s to", GEOMedit_type_name(type));
        // Shared payloads had no reference taken for them.
        if (type == GEOM_EDIT_GEOMETRY || type == GEOM_EDIT_TEXTURE_FIELD) return;
        if (type == GEOM_EDIT_TEXTURE_COLORMAP)
            ZIVcolormap_free(static_cast<ZIVcolormap*>(data));
        else
            std::free(data);
        // The payload was made for this entry alone, and without a list nobody else would free it.
        return;
    }
    auto* e = static_cast<GEOMedit_entry*>(
        GEOM_CALLOC(1, sizeof(GEOMedit_entry), "can't allocate an edit structure"));
    e->type = type;
    e->data = data;
    e->size = size;
    // The name is copied, so the caller's string need not outlive the call, and an entry made here
    // has a name even when none was given.
    e->name = GEOMstrdup(name ? name : "no name", "can't allocate name");
    e->next = nullptr;
    // The tail pointer keeps the order of adding without walking the list; an empty list has no
    // tail, so the entry becomes the head as well.
    if (list->last)
        list->last->next = e;
    else
        list->first = e;
    list->last = e;
}

void GEOMedit_geometry(GEOMedit_list* list, const char* name, GEOMobj* obj) {
    // The reference is counted only when there is a list to hold it, which matches GEOMedit_append
    // returning without a release when the list is null. The object itself is shared, so later
    // changes to it are seen by the handler.
    if (obj && list) obj->refcnt++;
    GEOMedit_append(list, name, GEOM_EDIT_GEOMETRY, obj, 0);
}

// A null matrix is stored as 16 zeros, not as the identity.
void GEOMedit_set_matrix(GEOMedit_list* list, const char* name, const float* m) {
    add_floats(list, name, GEOM_EDIT_SET_MATRIX, m, 16, "can't allocate edit matrix");
}
void GEOMedit_concat_matrix(GEOMedit_list* list, const char* name, const float* m) {
    add_floats(list, name, GEOM_EDIT_CONCAT_MATRIX, m, 16, "can't allocate edit matrix");
}
void GEOMedit_color(GEOMedit_list* list, const char* name, const float* rgb) {
    add_floats(list, name, GEOM_EDIT_COLOR, rgb, 3, "can't allocate edit color");
}
void GEOMedit_render_mode(GEOMedit_list* list, const char* name, const char* mode) {
    add_text(list, name, GEOM_EDIT_RENDER_MODE, "can't allocate edit render mode", "%s",
             mode ? mode : "");
}
void GEOMedit_visibility(GEOMedit_list* list, const char* name, int visibility) {
    add_int(list, name, GEOM_EDIT_VISIBILITY, visibility, "can't allocate edit visibility");
}
// The payload is one string with the state as a word: light "key" with on set gives "key on",
// stored with size 7.
void GEOMedit_light(GEOMedit_list* list, const char* name, const char* light, int on) {
    add_text(list, name, GEOM_EDIT_LIGHT, "can't allocate edit light", "%s %s",
             light ? light : "", on ? "on" : "off");
}
void GEOMedit_properties(GEOMedit_list* list, const char* name, float ambient, float diffuse,
                         float specular, float spec_exp, float transparency,
                         const float* spec_color) {
    // Handlers find the values by position: the five scalars at 0 to 4 and the specular colour at
    // 5 to 7. A missing colour becomes 0, 0, 0.
    const float v[8] = {ambient,
                        diffuse,
                        specular,
                        spec_exp,
                        transparency,
                        spec_color ? spec_color[0] : 0.0f,
                        spec_color ? spec_color[1] : 0.0f,
                        spec_color ? spec_color[2] : 0.0f};
    add_floats(list, name, GEOM_EDIT_PROPERTIES, v, 8, "can't allocate edit properties");
}
// No parent means "top", so a null argument attaches the object there instead of storing an empty
// name.
void GEOMedit_parent(GEOMedit_list* list, const char* name, const char* parent) {
    add_text(list, name, GEOM_EDIT_PARENT, "can't allocate edit parent", "%s",
             parent ? parent : "top");
}
// Mode and button travel as one string, so mode "rotate" with button 2 is stored as "rotate 2".
void GEOMedit_transform_mode(GEOMedit_list* list, const char* name, const char* mode,
                             int button) {
    add_text(list, name, GEOM_EDIT_TRANSFORM_MODE, "can't allocate edit redirect mode", "%s %d",
             mode ? mode : "", button);
}
void GEOMedit_selection_mode(GEOMedit_list* list, const char* name, const char* mode,
                             int button) {
    add_text(list, name, GEOM_EDIT_SELECTION_MODE, "can't allocate edit selection mode",
             "%s %d", mode ? mode : "", button);
}
void GEOMedit_center(GEOMedit_list* list, const char* name, const float* c) {
    add_floats(list, name, GEOM_EDIT_CENTER, c, 3, "can't allocate edit center");
}
void GEOMedit_position(GEOMedit_list* list, const char* name, const float* p) {
    add_floats(list, name, GEOM_EDIT_POSITION, p, 3, "can't allocate edit position");
}
void GEOMedit_window(GEOMedit_list* list, const char* name, const float* w) {
    add_floats(list, name, GEOM_EDIT_WINDOW, w, 6, "can't allocate edit window");
}
// A null texture is stored as the word "none", so the handler receives a string in either case.
void GEOMedit_texture(GEOMedit_list* list, const char* name, const char* texture) {
    add_text(list, name, GEOM_EDIT_TEXTURE, "can't allocate edit texture", "%s",
             texture ? texture : "none");
}
void GEOMedit_projection(GEOMedit_list* list, const char* name, const float* m) {
    add_floats(list, name, GEOM_EDIT_PROJECTION, m, 16, "can't allocate edit projection");
}
void GEOMedit_texture_options(GEOMedit_list* list, const char* name, int a, int b) {
    add_text(list, name, GEOM_EDIT_TEXTURE_OPTIONS, "can't allocate edit texture options",
             "%d %d", a, b);
}
// Unlike the light edit, the state is written as the number given: plane "cut" with on = 1 gives
// "cut 1".
void GEOMedit_clip_plane(GEOMedit_list* list, const char* name, const char* plane, int on) {
    add_text(list, name, GEOM_EDIT_CLIP_PLANE, "can't allocate edit parent", "%s %d",
             plane ? plane : "", on);
}
void GEOMedit_backface(GEOMedit_list* list, const char* name, int value) {
    add_int(list, name, GEOM_EDIT_BACKFACE, value, "can't allocate edit backface");
}
void GEOMedit_camera_orient(GEOMedit_list* list, const char* name, int which, float value,
                            const float* v1, const float* v2, const float* v3) {
    // Packs the arguments into 11 floats: the selector at 0, the value at 1, and the three vectors
    // at 2 to 4, 5 to 7 and 8 to 10. A missing vector is stored as zeros, which keeps the later
    // ones in place.
    float v[11] = {float(which), value};
    for (int i = 0; i < 3; ++i) {
        v[2 + i] = v1 ? v1[i] : 0.0f;
        v[5 + i] = v2 ? v2[i] : 0.0f;
        v[8 + i] = v3 ? v3[i] : 0.0f;
    }
    add_floats(list, name, GEOM_EDIT_CAM_ORIENT, v, 11, "can't allocate edit camera orient");
}
void GEOMedit_camera_project(GEOMedit_list* list, const char* name, int which, float a, float b,
                             float c, float d) {
    // The integer selector is converted to float so the payload is one uniform array; a handler
    // converts element 0 back.
    const float v[5] = {float(which), a, b, c, d};
    add_floats(list, name, GEOM_EDIT_CAM_PROJECT, v, 5, "can't allocate edit camera project");
}
void GEOMedit_depth_cue(GEOMedit_list* list, const char* name, int on, float a, float b,
                        float c) {
    const float v[4] = {float(on), a, b, c};
    add_floats(list, name, GEOM_EDIT_DEPTH_CUE, v, 4, "can't allocate edit depth cue params");
}
void GEOMedit_subdivision(GEOMedit_list* list, const char* name, int value) {
    // Stored as a float although the argument is an int, so a handler must read a float here,
    // whereas visibility, backface and cycle carry an int32_t.
    const float v = float(value);
    add_floats(list, name, GEOM_EDIT_SUBDIVISION, &v, 1, "can't allocate edit subdivision");
}
void GEOMedit_camera_params(GEOMedit_list* list, const char* name, int a, int b) {
    add_text(list, name, GEOM_EDIT_CAM_PARMS, "can't allocate edit texture options", "%d %d", a,
             b);
}
void GEOMedit_cycle(GEOMedit_list* list, const char* name, int value) {
    add_int(list, name, GEOM_EDIT_CYCLE, value, "can't allocate edit cycle");
}

void GEOMedit_texture_field(GEOMedit_list* list, const char* name, ZIVfield* field) {
    // Counts the list's reference under the same condition as for geometry; release_payload gives
    // it back through ZIVfield_free.
    if (field && list) field->refcnt++;
    GEOMedit_append(list, name, GEOM_EDIT_TEXTURE_FIELD, field, 0);
}

// Returns an independent copy that the caller owns, or null when the allocation fails. The source
// must not be null.
ZIVcolormap* GEOMedit_colormap_block(const ZIVcolormap* cmap) {
    // The tables of the copy have at least 256 entries, so that a consumer that reads the usual
    // 256 of them never reads past a smaller map; a larger map keeps all of its entries.
    const int n = cmap->size > 256 ? cmap->size : 256;
    ZIVcolormap* c = ZIVcolormap_alloc(nullptr, &n);
    if (!c) return nullptr;
    // The copy reports the source's size, not the allocated one: a map of 100 entries gets tables
    // of 256 but still says 100. The 156 entries after that are not written here.
    c->size = cmap->size;
    c->lower = cmap->lower;
    c->upper = cmap->upper;
    // A size of zero or less copies nothing, so the source tables are not read in that case.
    const size_t bytes = sizeof(float) * size_t(cmap->size > 0 ? cmap->size : 0);
    if (bytes) {
        std::memcpy(c->hue, cmap->hue, bytes);
        std::memcpy(c->saturation, cmap->saturation, bytes);
        std::memcpy(c->value, cmap->value, bytes);
        std::memcpy(c->alpha, cmap->alpha, bytes);
    }
    return c;
}

// Has to apply the same minimum of 256 as GEOMedit_colormap_block. A map of 100 entries counts as
// four tables of 256 floats, 4096 bytes, plus the record itself.
int32_t GEOMedit_colormap_block_size(const ZIVcolormap* block) {
    const int n = block->size > 256 ? block->size : 256;
    return int32_t(sizeof(ZIVcolormap) + 4 * sizeof(float) * size_t(n));
}

void GEOMedit_texture_colormap(GEOMedit_list* list, const char* name, const ZIVcolormap* cmap) {
    if (!cmap) {
        // A null map is still added as an entry, so the handler is called with null data instead
        // of the edit being dropped.
        GEOMedit_append(list, name, GEOM_EDIT_TEXTURE_COLORMAP, nullptr, 0);
        return;
    }
    // The size is checked before the copy is made, because it decides both the allocation and how
    // many entries are read from the source.
    if (cmap->size < 0 || cmap->size > kZIVcolormapMax) {
        GEOMerror("GEOMedit_texture_colormap: colour map of %d entries refused: nothing added",
                  cmap->size);
        return;
    }
    ZIVcolormap* c = GEOMedit_colormap_block(cmap);
    if (!c) GEOMfatal("can't allocate edit texture colormap");
    GEOMedit_append(list, name, GEOM_EDIT_TEXTURE_COLORMAP, c, GEOMedit_colormap_block_size(c));
}

// Generates a setter that replaces the handler of a single kind and leaves the other slots and
// g_limit alone. Passing null switches that kind off.
#define GEOM_SLOT(fn, kind) \
    void fn(GEOMedit_handler h) { g_handlers[kind] = h; }
GEOM_SLOT(GEOMset_geometry_handler, GEOM_EDIT_GEOMETRY)
GEOM_SLOT(GEOMset_set_matrix_handler, GEOM_EDIT_SET_MATRIX)
GEOM_SLOT(GEOMset_concat_matrix_handler, GEOM_EDIT_CONCAT_MATRIX)
GEOM_SLOT(GEOMset_color_handler, GEOM_EDIT_COLOR)
GEOM_SLOT(GEOMset_render_mode_handler, GEOM_EDIT_RENDER_MODE)
GEOM_SLOT(GEOMset_visibility_handler, GEOM_EDIT_VISIBILITY)
GEOM_SLOT(GEOMset_light_handler, GEOM_EDIT_LIGHT)
GEOM_SLOT(GEOMset_properties_handler, GEOM_EDIT_PROPERTIES)
GEOM_SLOT(GEOMset_parent_handler, GEOM_EDIT_PARENT)
GEOM_SLOT(GEOMset_transform_mode_handler, GEOM_EDIT_TRANSFORM_MODE)
GEOM_SLOT(GEOMset_selection_mode_handler, GEOM_EDIT_SELECTION_MODE)
GEOM_SLOT(GEOMset_center_handler, GEOM_EDIT_CENTER)
GEOM_SLOT(GEOMset_position_handler, GEOM_EDIT_POSITION)
GEOM_SLOT(GEOMset_window_handler, GEOM_EDIT_WINDOW)
GEOM_SLOT(GEOMset_texture_handler, GEOM_EDIT_TEXTURE)
GEOM_SLOT(GEOMset_projection_handler, GEOM_EDIT_PROJECTION)
GEOM_SLOT(GEOMset_texture_options_handler, GEOM_EDIT_TEXTURE_OPTIONS)
GEOM_SLOT(GEOMset_clip_plane_handler, GEOM_EDIT_CLIP_PLANE)
GEOM_SLOT(GEOMset_texture_field_handler, GEOM_EDIT_TEXTURE_FIELD)
GEOM_SLOT(GEOMset_texture_colormap_handler, GEOM_EDIT_TEXTURE_COLORMAP)
#undef GEOM_SLOT
