// The file and folder objects of frame series and movies: Keltrova.KTcopyFile and KTtransFile
// (one file), KTcopyFiles (a numbered frame series), KTtransFiles (captured images through the
// image converter), KTsaveFile (a text), KTprepareMaking (the folders of a movie), KTtempDir (a
// folder of the object's own) and KTgetSoundList (the sound files of a folder).
//
// None of them changes the process's current folder, and none follows a symbolic link while it
// deletes. A folder is emptied only when the program made it (it carries KTutil_made_mark) and
// it lies below the movie folder or the user's temporary root; a temporary folder is made with
// a name no other instance can hold, and only the object that made it removes it.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/file/regular_file.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/folder_tree.h"
#include "platform/os/process.h"
#include "platform/os/temp_folder.h"
#include "src/params/object_types.h"
#include "src/params/util_common.h"
#include "src/params/util_objects.h"

namespace {

using kt_util_obj::object_path;
using kt_util_obj::text_of;

constexpr const char* kImageConverter = "imgconv";
// Captured images carry a two-digit take number; the search for the first take stops here.
constexpr int kTakes = 100;
// Frame files carry a seven-digit number, captured images a five-digit one.
constexpr int kMaxFrameFile = 9999999;
constexpr int kMaxCapturedFrame = 99990;

std::string g_converter;


std::string system_text(int err) {
    return err ? std::strerror(err) : "unknown error";
}

void progress(int percent) {
    OMstatus_check(percent, "", nullptr);
}


// The path a string member names, its platform variables expanded; nullopt (reported by the
// expansion) when a variable is unknown.
std::optional<std::string> path_of(const OMXstr& s) {
    std::string out;
    if (!kt::file::expand_name(text_of(s).c_str(), out)) return std::nullopt;
    return out;
}

std::string frame_file(const std::string& folder, const std::string& prefix, long number,
                       const std::string& suffix) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%07ld", number);
    return folder + "/" + prefix + digits + "." + suffix;
}

std::string captured_file(const std::string& folder, const std::string& prefix, int take,
                          long frame, const std::string& suffix) {
    char digits[48];
    std::snprintf(digits, sizeof digits, "%02d_%05ld", take, frame);
    return folder + "/" + prefix + digits + "." + suffix;
}

// Copies one file; the destination takes its new content only once it is whole, so a copy that
// fails leaves what was there. False with the reason in *why.
bool copy_file(const std::string& from, const std::string& to, std::string* why) {
    if (from.empty() || to.empty()) {
        *why = from.empty() ? "no source file is named" : "no destination file is named";
        return false;
    }
    FILE* in = kt::file::open_input(from);
    if (!in) {
        *why = "cannot read \"" + from + "\": " + kt::file::why_unopened(from, errno);
        return false;
    }
    kt::file::SafeOutput out;
    FILE* fp = out.open(to, "wb");
    if (!fp) {
        *why = "cannot write \"" + to + "\": " + kt::file::why_unopened(to, errno);
        std::fclose(in);
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, fp) != n) {
            ok = false;
            break;
        }
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    int err = 0;
    if (read_failed) {
        out.abandon();
        *why = "cannot read \"" + from + "\"";
        return false;
    }
    if (!out.commit(ok, &err)) {
        *why = "cannot write \"" + to + "\": " + system_text(err);
        return false;
    }
    return true;
}

// Copy of one file, shared by KTcopyFile and KTtransFile.
int copy_one(const char* routine, const OMXstr& src_file, const OMXstr& dst_file, OMXint& success) {
    progress(80);
    const std::optional<std::string> from = path_of(src_file);
    const std::optional<std::string> to = path_of(dst_file);
    std::string why;
    const bool ok = from && to && copy_file(*from, *to, &why);
    if (from && to && !ok) ERRverror(routine, ERR_ERROR, "%s", why.c_str());
    success = ok ? 1 : 0;
    OMstatus_check(100, "<Idle>", nullptr);
    return 1;
}

