// The geometric glyph module: a copy of a glyph field at every node of the input. With several
// glyphs a scalar index component chooses, node by node, which glyph stands there (by its value,
// or by its place in the component's range); the copies carry the glyphs' own node data, or a
// uniform colour, and the index of their input node for picking.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/modules/glyph_sets.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Stamps glyph shapes onto the nodes of an input field and writes the result as one output field
// of merged nodes and cell sets. DVgeo_glyph_update reads the parameters, FUNCgeo_glyph empties
// the output around the run, and geo_build loads the anchors and picks one of two routes.
// geo_single writes straight into the output's arrays, while geo_multi first chooses a glyph per
// node, fills arrays of its own and then hands them over. Both prepare glyphs with geo_read_glyph,
// write copies with geo_place and finish with geo_copy_sets, which relies on the copies of a glyph
// lying in one unbroken run of nodes.
constexpr char kGeoRoutine[] = "geo_glyph";

using kt_modules::fail;

// What a glyph's node data gives the copies: its component 0, or a colour of three floats.
struct GeoLayout {
    // Not used for sizing; geo_multi compares it, so glyphs with data and glyphs without cannot be
    // mixed.
    int ncomp = 0;
    // The defaults from here on describe the uniform colour and stay in force when the glyph has
    // no node data.
    int veclen = 3;
    // 0 means the component has no id, and geo_give_layout then sets none on the output.
    int id = FLD_ID_COLORS;
    int type = DTYPE_FLOAT;
    ArrBlock<const void> values;  // null: no node data
};

// A glyph ready to be placed: its nodes scaled and moved by its own transform.
struct GeoGlyph {
    GeoLayout layout;
    int64_t nnodes = 0;
    int nspace = 0;
    std::vector<float> offsets;  // three per node
};

