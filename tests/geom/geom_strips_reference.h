// The strip builder as it stood before its edge lookup, records and output were reworked for
// speed, kept as it was so that the tests can check the current builder against it on any
// polygon list: both must give the same strip, record for record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/geom/geom_graph.h"

namespace strip_reference {

constexpr int64_t kNone = -1;

// Output lists grown geometrically; entry 0 holds the count once the list is complete.
class IntList {
  public:
    explicit IntList(const char* message) : message_(message) {}
    ~IntList() { std::free(data_); }
    IntList(const IntList&) = delete;
    IntList& operator=(const IntList&) = delete;
    void reserve(int64_t n) {
        if (n <= cap_) return;
        const int64_t cap = std::max<int64_t>(n, std::max<int64_t>(1024, 2 * cap_));
        auto* p = static_cast<int64_t*>(std::realloc(data_, static_cast<size_t>(cap) * sizeof(int64_t)));
        if (!p) GRAPHfatal(message_);
        data_ = p;
        cap_ = cap;
    }
    void push(int64_t v) {
        if (size_ == cap_) reserve(size_ + 1);
        data_[size_++] = v;
    }
    // Entry i, the list grown with zeros to reach it.
    int64_t& at(int64_t i) {
        if (i >= cap_) reserve(i + 1);
        while (size_ <= i) data_[size_++] = 0;
        return data_[i];
    }
    int64_t size() const { return size_; }
    int64_t* take() {
        int64_t* p = data_;
        data_ = nullptr;
        size_ = cap_ = 0;
        return p;
    }

  private:
    const char* message_;
    int64_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t cap_ = 0;
};

// The strip being written: vertex numbers and, per triangle, the polygon number that came
// with its last vertex.
class Emitter {
  public:
    Emitter()
        : verts_("malloc fail allocating vertex ptrs in GRAPH"),
          faces_("malloc fail allocating face ptrs in GRAPH") {
        emit(0, 0);  // the place of the count
    }
    void emit(int64_t v, int64_t face) {
        for (int64_t t = 0; t <= repeat_; ++t) {
            verts_.push(v);
            const int64_t at = verts_.size() - 1;
            if (at >= 2) faces_.at(at - 2) = face;
        }
        repeat_ = 0;
        last_v_ = v;
        last_f_ = face;
    }
    void emit_last() { emit(last_v_, last_f_); }
    void repeat_next() { repeat_ = 1; }
    // Closes both lists: the count c first, c - 2 in the face list, then the closing 0.
    void finish(int64_t** strip, int64_t** faces) {
        const int64_t c = verts_.size() - 1;
        emit(0, 0);
        verts_.at(0) = c;
        faces_.at(std::max<int64_t>(verts_.size() - 2, 1));
        faces_.at(0) = c - 2;
        *strip = verts_.take();
        if (faces) *faces = faces_.take();
    }

  private:
    IntList verts_;
    IntList faces_;
    int64_t repeat_ = 0;
    int64_t last_v_ = 0;
    int64_t last_f_ = 0;
};

// Directed edges by their vertex pair: the last edge (in list order) of each pair.
class EdgeHash {
  public:
    EdgeHash(const std::vector<int64_t>& start, const std::vector<int64_t>& end)
        : start_(start), end_(end) {
        size_t n = 16;
        while (n < 2 * start.size()) n <<= 1;
        mask_ = n - 1;
        table_.assign(n, -1);
        for (size_t j = 0; j < start.size(); ++j) {
            size_t s = slot(start[j], end[j]);
            while (table_[s] >= 0 && !(start_[table_[s]] == start[j] && end_[table_[s]] == end[j]))
                s = (s + 1) & mask_;
            table_[s] = static_cast<int32_t>(j);
        }
    }
    int64_t find(int64_t a, int64_t b) const {
        for (size_t s = slot(a, b);; s = (s + 1) & mask_) {
            const int32_t j = table_[s];
            if (j < 0) return kNone;
            if (start_[j] == a && end_[j] == b) return j;
        }
    }

  private:
    size_t slot(int64_t a, int64_t b) const {
        uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(b) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        return static_cast<size_t>(h) & mask_;
    }
    const std::vector<int64_t>& start_;
    const std::vector<int64_t>& end_;
    std::vector<int32_t> table_;
    size_t mask_ = 0;
};

struct Strip {
    int64_t start;  // record
    int64_t count;  // polygons
};

class GraphBuilder {
  public:
    explicit GraphBuilder(const int64_t* plist) : pl_(plist) {}

