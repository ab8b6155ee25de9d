// Picking the cell sets of unstructured fields: each set is rebuilt as the shapes its render
// method draws, handed to the view's hit test of that kind, and the hits the test appended are
// renamed from vertices and primitives of the temporary record to nodes, connectivity positions
// and cells of the field.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr char kPickRoutine[] = "GDpick_polyh";

void cp_report(const char* text) {
    ERRerror(kPickRoutine, 0, ERR_ERROR, text);
}

// What every pick method of a cell set works with.
struct CpCtx {
    GDobject* object;
    OMobj_id set;
    GDgeom* source;
    GDstate* state;
    GDpoint_mode points;  // the state's modes
    GDline_mode lines;
    GDsurf_mode surf;
    int rspace;     // the camera's dimension
    int nspace;     // of the temporary records: the larger of the source's and rspace
    int64_t nverts;  // of the source
};

// The context, or false when the method has nothing to pick: no usable source or state, or an
// object not pickable for this kind of cells.
bool cp_ctx(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state,
            std::initializer_list<int> pickable, CpCtx* c) {
    if (!object || !source || !state || !state->view || !state->pick.info) return false;
    if (std::find(pickable.begin(), pickable.end(), object->pickable) == pickable.end())
        return false;
    if (!source->verts.data || source->nverts <= 0 || source->nspace < 1 || source->nspace > 3)
        return false;
    *c = CpCtx{object, set, source, state, GDpoint_mode_of(state), GDline_mode_of(state),
               GDsurf_mode_of(state), state->camera_dim == 2 ? 2 : 3, 0, source->nverts};
    c->nspace = std::max(source->nspace, c->rspace);
    return true;
}

// A temporary record of the kind, or null when memory ran out for good.
GDgeom* cp_record(const CpCtx& c, int type) {
    auto* g = static_cast<GDgeom*>(kt::alloc_bytes(sizeof(GDgeom), "can't allocate ren_data"));
    if (!g) return nullptr;
    GDgeom_init(g, c.state);
    std::memcpy(g->name, c.object->name, sizeof g->name);
    g->name[sizeof g->name - 1] = '\0';
    g->type = type;
    g->nspace = c.nspace;
    g->rspace = c.rspace;
    return g;
}

// The record's vertices: the source's coordinates of the listed nodes (all nodes in order
// without a list), as heap floats the record owns.
bool cp_gather_verts(const CpCtx& c, GDgeom* g, int64_t count, const int64_t* list) {
    void* v = GDgather(GDgather_to{c.object, c.state, nullptr, 1},
                       GDgather_from{c.source->verts.data, count, list, c.source->nspace, c.nspace},
                       DTYPE_FLOAT);
    if (!v) return false;
    g->verts = GDgeom_array{v, nullptr, GD_OWNER_HEAP};
    g->nverts = count;
    return true;
}

// Runs the view's hit test of that name on the record and renames the hits it appended (and
// only those: earlier entries belong to other cell sets and are named already) → true when it
// appended any. A view without the test picks nothing here.
template <typename Rename>
bool cp_hit(const CpCtx& c, const char* test, GDgeom* g, Rename rename) {
    GDprim_op fn = nullptr;
    if (!test || !g || GDview_find_func(GDstate_view(c.state), test, &fn) != 1 || !fn) return false;
    GDpick_info* info = c.state->pick.info;
    const int before = info->npicked;
    fn(g, c.state);
    if (!info->hit) return false;
    info->hit = 0;
    if (info->npicked <= before) return false;
    float m[16];
    GDobject_get_comp_matrix(c.object, m, 0);
    GDpick_info_set_matricies(&c.state->pick, m);
    for (int i = std::max(before, 0); i < info->npicked; ++i) {
        rename(info->picks[i]);
        GDpick_info_set_ids(&c.state->pick, &info->picks[i], c.object->input, c.set);
    }
    return true;
}

