// A small scene of graphics objects with geometry and attributes under two cameras, captured
// frame by frame into the cameras' flipbooks, for the tests of capture, replay and saving.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_flipbook.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/gfa/gfa_archive_support.h"

namespace capture_scene_support {

using gfa_archive_support::fill_record;
using gfa_archive_support::RecordCase;

// Two cameras: camera 0 holds "top" (a transform, properties, modes and a texture) with
// children of triangles and points and a child that shares top's transform; camera 1 holds a
// line object. Each capture moves top.
class CapturedScene {
  public:
    cache_test::Scene scene;
    GDcamera cams[2]{};
    GDcamera* list[2] = {&cams[0], &cams[1]};
    GDobject* top = nullptr;

    // Without live objects when only a load will fill it: a loaded top copy would follow its
    // live counterpart.
    explicit CapturedScene(bool build = true) {
        scene.view.cameras = list;
        scene.view.ncams = 2;
        if (!build) return;
        top = object(0);
        std::strcpy(top->name, "top");
        top->xform = GDxform_alloc(OMnull_obj);
        GDxform_ref_inc(top->xform);
        top->props = static_cast<GDprops*>(std::calloc(1, sizeof(GDprops)));
        top->props->ref_count = 1;
        top->props->obj = OMnull_obj;
        top->props->color[0] = 0.25f;
        top->modes = static_cast<GDmodes*>(std::calloc(1, sizeof(GDmodes)));
        top->modes->ref_count = 1;
        top->modes->obj = OMnull_obj;
        top->modes->mode[1] = 2;
        GDobject* tris = object(0, top);
        std::strcpy(tris->name, "tris");
        geometry(tris, {"triangles", GD_PRIM_TRIS, 5});
        GDobject* pts = object(0, top);
        std::strcpy(pts->name, "points");
        geometry(pts, {"points", GD_PRIM_POINTS, 4});
        pts->xform = top->xform;
        GDxform_ref_inc(pts->xform);
        GDobject* line = object(1);
        std::strcpy(line->name, "line");
        geometry(line, {"polyline", GD_PRIM_POLYLINE, 5});
    }
    ~CapturedScene() {
        GDview_free_flipbooks(&scene.view);
        for (GDobject* o : live_) {
            GDxform_ref_dec(o->xform);
            GDxform_ref_dec(o->xform_snap);
            GDprops_ref_dec(o->props);
            GDprops_ref_dec(o->props_snap);
            GDmodes_ref_dec(o->modes);
            GDmodes_ref_dec(o->modes_snap);
            GDtexture_ref_dec(o->texture);
            GDobject_free_cache(o);
        }
        for (GDcamera& c : cams) std::free(c.objs);
    }
    GDview* view() { return &scene.view; }

    void capture(int frames) {
        for (int f = 0; f < frames; ++f) {
            top->xform->xlate[0] = static_cast<float>(f + 1);
            top->xform->xlate[1] = 0.5f;
            for (GDcamera& c : cams)
                ASSERT_EQ(GD_camera_capture_frame(view(), &c, 1000, 0), 1);
            ++scene.view.nframes;
        }
    }

    GDobject* object(int camera, GDobject* parent = nullptr) {
        GDobject* o = objects_.make();
        live_.push_back(o);
        if (parent) {
            cache_test::Objects::add_child(parent, o);
        } else {
            GDcamera& c = cams[camera];
            c.objs = static_cast<GDobject**>(
                std::realloc(c.objs, sizeof(GDobject*) * static_cast<size_t>(c.nobjs + 1)));
            c.objs[c.nobjs++] = o;
        }
        return o;
    }
    void geometry(GDobject* o, const RecordCase& rc) {
        auto alloc = [&](size_t n) { return GDcache_alloc(o, &scene.state, n); };
        auto* g = static_cast<GDgeom*>(alloc(sizeof(GDgeom)));
        fill_record(g, rc, alloc);
        GDcache_add_geom(o, g, &scene.state, rc.kind, nullptr, rc.kind, nullptr);
    }

    cache_test::Objects objects_;
    std::vector<GDobject*> live_;
};

}  // namespace capture_scene_support
