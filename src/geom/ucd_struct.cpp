/*
 * Allocates, shares, releases, reads and writes UCD structures, each a single zeroed block that
 * holds the structure and its arrays. sizes_of adds up the arrays, and UCDstructure_alloc carves
 * them with the same conditions and order, so a new array must go into both at the same place. A
 * reference count starts at 1, is raised by UCDstructure_equiv_to_input and lowered by
 * UCDstructure_free, which releases the block at zero. UCDstructure_read checks the counts of a
 * record before allocating and then takes the fields in the order in which UCDstructure_write
 * emits them. A guard word closes each of the two parts of the block and is tested at release.
 */
#include "src/geom/ucd_struct.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/geom/ziv_legacy.h"

namespace {

bool debug_enabled() {
    // The environment is asked once, at the first call; setting the variable later has no effect,
    // and an empty value also counts as set.
    static const bool on = std::getenv("ZIV_UCD_DEBUG") != nullptr;
    return on;
}

// 13 becomes 16, 16 stays 16 and 0 stays 0. Since the pieces are laid end to end, this keeps the
// start of each one at a multiple of 8 from the block's start.
int64_t round8(int64_t n) {
    return (n + 7) / 8 * 8;
}

// Sizes of the arrays of both parts, in carving order; -1 when a count is negative or a size
// overflows.
struct Parts {
    // first covers the structure, the texts, ranges and per-component lists up to the first guard;
    // second covers cell data, connectivity, coordinates and node data. Once ok is false the sums
    // are incomplete and must not be used.
    int64_t first = 0, second = 0;
    bool ok = true;
};

// Filled by position in UCDcompute_sizes and UCDstructure_alloc. Nearly all members are int, so a
// changed order here would still compile there and mix up the counts.
struct Shape {
    const char* name;
    int name_flag, data_veclen, ncells, node_conn_size, cell_veclen, nnodes, cell_conn_size,
        node_veclen;
};

// Bounds each array and each part at 2^40 bytes, which leaves the int64_t sums far from overflow.
constexpr int64_t kLimit = int64_t{1} << 40;

// Adds an array of count elements of size bytes to a part.
void add(Parts& p, int64_t& part, int64_t count, int64_t size) {
    // Dividing the limit instead of multiplying the count avoids an overflow in the test itself:
    // at 4 bytes an element the largest count accepted is 2^38.
    if (count < 0 || count > kLimit / size) {
        p.ok = false;
        return;
    }
    part += round8(count * size);
    if (part > kLimit) p.ok = false;
}

// The order of the calls mirrors the carving in UCDstructure_alloc. Only the sums matter for the
// allocation, but the same order keeps the two lists comparable line by line.
Parts sizes_of(const Shape& s) {
    Parts p;
    const int64_t nc = s.ncells, nn = s.nnodes, dv = s.data_veclen, cv = s.cell_veclen,
                  nv = s.node_veclen;
    p.first = round8(sizeof(UCDstructure));
    add(p, p.first, static_cast<int64_t>(std::strlen(s.name ? s.name : "")) + 1, 1);
    add(p, p.first, dv, 4);
    add(p, p.first, dv, kUCDtextSize);
    add(p, p.first, dv, kUCDtextSize);
    // An optional list takes space only when its flag is set; UCDstructure_alloc tests the same
    // flags, otherwise its pieces would run past the computed size.
    if (s.name_flag & UCD_CELL_NAMES) add(p, p.first, nc, 8);
    if (s.name_flag & UCD_MATERIAL_NAMES) add(p, p.first, nc, 8);
    if (s.name_flag & UCD_CELL_LIST1) add(p, p.first, nc, 4);
    add(p, p.first, nc, 4);  // cell integer list 2
    // minimum, maximum, labels, units, component integers 1 and 2
    for (int64_t size : {4, 4, kUCDtextSize, kUCDtextSize, 4, 4}) add(p, p.first, cv, size);
    if (s.name_flag & UCD_CELL_LIST3) add(p, p.first, nc, 4);
    if (s.name_flag & UCD_NODE_NAMES) add(p, p.first, nn, 8);
    // minimum, maximum, labels, units, component integers 1 and 2
    for (int64_t size : {4, 4, kUCDtextSize, kUCDtextSize, 4, 4}) add(p, p.first, nv, size);
    p.first += 8;  // the first guard
    if (cv != 0 && nc > 0 && cv > kLimit / nc) p.ok = false;
    if (nv != 0 && nn > 0 && nv > kLimit / nn) p.ok = false;
    // The second part is not added up after a failure, so it stays 0 then.
    if (!p.ok) return p;
    add(p, p.second, nc * cv, 4);
    add(p, p.second, s.node_conn_size, 4);
    add(p, p.second, nc, 4);  // cell integer list 4
    add(p, p.second, s.cell_conn_size, 4);
    add(p, p.second, nn, 4);                              // node integers
    for (int i = 0; i < 3; ++i) add(p, p.second, nn, 4);  // x, y, z
    add(p, p.second, nn * nv, 4);
    p.second += 8;  // the second guard
    return p;
}

// Hands out consecutive pieces of a block, each rounded to 8 bytes.
struct Carver {
    char* at;
    template <typename T>
    T* take(int64_t count, int64_t size = sizeof(T)) {
        T* p = reinterpret_cast<T*>(at);
        // A count of 0 does not advance, so the pointer returned is not null but equals that of
        // the next piece; it has no element of its own.
        at += round8(count * size);
        return p;
    }
};

}  // namespace

