// Modules written against the legacy module interface: the records a description produces, the
// process-wide registry of described modules, the calls a description makes, and the run-time
// calls of a module's compute procedure.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "src/legacy/ziv_types.h"

enum : int { MODULE_DATA = 1, MODULE_FILTER = 2, MODULE_MAPPER = 3, MODULE_RENDER = 4 };

// Port flags.
enum : unsigned {
    // These are single bits, so a record's flags can combine several with OR. The bits for 0x02
    // and 0x40 have no name here.
    ZIV_PORT_REQUIRED = 0x01,
    ZIV_PORT_AUTOFREE = 0x04,
    ZIV_PORT_FLAG8 = 0x08,
    ZIV_PORT_CLASS = 0x10,
    ZIV_PORT_FLAG20 = 0x20,
    // Belongs to a parameter's flags, not a port's. The oneshot type's set_value turns it on each
    // time it stores, even when it stores 0.
    ZIV_PARAM_ONESHOT = 0x80,
};

// Bounds that stand for none.
constexpr int kZIVintUnbound = 2147483642;
// 11.1 has no exact float form, so a stored bound must not be compared with == against this
// constant. ZIVreal_unbound accepts 11.099 to 11.101 instead, which means a real limit inside that
// band cannot be expressed.
constexpr double kZIVrealUnbound = 11.1;

using ZIVproc = int (*)();
using ZIVcompute = void (*)();  // called with the argument list through ZIV_pf_apply
struct ZIVmodule;
using ZIVdescription = int (*)(ZIVmodule*);

struct ZIVport {
    char* name;
    unsigned flags;
    ZIVtype_holder type;
    int changed;
    char* klass;
    int source;
    // Holds either a plain number or a pointer, depending on the type, so it has to be read
    // through that type's operations.
    ZIVslot value;
};

struct ZIVwidget_prop {
    char* name;
    char* type;
    ZIVslot value;
};

struct ZIVwidget {
    char* name;
    int count;
    int capacity;
    ZIVwidget_prop* props;
};

// The type decides how the three value slots are read. An integer keeps numbers in them and a real
// keeps addresses of heap floats. A choice keeps its list of choices in minimum and the separator
// in maximum, so those two are not limits there.
struct ZIVparameter {
    char* name;
    unsigned flags;
    ZIVtype_holder type;
    unsigned changed;
    ZIVslot minimum;
    ZIVslot maximum;
    ZIVwidget* widget;
    // For real and text types this points at storage the record owns. A field is shared by
    // reference count, while a colormap is the parameter's own copy.
    ZIVslot value;
    char* klass;
};

struct ZIVmodule {
    int kind;
    char* name;
    ZIVproc init;
    ZIVcompute compute;
    ZIVproc destroy;
    int ninputs, input_capacity;
    ZIVport* inputs;
    int noutputs, output_capacity;
    ZIVport* outputs;
    int nparameters, parameter_capacity;
    ZIVparameter* parameters;
    int last_seq;
    void* instance;
    unsigned flags;
};

// ---- registration ----
int ZIVregister_module(ZIVdescription description);
int ZIVregister_modules(const ZIVdescription* descriptions, int count);
int ZIVgrow_array(void** array, int* capacity, int element_size);
int ZIVmodule_count();
ZIVmodule* ZIVmodule_at(int index);
// A new record named "No Name" of kind 1 described by the function (not registered).
ZIVmodule* ACdescribe_module(ZIVdescription description);
void ZIVset_described_module(ZIVmodule* module);
void ZIVclear_described_module();

// ---- description calls: 0 (or the new index), -1 when refused ----
int ZIVset_module_name(const char* name, int kind);
int ZIVcreate_input_port(const char* name, const char* type, unsigned flags);
int ZIVcreate_output_port(const char* name, const char* type);
// The slots must already be in the form the type expects: for a real that is the address of a
// float, not the number itself.
int ZIVadd_parameter(const char* name, const char* type, ZIVslot value, ZIVslot minimum,
                     ZIVslot maximum);
int ZIVadd_float_parameter(const char* name, double value, double minimum, double maximum);
int ZIVset_compute_proc(ZIVcompute fn);
int ZIVset_init_proc(ZIVproc fn);
int ZIVset_destroy_proc(ZIVproc fn);
int ZIVset_module_flags(unsigned flags);
int ZIVset_input_class(int index, const char* text);
int ZIVset_output_class(int index, const char* text);
int ZIVset_parameter_class(int index, const char* text);
int ZIVset_output_flags(int index, unsigned flags);
int ZIVautofree_output(int index);
int ZIVinitialize_output(int input, int output);
int ZIVconnect_widget(int index, const char* widget);
// Arguments after the type undergo the usual variadic promotions, so a float arrives as a double
// and a char as an int.
int ZIVadd_parameter_prop(int index, const char* prop, const char* type, ...);

// ---- run time (on the current module) ----
void ZIVset_current_module(ZIVmodule* module, OMobj_id object);
ZIVmodule* ZIVcurrent_module();
OMobj_id ZIVcurrent_object();
// Returns a reference, so a caller can assign through it as well as read it.
void*& ZIVinstance_pointer();
int ZIVparameter_changed(const char* name);
int ZIVinput_changed(const char* name, int level);
int ZIVmark_output_unchanged(const char* name);
int ZIVport_field(const char* name);
int ZIVchoice_number(const char* parameter, const char* text);
int ZIVmodify_parameter(const char* name, int flags, ZIVslot value, ZIVslot minimum,
                        ZIVslot maximum);
int ZIVmodify_float_parameter(const char* name, int flags, double value, double minimum,
                              double maximum);
int ZIVmodify_parameter_prop(const char* parameter, const char* prop, const char* type, ...);
// The text parsers store their new value through this call and read the record's value straight
// afterwards to see whether it changed. It must therefore leave the new value in the record, not
// just release the old one.
void ZIVport_free_data(ZIVparameter* record, ZIVslot value);
void ZIVparameter_set_range(ZIVparameter* record, ZIVslot minimum, ZIVslot maximum);
void ZIVparameter_update(ZIVparameter* record, int flags);
ZIVparameter* ZIVfind_parameter(const char* name);
int ZIVhash_name(const char* text);

// ---- names and kinds ----
// Object names: blanks and '/' become '_'.
void ACmake_obj_name(const char* name, char* out, int size);
int get_ziv_type(const char* type_name);
int get_ivan_type(const char* type_name);

// ---- geometry through ports ----
int GEOMread_port(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int size);
int GEOMwrite_port(ZIVwrite_func f, ZIVunixio* s, ZIVslot value, int proto);
