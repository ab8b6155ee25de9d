// Frame archives of captured flipbooks: the scene writer that animation capture drives block by
// block, the converters between cached geometry records and archive objects, and the reader that
// loads an archive back into a view's flipbooks.
//
// An archive is one gzip stream of XDR values: a five-word header, the geometry and attribute
// lists, then the cameras with their frames and object trees, and an end block.
#pragma once

#include <cstdint>

#include "src/gfa/gfa_obj.h"
#include "src/gfa/gfa_stream.h"

struct GDcache;
struct GDcache_entry;
struct GDcamera;
struct GDframe;
struct GDgeom;
struct GDmodes;
struct GDobject;
struct GDprops;
struct GDtexture;
struct GDview;
struct GDxform;
class DiscFrameManager;

// Block codes.
enum : int32_t {
    GFA_GEOMETRY_LIST = 1,
    GFA_GEOMETRY = 2,
    GFA_CACHE = 3,
    GFA_XFORM_LIST = 4,
    GFA_XFORM = 5,
    GFA_PROPS_LIST = 6,
    GFA_PROPS = 7,
    GFA_MODES_LIST = 8,
    GFA_MODES = 9,
    GFA_TXTRXFORM_LIST = 10,
    GFA_TXTRXFORM = 11,
    GFA_TEXTURE_LIST = 12,
    GFA_TEXTURE = 13,
    GFA_CAMERA_LIST = 14,
    GFA_CAMERA = 15,
    GFA_FRAME_LIST = 16,
    GFA_FRAME = 17,
    GFA_OBJECT = 18,
    GFA_END = 19,
};

// ---- the scene writer ----

// An archive being written: the new file takes the old one's place only when GFAend_animation
// finds everything written; until then (and after GFAabort_animation) the old file is untouched.
struct GFAFileWrite;

// Format 1: 64-bit object records ("GM64"), else 32-bit ones ("GEO4") → the handle, or null
// after a report naming the file.
GFAFileWrite* GFAinit_animation(const char* path, int32_t format, int32_t frame_count,
                                int32_t argument, int32_t progress_total);
// Each → 1 when written, 0 for a null handle (nothing written).
int GFAwrite_geometry_list(GFAFileWrite* h, int32_t count);
int GFAwrite_geometry(GFAFileWrite* h, int32_t id, int32_t entries);
// One entry of a cache block → 1; 0 when its kind has no converter (an empty object is written
// in its place, so that the archive stays readable).
int GFAwrite_cache(GFAFileWrite* h, const GDcache_entry* entry);
int GFAwrite_xform_list(GFAFileWrite* h, int32_t count);
int GFAwrite_xform(GFAFileWrite* h, int32_t id, const GDxform* xform);
int GFAwrite_props_list(GFAFileWrite* h, int32_t count);
int GFAwrite_props(GFAFileWrite* h, int32_t id, const GDprops* props);
int GFAwrite_modes_list(GFAFileWrite* h, int32_t count);
int GFAwrite_modes(GFAFileWrite* h, int32_t id, const GDmodes* modes);
int GFAwrite_texture_list(GFAFileWrite* h, int32_t count);
int GFAwrite_texture(GFAFileWrite* h, int32_t id, const GDtexture* texture);
int GFAwrite_txtrxform_list(GFAFileWrite* h, int32_t count);
int GFAwrite_txtrxform(GFAFileWrite* h, int32_t id, const GDxform* xform);
int GFAwrite_camera_list(GFAFileWrite* h, int32_t count);
int GFAwrite_camera(GFAFileWrite* h, const GDcamera* camera);
int GFAwrite_frame_list(GFAFileWrite* h, int32_t count);
int GFAwrite_frame(GFAFileWrite* h, const GDframe* frame);
// The index is the object's running number in its frame; it is not stored.
int GFAwrite_object(GFAFileWrite* h, int32_t index, int32_t geometry_id, int32_t xform_id,
                    int32_t props_id, int32_t modes_id, int32_t texture_id,
                    int32_t txtrxform_id, const GDobject* object);
// Ends the archive and puts it in place → 1; 0 for a null handle, or after a report naming the
// file when anything was lost (the old file is then as it was). The handle is freed.
int GFAend_animation(GFAFileWrite* h);
// Gives the archive up: nothing of it remains and the old file stays. The handle is freed.
void GFAabort_animation(GFAFileWrite* h);
// The stream of an open handle (tests, the frame stores).
GFAunixio* GFAwrite_stream(GFAFileWrite* h);

// A writer on a descriptor the caller opened (the frame stores' cache files): plain, no header,
// the file taken over; GFAwrite_close closes it without an end block.
GFAFileWrite* GFAwrite_open_descriptor(int fd, const char* path, int32_t format);
int GFAwrite_descriptor(GFAFileWrite* h);
void GFAwrite_close(GFAFileWrite* h);

// Registers the writer functions by name → 1.
int GFAregister_funcs();

// ---- conversion of cached geometry into archive objects ----

class Geom2GFAConverter {
  public:
    virtual ~Geom2GFAConverter();
    // Makes the object of the converter's type from the first record of a set.
    virtual int create(const GDgeom* first);
    // Appends one record's arrays.
    virtual int add(const GDgeom* geom) = 0;
    GFAobj* object = nullptr;

  protected:
    int set_common(const GDgeom* first);
};
// The converter for the record's kind, already created from it; null (after a report) for a
// kind that has none.
Geom2GFAConverter* GFAnew_converter(const GDgeom* first);

// ---- conversion of archive objects into cached geometry ----

// The object as a record set in the block's memory; its arrays in the block's memory (heap
// false) or on the heap. Null when the object's type has no records (reason in why).
GDgeom* GFAobj_to_geom(const GFAobj* obj, GDcache* block, bool heap, const char** why);

// ---- the reader ----

// Loads the archive into the view's cameras as flipbooks → 1 when it was opened and read
// (whatever it held), 0 when the view or path is null or the file cannot be opened. Every fault
// of the archive is reported once, naming the file; a damaged archive is read up to the fault.
// The load reports its progress (the archive's fifth header value counts its steps) and stops
// when the user asks: before the cameras the view is left as it was, among the frames it keeps
// those read. The first archived object of each frame list that has a live object at its place
// gives that object's transform, properties and modes records the archived values.
// With a store, every block and texture read goes to it (the frames keep serials only), and the
// view takes the store in place of its old one once the cameras are reached; the store is the
// loader's from the call on, destroyed when the view does not take it.
int GFAload_animation(GDview* view, DiscFrameManager* store, const char* path, int block_memory);
// The progress label of later loads: "GFA Load" (the start) or, after the clear, "GFA DiscCache".
void GFAset_disc_cache_loading();
void GFAclear_disc_cache_loading();

// Single blocks at known places of a file written by a frame store: a plain reader on a
// descriptor the caller gives (the reader takes it over).
struct GFAblock_reader;
GFAblock_reader* GFAblock_reader_open(GDview* view, int fd, const char* path);
// The block at offset when it is the geometry block of the serial (one reference), else null.
GDcache* GFAblock_reader_geometry(GFAblock_reader* r, int64_t offset, int32_t id,
                                  int block_memory);
GDtexture* GFAblock_reader_texture(GFAblock_reader* r, int64_t offset, int32_t id);
void GFAblock_reader_close(GFAblock_reader* r);
