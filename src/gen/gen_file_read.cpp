// The readers of Tfile_obj: a single real value, the whole array, its dimensions and parts of
// it, from text, native binary or XDR files.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/xdr.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_file_access.h"
#include "src/gen/gen_text_scan.h"
#include "src/gen/gen_xdr.h"

using kt_gen::obj_path;

namespace {

constexpr char kSource[] = "zedezud/gmod/file";
constexpr char kSeek[] = "fseek failed to position at %lld: %s";

// Type numbers are checked with this before they pick an element size or a case: the switches
// below treat whatever is not 0 to 5 as a 64-bit integer, so an unchecked number would be read or
// stored as one.
bool known_type(int t) {
    return t >= 0 && t < DTYPE_NTYPES;
}

void unknown_type(const char* routine, int type, OMobj_id obj) {
    ERRverror(routine, ERR_ERROR, "unknown data type %d: %s", type, obj_path(obj).c_str());
}

// Asks for at least one element, so a count of 0 still yields a real pointer and null means
// failure alone. On null the message is already out and the caller only has to return -1;
// otherwise the caller owns the block and releases it with ARRfree.
void* alloc_elements(const char* routine, int type, int64_t n, OMobj_id obj) {
    void* a = ARRalloc_f(nullptr, type, n > 0 ? n : 1, nullptr, kSource, __LINE__);
    if (!a)
        ERRverror(routine, ERR_ERROR, "unable to allocate %lld elements for array: %s",
                  static_cast<long long>(n), obj_path(obj).c_str());
    return a;
}

// Stores a scanned value as element i of an array of the type: floating values truncate toward
// zero into integers (saturating, where the C conversion is undefined), integers keep their
// low-order bytes.
template <typename T>
T from_double(double d) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(d);
    } else {
        if (std::isnan(d)) return 0;
        // Casting a double outside the int64_t range is undefined, hence the two limits; the upper
        // one rounds up to 2^63 as a double, so equality must be caught too. The clamped number is
        // then narrowed like the rest: 1e30 becomes the largest int64_t, but -1 as int32_t. In
        // range, 300.7 stored as uint8_t becomes 300 and then 44.
        if (d <= static_cast<double>(std::numeric_limits<int64_t>::min()))
            return static_cast<T>(std::numeric_limits<int64_t>::min());
        if (d >= static_cast<double>(std::numeric_limits<int64_t>::max()))
            return static_cast<T>(std::numeric_limits<int64_t>::max());
        return static_cast<T>(static_cast<int64_t>(d));
    }
}

// One scanned number on its way from scan_value to store; is_real tells which of d and i counts.
// Integers stay in 64 bits instead of passing through a double, which could round them beyond
// 2^53.
struct Scanned {
    bool is_real;
    double d;
    int64_t i;
};

template <typename T>
void store_as(void* array, int64_t idx, const Scanned& v) {
    static_cast<T*>(array)[idx] = v.is_real ? from_double<T>(v.d) : static_cast<T>(v.i);
}

// Turns the run-time type number into a compile-time element type. The caller must have checked
// the type and made room for idx; neither is tested here.
void store(void* array, int type, int64_t idx, const Scanned& v) {
    switch (type) {
    case 0: store_as<int8_t>(array, idx, v); break;
    case 1: store_as<uint8_t>(array, idx, v); break;
    case 2: store_as<int16_t>(array, idx, v); break;
    case 3: store_as<int32_t>(array, idx, v); break;
    case 4: store_as<float>(array, idx, v); break;
    case 5: store_as<double>(array, idx, v); break;
    default: store_as<int64_t>(array, idx, v); break;
    }
}

// One value of the file's type with the array reader's formats: "%c" (a character, counted as
// a signed 8-bit number), "%hd", "%d", "%lf", "%lld".
bool scan_value(kt_gen::TextScan& s, int file_type, Scanned* v) {
    switch (file_type) {
    // Both byte types are held as a signed number, so character 200 becomes -56. Stored as uint8_t
    // it turns back into 200, but in a wider integer or a floating array it stays -56.
    // file_ascii_get_real_val keeps the two types apart instead.
    case 0:
    case 1: {
        char c;
        if (!s.character(&c)) return false;
        *v = {false, 0, static_cast<int8_t>(c)};
        return true;
    }
    case 4:
    case 5: {
        v->is_real = true;
        return s.real(&v->d);
    }
    default: {
        int64_t i = 0;
        if (!s.integer(&i)) return false;
        // The number is cut to the file's type before it is converted to the array's: 70000 in a
        // file of type 2 counts as 4464 even when the array holds 64-bit integers.
        if (file_type == 2) i = static_cast<int16_t>(i);
        else if (file_type == 3) i = static_cast<int32_t>(i);
        *v = {false, 0, i};
        return true;
    }
    }
}

