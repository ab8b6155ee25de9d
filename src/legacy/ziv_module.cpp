/*
 * Builds module records from description functions, keeps the registered ones in an array sorted
 * by name, and serves a running module's requests about its ports and parameters. While a
 * description function runs, g_described points at the record that the creating and setting calls
 * fill in. At run time ZIVset_current_module has to come first, because lookups by name search
 * g_current and parameter changes are written to the subobjects of g_current_object. Values and
 * bounds pass through the setters of the parameter's type, which is why the type is set before
 * either. All this state is static and has no locking.
 */
#include "src/legacy/ziv_module.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "src/geom/geom_edit.h"
#include "src/legacy/cli.h"
#include "src/legacy/ziv_internal.h"

namespace {

// The registered modules in strcmp order of their names; count entries are in use and capacity are
// allocated.
struct Registry {
    ZIVmodule** modules = nullptr;
    int count = 0;
    int capacity = 0;
};
// Built on first use, so modules registered by static initialisers find it ready whatever order
// those run in.
Registry& registry() {
    static Registry r;
    return r;
}

// The record being described; null when no description is under way.
ZIVmodule* g_described = nullptr;
ZIVmodule* g_current = nullptr;
OMobj_id g_current_object = OMnull_obj;
// The number of ZIVregister_module calls now on the stack.
int g_depth = 0;
// Set by an inner registration and still set when the outermost one ends, which is how that one
// learns that others ran inside it. The next outermost call clears it.
bool g_nested = false;
// -1 until the environment has been looked at, then 0 or 1.
int g_geom_trace = -1;

const char kNoName[] = "No Name";

// Guards the describing calls: with no record open it prints the caller's name and lets the caller
// return -1.
bool described(const char* call) {
    if (g_described) return true;
    ERRprint(2, "%s called when not initializing a module!\n", call);
    return false;
}

// The record starts zeroed, so its arrays are null with counts of 0 and its procs are unset. The
// default name is a heap copy, so it is freed like any other name.
ZIVmodule* new_module() {
    auto* m = static_cast<ZIVmodule*>(std::calloc(1, sizeof(ZIVmodule)));
    m->name = ZIVstrdup(kNoName);
    m->kind = MODULE_DATA;
    return m;
}

// Adds one zeroed element and returns its address, which holds only until the next append to the
// same array, since growing may move it. Room goes from 0 to 2 on the first call and to 4 on the
// third.
template <typename T>
T* append(T** array, int* count, int* capacity) {
    if (*count >= *capacity) ZIVgrow_array(reinterpret_cast<void**>(array), capacity, sizeof(T));
    T* e = &(*array)[(*count)++];
    std::memset(static_cast<void*>(e), 0, sizeof(T));
    return e;
}

// Gives the first port with that name when there are duplicates, and null for a null name.
ZIVport* find_port(ZIVport* ports, int n, const char* name) {
    for (int i = 0; i < n; ++i)
        if (name && std::strcmp(ports[i].name, name) == 0) return &ports[i];
    return nullptr;
}

const char* module_name_of(const ZIVmodule* m) {
    return m && m->name ? m->name : "";
}

// Created on first need, so a parameter without widget settings keeps a null pointer.
ZIVwidget* widget_of(ZIVparameter* p) {
    if (!p->widget) p->widget = static_cast<ZIVwidget*>(std::calloc(1, sizeof(ZIVwidget)));
    return p->widget;
}

bool geom_trace() {
    // The variable is read once per process, and being set at all, even to nothing, turns tracing
    // on.
    if (g_geom_trace < 0) g_geom_trace = std::getenv("ZIV_GEOM_DEBUG") ? 1 : 0;
    return g_geom_trace == 1;
}

}  // namespace

// Makes room for 2 zeroed elements when there is no array yet, otherwise doubles it. Returns 0
// when realloc fails, with the array and capacity as they were.
int ZIVgrow_array(void** array, int* capacity, int element_size) {
    const size_t size = static_cast<size_t>(element_size);
    if (!*array) {
        *array = std::calloc(2, size);
        *capacity = 2;
        return 1;
    }
    const int old = *capacity;
    void* grown = std::realloc(*array, size * static_cast<size_t>(old) * 2);
    if (!grown) return 0;
    // realloc leaves the added half undefined, so it is cleared: with 4 elements of 8 bytes, bytes
    // 32 to 63 become zero.
    std::memset(static_cast<char*>(grown) + size * static_cast<size_t>(old), 0,
                size * static_cast<size_t>(old));
    *array = grown;
    *capacity = old * 2;
    return 1;
}

