// Shared pieces of the geometry reader tests: a clean object manager with the scene, reader
// and geometry reader definitions loaded and the records registered, fixture files, and the
// values of reader objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_object.h"
#include "src/geom/geom_obj.h"
#include "src/georead/geo_records.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace georead_test {

// Tests also call this for members that may be missing and check the result with OMis_null_obj.
inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

// The lines of the captured reports, "routine: text" each, the texts' line ends dropped.
inline std::vector<std::string> reportLines(const kt_test::Capture& c) {
    std::vector<std::string> out;
    for (const ErrRecord& r : c.records()) {
        // Works on a copy because the captured records are const. The loop drops every trailing
        // line end, so "bad\n\n" becomes "bad", while line ends inside the text stay.
        std::string t = r.text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        out.push_back(r.routine + ": " + t);
    }
    return out;
}

class GeoReadTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(GDobject_register_funcs(), 1);
        ASSERT_EQ(KTgeoread_register(), 1);
        ASSERT_TRUE(
            kt_test::loadObjectDefinitions({"gd.v", "gd_palette.v", "templ.v", "templ_scene.v",
                                            "templ_readers.v", "templ_scene_readers.v"}));
    }
    // Instances go first, while the reader records are still set. The records are then cleared by
    // type name, so a type registered in SetUp but missing from this list could carry over into
    // the next test.
    void TearDown() override {
        kt_test::destroyInstances();
        for (const char* t : {"geom", "kvgeo", "lwo", "kgf", "dxf", "polygon", "triangle"})
            KTreader_set_desc(t, nullptr);
        OMtest_reset();
        OMstatus_test_reset();
    }

    std::string fixture(const std::string& name, const std::string& content) {
        std::string path = dir / name;
        kt_test::writeFile(path, content);
        return path;
    }

    // A reader module of the template, reading `path`; it has read the file when this returns.
    OMobj_id makeReader(const char* templ, const char* type, const char* name,
                        const std::string& path) {
        // For "KTgeomReader", "geom", "geo" and "/t/a.geo" this gives: Keltrova.KTgeomReader geo {
        // module = "builtin"; data_type = "geom"; filename = "/t/a.geo"; }; The path goes in
        // unescaped, so it must not contain a double quote.
        std::string text = std::string("Keltrova.") + templ + " " + name +
                           " { module = \"builtin\"; data_type = \"" + type + "\"; filename = \"" +
                           path + "\"; };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        // Reports of the read come out during this call, so a test that checks them creates its
        // Capture before makeReader.
        OMrun_pending_notifies();
        return sub(OMinst_obj, name);
    }

    static void setInt(OMobj_id obj, const char* name, int v) {
        OMset_name_int_val(obj, OMstr_to_name(name), v);
        OMrun_pending_notifies();
    }
    static void setStr(OMobj_id obj, const char* name, const std::string& v) {
        OMset_name_str_val(obj, OMstr_to_name(name), v.c_str());
        OMrun_pending_notifies();
    }
    // The default is an unlikely number, so an unset member fails a comparison; intVal(r,
    // "err_no", 0) instead counts unset as no error.
    static int intVal(OMobj_id obj, const char* name, int unset = -12345) {
        return kt::om::Params(obj).get(name, unset);
    }
    // The marker keeps a missing value distinct from an empty string.
    static std::string strVal(OMobj_id obj, const char* name) {
        return kt::om::Params(obj).get_string(name).value_or("<unset>");
    }

    // As a member it outlives TearDown, so the files still exist while the instances are
    // destroyed.
    kt_test::TempDir dir;
};

}  // namespace georead_test
