// Frame archives through the scene writer and the reader: every primitive kind converted to an
// archive object and back, flipbooks written in both record formats and loaded into a fresh view
// equal, the writer's safe replacement of a file, and hostile archives refused with one message
// naming the file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "src/gfa/gfa_archive.h"
#include "src/gfa/gfa_record.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/gfa/gfa_archive_support.h"
#include "tests/gfa/gfa_test_support.h"
#include "tests/support/test_support.h"

namespace gfa_archive_test {

using gfa_archive_support::expect_same_record;
using gfa_archive_support::fill_record;
using gfa_archive_support::RecordCase;
using gfa_archive_support::write_view;
using gfa_test::Bytes;
using gfa_test::Scratch;

// Sends geometry records and captured scenes through the archive code and compares what comes back
// with what went in. The conversion tests work on single records in memory, using blocks that they
// own. The archive tests build a scene, capture it into flipbooks, write these to a scratch file
// and load that into a second view. Damaged files are put together word by word and loaded the
// same way. Error and status recording is global to the process, so a test starts it before the
// calls of interest and stops it before it looks at the result.
const RecordCase kRecords[] = {
    {"points", GD_PRIM_POINTS, 4},          {"spheres", GD_PRIM_SPHERES, 4},
    {"polyline", GD_PRIM_POLYLINE, 5},      {"polyline 2D", GD_PRIM_POLYLINE, 5, 2},
    {"lines", GD_PRIM_LINES, 6},            {"strip", GD_PRIM_POLYTRI, 5},
    {"triangles", GD_PRIM_TRIS, 5},         {"quadrilaterals", GD_PRIM_QUADS, 6},
    {"polygons", GD_PRIM_POLYGONS, 7},      {"text", GD_PRIM_TEXT, 1},
    {"image", GD_PRIM_IMAGE, 2},            {"tiled image", GD_PRIM_IMAGE_TILED, 2},
    {"volume", GD_PRIM_VOLUME, 2},
};

// A block of the test's own for records and their converted copies.
struct Block {
    // Held by one reference from construction to destruction, so the memory handed out stays valid
    // while the test compares records.
    GDcache* block = GDcache_create();
    Block() { GDcache_ref_inc(block); }
    ~Block() { GDcache_ref_dec(block); }
    // The function returned keeps a pointer to this Block and must not be used after it.
    gfa_archive_support::Alloc alloc() {
        return [this](size_t n) { return GDcache_alloc_mem(block, n); };
    }
};

// Converts a record to an archive object and back. The converter is deleted before the caller sees
// the result, so the new record cannot lean on the converter's memory. A kind without a converter
// gives null.
GDgeom* through_archive_object(const GDgeom* g, GDcache* into, bool heap) {
    Geom2GFAConverter* c = GFAnew_converter(g);
    if (!c) return nullptr;
    c->add(g);
    const char* why = nullptr;
    GDgeom* back = GFAobj_to_geom(c->object, into, heap, &why);
    delete c;
    return back;
}

TEST(GfaConversion, EveryPrimitiveKindComesBackAsItWent) {
    for (const RecordCase& rc : kRecords) {
        // Both ways of making the arrays are tried: each on the heap, or all of them in the target
        // block.
        for (bool heap : {false, true}) {
            SCOPED_TRACE(std::string(rc.label) + (heap ? " heap" : " block"));
            Block src, dst;
            auto* g = static_cast<GDgeom*>(GDcache_alloc_mem(src.block, sizeof(GDgeom)));
            fill_record(g, rc, src.alloc());
            GDgeom* back = through_archive_object(g, dst.block, heap);
            ASSERT_NE(back, nullptr);
            expect_same_record(g, back);
            // Text stays in the block even when heap arrays are asked for; the other kinds follow
            // the flag.
            const int32_t want = heap && rc.kind != GD_PRIM_TEXT ? GD_OWNER_HEAP : GD_OWNER_CACHE;
            EXPECT_EQ(back->verts.owner, want);
            // Hands the record over to the target block, whichever way its arrays were made.
            GDcache_append_geom(nullptr, dst.block, back, back->type, back->type);
        }
    }
}

// Records of one set lie side by side and each carries the size of the whole set. The conversion
// has to find the borders again, here after 4, 5 and 6 vertices.
TEST(GfaConversion, SetsOfSeveralRecordsBecomeOneObjectAndSplitAgain) {
    Block src, dst;
    auto* set = static_cast<GDgeom*>(GDcache_alloc_mem(src.block, 3 * sizeof(GDgeom)));
    for (int i = 0; i < 3; ++i) {
        fill_record(&set[i], {"strips", GD_PRIM_POLYTRI, 4 + i}, src.alloc());
        // fill_record writes 1, so the size of the set is put in afterwards.
        set[i].ngeoms = 3;
    }
    Geom2GFAConverter* c = GFAnew_converter(set);
    ASSERT_NE(c, nullptr);
    // One call for each record: add takes a single one and does not go through the set by itself.
    for (int i = 0; i < 3; ++i) c->add(&set[i]);
    EXPECT_EQ(c->object->polytri.npolytris, 3);
    const char* why = nullptr;
    GDgeom* back = GFAobj_to_geom(c->object, dst.block, false, &why);
    delete c;
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].ngeoms, 3);
        expect_same_record(&set[i], &back[i]);
    }
    GDcache_append_geom(nullptr, dst.block, back, back->type, back->type);
}