// A cell set's list with the cells that touch null data taken out, and the number each kept
// cell has in the set: hits name the set's own cells.
struct CpCells {
    ArrBlock<int64_t> conn;
    int64_t ncells = 0;
    std::vector<int64_t> number;  // empty: every cell kept in place
    int64_t cell(int64_t k) const {
        return number.empty() || k < 0 || k >= static_cast<int64_t>(number.size())
                   ? k
                   : number[static_cast<size_t>(k)];
    }
    // The entries per cell of conn, for positions in the set's list.
    int per = 1;
    int64_t position(int64_t k) const { return cell(k / per) * per + k % per; }
};

// Null removal on a list of `per` entries per cell (poly: first and last node of each poly).
bool cp_remove_nulls(const CpCtx& c, CpCells* cells, int nodes, int poly) {
    int64_t* list = cells->conn.release();
    // The set's own list, held for numbering the cells that are left.
    ArrBlock<int64_t> whole(list, cells->ncells * cells->per);
    if (!list || ARRincr_refcnt_f(list) != 1) {
        whole.release();
        cells->conn = ArrBlock<int64_t>(list, cells->ncells * cells->per);
        return cells->ncells > 0;
    }
    const int64_t left = GDremove_null_cells(cells->ncells, &list, nodes, c.source, poly);
    cells->conn = ArrBlock<int64_t>(list, left * cells->per);
    if (left <= 0 || !list) {
        cells->ncells = 0;
        return false;
    }
    if (list != whole.get()) {
        // Removal keeps the order of the cells it leaves.
        const int per = cells->per;
        cells->number.assign(static_cast<size_t>(left), 0);
        int64_t k = 0;
        for (int64_t i = 0; i < cells->ncells && k < left; ++i)
            if (std::equal(whole.get() + i * per, whole.get() + (i + 1) * per, list + k * per))
                cells->number[static_cast<size_t>(k++)] = i;
    }
    cells->ncells = left;
    return true;
}

// Gives back the list and the compacted cell values the removal left in the source.
void cp_done(const CpCtx& c, CpCells* cells) {
    GDremove_null_cells_done(c.source, cells->conn.release());
}

// Reads the set's cells of fixed size: count, nodes per cell, connectivity, every node within
// the source. Reports under the method's name on failure.
bool cp_fixed_cells(const CpCtx& c, const char* method, CpCells* cells, int* npc,
                    bool check_size) {
    std::string m = std::string("[") + method + "]: ";
    if (FLDget_ncells(c.set, &cells->ncells) != 1 || cells->ncells < 0) {
        cp_report((m + "Cannot get number of cells").c_str());
        return false;
    }
    if (FLDget_cell_set_nnodes(c.set, npc) != 1 || *npc < 1) {
        cp_report((m + "Cannot get cell nnodes").c_str());
        return false;
    }
    cells->per = *npc;
    int64_t size = 0;
    if (FLDget_node_connect(c.set, cells->conn.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!cells->conn && cells->ncells > 0)) {
        cp_report((m + "Cannot get cell connectivity").c_str());
        return false;
    }
    const int64_t need = cells->ncells * *npc;
    if (size < need) {
        if (check_size) cp_report((m + "Connectivity array is not the correct size").c_str());
        else cp_report((m + "Cannot get cell connectivity").c_str());
        return false;
    }
    // A node beyond the source's would be read outside its coordinates.
    if (need > 0 && UTILcheck_list(cells->conn.get(), need, 0, c.nverts - 1) != 1) {
        cp_report((m + "cell connectivity values out of range").c_str());
        return false;
    }
    return cells->ncells > 0;
}

// Reads a poly set's (first, last) pairs: each run inside the source and not backwards.
bool cp_poly_pairs(const CpCtx& c, const char* method, CpCells* cells) {
    std::string m = std::string("[") + method + "]: ";
    int npolys = 0;
    if (FLDget_npolys(c.set, &npolys) != 1 || npolys < 0) {
        cp_report((m + "Cannot get number of cells").c_str());
        return false;
    }
    cells->ncells = npolys;
    cells->per = 2;
    if (npolys == 0) return false;  // nothing to hit, and no lists need be there
    int64_t size = 0;
    if (FLDget_poly_connect(c.set, cells->conn.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!cells->conn && npolys > 0) || size < 2 * static_cast<int64_t>(npolys)) {
        cp_report((m + "Cannot get cell connectivity").c_str());
        return false;
    }
    for (int64_t p = 0; p < npolys; ++p) {
        const int64_t first = cells->conn[2 * p], last = cells->conn[2 * p + 1];
        if (first < 0 || last >= c.nverts || last < first) {
            cp_report((m + "cell connectivity values out of range").c_str());
            return false;
        }
    }
    return npolys > 0;
}

