// Lights and the page renderer.
#include "src/render/ps/vps_rend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/mat.h"
#include "platform/start/start.h"
#include "src/util/ut_string_array.h"
#include "src/util/ut_time.h"

namespace {

// One inch is 25.4 mm, and 0.03937 is its inverse, so this is 72 points per inch expressed per
// millimetre. A 297 mm side becomes about 841.9 points.
constexpr double kMMtoPoints = 72.0 * 0.03937007874015748;

// Sizes in millimetres with the long side first. fileBegin indexes the table with size_ from 1 to
// 5, reads a row as it stands for landscape and swaps the two numbers for portrait.
const float kPageSizes[6][2] = {
    {160, 120}, {279.4f, 215.9f}, {431.8f, 279.4f}, {297, 210}, {420, 297}, {1189, 841},
};

float dot3(const VpsVec3& a, const VpsVec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit length, or (0, 0, 1) for a vector shorter than 1e-6.
VpsVec3 unit(VpsVec3 v) {
    const float len = std::sqrt(dot3(v, v));
    return len >= 1e-6f ? v / len : VpsVec3(0, 0, 1);
}

// Values within about 1e-6 of either end snap to exactly 0 or 1, so later tests can compare with 1
// directly. The negated comparison also sends NaN to 0.
float clamp_colour(float c) {
    if (c > 0.999999f) return 1.0f;
    if (!(c >= 1e-6f)) return 0.0f;
    return c;
}

// NaN fails the first comparison and becomes 0 together with the negatives; positive infinity
// becomes hi.
float clamp_range(float v, float hi) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > hi ? hi : v;
}

bool finite3(const VpsVec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

VpsVec3 colour_at(const float* c, int64_t i) {
    return {c[3 * i], c[3 * i + 1], c[3 * i + 2]};
}

}  // namespace

// ---- lights ----

void VpsLite::setColor(const VpsVec3& c) {
    colour = VpsVec3(clamp_colour(c[0]), clamp_colour(c[1]), clamp_colour(c[2]));
    // The threshold is the one clamp_colour uses, so white is true exactly when all three stored
    // channels are 1.
    white = c[0] > 0.999999f && c[1] > 0.999999f && c[2] > 0.999999f;
}

// Ambient light depends on neither place nor normal, so both go unused and the light always
// contributes.
bool VpsLiteAmb::shade(const VpsVec3&, const VpsVec3&, const VpsVec3& base, const VpsMaterial& m,
                       VpsVec3* out) const {
    *out = tinted(base * m.ambient);
    return true;
}

void VpsLiteDir::setDirection(const VpsVec3& d) {
    direction = unit(d);
}

bool VpsLiteDir::shade(const VpsVec3&, const VpsVec3& n, const VpsVec3& base,
                       const VpsMaterial& m, VpsVec3* out) const {
    // direction is the way the light travels, so a surface turned towards the light has a negative
    // dot product with it. The sign change makes c the cosine of the angle when n has unit length.
    const float c = -dot3(direction, n);
    // Surfaces turned away or seen edge-on get nothing from this light. Written as a negation, the
    // test rejects a NaN normal too.
    if (!(c > 1e-6f)) return false;
    *out = tinted(base * (c * m.diffuse));
    return true;
}

void VpsLitePos::setAttenuation(const VpsVec3& a) {
    for (int k = 0; k < 3; ++k) att[k] = clamp_range(a[k], 1e10f);
}

bool VpsLitePos::shade(const VpsVec3& p, const VpsVec3& n, const VpsVec3& base,
                       const VpsMaterial& m, VpsVec3* out) const {
    // l runs from the light to the point and is not normalised, so c below is the cosine times the
    // distance. Its sign is enough for the early exit, and the division by r comes later.
    const VpsVec3 l = p - position;
    const float c = -dot3(l, n);
    if (c < 0) return false;
    const auto r = static_cast<float>(std::sqrt(double(dot3(l, l))));
    float k = m.diffuse;
    // A point at the light itself has no usable direction, so it skips the division by r and keeps
    // the full diffuse factor without attenuation.
    if (r >= 1e-6f) {
        // This is att[0] + att[1]*r + att[2]*r*r. With att (0, 0, 1), r = 2 and a unit normal
        // facing the light, f is 4, c / r is 1 and k is a quarter of m.diffuse.
        float f = (r * att[2] + att[1]) * r + att[0];
        // A divisor below 1 would make the light brighter than its own colour, so attenuation can
        // only dim.
        if (f < 1) f = 1;
        k = (c / r) * (1.0f / f) * m.diffuse;
        if (k < 1e-6f) return false;
    }
    *out = tinted(base * k);
    return true;
}

VpsLiteSpt::VpsLiteSpt(const VpsVec3& c, const VpsVec3& d, const VpsVec3& pos, const VpsVec3& a,
                       float ang, float conc) {
    // The values go through the setters so that the clamping and the normalising of the direction
    // apply to constructor arguments as well.
    setColor(c);
    setDirection(d);
    setPosition(pos);
    setAttenuation(a);
    setAngle(ang);
    setConcentration(conc);
}

void VpsLiteSpt::setAngle(float a) {
    // The angle is kept in 0 to pi radians; NaN and negative values become 0.
    angle = !(a >= 0.0f) ? 0.0f : a > 3.1415926536f ? 3.1415927f : a;
}

void VpsLiteSpt::setConcentration(float c) {
    concentration = clamp_range(c, 1e10f);
}

// colour is both input and output: on entry it holds the surface colour, on return the lit one. It
// is overwritten only after the loop, so each light sees the same surface colour. If no light
// contributes, the result is black.
void VpsLiteArray::shade(const VpsVec3& p, const VpsVec3& n, const VpsMaterial& m,
                         VpsVec3* colour) const {
    VpsVec3 sum(0, 0, 0);
    for (const auto& l : items_) {
        VpsVec3 c;
        if (!l->shade(p, n, *colour, m, &c)) continue;
        sum += c;
        bool full = true;
        for (int k = 0; k < 3; ++k) {
            // Snapping to exactly 1 caps the sum and makes the equality test on the next line
            // reliable.
            if (sum[k] > 0.999999f) sum[k] = 1.0f;
            full = full && sum[k] == 1.0f;
        }
        // All three channels are at their maximum, so the remaining lights are not evaluated.
        if (full) break;
    }
    *colour = sum;
}

// ---- fonts ----

int VpsMapFont(const char* fontName, int standardFonts, int* family, UtString* familyName,
               int* style, int* size) {
    *family = 0, *style = 0, *size = 12;
    *familyName = "";
    // The name is split at "-" and empty fields are dropped, so the indices below count non-empty
    // fields only. For example "-a-helvetica-bold-o-n-s-14" gives family 1, style 3 and size 14
    // when standardFonts is set.
    std::vector<std::string> fields;
    std::string cur;
    for (const char* c = fontName ? fontName : ""; *c; ++c) {
        if (*c == '-') {
            if (!cur.empty()) fields.push_back(cur);
            cur.clear();
        } else {
            cur += *c;
        }
    }
    if (!cur.empty()) fields.push_back(cur);
    if (fields.size() > 7) fields.resize(7);
    // The outputs already hold family 0, style 0, size 12 and an empty family name, so a caller
    // that ignores the 1 still gets a usable font.
    if (fields.size() < 7) return 1;
    const std::string& f2 = fields[1];
    // Without standard fonts the second field is passed through as family 4, which VpsFontName
    // turns into a name. With them, a family that is not listed here stays 0, the Times family.
    if (!standardFonts) {
        *family = 4;
        *familyName = f2.c_str();
    } else if (f2 == "helvetica" || f2 == "lucida") {
        *family = 1;
    } else if (f2 == "courier" || f2 == "fixed") {
        *family = 3;
    } else if (f2 == "symbol") {
        *family = 2;
    }
    // atoi gives 0 for a field that does not start with a number, and then the default of 12
    // stays.
    const int s = std::atoi(fields[6].c_str());
    if (s > 0) *size = s;
    const bool slanted = fields[3] == "o" || fields[3] == "i";
    *style = fields[2] == "bold" ? (slanted ? 3 : 2) : (slanted ? 1 : 0);
    return 0;
}

// Builds a PostScript literal name, hence the leading slash. family and style use the codes
// VpsMapFont produces, so the two functions must change together. A style outside 0 to 3 counts as
// plain, and Symbol ignores the style.
UtString VpsFontName(int family, const UtString& familyName, int style) {
    // Both tables are indexed by style: 0 plain, 1 slanted, 2 bold, 3 both. Two are needed because
    // Helvetica and Courier call their slanted faces Oblique, not Italic.
    static const char* const kItalic[] = {"", "-Italic", "-Bold", "-BoldItalic"};
    static const char* const kOblique[] = {"", "-Oblique", "-Bold", "-BoldOblique"};
    const int s = style >= 0 && style <= 3 ? style : 0;
    switch (family) {
    case 0: return UtString("/Times") + kItalic[s];
    case 1: return UtString("/Helvetica") + kOblique[s];
    case 2: return UtString("/Symbol");
    case 3: return UtString("/Courier") + kOblique[s];
    case 4: return UtString("/") + familyName + kItalic[s];
    default: return UtString("");
    }
}

// ---- page ----

VpsRend::VpsRend() {
    // Until setCamera and setUpObject fill these in, coordinates pass through unchanged.
    MATmat4_identity(cameraMatrix_);
    MATmat4_identity(objMatrix_);
    MATmat4_identity(normalMatrix_);
    MATmat4_identity(pageMatrix_);
}

int VpsRend::fileBegin(const UtString& fileName, const float background[3], int, int width,
                       int height) {
    routine_ = "VpsRend::fileBegin";
    // A window without pixels still gives a page of its shape and no division by zero.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    width_ = width, height_ = height;
    const UtString date = UtTime::now().format(2);
    const UtString creator = UtString("Keltrova ") + OMversion_string();
    const UtString title = "Keltrova Visualization";
    const bool landscape = orientation_ != 1;
    float pw, ph, f, q;
    if (landscape) {
        pw = size_ >= 1 && size_ <= 5 ? kPageSizes[size_][0] : widthMM_;
        ph = size_ >= 1 && size_ <= 5 ? kPageSizes[size_][1] : heightMM_;
        // Font scale relative to the height of a Letter page in the same orientation: 1 for
        // Letter, about 0.97 for a 297 by 210 landscape page.
        f = ph / 215.9f;
        q = float(width) / float(height);
    } else {
        pw = size_ >= 1 && size_ <= 5 ? kPageSizes[size_][1] : heightMM_;
        ph = size_ >= 1 && size_ <= 5 ? kPageSizes[size_][0] : widthMM_;
        f = ph / 279.4f;
        // In portrait q is height over width, which is why the fill_width test below compares it
        // with 1 / a and in the opposite sense.
        q = float(height) / float(width);
    }
    const float a = pw / ph;
    pw = float(pw * kMMtoPoints);
    ph = float(ph * kMMtoPoints);
    const float M = float(marginMM_ * kMMtoPoints);
    const float wu = pw - 2 * M, hu = ph - 2 * M;
    // Modes 0 and 1 force white and black, and 2 takes the caller's colour. With another mode
    // background_ keeps the value it had.
    if (backMode_ == 0) background_ = VpsVec3(1, 1, 1);
    if (backMode_ == 1) background_ = VpsVec3(0, 0, 0);
    if (backMode_ == 2) background_ = VpsVec3(background[0], background[1], background[2]);
    float x, y;
    // True when the window is relatively wider than the page: the view then takes the whole width
    // between the margins and is centred vertically. Otherwise it takes the whole height and is
    // centred horizontally.
    const bool fill_width = landscape ? q > a : !(q > 1 / a);
    if (fill_width) {
        x = 0;
        // On a landscape Letter page without margins the area is 792 by 612 points. A 1000 by 500
        // window gives a view 396 high, leaving y = (612 - 396) / 2 = 108 above and below.
        y = (hu - wu * float(height) / float(width)) / 2;
    } else {
        x = (wu - hu * float(width) / float(height)) / 2;
        y = 0;
    }
    // The longer side of the view in points. It becomes the length of one drawing unit, so the
    // view spans 0 to 1 along that side.
    const float S = std::fmax(wu - 2 * x, hu - 2 * y);
    const float x1 = M + x, y1 = M + y, x2 = pw - M - x, y2 = ph - M - y;
    if (ps_.open(fileName, date, creator, title, landscape ? "Landscape" : "Portrait",
                 size_ != 0, x1, y1, x2, y2) != 0)
        return 1;
    if (landscape && size_ != 0) {
        ps_.comment("page orientation");
        // PostScript applies the last transform to a coordinate first, so (x, y) lands on (ph - y,
        // x): the landscape page lies turned on upright paper ph wide and pw high.
        ps_.translate(ph, 0);
        ps_.rotate(90);
    } else if (!landscape && size_ == 0) {
        ps_.comment("page orientation");
        // Here (x, y) lands on (y, pw - x), which keeps the turned page in positive coordinates,
        // ph wide and pw high.
        ps_.rotate(-90);
        ps_.translate(-pw, 0);
    }
    // Drawn while the units are still points, because x1 to y2 are in points. It has to come
    // before the scale by S.
    ps_.clipRect("view background", x1, y1, x2, y2, true, background_, false);
    // The coordinate system is about to be scaled by S, so sizes given in points must be divided
    // by S first. With S = 792 and f = 1, a 12 point text is 12 / 792 units high.
    ps_.setScale(1 / S, f);
    ps_.comment("view viewport");
    ps_.translate(M, M);
    ps_.scale(S, S);
    // Centres the unit square on the area inside the margins. For the 792 by 612 example the shift
    // in y is (612 / 792 - 1) / 2, about -0.114 units or -90 points, so the square reaches past
    // the view at top and bottom.
    ps_.translate((wu / S - 1) / 2, (hu / S - 1) / 2);
    ps_.comment("line attributes");
    ps_.setLineCap(1);
    ps_.setLineJoin(1);
    lineWidth_ = 1, lineStyle_ = 1;
    ps_.setLineWidth(1);
    ps_.setLineStyle(1);
    return 0;
}

void VpsRend::setCamera(int number, const float matrix[4][4], const float dir[3],
                        bool perspective, const float window[4]) {
    routine_ = "VpsRend::setCamera";
    perspective_ = perspective;
    std::memcpy(cameraMatrix_, matrix, sizeof cameraMatrix_);
    // The length is computed in double so that large or small components do not overflow or vanish
    // when squared. A direction shorter than 1e-6 is replaced by (0, 0, 1).
    const double len = std::sqrt(double(dir[0]) * dir[0] + double(dir[1]) * dir[1] +
                                 double(dir[2]) * dir[2]);
    viewDir_ = len >= 1e-6 ? VpsVec3(float(dir[0] / len), float(dir[1] / len), float(dir[2] / len))
                           : VpsVec3(0, 0, 1);
    // clip_ holds x min, x max, y min, y max. The window's y runs downwards and the page's
    // upwards, so y is flipped and its ends change places: window (0, 0, 0.5, 0.25) gives x 0 to
    // 0.5 and y 0.75 to 1.
    clip_[0] = window[0], clip_[1] = window[2];
    clip_[2] = 1 - window[3], clip_[3] = 1 - window[1];
    // Every camera after number 0 first closes its predecessor's block. The grestore also undoes
    // line width and style in the file, so the cached values must go back with it, or later
    // settings could be compared with stale ones.
    if (number > 0) {
        ps_.comment("camera end");
        ps_.stream().pop("grestore");
        ps_.resetLineCaches();
        lineWidth_ = 1, lineStyle_ = 1;
    }
    ps_.comment("camera begin");
    // A PostScript clip path can only shrink, so each camera sets its clip inside its own gsave
    // and the matching grestore removes it.
    ps_.stream().push("gsave");
    // Tells fileEnd that a block is still waiting for its grestore.
    cameraOpen_ = true;
    ps_.clipRect("camera viewport", clip_[0], clip_[2], clip_[1], clip_[3], false,
                 VpsVec3(0, 0, 0), false);
}

void VpsRend::clearLights() {
    lights_.clear();
    // Has to be reset with the list: it makes drawPolytri3d compute world positions, which only
    // point and spot lights need.
    localLights_ = false;
}

void VpsRend::ambient(const VpsVec3& c) {
    routine_ = "ambient";
    lights_.append(new VpsLiteAmb(c));
}

void VpsRend::directionalLight(const VpsVec3& c, const VpsVec3& dir) {
    routine_ = "directionalLight";
    lights_.append(new VpsLiteDir(c, dir));
}

void VpsRend::pointLight(const VpsVec3& c, const VpsVec3& pos, const VpsVec3& att) {
    routine_ = "pointLight";
    lights_.append(new VpsLitePos(c, pos, att));
    localLights_ = true;
}

void VpsRend::spotLight(const VpsVec3& c, const VpsVec3& dir, const VpsVec3& pos,
                        const VpsVec3& att, float angle, float concentration) {
    routine_ = "spotLight";
    lights_.append(new VpsLiteSpt(c, dir, pos, att, angle, concentration));
    localLights_ = true;
}

void VpsRend::objBegin3d(int stride, int xformMode, const float matrix[4][4], float offset) {
    routine_ = "VpsRend::objBegin3d";
    setUpObject(stride, xformMode, matrix, true);
    depthOffset_ = offset;
    // Adding offset times the w column to the z column makes the depth z / w + offset after the
    // perspective division, so the shift is the same at every distance.
    if (offset != 0.0f)
        for (int r = 0; r < 4; ++r) pageMatrix_[r][2] += offset * pageMatrix_[r][3];
}

void VpsRend::objBegin2d(int stride, int xformMode, const float matrix[4][4],
                         const VpsVec3& colour, bool useZ) {
    routine_ = "VpsRend::objBegin2d";
    setUpObject(stride, xformMode, matrix, stride == 3 && useZ);
    ps_.command("");
    // The 2D calls without colour arrays pass no colour of their own and draw in this one.
    ps_.setColor(colour);
}

void VpsRend::setUpObject(int stride, int xformMode, const float matrix[4][4], bool useZ) {
    stride_ = stride;
    useZ_ = useZ;
    std::memcpy(objMatrix_, matrix, sizeof objMatrix_);
    Matr4 inv, nm;
    // Normals need the inverse transpose to stay perpendicular to surfaces under uneven scaling. A
    // matrix without an inverse falls back to identity.
    if (MATmat4_inverse(inv, objMatrix_)) {
        MATmat4_transpose(nm, inv);
    } else {
        MATmat4_identity(nm);
    }
    // A normal is a direction, so translation and projection parts are removed.
    for (int k = 0; k < 3; ++k) nm[3][k] = nm[k][3] = 0;
    nm[3][3] = 1;
    for (int c = 0; c < 3; ++c) {
        // Each column is brought to length 1, which takes out a uniform scale: scaling by 2 gives
        // columns of length 0.5, divided back to 1. A column of almost no length is left alone to
        // avoid dividing by zero.
        float len = std::sqrt(nm[0][c] * nm[0][c] + nm[1][c] * nm[1][c] + nm[2][c] * nm[2][c]);
        if (std::fabs(len) < 1e-6f) len = 1;
        for (int r = 0; r < 3; ++r) nm[r][c] /= len;
    }
    std::memcpy(normalMatrix_, nm, sizeof nm);
    // Mode 3 bypasses the camera and maps -1 to 1 straight onto the view. In a 1000 by 500 window
    // aspect halves y, then fixed computes 0.5 * y + 0.5, so y = 1 lands at 0.75, the top edge of
    // the view that fileBegin centred.
    if (xformMode == 3) {
        Matr4 aspect, fixed, t;
        MATmat4_identity(aspect);
        if (height_ > width_) aspect[0][0] = float(width_) / float(height_);
        if (width_ > height_) aspect[1][1] = float(height_) / float(width_);
        MATmat4_identity(fixed);
        for (int k = 0; k < 3; ++k) fixed[k][k] = 0.5f, fixed[3][k] = 0.5f;
        MATmat4_multiply(objMatrix_, aspect, t);
        MATmat4_multiply(t, fixed, pageMatrix_);
    } else {
        MATmat4_multiply(objMatrix_, cameraMatrix_, pageMatrix_);
    }
}

// Multiplies the vertex as a row vector by pageMatrix_, so translation sits in row 3. False means
// the vertex cannot be placed, and the callers then skip the whole primitive.
bool VpsRend::toPage(const float* v, VpsVec3* out) const {
    const float x = v[0], y = v[1], z = stride_ >= 3 ? v[2] : 0.0f;
    const auto& m = pageMatrix_;
    VpsVec3 p(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
              x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
              x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]);
    if (perspective_) {
        const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        // At or behind the eye a vertex has no place on the page.
        if (!(w > 1e-12f)) return false;
        p = p / w;
    }
    *out = p;
    // Overflow or NaN input must not reach the file as a number.
    return finite3(p);
}

