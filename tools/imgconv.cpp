// The image converter: imgconv [-quality N] [--] [KIND:]INPUT [KIND:]OUTPUT
//
// Reads one picture and writes it in another format, through the program's own image
// libraries (src/image/picture_file.h names the kinds, in any case: ZIV, JPEG, TIFF, PNG, BMP,
// GIF, SGI, PBM, and SUN for reading). Without a kind the input's format is recognised by its
// contents and the output's by its name's suffix; a text before the first ':' that is no kind
// is part of the file name. "-quality" (1 to 100) is the JPEG quality. "--" ends the options,
// so that a name may begin with '-'.
//
// The output is written whole or not at all. Exit status 0 on success, 1 when the conversion
// failed (one line on standard error names the file and the reason), 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/image/picture_file.h"

namespace {

int usage() {
    std::fputs("usage: imgconv [-quality N] [--] [KIND:]INPUT [KIND:]OUTPUT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int quality = 0;
    std::vector<std::string> names;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "-quality") {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            const long q = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || q < 1 || q > 100) return usage();
            quality = static_cast<int>(q);
        } else if (options && a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) return usage();
    std::string in_path, out_path;
    const KTpictureKind* in_kind = KTpicture_split(names[0], in_path);
    const KTpictureKind* out_kind = KTpicture_split(names[1], out_path);
    if (in_path.empty() || out_path.empty()) return usage();
    KTpicture pic;
    std::string why;
    if (!KTread_picture(in_kind, in_path, pic, &why) ||
        !KTwrite_picture(out_kind, out_path, pic, quality, &why)) {
        std::fprintf(stderr, "imgconv: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
