/*
 * Turns a geometry object into a binary record on a stream and builds the object back from one.
 * Both directions run through Rec, which holds the stream, the width of counts and the first
 * failure. Writing checks the object, then sends magic, header, values, names and a body laid out
 * by the header's flags. Reading follows the same order, so write_body and read_body must change
 * together: a list added to one side alone throws later fields out of step. GFAread_obj and
 * GFAwrite_obj wrap this for a file descriptor, the writer through a compressed stream.
 */
#include "src/gfa/gfa_record.h"

#include <cerrno>
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "platform/base/alloc.h"
#include "src/gfa/gfa_error.h"

namespace {

constexpr int64_t kInt32Max = 2147483647;
// Flags whose lists a caller may ask the reader to leave out. After a read, the object's flag word
// loses the bits the caller named, limited to this set, so another bit in the caller's flags
// cannot clear something like GFA_NO_RADII.
constexpr int32_t kDroppable = GFA_NORMALS | GFA_COLORS | GFA_UVS | GFA_UVWS | GFA_PRIM_DATA |
                               GFA_VERTEX_DATA | GFA_VERTEX_TRANS | GFA_CELL_COLORS |
                               GFA_CELL_NORMALS;

// The state of one record being written or read: its stream, count width and failure.
struct Rec {
    // Borrowed: the caller creates and destroys the stream. Rec is built by position as {stream,
    // wide, {}}, so these fields must keep their order.
    GFAunixio* s;
    bool wide;  // "GM64": 64-bit counts
    std::string why;
    bool bad = false;

    // Keeps the first reason and ignores later ones. If a short read has already set bad without a
    // text, the text given here is not stored, and unserialize falls back on its own message. The
    // false result lets a caller fail and return in one statement.
    bool fail(const char* text) {
        if (!bad) why = text;
        bad = true;
        return false;
    }
    // Bit 1 of the stream's failure word counts against the record here; GFAserialize_obj tests
    // bit 2 separately once the body is out.
    bool ok() const { return !bad && !(s->failed & 1); }

    // ---- writing ----
    void put_int(int32_t v) { GFAint_write(s, v); }
    // Counts take 8 bytes in a wide record and 4 otherwise. The narrow cast drops the upper half
    // without notice, so the size checks in GFAserialize_obj and check_counts_fit have to come
    // first.
    void put_long(int64_t v) {
        if (wide) {
            GFAint64_write(s, v);
        } else {
            GFAint_write(s, static_cast<int32_t>(v));
        }
    }
    // A count of zero or less sends nothing, so the array call is not made with an empty list.
    void put_floats(const float* v, int64_t n) {
        if (n > 0) GFAfloat_array_write(s, v, n);
    }
    void put_ints(const int32_t* v, int64_t n) {
        if (n > 0) GFAint_array_write(s, v, n);
    }
    void put_longs(const int64_t* v, int64_t n) {
        if (n <= 0) return;
        if (wide) {
            GFAint64_array_write(s, v, n);
            return;
        }
        // Narrow records need a 32-bit copy of the list, because the array call takes contiguous
        // int32_t values.
        std::vector<int32_t> narrow(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) narrow[size_t(i)] = static_cast<int32_t>(v[i]);
        GFAint_array_write(s, narrow.data(), n);
    }
    // Sends count, type and value size even when the block is empty, since get_vd reads those
    // three before deciding whether bytes follow. With 10 values of 8 bytes, 80 raw bytes come
    // after them.
    void put_vd(const GFAval_list& l) {
        put_long(l.n);
        put_int(l.valtype);
        put_long(l.valsize);
        if (l.n > 0 && l.valsize > 0) GFAbytes_write(s, l.vals, l.n * l.valsize);
    }

