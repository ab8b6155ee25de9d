// The strip builder: polygon lists into one long triangle strip through the graph of shared
// edges (greedy or exhaustive choice of chains), or one zig-zag run per polygon.
//
// A record stands for a strip entering a polygon across one of its edges on one side; its
// successor is the record of the neighbouring polygon the strip enters next. Edges are found
// through a table of each vertex's outgoing edges built by counting (or a hash of the directed
// vertex pair when vertex numbers are sparse), each record's chain length (the polygons a strip
// starting there covers before meeting one again) comes from one sliding window per chain, and
// the records are ordered by a counting sort on that length: the whole build is linear in the
// size of the list. Records, faces and tables are flat arrays of 32-bit numbers, allocated once
// per build, and the strip is written into arrays allocated once at their largest size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "src/geom/geom_graph.h"
#include "src/geom/geom_obj.h"

namespace {

constexpr int32_t kNone = -1;

// Work arrays of one build are platform blocks: the large ones then live in mappings laid out
// for large pages and kept as spares, so that building strips again does not fault their pages
// in again. Zero-filled or left for the caller to write first.
template <typename T>
T* work(ArrBlock<T>& block, int64_t count, bool zero = false) {
    const int64_t n = std::max<int64_t>(count, 1);
    if (!(zero ? block.alloc(n) : (block.reset(), block.resize_for_overwrite(n)))) GRAPHfatal("cur_e");
    return block.get();
}

// Directed edges by their vertex pair, for lookups of the last edge (in list order) that runs
// from a to b. Dense vertex numbers (the usual case) get a table of every vertex's outgoing
// edges, each bucket in list order and holding the edges' end vertices beside them, so that a
// lookup reads one short run of memory next to the polygon being linked. Numbers spread too
// thinly for such a table go through an open-addressing hash of the pair.
class EdgeFinder {
  public:
    // Every polygon's edges, numbered from 0 in list order.
    // The table's pairs go into out, room for 2 * nedges entries (put to other use afterwards).
    template <typename EachEdge>
    void build(int64_t nedges, int64_t vmin, int64_t vmax, int32_t* out, EachEdge&& each_edge) {
        const uint64_t spread = static_cast<uint64_t>(vmax) - static_cast<uint64_t>(vmin);
        dense_ = spread < static_cast<uint64_t>(2 * nedges) + 1024;
        vmin_ = vmin;
        if (dense_) {
            nvert_ = static_cast<int64_t>(spread) + 1;
            // Counted into first_[v + 2] and written at first_[v + 1]++, which leaves bucket v
            // spanning first_[v] .. first_[v + 1].
            int32_t* first = work(block_, nvert_ + 2, true);
            first_ = first;
            each_edge([&](int32_t, int64_t a, int64_t) { ++first[a - vmin + 2]; });
            for (int64_t v = 2; v < nvert_ + 2; ++v) first[v] += first[v - 1];
            int32_t* pairs = out;
            each_edge([&](int32_t j, int64_t a, int64_t b) {
                int32_t* p = pairs + 2 * static_cast<int64_t>(first[a - vmin + 1]++);
                p[0] = static_cast<int32_t>(b - vmin);
                p[1] = j;
            });
            pairs_ = pairs;
            return;
        }
        size_t n = 16;
        while (n < 2 * static_cast<size_t>(nedges)) n <<= 1;
        mask_ = n - 1;
        table_.assign(n, kNone);
        keys_.resize(2 * static_cast<size_t>(nedges));
        each_edge([&](int32_t j, int64_t a, int64_t b) {
            keys_[2 * static_cast<size_t>(j)] = a;
            keys_[2 * static_cast<size_t>(j) + 1] = b;
            size_t s = slot(a, b);
            while (table_[s] >= 0 && !same(table_[s], a, b)) s = (s + 1) & mask_;
            table_[s] = j;
        });
    }

    int32_t find(int64_t a, int64_t b) const {
        if (dense_) {
            const uint64_t va = static_cast<uint64_t>(a) - static_cast<uint64_t>(vmin_);
            if (va >= static_cast<uint64_t>(nvert_)) return kNone;
            const auto vb = static_cast<int32_t>(static_cast<uint64_t>(b) - static_cast<uint64_t>(vmin_));
            const int32_t* lo = pairs_ + 2 * static_cast<size_t>(first_[va]);
            for (const int32_t* p = pairs_ + 2 * static_cast<size_t>(first_[va + 1]); p != lo;) {
                p -= 2;
                if (p[0] == vb) return p[1];
            }
            return kNone;
        }
        for (size_t s = slot(a, b);; s = (s + 1) & mask_) {
            const int32_t j = table_[s];
            if (j < 0) return kNone;
            if (same(j, a, b)) return j;
        }
    }

