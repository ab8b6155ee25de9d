// A graphics object's attributes read and written by name, for code outside the object record
// (object editors, geometry conversion, the trackball). Writes go to the object's values, and
// the object's update brings them into its record; the setters check ranges as the update does,
// so that a refused value is refused here already, with the same message. The accessors are
// generated from the object's list in gd_attr_table.h.
#include "src/gd/scene/gd_attr_table.h"
#include "src/gd/scene/gd_object.h"

#define GD_OBJECT_FUNCS(...) GD_ATTR_FUNCS(GDobject, object, __VA_ARGS__)
GD_OBJECT_ATTRS(GD_OBJECT_FUNCS)
#undef GD_OBJECT_FUNCS
