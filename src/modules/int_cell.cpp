// The cell-data interpolation module: one cell-data component of a field taken at every node of a
// probe field from the cell that holds the node, for the probe's mesh to be drawn with.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/params.h"
#include "src/kernels/probe_data.h"
#include "src/modules/interp_probe.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kCellRoutine[] = "interp_cell_data";
constexpr int kCellText = 1024;

using kt_modules::fail;

// Warns about a set that is passed over; the caller goes on with the next one. format must take
// two ints, first the set and then the component.
void cell_skip(const char* format, int set, int comp) {
    ERRerror(kCellRoutine, 2, ERR_WARNING, format, set, comp);
}

// What the first usable cell set fixes for every other one and for the output.
struct CellRef {
    // The fields below mean something only once this is set.
    bool found = false;
    int veclen = 0;
    int type = OM_TYPE_UNSET;
    int null_flag = 0;
    UTILvalue_slot null_value{};
    // The null value as a double, so that null values of other sets can be compared whatever their
    // type. It is 0 when the reference set has no null value.
    double null_double = 0;
};

// Names the single output component after the first usable set. A negative result from the label
// or units call is an error, while any other result but 1 only means there is none: the label then
// falls back to a fixed text and the units to an empty one.
int cell_define_output(OMobj_id set, int comp, const CellRef& ref, OMobj_id out_nd) {
    char label[kCellText] = {}, units[kCellText] = {};
    int r = FLDget_cell_data_label(set, comp, label, kCellText);
    if (r < 0) return fail(kCellRoutine, "cannot get cell data label");
    if (r != 1 || !label[0]) std::snprintf(label, sizeof label, "%s", "Interp Cell Data");
    r = FLDget_cell_data_units(set, comp, units, kCellText);
    if (r < 0) return fail(kCellRoutine, "cannot get cell data units");
    if (r != 1) units[0] = '\0';
    if (FLDset_node_data_comp(out_nd, 0, ref.veclen, label, units) != 1)
        return fail(kCellRoutine, "Error setting node data component");
    return 1;
}