// The 2D path does no perspective division, even for a perspective camera. z counts only when
// objBegin2d enabled it for three-float vertices.
bool VpsRend::toPage2d(const float* v, VpsVec2* out) const {
    const auto& m = pageMatrix_;
    float x = m[0][0] * v[0] + m[1][0] * v[1] + m[3][0];
    float y = m[0][1] * v[0] + m[1][1] * v[1] + m[3][1];
    if (useZ_ && stride_ == 3) {
        x += m[2][0] * v[2];
        y += m[2][1] * v[2];
    }
    *out = VpsVec2(x, y);
    return std::isfinite(x) && std::isfinite(y);
}

VpsVec3 VpsRend::toWorld(const float* v) const {
    const auto& m = objMatrix_;
    const float x = v[0], y = v[1], z = stride_ >= 3 ? v[2] : 0.0f;
    return {x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0],
            x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
            x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]};
}

// Applies the rotation part only. The result is not normalised again.
VpsVec3 VpsRend::normalTimes(const VpsVec3& n) const {
    const auto& m = normalMatrix_;
    return {n[0] * m[0][0] + n[1] * m[1][0] + n[2] * m[2][0],
            n[0] * m[0][1] + n[1] * m[1][1] + n[2] * m[2][1],
            n[0] * m[0][2] + n[1] * m[1][2] + n[2] * m[2][2]};
}

