/*
 * Builds, shares, streams, prints and parses n-dimensional arrays of typed vectors with their
 * coordinates, extents, labels, units and value ranges. One layout computation serves the
 * allocator, the stream reader and the stream writer: it turns a shape into counts and byte
 * offsets, or refuses it. ZIVfield_alloc makes a field as a single block from a template, and both
 * the stream reader and the text parser go through it. Fields put together from separate arrays
 * are supported as well, and single_block tells the two kinds apart when freeing. Reference counts
 * decide when a field goes: ZIVfield_equiv_to_input adds one and ZIVfield_free takes one away.
 */
#include "src/geom/ziv_field.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "src/geom/ziv_legacy.h"

namespace {

// Read once from the environment on first use; text that is not a number counts as 0, which keeps
// the traces off.
int debug_level() {
    static const int level = [] {
        const char* v = std::getenv("ZIV_SHM_DEBUG");
        return v ? std::atoi(v) : 0;
    }();
    return level;
}

// Rounds n up to a multiple of a: 13 with a = 8 gives 20 / 8 * 8 = 16, and 16 stays 16. It expects
// n not negative and a above 0.
int64_t align_up(int64_t n, int64_t a) {
    return (n + a - 1) / a * a;
}

// Nodes of the dimensions, or -1 for a negative dimension or a product that overflows.
int64_t node_count(int ndim, const int* dims) {
    // Starting at 1 makes zero dimensions count as one node. A dimension of 0 makes the product 0,
    // and later dimensions are still checked for being negative.
    int64_t n = 1;
    for (int i = 0; i < ndim; ++i) {
        if (dims[i] < 0) return -1;
        // Keeps the product at or below INT64_MAX / 16, so that a later multiplication by a value
        // size of up to 8 bytes cannot overflow. The test for above 0 also guards the division.
        if (dims[i] > 0 && n > INT64_MAX / 16 / dims[i]) return -1;
        n *= dims[i];
    }
    return n;
}

bool known_type(int type) {
    return type >= ZIV_BYTE && type <= ZIV_SHORT;
}

// The type is checked before it indexes the table; the 0 for an unknown type is what makes
// layout_of refuse the shape.
int type_size(int type) {
    static const int kSize[] = {1, 4, 4, 8, 2};
    return known_type(type) ? kSize[type] : 0;
}

// Values of a type on the stream: byte runs, int and float arrays, doubles one at a time,
// short arrays.
void array_read(ZIVread_func f, ZIVunixio* s, void* dst, int type, int64_t count, int proto) {
    // Count is in values, not bytes. The array readers take the address of a pointer, so each case
    // hands over a local one and the caller's destination pointer is not affected.
    switch (type) {
        case ZIV_BYTE:
            ZIVbytes_read(f, s, dst, proto, count);
            break;
        case ZIV_INT: {
            int* p = static_cast<int*>(dst);
            ZIVint_array_read(f, s, &p, proto, count);
            break;
        }
        case ZIV_FLOAT: {
            float* p = static_cast<float*>(dst);
            ZIVfloat_array_read(f, s, &p, proto, count);
            break;
        }
        case ZIV_DOUBLE:
            // The loop stops at the first failed read; otherwise a short stream would still be
            // asked for each of the remaining values.
            for (int64_t i = 0; i < count && !(s->failed & 1); ++i) {
                double* p = static_cast<double*>(dst) + i;
                ZIVdouble_read(f, s, &p, proto);
            }
            break;
        case ZIV_SHORT: {
            short* p = static_cast<short*>(dst);
            ZIVshort_array_read(f, s, &p, proto, count);
            break;
        }
        default:
            ERRprint(2, "%s: field: invalid type %d in array_read\n", ZIVmodule_name(), type);
    }
}

// Reports no result of its own: a failed write shows in s->failed, which the caller checks at the
// end. An unknown type prints a message and writes nothing.
void array_write(ZIVwrite_func f, ZIVunixio* s, const void* src, int type, int64_t count,
                 int proto) {
    switch (type) {
        case ZIV_BYTE:
            ZIVbytes_write(f, s, src, proto, count);
            break;
        case ZIV_INT:
            ZIVint_array_write(f, s, static_cast<const int*>(src), proto, count);
            break;
        case ZIV_FLOAT:
            ZIVfloat_array_write(f, s, static_cast<const float*>(src), proto, count);
            break;
        case ZIV_DOUBLE:
            for (int64_t i = 0; i < count; ++i)
                ZIVdouble_write(f, s, static_cast<const double*>(src) + i, proto);
            break;
        case ZIV_SHORT:
            ZIVshort_array_write(f, s, static_cast<const short*>(src), proto, count);
            break;
        default:
            ERRprint(2, "%s: field: invalid type %d in array_write\n", ZIVmodule_name(), type);
    }
}

// The single block's layout for a shape, in bytes from the block's start; total -1 when the
// shape is impossible.
struct Layout {
    // Offsets stand in the order in which the parts lie in the block, starting with the dimensions
    // directly behind the ZIVfield record.
    int64_t dims, points, values, extents, labels, units, minmax, total;
    // Counts, not bytes: single coordinates, and single components (nodes times veclen).
    int64_t npoints, nvalues;
};

// A uniform 3 by 5 float scalar in 2-space has 15 nodes and 4 point values. With S =
// sizeof(ZIVfield), a multiple of 8, dimensions are at S, points at S + 8, values at S + 24,
// extents at S + 84 and labels at S + 100. Callers need to test only total: it stays -1 until the
// checks have passed.
Layout layout_of(int ndim, int nspace, int veclen, int type, int uniform, const int* dims) {
    Layout l{};
    l.total = -1;
    const int64_t nodes = node_count(ndim, dims);
    const int64_t size = type_size(type);
    if (ndim < 0 || nspace < 0 || veclen < 0 || nodes < 0 || size == 0) return l;
    l.npoints = ZIVfield_point_count(uniform, ndim, nspace, dims);
    // Bounds nodes * veclen the way node_count bounds the nodes, leaving room for the value size;
    // the maximum with 1 avoids dividing by zero for an empty vector.
    if (l.npoints < 0 || nodes > INT64_MAX / 16 / std::max(1, veclen)) return l;
    l.nvalues = nodes * veclen;
    l.dims = sizeof(ZIVfield);
    l.points = l.dims + 4 * int64_t{ndim};
    // Values and, further down, minima and maxima start on multiples of 8 because they may be
    // doubles. The extents need rounding to 4, since byte or short values can end anywhere.
    l.values = align_up(l.points + 4 * l.npoints, 8);
    l.extents = align_up(l.values + size * l.nvalues, 4);
    l.labels = l.extents + 8 * int64_t{nspace};
    l.units = l.labels + kZIVfieldTextSize;
    l.minmax = align_up(l.units + kZIVfieldTextSize, 8);
    l.total = l.minmax + 2 * size * veclen;
    return l;
}

}  // namespace

