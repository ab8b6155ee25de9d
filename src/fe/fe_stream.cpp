/*
 * Turns the items received from the server, one tagged message at a time, into changes of a field
 * (set_zedezud_obj) or of a parameter group (set_param_obj). Sizes arrive as items of their own
 * before the arrays they describe, so an array is checked against what earlier items already set,
 * and an item out of order is refused or passed over. Payload reads the raw bytes, and refuse
 * reports a rejected item once per tag, with a memory that both functions share until
 * FEKTstream_forget_refusals clears it. After the items, FEKTfield_lacks can tell whether the
 * announced arrays really came.
 */
#include "src/fe/fe_stream.h"

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"

namespace {

// The names of the cell-set types of tag 18, by the payload's index.
const char* const kCellSetTypes[] = {"",    "Point", "Line",  "Polyline", "Tri",   "Quad",
                                     "Tet", "Hex",   "Prism", "Pyr",      "Polytri"};

// Counts that an item declares for items still to come. Each is one small integer whose payload
// says nothing of what will follow, yet each makes the field hold that many components, cell
// sets or properties at once: beyond these no result of a server is, only a peer out of step or
// a hostile one.
constexpr int kMaxComponents = 256;
// Both ends of the range are accepted, and the lower end is 1 where this limit is used, so a
// vector length of 0 is refused.
constexpr int kMaxVeclen = 1024;
// No item announces a number of cell sets; they are added one by one, so this limit is compared
// with the sets already present before each addition.
constexpr int kMaxCellSets = 1024;
// Applies to each cell set on its own, not to the field as a whole; a count of 0 is accepted.
constexpr int kMaxProps = 1024;
// Calculation grids a server reports: one per process of its computation.
constexpr int kMaxCalcGrids = 65536;

// The payload of an item: its bytes and how many there are.
struct Payload {
    // Borrowed from the message and not freed here. Whoever keeps the values beyond the call needs
    // a copy or a share of the array.
    const unsigned char* p;
    int64_t n;

    // A negative size answers false, so the -1 that bytes_of returns for an overflow fails this
    // test without a check of its own. A null payload fails even for 0 bytes.
    bool has(int64_t bytes) const { return bytes >= 0 && p && n >= bytes; }
    // The bytes are copied because a payload need not be aligned for the type. No length is
    // checked here: callers ask has() first.
    int32_t i32() const {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    int64_t i64() const {
        int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    // Reads the k-th double, so f64(1) needs 16 bytes and callers check has(16) or the exact
    // length before it.
    double f64(int k) const {
        double v;
        std::memcpy(&v, p + 8 * k, 8);
        return v;
    }
    // The text, up to its NUL or the payload's end.
    std::string text() const {
        if (!p || n <= 0) return {};
        // strnlen stops at the payload's end, so a text that came without its NUL is still read
        // within bounds.
        return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
    }
};

// The tags refused since the last forgetting (main thread only).
std::bitset<64> g_told;

// One line per tag: a server out of step repeats itself.
void refuse(int tag, const char* why) {
    // Tags outside 0 to 63 share the last slot, so after one of them is reported the others stay
    // silent. A second, different reason for the same tag is not reported either.
    const size_t slot = tag >= 0 && tag < 64 ? static_cast<size_t>(tag) : 63;
    if (g_told[slot]) return;
    g_told[slot] = true;
    ERRverror("", ERR_WARNING, "an item with tag %d from the server was left out: %s", tag, why);
}

// n × m × k bytes, or -1 when the product overflows or a factor is negative.
int64_t bytes_of(int64_t n, int64_t m, int64_t k) {
    if (n < 0 || m < 0 || k < 0) return -1;
    // The products are tested by division before they are formed, since a signed overflow would be
    // undefined. The tests for m and k being nonzero avoid dividing by zero; a zero factor simply
    // gives 0.
    const int64_t limit = std::numeric_limits<int64_t>::max();
    if (m && n > limit / m) return -1;
    if (k && n * m > limit / k) return -1;
    return n * m * k;
}

// A minimum or maximum in the storage of a data type: truncated for the integers and their low
// bits kept, rounded for floats.
void convert(double v, int type, unsigned char out[8]) {
    // All 8 bytes are cleared first, so a narrow type leaves no stray bytes behind its value, and
    // an unknown type gives zeros.
    std::memset(out, 0, 8);
    switch (type) {
        case DTYPE_BYTE: {
            // The step through int64_t keeps the low bits well defined: 300.7 becomes 300 and then
            // 300 & 0xff = 44. Callers check finite_in_range first, because converting a double
            // beyond int64_t is undefined.
            const uint8_t b = static_cast<uint8_t>(static_cast<int64_t>(std::trunc(v)) & 0xff);
            std::memcpy(out, &b, 1);
            break;
        }
        case DTYPE_SHORT: {
            // A negative value survives the mask: -1.5 becomes -1, then 65535 as an unsigned
            // 16-bit value, and -1 again as int16_t.
            const int16_t s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(std::trunc(v)) & 0xffff));
            std::memcpy(out, &s, 2);
            break;
        }
        case DTYPE_INT: {
            const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v)) & 0xffffffff));
            std::memcpy(out, &i, 4);
            break;
        }
        case DTYPE_FLOAT: {
            const float f = static_cast<float>(v);
            std::memcpy(out, &f, 4);
            break;
        }
        case DTYPE_DOUBLE:
            std::memcpy(out, &v, 8);
            break;
        default:
            break;
    }
}

