// References of views, cameras, graphics objects and light lists that name an object of
// another kind than they expect. Each is reported once, in one line naming the reference and
// the kind it expects, and left out: the scene draws as it does without it, on the recording
// renderer and on the software renderer, and no record is read as another kind (the sanitizers
// stop the test at the first such read).
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "src/render/rec/gd_recorder.h"
#include "tests/render/sw/sw_scene_util.h"

namespace {

// An object of every kind: the targets of the wrong references. The views, cameras and graphics
// objects among them hold their records before they are named.
struct RefsTarget {
    GDlocal_kind kind;
    const char* name;
    const char* text;
};
const RefsTarget kRefsTargets[] = {
    {GDlocal_kind::view, "t_view", "DefaultView t_view { renderer = 6; };"},
    {GDlocal_kind::camera, "t_camera", "GDM.DefaultCamera t_camera;"},
    {GDlocal_kind::object, "t_object", "GDM.DefaultObject t_object;"},
    {GDlocal_kind::output, "t_output", "GDM.DefaultFileOutput t_output;"},
    {GDlocal_kind::light, "t_light", "GDM.DefaultLight t_light { state = 1; };"},
    {GDlocal_kind::light_info, "t_light_info", "GDM.DefaultLightInfo t_light_info;"},
    {GDlocal_kind::props, "t_props", "GDM.DefaultProps t_props { color = {0, 1, 0}; };"},
    {GDlocal_kind::modes, "t_modes", "GDM.DefaultModes t_modes { mode = {0, 2, 0, 0, 0}; };"},
    {GDlocal_kind::texture, "t_texture", "GDM.DefaultTexture t_texture;"},
    {GDlocal_kind::pick_info, "t_pick_info", "GDM.DefaultPickInfo t_pick_info;"},
    {GDlocal_kind::xform, "t_xform", "GDM.DefaultXform t_xform { xlate = {0.5, 0, 0}; };"},
    {GDlocal_kind::datamap, "t_datamap", "DMAP.DefaultDatamap t_datamap;"},
    {GDlocal_kind::pick_ctrl, "t_pick_ctrl", "GDM.DefaultPickCtrl t_pick_ctrl;"},
    {GDlocal_kind::palette, "t_palette", "GDM.DefaultVirtPal t_palette;"},
};

// A reference of the scene: where it is, as reports name it, the kind it expects, its text
// naming the target T, and the text that leaves it out (or cuts it). A light list is read when
// its light information's record is made: each of its targets takes a scene of its own. Some
// references taken change nothing a plain redraw shows (an alternate object, a camera's
// transform before it rolls): the check that the comparison would see them is left out there.
struct RefsCase {
    const char* reference;
    GDlocal_kind expects;
    const char* wrong;
    const char* without;
    bool shows = true;  // the target of the right kind changes what the recording renderer logs
    bool read_once = false;
    bool draws = true;  // false: the scene without the reference draws nothing
};
const RefsCase kRefsCases[] = {
    {"sw_view.cameras", GDlocal_kind::camera, "cameras => {<-.cam, <-.T};",
     "cameras => {<-.cam};"},
    {"sw_view.light_info", GDlocal_kind::light_info, "light_info => <-.T;", "light_info =>;"},
    {"sw_view.output", GDlocal_kind::output, "output => <-.T;", "output =>;", false},
    {"sw_view.virtpal", GDlocal_kind::palette, "virtpal => <-.T;", "virtpal =>;", true, false,
     false},
    {"sw_view.LightInfo.lights[4]", GDlocal_kind::light,
     "lights => {Light1, Light2, Light3, Light4, <-.<-.T};",
     "lights => {Light1, Light2, Light3, Light4};", false, true},
    {"cam.objects", GDlocal_kind::object, "objects => {<-.top, <-.T};", "objects => {<-.top};"},
    {"cam.xform", GDlocal_kind::xform, "xform => <-.T;", "xform =>;", false},
    {"top.objects", GDlocal_kind::object, "objects => {<-.obj, <-.T};", "objects => {<-.obj};"},
    {"obj.altobj", GDlocal_kind::object, "use_altobj = 1; altobj => <-.T;",
     "use_altobj = 1; altobj =>;", false},
    {"obj.props", GDlocal_kind::props, "props => <-.T;", "props =>;"},
    {"obj.modes", GDlocal_kind::modes, "modes => <-.T;", "modes =>;"},
    {"obj.texture", GDlocal_kind::texture, "texture => <-.T;", "texture =>;"},
    {"obj.pick_info", GDlocal_kind::pick_info, "pick_info => <-.T;", "pick_info =>;", false},
    {"obj.xform", GDlocal_kind::xform, "xform => <-.T;", "xform =>;"},
    {"obj.alt_xform", GDlocal_kind::xform, "xform_mode = 2; alt_xform => <-.T;",
     "xform_mode = 2; alt_xform =>;", false},
    {"obj.txtr_xform", GDlocal_kind::xform, "txtr_xform => <-.T;", "txtr_xform =>;", false},
    {"obj.dmap", GDlocal_kind::datamap, "dmap => <-.T;", "dmap =>;"},
};

std::string refs_replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The targets, then the scene with the reference's place filled: a square coloured through a
// datamap (its group's too) in a group, a camera and the view on the renderer given.
std::string refs_scene(const RefsCase& c, const std::string& piece, int renderer) {
    std::map<std::string, std::string> places = {
        {"sw_view.cameras", "cameras => {<-.cam};"},
        {"cam.objects", "objects => {<-.top};"},
        {"top.objects", "objects => {<-.obj};"},
        {"obj.dmap", "dmap => <-.ramp;"},
    };
    places[c.reference] = piece;
    auto at = [&](const char* place) { return places[place]; };
    std::string text;
    for (const RefsTarget& t : kRefsTargets) text += std::string(t.text) + "\n";
    text +=
        "Field_Struct sq { ndim = 2; dims = {2, 2}; nspace = 3; coordinates { values = {"
        "-1,-1,0, 1,-1,0, -1,1,0, 1,1,0}; }; ncell_sets = 1; nnode_data = 1; node_data[0] { "
        "veclen = 1; values = {0, 0.3, 0.6, 1}; }; };\n"
        "DMAP.DefaultDatamap ramp { dataMin = 0; dataMax = 1; };\n"
        "GDM.DefaultObject obj { input => <-.sq; " +
        at("obj.dmap") + at("obj.altobj") + at("obj.props") + at("obj.modes") +
        at("obj.texture") + at("obj.pick_info") + at("obj.xform") + at("obj.alt_xform") +
        at("obj.txtr_xform") + " };\nGDM.DefaultObject top { dmap => <-.ramp; " + at("top.objects") +
        " };\nGDM.DefaultCamera cam { " + at("cam.objects") + at("cam.xform") +
        " };\nGDM.DefaultHandle sw_handle { width = 40; height = 30; };\n"
        "DefaultView sw_view { handle => <-.sw_handle; renderer = " +
        std::to_string(renderer) + "; " + at("sw_view.cameras") + at("sw_view.light_info") +
        at("sw_view.output") + at("sw_view.virtpal") + " LightInfo { " +
        at("sw_view.LightInfo.lights[4]") + " }; };\n";
    return text;
}

// What a redraw shows: the recording renderer's log of it, or the software renderer's image.
struct RefsDrawing {
    std::string log;
    sw_scene::Image image;
    bool operator==(const RefsDrawing& o) const { return log == o.log && image.rgba == o.image.rgba; }
};

// V text that sets the reference's place in its owner ("cam { ... };").
std::string refs_owner_block(const RefsCase& c, const std::string& piece) {
    const std::string reference = c.reference;
    return reference.substr(0, reference.rfind('.')) + " { " + piece + " };\n";
}

class SceneRefsTest : public sw_scene::SwSceneTest {
  protected:
    // A fresh scene → its view, drawn once.
    GDview* load(const std::string& scene) {
        kt_test::destroyInstances();
        GDrec_clear_all();
        if (!apply(scene)) {
            ADD_FAILURE() << "the scene does not load:\n" << scene;
            return nullptr;
        }
        GDview* v = view_record("sw_view");
        if (!v) ADD_FAILURE() << "no view in\n" << scene;
        if (v) GDview_render(v);
        return v;
    }
    // One redraw → what it shows.
    static RefsDrawing redraw(GDview* v, int renderer) {
        RefsDrawing d;
        if (!v) return d;
        GDview_update(v->id, 0, 0);
        GDrec_clear(v);
        GDview_render(v);
        if (renderer == GD_RENDERER_REC)
            d.log = GDrec_log(v);
        else
            d.image = sw_scene::view_image(v);
        return d;
    }
    // V text applied, then a redraw.
    RefsDrawing set_and_redraw(GDview* v, int renderer, const std::string& text) {
        EXPECT_TRUE(apply(text)) << text;
        return redraw(v, renderer);
    }
};

class SceneRefs : public SceneRefsTest, public ::testing::WithParamInterface<RefsCase> {};

TEST_P(SceneRefs, AReferenceToAnObjectOfAnotherKindIsReportedOnceAndLeftOut) {
    const RefsCase& c = GetParam();
    for (const int renderer : {static_cast<int>(GD_RENDERER_REC), 0}) {
        const std::string rname = renderer == 0 ? "software: " : "recording: ";
        GDview* v = load(refs_scene(c, c.without, renderer));
        const RefsDrawing plain = redraw(v, renderer);
        EXPECT_EQ(reports(), std::vector<std::string>{}) << rname << "the scene without it";
        if (c.draws) {
            ASSERT_FALSE(renderer == 0 ? plain.image.empty() : plain.log.empty()) << rname;
        }
        for (const RefsTarget& t : kRefsTargets) {
            const std::string wrong = refs_replace(c.wrong, "T", t.name);
            if (t.kind == c.expects) {
                // The comparison sees a reference that is taken.
                if (!c.shows || renderer != GD_RENDERER_REC) continue;
                if (c.read_once) v = load(refs_scene(c, wrong, renderer));
                const RefsDrawing taken = c.read_once
                                              ? redraw(v, renderer)
                                              : set_and_redraw(v, renderer,
                                                               refs_owner_block(c, wrong));
                EXPECT_FALSE(taken == plain) << rname << c.reference << " names " << t.name;
                EXPECT_EQ(reports(), std::vector<std::string>{}) << c.reference << " " << t.name;
                if (!c.read_once) set_and_redraw(v, renderer, refs_owner_block(c, c.without));
                continue;
            }
            const std::string what = rname + c.reference + " names " + t.name;
            if (c.read_once) v = load(refs_scene(c, wrong, renderer));
            const RefsDrawing d = c.read_once
                                      ? redraw(v, renderer)
                                      : set_and_redraw(v, renderer, refs_owner_block(c, wrong));
            const std::vector<std::string> got = reports();
            ASSERT_EQ(got.size(), 1u) << what << "\n" << ::testing::PrintToString(got);
            const std::string line = std::string("\"") + c.reference + "\" names " + t.name +
                                     ", " + GDlocal_kind_name(t.kind) + ", not " +
                                     GDlocal_kind_name(c.expects) + ": ignored";
            EXPECT_NE(got[0].find(line), std::string::npos) << what << "\n" << got[0];
            EXPECT_TRUE(d == plain) << what << ": drawn otherwise";
            // Redrawn, and the reference cut and made again: the same cause, no new report.
            redraw(v, renderer);
            if (!c.read_once) {
                set_and_redraw(v, renderer, refs_owner_block(c, c.without));
                EXPECT_TRUE(set_and_redraw(v, renderer, refs_owner_block(c, wrong)) == plain)
                    << what << ": drawn otherwise once made again";
                set_and_redraw(v, renderer, refs_owner_block(c, c.without));
            }
            EXPECT_EQ(reports(), std::vector<std::string>{}) << what << ": reported again";
        }
    }
}

// A view, camera or graphics object named by a wrong reference before its own update made its
// record: no record of the kind the reference expects is made for it, so that its own update
// finds none of another kind in its place and it works as any other.
TEST_F(SceneRefsTest, AnObjectNamedWronglyBeforeItHasItsRecordStillGetsItsOwn) {
    const std::string late =
        "DefaultView late_view { renderer = 6; };\nGDM.DefaultCamera late_camera;\n"
        "GDM.DefaultObject late_object { input => <-.sq; dmap => <-.ramp; };\n";
    const RefsCase& none = kRefsCases[0];
    const std::string plain_scene = refs_scene(none, none.without, GD_RENDERER_REC);
    GDview* v = load(plain_scene + late);
    const RefsDrawing plain = redraw(v, GD_RENDERER_REC);
    ASSERT_FALSE(plain.log.empty());
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Each reference names an object declared after it.
    const std::string wrong = refs_replace(
        refs_replace(plain_scene, "objects => {<-.top};", "objects => {<-.top, <-.late_view};"),
        "cameras => {<-.cam};", "cameras => {<-.cam, <-.late_object};");
    v = load(refs_replace(wrong, "GDM.DefaultObject obj { ",
                          "GDM.DefaultObject obj { props => <-.late_camera; ") +
             late);
    std::vector<std::string> got = reports();
    std::sort(got.begin(), got.end());
    const std::vector<std::string> want = {
        "GDcamera_attach_object: \"cam.objects\" names late_view, a view, not a graphics object: "
        "ignored",
        "GDobject_attach_props: \"obj.props\" names late_camera, a camera, not properties: "
        "ignored",
        "GDview_attach_camera: \"sw_view.cameras\" names late_object, a graphics object, not a "
        "camera: ignored",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(redraw(v, GD_RENDERER_REC) == plain);
    // Each holds its own record and works: the late camera shows the late object in the late
    // view.
    EXPECT_NE(GDlocal<GDview>(obj("late_view")), nullptr);
    EXPECT_NE(GDlocal<GDcamera>(obj("late_camera")), nullptr);
    EXPECT_NE(GDlocal<GDobject>(obj("late_object")), nullptr);
    ASSERT_TRUE(apply("GDM.DefaultHandle late_handle; late_camera { objects => {<-.late_object}; };"
                      "late_view { handle => <-.late_handle; cameras => {<-.late_camera}; };"));
    GDview* lv = view_record("late_view");
    ASSERT_NE(lv, nullptr);
    const RefsDrawing shown = redraw(lv, GD_RENDERER_REC);
    EXPECT_NE(shown.log.find("prim_3d"), std::string::npos) << shown.log;
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryReference, SceneRefs, ::testing::ValuesIn(kRefsCases),
                         [](const ::testing::TestParamInfo<RefsCase>& info) {
                             std::string name = info.param.reference;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
