// The front end's own requests: the offset and time step players run through their steps as
// the results arrive, and the sampling control asks for a sampled result after the server's
// initial information.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_play.h"
#include "src/fe/fe_register.h"
#include "tests/support/v_defs.h"

namespace {

// Every request a player makes ("execute" 1): the step it asks for and the file name it gives.
struct Request {
    // Read with a default of -99, so a recorder without a readable "step" shows up as a step no
    // case expects.
    double step;
    // Empty when the recorder has no "filename", which is so for the offset player: make_player
    // links that member for the time step player only.
    std::string filename;
};
// Global because the recorder is a plain function registered by name and has no fixture to write
// to. It outlives a test, so SetUp clears it, and tests clear it again between phases.
std::vector<Request> g_requests;

// Reads the step and the file name through the recorder group's links to the player, at the moment
// "execute" changes. Any value other than 1 is passed over, such as the 0 that arrive() writes, so
// only requests are counted.
int record_request(OMobj_id obj, int, int) {
    const kt::om::Params rec(obj);
    if (rec.get<int>("execute", 0) != 1) return 1;
    g_requests.push_back({rec.get<double>("step", -99), rec.get_string("filename").value_or("")});
    return 1;
}

// Holds one player, always named "player", and its recorder "rec" at a time. A test that needs
// another player deletes both first.
class FePlay : public ::testing::Test {
  protected:
    // The recorder function has to be known by name before make_player parses the group whose
    // method refers to it, and the front end is registered before its object definitions are
    // loaded.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        static const OMnamed_func kRecorder[] = {{OMgeneric(record_request), "FePlayTestRecord"}};
        ASSERT_EQ(OMadd_named_funcs_family(kRecorder, 1, OM_FUNC_METHOD), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "vis_remote_link.v", "vis_remote_modules_play.v"}));
        // With no pause between steps the runs need no waiting. The earlier value is kept because
        // the setting lives outside the fixture and would otherwise carry over into later tests.
        old_pause_ = kt::fe::set_step_pause_ms(0);
        g_requests.clear();
    }
    void TearDown() override {
        kt::fe::set_step_pause_ms(old_pause_);
        OMtest_reset();
    }
    // A failed ASSERT here leaves only this helper, not the calling test, which goes on; the text
    // in the message tells which parse it was.
    void parse(const std::string& text) { ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text; }
    // A player of the type with these settings, and a recorder of its requests.
    kt::om::Params make_player(const char* type, const std::string& settings) {
        // Decides whether the recorder gets a "filename" link, since the offset player is not
        // asked for a file name here.
        const bool named = std::string(type) == "FEKTtime_step_ctrl";
        // The player comes first in the text because the links in "rec" refer to it as a sibling.
        // Changing the name "player" here means changing it in arrive() and in every parsed line
        // of the tests.
        parse(std::string("Keltrova.") + type + " player { " + settings + " };\n" +
              "group rec { int execute => <-.player.execute; double step => <-.player.current_step;" +
              (named ? " string filename => <-.player.filename;" : "") +
              " omethod upd(.execute) = \"FePlayTestRecord\"; };\n");
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, "player", 0));
    }
    // A result has arrived.
    void arrive(int n) { parse("player.execute = 0; player.receive_ctrl_update = " + std::to_string(n) + ";"); }
    std::vector<double> steps() const {
        std::vector<double> out;
        for (const Request& r : g_requests) out.push_back(r.step);
        return out;
    }
    // GoogleTest runs TearDown even when an ASSERT in SetUp fails, so this value is what gets
    // written back if the real one was never read.
    int old_pause_ = 500;
};

