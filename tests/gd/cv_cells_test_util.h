// Cell-set conversion on the recording renderer: a view on renderer 6 whose primitive
// operations are replaced by ones that copy every record they are handed (by the counts a
// renderer reads, so a short array shows up under the address sanitizer), a graphics object on
// a field whose cell sets the test makes, a source record made by the test from plain arrays
// (platform arrays, as the field dispatcher takes them), and a datamap whose colour of a value v
// is (v / 10, 0.5, 0) and which has no range of its own (0..255 is taken).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "tests/gd/view_test_util.h"

namespace cv_cells {

// One record of a drawn set, with its arrays copied.
struct Rec {
    int type = 0;
    int64_t ngeoms = 0, nverts = 0, ncells = 0;
    int nspace = 0, has_surface = 0, has_lines = 0, per_segment = 0, normals_generated = 0;
    int concave = 0;
    std::vector<float> verts, colors, normals, radii, alphas, uvs, uvws, cell_colors, cell_normals;
    std::vector<int64_t> conn;
    std::vector<int32_t> sizes;
    std::vector<int64_t> nodes;  // the mesh node of each vertex, when the record names them
    int nodes_alike = 0;         // the producer vouches that vertices of one name are alike
    int64_t node_count = 0;      // names the record keeps values of
    std::vector<float> node_verts, node_normals, node_colors;
    int data_type = -1, cell_data_type = -1;
    std::vector<double> data, cell_data;
    // The record's own pointers, to tell shared arrays from copies.
    const void* verts_at = nullptr;
    const void* colors_at = nullptr;
    const void* data_at = nullptr;
    const void* cell_colors_at = nullptr;
    int verts_owner = 0, cell_colors_owner = 0;
};

// The values a record keeps per vertex name are those of every vertex of that name: the
// promise a renderer reads them by (count: the vertices that break it).
inline int64_t names_unlike_their_values(const Rec& r) {
    if (r.node_count == 0) return 0;
    int64_t bad = 0;
    auto same = [](const std::vector<float>& per_name, const std::vector<float>& per_vertex,
                   int64_t name, int64_t v) {
        if (per_vertex.empty()) return true;
        if (per_name.empty()) return false;
        return std::memcmp(&per_name[3 * name], &per_vertex[3 * v], 3 * sizeof(float)) == 0;
    };
    for (int64_t v = 0; v < r.nverts; ++v) {
        const int64_t name = r.nodes.empty() ? -1 : r.nodes[v];
        if (name < 0 || name >= r.node_count || r.nspace != 3 ||
            !same(r.node_verts, r.verts, name, v) || !same(r.node_normals, r.normals, name, v) ||
            !same(r.node_colors, r.colors, name, v))
            ++bad;
    }
    return bad;
}

struct Call {
    std::string op;
    std::vector<Rec> recs;
};

inline std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

// Cell-level entries of a record, as a renderer counts them.
inline int64_t cell_entries(const GDgeom& g) {
    switch (g.type) {
        case GD_PRIM_POINTS:
        case GD_PRIM_SPHERES:
            return g.nverts;
        case GD_PRIM_POLYLINE:
            return g.cell_per_segment ? g.nverts - 1 : 1;
        case GD_PRIM_LINES:
            return g.nverts / 2;
        case GD_PRIM_POLYTRI:
            return g.nverts - 2;
        default:
            return g.ncells;
    }
}

template <typename T>
std::vector<T> copy_of(const GDgeom_array& a, int64_t n) {
    if (!a.data || n <= 0) return {};
    const T* p = static_cast<const T*>(a.data);
    return std::vector<T>(p, p + n);
}

inline std::vector<double> values_of(const GDgeom_array& a, int type, int64_t n) {
    std::vector<double> out;
    if (!a.data) return out;
    const int size = GDtype_size(type);
    for (int64_t i = 0; i < n; ++i)
        out.push_back(UTILtype_to_double(type, static_cast<const char*>(a.data) + i * size));
    return out;
}

inline Rec snapshot(const GDgeom& g) {
    Rec r;
    r.type = g.type;
    r.ngeoms = g.ngeoms;
    r.nverts = g.nverts;
    r.ncells = g.ncells;
    r.nspace = g.nspace;
    r.has_surface = g.has_surface;
    r.has_lines = g.has_lines;
    r.per_segment = g.cell_per_segment;
    r.normals_generated = g.normals_generated;
    r.concave = g.concave_flag;
    const int64_t n = g.nverts;
    const int64_t nc = cell_entries(g);
    r.verts = copy_of<float>(g.verts, n * g.nspace);
    r.colors = copy_of<float>(g.colors, 3 * n);
    r.normals = copy_of<float>(g.normals, 3 * n);
    r.radii = copy_of<float>(g.radii, n);
    r.alphas = copy_of<float>(g.alphas, n);
    r.uvs = copy_of<float>(g.uvs, 2 * n);
    r.uvws = copy_of<float>(g.uvws, 3 * n);
    r.cell_colors = copy_of<float>(g.cell_colors, 3 * nc);
    r.cell_normals = copy_of<float>(g.cell_normals, 3 * nc);
    if (g.conn) {
        const int per = g.type == GD_PRIM_TRIS ? 3 : 4;
        r.conn.assign(g.conn, g.conn + per * g.ncells);
    }
    r.sizes = copy_of<int32_t>(g.nnodes_array, g.ncells);
    r.nodes = copy_of<int64_t>(g.vertex_nodes, n);
    r.nodes_alike = g.vertex_nodes_alike;
    r.node_count = g.node_count;
    r.node_verts = copy_of<float>(g.node_verts, 3 * g.node_count);
    r.node_normals = copy_of<float>(g.node_normals, 3 * g.node_count);
    r.node_colors = copy_of<float>(g.node_colors, 3 * g.node_count);
    if (g.data.data) {
        r.data_type = g.data_type;
        r.data = values_of(g.data, g.data_type, n);
    }
    if (g.cell_data.data) {
        r.cell_data_type = g.cell_data_type;
        r.cell_data = values_of(g.cell_data, g.cell_data_type, nc);
    }
    r.verts_at = g.verts.data;
    r.colors_at = g.colors.data;
    r.data_at = g.data.data;
    r.cell_colors_at = g.cell_colors.data;
    r.verts_owner = g.verts.owner;
    r.cell_colors_owner = g.cell_colors.owner;
    return r;
}

inline void take(const char* op, GDgeom* g) {
    Call c{op, {}};
    const int64_t n = g->ngeoms > 1 ? g->ngeoms : 1;
    for (int64_t i = 0; i < n; ++i) c.recs.push_back(snapshot(g[i]));
    calls().push_back(c);
}

#define CV_CELLS_CAPTURE(op)                       \
    inline int capture_##op(GDgeom* g, GDstate*) { \
        take(#op, g);                              \
        return 1;                                  \
    }
CV_CELLS_CAPTURE(prim_3d_points)
CV_CELLS_CAPTURE(prim_3d_spheres)
CV_CELLS_CAPTURE(prim_3d_lines)
CV_CELLS_CAPTURE(prim_3d_polyline)
CV_CELLS_CAPTURE(prim_3d_polytri)
CV_CELLS_CAPTURE(prim_3d_tris)
CV_CELLS_CAPTURE(prim_3d_quads)
CV_CELLS_CAPTURE(prim_2d_points)
CV_CELLS_CAPTURE(prim_2d_lines)
CV_CELLS_CAPTURE(prim_2d_polyline)
CV_CELLS_CAPTURE(prim_2d_polylines)
CV_CELLS_CAPTURE(prim_2d_polytri)
CV_CELLS_CAPTURE(prim_2d_tris)
CV_CELLS_CAPTURE(prim_2d_quads)
CV_CELLS_CAPTURE(prim_2d_polygons)
#undef CV_CELLS_CAPTURE

// The colour of a value: (v / 10, 0.5, 0).
inline void dmap_colors(void*, const void* values, float* rgb, int type, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const double v =
            UTILtype_to_double(type, static_cast<const char*>(values) + i * GDtype_size(type));
        rgb[3 * i] = static_cast<float>(v / 10);
        rgb[3 * i + 1] = 0.5f;
        rgb[3 * i + 2] = 0;
    }
}

