// Strip and outline building: triangle strips over triangle and quadrilateral cells (one padded
// strip per cell, or long strips that follow the cells' shared edges) and the outlines of
// surface cells as polylines in which every edge occurs once.
//
// Every list handed out is a heap array that begins with its count; the caller frees it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_geom.h"

namespace {

constexpr const char* kStripRoutine = "GDgraph_cvt";
constexpr const char* kWireRoutine = "GDgraph_cvt_wire";

// Heap memory for n elements of T, asked again through the out-of-memory handler; null when it
// gives up or the size does not fit.
template <typename T>
T* strips_alloc(int64_t n, const char* what) {
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<size_t>::max() / sizeof(T) / 2) {
        ERRout_of_memory(what);
        return nullptr;
    }
    return static_cast<T*>(kt::alloc_bytes(static_cast<size_t>(n) * sizeof(T), what));
}

// The same, for a list whose every entry is written before it is read.
template <typename T>
T* strips_alloc_for_overwrite(int64_t n, const char* what) {
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<size_t>::max() / sizeof(T) / 2) {
        ERRout_of_memory(what);
        return nullptr;
    }
    return static_cast<T*>(
        kt::alloc_bytes(static_cast<size_t>(n) * sizeof(T), what, kt::Fill::none));
}

// A heap array owned until handed over.
template <typename T>
struct StripsBuf {
    T* p = nullptr;
    StripsBuf() = default;
    StripsBuf(const StripsBuf&) = delete;
    StripsBuf& operator=(const StripsBuf&) = delete;
    ~StripsBuf() { std::free(p); }
    bool make(int64_t n, const char* what) {
        p = strips_alloc<T>(n, what);
        return p != nullptr;
    }
    bool make_for_overwrite(int64_t n, const char* what) {
        p = strips_alloc_for_overwrite<T>(n, what);
        return p != nullptr;
    }
    T* take() {
        T* r = p;
        p = nullptr;
        return r;
    }
    T& operator[](int64_t i) { return p[i]; }
    const T& operator[](int64_t i) const { return p[i]; }
};

void strips_clear(int64_t** a, int64_t** b) {
    if (a) *a = nullptr;
    if (b) *b = nullptr;
}

bool strips_negative_index(const int64_t* conn, int64_t n) {
    // The sign bits gathered without a way out of the loop, which then runs as vector code; a
    // long list (millions of node numbers at every change of the data) in stretches on the pool.
    auto negative = [conn](int64_t a, int64_t b) {
        uint64_t bits = 0;
        for (int64_t i = a; i < b; ++i) bits |= static_cast<uint64_t>(conn[i]);
        return (bits >> 63) != 0;
    };
    constexpr int64_t kStretch = int64_t{1} << 16;
    if (n < 4 * kStretch || kt::thread_count() < 2) return negative(0, n);
    std::atomic<bool> found{false};
    kt::parallel_for(int64_t{0}, n, kStretch, [&](int64_t a, int64_t b, int) {
        if (negative(a, b)) found.store(true, std::memory_order_relaxed);
    });
    return found.load();
}

// The cell count and the output → false after a report. The limit keeps every size computed
// from the count (nodes per cell, entries per node) within 64 bits.
bool strips_check_count(const char* routine, int64_t ncells, int64_t** out) {
    if (!out) {
        ERRerror(routine, 0, ERR_ERROR, "no list to return the result in");
        return false;
    }
    if (ncells < 0 || ncells > std::numeric_limits<int64_t>::max() / 256) {
        ERRerror(routine, 1, ERR_ERROR, "invalid cell count %lld", static_cast<long long>(ncells));
        return false;
    }
    return true;
}

// The connectivity → false after a report.
bool strips_check_conn(const char* routine, const int64_t* conn, int64_t nconn) {
    if (nconn > 0 && !conn) {
        ERRerror(routine, 0, ERR_ERROR, "Cannot get cell connectivity");
        return false;
    }
    if (strips_negative_index(conn, nconn)) {
        ERRerror(routine, 0, ERR_ERROR, "cell connectivity values out of range");
        return false;
    }
    return true;
}

// ---- strips through the topology graph ----
//
// The entry records are numbered implicitly: record r stands for face r / (2n), edge position
// (r / 2) % n and side r % 2, so that creation order is index order and a record needs no
// fields of its own beyond its links. Idx is int32 for every graph that fits, halving the
// working memory of large meshes.

