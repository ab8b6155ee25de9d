// Virtual and system palettes, and the colours they allocate.
//
// On a palette (8-bit) screen every view needs a palette; views whose virtual palettes agree on
// their needs share one system palette, so that they do not fight over the screen's colours. A
// system palette owns one palette information record: a 256-colour palette of which entries 10
// to 245 are the program's, holding a colour cube and one colour ramp per distinct datamap of the
// objects drawn with dither technique 1. On a true-colour screen the same records hold gamma
// tables only.
//
// The system palette table is process-wide and has no lock: every call runs on the main thread
// (checked in debug builds).
#pragma once

#include <cstdint>

#include "platform/gd/palette.h"
#include "platform/om/om.h"

struct GDview;
struct GDobject;
struct PALinfo;
struct PALramp;
struct PALvirt;

// Visual modes of a palette.
enum : int {
    PAL_MODE_PSEUDO = 3,  // 8-bit screen: a palette of indices
    PAL_MODE_TRUE4 = 4,   // treated like 5
    PAL_MODE_TRUE = 5,    // true colour
};

// Ramp status of a system palette, the result of the last ramp comparison.
enum : int {
    PAL_RAMPS_CLEARED = 0,
    PAL_RAMPS_ADDED = 1,      // ramps added, or a ramp without counterpart
    PAL_RAMPS_FEWER = 2,      // fewer ramps, or none left
    PAL_RAMPS_RESIZED = 4,    // a ramp's requested size changed
    PAL_RAMPS_SAME = 8,       // unchanged
    PAL_RAMPS_CUBE_SET = 16,  // cube size imposed by a virtual palette
};

// Bits of the change mask of a virtual palette's update method, one per object field.
enum : uint64_t {
    PAL_CHANGED_REFRESH_RAMPS = 0x1,
    PAL_CHANGED_VISUAL_CLASS = 0x2,
    PAL_CHANGED_PALETTE_OPTION = 0x4,
    PAL_CHANGED_SHARE = 0x8,
    PAL_CHANGED_GAMMA = 0x10,
    PAL_CHANGED_CUBE_SIZE = 0x20,
};

constexpr int PAL_FIRST_FREE = 10;  // the program's entries are 10 to 245
constexpr int PAL_USABLE = 236;

using PALchange_func = void (*)(PALvirt* palette, void* data);

struct PALcallback {
    PALchange_func func;
    void* data;
};

// The record behind a virtual palette object. The first six fields are the object's values,
// kept in step with it by the object manager; the rest is the palette's own.
struct PALvirt {
    int refresh_ramps;   // a change makes the palette re-examine its colour ramps
    int visual_class;    // 0 to 7: 3 pseudo colour, 4 and 5 true colour
    int palette_option;  // a change detaches the views
    int share;           // 1 lets the palette share a system palette
    float gamma;         // 0: unset
    int cube_size;       // levels per axis of the colour cube: 0 (default, 6) or 2 to 6

    int nviews;
    GDview** views;  // in attachment order
    int ncallbacks;
    PALcallback* callbacks;
    int attached;  // listed in a system palette
    int realized;  // its palette was selected into a window
    int locked;    // share, gamma and cube changes leave the views and colours alone
    int mode;      // PAL_MODE_*
    int visual;    // equal to mode after validation
    int share_in_use;
    float inv_gamma;
    PALinfo* info;  // the system palette's colours; null while detached
    int depth;      // 8 or 24
};

// A colour ramp: the palette entries that show one datamap's colours exactly.
struct PALramp {
    int ndmaps;
    OMobj_id* dmaps;  // equal datamaps; the first supplies the colours
    int requested;    // entries of the first datamap
    int granted;      // entries given by the budget
    int first_index;  // palette index of the first colour
};

// A logical palette: version, number of entries and the entries.
struct PALlogpalette {
    uint16_t version;
    uint16_t nentries;
    GDpalette_entry entries[GD_PALETTE_SIZE];
};

