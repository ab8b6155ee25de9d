// The PostScript text writer: values, the error base of the writer classes, the output stream
// (nesting depth, indentation, number precision) and the writer itself (header, prolog, page
// operators, trailer). One writer writes one file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/io/output_file.h"
#include "src/util/ut_string.h"

// Two floats: a point or an offset on the page.
struct VpsVec2 {
    float v[2];
    VpsVec2() = default;
    VpsVec2(float x, float y) : v{x, y} {}
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
    VpsVec2 operator+(const VpsVec2& o) const { return {v[0] + o.v[0], v[1] + o.v[1]}; }
    VpsVec2 operator-(const VpsVec2& o) const { return {v[0] - o.v[0], v[1] - o.v[1]}; }
    VpsVec2 operator*(int k) const { return {v[0] * float(k), v[1] * float(k)}; }
    VpsVec2 operator/(float d) const {
        const float r = 1.0f / d;
        return {v[0] * r, v[1] * r};
    }
};

// Three floats: a colour r, g, b in 0 to 1, or a position.
struct VpsVec3 {
    float v[3];
    VpsVec3() = default;
    VpsVec3(float a, float b, float c) : v{a, b, c} {}
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
    VpsVec3 operator+(const VpsVec3& o) const {
        return {v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2]};
    }
    VpsVec3& operator+=(const VpsVec3& o) {
        v[0] += o.v[0], v[1] += o.v[1], v[2] += o.v[2];
        return *this;
    }
    VpsVec3 operator-(const VpsVec3& o) const {
        return {v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2]};
    }
    VpsVec3 operator*(int k) const { return {v[0] * float(k), v[1] * float(k), v[2] * float(k)}; }
    VpsVec3 operator*(float k) const { return {v[0] * k, v[1] * k, v[2] * k}; }
    VpsVec3 operator/(float d) const {
        const float r = 1.0f / d;
        return {v[0] * r, v[1] * r, v[2] * r};
    }
    VpsVec2 xy() const { return {v[0], v[1]}; }
    static VpsVec3 centroid(const VpsVec3& a, const VpsVec3& b, const VpsVec3& c) {
        return (a + b + c) * 0.33333334f;
    }
    static VpsVec3 midpoint(const VpsVec3& a, const VpsVec3& b) { return (a + b) * 0.5f; }
};

// The routine at work and the numbered errors of the writer classes, reported through the
// platform's error path under "Output VPS".
class VpsCore {
  public:
    VpsCore() = default;
    virtual ~VpsCore() = default;
    virtual void errorText(const UtString& className, const UtString& routine, int code,
                           const UtString& extra) const;
    virtual void report(const UtString& className, const UtString& routine,
                        const UtString& message, const UtString& extra) const;
    // The text of an error code.
    static UtString codeText(int code);
    const UtString& routine() const { return routine_; }

  protected:
    UtString routine_;
};

// The file of a writer: nesting depth, indentation and the precision last applied to numbers.
class VpsStream : public VpsCore {
  public:
    struct EndLine {};
    static constexpr EndLine endl{};

    // Opens the named file (written whole at close, or not at all) → true when open.
    bool open(const UtString& name);
    bool isOpen() const { return static_cast<bool>(file_); }
    // Puts the file in place → true when every byte reached it.
    bool close();
    const std::string& why() const { return why_; }
    const UtString& name() const { return name_; }
    void setIndent(bool on) { indent_ = on; }
    bool indentOn() const { return indent_; }
    void setPrecision(int n) {
        if (n != precision_) {
            precision_ = n;
            applied_ = n <= 0 ? 6 : n;
        }
    }
    int depth() const { return depth_; }
    void indent();
    void push(const char* text = nullptr);
    void pop(const char* text = nullptr);

    VpsStream& operator<<(int n);
    VpsStream& operator<<(float f);
    VpsStream& operator<<(const UtString& s);
    VpsStream& operator<<(const char* s);
    VpsStream& operator<<(EndLine);

  private:
    kt_io::OutputFile file_;
    UtString name_;
    std::string why_;
    int depth_ = 0;
    int precision_ = 0;
    int applied_ = 6;
    bool indent_ = false;
};

class VpsPS : public VpsCore {
  public:
    VpsPS();
    ~VpsPS() override = default;