// Describes a module without registering it. The record open before is put back afterwards, so
// this can be called from inside another description; the new record is handed to the caller.
ZIVmodule* ACdescribe_module(ZIVdescription description) {
    ZIVmodule* m = new_module();
    // Remembered so that the default name can be freed once ZIVset_module_name has put another
    // pointer in its place; if the name was never set, the record keeps it.
    char* placeholder = m->name;
    ZIVmodule* outer = g_described;
    g_described = m;
    if (description) description(m);
    if (m->name != placeholder) std::free(placeholder);
    g_described = outer;
    return m;
}

// Describes a module, names its description function to the object manager and files the record by
// name. The result is 0 on every path, so it says nothing about whether the module was added.
int ZIVregister_module(ZIVdescription description) {
    ++g_depth;
    // An inner call sees a depth of 2 and sets the flag; a call at depth 1 clears what an earlier
    // registration left.
    g_nested = g_depth > 1;
    ZIVmodule* m = new_module();
    char* placeholder = m->name;
    g_described = m;
    if (description) description(m);
    if (m->name != placeholder) std::free(placeholder);
    // The name is cut to 1021 characters, so with the prefix the function name has at most 1023.
    // This runs for an enclosing library function too, before its record is dropped.
    const std::string fname = std::string("AC") + std::string(m->name).substr(0, 1021);
    OMadd_named_func(reinterpret_cast<OMgeneric_func>(description), fname.c_str());
    // Cleared rather than restored, so after an inner registration the enclosing function has no
    // record open for further describing calls.
    g_described = nullptr;
    --g_depth;
    if (g_depth == 0 && g_nested) {
        // A library function that registered its modules from inside itself: its own record
        // stands for nothing.
        std::free(m->name);
        std::free(m);
        return 0;
    }
    Registry& r = registry();
    if (r.count >= r.capacity) {
        const int room = r.capacity + 128;
        auto* grown = static_cast<ZIVmodule**>(
            std::realloc(r.modules, static_cast<size_t>(room) * sizeof(ZIVmodule*)));
        // The old array is still in place and valid; the module is simply not listed.
        if (!grown) return 0;
        r.modules = grown;
        r.capacity = room;
    }
    int at = r.count;
    // Finds the first greater name. Equal names do not stop the search, so a duplicate goes after
    // those already there, in order of registration.
    for (int i = 0; i < r.count; ++i)
        if (std::strcmp(r.modules[i]->name, m->name) > 0) {
            at = i;
            break;
        }
    // Moves from the end backwards so that no entry is overwritten before it is copied: putting b
    // into a, c moves c to slot 2 and b goes to slot 1.
    for (int i = r.count; i > at; --i) r.modules[i] = r.modules[i - 1];
    r.modules[at] = m;
    ++r.count;
    return 0;
}

int ZIVregister_modules(const ZIVdescription* descriptions, int count) {
    for (int i = 0; i < count; ++i) ZIVregister_module(descriptions[i]);
    return 0;
}

int ZIVmodule_count() {
    return registry().count;
}

// The index is a place in name order, so a later registration can shift it; outside the range the
// result is null.
ZIVmodule* ZIVmodule_at(int index) {
    Registry& r = registry();
    return index >= 0 && index < r.count ? r.modules[index] : nullptr;
}

// Opens a record for the describing calls outside a description function. The previous one is not
// remembered, so a caller that needs it has to save it.
void ZIVset_described_module(ZIVmodule* module) {
    g_described = module;
}

void ZIVclear_described_module() {
    g_described = nullptr;
}

// A null name or a kind out of range is reported and replaced by the default, and the call still
// returns 0.
int ZIVset_module_name(const char* name, int kind) {
    if (!described("ZIVset_module_name")) return -1;
    if (!name) {
        ERRprint(2, "ZIVset_module_name: invalid NULL module name\n");
        name = kNoName;
    }
    if (kind < MODULE_DATA || kind > MODULE_RENDER) {
        ERRprint(2, "ZIVset_module_name: Invalid type given -- must be one of: %s\n",
                 "MODULE_DATA, MODULE_FILTER, MODULE_MAPPER or MODULE_RENDER\n");
        kind = MODULE_DATA;
    }
    // A fresh copy, even of the default text, so its pointer always differs from the placeholder
    // that the describing functions compare with.
    g_described->name = ZIVstrdup(name);
    g_described->kind = kind;
    return 0;
}

