// Streamlines and stream ribbons on every mesh kind. A line is traced from a seed point through a
// vector component of node data with an explicit Runge-Kutta scheme of order 1 to 4; points are
// located and velocities interpolated only through the mesh's find_cell, interp_data and
// cell_extent methods, so the tracing knows neither the mesh kind nor the data type. A ribbon
// turns a traced line into a band whose second edge turns about the line at half the streamwise
// vorticity and widens or narrows with the flow across it.
//
// Nothing here keeps state between calls or takes a lock: worker threads trace lines at once on
// one shared record and location table, each with output arrays of its own.
#pragma once

#include <cstdint>

struct mesh_info;

// Traces one line from `seed` (nspace floats of the mesh's space) and writes its points
// (nspace floats each), velocities (veclen floats each) and, when `ribbons` is non-zero, the
// record a ribbon is built from: the cell, the three local coordinates, the speed and the step
// taken from each point. Every output array has room for max_points points; next_point is
// scratch of three floats (null: the call's own). A point that is located but not kept leaves
// its velocity in the slot after the line's last one. The line ends, without a report, where a
// point or a stage position leaves the mesh, where a cell has a null-valued node (null_flag set),
// where the speed falls below min_vel or is zero or not a number, or after max_points points. → 0
// with *npoints 0 (after a message on standard error) when the mesh lacks one of the three methods;
// otherwise 1 however the line ended.
int UTILstreamline(mesh_info* mi, void* table, const void* data, int32_t type, int32_t veclen,
                   int32_t null_flag, const void* null_value, int32_t order, int32_t direction,
                   int32_t nseg, double min_vel, const float* seed, int32_t max_points,
                   int32_t* npoints, float* coords, float* velocities, int32_t ribbons,
                   int64_t* cells, float* local_coords, float* speeds, float* steps,
                   float* next_point);

// One step of length h (signed, in time) from p, whose velocity k1 the caller has interpolated:
// writes the new point (three floats) and the weighted mean of the stage velocities (veclen
// floats). → 1; 0 when a stage lies outside the mesh or in a refused cell, or (after a message
// on standard error) when a method is missing, veclen or the space exceeds 3, or the order is
// not 1 to 4; the outputs are then incomplete.
int UTILintegrate(mesh_info* mi, void* table, const void* data, int32_t type, int32_t veclen,
                  int32_t null_flag, const void* null_value, double h, int32_t order,
                  const float* p, float* new_point, const float* k1, float* slope);

// Writes the second edge of the ribbon of a line of npoints (at least 2) points right after the
// line's own points in `coords`, from the ribbon record UTILstreamline wrote. rib_width is the
// width where the flow neither spreads nor narrows, rib_angle (radians) the offset's angle at
// the first point. → 1 with the last width and angle; 0 with nothing written when the mesh's
// cells are neither 3- nor 2-dimensional, a derivative cannot be evaluated, the line is shorter
// than two points, or the working memory cannot be had.
int UTILribbon(mesh_info* mi, int32_t npoints, int32_t nspace, float* coords,
               const float* velocities, const int64_t* cells, const float* local_coords,
               const float* speeds, const float* steps, int32_t veclen, const void* data,
               int32_t type, int32_t null_flag, const void* null_value, double rib_width,
               double rib_angle, float* last_width, float* last_angle);

// In place, over n values with the step steps[k] between value k - 1 and value k: the
// trapezoidal integral started at `initial`.
void ribbon_integrate_angles(int32_t n, const float* steps, double initial, float* values);
// In place: the relative widths, w[0] = 1 and w[k] = w[k - 1] * exp(min(0.25 * (v[k] + v[k - 1])
// * steps[k], 10)).
void ribbon_width_factors(int32_t n, const float* steps, float* values);
