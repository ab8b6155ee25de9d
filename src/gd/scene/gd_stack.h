// The state stack of a view: the undo log of render-state changes. A level is opened before a
// driver, camera or object changes attributes and closed after; closing it undoes every
// change recorded in it, newest first, by calling the restore function recorded with it (the
// view's bound operation of the same name) with the saved previous value. The window
// information (gd_window_info.h) and the view's flipbook counters complete this header.
#pragma once

#include <cstdint>

struct GDrender_view;
struct GDview;

// Called on pop with the view, the recorded value and the saved bytes (null when none were
// saved). A restore calls the view's bound operation of its entry's name with the old value;
// popping is set meanwhile, so the call records nothing.
using GDstack_restore_func = void (*)(GDrender_view* view, intptr_t value, const void* bytes);

enum : int {
    GD_STACK_VALUE = 1,  // the entry holds a value
    GD_STACK_BYTES = 2,  // the entry holds saved bytes
};

struct GDstack_entry {
    const char* name;  // the operation name (kept by the stack); "stack_push" marks a level
    GDstack_restore_func restore;
    int flags;       // GD_STACK_VALUE | GD_STACK_BYTES
    int size;        // saved bytes, 0 for none
    int64_t offset;  // of the saved bytes in the buffer
    intptr_t value;
};

struct GDstack {
    GDstack_entry* entries;
    int count;     // entries in use
    int capacity;  // entries allocated
    int depth;     // open levels
    unsigned char* saved;  // copies of previous values, 8-byte aligned per entry
    int64_t used;          // bytes of the buffer in use
    int64_t buf_capacity;  // bytes allocated
    int popping;  // 1 while a pop runs: nothing is recorded meanwhile
    int enabled;  // entries are recorded only while non-zero
};

int GDstack_create(GDrender_view* view);
int GDstack_delete(GDrender_view* view);
int GDstack_set_enabled(GDrender_view* view, int on);
// Records one change: the name of the operation, its restore function, a value and size bytes
// copied from bytes. Nothing while disabled or popping.
int GDstack_add(GDrender_view* view, const char* name, GDstack_restore_func restore, intptr_t value,
                int size, const void* bytes);
int GDstack_push(GDrender_view* view);
int GDstack_pop(GDrender_view* view);

// ---- window information ----

// Reads the view's handle object and fills (making it on first use) the window information →
// 1, 0 when the handle cannot be read (nothing is made then).
int GDview_get_window_info(GDrender_view* view);
// From the view's "handle" reference: event, window, drawing surface and the off-screen flag →
// 1 only when the required reads succeed and the window is not null.
int GDview_get_handle_info(GDrender_view* view, int* event, void** window, void** hdc,
                           int* offscreen);
int GDview_fill_window_info(GDview* view, int event, void* window, void* hdc, int offscreen);
// Re-reads the client rectangle of an on-screen window (0, 0, 0, 0 when it is gone).
int GDview_update_window_rect(GDrender_view* view);
int GDview_has_window(GDview* view);
int GDview_get_event(GDview* view, int* event);
int GDview_free_window_info(GDview* view);

// ---- flipbook counters ----

int GDview_get_nframes(GDview* view);
int GDview_set_flipbook_mode(GDview* view, int mode);
int GDview_set_cur_frame(GDview* view, int frame);
int GDview_get_cur_frame(GDview* view);
