// The PostScript writer: error texts, the stream, the header, prolog and trailer, and the page
// operators.
#include "src/render/ps/vps_ps.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"

namespace {

const char* const kCodeTexts[] = {
    "Error returned from system function call",
    "Function is not implemented",
    "Empty string argument",
    "Bad pointer argument",
    "Cannot create a new object or allocate more memory",
    "Target object was not initialized correctly",
    "Cascading error caused this function to fail",
    "Cannot open PS output file",
    "Cannot close PS output file",
    "PS output file is not open",
    "Invalid nesting of output nodes",
};

// A procedure of the prolog: its comment and its lines, each at its depth.
struct ProcLine {
    int depth;
    const char* text;
};

}  // namespace

// ---- errors ----

UtString VpsCore::codeText(int code) {
    if (code >= 1 && code <= 11) return UtString(kCodeTexts[code - 1]);
    char b[48];
    std::snprintf(b, sizeof b, "Unknown error: %d", code);
    return UtString(b);
}

void VpsCore::errorText(const UtString& className, const UtString& routine, int code,
                        const UtString& extra) const {
    report(className, routine, codeText(code), extra);
}

// One line: the heading, the message and, when there is one, the file or object it is about.
void VpsCore::report(const UtString& className, const UtString& routine, const UtString& message,
                     const UtString& extra) const {
    const UtString heading = UtString("VPS error in ") + className + "::" + routine;
    if (!extra.isEmpty())
        ERRerror("Output VPS", 3, ERR_ERROR, "%s: %s: %s", heading.buffer(), message.buffer(),
                 extra.buffer());
    else
        ERRerror("Output VPS", 2, ERR_ERROR, "%s: %s", heading.buffer(), message.buffer());
}

// ---- stream ----

bool VpsStream::open(const UtString& name) {
    name_ = name;
    why_.clear();
    if (file_) file_ = kt_io::OutputFile();
    if (!name.isEmpty()) {
        file_ = kt_io::OutputFile::open(name.buffer(), "w");
        if (!file_) why_ = file_.why();
    } else {
        why_ = "no file name";
    }
    depth_ = 0;
    precision_ = 0;
    return isOpen();
}

bool VpsStream::close() {
    if (!file_) return true;
    const bool ok = file_.close();
    if (!ok) why_ = file_.why();
    file_ = kt_io::OutputFile();
    return ok;
}

void VpsStream::indent() {
    if (!indent_ || !file_) return;
    for (int i = 0; i < depth_; ++i) std::fputc(' ', file_.stream());
}

void VpsStream::push(const char* text) {
    routine_ = "VpsStream::push";
    if (text) {
        indent();
        *this << text << endl;
    }
    ++depth_;
}

void VpsStream::pop(const char* text) {
    routine_ = "VpsStream::pop";
    if (depth_ > 0)
        --depth_;
    else
        errorText("VpsStream", routine_, 11, name_);
    if (text) {
        indent();
        *this << text << endl;
    }
}

VpsStream& VpsStream::operator<<(int n) {
    if (file_) std::fprintf(file_.stream(), "%d", n);
    return *this;
}

VpsStream& VpsStream::operator<<(float f) {
    if (!file_) return *this;
    // A value that is no number would make the interpreter refuse the page: the renderer
    // never hands one on, and this keeps a stray one from spoiling the file.
    if (!std::isfinite(f)) f = 0.0f;
    // General notation at the precision, as "%.*g" writes it.
    char b[48];
    const auto r = std::to_chars(b, b + sizeof b, f, std::chars_format::general, applied_);
    std::fwrite(b, 1, static_cast<size_t>(r.ptr - b), file_.stream());
    return *this;
}

VpsStream& VpsStream::operator<<(const UtString& s) {
    if (file_ && !s.isEmpty()) std::fwrite(s.buffer(), 1, s.length(), file_.stream());
    return *this;
}

VpsStream& VpsStream::operator<<(const char* s) {
    if (file_ && s) std::fputs(s, file_.stream());
    return *this;
}

VpsStream& VpsStream::operator<<(EndLine) {
    if (file_) std::fputc('\n', file_.stream());
    return *this;
}

// ---- writer: settings, opening, closing ----

VpsPS::VpsPS() {
    setGamma(gamma_);
}

