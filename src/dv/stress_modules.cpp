// Principal stresses of a tensor field and the glyphs that show them. Both modules read all
// they need and build their whole output first, so a failure leaves "fld_out" as it was.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/dv/field_tools.h"
#include "src/kernels/stress_tensor.h"

namespace {

// Reports of these modules: no routine name, the text as the user reads it.
constexpr int kStressFlags = 96;

// The text passes through "%s", so a percent sign in it is printed as it stands. Returns 0 for use
// in the caller's return statement.
int stress_fail(const char* text) {
    ERRverror("", kStressFlags, "%s", text);
    return 0;
}

// nspace floats per node into three per node, missing ones 0. False when the field's
// coordinates hold fewer than nnodes * nspace values.
bool coords_xyz(OMobj_id fld, int64_t nnodes, int nspace, ArrBlock<float>* xyz) {
    ArrBlock<float> c;
    int64_t size = 0;
    // A missing array is accepted only for a field with no nodes.
    if (FLDget_coord(fld, c.out(), &size, OM_GET_ARRAY_RD) != 1 || (!c && nnodes > 0)) return false;
    // The range of nspace is checked before it serves as a stride; above 3 the copy would run into
    // the next node's slot and past the end at the last one.
    if (nspace < 1 || nspace > 3 || size < nnodes * nspace) return false;
    if (!xyz->alloc(3 * nnodes)) return false;
    float* dst = xyz->get();
    // In a plane field node 4 is read from c[8] and c[9] and written to dst[12] and dst[13];
    // dst[14] is left as allocated.
    for (int64_t i = 0; i < nnodes; ++i)
        for (int a = 0; a < nspace; ++a) dst[3 * i + a] = c[i * nspace + a];
    return true;
}

}  // namespace

// Takes one component of 6 floats per node and hands it to principal_stresses, which fills 3
// values and 9 direction floats per node. These become components 0 and 1 of "fld_out", the layout
// stress_glyph_func expects of its input.
int princStrVec_comp_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    // Any value but 0 selects "fld_in", and so does a missing parameter.
    const int use_first = p.get("fld_switch", 1);
    const OMobj_id in = p.object(use_first ? "fld_in" : "fld2_in");
    if (OMis_null_obj(in))
        return stress_fail("in princStrVec_comp_func error: Can't get in_fld_id\n");
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0)
        return stress_fail("in princStrVec_comp_func error: Can't get in_fld_nnodes\n");
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1)
        return stress_fail("in princStrVec_comp_func error: Can't get in_fld_nnspace\n");
    // Both inputs honour their space: a plane field's nodes lie at z = 0.
    ArrBlock<float> xyz;
    if (!coords_xyz(in, nnodes, nspace, &xyz))
        return stress_fail("in princStrVec_comp_func error: Can't get in_fld_coord, in_fld_size\n");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1 || ncomp != 1) {
        ERRverror("", kStressFlags, "in_fld_ncomp=%d. input ncomp must be 1 (veclen 6)\n", ncomp);
        return 0;
    }
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1 || veclen != 6) return 0;
    ArrBlock<float> tensors;
    int64_t size = 0;
    // The size is checked against 6 per node because the kernel gets only a pointer and the node
    // count.
    if (FLDget_node_data_n(in, 0, tensors.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        size < 6 * nnodes || (!tensors && nnodes > 0)) {
        ERRverror("", kStressFlags,
                  "in princStrVec_comp_func error: the tensors hold %lld values, not 6 for each of "
                  "%lld nodes\n",
                  static_cast<long long>(size), static_cast<long long>(nnodes));
        return 0;
    }
    ArrBlock<float> values, directions;
    if (!values.alloc(3 * nnodes) || !directions.alloc(9 * nnodes))
        return stress_fail("in princStrVec_comp_func error: out of memory\n");
    principal_stresses(nnodes, tensors.get(), values.get(), directions.get());
    float lo = 0, hi = 0;
    // Starting from the first value keeps 0 out of the range unless it occurs: stresses from -5 to
    // -2 give -5 and -2, not -5 and 0. An empty field gives 0 and 0.
    if (nnodes > 0) lo = hi = values[0];
    for (int64_t i = 0; i < 3 * nnodes; ++i) {
        if (values[i] < lo) lo = values[i];
        if (values[i] > hi) hi = values[i];
    }
    float xform[16];
    // The transform is optional: without one the output's transform is not touched and the update
    // goes on.
    const bool has_xform = FLDget_xform(in, xform) == 1;

    const OMobj_id out = p.find("fld_out");
    if (OMis_null_obj(out))
        return stress_fail("in princStrVec_comp_func error: Can't get out_fld_id\n");
    // From here on failures only clear ok, so that OMpop_ctx is always reached before the return.
    OMpush_ctx(module, 0, 0, 0);
    int ok = FLDset_nnodes(out, nnodes) == 1 && FLDset_nspace(out, 3) == 1;
    // The size is taken before the call, since the order in which size() and release() would be
    // evaluated among its arguments is not fixed.
    const int64_t ncoord = xyz.size();
    ok = ok && FLDset_coord(out, xyz.release(), ncoord, OM_SET_ARRAY_FREE) == 1;
    if (ok && has_xform) FLDset_xform(out, xform);
    ok = ok && FLDset_node_data_ncomp(out, 2) == 1 && FLDset_node_data_veclen(out, 0, 3) == 1 &&
         FLDset_node_data_veclen(out, 1, 9) == 1;
    const int64_t nv = values.size(), nd = directions.size();
    ok = ok && FLDset_node_data(out, 0, values.release(), DTYPE_FLOAT, nv, OM_SET_ARRAY_FREE) == 1;
    ok = ok &&
         FLDset_node_data(out, 1, directions.release(), DTYPE_FLOAT, nd, OM_SET_ARRAY_FREE) == 1;
    // The range spans all three stresses of every node, not one of them. stress_glyph_func reads a
    // parameter of the same name, "minPstress".
    p.set("minPstress", static_cast<double>(lo));
    p.set("MaxPstress", static_cast<double>(hi));
    OMpop_ctx(module);
    if (!ok) return stress_fail("in princStrVec_comp_func error: Can't set fld_out\n");
    return 1;
}