// Element size in the file: the platform's in native mode, the XDR table's otherwise.
int file_elem_size(int type, int ascii_binary) {
    return ascii_binary == 2 ? gen_xdr_size(type) : DTYPEtype_size_of(type);
}

// "ascii_binary" checked for the dispatchers: 0, 1 or 2, else -1 after the report of the
// dispatcher (the read's own failure reported by file_ascii_bin first).
int dispatch_mode(OMobj_id obj, const char* routine, const char* message) {
    const int ab = file_ascii_bin(obj);
    if (ab >= 0 && ab <= 2) return ab;
    ERRverror(routine, ERR_ERROR, message, obj_path(obj).c_str());
    return -1;
}

// Copies the part [lower, upper) of an array whose elements from the part's first one on are at
// `src` into the packed destination.
int copy_part(void* dst, int dst_type, const void* src, int src_type, int ndim,
              const int64_t* dims, const int64_t* lower, const int64_t* upper) {
    return DTYPEcvt_copy_array_part(dst, dst_type, src, src_type, ndim, dims, lower, upper);
}

// Common body of the six typed functions at the end: type is the element type of dst, not of the
// file. dst needs room for the product of all upper[k] - lower[k] elements.
int typed_sub_array(OMobj_id obj, int type, int ndim, const int64_t* dims, const int64_t* lower,
                    const int64_t* upper, void* dst) {
    const int ab = dispatch_mode(obj, "file_get_array",
                                 "invalid ascii/binary parameter for get array operation: %s");
    if (ab < 0) return -1;
    // A text file is read whole anyway: the part comes out of the whole array.
    if (ab == 0) return OMarray_get_sub_array(obj, type, ndim, dims, lower, upper, dst);
    return file_get_sub_array(obj, ndim, dims, lower, upper, dst, type);
}

}  // namespace

// ---- type, mode and dispatch ----

int file_get_data_type(OMobj_id obj, int* type) {
    const int st = OMget_name_int_val(obj, OMstr_to_name("type"), type);
    if (st == -1) {
        ERRverror("read_bin_array", ERR_ERROR, "can't get file type: %s", obj_path(obj).c_str());
        return -1;
    }
    return st;
}

// Returns the mode itself, not a status: an unset value counts as 0, which means text, and a
// failure comes back as the negative status. A mode out of range passes through unchanged, which
// is why the dispatchers go through dispatch_mode.
int file_ascii_bin(OMobj_id obj) {
    int v = 0;
    const int st = OMget_name_int_val(obj, OMstr_to_name("ascii_binary"), &v);
    if (st == 1) return v;
    if (st == 0) return 0;
    if (st == -1)
        ERRverror("file_ascii_bin", ERR_ERROR, "can't get file ascii_binary: %s",
                  obj_path(obj).c_str());
    return st;
}

int file_get_real_val(OMobj_id obj, double* value) {
    const int ab = dispatch_mode(obj, "file_get_real_val",
                                 "invalid ascii/binary parameter for get real val: %s");
    if (ab < 0) return -1;
    return ab == 0 ? file_ascii_get_real_val(obj, value) : file_bin_get_real_val(obj, value);
}

