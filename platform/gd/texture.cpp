// Textures: the mapping settings ("tile", "alpha", "filter", "type", "stage", "mipmap") and
// the texels ("data", bytes, with "dims", two or three sizes, first fastest) of a texture
// object, and the record renderers read. Frame copies and frame stores hold references on the
// record; the renderer's release runs before the record goes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/gd_internal.h"

namespace {

using gd_detail::sub;

// Ties the name of a setting's sub-object to the byte offset of its field in GDtexture. The field
// is accessed as an int through that offset, so each entry must name an int member.
struct Setting {
    const char* name;
    size_t offset;
};
const Setting kSettings[] = {
    {"tile", offsetof(GDtexture, tile)},     {"alpha", offsetof(GDtexture, alpha)},
    {"filter", offsetof(GDtexture, filter)}, {"type", offsetof(GDtexture, type)},
    {"stage", offsetof(GDtexture, stage)},   {"mipmap", offsetof(GDtexture, mipmap)},
};

// Gives null for an unlisted name. read_texture and set use the result without a test, so the
// names they pass must be in kSettings.
int* setting(GDtexture* t, const char* name) {
    for (const Setting& s : kSettings)
        if (std::strcmp(s.name, name) == 0)
            return reinterpret_cast<int*>(reinterpret_cast<char*>(t) + s.offset);
    return nullptr;
}

// Clears format, dim and sizes along with the data, so no shape outlives its texels.
void free_texels(GDtexture* t) {
    ARRfree_f(t->data);
    t->data = nullptr;
    t->dim = 0;
    t->format = 0;
    t->sizes[0] = t->sizes[1] = t->sizes[2] = 0;
}

// Texels usable only when the data hold a whole number (1, 3 or 4) of bytes per texel.
void read_texels(OMobj_id texture, GDtexture* t) {
    // The old texels go first and the change is marked before anything can fail, so a texture that
    // loses its data is marked as changed too.
    free_texels(t);
    t->data_changed = 1;
    int64_t dims[8] = {};
    int ndim = 0;
    int type = DTYPE_INT;
    int* d = nullptr;
    OMobj_id ds = sub(texture, "dims");
    if (OMis_null_obj(ds) || OMget_array(ds, &type, &d, &ndim, dims, OM_GET_ARRAY_RD) != 1 || !d)
        return;
    int64_t count = dims[0];
    int sizes[3] = {0, 0, 0};
    int64_t texels = 1;
    bool ok = ndim == 1 && (count == 2 || count == 3);
    for (int64_t k = 0; ok && k < count; ++k) {
        // Dividing the limit keeps the product at or below 2 to the power 40 without overflowing.
        // Sizes of zero or less are refused first, which also keeps the divisor valid. Sizes 256
        // and 128 give 32768 texels.
        ok = d[k] > 0 && texels <= (int64_t(1) << 40) / d[k];
        if (ok) {
            sizes[k] = d[k];
            texels *= d[k];
        }
    }
    ARRfree_f(d);
    if (!ok) return;
    int btype = DTYPE_BYTE;
    unsigned char* bytes = nullptr;
    int64_t nbytes = 0;
    OMobj_id data = sub(texture, "data");
    if (OMis_null_obj(data) ||
        OMget_array_sz_n(data, btype, &bytes, &nbytes, OM_GET_ARRAY_RD) != 1 || !bytes)
        return;
    // Bytes per texel, or 0 when they don't divide evenly. For 32768 texels, 98304 bytes give 3
    // and are accepted; 65536 bytes give 2 and are refused, as is an empty array with 0.
    int64_t per = nbytes % texels == 0 ? nbytes / texels : 0;
    if (per != 1 && per != 3 && per != 4) {
        ARRfree_f(bytes);
        return;
    }
    // The record takes over the byte array, which free_texels or the last GDtexture_ref_dec frees.
    // With two sizes, sizes[2] stays 0.
    t->data = bytes;
    t->format = static_cast<int>(per);
    t->dim = static_cast<int>(count);
    std::memcpy(t->sizes, sizes, sizeof sizes);
}

void read_texture(OMobj_id texture, GDtexture* t) {
    for (const Setting& s : kSettings) {
        int v = 0;
        OMget_int_val(sub(texture, s.name), &v);
        *setting(t, s.name) = v;
    }
    OMobj_id cmap = OMnull_obj;
    // cmap_obj becomes null when there is no dmap or its reference is unset. Just the id is noted
    // here; the colour map is not built.
    GDget_refer_db(texture, "dmap", &cmap);
    t->cmap_obj = cmap;
    read_texels(texture, t);
}

void release_texture(void* record) {
    GDtexture_ref_dec(static_cast<GDtexture*>(record));
}

GDtexture* texture_record(OMobj_id texture) {
    return static_cast<GDtexture*>(gd_detail::local_of(texture, GDlocal_kind::texture));
}

int set(OMobj_id texture, const char* name, int value) {
    OMobj_id s = sub(texture, name);
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int r = OMset_int_val(s, value);
    // The record gets this one int and no full read, so changing a setting does not reload the
    // texels.
    if (r == 1)
        if (GDtexture* t = texture_record(texture)) *setting(t, name) = value;
    return r;
}

// Asks the object and not the record, so it also works before a record exists.
int get(OMobj_id texture, const char* name, int* out) {
    OMobj_id s = sub(texture, name);
    if (!out) return OM_ERR_ARG;
    if (OMis_null_obj(s)) return OM_ERR_MISSING;
    int v = 0;
    OMget_int_val(s, &v);
    *out = v;
    return 1;
}

}  // namespace

