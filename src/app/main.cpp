// The keltrova program. Until the object manager and the readers exist, a run starts the
// runtime's base services and checks that the installation it finds is complete.
#include <cstdio>
#include <cstring>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/kanji.h"
#include "platform/file/paths.h"

namespace {

struct Folder {
    const char* variable_path;  // in the platform's path notation
    const char* role;
};

constexpr Folder kFolders[] = {
    {"$XP_PATH<0>/bin", "programs"},
    {"$XP_PATH<0>/v", "object definitions"},
    {"$XP_PATH<0>/runtime/Keltrova", "reader and writer catalogues"},
    {"$XP_PATH<0>/functions", "plug-in filters"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("Keltrova 12.0\n");
        return 0;
    }
    OMinit_install_dirs(argc > 0 ? argv[0] : nullptr);

    std::printf("Keltrova 12.0\n");
    std::printf("installation: %s\n", OMget_path(0));
    std::printf("language:     %s\n", KTis_japanese_language() ? "Japanese" : "English");

    int missing = 0;
    for (const Folder& f : kFolders) {
        char path[1024];
        if (!FILEmap_variables(f.variable_path, path, sizeof path)) {
            ++missing;
            continue;
        }
        bool present = FILEexists(path, 8) != 0;
        std::printf("%-13s %s (%s)%s\n", present ? "found:" : "missing:", path, f.role,
                    present ? "" : " <- incomplete installation");
        if (!present) ++missing;
    }
    if (missing) {
        ERRerror("keltrova", 1, ERR_ERROR, "the installation is incomplete: %d folder(s) missing\n",
                 missing);
        return 1;
    }
    std::printf(
        "The visualisation pipeline is not built yet: this run starts the runtime and "
        "checks the installation.\n");
    return 0;
}
