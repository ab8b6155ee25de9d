// What views and cameras are linked to: both sides of every link, the references written only
// when asked, the palette a renderer refuses, and caches dropped with the last camera.
#include <cstdlib>
#include <string>
#include <vector>

#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_output.h"
#include "tests/gd/obj_test_util.h"

namespace {

using obj_test::ObjTest;

// Copies n pointers out of a record's raw array, so that one comparison covers length, order and
// duplicates. A null array with n = 0 gives an empty vector.
template <typename T>
std::vector<T*> list(T** items, int n) {
    return std::vector<T*>(items, items + n);
}

// Adds the palette module and its templates to the common fixture, and helpers that look at the
// two places a link can show: the C record and the reference in the object tree.
class ObjAttach : public ObjTest {
  protected:
    // The base runs first because it resets the object manager. The palette functions are
    // registered before gd_palette.v is loaded, and palette() needs the template from that file.
    void SetUp() override {
        ObjTest::SetUp();
        PALsys_test_reset();
        ASSERT_EQ(PALregister(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd_palette.v"}));
    }
    // The base destroys the instances, palettes among them, so the palette module is reset only
    // once no palette object is left to use it.
    void TearDown() override {
        ObjTest::TearDown();
        PALsys_test_reset();
    }
    // Splits at the last dot: "v.pick_ctrl" asks object "v" for its reference "pick_ctrl". The
    // path needs that dot. The result stays OMnull_obj when the lookup stores nothing, which is
    // how the tests recognise a reference that is not set.
    static OMobj_id ref_of(const std::string& path) {
        OMobj_id t = OMnull_obj;
        const std::string::size_type dot = path.rfind('.');
        GDget_refer_db(id(path.substr(0, dot)), path.substr(dot + 1).c_str(), &t);
        return t;
    }
    // A palette object with its record.
    PALvirt* palette(const std::string& name, const std::string& values = "") {
        // The values go inside the braces, so they belong to the object from the moment it is
        // parsed. The record then comes from the object manager and not from the fixture.
        parse("GDM.DefaultVirtPal " + name + " {" + values + "};");
        return static_cast<PALvirt*>(OMcstruct_ret_ptr(id(name)));
    }
    // A cache block as the object's slot holds one (freed when the object drops it).
    static GDcache* block() {
        // Allocated with calloc because the drop releases it with std::free, and zeroed so that it
        // has no entries. With a count of 1, a single drop is enough to free it.
        auto* c = static_cast<GDcache*>(std::calloc(1, sizeof(GDcache)));
        c->ref_count = 1;
        return c;
    }
};

TEST_F(ObjAttach, CameraAttachedTwiceIsListedTwiceInTheViewAndTheViewOnceInTheCamera) {
    GDview* v = view("v");
    GDcamera* c = camera("c");
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 0), 1);
    // The last argument asks for the reference in the object tree to be written as well. Only this
    // second call asks, so "v.cameras" holds one reference below although the record lists the
    // camera twice.
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 1), 1);
    EXPECT_EQ(list(v->cameras, v->ncams), (std::vector<GDcamera*>{c, c}));
    EXPECT_EQ(list(c->views, c->nviews), std::vector<GDview*>{v});
    int n = 0;
    OMget_num_refs(id("v.cameras"), &n);
    EXPECT_EQ(n, 1);
    // Both entries have to go in one call, and the arrays must end up null and not merely counted
    // as empty, because TearDown frees whatever pointers the records still hold.
    ASSERT_EQ(GDview_detach_cameras(id("v")), 1);
    EXPECT_EQ(v->ncams, 0);
    EXPECT_EQ(v->cameras, nullptr);
    EXPECT_EQ(c->nviews, 0);
    EXPECT_EQ(c->views, nullptr);
    EXPECT_TRUE(reports().empty());
}

