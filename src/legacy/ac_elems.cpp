/*
 * Turns ZIV module records into object-manager elements and runs them. ACinit_types comes first:
 * it registers the methods that the object manager then calls by slot. ACziv_module_create makes
 * an element, ties it to a record and adds sub-objects for ports and parameters. ACinvoke_elem
 * reads those sub-objects into the record, calls compute through ZIV_pf_apply and writes the
 * changed outputs back. A record's instance travels through one global pointer, loaded before
 * module code runs and stored in the record afterwards. An element either owns its record or
 * borrows it, and that decides who frees it.
 */
#include "src/legacy/ac_elems.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "src/legacy/ziv_internal.h"

namespace {

// The private part of an element.
struct Element {
    ZIVdescription fn;
    char* fname;  // a function name that could not be resolved when it was set
    // Either the element's own record from ACdescribe_module, or one borrowed from a caller, the
    // registry or a template element. owns_module tells which, and only an owned record may go to
    // ZIVmodule_free.
    ZIVmodule* module;
    bool owns_module;
};
// ACinit_types asks for 192 private bytes per element, so a larger record would run past them;
// both numbers must change together.
static_assert(sizeof(Element) <= 192, "the element record fits its private part");

struct Types {
    OMtype_id func = 0, field = 0, ucd = 0, geom = 0, cmap = 0, udata = 0;
    OMobj_name zivtype = OMnull_name;
};
Types& types() {
    static Types t;
    return t;
}

Element* element_of(OMobj_id obj) {
    // An object without a user type has no Element behind it, so callers get null here and must
    // test for it.
    if (OMget_obj_user_type(obj) == 0) return nullptr;
    return static_cast<Element*>(OMret_obj_private(obj));
}

// Object names of elements, ports and parameters are at most 79 characters: a longer name is
// cut there, and said so once per name.
std::string obj_name(const char* name, const char* suffix = "") {
    // The suffix goes on after the cut, so _min and _max survive: a 90-character name gives 79
    // characters plus _min, 83 in all. ACinvoke_elem finds sub-objects by names built with this
    // same function.
    char base[80];
    ACmake_obj_name(name, base, sizeof base);
    if (name && std::strlen(name) >= sizeof base)
        ERRprint_once(2, "legacy module object name cut to 79 characters: %s\n", name);
    return std::string(base) + suffix;
}

// Makes m the current module and loads its instance into the global pointer. Pair it with leave,
// or an instance set by the module code is not stored in its record.
void enter(ZIVmodule* m, OMobj_id obj) {
    ZIVset_current_module(m, obj);
    ZIVinstance_pointer() = m ? m->instance : nullptr;
}

void leave(ZIVmodule* m) {
    if (m) m->instance = ZIVinstance_pointer();
}

void run_init(ZIVmodule* m, OMobj_id obj) {
    if (!m) return;
    enter(m, obj);
    if (m->init) m->init();
    leave(m);
}

bool instanced(OMobj_id obj) {
    int v = 0;
    return OMget_obj_att(obj, OM_att_inst, &v) == 1 && v == 1;
}

void free_holder(ZIVtype_holder* h) {
    ZIVtype_holder_free(h);
}

void free_text_slot(ZIVslot v) {
    std::free(reinterpret_cast<void*>(v));
}

// Whether a type's value is a record held by pointer, released by its type.
bool holds_pointer(const char* type) {
    const std::string t = type ? type : "";
    return t == "field" || t == "ucd" || t == "colormap" || t == "geom" || t == "struct" ||
           t == "delta_matrix_4x4";
}

// Whether a type's values, bounds included, are cells or texts of their own.
bool owns_cells(const char* type) {
    const std::string t = type ? type : "";
    // Integers and booleans are missing here because their cell holds the number itself; freeing
    // one as a pointer would corrupt the heap.
    return t == "real" || t == "float" || t == "string" || t == "string_block" || t == "choice";
}

// The position of the parameter's value among its choices; the last choice when none earlier
// matches (0 without choices).
int choice_position(const ZIVparameter& p) {
    // With choices red, green and blue, the value green gives 1, while blue, an unknown text and a
    // null value all give 2.
    const std::vector<std::string> choices = ZIVchoices(&p);
    const char* v = reinterpret_cast<const char*>(p.value);
    for (size_t i = 0; i < choices.size(); ++i)
        if (v && choices[i] == v) return static_cast<int>(i);
    return choices.empty() ? 0 : static_cast<int>(choices.size()) - 1;
}

// Writes one cell by the kind that get_ziv_type gives: 1 integer, 2 real behind a pointer, 3 text,
// 4 data pointer, 5 choice. The result is 1 when set; a null real cell or another kind gives 0,
// which parameter_sub reports as an error.
int set_by_kind(OMobj_id sub, int kind, const ZIVparameter& p, ZIVslot v) {
    switch (kind) {
        case 1:
            return OMset_int_val(sub, static_cast<int>(v));
        case 2:
            return v ? OMset_real_val(sub, *reinterpret_cast<const float*>(v)) : 0;
        case 3:
            return OMset_str_val(sub, reinterpret_cast<const char*>(v));
        case 4:
            return OMset_ptr_val(sub, reinterpret_cast<void*>(v), 0);
        case 5:
            // A choice lives in its sub-object as a position, not as text, so v is ignored and the
            // position is worked out from the parameter.
            return OMset_int_val(sub, choice_position(p));
        default:
            return 0;
    }
}

OMobj_id make_sub(OMobj_id elem, const std::string& name, const char* type) {
    OMobj_id sub = OMnull_obj;
    const OMtype_id t = ACget_om_type(type);
    if (!t) return OMnull_obj;
    OMcreate_obj(OMstr_to_name(name.c_str()), t, elem, OMnull_obj, OMlocal_proc_id, &sub);
    return sub;
}

void parameter_sub(OMobj_id elem, const ZIVmodule* m, const ZIVparameter& p,
                   const std::string& name, ZIVslot v, bool port_level) {
    const OMobj_id sub = make_sub(elem, name, ZIVholder_name(p.type));
    if (OMis_null_obj(sub)) return;
    OMset_obj_atts(sub, OM_atts_notify | OM_atts_req | OM_atts_read);
    if (port_level) OMset_obj_iprop(sub, OMstr_to_name("NEportLevels"), 2);
    const int kind = get_ziv_type(ZIVholder_name(p.type));
    if (set_by_kind(sub, kind, p, v) != 1)
        ERRerror("ACziv_module_create", 2, ERR_ERROR,
                 "can't set value for parameter %s for module %s", name.c_str(), m->name);
}

// Reads a sub-object's value into a cell by kind → 1, 0 (nothing there: the cell is null) or
// -1 (refused).
int read_by_kind(OMobj_id sub, int kind, ZIVslot* cell, const ZIVparameter* p) {
    int r = 0;
    switch (kind) {
        case 1: {
            int v = 0;
            r = OMget_int_val(sub, &v);
            *cell = r == 1 ? v : 0;
            return r;
        }
        case 2: {
            // The float cell is made once and reused by later reads, but freed and nulled when no
            // value can be read, so a missing real is a null pointer and not 0.0. The allocation
            // is tried again as long as ERRout_of_memory returns nonzero.
            if (!*cell) {
                void* f = nullptr;
                while (!(f = std::calloc(1, sizeof(float))))
                    if (!ERRout_of_memory("Can't allocate float")) return -1;
                *cell = reinterpret_cast<ZIVslot>(f);
            }
            double d = 0;
            r = OMget_real_val(sub, &d);
            if (r == 1) {
                *reinterpret_cast<float*>(*cell) = static_cast<float>(d);
            } else {
                free_text_slot(*cell);
                *cell = 0;
            }
            return r;
        }
        case 3: {
            free_text_slot(*cell);
            *cell = 0;
            char* text = nullptr;
            r = OMget_str_val(sub, &text, 0);
            if (r == 1) *cell = reinterpret_cast<ZIVslot>(text);
            return r;
        }
        case 4: {
            void* ptr = nullptr;
            r = OMget_ptr_val(sub, &ptr, 0);
            *cell = r == 1 ? reinterpret_cast<ZIVslot>(ptr) : 0;
            return r;
        }
        case 5: {
            int pos = 0;
            r = OMget_int_val(sub, &pos);
            free_text_slot(*cell);
            *cell = 0;
            if (r == 1 && p) {
                const std::vector<std::string> choices = ZIVchoices(p);
                if (!choices.empty()) {
                    // A position outside the list, negative ones included, falls to the last
                    // choice, as in choice_position: position 7 of three choices reads index 2.
                    // The text is copied because the list is local to this block.
                    const size_t i = pos >= 0 && static_cast<size_t>(pos) < choices.size()
                                         ? static_cast<size_t>(pos)
                                         : choices.size() - 1;
                    *cell = reinterpret_cast<ZIVslot>(ZIVstrdup(choices[i].c_str()));
                }
            }
            return r;
        }
        default:
            *cell = 0;
            return 1;
    }
}

// last_seq is -1 until the first run, so any sequence number from 0 up counts as changed then;
// afterwards only a number above that of the last run does.
bool changed_since(const ZIVmodule* m, OMobj_id sub) {
    return m->last_seq < OMget_obj_seq(sub, OMnull_obj, 3);
}

template <size_t... I>
intptr_t apply_n(void (*fn)(), const ZIVslot* a, std::index_sequence<I...>) {
    using F = intptr_t (*)(decltype(I, ZIVslot{})...);
    // The comma expression in F turns each index into one ZIVslot parameter type, so for indices 0
    // and 1 fn is called as a function of two cells, with a[0] and a[1].
    return reinterpret_cast<F>(fn)(a[I]...);
}

template <size_t... N>
constexpr auto apply_table(std::index_sequence<N...>) {
    using A = intptr_t (*)(void (*)(), const ZIVslot*);
    return std::array<A, sizeof...(N)>{{[](void (*fn)(), const ZIVslot* a) {
        return apply_n(fn, a, std::make_index_sequence<N>{});
    }...}};
}

}  // namespace