// Releases a slot the pick filled itself and empties it.
void cp_drop(GDgeom_array& slot) {
    GDgeom_array_give_back(slot);
    slot = GDgeom_array{nullptr, nullptr, GD_OWNER_NONE};
}

// Picks the runs of a polyline or strip set, one reused record per run.
int cp_pick_runs(const CpCtx& c, const char* method, int type) {
    CpCells cells;
    if (!cp_poly_pairs(c, method, &cells)) return 0;
    if (!cp_remove_nulls(c, &cells, 2, 1)) {
        cp_done(c, &cells);
        return 0;
    }
    GDgeom* g = cp_record(c, type);
    if (!g) {
        cp_done(c, &cells);
        return 0;
    }
    const bool strips = type == GD_PRIM_POLYTRI;
    const char* run_test =
        strips ? (c.surf != GD_SURF_OFF ? "pick_polytri" : nullptr)
               : (c.surf != GD_SURF_OFF || c.lines != GD_LINE_OFF ? "pick_polyline" : nullptr);
    const char* point_test =
        strips ? (c.surf == GD_SURF_OFF && c.points != GD_POINT_OFF ? "pick_points" : nullptr)
               : (c.points != GD_POINT_OFF ? "pick_points" : nullptr);
    const int64_t back = strips ? 2 : 1;  // vertices before a primitive's own last vertex
    bool any = false;
    for (int64_t p = 0; p < cells.ncells; ++p) {
        const int64_t first = cells.conn[2 * p];
        const int64_t n = cells.conn[2 * p + 1] - first + 1;
        const float* at = static_cast<const float*>(c.source->verts.data) + first * c.source->nspace;
        if (c.nspace == c.source->nspace) {
            g->verts = GDgeom_array{const_cast<float*>(at), nullptr, GD_OWNER_NONE};
        } else {
            void* v =
                GDgather(GDgather_to{c.object, c.state, nullptr, 1},
                         GDgather_from{at, n, nullptr, c.source->nspace, c.nspace}, DTYPE_FLOAT);
            if (!v) continue;
            g->verts = GDgeom_array{v, nullptr, GD_OWNER_HEAP};
        }
        g->nverts = n;
        const int64_t pair = 2 * cells.cell(p);
        // A hit on a run names its node and the run's pair; a hit on a point of it names the
        // primitive that ends there.
        any |= cp_hit(c, run_test, g, [&](GDpick_data& e) {
            e.vert_index = first + e.conn_index;
            e.conn_index = pair;
        });
        any |= cp_hit(c, point_test, g, [&](GDpick_data& e) {
            e.vert_index = first + e.conn_index;
            e.cell_index = std::max<int64_t>(e.cell_index - back, 0);
            e.conn_index = pair;
        });
        cp_drop(g->verts);
    }
    GDgeom_free(g);
    cp_done(c, &cells);
    return any ? 1 : 0;
}

// Picks cells of a fixed node count as one record of their nodes; `test` and whether it is the
// points test decide the renaming.
int cp_pick_fixed(const CpCtx& c, CpCells& cells, int npc, int type, const char* test,
                  bool as_points) {
    int result = 0;
    if (GDgeom* g = cp_record(c, type)) {
        if (test && cp_gather_verts(c, g, cells.ncells * npc, cells.conn.get()))
            result = cp_hit(c, test, g, [&](GDpick_data& e) {
                const int64_t k = e.conn_index;
                if (k >= 0 && k < cells.ncells * npc) e.vert_index = cells.conn[k];
                e.cell_index = cells.cell(as_points ? e.cell_index / npc : e.cell_index);
                e.conn_index = cells.position(k);
            }) ? 1 : 0;
        GDgeom_free(g);
    }
    cp_done(c, &cells);
    return result;
}

}  // namespace

