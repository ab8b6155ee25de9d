// What the region modules' tests stand on: the view fixture of the display modules' tests with
// the region modules' definitions and methods, and fields of polylines and meshes built by hand.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/gd/roi/roi.h"
#include "tests/gd/evt_test_util.h"

namespace roi_test {

using XY = std::pair<float, float>;

struct SetDesc {
    std::string type;              // "Polyline", "Line", "Point", "Tri", "Quad"
    std::vector<int64_t> connect;  // node lists, or (first, last) pairs of poly sets
    std::string user_name;         // "" for none
};

// A field of 2-D nodes and the cell sets given; true when every call succeeded.
inline bool make_field(const std::string& name, const std::vector<XY>& nodes,
                       const std::vector<SetDesc>& sets) {
    const OMobj_id f = FLDcreate(OMinst_obj, "Field", name.c_str());
    if (OMis_null_obj(f)) return false;
    bool ok = FLDset_nspace(f, 2) == 1 && FLDset_nnodes(f, static_cast<int64_t>(nodes.size())) == 1;
    std::vector<float> xy;
    for (const XY& p : nodes) xy.insert(xy.end(), {p.first, p.second});
    ok = ok && FLDset_coord(f, xy.data(), static_cast<int64_t>(xy.size()), OM_SET_ARRAY_COPY) == 1;
    for (size_t s = 0; ok && s < sets.size(); ++s) {
        const SetDesc& wanted = sets[s];
        OMobj_id set = OMnull_obj;
        ok = FLDadd_cell_set(f, wanted.type.c_str()) == 1 &&
             FLDget_cell_set(f, static_cast<int>(s), &set) == 1;
        if (!ok) break;
        std::vector<int64_t> c = wanted.connect;
        int poly = 0;
        FLDget_poly_flag(set, &poly);
        if (poly) {
            ok = FLDset_npolys(set, static_cast<int>(c.size() / 2)) == 1 &&
                 FLDset_poly_connect(set, c.data(), static_cast<int64_t>(c.size()),
                                     OM_SET_ARRAY_COPY) == 1;
        } else {
            int per = 1;
            FLDget_cell_set_nnodes(set, &per);
            ok = FLDset_ncells(set, static_cast<int64_t>(c.size()) / per) == 1 &&
                 FLDset_node_connect(set, c.data(), static_cast<int64_t>(c.size()),
                                     OM_SET_ARRAY_COPY) == 1;
        }
        if (ok && !wanted.user_name.empty())
            ok = FLDset_cell_set_user_name(set, wanted.user_name.c_str()) == 1;
    }
    return ok;
}

// One closed or open polyline through the points, as the only cell set of a field.
inline bool polyline_field(const std::string& name, const std::vector<XY>& points) {
    return make_field(name, points,
                      {{"Polyline", {0, static_cast<int64_t>(points.size()) - 1}, ""}});
}

inline std::vector<float> coords_of(OMobj_id field) {
    float* p = nullptr;
    int64_t size = 0;
    std::vector<float> out;
    if (FLDget_coord(field, &p, &size, OM_GET_ARRAY_RD) == 1 && p) {
        out.assign(p, p + size);
        ARRfree(p);
    }
    return out;
}

inline std::vector<int64_t> connect_of(OMobj_id set) {
    int poly = 0;
    FLDget_poly_flag(set, &poly);
    int64_t* p = nullptr;
    int64_t size = 0;
    std::vector<int64_t> out;
    const int r = poly ? FLDget_poly_connect(set, &p, &size, OM_GET_ARRAY_RD)
                       : FLDget_node_connect(set, &p, &size, OM_GET_ARRAY_RD);
    if (r == 1 && p) {
        out.assign(p, p + size);
        ARRfree(p);
    }
    return out;
}

inline std::vector<std::string> set_types(OMobj_id field) {
    std::vector<std::string> out;
    int n = 0;
    if (FLDget_ncell_sets(field, &n) != 1) return out;
    for (int i = 0; i < n; ++i) {
        OMobj_id set = OMnull_obj;
        char name[64] = {};
        if (FLDget_cell_set(field, i, &set) == 1 &&
            FLDget_cell_set_name(set, name, sizeof name) == 1)
            out.emplace_back(name);
    }
    return out;
}

inline OMobj_id set_of(OMobj_id field, int i) {
    OMobj_id set = OMnull_obj;
    FLDget_cell_set(field, i, &set);
    return set;
}

inline void dc_polygon(GDstate* s, int n, const int16_t* p, const float*, const float*) {
    evt_test::record_dc("polygon", s, n, p);
}

// The view fixture of the display modules with the region modules loaded and registered, and
// filled polygons recorded beside the lines and polylines.
class RoiTest : public evt_test::EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        GDrenderer filling = GDrenderer_named(4, "test filling");
        filling.services.dc_polygon = dc_polygon;
        GDrenderer_register(filling);
        ASSERT_EQ(GDroi_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_gd_roi.v"}));
    }
    void TearDown() override {
        for (GDcamera* c : registered_cameras_) GDlocal_clear<GDcamera>(c->id);
        registered_cameras_.clear();
        EvtTest::TearDown();
    }
    // A camera the modules find by its object, with a pixel window over the whole view.
    GDcamera* bound_camera(GDview* v, const std::string& name, int w, int h) {
        GDcamera* c = camera(v, name);
        c->pixel_window[0] = 0;
        c->pixel_window[1] = 0;
        c->pixel_window[2] = w;
        c->pixel_window[3] = h;
        EXPECT_EQ(GDlocal_set(c->id, c), 1);
        registered_cameras_.push_back(c);
        return c;
    }
    // The values of one statement, so that the module runs once.
    static void send(const std::string& module, const std::string& values) {
        parse(module + " { " + values + " };");
    }
    static int64_t long_of(const std::string& path) {
        int64_t v = -1;
        OMget_long_val(obj(path), &v);
        return v;
    }
    static std::vector<int> shorts_of(const std::string& path) {
        const size_t dot = path.rfind('.');
        const ArrBlock<const int16_t> a = kt::om::Params(obj(path.substr(0, dot)))
                                              .get_array<int16_t>(path.substr(dot + 1).c_str());
        return std::vector<int>(a.begin(), a.end());
    }
    std::vector<GDcamera*> registered_cameras_;
};

}  // namespace roi_test
