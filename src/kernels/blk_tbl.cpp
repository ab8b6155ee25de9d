// Block tables and point location. A table chains, per block of a uniform grid over the mesh's
// extent, every cell whose bounding box overlaps the block; location tries the cells of the
// point's block newest first, so that later sets win over earlier ones and, within a set or a
// structured grid, higher cell numbers over lower ones.
#include "src/kernels/blk_tbl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/interp_table.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/interp.h"
#include "src/kernels/mesh_cache.h"

namespace {

constexpr const char* kBuildLabel = "building block table";
// The build asks whether to stop once every this many cells.
constexpr int kCellsPerCheck = 400;
// Floats of one entry's cell box: the lower corner, then the upper one.
constexpr int64_t kBoxFloats = 6;

// A block coordinate (already scaled to blocks) as a block index within 0 .. nblk - 1; a value
// that is not a number lands in block 0 like one below the grid.
int32_t block_index(float q, int32_t nblk) {
    if (!(q >= 1.0f)) return 0;
    if (q >= static_cast<float>(nblk - 1)) return nblk - 1;
    return static_cast<int32_t>(q);
}

// The block along axis a that holds coordinate x of a mesh whose extent on that axis starts at
// lo and spans e.
int32_t axis_block(float x, float lo, float e, int32_t nblk) {
    if (!(static_cast<double>(e) > 1e-30)) return 0;
    return block_index((x - lo) * static_cast<float>(nblk - 1) / e, nblk);
}

// True when the point lies beyond the box widened by tol on any axis (a point that is not a
// number lies beyond every box).
bool outside_box(const float* box, const float* point, double tol) {
    for (int a = 0; a < 3; ++a) {
        const double p = point[a];
        if (!(p >= static_cast<double>(box[a]) - tol && p <= static_cast<double>(box[3 + a]) + tol))
            return true;
    }
    return false;
}

// The table's entry arrays as lists while cells are listed: they grow by half their room, and
// go back into the table however the listing ends.
class Entries {
  public:
    explicit Entries(block_table* t)
        : t_(t),
          cells_(ArrBlock<int64_t>(std::exchange(t->cells, nullptr), t->capacity), t->count),
          next_(ArrBlock<int64_t>(std::exchange(t->next, nullptr), t->capacity), t->count),
          boxes_(ArrBlock<float>(std::exchange(t->boxes, nullptr), t->capacity * kBoxFloats),
                 t->count * kBoxFloats) {}
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    ~Entries() {
        t_->count = cells_.size();
        t_->capacity =
            std::min({cells_.capacity(), next_.capacity(), boxes_.capacity() / kBoxFloats});
        t_->cells = cells_.release(nullptr, nullptr);
        t_->next = next_.release(nullptr, nullptr);
        t_->boxes = boxes_.release(nullptr, nullptr);
    }

    // Lists the cell in every block that its box [lo, hi] touches → false (after a report) when
    // the entry arrays cannot grow.
    bool add_cell(const float* mesh_min, const float* mesh_max, const float* lo, const float* hi,
                  int64_t cell, const char* routine) {
        int32_t first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
        for (int a = 0; a < t_->nspace; ++a) {
            const float e = mesh_max[a] - mesh_min[a];
            first[a] = axis_block(lo[a], mesh_min[a], e, t_->nblk);
            last[a] = axis_block(hi[a], mesh_min[a], e, t_->nblk);
        }
        const int64_t nblk = t_->nblk;
        for (int64_t k = first[2]; k <= last[2]; ++k) {
            for (int64_t j = first[1]; j <= last[1]; ++j) {
                for (int64_t i = first[0]; i <= last[0]; ++i) {
                    if (!add_entry((k * nblk + j) * nblk + i, cell, lo, hi)) {
                        ERRerror(routine, 0, ERR_ERROR, "cannot grow the block table");
                        return false;
                    }
                }
            }
        }
        return true;
    }

  private:
    // The cell as the newest entry of the block's chain → false (nothing added) when a list
    // cannot grow.
    bool add_entry(int64_t block, int64_t cell, const float* lo, const float* hi) {
        const int64_t e = cells_.size();
        float* box = boxes_.extend(kBoxFloats);
        if (!box || !cells_.push_back(cell) || !next_.push_back(t_->heads[block])) {
            cells_.truncate(e);
            next_.truncate(e);
            boxes_.truncate(e * kBoxFloats);
            return false;
        }
        t_->heads[block] = e;
        for (int a = 0; a < 3; ++a) {
            box[a] = a < t_->nspace ? lo[a] : 0.0f;
            box[3 + a] = a < t_->nspace ? hi[a] : 0.0f;
        }
        return true;
    }