struct StripsEdge {
    int64_t first;
    int64_t second;
    int64_t pos;  // face * n + edge position
};

template <typename Idx>
class StripGraph {
  public:
    StripGraph(int n, int64_t ncells, const int64_t* conn)
        : n_(n), ncells_(ncells), conn_(conn), nrec_(2 * static_cast<int64_t>(n) * ncells) {}

    int build(int64_t** strip, int64_t** cells) {
        if (!link() || !number_paths() || !claim()) return 0;
        return emit(strip, cells);
    }

  private:
    static constexpr Idx kNone = static_cast<Idx>(-1);

    int64_t face(int64_t r) const { return r / (2 * n_); }
    int pos(int64_t r) const { return static_cast<int>((r / 2) % n_); }
    int side(int64_t r) const { return static_cast<int>(r & 1); }
    int64_t node(int64_t f, int i) const { return conn_[f * n_ + i]; }

    // Successors and predecessors: a record's successor is the neighbour's record through whose
    // edge the strip leaves, found among the directed edges by its (first, second) node pair;
    // where several edges share the pair, the newest (the highest face * n + position) wins.
    bool link() {
        if (!succ_.make(nrec_, "cannot allocate vertex ptrs in GRAPH") ||
            !pred_.make(nrec_, "cannot allocate face ptrs in GRAPH"))
            return false;
        std::fill(succ_.p, succ_.p + nrec_, kNone);
        std::fill(pred_.p, pred_.p + nrec_, kNone);
        const int64_t nedges = static_cast<int64_t>(n_) * ncells_;
        int64_t top = -1;
        for (int64_t i = 0; i < nedges; ++i) top = std::max(top, conn_[i]);
        // Node numbers within a few times the edge count: the edges grouped by their first
        // node, so that a lookup scans the few edges leaving one node. Sparse numbering would
        // make the groups' table too large: the edges are sorted and searched then.
        if (top < 4 * nedges + 1024) return link_grouped(nedges, top);
        return link_sorted(nedges);
    }

    // Links every record through find(a, b), the position of the edge a -> b or -1.
    template <typename Find>
    void link_with(Find find) {
        const bool odd = (n_ & 1) != 0;
        for (int64_t r = 0; r < nrec_; ++r) {
            const int64_t f = face(r);
            const int h = pos(r);
            // Side 0 leaves half way round one way, side 1 the other; an odd polygon changes
            // the parity of the strip, an even one keeps it.
            const int k = side(r) == 0 ? (h + n_ / 2) % n_ : (h + n_ - n_ / 2) % n_;
            const int next_side = side(r) == 0 ? (odd ? 1 : 0) : (odd ? 0 : 1);
            const int64_t p = find(node(f, (k + 1) % n_), node(f, k));
            if (p < 0) continue;
            const int64_t s = 2 * p + next_side;
            succ_[r] = static_cast<Idx>(s);
            pred_[s] = static_cast<Idx>(r);
        }
    }

    bool link_grouped(int64_t nedges, int64_t top) {
        struct Out {
            int64_t second;
            int64_t pos;
        };
        // end[a]: one past the last edge leaving node a once the edges are placed.
        StripsBuf<int64_t> end;
        StripsBuf<Out> out;
        if (!end.make(top + 2, "cannot allocate topology graph") ||
            !out.make(nedges, "cannot allocate topology graph"))
            return false;
        for (int64_t e = 0; e < nedges; ++e) ++end[conn_[e] + 1];
        for (int64_t a = 1; a <= top + 1; ++a) end[a] += end[a - 1];
        // In position order, so that within a group the newest edge comes last.
        for (int64_t f = 0; f < ncells_; ++f)
            for (int i = 0; i < n_; ++i)
                out[end[node(f, i)]++] = {node(f, (i + 1) % n_), f * n_ + i};
        link_with([&](int64_t a, int64_t b) -> int64_t {
            const int64_t first = a > 0 ? end[a - 1] : 0;
            for (int64_t j = end[a]; j-- > first;)
                if (out[j].second == b) return out[j].pos;
            return -1;
        });
        return true;
    }

