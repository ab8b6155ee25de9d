/*
 * Reaches the parts of an object-manager object by interned name, reads or writes them, and turns
 * the object manager's answers into the field result codes. Lookups pass a null parent on as the
 * null id, so a chain of them can be tested once at its end. Reads give 1, 0 or a negative status,
 * while the set helpers turn a 0 into OM_ERR_TYPE, so a write ends in 1 or a negative status.
 * Typed value buffers, bounded string copies and error reports sit beside them. The one state kept
 * is the name table, filled on the first call of names().
 */
#include "platform/fld/fld_internal.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/om/om_expr.h"

namespace fld {

namespace {

Names make_names() {
    // Value-initialised, so a member added to Names without a line here keeps an empty token and
    // lookups with it do not reach the intended sub-object.
    Names n{};
    auto t = [](const char* s) { return OMstr_to_name(s); };
    n.nnodes = t("nnodes");
    n.nspace = t("nspace");
    n.ndim = t("ndim");
    n.dims = t("dims");
    n.npoints = t("npoints");
    n.points = t("points");
    n.grid_type = t("grid_type");
    n.rspace = t("rspace");
    n.coordinates = t("coordinates");
    n.values = t("values");
    n.units = t("units");
    n.min = t("min");
    n.max = t("max");
    n.xform = t("xform");
    n.mat = t("mat");
    n.xlate = t("xlate");
    n.center = t("center");
    n.ncell_sets = t("ncell_sets");
    n.cell_set = t("cell_set");
    n.ncells = t("ncells");
    n.cell_nnodes = t("cell_nnodes");
    n.cell_corner_nnodes = t("cell_corner_nnodes");
    n.cell_ndim = t("cell_ndim");
    n.cell_order = t("cell_order");
    n.cell_type = t("cell_type");
    n.cell_name = t("cell_name");
    n.cell_user_name = t("cell_user_name");
    n.poly_flag = t("poly_flag");
    n.poly_type = t("poly_type");
    n.node_connect_list = t("node_connect_list");
    n.nprops = t("nprops");
    n.props = t("props");
    n.npolys = t("npolys");
    n.poly_connect_list = t("poly_connect_list");
    n.poly_nnodes = t("poly_nnodes");
    n.render = t("render");
    n.pick = t("pick");
    n.nnode_data = t("nnode_data");
    n.node_data = t("node_data");
    n.ncell_data = t("ncell_data");
    n.cell_data = t("cell_data");
    n.nvals = t("nvals");
    n.veclen = t("veclen");
    n.null_flag = t("null_flag");
    n.null_value = t("null_value");
    n.min_vec = t("min_vec");
    n.max_vec = t("max_vec");
    n.labels = t("labels");
    n.id = t("id");
    n.nsteps = t("nsteps");
    n.time = t("time");
    n.time_node_data = t("time_node_data");
    n.time_cell_data = t("time_cell_data");
    n.time_coordinates = t("time_coordinates");
    return n;
}

}  // namespace

const Names& names() {
    // A function-local static: the tokens are made on the first call, not during static
    // initialisation, and concurrent first calls wait for one another.
    static const Names n = make_names();
    return n;
}

OMobj_id sub(OMobj_id parent, OMobj_name name) {
    // Tested here so that nested calls such as sub(sub(a, x), y) fall through to the null id when
    // an outer part is missing.
    if (OMis_null_obj(parent)) return OMnull_obj;
    return OMfind_subobj(parent, name, 1);
}

OMobj_id sub_path(OMobj_id parent, const char* path) {
    if (OMis_null_obj(parent) || !path) return OMnull_obj;
    return OMfind_str_subobj(parent, path, 1);
}

OMobj_id element(OMobj_id obj, OMobj_name array_name, int64_t comp) {
    OMobj_id arr = sub(obj, array_name);
    if (OMis_null_obj(arr) || comp < 0) return OMnull_obj;
    int64_t n = 0;
    // Valid components run from 0 to n - 1; with n = 3, comp 3 gives the null id just as a missing
    // array does.
    if (OMget_array_size_n(arr, &n) != 1 || comp >= n) return OMnull_obj;
    OMobj_id e = OMnull_obj;
    if (OMget_array_val(arr, comp, &e, 1) != 1) return OMnull_obj;
    return e;
}

int get_int(OMobj_id parent, OMobj_name name, int* value) {
    OMobj_id id = sub(parent, name);
    // A missing sub-object is reported ahead of a null value pointer, so OM_ERR_MISSING wins when
    // both apply.
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    if (!value) return OM_ERR_ARG;
    int r = OMget_int_val(id, value);
    return r == 1 ? 1 : (r == 0 ? 0 : r);
}

int get_long(OMobj_id parent, OMobj_name name, int64_t* value) {
    OMobj_id id = sub(parent, name);
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    if (!value) return OM_ERR_ARG;
    int r = OMget_long_val(id, value);
    return r == 1 ? 1 : (r == 0 ? 0 : r);
}

int set_int(OMobj_id parent, OMobj_name name, int value) {
    if (OMis_null_obj(parent)) return OM_ERR_MISSING;
    // Looks the name up with 0 where sub passes 1, so the setters do not go through the read
    // lookup.
    OMobj_id id = OMfind_subobj(parent, name, 0);
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    int r = OMset_int_val(id, value);
    // A 0 from the object manager would read as "unset" to a caller, which makes no sense for a
    // write, so it becomes OM_ERR_TYPE.
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

int set_long(OMobj_id parent, OMobj_name name, int64_t value) {
    if (OMis_null_obj(parent)) return OM_ERR_MISSING;
    OMobj_id id = OMfind_subobj(parent, name, 0);
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    int r = OMset_long_val(id, value);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

int copy_str(const char* src, char* buf, int size) {
    if (!buf || size <= 0) return OM_ERR_ARG;
    if (!src) src = "";
    size_t n = std::strlen(src);
    // Leaves room for the terminator: "abcdef" into a buffer of 4 becomes "abc". The cut counts
    // bytes, so it can fall inside a multi-byte character.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buf, src, n);
    buf[n] = '\0';
    return 1;
}

int get_str(OMobj_id parent, OMobj_name name, char* buf, int size) {
    if (!buf || size <= 0) return OM_ERR_ARG;
    OMobj_id id = sub(parent, name);
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    char* text = nullptr;
    int r = OMget_str_val(id, &text, 0);
    // A successful read without text counts as unset. The text belongs to this function, so both
    // ways out free it, and buf keeps its old contents on this one.
    if (r != 1 || !text) {
        std::free(text);
        return r < 0 ? r : 0;
    }
    // The result of the copy needs no test, since buf and size were checked on entry; a shortened
    // string still counts as found.
    copy_str(text, buf, size);
    std::free(text);
    return 1;
}

int set_str(OMobj_id parent, OMobj_name name, const char* text) {
    if (OMis_null_obj(parent)) return OM_ERR_MISSING;
    OMobj_id id = OMfind_subobj(parent, name, 0);
    if (OMis_null_obj(id)) return OM_ERR_MISSING;
    int r = OMset_str_val(id, text ? text : "");
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

double buf_to_double(const void* buf, int type) {
    double v = 0;
    if (!buf) return 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        T x;
        // Copied out bytewise because buf need not be aligned for T. A 64-bit integer beyond 2^53
        // can lose low digits in the double.
        std::memcpy(&x, buf, sizeof(T));
        v = static_cast<double>(x);
    });
    return v;
}

int double_to_buf(double v, int type, void* buf) {
    if (!buf) return 0;
    return DTYPEdispatch(type, nullptr,
                         [&]<typename T>() {
                             // Clears all 8 bytes even for a shorter type, so buf must be a full
                             // 8-byte buffer; a 4-byte float leaves the last four bytes zero, not
                             // stale.
                             std::memset(buf, 0, 8);
                             T x = DTYPEconvert<T>(v);
                             std::memcpy(buf, &x, sizeof(T));
                         })
               ? 1
               : 0;
}

int convert_buf(const void* src, int src_type, void* dst, int dst_type) {
    if (!src || !dst || DTYPEtype_size_of(src_type) == 0 || DTYPEtype_size_of(dst_type) == 0)
        return 0;
    // Through a local copy: src and dst may be the same buffer.
    // Only the types' own sizes are touched: callers pass single values as well as 8-byte
    // buffers.
    alignas(8) unsigned char in[8] = {};
    std::memcpy(in, src, static_cast<size_t>(DTYPEtype_size_of(src_type)));
    alignas(8) unsigned char out[8] = {};
    // Converts exactly one value between the two aligned local buffers, so neither src nor dst has
    // to be aligned for its type.
    DTYPEcvt_copy_array(out, dst_type, in, src_type, 1);
    std::memcpy(dst, out, static_cast<size_t>(DTYPEtype_size_of(dst_type)));
    return 1;
}

int get_array(OMobj_id arr, int* type, void** ptr, int64_t* size, int mode) {
    if (!ptr) return OM_ERR_ARG;
    *ptr = nullptr;
    if (OMis_null_obj(arr)) return OM_ERR_MISSING;
    if (mode < 0 || mode > 2) return OM_ERR_ARG;
    // Without a type pointer the array is asked for in its own type, and the caller is not told
    // which one that is.
    int t = type ? *type : OM_TYPE_UNSET;
    int64_t n = 0;
    void* p = nullptr;
    int r = OMget_array_sz_v(arr, &t, &p, &n, mode);
    // An array without a block counts as unset. Type and size are written further down, so they
    // keep the caller's values on this way out.
    if (r != 1 || !p) return r < 0 ? r : 0;
    *ptr = p;
    if (type) *type = t;
    if (size) *size = n;
    return 1;
}

int set_array(OMobj_id arr, int type, void* values, int64_t count, int mode) {
    if (OMis_null_obj(arr)) {
        // A block handed over is the platform's even when it cannot be stored.
        if (mode == OM_SET_ARRAY_FREE && values && ARRget_count(values) >= 0) ARRfree_f(values);
        return OM_ERR_MISSING;
    }
    // The object manager refuses these before it takes the block over, and then leaves it with
    // the caller, who handed it over for good.
    const int kind = OMget_obj_kind(arr);
    // Applies to handed-over blocks alone; with the other modes the caller still owns the values,
    // and the object manager's own status is passed on below.
    if (mode == OM_SET_ARRAY_FREE &&
        (count < 0 || kind == OM_KIND_GROUP || kind == OM_KIND_GROUP_ARRAY)) {
        if (values && ARRget_count(values) >= 0) ARRfree_f(values);
        return count < 0 ? OM_ERR_ARG : OM_ERR_TYPE;
    }
    int r = OMset_array(arr, type, values, count, mode);
    return r == 1 ? 1 : (r < 0 ? r : OM_ERR_TYPE);
}

void report(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
}

void report_s(const char* routine, const char* format, const char* arg) {
    ERRerror(routine, 1, ERR_ERROR, format, arg ? arg : "");
}

}  // namespace fld