intptr_t ZIV_pf_apply(void (*fn)(), int count, const ZIVslot* argv) {
    if (count > ZIV_MAX_ARGS) {
        ERRprint(2, "ERROR ZIV_pf_apply: %s\n",
                 "no more than 80 arguments can be passed to a routine");
        return 0;
    }
    if (count < 0 || !fn) return 0;
    // The count is known only at run time, while a C++ call fixes its argument number at compile
    // time, so the table holds 81 ready callers for 0 to 80 arguments. Count 3 picks entry 3,
    // which passes argv[0] to argv[2]. The checks above keep the index in range.
    static const auto kTable = apply_table(std::make_index_sequence<ZIV_MAX_ARGS + 1>{});
    return kTable[static_cast<size_t>(count)](fn, argv);
}

void ZIVmodule_free(ZIVmodule* m) {
    if (!m) return;
    std::free(m->name);
    auto free_port = [](ZIVport& p) {
        std::free(p.name);
        std::free(p.klass);
        free_holder(&p.type);
    };
    // Port values of the text and real kinds are the element's own copies.
    auto free_value = [](ZIVport& p) {
        const std::string t = ZIVholder_name(p.type);
        if (owns_cells(t.c_str()) && t != "choice") free_text_slot(p.value);
        p.value = 0;
    };
    for (int i = 0; i < m->ninputs; ++i) {
        free_value(m->inputs[i]);
        free_port(m->inputs[i]);
    }
    for (int i = 0; i < m->noutputs; ++i) {
        free_value(m->outputs[i]);
        free_port(m->outputs[i]);
    }
    for (int i = 0; i < m->nparameters; ++i) {
        ZIVparameter& p = m->parameters[i];
        // The bounds of these types are separate allocations, just like the value. A pointer type
        // has only the record in value, which goes back through the type's own free function and
        // not through std::free.
        if (owns_cells(ZIVholder_name(p.type))) {
            free_text_slot(p.value);
            free_text_slot(p.minimum);
            free_text_slot(p.maximum);
        } else if (p.value && holds_pointer(ZIVholder_name(p.type)) && p.type.type->free) {
            p.type.type->free(reinterpret_cast<void*>(p.value));
        }
        if (p.widget) {
            for (int j = 0; j < p.widget->count; ++j) {
                ZIVwidget_prop& w = p.widget->props[j];
                if (w.type && std::strcmp(w.type, "real") == 0) free_text_slot(w.value);
                std::free(w.name);
                std::free(w.type);
            }
            std::free(p.widget->props);
            std::free(p.widget->name);
            std::free(p.widget);
        }
        std::free(p.name);
        std::free(p.klass);
        free_holder(&p.type);
    }
    std::free(m->inputs);
    std::free(m->outputs);
    std::free(m->parameters);
    std::free(m);
}