// Objects whose lists disagree with their geometry: the records keep only what a renderer can
// read within their counts.
TEST(GfaConversion, ListsThatDisagreeWithTheGeometryAreLeftOut) {
    Block dst;
    float verts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float colors[3] = {1, 0, 0};
    int64_t cells[3] = {0, 1, 99};
    GFAobj* tri = GFAcreate_obj(GFA_TRIANGLE, nullptr);
    GFAadd_vertices(tri, verts, 3, 0);
    // The list is set by hand to one colour; going by the three vertices, a renderer would read
    // nine floats where three exist.
    tri->polygon.colors = {1, 1, colors};  // one colour for three vertices
    GFAadd_polygon_cells(tri, cells, 3, 0);
    const char* why = nullptr;
    GDgeom* g = GFAobj_to_geom(tri, dst.block, false, &why);
    // Taken out again before the object is destroyed, because it points at a local array that must
    // not be freed.
    tri->polygon.colors = {0, 0, nullptr};
    GFAdestroy_obj(tri);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nverts, 3);
    EXPECT_EQ(g->colors.data, nullptr);
    EXPECT_EQ(g->ncells, 0);  // vertex 99 does not exist
    EXPECT_EQ(g->conn, nullptr);

    // The first polygon alone would fit, but 3 + 5 = 8 exceeds the three vertices, and the whole
    // list is dropped, not just its tail.
    int64_t counts[2] = {3, 5};  // eight vertices wanted, three there
    GFAobj* poly = GFAcreate_obj(GFA_POLYGON, nullptr);
    GFAadd_vertices(poly, verts, 3, 0);
    GFAadd_polygon_cells(poly, counts, 2, 0);
    GDgeom* p = GFAobj_to_geom(poly, dst.block, true, &why);
    GFAdestroy_obj(poly);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ncells, 0);
    EXPECT_EQ(p->nnodes_array.data, nullptr);
    // Made with heap arrays and never given to a block, so the test releases it itself.
    GDgeom_release(p);

    // Two known types that have no geometry record and two numbers that are no type: both give
    // null, but with different reasons.
    for (int32_t type : {int32_t(GFA_MESH), int32_t(GFA_POLYH), 0, 12}) {
        GFAobj* o = GFAcreate_obj(type, nullptr);
        EXPECT_EQ(GFAobj_to_geom(o, dst.block, false, &why), nullptr) << type;
        EXPECT_STREQ(why, type == GFA_MESH || type == GFA_POLYH ? "unexpected GFAobj type"
                                                                : "unknown GFAObj type");
        GFAdestroy_obj(o);
    }
}

// The message has to carry the number, the one clue to which record could not be written.
TEST(GfaConversion, AKindWithoutConverterIsReported) {
    GDgeom g{};
    g.type = 12;
    ERRcapture_start();
    EXPECT_EQ(GFAnew_converter(&g), nullptr);
    auto errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "Invalid geom cache type 12");
}

// ---- whole archives ----

