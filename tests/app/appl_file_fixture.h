// A session for the tests of application and visualisation-parameter files: the shipped
// controller with its file objects, and stand-ins for the network-building object, a reader, a
// data set's method modules and the viewer with the members the files use.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/app/app_methods.h"
#include "src/app/appl_file.h"
#include "tests/app/app_test_util.h"

namespace app_test {

// Builds a small live session in the object tree and runs saves and loads on it by calling the
// update functions directly. SetUp works in a fixed order: reset, function registration,
// templates, then the session that is made from them. save() and load() put the path into the
// controller's file objects and return the update's result; the tests then read members such as
// done and err_no through save_ and load_, and look at the files under files_.
class ApplFile : public app_test::AppTest {
  protected:
    // The base SetUp clears the named functions, so the registrations have to follow it. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(KTappl_file_register(), 1);
        ASSERT_EQ(KTnetwork_register(), 1);
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(OMopen_file(OMtempl_obj, (std::string(v) + "/Keltrova.v").c_str(), 0), 1);
        ASSERT_EQ(OMopen_file(OMtempl_obj, (std::string(v) + "/Keltrova_appl.v").c_str(), 0), 1);
        // The switch object the network builder puts into each data set's group.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, "library Keltrova { group KTWriteScriptMethod {}; };", 0),
                  1);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, session_text(), 0), 1);
        // Reading the reports also empties them, so each test sees only its own.
        EXPECT_THAT(reports(), ::testing::IsEmpty());
        save_ = inst("Keltrovacontroller.Params.save_appl");
        load_ = inst("Keltrovacontroller.Params.load_appl");
        ASSERT_FALSE(OMis_null_obj(save_));
        ASSERT_FALSE(OMis_null_obj(load_));
    }

    // The values are picked up by the tests: method_bit 5 becomes "BitField: 5", and only
    // FLDIsosurf, whose do is 1, is named under Actives. The quotes inside title check that
    // strings survive a round trip.
    static const char* session_text() {
        return R"(
Keltrova.Keltrovacontroller Keltrovacontroller {
   Params {
      params { double method_bit = 5; };
      group data {
         int config = 12;
         string data_name = "sample1";
         string appl_name = "Keltrova";
         string list[] = {"sample1"};
         string ktconfig[] = {"1"};
         string list_alias[] = {"sample1"};
         int empty = 0;
         int done = 0;
         int saved = 0;
         int err_no = 0;
      };
   };
   macro sample1 {
      group &fld_in => Keltrova.sample1.out;
      macro FLDIsosurf {
         int do = 1;
         group Params { float level = 0.25; string title = "a \"b\" c"; };
         group &fld_in => <-.fld_in;
      };
      macro FLDBounds3D {
         int do = 0;
         group Params { int colour = 3; };
      };
   };
};
group Keltrova {
   group sample1 {
      group out { int nnodes = 8; };
      group Params { string filename = "/data/sample1.fld"; };
   };
   group KTviewer {
      group viewer_params { int auto_norm = 1; int x = 12; int width = 640; };
   };
};
)";
    }

    // Without a comment, the one set earlier on save_ stays. A result of 1 does not prove that the
    // file was written: a failed write returns 1 as well and is told by err_no.
    int save(const std::string& path, const char* comment = nullptr) {
        OMset_name_str_val(save_, OMstr_to_name("filename"), path.c_str());
        if (comment) OMset_name_str_val(save_, OMstr_to_name("comments"), comment);
        return KTsave_appl_update(save_, 0, 0);
    }
    // Gives 1 when the session was loaded and 0 when it was refused or no name is set.
    int load(const std::string& path) {
        OMset_name_str_val(load_, OMstr_to_name("filename"), path.c_str());
        return KTload_appl_update(load_, 0, 0);
    }
    // The text handed out is the caller's to free, so it is copied first.
    static std::string first_name() {
        char* text = nullptr;
        if (OMget_str_array_val(inst("Keltrovacontroller.Params.data.list"), 0, &text, 0) != 1 ||
            !text)
            return "<unset>";
        std::string out = text;
        std::free(text);
        return out;
    }
    // The file without its date line.
    static std::string undated(const std::string& path) {
        std::string text = kt_test::readFile(path);
        // The line break itself stays: "a\n// Date: x\nb" becomes "a\n\nb", alike for both files
        // compared.
        const size_t at = text.find("// Date:");
        if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
        return text;
    }

    app_test::Files files_;
    OMobj_id save_ = OMnull_obj, load_ = OMnull_obj;
};

}  // namespace app_test
