/*
 * Reads animation lists into JPEG frames or image names, and saves a played view sequence as
 * numbered files. A list's lines decide its version, and the version picks the parser that fills
 * an AnimList; the two reader updates then convert its frames into a target folder or collect the
 * images that exist, and store the outcome in err_no. Saving is a separate state machine kept in
 * the object's fields: the update arms it with connect_field and play, each frame sets a name and
 * a trigger, and the stop puts back the earlier playback settings.
 */
#include "src/anim/anim_list.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "src/io/command.h"
#include "src/io/sequence_name.h"

namespace {

// A list names its images one a line; a line longer than any path can be is no list line.
constexpr size_t kListMaxLine = 8192;
// Lists are small texts; a larger file is not one, and is not read into memory.
constexpr long long kListMaxBytes = 64LL << 20;
// Frame files are numbered in seven digits.
constexpr long long kListMaxFrames = 9999999;
// The external image converter, started from an argument vector (no shell sees the names).
constexpr char kConverter[] = "imgconv";

bool list_debug() { return std::getenv("KT_DEBUG") != nullptr; }

bool starts_nocase(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= at + n && strncasecmp(s.c_str() + at, prefix, n) == 0;
}

// The lines of the file, without their line ends. False with *why set when it cannot be
// opened (*opened false) or is no text list (a line or the whole too long).
bool list_lines(const std::string& path, std::vector<std::string>* lines, std::string* why,
                bool* opened) {
    // *opened is set before anything can fail, so callers can tell a file that did not open (-1)
    // from one that opened but is no list (-2).
    FILE* fp = kt::file::open_input(path);
    *opened = fp != nullptr;
    if (!fp) {
        *why = kt::file::why_unopened(path, errno);
        return false;
    }
    std::string cur;
    long long total = 0;
    bool ok = true;
    int c;
    // c is an int so that the byte 0xFF is not taken for EOF. Bytes are counted as they are read,
    // line ends included, so a huge or endless input stops at the limit.
    while ((c = std::getc(fp)) != EOF) {
        if (++total > kListMaxBytes) {
            *why = "it is too large for an animation list";
            ok = false;
            break;
        }
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines->push_back(std::move(cur));
            cur.clear();
            continue;
        }
        if (cur.size() >= kListMaxLine) {
            *why = "a line is too long for an animation list";
            ok = false;
            break;
        }
        cur.push_back(static_cast<char>(c));
    }
    // getc returns EOF for a read error as well as for the end, and a half-read list must not pass
    // for a short one.
    if (ok && std::ferror(fp)) {
        *why = std::strerror(errno);
        ok = false;
    }
    std::fclose(fp);
    if (ok && !cur.empty()) {
        if (cur.back() == '\r') cur.pop_back();
        lines->push_back(std::move(cur));
    }
    return ok;
}

// Gives -2 when no line has a header or marker. The whole text is scanned and a later match
// replaces an earlier one. The version 1 header counts on the first line alone; the 2.0 marker may
// be indented and in any case, but the 3.0 marker has to start its line exactly as spelled.
int version_of(const std::vector<std::string>& lines) {
    int version = -2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (i == 0 && starts_nocase(l, 0, "# Keltrova Anim")) version = 1;
        const size_t lead = l.find_first_not_of(" \t");
        if (lead != std::string::npos && starts_nocase(l, lead, "<! Keltrova Animation File 2.0>"))
            version = 2;
        if (l.rfind("<! Keltrova Animation File 3.0>", 0) == 0) version = 3;
    }
    return version;
}

// A blank line is no comment, so read_list_file counts it as data: it takes the place of the frame
// count or of an image name.
bool is_comment(const std::string& l) {
    const size_t lead = l.find_first_not_of(" \t");
    return lead != std::string::npos && l[lead] == '#';
}

int list_fail(const char* routine, const std::string& path, const char* what) {
    ERRverror(routine, 2, "animation list \"%s\": %s", path.c_str(), what);
    return -2;
}