int GDpick_point_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 4}, &c)) return 0;
    const OMobj_id field = object->input;
    // What null removal and the spheres need, taken here and given back at the end.
    bool took_values = false;
    bool took_radii = false;
    auto give_back = [&]() {
        if (took_radii) cp_drop(source->radii);
        if (took_values) {
            cp_drop(source->data);
            source->null_flag = 0;
        }
        cp_drop(source->cell_data);
        source->cell_null_flag = 0;
    };
    int ncomp = 0;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1) ncomp = 0;
    for (int comp = 0; comp < ncomp; ++comp) {
        int id = 0;
        if (FLDget_node_data_id(field, comp, &id) == 1) {
            if (id != FLD_ID_RADII || source->radii.data) continue;
            ArrBlock<float> r;
            int64_t n = 0;
            if (FLDget_typed_node_data(field, comp, DTYPE_FLOAT, r.out(), &n, OM_GET_ARRAY_RD) != 1 ||
                !r || n < c.nverts) {
                r.reset();
                cp_report("[GDpick_point_cells]: Cannot get radii");
                give_back();
                return 0;
            }
            source->radii = GDgeom_array{r.release(), nullptr, GD_OWNER_ARRAY};
            took_radii = true;
            continue;
        }
        int veclen = 0;
        if (FLDget_node_data_veclen(field, comp, &veclen) != 1) {
            cp_report("[GDpick_point_cells]: Cannot get node veclen");
            give_back();
            return 0;
        }
        if (veclen != 1 || source->data.data || took_values) continue;
        int type = OM_TYPE_UNSET;
        ArrBlock<void> v;
        int64_t n = 0;
        // Values shorter than the nodes would be read past by the null test.
        if (FLDget_node_data_v(field, comp, &type, v.out(), &n, OM_GET_ARRAY_RD) != 1 || !v ||
            n < c.nverts) {
            v.reset();
            ERRerror("GDpick_point_cells", 0, ERR_ERROR, "Error getting node data");
            took_values = true;  // only the first plain component is the values
            continue;
        }
        source->data = GDgeom_array{v.release(), nullptr, GD_OWNER_ARRAY};
        source->data_type = type;
        source->data_size = GDtype_size(type);
        char null_value[8] = {};
        int flag = 0;
        if (FLDget_node_null_data(field, comp, &flag, null_value) != 1) flag = 0;
        source->null_flag = flag ? 1 : 0;
        std::memcpy(source->null_value, null_value, sizeof null_value);
        took_values = true;
    }

    CpCells cells;
    int64_t size = 0;
    if (FLDget_ncells(set, &cells.ncells) != 1 || cells.ncells < 0) {
        cp_report("[GDpick_point_cells]: Cannot get number of cells");
        give_back();
        return 0;
    }
    if (FLDget_node_connect(set, cells.conn.out(), &size, OM_GET_ARRAY_RD) != 1 ||
        (!cells.conn && cells.ncells > 0) || size < cells.ncells) {
        cp_report("[GDpick_point_cells]: Cannot get cell connectivity");
        give_back();
        return 0;
    }
    if (cells.ncells > 0 && UTILcheck_list(cells.conn.get(), cells.ncells, 0, c.nverts - 1) != 1) {
        cp_report("[GDpick_point_cells]: cell connectivity values out of range");
        give_back();
        return 0;
    }
    int result = 0;
    if (cells.ncells > 0 && cp_remove_nulls(c, &cells, 1, 0)) {
        const bool radii = source->radii.data != nullptr;
        const char* test = nullptr;
        if (c.surf != GD_SURF_OFF && radii)
            test = c.rspace == 3 ? "pick_spheres" : "pick_points";
        else if ((c.surf != GD_SURF_OFF && c.surf != GD_SURF_BACKGROUND && !radii) ||
                 c.points != GD_POINT_OFF || c.lines != GD_LINE_OFF)
            test = "pick_points";
        GDgeom* g = cp_record(c, test && std::strcmp(test, "pick_spheres") == 0
                                     ? GD_PRIM_SPHERES
                                     : GD_PRIM_POINTS);
        if (g && test && cp_gather_verts(c, g, cells.ncells, cells.conn.get())) {
            if (radii) {
                void* r = GDgather(
                    GDgather_to{object, state, nullptr, 1},
                    GDgather_from{source->radii.data, cells.ncells, cells.conn.get(), 1, 1},
                    DTYPE_FLOAT);
                if (r) g->radii = GDgeom_array{r, nullptr, GD_OWNER_HEAP};
            }
            result = cp_hit(c, test, g, [&](GDpick_data& e) {
                const int64_t k = e.conn_index;
                if (k >= 0 && k < cells.ncells) e.vert_index = cells.conn[k];
                e.conn_index = cells.cell(k);
                e.cell_index = cells.cell(e.cell_index);
            }) ? 1 : 0;
        }
        if (g) GDgeom_free(g);
    }
    cp_done(c, &cells);
    give_back();
    return result;
}

