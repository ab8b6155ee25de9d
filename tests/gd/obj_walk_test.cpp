// The walks over object trees: pass bits of small trees, the state operations the drawing walk
// calls in order, cache replay, alternates, the frame walk, picking in 3D and 2D cameras, and
// trees thousands of levels deep.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/obj_test_util.h"

namespace {

using obj_test::ObjTest;

// Each test parses small declarations, brings the records up to date, then calls one walk directly
// and checks the pass bits it leaves or the call list that take_calls() hands back. The helpers
// below do the parsing and updating, so a test body holds just the tree and what it expects.
class ObjWalk : public ObjTest {
  protected:
    // The status settings a test made, such as a stop request or a recording, are reset before the
    // base class tears down, so that they cannot reach the next test.
    void TearDown() override {
        OMstatus_test_reset();
        ObjTest::TearDown();
    }
    // An object drawn from a test field, brought up to date.
    GDobject* drawn(const std::string& name, const std::string& body = "",
                    const std::string& field = "ObjTestField") {
        // The field has to be declared before the object, whose input refers to it by name:
        // drawn("o") declares o_f and then gives o the input "<-.o_f".
        parse(field + " " + name + "_f;");
        GDobject* o = object(name, "input => <-." + name + "_f;" + body);
        // The object is updated first and its data fetched second. After this the record carries
        // changed = 1, which DrawingClearsTheChangedMarks relies on and the pass bit table has to
        // clear.
        GDobject_update(id(name), 0, 0);
        GDobject_data(id(name), 0, 0);
        return o;
    }
    // A group object (no field of its own) over the given children.
    GDobject* group(const std::string& name, const std::vector<std::string>& children,
                    const std::string& body = "") {
        std::string list;
        // Joins the references with commas but without a leading one: {"a", "b"} becomes "<-.a,
        // <-.b". The children must already exist under these names.
        for (const std::string& c : children) list += (list.empty() ? "<-." : ", <-.") + c;
        GDobject* o = object(name, "objects => {" + list + "};" + body);
        GDobject_update(id(name), 0, 0);
        return o;
    }
    // The last argument, fixed at 0 here, tells the walk that something above the object has
    // changed. A test that needs it calls GDobject_pass_flags itself, as
    // AcceleratedLayerRemembersItsLastPass does.
    static unsigned classify(GDobject* o, unsigned inherited = 0, int accelerated = 0,
                             int camera_2d = 0, int blending = 0) {
        return GDobject_pass_flags(o, inherited, accelerated, camera_2d, blending, 0);
    }
};

// ---- pass bits ----

TEST_F(ObjWalk, PassBitsOfSingleObjects) {
    // One row is one object and one set of walk arguments; bits is expected both as the return
    // value and in the record.
    struct Case {
        const char* what;
        const char* body;
        int render_kind;
        unsigned inherited;
        int accelerated, camera_2d, blending;
        unsigned bits;
    };
    // Bits add up where several conditions hold: an active opaque object gives 0x1 | 0x2 = 0x3,
    // and under acceleration the same object gives 0x1 | 0x2 | 0x4 = 0x7. Acceleration alone adds
    // nothing to an ordinary unchanged object, which stays at 0x2.
    const Case cases[] = {
        {"opaque 3D", "", 0, 0, 0, 0, 0, 0x2},
        {"opaque 2D", "", 0, 0, 0, 1, 0, 0x40},
        {"space 3D", "space = 1;", 0, 0, 0, 0, 0, 0x1000},
        {"inside a transparent 3D pass", "", 0, 0x8, 0, 0, 0, 0x8},
        {"uniform mesh 2D", "", GD_RENDER_UNIF_MESH, 0, 0, 1, 0, 0x800},
        {"uniform volume 2D", "", GD_RENDER_UNIF_VOLUME, 0, 0, 1, 0, 0x800},
        {"uniform volume 2D accelerated", "", GD_RENDER_UNIF_VOLUME, 0, 1, 1, 0, 0x40},
        {"volume, software renderer", "", GD_RENDER_VOLUME, 0, 0, 0, 0, 0x2},
        {"volume, renderer with transparent volumes", "", GD_RENDER_VOLUME, 0x8000, 0, 0, 0, 0x8},
        {"volume, blending", "", GD_RENDER_VOLUME, 0, 0, 0, 1, 0x8},
        {"active", "active = 1;", 0, 0, 0, 0, 0, 0x3},
        {"accelerated, unchanged", "", 0, 0, 1, 0, 0, 0x2},
        {"accelerated layer 3D", "type = 1;", 0, 0, 1, 0, 0, 0x20},
        {"accelerated layer 2D", "type = 1;", 0, 0, 1, 1, 0, 0x400},
        {"accelerated, active", "active = 1;", 0, 0, 1, 0, 0, 0x7},
    };
    for (const Case& c : cases) {
        GDobject* o = drawn("o", c.body);
        // The kind is written into the record after the update, so a row can ask for a mesh or
        // volume while all rows share the same plain test field.
        o->render_kind = c.render_kind;
        // The update left the object marked as changed. Without clearing that, the "accelerated,
        // unchanged" row would get 0x6 instead of 0x2.
        o->changed = 0;
        EXPECT_EQ(classify(o, c.inherited, c.accelerated, c.camera_2d, c.blending), c.bits) << c.what;
        EXPECT_EQ(o->pass_flags, c.bits) << c.what;
        // Every row declares the same names, so the instances of this row must be gone before the
        // next one parses.
        kt_test::destroyInstances();
    }
}

TEST_F(ObjWalk, TransparencyBelowTheThresholdOnly) {
    struct Case {
        const char* props;
        int camera_2d;
        unsigned bits;
    };
    // The two values sit on either side of the limit: 0.999 still counts as opaque, 0.998 as
    // transparent. The transparent bit depends on the camera, 0x8 in 3D and 0x100 in 2D, and the
    // last row shows that default properties are opaque.
    const Case cases[] = {
        {"transparency = 0.999;", 0, 0x2},
        {"transparency = 0.998;", 0, 0x8},
        {"transparency = 0.998;", 1, 0x100},
        {"", 0, 0x2},
    };
    for (const Case& c : cases) {
        parse(std::string("GDM.DefaultProps p {") + c.props + "};");
        GDobject* o = drawn("o", "props => <-.p;");
        // Stops the test if the reference was not resolved, since an object without properties
        // would pass the opaque rows for the wrong reason.
        ASSERT_NE(o->props, nullptr);
        EXPECT_EQ(classify(o, 0, 0, c.camera_2d), c.bits) << c.props << " " << c.camera_2d;
        kt_test::destroyInstances();
    }
}

TEST_F(ObjWalk, TexturesWithAlphaAreTransparentUnlessOfType3) {
    // Both textures carry the same alpha data, eight bytes for 2 by 1 texels, so the type alone
    // accounts for the different bits.
    for (int type : {0, 3}) {
        parse("GDM.DefaultTexture t { alpha = 1; type = " + std::to_string(type) +
              "; dims = {2,1}; data = {1,2,3,4,5,6,7,8}; };");
        GDobject* o = drawn("o", "texture => <-.t;");
        ASSERT_NE(o->texture, nullptr);
        // The alpha case needs texture data that has really arrived; a missing array would make
        // the expected bits meaningless.
        ASSERT_NE(o->texture->data, nullptr);
        EXPECT_EQ(classify(o), type == 3 ? 0x2u : 0x8u) << type;
        kt_test::destroyInstances();
    }
}

TEST_F(ObjWalk, CachedAlphasMakeAnObjectTransparent) {
    GDobject* o = drawn("o");
    GDgeom geom{};
    float alpha = 0.5f;
    // The alphas sit in the cached geometry and nowhere in the object's properties, so 0x8 can
    // come only from looking into the cache.
    geom.alphas.data = &alpha;
    GDcache_entry entry{};
    entry.geom = &geom;
    GDcache cache{};
    cache.head = cache.tail = &entry;
    // Slot and array index must agree: the walk is expected to look in the cache of the object's
    // current slot.
    o->cache_slot = 1;
    o->cache[1] = &cache;
    EXPECT_EQ(classify(o), 0x8u);
    // Same cache and same entry, but without alphas the object falls back to opaque.
    geom.alphas.data = nullptr;
    EXPECT_EQ(classify(o), 0x2u);
    // The cache, its entry and the geometry are locals of this test, while the record lives until
    // TearDown. The slot is emptied so that no cleanup follows a pointer into a dead stack frame.
    o->cache[1] = nullptr;
}

TEST_F(ObjWalk, GroupContributesOnlyItsChildrensPassBits) {
    GDobject* a = drawn("a");
    parse("GDM.DefaultProps clear { transparency = 0.5; };");
    GDobject* b = drawn("b", "props => <-.clear;");
    GDobject* g = group("g", {"a", "b"}, "active = 1;");
    ASSERT_EQ(g->nchildren, 2);
    // 0x1 is the group's own active bit, 0x2 comes from a and 0x8 from b, 0xb together.
    EXPECT_EQ(classify(g), 0x1u | 0x2u | 0x8u);
    // The combined bits are returned to the caller but not stored: having no field, the group has
    // nothing to draw in any pass itself.
    EXPECT_EQ(g->pass_flags, 0u);
    EXPECT_EQ(a->pass_flags, 0x2u);
    EXPECT_EQ(b->pass_flags, 0x8u);
}

TEST_F(ObjWalk, InvisibleObjectHidesItsWholeSubtree) {
    GDobject* a = drawn("a");
    GDobject* hidden = group("hidden", {"a"}, "visible = 0;");
    EXPECT_EQ(classify(hidden), 0u);
    EXPECT_EQ(a->pass_flags, 0u);
}

TEST_F(ObjWalk, AcceleratedLayerRemembersItsLastPass) {
    GDobject* o = drawn("o", "type = 1;");
    // An accelerated layer gives 0x20 in 3D and 0x400 in 2D, and the pass of its last frame adds
    // one more bit: 0x2 before adds 0x4, giving 0x24, and 0x40 before adds 0x80, giving 0x480.
    o->prev_pass_flags = 0x2;
    EXPECT_EQ(classify(o, 0, 1, 0), 0x24u);
    o->prev_pass_flags = 0x40;
    EXPECT_EQ(classify(o, 0, 1, 1), 0x480u);
    // A changed object, or one below a changed one, is redrawn on top of the kept image.
    GDobject* p = drawn("p");
    p->changed = 1;
    EXPECT_EQ(classify(p, 0, 1, 0), 0x6u);
    // With the object's own mark cleared, the extra 0x4 below must come from the last argument,
    // which stands for a change higher up in the tree.
    p->changed = 0;
    EXPECT_EQ(GDobject_pass_flags(p, 0, 1, 0, 0, 1), 0x6u);
}

// A child shared by two parents keeps the bits of its last frame when the frame ends.
TEST_F(ObjWalk, ShiftingKeepsTheLastFrameOfSharedChildren) {
    GDobject* s = drawn("s");
    group("p1", {"s"});
    group("p2", {"s"});
    GDobject* top = group("top", {"p1", "p2"});
    classify(top);
    ASSERT_EQ(s->pass_flags, 0x2u);
    // The walk reaches s twice, through p1 and through p2. The first visit moves 0x2 to
    // prev_pass_flags and clears pass_flags; a second plain move would then overwrite the saved
    // 0x2 with 0.
    ASSERT_EQ(GDobject_shift_pass_flags(top), 1);
    EXPECT_EQ(s->prev_pass_flags, 0x2u);
    EXPECT_EQ(s->pass_flags, 0u);
}

TEST_F(ObjWalk, AnyActiveLooksThroughTheTree) {
    GDobject* leaf = drawn("leaf");
    GDobject* top = group("top", {"leaf"});
    EXPECT_EQ(GDobject_any_active(top), 0);
    // Only the leaf is marked, so the answer 1 for top must have been found by going down the
    // tree.
    leaf->active = 1;
    EXPECT_EQ(GDobject_any_active(top), 1);
}

// ---- the drawing walk ----

TEST_F(ObjWalk, DrawingSetsTheObjectsAttributesInOrder) {
    GDview* v = view("v");
    parse("GDM.DefaultProps p { material = {0.1,0.2,0.3,4}; color = {1,0,0}; transparency = 0.5;"
          " line_width = 2; font = \"mono\"; cull = 1; sfp_emit = 0.25; };"
          "GDM.DefaultModes m { mode = {0,2,0,0,0}; outline = 1; };"
          "GDM.DefaultXform x { xlate = {1,2,3}; };"
          "GDM.DefaultProps grey { color = {0.5,0.5,0.5}; };");
    drawn("leaf", "props => <-.p; modes => <-.m; xform => <-.x; interp_type = 3;");
    GDobject* top = group("top", {"leaf"}, "WWW_url = \"http://u\"; WWW_label = \"L\"; props => <-.grey;");
    // The bits are set by hand in place of a classifying walk, which keeps this test independent
    // of it. Drawing compares them with the mask passed to GDobject_render.
    for (GDobject* o : {top, record("leaf")}) o->pass_flags = 0x2;
    // Throws away whatever the setup recorded, so that the list below starts with the drawing
    // walk.
    take_calls();

    ASSERT_EQ(GDobject_render(v, top, 0x2), 1);

    // The order matters as much as the values. The parent's grey is set first and then overridden
    // by the leaf's red; modes come before properties, and the transform is joined on before the
    // matrix update that precedes the field. The translation (1,2,3) lands in the last row of the
    // matrix. The anchor opened by top is closed with empty strings after its child is drawn.
    const std::vector<std::string> expected = {
        "state_set_www_anchor(http://u,L)",
        "state_set_color(0.5,0.5,0.5)",
        "state_update_matrix()",
        "state_set_mode(0,2,0,0,0)",
        "state_set_mode_outline(1)",
        "state_set_material(0.1,0.2,0.3,4)",
        "state_set_transparency(0.5)",
        "state_set_color(1,0,0)",
        "state_set_font(mono)",
        "state_set_line_width(2)",
        "state_set_backface_cull(1)",
        "state_set_sfp_emit(0.25)",
        "state_concat_obj_matrix(1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1)",
        "state_update_matrix()",
        "render leaf depth 2",
        "state_set_www_anchor(,)",
    };
    EXPECT_EQ(take_calls(), expected);
    // The field was drawn at depth 2, one level for top and one for leaf; both must be closed
    // again when the walk returns.
    EXPECT_EQ(v->stack->depth, 0);
    // The interpolation type goes straight into the state and leaves no entry in the call list, so
    // it is checked separately.
    EXPECT_EQ(v->state->interp_type, 3);
}

TEST_F(ObjWalk, InvisibleObjectDrawsNothingBelowIt) {
    GDview* v = view("v");
    drawn("a");
    GDobject* hidden = group("hidden", {"a"}, "visible = 0;");
    GDobject* top = group("top", {"hidden"});
    // With every pass bit set, no mask can filter the objects out, which leaves the visible flag
    // as the sole reason for drawing nothing.
    for (GDobject* o : {top, hidden, record("a")}) o->pass_flags = 0xffff;
    take_calls();
    for (unsigned mask : {0x2u, 0x8u, 0x40u}) {
        GDobject_render(v, top, mask);
        // The single matrix update belongs to top. The hidden group adds not even that, so it is
        // left before its own state is applied.
        EXPECT_EQ(take_calls(), std::vector<std::string>{"state_update_matrix()"}) << mask;
    }
    EXPECT_EQ(v->stack->depth, 0);
}

TEST_F(ObjWalk, OnlyObjectsOfThePassAreDrawnButEveryChildIsVisited) {
    GDview* v = view("v");
    GDobject* b = drawn("b");
    // This object has a field and a child at once, so one tree can show that drawing an object and
    // going on to its children are decided separately.
    GDobject* a = drawn("a", "objects => {<-.b};");
    ASSERT_EQ(a->nchildren, 1);
    a->pass_flags = 0x8;
    b->pass_flags = 0x2;
    take_calls();
    GDobject_render(v, a, 0x2);
    // In pass 0x2 the parent still sets its matrix, because b below it depends on that state, but
    // its field is skipped. Pass 0x8 is the mirror image: a is drawn, and b just updates its
    // matrix.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"state_update_matrix()",
                                                      "state_update_matrix()", "render b depth 2"}));
    GDobject_render(v, a, 0x8);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"state_update_matrix()", "render a depth 1",
                                                      "state_update_matrix()"}));
}

