// Interaction helpers: the display name of a graphics object, and screen pixels of a camera's
// window mapped back through a matrix.
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/om/params.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"

namespace {

void copy_truncated(const std::string& text, char* buf, int size) {
    const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// The object's path below the instance root, however long; empty for an id that names no
// object.
std::string path_below_instances(OMobj_id object) {
    OMobj_name name = OMnull_name;
    if (OMget_obj_name(object, &name) != 1) return {};
    std::vector<char> buf(256);
    for (;;) {
        if (OMret_obj_path_to(object, OMinst_obj, buf.data(), static_cast<int>(buf.size())))
            return buf.data();
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 4);
    }
}

// One pixel coordinate of a window [lo, hi] to -1..1 (the middle for an empty window).
float to_ndc(float offset, int lo, int hi) {
    if (hi == lo) return 0.0f;
    return offset / static_cast<float>(hi - lo) * 2.0f - 1.0f;
}

}  // namespace

void GDobject_get_name(OMobj_id object, char* buf, int size) {
    if (!buf || size <= 0) return;
    buf[0] = '\0';
    if (const std::optional<std::string> name = kt::om::Params(object).get_string("name");
        name && !name->empty()) {
        copy_truncated(*name, buf, size);
        return;
    }
    copy_truncated(path_below_instances(object), buf, size);
}

void GDmap2d_screen_to_world(GDcamera* camera, const float* m16, int npoints,
                             const int16_t* screen, float* out) {
    if (!camera || !screen || !out || npoints <= 0) return;
    const int x0 = camera->pixel_window[0];
    const int y0 = camera->pixel_window[1];
    const int x1 = camera->pixel_window[2];
    const int y1 = camera->pixel_window[3];
    // Screen rows grow downward from the window's top edge y0: the top maps to 1, the bottom
    // edge y1 to -1, so that pixels made from device coordinates come back where they were.
    for (int i = 0; i < npoints; ++i) {
        out[2 * i] = to_ndc(static_cast<float>(screen[2 * i] - x0), x0, x1);
        out[2 * i + 1] = to_ndc(static_cast<float>(y1 - screen[2 * i + 1]), y0, y1);
    }
    if (m16) {
        Matr4 m;
        std::memcpy(m, m16, sizeof m);
        MATxform_verts2(npoints, out, m, out);
    }
}
