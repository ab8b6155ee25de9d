// What the object files share among themselves and no one else needs.
#pragma once

struct GDobject;

namespace gd_obj_detail {

// An object points at its alternate without the alternate knowing; these keep the way back,
// so that an alternate that goes leaves no object pointing at it.
void note_alternate(GDobject* holder, GDobject* alternate);
void drop_alternate(GDobject* holder, GDobject* alternate);
// The object goes: every object holding it as alternate lets go of it.
void forget_alternate(GDobject* object);

}  // namespace gd_obj_detail
