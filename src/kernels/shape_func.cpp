// Shape functions of every cell kind, their parametric derivatives, the Jacobian helpers built
// on them, and the table of cell kinds.
#include <cmath>
#include <cstring>

#include "platform/base/mat.h"
#include "platform/fld/cell_catalogue.h"
#include "src/kernels/cell_lib.h"

namespace {

// Node positions of the kinds whose shape functions are written over them.
constexpr const float* nodes_of(int code) {
    // The results initialise constexpr pointers, so the catalogue lookup runs at compile time and
    // the shape functions read the node tables with no lookup per call. Each node takes three
    // consecutive floats, which is why the loops below step by 3 * i even for flat cells.
    return fld::reference_nodes(*fld::cell_by_code(code));
}
constexpr const float* kQuad1 = nodes_of(FLD_CELL_QUAD);
constexpr const float* kQuad2 = nodes_of(FLD_CELL_QUAD2);
constexpr const float* kPyr1 = nodes_of(FLD_CELL_PYR);
constexpr const float* kHex1 = nodes_of(FLD_CELL_HEX);
constexpr const float* kHex2 = nodes_of(FLD_CELL_HEX2);

// Row-major 3-vector helpers.
void shape_cross(const float* a, const float* b, float* c) {
    // The output must not overlap either input: c[0] is stored before a[0] and b[0] are read for
    // the other two components.
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Squares and sums in double, so a component such as 1e20, whose square overflows a float, still
// gives the right length.
float length(const float* v) {
    const double x = v[0], y = v[1], z = v[2];
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// Scales v to unit length unless it is too short to carry a direction.
void normalise_if_long(float* v) {
    // The limit is absolute, in the units of v. (0, 0, 2) becomes (0, 0, 1), while (0, 0, 1e-6)
    // stays as it is, and so does a zero vector, which avoids dividing by zero. A NaN length fails
    // the comparison too and leaves v alone. Callers therefore cannot assume a unit vector
    // afterwards.
    const float len = length(v);
    if (len > 1e-5f)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// F (3 x 3) with columns a, b, c.
void frame_from_columns(const float* a, const float* b, const float* c, float* F) {
    // With the axes as columns, multiplying a row of coordinates by F gives its dot product with
    // a, b and c, that is, the point's coordinates in that frame. The Jacobian helpers rely on
    // this when they compute X times F.
    for (int i = 0; i < 3; ++i) {
        F[3 * i + 0] = a[i];
        F[3 * i + 1] = b[i];
        F[3 * i + 2] = c[i];
    }
}

}  // namespace

// ---- lines ----

void shape_func_line_1(const float* rst, float* N) {
    // The parameter runs from -1 at node 0 to 1 at node 1. As in the other shape functions here,
    // each N is 1 at its own node and 0 at the others, and together they sum to 1.
    const float r = rst[0];
    N[0] = (1 - r) * 0.5f;
    N[1] = (1 + r) * 0.5f;
}

// Derivative arrays hold one row per parametric axis, each row with one entry per node, so entry
// (axis, node) is at axis * nodes + node. This is the layout the Jacobian helpers multiply by the
// node coordinates. The entries of a row sum to 0 because the shape functions sum to 1.
void shape_deriv_line_1(const float*, float* D) {
    D[0] = -0.5f;
    D[1] = 0.5f;
}

void shape_func_line_2(const float* rst, float* N) {
    const float r = rst[0];
    // The two ends come first and the midpoint last: at r = 0 the values are 0, 0, 1, and at r =
    // -1 they are 1, 0, 0.
    N[0] = r * (r - 1) * 0.5f;
    N[1] = r * (r + 1) * 0.5f;
    N[2] = 1 - r * r;
}

void shape_deriv_line_2(const float* rst, float* D) {
    const float r = rst[0];
    D[0] = r - 0.5f;
    D[1] = r + 0.5f;
    D[2] = -2 * r;
}

// ---- triangles ----

void shape_func_tri_1(const float* rst, float* N) {
    // Triangles use r and s from 0 to 1 instead of -1 to 1. Node 0 is at r = 1, node 1 at s = 1
    // and node 2 at the origin, where the dependent coordinate 1 - r - s is 1.
    N[0] = rst[0];
    N[1] = rst[1];
    N[2] = 1 - rst[0] - rst[1];
}

void shape_deriv_tri_1(const float*, float* D) {
    // Row r, then row s. The derivatives of a linear triangle are constant, so the point argument
    // is ignored; the -1 entries come from node 2 losing what either coordinate gains.
    static constexpr float kD[6] = {1, 0, -1, 0, 1, -1};
    std::memcpy(D, kD, sizeof kD);
}

void shape_func_tri_2(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], u = 1 - r - s;
    // Corners first, then the mid-edge nodes between corners 0-1, 1-2 and 0-2. At r = 0.2, s =
    // 0.3, u is 0.5 and the values are -0.12, -0.12, 0, 0.24, 0.6, 0.4, which sum to 1; negative
    // corner values are normal for quadratic cells.
    N[0] = r * (2 * r - 1);
    N[1] = s * (2 * s - 1);
    N[2] = u * (2 * u - 1);
    N[3] = 4 * r * s;
    N[4] = 4 * s * u;
    N[5] = 4 * r * u;
}

void shape_deriv_tri_2(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], u = 1 - r - s;
    float* dr = D;
    float* ds = D + 6;
    // u falls by 1 for each unit of r or s, so the terms with u follow the chain rule: 4ru
    // differentiates by r to 4(u - r), and 4su to -4s.
    dr[0] = 4 * r - 1;
    dr[1] = 0;
    dr[2] = 1 - 4 * u;
    dr[3] = 4 * s;
    dr[4] = -4 * s;
    dr[5] = 4 * (u - r);
    ds[0] = 0;
    ds[1] = 4 * s - 1;
    ds[2] = 1 - 4 * u;
    ds[3] = 4 * r;
    ds[4] = 4 * (u - s);
    ds[5] = -4 * r;
}

// ---- quadrilaterals ----

void shape_func_quad_1(const float* rst, float* N) {
    const float r = rst[0], s = rst[1];
    for (int i = 0; i < 4; ++i) {
        // ri and si are the node's own coordinates, so the node order comes from the catalogue
        // table, and reordering that table reorders N. The third coordinate is skipped.
        const float ri = kQuad1[3 * i], si = kQuad1[3 * i + 1];
        N[i] = (1 + r * ri) * (1 + s * si) * 0.25f;
    }
}

void shape_deriv_quad_1(const float* rst, float* D) {
    const float r = rst[0], s = rst[1];
    for (int i = 0; i < 4; ++i) {
        const float ri = kQuad1[3 * i], si = kQuad1[3 * i + 1];
        D[i] = ri * (1 + s * si) * 0.25f;
        D[4 + i] = si * (1 + r * ri) * 0.25f;
    }
}

void shape_func_quad_2(const float* rst, float* N) {
    const float r = rst[0], s = rst[1];
    for (int i = 0; i < 8; ++i) {
        const float ri = kQuad2[3 * i], si = kQuad2[3 * i + 1];
        // The branches depend on the table listing the four corners first and holding exact zeros
        // for mid-edge nodes: a zero r coordinate marks an edge running along r, quadratic in r
        // and linear in s. At the centre each corner gives -0.25 and each mid-edge node 0.5,
        // summing to 1.
        if (i < 4)
            N[i] = (1 + r * ri) * (1 + s * si) * (r * ri + s * si - 1) * 0.25f;
        else if (ri == 0)
            N[i] = (1 - r * r) * (1 + s * si) * 0.5f;
        else
            N[i] = (1 + r * ri) * (1 - s * s) * 0.5f;
    }
}

void shape_deriv_quad_2(const float* rst, float* D) {
    const float r = rst[0], s = rst[1];
    for (int i = 0; i < 8; ++i) {
        const float ri = kQuad2[3 * i], si = kQuad2[3 * i + 1];
        float dr, ds;
        // The cases must match those of shape_func_quad_2. For a corner, the product rule merges
        // the bilinear factor with the (r * ri + s * si - 1) term, which gives the doubled r * ri
        // or s * si.
        if (i < 4) {
            dr = ri * (1 + s * si) * (2 * r * ri + s * si) * 0.25f;
            ds = si * (1 + r * ri) * (r * ri + 2 * s * si) * 0.25f;
        } else if (ri == 0) {
            dr = -r * (1 + s * si);
            ds = si * (1 - r * r) * 0.5f;
        } else {
            dr = ri * (1 - s * s) * 0.5f;
            ds = -s * (1 + r * ri);
        }
        D[i] = dr;
        D[8 + i] = ds;
    }
}

// ---- tetrahedra ----

void shape_func_tet_1(const float* rst, float* N) {
    N[0] = rst[0];
    N[1] = rst[1];
    N[2] = rst[2];
    N[3] = 1 - rst[0] - rst[1] - rst[2];
}

void shape_deriv_tet_1(const float*, float* D) {
    // Rows for r, s and t in turn, four nodes each; node 3 depends on all three coordinates and
    // has -1 in each row.
    static constexpr float kD[12] = {1, 0, 0, -1, 0, 1, 0, -1, 0, 0, 1, -1};
    std::memcpy(D, kD, sizeof kD);
}

void shape_func_tet_2(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s - t;
    // Corners 0 to 3 belong to r, s, t and u. The mid-edge nodes follow for corner pairs 0-1, 0-2,
    // 0-3, 1-2, 2-3 and 1-3; shape_deriv_tet_2 must keep the same order.
    N[0] = r * (2 * r - 1);
    N[1] = s * (2 * s - 1);
    N[2] = t * (2 * t - 1);
    N[3] = u * (2 * u - 1);
    N[4] = 4 * r * s;
    N[5] = 4 * r * t;
    N[6] = 4 * r * u;
    N[7] = 4 * s * t;
    N[8] = 4 * t * u;
    N[9] = 4 * s * u;
}

void shape_deriv_tet_2(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s - t;
    float* dr = D;
    float* ds = D + 10;
    float* dt = D + 20;
    const float du = 1 - 4 * u;  // d(u(2u - 1)) along any axis, since du = -1
    dr[0] = 4 * r - 1, ds[0] = 0, dt[0] = 0;
    dr[1] = 0, ds[1] = 4 * s - 1, dt[1] = 0;
    dr[2] = 0, ds[2] = 0, dt[2] = 4 * t - 1;
    dr[3] = du, ds[3] = du, dt[3] = du;
    dr[4] = 4 * s, ds[4] = 4 * r, dt[4] = 0;
    dr[5] = 4 * t, ds[5] = 0, dt[5] = 4 * r;
    dr[6] = 4 * (u - r), ds[6] = -4 * r, dt[6] = -4 * r;
    dr[7] = 0, ds[7] = 4 * t, dt[7] = 4 * s;
    dr[8] = -4 * t, ds[8] = -4 * t, dt[8] = 4 * (u - t);
    dr[9] = -4 * s, ds[9] = 4 * (u - s), dt[9] = -4 * s;
}

// ---- pyramid ----

void shape_func_pyr_1(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], t = rst[2];
    // Node 0 is the apex at t = 1, so the loop over the four base nodes starts at 1. The factor (1
    // - t) makes the base values vanish at t = 1 whatever r and s are, collapsing that whole face
    // onto the apex.
    N[0] = (1 + t) * 0.5f;
    for (int i = 1; i < 5; ++i) {
        const float ri = kPyr1[3 * i], si = kPyr1[3 * i + 1];
        N[i] = (1 + r * ri) * (1 + s * si) * (1 - t) * 0.125f;
    }
}

