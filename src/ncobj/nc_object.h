// The netCDF object file: one object tree (a group with its values, arrays, sub-groups and arrays
// of groups) in a netCDF classic file, from which another object can be rebuilt. The file names
// the classes each group is built from and stores only the values that differ from what those
// classes give; everything in it is named after the path of its object below the root written.
//
// Contents:
// - the global attribute "XP_CLASS": the root's classes joined by "+" ("group" for none);
// - per sub-group that differs from its parent's class, and per array of groups, a class record:
//   the character variable V (V the variable name of its path) holding the class text (each
//   element's classes joined by "+", the elements separated by blanks), with the attributes
//   V_path, V_group_dim (the number of elements) and XPobject_classes (1 for an array);
// - per value that differs from its classes' (and is neither virtual nor unsaved), the variable
//   V of the value's type and shape with the attributes V_path and V_type (the file type code:
//   char 0, byte 1, short 2, int 3, float 4, double 5, string 7, long 8). Scalars are stored as
//   int or double; 64-bit integers only when they fit in 32 bits.
//
// Writing: failures are reported under "NCwrite_object"; one below the root skips what failed
// and the rest is still written.
//
// Reading rebuilds the tree under a module: "net_cdf_out" is made from the root's classes, the
// class records make the sub-groups and arrays of groups (an array's elements are copies of their
// classes placed beside it, named <array>_ref_<i>; a record below elements that values of the
// file make waits for them), and every stored value is set at its path. Any netCDF classic file
// can be read: a variable without the attributes above becomes a value named after it. Nothing
// read from the file is ever parsed as V, and nothing of it runs: paths must lead below
// "net_cdf_out", and the only classes made are the data classes (the field model and a view's
// attributes of an object, a table in nc_object_reader.cpp); a file that names any other class,
// or a value the program calls as a function ("render", "pick", "getlimits"), is refused before
// anything is built. The header is checked before the netCDF library is given the file, and
// every count is held against the arrays it describes (their declared dimensions, the elements
// the records describe, the values a count's class derives it from): a file whose counts lie is
// refused and what was built of it removed. Failures are reported under "NCread_object"; one
// value that cannot be read is reported and the others are still set.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/om/om.h"

// Writes the object that "in" of the module object refers to into the file named by its
// "filename" → 1 written, 0 failed (reported).
int NCwrite_object(OMobj_id module);

// Writes the tree of root into the named file (platform variables expanded) → 1 or 0. The file
// replaces what is under the name only once it is complete: a name that is no regular file is
// refused before anything is written, and an old file survives a failed tree.
int NCwrite_object_file(OMobj_id root, const char* file_name);

// Update method of a writer module: writes what "in" refers to when "filename" is set → the
// result of NCwrite_object.
int NCwrite_object_update(OMobj_id module, int event_mask, int seq);

// Reads the named file (platform variables expanded) into "net_cdf_out" of the module and makes
// the module's "out" refer to it → a positive value when read, 0 after a report. An earlier
// "net_cdf_out" is replaced; after a failure what was built stays and "out" is left as it was.
int NCread_object(OMobj_id module, const char* file_name);

// Update method of a reader module: reads "filename" → the result of NCread_object (0 without a
// name).
int NCread_object_update(OMobj_id module, int event_mask, int seq);

// The variable name of an object path: "." becomes "_", "[" and "]" are dropped
// (lights[2].colour gives lights2_colour).
std::string NCpath_to_var_name(const std::string& path);
