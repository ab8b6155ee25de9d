// Graphics-display start-up.
#include <cstdlib>
#include <cstring>

#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Starts at 1; a "-nohw" argument clears it in GDinit, which never sets it back to 1.
int g_hw_available = 1;

}  // namespace

int GDhw_available() {
    return g_hw_available;
}

void GDtest_set_hw_available(int on) {
    g_hw_available = on ? 1 : 0;
}

// Only the presence of XP_OLD_LIGHTS counts, so an empty value enables this too. A null id from
// any lookup passes down the chain, leaving one check before the matrix is written.
int GDset_old_lights() {
    if (!std::getenv("XP_OLD_LIGHTS")) return 0;
    const OMobj_id gdm = OMfind_subobj(OMtempl_obj, OMstr_to_name("GDM"), 1);
    const OMobj_id lights = OMis_null_obj(gdm) ? OMnull_obj : OMfind_subobj(gdm, OMstr_to_name("Mlights"), 1);
    const OMobj_id xform =
        OMis_null_obj(lights) ? OMnull_obj : OMfind_subobj(lights, OMstr_to_name("LightXform"), 1);
    if (OMis_null_obj(xform)) return 0;
    Matr4 m;
    MATmat4_identity(m);
    return GDset_float_array(xform, "mat", 16, &m[0][0]) == 1 ? 1 : 0;
}

int GDinit(int* argc, char** argv) {
    if (argc && argv) {
        // Every "-nohw" goes, with the pointers after it (the terminating null among them).
        for (int i = 1; i < *argc;) {
            if (argv[i] && std::strcmp(argv[i], "-nohw") == 0) {
                g_hw_available = 0;
                // Reads up to argv[*argc], so the array needs its terminating null entry. i stays
                // put to test the argument that moved in: {app, -nohw, -nohw, x} with *argc 4 ends
                // as {app, x} with *argc 2.
                for (int k = i; k < *argc; ++k) argv[k] = argv[k + 1];
                --*argc;
            } else {
                ++i;
            }
        }
    }
    // The result is dropped because 0 also means the variable is unset, which is no start-up
    // failure.
    GDset_old_lights();
    int ok = 1;
    const OMnamed_func track[] = {
        {OMgeneric(GDtrack_rotate), "GDtrack_rotate"},
        {OMgeneric(GDtrack_scale), "GDtrack_scale"},
        {OMgeneric(GDtrack_xlate), "GDtrack_xlate"},
        {OMgeneric(GDtrack_zlate), "GDtrack_zlate"},
    };
    // A failed registration clears ok but the remaining ones are still attempted.
    for (const OMnamed_func& f : track)
        if (OMadd_named_func(f.func, f.name) != 1) ok = 0;
    // The output table, each in the family of its type, so that an output object's function
    // sub-element can only name a function of the right kind.
    const OMnamed_func view_calls[] = {
        {OMgeneric(GDoutput_init), "GDoutput_init"},
        {OMgeneric(GDoutput_flush), "GDoutput_flush"},
        {OMgeneric(GDoutput_done), "GDoutput_done"},
    };
    const OMnamed_func writes[] = {
        {OMgeneric(GDfield_output_write), "GDfield_output_write"},
        {OMgeneric(GDfile_output_write), "GDfile_output_write"},
    };
    // The literal counts here and below must match the array lengths.
    if (OMadd_named_funcs_family(view_calls, 3, OM_FUNC_RENDER_VIEW) != 1) ok = 0;
    if (OMadd_named_funcs_family(writes, 2, OM_FUNC_RENDER_OUTPUT_WRITE) != 1) ok = 0;
    return ok;
}