// Fills the shared Types record. Until this has run, ACget_om_type gives 0 for pointer types and
// ACziv_module_create returns a null object.
int ACinit_types() {
    Types& t = types();
    if (t.func) return 1;
    t.func = OMcreate_type("zivfunc", OM_type_group, 192);
    if (!t.func) return 0;
    OMset_method(OM_SLOT_SET_FUNC, t.func, OMgeneric(&ACset_func_val));
    OMset_method(OM_SLOT_GET_FUNC, t.func, OMgeneric(&ACget_func_val));
    OMset_method(OM_SLOT_SET_STR, t.func, OMgeneric(&ACset_str_val));
    OMset_method(OM_SLOT_GET_STR, t.func, OMgeneric(&ACget_str_val));
    OMset_method(OM_SLOT_INVOKE, t.func, OMgeneric(&ACinvoke_elem));
    OMset_method(OM_SLOT_DELETE, t.func, OMgeneric(&ACdel_obj));
    OMset_method(OM_SLOT_SET_ATT, t.func, OMgeneric(&ACset_obj_att));
    OMset_method(OM_SLOT_COPY, t.func, OMgeneric(&ACcopy_obj));
    OMset_method(OM_SLOT_VALID, t.func, OMgeneric(&OMfunc_valid_obj));
    OMset_method(99, t.func, OMgeneric(&ACbsave_obj));
    OMset_method(100, t.func, OMgeneric(&ACbrestore_obj));
    OMset_save_struct_size(t.func, AC_SAVE_STRUCT_SIZE, 4);
    const struct {
        OMtype_id* type;
        const char* name;
        int ncolors, color1;
    } kPointers[] = {{&t.field, "zivfield", 5, 255},
                     {&t.ucd, "zivucd", 2, 0xFE6E00},
                     {&t.geom, "zivgeom", 2, 0xFF0000},
                     {&t.cmap, "zivcmap", 2, 0xFFB400},
                     {&t.udata, "zivudata", 2, 0x00FF00}};
    for (const auto& p : kPointers) {
        *p.type = OMcreate_type(p.name, OM_type_ptr, 0);
        if (!*p.type) return 0;
        OMset_method(OM_SLOT_MATCH, *p.type, OMgeneric(&ACptr_match_obj));
        OMset_type_iprop(*p.type, OMstr_to_name("NEnumColors"), p.ncolors);
        OMset_type_iprop(*p.type, OMstr_to_name("NEcolor0"), 0);
        OMset_type_iprop(*p.type, OMstr_to_name("NEcolor1"), p.color1);
    }
    // Setting this property to a kind fills the object with an element for each registered module
    // of that kind; -1 takes all kinds.
    t.zivtype = OMcreate_prop(
        "zivtype", 48, 0,
        [](OMobj_id obj, OMobj_name, int value, const char*) {
            ACcreate_modules_of_type(obj, value);
            return 0;
        },
        0, 0);
    return 1;
}

