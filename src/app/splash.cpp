// The splash program shown while the program starts.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/err.h"
#include "platform/file/paths.h"
#include "src/app/keltrova_app.h"

namespace {

constexpr const char* kSplashProgram = "opening_pro";

// The splash program of the installation: in its "bin", "bin/pc_64" or the installation folder
// itself. The current folder is never searched, so a program of that name lying where the user
// happens to work is never started.
std::string find_splash() {
    std::string root;
    if (!kt_file_detail::platform_path_element(0, root) || root.empty()) return {};
    for (const char* sub : {"/bin/", "/bin/pc_64/", "/"}) {
        const std::string path = root + sub + kSplashProgram;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

}  // namespace

void KTstart_splash(CKeltrovaApp& app) {
    if (app.m_ktSlave == 1) return;
    const std::string program = find_splash();
    if (program.empty()) return;
    // A splash that cannot start is no reason to trouble the user.
    ErrSquash quiet;
    // The splash ends by itself when this process goes away without ending it.
    app.m_splashProcess = kt::os::Process::start({program, std::to_string(::getpid())});
    if (app.m_splashProcess.started()) app.m_splashProcess.setPriority(19);
}

void KTend_splash(CKeltrovaApp& app, int) {
    // Told and not waited for: run at the lowest priority, the splash may wait a while for the
    // processor to end, and the start must not wait with it. It is collected when the program
    // ends.
    if (app.m_splashProcess.started()) app.m_splashProcess.askToEnd();
}
