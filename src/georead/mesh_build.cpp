/*
 * Turns the node list and cell sets a reader has gathered into the nodes, coordinates, cell sets
 * and cell colours of an output field. Both entry points run through write_sets, which first drops
 * cells with bad node numbers, then writes the nodes, then adds and fills one field set per
 * CellSet. Arrays are taken out of the lists and released to the field, so xyz and the sets are
 * spent after a call. A step that fails with a report stops the writing, with the earlier steps
 * already in the field.
 */
#include "src/georead/mesh_build.h"

#include <cstring>
#include <limits>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"

namespace georead {

namespace {

bool fail(const char* routine, const char* what, const std::string& file) {
    ERRverror(routine, ERR_ERROR, "%s for \"%s\"", what, file.c_str());
    return false;
}

// Drops the cells of a set that name a node outside [0, nnodes); the number dropped.
int64_t drop_bad_cells(CellSet& s, int64_t nnodes, bool polygons) {
    const int64_t n = s.ncells;
    int64_t* nodes = s.nodes.data();
    int32_t* counts = polygons ? s.counts.data() : nullptr;
    float* col = s.colours.data();
    // Colours move with their cells only when there are exactly three values per cell; otherwise
    // the array is left alone.
    const bool has_col = s.colours.size() == 3 * n && n > 0;
    // The arrays are compacted in place: in is where the current cell starts in nodes, out is
    // where the next kept one goes, kept is its cell number. With counts 3, 4, 3 and a bad second
    // polygon, the third is found at in = 7 and moves to out = 3, which ends with out = 6 and kept
    // = 2.
    int64_t in = 0, out = 0, kept = 0;
    for (int64_t c = 0; c < n; ++c) {
        // A polygon with a count of 0 has no node to fail the test and is kept.
        const int64_t k = polygons ? counts[c] : 3;
        bool ok = true;
        for (int64_t j = 0; j < k; ++j)
            if (nodes[in + j] < 0 || nodes[in + j] >= nnodes) ok = false;
        if (ok) {
            // The two ranges can overlap, hence memmove: five nodes moved down by three share two
            // places with where they stood.
            if (out != in) std::memmove(nodes + out, nodes + in, sizeof(int64_t) * k);
            if (polygons) counts[kept] = static_cast<int32_t>(k);
            if (has_col && kept != c) std::memmove(col + 3 * kept, col + 3 * c, 3 * sizeof(float));
            out += k;
            ++kept;
        }
        in += k;
    }
    if (kept == n) return 0;
    s.nodes.truncate(out);
    if (polygons) s.counts.truncate(kept);
    if (has_col) s.colours.truncate(3 * kept);
    s.ncells = kept;
    return n - kept;
}

bool write_nodes(OMobj_id field, ArrList<float>& xyz, const char* routine,
                 const std::string& file) {
    const int64_t nnodes = xyz.size() / 3;
    if (FLDset_nnodes(field, nnodes) != 1) return fail(routine, "Can't set the node count", file);
    FLDset_nspace(field, 3);
    // A field without nodes counts as success and gets no coordinate array.
    if (nnodes == 0) return true;
    ArrBlock<float> coords = xyz.take();
    const int64_t size = coords.size();
    if (FLDset_coord(field, coords.release(), size, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "Can't set the coordinates", file);
    return true;
}

bool write_colours(OMobj_id set, CellSet& s, bool colours, const char* routine,
                   const std::string& file) {
    // Needs three values for each remaining cell, so it has to run after the bad cells are
    // dropped. Anything else leaves the set without cell data, which is no failure.
    if (!colours || s.ncells == 0 || s.colours.size() != 3 * s.ncells) {
        FLDset_cell_data_ncomp(set, 0);
        return true;
    }
    if (FLDset_cell_data_ncomp(set, 1) != 1 || FLDset_cell_data_veclen(set, 0, 3) != 1 ||
        FLDset_cell_data_id(set, 0, 667) != 1 || FLDset_cell_data_type(set, 0, DTYPE_FLOAT) != 1)
        return fail(routine, "Can't set the cell colours", file);
    ArrBlock<float> values = s.colours.take();
    const int64_t n = values.size();
    if (FLDset_cell_data(set, 0, values.release(), DTYPE_FLOAT, n, OM_SET_ARRAY_FREE) != 1)
        return fail(routine, "Can't set the cell colours", file);
    return true;
}

bool write_sets(OMobj_id field, ArrList<float>& xyz, std::vector<CellSet>& sets, bool colours,
                const char* routine, const std::string& file, bool polygons) {
    // Worked out before write_nodes, which takes the coordinates out of xyz.
    const int64_t nnodes = xyz.size() / 3;
    int64_t dropped = 0;
    for (CellSet& s : sets) dropped += drop_bad_cells(s, nnodes, polygons);
    if (dropped > 0)
        ERRverror(routine, ERR_WARNING,
                  "%lld of the %s of \"%s\" name nodes outside the %lld it holds; they are "
                  "left out",
                  static_cast<long long>(dropped), polygons ? "polygons" : "triangles",
                  file.c_str(), static_cast<long long>(nnodes));
    if (!write_nodes(field, xyz, routine, file)) return false;
    FLDset_ncell_sets(field, 0);
    for (CellSet& s : sets) {
        // FLDset_npolys is given an int, so a larger count is refused before the cast could change
        // it.
        if (polygons && s.ncells > std::numeric_limits<int>::max())
            return fail(routine, "Too many polygons in one set", file);
        if (FLDadd_cell_set(field, polygons ? "Polyhedron" : "Tri") != 1)
            return fail(routine, "Can't add a cell set", file);
        int nsets = 0;
        // The new set is the last one: after the first add nsets is 1 and its index 0.
        FLDget_ncell_sets(field, &nsets);
        OMobj_id set;
        if (FLDget_cell_set(field, nsets - 1, &set) != 1)
            return fail(routine, "Can't get a cell set", file);
        if (polygons) {
            if (FLDset_npolys(set, static_cast<int>(s.ncells)) != 1)
                return fail(routine, "Can't set the polygon count", file);
            if (s.ncells > 0) {
                ArrBlock<int64_t> conn = s.nodes.take();
                const int64_t n = conn.size();
                if (FLDset_poly_connect(set, conn.release(), n, OM_SET_ARRAY_FREE) != 1)
                    return fail(routine, "Can't set the polygon connectivity", file);
                ArrBlock<int32_t> counts = s.counts.take();
                const int64_t nc = counts.size();
                if (FLDset_poly_nnodes(set, counts.release(), nc, OM_SET_ARRAY_FREE) != 1)
                    return fail(routine, "Can't set the polygon node counts", file);
            }
        } else {
            if (FLDset_ncells(set, s.ncells) != 1)
                return fail(routine, "Can't set the triangle count", file);
            if (s.ncells > 0) {
                ArrBlock<int64_t> conn = s.nodes.take();
                const int64_t n = conn.size();
                if (FLDset_node_connect(set, conn.release(), n, OM_SET_ARRAY_FREE) != 1)
                    return fail(routine, "Can't set the triangle connectivity", file);
            }
        }
        if (!s.name.empty()) FLDset_cell_set_user_name(set, s.name.c_str());
        if (!write_colours(set, s, colours, routine, file)) return false;
    }
    return true;
}

}  // namespace

bool write_polygons(OMobj_id field, ArrList<float>& xyz, std::vector<CellSet>& sets,
                    bool colours, const char* routine, const std::string& file) {
    return write_sets(field, xyz, sets, colours, routine, file, true);
}

bool write_triangles(OMobj_id field, ArrList<float>& xyz, std::vector<CellSet>& sets,
                     bool colours, const char* routine, const std::string& file) {
    return write_sets(field, xyz, sets, colours, routine, file, false);
}

// read_polygon calls this before reading and again when a format reader returns false, so that a
// write that stopped halfway leaves no partial mesh.
void clear_mesh(OMobj_id field) {
    FLDset_nnodes(field, 0);
    FLDset_ncell_sets(field, 0);
}

}  // namespace georead
