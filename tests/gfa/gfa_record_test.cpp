/*
 * Turns GFA objects into records and back, and checks that nothing is lost, that record sizes
 * hold, and that damaged, truncated or oversized input is refused with a reason. make_object
 * builds a filled object, record_bytes writes it through a scratch file and returns the bytes,
 * read_back parses bytes into a new object, and expect_same compares the two objects. The damage
 * tests alter or shorten the bytes between writing and reading. Format 0 stands for narrow counts
 * and format 1 for the 64-bit (GM64) ones, and a protocol argument of 10 selects the current
 * layout, 7 the old one.
 */
#include "src/gfa/gfa_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfa_test_support.h"
#include "tests/support/test_support.h"
#include "platform/base/err_capture.h"
#include "src/gfa/gfa_error.h"

namespace {

using gfa_test::Bytes;
using gfa_test::Scratch;

// Lets RecPtr free an object through GFAdestroy_obj, so an ASSERT that leaves a test early does
// not leak it. unique_ptr skips the deleter for a null pointer, so a refused record needs no check
// of its own.
struct RecDeleter {
    void operator()(GFAobj* o) const { GFAdestroy_obj(o); }
};
using RecPtr = std::unique_ptr<GFAobj, RecDeleter>;

// Fills a list with rising values that are the same on each call, so a shifted or reordered float
// shows up in a comparison. Element 17 is 17/97, about 0.175; values start again from 0 at element
// 97, far beyond the 24 floats used at most here.
std::vector<float> ramp(size_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = scale * float(i % 97) / 97.0f;
    return v;
}

// One object of each type with the optional lists its type takes.
RecPtr make_object(int32_t type) {
    // Six different values, so that a swapped or skipped float is noticed when extents are
    // compared. Only the mesh and the volume get it; the other types pass null, which puts objects
    // made with and without an extent through the round trip.
    const float extent[6] = {-1, 1, -2, 2, -3, 3};
    RecPtr o;
    switch (type) {
    case GFA_MESH: {
        o.reset(GFAcreate_obj(GFA_MESH, extent));
        // A grid of 2 × 3 gives 6 vertices, hence 18 floats for positions, normals and colours. It
        // has (2 - 1) × (3 - 1) = 2 cells, which matches the two prim data values below.
        o->mesh.m = 2;
        o->mesh.n = 3;
        auto v = ramp(18), c = ramp(18);
        GFAadd_vertices(o.get(), v.data(), 6, 0);
        GFAadd_normals(o.get(), v.data(), 6, 0);
        GFAadd_colors(o.get(), c.data(), 6, 0);
        GFAadd_uvs(o.get(), v.data(), 6, 0);
        int32_t pd[2] = {7, 8};
        GFAadd_prim_data(o.get(), pd, 2, 0);
        GFAadd_vertex_trans(o.get(), c.data(), 6, 0);
        // 6 vertices × 1 value × 4 bytes make 24 bytes, each holding its own index so that a byte
        // out of place is caught by the memcmp in expect_same.
        unsigned char bytes[24];
        for (int i = 0; i < 24; ++i) bytes[i] = static_cast<unsigned char>(i);
        GFAadd_vertex_data(o.get(), bytes, 6, 1, 4, 0);
        break;
    }
    case GFA_POLYH: {
        o.reset(GFAcreate_obj(GFA_POLYH, nullptr));
        auto v = ramp(12);
        GFAadd_vertices(o.get(), v.data(), 4, 0);
        // A triangle and a quad, so the index list holds polygons of different length: 3 + 4 = 7
        // indices, the total expect_same looks for. Only the triangle carries a flag value.
        const int64_t tri[3] = {1, 2, 3}, quad[4] = {1, 2, 3, 4};
        GFAadd_polygon(o.get(), tri, 3, 0x2);
        GFAadd_polygon(o.get(), quad, 4, 0);
        int32_t pd[2] = {5, 6};
        GFAadd_prim_data(o.get(), pd, 2, 0);
        break;
    }
    case GFA_POLYTRI: {
        o.reset(GFAcreate_obj(GFA_POLYTRI, nullptr));
        // A strip of n vertices has n - 2 triangles: the first strip's 5 vertices need 3 cell
        // colours, or 9 floats. The second strip uses 4 vertices and reads only the front of the
        // same arrays.
        auto v = ramp(15), c = ramp(15), cc = ramp(9);
        GFAadd_polytriangle(o.get(), v.data(), v.data(), c.data(), cc.data(), nullptr, 5, 0);
        GFAadd_polytriangle(o.get(), v.data(), v.data(), c.data(), cc.data(), nullptr, 4, 0);
        GFAadd_polytriangle_uvs(o.get(), v.data(), 0, 5, 0);
        GFAadd_polytriangle_uvs(o.get(), v.data(), 1, 4, 0);
        // With 4 vertices the polyline has 3 segments and the disjoint lines have 2, so the same
        // colour array yields 3 cell colours for one and 2 for the other; expect_same checks both
        // counts.
        GFAadd_polyline(o.get(), v.data(), c.data(), cc.data(), GFA_SEGMENT_COLORS, 4, 0);
        GFAadd_disjoint_lines(o.get(), v.data(), c.data(), cc.data(), 4, 0);
        break;
    }
    case GFA_SPHERE: {
        o.reset(GFAcreate_obj(GFA_SPHERE, nullptr));
        auto v = ramp(9);
        GFAadd_vertices(o.get(), v.data(), 3, 0);
        GFAadd_radii(o.get(), v.data(), 3, 0);
        GFAadd_colors(o.get(), v.data(), 3, 0);
        GFAadd_cell_colors(o.get(), v.data(), 3, 0);
        break;
    }
    case GFA_LABEL: {
        o.reset(GFAcreate_label(nullptr, 1, 2, 4));
        const float p[3] = {1, 2, 3}, off[3] = {0, 1, 0}, col[3] = {0, 1, 0};
        GFAadd_label(o.get(), "first", p, off, col);
        // Quotes, spaces and parentheses in the text show that label strings come back character
        // for character.
        GFAadd_label(o.get(), "with \"quotes\" and (parens)", p, off, col);
        break;
    }
    case GFA_VOLUME: {
        o.reset(GFAcreate_volume(extent, 2, 2, 2));
        // 2 × 2 × 2 gives 8 grid points, so 24 floats and one byte of voxel data per point.
        auto v = ramp(24);
        GFAadd_vertices(o.get(), v.data(), 8, 0);
        unsigned char vox[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        GFAadd_vertex_data(o.get(), vox, 8, 1, 1, 0);
        break;
    }
    case GFA_IMAGE: {
        o.reset(GFAcreate_image(nullptr, 2, 2, 1));
        auto v = ramp(6);
        GFAadd_vertices(o.get(), v.data(), 2, 0);
        unsigned char px[8] = {255, 1, 2, 3, 255, 4, 5, 6};
        GFAadd_vertex_data(o.get(), px, 2, 1, 4, 0);
        break;
    }
    case GFA_POLYGON:
    case GFA_QUAD:
    case GFA_TRIANGLE: {
        o.reset(GFAcreate_obj(type, nullptr));
        auto v = ramp(12);
        GFAadd_vertices(o.get(), v.data(), 4, 0);
        // One set of four cell indices serves all three types, which share this branch here and
        // the default branch in expect_same.
        int64_t cells[4] = {0, 1, 2, 3};
        GFAadd_polygon_cells(o.get(), cells, 4, 0);
        GFAadd_cell_colors(o.get(), v.data(), 1, 0);
        break;
    }
    case GFA_IMAGE_TILED: {
        const int32_t params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        float matrix[16];
        for (int i = 0; i < 16; ++i) matrix[i] = float(i);
        o.reset(GFAcreate_image_tiled(nullptr, 3, 2, 2, 1, params, matrix));
        auto v = ramp(12);
        GFAadd_vertices(o.get(), v.data(), 4, 0);
        break;
    }
    default: break;
    }
    // Common to all types: both names, nspace, the surface flag and one keyed value (key 3, value
    // 99). The hostile record test works out byte offsets from the lengths of these strings and
    // the single value, so changing them here means changing body_at there.
    GFAset_obj_name(o.get(), "surface");
    GFAset_obj_groupname(o.get(), "group");
    GFAset_obj_nspace(o.get(), 3);
    GFAset_obj_has_surface(o.get(), 1);
    GFAadd_val(o.get(), 3, 99);
    return o;
}

// Takes a count of floats, not of vertices: 6 vertices need 18. An empty list matches before
// either pointer is looked at, so null is fine for n = 0; otherwise both must be present and agree
// bit for bit, which makes 0.0 and -0.0 differ.
bool same_floats(const float* a, const float* b, int64_t n) {
    return n == 0 || (a && b && std::memcmp(a, b, size_t(n) * sizeof(float)) == 0);
}

// Compares what a record carries: header, names, values and the vertex lists.
void expect_same(const GFAobj* a, const GFAobj* b, const std::string& what) {
    // A failed ASSERT returns from this helper only. It guards the dereferences below, while the
    // calling test carries on, so callers that use the object afterwards need their own null
    // check.
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a->type, b->type) << what;
    EXPECT_EQ(a->has_extent, b->has_extent) << what;
    EXPECT_EQ(std::memcmp(a->extent, b->extent, sizeof(a->extent)), 0) << what;
    EXPECT_EQ(a->nspace, b->nspace) << what;
    EXPECT_EQ(a->has_surface, b->has_surface) << what;
    EXPECT_STREQ(a->name, b->name) << what;
    EXPECT_STREQ(a->groupname, b->groupname) << what;
    int32_t va = 0, vb = 0;
    // Demands that the key is found in the object read back; without this, a value lost on the way
    // could only be noticed through the zero it leaves in vb.
    EXPECT_EQ(GFAget_val(b, 3, &vb), 1) << what;
    GFAget_val(a, 3, &va);
    EXPECT_EQ(va, vb) << what;
    // The no-radii bit is masked out because it can be set in an object read back from a sphere
    // record without radii while the source object lacks it. The sphere test below checks that bit
    // by itself.
    EXPECT_EQ(a->data & ~GFA_NO_RADII, b->data & ~GFA_NO_RADII) << what;
    switch (a->type) {
    case GFA_MESH:
        EXPECT_EQ(a->mesh.m, b->mesh.m);
        EXPECT_TRUE(same_floats(a->mesh.verts.verts, b->mesh.verts.verts, 18)) << what;
        EXPECT_TRUE(same_floats(a->mesh.uvs.vals, b->mesh.uvs.vals, 12)) << what;
        EXPECT_EQ(b->mesh.pdata.vals[1], 8) << what;
        EXPECT_EQ(std::memcmp(a->mesh.vdata.vals, b->mesh.vdata.vals, 24), 0) << what;
        break;
    case GFA_POLYH:
        EXPECT_EQ(b->polyh.polys.npolys, 2) << what;
        EXPECT_EQ(b->polyh.polys.nindices, 7) << what;
        // Fits a list in which each polygon's count precedes its indices: 3, 1, 2, 3, then 4 for
        // the quad at position 4.
        EXPECT_EQ(b->polyh.polys.plist[4], 4) << what;
        break;
    case GFA_POLYTRI:
        EXPECT_EQ(b->polytri.npolytris, 2) << what;
        EXPECT_EQ(b->polytri.ptverts[1].n, 4) << what;
        EXPECT_EQ(b->polytri.ptcell_colors[0].n, 3) << what;
        // Two floats for each of the second strip's 4 vertices, 8 in all.
        EXPECT_TRUE(same_floats(a->polytri.ptuvs[1].vals, b->polytri.ptuvs[1].vals, 8)) << what;
        EXPECT_EQ(b->polytri.plcell_colors[0].n, 3) << what;
        EXPECT_EQ(b->polytri.dlverts.n, 4) << what;
        EXPECT_EQ(b->polytri.dlcell_colors.n, 2) << what;
        break;
    case GFA_SPHERE:
        EXPECT_TRUE(same_floats(a->sphere.radii.vals, b->sphere.radii.vals, 3)) << what;
        EXPECT_EQ(b->sphere.cell_colors.n, 3) << what;
        break;
    case GFA_LABEL:
        ASSERT_EQ(b->label.labels.n, 2) << what;
        EXPECT_STREQ(b->label.labels.labels[1], "with \"quotes\" and (parens)") << what;
        EXPECT_EQ(b->label.text_flags, 4) << what;
        EXPECT_TRUE(same_floats(a->label.offsets.verts, b->label.offsets.verts, 6)) << what;
        break;
    case GFA_VOLUME:
        EXPECT_EQ(b->volume.dims[2], 2) << what;
        EXPECT_EQ(b->volume.vdata.vals[7], 8) << what;
        break;
    case GFA_IMAGE:
        EXPECT_EQ(b->image.pixel_kind, 2) << what;
        EXPECT_EQ(b->image.vdata.valsize, 4) << what;
        break;
    case GFA_IMAGE_TILED:
        EXPECT_EQ(b->image_tiled.tile_params[7], 8) << what;
        EXPECT_EQ(b->image_tiled.tile_matrix[15], 15.0f) << what;
        break;
    default:
        EXPECT_EQ(b->polygon.cells.n, 4) << what;
        EXPECT_EQ(b->polygon.cells.vals[3], 3) << what;
        EXPECT_EQ(b->polygon.cell_colors.n, 1) << what;
        break;
    }
}

// Returns the exact bytes of one record. The stream is destroyed before the file is read, so that
// nothing it might still hold is missed. A failed write is noted with EXPECT, since ASSERT cannot
// be used in a function that returns a value.
Bytes record_bytes(const GFAobj* o, int format, int proto = 10) {
    Scratch f;
    GFAunixio* s = GFAunixio_create(f.fd);
    EXPECT_EQ(GFAserialize_obj(o, s, format, 0, proto), 1);
    GFAunixio_destroy(s);
    return f.contents();
}

// Reads one record from the given bytes with no lists dropped (the 0 argument). The caller owns
// the result and should put it in a RecPtr unless null is expected; null comes back for a refused
// record and also for empty input, and only the first fills in why.
GFAobj* read_back(const Bytes& b, std::string* why = nullptr, bool compressed = false) {
    Scratch f;
    f.fill(b);
    GFAunixio* s = compressed ? GFAgzio_create(f.fd, "rb") : GFAunixio_create(f.fd);
    GFAobj* o = GFAunserialize_obj(s, 0, 10, why);
    GFAunixio_destroy(s);
    return o;
}

TEST(GfaRecord, EveryTypeRoundTripsInBothCountWidthsAndBothStreams) {
    for (int32_t type = GFA_MESH; type <= GFA_IMAGE_TILED; ++type) {
        RecPtr o = make_object(type);
        for (int format : {0, 1}) {
            for (bool compressed : {false, true}) {
                const std::string what = "type " + std::to_string(type) + " format " +
                                         std::to_string(format) + (compressed ? " gz" : " plain");
                Scratch f;
                GFAunixio* s = compressed ? GFAgzio_create(f.fd, "wb6") : GFAunixio_create(f.fd);
                ASSERT_EQ(GFAserialize_obj(o.get(), s, format, 0, 10), 1) << what;
                // Closing is checked as well as writing, because output held back until then, such
                // as the end of a gzip stream, can still fail at this point.
                ASSERT_EQ(GFAunixio_destroy(s), 0) << what;
                std::string why;
                RecPtr back(read_back(f.contents(), &why, compressed));
                EXPECT_TRUE(why.empty()) << what << ": " << why;
                expect_same(o.get(), back.get(), what);
            }
        }
    }
}

TEST(GfaRecord, OldLayoutRoundTripsThroughItsOwnMagic) {
    RecPtr o = make_object(GFA_MESH);
    // Written with protocol 7 but read with read_back's fixed 10, so the reader has to recognise
    // the old layout from the record itself.
    RecPtr back(read_back(record_bytes(o.get(), 0, 7)));
    expect_same(o.get(), back.get(), "old layout");
}

TEST(GfaRecord, SmallestMeshTakesTheBytesOfItsLayout) {
    RecPtr o(GFAcreate_obj(GFA_MESH, nullptr));
    o->mesh.m = 2;
    o->mesh.n = 3;
    std::vector<float> v(18, 1.0f);
    GFAadd_vertices(o.get(), v.data(), 6, 0);
    // 18 floats take 72 of these bytes. The wide form is 12 bytes longer, which is what three
    // counts growing from 4 to 8 bytes add.
    EXPECT_EQ(record_bytes(o.get(), 0).size(), 152u);
    EXPECT_EQ(record_bytes(o.get(), 1).size(), 164u);
}

TEST(GfaRecord, SphereWithoutRadiiIsMarkedAndReadsBackWithoutThem) {
    RecPtr o(GFAcreate_obj(GFA_SPHERE, nullptr));
    std::vector<float> v(6, 0.5f);
    GFAadd_vertices(o.get(), v.data(), 2, 0);
    RecPtr back(read_back(record_bytes(o.get(), 0)));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->data & GFA_NO_RADII);
    EXPECT_EQ(back->sphere.radii.n, 0);
    EXPECT_EQ(back->sphere.verts.n, 2);
}