  private:
    bool same(int32_t j, int64_t a, int64_t b) const {
        return keys_[2 * static_cast<size_t>(j)] == a && keys_[2 * static_cast<size_t>(j) + 1] == b;
    }
    size_t slot(int64_t a, int64_t b) const {
        uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(b) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        return static_cast<size_t>(h) & mask_;
    }

    bool dense_ = true;
    int64_t vmin_ = 0;
    int64_t nvert_ = 0;
    ArrBlock<int32_t> block_;
    const int32_t* first_ = nullptr;
    const int32_t* pairs_ = nullptr;  // per edge: end vertex less the smallest number, edge
    std::vector<int32_t> table_;  // edges by the hash of their pair
    std::vector<int64_t> keys_;   // per edge: its start and end vertex
    size_t mask_ = 0;
};

// The strip being written, into arrays allocated once at a size no strip of these polygons can
// exceed: vertex numbers and, per triangle, the polygon number that came with its last vertex.
class Emitter {
  public:
    ~Emitter() {
        std::free(v_);
        std::free(f_);
    }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    // Room for n entries after the count (the closing 0 included); faces only when asked for.
    Emitter(int64_t n, bool with_faces) {
        const size_t bytes = static_cast<size_t>(n + 2) * sizeof(int64_t);
        v_ = static_cast<int64_t*>(std::malloc(bytes));
        if (!v_) GRAPHfatal("malloc fail allocating vertex ptrs in GRAPH");
        if (with_faces) {
            f_ = static_cast<int64_t*>(std::malloc(bytes));
            if (!f_) GRAPHfatal("malloc fail allocating face ptrs in GRAPH");
        }
        v_[0] = 0;  // the place of the count
    }
    void emit(int64_t v, int64_t face) {
        for (int64_t t = 0; t <= repeat_; ++t) {
            v_[n_] = v;
            if (f_ && n_ >= 2) f_[n_ - 2] = face;
            ++n_;
        }
        repeat_ = 0;
        last_v_ = v;
        last_f_ = face;
    }
    void emit_last() { emit(last_v_, last_f_); }
    void repeat_next() { repeat_ = 1; }
    // Closes both lists: the count c first, c - 2 in the face list (whose entries c - 1 and c
    // are 0), then the closing 0.
    void finish(int64_t** strip, int64_t** faces) {
        const int64_t c = n_ - 1;
        emit(0, 0);
        v_[0] = c;
        if (f_) {
            for (int64_t i = std::max<int64_t>(c - 1, 1); i <= std::max<int64_t>(c, 1); ++i) f_[i] = 0;
            f_[0] = c - 2;
        }
        *strip = v_;
        if (faces) *faces = f_;
        v_ = f_ = nullptr;
    }

  private:
    int64_t* v_ = nullptr;
    int64_t* f_ = nullptr;
    int64_t n_ = 1;
    int64_t repeat_ = 0;
    int64_t last_v_ = 0;
    int64_t last_f_ = 0;
};

struct Strip {
    int32_t start;  // record
    int32_t count;  // polygons
};

class GraphBuilder {
  public:
    explicit GraphBuilder(const int64_t* plist) : pl_(plist) {}

