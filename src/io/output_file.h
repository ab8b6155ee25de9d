// The output of a writer: the file itself, or the temporary file of a converter command that
// takes it on its standard input. Every writer opens, fills and closes its output through this
// one type, so that each of them refuses a name that is no regular file without waiting on it,
// and each of them learns at the close whether everything reached the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/io/file_open.h"

namespace kt_io {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file that was never closed is closed here, and what was written so far stays; a
    // converter's command is not run on it, and its temporary file is removed.
    ~OutputFile();

    // The named file (platform variables expanded; see open_output for what is refused). Check
    // the result with its bool; why() then says what went wrong.
    static OutputFile open(const char* name, const char* mode = "wb");
    // A temporary file whose content close() hands to the converter command's standard input.
    static OutputFile open_through(const char* command, const char* mode = "wb");

    explicit operator bool() const { return fp_ != nullptr; }
    // For writers that write to a stream themselves; close() still learns of their failures.
    FILE* stream() const { return fp_; }
    // Why the open or the close failed, for a message that names the file.
    const std::string& why() const { return why_; }

    // Writes that remember a failure: once one fails, the rest are skipped, and close() fails.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void text(const char* t);
    void write(const void* data, int64_t bytes);

    // Flushes and closes (and runs the converter) → true when everything reached its place.
    bool close();

  private:
    void failed();
    void release();

    FILE* fp_ = nullptr;
    bool through_ = false;
    Converter converter_;
    bool ok_ = true;
    int write_errno_ = 0;
    std::string why_;
};

}  // namespace kt_io