// Returns the new port's index, which ZIVset_input_class and ZIVinitialize_output take.
int ZIVcreate_input_port(const char* name, const char* type, unsigned flags) {
    if (!described("ZIVcreate_input_port")) return -1;
    ZIVmodule* m = g_described;
    ZIVport* p = append(&m->inputs, &m->ninputs, &m->input_capacity);
    p->name = ZIVstrdup(name ? name : "");
    // ZIV_PORT_FLAG8 brings ZIV_PORT_FLAG20 with it; ZIVset_output_flags keeps the same rule.
    p->flags = flags | ((flags & ZIV_PORT_FLAG8) ? unsigned{ZIV_PORT_FLAG20} : 0u);
    ZIVset_type_holder(type, &p->type);
    return m->ninputs - 1;
}

int ZIVcreate_output_port(const char* name, const char* type) {
    if (!described("ZIVcreate_output_port")) return -1;
    ZIVmodule* m = g_described;
    ZIVport* p = append(&m->outputs, &m->noutputs, &m->output_capacity);
    p->name = ZIVstrdup(name ? name : "");
    // No input is tied to this output yet. The zero left by append would name input 0.
    p->source = -1;
    ZIVset_type_holder(type, &p->type);
    return m->noutputs - 1;
}

// The order matters: type first, since range and value go through its setters, and range before
// value, so that the value meets the new bounds.
int ZIVadd_parameter(const char* name, const char* type, ZIVslot value, ZIVslot minimum,
                     ZIVslot maximum) {
    if (!described("ZIVadd_parameter")) return -1;
    ZIVmodule* m = g_described;
    ZIVparameter* p = append(&m->parameters, &m->nparameters, &m->parameter_capacity);
    p->name = ZIVstrdup(name ? name : "");
    ZIVset_type_holder(type, &p->type);
    p->flags |= ZIV_PORT_FLAG8 | ZIV_PORT_FLAG20;
    ZIVparameter_set_range(p, minimum, maximum);
    ZIVport_free_data(p, value);
    // Storing the value has just marked the parameter as changed; an initial value is not to count
    // as a change.
    p->changed = 0;
    return m->nparameters - 1;
}

// A real travels as the address of a float, not as its bits, so the slots point at locals that
// live until the call returns.
int ZIVadd_float_parameter(const char* name, double value, double minimum, double maximum) {
    float v = static_cast<float>(value), lo = static_cast<float>(minimum),
          hi = static_cast<float>(maximum);
    return ZIVadd_parameter(name, "real", reinterpret_cast<ZIVslot>(&v),
                            reinterpret_cast<ZIVslot>(&lo), reinterpret_cast<ZIVslot>(&hi));
}

int ZIVset_compute_proc(ZIVcompute fn) {
    if (!described("ZIVset_compute_proc")) return -1;
    g_described->compute = fn;
    return 0;
}

int ZIVset_init_proc(ZIVproc fn) {
    if (!described("ZIVset_init_proc")) return -1;
    g_described->init = fn;
    return 0;
}

int ZIVset_destroy_proc(ZIVproc fn) {
    if (!described("ZIVset_destroy_proc")) return -1;
    g_described->destroy = fn;
    return 0;
}

int ZIVset_module_flags(unsigned flags) {
    if (!described("ZIVset_module_flags")) return -1;
    // Replaces all the flags, so a second call drops those of the first; ZIVset_output_flags adds
    // to what is there.
    g_described->flags = flags;
    return 0;
}

int ZIVset_input_class(int index, const char* text) {
    if (!described("ZIVset_input_class")) return -1;
    ZIVmodule* m = g_described;
    if (index < 0 || index >= m->ninputs) {
        ERRprint(1, "Module %s: ZIVset_input_class() called with invalid input port\n", m->name);
        return -1;
    }
    m->inputs[index].klass = ZIVstrdup(text);
    // Marks the class as given, as the output and parameter variants below do with theirs.
    m->inputs[index].flags |= ZIV_PORT_CLASS;
    return 0;
}

