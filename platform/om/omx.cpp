// Wrapper classes. A wrapper only names its object: every read and write goes to the object
// manager at the time of the call, so a wrapper never disagrees with the tree.
#include "platform/om/omx.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "platform/base/err.h"

namespace {

OMXtrace_func g_trace = nullptr;
void* g_trace_arg = nullptr;

// Longest text handed out in the fixed 256-byte buffers.
constexpr int kTextBuf = 256;

// Failed reads give the caller a defined value whatever the object manager left behind.
template <typename T>
int read_or_zero(int status, T* value) {
    // Any status but 1 clears the value. The status goes back unchanged, so the caller can still
    // tell a stored 0 from a failed read.
    if (status != 1 && value)
        *value = T{};
    return status;
}

// "12" → 12; anything else (empty, trailing text, out of range) is not a number.
bool parse_int(const char* text, int* value) {
    if (!text || !*text)
        return false;
    // strtol never clears errno, so an ERANGE left by an earlier call would make a good number
    // fail the test below.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // "12a" stops at the 'a' and is refused; "3000000000" fits a 64-bit long but not a 32-bit int,
    // so the limits refuse it. Leading blanks and a sign pass, as strtol takes them.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

void OMXset_test_trace(OMXtrace_func fn, void* arg) {
    g_trace = fn;
    g_trace_arg = fn ? arg : nullptr;
}

// ---- OMXobj ----

OMXobj::OMXobj(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : id_(id),
      name_(name ? OMstr_to_name(name) : OMnull_name),
      mode_(mode),
      parent_(parent),
      type_name_(type_name) {
    // The derived parts are not built yet: a hook that calls class_name() here gets "OMXobj",
    // whatever class is being made. The same holds in the destructor, after the derived
    // destructors have run.
    if (g_trace)
        g_trace(g_trace_arg, this, 1);
}

OMXobj::~OMXobj() {
    if (g_trace)
        g_trace(g_trace_arg, this, 0);
}

const char* OMXobj::class_name() const {
    return "OMXobj";
}

// A member holds its owner's id and looks its own name up below it, so two calls can give
// different results. In the other modes id_ is the object itself and the argument is ignored.
// Setters pass 0, readers take the default 1.
OMobj_id OMXobj::obj_id(int mode) const {
    // Never cached: optional sub-objects are created and removed while the owner lives.
    if (mode_ == OMX_MEMBER)
        return OMfind_subobj(id_, name_, mode);
    return id_;
}

void* OMXobj::ret_array_ptr(int mode, int* size, int* type) const {
    return OMret_array_ptr(obj_id(), mode, size, type);
}

void* OMXobj::ret_typed_array_ptr(int type, int mode, int* size) const {
    void* values = nullptr;
    int64_t count = 0;
    if (OMget_array_sz_v(obj_id(), &type, &values, &count, mode) != 1)
        return nullptr;
    if (size)
        *size = static_cast<int>(count);
    return values;
}

int OMXobj::get_array_size(int* size) const {
    return read_or_zero(OMget_array_size(obj_id(), size), size);
}

int OMXobj::set_array_size(int size) {
    return OMset_array_size(obj_id(0), size);
}

int OMXobj::set_array(int type, void* values, int count, int mode) {
    return OMset_array(obj_id(0), type, values, count, mode);
}

// ---- OMXgroup ----

OMXgroup::OMXgroup(OMobj_id id, const char* name, int mode, OMXobj* parent,
                   const char* type_path, int most_derived)
    : OMXobj(id, name, mode, parent, type_path), most_derived_(most_derived) {}

OMXgroup::~OMXgroup() = default;

const char* OMXgroup::class_name() const {
    return "OMXgroup";
}

// class_name() is virtual, so only the most derived override's name matches: an object of a class
// that overrides it answers null to "OMXgroup".
void* OMXgroup::ret_class_ptr(const char* name, void* ptr) {
    return name && std::strcmp(name, class_name()) == 0 ? ptr : nullptr;
}

// The base class knows no names, not even its own. OMXrun gets its object from this call, so a
// class without an override has none of its methods run there and yields 0.
void* OMXgroup::class_cast(const char*) {
    return nullptr;
}

// OMXmake calls this once construction is complete, so a derived override is reached with its
// members built. OMXrelease calls free_class_ptr before the delete for the same reason.
void OMXgroup::init_class_ptr() {}

void OMXgroup::free_class_ptr() {}

int OMXgroup::update(int, int) {
    return 0;
}

int OMXgroup::deinstance() {
    return 1;
}

// ---- OMXint ----

OMXint::OMXint(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

const char* OMXint::class_name() const {
    return "OMXint";
}

int OMXint::get_int_val(int* value) const {
    return read_or_zero(OMget_int_val(obj_id(), value), value);
}

int OMXint::set_int_val(int value) {
    return OMset_int_val(obj_id(0), value);
}

// A failed read and a stored 0 look the same here; get_int_val gives the status that separates
// them.
OMXint::operator int() const {
    int v = 0;
    get_int_val(&v);
    return v;
}

// The status of the write is dropped; call set_int_val where a failure matters.
OMXint& OMXint::operator=(int value) {
    set_int_val(value);
    return *this;
}

int OMXint::valid_obj() const {
    return OMvalid_obj(obj_id(), OMnull_obj, 0) == 1 ? 1 : 0;
}

// ---- OMXlong ----

OMXlong::OMXlong(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

const char* OMXlong::class_name() const {
    return "OMXlong";
}

int OMXlong::get_long_val(int64_t* value) const {
    return read_or_zero(OMget_long_val(obj_id(), value), value);
}

int OMXlong::set_long_val(int64_t value) {
    return OMset_long_val(obj_id(0), value);
}

OMXlong::operator int64_t() const {
    int64_t v = 0;
    get_long_val(&v);
    return v;
}

OMXlong& OMXlong::operator=(int64_t value) {
    set_long_val(value);
    return *this;
}

// ---- OMXreal ----

OMXreal::OMXreal(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

const char* OMXreal::class_name() const {
    return "OMXreal";
}

int OMXreal::get_real_val(double* value) const {
    return read_or_zero(OMget_real_val(obj_id(), value), value);
}

int OMXreal::set_real_val(double value) {
    return OMset_real_val(obj_id(0), value);
}

OMXreal::operator double() const {
    double v = 0;
    get_real_val(&v);
    return v;
}

OMXreal& OMXreal::operator=(double value) {
    set_real_val(value);
    return *this;
}

// ---- OMXstr ----

OMXstr::OMXstr(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

OMXstr::~OMXstr() {
    delete[] last_;
}

const char* OMXstr::class_name() const {
    return "OMXstr";
}

int OMXstr::get_str_val(char** text, int size) const {
    if (!text)
        return OM_ERR_ARG;
    if (size > 0 && !*text)
        return OM_ERR_ARG;
    int r = OMget_str_val(obj_id(), text, size);
    // A failure leaves an empty string in the caller's buffer, or a null pointer in the size 0
    // form, so the caller can print the one and free the other without testing the status.
    if (r != 1) {
        if (size > 0)
            (*text)[0] = '\0';
        else
            *text = nullptr;
    }
    return r;
}

int OMXstr::set_str_val(const char* text) {
    return OMset_str_val(obj_id(0), text);
}

OMXstr& OMXstr::operator=(const char* text) {
    set_str_val(text);
    return *this;
}

// Null equals nothing, not even an unset value, so operator!= is true for it. The text is read in
// the allocated form, so a pointer from ret_str_val keeps its content.
bool OMXstr::operator==(const char* text) const {
    if (!text)
        return false;
    char* value = nullptr;
    if (OMget_str_val(obj_id(), &value, 0) != 1)
        return false;
    bool same = std::strcmp(value, text) == 0;
    std::free(value);
    return same;
}

char* OMXstr::ret_str_array_val(int index, char* buf) const {
    if (!buf)
        return nullptr;
    char* out = buf;
    if (OMget_str_array_val(obj_id(), index, &out, kTextBuf) != 1)
        return nullptr;
    return buf;
}

const char* OMXstr::ret_str_val() const {
    // The buffer is made on the first call and reused by later ones: a pointer held from before
    // then shows the new text, and it dies with the wrapper. Null means no memory or no value.
    if (!last_) {
        last_ = new (std::nothrow) char[kTextBuf];
        if (!last_)
            return nullptr;
    }
    char* out = last_;
    return OMget_str_val(obj_id(), &out, kTextBuf) == 1 ? last_ : nullptr;
}

// ---- OMXenum ----
//
// The object manager keeps no list of choices with a string value, so an enumeration finds its
// choices where the object definitions put them: a string array "choices" below the value.
// Where there is none, the value's text is the number itself, which keeps plain int-valued
// enumerations working.

namespace {

OMobj_name choices_name() {
    static const OMobj_name name = OMstr_to_name("choices");
    return name;
}

}  // namespace

OMXenum::OMXenum(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXstr(id, name, mode, parent, type_name) {}

const char* OMXenum::class_name() const {
    return "OMXenum";
}

// With choices "red", "green", "blue" the text "green" gives 1, and a text that is no choice, even
// "7", gives OM_ERR_RANGE. Without choices "7" gives 7 and "green" gives OM_ERR_TYPE. These
// failures leave 0 in *value, so only the status tells them from the first choice.
int OMXenum::get_int_val(int* value) const {
    if (!value)
        return OM_ERR_ARG;
    *value = 0;
    OMobj_id id = obj_id();
    char* text = nullptr;
    int r = OMget_str_val(id, &text, 0);
    if (r != 1)
        return r;
    std::unique_ptr<char, decltype(&std::free)> hold(text, &std::free);
    OMobj_id choices = OMfind_subobj(id, choices_name(), 1);
    if (OMis_null_obj(choices))
        return parse_int(text, value) ? 1 : OM_ERR_TYPE;
    int64_t n = 0;
    if (OMget_array_size_n(choices, &n) != 1)
        return OM_ERR_TYPE;
    char choice[kTextBuf];
    // The second bound keeps the cast to int exact. A choice that cannot be read is skipped but
    // still takes up its position, and of two equal choices the first wins.
    for (int64_t i = 0; i < n && i <= INT_MAX; ++i) {
        char* out = choice;
        if (OMget_str_array_val(choices, i, &out, kTextBuf) == 1 &&
            std::strcmp(choice, text) == 0) {
            *value = static_cast<int>(i);
            return 1;
        }
    }
    return OM_ERR_RANGE;
}

// The inverse of get_int_val: with choices "red", "green", "blue" the value 2 stores "blue";
// without choices it stores "2". The choice is fetched before anything is written, so a failed
// fetch leaves the old text.
int OMXenum::set_int_val(int value) {
    OMobj_id id = obj_id(0);
    OMobj_id choices = OMfind_subobj(id, choices_name(), 1);
    if (OMis_null_obj(choices)) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return OMset_str_val(id, text);
    }
    char* text = nullptr;
    int r = OMget_str_array_val(choices, value, &text, 0);
    if (r != 1)
        return r == 0 ? OM_ERR_RANGE : r;
    r = OMset_str_val(id, text);
    std::free(text);
    return r;
}

OMXenum::operator int() const {
    int v = 0;
    get_int_val(&v);
    return v;
}

OMXenum& OMXenum::operator=(int value) {
    set_int_val(value);
    return *this;
}

// ---- OMXprim ----

OMXprim::OMXprim(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

const char* OMXprim::class_name() const {
    return "OMXprim";
}

int OMXprim::get_int_val(int* value) const {
    return read_or_zero(OMget_int_val(obj_id(), value), value);
}

int OMXprim::get_real_val(double* value) const {
    return read_or_zero(OMget_real_val(obj_id(), value), value);
}

int OMXprim::set_int_val(int value) {
    return OMset_int_val(obj_id(0), value);
}

int OMXprim::set_real_val(double value) {
    return OMset_real_val(obj_id(0), value);
}

// With two conversions, int i = p and double d = p each find an exact match, but p + 1 is
// ambiguous and needs a cast.
OMXprim::operator int() const {
    int v = 0;
    get_int_val(&v);
    return v;
}

OMXprim::operator double() const {
    double v = 0;
    get_real_val(&v);
    return v;
}

OMXprim& OMXprim::operator=(int value) {
    set_int_val(value);
    return *this;
}

OMXprim& OMXprim::operator=(double value) {
    set_real_val(value);
    return *this;
}

// ---- OMXbprim ----

OMXbprim::OMXbprim(OMobj_id id, const char* name, int mode, OMXobj* parent,
                   const char* type_name)
    : OMXobj(id, name, mode, parent, type_name) {}

const char* OMXbprim::class_name() const {
    return "OMXbprim";
}

int OMXbprim::get_int_val(int* value) const {
    return read_or_zero(OMget_int_val(obj_id(), value), value);
}

int OMXbprim::get_real_val(double* value) const {
    return read_or_zero(OMget_real_val(obj_id(), value), value);
}

int OMXbprim::get_long_val(int64_t* value) const {
    return read_or_zero(OMget_long_val(obj_id(), value), value);
}

int OMXbprim::set_obj_val(OMobj_id source, int mode) {
    return OMset_obj_val(obj_id(0), source, mode);
}

// ---- OMXgroup_array ----

// The element wrappers handed out, by index, with the element each one wraps.
struct OMXgroup_array::Cache {
    // The id is kept beside the wrapper to notice when another element has taken the same index.
    // The map owns the wrapper, so erasing or replacing an entry deletes it.
    struct Entry {
        OMobj_id element;
        std::unique_ptr<OMXgroup> wrapper;
    };
    std::map<int64_t, Entry> entries;
};

OMXgroup_array::OMXgroup_array(OMobj_id id, const char* name, int mode, OMXobj* parent)
    : OMXobj(id, name, mode, parent, nullptr) {}

OMXgroup_array::~OMXgroup_array() {
    // Ends the element wrappers still kept, so pointers from operator[] must not outlive the array
    // wrapper.
    delete cache_;
}

const char* OMXgroup_array::class_name() const {
    return "OMXgroup_array";
}

int64_t OMXgroup_array::size() const {
    int64_t n = 0;
    return OMget_array_size_n(obj_id(), &n) == 1 ? n : 0;
}

OMXgroup* OMXgroup_array::operator[](int64_t index) {
    OMobj_id array = obj_id();
    // A named binding goes by its own name, another by the object's; the fixed word stands in when
    // there is none, since label is printed with %s.
    const char* label = name() != OMnull_name ? OMname_to_str(name()) : OMret_obj_name(array);
    if (!label || !*label)
        label = "array";
    int64_t n = size();
    if (index < 0 || index >= n) {
        if (n > 0)
            ERRverror("OMXgroup_array", ERR_ERROR, "index %lld out of range 0..%lld of %s",
                      static_cast<long long>(index), static_cast<long long>(n - 1), label);
        else
            ERRverror("OMXgroup_array", ERR_ERROR, "index %lld out of range of %s, which is empty",
                      static_cast<long long>(index), label);
        return nullptr;
    }
    OMobj_id element = OMnull_obj;
    if (OMget_array_val(array, index, &element, 0) != 1 || OMis_null_obj(element)) {
        ERRverror("OMXgroup_array", ERR_ERROR, "element %lld of %s is missing",
                  static_cast<long long>(index), label);
        return nullptr;
    }
    if (!cache_) {
        cache_ = new (std::nothrow) Cache;
        if (!cache_) {
            ERRverror("OMXgroup_array", ERR_ERROR, "out of memory for the elements of %s", label);
            return nullptr;
        }
    }
    // Wrappers of elements that are gone from the array name nothing any more.
    cache_->entries.erase(cache_->entries.lower_bound(n), cache_->entries.end());
    // Searched after the trimming, which could have ended an iterator into the removed tail; index
    // is below n, so its own entry survives. When the array shrinks from 5 to 3, the next access
    // that gets this far deletes wrappers 3 and 4, whichever index it asks for.
    auto it = cache_->entries.find(index);
    if (it != cache_->entries.end() && it->second.element == element)
        return it->second.wrapper.get();
    // A kept wrapper for another element still exists while the new one is made, so the two
    // addresses differ. If the making fails that entry goes too, since its element is no longer at
    // this index.
    OMXgroup* wrapper = new_element(element);
    if (!wrapper) {
        ERRverror("OMXgroup_array", ERR_ERROR, "element %lld of %s cannot be wrapped",
                  static_cast<long long>(index), label);
        if (it != cache_->entries.end())
            cache_->entries.erase(it);
        return nullptr;
    }
    Cache::Entry& entry = cache_->entries[index];
    entry.element = element;
    entry.wrapper.reset(wrapper);
    return wrapper;
}

// An override must return an object made with new, as the cache deletes it. The wrapper gets the
// element's own id and no parent, so it does not lead back to the array.
OMXgroup* OMXgroup_array::new_element(OMobj_id element) {
    return new (std::nothrow) OMXgroup(element, nullptr, OMX_ELEMENT, nullptr, nullptr);
}
