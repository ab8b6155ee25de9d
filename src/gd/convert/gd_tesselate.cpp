// Quadrilateral cells subdivided by the range of their values, so that colours follow the data
// inside a cell; the sample tables are kept in the render state between draws.
#include "src/gd/convert/gd_tesselate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace gd_tess {

namespace {

// Parameter steps of levels 3..6, in the precision the tables have always been made with.
constexpr double kStep[4] = {1.0, 0.6666666, 0.5, 0.4};

// Builds the four tables in one go, or none: when an allocation fails, every slot is freed and
// nulled and tess_count stays 0, so a later call tries again. The slots must be null or own heap
// memory on entry, because the failure path frees all four, those not yet filled included.
bool tess_make_tables(GDstate* state) {
    for (int k = 0; k < 4; ++k) {
        const int s = k + 3;
        auto* w =
            static_cast<float*>(kt::alloc_bytes(sizeof(float) * 4 * static_cast<size_t>(s * s),
                                                "Cannot allocate quad shape functions"));
        if (!w) {
            for (float*& b : state->tess_buf) {
                std::free(b);
                b = nullptr;
            }
            return false;
        }
        state->tess_buf[k] = w;
        // The parameters run from -1 by the step, added in double and kept in float, so that
        // the last of levels 4 and 6 falls just short of 1.
        float param[6];
        float p = -1;
        for (int i = 0; i < s; ++i) {
            param[i] = p;
            p = static_cast<float>(static_cast<double>(p) + kStep[k]);
        }
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < s; ++j) {
                const float t = param[i], u = param[j];
                float* e = w + 4 * (i * s + j);
                // Bilinear weights in corner order, which add to 1 up to rounding. At t = u = -1
                // the first is 2 * 2 / 4 = 1 and the others 0, so sample 0 is corner 0; at t = u =
                // 0 each is 0.25, the middle of the quad.
                e[0] = (1 - u) * (1 - t) / 4;
                e[1] = (1 - u) * (1 + t) / 4;
                e[2] = (1 + u) * (1 + t) / 4;
                e[3] = (1 + u) * (1 - t) / 4;
            }
    }
    // Set last, because a count other than 0 is what weights() and GDtesselate_free_buffers take
    // as the sign that the tables exist.
    state->tess_count = 4;
    return true;
}

}  // namespace

// Picks the finest level whose pieces are still worth a datamap step each, capped by the setting.
// With spread 10, step 3 and subdiv 5, 3 is above 2.5 but not above 3.33, so the result is 5, four
// pieces a side; subdiv 3 would stop at 4.
int level(float spread, float step, int subdiv) {
    // Written as a negated comparison so that a NaN spread, for which every comparison is false,
    // also leaves the quad whole.
    if (!(spread > step)) return 2;
    const int n = subdiv < 2 ? 2 : subdiv > 5 ? 5 : subdiv;
    if (n >= 5 && step <= spread * 0.25f) return 6;
    if (n >= 4 && step <= spread * 0.33333334f) return 5;
    if (n >= 3 && step <= spread * 0.5f) return 4;
    return 3;
}

// Level 2 has no table and gives null here, as its samples are the corners themselves. The tables
// belong to the state, so the caller must not free the result or keep it past
// GDtesselate_free_buffers.
const float* weights(GDstate* state, int s) {
    if (!state || s < 3 || s > 6) return nullptr;
    if (state->tess_count == 0 && !tess_make_tables(state)) return nullptr;
    return state->tess_buf[s - 3];
}

int subquads(int s, int64_t base, int64_t* out) {
    if (s < 2 || s > 6) return 0;
    int n = 0;
    auto quad = [&](int64_t b) {
        // Sample b, then one step along t, one along both, one along u: the same way round as
        // corners 0 to 3 of the cell, so the pieces keep its orientation. At s = 3 and b = 4 this
        // gives 4, 7, 8, 5.
        out[4 * n] = base + b;
        out[4 * n + 1] = base + b + s;
        out[4 * n + 2] = base + b + s + 1;
        out[4 * n + 3] = base + b + 1;
        ++n;
    };
    // Level 2 can't use the grid pattern: Chunk::add stores its samples in corner order, whereas a
    // grid of side 2 would hold corners 0, 3, 1, 2.
    if (s == 2) {
        // The quad itself, its corners in their own order.
        for (int c = 0; c < 4; ++c) out[c] = base + c;
        return 1;
    }
    if (s == 3) {
        // The four pieces go round the quad, each starting at b, in the order of the corners they
        // touch: 0, 1, 2, 3.
        for (int64_t b : {0, 3, 4, 1}) quad(b);
        return n;
    }
    // Column by column.
    for (int j = 0; j < s - 1; ++j)
        for (int i = 0; i < s - 1; ++i) quad(static_cast<int64_t>(i) * s + j);
    return n;
}