    // Faces and edge records; false when there is nothing to strip.
    bool init() {
        int64_t number = 0;
        int64_t edges = 0;
        int64_t nf = 0;
        int64_t maxk = 0, mink = INT64_MAX;
        int64_t vmin = INT64_MAX, vmax = INT64_MIN;
        // A negative count cannot be walked: the list ends there as at a 0.
        for (int64_t at = 0; pl_[at] > 0; at += pl_[at] + 1) {
            ++number;
            const int64_t k = pl_[at];
            if (k < 3) continue;
            ++nf;
            if (k >= INT32_MAX / 2 || 2 * (edges + k) >= INT32_MAX) GRAPHfatal("cur_e");
            edges += k;
            maxk = std::max(maxk, k), mink = std::min(mink, k);
            for (const int64_t* q = pl_ + at + 1; q != pl_ + at + 1 + k; ++q)
                vmin = std::min(vmin, *q), vmax = std::max(vmax, *q);
        }
        if (nf == 0) return false;
        // Polygon numbers are kept only when some polygon of fewer than 3 vertices shifts them.
        const bool shifted = number != nf;
        nf_ = nf;
        nedges_ = edges;
        // Exact for edge numbers below 2^30 (2 * edges < 2^31) and sizes up to 1024.
        if (mink == maxk && maxk <= 1024)
            magic_ = ((uint64_t{1} << 40) + static_cast<uint64_t>(maxk) - 1) / static_cast<uint64_t>(maxk);
        else
            work(ef_, edges);
        // Polygons all of one size and nothing else: where each face starts is arithmetic.
        size_ = magic_ && !shifted ? maxk : 0;
        if (!size_) init_faces(shifted);
        work(held_, nf, true);
        link(edges, maxk, vmin, vmax);
        lengths();
        sort();
        uncovered_ = nf;
        return true;
    }

    // Where each face stands in the list, its first edge, its polygon number when shifted and
    // the face of each edge when it cannot be computed.
    void init_faces(bool shifted) {
        work(face_at_, nf_);
        work(face_edge_, nf_);
        if (shifted) work(face_num_, nf_);
        int64_t number = 0;
        int32_t f = 0, e = 0;
        for (int64_t at = 0; pl_[at] > 0; at += pl_[at] + 1) {
            ++number;
            const int64_t k = pl_[at];
            if (k < 3) continue;
            face_at_[f] = at;
            face_edge_[f] = e;
            if (shifted) face_num_[f] = number;
            if (!magic_) std::fill_n(ef_.get() + e, k, f);
            e += static_cast<int32_t>(k);
            ++f;
        }
    }

    // The most entries the chosen strips can take with their joins, the closing 0 included.
    int64_t bound() const {
        return nedges_ - 2 * nf_ +
               5 * static_cast<int64_t>(strips_.size()) + 1;
    }

    void greedy() {
        size_t cursor = 0;
        while (uncovered_ > 0) {
            while (held_[face(order_[cursor])]) ++cursor;
            const int32_t r = order_[cursor];
            int32_t count = 0;
            for (int32_t x = r; x != kNone && !held_[face(x)]; x = succ_[x]) {
                held_[face(x)] = 1;
                ++count;
            }
            strips_.push_back({r, count});
            uncovered_ -= count;
        }
    }

    void exhaustive() {
        best_count_ = nf_ + 1;
        path_.assign(static_cast<size_t>(nf_), Strip{});
        search(0);
        strips_.assign(best_.begin(), best_.end());
    }

    // Writes the chosen strips as one strip.
    void emit(Emitter& out) {
        int64_t a = -2;
        size_t cur[2] = {0, 0};
        std::vector<char> taken(strips_.size(), 0);
        const auto next = [&](int side) -> int64_t {
            size_t& c = cur[side];
            while (c < strips_.size() && (taken[c] || side_of(strips_[c].start) != side)) ++c;
            return c < strips_.size() ? static_cast<int64_t>(c) : -1;
        };
        for (bool first = true;; first = false) {
            const int preferred = (a & 1) ? 0 : 1;
            int join = 2;
            int64_t s = next(preferred);
            if (s < 0) {
                s = next(1 - preferred);
                join = 3;
            }
            if (s < 0) break;
            taken[s] = 1;
            if (first) {
                if (join == 3) out.repeat_next();
                a = join == 3 ? 1 : 0;
            } else {
                out.emit_last();
                if (join == 3) out.emit_last();
                out.repeat_next();
                a += join;
            }
            const int32_t r = strips_[s].start;
            {
                const int32_t f0 = face(r);
                const int64_t k = pl_[list_at(f0)];
                const int64_t* q = pl_ + list_at(f0) + 1;
                const int64_t i = (r >> 1) - first_edge(f0);
                const int64_t vs = q[i], ve = q[i + 1 == k ? 0 : i + 1];
                const int64_t num = number(f0);
                out.emit(side_of(r) == 0 ? vs : ve, num);
                out.emit(side_of(r) == 0 ? ve : vs, num);
            }
            a += 2;
            int32_t x = r;
            for (int32_t n = 0; n < strips_[s].count && x != kNone; ++n, x = succ_[x]) {
                const int32_t f = face(x);
                const int64_t k = pl_[list_at(f)];
                const int64_t* q = pl_ + list_at(f) + 1;
                const int64_t i = (x >> 1) - first_edge(f);
                const int64_t num = number(f);
                int64_t fv = i == 0 ? k - 1 : i - 1;
                int64_t gv = i + 2 >= k ? i + 2 - k : i + 2;
                const int sd = side_of(x);
                for (int64_t l = 2; l <= k - 1; ++l) {
                    if (((sd + l) & 1) == 0) {
                        out.emit(q[fv], num);
                        fv = fv == 0 ? k - 1 : fv - 1;
                    } else {
                        out.emit(q[gv], num);
                        gv = gv + 1 == k ? 0 : gv + 1;
                    }
                }
                a += k - 2;
            }
        }
    }

