// Transforms: a matrix, a translation and the centre the matrix turns about, kept in the
// transform object's "mat", "xlate" and "center"; private records of them for the scene core.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/gd_internal.h"

namespace {

using gd_detail::sub;

struct Values {
    Matr4 mat;
    float xlate[3];
    float center[3];
};

// Stops at the first part that cannot be read, leaving the later ones in v unset; v may be used
// only after true.
bool read_values(OMobj_id xform, Values* v) {
    return gd_detail::read_floats(sub(xform, "mat"), &v->mat[0][0], 16) &&
           gd_detail::read_floats(sub(xform, "xlate"), v->xlate, 3) &&
           gd_detail::read_floats(sub(xform, "center"), v->center, 3);
}

// comp := T(-center) x mat, then (pivot + xlate) added to row 3.
void compose(const Matr4 mat, const float* center, const float* xlate, const float* pivot,
             Matr4 comp) {
    // Points are row vectors, so the centre moves to the origin before mat acts, and adding to row
    // 3 afterwards acts as a final translation. With centre (1,0,0), a scale of 2, xlate (5,0,0)
    // and no pivot, row 3 gets x = -2 + 5 = 3, and the centre itself lands at 2 + 3 = 5, which is
    // pivot + xlate.
    Matr4 to_centre;
    MATmat4_translate(to_centre, -center[0], -center[1], -center[2]);
    MATmat4_multiply(to_centre, mat, comp);
    for (int k = 0; k < 3; ++k) comp[3][k] += pivot[k] + xlate[k];
}

// Allocated once and not deleted, so records can still be released during static destruction. The
// list does not own its records.
std::vector<GDxform*>& kept() {
    static std::vector<GDxform*>* k = new std::vector<GDxform*>;
    return *k;
}

// Writes a value of the transform and brings the records kept in step up to date.
int write(OMobj_id xform, const char* name, const float* values, int n) {
    int r = gd_detail::write_floats(sub(xform, name), values, n);
    if (r == 1) gd_detail::xform_refresh_kept(xform);
    return r;
}

int read(OMobj_id xform, const char* name, float* out, int n) {
    if (!out) return OM_ERR_ARG;
    // Holds at most 16 floats, which bounds n; going through it leaves out untouched when the read
    // fails.
    float v[16];
    if (!gd_detail::read_floats(sub(xform, name), v, n)) return OM_ERR_MISSING;
    std::memcpy(out, v, sizeof(float) * static_cast<size_t>(n));
    return 1;
}

int concat3(OMobj_id xform, const char* name, const float* v3) {
    if (!v3) return OM_ERR_ARG;
    float cur[3];
    if (!gd_detail::read_floats(sub(xform, name), cur, 3)) return OM_ERR_MISSING;
    for (int k = 0; k < 3; ++k) cur[k] += v3[k];
    return write(xform, name, cur, 3);
}

// A zeroed record would have all-zero matrices, which collapse every point, so they start as
// identity.
void set_identity_parts(GDxform* r) {
    MATmat4_identity(r->mat);
    MATmat4_identity(r->comp);
    MATmat4_identity(r->roll_mat);
}

}  // namespace

namespace gd_detail {

// Takes no reference: the record stays listed until GDxform_ref_dec frees it.
void xform_keep_in_step(GDxform* record) {
    if (record && std::find(kept().begin(), kept().end(), record) == kept().end())
        kept().push_back(record);
}

void xform_refresh_kept(OMobj_id xform) {
    if (kept().empty()) return;
    // Records store the canonical id, so the argument must be made canonical too before ids are
    // compared.
    OMobj_id id = canon(xform);
    // Walks a copy, so a change to the list during an update cannot invalidate the loop.
    std::vector<GDxform*> list = kept();
    for (GDxform* r : list)
        if (r->obj == id) GDxform_update(id, r);
}

}  // namespace gd_detail

int GDxform_get_matrix(OMobj_id xform, float* m16) {
    return read(xform, "mat", m16, 16);
}

int GDxform_set_matrix(OMobj_id xform, const float* m16) {
    return m16 ? write(xform, "mat", m16, 16) : OM_ERR_ARG;
}

int GDxform_concat_matrix(OMobj_id xform, const float* m16) {
    if (!m16) return OM_ERR_ARG;
    Matr4 cur, m, r;
    if (!gd_detail::read_floats(sub(xform, "mat"), &cur[0][0], 16)) return OM_ERR_MISSING;
    std::memcpy(m, m16, sizeof m);
    // The new matrix goes on the right and so acts after the current one: a scale of 2 followed by
    // a shift of 3 takes x = 1 to 5, not 8.
    MATmat4_multiply(cur, m, r);
    return write(xform, "mat", &r[0][0], 16);
}