// Keeps a pointer to the mesh, which must outlive the chunk because grow and add read its arrays.
// The mesh's extents are copied as they are, since blended samples lie between the corners. The
// data type is float whatever the mesh holds, as add receives converted values.
Chunk::Chunk(const GDgeom* mesh, GDstate* state) : mesh_(mesh) {
    GDgeom_init(&rec_, state);
    std::memcpy(rec_.name, mesh->name, sizeof rec_.name);
    rec_.name[sizeof rec_.name - 1] = 0;
    rec_.nspace = mesh->nspace;
    rec_.has_surface = mesh->has_surface ? 2 : 0;
    rec_.has_lines = mesh->has_lines;
    rec_.has_minmax = mesh->has_minmax;
    std::memcpy(rec_.vert_min, mesh->vert_min, sizeof rec_.vert_min);
    std::memcpy(rec_.vert_max, mesh->vert_max, sizeof rec_.vert_max);
    rec_.data_type = DTYPE_FLOAT;
    rec_.data_size = static_cast<int32_t>(sizeof(float));
}

Chunk::~Chunk() {
    // Must come before the release: it empties the array slots of the record, so the release meets
    // no pointer to memory freed here.
    clear();
    // Only the renderer's part of the record is left to give back.
    GDgeom_release(&rec_);
}

void Chunk::clear() {
    std::free(verts_);
    std::free(normals_);
    std::free(data_);
    std::free(conn_);
    // Null pointers and zero room make a second call harmless, which happens when the destructor
    // follows the clear at the end of a chunk, and let grow start again from nothing.
    verts_ = normals_ = data_ = nullptr;
    conn_ = nullptr;
    nconn_ = conn_room_ = 0;
    rec_.nverts = 0;
    rec_.nverts_alloc = 0;
    rec_.verts = {};
    rec_.normals = {};
    rec_.data = {};
}

// Makes room for the given number of further samples and list entries without changing the counts
// in use. With 1020 samples in a room of 1024, a level 3 cell needs 1029, so the room becomes
// 2048.
bool Chunk::grow(int64_t samples, int64_t entries) {
    // Samples grow by 1024, the sub-quad list by 2048 entries.
    if (rec_.nverts + samples > rec_.nverts_alloc) {
        int64_t room = rec_.nverts_alloc;
        while (room < rec_.nverts + samples) room += 1024;
        const auto n = static_cast<size_t>(room);
        const size_t ns = static_cast<size_t>(rec_.nspace);
        auto* v = static_cast<float*>(kt::realloc_bytes(verts_, n * ns * sizeof(float),
                                                      "Cannot allocate subdivided coordinates"));
        if (!v) return false;
        // Stored at once, since the reallocation may have given the old block back; a later
        // failure in this function then still leaves the member owning valid memory.
        verts_ = v;
        if (mesh_->normals.data) {
            auto* nn = static_cast<float*>(kt::realloc_bytes(normals_, n * 3 * sizeof(float),
                                                           "Cannot allocate subdivided normals"));
            if (!nn) return false;
            normals_ = nn;
        }
        auto* d = static_cast<float*>(
            kt::realloc_bytes(data_, n * sizeof(float), "Cannot allocate subdivided values"));
        if (!d) return false;
        data_ = d;
        // Raised only after every array has grown, so the recorded room never exceeds what the
        // smallest of them holds.
        rec_.nverts_alloc = room;
        rec_.verts = {verts_, nullptr, GD_OWNER_NONE};
        rec_.normals = {normals_, nullptr, GD_OWNER_NONE};
        rec_.data = {data_, nullptr, GD_OWNER_NONE};
    }
    if (nconn_ + entries > conn_room_) {
        int64_t room = conn_room_;
        while (room < nconn_ + entries) room += 2048;
        auto* c = static_cast<int64_t*>(kt::realloc_bytes(
            conn_, static_cast<size_t>(room) * sizeof(int64_t), "Cannot allocate sub-quads"));
        if (!c) return false;
        conn_ = c;
        conn_room_ = room;
    }
    return true;
}

