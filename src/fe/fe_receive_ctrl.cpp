/*
 * Puts received fields on show in the front end, an object named FEKeltrova under OMinst_obj, and
 * switches the socket on and off with it. FEKTReceiveCtrlUpdate picks a row of kNets by mode,
 * builds that viewer net when it is missing, links the field to it and then flips the row's
 * toggle, so that the next run takes the other field of the pair. FEKTReceiveCtrlFrontEndUpdate
 * takes viewers down again and resets what the update remembers. No state is kept in C++
 * variables: the methods meet only through named parameters such as mode, front_end, socket and
 * prev_mode.
 */
#include "src/fe/fe_receive_ctrl.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

using kt::om::Params;

bool ctrl_has(OMobj_id obj, const char* name) {
    return !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(name), 0));
}

// A value that cannot be read counts as 0 in the socket control.
int ctrl_int(OMobj_id obj, const char* name) { return Params(obj).get<int>(name, 0); }

// One row per value of mode, used as the index into kNets. A null viewer means that the mode has
// no net to build, so its other texts must not be parsed.
struct ModeNet {
    const char* viewer;   // viewer in "FEKeltrova"
    const char* holder;   // field holder in "FEKeltrova"
    // The order counts: the viewer and the holder must exist before the $link text that names them
    // both.
    const char* build[4];  // texts that build them, in order
    const char* out;      // output object pair and its toggle (out + "_index")
    // Unused places are null and are skipped when the flags are raised.
    const char* flags[3];
};

const ModeNet kNets[4] = {
    {"KTviewer2D", "FEKT2DObj",
     {"Keltrova.viewers.FEKTviewerRecv2D KTviewer2D;", "KTviewer2D{viewer_params{read_update=1;};};",
      "Keltrova.DataIO.FEKT2DObj FEKT2DObj;", "$link KTviewer2D.image_in FEKT2DObj.obj\n"},
     "out2D",
     {"image_visible", "recv_image", nullptr}},
    {"KTviewer3D", "FEKT3DObj",
     {" Keltrova.viewers.FEKTviewerRecv3D KTviewer3D;",
      "$push\n KTviewer3D{viewer_params{read_update=1;};}; \n$pop\n",
      "Keltrova.DataIO.FEKT3DObj FEKT3DObj;", "$link KTviewer3D.polygon_in FEKT3DObj.obj\n"},
     "out3D",
     {"polygon_visible", "recv_polygon", nullptr}},
    {nullptr, nullptr, {nullptr, nullptr, nullptr, nullptr}, "outSample",
     {"sampling_visible", "recv_sampling", nullptr}},
    {"KTviewer", "FEKTFieldObj",
     {"Keltrova.viewers.FEKTviewerRecvField  KTviewer;", "KTviewer{viewer_params{read_update=1;};};",
      "Keltrova.DataIO.FEKTFieldObj  FEKTFieldObj;", "$link KTviewer.extract_in FEKTFieldObj.obj\n"},
     "outField",
     {"extract_visible", "show_ext_methods_bar", "recv_extract"}},
};

// The received field the output pair shows now: the target of "out" or "out_2" by the toggle.
OMobj_id shown_field(OMobj_id ctrl, const char* out) {
    // With out2D, a toggle of 0 or one that cannot be read picks "out2D", and another value picks
    // "out2D_2". The field is the first element of that list; a missing list or an empty one gives
    // the null id, which callers must test.
    const Params p(ctrl);
    const std::string toggle = std::string(out) + "_index";
    const std::string name = p.get<int>(toggle.c_str(), 0) == 0 ? out : std::string(out) + "_2";
    const OMobj_id list = p.find(name.c_str());
    if (OMis_null_obj(list)) return OMnull_obj;
    OMobj_id target = OMnull_obj;
    if (OMget_array_val(list, 0, &target, OM_GET_ARRAY_RD) != 1) return OMnull_obj;
    return target;
}

