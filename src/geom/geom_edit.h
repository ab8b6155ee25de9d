// Edit lists: ordered, named edits addressed to graphics objects (new geometry, a transform, a
// colour, a render mode, visibility, a parent and so on). Readers fill one list per file or
// step; the list is applied to graphics objects or processed through a table of handlers that
// the caller installs. Entries own their names and payloads; geometry payloads are shared with
// their creators through the objects' reference counts.
#pragma once

#include <cstdint>

#include "src/geom/geom_io.h"

struct GEOMobj;
struct ZIVfield;
struct ZIVcolormap;

// Edit kinds; the names are those used in messages.
enum : int32_t {
    GEOM_EDIT_GEOMETRY = 0,
    GEOM_EDIT_SET_MATRIX = 1,
    GEOM_EDIT_CONCAT_MATRIX = 2,
    GEOM_EDIT_COLOR = 3,
    GEOM_EDIT_RENDER_MODE = 4,
    GEOM_EDIT_VISIBILITY = 5,
    GEOM_EDIT_LIGHT = 6,
    GEOM_EDIT_PROPERTIES = 7,
    GEOM_EDIT_PARENT = 8,
    GEOM_EDIT_TRANSFORM_MODE = 9,
    GEOM_EDIT_SELECTION_MODE = 10,
    GEOM_EDIT_CENTER = 11,
    GEOM_EDIT_POSITION = 12,
    GEOM_EDIT_WINDOW = 13,
    GEOM_EDIT_TEXTURE = 14,
    GEOM_EDIT_PROJECTION = 15,
    GEOM_EDIT_TEXTURE_OPTIONS = 16,
    GEOM_EDIT_CLIP_PLANE = 17,
    GEOM_EDIT_BACKFACE = 18,
    GEOM_EDIT_CAM_ORIENT = 19,
    GEOM_EDIT_CAM_PROJECT = 20,
    GEOM_EDIT_DEPTH_CUE = 21,
    GEOM_EDIT_SUBDIVISION = 22,
    GEOM_EDIT_CAM_PARMS = 23,
    GEOM_EDIT_CYCLE = 24,
    GEOM_EDIT_TEXTURE_FIELD = 25,
    GEOM_EDIT_TEXTURE_COLORMAP = 26,
    GEOM_EDIT_KINDS = 27,
};

struct GEOMedit_entry {
    int32_t type;
    void* data;   // the payload (owned), or none
    char* name;   // the graphics object the edit is for; "no name" when none was given
    int32_t size; // payload bytes as recorded by the adding operation
    GEOMedit_entry* next;
};

// The list cell: its first entry. The last entry is remembered so that appending does not walk
// the whole list.
struct GEOMedit_list {
    GEOMedit_entry* first;
    GEOMedit_entry* last;
};

// A handler gets the entry's name, payload and kind.
using GEOMedit_handler = void (*)(const char* name, void* data, int32_t type);

// The kind's name ("GEOM_EDIT_COLOR"), or "unknown" outside 0 to 26.
const char* GEOMedit_type_name(int32_t type);

// None: a new empty list. A list: every entry released, the list left empty. Returns the list.
GEOMedit_list* GEOMinit_edit_list(GEOMedit_list* list);
void GEOMdestroy_edit_list(GEOMedit_list* list);
void GEOMprocess_edit_list(const GEOMedit_list* list);
// Installs a table of handlers (one pointer or none per kind) and the highest kind to consult.
// The table is copied; limits beyond the last kind are taken as the last kind.
void GEOMset_edit_handlers(const GEOMedit_handler* table, int32_t limit);

// Appends an entry with the given payload (taken over), kind and size. The adding operations
// below use it; readers of the stream form do too.
void GEOMedit_append(GEOMedit_list* list, const char* name, int32_t type, void* data,
                     int32_t size);

void GEOMedit_geometry(GEOMedit_list* list, const char* name, GEOMobj* obj);
void GEOMedit_set_matrix(GEOMedit_list* list, const char* name, const float* matrix);
void GEOMedit_concat_matrix(GEOMedit_list* list, const char* name, const float* matrix);
void GEOMedit_color(GEOMedit_list* list, const char* name, const float* rgb);
void GEOMedit_render_mode(GEOMedit_list* list, const char* name, const char* mode);
void GEOMedit_visibility(GEOMedit_list* list, const char* name, int visibility);
void GEOMedit_light(GEOMedit_list* list, const char* name, const char* light, int on);
void GEOMedit_properties(GEOMedit_list* list, const char* name, float ambient, float diffuse,
                         float specular, float spec_exp, float transparency,
                         const float* spec_color);
void GEOMedit_parent(GEOMedit_list* list, const char* name, const char* parent);
void GEOMedit_transform_mode(GEOMedit_list* list, const char* name, const char* mode,
                             int button);
