// The whole program run inside a test's child process, for the tests that drive its windows
// from a timer of its own event loop.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "src/app/keltrova_app.h"

namespace ui_program {

// Runs the program with the arguments given (its name first) until it ends, then tells on
// standard error the failure the test noted, if any, and how the program ended.
inline int run(std::vector<std::string> args, const std::string& failure) {
    static CKeltrovaApp app;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = KTmain(app, static_cast<int>(args.size()), argv.data());
    if (!failure.empty()) std::fprintf(stderr, "failed: %s\n", failure.c_str());
    std::fprintf(stderr, "the program ended with %d\n", status);
    std::fflush(stderr);
    return status;
}

}  // namespace ui_program