    // ---- reading ----
    int32_t get_int() {
        // A failed read marks the record bad and the caller goes on with a plain number. Since bad
        // stays set, a run of fields can be read first and checked once with ok().
        int32_t v = 0;
        if (!GFAint_read(s, &v)) bad = true;
        return v;
    }
    int64_t get_long() {
        if (wide) {
            int64_t v = 0;
            if (!GFAint64_read(s, &v)) bad = true;
            return v;
        }
        return get_int();
    }
    // A count that must be a size: not negative, and below the limit given.
    int64_t get_count(int64_t limit = INT64_MAX / 64) {
        // The default limit is INT64_MAX / 64, or 2^57 - 1, so three 4-byte floats per element
        // still fit in 64 bits. Once the record is bad the result is 0, which keeps loops and
        // allocations driven by the count from running.
        const int64_t n = get_long();
        if (bad) return 0;
        if (n < 0 || n > limit) {
            fail("a count of the record is negative or impossibly large");
            return 0;
        }
        return n;
    }
    float* get_floats(int64_t n) {
        // Null means either an empty list or a failure, so callers tell the two apart with ok(),
        // not by the pointer. A negative n can come from a product that went out of range.
        if (n < 0) fail("a count of the record is impossibly large");
        if (n <= 0 || bad) return nullptr;
        // Starting from null has the read supply the buffer; callers with storage of their own,
        // such as the extent, pass its address instead. The buffer becomes the caller's to free or
        // hand on.
        float* v = nullptr;
        if (!GFAfloat_array_read(s, &v, n)) {
            // A read that stops partway may have left a buffer behind, and free accepts null when
            // it did not.
            std::free(v);
            bad = true;
            return nullptr;
        }
        return v;
    }
    int32_t* get_ints(int64_t n) {
        if (n <= 0 || bad) return nullptr;
        int32_t* v = nullptr;
        if (!GFAint_array_read(s, &v, n)) {
            std::free(v);
            bad = true;
            return nullptr;
        }
        return v;
    }
    int64_t* get_longs(int64_t n) {
        if (n <= 0 || bad) return nullptr;
        // The result is 64-bit in both cases. A narrow record is read as 32-bit values and widened
        // into a second buffer, so callers need not know the width on the stream.
        if (wide) {
            int64_t* v = nullptr;
            if (!GFAint64_array_read(s, &v, n)) {
                std::free(v);
                bad = true;
                return nullptr;
            }
            return v;
        }
        int32_t* narrow = get_ints(n);
        if (!narrow) return nullptr;
        auto* v = static_cast<int64_t*>(kt::alloc_elements(size_t(n), sizeof(int64_t),
                                                           "malloc fails allocating buffer",
                                                           kt::Fill::none));
        if (v)
            for (int64_t i = 0; i < n; ++i) v[i] = narrow[i];
        else
            bad = true;
        // The temporary list goes whether or not the wide buffer was obtained; on a failed
        // allocation v is null and bad is set.
        std::free(narrow);
        return v;
    }
    // A vertex-data block → its bytes (owned by the caller), count, type and size.
    unsigned char* get_vd(int64_t* n, int32_t* valtype, int64_t* valsize) {
        *n = get_count();
        *valtype = get_int();
        *valsize = get_count(1 << 20);
        // Covers the three header fields at once. The value size was held to 1 << 20, or 1048576
        // bytes, but the count may still be huge, hence the checked product below.
        if (bad) return nullptr;
        int64_t bytes = 0;
        if (__builtin_mul_overflow(*n, *valsize, &bytes)) {
            fail("a vertex-data block of the record is impossibly large");
            return nullptr;
        }
        // An empty block is not an error: the result is null, ok() stays true, and the count, type
        // and size have already been filled in.
        if (bytes == 0) return nullptr;
        char* v = nullptr;
        if (!ZIVbytes_read_new(s, &v, bytes, 0)) {
            bad = true;
            return nullptr;
        }
        return reinterpret_cast<unsigned char*>(v);
    }
};

// Element counts of 3 floats each, checked against overflow.
bool times(int64_t a, int64_t b, int64_t* out) {
    // Refuses a product that overflows and one that is negative, so a true result leaves a usable
    // size in out. For example, 3 and 4 give 12, while 2^62 and 4 are refused.
    return !__builtin_mul_overflow(a, b, out) && *out >= 0;
}

int64_t value_bytes(const GFAobj* obj) {
    // Gives 0 for an object with no values. A negative result marks a damaged list, which writable
    // turns away before write_header walks the entries.
    return obj->vals && obj->nvals > 0 ? GFAval_bytes(obj->vals, INT64_MAX, obj->nvals) : 0;
}

// Sends the part common to all object types. unserialize reads the same fields in the same order,
// including the width of the byte count.
void write_header(Rec& r, const GFAobj* obj, int32_t magic, int32_t data, bool old_layout) {
    const int64_t vbytes = value_bytes(obj);
    int64_t hdrsize = vbytes;
    // In the old layout the names are part of the header size, with a zero byte after each. Group
    // "ab" and name "cde" with no values give 2 + 1 + 3 + 1 = 7. In the new layout the size covers
    // the values alone.
    if (old_layout)
        hdrsize += (obj->groupname ? int64_t(std::strlen(obj->groupname)) : 0) + 1 +
                   (obj->name ? int64_t(std::strlen(obj->name)) : 0) + 1;
    r.put_int(magic);
    r.put_int(static_cast<int32_t>(hdrsize));
    r.put_int(data);
    r.put_int(obj->type);
    r.put_floats(obj->extent, 6);
    r.put_int(obj->has_extent);
    r.put_int(obj->has_surface);
    r.put_int(obj->has_lines);
    r.put_int(obj->nspace);
    // A zero is sent through put_long, so the field is 8 bytes in a wide record and 4 in a narrow
    // one; the reader skips it with get_long at the same width.
    r.put_long(0);  // bytecount
    r.put_int(obj->nvals);
    int64_t at = 0;
    for (int32_t i = 0; i < obj->nvals && obj->vals; ++i) {
        int32_t e[3];
        // Entries lie back to back, each with three 32-bit integers and then e[1] bytes of data.
        // After an entry with 5 data bytes the next starts at offset 17, which is not aligned for
        // int32_t, so the integers are copied out, not read in place.
        std::memcpy(e, obj->vals + at, 12);
        r.put_int(e[0]);
        r.put_int(e[1]);
        r.put_int(e[2]);
        if (e[1] > 0) GFAbytes_write(r.s, obj->vals + at + 12, e[1]);
        at += 12 + e[1];
    }
    if (old_layout) {
        const char* g = obj->groupname ? obj->groupname : "";
        const char* n = obj->name ? obj->name : "";
        // The two names go out as one block, each closed by a zero byte. Its length has to equal
        // what was added to hdrsize above, because the old-layout reader takes what is left of the
        // header size as names.
        std::string block(g);
        block.push_back('\0');
        block += n;
        block.push_back('\0');
        GFAbytes_write(r.s, block.data(), int64_t(block.size()));
    } else {
        GFAstring_write(r.s, obj->groupname ? obj->groupname : "");
        GFAstring_write(r.s, obj->name ? obj->name : "");
    }
}

// Writes `n` elements of `width` floats from a list that must hold them; a list that holds fewer
// (an object whose flag promised more than it has) is padded with zeros, so that the record stays
// in step with its own counts.
void put_list(Rec& r, const float* v, int64_t have, int64_t n, int width) {
    // Both have and n count elements, not floats; width turns them into floats.
    if (n <= 0) return;
    const int64_t count = n * width;
    if (v && have >= n) {
        r.put_floats(v, count);
        return;
    }
    // With have = 3, n = 4 and width = 3, twelve floats are sent: nine copied from the list and
    // three zeros. The reader sizes its read from n alone, so a shorter list would make it take
    // the next field as coordinates.
    std::vector<float> padded(size_t(count), 0.0f);
    if (v && have > 0) std::memcpy(padded.data(), v, size_t(have * width) * sizeof(float));
    r.put_floats(padded.data(), count);
}

// The integer counterpart of put_list, with the same zero padding and one value per element.
void put_int_list(Rec& r, const GFAint_list& l, int64_t n) {
    if (n <= 0) return;
    if (l.vals && l.n >= n) {
        r.put_ints(l.vals, n);
        return;
    }
    std::vector<int32_t> padded(size_t(n), 0);
    if (l.vals && l.n > 0) std::memcpy(padded.data(), l.vals, size_t(l.n) * 4);
    r.put_ints(padded.data(), n);
}

void put_uvs(Rec& r, int32_t data, const GFAscalar_list& uvs, int64_t n) {
    // The list's n counts single floats, so it is divided by the width to give elements: 8 floats
    // are 4 pairs. Should both flags be set, the same list goes out twice, once at each width,
    // which matches the two reads in read_uvs.
    if (data & GFA_UVS) put_list(r, uvs.vals, uvs.n / 2, n, 2);
    if (data & GFA_UVWS) put_list(r, uvs.vals, uvs.n / 3, n, 3);
}

// The largest count a record of the object carries (the size check of a "GEO4" record).
int64_t largest_count(const GFAobj* obj) {
    int64_t most = 0;
    // Takes the running maximum, so adding a count to the size check means adding one more see()
    // to its type.
    auto see = [&](int64_t c) { most = std::max(most, c); };
    switch (obj->type) {
    case GFA_MESH: see(obj->mesh.m); see(obj->mesh.n); see(obj->mesh.vdata.n); see(obj->mesh.vdata.valsize); break;
    case GFA_POLYH:
        see(obj->polyh.polys.npolys); see(obj->polyh.polys.nindices); see(obj->polyh.verts.n);
        see(obj->polyh.vdata.n); see(obj->polyh.vdata.valsize);
        // The entries of the polygon list are checked as well as the counts, because put_longs
        // narrows each of them in a 32-bit record. The list holds npolys + nindices + 1 entries: 2
        // polygons with 7 indices make 10.
        for (int64_t i = 0; obj->polyh.polys.plist && i < obj->polyh.polys.npolys + obj->polyh.polys.nindices + 1; ++i)
            see(obj->polyh.polys.plist[i]);
        break;
    case GFA_POLYTRI: {
        const GFApolytri& t = obj->polytri;
        see(t.npolytris); see(t.npolylines); see(t.dlverts.n);
        for (int64_t i = 0; t.ptverts && i < t.npolytris; ++i) see(t.ptverts[i].n);
        for (int64_t i = 0; t.plverts && i < t.npolylines; ++i) see(t.plverts[i].n);
        break;
    }
    case GFA_SPHERE: see(obj->sphere.verts.n); see(obj->sphere.vdata.n); break;
    case GFA_LABEL: see(obj->label.labels.n); break;
    case GFA_VOLUME: see(obj->volume.verts.n); see(obj->volume.vdata.n); see(obj->volume.vdata.valsize); break;
    case GFA_IMAGE: see(obj->image.verts.n); see(obj->image.vdata.n); see(obj->image.vdata.valsize); break;
    case GFA_IMAGE_TILED: see(obj->image_tiled.verts.n); see(obj->image_tiled.vdata.n); break;
    // Polygons, quads and triangles share the polygon member and end up here. Their cell values
    // are looked at one by one, since they too are narrowed when written.
    default:
        see(obj->polygon.verts.n); see(obj->polygon.cells.n); see(obj->polygon.cell_colors.n);
        see(obj->polygon.vdata.n);
        for (int64_t i = 0; obj->polygon.cells.vals && i < obj->polygon.cells.n; ++i) see(obj->polygon.cells.vals[i]);
        break;
    }
    return most;
}

// A second guard beside the one in GFAserialize_obj, made next to the counts being sent. Wide
// records pass without a look; otherwise the first count above 2147483647 fails the record.
bool check_counts_fit(Rec& r, std::initializer_list<int64_t> counts) {
    if (r.wide) return true;
    for (int64_t c : counts)
        if (c > kInt32Max) return r.fail("GFAwrite_obj: format cannot handle 64-bit data");
    return true;
}

// Lays out the body by d, the flag word already sent in the header, and not by obj->data. The
// reader has nothing else to tell it which lists follow, so a list must be sent exactly when its
// bit in d says so, padded if the object lacks it.
bool write_body(Rec& r, const GFAobj* obj, int32_t d) {
    switch (obj->type) {
    case GFA_MESH: {
        const GFAmesh& m = obj->mesh;
        int64_t mn = 0;
        if (!times(m.m, m.n, &mn)) return r.fail("the mesh's sizes overflow");
        if (!check_counts_fit(r, {m.m, m.n})) return false;
        r.put_long(m.m);
        r.put_long(m.n);
        // An empty body ends with its counts, where the reader stops.
        if (mn == 0) return true;
        put_list(r, m.verts.verts, m.verts.n, mn, 3);
        if (d & GFA_NORMALS) put_list(r, m.normals.verts, m.normals.n, mn, 3);
        if (d & GFA_COLORS) put_list(r, m.colors.verts, m.colors.n, mn, 3);
        put_uvs(r, d, m.uvs, mn);
        if (d & GFA_VERTEX_DATA) r.put_vd(m.vdata);
        // One value per cell of the grid: a 3 by 4 mesh has 2 * 3 = 6. The lower bound of 0 keeps
        // a one-row mesh from giving a negative product.
        if (d & GFA_PRIM_DATA)
            put_int_list(r, m.pdata, std::max<int64_t>(m.m - 1, 0) * std::max<int64_t>(m.n - 1, 0));
        if (d & GFA_VERTEX_TRANS) put_list(r, m.vtrans.vals, m.vtrans.n, mn, 1);
        return true;
    }
    case GFA_POLYH: {
        const GFApolyh& p = obj->polyh;
        const int64_t nv = p.verts.n;
        if (!check_counts_fit(r, {p.polys.npolys, p.polys.nindices, nv})) return false;
        r.put_long(p.polys.npolys);
        r.put_long(p.polys.nindices);
        r.put_long(nv);
        // Without an allocated list a single 0 stands in for it. With no polygons and no indices
        // the reader expects 0 + 0 + 1 = 1 entry, so this keeps it in step.
        if (p.polys.plist && p.polys.alloc) {
            r.put_longs(p.polys.plist, p.polys.npolys + p.polys.nindices + 1);
        } else {
            const int64_t zero = 0;
            r.put_longs(&zero, 1);
        }
        // The polygon list goes out before this exit, because the reader also takes the list
        // before it stops on zero vertices.
        if (nv == 0) return true;
        put_list(r, p.verts.verts, nv, nv, 3);
        if (d & GFA_NORMALS) put_list(r, p.normals.verts, p.normals.n, nv, 3);
        if (d & GFA_COLORS) put_list(r, p.colors.verts, p.colors.n, nv, 3);
        put_uvs(r, d, p.uvs, nv);
        if (d & GFA_VERTEX_DATA) r.put_vd(p.vdata);
        if (d & GFA_PRIM_DATA) put_int_list(r, p.pdata, p.polys.npolys);
        if (d & GFA_VERTEX_TRANS) put_list(r, p.vtrans.vals, p.vtrans.n, nv, 1);
        return true;
    }
    case GFA_POLYTRI: {
        const GFApolytri& t = obj->polytri;
        // Only a 0 or 1 is sent up front for the disjoint lines; their vertex count follows after
        // the strips and polylines.
        const bool dls = t.dlverts.n > 0;
        r.put_long(t.npolytris);
        r.put_long(t.npolylines);
        r.put_long(dls ? 1 : 0);
        static const GFAvert_list kEmpty{};
        static const GFAscalar_list kEmptyS{};
        static const GFAint_list kEmptyI{};
        static const GFAval_list kEmptyV{};
        for (int64_t i = 0; i < t.npolytris; ++i) {
            const GFAvert_list& v = t.ptverts ? t.ptverts[i] : kEmpty;
            // A strip of n vertices has n - 2 triangles, so 5 vertices carry 3 cell colors, cell
            // normals and data values. Strips with fewer than 3 vertices have none.
            const int64_t n = v.n, nc = std::max<int64_t>(n - 2, 0);
            if (!check_counts_fit(r, {n})) return false;
            r.put_long(n);
            put_list(r, v.verts, n, n, 3);
            if (d & GFA_NORMALS) {
                const auto& l = t.ptnormals ? t.ptnormals[i] : kEmpty;
                put_list(r, l.verts, l.n, n, 3);
            }
            if (d & GFA_CELL_NORMALS) {
                const auto& l = t.ptcell_normals ? t.ptcell_normals[i] : kEmpty;
                put_list(r, l.verts, l.n, nc, 3);
            }
            if (d & GFA_COLORS) {
                const auto& l = t.ptcolors ? t.ptcolors[i] : kEmpty;
                put_list(r, l.verts, l.n, n, 3);
            }
            if (d & GFA_CELL_COLORS) {
                const auto& l = t.ptcell_colors ? t.ptcell_colors[i] : kEmpty;
                put_list(r, l.verts, l.n, nc, 3);
            }
            put_uvs(r, d, t.ptuvs ? t.ptuvs[i] : kEmptyS, n);
            if (d & GFA_VERTEX_DATA) r.put_vd(t.ptvdata ? t.ptvdata[i] : kEmptyV);
            if (d & GFA_PRIM_DATA) put_int_list(r, t.ptpdata ? t.ptpdata[i] : kEmptyI, nc);
            if (d & GFA_VERTEX_TRANS) {
                const auto& l = t.ptvtrans ? t.ptvtrans[i] : kEmptyS;
                put_list(r, l.vals, l.n, n, 1);
            }
        }
        for (int64_t i = 0; i < t.npolylines; ++i) {
            const GFAvert_list& v = t.plverts ? t.plverts[i] : kEmpty;
            // A polyline of n vertices has n - 1 segments, so 4 vertices give 3.
            const int64_t n = v.n, nseg = std::max<int64_t>(n - 1, 0);
            if (!check_counts_fit(r, {n})) return false;
            r.put_long(n);
            put_list(r, v.verts, n, n, 3);
            if (d & GFA_COLORS) {
                const auto& l = t.plcolors ? t.plcolors[i] : kEmpty;
                put_list(r, l.verts, l.n, n, 3);
            }
            if (d & GFA_CELL_COLORS) {
                const auto& l = t.plcell_colors ? t.plcell_colors[i] : kEmpty;
                // GFA_SEGMENT_COLORS decides how many cell colors are sent: one per segment, or
                // one for the whole line. The reader works out the same number from the same bit.
                put_list(r, l.verts, l.n, (d & GFA_SEGMENT_COLORS) ? nseg : 1, 3);
            }
            if (d & GFA_VERTEX_DATA) r.put_vd(t.plvdata ? t.plvdata[i] : kEmptyV);
            if (d & GFA_PRIM_DATA) put_int_list(r, t.plpdata ? t.plpdata[i] : kEmptyI, nseg);
        }
        if (dls) {
            const int64_t n = t.dlverts.n;
            if (!check_counts_fit(r, {n})) return false;
            r.put_long(n);
            put_list(r, t.dlverts.verts, n, n, 3);
            if (d & GFA_COLORS) put_list(r, t.dlcolors.verts, t.dlcolors.n, n, 3);
            // Disjoint lines take two vertices each, so colors and data values per line number n /
            // 2: 6 vertices give 3.
            if (d & GFA_CELL_COLORS) put_list(r, t.dlcell_colors.verts, t.dlcell_colors.n, n / 2, 3);
            if (d & GFA_VERTEX_DATA) r.put_vd(t.dlvdata);
            if (d & GFA_PRIM_DATA) put_int_list(r, t.dlpdata, n / 2);
        }
        return true;
    }
    case GFA_SPHERE: {
        const GFAsphere& sp = obj->sphere;
        const int64_t n = sp.verts.n;
        if (!check_counts_fit(r, {n})) return false;
        r.put_long(n);
        if (n == 0) return true;
        put_list(r, sp.verts.verts, n, n, 3);
        // Radii are the one list here governed by an inverted bit: they are sent unless
        // GFA_NO_RADII is set, which GFAserialize_obj adds for a sphere object without radii.
        if (!(d & GFA_NO_RADII)) put_list(r, sp.radii.vals, sp.radii.n, n, 1);
        if (d & GFA_NORMALS) put_list(r, sp.normals.verts, sp.normals.n, n, 3);
        if (d & GFA_COLORS) put_list(r, sp.colors.verts, sp.colors.n, n, 3);
        if (d & GFA_VERTEX_DATA) r.put_vd(sp.vdata);
        if (d & GFA_VERTEX_TRANS) put_list(r, sp.vtrans.vals, sp.vtrans.n, n, 1);
        if (d & GFA_CELL_COLORS) put_list(r, sp.cell_colors.verts, sp.cell_colors.n, n, 3);
        return true;
    }
    case GFA_LABEL: {
        const GFAlabel& l = obj->label;
        const int64_t n = l.labels.n;
        if (!check_counts_fit(r, {n})) return false;
        r.put_long(n);
        r.put_int(l.halign);
        r.put_int(l.valign);
        r.put_int(l.text_flags);
        if (n == 0) return true;
        for (int64_t i = 0; i < n; ++i) {
            const char* text = l.labels.labels[i] ? l.labels.labels[i] : "";
            // The length includes the closing zero byte, so "abc" is sent as 4 and an absent text
            // as 1. The reader refuses a length below 1.
            const int64_t len = int64_t(std::strlen(text)) + 1;
            r.put_int(static_cast<int32_t>(len));
            GFAbytes_write(r.s, text, len);
        }
        // Positions and offsets have no flag of their own and are sent for each label, padded with
        // zeros when the object holds fewer.
        put_list(r, l.verts.verts, l.verts.n, n, 3);
        put_list(r, l.offsets.verts, l.offsets.n, n, 3);
        if (d & GFA_COLORS) put_list(r, l.colors.verts, l.colors.n, n, 3);
        return true;
    }
    case GFA_VOLUME:
    case GFA_IMAGE: {
        const GFAvert_list& v = obj->type == GFA_VOLUME ? obj->volume.verts : obj->image.verts;
        const GFAval_list& vd = obj->type == GFA_VOLUME ? obj->volume.vdata : obj->image.vdata;
        if (!check_counts_fit(r, {v.n, vd.n})) return false;
        // Both types send three integers here, a volume its dimensions and an image its pixel kind
        // and two dimensions. That lets read_body take three integers before it looks at the type.
        if (obj->type == GFA_VOLUME) {
            for (int32_t x : obj->volume.dims) r.put_int(x);
        } else {
            r.put_int(obj->image.pixel_kind);
            r.put_int(obj->image.dims[0]);
            r.put_int(obj->image.dims[1]);
        }
        r.put_long(v.n);
        put_list(r, v.verts, v.n, v.n, 3);
        if (d & GFA_VERTEX_DATA) r.put_vd(vd);
        return true;
    }
    case GFA_POLYGON:
    case GFA_QUAD:
    case GFA_TRIANGLE: {
        const GFApolygon& p = obj->polygon;
        const int64_t nv = p.verts.n;
        if (!check_counts_fit(r, {nv, p.cells.n, p.cell_colors.n})) return false;
        r.put_long(nv);
        r.put_long(p.cells.n);
        if (p.cells.vals) r.put_longs(p.cells.vals, p.cells.n);
        if (nv == 0) return true;
        put_list(r, p.verts.verts, nv, nv, 3);
        if (d & GFA_NORMALS) put_list(r, p.normals.verts, p.normals.n, nv, 3);
        if (d & GFA_COLORS) put_list(r, p.colors.verts, p.colors.n, nv, 3);
        put_uvs(r, d, p.uvs, nv);
        if (d & GFA_VERTEX_DATA) r.put_vd(p.vdata);
        // Cell colors carry their own count, since neither the vertex count nor the length of the
        // cell list is used to size them.
        if (d & GFA_CELL_COLORS) {
            r.put_long(p.cell_colors.n);
            put_list(r, p.cell_colors.verts, p.cell_colors.n, p.cell_colors.n, 3);
        }
        return true;
    }
    case GFA_IMAGE_TILED: {
        const GFAimage_tiled& t = obj->image_tiled;
        if (!check_counts_fit(r, {t.verts.n, t.vdata.n})) return false;
        r.put_int(t.pixel_kind);
        for (int32_t x : t.dims) r.put_int(x);
        for (int32_t x : t.tile_params) r.put_int(x);
        // The matrix is a fixed 16 floats with no count before it; the reader asks for the same
        // number.
        r.put_floats(t.tile_matrix, 16);
        r.put_long(t.verts.n);
        put_list(r, t.verts.verts, t.verts.n, t.verts.n, 3);
        if (d & GFA_VERTEX_DATA) r.put_vd(t.vdata);
        return true;
    }
    default: return r.fail("GFAserialize_obj: unable to write out object type");
    }
}

// The writer checks what it can before the first byte: a record it refuses leaves nothing behind.
bool writable(Rec& r, const GFAobj* obj) {
    // Tested before the type is looked at, so a null object gives a reason and does not reach the
    // code that reads its fields.
    if (!obj) return r.fail("no object to write");
    if (obj->type < 1 || obj->type > 11) return r.fail("GFAserialize_obj: unable to write out object type");
    // value_bytes walks the entries here so that write_header can later trust their lengths when
    // it steps from one to the next.
    if (obj->nvals < 0 || (obj->nvals > 0 && value_bytes(obj) < 0))
        return r.fail("the object's value list is damaged");
    return true;
}

}  // namespace

