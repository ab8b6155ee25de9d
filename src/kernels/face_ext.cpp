#include "src/kernels/face_ext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/status.h"

namespace {

constexpr const char* kFaceRoutine = "UTILface_ext";
constexpr const char* kEdgeRoutine = "UTILedge_ext";
constexpr int kMaxFaces = 256;
constexpr int kMaxCorners = 4;
// Entry numbers are 32-bit (0 means none), and the set and face of an entry share the upper
// half of its first word with the link.
constexpr int64_t kMaxEntries = INT32_MAX;
constexpr int64_t kMaxSets = int64_t{1} << 23;

// The first check at item 256, then one every 257 items; false once the user asked to stop.
class Progress {
  public:
    explicit Progress(int64_t total) : total_(total) {}
    bool tick(int64_t item) {
        if (counter_ < 256) {
            ++counter_;
            return true;
        }
        counter_ = 0;
        int stop = 0;
        const int percent = static_cast<int>(static_cast<float>(item) * 100.0f /
                                             static_cast<float>(std::max<int64_t>(total_, 1)));
        OMstatus_check(percent, nullptr, &stop);
        return stop == 0;
    }

  private:
    int64_t total_;
    int counter_ = 0;
};

// Room for the entries of a call: the open faces (or edges) of a walk over n cells start at a
// few thousand and grow with the walk.
int64_t initial_entries(int64_t ncells) {
    return ncells <= 10000 ? 1000 : ncells <= 100000 ? 2000 : 4000;
}

// Entry numbers taken from the free stack first, else the next never-used number.
class EntryNumbers {
  public:
    bool init(int64_t room) { return free_.reserve(room); }
    // → the number, 0 when the numbers run out.
    int64_t take() {
        if (!free_.empty()) {
            const int32_t e = free_[free_.size() - 1];
            free_.truncate(free_.size() - 1);
            return e;
        }
        if (next_ > kMaxEntries) return 0;
        return next_++;
    }
    bool give_back(int64_t e) { return free_.push_back(static_cast<int32_t>(e)); }
    int64_t end() const { return next_; }  // numbers below it have been used

