// The writer base: the file, the settings, the error reports and every value, list and index
// format of a VRML world.
#include "src/render/vrml/vrml_proto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/start/start.h"
#include "src/util/ut_time.h"

namespace {

// Bytes gathered before they are handed to the file.
constexpr size_t kChunk = 1 << 16;

// A UtString may have no buffer at all; this gives the callers a C string they can read in either
// case.
const char* orEmpty(const UtString& s) {
    return s.buffer() ? s.buffer() : "";
}

}  // namespace

// ---- errors ----

VrmlCore::VrmlCore() = default;
VrmlCore::~VrmlCore() = default;

std::string VrmlCore::codeText(int code) {
    // The order is the numbering, counted from 1: code 8 is the text about opening the file and
    // code 9 the one about closing it. A new text goes at the end, with the upper bound below
    // raised to match.
    static const char* const kTexts[] = {
        "Error returned from system function call",
        "Function is not implemented",
        "Empty string argument",
        "Bad pointer argument",
        "Cannot create a new object or allocate more memory",
        "Target object was not initialized correctly",
        "Cascading error caused this function to fail",
        "Cannot open VRML output file",
        "Cannot close VRML output file",
        "VRML output file is not open",
        "Invalid nesting of output nodes",
        "bad state for PROTO output routine",
        "bad port descriptor argument",
    };
    if (code >= 1 && code <= 13) return kTexts[code - 1];
    return "Unknown error: " + std::to_string(code);
}

// Looks the code up and leaves the layout of the line to report.
void VrmlCore::errorText(const char* className, const char* routine, int code,
                         const std::string& detail) {
    report(className, routine, codeText(code).c_str(), detail);
}

// One line: the routine (its class in front unless its name carries it), the text and what it
// concerns.
void VrmlCore::report(const char* className, const char* routine, const char* text,
                      const std::string& detail) {
    std::string where = routine ? routine : "";
    // "vrmlOpen" of class "VrmlProto" becomes "VrmlProto::vrmlOpen"; a routine that already holds
    // "::" is left alone.
    if (className && *className && where.find("::") == std::string::npos)
        where = std::string(className) + "::" + where;
    // The text and the detail are passed as arguments, not as part of the format, so a percent
    // sign in a file name stays a plain character.
    if (detail.empty())
        ERRerror("Output VRML", 2, ERR_ERROR, "VRML Kit error in %s: %s", where.c_str(), text);
    else
        ERRerror("Output VRML", 3, ERR_ERROR, "VRML Kit error in %s: %s: %s", where.c_str(), text,
                 detail.c_str());
}

// ---- settings ----

VrmlProto::VrmlProto() {
    // The buffer is emptied at the first line end past kChunk, so the extra 4096 bytes let that
    // last line run over the mark without a reallocation.
    buf_.reserve(kChunk + 4096);
}

// A writer dropped without vrmlClose gives its file up: the one that was there stays.
VrmlProto::~VrmlProto() = default;

// A count outside 1 to 8 is ignored and the earlier setting stays; the transform and colour digits
// follow the same rule.
void VrmlProto::setFloatPrec(int digits) {
    if (digits >= 1 && digits <= 8) floatPrec_ = digits;
}
void VrmlProto::setXformPrec(int digits) {
    if (digits >= 1 && digits <= 8) xformPrec_ = digits;
}
void VrmlProto::setColorPrec(int digits) {
    if (digits >= 1 && digits <= 8) colorPrec_ = digits;
}
// Sizes of zero or less are ignored, so the width and height keep their last positive value.
void VrmlProto::setWidth(int w) {
    if (w > 0) width_ = w;
}
void VrmlProto::setHeight(int h) {
    if (h > 0) height_ = h;
}

// A VRML directional light shines one way, so light from both sides is written as two lights with
// opposite directions.
void VrmlProto::bidirectionalLight(const float colour[3], const float direction[3]) {
    directionalLight(colour, direction);
    const float back[3] = {-direction[0], -direction[1], -direction[2]};
    directionalLight(colour, back);
}

