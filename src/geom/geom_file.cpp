/*
 * Reads and writes geometry objects as binary records: a magic number, a header, value entries,
 * two names, then the lists of the object's type. Reading goes through read_record, where a
 * RecordIn carries the layout, the flags and the first damage found; list sizes are checked
 * against what the stream has left, and a bad record destroys its half-built object. Writing goes
 * through write_record, which checks an object's lists before its first byte goes out. The public
 * functions put this on an open stream, a descriptor or a named file and turn the outcome into
 * reports. Reader and writer must agree on the order of the fields.
 */
#include "src/geom/geom_file.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/geom/geom_util.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace {

// ---- reading ----

// One record being read: the stream, its layout, and the first damage found.
struct RecordIn {
    ZIVunixio* s;
    bool wide;           // 64-bit counts ("GM64")
    uint32_t drop;       // lists read and discarded
    uint32_t data;       // the data flags of the header
    std::string damage;  // empty while the record is sound
};

void damaged(RecordIn& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Keeps the first message and ignores later ones, because reading can go on for a while after
// damage and what follows may be a mere consequence of it. The text is cut at 299 characters. The
// attribute on the declaration lets the compiler check each call's arguments against its format.
void damaged(RecordIn& r, const char* format, ...) {
    if (!r.damage.empty()) return;
    char text[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    r.damage = text;
}

// Many reads are not checked one by one; a failed one leaves its mark in the lowest bit of the
// stream's failed word, and this test after a group of reads catches it together with any damage
// noted.
bool sound(const RecordIn& r) {
    return r.damage.empty() && !(r.s->failed & 1);
}

// A count as the layout has it: 64-bit in "GM64" records, else 32-bit widened with its sign.
int64_t read_raw_count(RecordIn& r) {
    int64_t v = 0;
    if (r.wide) {
        ZIVint64_read(nullptr, r.s, &v, 0);
    } else {
        int n = 0;
        ZIVint_read(nullptr, r.s, &n, 0);
        v = n;
    }
    return v;
}

// The value is returned even when it is negative, so the caller has to ask sound before using it.
// Testing sound first keeps a count from a failed read from being called negative.
int64_t read_count(RecordIn& r, const char* what) {
    const int64_t v = read_raw_count(r);
    if (sound(r) && v < 0) damaged(r, "negative %s %" PRId64, what, v);
    return v;
}

// count * per, or a damage note when that overflows or is more than the stream still holds
// (each value takes at least `wire` bytes on the stream).
int64_t checked_product(RecordIn& r, int64_t count, int64_t per, int64_t wire, const char* what) {
    if (!sound(r)) return -1;
    // Dividing instead of multiplying keeps the test itself from overflowing. The limit of an
    // eighth of INT64_MAX leaves room to turn the result into bytes of 8-byte words afterwards.
    if (count < 0 || per < 0 || (per > 0 && count > INT64_MAX / 8 / per)) {
        damaged(r, "%s %" PRId64 " out of range", what, count);
        return -1;
    }
    const int64_t n = count * per;
    const int64_t left = ZIVunixio_remaining(r.s);
    // A negative left means that the length is unknown, as on a pipe, and passes. Otherwise 1000
    // floats of 4 bytes with 3999 bytes left are refused, as 3999 / 4 is 999.
    if (left >= 0 && n > left / wire) {
        damaged(r, "%s %" PRId64 " is more than the file holds", what, count);
        return -1;
    }
    return n;
}

bool wanted(const RecordIn& r, uint32_t flag) {
    return (r.data & flag) != 0;
}

// Reads count floats when the flag is in the header (flag 0: always); null when absent, dropped
// or when the record is damaged (noted).
float* floats(RecordIn& r, uint32_t flag, int64_t count) {
    // Null alone does not tell a missing list from a failed read, so callers test sound after a
    // group of lists. An array that is returned belongs to the caller, who releases it with
    // std::free.
    if (flag && !wanted(r, flag)) return nullptr;
    if (checked_product(r, count, 1, 4, "float count") < 0) return nullptr;
    float* p = nullptr;
    if (!ZIVfloat_array_read(nullptr, r.s, &p, 0, count)) return nullptr;
    // A dropped list is read before it is freed, because the stream has to be moved past it to
    // reach the next list.
    if (flag & r.drop) {
        std::free(p);
        return nullptr;
    }
    return p;
}

int32_t* ints(RecordIn& r, uint32_t flag, int64_t count) {
    if (flag && !wanted(r, flag)) return nullptr;
    if (checked_product(r, count, 1, 4, "integer count") < 0) return nullptr;
    int* p = nullptr;
    if (!ZIVint_array_read(nullptr, r.s, &p, 0, count)) return nullptr;
    if (flag & r.drop) {
        std::free(p);
        return nullptr;
    }
    return reinterpret_cast<int32_t*>(p);
}

// The lists of one vertex run (a mesh, a polyhedron, a strip), in the order of the file.
struct VertexRun {
    // The run owns whatever is still in its members, so an early return from a reader frees the
    // lists already read. Members whose flag is absent stay null.
    float* verts = nullptr;
    float* normals = nullptr;
    float* colors = nullptr;
    float* uvs = nullptr;
    float* uvws = nullptr;
    int32_t* vdata = nullptr;
    int32_t* pdata = nullptr;
    float* vtrans = nullptr;
    ~VertexRun() {
        for (void* p :
             {static_cast<void*>(verts), static_cast<void*>(normals), static_cast<void*>(colors),
              static_cast<void*>(uvs), static_cast<void*>(uvws), static_cast<void*>(vdata),
              static_cast<void*>(pdata), static_cast<void*>(vtrans)})
            std::free(p);
    }
    // Hands a list over and clears the member, without which the destructor would free memory that
    // now belongs to the object.
    template <typename T>
    static T* take(T*& p) {
        T* q = p;
        p = nullptr;
        return q;
    }
};

// Vertices, normals, colours, u-v, u-v-w, vertex data, primitive data (nprims), transparency.
bool read_run(RecordIn& r, VertexRun& run, int64_t k, int64_t nprims) {
    // This order is the layout of the file and must match write_run. The reads need no checks in
    // between: once one has failed, checked_product refuses the rest, and the single test at the
    // end tells. The callers have checked k with run_fits, so 3 * k cannot overflow.
    run.verts = floats(r, 0, 3 * k);
    run.normals = floats(r, GEOM_NORMALS, 3 * k);
    run.colors = floats(r, GEOM_COLORS, 3 * k);
    run.uvs = floats(r, GEOM_UVS, 2 * k);
    run.uvws = floats(r, GEOM_UVWS, 3 * k);
    run.vdata = ints(r, GEOM_VERTEX_DATA, k);
    run.pdata = ints(r, GEOM_PRIM_DATA, nprims);
    run.vtrans = floats(r, GEOM_VERTEX_TRANS, k);
    return sound(r);
}

// The vertex count of a run after its count was read: 3 floats a vertex must fit in the stream.
bool run_fits(RecordIn& r, int64_t k, const char* what) {
    return checked_product(r, k, 12, 1, what) >= 0;
}

// Moves each list that is present from the run to the object. Normals go in together with the
// vertices and may be null.
void add_run_to_object(GEOMobj* obj, VertexRun& run, int64_t k, int64_t nprims) {
    GEOMadd_vertices_with_data(obj, VertexRun::take(run.verts), VertexRun::take(run.normals),
                               nullptr, k, 1);
    if (run.colors) GEOMadd_colors(obj, VertexRun::take(run.colors), k, GEOMappend_verts, 1);
    if (run.uvs) GEOMadd_uvs(obj, VertexRun::take(run.uvs), k, 1);
    // The u-v-w list goes in after the u-v list, since write_run expects the two behind each other
    // in the same storage in that order.
    if (run.uvws) GEOMadd_uvws(obj, VertexRun::take(run.uvws), k, 1);
    if (run.vdata) GEOMadd_vertex_data(obj, VertexRun::take(run.vdata), k, 1);
    if (run.pdata) GEOMadd_prim_data(obj, VertexRun::take(run.pdata), nprims, 1);
    if (run.vtrans) GEOMadd_vertex_trans(obj, VertexRun::take(run.vtrans), k, 1);
}

bool read_mesh(RecordIn& r, GEOMobj* obj) {
    const int64_t m = read_count(r, "mesh dimension");
    const int64_t n = read_count(r, "mesh dimension");
    if (!sound(r)) return false;
    // A mesh with a zero dimension ends after its two numbers, as write_body writes it, and is a
    // valid object.
    if (m == 0 || n == 0) return true;
    // n is above zero here, so the division is allowed, and it shows whether m * n would overflow
    // before the product is formed.
    if (m > INT64_MAX / n) {
        damaged(r, "mesh of %" PRId64 " x %" PRId64 " vertices", m, n);
        return false;
    }
    const int64_t v = m * n;
    if (!run_fits(r, v, "mesh vertex count")) return false;
    obj->mesh.m = m;
    obj->mesh.n = n;
    VertexRun run;
    // One primitive per cell between the vertices: 4 x 3 vertices have 3 * 2 = 6 cells, and a
    // dimension of 1 gives none.
    const int64_t cells = (m - 1) * (n - 1);
    if (!read_run(r, run, v, cells)) return false;
    add_run_to_object(obj, run, v, cells);
    return true;
}

// The polygon list must be what its counts say: npolys polygons of nindices references in all,
// each a count and that many vertex numbers from 1 to nverts, then one 0.
bool polygon_list_sound(RecordIn& r, const int64_t* w, int64_t len, int64_t npolys,
                        int64_t nindices, int64_t nverts) {
    // Two triangles on four vertices are the words 3 1 2 3 3 1 3 4 0: len is 2 + 6 + 1 = 9, and
    // the walk stops on the 0 at index 8 with 2 polygons and 6 references.
    int64_t at = 0, polys = 0, refs = 0;
    while (at < len && w[at] != 0) {
        const int64_t c = w[at];
        // A polygon must leave room for its c numbers and the closing 0, hence the 2 taken off: at
        // index 4 of 9 words a count of 3 is the largest allowed. A negative count would move the
        // walk backwards.
        if (c < 0 || c > len - at - 2) {
            damaged(r, "polygon %" PRId64 " has a vertex count of %" PRId64, polys + 1, c);
            return false;
        }
        for (int64_t i = 1; i <= c; ++i) {
            if (w[at + i] < 1 || w[at + i] > nverts) {
                damaged(r, "polygon %" PRId64 " refers to vertex %" PRId64 " of %" PRId64,
                        polys + 1, w[at + i], nverts);
                return false;
            }
        }
        at += c + 1;
        ++polys;
        refs += c;
    }
    // Catches a 0 that comes too early, a list that does not end in its 0, and counts that do not
    // add up.
    if (at != len - 1 || polys != npolys || refs != nindices) {
        damaged(r,
                "polygon list disagrees with its counts (%" PRId64 " polygons, %" PRId64
                " vertex numbers)",
                npolys, nindices);
        return false;
    }
    return true;
}

bool read_polyh(RecordIn& r, GEOMobj* obj) {
    const int64_t npolys = read_count(r, "polygon count");
    const int64_t nindices = read_count(r, "vertex number count");
    const int64_t nverts = read_count(r, "vertex count");
    if (!sound(r)) return false;
    // Both counts are known not to be negative here, so taking nindices from the limit cannot
    // overflow, and the sum formed below stays in range.
    if (npolys > INT64_MAX / 4 - nindices) {
        damaged(r, "polygon list of %" PRId64 " + %" PRId64 " words", npolys, nindices);
        return false;
    }
    const int64_t len = npolys + nindices + 1;
    // A word takes 8 bytes in the wide layout and 4 in the other. The check also caps len at an
    // eighth of INT64_MAX, so the len * 8 bytes allocated below cannot overflow.
    if (checked_product(r, len, 1, r.wide ? 8 : 4, "polygon list length") < 0) return false;
    int64_t* words = nullptr;
    if (r.wide) {
        if (!ZIVint64_array_read(nullptr, r.s, &words, 0, len)) return false;
    } else {
        int* narrow = nullptr;
        if (!ZIVint_array_read(nullptr, r.s, &narrow, 0, len)) return false;
        words = static_cast<int64_t*>(GEOM_MALLOC(len * 8, "can't alloc plist"));
        for (int64_t i = 0; i < len; ++i) words[i] = narrow[i];
        std::free(narrow);
    }
    if (!polygon_list_sound(r, words, len, npolys, nindices, nverts)) {
        std::free(words);
        return false;
    }
    // From here on the object holds words, so the failure paths below do not free it;
    // read_record_body destroys the object as a whole.
    GEOMinit_polygons64(obj, words, len, 1);
    // Without vertices the check above can have passed nothing but the lone closing 0, because any
    // reference would be out of range.
    if (nverts == 0) return true;
    if (!run_fits(r, nverts, "polyhedron vertex count")) return false;
    VertexRun run;
    if (!read_run(r, run, nverts, npolys)) return false;
    add_run_to_object(obj, run, nverts, npolys);
    return true;
}

bool read_polytri(RecordIn& r, GEOMobj* obj) {
    const int64_t nstrips = read_count(r, "strip count");
    const int64_t nlines = read_count(r, "polyline count");
    // Read raw because it serves as a switch: any value but 0 announces a count and a block of
    // disjoint lines after the polylines. write_body puts 1 here.
    const int64_t dls = read_raw_count(r);
    // Every strip and polyline has at least its count on the stream.
    if (checked_product(r, nstrips, 1, 4, "strip count") < 0 ||
        checked_product(r, nlines, 1, 4, "polyline count") < 0)
        return false;
    for (int64_t i = 0; i < nstrips; ++i) {
        // Read raw as well, so that a zero or negative count is skipped and not taken as damage.
        const int64_t count = read_raw_count(r);
        if (!sound(r)) return false;
        if (count <= 0) continue;  // an empty strip carries nothing
        if (!run_fits(r, count, "strip vertex count")) return false;
        VertexRun run;
        // A strip of count vertices has count - 2 triangles: 5 vertices give 3, one or two give
        // none.
        const int64_t tris = count > 2 ? count - 2 : 0;
        if (!read_run(r, run, count, tris)) return false;
        GEOMadd_polytriangle(obj, VertexRun::take(run.verts), VertexRun::take(run.normals),
                             VertexRun::take(run.colors), count, 1);
        // The strip was just added at the end, and its remaining lists are attached by this index.
        // Strips skipped as empty are not added, so i would be the wrong number once one has been
        // skipped.
        const int64_t at = obj->polytri.npts - 1;
        if (run.uvs) GEOMadd_polytriangle_uvs(obj, VertexRun::take(run.uvs), at, count, 1);
        if (run.uvws) GEOMadd_polytriangle_uvws(obj, VertexRun::take(run.uvws), at, count, 1);
        if (run.vdata)
            GEOMadd_polytriangle_vertex_data(obj, VertexRun::take(run.vdata), at, count, 1);
        if (run.pdata) GEOMadd_polytriangle_prim_data(obj, VertexRun::take(run.pdata), at, tris, 1);
        if (run.vtrans)
            GEOMadd_polytriangle_vertex_trans(obj, VertexRun::take(run.vtrans), at, count, 1);
    }
    for (int64_t i = 0; i < nlines; ++i) {
        const int64_t count = read_raw_count(r);
        if (!sound(r)) return false;
        if (count <= 0) continue;
        if (!run_fits(r, count, "polyline vertex count")) return false;
        // Polylines have no normals, texture coordinates or transparency in the file, so read_run
        // does not fit here even if the header has those flags. Primitive data is one value per
        // segment, count - 1.
        VertexRun run;
        run.verts = floats(r, 0, 3 * count);
        run.colors = floats(r, GEOM_COLORS, 3 * count);
        run.vdata = ints(r, GEOM_VERTEX_DATA, count);
        run.pdata = ints(r, GEOM_PRIM_DATA, count - 1);
        if (!sound(r)) return false;
        GEOMadd_polyline(obj, VertexRun::take(run.verts), VertexRun::take(run.colors), count, 1);
        const int64_t at = obj->polytri.npls - 1;
        if (run.vdata) GEOMadd_polyline_vertex_data(obj, VertexRun::take(run.vdata), at, count, 1);
        if (run.pdata)
            GEOMadd_polyline_prim_data(obj, VertexRun::take(run.pdata), at, count - 1, 1);
    }
    if (dls != 0) {
        const int64_t count = read_raw_count(r);
        if (!sound(r)) return false;
        if (count > 0) {
            if (!run_fits(r, count, "disjoint line vertex count")) return false;
            VertexRun run;
            run.verts = floats(r, 0, 3 * count);
            run.colors = floats(r, GEOM_COLORS, 3 * count);
            run.vdata = ints(r, GEOM_VERTEX_DATA, count);
            // Two vertices make a segment, so 5 vertices have 2 values and the odd last one has
            // none.
            run.pdata = ints(r, GEOM_PRIM_DATA, count / 2);
            if (!sound(r)) return false;
            GEOMadd_disjoint_line(obj, VertexRun::take(run.verts), VertexRun::take(run.colors),
                                  count, 1);
            if (run.vdata) GEOMadd_disjoint_vertex_data(obj, VertexRun::take(run.vdata), count, 1);
            if (run.pdata)
                GEOMadd_disjoint_prim_data(obj, VertexRun::take(run.pdata), count / 2, 1);
        }
    }
    return sound(r);
}

bool read_sphere(RecordIn& r, GEOMobj* obj) {
    const int64_t k = read_count(r, "sphere count");
    if (!sound(r)) return false;
    if (k == 0) return true;
    if (!run_fits(r, k, "sphere count")) return false;
    VertexRun run;
    run.verts = floats(r, 0, 3 * k);
    // The radii lie between centres and normals, and the header bit says when they are left out;
    // reading them wrongly would shift every later list. They are outside the VertexRun and have
    // to be freed by hand if a read fails.
    float* radii = (r.data & GEOM_NO_RADII) ? nullptr : floats(r, 0, k);
    run.normals = floats(r, GEOM_NORMALS, 3 * k);
    run.colors = floats(r, GEOM_COLORS, 3 * k);
    run.vdata = ints(r, GEOM_VERTEX_DATA, k);
    run.vtrans = floats(r, GEOM_VERTEX_TRANS, k);
    if (!sound(r)) {
        std::free(radii);
        return false;
    }
    GEOMadd_vertices_with_data(obj, VertexRun::take(run.verts), VertexRun::take(run.normals),
                               nullptr, k, 1);
    if (run.colors) GEOMadd_colors(obj, VertexRun::take(run.colors), k, GEOMappend_verts, 1);
    if (radii) GEOMadd_radii(obj, radii, k, 1);
    if (run.vdata) GEOMadd_vertex_data(obj, VertexRun::take(run.vdata), k, 1);
    if (run.vtrans) GEOMadd_vertex_trans(obj, VertexRun::take(run.vtrans), k, 1);
    return true;
}

bool read_label(RecordIn& r, GEOMobj* obj) {
    const int64_t k = read_count(r, "label count");
    // The flags word follows the count even when that is 0, so it is read before the early return;
    // otherwise the next record would start 4 bytes off.
    int flags = 0;
    ZIVint_read(nullptr, r.s, &flags, 0);
    if (!sound(r)) return false;
    if (k == 0) return true;  // the object keeps its own default flags word
    // Every label has at least its length, its text's NUL and 7 floats on the stream.
    if (checked_product(r, k, 1, 4 + 1 + 28, "label count") < 0) return false;
    // The list of texts grows as labels arrive, so that a count the stream cannot back (on a
    // pipe, whose length is not known) costs no large allocation.
    int64_t cap = k < 1024 ? k : 1024;
    char** texts =
        static_cast<char**>(GEOM_CALLOC(cap, sizeof(char*), "can't allocate list for labels"));
    // Takes the number of texts read so far, since entries beyond it may not be initialised after
    // the list has grown. It sees texts by reference and so frees the block that the last growth
    // returned.
    auto drop_texts = [&](int64_t upto) {
        for (int64_t i = 0; i < upto; ++i) std::free(texts[i]);
        std::free(texts);
    };
    for (int64_t i = 0; i < k; ++i) {
        if (i == cap) {
            cap = cap * 2 < k ? cap * 2 : k;
            texts = static_cast<char**>(GEOM_REALLOC(texts, cap * int64_t(sizeof(char*)),
                                                     "can't allocate list for labels"));
        }
        int len = 0;
        ZIVint_read(nullptr, r.s, &len, 0);
        // The length counts the closing NUL, so even an empty text has 1. That also keeps the
        // index len - 1 used below valid.
        if (sound(r) && (len < 1 || checked_product(r, len, 1, 1, "label length") < 0))
            damaged(r, "label %" PRId64 " has a length of %d", i + 1, len);
        if (!sound(r)) {
            drop_texts(i);
            return false;
        }
        if (!ZIVbytes_read_new(r.s, &texts[i], len, 0)) {
            drop_texts(i);
            return false;
        }
        texts[i][len - 1] = '\0';  // a text without its NUL ends at its length
    }
    VertexRun run;
    run.verts = floats(r, 0, 3 * k);
    float* offsets = floats(r, 0, 3 * k);
    float* heights = floats(r, 0, k);
    run.colors = floats(r, GEOM_COLORS, 3 * k);
    // The per-label flags borrow the vdata member of the run, so they are freed with the other
    // lists when a read fails.
    run.vdata = ints(r, GEOM_LABEL_FLAGS, k);
    if (!sound(r)) {
        drop_texts(k);
        std::free(offsets);
        std::free(heights);
        return false;
    }
    // All the lists pass to the object with this call, including offsets and heights, which the
    // run does not own.
    GEOMadd_label_set(obj, texts, VertexRun::take(run.verts), offsets, heights,
                      VertexRun::take(run.colors), VertexRun::take(run.vdata), k, 1);
    obj->label.flags = flags;
    return true;
}

// object means a whole record was read; end means the stream stopped cleanly before a new record;
// bad means damage or a cut-off record, with the reason in the caller's string.
enum class ReadEnd { object, end, bad };

// Reads the value entries into one block: each entry must lie inside hdrsize bytes.
bool read_values(RecordIn& r, GEOMobj* obj, int32_t hdrsize, int32_t nvals, int64_t* used) {
    *used = 0;
    if (nvals <= 0) return true;
    if (checked_product(r, nvals, 12, 1, "value entry count") < 0) return false;
    // Each entry has at least 12 bytes, so 30 bytes of header hold 2 entries at most.
    if (nvals > int64_t{hdrsize} / 12) {
        damaged(r, "%d value entries do not fit in %d bytes", nvals, hdrsize);
        return false;
    }
    // The entries are gathered as they arrive and then kept in a block of the bytes they take
    // (at least 8), never of a size the stream has not shown.
    std::vector<unsigned char> got;
    int64_t at = 0;
    for (int32_t i = 0; i < nvals; ++i) {
        GEOMval e{};
        ZIVint_read(nullptr, r.s, &e.key, 0);
        ZIVint_read(nullptr, r.s, &e.size, 0);
        ZIVint_read(nullptr, r.s, &e.value, 0);
        // at is the number of bytes taken by earlier entries. The sum is formed in 64 bits, so a
        // size near INT32_MAX is compared correctly.
        if (sound(r) && (e.size < 0 || at + 12 + int64_t{e.size} > hdrsize))
            damaged(r, "value entry %d runs past its %d bytes", i + 1, hdrsize);
        if (!sound(r)) return false;
        // An entry is kept as the 12 bytes of its head followed by its extra bytes, with no
        // padding: sizes 0 and 5 take 12 + 17 = 29 bytes in all, the value returned through used.
        const auto* head = reinterpret_cast<const unsigned char*>(&e);
        got.insert(got.end(), head, head + 12);
        if (e.size > 0) {
            char* extra = nullptr;
            if (!ZIVbytes_read_new(r.s, &extra, e.size, 0)) return false;
            got.insert(got.end(), extra, extra + e.size);
            std::free(extra);
        }
        at += 12 + e.size;
    }
    auto* block =
        static_cast<unsigned char*>(GEOM_MALLOC(at > 8 ? at : 8, "malloc fails on GEOMval array"));
    std::memcpy(block, got.data(), static_cast<size_t>(at));
    // The object holds the block from here, so it goes with the object if a later part of the
    // record fails.
    obj->vals = block;
    obj->nvals = nvals;
    *used = at;
    return true;
}

ReadEnd read_record_body(ZIVunixio* s, uint32_t drop, int proto, GEOMobj** out, std::string* why);

// The record's own message says what went wrong and where, in place of the primitives' own.
ReadEnd read_record(ZIVunixio* s, uint32_t drop, int proto, GEOMobj** out, std::string* why) {
    const int quiet = s->quiet;
    s->quiet = 1;
    const ReadEnd end = read_record_body(s, drop, proto, out, why);
    s->quiet = quiet;
    return end;
}

// Goes through the record once: magic number, header, value entries, names, then the lists of the
// type. Up to the creation of the object a problem returns at once; after it, problems only clear
// ok, so that one place at the end destroys the half-filled object. out is set for a whole record
// alone, and why for a bad one alone.
ReadEnd read_record_body(ZIVunixio* s, uint32_t drop, int proto, GEOMobj** out, std::string* why) {
    *out = nullptr;
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf("   GEOMunserialize_obj (func=0x%p, arg=0x%p, flags=%d, proto_version=%d)\n",
                    reinterpret_cast<void*>(&ZIVunixio_read), static_cast<void*>(s),
                    static_cast<int>(drop), proto);
    // The layout is not known until the magic number has been seen, so a fixed version is in force
    // for that read, and the record's own is set once it is recognised.
    ZIVunixio_set_proto_version(s, 7);
    // Lets a failed first read be told apart: no byte taken is the normal end of a row of records,
    // while a few bytes taken mean a cut-off record.
    const int64_t before = s->consumed;
    int magic = 0;
    const int first = ZIVint_read(nullptr, s, &magic, 0);
    if (trace) std::printf("      first read status = %d\n", first);
    if (!first) {
        if (trace) std::printf("      return from GEOMunserialize_obj with result of NULL\n");
        if (s->consumed == before) return ReadEnd::end;
        *why = "the file ends inside a record's magic number";
        return ReadEnd::bad;
    }
    // The two newer magic numbers are accepted in either byte order, the old one just as it is
    // read.
    const int32_t swapped = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(magic)));
    RecordIn r{s, magic == GEOM_MAGIC_NEW64 || swapped == GEOM_MAGIC_NEW64, drop, 0, {}};
    bool old = false;
    int version;
    if (magic == GEOM_MAGIC_OLD) {
        old = true;
        // The old layout caps the version at 7 and the newer ones raise it to at least 10, so a
        // call with 10 reads old records as 7.
        version = proto < 7 ? proto : 7;
    } else if (magic == GEOM_MAGIC_NEW || swapped == GEOM_MAGIC_NEW || r.wide) {
        version = proto > 10 ? proto : 10;
    } else {
        char text[80];
        std::snprintf(text, sizeof text, "GEOMunserialize_obj: wrong magic number: %x",
                      static_cast<unsigned>(magic));
        *why = text;
        return ReadEnd::bad;
    }
    if (trace)
        std::printf(old ? "      using old (v2) format, proto_version = %d\n"
                        : "      using new (v3) format, proto_version = %d\n",
                    version);
    ZIVunixio_set_proto_version(s, version);
    int hdrsize = 0, data = 0, type = 0, has_extent = 0, nvals = 0;
    float extent[6] = {};
    float* ext = extent;
    int64_t bytecount = 0;
    // These reads go in the order in which write_head writes. None is checked alone; the test
    // after the trace covers the whole header.
    ZIVint_read(nullptr, s, &hdrsize, 0);
    ZIVint_read(nullptr, s, &data, 0);
    ZIVint_read(nullptr, s, &type, 0);
    ZIVfloat_array_read(nullptr, s, &ext, 0, 6);
    ZIVint_read(nullptr, s, &has_extent, 0);
    // The byte count is read to get past it and is shown in the trace; no size below depends on
    // it.
    if (r.wide) {
        ZIVint64_read(nullptr, s, &bytecount, 0);
    } else {
        int b = 0;
        ZIVint_read(nullptr, s, &b, 0);
        bytecount = b;
    }
    ZIVint_read(nullptr, s, &nvals, 0);
    if (trace) {
        std::printf("      head.magic = 0x%x\n", static_cast<unsigned>(magic));
        std::printf("      head.hdrsize = %d\n", hdrsize);
        std::printf("      head.data = %d\n", data);
        std::printf("      head.type = %d\n", type);
        std::printf("      head.has_extent = %d\n", has_extent);
        std::printf("      head.bytecount = %" PRId64 "\n", bytecount);
        std::printf("      head.nvals = %d\n", nvals);
    }
    if (!sound(r)) {
        *why = "the file ends inside a record's header";
        return ReadEnd::bad;
    }
    // This range makes the type usable as an index into kReaders and lets the switch below treat
    // its default as a label.
    if (type < GEOM_MESH || type > GEOM_LABEL) {
        char text[80];
        std::snprintf(text, sizeof text, "GEOMread_obj: unable to read object type %d", type);
        *why = text;
        return ReadEnd::bad;
    }
    if (hdrsize < 0 || nvals < 0) {
        damaged(r, "header sizes %d and %d", hdrsize, nvals);
        *why = r.damage;
        return ReadEnd::bad;
    }
    GEOMobj* obj = GEOMcreate_obj(type, has_extent ? extent : nullptr);
    // Lists are read by the header's flags, dropped ones included, because they are still in the
    // stream; the object gets the flags without the dropped ones.
    r.data = static_cast<uint32_t>(data);
    int64_t used = 0;
    bool ok = read_values(r, obj, hdrsize, nvals, &used);
    // Lists dropped by the mask are read and discarded, so they never enter the object.
    obj->data =
        r.data & ~(drop & (GEOM_NORMALS | GEOM_COLORS | GEOM_UVS | GEOM_UVWS | GEOM_LABEL_FLAGS |
                           GEOM_PRIM_DATA | GEOM_VERTEX_DATA | GEOM_VERTEX_TRANS));
    // The newer layouts store the names as two strings after the value entries. In the old one
    // they fill the rest of hdrsize, so an hdrsize equal to used means no names at all.
    if (ok && !old) {
        char* group = nullptr;
        char* name = nullptr;
        ZIVstring_read(nullptr, s, &group, 0);
        ZIVstring_read(nullptr, s, &name, 0);
        ok = sound(r);
        if (!ok) damaged(r, "group or object name damaged or cut short");
        // A name that is kept passes to the object as it is; an empty one, or any after a failure,
        // is freed here.
        if (ok && group && *group)
            obj->groupname = group;
        else
            std::free(group);
        if (ok && name && *name)
            obj->name = name;
        else
            std::free(name);
    } else if (ok && hdrsize != used) {
        // For example, an hdrsize of 21 with 12 bytes of entries leaves 9 for the names "abc" and
        // "cube" with their NULs.
        const int64_t len = hdrsize - used;
        char* block = nullptr;
        if (len <= 0 || checked_product(r, len, 1, 1, "name block") < 0) {
            damaged(r, "name block of %" PRId64 " bytes", len);
            ok = false;
        } else if (!ZIVbytes_read_new(s, &block, len, 0)) {
            ok = false;
        } else {
            const char* end = block + len;
            const char* first_nul = static_cast<const char*>(std::memchr(block, 0, len));
            const char* second = first_nul ? first_nul + 1 : nullptr;
            // Both terminators must lie inside the block, or the copies below would run on past
            // its end.
            if (!first_nul || second >= end || !std::memchr(second, 0, end - second)) {
                damaged(r, "names without their terminators");
                ok = false;
            } else {
                obj->groupname = GEOMstrdup(block, "malloc fails allocating group name");
                if (*second) obj->name = GEOMstrdup(second, "malloc fails allocating object name");
            }
        }
        std::free(block);
    }
    if (trace && old) {
        if (obj->groupname) std::printf("      groupname = %s\n", obj->groupname);
        if (obj->name) std::printf("      name = %s\n", obj->name);
    }
    if (ok) {
        // Names for the trace, indexed by type, so their order must follow the type numbers.
        static const char* const kReaders[] = {"",
                                               "GEOM_read_mesh",
                                               "GEOM_read_polyh",
                                               "GEOM_read_polytri",
                                               "GEOM_read_sphere",
                                               "GEOM_read_label"};
        if (trace)
            std::printf("      %s (func=0x%p, obj=0x%p, arg=0x%p, flags=0x%x, proto_version=%d)\n",
                        kReaders[type], reinterpret_cast<void*>(&ZIVunixio_read),
                        static_cast<void*>(obj), static_cast<void*>(s), static_cast<unsigned>(drop),
                        version);
        switch (type) {
            case GEOM_MESH:
                ok = read_mesh(r, obj);
                break;
            case GEOM_POLYHEDRON:
                ok = read_polyh(r, obj);
                break;
            case GEOM_POLYTRI:
                ok = read_polytri(r, obj);
                break;
            case GEOM_SPHERE:
                ok = read_sphere(r, obj);
                break;
            default:
                ok = read_label(r, obj);
                break;
        }
        ok = ok && sound(r);
        if (trace) std::printf("      return from %s\n", kReaders[type]);
    }
    if (!ok) {
        *why = r.damage.empty() ? "the file ends inside a record" : "damaged record: " + r.damage;
        GEOMdestroy_obj(obj);
        return ReadEnd::bad;
    }
    // Replaces whatever flags the add calls left: the object ends with the header's flags less the
    // whole mask.
    obj->data = r.data & ~drop;
    if (GEOMverify_enabled()) GEOMcheck_obj(obj, 0, nullptr);
    if (trace) std::printf("   return from GEOMunserialize_obj\n");
    *out = obj;
    return ReadEnd::object;
}

