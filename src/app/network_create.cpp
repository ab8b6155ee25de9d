// The building of the network for a data file: the viewer that fits its data type, a reader
// module named after the file, the method modules the user's method bits allow, and the
// bookkeeping of the readers loaded so far in the network-building object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/kanji.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/app/controller_ui.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"
#include "src/app/registry.h"
#include "src/app/viewer.h"
#include "src/dv/viewer_defaults.h"

namespace {

OMobj_id sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

// Sets a string when the object holds the sub-object (a reader type may lack a value).
void set_str_if_there(OMobj_id obj, const char* name, const std::string& v) {
    OMobj_id id = sub(obj, name);
    if (!OMis_null_obj(id)) OMset_str_val(id, v.c_str());
}

// The V type of the reader of a data-type code, in the application's library.
const char* reader_type(int code) {
    if (code == 1) return "KTgeomReader";
    if (code == 2) return "KTimageReader";
    if (code == 3) return "KTkvgeoReader";
    if ((code >= 4 && code <= 15) || code == 20 || code == 21 || (code >= 24 && code <= 27) ||
        (code >= 55 && code <= 60))
        return "KTfieldReader";
    if ((code >= 16 && code <= 19) || code == 22 || code == 23 || (code >= 28 && code <= 45) ||
        (code >= 61 && code <= 67))
        return "KTucdReader";
    if (code == 46) return "KTpdbReader";
    if (code == 47 || code == 48) return "KTcubeReader";
    if (code == 49) return "KTlogReader";
    if (code == 50) return "KTlwoReader";
    if (code == 51) return "KTkgfReader";
    if (code == 52) return "KTdxfReader";
    if (code == 53) return "KTpolygonReader";
    if (code == 54) return "KTtriangleReader";
    if (code == 68) return "KTqrvFEReader";
    if (code == 69) return "KTpstFEReader";
    if (code == 70) return "KTexpFEReader";
    return nullptr;
}

// Whether a data-type code keeps its name for the data-set values ("dataname_config").
bool named_data(int code) {
    return (code >= 4 && code <= 45) || code == 47 || code == 48 || (code >= 55 && code <= 67);
}

}  // namespace

namespace kt_network {

std::string appl_name(OMobj_id obj) {
    auto v = kt::om::Params(obj).get_string("appl_name");
    return v && !v->empty() ? *v : "Keltrova";
}

std::string control_name(OMobj_id obj) {
    auto v = kt::om::Params(obj).get_string("control_name");
    return v && !v->empty() ? *v : "Keltrovacontroller";
}

}  // namespace kt_network

using kt_network::appl_name;
using kt_network::control_name;

int KTread_method_bitflag() {
    // The key is made at the first read, so that the bits have their place in the store.
    KTreg_create_key("Method");
    uint32_t bits = 0;
    if (KTreg_get_dword("Method", "BITFLAG", &bits) != KTREG_OK) return 0;
    return static_cast<int>(bits);
}

int KTmethod_bits_update(OMobj_id params, int, int) {
    double v = 0;
    if (OMget_name_real_val(params, OMstr_to_name("method_bit"), &v) != 1 || !std::isfinite(v) ||
        v < static_cast<double>(INT32_MIN) || v > static_cast<double>(INT32_MAX))
        return 1;
    const auto bits = static_cast<uint32_t>(static_cast<int32_t>(v));
    uint32_t stored = 0;
    const int32_t read = KTreg_get_dword("Method", "BITFLAG", &stored);
    // Nothing to write when the store holds the bits already, or holds none and they are 0
    // (which a build reads for a missing value anyway): a build that sets the bits it read
    // writes nothing.
    if ((read == KTREG_OK && stored == bits) || (read == KTREG_MISSING && bits == 0)) return 1;
    KTreg_set_dword("Method", "BITFLAG", bits);
    return 1;
}

int KTthreads_update(OMobj_id params, int, int) {
    // A count the environment gave the run ("KT_THREADS") stands.
    const char* env = std::getenv("KT_THREADS");
    if (env && *env) return 1;
    const kt::om::Params set(
        OMfind_str_subobj(params, "env.env_params.multi_thread", 1));
    const int on = set.get<int>("MultiThread_on", 0);
    const int num = set.get<int>("Thread_num", 0);
    uint32_t stored = 0;
    int n = 0;  // the machine's cores
    if (on) {
        if (num >= 1) {
            n = std::min(num, kt::kMaxThreads);
        } else {
            ERRverror("KTthreads_update", ERR_WARNING,
                      "the setting %d (ENV_MULTITHREAD_NUM) is not a number of threads: the %d "
                      "cores of the machine are used",
                      num, kt::hardware_threads());
        }
    } else if (KTreg_get_dword("Environment", "ENV_MULTITHREAD_ON", &stored) == KTREG_OK) {
        // Switched off by the user: one thread. A user who never chose keeps the machine's cores.
        n = 1;
    }
    // Never chosen: the count the run started with stays, unless a choice made in this run
    // changed it.
    static bool chose = false;
    if (n == 0 && !chose) return 1;
    chose = n != 0;
    if (kt::thread_count() != (n ? n : kt::hardware_threads())) kt::set_thread_count(n);
    return 1;
}

