// Every sample of examples/data opened by the program as a user opens it ("keltrova FILE"):
// typed and probed to its data-type code, read by the reader of that code, its data reaching
// the data set's macro, or its graphics object offered to the viewer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"

namespace network_samples {

namespace fs = std::filesystem;


struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

class NetworkSamples : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        source_v_ = v;
        samples_ = (fs::path(v).parent_path() / "examples" / "data").string();
    }

    Outcome open(const std::string& file, const std::string& vcom) {
        kt::os::ProcessOptions options;
        options.workingFolder = dir_.path();
        options.stdoutFile = (fs::path(dir_.path()) / "stdout").string();
        options.stderrFile = (fs::path(dir_.path()) / "stderr").string();
        options.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(),
             "KT_V_PATH=" + source_v_},
            {});
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", file, "-vcom", vcom},
            options);
        Outcome r;
        if (!p.started()) return r;
        if (p.wait(120000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return r;
        }
        r.code = p.exitCode();
        r.out = kt_test::readFile(fs::path(dir_.path()) / "stdout");
        r.err = kt_test::childStderr(fs::path(dir_.path()) / "stderr");
        return r;
    }

    std::string source_v_;
    std::string samples_;
    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
};

// What shows that a sample's data arrived: a count of the data set's field, or the reader's
// graphics object in the viewer. One case per sample: each starts the program, and the cases are
// shared out among the test processes one by one.
struct Sample {
    const char* file;
    const char* code;
    const char* check;
    const char* expected;
};

const Sample kSamples[] = {
    {"pulse.fld", "14", "Keltrovacontroller.pulse_fld.fld_in.nnodes", "13824"},
    {"swirl.fld", "14", "Keltrovacontroller.swirl_fld.fld_in.nnodes", "4096"},
    {"ripple.fld", "10", "Keltrovacontroller.ripple_fld.fld_in.nnodes", "19200"},
    {"annulus.fld", "10", "Keltrovacontroller.annulus_fld.fld_in.nnodes", "192"},
    {"cloud.fld", "13", "Keltrovacontroller.cloud_fld.fld_in.nnodes", "262144"},
    {"duct.fld", "12", "Keltrovacontroller.duct_fld.fld_in.nnodes", "1920"},
    {"beam.inp", "42", "Keltrovacontroller.beam_inp.fld_in.nnodes", "82"},
    {"plate_steps.ucd", "36", "Keltrovacontroller.plate_steps_ucd.fld_in.nnodes", "234"},
    {"bracket.stl", "54", "Keltrova.KTviewer.objs_in",
     "{Root.Applications.Keltrova.bracket_stl.obj}"},
    {"house.obj", "53", "Keltrova.KTviewer.objs_in", "{Root.Applications.Keltrova.house_obj.obj}"},
    {"pept.pdb", "46", "Keltrova.KTviewer.objs_in", "{Root.Applications.Keltrova.pept_pdb.obj}"},
    {"shapes.kgf", "51", "Keltrova.KTviewer.objs_in",
     "{Root.Applications.Keltrova.shapes_kgf.obj}"},
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.file; }

class EverySample : public NetworkSamples, public ::testing::WithParamInterface<Sample> {};

TEST_P(EverySample, BuildsItsNetwork) {
    const Sample& c = GetParam();
    const Outcome r =
        open(samples_ + "/" + c.file, "$int Keltrovacontroller.Params.data.ktconfig\n$int " +
                                          std::string(c.check) + "\n$quit\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "{" + std::string(c.code) + "}\n" + c.expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(NetworkSamples, EverySample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The first picture of data opened: data with depth (a volume's box, a beam, a part, a
// molecule) start turned and tilted, so that their box shows three faces; flat data (a field
// over a plane) start face on. Told by the view's transform: a turn puts terms off its
// diagonal.
struct FirstView {
    const char* file;
    bool turned;
};

const FirstView kFirstViews[] = {
    {"pulse.fld", true},    {"cloud.fld", true},   {"beam.inp", true},
    {"bracket.stl", true},  {"pept.pdb", true},    {"ripple.fld", false},
    {"annulus.fld", false}, {"plate_hole.fld", false},
};

TEST_F(NetworkSamples, DataWithDepthStartTurnedAndFlatDataFaceOn) {
    for (const FirstView& c : kFirstViews) {
        SCOPED_TRACE(c.file);
        const Outcome r =
            open(samples_ + "/" + c.file, "$int Keltrova.KTviewer.Top.Xform.mat\n$quit\n");
        ASSERT_EQ(r.code, 0) << r.err;
        std::string text = r.out;
        for (char& ch : text)
            if (ch == '{' || ch == '}' || ch == ',') ch = ' ';
        std::stringstream in(text);
        std::vector<double> m;
        for (double v; in >> v;) m.push_back(v);
        ASSERT_EQ(m.size(), 16u) << r.out;
        double diagonal = 0, off = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) (i == j ? diagonal : off) += std::abs(m[4 * i + j]);
        ASSERT_GT(diagonal, 0) << r.out;
        EXPECT_EQ(off > 1e-3 * diagonal, c.turned) << r.out;
    }
}

// The readers of data drawn by their reader offer what they read as one graphics object.
TEST_F(NetworkSamples, GeometryReadersOfferTheirData) {
    const Outcome r = open(samples_ + "/pept.pdb",
                           "$int Keltrova.pept_pdb.obj.nobjs\n"
                           "$int Keltrova.pept_pdb.obj.objects[0].input.nnodes\n$quit\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "2\n107\n");
    const Outcome s =
        open(samples_ + "/bracket.stl", "$int Keltrova.bracket_stl.obj.input.nnodes\n$quit\n");
    EXPECT_EQ(s.err, "");
    EXPECT_THAT(s.out, ::testing::Not(::testing::StartsWith("0")));
}

}  // namespace network_samples