// A camera that goes leaves no entry in a view that listed it twice.
TEST_F(ObjAttach, CameraDetachingItsViewsLeavesNoEntryBehind) {
    GDview* v = view("v");
    GDcamera* c = camera("c");
    GDcamera* other = camera("other");
    // The attach order gives the list c, other, c, so the entries to remove stand on both sides of
    // the one that has to stay.
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 0), 1);
    ASSERT_EQ(GDview_attach_camera(id("v"), id("other"), 0), 1);
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 0), 1);
    ASSERT_EQ(GDcamera_detach_view(id("c")), 1);
    EXPECT_EQ(list(v->cameras, v->ncams), std::vector<GDcamera*>{other});
    EXPECT_EQ(c->nviews, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjAttach, ObjectsOfAViewOnBothSides) {
    GDview* v = view("v");
    GDview* w = view("w");
    GDobject* a = object("a");
    ASSERT_EQ(GDview_attach_object(id("v"), id("a"), 1), 1);
    ASSERT_EQ(GDview_attach_object(id("w"), id("a"), 0), 1);
    // The view gains a second entry for the object, while the object's own list does not repeat
    // the view. No reference is asked for here, so "v.objects" keeps the single one from the first
    // call.
    ASSERT_EQ(GDview_attach_object(id("v"), id("a"), 0), 1);
    EXPECT_EQ(list(v->objs, v->nobjs), (std::vector<GDobject*>{a, a}));
    EXPECT_EQ(list(a->views, a->nviews), (std::vector<GDview*>{v, w}));
    int n = 0;
    OMget_num_refs(id("v.objects"), &n);
    EXPECT_EQ(n, 1);
    // The view lists the object twice but the object lists the view once, so the second entry
    // finds nothing left to unlink. The link to w must survive.
    ASSERT_EQ(GDview_detach_objects(id("v")), 1);
    EXPECT_EQ(v->nobjs, 0);
    EXPECT_EQ(list(a->views, a->nviews), std::vector<GDview*>{w});
}

TEST_F(ObjAttach, PickControlStaysTheFirstAttached) {
    GDview* v = view("v");
    parse("GDM.DefaultPickCtrl p1; GDM.DefaultPickCtrl p2;");
    ASSERT_EQ(GDview_attach_pick_ctrl(id("v"), id("p1"), 1), 1);
    EXPECT_EQ(v->pick_ctrl, id("p1"));
    EXPECT_EQ(ref_of("v.pick_ctrl"), id("p1"));
    // Attaching the control that is already there counts as success and reports nothing; only a
    // different control is refused.
    EXPECT_EQ(GDview_attach_pick_ctrl(id("v"), id("p1"), 1), 1);
    EXPECT_TRUE(reports().empty());
    // The refusal leaves both the record and the reference on p1, even though this call asked for
    // the reference to be written.
    EXPECT_EQ(GDview_attach_pick_ctrl(id("v"), id("p2"), 1), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "GDview_attach_pick_ctrl: Pick control already attached to view"});
    EXPECT_EQ(v->pick_ctrl, id("p1"));
    EXPECT_EQ(ref_of("v.pick_ctrl"), id("p1"));
    // With 1 as the last argument the reference is cleared along with the record's field. After
    // that the view is free to take p2.
    ASSERT_EQ(GDview_detach_pick_ctrl(id("v"), 1), 1);
    EXPECT_TRUE(OMis_null_obj(v->pick_ctrl));
    EXPECT_TRUE(OMis_null_obj(ref_of("v.pick_ctrl")));
    ASSERT_EQ(GDview_attach_pick_ctrl(id("v"), id("p2"), 0), 1);
    EXPECT_EQ(v->pick_ctrl, id("p2"));
}

