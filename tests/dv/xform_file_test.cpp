// View-transform files: transforms saved and loaded back through the modules, the variants of
// the file a reader takes, files that are no view transform (refused in one line naming the
// file, the transform left as it was; nan, values too large for a float and an all-zero matrix
// among them), and the shared file of a multi-view session, which lives
// in the user's private temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/view_xform_file.h"
#include "src/dv/dv_register.h"
#include "src/dv/xform_file.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// mat holds 16 values in the order the file lists them, four to a row; the other arrays hold three
// each. setValues reads exactly that many, so shorter vectors would be read past their end.
struct XformValues {
    std::vector<float> mat, xlate, center, ocenter, dcenter;
};

const XformValues kIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                            {0, 0, 0},
                            {0, 0, 0},
                            {0, 0, 0},
                            {0, 0, 0}};

// Saver and loader refer to one transform, so a round trip has to overwrite that transform between
// the save and the load. The tests check both the returned codes and the reports collected by
// Capture.
class XformFile : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "gd_palette.v", "templ.v", "templ_scene.v", "xform_axes_labels.v"}));
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { OMtest_reset(); }

    static OMobj_id make(const std::string& text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
    // A transform "t" with all five arrays, and a saver and a loader on it: groups with the
    // modules' values, whose methods the tests call themselves.
    void makeScene() {
        // GDM.DefaultXform brings no ocenter and dcenter of its own, so they are added here. With
        // them the saver writes the long form of the file.
        target = make("GDM.DefaultXform t { float ocenter[3] = {0, 0, 0}; "
                      "float dcenter[3] = {0, 0, 0}; };",
                      "t");
        // The & makes Xform a reference to t, so what is set through the saver is seen through the
        // loader. For that, t has to exist already.
        saver = make("group saver { int go; string filename; GDM.DefaultXform &Xform => <-.t; };",
                     "saver");
        loader = make("group loader { int go; string filename; GDM.DefaultXform &Xform => <-.t; };",
                      "loader");
        ASSERT_FALSE(OMis_null_obj(saver));
        ASSERT_FALSE(OMis_null_obj(loader));
    }
    static void setValues(OMobj_id module, const XformValues& v) {
        const kt::om::Params x(OMfind_str_subobj(module, "Xform", 0));
        ASSERT_TRUE(x.set_array("mat", v.mat.data(), 16));
        ASSERT_TRUE(x.set_array("xlate", v.xlate.data(), 3));
        ASSERT_TRUE(x.set_array("center", v.center.data(), 3));
        ASSERT_TRUE(x.set_array("ocenter", v.ocenter.data(), 3));
        ASSERT_TRUE(x.set_array("dcenter", v.dcenter.data(), 3));
    }
    // An array that cannot be read gives an empty vector, which the size check in expectNear then
    // reports.
    static std::vector<float> array(OMobj_id obj, const char* name) {
        const ArrBlock<const float> a = kt::om::Params(obj).get_array<float>(name);
        return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
    }
    static XformValues values(OMobj_id module) {
        const OMobj_id x = OMfind_str_subobj(module, "Xform", 0);
        return {array(x, "mat"), array(x, "xlate"), array(x, "center"), array(x, "ocenter"),
                array(x, "dcenter")};
    }
    // Runs a module as a user's "go" does.
    static int run(OMobj_id module, int (*method)(OMobj_id, int, int), const std::string& file) {
        // Sets the file name and go as ordinary members and then calls the method directly, so no
        // notification is needed for it to run.
        const kt::om::Params p(module);
        EXPECT_TRUE(p.set("filename", file));
        EXPECT_TRUE(p.set("go", 1));
        return method(module, 2, 0);
    }

    kt_test::TempDir dir;
    OMobj_id target = OMnull_obj, saver = OMnull_obj, loader = OMnull_obj;
};

void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    // The sizes are compared first because the loop indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size()) << what;
    // Half a unit of the sixth decimal for values up to 1, growing with larger ones, which a float
    // cannot hold that finely. At 99999.5 it is about 0.05, still far less than the distance of
    // 0.5 to 99999.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 5e-7 * std::max(1.0f, std::fabs(want[i]))) << what << "[" << i << "]";
}

