// The field visualisation modules: each has an update method that the object manager calls by
// its registered name, and a worker that builds the output from field ids and plain values.
// Workers return 1 on success and 0 after reporting a failure under the module's name.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Isosurface: "Line" and "Tri" cells at the level of one scalar component, and the record
// "nparam" that places every output node on an input edge.
int DViso_update(OMobj_id obj, int event_mask, int seq);
int FUNCiso(OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out, OMobj_id nparam,
            int ncell_data, const int* cell_data);

// Cut: the side of a level of one scalar component, with node data and cell data carried.
int DVcut_update(OMobj_id obj, int event_mask, int seq);
int FUNCcut(OMobj_id in, double level, int above, int cut_comp, int nmap, const int* map_comps,
            int ncell_data, const int* cell_data, OMobj_id out);

// Isolines: one "Line" set per level that crosses the field.
int DVisoline_update(OMobj_id obj, int event_mask, int seq);
int FUNCisoline(OMobj_id in, int comp, int nlevels, const float* levels, int color, int connect,
                OMobj_id out);

// Node-data mapping: input components interpolated onto the edge points of a record such as
// the isosurface's "nparam".
int DVnmap_update(OMobj_id obj, int event_mask, int seq);
int FUNCnmap(OMobj_id in, OMobj_id nparam, int nmap, const int* map_comps, int iso_comp,
             double iso_val, OMobj_id out);

// Solid contour: the bands between consecutive levels of one scalar component, each band's
// cells holding the middle of its levels as cell data, and on request the level lines.
int DVsolid_contour_update(OMobj_id obj, int event_mask, int seq);
int FUNCsolid_contour(OMobj_id in, OMobj_id out, OMobj_id lines, int nlevels, const float* levels,
                      int comp, int contour_lines, int color_lines);

// Flow: streamlines and ribbons from seed nodes, particles placed along traced lines by travel
// time, and scattered node data resampled onto a uniform grid.
int DVstream_update(OMobj_id obj, int event_mask, int seq);
int FUNCstreamlines(OMobj_id in, OMobj_id probe, int order, int forw_back, int nseg, int max_seg,
                    double min_vel, int stream_comp, int ribbons, double rib_width,
                    double rib_angle, OMobj_id out);
int DVadvect_update(OMobj_id obj, int event_mask, int seq);
int FUNCadvect(OMobj_id in, double time, double start_time, double release_interval,
               int direction, OMobj_id out);
int DVscat_to_unif_update(OMobj_id obj, int event_mask, int seq);
int FUNCscat_to_unif(OMobj_id in, int rndim, const int64_t* rdims, const float* min_xyz,
                     const float* max_xyz, const int* search_cube, int interp_order, int null_flag,
                     double null_value, OMobj_id out);
// Plane and box filters: plane crop and plane distance, the contour band, the index crop of
// structured fields and the brick excavation of uniform volumes.
int DVplane_crop_update(OMobj_id obj, int event_mask, int seq);
int FUNCplane_crop(OMobj_id in, int nplanes, const OMobj_id* planes, int in_out, int and_or,
                   OMobj_id out);
int DVplane_distance_update(OMobj_id obj, int event_mask, int seq);
int FUNCplane_dist(OMobj_id field, OMobj_id plane, OMobj_id out, float* distance);
int DVcontour_update(OMobj_id obj, int event_mask, int seq);
int FUNCcontour(OMobj_id in, double level_min, double level_max, int contour_comp, int nmap,
                const int* map_comps, OMobj_id out);
// min and max hold nmin and nmax values, at least one per axis; bounds past the mesh are
// corrected in them.
int DVcrop_update(OMobj_id obj, int event_mask, int seq);
int DVcrop_unif_update(OMobj_id obj, int event_mask, int seq);
int DVcrop_rect_update(OMobj_id obj, int event_mask, int seq);
int FUNCcrop(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out);
int FUNCcrop_unif(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out);
int FUNCcrop_rect(OMobj_id in, int nmin, int* min, int nmax, int* max, OMobj_id out);
int DVexcavate_brick3d_update(OMobj_id obj, int event_mask, int seq);
int FUNCexcavate_brick3d(OMobj_id in, OMobj_id out, int x, int y, int z, int flip_x, int flip_y,
                         int flip_z, int draw_sides);