// ---- writing ----

struct RecordOut {
    ZIVunixio* s;
    bool old;
    uint32_t data;  // the header's data flags
    bool has(uint32_t flag) const { return (data & flag) != 0; }
};

// The cast loses nothing in the old layout, because write_record refuses objects whose counts do
// not fit before any count is written.
void put_count(const RecordOut& w, int64_t v) {
    if (w.old)
        ZIVint_write(nullptr, w.s, static_cast<int>(v), 0);
    else
        ZIVint64_write(nullptr, w.s, v, 0);
}

// The lists an object carries must hold what its counts say, or writing them would read past
// their storage.
template <typename L>
bool holds(const L& list, int64_t n) {
    // A need of 0 or less is met by any list, even a null one. n is in the list's own units:
    // vertices for vertex lists, single values for the others.
    return n <= 0 || (list.l && list.n >= n);
}

int64_t ones(bool b) {
    return b ? 1 : 0;
}

// 4 × per-vertex values of a run of k vertices.
int64_t run_bytes(const RecordOut& w, int64_t k) {
    // Ten vertices with normals and colours come to 4 * 10 * (3 + 3 + 3) = 360. Primitive data is
    // not included, as its number does not follow from k; the callers add it.
    return 4 * k *
           (3 + 3 * ones(w.has(GEOM_NORMALS)) + 3 * ones(w.has(GEOM_COLORS)) +
            2 * ones(w.has(GEOM_UVS)) + 3 * ones(w.has(GEOM_UVWS)) + ones(w.has(GEOM_VERTEX_DATA)) +
            ones(w.has(GEOM_VERTEX_TRANS)));
}