// Returns 1 when the record was written and 0 otherwise, with the reason in why if the caller
// passed one. The steps are ordered so that the object checks and the 32-bit size check come
// before the first byte.
int GFAserialize_obj(const GFAobj* obj, GFAunixio* s, int format, int flags, int proto_version,
                     std::string* why) {
    if (GFAverify_on("ZIV_GFA_VERIFY") && obj) GFAcheck_obj(obj, 0, nullptr);
    // Protocols below 10 use the old layout, which has no 64-bit form: with version 9, a format of
    // 1 still gives a narrow record.
    const bool old_layout = proto_version < 10;
    Rec r{s, !old_layout && format == 1, {}};
    if (!writable(r, obj)) {
        if (why) *why = r.why;
        return 0;
    }
    const int32_t magic = old_layout ? kGFAmagicGEOM : (r.wide ? kGFAmagicGM64 : kGFAmagicGEO4);
    // Set before the magic is sent, because the stream carries the protocol that the write calls
    // work under. Versions below 10 are all written as kGFAprotoOld.
    s->proto_version = old_layout ? kGFAprotoOld : proto_version;
    // The two lowest bits of flags are taken out of the record's flag word, not out of the object.
    // Since the body is laid out by this word, lists under those bits are left out of the header
    // and the body alike.
    int32_t data = obj->data & ~(flags & 3);
    // Makes the missing radii explicit in the record; otherwise put_list would fill their place
    // with zeros and the sphere would come back with radii of 0.
    if (obj->type == GFA_SPHERE && obj->sphere.radii.n == 0) data |= GFA_NO_RADII;
    // A "GEO4" record whose counts do not fit is refused before its header is written.
    if (!r.wide && largest_count(obj) > kInt32Max) {
        if (why) *why = "GFAwrite_obj: format cannot handle 64-bit data";
        return 0;
    }
    write_header(r, obj, magic, data, old_layout);
    // The body is laid out by the flags the header carries.
    const bool ok = write_body(r, obj, data);
    if (why) *why = r.why;
    // A body that was laid out without a complaint still counts as failed if the stream noted a
    // write error, which is bit 2.
    return ok && !(s->failed & 2) ? 1 : 0;
}