  private:
    ArrList<int32_t> free_;
    int64_t next_ = 1;
};

// ---- faces ----

// One face of a cell type as the walk uses it.
struct FaceDef {
    int nnodes;
    int ncorners;
    int64_t first;  // of its local nodes in the concatenated list
    int kind;
};

struct SetPlan {
    std::vector<FaceDef> faces;
    std::vector<int> kind_nnodes;
};

bool bad_description(const char* why) {
    ERRerror(kFaceRoutine, 0, ERR_ERROR, why);
    return false;
}

bool plan_set(const UTILface_set& s, SetPlan* plan) {
    if (s.ncells < 0) return bad_description("negative cell count");
    if (s.ncells == 0) return true;
    if (s.cell_nnodes < 1 || !s.connect) return bad_description("cell set without connect list");
    if (s.ncells > INT64_MAX / s.cell_nnodes) return bad_description("cell count too large");
    if (s.nfaces < 0 || s.nfaces > kMaxFaces ||
        (s.nfaces > 0 && (!s.face_nnodes || !s.face_corners || !s.face_nodes)))
        return bad_description("bad face description of the cell type");
    int64_t at = 0;
    for (int f = 0; f < s.nfaces; ++f) {
        const int nn = s.face_nnodes[f], nc = s.face_corners[f];
        if (nn < 1 || nc < 1 || nc > kMaxCorners || nc > nn)
            return bad_description("bad face description of the cell type");
        for (int j = 0; j < nn; ++j)
            if (s.face_nodes[at + j] < 0 || s.face_nodes[at + j] >= s.cell_nnodes)
                return bad_description("face description names a node the cells do not have");
        const auto k = std::find(plan->kind_nnodes.begin(), plan->kind_nnodes.end(), nn);
        const int kind = static_cast<int>(k - plan->kind_nnodes.begin());
        if (k == plan->kind_nnodes.end()) plan->kind_nnodes.push_back(nn);
        plan->faces.push_back({nn, nc, at, kind});
        at += nn;
    }
    return true;
}

// A face is known by its smallest corner m, the two corners next to m (a < b) and the corner
// across from m (x, quadrilaterals only): together they fix every corner and the cyclic order,
// so two faces match exactly when they are the same face, whichever corner they start from and
// whichever way round they run. Corners repeated one after the other (a collapsed edge of a
// degenerate cell) count once, so a quadrilateral collapsed into a triangle meets that triangle.
struct FaceKey {
    int64_t m, a, b, x;
};

// → 1 with the key, 0 for a face without area (fewer than three distinct corners), -1 for a
// corner outside the mesh.
int face_key(const int64_t* cell, const int64_t* local, int nc, int64_t nnodes, FaceKey* key) {
    int64_t c[kMaxCorners] = {};
    int n = 0;
    for (int j = 0; j < nc; ++j) {
        const int64_t v = cell[local[j]];
        if (static_cast<uint64_t>(v) >= static_cast<uint64_t>(nnodes)) return -1;
        if (n == 0 || c[n - 1] != v) c[n++] = v;
    }
    while (n > 1 && c[n - 1] == c[0]) --n;
    if (nc >= 3) {
        if (n < 3) return 0;
        // A repeat that is not next to its twin (a bow tie) leaves fewer than three corners too.
        if (n == 4 && c[0] == c[2] && c[1] == c[3]) return 0;
    }
    int i = 0;
    for (int j = 1; j < n; ++j)
        if (c[j] < c[i]) i = j;
    int64_t a = c[(i + n - 1) % n], b = c[(i + 1) % n];
    if (a > b) std::swap(a, b);
    *key = {c[i], a, b, n == 4 ? c[(i + 2) % 4] : -1};
    return 1;
}

// Entry words: [link | set and face << 32, source cell (-1 once matched), m's neighbours a and
// b, the corner across]. Entry 0 is never used.
constexpr int kFaceWords = 5;

class FaceHash {
  public:
    bool init(int64_t nnodes, int64_t ncells) {
        const int64_t room = initial_entries(ncells);
        return heads_.alloc(nnodes + 1) && numbers_.init(room) &&
               entries_.reserve(kFaceWords * (room + 1)) && entries_.extend(kFaceWords);
    }

    // Matches the face against the open faces of its smallest corner: a match is closed (both
    // faces are inside), else the face is opened. → false when memory or numbers run out.
    bool toggle(const FaceKey& k, int64_t tag, int64_t cell) {
        int32_t* head = heads_.get() + k.m;
        int64_t* E = entries_.data();
        int64_t prev = 0;
        for (int64_t e = *head; e;) {
            int64_t* r = E + kFaceWords * e;
            const int64_t next = r[0] & 0xffffffff;
            if (r[2] == k.a && r[3] == k.b && r[4] == k.x) {
                if (prev)
                    relink(E + kFaceWords * prev, next);
                else
                    *head = static_cast<int32_t>(next);
                r[1] = -1;
                --live_;
                return numbers_.give_back(e);
            }
            prev = e;
            e = next;
        }
        const int64_t e = numbers_.take();
        if (!e) return false;
        if (e * kFaceWords >= entries_.size() && !entries_.extend(kFaceWords)) return false;
        int64_t* r = entries_.data() + kFaceWords * e;
        r[0] = static_cast<int64_t>(static_cast<uint32_t>(*head)) | (tag << 32);
        r[1] = cell;
        r[2] = k.a;
        r[3] = k.b;
        r[4] = k.x;
        *head = static_cast<int32_t>(e);
        ++live_;
        return true;
    }

    int64_t live() const { return live_; }
    int64_t end() const { return numbers_.end(); }
    const int64_t* entry(int64_t e) const { return entries_.data() + kFaceWords * e; }
    int64_t head(int64_t m) const { return heads_[m]; }