// The lists of one run of vertices: per vertex, and per primitive (pdata); uvws follow the uvs
// in the same list when both are present.
struct RunLists {
    const float* verts;
    const float* normals;
    const float* colors;
    const float* uvs;
    const int32_t* vdata;
    const int32_t* pdata;
    const float* vtrans;
};

// The run's lists in file order for k vertices and nprims primitives.
void write_run(const RecordOut& w, const RunLists& run, int64_t k, int64_t nprims) {
    // The names are bound by position, so they must be in the order in which RunLists declares its
    // members. The first four are all float pointers, and a swap among them would compile and
    // exchange two lists.
    const auto [verts, normals, colors, uvs, vdata, pdata, vtrans] = run;
    ZIVfloat_array_write(nullptr, w.s, verts, 0, 3 * k);
    if (w.has(GEOM_NORMALS)) ZIVfloat_array_write(nullptr, w.s, normals, 0, 3 * k);
    if (w.has(GEOM_COLORS)) ZIVfloat_array_write(nullptr, w.s, colors, 0, 3 * k);
    // The start of the u-v-w values in the shared list: with both flags and 4 vertices, u-v takes
    // floats 0 to 7 and u-v-w starts at 8.
    int64_t uv_at = 0;
    if (w.has(GEOM_UVS)) {
        ZIVfloat_array_write(nullptr, w.s, uvs, 0, 2 * k);
        uv_at = 2 * k;
    }
    if (w.has(GEOM_UVWS)) ZIVfloat_array_write(nullptr, w.s, uvs + uv_at, 0, 3 * k);
    if (w.has(GEOM_VERTEX_DATA)) ZIVint_array_write(nullptr, w.s, vdata, 0, k);
    if (w.has(GEOM_PRIM_DATA)) ZIVint_array_write(nullptr, w.s, pdata, 0, nprims);
    if (w.has(GEOM_VERTEX_TRANS)) ZIVfloat_array_write(nullptr, w.s, vtrans, 0, k);
}