// Works in object space, before any transform. False marks a triangle with almost no area, which
// the callers skip.
bool VpsRend::facetNormal(const float* a, const float* b, const float* c, int parity,
                          VpsVec3* n) const {
    const bool z = stride_ >= 3;
    const VpsVec3 e1(b[0] - a[0], b[1] - a[1], z ? b[2] - a[2] : 0.0f);
    const VpsVec3 e2(c[0] - a[0], c[1] - a[1], z ? c[2] - a[2] : 0.0f);
    auto cr = [](const VpsVec3& p, const VpsVec3& q) {
        return VpsVec3(p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2],
                       p[0] * q[1] - p[1] * q[0]);
    };
    // Winding alternates along a triangle strip, so odd triangles swap the factors to keep the
    // normals on one side. For parity 0, (0,0), (1,0), (0,1) gives (0, 0, -1).
    VpsVec3 r = parity % 2 == 0 ? cr(e2, e1) : cr(e1, e2);
    const float len = std::sqrt(dot3(r, r));
    if (len != 0) r = r / len;
    *n = r;
    return len >= 1e-12f;
}

// Tests the bounding box only, so a shape near a corner may be kept although nothing of it shows;
// the camera's clip path cuts it. n must be at least 1 because p[0] is read first.
bool VpsRend::outsideClip(int n, const VpsVec3* p) const {
    float x0 = p[0][0], x1 = p[0][0], y0 = p[0][1], y1 = p[0][1];
    for (int i = 1; i < n; ++i) {
        x0 = std::fmin(x0, p[i][0]), x1 = std::fmax(x1, p[i][0]);
        y0 = std::fmin(y0, p[i][1]), y1 = std::fmax(y1, p[i][1]);
    }
    return x1 < clip_[0] || x0 > clip_[1] || y1 < clip_[2] || y0 > clip_[3];
}

