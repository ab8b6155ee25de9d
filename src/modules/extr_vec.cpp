// The vector extraction module: a new vector node-data component assembled from chosen elements
// of several input components, such as the x of one vector and the y of another.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

// Builds one vector component out of single elements picked from the input's node-data components.
// Entry j of the component list and entry j of the sub-component list together name the source of
// output element j: lists {0, 2} and {1, 0} pair element 1 of component 0 with element 0 of
// component 2. DVextr_vector_update checks that both lists have the requested length, and
// FUNCextr_vector then validates the entries, gathers the sources and runs the kernel over them.
// Sources may differ in vector length but must share one data type.
constexpr char kExtrVecRoutine[] = "extr_vec";

using kt_modules::fail;

// Leaves the output without components and reports text (or the failure to empty it).
int extr_vec_refuse(OMobj_id out, const char* text) {
    if (FLDset_node_data_ncomp(out, 0) != 1)
        return fail(kExtrVecRoutine, "Error setting nnode_data");
    return fail(kExtrVecRoutine, text);
}

// One listed element's source: its component's values, vector length and null data.
struct ExtrVecSource {
    // Keeps the array held until FUNCextr_vector returns; the kernel reads it through a plain
    // pointer taken from here.
    ArrBlock<void> values;
    int veclen = 0;
    int null_flag = 0;
    char null_value[8] = {};
};

}  // namespace

int FUNCextr_vector(OMobj_id in, const int* comps, const int* subs, int n, OMobj_id out) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kExtrVecRoutine, "cannot get nnodes");
    if (FLDset_nnodes(out, nnodes) != 1) return fail(kExtrVecRoutine, "Error setting nnodes");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return fail(kExtrVecRoutine, "Error getting ncomp");
    int type = -1;
    // This pass only looks at the input, so a bad index or a type mismatch in a late entry is
    // found before the output component is created.
    for (int j = 0; j < n; ++j) {
        if (comps[j] < 0 || comps[j] >= ncomp)
            return extr_vec_refuse(out,
                                   "requested component does not exist, vector is not created");
        int t = -1;
        if (FLDget_node_data_type(in, comps[j], &t) != 1)
            return fail(kExtrVecRoutine, "Error getting data type");
        // The first entry sets the type that the others are compared with; it is also the type of
        // the output.
        if (j == 0) type = t;
        if (t != type)
            return extr_vec_refuse(out, "data type must be the same for all input components");
    }
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail(kExtrVecRoutine, "Error setting nnode_data");
    if (FLDset_node_data_comp(out, 0, n, "combine_vector", "") != 1)
        return extr_vec_refuse(out, "Error setting node component");

    // Three parallel lists, with entry j describing output element j. A component listed twice is
    // fetched twice, each time into its own block.
    std::vector<ExtrVecSource> sources(static_cast<size_t>(n));
    std::vector<const void*> arrays(static_cast<size_t>(n));
    std::vector<int32_t> veclens(static_cast<size_t>(n));
    int null_from = -1;
    for (int j = 0; j < n; ++j) {
        ExtrVecSource& s = sources[static_cast<size_t>(j)];
        int t = type;
        int64_t size = 0;
        if (FLDget_node_data_v(in, comps[j], &t, s.values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            !s.values)
            return extr_vec_refuse(out, "cannot get node data");
        if (FLDget_node_data_veclen(in, comps[j], &s.veclen) != 1)
            return extr_vec_refuse(out, "Error getting veclen");
        if (FLDget_node_null_data(in, comps[j], &s.null_flag, s.null_value) != 1)
            return extr_vec_refuse(out, "cannot get null data");
        // An element past its component's vector would be read from the next node's values.
        if (subs[j] < 0 || subs[j] >= s.veclen)
            return extr_vec_refuse(out,
                                   "requested sub-component does not exist, vector is not created");
        // The output component takes one null value, and the last listed source that has one
        // supplies it: with null data at entries 0 and 2, null_from ends as 2. It stays -1 when no
        // source has any.
        if (s.null_flag) null_from = j;
        arrays[static_cast<size_t>(j)] = s.values.get();
        veclens[static_cast<size_t>(j)] = s.veclen;
    }

    ArrBlock<void> out_values;
    int out_type = type;
    int64_t out_size = 0;
    if (FLDget_node_data_v(out, 0, &out_type, out_values.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
        !out_values)
        return extr_vec_refuse(out, "Error setting node data");
    UTILextract_vector(nnodes, veclens.data(), arrays.data(), type, n, subs, out_values.get());
    out_values.reset();
    if (null_from >= 0) {
        if (FLDset_node_null_data(out, 0, sources[static_cast<size_t>(null_from)].null_value,
                                  type) != 1)
            return fail(kExtrVecRoutine, "Error setting null value");
    } else if (FLDset_node_null_flag(out, 0, 0) != 1) {
        return fail(kExtrVecRoutine, "Error setting null flag");
    }
    return 1;
}

int DVextr_vector_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.find("in");
    const OMobj_id out = OMfind_subobj(obj, OMstr_to_name("out"), 0);
    const std::optional<int> veclen = p.get<int>("veclen");
    // Leaves before the mesh or the output is touched.
    if (!veclen) return 0;
    if (kt_modules::carry_mesh(obj, "in") != 1) return 0;
    const ArrBlock<const int> comps = p.get_array<int>("components");
    const ArrBlock<const int> subs = p.get_array<int>("sub_components");
    const char* refused = nullptr;
    // FUNCextr_vector indexes both lists up to veclen and is not told their lengths, so each must
    // hold exactly that many entries.
    if (!comps || comps.size() != *veclen)
        refused = "cannot get component array, vector is not created";
    else if (!subs || subs.size() != *veclen)
        refused = "cannot get sub-component array, vector is not created";
    if (refused) {
        // This refusal also drops the node count to 0, which extr_vec_refuse leaves alone.
        if (FLDset_nnodes(out, 0) != 1) return fail(kExtrVecRoutine, "Error setting nnodes");
        if (FLDset_node_data_ncomp(out, 0) != 1)
            return fail(kExtrVecRoutine, "Error setting nnode_data");
        return fail(kExtrVecRoutine, refused);
    }
    // The lists stay owned by the blocks here, which outlive the call.
    return FUNCextr_vector(in, comps.get(), subs.get(), *veclen, out);
}
