// Transform helpers shared by the transform chains and the normalisation code of the scene
// core; not for use outside src/gd.
#pragma once

#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"

struct GDobject;

namespace gd_chain {

// The object's own matrix: xform_mode 2 the alternate transform's matrix (else the own one's)
// without its translation; modes 1 and 3 the identity; other modes the own transform's
// composite (the identity without one). A live object's transforms are read from their
// objects; a frame copy's (live false) from its private records.
void own_matrix(const GDobject* object, bool live, float out[4][4]);

// The transform that placement changes of a live object go to (normalising, centring,
// resetting): xform_mode 0 and above 3 the own transform, 1 the one GDobject_find_xform finds
// (else the own one), 2 the alternate (else the own one), 3 none. The null id when none.
OMobj_id governing_xform(GDobject* object);

// The same for a frame copy, whose records are its own: 2 the alternate (else the own), 3
// none, any other the own record. Null when none.
GDxform* governing_record(GDobject* copy);

// Recomputes a record's composite from its matrix, centre, translation and pivot.
void recompose(GDxform* xform);

// Rows 0 to 2 of m, row 3 cleared to (0, 0, 0, 1).
void drop_translation(float m[4][4]);

}  // namespace gd_chain
