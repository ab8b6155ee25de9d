// Parts of arrays: a block [lower, upper) of an object's array, converted into the requester's
// packed destination. An object whose type reads parts itself (slots 29 to 34, one per element
// type) answers through its slot, so that a reader that can seek to the part is not made to
// hand out the whole array; every other object gives the part out of its whole array.

#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// The part slot of an element type, or -1 (chars have none).
int part_slot(int type) {
    switch (type) {
        case DTYPE_BYTE:
            return OM_SLOT_GET_SUB_BARRAY;
        case DTYPE_SHORT:
            return OM_SLOT_GET_SUB_SARRAY;
        case DTYPE_INT:
            return OM_SLOT_GET_SUB_IARRAY;
        case DTYPE_LONG:
            return OM_SLOT_GET_SUB_LARRAY;
        case DTYPE_DOUBLE:
            return OM_SLOT_GET_SUB_RARRAY;
        case DTYPE_FLOAT:
            return OM_SLOT_GET_SUB_FARRAY;
        default:
            return -1;
    }
}

// Objects whose part slot is running: a slot that asks its own object for the same part gets
// the whole-array answer instead of itself.
struct PartCall {
    Node* n;
    int slot;
};
std::vector<PartCall> g_part_calls;

using PartFn = int (*)(OMobj_id, int, const int64_t*, const int64_t*, const int64_t*, void*);

PartFn part_fn(OMobj_id id, int slot) {
    Node* n = node_of(id);
    if (!n || !n->utype || slot < 0) return nullptr;
    for (const PartCall& c : g_part_calls)
        if (c.n == n && c.slot == slot) return nullptr;
    return reinterpret_cast<PartFn>(type_slot(n->utype, slot));
}

int refuse(OMobj_id id, const char* message) {
    ERRverror("OMget_sub_array", ERR_ERROR, message, OMobj_path_text(id, OMnull_obj).c_str());
    return OM_ERR_RANGE;
}

// Checks the request itself: a dimension count the copy handles and bounds inside the
// dimensions, with at least one element.
int check_request(OMobj_id id, int ndim, const int64_t* dims, const int64_t* lower,
                  const int64_t* upper, void* dst, int64_t* total) {
    if (ndim < 1 || ndim > 8 || !dims || !lower || !upper || !dst)
        return refuse(id, "array part request without dimensions, bounds or room: %s");
    int64_t t = 1;
    for (int k = 0; k < ndim; ++k) {
        if (dims[k] < 1 || lower[k] < 0 || upper[k] <= lower[k] || upper[k] > dims[k])
            return refuse(id, "array part outside the array: %s");
        if (t > (int64_t{1} << 40) / dims[k]) return refuse(id, "array part outside the array: %s");
        t *= dims[k];
    }
    *total = t;
    return 1;
}

}  // namespace

int OMarray_get_sub_array(OMobj_id id, int type, int ndim, const int64_t* dims,
                          const int64_t* lower, const int64_t* upper, void* dst) {
    if (!node_of(id)) return OM_ERR_MISSING;
    if (DTYPEtype_size_of(type) <= 0) {
        DTYPEreport_unknown("OMget_sub_array", type);
        return OM_ERR_TYPE;
    }
    int64_t total = 0;
    const int ok = check_request(id, ndim, dims, lower, upper, dst, &total);
    if (ok != 1) return ok;
    int have = type;
    void* whole = nullptr;
    int64_t count = 0;
    const int r = OMget_array_sz_v(id, &have, &whole, &count, OM_GET_ARRAY_RD);
    if (r != 1 || !whole) {
        if (whole) ARRfree(whole);
        return r == 1 ? 0 : r;
    }
    if (count < total) {
        ARRfree(whole);
        return refuse(id, "array part outside the array: %s");
    }
    int64_t first = 0, step = 1;
    for (int k = 0; k < ndim; ++k) {
        first += lower[k] * step;
        step *= dims[k];
    }
    const int c = DTYPEcvt_copy_array_part(
        dst, type, static_cast<const char*>(whole) + first * DTYPEtype_size_of(have), have, ndim,
        dims, lower, upper);
    ARRfree(whole);
    return c == 1 ? 1 : OM_ERR_TYPE;
}

int OMget_sub_array(OMobj_id id, int type, int ndim, const int64_t* dims, const int64_t* lower,
                    const int64_t* upper, void* dst) {
    const int slot = part_slot(type);
    if (PartFn f = part_fn(id, slot)) {
        g_part_calls.push_back(PartCall{node_of(id), slot});
        const int r = f(id, ndim, dims, lower, upper, dst);
        g_part_calls.pop_back();
        return r;
    }
    return OMarray_get_sub_array(id, type, ndim, dims, lower, upper, dst);
}

#define KT_OM_TYPED_PART(suffix, code)                                                         \
    int OMget_sub_##suffix(OMobj_id id, int ndim, const int64_t* dims, const int64_t* lower,   \
                           const int64_t* upper, void* dst) {                                  \
        return OMget_sub_array(id, code, ndim, dims, lower, upper, dst);                       \
    }                                                                                          \
    int OMarray_get_sub_##suffix(OMobj_id id, int ndim, const int64_t* dims,                   \
                                 const int64_t* lower, const int64_t* upper, void* dst) {      \
        return OMarray_get_sub_array(id, code, ndim, dims, lower, upper, dst);                 \
    }
KT_OM_TYPED_PART(barray, DTYPE_BYTE)
KT_OM_TYPED_PART(sarray, DTYPE_SHORT)
KT_OM_TYPED_PART(iarray, DTYPE_INT)
KT_OM_TYPED_PART(larray, DTYPE_LONG)
KT_OM_TYPED_PART(rarray, DTYPE_DOUBLE)
KT_OM_TYPED_PART(farray, DTYPE_FLOAT)
#undef KT_OM_TYPED_PART