    block_table* t_;
    ArrList<int64_t> cells_;
    ArrList<int64_t> next_;
    ArrList<float> boxes_;
};

// The bounding box of n nodes over the first nspace coordinates → false (after a report) when a
// node number lies outside the mesh.
bool node_box(const mesh_info* mi, const int64_t* nodes, int n, int64_t cell, const char* routine,
              float* lo, float* hi) {
    const int ns = mi->nspace;
    for (int k = 0; k < n; ++k) {
        const int64_t node = nodes[k];
        if (node < 0 || node >= mi->nnodes) {
            ERRverror(routine, ERR_ERROR, "cell %lld lists node %lld of a mesh of %lld nodes",
                      static_cast<long long>(cell), static_cast<long long>(node),
                      static_cast<long long>(mi->nnodes));
            return false;
        }
        const float* p = mi->coords + node * ns;
        for (int a = 0; a < ns; ++a) {
            lo[a] = k == 0 ? p[a] : std::min(lo[a], p[a]);
            hi[a] = k == 0 ? p[a] : std::max(hi[a], p[a]);
        }
    }
    return true;
}

// Steps shared by both builders: coordinates at hand, an empty table over the mesh's extent, and
// the status range opened. → the table, or null (with *table null) on failure.
block_table* start_table(mesh_info* mesh, block_table** table) {
    *table = nullptr;
    if (!kt_kernels::mesh_coords(mesh)) return nullptr;
    block_table* t = nullptr;
    if (!block_table_new(mesh->total_ncells, mesh->nspace, &t)) return nullptr;
    for (int a = 0; a < t->nspace; ++a) {
        t->min[a] = mesh->coord_min[a];
        t->max[a] = mesh->coord_max[a];
    }
    *table = t;
    OMpush_status_range(0, 100);
    return t;
}

// Lays every chain out in consecutive entries, in its own order, so that location walks memory
// forward instead of hopping across entries added for other blocks. The chains and the order of
// their cells stay as built. Without the scratch memory the table is left as it is: still valid.
void compact_chains(block_table* t) {
    // Every entry from 1 up is written below, so the scratch needs no clearing.
    const auto count = static_cast<size_t>(t->count);
    std::unique_ptr<int64_t[]> cells, next;
    std::unique_ptr<float[]> boxes;
    try {
        cells = std::make_unique_for_overwrite<int64_t[]>(count);
        next = std::make_unique_for_overwrite<int64_t[]>(count);
        boxes = std::make_unique_for_overwrite<float[]>(count * kBoxFloats);
    } catch (const std::bad_alloc&) {
        return;
    }
    cells[0] = next[0] = 0;
    std::fill_n(boxes.get(), kBoxFloats, 0.0f);
    int64_t out = 1;
    for (int64_t b = 0; b < t->nblocks; ++b) {
        int64_t e = t->heads[b];
        if (e == 0) continue;
        t->heads[b] = out;
        for (; e != 0; e = t->next[e], ++out) {
            cells[out] = t->cells[e];
            next[out] = out + 1;
            std::copy_n(t->boxes + e * kBoxFloats, kBoxFloats, boxes.get() + out * kBoxFloats);
        }
        next[out - 1] = 0;
    }
    std::copy_n(cells.get(), count, t->cells);
    std::copy_n(next.get(), count, t->next);
    std::copy_n(boxes.get(), count * kBoxFloats, t->boxes);
}

int finish_table(block_table* t) {
    compact_chains(t);
    int stop = 0;
    OMstatus_check(100, nullptr, &stop);
    OMpop_status_range();
    return 1;
}

int fail_table() {
    OMpop_status_range();
    return 0;
}

int interrupt_table(block_table** table) {
    FLDinterp_end(*table);
    *table = nullptr;
    OMpop_status_range();
    return 0;
}

// How listing the cells ended.
constexpr int kListed = 1;
constexpr int kFailed = 0;
constexpr int kStopped = -1;

int end_table(block_table** table, int listed) {
    if (listed == kListed) return finish_table(*table);
    return listed == kStopped ? interrupt_table(table) : fail_table();
}

int list_set_cells(mesh_info* mesh, block_table* t, const char* routine) {
    Entries entries(t);
    const float factor = static_cast<float>(100.0 / static_cast<double>(mesh->total_ncells));
    int64_t counted = 0;
    int since_check = 0;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int32_t set = 0; set < mesh->ncell_sets; ++set) {
        const int n = mesh->cell_nnodes[set];
        const int64_t ncells = mesh->ncells[set];
        // Sets without node lists (polygons, polyhedra) have nothing to locate in.
        if (n <= 0 || ncells <= 0) continue;
        const int64_t* connect = kt_kernels::mesh_set_connect(mesh, set);
        if (!connect) return kFailed;
        for (int64_t c = 0; c < ncells; ++c) {
            if (since_check == kCellsPerCheck) {
                int stop = 0;
                OMstatus_check(static_cast<int>(static_cast<float>(counted) * factor), kBuildLabel,
                               &stop);
                since_check = 0;
                if (stop) return kStopped;
            } else {
                ++since_check;
            }
            ++counted;
            const int64_t cell = mesh->cell_start[set] + c;
            if (!node_box(mesh, connect + c * n, n, cell, routine, lo, hi) ||
                !entries.add_cell(mesh->coord_min, mesh->coord_max, lo, hi, cell, routine))
                return kFailed;
        }
    }
    return kListed;
}

