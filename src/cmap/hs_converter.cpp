// The hue-saturation position converter: a point on the colour wheel (radius 1 at full
// saturation, hue counted from the positive x axis) and its hue and saturation kept in step. The
// arithmetic keeps the single and double precision steps it always had, so that the numbers a
// user sees do not move when a map is edited again.
#include <cmath>

#include "src/cmap/cmap_classes.h"

namespace {

constexpr double kTurn = 6.283185308;

// Writes v unless the member already holds it (as a float): the exchange between the four
// members then stops after one pass.
void write_if_new(OMXreal& member, float v) {
    if (OMvalid_obj(member.obj_id(), OMnull_obj, 0) == 1 &&
        static_cast<float>(static_cast<double>(member)) == v)
        return;
    member.set_real_val(v);
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

bool changed(const OMXobj& member, int seq) {
    return OMchanged(member.obj_id(), seq) == 1;
}

}  // namespace

int modHSPosConverter::update(int, int seq) {
    int toggle = 0;
    if (calculate_toggle.get_int_val(&toggle) != 1) toggle = 0;
    if (toggle == 0 && (changed(x_position, seq) || changed(y_position, seq))) {
        const float x = static_cast<float>(static_cast<double>(x_position));
        const float y = static_cast<float>(static_cast<double>(y_position));
        float a = std::atan2(y, x);
        if (a < 0.0f) a = static_cast<float>(a + kTurn);
        const float h = clamp01(static_cast<float>(a * 0.15915494307111402));
        float r = std::sqrt(y * y + x * x);
        if (r > 1.0f) {
            // Outside the wheel: the point moves onto its rim.
            x_position.set_real_val(std::cos(a));
            y_position.set_real_val(std::sin(a));
            r = 1.0f;
        }
        write_if_new(hue, h);
        write_if_new(saturation, clamp01(r));
    } else if (toggle == 1) {
        const float h0 = static_cast<float>(static_cast<double>(hue));
        if (h0 > 1.0f)
            hue.set_real_val(1.0);
        else if (h0 < 0.0f)
            hue.set_real_val(0.0);
        const float s0 = static_cast<float>(static_cast<double>(saturation));
        if (s0 > 1.0f)
            saturation.set_real_val(1.0);
        else if (s0 < 0.0f)
            saturation.set_real_val(0.0);
        const float h = static_cast<float>(static_cast<double>(hue));
        const float r = static_cast<float>(static_cast<double>(saturation));
        const double angle = h * kTurn;
        const float x = static_cast<float>(std::cos(angle)) * r;
        const float y = static_cast<float>(std::sin(angle)) * r;
        write_if_new(x_position, x);
        write_if_new(y_position, y);
    }
    return 1;
}
