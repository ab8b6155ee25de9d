// Closed 2-D polylines filled into a byte mask that lines up node for node with a reference
// grid: the grid of the field a graphics object shows, else the polylines' own extent.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/params.h"
#include "src/gd/roi/roi.h"

namespace {

constexpr const char* kRasterRoutine = "GDvector2raster_update";

// The lower corner in coordinates and the size in cells of one unit each. A grid taken from a
// field's dimensions keeps x0 and y0 at 0, so polyline coordinates then count directly as node
// indexes.
struct RasterGrid {
    int64_t width = 0;
    int64_t height = 0;
    float x0 = 0.0f;
    float y0 = 0.0f;
};

// A polyline point in cells from the grid's corner. It may be negative or beyond the grid, since
// clipping is left to fill_polyline.
struct RasterPoint {
    int64_t x;
    int64_t y;
};

void reset_mask(OMobj_id out) {
    const int64_t none[2] = {0, 0};
    FLDset_dims(out, none);
    FLDset_node_data_ncomp(out, 0);
    FLDset_ncell_sets(out, 0);
}

// The grid from a coordinate extent: its lower corner and as many cells as whole units span it.
// Grid sides beyond this are no raster anyone can hold: the extent is refused instead.
constexpr float kMaxSide = 1073741824.0f;

// A coordinate offset as a whole cell index, kept where the arithmetic of the fill stays exact.
int64_t cell_of(float v) {
    // NaN is the one value unequal to itself; it would pass through the clamp, and converting it
    // to an integer is undefined. The limit of 4e18 keeps the sum of two such cells, 8e18, within
    // int64_t. Truncation goes towards zero, so -0.7 becomes cell 0 and not -1.
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::trunc(std::clamp(v, -4.0e18f, 4.0e18f)));
}

bool grid_from_extent(OMobj_id field, RasterGrid* g) {
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    if (FLDget_coord_extent(field, lo, hi) != 1) return false;
    // The added 1 counts the nodes at both ends: 0 to 9 gives 10, and 2.0 to 11.5 gives 10.5, cut
    // to 10.
    const float w = std::trunc(hi[0] - lo[0] + 1.0f);
    const float h = std::trunc(hi[1] - lo[1] + 1.0f);
    // The ranges are tested in negated form because every comparison with NaN is false, so a NaN
    // side is refused together with the negative and oversized ones.
    if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !(w >= 0.0f && w <= kMaxSide) ||
        !(h >= 0.0f && h <= kMaxSide)) {
        ERRerror(kRasterRoutine, 2, ERR_ERROR,
                 "the extent of the polylines (%g by %g) gives no grid to fill", double(w),
                 double(h));
        return false;
    }
    g->x0 = lo[0];
    g->y0 = lo[1];
    g->width = static_cast<int64_t>(w);
    g->height = static_cast<int64_t>(h);
    return true;
}

bool reference_grid(OMobj_id module, OMobj_id polylines, RasterGrid* g) {
    OMobj_id object = OMnull_obj;
    OMobj_id field = OMnull_obj;
    // The shown field takes precedence: its first two dimensions when it has them, else its
    // coordinate extent. Once that field is found, a failure on its extent is final; the
    // polylines' extent serves only when no field can be reached.
    if (GDget_refer_db(module, "obj_in", &object) > 0 &&
        GDget_refer_db(object, "input", &field) > 0) {
        int64_t* dims = nullptr;
        int ndim = 0;
        if (FLDget_dims(field, &dims, &ndim) == 1 && dims) {
            const bool two = ndim >= 2;
            if (two) {
                g->width = dims[0];
                g->height = dims[1];
            }
            ARRfree(dims);
            if (two) return true;
        }
        return grid_from_extent(field, g);
    }
    return grid_from_extent(polylines, g);
}