bool VpsRend::outsideClip2d(int n, const VpsVec2* p) const {
    float x0 = p[0][0], x1 = p[0][0], y0 = p[0][1], y1 = p[0][1];
    for (int i = 1; i < n; ++i) {
        x0 = std::fmin(x0, p[i][0]), x1 = std::fmax(x1, p[i][0]);
        y0 = std::fmin(y0, p[i][1]), y1 = std::fmax(y1, p[i][1]);
    }
    return x1 < clip_[0] || x0 > clip_[1] || y1 < clip_[2] || y0 > clip_[3];
}

// The 3D calls only queue primitives; this writes them, sorted by depth because later PostScript
// paint covers earlier paint. It must run before the next setCamera or fileEnd, since neither
// writes the queue. The 2D calls write at once, so their place relative to this call decides what
// covers what.
void VpsRend::render() {
    routine_ = "VpsRend::render";
    ps_.command("");
    prims_.sortByDepth();
    if (depthSort_) prims_.depthSort(ps_);
    prims_.writeAll(ps_);
    prims_.clear();
}

int VpsRend::fileEnd() {
    routine_ = "VpsRend::fileEnd";
    // A page without cameras has no camera block to close.
    if (ps_.isOpen() && cameraOpen_) {
        ps_.comment("camera end");
        ps_.stream().pop("grestore");
        ps_.resetLineCaches();
    }
    // Cleared even when no file is open, so the next page does not start with a block that was
    // never begun.
    cameraOpen_ = false;
    return ps_.close();
}

