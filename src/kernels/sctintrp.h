// Scattered data onto a uniform grid of one, two or three dimensions. Every point spreads its
// values over a window of grid nodes around it with inverse-distance weights of a chosen power;
// a node ends with the weighted mean of what it received, with the values of a point that
// coincides with it (the first such point in input order), or with the null value when nothing
// reached it. Points are scattered into their windows rather than searched for per node, so a
// call costs the number of points times the window size plus one pass over the grid.
//
// The point bin table sorts scattered points into the cells of the same kind of grid: for every
// cell, a list of the points that lie in it.
#pragma once

#include <cstdint>
#include <memory>

// (point count, coordinates per point, coordinates, DTYPE_* code of the values, the null value
// and the output, values per point, point values, lower and upper grid bounds (ndim floats
// each), ndim 1..3, nodes per axis (each at least 2), per-axis reach in nodes (0 entries set to
// 1 in the caller's array), weight power, null flag (in: non-zero ignores points whose first
// value is the null value; out: raised when a node received nothing), the null value, output
// of every node's values, axis 0 fastest).
// → 1 with every output value written; 0 with the output and the flag untouched after a
// report ("unknown data type", "illegal ndim", "cannot allocate arrays"), on a stop request,
// or without a report for arguments outside the operation's domain (a dims entry below 2, no
// values per point, fewer coordinates per point than axes).
int UTILscat_interp(int64_t nnodes, int32_t nspace, const float* coords, int32_t type,
                    int32_t veclen, const void* values, const float* min_xyz, const float* max_xyz,
                    int32_t ndim, const int64_t* dims, int32_t* search_cube, int32_t interp_order,
                    int32_t* null_flag, const void* null_value, void* output);

// The same for one element type each, with the null value itself.
int UTILscat_interp_char(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                         const int8_t* values, const float* min_xyz, const float* max_xyz,
                         int32_t ndim, const int64_t* dims, int32_t* search_cube,
                         int32_t interp_order, int32_t* null_flag, int8_t null_value,
                         int8_t* output);
int UTILscat_interp_byte(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                         const uint8_t* values, const float* min_xyz, const float* max_xyz,
                         int32_t ndim, const int64_t* dims, int32_t* search_cube,
                         int32_t interp_order, int32_t* null_flag, uint8_t null_value,
                         uint8_t* output);
int UTILscat_interp_short(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                          const int16_t* values, const float* min_xyz, const float* max_xyz,
                          int32_t ndim, const int64_t* dims, int32_t* search_cube,
                          int32_t interp_order, int32_t* null_flag, int16_t null_value,
                          int16_t* output);
int UTILscat_interp_int(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                        const int32_t* values, const float* min_xyz, const float* max_xyz,
                        int32_t ndim, const int64_t* dims, int32_t* search_cube,
                        int32_t interp_order, int32_t* null_flag, int32_t null_value,
                        int32_t* output);
int UTILscat_interp_float(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                          const float* values, const float* min_xyz, const float* max_xyz,
                          int32_t ndim, const int64_t* dims, int32_t* search_cube,
                          int32_t interp_order, int32_t* null_flag, float null_value,
                          float* output);
int UTILscat_interp_double(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                           const double* values, const float* min_xyz, const float* max_xyz,
                           int32_t ndim, const int64_t* dims, int32_t* search_cube,
                           int32_t interp_order, int32_t* null_flag, double null_value,
                           double* output);
int UTILscat_interp_xp_long(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                            const int64_t* values, const float* min_xyz, const float* max_xyz,
                            int32_t ndim, const int64_t* dims, int32_t* search_cube,
                            int32_t interp_order, int32_t* null_flag, int64_t null_value,
                            int64_t* output);

namespace kt_kernels {

// One interpolation cut into slabs of node layers along the grid's last axis, for callers that
// run the slabs on several threads. Every slab walks all points in input order but adds only to
// its own layers, so each node receives the same sums in the same order as in UTILscat_interp,
// and the values are the same bit for bit however the layers are cut.
//
// prepare() takes UTILscat_interp's arguments (the null flag as an input only) → 1, or 0 after
// the same reports. Then reach_points() over every point, in ranges on any threads, and
// layers() once for every layer, in disjoint ranges on any threads; each writes the output of
// its layers and → true when some node of them received nothing (the caller then raises the
// null flag as UTILscat_interp does). Neither reports nor asks the status: the caller does.
class ScatSlabs {
  public:
    ScatSlabs();
    ~ScatSlabs();
    ScatSlabs(const ScatSlabs&) = delete;
    ScatSlabs& operator=(const ScatSlabs&) = delete;

    int prepare(int64_t nnodes, int32_t nspace, const float* coords, int32_t type, int32_t veclen,
                const void* values, const float* min_xyz, const float* max_xyz, int32_t ndim,
                const int64_t* dims, int32_t* search_cube, int32_t interp_order, int32_t null_flag,
                const void* null_value, void* output);
    // Node layers along the last axis, and the points, of the prepared interpolation.
    int64_t nlayers() const { return nlayers_; }
    int64_t npoints() const;
    // Notes how far each point of [first, end) reaches along the last axis.
    void reach_points(int64_t first, int64_t end);
    // The layers [first, end): accumulated and written → true when a node of them is unreached.
    bool layers(int64_t first, int64_t end);

    struct Run;

  private:
    std::unique_ptr<Run> run_;
    int64_t nlayers_ = 0;
};

}  // namespace kt_kernels

// Points by grid cell. The three arrays are DTYPE_LONG platform arrays; the record comes from
// the heap. A cell's list runs from the last inserted point back to the first.
struct scat_bin_table {
    int64_t* heads;  // per cell, its first entry; 0 = no point
    int64_t ncells;  // product over the axes of (dims[a] - 1)
    int32_t ndim;
    int64_t* points;    // per entry, the point's index; entry 0 never holds a point
    int64_t* next;      // per entry, the next entry of its cell; 0 ends a list
    int64_t capacity;   // entries: nnodes + 1
    int64_t next_free;  // the next entry to fill, from 1
};

// (point count, ndim, dims, &table) → 1 with a new empty table; 0 with nothing stored when
// ndim is below 1, a dims entry below 2, a count out of range, or memory cannot be had.
int scat_bin_table_new(int64_t nnodes, int32_t ndim, const int64_t* dims, scat_bin_table** out);
// (point count, coordinates per point, coordinates, grid bounds, ndim, dims, &table) → 1 with
// the filled table; 0 with null stored when nspace < ndim, ndim is above 3 or the table cannot
// be made. A point outside the bounds (or not a number) is in no list; one on an upper bound
// lands in the cell at 0.9999 of the axis.
int scat_bin_table_build(int64_t nnodes, int32_t nspace, const float* coords, const float* min_xyz,
                         const float* max_xyz, int32_t ndim, const int64_t* dims,
                         scat_bin_table** out);
// → 0 for a null table; 1 after releasing its arrays and the record.
int scat_bin_table_free(scat_bin_table* table);