int list_grid_cells(mesh_info* mesh, block_table* t, const char* routine) {
    Entries entries(t);
    // An axis of one node is walked as two: its cells have their corners there twice.
    int64_t count[3] = {2, 2, 2};
    for (int a = 0; a < mesh->ndim; ++a) count[a] = mesh->dims[a] == 1 ? 2 : mesh->dims[a];
    const int64_t d0 = mesh->dims[0];
    const int64_t d01 = d0 * (mesh->ndim > 1 ? mesh->dims[1] : 1);
    const int n = mesh->cell_nnodes[0];
    const float factor = static_cast<float>(100.0 / static_cast<double>(count[2] - 1));
    int64_t nodes[8];
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int64_t k = 0; k + 1 < count[2]; ++k) {
        if (k & 1) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(k) * factor), kBuildLabel, &stop);
            if (stop) return kStopped;
        }
        for (int64_t j = 0; j + 1 < count[1]; ++j) {
            for (int64_t i = 0; i + 1 < count[0]; ++i) {
                const int64_t cell = i + j * d0 + k * d01;
                if (!kt_kernels::struct_cell_corners(mesh, cell, n, nodes)) continue;
                if (!node_box(mesh, nodes, n, cell, routine, lo, hi) ||
                    !entries.add_cell(mesh->coord_min, mesh->coord_max, lo, hi, cell, routine))
                    return kFailed;
            }
        }
    }
    return kListed;
}

}  // namespace

int block_table_new(int64_t total_ncells, int32_t nspace, block_table** out) {
    if (!out || nspace < 1 || nspace > 3) return 0;
    int32_t nblk = 30;
    int32_t capacity = 2000;
    if (total_ncells < 1000) {
        nblk = 7;
        capacity = 500;
    } else if (total_ncells < 2000) {
        nblk = 10;
        capacity = 1000;
    } else if (total_ncells < 20000) {
        nblk = 16;
    } else if (total_ncells < 200000) {
        nblk = 22;
    }
    int64_t nblocks = 1;
    for (int a = 0; a < nspace; ++a) nblocks *= nblk;

    ArrBlock<int64_t> heads, cells, next;
    ArrBlock<float> boxes;
    auto* t = static_cast<block_table*>(std::calloc(1, sizeof(block_table)));
    if (!t || !heads.alloc(nblocks) || !cells.alloc(capacity) || !next.alloc(capacity) ||
        !boxes.alloc(capacity * kBoxFloats)) {
        std::free(t);
        ERRerror("block_table_new", 0, ERR_ERROR, "cannot allocate the block table");
        return 0;
    }
    t->heads = heads.release();
    t->cells = cells.release();
    t->next = next.release();
    t->boxes = boxes.release();
    t->nblocks = nblocks;
    t->nblk = nblk;
    t->nspace = nspace;
    t->capacity = capacity;
    t->count = 1;
    *out = t;
    return 1;
}