int KTdelete_reader_modules(OMobj_id obj, char** names, char** codes, int count) {
    kt_network::Op outer;
    const std::string appl = appl_name(obj);
    const std::string control = control_name(obj);
    OMobj_id appl_obj = sub(OMinst_obj, appl.c_str());
    OMobj_id control_obj = sub(OMinst_obj, control.c_str());
    if (OMis_null_obj(appl_obj) || OMis_null_obj(control_obj)) return -22;

    int bits = -1;
    OMobj_id params = OMfind_obj(obj, OMstr_to_name("params"), 0);
    if (!OMis_null_obj(params)) {
        double v = 0;
        bits = OMget_name_real_val(params, OMstr_to_name("method_bit"), &v) == 1
                   ? static_cast<int>(v)
                   : 0;
    }
    OMstatus_check(10, "", nullptr);
    for (int i = 0; i < count; ++i) {
        if (!names || !names[i]) continue;
        {
            kt_network::Op op;
            OMstatus_check(
                static_cast<int>(static_cast<float>(i) * (80.0f / static_cast<float>(count))), "",
                nullptr);
        }
        {
            kt_network::Op op;
            // The callers hand in reader names only: module deletion leaves out a display name
            // that matched no reader, so "Params" or "UI" never reach here.
            OMobj_id reader = sub(appl_obj, names[i]);
            if (!OMis_null_obj(reader)) {
                if (kt_network::debug()) ERRprint(1, "list[%d]: %s\n", i, names[i]);
                OMuser_destroy_obj(reader);
                KTbuild_network(codes ? codes[i] : nullptr, 2, names[i], appl.c_str(),
                                control.c_str(), nullptr, 0, bits);
            }
        }
        {
            kt_network::Op op;
            OMobj_id data_set = sub(control_obj, names[i]);
            if (!OMis_null_obj(data_set)) OMuser_destroy_obj(data_set);
        }
    }
    return 0;
}

int KTclear_network(OMobj_id obj) {
    int n = 0;
    {
        kt_network::Op op;
        OMstatus_check(5, "", nullptr);
        const kt::om::Params p(obj);
        n = static_cast<int>(p.array_size("list"));
        if (n > 0) {
            std::vector<std::optional<std::string>> list(static_cast<size_t>(n)), codes(list);
            std::vector<char*> lp(static_cast<size_t>(n)), cp(static_cast<size_t>(n));
            for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                list[i] = p.get_string("list", static_cast<int64_t>(i));
                codes[i] = p.get_string("ktconfig", static_cast<int64_t>(i));
                lp[i] = list[i] ? list[i]->data() : nullptr;
                cp[i] = codes[i] ? codes[i]->data() : nullptr;
            }
            KTdelete_reader_modules(obj, lp.data(), cp.data(), n);
        }
    }
    const std::string appl = appl_name(obj);
    OMobj_id appl_obj;
    {
        kt_network::Op op;
        appl_obj = sub(OMinst_obj, appl.c_str());
        if (OMis_null_obj(appl_obj)) {
            KTparse_vtext(OMinst_obj, "$push\nKeltrova.Keltrova Keltrova;$pop\n");
            appl_obj = sub(OMinst_obj, appl.c_str());
        }
        OMstatus_check(80, "", nullptr);
    }
    {
        kt_network::Op op;
        OMobj_id viewer = OMis_null_obj(appl_obj) ? OMnull_obj : sub(appl_obj, "KTviewer");
        if (!OMis_null_obj(viewer)) OMuser_destroy_obj(viewer);
        OMstatus_check(90, "", nullptr);
    }
    {
        kt_network::Op op;
        OMobj_id demo = OMis_null_obj(appl_obj) ? OMnull_obj : sub(appl_obj, "Demo");
        if (!OMis_null_obj(demo)) OMuser_destroy_obj(demo);
        OMstatus_check(95, "", nullptr);
    }
    {
        kt_network::Op op;
        if (n != 0) {
            for (const char* name : {"list", "ktconfig", "list_alias"})
                OMset_array_size(sub(obj, name), 0);
        }
        kt::om::Params(obj).set("empty", 1);
        OMstatus_check(100, "", nullptr);
    }
    KTname_file_in_caption("");
    KTmethod_bar_follow_data();
    return 1;
}

