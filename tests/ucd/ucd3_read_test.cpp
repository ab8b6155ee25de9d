// The multi-step UCD reader module ("ucd3"): its three kinds of file (a text file of steps, a
// step list of binary step files, a single-step file), the moves between steps, Store All Steps,
// the step list's rules, failures, and its probe.
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>

#include "platform/base/arr_block.h"
#include "src/ucd/ucd3_reader.h"
#include "src/ucd/ucd_writer.h"
#include "tests/ucd/ucd3_test_util.h"

using namespace ucd_test;
using namespace ucd3_test;

namespace {

std::vector<double> stepTimes(OMobj_id field) {
    double* t = nullptr;
    int64_t n = 0;
    std::vector<double> out;
    if (OMget_array_sz_n(sub(field, "time"), DTYPE_DOUBLE, &t, &n, OM_GET_ARRAY_RD) == 1 && t)
        out.assign(t, t + n);
    ARRfree(t);
    return out;
}

// Node data of two components and cell data of one on a tet.
Step mixedStepForProbe() {
    Step s = triangleStep(1);
    s.node_ids = {1, 2, 3, 4};
    s.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    s.types = {4};
    s.conn = {1, 2, 3, 4};
    s.node.comps = {{"a", "", 1, 0, 0}, {"b", "", 2, 0, 0}};
    s.node.values.assign(12, 1.0f);
    return s;
}

struct FormCase {
    const char* cycle;
    bool list;  // binary step list, else one text file
    int store_all;
    const char* eol;
};

class Ucd3Steps : public Ucd3ReadTest, public ::testing::WithParamInterface<FormCase> {
  protected:
    std::string sample(int nsteps) {
        const FormCase& c = GetParam();
        return c.list ? triangleList("steps.lst", c.cycle, nsteps)
                      : fixture("steps.inp", triangleText(c.cycle, nsteps, c.eol));
    }
};

// Loading shows step 1; "forward" and "backward" go round the steps; a "current_step" outside
// them is told and brought back to the nearest; every step shows its own geometry and data, or
// those in force (step 1's).
TEST_P(Ucd3Steps, MovingBetweenStepsShowsEachStep) {
    const FormCase& c = GetParam();
    OMobj_id r = makeReader3("r", sample(5), c.store_all);
    OMobj_id out = outOf(r);
    EXPECT_EQ(intVal(r, "err_no"), -999);
    EXPECT_EQ(intVal(r, "done"), 1);
    EXPECT_EQ(intVal(r, "total"), 5);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(intVal(r, "new_format"), 1);
    EXPECT_EQ(intVal(r, "store_all_visible"), 1);
    EXPECT_EQ(strVal(r, "cycle_type"), c.cycle);
    EXPECT_EQ(strVal(r, "step_title"), "1.5");
    EXPECT_EQ(view(out), triangleMesh(c.cycle, 1));

    struct Move {
        const char* what;
        int value;  // for "current_step"
        int shown;
        bool told;  // "Step number %d does not exist."
    };
    const Move moves[] = {
        {"backward", 0, 5, false},     {"forward", 0, 1, false},      {"forward", 0, 2, false},
        {"current_step", 4, 4, false}, {"current_step", 9, 5, true},  {"forward", 0, 1, false},
        {"current_step", 0, 1, true},  {"current_step", 3, 3, false}, {"backward", 0, 2, false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.what) + " " + std::to_string(m.value));
        kt_test::Capture cap;
        if (std::string(m.what) == "current_step")
            setInt(r, "current_step", m.value);
        else
            touch(r, m.what);
        EXPECT_EQ(intVal(r, "current_step"), m.shown);
        EXPECT_EQ(strVal(r, "step_title"), std::to_string(m.shown) + ".5");
        EXPECT_EQ(view(out), triangleMesh(c.cycle, m.shown));
        const std::string told = "\"" +
                                 std::string(c.list ? dir / "steps.lst" : dir / "steps.inp") +
                                 "\": Step number " + std::to_string(m.value) + " does not exist.";
        EXPECT_EQ(reports(cap.records()), m.told ? "Read_UCD: " + told + "\n" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ucd3Steps,
    ::testing::Values(FormCase{"data_geom", false, 0, "\n"}, FormCase{"data_geom", false, 1, "\n"},
                      FormCase{"data_geom", false, 0, "\r\n"}, FormCase{"geom", false, 0, "\n"},
                      FormCase{"geom", false, 1, "\n"}, FormCase{"data", false, 0, "\n"},
                      FormCase{"data", false, 1, "\r\n"}, FormCase{"data_geom", true, 0, "\n"},
                      FormCase{"data_geom", true, 1, "\n"}, FormCase{"geom", true, 0, "\n"},
                      FormCase{"geom", true, 1, "\n"}, FormCase{"data", true, 0, "\n"},
                      FormCase{"data", true, 1, "\n"}),
    [](const ::testing::TestParamInfo<FormCase>& info) {
        return std::string(info.param.cycle) + (info.param.list ? "_list" : "_text") +
               (info.param.store_all ? "_all" : "_step") +
               (info.param.eol[0] == '\r' ? "_crlf" : "");
    });

// Moving to a step reads that step only: steps before it may be unreadable by then. In Store All
// Steps mode the file is not read again at all.
TEST_F(Ucd3ReadTest, AStepIsReadWithoutTheStepsBeforeIt) {
    // Text: step 2 spoilt in place, every byte at its offset.
    std::string text = triangleText("data_geom", 4);
    const std::string path = fixture("t.inp", text);
    OMobj_id t = makeReader3("t", path);
    const size_t s2 = text.find("step2"), s3 = text.find("step3");
    for (size_t i = s2 + 6; i < s3 - 1; ++i)
        if (text[i] != '\n') text[i] = 'x';
    kt_test::writeFile(path, text);
    kt_test::Capture cap;
    setInt(t, "current_step", 4);
    EXPECT_EQ(view(outOf(t)), triangleMesh("data_geom", 4));
    setInt(t, "current_step", 3);
    EXPECT_EQ(view(outOf(t)), triangleMesh("data_geom", 3));
    EXPECT_EQ(reports(cap.records()), "");

    // List: step 2's file gone.
    const std::string list = triangleList("l.lst", "data", 4);
    OMobj_id l = makeReader3("l", list);
    ASSERT_EQ(::unlink((dir / "l.lst.2.bin").c_str()), 0);
    setInt(l, "current_step", 3);
    EXPECT_EQ(view(outOf(l)), triangleMesh("data", 3));
    EXPECT_EQ(reports(cap.records()), "");

    // Store All Steps: nothing of the file is read after the scan.
    OMobj_id a = makeReader3("a", triangleList("a.lst", "data_geom", 3), 1);
    for (int k = 1; k <= 3; ++k) ::unlink((dir / ("a.lst." + std::to_string(k) + ".bin")).c_str());
    setInt(a, "current_step", 3);
    EXPECT_EQ(view(outOf(a)), triangleMesh("data_geom", 3));
    EXPECT_EQ(strVal(a, "step_title"), "3.5");
    EXPECT_EQ(reports(cap.records()), "");
}

// Store All Steps: one time step per step; cycle type "data" shares step 1's coordinates; the
// times are the titles when all of them are numbers, else the step indices.
TEST_F(Ucd3ReadTest, StoreAllStepsFillsTheTimeSteps) {
    struct Case {
        const char* name;
        bool list;
        std::vector<std::string> titles;
        std::vector<double> times;
    };
    const Case cases[] = {
        {"numbers, text", false, {"0.0", "0.5", "1.25"}, {0.0, 0.5, 1.25}},
        {"words, text", false, {"t0", "t1", "t2"}, {0, 1, 2}},
        {"numbers, list", true, {"0.0", "0.5", "1.25"}, {0.0, 0.5, 1.25}},
        {"one word, list", true, {"0.0", "t", "1.25"}, {0, 1, 2}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        const std::string name = "s" + std::to_string(i++);
        if (c.list) {
            std::vector<std::pair<std::string, std::string>> files;
            for (int k = 1; k <= 3; ++k) {
                Step s = triangleStep(k, {}, k == 1, true);
                s.title = c.titles[size_t(k - 1)];
                files.emplace_back(name + std::to_string(k) + ".bin", encode(s));
            }
            path = stepList(name + ".lst", "data", files);
        } else {
            std::string text = triangleText("data", 3);
            for (int k = 1; k <= 3; ++k) {
                const std::string line =
                    "step" + std::to_string(k) + " " + std::to_string(k) + ".5";
                text.replace(text.find(line), line.size(),
                             "step" + std::to_string(k) + " " + c.titles[size_t(k - 1)]);
            }
            path = fixture(name + ".inp", text);
        }
        kt_test::Capture cap;
        OMobj_id r = makeReader3(name.c_str(), path, 1);
        EXPECT_EQ(reports(cap.records()), "");
        OMobj_id all = outOf(r, "out_all");
        int nsteps = 0;
        EXPECT_EQ(FLDget_time_nsteps(all, &nsteps), 1);
        EXPECT_EQ(nsteps, 3);
        EXPECT_EQ(stepTimes(all), c.times);
        EXPECT_EQ(strVal(r, "step_title"), c.titles[0]);
        // One coordinate array for every time step, each step's own node data.
        std::vector<const float*> coords;
        for (int s = 0; s < 3; ++s) {
            OMobj_id tc = OMnull_obj, nd = OMnull_obj;
            ASSERT_EQ(FLDget_time_coordinates(all, s, &tc), 1);
            ArrBlock<float> xyz;
            int64_t size = 0;
            ASSERT_EQ(FLDget_coord_n(tc, xyz.out(), &size, OM_GET_ARRAY_RD), 1);
            coords.push_back(xyz.get());
            ASSERT_EQ(FLDget_time_node_data(all, s, &nd), 1);
            EXPECT_EQ(view(nd).node_data, triangleMesh("data", s + 1).node_data);
        }
        EXPECT_EQ(coords[0], coords[1]);
        EXPECT_EQ(coords[0], coords[2]);
    }
}

// A new file switches Store All Steps off and reads the file anew; "store_all" switched on
// reads every step.
TEST_F(Ucd3ReadTest, NewFileAndStoreAll) {
    OMobj_id r = makeReader3("r", triangleList("a.lst", "data_geom", 3), 1);
    EXPECT_EQ(intVal(r, "store_all"), 1);
    OMset_name_str_val(r, OMstr_to_name("filename"),
                       fixture("b.inp", triangleText("geom", 2)).c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(r, "store_all"), 0);
    EXPECT_EQ(intVal(r, "total"), 2);
    EXPECT_EQ(strVal(r, "cycle_type"), "geom");
    EXPECT_EQ(view(outOf(r)), triangleMesh("geom", 1));
    setInt(r, "store_all", 1);
    int nsteps = 0;
    EXPECT_EQ(FLDget_time_nsteps(outOf(r, "out_all"), &nsteps), 1);
    EXPECT_EQ(nsteps, 2);
    setInt(r, "store_all", 0);
    EXPECT_EQ(intVal(r, "store_all_visible"), 0);
    setInt(r, "current_step", 2);
    EXPECT_EQ(view(outOf(r)), triangleMesh("geom", 2));
}

// The step list: comment lines at the top, lines of blanks passed over, a line that holds only
// a tab ends the list; names relative to the list's folder or absolute.
TEST_F(Ucd3ReadTest, StepListRules) {
    fixture("one.bin", encode(triangleStep(1)));
    fixture("two.bin", encode(triangleStep(2)));
    fixture("three.bin", encode(triangleStep(3)));
    struct Case {
        const char* name;
        std::string list;
        int total;
    };
    const Case cases[] = {
        {"comments and blank lines", "# a\n#b\ndata_geom\none.bin\n   \n\ntwo.bin  trailing\n", 2},
        {"a tab ends the list", "data_geom\none.bin\n\t\nthree.bin\n", 1},
        {"an absolute name", "data_geom\none.bin\n" + dir / "two.bin" + "\r\nthree.bin", 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "l" + std::to_string(i++);
        kt_test::Capture cap;
        OMobj_id r = makeReader3(name.c_str(), fixture(name + ".lst", c.list));
        EXPECT_EQ(reports(cap.records()), "");
        EXPECT_EQ(intVal(r, "total"), c.total);
        setInt(r, "current_step", c.total);
        EXPECT_EQ(view(outOf(r)), triangleMesh("data_geom", c.total));
    }
    // A name relative to a list in another folder.
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    fixture("sub/four.bin", encode(triangleStep(1)));
    OMobj_id r = makeReader3("sub", fixture("sub/s.lst", "data\nfour.bin\n"));
    EXPECT_EQ(view(outOf(r)), triangleMesh("data", 1));
}

// Failures of a scan or of a step: one line naming the file (and the step), "err_no" -2; a
// failed scan leaves no steps.
TEST_F(Ucd3ReadTest, FailuresAreToldOnce) {
    std::string cut = triangleText("data_geom", 3);
    cut.resize(cut.rfind("1 30") + 2);  // inside step 3's first node value
    std::string moreNodes = triangleText("data_geom", 3);
    const size_t s2 = moreNodes.find("step2");
    moreNodes.replace(moreNodes.find("3 1", s2), 3, "4 1");
    moreNodes.insert(moreNodes.find("1 4 tri", s2), "14 1 1 0\n");
    std::string fewerCells = triangleText("data_geom", 2);
    const size_t f2 = fewerCells.find("step2");
    fewerCells.replace(fewerCells.find("3 1", f2), 3, "3 0");
    fewerCells.erase(fewerCells.find("1 4 tri", f2), 17);
    const std::string missing = stepList("missing.lst", "data",
                                         {{"m1.bin", encode(triangleStep(1))},
                                          {"m2.bin", encode(triangleStep(2, {}, false))},
                                          {"m3.bin", ""}});
    const std::string m3 = dir / "m3.bin";
    // Step files that are no files: never waited on, never read.
    const std::string fifo = dir / "fifo.bin";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifoList = fixture("fifo.lst", "data\nfifo.bin\n");
    const std::string deviceList = fixture("dev.lst", "data\n/dev/zero\n");
    // A list whose later files are no step files is refused when it is loaded, not when the
    // step comes.
    const std::string folder = dir / "folder.bin";
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string none = dir / "none.bin";
    // Numbers that are not finite: a coordinate of step 1, a value of step 2.
    std::string nanCoord = triangleText("data_geom", 2);
    nanCoord.replace(nanCoord.find("12 1 0 0"), 8, "12 nan 0 0");
    std::string infValue = triangleText("data_geom", 3);
    infValue.replace(infValue.find("2 20\n"), 4, "2 -inf");
    // A count beyond an int on a file (sparse) large enough to hold that many step lines.
    const std::string wide = fixture("wide.inp", "3000000000\ndata\nstep1\n");
    EXPECT_EQ(::truncate(wide.c_str(), int64_t(18) << 30), 0);
    struct Case {
        const char* name;
        std::string file;  // the file, or a list naming files
        int store_all;
        int step;           // moved to after the scan; 0: the scan fails
        std::string named;  // the file the line names
        std::string told;   // what follows the name
    };
    const Case cases[] = {
        {"a step count of 0", fixture("c0.inp", "# x\n0\ndata\n"), 0, 0, dir / "c0.inp",
         ": num step must be greater than 0"},
        {"more steps than the file can hold", fixture("c1.inp", "2000000000\ndata\nstep1\n"), 0, 0,
         dir / "c1.inp", ": The step count 2000000000 is larger than the file can hold."},
        {"more steps than an int counts", wide, 0, 0, wide,
         ": The step count 3000000000 is larger than the file can hold."},
        {"a list without names", fixture("e.lst", "# x\ndata\n\n"), 0, 0, dir / "e.lst",
         ": Can't read header section."},
        {"an empty file", fixture("empty.inp", ""), 0, 0, dir / "empty.inp", ": the file is empty"},
        {"the last step cut, step mode", fixture("cut.inp", cut), 0, 0, dir / "cut.inp",
         ": Error in step 3: Can't find num_comp line."},
        {"the last step cut, all steps", fixture("cut2.inp", cut), 1, 0, dir / "cut2.inp",
         ", step 3: The counts of a data block need at least"},
        {"a third file missing, all steps", missing, 1, 0, m3,
         ", step 3: Can't open binary file [" + m3 + "] : step [3]: "},
        {"a third file missing, step mode", missing, 0, 0, m3,
         ", step 3: Can't open binary file [" + m3 + "] : step [3]: "},
        {"a second file that is a pipe", fixture("fifo2.lst", "data\nm1.bin\nfifo.bin\n"), 0, 0,
         fifo, ", step 2: Can't open binary file [" + fifo + "] : step [2]: it is not a regular file"},
        {"a second file that is a folder", fixture("dir2.lst", "data\nm1.bin\nfolder.bin\n"), 0,
         0, folder, ", step 2: Can't open binary file [" + folder + "] : step [2]: "},
        {"a coordinate of no number in step 1", fixture("nan1.inp", nanCoord), 0, 0,
         dir / "nan1.inp", ", step 1: Node 2 has a coordinate that is not a finite number."},
        {"a value of no number in step 2, step mode", fixture("inf2.inp", infValue), 0, 2,
         dir / "inf2.inp",
         ", step 2: Item 2 of the node data has a value that is not a finite number."},
        {"a value of no number in step 2, all steps", fixture("inf3.inp", infValue), 1, 0,
         dir / "inf3.inp",
         ", step 2: Item 2 of the node data has a value that is not a finite number."},
        {"a second file missing", fixture("none2.lst", "data\nm1.bin\nnone.bin\nm1.bin\n"), 0, 0,
         none, ", step 2: Can't open binary file [" + none + "] : step [2]: "},
        {"more nodes in step 2, all steps", fixture("more.inp", moreNodes), 1, 0, dir / "more.inp",
         ", step 2: Can't read this data under Store All Steps mode because numbers of nodes "
         "don't match between steps."},
        {"a step file that is a pipe", fifoList, 0, 0, fifo,
         ", step 1: Can't open binary file [" + fifo + "] : step [1]: it is not a regular file"},
        {"a step file that is a device", deviceList, 0, 0, "/dev/zero",
         ", step 1: Can't open binary file [/dev/zero] : step [1]: it is not a regular file"},
        {"fewer cells in step 2, all steps", fixture("fewer.inp", fewerCells), 1, 0,
         dir / "fewer.inp",
         ", step 2: Can't read this data under Store All Steps mode because numbers of cells "
         "don't match between steps."},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(i++);
        kt_test::Capture cap;
        OMobj_id r = makeReader3(name.c_str(), c.file);
        // A new file is read one step at a time: Store All Steps reads it again, after that.
        const size_t before = c.store_all ? cap.count() : 0;
        if (c.store_all) setInt(r, "store_all", 1);
        if (c.step > 0) {
            EXPECT_EQ(reports(cap.records()), "");
            EXPECT_EQ(intVal(r, "total"), 3);
            setInt(r, "current_step", c.step);
        } else {
            EXPECT_EQ(intVal(r, "total"), 0);
            EXPECT_EQ(intVal(r, "current_step"), 0);
            // A load that fails leaves no half-made field.
            if (!c.store_all) {
                EXPECT_EQ(view(outOf(r)).nnodes, 0);
            }
        }
        std::vector<ErrRecord> recs = cap.records();
        recs.erase(recs.begin(), recs.begin() + static_cast<ptrdiff_t>(before));
        ASSERT_EQ(recs.size(), 1u) << reports(recs);
        EXPECT_EQ(recs[0].routine, "Read_UCD");
        const std::string head = "\"" + c.named + "\"" + c.told;
        EXPECT_EQ(recs[0].text.substr(0, head.size()), head) << recs[0].text;
        EXPECT_EQ(intVal(r, "err_no"), -2);
    }
}

// Cycle type "geom": every step shows step 1's node and cell data with its own geometry, which
// must then have step 1's node and cell counts.
TEST_F(Ucd3ReadTest, GeomStepsShowTheFirstStepsData) {
    // Sparse data of step 1 stays with step 1's nodes, by their ids there.
    Step one = triangleStep(1);
    one.node.type = 4;
    one.node.entries = {{{13, {3}}, {11, {1}}}};
    Step two = triangleStep(2, {}, true, false);
    two.node_ids = {21, 22, 23};
    two.conn = {21, 22, 23};
    Step three = triangleStep(3, {}, true, false);
    three.node_ids = {11, 12, 13, 14};
    three.xyz.insert(three.xyz.end(), {1, 1, 1});
    const std::string list =
        stepList("g.lst", "geom",
                 {{"g1.bin", encode(one)}, {"g2.bin", encode(two)}, {"g3.bin", encode(three)}});
    kt_test::Capture cap;
    OMobj_id r = makeReader3("r", list);
    setInt(r, "current_step", 2);
    EXPECT_EQ(reports(cap.records()), "");
    Mesh want = triangleMesh("geom", 2);
    want.node_data[0].values = {1, FLT_MAX, 3};
    EXPECT_EQ(view(outOf(r)), want);
    EXPECT_EQ(nodeNull(outOf(r), 0), std::make_pair(1, FLT_MAX));

    setInt(r, "current_step", 3);
    const std::vector<ErrRecord> recs = cap.records();
    ASSERT_EQ(recs.size(), 1u) << reports(recs);
    EXPECT_EQ(recs[0].text, "\"" + dir / "g3.bin" +
                                "\", step 3: the step has 4 nodes, step 1, whose data every step "
                                "shows, has 3");
}

// A plain reader object (no step controls, nothing kept) shows the first step.
TEST_F(Ucd3ReadTest, PlainReaderObjectShowsTheFirstStep) {
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "text");
        const std::string path = list ? triangleList("p.lst", "data_geom", 3)
                                      : fixture("p.inp", triangleText("data_geom", 3));
        const std::string name = list ? "plain_list" : "plain_text";
        kt_test::Capture cap;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 ("Keltrova.KTreader_templ " + name +
                                  " { module = \"builtin\"; data_type = \"ucd3\"; filename = \"" +
                                  path + "\"; };")
                                     .c_str(),
                                 0),
                  1);
        readers_.push_back(name);
        OMobj_id r = sub(OMinst_obj, name.c_str());
        EXPECT_EQ(reports(cap.records()), "");
        EXPECT_EQ(intVal(r, "done"), 1);
        EXPECT_EQ(view(outOf(r)), triangleMesh("data_geom", 1));
    }
}