TEST_F(ObjWalk, DrawingClearsTheChangedMarks) {
    GDview* v = view("v");
    GDobject* o = drawn("o");
    ASSERT_EQ(o->changed, 1);
    GDobject_render(v, o, 0x2);
    EXPECT_EQ(o->changed, 0);
}

TEST_F(ObjWalk, StopRequestSkipsWhatIsLeft) {
    GDview* v = view("v");
    drawn("a");
    drawn("b");
    GDobject* top = group("top", {"a", "b"});
    for (GDobject* o : {top, record("a"), record("b")}) o->pass_flags = 0x2;
    take_calls();
    // The request takes effect at the second object: top has already updated its matrix, while
    // neither a nor b issues a call.
    OMstatus_test_stop_at(2);
    GDobject_render(v, top, 0x2);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"state_update_matrix()"});
    // Stopping early must still unwind the stack levels that were opened, or the next redraw would
    // start at the wrong depth.
    EXPECT_EQ(v->stack->depth, 0);
}

// Each object is reported to the progress display under its display name (15 characters at
// most): its "name" when set, else its path; a new name shows from the redraw after the
// object's update.
TEST_F(ObjWalk, ProgressIsReportedUnderEachObjectsDisplayName) {
    GDview* v = view("v");
    drawn("leaf", "name = \"a rather long leaf name\";");
    GDobject* top = group("top", {"leaf"});
    // Records the labels of exactly one redraw, in the order the objects were visited.
    auto labels = [&] {
        OMstatus_record_start();
        GDobject_render(v, top, 0x2);
        std::vector<std::string> out;
        for (const OMstatus_record& r : OMstatus_record_stop()) out.push_back(r.label);
        return out;
    };
    // The leaf's name is longer than the limit and is cut after its fifteenth character, in the
    // middle of a word. The second redraw checks that the shortened label is stable.
    EXPECT_EQ(labels(), (std::vector<std::string>{"top", "a rather long l"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"top", "a rather long l"}));
    ASSERT_EQ(OMset_str_val(id("leaf.name"), "leaf two"), 1);
    // Setting the string alone is not enough here; each rename is followed by the update that
    // brings the new name into the record.
    GDobject_update(id("leaf"), 0, 0);
    ASSERT_EQ(OMset_str_val(id("top.name"), "group"), 1);
    GDobject_update(id("top"), 0, 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"group", "leaf two"}));
}

