// A straight polyline of equal segments between two points, written as two plain arrays of the
// module's own object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/dv/field_tools.h"

namespace {

constexpr const char* kLineRoutine = "crt_line";

// The first three values of a point; a shorter point's missing coordinates are 0.
void xyz_of(const ArrBlock<const float>& a, float* p) {
    for (int i = 0; i < 3; ++i) p[i] = i < a.size() ? a[i] : 0.0f;
}

}  // namespace

int crt_line_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    if (p.get("create_flag", 0) == 0) return 1;
    const int n = p.get("line_dims", 0);
    const ArrBlock<const float> start = p.get_array<float>("start_p");
    if (!start) return 1;
    const ArrBlock<const float> end = p.get_array<float>("end_p");
    if (!end) return 1;
    // Fewer than two points have no segment to divide the line into.
    if (n < 2) {
        ERRverror(kLineRoutine, ERR_ERROR, "a line needs at least 2 points, not %d", n);
        return 0;
    }
    float a[3], b[3];
    xyz_of(start, a);
    xyz_of(end, b);
    // A point that is no finite number has no line to it.
    if (!p.check_all(kLineRoutine, "start_p", a, std::min<int64_t>(start.size(), 3)) ||
        !p.check_all(kLineRoutine, "end_p", b, std::min<int64_t>(end.size(), 3)))
        return 0;
    // In double: the squares of far points (1e30) overflow a float and made every point nan.
    double d[3], len2 = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = static_cast<double>(b[i]) - a[i];
        len2 += d[i] * d[i];
    }
    const double len = std::sqrt(len2);
    if (len < 1e-9) {
        p.set("create_flag", 0);
        ERRverror(kLineRoutine, ERR_ERROR, "the start and end points of the line coincide");
        return 0;
    }
    std::vector<float> coord(static_cast<size_t>(n) * 3);
    std::vector<int64_t> connect(2 * static_cast<size_t>(n - 1));
    for (int i = 0; i < 3; ++i) {
        coord[static_cast<size_t>(i)] = a[i];
        for (int k = 1; k < n - 1; ++k)
            coord[3 * static_cast<size_t>(k) + i] =
                static_cast<float>(a[i] + d[i] * (static_cast<double>(k) / (n - 1)));
        coord[3 * static_cast<size_t>(n - 1) + i] = b[i];
    }
    for (int k = 0; k + 1 < n; ++k) {
        connect[2 * static_cast<size_t>(k)] = k;
        connect[2 * static_cast<size_t>(k) + 1] = k + 1;
    }
    if (!p.set_array("line_coord", coord.data(), static_cast<int64_t>(coord.size())) ||
        !p.set_array("line_connect", connect.data(), static_cast<int64_t>(connect.size()))) {
        ERRverror(kLineRoutine, ERR_ERROR, "cannot set the line's points of %s",
                  OMret_obj_name(module));
        return 0;
    }
    return 1;
}