int GDpick_line_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 3}, &c)) return 0;
    // Lines of a field with surfaces are not drawn while the surfaces are.
    if (c.surf != GD_SURF_OFF && c.lines == GD_LINE_OFF && source->has_surface) return 0;
    CpCells cells;
    int npc = 0;
    if (!cp_fixed_cells(c, "GDpick_line_cells", &cells, &npc, true)) return 0;
    if (!cp_remove_nulls(c, &cells, npc, 0)) {
        cp_done(c, &cells);
        return 0;
    }
    const bool as_points = c.surf == GD_SURF_OFF && c.lines == GD_LINE_OFF;
    const char* test =
        as_points ? (c.points != GD_POINT_OFF ? "pick_points" : nullptr) : "pick_lines";
    return cp_pick_fixed(c, cells, npc, as_points ? GD_PRIM_POINTS : GD_PRIM_LINES, test,
                         as_points);
}

int GDpick_polyline_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 3}, &c)) return 0;
    if (c.surf != GD_SURF_OFF && c.lines == GD_LINE_OFF && source->has_surface) return 0;
    return cp_pick_runs(c, "GDpick_polyline_cells", GD_PRIM_POLYLINE);
}

int GDpick_polytri_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 2}, &c)) return 0;
    if (c.surf == GD_SURF_OFF && c.points == GD_POINT_OFF) return 0;
    return cp_pick_runs(c, "GDpick_polytri_cells", GD_PRIM_POLYTRI);
}

int GDpick_tri_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 2}, &c)) return 0;
    CpCells cells;
    int npc = 0;
    if (!cp_fixed_cells(c, "GDpick_tri_cells", &cells, &npc, true)) return 0;
    if (!cp_remove_nulls(c, &cells, npc, 0)) {
        cp_done(c, &cells);
        return 0;
    }
    const char* test = nullptr;
    bool as_points = false;
    if (c.surf != GD_SURF_OFF) {
        test = "pick_tris";
    } else if (c.lines == GD_LINE_OFF) {
        as_points = true;
        test = c.points != GD_POINT_OFF ? "pick_points" : nullptr;
    } else {
        test = "pick_wiretris";
    }
    return cp_pick_fixed(c, cells, npc, as_points ? GD_PRIM_POINTS : GD_PRIM_TRIS, test,
                         as_points);
}

int GDpick_quad_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 2}, &c)) return 0;
    CpCells cells;
    int npc = 0;
    if (!cp_fixed_cells(c, "GDpick_quad_cells", &cells, &npc, false)) return 0;
    if (!cp_remove_nulls(c, &cells, npc, 0)) {
        cp_done(c, &cells);
        return 0;
    }
    const char* test = c.surf != GD_SURF_OFF      ? "pick_quads"
                       : c.lines != GD_LINE_OFF   ? "pick_wirequads"
                       : c.points != GD_POINT_OFF ? "pick_points"
                                                  : nullptr;
    const bool as_points = c.surf == GD_SURF_OFF && c.lines == GD_LINE_OFF;
    return cp_pick_fixed(c, cells, npc, as_points ? GD_PRIM_POINTS : GD_PRIM_QUADS, test,
                         as_points);
}

