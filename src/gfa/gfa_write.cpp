// The scene writer of frame archives. The archive is written into the temporary file of a safe
// output and put in place at the end, so that a failed or given-up capture leaves the file that
// was there as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gfa/gfa_archive.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_record.h"
#include "src/gfa/gfa_store.h"
#include "src/io/output_file.h"

// The state of one file being written. In an archive, file writes through a duplicate of the
// descriptor held by out, so each closes its own; a handle from GFAwrite_open_descriptor leaves
// out unopened.
struct GFAFileWrite {
    GFAFile file;
    kt_io::OutputFile out;
    std::string path;
    int32_t argument = 0;
    int32_t format = 0;
};

namespace {

// Needs a handle that is not null, so the public functions test theirs before they get here.
GFAunixio* io(GFAFileWrite* h) {
    return h->file.stream();
}

// The result tells whether there was a handle, not whether the bytes got out. A failed write is
// remembered in the stream's failed flags, which GFAend_animation looks at.
int write_pair(GFAFileWrite* h, int32_t code, int32_t value) {
    if (!h) return 0;
    GFAint_write(io(h), code);
    GFAint_write(io(h), value);
    return 1;
}

void floats(GFAFileWrite* h, const float* v, int n) {
    GFAfloat_array_write(io(h), v, n);
}

// Writes 60 floats and 2 integers in a fixed order, with no length in front, so the fields and
// their order are the format itself. A null transform becomes all zeros, not an identity matrix.
void write_xform_record(GFAFileWrite* h, const GDxform* x) {
    GDxform zero{};
    if (!x) x = &zero;
    floats(h, &x->mat[0][0], 16);
    floats(h, x->xlate, 3);
    floats(h, x->center, 3);
    floats(h, &x->comp[0][0], 16);
    GFAint_write(io(h), x->rspace);
    floats(h, x->dcenter, 3);
    GFAint_write(io(h), x->rolling);
    floats(h, &x->roll_mat[0][0], 16);
    floats(h, x->roll_xlate, 3);
}

// Colour-map words as bytes alpha, red, green, blue, whatever the machine's byte order.
void cmap_bytes(const uint32_t* words, unsigned char* out) {
    // For example, the word 0x80FF4020 becomes the bytes 80, FF, 40, 20. The 256 words fill 1024
    // bytes, which out must have room for.
    for (int i = 0; i < 256; ++i) {
        out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
}

}  // namespace

// A third size of 0 marks a flat image and counts as one layer: 4 components at 256 by 256 by 0
// give 262144 bytes. A zero in another factor gives 0, and a negative one gives -1;
// GFAwrite_texture stores no texels for either.
int64_t GFAtexture_bytes(int32_t components, const int32_t sizes[3]) {
    if (components < 0 || sizes[0] < 0 || sizes[1] < 0 || sizes[2] < 0) return -1;
    const int64_t n = int64_t(components) * sizes[0] * sizes[1] * (sizes[2] ? sizes[2] : 1);
    return n > INT32_MAX ? -1 : n;
}

GFAFileWrite* GFAinit_animation(const char* path, int32_t format, int32_t frame_count,
                                int32_t argument, int32_t progress_total) {
    if (!path) {
        ERRverror("GFAFile", ERR_ERROR, "Failed to open disk file \"(null)\"");
        return nullptr;
    }
    auto* h = new (std::nothrow) GFAFileWrite;
    if (!h) {
        ERRverror("GFAinit_animation", ERR_ERROR, "cannot write GFA file \"%s\": out of memory",
                  path);
        return nullptr;
    }
    h->path = path;
    h->format = format;
    h->out = kt_io::OutputFile::open(path);
    // A duplicate is needed because GFAFile closes the descriptor it is given, while the safe
    // output still has to finish with its own.
    const int fd = h->out ? ::fcntl(h->out.descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        ERRverror("GFAFile", ERR_ERROR, "Failed to open disk file \"%s\": %s", path,
                  h->out ? std::strerror(errno) : h->out.why().c_str());
        delete h;
        return nullptr;
    }
    // With the descriptor set first, open() does not open or truncate the path, so the existing
    // file stays untouched; the path just serves for the messages.
    h->file.set_descriptor(fd);
    if (!h->file.open(path, kGFAopenWrite, 1)) {
        delete h;
        return nullptr;
    }
    // Lost output is told once, by GFAend_animation, naming the file.
    io(h)->quiet = 1;
    h->argument = argument;
    // The header is five integers: the magic number chosen by format, a 0, the frame count, the
    // argument and the progress total. They are written once and not revisited, so the counts must
    // be known before the first record.
    GFAint_write(io(h), format == 1 ? kGFAmagicGM64 : kGFAmagicGEO4);
    GFAint_write(io(h), 0);
    GFAint_write(io(h), frame_count);
    GFAint_write(io(h), argument);
    GFAint_write(io(h), progress_total);
    return h;
}

// The stream still belongs to the handle and is gone once the handle is ended, aborted or closed.
GFAunixio* GFAwrite_stream(GFAFileWrite* h) {
    return h ? io(h) : nullptr;
}

// Each list function writes just its code and a count; keeping the count equal to the records that
// follow is up to the caller.
int GFAwrite_geometry_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_GEOMETRY_LIST, count);
}
// The entry count comes as a third integer, after the code and the id.
int GFAwrite_geometry(GFAFileWrite* h, int32_t id, int32_t entries) {
    if (!write_pair(h, GFA_GEOMETRY, id)) return 0;
    GFAint_write(io(h), entries);
    return 1;
}
int GFAwrite_xform_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_XFORM_LIST, count);
}
int GFAwrite_props_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_PROPS_LIST, count);
}
int GFAwrite_modes_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_MODES_LIST, count);
}
int GFAwrite_texture_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_TEXTURE_LIST, count);
}
int GFAwrite_txtrxform_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_TXTRXFORM_LIST, count);
}
int GFAwrite_camera_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_CAMERA_LIST, count);
}
int GFAwrite_frame_list(GFAFileWrite* h, int32_t count) {
    return write_pair(h, GFA_FRAME_LIST, count);
}
int GFAwrite_camera(GFAFileWrite* h, const GDcamera* camera) {
    return write_pair(h, GFA_CAMERA, camera ? camera->type : 0);
}
// The number written is the frame's own object count, or 0 for a null frame.
int GFAwrite_frame(GFAFileWrite* h, const GDframe* frame) {
    return write_pair(h, GFA_FRAME, frame ? frame->nobjs : 0);
}

