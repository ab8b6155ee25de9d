/*
 * Keeps named record layouts and the values shaped by them. A parser calls UDATmatch_keyword,
 * UDATadd_entry and UDATadd_array_size for each member and then UDATcomplete_definition, which
 * places the members and links the layout into a process-wide list. Each value carries a hidden
 * pointer to its definition in front of its data, and copying, writing and member access find
 * their way through it. UDATread drives the same builder when a record names an unknown type. The
 * builder's state is in unguarded globals, so definitions must be built one after another on one
 * thread.
 */
#include "src/geom/ziv_udata.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/geom/ziv_legacy.h"

namespace {

// A member's kind, 0 to 3, indexes this table and the three size and alignment tables below, so
// their order must stay in step. The kind is also written to the stream, so reordering would
// change the meaning of stored records.
const char* const kKeywords[4] = {"int", "float", "double", "char"};
constexpr int kNativeSize[4] = {4, 4, 8, 1};
constexpr int kXdrSize[4] = {4, 4, 8, 1};
constexpr int kAlign[4] = {4, 4, 8, 1};
// Bytes in front of each value. The definition pointer takes the last 8 of them, and the full 16
// keep the value on the alignment calloc gave the block.
constexpr int kHeader = 16;

// Definitions live for the whole process; one is built at a time.
UDATdefinition* g_known = nullptr;
UDATdefinition* g_building = nullptr;
UDATentry* g_entry = nullptr;  // the definition's last member, where the next one goes
// The kind last matched. It stays in force until another keyword matches, so several names after
// one keyword share it.
int g_kind = 0;
// A member of the definition under construction has an array size no value can hold.
bool g_building_bad = false;

// The variable is looked up once and its presence alone counts, whatever its value; setting it
// later in the run has no effect.
bool read_trace() {
    static const bool on = std::getenv("ZIV_UDAT_DEBUG") != nullptr;
    return on;
}

bool write_trace() {
    static const bool on = std::getenv("ZIV_UDAT_DEBUG") != nullptr;
    return on;
}

// The destination must hold 256 bytes. strncpy leaves out the terminator when the source fills the
// limit, hence the explicit last byte.
void copy_name(char* dst, const char* src) {
    std::strncpy(dst, src ? src : "", 255);
    dst[255] = '\0';
}

// Meant for definitions that are not in the known list. Freeing a listed one would leave the list
// and the headers of its values pointing at released memory.
void drop_definition(UDATdefinition* def) {
    for (UDATentry* e = def->first; e;) {
        UDATentry* next = e->next;
        std::free(e->array_sizes);
        std::free(e);
        e = next;
    }
    std::free(def);
}

// A scalar has no array sizes and so counts as 1; a member declared [3][4] counts as 12.
int64_t element_count(const UDATentry* e) {
    int64_t n = 1;
    for (int i = 0; i < e->narray_sizes; ++i) n *= e->array_sizes[i];
    return n;
}

// The definition the value's header points to.
UDATdefinition*& header_definition(const void* value) {
    // Valid just for pointers that came from new_value, since it reads the 8 bytes before the
    // address. The const is cast away so that one accessor serves both reading and setting the
    // pointer.
    return *reinterpret_cast<UDATdefinition**>(const_cast<char*>(static_cast<const char*>(value)) -
                                               8);
}

// The block is zeroed, so members that are never set read as 0. The result points 16 bytes into
// the block and must be released with UDATfree_value, not with free.
void* new_value(int64_t bytes, UDATdefinition* def) {
    auto* block = static_cast<char*>(std::calloc(1, static_cast<size_t>(kHeader + bytes)));
    if (!block) return nullptr;
    void* value = block + kHeader;
    header_definition(value) = def;
    return value;
}

// Walks the members in order, adding up native sizes to reach the address. This works because
// completion has already folded the padding before a member into the size of the one before it.
// When two members share a name the first is found; on failure the output address is left
// untouched.
UDATentry* find_member(const void* value, const char* member, char** where) {
    const UDATdefinition* def = UDATvalue_definition(value);
    char* at = static_cast<char*>(const_cast<void*>(value));
    for (UDATentry* e = def ? def->first : nullptr; e; e = e->next) {
        if (std::strcmp(e->name, member ? member : "") == 0) {
            *where = at;
            return e;
        }
        at += e->native_size;
    }
    return nullptr;
}

}  // namespace

