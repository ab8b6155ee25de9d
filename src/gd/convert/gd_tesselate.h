// Quad subdivision by data range, the parts below the drawing: how finely a quadrilateral is
// split, the bilinear sample weights of each level (kept in the render state), and the chunk
// record that collects the samples and sub-quads of many cells before they are drawn. Only
// gd_tesselate.cpp and its tests use it.
#pragma once

#include <cstdint>

#include "src/gd/scene/gd_geom.h"

struct GDstate;

namespace gd_tess {

// Samples per side of a quad whose four values spread over `spread` under a datamap step of
// `step`, for a subdivision setting of 2..5: 2 (the quad itself) up to setting + 1.
int level(float spread, float step, int subdiv);

// The s x s sample weights of level s (3..6): four floats per sample, sample i * s + j at
// parameters t (from corner 0 towards corner 1) and u (from corner 0 towards corner 3). Made in
// the state on first use; null for another level or when memory ran out.
const float* weights(GDstate* state, int s);

// The (s - 1)^2 sub-quads of level s (2..6) as four sample indices each, base added, into out
// (room for 4 (s - 1)^2 entries) → the number of sub-quads.
int subquads(int s, int64_t base, int64_t* out);

// The samples and sub-quads of a chunk of cells, in a primitive record whose arrays are the
// chunk's own heap memory: coordinates (nspace floats per sample), normals when the mesh has
// them, and one float value per sample.
class Chunk {
  public:
    Chunk(const GDgeom* mesh, GDstate* state);
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // The samples of the quad q (four vertex indices of the mesh) at level s, whose corner
    // values are given → false when memory ran out.
    bool add(const int64_t* q, const float* values, int s, const float* w);
    // Empties the chunk, keeping nothing of its arrays.
    void clear();

    GDgeom* record() { return &rec_; }
    const int64_t* conn() const { return conn_; }
    int64_t nquads() const { return nconn_ / 4; }

  private:
    bool grow(int64_t samples, int64_t entries);
    const GDgeom* mesh_;
    GDgeom rec_;
    float* verts_ = nullptr;
    float* normals_ = nullptr;
    float* data_ = nullptr;
    int64_t* conn_ = nullptr;
    int64_t nconn_ = 0;
    int64_t conn_room_ = 0;
};

}  // namespace gd_tess