// Leaves a note that differs from the field's "render ..." entries, so the call list shows which
// way an object was drawn.
void test_prim(GDgeom*, GDstate*) {
    obj_test::note("cached primitive");
}
// Has the shape of an entry's drawing operation; the 1 it returns reports success.
int test_prim_op(GDgeom* g, GDstate* s) {
    test_prim(g, s);
    return 1;
}

// A valid cache is replayed; stale data or an uncached object go to the field again.
TEST_F(ObjWalk, ValidCacheIsReplayedInsteadOfConverting) {
    GDview* v = view("v");
    // The view's renderer number picks the cache slot, so it has to match the index 1 used for
    // o->cache below.
    v->renderer = 1;
    GDobject* o = drawn("o", "cached = 1;");
    GDgeom geom{};
    GDcache_entry entry{};
    entry.geom = &geom;
    entry.kind_3d = GD_PRIM_TRIS;
    entry.draw_3d = &test_prim_op;
    GDcache cache{};
    cache.head = cache.tail = &entry;
    o->cache[1] = &cache;
    // No stale bits are left, which is the condition for replaying the entry through its draw_3d
    // operation.
    o->cache_inval = 0;
    take_calls();
    // Drawing directly, without the tree walk, opens no stack level. That is why the field reports
    // depth 0 below instead of 1.
    GDobject_draw(v, o);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"cached primitive"});
    o->cache_inval = GD_CACHE_DATA;
    GDobject_draw(v, o);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"render o depth 0"});
    // Going back to the field also clears the stale mark, so the next redraw does not see the same
    // invalidation again.
    EXPECT_EQ(o->cache_inval, 0u);
    // The stale mark is 0 again at this point, so it is the other renderer number that sends the
    // object to its field.
    v->renderer = 9;
    GDobject_draw(v, o);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"render o depth 0"});
    // The cache is a local of this test and must be detached before TearDown reaches the record.
    o->cache[1] = nullptr;
}

