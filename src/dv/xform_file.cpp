#include "src/dv/xform_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/om/params.h"
#include "platform/os/view_xform_file.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace {

constexpr const char kWriteRoutine[] = "KTGDwrite_xform_update";
constexpr const char kReadRoutine[] = "KTGDread_xform_update";
constexpr const char kMviewRoutine[] = "KTGDmview_xfmfile_update";

constexpr const char kHeader[] = "# Keltrova Xfrom:1.00";

// Lines are read 255 characters at a time; the rest of a longer line is a line of its own.
constexpr int kLineRoom = 256;

// Longer files are no view transform.
constexpr size_t kMaxFile = 64 * 1024;

// The first blank-separated word begins with "#". A line without any word is data (which no
// slot takes).
bool is_comment(const char* line) {
    while (*line && std::isspace(static_cast<unsigned char>(*line))) ++line;
    return *line == '#';
}

std::string path_of(OMobj_id obj) {
    std::string p = OMobj_path_text(obj, OMnull_obj);
    return p.empty() ? "?" : p;
}

// The transform's arrays; false (with the name of the first one missing) when the matrix, the
// translation or the centre is not there or too short. The original and data centres are
// saved when the transform has both: an object's own transform has neither, and is saved in
// the file's short form, which the reader takes as well.
}  // namespace

bool KTxform_file_from(OMobj_id xform, KTxform_file* x, const char** missing) {
    const kt::om::Params p(xform);
    struct Want {
        const char* name;
        float* to;
        int64_t n;
    } const wants[] = {{"mat", x->mat, 16},
                       {"xlate", x->xlate, 3},
                       {"center", x->center, 3},
                       {"ocenter", x->ocenter, 3},
                       {"dcenter", x->dcenter, 3}};
    int found = 0;
    for (const Want& w : wants) {
        const ArrBlock<const float> a = p.get_array<float>(w.name);
        if (!a || a.size() < w.n) {
            if (found < 3) {
                *missing = w.name;
                return false;
            }
            break;
        }
        std::memcpy(w.to, a.get(), sizeof(float) * static_cast<size_t>(w.n));
        ++found;
    }
    x->has_centres = found == 5;
    return true;
}

bool KTxform_file_to(OMobj_id xform, const KTxform_file& x) {
    const kt::om::Params t(xform);
    OMbegin_op();
    bool ok = true;
    // A transform without the original and data centres (an object's own) takes the rest.
    if (x.has_centres && !OMis_null_obj(t.find("ocenter")) && !OMis_null_obj(t.find("dcenter"))) {
        ok = t.set_array("ocenter", x.ocenter, 3) && ok;
        ok = t.set_array("dcenter", x.dcenter, 3) && ok;
    }
    ok = t.set_array("mat", x.mat, 16) && ok;
    ok = t.set_array("xlate", x.xlate, 3) && ok;
    ok = t.set_array("center", x.center, 3) && ok;
    OMend_op();
    return ok;
}

namespace {

void append_line(std::string& out, const float* v, int n, bool blank_after_last) {
    char buf[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, (i + 1 < n || blank_after_last) ? "%f " : "%f", v[i]);
        out += buf;
    }
    out += '\n';
}

}  // namespace

std::string KTxform_file_text(const KTxform_file& x) {
    std::string t = std::string(kHeader) + "\n";
    for (int r = 0; r < 4; ++r) append_line(t, x.mat + 4 * r, 4, true);
    append_line(t, x.xlate, 3, false);
    append_line(t, x.center, 3, false);
    if (x.has_centres) {
        append_line(t, x.ocenter, 3, false);
        append_line(t, x.dcenter, 3, false);
    }
    return t;
}

int KTparse_xform_text(const std::string& text, KTxform_file* out, std::string* why) {
    // Lines as the file reader sees them: at most kLineRoom - 1 characters at a time, the rest of
    // a longer line a line of its own.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl + 1;
        for (size_t piece = at; piece < end; piece += kLineRoom - 1)
            lines.push_back(text.substr(piece, std::min<size_t>(kLineRoom - 1, end - piece)));
        at = end;
    }
    if (lines.empty()) {
        if (why) *why = "it is empty";
        return 2;
    }
    if (std::strncmp(lines[0].c_str(), kHeader, sizeof kHeader - 1) != 0) {
        if (why) *why = std::string("it does not begin with \"") + kHeader + "\"";
        return 2;
    }
    KTxform_file x;
    int slot = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const char* line = lines[i].c_str();
        if (is_comment(line)) continue;
        if (slot >= 8) {
            ++slot;
            continue;
        }
        // A line short of numbers is passed over and the slot takes the next one. The count of
        // numbers read decides, so that any value (99999.5 too) is a value.
        float v[4];
        const int want = slot < 4 ? 4 : 3;
        const int got = want == 4 ? std::sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3])
                                  : std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]);
        if (got < want) continue;
        float* to = slot < 4   ? x.mat + 4 * slot
                    : slot == 4 ? x.xlate
                    : slot == 5 ? x.center
                    : slot == 6 ? x.ocenter
                                : x.dcenter;
        std::memcpy(to, v, sizeof(float) * static_cast<size_t>(want));
        ++slot;
    }
    if (slot != 6 && slot != 8) {
        if (why)
            *why = "it holds " + std::to_string(slot) +
                   " lines of numbers after its header, where a view transform has 6 or 8";
        return 1;
    }
    x.has_centres = slot == 8;
    // Numbers too large for a float (1e308) read as inf: like nan they would make every point
    // of the view nan, and an all-zero matrix puts the whole scene at one point.
    const struct {
        const char* what;
        const float* v;
        int n;
    } parts[] = {{"matrix", x.mat, 16},
                 {"translation", x.xlate, 3},
                 {"centre", x.center, 3},
                 {"original centre", x.ocenter, x.has_centres ? 3 : 0},
                 {"data centre", x.dcenter, x.has_centres ? 3 : 0}};
    for (const auto& part : parts)
        for (int i = 0; i < part.n; ++i)
            if (!std::isfinite(part.v[i])) {
                if (why) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf,
                                  "its %s holds %s, which is no number a transform can take",
                                  part.what, std::isnan(part.v[i]) ? "nan" : "a value too large for a float");
                    *why = buf;
                }
                return 1;
            }
    if (std::all_of(x.mat, x.mat + 16, [](float v) { return v == 0.0f; })) {
        if (why) *why = "its matrix is all zeros, which shows nothing";
        return 1;
    }
    *out = x;
    return 0;
}