// A list file: after the header, comments anywhere, the frame count, then one image a line.
int read_list_file(const char* routine, const std::string& path,
                   const std::vector<std::string>& lines, AnimList* list) {
    std::vector<const std::string*> data;
    for (size_t i = 1; i < lines.size(); ++i)
        if (!is_comment(lines[i])) data.push_back(&lines[i]);
    long long n = 0;
    char tail = 0;
    // One converted item is enough, so text after the number is let through: "12 frames" reads as
    // 12. A first data line without a number gives less than 1.
    if (data.empty() || std::sscanf(data[0]->c_str(), "%lld%c", &n, &tail) < 1)
        return list_fail(routine, path, "no frame count after the header");
    if (n < 0 || n > kListMaxFrames)
        return list_fail(routine, path, "the frame count is out of range");
    // data holds the count line too, hence the 1 taken off. Names beyond the count are ignored;
    // too few are refused before any name is expanded.
    if (static_cast<long long>(data.size()) - 1 < n) {
        char what[160];
        std::snprintf(what, sizeof what, "it names %lld frames but lists %lld", n,
                      static_cast<long long>(data.size()) - 1);
        return list_fail(routine, path, what);
    }
    for (long long i = 1; i <= n; ++i) {
        std::string expanded;
        if (!kt::file::expand_name(data[static_cast<size_t>(i)]->c_str(), expanded)) {
            list->frames.clear();
            return -2;  // the bad variable is reported by the expansion
        }
        const size_t dot = expanded.find_last_of('.');
        std::string suffix = dot == std::string::npos ? std::string() : expanded.substr(dot + 1);
        list->frames.push_back({std::move(expanded), std::move(suffix)});
    }
    return 0;
}

// The tokens of an applet page's line.
std::vector<std::string> page_tokens(const std::string& l) {
    // The separators vanish, so names and values land at fixed places: a tag with PARAM
    // NAME="FRAME" VALUE="12" gives PARAM, NAME, FRAME, VALUE, 12, and read_applet finds the
    // parameter at 2 and its value at 4.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < l.size()) {
        const size_t b = l.find_first_not_of(" <>=\t\n\"'", i);
        if (b == std::string::npos) break;
        size_t e = l.find_first_of(" <>=\t\n\"'", b);
        if (e == std::string::npos) e = l.size();
        out.push_back(l.substr(b, e - b));
        i = e;
    }
    return out;
}

bool eq_nocase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string frame_file(const std::string& folder, long long i, const std::string& suffix) {
    char num[32];
    // Padded to seven digits: frame 12 with suffix gif is T0000012.gif. list_names takes such
    // names apart by position, so a change here has to be made there as well.
    std::snprintf(num, sizeof num, "T%07lld.", i);
    return folder + "/" + num + suffix;
}

// An applet page: the applet's begin and end marks and its parameters.
int read_applet(const char* routine, const std::string& path, const std::vector<std::string>& lines,
                AnimList* list) {
    // The page is read line by line, so a mark or parameter has to stand whole on one line. They
    // may come in any order, and of a repeated parameter the last one counts.
    bool begin = false, end = false;
    std::optional<std::string> source, frames;
    std::string suffix = "gif";
    for (const std::string& l : lines) {
        const std::vector<std::string> t = page_tokens(l);
        if (t.empty()) continue;
        // page_tokens drops the angle bracket but keeps the exclamation mark, so the first token
        // may be ! or !-- and just its first character is tested.
        if (t[0][0] == '!' && t.size() >= 4 && eq_nocase(t[1], "Keltrova") &&
            eq_nocase(t[2], "Animation") && eq_nocase(t[3], "Applet")) {
            if (t.size() >= 5 && eq_nocase(t[4], "Begin")) begin = true;
            if (t.size() >= 5 && eq_nocase(t[4], "End")) end = true;
        } else if (eq_nocase(t[0], "PARAM") && t.size() >= 5) {
            if (eq_nocase(t[2], "IMAGESOURCE")) source = t[4];
            else if (eq_nocase(t[2], "FRAME")) frames = t[4];
            else if (eq_nocase(t[2], "SUFFIX")) suffix = t[4];
        }
    }
    if (!begin || !end) return list_fail(routine, path, "the applet's begin or end mark is missing");
    if (!source || !frames)
        return list_fail(routine, path, "the IMAGESOURCE or FRAME parameter is missing");
    char* stop = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so it is cleared
    // here. stop still at the start means no digits; text after the digits is accepted.
    errno = 0;
    const long long n = std::strtoll(frames->c_str(), &stop, 10);
    if (errno != 0 || stop == frames->c_str() || n < 0 || n > kListMaxFrames)
        return list_fail(routine, path, "the FRAME parameter is out of range");
    const size_t sep = path.find_last_of('/');
    const std::string page_folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
    list->applet = true;
    list->image_folder = page_folder + "/" + *source;
    list->suffix = suffix;
    list->page_frames = n;
    return 0;
}

}  // namespace