    static int64_t next(const int64_t* r) { return r[0] & 0xffffffff; }
    static int64_t tag(const int64_t* r) { return static_cast<uint64_t>(r[0]) >> 32; }

  private:
    static void relink(int64_t* r, int64_t next) { r[0] = (r[0] & ~int64_t{0xffffffff}) | next; }

    ArrBlock<int32_t> heads_;
    ArrList<int64_t> entries_;
    EntryNumbers numbers_;
    int64_t live_ = 0;
};

// The output lists of one kind of one set while they are filled.
struct KindOut {
    int64_t count = 0;
    ArrBlock<int64_t> cells, connect;
    int64_t filled = 0;
};

void clear_outputs(int32_t nsets, const UTILface_set* sets) {
    for (int32_t s = 0; s < nsets; ++s)
        if (sets[s].out_nkinds) *sets[s].out_nkinds = 0;
}

}  // namespace

int UTILface_ext_sets(int64_t nnodes, int32_t nsets, const UTILface_set* sets) {
    if (nsets < 0 || (nsets > 0 && !sets)) return bad_description("bad cell set list"), 0;
    clear_outputs(nsets, sets);
    if (nsets > kMaxSets) return bad_description("too many cell sets"), 0;
    if (nnodes < 0 || nnodes >= INT64_MAX) return bad_description("bad node count"), 0;
    std::vector<SetPlan> plans(static_cast<size_t>(nsets));
    int64_t total = 0;
    for (int32_t s = 0; s < nsets; ++s) {
        if (!plan_set(sets[s], &plans[s])) return 0;
        total += sets[s].ncells;
    }

    FaceHash hash;
    if (!hash.init(nnodes, total)) return 0;
    Progress progress(total);
    int64_t done = 0;
    for (int32_t s = 0; s < nsets; ++s) {
        const UTILface_set& set = sets[s];
        const SetPlan& plan = plans[s];
        for (int64_t c = 0; c < set.ncells; ++c, ++done) {
            if (!progress.tick(done)) return 0;
            const int64_t* cell = set.connect + c * set.cell_nnodes;
            for (size_t f = 0; f < plan.faces.size(); ++f) {
                const FaceDef& d = plan.faces[f];
                FaceKey key;
                const int r = face_key(cell, set.face_nodes + d.first, d.ncorners, nnodes, &key);
                if (r < 0) {
                    ERRverror(kFaceRoutine, ERR_ERROR,
                              "cell %lld lists node %lld of a mesh of %lld nodes",
                              static_cast<long long>(c),
                              static_cast<long long>(cell[set.face_nodes[d.first]]),
                              static_cast<long long>(nnodes));
                    return 0;
                }
                if (r == 0) continue;
                if (!hash.toggle(key, (int64_t{s} << 8) | static_cast<int64_t>(f), c)) return 0;
            }
        }
    }
    if (hash.live() == 0) return 1;

    // Counted first, so that every list is allocated at its size.
    std::vector<std::vector<KindOut>> outs(static_cast<size_t>(nsets));
    for (int32_t s = 0; s < nsets; ++s) outs[s].resize(plans[s].kind_nnodes.size());
    for (int64_t e = 1; e < hash.end(); ++e) {
        const int64_t* r = hash.entry(e);
        if (r[1] < 0) continue;
        const int64_t tag = FaceHash::tag(r);
        const auto s = static_cast<size_t>(tag >> 8);
        ++outs[s][plans[s].faces[tag & 0xff].kind].count;
    }
    for (int32_t s = 0; s < nsets; ++s) {
        bool any = false;
        for (const KindOut& k : outs[s]) any = any || k.count > 0;
        if (any && static_cast<int64_t>(outs[s].size()) > sets[s].max_kinds) return 0;
        for (size_t k = 0; k < outs[s].size(); ++k) {
            KindOut& o = outs[s][k];
            if (o.count == 0) continue;
            if (!o.cells.alloc(o.count) || !o.connect.alloc(o.count * plans[s].kind_nnodes[k]))
                return 0;
        }
    }
    for (int64_t m = 0; m < nnodes; ++m)
        for (int64_t e = hash.head(m); e;) {
            const int64_t* r = hash.entry(e);
            const int64_t tag = FaceHash::tag(r);
            const auto s = static_cast<size_t>(tag >> 8);
            const FaceDef& d = plans[s].faces[tag & 0xff];
            KindOut& o = outs[s][d.kind];
            const int64_t* cell = sets[s].connect + r[1] * sets[s].cell_nnodes;
            const int64_t* local = sets[s].face_nodes + d.first;
            int64_t* to = o.connect.get() + o.filled * d.nnodes;
            for (int j = 0; j < d.nnodes; ++j) to[j] = cell[local[j]];
            o.cells[o.filled++] = r[1];
            e = FaceHash::next(r);
        }

    for (int32_t s = 0; s < nsets; ++s) {
        const UTILface_set& set = sets[s];
        bool any = false;
        for (const KindOut& k : outs[s]) any = any || k.count > 0;
        if (!any) continue;
        *set.out_nkinds = static_cast<int32_t>(outs[s].size());
        for (size_t k = 0; k < outs[s].size(); ++k) {
            KindOut& o = outs[s][k];
            set.out_face_nnodes[k] = plans[s].kind_nnodes[k];
            set.out_ncells[k] = o.count;
            set.out_connect_size[k] = o.count * plans[s].kind_nnodes[k];
            set.out_cells[k] = o.cells.release();
            set.out_connect[k] = o.connect.release();
        }
    }
    return 1;
}

