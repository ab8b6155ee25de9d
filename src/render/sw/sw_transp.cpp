// Transparent triangles collected during a view's transparent pass are blended back to front
// when the pass ends: sorted by depth range, optionally refined with a painter's algorithm that
// reorders overlapping triangles and splits those that cannot be ordered, then drawn without
// writing the depth buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/base/status.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_transp.h"

namespace {

// One tolerance serves several measures: distances from a plane with a unit normal, doubled
// triangle areas, and line parameters. Values within it count as touching, so neighbours that
// share an edge or lie in one plane are not taken for overlapping or cut.
constexpr double kTol = 1e-6;
constexpr const char* kProgress = "depth sorting";
constexpr int64_t kCheckEvery = 1024;

// The sequence breaks ties between equal depth ranges. As sequences are distinct, the order is
// total and the unstable quicksort still gives one repeatable result.
bool depth_less(const GDswTranspTri* a, const GDswTranspTri* b) {
    if (a->zmin != b->zmin) return a->zmin < b->zmin;
    if (a->zmax != b->zmax) return a->zmax < b->zmax;
    return a->sequence < b->sequence;
}

// ---- the refinement's ring ----

struct TranspNode {
    // The sentinel is a node of this type too, but its record is never filled in, so walks must
    // stop at the sentinel before reading rec.
    GDswTranspTri rec;
    TranspNode* next;
    TranspNode* prev;
};

// Needs no end checks because the ring is circular and the sentinel stays in it. The node keeps
// its old links and is not freed; that is left to the caller.
void ring_unlink(TranspNode* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
}

void ring_insert_before(TranspNode* pos, TranspNode* n) {
    n->next = pos;
    n->prev = pos->prev;
    pos->prev->next = n;
    pos->prev = n;
}

// Before the first node whose depth range sorts after the new one, after all equal ones.
void ring_insert_sorted(TranspNode* sentinel, TranspNode* n) {
    TranspNode* pos = sentinel->next;
    for (; pos != sentinel; pos = pos->next) {
        const GDswTranspTri& r = pos->rec;
        // With ranges [0.1, 0.9], [0.2, 0.5], [0.2, 0.7] in the ring, a new [0.2, 0.5] goes before
        // the third. The ring need not be fully sorted, since the refinement moves nodes to the
        // front; the search simply stops at the first greater range.
        if (r.zmin > n->rec.zmin || (r.zmin == n->rec.zmin && r.zmax > n->rec.zmax)) break;
    }
    ring_insert_before(pos, n);
}

void ring_free(TranspNode* sentinel) {
    TranspNode* n = sentinel->next;
    while (n != sentinel) {
        // The link is read before the node is released.
        TranspNode* next = n->next;
        GDsw_transp_free(n);
        n = next;
    }
    sentinel->next = sentinel->prev = sentinel;
}

// Replaces node `whole` by the pieces of its record split along `by`'s plane. False (the ring
// unchanged) when the plane does not cut it or no node can be had for a piece.
bool ring_split(TranspNode* sentinel, TranspNode* whole, const TranspNode* by) {
    GDswTranspTri pieces[3];
    int npieces = 0;
    if (!GDsw_transp_split(&whole->rec, &by->rec, &npieces, pieces)) return false;
    // All pieces get their nodes before the ring is touched, so a failed allocation only has to
    // give back the earlier nodes.
    TranspNode* nodes[3] = {};
    for (int k = 0; k < npieces; ++k) {
        nodes[k] = static_cast<TranspNode*>(
            GDsw_transp_alloc(sizeof(TranspNode), "can't allocate trielem"));
        if (!nodes[k]) {
            for (int m = 0; m < k; ++m) GDsw_transp_free(nodes[m]);
            return false;
        }
        nodes[k]->rec = pieces[k];
    }
    ring_unlink(whole);
    // On success the caller's pointer to this node is dead, so a walk standing on it cannot go on.
    GDsw_transp_free(whole);
    for (int k = 0; k < npieces; ++k) ring_insert_sorted(sentinel, nodes[k]);
    return true;
}

void recompute_box(GDswTranspTri& r) {
    r.xmin = r.xmax = r.corner[0][0];
    r.ymin = r.ymax = r.corner[0][1];
    r.zmin = r.zmax = r.corner[0][2];
    for (int j = 1; j < 3; ++j) {
        r.xmin = std::min(r.xmin, r.corner[j][0]);
        r.xmax = std::max(r.xmax, r.corner[j][0]);
        r.ymin = std::min(r.ymin, r.corner[j][1]);
        r.ymax = std::max(r.ymax, r.corner[j][1]);
        r.zmin = std::min(r.zmin, r.corner[j][2]);
        r.zmax = std::max(r.zmax, r.corner[j][2]);
    }
}

// Signed distance of x from the plane, given the unit normal from GDsw_transp_plane. That normal
// has z <= 0, so positive means the side of smaller z, which is drawn first. With normal (0, 0,
// -1) and constant 0.5, a point at z = 0.2 gives 0.3: behind.
double plane_side(const GDswTranspTri* plane, const float* x) {
    return static_cast<double>(plane->normal[0]) * x[0] +
           static_cast<double>(plane->normal[1]) * x[1] +
           static_cast<double>(plane->normal[2]) * x[2] + plane->plane_d;
}

// One corner of a piece: a corner of the parent, or a cut point between two of them.
struct PieceVertex {
    float pos[4];
    float colour[3];
    float alpha;
};

// Twice the signed area of a, b, p: for a = (0, 0), b = (1, 0), p = (0, 1) it is 1, and swapping a
// and b changes the sign.
double edge_fn(const double* p, const double* a, const double* b) {
    return (p[1] - a[1]) * (b[0] - a[0]) - (p[0] - a[0]) * (b[1] - a[1]);
}

// Strictly inside a triangle of negative orientation.
bool strictly_inside(const double* p, const double (*t)[2]) {
    return edge_fn(p, t[0], t[1]) < -kTol && edge_fn(p, t[1], t[2]) < -kTol &&
           edge_fn(p, t[2], t[0]) < -kTol;
}

// Any corner or the centroid of `a` strictly inside `b`.
bool any_point_inside(const double (*a)[2], const double (*b)[2]) {
    for (int k = 0; k < 3; ++k)
        if (strictly_inside(a[k], b)) return true;
    // The centroid catches two coinciding triangles: their corners lie on each other's outline, so
    // none is strictly inside and no edges properly cross.
    const double third = 0.33333334f;
    const double centroid[2] = {(a[0][0] + a[1][0] + a[2][0]) * third,
                                (a[0][1] + a[1][1] + a[2][1]) * third};
    return strictly_inside(centroid, b);
}

bool edges_cross(const double* p0, const double* p1, const double* q0, const double* q1) {
    const double r[2] = {p1[0] - p0[0], p1[1] - p0[1]};
    const double s[2] = {q1[0] - q0[0], q1[1] - q0[1]};
    // Solves p0 + t*r = q0 + u*s with cross products. For (0,0)-(2,2) and (0,2)-(2,0) the
    // denominator is -8 and t = u = 0.5, a crossing. Parallel edges have a denominator near zero
    // and count as not crossing.
    const double denom = r[0] * s[1] - r[1] * s[0];
    if (std::fabs(denom) < kTol) return false;
    const double w[2] = {q0[0] - p0[0], q0[1] - p0[1]};
    const double t = (w[0] * s[1] - w[1] * s[0]) / denom;
    const double u = (w[0] * r[1] - w[1] * r[0]) / denom;
    // Both parameters must lie clear of the ends, so edges that merely meet at a corner do not
    // count.
    return t >= kTol && t <= 1.0 - kTol && u >= kTol && u <= 1.0 - kTol;
}

void draw_refs(GDstate* state, GDswTranspTri** refs, int64_t n) {
    for (int64_t k = 0; k < n; ++k) GDsw_draw_transp_tri(state, refs[k]);
}

}  // namespace