// ---- 3D drawing ----

void VpsRend::drawPoints3d(int n, const float* xyz, const float* colours, const VpsVec3& colour) {
    routine_ = "VpsRend::drawPoints3d";
    for (int i = 0; i < n; ++i) {
        VpsVec3 p;
        if (!toPage(xyz + 3 * i, &p) || outsideClip(1, &p)) continue;
        prims_.append(new VpsPrimPnt(depthSort_, p, colours ? colour_at(colours, i) : colour,
                                     lineWidth_));
    }
}

void VpsRend::drawLines3d(int mode, int n, const float* xyz, const float* vcolours,
                          const float* ccolours, bool perSegment, const VpsVec3& colour) {
    routine_ = "VpsRend::drawLines3d";
    const int step = mode == 0 ? 1 : 2;
    // Mode 0 joins consecutive vertices, other modes take them in pairs: four vertices give s = 0,
    // 1, 2 or s = 0, 2. j counts segments and advances for skipped ones too, which keeps the
    // segment colours aligned.
    for (int s = 0, j = 0; s < n - 1; s += step, ++j) {
        VpsVec3 v[2];
        if (!toPage(xyz + 3 * s, &v[0]) || !toPage(xyz + 3 * (s + 1), &v[1])) continue;
        if (outsideClip(2, v)) continue;
        VpsPrimLin* l;
        if (vcolours) {
            const VpsVec3 c[2] = {colour_at(vcolours, s), colour_at(vcolours, s + 1)};
            l = new VpsPrimLinCol(depthSort_, v, c, lineWidth_, lineStyle_);
        } else {
            const VpsVec3 c = ccolours ? colour_at(ccolours, perSegment ? j : 0) : colour;
            l = new VpsPrimLinFlt(depthSort_, v, c, lineWidth_, lineStyle_);
        }
        l->depthOffset = depthOffset_;
        prims_.append(l);
    }
}