// ---- the file ----

int VrmlProto::vrmlOpen(const UtString& name, const float background[3]) {
    routine_ = "VrmlProto::vrmlOpen";
    // Opening twice is not an error: the file already open goes on and the new name is ignored.
    if (open_) return 0;
    // The name comes from the argument, then from the environment variable XP_VRML_FILE, then from
    // the fixed default; an empty value at one step falls through to the next.
    std::string file = orEmpty(name);
    if (file.empty()) {
        const char* env = std::getenv("XP_VRML_FILE");
        file = env && *env ? env : "re.rov";
    }
    out_ = kt_io::OutputFile::open(file.c_str(), "w");
    // On failure open_ stays false, so text produced later is dropped by flushSome and vrmlClose
    // has nothing to do.
    if (!out_) {
        errorText("VrmlProto", "VrmlProto::vrmlOpen", 8, "\"" + file + "\": " + out_.why());
        return 1;
    }
    // Set before _fileBegin, because flushSome drops the text of a writer that is not open.
    open_ = true;
    fileName_ = file;
    // Clears what was gathered while no file was open, so the header comes first in the file.
    buf_.clear();
    _fileBegin(background);
    return 0;
}

int VrmlProto::vrmlClose() {
    routine_ = "VrmlProto::vrmlClose";
    if (!open_) return 0;
    // The closing text must be made while open_ still holds, or a flush during it would lose it.
    // What remains in the buffer is written right after.
    _fileEnd();
    out_.write(buf_.data(), static_cast<int64_t>(buf_.size()));
    buf_.clear();
    // Cleared before the result of closing is known, so after a failure a second vrmlClose returns
    // 0 and a new vrmlOpen is possible.
    open_ = false;
    // The results of the writes are not looked at one by one; the outcome of closing decides
    // between 0 and the error report.
    if (!out_.close()) {
        errorText("VrmlProto", "VrmlProto::vrmlClose", 9,
                  "could not write all of \"" + fileName_ + "\": " + out_.why());
        return 1;
    }
    return 0;
}

void VrmlProto::flushSome() {
    // Most calls return here: text is handed over in pieces of at least 65536 bytes instead of
    // line by line.
    if (buf_.size() < kChunk) return;
    // Without a file the text is dropped, as every write of a writer that is not open.
    if (open_) out_.write(buf_.data(), static_cast<int64_t>(buf_.size()));
    buf_.clear();
}

// ---- line pieces ----

// %g with prec significant digits (6 when none was set). A value that is not finite has no
// VRML form: it is written as 0 so that the world still reads.
void VrmlProto::num(double v, int prec) {
    if (!std::isfinite(v)) v = 0;
    char b[40];
    // to_chars does not follow the locale, so the decimal separator is a point everywhere, as VRML
    // needs. With 6 digits 0.5 is written as 0.5 and 1234567 as 1.23457e+06.
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, prec > 0 ? prec : 6);
    buf_.append(b, r.ptr);
}

void VrmlProto::inum(int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
}

// Text is handed to the file at line ends, so code that builds a line piece by piece need not
// think about the buffer.
void VrmlProto::endLine() {
    buf_ += '\n';
    flushSome();
}

// One space per level of nesting, and nothing when indentation is switched off; the depth is
// counted in both cases.
void VrmlProto::_indent() {
    if (indent_ && depth_ > 0) buf_.append(static_cast<size_t>(depth_), ' ');
}

// Leaves the line unfinished, so the caller can go on with it or end it.
void VrmlProto::braceOpen(const std::string& header) {
    _indent();
    put(header);
    put(indent_ ? " {" : "{");
}

// Each call needs its _endNode: the pair keeps the braces and the depth in balance.
void VrmlProto::_beginNode(const std::string& header) {
    braceOpen(header);
    endLine();
    deeper();
}

void VrmlProto::_endNode() {
    // The depth goes back before the indentation is written, which puts the brace under its
    // header.
    shallower();
    _indent();
    put('}');
    endLine();
}