void shape_deriv_pyr_1(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], t = rst[2];
    // The apex depends on t alone. At t = 1 the r and s rows are zero for every node, so the
    // Jacobian there is singular.
    D[0] = 0;
    D[5] = 0;
    D[10] = 0.5f;
    for (int i = 1; i < 5; ++i) {
        const float ri = kPyr1[3 * i], si = kPyr1[3 * i + 1];
        D[i] = ri * (1 + s * si) * (1 - t) * 0.125f;
        D[5 + i] = si * (1 + r * ri) * (1 - t) * 0.125f;
        D[10 + i] = -(1 + r * ri) * (1 + s * si) * 0.125f;
    }
}

// ---- prisms ----

void shape_func_prism_1(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s;
    // A linear triangle in r, s, u times a linear blend in t: nodes 0 to 2 lie at t = 1 and nodes
    // 3 to 5 at t = -1.
    const float top = (1 + t) * 0.5f, bottom = (1 - t) * 0.5f;
    N[0] = r * top;
    N[1] = s * top;
    N[2] = u * top;
    N[3] = r * bottom;
    N[4] = s * bottom;
    N[5] = u * bottom;
}

void shape_deriv_prism_1(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s;
    const float top = (1 + t) * 0.5f, bottom = (1 - t) * 0.5f;
    float* dr = D;
    float* ds = D + 6;
    float* dt = D + 12;
    dr[0] = top, ds[0] = 0, dt[0] = r * 0.5f;
    dr[1] = 0, ds[1] = top, dt[1] = s * 0.5f;
    dr[2] = -top, ds[2] = -top, dt[2] = u * 0.5f;
    dr[3] = bottom, ds[3] = 0, dt[3] = -r * 0.5f;
    dr[4] = 0, ds[4] = bottom, dt[4] = -s * 0.5f;
    dr[5] = -bottom, ds[5] = -bottom, dt[5] = -u * 0.5f;
}