int GDsw_view_transp_pass(GDrender_view* view) {
    GDstate* state = view ? view->state : nullptr;
    GDswState* sw = GDsw_priv(state);
    if (!sw) return 0;
    // Records left by a pass that never reached its sort are dropped, not leaked.
    GDsw_transp_clear(sw);
    // Collecting is on for any non-zero depth_sort; the value 2 matters only later, when the sort
    // decides whether to refine.
    sw->collecting = state->depth_sort != 0;
    return 1;
}

int GDsw_view_transp_sort(GDrender_view* view) {
    GDstate* state = view ? view->state : nullptr;
    GDswState* sw = GDsw_priv(state);
    if (!sw) return 0;
    sw->collecting = 0;
    const int64_t n = sw->ntransp;
    int result = 1;
    if (n == 1) {
        GDsw_draw_transp_tri(state, &sw->transp[0]);
    } else if (n > 1) {
        // A pointer list too long for size_t becomes a request for 0 bytes, which
        // GDsw_transp_alloc refuses, so overflow and lack of memory take the same path.
        const size_t bytes = static_cast<uint64_t>(n) <= std::numeric_limits<size_t>::max() /
                                                             sizeof(GDswTranspTri*)
                                 ? static_cast<size_t>(n) * sizeof(GDswTranspTri*)
                                 : 0;
        auto** refs = static_cast<GDswTranspTri**>(
            GDsw_transp_alloc(bytes, "can't allocate tri pointer list"));
        if (!refs) {
            result = 0;
        } else {
            for (int64_t k = 0; k < n; ++k) refs[k] = &sw->transp[k];
            GDsw_transp_qsort(refs, 0, n - 1);
            if (state->depth_sort == 2 && GDsw_transp_newell(state, refs)) {
                // After a refinement the list must be drawn by its own count. Splits can make it
                // longer than n, and its storage has been overwritten and perhaps moved, so refs
                // no longer describe it. If the refinement returns 0 the list is untouched and
                // refs are still valid.
                for (int64_t k = 0; k < sw->ntransp; ++k)
                    GDsw_draw_transp_tri(state, &sw->transp[k]);
            } else {
                draw_refs(state, refs, n);
            }
            GDsw_transp_free(refs);
        }
    }
    // Runs on the failure path too, so the records do not outlive the pass whatever the result.
    GDsw_transp_clear(sw);
    return result;
}