namespace {

// text may be null; then only the line on stdout appears.
int glyph_fail(const char* text) {
    if (text) ERRverror("", kStressFlags, "%s", text);
    std::fputs("Glyph ERR!!!!!!!!\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

// Turns each node's 3 stresses and 9 direction floats into one glyph of fixed size, leaving out
// nodes whose stresses are null. The nodes are counted first, because the output arrays are
// allocated once for exactly that many glyphs and the builders write straight into them.
int stress_glyph_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const float scale = static_cast<float>(p.get("scale", 0.0));
    const int glyph_type = p.get("glyph_type", 0);
    const int length_offset = p.get("length_offset", 0);
    const int glyph_normalize = p.get("glyph_normalize", 0);
    const float min_pstress = static_cast<float>(p.get("minPstress", 0.0));

    const OMobj_id in = p.object("fld_in");
    if (OMis_null_obj(in)) {
        ERRverror("", kStressFlags, "stress_glyph_func : Can't get in_fld_id\n");
        return 0;
    }
    int64_t nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(in, &nnodes) != 1 || nnodes < 0 || FLDget_nspace(in, &nspace) != 1 ||
        nspace < 1 || nspace > 3)
        return 0;
    ArrBlock<float> coords;
    int64_t csize = 0;
    if (FLDget_coord(in, coords.out(), &csize, OM_GET_ARRAY_RD) != 1 || csize < nnodes * nspace ||
        (!coords && nnodes > 0))
        return 0;

    float centre_matrix[16];
    // The identity stands in when the field has no transform.
    MATmat4_identity(reinterpret_cast<float(*)[4]>(centre_matrix));
    FLDget_xform(in, centre_matrix);
    float out_matrix[16];
    // The two matrices start equal but serve different ends: centre_matrix goes to the glyph
    // builders, out_matrix onto the output field. Only the second can be replaced through
    // "mat_fld_in".
    std::memcpy(out_matrix, centre_matrix, sizeof out_matrix);
    // The port counts only while it refers to a field.
    OMobj_id first_hop = OMnull_obj;
    const OMobj_id mat = p.object("mat_fld_in");
    if (OMget_obj_ref(p.find("mat_fld_in"), &first_hop, 0) == 1 && !OMis_null_obj(first_hop) &&
        !OMis_null_obj(mat)) {
        float m[16];
        // Read into m first, so out_matrix changes only when the read succeeded.
        if (FLDget_xform(mat, m) == 1) std::memcpy(out_matrix, m, sizeof m);
    }

    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return glyph_fail("stress_glyph_func : Can't get in_fld_ncomp\n");
    if (ncomp != 2)
        return glyph_fail("stress_glyph_func : input ncomp must be 2 (veclen 3 and 9)\n");

    std::vector<unsigned char> skip(static_cast<size_t>(nnodes), 0);
    int64_t nglyphs = nnodes;
    ArrBlock<float> values, directions;
    // Components are told apart by vector length, not position, so 9 before 3 works too. Two of
    // the same length leave the other array empty, which is refused after the loop if there are
    // nodes.
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 0;
        if (FLDget_node_data_veclen(in, c, &veclen) != 1 || (veclen != 3 && veclen != 9)) continue;
        int flag = 0;
        char null_bytes[8] = {};
        if (FLDget_node_null_data(in, c, &flag, null_bytes) != 1) {
            ERRverror("", kStressFlags, "stress_glyph_func : cannot get null data\n");
            return 0;
        }
        ArrBlock<float> data;
        int64_t size = 0;
        if (FLDget_node_data_n(in, c, data.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            size < veclen * nnodes || (!data && nnodes > 0))
            return glyph_fail("stress_glyph_func : input veclen must be 3 and 9\n");
        if (veclen == 9) {
            directions = std::move(data);
            continue;
        }
        if (flag) {
            int type = DTYPE_FLOAT;
            FLDget_node_data_type(in, c, &type);
            // The data were read as floats, so the null value is converted from its own type
            // before comparing.
            const float nv = UTILtype_to_float(type, null_bytes);
            // A node is dropped only when all three stresses are null. With 10 nodes and 2 of them
            // null, nglyphs ends at 8 while skip still has 10 entries.
            for (int64_t i = 0; i < nnodes; ++i)
                if (data[3 * i] == nv && data[3 * i + 1] == nv && data[3 * i + 2] == nv) {
                    skip[static_cast<size_t>(i)] = 1;
                    --nglyphs;
                }
        }
        values = std::move(data);
    }
    // Empty arrays are fine for a field without nodes; the output then has no glyphs.
    if (!values || !directions) {
        if (nnodes > 0 || ncomp != 2)
            return glyph_fail("stress_glyph_func : input veclen must be 3 and 9\n");
    }

    // Type 0 draws diamonds, any other value arrows. The choice fixes the node and cell counts
    // here and must match the builder and the cell type used further down.
    const bool diamond = glyph_type == 0;
    const int per_nodes = diamond ? kDiamondNodes : kArrowNodes;
    const int per_connect =
        diamond ? kDiamondCells * kDiamondCellNodes : kArrowCells * kArrowCellNodes;
    ArrBlock<float> out_coords, out_data;
    ArrBlock<int64_t> connect;
    if (!out_coords.alloc(3 * per_nodes * nglyphs) || !out_data.alloc(per_nodes * nglyphs) ||
        !connect.alloc(per_connect * nglyphs))
        return glyph_fail("malloc error :P\n");

    // run borrows raw pointers from the blocks, so none of these may be released or resized until
    // the loop is done.
    StressGlyphRun run;
    run.nspace = nspace;
    run.nnodes = nnodes;
    run.coords = coords.get();
    run.values = values.get();
    run.directions = directions.get();
    run.min_pstress = min_pstress;
    run.nglyphs = nglyphs;
    run.skip = skip.data();
    run.out_coords = out_coords.get();
    run.out_connect = connect.get();
    run.out_data = out_data.get();
    // The index is not passed on, so the builder has to keep its place in run. It is called once
    // for every node, skipped ones included.
    for (int64_t i = 0; i < nnodes; ++i) {
        if (diamond)
            stress_glyph_diamond(&run, scale, length_offset, glyph_normalize, centre_matrix);
        else
            stress_glyph_arrows(&run, scale, length_offset, glyph_normalize, centre_matrix);
    }

    const OMobj_id out = p.find("fld_out");
    if (OMis_null_obj(out)) return glyph_fail("stress_glyph_func : Can't get out_fld_id\n");
    int ok = FLDset_nnodes(out, per_nodes * nglyphs) == 1 && FLDset_nspace(out, 3) == 1;
    const int64_t nc = out_coords.size();
    ok = ok && FLDset_coord(out, out_coords.release(), nc, OM_SET_ARRAY_FREE) == 1;
    // Dropping the old cell sets first makes the new one number 0 and keeps sets of an earlier
    // run, perhaps of the other glyph type, from piling up.
    ok =
        ok && FLDset_ncell_sets(out, 0) == 1 && FLDadd_cell_set(out, diamond ? "Pyr" : "Line") == 1;
    OMobj_id set = OMnull_obj;
    ok = ok && FLDget_cell_set(out, 0, &set) == 1 &&
         FLDset_ncells(set, (diamond ? kDiamondCells : kArrowCells) * nglyphs) == 1;
    const int64_t ncn = connect.size();
    ok = ok && FLDset_node_connect(set, connect.release(), ncn, OM_SET_ARRAY_FREE) == 1;
    // The result is not checked, so a transform that cannot be set does not fail the update.
    if (ok) FLDset_xform(out, out_matrix);
    ok = ok && FLDset_node_data_ncomp(out, 1) == 1 && FLDset_node_data_veclen(out, 0, 1) == 1;
    const int64_t nd = out_data.size();
    ok =
        ok && FLDset_node_data(out, 0, out_data.release(), DTYPE_FLOAT, nd, OM_SET_ARRAY_FREE) == 1;
    if (!ok) return glyph_fail("stress_glyph_func : Can't set fld_out\n");
    return 1;
}
