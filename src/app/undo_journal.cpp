#include "src/app/undo_journal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/om/params.h"
#include "platform/os/temp_folder.h"
#include "platform/v/v.h"
#include "src/app/gesture_end.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_services.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace {

// ---- the record's description ----

#define UNDO_INT(m) {#m, DTYPE_INT, 0, 3, static_cast<int>(offsetof(Undo, m))}
#define UNDO_PAIR(m) {#m, DTYPE_FLOAT, 2, 3, static_cast<int>(offsetof(Undo, m))}

const OMcstruct_member kUndoMembers[] = {
    UNDO_INT(camera_mode),     UNDO_INT(vctr_edt),     UNDO_INT(trns_edt),
    UNDO_INT(trns_abs),        UNDO_INT(start_recording), UNDO_INT(undo_start),
    UNDO_INT(start_point),     UNDO_INT(end_point),    UNDO_INT(mus_flag),
    UNDO_INT(set_flag),        UNDO_INT(time_flag),    UNDO_INT(start_x),
    UNDO_INT(start_y),         UNDO_INT(start_time),   UNDO_INT(end_x),
    UNDO_INT(end_y),           UNDO_INT(end_time),
    UNDO_PAIR(Uni_xcent),      UNDO_PAIR(Uni_ycent),   UNDO_PAIR(Uni_zcent),
    UNDO_PAIR(Uni_xtrans),     UNDO_PAIR(Uni_ytrans),  UNDO_PAIR(Uni_ztrans),
    UNDO_PAIR(Uni_xrot),       UNDO_PAIR(Uni_yrot),    UNDO_PAIR(Uni_zrot),
    UNDO_PAIR(Uni_scale),
    UNDO_PAIR(Trs_xcent),      UNDO_PAIR(Trs_ycent),   UNDO_PAIR(Trs_zcent),
    UNDO_PAIR(Trs_xtrans),     UNDO_PAIR(Trs_ytrans),  UNDO_PAIR(Trs_ztrans),
    UNDO_PAIR(Trs_xrot),       UNDO_PAIR(Trs_yrot),    UNDO_PAIR(Trs_zrot),
    UNDO_PAIR(Trs_scale),
};
#undef UNDO_INT
#undef UNDO_PAIR
static_assert(std::size(kUndoMembers) == 37);

const OMcstruct_desc kUndoDesc = {static_cast<int>(sizeof(Undo)), 8,
                                  static_cast<int>(std::size(kUndoMembers)), kUndoMembers};

// The change-set bit of each described member (its place in the table above).
enum UndoBit : int {
    kCameraMode = 0, kVctrEdt, kTrnsEdt, kTrnsAbs, kStartRecording, kUndoStart, kStartPoint,
    kEndPoint, kMusFlag, kSetFlag, kTimeFlag, kStartX, kStartY, kStartTime, kEndX, kEndY,
    kEndTime, kUniFirst, kTrsFirst = kUniFirst + 10,
};

constexpr uint64_t bit(int b) { return uint64_t(1) << b; }

const char* const kJournalName = "kltv_undo.v";
constexpr int kPathRoom = 1026;

// ---- the watched paths ----

// The drags of the viewer's three buttons, by kind.
const char* const kTrackPrefix[3] = {
    "Keltrova.KTviewer.LeftDrag.",
    "Keltrova.KTviewer.MiddleDrag.",
    "Keltrova.KTviewer.RightDrag.",
};
const char* const kTrackValue[4] = {"x", "y", "time", "state"};
enum TrackValue : int { kX = 0, kY, kTime, kState };

// The editors, by kind: each row prefix takes the ten value names in order.
const char* const kEditorPrefix[3] = {
    "Keltrova.KTviewer.KTviewerEditors.UnitVectorEditor.get_scale.",
    "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.",
    "Keltrova.KTviewer.KTviewerEditors.TransformEditor.xform_editor.abs_",
};
const char* const kEditorValue[10] = {"x_cent", "y_cent", "z_cent", "x_trans", "y_trans",
                                      "z_trans", "x_rot", "y_rot", "z_rot", "scale"};

std::string track_path(int kind, int value) {
    return std::string(kTrackPrefix[kind]) + kTrackValue[value];
}

std::string editor_path(int kind, int value) {
    return std::string(kEditorPrefix[kind]) + kEditorValue[value];
}

