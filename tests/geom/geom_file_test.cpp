/*
 * Checks that geometry objects survive being written to files and read back, and that damaged,
 * truncated or unsuitable files are refused with one message. Builder functions make the objects,
 * written() sends them through GEOMwrite_file and returns the bytes, and tests compare or patch
 * those bytes. put_file() then lays them down again, and read_back() or GEOMread_obj turns them
 * into objects. Version 10 selects the new big-endian layout and version 7 the old little-endian
 * one. The tests destroy the objects they build or read, and their scratch folder, declared first,
 * goes last.
 */
#include "src/geom/geom_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/geom/geom_test_support.h"

namespace {

using FileBytes = std::vector<unsigned char>;

// A scratch folder of the test's own, removed with what it holds.
struct GeomScratchDir {
    std::string dir;
    GeomScratchDir() {
        // mkdtemp writes the unique suffix over the X characters in place, so the template has to
        // be a writable array and not a string literal.
        char name[] = "/tmp/kt_geom_file_XXXXXX";
        dir = mkdtemp(name);
    }
    ~GeomScratchDir() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* leaf) const { return dir + "/" + leaf; }
};

// Reads pieces of up to 4096 bytes until read() returns 0 or an error. A file that cannot be
// opened gives an empty vector and no test failure, so it is the caller's comparison with the
// expected bytes that notices.
FileBytes file_bytes(const std::string& path) {
    FileBytes b;
    const int fd = open(path.c_str(), O_RDONLY);
    unsigned char c[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
    if (fd >= 0) close(fd);
    return b;
}

void put_file(const std::string& path, const FileBytes& b) {
    // O_TRUNC matters where a test uses one name again and again: without it a shorter file would
    // keep the tail of the longer one before it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ASSERT returns from this function only, so the calling test carries on after a failed put
    // and meets the problem in its own later checks.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    close(fd);
}

// Objects of every kind, each with every list its kind can carry.
GEOMobj* full_mesh() {
    // A 3 by 2 grid has 6 vertices and (3 - 1) x (2 - 1) = 2 quads, which fixes the sizes here:
    // three floats a vertex for positions, normals and colors, two for uvs, one entry a vertex in
    // vd and tr, and one entry a quad in pd. The arrays are locals, so the object must not point
    // at them after the return.
    float v[6 * 3], nrm[6 * 3], col[6 * 3], uv[6 * 2], tr[6];
    int32_t vd[6], pd[2];
    // Later checks depend on these formulas: v[17] is 0.5 x 17 = 8.5, and tr[5] below is 0.1 x 5 =
    // 0.5.
    for (int i = 0; i < 18; ++i) v[i] = 0.5f * i, nrm[i] = (i % 3 == 2), col[i] = i / 18.0f;
    for (int i = 0; i < 12; ++i) uv[i] = i * 0.25f;
    for (int i = 0; i < 6; ++i) vd[i] = 100 + i, tr[i] = 0.1f * i;
    // The negative entry shows that a sign survives both layouts.
    pd[0] = 7, pd[1] = -8;
    GEOMobj* o = GEOMcreate_mesh(nullptr, v, 3, 2, 0);
    GEOMadd_normals(o, nrm, 6, 0);
    GEOMadd_colors(o, col, 6, GEOMappend_verts, 0);
    GEOMadd_uvs(o, uv, 6, 0);
    GEOMadd_vertex_data(o, vd, 6, 0);
    GEOMadd_prim_data(o, pd, 2, 0);
    GEOMadd_vertex_trans(o, tr, 6, 0);
    GEOMadd_val(o, 5, 42);
    GEOMset_name(o, "surface");
    GEOMset_group(o, "group one");
    GEOMupdate_extent(o);
    return o;
}

GEOMobj* full_polyh() {
    float v[4 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Each polygon is its vertex count followed by that many vertex numbers, counted from 1, and a
    // 0 ends the list. Two triangles take 4 + 4 + 1 = 9 entries, the length passed to the call
    // below.
    int64_t plist[] = {3, 1, 2, 3, 3, 1, 2, 4, 0};
    GEOMobj* o = GEOMcreate_polyh64(nullptr, v, 4, plist, 9, 0);
    float col[12], uvw[12];
    for (int i = 0; i < 12; ++i) col[i] = i / 12.0f, uvw[i] = -i;
    int32_t pd[2] = {11, 12};
    GEOMadd_colors(o, col, 4, GEOMappend_verts, 0);
    GEOMadd_uvws(o, uvw, 4, 0);
    GEOMadd_prim_data(o, pd, 2, 0);
    GEOMset_name(o, "tetra part");
    return o;
}

GEOMobj* full_polytri() {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
    // A strip of 5 vertices makes 5 - 2 = 3 triangles, so it takes three prim values. The polyline
    // of 3 vertices has 2 segments and the 4 disjoint vertices pair up into 2 lines, so those take
    // two each. Whoever changes a vertex count has to change the matching prim list too.
    float sv[5 * 3], sn[5 * 3], sc[5 * 3], su[5 * 2], st[5];
    int32_t svd[5] = {1, 2, 3, 4, 5}, spd[3] = {9, 8, 7};
    for (int i = 0; i < 15; ++i) sv[i] = i, sn[i] = (i % 3 == 0), sc[i] = i / 15.0f;
    for (int i = 0; i < 10; ++i) su[i] = i;
    for (int i = 0; i < 5; ++i) st[i] = 0.2f * i;
    GEOMadd_polytriangle(o, sv, sn, sc, 5, 0);
    GEOMadd_polytriangle_uvs(o, su, 0, 5, 0);
    GEOMadd_polytriangle_vertex_data(o, svd, 0, 5, 0);
    GEOMadd_polytriangle_prim_data(o, spd, 0, 3, 0);
    GEOMadd_polytriangle_vertex_trans(o, st, 0, 5, 0);
    float lv[3 * 3] = {0, 0, 0, 1, 1, 1, 2, 0, 2}, lc[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t lvd[3] = {4, 5, 6}, lpd[2] = {-1, -2};
    GEOMadd_polyline(o, lv, lc, 3, 0);
    GEOMadd_polyline_vertex_data(o, lvd, 0, 3, 0);
    GEOMadd_polyline_prim_data(o, lpd, 0, 2, 0);
    float dv[4 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1}, dc[12] = {};
    int32_t dvd[4] = {1, 1, 2, 2}, dpd[2] = {30, 31};
    GEOMadd_disjoint_line(o, dv, dc, 4, 0);
    GEOMadd_disjoint_vertex_data(o, dvd, 4, 0);
    GEOMadd_disjoint_prim_data(o, dpd, 2, 0);
    return o;
}

GEOMobj* spheres(bool with_radii) {
    float c[2 * 3] = {0, 0, 0, 3, 2, 1}, r[2] = {0.5f, 2}, col[6] = {1, 0, 0, 0, 0, 1};
    // Radii are optional. An object made without them must read back marked GEOM_NO_RADII, which
    // the round-trip test allows for.
    GEOMobj* o = GEOMcreate_sphere(nullptr, c, with_radii ? r : nullptr, nullptr, nullptr, 2, 0);
    GEOMadd_colors(o, col, 2, GEOMappend_verts, 0);
    return o;
}

GEOMobj* labels(int count) {
    GEOMobj* o = GEOMcreate_label(nullptr, GEOMmake_label_flags(2, 1, 0, 0, 1, 0));
    // Text 0 has one letter and the later ones twelve, so two labels cover a text that XDR pads to
    // four bytes and one that needs no padding. Height and flags follow the index: label 1 gets
    // 0.1 x 2 = 0.2 and 0x100 + 1 = 0x101. A count of 0 leaves an object with its flags but no
    // labels.
    for (int i = 0; i < count; ++i) {
        const float p[3] = {float(i), 1, 2}, off[3] = {0, 0.5f, 0}, col[3] = {1, 1, 0};
        GEOMadd_label(o, i ? "second label" : "x", p, off, 0.1f * (i + 1), col, 0x100 + i);
    }
    return o;
}

// Holds a function and not an object, so that each use gets a fresh object which it can destroy
// without spoiling the table for the next test.
struct KindCase {
    const char* what;
    std::function<GEOMobj*()> make;
};

const std::vector<KindCase>& every_kind() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::vector<KindCase> cases = {
        {"mesh with every list", full_mesh},
        {"empty mesh", [] { return GEOMcreate_obj(GEOM_MESH, nullptr); }},
        {"polyhedron", full_polyh},
        {"polytriangle", full_polytri},
        {"spheres with radii", [] { return spheres(true); }},
        {"spheres without radii", [] { return spheres(false); }},
        {"labels", [] { return labels(2); }},
        {"no labels", [] { return GEOMcreate_obj(GEOM_LABEL, nullptr); }},
    };
    return cases;
}

// The objects written to a file at a protocol version → the file's bytes.
FileBytes written(const GeomScratchDir& d, const std::vector<GEOMobj*>& objs, int version) {
    // The same name serves each call, so w.geo holds only the latest output. A test that needs its
    // file to last puts the returned bytes under a name of its own.
    const std::string p = d.path("w.geo");
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failed write the test goes on with whatever bytes are found.
    EXPECT_EQ(GEOMwrite_file(p.c_str(), objs.data(), static_cast<int64_t>(objs.size()), version),
              1);
    return file_bytes(p);
}

// The result can be empty after a failed read, which is why callers ASSERT its size before they
// index it.
std::vector<GEOMobj*> read_back(const std::string& path) {
    std::vector<GEOMobj*> objs;
    EXPECT_EQ(GEOMread_file(path.c_str(), &objs, 0), 1) << path;
    return objs;
}

// The vector is emptied as well, so no pointer to a destroyed object stays behind in the caller's
// hands.
void destroy_all(std::vector<GEOMobj*>& objs) {
    for (GEOMobj* o : objs) GEOMdestroy_obj(o);
    objs.clear();
}

// The caller must make sure that at + 3 lies inside b, as nothing is checked here. Bytes are
// widened to unsigned before the shift, because 0x80 or more shifted left by 24 does not fit a
// signed int. The bytes 47 4D 36 34 give 0x474D3634.
uint32_t be32(const FileBytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Every kind written, read back and written again gives the same bytes, from the new layout
// and from the old one (the other byte order) alike.
TEST(GeomFile, EveryKindRoundTripsInBothLayouts) {
    GeomScratchDir d;
    for (const KindCase& c : every_kind()) {
        SCOPED_TRACE(c.what);
        std::vector<GEOMobj*> objs = {c.make()};
        // These bytes are the reference for both passes. The old-layout file is judged by them
        // too: it is read and then written at version 10, so a list lost or changed on the way
        // shows up as a byte difference without comparing field by field.
        const FileBytes wide = written(d, objs, 10);
        for (int version : {10, 7}) {
            SCOPED_TRACE(version);
            const std::string p = d.path("rt.geo");
            put_file(p, written(d, objs, version));
            std::vector<GEOMobj*> back = read_back(p);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0]->type, objs[0]->type);
            // The data bits must match, except that spheres without radii must carry GEOM_NO_RADII
            // after reading whether or not the built object did. The case name is compared through
            // std::string, since == between two char pointers would compare addresses.
            EXPECT_EQ(back[0]->data,
                      objs[0]->data |
                          (c.what == std::string("spheres without radii") ? GEOM_NO_RADII : 0u));
            // A missing group name comes back as null from the new layout and as an empty string
            // from the old one. Both are written as a zero length, so the bytes still agree.
            EXPECT_EQ(written(d, back, 10), wide);
            destroy_all(back);
        }
        destroy_all(objs);
    }
}

TEST(GeomFile, ValuesNamesAndListsComeBackWhole) {
    GeomScratchDir d;
    // Three kinds share one file, so the reader also has to end each record at the right byte for
    // the next to be found, and to keep the order of objs.
    std::vector<GEOMobj*> objs = {full_mesh(), labels(2), spheres(false)};
    put_file(d.path("a.geo"), written(d, objs, 10));
    put_file(d.path("b.geo"), written(d, objs, 7));
    for (const char* leaf : {"a.geo", "b.geo"}) {
        SCOPED_TRACE(leaf);
        std::vector<GEOMobj*> back = read_back(d.path(leaf));
        ASSERT_EQ(back.size(), 3u);
        const GEOMobj* m = back[0];
        EXPECT_EQ(m->mesh.m, 3);
        EXPECT_EQ(m->mesh.n, 2);
        EXPECT_STREQ(m->name, "surface");
        EXPECT_STREQ(m->groupname, "group one");
        int32_t v = 0;
        EXPECT_EQ(GEOMfind_val(m, 5, &v), 1);
        EXPECT_EQ(v, 42);
        ASSERT_EQ(m->mesh.pdata.n, 2);
        EXPECT_EQ(m->mesh.pdata.l[1], -8);
        EXPECT_FLOAT_EQ(m->mesh.verts.l[17], 8.5f);
        EXPECT_FLOAT_EQ(m->mesh.vtrans.l[5], 0.5f);
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m->extent[i], objs[0]->extent[i]);
        const GEOMobj* l = back[1];
        ASSERT_EQ(l->label.labels.n, 2);
        EXPECT_STREQ(l->label.labels.l[1], "second label");
        EXPECT_EQ(l->label.flags, objs[1]->label.flags);
        EXPECT_EQ(l->label.label_flags.l[1], 0x101);
        EXPECT_FLOAT_EQ(l->label.heights.l[1], 0.2f);
        EXPECT_EQ(back[2]->sphere.radii.n, 0);
        EXPECT_EQ(back[2]->data & GEOM_NO_RADII, uint32_t{GEOM_NO_RADII});
        destroy_all(back);
    }
    destroy_all(objs);
}