void shape_func_prism_2(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s;
    const float L[3] = {r, s, u};
    for (int i = 0; i < 3; ++i) {
        // A corner is 1 at L = 1, t = 1. The last factor makes it vanish at the neighbouring
        // mid-edge nodes: at L = 0.5, t = 1 it is 1 + 1 - 2 = 0, and at L = 1, t = 0 it is 2 - 2 =
        // 0.
        N[i] = L[i] * (1 + t) * (2 * L[i] + t - 2) * 0.5f;
        N[3 + i] = L[i] * (1 - t) * (2 * L[i] - t - 2) * 0.5f;
    }
    // Three mid-edge nodes of the t = 1 face for the pairs r-s, s-u and r-u, then the same pairs
    // at t = -1, then the nodes halfway up the vertical edges.
    N[6] = 2 * r * s * (1 + t);
    N[7] = 2 * s * u * (1 + t);
    N[8] = 2 * r * u * (1 + t);
    N[9] = 2 * r * s * (1 - t);
    N[10] = 2 * s * u * (1 - t);
    N[11] = 2 * r * u * (1 - t);
    const float mid = 1 - t * t;
    N[12] = r * mid;
    N[13] = s * mid;
    N[14] = u * mid;
}

void shape_deriv_prism_2(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], t = rst[2], u = 1 - r - s;
    float* dr = D;
    float* ds = D + 15;
    float* dt = D + 30;
    // Corner nodes: N depends on r, s through L only; dL/dr and dL/ds for L = r, s, u.
    const float L[3] = {r, s, u};
    const float dLdr[3] = {1, 0, -1}, dLds[3] = {0, 1, -1};
    for (int i = 0; i < 3; ++i) {
        // Derivatives of the two corner formulas by L; multiplying by dL/dr and dL/ds gives both
        // rows, with -1 for the u corner.
        const float dtop = (1 + t) * (4 * L[i] + t - 2) * 0.5f;
        const float dbottom = (1 - t) * (4 * L[i] - t - 2) * 0.5f;
        dr[i] = dtop * dLdr[i];
        ds[i] = dtop * dLds[i];
        dt[i] = L[i] * (2 * L[i] + 2 * t - 1) * 0.5f;
        dr[3 + i] = dbottom * dLdr[i];
        ds[3 + i] = dbottom * dLds[i];
        dt[3 + i] = -L[i] * (2 * L[i] - 2 * t - 1) * 0.5f;
    }
    // Mid-edge nodes of the two triangular faces: 2ab(1 ± t) for the edge's pair (a, b).
    const float tp = 1 + t, tm = 1 - t;
    dr[6] = 2 * s * tp, ds[6] = 2 * r * tp, dt[6] = 2 * r * s;
    dr[7] = -2 * s * tp, ds[7] = 2 * (u - s) * tp, dt[7] = 2 * s * u;
    dr[8] = 2 * (u - r) * tp, ds[8] = -2 * r * tp, dt[8] = 2 * r * u;
    dr[9] = 2 * s * tm, ds[9] = 2 * r * tm, dt[9] = -2 * r * s;
    dr[10] = -2 * s * tm, ds[10] = 2 * (u - s) * tm, dt[10] = -2 * s * u;
    dr[11] = 2 * (u - r) * tm, ds[11] = -2 * r * tm, dt[11] = -2 * r * u;
    // Vertical mid-edge nodes.
    const float mid = 1 - t * t;
    dr[12] = mid, ds[12] = 0, dt[12] = -2 * t * r;
    dr[13] = 0, ds[13] = mid, dt[13] = -2 * t * s;
    dr[14] = -mid, ds[14] = -mid, dt[14] = -2 * t * u;
}