// One polyline's rows: crossings of every consecutive pair of points (the polyline is not
// closed for the caller), spans between crossing pairs filled.
void fill_polyline(const std::vector<RasterPoint>& pts, std::vector<int64_t>& crossings,
                   const RasterGrid& g, uint8_t inside, uint8_t* mask) {
    // An even-odd scanline fill: for each row the crossing columns are collected, sorted and taken
    // in pairs. `crossings` is scratch space passed in so that its storage is reused from one
    // polyline to the next.
    if (pts.size() < 2) return;
    int64_t y_start = pts[0].y;
    int64_t y_end = pts[0].y;
    for (const RasterPoint& p : pts) {
        y_start = std::min(y_start, p.y);
        y_end = std::max(y_end, p.y);
    }
    // The lower bound of 0 and the cut at the grid's height keep the row pointer inside the mask.
    // Starting below the first real row is harmless, as rows without crossings fill nothing.
    y_start = std::clamp<int64_t>(y_start, 0, 65536);
    y_end = std::min(y_end, g.height);
    for (int64_t y = y_start; y < y_end; ++y) {
        crossings.clear();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const RasterPoint& a = pts[i];
            const RasterPoint& b = pts[i + 1];
            // An edge counts for a row when just one of its ends lies beyond it, so an edge from y
            // 2 to y 5 counts for rows 2, 3 and 4. A vertex shared by two edges is thus not
            // counted twice in passing, and horizontal edges drop out, which keeps the divisor
            // below from being zero.
            if ((a.y > y) == (b.y > y)) continue;
            // The column offset from `a` by linear interpolation. For a = (0,0), b = (10,4) and
            // row 2 it is -10 * -2 / 4 = 5.
            const float t = static_cast<float>(a.x - b.x) * static_cast<float>(a.y - y) /
                            static_cast<float>(b.y - a.y);
            crossings.push_back(a.x + cell_of(t));
        }
        // Few crossings per row: a simple insertion sort.
        for (size_t i = 1; i < crossings.size(); ++i)
            for (size_t j = i; j > 0 && crossings[j - 1] > crossings[j]; --j)
                std::swap(crossings[j - 1], crossings[j]);
        const int64_t k = static_cast<int64_t>(crossings.size());
        // A closed polyline crosses a row an even number of times. An open one can leave a
        // crossing without a partner, and that row is then not filled.
        if (k % 2 != 0) {
            ERRprint(1, "odd %" PRId64 " number of spans!!\n", k - 1);
            continue;
        }
        uint8_t* row = mask + y * g.width;
        for (int64_t s = 0; s < k; s += 2) {
            // Spans are half-open: crossings 2 and 6 fill columns 2 to 5. A span wholly outside
            // the grid ends up with `from` not below `to` and writes nothing.
            const int64_t from = std::max<int64_t>(crossings[s], 0);
            const int64_t to = std::min<int64_t>(crossings[s + 1], g.width);
            for (int64_t x = from; x < to; ++x) row[x] = inside;
        }
    }
}

}  // namespace

