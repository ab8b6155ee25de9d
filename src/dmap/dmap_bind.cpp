// Element bindings: one object-manager element per object, read and written when asked.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/base/err.h"
#include "src/dmap/dmap.h"

namespace {

// Wraps object-manager elements in small typed classes that hold an element id and ask the object
// manager at each read or write, so values are not cached here. A binding is made by finding a
// sub-element of a parent or by copying a template; its accessors then work on the element itself
// or on a named sub-element looked up afresh. Reads that take a default return the object
// manager's status, where 1 means a value was read, and otherwise store the default. Function
// elements can also be checked against a wanted family, and vectors pair an array element with a
// separate length element.
constexpr const char* kCtor = "DBelem_c::DBelem_c";

// A null or empty name stands for the parent itself, so the accessors below can act on the bound
// element directly. The getters pass mode 1, the setters mode 0.
OMobj_id find_sub(OMobj_id parent, const char* name, int mode) {
    if (!name || !*name)
        return parent;
    return OMfind_subobj(parent, OMstr_to_name(name), mode);
}

// A string fetched as a copy: the default itself when equal to it.
int fetch_string(OMobj_id id, char** out, const char* def) {
    // Starts null so that the free after a failed read is valid even when nothing was stored.
    char* copy = nullptr;
    const int st = OMget_str_val(id, &copy, 0);
    if (st != 1) {
        std::free(copy);
        *out = const_cast<char*>(def);
        return st;
    }
    // With def "red" and a held "red", the copy is freed and *out is def itself, so comparing
    // pointers tells the caller whether there is anything to free.
    if (copy && def && std::strcmp(copy, def) == 0) {
        std::free(copy);
        *out = const_cast<char*>(def);
    } else {
        *out = copy;
    }
    return st;
}

}  // namespace

// A missing element is reported but the object is still made, with a null id, so a caller that
// depends on the element has to ask isNull().
DBelem_c::DBelem_c(OMobj_id parent, const char* name, int mode) : id_(find_sub(parent, name, mode)) {
    if (isNull())
        ERRerror(kCtor, 3, 2, "Failed to initialize element with elem_id = %x, proc_id = %x, and name %s.\n",
                 static_cast<unsigned>(id_.elem), static_cast<unsigned>(id_.proc), name ? name : "");
}

DBelem_c::DBelem_c(const char* templ, const char* name, OMobj_id parent, int mode) {
    const OMobj_id t = OMfind_str_subobj(OMtempl_obj, templ ? templ : "", 1);
    id_ = OMcopy_obj(t, OMstr_to_name(name ? name : ""), parent, OMlocal_proc_id, mode);
    if (OMis_null_obj(id_))
        ERRerror(kCtor, 1, 2, "Cannot instantiate an element with template for %s.\n", templ ? templ : "");
    OMset_obj_att(id_, OM_att_inst, 1);
}

// Looks at the elem half of the id alone; proc plays no part.
bool DBelem_c::isNull() const {
    return id_.elem == OMnull_obj.elem;
}

// The template is the first argument of the match and this element the second; match() puts this
// element first.
int DBelem_c::matchTemplate(const char* templ, int mode) const {
    const OMobj_id t = OMfind_str_subobj(OMtempl_obj, templ ? templ : "", 1);
    return OMmatch_obj(t, id_, mode);
}

int DBelem_c::match(OMobj_id other, int mode) const {
    return OMmatch_obj(id_, other, mode);
}

std::string DBelem_c::name() const {
    OMobj_name n = OMnull_name;
    if (OMget_obj_name(id_, &n) != 1)
        return {};
    return OMname_to_str(n);
}

int DBelem_c::destroyObj() {
    return OMdestroy_obj(id_, 0);
}

int DBelem_c::seq(int mode, OMobj_id other) const {
    return OMget_obj_seq(id_, other, mode);
}

int DBelem_c::addNotify(OMobj_id a, OMobj_id method, OMobj_id b, int mask, int flags) {
    return OMadd_notify_req(id_, a, method, b, mask, flags);
}

int DBelem_c::delNotify(OMobj_id a, OMobj_id method, OMobj_id b, int mask, int flags) {
    return OMdel_notify_req(id_, a, method, b, mask, flags);
}

// The default is written after the call, so it replaces whatever a failed read left in *out. The
// status still tells a real value from the default, which DmapDataRange::update relies on.
int DBelem_c::getInt(const char* sub, int* out, int def) const {
    const int st = OMget_int_val(find_sub(id_, sub, 1), out);
    if (st != 1)
        *out = def;
    return st;
}

int DBelem_c::getLong(const char* sub, int64_t* out, int64_t def) const {
    const int st = OMget_long_val(find_sub(id_, sub, 1), out);
    if (st != 1)
        *out = def;
    return st;
}

int DBelem_c::getReal(const char* sub, double* out, double def) const {
    const int st = OMget_real_val(find_sub(id_, sub, 1), out);
    if (st != 1)
        *out = def;
    return st;
}

// The caller frees *out with free, unless it is def itself.
int DBelem_c::getString(const char* sub, char** out, const char* def) const {
    return fetch_string(find_sub(id_, sub, 1), out, def);
}

int DBelem_c::getObj(const char* sub, OMobj_id* out, OMobj_id def) const {
    const int st = OMget_obj_val(find_sub(id_, sub, 1), out);
    if (st != 1)
        *out = def;
    return st;
}

