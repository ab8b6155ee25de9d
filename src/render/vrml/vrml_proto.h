// The VRML world writers: VrmlProto owns the file, the settings and every value and list format;
// VrmlProto1 writes VRML 1.0 and VrmlProto2 VRML 2.0 from the same calls of the back end
// (vrml_backend.h), which describes a view as lights, a viewpoint and one transform node per
// primitive set.
//
// Numbers are written in %g notation with a chosen number of significant digits per kind of
// value (coordinates, transforms, colours). Lines are indented one blank per nesting level in
// the indented form; the compact form leaves the blanks out. The file is written through the
// program's output path: a world that cannot be written whole leaves the file that was there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/io/output_file.h"
#include "src/util/ut_string.h"

// Error reporting of the writers: the routine at work and numbered errors turned into one
// readable line through the platform's error channel under "Output VRML".
class VrmlCore {
  public:
    VrmlCore();
    virtual ~VrmlCore();
    // The text of a numbered error ("Unknown error: 42" for a code without one), reported.
    virtual void errorText(const char* className, const char* routine, int code,
                           const std::string& detail);
    virtual void report(const char* className, const char* routine, const char* text,
                        const std::string& detail);
    static std::string codeText(int code);

    const UtString& routine() const { return routine_; }

  protected:
    UtString routine_;
};

// The records the back end hands to the writers.
struct VrmlMaterial {
    float color[3];
    float ambient;
    float diffuse;
    float specular;
    float shininess;  // 0 to 1
    float specularColor[3];
    float opacity;  // 1 = opaque
};

struct VrmlTransform {
    float matrix[16];  // row after row, the translation in the fourth row
    float translation[3];
    float scale[3];
    float axis[3];
    float angle;  // radians
};

// Binding codes of colours and normals of a face set.
enum : int { VRML_BIND_NONE = 0, VRML_BIND_FACE = 1, VRML_BIND_VERTEX = 2 };

class VrmlProto : public VrmlCore {
  public:
    VrmlProto();
    ~VrmlProto() override;

    void setFloatPrec(int digits);
    void setXformPrec(int digits);
    void setColorPrec(int digits);
    void setIndent(bool on) { indent_ = on; }
    void setSuppressNormals(bool on) { suppressNormals_ = on; }
    void setCompress(bool on) { compress_ = on; }
    void setWidth(int w);
    void setHeight(int h);
    void setBindings(int colour, int normal) {
        colourBinding_ = colour;
        normalBinding_ = normal;
    }

    int floatPrec() const { return floatPrec_; }
    int height() const { return height_; }
    bool isOpen() const { return open_; }
    int depth() const { return depth_; }

    // Opens the file (empty name: $XP_VRML_FILE, else "re.rov") and writes its beginning → 0,
    // or 1 after reporting that it cannot be opened. A writer already open stays as it is.
    int vrmlOpen(const UtString& name, const float background[3]);
    // Writes the end of the file and puts it in place → 0, or 1 after reporting that it could not
    // be written whole (the file that was there is then left as it was).
    int vrmlClose();
    // What the writer has produced so far but not yet handed to the file (tests of the field
    // writers, which need no file).
    std::string& pending() { return buf_; }