int ZIVset_output_class(int index, const char* text) {
    if (!described("ZIVset_output_class")) return -1;
    ZIVmodule* m = g_described;
    if (index < 0 || index >= m->noutputs) {
        ERRprint(1, "Module %s: ZIVset_output_class(): invalid output port\n", m->name);
        return -1;
    }
    m->outputs[index].klass = ZIVstrdup(text);
    m->outputs[index].flags |= ZIV_PORT_CLASS;
    return 0;
}

int ZIVset_parameter_class(int index, const char* text) {
    if (!described("ZIVset_parameter_class")) return -1;
    ZIVmodule* m = g_described;
    if (index < 0 || index >= m->nparameters) {
        ERRprint(1, "Module %s: ZIVset_parameter_class(): invalid parameter port\n", m->name);
        return -1;
    }
    m->parameters[index].klass = ZIVstrdup(text);
    m->parameters[index].flags |= ZIV_PORT_CLASS;
    return 0;
}

int ZIVset_output_flags(int index, unsigned flags) {
    ZIVmodule* m = g_described;
    // Fails without a message when no module is being described.
    if (!m) return -1;
    if (index < 0 || index >= m->noutputs) {
        ERRprint(1, "Module %s: ZIVset_output_flags(): invalid port\n", m->name);
        return -1;
    }
    ZIVport& p = m->outputs[index];
    // Flags are only added here; none can be taken away by this call.
    p.flags |= flags;
    if (p.flags & ZIV_PORT_FLAG8) p.flags |= ZIV_PORT_FLAG20;
    return 0;
}

int ZIVautofree_output(int index) {
    if (!described("ZIVautofree_output")) return -1;
    ZIVmodule* m = g_described;
    if (index < 0 || index >= m->noutputs) {
        ERRprint(1, "ZIVautofree_output called with bad port number\n");
        return -1;
    }
    m->outputs[index].flags |= ZIV_PORT_AUTOFREE;
    return 0;
}

// Ties an output to the input it is to be initialised from. Both ports have to exist, share one
// type that has an alloc function, and agree on the subtype.
int ZIVinitialize_output(int input, int output) {
    if (!described("ZIVinitialize_output")) return -1;
    ZIVmodule* m = g_described;
    if (input < 0 || input >= m->ninputs || output < 0 || output >= m->noutputs) {
        ERRprint(1, "Module %s: ZIVinitialize_output(): called with non-existent ports\n", m->name);
        return -1;
    }
    ZIVport& in = m->inputs[input];
    ZIVport& out = m->outputs[output];
    // Compares the addresses of the type records, not their names.
    if (in.type.type != out.type.type) {
        ERRprint(1, "Module %s (ports %s, %s): ZIVinitialize_output(): \n\tports don't match\n",
                 m->name, in.name, out.name);
        return -1;
    }
    if (!in.type.type || !in.type.type->alloc) {
        ERRprint(
            1,
            "Module %s (ports %s, %s): ZIVinitialize_output(): \n\tcan only be used with types "
            "that have an alloc function\n\t(types are: input \"%s\", output \"%s\")\n",
            m->name, in.name, out.name, in.type.description, out.type.description);
        return -1;
    }
    // The output's parsed type is passed first and the input's second. A type without a match
    // function accepts any pair.
    if (in.type.type->match && !in.type.type->match(out.type.parsed, in.type.parsed)) {
        ERRprint(1,
                 "Module %s (ports %s, %s): ZIVinitialize_output(): \n\tports don't match on "
                 "subtype\n\t(types are: input \"%s\", output \"%s\")\n",
                 m->name, in.name, out.name, in.type.description, out.type.description);
        return -1;
    }
    // Holds the input's index, in place of the -1 set at creation.
    out.source = input;
    return 0;
}

int ZIVconnect_widget(int index, const char* widget) {
    if (!described("ZIVconnect_widget")) return -1;
    ZIVmodule* m = g_described;
    if (index < 0 || index >= m->nparameters) {
        ERRprint(1, "Module %s: ZIVconnect_widget(): bad parameter number for argument\n", m->name);
        return -1;
    }
    ZIVwidget* w = widget_of(&m->parameters[index]);
    // Drops the name from an earlier call, and does nothing on the first, when it is null. The
    // widget's properties stay.
    std::free(w->name);
    w->name = ZIVstrdup(widget);
    return 0;
}