// Both sizes are stored even when the result is false; they are then partial sums and no basis for
// an allocation.
bool UCDcompute_sizes(const char* name, int name_flag, int data_veclen, int ncells,
                      int node_conn_size, int cell_veclen, int nnodes, int cell_conn_size,
                      int node_veclen, long long* size1, long long* size2) {
    const Parts p = sizes_of({name, name_flag, data_veclen, ncells, node_conn_size, cell_veclen,
                              nnodes, cell_conn_size, node_veclen});
    *size1 = p.first;
    *size2 = p.second;
    return p.ok;
}

// Computes the sizes, takes one zeroed block and sets the pointers into it. The caller receives
// the first reference and gives it back with UCDstructure_free; null means that the counts were
// refused or memory ran out, and either has been reported.
UCDstructure* UCDstructure_alloc(const char* name, int data_veclen, int name_flag, int ncells,
                                 int node_conn_size, int cell_veclen, int nnodes,
                                 int cell_conn_size, int node_veclen, int util_flag) {
    if (debug_enabled())
        std::printf(
            "\n%s: UCDstructure_alloc (name=%s, data_veclen=%d, name_flag=%d, ncells=%d, "
            "cell_veclen=%d, nnodes=%d, node_veclen=%d, util_flag=%d)\n",
            ZIVmodule_name(), name ? name : "", data_veclen, name_flag, ncells, cell_veclen, nnodes,
            node_veclen, util_flag);
    const Shape s{name,        name_flag, data_veclen,    ncells,     node_conn_size,
                  cell_veclen, nnodes,    cell_conn_size, node_veclen};
    const Parts p = sizes_of(s);
    if (!p.ok) {
        ERRprint(2, "%s: Can't allocate memory for UCD.\n", ZIVmodule_name());
        return nullptr;
    }
    if (debug_enabled())
        std::printf("allocate one big block of %lld bytes\n",
                    static_cast<long long>(p.first + p.second));
    // Zeroed memory matters beyond the data: lists not asked for stay null, connection counts in
    // use start at 0, and name slots are null, so a half-read structure can be released.
    auto* block = static_cast<char*>(std::calloc(1, static_cast<size_t>(p.first + p.second)));
    if (!block) {
        ERRprint(2, "%s: Can't allocate memory for UCD.\n", ZIVmodule_name());
        return nullptr;
    }
    auto* u = reinterpret_cast<UCDstructure*>(block);
    // The structure itself is the first piece, so the arrays begin at its rounded size.
    Carver c{block + round8(sizeof(UCDstructure))};
    const size_t name_len = std::strlen(name ? name : "");
    // The terminator counts: a name of 7 characters takes 8 bytes, one of 8 characters takes 16. A
    // null name is stored as an empty text.
    u->name = c.take<char>(static_cast<int64_t>(name_len) + 1, 1);
    std::memcpy(u->name, name ? name : "", name_len + 1);
    u->name_flag = name_flag;
    u->ncells = ncells;
    u->nnodes = nnodes;
    // The extent starts inverted, minimum 1 above maximum -1, a box that contains no point.
    for (int i = 0; i < 3; ++i) u->min_extent[i] = 1, u->max_extent[i] = -1;
    u->data_veclen = data_veclen;
    u->data = c.take<float>(data_veclen);
    u->data_labels = c.take<char>(int64_t{data_veclen} * kUCDtextSize, 1);
    u->data_units = c.take<char>(int64_t{data_veclen} * kUCDtextSize, 1);
    u->util_flag = util_flag;
    if (name_flag & UCD_CELL_NAMES) u->cell_names = c.take<UCDname>(ncells, 8);
    if (name_flag & UCD_MATERIAL_NAMES) u->material_names = c.take<char*>(ncells, 8);
    if (name_flag & UCD_CELL_LIST1) u->cell_list1 = c.take<int>(ncells);
    u->cell_list2 = c.take<int>(ncells);
    u->cell_veclen = cell_veclen;
    u->cell_min = c.take<float>(cell_veclen);
    u->cell_max = c.take<float>(cell_veclen);
    u->cell_labels = c.take<char>(int64_t{cell_veclen} * kUCDtextSize, 1);
    u->cell_units = c.take<char>(int64_t{cell_veclen} * kUCDtextSize, 1);
    u->cell_comp1 = c.take<int>(cell_veclen);
    u->cell_comp2 = c.take<int>(cell_veclen);
    if (name_flag & UCD_CELL_LIST3) u->cell_list3 = c.take<int>(ncells);
    if (name_flag & UCD_NODE_NAMES) u->node_names = c.take<UCDname>(nnodes, 8);
    u->node_veclen = node_veclen;
    u->node_min = c.take<float>(node_veclen);
    u->node_max = c.take<float>(node_veclen);
    u->node_labels = c.take<char>(int64_t{node_veclen} * kUCDtextSize, 1);
    u->node_units = c.take<char>(int64_t{node_veclen} * kUCDtextSize, 1);
    u->node_comp1 = c.take<int>(node_veclen);
    u->node_comp2 = c.take<int>(node_veclen);
    // Sits directly behind the lists of the first part, so a write past the end of the last one
    // changes it and UCDstructure_free reports that.
    u->guard1 = c.take<unsigned>(1, 8);
    *u->guard1 = kUCDguard1;
    // Checks the carving against sizes_of: a difference means that one of them has an array or a
    // condition that the other lacks. It is reported without stopping.
    if (c.at != block + p.first)
        ERRprint(2, "new+size=%p but mem=%p\n", static_cast<void*>(block + p.first),
                 static_cast<void*>(c.at));
    // Text areas of no component are none, so that nothing reads or writes into them.
    if (data_veclen == 0) u->data_labels = u->data_units = nullptr;
    if (cell_veclen == 0) u->cell_labels = u->cell_units = nullptr;
    if (node_veclen == 0) u->node_labels = u->node_units = nullptr;
    // Inverted starting ranges: the first value between -1e9 and 1e9 that is compared with them
    // replaces both ends.
    for (int i = 0; i < cell_veclen; ++i) u->cell_min[i] = 1e9f, u->cell_max[i] = -1e9f;
    for (int i = 0; i < node_veclen; ++i) u->node_min[i] = 1e9f, u->node_max[i] = -1e9f;
    // Guarded by the count because the label pointers have just been set to null for zero
    // components.
    if (cell_veclen > 0) u->cell_labels[0] = ';';
    if (node_veclen > 0) u->node_labels[0] = ';';
    u->cell_data =
        cell_veclen != 0 ? c.take<float>(int64_t{ncells} * cell_veclen) : c.take<float>(0);
    u->node_conn_size = node_conn_size;
    u->node_conn = c.take<int>(node_conn_size);
    u->cell_list4 = c.take<int>(ncells);
    u->cell_conn_size = cell_conn_size;
    u->cell_conn = c.take<int>(cell_conn_size);
    u->node_ints = c.take<int>(nnodes);
    u->x = c.take<float>(nnodes);
    u->y = c.take<float>(nnodes);
    u->z = c.take<float>(nnodes);
    // With no node components this is the address of the guard behind it, not null, so users must
    // test node_veclen rather than the pointer.
    u->node_data = c.take<float>(int64_t{nnodes} * node_veclen);
    // Without components the pointer would coincide with node_conn; null marks the array as
    // absent.
    if (cell_veclen == 0) u->cell_data = nullptr;
    u->guard2 = c.take<unsigned>(1, 8);
    *u->guard2 = kUCDguard2;
    u->refcnt = 1;
    u->mesh_id = ZIVnext_id();
    if (debug_enabled())
        std::printf("return from UCDstructure_alloc, result is 0x%p\n\n", static_cast<void*>(u));
    return u;
}