OMtype_id ACget_om_type(const char* name) {
    const std::string t = name ? name : "";
    const Types& ty = types();
    if (t == "integer" || t == "boolean" || t == "tristate" || t == "oneshot" || t == "choice")
        return OM_type_int;
    if (t == "float" || t == "real") return OM_type_float;
    if (t == "string" || t == "string_block") return OM_type_string;
    if (t.rfind("field", 0) == 0 && t != "delta_matrix_4x4") return ty.field;
    if (t.rfind("ucd", 0) == 0) return ty.ucd;
    if (t == "colormap") return ty.cmap;
    if (t == "geom") return ty.geom;
    if (t == "struct" || t == "udata" || t == "upstream") return ty.udata;
    ERRprint(2, "Unknown type: %s\n", t.c_str());
    return 0;
}

ZIVmodule* ACelement_module(OMobj_id element) {
    Element* e = element_of(element);
    return e ? e->module : nullptr;
}

OMobj_id* ACziv_module_create(OMobj_id* result, OMobj_id parent, ZIVdescription fn,
                              ZIVmodule* record) {
    OMobj_id elem = OMnull_obj;
    *result = OMnull_obj;
    // The element runs once it is whole, not for each sub-object made.
    struct Bracket {
        Bracket() { OMbegin_op(); }
        ~Bracket() { OMend_op(); }
    } bracket;
    if (!types().func ||
        OMcreate_obj(OMnull_name, types().func, parent, OMnull_obj, OMlocal_proc_id, &elem) != 1)
        return result;
    *result = elem;
    OMset_obj_atts(elem, OM_atts_unmod);
    OMset_func_val(elem, reinterpret_cast<OMgeneric_func>(fn));
    Element* e = element_of(elem);
    if (!e) return result;
    // A record passed in wins over the one described by fn: the described one is freed if owned
    // and the caller's is only borrowed, so deleting the element leaves the registry's record
    // alone.
    if (record && record != e->module) {
        if (e->owns_module) ZIVmodule_free(e->module);
        e->module = record;
        e->owns_module = false;
    }
    ZIVmodule* m = e->module;
    if (!m) return result;
    const std::string name = obj_name(m->name);
    OMset_obj_name(elem, OMget_uniq_name(parent, OMstr_to_name(name.c_str()), 0));
    m->last_seq = -1;
    const OMobj_name levels = OMstr_to_name("NEportLevels");
    for (int i = 0; i < m->ninputs; ++i) {
        const ZIVport& p = m->inputs[i];
        const OMobj_id sub = make_sub(elem, obj_name(p.name), ZIVholder_name(p.type));
        if (OMis_null_obj(sub)) continue;
        OMset_obj_atts(sub, OM_atts_notify | OM_atts_read);
        OMset_obj_iprop(sub, levels, 2);
        if (p.flags & ZIV_PORT_REQUIRED) OMset_obj_att(sub, OM_att_req, 1);
    }
    for (int i = 0; i < m->noutputs; ++i) {
        const ZIVport& p = m->outputs[i];
        const OMobj_id sub = make_sub(elem, obj_name(p.name), ZIVholder_name(p.type));
        if (OMis_null_obj(sub)) continue;
        OMset_obj_iprop(sub, levels, 2);
        OMset_obj_atts(sub, OM_atts_write);
    }
    for (int i = 0; i < m->nparameters; ++i) {
        ZIVparameter& p = m->parameters[i];
        const int kind = get_ziv_type(ZIVholder_name(p.type));
        if (kind == 2) {
            // Sliders need both ends: a real bound that stands for none becomes 0 or 255.
            float* lo = reinterpret_cast<float*>(p.minimum);
            float* hi = reinterpret_cast<float*>(p.maximum);
            if (lo && ZIVreal_unbound(lo)) *lo = 0.0f;
            if (hi && ZIVreal_unbound(hi)) *hi = 255.0f;
        }
        parameter_sub(elem, m, p, obj_name(p.name), p.value, true);
        // Only integers and reals have ends: a parameter named level gets level, level_min and
        // level_max, the last two without the port-level property.
        if (kind == 1 || kind == 2) {
            parameter_sub(elem, m, p, obj_name(p.name, "_min"), p.minimum, false);
            parameter_sub(elem, m, p, obj_name(p.name, "_max"), p.maximum, false);
        }
    }
    return result;
}

