// Small helpers shared by the os tests.
#pragma once

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/err.h"

namespace kt::os::test {

// The child program built beside the test binary.
inline std::string childProgram() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kt_test_child")
        .string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits (briefly) until the file exists; a child creates it once it is ready.
inline bool waitForFile(const std::string& path, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A fresh folder for one test, removed with everything in it afterwards. Made with the
// standard library so that the folder code under test is not its own fixture.
class Scratch {
  public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kt-os-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class EnvVar {
  public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Captures ERR reports and ERRprint texts for the life of the object.
class Capture {
  public:
    Capture() { ERRcapture_start(); }
    ~Capture() { ERRcapture_stop(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<ErrRecord> records() const { return ERRcapture_peek(); }
    // The texts of all records joined with newlines, for substring checks.
    std::string text() const {
        std::string out;
        for (const auto& r : ERRcapture_peek()) out += r.text + "\n";
        return out;
    }
    size_t count() const { return ERRcapture_peek().size(); }
};

// A name no other test process uses at the same time.
inline std::string uniqueName(const std::string& base) {
    return base + "-" + std::to_string(::getpid());
}

}  // namespace kt::os::test
