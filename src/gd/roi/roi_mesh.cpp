// Region buffers turned into meshes in a graphics object's coordinates: pixel positions through
// the camera's pixel window into device coordinates, and back through the object's matrix.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/params.h"
#include "src/gd/roi/roi.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace kt_roi {

void object_to_device(GDview* v, GDcamera* c, GDobject* o, float* m16, int include_own) {
    if (o || !c || c->nobjs <= 0 || !c->objs) {
        GDmap_get_matrix(v, c, o, m16, include_own);
        return;
    }
    // The first object of the camera without its own transform sees the camera alone.
    GDmap_get_matrix(v, c, c->objs[0], m16, 0);
}

// Fills all 16 floats on both paths, so a caller that ignores the result still has a usable
// matrix. With the identity, positions simply stay in device coordinates.
bool device_to_object(GDview* v, GDcamera* c, GDobject* o, float* inverse16) {
    Matr4 m;
    object_to_device(v, c, o, &m[0][0], 1);
    Matr4 inv;
    if (MATmat4_inverse(inv, m) != 1) {
        MATmat4_identity(inv);
        std::memcpy(inverse16, inv, sizeof inv);
        return false;
    }
    std::memcpy(inverse16, inv, sizeof inv);
    return true;
}

}  // namespace kt_roi

using namespace kt_roi;

namespace {

constexpr const char* kWriteMesh = "GDmap2d_write_mesh";
constexpr const char* kWriteCdata = "GDmap2d_write_mesh_cdata";

// Reports the error and returns false, so a failing step can report and leave in one statement. In
// the functions that return int, the false becomes 0.
bool mesh_fail(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
    return false;
}

// Gives every cell of the set the same colour as one component of three floats. The cell count
// must be set before this is called, as add_set does.
bool write_cdata(OMobj_id set, int64_t ncells, const float rgb[3]) {
    if (FLDset_cell_data_ncomp(set, 1) != 1)
        return mesh_fail(kWriteCdata, "Can't write cell data ncomp");
    if (FLDset_cell_data_veclen(set, 0, 3) != 1)
        return mesh_fail(kWriteCdata, "Can't write cell data veclen");
    if (FLDset_cell_data_id(set, 0, 667) != 1)
        return mesh_fail(kWriteCdata, "Can't write cell data id");
    ArrBlock<float> data;
    int type = DTYPE_FLOAT;
    int64_t size = 0;
    // The array must hold three floats per cell, so 4 cells need at least 12. A shorter one is
    // refused before the loop could write past its end.
    if (FLDget_cell_data(set, 0, &type, data.out(), &size, OM_GET_ARRAY_WR) != 1 || !data ||
        size < 3 * ncells)
        return mesh_fail(kWriteCdata, "Can't get buffer for cell data");
    for (int64_t i = 0; i < ncells; ++i) std::memcpy(data.get() + 3 * i, rgb, 3 * sizeof(float));
    return true;
}

// The messages of one group's cell set, in the order of its steps.
struct SetTexts {
    const char* add;
    const char* get;
    const char* count;
    const char* connect;
};

// One cell set of `ncells` cells: `poly` sets take (first, last) pairs, the others node lists.
bool add_set(OMobj_id mesh, int index, const char* type, bool poly, int64_t ncells,
             const std::vector<int64_t>& connect, const ROIData& r, const char* name,
             const SetTexts& t) {
    // The set is added and then fetched again by `index`, so the caller must pass the position the
    // new set will take, which is the number of sets already in the mesh.
    if (FLDadd_cell_set(mesh, type) != 1) return mesh_fail(kWriteMesh, t.add);
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(mesh, index, &set) != 1) return mesh_fail(kWriteMesh, t.get);
    if (name && FLDset_cell_set_user_name(set, name) != 1)
        return mesh_fail(kWriteMesh, "Can't set user cell set name");
    // Polyline sets are sized by their number of polylines and the other types by their number of
    // cells. The connectivity array is requested afterwards, when its length can follow from that
    // count.
    const int ok = poly ? FLDset_npolys(set, static_cast<int>(ncells)) : FLDset_ncells(set, ncells);
    if (ok != 1) return mesh_fail(kWriteMesh, t.count);
    ArrBlock<int64_t> conn;
    int64_t size = 0;
    const int got = poly ? FLDget_poly_connect(set, conn.out(), &size, OM_GET_ARRAY_WR)
                         : FLDget_node_connect(set, conn.out(), &size, OM_GET_ARRAY_WR);
    if (got != 1 || !conn || size < static_cast<int64_t>(connect.size()))
        return mesh_fail(kWriteMesh, t.connect);
    std::copy(connect.begin(), connect.end(), conn.get());
    // Lets go of the connectivity array before the set is changed further by adding cell data.
    conn = ArrBlock<int64_t>();
    // A zero `color` leaves the set without cell data, so `rgb` is not used.
    if (r.color != 0) {
        if (FLDset_cell_set(set, poly ? "Cell_Data_Set_Poly" : "Cell_Data_Set") != 1)
            return mesh_fail(kWriteMesh, "Can't add cell data");
        if (!write_cdata(set, ncells, r.rgb)) return false;
    }
    return true;
}

}  // namespace