std::string image_converter() {
    if (!g_converter.empty()) return kt::os::findProgram(g_converter);
    const std::string found = kt::os::findProgram(kImageConverter, OMget_path(2), ' ');
    return found.empty() ? kt::os::findProgram(kImageConverter) : found;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The path a folder resolves to (links followed); empty when it cannot be resolved.
std::string real_path(const std::string& path) {
    if (path.empty()) return {};
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string out = r;
    std::free(r);
    return out;
}

bool strictly_below(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Creates one folder level and marks it as made by the program.
bool make_marked_folder(const std::string& path, std::string* why) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        *why = "cannot create the folder \"" + path + "\": " + system_text(errno);
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open the new folder \"" + path + "\": " + system_text(errno);
        return false;
    }
    const int mark = ::openat(fd, KTutil_made_mark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                                        O_CLOEXEC, 0644);
    const int err = errno;
    ::close(fd);
    if (mark < 0) {
        *why = "cannot mark the new folder \"" + path + "\": " + system_text(err);
        return false;
    }
    ::close(mark);
    return true;
}

// Empties a folder that the program made before, keeping its mark. The folder itself must be
// no link, must lie below the movie folder or the user's temporary root, and must carry the
// mark; anything else is refused with the reason in *why and nothing is deleted.
bool empty_made_folder(const std::string& path, const std::string& movie_folder,
                       std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            *why = "\"" + path + "\" is a symbolic link, not a folder of the program's";
        else
            *why = "cannot open the folder \"" + path + "\": " + system_text(err);
        return false;
    }
    // What was opened is what is judged: its place as the system resolves it now.
    const std::string here = real_path("/proc/self/fd/" + std::to_string(fd));
    const std::string movie_root = real_path(movie_folder);
    std::string temp_root;
    if (!strictly_below(here, movie_root)) temp_root = real_path(kt::os::userTempRoot());
    if (here.empty() || (!strictly_below(here, movie_root) && !strictly_below(here, temp_root))) {
        ::close(fd);
        *why = "\"" + path + "\" lies neither below the movie folder \"" + movie_folder +
               "\" nor below the temporary folder; only folders the program made there are "
               "emptied";
        return false;
    }
    struct stat st {};
    if (::fstatat(fd, KTutil_made_mark, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "\"" + path + "\" was not made by the program; its files are left as they are";
        return false;
    }
    return kt::os::emptyFolderAt(fd, path, why, KTutil_made_mark);
}

// The temporary folders of KTtempDir objects, by the wrapper that made each; a folder goes with
// its entry, at the latest when the program ends.
std::map<const void*, kt::os::TempFolder>& temp_folders() {
    static std::map<const void*, kt::os::TempFolder> held;
    return held;
}

}  // namespace

void KTutil_set_image_converter(const std::string& program) {
    g_converter = program;
}

int KTutil_temp_folders_held() {
    return static_cast<int>(temp_folders().size());
}

int Keltrova_KTcopyFile::update(int /*event_mask*/, int /*seq*/) {
    return copy_one("KTcopyFile", src_file, dst_file, success);
}

int Keltrova_KTtransFile::update(int /*event_mask*/, int /*seq*/) {
    return copy_one("KTtransFile", src_file, dst_file, success);
}

int Keltrova_KTcopyFiles::update(int /*event_mask*/, int /*seq*/) {
    constexpr const char* kRoutine = "KTcopyFiles";
    const std::optional<std::string> from = path_of(src_dir);
    const std::optional<std::string> to = path_of(dst_dir);
    if (!from || !to) {
        success = 0;
        return 1;
    }
    const std::string pre = text_of(prefix);
    const std::string suf = text_of(suffix);
    const int n = no_of_files;
    if (n > kMaxFrameFile) {
        ERRverror(kRoutine, ERR_ERROR,
                  "%s: %d frames cannot be numbered with seven digits; nothing was copied",
                  object_path(OMXgroup::obj_id()).c_str(), n);
        success = 0;
        return 1;
    }
    progress(10);
    long failed = 0;
    std::string first_why;
    bool any = false;
    // The count is read again before every pass: the object definitions may change it.
    for (long i = 1; i <= std::min(static_cast<int>(no_of_files), kMaxFrameFile); ++i) {
        if (n > 0) progress(static_cast<int>(90.0f / static_cast<float>(n) * static_cast<float>(i)));
        std::string why;
        if (!copy_file(frame_file(*from, pre, i, suf), frame_file(*to, pre, i, suf), &why)) {
            if (failed++ == 0) first_why = why;
        }
        any = true;
    }
    if (failed == 1)
        ERRverror(kRoutine, ERR_ERROR, "%s", first_why.c_str());
    else if (failed > 1)
        ERRverror(kRoutine, ERR_ERROR, "%s; %ld files of the series were not copied",
                  first_why.c_str(), failed);
    // Success only when every file of the series arrived: one lost frame spoils the movie.
    if (any) success = failed == 0 ? 1 : 0;
    OMstatus_check(100, "<Idle>", nullptr);
    return 1;
}