  private:
    int32_t face(int32_t r) const {
        const auto e = static_cast<uint32_t>(r) >> 1;
        __extension__ using Wide = unsigned __int128;
        return magic_ ? static_cast<int32_t>((Wide{e} * magic_) >> 40) : ef_[e];
    }
    static int side_of(int32_t r) { return r & 1; }
    int64_t number(int32_t f) const { return face_num_ ? face_num_[f] : f + 1; }
    // Where face f's count stands in the list, and its first edge.
    int64_t list_at(int64_t f) const { return size_ ? f * (size_ + 1) : face_at_[f]; }
    int64_t first_edge(int64_t f) const { return size_ ? f * size_ : face_edge_[f]; }

    // Successors through the neighbouring polygons; a record keeps its successor only when it is
    // that successor's one predecessor (the last in record order), so that chains never merge.
    void link(int64_t nedges, int64_t maxk, int64_t vmin, int64_t vmax) {
        const int64_t nf = nf_;
        const int64_t nr = 2 * nedges;
        nr_ = nr;
        work(succ_, nr);
        work(len_, nr);
        {
            EdgeFinder edges;
            edges.build(nedges, vmin, vmax, len_.get(), [&](auto&& take) {
                for (int64_t f = 0; f < nf; ++f) {
                    const int64_t k = pl_[list_at(f)];
                    const int64_t* q = pl_ + list_at(f) + 1;
                    const auto j0 = static_cast<int32_t>(first_edge(f));
                    for (int64_t i = 0; i + 1 < k; ++i) take(j0 + static_cast<int32_t>(i), q[i], q[i + 1]);
                    take(j0 + static_cast<int32_t>(k - 1), q[k - 1], q[0]);
                }
            });
            // twin[h]: the edge that runs the polygon's edge h backwards.
            std::vector<int32_t> twin(static_cast<size_t>(maxk));
            for (int64_t f = 0; f < nf; ++f) {
                const int64_t k = pl_[list_at(f)];
                const int64_t* q = pl_ + list_at(f) + 1;
                for (int64_t h = 0; h + 1 < k; ++h) twin[h] = edges.find(q[h + 1], q[h]);
                twin[k - 1] = edges.find(q[0], q[k - 1]);
                const int64_t half = k / 2;
                const int32_t s0 = static_cast<int32_t>(k % 2), s1 = 1 - s0;
                int32_t* out = succ_.get() + 2 * first_edge(f);
                int64_t h = half, g = k - half;  // (i + half) mod k and (i + k - half) mod k
                for (int64_t i = 0; i < k; ++i) {
                    out[2 * i] = twin[h] == kNone ? kNone : 2 * twin[h] + s0;
                    out[2 * i + 1] = twin[g] == kNone ? kNone : 2 * twin[g] + s1;
                    if (++h == k) h = 0;
                    if (++g == k) g = 0;
                }
            }
        }
        // From the last record back: the first seen of a successor's predecessors is the last.
        // len_ (the edge table's memory until now) marks records with a predecessor by -1.
        std::fill_n(len_.get(), nr, 0);
        for (int64_t r = nr - 1; r >= 0; --r) {
            const int32_t s = succ_[r];
            if (s == kNone) continue;
            if (len_[s] == -1)
                succ_[r] = kNone;
            else
                len_[s] = -1;
        }
    }

