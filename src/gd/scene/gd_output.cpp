// Output objects: what a view hands every finished image to. A field output writes the image
// and its depth values into the "framebuffer" and "zbuffer" fields under its "buffers"; a file
// output writes the image to its "filename".
#include "src/gd/scene/gd_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/params.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Keeps one GDoutput record per output object and carries finished images from a renderer to their
// destination. Create functions build a zeroed record and pass it to hold, which stores it both on
// "local_ptr" and in the attached-record table; update rereads the settings, and delete detaches
// the record from both places before free_record releases it. A flush runs the view's
// "view_get_buffers", and the write functions then use the settings cached in the record, not the
// object's current values. Records, file parts and filenames are heap blocks released with
// std::free.
template <typename T>
T* alloc_zeroed(const char* message) {
    return static_cast<T*>(kt::alloc_bytes(sizeof(T), message));
}

// Callers take a null result to mean that the object holds no record, and stop there.
GDoutput* output_record(OMobj_id output) {
    return kt::om::Params(output).get_ptr<GDoutput>("local_ptr");
}

// The value counts only when the lookup reports success; whatever a failed lookup left in v is
// ignored in favour of the fallback.
int read_or(OMobj_id obj, const char* name, int fallback) {
    int v = fallback;
    return GDget_int_val(obj, name, &v) ? v : fallback;
}

// A view still pointing at the record would hand its next image to freed memory.
void unhook_view(GDoutput* out) {
    if (OMis_null_obj(out->view)) return;
    // The view may have taken another output since, so its pointer is cleared only while it still
    // names this record.
    if (auto* v = GDlocal<GDview>(out->view))
        if (v->output == out) v->output = nullptr;
    out->view = OMnull_obj;
}

// Accepts null. The view is unhooked while the record is still readable, and the parts go before
// the record because their pointers live in it.
void free_record(GDoutput* out) {
    if (!out) return;
    unhook_view(out);
    if (out->file) {
        std::free(out->file->filename);
        std::free(out->file);
    }
    if (out->backend && out->backend_free) out->backend_free(out->backend);
    std::free(out);
}

// Stores the record on the output object, replacing (and freeing) one held before → false when
// the object has no "local_ptr" or holds a record of another kind (the record is freed then).
bool hold(OMobj_id output, GDoutput* out) {
    const kt::om::Params p(output);
    GDoutput* old = p.get_ptr<GDoutput>("local_ptr");
    // From here the record belongs to this function: each failure path frees it, its backend
    // included, so a caller must not touch out after a false result.
    if (!p.set_ptr("local_ptr", out)) {
        free_record(out);
        return false;
    }
    if (GDlocal_set(output, out) != 1) {
        // The old record goes back first, so that "local_ptr" never keeps the address of the
        // record freed on the next line.
        p.set_ptr("local_ptr", old);
        free_record(out);
        return false;
    }
    // The old record is freed only once both places accept the new one. Storing the same record
    // again must not free it.
    if (old && old != out) free_record(old);
    return true;
}

// Returns the pixel count, or 0 after reporting a bad size; 640 x 480 gives 307200. The sign tests
// come first, so the division never meets a zero height. Dividing instead of multiplying keeps the
// test itself from overflowing: with both sides at 2147483647 the largest width allowed is
// 268435456, so the size is refused.
int64_t image_size(const int64_t* size, const char* routine) {
    // Both sides fit an int (the image writer's) and the depth values of every pixel fit memory
    // that can be counted.
    if (!size || size[0] <= 0 || size[1] <= 0 || size[0] > INT32_MAX || size[1] > INT32_MAX ||
        size[0] > INT64_MAX / 16 / size[1]) {
        ERRerror(routine, 2, ERR_ERROR, "Image size %lld x %lld is not a picture",
                 static_cast<long long>(size ? size[0] : 0),
                 static_cast<long long>(size ? size[1] : 0));
        return 0;
    }
    return size[0] * size[1];
}