// ---- the parser's actions ----

void UDATmatch_keyword(const char* text) {
    // Only the keyword's own length is compared, so text that follows it, as in "int x", does not
    // matter. No keyword is a prefix of another, so at most one matches; when none does, the
    // former kind stays.
    for (int k = 0; k < 4; ++k)
        if (text && std::strncmp(text, kKeywords[k], std::strlen(kKeywords[k])) == 0) g_kind = k;
}

void UDATadd_entry(const char* name) {
    // The first member opens the definition, so a completion without members finds nothing under
    // construction.
    if (!g_building) {
        g_building = static_cast<UDATdefinition*>(std::calloc(1, sizeof(UDATdefinition)));
        if (!g_building) {
            ERRprint(2, "UDAT malloc failed: %s", "can't allocate new entry");
            return;
        }
    }
    auto* e = static_cast<UDATentry*>(std::calloc(1, sizeof(UDATentry)));
    if (!e) {
        ERRprint(2, "UDAT malloc failed: %s", "can't allocate new entry");
        return;
    }
    copy_name(e->name, name);
    e->kind = g_kind;
    // These are the sizes of a scalar; each array size that follows recomputes them.
    e->native_size = kNativeSize[g_kind];
    e->xdr_size = kXdrSize[g_kind];
    // Appended after the last member the builder keeps, so that a long definition is read in
    // time proportional to its length.
    if (g_entry)
        g_entry->next = e;
    else
        g_building->first = e;
    g_entry = e;
    ++g_building->nentries;
}

// Called once per dimension, right after the member it belongs to. Text that does not begin with a
// number is ignored and leaves the member as it was.
void UDATadd_array_size(const char* text) {
    if (!g_entry) return;
    // Read wide so that a size past the int range is seen as such, not wrapped into another.
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise spoil a good size.
    errno = 0;
    const long long wide = text ? std::strtoll(text, &end, 10) : 0;
    if (!text || end == text) return;
    const int n = wide > INT32_MAX || wide < INT32_MIN || errno == ERANGE
                      ? 0
                      : static_cast<int>(wide);
    int* grown = static_cast<int*>(std::realloc(
        g_entry->array_sizes, sizeof(int) * static_cast<size_t>(g_entry->narray_sizes + 1)));
    // On failure realloc leaves the old block alone, so the member keeps the sizes it had.
    if (!grown) {
        ERRprint(2, "UDAT realloc failed: %s", "can't realloc array sizes");
        return;
    }
    g_entry->array_sizes = grown;
    g_entry->array_sizes[g_entry->narray_sizes++] = n;
    // Sizes that are not positive or that do not fit in an int make the member unusable: its
    // sizes are kept at 0 so that no value is ever laid out past its block, and the definition
    // is refused when it is completed.
    const int64_t count = element_count(g_entry);
    // The bound is divided by 8, the widest element, so that the byte sizes below fit in an int
    // for each kind. For a double declared [3][4], the first call gives 24 bytes and the second 12
    // * 8 = 96.
    const bool sane = n > 0 && count > 0 && count <= INT32_MAX / 8;
    g_entry->native_size = sane ? static_cast<int>(count * kNativeSize[g_entry->kind]) : 0;
    g_entry->xdr_size = sane ? static_cast<int>(count * kXdrSize[g_entry->kind]) : 0;
    // The first bad size is reported and the flag then silences the rest until the definition is
    // completed.
    if (!sane && g_building && !g_building_bad) {
        g_building_bad = true;
        ERRverror("UDATadd_array_size", ERR_ERROR,
                  "user data member %s: array size %s is not a size a value can hold",
                  g_entry->name, text);
    }
}

UDATdefinition* UDATfind_definition(const char* name) {
    for (UDATdefinition* d = g_known; d; d = d->next)
        if (std::strcmp(d->name, name ? name : "") == 0) return d;
    return nullptr;
}

