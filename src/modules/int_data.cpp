// The node-data interpolation module: chosen components of a field sampled at every node of a
// probe field, one value per probe node, for the probe's mesh to be drawn with.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/probe_data.h"
#include "src/modules/interp_probe.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

// Samples chosen node-data components of a field at the nodes of a probe and stores them as the
// output's node data. The update function first looks for a probe that shares the field's
// coordinates and for an empty request, and answers both without sampling. Otherwise
// FUNCinterp_data clears the output's components, has interp_build do the work and drops the
// components again if that fails. interp_build reads and checks the inputs, prepares the output
// arrays, then feeds the kernel one chunk of probe nodes after another.
constexpr char kInterpRoutine[] = "interp_data";
constexpr int kInterpText = 1024;

using kt_modules::fail;

// The probe's node count with no components, as an output that samples nothing.
int interp_nodes_only(OMobj_id out_nd, int64_t nnodes) {
    if (FLDset_nnodes(out_nd, nnodes) != 1) return fail(kInterpRoutine, "cannot set nnodes");
    if (FLDset_node_data_ncomp(out_nd, 0) != 1)
        return fail(kInterpRoutine, "Error setting nnode_data");
    return 1;
}

// One requested component. The two blocks hold the input and output arrays for the whole run,
// because the kernel gets bare pointers into them; the slots hold raw bytes to be read in the
// components' common type.
struct InterpComp {
    int veclen = 0;
    ArrBlock<const void> values;
    UTILvalue_slot min{}, max{};
    int32_t null_flag = 0;
    UTILvalue_slot null_value{};
    ArrBlock<void> out;
};