TEST_F(ObjWalk, AlternateIsDrawnInTheObjectsPlaceWhileActive) {
    GDview* v = view("v");
    GDobject* alt = drawn("alt");
    GDobject* o = drawn("o", "use_altobj = 1; altobj => <-.alt;");
    ASSERT_EQ(o->altobj, alt);
    o->pass_flags = alt->pass_flags = 0x2;
    take_calls();
    GDobject_render(v, o, 0x2);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"state_update_matrix()", "render o depth 1"}));
    // Nothing but the view's active flag changes between the two redraws. Now o sets its state at
    // depth 1 and the alternate is drawn beneath it at depth 2, instead of o's own field.
    v->flags = GD_VIEW_ACTIVE;
    GDobject_render(v, o, 0x2);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"state_update_matrix()",
                                                      "state_update_matrix()", "render alt depth 2"}));
}

TEST_F(ObjWalk, AlternateWithoutFieldDrawsTheBoundsInstead) {
    GDview* v = view("v");
    // This alternate has no input, so there is no field to draw. Its space setting serves as a
    // trace that it was visited.
    GDobject* alt = object("alt", "space = 1;");
    GDobject_update(id("alt"), 0, 0);
    GDobject* o = drawn("o", "use_altobj = 1; altobj => <-.alt;");
    ASSERT_EQ(o->altobj, alt);
    o->pass_flags = 0x2;
    v->flags = GD_VIEW_ACTIVE;
    take_calls();
    GDobject_render(v, o, 0x2);
    // Searching backwards from position 0 can match only at the start of the string, so this is a
    // test for the prefix "render".
    for (const std::string& call : take_calls()) EXPECT_NE(call.rfind("render", 0), 0u) << call;
    // Only the alternate sets space = 1, so finding it in the state shows that the alternate's
    // attributes were applied even without a field.
    EXPECT_EQ(v->state->object_space, 1);
}