// Appends one cell: s * s samples, then its sub-quads, numbered from the samples already present.
// The table w is needed above level 2 and ignored at level 2, so it may be null there. If grow
// fails, neither count has changed.
bool Chunk::add(const int64_t* q, const float* values, int s, const float* w) {
    const int64_t m = static_cast<int64_t>(s) * s;
    if (!grow(m, 4 * static_cast<int64_t>(s - 1) * (s - 1))) return false;
    const int ns = rec_.nspace;
    const auto* xyz = static_cast<const float*>(mesh_->verts.data);
    const auto* nrm = static_cast<const float*>(mesh_->normals.data);
    const int64_t base = rec_.nverts;
    for (int64_t k = 0; k < m; ++k) {
        float* v = verts_ + (base + k) * ns;
        float* n = normals_ ? normals_ + (base + k) * 3 : nullptr;
        if (s == 2) {
            // The corners themselves.
            for (int a = 0; a < ns; ++a) v[a] = xyz[q[k] * ns + a];
            if (n)
                for (int a = 0; a < 3; ++a) n[a] = nrm[q[k] * 3 + a];
            data_[base + k] = values[k];
            continue;
        }
        // Row k of the table belongs to sample k, and the same four weights blend position, normal
        // and value. In a level 3 cell with values 0, 10, 20, 10, sample 4 is the middle and gets
        // 0.25 * 40 = 10.
        const float* e = w + 4 * k;
        for (int a = 0; a < ns; ++a)
            v[a] = e[0] * xyz[q[0] * ns + a] + e[1] * xyz[q[1] * ns + a] +
                   e[2] * xyz[q[2] * ns + a] + e[3] * xyz[q[3] * ns + a];
        if (n)
            for (int a = 0; a < 3; ++a)
                n[a] = e[0] * nrm[q[0] * 3 + a] + e[1] * nrm[q[1] * 3 + a] +
                       e[2] * nrm[q[2] * 3 + a] + e[3] * nrm[q[3] * 3 + a];
        data_[base + k] = e[0] * values[0] + e[1] * values[1] + e[2] * values[2] + e[3] * values[3];
    }
    // The count of quads written, times four, moves the end of the list on; grow has reserved
    // exactly that many entries, 4 (s - 1)^2.
    nconn_ += 4 * static_cast<int64_t>(subquads(s, base, conn_ + nconn_));
    rec_.nverts = base + m;
    return true;
}

}  // namespace gd_tess

