// The outside readers the VRML tests check their worlds with: Coin's reader of VRML 1.0 and 2.0
// (the kt_vrml1_read tool built beside the tests where Debian's libcoin-dev is installed) and the
// general-purpose toolkit's VRML 2.0 importer (python3-vtk9, run by /usr/bin/python3 or
// $KT_REFERENCE_PYTHON). Each prints "key value" lines, read here into a map; a reader that is
// not installed gives the reason to skip instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace vrml_readers {

struct Reading {
    std::string skip;  // why the reader could not run (not installed); empty when it ran
    bool read = false;  // the world read without an error
    std::string output;
    std::map<std::string, long> counts;

    long operator[](const std::string& key) const {
        const auto it = counts.find(key);
        return it == counts.end() ? -1 : it->second;
    }
};

inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline Reading run(const std::string& command) {
    Reading r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        r.skip = "cannot run " + command;
        return r;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = ::pclose(p);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(r.output);
    std::string key;
    long value = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream l(line);
        if (l >> key >> value) r.counts[key] = value;
    }
    if (code == 2 || r.output.find("no vtk") != std::string::npos) r.skip = "python3-vtk9 is not installed";
    r.read = code == 0;
    return r;
}

// The counts Coin finds in a VRML 1.0 or VRML 2.0 world.
inline Reading coin(const std::string& path) {
    const std::string tool = kt_test::besideTestBinary("kt_vrml1_read");
    if (!std::filesystem::exists(tool)) {
        Reading r;
        r.skip = "Coin's reader (libcoin-dev) is not installed";
        return r;
    }
    // Coin keeps its type system for the life of the process: no leak of the world's.
    return run("ASAN_OPTIONS=detect_leaks=0 " + quote(tool) + " " + quote(path));
}

// The counts the toolkit's importer finds in a VRML 2.0 world. Its reader takes no escaped
// double quote in a string (which the VRML 2.0 grammar allows): worlds with one are read by Coin.
inline Reading toolkit(const std::string& path) {
    const char* v = std::getenv("KT_SOURCE_V");
    const std::string script =
        (std::filesystem::path(v ? v : "v").parent_path() / "tests/render/vrml/vrml2_read.py")
            .string();
    const char* py = std::getenv("KT_REFERENCE_PYTHON");
    const std::string python = py && *py ? py : "/usr/bin/python3";
    if (!std::filesystem::exists(python) || !std::filesystem::exists(script)) {
        Reading r;
        r.skip = "no " + python + " or no " + script;
        return r;
    }
    return run(quote(python) + " " + quote(script) + " " + quote(path));
}

}  // namespace vrml_readers

// Skips the test with the reason when the reader is not installed; fails when it could not read
// the world, showing what it said.
#define VRML_READ_OR_SKIP(reading)                                            \
    do {                                                                      \
        if (!(reading).skip.empty()) GTEST_SKIP() << (reading).skip;          \
        ASSERT_TRUE((reading).read) << (reading).output;                      \
    } while (0)
