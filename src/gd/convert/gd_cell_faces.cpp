// Cell sets of 3D cells shown through their external faces: the faces extracted into the graphics
// object's "cell_set_2d" group, each remembering its 3D cell, and the hits on them named again
// by the 3D cells they came from.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_polyh.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr char kExtract[] = "GDextract_2d_cells";
constexpr char kPick3d[] = "GDpick_3d_cells";
constexpr int kCellText = 1024;
constexpr int kMaxFaceGroups = 256;

int extract_fail(const char* text) {
    ERRerror(kExtract, 0, ERR_ERROR, text);
    return -1;
}

int pick3d_fail(const char* text) {
    ERRerror(kPick3d, 0, ERR_ERROR, text);
    return -1;
}

// The cell type of a face by its node count.
const char* face_type_name(int nnodes) {
    switch (nnodes) {
    case 1:
        return "Point";
    case 2:
        return "Line";
    case 3:
        return "Tri";
    case 4:
        return "Quad";
    case 6:
        return "Tri2";
    case 8:
        return "Quad2";
    default:
        return nullptr;
    }
}

}  // namespace

// The face counts are a member of GDface_census, a type with a name outside this file: the types
// they are made of have one too (a member of a type from an anonymous namespace is an error when
// this file is compiled in a batch, where it counts as an included file).
namespace gd_faces_detail {

// A face by its corners, in ascending order, unused places -1: faces of two cells with the same
// corners are the same face whatever their starting corner and direction.
using FaceKey = std::array<int64_t, 4>;
struct FaceKeyHash {
    size_t operator()(const FaceKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (int64_t v : k) h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

}  // namespace gd_faces_detail

namespace {

using gd_faces_detail::FaceKey;
using gd_faces_detail::FaceKeyHash;

// External faces of one kind: faces of the same node count, in cell order.
struct FaceGroup {
    int nnodes = 0;
    std::vector<int64_t> connect;
    std::vector<int64_t> cells;
};

// The description of one face of the cell type: its nodes start at `first` of the local list.
struct FaceDesc {
    int nnodes;
    int ncorners;
    int64_t first;
    int group;
};

// The faces of a cell type, with the groups of their node counts in the order in which the face
// list first names each count → false when the description does not fit cells of npc nodes.
bool describe_faces(int npc, int nfaces, const int* face_nnodes, const int* face_corners,
                    const int64_t* face_nodes, std::vector<FaceDesc>* desc,
                    std::vector<FaceGroup>* groups) {
    int64_t at = 0;
    for (int f = 0; f < nfaces; ++f) {
        const int nn = face_nnodes[f], nc = face_corners[f];
        if (nn < 1 || nc < 1 || nc > 4 || nc > nn) return false;
        for (int k = 0; k < nn; ++k)
            if (face_nodes[at + k] < 0 || face_nodes[at + k] >= npc) return false;
        int g = 0;
        while (g < static_cast<int>(groups->size()) && (*groups)[static_cast<size_t>(g)].nnodes != nn)
            ++g;
        if (g == static_cast<int>(groups->size())) {
            if (g >= kMaxFaceGroups) return false;
            groups->push_back(FaceGroup{nn, {}, {}});
        }
        desc->push_back({nn, nc, at, g});
        at += nn;
    }
    return true;
}

FaceKey face_key(const int64_t* cell, const int64_t* face_nodes, const FaceDesc& d) {
    FaceKey k = {-1, -1, -1, -1};
    // At most four corners: sorted in place as they come.
    for (int i = 0; i < d.ncorners; ++i) {
        const int64_t v = cell[face_nodes[d.first + i]];
        int j = i;
        for (; j > 0 && k[static_cast<size_t>(j - 1)] > v; --j)
            k[static_cast<size_t>(j)] = k[static_cast<size_t>(j - 1)];
        k[static_cast<size_t>(j)] = v;
    }
    return k;
}

// How many cells have each face, up to 2 (a face met twice lies inside the solid).
using FaceCounts = std::unordered_map<FaceKey, int32_t, FaceKeyHash>;

// The progress of a walk over cells, from `from` to `to` percent → false when the user stops.
bool cells_progress(int64_t c, int64_t ncells, int from, int to) {
    if (c % 256 != 0) return true;
    int stop = 0;
    const int percent = from + static_cast<int>(((to - from) * c) / std::max<int64_t>(ncells, 1));
    return !OMstatus_check(percent, nullptr, &stop) && !stop;
}

// Counts the faces of the cells into *counts → false when stopped by the user.
bool count_faces(int64_t ncells, int npc, const int64_t* conn, const int64_t* face_nodes,
                 const std::vector<FaceDesc>& desc, FaceCounts* counts, int from, int to) {
    // Most faces are met twice inside a solid: about half as many keys as cell faces.
    counts->reserve(counts->size() + static_cast<size_t>(ncells) * desc.size() / 2 + 1);
    for (int64_t c = 0; c < ncells; ++c) {
        if (!cells_progress(c, ncells, from, to)) return false;
        const int64_t* cell = conn + c * npc;
        for (const FaceDesc& d : desc) {
            int32_t& n = (*counts)[face_key(cell, face_nodes, d)];
            if (n < 2) ++n;
        }
    }
    return true;
}

// The faces of the cells that no other cell has, grouped by node count, in cell order → false
// when stopped by the user.
bool collect_external_faces(int64_t ncells, int npc, const int64_t* conn, const int64_t* face_nodes,
                            const std::vector<FaceDesc>& desc, const FaceCounts& counts,
                            std::vector<FaceGroup>* groups) {
    for (int64_t c = 0; c < ncells; ++c) {
        if (!cells_progress(c, ncells, 50, 100)) return false;
        const int64_t* cell = conn + c * npc;
        for (const FaceDesc& d : desc) {
            const auto it = counts.find(face_key(cell, face_nodes, d));
            if (it == counts.end() || it->second != 1) continue;
            FaceGroup& g = (*groups)[static_cast<size_t>(d.group)];
            for (int i = 0; i < d.nnodes; ++i) g.connect.push_back(cell[face_nodes[d.first + i]]);
            g.cells.push_back(c);
        }
    }
    return true;
}

// The cells of one 3D cell set, read and checked, with the faces of its cell type. The face
// description is handed out with a reference each, given back when the record goes.
struct SolidCells {
    int64_t ncells = 0;
    int npc = 0;
    ArrBlock<int64_t> conn;
    int nfaces = 0;
    const int* face_nnodes = nullptr;
    const int* face_corners = nullptr;
    const int64_t* face_nodes = nullptr;
    ArrBlock<const int> hold_nn, hold_nc;
    ArrBlock<const int64_t> hold_nodes;
};

// Reads the cells of the set, every node index checked against the field's nnodes → null, or
// what failed, for the caller to report under the extraction's name.
const char* read_solid_cells(OMobj_id cell_set, int64_t nnodes, SolidCells* s) {
    if (FLDget_ncells(cell_set, &s->ncells) != 1 || s->ncells < 0) return "cannot get ncells";
    if (FLDget_cell_set_nnodes(cell_set, &s->npc) != 1 || s->npc < 1) return "cannot get nnodes";
    int64_t size = 0;
    if (s->ncells > 0 &&
        (FLDget_node_connect(cell_set, s->conn.out(), &size, OM_GET_ARRAY_RD) != 1 || !s->conn))
        return "cannot get cell connectivity";
    if (s->ncells > INT64_MAX / s->npc || size < s->ncells * s->npc ||
        (s->ncells > 0 && UTILcheck_list(s->conn.get(), s->ncells * s->npc, 0, nnodes - 1) != 1))
        return "cell connectivity values out of range";
    if (FLDget_cell_faces(cell_set, &s->nfaces, &s->face_nnodes, &s->face_corners,
                          &s->face_nodes) != 1)
        return "cannot get cell nfaces";
    s->hold_nn = ArrBlock<const int>(s->face_nnodes);
    s->hold_nc = ArrBlock<const int>(s->face_corners);
    s->hold_nodes = ArrBlock<const int64_t>(s->face_nodes);
    return nullptr;
}

// A platform array holding a copy of the list.
template <typename T>
ArrBlock<T> block_of(const std::vector<T>& v) {
    ArrBlock<T> b;
    if (b.alloc(static_cast<int64_t>(v.size())) && !v.empty())
        std::memcpy(b.get(), v.data(), v.size() * sizeof(T));
    return b;
}

// The text of a label or units read: empty when absent; false on a negative status.
template <typename Get>
bool cell_text(Get get, char* buf, int* status) {
    buf[0] = '\0';
    const int r = get(buf);
    if (r < 0) {
        *status = r;
        return false;
    }
    if (r != 1) buf[0] = '\0';
    return true;
}

}  // namespace

OMobj_id GDpolyh_declare(OMobj_id parent, const char* name, int type) {
    const OMobj_name n = OMstr_to_name(name);
    OMobj_id id = OMfind_subobj(parent, n, 0);
    if (!OMis_null_obj(id)) return id;
    if (OMcreate_obj(n, type, parent, OMnull_obj, OMlocal_proc_id, &id) != 1) return OMnull_obj;
    if (!OMis_null_obj(id)) OMset_obj_atts(id, OM_atts_nosave);
    return id;
}

int GDpolyh_set_long_list(OMobj_id parent, const char* name, ArrBlock<int64_t>& list) {
    const OMobj_id id = GDpolyh_declare(parent, name, OM_type_raw_long);
    const int64_t n = list.size();
    const int64_t dims[1] = {n};
    if (OMis_null_obj(id) || OMset_array_dims(id, 1, dims) != 1) {
        list.reset();
        return 0;
    }
    return OMset_array(id, DTYPE_LONG, list.release(), n, OM_SET_ARRAY_FREE) == 1 ? 1 : 0;
}

int GDpolyh_copy_cell_data(const GDcell_data_copy& how, OMobj_id src, OMobj_id dst, int ncomp,
                           const int64_t* cells, int64_t count) {
    auto fail = [&](const char* text) {
        ERRerror(how.routine, 0, ERR_ERROR, text);
        return how.failure;
    };
    int64_t src_cells = 0;
    if (FLDget_ncells(src, &src_cells) != 1 || src_cells < 0) return fail("cannot get ncells");
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 0;
        if (FLDget_cell_data_veclen(src, c, &veclen) != 1 || veclen < 1)
            return fail("Error getting cell veclen");
        char label[kCellText], units[kCellText];
        int status = 1;
        if (!cell_text([&](char* b) { return FLDget_cell_data_label(src, c, b, kCellText); },
                       label, &status) ||
            !cell_text([&](char* b) { return FLDget_cell_data_units(src, c, b, kCellText); },
                       units, &status))
            return status;
        if (FLDset_cell_data_comp(dst, c, veclen, label, units) != 1)
            return fail("Error setting cell data component");
        int id = 0;
        if (how.copy_ids && FLDget_cell_data_id(src, c, &id) == 1 &&
            FLDset_cell_data_id(dst, c, id) != 1)
            return fail("Error setting cell id");
        ArrBlock<void> in, out;
        int type = OM_TYPE_UNSET;
        int64_t in_size = 0, out_size = 0;
        if (FLDget_cell_data_v(src, c, &type, in.out(), &in_size, OM_GET_ARRAY_RD) != 1 || !in)
            return fail(how.no_source_values);
        const int esize = DTYPEtype_size_of(type);
        int out_type = type;
        if (esize == 0 || in_size < src_cells * veclen ||
            FLDget_cell_data_v(dst, c, &out_type, out.out(), &out_size, OM_GET_ARRAY_WR) != 1 ||
            out_type != type || out_size < count * veclen)
            return fail("Error setting cell data");
        const size_t stride = static_cast<size_t>(veclen) * static_cast<size_t>(esize);
        const auto* from = static_cast<const unsigned char*>(in.get());
        auto* to = static_cast<unsigned char*>(out.get());
        for (int64_t i = 0; i < count; ++i) {
            // A face with no cell behind it (a grid one node thick) takes zero.
            if (cells[i] < 0) {
                std::memset(to + i * stride, 0, stride);
                continue;
            }
            if (cells[i] >= src_cells) return fail("cell data does not cover the cells");
            std::memcpy(to + i * stride, from + cells[i] * stride, stride);
        }
        out.reset();
        in.reset();
        int flag = 0;
        char null_value[8] = {};
        if (FLDget_cell_null_data(src, c, &flag, null_value) != 1)
            return fail("cannot get null data");
        if (flag) {
            if (FLDset_cell_null_data(dst, c, null_value, type) != 1)
                return fail("Error setting null value");
        } else if (FLDset_cell_null_flag(dst, c, 0) != 1) {
            return fail("Error setting null flag");
        }
        char min[8] = {}, max[8] = {};
        if (FLDget_cell_data_minmax(src, c, min, max) != 1) {
            if (how.minmax_optional) continue;
            return fail("Error setting cell minmax");
        }
        if (FLDset_cell_data_minmax(dst, c, min, max, type) != 1)
            return fail("Error setting cell minmax");
    }
    return 1;
}

struct GDface_census {
    FaceCounts counts;
};

void GDface_census_deleter::operator()(GDface_census* census) const {
    delete census;
}

int GDface_census_make(OMobj_id field, GDface_census_ptr* out) {
    out->reset();
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1) return extract_fail("cannot get nnodes");
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1 || nsets < 0) return extract_fail("cannot get nsets");
    auto census = std::make_unique<GDface_census>();
    for (int j = 0; nnodes > 0 && j < nsets; ++j) {
        OMobj_id set = OMnull_obj;
        int ndim = 0;
        if (FLDget_cell_set(field, j, &set) != 1) return extract_fail("Error getting cell set");
        if (FLDget_cell_ndim(set, &ndim) != 1) return extract_fail("cannot get ndim");
        if (ndim < 3) continue;
        SolidCells cells;
        if (const char* why = read_solid_cells(set, nnodes, &cells)) return extract_fail(why);
        std::vector<FaceDesc> desc;
        std::vector<FaceGroup> groups;
        if (cells.nfaces <= 0 || cells.ncells <= 0) continue;
        if (!describe_faces(cells.npc, cells.nfaces, cells.face_nnodes, cells.face_corners,
                            cells.face_nodes, &desc, &groups) ||
            !count_faces(cells.ncells, cells.npc, cells.conn.get(), cells.face_nodes, desc,
                         &census->counts, 0, 50))
            return extract_fail("cannot extract faces");
    }
    *out = GDface_census_ptr(census.release());
    return 1;
}

