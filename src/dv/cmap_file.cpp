#include "src/dv/cmap_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace {

// What these modules report keeps the file from being read or written: an error, named after
// the module's method.
constexpr const char kSaveRoutine[] = "KTDVsave_cmap_update";
constexpr const char kLoadRoutine[] = "KTDVload_cmap_update";

// Longer lines are no colour map. The longest line a save writes holds one data value near the
// largest double in full ("%f": over 300 digits) and four colour components.
constexpr size_t kMaxLine = 4096;

// Room for any finite double written with ten decimals (at most 309 digits before the point).
constexpr size_t kNumberRoom = 400;

// The value with ten decimals and no blanks, or nothing when it has no decimal point (an
// infinity or a NaN).
std::optional<std::string> ten_decimals(double x, const char* format) {
    char buf[kNumberRoom];
    const int n = std::snprintf(buf, sizeof buf, format, x);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    std::string t;
    for (const char* c = buf; *c; ++c)
        if (*c != ' ') t.push_back(*c);
    if (t.find('.') == std::string::npos) return std::nullopt;
    return t;
}

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    char buf[2 * kNumberRoom];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0) out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

// One line without its end → 1, 0 at the end of the file, -1 when it is longer than kMaxLine.
// A last line without a line feed counts; a carriage return before the feed stays in the line
// (the fields are split at blanks, which include it).
int read_line(FILE* fp, std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(fp)) != EOF;) {
        if (c == '\n') return 1;
        if (line.size() >= kMaxLine) return -1;
        line.push_back(static_cast<char>(c));
    }
    return line.empty() ? 0 : 1;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    constexpr const char* kBlanks = " \t\r\f\v";
    while ((i = line.find_first_not_of(kBlanks, i)) != std::string::npos) {
        const size_t end = line.find_first_of(kBlanks, i);
        out.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end;
    }
    return out;
}

bool parse_real(const std::string& text, double* v) {
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && end == text.c_str() + text.size();
}

bool parse_int(const std::string& text, int* v) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || end != text.c_str() + text.size() || errno == ERANGE ||
        n < INT_MIN || n > INT_MAX)
        return false;
    *v = static_cast<int>(n);
    return true;
}

// The fields of one line, each an integer ('i') or a real ('r') as `kinds` says, all of them
// and nothing more → the numbers, or nothing with the reason in *why.
std::optional<std::vector<double>> parse_line(const std::string& line, int number,
                                              const char* kinds, std::string* why) {
    const std::vector<std::string> fields = fields_of(line);
    const size_t want = std::char_traits<char>::length(kinds);
    if (fields.size() != want) {
        *why = "line " + std::to_string(number) + " has " + std::to_string(fields.size()) +
               " fields, not " + std::to_string(want);
        return std::nullopt;
    }
    std::vector<double> out(want);
    for (size_t k = 0; k < want; ++k) {
        const std::string& f = fields[k];
        bool ok = false;
        if (kinds[k] == 'i') {
            int n = 0;
            ok = parse_int(f, &n);
            out[k] = n;
        } else {
            ok = parse_real(f, &out[k]);
            // "nan", "inf" and values beyond a double are numbers to strtod, but no colour map
            // has a place for them.
            if (ok && !std::isfinite(out[k])) {
                *why = "field " + std::to_string(k + 1) + " of line " + std::to_string(number) +
                       " (\"" + f + "\") is not a finite number";
                return std::nullopt;
            }
        }
        if (!ok) {
            *why = "field " + std::to_string(k + 1) + " of line " + std::to_string(number) +
                   " (\"" + f + "\") is not " + (kinds[k] == 'i' ? "an integer" : "a number");
            return std::nullopt;
        }
    }
    return out;
}

KTcmap_record reduced(KTcmap_record r) {
    for (double* v : {&r.curmin, &r.curmax, &r.min_col_val, &r.max_col_val})
        *v = KTcmap_data_value(*v);
    for (double* v : {&r.min_r, &r.min_g, &r.min_b, &r.max_r, &r.max_g, &r.max_b})
        *v = KTcmap_color_value(*v);
    return r;
}