// The value pair of editor position i: the unit-vector editor's or the transform editor's.
float* uni_pair(Undo* u, int i) { return &u->Uni_xcent[0] + 2 * i; }
float* trs_pair(Undo* u, int i) { return &u->Trs_xcent[0] + 2 * i; }

OMtype_id g_undo_handler_type = 0;

// ---- the drag's path ----

// The positions a drag passed through after its press, the release's last. Replayed backwards,
// each step of the drag is undone by its exact reverse: a turn of the trackball depends on where
// on the view it is made, so one step from the release straight back to the press would not
// bring the view back.
struct UndoSample {
    int x, y, time;
};
using UndoPath = std::vector<UndoSample>;

UndoPath& drag_path(Undo* u) {
    if (!u->path) u->path = new UndoPath;
    return *static_cast<UndoPath*>(u->path);
}

void forget_path(Undo* u) {
    delete static_cast<UndoPath*>(u->path);
    u->path = nullptr;
}

// ---- shared steps ----

// The record of the Undo object whose handler element is being called, and the handler bit
// cleared; null outside a handler call or without a record.
Undo* handler_record() {
    auto* u = static_cast<Undo*>(OMhandler_owner_record());
    // While Edit > Undo runs the journal, its values are no gesture of the user's.
    return u && !u->replaying ? u : nullptr;
}

// The changed object's path from the root of the instances, or false.
bool path_of(OMobj_id changed, char (&path)[kPathRoom]) {
    path[0] = '\0';
    return OMget_obj_path_to(changed, OMinst_obj, path, kPathRoom) == 1 && path[0];
}

bool contains(const char* path, const std::string& what) {
    return std::strstr(path, what.c_str()) != nullptr;
}

// Sets an int member and notes its bit.
// Only what changes is pushed: every value set and object made anywhere passes through here.
void put(int& member, int value, int b, uint64_t& set) {
    if (member == value) return;
    member = value;
    set |= bit(b);
}

// The gesture flags a release or any object creation clears ("camera_mode", "set_flag" and
// "undo_start" keep their values).
void clear_gesture(Undo* u, uint64_t& set) {
    put(u->time_flag, 0, kTimeFlag, set);
    put(u->start_recording, 0, kStartRecording, set);
    put(u->start_point, 0, kStartPoint, set);
    put(u->end_point, 0, kEndPoint, set);
    put(u->vctr_edt, 0, kVctrEdt, set);
    put(u->trns_edt, 0, kTrnsEdt, set);
    put(u->trns_abs, 0, kTrnsAbs, set);
    put(u->mus_flag, 0, kMusFlag, set);
}

// The controller's Undo object, searched from `from`, or the null id.
OMobj_id undo_object(OMobj_id from) {
    const OMobj_id ctl = OMfind_obj(from, OMstr_to_name("Keltrovacontroller"), 0);
    if (OMis_null_obj(ctl)) return OMnull_obj;
    return OMlookup_subobj(ctl, OMstr_to_name("Undo"), 0);
}

// Whether the drag moved at all: a press and release at one place, or within one time stamp,
// leave nothing to take back.
bool something_to_take_back(const Undo* u) {
    return u->end_time != u->start_time && (u->end_x != u->start_x || u->end_y != u->start_y);
}

// The journal's file: in a folder of this instance inside the user's private temporary root, so
// that no other user can plant or read it and two instances never share one. The folder is made
// with the first step, so that a session without one (or one that is killed) leaves none; "" when
// it cannot be made (reported).
std::string journal_file(Undo* u, OMobj_id undo) {
    if (!u->folder) {
        // Told once: the steps after it are not kept either.
        if (u->no_folder) return {};
        auto* folder = new kt::os::TempFolder(kt::os::TempFolder::create("undo"));
        if (!folder->valid()) {
            delete folder;
            u->no_folder = 1;
            ERRverror("", ERR_ERROR, "NO_DIRECTORY :\n");
            return {};
        }
        u->folder = folder;
        const std::string name = folder->path() + "/" + kJournalName;
        OMset_name_str_val(undo, OMstr_to_name("filename"), name.c_str());
    }
    return kt::om::Params(undo).get_string("filename").value_or("");
}