int GDextract_2d_cells(OMobj_id field, OMobj_id group, OMobj_id cell_set, int cell_set_index,
                       int append, int* count) {
    return GDextract_2d_cells(field, group, cell_set, cell_set_index, append, count, nullptr);
}

int GDextract_2d_cells(OMobj_id field, OMobj_id group, OMobj_id cell_set, int cell_set_index,
                       int append, int* count, const GDface_census* census) {
    int dummy = 0;
    if (!count) count = &dummy;
    *count = 0;
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1) return extract_fail("cannot get nnodes");
    if (nnodes <= 0) return 0;
    int ndim = 0;
    if (FLDget_cell_ndim(cell_set, &ndim) != 1) return extract_fail("cannot get ndim");
    if (ndim < 3) return 0;
    if (!append && FLDset_ncell_sets(group, 0) != 1) return extract_fail("cannot set nsets");
    if (FLDget_ncell_sets(group, count) != 1) return extract_fail("cannot get nsets");

    SolidCells cells;
    if (const char* why = read_solid_cells(cell_set, nnodes, &cells)) return extract_fail(why);
    int ncomp = 0;
    if (FLDget_cell_data_ncomp(cell_set, &ncomp) != 1 || ncomp < 0) ncomp = 0;

    // A face is outside when no other cell of the field has it, in this cell set or another:
    // the faces where the cells of two sets meet (two materials, hexahedra against prisms)
    // lie inside the solid.
    GDface_census_ptr own;
    if (!census && cells.nfaces > 0 && cells.ncells > 0) {
        const int r = GDface_census_make(field, &own);
        if (r != 1) return r;
        census = own.get();
    }
    std::vector<FaceGroup> groups;
    std::vector<FaceDesc> desc;
    if (cells.nfaces > 0 && cells.ncells > 0 &&
        (!describe_faces(cells.npc, cells.nfaces, cells.face_nnodes, cells.face_corners,
                         cells.face_nodes, &desc, &groups) ||
         !collect_external_faces(cells.ncells, cells.npc, cells.conn.get(), cells.face_nodes, desc,
                                 census->counts, &groups)))
        return extract_fail("cannot extract faces");
    own.reset();
    cells.conn.reset();

    const GDcell_data_copy how = {kExtract, -1, true, true, "Error setting cell data"};
    for (FaceGroup& g : groups) {
        const int64_t nf = static_cast<int64_t>(g.cells.size());
        const char* type = face_type_name(g.nnodes);
        if (nf == 0 || g.connect.empty() || !type) continue;
        if (FLDadd_cell_set(group, type) != 1) return extract_fail("Error setting cell type");
        ++*count;
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(group, *count - 1, &set) != 1)
            return extract_fail("Error getting cell set");
        if (FLDset_ncells(set, nf) != 1) return extract_fail("Error setting ncells");
        ArrBlock<int64_t> face_conn = block_of(g.connect);
        ArrBlock<int64_t> cells = block_of(g.cells);
        if (!face_conn || !cells) return extract_fail("cannot extract faces");
        const int64_t nconn = face_conn.size();
        if (FLDset_node_connect(set, face_conn.release(), nconn, OM_SET_ARRAY_FREE) != 1)
            return extract_fail("Error setting cell connect list");
        if (GDpolyh_set_long_list(set, "cells_3d", cells) != 1)
            return extract_fail("Error setting cells_3d array");
        const OMobj_id index = GDpolyh_declare(set, "cell_set_3d", OM_type_int);
        if (OMis_null_obj(index) || OMset_int_val(index, cell_set_index) != 1)
            return extract_fail("Error setting cell_set_3d");
        if (ncomp > 0) {
            if (FLDset_cell_data_ncomp(set, ncomp) != 1)
                return extract_fail("Error setting cell data ncomp");
            const int r = GDpolyh_copy_cell_data(how, cell_set, set, ncomp, g.cells.data(), nf);
            if (r != 1) return r;
        }
    }
    return 1;
}

