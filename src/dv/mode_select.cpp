// Two representations of one choice kept in step: a name and its position in a list of names,
// and a render mode and the six per-primitive modes of a graphics object. Each pair remembers
// what it wrote last ("old_index", "old_hidden_line"), so that its partner, woken by that
// write, recognises it and writes nothing back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/scene_tree.h"

namespace {

constexpr const char* kModeNames[6] = {"points", "lines", "surf", "volume", "bounds", "normals"};
// The surface mode of the rows that draw hidden lines when asked to.
constexpr int kHiddenSurf = 5;
constexpr int kNoMode = 9;

struct ModeRow {
    int index;
    int modes[6];
    bool surf_hidden;  // surf is kHiddenSurf with hidden lines, else as given
};

constexpr ModeRow kRows[] = {
    {0, {1, 1, 1, 1, 1, 0}, false}, {1, {2, 1, 1, 1, 1, 0}, true},
    {2, {1, 2, 1, 1, 1, 0}, true},  {3, {1, 1, 2, 1, 1, 0}, false},
    {4, {1, 1, 3, 1, 1, 1}, false}, {5, {1, 1, 4, 1, 1, 1}, false},
    {6, {1, 1, 4, 1, 1, 2}, false}, {7, {1, 2, 4, 1, 1, 2}, false},
    {8, {1, 1, 1, 1, 2, 0}, false}, {10, {1, 3, 1, 1, 1, 0}, true},
};

// The array object "objnames" leads to, and whether that could be resolved.
struct NameList {
    OMobj_id array = OMnull_obj;
    int status = 0;
    int64_t size = 0;
};

NameList name_list(const kt::om::Params& p) {
    NameList l;
    const OMobj_id ref = p.find("objnames");
    if (OMis_null_obj(ref)) return l;
    l.status = OMget_obj_val(ref, &l.array) == 1 ? 1 : 0;
    if (l.status != 1) l.array = ref;
    if (OMget_array_size_n(l.array, &l.size) != 1) l.size = 0;
    return l;
}

std::optional<std::string> name_entry(OMobj_id array, int64_t i) {
    char* text = nullptr;
    if (OMget_str_array_val(array, i, &text, 0) != 1 || !text) return std::nullopt;
    std::string s(text);
    free(text);
    return s;
}

// Writes between a push and a pop of the context, so that the writes are one change.
struct SelectCtx {
    explicit SelectCtx(OMobj_id obj) : obj_(obj) { OMpush_ctx(obj_, 1, 0, 0); }
    ~SelectCtx() { OMpop_ctx(obj_); }
    SelectCtx(const SelectCtx&) = delete;
    SelectCtx& operator=(const SelectCtx&) = delete;
    OMobj_id obj_;
};

}  // namespace

void KTrender_mode_row(int index, bool hidden_line, int modes[6]) {
    for (int i = 0; i < 6; ++i) modes[i] = 0;
    for (const ModeRow& r : kRows) {
        if (r.index != index) continue;
        for (int i = 0; i < 6; ++i) modes[i] = r.modes[i];
        if (r.surf_hidden && hidden_line) modes[2] = kHiddenSurf;
        return;
    }
}

int KTrender_mode_index(const int modes[6], int* hidden_line) {
    for (const ModeRow& r : kRows) {
        bool same = true;
        for (int i = 0; i < 6 && same; ++i) {
            if (i == 2 && r.surf_hidden && modes[2] == kHiddenSurf) continue;
            same = modes[i] == r.modes[i];
        }
        if (!same) continue;
        *hidden_line = modes[2] == kHiddenSurf ? 1 : 0;
        return r.index;
    }
    *hidden_line = 0;
    return kNoMode;
}

int KTobjname_select_update1(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    const std::optional<std::string> name = p.get_string("objname");
    if (!name) return 0;
    const NameList l = name_list(p);
    if (!OMis_null_obj(l.array) && OMchanged(l.array, seq) == 1) p.set("old_index", -1);
    int found = -1;
    for (int64_t i = 0; i < l.size && found < 0; ++i)
        if (name_entry(l.array, i) == *name) found = static_cast<int>(i);
    if (found == p.get("old_index", -1)) return 0;
    if (found >= 0) {
        {
            const SelectCtx ctx(obj);
            p.set("index", found);
            p.set("old_index", found);
        }
        p.set("result", 1);
    } else {
        p.set("result", l.status);
    }
    return 1;
}

int KTobjname_select_update2(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const NameList l = name_list(p);
    if (l.size <= 0) return 0;
    const std::optional<int> index = p.get<int>("index");
    if (!index || *index < 0 || *index >= l.size) return 0;
    if (*index == p.get("old_index", -1)) return 0;
    const std::optional<std::string> name = p.get_string("objname");
    if (!name) return 0;
    const std::optional<std::string> chosen = name_entry(l.array, *index);
    if (chosen && *chosen != *name) {
        const SelectCtx ctx(obj);
        p.set("objname", *chosen);
        p.set("old_index", *index);
    }
    p.set("result", 1);
    return 1;
}

int KTmodes_select_update1(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int index = p.get("index", 0), old_index = p.get("old_index", 0);
    const int hidden = p.get("hidden_line", 0), old_hidden = p.get("old_hidden_line", 0);
    if (index == old_index && hidden == old_hidden) return 0;
    int modes[6];
    KTrender_mode_row(index, hidden != 0, modes);
    const SelectCtx ctx(OMroot_obj);
    for (int i = 0; i < 6; ++i) p.set(kModeNames[i], modes[i]);
    p.set("old_index", index);
    p.set("old_hidden_line", hidden);
    return 1;
}

int KTmodes_select_update2(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    int modes[6];
    for (int i = 0; i < 6; ++i) modes[i] = p.get(kModeNames[i], 0);
    // The modes of the choice written last are its partner's own write: answering it would wake
    // the partner again, a cycle, and could only say what the choice says already.
    int written[6];
    KTrender_mode_row(p.get("old_index", 0), p.get("old_hidden_line", 0) != 0, written);
    if (std::equal(modes, modes + 6, written)) return 0;
    int hidden = 0;
    const int index = KTrender_mode_index(modes, &hidden);
    const SelectCtx ctx(OMroot_obj);
    p.set("old_hidden_line", hidden);
    p.set("hidden_line", hidden);
    p.set("old_index", index);
    p.set("index", index);
    return 1;
}