// The holder's "in" made to refer to the field alone.
void link_holder(OMobj_id holder, OMobj_id field) {
    if (OMis_null_obj(holder) || OMis_null_obj(field)) return;
    const OMobj_id in = OMfind_subobj(holder, OMstr_to_name("in"), 0);
    if (OMis_null_obj(in)) return;
    OMobj_id old = OMnull_obj;
    // The old reference goes first, because adding the new one alone would leave the holder with
    // two.
    if (OMget_obj_ref(in, &old, 0) == 1 && !OMis_null_obj(old)) OMdel_obj_ref(in, old, 0);
    OMadd_obj_ref(in, field, 0);
}

void fix_rect_field(OMobj_id field) {
    int type = -1;
    // Other grid types are left as they are, since FEKTfix_rect_points relies on the points being
    // stored axis after axis.
    if (FLDget_grid_type(field, &type) != 1 || type != 2) return;
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(field, dims.out(), &ndim) != 1 || !dims) return;
    ArrBlock<float> points;
    int64_t size = 0;
    if (FLDget_points(field, points.out(), &size, OM_GET_ARRAY_RD) != 1 || !points) return;
    // The points were fetched for reading only, so the repair is made on a copy, and the field
    // changes only if the repair succeeds.
    float* copy = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, size, nullptr));
    if (!copy) return;
    std::memcpy(copy, points.get(), static_cast<size_t>(size) * sizeof(float));
    if (!FEKTfix_rect_points(copy, size, dims.get(), ndim)) {
        ARRfree(copy);
        return;
    }
    // OM_SET_ARRAY_FREE hands the copy over to the field, so it is freed here only when the field
    // did not take it.
    if (FLDset_points(field, copy, size, OM_SET_ARRAY_FREE) != 1) ARRfree(copy);
}

// The front-end readers that end the search for the sampling field.
bool is_front_end_reader(const std::string& leaf) {
    return leaf == "KTqrvFEReader" || leaf == "KTpstFEReader" || leaf == "KTexpFEReader";
}

// The "sampling_field" of the application's front-end reader, or the null id.
OMobj_id reader_sampling_field(OMobj_id app) {
    // The first front-end reader ends the search, even if it has no sampling_field. A
    // KTreader_templ with xml_init is only a fallback: the search goes on past it, and a later one
    // replaces it.
    OMobj_id found = OMnull_obj;
    int n = 0;
    if (OMget_num_subobjs(app, &n) != 1) return found;
    for (int i = 0; i < n; ++i) {
        OMobj_id child = OMnull_obj;
        if (OMget_array_subobj(app, i, &child, 0) != 1) continue;
        const std::string leaf = FEKTclass_leaf(child);
        if (is_front_end_reader(leaf)) {
            return OMfind_subobj(child, OMstr_to_name("sampling_field"), 0);
        }
        if (leaf == "KTreader_templ" && ctrl_has(child, "xml_init"))
            found = OMfind_subobj(child, OMstr_to_name("sampling_field"), 0);
    }
    return found;
}

// FEKTInfoParamsUpdate belongs to the grid report's copy into the info parameters; it is
// looked up by name so that the control works (without it) before that is registered.
void run_info_params_update(OMobj_id obj, int mask, int seq) {
    using Method = int (*)(OMobj_id, int, int);
    const Method f = reinterpret_cast<Method>(OMname_to_func_family("FEKTInfoParamsUpdate", OM_FUNC_METHOD));
    if (f) f(obj, mask, seq);
}

}  // namespace

std::string FEKTclass_name(OMobj_id obj) {
    char buf[256] = {};
    if (OMget_user_class_name(obj, buf, sizeof buf) != 1) return {};
    return buf;
}