std::vector<unsigned char> gunzip(const std::string& path) {
    // Returns the whole content unpacked. A file that cannot be opened gives an empty list, which
    // the caller catches by checking the size before reading words.
    std::vector<unsigned char> out;
    gzFile f = gzopen(path.c_str(), "rb");
    unsigned char buf[4096];
    // gzread returns 0 at the end and a negative number on failure; both end the loop.
    for (int n; f && (n = gzread(f, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    if (f) gzclose(f);
    return out;
}
// Reads a word with its highest byte first: 00 00 00 11 in hexadecimal gives 17. There must be
// four bytes from at onwards. The top byte is widened to unsigned before the shift, so a value of
// 0x80 or more does not overflow an int.
int32_t be32(const std::vector<unsigned char>& b, size_t at) {
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                   b[at + 3]);
}

// Owns the live objects of a test, while the views with their flipbooks are locals of the test
// body and are gone before TearDown runs.
class ArchiveTest : public ::testing::Test {
  protected:
    // A view with two cameras, type 0 for the 3D scene and type 1 for the 2D one.
    struct View {
        cache_test::Scene scene;
        GDcamera cams[2]{};
        // Points into this same View, so a View must not be copied or moved.
        GDcamera* list[2] = {&cams[0], &cams[1]};
        View() {
            cams[0].type = 0;
            cams[1].type = 1;
            scene.view.cameras = list;
            scene.view.ncams = 2;
        }
        // The flipbooks go while the scene they belong to is still alive. The object arrays came
        // from realloc and are freed here; the objects in them belong to the test fixture.
        ~View() {
            GDview_free_flipbooks(&scene.view);
            for (GDcamera& c : cams) std::free(c.objs);
        }
        GDview* view() { return &scene.view; }
    };

    void SetUp() override { OMtest_reset(); }
    // Gives back the attributes of each live object, both the current ones and the snapshots that
    // capturing left beside them. Many of the objects have none, so null pointers are passed here
    // as a matter of course.
    void TearDown() override {
        for (GDobject* o : live_) {
            GDxform_ref_dec(o->xform);
            GDxform_ref_dec(o->xform_snap);
            GDprops_ref_dec(o->props);
            GDprops_ref_dec(o->props_snap);
            GDmodes_ref_dec(o->modes);
            GDmodes_ref_dec(o->modes_snap);
            GDtexture_ref_dec(o->texture);
            GDobject_free_cache(o);
        }
        OMtest_reset();
    }

    // Makes a live object either as a child of parent, in which case camera is not looked at, or
    // at the end of the camera's own list. The first call for a camera reallocates a null list,
    // which is a plain allocation.
    GDobject* object(View& v, int camera, GDobject* parent = nullptr) {
        GDobject* o = objects_.make();
        live_.push_back(o);
        if (parent) {
            cache_test::Objects::add_child(parent, o);
        } else {
            GDcamera& c = v.cams[camera];
            c.objs = static_cast<GDobject**>(
                std::realloc(c.objs, sizeof(GDobject*) * static_cast<size_t>(c.nobjs + 1)));
            c.objs[c.nobjs++] = o;
        }
        return o;
    }
    // Every kind's record in the object's cache.
    void give_geometry(View& v, GDobject* o, const RecordCase& rc) {
        // Memory comes from the object's own cache, so record and arrays live as long as that
        // cache block.
        auto alloc = [&](size_t n) { return GDcache_alloc(o, &v.scene.state, n); };
        auto* g = static_cast<GDgeom*>(alloc(sizeof(GDgeom)));
        fill_record(g, rc, alloc);
        GDcache_add_geom(o, g, &v.scene.state, rc.kind, nullptr, rc.kind, nullptr);
    }

    // A scene of every kind under a 3D camera (a parent with children and an alternate object,
    // attributes of every sort) and a label under a 2D camera, captured over three frames.
    void build_and_capture(View& v) {
        // Carries an attribute of each kind, so one object is enough to check that all the lists
        // find their way back.
        GDobject* top = object(v, 0);
        std::strcpy(top->name, "top");
        top->xform = GDxform_alloc(OMnull_obj);
        GDxform_ref_inc(top->xform);
        top->xform->xlate[0] = 5;
        top->props = static_cast<GDprops*>(std::calloc(1, sizeof(GDprops)));
        // Allocated by hand, so the one reference that TearDown gives back has to be entered by
        // hand too.
        top->props->ref_count = 1;
        top->props->obj = OMnull_obj;
        top->props->mask = GD_PROPS_COLOR;
        top->props->color[1] = 0.5f;
        std::strcpy(top->props->font, "Helvetica");
        top->modes = static_cast<GDmodes*>(std::calloc(1, sizeof(GDmodes)));
        top->modes->ref_count = 1;
        top->modes->obj = OMnull_obj;
        top->modes->mode[2] = 3;
        auto* t = static_cast<GDtexture*>(std::calloc(1, sizeof(GDtexture)));
        t->ref_count = 1;
        t->obj = t->cmap_obj = OMnull_obj;
        t->dim = 2;
        t->format = 4;
        t->sizes[0] = t->sizes[1] = 2;
        // Four bytes for each of the 2 x 2 texels. Values go up to 15 x 9 = 135, so they fit into
        // a byte and differ from one another.
        t->data = static_cast<unsigned char*>(ARRalloc(nullptr, DTYPE_BYTE, 16, nullptr));
        for (int i = 0; i < 16; ++i) t->data[i] = static_cast<unsigned char>(i * 9);
        t->cmap = static_cast<uint32_t*>(ARRalloc(nullptr, DTYPE_INT, 256, nullptr));
        for (int i = 0; i < 256; ++i) t->cmap[i] = 0xFF000000u | uint32_t(i);
        top->texture = t;
        top->extents_valid = 1;
        top->ext_max[2] = 4;
        top->missing_val = -1;
        top->data_dim = 3;
        top->camera_dim = 3;
        for (const RecordCase& rc : kRecords) {
            // The text record goes under the 2D camera below.
            if (rc.kind == GD_PRIM_TEXT) continue;
            GDobject* child = object(v, 0, top);
            std::snprintf(child->name, sizeof child->name, "%s", rc.label);
            give_geometry(v, child, rc);
        }
        // Made without object(), because it must be neither a child nor a top object; it is
        // entered in live_ by hand so that TearDown still finds it.
        GDobject* alt = objects_.make();
        live_.push_back(alt);
        std::strcpy(alt->name, "alternate");
        top->altobj = alt;
        top->use_altobj = 1;
        GDobject* label = object(v, 1);
        std::strcpy(label->name, "label");
        give_geometry(v, label, {"text", GD_PRIM_TEXT, 1});
        for (int f = 0; f < 3; ++f) {
            // Each frame gets its own transform, 0, 1 and 2 along y, while the geometry stays as
            // it is: frames must keep their own transforms and can share their blocks.
            top->xform->xlate[1] = static_cast<float>(f);
            for (GDcamera& c : v.cams)
                ASSERT_EQ(GD_camera_capture_frame(v.view(), &c, 1000, 0), 1);
        }
        // The cameras are captured one by one, so the view's own count of frames is set here.
        v.view()->nframes = 3;
    }

    // Compares object by object down the tree, with r choosing the renderer's cache. A failed
    // ASSERT leaves the current object alone; the comparison of its siblings goes on.
    static void expect_same_tree(const GDobject* a, const GDobject* b, int r) {
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(a->name);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->nchildren, b->nchildren);
        // An alternate that is present but not in use counts as none, as it does for the writer.
        EXPECT_EQ(a->use_altobj && a->altobj, b->use_altobj && b->altobj);
        EXPECT_EQ(a->extents_valid, b->extents_valid);
        EXPECT_EQ(std::memcmp(a->ext_max, b->ext_max, sizeof a->ext_max), 0);
        EXPECT_EQ(a->missing_val, b->missing_val);
        EXPECT_EQ(a->camera_dim, b->camera_dim);
        // The serial must survive the file, since the archived object finds its geometry by it.
        EXPECT_EQ(a->cache_serial, b->cache_serial);
        ASSERT_EQ(a->xform == nullptr, b->xform == nullptr);
        if (a->xform) {
            EXPECT_EQ(std::memcmp(a->xform->xlate, b->xform->xlate, 12), 0);
        }
        ASSERT_EQ(a->props == nullptr, b->props == nullptr);
        if (a->props) {
            EXPECT_EQ(a->props->mask, b->props->mask);
            EXPECT_EQ(a->props->color[1], b->props->color[1]);
            EXPECT_STREQ(a->props->font, b->props->font);
        }
        ASSERT_EQ(a->modes == nullptr, b->modes == nullptr);
        if (a->modes) {
            EXPECT_EQ(a->modes->mode[2], b->modes->mode[2]);
        }
        ASSERT_EQ(a->texture == nullptr, b->texture == nullptr);
        if (a->texture) {
            // Sizes as build_and_capture makes them: 16 bytes of texels and 256 colour map entries
            // of four bytes, 1024.
            EXPECT_EQ(std::memcmp(a->texture->data, b->texture->data, 16), 0);
            EXPECT_EQ(std::memcmp(a->texture->cmap, b->texture->cmap, 1024), 0);
            EXPECT_EQ(a->texture->sizes[1], b->texture->sizes[1]);
        }
        const GDcache* ca = a->cache[r];
        const GDcache* cb = b->cache[r];
        ASSERT_EQ(ca == nullptr, cb == nullptr);
        if (ca) {
            const GDcache_entry* eb = cb->head;
            // Both chains advance together. The check inside finds a loaded chain that is too
            // short, the one after the loop a chain that is too long.
            for (const GDcache_entry* ea = ca->head; ea; ea = ea->next, eb = eb->next) {
                ASSERT_NE(eb, nullptr);
                EXPECT_EQ(ea->kind_3d, eb->kind_3d);
                expect_same_record(ea->geom, eb->geom);
            }
            EXPECT_EQ(eb, nullptr);
        }
        if (a->use_altobj && a->altobj) expect_same_tree(a->altobj, b->altobj, r);
        // Stops at the shorter list, because a differing number of children was reported above
        // without ending the comparison.
        for (int i = 0; i < a->nchildren && i < b->nchildren; ++i)
            expect_same_tree(a->children[i], b->children[i], r);
    }

    cache_test::Objects objects_;
    std::vector<GDobject*> live_;
};

TEST_F(ArchiveTest, CapturedFlipbooksWrittenAndReadBackAreEqualInBothRecordFormats) {
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        Scratch file;
        {
            // The inner scope ends both views before the file is looked at as bytes and before the
            // next format starts.
            View captured;
            build_and_capture(captured);
            ERRcapture_start();
            ASSERT_EQ(write_view(captured.view(), file.path.c_str(), format), 1);
            View loaded;
            EXPECT_EQ(GFAload_animation(loaded.view(), nullptr, file.path.c_str(), 0), 1);
            EXPECT_TRUE(ERRcapture_stop().empty());
            EXPECT_EQ(loaded.view()->nframes, 3);
            for (int c = 0; c < 2; ++c) {
                GDflipbook* a = captured.cams[c].flipbook;
                GDflipbook* b = loaded.cams[c].flipbook;
                ASSERT_NE(b, nullptr);
                ASSERT_EQ(a->count, b->count);
                const GDframe* fb = b->head;
                // The counts were found equal above, so fb does not run out before fa.
                for (const GDframe* fa = a->head; fa; fa = fa->next, fb = fb->next) {
                    ASSERT_EQ(fa->nobjs, fb->nobjs);
                    for (int i = 0; i < fa->nobjs; ++i)
                        expect_same_tree(fa->objs[i], fb->objs[i], GD_RENDERER_REC);
                }
            }
            // Frames share their archived blocks as captured frames do.
            EXPECT_EQ(loaded.cams[0].flipbook->head->objs[0]->children[0]->cache[GD_RENDERER_REC],
                      loaded.cams[0].flipbook->tail->objs[0]->children[0]->cache[GD_RENDERER_REC]);
        }
        const auto raw = gunzip(file.path);
        // The least a finished archive can hold: a header of five words and an end block of two, 7
        // x 4 = 28 bytes.
        ASSERT_GE(raw.size(), 28u);
        // The first word is where the two record formats can be told apart.
        EXPECT_EQ(be32(raw, 0), format == 1 ? kGFAmagicGM64 : kGFAmagicGEO4);
        EXPECT_EQ(be32(raw, 4), 0);
        // The last eight bytes are the end block: its code, then a zero.
        EXPECT_EQ(be32(raw, raw.size() - 8), GFA_END);
        EXPECT_EQ(be32(raw, raw.size() - 4), 0);
    }
}

