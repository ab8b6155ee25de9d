#include "src/kernels/cut_pieces.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int kPieceNodes = kCutPieceNew + CUT_MAX_NEW;

struct FacePiece {
    int n = 0;
    std::array<int, CUT_MAX_NEW> node{};  // outward order
};

// The order every neighbour agrees on: a vertex by its input node, a new node by the input
// nodes of its edge, lower first.
struct PieceKeys {
    std::array<std::pair<int64_t, int64_t>, kPieceNodes> key{};
    bool less(int a, int b) const { return key[a] < key[b]; }
};

bool piece_has(const FacePiece& p, int x) {
    return std::find(p.node.begin(), p.node.begin() + p.n, x) != p.node.begin() + p.n;
}

}  // namespace

int cut_volume_pieces(fld::CellShape shape, const cut_case_table& tab, int32_t c,
                      const int64_t* ids, CutPiece* out) {
    const fld::ShapeInfo& sh = fld::shape_info(shape);
    const int nv = sh.ncorners;
    if (sh.ndim != 3 || nv > kCutPieceNew || c <= 0 || c >= tab.max_case) return -1;
    auto kept = [c](int v) { return ((c >> v) & 1) != 0; };

    // The row's new nodes by their edges.
    int new_of[8][8];
    for (auto& row : new_of)
        for (int& x : row) x = -1;
    const int32_t nnew = tab.nnew[c], e0 = tab.edge_first[c];
    if (nnew > CUT_MAX_NEW) return -1;
    PieceKeys keys;
    for (int v = 0; v < nv; ++v) keys.key[v] = {ids[v], ids[v]};
    for (int j = 0; j < nnew; ++j) {
        const int a = tab.edge_lo[e0 + j], b = tab.edge_hi[e0 + j];
        new_of[a][b] = new_of[b][a] = kCutPieceNew + j;
        keys.key[kCutPieceNew + j] = {std::min(ids[a], ids[b]), std::max(ids[a], ids[b])};
    }

    // The kept pieces of the faces, outward; a quadrilateral whose kept vertices sit on one
    // diagonal keeps a corner at each.
    std::array<FacePiece, 12> pieces;
    int npieces = 0;
    for (int f = 0; f < sh.nfaces; ++f) {
        const fld::CellFace& face = sh.face[f];
        const int n = face.ncorners;
        int nk = 0;
        for (int k = 0; k < n; ++k) nk += kept(face.corners[k]);
        if (nk == 0) continue;
        if (n == 4 && nk == 2 && kept(face.corners[0]) == kept(face.corners[2])) {
            for (int k = 0; k < 4; ++k) {
                const int v = face.corners[k];
                if (!kept(v)) continue;
                const int prev = face.corners[(k + 3) % 4], next = face.corners[(k + 1) % 4];
                FacePiece& p = pieces[static_cast<size_t>(npieces++)];
                p.n = 3;
                p.node = {new_of[prev][v], v, new_of[v][next]};
            }
            continue;
        }
        FacePiece& p = pieces[static_cast<size_t>(npieces++)];
        for (int k = 0; k < n; ++k) {
            const int a = face.corners[k], b = face.corners[(k + 1) % n];
            if (kept(a)) p.node[static_cast<size_t>(p.n++)] = a;
            if (kept(a) != kept(b)) p.node[static_cast<size_t>(p.n++)] = new_of[a][b];
        }
    }
    for (int i = 0; i < npieces; ++i)
        for (int k = 0; k < pieces[static_cast<size_t>(i)].n; ++k)
            if (pieces[static_cast<size_t>(i)].node[static_cast<size_t>(k)] < 0) return -1;

    // The cut polygons: where a face piece runs from one new node to the next, the cut runs
    // back.
    std::array<int, kPieceNodes> next;
    next.fill(-1);
    for (int i = 0; i < npieces; ++i) {
        const FacePiece& p = pieces[static_cast<size_t>(i)];
        for (int k = 0; k < p.n; ++k) {
            const int a = p.node[static_cast<size_t>(k)];
            const int b = p.node[static_cast<size_t>((k + 1) % p.n)];
            if (a >= kCutPieceNew && b >= kCutPieceNew) {
                if (next[static_cast<size_t>(b)] != -1) return -1;
                next[static_cast<size_t>(b)] = a;
            }
        }
    }
    std::array<FacePiece, CUT_MAX_NEW> loops;
    int nloops = 0;
    std::array<bool, kPieceNodes> used{};
    for (int j = 0; j < nnew; ++j) {
        const int s = kCutPieceNew + j;
        if (used[static_cast<size_t>(s)]) continue;
        FacePiece& loop = loops[static_cast<size_t>(nloops++)];
        for (int x = s; !used[static_cast<size_t>(x)]; x = next[static_cast<size_t>(x)]) {
            if (next[static_cast<size_t>(x)] < 0 || loop.n == CUT_MAX_NEW) return -1;
            used[static_cast<size_t>(x)] = true;
            loop.node[static_cast<size_t>(loop.n++)] = x;
        }
    }

    // Connected parts of the kept piece.
    std::array<int, kPieceNodes> parent;
    for (int i = 0; i < kPieceNodes; ++i) parent[static_cast<size_t>(i)] = i;
    auto find = [&](int x) {
        while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)];
        return x;
    };
    auto join = [&](const FacePiece& p) {
        for (int k = 1; k < p.n; ++k)
            parent[static_cast<size_t>(find(p.node[static_cast<size_t>(k)]))] =
                find(p.node[0]);
    };
    for (int i = 0; i < npieces; ++i) join(pieces[static_cast<size_t>(i)]);
    for (int i = 0; i < nloops; ++i) join(loops[static_cast<size_t>(i)]);

    // The apex of each part: the least of its new nodes (every part that is not the whole cell
    // has one).
    std::array<int, kPieceNodes> apex_of;
    apex_of.fill(-1);
    for (int j = 0; j < nnew; ++j) {
        const int x = kCutPieceNew + j;
        int& a = apex_of[static_cast<size_t>(find(x))];
        if (a < 0 || keys.less(x, a)) a = x;
    }

    int count = 0;
    auto tet = [&](int apex, int a, int b, int d) {
        if (count == kCutPiecesMax) return false;
        CutPiece& t = out[count++];
        t.slot = CUT_SLOT_TET;
        t.node[0] = static_cast<uint8_t>(a);
        t.node[1] = static_cast<uint8_t>(apex);
        t.node[2] = static_cast<uint8_t>(b);
        t.node[3] = static_cast<uint8_t>(d);
        t.node[4] = 0;
        return true;
    };
    // Triangles of a polygon fanned from its least new node (from its first node when it has
    // none), each coned from the apex.
    auto fan = [&](const FacePiece& p, int apex) {
        int s = -1;
        for (int k = 0; k < p.n; ++k) {
            const int x = p.node[static_cast<size_t>(k)];
            if (x >= kCutPieceNew && (s < 0 || keys.less(x, p.node[static_cast<size_t>(s)])))
                s = k;
        }
        if (s < 0) s = 0;
        for (int k = 1; k + 1 < p.n; ++k)
            if (!tet(apex, p.node[static_cast<size_t>(s)],
                     p.node[static_cast<size_t>((s + k) % p.n)],
                     p.node[static_cast<size_t>((s + k + 1) % p.n)]))
                return false;
        return true;
    };
    for (int i = 0; i < npieces; ++i) {
        const FacePiece& p = pieces[static_cast<size_t>(i)];
        const int apex = apex_of[static_cast<size_t>(find(p.node[0]))];
        if (apex < 0) return -1;
        if (piece_has(p, apex)) continue;
        bool whole_quad = p.n == 4;
        for (int k = 0; k < p.n; ++k) whole_quad = whole_quad && p.node[static_cast<size_t>(k)] < nv;
        if (whole_quad) {
            // The pyramid's base runs counter-clockwise seen from its apex: the face's outward
            // order backwards.
            if (count == kCutPiecesMax) return -1;
            CutPiece& y = out[count++];
            y.slot = CUT_SLOT_PYR;
            y.node[0] = static_cast<uint8_t>(apex);
            y.node[1] = static_cast<uint8_t>(p.node[0]);
            y.node[2] = static_cast<uint8_t>(p.node[3]);
            y.node[3] = static_cast<uint8_t>(p.node[2]);
            y.node[4] = static_cast<uint8_t>(p.node[1]);
            continue;
        }
        if (!fan(p, apex)) return -1;
    }
    for (int i = 0; i < nloops; ++i) {
        const FacePiece& p = loops[static_cast<size_t>(i)];
        const int apex = apex_of[static_cast<size_t>(find(p.node[0]))];
        if (piece_has(p, apex)) continue;
        if (!fan(p, apex)) return -1;
    }
    return count;
}
