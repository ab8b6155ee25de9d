// Edit lists on the typed stream: every kind written and read back equal in both forms, the
// exact bytes of the old native form, texture fields and colour maps held by the list, and
// damaged streams refused with one message and nothing kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/geom/geom_edit.h"
#include "src/geom/geom_obj.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"
#include "tests/geom/geom_test_support.h"

namespace {

using EsBytes = std::vector<unsigned char>;

// Owns a temporary file and its descriptor for one write or one read. It must not be copied, as
// both copies would close the same descriptor and unlink the same path.
struct EsScratch {
    std::string path;
    int fd = -1;
    EsScratch() {
        // mkstemp writes the chosen name over the X's, so this has to be a writable array, and
        // path is taken from it only afterwards.
        char name[] = "/tmp/kt_geom_edit_stream_XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~EsScratch() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
};

// The bytes a list takes at a protocol version.
EsBytes es_written(const GEOMedit_list* list, int version, int expect_ok = 1) {
    EsScratch f;
    ZIVunixio* s = ZIVunixio_create(f.fd);
    EXPECT_EQ(GEOMwrite_edit_list(ZIVunixio_write, s, list, version), expect_ok);
    // Closing the stream comes before the bytes are read, so anything still buffered has reached
    // the file. The descriptor stays open through this; the scratch file closes it.
    EXPECT_EQ(ZIVunixio_close(s), 0);
    EsBytes b;
    lseek(f.fd, 0, SEEK_SET);
    unsigned char c[4096];
    for (ssize_t n; (n = read(f.fd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
    return b;
}

// Reads a list back from the bytes (into the list given, or a new one).
GEOMedit_list* es_read(const EsBytes& b, int version, GEOMedit_list* into = nullptr) {
    EsScratch f;
    EXPECT_EQ(write(f.fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // The write leaves the file position at the end, and without this the reader would see an
    // empty stream.
    lseek(f.fd, 0, SEEK_SET);
    ZIVunixio* s = ZIVunixio_create(f.fd);
    GEOMedit_list* l = GEOMread_edit_list(ZIVunixio_read, s, into, version);
    ZIVunixio_close(s);
    return l;
}

// A null list gives no entries, so a failed read can be passed in without a check.
std::vector<const GEOMedit_entry*> es_entries(const GEOMedit_list* l) {
    std::vector<const GEOMedit_entry*> out;
    for (const GEOMedit_entry* e = l ? l->first : nullptr; e; e = e->next) out.push_back(e);
    return out;
}

ZIVfield* es_field() {
    std::string decl = "field 2D scalar uniform float";
    std::vector<std::string> words;
    for (size_t at = 0; at < decl.size();) {
        const size_t end = decl.find(' ', at);
        words.push_back(decl.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? decl.size() : end + 1;
    }
    // Pointers are taken only once all words are in place; a later push_back could move the
    // strings and leave the earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ZIVfield* t = ZIVfield_parse_type(static_cast<int>(argv.size()), argv.data());
    const int dims[2] = {3, 2};
    ZIVfield* f = ZIVfield_alloc(t, dims);
    ZIVfield_free_template(t);
    auto* v = static_cast<float*>(f->field_data);
    // The 3 by 2 field holds six floats, 0 to 2.5 in steps of 0.5. The comparison further down
    // counts on these sizes.
    for (int i = 0; i < 6; ++i) v[i] = 0.5f * float(i);
    return f;
}

ZIVcolormap* es_colormap(int n) {
    ZIVcolormap* c = ZIVcolormap_alloc(nullptr, &n);
    ZIVcolormap_default(c);
    // The range is set by hand, so the map does not carry just the default limits.
    c->lower = -2;
    c->upper = 9;
    return c;
}

GEOMobj* es_polytri() {
    GEOMobj* o = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
    float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
    GEOMadd_polytriangle(o, v, nullptr, nullptr, 4, 0);
    return o;
}

// A list with an entry of every kind, and the texture colour map once without a map.
GEOMedit_list* es_every_kind(ZIVfield* field, const ZIVcolormap* cmap) {
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i) * 0.25f - 1;
    const float c3[3] = {0.25f, 0.5f, 1};
    const float w6[6] = {-1, 1, -2, 2, -3, 3};
    // The holder lets go of the object when this function returns, so the list has to keep the
    // geometry alive by itself.
    geom_test::Obj obj(es_polytri());
    GEOMedit_geometry(l, "mesh", obj.get());
    GEOMedit_set_matrix(l, "a", m);
    GEOMedit_concat_matrix(l, "b", m);
    GEOMedit_color(l, "c", c3);
    GEOMedit_render_mode(l, "d", "gouraud");
    GEOMedit_visibility(l, "e", -1);
    GEOMedit_light(l, "f", "light1", 0);
    GEOMedit_properties(l, "g", 0.1f, 0.7f, 0.3f, 40, 0.5f, c3);
    GEOMedit_parent(l, "h", nullptr);
    GEOMedit_transform_mode(l, "i", "redirect", 2);
    GEOMedit_selection_mode(l, "j", "normal", 1);
    GEOMedit_center(l, "k", c3);
    GEOMedit_position(l, "l", c3);
    GEOMedit_window(l, "m", w6);
    GEOMedit_texture(l, "n", nullptr);
    GEOMedit_projection(l, "o", m);
    GEOMedit_texture_options(l, "p", 3, 4);
    GEOMedit_clip_plane(l, "q", "plane0", 1);
    GEOMedit_backface(l, "r", 2);
    GEOMedit_camera_orient(l, "s", 1, 0.5f, c3, c3, c3);
    GEOMedit_camera_project(l, "t", 1, 2, 3, 4, 5);
    GEOMedit_depth_cue(l, "u", 1, 0.1f, 0.2f, 0.3f);
    GEOMedit_subdivision(l, "v", 8);
    GEOMedit_camera_params(l, "w", 5, 6);
    GEOMedit_cycle(l, "x", 3);
    // This is entry 25, counting from 0, and the round trip test picks it by that number; an entry
    // added or moved before it shifts the index.
    GEOMedit_texture_field(l, "y", field);
    GEOMedit_texture_colormap(l, "z", cmap);
    // The last entry has neither name nor map, which covers a null for both.
    GEOMedit_texture_colormap(l, nullptr, nullptr);
    return l;
}

// Compares kind, name and size for each entry, then the payload by kind. Geometry, fields and
// colour maps hold pointers that differ between the two lists, so what they point to is compared;
// the other payloads are compared byte by byte.
void es_expect_same(const GEOMedit_list* want, const GEOMedit_list* got, const char* what) {
    const auto a = es_entries(want), b = es_entries(got);
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " entry " + std::to_string(i));
        EXPECT_EQ(a[i]->type, b[i]->type);
        EXPECT_STREQ(a[i]->name, b[i]->name);
        EXPECT_EQ(a[i]->size, b[i]->size);
        if (a[i]->type == GEOM_EDIT_GEOMETRY) {
            const auto* x = static_cast<const GEOMobj*>(a[i]->data);
            const auto* y = static_cast<const GEOMobj*>(b[i]->data);
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(y->type, x->type);
            // The read object belongs to the list alone, so destroying the list releases it.
            EXPECT_EQ(y->refcnt, 1);
            ASSERT_EQ(y->polytri.npts, x->polytri.npts);
            EXPECT_EQ(geom_test::list_of(y->polytri.ptverts[0]),
                      geom_test::list_of(x->polytri.ptverts[0]));
        } else if (a[i]->type == GEOM_EDIT_TEXTURE_FIELD) {
            const auto* x = static_cast<const ZIVfield*>(a[i]->data);
            const auto* y = static_cast<const ZIVfield*>(b[i]->data);
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(y->ndim, x->ndim);
            // Two dimensions and six floats are the shape made by es_field; another test field
            // would need other numbers here.
            EXPECT_EQ(std::memcmp(y->dimensions, x->dimensions, sizeof(int) * 2), 0);
            EXPECT_EQ(std::memcmp(y->field_data, x->field_data, sizeof(float) * 6), 0);
        } else if (a[i]->type == GEOM_EDIT_TEXTURE_COLORMAP) {
            // An entry without a map must come back without one, and there is nothing further to
            // compare.
            if (!a[i]->data) {
                EXPECT_EQ(b[i]->data, nullptr);
                continue;
            }
            EXPECT_EQ(ZIVcolormap_compare(static_cast<const ZIVcolormap*>(a[i]->data),
                                          static_cast<const ZIVcolormap*>(b[i]->data)),
                      0);
        } else {
            ASSERT_NE(b[i]->data, nullptr);
            EXPECT_EQ(std::memcmp(a[i]->data, b[i]->data, size_t(a[i]->size)), 0);
        }
    }
}

TEST(GeomEditStream, EveryKindRoundTripsInBothForms) {
    ZIVfield* field = es_field();
    ZIVcolormap* cmap = es_colormap(16);
    GEOMedit_list* l = es_every_kind(field, cmap);
    // One reference is the test's and one the list's, so the field was shared and not duplicated.
    EXPECT_EQ(field->refcnt, 2);
    // Version 7 gives the old native form, 10 and 23 the XDR form.
    for (const int version : {7, 10, 23}) {
        const EsBytes b = es_written(l, version);
        GEOMedit_list* back = es_read(b, version);
        ASSERT_NE(back, nullptr) << version;
        es_expect_same(l, back, version == 7 ? "native" : "xdr");
        // The read list holds its own field record.
        const auto got = es_entries(back);
        EXPECT_NE(got[25]->data, field);
        GEOMdestroy_edit_list(back);
    }
    GEOMdestroy_edit_list(l);
    // Destroying the list drops only its own reference, so the field is still there for the test
    // to free.
    EXPECT_EQ(field->refcnt, 1);
    ZIVfield_free(field);
    ZIVcolormap_free(cmap);
}

// The old form: native order, no padding, the kind written twice.
TEST(GeomEditStream, TheOldFormLaysOutTheEntriesAsGiven) {
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    const float rgb[3] = {0.25f, 0.5f, 1};
    GEOMedit_color(l, "abc", rgb);
    EsBytes want;
    // Copies the integer as it lies in memory, so the expected bytes follow the byte order of the
    // machine running the test.
    auto put_int = [&](int32_t v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        want.insert(want.end(), p, p + 4);
    };
    // In order: one entry, kind 3, a name of 4 bytes counting the closing 0, the name, the kind
    // again, a payload of 12 bytes and the three floats.
    put_int(1);
    put_int(3);
    put_int(4);
    want.insert(want.end(), {'a', 'b', 'c', 0});
    put_int(3);
    put_int(12);
    const auto* fp = reinterpret_cast<const unsigned char*>(rgb);
    want.insert(want.end(), fp, fp + 12);
    // Version 9 still writes the old form.
    EXPECT_EQ(es_written(l, 9), want);

    // A subdivision is a float; a colour-map edit without a map is its kind and a size of 0.
    GEOMinit_edit_list(l);
    GEOMedit_subdivision(l, "", 8);
    GEOMedit_texture_colormap(l, "", nullptr);
    want.clear();
    put_int(2);
    put_int(22);
    // An empty name is written with length 1, its single closing 0 byte.
    put_int(1);
    want.push_back(0);
    put_int(22);
    put_int(4);
    // The level is passed as 8 but travels as the four bytes of the float 8.0, not as an integer.
    const float eight = 8;
    want.insert(want.end(), reinterpret_cast<const unsigned char*>(&eight),
                reinterpret_cast<const unsigned char*>(&eight) + 4);
    put_int(26);
    put_int(1);
    want.push_back(0);
    put_int(26);
    put_int(0);
    EXPECT_EQ(es_written(l, 7), want);
    GEOMdestroy_edit_list(l);
}

TEST(GeomEditStream, ANameOfLengthZeroReadsAsAnEmptyName) {
    EsBytes b;
    // The words are one entry, kind 5, name length 0, kind 5 again, payload size 4 and the value
    // 1. No name bytes follow the 0, and the reader must still supply an empty string, not a null
    // name.
    for (const int32_t v : {1, 5, 0, 5, 4, 1}) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    GEOMedit_list* l = es_read(b, 7);
    ASSERT_NE(l, nullptr);
    const auto e = es_entries(l);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_STREQ(e[0]->name, "");
    EXPECT_EQ(*static_cast<const int*>(e[0]->data), 1);
    GEOMdestroy_edit_list(l);
}

TEST(GeomEditStream, TheColormapCopyHasFullTablesAndItsOwnSize) {
    ZIVcolormap* small = es_colormap(16);
    GEOMedit_list* l = GEOMinit_edit_list(nullptr);
    GEOMedit_texture_colormap(l, "t", small);
    const auto e = es_entries(l);
    ASSERT_EQ(e.size(), 1u);
    // The entry's size goes with full tables and not with the 16 colours of the map: hue and
    // saturation lie 256 floats apart, while the copy's own size stays 16.
    EXPECT_EQ(e[0]->size, 4144);
    const auto* c = static_cast<const ZIVcolormap*>(e[0]->data);
    EXPECT_EQ(c->size, 16);
    EXPECT_EQ(c->saturation - c->hue, 256);
    EXPECT_EQ(c->alpha[15], small->alpha[15]);
    // Index 15 is the last one taken from the small map; what lies past it is filled with 0.
    EXPECT_EQ(c->alpha[255], 0.0f);
    GEOMdestroy_edit_list(l);
    ZIVcolormap_free(small);
}

// Damaged streams: every cut of a good stream, and counts, lengths and kinds that cannot be
// right. Each is refused with one message; a list given is left empty, and nothing leaks.
TEST(GeomEditStream, DamagedStreamsAreRefusedWithOneMessage) {
    ZIVfield* field = es_field();
    ZIVcolormap* cmap = es_colormap(4);
    GEOMedit_list* l = es_every_kind(field, cmap);
    for (const int version : {7, 10}) {
        const EsBytes good = es_written(l, version);
        // Every cut at a word boundary (the old form's names end off the boundary, so every
        // byte there).
        const size_t step = version >= 8 ? 4 : 1;
        // The cuts start with an empty stream and end before the full length, because the whole
        // stream would be read without an error.
        for (size_t cut = 0; cut < good.size(); cut += step) {
            const EsBytes b(good.begin(), good.begin() + static_cast<long>(cut));
            kt_test::Capture c;
            GEOMedit_list* into = GEOMinit_edit_list(nullptr);
            // The list holds an entry before the read, so finding it empty afterwards shows that a
            // refused read drops the old content too. The list itself remains the caller's to
            // destroy.
            GEOMedit_color(into, "old", nullptr);
            EXPECT_EQ(es_read(b, version, into), nullptr) << version << " cut " << cut;
            EXPECT_EQ(into->first, nullptr);
            EXPECT_EQ(c.count(), 1u) << version << " cut " << cut << ":\n" << c.text();
            GEOMdestroy_edit_list(into);
        }
    }
    GEOMdestroy_edit_list(l);
    ZIVfield_free(field);
    ZIVcolormap_free(cmap);

    // The words follow the old layout: count, kind, name length, name, kind, payload size,
    // payload. Each row spoils one of them, and some break off after the bad word, as the reader
    // should refuse before it needs more.
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"negative count", {-1}, "edit list of -1 entries refused"},
        {"huge count", {0x7fffffff, 5, 1, 0}, "entries refused"},
        {"negative name length", {1, 5, -4, 5, 4, 1}, "name of -4 bytes refused"},
        {"huge name length", {1, 5, 0x7ffffff0, 5, 4, 1}, "bytes refused"},
        {"unknown kind", {1, 40, 1, 0, 40, 4, 1}, "Invalid type in GEOM_read_generic"},
        {"negative text size", {1, 4, 1, 0, 4, -2}, "payload of -2 bytes refused"},
        {"huge text size", {1, 4, 1, 0, 4, 0x40000000}, "payload of 1073741824 bytes refused"},
    };
    for (const Case& k : cases) {
        EsBytes b;
        for (size_t i = 0; i < k.words.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(&k.words[i]);
            // The name of length 1 is a single 0 byte in the old form.
            if (i == 3 && k.words[2] == 1) {
                b.push_back(0);
                continue;
            }
            b.insert(b.end(), p, p + 4);
        }
        kt_test::Capture c;
        // Version 7 is needed because the words were laid down in native order and without
        // padding.
        EXPECT_EQ(es_read(b, 7), nullptr) << k.what;
        ASSERT_EQ(c.count(), 1u) << k.what << ":\n" << c.text();
        // Only part of the text is looked for, so the rows with huge numbers can leave the figure
        // out.
        EXPECT_NE(c.text().find(k.message), std::string::npos) << k.what << ": " << c.text();
    }
}

}  // namespace