// Starts a bracketed list and goes one level deeper; listClose undoes both.
void VrmlProto::listOpen(const char* name) {
    _indent();
    put(name);
    put(indent_ ? " [" : "[");
    endLine();
    deeper();
}

void VrmlProto::listClose() {
    shallower();
    _indent();
    put(']');
    endLine();
}

// Takes the precision from the caller, because coordinates, colours and transforms each have their
// own setting.
void VrmlProto::point3(const float* p, int prec) {
    num(p[0], prec);
    put(' ');
    num(p[1], prec);
    put(' ');
    num(p[2], prec);
}

// ---- single values ----

void VrmlProto::_sfFloat(const char* name, float v) {
    _indent();
    put(name);
    put(' ');
    fnum(v);
    endLine();
}

void VrmlProto::_sfVec3f(const char* name, const float v[3]) {
    _indent();
    put(name);
    put(' ');
    point3(v, floatPrec_);
    endLine();
}

void VrmlProto::_sfColor(const char* name, const float c[3]) {
    _indent();
    put(name);
    put(' ');
    point3(c, colorPrec_);
    endLine();
}

void VrmlProto::_sfColorScaled(const char* name, const float c[3], float factor) {
    // The products are not clamped: a factor of 0.5 turns (1, 0.5, 0) into "0.5 0.25 0".
    const float s[3] = {factor * c[0], factor * c[1], factor * c[2]};
    _sfColor(name, s);
}

void VrmlProto::_sfRotation(const char* name, const float axis[3], float angle) {
    _indent();
    put(name);
    put(' ');
    // The axis and the angle both use the transform digits; the angle is written as given, and
    // VRML reads it in radians.
    point3(axis, xformPrec_);
    put(' ');
    xnum(angle);
    endLine();
}

void VrmlProto::_sfVec4f(const char* name, const float v[4]) {
    _indent();
    put(name);
    for (int i = 0; i < 4; ++i) {
        put(' ');
        xnum(v[i]);
    }
    endLine();
}

void VrmlProto::_sfZeroColor(const char* name) {
    _indent();
    put(name);
    put(" 0 0 0");
    endLine();
}

void VrmlProto::_sfBool(const char* name, bool v) {
    _indent();
    put(name);
    put(v ? " TRUE" : " FALSE");
    endLine();
}

namespace {

// A string value in double quotes: a quote or a backslash in the text would end the value or
// start an escape, so each is preceded by a backslash.
void quoted(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
}

}  // namespace

void VrmlProto::_sfString(const char* name, const UtString& text) {
    // An empty text writes no line, which leaves the field at the reader's default.
    if (text.isEmpty()) return;
    _indent();
    put(name);
    put(' ');
    quoted(buf_, orEmpty(text));
    endLine();
}

// USE refers back to a DEF of the same name, so that node must come earlier in the file.
void VrmlProto::_use(const char* name, const UtString& node) {
    _indent();
    put(name);
    put(" USE ");
    put(orEmpty(node));
    endLine();
}

void VrmlProto::_sfImage(const char* name, int w, int h, int c, const uint8_t* pixels) {
    // Without pixels or with a size of zero or less the field is left out altogether.
    if (!pixels || w <= 0 || h <= 0 || c <= 0) return;
    _indent();
    put(name);
    put(' ');
    inum(w);
    put(' ');
    inum(h);
    put(' ');
    inum(c);
    endLine();
    // The pixel rows are set two levels in; the same two are taken off after the loop.
    depth_ += 2;
    // A pixel takes 2 * c + 3 characters: "0x", two digits per component and a space. With 3
    // components at depth 4 that is (80 - 8) / 9 = 8 pixels on a line.
    int per_line = (80 - 2 * (indent_ ? depth_ : 0)) / (2 * c + 3);
    // Deep nesting could bring the count to zero or below, and the loop would then never advance.
    if (per_line < 1) per_line = 1;
    // Widened before multiplying, so that a large image does not overflow an int.
    const int64_t n = static_cast<int64_t>(w) * h;
    static const char kHex[] = "0123456789abcdef";
    for (int64_t i = 0; i < n; i += per_line) {
        _indent();
        const int64_t end = std::min<int64_t>(n, i + per_line);
        for (int64_t k = i; k < end; ++k) {
            put("0x");
            const uint8_t* px = pixels + k * c;
            // The components follow each other, high digit first: the bytes 255, 128, 0 become
            // 0xff8000.
            for (int b = 0; b < c; ++b) {
                put(kHex[px[b] >> 4]);
                put(kHex[px[b] & 15]);
            }
            put(' ');
        }
        endLine();
    }
    depth_ -= 2;
}