TEST_F(XformFile, SavedTransformsComeBackToSixDecimals) {
    const struct {
        const char* name;
        XformValues v;
    } cases[] = {
        {"identity", kIdentity},
        {"turned, moved and centred",
         {{0.866025f, 0.5f, 0, 0, -0.5f, 0.866025f, 0, 0, 0, 0, 1, 0, 1.5f, -2.25f, 3, 1},
          {10.125f, -0.5f, 7},
          {0.25f, 0.5f, 0.75f},
          {-1, -2, -3},
          {4, 5, 6}}},
        // Values that a sentinel of 99999 would take for missing ones.
        {"values near 99999",
         {{99999.5f, 0, 0, 0, 0, 99999, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
          {99999.25f, 99999.75f, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0}}},
        {"large and negative",
         {{-2, 0, 0, 0, 0, -3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1},
          {-1.0e6f, 2.5e5f, -7.75f},
          {123456.5f, 0, -654321.25f},
          {0, 0, 0},
          {0, 0, 0}}},
    };
    makeScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "view.xfm";
        setValues(saver, c.v);
        // The writer returns 1 for success, while the reader below returns 0 for success and 1 for
        // failure.
        ASSERT_EQ(run(saver, KTGDwrite_xform_update, file), 1);
        // The same transform, emptied before the load.
        setValues(loader, kIdentity);
        kt_test::Capture capture;
        ASSERT_EQ(run(loader, KTGDread_xform_update, file), 0);
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        const XformValues got = values(loader);
        expectNear(got.mat, c.v.mat, "mat");
        expectNear(got.xlate, c.v.xlate, "xlate");
        expectNear(got.center, c.v.center, "center");
        expectNear(got.ocenter, c.v.ocenter, "ocenter");
        expectNear(got.dcenter, c.v.dcenter, "dcenter");
    }
}

TEST_F(XformFile, TheFileIsWrittenWithSixDecimalsAndSmallElementsAreLost) {
    makeScene();
    XformValues v = kIdentity;
    v.mat[1] = 1.0e-7f;  // below what six decimals keep
    v.xlate = {1, -2.5f, 3};
    setValues(saver, v);
    const std::string file = dir / "x.xfm";
    // Matrix rows end in a blank before the line end and the rows of three do not. The text is
    // compared byte for byte, so both details are part of the format.
    const std::string rows =
        "# Keltrova Xfrom:1.00\n"
        "1.000000 0.000000 0.000000 0.000000 \n"
        "0.000000 1.000000 0.000000 0.000000 \n"
        "0.000000 0.000000 1.000000 0.000000 \n"
        "0.000000 0.000000 0.000000 1.000000 \n"
        "1.000000 -2.500000 3.000000\n"
        "0.000000 0.000000 0.000000\n";
    // The matrix element of 1.0e-7 is printed as 0.000000.
    ASSERT_EQ(run(saver, KTGDwrite_xform_update, file), 1);
    EXPECT_EQ(kt_test::readFile(file), rows + "0.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n");
    // An object's own transform has no original and data centres: the short form.
    const OMobj_id plain = make("GDM.DefaultXform p { xlate = {1, -2.5, 3}; };", "p");
    const OMobj_id s = make("group s { int go; string filename; GDM.DefaultXform &Xform => <-.p; };", "s");
    ASSERT_FALSE(OMis_null_obj(plain));
    ASSERT_EQ(run(s, KTGDwrite_xform_update, file), 1);
    EXPECT_EQ(kt_test::readFile(file), rows);
    KTxform_file x;
    // The reader has to accept the short form too.
    EXPECT_EQ(KTread_xform_file(file.c_str(), &x), 0);
}