void VpsPS::setColorTol(float t) {
    if (!(t > 0.001f)) return;
    colorTol_ = t >= 1.0f ? 1.0f : t;
}

void VpsPS::setGamma(float g) {
    float exponent = 0.5555555555555556f;
    if (static_cast<double>(g) > 1e-6) {
        gamma_ = g;
        exponent = 1.0f / g;
    }
    for (int i = 0; i < 256; ++i)
        gammaTable_[i] = static_cast<float>(std::pow(i * 0.00392156862745098, double(exponent)));
}

float VpsPS::corrected(float v) const {
    if (gammaMode_ != 1) return v;
    // Colours outside 0 to 1 have no entry: they are held to the nearest one.
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return gammaTable_[static_cast<int>(v * 255.0f)];
}

int VpsPS::open(UtString fileName, const UtString& date, const UtString& creator,
                const UtString& title, const UtString& orientation, int fullPage, float bx1,
                float by1, float bx2, float by2) {
    routine_ = "VpsPS::open";
    if (stream_.isOpen()) return 0;
    if (fileName.isEmpty()) {
        const char* env = std::getenv("XP_VPS_FILE");
        fileName = env ? env : "va.da";
    }
    if (!stream_.open(fileName)) {
        errorText("VpsPS", routine_, 8, fileName + " (" + stream_.why().c_str() + ")");
        return 1;
    }
    VpsStream& s = stream_;
    if (!fullPage) {
        const bool landscape = orientation == "Landscape";
        const float b[4] = {landscape ? bx1 : by1, landscape ? by1 : bx1, landscape ? bx2 : by2,
                            landscape ? by2 : bx2};
        s << "%!PS-Adobe-3.0 EPSF-3.0" << VpsStream::endl;
        s.setPrecision(6);
        s << "%%HiResBoundingBox: " << b[0] << " " << b[1] << " " << b[2] << " " << b[3]
          << VpsStream::endl;
        s << "%%BoundingBox: " << static_cast<int>(b[0]) << " " << static_cast<int>(b[1]) << " "
          << static_cast<int>(b[2]) << " " << static_cast<int>(b[3]) << VpsStream::endl;
    } else {
        s << "%!PS-Adobe-3.0" << VpsStream::endl;
    }
    s << "%%CreationDate: " << date << VpsStream::endl;
    s << "%%Creator:      " << creator << VpsStream::endl;
    s << "%%Orientation:  " << orientation << VpsStream::endl;
    s << "%%Title:        " << title << VpsStream::endl;
    s << "%%EndComments" << VpsStream::endl;
    if (colorSub_ == 2) {
        comment("color tolerance");
        s.setPrecision(floatPrec_);
        s << "/colorTol " << colorTol_ << " def" << VpsStream::endl;
    }
    if (gammaMode_ == 2) {
        comment("gamma exponent");
        s.setPrecision(floatPrec_);
        s << "/gamma " << gamma_ << " def" << VpsStream::endl;
        comment("gamma correction");
        s << "{ 1.0 gamma div exp } settransfer" << VpsStream::endl;
    }
    writeProlog();
    return 0;
}

int VpsPS::close() {
    routine_ = "VpsPS::close";
    if (!stream_.isOpen()) return 0;
    stream_ << "" << VpsStream::endl << "showpage" << VpsStream::endl << VpsStream::endl
            << "%%EOF" << VpsStream::endl;
    if (!stream_.close()) {
        errorText("VpsPS", routine_, 9,
                  stream_.name() + " (" + stream_.why().c_str() + "; the file was not changed)");
        return 1;
    }
    return 0;
}

// ---- procedure building ----

void VpsPS::beginProc(const char* name, const char* stack) {
    stream_.indent();
    stream_ << "/" << name << " { %%stack: " << stack << VpsStream::endl;
    stream_.push();
}

void VpsPS::endProc() {
    stream_.pop("} def");
}

void VpsPS::comment(const char* text) {
    stream_ << VpsStream::endl;
    stream_.indent();
    stream_ << "%% " << text << VpsStream::endl;
}

void VpsPS::command(const char* text) {
    if (!text || !*text) {
        stream_ << VpsStream::endl;
        return;
    }
    stream_.indent();
    stream_ << text << VpsStream::endl;
}

void VpsPS::gsave() {
    stream_.push("gsave");
}