int GFAwrite_xform(GFAFileWrite* h, int32_t id, const GDxform* xform) {
    if (!write_pair(h, GFA_XFORM, id)) return 0;
    write_xform_record(h, xform);
    return 1;
}
int GFAwrite_txtrxform(GFAFileWrite* h, int32_t id, const GDxform* xform) {
    if (!write_pair(h, GFA_TXTRXFORM, id)) return 0;
    write_xform_record(h, xform);
    return 1;
}

// A null pointer still gives a full record, all zeros, so the length is the same either way. The
// fields go out one by one in file order, which need not be their order in the struct.
int GFAwrite_props(GFAFileWrite* h, int32_t id, const GDprops* p) {
    if (!write_pair(h, GFA_PROPS, id)) return 0;
    GDprops zero{};
    if (!p) p = &zero;
    GFAunixio* s = io(h);
    GFAint_write(s, p->mask);
    GFAint_write(s, p->opaque);
    floats(h, p->color, 3);
    floats(h, p->hi1_col, 3);
    floats(h, p->hi2_col, 3);
    floats(h, p->material, 4);
    floats(h, p->specular_color, 3);
    floats(h, &p->transparency, 1);
    // Gathers separate fields into one array write; reordering this list, or the one below,
    // changes the file format.
    const int32_t words[4] = {p->draw_mode, p->line_width, p->line_style, p->line_aa};
    GFAint_array_write(s, words, 4);
    floats(h, &p->dir_pt_size, 1);
    const int32_t more[7] = {p->subdiv, p->cull, p->jitter, p->vox_interp,
                             p->ray_algo, p->ray_norm, p->fat_ray};
    GFAint_array_write(s, more, 7);
    floats(h, &p->sfp_absorb, 1);
    floats(h, &p->sfp_emit, 1);
    // The whole font array is written, whatever the length of the text in it, which keeps the
    // record's length fixed.
    GFAbytes_write(s, p->font, sizeof p->font);
    GFAint_write(s, p->inherit);
    GFAint_write(s, p->seen);
    return 1;
}