TEST(GeomFile, MissingNamesReadBackAsTheLayoutSays) {
    GeomScratchDir d;
    std::vector<GEOMobj*> objs = {spheres(true)};
    put_file(d.path("new.geo"), written(d, objs, 10));
    put_file(d.path("old.geo"), written(d, objs, 7));
    std::vector<GEOMobj*> a = read_back(d.path("new.geo"));
    std::vector<GEOMobj*> b = read_back(d.path("old.geo"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // Only the group name differs between the layouts: missing, it is null from the new one and an
    // empty string from the old one. Code that uses objects read from files has to accept both.
    EXPECT_EQ(a[0]->groupname, nullptr);
    EXPECT_EQ(a[0]->name, nullptr);
    EXPECT_STREQ(b[0]->groupname, "");
    EXPECT_EQ(b[0]->name, nullptr);
    destroy_all(a);
    destroy_all(b);
    destroy_all(objs);
}

TEST(GeomFile, RecordsHaveTheirLayoutsBytes) {
    GeomScratchDir d;
    std::vector<GEOMobj*> poly = {full_polyh()};
    const FileBytes wide = written(d, poly, 10);
    // Stops the test before be32 can index past the end of a failed, empty result.
    ASSERT_GT(wide.size(), 56u);
    EXPECT_EQ(be32(wide, 0), 0x474D3634u);  // "GM64"
    EXPECT_EQ(be32(wide, 4), 0u);           // no value entries
    EXPECT_EQ(be32(wide, 12), uint32_t{GEOM_POLYHEDRON});
    // The header is 56 bytes, then the names (none, and "tetra part" padded to 12), then the
    // counts and the polygon list of 2 + 6 + 1 64-bit integers.
    EXPECT_EQ(be32(wide, 56), 0u);
    EXPECT_EQ(be32(wide, 60), 10u);
    // The names end at 56 + 4 + 4 + 12 = 76: a zero length, the length 10, and ten letters padded
    // to 12. Three 64-bit counts follow, for polygons, vertex numbers and vertices, here 2, 6 and
    // 4. They are small, so each shows in its low word, 4 bytes after its start.
    const size_t counts = 76;
    EXPECT_EQ(be32(wide, counts + 4), 2u);
    EXPECT_EQ(be32(wide, counts + 12), 6u);
    EXPECT_EQ(be32(wide, counts + 20), 4u);
    const int64_t expect[] = {3, 1, 2, 3, 3, 1, 2, 4, 0};
    // The list starts after the three counts, at 76 + 24 = 100, and takes 8 bytes an entry; again
    // only the low words are compared.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(be32(wide, counts + 24 + 8 * i + 4), uint32_t(expect[i]));

    const FileBytes old = written(d, poly, 7);
    EXPECT_EQ(FileBytes(old.begin(), old.begin() + 4), (FileBytes{0x4D, 0x4F, 0x45, 0x47}));
    // The type is the fourth 32-bit word in this layout too. With the lowest byte first, that one
    // byte is enough to compare a small value.
    EXPECT_EQ(old[12], GEOM_POLYHEDRON);  // little-endian

    // GEOMwrite_obj writes the old layout when asked through the environment.
    const std::string p = d.path("v2.geo");
    for (bool v2 : {false, true}) {
        // The variable is set for the second round only and removed right after the write, so the
        // rest of the process keeps writing the default layout. The first round must therefore
        // match the version 10 bytes and the second the version 7 bytes.
        if (v2) setenv("ZIV_GEOM_WRITE_V2", "", 1);
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(GEOMwrite_obj(poly[0], fd, 0), 1);
        close(fd);
        unsetenv("ZIV_GEOM_WRITE_V2");
        EXPECT_EQ(file_bytes(p), v2 ? old : wide);
    }
    destroy_all(poly);

    // A label record of no labels still carries the flags word, but the reader keeps the
    // object's own default.
    std::vector<GEOMobj*> none = {labels(0)};
    GEOMobj* fresh = GEOMcreate_obj(GEOM_LABEL, nullptr);
    // Without this difference the check below would pass even if the reader took the flags from
    // the record.
    ASSERT_NE(none[0]->label.flags, fresh->label.flags);
    put_file(d.path("nolabels.geo"), written(d, none, 10));
    std::vector<GEOMobj*> back = read_back(d.path("nolabels.geo"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->label.flags, fresh->label.flags);
    GEOMdestroy_obj(fresh);
    destroy_all(back);
    destroy_all(none);
}

// A "GEO3" record: XDR with 32-bit counts; and the new magics in either byte order.
TEST(GeomFile, OtherMagicsAreRead) {
    GeomScratchDir d;
    FileBytes geo3;
    // Appends the highest byte first, so 0x47454F33 goes in as 47 45 4F 33.
    auto be = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) geo3.push_back(static_cast<unsigned char>(v >> s));
    };
    auto bef = [&](float f) {
        uint32_t u;
        // Copies the float's bits unchanged. A cast would convert the number, giving 1 for 1.0f
        // where the file needs 0x3F800000.
        std::memcpy(&u, &f, 4);
        be(u);
    };
    be(0x47454F33);
    be(0);            // hdrsize
    be(0);            // data
    be(GEOM_SPHERE);  // type
    for (int i = 0; i < 6; ++i) bef(0);
    be(0);                                              // has_extent
    // One sphere is four floats, its center and its radius, which makes 16 bytes.
    be(16);                                             // bytecount, 32-bit
    be(0);                                              // nvals
    // A string is its length and then its characters padded to a multiple of four, so these four
    // letters fill one word and no padding follows.
    be(4), be('g' << 24 | 'r' << 16 | 'p' << 8 | '1');  // group name
    be(0);                                              // no object name
    be(1);                                              // one sphere
    for (float f : {1.f, 2.f, 3.f, 4.f}) bef(f);
    put_file(d.path("geo3.geo"), geo3);
    std::vector<GEOMobj*> a = read_back(d.path("geo3.geo"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_STREQ(a[0]->groupname, "grp1");
    ASSERT_EQ(a[0]->sphere.verts.n, 1);
    EXPECT_FLOAT_EQ(a[0]->sphere.verts.l[2], 3);
    EXPECT_FLOAT_EQ(a[0]->sphere.radii.l[0], 4);
    destroy_all(a);

    // The magic's bytes in the other order.
    std::reverse(geo3.begin(), geo3.begin() + 4);
    // Only the first four bytes were turned round and the rest is still big-endian, so the order
    // of the magic must not decide how the body is read.
    put_file(d.path("geo3r.geo"), geo3);
    std::vector<GEOMobj*> b = read_back(d.path("geo3r.geo"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0]->sphere.radii.l[0], 4);
    destroy_all(b);
}

TEST(GeomFile, RecordsFollowOneAnotherOnOneDescriptor) {
    GeomScratchDir d;
    std::vector<GEOMobj*> objs = {full_mesh(), full_polytri(), labels(1)};
    const std::string p = d.path("three.geo");
    put_file(p, written(d, objs, 10));
    const int fd = open(p.c_str(), O_RDONLY);
    for (const GEOMobj* o : objs) {
        // Each call has to leave the descriptor right behind its own record, however far it read
        // ahead, or the next call would start in the middle of one.
        GEOMobj* got = GEOMread_obj(fd, 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->type, o->type);
        GEOMdestroy_obj(got);
    }
    testing::internal::CaptureStderr();
    // The end of the file falls between records here. That gives null like a failure does, but it
    // is a normal end, so nothing may be printed.
    EXPECT_EQ(GEOMread_obj(fd, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    close(fd);

    // An empty file ends at once, without a message.
    put_file(d.path("empty.geo"), {});
    std::vector<GEOMobj*> none;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GEOMread_file(d.path("empty.geo").c_str(), &none, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(none.empty());
    destroy_all(objs);
}

TEST(GeomFile, DroppedListsAreReadPastAndLeftOut) {
    GeomScratchDir d;
    std::vector<GEOMobj*> objs = {full_mesh(), labels(1)};
    const std::string p = d.path("drop.geo");
    put_file(p, written(d, objs, 10));
    const int fd = open(p.c_str(), O_RDONLY);
    // The second argument is a mask of lists to leave out. Their bits in data must go together
    // with the lists, so that data still tells what the object holds, while the prim data stays
    // whole.
    GEOMobj* m = GEOMread_obj(fd, GEOM_NORMALS | GEOM_VERTEX_DATA);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data & (GEOM_NORMALS | GEOM_VERTEX_DATA), 0u);
    EXPECT_EQ(m->mesh.normals.n, 0);
    EXPECT_EQ(m->mesh.vdata.n, 0);
    EXPECT_EQ(m->mesh.pdata.n, 2);
    GEOMobj* l = GEOMread_obj(fd, 0);  // the next record is found all the same
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->type, GEOM_LABEL);
    close(fd);
    GEOMdestroy_obj(m);
    GEOMdestroy_obj(l);
    destroy_all(objs);
}

// The one message of a failed read: a single line naming the file.
void expect_one_line_naming(const std::string& err, const std::string& path) {
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // Counting line ends catches a second message printed further up the call chain as well as one
    // that lacks its line end.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A file cut anywhere inside its records fails as a whole, with one message and no object.
TEST(GeomFile, FilesCutShortFailCleanlyAtEveryLength) {
    GeomScratchDir d;
    std::vector<GEOMobj*> objs = {full_mesh(), full_polyh(), full_polytri(), spheres(false),
                                  labels(2)};
    for (int version : {10, 7}) {
        const FileBytes whole = written(d, objs, version);
        const std::string p = d.path("cut.geo");
        // Starts at 1 because an empty file is a valid file of no objects, and stops one byte
        // short of the whole. Five records leave four places where a cut falls exactly between two
        // of them.
        for (size_t len = 1; len < whole.size(); ++len) {
            put_file(p, FileBytes(whole.begin(), whole.begin() + len));
            std::vector<GEOMobj*> got;
            testing::internal::CaptureStderr();
            const int ok = GEOMread_file(p.c_str(), &got, 0);
            // The capture ends before anything is checked or skipped, since gtest allows only one
            // capture of stderr at a time and the next pass opens another.
            const std::string err = testing::internal::GetCapturedStderr();
            // Cuts that fall between records leave a sound, shorter file.
            if (ok) {
                EXPECT_EQ(err, "") << len;
                EXPECT_LT(got.size(), objs.size());
                destroy_all(got);
                continue;
            }
            EXPECT_TRUE(got.empty());
            expect_one_line_naming(err, p);
        }
    }
    destroy_all(objs);
}

// Patches one 32-bit word of a record (big-endian) at an offset.
FileBytes patched(FileBytes b, size_t at, uint32_t v) {
    // b is the function's own copy, so the caller's bytes stay as they were. The first pass shifts
    // by 24 and stores the highest byte.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    return b;
}

struct HostileRecordCase {
    const char* what;
    std::function<GEOMobj*()> make;
    size_t at;  // offset of the patched word; offsets after the header assume empty names
    uint32_t value;
    // Part of the message that the file test looks for. It shows that the record was refused for
    // the intended reason and not by some other check.
    const char* says;
};

TEST(GeomFile, HostileRecordsAreRefusedBeforeAllocating) {
    GeomScratchDir d;
    // After the 56-byte header and two empty names, a "GM64" body starts at 64; each count is
    // 8 bytes, its low word 4 bytes in.
    const std::vector<HostileRecordCase> cases = {
        {"wrong magic", [] { return labels(0); }, 0, 0x12345678, "wrong magic number"},
        {"unknown type", [] { return labels(0); }, 12, 9, "object type"},
        {"huge value entry count", [] { return labels(0); }, 52, 0x7FFFFFFF, "value entry"},
        {"negative header size", [] { return labels(0); }, 4, 0xFFFFFFF0, "header"},
        {"huge mesh dimension", full_mesh, 0, 0, "mesh"},
        {"huge sphere count", [] { return spheres(true); }, 64, 0x7FFFFFFF, "sphere count"},
        {"negative sphere count", [] { return spheres(true); }, 64, 0xFFFFFFFF, "sphere count"},
        // The polyhedron's name moves its body to 76.
        {"huge polygon count", full_polyh, 80, 0x7FFFFFFF, "polygon"},
        {"vertex number past the vertices", full_polyh, 76 + 24 + 8 + 4, 99, "vertex 99"},
        {"polygon count that disagrees", full_polyh, 80, 3, "disagrees"},
        {"huge strip count", full_polytri, 68, 0x7FFFFFFF, "strip count"},
        {"huge strip length", full_polytri, 92, 0x40000000, "strip vertex count"},
        {"huge label count", [] { return labels(2); }, 68, 0x7FFFFFFF, "label count"},
        {"huge label length", [] { return labels(2); }, 76, 0x7FFFFFFF, "label"},
    };
    // Offset 64 is the high word of a count, so 0x7FFFFFFF there means about 9.2e18, and
    // 0xFFFFFFFF over a count of 2 means 2 - 2^32, a negative number. Offset 68 is the low word
    // and gives about 2.1e9. Labels have a flags word after their count, which puts the first text
    // length at 64 + 8 + 4 = 76. Strips come after three counts, so the low word of the first
    // strip's length is at 64 + 24 + 4 = 92.
    for (const HostileRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<GEOMobj*> objs = {c.make()};
        FileBytes b = written(d, objs, 10);
        if (std::string(c.what) == "huge mesh dimension") {
            // The mesh carries a value and names: its body of m, n and the lists of six vertices
            // is the last 16 + 3 x 72 + 48 + 24 + 8 + 24 bytes.
            const size_t m_at = b.size() - 336;
            // The body is found from the end because the value entry and the names move its start.
            // With both dimensions at 2^31 - 1 the number of vertices is about 4.6e18, which still
            // fits 64 bits, but its size at 12 bytes a position does not.
            b = patched(b, m_at + 4, 0x7FFFFFFF);
            b = patched(b, m_at + 12, 0x7FFFFFFF);
        } else {
            // For the vertex case the offset is 76 + 24 + 8 + 4 = 112, the low word of the list's
            // second entry and so the first vertex of the first triangle. The object has four
            // vertices, so 99 is out of range.
            b = patched(b, c.at, c.value);
        }
        const std::string p = d.path("bad.geo");
        put_file(p, b);
        std::vector<GEOMobj*> got;
        testing::internal::CaptureStderr();
        EXPECT_EQ(GEOMread_file(p.c_str(), &got, 0), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got.empty());
        expect_one_line_naming(err, p);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        destroy_all(objs);
    }
}

// From a pipe the length is not known: a huge count costs no huge allocation, the storage grows
// only with the bytes that arrive, and the read fails when the pipe ends.
TEST(GeomFile, HugeCountsOnAPipeFailWhenThePipeEnds) {
    GeomScratchDir d;
    const std::vector<HostileRecordCase> cases = {
        {"sphere count", [] { return spheres(true); }, 64, 0x3FFFFFFF, "sphere"},
        {"label count", [] { return labels(2); }, 64, 0x3FFFFFFF, "label"},
        {"label length", [] { return labels(2); }, 76, 0x7FFFFFF0, "label"},
        {"header size", [] { return labels(2); }, 4, 0x7FFFFFF0, "value"},
        {"strip count", full_polytri, 64, 0x3FFFFFFF, "strip"},
    };
    for (const HostileRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<GEOMobj*> objs = {c.make()};
        FileBytes b = patched(written(d, objs, 10), c.at, c.value);
        // Labels are built without value entries, so the count is raised as well and the record
        // claims an entry in its oversized header.
        if (std::string(c.what) == "header size") b = patched(b, 52, 1);  // one value entry
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The record fits in the pipe's own buffer, so this write returns although nobody is
        // reading yet. A much larger one would block here for good.
        ASSERT_EQ(write(fds[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
        // With the write end still open the reader would wait for more bytes instead of seeing the
        // end.
        close(fds[1]);
        testing::internal::CaptureStderr();
        EXPECT_EQ(GEOMread_obj(fds[0], 0), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        // A bare descriptor has no path, so the message has to name the descriptor instead.
        EXPECT_NE(err.find("descriptor"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        close(fds[0]);
        destroy_all(objs);
    }
}

TEST(GeomFile, NamesThatAreNoFilesAreRefusedWithoutWaiting) {
    GeomScratchDir d;
    const std::string fifo = d.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open and read would go wrong differently on each: a fifo without a writer blocks,
    // /dev/zero has no end, a folder cannot be read as bytes, and the last name does not exist.
    for (const std::string& p : {fifo, std::string("/dev/zero"), d.dir, d.path("missing.geo")}) {
        SCOPED_TRACE(p);
        std::vector<GEOMobj*> got;
        testing::internal::CaptureStderr();
        EXPECT_EQ(GEOMread_file(p.c_str(), &got, 0), 0);
        expect_one_line_naming(testing::internal::GetCapturedStderr(), p);
        EXPECT_TRUE(got.empty());
    }
    std::vector<GEOMobj*> objs = {labels(1)};
    // For writing, the fifo has no reader and would block a plain open again, while /dev/null
    // would swallow the record and look like a success.
    for (const std::string& p : {fifo, std::string("/dev/null"), d.dir}) {
        SCOPED_TRACE(p);
        testing::internal::CaptureStderr();
        EXPECT_EQ(GEOMwrite_file(p.c_str(), objs.data(), 1, 10), 0);
        expect_one_line_naming(testing::internal::GetCapturedStderr(), p);
    }
    destroy_all(objs);
}

// An object that cannot be written leaves the file that was there as it was.
TEST(GeomFile, AFailedWriteKeepsTheOldFile) {
    GeomScratchDir d;
    const std::string p = d.path("keep.geo");
    put_file(p, {1, 2, 3, 4});
    GEOMobj* bad = full_mesh();
    bad->mesh.vdata.n = 2;  // shorter than the mesh's six vertices
    // The good object comes first, so a writer may already have put out a whole record when it
    // meets the bad one. Had it gone straight into the old file, the four bytes checked below
    // would be lost.
    std::vector<GEOMobj*> objs = {labels(1), bad};
    testing::internal::CaptureStderr();
    EXPECT_EQ(GEOMwrite_file(p.c_str(), objs.data(), 2, 10), 0);
    expect_one_line_naming(testing::internal::GetCapturedStderr(), p);
    EXPECT_EQ(file_bytes(p), (FileBytes{1, 2, 3, 4}));
    destroy_all(objs);
}

}  // namespace

namespace {

// Labels added without offsets are written with zero offsets and read back with them; offsets
// given for only some labels cannot be matched to their labels and the object is refused.
TEST(GeomFile, LabelsWithoutOffsetsAreWrittenWithZeroOffsets) {
    GeomScratchDir d;
    const float p[3] = {1, 2, 3}, off[3] = {0.5f, 0, 0};
    GEOMobj* plain = GEOMcreate_label(nullptr, 0);
    GEOMadd_label(plain, "one", p, nullptr, 0.1f, nullptr, -1);
    GEOMadd_label(plain, "two", p, nullptr, 0.2f, nullptr, -1);
    std::vector<GEOMobj*> objs = {plain};
    const std::string path = d.path("labels.geo");
    ASSERT_EQ(GEOMwrite_file(path.c_str(), objs.data(), 1, 10), 1);
    std::vector<GEOMobj*> back = read_back(path);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0]->label.labels.n, 2);
    EXPECT_STREQ(back[0]->label.labels.l[1], "two");
    // Two labels with three floats each make six zeros.
    EXPECT_EQ(geom_test::list_of(back[0]->label.offsets), std::vector<float>(6, 0.0f));
    destroy_all(back);

    GEOMobj* mixed = GEOMcreate_label(nullptr, 0);
    GEOMadd_label(mixed, "one", p, off, 0.1f, nullptr, -1);
    // The object now has two texts but only three offset floats where six are needed, and nothing
    // tells which label they belong to.
    GEOMadd_label(mixed, "two", p, nullptr, 0.2f, nullptr, -1);
    objs.push_back(mixed);
    kt_test::Capture c;
    // Passing &objs[1] with a count of 1 writes the mixed object alone. It sits in objs so that
    // the last destroy_all releases it together with the plain one.
    EXPECT_EQ(GEOMwrite_file(path.c_str(), &objs[1], 1, 10), 0);
    EXPECT_NE(c.text().find("label lists shorter than its texts"), std::string::npos) << c.text();
    destroy_all(objs);
}

}  // namespace