int DBelem_c::setInt(const char* sub, int v) {
    return OMset_int_val(find_sub(id_, sub, 0), v);
}

int DBelem_c::setLong(const char* sub, int64_t v) {
    return OMset_long_val(find_sub(id_, sub, 0), v);
}

int DBelem_c::setReal(const char* sub, double v) {
    return OMset_real_val(find_sub(id_, sub, 0), v);
}

int DBelem_c::setString(const char* sub, const char* v) {
    return OMset_str_val(find_sub(id_, sub, 0), v);
}

int DBelem_c::setObjRef(const char* sub, OMobj_id v) {
    return OMset_obj_ref(find_sub(id_, sub, 0), v, 0);
}

OMgeneric_func DBfunc::get() const {
    OMgeneric_func f = nullptr;
    if (OMget_func_val(id_, &f) != 1)
        return nullptr;
    return f;
}

// Lets a function through when its name, looked up in the wanted family, leads back to the same
// function. This keeps a function meant for another kind of slot from being called with the wrong
// arguments. Null means nothing is held or the family does not match.
OMgeneric_func DBfunc::get_family(int family, const char* routine) const {
    const OMgeneric_func f = get();
    if (!f)
        return nullptr;
    // The name the element holds; one stored by pointer from code has the function's own.
    std::string held;
    {
        char* text = nullptr;
        if (OMget_str_val(id_, &text, 0) == 1 && text)
            held = text;
        // held has its own copy by now, so the fetched text can go.
        std::free(text);
    }
    // name may point into held, which is why held is declared outside the block above and has to
    // outlive every use of name.
    const char* name = held.empty() ? OMfunc_to_name(f) : held.c_str();
    if (!name)
        return f;
    {
        ErrSquash quiet;  // told below, naming the element
        if (OMname_to_func_family(name, family) == f)
            return f;
    }
    // Elements already told of the name they hold: the models are read at every update.
    static auto* told = new std::set<std::pair<int64_t, std::string>>;
    // emplace tells whether the pair is new: a repeated mismatch stays silent, while another name
    // in the same element is reported again.
    if (told->emplace(static_cast<int64_t>(id_.elem), name).second) {
        char path[512];
        const char* where = OMret_obj_path(id_, path, sizeof path);
        ERRverror(routine, ERR_ERROR, "%s names \"%s\", which is no %s function: it is not called",
                  where ? where : "a datamap model", name, OMfunc_family_name(family));
    }
    return nullptr;
}

int DBfunc::set(OMgeneric_func fn) {
    return OMset_func_val(id_, fn);
}

int DBreal::get(double* out, double def) const {
    const int st = OMget_real_val(id_, out);
    if (st != 1)
        *out = def;
    return st;
}

int DBreal::set(double v) {
    return OMset_real_val(id_, v);
}

// An unreadable element gives 0.0; use get() where that must be told from a stored zero.
DBreal::operator double() const {
    double v = 0.0;
    get(&v, 0.0);
    return v;
}

// Returns the value before the addition: 2.0 plus 0.5 stores 2.5 and returns 2.0.
double DBreal::add(double d) {
    const double v = *this;
    set(v + d);
    return v;
}

double DBreal::subtract(double d) {
    const double v = *this;
    set(v - d);
    return v;
}

int DBlong::get(int64_t* out, int64_t def) const {
    const int st = OMget_long_val(id_, out);
    if (st != 1)
        *out = def;
    return st;
}

int DBlong::set(int64_t v) {
    return OMset_long_val(id_, v);
}

DBlong::operator int64_t() const {
    int64_t v = 0;
    get(&v, 0);
    return v;
}

// Adds as unsigned, where overflow wraps instead of being undefined: INT64_MAX plus 1 stores
// INT64_MIN. The value before the addition is returned.
int64_t DBlong::add(int64_t d) {
    const int64_t v = *this;
    set(static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(d)));
    return v;
}

// Wraps like add(): INT64_MIN minus 1 stores INT64_MAX.
int64_t DBlong::subtract(int64_t d) {
    const int64_t v = *this;
    set(static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(d)));
    return v;
}

int DBstring::get(char** out, const char* def) const {
    return fetch_string(id_, out, def);
}

int DBstring::set(const char* v) {
    return OMset_str_val(id_, v);
}

// Array and length are separate sub-elements of one parent, and each reports its own failed
// lookup.
DBvector::DBvector(OMobj_id parent, const char* array, const char* length)
    : DBelem_c(parent, array, 0), length_(parent, length, 0) {}

int64_t DBvector::size() const {
    return length_;
}

int DBvector::setSize(int64_t n) {
    return length_.set(n);
}

// A slot holds a reference, so this takes two steps: fetch the slot's element, then the object it
// refers to. If either fails the result is OMnull_obj, which callers test for.
OMobj_id DBelemVector::getElement(int64_t i) const {
    OMobj_id elem = OMnull_obj;
    if (OMget_array_val(id_, i, &elem, 0) != 1)
        return OMnull_obj;
    OMobj_id target = OMnull_obj;
    if (OMget_obj_val(elem, &target) != 1)
        return OMnull_obj;
    return target;
}

int DBelemVector::setElement(int64_t i, OMobj_id v) {
    return OMset_array_val(id_, i < size() ? i : -666, v);
}

int DBelemVector::appendElement(OMobj_id v) {
    return OMadd_array_val(id_, v);
}

int DBelemVector::deleteElement(OMobj_id v) {
    return OMdel_array_val(id_, v);
}