// The length the shared texture list must have for k vertices: 4 vertices with both kinds need 8 +
// 12 = 20 floats.
int64_t uv_floats(const RecordOut& w, int64_t k) {
    return (w.has(GEOM_UVS) ? 2 * k : 0) + (w.has(GEOM_UVWS) ? 3 * k : 0);
}

// write_record sets the magic number, hdrsize and data; write_body fills in bytecount, and for
// spheres adjusts data, before write_head sends it all out.
struct Header {
    int32_t magic, hdrsize;
    uint32_t data;
    int64_t bytecount;
};

void write_head(const RecordOut& w, const GEOMobj* obj, const Header& h) {
    ZIVint_write(nullptr, w.s, h.magic, 0);
    ZIVint_write(nullptr, w.s, h.hdrsize, 0);
    ZIVint_write(nullptr, w.s, static_cast<int>(h.data), 0);
    ZIVint_write(nullptr, w.s, obj->type, 0);
    ZIVfloat_array_write(nullptr, w.s, obj->extent, 0, 6);
    ZIVint_write(nullptr, w.s, obj->has_extent, 0);
    if (w.old)
        ZIVint_write(nullptr, w.s, static_cast<int>(h.bytecount), 0);
    else
        ZIVint64_write(nullptr, w.s, h.bytecount, 0);
    ZIVint_write(nullptr, w.s, obj->nvals, 0);
    for (int32_t i = 0; i < obj->nvals; ++i) {
        GEOMval e{};
        const unsigned char* extra = nullptr;
        GEOMval_at(obj, i, &e, &extra);
        ZIVint_write(nullptr, w.s, e.key, 0);
        ZIVint_write(nullptr, w.s, e.size, 0);
        ZIVint_write(nullptr, w.s, e.value, 0);
        if (e.size > 0) ZIVbytes_write(nullptr, w.s, extra, 0, e.size);
    }
    const char* group = obj->groupname ? obj->groupname : "";
    const char* name = obj->name ? obj->name : "";
    // The old names are raw texts with their NULs, whose bytes write_record has counted into
    // hdrsize; the new ones are written as strings and lie outside hdrsize.
    if (w.old) {
        ZIVbytes_write(nullptr, w.s, group, 0, static_cast<int64_t>(std::strlen(group)) + 1);
        ZIVbytes_write(nullptr, w.s, name, 0, static_cast<int64_t>(std::strlen(name)) + 1);
    } else {
        ZIVstring_write(nullptr, w.s, group, 0);
        ZIVstring_write(nullptr, w.s, name, 0);
    }
}