    void setFloatPrec(int n) { if (n >= 1 && n <= 8) floatPrec_ = n; }
    void setXformPrec(int n) { if (n >= 1 && n <= 8) xformPrec_ = n; }
    void setColorPrec(int n) { if (n >= 1 && n <= 8) colorPrec_ = n; }
    void setColorFormat(int f) { colorFormat_ = f; }
    void setColorSub(int s) { colorSub_ = s; }
    void setColorTol(float t);
    void setGammaMode(int m) { gammaMode_ = m; }
    void setGamma(float g);
    void setIndent(int on) { stream_.setIndent(on != 0); }
    void setScale(float unitsPerPoint, float fontScale) {
        unitsPerPoint_ = unitsPerPoint;
        fontScale_ = fontScale;
    }
    int colorFormat() const { return colorFormat_; }
    int colorSub() const { return colorSub_; }
    float colorTol() const { return colorTol_; }
    float gamma() const { return gamma_; }
    float gammaEntry(int i) const { return gammaTable_[i]; }

    // 0 when the header and prolog were written or the writer was already open, 1 when the
    // file could not be opened (reported).
    int open(UtString fileName, const UtString& date, const UtString& creator,
             const UtString& title, const UtString& orientation, int fullPage, float bx1,
             float by1, float bx2, float by2);
    // 0 when the trailer was written and the file put in place, or when no file was open; 1
    // when the file could not be written whole (reported; the old file is kept).
    int close();
    bool isOpen() const { return stream_.isOpen(); }
    VpsStream& stream() { return stream_; }

    // Procedure building (the prolog) and plain lines.
    void beginProc(const char* name, const char* stack);
    void endProc();
    void comment(const char* text);
    void command(const char* text);
    void gsave();
    void grestore();

    // Graphics state.
    void scale(float sx, float sy);
    void translate(float tx, float ty);
    void rotate(float angle);
    void moveto(float x, float y);
    void lineto(float x, float y);
    void setLineCap(int n);
    void setLineJoin(int n);
    void setLineWidth(int w);
    float getLineWidth(int w) const;
    void setLineStyle(int s);
    void setColor(const VpsVec3& c);
    // The caches that "grestore" brings back to the page's start values.
    void resetLineCaches() {
        lineWidth_ = 1.0f;
        lineStyle_ = 1;
    }

    // Procedure calls.
    void point(const VpsVec2& p);
    void line(const VpsVec2& p1, const VpsVec2& p2);
    void triangle(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3);
    void pointColor(const VpsVec2& p, const VpsVec3& c);
    void lineColor(const VpsVec2& p1, const VpsVec2& p2, const VpsVec3& c);
    void triangleColor(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3, const VpsVec3& c);
    void lineColors(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2, const VpsVec3& c2);
    void triangleColors(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                        const VpsVec3& c2, const VpsVec2& p3, const VpsVec3& c3);
    void lineSubdivide(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2, const VpsVec3& c2);
    void triangleSubdivide(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                           const VpsVec3& c2, const VpsVec2& p3, const VpsVec3& c3);
    void text(const VpsVec2& p, const UtString& text, const UtString& font, int size, int align);
    void textColor(const VpsVec2& p, const VpsVec3& c, const UtString& text, const UtString& font,
                   int size, int align);
    void polygon(int n, const VpsVec2* points);
    void polygonColor(int n, const VpsVec2* points, const VpsVec3& c);
    void clipRect(const char* name, float x1, float y1, float x2, float y2, bool fill,
                  const VpsVec3& colour, bool frame);

    // A text with a backslash before every "(", ")" and "\".
    static UtString escape(const UtString& text);
    float grey(const VpsVec3& c) const { return corrected((c[0] + c[1] + c[2]) * 0.33333334f); }
    float corrected(float v) const;

  private:
    void writeProlog();
    void xy(const VpsVec2& p);  // "x y " at the stream's current precision
    void greyValue(float g);    // a corrected grey (already corrected) and a blank
    void rgbValue(const VpsVec3& c);
    void lineIn(const VpsVec2& p1, const VpsVec2& p2, const VpsVec3& c);
    void triangleIn(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3, const VpsVec3& c);
    float textHeight(int size) const {
        return fontScale_ * unitsPerPoint_ * static_cast<float>(size);
    }

    VpsStream stream_;
    int floatPrec_ = 0;
    int xformPrec_ = 0;
    int colorPrec_ = 0;
    int colorFormat_ = 0;
    int colorSub_ = 0;
    float colorTol_ = 0.1f;
    int gammaMode_ = 1;
    float gamma_ = 1.8f;
    float gammaTable_[256];
    float lineWidth_ = -1.0f;
    int lineStyle_ = 0;
    float unitsPerPoint_ = 1.0f;
    float fontScale_ = 1.0f;
};