// Both bounds are inclusive, and an empty or single-element range returns at once.
void GDsw_transp_qsort(GDswTranspTri** refs, int64_t first, int64_t last) {
    while (first < last) {
        // The median of three as the pivot keeps already sorted input (a surface drawn from
        // back to front) from taking quadratic time; the order is total, so the result is the
        // same whichever pivot is taken.
        const int64_t mid = first + (last - first) / 2;
        if (depth_less(refs[mid], refs[first])) std::swap(refs[mid], refs[first]);
        if (depth_less(refs[last], refs[first])) std::swap(refs[last], refs[first]);
        if (depth_less(refs[last], refs[mid])) std::swap(refs[last], refs[mid]);
        // The three swaps leave the median at mid; it is parked at first while the rest is
        // partitioned. Keys 3, 1, 2 become 1, 2, 3, then 2, 1, 3 with pivot 2.
        std::swap(refs[first], refs[mid]);
        GDswTranspTri* pivot = refs[first];
        int64_t i = first;
        int64_t j = last + 1;
        for (;;) {
            do ++i;
            while (i <= last && depth_less(refs[i], pivot));
            // This scan needs no bound: it stops at the latest on the pivot itself at first, which
            // is not less than itself. The upward scan has no such stop and checks last.
            do --j;
            while (depth_less(pivot, refs[j]));
            if (i >= j) break;
            std::swap(refs[i], refs[j]);
        }
        // Position j holds the last element not greater than the pivot, so this swap puts the
        // pivot in its final place and neither part includes it again.
        std::swap(refs[first], refs[j]);
        // Recursing into the smaller part bounds the stack depth by log n.
        if (j - first < last - j) {
            GDsw_transp_qsort(refs, first, j - 1);
            first = j + 1;
        } else {
            GDsw_transp_qsort(refs, j + 1, last);
            last = j - 1;
        }
    }
}