    bool link_sorted(int64_t nedges) {
        StripsBuf<StripsEdge> edges;
        if (!edges.make(nedges, "cannot allocate topology graph")) return false;
        for (int64_t f = 0; f < ncells_; ++f)
            for (int i = 0; i < n_; ++i)
                edges[f * n_ + i] = {node(f, i), node(f, (i + 1) % n_), f * n_ + i};
        // Within one node pair the newest edge comes first.
        auto before = [](const StripsEdge& x, const StripsEdge& y) {
            if (x.first != y.first) return x.first < y.first;
            if (x.second != y.second) return x.second < y.second;
            return x.pos > y.pos;
        };
        std::sort(edges.p, edges.p + nedges, before);
        link_with([&](int64_t a, int64_t b) -> int64_t {
            const StripsEdge key{a, b, std::numeric_limits<int64_t>::max()};
            const StripsEdge* e = std::lower_bound(edges.p, edges.p + nedges, key, before);
            if (e == edges.p + nedges || e->first != a || e->second != b) return -1;
            return e->pos;
        });
        return true;
    }

    // Path lengths: the number of faces from a record to the end of its chain of successors,
    // a chain being cut where it runs into a face it already holds.
    bool number_paths() {
        if (!len_.make(nrec_, "cur_len") || !stamp_.make(ncells_, "cur_path") ||
            !path_.make(ncells_ + 1, "min_path"))
            return false;
        int64_t path_id = 0;
        auto fresh = [this](int64_t r) { return r != kNone && len_[r] == 0; };
        for (int64_t r = 0; r < nrec_; ++r) {
            if (len_[r] != 0) continue;
            ++path_id;
            int64_t start = r;
            stamp_[face(r)] = path_id;
            for (;;) {
                const int64_t p = pred_[start] == kNone ? -1 : static_cast<int64_t>(pred_[start]);
                if (p < 0 || len_[p] != 0 || stamp_[face(p)] == path_id) break;
                stamp_[face(p)] = path_id;
                start = p;
            }
            int64_t cur = start;
            while (cur >= 0 && fresh(cur)) {
                ++path_id;
                int64_t k = 0;
                while (cur >= 0 && fresh(cur) && stamp_[face(cur)] != path_id) {
                    stamp_[face(cur)] = path_id;
                    path_[k++] = static_cast<Idx>(cur);
                    cur = succ_[cur] == kNone ? -1 : static_cast<int64_t>(succ_[cur]);
                }
                for (int64_t i = 0; i < k; ++i) len_[path_[i]] = static_cast<Idx>(k - i);
            }
        }
        return true;
    }

    // Strips claimed along the longest paths first; within one length the record made last
    // comes first.
    bool claim() {
        int64_t maxlen = 0;
        for (int64_t r = 0; r < nrec_; ++r) maxlen = std::max<int64_t>(maxlen, len_[r]);
        StripsBuf<Idx> start, order;
        if (!start.make(maxlen + 2, "min_len") || !order.make(nrec_, "cur_e")) return false;
        for (int64_t r = 0; r < nrec_; ++r) ++start[maxlen - len_[r] + 1];
        for (int64_t l = 1; l <= maxlen + 1; ++l) start[l] += start[l - 1];
        for (int64_t r = nrec_ - 1; r >= 0; --r)
            order[start[maxlen - len_[r]]++] = static_cast<Idx>(r);

        // The face marks are reused as claims.
        std::fill(stamp_.p, stamp_.p + ncells_, int64_t{-1});
        if (!first_.make(ncells_ + 1, "cur_f") || !nfaces_.make(ncells_ + 1, "cur_f")) return false;
        nstrips_ = 0;
        for (int64_t i = 0; i < nrec_; ++i) {
            int64_t cur = order[i];
            if (stamp_[face(cur)] >= 0) continue;
            const int64_t s = nstrips_++;
            first_[s] = static_cast<Idx>(cur);
            nfaces_[s] = 0;
            while (cur >= 0 && stamp_[face(cur)] < 0) {
                stamp_[face(cur)] = s;
                ++nfaces_[s];
                cur = succ_[cur] == kNone ? -1 : static_cast<int64_t>(succ_[cur]);
            }
        }
        return true;
    }