// The parameters carry the request in and the result out. On the binary path they are written only
// after the read has succeeded, so a failure leaves the caller's values as they were; on success
// the array belongs to the caller.
int file_get_array(OMobj_id obj, int* type, void** array, int* ndim, int64_t* dims, int mode) {
    const int ab = dispatch_mode(obj, "file_get_array",
                                 "invalid ascii/binary parameter for get array operation: %s");
    if (ab < 0) return -1;
    if (ab == 0) return file_ascii_get_array(obj, type, array, ndim, dims, mode);
    // A binary array whole: its dimensions (the requester's, or the count in the file), then
    // one read of the range that covers it.
    int nd = *ndim;
    int64_t d[8] = {};
    if (nd > 0) {
        for (int k = 0; k < nd && k < 8; ++k) d[k] = dims[k];
    } else {
        // Without dimensions from the requester the file's size decides, and the result has one
        // dimension. A status of 0 (nothing to deliver yet) is passed on like an error, but
        // without a message.
        const int st = get_dims_bin_array(obj, &nd, d);
        if (st != 1) return st;
    }
    if (nd > 4) nd = 4;
    int64_t total = 1, lower[4] = {}, upper[4];
    for (int k = 0; k < nd; ++k) {
        upper[k] = d[k];
        total *= d[k];
    }
    int ftype = 0;
    if (file_get_data_type(obj, &ftype) != 1) return -1;
    // Type 13, like a number outside the known range, makes the file's own type the type of the
    // result.
    const int want = (*type == 13 || !known_type(*type)) ? ftype : *type;
    if (!known_type(want)) {
        unknown_type("file_get_array", want, obj);
        return -1;
    }
    void* out = alloc_elements("file_get_array", want, total, obj);
    if (!out) return -1;
    // file_get_sub_array reports an empty range as an error, so an array without elements skips
    // the read and still succeeds.
    if (total > 0) {
        const int st = file_get_sub_array(obj, nd, d, lower, upper, out, want);
        if (st != 1) {
            ARRfree(out);
            return st;
        }
    }
    *type = want;
    *array = out;
    *ndim = nd;
    for (int k = 0; k < nd; ++k) dims[k] = d[k];
    return 1;
}

int file_get_array_dims(OMobj_id obj, int* ndim, int64_t* dims) {
    // Without dims only the rank is asked for, and that is 1 whatever the file holds, so the file
    // is not touched.
    if (!dims) {
        *ndim = 1;
        return 1;
    }
    const int ab = dispatch_mode(obj, "file_get_array_dims", "invalid ascii/binary parameter : %s");
    if (ab < 0) return -1;
    if (ab != 0) return get_dims_bin_array(obj, ndim, dims);
    *ndim = 0;
    // The number of values in a text is known only after scanning it, so the whole array is read
    // and thrown away. The 0 in *ndim puts the reader into its growing mode, and type 13 makes it
    // use the file's type.
    int type = 13;
    void* array = nullptr;
    const int st = file_ascii_get_array(obj, &type, &array, ndim, dims, 0);
    if (array) ARRfree(array);
    return st;
}

// ---- text ----

int file_ascii_get_real_val(OMobj_id obj, double* value) {
    static const char kRoutine[] = "file_ascii_get_real_val";
    int type = 0, offset = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"type", "can't get variable type: %s", &type},
                                  {"offset", "can't get file offset: %s", &offset}},
                                 &fp);
    if (st != 1) return st;
    // The stream belongs to the file object and its position is wherever the previous read left
    // it, so the readers seek before they read and leave the stream open afterwards.
    if (!kt_gen::seek_to(fp, offset, kRoutine, kSeek, obj)) return -1;
    if (!known_type(type)) {
        unknown_type(kRoutine, type, obj);
        return -1;
    }
    // One value needs no large block.
    kt_gen::TextScan s(fp, 4096);
    bool ok = false;
    switch (type) {
    case 0:
    case 1: {
        char c;
        ok = s.character(&c);
        if (ok) *value = type == 0 ? static_cast<int8_t>(c) : static_cast<uint8_t>(c);
        break;
    }
    // Both floating types are scanned in single precision here, so 0.1 is delivered as the nearest
    // float widened to double; the array reader scans them in double precision.
    case 4:
    case 5: {
        float f;
        ok = s.real_single(&f);
        if (ok) *value = f;
        break;
    }
    default: {
        // The integer is cut to the width of types 2 and 3 first and only then made a double,
        // where a 64-bit value beyond 2^53 can be rounded.
        int64_t i;
        ok = s.integer(&i);
        if (ok) {
            if (type == 2) i = static_cast<int16_t>(i);
            if (type == 3) i = static_cast<int32_t>(i);
            *value = static_cast<double>(i);
        }
        break;
    }
    }
    if (!ok) {
        ERRverror(kRoutine, ERR_ERROR, "fscanf failed to read object: %s", obj_path(obj).c_str());
        return -1;
    }
    return 1;
}