void ACcreate_modules_of_type(OMobj_id parent, int kind) {
    for (int i = 0; i < ZIVmodule_count(); ++i) {
        ZIVmodule* m = ZIVmodule_at(i);
        if (kind != -1 && m->kind != kind) continue;
        const std::string fname = std::string("AC") + m->name;
        // The description function is found by name: module slice looks for ACslice. If the lookup
        // gives null, the element has no described record and m from the registry still serves.
        auto fn = reinterpret_cast<ZIVdescription>(OMname_to_func(fname.c_str()));
        OMobj_id id;
        ACziv_module_create(&id, parent, fn, m);
    }
}

// Replaces the element's record with one described by fn; a null fn leaves it without a module.
// The former record is freed only if owned, since a borrowed one belongs elsewhere.
int ACset_func_val(OMobj_id obj, OMgeneric_func fn) {
    Element* e = element_of(obj);
    if (!e) return 0;
    if (e->owns_module) ZIVmodule_free(e->module);
    e->fn = reinterpret_cast<ZIVdescription>(fn);
    e->module = fn ? ACdescribe_module(e->fn) : nullptr;
    e->owns_module = e->module != nullptr;
    OMset_obj_atts(obj, OM_atts_copy_on_rd);
    if (instanced(obj) && e->module) {
        // The new record starts with a null instance, not with one left in the global by another
        // module, and leave then stores whatever init put there.
        ZIVinstance_pointer() = nullptr;
        ZIVset_current_module(e->module, obj);
        if (e->module->init) e->module->init();
        leave(e->module);
    }
    return 1;
}