    // The strips joined into one by repeated vertices, the joins chosen so that the parity of
    // the running count suits the next strip's side wherever possible.
    int emit(int64_t** strip_out, int64_t** cells_out) {
        // At most n - 2 vertices per face, two per strip start and three per join.
        const int64_t room = ncells_ * (n_ - 2) + 5 * nstrips_ + 4;
        StripsBuf<int64_t> strip, cells;
        if (!strip.make(room, "cur_e")) return 0;
        if (cells_out && !cells.make(room, "cur_f")) return 0;
        StripsBuf<char> taken;
        if (!taken.make(nstrips_ + 1, "cur_f")) return 0;

        int64_t count = 0, ncell_entries = 0;
        auto put = [&](int64_t v, int64_t cell) {
            strip[1 + count] = v;
            if (count >= 2 && cells.p) cells[1 + ncell_entries++] = cell;
            ++count;
        };
        int64_t cursor[2] = {0, 0};
        auto next_of_side = [&](int want) -> int64_t {
            int64_t& c = cursor[want];
            while (c < nstrips_ && (taken[c] || side(first_[c]) != want)) ++c;
            return c < nstrips_ ? c : -1;
        };
        bool first = true;
        int64_t last_vertex = 0, last_cell = 0;
        for (int64_t done = 0; done < nstrips_; ++done) {
            // An odd count suits a side-0 strip, an even one a side-1 strip.
            const int want = (count & 1) != 0 ? 0 : 1;
            int64_t s = next_of_side(want);
            const bool match = s >= 0;
            if (!match) s = next_of_side(1 - want);
            if (s < 0) break;
            taken[s] = 1;

            int64_t r = first_[s];
            const int64_t f0 = face(r);
            const int h0 = pos(r);
            const int64_t a = node(f0, h0), b = node(f0, (h0 + 1) % n_);
            const int64_t v0 = side(r) == 0 ? a : b, v1 = side(r) == 0 ? b : a;
            if (!first) {
                put(last_vertex, last_cell);
                if (!match) put(last_vertex, last_cell);
                put(v0, f0);
            } else if (!match) {
                put(v0, f0);
            }
            first = false;
            put(v0, f0);
            put(v1, f0);
            for (int64_t k = 0; k < nfaces_[s]; ++k) {
                const int64_t f = face(r);
                const int h = pos(r);
                int back = (n_ + h - 1) % n_, fwd = (h + 2) % n_;
                bool use_back = side(r) == 0;
                for (int j = 0; j < n_ - 2; ++j) {
                    if (use_back) {
                        put(node(f, back), f);
                        back = (back + n_ - 1) % n_;
                    } else {
                        put(node(f, fwd), f);
                        fwd = (fwd + 1) % n_;
                    }
                    use_back = !use_back;
                }
                last_cell = f;
                if (k + 1 < nfaces_[s]) r = succ_[r];
            }
            last_vertex = strip[count];
        }
        strip[0] = count;
        strip[1 + count] = 0;
        *strip_out = strip.take();
        if (cells_out) {
            cells[0] = ncell_entries;
            cells[1 + ncell_entries] = 0;
            *cells_out = cells.take();
        }
        return 1;
    }

    int n_;
    int64_t ncells_;
    const int64_t* conn_;
    int64_t nrec_;
    StripsBuf<Idx> succ_, pred_, len_, path_, first_, nfaces_;
    // Per face: the last path that met it, then the strip that claimed it.
    StripsBuf<int64_t> stamp_;
    int64_t nstrips_ = 0;
};

// ---- outlines ----

// The boundary of cell k as a closed run of nodes (the first node repeated at the end).
struct WireCells {
    int nodes;
    const int64_t* conn;
    const int* counts;
    StripsBuf<int64_t> offset;  // polygons: start of each cell in conn

    int64_t boundary_size(int64_t k) const {
        if (nodes == 0) return counts[k];
        return nodes;
    }
    // i-th node around cell k, 0 <= i < boundary_size(k).
    int64_t around(int64_t k, int64_t i) const {
        switch (nodes) {
            case 0:
                return conn[offset[k] + i];
            case 6: {
                static constexpr int kTri2[6] = {0, 3, 1, 4, 2, 5};
                return conn[6 * k + kTri2[i]];
            }
            case 8: {
                static constexpr int kQuad2[8] = {0, 4, 1, 5, 2, 6, 3, 7};
                return conn[8 * k + kQuad2[i]];
            }
            default:
                return conn[nodes * k + i];
        }
    }
};