// Writes the journal's text → 1, 2 when there is nothing to take back, 0 when the file cannot
// be written, -1 without the controller's Undo object. The file is replaced whole or not at all.
int write_journal(OMobj_id changed, Undo* u, const std::string& text) {
    const OMobj_id undo = undo_object(changed);
    if (OMis_null_obj(undo)) {
        ERRverror("", ERR_ERROR, "CAN'T FIND OBJECT");
        return -1;
    }
    // A click without movement keeps the step that is there.
    if (!something_to_take_back(u)) return 2;
    const std::string name = journal_file(u, undo);
    if (name.empty()) return 0;
    kt_io::OutputFile out = kt_io::OutputFile::open(name.c_str(), "w");
    if (!out) {
        ERRverror("", ERR_ERROR, "cannot write \"%s\": %s", name.c_str(), out.why().c_str());
        return 0;
    }
    out.text(text.c_str());
    if (!out.close()) {
        ERRverror("", ERR_ERROR, "could not write all of \"%s\": %s", name.c_str(),
                  out.why().c_str());
        return 0;
    }
    return 1;
}

// Hands the end of the gesture on once the release has run its course.
int tell_gesture_end(OMobj_id undo) {
    const auto* u = static_cast<const Undo*>(OMcstruct_ret_ptr(undo));
    if (u) KTgesture_ended(u->ended_kind, u->ended_changed != 0);
    return 1;
}

void gesture_ended(Undo* u, int kind, bool changed) {
    u->ended_kind = kind;
    u->ended_changed = changed ? 1 : 0;
    if (u->have_obj) OMrun_when_settled(u->obj, tell_gesture_end);
}

// The release of a drag: the writers, then the flags cleared.
void release(OMobj_id changed, Undo* u, uint64_t& set) {
    int last = 0;
    bool ran = false;
    const int kind = u->mus_flag;
    if (u->camera_mode != 0) {
        last = KTundo_write_track(changed, u, u->mus_flag);
        ran = true;
    } else {
        if (u->vctr_edt) {
            last = KTundo_write_editor(changed, u, 0);
            ran = true;
        }
        if (u->trns_edt && !u->trns_abs) {
            last = KTundo_write_editor(changed, u, 1);
            ran = true;
        }
        if (u->trns_abs && !u->trns_edt) {
            last = KTundo_write_editor(changed, u, 2);
            ran = true;
        }
    }
    clear_gesture(u, set);
    drag_path(u).clear();
    if (ran && last == 1) put(u->undo_start, 1, kUndoStart, set);
    OMcstruct_update_om(u, set);
    set = 0;
    gesture_ended(u, kind, ran && last == 1);
}

// ---- handler methods of no effect ----

int undo_ignore_obj(OMobj_id) { return 1; }
int undo_ignore_rename(OMobj_id, OMobj_id, OMobj_name, int) { return 1; }
int undo_ignore_str(OMobj_id, const char*) { return 1; }
int undo_ignore_array(OMobj_id, int, const void*, int64_t) { return 1; }
int undo_ignore_pair(OMobj_id, OMobj_id) { return 1; }
int undo_ignore_prop(OMobj_id, OMobj_name, OMobj_id) { return 1; }
int undo_ignore_ref(OMobj_id, OMobj_id, int) { return 1; }
int undo_ignore_insert(OMobj_id, int64_t, OMobj_id, int) { return 1; }
int undo_ignore_copy(OMobj_id, OMobj_id, int) { return 0; }
int undo_ignore_push(OMobj_id, int, int, int, int, int* result) {
    if (result) *result = 1;
    return 1;
}
int undo_ignore_pop(OMobj_id, int, int* result) {
    if (result) *result = 1;
    return 1;
}

}  // namespace

// ---- the object's methods ----

const OMcstruct_desc* Undo_Desc__stub() {
    return &kUndoDesc;
}

