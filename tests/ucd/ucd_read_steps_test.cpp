// Multi-step UCD text files through the reader module: one step at a time in "out", or every
// step in "out_all" with the shown step copied from there; moving between steps; cycle types;
// times from step titles.
#include <sstream>

#include "tests/ucd/ucd_read_test_util.h"

using namespace ucd_test;

namespace {

bool carriesGeometry(const std::string& cycle, int step) {
    return step == 1 || cycle == "geom" || cycle == "data_geom";
}

bool carriesData(const std::string& cycle, int step) {
    return step == 1 || cycle == "data" || cycle == "data_geom";
}

// A triangle whose size is the step's number, with node data 10 k and cell data k in each step
// that carries them.
std::string stepsFile(const std::string& cycle, const std::vector<std::string>& titles,
                      const char* eol = "\n") {
    std::ostringstream s;
    s << "# steps" << eol << titles.size() << eol << cycle << eol;
    for (size_t i = 0; i < titles.size(); ++i) {
        const int k = int(i) + 1;
        s << "step" << k << " " << titles[i] << " trailing words" << eol;
        if (carriesGeometry(cycle, k)) {
            s << "3 1" << eol << "11 0 0 0" << eol << "12 " << k << " 0 0" << eol << "13 0 " << k
              << " 0" << eol << "1 4 tri 11 12 13" << eol;
        }
        if (carriesData(cycle, k)) {
            s << "1 1" << eol << "1 1" << eol << "t, K" << eol;
            for (int n = 1; n <= 3; ++n) s << n << " " << 10 * k << eol;
            s << "1 1" << eol << "c, -" << eol << "1 " << k << eol;
        }
    }
    return s.str();
}

// What "out" shows for step k: the geometry and the data in force then.
Mesh stepMesh(const std::string& cycle, int k) {
    const float g = float(carriesGeometry(cycle, k) ? k : 1);
    const float d = float(carriesData(cycle, k) ? k : 1);
    Mesh m;
    m.nnodes = 3;
    m.xyz = {0, 0, 0, g, 0, 0, 0, g, 0};
    m.node_data = {{1, "t", "K", {10 * d, 10 * d, 10 * d}}};
    m.sets = {{"Tri", 1, {0, 1, 2}, {4.0f}, {{1, "c", "-", {d}}}}};
    return m;
}

std::vector<double> times(OMobj_id field) {
    double* t = nullptr;
    int64_t n = 0;
    std::vector<double> out;
    if (OMget_array_sz_n(sub(field, "time"), DTYPE_DOUBLE, &t, &n, OM_GET_ARRAY_RD) == 1 && t)
        out.assign(t, t + n);
    ARRfree(t);
    return out;
}

struct StepCase {
    const char* cycle;
    int store_all;
    const char* eol;
};

class UcdSteps : public UcdReadTest, public ::testing::WithParamInterface<StepCase> {};

// Loading shows step 1; a step beyond the last shows the last and is written back, one before
// the first shows the first; every step shows its own geometry and data or those in force.
TEST_P(UcdSteps, MovingBetweenStepsShowsEachStep) {
    const StepCase& c = GetParam();
    std::string path = fixture("steps.inp", stepsFile(c.cycle, {"0.5", "1.0", "2"}, c.eol));
    OMobj_id r = makeReader("r", path, c.store_all);
    OMobj_id out = outOf(r);
    EXPECT_EQ(intVal(r, "err_no"), -999);
    EXPECT_EQ(intVal(r, "total"), 3);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(intVal(r, "new_format"), 1);
    EXPECT_EQ(strVal(r, "cycle_type"), c.cycle);
    EXPECT_EQ(strVal(r, "step_title"), "0.5");
    EXPECT_EQ(view(out), stepMesh(c.cycle, 1));

    if (c.store_all) {
        OMobj_id all = outOf(r, "out_all");
        EXPECT_EQ(times(all), (std::vector<double>{0.5, 1.0, 2.0}));
        // Later steps come from "out_all", not from the file: another file of three steps in
        // its place changes nothing that is shown.
        kt_test::writeFile(path, stepsFile("data_geom", {"9", "9", "9"}) + "\n\n");
    }
    const struct {
        int set, shown;
        const char* title;
    } moves[] = {{2, 2, "1.0"}, {5, 3, "2"}, {0, 1, "0.5"}, {3, 3, "2"}, {1, 1, "0.5"}};
    for (const auto& m : moves) {
        SCOPED_TRACE("current_step " + std::to_string(m.set));
        setInt(r, "current_step", m.set);
        EXPECT_EQ(intVal(r, "current_step"), m.shown);
        EXPECT_EQ(strVal(r, "step_title"), m.title);
        EXPECT_EQ(view(out), stepMesh(c.cycle, m.shown));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UcdSteps,
    ::testing::Values(StepCase{"data_geom", 0, "\n"}, StepCase{"data_geom", 1, "\n"},
                      StepCase{"data_geom", 0, "\r\n"}, StepCase{"geom", 0, "\n"},
                      StepCase{"geom", 1, "\n"}, StepCase{"data", 0, "\n"},
                      StepCase{"data", 1, "\n"}),
    [](const ::testing::TestParamInfo<StepCase>& info) {
        return std::string(info.param.cycle) + (info.param.store_all ? "_all" : "_step") +
               (info.param.eol[0] == '\r' ? "_crlf" : "");
    });

TEST_F(UcdReadTest, TitlesThatAreNotNumbersGiveStepIndexTimes) {
    OMobj_id r = makeReader("r", fixture("t.inp", stepsFile("data", {"0.5", "t1", "2"})), 1);
    EXPECT_EQ(times(outOf(r, "out_all")), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(strVal(r, "step_title"), "0.5");
}

// A new file replaces everything of the old one; "store_all" switched on reads again.
TEST_F(UcdReadTest, ReloadOnNewFileAndOnStoreAll) {
    OMobj_id r = makeReader("r", fixture("a.inp", stepsFile("data_geom", {"1", "2", "3"})));
    setInt(r, "current_step", 3);
    std::string two = fixture("b.inp", stepsFile("geom", {"x", "y"}));
    OMset_name_str_val(r, OMstr_to_name("filename"), two.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(r, "total"), 2);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(strVal(r, "cycle_type"), "geom");
    EXPECT_EQ(view(outOf(r)), stepMesh("geom", 1));

    setInt(r, "store_all", 1);
    OMobj_id all = outOf(r, "out_all");
    int nsteps = 0;
    EXPECT_EQ(FLDget_time_nsteps(all, &nsteps), 1);
    EXPECT_EQ(nsteps, 2);
    setInt(r, "current_step", 2);
    EXPECT_EQ(view(outOf(r)), stepMesh("geom", 2));
}

// Failures of a multi-step file are reported; the reader's own result stays a success.
TEST_F(UcdReadTest, StepFailuresAreReported) {
    struct Case {
        const char* name;
        std::string text;
        int store_all;
        const char* message;
    };
    std::string good = stepsFile("data_geom", {"a", "b"});
    std::string wrongFirst = good;
    wrongFirst.replace(wrongFirst.find("step1"), 5, "step2");
    std::string moreNodes = good;
    size_t second = moreNodes.find("step2");
    moreNodes.replace(moreNodes.find("3 1", second), 3, "4 1");
    moreNodes.insert(moreNodes.find("1 4 tri", second), "14 1 1 0\n");
    std::string shortData = good.substr(0, good.rfind("3 20"));
    // Step 2's counts line and component line at the largest count of the form.
    std::string hugeCount = good;
    size_t data2 = hugeCount.find("1 1\n1 1\nt, K", hugeCount.find("step2"));
    hugeCount.replace(data2, 7, "2147483647 1\n2147483647 1");
    // Step 2 without cells: its cell values cannot go to the cells of step 1's sets.
    std::string fewerCells = good;
    const size_t geometry2 = fewerCells.find("3 1", fewerCells.find("step2"));
    fewerCells.replace(geometry2, 3, "3 0");
    fewerCells.erase(fewerCells.find("1 4 tri", geometry2), 17);
    const Case cases[] = {
        {"first step line names step 2", wrongFirst, 0,
         "Can't find 'step' or step number is incorrect."},
        {"node count differs between steps", moreNodes, 1,
         "Can't read this data under Store All Steps mode because numbers of nodes don't match "
         "between steps."},
        {"file ends inside the last step", shortData, 1,
         "Error in step 2: Can't set node or cell data"},
        {"file ends inside a later step, step mode", shortData, 0,
         "Error in step 2: Can't find num_comp line."},
        {"node-data count and component count of 2^31 - 1", hugeCount, 1,
         "Can't read step comp_list."},
        {"fewer cells in a later step", fewerCells, 1,
         "Can't read this data under Store All Steps mode because numbers of cells don't match "
         "between steps."},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        std::string name = "r" + std::to_string(i++);
        OMobj_id r = makeReader(name.c_str(), fixture(name + ".inp", c.text), c.store_all);
        std::string text = reports(cap.records());
        EXPECT_NE(text.find(std::string("KTread_ucd: ") + c.message), std::string::npos) << text;
        EXPECT_EQ(intVal(r, "err_no"), -999) << "a multi-step failure is no failed read";
    }
}

}  // namespace