void KTname_file_in_caption(const std::string& file) {
    const OMobj_id shell = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.UI.shell", 0);
    if (OMis_null_obj(shell)) return;
    const size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string caption = base.empty() ? "Keltrova" : base + " \u2014 Keltrova";
    const kt::om::Params p(shell);
    if (p.get_string("title").value_or("") != caption) p.set("title", caption);
}

std::string KTdata_display_name(const std::string& filename, const std::string& reader) {
    // The user knows a data set by its file's name, not by the object name made of it.
    std::string display;
    std::vector<char> converted(filename.size() + 1);
    if (KANJIsjis_to_euc(filename.c_str(), converted.data()) != 0) {
        const char* b = FILEget_base_name(converted.data(), 0);
        std::string base = b ? b : "";
        std::vector<char> back(base.size() + 1);
        KANJIeuc_to_sjis(base.c_str(), back.data());
        display = back.data();
    } else {
        const char* b = FILEget_base_name(filename.c_str(), 0);
        display = b ? b : "";
    }
    if (display.empty()) display = reader;
    // A second data set of the same file name is told apart by its reader's tail.
    const size_t hash = reader.rfind('#');
    if (hash != std::string::npos && hash != 0) display += " " + reader.substr(hash);
    return display;
}

char* KTmake_reader_name(const char* file, const char* appl) {
    if (!file || !appl) return nullptr;
    const char* base = FILEget_base_name(file, 0);
    if (!base) return nullptr;
    std::string plain = base;
    for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7f);
    char valid[512];
    if (!OMret_valid_obj_name(plain.c_str(), valid, sizeof valid) || !*valid) return nullptr;
    OMobj_id appl_obj = sub(OMinst_obj, appl);
    if (OMis_null_obj(appl_obj)) return nullptr;

    // The reader's name also names its data set in the controller, and the texts find both by
    // searching outward from there: it must not be a name the controller or the instance root
    // already uses ("UI", "Params", the controller itself...).
    OMobj_id control_obj = sub(OMinst_obj, "Keltrovacontroller");
    auto taken = [&](const std::string& name) {
        const OMobj_name n = OMstr_to_name(name.c_str());
        return !OMis_null_obj(OMfind_subobj(appl_obj, n, 0)) ||
               (!OMis_null_obj(control_obj) && !OMis_null_obj(OMfind_subobj(control_obj, n, 0))) ||
               !OMis_null_obj(OMfind_subobj(OMinst_obj, n, 0));
    };
    std::string name = OMname_to_str(OMget_uniq_name(appl_obj, OMstr_to_name(valid), 0));
    if (taken(name)) {
        std::string stem = valid;
        const size_t hash = stem.find('#');
        if (hash != std::string::npos) stem.resize(hash);
        for (int k = 1; taken(name); ++k) name = stem + "#" + std::to_string(k);
    }
    if (name.size() > 511) return nullptr;
    return strdup(name.c_str());
}

namespace {

// A stored value the new viewer cannot take is told once per value, not at every viewer.
void tell_unusable(const char* what, int value, const char* range) {
    static std::vector<std::pair<std::string, int>> told;
    for (const auto& t : told)
        if (t.first == what && t.second == value) return;
    told.emplace_back(what, value);
    ERRverror("KTcreate_viewer", ERR_WARNING,
              "the stored viewer default %s %d is not %s: the viewer keeps its own", what, value,
              range);
}

}  // namespace

// The size goes into the controller's shell values the viewer takes, the renderer into the
// default renderer new views take, and the stereo switch into the user's stereo setting the
// views follow. What the store lacks leaves those as they are. OpenGL is taken only where it
// can draw and the user did not ask for software in the environment (the default renderer then
// stays software).
void KTtake_viewer_defaults() {
    const KTviewer_stored_defaults d = KTread_viewer_defaults();
    const OMobj_id params = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.Params.params", 0);
    const auto size = [&](const char* what, const std::optional<int>& v, const char* name) {
        if (!v || OMis_null_obj(params)) return;
        if (!KTviewer_size_usable(*v)) {
            tell_unusable(what, *v, "16 to 16384 pixels");
            return;
        }
        const OMobj_id id = sub(params, name);
        if (!OMis_null_obj(id)) OMset_int_val(id, *v);
    };
    size("width", d.width, "viewer_shell_width");
    size("height", d.height, "viewer_shell_height");

    const OMobj_id config = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG", 0);
    if (d.renderer && !OMis_null_obj(config)) {
        const kt::om::Params c(config);
        if (*d.renderer != 0 && *d.renderer != 1)
            tell_unusable("renderer", *d.renderer, "0 (software) or 1 (OpenGL)");
        else if (*d.renderer == 0 || c.get<int>("gd_gl_active", 0) == 1)
            c.set("gd_default_renderer", *d.renderer);
    }
    if (d.stereo) {
        const OMobj_id stereo =
            OMfind_str_subobj(OMtempl_obj, "Keltrova.user_env.view.stereo.stereo_enable", 0);
        if (!OMis_null_obj(stereo)) OMset_int_val(stereo, *d.stereo != 0 ? 1 : 0);
    }
}