// The bound lies just below 2 to the 63rd, about 9.223e18, so each value that passes can be
// converted to int64_t.
bool finite_in_range(double v) { return std::isfinite(v) && std::fabs(v) < 9.2e18; }

// n floats of a payload, all finite.
bool finite_floats(const unsigned char* p, int64_t n) {
    // n counts floats, not bytes, and the caller vouches that 4 * n bytes are there. With n of 0
    // the pointer is not read and the answer is true.
    for (int64_t k = 0; k < n; ++k) {
        float v;
        std::memcpy(&v, p + 4 * k, 4);
        if (!std::isfinite(v)) return false;
    }
    return true;
}

void set_named_text(OMobj_id parent, const char* array, int index, const char* name,
                    const std::string& text) {
    // Addresses one element by a path such as "node_data[2]"; when the parent has no such element
    // the text is dropped without a report.
    char path[64];
    std::snprintf(path, sizeof path, "%s[%d]", array, index);
    const OMobj_id sub = OMfind_str_subobj(parent, path, 0);
    if (!OMis_null_obj(sub)) kt::om::Params(sub).set(name, text);
}

int64_t nnodes_of(OMobj_id f) {
    int64_t n = 0;
    // A failed query counts as no nodes, so checks that compare against the node count see 0 and
    // not an undefined number.
    return FLDget_nnodes(f, &n) == 1 ? n : 0;
}

void image_item(OMobj_id f, const Payload& p) {
    if (!p.has(8)) return refuse(41, "the image has no size");
    int32_t w = 0, h = 0;
    std::memcpy(&w, p.p, 4);
    std::memcpy(&h, p.p + 4, 4);
    const int64_t pixels = bytes_of(w, h, 1);
    if (w <= 0 || h <= 0 || pixels < 0 || !p.has(8 + bytes_of(pixels, 8, 1)))
        return refuse(41, "the image's pixels do not fit its payload");
    // Both counts of dimensions are set before the sizes, and the component count before each
    // component, because each call fills in what the one before made room for.
    FLDset_ndim(f, 2);
    FLDset_nspace(f, 2);
    const int64_t dims[2] = {w, h};
    FLDset_dims(f, dims);
    FLDset_node_data_ncomp(f, 2);
    FLDset_node_data_veclen(f, 0, 4);
    // After 8 bytes of width and height come 4 bytes per pixel and then one float per pixel. An
    // image of 2 x 3 has 24 colour bytes from offset 8 and 6 floats from offset 32, 56 bytes in
    // all.
    FLDset_node_data(f, 0, const_cast<unsigned char*>(p.p + 8), DTYPE_BYTE, 4 * pixels, 0);
    FLDset_node_data_veclen(f, 1, 1);
    FLDset_node_data(f, 1, const_cast<unsigned char*>(p.p + 8 + 4 * pixels), DTYPE_FLOAT, pixels, 0);
    auto* points = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 4, nullptr));
    if (!points) return;
    points[0] = 0;
    points[1] = 0;
    // The points are two corners of two floats each, the first at the origin and the last at the
    // index of the last pixel: a width of 640 gives 639.
    points[2] = static_cast<float>(w - 1);
    points[3] = static_cast<float>(h - 1);
    FLDset_points(f, points, 4, 1);
    FLDset_node_data_id(f, 0, 669);
}

}  // namespace