    // ---- scene operations ----
    virtual void drawPoints3d(const char* name, int64_t count, const float* coords,
                              const float* colours, const float colour[3], float offset,
                              const float* normals) = 0;
    virtual void drawLines3d(const char* name, int kind, int64_t count, const float* coords,
                             const float* colours, const float colour[3], float offset,
                             const float* normals) = 0;
    virtual void drawNormals3d(const char* name, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float colour[3],
                               float length) = 0;
    virtual void drawSpheres3d(const char* name, int64_t count, const float* centres,
                               const float* colours, const float* radii, const VrmlMaterial& m,
                               float radius) = 0;
    virtual void drawPolytri3d(const char* name, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float* uvs,
                               const VrmlMaterial& m, int cull, float offset) = 0;
    virtual void drawTrisAndQuads3d(const char* name, int64_t nverts, int64_t nfaces,
                                    const float* coords, const int64_t* conn,
                                    const float* normals, const float* colours, const float* uvs,
                                    const VrmlMaterial& m, int cull, float offset,
                                    int perFace) = 0;
    virtual void drawText3d(const char* name, const char* text, int halign, int valign,
                            const float offset[3], int flags, const VrmlMaterial& m,
                            const UtString& family, const UtString& style, int size,
                            float refSize) = 0;
    virtual void textureBegin(bool repeat, int width, int height, int components,
                              const uint8_t* pixels) = 0;
    virtual void textureEnd() = 0;
    virtual void fog(const float colour[3], float range) = 0;
    virtual void camera(const UtString& description, int perspective, float fov,
                        const float from[3], const float at[3], const float up[3]) = 0;
    virtual void ambientLight(const float colour[3]) = 0;
    virtual void directionalLight(const float colour[3], const float direction[3]) = 0;
    virtual void pointLight(const float colour[3], const float location[3],
                            const float attenuation[3]) = 0;
    virtual void spotLight(const float colour[3], const float location[3],
                           const float direction[3], const float attenuation[3], float cutOff,
                           float exponent) = 0;
    virtual void bidirectionalLight(const float colour[3], const float direction[3]);
    virtual void transformBegin(const UtString& name, const VrmlTransform& t) = 0;
    virtual void transformEnd() = 0;
    virtual void anchorBegin(const UtString& url, const UtString& description) = 0;
    virtual void anchorEnd() = 0;
    virtual void info(const UtString& title) = 0;

    // ---- field writers (public for the tests of their formats) ----
    void _indent();
    void _sfFloat(const char* name, float v);
    void _sfVec3f(const char* name, const float v[3]);
    void _sfColor(const char* name, const float c[3]);
    void _sfColorScaled(const char* name, const float c[3], float factor);
    void _sfRotation(const char* name, const float axis[3], float angle);
    void _sfVec4f(const char* name, const float v[4]);
    void _sfZeroColor(const char* name);
    void _sfBool(const char* name, bool v);
    // The text in double quotes, with '"' and '\' escaped as the VRML grammar asks; nothing for
    // an empty text.
    void _sfString(const char* name, const UtString& text);
    void _use(const char* name, const UtString& node);
    void _sfImage(const char* name, int w, int h, int components, const uint8_t* pixels);
    void _mfVec3f(const char* name, int64_t count, const float* p, const int64_t* map = nullptr);
    void _mfVec3fNeg(const char* name, int64_t count, const float* p,
                     const int64_t* map = nullptr);
    void _mfVec3fJ(const char* name, int64_t count, const float* p, const float* n, float offset,
                   const int64_t* map = nullptr);
    void _mfVec3fPairs(const char* name, int64_t count, const float* p, const float* v,
                       float length);
    void _mfVec2f(const char* name, int64_t count, const float* p, const int64_t* map = nullptr);
    void _mfColor(const char* name, int64_t count, const float* c, const int64_t* map = nullptr);
    void _mfColorScaled(const char* name, int64_t count, const float* c, float factor,
                        const int64_t* map = nullptr);
    void _mfString(const char* name, const UtString& a, const UtString& b);
    void _coordIndex(const char* name, int64_t count, int kind);
    void _faceIndex(const char* name, int64_t nfaces, const int64_t* conn, int perFace,
                    const int64_t* map);
    void _runIndex(const char* name, int64_t count, int kind);
    // Every vertex some face uses numbered from 0 in ascending order, the others -1; empty for a
    // face size other than 3 or 4, or when a face names a vertex outside 0..nverts-1.
    static std::vector<int64_t> _buildVertexMap(int64_t nverts, int64_t nfaces,
                                                const int64_t* conn, int perFace);
    void _metaComment();
    void _beginNode(const std::string& header);
    void _endNode();
    void _sfMatrix(const char* name, const float m[16]);

