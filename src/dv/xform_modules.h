// Modules that build or edit the transform of a graphics object: the concatenation of two
// transforms with its scale values reset, placement by a local frame of three axes (picked
// points, one direction, turns and moves along the object's own axes), and the transform editor
// with a scale per axis. Transforms are 4 x 4 float matrices applied to row vectors, so rows 0
// to 2 are the images of the local x, y and z axes. Main thread only.
#pragma once

#include "platform/om/om.h"

// "xform_out" := the upper-left 3 x 3 block of "xform_in1" x "xform_in2" (composite matrices)
// with the translation of "xform_in2" and centre 0, or the identity when "reset" is not 0;
// "x_scale", "y_scale", "z_scale" go back to 1 and "reset" to 0 → 1; 0 (reported) when a
// transform is missing.
int KLTVconcat_scale_update(OMobj_id obj, int event_mask, int seq);

// Normalises the three floats in place → 1; 0 (reported, vector unchanged) for a length of 0 or
// no number.
int KTunit_vector_func(float v[3]);
// The matrix whose rows 0 to 2 are s·a, s·b, s·c, with column 3 (0, 0, 0, 1).
void KTaxes_to_matrix(const float a[3], const float b[3], const float c[3], float s,
                      float m[16]);
// Turns v in place about the unit axis u by degrees, right-handed.
void KTrotate_about_axis(float v[3], const float u[3], double degrees);

// The frame of the points "p1", "p2", "p3" (x along p2 − p1, z normal to the plane, right-
// handed) moved to their centroid − "ori_cen", when "trigger" is set → 0 when it is not set.
int KTset_bypick_update(OMobj_id obj, int event_mask, int seq);
// The frame whose z is "vector", moved to "center" − "ori_cen", when "trigger" is set → 0 when
// it is not set.
int KTset_byvec_update(OMobj_id obj, int event_mask, int seq);
// "x_vec", "y_vec", "z_vec" := the normalised rows of the matrix of "xform".
int KTset_xyz_vec_update(OMobj_id obj, int event_mask, int seq);
// One turn ("angle_x", "angle_y", "angle_z", degrees) or move ("trans_x", ...) along the
// object's own axes, each applied once and set back to 0.
int KTset_local_update(OMobj_id obj, int event_mask, int seq);
// The matrix of the axes times "scale" (inverted when "inverse" is 1) and the translation
// ("trans_x", "trans_y", "trans_z"), while "active" is set.
int KTset_local_axis_xform_update(OMobj_id obj, int event_mask, int seq);

// The transform editor of "xform" with a scale per axis beside the uniform one; relative
// ("absolute" 0: each changed field is an increment, then back to neutral) or absolute.
// → 1; 0 when its notify template or its transform cannot be found.
int KTGDxform_edit_update(OMobj_id obj, int event_mask, int seq);
