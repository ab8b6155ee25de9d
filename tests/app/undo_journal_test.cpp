// The undo journal as the object manager drives it: the values the viewer's drags and transform
// editor set, in the order the window system sets them, and the journal file they leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "platform/os/temp_folder.h"
#include "src/app/gesture_end.h"
#include "src/app/undo_journal.h"
#include "tests/app/app_test_util.h"
#include "tests/support/v_defs.h"

namespace {

using app_test::AppTest;
using ::testing::IsEmpty;

// One value set in the viewer, by its path below "Keltrova.KTviewer."; ints for the drags' values,
// reals for the editor's.
struct Ev {
    std::string path;
    // Holds integers as well as reals; play casts it to int when real is false, so whole drag
    // coordinates and times come through unchanged.
    double value;
    // Must agree with the type declared in SetUp, since play picks OMset_real_val or OMset_int_val
    // by it: the drag members are int, the editor members double.
    bool real = false;
};

// A drag's press, motion or release as the window system reports it: position and time, then
// the state.
std::vector<Ev> at(const std::string& drag, int x, int y, int time, int state) {
    // The state goes last, so that when it is set, x, y and time already hold the values of the
    // same event.
    return {{drag + ".x", double(x)},
            {drag + ".y", double(y)},
            {drag + ".time", double(time)},
            {drag + ".state", double(state)}};
}

// The order of the parts is kept, because play sets the values one by one in exactly this order.
std::vector<Ev> join(std::initializer_list<std::vector<Ev>> parts) {
    std::vector<Ev> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Ev editor(const char* name, double v) {
    // The name is used as it stands, so "x_cent" reaches the relative value and "abs_x_cent" the
    // absolute one.
    return {std::string("KTviewerEditors.TransformEditor.xform_editor.") + name, v, true};
}

// The journal a turn of the left button from (10, 20) over (30, 25) to (50, 40) leaves.
const char* const kTurnBack =
    "$push -usr\n"
    "Keltrova.KTviewer.LeftDrag.x = 50;\nKeltrova.KTviewer.LeftDrag.y = 40;\n"
    "Keltrova.KTviewer.LeftDrag.time = 100;\nKeltrova.KTviewer.LeftDrag.state = 1;\n"
    "$pop\n$push -usr\n"
    "Keltrova.KTviewer.LeftDrag.x = 30;\nKeltrova.KTviewer.LeftDrag.y = 25;\n"
    "Keltrova.KTviewer.LeftDrag.time = 150;\nKeltrova.KTviewer.LeftDrag.state = 2;\n"
    "$pop\n$push -usr\n"
    "Keltrova.KTviewer.LeftDrag.x = 10;\nKeltrova.KTviewer.LeftDrag.y = 20;\n"
    "Keltrova.KTviewer.LeftDrag.time = 200;\nKeltrova.KTviewer.LeftDrag.state = 3;\n"
    "$pop\n";

// Against kTurnBack this shows how a drag is undone: the positions run backwards while times and
// states still run forwards. The drag goes (10, 20), (30, 25), (50, 40) at 100, 150, 200; the
// journal goes (50, 40) at 100 with state 1, (30, 25) at 150 with state 2, (10, 20) at 200 with
// state 3.
std::vector<Ev> turn() {
    return join({at("LeftDrag", 10, 20, 100, 1), at("LeftDrag", 30, 25, 150, 2),
                 at("LeftDrag", 50, 40, 200, 3)});
}

// The ends of gestures told since the last case: kind, and "+" when the gesture moved the view.
std::string& undo_ends() {
    // The listener is a plain function with no access to the fixture, so the log is static. It
    // outlives the fixture's objects and has to be cleared before a gesture is judged.
    static std::string log;
    return log;
}
// Appends one entry with a trailing space, so several ends stay apart: kind 0 that moved the view
// gives "0+ ", kind 1 that did not gives "1- ". In the cases below the left, middle and right
// drags end as kinds 0, 1 and 2.
void undo_note_end(int kind, bool changed) {
    undo_ends() += std::to_string(kind) + (changed ? "+ " : "- ");
}

class UndoJournal : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(KTgesture_end_listen(undo_note_end), 1);
        ASSERT_EQ(KTundo_create_handler_type(), 1);
        ASSERT_EQ(KTundo_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v", "Keltrova_undo.v"}));
        // Parsed after the definitions are loaded, since the type of the controller on its last
        // line is not declared in this text. The viewer is reduced to the values the tests set;
        // "unrelated" is there to show that other values leave the journal alone.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
group Keltrova {
   group KTviewer {
      group LeftDrag { int x; int y; int time; int state; };
      group MiddleDrag { int x; int y; int time; int state; };
      group RightDrag { int x; int y; int time; int state; };
      group KTviewerEditors {
         group TransformEditor {
            group xform_editor {
               double x_cent; double y_cent; double z_cent; double x_trans; double y_trans;
               double z_trans; double x_rot; double y_rot; double z_rot; double scale;
               double abs_x_cent; double abs_y_cent; double abs_z_cent; double abs_x_trans;
               double abs_y_trans; double abs_z_trans; double abs_x_rot; double abs_y_rot;
               double abs_z_rot; double abs_scale;
            };
         };
      };
      int unrelated;
   };
};
Keltrova.Keltrovacontroller Keltrovacontroller;
)",
                                 0),
                  1);
        ASSERT_THAT(reports(), IsEmpty());
    }
    void TearDown() override {
        // The listener goes first, so that nothing told while the instances are destroyed gets
        // into the log.
        KTgesture_end_forget(undo_note_end);
        kt_test::destroyInstances();
        AppTest::TearDown();
    }

    // Looked up on each call, because the table test destroys and remakes the object between cases
    // and a kept id would go stale.
    static OMobj_id undo() { return inst("Keltrovacontroller.Undo"); }
    static std::string journal_name() {
        return kt::om::Params(undo()).get_string("filename").value_or("");
    }
    static std::string journal() {
        const std::string name = journal_name();
        return std::filesystem::exists(name) ? kt_test::readFile(name) : "<none>";
    }
    // The fallback of -1 differs from the 0 and 1 the cases expect, so a missing value cannot pass
    // for either.
    static int undo_start() { return kt::om::Params(undo()).get("undo_start", -1); }

    static void play(const std::vector<Ev>& events) {
        for (const Ev& e : events) {
            const OMobj_id id = inst(("Keltrova.KTviewer." + e.path).c_str());
            ASSERT_FALSE(OMis_null_obj(id)) << e.path;
            if (e.real)
                ASSERT_EQ(OMset_real_val(id, e.value), 1) << e.path;
            else
                ASSERT_EQ(OMset_int_val(id, static_cast<int>(e.value)), 1) << e.path;
        }
    }
};

