// Helpers of the wrapper-class tests: a record of the wrappers constructed and destroyed while
// it lives (through the wrapper test hook), with what each was bound to at construction; the
// names in the function registry.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/om/omx.h"
#include "tests/params/field_like.h"

namespace omx_test {

struct Bound {
    const OMXobj* wrapper;
    bool constructed;
    std::string name;       // "" without a name
    std::string type_name;  // "<none>" without a type name
    int mode;
    const OMXobj* parent;
    OMobj_id id;  // the bound object, looked up when the wrapper was made
};

class Trace {
public:
    Trace() { OMXset_test_trace(&Trace::note, this); }
    ~Trace() { OMXset_test_trace(nullptr, nullptr); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    std::vector<Bound> made() const { return select(true); }
    std::vector<Bound> gone() const { return select(false); }
    void clear() { events_.clear(); }

private:
    static void note(void* arg, const OMXobj* w, int constructed) {
        const char* name = w->name() != OMnull_name ? OMname_to_str(w->name()) : "";
        Bound b{w,
                constructed != 0,
                name,
                w->type_name() ? w->type_name() : "<none>",
                w->mode(),
                w->parent(),
                constructed ? w->obj_id() : OMnull_obj};
        static_cast<Trace*>(arg)->events_.push_back(b);
        // The field-like classes log into the same list, so one list shows the whole order.
        field_like::log().push_back((constructed ? "+obj:" : "-obj:") + b.name);
    }
    std::vector<Bound> select(bool constructed) const {
        std::vector<Bound> out;
        for (const Bound& b : events_)
            if (b.constructed == constructed)
                out.push_back(b);
        return out;
    }
    std::vector<Bound> events_;
};

// Every name bound in the function registry.
inline std::set<std::string> registered_names() {
    std::set<std::string> names;
    OMlist_named_funcs(
        [](void* arg, const char* name, int) {
            static_cast<std::set<std::string>*>(arg)->insert(name);
        },
        &names);
    return names;
}

inline std::string path_of(OMobj_id id) {
    char buf[512];
    const char* p = OMret_obj_path(id, buf, sizeof buf);
    return p ? p : "<null>";
}

}  // namespace omx_test
