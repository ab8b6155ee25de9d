// Shared pieces of the polygon and triangle reader tests: an object manager with the field and
// reader definitions loaded and the two records registered, reader modules that read a file,
// and a plain view of what the output field holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/georead/geo_records.h"
#include "src/georead/polyread.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace poly_test {

struct Set {
    std::string type;
    std::string name;  // user name, empty when none
    int64_t ncells = 0;
    std::vector<int64_t> nodes;   // polygon nodes one after the other, or three per triangle
    std::vector<int32_t> counts;  // node count per polygon (polygon sets)
    std::vector<float> colours;   // the colour component (id 667), empty when none
    int ncomp = 0;
};

struct Mesh {
    int64_t nnodes = 0;
    std::vector<float> xyz;
    std::vector<Set> sets;
};

inline Mesh view(OMobj_id field) {
    Mesh m;
    FLDget_nnodes(field, &m.nnodes);
    float* xyz = nullptr;
    int64_t size = 0;
    if (m.nnodes > 0 && FLDget_coord(field, &xyz, &size, OM_GET_ARRAY_RD) == 1 && xyz)
        m.xyz.assign(xyz, xyz + size);
    ARRfree(xyz);
    int nsets = 0;
    FLDget_ncell_sets(field, &nsets);
    for (int i = 0; i < nsets; ++i) {
        OMobj_id id = OMnull_obj;
        if (FLDget_cell_set(field, i, &id) != 1) continue;
        Set s;
        char buf[1100] = "";
        FLDget_cell_set_name(id, buf, sizeof buf);
        s.type = buf;
        buf[0] = 0;
        if (FLDget_cell_set_user_name(id, buf, sizeof buf) == 1) s.name = buf;
        FLDget_ncells(id, &s.ncells);
        int64_t* conn = nullptr;
        if (s.type == "Polyhedron") {
            if (FLDget_poly_connect(id, &conn, &size, OM_GET_ARRAY_RD) == 1 && conn)
                s.nodes.assign(conn, conn + size);
            int32_t* counts = nullptr;
            if (FLDget_poly_nnodes(id, &counts, &size, OM_GET_ARRAY_RD) == 1 && counts)
                s.counts.assign(counts, counts + size);
            ARRfree(counts);
        } else if (FLDget_node_connect(id, &conn, &size, OM_GET_ARRAY_RD) == 1 && conn) {
            s.nodes.assign(conn, conn + size);
        }
        ARRfree(conn);
        FLDget_cell_data_ncomp(id, &s.ncomp);
        if (s.ncomp > 0) {
            int cid = 0;
            float* v = nullptr;
            int64_t n = 0;
            if (FLDget_cell_data_id(id, 0, &cid) == 1 && cid == 667 &&
                FLDget_cell_data_n(id, 0, &v, &n, OM_GET_ARRAY_RD) == 1 && v)
                s.colours.assign(v, v + n);
            ARRfree(v);
        }
        m.sets.push_back(s);
    }
    return m;
}

// The coordinates of node n of the mesh.
inline std::vector<float> node(const Mesh& m, int64_t n) {
    return {m.xyz[size_t(3 * n)], m.xyz[size_t(3 * n + 1)], m.xyz[size_t(3 * n + 2)]};
}

class PolyReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(KTgeoread_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_poly.v"}));
    }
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

    // A reader module of the type ("KTpolygonReader", "KTtriangleReader") that has read the
    // file through the reader framework when this returns.
    OMobj_id reader(const char* type, const std::string& path) {
        const std::string name = "r" + std::to_string(++made_);
        const std::string text = std::string("Keltrova.") + type + " " + name +
                                 " { module = \"builtin\"; filename = \"" + path + "\"; };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        return OMfind_subobj(OMinst_obj, OMstr_to_name(name.c_str()), 0);
    }
    static OMobj_id out_of(OMobj_id r) { return OMfind_subobj(r, OMstr_to_name("outFld"), 0); }
    static int int_of(OMobj_id r, const char* name) {
        int v = -999;
        OMget_name_int_val(r, OMstr_to_name(name), &v);
        return v;
    }

    Mesh read_polygons(const std::string& path) { return view(out_of(reader("KTpolygonReader", path))); }
    Mesh read_triangles(const std::string& path) {
        return view(out_of(reader("KTtriangleReader", path)));
    }

    kt_test::TempDir dir;
    int made_ = 0;
};

// The folder of the real files kept in the source tree, and of those the fetch script unpacks
// (empty when they were never fetched).
inline std::string test_data(const std::string& rel) {
    const char* d = std::getenv("KT_TEST_DATA");
    return std::string(d ? d : "tests/data") + "/" + rel;
}
inline std::string fetched_models() {
    if (const char* d = std::getenv("KT_TEST_MODELS")) return d;
    const char* d = std::getenv("KT_TEST_DATA");
    const std::filesystem::path p = std::filesystem::path(d ? d : "tests/data") / ".." / ".." /
                                    "build" / "test-models";
    return std::filesystem::exists(p) ? p.lexically_normal().string() : std::string();
}

}  // namespace poly_test
