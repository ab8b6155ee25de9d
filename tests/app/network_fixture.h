// The network builder's tests: small stand-ins for the application's definitions (the viewer,
// the readers, a few method modules, the controller's values the texts set), the real
// network-building object, and the texts that KT_DEBUG echoes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "src/app/app_methods.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"
#include "tests/app/app_test_util.h"

namespace network_test {

// The application's stand-ins: the application object and its viewers, a reader per type, the
// switch object, a few method modules of each family and the controller's values the texts set.
constexpr const char* kStandIns = R"(
library Keltrova {
   group Keltrova { };
   group KTviewer_standin {
      group viewer_params { int visible; int x; int y; int width; int height; };
      group &objs_in[];
   };
   KTviewer_standin KTviewer3D;
   KTviewer_standin KTviewer2D;
   KTviewer_standin FEKTviewer3D;
   group KTreader_standin {
      string filename;
      string module;
      string executable;
      string data_type;
      group out { int n = 7; };
      group obj { };
   };
   KTreader_standin KTgeomReader;
   KTreader_standin KTimageReader;
   KTreader_standin KTkvgeoReader;
   KTreader_standin KTfieldReader;
   KTreader_standin KTucdReader;
   KTreader_standin KTucd3Reader;
   KTreader_standin KTpdbReader;
   KTreader_standin KTcubeReader;
   KTreader_standin KTlogReader;
   KTreader_standin KTlwoReader;
   KTreader_standin KTkgfReader;
   KTreader_standin KTdxfReader;
   KTreader_standin KTpolygonReader;
   KTreader_standin KTtriangleReader;
   group KTWriteScriptMethod { };
   group KTmethod_standin {
      int do = 0;
      group &fld_in => <-.fld_in;
   };
   library field_cmdtools {
      KTmethod_standin FLDBounds3D;
      KTmethod_standin FLDIsosurf;
      KTmethod_standin FLDProbe;
      KTmethod_standin FLDMarker;
      KTmethod_standin FLDScatUni3D;
      KTmethod_standin FLDIsosurf_ScatUni3D;
   };
   library ucd_cmdtools {
      KTmethod_standin UCDProbe;
      KTmethod_standin UCDIsosurf;
      KTmethod_standin UCDCellToNode3D;
   };
   group Keltrovacontroller {
      group UI {
         group MethodBar { int visible = 1; int height = 0; };
         group SubVizToolbar { int visible = 0; };
      };
      group Params {
         group params {
            string read_data_file;
            double method_bit = -1;
            int viewer_shell_x = 1;
            int viewer_shell_y = 2;
            int viewer_shell_width = 300;
            int viewer_shell_height = 200;
            int viewer3d = -1;
            int fe_anim2d_index = 0;
            int fe_anim3d_index = 0;
         };
      };
      group Control { };
   };
};
)";

class Network : public app_test::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        kt_network::reset_longest_text();
        KTset_appl_header_version(0.0f);
        ASSERT_EQ(KTnetwork_register(), 1);
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kStandIns, 0), 1) << join(reports());
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        const std::string own = kt_test::readFile(std::string(v) + "/Keltrova_network.v");
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, own.c_str(), 0), 1) << join(reports());
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "Keltrova.Keltrovacontroller Keltrovacontroller {"
                                 " Params { Keltrova.KTnetwork data; }; };"
                                 "Keltrova.Keltrova Keltrova;",
                                 0),
                  1)
            << join(reports());
        ASSERT_THAT(reports(), ::testing::IsEmpty());
    }

    static std::string join(const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }

    // A reader made as the network builder makes one, without a viewer.
    static void reader(const char* type, const char* name) {
        ASSERT_EQ(
            OMparse_buffer(
                OMinst_obj,
                (std::string("Keltrova { Keltrova.") + type + " " + name + "; };").c_str(), 0),
            1);
    }

    // The texts of one call as KT_DEBUG echoes them: each text without its length line.
    std::vector<std::string> texts_of(const std::function<void()>& call) {
        printed();
        env_.set("KT_DEBUG", "1");
        call();
        env_.unset("KT_DEBUG");
        last_reports_ = reports();
        std::vector<std::string> out;
        const std::string all = printed();
        size_t pos = 0;
        while ((pos = all.find("debug: ", pos)) != std::string::npos) {
            const size_t nl = all.find('\n', pos);
            const int length = std::atoi(all.substr(pos + 7, nl - pos - 7).c_str());
            const size_t start = all.find("debug: ", nl) + 7;
            out.push_back(all.substr(start, static_cast<size_t>(length)));
            pos = start + static_cast<size_t>(length);
        }
        return out;
    }

    static OMobj_id data() { return inst("Keltrovacontroller.Params.data"); }

    // Opens a file as the controller's chain does: its code and name in one change.
    static void open(const std::string& file, int config, int kase = 0) {
        const std::string text = "Keltrovacontroller.Params.data { case = " + std::to_string(kase) +
                                 "; filename = " + OMquote_string(file.c_str()) +
                                 "; config = " + std::to_string(config) + "; };";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    }

    // A string array of the network-building object.
    static std::vector<std::string> strings(const char* name) {
        OMobj_id id = OMfind_subobj(data(), OMstr_to_name(name), 0);
        int n = 0;
        OMget_array_size(id, &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            char* t = nullptr;
            out.emplace_back(OMget_str_array_val(id, i, &t, 0) == 1 && t ? t : "<unset>");
            std::free(t);
        }
        return out;
    }

    static bool exists(const std::string& path) {
        ErrSquash quiet;
        return !OMis_null_obj(OMfind_str_subobj(OMinst_obj, path.c_str(), 0));
    }

    // The reports made during the last texts_of.
    std::vector<std::string> last_reports_;
};

}  // namespace network_test