void VpsRend::drawPolytri3d(int n, const float* xyz, const float* vnormals,
                            const float* cnormals, const float* vcolours, const float* ccolours,
                            const VpsMaterial& m, int cull, int kind) {
    routine_ = "VpsRend::drawPolytri3d";
    // Also keeps n - 2 from turning into a huge unsigned count below.
    if (n < 3) return;
    prims_.reserveMore(uint64_t(n - 2));
    const VpsVec3 mcol(m.r, m.g, m.b);
    for (int i = 0; i + 2 < n; ++i) {
        const float* a = xyz + 3 * i;
        VpsVec3 fn;
        if (!facetNormal(a, a + 3, a + 6, i, &fn)) continue;
        VpsVec3 N;
        if (vnormals)
            N = unit(colour_at(vnormals, i) + colour_at(vnormals, i + 1) + colour_at(vnormals, i + 2));
        else if (cnormals)
            N = unit(colour_at(cnormals, i));
        else
            N = fn;
        N = normalTimes(N);
        // The sign of this product decides culling: mode 1 drops positive values, mode 2 negative
        // ones. Mode 3 drops nothing on this test but reverses N.
        const float facing = dot3(N, viewDir_);
        if (cull == 1 && facing > 0) continue;
        if (cull == 2 && facing < 0) continue;
        if (cull == 3) N = N * -1.0f;
        VpsVec3 v[3];
        if (!toPage(a, &v[0]) || !toPage(a + 3, &v[1]) || !toPage(a + 6, &v[2])) continue;
        if (outsideClip(3, v)) continue;
        if (kind == 0) {
            if (vcolours) {
                const VpsVec3 c[3] = {colour_at(vcolours, i), colour_at(vcolours, i + 1),
                                      colour_at(vcolours, i + 2)};
                prims_.append(new VpsPrimTriCol(depthSort_, v, c));
            } else {
                prims_.append(
                    new VpsPrimTriFlt(depthSort_, v, ccolours ? colour_at(ccolours, i) : mcol));
            }
        } else if (kind == 1) {
            // Kind 1 lights the triangle once and gives it a single colour. Kind 0 above uses the
            // colours unlit, and kind 2 below lights each corner separately.
            VpsVec3 c = vcolours ? VpsVec3::centroid(colour_at(vcolours, i),
                                                     colour_at(vcolours, i + 1),
                                                     colour_at(vcolours, i + 2))
                                 : ccolours ? colour_at(ccolours, i) : mcol;
            // Ambient and directional lights ignore the position, so the page position serves as a
            // filler. Point and spot lights need the world-space centre computed below.
            VpsVec3 at = v[0];
            if (localLights_) {
                const VpsVec3 w0 = toWorld(a), w1 = toWorld(a + 3), w2 = toWorld(a + 6);
                at = VpsVec3::centroid(w0, w1, w2);
            }
            lights_.shade(at, N, m, &c);
            prims_.append(new VpsPrimTriFlt(depthSort_, v, c));
        } else if (kind == 2) {
            VpsVec3 c[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = vcolours ? colour_at(vcolours, i + k) : ccolours ? colour_at(ccolours, i) : mcol;
                // Without vertex normals every corner shares the facet's N, so the corners then
                // differ only by colour and by position under local lights.
                const VpsVec3 nk = vnormals ? normalTimes(unit(colour_at(vnormals, i + k))) : N;
                const VpsVec3 at = localLights_ ? toWorld(a + 3 * k) : v[k];
                lights_.shade(at, nk, m, &c[k]);
            }
            prims_.append(new VpsPrimTriCol(depthSort_, v, c));
        }
    }
}