// i counts from 1 and is not checked, so it has to lie between 1 and the number of frames. An
// applet's path is built without looking for the file.
AnimListFrame AnimList::frame(long long i) const {
    if (applet) return {frame_file(image_folder, i, suffix), suffix};
    return frames[static_cast<size_t>(i - 1)];
}

// Reports nothing, so a file can be probed with it. A null path gives -1 like a file that does not
// open; a text without a marker gives -2 like one that cannot be read through.
int anim_list_version(const char* path) {
    std::vector<std::string> lines;
    std::string why;
    bool opened = false;
    if (!path || !list_lines(path, &lines, &why, &opened)) return opened ? -2 : -1;
    return version_of(lines);
}

int anim_list_read(const char* routine, const std::string& path, AnimList* list) {
    std::vector<std::string> lines;
    std::string why;
    bool opened = false;
    *list = AnimList{};
    if (!list_lines(path, &lines, &why, &opened)) {
        ERRverror(routine, 2, "cannot read the animation list \"%s\": %s", path.c_str(), why.c_str());
        return opened ? -2 : -1;
    }
    list->version = version_of(lines);
    if (list->version == -2) return list_fail(routine, path, "no animation list header or marker line");
    const int code = list->version == 1 ? read_list_file(routine, path, lines, list)
                                        : read_applet(routine, path, lines, list);
    if (code != 0) list->frames.clear();
    return code;
}

namespace {

// Progress of frame i of n, from 10 to 90 percent → true when the user asked to stop.
bool list_progress(long long i, long long n) {
    // For frame 5 of 10 the step is 8 and the result 50. The test keeps an n of 0 out of the
    // division.
    const float step = n == 0 ? 1.0f : 80.0f / static_cast<float>(n);
    int stop = 0;
    OMstatus_check(static_cast<int>(std::floor(static_cast<float>(i) * step + 10.0f)), nullptr, &stop);
    return stop != 0;
}

// Copies a JPEG frame into place; the old target stays whole when the copy fails.
bool copy_frame(const char* routine, const std::string& from, const std::string& to) {
    if (list_debug()) std::fprintf(stderr, "CopyFile(%s, %s)\n", from.c_str(), to.c_str());
    FILE* in = kt::file::open_input(from);
    if (!in) {
        ERRverror(routine, 2, "cannot copy the frame image \"%s\": %s", from.c_str(),
                  kt::file::why_unopened(from, errno).c_str());
        return false;
    }
    kt::file::SafeOutput out;
    FILE* o = out.open(to, "wb");
    if (!o) {
        // errno is saved because fclose may change it before the message is made.
        const int e = errno;
        std::fclose(in);
        ERRverror(routine, 2, "cannot write the frame \"%s\": %s", to.c_str(),
                  kt::file::why_unopened(to, e).c_str());
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, o) != n) {
            ok = false;
            break;
        }
    // fread returns 0 at the end and on an error alike, so the error flag decides whether the copy
    // is complete; commit is told through ok.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    int err = 0;
    if (!out.commit(ok, &err)) {
        ERRverror(routine, 2, "cannot copy the frame image \"%s\" to \"%s\": %s", from.c_str(),
                  to.c_str(), err ? std::strerror(err) : "read error");
        return false;
    }
    return true;
}

// Converts one image into a JPEG frame with the external converter → its exit status, -1
// when it could not be started. Names go to it as arguments of their own: no shell sees them.
int convert_frame(const std::string& source, const std::string& target) {
    const std::vector<std::string> argv = {kConverter, "-quality", "100", source, "JPEG:" + target};
    int code;
    // With KT_OLD_ANIM2D set, the arguments are quoted one by one and joined into a single command
    // line for KTsystem; otherwise argv is passed on as it is.
    if (std::getenv("KT_OLD_ANIM2D")) {
        std::string line;
        for (const std::string& a : argv) line += (line.empty() ? "" : " ") + KTquote_arg(a);
        code = KTsystem(line.c_str());
    } else {
        // Looked for first, so that a missing converter is reported once, by the caller.
        code = kt::os::findProgram(kConverter).empty() ? -1 : kt::os::runAndWait(argv);
    }
    if (list_debug()) std::fprintf(stderr, "NEWsystem(%s %s):%d\n", source.c_str(), target.c_str(), code);
    return code;
}