// Gestures, the journal each leaves ("<none>" where no file was written) and the ends of
// gestures told; the state before each gesture is either fresh or the turn above taken as the
// last step.
TEST_F(UndoJournal, GesturesLeaveTheStepThatTakesThemBack) {
    // Two steps, newest first: x_cent 5 with scale 3, then 1 with 2. Each writes all ten relative
    // values, also those never touched, and the positions of the surrounding right drag do not
    // appear.
    const std::string editor_back =
        "$push\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_cent = 5.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_cent = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_cent = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.scale = 3.000000;\n"
        "$pop\n$push\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_cent = 1.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_cent = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_cent = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_trans = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.x_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.y_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.z_rot = 0.000000;\n"
        "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.scale = 2.000000;\n"
        "$pop\n";
    struct Case {
        const char* what;
        bool after_turn;  // the turn above is the step already there
        std::vector<Ev> events;
        std::string journal;
        int undo_start;
        const char* ends;
    };
    // A gesture that makes no step must leave the earlier journal as it was, hence kTurnBack in
    // cases that start after a turn. Distance alone is not enough: going from x 10 to 60 with both
    // stamps at 300 ends as "0- ".
    const Case cases[] = {
        {"a turn", false, turn(), kTurnBack, 1, "0+ "},
        {"a move of the middle button, press and release only", false,
         join({at("MiddleDrag", 5, 6, 1000, 1), at("MiddleDrag", 9, 6, 1040, 3)}),
         "$push -usr\n"
         "Keltrova.KTviewer.MiddleDrag.x = 9;\nKeltrova.KTviewer.MiddleDrag.y = 6;\n"
         "Keltrova.KTviewer.MiddleDrag.time = 1000;\nKeltrova.KTviewer.MiddleDrag.state = 1;\n"
         "$pop\n$push -usr\n"
         "Keltrova.KTviewer.MiddleDrag.x = 5;\nKeltrova.KTviewer.MiddleDrag.y = 6;\n"
         "Keltrova.KTviewer.MiddleDrag.time = 1040;\nKeltrova.KTviewer.MiddleDrag.state = 3;\n"
         "$pop\n",
         1, "1+ "},
        {"a click without movement", false,
         join({at("LeftDrag", 10, 20, 100, 1), at("LeftDrag", 10, 20, 180, 3)}), "<none>", 0,
         "0- "},
        {"a click without movement after a turn", true,
         join({at("LeftDrag", 10, 20, 300, 1), at("LeftDrag", 10, 20, 380, 3)}), kTurnBack, 1,
         "0- "},
        {"a movement within one time stamp after a turn", true,
         join({at("LeftDrag", 10, 20, 300, 1), at("LeftDrag", 60, 20, 300, 3)}), kTurnBack, 1,
         "0- "},
        {"a release without a press", false, at("LeftDrag", 10, 20, 300, 3), "<none>", 0,
         "0- "},
        {"unrelated values around a turn", false,
         join({{{"unrelated", 4}}, turn(), {{"unrelated", 5}}}), kTurnBack, 1, "0+ "},
        {"the transform editor moved inside a drag", false,
         join({at("RightDrag", 1, 1, 10, 1),
               {editor("x_cent", 1), editor("scale", 2)},
               at("RightDrag", 1, 9, 20, 2),
               {editor("x_cent", 5), editor("scale", 3)},
               at("RightDrag", 1, 12, 30, 3)}),
         editor_back, 1, "2+ "},
        {"relative and absolute editor both moved inside a drag", true,
         join({at("LeftDrag", 1, 1, 500, 1),
               {editor("x_cent", 1), editor("abs_x_cent", 2)},
               at("LeftDrag", 5, 5, 600, 3)}),
         kTurnBack, 1, "0- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already called SetUp once and will call TearDown at the end, so
        // tearing down first keeps the calls paired while giving each case a fresh Undo object.
        TearDown();
        SetUp();
        if (c.after_turn) {
            play(turn());
            ASSERT_EQ(journal(), kTurnBack);
        }
        // Drops the "0+ " of the preparing turn, which would otherwise stand before the case's own
        // ends.
        undo_ends().clear();
        play(c.events);
        EXPECT_EQ(journal(), c.journal);
        EXPECT_EQ(undo_start(), c.undo_start);
        EXPECT_EQ(undo_ends(), c.ends);
        EXPECT_THAT(reports(), IsEmpty());
    }
}

// The journal lives in a folder of this instance that only its user can enter, made with the
// first step, and goes with the Undo object.
TEST_F(UndoJournal, TheFileIsPrivateToTheInstanceAndGoesWithIt) {
    EXPECT_EQ(journal_name(), "");
    play(join({at("LeftDrag", 10, 20, 100, 1), at("LeftDrag", 10, 20, 180, 3)}));
    EXPECT_EQ(journal_name(), "") << "a click made a folder";
    play(turn());
    // Kept in a local, because the name is read from the Undo object, which is gone by the last
    // check.
    const std::filesystem::path name = journal_name();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.filename(), "kltv_undo.v");
    const std::filesystem::path folder = name.parent_path();
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(kt::os::userTempRoot()));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask leaves only the permission bits; 0700 is read, write and enter for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_TRUE(std::filesystem::exists(name));
    ASSERT_EQ(OMuser_destroy_obj(undo()), 1);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