TEST_F(ArchiveTest, BlocksCapturedAfterALoadGetSerialsAboveTheArchivedOnes) {
    Scratch file;
    View captured;
    build_and_capture(captured);
    ASSERT_EQ(write_view(captured.view(), file.path.c_str(), 0), 1);
    View loaded;
    ASSERT_EQ(GFAload_animation(loaded.view(), nullptr, file.path.c_str(), 0), 1);
    int highest = 0;
    // A std::function, because the walk has to call itself for the children.
    std::function<void(const GDobject*)> walk = [&](const GDobject* o) {
        highest = std::max(highest, o->cache_serial);
        for (int i = 0; i < o->nchildren; ++i) walk(o->children[i]);
    };
    for (GDcamera& c : loaded.cams)
        for (GDframe* f = c.flipbook->head; f; f = f->next)
            for (int i = 0; i < f->nobjs; ++i) walk(f->objs[i]);
    // Without a serial above 0 the comparison at the end would prove nothing.
    ASSERT_GT(highest, 0);
    GDobject* o = object(loaded, 0);
    give_geometry(loaded, o, {"points", GD_PRIM_POINTS, 4});
    ASSERT_EQ(GD_camera_capture_frame(loaded.view(), &loaded.cams[0], 1000, 0), 1);
    // Archived serials are kept on loading, so the counter has to move past them: a new block with
    // a serial already in use could be taken for an archived one. The new object is the camera's
    // one live object and so the first of the last frame.
    EXPECT_EQ(loaded.cams[0].flipbook->tail->objs[0]->cache_serial, highest + 1);
}