// ---- lists ----

void VrmlProto::_mfVec3f(const char* name, int64_t count, const float* p, const int64_t* map) {
    if (count <= 0 || !p) return;
    listOpen(name);
    for (int64_t i = 0; i < count; ++i) {
        // A negative map entry marks a vertex no face uses. The others keep their input order,
        // which is the order _buildVertexMap numbers them in, so the written points agree with the
        // indices of _faceIndex. The other mapped lists skip by the same rule and must be given
        // the same map.
        if (map && map[i] < 0) continue;
        _indent();
        point3(p + 3 * i, floatPrec_);
        put(',');
        endLine();
    }
    listClose();
}

void VrmlProto::_mfVec3fNeg(const char* name, int64_t count, const float* p, const int64_t* map) {
    if (count <= 0 || !p) return;
    listOpen(name);
    for (int64_t i = 0; i < count; ++i) {
        if (map && map[i] < 0) continue;
        // Writes the vectors reversed, with the same skipping as _mfVec3f, so the entries still
        // match those of the other lists.
        const float v[3] = {-p[3 * i], -p[3 * i + 1], -p[3 * i + 2]};
        _indent();
        point3(v, floatPrec_);
        put(',');
        endLine();
    }
    listClose();
}

void VrmlProto::_mfVec3fJ(const char* name, int64_t count, const float* p, const float* n,
                          float offset, const int64_t* map) {
    routine_ = "_mfVec3fJ";
    // The shift needs a normal for each point, so without normals no list is written at all.
    if (count <= 0 || !p || !n) return;
    listOpen(name);
    for (int64_t i = 0; i < count; ++i) {
        if (map && map[i] < 0) continue;
        // Each point moves along its own normal: (1, 0, 0) with normal (1, 0, 0) and an offset of
        // 0.01 becomes (1.01, 0, 0).
        const float v[3] = {p[3 * i] + offset * n[3 * i], p[3 * i + 1] + offset * n[3 * i + 1],
                            p[3 * i + 2] + offset * n[3 * i + 2]};
        _indent();
        point3(v, floatPrec_);
        put(',');
        endLine();
    }
    listClose();
}

void VrmlProto::_mfVec3fPairs(const char* name, int64_t count, const float* p, const float* v,
                              float length) {
    if (count <= 0 || !p || !v) return;
    listOpen(name);
    // Gives 2 * count points, each start followed at once by its end, so point i has the indices
    // 2i and 2i + 1. That is the order which kind 1 of _coordIndex joins into segments.
    for (int64_t i = 0; i < count; ++i) {
        const float* a = p + 3 * i;
        const float b[3] = {a[0] + length * v[3 * i], a[1] + length * v[3 * i + 1],
                            a[2] + length * v[3 * i + 2]};
        _indent();
        point3(a, floatPrec_);
        put(',');
        endLine();
        _indent();
        point3(b, floatPrec_);
        put(',');
        endLine();
    }
    listClose();
}

void VrmlProto::_mfVec2f(const char* name, int64_t count, const float* p, const int64_t* map) {
    if (count <= 0 || !p) return;
    listOpen(name);
    for (int64_t i = 0; i < count; ++i) {
        if (map && map[i] < 0) continue;
        _indent();
        // Texture coordinates share the digits of the point coordinates.
        fnum(p[2 * i]);
        put(' ');
        fnum(p[2 * i + 1]);
        put(',');
        endLine();
    }
    listClose();
}