void VpsPS::grestore() {
    stream_.pop("grestore");
    resetLineCaches();
}

namespace {

// Writes one procedure: its comment, then each line at its depth from the depth in force.
void write_proc(VpsPS& ps, const char* comment, std::initializer_list<ProcLine> lines) {
    ps.comment(comment);
    VpsStream& s = ps.stream();
    const bool on = s.indentOn();
    for (const ProcLine& l : lines) {
        if (on)
            for (int i = 0; i < l.depth; ++i) s << " ";
        s << l.text << VpsStream::endl;
    }
}

void simple_proc(VpsPS& ps, const char* comment, const char* name, const char* stack,
                 const char* body) {
    ps.beginProc(name, stack);
    ps.command(body);
    ps.endProc();
    (void)comment;
}

}  // namespace

void VpsPS::writeProlog() {
    comment("macros");
    auto simple = [this](const char* c, const char* name, const char* stack, const char* body) {
        comment(c);
        simple_proc(*this, c, name, stack, body);
    };
    const bool rgb = colorFormat_ == 0, grey = colorFormat_ == 1;
    simple("point", "PNT", "xy", "newpath 2 copy moveto lineto stroke");
    if (rgb) simple("coloured point", "PNTRGB", "xy rgb", "setrgbcolor PNT");
    if (grey) simple("greyscale point", "PNTGRY", "xy g", "setgray PNT");
    simple("line", "LIN", "xy xy", "newpath moveto lineto stroke");
    if (rgb) simple("coloured line", "LINRGB", "xy xy rgb", "setrgbcolor LIN");
    if (grey) simple("greyscale line", "LINGRY", "xy xy g", "setgray LIN");
    simple("triangle", "TRI", "xy xy xy", "newpath moveto lineto lineto closepath fill");
    if (rgb) simple("coloured triangle", "TRIRGB", "xy xy xy rgb", "setrgbcolor TRI");
    if (grey) simple("greyscale triangle", "TRIGRY", "xy xy xy g", "setgray TRI");
    write_proc(*this, "text",
               {{0, "/TXT { %%stack: t a xy f h"},
                {1, "/height exch def"},
                {1, "findfont height scalefont setfont newpath moveto"},
                {1, "/align exch def"},
                {1, "align 1 eq {"},
                {2, "dup stringwidth pop -0.5 mul 0 rmoveto"},
                {1, "} if "},
                {1, "align 2 eq {"},
                {2, "dup stringwidth pop -1 mul 0 rmoveto"},
                {1, "} if "},
                {1, "show"},
                {0, "} def"}});
    if (rgb) simple("color text", "TXTRGB", "t a xy f h rgb", "setrgbcolor TXT");
    if (grey) simple("grey text", "TXTGRY", "t a xy f h g", "setgray TXT");
    if (colorSub_ != 2) return;
    write_proc(*this, "max 2",
               {{0, "/MAX2 { %%stack: a b"},
                {1, "2 copy gt {"},
                {2, "pop"},
                {1, "} {"},
                {2, "exch pop"},
                {1, "} ifelse "},
                {0, "} def"}});
    simple("max 3", "MAX3", "a b c", "MAX2 MAX2");
    simple("average 2", "AV2", "a b", "add 2 div");
    simple("average 3", "AV3", "a b c", "add add 3 div");
    if (grey) {
        write_proc(*this, "smooth grey line",
                   {{0, "/LINGRYSUB { %%stack: xy g xy g"},
                    {1, "/g2 exch def"},
                    {1, "/y2 exch def /x2 exch def"},
                    {1, "/g1 exch def"},
                    {1, "/y1 exch def /x1 exch def"},
                    {1, "/n g2 g1 sub abs colorTol div cvi 1 add def"},
                    {1, "n 1 eq {"},
                    {2, "x1 y1 x2 y2 g1 g2 AV2 LINGRY"},
                    {1, "} {"},
                    {2, "/dx x2 x1 sub n div def"},
                    {2, "/dy y2 y1 sub n div def"},
                    {2, "/dg g2 g1 sub n div def"},
                    {2, "/x x1 def"},
                    {2, "/y y1 def"},
                    {2, "/g g1 dg 0.5 mul add def"},
                    {2, "0 1 n 1 sub { /i exch def"},
                    {3, "x"},
                    {3, "y"},
                    {3, "x dx add /x exch def x"},
                    {3, "y dy add /y exch def y"},
                    {3, "g"},
                    {3, "g dg add /g exch def"},
                    {3, "LINGRY"},
                    {2, "} for "},
                    {1, "} ifelse "},
                    {0, "} def"}});
        write_proc(*this, "smooth grey triangle",
                   {{0, "/TRIGRYSUB { %%stack: xy g xy g xy g"},
                    {1, "/g3 exch def"},
                    {1, "/y3 exch def /x3 exch def"},
                    {1, "/g2 exch def"},
                    {1, "/y2 exch def /x2 exch def"},
                    {1, "/g1 exch def"},
                    {1, "/y1 exch def /x1 exch def"},
                    {1, "/n g1 g2 sub abs g1 g3 sub abs g2 g3 sub abs MAX3 colorTol div cvi 1 add def"},
                    {1, "n 1 eq {"},
                    {2, "x1 y1 x2 y2 x3 y3 g1 g2 g3 AV3 TRIGRY"},
                    {1, "} {"},
                    {2, "/pdx x2 x1 sub n div def"},
                    {2, "/pdy y2 y1 sub n div def"},
                    {2, "/pdg g2 g1 sub n div def"},
                    {2, "/qdx x3 x2 sub n div def"},
                    {2, "/qdy y3 y2 sub n div def"},
                    {2, "/qdg g3 g2 sub n div def"},
                    {2, "/rdg g3 g1 sub n div def"},
                    {2, "/edg pdg rdg add 3 div def"},
                    {2, "/odg qdg rdg add 3 div def"},
                    {2, "0 1 n 1 sub { /i exch def"},
                    {3, "/x x1 i pdx mul add def"},
                    {3, "/y y1 i pdy mul add def"},
                    {3, "/g g1 i pdg mul add edg add def"},
                    {3, "0 1 n i sub 2 mul 1 sub 1 sub { /k exch def"},
                    {4, "k 2 mod 0 eq {"},
                    {5, "x y"},
                    {5, "/x x pdx add def"},
                    {5, "/y y pdy add def"},
                    {5, "x y"},
                    {5, "x qdx add y qdy add"},
                    {5, "g"},
                    {5, "/g g edg add def"},
                    {5, "TRIGRY"},
                    {4, "} {"},
                    {5, "x y"},
                    {5, "/x x qdx add def"},
                    {5, "/y y qdy add def"},
                    {5, "x y"},
                    {5, "x pdx add y pdy add"},
                    {5, "g"},
                    {5, "/g g odg add def"},
                    {5, "TRIGRY"},
                    {4, "} ifelse "},
                    {3, "} for "},
                    {2, "} for "},
                    {1, "} ifelse "},
                    {0, "} def"}});
    } else if (rgb) {
        write_proc(*this, "smooth colour line",
                   {{0, "/LINRGBSUB { %%stack: xy rgb xy rgb"},
                    {1, "/b2 exch def /g2 exch def /r2 exch def"},
                    {1, "/y2 exch def /x2 exch def"},
                    {1, "/b1 exch def /g1 exch def /r1 exch def"},
                    {1, "/y1 exch def /x1 exch def"},
                    {1, "/n r2 r1 sub abs g2 g1 sub abs b2 b1 sub abs MAX3 colorTol div cvi 1 add def"},
                    {1, "n 1 eq {"},
                    {2, "x1 y1 x2 y2 r1 r2 AV2 g1 g2 AV2 b1 b2 AV2 LINRGB"},
                    {1, "} {"},
                    {2, "/dx x2 x1 sub n div def"},
                    {2, "/dy y2 y1 sub n div def"},
                    {2, "/dr r2 r1 sub n div def"},
                    {2, "/dg g2 g1 sub n div def"},
                    {2, "/db b2 b1 sub n div def"},
                    {2, "/x x1 def"},
                    {2, "/y y1 def"},
                    {2, "/r r1 dr 0.5 mul add def"},
                    {2, "/g g1 dg 0.5 mul add def"},
                    {2, "/b b1 db 0.5 mul add def"},
                    {2, "0 1 n 1 sub { /i exch def"},
                    {3, "x"},
                    {3, "y"},
                    {3, "x dx add /x exch def x"},
                    {3, "y dy add /y exch def y"},
                    {3, "r"},
                    {3, "r dr add /r exch def"},
                    {3, "g"},
                    {3, "g dg add /g exch def"},
                    {3, "b"},
                    {3, "b db add /b exch def"},
                    {3, "LINRGB"},
                    {2, "} for "},
                    {1, "} ifelse "},
                    {0, "} def"}});
        write_proc(*this, "smooth RGB triangle",
                   {{0, "/TRIRGBSUB { %%stack: xy rgb xy rgb xy rgb"},
                    {1, "/b3 exch def /g3 exch def /r3 exch def"},
                    {1, "/y3 exch def /x3 exch def"},
                    {1, "/b2 exch def /g2 exch def /r2 exch def"},
                    {1, "/y2 exch def /x2 exch def"},
                    {1, "/b1 exch def /g1 exch def /r1 exch def"},
                    {1, "/y1 exch def /x1 exch def"},
                    {1, "r1 r2 sub abs r1 r3 sub abs r2 r3 sub abs MAX3"},
                    {1, "g1 g2 sub abs g1 g3 sub abs g2 g3 sub abs MAX3"},
                    {1, "b1 b2 sub abs b1 b3 sub abs b2 b3 sub abs MAX3"},
                    {1, "MAX3"},
                    {1, "/n exch colorTol div cvi 1 add def"},
                    {1, "n 1 eq {"},
                    {2, "x1 y1 x2 y2 x3 y3 r1 r2 r3 AV3 g1 g2 g3 AV3 b1 b2 b3 AV3 TRIRGB"},
                    {1, "} {"},
                    {2, "/pdx x2 x1 sub n div def"},
                    {2, "/pdy y2 y1 sub n div def"},
                    {2, "/pdr r2 r1 sub n div def"},
                    {2, "/pdg g2 g1 sub n div def"},
                    {2, "/pdb b2 b1 sub n div def"},
                    {2, "/qdx x3 x2 sub n div def"},
                    {2, "/qdy y3 y2 sub n div def"},
                    {2, "/qdr r3 r2 sub n div def"},
                    {2, "/qdg g3 g2 sub n div def"},
                    {2, "/qdb b3 b2 sub n div def"},
                    {2, "/rdr r3 r1 sub n div def"},
                    {2, "/rdg g3 g1 sub n div def"},
                    {2, "/rdb b3 b1 sub n div def"},
                    {2, "/edr pdr rdr add 3 div def"},
                    {2, "/edg pdg rdg add 3 div def"},
                    {2, "/edb pdb rdb add 3 div def"},
                    {2, "/odr qdr rdr add 3 div def"},
                    {2, "/odg qdg rdg add 3 div def"},
                    {2, "/odb qdb rdb add 3 div def"},
                    {2, "0 1 n 1 sub { /i exch def"},
                    {3, "/x x1 i pdx mul add def"},
                    {3, "/y y1 i pdy mul add def"},
                    {3, "/r r1 i pdr mul add edr add def"},
                    {3, "/g g1 i pdg mul add edg add def"},
                    {3, "/b b1 i pdb mul add edb add def"},
                    {3, "0 1 n i sub 2 mul 1 sub 1 sub { /k exch def"},
                    {4, "k 2 mod 0 eq {"},
                    {5, "x y"},
                    {5, "/x x pdx add def"},
                    {5, "/y y pdy add def"},
                    {5, "x y"},
                    {5, "x qdx add y qdy add"},
                    {5, "r g b"},
                    {5, "/r r edr add def"},
                    {5, "/g g edg add def"},
                    {5, "/b b edb add def"},
                    {5, "TRIRGB"},
                    {4, "} {"},
                    {5, "x y"},
                    {5, "/x x qdx add def"},
                    {5, "/y y qdy add def"},
                    {5, "x y"},
                    {5, "x pdx add y pdy add"},
                    {5, "r g b"},
                    {5, "/r r odr add def"},
                    {5, "/g g odg add def"},
                    {5, "/b b odb add def"},
                    {5, "TRIRGB"},
                    {4, "} ifelse "},
                    {3, "} for "},
                    {2, "} for "},
                    {1, "} ifelse "},
                    {0, "} def"}});
    }
}