namespace {

// A kind with one list of texture coordinates takes the last one a damaged record gives, and
// lets go of the one before.
void replace_list(GFAscalar_list& l, float* v, int64_t count) {
    // Freeing comes first because the assignment overwrites the one pointer to the old buffer; on
    // a first list that pointer is null, which free accepts.
    std::free(l.vals);
    l = GFAscalar_list{count, count, v};
}

// Reads the body of a type into obj; lists named in `drop` are read and let go.
bool read_body(Rec& r, GFAobj* obj, int32_t d, int drop_flags) {
    // Lists to be dropped are still read in full, because the stream can only be passed over by
    // reading it. The test for keeping a list therefore comes after its read.
    auto keep = [&](int32_t bit) { return !(drop_flags & bit); };
    // Gives a buffer to one of the object's adders, or frees it if the caller dropped that list. A
    // bit of 0 marks a list that cannot be dropped, such as vertices. A null buffer is passed
    // over, so an empty or failed read adds nothing and the failure is left to r.ok().
    auto adopt_verts = [&](int (*add)(GFAobj*, float*, int64_t, int), float* v, int64_t n, int32_t bit) {
        if (!v) return;
        if (bit && !keep(bit)) {
            std::free(v);
            return;
        }
        add(obj, v, n, 1);
    };
    // Reads pairs before triples, in the order put_uvs sends them. The store callback takes over
    // the buffer and gets the number of floats, not vertices.
    auto read_uvs = [&](int64_t n, auto&& store) {
        if (d & GFA_UVS) {
            float* v = r.get_floats(2 * n);
            if (v && keep(GFA_UVS)) store(v, 2 * n); else std::free(v);
        }
        if (d & GFA_UVWS) {
            float* v = r.get_floats(3 * n);
            if (v && keep(GFA_UVWS)) store(v, 3 * n); else std::free(v);
        }
    };
    // Gives the block to store, or frees it when there is nothing to keep; for an empty block v is
    // null and store is not called.
    auto read_vd = [&](auto&& store) {
        int64_t n = 0, size = 0;
        int32_t type = 0;
        unsigned char* v = r.get_vd(&n, &type, &size);
        if (v && keep(GFA_VERTEX_DATA)) store(v, n, type, size); else std::free(v);
    };
    // On overflow the record is marked bad, and the get functions then return null whatever size
    // is passed, so the result can go straight into a read.
    auto checked = [&](int64_t a, int64_t b) {
        int64_t out = 0;
        if (!times(a, b, &out)) r.fail("a count of the record is impossibly large");
        return out;
    };
    switch (obj->type) {
    case GFA_MESH: {
        // The two reads are separate declarators, which C++ evaluates in the order written, so m
        // comes off the stream before n. The same holds for the other lines that read several
        // fields in one declaration.
        const int64_t m = r.get_count(), n = r.get_count();
        const int64_t mn = checked(m, n);
        // Stops at the counts for an empty mesh, as write_body does. The object's own sizes are
        // set below, after the counts have been accepted.
        if (!r.ok() || mn == 0) return r.ok();
        obj->mesh.m = m;
        obj->mesh.n = n;
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, mn)), mn, 0);
        if (d & GFA_NORMALS) adopt_verts(GFAadd_normals, r.get_floats(3 * mn), mn, GFA_NORMALS);
        if (d & GFA_COLORS) adopt_verts(GFAadd_colors, r.get_floats(3 * mn), mn, GFA_COLORS);
        read_uvs(mn, [&](float* v, int64_t count) { replace_list(obj->mesh.uvs, v, count); });
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t t, int64_t sz) {
                GFAadd_to_valist(&obj->mesh.vdata, v, n2, t, sz, n2, 1);
            });
        if (d & GFA_PRIM_DATA) {
            const int64_t np = checked(m > 0 ? m - 1 : 0, n > 0 ? n - 1 : 0);
            int32_t* v = r.get_ints(np);
            if (v && keep(GFA_PRIM_DATA)) obj->mesh.pdata = GFAint_list{np, np, v}; else std::free(v);
        }
        if (d & GFA_VERTEX_TRANS) {
            float* v = r.get_floats(mn);
            if (v && keep(GFA_VERTEX_TRANS)) obj->mesh.vtrans = GFAscalar_list{mn, mn, v}; else std::free(v);
        }
        return r.ok();
    }
    case GFA_POLYH: {
        const int64_t npolys = r.get_count(), nindices = r.get_count(), nv = r.get_count();
        int64_t entries = 0;
        // The sum npolys + nindices + 1 is checked at both additions, because it sizes the next
        // read.
        if (!r.ok() || __builtin_add_overflow(npolys, nindices, &entries) ||
            __builtin_add_overflow(entries, int64_t(1), &entries))
            return r.fail("a count of the record is impossibly large");
        int64_t* plist = r.get_longs(entries);
        if (!r.ok()) {
            std::free(plist);
            return false;
        }
        if (entries > 1) {
            if (!GFAset_polygons(obj, plist, entries, 1)) return r.fail("the polygon list is damaged");
            // The counts now in the object are held against those of the record. The data values
            // further down are read by npolys, so a disagreement has to end the read here.
            if (obj->polyh.polys.npolys != npolys || obj->polyh.polys.nindices != nindices)
                return r.fail("the polygon list does not match its counts");
        } else {
            // A lone entry is the placeholder of an object without polygons; it was read to stay
            // in step and is not given to the object.
            std::free(plist);
        }
        if (nv == 0) return true;
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, nv)), nv, 0);
        if (d & GFA_NORMALS) adopt_verts(GFAadd_normals, r.get_floats(3 * nv), nv, GFA_NORMALS);
        if (d & GFA_COLORS) adopt_verts(GFAadd_colors, r.get_floats(3 * nv), nv, GFA_COLORS);
        read_uvs(nv, [&](float* v, int64_t count) { replace_list(obj->polyh.uvs, v, count); });
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t t, int64_t sz) {
                GFAadd_to_valist(&obj->polyh.vdata, v, n2, t, sz, n2, 1);
            });
        if (d & GFA_PRIM_DATA) {
            int32_t* v = r.get_ints(npolys);
            if (v && keep(GFA_PRIM_DATA)) obj->polyh.pdata = GFAint_list{npolys, npolys, v}; else std::free(v);
        }
        if (d & GFA_VERTEX_TRANS) {
            float* v = r.get_floats(nv);
            if (v && keep(GFA_VERTEX_TRANS)) obj->polyh.vtrans = GFAscalar_list{nv, nv, v}; else std::free(v);
        }
        return r.ok();
    }
    case GFA_POLYTRI: {
        const int64_t npts = r.get_count(), npls = r.get_count();
        const int64_t dls = r.get_long();
        if (!r.ok()) return false;
        // The adders decide the object's flags from what they are given; the record's flags say
        // what the record holds.
        for (int64_t i = 0; i < npts && r.ok(); ++i) {
            const int64_t n = r.get_count();
            if (!r.ok()) break;
            if (n == 0) continue;
            const int64_t nc = std::max<int64_t>(n - 2, 0);
            float* v = r.get_floats(checked(3, n));
            float* nrm = (d & GFA_NORMALS) ? r.get_floats(3 * n) : nullptr;
            float* cn = (d & GFA_CELL_NORMALS) ? r.get_floats(3 * nc) : nullptr;
            float* col = (d & GFA_COLORS) ? r.get_floats(3 * n) : nullptr;
            float* cc = (d & GFA_CELL_COLORS) ? r.get_floats(3 * nc) : nullptr;
            // None of the lists has reached the object yet, so this is the one place that can free
            // them. Those not read are null. Leaving the loop with bad set makes the function
            // return false at its end.
            if (!r.ok()) {
                for (float* p : {v, nrm, cn, col, cc}) std::free(p);
                break;
            }
            // Dropped lists become null, so the adder sees them as absent and not as empty.
            if (!keep(GFA_NORMALS)) { std::free(nrm); nrm = nullptr; }
            if (!keep(GFA_CELL_NORMALS)) { std::free(cn); cn = nullptr; }
            if (!keep(GFA_COLORS)) { std::free(col); col = nullptr; }
            if (!keep(GFA_CELL_COLORS)) { std::free(cc); cc = nullptr; }
            if (!GFAadd_polytriangle(obj, v, nrm, col, cc, cn, n, 1))
                return r.fail("the strips of the record disagree on their lists");
            // The strip just added is the last one, so its index comes from the object and not
            // from i: empty strips are skipped without being added, and i can run ahead of k.
            const int64_t k = obj->polytri.npolytris - 1;
            read_uvs(n, [&](float* uv, int64_t count) {
                // The float count tells the two forms apart: for 4 vertices, 8 floats are pairs
                // and 12 are triples.
                if (count == 2 * n) GFAadd_polytriangle_uvs(obj, uv, k, n, 1);
                else GFAadd_polytriangle_uvws(obj, uv, k, n, 1);
            });
            if (d & GFA_VERTEX_DATA)
                read_vd([&](unsigned char* b, int64_t n2, int32_t t, int64_t sz) {
                    GFAadd_polytriangle_vertex_data(obj, b, k, n2, t, sz, 1);
                });
            if (d & GFA_PRIM_DATA) {
                int32_t* p = r.get_ints(nc);
                if (p && keep(GFA_PRIM_DATA)) GFAadd_polytriangle_prim_data(obj, p, k, nc, 1); else std::free(p);
            }
            if (d & GFA_VERTEX_TRANS) {
                float* p = r.get_floats(n);
                if (p && keep(GFA_VERTEX_TRANS)) GFAadd_polytriangle_vertex_trans(obj, p, k, n, 1); else std::free(p);
            }
        }
        for (int64_t i = 0; i < npls && r.ok(); ++i) {
            const int64_t n = r.get_count();
            if (!r.ok()) break;
            if (n == 0) continue;
            const int64_t nseg = std::max<int64_t>(n - 1, 0);
            // Must match the count the writer chose: one color per segment under
            // GFA_SEGMENT_COLORS, otherwise one for the line.
            const int64_t ncc = (d & GFA_SEGMENT_COLORS) ? nseg : 1;
            float* v = r.get_floats(checked(3, n));
            float* col = (d & GFA_COLORS) ? r.get_floats(3 * n) : nullptr;
            float* cc = (d & GFA_CELL_COLORS) ? r.get_floats(3 * ncc) : nullptr;
            if (!r.ok()) {
                for (float* p : {v, col, cc}) std::free(p);
                break;
            }
            if (!keep(GFA_COLORS)) { std::free(col); col = nullptr; }
            if (!keep(GFA_CELL_COLORS)) { std::free(cc); cc = nullptr; }
            if (!GFAadd_polyline(obj, v, col, cc, d & GFA_SEGMENT_COLORS, n, 1))
                return r.fail("the polylines of the record disagree on their lists");
            // As with the strips, the index is that of the last polyline added and may be lower
            // than i.
            const int64_t k = obj->polytri.npolylines - 1;
            if (d & GFA_VERTEX_DATA)
                read_vd([&](unsigned char* b, int64_t n2, int32_t t, int64_t sz) {
                    GFAadd_polyline_vertex_data(obj, b, k, n2, t, sz, 1);
                });
            if (d & GFA_PRIM_DATA) {
                int32_t* p = r.get_ints(nseg);
                if (p && keep(GFA_PRIM_DATA)) GFAadd_polyline_prim_data(obj, p, k, nseg, 1); else std::free(p);
            }
        }
        if (dls && r.ok()) {
            const int64_t n = r.get_count();
            if (r.ok() && n > 0) {
                float* v = r.get_floats(checked(3, n));
                float* col = (d & GFA_COLORS) ? r.get_floats(3 * n) : nullptr;
                // The halves are taken by integer division, as in the writer, so both sides agree
                // for an odd count too: 7 vertices give 3.
                float* cc = (d & GFA_CELL_COLORS) ? r.get_floats(3 * (n / 2)) : nullptr;
                if (!r.ok()) {
                    for (float* p : {v, col, cc}) std::free(p);
                    return false;
                }
                if (!keep(GFA_COLORS)) { std::free(col); col = nullptr; }
                if (!keep(GFA_CELL_COLORS)) { std::free(cc); cc = nullptr; }
                GFAadd_disjoint_lines(obj, v, col, cc, n, 1);
                if (d & GFA_VERTEX_DATA)
                    read_vd([&](unsigned char* b, int64_t n2, int32_t t, int64_t sz) {
                        GFAadd_disjoint_vertex_data(obj, b, n2, t, sz, 1);
                    });
                if (d & GFA_PRIM_DATA) {
                    int32_t* p = r.get_ints(n / 2);
                    if (p && keep(GFA_PRIM_DATA)) GFAadd_disjoint_prim_data(obj, p, n / 2, 1); else std::free(p);
                }
            }
        }
        obj->data |= d & (GFA_UVS | GFA_UVWS | GFA_VERTEX_DATA | GFA_PRIM_DATA | GFA_VERTEX_TRANS);
        return r.ok();
    }
    case GFA_SPHERE: {
        const int64_t n = r.get_count();
        if (!r.ok() || n == 0) return r.ok();
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, n)), n, 0);
        if (!(d & GFA_NO_RADII)) {
            // Radii are not offered for dropping, so whatever was read goes to the object.
            float* v = r.get_floats(n);
            if (v) GFAadd_radii(obj, v, n, 1);
        }
        if (d & GFA_NORMALS) adopt_verts(GFAadd_normals, r.get_floats(3 * n), n, GFA_NORMALS);
        if (d & GFA_COLORS) adopt_verts(GFAadd_colors, r.get_floats(3 * n), n, GFA_COLORS);
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t t, int64_t sz) {
                GFAadd_to_valist(&obj->sphere.vdata, v, n2, t, sz, n2, 1);
            });
        if (d & GFA_VERTEX_TRANS) {
            float* v = r.get_floats(n);
            if (v && keep(GFA_VERTEX_TRANS)) obj->sphere.vtrans = GFAscalar_list{n, n, v}; else std::free(v);
        }
        if (d & GFA_CELL_COLORS) adopt_verts(GFAadd_cell_colors, r.get_floats(3 * n), n, GFA_CELL_COLORS);
        return r.ok();
    }
    case GFA_LABEL: {
        // Held to 1 << 26, or 67108864 labels, well below the general limit, as each label costs a
        // read and an allocation of its own.
        const int64_t n = r.get_count(1 << 26);
        const int32_t ha = r.get_int(), va = r.get_int(), tf = r.get_int();
        if (!r.ok() || n == 0) return r.ok();
        obj->label.halign = ha;
        obj->label.valign = va;
        obj->label.text_flags = tf;
        // Strings arrive one by one: the list grows with them, never by the count alone.
        std::vector<char*> texts;
        bool ok = true;
        for (int64_t i = 0; i < n && ok; ++i) {
            const int32_t len = r.get_int();
            char* text = nullptr;
            // The length counts the closing zero, so even an empty label has length 1. The last
            // argument asks for one byte more than is read, which is where the zero below goes.
            if (!r.ok() || len < 1 || !ZIVbytes_read_new(r.s, &text, len, 1)) {
                ok = false;
                break;
            }
            // Closes the text even if the record's own last byte is not zero, so that later string
            // calls stop inside the buffer.
            text[len] = '\0';
            texts.push_back(text);
        }
        if (!ok) {
            // The texts belong to this function until GFAadd_labels receives the list, so both
            // failure exits above that call free them one by one.
            for (char* t : texts) std::free(t);
            return r.fail("a label of the record is damaged");
        }
        auto** list = static_cast<char**>(kt::alloc_elements(texts.size(), sizeof(char*), "can't allocate list for labels"));
        if (!list) {
            for (char* t : texts) std::free(t);
            return r.fail("out of memory");
        }
        // Only the pointers are copied; the texts pass to the list, and the vector then goes away
        // without freeing them.
        std::memcpy(list, texts.data(), texts.size() * sizeof(char*));
        GFAadd_labels(obj, list, n, 1);
        adopt_verts(GFAadd_vertices, r.get_floats(3 * n), n, 0);
        adopt_verts(GFAadd_offsets, r.get_floats(3 * n), n, 0);
        if (d & GFA_COLORS) adopt_verts(GFAadd_colors, r.get_floats(3 * n), n, GFA_COLORS);
        return r.ok();
    }
    case GFA_VOLUME:
    case GFA_IMAGE: {
        // Three integers in either case: a volume's dimensions, or an image's pixel kind and its
        // two dimensions.
        const int32_t a = r.get_int(), b = r.get_int(), c = r.get_int();
        if (obj->type == GFA_VOLUME) {
            obj->volume.dims[0] = a;
            obj->volume.dims[1] = b;
            obj->volume.dims[2] = c;
        } else {
            obj->image.pixel_kind = a;
            obj->image.dims[0] = b;
            obj->image.dims[1] = c;
        }
        const int64_t nv = r.get_count();
        if (!r.ok()) return false;
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, nv)), nv, 0);
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t t, int64_t sz) {
                GFAadd_vertex_data(obj, v, n2, t, sz, 1);
            });
        return r.ok();
    }
    case GFA_POLYGON:
    case GFA_QUAD:
    case GFA_TRIANGLE: {
        const int64_t nv = r.get_count(), ncells = r.get_count();
        if (!r.ok()) return false;
        int64_t* cells = r.get_longs(ncells);
        if (cells) GFAadd_polygon_cells(obj, cells, ncells, 1);
        // The cells come before this exit, because the writer sends them even for an object
        // without vertices.
        if (!r.ok() || nv == 0) return r.ok();
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, nv)), nv, 0);
        if (d & GFA_NORMALS) adopt_verts(GFAadd_normals, r.get_floats(3 * nv), nv, GFA_NORMALS);
        if (d & GFA_COLORS) adopt_verts(GFAadd_colors, r.get_floats(3 * nv), nv, GFA_COLORS);
        read_uvs(nv, [&](float* v, int64_t count) { replace_list(obj->polygon.uvs, v, count); });
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t t, int64_t sz) {
                GFAadd_vertex_data(obj, v, n2, t, sz, 1);
            });
        if (d & GFA_CELL_COLORS) {
            const int64_t nc = r.get_count();
            adopt_verts(GFAadd_cell_colors, r.get_floats(checked(3, nc)), nc, GFA_CELL_COLORS);
        }
        return r.ok();
    }
    case GFA_IMAGE_TILED: {
        GFAimage_tiled& t = obj->image_tiled;
        t.pixel_kind = r.get_int();
        for (int32_t& x : t.dims) x = r.get_int();
        for (int32_t& x : t.tile_params) x = r.get_int();
        if (!r.ok()) return false;
        // The array lives inside the object, so its own address is passed in and no buffer is
        // made. A failure is noted by hand, since this read does not go through a Rec method.
        float* m = t.tile_matrix;
        if (!GFAfloat_array_read(r.s, &m, 16)) r.bad = true;
        const int64_t nv = r.get_count();
        if (!r.ok()) return false;
        adopt_verts(GFAadd_vertices, r.get_floats(checked(3, nv)), nv, 0);
        if (d & GFA_VERTEX_DATA)
            read_vd([&](unsigned char* v, int64_t n2, int32_t ty, int64_t sz) {
                GFAadd_vertex_data(obj, v, n2, ty, sz, 1);
            });
        return r.ok();
    }
    default: return r.fail("GFAread_obj: unable to read object type");
    }
}

}  // namespace

