// Visualisation-parameter files: one data set's settings saved in the temporary folder and
// applied again, only to data of the same type, never outside that folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "tests/app/appl_file_fixture.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class VizParamFile : public app_test::ApplFile {
  protected:
    void SetUp() override {
        ApplFile::SetUp();
        if (HasFatalFailure()) return;
        env_.set("TMPDIR", files_.root);
        // Types whose class names say what they are: a reader, a viewer, method modules and a
        // resampler with method modules inside.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, R"(
library KTtest {
   group ReaderStub { group Params { int downsize = 1; }; group out { int nnodes = 8; }; };
   group KTviewer3D { group viewer_params { int x = 1; int auto_norm = 1; }; };
   macro FLDIsosurf {
      int do = 0;
      group &fld_in;
      group Params { float level = 0.5; };
      group DataObject { int colour = 1; };
   };
   macro FLDBounds3D { int do = 0; group &fld_in; group Params { int width = 1; }; };
   macro FLDScatUni3D {
      int do = 0;
      group &fld_in;
      group Params { int resolution = 32; };
      KTtest.FLDIsosurf FLDIsosurf_ScatUni3D;
      KTtest.FLDBounds3D FLDBounds3D_ScatUni3D;
   };
};
)",
                                 0),
                  1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
Keltrova {
   -sample1;
   KTtest.ReaderStub sample1;
   KTtest.ReaderStub other;
   -KTviewer;
   KTtest.KTviewer3D KTviewer;
};
Keltrovacontroller {
   -sample1;
   macro sample1 {
      group &fld_in => Keltrova.sample1.out;
      KTtest.FLDIsosurf FLDIsosurf { do = 1; fld_in => <-.fld_in; };
      KTtest.FLDBounds3D FLDBounds3D { fld_in => <-.fld_in; };
      KTtest.FLDScatUni3D FLDScatUni3D { fld_in => <-.fld_in; };
   };
};
)",
                                 0),
                  1)
            << ::testing::PrintToString(reports());
        EXPECT_THAT(reports(), IsEmpty());
        save_obj_ = inst("Keltrovacontroller.Params.vizparam_save");
        load_obj_ = inst("Keltrovacontroller.Params.vizparam_load");
        ASSERT_FALSE(OMis_null_obj(save_obj_));
        ASSERT_FALSE(OMis_null_obj(load_obj_));
    }

    std::string folder() const { return files_.root + "/kltv-" + std::to_string(::getuid()); }
    int save_params(const char* name) {
        OMset_name_str_val(save_obj_, OMstr_to_name("save_filename"), name);
        return KTParamVfileSaveUpdateFunc(save_obj_, 0, 0);
    }
    int load_params(const char* name) {
        OMset_name_str_val(load_obj_, OMstr_to_name("load_filename"), name);
        return KTParamVfileLoadUpdateFunc(load_obj_, 0, 0);
    }
    int value(const char* path) { return int_of(inst(path)); }
    int code(OMobj_id obj) { return int_of(OMfind_subobj(obj, OMstr_to_name("error_code"), 1)); }

    OMobj_id save_obj_ = OMnull_obj, load_obj_ = OMnull_obj;
};

