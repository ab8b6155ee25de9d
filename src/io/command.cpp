#include "src/io/command.h"

#include <cstdlib>
#include <optional>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/os/command_line.h"
#include "platform/os/process.h"

namespace {

bool debugOn() {
    return std::getenv("KT_DEBUG") != nullptr;
}

}  // namespace

std::string KTquote_arg(std::string_view text) {
    return kt::os::quoteCommandArg(text);
}

int KTsystem(const char* cmdline) {
    if (!cmdline) return -1;
    if (debugOn()) ERRprint(2, "KTsystem(%s)\n", cmdline);
    // Parsed here also when the launcher runs it, so that a bad line is reported in this
    // process and never started.
    std::optional<kt::os::Pipeline> pipeline = kt::os::parseCommandLine(cmdline);
    if (!pipeline) return -1;
    const char* launcher = FILEfind("kltvexec", OMget_path(2), ' ', 4);
    if (!launcher) return kt::os::runPipeline(*pipeline);
    std::string path = launcher;
    if (debugOn()) {
        ERRprint(2, "KTsystem(%s)\n", (path + " " + KTquote_arg(cmdline)).c_str());
    }
    return kt::os::runAndWait({path, cmdline});
}