int list_convert(const char* routine, const AnimList& list, const std::string& folder) {
    const long long n = list.count();
    for (long long i = 1; i <= n; ++i) {
        // A stop by the user ends with -2 like a failure, but without a report; frames written so
        // far stay.
        if (list_progress(i, n)) return -2;
        const AnimListFrame f = list.frame(i);
        // A list's frame is stored as .jpg whatever its spelling, so jpeg can be copied too. An
        // applet's copied frame keeps its own suffix, so there jpeg goes through the converter and
        // comes out as .jpg.
        const bool jpeg = eq_nocase(f.suffix, "jpg") || (!list.applet && eq_nocase(f.suffix, "jpeg"));
        if (jpeg) {
            if (!copy_frame(routine, f.path, frame_file(folder, i, list.applet ? f.suffix : "jpg")))
                return -2;
            continue;
        }
        const std::string source = !list.applet && eq_nocase(f.suffix, "x") ? "ZIV:" + f.path : f.path;
        const int code = convert_frame(source, frame_file(folder, i, "jpg"));
        if (code != 0) {
            if (code < 0)
                ERRverror(routine, 2, "cannot start the image converter \"%s\" for \"%s\"", kConverter,
                          f.path.c_str());
            else
                ERRverror(routine, 2, "the image converter \"%s\" failed on \"%s\" (exit status %d)",
                          kConverter, f.path.c_str(), code);
            return -2;
        }
    }
    return 0;
}

// The frames whose images are there, in frame order.
int list_names(const AnimList& list, std::vector<std::string>* names) {
    const long long n = list.count();
    if (!list.applet) {
        for (long long i = 1; i <= n; ++i) {
            if (list_progress(i, n)) return -2;
            const AnimListFrame f = list.frame(i);
            if (FILEexists(f.path.c_str(), 1)) names->push_back(f.path);
        }
        return 0;
    }
    // A page may name millions of frames: its folder is looked through once instead of asking
    // for every name.
    std::vector<long long> found;
    // With the error code form a missing folder throws nothing: the loop does not run and the
    // result is 0 with no names.
    std::error_code ec;
    std::filesystem::directory_iterator it(list.image_folder, ec), end;
    const size_t want = 1 + 7 + 1 + list.suffix.size();
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first and makes positions 0, 8 and 9 valid to use. For gif, want
        // is 12, as in T0000012.gif; the suffix has to match in case.
        if (name.size() != want || name[0] != 'T' || name[8] != '.' ||
            name.compare(9, std::string::npos, list.suffix) != 0)
            continue;
        long long k = 0;
        bool digits = true;
        for (int d = 1; d <= 7; ++d) {
            if (name[d] < '0' || name[d] > '9') digits = false;
            k = k * 10 + (name[d] - '0');
        }
        if (digits && k >= 1 && k <= n && FILEexists(it->path().c_str(), 1)) found.push_back(k);
    }
    // A folder is listed in no set order; frame order comes from sorting the numbers.
    std::sort(found.begin(), found.end());
    for (long long k : found) names->push_back(list.frame(k).path);
    return 0;
}

struct ReaderInput {
    std::string list;
    std::string folder;
};

// The list's and the target folder's names, expanded; nullopt when either is missing.
std::optional<ReaderInput> reader_input(const kt::om::Params& p) {
    // A name that fails to expand gives nullopt as well, and both reader updates then return 0
    // without setting err_no.
    const std::optional<std::string> file = p.get_string("filename");
    const std::optional<std::string> dir = p.get_string("target_dir");
    if (!file || file->empty() || !dir || dir->empty()) return std::nullopt;
    ReaderInput in;
    if (!kt::file::expand_name(file->c_str(), in.list) || !kt::file::expand_name(dir->c_str(), in.folder))
        return std::nullopt;
    return in;
}

// On failure err_no alone is written, so version, no_of_frames and done keep their earlier values.
// On success done comes last, when the values it announces are in place.
void reader_result(const kt::om::Params& p, int code, const AnimList& list) {
    if (code == 0) {
        p.set("version", list.version);
        p.set("no_of_frames", static_cast<int>(list.count()));
        p.set("err_no", 0);
        p.set("done", 1);
    } else {
        p.set("err_no", code);
    }
}