int file_ascii_get_array(OMobj_id obj, int* type, void** array, int* ndim, int64_t* dims,
                         int mode) {
    static const char kRoutine[] = "file_ascii_get_array";
    *array = nullptr;
    // *array has been cleared before this first exit and is set again only on success, so a caller
    // can tell from it whether there is anything to free.
    if (mode != 0) {
        ERRverror(kRoutine, ERR_ERROR, "invalid mode for get array operation: %s",
                  obj_path(obj).c_str());
        return -1;
    }
    int ftype = 0, offset = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"type", "can't get variable type: %s", &ftype},
                                  {"offset", "can't get file offset: %s", &offset}},
                                 &fp);
    if (st != 1) return st;
    if (!kt_gen::seek_to(fp, offset, kRoutine, kSeek, obj)) return -1;
    if (*type == 13) *type = ftype;
    // The columns array describes one row of the text: a nonzero entry stores the value found
    // there, a zero entry skips the word. With columns 1, 0, 1 and an integer type the row "5 x 7"
    // yields 5 and 7, and width below becomes 2.
    const OMobj_id cols_obj = OMfind_subobj(obj, OMstr_to_name("columns"), 0);
    if (OMis_null_obj(cols_obj)) {
        ERRverror(kRoutine, ERR_ERROR, "can't get columns object: %s", obj_path(obj).c_str());
        return -1;
    }
    int ctype = DTYPE_INT, ncols = 0;
    int* cols = nullptr;
    st = OMget_array_sz(cols_obj, &ctype, &cols, &ncols, OM_GET_ARRAY_RD);
    if (st != 1) {
        if (st == -1)
            ERRverror(kRoutine, ERR_ERROR, "cannot get columns array: %s", obj_path(obj).c_str());
        if (cols) ARRfree(cols);
        return st;
    }
    // Frees the columns at each return from here on, success included, so the exits below only
    // have to deal with the output block.
    struct Release {
        int* p;
        ~Release() {
            if (p) ARRfree(p);
        }
    } release{cols};
    // No column at all would make every row empty and the reading never end.
    if (ncols <= 0 || !cols) {
        ERRverror(kRoutine, ERR_ERROR, "columns array is empty: %s", obj_path(obj).c_str());
        return -1;
    }
    // Two ways of reading: without dimensions from the caller the array grows until the scanning
    // fails, with dimensions it takes exactly their product of values. A product of 0 succeeds at
    // once without scanning anything.
    const bool growing = *ndim <= 0;
    int64_t capacity = 1;
    int width = 0;
    for (int c = 0; c < ncols; ++c)
        if (cols[c]) ++width;
    if (growing) {
        *ndim = 1;
        dims[0] = 0;
        capacity = 1024;
    } else {
        for (int k = 0; k < *ndim; ++k) capacity *= dims[k];
    }
    if (!known_type(ftype)) {
        unknown_type(kRoutine, ftype, obj);
        return -1;
    }
    if (!known_type(*type)) {
        unknown_type(kRoutine, *type, obj);
        return -1;
    }
    const int want = *type;
    void* out = alloc_elements(kRoutine, want, capacity, obj);
    if (!out) return -1;
    kt_gen::TextScan scan(fp);
    if (!scan.ok()) {
        ARRfree(out);
        ERRverror(kRoutine, ERR_ERROR, "unable to allocate a read buffer: %s",
                  obj_path(obj).c_str());
        return -1;
    }
    int64_t stored = 0;
    for (;;) {
        // Room is made before a row begins, in steps of 1024 elements. With two stored columns the
        // first growth comes when dims[0] is 1022, because 1022 + 2 reaches the capacity of 1024.
        if (growing && dims[0] + width >= capacity) {
            capacity += 1024;
            void* grown = ARRrealloc_for_overwrite_f(out, want, capacity, nullptr, kSource, __LINE__);
            if (!grown) {
                ARRfree(out);
                ERRverror(kRoutine, ERR_ERROR, "unable to allocate %lld elements for array: %s",
                          static_cast<long long>(capacity), obj_path(obj).c_str());
                return -1;
            }
            out = grown;
        }
        for (int c = 0; c < ncols; ++c) {
            // A fixed array holds exactly its capacity: a last row that would run past it stops
            // there.
            if (!growing && stored >= capacity) break;
            bool ok;
            if (cols[c]) {
                Scanned v{};
                ok = scan_value(scan, ftype, &v);
                if (ok) store(out, want, stored++, v);
            } else {
                ok = scan.skip_word();
            }
            if (!ok) {
                // While growing, a failed scan is the normal end of the data once a full row is
                // in. Values of an unfinished last row are not counted: with columns 1, 1 the text
                // "1 2 3" gives dims[0] = 2. With fixed dimensions, or before the first full row,
                // the same failure is an error.
                if (growing && dims[0] > 0) {
                    *array = out;
                    return 1;
                }
                ARRfree(out);
                ERRverror(kRoutine, ERR_ERROR, "fscanf failed to read %lld element: %s",
                          static_cast<long long>(stored), obj_path(obj).c_str());
                return -1;
            }
        }
        if (growing) {
            dims[0] += width;
        } else if (stored >= capacity) {
            *array = out;
            return 1;
        }
    }
}

