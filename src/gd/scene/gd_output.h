// Output objects: a view hands every finished image to the output attached through its
// "output" reference, a field output (two fields of the network) or a file output.
#pragma once

#include <cstdint>

#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"

struct GDview;

struct GDfile_output {
    char* filename;  // owned; null when none
};

struct GDoutput {
    OMobj_id id;
    OMobj_id view;  // the view the output is attached to
    int flip;       // 1 writes the rows bottom first
    int fb_type;    // 0 none, 1 bytes with the byte-colour id, other bytes without it
    int zb_type;    // 0 none, 1 two-byte values, other floats
    GDfile_output* file;  // file outputs only
    // The record of the renderer that owns an output object of its own kind (a page or a
    // world written by the view's redraw), freed with the output through backend_free.
    void* backend;
    void (*backend_free)(void* backend);
};
// Held on the output object's "local_ptr" and, as an output's record, in the records attached
// to objects: a view takes an output only where both agree.
GD_LOCAL_RECORD_KIND(GDoutput, output);

// What a renderer's view_get_buffers hands over through the output's "output_write": the size
// as two 64-bit integers (width, height), width x height pixels of 4 bytes, and the depth values
// in the requested type.
using GDoutput_write_func = int (*)(const int64_t* size, const uint8_t* frame, const void* depth,
                                    GDoutput* output);
template <>
struct OMfunc_family_of<GDoutput_write_func> {
    static constexpr int value = OM_FUNC_RENDER_OUTPUT_WRITE;
};
// "output_init", "output_flush", "output_done": the type (and family) of a view operation.
using GDoutput_view_func = int (*)(GDview* view);

int GDfield_output_create(OMobj_id output, int event_mask, int seq);
int GDfield_output_update(OMobj_id output, int event_mask, int seq);
int GDfield_output_delete(OMobj_id output, int event_mask, int seq);
int GDfile_output_create(OMobj_id output, int event_mask, int seq);
int GDfile_output_update(OMobj_id output, int event_mask, int seq);
int GDfile_output_delete(OMobj_id output, int event_mask, int seq);

// An output object owned by a renderer: a new record holding the renderer's own, kept on the
// output's "local_ptr" so that a view attached to it reaches both (the renderer's record is
// freed through backend_free when the output goes) → the record, or null (reported).
GDoutput* GDoutput_hold_backend(OMobj_id output, void* backend, void (*backend_free)(void*));
// The output object's record, or null.
GDoutput* GDoutput_of(OMobj_id output);
// Detaches the record from its output and from the view it serves, and frees it.
void GDoutput_drop(OMobj_id output);

// The output table, registered by GDinit.
int GDoutput_init(GDview* view);
int GDoutput_flush(GDview* view);
int GDfield_output_write(const int64_t* size, const uint8_t* frame, const void* depth,
                         GDoutput* output);
int GDfile_output_write(const int64_t* size, const uint8_t* frame, const void* depth,
                        GDoutput* output);
int GDoutput_done(GDview* view);