int Keltrova_KTtransFiles::update(int /*event_mask*/, int /*seq*/) {
    constexpr const char* kRoutine = "KTtransFiles";
    const std::optional<std::string> from = path_of(src_dir);
    const std::optional<std::string> to = path_of(dst_dir);
    if (!from || !to) {
        success = 0;
        return 1;
    }
    const std::string cap_prefix = text_of(imcap_prefix);
    const std::string cap_suffix = text_of(imcap_suffix);
    const std::string pre = text_of(prefix);
    const std::string suf = text_of(suffix);
    const std::string plain_suf = text_of(no_comp_suffix);
    const int n = no_of_files;
    progress(10);

    std::string converter;
    bool ok = true;
    int take = 0;
    long i = 0;
    while (i < static_cast<int>(no_of_files) && i <= kMaxCapturedFrame) {
        std::string input;
        if (i == 0) {
            // The first take whose first frame is there is the one converted.
            for (take = 0; take < kTakes; ++take) {
                const std::string name = captured_file(*from, cap_prefix, take, 0, cap_suffix);
                if (FILE* fp = kt::file::open_input(name)) {
                    std::fclose(fp);
                    input = name;
                    break;
                }
            }
            i = 1;
        } else {
            const std::string name = captured_file(*from, cap_prefix, take, i, cap_suffix);
            if (FILE* fp = kt::file::open_input(name)) {
                std::fclose(fp);
                input = name;
            }
            ++i;
        }
        // A frame that is not there leaves a gap in the numbering.
        if (input.empty()) continue;
        if (converter.empty()) {
            converter = image_converter();
            if (converter.empty()) {
                ERRverror(kRoutine, ERR_ERROR,
                          "the image converter \"%s\" is not installed beside the program; the "
                          "captured images in \"%s\" were not converted",
                          kImageConverter, from->c_str());
                ok = false;
                break;
            }
        }
        if (n > 0) progress(static_cast<int>(90.0f / static_cast<float>(n) * static_cast<float>(i)));
        bool frame_ok = true;
        for (const std::string* s : {&suf, &plain_suf}) {
            const std::string output = frame_file(*to, pre, i, *s);
            // An argument vector, never a shell; "--" ends the options, so a name that begins
            // with '-' stays a name.
            const int code = kt::os::runAndWait({converter, "--", input, output});
            if (code != 0) {
                ERRverror(kRoutine, ERR_ERROR,
                          "the image \"%s\" was not converted into \"%s\" (the converter ended "
                          "with %d); the conversion stops",
                          input.c_str(), output.c_str(), code);
                frame_ok = false;
                break;
            }
        }
        if (!frame_ok) {
            ok = false;
            break;
        }
    }
    success = ok ? 1 : 0;
    OMstatus_check(100, "<Idle>", nullptr);
    return 1;
}

