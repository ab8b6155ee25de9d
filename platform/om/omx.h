// Wrapper classes: C++ objects that name object-manager objects and read and write them through
// the object manager. A wrapper keeps no values: every read asks the object manager.
//
// Binding modes (the mode argument of every constructor):
//   3  a top-level wrapper: id is the object itself; no name, no parent wrapper.
//   2  a member: id is the owner's own object; name names the sub-object; parent is the owner.
//   4  an array element: id is the element itself.
// The object manager calls a bound type's "Class__inst" (id) when it instances an object of the
// type and keeps the returned group interface; "Class__Method__stub" (group, mask, seq) when a
// method of the type runs; "Class__free" (group) when the object goes.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

enum : int { OMX_MEMBER = 2, OMX_TOP = 3, OMX_ELEMENT = 4 };

// The constructor arguments every wrapper class takes: (object id, name, mode, parent wrapper).
#define OMX_CTOR_PARAMS OMobj_id omx_id, const char *omx_name, int omx_mode, OMXobj *omx_parent
// In a wrapper class's constructor: binds the member `name` to the sub-object of that name of
// the wrapper's own object, with the type name of its kind.
#define OMX_BIND(name, type) \
    name(OMXgroup::obj_id(1), #name, OMX_MEMBER, static_cast<OMXgroup*>(this), type)

class OMXobj {
public:
    // (id of the enclosing object (mode 2) or of the object itself (modes 3, 4), sub-object
    // name or null, mode, parent wrapper or null, type name or path or null). The type name is
    // kept as given (a literal in every binding), not copied.
    OMXobj(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    virtual ~OMXobj();
    virtual const char* class_name() const;

    // The id of the bound object, looked up now (a member's sub-object may come and go while
    // its owner lives); the null id when it is missing. For a member the argument is the
    // look-up mode (1: for reading).
    OMobj_id obj_id(int mode = 1) const;
    const char* type_name() const { return type_name_; }
    int mode() const { return mode_; }
    OMXobj* parent() const { return parent_; }
    OMobj_name name() const { return name_; }
    // Left open for the application's own use.
    int flags = 0;

    // Arrays of the bound object (the object manager's modes; release with ARRfree).
    void* ret_array_ptr(int mode, int* size = nullptr, int* type = nullptr) const;
    void* ret_typed_array_ptr(int type, int mode, int* size = nullptr) const;
    int get_array_size(int* size) const;
    int set_array_size(int size);
    int set_array(int type, void* values, int count, int mode);

    OMXobj(const OMXobj&) = delete;
    OMXobj& operator=(const OMXobj&) = delete;

private:
    OMobj_id id_;
    OMobj_name name_;
    int mode_;
    OMXobj* parent_;
    const char* type_name_;
};

// The group interface of a bound object: the virtual operations the object manager and the
// generated classes rely on, in this order after the destructor and class_name.
class OMXgroup : public OMXobj {
public:
    // most_derived is 0 when a class that shares this virtual base constructs it for a larger
    // class; it is only kept for inspection.
    OMXgroup(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_path,
             int most_derived = 1);
    ~OMXgroup() override;
    const char* class_name() const override;
    int most_derived() const { return most_derived_; }
    // (class name, pointer) → the pointer when name is this object's class, else null.
    virtual void* ret_class_ptr(const char* name, void* ptr);
    // The object seen as the named class (exact name), or null.
    virtual void* class_cast(const char* name);
    // Called once after construction / before destruction of a top-level wrapper.
    virtual void init_class_ptr();
    virtual void free_class_ptr();
    // Generated classes with a method table override these two.
    virtual int update(int mask, int seq);
    virtual int deinstance();

private:
    int most_derived_;
};

// Integer member ("int").
class OMXint : public OMXobj {
public:
    OMXint(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    int get_int_val(int* value) const;
    int set_int_val(int value);
    operator int() const;  // 0 when unset or missing
    OMXint& operator=(int value);
    int valid_obj() const;  // 1 when it has a value
};

// 64-bit integer member ("long").
class OMXlong : public OMXobj {
public:
    OMXlong(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    int get_long_val(int64_t* value) const;
    int set_long_val(int64_t value);
    operator int64_t() const;
    OMXlong& operator=(int64_t value);
};

// Real member ("double").
class OMXreal : public OMXobj {
public:
    OMXreal(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    int get_real_val(double* value) const;
    int set_real_val(double value);
    operator double() const;
    OMXreal& operator=(double value);
};

// String member ("string").
class OMXstr : public OMXobj {
public:
    OMXstr(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    ~OMXstr() override;
    const char* class_name() const override;
    // Size 0: *text becomes a malloc'ed copy the caller frees; otherwise a buffer of size bytes.
    int get_str_val(char** text, int size = 0) const;
    int set_str_val(const char* text);
    OMXstr& operator=(const char* text);
    // Equal texts (an unset value equals nothing).
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Element i of a string array into a buffer of 256 bytes (null when missing).
    char* ret_str_array_val(int index, char* buf) const;
    // The text into a buffer of 256 bytes kept by the wrapper (null when unset).
    const char* ret_str_val() const;

private:
    mutable char* last_ = nullptr;
};

// Enumeration member: a string read as its position among the choices too.
class OMXenum : public OMXstr {
public:
    OMXenum(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    // The position among the choices: the texts of the string array "choices" below the bound
    // object when it has one; without it the text itself is the number.
    int get_int_val(int* value) const;
    int set_int_val(int value);
    operator int() const;
    OMXenum& operator=(int value);
};

// Primitive member of open type ("prim").
class OMXprim : public OMXobj {
public:
    OMXprim(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    int get_int_val(int* value) const;
    int get_real_val(double* value) const;
    int set_int_val(int value);
    int set_real_val(double value);
    operator int() const;
    operator double() const;
    OMXprim& operator=(int value);
    OMXprim& operator=(double value);
};

// A primitive read in the value's own type.
class OMXbprim : public OMXobj {
public:
    OMXbprim(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name);
    const char* class_name() const override;
    int get_int_val(int* value) const;
    int get_real_val(double* value) const;
    int get_long_val(int64_t* value) const;
    // With a source: a connection; with the null id: unsets.
    int set_obj_val(OMobj_id source, int mode = 0);
};

// An array of groups: operator[] gives the element's group interface through new_element, which
// the generated array classes override. The element wrappers are kept until the array wrapper
// goes (or the element is gone from the array).
class OMXgroup_array : public OMXobj {
public:
    OMXgroup_array(OMobj_id id, const char* name, int mode, OMXobj* parent);
    ~OMXgroup_array() override;
    const char* class_name() const override;
    // Null (and a report) for an index outside the array or an element that cannot be wrapped.
    // The same element at the same index gives the same wrapper.
    OMXgroup* operator[](int64_t index);
    int64_t size() const;

protected:
    virtual OMXgroup* new_element(OMobj_id element);

private:
    struct Cache;
    Cache* cache_ = nullptr;
};

// The wrapper the object manager keeps for an instance (made by its type's "__inst"), or null.
OMXgroup* OMret_omx_ptr(OMobj_id id, int flags);

// ---- test hook (off by default) ----

// While set, fn is called with (arg, wrapper, 1) when the base part of a wrapper has been
// constructed (its id, name, mode, parent and type name are set) and with (arg, wrapper, 0)
// when it is about to be destroyed. Main thread only; a null fn turns it off.
using OMXtrace_func = void (*)(void* arg, const OMXobj* wrapper, int constructed);
void OMXset_test_trace(OMXtrace_func fn, void* arg);