// One node's list of (neighbour, cell) pairs, in the order they were entered.
struct WireEntry {
    int64_t neighbour;  // dense node number
    int64_t cell;
};

}  // namespace

namespace {

// The strip per cell into out (6 ncells entries after the count and before the closing 0) and,
// when cell_of is given, each triangle's cell into it likewise.
void strips_fill_simple(int nodes, int64_t ncells, const int64_t* conn, int64_t* out,
                        int64_t* cell_of) {
    const int64_t count = 6 * ncells;
    out[0] = count;
    out[count + 1] = 0;
    if (cell_of) {
        // Six copies of each cell's index: triangle t of the strip lies in cell t / 6 (its real
        // triangles are the second and third of the cell's six). Fewer than three vertices make
        // no triangle, so an empty strip has a count of 0, not -2.
        cell_of[0] = std::max<int64_t>(count - 2, 0);
        cell_of[count + 1] = 0;
        ++cell_of;
    }
    ++out;
    // A large surface is cut into stretches of cells on the pool, each written alike wherever
    // the stretches lie.
    auto fill = [&](int64_t k0, int64_t k1) {
        for (int64_t k = k0; k < k1; ++k) {
            const int64_t* q = conn + k * nodes;
            int64_t* o = out + 6 * k;
            // A triangle q0 q0 q1 q2 q2 q2, a quad q0 q0 q1 q3 q2 q2: the doubled ends keep the
            // cells apart as degenerate triangles.
            o[0] = q[0];
            o[1] = q[0];
            o[2] = q[1];
            o[3] = nodes == 3 ? q[2] : q[3];
            o[4] = q[2];
            o[5] = q[2];
            if (cell_of)
                for (int j = 0; j < 6; ++j) cell_of[6 * k + j] = k;
        }
    };
    constexpr int64_t kStretch = int64_t{1} << 14;
    if (ncells < 4 * kStretch || kt::thread_count() < 2)
        fill(0, ncells);
    else
        kt::parallel_for(0, ncells, kStretch, [&](int64_t k0, int64_t k1, int) { fill(k0, k1); });
}

// The checks both forms of the strip per cell make → false after a report.
bool strips_simple_ok(int nodes, int64_t ncells, const int64_t* conn, int64_t** strip) {
    if (nodes != 3 && nodes != 4) {
        ERRerror(kStripRoutine, 0, ERR_ERROR, "Only 3 or 4 nodes per cell supported");
        return false;
    }
    return strips_check_count(kStripRoutine, ncells, strip) &&
           strips_check_conn(kStripRoutine, conn, ncells * nodes);
}

}  // namespace

int GDgraph_cvt_simple(int nodes, int64_t ncells, const int64_t* conn, int64_t** strip,
                       int64_t** cells) {
    strips_clear(strip, cells);
    if (!strips_simple_ok(nodes, ncells, conn, strip)) return 0;
    const int64_t count = 6 * ncells;
    StripsBuf<int64_t> s, c;
    // Every entry is written below: the lists are not cleared first (for a surface of a million
    // triangles that doubled the cost of the pages they take).
    if (!s.make_for_overwrite(count + 2, "can't allocate return array")) return 0;
    if (cells && !c.make_for_overwrite(count + 2, "can't alloc return array")) return 0;
    strips_fill_simple(nodes, ncells, conn, s.p, cells ? c.p : nullptr);
    if (cells) *cells = c.take();
    *strip = s.take();
    return 1;
}

int GDgraph_cvt_simple_into(int nodes, int64_t ncells, const int64_t* conn, int64_t* strip) {
    if (!strip) return 0;
    int64_t* check = strip;
    if (!strips_simple_ok(nodes, ncells, conn, &check)) return 0;
    strips_fill_simple(nodes, ncells, conn, strip, nullptr);
    return 1;
}

