// Null-cell removal: the cells, strip pairs and line runs that touch missing data are taken out
// before conversion, so that nothing is drawn where a field has no data. By node values when the
// mesh record has them with a null flag, else by cell values with theirs; values are null when
// they equal the null value in their own type.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_geom.h"

namespace {

constexpr const char* kOutOfRange = "connectivity values out of range";

using NcNullTest = bool (*)(const void* values, int64_t i, const unsigned char* null);

template <typename T>
bool nc_is_null(const void* values, int64_t i, const unsigned char* null) {
    T v;
    T n;
    std::memcpy(&v, static_cast<const unsigned char*>(values) + i * static_cast<int64_t>(sizeof(T)),
                sizeof v);
    std::memcpy(&n, null, sizeof n);
    return v == n;
}

NcNullTest nc_test_of(int type) {
    switch (type) {
        case DTYPE_CHAR:
            return nc_is_null<int8_t>;
        case DTYPE_SHORT:
            return nc_is_null<int16_t>;
        case DTYPE_INT:
            return nc_is_null<int32_t>;
        case DTYPE_FLOAT:
            return nc_is_null<float>;
        case DTYPE_DOUBLE:
            return nc_is_null<double>;
        case DTYPE_LONG:
            return nc_is_null<int64_t>;
        default:
            return nc_is_null<uint8_t>;
    }
}

// What decides a null: node values (limit: the record's node count, 0 when it is not known) or
// cell values.
struct NcMode {
    bool node = false;
    bool cell = false;
    const void* values = nullptr;
    NcNullTest is_null = nullptr;
    const unsigned char* null = nullptr;
    int64_t limit = 0;
};

NcMode nc_mode(const GDgeom* g) {
    NcMode m;
    if (g->data.data && g->null_flag) {
        m.node = true;
        m.values = g->data.data;
        m.is_null = nc_test_of(g->data_type);
        m.null = g->null_value;
        m.limit = g->nverts;
    } else if (g->cell_data.data && g->cell_null_flag) {
        m.cell = true;
        m.values = g->cell_data.data;
        m.is_null = nc_test_of(g->cell_data_type);
        m.null = g->cell_null_value;
    }
    return m;
}

// Whether node value i may be read: beyond the node count it would be read outside the array.
bool nc_in_range(const NcMode& m, int64_t i) {
    return i >= 0 && (m.limit <= 0 || i < m.limit);
}

void nc_drop_nonull(GDgeom* g) {
    if (g->cell_data_nonull_owned) std::free(g->cell_data_nonull);
    g->cell_data_nonull = nullptr;
    g->cell_data_nonull_owned = 0;
}

// Heap memory for the compacted cell values → null when memory ran out for good.
bool nc_alloc_nonull(GDgeom* g, int64_t count) {
    const size_t size = static_cast<size_t>(GDtype_size(g->cell_data_type));
    g->cell_data_nonull =
        kt::alloc_elements(static_cast<size_t>(count > 0 ? count : 1), size, "Cannot allocate cell values");
    if (!g->cell_data_nonull) return false;
    g->cell_data_nonull_owned = 1;
    return true;
}

void nc_append_value(GDgeom* g, int64_t at, int64_t cell) {
    const int64_t size = GDtype_size(g->cell_data_type);
    std::memcpy(static_cast<unsigned char*>(g->cell_data_nonull) + at * size,
                static_cast<const unsigned char*>(g->cell_data.data) + cell * size,
                static_cast<size_t>(size));
}

// A zeroed heap list of count int64 → null when memory ran out for good.
int64_t* nc_heap_list(int64_t count, const char* what) {
    return static_cast<int64_t*>(
        kt::alloc_elements(static_cast<size_t>(count > 0 ? count : 1), sizeof(int64_t), what));
}

}  // namespace