void KTcreate_viewer(OMobj_id obj, int kase, int code, const char* appl, const char* /*control*/) {
    if (kase == 3) {
        KTparse_vtext(OMinst_obj, "$push\nScheduler.percent_done=50;$pop\n");
        return;
    }
    KTclear_network(obj);
    KTtake_viewer_defaults();
    const std::string shell =
        "visible=0;x=Keltrovacontroller.Params.params.viewer_shell_x;"
        "y=Keltrovacontroller.Params.params.viewer_shell_y;"
        "width=Keltrovacontroller.Params.params.viewer_shell_width;"
        "height=Keltrovacontroller.Params.params.viewer_shell_height;";
    std::string t = "$push\nScheduler.percent_done=20;$pop\n";
    t += "$push\n" + std::string(appl) + "." + appl + " " + appl + ";$pop\n";
    t += "$push\nScheduler.percent_done=40;$pop\n";
    t += std::string(appl) + "{";
    if (code == 2) {
        t += "$push\nKeltrova.KTviewer2D KTviewer{viewer_params{" + shell + "};};$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.viewer3d=0;$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.fe_anim2d_index=1;$pop\n";
    } else if (code >= 68 && code <= 70) {
        t += "$push\nKeltrova.FEKTviewer3D KTviewer{viewer_params{" + shell + "};};$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.viewer3d=1;$pop\n";
    } else {
        t += "$push\nKeltrova.KTviewer3D KTviewer{viewer_params{" + shell + "};};$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.viewer3d=1;$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.fe_anim2d_index=1;$pop\n";
        t += "$push\n Keltrovacontroller.Params.params.fe_anim3d_index=1;$pop\n";
    }
    t += "};";
    t += "$push\nScheduler.percent_done=40;$pop\n";
    t += "$push\nKeltrova.KTviewer.viewer_params.visible=1;$pop\n";
    t += "$push\nScheduler.percent_done=50;$pop\n";
    KTparse_vtext(OMinst_obj, t.c_str());
}

void KTcreate_reader(OMobj_id obj, int code, const char* reader, const char* /*file*/,
                     const char* appl, const char* /*control*/) {
    const char* type = reader_type(code);
    std::string type_text;
    if (!type) {
        type_text = "group";
    } else {
        // A multi-step UCD file has a reader of its own, which takes the single-step files too.
        auto data_type = kt::om::Params(obj).get_string("data_type");
        if (std::strcmp(type, "KTucdReader") == 0 && data_type && *data_type == "ucd3")
            type = "KTucd3Reader";
        type_text = std::string(appl) + "." + type;
    }
    std::string t = "$push\nScheduler.percent_done=55;$pop\n";
    t += "$push\n" + std::string(appl) + "{" + type_text + " " + reader + ";};$pop\n";
    t += "$push\nScheduler.percent_done=60;$pop\n";
    KTparse_vtext(OMinst_obj, t.c_str());
}

void KTcreate_method_modules(int code, const char* reader, const char* appl, const char* control,
                             int bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", code);
    KTbuild_network(text, 1, reader, appl, control, nullptr, 0, bits);
    KTparse_vtext(OMinst_obj, "$push\nScheduler.percent_done=85;$pop\n");
}

namespace {
int build_network(OMobj_id obj);
}  // namespace

int KTcreate_modules_update(OMobj_id obj, int /*event_mask*/, int seq) {
    OMstatus_check(5, "", nullptr);
    const auto changed = [&](const char* name) { return OMchanged(sub(obj, name), seq) == 1; };
    if (!changed("config") && (changed("case") || changed("filename") || changed("list"))) return 0;
    // The network is built once the notifications of the file's typing have settled, as a change
    // of the user's: what the new windows, views and modules then do among themselves (a view
    // fitting its camera, a frame sizing its label) is their own business, not a cycle back
    // through the build that made them.
    OMrun_when_settled_afresh(obj, build_network);
    return 1;
}