// Works in three stages: prepare the lookup table and the output size, gather the cell sets that
// fit together, then sample the probe nodes chunk by chunk. On 0 the output may hold an unfinished
// component, which FUNCinterp_cell_data removes.
int cell_build(OMobj_id in, OMobj_id probe, int comp, OMobj_id out_nd) {
    int nspace = 0, nsets = 0;
    if (FLDget_nspace(in, &nspace) != 1) return fail(kCellRoutine, "cannot get nspace");
    if (FLDget_ncell_sets(in, &nsets) != 1) return fail(kCellRoutine, "cannot get nsets");
    kt_modules::MeshInfo mi;
    if (FLDget_mesh_info(in, mi.out()) != 1) return fail(kCellRoutine, "cannot create field info");
    // Declared after mi, from which it is built, so it is destroyed before it.
    kt_modules::InterpTable table;
    if (FLDinterp_init(in, mi.get(), table.out()) != 1)
        return fail(kCellRoutine, "no block table created");
    int64_t probe_nnodes = 0;
    int probe_nspace = 0;
    if (FLDget_nnodes(probe, &probe_nnodes) != 1 || probe_nnodes < 0)
        return fail(kCellRoutine, "cannot get nnodes for probe");
    if (FLDget_nspace(probe, &probe_nspace) != 1 || probe_nspace < 1 || probe_nspace > 3)
        return fail(kCellRoutine, "cannot get nspace for probe");
    // Used only when moved is set; otherwise the kernel gets a null pointer in its place.
    float seed[16];
    bool moved = false;
    if (kt_modules::probe_seed_xform(in, probe, kCellRoutine, seed, &moved) != 1) return 0;

    if (FLDset_nnodes(out_nd, probe_nnodes) != 1) return fail(kCellRoutine, "cannot set nnodes");
    if (FLDset_node_data_ncomp(out_nd, 1) != 1) return fail(kCellRoutine, "Error setting nnode_data");

    // One entry per set the location can name: the set's own index, or -1 for a set passed over.
    const int nmap = std::max(nsets, static_cast<int>(mi.get()->ncell_sets));
    std::vector<int32_t> map(static_cast<size_t>(nmap), -1);
    // held keeps the arrays alive until sampling is over, while data gives the kernel the bare
    // pointers. Both use the same set index as map.
    std::vector<ArrBlock<const void>> held(static_cast<size_t>(nmap));
    std::vector<const void*> data(static_cast<size_t>(nmap), nullptr);
    CellRef ref;
    ArrBlock<void> out;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(in, s, &set) != 1) return fail(kCellRoutine, "cannot get cell set");
        int ncomp = 0;
        if (FLDget_cell_data_ncomp(set, &ncomp) != 1) return fail(kCellRoutine, "Error getting ncomp");
        // A set without the component is no error as long as another set has it. It is passed over
        // before it can become the reference.
        if (comp < 0 || comp >= ncomp) {
            cell_skip("cell set %d has no data component %d, skipping", s, comp);
            continue;
        }
        void* p = nullptr;
        int64_t size = 0;
        int type = OM_TYPE_UNSET;
        if (FLDget_cell_data_v(set, comp, &type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)
            return fail(kCellRoutine, "Error setting cell data");
        // The block takes the pointer before the checks below, each of which can return early.
        ArrBlock<const void> values(p, size);
        int null_flag = 0;
        UTILvalue_slot null_value{};
        if (FLDget_cell_null_data(set, comp, &null_flag, reinterpret_cast<char*>(null_value.bytes)) != 1)
            return fail(kCellRoutine, "cannot get null data");
        int veclen = 0;
        int64_t ncells = 0;
        if (FLDget_cell_data_veclen(set, comp, &veclen) != 1 || veclen < 1)
            return fail(kCellRoutine, "Error getting cell veclen");
        // The kernel gets no array lengths, so a list too short for the set's cells is refused
        // here.
        if (FLDget_ncells(set, &ncells) != 1 || size < ncells * veclen)
            return fail(kCellRoutine, "Error setting cell data");
        // The first set that has the component becomes the reference and defines the output; later
        // ones must match it. The order of sets therefore decides which are kept: if set 0 is
        // float and set 1 is double, set 1 is passed over, and with the order swapped the float
        // set would be.
        if (!ref.found) {
            ref.found = true;
            ref.veclen = veclen;
            ref.type = type;
            ref.null_flag = null_flag;
            ref.null_value = null_value;
            ref.null_double = null_flag ? UTILtype_to_double(type, null_value.bytes) : 0;
            if (cell_define_output(set, comp, ref, out_nd) != 1) return 0;
            int t = type;
            int64_t out_size = 0;
            // With no probe nodes no array is asked for. out then stays empty, which is fine
            // because the sampling loop does not run.
            if (probe_nnodes > 0 &&
                (FLDget_node_data_v(out_nd, 0, &t, out.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
                 !out || t != type || out_size < probe_nnodes * veclen))
                return fail(kCellRoutine, "Error getting node data for writing");
        } else if (null_flag &&
                   (!ref.null_flag || UTILtype_to_double(type, null_value.bytes) != ref.null_double)) {
            // Its nulls could not be told apart from the values of the sets before it.
            cell_skip("cell set %d has different null data for component %d, skipping", s, comp);
            // A set without nulls may join a reference that has them, and a set with nulls joins
            // only if the reference has the same null value.
            continue;
        } else if (veclen != ref.veclen) {
            // Vector length and type are given to the kernel once for all sets, so one that
            // differs would be read with the wrong stride or type.
            cell_skip("cell set %d has different veclen for component %d, skipping", s, comp);
            continue;
        } else if (type != ref.type) {
            cell_skip("cell set %d has different data type for component %d, skipping", s, comp);
            continue;
        }
        // Only a set that passed all tests gets here; the others keep -1 in map.
        map[static_cast<size_t>(s)] = s;
        // The pointer is taken before the block is moved, since the move may leave values empty.
        data[static_cast<size_t>(s)] = values.get();
        held[static_cast<size_t>(s)] = std::move(values);
    }
    if (!ref.found) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "no cell set has data component %d, interpolation is not performed", comp);
        return fail(kCellRoutine, text);
    }
    // The range is asked for over the whole field, not only over the sets kept in map.
    alignas(8) char min[8] = {}, max[8] = {};
    if (FLDget_cell_data_minmax_total(in, comp, min, max) != 1)
        return fail(kCellRoutine, "Error getting cell minmax");
    // The kernel gets these copies by address, while min and max keep the original bytes for the
    // output's range at the end.
    UTILvalue_slot lo{}, hi{};
    std::copy(min, min + 8, lo.bytes);
    std::copy(max, max + 8, hi.bytes);

    // Passed by address to each chunk's call, so whatever one call leaves in them is seen by the
    // next and by the null data set after the loop.
    int32_t null_flag = ref.null_flag;
    UTILvalue_slot null_value = ref.null_value;
    // One chunk of probe coordinates, used again for each chunk, so memory for them does not grow
    // with the probe.
    std::vector<float> xyz(static_cast<size_t>(kt_modules::kProbeChunk) * probe_nspace);
    char* at = static_cast<char*>(out.get());
    // Bytes per output node: 3 values of a 4-byte type make 12. at is a char pointer, so it moves
    // on by n * step after each chunk.
    const int64_t step = static_cast<int64_t>(ref.veclen) * DTYPEtype_size_of(ref.type);
    for (int64_t t = 0; t < probe_nnodes; t += kt_modules::kProbeChunk) {
        // The last chunk may be shorter: chunks of 1000 over 2500 nodes would be 1000, 1000 and
        // 500.
        const int64_t n = std::min(kt_modules::kProbeChunk, probe_nnodes - t);
        if (kt_modules::probe_chunk(probe, probe_nspace, probe_nnodes, t, n, xyz.data(),
                                    kCellRoutine) != 1)
            return 0;
        int r = 0;
        {
            // Lives only for the kernel call and gives it this chunk's share of the progress. With
            // 2000 nodes, a chunk from 500 to 1000 covers 25 to 50 percent. The loop runs only
            // when probe_nnodes is above zero, so the division is defined.
            const kt_modules::StatusRange range(static_cast<int>(100 * t / probe_nnodes),
                                                static_cast<int>(100 * (t + n) / probe_nnodes));
            r = UTILinterpolate_cell_data(n, xyz.data(), probe_nspace, moved ? seed : nullptr,
                                          mi.get(), table.get(), map.data(), ref.type, ref.veclen,
                                          data.data(), &lo, &hi, &null_flag, &null_value, at);
        }
        if (r != 1) return fail(kCellRoutine, "interpolation is not performed");
        at += n * step;
    }
    // The write array is given up before the null data and range of the same component are set.
    out.reset();
    // Tests the local flag, not ref.null_flag, because the kernel calls had access to the local
    // one.
    if (null_flag) {
        if (FLDset_node_null_data(out_nd, 0, reinterpret_cast<const char*>(null_value.bytes),
                                  ref.type) != 1)
            return fail(kCellRoutine, "Error setting null value");
    } else if (FLDset_node_null_flag(out_nd, 0, 0) != 1) {
        return fail(kCellRoutine, "Error setting null flag");
    }
    if (FLDset_node_data_minmax(out_nd, 0, min, max, ref.type) != 1)
        return fail(kCellRoutine, "Error setting node minmax");
    return 1;
}

}  // namespace

// A field without nodes gives an empty output and success, without a look at the probe or the
// component index.
int FUNCinterp_cell_data(OMobj_id in, OMobj_id probe, int comp, OMobj_id out_nd) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kCellRoutine, "cannot get nnodes");
    if (nnodes == 0) {
        // Nothing to sample: the output holds nothing either.
        if (FLDset_nnodes(out_nd, 0) != 1) return fail(kCellRoutine, "Error setting nnodes");
        if (FLDset_node_data_ncomp(out_nd, 0) != 1)
            return fail(kCellRoutine, "Error setting nnode_data");
        return 1;
    }
    if (cell_build(in, probe, comp, out_nd) == 1) return 1;
    // No component of another run stays, none half-sampled.
    FLDset_node_data_ncomp(out_nd, 0);
    return 0;
}

// Reads the component index and passes the work on. If the index is missing, the old output
// component is removed here, because FUNCinterp_cell_data is not reached.
int DVinterp_cell_data_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<int> comp = p.get<int>("component");
    if (!comp) {
        FLDset_node_data_ncomp(p.find("out_nd"), 0);
        return fail(kCellRoutine, "cannot get component");
    }
    return FUNCinterp_cell_data(p.find("in"), p.find("probe"), *comp, p.find("out_nd"));
}