void GDsw_transp_plane(GDswTranspTri* record) {
    double n[3] = {record->normal[0], record->normal[1], record->normal[2]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero normal stays zero instead of being divided by zero.
    if (len > 0.0)
        for (double& v : n) v /= len;
    // Turning every normal to z <= 0 gives plane_side the same meaning for all triangles, whatever
    // their winding.
    if (n[2] > 0.0)
        for (double& v : n) v = -v;
    for (int k = 0; k < 3; ++k) record->normal[k] = static_cast<float>(n[k]);
    double dot = 0.0;
    for (int k = 0; k < 3; ++k) {
        // The constant is taken from the mean of the corners, which spreads rounding over all
        // three. A triangle at z = 0.5 with normal (0, 0, -1) has a z sum of 1.5, a dot of -1.5
        // and a constant of 0.5.
        const double sum = static_cast<double>(record->corner[0][k]) + record->corner[1][k] +
                           record->corner[2][k];
        dot += static_cast<double>(record->normal[k]) * sum;
    }
    record->plane_d = -dot / 3.0;
}

// Tests run from cheap to costly, and each early 0 proves that drawing p first does no harm. A 1
// means only that none of them could prove it.
int GDsw_transp_may_obscure(const GDswTranspTri* p, const GDswTranspTri* q) {
    // Pieces of one split triangle keep their parent's sequence. They are coplanar and do not
    // overlap, so their order is free.
    if (p->sequence == q->sequence) return 0;
    if (q->zmin >= p->zmax) return 0;
    if (q->xmin >= p->xmax || q->xmax <= p->xmin) return 0;
    if (q->ymin >= p->ymax || q->ymax <= p->ymin) return 0;
    // If all corners of p lie on or behind q's plane, p is rightly drawn first. The tolerance lets
    // a piece cut along that very plane pass.
    bool behind = true;
    for (int j = 0; j < 3 && behind; ++j) behind = plane_side(q, p->corner[j]) > -kTol;
    if (behind) return 0;
    float pp[3][2];
    float qq[3][2];
    for (int j = 0; j < 3; ++j) {
        pp[j][0] = p->corner[j][0];
        pp[j][1] = p->corner[j][1];
        qq[j][0] = q->corner[j][0];
        qq[j][1] = q->corner[j][1];
    }
    return GDsw_transp_overlap2d(pp, qq);
}

int GDsw_transp_overlap2d(const float p_in[3][2], const float q_in[3][2]) {
    double p[3][2];
    double q[3][2];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 2; ++k) {
            p[j][k] = p_in[j][k];
            q[j][k] = q_in[j][k];
        }
    // A triangle seen edge-on has almost no projected area and covers nothing. Otherwise two
    // corners are swapped where needed to get the negative orientation strictly_inside relies on.
    const double oq = edge_fn(q[2], q[0], q[1]);
    if (std::fabs(oq) <= kTol) return 0;
    if (oq > kTol) std::swap(q[0], q[1]);
    if (any_point_inside(p, q)) return 1;
    const double op = edge_fn(p[2], p[0], p[1]);
    if (std::fabs(op) <= kTol) return 0;
    if (op > kTol) std::swap(p[0], p[1]);
    if (any_point_inside(q, p)) return 1;
    // Two triangles laid over each other like a star can overlap with no corner inside the other,
    // so the edges are compared pairwise as the last resort.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (edges_cross(p[a], p[(a + 1) % 3], q[b], q[(b + 1) % 3])) return 1;
    return 0;
}