TEST(GfaRecord, NarrowFormatRefusesCountsItCannotHoldAndWritesNothing) {
    RecPtr o(GFAcreate_obj(GFA_POLYGON, nullptr));
    // 2^31 is 2147483648, one more than a signed 32-bit integer can hold, so a single index is
    // enough to rule out the narrow format. The refusal must come before the first byte is
    // written, as the empty file below confirms.
    int64_t cells[1] = {int64_t(1) << 31};
    GFAadd_polygon_cells(o.get(), cells, 1, 0);
    Scratch f;
    GFAunixio* s = GFAunixio_create(f.fd);
    std::string why;
    EXPECT_EQ(GFAserialize_obj(o.get(), s, 0, 0, 10, &why), 0);
    GFAunixio_destroy(s);
    EXPECT_EQ(why, "GFAwrite_obj: format cannot handle 64-bit data");
    EXPECT_TRUE(f.contents().empty());
    EXPECT_FALSE(record_bytes(o.get(), 1).empty()) << "a GM64 record carries it";
}

// A record cut off on its way to the disc (as on a full one) fails and says why.
TEST(GfaRecord, AWriteCutOffSaysWhy) {
    RecPtr o = make_object(GFA_MESH);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        Scratch f;
        std::string why;
        // Starts at -1 so that the 0 expected below can only have come from the call.
        int written = -1;
        {
            // 16 bytes is less than the fixed part of the header, so both formats are cut short.
            // The inner scope ends the limit before the results are checked.
            kt_test::FileSizeLimit cut(16);
            ASSERT_TRUE(cut.ok());
            written = GFAwrite_obj(o.get(), f.fd, format, 0, &why);
        }
        EXPECT_EQ(written, 0);
        EXPECT_EQ(why, std::string("the record could not be written: ") + std::strerror(EFBIG));
    }
}