int GDtexture_create(OMobj_id texture) {
    texture = gd_detail::canon(texture);
    if (!OMis_valid_obj(texture)) return 0;
    auto* t = static_cast<GDtexture*>(
        gd_detail::alloc_zeroed(sizeof(GDtexture), "can't allocate GDtexture"));
    if (!t) return 0;
    t->cmap_obj = OMnull_obj;
    read_texture(texture, t);
    t->ref_count = 1;
    t->obj = texture;
    if (gd_detail::local_attach(texture, GDlocal_kind::texture, t, &release_texture) != 1) {
        // Leaves the freeing to GDtexture_ref_dec: the count goes from 0 to -1, which is not above
        // 0, so texels and record go together. A plain free would leak the texels.
        t->ref_count = 0;
        GDtexture_ref_dec(t);
        return 0;
    }
    return 1;
}

int GDtexture_set_tile(OMobj_id t, int v) {
    return set(t, "tile", v);
}
int GDtexture_set_alpha(OMobj_id t, int v) {
    return set(t, "alpha", v);
}
int GDtexture_set_filter(OMobj_id t, int v) {
    return set(t, "filter", v);
}
int GDtexture_set_type(OMobj_id t, int v) {
    return set(t, "type", v);
}
int GDtexture_set_stage(OMobj_id t, int v) {
    return set(t, "stage", v);
}
int GDtexture_get_tile(OMobj_id t, int* v) {
    return get(t, "tile", v);
}
int GDtexture_get_alpha(OMobj_id t, int* v) {
    return get(t, "alpha", v);
}
int GDtexture_get_filter(OMobj_id t, int* v) {
    return get(t, "filter", v);
}
int GDtexture_get_type(OMobj_id t, int* v) {
    return get(t, "type", v);
}
int GDtexture_get_stage(OMobj_id t, int* v) {
    return get(t, "stage", v);
}

int GDtexture_update(OMobj_id texture) {
    GDtexture* t = texture_record(texture);
    if (!t) return GDlocal<GDtexture>(texture, &GDtexture_create) ? 1 : OM_ERR_MISSING;
    // Replaces the texels inside the existing record, so a t->data pointer kept from before is no
    // longer valid. The reference count stays.
    read_texture(gd_detail::canon(texture), t);
    return 1;
}

// The built flag is cleared with the array, so the record doesn't claim a colour map it no longer
// has.
int GDtexture_free_colormap(GDtexture* t) {
    if (!t) return 0;
    ARRfree_f(t->cmap);
    t->cmap = nullptr;
    t->cmap_built = 0;
    return 1;
}

int GDtexture_ref_inc(GDtexture* t) {
    return t ? ++t->ref_count : 0;
}

int GDtexture_ref_dec(GDtexture* t) {
    if (!t) return 0;
    if (--t->ref_count > 0) return t->ref_count;
    // What the renderer made for the texture goes first, while the texels are still there.
    if (t->release) t->release(t);
    ARRfree_f(t->data);
    ARRfree_f(t->cmap);
    std::free(t);
    return 0;
}

int GDtexture_ref_set(GDtexture* t) {
    if (!t) return 0;
    t->ref_count = 1;
    return 1;
}