// The colour allocation of a system palette, shared by all its virtual palettes.
struct PALinfo {
    int valid;
    int bytes_per_pixel;  // 1 at depth 8, else 4
    int usable;           // entries the program may use
    int reset_count;      // cleared at every allocation; the renderers count with it
    GDpalette* palette;   // pseudo colour only
    PALlogpalette logpal;
    int first_free;
    uint8_t cube_index[512];  // palette index of cube cell (r, g, b) at 64 r + 8 g + b
    int gamma_tables[3][256];
};

struct PALsys_entry {
    int in_use;
    int npals;
    PALvirt** pals;  // in attachment order
    int mode, visual, share, locked;
    float gamma;
    int req_cube_size;  // asked for
    int cur_cube_size;  // in use after budgeting; 0 in true colour
    int ramp_status;
    int nramps;
    PALramp** ramps;
    int nnew_ramps;
    PALramp** new_ramps;
    PALinfo* info;
};

// ---- the system palette table ----

int PALsys_init();
PALsys_entry* PALsys_alloc_entry();
PALsys_entry* PALsys_find_virt(PALvirt* vp);
PALsys_entry* PALsys_find_match(PALvirt* vp);
int PALsys_add_virt(PALvirt* vp);
int PALsys_match_virt(PALvirt* vp);
void PALsys_remove_virt(PALvirt* vp);

// ---- virtual palettes ----

int PALvirt_validate(void* window, PALvirt* vp);
int PALvirt_set_screen_visual(PALvirt* vp);
int PALvirt_check_cube(PALvirt* vp);
int PALvirt_get_cube_size(PALvirt* vp, int* cube_size);
int PALvirt_realize(void* unused, GDpalette_dc* dc, PALvirt* vp);
// A palette of its own, not bound to an object; PALvirt_destroy frees it.
PALvirt* PALvirt_create(int visual_class, int option, int share, int cube_size);
int PALvirt_destroy(PALvirt* vp);
int PALvirt_add_change_callback(PALvirt* vp, PALchange_func func, void* data);
int PALvirt_detach_views(PALvirt* vp);

// The methods of the virtual palette object: instance, update (with the change mask) and
// removal. Each returns 1.
int PALvirtif_init(void* record, uint64_t* mask);
int PALvirtif_update(void* record, uint64_t* mask);
int PALvirtif_delete(void* record);
// The record description of the virtual palette object.
const OMcstruct_desc* PALvirt_Desc__stub();

// ---- colour allocation and ramps ----

int PALsys_create_palette(PALvirt* vp);
int PALsys_reallocate(PALvirt* vp);
int PALsys_alloc_colors(PALsys_entry* sp, PALvirt* vp);
int PALsys_alloc_colors_of(PALvirt* vp);
int PALsys_budget_ramps(PALsys_entry* sp, PALvirt* vp);
int PALvirt_alloc_8bit_colors(PALsys_entry* sp, PALvirt* vp);
int PALsys_gamma_tables(PALsys_entry* sp, PALvirt* vp);
int PALgamma_level(float inv_gamma, int i, int n);
int PALsys_fill_ramp(PALsys_entry* sp, PALvirt* vp, int ramp);
int PALvirt_force_cube(PALvirt* vp);
int PALsys_update_ramps(PALvirt* vp);
// → 1, 0 when memory for the collection ran out (the collection is then incomplete).
int PALvirt_add_ramp(PALsys_entry* sp, GDobject* obj, OMobj_id inherited);
int PALsys_compare_ramps(PALsys_entry* sp, PALvirt* vp);
void PALvirt_reset_info(PALvirt* vp);
void PALsys_reset_usable(PALsys_entry* sp);
void PALsys_budget_if_pseudo(PALsys_entry* sp, PALvirt* vp);

// ---- registration ----

// The methods and record description above, by name.
int PALregister();

// ---- test hooks ----

// Number of entries the table has room for (0 before PALsys_init).
int PALsys_test_capacity();
// Frees the whole table (entries, palette information, ramps) as at start-up.
void PALsys_test_reset();