// Turns the collected members into a usable definition, or returns the one already known by that
// name. Returns none when there are no members for a new name, when a member was bad or when the
// layout does not fit in an int.
UDATdefinition* UDATcomplete_definition(const char* name) {
    if (read_trace())
        std::printf("UDATcomplete_definition: native_align = %d %d %d %d\n", kAlign[0], kAlign[1],
                    kAlign[2], kAlign[3]);
    // The builder is emptied before any decision, so whichever way this call ends the next
    // definition starts fresh.
    UDATdefinition* def = g_building;
    const bool bad = g_building_bad;
    g_building = nullptr;
    g_entry = nullptr;
    g_building_bad = false;
    if (def && bad) {
        ERRverror("UDATcomplete_definition", ERR_ERROR, "user data type %s is not defined",
                  name ? name : "");
        drop_definition(def);
        return nullptr;
    }
    // The earlier definition wins and the new members are discarded, because existing values may
    // point to it.
    if (UDATdefinition* known = UDATfind_definition(name)) {
        if (def) drop_definition(def);
        return known;
    }
    // Only the first of several names after one definition finds its members.
    if (!def) return nullptr;
    copy_name(def->name, name);
    int64_t offset = 0, xdr = 0;
    UDATentry* prev = nullptr;
    for (UDATentry* e = def->first; e; e = e->next) {
        if (prev) {
            // The gap goes into the size of the previous member. For a char [3] followed by a
            // double, the offset is 3, the pad is 5, the char member grows to 8 and the double
            // starts at 8: 16 native bytes against 11 on the stream. The outer remainder turns a
            // full step of 8 into 0 when the offset is already aligned. No padding is added after
            // the last member.
            const int64_t pad = (kAlign[e->kind] - offset % kAlign[e->kind]) % kAlign[e->kind];
            prev->native_size += static_cast<int>(pad);
            offset += pad;
        }
        offset += e->native_size;
        xdr += e->xdr_size;
        prev = e;
    }
    // The sums are kept in 64 bits so that this test sees the true totals before they are
    // narrowed.
    if (offset > INT32_MAX || xdr > INT32_MAX) {
        ERRverror("UDATcomplete_definition", ERR_ERROR, "user data type %s is too large",
                  def->name);
        drop_definition(def);
        return nullptr;
    }
    def->native_size = static_cast<int>(offset);
    def->xdr_size = static_cast<int>(xdr);
    // From here on the list owns the definition. New ones go in front, so searches and listings
    // meet the latest first.
    def->next = g_known;
    g_known = def;
    return def;
}

void UDATsyntax_error(int line, const char* message) {
    ERRprint(2, "User data: syntax error at line number: %d: %s\n", line, message ? message : "");
}

// ---- values ----

void* UDATalloc_value(UDATdefinition* def) {
    return def ? new_value(def->native_size, def) : nullptr;
}

void UDATfree_value(void* value) {
    // The allocation starts at the header, so the pointer is moved back before it is freed.
    if (value) std::free(static_cast<char*>(value) - kHeader);
}

UDATdefinition* UDATvalue_definition(const void* value) {
    return value ? header_definition(value) : nullptr;
}

// Copies raw bytes without converting between layouts. A null destination is allocated here and
// belongs to the caller; an existing one keeps its own definition, and the smaller of the two
// native sizes limits the copy. Returns 0 when the source has no definition or memory runs out.
int UDATcopy_value(void** dst, const void* src) {
    UDATdefinition* def = UDATvalue_definition(src);
    if (!def) return 0;
    if (!*dst) *dst = UDATalloc_value(def);
    if (!*dst) return 0;
    const UDATdefinition* to = UDATvalue_definition(*dst);
    const int n = to && to->native_size < def->native_size ? to->native_size : def->native_size;
    std::memcpy(*dst, src, static_cast<size_t>(n));
    return 1;
}

// ---- the binary form ----