  protected:
    virtual void _fileBegin(const float background[3]) = 0;
    virtual void _fileEnd() = 0;

    // The pieces of a line.
    void put(const char* text) { buf_ += text; }
    void put(const std::string& text) { buf_ += text; }
    void put(char c) { buf_ += c; }
    void num(double v, int prec);
    void fnum(float v) { num(v, floatPrec_); }
    void xnum(float v) { num(v, xformPrec_); }
    void cnum(float v) { num(v, colorPrec_); }
    void inum(int64_t v);
    void endLine();
    void listOpen(const char* name);
    void listClose();
    const char* sep() const { return indent_ ? ", " : ","; }
    // "<name> {" or "<name>{", without the line end.
    void braceOpen(const std::string& header);
    void setTextureActive(bool on) { textureActive_ = on; }
    bool textureActive() const { return textureActive_; }
    bool suppressNormals() const { return suppressNormals_; }
    bool indented() const { return indent_; }
    int colourBinding() const { return colourBinding_; }
    int normalBinding() const { return normalBinding_; }
    void setDepth(int d) { depth_ = d; }
    void deeper() { ++depth_; }
    void shallower() { --depth_; }

  private:
    void flushSome();
    void point3(const float* p, int prec);

    kt_io::OutputFile out_;
    bool open_ = false;
    std::string buf_;
    std::string fileName_;
    int depth_ = 0;
    bool textureActive_ = false;
    int floatPrec_ = 0;
    int xformPrec_ = 0;
    int colorPrec_ = 0;
    bool indent_ = true;
    bool suppressNormals_ = false;
    bool compress_ = false;
    int width_ = 1;
    int height_ = 1;
    int colourBinding_ = 0;
    int normalBinding_ = 0;
};

// The program's text of a key of the world files: "VRML_TITLE" (the world's title) and
// "VRML_VIEWPOINT" (the viewpoint's description); the key itself for any other.
UtString VrmlText(const char* key);

// The orientation of a viewpoint looking from `from` to `at`, as an axis and an angle (radians)
// taking the default view (down -z, +y up) to it: with `up` where it is not along the view,
// else the shortest turn. False when from and at coincide (no orientation).
bool VrmlViewOrientation(const float from[3], const float at[3], const float up[3],
                         float out[4]);

class VrmlProto1 final : public VrmlProto {
  public:
    void drawPoints3d(const char* name, int64_t count, const float* coords, const float* colours,
                      const float colour[3], float offset, const float* normals) override;
    void drawLines3d(const char* name, int kind, int64_t count, const float* coords,
                     const float* colours, const float colour[3], float offset,
                     const float* normals) override;
    void drawNormals3d(const char* name, int64_t count, const float* coords, const float* normals,
                       const float* colours, const float colour[3], float length) override;
    void drawSpheres3d(const char* name, int64_t count, const float* centres,
                       const float* colours, const float* radii, const VrmlMaterial& m,
                       float radius) override;
    void drawPolytri3d(const char* name, int64_t count, const float* coords, const float* normals,
                       const float* colours, const float* uvs, const VrmlMaterial& m, int cull,
                       float offset) override;
    void drawTrisAndQuads3d(const char* name, int64_t nverts, int64_t nfaces, const float* coords,
                            const int64_t* conn, const float* normals, const float* colours,
                            const float* uvs, const VrmlMaterial& m, int cull, float offset,
                            int perFace) override;
    void drawText3d(const char*, const char*, int, int, const float*, int, const VrmlMaterial&,
                    const UtString&, const UtString&, int, float) override {}
    void textureBegin(bool repeat, int width, int height, int components,
                      const uint8_t* pixels) override;
    void textureEnd() override;
    void fog(const float*, float) override {}
    void camera(const UtString& description, int perspective, float fov, const float from[3],
                const float at[3], const float up[3]) override;
    void ambientLight(const float*) override {}
    void directionalLight(const float colour[3], const float direction[3]) override;
    void pointLight(const float colour[3], const float location[3],
                    const float attenuation[3]) override;
    void spotLight(const float colour[3], const float location[3], const float direction[3],
                   const float attenuation[3], float cutOff, float exponent) override;
    void transformBegin(const UtString& name, const VrmlTransform& t) override;
    void transformEnd() override;
    void anchorBegin(const UtString& url, const UtString& description) override;
    void anchorEnd() override;
    void info(const UtString& title) override;