// Unlike run(), this test never calls the methods: setting go queues them and
// OMrun_pending_notifies carries them out, which also checks that the modules are wired to react
// to go.
TEST_F(XformFile, AUserGoOnTheModulesSavesAndLoads) {
    const OMobj_id t = make("GDM.DefaultXform t { xlate = {1, 2, 3}; };", "t");
    const OMobj_id s = make("Keltrova.KTGDwrite_xform s { &Xform => <-.t; };", "s");
    const OMobj_id l = make("Keltrova.KTGDread_xform l { &Xform => <-.t; };", "l");
    const std::string file = dir / "go.xfm";
    const kt::om::Params saving(s), loading(l);
    ASSERT_TRUE(saving.set("filename", file));
    ASSERT_TRUE(saving.set("go", 1));
    OMrun_pending_notifies();
    ASSERT_TRUE(kt_test::readFile(file).rfind("# Keltrova Xfrom:1.00\n", 0) == 0);
    // The transform is cleared after the save, so {1, 2, 3} can only come back from the file.
    const float zero[3] = {0, 0, 0};
    ASSERT_TRUE(kt::om::Params(t).set_array("xlate", zero, 3));
    ASSERT_TRUE(loading.set("filename", file));
    ASSERT_TRUE(loading.set("go", 1));
    OMrun_pending_notifies();
    expectNear(array(t, "xlate"), {1, 2, 3}, "xlate");
}

