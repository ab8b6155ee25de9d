/*
 * Turns the text of an info file into an FEKTInfoRecord, and prints such a record. FEKTInfoParse
 * checks the header and reads the file twice, because keywords may come in any order: first_pass
 * collects counts and sizes, the arrays are then sized from them, and second_pass fills those
 * arrays with labels, ranges and per-domain values. Both passes go through each_line, which hands
 * over a keyword and the Tokens left on its line. Counts that are too large are cut or dropped
 * with a warning through Clip, while values no data set can have are noted in the record's
 * "impossible" and do not stop the parse.
 */
#include "src/fe/fe_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"

namespace {

// The separators of keywords and most values, and of the further values of list keywords.
constexpr const char* kFull = " \t=\n\r";
constexpr const char* kBlank = " ";

// The code a wrong header leaves in the reader's "error_code".
constexpr int kNoHeader = 9203;

// The position in this table is the code kept in cell_types, and FEKTInfoDump uses the same table
// to turn codes back into names. A change of order changes the meaning of the codes.
const char* const kCellTypes[kFEKTInfoMaxCellTypes] = {
    "pt", "line", "tri", "quad", "tet", "pyr", "prism", "hex",
    "line2", "tri2", "quad2", "tet2", "pyr2", "prism2", "hex2"};

// The tokens of one line, taken one at a time with the separators each asks for.
class Tokens {
  public:
    // Leading separators are skipped, so a run of them counts as one and an empty token is not
    // returned. "dim1 = 64" gives "dim1" and then "64" with the full set. With blanks only, an "="
    // or a tab stays part of the token.
    explicit Tokens(std::string line) : s_(std::move(line)) {}
    std::optional<std::string> next(const char* seps) {
        while (at_ < s_.size() && std::strchr(seps, s_[at_])) ++at_;
        if (at_ >= s_.size()) return std::nullopt;
        const size_t start = at_;
        while (at_ < s_.size() && !std::strchr(seps, s_[at_])) ++at_;
        std::string t = s_.substr(start, at_ - start);
        if (at_ < s_.size()) ++at_;  // the separator that ended it
        return t;
    }

  private:
    std::string s_;
    size_t at_ = 0;
};

// A token names a keyword when its first n characters are the keyword's.
bool is(const std::string& token, const char* keyword, size_t n) {
    // The comparison minds case and ignores what follows the n characters: "integer" passes as
    // "int" with n 3. Where one keyword begins another, the longer one must therefore be tested
    // first or the shorter test must exclude it.
    return token.size() >= n && std::strncmp(token.c_str(), keyword, n) == 0;
}

// Text without a leading number gives 0 in both conversions, and characters after the number are
// ignored.
int to_int(const std::string& t) { return std::atoi(t.c_str()); }
double to_real(const std::string& t) { return std::atof(t.c_str()); }

// Keeps the first value no data set can have, for the reader's one line.
void impossible(FEKTInfoRecord& r, const std::string& what) {
    // Later findings are dropped, so the text tells of the earliest problem met, not of all of
    // them.
    if (r.impossible.empty()) r.impossible = what;
}

// A range or extent value read from the file: nan, inf and numbers beyond a double (atof gives
// inf) are no range; with as_float, numbers beyond a float neither (extents are kept as floats).
void check_real(FEKTInfoRecord& r, const std::string& key, int index, const std::string& token,
                double v, bool as_float) {
    // The cast to float comes before the test on purpose: 1e39 is finite as a double but becomes
    // infinite as a float, so it is refused as an extent and accepted as a value range.
    if (std::isfinite(as_float ? static_cast<double>(static_cast<float>(v)) : v)) return;
    impossible(r, key + " value " + std::to_string(index + 1) + " \"" + token +
                      "\" is no finite number");
}

// More nodes than this is no grid a server offers: 2^40, a terabyte per byte component.
constexpr int64_t kMostNodes = int64_t{1} << 40;
// The most nodes of the stand-in grid: 2^27, a 512^3 grid of some gigabytes in coordinates.
constexpr int64_t kMostShown = int64_t{1} << 27;

// Says once per parse what the file held that the record cannot.
class Clip {
  public:
    explicit Clip(std::string file) : file_(std::move(file)) {}
    void operator()(const char* what) {
        // The texts already given are kept in one string, and the text itself is the key. Two
        // places that pass the same words, such as the limit of 100 components, thus warn once
        // between them.
        if (told_.find(what) != std::string::npos) return;
        told_ += what;
        told_ += '\n';
        ERRverror("", ERR_WARNING, "the info file \"%s\" %s", file_.c_str(), what);
    }