// Attaches one property to a parameter's widget. The type decides how the last argument is read: a
// double for "real", otherwise a ZIVslot, so the caller has to pass an argument of exactly that
// type.
int ZIVadd_parameter_prop(int index, const char* prop, const char* type, ...) {
    ZIVmodule* m = g_described;
    if (!m) {
        ERRprint(1, "ZIVadd_parameter_prop called when not initializing module\n");
        return -1;
    }
    if (index < 0 || index >= m->nparameters) {
        ERRprint(1, "ZIVadd_parameter_prop(): bad parameter number for argument\n");
        return -1;
    }
    va_list ap;
    va_start(ap, type);
    ZIVslot value;
    if (type && std::strcmp(type, "real") == 0) {
        // The slot holds an address, so the number needs a cell of its own that outlives this
        // call.
        auto* cell = static_cast<float*>(std::malloc(sizeof(float)));
        *cell = static_cast<float>(va_arg(ap, double));
        value = reinterpret_cast<ZIVslot>(cell);
    } else {
        value = va_arg(ap, ZIVslot);
    }
    va_end(ap);
    ZIVwidget* w = widget_of(&m->parameters[index]);
    // Room grows in steps of 5, so the first property allocates five places and the sixth makes it
    // ten.
    if (w->count >= w->capacity) {
        const int room = w->capacity + 5;
        w->props = static_cast<ZIVwidget_prop*>(
            std::realloc(w->props, static_cast<size_t>(room) * sizeof(ZIVwidget_prop)));
        w->capacity = room;
    }
    // Property and type names are copied, but the value is kept as passed: for a text only its
    // address is stored, so the text has to stay alive.
    w->props[w->count++] = ZIVwidget_prop{ZIVstrdup(prop), ZIVstrdup(type), value};
    return 0;
}

// Null ends the running state: lookups by name then find nothing and the running module's name is
// cleared.
void ZIVset_current_module(ZIVmodule* module, OMobj_id object) {
    g_current = module;
    g_current_object = object;
    ZIVset_running_module_name(module ? module->name : nullptr);
}

ZIVmodule* ZIVcurrent_module() {
    return g_current;
}

OMobj_id ZIVcurrent_object() {
    return g_current_object;
}

// Returned by reference so that callers can assign it. There is one cell for the process, not one
// for each module, so its content has to be exchanged when the running module changes.
void*& ZIVinstance_pointer() {
    static void* instance = nullptr;
    return instance;
}

// Null when no module is running, for a null name or an unknown one. The address points into the
// module's array.
ZIVparameter* ZIVfind_parameter(const char* name) {
    if (!g_current || !name) return nullptr;
    for (int i = 0; i < g_current->nparameters; ++i)
        if (std::strcmp(g_current->parameters[i].name, name) == 0) return &g_current->parameters[i];
    return nullptr;
}

int ZIVparameter_changed(const char* name) {
    ZIVparameter* p = ZIVfind_parameter(name);
    if (!p) {
        ERRprint(2, "ZIVparameter_changed(): parameter %s does not exist in module %s\n",
                 name ? name : "", module_name_of(g_current));
        return 0;
    }
    // Looks at the lowest bit alone; the other marks that ZIVport_free_data sets do not count
    // here.
    return static_cast<int>(p->changed & 1u);
}

int ZIVinput_changed(const char* name, int level) {
    ZIVport* p = g_current ? find_port(g_current->inputs, g_current->ninputs, name) : nullptr;
    if (!p) {
        ERRprint(2, "ZIVinput_changed(): input port %s is not a port on module %s\n",
                 name ? name : "", module_name_of(g_current));
        return 0;
    }
    // For an input, source is compared as a level: with source 1, a changed port answers 1 for
    // levels 0 and 1, and 0 for level 2.
    return p->changed && level <= p->source ? 1 : 0;
}

int ZIVmark_output_unchanged(const char* name) {
    ZIVport* p = g_current ? find_port(g_current->outputs, g_current->noutputs, name) : nullptr;
    if (!p) {
        ERRprint(2, "ZIVmark_output_unchanged(): output port %s is not a port on module %s\n",
                 name ? name : "", module_name_of(g_current));
        return 0;
    }
    p->changed = 0;
    return 1;
}

