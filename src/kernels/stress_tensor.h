// Stress tensors: principal stresses and directions of symmetric 3 x 3 tensors, the glyphs
// that show them, and vectors carried from a curvilinear grid into its index space. Plain
// arrays in and out; the modules that read and write fields sit in src/dv.
#pragma once

#include <cstdint>

// ---- principal stresses ----

// Cyclic Jacobi iteration on the symmetric n x n matrix m (row stride 3; n is 3 in use): the
// eigenvalues end on the diagonal and in eig, the eigenvectors in the columns of v. m is
// overwritten.
void jacobi_eigen(double m[3][3], double eig[3], double v[3][3], int n);

// Eigenvalues into descending order, the columns of v alike; ties keep their order.
void sort_eigen(double eig[3], double v[3][3], int n);

// For each of n tensors (xx, yy, zz, xy, yz, zx): the principal values s1 >= s2 >= s3 (three
// floats per node) and their unit directions, that of s1 first (nine floats per node). An
// all-zero tensor gives zeros throughout.
void principal_stresses(int64_t n, const float* tensors, float* values, float* directions);
// The same one node after another, without the batches of nodes that principal_stresses works
// through where the processor allows: the results are the same bit for bit.
void principal_stresses_one_by_one(int64_t n, const float* tensors, float* values,
                                   float* directions);
// principal_stresses in batches of vectors of `lanes` doubles (4 or 8; 0 the widest there is)
// where the processor has them, one node after another where it has not.
void principal_stresses_in_lanes(int64_t n, const float* tensors, float* values,
                                 float* directions, int lanes);

// ---- stress glyphs ----

// One run of the glyph builder over a field of principal stresses. The caller fills the
// inputs and the output arrays (room for nglyphs glyphs) and calls one of the builders once
// per node, in node order.
struct StressGlyphRun {
    int nspace = 3;
    int64_t nnodes = 0;
    const float* coords = nullptr;      // nspace floats per node
    const float* values = nullptr;      // s1, s2, s3 per node
    const float* directions = nullptr;  // d1, d2, d3 per node
    float min_pstress = 0;
    int64_t nglyphs = 0;                  // nodes not skipped
    const unsigned char* skip = nullptr;  // per node; null: none skipped
    int64_t next_node = 0;
    float* out_coords = nullptr;     // 3 floats per glyph node
    int64_t* out_connect = nullptr;  // cell corners, node indices
    float* out_data = nullptr;       // 1 float per glyph node
    int64_t next_slot = 0;
};

// Glyph nodes and cells per glyph.
constexpr int kDiamondNodes = 6, kDiamondCells = 2, kDiamondCellNodes = 5;
constexpr int kArrowNodes = 18, kArrowCells = 15, kArrowCellNodes = 2;

// The record's next node: a diamond of two pyramids spanned by the principal directions, or
// three crossed arrows whose heads point outwards under tension and inwards under
// compression. matrix (row-major 4 x 4, row vectors) places the centre. A skipped node only
// advances the node index.
void stress_glyph_diamond(StressGlyphRun* run, float scale, int length_offset, int glyph_normalize,
                          const float matrix[16]);
void stress_glyph_arrows(StressGlyphRun* run, float scale, int length_offset, int glyph_normalize,
                         const float matrix[16]);

// ---- vectors in index space ----

// For a structured grid of dims[0] x dims[1] x dims[2] nodes (first fastest) whose coordinates
// hold nspace (1 to 3; missing ones are 0) floats per node: every node's vector (veclen 3) u
// solving u . J = v, with J the rows of the coordinate derivatives along the i, j and k
// indices (central differences inside, one-sided on the boundary). An axis of one node has no
// derivative: its row is the unit vector normal to the others, so that the vector's part out
// of a flat grid passes unchanged. dims[0] and dims[1] must be 2 or more.
void jacobian_transform(const float* coords, int nspace, float* out, const float* in, int veclen,
                        const int64_t dims[3]);