int ACget_func_val(OMobj_id obj, OMgeneric_func* result) {
    Element* e = element_of(obj);
    if (!e) return 0;
    if (e->fn) {
        *result = reinterpret_cast<OMgeneric_func>(e->fn);
        return 1;
    }
    if (e->fname) {
        *result = OMname_to_func(e->fname);
        return 1;
    }
    return 0;
}

int ACset_str_val(OMobj_id obj, const char* name) {
    Element* e = element_of(obj);
    if (!e) return 0;
    if (!name) return OMset_func_val(obj, nullptr);
    OMgeneric_func fn = nullptr;
    {
        // A name that cannot be resolved is no error here, so the lookup stays quiet. The name is
        // kept in fname, where ACget_func_val tries it again and ACget_str_val and ACcopy_obj
        // still find it.
        ErrSquash quiet;
        fn = OMname_to_func(name);
    }
    if (fn) return OMset_func_val(obj, fn);
    e->fn = nullptr;
    std::free(e->fname);
    e->fname = ZIVstrdup(name);
    return 1;
}

int ACget_str_val(OMobj_id obj, char** result, int size) {
    Element* e = element_of(obj);
    if (!e) return 0;
    const char* name = e->fn ? OMfunc_to_name(reinterpret_cast<OMgeneric_func>(e->fn)) : nullptr;
    if (!name) name = e->fname;
    if (!name) return 0;
    // Given a buffer and a size above 0, the name is cut to fit with its terminator; otherwise
    // *result becomes a new copy that the caller frees, as ACcopy_obj does.
    if (size > 0 && *result) {
        std::snprintf(*result, static_cast<size_t>(size), "%s", name);
    } else {
        *result = ZIVstrdup(name);
    }
    return 1;
}

int ACinvoke_elem(OMobj_id obj, OMobj_id, int mask) {
    // Under these mask bits the element runs only if the object manager finds it valid; otherwise
    // -2 comes back before any module code or state is touched.
    if (mask & 9) {
        ErrSquash quiet;
        if (OMvalid_obj(obj, OMnull_obj, 0) != 1) return -2;
    }
    Element* e = element_of(obj);
    ZIVmodule* m = e ? e->module : nullptr;
    if (!m) return 1;
    enter(m, obj);
    // The order is the calling convention of compute: input values, then the addresses of the
    // output cells, then parameter values. Two inputs, one output and three parameters make 6
    // arguments, and ZIV_pf_apply takes at most 80.
    std::vector<ZIVslot> args;
    args.reserve(static_cast<size_t>(m->ninputs + m->noutputs + m->nparameters));
    auto sub_of = [&](const char* name) {
        return OMfind_subobj(obj, OMstr_to_name(obj_name(name).c_str()), 1);
    };
    auto report = [&](const char* what, const char* name, int r) {
        if (r == -1) ERRerror("ACinvoke_elem", 2, ERR_ERROR, what, name, m->name);
    };
    for (int i = 0; i < m->ninputs; ++i) {
        ZIVport& p = m->inputs[i];
        const OMobj_id sub = sub_of(p.name);
        p.changed = changed_since(m, sub) ? 1 : 0;
        const int r = read_by_kind(sub, get_ziv_type(ZIVholder_name(p.type)), &p.value, nullptr);
        report("can't get value for input port %s for module %s", p.name, r);
        args.push_back(p.value);
    }
    for (int i = 0; i < m->noutputs; ++i) {
        ZIVport& p = m->outputs[i];
        const OMobj_id sub = sub_of(p.name);
        const int r = read_by_kind(sub, get_ziv_type(ZIVholder_name(p.type)), &p.value, nullptr);
        report("can't get value for output port %s for module %s", p.name, r);
        // The former value is freed and a new one allocated from the current value of input number
        // source. A null input, or a type without alloc, gives a null output.
        if (p.source >= 0) {
            ZIVdata_free(ZIVholder_name(p.type), reinterpret_cast<void*>(p.value));
            const ZIVslot src = m->inputs[p.source].value;
            p.value = src && p.type.type && p.type.type->alloc
                          ? reinterpret_cast<ZIVslot>(p.type.type->alloc(
                                reinterpret_cast<void*>(src), nullptr, p.type.type))
                          : 0;
        } else if ((p.flags & ZIV_PORT_AUTOFREE) && p.value) {
            ZIVdata_free(ZIVholder_name(p.type), reinterpret_cast<void*>(p.value));
            p.value = 0;
        }
        // An output counts as changed unless its flag is cleared while compute runs; a cleared one
        // is skipped in the write-back loop below. Compute gets the address of the cell so that it
        // can put its result there.
        p.changed = 1;
        args.push_back(reinterpret_cast<ZIVslot>(&p.value));
    }
    for (int i = 0; i < m->nparameters; ++i) {
        ZIVparameter& p = m->parameters[i];
        const OMobj_id sub = sub_of(p.name);
        if (changed_since(m, sub))
            p.changed |= 1u;
        else
            p.changed = 0;
        const int r = read_by_kind(sub, get_ziv_type(ZIVholder_name(p.type)), &p.value, &p);
        report("can't get value for parameter %s for module %s", p.name, r);
        args.push_back(p.value);
    }
    ZIV_pf_apply(reinterpret_cast<void (*)()>(m->compute), static_cast<int>(args.size()),
                 args.data());
    leave(m);
    // Taken after compute and before the outputs are written: changes made up to here count as
    // seen on the next run.
    m->last_seq = OMget_cur_seq(obj);
    for (int i = 0; i < m->noutputs; ++i) {
        ZIVport& p = m->outputs[i];
        if (!p.changed) continue;
        const OMobj_id sub = sub_of(p.name);
        const int kind = get_ziv_type(ZIVholder_name(p.type));
        int r = 0;
        switch (kind) {
            case 1:
                r = OMset_int_val(sub, static_cast<int>(p.value));
                break;
            case 2:
                r = p.value ? OMset_real_val(sub, *reinterpret_cast<const float*>(p.value)) : 0;
                break;
            case 3:
                r = OMset_str_val(sub, reinterpret_cast<const char*>(p.value));
                break;
            case 4:
                r = OMset_ptr_val(sub, reinterpret_cast<void*>(p.value), 0);
                break;
            default:
                break;
        }
        if (r != 1)
            ERRerror("ACinvoke_elem", 2, ERR_ERROR,
                     "can't set value for output port %s for module %s", p.name, m->name);
    }
    return 1;
}

