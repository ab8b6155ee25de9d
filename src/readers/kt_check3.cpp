// How newly loaded data relates to the network built for the data already shown.
#include <cstring>
#include <optional>
#include <string>

#include "platform/om/params.h"
#include "src/readers/kt_reader.h"

namespace {

enum Group { kNoGroup, kImage, kFieldGroup, kGeomGroup, kGroupCount };

constexpr const char* kFieldTypes[] = {"field", "ucd", "ucd2", "ucd3", "cube", "qrv", "pst", "exp"};
constexpr const char* kGeomTypes[] = {"geom", "kvgeo", "log",     "pdb",     "lwo",
                                      "kgf",  "dxf",   "polygon", "triangle"};

template <size_t N>
bool among(const std::string& type, const char* const (&names)[N]) {
    for (const char* n : names)
        if (type == n) return true;
    return false;
}

Group group_of(const std::string& type) {
    if (type == "image") return kImage;
    if (among(type, kFieldTypes)) return kFieldGroup;
    if (among(type, kGeomTypes)) return kGeomGroup;
    return kNoGroup;
}

struct Decision {
    int status;
    bool keep_old;  // the network stays typed by the old data
};

// By group, old type down, new type across.
constexpr Decision kGroupRule[kGroupCount][kGroupCount] = {
    /* none  */ {{-1, false}, {-1, false}, {-1, false}, {-1, false}},
    /* image */ {{-1, false}, {3, false}, {2, false}, {2, false}},
    /* F     */ {{-1, false}, {2, false}, {2, false}, {3, true}},
    /* G     */ {{-1, false}, {2, false}, {3, false}, {3, false}},
};

// Pairs inside the field group that the group rule does not decide; the first match wins.
struct FieldException {
    const char* olds[3];
    const char* news[3];
    int status;
};
constexpr FieldException kFieldExceptions[] = {
    {{"qrv", "pst", "exp"}, {"qrv", "pst", "exp"}, 3},
    {{"ucd", "ucd2", "ucd3"}, {"ucd2", "ucd3", nullptr}, -1},
    {{"cube", nullptr, nullptr}, {"ucd", nullptr, nullptr}, -1},
};

bool in_list(const std::string& type, const char* const (&names)[3]) {
    for (const char* n : names)
        if (n && type == n) return true;
    return false;
}

Decision decide(const std::string& old_type, const std::string& new_type) {
    const Group o = group_of(old_type);
    const Group n = group_of(new_type);
    if (o == kFieldGroup && n == kFieldGroup) {
        for (const FieldException& e : kFieldExceptions)
            if (in_list(old_type, e.olds) && in_list(new_type, e.news)) return {e.status, false};
    }
    return kGroupRule[o][n];
}

// Sets the string, or leaves it without a value when there is none.
void set_or_clear(const kt::om::Params& p, const char* name,
                  const std::optional<std::string>& value) {
    if (value) {
        p.set(name, *value);
    } else {
        p.unset(name);
    }
}

}  // namespace

int KTcheck3_update(OMobj_id obj, int, int seq_num) {
    // On the method's first run every value counts as changed, yet there is no decision a
    // cancel or a delete could undo: taking it for one would lose the first decision.
    const bool first_run = seq_num == 0;
    const kt::om::Params p(obj);
    if (!first_run && p.changed("cancel", seq_num)) {
        set_or_clear(p, "old_type", p.get_string("old_old_type"));
        return 1;
    }
    if (!first_run && p.changed("delete", seq_num)) {
        set_or_clear(p, "old_old_type", std::nullopt);
        return 1;
    }

    std::optional<std::string> old_type = p.get_string("old_type");
    if (p.get("empty", 0) != 0) {
        old_type.reset();
        set_or_clear(p, "old_type", std::nullopt);
        set_or_clear(p, "old_old_type", std::nullopt);
    }

    const std::optional<std::string> new_type = p.get_string("new_type");
    if (!new_type || new_type->empty()) return 0;

    Decision d =
        (!old_type || old_type->empty()) ? Decision{1, false} : decide(*old_type, *new_type);

    OMbegin_op();
    p.set("status", d.status);
    p.set("old_type", d.keep_old ? *old_type : *new_type);
    set_or_clear(p, "old_old_type", old_type);
    OMend_op();
    return 1;
}