// What a load reported, as "percent label" lines.
std::vector<std::string> status_lines(const std::vector<OMstatus_record>& records) {
    std::vector<std::string> out;
    for (const OMstatus_record& r : records) out.push_back(std::to_string(r.percent) + " " + r.label);
    return out;
}

TEST_F(ArchiveTest, ALoadReportsItsProgressAndStopsWhereTheUserAsks) {
    Scratch file;
    View captured;
    build_and_capture(captured);
    ASSERT_EQ(write_view(captured.view(), file.path.c_str(), 0), 1);
    // Loads the same file with the progress recorded from a clean start. With stop_at at 0 no stop
    // is asked for; another number has the user stop at that check. The result is 1 either way, so
    // a stopped load does not count as failed.
    auto load = [&](View& into, int stop_at = 0) {
        OMstatus_test_reset();
        OMstatus_test_stop_at(stop_at);
        OMstatus_record_start();
        EXPECT_EQ(GFAload_animation(into.view(), nullptr, file.path.c_str(), 0), 1);
        return status_lines(OMstatus_record_stop());
    };
    std::vector<std::string> whole;
    {
        View loaded;
        whole = load(loaded);
    }
    ASSERT_GE(whole.size(), 12u);
    EXPECT_EQ(whole.front(), "0 GFA Load");
    EXPECT_EQ(whole.back(), "100 <idle>");
    int last = 0, between = 0;
    for (const std::string& line : whole) {
        // stoi reads the number at the front and stops at the blank before the label.
        const int percent = std::stoi(line);
        EXPECT_GE(percent, last) << line;
        last = percent;
        // Counts the steps strictly inside the range; a load that jumped from 0 to 100 would pass
        // the other checks but not this one.
        between += percent > 0 && percent < 100;
    }
    EXPECT_GT(between, 0);
    // Loading into a disc store is told apart.
    GFAclear_disc_cache_loading();
    {
        View loaded;
        EXPECT_EQ(load(loaded).front(), "0 GFA DiscCache");
    }
    // The setting belongs to the process and not to the view, so it is put back for the loads that
    // follow.
    GFAset_disc_cache_loading();

    // Checks: the start, one per item block, two cameras and three frames each, the end.
    const int items = static_cast<int>(whole.size()) - 2 - 2 - 6;
    // Stopped inside the attribute lists: the view keeps the flipbook it had.
    {
        View loaded;
        // A flipbook of one frame is in place before the load, so that there is something to lose.
        GDobject* o = object(loaded, 0);
        give_geometry(loaded, o, {"points", GD_PRIM_POINTS, 4});
        ASSERT_EQ(GD_camera_capture_frame(loaded.view(), &loaded.cams[0], 1000, 0), 1);
        loaded.view()->nframes = 1;
        GDflipbook* had = loaded.cams[0].flipbook;
        const std::vector<std::string> seen = load(loaded, 3);
        // Three checks are reached, the start and two item blocks, and the closing idle line makes
        // the fourth.
        EXPECT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen.back(), "100 <idle>");
        // The very same flipbook and not an equal copy: nothing may be replaced until the frames
        // are reached.
        EXPECT_EQ(loaded.cams[0].flipbook, had);
        EXPECT_EQ(loaded.cams[0].flipbook->count, 1);
        EXPECT_EQ(loaded.cams[1].flipbook, nullptr);
        EXPECT_EQ(loaded.view()->nframes, 1);
        // The stop ended with the load: the next operation runs.
        int stop = 1;
        // stop begins as 1, so it is 0 afterwards only if the check itself wrote that there is no
        // stop.
        OMstatus_check(0, "next", &stop);
        EXPECT_EQ(stop, 0);
        // Closes the little operation opened above, so the next load does not start inside it.
        OMstatus_check(100, "<idle>", nullptr);
    }
    // Stopped among the frames: the frames read so far are shown.
    {
        View loaded;
        // After the 3D camera's second frame.
        const std::vector<std::string> seen = load(loaded, items + 4);
        EXPECT_EQ(seen.back(), "100 <idle>");
        ASSERT_NE(loaded.cams[0].flipbook, nullptr);
        // The check asked for was items + 4: one for the start, the item blocks, one for the first
        // camera and two for its frames.
        EXPECT_EQ(loaded.cams[0].flipbook->count, 2);
        // The load ended before the second camera's turn.
        EXPECT_EQ(loaded.cams[1].flipbook, nullptr);
        // The view's count follows the frames that were really read, not the three that the file
        // holds.
        EXPECT_EQ(loaded.view()->nframes, 2);
    }
    OMstatus_test_reset();
}