int UTILface_ext(int64_t nnodes, int64_t ncells, int cell_nnodes, const int64_t* connect,
                 int nfaces, const int* face_nnodes, const int* face_corners,
                 const int64_t* face_nodes, int max_kinds, int* out_nkinds, int64_t* out_ncells,
                 int* out_face_nnodes, int64_t** out_cells, int64_t** out_connect,
                 int64_t* out_connect_size) {
    const UTILface_set set{ncells,          cell_nnodes, connect,     nfaces,          face_nnodes,
                           face_corners,    face_nodes,  max_kinds,   out_nkinds,      out_ncells,
                           out_face_nnodes, out_cells,   out_connect, out_connect_size};
    return UTILface_ext_sets(nnodes, 1, &set);
}

// ---- edges ----

namespace {

// Entry words: [link, the edge's larger node]; the normal of the cell that opened the edge is
// kept beside them, three floats an entry. Entry 0 is never used.
class EdgeHash {
  public:
    bool init(int64_t nnodes, int64_t ncells) {
        const int64_t room = initial_entries(ncells);
        return heads_.alloc(nnodes + 1) && numbers_.init(room) && words_.reserve(2 * (room + 1)) &&
               normals_.reserve(3 * (room + 1)) && words_.extend(2) && normals_.extend(3);
    }

    // → false when memory or numbers run out.
    bool meet(int64_t lo, int64_t hi, const float* n, bool has_normal, double angle) {
        int32_t* head = heads_.get() + lo;
        int64_t* W = words_.data();
        int64_t prev = 0;
        for (int64_t e = *head; e; e = W[2 * e]) {
            if (W[2 * e + 1] != hi) {
                prev = e;
                continue;
            }
            const float* stored = normals_.data() + 3 * e;
            if (has_normal && !(stored[0] == 0 && stored[1] == 0 && stored[2] == 0)) {
                float d = n[0] * stored[0] + n[1] * stored[1] + n[2] * stored[2];
                d = std::clamp(d, -1.0f, 1.0f);
                if (static_cast<double>(std::fabs(std::acos(d))) >= angle) return true;
            }
            if (prev)
                W[2 * prev] = W[2 * e];
            else
                *head = static_cast<int32_t>(W[2 * e]);
            --live_;
            return numbers_.give_back(e);
        }
        const int64_t e = numbers_.take();
        if (!e) return false;
        if (2 * e >= words_.size() && !(words_.extend(2) && normals_.extend(3))) return false;
        W = words_.data();
        W[2 * e] = *head;
        W[2 * e + 1] = hi;
        float* to = normals_.data() + 3 * e;
        for (int a = 0; a < 3; ++a) to[a] = has_normal ? n[a] : 0.0f;
        *head = static_cast<int32_t>(e);
        ++live_;
        return true;
    }