int UDATwrite(ZIVwrite_func f, ZIVunixio* s, const void* value, int proto) {
    // The record is the name, the total stream size, then for each member its byte count, its kind
    // and its elements, and a closing 0. An int followed by a char [3] gives the name, 7, then 4,
    // 0 and the int, then 3, 3 and the three bytes, then 0.
    const UDATdefinition* def = UDATvalue_definition(value);
    if (!def) return 0;
    const bool trace = write_trace();
    if (trace) {
        std::printf("\n%s: in UDATwrite ()\n", ZIVmodule_name());
        std::printf("    name = \"%s\"\n", def->name);
    }
    // Before version 7 the name goes out as a length and its bytes without a terminator; UDATread
    // branches on the same version and must stay in step.
    if (s->proto_version < 7) {
        const int len = static_cast<int>(std::strlen(def->name));
        ZIVint_write(f, s, len, proto);
        ZIVbytes_write(f, s, def->name, proto, len);
    } else {
        ZIVstring_write(f, s, def->name, proto);
    }
    ZIVint_write(f, s, def->xdr_size, proto);
    if (trace) std::printf("    xdr_size = %d\n", def->xdr_size);
    const char* at = static_cast<const char*>(value);
    int number = 0;
    for (const UDATentry* e = def->first; e; e = e->next, ++number) {
        if (e->xdr_size <= 0) continue;  // an unusable member would end the record early
        ZIVint_write(f, s, e->xdr_size, proto);
        ZIVint_write(f, s, e->kind, proto);
        if (trace)
            std::printf("    entry number %d, %s, xdr_size = %d\n", number, e->name, e->xdr_size);
        const int count = e->xdr_size / kXdrSize[e->kind];
        for (int i = 0; i < count; ++i) {
            switch (e->kind) {
                case 0: {
                    int v;
                    std::memcpy(&v, at + 4 * i, 4);
                    ZIVint_write(f, s, v, proto);
                    if (trace) std::printf("        int value = %d\n", v);
                    break;
                }
                case 1: {
                    float v;
                    std::memcpy(&v, at + 4 * i, 4);
                    ZIVfloat_write(f, s, &v, proto);
                    if (trace) std::printf("        float value = %g\n", v);
                    break;
                }
                case 2: {
                    double v;
                    std::memcpy(&v, at + 8 * i, 8);
                    ZIVdouble_write(f, s, &v, proto);
                    if (trace) std::printf("        double value = %g\n", v);
                    break;
                }
                // Chars are not written one at a time; the block after the loop sends them in a
                // single call.
                default:
                    break;
            }
        }
        if (e->kind == 3) {
            ZIVbytes_write(f, s, at, proto, e->xdr_size);
            if (trace) {
                std::printf("        char array =");
                for (int i = 0; i < e->xdr_size; ++i)
                    std::printf(" %02x", static_cast<unsigned char>(at[i]));
                std::printf("\n");
            }
        }
        // The native size includes padding, which moves the position but was not written.
        at += e->native_size;
    }
    ZIVint_write(f, s, 0, proto);
    if (trace) std::printf("    return from UDATwrite\n\n");
    // The single writes go unchecked; the stream's failure flags decide the result once at the
    // end.
    return (s->failed & 2) ? 0 : 1;
}