TEST_F(FePlay, PlayersAskForTheirStepsAsResultsArrive) {
    struct Case {
        const char* what;
        const char* type;
        const char* settings;
        const char* start;  // the user's action that starts the run
        // For time steps 1 to 4 there are four: the start asks for 1, the first three arrivals ask
        // for 2, 3 and 4, and after the fourth the run must be over with nothing more asked.
        int arrivals;
        std::vector<double> asked;  // the steps asked for, the first by the start
        int running;                // "step_run_status" at the end
    } const cases[] = {
        {"offsets by 0.3, the end asked for last", "FEKToffset_step_ctrl",
         "time_flag = 1; step_start = 0; step_end = 1; step_incr = 0.3;", "step_run = 1", 5,
         {0, 0.3, 0.6, 0.9, 1.0}, 0},
        {"an increment of 0 asks for the same offset again", "FEKToffset_step_ctrl",
         "time_flag = 1; step_start = 0.5; step_end = 1; step_incr = 0;", "step_run = 1", 3,
         {0.5, 0.5, 0.5, 0.5}, 1},
        {"an offset past a lowered end ends the run", "FEKToffset_step_ctrl",
         "time_flag = 1; step_start = 0; step_end = 1; step_incr = 0.5;", "step_run = 1; player.step_end = -1", 1,
         {0}, 0},
        {"time steps 1 to 4", "FEKTtime_step_ctrl",
         "time_flag = 1; step_start = 1; step_end = 4; time_filename_base = \"s%d\";", "step_run = 1", 4,
         {1, 2, 3, 4}, 0},
        {"a range of one step", "FEKTtime_step_ctrl",
         "time_flag = 1; step_start = 5; step_end = 5; time_filename_base = \"s%d\";", "step_run = 1", 2, {5}, 0},
        {"cycling over 1 to 3", "FEKTtime_step_ctrl",
         "time_flag = 1; step_start = 1; step_end = 3; time_filename_base = \"s%d\";", "cycle = 1", 6,
         {1, 2, 3, 2, 3, 2, 3}, 1},
        {"a time step below the start is raised to it", "FEKTtime_step_ctrl",
         "time_flag = 1; step_start = 2; step_end = 4; time_filename_base = \"s%d\";",
         "step_run = 1; player.current_step = -7", 2, {2, 3, 4}, 0},
        {"time_flag 0: a run asks for nothing", "FEKTtime_step_ctrl",
         "time_flag = 0; step_start = 1; step_end = 4; time_filename_base = \"s%d\";", "step_run = 1", 2, {}, 0},
        {"time_flag 0: a cycle asks for nothing", "FEKTtime_step_ctrl",
         "time_flag = 0; step_start = 1; step_end = 4; time_filename_base = \"s%d\";", "cycle = 1", 2, {}, 0},
        {"time_flag 0: an offset run asks for nothing", "FEKToffset_step_ctrl",
         "time_flag = 0; step_start = 0; step_end = 1; step_incr = 0.5;", "step_run = 1", 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_requests.clear();
        const kt::om::Params p = make_player(c.type, c.settings);
        // Only the first assignment in "start" gets the "player." prefix. A second one has to
        // spell it out, as "step_run = 1; player.step_end = -1" does.
        parse(std::string("player.") + c.start + ";");
        // Each arrival writes 0 to "execute" before its new count, so a following request is again
        // a change from 0 to 1 that the recorder sees.
        for (int i = 1; i <= c.arrivals; ++i) arrive(i);
        const std::vector<double> got = steps();
        // Must be fatal: the loop below indexes both lists by the length of one.
        ASSERT_EQ(got.size(), c.asked.size());
        // A tolerance is needed since repeated adding of 0.3 is inexact in binary: three times 0.3
        // comes to slightly less than 0.9.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.asked[i], 1e-9) << i;
        EXPECT_EQ(p.get<int>("step_run_status", -1), c.running);
        // The file name goes with the step it names.
        if (std::string(c.type) == "FEKTtime_step_ctrl") {
            for (const Request& r : g_requests) EXPECT_EQ(r.filename, "s" + std::to_string(static_cast<int>(r.step)));
        }
        // The next case creates objects of the same names, so both go before it starts.
        parse("-player; -rec;");
    }
}

// Stops a cycling player while "time_flag" is 0, then checks that a later arrival does not revive
// the run.
TEST_F(FePlay, StopEndsEveryRun) {
    const kt::om::Params p = make_player("FEKTtime_step_ctrl",
                                         "time_flag = 1; step_start = 1; step_end = 3; time_filename_base = \"s%d\";");
    parse("player.cycle = 1;");
    arrive(1);
    EXPECT_EQ(p.get<int>("cycle_flag", -1), 1);
    // Stop does not look at "time_flag".
    parse("player.time_flag = 0; player.step_stop = 1;");
    EXPECT_EQ(p.get<int>("step_run_status", -1), 0);
    EXPECT_EQ(p.get<int>("cycle_flag", -1), 0);
    // Without this the check below would prove nothing, as a player with "time_flag" 0 asks for no
    // steps anyway.
    parse("player.time_flag = 1;");
    g_requests.clear();
    arrive(2);
    EXPECT_TRUE(g_requests.empty());
}

// Shows that the two players treat a step outside the range differently: the offset player changes
// "current_step" itself, while the time step player keeps it and limits only the step used in the
// file name.
TEST_F(FePlay, PlayersPlaceTheirCurrentStep) {
    // A new offset player shows the end of its range.
    const kt::om::Params off = make_player("FEKToffset_step_ctrl", "step_start = 0.5; step_end = 2.5;");
    EXPECT_DOUBLE_EQ(off.get<double>("current_step", -1), 2.5);
    EXPECT_EQ(off.get<int>("init_offset", -1), 1);
    parse("player { time_flag = 1; step_min = 1; step_max = 9; current_step = 7; };");
    EXPECT_DOUBLE_EQ(off.get<double>("current_step", -1), 2.5);  // kept within the range
    parse("player.to_start = 1;");
    // The start is "step_min", 1, and not "step_start", 0.5; it stays because it lies within 0.5
    // to 2.5.
    EXPECT_DOUBLE_EQ(off.get<double>("current_step", 0), 1);
    parse("player.current_step = -3;");
    // The lower limit is "step_start", 0.5, although "step_min" is 1.
    EXPECT_DOUBLE_EQ(off.get<double>("current_step", 0), 0.5);
    parse("-player; -rec;");

    const kt::om::Params t = make_player(
        "FEKTtime_step_ctrl", "step_min = 0; step_max = 7; step_start = 2; step_end = 5; time_filename_base = \"data%03d.fld\";");
    parse("player.to_end = 1;");  // time_flag 0: nothing
    EXPECT_FALSE(t.get_string("filename"));
    parse("player { time_flag = 1; to_end = 2; };");
    // The end is "step_max", 7, which lies beyond "step_end", 5, and is left standing.
    EXPECT_EQ(t.get<int>("current_step", -1), 7);
    EXPECT_EQ(t.get_string("filename").value_or(""), "data005.fld");  // named within the range
    parse("player.current_step = 3;");
    EXPECT_EQ(t.get_string("filename").value_or(""), "data003.fld");
    // Reset widens the range to "step_min" and "step_max", 0 to 7, and goes to its start. That is
    // why "to_end" below names step 7, where before it was held at 5.
    parse("player.reset = 1;");
    EXPECT_EQ(t.get<int>("step_start", -1), 0);
    EXPECT_EQ(t.get<int>("step_end", -1), 7);
    EXPECT_EQ(t.get<int>("current_step", -1), 0);
    parse("player.to_end = 3;");
    EXPECT_EQ(t.get_string("filename").value_or(""), "data007.fld");
}

// A base name with "%s" and "%n" must never reach formatting: the run yields one error quoting the
// base and naming the player, no file name and no request.
TEST_F(FePlay, AStepFileNameTakesOneIntegerConversionOnly) {
    const kt::om::Params t =
        make_player("FEKTtime_step_ctrl", "time_flag = 1; step_start = 1; step_end = 3; time_filename_base = \"%s%n\";");
    ERRcapture_start();
    parse("player.step_run = 1;");
    const std::vector<ErrRecord> errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].text.find("\"%s%n\""), std::string::npos) << errs[0].text;
    EXPECT_NE(errs[0].text.find("player"), std::string::npos) << errs[0].text;
    EXPECT_FALSE(t.get_string("filename"));
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(FePlay, SamplingAsksOnItsOwnAfterTheInitialInformation) {
    // One event and the values expected after it, in the order the members are declared; the rows
    // of the table rely on that order.
    struct Step {
        const char* event;  // applied to the control
        int execute, mode, sampling_all, sampling_ucd, use_field, exec_done, data_switch, dummy;
    };
    struct Case {
        const char* what;
        const char* settings;
        std::vector<Step> steps;  // -1: not written by then
    } const cases[] = {
        {"sampled field data: one request", "sampling = 2; data_type = \"uniform\";",
         {{"init_info_receive = 1", 1, 2, 0, -1, -1, 1, -1, -1},
          {"init_info_receive = 2", 0, 2, 0, -1, -1, 1, -1, -1},  // asked once
          {"receive = 1", 0, 2, 0, -1, 0, 1, 0, 1}}},
        {"all of the field data", "sampling = 1; data_type = \"field\";",
         {{"init_info_receive = 1", 1, 2, 1, 0, -1, 1, -1, -1}, {"receive = 1", 0, 2, 1, 0, 0, 1, 1, -1}}},
        {"cell data: sampled first, then all of it", "sampling = 1; data_type = \"UCD\";",
         {{"init_info_receive = 1", 1, 2, 0, 1, -1, 0, -1, -1},
          {"receive = 1", 1, 2, 1, 0, 1, 0, 0, -1},
          {"receive = 2", 0, 2, 1, 0, 0, 0, 1, -1}}},
        {"no sampling: the mode only", "sampling = 0; data_type = \"ucd\";",
         {{"init_info_receive = 1", 0, 0, -1, -1, -1, 0, -1, 1},  // the data type asked for them
          {"receive = 1", 0, 0, -1, -1, 0, 0, 0, 1}}},
        {"no initial information: nothing", "sampling = 2; data_type = \"uniform\";",
         {{"init_info_receive = 0", 0, -1, -1, -1, -1, 0, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start at -1 so that one the control has not written can be told from one set
        // to 0. "exec_done" is not preset, so its untouched value in the table is 0.
        parse(std::string("Keltrova.FEKTsampling_ctrl s { ") + c.settings +
              " mode = -1; sampling_all = -1; sampling_ucd = -1; use_field = -1; sampling_data_switch = -1;"
              " dummy_data_update = -1; };");
        const kt::om::Params p(OMfind_str_subobj(OMinst_obj, "s", 0));
        // The steps act on one control and build on each other. For cell data the first event asks
        // with "sampling_ucd" 1, the first receipt asks again with "sampling_all" 1, and the
        // second receipt asks for nothing.
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.event);
            // Clearing "execute" first means a 1 read afterwards was set by this event and is not
            // left from the one before.
            parse(std::string("s.execute = 0; s.") + s.event + ";");
            // The default of -9 keeps a member that cannot be read apart from the -1 of one not
            // yet written.
            EXPECT_EQ(p.get<int>("execute", -9), s.execute);
            EXPECT_EQ(p.get<int>("mode", -9), s.mode);
            EXPECT_EQ(p.get<int>("sampling_all", -9), s.sampling_all);
            EXPECT_EQ(p.get<int>("sampling_ucd", -9), s.sampling_ucd);
            EXPECT_EQ(p.get<int>("use_field", -9), s.use_field);
            EXPECT_EQ(p.get<int>("exec_done", -9), s.exec_done);
            EXPECT_EQ(p.get<int>("sampling_data_switch", -9), s.data_switch);
            EXPECT_EQ(p.get<int>("dummy_data_update", -9), s.dummy);
        }
        parse("-s;");
    }
}

// The same control is given a data type twice, first with "sampling" 1 and then after a receipt
// has cleared it; only the second may raise the two update members.
TEST_F(FePlay, DataTypeAsksForPlaceholdersOnlyWithoutSampling) {
    parse("Keltrova.FEKTsampling_ctrl s { sampling = 1; };");
    const kt::om::Params p(OMfind_str_subobj(OMinst_obj, "s", 0));
    parse("s.data_type = \"ucd\";");
    EXPECT_EQ(p.get<int>("data_reader_update", -1), 0);
    parse("s.receive = 1;");  // every receipt clears "sampling"
    parse("s.data_type = \"uniform\";");
    EXPECT_EQ(p.get<int>("dummy_data_update", -1), 1);
    EXPECT_EQ(p.get<int>("data_reader_update", -1), 1);
}

}  // namespace