TEST_F(ObjWalk, RollingTransformStepsOncePerRedraw) {
    GDview* v = view("v");
    parse("GDM.DefaultXform x;");
    GDobject* a = drawn("a", "xform => <-.x;");
    GDobject* b = drawn("b", "xform => <-.x;");
    GDobject* top = group("top", {"a", "b"});
    // Both objects refer to x but hold separate records, as the differing values after the first
    // redraw show. The rolling settings must therefore be made on each.
    GDxform* xa = a->xform;
    ASSERT_NE(xa, nullptr);
    xa->rolling = 1;
    xa->roll_xlate[0] = 1;
    b->xform->rolling = 1;
    b->xform->roll_xlate[0] = 1;
    GDobject_render(v, top, 0x2);
    EXPECT_FLOAT_EQ(xa->xlate[0], 1.0f);
    // The step must also reach the composed matrix, whose translation lies in row 3; otherwise the
    // drawing would lag behind xlate.
    EXPECT_FLOAT_EQ(xa->comp[3][0], 1.0f);
    EXPECT_FLOAT_EQ(b->xform->xlate[0], 0.0f);  // the step of this redraw is done
    // Clearing this mark begins a new redraw. The transform of a then moves another step, from 1
    // to 2; without it the second walk would leave a at 1.
    v->xform_step_done = 0;
    GDobject_render(v, top, 0x2);
    EXPECT_FLOAT_EQ(xa->xlate[0], 2.0f);
}

// ---- the frame walk ----

int old_renderer_prim_op(GDgeom*, GDstate*) {
    obj_test::note("primitive of the old renderer");
    return 1;
}

