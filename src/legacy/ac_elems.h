// Legacy modules as object-manager elements: the "zivfunc" element type that holds a module's
// description function and record, one sub-object per port and parameter, and runs the
// module's compute procedure whenever one of them changes; the pointer port types and the
// "zivtype" property that fills a library with the registered modules of a kind.
#pragma once

#include "platform/om/bsave.h"
#include "platform/om/om.h"
#include "src/legacy/ziv_module.h"

// Creates the element types and the property; a second call does nothing → 1 (0 when the
// object manager refused a type).
int ACinit_types();
// The object type of a port's or parameter's type name, or 0 after "Unknown type: %s".
OMtype_id ACget_om_type(const char* type_name);
OMobj_id* ACziv_module_create(OMobj_id* result, OMobj_id parent, ZIVdescription fn,
                              ZIVmodule* record);
void ACcreate_modules_of_type(OMobj_id parent, int kind);
// The module an element runs, or null.
ZIVmodule* ACelement_module(OMobj_id element);

// Methods of "zivfunc" (by slot) and of the pointer port types.
int ACset_func_val(OMobj_id obj, OMgeneric_func fn);
int ACget_func_val(OMobj_id obj, OMgeneric_func* result);
int ACset_str_val(OMobj_id obj, const char* name);
int ACget_str_val(OMobj_id obj, char** result, int size);
int ACinvoke_elem(OMobj_id obj, OMobj_id unused, int mask);
int ACdel_obj(OMobj_id obj);
int ACset_obj_att(OMobj_id obj, int att, int value, int extra);
int ACcopy_obj(OMobj_id from, OMobj_id to, int flags);
int ACptr_match_obj(OMobj_id obj, OMobj_id other, int mode);
// Binary object files: an element keeps its module's name in the last 8 bytes of its 112-byte
// saved structure (a heap offset, -1 when it has a template or no module) and finds that
// module in the registry again on restoring.
int ACbsave_obj(OMobj_id obj, OMbcontext* ctx, OMbheap* heap, unsigned char* saved, int flag);
int ACbrestore_obj(OMbcontext* ctx, OMobj_id parent, unsigned char* saved, OMobj_id obj,
                   int flag);
enum : int { AC_SAVE_STRUCT_SIZE = 112 };

// The object and everything below it written to a binary object file, whole or not at all
// → 1, or 0 after one report naming the file.
int ACsave_binary_file(OMobj_id obj, const char* path);
// The tree of a binary object file made again under parent → 1 with *result its top object,
// or 0 after one report naming the file (a missing, unreadable, damaged or lying file).
int ACrestore_binary_file(OMobj_id parent, const char* path, OMobj_id* result);

// Calls fn with the first count cells of argv, each one 64-bit argument (0 to 80) → its
// result; more than 80 is reported and gives 0 without a call.
enum : int { ZIV_MAX_ARGS = 80 };
intptr_t ZIV_pf_apply(void (*fn)(), int count, const ZIVslot* argv);

// Releases a module record made by ACdescribe_module (not one of the registry's).
void ZIVmodule_free(ZIVmodule* module);