int interp_init_func(mesh_info* mesh, block_table** table) {
    static const char kRoutine[] = "interp_init_func";
    if (!mesh || !table) return 0;
    block_table* t = start_table(mesh, table);
    if (!t) return 0;
    return end_table(table, list_set_cells(mesh, t, kRoutine));
}

int interp_init_func_struct(mesh_info* mesh, block_table** table) {
    static const char kRoutine[] = "interp_init_func_struct";
    if (!mesh || !table) return 0;
    if (mesh->ndim < 1 || mesh->ndim > 3 || !mesh->dims || mesh->ncell_sets < 1 ||
        !mesh->cell_nnodes) {
        *table = nullptr;
        return 0;
    }
    block_table* t = start_table(mesh, table);
    if (!t) return 0;
    return end_table(table, list_grid_cells(mesh, t, kRoutine));
}

int interp_init_func_unif(mesh_info* /*mesh*/, block_table** table) {
    if (table) *table = nullptr;
    return 1;
}

int interp_init_func_rect(mesh_info* /*mesh*/, block_table** table) {
    if (table) *table = nullptr;
    return 1;
}

int find_cell_set(const mesh_info* mesh, int64_t cell, int64_t* local, int32_t* set) {
    // A negative number would land in the first set at a negative index.
    if (!mesh || cell < 0) return 0;
    for (int32_t s = 0; s < mesh->ncell_sets; ++s) {
        *local = cell - mesh->cell_start[s];
        if (*local < mesh->ncells[s]) {
            *set = s;
            break;
        }
    }
    return *set >= 0 ? 1 : 0;
}

int find_cell_func(mesh_info* mesh, block_table* table, const float* point, int64_t* cell,
                   float* rst) {
    if (!kt_kernels::mesh_coords(mesh)) return 0;
    const auto interp_cell = mesh->methods ? mesh->methods->interp_cell : nullptr;
    if (!interp_cell) {
        ERRprint(2, "UTILfind_cell: unable to find interp_cell function\n");
        return -1;
    }
    if (!table) {
        ERRerror("UTILfind_cell", 0, ERR_ERROR, "no block table: the mesh was not prepared");
        return 0;
    }
    const block_table& t = *table;
    const float sum = (t.max[0] - t.min[0]) + (t.max[1] - t.min[1]) + (t.max[2] - t.min[2]);
    const float tol = static_cast<float>(1e-6 * static_cast<double>(sum));
    int64_t b[3] = {0, 0, 0};
    for (int a = 0; a < t.nspace; ++a) {
        if (!(point[a] >= t.min[a] - tol && point[a] <= t.max[a] + tol)) return 0;
        b[a] = axis_block(point[a], t.min[a], t.max[a] - t.min[a], t.nblk);
    }
    const int64_t block = (b[2] * t.nblk + b[1]) * t.nblk + b[0];
    // The box test is the one interp_cell makes first, on the same nodes in the same precision,
    // so skipping the call for a box that rejects the point changes no answer; it only spares
    // gathering the cell's nodes, which is most of the work for the many candidates of a block.
    const double dtol = tol;
    int64_t tried = -1;
    for (int64_t e = t.heads[block]; e != 0; e = t.next[e]) {
        const int64_t c = t.cells[e];
        if (c < 0) {
            *cell = -1;
            return -1;
        }
        tried = c;
        if (t.boxes && outside_box(t.boxes + e * kBoxFloats, point, dtol)) continue;
        *cell = c;
        if (interp_cell(mesh, c, point, 1, dtol, rst) > 0) return 1;
    }
    *cell = tried;
    return 0;
}