    // Every record's length: the polygons a strip starting there covers before it meets one of
    // them again or its chain ends. One sliding window over each chain (a path from a record
    // without predecessor, or a cycle). Chains are read one at a time, from their first records
    // in record order: neighbouring chains run side by side through the same memory.
    void lengths() {
        const int64_t nr = nr_;
        std::vector<int32_t> seq, sf;  // a chain's records and their faces
        const auto window = [&](bool cycle) {
            const int64_t m = static_cast<int64_t>(seq.size());
            const int32_t* f = sf.data();
            const auto face_at = [&](int64_t p) { return f[p < m ? p : p - m]; };
            int64_t right = 0;
            const int64_t limit = cycle ? 2 * m : m;
            int32_t longest = maxlen_;
            for (int64_t j = 0; j < m; ++j) {
                while (right < limit && !held_[face_at(right)]) held_[face_at(right++)] = 1;
                const auto l = static_cast<int32_t>(right - j);
                len_[seq[j]] = l;
                longest = std::max(longest, l);
                held_[f[j]] = 0;
            }
            for (int64_t p = m; p < right; ++p) held_[face_at(p)] = 0;
            maxlen_ = longest;
        };
        // A record still at 0 has no predecessor: no chain but its own passes through it.
        for (int64_t r = 0; r < nr; ++r) {
            if (len_[r] != 0) continue;
            seq.clear(), sf.clear();
            for (int32_t x = static_cast<int32_t>(r); x != kNone; x = succ_[x]) seq.push_back(x), sf.push_back(face(x));
            window(false);
        }
        // Records still at -1 lie on cycles.
        for (int64_t r = 0; r < nr; ++r) {
            if (len_[r] != -1) continue;
            seq.clear(), sf.clear();
            int32_t x = static_cast<int32_t>(r);
            do {
                seq.push_back(x), sf.push_back(face(x));
                x = succ_[x];
            } while (x != r && x != kNone);
            window(true);
        }
    }

    // Records by decreasing length, equal lengths in reverse record order.
    void sort() {
        const int64_t nr = nr_;
        const int32_t maxlen = maxlen_;
        std::vector<int32_t> start(static_cast<size_t>(maxlen) + 2, 0);
        for (int64_t r = 0; r < nr; ++r) ++start[maxlen - len_[r] + 1];
        for (int32_t b = 1; b <= maxlen + 1; ++b) start[b] += start[b - 1];
        work(order_, nr);
        for (int64_t r = nr - 1; r >= 0; --r) order_[start[maxlen - len_[r]]++] = static_cast<int32_t>(r);
        len_.reset();
    }

    // Exhaustive choice: every ordering and shortening of the strips, pruned by the best count.
    bool search(int64_t d) {
        if (uncovered_ == 0) {
            best_count_ = d;
            best_.assign(path_.begin(), path_.begin() + d);
            return false;  // exhaustive: go on looking for fewer strips
        }
        for (int64_t o = 0; o < nr_; ++o) {
            const int32_t r = order_[o];
            if (held_[face(r)]) continue;
            int32_t m = 0;
            for (int32_t x = r; x != kNone && !held_[face(x)]; x = succ_[x], ++m) held_[face(x)] = 1;
            for (int32_t x = r, n = 0; n < m; x = succ_[x], ++n) held_[face(x)] = 0;
            for (int32_t len = m; len >= 1; --len) {
                int32_t x = r;
                for (int32_t n = 0; n < len; ++n, x = succ_[x]) held_[face(x)] = 1;
                uncovered_ -= len;
                if (d + 1 < best_count_) {
                    path_[d] = {r, len};
                    if (search(d + 1)) return true;
                }
                uncovered_ += len;
                x = r;
                for (int32_t n = 0; n < len; ++n, x = succ_[x]) held_[face(x)] = 0;
            }
        }
        return false;
    }

    const int64_t* pl_;
    ArrBlock<int64_t> face_at_;       // place of each face's count in the list
    ArrBlock<int64_t> face_num_;      // its polygon number, when not simply its place + 1
    ArrBlock<int32_t> face_edge_;     // its first edge
    int64_t size_ = 0;                // else the one size of all polygons
    int64_t nf_ = 0;
    ArrBlock<int32_t> ef_;            // face per edge, unless all faces have the same size:
    uint64_t magic_ = 0;              // then edge * magic_ >> 40 is edge / size
    int64_t nedges_ = 0;
    int32_t maxlen_ = 0;
    ArrBlock<int32_t> succ_, len_, order_;  // per record (2 per edge, side 0 first)
    int64_t nr_ = 0;
    ArrBlock<uint8_t> held_;       // per face: covered (or held by a window or the search)
    std::vector<Strip> strips_, path_, best_;
    int64_t uncovered_ = 0;
    int64_t best_count_ = 0;
};

}  // namespace