// What a source record is made of; empty arrays are absent.
struct Source {
    int nspace = 3;
    std::vector<float> xyz;
    std::vector<float> colors, normals, radii, alphas, uvs, uvws;
    std::vector<uint8_t> argbs, rgbs;
    std::vector<float> values;  // float node values
    int null_flag = 0;
    float null_value = 0;
    std::vector<float> cell_colors, cell_normals;
    std::vector<int32_t> cell_values;  // int cell values
    int cell_null_flag = 0;
    int32_t cell_null_value = 0;
    int has_surface = 0, has_lines = 0;
    int per_segment = 0;
};

template <typename T>
GDgeom_array platform_array(int dtype, const std::vector<T>& v) {
    if (v.empty()) return {};
    void* p = ARRalloc(nullptr, dtype, static_cast<int64_t>(v.size()), nullptr);
    std::memcpy(p, v.data(), v.size() * sizeof(T));
    return {p, nullptr, GD_OWNER_ARRAY};
}

class CellsTest : public view_test::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_TRUE(apply("group cv_dmap { func getColors; ptr localPtr; };\n"));
        dmap_ = obj("cv_dmap");
        ASSERT_EQ(OMset_func_val(OMfind_str_subobj(dmap_, "getColors", 0), OMgeneric(dmap_colors)),
                  1);
        ASSERT_EQ(OMset_ptr_val(OMfind_str_subobj(dmap_, "localPtr", 0), &dmap_, 0), 1);
        field_ = FLDcreate(OMinst_obj, "Field", "f");
        ASSERT_FALSE(OMis_null_obj(field_));
        ASSERT_TRUE(view("v", GD_RENDERER_REC));
        ASSERT_TRUE(apply("GDM.DefaultObject o { input => <-.f; };\n"));
        view_ = record("v");
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(view_->state, nullptr);
        object_ = GDlocal<GDobject>(obj("o"));
        ASSERT_NE(object_, nullptr);
        state_ = view_->state;
        GDrender_ops& o = view_->ops;
        o.prim_3d_points = capture_prim_3d_points;
        o.prim_3d_spheres = capture_prim_3d_spheres;
        o.prim_3d_lines = capture_prim_3d_lines;
        o.prim_3d_polyline = capture_prim_3d_polyline;
        o.prim_3d_polytri = capture_prim_3d_polytri;
        o.prim_3d_tris = capture_prim_3d_tris;
        o.prim_3d_quads = capture_prim_3d_quads;
        o.prim_2d_points = capture_prim_2d_points;
        o.prim_2d_lines = capture_prim_2d_lines;
        o.prim_2d_polyline = capture_prim_2d_polyline;
        o.prim_2d_polylines = capture_prim_2d_polylines;
        o.prim_2d_polytri = capture_prim_2d_polytri;
        o.prim_2d_tris = capture_prim_2d_tris;
        o.prim_2d_quads = capture_prim_2d_quads;
        o.prim_2d_polygons = capture_prim_2d_polygons;
        state_->camera_dim = 3;
        state_->object = object_;
        state_->cmap = dmap_;
        modes(1, 1, 4);
        calls().clear();
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    void TearDown() override {
        release_source();
        // Whatever a draw handed the cache goes with it: every platform array a record shared
        // is given back.
        if (object_) GDobject_free_cache(object_);
        if (live_ >= 0) {
            EXPECT_EQ(ARRtest_live_blocks(), live_);
        }
        calls().clear();
        ViewTest::TearDown();
    }

    void modes(int points, int lines, int surf, int outline = 0) {
        state_->modes[0] = points;
        state_->modes[1] = lines;
        state_->modes[2] = surf;
        state_->outline_mode = outline;
    }

    // A cell set of the type with the cells given (nodes per cell from the type).
    OMobj_id cell_set(const char* type, int64_t ncells, std::vector<int64_t> conn) {
        int n = 0;
        EXPECT_EQ(FLDget_ncell_sets(field_, &n), 1);
        EXPECT_EQ(FLDadd_cell_set(field_, type), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(field_, n, &set), 1);
        EXPECT_EQ(FLDset_ncells(set, ncells), 1);
        if (!conn.empty()) {
            EXPECT_EQ(FLDset_node_connect(set, conn.data(), static_cast<int64_t>(conn.size()), 0),
                      1);
        }
        return set;
    }
    // A polyline or strip set of (first, last) pairs, or a polygon set with its node counts.
    OMobj_id poly_set(const char* type, std::vector<int64_t> conn,
                      std::vector<int32_t> sizes = {}) {
        int n = 0;
        EXPECT_EQ(FLDget_ncell_sets(field_, &n), 1);
        EXPECT_EQ(FLDadd_cell_set(field_, type), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(field_, n, &set), 1);
        const int npolys =
            sizes.empty() ? static_cast<int>(conn.size() / 2) : static_cast<int>(sizes.size());
        EXPECT_EQ(FLDset_npolys(set, npolys), 1);
        EXPECT_EQ(FLDset_poly_connect(set, conn.data(), static_cast<int64_t>(conn.size()), 0), 1);
        if (!sizes.empty()) {
            EXPECT_EQ(FLDset_poly_nnodes(set, sizes.data(), static_cast<int64_t>(sizes.size()), 0),
                      1);
        }
        return set;
    }

    // The source record of the arrays given, as the field dispatcher fills it.
    // The platform arrays alive before the source is made (and the earlier draws' records are
    // dropped) are those alive when the test ends.
    GDgeom* source(const Source& s) {
        release_source();
        GDobject_free_cache(object_);
        live_ = ARRtest_live_blocks();
        src_ = GDgeom{};
        GDgeom_init(&src_, state_);
        std::strcpy(src_.name, "o");
        src_.nspace = s.nspace;
        src_.nverts = static_cast<int64_t>(s.xyz.size()) / s.nspace;
        src_.verts = platform_array(DTYPE_FLOAT, s.xyz);
        src_.colors = platform_array(DTYPE_FLOAT, s.colors);
        src_.normals = platform_array(DTYPE_FLOAT, s.normals);
        src_.radii = platform_array(DTYPE_FLOAT, s.radii);
        src_.alphas = platform_array(DTYPE_FLOAT, s.alphas);
        src_.uvs = platform_array(DTYPE_FLOAT, s.uvs);
        src_.uvws = platform_array(DTYPE_FLOAT, s.uvws);
        src_.argbs = platform_array(DTYPE_BYTE, s.argbs);
        src_.rgbs = platform_array(DTYPE_BYTE, s.rgbs);
        src_.data = platform_array(DTYPE_FLOAT, s.values);
        if (src_.data.data) {
            src_.data_type = DTYPE_FLOAT;
            src_.data_size = 4;
            src_.null_flag = s.null_flag;
            std::memcpy(src_.null_value, &s.null_value, sizeof s.null_value);
        }
        src_.cell_colors = platform_array(DTYPE_FLOAT, s.cell_colors);
        src_.cell_normals = platform_array(DTYPE_FLOAT, s.cell_normals);
        src_.cell_data = platform_array(DTYPE_INT, s.cell_values);
        if (src_.cell_data.data) {
            src_.cell_data_type = DTYPE_INT;
            src_.cell_data_size = 4;
            src_.cell_null_flag = s.cell_null_flag;
            std::memcpy(src_.cell_null_value, &s.cell_null_value, sizeof s.cell_null_value);
        }
        src_.cell_per_segment = s.per_segment;
        src_.has_surface = s.has_surface;
        src_.has_lines = s.has_lines;
        have_src_ = true;
        return &src_;
    }
    void release_source() {
        if (!have_src_) return;
        GDgeom_release(&src_);
        have_src_ = false;
    }

    // The calls of a draw, each call's operation.
    static std::vector<std::string> ops() {
        std::vector<std::string> out;
        for (const Call& c : calls()) out.push_back(c.op);
        return out;
    }

    OMobj_id dmap_ = OMnull_obj;
    OMobj_id field_ = OMnull_obj;
    GDview* view_ = nullptr;
    GDobject* object_ = nullptr;
    GDstate* state_ = nullptr;
    GDgeom src_{};
    bool have_src_ = false;
    int64_t live_ = -1;
};

// Coordinates of a strip or record: the vertices' x values.
inline std::vector<float> xs(const Rec& r) {
    std::vector<float> out;
    for (int64_t i = 0; i < r.nverts; ++i)
        out.push_back(r.verts[static_cast<size_t>(i * r.nspace)]);
    return out;
}

// The red components of cell colours (the value / 10 for colours of values).
inline std::vector<float> reds(const std::vector<float>& rgb) {
    std::vector<float> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(rgb[i]);
    return out;
}

}  // namespace cv_cells