TEST(GfaRecord, DroppedListsAreReadPastAndLeaveTheObjectWithoutThem) {
    RecPtr o = make_object(GFA_MESH);
    Scratch f;
    f.fill(record_bytes(o.get(), 0));
    GFAunixio* s = GFAunixio_create(f.fd);
    RecPtr back(GFAunserialize_obj(s, GFA_COLORS, 10));
    // The stream stayed in step: a second record after it would start here.
    EXPECT_EQ(ZIVunixio_remaining(s), 0);
    GFAunixio_destroy(s);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->data & GFA_COLORS);
    EXPECT_EQ(back->mesh.colors.n, 0);
    EXPECT_EQ(back->mesh.normals.n, 6);
}

// A damaged record that carries both texture lists of a kind that keeps one: the last is kept,
// and the first is let go (the leak check of the sanitizer build sees it otherwise).
TEST(GfaRecord, BothTextureListsOfAOneListKindKeepTheLast) {
    RecPtr o = make_object(GFA_MESH);
    o->data |= GFA_UVS | GFA_UVWS;
    RecPtr back(read_back(record_bytes(o.get(), 1)));
    ASSERT_NE(back, nullptr);
    // This count is in floats: three coordinates at 6 vertices give 18, where the two-coordinate
    // list would give 12. The value therefore tells which list was kept.
    EXPECT_EQ(back->mesh.uvs.n, 3 * 6);
}