namespace {

constexpr const char* kTessRoutine = "GDtesselate_quad_cells";

// Corner values of a quad as floats: char signed, byte unsigned, the others by their types.
using TessRead = float (*)(const void* values, int64_t i);
template <typename T>
float tess_read(const void* values, int64_t i) {
    return static_cast<float>(static_cast<const T*>(values)[i]);
}
// Null for any other type, which the drawing checks before it fetches the connectivity.
TessRead tess_reader(int type) {
    switch (type) {
        case DTYPE_CHAR:
            return tess_read<int8_t>;
        case DTYPE_BYTE:
            return tess_read<uint8_t>;
        case DTYPE_SHORT:
            return tess_read<int16_t>;
        case DTYPE_INT:
            return tess_read<int32_t>;
        case DTYPE_FLOAT:
            return tess_read<float>;
        case DTYPE_DOUBLE:
            return tess_read<double>;
        case DTYPE_LONG:
            return tess_read<int64_t>;
        default:
            return nullptr;
    }
}

// The cells of the connectivity, read and checked → the list, or empty after a report.
ArrBlock<int64_t> tess_connect(OMobj_id cell_set, const GDgeom* mesh, int64_t* ncells) {
    int64_t n = 0;
    if (FLDget_ncells(cell_set, &n) != 1 || n < 0) {
        ERRerror(kTessRoutine, 0, ERR_ERROR, "Cannot get number of cells");
        return {};
    }
    int nodes = 0;
    if (FLDget_cell_set_nnodes(cell_set, &nodes) != 1) {
        ERRerror(kTessRoutine, 0, ERR_ERROR, "Cannot get cell nnodes");
        return {};
    }
    if (nodes != 4) {
        ERRerror(kTessRoutine, 1, ERR_ERROR, "quadrilaterals have 4 nodes, not %d", nodes);
        return {};
    }
    ArrBlock<int64_t> list;
    int64_t size = 0;
    if (FLDget_node_connect(cell_set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list) {
        list.reset();
        // No cells need no connectivity.
        if (n != 0) ERRerror(kTessRoutine, 0, ERR_ERROR, "Cannot get cell connectivity");
        return {};
    }
    // Every index a vertex of the mesh: one beyond it would be read outside the coordinates.
    bool ok = size / 4 >= n;
    // The size test above comes first, so the loop doesn't run on a list shorter than four entries
    // per cell.
    for (int64_t i = 0; ok && i < 4 * n; ++i) ok = list[i] >= 0 && list[i] < mesh->nverts;
    if (!ok) {
        ERRerror(kTessRoutine, 0, ERR_ERROR, "cell connectivity values out of range");
        return {};
    }
    *ncells = n;
    return list;
}

}  // namespace

// Draws the surface as subdivided pieces, a chunk of cells at a time, then edges and points from
// the undivided cells. The coordinates, and normals if present, are read as floats; the values may
// have any type tess_reader knows.
void GDtesselate_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* mesh, GDstate* state) {
    if (!object || !mesh || !state || !state->view) return;
    if (!mesh->verts.data || (mesh->nspace != 2 && mesh->nspace != 3) || !mesh->data.data) return;
    const TessRead read = tess_reader(mesh->data_type);
    if (!read) {
        // Nothing of this type can be split by value; told, not passed over in silence.
        ERRerror(kTessRoutine, 1, ERR_ERROR, "Unknown data type %d", mesh->data_type);
        return;
    }
    int64_t ncells = 0;
    ArrBlock<int64_t> list = tess_connect(cell_set, mesh, &ncells);
    if (!list) return;
    // The removal gives the list back itself and may hand out a new one, which the end of the
    // drawing gives back.
    int64_t* conn = list.release();
    // From here on every way out passes conn to GDremove_null_cells_done.
    ncells = GDremove_null_cells(ncells, &conn, 4, mesh, 0);
    if (ncells <= 0 || !conn) {
        GDremove_null_cells_done(mesh, conn);
        return;
    }

    double dmin = 0, dmax = 0;
    GDget_dmap_minmax(state->cmap, &dmin, &dmax);
    const int subdiv = object->surf_subdiv;
    // The datamap range shared out over the setting: 0 to 100 with subdiv 5 gives 20, so a cell
    // spanning 70 gets level 5 and 16 pieces, and one spanning 15 stays whole. A range of zero
    // gives step 0, and any positive spread then gets the finest level allowed.
    const float step =
        static_cast<float>(dmax - dmin) / static_cast<float>(subdiv > 0 ? subdiv : 1);

    int copy = 0;
    if (GDgeom_format_op fmt = GDstate_view(state)->ops.geom_format) {
        int a = 0, b = 0, c = 0;
        fmt(state, &copy, &a, &b, &c);
    }
    // Counted in cells before the split, so 100 cells can become 2500 quads at level 6. It is at
    // least 1 here, which the loops below need to advance.
    const int64_t chunk = object->chunk && object->surf_chunk > 0
                              ? std::min<int64_t>(object->surf_chunk, ncells)
                              : ncells;
    if (GDsurf_mode_of(state) != GD_SURF_OFF) {
        gd_tess::Chunk out(mesh, state);
        bool ok = true;
        for (int64_t first = 0; first < ncells && ok; first += chunk) {
            const int64_t last = std::min(first + chunk, ncells);
            for (int64_t k = first; k < last && ok; ++k) {
                const int64_t* q = conn + 4 * k;
                float v[4];
                for (int c = 0; c < 4; ++c) v[c] = read(mesh->data.data, q[c]);
                float lo = v[0], hi = v[0];
                for (float x : v) {
                    lo = x < lo ? x : lo;
                    hi = x > hi ? x : hi;
                }
                const int s = gd_tess::level(hi - lo, step, subdiv);
                const float* w = s > 2 ? gd_tess::weights(state, s) : nullptr;
                // Without a weight table the cell goes in whole at level 2 instead of being
                // dropped. A false result means the chunk couldn't grow; it is then not drawn and
                // the surface loop ends, but edges and points still follow.
                ok = out.add(q, v, s > 2 && !w ? 2 : s, w);
            }
            if (ok && out.nquads() > 0)
                GDdraw_surface_chunk(object, out.record(), state, 4, out.nquads(), out.conn(),
                                     nullptr, copy);
            out.clear();
        }
    }
    // The edges and points are those of the cells, not of their pieces.
    if ((GDline_mode_of(state) != GD_LINE_OFF || GDpoint_mode_of(state) != GD_POINT_OFF) &&
        state->outline_mode == 0) {
        // A chunk's cells by their place in the set, for their cell colours and values.
        int64_t* index =
            chunk < ncells
                ? static_cast<int64_t*>(kt::alloc_bytes(
                      static_cast<size_t>(chunk) * sizeof(int64_t), "Cannot allocate cell numbers"))
                : nullptr;
        // With a single chunk the null index is passed on; with several, a failed allocation skips
        // the edges and points. In the second chunk of 100, entry 5 is cell 105.
        for (int64_t first = 0; first < ncells && (index || chunk == ncells); first += chunk) {
            const int64_t n = std::min(chunk, ncells - first);
            if (index)
                for (int64_t i = 0; i < n; ++i) index[i] = first + i;
            GDdraw_cell_edges(object, mesh, state, 4, n, conn + 4 * first, nullptr, index, copy);
        }
        std::free(index);
    }
    // Only now, as the edge drawing above still reads conn.
    GDremove_null_cells_done(mesh, conn);
}

// Resetting the count lets weights() build the tables anew on next use, and makes a repeated call
// do nothing.
void GDtesselate_free_buffers(GDstate* state) {
    if (!state || state->tess_count == 0) return;
    for (float*& b : state->tess_buf) {
        std::free(b);
        b = nullptr;
    }
    state->tess_count = 0;
}
