// Geometry objects as fields: the strips, polylines, disjoint lines and spheres of a group of
// objects as one field of type "Field" (coordinates in "inches", node data for normals,
// colours, radii and texture coordinates), and label objects as one "LabelField".
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GEOMobj;

// Label attributes read from the first label object for the label field's graphics object.
struct GEOMlabel_attribs {
    int title;
    int font;  // font number without its 0x80 bit
    float height;
};

// The field named name under parent (made when missing, not saved with the application), after
// every mesh and polyhedron of the array has been turned into strips and lines in place; the
// null id when nothing could be filled (the field is then deleted).
OMobj_id GEOMbuild_field(OMobj_id parent, const char* name, int count, GEOMobj** objs);
// The label field named name under the graphics object parent; sets the parent's transform mode
// and font from the labels' attributes.
OMobj_id GEOMbuild_label_field(OMobj_id parent, const char* name, int count, GEOMobj** objs);
// Fills a field from the polytriangle and sphere objects of the array: 1, or 0 after a report
// (an empty geometry is reported once for the same name in a row).
int GEOMadd_geoms_to_field(OMobj_id field, const char* name, int count, GEOMobj** objs);
int GEOMadd_labels_to_field(OMobj_id field, const char* name, int count, GEOMobj** objs,
                            GEOMlabel_attribs* attribs);
// The font scale from XP_GEOM_FONT_SF (0 when unset).
int GEOMread_font_scale();
// The X font name of a font value (family * 4 + bold * 2 + upright) at the scaled height; a
// buffer shared by every call.
const char* GEOMget_xfont_name(int font, float height);

// ---- Read Geom(s): the objects of a binary geometry file as fields ----

// At most this many objects of one file are read; the rest of the file is left (with a warning).
constexpr int kGEOMreadGeomMax = 131072;
// Reads every object of the file (meshes and polyhedra as polytriangles; a file whose name holds
// "teapot" merged into one) into the output: one field, or with array_flag one field per object
// under the module. 0 when the file cannot be opened; otherwise 1, also when the conversion
// reported a failure. A damaged record is reported and ends the reading.
int GEOMread_geom_file(OMobj_id module, const char* filename, int array_flag, OMobj_id out);
// The module's update: "filename" read, "name" set to its base name, then the file read into
// "out_field" or, when "array_flag" is set, "out_fields". 1, or 0 after a report.
int GEOMread_geom_update(OMobj_id module);

// All objects into one field (nodes without some data get the defaults, radius 1); 1, or 0
// after a report under "Read Geom(s)".
int GEOMobjs_to_field(int count, GEOMobj** objs, OMobj_id field);
// One object into a field of its own, with the components the object has.
int GEOMobj_to_own_field(GEOMobj* obj, OMobj_id field);
// Replaces the fields the field array refers to by one new field per object, named "field%d"
// under the module ("LabelField" for labels); 1, or 0 at the first failure.
int GEOMobjs_to_fields(OMobj_id module, int count, GEOMobj** objs, OMobj_id fields);
int GEOMlabel_obj_to_field(OMobj_id field, const GEOMobj* obj);
// With at least two objects of which the first is a polytriangle: the strips and polylines of
// every later polytriangle added to the first, every later object destroyed; 1. Else 0.
int GEOMmerge_polytris(int count, GEOMobj** objs);
// The named sub-object's value; -1 when it does not exist, else the platform call's result.
int GEOMset_sub_int(OMobj_id id, const char* name, int value);
int GEOMset_sub_real(OMobj_id id, const char* name, double value);
int GEOMset_sub_float_array(OMobj_id id, const char* name, int count, const float* values);
int GEOMset_sub_str_array(OMobj_id id, const char* name, int count, char** texts);