    // Faces and edge records; false when there is nothing to strip.
    bool init() {
        int64_t number = 0;
        int64_t edges = 0;
        // A negative count cannot be walked: the list ends there as at a 0.
        for (int64_t at = 0; pl_[at] > 0; at += pl_[at] + 1) {
            ++number;
            if (pl_[at] < 3) continue;
            face_at_.push_back(at);
            face_num_.push_back(number);
            face_edge_.push_back(edges);
            edges += pl_[at];
        }
        if (face_at_.empty()) return false;
        if (2 * edges >= INT32_MAX) GRAPHfatal("cur_e");
        const int64_t nf = static_cast<int64_t>(face_at_.size());
        face_edge_.push_back(edges);
        es_.resize(edges), ee_.resize(edges), ef_.resize(edges);
        for (int64_t f = 0; f < nf; ++f) {
            const int64_t k = pl_[face_at_[f]];
            const int64_t* q = pl_ + face_at_[f] + 1;
            for (int64_t i = 0; i < k; ++i) {
                const int64_t j = face_edge_[f] + i;
                es_[j] = q[i];
                ee_[j] = q[(i + 1) % k];
                ef_[j] = static_cast<int32_t>(f);
            }
        }
        mark_.assign(nf, -1);
        link();
        lengths();
        sort();
        uncovered_ = nf;
        return true;
    }

    void greedy() {
        size_t cursor = 0;
        int64_t s = 0;
        while (uncovered_ > 0) {
            while (mark_[face(order_[cursor])] != -1) ++cursor;
            const int64_t r = order_[cursor];
            int64_t count = 0;
            for (int64_t x = r; x != kNone && mark_[face(x)] == -1; x = succ_[x]) {
                mark_[face(x)] = s;
                ++count;
            }
            strips_.push_back({r, count});
            uncovered_ -= count;
            ++s;
        }
    }

    void exhaustive() {
        best_count_ = static_cast<int64_t>(face_at_.size()) + 1;
        path_.assign(face_at_.size(), Strip{});
        search(0);
        strips_.assign(best_.begin(), best_.end());
    }

    // Writes the chosen strips as one strip; the vertex count.
    void emit(Emitter& out) {
        int64_t a = -2;
        size_t cur[2] = {0, 0};
        std::vector<char> taken(strips_.size(), 0);
        const auto next = [&](int side) -> int64_t {
            size_t& c = cur[side];
            while (c < strips_.size() && (taken[c] || side_of(strips_[c].start) != side)) ++c;
            return c < strips_.size() ? static_cast<int64_t>(c) : kNone;
        };
        for (bool first = true;; first = false) {
            const int preferred = (a & 1) ? 0 : 1;
            int join = 2;
            int64_t s = next(preferred);
            if (s == kNone) {
                s = next(1 - preferred);
                join = 3;
            }
            if (s == kNone) break;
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
            const int64_t r = strips_[s].start;
            const int64_t j = r >> 1;
            const int64_t num = face_num_[ef_[j]];
            if (side_of(r) == 0) {
                out.emit(es_[j], num);
                out.emit(ee_[j], num);
            } else {
                out.emit(ee_[j], num);
                out.emit(es_[j], num);
            }
            a += 2;
            int64_t x = r;
            for (int64_t n = 0; n < strips_[s].count && x != kNone; ++n, x = succ_[x]) {
                const int64_t f = face(x);
                const int64_t k = pl_[face_at_[f]];
                const int64_t* q = pl_ + face_at_[f] + 1;
                const int64_t i = (x >> 1) - face_edge_[f];
                int64_t fv = (i + k - 1) % k, gv = (i + 2) % k;
                const int sd = side_of(x);
                for (int64_t l = 2; l <= k - 1; ++l) {
                    if (((sd + l) & 1) == 0) {
                        out.emit(q[fv], face_num_[f]);
                        fv = (fv + k - 1) % k;
                    } else {
                        out.emit(q[gv], face_num_[f]);
                        gv = (gv + 1) % k;
                    }
                }
                a += k - 2;
            }
        }
    }

  private:
    int64_t face(int64_t r) const { return ef_[r >> 1]; }
    static int side_of(int64_t r) { return static_cast<int>(r & 1); }

    // Successors through the neighbouring polygons; a record keeps its successor only when it is
    // that successor's one predecessor (the last in record order), so that chains never merge.
    void link() {
        const int64_t nr = 2 * static_cast<int64_t>(es_.size());
        succ_.assign(nr, -1);
        pred_.assign(nr, -1);
        {
            const EdgeHash hash(es_, ee_);
            for (size_t f = 0; f < face_at_.size(); ++f) {
                const int64_t k = pl_[face_at_[f]];
                const int64_t* q = pl_ + face_at_[f] + 1;
                const int64_t half = k / 2;
                for (int64_t i = 0; i < k; ++i) {
                    const int64_t j = face_edge_[f] + i;
                    const int64_t h = (i + half) % k;
                    const int64_t t0 = hash.find(q[(h + 1) % k], q[h]);
                    if (t0 != kNone) succ_[2 * j] = static_cast<int32_t>(2 * t0 + (k % 2));
                    const int64_t g = (i + k - half) % k;
                    const int64_t t1 = hash.find(q[(g + 1) % k], q[g]);
                    if (t1 != kNone) succ_[2 * j + 1] = static_cast<int32_t>(2 * t1 + ((k + 1) % 2));
                }
            }
        }
        for (int64_t r = 0; r < nr; ++r)
            if (succ_[r] >= 0) pred_[succ_[r]] = static_cast<int32_t>(r);
        for (int64_t r = 0; r < nr; ++r)
            if (succ_[r] >= 0 && pred_[succ_[r]] != r) succ_[r] = -1;
    }