TEST_F(ObjAttach, LightInformationAndOutput) {
    GDview* v = view("v");
    parse("GDM.DefaultLightInfo li; group out { ptr local_ptr; };");
    ASSERT_EQ(GDview_attach_light_info(id("v"), id("li"), 1), 1);
    ASSERT_NE(v->light_info, nullptr);
    // Nothing in the parsed text sets a number of lights, so the 4 comes from the template by way
    // of the record made for the view.
    EXPECT_EQ(v->light_info->nlights, 4);
    EXPECT_EQ(ref_of("v.light_info"), id("li"));
    ASSERT_EQ(GDview_detach_light_info(id("v"), 1), 1);
    EXPECT_EQ(v->light_info, nullptr);
    EXPECT_TRUE(OMis_null_obj(ref_of("v.light_info")));

    // An output without its record is not attached.
    EXPECT_EQ(GDview_attach_output(id("v"), id("out"), 1), 0);
    EXPECT_EQ(v->output, nullptr);
    GDoutput rec{};
    rec.view = OMnull_obj;
    // Sets the pointer value alone, without GDlocal_set, so the sub-object is filled but the
    // attach still has to refuse it.
    ASSERT_EQ(OMset_ptr_val(id("out.local_ptr"), &rec, 0), 1);
    // What "local_ptr" holds is an output's record only when the output holds it as one.
    EXPECT_EQ(GDview_attach_output(id("v"), id("out"), 1), 0);
    EXPECT_EQ(v->output, nullptr);
    // Now the object holds the record through GDlocal_set, and the same attach call that failed
    // twice succeeds.
    ASSERT_EQ(GDlocal_set(id("out"), &rec), 1);
    ASSERT_EQ(GDview_attach_output(id("v"), id("out"), 1), 1);
    EXPECT_EQ(v->output, &rec);
    EXPECT_EQ(rec.view, id("v"));
    EXPECT_EQ(ref_of("v.output"), id("out"));
    // The output's record points back at the view by object id, so the detach has three things to
    // clear: the view's pointer, that id and the reference.
    ASSERT_EQ(GDview_detach_output(id("v"), 1), 1);
    EXPECT_EQ(v->output, nullptr);
    EXPECT_TRUE(OMis_null_obj(rec.view));
    EXPECT_TRUE(OMis_null_obj(ref_of("v.output")));
}

TEST_F(ObjAttach, PaletteAttachesWithTheRendererAndDetachesWithItsViewDeleted) {
    GDview* v = view("v");
    // bind_recording_ops leaves this slot alone, so it is set by hand to make the renderer's
    // deletion visible in the recorded calls.
    v->ops.view_delete = &obj_test::test_view_delete;
    camera("c");
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 0), 1);
    PALvirt* vp = palette("pal");
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(GDview_attach_virtpal(id("v"), id("pal"), 1), 1);
    EXPECT_EQ(v->virtpal, vp);
    EXPECT_EQ(list(vp->views, vp->nviews), std::vector<GDview*>{v});
    EXPECT_EQ(ref_of("v.virtpal"), id("pal"));
    // take_calls also empties the record, so the check after the detach sees only what the detach
    // itself caused.
    EXPECT_EQ(take_calls(), std::vector<std::string>{"view_available yes"});

    ASSERT_EQ(GDview_detach_virtpal(id("v"), 1), 1);
    EXPECT_EQ(v->virtpal, nullptr);
    EXPECT_EQ(vp->nviews, 0);
    EXPECT_TRUE(OMis_null_obj(ref_of("v.virtpal")));
    EXPECT_EQ(take_calls(), std::vector<std::string>{"view_delete"});
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjAttach, PaletteNeedsAWindowAndAVisualClass) {
    GDview* v = view("v");
    // Visual class 0 is the only thing that sets this palette apart from "pal", so the first
    // refusal can be put down to it.
    PALvirt* none = palette("none", "visual_class = 0;");
    palette("pal");
    EXPECT_EQ(GDview_attach_virtpal(id("v"), id("none"), 1), 0);
    EXPECT_EQ(none->nviews, 0);
    // The second attach uses a palette with the template's visual class, which leaves the missing
    // window information as the reason for refusal.
    v->window_info = nullptr;
    EXPECT_EQ(GDview_attach_virtpal(id("v"), id("pal"), 1), 0);
    EXPECT_EQ(v->virtpal, nullptr);
    EXPECT_TRUE(OMis_null_obj(ref_of("v.virtpal")));
    // Both refusals happen before the renderer is asked; otherwise a view_available line would be
    // recorded.
    EXPECT_TRUE(take_calls().empty());
}