// Gives back one reference and frees the block with the last one. The result is 1 also while other
// references remain; it is 0 for null and for a count that is already used up.
int UCDstructure_free(UCDstructure* u) {
    if (!u) return 0;
    if (debug_enabled())
        std::printf("\n%s: UCDstructure_free (structure=0x%p)\n", ZIVmodule_name(),
                    static_cast<void*>(u));
    // A damaged guard is only reported; the release goes on.
    if (*u->guard1 != kUCDguard1)
        ERRprint(2, "%s: UCDstructure_free: internal error 1\n", ZIVmodule_name());
    if (*u->guard2 != kUCDguard2)
        ERRprint(2, "%s: UCDstructure_free: internal error 2b\n", ZIVmodule_name());
    if (u->refcnt <= 0) {
        ERRprint(2, "\n%s: UCDstructure_free: bad 'refcnt' %d, structure=0x%p\n", ZIVmodule_name(),
                 u->refcnt, static_cast<void*>(u));
        return 0;
    }
    if (--u->refcnt > 0) return 1;
    // Without this flag the slots hold numbers, which must not be passed to free.
    const bool strings = (u->name_flag & UCD_NAMES_ARE_STRINGS) != 0;
    if (strings && u->cell_names)
        for (int i = 0; i < u->ncells; ++i) std::free(u->cell_names[i].text);
    if (strings && u->node_names)
        for (int i = 0; i < u->nnodes; ++i) std::free(u->node_names[i].text);
    // Material names are strings whatever the flag says, so they are freed without asking it.
    if (u->material_names)
        for (int i = 0; i < u->ncells; ++i) std::free(u->material_names[i]);
    // The arrays lie inside the block and go with it, which is why the separately allocated
    // strings had to be freed before.
    std::free(u);
    if (debug_enabled()) std::printf("successful return from UCDstructure_free\n\n");
    return 1;
}

