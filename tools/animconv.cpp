// The movie converter: animconv [-block NAME]
//
// Makes a movie of numbered pictures as an export asks in its command block (NAME, by default
// "KltvMPEG_Command"; src/params/export_block.h gives the fields): the imageNumber pictures in
// temp_path, the first named imageName, whose number before the suffix counts up from there
// (frame01.png, frame02.png, ...; wider numbers written whole), become an AVI (MovieType 0, Motion
// JPEG) or an MPEG-1 or MPEG-2 program stream (1, 2) at 25 frames per second, named SetFileName
// in CurrentDir or, when FullPath is set, at FullPath. The movie's suffix is added when its name
// has none. An existing movie of that name is replaced only when bit 0 of flag is set.
//
// It answers the folder and the file name it wrote in the block and ends with 0; on failure
// one line on standard error names the file and the reason, the answers stay empty, and the
// exit status is 1 (2 for a bad command line or a block that cannot be opened).
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/shared_memory.h"
#include "src/image/picture_file.h"
#include "src/movie/image_form.h"
#include "src/movie/movie_output.h"
#include "src/params/export_block.h"

namespace {

constexpr int kFps = 25;

struct Request {
    std::string folder;  // of the pictures
    std::string first;   // the first picture's file name
    long frames = 0;
    int type = 0;
    bool replace = false;
    std::string movie;  // the movie's path as asked
};

int fail(const std::string& what) {
    std::fprintf(stderr, "animconv: %s\n", what.c_str());
    return 1;
}

bool parse_long(const std::string& text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// The names of the pictures: the first one's number, its width kept, counted up.
bool picture_names(const Request& r, std::vector<std::string>* names, std::string* why) {
    const size_t slash = r.first.find_last_of('/');
    size_t dot = r.first.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = r.first.size();
    size_t digits = dot;
    while (digits > 0 && digits > (slash == std::string::npos ? 0 : slash + 1) &&
           std::isdigit(static_cast<unsigned char>(r.first[digits - 1])))
        --digits;
    const std::string stem = r.first.substr(0, digits);
    const std::string number = r.first.substr(digits, dot - digits);
    const std::string suffix = r.first.substr(dot);
    if (number.empty() && r.frames > 1) {
        *why = "the first picture's name \"" + r.first + "\" has no number to count the others by";
        return false;
    }
    if (number.size() > 9) {
        *why = "the first picture's number in \"" + r.first + "\" is too long";
        return false;
    }
    const long start = number.empty() ? 0 : std::strtol(number.c_str(), nullptr, 10);
    const std::string base = r.folder.empty() ? std::string() : r.folder + "/";
    for (long i = 0; i < r.frames; ++i) {
        std::string n = number.empty() ? std::string() : std::to_string(start + i);
        if (n.size() < number.size()) n.insert(0, number.size() - n.size(), '0');
        names->push_back(base + stem + n + suffix);
    }
    return true;
}

int convert(const Request& r, std::string* movie_folder, std::string* movie_file) {
    if (r.frames < 1)
        return fail("the export names no pictures (imageNumber " + std::to_string(r.frames) + ")");
    if (r.frames > 9999999) return fail("the export names too many pictures");
    if (r.type < KT_MOVIE_AVI || r.type > KT_MOVIE_MPEG2)
        return fail("the movie type " + std::to_string(r.type) +
                    " is none of 0 (AVI), 1 (MPEG-1), 2 (MPEG-2)");
    if (r.movie.empty())
        return fail("the export names no movie file (CurrentDir, SetFileName or FullPath)");
    std::vector<std::string> names;
    std::string why;
    if (!picture_names(r, &names, &why)) return fail(why);

    const std::string movie = KTmovie_file_name(r.movie, r.type);
    if (!r.replace && access(movie.c_str(), F_OK) == 0)
        return fail("\"" + movie + "\" exists already; the export does not replace it");

    std::vector<std::unique_ptr<ImageForm>> held;
    std::vector<ImageForm*> images;
    for (const std::string& name : names) {
        KTpicture pic;
        if (!KTread_picture(nullptr, name, pic, &why)) return fail(why);
        auto form = std::make_unique<ImageForm>();
        form->SetImage(pic.argb.data(), pic.width, pic.height, 1);
        if (!form->IsValid()) return fail("\"" + name + "\": the picture could not be held");
        images.push_back(form.get());
        held.push_back(std::move(form));
    }
    int ok = 0;
    if (r.type == KT_MOVIE_AVI) {
        ok = KTgenerate_avi(images, movie, 1, kFps, 1, "MJPG");
    } else {
        KTmpegSettings s;
        s.mode = r.type;
        s.fps = kFps;
        ok = KTgenerate_mpeg(images, movie, 1, s);
    }
    // The generators report their own reason.
    if (ok != 1) return fail("\"" + movie + "\": the movie was not written");
    const size_t slash = movie.find_last_of('/');
    *movie_folder =
        slash == std::string::npos ? std::string() : movie.substr(0, slash == 0 ? 1 : slash);
    *movie_file = slash == std::string::npos ? movie : movie.substr(slash + 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = kt_export::kBlockName;
    if (argc == 3 && std::strcmp(argv[1], kt_export::kBlockOption) == 0) {
        name = argv[2];
    } else if (argc != 1) {
        std::fputs("usage: animconv [-block NAME]\n", stderr);
        return 2;
    }
    kt::os::SharedMemory shm = kt::os::SharedMemory::open(name, kt_export::kBlockSize);
    void* block = shm.valid() ? shm.map() : nullptr;
    // The shared-memory layer has said why, naming the block: one line per cause.
    if (!block) return 2;

    using namespace kt_export;
    Request r;
    r.folder = field(block, kTempPath);
    r.first = field(block, kImageName);
    long number = 0;
    if (!parse_long(field(block, kImageNumber), &r.frames)) r.frames = 0;
    r.type = parse_long(field(block, kMovieType), &number) ? static_cast<int>(number) : -1;
    r.replace = parse_long(field(block, kFlag), &number) && (number & 1) != 0;
    const std::string full = field(block, kFullPath);
    const std::string dir = field(block, kCurrentDir);
    const std::string file = field(block, kFileName);
    if (!full.empty())
        r.movie = full;
    else if (!file.empty())
        r.movie = dir.empty() ? file : dir + (dir.back() == '/' ? "" : "/") + file;

    std::string movie_folder, movie_file;
    const int code = convert(r, &movie_folder, &movie_file);
    if (code != 0) return code;
    if (!set_field(block, kAnswerDir, movie_folder) || !set_field(block, kAnswerFile, movie_file))
        return fail("the movie's folder or name is too long to answer (255 bytes)");
    return 0;
}