  private:
    std::string file_;
    std::string told_;
};

// The lines of the file after its header, until its end or a line that starts with two
// form feeds. → false when the header is wrong.
template <typename F>
void each_line(FILE* fp, F&& f) {
    // Reading starts at the current position of the file and the first line is dropped as the
    // header, so the caller must rewind before each pass.
    char buf[1024];
    bool first = true;
    while (std::fgets(buf, sizeof buf, fp)) {
        if (first) {  // the header, checked by the caller
            first = false;
            continue;
        }
        if (buf[0] == '\f' && buf[1] == '\f') return;
        // A comment line needs its "#" in the first column.
        if (buf[0] == '#') continue;
        char* nl = std::strchr(buf, '\n');
        if (nl) *nl = '\0';
        Tokens t{std::string(buf)};
        const std::optional<std::string> key = t.next(kFull);
        if (!key) continue;
        // The test above sees form feeds only at the very start of the line; this one also catches
        // them after leading blanks or tabs.
        if (key->size() >= 2 && (*key)[0] == '\f' && (*key)[1] == '\f') return;
        // The key is already taken from t, so the callback finds the values next and chooses the
        // separators for each of them.
        f(*key, t);
    }
}

void reset_component(FEKTInfoComponent* c, int stride) {
    *c = FEKTInfoComponent{};
    // The stride is the one field that does not go back to its default here.
    c->stride = stride;
}

// The sub-keywords of "variable" and "coord" lines.
void component_options(FEKTInfoComponent* c, Tokens& t, int ndomains) {
    // Sub-keywords may come in any order until the line ends. "filetype" has to be tested before
    // "file", which is its beginning and would otherwise take its value as a file name.
    while (auto sub = t.next(kFull)) {
        if (is(*sub, "filetype", 8)) {
            // The codes are 0 for ascii, 2 for unformatted and 1 for every other word, in the
            // order of the names FEKTInfoDump prints.
            if (auto v = t.next(kFull)) c->filetype = is(*v, "ascii", 5) ? 0 : is(*v, "unformatted", 11) ? 2 : 1;
        } else if (is(*sub, "file", 4)) {
            if (auto v = t.next(kFull)) {
                c->filename = *v;
                c->has_filename = true;
            }
        } else if (is(*sub, "skip", 4)) {
            t.next(kBlank);
            for (int d = 0; d < ndomains; ++d)
                if (!t.next(kBlank)) break;
        } else if (is(*sub, "offset", 6)) {
            // The value is taken and dropped, so that it is not read as the next sub-keyword.
            t.next(kFull);
        } else if (is(*sub, "stride", 6)) {
            if (auto v = t.next(kFull)) c->stride = to_int(*v);
        }
    }
}

// A list whose first value is split at every separator and the rest at blanks only.
template <typename F>
void list(Tokens& t, int most, F&& f) {
    // The full set is needed for the first value to get past the "=" after the keyword. From then
    // on only blanks split: "unit = m/s kg\tm" gives "m/s" and then "kg\tm" as one value. At most
    // "most" values reach f, numbered from 0, and the rest of the line is ignored.
    const char* seps = kFull;
    for (int i = 0; i < most; ++i) {
        const std::optional<std::string> v = t.next(seps);
        if (!v) return;
        f(i, *v);
        seps = kBlank;
    }
}

// Gathers the single values and, above all, the counts that the arrays of the second pass are
// sized from. The order of the tests matters because keywords match by their beginning: "dim1"
// stands before "dim", and "downsize_i" before "downsize". A keyword that occurs again overwrites
// its earlier value.
void first_pass(FILE* fp, FEKTInfoRecord& r, Clip& clip) {
    each_line(fp, [&](const std::string& k, Tokens& t) {
        auto value = [&]() { return t.next(kFull); };
        // A keyword without a value leaves the field as it was.
        auto set_int = [&](int* where) {
            if (auto v = value()) *where = to_int(*v);
        };
        if (is(k, "ndim", 4)) {
            if (auto v = value()) {
                r.ndim = to_int(*v);
                r.ndim_given = 1;
                // The space takes the grid's dimension only while it has no value of its own, so
                // an "nspace" line read earlier is kept and one read later replaces it.
                if (r.nspace == 0) r.nspace = r.ndim;
            }
        } else if (is(k, "dim1", 4) || is(k, "dim2", 4) || is(k, "dim3", 4)) {
            if (auto v = value()) {
                // The digit in the keyword picks the axis: "dim3" gives '3' - '1' = 2.
                const int a = k[3] - '1';
                r.dim[a] = std::atoll(v->c_str());
                r.dim_given[a] = 1;
                // The value is stored even when it is below 1; the size checks in FEKTInfoParse
                // then count that axis as 1.
                if (r.dim[a] < 1) impossible(r, k.substr(0, 4) + " " + *v + " is below 1");
            }
        } else if (is(k, "dim", 3)) {
            if (auto v = value()) {
                if ((*v)[0] >= '1' && (*v)[0] <= '3') r.dim[(*v)[0] - '1'] = std::atoll(v->c_str());
            }
        } else if (is(k, "nspace", 5)) {
            auto v = value();
            r.nspace = v ? to_int(*v) : 3;
        } else if (is(k, "veclen", 6)) {
            set_int(&r.veclen);
            if (r.veclen < 0) impossible(r, "veclen " + std::to_string(r.veclen) + " is negative");
        } else if (is(k, "field", 5)) {
            auto v = value();
            // 0 is uniform, 1 rectilinear and 2 irregular; a missing or unknown word counts as
            // uniform.
            r.field_type = !v ? 0 : is(*v, "uniform", 7) ? 0 : is(*v, "rectilinear", 11) ? 1 : is(*v, "irregular", 9) ? 2 : 0;
        } else if (is(k, "ndomains", 8)) {
            if (auto v = value()) {
                r.ndomains = to_int(*v);
                if (r.ndomains > kFEKTInfoMaxDomains) {
                    clip("names more domains than the front end can take: the first 4096 are kept");
                    r.ndomains = kFEKTInfoMaxDomains;
                }
                // Both tables get one row of zeros per domain, and none for a count of 0 or less.
                // The second pass takes its limit from the number of rows, so the count has to be
                // cut before this point.
                const size_t rows = r.ndomains > 0 ? static_cast<size_t>(r.ndomains) : 0;
                r.domain_start.assign(rows, {0, 0, 0});
                r.domain_end.assign(rows, {0, 0, 0});
            }
        } else if (is(k, "filename", 8)) {
            if (auto v = value(); v && !v->empty()) {
                r.filename = *v;
                r.filename_given = 1;
            }
        } else if (is(k, "local_filename", 14)) {
            if (auto v = value(); v && !v->empty()) {
                r.local_filename = *v;
                r.local_filename_given = 1;
                // -1 stands for undecided. A local file name turns the field on only in that
                // state, so a "use_field" line wins whether it comes before or after this one.
                if (r.use_field == -1) r.use_field = 1;
            }
        } else if (is(k, "QW_filename", 8)) {
            if (auto v = value()) r.qw_filename = *v;
        } else if (is(k, "data_source", 11)) {
            if (auto v = value()) {
                r.data_source = to_int(*v);
                // This replaces a name read earlier, while a "filename" line further down replaces
                // it in turn. filename_given is left alone, as the name is not from the file.
                if (r.data_source == 1) r.filename = "QW.fld";
            }
        } else if (is(k, "sampling", 4)) {
            set_int(&r.sampling);
        } else if (is(k, "swap", 4)) {
            r.swap_given = 1;
            set_int(&r.swap);
        } else if (is(k, "endian", 6)) {
            if (auto v = value()) {
                r.endian_given = 1;
                if (is(*v, "big", 3)) r.endian = 0;
                else if (is(*v, "little", 6)) r.endian = 1;
                else if (is(*v, "xdr", 3)) r.endian = 2;
            }
        } else if (is(k, "local_swap", 10)) {
            set_int(&r.local_swap);
        } else if (is(k, "local_endian", 6)) {
            if (auto v = value()) {
                // The codes are not those of "endian": here big is 1 and little is 0, there big is
                // 0 and little is 1. The two fields cannot be compared directly.
                if (is(*v, "big", 3)) r.local_endian = 1;
                else if (is(*v, "little", 6)) r.local_endian = 0;
                else if (is(*v, "xdr", 3)) r.local_endian = 2;
            }
        } else if (is(k, "fileseparate", 5)) {
            set_int(&r.fileseparate);
        } else if (is(k, "nfiles", 5)) {
            set_int(&r.nfiles);
        } else if (is(k, "start_index", 11)) {
            set_int(&r.start_index);
        } else if (is(k, "end_index", 9)) {
            set_int(&r.end_index);
        } else if (is(k, "current_step", 12)) {
            set_int(&r.current_step);
        } else if (is(k, "overlap", 7)) {
            r.overlap_given = 1;
            set_int(&r.overlap);
        } else if (is(k, "calc_num", 7)) {
            r.calc_num_given = 1;
            list(t, 3, [&](int i, const std::string& v) { r.calc_num[i] = to_int(v); });
            // Widened to 64 bits before multiplying, so that a product beyond an int can still be
            // compared with the limit. For "calc_num 2 4 1" the total is 8.
            const int64_t total = int64_t{r.calc_num[0]} * r.calc_num[1] * r.calc_num[2];
            if (total > kFEKTInfoMaxCalc) {
                clip("names more computation processes than the front end can take: its "
                     "calc grids are left out");
                // A total of 0 makes the second pass skip the "calc_grid" lines.
                r.total_calc_num = 0;
            } else {
                r.total_calc_num = static_cast<int>(total);
            }
        } else if (is(k, "kltv_methods", 12)) {
            set_int(&r.kltv_methods);
        } else if (is(k, "qrv_methods", 11)) {
            set_int(&r.qrv_methods);
        } else if (is(k, "downsize_i", 10)) {
            set_int(&r.downsize_i);
        } else if (is(k, "downsize_j", 10)) {
            set_int(&r.downsize_j);
        } else if (is(k, "downsize_k", 10)) {
            set_int(&r.downsize_k);
        } else if (is(k, "downsize", 8)) {
            set_int(&r.downsize);
        } else if (is(k, "use_field", 9)) {
            set_int(&r.use_field);
        } else if (is(k, "node_veclen", 11) || is(k, "cell_veclen", 11)) {
            // Both keywords have 11 characters and differ in the first, which decides where the
            // result goes.
            const bool node = k[0] == 'n';
            const std::optional<std::string> c = t.next(kFull);
            if (!c) return;
            // A negative count drops the whole line after it is noted, since the count is used as
            // a size below.
            if (to_int(*c) < 0) {
                impossible(r, k.substr(0, 11) + " " + *c + ": a negative number of components");
                return;
            }
            int n = to_int(*c);
            if (n > kFEKTInfoMaxComponents) {
                clip("names more components than the front end can take: the first 100 are kept");
                n = kFEKTInfoMaxComponents;
            }
            // Element 0 holds the count and elements 1 to n the vector lengths, which stay 1 where
            // the line ends early: "node_veclen 3 1 3" gives {3, 1, 3, 1}.
            std::vector<int> lens(static_cast<size_t>(n) + 1, 1);
            lens[0] = n;
            for (int i = 1; i <= n; ++i) {
                const std::optional<std::string> v = t.next(kBlank);
                if (!v) break;
                lens[static_cast<size_t>(i)] = to_int(*v);
                if (lens[static_cast<size_t>(i)] < 1)
                    impossible(r, k.substr(0, 11) + ": component " + std::to_string(i - 1) +
                                      " has the vector length " + *v + ", below 1");
            }
            if (node) {
                // For nodes the count also becomes the number of components, just as a "veclen"
                // line sets it; whichever line comes last decides.
                r.veclen = n;
                r.node_veclen = lens;
            } else {
                r.cell_count = n;
                r.cell_veclen = lens;
            }
        }
    });
}

// Fills the arrays that FEKTInfoParse sized after the first pass. Their sizes bound the loops
// here, so surplus values on a line are ignored and missing ones keep their defaults.
void second_pass(FILE* fp, FEKTInfoRecord& r) {
    const int ncomp = static_cast<int>(r.components.size());
    // nspace comes from the file unchecked, while an extent has three entries at most.
    const int space = r.nspace < 0 ? 0 : r.nspace > 3 ? 3 : r.nspace;
    each_line(fp, [&](const std::string& k, Tokens& t) {
        // "data" is also the beginning of "data_source", which the first pass handles and which
        // must not be taken for a data type.
        if (is(k, "data", 4) && !is(k, "data_source", 11)) {
            const std::optional<std::string> v = t.next(kFull);
            if (!v) return;
            struct Word { const char* name; size_t n; int type; bool xdr; };
            static const Word words[] = {
                {"byte", 4, 1, false},      {"char", 4, 0, false},       {"short", 4, 2, false},
                {"int", 3, 3, false},       {"float", 5, 4, false},      {"double", 6, 5, false},
                {"xdr_byte", 8, 1, false},  {"xdr_char", 8, 0, true},    {"xdr_short", 9, 2, true},
                {"xdr_int", 7, 3, true},    {"xdr_float", 9, 4, true},   {"xdr_double", 10, 5, true}};
            // The type used when no word of the table matches. The numbers are positions in the
            // type names of FEKTInfoDump, where 1 is Byte.
            r.data_type = 1;
            for (const Word& w : words)
                if (is(*v, w.name, w.n)) {
                    r.data_type = w.type;
                    if (w.xdr) r.xdr_data = 2;
                    break;
                }
        } else if (is(k, "label", 5)) {
            if (ncomp == 0) return;
            const std::optional<std::string> v = t.next(kFull);
            char name[16];
            std::snprintf(name, sizeof name, "data%02d", 0);
            // A "label" line without names still labels the first component, as "data00".
            // Components after the last name given stay without a label.
            r.components[0].label = v ? *v : name;
            r.components[0].has_label = true;
            for (int i = 1; i < ncomp; ++i) {
                const std::optional<std::string> w = t.next(kBlank);
                if (!w) break;
                r.components[static_cast<size_t>(i)].label = *w;
                r.components[static_cast<size_t>(i)].has_label = true;
            }
        } else if (is(k, "cell_label", 10) || is(k, "node_label", 10)) {
            const bool cell = k[0] == 'c';
            const int n = cell ? r.cell_count : ncomp;
            std::vector<std::string>& labels = cell ? r.cell_labels : r.node_labels;
            // All n entries are written: with three cells, "cell_label a b" gives "a", "b" and
            // "data2". The label arrays have 100 entries, and both counts have been cut to that
            // limit.
            for (int i = 0; i < n; ++i) {
                const std::optional<std::string> v = t.next(kFull);
                labels[static_cast<size_t>(i)] = v ? *v : "data" + std::to_string(i);
            }
            (cell ? r.cell_labels_given : r.node_labels_given) = 1;
        } else if (is(k, "unit", 4)) {
            list(t, ncomp, [&](int i, const std::string& v) {
                r.components[static_cast<size_t>(i)].unit = v;
                r.components[static_cast<size_t>(i)].has_unit = true;
            });
        } else if (is(k, "domain_boundary", 15)) {
            if (auto v = t.next(kFull)) r.domain_boundary = to_int(*v);
        } else if (is(k, "domain_decomposition", 20)) {
            // Each axis named on the line is marked: "dim1 dim3" leaves {1, 0, 1} if nothing was
            // marked before.
            while (auto v = t.next(kFull))
                for (int a = 0; a < 3; ++a)
                    if (is(*v, a == 0 ? "dim1" : a == 1 ? "dim2" : "dim3", 4)) r.decomposition[a] = 1;
        } else if (is(k, "domains_start_dim1", 18) || is(k, "domains_start_dim2", 18) ||
                   is(k, "domains_start_dim3", 18) || is(k, "domains_end_dim1", 16) ||
                   is(k, "domains_end_dim2", 16) || is(k, "domains_end_dim3", 16)) {
            const bool start = is(k, "domains_start", 13);
            auto& table = start ? r.domain_start : r.domain_end;
            // The digit of the axis is at position 17 in "domains_start_dim2" and at 15 in
            // "domains_end_dim2"; both give column 1.
            const int column = k[start ? 17 : 15] - '1';
            int d = 0;
            while (auto v = t.next(kFull)) {
                // Row d belongs to the d-th value of the line, and values beyond the number of
                // domains are dropped.
                if (d >= static_cast<int>(table.size())) break;
                table[static_cast<size_t>(d++)][static_cast<size_t>(column)] = to_int(*v);
            }
        } else if (is(k, "variable", 8)) {
            const std::optional<std::string> v = t.next(kFull);
            if (!v) return;
            const int n = to_int(*v);
            if (n < 1 || n > ncomp) return;  // no such component: the line says nothing
            FEKTInfoComponent& c = r.components[static_cast<size_t>(n - 1)];
            // Only the stride is reset. A full reset would erase the label, unit and range that
            // other lines may already have stored in this component.
            c.stride = 1;
            component_options(&c, t, r.ndomains);
        } else if (is(k, "coord", 5)) {
            const std::optional<std::string> v = t.next(kFull);
            if (!v) return;
            const int n = to_int(*v);
            if (n < 1 || n > 3) return;
            FEKTInfoComponent& c = r.coordinates[n - 1];
            // No other keyword writes to a coordinate, so the whole entry can start afresh, and a
            // repeated "coord" line keeps nothing of the earlier one.
            reset_component(&c, 1);
            component_options(&c, t, r.ndomains);
        } else if (is(k, "min_ext", 7) || is(k, "max_ext", 7)) {
            const bool lo = k[1] == 'i';
            r.extent_given = 1;
            for (int i = 0; i < space; ++i) {
                const std::optional<std::string> v = t.next(kFull);
                if (!v) break;
                check_real(r, lo ? "min_ext" : "max_ext", i, *v, to_real(*v), true);
                const float x = static_cast<float>(to_real(*v));
                (lo ? r.min_ext : r.max_ext)[i] = x;
                // The maxima follow the minima directly at the grid's dimension: with ndim 2 they
                // go to places 2 and 3, with ndim 3 to 3 to 5. ndim is whatever the file says,
                // hence the test of the range before the write.
                const int at = lo ? i : r.ndim + i;
                if (at >= 0 && at < 6) r.points[at] = x;
            }
        } else if (is(k, "min_val", 7) || is(k, "max_val", 7)) {
            const bool lo = k[1] == 'i';
            (lo ? r.min_val_given : r.max_val_given) = 1;
            list(t, ncomp, [&](int i, const std::string& v) {
                check_real(r, lo ? "min_val" : "max_val", i, v, to_real(v), false);
                (lo ? r.components[static_cast<size_t>(i)].min : r.components[static_cast<size_t>(i)].max) = to_real(v);
            });
            // The plain arrays repeat the range of each component. With two components "min_val 5"
            // leaves {5, 0}, since the second keeps its default.
            for (int i = 0; i < ncomp; ++i) {
                r.min_values[static_cast<size_t>(i)] = r.components[static_cast<size_t>(i)].min;
                r.max_values[static_cast<size_t>(i)] = r.components[static_cast<size_t>(i)].max;
            }
        } else if (is(k, "calc_grid_i", 11) || is(k, "calc_grid_j", 11) || is(k, "calc_grid_k", 11)) {
            if (r.total_calc_num <= 0) return;
            // The last letter of the keyword picks the axis: 'i', 'j' and 'k' give 0, 1 and 2.
            std::vector<int>& grid = r.calc_grid[k[10] - 'i'];
            grid.assign(static_cast<size_t>(r.total_calc_num), 0);
            list(t, r.total_calc_num, [&](int i, const std::string& v) { grid[static_cast<size_t>(i)] = to_int(v); });
        } else if (is(k, "cell_type", 9)) {
            // A repeated line replaces the list instead of adding to it.
            r.cell_types.clear();
            list(t, kFEKTInfoMaxCellTypes, [&](int, const std::string& v) {
                r.cell_types.push_back(FEKTInfoCellTypeIndex(v.c_str()));
            });
        } else if (is(k, "node_max_val", 12) || is(k, "node_min_val", 12) ||
                   is(k, "cell_max_val", 12) || is(k, "cell_min_val", 12)) {
            // Character 0 tells node from cell, and character 6 is the 'a' of "max" or the 'i' of
            // "min".
            const bool node = k[0] == 'n', hi = k[6] == 'a';
            (node ? (hi ? r.node_max_given : r.node_min_given) : (hi ? r.cell_max_given : r.cell_min_given)) = 1;
            std::vector<double>& into = node ? (hi ? r.node_max : r.node_min) : (hi ? r.cell_max : r.cell_min);
            // The array was sized from the matching "node_veclen" or "cell_veclen" line. Without
            // such a line it is empty and no value is stored, although the flag above is set.
            list(t, static_cast<int>(into.size()), [&](int i, const std::string& v) {
                check_real(r, k.substr(0, 12), i, v, to_real(v), false);
                into[static_cast<size_t>(i)] = to_real(v);
            });
        }
    });
}

}  // namespace