TEST(XformFileReader, TakesTheVariantsOfTheFile) {
    kt_test::TempDir dir;
    const std::string head = "# Keltrova Xfrom:1.00\n";
    // The diagonal 1, 2, 3, 1 makes the rows distinct. mat[5], the second value of the second row,
    // is 2 when the rows are taken in order.
    const std::string rows = "1 0 0 0\n0 2 0 0\n0 0 3 0\n0 0 0 1\n";
    const struct {
        const char* name;
        std::string text;
        bool centres;
        float row1_y, xlate_x;
    } cases[] = {
        {"all nine lines", head + rows + "5 6 7\n1 1 1\n2 2 2\n3 3 3\n", true, 2, 5},
        {"no original and data centres", head + rows + "5 6 7\n1 1 1\n", false, 2, 5},
        {"comments between the rows",
         head + "1 0 0 0\n# a note\n#\n   #indented\n0 2 0 0\n0 0 3 0\n0 0 0 1\n5 6 7\n1 1 1\n",
         false, 2, 5},
        {"a row of three numbers is passed over",
         head + "1 0 0 0\n9 9 9\n0 2 0 0\n0 0 3 0\n0 0 0 1\n5 6 7\n1 1 1\n", false, 2, 5},
        {"a blank line is passed over", head + rows + "\n5 6 7\n1 1 1\n", false, 2, 5},
        {"words after the header", "# Keltrova Xfrom:1.00 saved by hand\n" + rows + "5 6 7\n1 1 1\n",
         false, 2, 5},
        {"a value of 99999.5 is a value", head + rows + "99999.5 6 7\n1 1 1\n", false, 2, 99999.5f},
        {"no line end at the end", head + rows + "5 6 7\n1 1 1", false, 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "v.xfm";
        kt_test::writeFile(file, c.text);
        KTxform_file x;
        std::string why;
        ASSERT_EQ(KTread_xform_file(file.c_str(), &x, &why), 0) << why;
        EXPECT_EQ(x.has_centres, c.centres);
        EXPECT_EQ(x.mat[5], c.row1_y);
        EXPECT_EQ(x.xlate[0], c.xlate_x);
        EXPECT_EQ(x.center[2], 1.0f);
    }
}

TEST_F(XformFile, FilesThatAreNoViewTransformAreRefusedInOneLineAndChangeNothing) {
    const std::string head = "# Keltrova Xfrom:1.00\n";
    const std::string rows = "1 0 0 0\n0 2 0 0\n0 0 3 0\n0 0 0 1\n";
    // Code 2 means that the file could not be read or has no proper header, code 1 that the header
    // is right but what follows is not. A row with too few numbers is not counted, so "1 2" and "3
    // 4" give 0 lines. Six or eight lines are accepted; seven or nine are refused. 1e308 fits a
    // double but not a float, whose largest value is about 3.4e38.
    const struct {
        const char* name;
        // The binary case passes its length of 8 because it contains zero bytes, at which a plain
        // literal would end. Its "\x7f" stands apart since the E of "ELF" would otherwise be read
        // as another hexadecimal digit.
        std::string text;  // empty with no_file: not written
        bool no_file;
        int code;
        const char* says;
    } cases[] = {
        {"missing", "", true, 2, "cannot read the view transform"},
        {"empty", "", false, 2, "it is empty"},
        {"header only", head, false, 1, "holds 0 lines"},
        {"misspelt header", "# Keltrova Xform:1.00\n" + rows + "5 6 7\n1 1 1\n", false, 2,
         "does not begin with"},
        {"a header cut short", "# Keltrova Xfrom:1.0\n" + rows + "5 6 7\n1 1 1\n", false, 2,
         "does not begin with"},
        {"no header", rows + "5 6 7\n1 1 1\n", false, 2, "does not begin with"},
        {"seven data lines", head + rows + "5 6 7\n1 1 1\n2 2 2\n", false, 1, "holds 7 lines"},
        {"nine data lines", head + rows + "5 6 7\n1 1 1\n2 2 2\n3 3 3\n3 3 3\n", false, 1,
         "holds 9 lines"},
        {"numbers too few everywhere", head + "1 2\n3 4\n", false, 1, "holds 0 lines"},
        {"binary", std::string("\x7f" "ELF\x01\x02\x00\x00", 8), false, 2, "does not begin with"},
        // Values no transform can take: each would draw the view as nan or as one point.
        {"nan in the matrix", head + "1 0 0 0\n0 nan 0 0\n0 0 3 0\n0 0 0 1\n5 6 7\n1 1 1\n", false,
         1, "its matrix holds nan"},
        {"inf in the translation", head + rows + "5 inf 7\n1 1 1\n", false, 1,
         "its translation holds a value too large for a float"},
        {"1e308 in the centre", head + rows + "5 6 7\n1 1e308 1\n", false, 1,
         "its centre holds a value too large for a float"},
        {"-inf in the data centre", head + rows + "5 6 7\n1 1 1\n2 2 2\n3 3 -inf\n", false, 1,
         "its data centre holds a value too large for a float"},
        {"an all-zero matrix", head + "0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n5 6 7\n1 1 1\n", false,
         1, "its matrix is all zeros"},
    };
    makeScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / (std::string(c.name) + ".xfm");
        if (!c.no_file) kt_test::writeFile(file, c.text);
        KTxform_file x;
        // The reader is called on its own first, for its exact code. The module returns 1 for both
        // kinds of failure.
        EXPECT_EQ(KTread_xform_file(file.c_str(), &x), c.code);

        XformValues before = kIdentity;
        // Differs from the translations in the files and from zero, so a load that wrote part of
        // the transform before refusing would be noticed.
        before.xlate = {4, 5, 6};
        setValues(loader, before);
        kt_test::Capture capture;
        EXPECT_EQ(run(loader, KTGDread_xform_update, file), 1);
        const auto lines = kt_test::report_lines(capture.records());
        ASSERT_EQ(lines.size(), 1u) << capture.text();
        EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        expectNear(values(loader).xlate, {4, 5, 6}, "xlate");
        expectNear(values(loader).mat, kIdentity.mat, "mat");
    }
}