// Each object type first has its lists checked against its counts, then bytecount is set, and only
// then is write_head called. A returned message therefore means that nothing of this object has
// gone to the stream; a new check must come before write_head as well.
const char* write_body(const RecordOut& w, const GEOMobj* obj, Header& h) {
    const bool P = w.has(GEOM_PRIM_DATA);
    switch (obj->type) {
        case GEOM_MESH: {
            const GEOMmesh& me = obj->mesh;
            if (me.m < 0 || me.n < 0 || (me.m > 0 && me.n > INT64_MAX / 16 / me.m))
                return "mesh dimensions out of range";
            const int64_t v = me.m * me.n;
            // The test on v is needed for an empty mesh: 0 x 0 would otherwise give (-1) * (-1) =
            // 1 cell.
            const int64_t cells = v > 0 ? (me.m - 1) * (me.n - 1) : 0;
            if (v > 0 &&
                (!holds(me.verts, v) || (w.has(GEOM_NORMALS) && !holds(me.normals, v)) ||
                 (w.has(GEOM_COLORS) && !holds(me.colors, v)) || !holds(me.uvs, uv_floats(w, v)) ||
                 (w.has(GEOM_VERTEX_DATA) && !holds(me.vdata, v)) ||
                 (P && !holds(me.pdata, cells)) ||
                 (w.has(GEOM_VERTEX_TRANS) && !holds(me.vtrans, v))))
                return "mesh lists shorter than its dimensions";
            h.bytecount = run_bytes(w, v) + (P ? 4 * cells : 0);
            write_head(w, obj, h);
            put_count(w, me.m);
            put_count(w, me.n);
            if (v > 0)
                write_run(w,
                          RunLists{me.verts.l, me.normals.l, me.colors.l, me.uvs.l, me.vdata.l,
                                   me.pdata.l, me.vtrans.l},
                          v, cells);
            return nullptr;
        }
        case GEOM_POLYHEDRON: {
            const GEOMpolyh& p = obj->polyh;
            const int64_t nv = p.verts.n;
            // A polyhedron without a polygon list is written with both counts 0 and the single
            // word 0, the end mark that the reader insists on.
            const int64_t npolys = p.ptlist.l ? p.ptlist.npolys : 0;
            const int64_t nrefs = p.ptlist.l ? p.ptlist.nrefs : 0;
            if (p.ptlist.l && p.ptlist.size < npolys + nrefs + 1)
                return "polygon list shorter than its counts";
            if (nv > 0 &&
                ((w.has(GEOM_NORMALS) && !holds(p.normals, nv)) ||
                 (w.has(GEOM_COLORS) && !holds(p.colors, nv)) || !holds(p.uvs, uv_floats(w, nv)) ||
                 (w.has(GEOM_VERTEX_DATA) && !holds(p.vdata, nv)) ||
                 (P && !holds(p.pdata, npolys)) ||
                 (w.has(GEOM_VERTEX_TRANS) && !holds(p.vtrans, nv))))
                return "polyhedron lists shorter than its vertices";
            h.bytecount = 4 * (nrefs + npolys + 1) + run_bytes(w, nv) + (P ? 4 * npolys : 0);
            write_head(w, obj, h);
            put_count(w, npolys);
            put_count(w, nrefs);
            put_count(w, nv);
            const int64_t len = npolys + nrefs + 1;
            static const int64_t kNone[1] = {0};
            const int64_t* words = p.ptlist.l ? p.ptlist.l : kNone;
            if (w.old) {
                for (int64_t i = 0; i < len; ++i)
                    ZIVint_write(nullptr, w.s, static_cast<int>(words[i]), 0);
            } else {
                ZIVint64_array_write(nullptr, w.s, words, 0, len);
            }
            if (nv > 0)
                write_run(w,
                          RunLists{p.verts.l, p.normals.l, p.colors.l, p.uvs.l, p.vdata.l,
                                   p.pdata.l, p.vtrans.l},
                          nv, npolys);
            return nullptr;
        }
        case GEOM_POLYTRI: {
            const GEOMpolytri& t = obj->polytri;
            const bool C = w.has(GEOM_COLORS), V = w.has(GEOM_VERTEX_DATA);
            int64_t bytes = 4 * (t.npts + t.npls);
            static const GEOMvert_list kNoVerts{};
            static const GEOMscalar_list kNoScalars{};
            static const GEOMint_list kNoInts{};
            // Stands in an empty list when the object has no array of that kind, so holds refuses
            // a strip whose flag claims data that is not there.
            auto at = [](const auto* array, int64_t i, const auto& none) -> const auto& {
                return array ? array[i] : none;
            };
            // All strips, polylines and disjoint lines are checked and counted before the header
            // goes out; the writing loops further down repeat the same walk.
            for (int64_t i = 0; i < t.npts; ++i) {
                const int64_t k = t.ptverts[i].n;
                if (k <= 0) continue;
                const int64_t tris = k > 2 ? k - 2 : 0;
                if ((w.has(GEOM_NORMALS) && !holds(at(t.ptnormals, i, kNoVerts), k)) ||
                    (C && !holds(at(t.ptcolors, i, kNoVerts), k)) ||
                    !holds(at(t.ptuvs, i, kNoScalars), uv_floats(w, k)) ||
                    (V && !holds(at(t.ptvdata, i, kNoInts), k)) ||
                    (P && !holds(at(t.ptpdata, i, kNoInts), tris)) ||
                    (w.has(GEOM_VERTEX_TRANS) && !holds(at(t.ptvtrans, i, kNoScalars), k)))
                    return "strip lists shorter than the strip";
                bytes += run_bytes(w, k) + (P ? 4 * tris : 0);
            }
            for (int64_t i = 0; i < t.npls; ++i) {
                const int64_t k = t.plverts[i].n;
                if (k <= 0) continue;
                if ((C && !holds(at(t.plcolors, i, kNoVerts), k)) ||
                    (V && !holds(at(t.plvdata, i, kNoInts), k)) ||
                    (P && !holds(at(t.plpdata, i, kNoInts), k - 1)))
                    return "polyline lists shorter than the polyline";
                bytes += 4 * k * (3 + 3 * ones(C) + ones(V)) + (P ? 4 * (k - 1) : 0);
            }
            const int64_t d = t.dlverts.n;
            if (d > 0 && ((C && !holds(t.dlcolors, d)) || (V && !holds(t.dlvdata, d)) ||
                          (P && !holds(t.dlpdata, d / 2))))
                return "disjoint line lists shorter than their vertices";
            bytes += 4 * d * (3 + 3 * ones(C) + ones(V)) + (P ? 4 * (d / 2) : 0);
            h.bytecount = bytes;
            write_head(w, obj, h);
            put_count(w, t.npts);
            put_count(w, t.npls);
            // The reader takes this as a switch: the count itself follows after the polylines, and
            // only when it is above 0.
            put_count(w, d > 0 ? 1 : 0);
            for (int64_t i = 0; i < t.npts; ++i) {
                const int64_t k = t.ptverts[i].n;
                put_count(w, k);
                if (k <= 0) continue;
                const RunLists run{t.ptverts[i].l,
                                   at(t.ptnormals, i, kNoVerts).l,
                                   at(t.ptcolors, i, kNoVerts).l,
                                   at(t.ptuvs, i, kNoScalars).l,
                                   at(t.ptvdata, i, kNoInts).l,
                                   at(t.ptpdata, i, kNoInts).l,
                                   at(t.ptvtrans, i, kNoScalars).l};
                write_run(w, run, k, k > 2 ? k - 2 : 0);
            }
            for (int64_t i = 0; i < t.npls; ++i) {
                const int64_t k = t.plverts[i].n;
                put_count(w, k);
                if (k <= 0) continue;
                // Written without write_run, because polylines carry no normals, texture
                // coordinates or transparency even if the object's flags name them.
                ZIVfloat_array_write(nullptr, w.s, t.plverts[i].l, 0, 3 * k);
                if (C) ZIVfloat_array_write(nullptr, w.s, at(t.plcolors, i, kNoVerts).l, 0, 3 * k);
                if (V) ZIVint_array_write(nullptr, w.s, at(t.plvdata, i, kNoInts).l, 0, k);
                if (P) ZIVint_array_write(nullptr, w.s, at(t.plpdata, i, kNoInts).l, 0, k - 1);
            }
            if (d > 0) {
                put_count(w, d);
                ZIVfloat_array_write(nullptr, w.s, t.dlverts.l, 0, 3 * d);
                if (C) ZIVfloat_array_write(nullptr, w.s, t.dlcolors.l, 0, 3 * d);
                if (V) ZIVint_array_write(nullptr, w.s, t.dlvdata.l, 0, d);
                if (P) ZIVint_array_write(nullptr, w.s, t.dlpdata.l, 0, d / 2);
            }
            return nullptr;
        }
        case GEOM_SPHERE: {
            const GEOMsphere& sp = obj->sphere;
            const int64_t k = sp.verts.n;
            const bool radii = sp.radii.l && sp.radii.n > 0;
            // The bit says what this record carries, whatever the object was read from.
            h.data &= ~uint32_t{GEOM_NO_RADII};
            if (!radii) h.data |= GEOM_NO_RADII;
            // w was built before the radius bit was settled, so a copy with the corrected flags is
            // used from here on and agrees with the header.
            RecordOut ws = w;
            ws.data = h.data;
            if (k > 0 && ((radii && !holds(sp.radii, k)) ||
                          (ws.has(GEOM_NORMALS) && !holds(sp.normals, k)) ||
                          (ws.has(GEOM_COLORS) && !holds(sp.colors, k)) ||
                          (ws.has(GEOM_VERTEX_DATA) && !holds(sp.vdata, k)) ||
                          (ws.has(GEOM_VERTEX_TRANS) && !holds(sp.vtrans, k))))
                return "sphere lists shorter than its centres";
            h.bytecount = k * (4 + 3 * ones(ws.has(GEOM_NORMALS)) + 3 * ones(ws.has(GEOM_COLORS)));
            write_head(ws, obj, h);
            put_count(ws, k);
            if (k == 0) return nullptr;
            ZIVfloat_array_write(nullptr, ws.s, sp.verts.l, 0, 3 * k);
            if (radii) ZIVfloat_array_write(nullptr, ws.s, sp.radii.l, 0, k);
            if (ws.has(GEOM_NORMALS)) ZIVfloat_array_write(nullptr, ws.s, sp.normals.l, 0, 3 * k);
            if (ws.has(GEOM_COLORS)) ZIVfloat_array_write(nullptr, ws.s, sp.colors.l, 0, 3 * k);
            if (ws.has(GEOM_VERTEX_DATA)) ZIVint_array_write(nullptr, ws.s, sp.vdata.l, 0, k);
            if (ws.has(GEOM_VERTEX_TRANS)) ZIVfloat_array_write(nullptr, ws.s, sp.vtrans.l, 0, k);
            return nullptr;
        }
        case GEOM_LABEL: {
            const GEOMlabel& lb = obj->label;
            const int64_t k = lb.labels.n;
            const bool C = w.has(GEOM_COLORS), F = w.has(GEOM_LABEL_FLAGS);
            // Labels added without offsets are written with zero offsets, which is what no
            // offset means; offsets given for only some of the labels cannot be matched to them.
            const bool no_offsets = lb.offsets.n == 0;
            if (k > 0 && (!holds(lb.labels, k) || !holds(lb.verts, k) ||
                          (!no_offsets && !holds(lb.offsets, k)) || !holds(lb.heights, k) ||
                          (C && !holds(lb.colors, k)) || (F && !holds(lb.label_flags, k))))
                return "label lists shorter than its texts";
            int64_t bytes = k * (11 + 3 * ones(C) + ones(F));
            for (int64_t i = 0; i < k; ++i)
                bytes +=
                    static_cast<int64_t>(std::strlen(lb.labels.l[i] ? lb.labels.l[i] : "")) + 1;
            h.bytecount = bytes;
            write_head(w, obj, h);
            put_count(w, k);
            // Written before the early return, since the reader takes this word for a record of 0
            // labels as well.
            ZIVint_write(nullptr, w.s, lb.flags, 0);
            if (k == 0) return nullptr;
            for (int64_t i = 0; i < k; ++i) {
                const char* text = lb.labels.l[i] ? lb.labels.l[i] : "";
                // Includes the NUL, as read_label demands a length of at least 1; a null text is
                // written as an empty one of length 1.
                const int64_t len = static_cast<int64_t>(std::strlen(text)) + 1;
                ZIVint_write(nullptr, w.s, static_cast<int>(len), 0);
                ZIVbytes_write(nullptr, w.s, text, 0, len);
            }
            ZIVfloat_array_write(nullptr, w.s, lb.verts.l, 0, 3 * k);
            if (no_offsets) {
                const float zero[3] = {0, 0, 0};
                for (int64_t i = 0; i < k; ++i) ZIVfloat_array_write(nullptr, w.s, zero, 0, 3);
            } else {
                ZIVfloat_array_write(nullptr, w.s, lb.offsets.l, 0, 3 * k);
            }
            ZIVfloat_array_write(nullptr, w.s, lb.heights.l, 0, k);
            if (C) ZIVfloat_array_write(nullptr, w.s, lb.colors.l, 0, 3 * k);
            if (F) ZIVint_array_write(nullptr, w.s, lb.label_flags.l, 0, k);
            return nullptr;
        }
        default:
            return "GEOMserialize_obj: unable to write out object type";
    }
}