// Until this is called, a tag that was refused once stays silent, so it belongs where a fresh
// report is wanted.
void FEKTstream_forget_refusals() { g_told.reset(); }

// The result is 0 on each path, a refused item included, so a caller cannot tell from it whether
// the field changed. "return refuse(...), 0" reports and then yields that 0.
int set_zedezud_obj(OMobj_id f, const FEKTMessage& m) {
    // A message without a payload counts as 0 bytes whatever its payload_len says, so the length
    // checks below reject it.
    const Payload p{static_cast<const unsigned char*>(m.payload), m.payload ? m.payload_len : 0};
    // The same index i means a node component for the node tags and a cell set for the cell tags;
    // j then picks the component within that cell set.
    const int tag = m.subcode, i = m.comp_index, j = m.cell_comp, t = m.dtype;
    const int tsize = DTYPEtype_size_of(t);
    // Puts cell set i into s and is true only when it exists. Most cell items that name a missing
    // set are passed over without a report.
    auto set_of = [&](OMobj_id* s) { return FLDget_cell_set(f, i, s) == 1 && !OMis_null_obj(*s); };
    auto int_item = [&](auto&& apply) {
        if (!p.has(4)) return refuse(tag, "its payload is shorter than one integer");
        apply(p.i32());
    };
    // A count for what is still to come, within its bound.
    auto count_item = [&](int lo, int hi, const char* what, auto&& apply) {
        if (!p.has(4)) return refuse(tag, "its payload is shorter than one integer");
        if (p.i32() < lo || p.i32() > hi) {
            char why[120];
            std::snprintf(why, sizeof why, "%s of %d is not within %d to %d", what, p.i32(), lo, hi);
            return refuse(tag, why);
        }
        apply(p.i32());
    };
    OMobj_id s = OMnull_obj;
    switch (tag) {
        case 1: int_item([&](int v) { FLDset_ndim(f, v); }); break;
        case 2: {
            int ndim = 0;
            // Relies on tag 1 having set the number of dimensions; each size takes 8 bytes, so a
            // 3D field needs 24.
            if (FLDget_ndim(f, &ndim) != 1 || ndim < 1 || ndim > 3 || !p.has(8 * ndim))
                return refuse(tag, "the dimensions do not fit the field's or the payload"), 0;
            std::vector<int64_t> dims(static_cast<size_t>(ndim));
            std::memcpy(dims.data(), p.p, 8 * static_cast<size_t>(ndim));
            for (int64_t d : dims)
                if (d < 1) return refuse(tag, "a dimension is not positive"), 0;
            FLDset_dims(f, dims.data());
            break;
        }
        case 3: int_item([&](int v) { FLDset_nspace(f, v); }); break;
        case 4: int_item([&](int v) { FLDset_npoints(f, v); }); break;
        case 5: {
            // The count comes from the payload's length alone, so up to 3 trailing bytes that make
            // no whole float are ignored.
            if (!finite_floats(p.p, p.n / 4)) return refuse(tag, "a point is no finite number"), 0;
            std::vector<float> v(static_cast<size_t>(p.n / 4));
            if (!v.empty()) std::memcpy(v.data(), p.p, v.size() * 4);
            FLDset_points(f, v.data(), static_cast<int64_t>(v.size()), 0);
            break;
        }
        case 6:
            if (!p.has(8) || p.i64() < 0) return refuse(tag, "no node count"), 0;
            FLDset_nnodes(f, p.i64());
            break;
        case 7: {
            int ns = 0;
            FLDget_nspace(f, &ns);
            // Needs the node count of tag 6 and the space of tag 3: 10 nodes in 3 dimensions take
            // 10 * 3 * 4 = 120 bytes, and bytes / 4 hands over 30 values.
            const int64_t bytes = bytes_of(nnodes_of(f), ns, 4);
            if (!p.has(bytes)) return refuse(tag, "the coordinates do not fill the field's nodes"), 0;
            FLDset_coord(f, reinterpret_cast<float*>(const_cast<unsigned char*>(p.p)), bytes / 4, 0);
            break;
        }
        case 8: count_item(0, kMaxComponents, "a component count", [&](int v) { FLDset_node_data_ncomp(f, v); }); break;
        case 9: count_item(1, kMaxVeclen, "a vector length", [&](int v) { FLDset_node_data_veclen(f, i, v); }); break;
        case 10: int_item([&](int v) { FLDset_node_data_id(f, i, v); }); break;
        case 11: int_item([&](int v) { FLDset_node_null_flag(f, i, v); }); break;
        case 12:
            // A type without a size has no null value to read, so tsize of 0 is refused along with
            // a payload that is too short.
            if (!tsize || !p.has(tsize)) return refuse(tag, "no value of the item's type"), 0;
            FLDset_node_null_data(f, i, reinterpret_cast<const char*>(p.p), t);
            break;
        case 13: set_named_text(f, "node_data", i, "labels", p.text()); break;
        case 14: set_named_text(f, "node_data", i, "units", p.text()); break;
        case 15: {
            int veclen = 0;
            FLDget_node_data_veclen(f, i, &veclen);
            // The node count and the component's vector length must have come before: 10 nodes
            // with a vector length of 3 and 4-byte values need 120 bytes. A product of 0, which a
            // missing count gives, is refused too.
            const int64_t bytes = bytes_of(nnodes_of(f), veclen, tsize);
            if (!tsize || bytes <= 0 || !p.has(bytes))
                return refuse(tag, "the node data do not fill the field's nodes"), 0;
            // Shared when the payload is a platform array of the values (the receiver reads
            // them into one), copied otherwise. The values set the type; retyping the old
            // values first would fill a whole array only to drop it.
            FLDset_node_data(f, i, const_cast<unsigned char*>(p.p), t, bytes / tsize, 2);
            FLDset_node_data_type(f, i, t);
            break;
        }
        case 16: {
            if (!p.has(16)) return refuse(tag, "no minimum and maximum"), 0;
            // An item whose type lies outside this range is skipped without a report, since
            // convert could not store it.
            if (t < DTYPE_BYTE || t > DTYPE_DOUBLE) break;
            if (!finite_in_range(p.f64(0)) || !finite_in_range(p.f64(1)))
                return refuse(tag, "the minimum or maximum is no finite number"), 0;
            unsigned char lo[8], hi[8];
            convert(p.f64(0), t, lo);
            convert(p.f64(1), t, hi);
            FLDset_node_data_minmax(f, i, reinterpret_cast<char*>(lo), reinterpret_cast<char*>(hi), t);
            break;
        }
        case 17:
            if (m.obj_kind == 1 || m.obj_kind == 7 || m.obj_kind == 8) FLDset_ncell_sets(f, 0);
            break;
        case 18:
            if (m.obj_kind != 1 && m.obj_kind != 7 && m.obj_kind != 8) break;
            // The range check also protects the table below, which is indexed directly with this
            // number from the payload.
            if (!p.has(4) || p.i32() < 0 || p.i32() > 10)
                return refuse(tag, "the cell type is none of the eleven"), 0;
            if (int sets = 0; FLDget_ncell_sets(f, &sets) == 1 && sets >= kMaxCellSets)
                return refuse(tag, "the field has as many cell sets as a field may have"), 0;
            FLDadd_cell_set(f, kCellSetTypes[p.i32()]);
            break;
        case 19:
            if (!p.has(8) || p.i64() < 0) return refuse(tag, "no cell count"), 0;
            if (set_of(&s)) FLDset_ncells(s, p.i64());
            break;
        case 23: {
            if (!set_of(&s)) break;
            int64_t n = 0;
            int k = 0;
            FLDget_ncells(s, &n);
            FLDget_cell_set_nnodes(s, &k);
            const int64_t count = bytes_of(n, k, 1);
            // Needs the cell count of tag 19 first; with no cells there is nothing to connect and
            // the item is passed over. Two tetrahedra have 2 * 4 = 8 indices, which take 32 bytes.
            if (count <= 0) break;
            if (!p.has(bytes_of(count, 4, 1)))
                return refuse(tag, "the connectivity does not fill the cell set"), 0;
            // Indices out of the field's nodes would be followed by every later reader.
            const int64_t nodes = nnodes_of(f);
            // The indices come as 32-bit integers and are widened to the 64 bits that
            // FLDset_node_connect takes. The list is checked to its end before the cell set is
            // touched, so a bad index leaves the old connectivity in place.
            std::vector<int64_t> list(static_cast<size_t>(count));
            for (int64_t c = 0; c < count; ++c) {
                int32_t v;
                std::memcpy(&v, p.p + 4 * c, 4);
                // A field whose node count has not arrived has 0 nodes, so every index fails here;
                // the nodes have to come before the cells.
                if (v < 0 || v >= nodes) return refuse(tag, "a cell names a node the field does not have"), 0;
                list[static_cast<size_t>(c)] = v;
            }
            FLDset_node_connect(s, list.data(), count, 0);
            break;
        }
        case 25:
            if (set_of(&s)) count_item(0, kMaxProps, "a property count", [&](int v) { FLDset_cell_nprops(s, v); });
            break;
        case 26: {
            if (!p.has(4) || !set_of(&s)) break;
            float* props = nullptr;
            int64_t size = 0;
            if (FLDget_cell_props(s, &props, &size, 2) == 1 && props) {
                // Only the first property is written, and only when the array holds one. The array
                // is released afterwards in either case.
                if (size > 0) std::memcpy(props, p.p, 4);
                ARRfree(props);
            }
            break;
        }
        case 30: {
            if (!p.has(64)) return refuse(tag, "no 4 x 4 matrix"), 0;
            // The field's transform is a group: the matrix is its "mat".
            if (!finite_floats(p.p, 16)) return refuse(tag, "the matrix holds no finite number"), 0;
            float m16[16];
            std::memcpy(m16, p.p, 64);
            GDxform_set_matrix(OMfind_subobj(f, OMstr_to_name("xform"), 0), m16);
            break;
        }
        case 31: {
            if (!p.has(12)) return refuse(tag, "no translation"), 0;
            if (!finite_floats(p.p, 3)) return refuse(tag, "the translation is no finite number"), 0;
            float v[3];
            std::memcpy(v, p.p, 12);
            GDxform_set_xlate(OMfind_subobj(f, OMstr_to_name("xform"), 0), v);
            break;
        }
        case 32:
            if (set_of(&s)) count_item(0, kMaxComponents, "a component count", [&](int v) { FLDset_cell_data_ncomp(s, v); });
            break;
        case 33:
            if (set_of(&s)) count_item(1, kMaxVeclen, "a vector length", [&](int v) { FLDset_cell_data_veclen(s, j, v); });
            break;
        case 34:
            if (set_of(&s)) int_item([&](int v) { FLDset_cell_data_id(s, j, v); });
            break;
        case 35:
            if (set_of(&s)) set_named_text(s, "cell_data", j, "labels", p.text());
            break;
        case 36:
            if (set_of(&s)) set_named_text(s, "cell_data", j, "units", p.text());
            break;
        case 37: {
            if (!set_of(&s)) break;
            int64_t n = 0;
            int veclen = 0;
            FLDget_ncells(s, &n);
            FLDget_cell_data_veclen(s, j, &veclen);
            // The cell counterpart of tag 15: the size is built from the cells of this set, not
            // from the field's nodes, and bytes / tsize is again the number of values.
            const int64_t bytes = bytes_of(n, veclen, tsize);
            if (!tsize || bytes <= 0 || !p.has(bytes))
                return refuse(tag, "the cell data do not fill the cell set"), 0;
            FLDset_cell_data(s, j, const_cast<unsigned char*>(p.p), t, bytes / tsize, 2);
            break;
        }
        case 38:
            if (!tsize || !p.has(tsize)) return refuse(tag, "no value of the item's type"), 0;
            if (set_of(&s)) FLDset_cell_null_data(s, j, reinterpret_cast<const char*>(p.p), t);
            break;
        case 40: {
            if (p.n != 16 || !set_of(&s)) break;
            int u = -1;
            // The type is the one the component already has, not the one in the message, so the
            // component's values should have been set before this item.
            FLDget_cell_data_type(s, j, &u);
            if (!finite_in_range(p.f64(0)) || !finite_in_range(p.f64(1)))
                return refuse(tag, "the minimum or maximum is no finite number"), 0;
            unsigned char lo[8], hi[8];
            convert(p.f64(0), u, lo);
            convert(p.f64(1), u, hi);
            FLDset_cell_data_minmax(s, j, reinterpret_cast<char*>(lo), reinterpret_cast<char*>(hi), u);
            break;
        }
        case 41: image_item(f, p); break;
        // An unknown tag changes nothing and is printed each time, as it does not go through
        // refuse.
        default: ERRprint(1, "unsupported tag, in set_zedezud_obj(%d).\n", tag); break;
    }
    return 0;
}