TEST_F(ObjWalk, FrameCopyMovesItsCacheToTheViewsRenderer) {
    GDview* v = view("v");
    v->renderer = 1;
    // This is the operation the moved entry should end up with, chosen by its primitive kind,
    // GD_PRIM_TRIS.
    v->ops.prim_3d_tris = &test_prim_op;
    GDobject* o = drawn("o");
    GDgeom geom{};
    GDcache_entry entry{};
    entry.geom = &geom;
    // Bound by the renderer of slot 0: the move binds the view's own drawing operation.
    entry.kind_3d = GD_PRIM_TRIS;
    entry.draw_3d = &old_renderer_prim_op;
    GDcache cache{};
    cache.head = cache.tail = &entry;
    // The object still points at slot 0 while the view uses renderer 1, which is the mismatch the
    // frame walk has to resolve before drawing.
    o->cache_slot = 0;
    o->cache[0] = &cache;
    o->pass_flags = 0x2;
    take_calls();
    GDobject_render_frame(v, o, 0x2);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"state_update_matrix()", "cached primitive"}));
    // The same cache object changes slots and is not copied: slot 0 ends up empty, so two slots
    // never share one cache here.
    EXPECT_EQ(o->cache[1], &cache);
    EXPECT_EQ(o->cache[0], nullptr);
    EXPECT_EQ(o->cache_slot, 1);
    EXPECT_EQ(entry.draw_3d, &test_prim_op);
    EXPECT_EQ(v->stack->depth, 0);
    o->cache[1] = nullptr;
}

// The release callback receives nothing but the texture, so its calls are counted in a global that
// the test sets to zero before use.
int g_released = 0;
void test_release(GDtexture*) {
    ++g_released;
}

TEST_F(ObjWalk, FrameCopyTextureOfAnotherRendererIsReleasedFirst) {
    GDview* v = view("v");
    v->renderer = 1;
    parse("GDM.DefaultTexture t;");
    GDobject* o = drawn("o", "texture => <-.t;");
    ASSERT_NE(o->texture, nullptr);
    o->texture->release = &test_release;
    // The texture claims to belong to renderer 0 while the view is renderer 1, which makes the
    // first frame release it.
    o->texture->renderer = 0;
    g_released = 0;
    take_calls();
    GDobject_render_frame(v, o, 0x2);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(o->texture->renderer, 1);
    // The texture now carries the view's renderer number, so a second frame leaves it alone and
    // the count stays at 1.
    GDobject_render_frame(v, o, 0x2);
    EXPECT_EQ(g_released, 1);
    // Taken off again so that later cleanup of the texture does not call back into the test.
    o->texture->release = nullptr;
}

// ---- picking ----

class ObjPick : public ObjWalk {
  protected:
    // The path's id array belongs to the fixture and is kept across the picks of a test, so it is
    // freed here once.
    void TearDown() override {
        GDpath_free(&path_);
        ObjWalk::TearDown();
    }
    // Two objects that both hit, under a group.
    GDobject* two_hits() {
        // Each object gets its own pick information, because a hit stores its path and count there
        // and a shared one would mix them up.
        parse("GDM.DefaultPickInfo pa; GDM.DefaultPickInfo pb; GDM.DefaultPickInfo pg;");
        drawn("a", "pick_info => <-.pa;");
        drawn("b", "pick_info => <-.pb;");
        return group("g", {"a", "b"}, "pick_info => <-.pg;");
    }
    // The hit count starts from zero on each call, while path_ is reused and keeps the room it has
    // already grown.
    int pick(GDview* v, GDcamera* c, GDobject* top) {
        nhits_ = 0;
        GDobject_pick(v, c, top, 1, &path_, &nhits_, hits_);
        return nhits_;
    }
    GDpath path_{};
    int nhits_ = 0;
    // Ten entries match the limit checked by AtMostTenHits; a walk that stored more would write
    // past the end.
    OMobj_id hits_[10];
};

TEST_F(ObjPick, ThreeDCameraPicksEveryChild) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    GDobject* g = two_hits();
    take_calls();
    EXPECT_EQ(pick(v, c, g), 2);
    EXPECT_EQ(hits_[0], id("a"));
    EXPECT_EQ(hits_[1], id("b"));
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"pick a", "pick b"}));
    // The picked object's path runs from the top object down to it.
    GDpick_info* pa = record("a")->pick_info;
    // The entries are one for the level above the picked tree, then g, then a.
    ASSERT_EQ(pa->npath, 3);
    EXPECT_EQ(pa->path[1], id("g"));
    EXPECT_EQ(pa->path[2], id("a"));
    EXPECT_EQ(v->stack->depth, 0);
}

TEST_F(ObjPick, TwoDCameraPicksFromTheLastChildAndStopsAtTheFirstHit) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 1);
    GDobject* g = two_hits();
    take_calls();
    EXPECT_EQ(pick(v, c, g), 1);
    EXPECT_EQ(hits_[0], id("b"));
    // Since b is the last child and hits, a is not even asked.
    EXPECT_EQ(take_calls(), std::vector<std::string>{"pick b"});
}