  protected:
    void _fileBegin(const float background[3]) override;
    void _fileEnd() override;

  private:
    void _binding(const char* prefix, int kind);
    void _material(const VrmlMaterial& m, int64_t count, const float* colours,
                   const int64_t* map = nullptr);
    void _translation(const float p[3]);
    void shapeHints(int cull);
    void lightColour(const float colour[3]);
    void coordinates(const char* node, int64_t count, const float* coords, const float* normals,
                     float offset, const int64_t* map = nullptr);
};

class VrmlProto2 final : public VrmlProto {
  public:
    void drawPoints3d(const char* name, int64_t count, const float* coords, const float* colours,
                      const float colour[3], float offset, const float* normals) override;
    void drawLines3d(const char* name, int kind, int64_t count, const float* coords,
                     const float* colours, const float colour[3], float offset,
                     const float* normals) override;
    void drawNormals3d(const char* name, int64_t count, const float* coords, const float* normals,
                       const float* colours, const float colour[3], float length) override;
    void drawSpheres3d(const char* name, int64_t count, const float* centres,
                       const float* colours, const float* radii, const VrmlMaterial& m,
                       float radius) override;
    void drawPolytri3d(const char* name, int64_t count, const float* coords, const float* normals,
                       const float* colours, const float* uvs, const VrmlMaterial& m, int cull,
                       float offset) override;
    void drawTrisAndQuads3d(const char* name, int64_t nverts, int64_t nfaces, const float* coords,
                            const int64_t* conn, const float* normals, const float* colours,
                            const float* uvs, const VrmlMaterial& m, int cull, float offset,
                            int perFace) override;
    void drawText3d(const char* name, const char* text, int halign, int valign,
                    const float offset[3], int flags, const VrmlMaterial& m,
                    const UtString& family, const UtString& style, int size,
                    float refSize) override;
    void textureBegin(bool repeat, int width, int height, int components,
                      const uint8_t* pixels) override;
    void textureEnd() override;
    void fog(const float colour[3], float range) override;
    void camera(const UtString& description, int perspective, float fov, const float from[3],
                const float at[3], const float up[3]) override;
    void ambientLight(const float colour[3]) override;
    void directionalLight(const float colour[3], const float direction[3]) override;
    void pointLight(const float colour[3], const float location[3],
                    const float attenuation[3]) override;
    void spotLight(const float colour[3], const float location[3], const float direction[3],
                   const float attenuation[3], float cutOff, float exponent) override;
    void transformBegin(const UtString& name, const VrmlTransform& t) override;
    void transformEnd() override;
    void anchorBegin(const UtString& url, const UtString& description) override;
    void anchorEnd() override;
    void info(const UtString& title) override;

  protected:
    void _fileBegin(const float background[3]) override;
    void _fileEnd() override;

  private:
    struct Faces;
    void _material(const VrmlMaterial& m);
    void _justify(int halign, int valign);
    void appearanceHeader(const char* name);
    void emissiveAppearance(const char* name, const float colour[3]);
    void groupOpen(const std::string& header);
    void groupClose();
    void lightColour(const float colour[3]);
    void texturedAppearance(const char* name, const VrmlMaterial& m, bool texturing);
    void faceSet(const char* routine, const char* name, const Faces& f);

    // The texture of the face sets that follow, written with the first of them (a texture
    // node belongs in an appearance) and used by name after it.
    int64_t textureCount_ = 0;
    bool textureWritten_ = false;
    bool textureRepeat_ = true;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    int textureComponents_ = 0;
    std::vector<uint8_t> texturePixels_;
};