// Counts of the old layout are 32-bit: an object whose counts do not fit is refused.
bool fits_old_layout(const GEOMobj* obj) {
    // The products with 12 hold the coordinate bytes, and not just the count, to 32 bits, which
    // allows 178956970 vertices in one list.
    auto small = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    switch (obj->type) {
        case GEOM_MESH:
            return small(obj->mesh.m) && small(obj->mesh.n) &&
                   small(obj->mesh.m * obj->mesh.n * 12);
        case GEOM_POLYHEDRON:
            return small(obj->polyh.verts.n * 12) &&
                   small(obj->polyh.ptlist.npolys + obj->polyh.ptlist.nrefs + 1);
        case GEOM_POLYTRI: {
            for (int64_t i = 0; i < obj->polytri.npts; ++i)
                if (!small(obj->polytri.ptverts[i].n * 12)) return false;
            for (int64_t i = 0; i < obj->polytri.npls; ++i)
                if (!small(obj->polytri.plverts[i].n * 12)) return false;
            return small(obj->polytri.npts) && small(obj->polytri.npls) &&
                   small(obj->polytri.dlverts.n * 12);
        }
        case GEOM_SPHERE:
            return small(obj->sphere.verts.n * 12);
        default:
            return small(obj->label.labels.n * 12);
    }
}