int GDxform_get_xlate(OMobj_id xform, float* v3) {
    return read(xform, "xlate", v3, 3);
}

int GDxform_set_xlate(OMobj_id xform, const float* v3) {
    return v3 ? write(xform, "xlate", v3, 3) : OM_ERR_ARG;
}

int GDxform_concat_xlate(OMobj_id xform, const float* v3) {
    return concat3(xform, "xlate", v3);
}

int GDxform_get_center(OMobj_id xform, float* v3) {
    return read(xform, "center", v3, 3);
}

int GDxform_set_center(OMobj_id xform, const float* v3) {
    return v3 ? write(xform, "center", v3, 3) : OM_ERR_ARG;
}

int GDxform_concat_center(OMobj_id xform, const float* v3) {
    return concat3(xform, "center", v3);
}

int GDxform_get_comp_matrix(OMobj_id xform, float* m16) {
    if (!m16) return OM_ERR_ARG;
    Values v;
    if (!read_values(xform, &v)) return OM_ERR_MISSING;
    // Composes from the object's stored values alone, so the result can differ from a record's
    // comp, which adds the record's pivot and may hold a rolling matrix.
    const float no_pivot[3] = {0, 0, 0};
    Matr4 comp;
    compose(v.mat, v.center, v.xlate, no_pivot, comp);
    std::memcpy(m16, comp, sizeof comp);
    return 1;
}

int GDxform_reset(OMobj_id xform) {
    Matr4 id;
    MATmat4_identity(id);
    const float zero[3] = {0, 0, 0};
    // Writes the parts directly instead of through write(), so kept records are refreshed once,
    // after all three, and never see a half-reset transform.
    int r = gd_detail::write_floats(sub(xform, "mat"), &id[0][0], 16);
    int r2 = gd_detail::write_floats(sub(xform, "xlate"), zero, 3);
    int r3 = gd_detail::write_floats(sub(xform, "center"), zero, 3);
    if (r == 1 || r2 == 1 || r3 == 1) gd_detail::xform_refresh_kept(xform);
    // The first failure in the order mat, xlate, center is returned, though the other parts may
    // have been written.
    return r != 1 ? r : r2 != 1 ? r2 : r3;
}

GDxform* GDxform_alloc(OMobj_id xform) {
    auto* r =
        static_cast<GDxform*>(gd_detail::alloc_zeroed(sizeof(GDxform), "can't allocate GDxform"));
    if (!r) return nullptr;
    set_identity_parts(r);
    r->obj = OMnull_obj;
    if (!OMis_null_obj(xform)) {
        // Bound before the update, whose result is ignored: if values are missing, the record
        // still belongs to the object and keeps its identity matrices.
        r->obj = gd_detail::canon(xform);
        GDxform_update(xform, r);
    }
    return r;
}

int GDxform_update(OMobj_id xform, GDxform* record) {
    if (!record) return OM_ERR_ARG;
    Values v;
    if (!read_values(xform, &v)) return OM_ERR_MISSING;
    // While rolling, the record's own mat and xlate win over the object's; the centre is still
    // taken over, and comp is rebuilt from that mixture.
    if (!record->rolling) {
        std::memcpy(record->mat, v.mat, sizeof v.mat);
        std::memcpy(record->xlate, v.xlate, sizeof v.xlate);
    }
    std::memcpy(record->center, v.center, sizeof v.center);
    int rspace = 0;
    // An object without a readable "rspace" leaves the record's earlier value in place.
    if (OMget_int_val(sub(xform, "rspace"), &rspace) == 1) record->rspace = rspace;
    gd_detail::read_floats(sub(xform, "dcenter"), record->dcenter, 3);
    record->obj = gd_detail::canon(xform);
    compose(record->mat, record->center, record->xlate, record->pivot, record->comp);
    return 1;
}

int GDxform_ref_inc(GDxform* record) {
    return record ? ++record->ref_count : 0;
}

int GDxform_ref_dec(GDxform* record) {
    if (!record) return 0;
    // A new record has count 0, so a release without a prior GDxform_ref_inc or GDxform_ref_set
    // gives -1 and frees it as well.
    if (--record->ref_count > 0) return record->ref_count;
    auto& k = kept();
    // Must come before the free, or the next xform_refresh_kept would read a dangling pointer.
    k.erase(std::remove(k.begin(), k.end(), record), k.end());
    std::free(record);
    return 0;
}

int GDxform_ref_set(GDxform* record) {
    if (!record) return 0;
    // Overwrites the count rather than adding to it, so references taken earlier are forgotten.
    record->ref_count = 1;
    return 1;
}