// The nodes must come in the order of the groups below: points, two ends per line, five corners
// per box, then the freehand points. The connectivity is worked out from the counts alone, so
// another order would join the wrong nodes. A failure returns 0 and can leave the mesh partly
// written.
int GDmap2d_write_mesh(OMobj_id module, int append, const ROIData& r, int64_t count,
                       const float* points, const char* name) {
    if (count <= 0 || !points) return 0;
    const OMobj_id mesh = kt::om::Params(module).find("out_mesh");
    if (OMis_null_obj(mesh)) return mesh_fail(kWriteMesh, "Can't find output mesh");
    int64_t base = 0;
    int index = 0;
    std::vector<float> xy;
    if (append) {
        int64_t old = 0;
        int nspace = 0;
        // Appending rewrites the whole coordinate array. With 10 nodes in the mesh and 4 new ones,
        // `xy` ends up with 28 floats and the new cells number their nodes from 10.
        if (FLDget_nnodes(mesh, &old) == 1 && old > 0) {
            ArrBlock<float> coords;
            int64_t size = 0;
            if (FLDget_nspace(mesh, &nspace) != 1 || nspace < 1 ||
                FLDget_coord(mesh, coords.out(), &size, OM_GET_ARRAY_RD) != 1 || !coords ||
                size < old * nspace)
                return mesh_fail(kWriteMesh, "Can't get coordinates");
            // What the mesh held keeps its x and y.
            xy.reserve(static_cast<size_t>(2 * (old + count)));
            for (int64_t i = 0; i < old; ++i) {
                // The old coordinates are read with the mesh's own stride, so they must be copied
                // before nspace is set to 2. A one-dimensional mesh gets y = 0.
                xy.push_back(coords[i * nspace]);
                xy.push_back(nspace > 1 ? coords[i * nspace + 1] : 0.0f);
            }
            base = old;
            if (nspace != 2 && FLDset_nspace(mesh, 2) != 1)
                return mesh_fail(kWriteMesh, "Can't write nspace");
        } else {
            if (FLDset_nspace(mesh, 2) != 1) return mesh_fail(kWriteMesh, "Can't write nspace");
            if (FLDset_ncell_sets(mesh, 0) != 1)
                return mesh_fail(kWriteMesh, "Can't set number of cell sets");
        }
        int nsets = 0;
        // New cell sets are numbered after those the mesh already has, whose connectivity stays
        // valid because the old nodes keep their indices.
        if (FLDget_ncell_sets(mesh, &nsets) == 1) index = nsets;
    } else {
        if (FLDset_nspace(mesh, 2) != 1) return mesh_fail(kWriteMesh, "Can't write nspace");
    }
    xy.insert(xy.end(), points, points + 2 * count);
    // The node count goes in before the coordinates, so that the array written next matches it.
    if (FLDset_nnodes(mesh, base + count) != 1) return mesh_fail(kWriteMesh, "Can't write nnodes");
    if (FLDset_coord(mesh, xy.data(), static_cast<int64_t>(xy.size()), OM_SET_ARRAY_COPY) != 1)
        return mesh_fail(kWriteMesh, "Can't get coordinates");
    // When replacing, the old cell sets must go, since they refer to nodes that have just been
    // overwritten. When appending they are kept.
    if (!append && FLDset_ncell_sets(mesh, 0) != 1)
        return mesh_fail(kWriteMesh, "Can't set number of cell sets");

    std::vector<int64_t> connect;
    if (r.npoints > 0) {
        connect.clear();
        for (int64_t i = 0; i < r.npoints; ++i) connect.push_back(base + i);
        if (!add_set(mesh, index++, "Point", false, r.npoints, connect, r, name,
                     {"Can't add point cell set", "Can't get point cell set",
                      "Can't set number of points", "Can't get point cell set connectivity"}))
            return 0;
        // `base` moves past the nodes of each group as it is finished, so the next group starts at
        // its own first node.
        base += r.npoints;
    }
    if (r.nlines > 0) {
        connect.clear();
        // Each pair of nodes is one line: with base 3 and two lines the list is 3, 4, 5, 6.
        for (int64_t i = 0; i < 2 * r.nlines; ++i) connect.push_back(base + i);
        if (!add_set(mesh, index++, "Line", false, r.nlines, connect, r, name,
                     {"Can't add line cell set", "Can't get line cell set",
                      "Can't set number of lines", "Can't get line cell set connectivity"}))
            return 0;
        base += 2 * r.nlines;
    }
    if (r.nbox > 0) {
        connect.clear();
        for (int64_t i = 0; i < r.nbox; ++i) {
            // A box is a polyline of five nodes, the last repeating the first corner, and is given
            // by its first and last node. With base 7, two boxes give (7, 11) and (12, 16).
            connect.push_back(base + 5 * i);
            connect.push_back(base + 5 * i + 4);
        }
        if (!add_set(mesh, index++, "Polyline", true, r.nbox, connect, r, name,
                     {"Can't add box cell set", "Can't add box cell set",
                      "Can't set number of boxes", "Can't get box cell set connectivity"}))
            return 0;
        base += 5 * r.nbox;
    }
    if (r.nfree > 0) {
        connect.clear();
        int64_t at = 0;
        for (int64_t i = 0; i < r.nfree && at < r.fbuf_size; ++i) {
            // Each region is a header word with its point count, followed by that many x, y pairs.
            // A count of 3 at word 0 covers words 1 to 6, so the next header is at word 7. A
            // negative count or one reaching past fbuf_size ends the walk.
            const int64_t n = r.freebuf[at];
            if (n < 0 || at + 1 + 2 * n > r.fbuf_size) break;
            connect.push_back(base);
            connect.push_back(base + n - 1);
            base += n;
            at += 1 + 2 * n;
        }
        // The number of regions comes from the pairs collected, not from nfree, because the walk
        // may have stopped early.
        const int64_t regions = static_cast<int64_t>(connect.size()) / 2;
        if (regions > 0 && !add_set(mesh, index++, "Polyline", true, regions, connect, r, name,
                                    {"Can't add freehand cell set", "Can't get freehand cell set",
                                     "Can't set number of freehand regions",
                                     "Can't get freehand cell set connectivity"}))
            return 0;
    }
    return 1;
}