int GDsw_transp_split(const GDswTranspTri* p, const GDswTranspTri* q, int* npieces,
                      GDswTranspTri pieces[3]) {
    *npieces = 0;
    double s[3];
    int side[3];
    PieceVertex corner[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = plane_side(q, p->corner[k]);
        // Corners within the tolerance of the plane get side 0, so an edge ending in one is not
        // cut there.
        side[k] = s[k] > kTol ? 1 : s[k] < -kTol ? -1 : 0;
        std::memcpy(corner[k].pos, p->corner[k], sizeof corner[k].pos);
        std::memcpy(corner[k].colour, p->colour[k], sizeof corner[k].colour);
        corner[k].alpha = p->alpha[k];
    }
    PieceVertex cut[2];
    int cut_edge[2];
    int ncuts = 0;
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3;
        // The product is -1 only for ends on opposite sides. Three signs cannot all differ
        // pairwise, so at most two edges are cut and cut[2] is large enough.
        if (side[k] * side[k1] != -1) continue;
        // Distances 0.3 and -0.1 give t = 0.75, three quarters of the way to the second corner.
        const double t = std::fabs(s[k]) / (std::fabs(s[k]) + std::fabs(s[k1]));
        // A cut almost at a corner would leave a sliver, so it is dropped. If no cut remains, the
        // split is refused.
        if (t < 0.001 || t > 0.999) continue;
        PieceVertex& c = cut[ncuts];
        const PieceVertex& a = corner[k];
        const PieceVertex& b = corner[k1];
        for (int m = 0; m < 4; ++m)
            c.pos[m] = static_cast<float>(a.pos[m] + t * (b.pos[m] - a.pos[m]));
        c.pos[3] = 1.0f;
        // Kinds 1 and 2 carry a colour per corner, and kind 2 an alpha per corner as well. What is
        // stored here for the other cases is not copied into the pieces.
        if (p->kind == 1 || p->kind == 2) {
            for (int m = 0; m < 3; ++m)
                c.colour[m] = static_cast<float>(a.colour[m] + t * (b.colour[m] - a.colour[m]));
        } else {
            std::memcpy(c.colour, a.colour, sizeof c.colour);
        }
        c.alpha = p->kind == 2 ? static_cast<float>(a.alpha + t * (b.alpha - a.alpha)) : a.alpha;
        cut_edge[ncuts++] = k;
    }
    if (ncuts == 0) return 0;

    const int w = cut_edge[0];
    const PieceVertex* c0 = &corner[w];
    const PieceVertex* c1 = &corner[(w + 1) % 3];
    const PieceVertex* c2 = &corner[(w + 2) % 3];
    const PieceVertex* x1 = &cut[0];
    const PieceVertex* x2 = &cut[1];
    const PieceVertex* tri[3][3];
    int n;
    // One cut: the dividing line runs from the cut point to the opposite corner c2. All three
    // layouts keep the parent's winding.
    if (ncuts == 1) {
        n = 2;
        const PieceVertex* t[2][3] = {{x1, c1, c2}, {c0, x1, c2}};
        std::memcpy(tri, t, sizeof t);
    } else if (cut_edge[1] == (w + 1) % 3) {
        n = 3;
        const PieceVertex* t[3][3] = {{x1, c1, x2}, {c0, x1, x2}, {c0, x2, c2}};
        std::memcpy(tri, t, sizeof t);
    } else {
        // Cuts are found in ascending edge order, so this can only be edges 0 and 2. They cut off
        // c0, and the quadrilateral is divided along c1-x2.
        n = 3;
        const PieceVertex* t[3][3] = {{c0, x1, x2}, {c1, x2, x1}, {c2, x2, c1}};
        std::memcpy(tri, t, sizeof t);
    }
    for (int i = 0; i < n; ++i) {
        GDswTranspTri& r = pieces[i];
        // The copy hands down the normal, plane constant and sequence, which hold for every piece
        // because it lies in the parent's plane. Only corners, varying colours and alphas, box and
        // mark are set anew.
        r = *p;
        for (int j = 0; j < 3; ++j) {
            std::memcpy(r.corner[j], tri[i][j]->pos, sizeof r.corner[j]);
            if (p->kind != 0) std::memcpy(r.colour[j], tri[i][j]->colour, sizeof r.colour[j]);
            if (p->kind == 2) r.alpha[j] = tri[i][j]->alpha;
        }
        recompute_box(r);
        r.mark = 0;
    }
    *npieces = n;
    return 1;
}

