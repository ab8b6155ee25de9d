// Displays and datamaps for the image tests: a virtual palette attached to a system palette
// entry with a known colour cube (or identity channel tables for true colour), colour ramps
// for a datamap, and a datamap object whose functions are stand-ins that keep to the
// datamap's documented conventions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/palette/pal.h"
#include "tests/render/sw/sw_test_util.h"

namespace sw_image_test {

// The palette index the test cube gives cell (r, g, b): distinct for every cell.
inline int cube_entry(int r, int g, int b) {
    return 10 + 36 * r + 6 * g + b;
}

// A display for a test state: pseudo colour with a cube of `cube` levels, or true colour with
// identity channel tables; pixels of `psize` bytes.
struct TestDisplay {
    PALvirt vp{};
    PALinfo info{};
    PALsys_entry* sp = nullptr;
    std::vector<PALramp> ramps;
    std::vector<PALramp*> ramp_list;
    std::vector<OMobj_id> ids;

    TestDisplay(SwTestState& t, bool pseudo, int psize, int cube = 6) {
        PALsys_test_reset();
        vp.mode = vp.visual = pseudo ? PAL_MODE_PSEUDO : PAL_MODE_TRUE;
        vp.cube_size = cube;
        vp.depth = psize == 1 ? 8 : 24;
        EXPECT_EQ(PALsys_add_virt(&vp), 1);
        sp = PALsys_find_virt(&vp);
        info.valid = 1;
        info.bytes_per_pixel = psize;
        for (int r = 0; r < 8; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 8; ++b)
                    info.cube_index[64 * r + 8 * g + b] = static_cast<uint8_t>(cube_entry(r, g, b));
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) info.gamma_tables[c][v] = v;
        vp.info = &info;
        t.view.virtpal = &vp;
    }
    ~TestDisplay() {
        if (sp) {
            sp->nramps = 0;
            sp->ramps = nullptr;
        }
        PALsys_test_reset();
    }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // One ramp of `length` entries from palette index `base` for the datamap.
    void add_ramp(OMobj_id dmap, int base, int length) {
        ids.reserve(16);
        ramps.reserve(16);
        ids.push_back(dmap);
        PALramp r{};
        r.ndmaps = 1;
        r.dmaps = &ids.back();
        r.requested = r.granted = length;
        r.first_index = base;
        ramps.push_back(r);
        ramp_list.clear();
        for (PALramp& x : ramps) ramp_list.push_back(&x);
        sp->nramps = static_cast<int>(ramp_list.size());
        sp->ramps = ramp_list.data();
    }
};

// What a stand-in datamap gives: getARGBs maps a value v to the bytes (0xff, v, v + 1, v + 2)
// (each wrapping at 8 bits, the value truncated to an integer), getMinMax the range below.
struct StandInDmap {
    double lo = 0, hi = 255;
    int argb_calls = 0;
};

inline uint32_t stand_in_word(long long v) {
    const uint8_t b[4] = {0xff, static_cast<uint8_t>(v), static_cast<uint8_t>(v + 1),
                          static_cast<uint8_t>(v + 2)};
    uint32_t w;
    std::memcpy(&w, b, 4);
    return w;
}

template <typename T>
long long value_at(const void* values, long long i) {
    return static_cast<long long>(static_cast<const T*>(values)[i]);
}

inline long long any_value(const void* values, int type, long long i) {
    switch (type) {
        case DTYPE_CHAR: return value_at<int8_t>(values, i);
        case DTYPE_BYTE: return value_at<uint8_t>(values, i);
        case DTYPE_SHORT: return value_at<int16_t>(values, i);
        case DTYPE_INT: return value_at<int32_t>(values, i);
        case DTYPE_FLOAT: return value_at<float>(values, i);
        case DTYPE_DOUBLE: return value_at<double>(values, i);
        default: return value_at<int64_t>(values, i);
    }
}

// Spans as the datamap takes them: first column and the column after the last.
inline void stand_in_argbs(void* dmap, const void* values, uint32_t* out, int type, int width,
                           int rows, int in_stride, int out_stride, const int16_t* spans,
                           int /*order*/) {
    ++static_cast<StandInDmap*>(dmap)->argb_calls;
    for (int r = 0; r < rows; ++r) {
        int first = 0, end = width;
        if (spans) {
            if (spans[2 * r] == 32767) continue;
            first = spans[2 * r];
            end = spans[2 * r + 1];
        }
        for (int i = first; i < end; ++i)
            out[r * out_stride + i] = stand_in_word(any_value(values, type, r * in_stride + i));
    }
}

inline void stand_in_minmax(void* dmap, double* lo, double* hi) {
    *lo = static_cast<StandInDmap*>(dmap)->lo;
    *hi = static_cast<StandInDmap*>(dmap)->hi;
}

// A datamap object reaching the stand-in; OMtest_reset() must have run.
inline OMobj_id make_datamap(StandInDmap* local) {
    static int n = 0;
    const std::string name = "sw_image_dm" + std::to_string(++n);
    const std::string text = "group " + name + " { func getARGBs; func getMinMax; ptr localPtr; };";
    EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    const OMobj_id id = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
    EXPECT_EQ(OMset_func_val(OMfind_str_subobj(id, "getARGBs", 0), OMgeneric(stand_in_argbs)), 1);
    EXPECT_EQ(OMset_func_val(OMfind_str_subobj(id, "getMinMax", 0), OMgeneric(stand_in_minmax)),
              1);
    EXPECT_EQ(OMset_ptr_val(OMfind_str_subobj(id, "localPtr", 0), local, 0), 1);
    return id;
}

}  // namespace sw_image_test