// Hostile records: every prefix of a sound record, a wrong magic, counts and sizes past what
// the record holds. Each is refused with a reason and no crash, leak or huge allocation.
TEST(GfaRecord, HostileRecordsAreRefusedWithAReason) {
    for (int32_t type : {GFA_MESH, GFA_POLYTRI, GFA_LABEL, GFA_POLYH}) {
        // The temporary object lives until the end of this full expression, so it is still there
        // while record_bytes serializes it.
        const Bytes whole = record_bytes(make_object(type).get(), 1);
        // Starts just past the 4-byte magic and steps by 3, which shares no factor with 4 or 8, so
        // the cuts fall at every alignment within a field. The full length is never reached.
        for (size_t cut = 4; cut < whole.size(); cut += 3) {
            std::string why;
            RecPtr o(read_back(Bytes(whole.begin(), whole.begin() + long(cut)), &why));
            EXPECT_EQ(o, nullptr) << "type " << type << " cut at " << cut;
            EXPECT_FALSE(why.empty()) << "type " << type << " cut at " << cut;
        }
    }
    std::string why;
    EXPECT_EQ(read_back({}, &why), nullptr);
    // Checked before the next call fills the same string. A clean end of input returns null just
    // as a damaged record does, and the empty reason is what sets them apart.
    EXPECT_TRUE(why.empty()) << "an empty stream holds no record: nothing to report";
    EXPECT_EQ(read_back({'N', 'O', 'P', 'E', 0, 0, 0, 0}, &why), nullptr);
    EXPECT_EQ(why.rfind("GFAunserialize_obj: wrong magic number", 0), 0u) << why;

    // A GM64 mesh claiming 2^40 × 2^20 vertices, and a value list larger than its header says.
    const Bytes sound = record_bytes(make_object(GFA_MESH).get(), 1);
    struct Patch {
        const char* what;
        size_t at;
        Bytes bytes;
    };
    // Header: magic 4, hdrsize 4, data 4, type 4, extent 24, four ints 16, bytecount 8, nvals 4.
    const size_t nvals_at = 4 + 4 + 4 + 4 + 24 + 16 + 8;
    const size_t body_at = nvals_at + 4 + 12 + 12 + 12;  // one value, "group", "surface"
    // Each patch overwrites bytes in place, so the record keeps its length and its other fields.
    // Numbers are stored with the high byte first: the second count of the huge mesh, 0x100000, is
    // 2^20, and the negative count ends in 0xfe and is -2. The type field sits at 12, after magic,
    // header size and data.
    const Patch patches[] = {
        {"huge mesh", body_at, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}},
        {"negative count", body_at, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}},
        {"value past header", nvals_at, {0, 0, 0, 2}},
        {"type out of range", 12, {0, 0, 0, 12}},
        {"negative header size", 4, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so that a refusal can be put down to that patch alone.
        Bytes b = sound;
        std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + long(p.at));
        std::string reason;
        RecPtr o(read_back(b, &reason));
        EXPECT_EQ(o, nullptr) << p.what;
        EXPECT_FALSE(reason.empty()) << p.what;
    }
}

}  // namespace
