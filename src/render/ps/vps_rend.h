// The lights of a PostScript page and the scene renderer that turns one redraw of a view into
// one page: page set-up, camera blocks, object matrices, the drawing of points, lines,
// triangles and texts (collected for the depth sort in 3D, written at once in 2D).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "src/render/ps/vps_prim.h"
#include "src/render/ps/vps_ps.h"

// Colour, ambient, diffuse, specular, shininess, specular colour, opacity.
struct VpsMaterial {
    // The members have no defaults, so a local VpsMaterial holds indeterminate values until each
    // one is set. Among the drawing calls only drawPolytri3d takes a material; points, lines and
    // texts get a bare colour.
    float r, g, b;
    float ambient, diffuse, specular, shininess;
    float sr, sg, sb;
    float opacity;
};

// Base of the lights: a derived light works out its contribution in shade() and can pass it
// through tinted() to apply its own colour. The bool result lets a light decline, in which case
// the caller has nothing to add from `out`.
class VpsLite {
  public:
    // Has to stay virtual, because VpsLiteArray deletes the lights through VpsLite pointers.
    virtual ~VpsLite() = default;
    // → true when the light adds to the colour at the point (written to `out`).
    virtual bool shade(const VpsVec3& p, const VpsVec3& n, const VpsVec3& base,
                       const VpsMaterial& m, VpsVec3* out) const = 0;
    // Change the colour through here rather than by writing `colour`: while `white` is true,
    // tinted() ignores `colour` altogether.
    void setColor(const VpsVec3& c);
    VpsVec3 colour{1, 1, 1};
    bool white = true;

  protected:
    // Multiplies channel by channel, skipping the work for a white light. With `white` false and
    // colour (1, 0.5, 0), an input of (0.4, 0.4, 0.4) becomes (0.4, 0.2, 0).
    VpsVec3 tinted(const VpsVec3& v) const {
        return white ? v : VpsVec3(v[0] * colour[0], v[1] * colour[1], v[2] * colour[2]);
    }
};

// Inherits VpsLite virtually like its siblings; for the directional and positional lights this is
// what lets VpsLiteSpt combine them around one shared colour and `white` flag.
class VpsLiteAmb : public virtual VpsLite {
  public:
    explicit VpsLiteAmb(const VpsVec3& c) { setColor(c); }
    bool shade(const VpsVec3& p, const VpsVec3& n, const VpsVec3& base, const VpsMaterial& m,
               VpsVec3* out) const override;
};

class VpsLiteDir : public virtual VpsLite {
  public:
    VpsLiteDir(const VpsVec3& c, const VpsVec3& d) {
        setColor(c);
        setDirection(d);
    }
    void setDirection(const VpsVec3& d);
    bool shade(const VpsVec3& p, const VpsVec3& n, const VpsVec3& base, const VpsMaterial& m,
               VpsVec3* out) const override;
    VpsVec3 direction{0, 0, 1};

  protected:
    // Lets VpsLiteSpt build this base without arguments; outside code must give a colour and a
    // direction.
    VpsLiteDir() = default;
};

class VpsLitePos : public virtual VpsLite {
  public:
    VpsLitePos(const VpsVec3& c, const VpsVec3& pos, const VpsVec3& att) {
        setColor(c);
        setPosition(pos);
        setAttenuation(att);
    }
    void setPosition(const VpsVec3& p) { position = p; }
    void setAttenuation(const VpsVec3& a);
    bool shade(const VpsVec3& p, const VpsVec3& n, const VpsVec3& base, const VpsMaterial& m,
               VpsVec3* out) const override;
    VpsVec3 position{0, 0, 0};
    float att[3] = {1, 0, 0};

  protected:
    VpsLitePos() = default;
};

// Joins position and direction in one object. Both bases override shade() from the same virtual
// base, so this class must supply its own override: without it there is no single final version
// and the class does not compile.
class VpsLiteSpt : public VpsLitePos, public VpsLiteDir {
  public:
    VpsLiteSpt(const VpsVec3& c, const VpsVec3& d, const VpsVec3& pos, const VpsVec3& a,
               float angle, float concentration);
    void setAngle(float a);
    void setConcentration(float c);
    // A spot light lights nothing on the page.
    bool shade(const VpsVec3&, const VpsVec3&, const VpsVec3&, const VpsMaterial&,
               VpsVec3*) const override {
        return false;
    }
    float angle = 0;
    float concentration = 0;
};