// ---- graphics state ----

void VpsPS::scale(float sx, float sy) {
    stream_.indent();
    stream_.setPrecision(xformPrec_);
    stream_ << sx << " " << sy << " scale" << VpsStream::endl;
}

void VpsPS::translate(float tx, float ty) {
    stream_.indent();
    stream_.setPrecision(xformPrec_);
    stream_ << tx << " " << ty << " translate" << VpsStream::endl;
}

void VpsPS::rotate(float angle) {
    stream_.indent();
    stream_.setPrecision(xformPrec_);
    stream_ << angle << " rotate" << VpsStream::endl;
}

void VpsPS::moveto(float x, float y) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    stream_ << x << " " << y << " moveto" << VpsStream::endl;
}

void VpsPS::lineto(float x, float y) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    stream_ << x << " " << y << " lineto" << VpsStream::endl;
}

void VpsPS::setLineCap(int n) {
    stream_.indent();
    stream_ << n << " setlinecap" << VpsStream::endl;
}

void VpsPS::setLineJoin(int n) {
    stream_.indent();
    stream_ << n << " setlinejoin" << VpsStream::endl;
}

float VpsPS::getLineWidth(int w) const {
    return w == 0 ? unitsPerPoint_ * 0.5f : static_cast<float>(w) * unitsPerPoint_ * 0.5f;
}

