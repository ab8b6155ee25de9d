// The geometry example: builds a small geometry through an edit list — a wavy surface mesh with
// vertex normals, a helix as a polyline, five coloured spheres and a title label — writes its
// objects as a binary geometry file, reads the file back, sends the objects read (with the
// list's colour and property edits) to graphics objects, and draws them off screen with the
// default renderer into a PNG picture through a view's file output.
//
//    kt_geom_demo [geometry file [picture]]     (geom_demo.geo and geom_demo.png)
//
// It prints what it wrote and read. Exit status 0, or 1 after a report on standard error.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/keltrova_app.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_editobj.h"
#include "src/geom/geom_file.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"

namespace {

constexpr const char* kProgram = "kt_geom_demo";
constexpr float kPi = 3.14159265f;

int fail(const std::string& text) {
    ERRerror(kProgram, 0, ERR_ERROR, text.c_str());
    return 1;
}

// A surface of 41 x 41 vertices over [-1, 1]², its height a ripple; the library works out one
// normal per vertex from the faces around it.
GEOMobj* wavy_surface() {
    constexpr int n = 41;
    std::vector<float> v;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = -1 + 2.0f * float(i) / (n - 1), y = -1 + 2.0f * float(j) / (n - 1);
            const float r = std::sqrt(x * x + y * y);
            v.insert(v.end(), {x, y, 0.12f * std::cos(3 * kPi * r) * std::exp(-r)});
        }
    GEOMobj* mesh = GEOMcreate_mesh(nullptr, v.data(), n, n, 0);
    GEOMgen_normals(mesh, 2);
    return mesh;
}

// Two turns of a helix around the surface, shading from yellow to orange along its length.
GEOMobj* helix() {
    constexpr int n = 200;
    std::vector<float> v, c;
    for (int k = 0; k < n; ++k) {
        const float t = float(k) / (n - 1), a = 4 * kPi * t;
        v.insert(v.end(), {1.15f * std::cos(a), 1.15f * std::sin(a), -0.25f + 0.6f * t});
        c.insert(c.end(), {1.0f, 0.9f - 0.45f * t, 0.1f});
    }
    GEOMobj* line = GEOMcreate_obj(GEOM_POLYTRI, nullptr);
    GEOMadd_polyline(line, v.data(), c.data(), n, 0);
    return line;
}

// Five spheres on a ring above the surface, each of its own size and colour.
GEOMobj* spheres() {
    std::vector<float> centres, radii;
    std::vector<float> colours = {0.9f,  0.15f, 0.15f, 0.15f, 0.75f, 0.2f, 0.2f, 0.35f,
                                  0.95f, 0.95f, 0.8f,  0.1f,  0.8f,  0.2f, 0.8f};
    for (int k = 0; k < 5; ++k) {
        const float a = 2 * kPi * float(k) / 5 + 0.3f;
        centres.insert(centres.end(), {0.6f * std::cos(a), 0.6f * std::sin(a), 0.35f});
        radii.push_back(0.09f + 0.025f * float(k));
    }
    GEOMobj* s = GEOMcreate_sphere(nullptr, centres.data(), radii.data(), nullptr, nullptr, 5, 0);
    GEOMadd_colors(s, colours.data(), 5, GEOMappend_verts, 0);
    return s;
}

// A white title above the far edge of the surface.
GEOMobj* title() {
    GEOMobj* l = GEOMcreate_label(
        nullptr, GEOMmake_label_flags(GEOMget_font_number("Helvetica", 1, 0), 0, 0, 0, 0, 0));
    const float at[3] = {-0.95f, 1.05f, 0.45f}, offset[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    GEOMadd_label(l, "surface, helix and spheres", at, offset, 0.06f, white, -1);
    return l;
}

const char* kind_name(int type) {
    switch (type) {
        case GEOM_MESH:
            return "mesh";
        case GEOM_POLYTRI:
            return "polytriangle";
        case GEOM_SPHERE:
            return "sphere";
        case GEOM_LABEL:
            return "label";
        default:
            return "other";
    }
}

struct Named {
    const char* name;
    GEOMobj* obj;
};

// The edits of the scene besides its geometry: the surface's colour and its material, and
// spheres drawn finer than by default.
void look_edits(GEOMedit_list* list) {
    const float steel[3] = {0.45f, 0.62f, 0.85f}, white[3] = {1, 1, 1};
    GEOMedit_color(list, "surface", steel);
    GEOMedit_properties(list, "surface", 0.25f, 0.75f, 0.5f, 30, 1, white);
    GEOMedit_subdivision(list, "spheres", 24);
}

std::string file_size(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? std::to_string(st.st_size) + " bytes" : "?";
}

}  // namespace