    int64_t live() const { return live_; }
    int64_t head(int64_t lo) const { return heads_[lo]; }
    int64_t next(int64_t e) const { return words_[2 * e]; }
    int64_t hi(int64_t e) const { return words_[2 * e + 1]; }

  private:
    ArrBlock<int32_t> heads_;
    ArrList<int64_t> words_;
    ArrList<float> normals_;
    EntryNumbers numbers_;
    int64_t live_ = 0;
};

}  // namespace

int UTILedge_ext(int64_t nnodes, int nspace, const float* coords, int64_t ncells, int stride,
                 int ncorners, const int64_t* connect, int64_t* out_nedges, int64_t** out_edges,
                 double angle) {
    auto bad = [](const char* why) {
        ERRerror(kEdgeRoutine, 0, ERR_ERROR, why);
        return 0;
    };
    *out_nedges = 0;
    if (nnodes < 0 || nnodes >= INT64_MAX || ncells < 0) return bad("bad node or cell count");
    if (ncells > 0 && (ncorners < 2 || stride < ncorners || !connect || !coords || nspace < 1 ||
                       ncells > INT64_MAX / stride))
        return bad("bad surface cell description");
    EdgeHash hash;
    if (!hash.init(nnodes, ncells)) return 0;
    Progress progress(ncells);
    const int ns = std::min(nspace, 3);
    for (int64_t c = 0; c < ncells; ++c) {
        if (!progress.tick(c)) return 0;
        const int64_t* cell = connect + c * stride;
        for (int k = 0; k < ncorners; ++k)
            if (static_cast<uint64_t>(cell[k]) >= static_cast<uint64_t>(nnodes)) {
                ERRverror(kEdgeRoutine, ERR_ERROR,
                          "cell %lld lists node %lld of a mesh of %lld nodes",
                          static_cast<long long>(c), static_cast<long long>(cell[k]),
                          static_cast<long long>(nnodes));
                return 0;
            }
        float p0[3] = {0, 0, 0}, p1[3] = {0, 0, 0}, pl[3] = {0, 0, 0};
        for (int a = 0; a < ns; ++a) {
            p0[a] = coords[cell[0] * nspace + a];
            p1[a] = coords[cell[1] * nspace + a];
            pl[a] = coords[cell[ncorners - 1] * nspace + a];
        }
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {pl[0] - p0[0], pl[1] - p0[1], pl[2] - p0[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const bool has_normal = len > 1e-29f;
        if (has_normal)
            for (float& v : n) v /= len;
        for (int k = 0; k < ncorners; ++k) {
            int64_t lo = cell[k], hi = cell[(k + 1) % ncorners];
            if (lo == hi) continue;
            if (lo > hi) std::swap(lo, hi);
            if (!hash.meet(lo, hi, n, has_normal, angle)) return 0;
        }
    }
    const int64_t count = hash.live();
    if (count == 0) return 1;
    ArrBlock<int64_t> edges;
    if (!edges.alloc(2 * count)) return 0;
    int64_t at = 0;
    for (int64_t lo = 0; lo < nnodes; ++lo)
        for (int64_t e = hash.head(lo); e; e = hash.next(e)) {
            edges[at++] = lo;
            edges[at++] = hash.hi(e);
        }
    *out_nedges = count;
    *out_edges = edges.release();
    return 1;
}