namespace {
// Declared ahead because the public function below calls it; the definition follows in the same
// unnamed namespace.
GFAobj* unserialize(GFAunixio* s, int flags, int proto_version, std::string* why);
}  // namespace

// Returns an object the caller owns, or null. The stream's quiet setting is put back on both
// outcomes, as unserialize returns here whether it succeeded or not.
GFAobj* GFAunserialize_obj(GFAunixio* s, int flags, int proto_version, std::string* why) {
    // The reader reports a damaged record once, naming its file; the primitives stay quiet.
    const int quiet = s->quiet;
    s->quiet = 1;
    GFAobj* obj = unserialize(s, flags, proto_version, why);
    s->quiet = quiet;
    return obj;
}

namespace {
GFAobj* unserialize(GFAunixio* s, int flags, int proto_version, std::string* why) {
    // Null with an empty reason means the stream ended before a record began; the later failures
    // set a text. A caller that reads record after record can tell the two apart this way.
    if (why) why->clear();
    // The magic is read under the old protocol because the record's real one is not known until
    // the magic has been seen.
    s->proto_version = kGFAprotoOld;
    int32_t raw = 0;
    if (!GFAint_read(s, &raw)) return nullptr;  // the end of the stream: no record here
    // A magic sent under the new protocol is being read under the old one, so it is compared both
    // as read and after ntohl, which reverses the bytes on a little-endian machine. The old magic
    // is accepted as read only.
    const int32_t swapped = static_cast<int32_t>(ntohl(static_cast<uint32_t>(raw)));
    // The width is settled here for the whole record, before the first count is read.
    Rec r{s, raw == kGFAmagicGM64 || swapped == kGFAmagicGM64, {}};
    int proto = 0;
    bool old_layout = false;
    if (raw == kGFAmagicGEOM) {
        old_layout = true;
        // A caller's version below 8 is kept for an old record; from 8 upward it becomes
        // kGFAprotoOld.
        proto = proto_version < 8 ? proto_version : kGFAprotoOld;
    } else if (raw != kGFAmagicGEO4 && raw != kGFAmagicGM64 && swapped != kGFAmagicGEO4 &&
               swapped != kGFAmagicGM64) {
        if (why) {
            char text[80];
            std::snprintf(text, sizeof(text), "GFAunserialize_obj: wrong magic number: %x", unsigned(raw));
            *why = text;
        }
        return nullptr;
    } else {
        proto = std::max(proto_version, int(kGFAprotoCurrent));
    }
    // Has to be set before the next read, since the rest of the header is under the record's own
    // protocol and not the one used for the magic.
    s->proto_version = proto;
    // The fixed fields are read in one run and checked afterwards: a short read leaves bad set, so
    // none of these values is used until ok() has been asked.
    const int32_t hdrsize = r.get_int();
    const int32_t data = r.get_int();
    const int32_t type = r.get_int();
    float extent[6] = {};
    float* e = extent;
    if (!GFAfloat_array_read(s, &e, 6)) r.bad = true;
    const int32_t has_extent = r.get_int();
    const int32_t has_surface = r.get_int();
    const int32_t has_lines = r.get_int();
    const int32_t nspace = r.get_int();
    (void)r.get_long();  // bytecount
    const int32_t nvals = r.get_int();
    // A reason already recorded in r is more exact than the caller's text and takes its place. No
    // object exists yet at the first uses; later exits go through give_up.
    auto fail = [&](const char* text) -> GFAobj* {
        if (why) *why = r.bad && r.why.empty() ? std::string(text) : (r.why.empty() ? text : r.why);
        return nullptr;
    };
    if (!r.ok()) return fail("the record is cut short");
    if (type < 1 || type > 11) return fail("GFAread_obj: unable to read object type");
    if (hdrsize < 0 || nvals < 0) return fail("the record's header is damaged");
    // The six floats are on the stream whether or not the object has an extent; has_extent decides
    // if they are used.
    GFAobj* obj = GFAcreate_obj(type, has_extent ? extent : nullptr);
    if (!obj) return fail("out of memory");
    // From here on the object must be destroyed on failure, along with the lists read_body has
    // already attached to it.
    auto give_up = [&](const char* text) -> GFAobj* {
        GFAdestroy_obj(obj);
        return fail(text);
    };
    obj->has_surface = has_surface;
    obj->has_lines = has_lines;
    obj->nspace = nspace;
    // The value entries grow as they arrive and must stay inside the header's size.
    if (nvals > 0) {
        std::vector<unsigned char> area;
        for (int32_t i = 0; i < nvals; ++i) {
            // A braced list is evaluated from left to right, so the three integers come off the
            // stream in order; as function arguments they would have no fixed order.
            int32_t entry[3] = {r.get_int(), r.get_int(), r.get_int()};
            // The entry is measured before room is made for it. With a header size of 40, two
            // entries of 8 data bytes take 20 each and fit, and a third is refused. Widening to
            // int64_t keeps the sum from overflowing.
            if (!r.ok() || entry[1] < 0 || int64_t(area.size()) + 12 + entry[1] > hdrsize)
                return give_up("the record's value list runs past its header");
            const size_t at = area.size();
            area.resize(at + 12 + size_t(entry[1]));
            std::memcpy(area.data() + at, entry, 12);
            if (entry[1] > 0 && !GFAbytes_read(s, area.data() + at + 12, entry[1]))
                return give_up("the record is cut short");
        }
        // The list is attached once it is complete, and nvals is set last, so a failure in the
        // loop leaves an object without values and not one with half a list.
        obj->vals = static_cast<unsigned char*>(kt::alloc_bytes(area.size(), "malloc fails on GFAval array"));
        if (!obj->vals) return give_up("out of memory");
        std::memcpy(obj->vals, area.data(), area.size());
        obj->nvals = nvals;
    }
    if (old_layout) {
        const int64_t total = value_bytes(obj);
        // In the old layout the header size covers values and names, so what the values leave is
        // the block of names.
        const int64_t rest = hdrsize - total;
        if (rest > 0) {
            char* block = nullptr;
            if (!ZIVbytes_read_new(s, &block, rest, 1)) return give_up("the record is cut short");
            // A zero past the end bounds the strlen below, even if the names in the record are not
            // closed.
            block[rest] = '\0';
            const size_t glen = std::strlen(block);
            if (glen > 0) GFAset_obj_groupname(obj, block);
            // The name starts after the group's zero byte. In a block of 7 bytes holding "ab" and
            // "cde", glen is 2, so the name is at offset 3. The first test keeps the offset inside
            // the block when the group fills it.
            if (int64_t(glen) + 1 < rest && block[glen + 1]) GFAset_obj_name(obj, block + glen + 1);
            std::free(block);
        }
    } else {
        char* group = nullptr;
        char* name = nullptr;
        // The second string is read only if the first arrived. Both pointers start as null, so the
        // frees below are right after a failure at either one.
        const bool names = GFAstring_read(s, &group) && GFAstring_read(s, &name);
        if (names && group[0]) GFAset_obj_groupname(obj, group);
        if (names && name[0]) GFAset_obj_name(obj, name);
        std::free(group);
        std::free(name);
        if (!names) return give_up("the record is cut short");
    }
    if (!read_body(r, obj, data, flags)) return give_up(r.why.empty() ? "the record is cut short" : r.why.c_str());
    // The record's flags, less those of the lists the caller had dropped.
    obj->data = data & ~(flags & kDroppable);
    if (GFAverify_on("ZIV_GFA_VERIFY")) GFAcheck_obj(obj, 0, nullptr);
    return obj;
}
}  // namespace