// Counts single floats, not points. For dimensions 3 by 5 in 3-space, uniform 1 needs one
// coordinate per grid line, 3 + 5 = 8; uniform 2 needs a full position per node, 15 * 3 = 45;
// otherwise there is one low and high pair per axis, 2 * max(2, 3) = 6. A negative dimension gives
// -1 for kinds 1 and 2.
int64_t ZIVfield_point_count(int uniform, int ndim, int nspace, const int* dims) {
    switch (uniform) {
        case 1: {
            int64_t sum = 0;
            for (int i = 0; i < ndim; ++i) {
                if (dims[i] < 0) return -1;
                sum += dims[i];
            }
            return sum;
        }
        case 2: {
            const int64_t nodes = node_count(ndim, dims);
            if (nodes < 0 || nspace < 0 || (nspace > 0 && nodes > INT64_MAX / 16 / nspace))
                return -1;
            return nodes * nspace;
        }
        default:
            return 2 * int64_t{std::max(ndim, nspace)};
    }
}

// ---- templates ----

namespace {

// The -1 values mean "not specified" and match anything in ZIVdims_compatible. Arrays start as
// null, so ZIVfield_alloc finds nothing to copy from them.
ZIVfield* new_template() {
    auto* t = static_cast<ZIVfield*>(std::calloc(1, sizeof(ZIVfield)));
    if (!t) return nullptr;
    t->ndim = t->nspace = t->veclen = t->type = t->uniform = -1;
    t->refcnt = 1;
    return t;
}

// A word that starts with a decimal number → true with the number and the rest.
bool leading_number(const char* word, int* n, const char** rest) {
    // Insisting on a digit keeps out the signs and leading blanks that strtol would accept. "3D"
    // gives 3 with "D" left over. Numbers above 1048576 are refused, including those strtol clips
    // to its largest value.
    if (*word < '0' || *word > '9') return false;
    char* end = nullptr;
    const long v = std::strtol(word, &end, 10);
    if (v > 1 << 20) return false;
    *n = static_cast<int>(v);
    *rest = end;
    return true;
}

}  // namespace

// Reads the words after the first, in any order; a later word overrides an earlier one of the same
// kind. "2D", "3-space" and "scalar" give ndim 2, nspace 3 and veclen 1, and what is not mentioned
// stays at -1. One unknown word discards the whole template.
ZIVfield* ZIVfield_parse_type(int nwords, char** words) {
    ZIVfield* t = new_template();
    if (!t) return nullptr;
    for (int i = 1; i < nwords; ++i) {
        const char* w = words[i];
        int n = 0;
        const char* rest = nullptr;
        int code = -1;
        if (leading_number(w, &n, &rest)) {
            if (std::strcmp(rest, "D") == 0) {
                t->ndim = n;
                continue;
            }
            // Only the beginning "-coord" is compared, so longer endings of that word are accepted
            // too.
            if (std::strcmp(rest, "-space") == 0 || std::strncmp(rest, "-coord", 6) == 0) {
                t->nspace = n;
                continue;
            }
            if (std::strcmp(rest, "-vector") == 0) {
                t->veclen = n;
                continue;
            }
        } else if (std::strcmp(w, "uniform") == 0) {
            t->uniform = 0;
            continue;
        } else if (std::strcmp(w, "rectilinear") == 0 || std::strcmp(w, "non-uniform") == 0) {
            t->uniform = 1;
            continue;
        } else if (std::strcmp(w, "irregular") == 0) {
            t->uniform = 2;
            continue;
        } else if (std::strcmp(w, "scalar") == 0) {
            t->veclen = 1;
            continue;
        } else if ((code = ZIVtype_code(w)) >= 0) {
            t->type = code;
            t->size = type_size(code);
            continue;
        } else if (std::strcmp(w, "of") == 0) {
            continue;
        }
        // Words not recognised end here, and so do numbers with an unknown ending such as "3X".
        // The template holds no arrays yet, so freeing the record alone is enough.
        ERRprint(1, "Invalid data specifier for type %s: %s\n", "field", w);
        std::free(t);
        return nullptr;
    }
    return t;
}

// Ignores its words: the result is fixed as a uniform, two-dimensional float scalar in 2-space,
// with nothing left open for matching.
ZIVfield* ZIVdelta_matrix_parse_type(int, char**) {
    ZIVfield* t = new_template();
    if (!t) return nullptr;
    t->ndim = 2;
    t->nspace = 2;
    t->veclen = 1;
    t->type = ZIV_FLOAT;
    t->size = 4;
    t->uniform = 0;
    return t;
}

// For templates whose arrays were allocated one by one, as ZIVfield_make_template does. The record
// is freed as well, so it must come from the heap; a single-block field must go through
// ZIVfield_free instead, because its arrays are not allocations of their own.
void ZIVfield_free_template(ZIVfield* tmpl) {
    if (!tmpl) return;
    std::free(tmpl->dimensions);
    std::free(tmpl->points);
    std::free(tmpl->field_data);
    std::free(tmpl->min_extent);
    std::free(tmpl->max_extent);
    std::free(tmpl->labels);
    std::free(tmpl->units);
    std::free(tmpl->min_data);
    std::free(tmpl->max_data);
    std::free(tmpl);
}

// ---- allocation ----