// Inputs are searched before outputs, so an input wins when both have the name. Unknown ports,
// ports of another type and empty values all give 0.
int ZIVport_field(const char* name) {
    bool input = true;
    ZIVport* p = g_current ? find_port(g_current->inputs, g_current->ninputs, name) : nullptr;
    if (!p && g_current) {
        p = find_port(g_current->outputs, g_current->noutputs, name);
        input = false;
    }
    if (!p) {
        ZIVerror_message("ZIVport_field: %s not a known port", name ? name : "");
        return 0;
    }
    if (std::strcmp(ZIVholder_name(p->type), "field") != 0) {
        ZIVerror_message("ZIVport_field: %s port is not a field", name);
        return 0;
    }
    if (!p->value) return 0;
    // An input's value is the address of a cell. Its first int is the answer, but 0 is given when
    // the first 8 bytes are all zero.
    if (input) {
        int first = 0;
        std::memcpy(&first, reinterpret_cast<const void*>(p->value), sizeof first);
        int64_t word = 0;
        std::memcpy(&word, reinterpret_cast<const void*>(p->value), sizeof word);
        return word ? first : 0;
    }
    // An output's value is used directly, cut to its low 32 bits.
    return static_cast<int>(static_cast<uint32_t>(p->value));
}

// Numbers start at 1 because 0 stands for no match: with the choices red, green and blue, "green"
// gives 2. The comparison is exact, including case.
int ZIVchoice_number(const char* parameter, const char* text) {
    ZIVparameter* p = ZIVfind_parameter(parameter);
    if (!p) {
        ZIVerror_message("ZIVchoice_number(): bad parameter name");
        return 0;
    }
    const std::vector<std::string> choices = ZIVchoices(p);
    for (size_t i = 0; i < choices.size(); ++i)
        if (text && choices[i] == text) return static_cast<int>(i) + 1;
    return 0;
}

// Changes the running module's parameter and its objects. In flags, 1 selects the value, 2 the
// minimum and 4 the maximum; what is not selected keeps its setting.
int ZIVmodify_parameter(const char* name, int flags, ZIVslot value, ZIVslot minimum,
                        ZIVslot maximum) {
    ZIVparameter* p = ZIVfind_parameter(name);
    if (!p) {
        ZIVerror_message("ZIVmodify_parameter called with unknown parameter: %s", name ? name : "");
        return 0;
    }
    // The bounds go first so that the value set below is held against the new ones. A bound that
    // is not selected is passed again as it stands.
    if (flags & 6)
        ZIVparameter_set_range(p, (flags & 2) ? minimum : p->minimum,
                               (flags & 4) ? maximum : p->maximum);
    // The setter marks the parameter as changed, so the earlier marks are kept and put back: a
    // module's own modification does not show up in ZIVparameter_changed.
    const unsigned saved = p->changed;
    if (flags & 1) {
        ZIVport_free_data(p, value);
    } else {
        // The current value again, so that the type clamps it to the new bounds. Texts and cells
        // are handed over as copies: the setters release what they replace.
        ZIVslot current = p->value;
        const int kind = get_ziv_type(ZIVholder_name(p->type));
        // Declared outside the branches so that the copies are still alive when their addresses
        // reach the setter.
        std::string text;
        float cell = 0;
        if ((kind == 3 || kind == 5) && current) {
            text = reinterpret_cast<const char*>(current);
            current = reinterpret_cast<ZIVslot>(text.c_str());
        } else if (kind == 2 && current) {
            cell = *reinterpret_cast<const float*>(current);
            current = reinterpret_cast<ZIVslot>(&cell);
        }
        ZIVport_free_data(p, current);
    }
    p->changed = saved;
    ZIVparameter_update(p, flags);
    return 1;
}

int ZIVmodify_float_parameter(const char* name, int flags, double value, double minimum,
                              double maximum) {
    float v = static_cast<float>(value), lo = static_cast<float>(minimum),
          hi = static_cast<float>(maximum);
    // An unselected argument goes in as 0, which ZIVmodify_parameter does not read.
    return ZIVmodify_parameter(name, flags, (flags & 1) ? reinterpret_cast<ZIVslot>(&v) : 0,
                               (flags & 2) ? reinterpret_cast<ZIVslot>(&lo) : 0,
                               (flags & 4) ? reinterpret_cast<ZIVslot>(&hi) : 0);
}