// The file name of a module object for a save or load; nothing (after a report) when it has
// none.
std::optional<std::string> file_name_of(const kt::om::Params& p, const char* routine) {
    std::optional<std::string> name = p.get_string("filename");
    if (name && !name->empty()) return name;
    const char* obj = OMret_obj_name(p.id());
    ERRverror(routine, ERR_ERROR, "can't open file ! : %s has no file name in \"filename\"\n",
              obj ? obj : "the colour-map module");
    return std::nullopt;
}

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

}  // namespace

double KTcmap_data_value(double x) {
    std::optional<std::string> t = ten_decimals(x, "%63.10f");
    if (!t) return x;
    t->resize(std::min(t->size(), t->find('.') + 7));
    return std::strtod(t->c_str(), nullptr);
}

double KTcmap_color_value(double x) {
    std::optional<std::string> t = ten_decimals(x, "%20.10f");
    if (!t) return x;
    const size_t n = t->find('.');
    std::string piece;
    if (n < 2) {
        if ((*t)[0] != '0' && t->rfind("1.000000", 0) != 0) (*t)[0] = '0';
        piece = t->substr(0, 8);
    } else {
        (*t)[n - 1] = '0';
        piece = t->substr(n - 1, 8);
    }
    return std::strtod(piece.c_str(), nullptr);
}

std::string KTcmap_file_text(const KTcmap_record& r) {
    std::string out;
    append(out, "%d %f %f\n", 2, r.curmin, r.curmax);
    append(out, " %f %f %f %f %f\n", r.min_col_val, 0.0, r.min_r, r.min_g, r.min_b);
    append(out, " %f %f %f %f %f\n", r.max_col_val, 1.0, r.max_r, r.max_g, r.max_b);
    append(out, " %d\n", r.color_size);
    return out;
}

int KTcmap_read_file(const char* name, KTcmap_record* record, std::string* why) {
    std::string reason;
    std::string path;
    if (!name || !kt_io::expand_name(name, path)) {
        if (why) *why = "its name cannot be expanded";
        return 1;
    }
    std::unique_ptr<FILE, FileCloser> fp(kt_io::open_input(path));
    if (!fp) {
        if (why) *why = kt_io::why_unopened(path, errno);
        return 1;
    }
    // Line 1: an integer (not used) and the data range; lines 2 and 3: the data value, a
    // constant (not used) and the colour of each point; line 4: the number of colours. Lines
    // after these are not read.
    static const char* const kLines[] = {"irr", "rrrrr", "rrrrr", "i"};
    std::vector<double> v[4];
    std::string line;
    for (int k = 0; k < 4; ++k) {
        const int got = read_line(fp.get(), line);
        if (std::ferror(fp.get())) {
            reason = std::string("it could not be read: ") + std::strerror(errno);
            break;
        }
        if (got == 1) {
            std::optional<std::vector<double>> numbers =
                parse_line(line, k + 1, kLines[k], &reason);
            if (!numbers) break;
            // The colours of the two points are components from 0 to 1.
            if (k == 1 || k == 2) {
                for (int f = 2; f < 5 && reason.empty(); ++f) {
                    const double c = (*numbers)[static_cast<size_t>(f)];
                    if (c >= 0 && c <= 1) continue;
                    char shown[64];
                    std::snprintf(shown, sizeof shown, "%g", c);
                    reason = "field " + std::to_string(f + 1) + " of line " +
                             std::to_string(k + 1) + " (" + shown +
                             ") is no colour component from 0 to 1";
                }
                if (!reason.empty()) break;
            }
            // A map has at least one colour.
            if (k == 3 && (*numbers)[0] < 1) {
                reason = "field 1 of line 4 (\"" + std::to_string(static_cast<int>((*numbers)[0])) +
                         "\") is no number of colours";
                break;
            }
            v[k] = std::move(*numbers);
            continue;
        }
        if (got < 0)
            reason = "line " + std::to_string(k + 1) + " is longer than " +
                     std::to_string(kMaxLine) + " characters";
        else
            reason = "it ends after " + std::to_string(k) + (k == 1 ? " line" : " lines") +
                     "; a colour map has four";
        break;
    }
    if (!reason.empty()) {
        if (why) *why = reason;
        return 2;
    }
    KTcmap_record r;
    r.curmin = v[0][1];
    r.curmax = v[0][2];
    r.min_col_val = v[1][0];
    r.min_r = v[1][2];
    r.min_g = v[1][3];
    r.min_b = v[1][4];
    r.max_col_val = v[2][0];
    r.max_r = v[2][2];
    r.max_g = v[2][3];
    r.max_b = v[2][4];
    r.color_size = static_cast<int>(v[3][0]);
    *record = reduced(r);
    return 0;
}