// A camera's own loop over its top objects: a 3D camera picks every one in order, a 2D one
// from the last (drawn on top) to the first and stops at the first hit, others none; the
// camera is the path's entry above its objects, and the stack level is closed again.
TEST_F(ObjPick, ACameraPicksItsTopObjectsInItsOwnOrder) {
    // Each row gives the camera type, which object hits, the pick calls expected in order and the
    // number of hits.
    struct Case {
        int type;
        int hit;  // the top object whose field hits; the other misses
        std::vector<std::string> calls;
        int found;
    } cases[] = {
        {1, 1, {"pick b"}, 1},
        {1, 0, {"pick b", "pick a"}, 1},
        {0, 1, {"pick a", "pick b"}, 1},
        {2, 0, {}, 0},
    };
    for (const Case& k : cases) {
        GDview* v = view("v");
        GDcamera* c = camera("c", k.type);
        parse("GDM.DefaultPickInfo pa; GDM.DefaultPickInfo pb;");
        const char* names[2] = {"a", "b"};
        // The camera's object list is built by hand; calloc leaves both entries null until the
        // loop fills them.
        c->objs = static_cast<GDobject**>(std::calloc(2, sizeof(GDobject*)));
        c->nobjs = 2;
        for (int i = 0; i < 2; ++i) {
            const std::string n = names[i];
            // The field's type decides the outcome. In the second row a hits and b misses, so the
            // 2D camera asks b first, goes on to a and stops there with one hit.
            c->objs[i] = drawn(n, "pick_info => <-.p" + n + ";",
                               i == k.hit ? "ObjTestField" : "ObjTestMissField");
            // Pick information met for the first time is only attached (see below): one pick
            // walk first.
            int none = 0;
            GDobject_pick(v, c, c->objs[i], 1, &path_, &none, hits_);
        }
        // Drops the calls made by the preparing picks, which would otherwise appear ahead of the
        // camera's own.
        take_calls();
        int found = 0;
        // The call succeeds even when nothing is picked, as with type 2, so hits have to be read
        // from the count and not from the return value.
        ASSERT_EQ(GDcamera_pick(v, c, 1, &path_, &found, hits_), 1);
        EXPECT_EQ(take_calls(), k.calls) << "type " << k.type;
        EXPECT_EQ(found, k.found) << "type " << k.type;
        if (k.found) {
            EXPECT_EQ(hits_[0], id(names[k.hit])) << "type " << k.type;
        }
        // Holds for type 2 as well: the camera enters itself in the path at index 1 even though it
        // visits no object.
        ASSERT_GE(path_.size, 2) << "type " << k.type;
        EXPECT_EQ(path_.ids[1], c->id) << "type " << k.type;
        EXPECT_EQ(v->stack->depth, 0) << "type " << k.type;
        kt_test::destroyInstances();
    }
}

TEST_F(ObjPick, AtMostTenHits) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const std::string n = "o" + std::to_string(i);
        parse("GDM.DefaultPickInfo p" + n + ";");
        drawn(n, "pick_info => <-.p" + n + ";");
        names.push_back(n);
    }
    GDobject* g = group("g", names);
    // Two of the twelve objects are dropped. Hits are kept in child order, so the tenth is o9, and
    // o10 and o11 are lost.
    EXPECT_EQ(pick(v, c, g), 10);
    EXPECT_EQ(hits_[9], id("o9"));
}

TEST_F(ObjPick, PickInformationMetForTheFirstTimeIsOnlyAttached) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    drawn("a");
    parse("GDM.DefaultPickInfo pa;");
    // The connection is made after drawn() has updated the object, so the record does not know of
    // it when the first pick begins.
    parse("a.pick_info => <-.pa;");
    take_calls();
    EXPECT_EQ(pick(v, c, record("a")), 0);
    EXPECT_NE(record("a")->pick_info, nullptr);
    EXPECT_TRUE(take_calls().empty());
    // With the information now attached, the same pick reaches the field and counts a hit.
    EXPECT_EQ(pick(v, c, record("a")), 1);
}

TEST_F(ObjPick, FieldWithoutAPickMethodIsReported) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    parse("GDM.DefaultPickInfo pa;");
    drawn("a", "pick_info => <-.pa;", "ObjTestBareField");
    EXPECT_EQ(pick(v, c, record("a")), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDobject_select: Unknown pick_type"});
}

TEST_F(ObjPick, ResetClearsThePicksOfTheWholeTree) {
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    GDobject* g = two_hits();
    pick(v, c, g);
    ASSERT_EQ(record("a")->pick_info->npicked, 1);
    // One call on the group must reach both children, whatever the earlier pick stored in them.
    ASSERT_EQ(GDobject_reset_pick_info(g), 1);
    EXPECT_EQ(record("a")->pick_info->npicked, 0);
    EXPECT_EQ(record("b")->pick_info->npicked, 0);
}

// ---- trees thousands of levels deep ----

