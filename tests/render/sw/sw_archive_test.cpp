// A view's captured frames through a frame archive: written, loaded back into the view and
// replayed on the software renderer, they draw the picture that was captured from the archive's
// geometry alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/gd/gd.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gfa/gfa_archive.h"
#include "tests/gfa/gfa_archive_support.h"
#include "tests/gfa/gfa_test_support.h"
#include "tests/render/sw/sw_scene_util.h"

namespace sw_archive_test {

class SwArchive : public sw_scene::SwSceneTest {};

TEST_F(SwArchive, AReplayedArchiveDrawsWhatWasCaptured) {
    const sw_scene::Rgb back{25, 25, 51};
    const std::string scene =
        "Mesh_Unif square { ndim = 2; dims = {3, 3}; nspace = 2; points = {-3,-2, 3,2}; "
        "ncell_sets = 1; };\n"
        "GDM.DefaultProps orange { color = {1, 0.6, 0.2}; };\n"
        "GDM.DefaultObject o { input => <-.square; props => <-.orange;\n"
        "   Xform { mat = {0.8,0.3,-0.5,0, 0,0.86,0.5,0, 0.6,-0.4,0.7,0, 0,0,0,1}; }; };\n"
        "GDM.DefaultCamera cam { objects => {<-.o}; };\n";
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const sw_scene::Image live =
            render(scene, 96, 72, "cameras => {<-.cam}; back_col = {0.1, 0.1, 0.2};");
        ASSERT_NE(view_, nullptr);
        ASSERT_GT(live.count_not(back), 500);
        ASSERT_EQ(GDview_capture_frame(view_, 1000, 1, 0), 1);
        gfa_test::Scratch file;
        ASSERT_EQ(gfa_archive_support::write_view(view_, file.path.c_str(), format), 1);
        GDview_free_flipbooks(view_);
        GDview_flipbook_live(view_);
        // The live geometry goes: what replay draws comes from the archive.
        GDobject* live_object = GDlocal<GDobject>(obj("o"));
        ASSERT_NE(live_object, nullptr);
        GDobject_free_cache(live_object);
        ASSERT_EQ(GFAload_animation(view_, nullptr, file.path.c_str(), 0), 1);
        ASSERT_EQ(GDview_flipbook_replay(view_), 1);
        GDview_render(view_);
        const sw_scene::Image replayed = sw_scene::view_image(view_);
        EXPECT_EQ(replayed.rgba, live.rgba);
        EXPECT_TRUE(reports().empty());
        GDview_flipbook_live(view_);
        GDview_free_flipbooks(view_);
    }
}

}  // namespace sw_archive_test