void VpsRend::drawText3d(const float* pos, const VpsVec3& colour, const UtString& text, int align,
                         int family, const UtString& familyName, int style, int size) {
    routine_ = "VpsRend::drawText3d";
    VpsVec3 p;
    if (!toPage(pos, &p) || outsideClip(1, &p)) return;
    // Any alignment other than 1 or 2 is treated as 0.
    const int a = align == 1 || align == 2 ? align : 0;
    prims_.append(new VpsPrimTxt(depthSort_, p, colour, text, VpsFontName(family, familyName, style),
                                 size, a));
}

// ---- 2D drawing ----

void VpsRend::drawPoints2d(int n, const float* xy, const float* colours) {
    routine_ = "VpsRend::drawPoints2d";
    ps_.setLineWidth(lineWidth_);
    // A dash left by lines drawn before would cut the dots away.
    ps_.setLineStyle(1);
    for (int i = 0; i < n; ++i) {
        VpsVec2 p;
        if (!toPage2d(xy + stride_ * i, &p)) continue;
        if (p[0] < clip_[0] || p[0] > clip_[1] || p[1] < clip_[2] || p[1] > clip_[3]) continue;
        if (colours)
            ps_.pointColor(p, colour_at(colours, i));
        else
            ps_.point(p);
    }
}