// Writes one record → null, or what made the object unwritable (nothing written then).
const char* write_record(const GEOMobj* obj, ZIVunixio* s, uint32_t mask, int proto) {
    if (!obj) return "no object";
    if (GEOMverify_enabled()) GEOMcheck_obj(obj, 0, nullptr);
    // Versions below 10 are all written in the old layout under 7; from 10 on the version is used
    // as given.
    const bool old = proto < 10;
    ZIVunixio_set_proto_version(s, old ? 7 : proto);
    if (old && !fits_old_layout(obj)) return "counts too large for the old layout";
    // The value list is walked by write_head later, so a count without storage has to be turned
    // away first.
    if (obj->nvals < 0 || (obj->nvals > 0 && !obj->vals)) return "damaged value list";
    int64_t hdr = GEOMval_bytes(obj);
    // In the old layout hdrsize covers the names too: "abc" and "cube" add 4 + 5 = 9 bytes, which
    // the reader finds as the rest after the entries.
    if (old) {
        hdr += static_cast<int64_t>(std::strlen(obj->groupname ? obj->groupname : "")) + 1;
        hdr += static_cast<int64_t>(std::strlen(obj->name ? obj->name : "")) + 1;
    }
    if (hdr > INT32_MAX) return "value list and names too large";
    // Newer records get the magic number with 64-bit counts; the third one that the reader knows
    // is not written here. The mask removes normals and colours and no other lists, unlike the
    // drop mask of the reader.
    Header h{old ? GEOM_MAGIC_OLD : GEOM_MAGIC_NEW64, static_cast<int32_t>(hdr),
             obj->data & ~(mask & (GEOM_NORMALS | GEOM_COLORS)), 0};
    RecordOut w{s, old, h.data};
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf(
            "   GEOMserialize_obj (func=0x%p, obj=0x%p, arg=0x%p, flags=%d, proto_version=%d)\n",
            reinterpret_cast<void*>(&ZIVunixio_write), static_cast<const void*>(obj),
            static_cast<void*>(s), static_cast<int>(mask), proto);
    const char* refused = write_body(w, obj, h);
    if (trace) std::printf("   return from GEOMserialize_obj\n");
    return refused;
}

