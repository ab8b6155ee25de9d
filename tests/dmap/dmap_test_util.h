// Shared pieces of the datamap tests: a clean object manager with the datamap definitions and
// functions, and small helpers to read packed words.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dmap/dmap.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_dmap_test {

// One range of a datamap made from V text: bounds (none: the value is unset), size, control
// points (v1..v4) and the model of every component.
struct RangeSpec {
    std::optional<double> min = 0.0;
    std::optional<double> max = 1.0;
    int size = 256;
    std::vector<std::array<double, 4>> points;
    bool step = false;
};

// Opaque black to white over min..max: entry k of a table of n has red k/(n-1).
inline RangeSpec grey(double min, double max, int size = 256) {
    RangeSpec r;
    r.min = min;
    r.max = max;
    r.size = size;
    r.points = {{1, 0, 0, 0}, {1, 1, 1, 1}};
    return r;
}

inline std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// V text of a DMAP.Datamap named name with these ranges; hsv selects the HSV colour model.
inline std::string datamap_text(const std::string& name, const std::vector<RangeSpec>& ranges,
                                bool hsv = false) {
    std::string t = "DMAP.Datamap " + name + " {\n";
    if (hsv)
        t += "currentColorModel = 1; colorModel { model = \"HSV\"; convertToRGB = \"convertHSVtoRGB\"; "
             "convertFromRGB = \"convertRGBtoHSV\"; };\n";
    size_t total = 0;
    for (const RangeSpec& r : ranges) total += r.points.size();
    if (total) {
        t += "DMAP.DatamapValue DatamapValue[" + std::to_string(total) + "];\n";
        size_t k = 0;
        for (const RangeSpec& r : ranges)
            for (const auto& p : r.points)
                t += "DatamapValue[" + std::to_string(k++) + "] { v1 = " + num(p[0]) + "; v2 = " + num(p[1]) +
                     "; v3 = " + num(p[2]) + "; v4 = " + num(p[3]) + "; };\n";
    }
    if (!ranges.empty()) {
        t += "DMAP.DataRange DataRange[" + std::to_string(ranges.size()) + "];\n";
        size_t k = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            const RangeSpec& r = ranges[i];
            t += "DataRange[" + std::to_string(i) + "] {\n";
            t += r.min ? "DataMinValue = " + num(*r.min) + ";\n" : "minimum = ;\n";
            t += r.max ? "DataMaxValue = " + num(*r.max) + ";\n" : "maximum = ;\n";
            t += "size = " + std::to_string(r.size) + ";\n";
            if (!r.points.empty()) {
                t += "controlPoints => {";
                for (size_t j = 0; j < r.points.size(); ++j)
                    t += (j ? ", " : "") + std::string("<-.<-.DatamapValue[") + std::to_string(k++) + "]";
                t += "};\n";
            }
            if (r.step)
                for (int c = 1; c <= 4; ++c)
                    t += "v" + std::to_string(c) + "Model { model = \"Step\"; interpolate = \"interpolateStep\"; };\n";
            t += "};\n";
        }
        t += "ranges => {";
        for (size_t i = 0; i < ranges.size(); ++i)
            t += (i ? ", " : "") + std::string("DataRange[") + std::to_string(i) + "]";
        t += "};\n";
    }
    return t + "};\n";
}

class DmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
    }
    // The datamaps go the way the program removes them, so that each releases its tables.
    void TearDown() override {
        kt_test::destroyInstances();
        OMtest_reset();
    }
    OMobj_id obj(const std::string& path) {
        return OMfind_str_subobj(OMinst_obj, path.c_str(), 0);
    }
    bool parse(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    // A datamap made from V text, as the program makes it; null when it has no Dmap.
    Dmap* make(const std::string& name, const std::vector<RangeSpec>& ranges, bool hsv = false) {
        if (!parse(datamap_text(name, ranges, hsv)))
            return nullptr;
        return DmapOf(obj(name));
    }
};

// Byte i (from the lowest) of a packed word.
inline int byte_of(uint32_t w, int i) {
    return static_cast<int>((w >> (8 * i)) & 0xFFu);
}

}  // namespace kt_dmap_test
