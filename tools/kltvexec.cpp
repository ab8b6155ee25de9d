// The command launcher: kltvexec "<command line>" runs its one argument as a pipeline of the
// program's own command syntax (words, quotes, "|", "<", ">"; never a shell) and ends with the
// exit status of the pipeline's last command: 127 when it cannot be started, 2 for a usage or
// parse error.
#include <cstdio>

#include "platform/os/command_line.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kltvexec \"<command line>\"\n", stderr);
        return 2;
    }
    std::optional<kt::os::Pipeline> pipeline = kt::os::parseCommandLine(argv[1]);
    if (!pipeline) return 2;
    int status = kt::os::runPipeline(*pipeline);
    return status < 0 ? 127 : status;
}
