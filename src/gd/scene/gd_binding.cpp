/*
 * Picks the source of a surface record's colours, normals, alphas and texture coordinates from the
 * arrays it holds, the surface mode and the renderer's rules. Alpha and texture are settled before
 * the mode is judged, colour and normals after it. A second function turns the same mode into a
 * highlight number for lines or points. Neither writes to the record or the state.
 */
#include "src/gd/scene/gd_binding.h"

#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_state.h"

GDsurf_binding GDbind_surface(const GDgeom* g, const GDstate* s, const GDbinding_rules& rules) {
    GDsurf_binding b{};
    b.mode = GDsurf_mode_of(s);
    const bool background = b.mode == GD_SURF_BACKGROUND;
    const bool colours = g->colors.data != nullptr;
    const bool cell_colours = g->cell_colors.data != nullptr;
    const bool normals = g->normals.data != nullptr;
    const bool cell_normals = rules.cell_normals && g->cell_normals.data != nullptr;

    b.object_alpha = !background && s->transparent;
    b.alpha = b.object_alpha ? 1.0f - s->transparency : 1.0f;
    b.vertex_alphas = !background && g->alphas.data != nullptr;
    if (!background) b.texture = g->uvws.data ? 3 : g->uvs.data ? 2 : 0;

    b.colour = GDcolour_from::state;
    b.normals = GDnormals_from::none;
    switch (b.mode) {
    case GD_SURF_UNLIT:
    case GD_SURF_FLAT:
    case GD_SURF_SMOOTH:
    case GD_SURF_BACKGROUND: b.resolved = true; break;
    default: return b;
    }

    if (background) {
        b.colour = GDcolour_from::background;
    } else if (!colours && !cell_colours) {
        b.colour = GDcolour_from::state;
    } else if (b.mode == GD_SURF_FLAT) {
        // With both colour arrays present the rule decides; with cell colours alone they are taken
        // whatever the rule says, since there are no vertex colours to average.
        const bool cells_first = cell_colours && (rules.cell_colours_first || !colours);
        b.colour = cells_first ? GDcolour_from::cells : GDcolour_from::vertex_means;
    } else {
        b.colour = colours ? GDcolour_from::vertices : GDcolour_from::cells;
    }

    if (b.mode == GD_SURF_FLAT) {
        b.lit = true;
        b.normals = cell_normals ? GDnormals_from::cells
                    : normals    ? GDnormals_from::vertex_means
                                 : GDnormals_from::facets;
    } else if (b.mode == GD_SURF_SMOOTH) {
        b.lit = true;
        b.normals = normals        ? GDnormals_from::vertices
                    : cell_normals ? GDnormals_from::cells
                                   : GDnormals_from::facets;
    }
    b.flip = b.lit && s->backface_cull == 3;
    return b;
}

int GDbind_edges(const GDgeom* g, const GDstate* s, GDedge_part part) {
    if (!g || !s || s->outline_mode) return 0;
    const GDsurf_mode surface = GDsurf_mode_of(s);
    // Over a smooth surface with lines drawn, lines get 1 and points 1 + 1 = 2. Without a surface,
    // points under drawn lines get 1.
    const int edge = g->has_surface && surface != GD_SURF_OFF && surface != GD_SURF_BACKGROUND;
    if (part == GDedge_part::lines) return edge;
    return edge + (GDline_mode_of(s) != GD_LINE_OFF ? 1 : 0);
}
