// Shared pieces of the writer tests: a clean object manager with the field types, the reader
// framework, the writers' definitions and the formats registered as the program does, and
// small field builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/fieldfile/field_register.h"
#include "src/image/image_register.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "src/writers/print_field_register.h"
#include "src/writers/writer_dispatch.h"
#include "src/writers/writers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_writers_test {

class WritersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_writers.v"}));
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(KTwriters_register(), 1);
        ASSERT_EQ(KTimage_register(), 1);
        ASSERT_EQ(KTfieldfile_register(), 1);
        ASSERT_EQ(KTprint_field_register(), 1);
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override {
        KTreader_set_desc("image", nullptr);
        KTwriter_set_func("image", nullptr);
        KTreader_set_desc("field", nullptr);
        KTprobe_set("field", nullptr);
        OMtest_reset();
        OMstatus_test_reset();
    }

    // An instance made from V text under the instances; the null id when the text fails.
    static OMobj_id make(const std::string& v_text, const char* name) {
        if (OMparse_buffer(OMinst_obj, v_text.c_str(), 0) != 1) return OMnull_obj;
        return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
    }

    kt_test::TempDir dir;
};

inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

inline int intVal(OMobj_id parent, const char* name, int unset = -999) {
    int v = 0;
    return OMget_name_int_val(parent, OMstr_to_name(name), &v) == 1 ? v : unset;
}

inline std::string strVal(OMobj_id parent, const char* name) {
    char* text = nullptr;
    if (OMget_name_str_val(parent, OMstr_to_name(name), &text, 0) != 1 || !text) {
        std::free(text);
        return "<unset>";
    }
    std::string out = text;
    std::free(text);
    return out;
}

inline void setStr(OMobj_id parent, const char* name, const std::string& value) {
    OMset_name_str_val(parent, OMstr_to_name(name), value.c_str());
}

inline void setInt(OMobj_id parent, const char* name, int value) {
    OMset_name_int_val(parent, OMstr_to_name(name), value);
}

// Binds the reference sub-object `name` of obj to the field.
inline bool bind(OMobj_id obj, const char* name, OMobj_id field) {
    return OMset_obj_ref(sub(obj, name), field, 0) == 1;
}

// A uniform field of the given dims (ndim = dims.size()) in nspace, with the corners given
// (lower corner, then upper corner, nspace values each).
inline OMobj_id uniformField(const char* name, const std::vector<int64_t>& dims, int nspace,
                             std::vector<float> corners) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field_Unif", name);
    FLDset_nspace(f, nspace);
    FLDset_ndim(f, static_cast<int>(dims.size()));
    FLDset_dims(f, dims.data());
    FLDset_points(f, corners.data(), static_cast<int64_t>(corners.size()), 0);
    return f;
}

// A byte-colour image field as the image reader builds it, pixels ARGB in node order.
inline OMobj_id imageField(const char* name, int64_t width, int64_t height,
                           std::vector<unsigned char> argb) {
    OMobj_id f =
        uniformField(name, {width, height}, 2,
                     {0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)});
    FLDset_node_data_ncomp(f, 1);
    FLDset_node_data_comp(f, 0, 4, "", "");
    FLDset_node_data_id(f, 0, FLD_ID_BYTE_COLORS);
    FLDset_node_data(f, 0, argb.data(), DTYPE_BYTE, static_cast<int64_t>(argb.size()), 0);
    return f;
}

// The values of node-data component comp as bytes of its type.
inline std::vector<unsigned char> nodeBytes(OMobj_id f, int comp) {
    int type = OM_TYPE_UNSET;
    void* p = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_v(f, comp, &type, &p, &n, OM_GET_ARRAY_RD) != 1) return {};
    const auto* b = static_cast<const unsigned char*>(p);
    std::vector<unsigned char> out(b, b + n * DTYPEtype_size_of(type));
    ARRfree(p);
    return out;
}

// The text of everything captured: "routine: text" per report.
inline std::string reports(const kt_test::Capture& c) {
    std::string out;
    for (const ErrRecord& r : c.records()) out += r.routine + ": " + r.text + "\n";
    return out;
}

inline std::string bytesOf(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

}  // namespace kt_writers_test
