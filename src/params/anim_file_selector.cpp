// Keltrova.KTanimFileSelector: the user picks an animation list; a list file ("# Keltrova Anim")
// has every image it names converted into the project's numbered frame files by the image
// converter, an applet page ("<! Keltrova Animation File 2.0>") gives its frame folder and
// frame count.
//
// The list is data from anywhere: its lines reach the converter as arguments of their own,
// never through a shell, and every line must be a plain file name before anything is
// converted.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/paths.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/process.h"
#include "src/params/object_types.h"
#include "src/params/util_common.h"

namespace {

using kt_util_obj::image_converter;
using kt_util_obj::kImageConverter;

constexpr const char* kSelector = "KTanimFileSelector";
// A list is a small text: lines beyond this length or files beyond this size are no list.
constexpr size_t kMaxLine = 8192;
constexpr long long kMaxBytes = 64LL << 20;
// Frame files are numbered with seven digits.
constexpr long kMaxFrames = 9999999;

// The lines of a text file, without their line ends ("\r\n" too).
class ListLines {
  public:
    explicit ListLines(FILE* fp) : fp_(fp) {}
    // The next line → false at the end of the file, or when the file is no text list (a line
    // too long, too many bytes, a read error: why() says which).
    bool next(std::string& line) {
        line.clear();
        if (!why_.empty()) return false;
        int c;
        bool any = false;
        while ((c = std::getc(fp_)) != EOF) {
            any = true;
            if (++bytes_ > kMaxBytes) return fail("it is too large for an animation list");
            if (c == '\n') break;
            if (line.size() >= kMaxLine) return fail("a line is too long for an animation list");
            line.push_back(static_cast<char>(c));
        }
        if (std::ferror(fp_)) return fail(std::strerror(errno));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return any;
    }
    const std::string& why() const { return why_; }

  private:
    bool fail(const std::string& why) {
        why_ = why;
        return false;
    }
    FILE* fp_;
    long long bytes_ = 0;
    std::string why_;
};

void progress(int percent) {
    OMstatus_check(percent, nullptr, nullptr);
}

std::string rstrip(const std::string& s) {
    const size_t end = s.find_last_not_of(" \t\r\n\f\v");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    const char* seps = " \t\n<>=";
    size_t i = 0;
    while ((i = line.find_first_not_of(seps, i)) != std::string::npos) {
        const size_t end = line.find_first_of(seps, i);
        out.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end;
    }
    return out;
}

// Leading decimal digits (with a sign) → the number; nullopt when there are none.
std::optional<long> leading_number(const std::string& text) {
    const char* s = text.c_str();
    char* stop = nullptr;
    errno = 0;
    const long v = std::strtol(s, &stop, 10);
    if (stop == s || errno == ERANGE) return std::nullopt;
    return v;
}

// What one applet line gives: the frame count, the image folder.
void applet_line(const kt::om::Params& p, const std::string& line, std::string& frame_dir) {
    const std::vector<std::string> t = tokens(line);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "!PARAM") return;
        if (t[i] == "FRAME") {
            // A value that is missing or no number leaves the count as it was.
            if (i + 2 < t.size())
                if (const std::optional<long> n = leading_number(t[i + 2]))
                    p.set("frame_number",
                          static_cast<int>(std::clamp<long>(*n, -kMaxFrames, kMaxFrames)));
            return;
        }
        if (t[i] == "IMAGESOURCE") {
            // The value is quoted: the quotes go, the folder joins the page's own.
            if (i + 2 < t.size() && t[i + 2].size() >= 2) {
                const std::string& v = t[i + 2];
                frame_dir += "/" + v.substr(1, v.size() - 2);
                p.set("frame_dir", frame_dir);
            }
            return;
        }
    }
}