// The requested components are checked and read before any output array is made. A failure later
// on can leave components partly filled, so the caller must drop them when this returns 0.
int interp_build(OMobj_id in, OMobj_id probe, int ncomps, const int* comps, OMobj_id out_nd,
                 int64_t probe_nnodes) {
    int nspace = 0, ncomp = 0, probe_nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kInterpRoutine, "cannot get nspace");
    if (FLDget_node_data_ncomp(in, &ncomp) != 1) ncomp = 0;  // a mesh without node data
    if (FLDget_nspace(probe, &probe_nspace) != 1 || probe_nspace < 1 || probe_nspace > 3)
        return fail(kInterpRoutine, "cannot get nspace for probe");

    std::vector<InterpComp> c(static_cast<size_t>(ncomps));
    int type = OM_TYPE_UNSET;
    for (int i = 0; i < ncomps; ++i) {
        // Valid indices run from 0 to ncomp - 1. Without node data ncomp is 0, so any index asked
        // for is refused here.
        if (comps[i] < 0 || comps[i] >= ncomp) {
            interp_nodes_only(out_nd, probe_nnodes);
            return fail(kInterpRoutine,
                        "requested component does not exist, interpolation is not performed");
        }
        InterpComp& ci = c[static_cast<size_t>(i)];
        if (FLDget_node_data_veclen(in, comps[i], &ci.veclen) != 1)
            return fail(kInterpRoutine, "Error getting veclen");
        void* p = nullptr;
        int64_t size = 0;
        int t = OM_TYPE_UNSET;
        if (FLDget_node_data_v(in, comps[i], &t, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kInterpRoutine, "cannot get node data");
        ci.values = ArrBlock<const void>(p, size);
        // The kernel call takes a single type for all components. The first one sets it, and each
        // later one has to match.
        if (i > 0 && t != type) return fail(kInterpRoutine, "components must be of the same type");
        type = t;
        int flag = 0;
        if (FLDget_node_null_data(in, comps[i], &flag, reinterpret_cast<char*>(ci.null_value.bytes)) !=
            1)
            return fail(kInterpRoutine, "cannot get null data");
        ci.null_flag = flag;
    }

    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kInterpRoutine, "cannot create cell table");
    kt_modules::InterpTable table;
    if (FLDinterp_init(in, mi.get(), table.out()) != 1)
        return fail(kInterpRoutine, "no block table created");
    // Filled only when moved comes back true; otherwise the kernel gets a null pointer in its
    // place.
    float seed[16];
    bool moved = false;
    if (kt_modules::probe_seed_xform(in, probe, kInterpRoutine, seed, &moved) != 1) return 0;

    if (FLDset_nnodes(out_nd, probe_nnodes) != 1) return fail(kInterpRoutine, "cannot set nnodes");
    if (FLDset_node_data_ncomp(out_nd, ncomps) != 1)
        return fail(kInterpRoutine, "Error setting nnode_data");
    // Output component i comes from input component comps[i]: a request of {4, 1} puts input 4 at
    // output 0 and input 1 at output 1. Missing units or labels become empty strings and a missing
    // id is passed over, while the other steps end the run on failure.
    for (int i = 0; i < ncomps; ++i) {
        InterpComp& ci = c[static_cast<size_t>(i)];
        char label[kInterpText] = {}, units[kInterpText] = {};
        if (FLDget_node_data_units(in, comps[i], units, kInterpText) != 1) units[0] = '\0';
        if (FLDget_node_data_label(in, comps[i], label, kInterpText) != 1) label[0] = '\0';
        if (FLDset_node_data_comp(out_nd, i, ci.veclen, label, units) != 1)
            return fail(kInterpRoutine, "Error setting node component");
        int id = 0;
        if (FLDget_node_data_id(in, comps[i], &id) == 1) FLDset_node_data_id(out_nd, i, id);
        // The range is taken over from the input component, not computed from the sampled values.
        if (FLDcopy_node_minmax(in, out_nd, comps[i], i) != 1 ||
            FLDcopy_node_minmax_vec(in, out_nd, comps[i], i) != 1)
            return fail(kInterpRoutine, "Error copying node minmax");
        if (FLDget_node_data_minmax(in, comps[i], reinterpret_cast<char*>(ci.min.bytes),
                                    reinterpret_cast<char*>(ci.max.bytes)) != 1)
            return fail(kInterpRoutine, "Error getting node minmax");
        int t = type;
        int64_t size = 0;
        // The size is counted in elements, so 100 probe nodes with a veclen of 3 need at least
        // 300. With no probe nodes no array is fetched, and the chunk loop below does not run
        // either.
        if (probe_nnodes > 0 &&
            (FLDget_node_data_v(out_nd, i, &t, ci.out.out(), &size, OM_GET_ARRAY_WR) != 1 ||
             !ci.out || t != type || size < probe_nnodes * ci.veclen))
            return fail(kInterpRoutine, "cannot get node data");
    }

    int stop = 0;
    OMstatus_check(0, kInterpRoutine, &stop);
    // One buffer serves every chunk; in three dimensions it holds 1024 * 3 = 3072 floats.
    std::vector<float> xyz(static_cast<size_t>(kt_modules::kProbeChunk) * probe_nspace);
    std::vector<int32_t> veclen(c.size()), flags(c.size());
    std::vector<const void*> data(c.size());
    std::vector<UTILvalue_slot> mins(c.size()), maxs(c.size()), nulls(c.size());
    std::vector<void*> at(c.size());
    // The kernel wants parallel arrays with one entry per component. The pointers are borrowed
    // from c, which has to keep its blocks until the last chunk is done; at[i] is the place where
    // the next chunk's values go.
    for (size_t i = 0; i < c.size(); ++i) {
        veclen[i] = c[i].veclen;
        data[i] = c[i].values.get();
        mins[i] = c[i].min;
        maxs[i] = c[i].max;
        flags[i] = c[i].null_flag;
        nulls[i] = c[i].null_value;
        at[i] = c[i].out.get();
    }
    const int es = DTYPEtype_size_of(type);
    for (int64_t t = 0; t < probe_nnodes; t += kt_modules::kProbeChunk) {
        // The last chunk may be shorter: 2500 nodes are read as 1024, 1024 and 452.
        const int64_t n = std::min(kt_modules::kProbeChunk, probe_nnodes - t);
        if (kt_modules::probe_chunk(probe, probe_nspace, probe_nnodes, t, n, xyz.data(),
                                    kInterpRoutine) != 1)
            return 0;
        int r = 0;
        {
            // Gives each chunk its share of the progress scale: with 2500 nodes the chunks cover 0
            // to 40, 40 to 81 and 81 to 100. The division cannot be by zero, since the loop is
            // entered only with nodes left. The inner block ends the range before the result is
            // looked at.
            const kt_modules::StatusRange range(static_cast<int>(100 * t / probe_nnodes),
                                                static_cast<int>(100 * (t + n) / probe_nnodes));
            r = UTILinterpolate_data(n, xyz.data(), probe_nspace, moved ? seed : nullptr, mi.get(),
                                     table.get(), ncomps, type, veclen.data(), data.data(),
                                     mins.data(), maxs.data(), flags.data(), nulls.data(),
                                     at.data());
        }
        if (r != 1) return fail(kInterpRoutine, "interpolation is not performed");
        // The pointers are untyped, so the step is in bytes: 1024 nodes of 3 four-byte values move
        // it by 12288. Without it each chunk would overwrite the one before.
        for (size_t i = 0; i < c.size(); ++i)
            at[i] = static_cast<char*>(at[i]) + n * veclen[i] * es;
    }
    for (size_t i = 0; i < c.size(); ++i) {
        // Lets go of the output array now that the last chunk is written; at[i] must not be used
        // from here on.
        c[i].out.reset();
        const int j = static_cast<int>(i);
        // The output gets the same null value the kernel worked with. The other branch clears the
        // flag explicitly, so that one set by an earlier run does not stay.
        if (flags[i]) {
            if (FLDset_node_null_data(out_nd, j, reinterpret_cast<const char*>(nulls[i].bytes),
                                      type) != 1)
                return fail(kInterpRoutine, "cannot set null data");
        } else if (FLDset_node_null_flag(out_nd, j, 0) != 1) {
            return fail(kInterpRoutine, "Error setting null flag");
        }
    }
    return 1;
}

}  // namespace

