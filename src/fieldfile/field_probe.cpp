/*
 * Works out the configuration code of a field file from its header alone. The probe checks the
 * first line, lets a lexer run over the header statements to fill a Scan, turns the first missing
 * or bad value into a negative reason, and passes the rest to the code table. That table is a
 * plain function of the field's shape and type, so it can also be called for a field already in
 * memory. The stream is read forward and is not rewound here.
 */
#include "src/fieldfile/field_probe.h"

#include "src/fieldfile/ldrf_lexer.h"

#include <cstring>

namespace {

enum class TypeClass { Byte, Short, Other };

// Types 0 and 1 both count as byte. Types 3 to 5, and any unknown one, fall to Other and so get
// the general code.
TypeClass classOf(int type) {
    if (type == 0 || type == 1) return TypeClass::Byte;
    if (type == 2) return TypeClass::Short;
    return TypeClass::Other;
}

// One of three codes by grid kind and data type: a uniform byte or short grid has its own.
int pick(int uniform, int type, int other, int byte, int shrt) {
    // For example, pick(0, 2, 5, 6, 24) gives 24 for a uniform short grid, while pick(1, 2, 5, 6,
    // 24) gives 5, as the type no longer matters.
    if (uniform != 0) return other;
    switch (classOf(type)) {
        case TypeClass::Byte:
            return byte;
        case TypeClass::Short:
            return shrt;
        default:
            return other;
    }
}

// What the probe learns from a header.
struct Scan {
    // A -1 means not given, and the probe refuses it. The grid kind starts at 0 instead, so a
    // header without a field statement counts as uniform.
    int ndim = -1, nspace = -1, type = -1, uniform = 0;
    int64_t veclen = 1;
    int64_t dims[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool seen_ndim = false, seen_nspace = false, seen_veclen = false, seen_type = false;
    // The grid kind and the dimensions are not waited for: the scan ends once these four have been
    // seen.
    bool all_seen() const { return seen_ndim && seen_nspace && seen_veclen && seen_type; }
};

bool isKw(const KTLDRFtoken& t, KTLDRFkw kw) {
    return t.kind == KTLDRFtok::Keyword && t.kw == kw;
}

// The token after a keyword, past an "=" (which the header language lets a writer leave out).
KTLDRFtoken operand(KTLDRFlexer& lex) {
    KTLDRFtoken t = lex.next();
    return t.kind == KTLDRFtok::Equals ? lex.next() : t;
}

// ["="] integer after a keyword; false (tokens consumed) when the statement is not so written.
bool equalsInteger(KTLDRFlexer& lex, int64_t& v) {
    KTLDRFtoken t = operand(lex);
    if (t.kind != KTLDRFtok::Integer) return false;
    v = t.ival;
    return true;
}

// Walks the statements in any order, and a repeated one overwrites the earlier value. Tokens that
// are not keywords are skipped, and so are keywords without a case here.
void scanHeader(KTLDRFlexer& lex, Scan& s) {
    while (!s.all_seen()) {
        KTLDRFtoken t = lex.next();
        if (t.kind == KTLDRFtok::End || t.kind == KTLDRFtok::EndOfHeader) return;
        if (t.kind != KTLDRFtok::Keyword) continue;
        int64_t v = 0;
        switch (t.kw) {
            case KTLDRFkw::Field: {
                KTLDRFtoken g = operand(lex);
                // An unknown grid word is kept as -1 and not skipped, so that the probe can answer
                // -10 for it.
                if (isKw(g, KTLDRFkw::Uniform))
                    s.uniform = 0;
                else if (isKw(g, KTLDRFkw::Rectilinear))
                    s.uniform = 1;
                else if (isKw(g, KTLDRFkw::Irregular))
                    s.uniform = 2;
                else
                    s.uniform = -1;
                break;
            }
            case KTLDRFkw::Ndim:
                if (equalsInteger(lex, v)) {
                    s.ndim = static_cast<int>(v);
                    s.seen_ndim = true;
                }
                break;
            case KTLDRFkw::Nspace:
                if (equalsInteger(lex, v)) {
                    s.nspace = static_cast<int>(v);
                    s.seen_nspace = true;
                }
                break;
            case KTLDRFkw::Veclen:
                if (equalsInteger(lex, v)) {
                    s.veclen = v;
                    s.seen_veclen = true;
                }
                break;
            case KTLDRFkw::Dim: {
                KTLDRFtoken k = lex.next();
                // The axis is a separate number counted from 1: "dim 2 = 64" stores 64 in dims[1].
                // An axis outside 1 to 5 drops out of the switch before anything is stored, and
                // the scan goes on.
                if (k.kind != KTLDRFtok::Integer || k.ival < 1 || k.ival > 5) break;
                if (equalsInteger(lex, v)) s.dims[k.ival - 1] = v;
                break;
            }
            case KTLDRFkw::DimK:
                // Here the token itself carries the axis, again counted from 1.
                if (equalsInteger(lex, v)) s.dims[t.axis - 1] = v;
                break;
            case KTLDRFkw::Data: {
                KTLDRFtoken d = operand(lex);
                if (d.kind == KTLDRFtok::Keyword) {
                    switch (d.kw) {
                        case KTLDRFkw::Ascii:
                        case KTLDRFkw::Unformatted:
                        case KTLDRFkw::Binary:
                            // This continue goes back to the token loop, past the line that sets
                            // seen_type, so a later data statement can still supply the type.
                            continue;  // the file type of a source: the data type stays as it was
                        case KTLDRFkw::Byte:
                            s.type = 1;
                            break;
                        case KTLDRFkw::Short:
                        case KTLDRFkw::XdrShort:
                            s.type = 2;
                            break;
                        case KTLDRFkw::Int:
                        case KTLDRFkw::XdrInt:
                            s.type = 3;
                            break;
                        case KTLDRFkw::Float:
                        case KTLDRFkw::XdrFloat:
                            s.type = 4;
                            break;
                        case KTLDRFkw::Double:
                        case KTLDRFkw::XdrDouble:
                            s.type = 5;
                            break;
                        default:
                            s.type = -1;
                            break;
                    }
                } else {
                    s.type = -1;
                }
                // Set for an unknown type as well: the statement was there, and the -1 it left
                // becomes the probe's -9.
                s.seen_type = true;
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

// Chooses by dimension count first, then by space, component count, grid and type. A uniform 3D
// byte field gives 13 with one component, 15 with three and 59 with seven. In 2D only the
// component count matters, giving 10 or 11.
int KTfield_type_code(int ndim, int nspace, int64_t veclen, int uniform, int type) {
    if (veclen < 1) return 0;
    // Two to five components share one set of codes and six or more have another. The older reader
    // caps its count at 5 to stay within the first set.
    const bool many = veclen > 5;
    switch (ndim) {
        case 1:
            if (nspace == 2) return veclen == 1 ? 4 : 7;
            if (nspace != 3) return veclen == 1 ? 20 : 21;
            if (veclen == 1) return pick(uniform, type, 5, 6, 24);
            return many ? pick(uniform, type, 55, 56, 57) : pick(uniform, type, 8, 9, 25);
        case 2:
            return veclen == 1 ? 10 : 11;
        case 3:
            if (veclen == 1) return pick(uniform, type, 12, 13, 26);
            return many ? pick(uniform, type, 58, 59, 60) : pick(uniform, type, 14, 15, 27);
        default:
            return 0;
    }
}

int KTprobe_field(const char* /*path*/, FILE* fp) {
    if (!fp) return -4;
    char line[256];
    if (!std::fgets(line, sizeof line, fp) || std::strncmp(line, "# ZIV", 5) != 0) return -4;

    Scan s;
    KTLDRFlexer lex(fp, KTLDRFdialect::Older);
    scanHeader(lex, s);

    // The order of these tests decides which reason is given when several values are bad: a header
    // with neither ndim nor type answers -6, not -9.
    if (s.ndim <= 0) return -6;
    if (s.nspace <= 0) return -8;
    if (s.type == -1) return -9;
    if (s.veclen <= 0) return -7;
    if (s.uniform == -1) return -10;
    // The index is tested before dims is read, so an ndim above 10 cannot run past the array. An
    // axis never given still holds -1 and fails here too: ndim 3 with two dimensions gives -11.
    for (int a = 0; a < s.ndim; ++a)
        if (a >= 10 || s.dims[a] < 1) return -11;
    return KTfield_type_code(s.ndim, s.nspace, s.veclen, s.uniform, s.type);
}
