/*
 * Reads and writes whole pictures in memory, in the program's own format or through a format
 * library whose functions are looked up by name at run time. One table of kinds drives it all: a
 * kind is found by a given name, a file suffix or the file's contents, and its row then says which
 * library and function names to use. The lookups return null for no match, and the read and write
 * functions take that null as a request to find the kind themselves. Failures come back as false
 * with a reason that starts with the quoted path.
 */
#include "src/image/picture_file.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/regular_file.h"
#include "src/image/image_libs.h"
#include "src/image/image_module.h"
#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/io/output_file.h"

// One format's row. The pointers handed out lead into the static table below, so they stay valid
// and are not to be freed.
struct KTpictureKind {
    const char* names;     // the names a command line may give it, separated by '|'
    const char* suffixes;  // the file-name suffixes it goes by, separated by '|'
    const char* library;   // null: the program's own ZIV format
    // Put before a word to form a library function's name: "jpeg" and "Open" give "jpegOpen". Null
    // for ZIV, so a ZIV row must be dealt with before fn() is called.
    const char* prefix;
    // True when the open and close functions end in "Begin" and "End" rather than "Open" and
    // "Close".
    bool open_is_begin;
    // Looked at by KTwrite_picture alone; a row with false can still be read.
    bool writes;
};

namespace {

// The lookups take the first row that matches, so a word belongs in one row only. The names used
// in kByCode must stay here, or files recognised by contents find no kind.
const KTpictureKind kKinds[] = {
    {"ZIV|X|ZIVX", "x", nullptr, nullptr, false, true},
    {"JPEG|JPG", "jpg|jpeg|jpe", "xpjpeg", "jpeg", false, true},
    {"TIFF|TIF", "tif|tiff", "xptiff", "TIFF", true, true},
    {"PNG", "png", "xppng", "PNG", false, true},
    {"BMP", "bmp", "xpbmp", "bmp", false, true},
    {"GIF", "gif", "xpgif", "GIF", false, true},
    {"SGI|RGB", "rgb|sgi", "sgiim", "sgiRGB", false, true},
    {"PBM|PPM|PGM|PNM|PXM", "pbm|ppm|pgm|pnm|pxm", "pbm", "pbm", false, true},
    {"SUN|RAS", "ras|im1|im8|im24|im32|imx", "sunrs", "SunRas", false, false},
};

// Compares whole entries without regard to case. The length test keeps "jp" from matching "jpg",
// and the compare is bounded because an entry ends at '|', not at a null byte. An empty word
// matches nothing, as the lists have no empty entry.
bool in_list(const char* list, const std::string& word) {
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, '|');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == word.size() && strncasecmp(p, word.c_str(), n) == 0) return true;
        p += n + (end ? 1 : 0);
    }
    return false;
}

// Returns false so that a caller can set the reason and leave in one statement; why must not be
// null.
bool fail(std::string* why, const std::string& path, const std::string& reason) {
    *why = "\"" + path + "\": " + reason;
    return false;
}

// The cast is unchecked: F has to be the true signature of the function that the prefix and word
// name.
template <typename F>
F fn(const dvimg::Library* lib, const KTpictureKind& k, const char* word) {
    return reinterpret_cast<F>(dvimg::find_function(lib, (std::string(k.prefix) + word).c_str()));
}

// The library's reason after a failed call, or a general one.
std::string library_why(const dvimg::Library* lib, const KTpictureKind& k, void* handle,
                        const char* what) {
    // Has to run while the handle is still open, so callers close it afterwards.
    auto get_error = fn<dvimg::GetErrorFn>(lib, k, "GetError");
    const char* why = get_error && handle ? get_error(handle) : nullptr;
    return why ? why : what;
}

}  // namespace

const KTpictureKind* KTpicture_kind_named(const std::string& name) {
    for (const KTpictureKind& k : kKinds)
        if (in_list(k.names, name)) return &k;
    return nullptr;
}

// The dot must come after the last slash: "dir.x/pic" has no suffix, and "pic." has an empty one
// that matches no row.
const KTpictureKind* KTpicture_kind_of_suffix(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    const std::string suffix = path.substr(dot + 1);
    for (const KTpictureKind& k : kKinds)
        if (in_list(k.suffixes, suffix)) return &k;
    return nullptr;
}

const KTpictureKind* KTpicture_kind_of_contents(const std::string& path) {
    // The image reader's type codes 1 to 9.
    static const char* const kByCode[] = {nullptr, "ZIV", "BMP", "GIF",  "JPEG",
                                          "PBM",   "SGI", "SUN", "TIFF", "PNG"};
    const int code = DVread_image_file_type(path.c_str());
    return code >= 1 && code <= 9 ? KTpicture_kind_named(kByCode[code]) : nullptr;
}

// "png:out.dat" gives PNG and "out.dat". A colon after a slash belongs to the path, so "./png:x"
// names a file called "png:x"; with an unknown name before the colon the whole argument is the
// path too.
const KTpictureKind* KTpicture_split(const std::string& arg, std::string& path) {
    const size_t colon = arg.find(':');
    if (colon != std::string::npos && colon > 0 && arg.find('/') > colon)
        if (const KTpictureKind* k = KTpicture_kind_named(arg.substr(0, colon))) {
            path = arg.substr(colon + 1);
            return k;
        }
    path = arg;
    return nullptr;
}