// Uses the same tag numbers as set_zedezud_obj but writes to a parameter group of the receiver
// instead of a field. It returns 0 on each path, also when the group is missing.
int set_param_obj(OMobj_id receiver, int grid_type, const FEKTMessage& m) {
    const Payload p{static_cast<const unsigned char*>(m.payload), m.payload ? m.payload_len : 0};
    const OMobj_id target = OMfind_subobj(receiver, OMstr_to_name(grid_type == 4 ? "ucdParam" : "fldParam"), 0);
    if (OMis_null_obj(target)) return 0;
    const kt::om::Params t(target);
    // Only "fldParam" serves several grid types, so the type is recorded there; "ucdParam" stands
    // for type 4 alone.
    if (grid_type != 4) t.set("grid_type", grid_type);
    char node[48], cell[48];
    std::snprintf(node, sizeof node, "node_data[%d]", m.comp_index);
    std::snprintf(cell, sizeof cell, "cell_data[%d]", m.cell_comp);
    // Takes a path below the group, such as "node_data[1]", and is looked up anew for each item.
    auto sub = [&](const char* path) { return kt::om::Params(OMfind_str_subobj(target, path, 0)); };
    const int tag = m.subcode;
    // The counts size the group's arrays: each within what a grid has.
    auto ints = [&](const kt::om::Params& where, const char* name, int lo, int hi) {
        // A payload too short for an integer is passed over here without a report, unlike a number
        // outside the range.
        if (!p.has(4)) return;
        if (p.i32() < lo || p.i32() > hi) {
            char why[120];
            std::snprintf(why, sizeof why, "its %s of %d is not within %d to %d", name, p.i32(), lo, hi);
            return refuse(tag, why);
        }
        where.set(name, static_cast<int>(p.i32()));
    };
    auto range = [&](const kt::om::Params& where) {
        if (!p.has(16)) return;
        // Both values are checked before either is stored, so a bad maximum does not leave a new
        // minimum beside an old maximum.
        if (!finite_in_range(p.f64(0)) || !finite_in_range(p.f64(1)))
            return refuse(tag, "the minimum or maximum is no finite number");
        where.set("min", p.f64(0));
        where.set("max", p.f64(1));
    };
    switch (tag) {
        case 1: ints(t, "ndim", 1, 3); break;
        case 3: ints(t, "nspace", 1, 3); break;
        case 8: ints(t, "nnode_data", 0, kMaxComponents); break;
        case 9: ints(sub(node), "veclen", 1, kMaxVeclen); break;
        case 13: sub(node).set("labels", p.text()); break;
        case 16: range(sub(node)); break;
        case 20: ints(t, "cell_ndim", 0, 3); break;
        case 32: ints(t, "ncell_data", 0, kMaxComponents); break;
        case 33: ints(sub(cell), "veclen", 1, kMaxVeclen); break;
        case 35: sub(cell).set("labels", p.text()); break;
        case 40: range(sub(cell)); break;
        case 44:
        case 45: {
            const std::optional<int> ns = t.get<int>("nspace");
            // The length follows from "nspace", which tag 3 must have set: 3 dimensions need 24
            // bytes. Without a usable value the item is skipped silently.
            if (!ns || *ns < 1 || *ns > 3 || !p.has(8 * *ns)) break;
            std::vector<double> v(static_cast<size_t>(*ns));
            std::memcpy(v.data(), p.p, v.size() * 8);
            for (double x : v)
                if (!std::isfinite(x)) return refuse(tag, "an extent is no finite number"), 0;
            t.set_array(m.subcode == 44 ? "min_ext" : "max_ext", v.data(), *ns);
            break;
        }
        // The full 32-bit range makes this bound accept any number; only the payload's length is
        // checked.
        case 46: ints(sub(node), "type", INT32_MIN, INT32_MAX); break;
        case 47: ints(sub(cell), "type", INT32_MIN, INT32_MAX); break;
        case 48: {
            // Works like the extents but depends on "ndim" from tag 1, and a single dimension
            // below 1 rejects the whole list.
            const std::optional<int> nd = t.get<int>("ndim");
            if (!nd || *nd < 1 || *nd > 3 || !p.has(8 * *nd)) break;
            std::vector<int64_t> v(static_cast<size_t>(*nd));
            std::memcpy(v.data(), p.p, v.size() * 8);
            for (int64_t d : v)
                if (d < 1) return refuse(tag, "a dimension is not positive"), 0;
            t.set_array("dims", v.data(), *nd);
            break;
        }
        case 49: {
            // The payload holds three 32-bit numbers for one calculation grid, and grid_index is
            // their slot in all three arrays. For index 2 each array needs at least 3 elements.
            const int g = m.grid_index;
            if (g < 0 || !p.has(12)) break;
            const char* names[3] = {"calc_grid_i", "calc_grid_j", "calc_grid_k"};
            void* arrays[3] = {nullptr, nullptr, nullptr};
            int sizes[3] = {0, 0, 0};
            bool all = true;
            for (int a = 0; a < 3; ++a) {
                int type = DTYPE_INT;
                arrays[a] = OMret_name_array_ptr(target, OMstr_to_name(names[a]), 2, &sizes[a], &type);
                all = all && arrays[a] && type == DTYPE_INT && g < sizes[a];
            }
            // Written only if all three arrays are there, hold integers and reach this slot, so a
            // grid does not get some of its numbers without the others.
            if (all)
                for (int a = 0; a < 3; ++a) std::memcpy(static_cast<int32_t*>(arrays[a]) + g, p.p + 4 * a, 4);
            // Each array that was obtained is released, also when nothing was written.
            for (void* a : arrays)
                if (a) ARRfree(a);
            break;
        }
        case 50: ints(t, "calc_num", 0, kMaxCalcGrids); break;
        default: break;
    }
    return 0;
}