int geo_read_layout(OMobj_id glyph, GeoLayout* l) {
    int n = 0;
    // Missing node data is no error: the colour defaults stay and values stays null, which is what
    // geo_place tests.
    if (FLDget_node_data_ncomp(glyph, &n) != 1 || n <= 0) return 1;
    l->ncomp = n;
    if (FLDget_node_data_veclen(glyph, 0, &l->veclen) != 1 || l->veclen < 1)
        return fail(kGeoRoutine, "Error getting veclen");
    if (FLDget_node_data_id(glyph, 0, &l->id) != 1) l->id = 0;
    void* p = nullptr;
    int64_t size = 0;
    l->type = OM_TYPE_UNSET;
    if (FLDget_node_data_v(glyph, 0, &l->type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
        return fail(kGeoRoutine, "cannot get node data");
    l->values = ArrBlock<const void>(p, size);
    return 1;
}

int geo_read_glyph(OMobj_id glyph, double scale, GeoGlyph* g) {
    if (geo_read_layout(glyph, &g->layout) != 1) return 0;
    if (FLDget_nnodes(glyph, &g->nnodes) != 1 || g->nnodes < 0)
        return fail(kGeoRoutine, "cannot get nnodes");
    ArrBlock<const float> xyz;
    float* p = nullptr;
    int64_t size = 0;
    // A glyph without nodes is accepted and needs no coordinates; its copies add nothing.
    if (g->nnodes > 0) {
        if (FLDget_coord(glyph, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kGeoRoutine, "cannot get coordinates");
        xyz = ArrBlock<const float>(p, size);
    }
    if (FLDget_nspace(glyph, &g->nspace) != 1 || g->nspace < 1 || g->nspace > 3)
        return fail(kGeoRoutine, "cannot get nspace");
    // Sizes count elements, not bytes. The test comes after nspace is known to be 1 to 3, and it
    // covers the reads in the loop below.
    if (xyz.size() < g->nnodes * g->nspace) return fail(kGeoRoutine, "cannot get coordinates");
    const GeoLayout& l = g->layout;
    if (l.values && l.values.size() < g->nnodes * l.veclen)
        return fail(kGeoRoutine, "cannot get node data");
    Matr4 m;
    // Negative is a failure, 0 means there is no transform, and a positive result filled the
    // matrix. An identity is skipped to save the multiplication per node.
    const int r = FLDget_xform(glyph, &m[0][0]);
    if (r < 0) return fail(kGeoRoutine, "cannot get xform for probe");
    const bool moved = r > 0 && !MATmat_is_identity(m, 4);
    // Every copy of the glyph has the same shape: it is scaled and moved once.
    g->offsets.assign(static_cast<size_t>(g->nnodes) * 3, 0.0f);
    for (int64_t u = 0; u < g->nnodes; ++u) {
        float* o = &g->offsets[static_cast<size_t>(u) * 3];
        for (int c = 0; c < g->nspace; ++c)
            o[c] = static_cast<float>(xyz.get()[u * g->nspace + c] * scale);
        if (moved) MATvec3_mat4_multiply(o, m, o);
    }
    return 1;
}

// The place and value arrays of the output, filled copy after copy.
struct GeoOut {
    // Coordinates per output node; geo_place drops offset and anchor coordinates beyond it.
    int nspace;
    float* xyz;
    // Addressed in bytes, because the element type is known only at run time.
    char* values;
    int64_t* pick;
    // Null when no uniform colour was given; used only for glyphs without values.
    const float* color;
};

// One copy of g at anchor P (three floats), as output nodes first .. first + g.nnodes - 1.
void geo_place(const GeoGlyph& g, const float* anchor, int64_t node, int64_t first,
               const GeoOut& out) {
    const GeoLayout& l = g.layout;
    // Bytes of one node's whole vector. For the colour defaults this is 3 floats, the same amount
    // that the colour branch below copies.
    const size_t bytes = static_cast<size_t>(l.veclen) * DTYPEtype_size_of(l.type);
    for (int64_t u = 0; u < g.nnodes; ++u) {
        // With 4 glyph nodes and first = 20, the copy fills output nodes 20 to 23.
        const int64_t n = first + u;
        const float* o = &g.offsets[static_cast<size_t>(u) * 3];
        for (int c = 0; c < out.nspace; ++c) out.xyz[n * out.nspace + c] = o[c] + anchor[c];
        if (l.values)
            std::memcpy(out.values + n * bytes,
                        static_cast<const char*>(l.values.get()) + u * bytes, bytes);
        else if (out.color)
            std::memcpy(out.values + n * bytes, out.color, 3 * sizeof(float));
        // Each node of the copy records the input node it stands on, so picking any part of the
        // glyph leads back to that node.
        out.pick[n] = node;
    }
}

// The progress check of the placements: one in every 257.
class GeoProgress {
  public:
    explicit GeoProgress(float factor) : factor_(factor) {}
    // true when the user asked to stop.
    bool stop(int64_t node) {
        // The first 256 calls only raise the counter; the 257th resets it and asks. This keeps the
        // cost of the check low in loops over many nodes.
        if (counter_ != 256) {
            ++counter_;
            return false;
        }
        counter_ = 0;
        // The factor is 100 divided by the node count, so the node index becomes a percentage.
        return kt_modules::stop_requested(static_cast<int>(static_cast<float>(node) * factor_));
    }
    // Starts the count again, so a run of 256 or fewer placements after it makes no check.
    void restart() { counter_ = 0; }

  private:
    float factor_;
    int counter_ = 0;
};

// The input's nodes as anchors: padded to three coordinates and moved by its transform.
struct GeoInput {
    int64_t nnodes = 0;
    int nspace = 0;
    ArrBlock<const float> xyz;
    // Guards m: the matrix is applied only when this is true.
    bool moved = false;
    Matr4 m;
    // p must have room for three floats, whatever nspace is. Coordinates the input lacks are 0
    // before the transform is applied.
    void anchor(int64_t k, float* p) const {
        p[0] = p[1] = p[2] = 0;
        for (int c = 0; c < nspace; ++c) p[c] = xyz.get()[k * nspace + c];
        if (moved) MATvec3_mat4_multiply(p, m, p);
    }
};

// Shapes output component 0 only; component 1, the pick index, is set up in geo_build.
int geo_give_layout(OMobj_id out, const GeoLayout& l) {
    if (FLDset_node_data_veclen(out, 0, l.veclen) != 1 ||
        (l.id != 0 && FLDset_node_data_id(out, 0, l.id) != 1))
        return fail(kGeoRoutine, "Error setting data veclen");
    return 1;
}

int geo_copy_sets(OMobj_id glyph, OMobj_id out, int64_t copies, int64_t base, int64_t nnodes) {
    int nsets = 0;
    if (FLDget_ncell_sets(glyph, &nsets) != 1) nsets = 0;
    // The glyph's sets go after those already in the output: with 2 sets present, its set s = 1
    // becomes set 3. That lets geo_multi call this once per glyph.
    int first = 0;
    if (FLDget_ncell_sets(out, &first) != 1) return fail(kGeoRoutine, "cannot get nsets");
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(glyph, s, &set) != 1) return fail(kGeoRoutine, "cannot get cell set");
        // base is the output node where this glyph's copies begin, and nnodes is the node count of
        // one copy.
        if (kt_modules::copy_glyph_set(set, out, first + s, copies, base, nnodes, kGeoRoutine) != 1)
            return 0;
    }
    return 1;
}

// → 1 done, 0 after a report, -1 stopped by the user (nothing reported).
int geo_single(const GeoInput& in, OMobj_id glyph_id, double scale, const float* color,
               OMobj_id out) {
    GeoGlyph g;
    if (geo_read_glyph(glyph_id, scale, &g) != 1) return 0;
    if (geo_give_layout(out, g.layout) != 1) return 0;
    // The output needs room for the larger of the two spaces. A flat result under an input
    // transform is then put to MATmat4_xform_dim, since a matrix can turn a plane out of its own
    // plane.
    int out_nspace = std::max(in.nspace, g.nspace);
    if (out_nspace == 2 && in.moved) MATmat4_xform_dim(in.m, 2, &out_nspace);
    // Dividing instead of multiplying keeps the test itself from overflowing. The extra factor of
    // 3 leaves room for total * out_nspace, and the first condition avoids dividing by zero.
    if (g.nnodes > 0 && in.nnodes > INT64_MAX / g.nnodes / 3)
        return fail(kGeoRoutine, "too many glyph nodes, glyphs are not created");
    const int64_t total = g.nnodes * in.nnodes;
    if (FLDset_nspace(out, out_nspace) != 1) return fail(kGeoRoutine, "Error setting nspace");
    if (FLDset_nnodes(out, total) != 1) return fail(kGeoRoutine, "Error setting nnodes");
    // Reached with a glyph that has no nodes: the output keeps 0 nodes and gets no cell sets.
    if (total == 0) return 1;
    ArrBlock<float> xyz;
    ArrBlock<void> values;
    ArrBlock<int64_t> pick;
    int64_t size = 0;
    if (FLDget_coord(out, xyz.out(), &size, OM_GET_ARRAY_WR) != 1 || !xyz ||
        size < total * out_nspace)
        return fail(kGeoRoutine, "Error setting coordinate array");
    // The array is requested in the glyph's type and refused if another comes back, because
    // geo_place copies raw bytes without converting.
    int type = g.layout.type;
    if (FLDget_node_data_v(out, 0, &type, values.out(), &size, OM_GET_ARRAY_WR) != 1 || !values ||
        type != g.layout.type || size < total * g.layout.veclen)
        return fail(kGeoRoutine, "cannot get node data");
    type = DTYPE_LONG;
    if (FLDget_node_data(out, 1, &type, pick.out(), &size, OM_GET_ARRAY_WR) != 1 || !pick ||
        size < total)
        return fail(kGeoRoutine, "cannot get node data");
    const GeoOut to{out_nspace, xyz.get(), static_cast<char*>(values.get()), pick.get(), color};
    // The node count cannot be 0 here, as geo_build returns earlier in that case.
    GeoProgress progress(static_cast<float>(100.0 / static_cast<double>(in.nnodes)));
    for (int64_t k = 0; k < in.nnodes; ++k) {
        // The blocks give their arrays back on the way out, and FUNCgeo_glyph then empties the
        // output.
        if (progress.stop(k)) return -1;
        float p[3];
        in.anchor(k, p);
        // Copy k starts at k * g.nnodes: with 4 nodes per glyph, copy 3 takes output nodes 12 to
        // 15.
        geo_place(g, p, k, k * g.nnodes, to);
    }
    // All three write arrays are given back before the cell sets are added.
    xyz.reset();
    values.reset();
    pick.reset();
    return geo_copy_sets(glyph_id, out, in.nnodes, 0, g.nnodes);
}

// The glyph every node takes: -1 for a node skipped for its null value.
int geo_choose(OMobj_id in_id, int nglyphs, int normalize, std::vector<int>* choice) {
    ArrBlock<const void> values;
    int type = OM_TYPE_UNSET;
    {
        void* p = nullptr;
        int64_t size = 0;
        if (FLDget_node_data_v(in_id, 0, &type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kGeoRoutine, "cannot get node data");
        values = ArrBlock<const void>(p, size);
    }
    double lo = 0, hi = 0;
    if (normalize) {
        // Aligned for the widest type the eight bytes may hold, as they are read back as a value
        // of the component's type.
        alignas(8) char min[8] = {}, max[8] = {};
        if (FLDget_node_data_minmax(in_id, 0, min, max) != 1)
            return fail(kGeoRoutine, "cannot get minmax");
        lo = UTILtype_to_double(type, min);
        hi = UTILtype_to_double(type, max);
    }
    int null_flag = 0;
    alignas(8) char null_bytes[8] = {};
    if (FLDget_node_null_data(in_id, 0, &null_flag, null_bytes) != 1)
        return fail(kGeoRoutine, "cannot get null data");
    const double null_value = null_flag ? UTILtype_to_double(type, null_bytes) : 0;
    const int es = DTYPEtype_size_of(type);
    const int64_t n = static_cast<int64_t>(choice->size());
    if (values.size() < n) return fail(kGeoRoutine, "cannot get node data");
    const char* bytes = static_cast<const char*>(values.get());
    for (int64_t k = 0; k < n; ++k) {
        const double v = UTILtype_to_double(type, bytes + k * es);
        // Both sides went through the same conversion to double, so a stored null value matches
        // exactly.
        if (null_flag && v == null_value) {
            (*choice)[static_cast<size_t>(k)] = -1;
            continue;
        }
        // The index value, or its place in the range cut into as many parts as there are
        // glyphs; truncated toward zero, values beyond either end take the end's glyph.
        double c = v;
        // With a range of 0 to 10 and 4 glyphs, v = 6 gives 2.4 and so glyph 2, while v = 10 gives
        // 4, which the test below lowers to glyph 3. A range of no width takes glyph 0 instead of
        // dividing by zero.
        if (normalize) c = hi == lo ? 0.0 : std::trunc((v - lo) / (hi - lo) * nglyphs);
        int g = 0;
        // The upper limit is tested while c is still a double, so a value too large for an int
        // never reaches the cast.
        if (c >= nglyphs - 1)
            g = nglyphs - 1;
        else if (c >= 1)
            g = static_cast<int>(c);  // NaN and everything below 1 take glyph 0
        (*choice)[static_cast<size_t>(k)] = g;
    }
    return 1;
}

int geo_multi(const GeoInput& in, OMobj_id in_id, int nglyphs, const OMobj_id* glyphs, double scale,
              const float* color, int normalize, OMobj_id out) {
    // This route writes three coordinates per node whatever the input and the glyphs have; the
    // array sizes below count on it.
    if (FLDset_nspace(out, 3) != 1) return fail(kGeoRoutine, "Error setting nspace");
    std::vector<int> choice(static_cast<size_t>(in.nnodes), 0);
    if (geo_choose(in_id, nglyphs, normalize, &choice) != 1) return 0;
    std::vector<GeoGlyph> g(static_cast<size_t>(nglyphs));
    for (int j = 0; j < nglyphs; ++j) {
        if (geo_read_glyph(glyphs[j], scale, &g[static_cast<size_t>(j)]) != 1) return 0;
        const GeoLayout &a = g[0].layout, &b = g[static_cast<size_t>(j)].layout;
        // All copies share one output component, so each glyph must match the first in count, id,
        // type and vector length. It follows that either all of them carry values or none does.
        if (b.ncomp != a.ncomp || b.id != a.id || b.type != a.type || b.veclen != a.veclen)
            return fail(kGeoRoutine, "different glyphs have incompatible data");
    }
    if (geo_give_layout(out, g[0].layout) != 1) return 0;

    // Every copy's size is known once the glyphs are chosen: the output is made at its size.
    std::vector<int64_t> copies(static_cast<size_t>(nglyphs), 0);
    // Nodes marked -1 are left out of the count and get no copy.
    for (int c : choice)
        if (c >= 0) ++copies[static_cast<size_t>(c)];
    int64_t total = 0;
    for (int j = 0; j < nglyphs; ++j) {
        const int64_t m = g[static_cast<size_t>(j)].nnodes;
        // Keeps the running total at or below INT64_MAX / 3, so that 3 * total further down cannot
        // overflow. The test on m avoids dividing by zero.
        if (m > 0 && copies[static_cast<size_t>(j)] > (INT64_MAX / 3 - total) / m)
            return fail(kGeoRoutine, "too many glyph nodes, glyphs are not created");
        total += copies[static_cast<size_t>(j)] * m;
    }
    const GeoLayout& l = g[0].layout;
    ArrBlock<float> xyz;
    ArrBlock<void> values;
    ArrBlock<int64_t> pick;
    // If no node takes a glyph with nodes, the arrays stay null and geo_place has nothing to write
    // through them.
    if (total > 0 &&
        (!xyz.alloc(3 * total) || !values.alloc(l.type, total * l.veclen) || !pick.alloc(total)))
        return fail(kGeoRoutine, "cannot allocate the output arrays, glyphs are not created");
    const GeoOut to{3, xyz.get(), static_cast<char*>(values.get()), pick.get(), color};
    GeoProgress progress(static_cast<float>(100.0 / static_cast<double>(in.nnodes)));
    std::vector<int64_t> base(static_cast<size_t>(nglyphs), 0);
    int64_t placed = 0;
    // Copies are grouped by glyph, not by input node. With choices {1, 0, 1} and glyphs of 2 and 3
    // nodes, total is 8: input node 1 fills output nodes 0 and 1, node 0 fills 2 to 4 and node 2
    // fills 5 to 7, so base is {0, 2}.
    for (int j = 0; j < nglyphs; ++j) {
        const GeoGlyph& gj = g[static_cast<size_t>(j)];
        base[static_cast<size_t>(j)] = placed;
        progress.restart();
        // The test on copies spares a pass over all the nodes for a glyph nobody chose.
        for (int64_t k = 0; k < in.nnodes && copies[static_cast<size_t>(j)] > 0; ++k) {
            if (choice[static_cast<size_t>(k)] != j) continue;
            if (progress.stop(k)) return -1;
            float p[3];
            in.anchor(k, p);
            geo_place(gj, p, k, placed, to);
            placed += gj.nnodes;
        }
    }
    // The node count goes in first, then the finished arrays; until here the output has received
    // only its space and data layout.
    if (FLDset_nnodes(out, total) != 1) return fail(kGeoRoutine, "Error setting nnodes");
    if (total > 0) {
        const int64_t nv = total * l.veclen;
        // release gives up the block's ownership, and OM_SET_ARRAY_FREE passes it to the field, so
        // the array is not freed twice.
        if (FLDset_coord(out, xyz.release(), 3 * total, OM_SET_ARRAY_FREE) != 1)
            return fail(kGeoRoutine, "Error setting coordinate array");
        if (FLDset_node_data(out, 0, values.release(), l.type, nv, OM_SET_ARRAY_FREE) != 1 ||
            FLDset_node_data(out, 1, pick.release(), DTYPE_LONG, total, OM_SET_ARRAY_FREE) != 1)
            return fail(kGeoRoutine, "cannot get node data");
    }
    // Cell sets follow in glyph order, each group starting at the base recorded during placement.
    // A glyph without copies adds no sets.
    for (int j = 0; j < nglyphs; ++j) {
        const int64_t c = copies[static_cast<size_t>(j)];
        if (c > 0 && geo_copy_sets(glyphs[j], out, c, base[static_cast<size_t>(j)],
                                   g[static_cast<size_t>(j)].nnodes) != 1)
            return 0;
    }
    return 1;
}

// → 1 done, 0 after a report, -1 stopped by the user.
int geo_build(OMobj_id in_id, int nglyphs, const OMobj_id* glyphs, double scale, const float* color,
              int normalize, OMobj_id out) {
    GeoInput in;
    if (FLDget_nnodes(in_id, &in.nnodes) != 1 || in.nnodes < 0)
        return fail(kGeoRoutine, "cannot get nnodes");
    // Counts as success: FUNCgeo_glyph has already emptied the output, and it stays that way.
    if (in.nnodes == 0 || nglyphs <= 0) return 1;  // nothing to place, or nothing to place there
    if (FLDget_nspace(in_id, &in.nspace) != 1 || in.nspace < 1 || in.nspace > 3)
        return fail(kGeoRoutine, "cannot get nspace");
    {
        float* p = nullptr;
        int64_t size = 0;
        if (FLDget_coord(in_id, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kGeoRoutine, "cannot get coordinates");
        in.xyz = ArrBlock<const float>(p, size);
        if (size < in.nnodes * in.nspace) return fail(kGeoRoutine, "cannot get coordinates");
    }
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in_id, &ncomp) != 1) ncomp = 0;
    bool index = false;
    if (ncomp > 0) {
        int veclen = 0;
        if (FLDget_node_data_veclen(in_id, 0, &veclen) != 1)
            return fail(kGeoRoutine, "Error getting veclen");
        // Only a one-element first component can act as the index. A vector brings a warning and
        // the run goes on without an index.
        index = veclen == 1;
        if (!index) ERRerror(kGeoRoutine, 0, ERR_WARNING, "index data is not a scalar, ignored");
    }
    const int r = FLDget_xform(in_id, &in.m[0][0]);
    if (r < 0) return fail(kGeoRoutine, "cannot get xform for field");
    in.moved = r > 0 && !MATmat_is_identity(in.m, 4);
    // Component 0 holds the glyph data or the colour, component 1 the index of the input node.
    if (FLDset_node_data_ncomp(out, 2) != 1) return fail(kGeoRoutine, "Error setting nnode_data");
    if (FLDset_node_data_veclen(out, 1, 1) != 1) return fail(kGeoRoutine, "Error setting veclen");
    if (FLDset_node_data_id(out, 1, FLD_ID_PICK) != 1)
        return fail(kGeoRoutine, "Error setting data id");
    // Without an index every node takes the first glyph and the others are ignored. With a single
    // glyph the index is not read at all, so nodes with a null index value get a copy too.
    if (!index || nglyphs == 1) return geo_single(in, glyphs[0], scale, color, out);
    return geo_multi(in, in_id, nglyphs, glyphs, scale, color, normalize, out);
}

}  // namespace