int Undo_update(void* record, uint64_t* change_set) {
    auto* u = static_cast<Undo*>(record);
    if (!u) return -1;
    if (!u->have_obj) {
        u->obj = OMcstruct_lookup_ptr(u);
        if (OMis_null_obj(u->obj)) return -1;
        u->have_obj = 1;
        OMobj_id elem = OMnull_obj;
        if (OMcreate_obj(OMstr_to_name("hndl_elem"), g_undo_handler_type, u->obj, OMnull_obj,
                         OMlocal_proc_id, &elem) == 1)
            u->hndl_elem = elem;
        else
            u->hndl_elem = OMnull_obj;
    }
    if (u->installed) return 1;
    if (!OMis_null_obj(u->hndl_elem) && OMadd_global_msg_hndlr(u->hndl_elem, 7, 0) == 1)
        u->installed = 1;
    u->camera_mode = u->vctr_edt = u->trns_edt = u->trns_abs = 0;
    u->start_recording = u->undo_start = u->start_point = u->end_point = u->time_flag = 0;
    const uint64_t pushed = bit(kCameraMode) | bit(kVctrEdt) | bit(kTrnsEdt) | bit(kTrnsAbs) |
                            bit(kStartRecording) | bit(kUndoStart) | bit(kStartPoint) |
                            bit(kEndPoint) | bit(kTimeFlag);
    OMcstruct_update_om(u, pushed);
    if (change_set) *change_set &= ~pushed;

    return OMis_null_obj(undo_object(OMinst_obj)) ? -1 : 1;
}

int Undo_destroy(void* record) {
    auto* u = static_cast<Undo*>(record);
    if (!u) return -1;
    if (u->installed) {
        OMdel_global_msg_hndlr(u->hndl_elem, 7, 0);
        u->installed = 0;
    }
    const OMobj_id undo = undo_object(OMinst_obj);
    if (!OMis_null_obj(undo)) {
        const std::string name = kt::om::Params(undo).get_string("filename").value_or("");
        if (!name.empty()) std::remove(name.c_str());
    }
    // The folder goes with everything in it.
    delete static_cast<kt::os::TempFolder*>(u->folder);
    u->folder = nullptr;
    forget_path(u);
    return OMis_null_obj(undo) ? -1 : 1;
}

int KTundo_create_handler_type() {
    g_undo_handler_type = OMcreate_type("und_hndlr", OM_type_obj, 0);
    const OMtype_id t = g_undo_handler_type;
    if (!t) return 1;
    OMset_type_copy_props(t, 0);
    OMset_type_copy_atts(t, 0);
    OMset_method(OM_SLOT_CREATED, t, OMgeneric(KTundo_on_create));
    OMset_method(OM_SLOT_SET_INT, t, OMgeneric(KTundo_on_int_value));
    OMset_method(OM_SLOT_SET_LONG, t, OMgeneric(KTundo_on_long_value));
    OMset_method(OM_SLOT_SET_REAL, t, OMgeneric(KTundo_on_real_value));
    OMset_method(OM_SLOT_DELETE, t, OMgeneric(undo_ignore_obj));
    OMset_method(OM_SLOT_RENAME, t, OMgeneric(undo_ignore_rename));
    OMset_method(OM_SLOT_SET_STR, t, OMgeneric(undo_ignore_str));
    OMset_method(OM_SLOT_SET_ARRAY, t, OMgeneric(undo_ignore_array));
    OMset_method(OM_SLOT_SET_OBJ_VAL, t, OMgeneric(undo_ignore_pair));
    OMset_method(OM_SLOT_SET_PROP, t, OMgeneric(undo_ignore_prop));
    OMset_method(OM_SLOT_SET_REF, t, OMgeneric(undo_ignore_ref));
    OMset_method(OM_SLOT_DEL_REF, t, OMgeneric(undo_ignore_pair));
    OMset_method(OM_SLOT_INSERT_REF, t, OMgeneric(undo_ignore_insert));
    OMset_method(OM_SLOT_COPY, t, OMgeneric(undo_ignore_copy));
    OMset_method(OM_SLOT_PUSH_CTX, t, OMgeneric(undo_ignore_push));
    OMset_method(OM_SLOT_POP_CTX, t, OMgeneric(undo_ignore_pop));
    return 1;
}

// ---- handler methods ----

int KTundo_on_create(OMobj_id) {
    Undo* u = handler_record();
    if (!u) return 0;
    uint64_t set = 0;
    clear_gesture(u, set);
    OMcstruct_update_om(u, set);
    return 1;
}