void VpsPS::setLineWidth(int w) {
    if (static_cast<float>(w) == lineWidth_) return;
    lineWidth_ = static_cast<float>(w);
    stream_.indent();
    stream_.setPrecision(3);
    stream_ << getLineWidth(w) << " setlinewidth" << VpsStream::endl;
}

void VpsPS::setLineStyle(int s) {
    if (s == lineStyle_) return;
    lineStyle_ = s;
    static const float kDash2[] = {8, 2}, kDash3[] = {1, 2}, kDash4[] = {8, 2, 1, 2};
    const float* dash = nullptr;
    int n = 0;
    if (s == 2) dash = kDash2, n = 2;
    if (s == 3) dash = kDash3, n = 2;
    if (s == 4) dash = kDash4, n = 4;
    stream_.indent();
    stream_.setPrecision(4);
    stream_ << "[ ";
    for (int i = 0; i < n; ++i) stream_ << dash[i] * unitsPerPoint_ << " ";
    stream_ << "] 0 setdash" << VpsStream::endl;
    stream_.indent();
    stream_ << (n == 0 ? 1 : 0) << " setlinecap" << VpsStream::endl;
}

void VpsPS::setColor(const VpsVec3& c) {
    if (colorFormat_ != 0 && colorFormat_ != 1) return;
    stream_.indent();
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "setgray" << VpsStream::endl;
    } else {
        rgbValue(c);
        stream_ << "setrgbcolor" << VpsStream::endl;
    }
}