    // Every record's length: the polygons a strip starting there covers before it meets one of
    // them again or its chain ends. One sliding window over each chain (a path from a record
    // without predecessor, or a cycle).
    void lengths() {
        const int64_t nr = static_cast<int64_t>(succ_.size());
        len_.assign(nr, 0);
        std::vector<int32_t> seq;
        const auto window = [&](bool cycle) {
            const int64_t m = static_cast<int64_t>(seq.size());
            const auto face_at = [&](int64_t p) { return face(seq[p % m]); };
            int64_t right = 0;
            const int64_t limit = cycle ? 2 * m : m;
            for (int64_t j = 0; j < m; ++j) {
                while (right < limit && mark_[face_at(right)] == -1) mark_[face_at(right++)] = 0;
                len_[seq[j]] = static_cast<int32_t>(right - j);
                mark_[face_at(j)] = -1;
            }
            for (int64_t p = m; p < right; ++p) mark_[face_at(p)] = -1;
        };
        for (int64_t r = 0; r < nr; ++r) {
            if (pred_[r] >= 0) continue;
            seq.clear();
            for (int64_t x = r; x != kNone; x = succ_[x]) seq.push_back(static_cast<int32_t>(x));
            window(false);
        }
        for (int64_t r = 0; r < nr; ++r) {
            if (len_[r] != 0) continue;
            seq.clear();
            int64_t x = r;
            do {
                seq.push_back(static_cast<int32_t>(x));
                x = succ_[x];
            } while (x != r && x != kNone);
            window(true);
        }
    }

    // Records by decreasing length, equal lengths in reverse record order.
    void sort() {
        const int64_t nr = static_cast<int64_t>(len_.size());
        int64_t maxlen = 0;
        for (int32_t l : len_) maxlen = std::max<int64_t>(maxlen, l);
        std::vector<int64_t> start(maxlen + 2, 0);
        for (int32_t l : len_) ++start[maxlen - l + 1];
        for (int64_t b = 1; b <= maxlen + 1; ++b) start[b] += start[b - 1];
        order_.assign(nr, 0);
        for (int64_t r = nr - 1; r >= 0; --r) order_[start[maxlen - len_[r]]++] = static_cast<int32_t>(r);
    }

    // Exhaustive choice: every ordering and shortening of the strips, pruned by the best count.
    bool search(int64_t d) {
        if (uncovered_ == 0) {
            best_count_ = d;
            best_.assign(path_.begin(), path_.begin() + d);
            return false;  // exhaustive: go on looking for fewer strips
        }
        for (int32_t r : order_) {
            if (mark_[face(r)] != -1) continue;
            int64_t m = 0;
            for (int64_t x = r; x != kNone && mark_[face(x)] == -1; x = succ_[x], ++m)
                mark_[face(x)] = d;
            for (int64_t x = r, n = 0; n < m; x = succ_[x], ++n) mark_[face(x)] = -1;
            for (int64_t len = m; len >= 1; --len) {
                int64_t x = r;
                for (int64_t n = 0; n < len; ++n, x = succ_[x]) mark_[face(x)] = d;
                uncovered_ -= len;
                if (d + 1 < best_count_) {
                    path_[d] = {r, len};
                    if (search(d + 1)) return true;
                }
                uncovered_ += len;
                x = r;
                for (int64_t n = 0; n < len; ++n, x = succ_[x]) mark_[face(x)] = -1;
            }
        }
        return false;
    }

    const int64_t* pl_;
    std::vector<int64_t> face_at_;    // place of each face's count in the list
    std::vector<int64_t> face_num_;   // its polygon number
    std::vector<int64_t> face_edge_;  // its first edge (one more entry: the edge total)
    std::vector<int64_t> es_, ee_;    // start and end vertex per edge
    std::vector<int32_t> ef_;         // face per edge
    std::vector<int32_t> succ_, pred_, len_, order_;  // per record (2 per edge, side 0 first)
    std::vector<int64_t> mark_;       // per face: -1 free, else the strip (or depth) holding it
    std::vector<Strip> strips_, path_, best_;
    int64_t uncovered_ = 0;
    int64_t best_count_ = 0;
};

inline void build(const int64_t* plist, int64_t** strip, int64_t** faces, bool exhaustive) {
    Emitter out;
    GraphBuilder g(plist);
    if (g.init()) {
        if (exhaustive)
            g.exhaustive();
        else
            g.greedy();
        g.emit(out);
    }
    out.finish(strip, faces);
}

}  // namespace strip_reference