TEST_F(VizParamFile, TheFileHoldsTheDataSetsSettings) {
    ASSERT_EQ(save_params("a.v"), 1);
    EXPECT_EQ(value("Keltrovacontroller.Params.vizparam_save.update"), 1);
    EXPECT_EQ(code(save_obj_), 0);
    const std::string text = kt_test::readFile(folder() + "/a.v");
    EXPECT_EQ(text.substr(0, 31), "// Keltrova_VizParam:     12.0\n");
    EXPECT_THAT(text,
                HasSubstr("\n// DataNames: 1 sample1\n// BitField: -1\n// Methods: 1 12\n"
                          "// Actives: 1\t FLDIsosurf\n// Comments:  \n// End\n$push -usr\n"
                          "Keltrova{\nFEKT_READER_RESTORE_NAME{\n   Params{downsize = 1;};\n"
                          "\n};\nKTviewer{\n   viewer_params{x = 1; auto_norm = 1;};\n\n};\n"));
    // Only this data set's reader: another one's values would land on it at the load.
    EXPECT_EQ(text.find("downsize", text.find("downsize") + 1), std::string::npos);
    EXPECT_THAT(text, HasSubstr("FLDScatUni3D{\n   Params{resolution = 32;};\n"
                                "FLDIsosurf_ScatUni3D{\n"));
    EXPECT_THAT(text, HasSubstr("Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize "
                                "Off\n$pop\n"));
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(VizParamFile, SettingsAndSwitchesComeBack) {
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDScatUni3D.do"), 1);
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDScatUni3D.FLDBounds3D_ScatUni3D.do"), 1);
    ASSERT_EQ(save_params("a.v"), 1);
    KTvizparam_header h;
    KTParamV_read_header(kt_test::readFile(folder() + "/a.v"), h);
    EXPECT_THAT(h.active_names, ElementsAre("FLDIsosurf", "FLDScatUni3D", "FLDBounds3D_ScatUni3D"));

    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.9);
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDIsosurf.do"), 0);
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDBounds3D.do"), 1);
    OMset_int_val(inst("Keltrova.sample1.Params.downsize"), 4);
    OMset_int_val(inst("Keltrova.KTviewer.viewer_params.x"), 50);
    OMset_name_int_val(load_obj_, OMstr_to_name("error_code"), -1);  // from an earlier failure
    ASSERT_EQ(load_params("a.v"), 1);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_EQ(code(load_obj_), 0);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level")), "0.5");
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDIsosurf.do"), 1);
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDBounds3D.do"), 0);
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDScatUni3D.do"), 1);
    EXPECT_EQ(value("Keltrova.sample1.Params.downsize"), 1);
    EXPECT_EQ(value("Keltrova.KTviewer.viewer_params.x"), 1);
}

// Settings of another type of data change nothing.
TEST_F(VizParamFile, AnotherTypeOfDataIsRefused) {
    ASSERT_EQ(save_params("a.v"), 1);
    OMset_int_val(inst("Keltrovacontroller.Params.data.config"), 16);
    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.9);
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDBounds3D.do"), 1);
    ASSERT_EQ(load_params("a.v"), 1);
    EXPECT_EQ(code(load_obj_), -1);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level")), "0.9");
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDBounds3D.do"), 1);
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("another type")));
}

// A file name cannot lead out of the temporary folder, and a save that wrote nothing says so.
TEST_F(VizParamFile, NamesStayInsideTheTemporaryFolder) {
    const std::string outside = files_.make("outside.v", "// Keltrova_VizParam: 12\n");
    for (const char* name :
         {"../outside.v", "/etc/passwd", "x/../../outside.v", "..\\outside.v", ""}) {
        OMset_name_int_val(save_obj_, OMstr_to_name("update"), 0);
        save_params(name);
        EXPECT_EQ(code(save_obj_), KTERR_CANT_OPEN) << name;
        EXPECT_EQ(value("Keltrovacontroller.Params.vizparam_save.update"), 0) << name;
        if (*name) {
            load_params(name);
            EXPECT_EQ(code(load_obj_), KTERR_CANT_OPEN) << name;
        }
    }
    EXPECT_EQ(kt_test::readFile(outside), "// Keltrova_VizParam: 12\n");
    EXPECT_EQ(reports().size(), 9u);
    // A name with a folder part stays inside.
    std::filesystem::create_directories(folder() + "/sub");
    ASSERT_EQ(save_params("sub/./b.v"), 1);
    EXPECT_EQ(code(save_obj_), 0);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/sub/b.v"));
}

// The menus' chooser opens on the folder the save and load use, and a file chosen there is
// the file they read and write; a file elsewhere (the temporary folder itself, one above) is
// refused rather than taken for the file of the same name inside the folder.
TEST_F(VizParamFile, TheChoosersFolderIsTheOneTheFilesAreKeptIn) {
    EXPECT_EQ(KTvizparam_folder(), folder());
    const std::string mine = KTvizparam_name_of(folder() + "/mine.v");
    ASSERT_EQ(mine, "mine.v");
    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.25);
    ASSERT_EQ(save_params(mine.c_str()), 1);
    EXPECT_EQ(code(save_obj_), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() + "/mine.v"));
    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.75);
    ASSERT_EQ(load_params(KTvizparam_name_of(folder() + "/./mine.v").c_str()), 1);
    EXPECT_EQ(code(load_obj_), 0);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level")), "0.25");

    std::filesystem::create_directories(folder() + "/sub");
    EXPECT_EQ(KTvizparam_name_of(folder() + "/sub/b.v"), "sub/b.v");
    // The same name outside the folder is not the folder's file.
    std::filesystem::copy_file(folder() + "/mine.v", files_.root + "/mine.v");
    for (const std::string& elsewhere :
         {files_.root + "/mine.v", folder() + "/../mine.v", std::string("/etc/passwd"), folder(),
          folder() + "/", std::string("mine.v"), std::string()})
        EXPECT_EQ(KTvizparam_name_of(elsewhere), "") << elsewhere;
    // A folder reached through a link is the same folder.
    std::filesystem::create_directory_symlink(folder(), files_.root + "/link");
    EXPECT_EQ(KTvizparam_name_of(files_.root + "/link/mine.v"), "mine.v");
    EXPECT_THAT(reports(), IsEmpty());
}

