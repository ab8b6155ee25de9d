// Every entry point of the program, registered by name in the runtime's start-up stages.
//
// The second stage is one list of steps in a fixed order: the runtime resolves names only when
// a method runs, but start-up calls inside the list (fonts, the widget layer, palettes) rely on
// what the steps before them registered. A subsystem adds its functions as a table of {function,
// name} pairs or a start-up call in its own step; steps whose subsystem does not exist yet are
// empty.
#include "src/app/registration.h"

#include <span>
#include <string>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/os/dialog_service.h"
#include "platform/start/start.h"
#include "src/app/app_methods.h"
#include "src/app/multiview.h"
#include "src/app/network.h"
#include "src/app/save_dialog.h"
#include "src/app/undo_journal.h"
#include "src/anim/anim_methods.h"
#include "src/movie/capture_modules.h"
#include "src/cmap/cmap.h"
#include "src/dmap/dmap.h"
#include "src/dmap/dmap_modules.h"
#include "src/dv/dv_register.h"
#include "src/dv/path_setup.h"
#include "src/fe/fe_methods.h"
#include "src/fe/fe_register.h"
#include "src/gen/gen_register.h"
#include "src/fieldfile/field_register.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/palette/pal.h"
#include "src/gd/roi/roi.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/georead/geo_records.h"
#include "src/gfa/gfa_archive.h"
#include "src/image/image_register.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules_register.h"
#include "src/molread/molread_register.h"
#include "src/ncobj/ncobj_register.h"
#include "src/params/object_types.h"
#include "src/readers/kt_readers_register.h"
#include "src/render/gl/gl_iline.h"
#include "src/render/gl/gl_internal.h"
#include "src/render/ps/vps_backend.h"
#include "src/render/rec/gd_recorder.h"
#include "src/render/sw/sw_register.h"
#include "src/render/vrml/vrml_backend.h"
#include "src/ucd/ucd_register.h"
#include "src/writers/print_field_register.h"
#include "src/writers/stl_register.h"
#include "src/writers/writers_register.h"
#include "src/ui/ui_ctl_c_register.h"
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_ctl_a_register.h"
#include "src/ui/ui_ctl_b_register.h"
#include "src/ui/ui_register.h"
#include "src/ui/ui_res_register.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_menus_register.h"
#include "src/ui/ui_views_register.h"
#include "src/ui/ui_dlg_register.h"
#include "src/ui/ui_appearance.h"
#include "src/journal/journal.h"