// The mesh of a buffer field: width x height nodes on a uniform 2D grid, one component.
bool write_mesh(OMobj_id field, int64_t width, int64_t height, const char* what) {
    const char* const routine = "GDfield_output_write";
    const int64_t dims[2] = {width, height};
    // Two opposite corners, x and y each, describe the uniform grid. For 640 x 480 they are (0, 0)
    // and (639, 479), which puts neighbouring nodes one unit apart.
    float points[4] = {0.0f, 0.0f, static_cast<float>(width - 1), static_cast<float>(height - 1)};
    if (FLDset_nnodes(field, width * height) != 1) {
        ERRerror(routine, 1, ERR_ERROR, "Can't write %s nnodes", what);
        return false;
    }
    if (FLDset_nspace(field, 2) != 1) {
        ERRerror(routine, 1, ERR_ERROR, "Can't write %s nspace", what);
        return false;
    }
    if (FLDset_ndim(field, 2) != 1 || FLDset_dims(field, dims) != 1) {
        ERRerror(routine, 1, ERR_ERROR, "Can't write %s dims", what);
        return false;
    }
    // The corners live on this function's stack, so the field has to take a copy.
    if (FLDset_points(field, points, 4, OM_SET_ARRAY_COPY) != 1) {
        ERRerror(routine, 1, ERR_ERROR, "Can't write %s points", what);
        return false;
    }
    if (FLDset_node_data_ncomp(field, 1) != 1) {
        ERRerror(routine, 1, ERR_ERROR, "Can't write %s node data ncomps", what);
        return false;
    }
    return true;
}

// Rows of bytes from the renderer into the field: bottom row first when flipped.
void copy_rows(uint8_t* dst, const uint8_t* src, int64_t width, int64_t height, int64_t elem,
               int flip) {
    // Bytes in a row, with no padding on either side. For width 2, height 3 and 4-byte elements a
    // row is 8 bytes; flipped, source row 0 lands at offset 16 and source row 2 at offset 0.
    const int64_t row = width * elem;
    if (!flip) {
        std::memcpy(dst, src, static_cast<size_t>(row * height));
        return;
    }
    for (int64_t r = 0; r < height; ++r)
        std::memcpy(dst + (height - 1 - r) * row, src + r * row, static_cast<size_t>(row));
}

}  // namespace

// ---- field output ----

int GDfield_output_create(OMobj_id output, int, int) {
    if (OMis_null_obj(output)) return 0;
    auto* out = alloc_zeroed<GDoutput>("can't allocate GDoutput");
    if (!out) return 0;
    out->id = output;
    out->view = OMnull_obj;
    out->flip = read_or(output, "flip", 0);
    // Defaults used when "buffers" or its settings are absent: byte colours with the id, and float
    // depth.
    out->fb_type = 1;
    out->zb_type = 2;
    const OMobj_id buffers = OMfind_subobj(output, OMstr_to_name("buffers"), 1);
    if (!OMis_null_obj(buffers)) {
        out->fb_type = read_or(buffers, "fb_type", out->fb_type);
        out->zb_type = read_or(buffers, "zb_type", out->zb_type);
    }
    // Hands over ownership; hold may already have freed the record, so out is not used after this.
    hold(output, out);
    return 1;
}

int GDfield_output_update(OMobj_id output, int, int) {
    GDoutput* out = output_record(output);
    if (!out) return 0;
    const OMobj_id update = OMfind_subobj(output, OMstr_to_name("update"), 1);
    if (OMis_null_obj(update)) return 0;
    // The sequence number of "update" is the mark against which "clear" is compared below.
    const int update_seq = OMget_obj_seq(update, OMnull_obj, 0);
    out->flip = read_or(output, "flip", 0);
    const OMobj_id buffers = OMfind_subobj(output, OMstr_to_name("buffers"), 1);
    if (OMis_null_obj(buffers)) return 0;
    // Falls back to the fixed defaults, not to the previous values, so a setting that can no
    // longer be read returns to 1 or 2.
    out->fb_type = read_or(buffers, "fb_type", 1);
    out->zb_type = read_or(buffers, "zb_type", 2);
    const OMobj_id clear = OMfind_subobj(output, OMstr_to_name("clear"), 1);
    // Clears only when "clear" changed later than "update": 12 against 10 empties both fields, 10
    // against 10 leaves them alone.
    if (!OMis_null_obj(clear) && OMget_obj_seq(clear, OMnull_obj, 0) > update_seq) {
        for (const char* name : {"framebuffer", "zbuffer"}) {
            const OMobj_id field = OMfind_subobj(buffers, OMstr_to_name(name), 1);
            if (!OMis_null_obj(field)) GDfield_clear(field);
        }
    }
    return 1;
}