namespace {

// Once the new data are read and under the viewer's camera.
int turn_viewer(OMobj_id viewer) {
    KTviewer_turn_new_data(viewer);
    return 1;
}

int build_network(OMobj_id obj) {
    const int config = kt::om::Params(obj).get<int>("config", 0);
    const std::string appl = appl_name(obj);
    const std::string control = control_name(obj);
    const int kase = kt::om::Params(obj).get<int>("case", 0);
    const std::optional<std::string> filename = kt::om::Params(obj).get_string("filename");
    // Nothing to open (the object has just been made, or the file was refused before it was
    // typed): the current network stays.
    if (!filename || filename->empty()) return 0;
    if (!kt_network::plain_name(appl.c_str()) || !kt_network::plain_name(control.c_str())) {
        ERRverror("KTcreate_modules_update", ERR_ERROR,
                  "the application \"%s\" or the controller \"%s\" is not a valid object name: "
                  "\"%s\" is not opened",
                  appl.c_str(), control.c_str(), filename->c_str());
        kt_network::Op op;
        kt::om::Params(obj).set("err_no", -22);
        return 1;
    }

    KTcreate_viewer(obj, kase, config, appl.c_str(), control.c_str());
    char* reader = KTmake_reader_name(filename->c_str(), appl.c_str());
    if (!reader) {
        kt_network::Op op;
        kt::om::Params(obj).set("err_no", -22);
    } else {
        KTcreate_reader(obj, config, reader, filename->c_str(), appl.c_str(), control.c_str());
        {
            // The reader keeps this file as its own value: the next file opened, or added,
            // changes the controller's file name, and must not re-read this data set.
            kt_network::Op op;
            OMobj_id r = OMfind_str_subobj(OMinst_obj, (appl + "." + reader).c_str(), 0);
            if (!OMis_null_obj(r)) {
                for (const char* what : {"module", "executable", "data_type"}) {
                    auto v = kt::om::Params(obj).get_string(what);
                    if (v && !v->empty()) set_str_if_there(r, what, *v);
                }
                set_str_if_there(r, "filename", *filename);
            }
        }
        const int bits = KTread_method_bitflag();
        OMobj_id params = OMfind_obj(obj, OMstr_to_name("params"), 0);
        if (!OMis_null_obj(params))
            OMset_name_real_val(params, OMstr_to_name("method_bit"), static_cast<double>(bits));
        KTcreate_method_modules(config, reader, appl.c_str(), control.c_str(), bits);
        KTparse_vtext(OMinst_obj, "$push\nScheduler.percent_done=95;$pop\n");
        {
            kt_network::Op op;
            OMstatus_check(20, "", nullptr);
        }
        {
            kt_network::Op op;
            const kt::om::Params p(obj);
            const int n = static_cast<int>(p.array_size("list"));
            OMobj_id list = sub(obj, "list");
            OMset_array_size(list, n + 1);
            OMset_str_array_val(list, n, reader);
            OMobj_id codes = sub(obj, "ktconfig");
            OMset_array_size(codes, n + 1);
            OMset_str_array_val(codes, n, std::to_string(config).c_str());
            if (named_data(config)) {
                p.set("dataname_config", config);
                OMset_name_str_val(obj, OMstr_to_name("data_name"), reader);
            }
            const std::string display = KTdata_display_name(*filename, reader);
            const int m = static_cast<int>(p.array_size("list_alias"));
            OMobj_id alias = sub(obj, "list_alias");
            OMset_array_size(alias, m + 1);
            OMset_str_array_val(alias, m, display.c_str());
            p.set("saved", 0);
            p.set("done", 1);
            OMstatus_check(90, "", nullptr);
        }
        // Data added to those open keep the caption and the view the user has.
        if (kase != 3) KTname_file_in_caption(*filename);
        KTmethod_bar_follow_data();
        // The first picture of 3D data is turned as peers show it, once the data are read;
        // images have their own viewer, and the front end's viewer shows what its peer sends
        // as it comes.
        if (kase != 3 && config != 2 && !(config >= 68 && config <= 70)) {
            const OMobj_id viewer = OMfind_str_subobj(OMinst_obj, (appl + ".KTviewer").c_str(), 0);
            if (!OMis_null_obj(viewer)) OMrun_when_settled(viewer, turn_viewer);
        }
        std::free(reader);
    }
    OMstatus_check(100, "", nullptr);
    return 1;
}

}  // namespace