ZIVfield* ZIVfield_alloc(const ZIVfield* tmpl, const int* dims) {
    if (!tmpl) {
        ERRprint(2, "No template for field data creation.\n");
        return nullptr;
    }
    // Without dimensions from the caller, the template's are used; a field with ndim 0 needs
    // neither.
    if (!dims) dims = tmpl->dimensions;
    const int ndim = tmpl->ndim;
    // An open nspace becomes 3 and an open kind becomes uniform. Open ndim, veclen or type have no
    // default: the -1 makes layout_of refuse the shape.
    const int nspace = tmpl->nspace == -1 ? 3 : tmpl->nspace;
    const int uniform = tmpl->uniform == -1 ? 0 : tmpl->uniform;
    if (ndim > 0 && !dims) {
        ERRprint(2, "%s: Allocation of field failed! (no dimensions)\n", ZIVmodule_name());
        return nullptr;
    }
    const Layout l = layout_of(ndim, nspace, tmpl->veclen, tmpl->type, uniform, dims);
    if (l.total < 0) {
        ERRprint(2, "%s: Allocation of field failed! (impossible shape)\n", ZIVmodule_name());
        return nullptr;
    }
    if (debug_level()) std::printf("shared memory allocation failed or not available\n");
    // Zeroed memory matters: values, points and texts that are not filled below must read as 0 or
    // as empty strings.
    auto* block = static_cast<char*>(std::calloc(1, static_cast<size_t>(l.total)));
    if (!block) {
        ERRprint(2, "%s: Allocation of field failed! (%lld bytes)\n", ZIVmodule_name(),
                 static_cast<long long>(l.total));
        return nullptr;
    }
    auto* f = reinterpret_cast<ZIVfield*>(block);
    *f = *tmpl;
    // The record copy has also brought over the template's array pointers. Those must be replaced
    // by addresses inside this block, or the field would use arrays it does not own.
    f->nspace = nspace;
    f->uniform = uniform;
    f->single_block = FIELD_SINGLE_BLOCK;
    f->size = type_size(tmpl->type);
    f->dimensions = reinterpret_cast<int*>(block + l.dims);
    f->points = reinterpret_cast<float*>(block + l.points);
    f->field_data = block + l.values;
    f->min_extent = reinterpret_cast<float*>(block + l.extents);
    // The two extents share one area of 2 * nspace floats, the minimum first.
    f->max_extent = f->min_extent + nspace;
    f->labels = block + l.labels;
    f->units = block + l.units;
    f->min_data = block + l.minmax;
    f->max_data = block + l.minmax + int64_t{f->size} * f->veclen;
    f->shm_key = f->shm_id = 0;
    f->shm_base = nullptr;
    if (ndim > 0) std::memcpy(f->dimensions, dims, sizeof(int) * static_cast<size_t>(ndim));
    // The template's points have the template's shape: they are taken only when that is the
    // field's shape too.
    const bool same_dims =
        tmpl->dimensions == dims || (tmpl->dimensions && ndim > 0 &&
                                     std::memcmp(tmpl->dimensions, dims, 4 * size_t(ndim)) == 0);
    // With equal dimensions the template's coordinates are copied, for any kind of field.
    if (tmpl->points && same_dims) {
        std::memcpy(f->points, tmpl->points, 4 * static_cast<size_t>(l.npoints));
    } else if (uniform == 0) {
        // Default extent in index units: a dimension of 5 gets the pair 0 and 4. The 0 is already
        // there from calloc. Other kinds without template points keep zeros.
        for (int i = 0; i < ndim; ++i) f->points[2 * i + 1] = static_cast<float>(dims[i] - 1);
    }
    // An open nspace in the template does not equal the 3 chosen above, so its extents are not
    // taken. A flag survives only together with the data it vouches for; the same rule holds for
    // texts and value ranges below.
    if ((tmpl->flags & ZIV_FIELD_EXTENTS_VALID) && tmpl->min_extent && tmpl->max_extent &&
        tmpl->nspace == nspace) {
        std::memcpy(f->min_extent, tmpl->min_extent, 4 * static_cast<size_t>(nspace));
        std::memcpy(f->max_extent, tmpl->max_extent, 4 * static_cast<size_t>(nspace));
    } else {
        f->flags &= ~ZIV_FIELD_EXTENTS_VALID;
    }
    auto text = [&](char* dst, const char* src, int flag) {
        // An empty text counts as no text and clears its flag.
        if ((tmpl->flags & flag) && src && *src) {
            std::strncpy(dst, src, kZIVfieldTextSize - 1);
            dst[kZIVfieldTextSize - 1] = '\0';
        } else {
            f->flags &= ~flag;
        }
    };
    text(f->labels, tmpl->labels, ZIV_FIELD_LABELS_VALID);
    text(f->units, tmpl->units, ZIV_FIELD_UNITS_VALID);
    const size_t range = static_cast<size_t>(f->size) * static_cast<size_t>(f->veclen);
    if ((tmpl->flags & ZIV_FIELD_MINMAX_VALID) && tmpl->min_data && tmpl->max_data) {
        std::memcpy(f->min_data, tmpl->min_data, range);
        std::memcpy(f->max_data, tmpl->max_data, range);
    } else {
        f->flags &= ~ZIV_FIELD_MINMAX_VALID;
    }
    // The count and the identity are the field's own, not the template's: the caller holds the one
    // reference, and the mesh id is newly drawn.
    f->refcnt = 1;
    f->mesh_id = ZIVnext_id();
    return f;
}

// Drops one reference and releases memory when the last one goes. A bad kind or a count of 0 or
// less is taken as a sign that this is no live field: it is reported and nothing is touched. Kind
// -1 is accepted here, though ZIVfield_equiv_to_input refuses it.
void ZIVfield_free(ZIVfield* field) {
    if (!field) {
        ERRprint(2, "\n%s: ZIVfield_free: NULL input\n", ZIVmodule_name());
        return;
    }
    if (field->uniform < -1 || field->uniform > 2) {
        ERRprint(2, "\n%s: ZIVfield_free: bad 'uniform' value %d, field=0x%p\n", ZIVmodule_name(),
                 field->uniform, static_cast<void*>(field));
        return;
    }
    if (field->refcnt <= 0) {
        ERRprint(2, "\n%s: ZIVfield_free: bad 'refcnt' %d, field=0x%p\n", ZIVmodule_name(),
                 field->refcnt, static_cast<void*>(field));
        return;
    }
    if (--field->refcnt > 0) {
        if (debug_level())
            std::printf("\n%s: field not freed - %d reference(s) remain\n", ZIVmodule_name(),
                        field->refcnt);
        return;
    }
    if (field->single_block == FIELD_SINGLE_BLOCK) {
        // Record and arrays are one allocation, so nothing inside may be freed on its own and the
        // pointer is dead afterwards.
        std::free(field);
    } else if (field->single_block == 0) {
        // Separately built fields: points or values marked as not owned are left alone, and the
        // record itself is not freed. Its pointers are cleared and its count is now 0, so another
        // call is refused above.
        std::free(field->dimensions);
        if (!(field->flags & ZIV_FIELD_POINTS_NOT_OWNED)) std::free(field->points);
        if (!(field->flags & ZIV_FIELD_VALUES_NOT_OWNED)) std::free(field->field_data);
        std::free(field->min_extent);
        std::free(field->max_extent);
        std::free(field->labels);
        std::free(field->units);
        std::free(field->min_data);
        std::free(field->max_data);
        field->dimensions = nullptr;
        field->points = nullptr;
        field->field_data = nullptr;
        field->min_extent = field->max_extent = nullptr;
        field->labels = field->units = nullptr;
        field->min_data = field->max_data = nullptr;
    } else {
        ERRprint(2, "ZIVfield_free: invalid single_block = %d\n", field->single_block);
    }
}