// ---- procedure calls ----

void VpsPS::xy(const VpsVec2& p) {
    stream_ << p[0] << " " << p[1] << " ";
}

void VpsPS::greyValue(float g) {
    stream_ << g << " ";
}

void VpsPS::rgbValue(const VpsVec3& c) {
    stream_ << corrected(c[0]) << " " << corrected(c[1]) << " " << corrected(c[2]) << " ";
}

void VpsPS::point(const VpsVec2& p) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p);
    stream_ << "PNT" << VpsStream::endl;
}

void VpsPS::line(const VpsVec2& p1, const VpsVec2& p2) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p1), xy(p2);
    stream_ << "LIN" << VpsStream::endl;
}

void VpsPS::triangle(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p1), xy(p2), xy(p3);
    stream_ << "TRI" << VpsStream::endl;
}

void VpsPS::pointColor(const VpsVec2& p, const VpsVec3& c) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p);
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "PNTGRY" << VpsStream::endl;
    } else {
        rgbValue(c);
        stream_ << "PNTRGB" << VpsStream::endl;
    }
}

void VpsPS::lineIn(const VpsVec2& p1, const VpsVec2& p2, const VpsVec3& c) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p1), xy(p2);
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "LINGRY" << VpsStream::endl;
    } else {
        rgbValue(c);
        stream_ << "LINRGB" << VpsStream::endl;
    }
}

void VpsPS::triangleIn(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3,
                       const VpsVec3& c) {
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    xy(p1), xy(p2), xy(p3);
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "TRIGRY" << VpsStream::endl;
    } else {
        rgbValue(c);
        stream_ << "TRIRGB" << VpsStream::endl;
    }
}