// Opening an archive for writing must not touch the file under that name; the old content is given
// up when the writing ends well, and not before.
TEST_F(ArchiveTest, GivingUpOrFailingLeavesTheOldFileAsItWas) {
    Scratch file;
    file.fill(Bytes{'o', 'l', 'd'});
    GFAFileWrite* h = GFAinit_animation(file.path.c_str(), 0, 1, 0, 0);
    ASSERT_NE(h, nullptr);
    GFAwrite_geometry_list(h, 0);
    GFAabort_animation(h);
    EXPECT_EQ(file.contents(), (Bytes{'o', 'l', 'd'}));

    // None is taken quietly.
    EXPECT_EQ(GFAend_animation(nullptr), 0);
    GFAabort_animation(nullptr);
    EXPECT_EQ(GFAwrite_camera_list(nullptr, 1), 0);

    ERRcapture_start();
    // Both paths have to fail at the start, before anything is written: one folder does not exist,
    // and the other name is a device, which must not be replaced by an ordinary file.
    EXPECT_EQ(GFAinit_animation("/nonexistent-folder/x.gfa", 0, 1, 0, 0), nullptr);
    EXPECT_EQ(GFAinit_animation("/dev/null", 0, 1, 0, 0), nullptr);
    auto errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_NE(errs[0].text.find("/nonexistent-folder/x.gfa"), std::string::npos);
    EXPECT_NE(errs[1].text.find("/dev/null"), std::string::npos);
}

// A write cut off part way (as on a full disc) fails with one line naming the file and the
// reason, in both record formats, and leaves the old file as it was.
TEST_F(ArchiveTest, AWriteCutOffSaysWhyAndLeavesTheOldFile) {
    // The scene is captured before the limit is set, so the limit meets the writing of the archive
    // alone.
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        Scratch file;
        file.fill(Bytes{'o', 'l', 'd'});
        View captured;
        build_and_capture(captured);
        ERRcapture_start();
        {
            // No file may grow past 512 bytes while this object lives. The inner scope lifts the
            // limit before anything else is written.
            kt_test::FileSizeLimit cut(512);
            ASSERT_TRUE(cut.ok());
            EXPECT_EQ(write_view(captured.view(), file.path.c_str(), format), 0);
        }
        auto errs = ERRcapture_stop();
        ASSERT_EQ(errs.size(), 1u);
        // EFBIG is the error the system gives for a write beyond the file size limit; the message
        // has to pass on that reason and not a later one.
        EXPECT_EQ(errs[0].text, "Failed to write GFA file \"" + file.path + "\": " +
                                    std::strerror(EFBIG));
        EXPECT_EQ(file.contents(), (Bytes{'o', 'l', 'd'}));
    }
}

// The geometry header promises its number of entries before they are converted. An entry that
// fails must therefore still leave something in its place, or the reader would take the next block
// for the missing entry.
TEST_F(ArchiveTest, AnEntryWithoutConverterKeepsTheArchiveReadable) {
    Scratch file;
    Block src;
    auto* bad = static_cast<GDgeom*>(GDcache_alloc_mem(src.block, sizeof(GDgeom)));
    std::memset(bad, 0, sizeof *bad);
    bad->type = 12;
    auto* good = static_cast<GDgeom*>(GDcache_alloc_mem(src.block, sizeof(GDgeom)));
    fill_record(good, {"points", GD_PRIM_POINTS, 4}, src.alloc());
    GDcache_entry e2{good, GD_PRIM_POINTS, nullptr, GD_PRIM_POINTS, nullptr, nullptr};
    // The chain is built from its end, since e1 needs the address of e2: first the bad entry, then
    // the good one.
    GDcache_entry e1{bad, 12, nullptr, 12, nullptr, &e2};
    ERRcapture_start();
    GFAFileWrite* h = GFAinit_animation(file.path.c_str(), 0, 0, 0, 0);
    GFAwrite_geometry_list(h, 1);
    // Serial 7 with two entries; the object written further down refers to that serial.
    GFAwrite_geometry(h, 7, 2);
    EXPECT_EQ(GFAwrite_cache(h, &e1), 0);
    EXPECT_EQ(GFAwrite_cache(h, &e2), 1);
    // The reader expects the attribute lists even when nothing is in them, so each is written with
    // a count of 0.
    for (auto list : {GFAwrite_xform_list, GFAwrite_props_list, GFAwrite_modes_list,
                      GFAwrite_texture_list, GFAwrite_txtrxform_list})
        list(h, 0);
    GFAwrite_camera_list(h, 1);
    GFAwrite_camera(h, nullptr);
    GFAwrite_frame_list(h, 1);
    GDframe frame{1, nullptr, nullptr};
    GFAwrite_frame(h, &frame);
    GDobject o{};
    std::strcpy(o.name, "user");
    // Geometry serial 7, no alternate or children, and -1 for the five other references.
    GFAwrite_object(h, 0, 7, -1, -1, -1, -1, -1, &o);
    ASSERT_EQ(GFAend_animation(h), 1);
    View loaded;
    EXPECT_EQ(GFAload_animation(loaded.view(), nullptr, file.path.c_str(), 0), 1);
    auto errs = ERRcapture_stop();
    // The one message comes from the writer; loading the placeholder adds none.
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "Invalid geom cache type 12");
    GDflipbook* fb = loaded.cams[0].flipbook;
    ASSERT_NE(fb, nullptr);
    const GDcache* c = fb->head->objs[0]->cache[GD_RENDERER_REC];
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->head, nullptr);
    ASSERT_NE(c->head->next, nullptr);  // the placeholder, then the points
    // The entry that could not be converted comes back without vertices, so there is nothing in it
    // to draw.
    EXPECT_EQ(c->head->geom->nverts, 0);
    expect_same_record(good, c->head->next->geom);
}

// ---- hostile archives ----