// Shares instead of copying: the same pointer comes back with one more reference, which needs its
// own ZIVfield_free. Changes through one holder are seen by the others.
ZIVfield* ZIVfield_equiv_to_input(ZIVfield* field) {
    if (debug_level())
        std::printf("\n%s: ZIVfield_equiv_to_input (0x%p)\n", ZIVmodule_name(),
                    static_cast<void*>(field));
    if (!field) {
        ERRprint(2, "\n%s: ZIVfield_equiv_to_input: NULL input\n", ZIVmodule_name());
        return nullptr;
    }
    if (field->uniform < 0 || field->uniform > 2) {
        ERRprint(2, "\n%s: ZIVfield_equiv_to_input: bad 'uniform' value %d\n", ZIVmodule_name(),
                 field->uniform);
        return nullptr;
    }
    if (field->refcnt <= 0) {
        ERRprint(2, "\n%s: ZIVfield_equiv_to_input: bad 'refcnt' %d\n", ZIVmodule_name(),
                 field->refcnt);
        return nullptr;
    }
    ++field->refcnt;
    return field;
}

// A -1 on either side stands for an open property; otherwise the two numbers must be equal.
int ZIVdims_compatible(int a, int b) {
    return a == -1 || b == -1 || a == b ? 1 : 0;
}

// Compares ndim, type, veclen, uniform and nspace, not the sizes of the dimensions: 3 by 5 and 10
// by 20 fields match the same template. Null on either side is no match.
int ZIVfield_match_template(const ZIVfield* v, const ZIVfield* t) {
    if (!v || !t) return 0;
    return ZIVdims_compatible(v->ndim, t->ndim) && ZIVdims_compatible(v->type, t->type) &&
                   ZIVdims_compatible(v->veclen, t->veclen) &&
                   ZIVdims_compatible(v->uniform, t->uniform) &&
                   ZIVdims_compatible(v->nspace, t->nspace)
               ? 1
               : 0;
}

// ---- the binary form ----