class VpsLiteArray {
  public:
    // Takes ownership, so the light must come from `new`, must not be deleted by the caller and
    // must not be appended twice, which would delete it twice. A null pointer is ignored and
    // leaves count() unchanged.
    void append(VpsLite* l) {
        if (l) items_.emplace_back(l);
    }
    // Destroys the lights as well as emptying the list, so raw pointers kept from append() dangle
    // afterwards.
    void clear() { items_.clear(); }
    uint64_t count() const { return items_.size(); }
    // Replaces the colour (every light's base colour) by the sum of the lights' contributions.
    void shade(const VpsVec3& p, const VpsVec3& n, const VpsMaterial& m, VpsVec3* colour) const;

  private:
    // The unique_ptr elements make this array, and with it VpsRend, impossible to copy.
    std::vector<std::unique_ptr<VpsLite>> items_;
};

class VpsRend : public VpsCore {
  public:
    VpsRend();
    ~VpsRend() override = default;

    void setStandardFonts(int v) { standardFonts_ = v; }
    void setOrientation(int v) { orientation_ = v; }
    void setBackMode(int v) { backMode_ = v; }
    void setSize(int v) { size_ = v; }
    // A refused value leaves the previous width in place. The test is strict, so 1.0 itself is
    // refused, and so is NaN, since it fails the comparison.
    void setWidthMM(float v) { if (v > 1.0f) widthMM_ = v; }
    void setHeightMM(float v) { if (v > 1.0f) heightMM_ = v; }
    // Unlike the width and height, the margin accepts exactly 1.0.
    void setMarginMM(float v) { if (v >= 1.0f) marginMM_ = v; }
    void setWidth(int v) { width_ = v; }
    void setHeight(int v) { height_ = v; }
    // Clamps to 0..1: -0.2 gives 0 and 1.5 gives 1. The first test is written as !(v >= 0) so that
    // NaN, which fails every comparison, also ends up as 0 instead of being stored.
    void setAlphaThreshold(float v) { alphaThreshold_ = !(v >= 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }
    // Only the value 1 turns sorting on; other non-zero values such as 2 turn it off.
    void setDepthSort(int v) { depthSort_ = v == 1; }
    void setLineWidth(int v) { lineWidth_ = v; }
    void setLineStyle(int v) { lineStyle_ = v; }
    int getStandardFonts() const { return standardFonts_; }
    float getAlphaThreshold() const { return alphaThreshold_; }
    const VpsVec3& getBackground() const { return background_; }
    // This and the setters down to setIndent store nothing here; they pass the value straight to
    // the page writer.
    void setFloatPrec(int n) { ps_.setFloatPrec(n); }
    void setXformPrec(int n) { ps_.setXformPrec(n); }
    void setColorPrec(int n) { ps_.setColorPrec(n); }
    void setFormat(int f) { ps_.setColorFormat(f); }
    void setColorSub(int s) { ps_.setColorSub(s); }
    void setColorTol(float t) { ps_.setColorTol(t); }
    void setGammaMode(int m) { ps_.setGammaMode(m); }
    void setGamma(float g) { ps_.setGamma(g); }
    void setIndent(int on) { ps_.setIndent(on); }
    // Hands out the renderer's own member, so changes made through the reference affect the page,
    // and it must not outlive the renderer.
    VpsPS& writer() { return ps_; }
    VpsPrimArray& prims() { return prims_; }

    int fileBegin(const UtString& fileName, const float background[3], int aspect, int width,
                  int height);
    void setCamera(int number, const float matrix[4][4], const float dir[3], bool perspective,
                   const float window[4]);
    void clearLights();
    void ambient(const VpsVec3& c);
    void directionalLight(const VpsVec3& c, const VpsVec3& dir);
    void pointLight(const VpsVec3& c, const VpsVec3& pos, const VpsVec3& att);
    void spotLight(const VpsVec3& c, const VpsVec3& dir, const VpsVec3& pos, const VpsVec3& att,
                   float angle, float concentration);
    void objBegin3d(int stride, int xformMode, const float matrix[4][4], float depthOffset);
    // Takes no depth offset, unlike objBegin3d, but adds the object's colour and the choice of
    // using z.
    void objBegin2d(int stride, int xformMode, const float matrix[4][4], const VpsVec3& colour,
                    bool useZ);
    // Records the routine name and nothing else: the stride, matrices and depth offset of the last
    // object remain until something replaces them.
    void objEnd() { routine_ = "VpsRend::objEnd"; }
    void render();
    int fileEnd();

    // Drawing (coordinates of `stride` floats per vertex; colours 3 floats per element).
    void drawPoints3d(int n, const float* xyz, const float* colours, const VpsVec3& colour);
    void drawLines3d(int mode, int n, const float* xyz, const float* vcolours,
                     const float* ccolours, bool perSegment, const VpsVec3& colour);
    void drawPolytri3d(int n, const float* xyz, const float* vnormals, const float* cnormals,
                       const float* vcolours, const float* ccolours, const VpsMaterial& m,
                       int cull, int kind);
    void drawText3d(const float* pos, const VpsVec3& colour, const UtString& text, int align,
                    int family, const UtString& familyName, int style, int size);
    void drawPoints2d(int n, const float* xy, const float* colours);
    void drawLines2d(int mode, int n, const float* xy, const float* vcolours,
                     const float* ccolours, bool perSegment);
    void drawPolytri2d(int n, const float* xy, const float* vcolours, const float* ccolours,
                       int kind);
    void drawPolygon2d(int n, const float* xy, const float* vcolours, const float* ccolours);
    void drawText2d(const float* pos, const UtString& text, int align, int family,
                    const UtString& familyName, int style, int size);

    // Page coordinates of a vertex → false when it has no place on the page (behind the eye,
    // or not a number).
    bool toPage(const float* v, VpsVec3* out) const;
    bool toPage2d(const float* v, VpsVec2* out) const;
    bool outsideClip(int n, const VpsVec3* p) const;
    bool outsideClip2d(int n, const VpsVec2* p) const;
    float depthOffset() const { return depthOffset_; }
    bool localLights() const { return localLights_; }

  private:
    void setUpObject(int stride, int xformMode, const float matrix[4][4], bool useZ);
    bool facetNormal(const float* a, const float* b, const float* c, int parity,
                     VpsVec3* n) const;
    VpsVec3 toWorld(const float* v) const;
    VpsVec3 normalTimes(const VpsVec3& n) const;

    int standardFonts_ = 0;
    int orientation_ = 0;
    int size_ = 0;
    // Width and height start at 1.0, a value their setters refuse, so once changed they cannot be
    // set back to it through setWidthMM or setHeightMM.
    float widthMM_ = 1.0f, heightMM_ = 1.0f, marginMM_ = 10.0f;
    int width_ = 1, height_ = 1;
    float alphaThreshold_ = 0;
    bool depthSort_ = false;
    float depthOffset_ = 0;
    int backMode_ = 0;
    VpsVec3 background_{1, 1, 1};
    int lineWidth_ = 0;
    int lineStyle_ = 1;
    bool perspective_ = false;
    bool cameraOpen_ = false;
    VpsVec3 viewDir_{0, 0, 1};
    // Has no initialiser, like the other matrices below, so a new code path must fill it before
    // reading it.
    float cameraMatrix_[4][4];
    // The limits are paired by axis, not by corner: x runs from clip_[0] to clip_[1], y from
    // clip_[2] to clip_[3].
    float clip_[4] = {0, 1, 0, 1};  // xmin, xmax, ymin, ymax
    float objMatrix_[4][4];
    float normalMatrix_[4][4];
    // Floats from one vertex to the next in the coordinate arrays: with a stride of 4, vertex 2
    // starts at float 8.
    int stride_ = 3;
    float pageMatrix_[4][4];
    bool useZ_ = false;
    VpsLiteArray lights_;
    bool localLights_ = false;
    VpsPrimArray prims_;
    VpsPS ps_;
};

// The PostScript font name of a family and style.
UtString VpsFontName(int family, const UtString& familyName, int style);
// Splits a font description into family, family name, style and size → 0 when it had the seven
// fields, 1 when the defaults were kept.
int VpsMapFont(const char* fontName, int standardFonts, int* family, UtString* familyName,
               int* style, int* size);