// ---- hexahedra ----

void shape_func_hex_1(const float* rst, float* N) {
    const float r = rst[0], s = rst[1], t = rst[2];
    for (int i = 0; i < 8; ++i) {
        const float* p = kHex1 + 3 * i;
        N[i] = (1 + r * p[0]) * (1 + s * p[1]) * (1 + t * p[2]) * 0.125f;
    }
}

void shape_deriv_hex_1(const float* rst, float* D) {
    const float r = rst[0], s = rst[1], t = rst[2];
    for (int i = 0; i < 8; ++i) {
        const float* p = kHex1 + 3 * i;
        const float a = 1 + r * p[0], b = 1 + s * p[1], c = 1 + t * p[2];
        D[i] = p[0] * b * c * 0.125f;
        D[8 + i] = p[1] * a * c * 0.125f;
        D[16 + i] = p[2] * a * b * 0.125f;
    }
}

void shape_func_hex_2(const float* rst, float* N) {
    const float x[3] = {rst[0], rst[1], rst[2]};
    for (int i = 0; i < 20; ++i) {
        const float* p = kHex2 + 3 * i;
        // Relies on the table listing the eight corners before the twelve mid-edge nodes. At the
        // centre, corners give -0.25 each and mid-edge nodes 0.25 each, so the sum is -2 + 3 = 1.
        if (i < 8) {
            N[i] = (1 + x[0] * p[0]) * (1 + x[1] * p[1]) * (1 + x[2] * p[2]) *
                   (x[0] * p[0] + x[1] * p[1] + x[2] * p[2] - 2) * 0.125f;
            continue;
        }
        // A mid-edge node: quadratic along its edge's axis a, linear across it.
        float v = 0.25f;
        for (int a = 0; a < 3; ++a) v *= p[a] == 0 ? 1 - x[a] * x[a] : 1 + x[a] * p[a];
        N[i] = v;
    }
}

