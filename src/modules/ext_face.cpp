// The external faces module: the outer surface of each volume cell set, as new surface cell
// sets over the input's nodes, each face carrying the cell data of the cell it bounds. Sets of
// lower dimension are surfaces already and are passed on by reference, so the list of
// "out_cells" keeps the input's order with every volume set replaced by its faces.
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/kernels/array_ops.h"
#include "src/kernels/face_ext.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"

namespace {

constexpr char kExtFaceRoutine[] = "ext_face";
constexpr int kExtFaceGroups = 256;
constexpr int kExtFaceText = 1024;

using kt_modules::fail;

// The surface cell kind of a face of nnodes nodes, or null.
const fld::CellKind* ext_face_kind(int nnodes) {
    for (const fld::CellKind& k : fld::kCellKinds)
        if (k.ndim == 2 && k.poly == fld::CellPoly::none && k.nnodes == nnodes) return &k;
    return nullptr;
}

// What the face finder returns for one cell set: per group of faces of one node count, the
// faces, their connect list and the cell each came from.
struct FaceGroups {
    int ngroups = 0;
    int64_t nfaces[kExtFaceGroups] = {};
    int face_nnodes[kExtFaceGroups] = {};
    int64_t connect_size[kExtFaceGroups] = {};
    int64_t* cells_out[kExtFaceGroups] = {};
    int64_t* connect_out[kExtFaceGroups] = {};
    ArrBlock<int64_t> cells[kExtFaceGroups];
    ArrBlock<int64_t> connect[kExtFaceGroups];
    // Holds what the finder stored.
    void take() {
        for (int g = 0; g < kExtFaceGroups; ++g) {
            if (cells_out[g]) cells[g] = ArrBlock<int64_t>(std::exchange(cells_out[g], nullptr));
            if (connect_out[g])
                connect[g] = ArrBlock<int64_t>(std::exchange(connect_out[g], nullptr));
        }
    }
};

// Cell-data component l of the input set onto the faces of a group: each face the value of its
// cell, with the component's description, null value and the input set's range.
int copy_face_data(OMobj_id in_set, int64_t ncells, OMobj_id set, int l, int64_t nfaces,
                   const int64_t* source) {
    int veclen = 0;
    if (FLDget_cell_data_veclen(in_set, l, &veclen) != 1)
        return fail(kExtFaceRoutine, "Error getting cell veclen");
    char label[kExtFaceText] = {}, units[kExtFaceText] = {};
    // A label or units that exist but cannot be read stop the set here, with a message, rather
    // than leave a half-built output behind a reported success.
    const int rl = FLDget_cell_data_label(in_set, l, label, kExtFaceText);
    const int ru = FLDget_cell_data_units(in_set, l, units, kExtFaceText);
    if (rl < 0 || ru < 0) return fail(kExtFaceRoutine, "Error getting cell data label");
    if (rl == 0) label[0] = '\0';
    if (ru == 0) units[0] = '\0';
    if (FLDset_cell_data_comp(set, l, veclen, label, units) != 1)
        return fail(kExtFaceRoutine, "Error setting mode data component");
    ArrBlock<void> in_values, out_values;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_cell_data_v(in_set, l, &type, in_values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        !in_values)
        return fail(kExtFaceRoutine, "Error setting cell data");
    int out_type = type;
    int64_t out_size = 0;
    if (FLDget_cell_data_v(set, l, &out_type, out_values.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
        !out_values)
        return fail(kExtFaceRoutine, "Error setting cell data");
    if (size < ncells * veclen ||
        UTILcopy_array_list(ncells, veclen, type, in_values.get(), nfaces, source,
                            out_values.get()) != 1)
        return fail(kExtFaceRoutine, "Error setting cell data");
    out_values.reset();
    int null_flag = 0;
    char null_value[8] = {};
    if (FLDget_cell_null_data(in_set, l, &null_flag, null_value) != 1)
        return fail(kExtFaceRoutine, "cannot get null data");
    if (null_flag) {
        if (FLDset_cell_null_data(set, l, null_value, type) != 1)
            return fail(kExtFaceRoutine, "Error setting null value");
    } else if (FLDset_cell_null_flag(set, l, 0) != 1) {
        return fail(kExtFaceRoutine, "Error setting null flag");
    }
    char min[8] = {}, max[8] = {};
    if (FLDget_cell_data_minmax(in_set, l, min, max) != 1)
        return fail(kExtFaceRoutine, "Error getting node minmax");
    if (FLDset_cell_data_minmax(set, l, min, max, type) != 1)
        return fail(kExtFaceRoutine, "Error setting cell minmax");
    return 1;
}

// The face sets of one volume cell set, each added to "out_sets" and referenced from the list.
int extract_set(int64_t nnodes, OMobj_id in_set, int j, int nsets, OMobj_id out_sets,
                OMobj_id refs, int* nadded) {
    int64_t ncells = 0;
    if (FLDget_ncells(in_set, &ncells) != 1) return fail(kExtFaceRoutine, "cannot get ncells");
    int cell_nnodes = 0;
    if (FLDget_cell_set_nnodes(in_set, &cell_nnodes) != 1)
        return fail(kExtFaceRoutine, "cannot get cell nnodes");
    ArrBlock<int64_t> connect;
    int64_t size = 0;
    if (FLDget_node_connect(in_set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (ncells > 0 && (!connect || size < ncells * cell_nnodes)))
        return fail(kExtFaceRoutine, "cannot get cell connectivity");
    int nfaces = 0;
    const int *face_nnodes = nullptr, *face_corners = nullptr;
    const int64_t* face_nodes = nullptr;
    if (FLDget_cell_faces(in_set, &nfaces, &face_nnodes, &face_corners, &face_nodes) != 1)
        return fail(kExtFaceRoutine, "cannot get cell nfaces");
    int ncd = 0;
    if (FLDget_cell_data_ncomp(in_set, &ncd) != 1) ncd = 0;

    FaceGroups groups;
    int r = 0;
    {
        kt_modules::StatusRange range(100 * j / nsets, (100 * j + 100) / nsets);
        r = UTILface_ext(nnodes, ncells, cell_nnodes, connect.get(), nfaces, face_nnodes,
                         face_corners, face_nodes, kExtFaceGroups, &groups.ngroups, groups.nfaces,
                         groups.face_nnodes, groups.cells_out, groups.connect_out,
                         groups.connect_size);
    }
    groups.take();
    connect.reset();
    if (r != 1) return fail(kExtFaceRoutine, "faces are not extracted");

    for (int g = 0; g < groups.ngroups; ++g) {
        if (groups.nfaces[g] == 0 || groups.connect_size[g] == 0 || !groups.connect[g]) continue;
        const fld::CellKind* kind = ext_face_kind(groups.face_nnodes[g]);
        if (!kind) return fail(kExtFaceRoutine, "Error setting cell type");
        if (FLDadd_cell_set(out_sets, kind->name) != 1)
            return fail(kExtFaceRoutine, "Error setting cell type");
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out_sets, *nadded, &set) != 1)
            return fail(kExtFaceRoutine, "Error getting cell set");
        if (ncd > 0) {
            if (FLDset_cell_set(set, "Cell_Data") != 1)
                return fail(kExtFaceRoutine, "Error setting cell type");
            if (FLDget_cell_set(out_sets, *nadded, &set) != 1)
                return fail(kExtFaceRoutine, "Error getting cell set");
        }
        ++*nadded;
        if (FLDset_ncells(set, groups.nfaces[g]) != 1)
            return fail(kExtFaceRoutine, "Error setting ncells");
        if (FLDset_node_connect(set, groups.connect[g].release(), groups.connect_size[g],
                                OM_SET_ARRAY_FREE) != 1)
            return fail(kExtFaceRoutine, "Error setting cell connect list");
        if (ncd > 0) {
            if (FLDset_cell_data_ncomp(set, ncd) != 1)
                return fail(kExtFaceRoutine, "Error setting cell data ncomp");
            for (int l = 0; l < ncd; ++l)
                if (copy_face_data(in_set, ncells, set, l, groups.nfaces[g],
                                   groups.cells[g].get()) != 1)
                    return 0;
        }
        if (OMadd_obj_ref(refs, set, 0) != 1)
            return fail(kExtFaceRoutine, "cannot reference cell set");
        groups.cells[g].reset();
    }
    return 1;
}

int ext_face(OMobj_id in, OMobj_id out_sets, OMobj_id refs) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return fail(kExtFaceRoutine, "cannot get nnodes");
    if (nnodes <= 0)
        return fail(kExtFaceRoutine, "the input field has no nodes, faces are not extracted");
    int nsets = 0;
    if (FLDget_ncell_sets(in, &nsets) != 1) return fail(kExtFaceRoutine, "cannot get nsets");
    int nadded = 0;
    for (int j = 0; j < nsets; ++j) {
        OMobj_id in_set = OMnull_obj;
        if (FLDget_cell_set(in, j, &in_set) != 1)
            return fail(kExtFaceRoutine, "cannot get cell set");
        int ndim = 0;
        if (FLDget_cell_ndim(in_set, &ndim) != 1) return fail(kExtFaceRoutine, "cannot get ndim");
        if (ndim < 3) {
            if (OMadd_obj_ref(refs, in_set, 0) != 1)
                return fail(kExtFaceRoutine, "cannot reference cell set");
            continue;
        }
        if (extract_set(nnodes, in_set, j, nsets, out_sets, refs, &nadded) != 1) return 0;
    }
    return 1;
}

}  // namespace

int FUNCext_face(OMobj_id in, OMobj_id out_sets, OMobj_id out_cells) {
    if (FLDset_ncell_sets(out_sets, 0) != 1) return fail(kExtFaceRoutine, "Error setting ncell_sets");
    const OMobj_id refs = OMfind_subobj(out_cells, OMstr_to_name("cell_set"), 0);
    if (OMis_null_obj(refs)) return fail(kExtFaceRoutine, "cannot get cell sets");
    OMset_obj_ref(refs, OMnull_obj, 0);
    if (ext_face(in, out_sets, refs) == 1) return 1;
    // Neither output keeps a part of a run that failed.
    FLDset_ncell_sets(out_sets, 0);
    OMset_obj_ref(refs, OMnull_obj, 0);
    return 0;
}

int DVext_face_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    return FUNCext_face(p.find("in"), p.find("out_sets"), p.find("out_cells")) != 0 ? 1 : 0;
}