// Also serves file outputs, since free_record releases whichever parts are present. Both
// references to the record are removed before it is freed, so no later lookup can reach it.
int GDfield_output_delete(OMobj_id output, int, int) {
    GDoutput* out = output_record(output);
    if (!out) return 0;
    kt::om::Params(output).set_ptr("local_ptr", nullptr);
    GDlocal_clear<GDoutput>(output);
    free_record(out);
    return 1;
}

// ---- outputs of renderers ----

GDoutput* GDoutput_hold_backend(OMobj_id output, void* backend, void (*backend_free)(void*)) {
    // The backend is taken over even on failure: each path that returns null has already passed it
    // to backend_free, when one was given. The caller must therefore not free it again.
    if (OMis_null_obj(output)) {
        if (backend && backend_free) backend_free(backend);
        return nullptr;
    }
    auto* out = alloc_zeroed<GDoutput>("can't allocate GDoutput");
    if (!out) {
        if (backend && backend_free) backend_free(backend);
        return nullptr;
    }
    out->id = output;
    out->view = OMnull_obj;
    out->backend = backend;
    out->backend_free = backend_free;
    return hold(output, out) ? out : nullptr;
}

GDoutput* GDoutput_of(OMobj_id output) {
    return OMis_null_obj(output) ? nullptr : output_record(output);
}

// Does nothing for a null object or one without a record, so it can be called twice.
void GDoutput_drop(OMobj_id output) {
    GDoutput* out = GDoutput_of(output);
    if (!out) return;
    kt::om::Params(output).set_ptr("local_ptr", nullptr);
    GDlocal_clear<GDoutput>(output);
    free_record(out);
}

// ---- file output ----

int GDfile_output_create(OMobj_id output, int, int) {
    if (OMis_null_obj(output)) return 0;
    auto* out = alloc_zeroed<GDoutput>("can't allocate GDoutput");
    if (!out) return 0;
    out->file = alloc_zeroed<GDfile_output>("can't allocate file output");
    if (!out->file) {
        // Nothing is attached to the record yet, so a plain free is enough.
        std::free(out);
        return 0;
    }
    out->id = output;
    out->view = OMnull_obj;
    out->flip = read_or(output, "flip", 0);
    char* name = nullptr;
    // The record keeps the string itself and later releases it with std::free.
    if (GDget_str_val(output, "filename", &name)) out->file->filename = name;
    out->fb_type = 1;
    out->zb_type = 0;
    hold(output, out);
    return 1;
}

int GDfile_output_update(OMobj_id output, int, int) {
    GDoutput* out = output_record(output);
    if (!out || !out->file) return 0;
    if (OMis_null_obj(OMfind_subobj(output, OMstr_to_name("update"), 1))) return 0;
    out->flip = read_or(output, "flip", 0);
    char* name = nullptr;
    // The old name is released only after a new one has been read; a failed read keeps the
    // previous filename.
    if (GDget_str_val(output, "filename", &name)) {
        std::free(out->file->filename);
        out->file->filename = name;
    }
    return 1;
}

// Both outputs keep one record of the same kind.
int GDfile_output_delete(OMobj_id output, int mask, int seq) {
    return GDfield_output_delete(output, mask, seq);
}

// ---- the output table ----

int GDoutput_init(GDview*) {
    return 1;
}

// Passes on the result of the view's function, which is what produces the image and leads to the
// write functions.
int GDoutput_flush(GDview* view) {
    return GDview_call_func(view, "view_get_buffers", 0);
}

int GDoutput_done(GDview*) {
    return 1;
}