namespace {

// One count of the input buffer and its array, the count cut to what the array holds.
bool read_group(const kt::om::Params& in, const char* count_name, const char* array_name, int per,
                int64_t* count, std::vector<int16_t>* values) {
    if (OMis_null_obj(in.find(count_name))) return false;
    *count = std::max<int64_t>(in.get<int64_t>(count_name).value_or(0), 0);
    values->clear();
    // An empty group doesn't need its array, so a missing array matters only when the count is
    // above zero.
    if (*count == 0) return true;
    if (OMis_null_obj(in.find(array_name))) return false;
    const ArrBlock<const int16_t> a = in.get_array<int16_t>(array_name);
    if (!a) {
        *count = 0;
        return true;
    }
    // A count of 5 points with 8 values in the array is cut to 8 / 2 = 4. Freehand data passes 0
    // for `per`, as its regions vary in length, and its count is checked later by walking the
    // headers.
    if (per > 0) *count = std::min(*count, a.size() / per);
    values->assign(a.begin(), a.end());
    return true;
}

}  // namespace

// Reads the region buffer into a temporary record, turns its shapes into a list of pixel nodes,
// maps these into the object's coordinates and hands them to GDmap2d_write_mesh. Nothing is kept
// between runs except what the mesh itself holds.
int GDmap2d_ss_update(OMobj_id module, int, int) {
    const int last_run = last_run_of(module);
    if (last_run < 0) return 0;
    const kt::om::Params p(module);
    ROIData r;
    bool read_ok = false;
    OMobj_id buffer = OMnull_obj;
    if (!OMis_null_obj(p.find("in_buf")) && GDget_refer_db(module, "in_buf", &buffer) > 0) {
        const kt::om::Params in(buffer);
        int64_t nfree = 0;
        read_ok = read_group(in, "npoints", "pointbuf", 2, &r.npoints, &r.pointbuf) &&
                  read_group(in, "nlines", "linebuf", 4, &r.nlines, &r.linebuf) &&
                  read_group(in, "nbox", "boxbuf", 4, &r.nbox, &r.boxbuf) &&
                  read_group(in, "nfree", "freebuf", 0, &nfree, &r.freebuf);
        r.nfree = nfree;
        r.fbuf_size = static_cast<int64_t>(r.freebuf.size());
        if (r.nfree == 0) r.fbuf_size = 0;
    }
    const OMobj_id mesh = p.find("out_mesh");
    // Without a readable buffer the mesh is emptied whatever the mode, and the run still counts as
    // successful.
    if (!read_ok) {
        if (OMis_null_obj(mesh)) return 0;
        GDfield_clear(mesh);
        return 1;
    }
    read_colour(module, &r.color, r.rgb);
    const OMobj_id mode_obj = OMfind_subobj(module, OMstr_to_name("mode"), 1);
    if (OMis_null_obj(mode_obj)) return 0;
    int mode = 0;
    if (OMget_int_val(mode_obj, &mode) != 1) mode = 0;
    const OMobj_id clear = OMfind_subobj(module, OMstr_to_name("clear"), 1);
    if (OMis_null_obj(clear)) return 0;
    // A "clear" newer than the last run empties the mesh and ends the run, so shapes waiting in
    // the buffer are not mapped this time.
    if (OMget_obj_seq(clear, OMnull_obj, 3) > last_run) {
        if (OMis_null_obj(mesh)) return 0;
        GDfield_clear(mesh);
        return 1;
    }
    // An empty buffer empties the mesh only in mode 0. In the appending modes the mesh keeps what
    // earlier runs put there.
    if (r.npoints == 0 && r.nlines == 0 && r.nbox == 0 && r.nfree == 0) {
        if (mode == 0) {
            if (OMis_null_obj(mesh)) return 0;
            GDfield_clear(mesh);
        }
        return 1;
    }
    OMfind_subobj(module, OMstr_to_name("view_in"), 1);
    GDview* v = view_of(module, "view_in");
    if (!v) return 0;
    if (OMis_null_obj(p.find("cam_in"))) return 0;
    OMobj_id cam = OMnull_obj;
    if (GDget_refer_db(module, "cam_in", &cam) <= 0) {
        ERRerror("GDmap2d_ss_update", 0, ERR_ERROR, "Can't create output without camera");
        return 0;
    }
    GDcamera* c = camera_of(cam);
    if (!c) return 0;
    if (OMis_null_obj(p.find("obj_in"))) return 0;
    OMobj_id obj = OMnull_obj;
    GDobject* o = nullptr;
    // The object is optional, unlike the camera. Without one, `o` stays null and device_to_object
    // falls back on the camera's own matrix.
    if (GDget_refer_db(module, "obj_in", &obj) > 0) o = GDlocal<GDobject>(obj, GDobject_create);
    const std::string name = p.get_string("name").value_or("");

    float inverse[16];
    device_to_object(v, c, o, inverse);

    // The regions within the buffer; one that would reach past its end ends the reading.
    int64_t free_nodes = 0;
    // With nfree 2 and 8 words whose headers are 2 at word 0 and 3 at word 5, the first region
    // fits, but the second would need 12 words. One region and 2 nodes are counted.
    int64_t regions = 0;
    for (int64_t at = 0; regions < r.nfree && at < r.fbuf_size; ++regions) {
        const int64_t n = r.freebuf[at];
        if (n < 0 || at + 1 + 2 * n > r.fbuf_size) break;
        free_nodes += n;
        at += 1 + 2 * n;
    }
    // From here on nfree covers only regions that lie fully within the buffer, which is why the
    // copying loop below can follow the headers without checks.
    r.nfree = regions;
    // One point, two lines, one box and a region of 3 points give 1 + 4 + 5 + 3 = 13 nodes.
    const int64_t count = r.npoints + 2 * r.nlines + 5 * r.nbox + free_nodes;
    if (count == 0) return 0;

    std::vector<int16_t> screen;
    screen.reserve(static_cast<size_t>(2 * count));
    // The groups are copied in the order GDmap2d_write_mesh expects. Only the counted part of each
    // buffer is taken, as the arrays may be longer.
    screen.insert(screen.end(), r.pointbuf.begin(), r.pointbuf.begin() + 2 * r.npoints);
    screen.insert(screen.end(), r.linebuf.begin(), r.linebuf.begin() + 4 * r.nlines);
    for (int64_t i = 0; i < r.nbox; ++i) {
        const int16_t* b = r.boxbuf.data() + 4 * i;
        // Corners may have been stored in any order. (40, 10) and (20, 30) become x from 20 to 40
        // and y from 10 to 30, and the outline runs (20, 10), (40, 10), (40, 30), (20, 30) and
        // back to (20, 10).
        const int16_t x0 = std::min(b[0], b[2]), x1 = std::max(b[0], b[2]);
        const int16_t y0 = std::min(b[1], b[3]), y1 = std::max(b[1], b[3]);
        screen.insert(screen.end(), {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0});
    }
    for (int64_t i = 0, at = 0; i < r.nfree; ++i) {
        const int64_t n = r.freebuf[at];
        screen.insert(screen.end(), r.freebuf.begin() + at + 1, r.freebuf.begin() + at + 1 + 2 * n);
        at += 1 + 2 * n;
    }
    std::vector<float> world(static_cast<size_t>(2 * count));
    // The mapping takes its count as an int, so the nodes go through in blocks of at most
    // 16,777,216. For 20,000,000 nodes that is one full block and one of 3,222,784.
    constexpr int64_t kChunk = 1 << 24;
    for (int64_t i = 0; i < count; i += kChunk)
        GDmap2d_screen_to_world(c, inverse, static_cast<int>(std::min(kChunk, count - i)),
                                screen.data() + 2 * i, world.data() + 2 * i);
    // The mode doubles as the append flag: 0 replaces the mesh and any other value adds to it. An
    // empty name is passed as null, which leaves the cell sets unnamed.
    GDmap2d_write_mesh(module, mode, r, count, world.data(), name.empty() ? nullptr : name.c_str());
    return 1;
}