// An applet page → true when it is one (header on line 3, one applet section).
bool read_page(const kt::om::Params& p, ListLines& in, std::string frame_dir) {
    std::string line;
    for (int i = 0; i < 3; ++i) {
        const bool got = in.next(line);
        p.set("success", got ? 1 : 0);
        if (!got) return false;
    }
    if (line != "<! Keltrova Animation File 2.0>") {
        p.set("success", 0);
        return false;
    }
    if (!in.next(line)) {
        p.set("success", 0);
        return false;
    }
    int marks = 0;
    bool inside = false;
    do {
        const std::string l = rstrip(line);
        if (l == "<! Keltrova Animation Applet Begin>") {
            ++marks;
            inside = true;
            applet_line(p, l, frame_dir);
        } else if (l == "<! Keltrova Animation Applet End>") {
            ++marks;
            break;
        } else if (inside) {
            applet_line(p, l, frame_dir);
        }
    } while (in.next(line));
    if (marks != 2) {
        p.set("success", 0);
        return false;
    }
    return true;
}

// The kind prefix the converter reads an image by: its suffix as the converter names it. A
// suffix that is no plain word (a name without one, or a dot inside a folder's name) gives
// none: the converter then goes by the file's contents.
std::string kind_prefix(const std::string& line) {
    const size_t dot = line.find_last_of('.');
    const size_t slash = line.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string suffix = line.substr(dot + 1);
    if (suffix.empty() || suffix.size() > 8) return {};
    for (char c : suffix)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    if (strcasecmp(suffix.c_str(), "x") == 0) return "ZIV:";
    if (strcasecmp(suffix.c_str(), "jpg") == 0) return "JPEG:";
    if (strcasecmp(suffix.c_str(), "tif") == 0) return "TIFF:";
    return suffix + ":";
}

// Why a list line is no image file name, or empty when it is one.
std::string bad_line(const std::string& line) {
    if (line.empty()) return "it is empty";
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "it holds a control character";
    return {};
}


// A list file: checked whole, then converted → true when it is a list.
bool read_list(const kt::om::Params& p, ListLines& in, const std::string& path) {
    std::string kltv_dir;
    if (!kt::file::expand_name(p.get_string("KltvDir").value_or("").c_str(), kltv_dir)) {
        p.set("success", 0);  // the bad variable is reported by the expansion
        return false;
    }
    std::string line;
    const bool got = in.next(line);
    p.set("success", got ? 1 : 0);
    if (!got) return false;
    if (line.rfind("# Keltrova Anim", 0) != 0) {
        p.set("success", 0);
        return false;
    }
    while (in.next(line) && !line.empty() && line[0] == '#') {
    }
    if (!in.why().empty()) {
        ERRverror(kSelector, ERR_ERROR, "animation list \"%s\": %s", path.c_str(),
                  in.why().c_str());
        p.set("success", 0);
        return false;
    }
    const long n = leading_number(line).value_or(0);
    if (n < 1 || n > kMaxFrames) {
        if (n > kMaxFrames)
            ERRverror(kSelector, ERR_ERROR,
                      "animation list \"%s\": the frame count %ld is more than %ld", path.c_str(),
                      n, kMaxFrames);
        p.set("success", 0);
        return false;
    }
    std::vector<std::string> frames;
    while (static_cast<long>(frames.size()) < n && in.next(line)) {
        const std::string why = bad_line(line);
        if (!why.empty()) {
            ERRverror(kSelector, ERR_ERROR,
                      "animation list \"%s\", frame %zu: the line is no image file name: %s",
                      path.c_str(), frames.size() + 1, why.c_str());
            p.set("success", 0);
            return false;
        }
        frames.push_back(line);
    }
    if (!in.why().empty()) {
        ERRverror(kSelector, ERR_ERROR, "animation list \"%s\": %s", path.c_str(),
                  in.why().c_str());
        p.set("success", 0);
        return false;
    }

    std::string project;
    if (!kt::file::expand_name(p.get_string("project_name").value_or("").c_str(), project)) {
        p.set("success", 0);
        return false;
    }
    const std::string prefix = p.get_string("prefix").value_or("");
    const std::string suffix = p.get_string("suffix").value_or("");
    const std::string converter = frames.empty() ? std::string() : image_converter();
    if (!frames.empty() && converter.empty()) {
        ERRverror(kSelector, ERR_ERROR,
                  "animation list \"%s\": the image converter \"%s\" is not installed beside the "
                  "program; no frame was converted",
                  path.c_str(), kImageConverter);
        frames.clear();
    }
    const float step = 80.0f / static_cast<float>(n);
    long i = 0;
    for (const std::string& frame : frames) {
        progress(static_cast<int>(step * static_cast<float>(i) + 10.0f));
        std::string image = frame;
        if (image.rfind("$XP_PATH<0>", 0) == 0) image = kltv_dir + image.substr(11);
        ++i;
        char number[24];
        std::snprintf(number, sizeof number, "%07ld", i);
        const std::string output = project + "/" + prefix + number + "." + suffix;
        // "--" ends the options: a name that begins with '-' is a name.
        const int code = kt::os::runAndWait({converter, "--", kind_prefix(frame) + image, output});
        if (code != 0)
            ERRverror(kSelector, ERR_ERROR,
                      "animation list \"%s\": the image \"%s\" was not converted into \"%s\" "
                      "(the converter ended with %d)",
                      path.c_str(), image.c_str(), output.c_str(), code);
    }
    p.set("frame_number", static_cast<int>(i));
    return true;
}