int GDgraph_cvt(int nodes, int64_t ncells, const int64_t* conn, int64_t** strip, int64_t** cells) {
    strips_clear(strip, cells);
    if (nodes < 3) {
        ERRerror(kStripRoutine, 1, ERR_ERROR, "%d nodes per cell: a cell needs at least 3", nodes);
        return 0;
    }
    if (!strips_check_count(kStripRoutine, ncells, strip)) return 0;
    if (ncells > std::numeric_limits<int64_t>::max() / 16 / nodes) {
        ERRerror(kStripRoutine, 1, ERR_ERROR, "invalid cell count %lld",
                 static_cast<long long>(ncells));
        return 0;
    }
    if (!strips_check_conn(kStripRoutine, conn, ncells * nodes)) return 0;
    // The graph's records are counted in the index type; int32 whenever they fit.
    const int64_t nrec = 2 * static_cast<int64_t>(nodes) * ncells;
    if (nrec + 2 < std::numeric_limits<int32_t>::max()) {
        StripGraph<int32_t> g(nodes, ncells, conn);
        return g.build(strip, cells);
    }
    StripGraph<int64_t> g(nodes, ncells, conn);
    return g.build(strip, cells);
}

int GDgraph_cvt_wire(int nodes, int64_t ncells, const int64_t* conn, const int* counts,
                     int64_t** outline, int64_t** cells) {
    strips_clear(outline, cells);
    if (nodes != 0 && nodes != 3 && nodes != 4 && nodes != 6 && nodes != 8) {
        ERRerror(kWireRoutine, 1, ERR_ERROR,
                 "%d nodes per cell: only 3, 4, 6, 8 or 0 (polygons) are supported", nodes);
        return 0;
    }
    if (!strips_check_count(kWireRoutine, ncells, outline)) return 0;
    WireCells wc{nodes, conn, counts, {}};
    int64_t nconn = ncells * nodes;
    if (nodes == 0) {
        if (ncells > 0 && !counts) {
            ERRerror(kWireRoutine, 0, ERR_ERROR, "Cannot get polygon node counts");
            return 0;
        }
        if (!wc.offset.make(ncells + 1, "unable to allocate mem in GDgraph_cvt_wire")) return 0;
        nconn = 0;
        for (int64_t k = 0; k < ncells; ++k) {
            if (counts[k] < 0) {
                ERRerror(kWireRoutine, 2, ERR_ERROR, "polygon %lld has a negative node count %d",
                         static_cast<long long>(k), counts[k]);
                return 0;
            }
            wc.offset[k] = nconn;
            nconn += counts[k];
        }
    }
    if (!strips_check_conn(kWireRoutine, conn, nconn)) return 0;

    // Node numbers made dense: directly when the indices are compact, else through their
    // sorted distinct values, so that a few huge indices cost no huge table.
    int64_t maxnode = -1;
    for (int64_t i = 0; i < nconn; ++i) maxnode = std::max(maxnode, conn[i]);
    StripsBuf<int64_t> distinct;
    const bool sparse = maxnode >= 4 * nconn + 1024;
    int64_t nnodes = sparse ? 0 : maxnode + 1;
    if (sparse) {
        if (!distinct.make(nconn, "malloc fail allocating vertex ptrs in GDgraph_cvt_wire"))
            return 0;
        std::memcpy(distinct.p, conn, static_cast<size_t>(nconn) * sizeof(int64_t));
        std::sort(distinct.p, distinct.p + nconn);
        nnodes = std::unique(distinct.p, distinct.p + nconn) - distinct.p;
    }
    auto dense = [&](int64_t v) -> int64_t {
        return sparse ? std::lower_bound(distinct.p, distinct.p + nnodes, v) - distinct.p : v;
    };
    auto original = [&](int64_t d) -> int64_t { return sparse ? distinct[d] : d; };

    // Adjacency lists, one contiguous run per node, filled in the order the edges are entered.
    StripsBuf<int64_t> start, len;
    if (!start.make(nnodes + 1, "malloc fail allocating vertex ptrs in GDgraph_cvt_wire") ||
        !len.make(nnodes + 1, "malloc fail allocating face ptrs in GDgraph_cvt_wire"))
        return 0;
    auto for_each_edge = [&](auto&& fn) {
        for (int64_t k = 0; k < ncells; ++k) {
            const int64_t m = wc.boundary_size(k);
            for (int64_t i = 0; i < m; ++i) {
                const int64_t a = wc.around(k, i), b = wc.around(k, (i + 1) % m);
                if (a != b) fn(dense(a), dense(b), k);
            }
        }
    };
    int64_t nentries = 0;
    for_each_edge([&](int64_t a, int64_t b, int64_t) {
        ++start[a + 1];
        ++start[b + 1];
        nentries += 2;
    });
    for (int64_t v = 0; v < nnodes; ++v) start[v + 1] += start[v];
    StripsBuf<WireEntry> entries;
    if (!entries.make(nentries + 1, "alloc fails in add_v")) return 0;
    for_each_edge([&](int64_t a, int64_t b, int64_t k) {
        entries[start[a] + len[a]++] = {b, k};
        entries[start[b] + len[b]++] = {a, k};
    });
    auto remove_all = [&](int64_t v, int64_t neighbour) {
        WireEntry* e = entries.p + start[v];
        len[v] =
            std::remove_if(e, e + len[v],
                           [neighbour](const WireEntry& x) { return x.neighbour == neighbour; }) -
            e;
    };

    // Every unique edge once: at most two entries per edge plus a count per block.
    const int64_t nedges = nentries / 2;
    StripsBuf<int64_t> out, out_cells, held_nodes, held_cells, held_runs;
    if (!out.make(3 * nedges + 4, "unable to allocate mem in GDgraph_cvt_wire") ||
        (cells && !out_cells.make(2 * nedges + 4, "unable to alloc mem in GDgraph_cvt_wire")) ||
        !held_nodes.make(2 * nedges + 2, "disjoint save area in GDgraph_cvt_wire") ||
        !held_cells.make(nedges + 2, "disjoint save area in GDgraph_cvt_wire") ||
        !held_runs.make(2 * nedges + 2, "realloc fails allocating edges"))
        return 0;
    int64_t no = 0, nc = 0, nheld_nodes = 0, nheld_cells = 0, nruns = 0;
    StripsBuf<int64_t> walk, walk_cells;
    if (!walk.make(nedges + 2, "realloc fails in add_v") ||
        !walk_cells.make(nedges + 2, "realloc fails allocing faces"))
        return 0;
    constexpr int64_t kShortest = 16;  // polylines of more nodes are sent on their own
    for (int64_t v = 0; v < nnodes; ++v) {
        while (len[v] > 0) {
            int64_t nw = 0, nwc = 0, cur = v;
            walk[nw++] = cur;
            while (len[cur] > 0) {
                const WireEntry e = entries[start[cur] + len[cur] - 1];
                remove_all(cur, e.neighbour);
                remove_all(e.neighbour, cur);
                walk_cells[nwc++] = e.cell;
                cur = e.neighbour;
                walk[nw++] = cur;
            }
            if (nw > kShortest) {
                out[no++] = nw;
                for (int64_t i = 0; i < nw; ++i) out[no++] = original(walk[i]);
                if (cells) {
                    out_cells[nc++] = nwc;
                    for (int64_t i = 0; i < nwc; ++i) out_cells[nc++] = walk_cells[i];
                }
            } else {
                held_runs[nruns++] = nheld_nodes;
                held_runs[nruns++] = nheld_cells;
                for (int64_t i = 0; i < nw; ++i) held_nodes[nheld_nodes++] = original(walk[i]);
                for (int64_t i = 0; i < nwc; ++i) held_cells[nheld_cells++] = walk_cells[i];
            }
        }
    }
    if (nheld_cells > 0) {
        // The short polylines, latest first, as one block of separate segments.
        out[no++] = -2 * nheld_cells;
        if (cells) out_cells[nc++] = -nheld_cells;
        for (int64_t r = nruns / 2 - 1; r >= 0; --r) {
            const int64_t n0 = held_runs[2 * r], c0 = held_runs[2 * r + 1];
            const int64_t n1 = r + 1 < nruns / 2 ? held_runs[2 * r + 2] : nheld_nodes;
            for (int64_t i = n0; i + 1 < n1; ++i) {
                out[no++] = held_nodes[i];
                out[no++] = held_nodes[i + 1];
            }
            const int64_t c1 = r + 1 < nruns / 2 ? held_runs[2 * r + 3] : nheld_cells;
            if (cells)
                for (int64_t i = c0; i < c1; ++i) out_cells[nc++] = held_cells[i];
        }
    }
    out[no] = 0;
    *outline = out.take();
    if (cells) {
        out_cells[nc] = 0;
        *cells = out_cells.take();
    }
    return 1;
}
