/*
 * Gives tests a temporary file to write through a descriptor, refill and inspect as raw bytes; it
 * is deleted when the object goes out of scope.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace gfa_test {

using Bytes = std::vector<unsigned char>;

// A scratch file of the test's own, removed at the end.
struct Scratch {
    std::string path;
    int fd = -1;
    Scratch() {
        // mkstemp fills in the X's in place, so the name must be a writable array and is copied to
        // path afterwards.
        char name[] = "/tmp/kt_gfa_XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~Scratch() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
    // Reads through a descriptor of its own, leaving the offset of fd alone.
    Bytes contents() const {
        Bytes b;
        const int rd = open(path.c_str(), O_RDONLY);
        unsigned char c[4096];
        for (ssize_t n; (n = read(rd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
        close(rd);
        return b;
    }
    void fill(const Bytes& b) {
        // ftruncate does not move the offset, so the seek is needed for writing to start at byte
        // 0.
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
        if (!b.empty() && write(fd, b.data(), b.size()) != ssize_t(b.size())) std::abort();
        lseek(fd, 0, SEEK_SET);
    }
    void rewind() const { lseek(fd, 0, SEEK_SET); }
};

}  // namespace gfa_test