// Turns the value into text by its type and has the kernel set the property through a manip
// command. Returns 0 on success and -1 for an unknown type or a failed command.
int ZIVmodify_parameter_prop(const char* parameter, const char* prop, const char* type, ...) {
    va_list ap;
    va_start(ap, type);
    std::string value;
    const std::string t = type ? type : "";
    if (t == "real") {
        char buf[64];
        // Six significant digits are kept, so 0.1234567 is sent as 0.123457.
        std::snprintf(buf, sizeof buf, "%g", va_arg(ap, double));
        value = buf;
    } else if (t == "string" || t == "choice" || t == "string_block" || t == "widget") {
        const char* s = va_arg(ap, const char*);
        value = s ? s : "";
    } else if (t == "integer" || t == "boolean" || t == "oneshot" || t == "tristate") {
        value = std::to_string(va_arg(ap, int));
    } else {
        va_end(ap);
        ERRprint(1, "Module %s: ZIVmodify_parameter_prop(): invalid type \"%s\"\n",
                 module_name_of(g_current), t.c_str());
        return -1;
    }
    va_end(ap);
    // Each result is copied into a string at once, so none depends on what the next call does.
    const std::string a = CLIquote(parameter ? parameter : ""), b = CLIquote(prop ? prop : ""),
                      c = CLIquote(t.c_str()), d = CLIquote(value.c_str());
    // Before quoting, parameter p with property q of type integer and value 5 gives: manip
    // $Module:p -no_create -P q integer 5.
    const std::string command =
        "manip $Module:" + a + " -no_create -P " + b + " " + c + " " + d + "\n";
    char* output = nullptr;
    char* error = nullptr;
    // Here 0 means failure, the reverse of what this function returns.
    if (ZIVcommand("kernel", command.c_str(), &output, &error) == 0) {
        if (error) ZIVerror_message("%s", error);
        return -1;
    }
    return 0;
}

// Stores a value through the type's own setter. Without a setter nothing happens, and the
// parameter is not marked as changed either.
void ZIVport_free_data(ZIVparameter* record, ZIVslot value) {
    if (!record || !record->type.type || !record->type.type->set_value) return;
    record->type.type->set_value(record, value);
    // Sets bits 0, 9 and 10; bit 0 is the one ZIVparameter_changed reports.
    record->changed |= 0x601u;
}

// Types without a range setter ignore the bounds silently.
void ZIVparameter_set_range(ZIVparameter* record, ZIVslot minimum, ZIVslot maximum) {
    if (record && record->type.type && record->type.type->set_range)
        record->type.type->set_range(record, minimum, maximum);
}

// Writes the selected parts of a parameter to the running object. A parameter "iso level" goes to
// the subobjects iso_level, iso_level_min and iso_level_max.
void ZIVparameter_update(ZIVparameter* record, int flags) {
    if (!record || !(flags & 7)) return;
    OMobj_id obj = g_current_object;
    // A module described but not running as an element has no objects to write.
    if (OMis_null_obj(obj)) return;
    // Paired with the OMpop_ctx at the end; the loop between them must not return early.
    OMpush_ctx(obj, 4, 0, 0);
    char base[80];
    ACmake_obj_name(record->name, base, sizeof base);
    const int kind = get_ziv_type(ZIVholder_name(record->type));
    const struct {
        int bit;
        const char* suffix;
        ZIVslot ZIVparameter::*field;
    } kParts[] = {{1, "", &ZIVparameter::value},
                  {2, "_min", &ZIVparameter::minimum},
                  {4, "_max", &ZIVparameter::maximum}};
    for (const auto& part : kParts) {
        if (!(flags & part.bit)) continue;
        const std::string name = std::string(base) + part.suffix;
        OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name.c_str()), 1);
        // An object need not have all three; a missing one is passed over without a message.
        if (OMis_null_obj(sub)) continue;
        const ZIVslot v = record->*part.field;
        int r = 0;
        // The kind tells how to read the slot: 1 is the number itself, 2 the address of a float, 3
        // the address of a text, 4 a plain pointer.
        switch (kind) {
            case 1:
                r = OMset_int_val(sub, static_cast<int>(v));
                break;
            case 2:
                r = v ? OMset_real_val(sub, *reinterpret_cast<const float*>(v)) : 0;
                break;
            case 3:
                r = OMset_str_val(sub, reinterpret_cast<const char*>(v));
                break;
            case 4:
                r = OMset_ptr_val(sub, reinterpret_cast<void*>(v), 0);
                break;
            case 5:
                ERRprint(1, "[ZIVparameter_update]: choice\n");
                break;
            default:
                break;
        }
        // Anything but 1 counts as failure, including a real whose slot is null, which leaves r at
        // 0.
        if (r != 1)
            ERRerror("ZIVmodify_parameter", 1, ERR_ERROR, "can't set value for parameter %s",
                     record->name);
    }
    OMpop_ctx(obj);
}