// "Keltrova.viewers.FEKTviewerRecv2D" gives "FEKTviewerRecv2D"; a name without a dot comes back
// whole, and a class that cannot be read gives an empty string.
std::string FEKTclass_leaf(OMobj_id obj) {
    const std::string name = FEKTclass_name(obj);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The parse result is not looked at; the second lookup decides, so the id can be null even with
// make set.
OMobj_id FEKTfind_front_end(bool make) {
    OMobj_id fe = OMfind_str_subobj(OMinst_obj, "FEKeltrova", 0);
    if (OMis_null_obj(fe) && make) {
        OMparse_buffer(OMinst_obj, "Keltrova.FEKeltrova FEKeltrova;", 0);
        fe = OMfind_str_subobj(OMinst_obj, "FEKeltrova", 0);
    }
    return fe;
}

// The array holds the points of each axis in turn, and each point gets from a neighbouring axis
// the coordinates its own axis does not vary. With dims 3 and 4 and size 14 there are 7 points of
// 2 components: points 0 to 2 take coordinate 1 of point 4, and points 3 to 6 take coordinate 0 of
// point 2. Every check comes before the first write, so a false return leaves the points
// untouched.
bool FEKTfix_rect_points(float* points, int64_t size, const int64_t* dims, int ndim) {
    if (!points || !dims || (ndim != 2 && ndim != 3)) return false;
    int64_t npoints = 0;
    for (int a = 0; a < ndim; ++a) {
        // This also keeps npoints above zero for the division below.
        if (dims[a] < 1) return false;
        npoints += dims[a];
    }
    if (size % npoints != 0) return false;
    const int64_t comps = size / npoints;
    // Coordinates up to ndim - 1 are written, so fewer components would run into the next point.
    if (comps < ndim) return false;
    const int64_t d1 = dims[0], d2 = dims[1];
    auto at = [&](int64_t point, int coord) -> float& { return points[point * comps + coord]; };
    if (ndim == 3) {
        const int64_t d3 = dims[2];
        // The corners the axes start from must be points of the array.
        if (d1 + d2 + 1 >= npoints || d1 + 1 >= npoints || d1 + d2 < 1) return false;
        // With dims 2, 3 and 4, points 0 to 4 take coordinate 2 of point 6, points 0 and 1 take
        // coordinate 1 of point 3, points 5 to 8 take coordinate 1 of point 4, and points 2 to 8
        // take coordinate 0 of point 1.
        for (int64_t i = 0; i < d1 + d2; ++i) at(i, 2) = at(d1 + d2 + 1, 2);
        for (int64_t i = 0; i < d1; ++i) at(i, 1) = at(d1 + 1, 1);
        for (int64_t i = d1 + d2; i < d1 + d2 + d3; ++i) at(i, 1) = at(d1 + d2 - 1, 1);
        for (int64_t i = d1; i < npoints; ++i) at(i, 0) = at(d1 - 1, 0);
    } else {
        if (d1 + 1 >= npoints) return false;
        for (int64_t i = 0; i < d1; ++i) at(i, 1) = at(d1 + 1, 1);
        for (int64_t i = d1; i < d1 + d2; ++i) at(i, 0) = at(d1 - 1, 0);
    }
    return true;
}

// Makes socket follow front_end, writing only when the two disagree, so a socket already on is not
// set again. A socket that cannot be read counts as 0 and may still be written, but the result is
// then -1.
int FEKTSocketCtrlUpdateFrontEnd(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<int> socket = p.get<int>("socket");
    const int on = ctrl_int(obj, "front_end");
    const int sock = socket.value_or(0);
    if (on && sock == 0) p.set("socket", 1);
    else if (!on && sock) p.set("socket", 0);
    return socket ? 1 : -1;
}

int FEKTSocketCtrlUpdateSocketClose(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::optional<int> closed = p.get<int>("socket_close");
    if (closed.value_or(0) != 0) {
        OMpush_ctx(obj, 2, 0, 0);
        OMpop_ctx(obj);
        return 0;
    }
    const int on = ctrl_int(obj, "front_end");
    if (ctrl_int(obj, "socket")) {
        // The socket is put to 0 and, if front_end is on, back to 1. Each write has a context of
        // its own, so that the 0 is not merged with the 1 that follows.
        OMpush_ctx(obj, 2, 0, 0);
        p.set("socket", 0);
        OMpop_ctx(obj);
        if (on) {
            OMpush_ctx(obj, 2, 0, 0);
            p.set("socket", 1);
            OMpop_ctx(obj);
        }
    }
    return closed ? 1 : -1;
}

int FEKTReceiveCtrlInst(OMobj_id, int, int) { return 0; }
int FEKTReceiveCtrlDeinst(OMobj_id, int, int) { return 0; }

// The order matters: shown_field reads the toggle, so the field must be linked before the toggle
// is flipped near the end. A mode outside 0 to 3 links nothing and flips nothing, but is still
// stored in prev_mode.
int FEKTReceiveCtrlUpdate(OMobj_id obj, int mask, int seq) {
    const OMobj_id fe = FEKTfind_front_end(true);
    if (OMis_null_obj(fe)) return 0;
    const Params p(obj);
    const int mode = p.get<int>("mode", -1);
    const int sampling_all = p.get<int>("sampling_all", 0);
    const int first_updated = p.get<int>("first_receive_updated", -1);

    OMpush_ctx(obj, 2, 0, 0);
    if (mode == 0 || mode == 1 || mode == 3) {
        const ModeNet& net = kNets[mode];
        // The viewer stands for the whole net: while it exists, nothing is built again.
        if (!ctrl_has(fe, net.viewer))
            for (const char* text : net.build) OMparse_buffer(fe, text, 0);
        const OMobj_id field = shown_field(obj, net.out);
        const OMobj_id holder = OMfind_subobj(fe, OMstr_to_name(net.holder), 0);
        if (!OMis_null_obj(field) && !OMis_null_obj(holder) && ctrl_has(holder, "in")) {
            link_holder(holder, field);
            if (mode == 3) fix_rect_field(field);
        }
    } else if (mode == 2) {
        run_info_params_update(obj, mask, seq);
        if (sampling_all == 1) {
            const OMobj_id app = OMfind_str_subobj(OMinst_obj, "Keltrova", 0);
            if (OMis_null_obj(app)) {
                // Without the application there is nowhere to put the sampling field. The context
                // is closed before leaving, and the toggle, the flags and delete_fields stay as
                // they were.
                OMpop_ctx(obj);
                return 1;
            }
            const OMobj_id sampling = reader_sampling_field(app);
            const OMobj_id field = shown_field(obj, "outSample");
            if (!OMis_null_obj(sampling) && !OMis_null_obj(field)) {
                OMobj_id old = OMnull_obj;
                if (OMget_obj_ref(sampling, &old, 0) == 1 && !OMis_null_obj(old))
                    OMdel_obj_ref(sampling, old, 0);
                OMadd_obj_ref(sampling, field, 0);
            }
        }
    }
    OMpop_ctx(obj);

    OMpush_ctx(obj, 2, 0, 0);
    p.set("update", p.set("prev_mode", mode) ? 1 : 0);
    // first_receive is raised once, then not again until FEKTReceiveCtrlFrontEndUpdate puts
    // first_receive_updated back to 0.
    if (first_updated != 1) {
        p.set("first_receive", 1);
        p.set("first_receive_updated", 1);
    }
    OMpop_ctx(obj);

    // The range check guards the index into kNets, as mode is -1 when it cannot be read.
    if (mode >= 0 && mode <= 3) {
        const ModeNet& net = kNets[mode];
        for (const char* flag : net.flags)
            if (flag) p.set(flag, 1);
        const std::string toggle = std::string(net.out) + "_index";
        p.set(toggle.c_str(), p.get<int>(toggle.c_str(), 0) == 0 ? 1 : 0);
    }
    p.set("delete_fields", 1);
    p.set("background", 0);
    p.set("update", 1);
    p.set("receive_ctrl_update", 1);
    return 1;
}

int FEKTReceiveCtrlFrontEndUpdate(OMobj_id obj, int, int) {
    const OMobj_id fe = FEKTfind_front_end(false);
    if (OMis_null_obj(fe)) return 0;
    const Params p(obj);
    if (p.get<int>("front_end", 0) == 0) {
        // A leading minus in the text deletes the named object. With its viewer gone, a net is
        // built anew by the next FEKTReceiveCtrlUpdate of that mode.
        static const char* const kPieces[][2] = {{"FEKT2DObj", "-FEKT2DObj;"},
                                                 {"FEKT3DObj", "-FEKT3DObj;"},
                                                 {"KTviewer", "-KTviewer;"},
                                                 {"KTviewer3D", "-KTviewer3D;"},
                                                 {"KTviewer2D", "-KTviewer2D;"}};
        for (const auto& piece : kPieces)
            if (ctrl_has(fe, piece[0])) OMparse_buffer(fe, piece[1], 0);
    }
    // This reset is done whether front_end is on or off; -1 matches no row of kNets.
    p.set("update", p.set("prev_mode", -1) ? 1 : 0);
    p.set("first_receive_updated", 0);
    return 1;
}

int FEKTReceiveAppDeinst(OMobj_id obj, int, int) {
    const OMobj_id fe = FEKTfind_front_end(false);
    // The default of -1 means that a front_end that cannot be read keeps the front end; only a
    // real 0 deletes it.
    if (!OMis_null_obj(fe) && Params(obj).get<int>("front_end", -1) == 0)
        OMparse_buffer(OMinst_obj, "-FEKeltrova;", 0);
    return 1;
}

int FEKTBackGroundUpdate(OMobj_id obj, int, int) {
    if (OMis_null_obj(FEKTfind_front_end(true))) return 0;
    const Params p(obj);
    const int mode = p.get<int>("mode", -1);
    const int background = p.get<int>("background", -1);
    const int prev = p.get<int>("prev_background", -1);
    const int sampling_all = p.get<int>("sampling_all", -1);
    // FEKTReceiveCtrlUpdate stops early in this same case, so prev_background is left alone too.
    if (background == 1 && mode == 2 && sampling_all == 1 &&
        OMis_null_obj(OMfind_str_subobj(OMinst_obj, "Keltrova", 0)))
        return 1;
    // An unchanged value is not written again. From 1 any other value is stored, but from 0 only a
    // 1 is: a background read as -1 replaces a 1 and leaves a 0.
    if (prev == 1) {
        if (background != 1) p.set("prev_background", background);
    } else if (prev == 0) {
        if (background == 1) p.set("prev_background", 1);
    } else {
        p.set("prev_background", background);
    }
    return 1;
}

int FEKTstart_front_end() {
    // A program loaded without the front end's definitions has no front end to start (their
    // load has told why).
    if (OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Keltrova.FEKeltrova", 0))) return 0;
    const OMobj_id fe = FEKTfind_front_end(true);
    if (OMis_null_obj(fe)) return 0;
    const char* port = std::getenv("FE_PORT");
    // Without a port the front end exists but is not switched on, and that still counts as
    // success.
    if (!port || !*port) return 1;
    const char* host = std::getenv("ZIV_HOST");
    const OMobj_id link = OMfind_str_subobj(fe, "link", 0);
    // Host and port are set in one context, and front_end is raised only after it closes, so the
    // address is in place before the switch.
    OMpush_ctx(fe, 2, 0, 0);
    Params(link).set("hostname", host && *host ? host : "localhost");
    // A port that is no number is refused by the value itself and reported there.
    Params(link).set("port", port);
    OMpop_ctx(fe);
    Params(OMfind_str_subobj(fe, "front_end_params", 0)).set("front_end", 1);
    return 1;
}
