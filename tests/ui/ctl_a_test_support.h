// What the tests of the value controls (labels, toggles, fields, texts, sliders) share: their
// object definitions and methods on top of the containers', colours and pictures through the
// layer's appearance hooks, and small helpers to look at what a control shows.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/om/om.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_appearance.h"
#include "src/ui/ui_ctl_a_register.h"
#include "tests/ui/views_test_support.h"

namespace ctl_a_test {

class ControlTest : public views_test::ViewsTest {
  protected:
    void SetUp() override {
        views_test::ViewsTest::SetUp();
        UIinstallAppearance();
        ASSERT_EQ(UIctl_a_register(), 1);
        const char* dir = std::getenv("KT_SOURCE_V");
        const std::string file = std::string(dir ? dir : "v") + "/templ_ui_ctl_a.v";
        ASSERT_EQ(OMopen_file(OMtempl_obj, file.c_str(), 0), 1) << file;
        host_ = host(400, 300);
    }
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        views_test::ViewsTest::TearDown();
    }

    // An object of `type` called `name` in the host panel, with the values given (V text).
    OMobj_id control_object(const std::string& type, const std::string& name,
                            const std::string& values = "") {
        return make(type + " " + name + " { parent => <-.host; " + values + " };", name.c_str());
    }
    template <class W>
    W* window_of(OMobj_id obj) {
        return dynamic_cast<W*>(UIgetCxxHandle(obj));
    }
    // Sets values of the instance tree (V text) and lets the update methods run.
    static void apply(const std::string& text) {
        ASSERT_TRUE(apply_text(text)) << text;
        QApplication::processEvents();
    }
    static double real_of(OMobj_id obj, const char* name) {
        double v = -12345.0;
        OMget_real_val(OMfind_str_subobj(obj, name, 1), &v);
        return v;
    }
    // A binary PPM of width x height in one colour, removed after the test.
    std::string ppm_file(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("ctl_a_" + std::to_string(::getpid()) + "_" +
                           std::to_string(files_.size()) + ".ppm");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (int i = 0; i < width * height; ++i) {
            const unsigned char px[3] = {r, g, b};
            std::fwrite(px, 1, 3, f);
        }
        std::fclose(f);
        files_.push_back(path.string());
        return path.string();
    }
    // How many pixels of the picture have the colour.
    static int count_colour(const QImage& im, QRgb colour) {
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                if ((im.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++n;
        return n;
    }

    OMobj_id host_ = OMnull_obj;

  private:
    std::vector<std::string> files_;
};

}  // namespace ctl_a_test