// Like the properties, null modes are written as a complete record of zeros.
int GFAwrite_modes(GFAFileWrite* h, int32_t id, const GDmodes* m) {
    if (!write_pair(h, GFA_MODES, id)) return 0;
    GDmodes zero{};
    if (!m) m = &zero;
    GFAunixio* s = io(h);
    GFAint_write(s, m->mask);
    GFAint_array_write(s, m->mode, 5);
    GFAint_write(s, m->normals);
    GFAint_write(s, m->colors);
    GFAint_write(s, m->outline);
    GFAint_write(s, m->reserved);
    return 1;
}

// The record varies in length: ten integers, a flag and perhaps the texels, then a second flag and
// perhaps the 1024 bytes of the colour map. A null texture gives zeros with both flags 0.
int GFAwrite_texture(GFAFileWrite* h, int32_t id, const GDtexture* t) {
    if (!write_pair(h, GFA_TEXTURE, id)) return 0;
    GDtexture zero{};
    if (!t) t = &zero;
    GFAunixio* s = io(h);
    const int32_t words[10] = {t->dim,  t->format, t->sizes[0], t->sizes[1], t->sizes[2],
                               t->tile, t->alpha,  t->filter,   t->mipmap,   t->type};
    GFAint_array_write(s, words, 10);
    // Texels whose size cannot be stated in the record are left out rather than written wrong.
    const int64_t n = GFAtexture_bytes(t->format, t->sizes);
    // The flag is 1 just when there is data and its size is above 0. It goes out before the bytes,
    // so that a reader knows whether to expect them.
    const int texels = t->data && n > 0;
    GFAint_write(s, texels);
    if (texels) GFAbytes_write(s, t->data, n);
    GFAint_write(s, t->cmap ? 1 : 0);
    if (t->cmap) {
        unsigned char bytes[1024];
        cmap_bytes(t->cmap, bytes);
        GFAbytes_write(s, bytes, sizeof bytes);
    }
    return 1;
}

// The second parameter is unnamed and unused. Unlike the properties or the transforms, a null
// object writes nothing and returns 0, since there is no zero record to stand in for it.
int GFAwrite_object(GFAFileWrite* h, int32_t, int32_t geometry_id, int32_t xform_id,
                    int32_t props_id, int32_t modes_id, int32_t texture_id, int32_t txtrxform_id,
                    const GDobject* o) {
    if (!h || !o) return 0;
    GFAunixio* s = io(h);
    // The code and geometry id take the place of the usual pair, followed by the other five ids
    // and the number of children.
    const int32_t head[8] = {GFA_OBJECT, geometry_id, xform_id,     props_id,
                             modes_id,   texture_id,  txtrxform_id, o->nchildren};
    GFAint_array_write(s, head, 8);
    GFAbytes_write(s, o->name, sizeof o->name);
    GFAint_write(s, o->extents_valid);
    floats(h, o->ext_min, 3);
    floats(h, o->ext_max, 3);
    const int32_t words[7] = {o->space,     o->active,   o->visible,    o->render_kind,
                              o->type,      o->dith_tech, o->interp_type};
    GFAint_array_write(s, words, 7);
    floats(h, &o->missing_val, 1);
    floats(h, o->missing_rgb, 3);
    // Two values are settled on the way out: a data dimension other than 2 or 3 is stored as 0,
    // and the alternate object counts as 1 just when it exists and is switched on.
    const int32_t tail[8] = {o->tmap_method,     o->tri_subdiv_type, o->tri_subdiv_aval,
                             o->tri_subdiv_fval, o->xform_mode,
                             o->data_dim == 2 || o->data_dim == 3 ? o->data_dim : 0,
                             o->camera_dim,      o->altobj && o->use_altobj ? 1 : 0};
    GFAint_array_write(s, tail, 8);
    return 1;
}

