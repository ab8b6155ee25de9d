// Which of a surface record's arrays its cells are drawn from under the current state: the
// colours, normals, alphas and texture coordinates, each per vertex, per cell or one for the
// whole record. The scene core resolves it once per record and state; every renderer draws
// what the binding names instead of testing the record's arrays against the surface mode.
#pragma once

#include "src/gd/scene/gd_modes.h"

struct GDgeom;
struct GDstate;

enum class GDcolour_from : int {
    vertices,      // the record's colours, one per vertex
    vertex_means,  // one per cell: the mean of its vertices' colours
    cells,         // the record's cell colours, one per cell
    state,         // the state's current colour, for the whole record
    background,    // the view's background colour, for the whole record
};

enum class GDnormals_from : int {
    none,          // unlit
    vertices,      // the record's normals, one per vertex
    vertex_means,  // one per cell: the mean of its vertices' normals
    cells,         // the record's cell normals, one per cell
    facets,        // one per cell, from the cell's first three corners
};

struct GDsurf_binding {
    GDsurf_mode mode;
    // False for a surface mode that draws no surfaces (off, or an unknown value): nothing
    // below is resolved then but the colour (the state's when the record has no colours),
    // the object's alpha and the texture.
    bool resolved;
    GDcolour_from colour;
    GDnormals_from normals;
    bool lit;
    bool flip;           // lit with backface cull 3: every normal is drawn negated
    bool vertex_alphas;  // the record's own alphas are drawn (as means where colours are per cell)
    bool object_alpha;   // the object is transparent: colours carry its opacity
    float alpha;         // that opacity, 1 - transparency; 1 when not object_alpha
    int texture;         // texture coordinates drawn: 3 the uvws, 2 the uvs, 0 none

    bool colour_per_cell() const {
        return colour == GDcolour_from::vertex_means || colour == GDcolour_from::cells;
    }
    bool normals_per_cell() const {
        return normals == GDnormals_from::vertex_means || normals == GDnormals_from::cells ||
               normals == GDnormals_from::facets;
    }
};

// What a renderer's drawers can take: declared once by each renderer beside its operations.
struct GDbinding_rules {
    // The drawers take a record's cell normals; without, flat cells are lit by the means of
    // their vertex normals, else by facet normals.
    bool cell_normals;
    // One colour per cell: the record's cell colours before the means of its vertex colours
    // (else the means first).
    bool cell_colours_first;
};

// The binding of a surface record (triangles, quadrilaterals, strips, polygons).
GDsurf_binding GDbind_surface(const GDgeom* geom, const GDstate* state,
                              const GDbinding_rules& rules);

// The colour a record's lines or points are drawn in: 0 their own, else 1 or 2 for the first or
// second of the state's highlight colours (`highlight_colors` + 3 × (k − 1)). Lines are the
// edges of the record's surface when that surface is drawn lit or unlit, and take the first;
// points take one step for being the corners of such a surface and one for lying under drawn
// lines. Nothing is highlighted in outline mode.
enum class GDedge_part : int { lines, points };
int GDbind_edges(const GDgeom* geom, const GDstate* state, GDedge_part part);