int GDpick_3d_cells(GDobject* object, OMobj_id face_set, GDgeom*, GDstate* state) {
    if (!object || !state) return -1;
    const kt::om::Params p(face_set);
    const ArrBlock<const int64_t> cells = p.get_array<int64_t>("cells_3d");
    if (!cells) return pick3d_fail("Error getting cells_3d array");
    const std::optional<int> index = p.get<int>("cell_set_3d");
    if (!index) return pick3d_fail("Error getting cell_set_3d");
    OMobj_id set3d = OMnull_obj;
    if (FLDget_cell_set(object->input, *index, &set3d) != 1)
        return pick3d_fail("Cannot get cell set id");
    int n = 0;
    if (FLDget_cell_set_nnodes(set3d, &n) != 1 || n < 1) return pick3d_fail("Cannot get cell nnodes");
    ArrBlock<int64_t> conn;
    int64_t size = 0;
    if (FLDget_node_connect(set3d, conn.out(), &size, OM_GET_ARRAY_RD) != 1 || !conn)
        return pick3d_fail("Cannot get cell connectivity");
    GDpick_info* info = state->pick.info;
    if (!info) return 1;
    const int64_t ncells3d = size / n;
    for (int i = 0; i < info->npicked; ++i) {
        GDpick_data* e = &info->picks[i];
        if (!(e->cell_set == face_set)) continue;
        // Faces left from another field, or a hit test's stray index, must not lead outside
        // either list.
        if (e->cell_index < 0 || e->cell_index >= cells.size() || cells[e->cell_index] < 0 ||
            cells[e->cell_index] >= ncells3d)
            return pick3d_fail("face does not name a cell of the 3d cell set");
        const int64_t c = cells[e->cell_index];
        e->cell_index = c;
        GDpick_info_set_ids(&state->pick, e, object->input, set3d);
        for (int k = 0; k < n; ++k)
            if (conn[c * n + k] == e->vert_index) {
                e->conn_index = c * n + k;
                break;
            }
    }
    return 1;
}