void VrmlProto::_mfColor(const char* name, int64_t count, const float* c, const int64_t* map) {
    _mfColorScaled(name, count, c, 1.0f, map);
}

void VrmlProto::_mfColorScaled(const char* name, int64_t count, const float* c, float factor,
                               const int64_t* map) {
    if (count <= 0 || !c) return;
    listOpen(name);
    for (int64_t i = 0; i < count; ++i) {
        if (map && map[i] < 0) continue;
        // As with a single scaled colour, the products are not clamped.
        const float v[3] = {factor * c[3 * i], factor * c[3 * i + 1], factor * c[3 * i + 2]};
        _indent();
        point3(v, colorPrec_);
        put(',');
        endLine();
    }
    listClose();
}

// Both strings are written even when empty, as "", so the list has two entries in every case.
void VrmlProto::_mfString(const char* name, const UtString& a, const UtString& b) {
    listOpen(name);
    _indent();
    quoted(buf_, orEmpty(a));
    put(indent_ ? ", " : ",");
    quoted(buf_, orEmpty(b));
    endLine();
    listClose();
}

// Makes indices for points that are used in their stored order. Kind 0 joins them into one line,
// kind 1 into separate pairs and kind 2 into the triangles of a strip; another kind leaves the
// list empty.
void VrmlProto::_coordIndex(const char* name, int64_t count, int kind) {
    if (count <= 0) return;
    listOpen(name);
    const std::string s = sep();
    const char* end = indent_ ? ", -1," : ",-1,";
    if (kind == 0) {
        // Ten indices to a line, with the closing -1 on the last: a count of 12 gives 0 to 9, then
        // 10, 11, -1.
        for (int64_t i = 0; i < count; i += 10) {
            _indent();
            const int64_t last = std::min<int64_t>(count, i + 10);
            for (int64_t k = i; k < last; ++k) {
                inum(k);
                put(s);
            }
            if (last == count) put("-1");
            endLine();
        }
    } else if (kind == 1) {
        // A last vertex without a partner makes no segment: an index past the coordinates
        // would make the world unreadable.
        for (int64_t k = 0; k + 1 < count; k += 2) {
            _indent();
            inum(k);
            put(s);
            inum(k + 1);
            put(end);
            endLine();
        }
    } else if (kind == 2) {
        // Successive triangles of a strip turn in opposite directions, so the even ones have their
        // last two vertices swapped: 0, 2, 1 then 1, 2, 3 then 2, 4, 3. All faces then turn the
        // same way, which culling and generated normals rely on.
        for (int64_t i = 0; i + 2 < count; ++i) {
            const int64_t a = i;
            const int64_t b = i % 2 == 0 ? i + 2 : i + 1;
            const int64_t c = i % 2 == 0 ? i + 1 : i + 2;
            _indent();
            inum(a);
            put(s);
            inum(b);
            put(s);
            inum(c);
            put(end);
            endLine();
        }
    }
    listClose();
}

void VrmlProto::_faceIndex(const char* name, int64_t nfaces, const int64_t* conn, int perFace,
                           const int64_t* map) {
    if (nfaces <= 0 || !conn) return;
    listOpen(name);
    // For another number of corners the list is written empty.
    if (perFace == 3 || perFace == 4) {
        const std::string s = sep();
        const char* end = indent_ ? ", -1," : ",-1,";
        for (int64_t f = 0; f < nfaces; ++f) {
            _indent();
            for (int k = 0; k < perFace; ++k) {
                if (k) put(s);
                // With the map [0, -1, 1, 2] the face 0, 2, 3 is written as 0, 1, 2, its vertices'
                // places in the shortened list. The indices are not checked here; a map from
                // _buildVertexMap exists only if they were all in range.
                const int64_t v = conn[f * perFace + k];
                inum(map ? map[v] : v);
            }
            put(end);
            endLine();
        }
    }
    listClose();
}