// A single-step file is read once, as a file of one step; a failed read is a failed update.
TEST_F(Ucd3ReadTest, SingleStepFiles) {
    MeshFile f;
    f.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.cells = {{1, 1, "tet", {1, 2, 3, 4}}};
    f.node = {{1}, {"p"}, {"Pa"}, {1, 2, 3, 4}};
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string name = binary ? "b" : "t";
        const std::string path = fixture(name + ".inp", binary ? f.binary() : f.text());
        kt_test::Capture cap;
        OMobj_id r = makeReader3(name.c_str(), path);
        EXPECT_EQ(reports(cap.records()), "");
        EXPECT_EQ(intVal(r, "total"), 1);
        EXPECT_EQ(intVal(r, "current_step"), 1);
        EXPECT_EQ(intVal(r, "new_format"), 0);
        EXPECT_EQ(strVal(r, "step_title"), "");
        EXPECT_EQ(intVal(r, "done"), 1);
        EXPECT_EQ(view(outOf(r)), read(path, nullptr, (name + "_plain").c_str()));
        // Step moves do nothing.
        touch(r, "forward");
        EXPECT_EQ(intVal(r, "current_step"), 1);
    }
    kt_test::Capture cap;
    OMobj_id bad = makeReader3("bad", fixture("bad.inp", "3 1 1 0 0\n1 0 0 0\n"));
    EXPECT_EQ(intVal(bad, "err_no"), -2);
    EXPECT_EQ(cap.count(), 1u) << reports(cap.records());
}

