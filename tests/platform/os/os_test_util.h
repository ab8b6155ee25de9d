// Helpers of the os tests, on top of the shared test helpers.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace kt::os::test {

using kt_test::Capture;
using kt_test::readFile;
using kt_test::waitForFile;
using kt_test::writeFile;
using EnvVar = kt_test::EnvGuard;
using Scratch = kt_test::TempDir;

// The child program the os tests start.
inline std::string childProgram() {
    return kt_test::besideTestBinary("kt_test_child");
}

// A name no other test process uses at the same time.
inline std::string uniqueName(const std::string& base) {
    return base + "-" + std::to_string(::getpid());
}

}  // namespace kt::os::test
