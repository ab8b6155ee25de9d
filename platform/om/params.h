// Parameters of a module, reader or writer: its values read and written by name.
//
//     kt::om::Params p(obj);
//     const int comp = p.get<int>("component", 0);           // the fallback when it cannot be read
//     ArrBlock<const int> map = p.get_array<int>("map_comp"); // empty when missing, unset or empty
//     if (auto file = p.get_string("filename")) open(*file);  // nullopt when missing or unset
//     p.set("err_no", -1);
//
// Why a view and not the generated wrapper classes (tools/gen_omx_classes.py): a view works on
// any object — a module, a plain reader object, a sub-group such as "options" — without a table
// entry or generated code to keep in step, and it costs what the call itself costs: it holds the
// id and nothing else, each read is one name lookup and one get of the object manager (what a
// wrapper member does too, behind a virtual class and an object built per member), and nothing
// is allocated but the text of a string. Code that holds a generated wrapper already may go on
// using it.
//
// Reads: a missing name, an unset value, a group or a reference where a value is asked, or a
// text that is no number gives nothing (nullopt, the fallback, an empty block, null). Numbers
// convert among themselves as the object manager converts them (reals truncate toward zero into
// integers and saturate); get_string gives any value's text form. A name is looked up through
// a reference or connection to a group, and a value connected to another gives that one's.
//
// Writes return true when the value is stored. All calls run on the main thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/om/om.h"

namespace kt::om {

// The scalar types a parameter is read and written as.
template <typename T>
concept ParamNumber = std::same_as<T, int> || std::same_as<T, int64_t> || std::same_as<T, double>;

// The string value of an object held by id (its text form for a number); nullopt when the id
// is null or dead, the value unset, or the object has no value.
std::optional<std::string> string_value(OMobj_id id);
// Every entry of a string array held by id, an entry without a value as ""; empty when the id
// is null or the array unset or empty.
std::vector<std::string> string_values(OMobj_id id);
// The string array held by id resized to exactly these entries; true when every entry is stored.
bool set_string_values(OMobj_id id, const std::vector<std::string>& values);

class Params {
  public:
    explicit Params(OMobj_id obj) : obj_(obj) {}
    OMobj_id id() const { return obj_; }

    // The sub-object, or the null id.
    OMobj_id find(const char* name) const { return OMfind_subobj(obj_, OMstr_to_name(name), 1); }
    // The sub-object followed to the end of its references and connections (a module's "in" →
    // the field); the sub-object itself when it refers to nothing; the null id when missing.
    OMobj_id object(const char* name) const;

    template <ParamNumber T>
    std::optional<T> get(const char* name) const {
        T v{};
        if (get_number(find(name), &v) != 1) return std::nullopt;
        return v;
    }
    template <ParamNumber T>
    T get(const char* name, T fallback) const {
        return get<T>(name).value_or(fallback);
    }
    std::optional<std::string> get_string(const char* name) const {
        return string_value(find(name));
    }
    // Element index of a string array (empty when never set); nullopt outside the array.
    std::optional<std::string> get_string(const char* name, int64_t index) const;
    // Every entry of a string array, one without a value as "" (string_values).
    std::vector<std::string> get_strings(const char* name) const {
        return string_values(find(name));
    }
    // The number of elements of an array (of numbers, strings or groups; a scalar that has a
    // value counts as one); 0 when it is missing, unset or empty.
    int64_t array_size(const char* name) const;
    // A numeric array as T (a converted copy when it is stored as another type, else the
    // storage itself, hence read-only); empty when missing, unset, empty or not numeric.
    template <typename T>
    ArrBlock<const T> get_array(const char* name) const {
        int type = DTYPEcode_of<T>::value;
        void* p = nullptr;
        int64_t n = 0;
        if (OMget_array_sz_v(find(name), &type, &p, &n, OM_GET_ARRAY_RD) != 1 || !p) return {};
        ArrBlock<const T> block(static_cast<const T*>(p), n);
        if (n <= 0) block.reset();
        return block;
    }
    // The pointer a "ptr" value holds, or null.
    template <typename T = void>
    T* get_ptr(const char* name) const {
        void* p = nullptr;
        return OMget_ptr_val(find(name), &p, 0) == 1 ? static_cast<T*>(p) : nullptr;
    }

    bool set(const char* name, int v) const { return OMset_int_val(find(name), v) == 1; }
    bool set(const char* name, int64_t v) const { return OMset_long_val(find(name), v) == 1; }
    bool set(const char* name, double v) const { return OMset_real_val(find(name), v) == 1; }
    // A text given to a numeric value is converted to its type.
    bool set(const char* name, const char* text) const {
        return OMset_str_val(find(name), text) == 1;
    }
    bool set(const char* name, const std::string& text) const { return set(name, text.c_str()); }
    bool set_ptr(const char* name, void* p) const { return OMset_ptr_val(find(name), p, 0) == 1; }
    // The string array resized to exactly these entries (set_string_values).
    bool set_strings(const char* name, const std::vector<std::string>& values) const {
        return set_string_values(find(name), values);
    }
    // Copies count values of T into the numeric array (resized to them).
    template <typename T>
    bool set_array(const char* name, const T* values, int64_t count) const {
        return OMset_array(find(name), DTYPEcode_of<T>::value, const_cast<T*>(values), count,
                           OM_SET_ARRAY_COPY) == 1;
    }
    // For a value the running method watches: stored only when it differs from the value held
    // (storing the same value again would be a change the method itself caused, which the
    // object manager reports as a cycle). True when the value holds v afterwards.
    template <ParamNumber T>
    bool set_watched(const char* name, T v) const {
        const std::optional<T> old = get<T>(name);
        return (old && *old == v) || set(name, v);
    }
    // Leaves the value without one (a connection is cut); true when done.
    bool unset(const char* name) const { return OMset_obj_val(find(name), OMnull_obj, 0) == 1; }

    // True when the sub-object (or anything below it) changed in the event seq or later; false
    // when it is missing.
    bool changed(const char* name, int seq) const { return OMchanged(find(name), seq) == 1; }

    // The checks of values read from parameters: true when the value is one the method can
    // work with, a finite number within lo to hi. Otherwise they report one line under the
    // routine that names the value by the path of the object it comes from (through
    // connections: the slider or the group that holds it) and says what is wrong with it
    //     cut: Root.Applications.blob.level is nan, not a finite number
    //     stream: Root.Applications.lines.order is 7, not 1 to 4
    // and give false; the method then refuses to run, and leaves its output as a failure does.
    // A value that is missing or unset is the caller's to report.
    bool check(const char* routine, const char* name, double value, double lo = -kHuge,
               double hi = kHuge) const;
    // The same for every element of an array, an element named by its index ("level[2]").
    template <typename T>
    bool check_all(const char* routine, const char* name, const T* values, int64_t n,
                   double lo = -kHuge, double hi = kHuge) const {
        for (int64_t i = 0; i < n; ++i)
            if (!check_element(routine, name, i, static_cast<double>(values[i]), lo, hi))
                return false;
        return true;
    }

  private:
    static constexpr double kHuge = __builtin_huge_val();
    bool check_element(const char* routine, const char* name, int64_t index, double value,
                       double lo, double hi) const;

    static int get_number(OMobj_id id, int* v) { return OMget_int_val(id, v); }
    static int get_number(OMobj_id id, int64_t* v) { return OMget_long_val(id, v); }
    static int get_number(OMobj_id id, double* v) { return OMget_real_val(id, v); }

    OMobj_id obj_;
};

}  // namespace kt::om
