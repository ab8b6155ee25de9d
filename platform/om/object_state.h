// What a module, reader or writer keeps between its updates lives on its own object, never in a
// process-wide static: two instances of one module (two views reading two files) must not see
// each other's state. A "ptr" value of the object ("local_ptr" by custom) holds a record of the
// module's own type; the record is made on first use, replaced or taken off by the module, and
// deleted by the module's removal method (or whatever ends the module's use of it) through
// reset().
//
//     struct ReaderState { Header hdr; std::vector<float> coords; };
//     kt::om::ObjectState<ReaderState> state(obj, "local_ptr");
//     ReaderState* st = state.get_or_make();  // null only when obj has no "local_ptr"
//     ...                                     // on removal: state.reset();
//
// The value must be "+nosave" (a pointer means nothing in a saved file) and belongs to this
// helper alone: code that stores other pointers there breaks the ownership. Main thread only,
// as every object-manager call.
#pragma once

#include <memory>

#include "platform/om/params.h"

namespace kt::om {

template <typename T>
class ObjectState {
  public:
    ObjectState(OMobj_id obj, const char* name) : params_(obj), name_(name) {}

    // The record the object holds, or null.
    T* get() const { return params_.get_ptr<T>(name_); }

    // The record, made when the object holds none; null when the object has no such value.
    T* get_or_make() const {
        if (T* held = get()) return held;
        auto made = std::make_unique<T>();
        if (!params_.set_ptr(name_, made.get())) return nullptr;
        return made.release();
    }

    // Deletes the record held and holds `record` instead (none: the value is left null). False
    // when the object has no such value; `record` is deleted then.
    bool reset(std::unique_ptr<T> record = nullptr) const {
        T* old = get();
        if (!params_.set_ptr(name_, record.get())) return false;
        record.release();
        delete old;
        return true;
    }

    // Takes the record off the object: the caller owns it, the value is left null.
    std::unique_ptr<T> take() const {
        std::unique_ptr<T> held(get());
        if (held) params_.set_ptr(name_, nullptr);
        return held;
    }

  private:
    Params params_;
    const char* name_;
};

}  // namespace kt::om