int KTundo_on_int_value(OMobj_id changed, int v, int, int* result) {
    if (result) *result = 1;
    Undo* u = handler_record();
    if (!u) return 0;
    char path[kPathRoom];
    if (!path_of(changed, path)) return 0;
    uint64_t set = 0;

    int kind = -1;
    for (int k = 0; k < 3 && kind < 0; ++k)
        if (contains(path, track_path(k, kX))) kind = k;
    if (kind >= 0)
        put(u->mus_flag, kind, kMusFlag, set);
    else if (!u->start_recording)
        put(u->mus_flag, -1, kMusFlag, set);
    if (u->mus_flag < 0) {
        OMcstruct_update_om(u, set);
        return 1;
    }
    const int k = u->mus_flag;
    const bool outside = !u->start_point && !u->end_point;
    if (contains(path, track_path(k, kX))) {
        if (outside) {
            put(u->start_recording, 1, kStartRecording, set);
            put(u->start_x, v, kStartX, set);
        } else {
            put(u->end_x, v, kEndX, set);
        }
    }
    if (contains(path, track_path(k, kY))) {
        if (outside)
            put(u->start_y, v, kStartY, set);
        else
            put(u->end_y, v, kEndY, set);
    }
    if (contains(path, track_path(k, kTime))) {
        if (outside) {
            put(u->start_time, v, kStartTime, set);
            set |= bit(kTimeFlag);
        } else {
            put(u->end_time, v, kEndTime, set);
        }
    }
    if (contains(path, track_path(k, kState))) {
        if (v == 1) {
            put(u->start_point, 1, kStartPoint, set);
            put(u->end_point, 0, kEndPoint, set);
            put(u->camera_mode, 1, kCameraMode, set);
            drag_path(u).clear();
        } else if (v == 2 || v == 3) {
            // A drag's position and time arrive before its state.
            if (u->start_point)
                drag_path(u).push_back(UndoSample{u->end_x, u->end_y, u->end_time});
            if (v == 3) release(changed, u, set);
        }
    }
    OMcstruct_update_om(u, set);
    return 1;
}

int KTundo_on_long_value(OMobj_id changed, int64_t v, int unused, int* result) {
    return KTundo_on_int_value(changed, static_cast<int>(static_cast<uint32_t>(v)), unused, result);
}

int KTundo_on_real_value(OMobj_id changed, double v) {
    Undo* u = handler_record();
    if (!u) return 0;
    char path[kPathRoom];
    if (!path_of(changed, path)) return 0;
    uint64_t set = 0;

    if (contains(path, editor_path(0, 0))) {
        put(u->vctr_edt, 1, kVctrEdt, set);
        put(u->set_flag, 0, kSetFlag, set);
    } else if (contains(path, editor_path(1, 0))) {
        put(u->trns_edt, 1, kTrnsEdt, set);
        put(u->set_flag, 1, kSetFlag, set);
    } else if (contains(path, editor_path(2, 0))) {
        put(u->trns_abs, 1, kTrnsAbs, set);
        put(u->set_flag, 2, kSetFlag, set);
    } else if (!u->start_point) {
        put(u->set_flag, -1, kSetFlag, set);
    }
    if (u->set_flag < 0) {
        OMcstruct_update_om(u, set);
        return 0;
    }
    const int row = u->set_flag;
    const bool inside = u->start_point && !u->end_point;
    const bool uni = u->set_flag == 0 && u->vctr_edt;
    for (int i = 0; i < 10; ++i) {
        if (!contains(path, editor_path(row, i))) continue;
        float* pair = uni ? uni_pair(u, i) : trs_pair(u, i);
        pair[inside ? 0 : 1] = static_cast<float>(v);
        set |= bit((uni ? kUniFirst : kTrsFirst) + i);
        if (u->start_point && i == 0) put(u->camera_mode, 0, kCameraMode, set);
        if (u->start_point && i == 9) put(u->end_point, 1, kEndPoint, set);
    }
    OMcstruct_update_om(u, set);
    return 1;
}

// ---- the writers ----

int KTundo_write_track(OMobj_id changed, Undo* u, int kind) {
    if (kind < 0 || kind > 2) return 0;
    // A press at the end stamped with the press's time, the drag's motions in reverse order, then
    // a release at the start stamped with the release's time: the drag replayed backwards, its
    // times mirrored so that they still run forward.
    const std::string px = track_path(kind, kX), py = track_path(kind, kY),
                      pt = track_path(kind, kTime), ps = track_path(kind, kState);
    auto line = [](const std::string& path, int v) {
        return path + " = " + std::to_string(v) + ";\n";
    };
    auto step = [&](int x, int y, int time, int state) {
        return "$push -usr\n" + line(px, x) + line(py, y) + line(pt, time) + line(ps, state) +
               "$pop\n";
    };
    std::string text = step(u->end_x, u->end_y, u->start_time, 1);
    const UndoPath& path = drag_path(u);
    // The last sample is the release itself; the ones before it, back to front.
    for (size_t i = path.size() > 0 ? path.size() - 1 : 0; i-- > 0;) {
        const uint32_t mirrored =
            uint32_t(u->start_time) + uint32_t(u->end_time) - uint32_t(path[i].time);
        text += step(path[i].x, path[i].y, static_cast<int>(mirrored), 2);
    }
    text += step(u->start_x, u->start_y, u->end_time, 3);
    return write_journal(changed, u, text);
}