void shape_deriv_hex_2(const float* rst, float* D) {
    const float x[3] = {rst[0], rst[1], rst[2]};
    for (int i = 0; i < 20; ++i) {
        const float* p = kHex2 + 3 * i;
        float f[3], df[3];  // factor along each axis and its derivative
        float scale;
        if (i < 8) {
            for (int a = 0; a < 3; ++a) f[a] = 1 + x[a] * p[a];
            const float sum = x[0] * p[0] + x[1] * p[1] + x[2] * p[2];
            for (int d = 0; d < 3; ++d) {
                // b and c are the two axes other than d, taken cyclically: d = 1 gives b = 2 and c
                // = 0. The last factor is the corner term (sum - 2) plus the factor (1 + x[d] *
                // p[d]) from the product rule.
                const int b = (d + 1) % 3, c = (d + 2) % 3;
                D[20 * d + i] = p[d] * f[b] * f[c] * (sum + x[d] * p[d] - 1) * 0.125f;
            }
            continue;
        }
        scale = 0.25f;
        for (int a = 0; a < 3; ++a) {
            // An exact zero marks the axis along which the edge runs, the same test as in
            // shape_func_hex_2; each row then swaps one factor for its derivative.
            if (p[a] == 0) {
                f[a] = 1 - x[a] * x[a];
                df[a] = -2 * x[a];
            } else {
                f[a] = 1 + x[a] * p[a];
                df[a] = p[a];
            }
        }
        D[i] = df[0] * f[1] * f[2] * scale;
        D[20 + i] = f[0] * df[1] * f[2] * scale;
        D[40 + i] = f[0] * f[1] * df[2] * scale;
    }
}