// Reads the list and checks the target folder → 0 or the error code (reported).
int reader_prepare(const char* routine, const ReaderInput& in, AnimList* list) {
    const int code = anim_list_read(routine, in.list, list);
    if (code != 0) return code;
    if (!FILEexists(in.folder.c_str(), 8)) {
        ERRverror(routine, 2, "animation list \"%s\": the target folder \"%s\" does not exist",
                  in.list.c_str(), in.folder.c_str());
        return -22;
    }
    return 0;
}

}  // namespace

// Returns 1 even when the list or a conversion failed: the outcome is in err_no, and 0 just means
// there was no usable input.
int KTanimReaderUpdate(OMobj_id obj, int, int) {
    static const char kRoutine[] = "KTanimReaderUpdate";
    const kt::om::Params p(obj);
    OMstatus_check(10, "", nullptr);
    const std::optional<ReaderInput> in = reader_input(p);
    if (!in) return 0;
    AnimList list;
    int code = reader_prepare(kRoutine, *in, &list);
    if (code == 0) code = list_convert(kRoutine, list, in->folder);
    reader_result(p, code, list);
    OMstatus_check(100, nullptr, nullptr);
    return 1;
}

int KTKTFReaderUpdate(OMobj_id obj, int, int) {
    static const char kRoutine[] = "KTKTFReaderUpdate";
    const kt::om::Params p(obj);
    if (p.get<int>("active", 0) == 0) return 1;
    OMstatus_check(10, "", nullptr);
    const std::optional<ReaderInput> in = reader_input(p);
    if (!in) return 0;
    const OMobj_id names_id = p.find("image_filenames");
    // Emptied before reading, so that a refused list does not leave the names of an earlier one.
    OMset_array_size(names_id, 0);
    AnimList list;
    std::vector<std::string> names;
    int code = reader_prepare(kRoutine, *in, &list);
    if (code == 0) code = list_names(list, &names);
    // The names are stored only once the whole list is read, so that a list refused part way
    // leaves no half list behind.
    if (code == 0) {
        // This is the path of the list's last frame, taken without asking whether its image is
        // there; image_filenames holds those that are.
        if (list.count() > 0) p.set("image_filename", list.frame(list.count()).path);
        if (!names.empty() && OMset_array_size(names_id, static_cast<int64_t>(names.size())) == 1)
            for (size_t i = 0; i < names.size(); ++i)
                OMset_str_array_val(names_id, static_cast<int64_t>(i), names[i].c_str());
    }
    reader_result(p, code, list);
    OMstatus_check(100, nullptr, nullptr);
    return 1;
}

// ---- Saving a played sequence of view images as numbered image files ----

int KTAnimSaveImagesInst(OMobj_id obj, int, int) {
    // While connect_field is 0, KTAnimSaveImagesSaveFile and KTKTAnimSaveImagesStop do nothing, so
    // playing the sequence saves no files until an update asks for it.
    kt::om::Params(obj).set("connect_field", 0);
    return 1;
}

int KTAnimSaveImagesDeInst(OMobj_id, int, int) { return 1; }