// The decompressed content of an archive, written as it stands (the reader takes a file that
// is not compressed as it is).
struct Raw {
    Bytes b;
    // Appends a word with its highest byte first: 17 becomes 00 00 00 11 in hexadecimal. The cast
    // to unsigned lets negative numbers shift the same way. The builders return the object itself,
    // so calls chain in file order.
    Raw& i(int32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(uint32_t(v) >> s));
        return *this;
    }
    Raw& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // The defaults make a header that the reader accepts; the two parameters are there to spoil
    // one word at a time.
    Raw& header(int32_t magic = kGFAmagicGEO4, int32_t reserved = 0) {
        return i(magic).i(reserved).i(1).i(0).i(0);
    }
    Raw& empty_lists() {
        for (int32_t code : {GFA_GEOMETRY_LIST, GFA_XFORM_LIST, GFA_PROPS_LIST, GFA_MODES_LIST,
                             GFA_TEXTURE_LIST, GFA_TXTRXFORM_LIST})
            i(code).i(0);
        return *this;
    }
    // Writes the number of objects and none of the objects, so a case can promise more than it
    // delivers.
    Raw& one_frame(int32_t objects) {
        return i(GFA_CAMERA_LIST).i(1).i(GFA_CAMERA).i(0).i(GFA_FRAME_LIST).i(1).i(GFA_FRAME).i(objects);
    }
    // An object record: ids -1, the name "o", then its words; alt and children as given.
    Raw& object(int32_t children, int32_t alt, int32_t geometry = -1) {
        // The widths are fixed, and a word too few would shift everything after it. A record takes
        // 264 bytes, 128 of them for the name: one letter and 127 zeros.
        i(GFA_OBJECT).i(geometry);
        for (int k = 0; k < 5; ++k) i(-1);
        i(children);
        b.push_back('o');
        zeros(127);
        i(0);
        zeros(24);  // extent
        for (int k = 0; k < 7; ++k) i(k == 2 ? 1 : 0);
        zeros(16);  // missing value and colour
        for (int k = 0; k < 7; ++k) i(k == 6 ? 3 : 0);
        // The flag for an alternate is the last word, so the alternate's own record follows
        // directly on it.
        return i(alt);
    }
};

struct HostileCase {
    const char* label;
    Raw raw;
    const char* message;  // the start of the one message
};

// Most cases are sound up to one chosen fault, so the message shows which check caught it. They
// are built from the outside in: header, blocks, frames and objects, then the contents of lists.
std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> c;
    c.push_back({"empty file", Raw{}, "Invalid GFA header"});
    c.push_back({"wrong magic", Raw{}.header(0x12345678), "Invalid GFA header"});
    c.push_back({"reserved word set", Raw{}.header(kGFAmagicGEO4, 1), "Invalid GFA header"});
    // The header itself passes here; it is the first block that cannot be read.
    c.push_back({"ends after the header", Raw{}.header(), "Read failed in GFA file"});
    c.push_back({"object block at top level", Raw{}.header().i(GFA_OBJECT).i(0),
                 "Invalid block type"});
    c.push_back({"unknown block", Raw{}.header().i(77).i(0), "Invalid block type"});
    c.push_back({"cache block at top level", Raw{}.header().i(GFA_CACHE).i(0),
                 "Bad block sequence"});
    // One object follows where 2147483647 are promised. The read has to run into the end of the
    // file, and must not first claim memory for the promised number.
    c.push_back({"frame promising two billion objects",
                 Raw{}.header().empty_lists().one_frame(0x7fffffff).object(0, 0),
                 "Read failed in GFA file"});
    c.push_back({"negative object count", Raw{}.header().empty_lists().one_frame(-5),
                 "Invalid object count -5"});
    // A second frame block stands where the object should be; the 17 in the message is the code of
    // that block.
    c.push_back({"object that is no object",
                 Raw{}.header().empty_lists().one_frame(1).i(GFA_FRAME).i(0),
                 "Expecting  block type GFA_OBJECT, got 17"});
    c.push_back({"negative children", Raw{}.header().empty_lists().one_frame(1).object(-1, 0),
                 "Invalid number of children -1"});
    {
        Raw deep = Raw{}.header().empty_lists().one_frame(1);
        // Each record says that it has an alternate and is followed by the next, so a reader that
        // follows them by calling itself goes one level deeper for each. The depth has to be
        // limited before the stack is used up.
        for (int d = 0; d < 5000; ++d) deep.object(0, 1);
        c.push_back({"alternates nested five thousand deep", deep,
                     "Object tree nested too deeply"});
    }
    c.push_back({"geometry promising two billion entries",
                 Raw{}.header().i(GFA_GEOMETRY_LIST).i(1).i(GFA_GEOMETRY).i(1).i(0x7fffffff),
                 "Read failed in GFA file"});
    c.push_back({"geometry entry with a damaged record",
                 Raw{}.header().i(GFA_GEOMETRY_LIST).i(1).i(GFA_GEOMETRY).i(1).i(1).i(3).i(0).i(0)
                     .i(0x47454F34).i(-1),
                 "failed to read GFAObj"});
    // 65536 x 65536 is 2 to the power of 32, which becomes 0 in 32 bits; a size check on the
    // wrapped product would let it through.
    c.push_back({"texture larger than any texture",
                 Raw{}.header().i(GFA_TEXTURE_LIST).i(1).i(GFA_TEXTURE).i(1).i(2).i(4).i(65536)
                     .i(65536).i(0).i(0).i(0).i(0).i(0).i(0).i(1),
                 "Invalid texture size in texture 1"});
    // The sizes are acceptable, but of a million texels there are just 100 bytes.
    c.push_back({"texture whose texels are missing",
                 Raw{}.header().i(GFA_TEXTURE_LIST).i(1).i(GFA_TEXTURE).i(1).i(2).i(4).i(1000)
                     .i(1000).i(0).i(0).i(0).i(0).i(0).i(0).i(1).zeros(100),
                 "Read failed in GFA file"});
    // Counts and serials at the ends of their range are counted and followed without wrapping
    // round.
    c.push_back({"list counted down from the lowest count",
                 Raw{}.header().i(GFA_XFORM_LIST).i(INT32_MIN).i(GFA_XFORM).i(1).zeros(4 * 62)
                     .i(GFA_PROPS_LIST).i(0).i(GFA_END).i(0),
                 "Invalid number of items in list of type"});
    // The next serial after this one would be INT32_MAX + 1. The geometry itself is accepted, and
    // the unknown block 77 behind it ends the load.
    c.push_back({"geometry serial at the top of the range",
                 Raw{}.header().i(GFA_GEOMETRY_LIST).i(1).i(GFA_GEOMETRY).i(INT32_MAX).i(0)
                     .i(GFA_CAMERA_LIST).i(1).i(77).i(0),
                 "Invalid block type"});
    // Three items are promised and none is given; that comes to light when the next list begins.
    c.push_back({"list ending short",
                 Raw{}.header().i(GFA_GEOMETRY_LIST).i(3).i(GFA_XFORM_LIST).i(0).i(GFA_END).i(0),
                 "Invalid number of items in list of type 1"});
    return c;
}