// A renderer that refuses a view takes that view off the palette, and only that view: one
// that shares the palette stays on it.
TEST_F(ObjAttach, RefusedViewLeavesOnlyItselfOffThePalette) {
    GDview* v = view("v");
    GDview* refused = view("r", "ObjTestRefusingView");
    PALvirt* vp = palette("pal");
    ASSERT_EQ(GDview_attach_virtpal(id("v"), id("pal"), 0), 1);
    // This view's template names the refusing function. The attach asks for a reference too, so
    // the checks below also show that none stays behind after the refusal.
    EXPECT_EQ(GDview_attach_virtpal(id("r"), id("pal"), 1), 0);
    EXPECT_EQ(refused->virtpal, nullptr);
    EXPECT_TRUE(OMis_null_obj(ref_of("r.virtpal")));
    EXPECT_EQ(list(vp->views, vp->nviews), std::vector<GDview*>{v});
    EXPECT_EQ(v->virtpal, vp);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"view_available yes", "view_available no"}));
}

// The same when the refused view was on the palette already, ahead of another.
TEST_F(ObjAttach, RefusedViewListedBeforeAnotherLeavesTheOtherOnThePalette) {
    GDview* first = view("first");
    GDview* second = view("second");
    PALvirt* vp = palette("pal");
    ASSERT_EQ(GDview_attach_virtpal(id("first"), id("pal"), 0), 1);
    ASSERT_EQ(GDview_attach_virtpal(id("second"), id("pal"), 0), 1);
    // Both views were accepted first. Switching the function afterwards makes the repeated attach
    // ask the renderer again and be refused while the view is already at the head of the palette's
    // list.
    parse("first.view_available = \"obj_test_view_refuses\";");
    EXPECT_EQ(GDview_attach_virtpal(id("first"), id("pal"), 0), 0);
    EXPECT_EQ(first->virtpal, nullptr);
    // The refused view is entry 0 of 2, so dropping the last entry instead of the matching one
    // would leave the wrong view here.
    EXPECT_EQ(list(vp->views, vp->nviews), std::vector<GDview*>{second});
    EXPECT_EQ(second->virtpal, vp);
}

TEST_F(ObjAttach, DetachingFromAPaletteThatListsNoViewIsReported) {
    GDview* v = view("v");
    PALvirt* vp = palette("pal");
    ASSERT_EQ(GDview_attach_virtpal(id("v"), id("pal"), 0), 1);
    // Breaks the link on the palette's side only. Pointer and count are cleared together, so the
    // palette consistently lists no view while the view still points at it.
    std::free(vp->views);
    vp->views = nullptr;
    vp->nviews = 0;
    // The mismatch is reported, yet the call succeeds and clears the view's side.
    ASSERT_EQ(GDview_detach_virtpal(id("v"), 0), 1);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDview_detach_virtpal: Virtual palette has no views"});
    EXPECT_EQ(v->virtpal, nullptr);
}