namespace {

// The number of values an array holds (0 when it holds none), without making any.
int64_t stored(OMobj_id parent, const char* path) {
    const OMobj_id a = OMfind_str_subobj(parent, path, 0);
    if (OMis_null_obj(a)) return 0;
    // An array whose announced size is beyond any memory is refused by the object manager, with
    // a line of its own: here that only means its values are not there.
    const ErrSquash quiet;
    int type = 13;
    void* p = nullptr;
    int64_t n = 0;
    // Only the count is wanted, so the array is released at once. A failed query gives 0, the same
    // as an array without values.
    if (OMget_array_sz_v(a, &type, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return 0;
    ARRfree(p);
    return n;
}

std::string count_text(int64_t n) { return std::to_string(static_cast<long long>(n)); }

}  // namespace

// Returns the first shortage found as a phrase to follow the field's name, or an empty string when
// nothing is missing. It compares the stored number of values with the number the counts call for
// and looks at nodes before cell sets.
std::string FEKTfield_lacks(OMobj_id f, bool explicit_coords, bool needs_data) {
    const int64_t n = nnodes_of(f);
    // A field without nodes has announced nothing, so nothing can be missing from it, even when
    // needs_data is true.
    if (n <= 0) return {};
    int ns = 0, ncomp = 0;
    FLDget_nspace(f, &ns);
    // With a last factor of 1, bytes_of counts values and not bytes: 10 nodes in 3 dimensions must
    // have exactly 30. Fields whose coordinates are not explicit skip this test.
    if (explicit_coords && stored(f, "coordinates.values") != bytes_of(n, ns, 1))
        return "its " + count_text(n) + " nodes have no coordinates";
    if (FLDget_node_data_ncomp(f, &ncomp) != 1) ncomp = 0;
    // needs_data only decides whether having no component at all is a fault; components that were
    // announced are checked in the loop below either way.
    if (needs_data && ncomp <= 0) return "its grid of " + count_text(n) + " nodes has no values";
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 0;
        FLDget_node_data_veclen(f, c, &veclen);
        char path[48];
        std::snprintf(path, sizeof path, "node_data[%d].values", c);
        // The match is exact, so too many values are reported just like too few, as happens when
        // the node count changed after the values came.
        if (stored(f, path) != bytes_of(n, veclen, 1))
            return "its grid of " + count_text(n) + " nodes lacks the values of component " + std::to_string(c);
    }
    int nsets = 0;
    if (FLDget_ncell_sets(f, &nsets) != 1) nsets = 0;
    for (int k = 0; k < nsets; ++k) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(f, k, &set) != 1 || OMis_null_obj(set)) continue;
        int64_t cells = 0;
        int corners = 0, cncomp = 0;
        FLDget_ncells(set, &cells);
        FLDget_cell_set_nnodes(set, &corners);
        // A cell set without cells is complete as it stands, so its connectivity and cell data are
        // not looked at.
        if (cells <= 0) continue;
        // One index is expected per cell and corner: 5 hexahedra of 8 corners need 40.
        if (stored(set, "node_connect_list") != bytes_of(cells, corners, 1))
            return "its cell set " + std::to_string(k) + " of " + count_text(cells) + " cells has no connectivity";
        if (FLDget_cell_data_ncomp(set, &cncomp) != 1) cncomp = 0;
        for (int c = 0; c < cncomp; ++c) {
            int veclen = 0;
            FLDget_cell_data_veclen(set, c, &veclen);
            char path[48];
            std::snprintf(path, sizeof path, "cell_data[%d].values", c);
            if (stored(set, path) != bytes_of(cells, veclen, 1))
                return "its cell set " + std::to_string(k) + " lacks the values of cell component " + std::to_string(c);
        }
    }
    return {};
}