// Sampling and measuring: probe position, data interpolated at a probe's nodes, volume integral,
// and the two glyph modules.
int DVprobe_update(OMobj_id obj, int event_mask, int seq);
int DVinterp_data_update(OMobj_id obj, int event_mask, int seq);
int FUNCinterp_data(OMobj_id in, OMobj_id probe, int ncomps, const int* comps, OMobj_id out_nd);
int DVinterp_cell_data_update(OMobj_id obj, int event_mask, int seq);
int FUNCinterp_cell_data(OMobj_id in, OMobj_id probe, int comp, OMobj_id out_nd);
int DVintegr_vol_update(OMobj_id obj, int event_mask, int seq);
int FUNCintegr_vol(OMobj_id in, int comp, int dim, float* volume, float* mass);
int DVglyph_update(OMobj_id obj, int event_mask, int seq);
int FUNCglyph(OMobj_id in, OMobj_id glyph, int vector, int normalize, double scale, int glyph_comp,
              int map_comp, int scale_comp, int scale_x, int scale_y, int scale_z, OMobj_id out);
int DVgeo_glyph_update(OMobj_id obj, int event_mask, int seq);
int FUNCgeo_glyph(OMobj_id in, int nglyphs, const OMobj_id* glyphs, double scale,
                  const float* color, int normalize, OMobj_id out);
// Outlines, axes, combined sets and transforms: bounds of structured fields, a labelled axis,
// fields merged into one, and transforms chained, inverted and applied to coordinates.
int DVbounds_update(OMobj_id obj, int event_mask, int seq);
// The same for arrays of fields, each output placed by its input's transform.
int DV_ARRbounds_update(OMobj_id obj, int event_mask, int seq);
int FUNCbounds(OMobj_id in, int hull, int edges, int faces, int imin, int imax, int jmin, int jmax,
               int kmin, int kmax, int data, int component, OMobj_id out);
int DVaxis_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRcombine_sets_update(OMobj_id obj, int event_mask, int seq);
int FUNCcombine_sets(const OMobj_id* fields, int count, OMobj_id out);
// The output cell set a cell set joins (0 .. 16), 17 for polygon sets (never combined), -1 for
// a set of no known kind.
int combine_sets_cell_kind(OMobj_id set);
int DVconcat_xform_update(OMobj_id obj, int event_mask, int seq);
int DVinvert_xform_update(OMobj_id obj, int event_mask, int seq);
int DVxform_coord_update(OMobj_id obj, int event_mask, int seq);
int DVcopy_xform_update(OMobj_id obj, int event_mask, int seq);
int DVrotate_xform_update(OMobj_id obj, int event_mask, int seq);
// Arithmetic and routing group: expressions, clamping, component extraction and combination,
// ranges, label lists, cell-set selection and field matching.
int DVdata_math_update(OMobj_id obj, int event_mask, int seq);
int DVcoord_math_update(OMobj_id obj, int event_mask, int seq);
int DVcell_data_math_update(OMobj_id obj, int event_mask, int seq);
int DVclamp_update(OMobj_id obj, int event_mask, int seq);
int FUNCclamp(OMobj_id in, int comp, int below, double min_value, int above, double max_value,
              int reset_minmax, OMobj_id out);
int DVextr_vector_update(OMobj_id obj, int event_mask, int seq);
int FUNCextr_vector(OMobj_id in, const int* comps, const int* subs, int n, OMobj_id out);
int DVextr_scalar_update(OMobj_id obj, int event_mask, int seq);
int FUNCextr_scalar(OMobj_id in, int comp, OMobj_id out);
int DVextr_cell_comp_update(OMobj_id obj, int event_mask, int seq);
int DVcomb_comp_update(OMobj_id obj, int event_mask, int seq);
int DVreset_minmax_update(OMobj_id obj, int event_mask, int seq);
int DVset_minmax_update(OMobj_id obj, int event_mask, int seq);
int DVnode_data_labels_update(OMobj_id obj, int event_mask, int seq);
int DVcell_data_labels_update(OMobj_id obj, int event_mask, int seq);
int DVcell_labels_update(OMobj_id obj, int event_mask, int seq);
int DVselect_cells_update(OMobj_id obj, int event_mask, int seq);
int DVfld_match_update(OMobj_id obj, int event_mask, int seq);
// Cell and slice modules: orthoslices, external faces and edges, separate cells, cell centres
// and cell-to-node averages.
//
// Orthoslice: the node plane `plane` across index axis `axis` of a structured field, as a field
// of one dimension less; one form per mesh kind (stored coordinates, uniform, rectilinear), and
// forms over arrays of fields that slice every pair alike (not registered).
int DVorthoslice_update(OMobj_id obj, int event_mask, int seq);
int DVorthoslice_unif_update(OMobj_id obj, int event_mask, int seq);
int DVorthoslice_rect_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_unif_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_rect_update(OMobj_id obj, int event_mask, int seq);
int FUNCorthoslice(OMobj_id in, int plane, int axis, OMobj_id out);
int FUNCorthoslice_unif(OMobj_id in, int plane, int axis, OMobj_id out);
int FUNCorthoslice_rect(OMobj_id in, int plane, int axis, OMobj_id out);