int GDpick_polyh_cells(GDobject* object, OMobj_id set, GDgeom* source, GDstate* state) {
    CpCtx c;
    if (!cp_ctx(object, set, source, state, {1, 2}, &c)) return 0;
    const char* test = c.surf != GD_SURF_OFF      ? "pick_polygon"
                       : c.lines != GD_LINE_OFF   ? "pick_polyline"
                       : c.points != GD_POINT_OFF ? "pick_points"
                                                  : nullptr;
    if (!test) return 0;
    int npolys = 0;
    if (FLDget_npolys(set, &npolys) != 1 || npolys < 0) {
        cp_report("[GDpick_polyh_cells]: Cannot get number of polys");
        return 0;
    }
    if (npolys == 0) return 0;  // nothing to hit, and no lists need be there
    ArrBlock<int32_t> sizes;
    ArrBlock<int64_t> conn;
    int64_t nsizes = 0, nconn = 0;
    if (FLDget_poly_nnodes(set, sizes.out(), &nsizes, OM_GET_ARRAY_RD) != 1 ||
        (!sizes && npolys > 0) || nsizes < npolys) {
        cp_report("[GDpick_polyh_cells]: Cannot get poly nnodes");
        return 0;
    }
    if (FLDget_poly_connect(set, conn.out(), &nconn, OM_GET_ARRAY_RD) != 1 ||
        (!conn && npolys > 0)) {
        cp_report("[GDpick_polyh_cells]: Cannot get cell connectivity");
        return 0;
    }
    // Every polygon's nodes inside the list and inside the source.
    int64_t total = 0;
    int32_t largest = 0;
    for (int p = 0; p < npolys; ++p) {
        if (sizes[p] < 0 || total > nconn - sizes[p]) {
            cp_report("[GDpick_polyh_cells]: Cannot get cell connectivity");
            return 0;
        }
        total += sizes[p];
        largest = std::max(largest, sizes[p]);
    }
    if (total > 0 && UTILcheck_list(conn.get(), total, 0, c.nverts - 1) != 1) {
        cp_report("[GDpick_polyh_cells]: cell connectivity values out of range");
        return 0;
    }
    const int64_t room = std::max<int64_t>(1024, largest);
    auto* buffer = static_cast<float*>(
        kt::alloc_elements(static_cast<size_t>(3 * room), sizeof(float), "can't allocate vert array"));
    if (!buffer) return 0;
    GDgeom g;
    GDgeom_init(&g, state);
    std::memcpy(g.name, object->name, sizeof g.name);
    g.name[sizeof g.name - 1] = '\0';
    g.type = GD_PRIM_POLYGONS;
    g.nspace = 3;
    g.rspace = c.rspace;
    g.verts = GDgeom_array{buffer, nullptr, GD_OWNER_NONE};
    const auto* xyz = static_cast<const float*>(source->verts.data);
    bool any = false;
    int64_t start = 0;
    for (int p = 0; p < npolys; start += sizes[p], ++p) {
        // A polygon needs three corners; fewer make no shape to hit.
        if (sizes[p] < 3) continue;
        for (int32_t k = 0; k < sizes[p]; ++k) {
            const int64_t node = conn[start + k];
            for (int a = 0; a < 3; ++a)
                buffer[3 * k + a] = a < source->nspace ? xyz[node * source->nspace + a] : 0.0f;
        }
        g.nverts = sizes[p];
        const int64_t size = sizes[p];
        any |= cp_hit(c, test, &g, [&](GDpick_data& e) {
            int64_t v = e.conn_index;
            if (v == size || v < 0 || v > size) v = 0;  // the outline's closing vertex
            e.conn_index = start + v;
            e.cell_index = p;
            e.vert_index = conn[e.conn_index];
        });
    }
    g.verts = GDgeom_array{nullptr, nullptr, GD_OWNER_NONE};
    std::free(buffer);
    GDgeom_release(&g);
    return any ? 1 : 0;
}