int GDsw_transp_newell(GDstate* state, GDswTranspTri** sorted) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !sorted) return 0;
    const int64_t n = sw->ntransp;
    TranspNode sentinel;
    sentinel.next = sentinel.prev = &sentinel;
    // Every record is copied into a node first, because sorted points into the very list that is
    // refilled below. Until the count is reset, running out of memory can still return 0 with the
    // list intact.
    for (int64_t k = 0; k < n; ++k) {
        auto* node =
            static_cast<TranspNode*>(GDsw_transp_alloc(sizeof(TranspNode), "can't allocate trielem"));
        if (!node) {
            ring_free(&sentinel);
            return 0;
        }
        node->rec = *sorted[k];
        node->rec.mark = 0;
        // Renumbering by sorted position gives each triangle its own number, which later
        // identifies the pieces of one parent.
        node->rec.sequence = k + 1;
        GDsw_transp_plane(&node->rec);
        ring_insert_before(&sentinel, node);
    }
    // Only the count is reset; the storage stays and GDsw_transp_add writes over it.
    sw->ntransp = 0;

    int64_t pass = 1;
    int64_t output = 0;
    for (int64_t iteration = 0; sentinel.next != &sentinel; ++iteration) {
        if (iteration % kCheckEvery == 0) {
            // Splitting can put out more than n triangles, so the percentage is capped at 100
            // before it is reported.
            const double done = n > 0 ? output * 100.0 / static_cast<double>(n) : 100.0;
            int stop = 0;
            OMstatus_check(static_cast<int>(std::min(done, 100.0)), kProgress, &stop);
            if (stop) {
                ring_free(&sentinel);
                OMstatus_check(100, kProgress, nullptr);
                return 1;
            }
        }
        // The front node is the candidate to be drawn next. It is put out only if the walk finds
        // no later node it might wrongly cover, or only ones where neither a move nor a split was
        // possible.
        TranspNode* p = sentinel.next;
        bool ended = false;
        for (TranspNode* q = p->next; q != &sentinel; q = q->next) {
            if (!GDsw_transp_may_obscure(&p->rec, &q->rec)) continue;
            // A triangle moves to the front at most once per pass: a cycle of triangles that
            // each cover the next ends in a split instead of going round for ever.
            if (q->rec.mark != pass && !GDsw_transp_may_obscure(&q->rec, &p->rec)) {
                q->rec.mark = pass;
                ring_unlink(q);
                ring_insert_before(sentinel.next, q);
                ended = true;
                break;
            }
            // p is cut by q's plane first, and q by p's only if that fails. Either success frees a
            // node the walk is using, so the walk must end.
            if (ring_split(&sentinel, p, q) || ring_split(&sentinel, q, p)) {
                // Raising the pass number voids all marks at once, without visiting the nodes.
                ++pass;
                ended = true;
                break;
            }
        }
        if (ended) continue;
        ring_unlink(p);
        const int added = GDsw_transp_add(state, &p->rec);
        // GDsw_transp_add stored a copy, so the node can go whether or not it succeeded.
        GDsw_transp_free(p);
        if (added != 0) {
            // Out of memory for the output: what is already in the list is drawn.
            ring_free(&sentinel);
            break;
        }
        ++output;
        ++pass;
    }
    OMstatus_check(100, kProgress, nullptr);
    return 1;
}

void GDsw_draw_transp_tri(GDstate* state, const GDswTranspTri* record) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !record || !sw->frame) return;
    GDswPoint points[3];
    GDswExactPoint exact[3];
    for (int j = 0; j < 3; ++j) {
        GDsw_project_fine_vertices(1, record->corner[j], &points[j], state->width, state->height,
                                   state->depth_offset);
        exact[j] = GDsw_project_exact(record->corner[j], state->width, state->height,
                                      state->depth_offset);
    }
    if (record->kind == 0) {
        float colour[3] = {record->colour[0][0], record->colour[0][1], record->colour[0][2]};
        if (state->depth_cue) {
            // A flat triangle has a single colour and so takes a single depth cue, at the mean
            // depth of its corners.
            GDswPoint mean = {0, 0, (points[0].z + points[1].z + points[2].z) / 3};
            float cued[3];
            GDsw_depth_cue(state, 1, &mean, colour, cued, 0);
            std::memcpy(colour, cued, sizeof colour);
        }
        int32_t bytes[3];
        GDsw_colours_to_bytes(1, colour, bytes);
        GDsw_ztri_blend(state, points, exact, bytes, 0, nullptr, record->alpha[0]);
        return;
    }
    float colours[9];
    std::memcpy(colours, record->colour, sizeof colours);
    if (state->depth_cue) {
        float cued[9];
        GDsw_depth_cue(state, 3, points, colours, cued, 0);
        std::memcpy(colours, cued, sizeof colours);
    }
    int32_t bytes[9];
    GDsw_colours_to_bytes(3, colours, bytes);
    // Kind 2 passes its alphas per corner and leaves the single value at 0; kind 1 passes null and
    // its one alpha.
    GDsw_ztri_blend(state, points, exact, bytes, 1, record->kind == 2 ? record->alpha : nullptr,
                    record->kind == 2 ? 0.0f : record->alpha[0]);
}