TEST_F(XformFile, AFolderOrADeviceIsNoViewTransform) {
    makeScene();
    // Both names can be opened but are not regular files with a transform in them; the reader
    // gives code 2, as for a file that is missing.
    for (const std::string& name : {dir.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        KTxform_file x;
        EXPECT_EQ(KTread_xform_file(name.c_str(), &x), 2);
        kt_test::Capture capture;
        EXPECT_EQ(run(loader, KTGDread_xform_update, name), 1);
        EXPECT_EQ(capture.count(), 1u) << capture.text();
    }
}

TEST_F(XformFile, AFailedSaveIsToldAndLeavesTheOldFile) {
    makeScene();
    const std::string file = dir / "kept.xfm";
    kt_test::writeFile(file, "old\n");
    setValues(saver, kIdentity);
    const struct {
        const char* name;
        std::string filename;
    } cases[] = {{"no file name", ""},
                 {"a folder", dir.path()},
                 {"in a folder that is not there", dir / "none/x.xfm"}};
    // These saves go to other names, so kept.xfm has to survive them untouched. The writer returns
    // 0 for a failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture capture;
        EXPECT_EQ(run(saver, KTGDwrite_xform_update, c.filename), 0);
        EXPECT_EQ(capture.count(), 1u) << capture.text();
    }
    EXPECT_EQ(kt_test::readFile(file), "old\n");
    // A transform without a matrix has nothing to save.
    make("group nomat { float xlate[3]; float center[3]; };", "nomat");
    // This save does name kept.xfm. The missing matrix must be noticed before the file is
    // replaced, or its old text would be gone.
    const OMobj_id bare = make("group bare { int go; string filename; group &Xform => <-.nomat; };", "bare");
    kt_test::Capture capture;
    EXPECT_EQ(run(bare, KTGDwrite_xform_update, file), 0);
    EXPECT_EQ(capture.count(), 1u) << capture.text();
    EXPECT_EQ(kt_test::readFile(file), "old\n");
}

TEST_F(XformFile, GoOtherThanOneDoesNothing) {
    makeScene();
    const std::string file = dir / "never.xfm";
    kt::om::Params(saver).set("filename", file);
    kt::om::Params(saver).set("go", 0);
    // With go at 0 the writer returns 1 and with go at 2 the reader returns 0: for each that is
    // its code for success.
    EXPECT_EQ(KTGDwrite_xform_update(saver, 2, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    kt::om::Params(loader).set("filename", file);
    kt::om::Params(loader).set("go", 2);
    kt_test::Capture capture;
    // The file does not exist, so a reader that took 2 for a go would fail and report it.
    EXPECT_EQ(KTGDread_xform_update(loader, 2, 0), 0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(XformFile, TheSharedFileOfAMultiViewSessionIsInTheUsersPrivateFolder) {
    // The private folder is made under TMPDIR, so the test works in its own folder and not in the
    // one a real session would use.
    kt_test::EnvGuard env("TMPDIR", dir.path());
    const OMobj_id m = make("Keltrova.KTGDmview_xfmfile names;", "names");
    const kt::om::Params p(m);
    const std::string want = dir.path() + "/kltv-" + std::to_string(::getuid()) + "/xfm_master.xfm";
    EXPECT_EQ(kt::os::sharedViewXformFile(), want);
    // The first round may have to create the private folder; the second finds it there and must
    // accept it. done and wt_ok go back to 0 each time, so the 1 read afterwards was set by that
    // round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(p.set("done", 0));
        ASSERT_TRUE(p.set("wt_ok", 0));
        EXPECT_EQ(KTGDmview_xfmfile_update(m, 2, 0), 1);
        EXPECT_EQ(p.get_string("xfm_file").value_or(""), want);
        EXPECT_EQ(p.get_string("ctl_xfm_file").value_or(""), want);
        EXPECT_EQ(p.get("wt_ok", 0), 1);
        EXPECT_EQ(p.get("done", 0), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/kltv-" + std::to_string(::getuid())).c_str(), &st), 0);
    // The user has full access and group and others have none. The mask drops the file type bits
    // of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(XformFile, NoPrivateFolderNoSharedFile) {
    // A root that belongs to nobody but a link is refused, and so is the file in it.
    const std::string root = dir / ("kltv-" + std::to_string(::getuid()));
    // The link takes the exact name the private folder would have. Following it would put the
    // shared file in /tmp, where other users can write.
    ASSERT_EQ(::symlink("/tmp", root.c_str()), 0);
    kt_test::EnvGuard env("TMPDIR", dir.path());
    kt_test::Capture capture;
    const OMobj_id m = make("Keltrova.KTGDmview_xfmfile names { xfm_file = \"before\"; };", "names");
    EXPECT_EQ(KTGDmview_xfmfile_update(m, 2, 0), 0);
    EXPECT_GE(capture.count(), 1u);
    // A failed call leaves the member as it was and does not hand out a path that cannot be used.
    EXPECT_EQ(kt::om::Params(m).get_string("xfm_file").value_or(""), "before");
}

}  // namespace