// Adds up the characters and keeps the remainder by 10: "ab" gives 97 + 98 = 195, so 5. Bytes
// above 127 count as negative on every platform, so the result lies between -9 and 9.
int ZIVhash_name(const char* text) {
    int sum = 0;
    for (const char* p = text ? text : ""; *p; ++p) sum += static_cast<signed char>(*p);
    return sum % 10;
}

// Makes a name usable for an object by turning blanks and slashes into underscores. The result is
// cut to size - 1 characters and terminated: "a b/c" with size 4 gives "a_b".
void ACmake_obj_name(const char* name, char* out, int size) {
    if (size <= 0) return;
    int i = 0;
    for (const char* p = name ? name : ""; *p && i < size - 1; ++p)
        out[i++] = (*p == ' ' || *p == '/') ? '_' : *p;
    out[i] = '\0';
}

// Sorts type names by how their slot is read: 1 number, 2 float cell, 3 text, 5 choice text, 4
// pointer. An unknown or null name is reported and treated as a pointer.
int get_ziv_type(const char* type_name) {
    const std::string t = type_name ? type_name : "";
    if (t == "integer" || t == "boolean" || t == "tristate" || t == "oneshot") return 1;
    if (t == "float" || t == "real") return 2;
    if (t == "string" || t == "string_block") return 3;
    if (t == "choice") return 5;
    if (t == "field" || t == "ucd" || t == "colormap" || t == "geom" || t == "struct" ||
        t == "upstream" || t == "udata")
        return 4;
    ERRprint(2, "AC get_ziv_type: unknown data type: %s\n", t.c_str());
    return 4;
}

// Groups the same names under another numbering, in which choices share 8 with the texts. The two
// sets of numbers must not be mixed.
int get_ivan_type(const char* type_name) {
    const std::string t = type_name ? type_name : "";
    if (t == "integer" || t == "boolean" || t == "tristate" || t == "oneshot") return 3;
    if (t == "float" || t == "real") return 4;
    if (t == "string" || t == "string_block" || t == "choice") return 8;
    if (t == "field" || t == "ucd" || t == "colormap" || t == "geom" || t == "struct" ||
        t == "upstream" || t == "udata")
        return 7;
    ERRprint(2, "AC get_ivan_type: unknown data type: %s\n", t.c_str());
    return 7;
}

// Reads an edit list from the stream and stores its address as the port's value. Returns 0 when no
// list came, with the result set to 0; the last argument is ignored.
int GEOMread_port(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    const bool trace = geom_trace();
    if (trace) ERRprint(1, "\n%s: receive geom thru input port ...\n", ZIVmodule_name());
    *result = reinterpret_cast<ZIVslot>(GEOMread_edit_list(f, s, nullptr, proto));
    if (trace) ERRprint(1, "done receiving geom\n\n");
    return *result ? 1 : 0;
}

// The counterpart of GEOMread_port: the slot is taken as the address of an edit list, and the
// writer's own result is passed back.
int GEOMwrite_port(ZIVwrite_func f, ZIVunixio* s, ZIVslot value, int proto) {
    const bool trace = geom_trace();
    if (trace) ERRprint(1, "\n%s: send geom thru output port ...\n", ZIVmodule_name());
    const int r = GEOMwrite_edit_list(f, s, reinterpret_cast<const GEOMedit_list*>(value), proto);
    if (trace) ERRprint(1, "done sending geom\n\n");
    return r;
}