void VrmlProto::_runIndex(const char* name, int64_t count, int kind) {
    if (count <= 0) return;
    listOpen(name);
    // Writes 0 to count - 1, one to a line, with no comma after the last; for kinds outside 2 to 4
    // the list is empty.
    if (kind >= 2 && kind <= 4) {
        for (int64_t i = 0; i + 1 < count; ++i) {
            _indent();
            inum(i);
            put(", ");
            endLine();
        }
        _indent();
        inum(count - 1);
        endLine();
    }
    listClose();
}

// Numbers the vertices the faces use, skipping the rest. With 4 vertices and the face 0, 2, 3 the
// first pass marks [0, -1, 0, 0] and the second turns the marks into [0, -1, 1, 2]. An empty
// result means that no map could be made.
std::vector<int64_t> VrmlProto::_buildVertexMap(int64_t nverts, int64_t nfaces,
                                                const int64_t* conn, int perFace) {
    std::vector<int64_t> map;
    if ((perFace != 3 && perFace != 4) || nverts <= 0 || nfaces < 0 || !conn) return map;
    map.assign(static_cast<size_t>(nverts), -1);
    const int64_t n = nfaces * perFace;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t v = conn[i];
        // One index out of range discards the whole map, since a partial one would point faces at
        // the wrong vertices.
        if (v < 0 || v >= nverts) return {};
        map[static_cast<size_t>(v)] = 0;
    }
    int64_t rank = 0;
    // Each entry is visited once, so the rank 0 written for the first used vertex is not taken for
    // a mark again.
    for (int64_t& e : map)
        if (e == 0) e = rank++;
    return map;
}

void VrmlProto::_metaComment() {
    // Date and time come from one reading of the clock, so they cannot fall on different sides of
    // midnight.
    const UtTime now = UtTime::now();
    const UtString date = now.format(2);
    const UtString time = now.format(3);
    // Each line starts with "#", which makes it a comment to a VRML reader.
    put("#\n");
    put("# <META NAME=\"GENERATOR\" CONTENT=\"ZIV/Zedezud ");
    put(OMversion_string());
    put("\">\n");
    put("# <META NAME=\"DATE\"      CONTENT=\"");
    put(orEmpty(date));
    put("\">\n");
    put("# <META NAME=\"TIME\"      CONTENT=\"");
    put(orEmpty(time));
    put("\">\n");
    put("#");
    endLine();
}

void VrmlProto::_sfMatrix(const char* name, const float m[16]) {
    _indent();
    put(name);
    endLine();
    deeper();
    // Rows go out in storage order, so with the row vectors used here the translation is in the
    // fourth line.
    for (int r = 0; r < 4; ++r) {
        _indent();
        for (int c = 0; c < 4; ++c) {
            xnum(m[4 * r + c]);
            put(' ');
        }
        endLine();
    }
    shallower();
}

UtString VrmlText(const char* key) {
    if (!key) return {};
    if (std::strcmp(key, "VRML_TITLE") == 0) return "Keltrova view";
    if (std::strcmp(key, "VRML_VIEWPOINT") == 0) return "View camera";
    // A key without a text of its own comes back as itself, so a caller still has something to
    // show.
    return key;
}

// ---- viewpoint orientation ----