// A kind that is given is used without a look at the contents. After false, pic must not be used:
// its sizes may already have been overwritten.
bool KTread_picture(const KTpictureKind* kind, const std::string& path, KTpicture& pic,
                    std::string* why) {
    // What cannot be opened is said plainly, before any library tries.
    FILE* fp = kt::file::open_input(path);
    if (!fp) return fail(why, path, kt::file::why_unopened(path, errno));
    if (!kind) kind = KTpicture_kind_of_contents(path);
    if (!kind) {
        std::fclose(fp);
        return fail(why, path, "it is no picture of a format this program reads");
    }
    const KTpictureKind& k = *kind;
    if (!k.library) {
        std::string reason;
        const int ok = KTread_image_pixels(fp, &pic.width, &pic.height, &pic.argb, &reason);
        std::fclose(fp);
        return ok ? true : fail(why, path, reason);
    }
    // The libraries open the file by its path, so this stream served only to test that it opens
    // and, without a given kind, is no longer needed.
    std::fclose(fp);
    const dvimg::Library* lib = dvimg::load_library(k.library);
    auto open = fn<dvimg::OpenFn>(lib, k, k.open_is_begin ? "Begin" : "Open");
    auto close = fn<dvimg::CloseFn>(lib, k, k.open_is_begin ? "End" : "Close");
    auto width = fn<dvimg::GetSizeFn>(lib, k, "GetWidth");
    auto height = fn<dvimg::GetSizeFn>(lib, k, "GetHeight");
    auto argb = fn<dvimg::GetArgbFn>(lib, k, "GetARGBImage");
    if (!open || !close || !width || !height || !argb)
        return fail(why, path, "this program cannot read that format");
    void* h = open(path.c_str(), 1);
    if (!h) return fail(why, path, "it cannot be opened");
    unsigned char* pixels = nullptr;
    bool ok = true;
    if (argb(h, &pixels) != 1 || !pixels || width(h, &pic.width) != 1 ||
        height(h, &pic.height) != 1 || pic.width < 1 || pic.height < 1) {
        ok = fail(why, path, library_why(lib, k, h, "no picture could be read"));
    } else {
        // Copied before close(), so pic does not depend on the library's buffer. The casts make
        // the product a size_t one, which an int could overflow.
        pic.argb.assign(pixels, pixels + size_t(pic.width) * size_t(pic.height) * 4);
    }
    close(h);
    return ok;
}

// Without a kind the suffix decides, not the contents as in reading, since the file may not exist
// yet.
bool KTwrite_picture(const KTpictureKind* kind, const std::string& path, const KTpicture& pic,
                     int quality, std::string* why) {
    if (!kind) kind = KTpicture_kind_of_suffix(path);
    if (!kind) return fail(why, path, "its format is not named and its suffix names none");
    const KTpictureKind& k = *kind;
    if (!k.writes) return fail(why, path, "this program cannot write that format");
    // A buffer longer than the picture passes, a shorter one would be read past its end: 640 x 480
    // needs 1228800 bytes.
    if (pic.width < 1 || pic.height < 1 ||
        pic.argb.size() < size_t(pic.width) * size_t(pic.height) * 4)
        return fail(why, path, "there is no picture to write");
    if (!k.library) {
        kt_io::OutputFile out = kt_io::OutputFile::open(path.c_str(), "wb");
        if (!out) return fail(why, path, out.why());
        // Given up unclosed, the output leaves the file that was there as it was.
        if (KTwrite_image_pixels(out.stream(), pic.width, pic.height, pic.argb.data()) != 1)
            return fail(why, path,
                        "the picture could not be written (a ZIV side is 65535 at most)");
        return out.close() ? true : fail(why, path, out.why());
    }
    const dvimg::Library* lib = dvimg::load_library(k.library);
    auto open = fn<dvimg::OpenFn>(lib, k, k.open_is_begin ? "Begin" : "Open");
    auto close = fn<dvimg::CloseFn>(lib, k, k.open_is_begin ? "End" : "Close");
    auto set_width = fn<dvimg::SetIntFn>(lib, k, "SetWidth");
    auto set_height = fn<dvimg::SetIntFn>(lib, k, "SetHeight");
    auto set_compression = fn<dvimg::SetCompressionFn>(lib, k, "SetCompressionType");
    auto set_argb = fn<dvimg::SetArgbFn>(lib, k, "SetARGBImage");
    // SetCompressionType is left out of this test: a library without it still writes, and quality
    // is then ignored.
    if (!open || !close || !set_width || !set_height || !set_argb)
        return fail(why, path, "this program cannot write that format");
    void* h = open(path.c_str(), 2);
    if (!h) return fail(why, path, "it cannot be opened for writing");
    // Both sides go in before the pixels, because the SetARGBImage call passes no size.
    set_width(h, pic.width);
    set_height(h, pic.height);
    if (set_compression && quality > 0) set_compression(h, 0, quality);
    // On failure the right side runs, which sets the reason and yields false; it asks the library
    // through h, hence before close().
    const bool ok = set_argb(h, pic.argb.data(), 1) == 1 ||
                    fail(why, path, library_why(lib, k, h, "it could not be written"));
    close(h);
    return ok;
}