namespace {

// Declared apart from its body to carry the attribute, which lets the compiler check the arguments
// against the format.
int field_refused(ZIVfield* partial, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns 0 so that the reader can report, release and leave in one statement. Messages longer
// than the buffer are cut; a partly read field, when given, loses its only reference here.
int field_refused(ZIVfield* partial, const char* format, ...) {
    char text[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ERRverror("ZIVfield_read", ERR_ERROR, "%s", text);
    if (partial) ZIVfield_free(partial);
    return 0;
}

// Reads a string into a text area of the field, cut to what the area holds.
void read_text(ZIVread_func f, ZIVunixio* s, char* area, int proto) {
    // The string arrives in memory of its own, which is freed here after the copy. A null is
    // stored as an empty text, and strncpy fills the rest of the area with zeros.
    char* got = nullptr;
    ZIVstring_read(f, s, &got, proto);
    std::strncpy(area, got ? got : "", kZIVfieldTextSize - 1);
    area[kZIVfieldTextSize - 1] = '\0';
    std::free(got);
}

}  // namespace

// The stream's protocol version v decides which parts the record has, while proto is passed on to
// the typed readers. The header is read and checked first, then the dimensions, then the arrays
// straight into a newly allocated field. *result is set only after everything has been read, so a
// refusal leaves it alone.
int ZIVfield_read(ZIVread_func f, ZIVunixio* s, ZIVfield** result, int proto, int port_flags) {
    const int v = s->proto_version;
    if (debug_level())
        std::printf(
            "\n%s: ZIVfield_read (func=0x%p, arg=0x%p, datapp=0x%p, proto_version=%d, "
            "in_port_flags=0x%x)\n",
            ZIVmodule_name(), reinterpret_cast<void*>(f), static_cast<void*>(s),
            static_cast<void*>(result), proto, port_flags);
    // A template on the stack; it borrows the local dims array, whose contents ZIVfield_alloc
    // copies into the block.
    ZIVfield t{};
    t.refcnt = 1;
    ZIVint_read(f, s, &t.ndim, proto);
    ZIVint_read(f, s, &t.veclen, proto);
    ZIVint_read(f, s, &t.type, proto);
    ZIVint_read(f, s, &t.uniform, proto);
    ZIVint_read(f, s, &t.nspace, proto);
    // Order matters: flags are present except in version 4, the mesh id from 22 and the shared
    // memory key from 6. ZIVfield_write has to follow the same conditions.
    if (v != 4) ZIVint_read(f, s, &t.flags, proto);
    int mesh_id = 0;
    if (v >= 22) ZIVint_read(f, s, &mesh_id, proto);
    int key = 0;
    if (v >= 6) ZIVint_read(f, s, &key, proto);
    if (debug_level())
        std::printf("\n%s: ZIVfield_read: template.flags = 0x%x\n", ZIVmodule_name(), t.flags);
    if (s->failed & 1) return field_refused(nullptr, "the field record is cut short");
    // A field in shared memory cannot come through a stream; such a record is refused rather
    // than ending the program.
    if (key != 0)
        return field_refused(nullptr,
                             "%s: ZIVfield_read: Field in shm but I'm not compiled with "
                             "that feature",
                             ZIVmodule_name());
    const int64_t left = ZIVunixio_remaining(s);
    // The limit of 256 dimensions is the length of dims below. An nspace of -1 is let through and
    // treated as 3.
    if (t.ndim < 0 || t.ndim > 256 || t.veclen < 0 || !known_type(t.type) || t.uniform < 0 ||
        t.uniform > 2 || t.nspace < -1 || t.nspace > 256)
        return field_refused(nullptr,
                             "field record of %d dimensions, %d-space, %d-vector, type %d, "
                             "kind %d refused",
                             t.ndim, t.nspace, t.veclen, t.type, t.uniform);
    t.size = type_size(t.type);
    int dims[256];
    int* dp = dims;
    if (t.ndim > 0) ZIVint_array_read(f, s, &dp, proto, t.ndim);
    if (s->failed & 1) return field_refused(nullptr, "the field record is cut short");
    const int nspace = t.nspace == -1 ? 3 : t.nspace;
    // The same layout that ZIVfield_alloc will use, computed early so that a bad shape is refused
    // before memory is taken. nvalues is at most INT64_MAX / 16, so the product with the value
    // size below cannot overflow.
    const Layout l = layout_of(t.ndim, nspace, t.veclen, t.type, t.uniform, dims);
    // The values alone must fit in what the stream still holds.
    if (l.total < 0 || (left >= 0 && l.nvalues * (t.type == ZIV_SHORT ? 2 : t.size) > left))
        return field_refused(nullptr,
                             "field of %d dimensions with more values than the stream "
                             "holds refused",
                             t.ndim);
    t.dimensions = dims;
    // The template has no arrays: the allocation clears the flags of what it cannot copy, and
    // the flags as read are put back once the field exists.
    const int read_flags = t.flags;
    ZIVfield* field = ZIVfield_alloc(&t, dims);
    if (!field) return field_refused(nullptr, "no memory for the field");
    field->flags = read_flags;
    // Records before version 22 carry no mesh id; the one drawn during allocation stays.
    field->mesh_id = v >= 22 ? mesh_id : field->mesh_id;
    if (debug_level())
        std::printf(
            "\n%s: ZIVfield_read: after ZIVfield_alloc, template.flags = 0x%x, "
            "result->flags = 0x%x\n",
            ZIVmodule_name(), t.flags, field->flags);
    int64_t npoints = l.npoints;
    // The number of coordinates sent for uniform fields depends on the version. For a 2D field in
    // 3-space it is none up to 4, 2 * 2 = 4 from 5 to 13, and 2 * max(2, 3) = 6 from 14 on.
    // Coordinates not sent keep the 0 to dimension - 1 pairs made by the allocation.
    if (t.uniform == 0) npoints = v <= 4 ? 0 : v < 14 ? 2 * int64_t{t.ndim} : l.npoints;
    if (npoints > 0) {
        float* p = field->points;
        ZIVfloat_array_read(f, s, &p, proto, npoints);
    }
    array_read(f, s, field->field_data, t.type, l.nvalues, proto);
    // Older records end after the values, so extents, texts and ranges keep their zeros. Units
    // come only from version 11.
    if (v >= 5) {
        float* lo = field->min_extent;
        float* hi = field->max_extent;
        ZIVfloat_array_read(f, s, &lo, proto, field->nspace);
        ZIVfloat_array_read(f, s, &hi, proto, field->nspace);
        read_text(f, s, field->labels, proto);
        if (v >= 11) read_text(f, s, field->units, proto);
        array_read(f, s, field->min_data, t.type, t.veclen, proto);
        array_read(f, s, field->max_data, t.type, t.veclen, proto);
    }
    // One check covers the array reads since the allocation; a partly filled field is released and
    // not handed out.
    if (s->failed & 1) return field_refused(field, "the field record is cut short");
    if (debug_level())
        std::printf(
            "\n%s: ZIVfield_read: done reading, template.flags = 0x%x, result->flags = "
            "0x%x\n",
            ZIVmodule_name(), t.flags, field->flags);
    *result = field;
    return 1;
}

// Mirrors ZIVfield_read part by part under the same version conditions. The field is not const
// because the element check may create missing arrays in it. Returns 0 for no field, an impossible
// shape or a failed write.
int ZIVfield_write(ZIVwrite_func f, ZIVunixio* s, ZIVfield* field, int proto) {
    if (!field) return 0;
    const int v = s->proto_version;
    // A failed check is reported but does not stop the write; missing arrays are replaced by zeros
    // further down.
    if (!ZIVfield_element_check(field, nullptr, 1)) {
        ERRprint(2, "ZIVfield_element_check shows uninitialized elements\n");
        if (!field->min_extent) ERRprint(2, "Min_extent/max_extent not initialized\n");
        if (!field->labels && field->veclen > 0) ERRprint(2, "Labels/Units not initialized\n");
        if (!field->min_data && field->veclen > 0)
            ERRprint(2, "Min_data/Max_data not initialized\n");
        if (!field->points) ERRprint(2, "Points array not initialized\n");
    }
    if (debug_level())
        std::printf("\n%s: ZIVfield_write (func=0x%p, arg=0x%p, field=0x%p, proto_version=%d)\n",
                    ZIVmodule_name(), reinterpret_cast<void*>(f), static_cast<void*>(s),
                    static_cast<void*>(field), proto);
    const int nspace = field->nspace < 0 ? 3 : field->nspace;
    // Used here for its validity check and its counts; the byte offsets do not matter, since the
    // arrays may lie anywhere.
    const Layout l = layout_of(field->ndim, nspace, field->veclen, field->type, field->uniform,
                               field->dimensions);
    if (l.total < 0 || (field->ndim > 0 && !field->dimensions)) {
        ERRverror("ZIVfield_write", ERR_ERROR, "field of an impossible shape: nothing written");
        return 0;
    }
    ZIVint_write(f, s, field->ndim, proto);
    ZIVint_write(f, s, field->veclen, proto);
    ZIVint_write(f, s, field->type, proto);
    ZIVint_write(f, s, field->uniform, proto);
    ZIVint_write(f, s, field->nspace, proto);
    if (v != 4) ZIVint_write(f, s, field->flags, proto);
    if (v >= 22) ZIVint_write(f, s, field->mesh_id, proto);
    // The shared memory key: 0 announces that the data follow in the stream, and ZIVfield_read
    // refuses any other value.
    if (v >= 6) ZIVint_write(f, s, 0, proto);
    ZIVint_array_write(f, s, field->dimensions, proto, field->ndim);
    int64_t npoints = l.npoints;
    // Must stay the same as the rule in ZIVfield_read, or the reader would take coordinates for
    // values.
    if (field->uniform == 0) npoints = v <= 4 ? 0 : v < 14 ? 2 * int64_t{field->ndim} : l.npoints;
    static const char kZeros[64] = {};
    // Missing arrays travel as zeros, so that the record keeps its shape.
    auto floats = [&](const float* p, int64_t n) {
        if (p) {
            ZIVfloat_array_write(f, s, p, proto, n);
            return;
        }
        for (int64_t i = 0; i < n; ++i)
            ZIVfloat_write(f, s, reinterpret_cast<const float*>(kZeros), proto);
    };
    auto values = [&](const void* p, int64_t n) {
        if (p) {
            array_write(f, s, p, field->type, n, proto);
            return;
        }
        void* z = std::calloc(static_cast<size_t>(n > 0 ? n : 1), static_cast<size_t>(field->size));
        if (z) array_write(f, s, z, field->type, n, proto);
        std::free(z);
    };
    floats(field->points, npoints);
    values(field->field_data, l.nvalues);
    if (v >= 5) {
        floats(field->min_extent, field->nspace);
        floats(field->max_extent, field->nspace);
        ZIVstring_write(f, s, field->labels, proto);
        if (v >= 11) ZIVstring_write(f, s, field->units, proto);
        values(field->min_data, field->veclen);
        values(field->max_data, field->veclen);
    }
    return (s->failed & 2) ? 0 : 1;
}

// ---- templates, checks and copies ----

void ZIVfield_make_template(const ZIVfield* field, ZIVfield* t) {
    // Copies the description of a field: shape, flags, dimensions and whichever of extents, texts
    // and ranges are flagged valid. Points and values stay null. What t held before is overwritten
    // without being freed. The arrays are separate allocations and single_block is 0, which is the
    // form ZIVfield_free_template expects.
    if (debug_level())
        std::printf("\n%s: ZIVfield_make_template (field=0x%p, template=0x%p)\n", ZIVmodule_name(),
                    static_cast<const void*>(field), static_cast<void*>(t));
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->ndim = field->ndim;
    t->nspace = field->nspace;
    t->veclen = field->veclen;
    t->type = field->type;
    t->size = field->size;
    t->uniform = field->uniform;
    t->flags = field->flags;
    t->refcnt = 1;
    if (field->ndim > 0 && field->dimensions) {
        t->dimensions = static_cast<int*>(std::malloc(4 * static_cast<size_t>(field->ndim)));
        if (t->dimensions) std::memcpy(t->dimensions, field->dimensions, 4 * size_t(field->ndim));
    }
    // Flags are copied even if an allocation here fails; the pointer is then null, and
    // ZIVfield_alloc clears the flag when it finds that.
    if ((field->flags & ZIV_FIELD_EXTENTS_VALID) && field->nspace > 0 && field->min_extent) {
        const size_t n = 4 * static_cast<size_t>(field->nspace);
        t->min_extent = static_cast<float*>(std::malloc(n));
        t->max_extent = static_cast<float*>(std::malloc(n));
        if (t->min_extent) std::memcpy(t->min_extent, field->min_extent, n);
        if (t->max_extent) std::memcpy(t->max_extent, field->max_extent, n);
    }
    auto text = [](const char* src) {
        // A full-sized, zeroed area, copied to one byte less than its size, so the text always
        // ends in a zero.
        char* b = static_cast<char*>(std::calloc(1, kZIVfieldTextSize));
        if (b && src) std::strncpy(b, src, kZIVfieldTextSize - 1);
        return b;
    };
    if (field->flags & ZIV_FIELD_LABELS_VALID) t->labels = text(field->labels);
    if (field->flags & ZIV_FIELD_UNITS_VALID) t->units = text(field->units);
    if ((field->flags & ZIV_FIELD_MINMAX_VALID) && field->veclen > 0 && field->min_data) {
        const size_t n = static_cast<size_t>(field->size) * static_cast<size_t>(field->veclen);
        t->min_data = std::malloc(n);
        t->max_data = std::malloc(n);
        if (t->min_data) std::memcpy(t->min_data, field->min_data, n);
        if (t->max_data) std::memcpy(t->max_data, field->max_data, n);
    }
}

// Tells whether the optional arrays of a field are there, and with allocate set creates the
// missing ones first. Fields without ZIV_FIELD_INIT_ELEMENTS are not examined: the answer is 1
// unless ptr points to a 0. With the flag, a ptr to a nonzero value settles it at 1, and anything
// else leads to the checks below.
int ZIVfield_element_check(ZIVfield* field, const int* ptr, int allocate) {
    if (!(field->flags & ZIV_FIELD_INIT_ELEMENTS)) return ptr && *ptr == 0 ? 0 : 1;
    if (ptr && *ptr != 0) return 1;
    // An open nspace is settled for good in the field: 2 dimensions give 3, and 5 dimensions give
    // 5.
    if (allocate && field->nspace == -1) field->nspace = field->ndim >= 4 ? field->ndim : 3;
    const int nspace = std::max(0, field->nspace);
    if (allocate && !field->min_extent) {
        // One float more than needed, so that nspace 0 still gets a real pointer and passes the
        // check at the end.
        field->min_extent = static_cast<float*>(std::calloc(size_t(nspace) + 1, 4));
        field->max_extent = static_cast<float*>(std::calloc(size_t(nspace) + 1, 4));
    }
    // A field with veclen 0 has nothing to label or measure; the result below likewise asks for no
    // labels or ranges in that case.
    if (allocate && field->veclen > 0) {
        if (!field->labels) field->labels = static_cast<char*>(std::calloc(1, kZIVfieldTextSize));
        if (!field->units) field->units = static_cast<char*>(std::calloc(1, kZIVfieldTextSize));
        if (!field->min_data && known_type(field->type)) {
            field->min_data = std::calloc(size_t(field->veclen), size_t(type_size(field->type)));
            field->max_data = std::calloc(size_t(field->veclen), size_t(type_size(field->type)));
        }
    }
    if (allocate && !field->points) {
        // Each dimension must be at least 1, because dimension - 1 is stored as the upper
        // coordinate.
        bool dims_ok = field->dimensions && field->ndim > 0;
        for (int i = 0; dims_ok && i < field->ndim; ++i) dims_ok = field->dimensions[i] >= 1;
        if (field->uniform == 0 && dims_ok) {
            // The same count as ZIVfield_point_count gives for uniform fields. In 2 dimensions and
            // 3-space that is 6 floats, of which the last pair stays 0.
            const int n = 2 * std::max(field->ndim, nspace);
            field->points = static_cast<float*>(std::calloc(size_t(n), 4));
            if (field->points)
                for (int i = 0; i < field->ndim; ++i)
                    field->points[2 * i + 1] = static_cast<float>(field->dimensions[i] - 1);
        } else {
            field->points =
                static_cast<float*>(std::calloc(size_t(field->ndim > 0 ? 2 * field->ndim : 1), 4));
            ERRprint(2, "ERROR: ZIVfield_element_check - points array allocated\n%s\n",
                     " but no valid dimensions available so making dummy");
        }
    }
    return field->min_extent && field->points &&
                   (field->veclen == 0 || (field->labels && field->min_data))
               ? 1
               : 0;
}

// A source without points is a success with nothing done. Kinds may differ, since only the number
// of floats is compared and the destination's own allocation is kept.
int ZIVfield_copy_points(const ZIVfield* src, ZIVfield* dst) {
    if (!src->points) return 1;
    if (!dst->points) {
        ZIVerror_message("ZIVfield_copy_points: data space not allocated");
        return 0;
    }
    const int64_t n = ZIVfield_point_count(src->uniform, src->ndim, src->nspace, src->dimensions);
    const int64_t room =
        ZIVfield_point_count(dst->uniform, dst->ndim, dst->nspace, dst->dimensions);
    // For a source of kind 1, dimensions 3 by 5 need 8 floats; a destination of kind 1 with 2 by 4
    // has room for 6 and is refused before anything is copied.
    if (n < 0 || room < n) {
        ZIVerror_message("ZIVfield_copy_points: data space not allocated");
        return 0;
    }
    std::memcpy(dst->points, src->points, 4 * static_cast<size_t>(n));
    return 1;
}

// A readable dump for debugging. Points and values show at most their first four entries, null
// arrays are named as such, and extents, texts and ranges appear only when their flag and pointers
// are both set.
void ZIVfield_print(const ZIVfield* field, FILE* out) {
    if (!field) return;
    std::fprintf(out, "field header addr = %p\n", static_cast<const void*>(field));
    std::fprintf(out, "    ndim = %d\n    nspace = %d\n    veclen = %d\n", field->ndim,
                 field->nspace, field->veclen);
    std::fprintf(out, "    type = %d\n    size = %d\n", field->type, field->size);
    std::fprintf(out, "    single_block = 0x%x ( ", field->single_block);
    // Listed in bit order: entry i is the name of bit i in single_block.
    static const char* const kBits[] = {"FIELD_SINGLE_BLOCK", "FIELD_IN_SHM", "FIELD_RO",
                                        "FIELD_RW_EXTENT"};
    for (int i = 0; i < 4; ++i)
        if (field->single_block & (1 << i)) std::fprintf(out, "%s ", kBits[i]);
    std::fprintf(out, ")\n    uniform = %d\n    flags = 0x%x\n", field->uniform, field->flags);
    std::fprintf(out, "    dimensions =");
    for (int i = 0; field->dimensions && i < field->ndim; ++i)
        std::fprintf(out, " %d", field->dimensions[i]);
    std::fprintf(out, "\n");
    const int64_t np = ZIVfield_point_count(field->uniform, field->ndim, std::max(0, field->nspace),
                                            field->dimensions);
    std::fprintf(out, "    points =");
    if (!field->points) std::fprintf(out, " NULL ptr with num=%lld", static_cast<long long>(np));
    for (int64_t i = 0; field->points && i < std::min<int64_t>(4, np); ++i)
        std::fprintf(out, " %g", field->points[i]);
    std::fprintf(out, " ...\n");
    // Prints entry i of an array in the field's type, shared by the values and the ranges. Bytes
    // are shown as 0 to 255, and an unknown type prints nothing.
    auto value = [&](const void* base, int64_t i) {
        switch (field->type) {
            case ZIV_BYTE:
                std::fprintf(out, " %d", static_cast<const unsigned char*>(base)[i]);
                break;
            case ZIV_INT:
                std::fprintf(out, " %d", static_cast<const int*>(base)[i]);
                break;
            case ZIV_FLOAT:
                std::fprintf(out, " %g", static_cast<const float*>(base)[i]);
                break;
            case ZIV_DOUBLE:
                std::fprintf(out, " %g", static_cast<const double*>(base)[i]);
                break;
            case ZIV_SHORT:
                std::fprintf(out, " %d", static_cast<const short*>(base)[i]);
                break;
            default:
                break;
        }
    };
    const int64_t nodes = field->dimensions ? node_count(field->ndim, field->dimensions) : 0;
    // An impossible or empty shape gives 0, so the loop below reads no values.
    const int64_t nv = nodes > 0 ? nodes * std::max(0, field->veclen) : 0;
    std::fprintf(out, "    field_data =");
    if (!field->field_data)
        std::fprintf(out, " NULL ptr with num=%lld", static_cast<long long>(nv));
    for (int64_t i = 0; field->field_data && i < std::min<int64_t>(4, nv); ++i)
        value(field->field_data, i);
    std::fprintf(out, " ...\n");
    if ((field->flags & ZIV_FIELD_EXTENTS_VALID) && field->min_extent && field->max_extent) {
        std::fprintf(out, "    min_extent =");
        for (int i = 0; i < field->nspace; ++i) std::fprintf(out, " %g", field->min_extent[i]);
        std::fprintf(out, "\n    max_extent =");
        for (int i = 0; i < field->nspace; ++i) std::fprintf(out, " %g", field->max_extent[i]);
        std::fprintf(out, "\n");
    } else {
        std::fprintf(out, "    extents not valid\n");
    }
    if ((field->flags & ZIV_FIELD_LABELS_VALID) && field->labels)
        std::fprintf(out, "    labels = %s\n", field->labels);
    else
        std::fprintf(out, "    labels not valid\n");
    if ((field->flags & ZIV_FIELD_UNITS_VALID) && field->units)
        std::fprintf(out, "    units = %s\n", field->units);
    else
        std::fprintf(out, "    units not valid\n");
    if ((field->flags & ZIV_FIELD_MINMAX_VALID) && field->min_data && field->max_data) {
        std::fprintf(out, "    min_data =");
        for (int i = 0; i < field->veclen; ++i) value(field->min_data, i);
        std::fprintf(out, "\n    max_data =");
        for (int i = 0; i < field->veclen; ++i) value(field->max_data, i);
        std::fprintf(out, "\n");
    } else {
        std::fprintf(out, "    min/max data not valid\n");
    }
    std::fprintf(out, "    shm_key = %d\n    shm_id = %d\n    shm_base = 0x%p\n", field->shm_key,
                 field->shm_id, field->shm_base);
    std::fprintf(out, "    mesh_id = 0x%x\n    refcnt = %d\n\n", field->mesh_id, field->refcnt);
}

// ---- the text form ----

namespace {

// Bounds the recursion and the per-level arrays, both in the walk and in ZIVfield_parse_text.
constexpr int kMaxTextDepth = 256;

// One walk over a brace list: the first measures (depth and the largest count of each level),
// the second places the values.
struct TextWalk {
    // The read position, shared by the nested calls: an inner list leaves it behind its closing
    // brace, where the outer one goes on.
    const char* p;
    int ndim = 0;  // fixed by the first path down to a number
    // The longest list seen at each level becomes that dimension; shorter lists leave their
    // remaining values at 0.
    int64_t counts[kMaxTextDepth] = {};
    float* values = nullptr;  // second walk
    // All 0 during the first walk, when offsets are not used.
    int64_t strides[kMaxTextDepth] = {};
    bool failed = false;

    void skip_space() {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    }

    // The first failure sticks and is the one reported. A null message sets the state silently and
    // leaves the report to ZIVfield_parse_text.
    void fail(const char* message, const char* arg = nullptr) {
        if (failed) return;
        failed = true;
        if (message) {
            if (arg)
                ERRprint(2, message, arg);
            else
                ERRprint(2, "%s", message);
        }
    }

    // A list at a level, whose first element starts at offset `base` of the values.
    void list(int level, int64_t base) {
        // Calls itself for nested lists. "{{1,2,3},{4,5}}" measures counts 2 and 3, so the strides
        // are 3 and 1; the 5 is element 1 of list 1 and lands at 1 * 3 + 1 = 4, while slot 5 stays
        // 0.
        skip_space();
        if (*p != '{') {
            fail("Open brace ({) expected to begin vector\n");
            return;
        }
        ++p;
        // Until the first number has fixed ndim, only the limit of the arrays applies; after that,
        // a deeper list is refused.
        if (level >= kMaxTextDepth || (ndim > 0 && level >= ndim)) {
            fail("Field structure has too many dimensions for parameter\n");
            return;
        }
        int64_t index = 0;
        for (;;) {
            skip_space();
            if (*p == '}') {
                // "{}" holds nothing; "{1,}" ends with an empty element.
                if (index > 0 || p[-1] == ',') ++index;
                ++p;
                break;
            }
            if (*p == ',') {  // an empty element
                // An empty element keeps its slot: "{1,,3}" puts the 3 at index 2 and leaves index
                // 1 at 0.
                ++index;
                ++p;
                continue;
            }
            if (*p == '{') {
                list(level + 1, base + index * strides[level]);
            } else {
                // Numbers may stand at one level only. In "{{1},2}" the 1 fixes ndim at 2, so the
                // 2, found at level 0, is refused.
                if (ndim == 0) ndim = level + 1;
                if (level != ndim - 1) {
                    fail("Open brace ({) expected to begin vector\n");
                    return;
                }
                char* end = nullptr;
                const double v = std::strtod(p, &end);
                // The number must end at a blank, a comma, a closing brace or the end of the text,
                // so "1.5x" is refused instead of being read as 1.5.
                const bool ended =
                    end != p && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' ||
                                 *end == ',' || *end == '}' || *end == '\0');
                if (!ended) {
                    std::string word(p, std::strcspn(p, " \t\n\r,}"));
                    fail("setparam: vector element %s is not a real number\n", word.c_str());
                    return;
                }
                if (values) values[base + index] = static_cast<float>(v);
                p = end;
            }
            // Lets a failure inside a nested list end the outer ones too.
            if (failed) return;
            skip_space();
            if (*p == ',') {
                ++index;
                ++p;
                // A comma before the closing brace leaves an empty last element.
                continue;
            }
            if (*p == '}') {
                ++index;
                ++p;
                break;
            }
            // Two elements without a comma, as in "{1 2}", or a text that ends inside a list.
            fail(nullptr);
            return;
        }
        if (index > counts[level]) counts[level] = index;
    }
};

}  // namespace

// Walks the text twice, because the block can be allocated only when the dimensions are known:
// once to measure, once to store. Null text is measured as an empty one and so refused.
ZIVfield* ZIVfield_parse_text(const char* text) {
    TextWalk measure{text ? text : ""};
    measure.list(0, 0);
    measure.skip_space();
    // Anything but blanks behind the outermost closing brace makes the text invalid.
    if (!measure.failed && *measure.p != '\0') measure.fail(nullptr);
    // An ndim of 0 means that no number was found, as in "{}".
    if (measure.failed || measure.ndim == 0) {
        ERRprint(2, "ZIVfield_parse: Improperly formatted vector\n");
        return nullptr;
    }
    const int ndim = measure.ndim;
    int dims[kMaxTextDepth];
    for (int i = 0; i < ndim; ++i) {
        // Counts are 64 bits wide and dimensions are int, so the range is checked before
        // narrowing.
        if (measure.counts[i] > INT32_MAX) {
            ERRprint(2, "ZIVfield_parse: Improperly formatted vector\n");
            return nullptr;
        }
        dims[i] = static_cast<int>(measure.counts[i]);
    }
    ZIVfield t{};
    // A rectilinear float scalar whose space has as many axes as the list has levels. The
    // allocation fills default coordinates for uniform fields only, so the points here are zeros.
    t.ndim = ndim;
    t.nspace = ndim;
    t.veclen = 1;
    t.type = ZIV_FLOAT;
    t.size = 4;
    t.uniform = 1;
    t.refcnt = 1;
    ZIVfield* field = ZIVfield_alloc(&t, dims);
    if (!field) return nullptr;
    TextWalk place{text};
    // Setting ndim in advance holds the second walk to the measured depth from its first brace.
    place.ndim = ndim;
    place.values = static_cast<float*>(field->field_data);
    // The elements of a level are lists of the next: each spans the values of the levels below.
    int64_t stride = 1;
    // Runs from the innermost level outwards: dimensions 2, 3 and 4 give strides 12, 4 and 1, so
    // the last index varies fastest.
    for (int i = ndim - 1; i >= 0; --i) {
        place.strides[i] = stride;
        stride *= dims[i];
    }
    place.list(0, 0);
    return field;
}
