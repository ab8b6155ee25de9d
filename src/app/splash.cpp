// The splash program shown while the program starts.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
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

// Looks whether the splash told to end has ended, and collects it once it has: with windows the
// program runs on for hours, and an ended splash left uncollected stays a zombie all that time.
void collect_splash(void* arg) {
    auto* app = static_cast<CKeltrovaApp*>(arg);
    if (app->m_splashProcess.poll() != kt::os::ProcessState::Running)
        EVdel_select(EV_PERIODIC, 0, &collect_splash, nullptr, arg, 500);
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
    if (!app.m_splashProcess.started()) return;
    const bool asked = app.m_splashProcess.askToEnd();
    // Looked after while the windows' loop runs; a run without windows ends soon and collects
    // it then (a watch of its own would keep that run's loop going).
    EVdel_select(EV_PERIODIC, 0, &collect_splash, nullptr, &app, 500);
    if (asked && KTwindows_shown())
        EVadd_select(EV_PERIODIC, 0, &collect_splash, nullptr, &app, 500);
}