// Turns one cache entry's geometries into a single archive object and writes it after the cache
// code and the two primitive kinds. A result of 0 for a real entry means its geometry was replaced
// by an empty object; the caller can go on with the next record.
int GFAwrite_cache(GFAFileWrite* h, const GDcache_entry* entry) {
    if (!h || !entry) return 0;
    GFAunixio* s = io(h);
    const GDgeom* first = entry->geom;
    Geom2GFAConverter* c = first ? GFAnew_converter(first) : nullptr;
    GFAint_write(s, GFA_CACHE);
    GFAint_write(s, c ? entry->kind_2d : GD_PRIM_POINTS);
    GFAint_write(s, c ? entry->kind_3d : GD_PRIM_POINTS);
    int ok = 1;
    if (!c) {
        // Its geometry is lost, but an empty set of points keeps the archive in step: the
        // reader expects one record after every cache block.
        GFAobj* empty = GFAcreate_obj(GFA_SPHERE, nullptr);
        if (empty) GFAserialize_obj(empty, s, h->format, 0, kGFAprotoCurrent);
        GFAdestroy_obj(empty);
        return 0;
    }
    // The first geometry carries the count for the whole array; a count of 0 or 1 means just that
    // one, so at least one is added.
    const int64_t n = first->ngeoms > 1 ? first->ngeoms : 1;
    for (int64_t i = 0; i < n; ++i) c->add(&first[i]);
    std::string why;
    if (!GFAserialize_obj(c->object, s, h->format, 0, kGFAprotoCurrent, &why)) {
        ok = 0;
        ERRverror("GFAFileWrite", ERR_ERROR, "cannot store the geometry \"%s\" in GFA file \"%s\": %s",
                  first->name, h->path.c_str(), why.c_str());
        // Keep the reader in step here too.
        GFAobj* empty = GFAcreate_obj(GFA_SPHERE, nullptr);
        if (empty) GFAserialize_obj(empty, s, h->format, 0, kGFAprotoCurrent);
        GFAdestroy_obj(empty);
    }
    delete c;
    return ok;
}

// Ends the archive and frees the handle whatever the result, so it must not be used or aborted
// afterwards.
int GFAend_animation(GFAFileWrite* h) {
    if (!h) return 0;
    GFAint_write(io(h), GFA_END);
    GFAint_write(io(h), 0);
    // The stream's flags and error number have to be read before close(), which frees the stream.
    // A loss found this early takes precedence over one met while closing.
    const bool lost = io(h)->failed & 2;
    int err = lost ? io(h)->lost_errno : 0;
    const bool closed = h->file.close() == 1;
    if (!lost && !closed) err = h->file.lost_errno();
    bool ok = !lost && closed;
    // Runs after the file is closed, because ending the gzip stream still writes to the temporary
    // file. After an earlier failure it is skipped, and the old file is left in place.
    if (ok && !h->out.close()) ok = false;
    if (!ok) {
        // The reason: the system's, else the output's own, else that the file came out short.
        const std::string why = err ? std::strerror(err)
                                : !h->out.why().empty() ? h->out.why()
                                                        : std::string("its output was cut short");
        ERRverror("GFAend_animation", ERR_ERROR, "Failed to write GFA file \"%s\": %s",
                  h->path.c_str(), why.c_str());
    }
    delete h;
    return ok ? 1 : 0;
}