TEST(VizParamHeader, CountsAreBoundedByWhatTheLineHolds) {
    KTvizparam_header h;
    ASSERT_EQ(KTParamV_read_header("// Keltrova_VizParam: 12.0\n// Methods: 99999999999 12\n"
                                   "// Actives: 2147483647\t A B\n// DataNames: -5 x\n// End\n"
                                   "// Actives: 1 C\n",
                                   h),
              1);
    EXPECT_EQ(h.recognised, 1);
    EXPECT_EQ(h.first_code, 12);
    EXPECT_THAT(h.active_names, ElementsAre("A", "B"));
    EXPECT_THAT(h.names, IsEmpty());
    ASSERT_EQ(KTParamV_read_header("// Other: 1\n// Methods: 1\n", h), 1);
    EXPECT_EQ(h.recognised, 0);
    EXPECT_EQ(h.first_code, -1);
}

// With no active module named, every module of the data set is off before the values come.
TEST_F(VizParamFile, NoActivesSwitchesEverythingOff) {
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDIsosurf.do"), 0);
    ASSERT_EQ(save_params("a.v"), 1);
    EXPECT_THAT(kt_test::readFile(folder() + "/a.v"), HasSubstr("// Actives: 0\t\n"));
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDIsosurf.do"), 1);
    OMset_int_val(inst("Keltrovacontroller.sample1.FLDBounds3D.do"), 1);
    ASSERT_EQ(load_params("a.v"), 1);
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDIsosurf.do"), 0);
    EXPECT_EQ(value("Keltrovacontroller.sample1.FLDBounds3D.do"), 0);
}

// A settings file only sets values of the data set's reader, method modules and viewer: one
// that makes an object or reaches anything else is refused whole, with one line that names the
// file and what it tried, and nothing of it applies (no module is switched either).
TEST_F(VizParamFile, AFileThatDoesMoreThanSettingsIsRefusedWhole) {
    const std::string out = files_.root + "/written.v";
    struct Case {
        const char* what;
        std::string body;
        const char* said;
    };
    const Case cases[] = {
        {"makes an object", "Keltrova{\nint evil = 1;\n};\n", "makes no objects"},
        {"saves the session", "$save Keltrova > " + out + "\n", "writes a file"},
        {"sets the session's saver",
         "Keltrovacontroller.Params.save_appl.filename = \"" + out + "\";\n", "writes a file"},
        {"sets another data set's reader", "Keltrova.other.Params.downsize = 9;\n",
         "is not something a visualisation-parameter file sets"},
        {"deletes the viewer", "-Keltrova.KTviewer;\n", "deletes no objects"},
        {"links a value", "$link Keltrova.KTviewer.viewer_params.x Keltrova.other.Params.downsize\n",
         "is not something a visualisation-parameter file does"},
    };
    std::filesystem::create_directories(folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            "// Keltrova_VizParam:     12.0\n// Date: x\n// DataNames: 1 sample1\n"
            "// BitField: -1\n// Methods: 1 12\n// Actives: 0\t\n// Comments:  \n// End\n"
            "$push -usr\nKeltrova.KTviewer.viewer_params.x = 77;\n" +
            c.body + "$pop\n";
        kt_test::writeFile(folder() + "/h.v", text);
        ASSERT_EQ(load_params("h.v"), 1);
        EXPECT_EQ(code(load_obj_), KTERR_READ_ERROR);
        EXPECT_EQ(value("Keltrova.KTviewer.viewer_params.x"), 1);
        EXPECT_EQ(value("Keltrovacontroller.sample1.FLDIsosurf.do"), 1);
        EXPECT_EQ(value("Keltrova.other.Params.downsize"), 1);
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.KTviewer")));
        EXPECT_TRUE(OMis_null_obj(inst("Keltrova.evil")));
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(folder() + "/h.v"), HasSubstr(c.said))));
    }
}

}  // namespace