// Shares instead of copying: the same pointer comes back with one more reference, so changes are
// seen by all holders and one more UCDstructure_free is due. A structure whose count is not
// positive is refused.
UCDstructure* UCDstructure_equiv_to_input(UCDstructure* u) {
    if (!u) {
        ERRprint(2, "\n%s: UCDstructure_equiv_to_input: NULL input\n", ZIVmodule_name());
        return nullptr;
    }
    if (u->refcnt <= 0) {
        ERRprint(2, "\n%s: UCDstructure_equiv_to_input: bad 'refcnt' %d\n", ZIVmodule_name(),
                 u->refcnt);
        return nullptr;
    }
    ++u->refcnt;
    return u;
}

namespace {

void trace_counts(const int* c) {
    if (!debug_enabled()) return;
    // The names follow the order of the nine numbers at the head of a record, which the reader and
    // the writer both pass in.
    static const char* const kNames[] = {"data_veclen",    "name_flag",   "ncells",
                                         "node_conn_size", "cell_veclen", "nnodes",
                                         "cell_conn_size", "node_veclen", "util_flag"};
    for (int i = 0; i < 9; ++i)
        std::printf(i == 1 || i == 8 ? "    %s = 0x%x\n" : "    %s = %d\n", kNames[i], c[i]);
}

// The attribute can only stand on a declaration, hence the separate one: it lets the compiler
// check the arguments from the third on against the format.
int ucd_refused(UCDstructure* partial, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Reports a refused record, releases what was read of it and returns 0, so that the reader can
// leave with a single return statement. The text is cut at 299 characters.
int ucd_refused(UCDstructure* partial, const char* format, ...) {
    char text[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // not interpreted.
    ERRverror("UCDstructure_read", ERR_ERROR, "%s", text);
    if (partial) UCDstructure_free(partial);
    return 0;
}

// The text is taken from the stream even when there is no area for it, because the writer emits
// all six texts; skipping one would shift everything behind it. Longer texts are cut to size - 1
// characters and terminated.
void read_text(ZIVread_func f, ZIVunixio* s, char* area, int64_t size, int proto) {
    char* got = nullptr;
    ZIVstring_read(f, s, &got, proto);
    if (area && size > 0) {
        std::strncpy(area, got ? got : "", static_cast<size_t>(size - 1));
        area[size - 1] = '\0';
    }
    std::free(got);
}

// Hands over the address of its own copy of the pointer, so the pointer in the structure cannot
// change. A count of 0 or a missing list reads nothing.
void read_ints(ZIVread_func f, ZIVunixio* s, int* dst, int64_t n, int proto) {
    if (n > 0 && dst) ZIVint_array_read(f, s, &dst, proto, n);
}

void read_floats(ZIVread_func f, ZIVunixio* s, float* dst, int64_t n, int proto) {
    if (n > 0 && dst) ZIVfloat_array_read(f, s, &dst, proto, n);
}

// Stops at the first failed read rather than running through the remaining slots. Strings stored
// here belong to the structure and are freed with it.
void read_names(ZIVread_func f, ZIVunixio* s, UCDname* slots, int n, bool strings, int proto) {
    for (int i = 0; i < n && !(s->failed & 1); ++i) {
        if (strings)
            ZIVstring_read(f, s, &slots[i].text, proto);
        else
            ZIVint_read(f, s, &slots[i].number, proto);
    }
}

}  // namespace

// Reads the nine counts, the key and the name, checks them, allocates, and then fills the arrays
// in place. On success the caller owns one reference; on failure the result is 0, *result stays
// null and the partial structure is released. The field order must match UCDstructure_write.
int UCDstructure_read(ZIVread_func f, ZIVunixio* s, UCDstructure** result, int proto) {
    *result = nullptr;
    // The version of the stream decides only about the mesh id at the end; proto is what the read
    // calls are given.
    const int v = s->proto_version;
    if (debug_enabled())
        std::printf("\n%s: UCDstructure_read (func=0x%p, arg=0x%p, ..., proto_version=%d)\n",
                    ZIVmodule_name(), reinterpret_cast<void*>(f), static_cast<void*>(s), proto);
    int c[9] = {};
    for (int& x : c) ZIVint_read(f, s, &x, proto);
    trace_counts(c);
    int key = 0;
    ZIVint_read(f, s, &key, proto);
    char* name = nullptr;
    ZIVstring_read(f, s, &name, proto);
    // Tested before any count is used, since the reads above do not stop at a failure. The name
    // may have arrived already and is freed.
    if (s->failed & 1) {
        std::free(name);
        return ucd_refused(nullptr, "the UCD record is cut short");
    }
    // A structure in shared memory cannot come through a stream: refused, not the end of the
    // program.
    if (key != 0) {
        std::free(name);
        return ucd_refused(nullptr, "%s: UCDstructure_read: can't get data here from there!",
                           ZIVmodule_name());
    }
    if (debug_enabled()) std::printf("message does not contain reference to shared memory\n");
    const int data_veclen = c[0], name_flag = c[1], ncells = c[2], node_conn_size = c[3],
              cell_veclen = c[4], nnodes = c[5], cell_conn_size = c[6], node_veclen = c[7];
    // What the record must still carry: the cell and node lists, coordinates and data of its
    // counts; and connectivity capacities no larger than the stream. A record that asks for more
    // is damaged and nothing is allocated for it.
    const int64_t left = ZIVunixio_remaining(s);
    bool fits = data_veclen >= 0 && ncells >= 0 && nnodes >= 0 && cell_veclen >= 0 &&
                node_veclen >= 0 && node_conn_size >= 0 && cell_conn_size >= 0;
    // A negative remainder skips the comparison, leaving only the sign tests above and the limits
    // of the allocation.
    if (fits && left >= 0) {
        // This is a lower bound, as names, texts and optional lists are left out. One cell with 8
        // nodes and one value per node needs 4 * (2 + 32 + 2) + 4 * 8 = 176 bytes.
        const int64_t need = 4 * (int64_t{data_veclen} + 2 * int64_t{ncells} + 4 * int64_t{nnodes} +
                                  2 * int64_t{cell_veclen} + 2 * int64_t{node_veclen}) +
                             4 * int64_t{ncells} * cell_veclen + 4 * int64_t{nnodes} * node_veclen;
        // The capacities are compared one by one and not added to need, because the record carries
        // only the connections in use.
        fits = need <= left && int64_t{node_conn_size} * 4 <= left &&
               int64_t{cell_conn_size} * 4 <= left;
    }
    if (!fits) {
        std::free(name);
        return ucd_refused(nullptr,
                           "UCD record of %d cells, %d nodes and connectivity of %d and %d "
                           "refused: more than the stream holds",
                           ncells, nnodes, node_conn_size, cell_conn_size);
    }
    UCDstructure* u = UCDstructure_alloc(name, data_veclen, name_flag, ncells, node_conn_size,
                                         cell_veclen, nnodes, cell_conn_size, node_veclen, c[8]);
    // The structure has its own copy of the name, so this one goes whether or not the allocation
    // succeeded.
    std::free(name);
    if (!u) return ucd_refused(nullptr, "no memory for the UCD structure");
    // The array reader wants the address of a pointer, which a member array cannot supply; ext
    // stands in for both extents.
    float* ext = u->min_extent;
    ZIVfloat_array_read(f, s, &ext, proto, 3);
    ext = u->max_extent;
    ZIVfloat_array_read(f, s, &ext, proto, 3);
    read_floats(f, s, u->data, data_veclen, proto);
    // Labels of data, cells and nodes come first, then the units in the same order, as in the loop
    // of the writer.
    read_text(f, s, u->data_labels, int64_t{data_veclen} * kUCDtextSize, proto);
    read_text(f, s, u->cell_labels, int64_t{cell_veclen} * kUCDtextSize, proto);
    read_text(f, s, u->node_labels, int64_t{node_veclen} * kUCDtextSize, proto);
    read_text(f, s, u->data_units, int64_t{data_veclen} * kUCDtextSize, proto);
    read_text(f, s, u->cell_units, int64_t{cell_veclen} * kUCDtextSize, proto);
    read_text(f, s, u->node_units, int64_t{node_veclen} * kUCDtextSize, proto);
    read_floats(f, s, u->cell_min, cell_veclen, proto);
    read_floats(f, s, u->cell_max, cell_veclen, proto);
    read_floats(f, s, u->node_min, node_veclen, proto);
    read_floats(f, s, u->node_max, node_veclen, proto);
    const bool strings = (name_flag & UCD_NAMES_ARE_STRINGS) != 0;
    if (name_flag & UCD_CELL_NAMES) read_names(f, s, u->cell_names, ncells, strings, proto);
    if (name_flag & UCD_MATERIAL_NAMES)
        for (int i = 0; i < ncells && !(s->failed & 1); ++i)
            ZIVstring_read(f, s, &u->material_names[i], proto);
    if (name_flag & UCD_CELL_LIST1) read_ints(f, s, u->cell_list1, ncells, proto);
    read_ints(f, s, u->cell_list2, ncells, proto);
    if (cell_veclen != 0 && ncells != 0)
        read_floats(f, s, u->cell_data, int64_t{ncells} * cell_veclen, proto);
    ZIVint_read(f, s, &u->node_conn_count, proto);
    // The count in use must fit the capacity allocated from the header; a larger one would make
    // the next read run past node_conn into the list behind it.
    if (u->node_conn_count < 0 || u->node_conn_count > node_conn_size) {
        // Keeps the damaged count for the message, as the field is reset before the structure is
        // released.
        const int n = u->node_conn_count;
        u->node_conn_count = 0;
        return ucd_refused(u, "UCD record with %d node connections in a list of %d", n,
                           node_conn_size);
    }
    read_ints(f, s, u->node_conn, u->node_conn_count, proto);
    read_ints(f, s, u->cell_list4, ncells, proto);
    read_ints(f, s, u->cell_comp1, cell_veclen, proto);
    read_ints(f, s, u->cell_comp2, cell_veclen, proto);
    if (name_flag & UCD_CELL_LIST3) read_ints(f, s, u->cell_list3, ncells, proto);
    if (name_flag & UCD_NODE_NAMES) read_names(f, s, u->node_names, nnodes, strings, proto);
    ZIVint_read(f, s, &u->cell_conn_count, proto);
    if (u->cell_conn_count < 0 || u->cell_conn_count > cell_conn_size) {
        const int n = u->cell_conn_count;
        u->cell_conn_count = 0;
        return ucd_refused(u, "UCD record with %d cell connections in a list of %d", n,
                           cell_conn_size);
    }
    read_ints(f, s, u->cell_conn, u->cell_conn_count, proto);
    read_ints(f, s, u->node_ints, nnodes, proto);
    read_floats(f, s, u->x, nnodes, proto);
    read_floats(f, s, u->y, nnodes, proto);
    read_floats(f, s, u->z, nnodes, proto);
    // Unlike the cell component lists, which are read outside such a test, the two node lists
    // depend on this condition; the writer has the same one.
    if (node_veclen != 0) {
        read_floats(f, s, u->node_data, int64_t{nnodes} * node_veclen, proto);
        read_ints(f, s, u->node_comp1, node_veclen, proto);
        read_ints(f, s, u->node_comp2, node_veclen, proto);
    }
    // Streams before version 22 carry no mesh id; the structure then keeps the new one given at
    // allocation.
    if (v >= 22) ZIVint_read(f, s, &u->mesh_id, proto);
    // Most reads above are not tested one by one; this test refuses the record as a whole and
    // frees the names read so far.
    if (s->failed & 1) return ucd_refused(u, "the UCD record is cut short");
    if (debug_enabled())
        std::printf("return from UCDstructure_read, address is 0x%p\n\n", static_cast<void*>(u));
    *result = u;
    return 1;
}

// Emits the record that UCDstructure_read takes in, field by field in the same order. The result
// is 0 for a null structure, for connection counts outside their lists and for a failed write.
int UCDstructure_write(ZIVwrite_func f, ZIVunixio* s, const UCDstructure* u, int proto) {
    if (!u) return 0;
    const int v = s->proto_version;
    if (debug_enabled()) {
        std::printf(
            "\n%s: UCDstructure_write (func=0x%p, arg=0x%p, structure=0x%p, "
            "proto_version=%d)\n",
            ZIVmodule_name(), reinterpret_cast<void*>(f), static_cast<void*>(s),
            static_cast<const void*>(u), proto);
        std::printf("shared memory is not being used\n");
    }
    // Tested before the first output, so a refused structure leaves nothing in the stream. The
    // reader refuses the same counts.
    if (u->node_conn_count < 0 || u->node_conn_count > u->node_conn_size ||
        u->cell_conn_count < 0 || u->cell_conn_count > u->cell_conn_size) {
        ERRverror("UCDstructure_write", ERR_ERROR,
                  "connectivity in use beyond its list: nothing written");
        return 0;
    }
    const int c[9] = {u->data_veclen,    u->name_flag,   u->ncells,
                      u->node_conn_size, u->cell_veclen, u->nnodes,
                      u->cell_conn_size, u->node_veclen, u->util_flag};
    trace_counts(c);
    for (int x : c) ZIVint_write(f, s, x, proto);
    // This is the key that the reader expects to be 0; any other value makes it refuse the record.
    ZIVint_write(f, s, 0, proto);
    ZIVstring_write(f, s, u->name, proto);
    ZIVfloat_array_write(f, s, u->min_extent, proto, 3);
    ZIVfloat_array_write(f, s, u->max_extent, proto, 3);
    ZIVfloat_array_write(f, s, u->data, proto, u->data_veclen);
    // All six texts are written even for parts without components, whose pointers are null; the
    // reader takes six in any case.
    for (const char* t : {u->data_labels, u->cell_labels, u->node_labels, u->data_units,
                          u->cell_units, u->node_units})
        ZIVstring_write(f, s, t, proto);
    ZIVfloat_array_write(f, s, u->cell_min, proto, u->cell_veclen);
    ZIVfloat_array_write(f, s, u->cell_max, proto, u->cell_veclen);
    ZIVfloat_array_write(f, s, u->node_min, proto, u->node_veclen);
    ZIVfloat_array_write(f, s, u->node_max, proto, u->node_veclen);
    const bool strings = (u->name_flag & UCD_NAMES_ARE_STRINGS) != 0;
    // Counterpart of read_names: the flag, not the slot, tells whether a name is a string or a
    // number, and it travels in the header.
    auto names = [&](const UCDname* slots, int n) {
        for (int i = 0; i < n; ++i) {
            if (strings)
                ZIVstring_write(f, s, slots[i].text, proto);
            else
                ZIVint_write(f, s, slots[i].number, proto);
        }
    };
    if (u->name_flag & UCD_CELL_NAMES) names(u->cell_names, u->ncells);
    if (u->name_flag & UCD_MATERIAL_NAMES)
        for (int i = 0; i < u->ncells; ++i) ZIVstring_write(f, s, u->material_names[i], proto);
    if (u->name_flag & UCD_CELL_LIST1) ZIVint_array_write(f, s, u->cell_list1, proto, u->ncells);
    ZIVint_array_write(f, s, u->cell_list2, proto, u->ncells);
    if (u->cell_veclen != 0 && u->ncells != 0)
        ZIVfloat_array_write(f, s, u->cell_data, proto, int64_t{u->ncells} * u->cell_veclen);
    // Only the connections in use are written, while the header gives the capacity: with 8 used of
    // 100, the reader allocates 100 and reads 8.
    ZIVint_write(f, s, u->node_conn_count, proto);
    ZIVint_array_write(f, s, u->node_conn, proto, u->node_conn_count);
    ZIVint_array_write(f, s, u->cell_list4, proto, u->ncells);
    ZIVint_array_write(f, s, u->cell_comp1, proto, u->cell_veclen);
    ZIVint_array_write(f, s, u->cell_comp2, proto, u->cell_veclen);
    if (u->name_flag & UCD_CELL_LIST3) ZIVint_array_write(f, s, u->cell_list3, proto, u->ncells);
    if (u->name_flag & UCD_NODE_NAMES) names(u->node_names, u->nnodes);
    ZIVint_write(f, s, u->cell_conn_count, proto);
    ZIVint_array_write(f, s, u->cell_conn, proto, u->cell_conn_count);
    ZIVint_array_write(f, s, u->node_ints, proto, u->nnodes);
    ZIVfloat_array_write(f, s, u->x, proto, u->nnodes);
    ZIVfloat_array_write(f, s, u->y, proto, u->nnodes);
    ZIVfloat_array_write(f, s, u->z, proto, u->nnodes);
    if (u->node_veclen != 0) {
        ZIVfloat_array_write(f, s, u->node_data, proto, int64_t{u->nnodes} * u->node_veclen);
        ZIVint_array_write(f, s, u->node_comp1, proto, u->node_veclen);
        ZIVint_array_write(f, s, u->node_comp2, proto, u->node_veclen);
    }
    // Must keep the same version bound as the reader, or the two would disagree about where the
    // record ends.
    if (v >= 22) ZIVint_write(f, s, u->mesh_id, proto);
    if (debug_enabled()) std::printf("return from ZIVstructure_write\n\n");
    // A failure does not stop the writes above; it shows only here, when part of the record may
    // already be out.
    return (s->failed & 2) ? 0 : 1;
}
