// Wiring of user-interface objects at run time: a window object finds its parent window object
// by a class text, gets a shell of its own when it has none, a command adds itself to a command
// list found by class, an option list behaves like radio buttons, and a toolbar makes one button
// per command of its (nested) command list and lays them out. Only objects are touched here; the
// windows follow from them.
#pragma once

#include "platform/om/om.h"

// The most tools a toolbar shows.
constexpr int UI_TOOLBAR_MAX_TOOLS = 64;

// Searches the start's sub-objects (and groups marked "ui_global_class"), then its parent's, and
// so on upwards, for an object whose string property `property` contains `text`; a property
// value "<stop>" ends the search. → the object, or the null id.
OMobj_id UIfind_by_class(OMobj_id start, const char* text, const char* property,
                         int descend_only);
// Links an object's unset "parent" to the window object found by its "parent_class" →
// 1 done or nothing to do, 0 not found, else the link's result.
int UIset_parent_by_class(OMobj_id obj);
// Makes a shell under the object and ties the object into it → 1, or 0 without a shell.
int UIcreate_default_shell(OMobj_id obj, int use_defaults);
// Links the object into the "cmdList" of the list found by its "cmd_list_class" → 1, 0 when
// not possible.
int UIadd_to_list(OMobj_id obj);
// Appends the object's "cmd" to the "Modules"."cmdList" of its parent's parent, unless the list
// names it already → 1, 0 when "parent" does not resolve.
int UIadd_cmd_to_modules(OMobj_id obj);
// A panel without a parent joins a module's stack: the module's "UIoption" shows the panel's
// title and message and switches its "visible", the panel's "parent" follows the stack's
// "parent", and the option is appended to the module's "Modules"."cmdList" → 1 when the panel
// has a parent already or the option was appended, 0 or -1 on the failures on the way.
int UIattach_module_option(OMobj_id panel, OMobj_id module);
// Collects the tools of a list (groups recursively, at most UI_TOOLBAR_MAX_TOOLS) with their
// spacing marks (1 first tool of a group, 2 gap after the tool) → 1 when this level added one.
int UIcollect_tools(OMobj_id list, int* count, OMobj_id* ids, int* marks);
// Stable sort of the tools by "tool_order", their marks moving with them.
void UIsort_tools(int count, OMobj_id* ids, int* marks);

// Methods (object id, event mask, sequence number).
int UIdefault_shell_inst(OMobj_id obj, int mask, int seq);
int AUdefault_shell_create(OMobj_id obj, int mask, int seq);
int UIadd_to_list_inst_set(OMobj_id obj, int mask, int seq);
int AUoption_list_update(OMobj_id obj, int mask, int seq);
int AUtoolbar_update(OMobj_id obj, int mask, int seq);
