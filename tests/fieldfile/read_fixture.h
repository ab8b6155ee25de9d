// Helpers of the field data tests: field files written by the tests themselves (header text,
// form feeds, binary data in any byte order), an object manager with the field types loaded, and
// readers of what ended up in the fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/fieldfile/field_register.h"
#include "src/fieldfile/ldrf_read.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace kt_field_test {

enum class Order { Native, Swapped, Big };

// The bytes of the values in the given order (the machine is little-endian).
template <typename T>
std::string bytes(const std::vector<T>& values, Order order = Order::Native) {
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    if (order != Order::Native && sizeof(T) > 1)
        for (size_t i = 0; i < values.size(); ++i)
            std::reverse(out.begin() + static_cast<long>(i * sizeof(T)),
                         out.begin() + static_cast<long>((i + 1) * sizeof(T)));
    return out;
}

// A FORTRAN sequential record: length word, data, length word (native order).
inline std::string record(const std::string& data) {
    auto n = static_cast<int32_t>(data.size());
    std::string mark(4, '\0');
    std::memcpy(mark.data(), &n, 4);
    return mark + data + mark;
}

inline std::vector<float> ramp(size_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale;
    return v;
}

// A clean object manager with the field types and the reader objects loaded.
class FieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMstatus_test_reset();
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_field.v"}));
        ASSERT_EQ(KTfieldfile_register(), 1);
        ASSERT_FALSE(dir.path().empty());
        reader = makeReader("rdr");
    }
    void TearDown() override {
        if (!OMis_null_obj(reader)) KTLDRFfree_saved_state(reader);
        // A reader module releases what it keeps when it goes.
        OMobj_id rd = OMfind_subobj(OMinst_obj, OMstr_to_name("rd"), 0);
        if (!OMis_null_obj(rd)) {
            OMuser_destroy_obj(rd);
            OMrun_pending_notifies();
        }
        KTreader_set_desc("field", nullptr);
        KTprobe_set("field", nullptr);
        OMtest_reset();
        OMstatus_test_reset();
    }

    // A plain parent for the output fields, with the values the data readers look at.
    static OMobj_id makeReader(const char* name) {
        std::string text = std::string("group ") + name + R"( {
   ptr local_ptr;
   int set_field_params = 0;
   group field_params {
      int each = -1;
      Keltrova.KTfield_each_value each_values[];
      int all_min_flag = 0; prim all_min_value; int all_max_flag = 0; prim all_max_value;
      int all_null_flag = 0; prim all_null_value;
   };
};)";
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return OMnull_obj;
        return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
    }

    std::string file(const std::string& name, const std::string& content) {
        std::string path = dir / name;
        kt_test::writeFile(path, content);
        return path;
    }

    // One read of a whole file through KTLDRFread_field (first read).
    struct Result {
        int ok = 0;
        OMobj_id field = OMnull_obj;
        OMobj_id all = OMnull_obj;
        int nsteps = 0;
        std::string time;
        std::vector<int32_t> codes;
        std::string reports;
        int errors = 0;  // reports of errors (warnings and console texts not counted)
    };
    // The state of the test's reader object, which its reads keep between them.
    KTLDRFstate& state() { return *KTLDRFstate_of(reader); }

    Result read(const std::string& path, int stepno = 1, bool store_all = false, int swap = 0,
                int portable = 0, int flip = 0, bool first = true, int nsteps = 1) {
        Result r;
        state().hdr.errors.clear();
        FILE* fp = std::fopen(path.c_str(), "rb");
        if (!fp) return r;
        KTLDRFread_args args;
        args.reader = reader;
        args.path = path.c_str();
        args.swap = swap;
        args.portable = portable;
        args.flip = flip;
        args.first_read = first ? 1 : 0;
        args.store_all = store_all ? 1 : 0;
        r.nsteps = nsteps;
        r.all = all_field;
        ERRcapture_start();
        r.ok = KTLDRFread_field(state(), args, &r.field, &r.all, fp, &r.nsteps, stepno, r.time);
        for (const ErrRecord& e : ERRcapture_stop()) {
            r.reports += e.text + "\n";
            if (e.flags & ERR_ERROR) ++r.errors;
        }
        std::fclose(fp);
        r.codes = state().hdr.errors.codes;
        if (r.ok && store_all) all_field = r.all;
        return r;
    }

    // The values of one component as floats.
    static std::vector<float> values(OMobj_id field, int comp = 0) {
        float* p = nullptr;
        int64_t n = 0;
        std::vector<float> out;
        if (FLDget_typed_node_data(field, comp, DTYPE_FLOAT, &p, &n, OM_GET_ARRAY_RD) != 1)
            return out;
        out.assign(p, p + n);
        ARRfree(p);
        return out;
    }
    static std::vector<float> points(OMobj_id field) {
        float* p = nullptr;
        int64_t n = 0;
        std::vector<float> out;
        if (FLDget_points(field, &p, &n, OM_GET_ARRAY_RD) != 1) return out;
        out.assign(p, p + n);
        ARRfree(p);
        return out;
    }
    static std::vector<float> coords(OMobj_id field) {
        float* p = nullptr;
        int64_t n = 0;
        std::vector<float> out;
        if (FLDget_coord(field, &p, &n, OM_GET_ARRAY_RD) != 1) return out;
        out.assign(p, p + n);
        ARRfree(p);
        return out;
    }
    static std::vector<int64_t> dims(OMobj_id field) {
        int64_t* d = nullptr;
        int n = 0;
        std::vector<int64_t> out;
        if (FLDget_dims(field, &d, &n) != 1) return out;
        out.assign(d, d + n);
        ARRfree(d);
        return out;
    }
    static bool hasCode(const std::vector<int32_t>& codes, int code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    kt_test::TempDir dir;
    OMobj_id reader = OMnull_obj;
    OMobj_id all_field = OMnull_obj;
};

}  // namespace kt_field_test