// The result of close() is ignored, as the output is thrown away anyway. The handle is freed.
void GFAabort_animation(GFAFileWrite* h) {
    if (!h) return;
    h->file.close();
    // The safe output, never closed, removes its temporary file and leaves the old one.
    delete h;
}

// Makes the scene writer callable by name. The descriptor functions below and GFAwrite_stream are
// not in the table, so they are reached by direct calls.
int GFAregister_funcs() {
    const struct {
        OMgeneric_func fn;
        const char* name;
    } funcs[] = {
        {OMgeneric(GFAinit_animation), "GFAinit_animation"},
        {OMgeneric(GFAwrite_geometry_list), "GFAwrite_geometry_list"},
        {OMgeneric(GFAwrite_geometry), "GFAwrite_geometry"},
        {OMgeneric(GFAwrite_cache), "GFAwrite_cache"},
        {OMgeneric(GFAwrite_xform_list), "GFAwrite_xform_list"},
        {OMgeneric(GFAwrite_xform), "GFAwrite_xform"},
        {OMgeneric(GFAwrite_props_list), "GFAwrite_props_list"},
        {OMgeneric(GFAwrite_props), "GFAwrite_props"},
        {OMgeneric(GFAwrite_modes_list), "GFAwrite_modes_list"},
        {OMgeneric(GFAwrite_modes), "GFAwrite_modes"},
        {OMgeneric(GFAwrite_texture_list), "GFAwrite_texture_list"},
        {OMgeneric(GFAwrite_texture), "GFAwrite_texture"},
        {OMgeneric(GFAwrite_txtrxform_list), "GFAwrite_txtrxform_list"},
        {OMgeneric(GFAwrite_txtrxform), "GFAwrite_txtrxform"},
        {OMgeneric(GFAwrite_camera_list), "GFAwrite_camera_list"},
        {OMgeneric(GFAwrite_camera), "GFAwrite_camera"},
        {OMgeneric(GFAwrite_frame_list), "GFAwrite_frame_list"},
        {OMgeneric(GFAwrite_frame), "GFAwrite_frame"},
        {OMgeneric(GFAwrite_object), "GFAwrite_object"},
        {OMgeneric(GFAend_animation), "GFAend_animation"},
        {OMgeneric(GFAabort_animation), "GFAabort_animation"},
    };
    // One refused name makes the result 0, but the remaining names and the delete hook are still
    // registered.
    int ok = 1;
    for (const auto& f : funcs)
        if (OMadd_named_func(f.fn, f.name) != 1) ok = 0;
    // A view deleted with a disc store takes the store's files with it.
    GDview_set_delete_hook(GFAdelete_disc_cache);
    return ok;
}

// Opens a plain, uncompressed file without an archive header or a safe output. The descriptor is
// taken over even on failure, so the caller must not close it. It must be open already: given -1
// and a path, GFAFile::open would open and truncate that path itself.
GFAFileWrite* GFAwrite_open_descriptor(int fd, const char* path, int32_t format) {
    auto* h = new (std::nothrow) GFAFileWrite;
    if (!h) {
        ::close(fd);
        return nullptr;
    }
    h->path = path ? path : "";
    h->format = format;
    h->file.set_descriptor(fd);
    if (!h->file.open(path, kGFAopenWrite, 0)) {
        delete h;
        return nullptr;
    }
    // With the stream quiet, a caller that needs to know about lost output has to look at its
    // failed flags before GFAwrite_close, which returns nothing.
    io(h)->quiet = 1;
    return h;
}

// The handle keeps ownership of the descriptor; a caller that needs it for longer has to duplicate
// it.
int GFAwrite_descriptor(GFAFileWrite* h) {
    return h ? h->file.descriptor() : -1;
}

// Meant for handles from GFAwrite_open_descriptor: it writes no end record and puts no safe output
// in place, so an archive from GFAinit_animation needs GFAend_animation instead.
void GFAwrite_close(GFAFileWrite* h) {
    if (!h) return;
    h->file.close();
    delete h;
}
