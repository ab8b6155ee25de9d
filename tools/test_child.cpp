// Child program that the os tests start. The first argument names the job:
//   args A...                         writes each argument followed by a NUL byte to stdout
//   env NAME                          writes the variable's value, or "<unset>", to stdout
//   pwd                               writes the working folder to stdout
//   stderr TEXT                       writes TEXT to stderr
//   exit CODE                         ends with that exit status
//   sleep MS                          sleeps, then ends with 0
//   sleep-ignore-term MS READY        ignores SIGTERM, creates READY, sleeps
//   reg-dwords DIR KEY PREFIX COUNT   writes PREFIX0..PREFIX<COUNT-1> = 0..COUNT-1 as numbers
//   reg-string DIR KEY NAME TEXT      writes one text value
//   shm NAME SIZE REPLY               prints the block's text, then writes REPLY into it
//   lock NAME READY RELEASE           takes the named lock, creates READY, holds the lock until
//                                     RELEASE exists (at most 10 s)
// Exit status 0 on success, 1 when the job failed, 2 for a bad command line.
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/named_lock.h"
#include "platform/os/registry_store.h"
#include "platform/os/shared_memory.h"

namespace {

void sleepMs(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool touch(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int run(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string job = argv[1];
    auto need = [&](int n) { return argc == n + 2; };
    if (job == "args") {
        for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
        return 0;
    }
    if (job == "env" && need(1)) {
        const char* v = std::getenv(argv[2]);
        std::fputs(v ? v : "<unset>", stdout);
        return 0;
    }
    if (job == "pwd" && need(0)) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return 1;
        std::fputs(buf, stdout);
        return 0;
    }
    if (job == "stderr" && need(1)) {
        std::fputs(argv[2], stderr);
        return 0;
    }
    if (job == "exit" && need(1)) return std::atoi(argv[2]);
    if (job == "sleep" && need(1)) {
        sleepMs(std::atol(argv[2]));
        return 0;
    }
    if (job == "sleep-ignore-term" && need(2)) {
        std::signal(SIGTERM, SIG_IGN);
        if (!touch(argv[3])) return 1;
        sleepMs(std::atol(argv[2]));
        return 0;
    }
    if (job == "reg-dwords" && need(4)) {
        kt::os::RegistryStore store(argv[2]);
        long count = std::atol(argv[5]);
        for (long i = 0; i < count; ++i) {
            std::string name = std::string(argv[4]) + std::to_string(i);
            if (store.setDword(argv[3], name, static_cast<uint32_t>(i)) != kt::os::RegStatus::Ok)
                return 1;
        }
        return 0;
    }
    if (job == "reg-string" && need(4)) {
        kt::os::RegistryStore store(argv[2]);
        return store.setString(argv[3], argv[4], argv[5]) == kt::os::RegStatus::Ok ? 0 : 1;
    }
    if (job == "shm" && need(3)) {
        size_t size = static_cast<size_t>(std::atol(argv[3]));
        auto shm = kt::os::SharedMemory::open(argv[2], size);
        auto* p = static_cast<char*>(shm.map());
        if (!p) return 1;
        std::fwrite(p, 1, strnlen(p, size), stdout);
        std::memset(p, 0, size);
        std::strncpy(p, argv[4], size - 1);
        return 0;
    }
    if (job == "lock" && need(3)) {
        kt::os::NamedLock lock(argv[2]);
        if (lock.lock(5000) != kt::os::LockStatus::Ok) return 1;
        if (!touch(argv[3])) return 1;
        for (int i = 0; i < 5000 && ::access(argv[4], F_OK) != 0; ++i) sleepMs(2);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int code = run(argc, argv);
    std::fflush(stdout);
    return code;
}