void VpsPS::lineColor(const VpsVec2& p1, const VpsVec2& p2, const VpsVec3& c) {
    lineIn(p1, p2, c);
}

void VpsPS::triangleColor(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& p3,
                          const VpsVec3& c) {
    triangleIn(p1, p2, p3, c);
}

void VpsPS::lineColors(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                       const VpsVec3& c2) {
    switch (colorSub_) {
    case 0: lineIn(p1, p2, VpsVec3::midpoint(c1, c2)); break;
    case 1: lineSubdivide(p1, c1, p2, c2); break;
    case 2:
        stream_.indent();
        if (colorFormat_ == 1) {
            stream_.setPrecision(floatPrec_);
            xy(p1);
            stream_.setPrecision(colorPrec_);
            stream_ << grey(c1) << VpsStream::endl;
            stream_.setPrecision(floatPrec_);
            xy(p2);
            stream_.setPrecision(colorPrec_);
            stream_ << grey(c2) << VpsStream::endl << "LINGRYSUB" << VpsStream::endl;
        } else {
            stream_.setPrecision(floatPrec_);
            xy(p1);
            stream_.setPrecision(colorPrec_);
            rgbValue(c1);
            stream_ << VpsStream::endl;
            stream_.indent();
            stream_.setPrecision(floatPrec_);
            xy(p2);
            stream_.setPrecision(colorPrec_);
            rgbValue(c2);
            stream_ << VpsStream::endl;
            stream_.indent();
            stream_ << "LINRGBSUB" << VpsStream::endl;
        }
        break;
    default: break;
    }
}

void VpsPS::triangleColors(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                           const VpsVec3& c2, const VpsVec2& p3, const VpsVec3& c3) {
    switch (colorSub_) {
    case 0: triangleIn(p1, p2, p3, VpsVec3::centroid(c1, c2, c3)); break;
    case 1: triangleSubdivide(p1, c1, p2, c2, p3, c3); break;
    case 2: {
        const VpsVec2* p[3] = {&p1, &p2, &p3};
        const VpsVec3* c[3] = {&c1, &c2, &c3};
        if (colorFormat_ == 1) {
            stream_.indent();
            for (int i = 0; i < 3; ++i) {
                stream_.setPrecision(floatPrec_);
                xy(*p[i]);
                stream_.setPrecision(colorPrec_);
                greyValue(grey(*c[i]));
            }
            stream_ << "TRIGRYSUB" << VpsStream::endl;
        } else {
            for (int i = 0; i < 3; ++i) {
                stream_.indent();
                stream_.setPrecision(floatPrec_);
                xy(*p[i]);
                stream_.setPrecision(colorPrec_);
                rgbValue(*c[i]);
                stream_ << VpsStream::endl;
            }
            stream_.indent();
            stream_ << "TRIRGBSUB" << VpsStream::endl;
        }
        break;
    }
    default: break;
    }
}

namespace {

float range3(float a, float b, float c) {
    const float hi = std::fmax(a, std::fmax(b, c)), lo = std::fmin(a, std::fmin(b, c));
    return hi - lo;
}

}  // namespace

void VpsPS::lineSubdivide(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                          const VpsVec3& c2) {
    float e = 0;
    for (int k = 0; k < 3; ++k) e = std::fmax(e, std::fabs(c1[k] - c2[k]));
    const int n = static_cast<int>(e / colorTol_ + 1.0f);
    if (n <= 1) {
        lineIn(p1, p2, VpsVec3::midpoint(c1, c2));
        return;
    }
    const VpsVec2 d = (p2 - p1) / float(n);
    const VpsVec3 dc = (c2 - c1) / float(n);
    VpsVec3 w = c1 + dc * 0.5f;
    VpsVec2 p = p1;
    for (int i = 0; i < n; ++i) {
        const VpsVec2 q = p + d;
        lineIn(p, q, w);
        w += dc;
        p = q;
    }
}