namespace {

// The program's arguments, kept from the first stage for the graphics display's start-up.
int* g_argc = nullptr;
char** g_argv = nullptr;

// The graphics display: "-nohw" taken from the arguments, the trackball's functions and the
// output table, the methods of views, render states, cameras and graphics objects, and the
// recording renderer.
int graphics_display_start() {
    int ok = GDinit(g_argc, g_argv);
    int (*const steps[])() = {GDview_register_funcs, GDstate_register_funcs,
                              GDcamera_register_funcs, GDobject_register_funcs, GDrec_register};
    for (auto step : steps)
        if (step() != 1) ok = 0;
    return ok;
}

// The widget layer's options are taken out of the arguments, its handlers installed and its
// global data linked under the root: after the object definitions are loaded, which hold that
// data, and before any window is made.
int widget_layer_start() {
    UIset_start_handlers({&UIinstallDialogHandlers, &UIinstallPaletteHandler});
    WTinit_fonts();  // the families of every language, before any window makes a font
    UIglobal_init(g_argc, g_argv);
    return 1;
}

// The block of the widget layer's methods ends with its start-up: the hidden shell and the
// exit function.
int widget_layer_system() {
    const int ok = UIres_register() & UIviews_register() & UIctl_a_register() &
                   UIctl_c_register() & UIchoice_register() & UIdlg_register() &
                   UImenus_register();
    UIsystem_init();
    return UIinteractors_register() == 1 ? ok : 0;
}

struct Stage {
    const char* what;
    int (*start)();                       // the step's start-up call, or null
    std::span<const OMnamed_func> table;  // the step's entry points
};

// ---- 26: the application's own functions ----

// The instance, release and method functions of the application's object types, the probes of
// the data types whose readers exist (the reader framework's methods are in the table), the
// writer module, and then each format: its reader record, probes, writer and modules, from its
// own folder. A new format adds one call here.
int app_own_functions() {
    int (*const steps[])() = {
        KTregister_object_types, KTreaders_register_probes, KTwriters_register,
        KTimage_register,        KTfieldfile_register,      KTucd_register,
        KTstl_writer_register,   KTprint_field_register,    KTdv_register,
        KTfe_register,
        KTncobj_register,        KTmolread_register,        KTgeoread_register,
        KTanim_register,         KTmovie_register,
        GDroi_register,          GDinteract_register,
        KTnetwork_register,      KTappl_file_register,      KTshell_parts_register,
        KTcontroller_register,   KTviewer_register,
        KTsave_dialog_register,
        KTmultiview_register,
    };
    int ok = 1;
    FEKTset_method_table(KTread_method_bitflag, KTinit_method_table);  // the front end's local methods
    for (auto step : steps)
        if (step() != 1) ok = 0;
    // Last: the program folders go in front of PATH, for what the process starts from now on.
    if (KTsetup_path_env(g_argc ? *g_argc : 0, g_argv) != 1) ok = 0;
    return ok;
}

// ---- 14: the colour-map editor modules ----

// The datamap image and colour modules, then the editor's own modules.
int colour_map_editor_modules() {
    int ok = KTdmap_modules_register();
    if (KTcmap_register() != 1) ok = 0;
    return ok;
}

const Stage kStages[] = {
    {"widget-layer fonts and pixmap path", nullptr, {}},
    {"display and font update methods of the widget layer", nullptr, UIdisplay_font_funcs()},
    {"widget-layer start-up (runs once the definitions are loaded)", nullptr, {}},
    {"graphics-display attribute methods", graphics_display_start, {}},
    {"field API functions and transform wrapper types", nullptr, {}},
    {"draw and pick functions per primitive and cell kind", GDconvert_register_funcs, {}},
    {"kernel methods per mesh kind and cell type", UTILregister_mod_util, {}},
    {"general modules", KTgen_register, {}},
    {"file-structure and virtual-palette methods", PALregister, {}},
    {"palette start-up", PALsys_init, {}},
    {"geometry and image capture and replay, frame-archive writers", GFAregister_funcs, {}},
    {"field visualisation module update methods", KTmodules_register, {}},
    {"datamap methods, colour-model conversions and interpolations", KTdmap_register, {}},
    {"colour-map editor modules", colour_map_editor_modules, {}},
    {"widget object types", widget_layer_system, UIwindow_funcs()},
    {"default shell, toolbar and option-list helpers", nullptr, {}},
    {"software volume renderer", GDsw_volume_register_funcs, {}},
    {"graphics-display modules", GDdisplay_register_funcs, {}},
    {"trackball functions", nullptr, {}},
    {"software renderer", GDsw_register_funcs, {}},
    {"OpenGL renderer", GDgl_register_funcs, {}},
    {"illuminated polylines", GDgl_iline_register_funcs, {}},
    {"VRML output", GDvrml_register, {}},
    {"PostScript output", GDvps_register, {}},
    {"array-set combination module", nullptr, {}},
    {"the application's own functions", app_own_functions, KTreaders_named_funcs()},
    {"undo journal object", KTundo_register, {}},
    {"session journal and V text modules", [] { return GMODjournal_register(g_argc, g_argv); }, {}},
};

}  // namespace

int KTregister_first_stage(int* argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    OMset_my_proc_name(OMstr_to_name("zedezud"));
    OMset_init_state(4);
    FLDfunc_init(argc ? *argc : 0, argv, nullptr, 0);
    KTundo_create_handler_type();
    return 1;
}

int KTregister_after_definitions() {
    widget_layer_start();
    GDset_old_lights();
    return GDchoose_default_renderer();
}

int KTregister_entry_points() {
    int ok = 1;
    int step = 0;
    for (const Stage& s : kStages) {
        ++step;
        int r = 1;
        if (!s.table.empty())
            r = OMadd_named_funcs(s.table.data(), static_cast<int>(s.table.size()));
        if (s.start && s.start() != 1) r = 0;
        if (r != 1) {
            ERRverror("KTregister_entry_points", ERR_ERROR,
                      "registration step %d (%s) did not register everything", step, s.what);
            ok = 0;
        }
    }
    return ok;
}

int KTstart_journal(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    GMODinit(&argc, argv.data());
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    args = std::move(left);
    return 1;
}

int KTstart_headless(const char* program_name) {
    kt::os::setOffscreen(true);
    static std::string name;
    name = program_name ? program_name : "keltrova";
    static char* argv[2] = {nullptr, nullptr};
    argv[0] = name.data();
    int argc = 1;
    OMstart_state* state = nullptr;
    OMpre_init(argc, argv, &state);
    KTregister_first_stage(&argc, argv);
    OMbase_init(argc, argv);
    if (KTregister_entry_points() != 1 || OMfinish_init(argc, argv, state) != 1) return 0;
    KTregister_after_definitions();
    return 1;
}
