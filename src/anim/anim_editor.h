// The values behind an animation control's interpolator editor: which interpolators have a key
// at the current time, which group of fields shows the edited key's value, and moving one key's
// value into the fields and back. A 4 x 4 transform key is edited as three rotation angles in
// degrees and three scale factors.
//
// The operations keep no state; each is handed the control object (which holds the fields), the
// group of interpolators, or one interpolator. Failures are reported under the operation's name
// and give 0; writes made before a failure stay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/anim/anim_holders.h"

namespace AnimatorClass {

// The paths (relative to the group) of the group's interpolators that have a key at t.
int getInterpList(OMobj_id group, float t, std::vector<std::string>* names);
// The names into the control's "interpolatorList".
int setInterpList(OMobj_id control, const std::vector<std::string>& names);
// Both of the above.
int updateInterpolatorList(OMobj_id group, OMobj_id control, float t);
// The interpolator named by entry `index` of the list: its id and its name.
int getInterpIdAndName(OMobj_id group, const std::vector<std::string>& names, int64_t index,
                       OMobj_id* interp, std::string* name);
// The interpolator's key times.
int getInterpTimesList(OMobj_id interp, std::vector<float>* times);
// The rank and dimensions (dims has room for the object manager's 8) of the property of the
// holder whose interpName is name, else of the first whose interpName begins with name.
int getInterpDimensions(AnimObjList* holders, const char* name, int* rank, int64_t* dims);
// As getInterpDimensions, with the holder's data type (-1 when no holder is found).
int getInterpType(AnimObjList* holders, const char* name, int* data_type, int* rank, int64_t* dims);

// Shows the editor and the one group of fields that fits the data type (3 int, 4 float) and
// the values per key (the product of the dimensions, 1 for rank 0); none for other shapes.
int setUIFormat(OMobj_id control, int data_type, int rank, const int64_t* dims);
// The key of the interpolator at t into the fields, read as the data type; other types than
// int and float show nothing.
int setInterpUIValues(OMobj_id interp, int data_type, float t, OMobj_id control);
// The fields into u values (1 or 3 ints; 1, 3 or 16 floats) and the interpolation type; for 16
// also the rotation mode, the matrix composed from the angles and the scale factors.
int getInterpUIValues(OMobj_id control, int* values, int64_t u, int* interp_type);
int getInterpUIValues(OMobj_id control, float* values, int64_t u, int* matrix_mode, int* interp_type);
// One key's block of `count` values written into the key at t, with the interpolation type (and
// the rotation mode of a 16-value key); refused when the interpolator's keys hold another
// number of values. A 16-value key keeps its own translation: the editor has no fields for it.
int setInterpValues(OMobj_id interp, const float* values, int64_t count, float t, int matrix_mode,
                    int interp_type);
int setInterpValues(OMobj_id interp, const int* values, int64_t count, float t, int interp_type);
// Closes the editor and empties "interpTimes".
int deleteUIEditorDialog(OMobj_id control);

// The angles in degrees about x, y and z of a pure rotation (row-major doubles) → 1, or 0 when
// it gives none.
int matrixToEuler(const double m[16], double degrees[3]);
// Rx · Ry · Rz of the angles in degrees, as floats.
void eulerToMatrix(const double degrees[3], float m[16]);
// 1 when the value lies strictly between -1e-35 and 1e-35.
int isNearZero(double v);

}  // namespace AnimatorClass