// Gives a position in kCellTypes, without regard to case and with the first match winning. A null,
// empty or unmatched name gives 0, the same as "pt".
int FEKTInfoCellTypeIndex(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    if (n < 1) return 0;
    for (int i = 0; i < kFEKTInfoMaxCellTypes; ++i)
        if (strncasecmp(kCellTypes[i], name, n - 1) == 0) return i;
    return 0;
}

void FEKTInfoFree(FEKTInfoRecord* record) {
    // Assigning a fresh record releases what the strings and vectors held and restores the
    // defaults, so the record can be used again. Null is accepted.
    if (record) *record = FEKTInfoRecord{};
}

// Returns 0 for a null file or record and for a wrong header, which also sets the reader's
// "error_code". Otherwise it returns 1, even when "impossible" holds a text, so the caller has to
// look at that field as well.
int FEKTInfoParse(FILE* fp, FEKTInfoRecord* record, OMobj_id reader) {
    if (!fp || !record) return 0;
    FEKTInfoRecord& r = *record;
    // Cleared before the header is checked: a refused file leaves an empty record, not the
    // contents of the file before it.
    r = FEKTInfoRecord{};
    const kt::om::Params p(reader);
    Clip clip(p.get_string("filename").value_or("?"));
    std::rewind(fp);
    char header[1024];
    // An empty file has no header to compare. Both passes then read nothing and the record keeps
    // its defaults.
    if (std::fgets(header, sizeof header, fp)) {
        if (std::strncmp(header, "# D_ZIV", 7) != 0 && std::strncmp(header, "# ZIV", 5) != 0) {
            p.set("error_code", kNoHeader);
            return 0;
        }
    }
    std::rewind(fp);
    first_pass(fp, r, clip);

    // Still undecided means that neither "use_field" nor a local file name was given.
    if (r.use_field == -1) r.use_field = 0;
    // The negative number is already noted in "impossible"; it must not reach the casts to size_t
    // below, where it would become a huge size.
    if (r.veclen < 0) r.veclen = 0;
    {
        // The grid's node count over its axes (those the file leaves out count 100).
        int64_t nodes = 1;
        bool too_many = false;
        for (int a = 0; a < std::clamp(r.ndim, 1, 3) && !too_many; ++a) {
            const int64_t d = std::max<int64_t>(r.dim[a], 1);
            // Dividing the limit avoids a product that could overflow. With 2^30 nodes so far an
            // axis of 1024 just fits, as 2^40 / 2^30 = 1024, and 1025 is too many.
            too_many = d > kMostNodes / nodes;
            nodes *= too_many ? 1 : d;
        }
        std::string d;
        for (int a = 0; a < std::clamp(r.ndim, 1, 3); ++a)
            d += (a ? " x " : "") + std::to_string(r.dim[a]);
        if (too_many) impossible(r, "a grid of " + d + " nodes is more than any data set holds");
        // The stand-in the front end shows until results arrive is the grid down-sized by the
        // file's factors, at least 4 nodes an axis; it is made at once, so it must fit memory.
        const int downsize = r.downsize < 1 ? 8 : r.downsize;
        // An axis without a factor of its own takes the common one, which is 8 when the file gives
        // none or one below 1.
        const int factor[3] = {r.downsize_i < 1 ? downsize : r.downsize_i,
                               r.downsize_j < 1 ? downsize : r.downsize_j,
                               r.downsize_k < 1 ? downsize : r.downsize_k};
        int64_t shown = 1;
        // Skipped for a grid already refused, whose axes could overflow this product. 4096 nodes
        // on each of three axes become 512, and 512^3 is exactly 2^27, which is still accepted;
        // doubling one axis is too much. An axis of 10 gives 10 / 8 = 1 and is raised to 4.
        for (int a = 0; a < std::clamp(r.ndim, 1, 3) && !too_many; ++a)
            shown *= std::max<int64_t>(std::max<int64_t>(r.dim[a], 1) / factor[a], 4);
        if (!too_many && shown > kMostShown)
            impossible(r, "a grid of " + d + " nodes down-sized to " + std::to_string(shown) +
                              " nodes is more than the front end can show before results arrive: "
                              "a larger downsize is needed");
    }
    // A "node_veclen" count was cut in the first pass, but a "veclen" line was not. The label
    // arrays below have just this many entries.
    if (r.veclen > kFEKTInfoMaxComponents) {
        clip("names more components than the front end can take: the first 100 are kept");
        r.veclen = kFEKTInfoMaxComponents;
    }
    FEKTInfoComponent c;
    // Each component starts with the number of components as its stride and 0 to 255 as its range;
    // a "variable" line sets the stride back to 1.
    reset_component(&c, r.veclen);
    c.min = 0;
    c.max = 255;
    r.components.assign(static_cast<size_t>(r.veclen), c);
    r.min_values.assign(static_cast<size_t>(r.veclen), 0);
    r.max_values.assign(static_cast<size_t>(r.veclen), 255);
    r.node_labels.assign(kFEKTInfoMaxComponents, "");
    r.cell_labels.assign(kFEKTInfoMaxComponents, "");
    // Element 0 is the count, so there is one range of 0 to 100 for each node component, and none
    // when the keyword is missing.
    if (!r.node_veclen.empty() && r.node_veclen[0] > 0) {
        r.node_min.assign(static_cast<size_t>(r.node_veclen[0]), 0);
        r.node_max.assign(static_cast<size_t>(r.node_veclen[0]), 100);
    }
    if (!r.cell_veclen.empty() && r.cell_veclen[0] > 0) {
        r.cell_min.assign(static_cast<size_t>(r.cell_veclen[0]), 0);
        r.cell_max.assign(static_cast<size_t>(r.cell_veclen[0]), 100);
    }
    r.cell_types.clear();
    r.sampling_all = r.sampling == 2 ? 0 : 1;

    // From here on the arrays must keep their sizes, as the second pass indexes them by the counts
    // found above.
    std::rewind(fp);
    second_pass(fp, r);

    // A missing list becomes a count of 0, so that element 0 can be read in any parsed record.
    if (r.node_veclen.empty()) r.node_veclen = {0};
    if (r.cell_veclen.empty()) {
        r.cell_veclen = {0};
        r.cell_count = 0;
    }
    // Without ndim the second pass had no proper place for the maxima. The box is written again
    // with minima at 0 to 2 and maxima at 3 to 5.
    if (!r.ndim_given) {
        for (int i = 0; i < 3; ++i) {
            r.points[i] = r.min_ext[i];
            r.points[3 + i] = r.max_ext[i];
        }
    }
    // Names are made up only for the entries in use: "data0", "data1" and so on. The rest of the
    // 100 stay empty.
    if (!r.cell_labels_given)
        for (int i = 0; i < r.cell_count; ++i) r.cell_labels[static_cast<size_t>(i)] = "data" + std::to_string(i);
    if (!r.node_labels_given)
        for (int i = 0; i < r.veclen; ++i) r.node_labels[static_cast<size_t>(i)] = "data" + std::to_string(i);
    return 1;
}

