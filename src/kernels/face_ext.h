// Volume cells to surfaces and surfaces to line drawings: the external faces of volume cells
// (the faces no second cell shares) and the boundary and feature edges of surface cells. Both
// match shared faces and edges in a hash whose buckets are keyed by the smallest node, so that
// a bucket holds only the few open faces or edges of one node, and matched entries are
// recycled: the live table stays at the size of the open boundary of the walk.
#pragma once

#include <cstdint>

// One volume cell set as the face extraction reads it, with the places its faces go.
//
// The face definitions of the set's cell type: nfaces faces; per face its node count (mid-edge
// nodes of second-order faces included) and its corner count (1 to 4, the corners first); the
// local node indices of all faces one after the other.
//
// Faces are grouped into kinds by node count, in the order in which the definitions first name
// each count. The per-kind outputs are arrays of max_kinds entries supplied by the caller: the
// kind's node count, its face count, its connect list (face after face, each in the node order
// of its definition, so the orientation it has in its source cell), that list's length, and the
// source cell of each face. Lists are DTYPE_LONG platform arrays the caller releases with
// ARRfree_f; a kind without faces has null lists. A set without external faces gets nkinds 0.
struct UTILface_set {
    int64_t ncells;
    int32_t cell_nnodes;
    const int64_t* connect;  // ncells x cell_nnodes node indices
    int32_t nfaces;          // at most 256
    const int32_t* face_nnodes;
    const int32_t* face_corners;
    const int64_t* face_nodes;
    int32_t max_kinds;
    int32_t* out_nkinds;
    int64_t* out_ncells;
    int32_t* out_face_nnodes;
    int64_t** out_cells;
    int64_t** out_connect;
    int64_t* out_connect_size;
};

// The external faces of several cell sets of one mesh of nnodes nodes taken together: a face
// that a cell of another set shares is inside, as it is between two cells of one set. Faces
// come ordered by their smallest corner. A face whose corners name fewer than three distinct
// nodes encloses nothing and is dropped. → 1 (also without any external face); 0 when stopped
// by the user, when memory runs out, when a set has more face kinds than its max_kinds, and after
// a report for a face description that does not fit its cells or a corner outside the mesh. On
// 0 every set's nkinds is 0 and nothing is handed over.
int UTILface_ext_sets(int64_t nnodes, int32_t nsets, const UTILface_set* sets);

// The same for one set, with the arguments spread out (the callers pass 256 as max_kinds).
int UTILface_ext(int64_t nnodes, int64_t ncells, int cell_nnodes, const int64_t* connect,
                 int nfaces, const int* face_nnodes, const int* face_corners,
                 const int64_t* face_nodes, int max_kinds, int* out_nkinds, int64_t* out_ncells,
                 int* out_face_nnodes, int64_t** out_cells, int64_t** out_connect,
                 int64_t* out_connect_size);

// The edges of surface cells (stride entries per cell in connect, the first ncorners its
// corners; coords nspace floats per node) that one cell alone uses, and those shared by two
// cells whose normals differ by at least `angle` radians: *out_nedges pairs, the smaller node
// first, ordered by it, in a DTYPE_LONG platform array (unset when there are none). Mid-edge
// nodes play no part. An edge from a node to itself is no edge; a cell without area has no
// normal and so makes no angle with its neighbours. → 1; 0 when stopped, when memory runs out,
// and after a report for a corner outside the mesh.
int UTILedge_ext(int64_t nnodes, int nspace, const float* coords, int64_t ncells, int stride,
                 int ncorners, const int64_t* connect, int64_t* out_nedges, int64_t** out_edges,
                 double angle);