int KTundo_write_editor(OMobj_id changed, Undo* u, int kind) {
    if (kind < 0 || kind > 2) return 0;
    // The values after the gesture first, then those before it.
    std::string text;
    for (int element : {1, 0}) {
        text += "$push\n";
        for (int i = 0; i < 10; ++i) {
            const float* pair = kind == 0 ? uni_pair(u, i) : trs_pair(u, i);
            char value[64];
            std::snprintf(value, sizeof value, "%lf", static_cast<double>(pair[element]));
            text += editor_path(kind, i) + " = " + value + ";\n";
        }
        text += "$pop\n";
    }
    return write_journal(changed, u, text);
}

// ---- registration and Edit > Undo ----

int KTundo_register() {
    const OMnamed_func funcs[] = {
        {OMgeneric(Undo_update), "Undo_update"},
        {OMgeneric(Undo_destroy), "Undo_destroy"},
        {OMgeneric(Undo_Desc__stub), "Undo_Desc__stub"},
        {OMgeneric(KTundo_menu), "KTundo_menu"},
    };
    return OMadd_named_funcs(funcs, static_cast<int>(std::size(funcs)));
}

int KTundo_take_back() {
    const OMobj_id undo = undo_object(OMinst_obj);
    auto* u = OMis_null_obj(undo) ? nullptr : static_cast<Undo*>(OMcstruct_ret_ptr(undo));
    // Nothing to take back, or a drag still under way.
    if (!u || !u->undo_start || u->start_point) return 0;
    const std::string name = kt::om::Params(undo).get_string("filename").value_or("");
    std::string text;
    FILE* in = name.empty() ? nullptr : kt_io::open_input(name);
    if (!in) {
        ERRverror("", ERR_ERROR, "cannot read the undo step \"%s\": %s", name.c_str(),
                  kt_io::why_unopened(name, errno).c_str());
    } else {
        char buf[4096];
        size_t n = 0;
        // A few lines per motion of the drag; anything far larger is no journal of ours.
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() < (size_t(1) << 28))
            text.append(buf, n);
        std::fclose(in);
    }
    // The step is spent either way: one Undo takes back the last gesture, and no more.
    std::remove(name.c_str());
    u->undo_start = 0;
    OMcstruct_update_om(u, bit(kUndoStart));
    if (text.empty()) return 0;

    // The replayed release may be stamped fast enough to set the view rolling: the step ends
    // where the gesture began.
    u->replaying = 1;
    GDtrack_stop_rolling();
    GDtrack_hold_rolls(true);
    OMparse_buffer_named(OMinst_obj, text.c_str(), 0, kJournalName);
    GDtrack_hold_rolls(false);
    u->replaying = 0;
    gesture_ended(u, u->ended_kind, true);
    return 1;
}

namespace {

// The journal's steps take effect as each of its brackets closes, which cannot happen while the
// object manager runs the menu's method: the menu hands the step to the event loop's next pass.
void undo_when_idle(void*);

void undo_later() {
    EVdel_select(EV_IDLE, 0, undo_when_idle, nullptr, nullptr, 0);
    EVadd_select(EV_IDLE, 0, undo_when_idle, nullptr, nullptr, 0);
}

void undo_when_idle(void*) {
    EVdel_select(EV_IDLE, 0, undo_when_idle, nullptr, nullptr, 0);
    if (OMnotify_running()) {
        undo_later();
        return;
    }
    KTundo_take_back();
}

}  // namespace

int KTundo_menu(OMobj_id menu, int mask, int) {
    if (mask & OM_EVENT_INST) return 1;
    const kt::om::Params command(OMfind_str_subobj(menu, "Undo", 0));
    if (command.get<int>("do", 0) != 1) return 1;
    OMpush_ctx(menu, 4, 0, 0);
    command.set("do", 0);
    OMpop_ctx(menu);
    undo_later();
    return 1;
}