int ACdel_obj(OMobj_id obj) {
    Element* e = element_of(obj);
    if (e) {
        // Destroy is the counterpart of init, which also runs only for instanced elements, and it
        // must come before the record is freed.
        if (instanced(obj) && e->module) {
            enter(e->module, obj);
            if (e->module->destroy) e->module->destroy();
            leave(e->module);
        }
        // The current-module global must not go on naming a record that may be freed just below.
        if (ZIVcurrent_module() == e->module) ZIVset_current_module(nullptr, OMnull_obj);
        std::free(e->fname);
        e->fname = nullptr;
        if (e->owns_module) ZIVmodule_free(e->module);
        e->module = nullptr;
        e->owns_module = false;
    }
    auto super =
        reinterpret_cast<int (*)(OMobj_id)>(OMget_super_method(OM_SLOT_DELETE, types().func));
    return super ? super(obj) : 1;
}

int ACset_obj_att(OMobj_id obj, int att, int value, int extra) {
    // The group's own handling comes first, so module code runs only once the attribute has been
    // accepted. Instancing subscribes the element to its own notifications and then runs init; any
    // other value drops the subscription with the same arguments it was added with.
    const int r = OMgroup_set_obj_att(obj, att, value, extra);
    if (r != 1) return r;
    if (att != OM_att_inst) return 1;
    if (value == 1) {
        OMadd_notify_req(obj, OMnull_obj, obj, OMnull_obj, 0x10008, 0);
        Element* e = element_of(obj);
        if (e && e->module) run_init(e->module, obj);
    } else {
        OMdel_notify_req(obj, OMnull_obj, obj, OMnull_obj, 0x10008, 0);
    }
    return 1;
}

int ACcopy_obj(OMobj_id from, OMobj_id to, int flags) {
    const int r = OMgroup_copy_obj(from, to, flags);
    char* name = nullptr;
    // The function travels by name, so when the name resolves the copy describes a record of its
    // own instead of sharing one that the source element may free.
    if (ACget_str_val(from, &name, 0) == 1 && name) {
        const int s = OMset_str_val(to, name);
        std::free(name);
        if (s != 1) return -1;
    }
    return r;
}