bool VrmlViewOrientation(const float from[3], const float at[3], const float up[3],
                         float out[4]) {
    // Finds the turn that takes VRML's default view, looking along -z with y up, to the wanted
    // one, as an axis and an angle in radians. Differences are taken in double, as the eye and
    // target may be close together compared with their coordinates.
    double d[3] = {double(at[0]) - from[0], double(at[1]) - from[1], double(at[2]) - from[2]};
    const double e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Eye and target in the same place, or a value that is not finite, give no direction; out is
    // then left untouched.
    if (!(e >= 1e-7) || !std::isfinite(e)) return false;
    for (double& c : d) c /= e;
    // The viewer's axes: z back toward the eye, y up as far as the up vector allows, x right.
    const double z[3] = {-d[0], -d[1], -d[2]};
    double y[3] = {0, 0, 0};
    if (up) {
        const double u[3] = {up[0], up[1], up[2]};
        const double along = u[0] * z[0] + u[1] * z[1] + u[2] * z[2];
        // Removes the part of up that lies along the line of sight: looking along -z with up (0,
        // 1, 1) leaves (0, 1, 0).
        for (int k = 0; k < 3; ++k) y[k] = u[k] - along * z[k];
    }
    double ylen = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    const double ulen = up ? std::sqrt(double(up[0]) * up[0] + double(up[1]) * up[1] +
                                       double(up[2]) * up[2])
                           : 0;
    // Measured against the length of up, so a short but well-directed vector still counts, while
    // one almost parallel to the line of sight does not.
    if (!(ylen > 1e-6 * (ulen > 0 ? ulen : 1)) || !std::isfinite(ylen)) {
        // No usable up: the shortest turn from the default view, about an axis in the x-y
        // plane (a half turn about y when looking along +z).
        const double s = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // The line of sight lies along z, where the axis below would need a division by zero.
        if (s < 1e-7) {
            if (d[2] < 0) {
                out[0] = 0, out[1] = 0, out[2] = 1, out[3] = 0;
            } else {
                out[0] = 0, out[1] = 1, out[2] = 0, out[3] = 3.14159265f;
            }
            return true;
        }
        // The axis is the default direction (0, 0, -1) crossed with the new one. Looking along +x
        // gives the axis (0, -1, 0) and the angle atan2(1, 0), a quarter turn to the right.
        out[0] = static_cast<float>(d[1] / s);
        out[1] = static_cast<float>(-d[0] / s);
        out[2] = 0;
        out[3] = static_cast<float>(std::atan2(s, -d[2]));
        return true;
    }
    for (double& c : y) c /= ylen;
    // Both factors are unit vectors at right angles, so their cross product needs no scaling; the
    // order y by z keeps the axes right-handed.
    const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2],
                         y[0] * z[1] - y[1] * z[0]};
    // The rotation whose columns are x, y, z, as a quaternion, then an axis and an angle.
    const double m00 = x[0], m11 = y[1], m22 = z[2];
    const double tr = m00 + m11 + m22;
    double q[4];  // x, y, z, w
    // The branches differ in which component is found first: w, or the one with the largest
    // diagonal element, so that the divisor s stays well away from zero. Looking along +z with y
    // up has the diagonal (-1, 1, -1) and takes the third: s = 4, y = 1 and w = 0, a half turn
    // about y.
    if (tr > 0) {
        const double s = std::sqrt(tr + 1.0) * 2;
        q[3] = 0.25 * s;
        q[0] = (y[2] - z[1]) / s;
        q[1] = (z[0] - x[2]) / s;
        q[2] = (x[1] - y[0]) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q[3] = (y[2] - z[1]) / s;
        q[0] = 0.25 * s;
        q[1] = (y[0] + x[1]) / s;
        q[2] = (z[0] + x[2]) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q[3] = (z[0] - x[2]) / s;
        q[0] = (y[0] + x[1]) / s;
        q[1] = 0.25 * s;
        q[2] = (z[1] + y[2]) / s;
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q[3] = (x[1] - y[0]) / s;
        q[0] = (z[0] + x[2]) / s;
        q[1] = (z[1] + y[2]) / s;
        q[2] = 0.25 * s;
    }
    const double v = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // The view is the default one: a zero angle about z, so that the axis is still a valid vector.
    if (v < 1e-9) {
        out[0] = 0, out[1] = 0, out[2] = 1, out[3] = 0;
        return true;
    }
    out[0] = static_cast<float>(q[0] / v);
    out[1] = static_cast<float>(q[1] / v);
    out[2] = static_cast<float>(q[2] / v);
    // w can be negative, which atan2 turns into an angle between pi and 2 pi, the same rotation as
    // the shorter one about the reversed axis.
    out[3] = static_cast<float>(2 * std::atan2(v, q[3]));
    return true;
}