void VpsPS::triangleSubdivide(const VpsVec2& p1, const VpsVec3& c1, const VpsVec2& p2,
                              const VpsVec3& c2, const VpsVec2& p3, const VpsVec3& c3) {
    float e = 0;
    for (int k = 0; k < 3; ++k) e = std::fmax(e, range3(c1[k], c2[k], c3[k]));
    const int n = static_cast<int>(e / colorTol_ + 1.0f);
    if (n <= 1) {
        triangleIn(p1, p2, p3, VpsVec3::centroid(c1, c2, c3));
        return;
    }
    const float fn = float(n);
    const VpsVec2 pd = (p2 - p1) / fn, qd = (p3 - p2) / fn;
    const VpsVec3 pc = (c2 - c1) / fn, qc = (c3 - c2) / fn, rc = (c3 - c1) / fn;
    const VpsVec3 e1 = (pc + rc) / 3.0f, o1 = (qc + rc) / 3.0f;
    for (int i = 0; i < n; ++i) {
        VpsVec2 x = p1 + pd * i;
        VpsVec3 w = c1 + pc * i + e1;
        for (int k = 0; k <= 2 * (n - i) - 2; ++k) {
            if (k % 2 == 0) {
                const VpsVec2 a = x + pd, b = a + qd;
                triangleIn(x, a, b, w);
                w += e1;
                x = a;
            } else {
                const VpsVec2 a = x + qd, b = a + pd;
                triangleIn(x, a, b, w);
                w += o1;
                x = a;
            }
        }
    }
}

UtString VpsPS::escape(const UtString& text) {
    UtString out;
    out.reserve(text.length() + 8);
    for (uint64_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void VpsPS::text(const VpsVec2& p, const UtString& text, const UtString& font, int size,
                 int align) {
    stream_.indent();
    stream_ << "(" << escape(text) << ") " << align << " ";
    stream_.setPrecision(floatPrec_);
    xy(p);
    stream_ << font << " " << textHeight(size) << " TXT" << VpsStream::endl;
}

void VpsPS::textColor(const VpsVec2& p, const VpsVec3& c, const UtString& text,
                      const UtString& font, int size, int align) {
    stream_.indent();
    stream_ << "(" << escape(text) << ") " << align << " ";
    stream_.setPrecision(floatPrec_);
    xy(p);
    stream_ << font << " " << textHeight(size) << " ";
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "TXTGRY" << VpsStream::endl;
    } else {
        rgbValue(c);
        stream_ << "TXTRGB" << VpsStream::endl;
    }
}

void VpsPS::polygon(int n, const VpsVec2* points) {
    if (n < 1 || !points) return;
    comment("polygon");
    stream_.indent();
    stream_.setPrecision(floatPrec_);
    stream_ << "newpath" << VpsStream::endl;
    xy(points[0]);
    stream_ << "moveto" << VpsStream::endl;
    for (int i = 1; i < n; ++i) {
        xy(points[i]);
        stream_ << "lineto" << VpsStream::endl;
    }
    stream_ << "closepath fill" << VpsStream::endl;
}

void VpsPS::polygonColor(int n, const VpsVec2* points, const VpsVec3& c) {
    if (n < 1 || !points) return;
    comment("polygon");
    stream_.indent();
    stream_.setPrecision(colorPrec_);
    if (colorFormat_ == 1) {
        greyValue(grey(c));
        stream_ << "setgray" << VpsStream::endl;
    } else if (colorFormat_ == 0) {
        rgbValue(c);
        stream_ << "setrgbcolor" << VpsStream::endl;
    }
    stream_.setPrecision(floatPrec_);
    stream_ << "newpath" << VpsStream::endl;
    xy(points[0]);
    stream_ << "moveto" << VpsStream::endl;
    for (int i = 1; i < n; ++i) {
        xy(points[i]);
        stream_ << "lineto" << VpsStream::endl;
    }
    stream_ << "closepath fill" << VpsStream::endl;
}

void VpsPS::clipRect(const char* name, float x1, float y1, float x2, float y2, bool fill,
                     const VpsVec3& colour, bool frame) {
    comment(name);
    stream_.push("newpath");
    moveto(x1, y2);
    lineto(x2, y2);
    lineto(x2, y1);
    lineto(x1, y1);
    stream_.pop("closepath");
    if (fill) {
        stream_.push("gsave");
        setColor(colour);
        command("fill");
        stream_.pop("grestore");
    }
    if (frame) {
        stream_.push("gsave");
        setColor(VpsVec3(0.9f, 0.9f, 0.9f));
        command("stroke");
        stream_.pop("grestore");
    }
    command("clip");
}