// Every exit returns 1, failures included, so the result does not tell whether a mask was made.
int GDvector2raster_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    // Zero for "inside" inverts the mask: the polylines' interior becomes 0 and the rest 255.
    const bool inside_set = p.get<int>("inside").value_or(1) != 0;
    const uint8_t inside = inside_set ? 255 : 0;
    const uint8_t background = inside_set ? 0 : 255;
    const OMobj_id out = p.find("output");
    if (OMis_null_obj(out)) return 1;

    OMobj_id input = OMnull_obj;
    int64_t nnodes = 0;
    int nspace = 0;
    ArrBlock<float> xyz;
    int64_t coord_size = 0;
    if (GDget_refer_db(module, "input", &input) <= 0 || FLDget_nnodes(input, &nnodes) != 1 ||
        nnodes <= 0 || FLDget_nspace(input, &nspace) != 1 || nspace < 1 || nspace > 3 ||
        FLDget_coord(input, xyz.out(), &coord_size, OM_GET_ARRAY_RD) != 1 || !xyz) {
        reset_mask(out);
        return 1;
    }
    // The coordinate array is counted in floats, so 30 values in 3-D are 10 nodes. Polylines are
    // checked against this count, which is what the array really holds.
    const int64_t nused = coord_size / nspace;

    RasterGrid g;
    // The output has not been touched yet, so it keeps its earlier contents when no grid is found.
    if (!reference_grid(module, input, &g)) return 1;
    // Dimensions of the reference field that no mask can have.
    if (g.width < 0 || g.height < 0 || g.width > int64_t(kMaxSide) ||
        g.height > int64_t(kMaxSide)) {
        ERRerror(kRasterRoutine, 2, ERR_ERROR,
                 "the reference grid of %" PRId64 " by %" PRId64 " cells is too large to fill",
                 g.width, g.height);
        return 1;
    }

    const int64_t dims[2] = {g.width, g.height};
    // The first and last node of a uniform grid, in node units: a 10 by 5 grid runs from (0,0) to
    // (9,4).
    float corners[4] = {0.0f, 0.0f, static_cast<float>(g.width - 1),
                        static_cast<float>(g.height - 1)};
    int64_t nmask = 0;
    ArrBlock<uint8_t> mask;
    int type = DTYPE_BYTE;
    int64_t mask_size = 0;
    // The node count follows the dimensions of a uniform output; an output that keeps its own
    // count is given it.
    if (FLDset_dims(out, dims) != 1) return 1;
    // Both sides are at most 2^30 by now, so the product is at most 2^60 and fits int64_t.
    if (FLDget_nnodes(out, &nmask) != 1 || nmask != g.width * g.height) {
        if (FLDset_nnodes(out, g.width * g.height) != 1) return 1;
    }
    if (FLDset_points(out, corners, 4, OM_SET_ARRAY_COPY) != 1 ||
        FLDset_node_data_ncomp(out, 1) != 1 || FLDset_node_data_veclen(out, 0, 1) != 1 ||
        FLDget_node_data(out, 0, &type, mask.out(), &mask_size, OM_GET_ARRAY_WR) != 1 || !mask ||
        mask_size < g.width * g.height)
        return 1;
    // The background goes in first because the fill writes interior cells only.
    std::memset(mask.get(), background, static_cast<size_t>(mask_size));

    const std::string name = p.get_string("name").value_or("");
    int nsets = 0;
    if (FLDget_ncell_sets(input, &nsets) != 1) nsets = 0;
    bool found = false;
    bool told_range = false;
    std::vector<RasterPoint> pts;
    pts.reserve(128);
    std::vector<int64_t> crossings;
    crossings.reserve(256);
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(input, s, &set) != 1) continue;
        // Without a name, every polyline set of the input takes part.
        if (!name.empty()) {
            char user[129] = {};
            if (FLDget_cell_set_user_name(set, user, sizeof user) != 1 || name != user) continue;
        }
        char kind[64] = {};
        if (FLDget_cell_set_name(set, kind, sizeof kind) != 1 || std::strcmp(kind, "Polyline") != 0)
            continue;
        // Set before the connectivity is read: a matching set whose polylines cannot be read still
        // yields a background mask and not a reset output.
        found = true;
        int npolys = 0;
        ArrBlock<int64_t> conn;
        int64_t conn_size = 0;
        if (FLDget_npolys(set, &npolys) != 1 ||
            FLDget_poly_connect(set, conn.out(), &conn_size, OM_GET_ARRAY_RD) != 1 || !conn)
            continue;
        // The connectivity holds an inclusive pair of first and last node per polyline, so
        // polyline 3 reads entries 6 and 7. The second condition stops at an array shorter than
        // the polyline count promises.
        for (int64_t k = 0; k < npolys && 2 * k + 1 < conn_size; ++k) {
            const int64_t first = conn[2 * k];
            const int64_t last = conn[2 * k + 1];
            // A polyline naming nodes the coordinates do not hold is left out, said once.
            if (first < 0 || last < first || last >= nused) {
                if (!told_range)
                    ERRerror(kRasterRoutine, 5, ERR_ERROR,
                             "polyline %" PRId64 " of cell set %d names nodes %" PRId64
                             " to %" PRId64 " of %" PRId64 "; left out",
                             k, s, first, last, nused);
                told_range = true;
                continue;
            }
            pts.clear();
            for (int64_t n = first; n <= last; ++n) {
                const float* c = xyz.get() + n * nspace;
                // One-dimensional coordinates have no y; such points all lie at y = 0.
                const float y = nspace > 1 ? c[1] : 0.0f;
                pts.push_back({cell_of(c[0] - g.x0), cell_of(y - g.y0)});
            }
            // Each polyline is filled on its own, so overlapping ones add up to a union; one
            // inside another cuts no hole.
            fill_polyline(pts, crossings, g, inside, mask.get());
        }
    }
    if (!found) {
        // The hold on the data array is given up before reset_mask takes the node data off the
        // output.
        mask = ArrBlock<uint8_t>();
        reset_mask(out);
    }
    return 1;
}