void GEOMedit_selection_mode(GEOMedit_list* list, const char* name, const char* mode,
                             int button);
void GEOMedit_center(GEOMedit_list* list, const char* name, const float* center);
void GEOMedit_position(GEOMedit_list* list, const char* name, const float* position);
void GEOMedit_window(GEOMedit_list* list, const char* name, const float* window);
void GEOMedit_texture(GEOMedit_list* list, const char* name, const char* texture);
void GEOMedit_projection(GEOMedit_list* list, const char* name, const float* matrix);
void GEOMedit_texture_options(GEOMedit_list* list, const char* name, int a, int b);
void GEOMedit_clip_plane(GEOMedit_list* list, const char* name, const char* plane, int on);
void GEOMedit_backface(GEOMedit_list* list, const char* name, int value);
void GEOMedit_camera_orient(GEOMedit_list* list, const char* name, int which, float value,
                            const float* v1, const float* v2, const float* v3);
void GEOMedit_camera_project(GEOMedit_list* list, const char* name, int which, float a, float b,
                             float c, float d);
void GEOMedit_depth_cue(GEOMedit_list* list, const char* name, int on, float a, float b,
                        float c);
void GEOMedit_subdivision(GEOMedit_list* list, const char* name, int value);
void GEOMedit_camera_params(GEOMedit_list* list, const char* name, int a, int b);
void GEOMedit_cycle(GEOMedit_list* list, const char* name, int value);

// A texture given as a legacy field record: the entry shares the record (one reference taken;
// released with the list through the field's own release).
void GEOMedit_texture_field(GEOMedit_list* list, const char* name, ZIVfield* field);
// A texture colour map: the entry holds its own copy, one block with the header and four tables
// of at least 256 entries each (the tables of a smaller map are padded with zeros); no colour map
// gives an entry without a payload.
void GEOMedit_texture_colormap(GEOMedit_list* list, const char* name, const ZIVcolormap* cmap);

// The colour-map copy an edit holds (none when memory runs out), and its size in bytes.
ZIVcolormap* GEOMedit_colormap_block(const ZIVcolormap* cmap);
int32_t GEOMedit_colormap_block_size(const ZIVcolormap* block);

// ---- the stream form ----
// Versions below 10 mean 7 (native order); the stream carries the version given while the list
// is written or read and gets its own back afterwards. Writers → 1, or 0 when an entry could not
// be written or the stream lost output (reported).
int GEOMwrite_edit_list(ZIVwrite_func f, ZIVunixio* s, const GEOMedit_list* list,
                        int proto_version);
// Empties the list given (or creates one) and reads the entries into it. A stream that is cut
// short or holds an impossible count, length or payload is reported on one line and gives none:
// the list given is then left empty, one created here is released.
GEOMedit_list* GEOMread_edit_list(ZIVread_func f, ZIVunixio* s, GEOMedit_list* list,
                                  int proto_version);
// One payload of kinds 1 to 26 (with its kind and size).
int GEOM_write_generic(ZIVwrite_func f, ZIVunixio* s, int32_t type, const void* data, int32_t size,
                       int proto_version);
// Reads one payload: its kind and size are stored and the new payload (owned by the caller,
// released as an entry of its kind) returned. None with *size 0 for a colour-map edit without a
// colour map; none with *size -1 after a reported failure.
void* GEOM_read_generic(ZIVread_func f, ZIVunixio* s, int32_t* type, int32_t* size,
                        int proto_version);

// Single slots of the installed handler table.
void GEOMset_geometry_handler(GEOMedit_handler h);
void GEOMset_set_matrix_handler(GEOMedit_handler h);
void GEOMset_concat_matrix_handler(GEOMedit_handler h);
void GEOMset_color_handler(GEOMedit_handler h);
void GEOMset_render_mode_handler(GEOMedit_handler h);
void GEOMset_visibility_handler(GEOMedit_handler h);
void GEOMset_light_handler(GEOMedit_handler h);
void GEOMset_properties_handler(GEOMedit_handler h);
void GEOMset_parent_handler(GEOMedit_handler h);
void GEOMset_transform_mode_handler(GEOMedit_handler h);
void GEOMset_selection_mode_handler(GEOMedit_handler h);
void GEOMset_center_handler(GEOMedit_handler h);
void GEOMset_position_handler(GEOMedit_handler h);
void GEOMset_window_handler(GEOMedit_handler h);
void GEOMset_texture_handler(GEOMedit_handler h);
void GEOMset_projection_handler(GEOMedit_handler h);
void GEOMset_texture_options_handler(GEOMedit_handler h);
void GEOMset_clip_plane_handler(GEOMedit_handler h);
void GEOMset_texture_field_handler(GEOMedit_handler h);
void GEOMset_texture_colormap_handler(GEOMedit_handler h);