int KTDVsave_cmap_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    if (p.get("save", 0) != 1) return 0;
    const std::optional<std::string> name = file_name_of(p, kSaveRoutine);
    if (!name) return 0;

    const KTcmap_record d;
    KTcmap_record r;
    r.curmin = p.get("curmin", d.curmin);
    r.curmax = p.get("curmax", d.curmax);
    r.min_col_val = p.get("min_col_val", d.min_col_val);
    r.min_r = p.get("min_r", d.min_r);
    r.min_g = p.get("min_g", d.min_g);
    r.min_b = p.get("min_b", d.min_b);
    r.max_col_val = p.get("max_col_val", d.max_col_val);
    r.max_r = p.get("max_r", d.max_r);
    r.max_g = p.get("max_g", d.max_g);
    r.max_b = p.get("max_b", d.max_b);
    r.color_size = p.get("color_size", d.color_size);
    // A value that is not a finite number would be written as a word no load takes back: the
    // file that was there is kept instead.
    const struct {
        const char* name;
        double value;
    } reals[] = {{"curmin", r.curmin},           {"curmax", r.curmax}, {"min_col_val", r.min_col_val},
                 {"min_r", r.min_r},             {"min_g", r.min_g},   {"min_b", r.min_b},
                 {"max_col_val", r.max_col_val}, {"max_r", r.max_r},   {"max_g", r.max_g},
                 {"max_b", r.max_b}};
    for (const auto& v : reals) {
        if (std::isfinite(v.value)) continue;
        ERRverror(kSaveRoutine, ERR_ERROR, "can't save %s: %s is %g, not a finite number\n",
                  name->c_str(), v.name, v.value);
        return 0;
    }
    if (r.color_size < 1) {
        ERRverror(kSaveRoutine, ERR_ERROR, "can't save %s: color_size is %d, no number of colours\n",
                  name->c_str(), r.color_size);
        return 0;
    }
    const std::string text = KTcmap_file_text(reduced(r));

    kt_io::OutputFile out = kt_io::OutputFile::open(name->c_str(), "w");
    if (!out) {
        ERRverror(kSaveRoutine, ERR_ERROR, "can't open file ! : %s: %s\n", name->c_str(),
                  out.why().c_str());
        return 0;
    }
    out.text(text.c_str());
    if (!out.close())
        ERRverror(kSaveRoutine, ERR_ERROR, "could not write all of %s: %s\n", name->c_str(),
                  out.why().c_str());
    return 0;
}

int KTDVload_cmap_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    if (p.get("load", 0) != 1) return 0;
    const std::optional<std::string> name = file_name_of(p, kLoadRoutine);
    if (!name) return 0;

    // A file that cannot be read leaves the colour map as it is.
    KTcmap_record r;
    std::string why;
    switch (KTcmap_read_file(name->c_str(), &r, &why)) {
        case 0:
            break;
        case 1:
            ERRverror(kLoadRoutine, ERR_ERROR, "can't open file ! : %s: %s\n", name->c_str(),
                      why.c_str());
            return 0;
        default:
            ERRverror(kLoadRoutine, ERR_ERROR, "DATA_ERROR: %s: %s\n", name->c_str(), why.c_str());
            return 0;
    }
    OMpush_ctx(module, 0, 0, 0);
    p.set("curmin", r.curmin);
    p.set("curmax", r.curmax);
    p.set("min_col_val", r.min_col_val);
    p.set("min_r", r.min_r);
    p.set("min_g", r.min_g);
    p.set("min_b", r.min_b);
    p.set("max_col_val", r.max_col_val);
    p.set("max_r", r.max_r);
    p.set("max_g", r.max_g);
    p.set("max_b", r.max_b);
    p.set("color_size", r.color_size);
    OMpop_ctx(module);
    return 0;
}