// Prints the record to standard output. Codes are checked against the length of their name table
// before use, since a record need not come from a successful parse.
void FEKTInfoDump(const FEKTInfoRecord& r) {
    std::printf("ndim = %d \n", r.ndim);
    std::printf("dims = { %d , %d ,%d } \n", static_cast<int>(r.dim[0]), static_cast<int>(r.dim[1]),
                static_cast<int>(r.dim[2]));
    std::printf("nspace= %d \n", r.nspace);
    std::printf("nnode_data = %d \n", r.veclen);
    static const char* const types[] = {"Char", "Byte", "Short", "Int", "Float", "Double"};
    if (r.data_type >= 0 && r.data_type <= 5) std::printf("Type = %s\n", types[r.data_type]);
    else std::printf("Type = Unknown (%d)\n", r.data_type);
    static const char* const fields[] = {"Unif", "Rect", "Irreg"};
    if (r.field_type >= 0 && r.field_type <= 2) std::printf("Field Type = %s\n", fields[r.field_type]);
    else std::printf("Field Type = Unknown (%d)\n", r.field_type);
    std::printf("points={%g,%g,%g,%g,%g,%g}\n", r.points[0], r.points[1], r.points[2], r.points[3],
                r.points[4], r.points[5]);
    std::printf("ndomains = %d\n", r.ndomains);
    std::printf("domain_decomposition = {%d,%d,%d}\n", r.decomposition[0], r.decomposition[1],
                r.decomposition[2]);
    for (size_t d = 0; d < r.domain_start.size(); ++d) {
        std::printf("domains_st[%d] = {%d, %d,%d}\n", static_cast<int>(d), r.domain_start[d][0],
                    r.domain_start[d][1], r.domain_start[d][2]);
        if (d < r.domain_end.size())
            std::printf("domains_en[%d] = {%d, %d, %d}\n", static_cast<int>(d), r.domain_end[d][0],
                        r.domain_end[d][1], r.domain_end[d][2]);
    }
    // Coordinates are printed with undef set, so their missing texts show as UNDEF; for variables
    // such lines are left out.
    auto component = [](const FEKTInfoComponent& c, bool undef) {
        if (c.has_filename) std::printf(" filename = %s\n", c.filename.c_str());
        else if (undef) std::printf(" filename = UNDEF\n");
        if (c.has_label) std::printf(" label = %s\n", c.label.c_str());
        else if (undef) std::printf(" label = UNDEF\n");
        if (c.has_unit) std::printf(" unit = %s\n", c.unit.c_str());
        else if (undef) std::printf(" unit = UNDEF\n");
        static const char* const kinds[] = {"Ascii", "Binary", "Unformated"};
        std::printf(" filetype = %s\n\n", c.filetype >= 0 && c.filetype <= 2 ? kinds[c.filetype] : "Unknown");
        std::printf(" stride      = %d\n", c.stride);
        std::printf(" unformatted = %d\n", c.unformatted);
        std::printf(" min = %g\n", c.min);
        std::printf(" max = %g\n", c.max);
    };
    for (size_t i = 0; i < r.components.size(); ++i) {
        std::printf("variable %d\n", static_cast<int>(i));
        component(r.components[i], false);
    }
    for (int i = 0; i < 3; ++i) {
        std::printf("coordinate %d\n", i);
        component(r.coordinates[i], true);
    }
    std::printf("Keltrova-QRV Header\n");
    if (!r.filename.empty()) std::printf("filename = %s\n", r.filename.c_str());
    if (r.local_filename_given) std::printf("local_filename = %s\n", r.local_filename.c_str());
    if (!r.qw_filename.empty()) std::printf("QW_filename = %s\n", r.qw_filename.c_str());
    std::printf("swap = %d\n", r.swap);
    std::printf("endian = %d\n", r.endian);
    std::printf("local_swap = %d\n", r.local_swap);
    std::printf("local_endian = %d\n", r.local_endian);
    std::printf("start_index = %d\n", r.start_index);
    std::printf("nstep = %d\n", r.nstep);
    std::printf("nfiles = %d\n", r.nfiles);
    std::printf("current_step = %d\n", r.current_step);
    std::printf("calc_num = {%d,%d,%d}\n", r.calc_num[0], r.calc_num[1], r.calc_num[2]);
    for (int a = 0; a < 3; ++a) {
        const char axis = static_cast<char>('i' + a);
        // A grid is empty when its line was missing or when no usable total of processes was
        // known.
        if (r.calc_grid[a].empty()) {
            std::printf("calc_grid_%c= UNDEF\n", axis);
            continue;
        }
        std::printf("calc_grid_%c=", axis);
        for (int v : r.calc_grid[a]) std::printf(" %d, ", v);
        std::printf("\n");
    }
    if (!r.min_values.empty()) {
        std::printf("min_val=");
        for (double v : r.min_values) std::printf(" %f, ", v);
        std::printf("\n");
    }
    if (!r.max_values.empty()) {
        std::printf("max_val=");
        for (double v : r.max_values) std::printf(" %f, ", v);
        std::printf("\n");
    }
    std::printf("cell type =<");
    // A code outside the table is printed as entry 0, "pt".
    for (int t : r.cell_types) std::printf("| %s ", kCellTypes[t >= 0 && t < kFEKTInfoMaxCellTypes ? t : 0]);
    std::printf("|>\n");
    // Expects lens in the form the parser builds, with the count first and the vector lengths
    // after it; the number printed as "veclen" is thus the count.
    auto ranges = [](const char* what, const std::vector<int>& lens, const std::vector<double>& lo,
                     const std::vector<double>& hi) {
        std::printf(" %s veclen = %d ", what, lens.empty() ? 0 : lens[0]);
        for (size_t i = 1; i < lens.size(); ++i) std::printf(", %d ", lens[i]);
        std::printf("\n%s min val = ", what);
        for (double v : lo) std::printf(", %f ", v);
        std::printf("\n%s max val = ", what);
        for (double v : hi) std::printf(", %f ", v);
        std::printf("\n");
    };
    ranges("node", r.node_veclen, r.node_min, r.node_max);
    ranges("cell", r.cell_veclen, r.cell_min, r.cell_max);
}