int64_t GDremove_null_cells(int64_t ncells, int64_t** conn, int nodes, GDgeom* geom, int poly) {
    if (!geom || !conn || !*conn || ncells <= 0 || nodes <= 0) return ncells;
    if (!geom->null_flag && !geom->cell_null_flag) return ncells;
    if (!geom->data.data && !geom->cell_data.data) return ncells;
    nc_drop_nonull(geom);

    const int per = poly ? 2 : nodes;
    int64_t entries = 0;
    ArrBlock<int64_t> copy;
    if (__builtin_mul_overflow(ncells, static_cast<int64_t>(per), &entries) ||
        !copy.alloc(entries)) {
        ERRverror("GDremove_null_cells", ERR_ERROR, "can't allocate new connectivity array");
        return ncells;
    }
    std::memcpy(copy.get(), *conn, static_cast<size_t>(entries) * sizeof(int64_t));
    ArrBlock<int64_t>{*conn}.reset();  // the caller's reference, replaced by the copy
    int64_t* const fresh = copy.release();
    *conn = fresh;

    const NcMode m = nc_mode(geom);
    if (!m.node && !m.cell) return ncells;  // flags without the values they mark
    if (m.cell && !nc_alloc_nonull(geom, ncells)) return ncells;

    int64_t kept = 0;
    bool bad_index = false;
    for (int64_t c = 0; c < ncells && !bad_index; ++c) {
        const int64_t* e = fresh + c * per;
        bool null = false;
        if (m.cell) {
            null = m.is_null(m.values, c, m.null);
        } else if (poly) {
            // Every node of the run, first to last; the run ends at its first null node.
            if (e[0] <= e[1] && (!nc_in_range(m, e[0]) || !nc_in_range(m, e[1]))) bad_index = true;
            for (int64_t i = e[0]; i <= e[1] && !null && !bad_index; ++i)
                null = m.is_null(m.values, i, m.null);
        } else {
            for (int j = 0; j < per && !null; ++j) {
                if (!nc_in_range(m, e[j])) {
                    bad_index = true;
                    break;
                }
                null = m.is_null(m.values, e[j], m.null);
            }
        }
        if (null || bad_index) continue;
        if (kept != c)
            std::memmove(fresh + kept * per, e, static_cast<size_t>(per) * sizeof(int64_t));
        if (m.cell) nc_append_value(geom, kept, c);
        ++kept;
    }
    if (bad_index) {
        // A node index beyond the values would be read outside them: nothing is drawn.
        ERRverror("GDremove_null_cells", ERR_ERROR, kOutOfRange);
        kept = 0;
    }
    if (kept == 0) {
        ArrBlock<int64_t>{fresh}.reset();
        *conn = nullptr;
        nc_drop_nonull(geom);
    }
    return kept;
}

void GDremove_null_cells_done(GDgeom* geom, int64_t* conn) {
    if (geom) nc_drop_nonull(geom);
    ArrBlock<int64_t>{conn}.reset();
}