// ---- binary ----

int file_bin_get_real_val(OMobj_id obj, double* value) {
    static const char kRoutine[] = "file_bin_get_real_val";
    int type = 0, offset = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"type", "can't get variable type: %s", &type},
                                  {"offset", "can't get file offset: %s", &offset}},
                                 &fp);
    if (st != 1) return st;
    const int ab = file_ascii_bin(obj);
    if (!kt_gen::seek_to(fp, offset, kRoutine, kSeek, obj)) return -1;
    if (!known_type(type)) {
        unknown_type(kRoutine, type, obj);
        return -1;
    }
    alignas(8) unsigned char cell[8] = {};
    bool ok;
    // The byte types are read raw even from an XDR file; wider ones are decoded into the
    // platform's own layout. Either way the cell ends up native, so one switch below serves both
    // modes.
    if (ab == 2 && type > 1) {
        XDR x;
        xdrstdio_create(&x, fp, XDR_DECODE);
        ok = gen_xdr_item(&x, type, cell) == 1;
        xdr_destroy(&x);
    } else {
        ok = std::fread(cell, static_cast<size_t>(DTYPEtype_size_of(type)), 1, fp) == 1;
    }
    if (!ok) {
        ERRverror(kRoutine, ERR_ERROR, "fread failed to read object: %s", obj_path(obj).c_str());
        return -1;
    }
    double v = 0;
    // The wider types are copied out of the byte buffer with memcpy, since reading it through a
    // pointer to another type would break the language's aliasing rules.
    switch (type) {
    case 0: v = static_cast<int8_t>(cell[0]); break;
    case 1: v = cell[0]; break;
    case 2: { int16_t x; std::memcpy(&x, cell, 2); v = x; break; }
    case 3: { int32_t x; std::memcpy(&x, cell, 4); v = x; break; }
    case 4: { float x; std::memcpy(&x, cell, 4); v = x; break; }
    case 5: { double x; std::memcpy(&x, cell, 8); v = x; break; }
    default: { int64_t x; std::memcpy(&x, cell, 8); v = static_cast<double>(x); break; }
    }
    *value = v;
    return 1;
}