std::string descriptor_name(int fd) {
    return "descriptor " + std::to_string(fd);
}

}  // namespace

// The function argument is not used; the stream is read directly. Null stands for both the end of
// the stream and damage, and only damage is reported. GEOMread_record lets a caller tell them
// apart.
GEOMobj* GEOMunserialize_obj(ZIVread_func, ZIVunixio* s, uint32_t drop_mask, int proto_version) {
    GEOMobj* obj = nullptr;
    std::string why;
    if (read_record(s, drop_mask, proto_version, &obj, &why) == ReadEnd::bad)
        GEOMerror("%s", why.c_str());
    return obj;
}

// Reports nothing itself. With a null result, an empty why means the stream ended before a record,
// and a filled one says what was wrong.
GEOMobj* GEOMread_record(ZIVunixio* s, uint32_t drop_mask, int proto_version, std::string* why) {
    GEOMobj* obj = nullptr;
    why->clear();
    if (read_record(s, drop_mask, proto_version, &obj, why) != ReadEnd::object) return nullptr;
    return obj;
}

int GEOMserialize_obj(ZIVwrite_func, const GEOMobj* obj, ZIVunixio* s, uint32_t mask,
                      int proto_version) {
    if (const char* refused = write_record(obj, s, mask, proto_version)) {
        GEOMerror("GEOMserialize_obj: %s: nothing written", refused);
        return 0;
    }
    return (s->failed & 2) ? 0 : 1;
}

GEOMobj* GEOMread_obj(int fd, uint32_t drop_mask) {
    const bool trace = GEOMdebug_enabled();
    if (trace) {
        std::printf("\nReading geometry from file ...\n");
        std::printf("GEOMread_obj (fd=%d, flags=%d)\n", fd, static_cast<int>(drop_mask));
    }
    ZIVunixio* s = ZIVunixio_create(fd);
    if (!s) return nullptr;
    ZIVunixio_set_proto_version(s, 10);
    GEOMobj* obj = nullptr;
    std::string why;
    // A descriptor that is at its end gives null without a message; damage gives null with one.
    if (read_record(s, drop_mask, 10, &obj, &why) == ReadEnd::bad)
        GEOMerror("GEOMread_obj: %s: %s", descriptor_name(fd).c_str(), why.c_str());
    ZIVunixio_close(s);
    if (trace) std::printf("return from GEOMread_obj, result = 0x%p\n\n", static_cast<void*>(obj));
    return obj;
}

int GEOMwrite_obj(const GEOMobj* obj, int fd, uint32_t mask) {
    const bool trace = GEOMdebug_enabled();
    if (trace) {
        std::printf("\nWriting geometry to a file ...\n");
        std::printf("GEOMwrite_obj (obj=0x%p, fd=%d, flags=%d)\n", static_cast<const void*>(obj),
                    fd, static_cast<int>(mask));
    }
    // The presence of the variable decides, not its value.
    const int version = std::getenv("ZIV_GEOM_WRITE_V2") ? 7 : 10;
    ZIVunixio* s = ZIVunixio_create(fd);
    if (!s) return 0;
    ZIVunixio_set_proto_version(s, version);
    const char* refused = write_record(obj, s, mask, version);
    // The stream is closed before the result is judged, because closing can be the first step to
    // show that data did not get out.
    const bool lost = ZIVunixio_close(s) != 0;
    if (refused)
        GEOMerror("GEOMwrite_obj: %s: %s: nothing written", descriptor_name(fd).c_str(), refused);
    else if (lost)
        GEOMerror("GEOMwrite_obj: %s: could not write all of the record: %s",
                  descriptor_name(fd).c_str(), std::strerror(errno));
    if (trace) std::printf("return from GEOMwrite_obj\n\n");
    return refused || lost ? 0 : 1;
}

// All or nothing: records are collected in a local list and appended to objs once the whole file
// has been read, so a failure leaves objs unchanged. An empty file is no failure and adds nothing.
int GEOMread_file(const char* name, std::vector<GEOMobj*>* objs, uint32_t drop_mask) {
    std::string path;
    if (!name || !kt_io::expand_name(name, path)) {
        GEOMerror("cannot read geometry file \"%s\": bad name", name ? name : "");
        return 0;
    }
    FILE* fp = kt_io::open_input(path);
    if (!fp) {
        GEOMerror("cannot read geometry file \"%s\": %s", name,
                  kt_io::why_unopened(path, errno).c_str());
        return 0;
    }
    ZIVunixio* s = ZIVunixio_create(fileno(fp));
    if (!s) {
        std::fclose(fp);
        GEOMerror("cannot read geometry file \"%s\": out of memory", name);
        return 0;
    }
    std::vector<GEOMobj*> got;
    std::string why;
    ReadEnd end;
    for (;;) {
        GEOMobj* obj = nullptr;
        end = read_record(s, drop_mask, 10, &obj, &why);
        if (end != ReadEnd::object) break;
        got.push_back(obj);
    }
    // The stream works on the descriptor of fp, so it is closed first.
    ZIVunixio_close(s);
    std::fclose(fp);
    if (end == ReadEnd::bad) {
        for (GEOMobj* o : got) GEOMdestroy_obj(o);
        // The record at fault is the one after those collected: with 3 good records it is number
        // 4.
        GEOMerror("cannot read geometry file \"%s\": record %zu: %s", name, got.size() + 1,
                  why.c_str());
        return 0;
    }
    objs->insert(objs->end(), got.begin(), got.end());
    return 1;
}

int GEOMwrite_file(const char* name, const GEOMobj* const* objs, int64_t count, int proto_version) {
    kt_io::OutputFile out = kt_io::OutputFile::open(name ? name : "", "wb");
    if (!out) {
        GEOMerror("cannot write \"%s\": %s", name ? name : "", out.why().c_str());
        return 0;
    }
    ZIVunixio* s = ZIVunixio_create_on(out.stream());
    if (!s) {
        GEOMerror("cannot write \"%s\": out of memory", name);
        return 0;
    }
    const char* refused = nullptr;
    // The first object refused ends the loop, and the records written before it are dropped
    // together with the output.
    for (int64_t i = 0; i < count && !refused; ++i)
        refused = write_record(objs[i], s, 0, proto_version);
    // Taken before the stream is closed, as the calls that close it may change errno.
    const int err = errno;
    const bool lost = ZIVunixio_close(s) != 0;
    if (refused) {
        GEOMerror("cannot write \"%s\": %s", name, refused);
        return 0;  // the output is dropped: the file that was there stays
    }
    if (lost) {
        GEOMerror("could not write all of \"%s\": %s", name, std::strerror(err));
        return 0;
    }
    // This last step can fail too, so success is returned only after it.
    if (!out.close()) {
        GEOMerror("could not write all of \"%s\": %s", name, out.why().c_str());
        return 0;
    }
    return 1;
}