TEST_F(ArchiveTest, HostileArchivesEndTheLoadWithOneMessageNamingTheFile) {
    for (HostileCase& hc : hostile_cases()) {
        SCOPED_TRACE(hc.label);
        Scratch file;
        file.fill(hc.raw.b);
        View v;
        ERRcapture_start();
        // The result is 1 although the archive is broken: it tells that the file was opened, and
        // the fault is told by the message.
        EXPECT_EQ(GFAload_animation(v.view(), nullptr, file.path.c_str(), 0), 1);
        auto errs = ERRcapture_stop();
        ASSERT_EQ(errs.size(), 1u) << (errs.empty() ? "" : errs[1].text);
        // rfind with position 0 tests the beginning alone, so the expected text has to open the
        // message.
        EXPECT_EQ(errs[0].text.rfind(hc.message, 0), 0u) << errs[0].text;
        EXPECT_NE(errs[0].text.find(file.path), std::string::npos) << errs[0].text;
        // Whatever frames were read before the fault hang together.
        for (GDcamera& c : v.cams)
            if (c.flipbook)
                for (GDframe* f = c.flipbook->head; f; f = f->next)
                    for (int i = 0; i < f->nobjs; ++i) {
                        EXPECT_NE(f->objs[i], nullptr);
                    }
    }
    // A load sets the serials of the process's next blocks above its own: the serial at the
    // top of the range leaves them there, which the tests after this one must not inherit.
    GDcopy_set_next_cache_id(1);
    GDcopy_set_next_obj_id(1);
}

// The header made by the builder ends in a 0 where a total could stand, so there is nothing to
// measure progress by. The load must not divide by it, and reports the start and the end.
TEST_F(ArchiveTest, AnArchiveWithoutAProgressTotalLoadsWithoutProgress) {
    Scratch file;
    file.fill(Raw{}.header().empty_lists().one_frame(1).object(0, 0).i(GFA_END).i(0).b);
    OMstatus_test_reset();
    OMstatus_record_start();
    View v;
    EXPECT_EQ(GFAload_animation(v.view(), nullptr, file.path.c_str(), 0), 1);
    EXPECT_EQ(status_lines(OMstatus_record_stop()),
              (std::vector<std::string>{"0 GFA Load", "100 <idle>"}));
    OMstatus_test_reset();
}

TEST_F(ArchiveTest, ATruncatedCompressedArchiveIsReadUpToTheCut) {
    Scratch file;
    View captured;
    build_and_capture(captured);
    ASSERT_EQ(write_view(captured.view(), file.path.c_str(), 1), 1);
    Bytes whole = file.contents();
    // The 10 bytes are the fixed gzip header without any data. Cutting 9 from the end removes the
    // 8-byte gzip trailer and one byte of the packed data, so nearly everything unpacks before the
    // cut is noticed.
    for (size_t keep : {size_t(10), whole.size() / 3, whole.size() - 9}) {
        SCOPED_TRACE(keep);
        Scratch cut;
        cut.fill(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
        View v;
        ERRcapture_start();
        EXPECT_EQ(GFAload_animation(v.view(), nullptr, cut.path.c_str(), 0), 1);
        auto errs = ERRcapture_stop();
        // At least one, because a cut can be noticed both in unpacking and in reading the blocks;
        // whatever is reported has to name the file.
        ASSERT_GE(errs.size(), 1u);
        for (const ErrRecord& e : errs) {
            EXPECT_NE(e.text.find(cut.path), std::string::npos) << e.text;
        }
    }
}

// Here the result is 0, unlike for a damaged archive, because no reading takes place at all.
TEST_F(ArchiveTest, MissingOrSpecialFilesAreNotRead) {
    View v;
    // Called before the capture starts, so the two messages counted below belong to the two paths
    // alone.
    EXPECT_EQ(GFAload_animation(nullptr, nullptr, "x", 0), 0);
    EXPECT_EQ(GFAload_animation(v.view(), nullptr, nullptr, 0), 0);
    ERRcapture_start();
    EXPECT_EQ(GFAload_animation(v.view(), nullptr, "/nonexistent/archive.gfa", 0), 0);
    // The device never ends, so it has to be turned away for what it is and not read to see what
    // it holds.
    EXPECT_EQ(GFAload_animation(v.view(), nullptr, "/dev/zero", 0), 0);
    auto errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_NE(errs[0].text.find("/nonexistent/archive.gfa"), std::string::npos);
    EXPECT_NE(errs[1].text.find("/dev/zero"), std::string::npos);
}

}  // namespace gfa_archive_test