// Twenty thousand levels: every walk keeps its own stack, so none runs out of the program's,
// and the pick path grows as deep as the tree.
TEST_F(ObjPick, DeepTreeIsClassifiedDrawnAndPickedWithoutOverflow) {
    constexpr int kDepth = 20000;
    GDview* v = view("v");
    GDcamera* c = camera("c", 0);
    parse("ObjTestField deep_f;");
    // The levels are linked as records directly and all use the same field, so each of them draws.
    obj_test::RecordChain chain(kDepth, id("deep_f"));
    GDpick_info info{};
    GDpick_info_reset(&info);
    // Only the bottom level gets pick information, so exactly one hit is expected and it can be
    // found only after passing through every level.
    chain.bottom()->pick_info = &info;

    EXPECT_EQ(GDobject_pass_flags(chain.top(), 0, 0, 0, 0, 0), 0x2u);
    EXPECT_EQ(chain.bottom()->pass_flags, 0x2u);

    take_calls();
    ASSERT_EQ(GDobject_render(v, chain.top(), 0x2), 1);
    const std::vector<std::string> drawn_calls = take_calls();
    int renders = 0;
    // The comparison adds 1 for each entry that starts with "render " and 0 for the matrix updates
    // between them.
    for (const std::string& s : drawn_calls) renders += s.rfind("render ", 0) == 0;
    EXPECT_EQ(renders, kDepth);
    // The chain's records have no name, hence the two spaces. The last call comes from the bottom,
    // with one stack level open for each level of the tree.
    EXPECT_EQ(drawn_calls.back(), "render  depth " + std::to_string(kDepth));
    EXPECT_EQ(v->stack->depth, 0);

    EXPECT_EQ(pick(v, c, chain.top()), 1);
    EXPECT_EQ(hits_[0], chain.bottom()->id);
    EXPECT_GE(path_.capacity, kDepth + 1);
    // One entry lies above the tree and one follows per level, 20001 in all, which puts the top at
    // index 1 and the bottom at index kDepth.
    ASSERT_EQ(info.npath, kDepth + 1);
    EXPECT_EQ(info.path[1], chain.top()->id);
    EXPECT_EQ(info.path[kDepth], chain.bottom()->id);
    EXPECT_EQ(v->stack->depth, 0);

    ASSERT_EQ(GDobject_shift_pass_flags(chain.top()), 1);
    EXPECT_EQ(chain.bottom()->prev_pass_flags, 0x2u);
    EXPECT_EQ(GDobject_any_active(chain.top()), 0);
    // Marks the far end of the chain, so the answer turns to 1 only if the search goes all the way
    // down.
    chain.bottom()->active = 1;
    EXPECT_EQ(GDobject_any_active(chain.top()), 1);
    ASSERT_EQ(GDobject_reset_pick_info(chain.top()), 1);
    EXPECT_EQ(info.npicked, 0);
    ASSERT_EQ(GDobject_set_camera_dim(chain.top(), 3), 1);
    EXPECT_EQ(chain.bottom()->camera_dim, 3);
    EXPECT_EQ(GDobject_mark_dmap_children(chain.top()), 2u);
    EXPECT_EQ(chain.bottom()->cache_inval, GD_CACHE_DMAP);
    // This call and the next start at the bottom, so they cover the way from an object towards its
    // parents. The result 0 means that the top is an ancestor.
    ASSERT_EQ(GDobject_set_views_update(chain.bottom()), 1);
    EXPECT_EQ(GDobject_not_ancestor(chain.bottom(), chain.top()->id), 0);
    GDpick_info_reset(&info);
}

TEST(ObjPath, GrowsToAnyDepthAndDropsWhatLiesBelow) {
    GDpath p{};
    const OMobj_id a{1, 0, 0}, b{2, 0, 0};
    ASSERT_EQ(GDpath_set(&p, 0, a), 1);
    // Writing far beyond the current end is allowed: the size jumps from 1 to 1001, and the entry
    // already at index 0 must survive the growth.
    ASSERT_EQ(GDpath_set(&p, 1000, b), 1);
    EXPECT_EQ(p.size, 1001);
    EXPECT_GE(p.capacity, 1001);
    EXPECT_EQ(p.ids[0], a);
    EXPECT_EQ(p.ids[1000], b);
    // Setting an entry cuts the path right after it, so index 2 leaves size 3. This is how a walk
    // moving to a sibling sheds the deeper entries of the branch before.
    ASSERT_EQ(GDpath_set(&p, 2, a), 1);
    EXPECT_EQ(p.size, 3);
    // A negative index and a null path are refused with 0 instead of being written to.
    EXPECT_EQ(GDpath_set(&p, -1, a), 0);
    EXPECT_EQ(GDpath_set(nullptr, 0, a), 0);
    // Freeing also resets the pointer and the capacity, so the structure holds no dangling array
    // afterwards.
    GDpath_free(&p);
    EXPECT_EQ(p.ids, nullptr);
    EXPECT_EQ(p.capacity, 0);
}

}  // namespace