namespace {

// Why a record cannot be read, reported once; the value read so far is dropped.
int udat_refused(void** result, void* value, UDATdefinition* building, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The text is formatted before anything is freed, so its arguments may point into the memory being
// released. Callers pass the unfinished definition just when they own one, and null when the
// definition is known or already dropped.
int udat_refused(void** result, void* value, UDATdefinition* building, const char* format, ...) {
    char text[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ERRverror("UDATread", ERR_ERROR, "%s", text);
    UDATfree_value(value);
    if (building) drop_definition(building);
    g_building = nullptr;
    g_entry = nullptr;
    g_building_bad = false;
    *result = nullptr;
    return 0;
}

}  // namespace

// Each path returns 0, so the caller learns the outcome from the result pointer: null after a
// failure, a value otherwise. A known definition checks the record member by member; an unknown
// name has its definition built from the record itself.
int UDATread(ZIVread_func f, ZIVunixio* s, void** result, int proto) {
    *result = nullptr;
    const bool trace = read_trace();
    if (trace) {
        std::printf("\n%s: in UDATread ()\n", ZIVmodule_name());
        std::printf("native_align = %d %d %d %d\n", kAlign[0], kAlign[1], kAlign[2], kAlign[3]);
    }
    // A negative amount switches off the length checks below, which otherwise stop a damaged
    // length from causing a huge allocation.
    const int64_t left = ZIVunixio_remaining(s);
    char* name = nullptr;
    if (s->proto_version < 7) {
        int len = 0;
        if (!ZIVint_read(f, s, &len, proto) || len < 0 || (left >= 0 && len > left))
            return udat_refused(result, nullptr, nullptr, "user data name damaged or cut short");
        name = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
        if (!name) {
            ERRprint(2, "UDAT malloc failed: %s", "can't allocate name of data type");
            return 0;
        }
        ZIVbytes_read(f, s, name, proto, len);
        name[len] = '\0';
    } else {
        ZIVstring_read(f, s, &name, proto);
    }
    int xdr_size = 0;
    ZIVint_read(f, s, &xdr_size, proto);
    if (trace) {
        std::printf("    name = \"%s\"\n", name);
        std::printf("    xdr_size = %d\n", xdr_size);
    }
    if ((s->failed & 1) || xdr_size < 0 || (left >= 0 && xdr_size > left)) {
        std::free(name);
        return udat_refused(result, nullptr, nullptr, "user data record damaged or cut short");
    }
    UDATdefinition* def = UDATfind_definition(name);
    void* value = nullptr;
    int64_t capacity = 0;
    if (def) {
        value = UDATalloc_value(def);
        capacity = def->native_size;
        // On a size mismatch the caller still receives a value of the known definition, with its
        // members at 0.
        if (value && def->xdr_size != xdr_size) {
            ERRprint(2, "WARNING: data type incompatibility: %s, %d != %d\n", name, xdr_size,
                     def->xdr_size);
            std::free(name);
            // Only the bytes of the size read are dropped: the member headers and the closing
            // 0 of the record stay on the stream, as they always have.
            for (int i = 0; i < xdr_size; ++i) {
                char c;
                if (ZIVunixio_read(s, &c, 1) != 1) break;
            }
            *result = value;
            return 0;
        }
    } else {
        // Alignment at most doubles the bytes of the members.
        capacity = 2 * (int64_t{xdr_size} + kHeader);
        // The header stays null until the whole record has been read, because the definition does
        // not exist yet.
        value = new_value(capacity, nullptr);
    }
    if (!value) {
        std::free(name);
        return udat_refused(result, nullptr, nullptr, "no memory for a user data value");
    }
    g_building = nullptr;
    g_entry = nullptr;
    int64_t at = 0, total = 0;
    int number = 0;
    int member_size = 0;
    const UDATentry* expect = def ? def->first : nullptr;
    int64_t member_at = 0;  // where the expected member of a known definition starts
    if (!ZIVint_read(f, s, &member_size, proto)) {
        std::free(name);
        return udat_refused(result, value, nullptr, "user data record cut short");
    }
    char* bytes = static_cast<char*>(value);
    // A member size of 0 is the closing mark, so a member that gets into the loop has a nonzero
    // size.
    while (member_size != 0) {
        if (trace) std::printf("    entry number %d, xdr_size = %d\n", number, member_size);
        int kind = -1;
        ZIVint_read(f, s, &kind, proto);
        total += member_size;
        // The order matters: the kind must be known to lie in 0 to 3 before it indexes the size
        // table. The running total keeps the members together within the size the record
        // announced.
        if ((s->failed & 1) || kind < 0 || kind > 3 || member_size < 0 ||
            member_size % kXdrSize[kind] != 0 || total > xdr_size) {
            std::free(name);
            return udat_refused(result, value, def ? nullptr : g_building,
                                "user data record %s: member %d damaged", def ? def->name : "",
                                number + 1);
        }
        const int count = member_size / kXdrSize[kind];
        if (!def) {
            g_kind = kind;
            // The stream carries no member names, so each member gets the same placeholder, and a
            // lookup by it finds the first one. The shape is lost as well: [3][4] arrives as a
            // single size of 12, and a count of 1 stays a scalar.
            UDATadd_entry("unknown");
            if (count != 1) {
                char n[16];
                std::snprintf(n, sizeof n, "%d", count);
                UDATadd_array_size(n);
            }
        } else if (!expect || expect->kind != kind || expect->xdr_size != member_size) {
            std::free(name);
            return udat_refused(result, value, nullptr,
                                "user data record %s: member %d does not match its definition",
                                def->name, number + 1);
        }
        // The same rounding as in UDATcomplete_definition, so the bytes stored now lie where the
        // definition built afterwards will look for them. Changing one without the other would
        // misplace the members.
        at += (kAlign[kind] - at % kAlign[kind]) % kAlign[kind];
        // Tested before any element is stored, so a refused member writes nothing into the value.
        if (at + int64_t{count} * kNativeSize[kind] > capacity) {
            std::free(name);
            return udat_refused(result, value, def ? nullptr : g_building,
                                "user data record: member %d runs past the value", number + 1);
        }
        for (int i = 0; i < count && kind != 3; ++i) {
            if (kind == 0) {
                int v = 0;
                ZIVint_read(f, s, &v, proto);
                std::memcpy(bytes + at + 4 * i, &v, 4);
                if (trace) std::printf("        int value = %d\n", v);
            } else if (kind == 1) {
                float v = 0;
                // The reader takes the address of a pointer; aiming it at a local lets memcpy
                // place the result in the value's bytes.
                float* p = &v;
                ZIVfloat_read(f, s, &p, proto);
                std::memcpy(bytes + at + 4 * i, &v, 4);
                if (trace) std::printf("        float value = %g\n", v);
            } else {
                double v = 0;
                double* p = &v;
                ZIVdouble_read(f, s, &p, proto);
                std::memcpy(bytes + at + 8 * i, &v, 8);
                if (trace) std::printf("        double value = %g\n", v);
            }
        }
        if (kind == 3) {
            ZIVbytes_read(f, s, bytes + at, proto, member_size);
            if (trace) {
                std::printf("        char array =");
                for (int i = 0; i < member_size; ++i)
                    std::printf(" %02x", static_cast<unsigned char>(bytes[at + i]));
                std::printf("\n");
            }
        }
        at += int64_t{count} * kNativeSize[kind];
        if (def) {
            // Members of a known definition sit where the definition puts them.
            member_at += expect->native_size;
            at = member_at;
            expect = expect->next;
        }
        ++number;
        if (!ZIVint_read(f, s, &member_size, proto)) {
            std::free(name);
            return udat_refused(result, value, def ? nullptr : g_building,
                                "user data record cut short");
        }
    }
    if (!def) {
        // Completion takes the members out of the builder and drops them itself on failure, which
        // is why the refusal below passes no unfinished definition.
        def = UDATcomplete_definition(name);
        if (!def) {
            std::free(name);
            return udat_refused(result, value, nullptr, "user data record unusable");
        }
        header_definition(value) = def;
    }
    std::free(name);
    *result = value;
    return 0;
}

// ---- member access ----

int ZIVudata_access(const char* routine, int kind, int out, void* value, const char* member,
                    void* buffer, int count) {
    // Shared by the typed getters and setters. A kind of -1 accepts a member of any type; a
    // nonzero out copies from the value to the buffer, zero the other way. Returns 1 after the
    // copy and 0 after a message.
    if (!value) {
        ZIVerror_message("%s: user data pointer is NULL", routine);
        return 0;
    }
    char* where = nullptr;
    UDATentry* e = find_member(value, member, &where);
    if (!e) {
        ZIVerror_message("%s: unknown user data element (%s)", routine, member ? member : "");
        return 0;
    }
    if (kind != -1 && e->kind != kind) {
        ZIVerror_message("%s: incorrect data element type (%s)", routine, member);
        return 0;
    }
    // Only the member's own elements move: the padding that aligns the next member is not the
    // caller's, and a buffer of the elements alone must never be read or written past its end.
    const int64_t elements = e->native_size > 0 ? element_count(e) : 0;
    if (e->narray_sizes > 0) {
        // The count is the room in the buffer and must cover the whole array; a larger one is
        // accepted. For an int [3], a count of 2 is refused and a count of 5 moves three elements.
        if (count < elements) {
            ZIVerror_message("%s: user element %s requires %d array elements", routine, member,
                             static_cast<int>(elements));
            return 0;
        }
    } else if (count > 1) {
        ZIVerror_message("%s: user data element %s is scalar not an array", routine, member);
        return 0;
    }
    // Taken from the elements rather than the native size: a char [3] padded to 8 moves 3 bytes.
    const size_t bytes = static_cast<size_t>(elements * kNativeSize[e->kind]);
    if (out)
        std::memcpy(buffer, where, bytes);
    else
        std::memcpy(where, buffer, bytes);
    return 1;
}

// Copies the member's chars as they are and adds no terminator.
int ZIVudata_get_string(void* value, const char* member, char* buffer, int count) {
    return ZIVudata_access("ZIVudata_get_string", 3, 1, value, member, buffer, count);
}
int ZIVudata_get_int(void* value, const char* member, int* buffer, int count) {
    return ZIVudata_access("ZIVudata_get_int", 0, 1, value, member, buffer, count);
}
int ZIVudata_get_float(void* value, const char* member, float* buffer, int count) {
    return ZIVudata_access("ZIVudata_get_float", 1, 1, value, member, buffer, count);
}
int ZIVudata_get_double(void* value, const char* member, double* buffer, int count) {
    return ZIVudata_access("ZIVudata_get_double", 2, 1, value, member, buffer, count);
}
// The buffer must supply the full length of the member: a char [8] needs a count of at least 8,
// even for a shorter text. Casting away const is harmless here and in the other setters, because
// with out at 0 the buffer is just read.
int ZIVudata_set_string(void* value, const char* member, const char* buffer, int count) {
    return ZIVudata_access("ZIVudata_set_string", 3, 0, value, member, const_cast<char*>(buffer),
                           count);
}
int ZIVudata_set_int(void* value, const char* member, const int* buffer, int count) {
    return ZIVudata_access("ZIVudata_set_int", 0, 0, value, member, const_cast<int*>(buffer),
                           count);
}
int ZIVudata_set_float(void* value, const char* member, const float* buffer, int count) {
    return ZIVudata_access("ZIVudata_set_float", 1, 0, value, member, const_cast<float*>(buffer),
                           count);
}
int ZIVudata_set_double(void* value, const char* member, const double* buffer, int count) {
    return ZIVudata_access("ZIVudata_set_double", 2, 0, value, member, const_cast<double*>(buffer),
                           count);
}

// Gives the member's distance from the base in units of its own native size, array elements and
// padding included. An unpadded scalar int 8 bytes past the base gives 2.
int ZIVudata_data_offset(void* value, const char* member, const void* base, int* result) {
    if (!value) {
        ZIVerror_message("%s: user data pointer is NULL", "ZIVudata_data_offset");
        return 0;
    }
    char* where = nullptr;
    UDATentry* e = find_member(value, member, &where);
    if (!e) {
        ZIVerror_message("%s: unknown user data element (%s)", "ZIVudata_data_offset",
                         member ? member : "");
        return 0;
    }
    *result = e->native_size
                  ? static_cast<int>((where - static_cast<const char*>(base)) / e->native_size)
                  : 0;
    return 1;
}

// The pointer leads into the value itself, so writes through it change the value and it ends with
// UDATfree_value. The member's type is not checked.
void* ZIVudata_data_ptr(void* value, const char* member) {
    if (!value) {
        ZIVerror_message("%s: user data pointer is NULL", "ZIVudata_data_ptr");
        return nullptr;
    }
    char* where = nullptr;
    if (!find_member(value, member, &where)) {
        ZIVerror_message("%s: unknown user data element (%s)", "ZIVudata_data_ptr",
                         member ? member : "");
        return nullptr;
    }
    return where;
}

// Whole steps of the given size between base and address: 24 bytes apart with a size of 8 gives 3.
// A null address or a size that is not positive stores 0 and returns 0, which tells it apart from
// a true index 0.
int ZIVudata_index_of(const void* address, const void* base, int size, int* result) {
    if (!address || size <= 0) {
        *result = 0;
        return 0;
    }
    *result = static_cast<int>(
        (static_cast<const char*>(address) - static_cast<const char*>(base)) / size);
    return 1;
}

// ---- printing ----

void UDATprint_definition(const UDATdefinition* def, FILE* out) {
    if (!def) return;
    std::fprintf(out, "typedef struct udata: %s {", def->name);
    // The member sizes printed below include the padding before the next member, so they add up to
    // this native size.
    std::fprintf(out, "(native_size: %d, xdr_size: %d, num fields %d)\n", def->native_size,
                 def->xdr_size, def->nentries);
    for (const UDATentry* e = def->first; e; e = e->next) {
        std::fprintf(out, "%s %s", kKeywords[e->kind], e->name);
        for (int i = 0; i < e->narray_sizes; ++i) std::fprintf(out, "[%d]", e->array_sizes[i]);
        std::fprintf(out, "  ");
        std::fprintf(out, "(native_size: %d, xdr_size: %d)\n", e->native_size, e->xdr_size);
    }
    std::fprintf(out, "}\n");
}

void UDATprint_definitions(FILE* out) {
    for (const UDATdefinition* d = g_known; d; d = d->next) UDATprint_definition(d, out);
}