int KTread_xform_file(const char* path, KTxform_file* out, std::string* why) {
    std::string expanded;
    if (!path || !*path || !kt_io::expand_name(path, expanded)) {
        if (why) *why = "no file is named";
        return 2;
    }
    FILE* fp = kt_io::open_input(expanded);
    if (!fp) {
        if (why) *why = kt_io::why_unopened(expanded, errno);
        return 2;
    }
    // A view transform is a dozen short lines: a file much longer is none.
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0 && text.size() < kMaxFile) text.append(buf, n);
    const bool read_error = std::ferror(fp) != 0;
    std::fclose(fp);
    if (read_error) {
        if (why) *why = "it cannot be read to its end";
        return 2;
    }
    if (text.size() >= kMaxFile) {
        if (why) *why = "it is far longer than a view transform";
        return 1;
    }
    return KTparse_xform_text(text, out, why);
}

int KTGDwrite_xform_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get("go", 0) != 1) return 1;
    const std::string name = p.get_string("filename").value_or("");
    const OMobj_id xform = p.find("Xform");
    KTxform_file x;
    const char* missing = "Xform";
    if (OMis_null_obj(xform) || !KTxform_file_from(xform, &x, &missing)) {
        ERRerror(kWriteRoutine, 2, ERR_ERROR, "cannot save the view transform of %s: it has no \"%s\"",
                 path_of(obj).c_str(), missing);
        return 0;
    }
    if (name.empty()) {
        ERRerror(kWriteRoutine, 1, ERR_ERROR, "cannot save the view transform of %s: no file is named",
                 path_of(obj).c_str());
        return 0;
    }
    kt_io::OutputFile out = kt_io::OutputFile::open(name.c_str(), "w");
    if (!out) {
        ERRerror(kWriteRoutine, 2, ERR_ERROR, "cannot write \"%s\": %s", name.c_str(),
                 out.why().c_str());
        return 0;
    }
    out.text(KTxform_file_text(x).c_str());
    if (!out.close()) {
        ERRerror(kWriteRoutine, 2, ERR_ERROR, "could not write all of \"%s\": %s", name.c_str(),
                 out.why().c_str());
        return 0;
    }
    return 1;
}

int KTGDread_xform_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get("go", 0) != 1) return 0;
    const std::string name = p.get_string("filename").value_or("");
    const OMobj_id xform = p.find("Xform");
    if (OMis_null_obj(xform)) {
        ERRerror(kReadRoutine, 1, ERR_ERROR, "cannot load a view transform into %s: it has no \"Xform\"",
                 path_of(obj).c_str());
        return 1;
    }
    KTxform_file x;
    std::string why;
    const int r = KTread_xform_file(name.c_str(), &x, &why);
    if (r != 0) {
        // One line, naming the file; the transform stays as it was.
        if (r == 1)
            ERRerror(kReadRoutine, 2, ERR_ERROR, "\"%s\" is no view transform: %s", name.c_str(),
                     why.c_str());
        else
            ERRerror(kReadRoutine, 2, ERR_ERROR, "cannot read the view transform \"%s\": %s",
                     name.c_str(), why.c_str());
        return 1;
    }
    OMpush_ctx(obj, 1, 2, 0);
    const bool ok = KTxform_file_to(xform, x);
    OMpop_ctx(obj);
    if (!ok) {
        ERRerror(kReadRoutine, 2, ERR_ERROR, "cannot set every value of %s from \"%s\"",
                 path_of(xform).c_str(), name.c_str());
        return 1;
    }
    return 0;
}

int KTGDmview_xfmfile_update(OMobj_id obj, int, int) {
    const std::string file = kt::os::sharedViewXformFile();
    if (file.empty()) {
        ERRerror(kMviewRoutine, 1, ERR_ERROR,
                 "%s has no file for the shared view transform: the user's temporary folder "
                 "cannot be had",
                 path_of(obj).c_str());
        return 0;
    }
    const kt::om::Params p(obj);
    OMpush_ctx(obj, 1, 2, 0);
    p.set("xfm_file", file);
    p.set("wt_ok", 1);
    p.set("ctl_xfm_file", file);
    p.set("done", 1);
    OMpop_ctx(obj);
    return 1;
}