// ---- Jacobian helpers ----

float jacobian_inv_3d(int n, const float* D, const float* X, float* Jinv) {
    // Jinv first receives the Jacobian itself, D times X, with one row per parametric axis and one
    // column per x, y, z; the inverse routine then works on that same buffer. X holds n rows of
    // three coordinates.
    MATvec_by_mat(D, X, Jinv, 3, n, 3);
    return MATmat3_inverse(Jinv);
}

float jacobian_det_3d(int n, const float* D, const float* X) {
    float J[9];
    MATvec_by_mat(D, X, J, 3, n, 3);
    // Signed, so a cell with inverted node order gives a negative value. The products are formed
    // in double because the six terms can largely cancel.
    const double det = double(J[0]) * J[4] * J[8] + double(J[1]) * J[5] * J[6] +
                       double(J[2]) * J[3] * J[7] - double(J[2]) * J[4] * J[6] -
                       double(J[1]) * J[3] * J[8] - double(J[0]) * J[5] * J[7];
    return static_cast<float>(det);
}

float jacobian_det_2d(int n, const float* D, const float* X) {
    float J[6], c[3];
    // The two rows are the surface tangents, and the length of their cross product is the area
    // scale. It carries no sign, so orientation is lost, unlike in jacobian_det_3d.
    MATvec_by_mat(D, X, J, 2, n, 3);
    shape_cross(J, J + 3, c);
    return length(c);
}

float jacobian_det_1d(int n, const float* D, const float* X) {
    float T[3];
    MATvec_by_mat(D, X, T, 1, n, 3);
    // The length of the tangent is the length scale from the parameter to space; a line from x = 0
    // to x = 4 gives 2, since r spans 2.
    return length(T);
}

float jacobian_inv_2d(int n, const float* D, const float* X, float* Jinv, float* F, float* local) {
    float J[6];
    MATvec_by_mat(D, X, J, 2, n, 3);
    // t1 points into J, so normalising it overwrites the first row. J is no longer the Jacobian
    // after that, which is why a new one is built from the local coordinates below.
    float* t1 = J;
    const float* t2 = J + 3;
    normalise_if_long(t1);
    float normal[3], second[3];
    shape_cross(t1, t2, normal);
    normalise_if_long(normal);
    // Perpendicular unit vectors give a unit cross product, so no further scaling is needed, and
    // t1, second, normal form a right-handed frame. If the tangents are parallel, normal and
    // second shrink to zero and the 2 x 2 matrix below becomes singular.
    shape_cross(normal, t1, second);
    frame_from_columns(t1, second, normal, F);
    // Only rotates, without moving the origin to the cell. The offset does not matter to the
    // Jacobian because each derivative row sums to 0.
    MATvec_by_mat(X, F, local, n, 3, 3);
    float Jl[6];
    MATvec_by_mat(D, local, Jl, 2, n, 3);
    // The third column is dropped: both tangents are perpendicular to the normal, so it is zero up
    // to rounding, even on a curved cell. With tangents (2, 0, 0) and (1, 3, 0) the matrix kept is
    // 2, 0, 1, 3.
    Jinv[0] = Jl[0];
    Jinv[1] = Jl[1];
    Jinv[2] = Jl[3];
    Jinv[3] = Jl[4];
    return MATmat2_inverse(Jinv);
}

float jacobian_inv_1d(int n, const float* D, const float* X, float* inv_len, float* F,
                      float* local) {
    float T[3];
    MATvec_by_mat(D, X, T, 1, n, 3);
    const float L = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    // Returns before inv_len, F or local is written, so a caller must check the result before
    // using them.
    if (L == 0 || std::isnan(L)) return L;
    for (float& c : T) c /= L;
    // The second axis comes from y unless the line runs (nearly) along y.
    float normal[3];
    // Both choices are perpendicular to T. Below the limit, the x and z parts of the unit tangent
    // have a combined length of at least about 0.089, so the first form is long enough to
    // normalise; above it, the y part keeps the second form long.
    if (std::fabs(T[1]) <= 0.996f) {
        normal[0] = -T[2], normal[1] = 0, normal[2] = T[0];
    } else {
        normal[0] = 0, normal[1] = -T[2], normal[2] = T[1];
    }
    normalise_if_long(normal);
    float second[3];
    // For T = (1, 0, 0) the normal is (0, 0, 1) and this gives (0, 1, 0), so the frame is the
    // identity and right-handed.
    shape_cross(normal, T, second);
    frame_from_columns(T, second, normal, F);
    MATvec_by_mat(X, F, local, n, 3, 3);
    *inv_len = 1 / L;
    return L;
}