namespace {

// Coordinate a of point p of a regular mesh's points (0 for an axis the points do not have).
float grid_point(const mesh_info* mi, const float* points, int64_t p, int a) {
    return a < mi->nspace ? points[p * mi->nspace + a] : 0.0f;
}

bool within(float x, float lo, float hi) {
    const double v = x;
    return v <= static_cast<double>(hi) + 1e-30 && v >= static_cast<double>(lo) - 1e-30;
}

// An index from a scaled coordinate, kept within 0 .. last.
int64_t clamp_index(float q, int64_t last) {
    if (!(q >= 1.0f) || last <= 0) return 0;
    if (q >= static_cast<float>(last)) return last;
    return static_cast<int64_t>(q);
}

bool valid_grid(const mesh_info* mi) {
    if (!mi || mi->ndim < 1 || mi->ndim > 3 || !mi->dims) return false;
    for (int a = 0; a < mi->ndim; ++a)
        if (mi->dims[a] < 1) return false;
    return true;
}

// The axes beyond the grid's index axes must hold the point within the grid's corners.
bool within_other_axes(const mesh_info* mi, const float* points, const float* point) {
    for (int a = mi->ndim; a < mi->nspace && a < 3; ++a)
        if (!within(point[a], grid_point(mi, points, 0, a), grid_point(mi, points, 1, a)))
            return false;
    return true;
}

// Cell number and parametric coordinates from per-axis indices and fractions.
int found(const mesh_info* mi, const int64_t* idx, const float* f, int64_t* cell, float* rst) {
    const int64_t d0 = mi->dims[0];
    const int64_t d1 = mi->ndim > 1 ? mi->dims[1] : 1;
    *cell = idx[0] + idx[1] * d0 + idx[2] * d0 * d1;
    kt_kernels::struct_fractions_to_rst(mi->ndim, f, rst);
    return 1;
}

}  // namespace

int find_cell_func_unif(mesh_info* mesh, block_table* /*table*/, const float* point, int64_t* cell,
                        float* rst) {
    // Probing calls this once per sample: the cached points are taken without a call, and the
    // cell number is summed up axis by axis.
    const float* pts = mesh && mesh->points ? mesh->points : kt_kernels::mesh_points(mesh);
    if (!pts) return 0;
    *cell = -1;
    rst[0] = rst[1] = rst[2] = 0.0f;
    if (!valid_grid(mesh)) return 0;
    const int ndim = mesh->ndim;
    const int64_t* dims = mesh->dims;
    float f[3] = {0.0f, 0.0f, 0.0f};
    int64_t c = 0, stride = 1;
    for (int a = 0; a < ndim; ++a) {
        const float lo = grid_point(mesh, pts, 0, a), hi = grid_point(mesh, pts, 1, a);
        const int64_t n = dims[a];
        if (!within(point[a], lo, hi)) return 0;
        if (lo != hi && n != 1) {
            const float h =
                static_cast<float>((static_cast<double>(hi) - lo) / static_cast<double>(n - 1));
            const float q = (point[a] - lo) * (1.0f / h);
            const int64_t i = clamp_index(q, n - 2);
            f[a] = (q - static_cast<float>(i)) * 2.0f - 1.0f;
            c += i * stride;
        }
        stride *= n;
    }
    if (!within_other_axes(mesh, pts, point)) return 0;
    *cell = c;
    kt_kernels::struct_fractions_to_rst(ndim, f, rst);
    return 1;
}

int find_cell_func_rect(mesh_info* mesh, block_table* /*table*/, const float* point, int64_t* cell,
                        float* rst) {
    const float* pts = kt_kernels::mesh_points(mesh);
    if (!pts) return 0;
    *cell = -1;
    rst[0] = rst[1] = rst[2] = 0.0f;
    if (!valid_grid(mesh)) return 0;
    int64_t idx[3] = {0, 0, 0};
    float f[3] = {0.0f, 0.0f, 0.0f};
    int64_t base = 0;
    for (int a = 0; a < mesh->ndim; base += mesh->dims[a], ++a) {
        const int64_t n = mesh->dims[a];
        auto x = [&](int64_t m) { return grid_point(mesh, pts, base + m, a); };
        const float p = point[a];
        if (!within(p, x(0), x(n - 1))) return 0;
        int64_t m = 0;
        while (m + 1 < n && !(x(m) <= p && p <= x(m + 1))) ++m;
        if (m + 1 < n) {
            idx[a] = m;
            const float width = x(m + 1) - x(m);
            // Two grid lines at one coordinate make a cell of no width: its middle, as for an
            // axis of one node, rather than a division by zero.
            f[a] = width != 0.0f ? (p - x(m)) / width * 2.0f - 1.0f : 0.0f;
        } else {
            // One node, or a point within the margin beyond an end node: the nearest end cell.
            idx[a] = (n > 1 && std::abs(p - x(n - 1)) < std::abs(p - x(0))) ? n - 2 : 0;
            f[a] = 0.0f;
        }
    }
    if (!within_other_axes(mesh, pts, point)) return 0;
    return found(mesh, idx, f, cell, rst);
}
