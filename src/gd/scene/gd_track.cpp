// The trackball's track functions: from a pointer step, an increment of the target's transform
// (a rotation, a scaling, or a translation in or across the screen plane). And the roll state
// that the scene core consults; rolls themselves are started by the trackball module.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_track.h"

namespace {

// Rolling has two independent sources: the flag set here and whatever the registered table
// reports. Either one is enough for GDtrack_is_rolling to answer 1.
struct Roll {
    int timer = 0;
    int rolling = 0;  // a roll marked by a test
    const GDtrack_roll_ops* ops = nullptr;
};

// One state for the whole process, so views share it: GDview_init passes its view's timer value
// here, and the last writer wins.
Roll g_roll;

// A drag over a view of no width or height has no measure to turn pixels into a step: it
// changes nothing rather than dividing by zero (which would leave an infinite transform).
bool has_measures(const GDtrack* t) {
    return t->half_width > 0.0f && t->half_height > 0.0f;
}

// Pointer steps of 0 in both directions change nothing.
bool moved(const GDtrack* t, int x, int y, float* dx, float* dy) {
    *dx = static_cast<float>(x) - t->last_x;
    *dy = static_cast<float>(y) - t->last_y;
    return *dx != 0.0f || *dy != 0.0f;
}

void identity(float* m16) {
    for (int i = 0; i < 16; ++i) m16[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// (v, 0) · m for a direction.
void times(float* v, const float m[4][4]) {
    // Each result component needs all three original inputs, so v is overwritten only after the
    // loop. The matrix's fourth row is left out, so a translation in it has no effect.
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
    v[0] = r[0];
    v[1] = r[1];
    v[2] = r[2];
}

// Submode 3 follows the larger pointer movement, in pixels even when t is already in target space;
// a tie counts as vertical. Other submodes than 1 to 3 leave t free.
void constrain_xlate(float* t, int submode, float dx, float dy) {
    const bool horizontal = std::fabs(dx) > std::fabs(dy);
    if (submode == 1 || (submode == 3 && horizontal))
        t[1] = 0;
    else if (submode == 2 || submode == 3)
        t[0] = 0;
}

// Submode 1 keeps the larger of x and y and drops z; submode 2 keeps z alone.
void constrain_axis(float* a, int submode) {
    if (submode == 1) {
        if (std::fabs(a[0]) > std::fabs(a[1]))
            a[1] = 0;
        else
            a[0] = 0;
        a[2] = 0;
    } else if (submode == 2) {
        a[0] = a[1] = 0;
    }
}

// The point of the virtual sphere of radius r under pixel (px, py).
void sphere_point(const GDtrack* t, float px, float py, float r, double* p) {
    // Measured from the view's centre, with v pointing up while pixel y grows downwards.
    const double u = px - t->half_width, v = t->half_height - py;
    const double d2 = u * u + v * v, r2 = static_cast<double>(r) * r;
    if (d2 <= r2) {
        p[0] = u;
        p[1] = v;
        p[2] = std::sqrt(r2 - d2);
        return;
    }
    // Outside the circle the point wraps onto the back of the sphere, still at distance r from its
    // centre. With r = 100 and u = 200, v = 0, k is 0.4 and the point is (80, 0, -60). At the rim
    // k is 1 and z is 0, so both cases meet without a jump.
    const double k = r2 + d2 != 0 ? 2 * r2 / (r2 + d2) : FLT_MAX;
    p[0] = k * u;
    p[1] = k * v;
    p[2] = k * r - r;
}

}  // namespace

int GDtrack_xlate(GDtrack* t, int submode, int space, int x, int y, float* m16, float* xlate) {
    float dx = 0, dy = 0;
    if (!t || !has_measures(t) || !moved(t, x, y, &dx, &dy)) return 0;
    // The step is a fraction of the full view: 40 pixels right with half_width 200 gives 0.1.
    float v[3] = {dx / (2 * t->half_width), -(dy / (2 * t->half_height)), 0};
    // Space 0 constrains along the screen's axes before the transform; any other value constrains
    // along the target's axes after it.
    if (space == 0) {
        constrain_xlate(v, submode, dx, dy);
        times(v, t->to_target);
    } else {
        times(v, t->to_target);
        constrain_xlate(v, submode, dx, dy);
    }
    if (xlate) {
        xlate[0] = v[0];
        xlate[1] = v[1];
        xlate[2] = v[2];
    }
    (void)m16;
    // The step is used up even when xlate is null, so the next call yields only the movement since
    // this one.
    t->last_x = static_cast<float>(x);
    t->last_y = static_cast<float>(y);
    return 1;
}

int GDtrack_zlate(GDtrack* t, int, int, int x, int y, float*, float* xlate) {
    float dx = 0, dy = 0;
    if (!t || !has_measures(t) || !moved(t, x, y, &dx, &dy)) return 0;
    const float s = t->half_width + t->half_height;
    // The dominant direction alone counts: with half sizes 200 and 100, a step of 30 right and 10
    // down gives -30 / 300 = -0.1.
    float v[3] = {0, 0, std::fabs(dx) > std::fabs(dy) ? -dx / s : dy / s};
    times(v, t->to_target);
    if (xlate) {
        xlate[0] = v[0];
        xlate[1] = v[1];
        xlate[2] = v[2];
    }
    t->last_x = static_cast<float>(x);
    t->last_y = static_cast<float>(y);
    return 1;
}

int GDtrack_scale(GDtrack* t, int submode, int, int x, int y, float* m16, float*) {
    float dx = 0, dy = 0;
    if (!t || !has_measures(t) || !moved(t, x, y, &dx, &dy)) return 0;
    const float s = t->half_height + t->half_width;
    const float X = static_cast<float>(x), Y = static_cast<float>(y);
    if (m16 && submode == 0) {
        // Moving right or up makes d negative and so enlarges: 30 pixels right with s = 300 gives
        // k = 1.1.
        const float d = std::trunc(std::fabs(dx) > std::fabs(dy) ? t->last_x - X : Y - t->last_y);
        const float k = 1 - d / s;
        // Only these three diagonal entries are written, so the caller must supply the rest of the
        // matrix, normally an identity.
        m16[0] = m16[5] = m16[10] = k;
    } else if (m16 && submode == 1) {
        m16[0] = 1 - std::trunc(t->last_x - X) / s;
        m16[5] = 1 - std::trunc(Y - t->last_y) / s;
        m16[10] = 1;
    }
    t->last_x = X;
    t->last_y = Y;
    return 1;
}

int GDtrack_rotate(GDtrack* t, int submode, int space, int x, int y, float* m16, float*) {
    float dx = 0, dy = 0;
    if (!t || !has_measures(t) || !moved(t, x, y, &dx, &dy)) return 0;
    const float X = static_cast<float>(x), Y = static_cast<float>(y);
    const float r = std::sqrt(t->half_width * t->half_height);
    double p1[3], p2[3];
    sphere_point(t, t->last_x, t->last_y, r, p1);
    sphere_point(t, X, Y, r, p2);
    // The cross product of the two sphere points is perpendicular to both, which makes it the axis
    // that carries the first towards the second.
    double a[3] = {p1[1] * p2[2] - p1[2] * p2[1], p1[2] * p2[0] - p1[0] * p2[2],
                   p1[0] * p2[1] - p1[1] * p2[0]};
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    // Parallel points define no axis, and dividing by len would fail, so the increment is an
    // identity.
    if (len < 1e-24) {
        if (m16) identity(m16);
        return 1;
    }
    const double travel = std::sqrt(static_cast<double>(t->last_x - X) * (t->last_x - X) +
                                    static_cast<double>(t->last_y - Y) * (t->last_y - Y));
    // The angle comes from the pixel distance, not from the arc between the sphere points: 50
    // pixels with r = 100 give 0.785.
    const float angle = static_cast<float>(travel / r * 1.57);
    float axis[3] = {static_cast<float>(a[0] / len), static_cast<float>(a[1] / len),
                     static_cast<float>(a[2] / len)};
    if (space == 0) {
        constrain_axis(axis, submode);
        times(axis, t->to_axis);
    } else {
        times(axis, t->to_axis);
        constrain_axis(axis, submode);
    }
    if (m16) {
        Matr4 m;
        MATmat4_rotate(m, axis[0], axis[1], axis[2], angle);
        // Matrices are flattened row by row, so m16[4] is m[1][0].
        for (int i = 0; i < 16; ++i) m16[i] = m[i / 4][i % 4];
    }
    t->last_x = X;
    t->last_y = Y;
    return 1;
}

void GDtrack_set_timer(int timer) {
    g_roll.timer = timer;
}

int GDtrack_get_timer() {
    return g_roll.timer;
}

int GDtrack_is_rolling() {
    if (g_roll.rolling) return 1;
    return g_roll.ops && g_roll.ops->is_rolling && g_roll.ops->is_rolling() ? 1 : 0;
}

void GDtrack_stop_rolling() {
    // Clearing the flag does not end a roll reported by the table, so its stop function is called
    // as well.
    g_roll.rolling = 0;
    if (g_roll.ops && g_roll.ops->stop) g_roll.ops->stop();
}

void GDtrack_set_roll_ops(const GDtrack_roll_ops* ops) {
    // Only the pointer is kept, so the table must outlive its registration; null leaves the test
    // flag as the sole source.
    g_roll.ops = ops;
}

void GDtrack_test_start_rolling() {
    g_roll.rolling = 1;
}