void GRAPHfatal(const char* message) {
    ERRprint(2, "graph: fatal error: %s\n", message);
    std::fflush(nullptr);
    std::exit(1);
}

void GRAPHstrip(const int64_t* plist, int64_t** strip, int64_t** faces, bool exhaustive) {
    if (strip) *strip = nullptr;
    if (faces) *faces = nullptr;
    if (!plist || !strip) return;
    try {
        GraphBuilder g(plist);
        const bool any = g.init();
        if (any) {
            if (exhaustive)
                g.exhaustive();
            else
                g.greedy();
        }
        Emitter out(any ? g.bound() : 1, faces != nullptr);
        if (any) g.emit(out);
        out.finish(strip, faces);
    } catch (const std::bad_alloc&) {
        GRAPHfatal("cur_e");
    }
}

void GRAPHfast(const int64_t* plist, int64_t** strip, int64_t** faces) {
    if (strip) *strip = nullptr;
    if (faces) *faces = nullptr;
    if (!plist || !strip) return;
    int64_t c = 0;
    for (int64_t at = 0; plist[at] > 0; at += plist[at] + 1)
        if (plist[at] >= 3) c += plist[at] + 2 + (plist[at] % 2);
    auto* v = static_cast<int64_t*>(std::malloc(static_cast<size_t>(c + 2) * sizeof(int64_t)));
    if (!v) GRAPHfatal("GRAPHfast return array\n");
    int64_t* fl = nullptr;
    if (faces) {
        fl = static_cast<int64_t*>(std::malloc(static_cast<size_t>(c + 2) * sizeof(int64_t)));
        if (!fl) GRAPHfatal("GRAPHfast return face array\n");
    }
    v[0] = c;
    int64_t n = 1;
    int64_t number = 0;
    for (int64_t at = 0; plist[at] > 0; at += plist[at] + 1) {
        ++number;
        const int64_t k = plist[at];
        if (k < 3) continue;
        const int64_t* q = plist + at;  // q[1..k]
        const int64_t first = n;
        v[n++] = q[1];
        v[n++] = q[1];
        v[n++] = q[2];
        for (int64_t u = 2; u <= k - 1; ++u) v[n++] = (u % 2 == 0) ? q[k - u / 2 + 1] : q[u / 2 + 2];
        v[n] = v[n - 1];
        ++n;
        if (k % 2) {
            v[n] = v[n - 1];
            ++n;
        }
        if (fl)
            for (int64_t p = first; p < n; ++p) fl[p] = number;
    }
    v[n] = 0;
    *strip = v;
    if (fl) {
        fl[0] = c - 2;
        fl[std::max<int64_t>(c - 1, 1)] = 0;
        *faces = fl;
    }
}

void GRAPHconvert(const int64_t* plist, int64_t** strip, int64_t** faces, int mode) {
    switch (mode) {
        case GRAPH_EXHAUSTIVE: GRAPHstrip(plist, strip, faces, true); break;
        case GRAPH_GREEDY: GRAPHstrip(plist, strip, faces, false); break;
        case GRAPH_FAST: GRAPHfast(plist, strip, faces); break;
        case GRAPH_WIRE:
        case GRAPH_WIRE2: GEOMcvt_ph(plist, strip, faces); break;
        default: break;
    }
}

void* GRAPHgather2(const int64_t* list, const void* data, int width, int64_t ndata) {
    if (width < 1 || width > 3) GRAPHfatal("can gather only 2 or 3 float data");
    if (!list || !data) return nullptr;
    const int64_t n = list[0] < 0 ? -list[0] : list[0];
    if (n == 0) return nullptr;
    auto* out = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(n * width) * 4));
    if (!out) GRAPHfatal("GRAPHgather2");
    const auto* src = static_cast<const uint32_t*>(data);
    bool told = false;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t v = list[1 + i];
        if (v >= 1 && v <= ndata) {
            std::memcpy(out + i * width, src + (v - 1) * width, static_cast<size_t>(width) * 4);
            continue;
        }
        std::memset(out + i * width, 0, static_cast<size_t>(width) * 4);
        if (!told)
            GEOMerror("GRAPHgather2: vertex number %lld is not one of the %lld elements: zeros taken",
                      static_cast<long long>(v), static_cast<long long>(ndata));
        told = true;
    }
    return out;
}