// Components are cleared before anything can fail, so even an early return leaves no values of a
// previous run. Returns 1 on success and 0 after a failure.
int FUNCinterp_data(OMobj_id in, OMobj_id probe, int ncomps, const int* comps, OMobj_id out_nd) {
    if (FLDset_node_data_ncomp(out_nd, 0) != 1)
        return fail(kInterpRoutine, "Error setting nnode_data");
    int64_t probe_nnodes = 0;
    if (FLDget_nnodes(probe, &probe_nnodes) != 1 || probe_nnodes < 0)
        return fail(kInterpRoutine, "cannot get nnodes for probe");
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kInterpRoutine, "cannot get nnodes");
    // A field without nodes has nothing to sample: the output holds nothing either.
    if (nnodes == 0) return interp_nodes_only(out_nd, 0);
    if (interp_build(in, probe, ncomps, comps, out_nd, probe_nnodes) == 1) return 1;
    // The probe's nodes without components: no value of another run, none half-sampled.
    FLDset_node_data_ncomp(out_nd, 0);
    return 0;
}

int DVinterp_data_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const OMobj_id out_nd = p.find("out_nd");
    const OMobj_id probe = p.find("probe");
    float m[16];
    const int r = FLDget_xform(probe, m);
    if (r < 0) return fail(kInterpRoutine, "cannot get xform for probe");
    // With r at 0 there is no transform and m was not filled, so the order of the two tests
    // matters.
    if (r == 0 || MATmat_is_identity(m, 4)) {
        // A probe on the field's own nodes: the field's node data is the answer as it stands.
        const OMobj_id in_xyz = OMfind_subobj(in, OMstr_to_name("coordinates"), 0);
        const OMobj_id probe_xyz = OMfind_subobj(probe, OMstr_to_name("coordinates"), 0);
        OMobj_id a = OMnull_obj, b = OMnull_obj;
        // Compares which object the two coordinate references lead to, not the numbers. A probe
        // with equal coordinates in an array of its own is sampled the normal way.
        if (!OMis_null_obj(in_xyz) && !OMis_null_obj(probe_xyz) &&
            OMget_obj_val(in_xyz, &a) == 1 && OMget_obj_val(probe_xyz, &b) == 1 &&
            kt_modules::same_object(a, b)) {
            if (FLDcopy_subelem_ref(out_nd, p.object("in")) != 1)
                return fail(kInterpRoutine, "cannot in into out ");
            return 1;
        }
    }
    const ArrBlock<const int> comps = p.get_array<int>("comps");
    if (!comps) {
        // Nothing asked for: the probe's nodes and no component, none left from an earlier run.
        int64_t probe_nnodes = 0;
        if (FLDget_nnodes(probe, &probe_nnodes) != 1 || probe_nnodes < 0)
            return fail(kInterpRoutine, "cannot get nnodes for probe");
        return interp_nodes_only(out_nd, probe_nnodes);
    }
    return FUNCinterp_data(in, probe, static_cast<int>(comps.size()), comps.get(), out_nd) == 1 ? 1
                                                                                              : 0;
}