int get_dims_bin_array(OMobj_id obj, int* ndim, int64_t* dims) {
    static const char kRoutine[] = "get_dims_bin_array";
    *ndim = 1;
    if (!dims) return 1;
    // A stride is optional: its null message makes an unreadable one count as 0, and anything
    // below 2 means that the elements lie side by side.
    int type = 0, offset = 0, stride = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"type", "can't get file type: %s", &type},
                                  {"offset", "can't get file offset: %s", &offset},
                                  {"stride", nullptr, &stride}},
                                 &fp);
    if (st != 1) return st;
    dims[0] = 0;
    const int ab = file_ascii_bin(obj);
    if (!known_type(type)) {
        unknown_type(kRoutine, type, obj);
        return -1;
    }
    if (!kt_gen::seek_to(fp, offset, kRoutine, kSeek, obj)) return -1;
    // The whole elements after the offset, told from the file's size (the stream is a regular
    // file: the file object opens nothing else).
    struct stat sb {};
    if (fstat(fileno(fp), &sb) != 0) {
        ERRverror(kRoutine, ERR_ERROR, "cannot tell the file's size: %s", obj_path(obj).c_str());
        return -1;
    }
    // An offset at or past the end leaves 0 bytes and so a count of 0. The division drops an
    // incomplete last element: 110 bytes with offset 100 and 4-byte elements leave 10 bytes, which
    // is 2 elements.
    const int64_t bytes = sb.st_size > offset ? static_cast<int64_t>(sb.st_size) - offset : 0;
    int64_t count = bytes / file_elem_size(type, ab);
    // Rounds up, because the first element after the offset is always a wanted one: 10 elements
    // with stride 3 give (10 + 2) / 3 = 4, namely elements 0, 3, 6 and 9.
    if (stride > 1) count = (count + stride - 1) / stride;
    dims[0] = count;
    return 1;
}

int read_bin_array(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                   const int64_t* upper, void** array, int* file_type) {
    static const char kRoutine[] = "read_bin_array";
    *array = nullptr;
    int type = 0, offset = 0, stride = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"type", "can't get file type: %s", &type},
                                  {"offset", "can't get file offset: %s", &offset},
                                  {"stride", nullptr, &stride}},
                                 &fp);
    if (st != 1) return st;
    *file_type = type;
    // Finds the one run of elements that covers the part, with the first dimension varying
    // fastest. For dims 4, 3, lower 1, 0 and upper 3, 2, first is 1 and last is 2 + 1 * 4 = 6, so
    // n is 6 although only elements 1, 2, 5 and 6 belong to the part.
    int64_t s = 1, first = 0, last = 0;
    for (int k = 0; k < ndim; ++k) {
        first += lower[k] * s;
        last += (upper[k] - 1) * s;
        s *= dims[k];
    }
    const int64_t n = last - first + 1;
    const int ab = file_ascii_bin(obj);
    if (!known_type(type)) {
        unknown_type(ab == 2 ? "file_bin_get_real_val" : kRoutine, type, obj);
        return -1;
    }
    const int esize = file_elem_size(type, ab);
    // Element numbers count wanted elements, so they are scaled by the stride and the size in the
    // file. With offset 100, first 5, stride 2 and 4-byte elements the reading starts at byte 140,
    // and gap skips 4 bytes after an element.
    const int64_t step = stride > 1 ? stride : 1;
    // Wanted elements lie `stride` elements apart: the first of the range is that far in.
    const int64_t start = offset + first * step * esize;
    if (!kt_gen::seek_to(fp, start, kRoutine, kSeek, obj)) return -1;
    void* out = alloc_elements(kRoutine, type, n, obj);
    if (!out) return -1;
    const int nsize = DTYPEtype_size_of(type);
    const int64_t gap = (step - 1) * esize;
    int64_t got = 0;
    if (ab != 2 || type <= 1) {
        if (step == 1) {
            got = static_cast<int64_t>(std::fread(out, static_cast<size_t>(nsize),
                                                  static_cast<size_t>(n), fp));
        } else {
            char* p = static_cast<char*>(out);
            for (; got < n; ++got) {
                if (std::fread(p + got * nsize, static_cast<size_t>(nsize), 1, fp) != 1) break;
                // There is no seek after the last element, as nothing is left to read. If a seek
                // fails, the element just read still counts, but got stays below n and the
                // shortage is reported further down.
                if (got + 1 < n && std::fseek(fp, static_cast<long>(gap), SEEK_CUR) != 0) {
                    ++got;
                    break;
                }
            }
        }
    } else {
        // XDR: the raw items of the range in blocks, decoded through a memory stream with the
        // size table that the counting and the seeking use.
        constexpr int64_t kBlock = 4096;
        // Blocks bound the raw buffer however long the range is: 10000 items take three rounds of
        // 4096, 4096 and 1808.
        std::vector<char> raw(static_cast<size_t>(kBlock * esize));
        char* p = static_cast<char*>(out);
        while (got < n) {
            const int64_t want = std::min(kBlock, n - got);
            int64_t have = 0;
            if (step == 1) {
                have = static_cast<int64_t>(std::fread(raw.data(), static_cast<size_t>(esize),
                                                       static_cast<size_t>(want), fp));
            } else {
                for (; have < want; ++have) {
                    if (std::fread(raw.data() + have * esize, static_cast<size_t>(esize), 1, fp) != 1)
                        break;
                    if (got + have + 1 < n && std::fseek(fp, static_cast<long>(gap), SEEK_CUR) != 0) {
                        ++have;
                        break;
                    }
                }
            }
            // A new memory stream per block starts decoding at the front of raw again, and its
            // length covers just the items that were read. raw advances by the size in the file,
            // the output by the native size.
            XDR x;
            xdrmem_create(&x, raw.data(), static_cast<unsigned>(have * esize), XDR_DECODE);
            int64_t done = 0;
            while (done < have && gen_xdr_item(&x, type, p + (got + done) * nsize) == 1) ++done;
            xdr_destroy(&x);
            got += done;
            // A short read or an item that does not decode ends the loop with got below n; going
            // on would put later items in the wrong places.
            if (have < want || done < have) break;
        }
    }
    // The range is delivered whole or not at all: a file that ends early costs the elements
    // already read as well.
    if (got < n) {
        ARRfree(out);
        ERRverror(kRoutine, ERR_ERROR, "fread failed to read %lld elements: %s",
                  static_cast<long long>(n), obj_path(obj).c_str());
        return -1;
    }
    *array = out;
    return 1;
}