TEST_F(ObjAttach, CamerasOfAViewWhosePaletteWentStillDetachOnBothSides) {
    GDview* v = view("v");
    GDcamera* c = camera("c");
    palette("pal");
    ASSERT_EQ(GDview_attach_virtpal(id("v"), id("pal"), 0), 1);
    ASSERT_EQ(GDview_attach_camera(id("v"), id("c"), 0), 1);
    // Deletes the palette object. The view's pointer must be cleared by that, or the camera detach
    // that follows could reach a record that is gone.
    parse("-pal;");
    EXPECT_EQ(v->virtpal, nullptr);
    ASSERT_EQ(GDview_detach_cameras(id("v")), 1);
    EXPECT_EQ(v->ncams, 0);
    EXPECT_EQ(c->nviews, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjAttach, DetachingTheLastCameraOfAnObjectDropsItsCaches) {
    GDobject* a = object("a");
    GDobject* child = object("child");
    // The child hangs below a and is attached to no camera itself, so its cache can only be
    // dropped by walking down from a.
    ASSERT_EQ(GDobject_attach_object(id("a"), id("child"), 0), 1);
    GDcamera* c1 = camera("c1");
    GDcamera* c2 = camera("c2");
    ASSERT_EQ(GDcamera_attach_object(id("c1"), id("a"), 0), 1);
    ASSERT_EQ(GDcamera_attach_object(id("c2"), id("a"), 0), 1);
    EXPECT_EQ(list(a->cameras, a->ncameras), (std::vector<GDcamera*>{c1, c2}));
    // Different slots are filled in the two objects, so the drop has to look beyond slot 0.
    a->cache[0] = block();
    child->cache[1] = block();
    a->extents_valid = child->extents_valid = 1;

    // The object is still listed by c2, so its cache and extents have to stay valid.
    ASSERT_EQ(GDcamera_detach_objects(id("c1")), 1);
    EXPECT_EQ(c1->nobjs, 0);
    EXPECT_EQ(list(a->cameras, a->ncameras), std::vector<GDcamera*>{c2});
    EXPECT_NE(a->cache[0], nullptr);
    EXPECT_EQ(a->extents_valid, 1);

    // No camera is left now, which drops the caches and the extents of the whole tree, child
    // included.
    ASSERT_EQ(GDcamera_detach_objects(id("c2")), 1);
    EXPECT_EQ(a->ncameras, 0);
    EXPECT_EQ(a->cache[0], nullptr);
    EXPECT_EQ(child->cache[1], nullptr);
    EXPECT_EQ(a->extents_valid, 0);
    EXPECT_EQ(child->extents_valid, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ObjAttach, CameraListingAnObjectTwiceDetachesWithoutReports) {
    GDobject* a = object("a");
    GDcamera* c = camera("c");
    ASSERT_EQ(GDcamera_attach_object(id("c"), id("a"), 0), 1);
    ASSERT_EQ(GDcamera_attach_object(id("c"), id("a"), 0), 1);
    EXPECT_EQ(list(c->objs, c->nobjs), (std::vector<GDobject*>{a, a}));
    EXPECT_EQ(list(a->cameras, a->ncameras), std::vector<GDcamera*>{c});
    // Going through the camera's two entries, the second finds that the object no longer lists the
    // camera. That must pass silently.
    ASSERT_EQ(GDcamera_detach_objects(id("c")), 1);
    EXPECT_EQ(a->ncameras, 0);
    EXPECT_TRUE(reports().empty());
}

// The camera's list gains the object as its last entry, and its count follows, whether the
// count is a value of its own or follows the list.
TEST_F(ObjAttach, CameraObjectsWrittenWhenAsked) {
    // The first round keeps the template's plain nobjs, which the attach has to write itself. In
    // the second, nobjs is an expression over the list and has to stay right as the list grows.
    for (const char* counted : {"", "nobjs => array_size(objects);"}) {
        // The camera is put together by hand because camera() accepts a type but no further body.
        parse(std::string("ObjTestCamera c {") + counted + "};");
        cameras_.emplace_back();
        GDcamera* c = &cameras_.back();
        c->id = id("c");
        ASSERT_EQ(GDlocal_set(c->id, c), 1);
        object("a");
        object("b");
        ASSERT_EQ(GDcamera_attach_object(id("c"), id("a"), 1), 1);
        ASSERT_EQ(GDcamera_attach_object(id("c"), id("b"), 1), 1);
        EXPECT_EQ(c->nobjs, 2);
        EXPECT_EQ(int_of("c.nobjs"), 2) << counted;
        OMobj_id second = OMnull_obj;
        // Index 1 is the second entry, so finding b there shows that the attach appends.
        ASSERT_EQ(OMget_array_ref(id("c.objects"), 1, &second), 1);
        EXPECT_EQ(second, id("b"));
        // Frees the names c, a and b for the next round. The camera records stay in cameras_ until
        // TearDown.
        kt_test::destroyInstances();
    }
}

TEST_F(ObjAttach, CameraTransformIsAPrivateRecord) {
    GDcamera* c = camera("c");
    parse("GDM.DefaultXform x { xlate = {4,5,6}; };");
    ASSERT_EQ(GDcamera_attach_xform(id("c"), id("x"), 1), 1);
    ASSERT_NE(c->xform, nullptr);
    // The 5 is the middle value of {4,5,6}, so the transform's values were read into the record
    // and not just its reference.
    EXPECT_EQ(c->xform->xlate[1], 5.0f);
    EXPECT_EQ(ref_of("c.xform"), id("x"));
    ASSERT_EQ(GDcamera_detach_xform(id("c"), 1), 1);
    EXPECT_EQ(c->xform, nullptr);
    EXPECT_TRUE(OMis_null_obj(ref_of("c.xform")));
}

}  // namespace