int64_t GDremove_null_row_cells(int64_t npairs, int64_t node_offset, int64_t cell_offset,
                                GDgeom* geom, int64_t** pairs) {
    if (!geom || !pairs || !*pairs || npairs <= 0) return npairs;
    const NcMode m = nc_mode(geom);
    if (!m.node && !m.cell) return npairs;
    const int64_t* in = *pairs;
    // Kept pairs and bridges: at most two entries per pair of the row.
    int64_t* out = nc_heap_list(4 * npairs, "can't allocate new_conn");
    if (!out) return npairs;
    nc_drop_nonull(geom);
    int64_t np = 0;
    auto append = [&](int64_t a, int64_t b) {
        out[2 * np] = a;
        out[2 * np + 1] = b;
        ++np;
    };
    bool drawable = false;
    bool bad_index = false;

    if (m.cell) {
        // Values of kept cells, two for each bridge.
        if (!nc_alloc_nonull(geom, 3 * npairs)) {
            std::free(out);
            return npairs;
        }
        int64_t nv = 0;
        bool prev_kept = false;
        bool last_bridge = false;
        for (int64_t k = 0; k + 1 < npairs; ++k) {
            const int64_t cell = cell_offset + k;
            if (!m.is_null(m.values, cell, m.null)) {
                if (!prev_kept) append(in[2 * k], in[2 * k + 1]);
                append(in[2 * k + 2], in[2 * k + 3]);
                nc_append_value(geom, nv++, cell);
                prev_kept = true;
                last_bridge = false;
                drawable = true;
            } else if (prev_kept && k < npairs - 2) {
                // Degenerate triangles join this run to the next, keeping the row one strip.
                append(in[2 * k + 1], in[2 * k + 2]);
                nc_append_value(geom, nv++, cell);
                nc_append_value(geom, nv++, cell);
                prev_kept = false;
                last_bridge = true;
            } else {
                if (last_bridge) out[2 * (np - 1) + 1] = in[2 * k + 2];
                prev_kept = false;
            }
        }
        // A bridge that no run follows would lead the strip to a pair that was never written.
        if (last_bridge) --np;
    } else {
        auto valid = [&](int64_t k) {
            for (int j = 0; j < 2; ++j) {
                const int64_t i = node_offset + in[2 * k + j];
                if (!nc_in_range(m, i)) {
                    bad_index = true;
                    return false;
                }
                if (m.is_null(m.values, i, m.null)) return false;
            }
            return true;
        };
        bool in_run = false;
        int64_t run = 0;
        int64_t pending = -1;  // the bridge waiting for its second node
        for (int64_t k = 0; k < npairs && !bad_index; ++k) {
            if (valid(k)) {
                if (pending >= 0) {
                    out[2 * pending + 1] = in[2 * k];
                    pending = -1;
                }
                if (!in_run && k == npairs - 1) {
                    in_run = true;  // a lone pair at the end makes no cell
                    continue;
                }
                append(in[2 * k], in[2 * k + 1]);
                in_run = true;
                if (++run >= 2) drawable = true;
            } else if (!bad_index) {
                if (in_run && k < npairs - 2) {
                    pending = np;
                    append(in[2 * k - 1], 0);
                }
                in_run = false;
                run = 0;
            }
        }
        if (pending >= 0) out[2 * pending + 1] = out[2 * pending];
    }

    if (bad_index) ERRverror("GDremove_null_row_cells", ERR_ERROR, kOutOfRange);
    if (bad_index || !drawable || np == 0) {
        std::free(out);
        *pairs = nullptr;
        nc_drop_nonull(geom);
        return 0;
    }
    *pairs = out;
    return np;
}

int64_t GDget_null_free_spans(int64_t nnodes, int64_t node_offset, int64_t cell_offset,
                              GDgeom* geom, const int64_t* nodes, const int64_t* cells,
                              int64_t** start, int64_t** length) {
    if (!start || !length) return 0;
    *start = nullptr;
    *length = nullptr;
    if (!geom) return 1;
    const NcMode m = nc_mode(geom);
    // Without nulls to test the whole line is one run.
    if ((!m.node && !m.cell) || (m.node && !nodes) || (m.cell && !cells)) return 1;
    const int64_t n = m.node ? nnodes : nnodes - 1;
    if (n <= 0) return 0;
    auto is_null = [&](int64_t i, bool* bad) {
        const int64_t v = m.node ? node_offset + nodes[i] : cell_offset + cells[i];
        if (m.node && !nc_in_range(m, v)) {
            *bad = true;
            return true;
        }
        return m.is_null(m.values, v, m.null);
    };
    int64_t runs = 0;
    bool bad = false;
    for (int64_t i = 0; i < n && !bad; ++i)
        if (!is_null(i, &bad) && (i == 0 || is_null(i - 1, &bad))) ++runs;
    if (bad) {
        ERRverror("GDget_null_free_spans", ERR_ERROR, kOutOfRange);
        return 0;
    }
    if (runs == 0) return 0;
    int64_t* s = nc_heap_list(runs, "cant allocate span pos");
    int64_t* l = s ? nc_heap_list(runs, "cant allocate span length") : nullptr;
    if (!s || !l) {
        std::free(s);
        return 0;
    }
    int64_t r = -1;
    for (int64_t i = 0; i < n; ++i) {
        if (is_null(i, &bad)) continue;
        if (i == 0 || is_null(i - 1, &bad)) {
            s[++r] = i;
            // A run of cells spans one node more than it has cells.
            l[r] = m.node ? 0 : 1;
        }
        ++l[r];
    }
    *start = s;
    *length = l;
    return runs;
}