int file_get_sub_array(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                       const int64_t* upper, void* dst, int dst_type) {
    if (ndim == 0) return 1;
    if (ndim > 4) {
        ERRverror("file_get_sub_array", ERR_ERROR, "more than four dimensions requested: %s",
                  obj_path(obj).c_str());
        return -1;
    }
    // The range is half-open and must hold something in every dimension. read_bin_array depends on
    // this check, as it computes its element count from the bounds without testing them.
    for (int k = 0; k < ndim; ++k)
        if (lower[k] < 0 || upper[k] <= lower[k] || upper[k] > dims[k]) {
            ERRverror("file_get_sub_array", ERR_ERROR, "array part outside the data: %s",
                      obj_path(obj).c_str());
            return -1;
        }
    void* range = nullptr;
    int ftype = 0;
    // The covering run comes back in the file's type and is only a temporary; copy_part picks the
    // wanted elements out of it and converts them. For a narrow slice of a large array the run can
    // be far larger than dst.
    const int st = read_bin_array(obj, ndim, dims, lower, upper, &range, &ftype);
    if (st != 1) {
        if (st == -1)
            ERRverror("file_get_sub_array", ERR_ERROR, "can't read file array: %s",
                      obj_path(obj).c_str());
        return st;
    }
    const int r = copy_part(dst, dst_type, range, ftype, ndim, dims, lower, upper);
    ARRfree(range);
    // Any status of the conversion other than 1 becomes -1, and no message is given here.
    return r == 1 ? 1 : -1;
}

int file_get_sub_barray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_BYTE, ndim, dims, lower, upper, dst);
}
int file_get_sub_sarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_SHORT, ndim, dims, lower, upper, dst);
}
int file_get_sub_iarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_INT, ndim, dims, lower, upper, dst);
}
int file_get_sub_larray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_LONG, ndim, dims, lower, upper, dst);
}
// This variant delivers doubles; floats come from file_get_sub_farray.
int file_get_sub_rarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_DOUBLE, ndim, dims, lower, upper, dst);
}
int file_get_sub_farray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst) {
    return typed_sub_array(obj, DTYPE_FLOAT, ndim, dims, lower, upper, dst);
}

int file_obj_valid(OMobj_id obj, OMobj_id, int flags) {
    // Only the subobjects at these positions are looked at, and a missing or null one is passed
    // over, so it takes a present but invalid one to return 0. With bit 2 in flags, one without
    // the required attribute is passed over too, and the others are tested with mode 3 instead of
    // 1.
    for (int pos : {0, 1, 2, 4}) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, pos, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
        if ((flags & 2) && !OMget_obj_atts(sub, OM_atts_req)) continue;
        if (OMvalid_obj(sub, OMnull_obj, (flags & 2) ? 3 : 1) != 1) return 0;
    }
    return 1;
}