// Reads one record from a descriptor. The stream is destroyed on success and failure alike; the
// object does not depend on it and goes to the caller.
GFAobj* GFAread_obj(int fd, int flags, std::string* why) {
    GFAunixio* s = GFAunixio_create(fd);
    if (!s) {
        if (why) *why = "out of memory";
        return nullptr;
    }
    s->proto_version = kGFAprotoCurrent;
    GFAobj* obj = GFAunserialize_obj(s, flags, kGFAprotoCurrent, why);
    GFAunixio_destroy(s);
    return obj;
}

int GFAwrite_obj(const GFAobj* obj, int fd, int format, int flags, std::string* why) {
    char mode[4];
    GFAFile::compression_mode(kGFAopenWrite, mode);
    GFAunixio* s = GFAgzio_create(fd, mode);
    if (!s) {
        if (why) *why = "cannot start a compressed stream";
        return 0;
    }
    // Having the variable set is enough, whatever its value; it selects the old protocol and with
    // it the old layout and magic.
    const int proto = std::getenv("ZIV_GFA_WRITE_V2") ? kGFAprotoOld : kGFAprotoCurrent;
    const int ok = GFAserialize_obj(obj, s, format, flags, proto, why);
    // Runs even if the record was refused, so the stream is released on both paths. Its result
    // matters because compressed output may still be waiting in buffers and fail only when it is
    // flushed here.
    const int closed = GFAunixio_destroy(s);
    if (ok && closed != 0 && why) {
        // Output lost on the way to the disc: the system's reason, when it gave one.
        const int err = errno;
        *why = err ? std::string("the record could not be written: ") + std::strerror(err)
                   : std::string("the record could not be written to its end");
    }
    // Success needs both a complete record and a stream that closed without an error.
    return ok && closed == 0 ? 1 : 0;
}
