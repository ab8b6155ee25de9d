// Shared pieces of the datamap tests: a clean object manager with the datamap definitions and
// functions, and small helpers to read packed words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dmap/dmap.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_dmap_test {

class DmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTdmap_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
    }
    // The datamaps go the way the program removes them, so that each releases its tables.
    void TearDown() override {
        int n = 0;
        while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
                break;
        }
        OMtest_reset();
    }
    OMobj_id obj(const std::string& path) {
        return OMfind_str_subobj(OMinst_obj, path.c_str(), 0);
    }
    bool parse(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
};

// Byte i (from the lowest) of a packed word.
inline int byte_of(uint32_t w, int i) {
    return static_cast<int>((w >> (8 * i)) & 0xFFu);
}

}  // namespace kt_dmap_test
