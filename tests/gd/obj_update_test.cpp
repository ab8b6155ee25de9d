// The object update: only changed values are taken, out-of-range values are refused with their
// message, stale caches are dropped by the change that makes them stale and no other, and the
// views above learn what to redo.
#include <cstdlib>
#include <string>
#include <vector>

#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_cache.h"
#include "tests/dmap/dmap_test_util.h"
#include "tests/gd/obj_test_util.h"

namespace {

using obj_test::ObjTest;

// Objects are made from text, brought up to date once, changed by further assignments and updated
// again; the tests then compare the record, its change flags, the caches it holds and what was
// written into the views above. An assignment reaches the record through the next update, so the
// two come in that order. Zeroed blocks put into the cache slots show whether a change dropped
// them, with no geometry to convert; they are filled after the settling update, whose own changes
// could drop them. Input goes through GDobject_data instead of GDobject_update. Several loops
// destroy the instances between cases so that one case's values cannot hide the next one's change.
class ObjUpdate : public ObjTest {
  protected:
    // A cache block as an object's slot holds one (the object frees it when it drops it).
    static GDcache* block() {
        auto* c = static_cast<GDcache*>(std::calloc(1, sizeof(GDcache)));
        c->ref_count = 1;
        return c;
    }
    // Only empty slots get a block, so a second call after a partial drop neither leaks nor
    // replaces what is still held. The extents are marked valid as well, which lets a test see a
    // change clear them.
    static void fill_caches(GDobject* o) {
        for (GDcache*& c : o->cache)
            if (!c) c = block();
        o->extents_valid = 1;
    }
    static int caches_held(const GDobject* o) {
        int n = 0;
        for (const GDcache* c : o->cache) n += c != nullptr;
        return n;
    }
    // The flags are read from the record after the update and describe that update alone: a second
    // call with nothing changed in between gives 0. The success check is an EXPECT because a
    // function that returns a value cannot use ASSERT.
    static unsigned update(const std::string& name) {
        EXPECT_EQ(GDobject_update(id(name), 0, 0), 1);
        return record(name)->change_flags;
    }
    static void set(const std::string& assignment) { parse(assignment); }
};

TEST_F(ObjUpdate, FirstUpdateTakesEveryValue) {
    GDobject* o = object("o", "dith_tech = 2; interp_type = 5; visible = 0; type = 1; surf_chunk = 500;"
                              "name = \"thing\"; WWW_url = \"http://x\"; missing_rgb = {0.1,0.2,0.3};"
                              "window = {0,1,2,3,4,5}; cache_size = 7;");
    update("o");
    EXPECT_EQ(o->dith_tech, 2);
    EXPECT_EQ(o->interp_type, 5);
    EXPECT_EQ(o->visible, 0);
    // The text gives no value for pickable or distrib_display_mode; their 1 and 2 come from the
    // object's defaults, so the first update takes unassigned values as well as the assigned ones.
    EXPECT_EQ(o->pickable, 1);
    EXPECT_EQ(o->type, 1);
    EXPECT_EQ(o->surf_chunk, 500);
    EXPECT_STREQ(o->name, "thing");
    EXPECT_STREQ(o->WWW_url, "http://x");
    EXPECT_FLOAT_EQ(o->missing_rgb[2], 0.3f);
    EXPECT_EQ(o->window_set, 1);
    EXPECT_FLOAT_EQ(o->window[5], 5.0f);
    EXPECT_EQ(o->cache_size, 7);
    EXPECT_EQ(o->distrib_display_mode, 2);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjUpdate, OnlyPickableChangedAsksNoViewToRedraw) {
    object("o");
    view("v");
    ASSERT_EQ(GDview_attach_object(id("v"), id("o"), 0), 1);
    update("o");
    // The first update does raise the view's request, which proves the link works. It is set back
    // to 0 before the pickable change, otherwise the 1 left here would hide whether that change
    // asked for a redraw.
    EXPECT_EQ(int_of("v.update"), 1);
    set("v.update = 0;");
    set("o.pickable = 0;");
    // The new value is stored, yet it sets no flag and does not mark the object changed, since it
    // alters nothing that is drawn.
    EXPECT_EQ(update("o"), 0u);
    EXPECT_EQ(record("o")->pickable, 0);
    EXPECT_EQ(record("o")->changed, 0);
    EXPECT_EQ(int_of("v.update"), 0);
}

// One row per ranged value. The member pointer lets a single test body read whichever record field
// the row names, and the refused and accepted lists sit on both sides of the two limits:
// cache_size refuses 0 and 65537 and takes 1 and 65536.
struct Ranged {
    const char* name;
    int initial;
    std::vector<int> refused;
    std::vector<int> accepted;
    const char* message;
    int GDobject::*field;
};

class ObjUpdateRange : public ObjTest, public ::testing::WithParamInterface<Ranged> {};

// A refused value is reported and leaves the stored one; the rest of the update goes on.
TEST_P(ObjUpdateRange, RefusesOutOfRangeValuesAndKeepsTheStoredOne) {
    const Ranged& r = GetParam();
    GDobject* o = object("o", std::string(r.name) + " = " + std::to_string(r.initial) + ";");
    GDobject_update(id("o"), 0, 0);
    ASSERT_EQ(o->*r.field, r.initial);
    for (int v : r.refused) {
        // The same text also sets visible, to 0 for an odd value and 1 for an even one, as
        // evidence that the update went on past the refusal. For dith_tech, -1 goes with visible 0
        // and 4 with visible 1, so the second round has to move visible back.
        parse("o." + std::string(r.name) + " = " + std::to_string(v) + "; o.visible = " +
              std::to_string(v & 1 ? 0 : 1) + ";");
        GDobject_update(id("o"), 0, 0);
        EXPECT_EQ(o->*r.field, r.initial) << r.name << " " << v;
        EXPECT_EQ(o->visible, v & 1 ? 0 : 1) << "the update goes on after " << r.name;
        // Exactly one message is expected in each round, which works because reading the reports
        // also empties them; otherwise the second refused value would find two.
        EXPECT_EQ(reports(), std::vector<std::string>{std::string("GDobject_update_object: ") + r.message})
            << r.name << " " << v;
    }
    // Accepted values come last because they replace the stored value, which the refusal loop
    // needs to find still at its initial setting.
    for (int v : r.accepted) {
        parse("o." + std::string(r.name) + " = " + std::to_string(v) + ";");
        GDobject_update(id("o"), 0, 0);
        EXPECT_EQ(o->*r.field, v) << r.name;
        EXPECT_TRUE(reports().empty()) << r.name << " " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjUpdateRange,
    ::testing::Values(
        Ranged{"dith_tech", 1, {-1, 4}, {0, 3}, "Dither technique out of range", &GDobject::dith_tech},
        Ranged{"interp_type", 1, {-1, 8}, {0, 7}, "Interpolation type out of range",
               &GDobject::interp_type},
        Ranged{"xform_mode", 1, {-1, 4}, {0, 3}, "Transform mode out of range", &GDobject::xform_mode},
        Ranged{"type", 1, {-1, 2}, {0, 1}, "Object type out of range", &GDobject::type},
        Ranged{"cache_size", 10, {0, 65537}, {1, 65536}, "Cache size out of range",
               &GDobject::cache_size},
        Ranged{"surf_conv", 1, {-1, 3}, {0, 2}, "Surface conversion out of range", &GDobject::surf_conv},
        Ranged{"surf_chunk", 500, {99, 100001}, {100, 100000}, "Surface chunk size out of range",
               &GDobject::surf_chunk},
        Ranged{"line_chunk", 500, {99, 100001}, {100, 100000}, "Line chunk size out of range",
               &GDobject::line_chunk}),
    [](const ::testing::TestParamInfo<Ranged>& i) { return std::string(i.param.name); });

TEST_F(ObjUpdate, CachedOffDropsAllNineCaches) {
    GDobject* o = updated("o", "cached = 1;");
    fill_caches(o);
    set("o.cached = 0;");
    // Turning caching off releases what was kept while it was on and also invalidates the extents,
    // so both have to be built again.
    EXPECT_EQ(update("o") & GD_OBJ_CHANGED, GD_OBJ_CHANGED);
    EXPECT_EQ(caches_held(o), 0);
    EXPECT_EQ(o->extents_valid, 0);
}

// Values that shape converted geometry drop it only where it is kept.
TEST_F(ObjUpdate, GeometryValuesDropCachesOnlyOfCachedObjects) {
    // Each entry is applied to two objects that differ only in cached. Both must report a change,
    // but only the cached one loses its blocks; the other keeps all GD_CACHE_SLOTS of them.
    const char* changes[] = {"interp_type = 3;", "tmap_method = 1;", "tri_subdiv_aval = 2;",
                             "missing_val = 7;", "missing_rgb = {1,0,0};", "surf_conv = 2;",
                             "chunk = 1;", "surf_chunk = 200;", "space = 1;",
                             "distrib_render = 1;"};
    for (const char* change : changes) {
        GDobject* kept = updated("kept", "cached = 1;");
        GDobject* plain = updated("plain", "cached = 0;");
        fill_caches(kept);
        fill_caches(plain);
        parse(std::string("kept.") + change + " plain." + change);
        EXPECT_NE(update("kept") & GD_OBJ_CHANGED, 0u) << change;
        EXPECT_NE(update("plain") & GD_OBJ_CHANGED, 0u) << change;
        EXPECT_EQ(caches_held(kept), 0) << change;
        EXPECT_EQ(caches_held(plain), GD_CACHE_SLOTS) << change;
        // The uncached object still holds the blocks given to it. The loop takes each slot by
        // reference so that it can be nulled after the free, leaving no freed pointer in the
        // record when the instances are destroyed.
        for (GDcache*& c : plain->cache) {
            std::free(c);
            c = nullptr;
        }
        kt_test::destroyInstances();
    }
}

TEST_F(ObjUpdate, ValuesThatDoNotShapeGeometryKeepCaches) {
    const char* changes[] = {"visible = 0;", "pickable = 0;", "active = 1;", "type = 1;",
                             "dith_tech = 1;", "xform_mode = 2;", "name = \"n\";",
                             "WWW_url = \"u\";"};
    for (const char* change : changes) {
        // The object is cached on purpose: an uncached one keeps its blocks even when geometry
        // values change, so it could not show that these values are harmless.
        GDobject* o = updated("o", "cached = 1;");
        fill_caches(o);
        parse(std::string("o.") + change);
        update("o");
        EXPECT_EQ(caches_held(o), GD_CACHE_SLOTS) << change;
        kt_test::destroyInstances();
    }
}

// The flags and the changed mark are separate results. Setting visible and setting active both
// give GD_OBJ_CHANGED, but only visible also sets changed to 1. The comparison is exact, so a flag
// too many fails as well as one too few.
TEST_F(ObjUpdate, ChangeFlagsOfEachKindOfValue) {
    struct Case {
        const char* change;
        unsigned flags;
        int changed;
    };
    const Case cases[] = {
        {"dith_tech = 1;", GD_OBJ_CHANGED | GD_OBJ_PALETTE, 1},
        {"visible = 0;", GD_OBJ_CHANGED, 1},
        {"active = 1;", GD_OBJ_CHANGED, 0},
        {"missing_val = 2;", GD_OBJ_CHANGED, 0},
        {"xform_mode = 1;", GD_OBJ_CHANGED, 0},
        {"window = {0,1,0,1,0,1};", GD_OBJ_CHANGED | GD_OBJ_INPUT, 0},
        {"name = \"x\";", GD_OBJ_LIST, 0},
        {"WWW_label = \"x\";", 0, 0},
        {"pickable = 0;", 0, 0},
    };
    for (const Case& c : cases) {
        updated("o");
        parse(std::string("o.") + c.change);
        EXPECT_EQ(update("o"), c.flags) << c.change;
        EXPECT_EQ(record("o")->changed, c.changed) << c.change;
        kt_test::destroyInstances();
    }
}

TEST_F(ObjUpdate, LongTextsAreCutToTheRecord) {
    const std::string long_name(300, 'n');
    GDobject* o = updated("o", "name = \"" + long_name + "\"; WWW_label = \"" + long_name + "\";");
    // Of 300 characters the first 127 stay. Building a std::string reads up to the terminator, so
    // the comparison would also fail if the cut text were left without one.
    EXPECT_EQ(std::string(o->name), long_name.substr(0, 127));
    EXPECT_EQ(std::string(o->WWW_label), long_name.substr(0, 127));
}

// More values than the record holds: the record takes its own number, the fields after it keep
// theirs.
TEST_F(ObjUpdate, LongArraysAreCutToTheRecord) {
    GDobject* o = object("o", "window = {1,2,3,4,5,6,7,8,9};");
    // A marker placed in the record before the update: nine values are offered and the window
    // takes six, so index 5 holds 6.0 and the three left over must not change this field.
    o->pass_flags = 0x55;
    GDobject_update(id("o"), 0, 0);
    EXPECT_EQ(o->window_set, 1);
    EXPECT_FLOAT_EQ(o->window[5], 6.0f);
    EXPECT_EQ(o->pass_flags, 0x55u);
}

// A forced cache size stands for whatever the object asks, and is written back once.
TEST_F(ObjUpdate, ForcedCacheSizeReplacesTheObjectsValue) {
    // The variable has to be set before the object is made, because the forced size is already in
    // the record at creation, before any update.
    env_.set("XP_CACHE_SIZE", "200");
    GDobject* o = object("o");
    ASSERT_EQ(o->forced_cache_size, 200);
    set("o.cache_size = 50;");
    GDobject_update(id("o"), 0, 0);
    EXPECT_EQ(o->cache_size, 200);
    EXPECT_EQ(int_of("o.cache_size"), 200);
    // The value written back is no new request: caches made since stay.
    o->cached = 1;
    fill_caches(o);
    EXPECT_EQ(update("o"), 0u);
    EXPECT_EQ(caches_held(o), GD_CACHE_SLOTS);
    set("o.cache_size = 50;");
    GDobject_update(id("o"), 0, 0);
    EXPECT_EQ(o->cache_size, 200);
    // After the first request the object's own value was overwritten with 200. This second 50 is
    // left standing in the object while the record stays at 200, so the two may differ from here
    // on.
    EXPECT_EQ(int_of("o.cache_size"), 50);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjUpdate, ForcedCacheSizeMustBeAWholeNumberUpTo65535) {
    struct Case {
        const char* env;
        int forced;
    };
    // A forced size of 0 means that nothing is forced, and text that is not entirely a number in
    // range gives that result: 65536 is one too many, and 12abc is not read as 12.
    const Case cases[] = {{"65535", 65535}, {"65536", 0}, {"0", 0}, {"-5", 0}, {"12abc", 0},
                          {"", 0}, {"1", 1}};
    for (const Case& c : cases) {
        env_.set("XP_CACHE_SIZE", c.env);
        EXPECT_EQ(object("o")->forced_cache_size, c.forced) << c.env;
        kt_test::destroyInstances();
    }
    // The two limits differ by one: 65536 is refused as a forced size but is valid as the object's
    // own cache_size. With nothing forced, the object's value must therefore come through
    // unchanged.
    env_.set("XP_CACHE_SIZE", "65536");
    GDobject* o = updated("o", "cache_size = 65536;");
    EXPECT_EQ(o->cache_size, 65536);
}

TEST_F(ObjUpdate, CacheSizeChangeClearsTheOverflowAndDropsCaches) {
    GDobject* o = updated("o", "cached = 1;");
    fill_caches(o);
    // The overflow mark belongs to the old size. A new size gives the caches another chance, so
    // the mark is cleared together with the blocks.
    o->cache_overflow = 1;
    set("o.cache_size = 300;");
    EXPECT_EQ(update("o"), GD_OBJ_CHANGED);
    EXPECT_EQ(o->cache_overflow, 0);
    EXPECT_EQ(caches_held(o), 0);
}

// ---- children ----

TEST_F(ObjUpdate, ChildListIsRebuiltFromTheObjectsList) {
    object("b");
    object("c");
    GDobject* a = object("a", "objects => {<-.b, <-.c, <-.b};");
    const unsigned f = update("a");
    // Only these four flags are compared, since a first update takes other values too and may set
    // further flags for them.
    EXPECT_EQ(f & (GD_OBJ_CHANGED | GD_OBJ_PALETTE | GD_OBJ_LIST | GD_OBJ_CHILDREN),
              GD_OBJ_CHANGED | GD_OBJ_PALETTE | GD_OBJ_LIST | GD_OBJ_CHILDREN);
    ASSERT_EQ(a->nchildren, 3);
    EXPECT_EQ(a->children[0], record("b"));
    EXPECT_EQ(a->children[1], record("c"));
    EXPECT_EQ(a->children[2], record("b"));
    // Listed twice as a child, b still has a as a parent only once. That single link goes when the
    // new list leaves b out, which brings its parent count to 0.
    EXPECT_EQ(record("b")->nparents, 1);
    // Nothing changed: nothing rebuilt.
    EXPECT_EQ(update("a") & GD_OBJ_CHILDREN, 0u);
    set("a.objects => {<-.c};");
    EXPECT_NE(update("a") & GD_OBJ_CHILDREN, 0u);
    ASSERT_EQ(a->nchildren, 1);
    EXPECT_EQ(record("b")->nparents, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjUpdate, ObjectsListNamingTheObjectItselfSkipsIt) {
    object("b");
    GDobject* a = object("a", "objects => {<-.a, <-.b};");
    update("a");
    ASSERT_EQ(a->nchildren, 1);
    EXPECT_EQ(a->children[0], record("b"));
    EXPECT_EQ(a->nparents, 0);
}

// An objects list that names an ancestor would make the tree contain itself: that child is
// refused with a report, the others are taken.
TEST_F(ObjUpdate, ObjectsListNamingAnAncestorIsRefused) {
    object("c");
    GDobject* b = object("b", "objects => {<-.a, <-.c};");
    object("a", "objects => {<-.b};");
    // The order decides which link is refused. The lists alone make no links; updating a puts b
    // under it, so when b is updated its entry a already lies above it. With nothing yet above b,
    // its entry a would close no loop.
    update("a");
    update("b");
    ASSERT_EQ(b->nchildren, 1);
    EXPECT_EQ(b->children[0], record("c"));
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDobject_attach_object: cannot attach a under b, which lies below it"});
}

// A refused entry (the object itself, or an object above it) is told once, not at every update
// of the object, and again when the list is given anew; the other entries are children.
TEST_F(ObjUpdate, ARefusedChildIsToldOncePerList) {
    struct Case {
        const char* name;
        const char* list;  // b's objects
        std::string told;
    } cases[] = {
        {"itself", "{<-.b, <-.c}", "GDobject_attach_object: cannot attach b under itself"},
        {"ancestor", "{<-.a, <-.c}",
         "GDobject_attach_object: cannot attach a under b, which lies below it"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kt_test::destroyInstances();
        object("c");
        // Both lists also name c, which must become a child in spite of the refused entry before
        // it; the refusal is per entry, not per list.
        GDobject* b = object("b", std::string("objects => ") + k.list + ";");
        object("a", "objects => {<-.b};");
        update("a");
        update("b");
        ASSERT_EQ(b->nchildren, 1);
        EXPECT_EQ(b->children[0], record("c"));
        EXPECT_EQ(reports(), std::vector<std::string>{k.told});
        set("b.visible = 0;");
        update("b");
        set("b.visible = 1;");
        EXPECT_EQ(update("b") & GD_OBJ_CHILDREN, 0u);
        EXPECT_EQ(reports(), std::vector<std::string>{});
        set(std::string("b.objects => ") + k.list + ";");
        update("b");
        EXPECT_EQ(b->nchildren, 1);
        EXPECT_EQ(reports(), std::vector<std::string>{k.told});
    }
}

// The dimension travels from a to its child b and on to b's alternate. On the way down, an object
// takes the highest dimension asked from above: with a at 2 and the camera c3 at 3, b stays at 3.
TEST_F(ObjUpdate, CameraDimensionReachesChildrenAndAlternates) {
    GDobject* a = object("a");
    GDobject* b = object("b");
    GDobject* alt = object("alt");
    ASSERT_EQ(GDobject_attach_object(id("a"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_attach_altobj(id("b"), id("alt"), 0), 1);
    b->data_dim = 3;
    b->cache[0] = block();
    ASSERT_EQ(GDobject_set_camera_dim(a, 3), 1);
    EXPECT_EQ(a->camera_dim, 3);
    EXPECT_EQ(b->camera_dim, 3);
    EXPECT_EQ(alt->camera_dim, 3);
    EXPECT_EQ(b->cache[0], nullptr);  // converted for another dimension
    // b is also under a 3D camera: a 2D one above does not lower it.
    GDcamera* c3 = camera("c3", 0);
    ASSERT_EQ(GDcamera_attach_object(id("c3"), id("b"), 0), 1);
    ASSERT_EQ(GDobject_set_camera_dim(a, 2), 1);
    EXPECT_EQ(a->camera_dim, 2);
    EXPECT_EQ(b->camera_dim, 3);
    // Without that camera it follows a: an equal dimension goes no further, so a goes up and
    // down again.
    ASSERT_EQ(GDcamera_detach_objects(c3->id), 1);
    // This call finds a already at 2 and stops there, so b keeps 3 although its camera has let go.
    // Raising a to 3 and lowering it to 2 makes the last call a real change, which reaches b and
    // its alternate.
    ASSERT_EQ(GDobject_set_camera_dim(a, 2), 1);
    EXPECT_EQ(b->camera_dim, 3);
    ASSERT_EQ(GDobject_set_camera_dim(a, 3), 1);
    ASSERT_EQ(GDobject_set_camera_dim(a, 2), 1);
    EXPECT_EQ(b->camera_dim, 2);
    EXPECT_EQ(alt->camera_dim, 2);
}

// ---- attribute objects ----

TEST_F(ObjUpdate, PropertiesDropGeometryOnlyTheFirstTimeTheRecordIsMet) {
    parse("GDM.DefaultProps p { color = {1,0,0}; };");
    GDobject* a = updated("a", "props => <-.p;");
    ASSERT_NE(a->props, nullptr);
    fill_caches(a);
    set("p.color = {0,1,0};");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_EQ(a->changed, 1);
    EXPECT_EQ(caches_held(a), 0);  // the first time this record is met again
    fill_caches(a);
    set("p.color = {0,0,1};");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_EQ(caches_held(a), GD_CACHE_SLOTS);
    set("a.props =>;");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_EQ(a->props, nullptr);
    EXPECT_EQ(caches_held(a), GD_CACHE_SLOTS);
}

// Values written into an attribute object after it was attached (a V assignment, a slider
// connected to a colour) reach the object's record, and so the drawing.
TEST_F(ObjUpdate, AttributeRecordsFollowTheValuesWrittenIntoTheirObjects) {
    parse("GDM.DefaultProps p { color = {1,0,0}; }; GDM.DefaultModes m; GDM.DefaultTexture t;");
    GDobject* a = updated("a", "props => <-.p; modes => <-.m; texture => <-.t;");
    ASSERT_NE(a->props, nullptr);
    ASSERT_NE(a->modes, nullptr);
    ASSERT_NE(a->texture, nullptr);
    // A further update takes up whatever the attaching left to be seen, so that the change flag
    // checked in the loop comes from that round's own assignment.
    update("a");
    struct Case {
        const char* change;
        // The check looks into the record and not just at the flags. For transparency and normals
        // it also wants the mask bit, which marks the value as set; a value copied without its bit
        // would fail. The lambdas capture nothing, so they convert to plain function pointers.
        bool (*took)(const GDobject*);
    } cases[] = {
        {"p.transparency = 0.5;",
         [](const GDobject* o) {
             return o->props->transparency == 0.5f && (o->props->mask & GD_PROPS_TRANSPARENCY);
         }},
        {"p.color = {0,0,1};", [](const GDobject* o) { return o->props->color[2] == 1.0f; }},
        {"m.normals = 1;",
         [](const GDobject* o) {
             return o->modes->normals == 1 && (o->modes->mask & GD_MODES_NORMALS);
         }},
        {"t.alpha = 1;", [](const GDobject* o) { return o->texture->alpha == 1; }},
    };
    for (const Case& k : cases) {
        set(k.change);
        EXPECT_EQ(update("a") & GD_OBJ_CHANGED, GD_OBJ_CHANGED) << k.change;
        EXPECT_TRUE(k.took(a)) << k.change;
    }
}

// The same tree is used for both attributes. The texture empties a and leaves its child's blocks
// alone; a is then filled again, and the modes empty parent and child alike.
TEST_F(ObjUpdate, ModesDropTheWholeTreeTextureTheObjectOnly) {
    parse("GDM.DefaultModes m; GDM.DefaultTexture t;");
    GDobject* b = updated("b");
    GDobject* a = updated("a", "objects => {<-.b};");
    ASSERT_EQ(a->nchildren, 1);
    fill_caches(a);
    fill_caches(b);
    set("a.texture => <-.t;");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_NE(a->texture, nullptr);
    EXPECT_EQ(caches_held(a), 0);
    EXPECT_EQ(caches_held(b), GD_CACHE_SLOTS);
    fill_caches(a);
    set("a.modes => <-.m;");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_NE(a->modes, nullptr);
    EXPECT_EQ(caches_held(a), 0);
    EXPECT_EQ(caches_held(b), 0);
}

TEST_F(ObjUpdate, TransformIsAPrivateRecordRefreshedOnChange) {
    parse("GDM.DefaultXform x { xlate = {1,0,0}; }; GDM.DefaultXform y;");
    GDobject* a = updated("a", "xform => <-.x;");
    ASSERT_NE(a->xform, nullptr);
    EXPECT_FLOAT_EQ(a->xform->xlate[0], 1.0f);
    // The attach took no sequence number: the next update sees the transform once more.
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_EQ(update("a"), 0u);
    set("x.xlate = {2,0,0};");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_FLOAT_EQ(a->xform->xlate[0], 2.0f);
    set("a.xform => <-.y;");
    update("a");
    EXPECT_FLOAT_EQ(a->xform->xlate[0], 0.0f);
    EXPECT_EQ(a->xform->obj, id("y"));
}

TEST_F(ObjUpdate, AlternateFollowsUseAltobj) {
    object("alt1");
    object("alt2");
    GDobject* a = updated("a", "altobj => <-.alt1;");
    // The reference alone attaches nothing: while use_altobj is off, the alternate stays null
    // however the reference is set.
    EXPECT_EQ(a->altobj, nullptr);
    set("a.use_altobj = 1;");
    update("a");
    EXPECT_EQ(a->altobj, record("alt1"));
    // Held while use_altobj stays on, whatever the reference names now.
    set("a.altobj => <-.alt2;");
    update("a");
    EXPECT_EQ(a->altobj, record("alt1"));
    set("a.use_altobj = 0;");
    update("a");
    EXPECT_EQ(a->altobj, nullptr);
}

// Unlike the transform, which follows its reference to another object, pick information already
// held is kept when the reference names p2. Clearing the reference does release it.
TEST_F(ObjUpdate, PickInformationHeldStaysWhenTheReferenceMoves) {
    parse("GDM.DefaultPickInfo p1; GDM.DefaultPickInfo p2;");
    GDobject* a = updated("a", "pick_info => <-.p1;");
    GDpick_info* first = a->pick_info;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(update("a"), 0u);
    set("a.pick_info => <-.p2;");
    update("a");
    EXPECT_EQ(a->pick_info, first);
    set("a.pick_info =>;");
    update("a");
    EXPECT_EQ(a->pick_info, nullptr);
}

// ---- input ----

TEST_F(ObjUpdate, InputBringsItsRenderMethodAndItsGoingDropsEverything) {
    parse("ObjTestField f; ObjTestField g; GDM.DefaultPickInfo p;");
    GDobject* a = updated("a", "pick_info => <-.p;");
    // The selection is set by hand so that a later change of input can be seen to clear it. It is
    // checked after g replaces f, and is set again before the input is taken away.
    a->pick_info->selected = 1;
    a->extents_valid = 1;
    set("a.input => <-.f;");
    ASSERT_EQ(GDobject_data(id("a"), 0, 0), 1);
    EXPECT_EQ(a->input, id("f"));
    EXPECT_EQ(a->render, &obj_test::test_render);
    EXPECT_EQ(a->render_kind, GD_RENDER_OTHER);
    EXPECT_EQ(a->change_flags, GD_OBJ_CHANGED | GD_OBJ_INPUT);
    EXPECT_EQ(a->extents_valid, 0);
    // The built number matches the seen one once the input has been taken in, which marks the
    // object as up to date with its data; without an input it returns to 0.
    EXPECT_EQ(a->input_seq_built, a->input_seq_seen);

    // New data in the same field: the caches are stale (but kept), the extents are measured
    // anew, and the cameras above see a changed input.
    a->cached = 1;
    a->extents_valid = 1;
    fill_caches(a);
    set("f.pick_info => <-.p;");
    ASSERT_EQ(GDobject_data(id("a"), 0, 0), 1);
    EXPECT_EQ(a->change_flags, GD_OBJ_CHANGED | GD_OBJ_INPUT);
    EXPECT_EQ(a->cache_inval & GD_CACHE_DATA, GD_CACHE_DATA);
    EXPECT_EQ(a->extents_valid, 0);
    EXPECT_EQ(caches_held(a), GD_CACHE_SLOTS);

    // Another field.
    set("a.input => <-.g;");
    ASSERT_EQ(GDobject_data(id("a"), 0, 0), 1);
    EXPECT_EQ(a->input, id("g"));
    EXPECT_EQ(a->change_flags, GD_OBJ_CHANGED | GD_OBJ_INPUT);
    EXPECT_EQ(caches_held(a), 0);
    EXPECT_EQ(a->pick_info->selected, 0);

    // No field.
    a->pick_info->selected = 1;
    fill_caches(a);
    set("a.input =>;");
    ASSERT_EQ(GDobject_data(id("a"), 0, 0), 1);
    EXPECT_TRUE(OMis_null_obj(a->input));
    EXPECT_EQ(a->render, nullptr);
    EXPECT_EQ(a->input_seq_built, 0);
    EXPECT_EQ(caches_held(a), 0);
    EXPECT_EQ(a->pick_info->selected, 0);
}

// The scene core learns the render methods of the three groups once per process, from the
// first definitions it meets: the groups here name the program's own methods, as every
// definition of them does, so that what an earlier test taught it holds here too.
TEST_F(ObjUpdate, RenderKindComesFromTheStructuredTemplates) {
    ASSERT_EQ(GDconv_register_mesh(), 1);
    ASSERT_EQ(GDconv_register_volume(), 1);
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group Render_UnifVol { func render = \"GDdraw_volume_tiled\"; };"
                             "group Render_UnifMesh { func render = \"GDdraw_mesh_unif\"; };"
                             "group Render_Volume { func render = \"GDdraw_volume\"; };",
                             0),
              1);
    struct Case {
        const char* render;
        int kind;
    };
    // The kind follows the render method and not the name of the group that carries it: each case
    // puts the method into a plain group f. A method that matches none of the three templates
    // gives GD_RENDER_OTHER.
    const Case cases[] = {{"GDdraw_volume_tiled", GD_RENDER_UNIF_VOLUME},
                          {"GDdraw_mesh_unif", GD_RENDER_UNIF_MESH},
                          {"GDdraw_volume", GD_RENDER_VOLUME},
                          {"obj_test_render", GD_RENDER_OTHER}};
    for (const Case& c : cases) {
        parse(std::string("group f { func render = \"") + c.render + "\"; };");
        GDobject* a = updated("a", "input => <-.f;");
        GDobject_data(id("a"), 0, 0);
        EXPECT_EQ(a->render_kind, c.kind) << c.render;
        kt_test::destroyInstances();
    }
}

// ---- datamap ----

class ObjUpdateDmap : public ObjUpdate {
  protected:
    // The steps build on each other: the datamap module is registered, its definitions are loaded,
    // and only then can the text that makes the datamap m be parsed. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        ObjUpdate::SetUp();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
        parse(kt_dmap_test::datamap_text("m", {kt_dmap_test::grey(0, 1)}));
        ASSERT_NE(DmapOf(id("m")), nullptr);
    }
};

// Rebuilt colour tables on a dithered object: its palette updates, and children that inherit
// the datamap without dithering are told their colours changed.
TEST_F(ObjUpdateDmap, RebuiltTablesOnADitheredObject) {
    GDobject* b = updated("b");
    GDobject* c = updated("c", "dith_tech = 1;");
    GDobject* a = updated("a", "dith_tech = 1; dmap => <-.m; objects => {<-.b, <-.c};");
    ASSERT_EQ(a->nchildren, 2);
    set("m.DatamapValue[1].v2 = 0.5;");
    ASSERT_EQ(DmapRangesChanged(id("m")), 1);
    // The palette flag is for a, which dithers, and the change flag is needed because of b, which
    // uses the same colours without dithering. The child c dithers, so its caches do not depend on
    // the rebuilt tables and its invalid bits stay 0.
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED | GD_OBJ_PALETTE);
    EXPECT_EQ(a->cache_inval, GD_CACHE_DMAP);
    EXPECT_EQ(b->cache_inval, GD_CACHE_DMAP);
    EXPECT_EQ(b->changed, 1);
    EXPECT_EQ(c->cache_inval, 0u);
}

TEST_F(ObjUpdateDmap, DatamapChangesByDitherTechnique) {
    struct Case {
        const char* what;
        int dith;
        const char* child;  // values of the only child
        const char* change;
        unsigned flags;
    };
    // Rebuilt tables cost a dithered object only a palette update as long as its children dither
    // too. A changed data range leaves the tables as they are, so a redraw is asked and no
    // palette. A plain object asks for a palette on behalf of a dithered child that inherits its
    // datamap, but not for a child that has its own.
    const Case cases[] = {
        {"dithered, only dithered children", 1, "dith_tech = 1;", "m.DatamapValue[1].v2 = 0.5;",
         GD_OBJ_PALETTE},
        {"dithered, tables kept", 1, "", "m.DataRange[0].DataMinValue = -1.0;", GD_OBJ_CHANGED},
        {"plain, a dithered child", 0, "dith_tech = 1;", "m.DatamapValue[1].v2 = 0.5;",
         GD_OBJ_CHANGED | GD_OBJ_PALETTE},
        {"plain, a plain child", 0, "", "m.DatamapValue[1].v2 = 0.5;", GD_OBJ_CHANGED},
        {"plain, a child with its own datamap", 0, "dith_tech = 1; dmap => <-.m;",
         "m.DatamapValue[1].v2 = 0.5;", GD_OBJ_CHANGED},
    };
    for (const Case& c : cases) {
        updated("b", c.child);
        updated("a", "dith_tech = " + std::to_string(c.dith) + "; dmap => <-.m; objects => {<-.b};");
        parse(c.change);
        EXPECT_EQ(update("a"), c.flags) << c.what;
        kt_test::destroyInstances();
        // Destroying the instances takes the datamap with them, and SetUp runs once per test and
        // not once per case, so m has to be made again for the next round.
        parse(kt_dmap_test::datamap_text("m", {kt_dmap_test::grey(0, 1)}));
    }
}

TEST_F(ObjUpdateDmap, AnotherDatamapDropsTheTree) {
    parse(kt_dmap_test::datamap_text("m2", {kt_dmap_test::grey(0, 2)}));
    GDobject* b = updated("b");
    GDobject* a = updated("a", "dmap => <-.m; objects => {<-.b};");
    fill_caches(a);
    fill_caches(b);
    set("a.dmap => <-.m2;");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED);
    EXPECT_EQ(a->dmap, id("m2"));
    EXPECT_EQ(caches_held(a), 0);
    EXPECT_EQ(caches_held(b), 0);
    set("a.dith_tech = 1; a.dmap =>;");
    EXPECT_EQ(update("a"), GD_OBJ_CHANGED | GD_OBJ_PALETTE);
    EXPECT_TRUE(OMis_null_obj(a->dmap));
}

// ---- what the views and cameras above learn ----

TEST_F(ObjUpdate, ViewsAboveRedrawInAutomaticModeOnly) {
    // The three objects are updated before anything is attached, so their first updates reach no
    // view. The later change is made on the lowest one and has to climb through mid and top, and
    // for the third view through the camera as well.
    updated("top");
    updated("mid");
    updated("leaf");
    ASSERT_EQ(GDobject_attach_object(id("top"), id("mid"), 0), 1);
    ASSERT_EQ(GDobject_attach_object(id("mid"), id("leaf"), 0), 1);
    view("auto");
    GDview* manual = view("manual");
    manual->mode = 0;
    ASSERT_EQ(GDview_attach_object(id("auto"), id("top"), 0), 1);
    ASSERT_EQ(GDview_attach_object(id("manual"), id("top"), 0), 1);
    camera("cam");
    view("through");
    ASSERT_EQ(GDview_attach_camera(id("through"), id("cam"), 0), 1);
    ASSERT_EQ(GDcamera_attach_object(id("cam"), id("top"), 0), 1);

    set("leaf.visible = 0;");
    update("leaf");
    EXPECT_EQ(int_of("auto.update"), 1);
    EXPECT_EQ(int_of("manual.update"), 0);
    EXPECT_EQ(int_of("through.update"), 1);
    EXPECT_EQ(int_of("auto.list_update"), 0);

    set("leaf.name = \"renamed\";");
    // A new name concerns the object list and not the picture, so the manual view is told as well,
    // although the visibility change before did not ask it to redraw.
    update("leaf");
    EXPECT_EQ(int_of("auto.list_update"), 1);
    EXPECT_EQ(int_of("manual.list_update"), 1);
    EXPECT_EQ(int_of("through.list_update"), 1);
}

// An object that has no record counts as already deleted and gives 1, while a null id names no
// object and makes delete, update and data return 0.
TEST_F(ObjUpdate, DeleteWithoutARecordStillSucceeds) {
    parse("group bare { int x; };");
    EXPECT_EQ(GDobject_delete(id("bare"), 0, 0), 1);
    EXPECT_EQ(GDobject_delete(OMnull_obj, 0, 0), 0);
    EXPECT_EQ(GDobject_update(OMnull_obj, 0, 0), 0);
    EXPECT_EQ(GDobject_data(OMnull_obj, 0, 0), 0);
}

}  // namespace