void VpsRend::drawLines2d(int mode, int n, const float* xy, const float* vcolours,
                          const float* ccolours, bool perSegment) {
    routine_ = "VpsRend::drawLines2d";
    ps_.setLineWidth(lineWidth_);
    ps_.setLineStyle(lineStyle_);
    const int step = mode == 0 ? 1 : 2;
    for (int s = 0, j = 0; s < n - 1; s += step, ++j) {
        VpsVec2 v[2];
        if (!toPage2d(xy + stride_ * s, &v[0]) || !toPage2d(xy + stride_ * (s + 1), &v[1]))
            continue;
        if (outsideClip2d(2, v)) continue;
        if (vcolours)
            ps_.lineColors(v[0], colour_at(vcolours, s), v[1], colour_at(vcolours, s + 1));
        else if (ccolours)
            ps_.lineColor(v[0], v[1], colour_at(ccolours, perSegment ? j : 0));
        else
            ps_.line(v[0], v[1]);
    }
}

void VpsRend::drawPolytri2d(int n, const float* xy, const float* vcolours, const float* ccolours,
                            int kind) {
    routine_ = "VpsRend::drawPolytri2d";
    if (kind < 0 || kind > 2) return;
    for (int i = 0; i + 2 < n; ++i) {
        const float* a = xy + stride_ * i;
        VpsVec3 fn;
        // Only the degenerate test matters here; the normal itself is not used, as 2D triangles
        // are neither lit nor culled.
        if (!facetNormal(a, a + stride_, a + 2 * stride_, i, &fn)) continue;
        VpsVec2 v[3];
        if (!toPage2d(a, &v[0]) || !toPage2d(a + stride_, &v[1]) ||
            !toPage2d(a + 2 * stride_, &v[2]))
            continue;
        if (outsideClip2d(3, v)) continue;
        if (vcolours) {
            const VpsVec3 c0 = colour_at(vcolours, i), c1 = colour_at(vcolours, i + 1),
                          c2 = colour_at(vcolours, i + 2);
            // Kind 1 paints the mean of the three corner colours; kinds 0 and 2 hand over all
            // three.
            if (kind == 1)
                ps_.triangleColor(v[0], v[1], v[2], VpsVec3::centroid(c0, c1, c2));
            else
                ps_.triangleColors(v[0], c0, v[1], c1, v[2], c2);
        } else if (ccolours) {
            ps_.triangleColor(v[0], v[1], v[2], colour_at(ccolours, i));
        } else {
            ps_.triangle(v[0], v[1], v[2]);
        }
    }
}

void VpsRend::drawPolygon2d(int n, const float* xy, const float* vcolours, const float* ccolours) {
    routine_ = "VpsRend::drawPolygon2d";
    // The count becomes a vector size below, where a negative value would turn huge, and
    // outsideClip2d needs at least one point.
    if (n < 1) return;
    std::vector<VpsVec2> v(static_cast<size_t>(n));
    // One vertex that cannot be placed drops the whole polygon, because leaving it out would
    // change the shape.
    for (int i = 0; i < n; ++i)
        if (!toPage2d(xy + stride_ * i, &v[size_t(i)])) return;
    if (outsideClip2d(n, v.data())) return;
    // A polygon has one colour, so only the first entry of either array is read, with vertex
    // colours taking precedence.
    if (vcolours)
        ps_.polygonColor(n, v.data(), colour_at(vcolours, 0));
    else if (ccolours)
        ps_.polygonColor(n, v.data(), colour_at(ccolours, 0));
    else
        ps_.polygon(n, v.data());
}

void VpsRend::drawText2d(const float* pos, const UtString& text, int align, int family,
                         const UtString& familyName, int style, int size) {
    routine_ = "VpsRend::drawText2d";
    VpsVec2 p;
    if (!toPage2d(pos, &p)) return;
    // Only the anchor point is tested: a text anchored outside the viewport is dropped even if
    // part of it would reach inside.
    if (p[0] < clip_[0] || p[0] > clip_[1] || p[1] < clip_[2] || p[1] > clip_[3]) return;
    const int a = align == 1 || align == 2 ? align : 0;
    ps_.text(p, text, VpsFontName(family, familyName, style), size, a);
}
