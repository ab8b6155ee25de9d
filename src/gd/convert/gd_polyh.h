// What the unstructured-field dispatcher shares with the drawing and picking of 3D structured
// meshes through their faces, and what the face builders share. Internal to the field
// converters.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

// Normalises n vectors of 3 floats in place; zero vectors stay zero.
void GDpolyh_normalize(int64_t n, float* v);
// The unit normal of a cell of 3, 4, 6 or 8 nodes (3 coordinates per node), from the summed
// cross products of its sub-triangles → false for a degenerate cell or another node count.
bool GDpolyh_cell_normal(int nodes_per_cell, const int64_t* cell, const float* coords,
                         float unit[3]);
// The angle in radians of a cell of 3, 4, 6 or 8 nodes at its node k: between the sides to the
// corners before and after it; pi at a mid-edge node.
float GDpolyh_corner_angle(int nodes_per_cell, const int64_t* cell, const float* coords, int k);
// The angles of every node of the cells, in the order of the list (nodes_per_cell a cell), into
// out: each the one GDpolyh_corner_angle gives, found several at a time.
void GDpolyh_corner_angles(int nodes_per_cell, int64_t ncells, const int64_t* conn,
                           const float* coords, float* out);

// The sub-object of that name and base type (OM_type_*), declared not to be saved when the
// parent has none; the null id when it cannot be made.
OMobj_id GDpolyh_declare(OMobj_id parent, const char* name, int type);
// Hands a 64-bit list over to the sub-object of that name (declared when missing) → 1, 0 when it
// cannot be stored (the list is released either way).
int GDpolyh_set_long_list(OMobj_id parent, const char* name, ArrBlock<int64_t>& list);

// How cell data is carried from cells onto the faces that show them.
struct GDcell_data_copy {
    const char* routine;           // reports go out under this name
    int failure;                   // the result after a report
    bool copy_ids;                 // the components' cell-data ids go along
    bool minmax_optional;          // a range that cannot be read is left out, not a failure
    const char* no_source_values;  // the report when the source values cannot be had
};
// Components 0..ncomp-1 of src into dst (whose component count is set), entry i taking the value
// of cell cells[i] of src (zero for a negative entry) → 1, how.failure after a report, or a
// negative status of a label or units read.
int GDpolyh_copy_cell_data(const GDcell_data_copy& how, OMobj_id src, OMobj_id dst, int ncomp,
                           const int64_t* cells, int64_t count);

struct GDgeom;
struct GDobject;
struct GDstate;

// A cell set a draw visits, with its cell dimension.
struct GDpolyh_set {
    OMobj_id id;
    int ndim;
};

// Sets up the source record of a draw or pick of the object's input with nverts nodes of
// nspace coordinates: the record initialised for the state's renderer, the object's name and
// data dimension.
void GDpolyh_source_begin(GDobject* object, GDstate* state, GDgeom* source, int64_t nverts,
                          int nspace);
// The extents into the source: the object's, else the input's, which the object then keeps.
void GDpolyh_source_extents(GDobject* object, GDgeom* source);
// The bounds mode of the state: 0 is reported, 2 draws the bounding box of the source's extents
// → true when the box was drawn.
bool GDpolyh_bounds(const char* routine, GDobject* object, GDstate* state, GDgeom* source);
// The cell sets 0..n-1 of a field or group, without those of 3D cells, appended to *sets →
// false after a report under routine ("Cannot get cell set id", "Cannot get cell ndim").
bool GDpolyh_collect_sets(const char* routine, OMobj_id container, int n,
                          std::vector<GDpolyh_set>* sets);
// What a draw does once the source holds the coordinates and node data: vertex normals where
// the field has none, the surface and line flags, the cache check (bounds only, or an uncached
// draw under "XP_OLD_CACHE_OVERFLOW"), and each set's render method with its cell data. The
// source is left to the caller to release.
void GDpolyh_draw_sets(const char* routine, GDobject* object, GDstate* state, GDgeom* source,
                       const std::vector<GDpolyh_set>& sets, bool bounds_drawn);
// Gives back the cell normals, cell colours and cell values a set's data put in the source.
void GDpolyh_drop_cell_data(GDgeom* source);

// ---- creases of made normals ----

// Faces whose normals part by more than this many degrees keep their own normals along their
// edge. Between the octagon's 45 and the heptagon's 51.4, so that no regular prism's faces meet
// at the angle itself, where rounding would crease some of its edges and not others: a hexagonal
// nut stays sharp, an octagonal rod or a coarse sphere smooth.
constexpr double kGDcrease_degrees = 50.0;

// What each cell of a set gave the normals of its nodes, kept from the sums for the creases
// (empty when the sums were made without them).
struct GDpolyh_cell_parts {
    ArrBlock<float> units;    // the cell's unit normal, 3 per cell
    ArrBlock<float> angles;   // its angle at each of its nodes, one per node of a cell
    ArrBlock<uint8_t> have;   // 1 for a cell with a normal, 0 for a degenerate one
    ArrBlock<int64_t> spans;  // the least and the greatest node of each stretch of cells
};

// The surface cells whose normals were summed into the nodes, with what the sums took of each
// cell when they kept it (null: taken again where needed).
struct GDcrease_cells {
    int nodes;  // per cell: 3, 4, 6 or 8
    int64_t ncells;
    const int64_t* conn;
    const float* units = nullptr;
    const float* angles = nullptr;
    const uint8_t* have = nullptr;
};

// The nodes of a draw whose faces part by more than the crease angle, with the unit normals of
// the faces around each.
struct GDcrease {
    const GDgeom* source = nullptr;  // the draw's source record the nodes are those of
    float cos_angle = 0.5f;
    std::vector<int64_t> first;  // node i's faces at [first[i], first[i + 1]); empty: no crease
    // 1 where node i has faces, read for every corner of a surface: an eighth of first's bytes.
    std::vector<uint8_t> creased;
    std::vector<float> faces;    // 3 per face
    std::vector<float> angles;   // the face's angle at the node, one per face
};

// Finds the creases of the cells (checked against nverts before) from their coordinates and
// the nodes' summed and normalised normals → false when memory ran out (no creases then).
bool GDcrease_build(GDcrease* crease, const std::vector<GDcrease_cells>& sets,
                    const float* coords, const float* normals, int64_t nverts);
// Whether the faces around the node part by more than the crease angle (asked for every corner
// of a surface: inline).
inline bool GDcrease_at(const GDcrease& crease, int64_t node) {
    return !crease.creased.empty() && crease.creased[static_cast<size_t>(node)] != 0;
}
// The normal a cell's corner on the node is drawn with, from the cell's unit normal: the mean
// of the faces around the node within the crease angle of the cell's own → false when the node
// has no crease (the node's normal holds).
bool GDcrease_corner(const GDcrease& crease, const float unit[3], int64_t node, float out[3]);
// The creases of the source being drawn on this thread, or null when it has none.
const GDcrease* GDcrease_of(const GDgeom* source);
// Makes the creases those of the draw in progress while it lives.
class GDcrease_scope {
  public:
    explicit GDcrease_scope(const GDcrease* crease);
    ~GDcrease_scope();
    GDcrease_scope(const GDcrease_scope&) = delete;
    GDcrease_scope& operator=(const GDcrease_scope&) = delete;

  private:
    const GDcrease* previous_;
};
