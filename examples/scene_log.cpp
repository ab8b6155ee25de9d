// The scene-log example: starts the runtime as the keltrova program does (every entry point
// registered, the object definitions loaded), reads a V text that builds a view named "view" on
// the recording renderer with its cameras and objects, and prints a summary of what the scene
// core asked of the renderer: while the scene was loaded, in a redraw of the unchanged scene
// (every object replayed from its cache), and in a redraw after one field changed (that object
// converted again). Every call of the three goes to the calls file.
//
//    kt_scene_log [V text [calls file]]      (examples/scene_log.v and scene_log_calls.txt)
//    kt_scene_log -geometry V text
//
// With -geometry it prints instead what one full redraw drew (every object converted again):
// per object and primitive operation the records, vertices, primitives and colour range.
//
// The changed field is "pole" when the scene has one. Exit status 0, or 1 after a report on
// standard error.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/keltrova_app.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/io/output_file.h"
#include "src/render/rec/gd_recorder.h"

namespace {

constexpr const char* kProgram = "kt_scene_log";

int fail(const std::string& text) {
    ERRerror(kProgram, 0, ERR_ERROR, text.c_str());
    return 1;
}

// The last part of an object path ("Root.Applications.camera" → "camera").
std::string short_name(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// Items in order of first appearance, each with its count ("view_clear: 3").
std::vector<std::string> counted(const std::vector<std::string>& items) {
    std::vector<std::pair<std::string, int>> n;
    for (const std::string& i : items) {
        auto it = std::find_if(n.begin(), n.end(), [&i](const auto& e) { return e.first == i; });
        if (it == n.end())
            n.emplace_back(i, 1);
        else
            ++it->second;
    }
    std::vector<std::string> out;
    for (const auto& [item, k] : n) out.push_back(item + ": " + std::to_string(k));
    return out;
}

std::string join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? std::string("none") : s;
}

// The calls of a step in a few lines: in order for one redraw, counted for several.
void summarise(const char* what, const std::string& log, bool in_order) {
    std::vector<std::string> view_ops, cameras, prims, states;
    int calls = 0, prepared = 0, releases = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ++calls;
        std::istringstream words(line);
        std::string op, rest;
        words >> op;
        std::getline(words, rest);
        if (op.rfind("view_", 0) == 0) {
            view_ops.push_back(op);
        } else if (op == "state_set_camera_attrs") {
            cameras.push_back(short_name(rest.substr(rest.find_first_not_of(' '))));
        } else if (op.rfind("prim_", 0) == 0) {
            const size_t at = rest.find(" verts ") + 7;
            prims.push_back(op + " (" + rest.substr(at, rest.find(' ', at) - at) + " points)");
        } else if (op == "geom_init") {
            ++prepared;
        } else if (op == "geom_free") {
            ++releases;
        }
        if (op.rfind("state_", 0) == 0) states.push_back(op.substr(6));
    }
    std::printf("== %s: %d calls\n", what, calls);
    std::printf("   view operations: %s\n", join(in_order ? view_ops : counted(view_ops)).c_str());
    std::printf("   cameras made current: %s\n",
                join(in_order ? cameras : counted(cameras)).c_str());
    std::printf("   primitives: %s\n", join(in_order ? prims : counted(prims)).c_str());
    std::printf("   records prepared: %d, records released: %d\n", prepared, releases);
    if (in_order)
        std::printf("   state operations: %zu (%s)\n", states.size(),
                    join(counted(states)).c_str());
    else
        std::printf("   state operations: %zu\n", states.size());
}

}  // namespace

// Every object converted again in one redraw, and what the primitives drew.
int print_geometry(GDview* view) {
    GDview_free_caches(view);
    GDrec_clear(view);
    if (OMparse_buffer(OMinst_obj, "view.refresh = 1;", 0) != 1)
        return fail("cannot redraw the view \"view\"");
    const std::string summary = GDrec_summary(view);
    std::printf("%s", summary.empty() ? "nothing was drawn\n" : summary.c_str());
    return 0;
}

int main(int argc, char** argv) {
    const bool geometry = argc > 1 && std::string(argv[1]) == "-geometry";
    if (geometry) {
        --argc;
        ++argv;
    }
    const char* text = argc > 1 ? argv[1] : "examples/scene_log.v";
    const char* calls_file = argc > 2 ? argv[2] : "scene_log_calls.txt";
    ERRset_report_lines(kProgram);
    CKeltrovaApp app;
    KTparse_command_line(app, std::vector<std::string>{"-offscreen"});
    if (KTom_init(app) != 1) return fail("the runtime did not start");
    if (OMopen_file(OMinst_obj, text, 0) != 1) return fail(std::string("cannot apply ") + text);
    const OMobj_id view_id = OMfind_str_subobj(OMinst_obj, "view", 0);
    auto* view = OMis_null_obj(view_id) ? nullptr : GDlocal<GDview>(view_id);
    if (!view) return fail(std::string(text) + " makes no view \"view\"");
    if (view->renderer != GD_RENDERER_REC || !view->window_info)
        return fail("the view \"view\" does not draw on the recording renderer (renderer 6)");
    if (geometry) {
        std::printf("%s: view \"view\", %d x %d pixels, one full redraw\n", text,
                    view->window_info->width, view->window_info->height);
        return print_geometry(view);
    }
    // A pipe or a device named as the calls file is refused at once instead of waited on, and
    // a calls file that was there is replaced only by a whole new one.
    kt_io::OutputFile out = kt_io::OutputFile::open(calls_file, "w");
    if (!out) return fail(std::string("cannot write \"") + calls_file + "\": " + out.why());
    std::printf("%s: view \"view\" on the recording renderer, %d x %d pixels, %d camera%s\n", text,
                view->window_info->width, view->window_info->height, view->ncams,
                view->ncams == 1 ? "" : "s");
    const struct {
        const char* what;
        const char* change;  // V text that asks for the redraw; null: what was already logged
        const char* needs;   // an object the change writes into; skipped without it
    } steps[] = {
        {"loading the scene (bound, given its window and drawn once)", nullptr, nullptr},
        {"a redraw of the unchanged scene", "view.refresh = 1;", nullptr},
        {"a redraw after the field \"pole\" changed",
         "pole.coordinates.values = {-0.05,-2,0, 0.05,-2,0, -0.05,0,0, 0.05,0,0, -0.05,2,0, "
         "0.05,2,0};",
         "pole"},
    };
    for (const auto& step : steps) {
        if (step.needs && OMis_null_obj(OMfind_str_subobj(OMinst_obj, step.needs, 0))) continue;
        if (step.change) {
            GDrec_clear(view);
            if (OMparse_buffer(OMinst_obj, step.change, 0) != 1)
                return fail(std::string("cannot apply \"") + step.change + "\"");
        }
        const std::string log = GDrec_log(view);
        summarise(step.what, log, step.change != nullptr);
        out.print("== %s\n", step.what);
        out.text(log.c_str());
    }
    if (!out.close())
        return fail(std::string("could not write all of \"") + calls_file + "\": " + out.why());
    std::printf("every call: %s\n", calls_file);
    return 0;
}