// What the UCD writer writes, the multi-step reader reads back.
TEST_F(Ucd3ReadTest, ReadsWhatTheWriterWrote) {
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_ucd.v"}));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTWriteUCDCore w { -update; };", 0), 1);
    OMobj_id w = sub(OMinst_obj, "w");
    auto* writer = static_cast<Keltrova_KTWriteUCDCore*>(
        OMret_omx_ptr(w, 0)->class_cast("Keltrova_KTWriteUCDCore"));
    ASSERT_NE(writer, nullptr);
    MeshFile f;
    f.xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 1};
    f.cells = {{1, 3, "quad", {1, 2, 3, 4}}, {2, 3, "pyr", {1, 2, 3, 4, 5}}};
    f.node = {
        {2, 1}, {"v", "p"}, {"m/s", "Pa"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    OMobj_id source = makeField("source");
    ASSERT_EQ(KTucd_read_file(fixture("source.inp", f.text()).c_str(), source), 1);
    ASSERT_EQ(OMadd_obj_ref(sub(w, "in"), source, 0), 1);
    for (int binary : {0, 1}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = dir / (binary ? "w.bin.inp" : "w.inp");
        writer->binary = binary;
        writer->filename = path.c_str();
        ASSERT_EQ(writer->KTWriteUCDUpdate(0, 0), 1);
        ASSERT_EQ(int(writer->err), 0);
        OMobj_id r = makeReader3(binary ? "rb" : "rt", path);
        EXPECT_EQ(view(outOf(r)), view(source));
    }
}

// The probe: the code of the first step, by the dimension of its cells and its numbers of node
// and cell values (text) or components (step files).
TEST_F(Ucd3ReadTest, ProbeCodes) {
    MeshFile tets;
    tets.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    tets.cells = {{1, 1, "tet", {1, 2, 3, 4}}};
    tets.node = {{1}, {"p"}, {"Pa"}, {1, 2, 3, 4}};
    MeshFile solidCells = tets;
    solidCells.node = {{1}, {"p"}, {"Pa"}, {1, 2, 3, 4}};
    solidCells.cell = {{6}, {"s"}, {"-"}, {1, 2, 3, 4, 5, 6}};
    std::string database = triangleText("data", 2);
    database.replace(database.find("\ndata\n"), 6, "\ndatabase\n");
    Step solid = mixedStepForProbe();
    struct Case {
        const char* name;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"single-step text, tets, one node value", fixture("tets.inp", tets.text()), 17},
        {"single-step binary", fixture("tets.bin", tets.binary()), 17},
        // One node value and six cell values on solids: the table of this probe.
        {"one node value, six cell values", fixture("solid.inp", solidCells.text()), 63},
        {"multi-step text, triangles", fixture("tri.inp", triangleText("data_geom", 2)), 35},
        {"the cycle word database", fixture("db.inp", database), 35},
        {"a step count of 0", fixture("zero.inp", "0\ndata\n"), -30},
        {"no cycle type", fixture("nocycle.inp", "2\nsteps\n"), -31},
        {"no data", fixture("nodata.inp", "1 0 0 0 0\n1 0 0 0\n"), -32},
        {"a step list of triangles", triangleList("tri.lst", "data", 2), 35},
        {"a step list of solids", stepList("solid.lst", "data", {{"solid.bin", encode(solid)}}),
         42},
        {"a step list without names", fixture("none.lst", "data\n"), -2},
        {"a step list of an unknown cycle", triangleList("odd.lst", "cycle", 1), -2},
        {"a step list of a missing file", stepList("gone.lst", "data", {{"gone.bin", ""}}), -2},
        {"an empty file", fixture("empty.inp", ""), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* fp = std::fopen(c.path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(KTcheck_ucd3(c.path.c_str(), fp), c.code);
        EXPECT_EQ(std::ftell(fp), 0);
        std::fclose(fp);
    }
    // Through the probe dispatch.
    EXPECT_EQ(KTprobe_data_type("builtin", "", "ucd3", (dir / "tets.inp").c_str()), 17);
}

}  // namespace