int ACptr_match_obj(OMobj_id obj, OMobj_id other, int mode) {
    OMobj_id value = OMnull_obj;
    if (OMget_obj_val(other, &value) != 1) return 3;
    char a[256] = "", b[256] = "";
    OMget_obj_type(obj, a, sizeof a);
    OMget_obj_type(value, b, sizeof b);
    if (std::strcmp(a, b) == 0) return OMptr_match_obj(obj, other, mode);
    // The type names differ, so the one remaining match is an array: obj must have a dims
    // sub-object, and the type of the value's first element is compared instead. If no first
    // element can be had, the result is 0.
    const OMobj_id dims = OMfind_subobj(obj, OMstr_to_name("dims"), 1);
    if (OMis_null_obj(dims)) return 0;
    OMobj_id first = OMnull_obj;
    if (OMget_array_val(value, 0, &first, 0) != 1) return 0;
    OMobj_id first_value = OMnull_obj;
    if (OMget_obj_val(first, &first_value) != 1) return OMptr_match_obj(obj, other, mode);
    OMget_obj_type(first_value, b, sizeof b);
    return std::strcmp(a, b) == 0 ? OMptr_match_obj(obj, other, mode) : 0;
}

namespace {

// The element an element was made from, when it was made from one.
OMobj_id template_element(OMobj_id obj) {
    OMobj_id classes[8];
    int n = 0;
    if (OMget_user_classes(obj, classes, &n, 8, 0, 0) != 1) return OMnull_obj;
    // obj itself is passed over, otherwise an element listed among its own classes would count as
    // its own template and its module name would not be saved.
    for (int i = 0; i < n; ++i)
        if (!(classes[i] == obj) && element_of(classes[i])) return classes[i];
    return OMnull_obj;
}

constexpr int kModuleNameAt = AC_SAVE_STRUCT_SIZE - 8;

}  // namespace

int ACbsave_obj(OMobj_id obj, OMbcontext* ctx, OMbheap* heap, unsigned char* saved, int flag) {
    const int r = OMgroup_bsave_obj(obj, ctx, heap, saved, flag);
    if (r != 1) return r;
    Element* e = element_of(obj);
    int64_t at = -1;
    if (e && e->module && e->module->name && OMis_null_obj(template_element(obj))) {
        const size_t n = std::strlen(e->module->name) + 1;
        at = HPalloc(heap, static_cast<int64_t>(n));
        if (unsigned char* p = HPaddr(heap, at, static_cast<int64_t>(n), ctx, __FILE__, __LINE__))
            std::memcpy(p, e->module->name, n);
        else
            at = -1;
    }
    // The offset is stored low byte first whatever the machine, from byte 104 on: 300 becomes 2C
    // 01 and six zero bytes, and -1 becomes eight FF bytes. ACbrestore_obj rebuilds it from the
    // top byte down.
    const uint64_t v = static_cast<uint64_t>(at);
    for (int i = 0; i < 8; ++i) saved[kModuleNameAt + i] = static_cast<unsigned char>(v >> (8 * i));
    return 1;
}

int ACbrestore_obj(OMbcontext* ctx, OMobj_id parent, unsigned char* saved, OMobj_id obj,
                   int flag) {
    const int r = OMgroup_brestore_obj(ctx, parent, saved, obj, flag);
    if (r != 1) return r;
    Element* e = element_of(obj);
    if (!e) return 1;
    if (e->owns_module) ZIVmodule_free(e->module);
    e->module = nullptr;
    e->owns_module = false;
    const OMobj_id templ = template_element(obj);
    if (Element* t = OMis_null_obj(templ) ? nullptr : element_of(templ)) {
        // The record is shared with the template and owns_module stays false, so deleting this
        // element does not free it.
        e->module = t->module;
        std::free(e->fname);
        e->fname = t->fname ? ZIVstrdup(t->fname) : nullptr;
        if (t->fn) e->fn = t->fn;
        return 1;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | saved[kModuleNameAt + i];
    const int64_t at = static_cast<int64_t>(v);
    if (at == -1) return 1;
    const char* name = HPstring(ctx ? ctx->heap : nullptr, at, ctx, __FILE__, __LINE__);
    if (!name) return 0;
    for (int i = 0; i < ZIVmodule_count(); ++i) {
        ZIVmodule* m = ZIVmodule_at(i);
        if (m && m->name && std::strcmp(m->name, name) == 0) {
            e->module = m;
            return 1;
        }
    }
    // An unregistered module does not fail the restore: the element stays in place without a
    // module, and ACinvoke_elem has nothing to run for it.
    ERRerror("ACbrestore_obj", 1, ERR_ERROR,
             "cannot find definition of module: %s from binary restore", name);
    return 1;
}