int main(int argc, char** argv) {
    ERRset_report_lines(kProgram);
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [geometry file [picture]]\n", kProgram);
        return 1;
    }
    const char* geo = argc > 1 ? argv[1] : "geom_demo.geo";
    const char* png = argc > 2 ? argv[2] : "geom_demo.png";

    // The scene as an edit list: one geometry edit per object, then the look of the surface.
    const std::vector<Named> built = {{"surface", wavy_surface()},
                                      {"helix", helix()},
                                      {"spheres", spheres()},
                                      {"title", title()}};
    GEOMedit_list* list = GEOMinit_edit_list(nullptr);
    for (const Named& n : built) {
        GEOMedit_geometry(list, n.name, n.obj);
        GEOMdestroy_obj(n.obj);  // the list holds the object now
    }
    look_edits(list);

    // Its geometry written as a binary geometry file, in list order.
    std::vector<const GEOMobj*> to_write;
    std::vector<const char*> names;
    for (const GEOMedit_entry* e = list->first; e; e = e->next)
        if (e->type == GEOM_EDIT_GEOMETRY) {
            to_write.push_back(static_cast<const GEOMobj*>(e->data));
            names.push_back(e->name);
        }
    const int written = GEOMwrite_file(geo, to_write.data(), int64_t(to_write.size()), 10);
    if (!written) {
        GEOMdestroy_edit_list(list);
        return 1;  // the writer has said why
    }
    std::printf("%s: %zu objects written, %s\n", geo, to_write.size(), file_size(geo).c_str());

    // Read back, and sent under the names they were written with.
    std::vector<GEOMobj*> read;
    if (!GEOMread_file(geo, &read, 0)) {
        GEOMdestroy_edit_list(list);
        return 1;
    }
    const size_t nread = read.size();
    std::printf("%s: %zu objects read:", geo, nread);
    for (const GEOMobj* o : read) std::printf(" %s", kind_name(o->type));
    std::printf("\n");
    if (nread != names.size()) {
        for (GEOMobj* o : read) GEOMdestroy_obj(o);
        GEOMdestroy_edit_list(list);
        return fail(std::string(geo) + " read back holds " + std::to_string(nread) +
                    " objects, not " + std::to_string(names.size()));
    }
    GEOMedit_list* shown = GEOMinit_edit_list(nullptr);
    for (size_t i = 0; i < nread; ++i) {
        GEOMedit_geometry(shown, names[i], read[i]);
        GEOMdestroy_obj(read[i]);
    }
    look_edits(shown);
    GEOMdestroy_edit_list(list);

    CKeltrovaApp app;
    KTparse_command_line(app, std::vector<std::string>{"-offscreen"});
    if (KTom_init(app) != 1) {
        GEOMdestroy_edit_list(shown);
        return fail("the runtime did not start");
    }
    // The graphics objects hang below one top object, turned 60 degrees about the horizontal
    // axis so that the surface is seen from above at an angle, and scaled by 3.2 to fill the
    // camera's view.
    if (OMparse_buffer(OMinst_obj,
                       "GDM.DefaultObject geometry {\n"
                       "   Xform { mat = {3.2,0,0,0, 0,1.6,-2.771,0, 0,2.771,1.6,0, 0,0,0,1}; };\n"
                       "};",
                       0) != 1) {
        GEOMdestroy_edit_list(shown);
        return fail("cannot make the top graphics object");
    }
    const int key = GEOMobj_names_create(OMinst_obj, "geometry");
    const int sent = key >= 0 && GEOMsend_edit_list(key, shown) == 1;
    GEOMdestroy_edit_list(shown);
    if (!sent) return fail("the edit list could not be turned into graphics objects");

    // The picture: the view draws once it has its window and writes the file output.
    if (OMparse_buffer(OMinst_obj,
                       "GDM.DefaultCamera camera { objects => {<-.geometry}; };\n"
                       "GDM.DefaultHandle handle { width = 640; height = 480; };\n"
                       "GDM.DefaultFileOutput picture;\n",
                       0) != 1)
        return fail("cannot make the camera and the picture's output");
    if (OMset_name_str_val(OMfind_str_subobj(OMinst_obj, "picture", 0), OMstr_to_name("filename"),
                           png) != 1)
        return fail(std::string("cannot name the picture \"") + png + "\"");
    const long errors_before = ERRerror_count();
    if (OMparse_buffer(OMinst_obj,
                       "DefaultView view { handle => <-.handle; back_col = {0.1,0.1,0.15};\n"
                       "   cameras => {<-.camera}; output => <-.picture; };\n",
                       0) != 1)
        return fail("cannot make the view");
    // A picture that could not be written has been reported by its writer.
    if (ERRerror_count() != errors_before) return 1;
    struct stat st {};
    if (::stat(png, &st) != 0)
        return fail(std::string("no picture was written to \"") + png + "\"");
    std::printf("%s: 640 x 480 pixels, %s\n", png, file_size(png).c_str());
    GEOMobj_names_destroy(key, 0);
    return 0;
}