// Writes the image first and the depth second, so a failure in the depth part returns 0 with the
// new image already in the framebuffer. A part that is not wanted has its field cleared.
int GDfield_output_write(const int64_t* size, const uint8_t* frame, const void* depth,
                         GDoutput* output) {
    const char* const routine = "GDfield_output_write";
    if (!output) return 0;
    const OMobj_id buffers = OMfind_subobj(output->id, OMstr_to_name("buffers"), 1);
    if (OMis_null_obj(buffers)) {
        ERRerror(routine, 0, ERR_ERROR, "Can't access output buffers");
        return 0;
    }
    const OMobj_id fb = OMfind_subobj(buffers, OMstr_to_name("framebuffer"), 1);
    if (OMis_null_obj(fb)) {
        ERRerror(routine, 0, ERR_ERROR, "Can't access output field");
        return 0;
    }
    const bool want_frame = frame && output->fb_type != 0;
    const bool want_depth = depth && output->zb_type != 0;
    // The size is examined only when something will be copied; with neither part wanted it may be
    // null, and both fields are just cleared.
    const int64_t npixels = (want_frame || want_depth) ? image_size(size, routine) : 0;
    if ((want_frame || want_depth) && npixels == 0) return 0;
    const int64_t width = npixels ? size[0] : 0;
    const int64_t height = npixels ? size[1] : 0;

    if (want_frame) {
        if (!write_mesh(fb, width, height, "image")) return 0;
        if (output->fb_type == 1 && FLDset_node_data_id(fb, 0, FLD_ID_BYTE_COLORS) != 1) {
            ERRerror(routine, 0, ERR_ERROR, "Can't write image node data id");
            return 0;
        }
        if (FLDset_node_data_veclen(fb, 0, 4) != 1) {
            ERRerror(routine, 0, ERR_ERROR, "Can't write image node data veclen");
            return 0;
        }
        int type = DTYPE_BYTE;
        ArrBlock<uint8_t> data;
        int64_t count = 0;
        if (FLDget_node_data(fb, 0, &type, data.out(), &count, OM_GET_ARRAY_WR) != 1 || !data) {
            data.reset();
            ERRerror(routine, 0, ERR_ERROR, "Can't get buffer for image node data");
            return 0;
        }
        // The array must hold exactly what copy_rows will write, or the copy would run past its
        // end: 640 x 480 needs 1228800 bytes.
        if (type != DTYPE_BYTE || count != 4 * npixels) {
            data.reset();
            ERRerror(routine, 0, ERR_ERROR, "Image buffer allocated has wrong size");
            return 0;
        }
        copy_rows(data.get(), frame, width, height, 4, output->flip);
    } else {
        // An image that is absent or switched off must not leave an earlier one in the field.
        GDfield_clear(fb);
    }

    const OMobj_id zb = OMfind_subobj(buffers, OMstr_to_name("zbuffer"), 1);
    if (OMis_null_obj(zb)) {
        ERRerror(routine, 0, ERR_ERROR, "Can't access zbuffer field");
        return 0;
    }
    // Having no depth to write counts as success.
    if (!want_depth) {
        GDfield_clear(zb);
        return 1;
    }
    if (!write_mesh(zb, width, height, "zbuffer")) return 0;
    if (FLDset_node_data_veclen(zb, 0, 1) != 1) {
        ERRerror(routine, 0, ERR_ERROR, "Can't write zbuffer node data veclen");
        return 0;
    }
    const int want_type = output->zb_type == 1 ? DTYPE_SHORT : DTYPE_FLOAT;
    int type = want_type;
    ArrBlock<uint8_t> data;
    int64_t count = 0;
    if (FLDget_node_data(zb, 0, &type, data.out(), &count, OM_GET_ARRAY_WR) != 1 || !data) {
        data.reset();
        ERRerror(routine, 0, ERR_ERROR, "Can't get buffer for zbuffer node data");
        return 0;
    }
    // The count is in values, not bytes: 640 x 480 needs 307200 for either type. The element size
    // enters only in the copy below.
    if (type != want_type || count != npixels) {
        data.reset();
        ERRerror(routine, 0, ERR_ERROR, "Buffer allocated for zbuffer is wrong size");
        return 0;
    }
    copy_rows(data.get(), static_cast<const uint8_t*>(depth), width, height,
              DTYPEtype_size_of(type), output->flip);
    return 1;
}

// Depth values are ignored. A missing record, filename or frame, or an empty filename, gives 0
// without a report from here.
int GDfile_output_write(const int64_t* size, const uint8_t* frame, const void*, GDoutput* output) {
    if (!output || !output->file || !output->file->filename || !output->file->filename[0] || !frame)
        return 0;
    if (image_size(size, "GDfile_output_write") == 0) return 0;
    // image_size has limited both sides to the int range, so these casts lose nothing.
    const int dims[2] = {static_cast<int>(size[0]), static_cast<int>(size[1])};
    // The image writer names the file and the reason in its one report.
    return UTILwrite_image(dims, frame, output->file->filename, output->flip) == 1 ? 1 : 0;
}