int Keltrova_KTsaveFile::update(int /*event_mask*/, int /*seq*/) {
    constexpr const char* kRoutine = "KTsaveFile";
    const std::optional<std::string> path = path_of(filename);
    const std::optional<std::string> text = kt::om::string_value(buffer.obj_id());
    if (!path) {
        success = 0;
        return 0;
    }
    if (path->empty() || !text) {
        ERRverror(kRoutine, ERR_ERROR, "%s: %s", object_path(OMXgroup::obj_id()).c_str(),
                  path->empty() ? "no file name to write to" : "no text to write; no file written");
        success = 0;
        return 0;
    }
    // The file's lines end as text files of the format always did: carriage return, line feed.
    std::string body;
    body.reserve(text->size() + text->size() / 16);
    for (char c : *text) {
        if (c == '\n') body += '\r';
        body += c;
    }
    kt::file::SafeOutput out;
    FILE* fp = out.open(*path, "wb");
    if (!fp) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s", path->c_str(),
                  kt::file::why_unopened(*path, errno).c_str());
        success = 0;
        return 0;
    }
    const bool wrote = std::fwrite(body.data(), 1, body.size(), fp) == body.size();
    int err = 0;
    if (!out.commit(wrote, &err)) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s; the file is as it was",
                  path->c_str(), system_text(err).c_str());
        success = 0;
        return 0;
    }
    success = 1;
    return 1;
}

int Keltrova_KTprepareMaking::update(int /*event_mask*/, int /*seq*/) {
    constexpr const char* kRoutine = "KTprepareMaking";
    const std::optional<std::string> movie = path_of(directory);
    if (!movie) {
        success = 0;
        return 0;
    }
    std::string why;
    if (movie->empty()) {
        ERRverror(kRoutine, ERR_ERROR, "%s: no movie folder is named",
                  object_path(OMXgroup::obj_id()).c_str());
        success = 0;
        return 0;
    }
    if (!exists(*movie)) {
        if (!make_marked_folder(*movie, &why)) {
            ERRverror(kRoutine, ERR_ERROR, "%s", why.c_str());
            success = 0;
            return 0;
        }
        success = 1;
    } else if (!is_folder(*movie)) {
        ERRverror(kRoutine, ERR_ERROR, "the movie folder \"%s\" is not a folder", movie->c_str());
        success = 0;
        return 0;
    }
    for (const OMXstr* sub : {&frame_dir, &audio_dir}) {
        if (text_of(*sub).empty()) continue;
        const std::optional<std::string> folder = path_of(*sub);
        if (!folder) {
            success = 0;
            return 0;
        }
        const bool ok = exists(*folder) ? empty_made_folder(*folder, *movie, &why)
                                        : make_marked_folder(*folder, &why);
        if (!ok) {
            ERRverror(kRoutine, ERR_ERROR, "%s", why.c_str());
            success = 0;
            return 0;
        }
    }
    success = 1;
    return 1;
}

int Keltrova_KTtempDir::constructor(int /*event_mask*/, int /*seq*/) {
    // A name of its own, made in one step, below the user's own temporary root: no other
    // instance's folder is ever taken over, emptied or removed.
    const std::string pre = text_of(prefix);
    kt::os::TempFolder folder = kt::os::TempFolder::create(pre.empty() ? "kt" : pre);
    if (!folder.valid()) {
        success = 0;
        return 0;
    }
    const std::string path = folder.path();
    temp_folders()[this] = std::move(folder);
    directory = path.c_str();
    success = 1;
    return 1;
}

int Keltrova_KTtempDir::destructor(int /*event_mask*/, int /*seq*/) {
    // Only the folder this object made goes, whatever "directory" names by now.
    auto it = temp_folders().find(this);
    if (it != temp_folders().end()) {
        it->second.remove();
        temp_folders().erase(it);
    }
    return 1;
}

int Keltrova_KTgetSoundList::update(int /*event_mask*/, int /*seq*/) {
    constexpr const char* kRoutine = "KTgetSoundList";
    const std::optional<std::string> folder = path_of(audio_dir);
    if (!folder) {
        success = 0;
        return 0;
    }
    DIR* dir = ::opendir(folder->c_str());
    if (!dir) {
        ERRverror(kRoutine, ERR_ERROR, "cannot list the sound files of \"%s\": %s",
                  folder->c_str(), system_text(errno).c_str());
        success = 0;
        return 0;
    }
    const int dfd = ::dirfd(dir);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const size_t len = std::strlen(e->d_name);
        if (len < 3 || strcasecmp(e->d_name + len - 3, ".au") != 0) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // The system's own order differs from one file system to the next; a list in name order is
    // the same everywhere.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : "||") + name;
    sounds = list.c_str();
    success = 1;
    return 1;
}
