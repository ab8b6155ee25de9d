// Helpers shared by the tests of every area: scoped environment changes, a scratch folder,
// capture of reported errors, and small file utilities.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"

namespace kt_test {

// Environment changes undone, in reverse order, at the end of the scope.
class EnvGuard {
  public:
    EnvGuard() = default;
    // Sets (or, with nullopt, unsets) one variable.
    EnvGuard(const std::string& name, std::optional<std::string> value) {
        if (value) {
            set(name, *value);
        } else {
            unset(name);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

  private:
    void save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder for one test, removed with everything in it afterwards. Made with the
// standard library so that no folder code under test is its own fixture.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kt-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

// Each report as "routine: text", for comparing a capture with the reports expected.
inline std::vector<std::string> report_lines(const std::vector<ErrRecord>& got) {
    std::vector<std::string> r;
    for (const ErrRecord& e : got) r.push_back(e.routine + ": " + e.text);
    return r;
}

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

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The standard error of a sanitized child program, without the leak checker's note that a
// thread was ending while the checker stopped the world at exit: the note says nothing of the
// program, and comes only when the machine is busy enough for the two to meet. Any other sanitizer
// output stays, so a real report still fails the comparison.
inline std::string childStderr(const std::string& path) {
    std::istringstream in(readFile(path));
    std::string kept, line;
    while (std::getline(in, line)) {
        const bool note = line.rfind("==", 0) == 0 &&
                          line.find("==Unable to get registers from thread ") != std::string::npos;
        if (!note) kept += line + (in.eof() ? "" : "\n");
    }
    return kept;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits (briefly) until the file exists; a child process creates it once it is ready.
inline bool waitForFile(const std::string& path, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A program built beside the test binary (the build puts test helpers there).
inline std::string besideTestBinary(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The environment for a program a test starts: the test's own, each entry of `extra`
// ("NAME=value") in place of the test's NAME, and the entries whose names `drop` lists ("NAME=")
// left out.
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& extra,
                                                 const std::vector<std::string>& drop = {}) {
    std::vector<std::string> names = drop;
    for (const std::string& e : extra) names.push_back(e.substr(0, e.find('=') + 1));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : names) dropped = dropped || entry.rfind(name, 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Both ends of a pipe, closed with the object.
struct Pipe {
    int rd = -1, wr = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            rd = fds[0];
            wr = fds[1];
        }
    }
    ~Pipe() {
        close_rd();
        close_wr();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_rd() {
        if (rd >= 0) close(rd);
        rd = -1;
    }
    void close_wr() {
        if (wr >= 0) close(wr);
        wr = -1;
    }
    bool write_all(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(wr, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::string read_all() {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// Writes that take a regular file past `bytes` fail for the life of the object ("File too
// large"), as writes do on a full disc: the process's file size limit is lowered and the signal
// that would end the process is ignored. Files that a test needs are made before.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// A named pipe with a reader attached, so that a writer that opened it would not wait but
// write; what reached it can be read back.
class Fifo {
  public:
    explicit Fifo(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) == 0)
            reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Fifo() {
        if (reader_ >= 0) ::close(reader_);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    bool ok() const { return reader_ >= 0; }
    const std::string& path() const { return path_; }
    // Whatever was written into the pipe so far.
    std::string received() {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(reader_, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

  private:
    std::string path_;
    int reader_ = -1;
};

}  // namespace kt_test