int KTKTAnimSaveImagesUpdate(OMobj_id obj, int, int) {
    static const char kRoutine[] = "KTKTAnimSaveImagesUpdate";
    const kt::om::Params p(obj);
    const std::optional<std::string> filename = p.get_string("filename");
    if (!filename) return 1;
    // The name splits at the dot of its suffix; a name without one says no image format, and
    // playing the sequence then would write files of no kind.
    const char* ext = FILEget_file_extension(filename->c_str());
    // ext points at the dot inside filename's own buffer, so filename must stay alive and
    // unchanged, and the pointer difference below is the header's length: "run.jpg" gives "run"
    // and "jpg".
    if (!ext || ext[1] == '\0') {
        ERRverror(kRoutine, 2, "image file name \"%s\" has no suffix naming its format",
                  filename->c_str());
        return 1;
    }
    const std::string header = filename->substr(0, static_cast<size_t>(ext - filename->c_str()));
    const std::string suffix = ext + 1;
    struct Writer {
        const char* suffix;
        int format, flip, compresstype, depth, reducetype;
    };
    static const Writer kWriters[] = {
        {"bmp", 1, 1, 0, 5, 0}, {"jpg", 3, 1, 3, 0, 0}, {"tif", 7, 0, 2, 0, 0}, {"gif", 2, 1, 2, 3, 4}};
    // These values stay for a suffix that matches no row. Three letters are compared, in any case,
    // so tiff takes the tif row.
    Writer w = {"", 1, 0, 0, 0, 0};
    for (const Writer& c : kWriters)
        if (strncasecmp(suffix.c_str(), c.suffix, 3) == 0) w = c;
    p.set("header", header);
    p.set("suffix", suffix);
    p.set("format", w.format);
    p.set("flip", w.flip);
    p.set("compresstype", w.compresstype);
    // Saved before the playback settings are overwritten below; KTKTAnimSaveImagesStop puts them
    // back.
    p.set("prev_current_frame", p.get<int>("current_frame", 0));
    p.set("prev_speed", p.get<int>("speed", 10));
    p.set("prev_cycle", p.get<int>("cycle", 0));
    OMpush_ctx(obj, 2, 0, 0);
    p.set("depth", w.depth);
    p.set("reducetype", w.reducetype);
    p.set("connect_field", 1);
    p.set("current_frame", 0);
    p.set("speed", 10);
    p.set("cycle", 0);
    p.set("autoshot", 0);
    OMpop_ctx(obj);
    // play comes last: KTAnimSaveImagesSaveFile needs both connect_field and play at 1, and by now
    // the start frame and the parts of the file name are set.
    p.set("play", 1);
    return 1;
}

int KTAnimSaveImagesSaveFile(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (p.get<int>("connect_field", 0) == 0 || p.get<int>("play", 0) != 1) return 1;
    const std::optional<std::string> header = p.get_string("header");
    const std::optional<std::string> suffix = p.get_string("suffix");
    if (!header || !suffix) return 1;
    const std::string name =
        *header + KTsequence_number(p.get<int>("current_frame", 0), p.get<int>("digit", 4)) + "." + *suffix;
    OMpush_ctx(obj, 2, 0, 0);
    // The name is set before the trigger, so that a save it starts finds the name of this frame.
    p.set("image_filename", name);
    p.set("save_trigger", 1);
    OMpop_ctx(obj);
    return 1;
}

int KTKTAnimSaveImagesStop(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // Without a save in progress the prev_ values are stale or missing, and putting them back
    // would disturb ordinary playing.
    if (p.get<int>("connect_field", 0) != 1) return 1;
    // The writer forgets the last frame's name, so that it writes nothing more by itself.
    OMobj_id writer = OMnull_obj;
    if (OMget_obj_ref(p.find("image_filename"), &writer, 0) == 1 && !OMis_null_obj(writer)) {
        const kt::om::Params w(writer);
        if (!OMis_null_obj(w.find("save_image_filename"))) w.unset("save_image_filename");
    }
    p.set("current_frame", p.get<int>("prev_current_frame", 0));
    p.set("speed", p.get<int>("prev_speed", 10));
    p.set("cycle", p.get<int>("prev_cycle", 0));
    p.set("play", 0);
    p.set("connect_field", 0);
    return 1;
}

namespace {

// Pairs each function with the name it is registered under; the count is taken from the array, so
// a new row needs no other change to be registered.
const OMnamed_func kAnimListMethods[] = {
    {OMgeneric(KTanimReaderUpdate), "KTanimReaderUpdate"},
    {OMgeneric(KTKTFReaderUpdate), "KTKTFReaderUpdate"},
    {OMgeneric(KTAnimSaveImagesInst), "KTAnimSaveImagesInst"},
    {OMgeneric(KTAnimSaveImagesDeInst), "KTAnimSaveImagesDeInst"},
    {OMgeneric(KTKTAnimSaveImagesUpdate), "KTKTAnimSaveImagesUpdate"},
    {OMgeneric(KTAnimSaveImagesSaveFile), "KTAnimSaveImagesSaveFile"},
    {OMgeneric(KTKTAnimSaveImagesStop), "KTKTAnimSaveImagesStop"},
};

}  // namespace

int KTanim_list_register() {
    return OMadd_named_funcs_family(kAnimListMethods, static_cast<int>(std::size(kAnimListMethods)),
                                    OM_FUNC_METHOD);
}