std::string current_folder() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

}  // namespace

int Keltrova_KTanimFileSelector::update(int /*event_mask*/, int /*seq*/) {
    const kt::om::Params p(OMXgroup::obj_id());
    const int entry = p.get<int>("visible", 0);
    if (entry == 0) return 0;
    p.set("visible", 0);

    kt::os::OpenFileRequest request;
    request.caption = "Open";
    const std::string start = p.get_string("current_directory").value_or("");
    if (start.empty() || !kt::file::expand_name(start.c_str(), request.folder))
        request.folder = current_folder();
    request.filters = {{"All Files", "*.ktf;*.htm"}, {"Anim 1.0", "*.ktf"}, {"Anim 2.0", "*.htm"}};
    const std::string chosen = kt::os::askOpenFile(request);
    if (chosen.empty()) {
        progress(100);
        return 1;
    }
    // The folder the user ended in is where the next choice starts.
    const size_t sep = chosen.find_last_of('/');
    const std::string folder = sep == std::string::npos ? current_folder() : chosen.substr(0, sep);
    p.set("current_directory", folder.empty() ? std::string("/") : folder);
    const size_t dot = chosen.find_last_of('.');
    const std::string ext = dot == std::string::npos || (sep != std::string::npos && dot < sep)
                                ? ""
                                : chosen.substr(dot + 1);

    progress(10);
    int result = entry;
    FILE* fp = kt::file::open_input(chosen);
    if (!fp) {
        // Nothing to read is said, not taken for a list that was read.
        ERRverror(kSelector, ERR_ERROR, "cannot open the animation list \"%s\": %s", chosen.c_str(),
                  kt::file::why_unopened(chosen, errno).c_str());
        p.set("success", 0);
        progress(100);
        return 0;
    }
    const std::string list_folder =
        sep == std::string::npos ? std::string() : chosen.substr(0, sep);
    p.set("frame_dir", list_folder);
    ListLines in(fp);
    bool ok = true;
    if (strcasecmp(ext.c_str(), "htm") == 0) {
        ok = read_page(p, in, list_folder);
        if (ok) result = 2;
    } else if (strcasecmp(ext.c_str(), "ktf") == 0) {
        ok = read_list(p, in, chosen);
        if (ok) result = 1;
    }
    std::fclose(fp);
    if (!ok) return 0;
    p.set("kind", result);
    progress(100);
    return 1;
}