// External faces: the faces of volume sets that no other cell of the set shares, as surface
// sets of "out_sets"; "out_cells" references them and the input's lower-dimensional sets.
int DVext_face_update(OMobj_id obj, int event_mask, int seq);
int FUNCext_face(OMobj_id in, OMobj_id out_sets, OMobj_id out_cells);

// External edges: boundary edges and creases of at least `angle` radians as "Line" sets over
// the input's nodes, beside its point and line sets.
int DVext_edge_update(OMobj_id obj, int event_mask, int seq);
int FUNCext_edge(OMobj_id in, double angle, OMobj_id out);

// Separate cells: every cell with nodes of its own, scaled about its centre when `shrink` is
// set.
int DVseparate_cells_update(OMobj_id obj, int event_mask, int seq);
int FUNCseparate_cells(OMobj_id in, OMobj_id out, int shrink, double scale);

// Cell centres: one node per cell at the mean of its nodes, the cell data as node data.
int DVcell_centres_update(OMobj_id obj, int event_mask, int seq);
int FUNCcell_centres(OMobj_id in, OMobj_id out);

// Cell to node: the listed cell-data components averaged onto the nodes (order 0 plain, else
// weighted by inverse distance to that power).
int DVcell_to_node_update(OMobj_id obj, int event_mask, int seq);
int FUNCcell_to_node(OMobj_id in, int ncomps, const int* comps, int order, OMobj_id out);

// Threaded isosurface: the isosurface module's outputs, the surface of a 3D structured grid
// made on "nthreads" threads of the pool (0: the machine's cores) when the grid has more node
// layers than threads; any other input as the isosurface module makes it.
int DVmt_iso_update(OMobj_id obj, int event_mask, int seq);
int FUNCmt_iso(int nthreads, OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out,
               OMobj_id nparam, int ncell_data, const int* cell_data);

// Threaded scattered to uniform: the slabs of node layers of the grid on `nthreads` threads (1:
// the single-threaded worker), with the same values as one thread gives.
int DVmt_scat_to_unif_update(OMobj_id obj, int event_mask, int seq);
int FUNCmt_scat_to_unif(int nthreads, OMobj_id in, int rndim, const int64_t* rdims,
                        const float* min_xyz, const float* max_xyz, const int* search_cube,
                        int interp_order, int null_flag, double null_value, OMobj_id out);
// UTILscat_interp on `nthreads` threads, at most one per node layer of the grid's last axis.
int UTILmt_scat_interp(int nthreads, int64_t nnodes, int32_t nspace, const float* coords,
                       int32_t type, int32_t veclen, const void* values, const float* min_xyz,
                       const float* max_xyz, int32_t ndim, const int64_t* dims,
                       int32_t* search_cube, int32_t interp_order, int32_t* null_flag,
                       const void* null_value, void* output);
// Threaded streamlines: the seeds traced on "nthreads" threads (1 or less: the calling thread),
// the same lines in the same order as one thread gives.
int DVmt_stream_update(OMobj_id obj, int event_mask, int seq);
// Threaded cut: the cut module with the cell layers of a 3D grid shared among "nthreads"
// threads (when the grid has more node layers than threads), the same output as one thread.
int DVmt_cut_update(OMobj_id obj, int event_mask, int seq);
int DVcut_update_threads(OMobj_id obj, int nthreads);
int FUNCmt_cut(int nthreads, OMobj_id in, double level, int above, int cut_comp, int nmap,
               const int* map_comps, int ncell_data, const int* cell_data, OMobj_id out);
// UTILcut's arguments after the thread count: the threaded cut of a structured mesh → 1, or 0
// (nothing handed over; a stop of the user included).
int UTILmt_cut(int nthreads, struct mesh_info* mi, const void* data, int32_t type,
               int32_t null_flag, const void* null_value, double level, int32_t side,
               int64_t* nkept, int64_t** kept, int64_t* nnew, int64_t** min_node,
               int64_t** max_node, int64_t* ncells, int64_t** connect, int64_t* connect_size,
               int64_t* map_counts, int64_t** map_lists);
int UTILmt_cut_struct(int nthreads, struct mesh_info* mi, const void* data, int32_t type,
                      int32_t null_flag, const void* null_value, double level, int32_t side,
                      int64_t* nkept, int64_t** kept, int64_t* nnew, int64_t** min_node,
                      int64_t** max_node, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                      int64_t* map_counts, int64_t** map_lists);
