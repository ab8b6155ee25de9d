/*
 * Carries a writer's output from open to close, either into a named file through file_ or into a
 * temporary file that a converter command reads afterwards. Both opens return an object whose fp_
 * is null on failure, with the reason in why_. The print, text and write calls share ok_, which
 * the first failure clears, and close() turns that state into the final result. An object dropped
 * while fp_ is still set goes through release(), which discards the output.
 */
#include "src/io/output_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace kt_io {

// Nulling the source's fp_ leaves one owner of the stream, so the source's destructor finds
// nothing to release.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fp_(std::exchange(other.fp_, nullptr)),
      file_(std::move(other.file_)),
      through_(other.through_),
      converter_(std::move(other.converter_)),
      ok_(other.ok_),
      write_errno_(other.write_errno_),
      why_(std::move(other.why_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // An output still open here is given up first; overwriting fp_ would otherwise leak its
        // stream.
        release();
        fp_ = std::exchange(other.fp_, nullptr);
        file_ = std::move(other.file_);
        through_ = other.through_;
        converter_ = std::move(other.converter_);
        ok_ = other.ok_;
        write_errno_ = other.write_errno_;
        why_ = std::move(other.why_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    release();
}

void OutputFile::release() {
    if (!fp_) return;
    // Abandoned: half an output never takes a file's place nor goes to a converter.
    if (through_) {
        // With pending empty, close_stream skips the command but still closes the stream and does
        // its temporary file cleanup.
        converter_.pending.clear();
        close_stream(fp_, true, &converter_, nullptr);
    } else {
        file_.abandon();
    }
    fp_ = nullptr;
}

OutputFile OutputFile::open(const char* name, const char* mode) {
    OutputFile f;
    std::string path;
    if (!name) {
        f.why_ = "no file name";
        return f;
    }
    if (!expand_name(name, path)) {
        // The bad variable has been reported on its own.
        f.why_ = "its name cannot be expanded";
        return f;
    }
    f.fp_ = f.file_.open(path, mode);
    if (!f.fp_) f.why_ = why_unopened(path, errno);
    return f;
}

OutputFile OutputFile::open_through(const char* command, const char* mode) {
    OutputFile f;
    f.through_ = true;
    f.fp_ = open_converter_output(command, mode, f.converter_, &f.why_);
    return f;
}

void OutputFile::failed() {
    // Keeps the errno of the first failure, as later library calls may change it.
    if (ok_) write_errno_ = errno;
    ok_ = false;
}

void OutputFile::print(const char* format, ...) {
    if (!fp_ || !ok_) return;
    va_list ap;
    va_start(ap, format);
    if (std::vfprintf(fp_, format, ap) < 0) failed();
    va_end(ap);
}

void OutputFile::text(const char* t) {
    if (!fp_ || !ok_) return;
    if (std::fputs(t, fp_) < 0) failed();
}

void OutputFile::write(const void* data, int64_t bytes) {
    // Large blocks go out in pieces the C library handles everywhere.
    constexpr int64_t kMaxPiece = 1000000000;
    const auto* p = static_cast<const unsigned char*>(data);
    // 2500000000 bytes go out as two pieces of 1000000000 and one of 500000000; a zero or negative
    // count writes nothing.
    while (bytes > 0 && fp_ && ok_) {
        const size_t piece = static_cast<size_t>(bytes > kMaxPiece ? kMaxPiece : bytes);
        if (std::fwrite(p, 1, piece, fp_) != piece) failed();
        p += piece;
        bytes -= static_cast<int64_t>(piece);
    }
}

bool OutputFile::close() {
    if (!fp_) {
        if (why_.empty()) why_ = "it is not open";
        return false;
    }
    // Emptied before closing, so neither the destructor nor a second close() touches the stream
    // again.
    FILE* fp = std::exchange(fp_, nullptr);
    std::string why;
    bool closed = false;
    if (through_) {
        // Half an output is never handed to a converter.
        if (!ok_) converter_.pending.clear();
        closed = close_stream(fp, true, &converter_, &why);
    } else {
        int e = 0;
        closed = file_.commit(ok_, &e);
        if (!closed) why = e ? std::strerror(e) : "a write to it failed";
    }
    if (ok_) {
        if (!closed) why_ = why;
        return closed;
    }
    // The first failed write says best what happened; the close after it adds nothing.
    why_ = write_errno_ ? std::strerror(write_errno_) : "a write to it failed";
    if (through_)
        why_ = "the temporary file " + converter_.temp_name + " could not be written: " + why_;
    return false;
}

}  // namespace kt_io