// ---- the table of kinds ----

namespace kt_kernels {

namespace {

// What the catalogue says of a kind, with the library's functions for it.
constexpr cell_kind kind(int code, cell_shape_fn shape_func, cell_shape_fn shape_deriv,
                         cell_rev_par_fn rev_par, cell_tesselate_fn tesselate) {
    // The name, order, node count, dimension and node positions come from the catalogue, so the
    // table below adds only function pointers.
    const fld::CellKind& k = *fld::cell_by_code(code);
    return {fld::shape_info(k.shape).name,
            k.order,
            k.nnodes,
            fld::shape_info(k.shape).ndim,
            fld::reference_nodes(k),
            shape_func,
            shape_deriv,
            rev_par,
            tesselate};
}

}  // namespace

// The tesselator is null for the kinds with _1 functions, and the last entry has a tesselator but
// null shape, derivative and rev_par functions, so test a pointer before calling it.
// CELL_KIND_COUNT must change with the list: too many entries do not compile, and too few leave
// zeroed records at the end.
const cell_kind kCellKinds[CELL_KIND_COUNT] = {
    kind(FLD_CELL_LINE, shape_func_line_1, shape_deriv_line_1, rev_par_line_1, nullptr),
    kind(FLD_CELL_LINE2, shape_func_line_2, shape_deriv_line_2, rev_par_line_2, tesselate_line_2),
    kind(FLD_CELL_TRI, shape_func_tri_1, shape_deriv_tri_1, rev_par_tri_1, nullptr),
    kind(FLD_CELL_TRI2, shape_func_tri_2, shape_deriv_tri_2, rev_par_tri_2, tesselate_tri_2),
    kind(FLD_CELL_QUAD, shape_func_quad_1, shape_deriv_quad_1, rev_par_quad_1, nullptr),
    kind(FLD_CELL_QUAD2, shape_func_quad_2, shape_deriv_quad_2, rev_par_quad_2, tesselate_quad_2),
    kind(FLD_CELL_TET, shape_func_tet_1, shape_deriv_tet_1, rev_par_tet_1, nullptr),
    kind(FLD_CELL_TET2, shape_func_tet_2, shape_deriv_tet_2, rev_par_tet_2, tesselate_tet_2),
    kind(FLD_CELL_PYR, shape_func_pyr_1, shape_deriv_pyr_1, rev_par_pyr_1, nullptr),
    kind(FLD_CELL_PRISM, shape_func_prism_1, shape_deriv_prism_1, rev_par_prism_1, nullptr),
    kind(FLD_CELL_PRISM2, shape_func_prism_2, shape_deriv_prism_2, rev_par_prism_2,
         tesselate_prism_2),
    kind(FLD_CELL_HEX, shape_func_hex_1, shape_deriv_hex_1, rev_par_hex_1, nullptr),
    kind(FLD_CELL_HEX2, shape_func_hex_2, shape_deriv_hex_2, rev_par_hex_2, tesselate_hex_2),
    kind(FLD_CELL_PYR2, nullptr, nullptr, nullptr, tesselate_pyr_2),
};

// Finds a kind by exact, case-sensitive name and order, or returns null for a null name or no
// match. The result points into the static table, so it stays valid and must not be freed.
const cell_kind* find_cell_kind(const char* type, int order) {
    if (!type) return nullptr;
    for (const cell_kind& k : kCellKinds)
        if (k.order == order && std::strcmp(k.type, type) == 0) return &k;
    return nullptr;
}

}  // namespace kt_kernels
