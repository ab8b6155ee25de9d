#pragma once

// An output file the writers fill with text and blocks: it remembers whether every write went
// through, so a full disc is reported as a failed write, and it is closed on every path.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kt_writers {

class CheckedFile {
  public:
    explicit CheckedFile(FILE* fp) : fp_(fp) {}
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;
    ~CheckedFile() {
        if (fp_) std::fclose(fp_);
    }

    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        if (std::vfprintf(fp_, format, ap) < 0) ok_ = false;
        va_end(ap);
    }
    void text(const char* t) {
        if (std::fputs(t, fp_) < 0) ok_ = false;
    }
    // Large blocks go out in pieces the C library handles everywhere.
    void write(const void* data, int64_t bytes) {
        constexpr size_t kMaxPiece = 1000000000;
        const auto* p = static_cast<const unsigned char*>(data);
        while (bytes > 0 && ok_) {
            const size_t piece =
                bytes > static_cast<int64_t>(kMaxPiece) ? kMaxPiece : static_cast<size_t>(bytes);
            if (std::fwrite(p, 1, piece, fp_) != piece) ok_ = false;
            p += piece;
            bytes -= static_cast<int64_t>(piece);
        }
    }
    // Flushes and closes → true when everything reached the file.
    bool close() {
        const bool flushed = std::fclose(fp_) == 0;
        fp_ = nullptr;
        return ok_ && flushed;
    }

  private:
    FILE* fp_;
    bool ok_ = true;
};

}  // namespace kt_writers