int FUNCgeo_glyph(OMobj_id in, int nglyphs, const OMobj_id* glyphs, double scale,
                  const float* color, int normalize, OMobj_id out) {
    // Done first, so that a run with nothing to place ends with an empty output and not with the
    // previous copies.
    if (kt_modules::empty_glyph_output(out, kGeoRoutine) != 1) return 0;
    const int r = geo_build(in, nglyphs, glyphs, scale, color, normalize, out);
    if (r == 1) return 1;
    // A failure or a stop leaves no part of the copies behind; a stop is the user's, not told.
    kt_modules::empty_glyph_output(out, kGeoRoutine);
    return 0;
}

int DVgeo_glyph_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("out");
    const std::optional<double> scale = p.get<double>("scale");
    const std::optional<int> normalize = p.get<int>("normalize");
    // Tested before either optional is dereferenced below.
    if (!scale || !normalize) {
        kt_modules::empty_glyph_output(out, kGeoRoutine);
        return fail(kGeoRoutine, !scale ? "cannot get scale" : "cannot get normalize");
    }
    const ArrBlock<const float> color = p.get_array<float>("color");
    // At most three colour values are checked, since only the first three are ever copied.
    if (!p.check(kGeoRoutine, "scale", *scale) ||
        !p.check_all(kGeoRoutine, "color", color.get(), std::min<int64_t>(color.size(), 3))) {
        kt_modules::empty_glyph_output(out, kGeoRoutine);
        return 0;
    }
    const OMobj_id list = p.find("glyph");
    int n = 0;
    if (OMget_array_size(list, &n) != 1) return 1;
    // The size is clamped at 0 because a negative n would turn into a huge unsigned count.
    std::vector<OMobj_id> glyphs(static_cast<size_t>(n > 0 ? n : 0), OMnull_obj);
    for (int i = 0; i < n; ++i) {
        if (OMget_array_val(list, i, &glyphs[static_cast<size_t>(i)], OM_GET_ARRAY_WR) != 1) {
            kt_modules::empty_glyph_output(out, kGeoRoutine);
            return fail(kGeoRoutine, "Error getting glyphs");
        }
    }
    // A colour array of fewer than three values is passed as null, since geo_place copies three
    // floats without a length check. The blocks and the glyph list stay alive here for the whole
    // call.
    return FUNCgeo_glyph(p.find("in"), n, glyphs.data(), *scale,
                         color.size() >= 3 ? color.get() : nullptr, *normalize, out);
}
