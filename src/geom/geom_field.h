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
